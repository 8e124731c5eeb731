// Script reader and scopes: the text form of journals and macro scripts.
//
// A script is read token by token from an open file (a byte stream whose
// line ends are LF or CR LF). The lexer knows comments (`#` to the line
// end), escapes (`\0`, `\n` the line-break text, `\t`, `\xHH`, `\` + byte,
// `\` + line end continues), quoted tokens (`'...'` or `"..."`, spanning
// lines), `$name` substitution of inline tokens and whether a token is the
// last of its line. The writer writes every text so that it reads back as
// it was. Open script files are entries of a table (slots, 1-based), and
// errors go to the report file "ziz_uva.txt" with a dump of the
// interpreter's state.
//
// Variables and macros live in two tables shared by a stack of scopes (the
// root plus at most 9): each scope owns the last entries of each table
// (ranges in stack order). Inheriting scopes (files run with USE, loop
// passes) share their parent's ranges and hand back what they added;
// others (macro calls, the outermost journal) free their entries at pop.
//
// Texts are code page 1252 bytes; the report's French messages are their
// code page 850 bytes, written byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/err.h"
#include "base/geo.h"
#include "base/mm.h"
#include "platform/win.h"

// A level-2 script error stops the replay after its report.
constexpr err_code SCRIPT_ERR_ABORT = 0x7700;

// ---- Tokens ----------------------------------------------------------------------

constexpr int SCRIPT_INLINE = 30;  // inline buffer: texts of at most 29 characters

// A token as read. Not to be copied: text points into the token's own
// buffer or into its locked (pinned) block.
struct script_token {
  int16_t is_inline;  // 1: the text is in buf; 0: in block
  int16_t length;     // characters + 1 (the terminator)
  int16_t eol;        // 1 when the token is the last of its line
  char buf[SCRIPT_INLINE];
  mm_handle block;    // the text of a longer token (locked while held), 0 none
  const char *text;
};

// Reads the next token of f into tok: its text, or null at the end of the
// file (tok is then empty).
const char *script_read_token(FILE *f, script_token *tok);
// Reads the next token into a new block of (length - n) bytes (n = 0 keeps
// the terminator; 1 for tokens written with theirs inside); 0 at the end.
mm_handle script_read_token_block(FILE *f, int16_t n);
void script_token_free(script_token *tok);
// A token holding a copy of text, last of its line.
void script_token_from_text(script_token *tok, const char *text);
void script_token_from_bytes(script_token *tok, const char *bytes, int32_t length);
void script_token_empty(script_token *tok);

// Writes text so that it reads back as it was: n = 0 a NUL-terminated text
// (quoted only when needed; the empty text as ""), n > 0 exactly n bytes,
// always quoted.
void script_write_token(FILE *f, const char *text, int16_t n);
void script_write_text_token(FILE *f, const char *text);
// flag 0: the whole block (its size, terminator included); 1: as a text.
void script_write_block_token(FILE *f, mm_handle block, int16_t flag);

// While set, `$` tokens are read as they stand (statements being skipped).
extern int16_t script_skipping;

// ---- Reading from the current script ------------------------------------------------

// The stream of the current scope's file, null at the root.
FILE *script_stream();

// 1 and the token consumed when the next token equals word (case-insensitive),
// else 0 and the position unchanged.
int16_t script_peek(const char *word);
// 0 when word was next; else 1 and "Attendais '%s'" is reported (level 0).
int16_t script_expect(const char *word);
// 1 when the next token equals word; nothing is consumed.
int16_t script_next_is(const char *word);

// The typed argument readers: each reads one token of the current script
// into the shared argument token (valid until the next argument). Numbers
// are an optional sign and decimal digits ("Nombre invalide '%s'" stops the
// script otherwise), kept in the field's width: 16-bit values keep their
// low 16 bits, 32-bit ones saturate.
const char *script_read_word();
uint16_t script_read_short();
uint8_t script_read_char_arg();
int32_t script_read_long();
uint32_t script_read_ulong();
// A window reference: hexadecimal, its low word a registered framework
// window ("Fenetre invalide '%s'" otherwise).
HWND script_read_window();
// As script_read_window, but "0" reads as no window (a window field of a
// message that names none).
HWND script_read_window_or_none();
void script_read_point(geo_point *out);
void script_read_rect(geo_rect *out);
// The end-of-line flag of the last argument read.
int16_t script_arg_eol();
// The shared argument token.
script_token *script_arg();

// Moves the mouse pointer to a world point of a framework window.
void script_move_cursor(HWND hwnd, const geo_point *pt);

