// The class procedures of the project dictionary's concepts: what the
// function numbers of the meta-dictionary bind to the dictionary's
// concepts (the application's table, model/app_func.cpp). A class
// procedure takes (occurrence or null, request record) and answers a
// 16-bit result; the record starts with its 16-bit code: 1 start (install
// the concept's rules as change watchers), 2 stop (remove them).
#pragma once

#include <cstdint>

#include "db/bd.h"

struct diag_action;

// 207: data structures and their components (the composition rules).
int16_t obj_structure(bd_value *occurrence, diag_action *request);
