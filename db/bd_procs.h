// The procedure resolver of the meta-dictionary: turns the number of a
// PROC record (its row in the shipped procedure table) into the function
// that the engine and the value types call through TYPE records.
#pragma once

#include <cstdint>

#include "db/schema_arena.h"

// The function of procedure number, or null for a procedure that has no
// function in the engine (screen and application procedures are bound by
// their own subsystems). Pass it to schema_set_load.
schema_proc bd_proc_resolver(uint16_t number);