// ---- Script files --------------------------------------------------------------------

// Opens path for reading as a new slot (reference count 1): its name
// (without directory) over 255 characters gives "Nom de fichier trop long
// '%s'", a failed open "Incapable d'ouvrir '%s'" (level 2).
int16_t script_file_open(const char *path);
// One more reference; a closed file is reopened from the path it was
// opened with ("Incapable de r\x82ouvrir '%s'", level 2).
int16_t script_file_reopen(int16_t slot);
// One reference less; the file closes at 0.
void script_file_release(int16_t slot);
FILE *script_file_stream(int16_t slot);
// The file's name (without directory) into buf.
void script_file_name(int16_t slot, char *buf, size_t size);
// The path of the file.
void script_file_path(int16_t slot, char *buf, size_t size);

// ---- Error report --------------------------------------------------------------------

// Creates "ziz_uva.txt" in the current directory, starting with an empty
// line (mode "w"); closes it.
void script_report_open();
void script_report_close();
// Writes text unchanged, then flushes.
void script_report_write(const char *text);
void script_report_write_bytes(const char *bytes, size_t n);
// Reports an error: 20 asterisks, the message (format with the one text
// argument), the dump; flushes and beeps. Level 2 then raises 0x7700;
// level 0 returns.
void script_error(int16_t level, const char *format, const char *arg);
// Copies the lines around the current position of f (before lines before,
// after lines after) to the report and returns the current line number
// (the line ends before the position).
int16_t script_print_context(FILE *f, int16_t before, int16_t after);
// The current line number of the current script (0 at the root).
int16_t script_current_line();

// Told of every script error (level, message, file name, line) before the
// report is written (the replay driver's stderr); null when none.
extern void (*script_error_hook)(int16_t level, const char *message, const char *file,
                                 int16_t line);

// ---- Variables, macros and scopes ----------------------------------------------------

constexpr int SCRIPT_NAME = 30;  // variable names of at most 29 characters
constexpr int SCRIPT_MAX_SCOPES = 9;

struct script_variable {
  char name[SCRIPT_NAME];
  mm_handle value;  // the text with its terminator
};

struct script_macro {
  mm_handle name;
  int16_t slot;      // the file that holds it
  int32_t position;  // just after its name on its DEF line
  int16_t params;    // parameter count
};

struct script_range {
  int32_t first;
  int16_t count;
};

struct script_scope {
  int16_t inherit;
  int16_t slot;
  int32_t position;
  script_range macros;
  script_range variables;
};

// Creates the file table, the report and the empty tables (base_dir: the
// directory of the replay's file, used by the statements that join names
// to it). Destroy pops every scope, closes the files and the report.
void script_state_create(const char *base_dir);
void script_state_destroy();
bool script_state_exists();
const char *script_base_dir();

// Opens a scope over a new file (path) or over slot at position; 1, or 0
// when the file cannot be opened. A 10th scope above the root stops the
// script ("Nombre maximum de scope atteint. Parler a VUN.", level 2).
int16_t script_scope_push(const char *path, int16_t slot, int32_t position, int16_t inherit);
void script_scope_pop();
// Saves the current read position and makes scope index current, its file
// positioned where it stopped.
void script_scope_switch(int16_t index);
// The current scope (0 the root) and a scope record.
int16_t script_scope_current();
script_scope *script_scope_at(int16_t index);

// Finds name (all: in every scope newest first; else in range): 1 with the
// record and its index.
int16_t script_var_find(const script_range *range, int16_t all, script_variable *out,
                        const char *name, int32_t *index);
// Sets name in range to the token's text; a missing one is created when
// may_create ("Impossible de cr\x82""er la variable %s dans ce scope", level 2,
// otherwise or for a name over 29 characters).
void script_var_set(script_range *range, int16_t all, const char *name, const script_token *value,
                    int16_t may_create);
// Assignment with the caret rules: 1, or 0 when a caret link is missing.
int16_t script_var_assign(const char *name, const script_token *value);
int16_t script_var_assign_text(const char *name, const char *text);
// `$` substitution: tok gets the value of name ("Variable introuvable '%s'",
// level 2, when none).
void script_var_value_token(const char *name, script_token *tok);

void script_macro_add(script_range *range, const script_macro *macro);
// Finds name among the range's macros, or every macro newest first when
// range is null.
int16_t script_macro_find(const script_range *range, script_macro *out, const char *name);

// Writes the interpreter dump to the report.
void script_dump();
