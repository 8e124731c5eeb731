// The editor's resources: every resources/*.rc, compiled by zav-rc at build
// time into the library zav_resources (see zav_resources in cmake/zav.cmake
// and the source form in tools/rc/rc.h). The program installs them with
// pf_resources_set(zav_app_resources()) before WinMain runs.
#pragma once

#include "platform/kernel.h"

// The compiled set; it lives for the whole run.
const pf_resource_set *zav_app_resources();
