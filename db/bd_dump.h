// The value printer and the text dump of a data base.
//
// The value printer turns one value into text through a print context: an
// occurrence reference prints as its identifying key qualified by its
// parent's key ("parent; own, values; referenced"), other values by type
// (rectangles, points, colours, pairs, point lists, print formats, coded
// values, relation identifiers, levelled names). A CODE value (passwords)
// always prints as the mask "********". Mode 1 contexts return each value's
// text in a new memory handle (grown by 255 bytes, cut to its text); mode 0
// contexts write into the caller's buffer and cut silently at size - 1.
//
// The dump writes an occurrence, a relation or the whole current data base
// into a file the user names ("bd_dump.txt" proposed), one tab-separated
// line per attribute, lines ending with CR LF; a progress dialog with
// Cancel may show it running. A cancelled dump, or one whose file could not
// be opened, ends silently with the previous instance current.
//
// Implementation: db/bd_dump.cpp.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/mm.h"
#include "base/stream.h"
#include "db/bd.h"

// A type without text form.
constexpr err_code BD_PRINT_ERR_NO_TEXT = 0x0169;
// The dump file could not be opened (or its dialog was cancelled).
constexpr err_code BD_DUMP_ERR_OPEN = 0x0170;

// The printer's own texts (type-2000 list, code page 850): the dump's
// caption and its three endings, the error line's head and the texts of
// codes 357 to 367, the print format's text, the image's text, the base
// line's head and the proposed file name.
constexpr uint16_t BD_DUMP_LIST = 9036;

// Deepest chain of occurrences printed through parents and referenced
// components (a guard for cyclic chains in damaged or merged data).
constexpr uint16_t BD_PRINT_MAX_NESTING = 64;

struct bd_print_ctx {
  mm_handle own = 0;              // the handle that holds the context; 0 in the caller's memory
  int16_t mode = 0;               // 1 growing result, 0 caller's buffer
  mm_handle result = 0;           // mode 1: the result being built (0 until the first character)
  char *buffer = nullptr;         // mode 0: the caller's buffer
  uint16_t step_or_size = 0;      // mode 1: growth step (255); mode 0: buffer size, NUL included
  uint16_t used = 0;              // characters in the buffer, NUL not counted
  uint16_t allocated = 0;         // mode 1: current size of the result
  int16_t old_values = 0;         // print the old half of value pairs
  int16_t tracked = 0;            // handles and the dump file tracked in the current scope
  const char *parent_separator = "; ";
  const char *component_separator = ", ";
  const char *level_separator = "/";
  const char *null_text = "";
  const char *not_stored_text = nullptr;   // null: prints nothing
  int16_t progress = 0;           // dump: step the progress dialog once per occurrence
  int16_t file_output = 0;        // dump: write into the dump file
  int16_t stream_open = 0;        // dump: the stream is open
  stream_record stream{};         // dump: the dump file
  int16_t listed_count = 0;
  uint32_t relation_id_attr = 0;  // caracter_cplt.no_composante (relation identifiers)
  uint32_t levelled_attr = 0;     // noeud_struct.nom_hierar (levelled names)
  const uint32_t *listed = nullptr;   // relations never printed as parents or referenced components
  // The occurrences being printed, outermost first.
  mm_handle chain[BD_PRINT_MAX_NESTING] = {};
  uint16_t chain_length = 0;
};

// A new context in a handle of its own (scope-tracked when tracked), locked
// for its life; *out receives its address. mode nonzero: growing results.
void bd_print_ctx_new(bd_print_ctx **out, int32_t tracked, int32_t mode, int32_t count, const uint32_t *listed);
void bd_print_ctx_free(bd_print_ctx *ctx);
// Initialises a context in the caller's memory (mode 0 with buffer and
// size, or mode 1 with buffer null).
void bd_print_ctx_init(bd_print_ctx *ctx, char *buffer, uint16_t size, int16_t tracked);

// The text of v (attr: its attribute, or 0). Mode 1: a new handle the
// caller frees, 0 when nothing was printed; mode 0: 0, the text in the
// buffer.
mm_handle bd_print_value(bd_print_ctx *ctx, const bd_value *v, uint32_t attr);
// Reads attr of occ for printing (old: the old half of its value pair);
// 1 when the value read is not NULL.
int bd_print_attr_value(const bd_value *occ, uint32_t attr, bd_value *out, int16_t old);
// One value into buffer (size bytes): the listed relations are projet and
// represent when flag is 0, projet alone otherwise. Returns buffer.
char *bd_format_value(char *buffer, uint16_t size, const bd_value *v, uint32_t attr, int16_t flag);

// Dump modes: kind in bits 0-1 (0 occurrence, 1 relation, 2 base, 3
// nothing), 4 write the dump file, 8 show the progress dialog.
enum : int16_t {
  BD_DUMP_OCCURRENCE = 0,
  BD_DUMP_RELATION = 1,
  BD_DUMP_BASE = 2,
  BD_DUMP_NOTHING = 3,
  BD_DUMP_FILE = 4,
  BD_DUMP_PROGRESS = 8,
};
// The dump (ctx null: the outer call, which owns its scope, context, file
// and progress dialog). instance 0: the current one. object: a CONN_1
// value (kind 0), a COMP record as uint32_t (kind 1) or null.
void bd_dump_file(bd_print_ctx *ctx, uint32_t instance, int16_t mode, const void *object);

// How the dump opens its file (tests put another one here): the stream
// opened for writing with the proposed name, 0 when done.
extern int16_t (*bd_dump_stream_open_proc)(bd_print_ctx *ctx, const char *default_name);
