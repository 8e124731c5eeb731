// The data base statements of the script language: the operation
// statements (BD_AJOUTER ... BD_CONTINUE), the program loops
// (BD_LOOP_BEGIN, BD_LOOP, BD_LOOP_CONTINUE, BD_LOOP_END, BD_LOOP_BREAK),
// called by the interpreter's keyword table (framework/script_run.cpp).
//
// Arguments are letter, period, text: t.N a temporary, a.NAME an attribute,
// c.NAME a relation, p.NAME a result slot (at most 10 per program, names of
// at most 19 characters), @.TEXT a constant (empty: NULL; DOMAIN.VALUE a
// value of that domain, II.HHHHHHHH an occurrence handle; otherwise a value
// of the default text domain; a value beginning with `$` is that
// variable's). Constants are typed values converted by their domain, never
// query text.
//
// Each open program loop keeps its own cursor and result slots; a cursor
// is closed when no row is left, at BD_LOOP_BREAK and by bd_script_reset
// (an error or the end of the replay).
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "framework/script.h"

// The statement of that code (0..27 operations, 28..32 program loops,
// SCRIPT_BD_FIND, SCRIPT_BD_SWITCH).
int16_t bd_script_statement(script_token *tok, int16_t code);

// Closes every open program loop, drops a program being compiled and
// BD_SWITCH's kept program.
void bd_script_reset();

// The first occurrence of the relation in the standard scan's order, 0
// when it has none (BD_FIND's scope, ECRAN_TEST's group value).
mm_handle bd_script_first_occurrence(uint32_t comp);
