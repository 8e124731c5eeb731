// The editor's compiled resources.
#pragma once

#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();
