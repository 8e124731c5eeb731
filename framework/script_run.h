// The script interpreter: statements read from the current scope's file,
// the keyword table and the statement loop. Scripts run only inside a
// replay (journal.h), which creates the interpreter state (script.h).
#pragma once

#include <cstdint>

#include "framework/script.h"

// A statement that this build does not provide.
constexpr err_code SCRIPT_ERR_UNAVAILABLE = 0x7701;

// A statement's handler: the keyword token (its end-of-line flag says
// whether arguments follow on the line) and the keyword's argument; nonzero
// goes on, 0 ends the current statement loop.
typedef int16_t (*script_handler)(script_token *tok, int16_t arg);

struct script_keyword {
  const char *name;
  script_handler handler;
  int16_t arg;
};

// The keyword of that name (any letter case), null when none.
const script_keyword *script_keyword_find(const char *name);
// The table, sorted by the collation, and its size.
const script_keyword *script_keywords(int16_t *count);

// Runs a file to its end: null the replay's journal, else a name joined to
// the replay's directory (USE). The outermost run gets a scope of its own,
// a USE one inheriting its parent's. 1 when the file could be read.
int16_t script_run_file(const char *name);
// Runs statements until one returns 0.
void script_run_statements();
// A stop asked from where an error cannot be raised (inside a message the
// replay sent): the next statement stops the script at level 2 with that
// message; script_state_create clears it.
void script_request_stop(const char *message);
// One statement: at the end of the file the current scope is popped (none
// at the root) and 0 returned.
int16_t script_run_statement();
// Reads tokens, counting the openers, up to end (or alt) at depth 0; the
// end of the file also stops. Nothing is substituted while skipping.
void script_skip_block(const char *const *openers, const char *end, const char *alt);
// Reads tokens until one is the last of its line (nothing when tok was).
void script_skip_line(const script_token *tok);

// The data base statements are db/bd_script.h's (codes 0..32, BD_FIND
// and BD_SWITCH). ECRAN_TEST is a call point, the screens' check
// (screens/ecran_script.h) by default; null makes the statement raise
// SCRIPT_ERR_UNAVAILABLE.
constexpr int16_t SCRIPT_BD_FIND = 100;
constexpr int16_t SCRIPT_BD_SWITCH = 101;
extern int16_t (*script_ecran_test)(script_token *tok);

// Set when the outermost journal's scope was popped at the end of its file.
extern int16_t script_outermost_done;
