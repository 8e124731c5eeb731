// Report parameters: the record that defines one report (margins, first
// page number, header and footer, fonts, comments format, scope and the
// contents: which concepts and descriptors, in which order, with which
// flags and fonts), built from the current schema, its defaults, the three
// report scopes and the report parameter file (kind R, ".ZOK").
//
// The record lives in one memory handle; its concept, descriptor and
// sub-column entries live in base tables. Entries hold only numbers,
// handles and schema offsets, so callers copy them out (rpt_get, tab_read),
// change the copy and write it back: no address is kept across a call that
// may allocate.
//
// The parameter file: the five VERSION strings of kind list 22510 without
// a section, then every value as one length-prefixed string made by its
// value type's to-text ("%g" reals in the C locale, BOOL "0"/"1", fonts
// "face size style"). Writing goes through a scratch file in the target's
// directory that then replaces the target in one rename. Reading is all or
// nothing: the whole body is parsed and checked into a staging form first;
// a damaged body ("This file is corrupted.", list 9012 entry 0) leaves the
// record as it was.
#pragma once

#include <cstdint>
#include <string>

#include "base/err.h"
#include "base/fic.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "db/bd.h"
#include "platform/win.h"

// ---- Resources -----------------------------------------------------------------

constexpr uint16_t RPT_LIST_DEFAULTS = 1000;   // name, file name, codes, margins, ...
constexpr uint16_t RPT_LIST_SCOPES = 1100;     // the three scope names
constexpr uint16_t RPT_KIND_LIST = 22510;      // the report parameter file kind
constexpr uint16_t RPT_EXT_LIST = 22560;       // its file type and extension "ZOK"

// The body of a parameter file could not be read (shown as list 9012
// entry 0 by rpt_params_read_file).
constexpr err_code RPT_ERR_CORRUPTED = 0x1E01;

// ---- Entries -------------------------------------------------------------------

struct rpt_subcol {
  uint16_t width = 0;          // percent of the printable width
  int16_t order = 0;
  int16_t kind = 1;            // 1 plain, 2 single link, 5 coded choice, 6 common item
  mm_handle subcols = 0;       // kind 2: its own sub-columns (table of rpt_subcol)
  uint32_t attr = 0;           // ATTR shown
};

// Descriptor flags.
constexpr uint8_t RPT_D_NEW_PAGE = 0x01;  // "N.P."
constexpr uint8_t RPT_D_PRINTED = 0x02;   // "Pr."

// Descriptor kinds.
enum : int16_t {
  RPT_K_PLAIN = 1,
  RPT_K_LINK = 2,
  RPT_K_MULTI = 3,
  RPT_K_USER = 4,
  RPT_K_CHOICE = 5,
  RPT_K_COMMON = 6,
  RPT_K_TREE = 7,
};

struct rpt_descriptor {
  mm_handle field_name = 0;    // kind 4: the user-defined field's name (a text handle)
  gfx_font label_font{};
  gfx_font value_font{};
  uint8_t flags = 0;
  int32_t x = 0, width = 0;    // tabular layout, world units
  int32_t line_height = 0, descent = 0;
  uint16_t order = 0;          // 9999 when not placed
  int16_t kind = RPT_K_PLAIN;
  mm_handle subcols = 0;       // kinds 2 and 3: table of rpt_subcol
  uint32_t attr = 0;           // ATTR (0 for kind 4)
  uint32_t link = 0;           // ATTR of the link the value is read through, or 0
  int32_t field_value = 0;     // kind 4: the field (its caracter_cplt occurrence)
};

// Concept flags.
constexpr uint8_t RPT_C_NEW_PAGE = 0x01;   // "N.P."
constexpr uint8_t RPT_C_TABLE = 0x02;      // "Col."
constexpr uint8_t RPT_C_PRINTED = 0x04;    // "Pr."
constexpr uint8_t RPT_C_AVAILABLE = 0x08;  // available in the current scope

struct rpt_concept {
  uint8_t flags = 0;
  uint16_t scope_bits = 0;
  uint16_t scope_orders[3] = {};
  uint16_t order = 0;
  int32_t row_height = 0, row_descent = 0;
  int32_t heading_height = 0, heading_descent = 0;
  int32_t label_width = 0, colon_width = 0;
  mm_handle descriptors = 0;   // table of rpt_descriptor
  uint32_t comp = 0;           // COMP
  mm_handle occurrences = 0;   // table of occurrence handles while generating; 0 otherwise
};

struct rpt_scope {
  uint16_t index;
  char name[64];               // list 1100 entry index
  uint16_t count;              // concepts available in the scope
};

// Record flags.
constexpr int16_t RPT_F_MODIFIED = 0x01;
constexpr int16_t RPT_F_NEVER_SAVED = 0x02;

// Units of measure of the model.
constexpr int32_t RPT_UNIT_CM = 1;
constexpr int32_t RPT_UNIT_INCH = 2;

struct rpt_params {
  HWND window = 0;
  bd_value model;              // the model occurrence (repres_zelmor)
  int16_t flags = 0;
  fic_ref file = nullptr;      // the parameter file, or null
  uint16_t first_page = 1;
  mm_handle name = 0, file_name = 0;
  mm_handle header_text = 0, footer_text = 0;
  mm_handle header_code = 0, footer_code = 0;
  gfx_font header_font{}, footer_font{}, page_font{};
  float top = 0, bottom = 0, left = 0, right = 0;
  int16_t carriage_return = 0;
  uint16_t line_width = 80;
  int16_t header_page = 0;
  uint16_t scope = 0;
  rpt_scope *scopes = nullptr;
  HWND contents_dialog = 0;
  int32_t printer = 0;         // prn_printer record handle
  mm_handle concepts = 0;      // table of rpt_concept
  // The report window's user data, kept with the record.
  uint32_t instance = 0;
  int32_t unit = RPT_UNIT_INCH;
};

// ---- The record ------------------------------------------------------------------

// A copy of the record, and the copy written back.
rpt_params rpt_get(mm_handle h);
void rpt_put(mm_handle h, const rpt_params &p);

// A new record for the model (its repres_zelmor occurrence) of the data
// base instance, in the model's unit: the concept table built from the
// current schema, the scopes' availability computed, the defaults loaded.
void rpt_params_create(HWND window, const bd_value &model, uint32_t instance, int32_t unit, mm_handle *out);
// The defaults of list 1000, the default contents and fonts.
void rpt_params_defaults(mm_handle h);
// Frees the six texts (name, file name, header and footer texts and
// codes); with free_all also every table, the printer, the file object
// and the record itself.
void rpt_params_clear_texts(mm_handle h, int free_all);
// The font becomes the header, footer and header page font (header and
// footer bold) and every descriptor's label font (bold) and value font.
void rpt_apply_default_font(mm_handle h, const gfx_font &font);

// Scope actions on every concept entry: 0 availability, 1 the current
// scope's order from order, 2 before the contents dialog (availability and
// order of the current scope, table sorted: available first, then by
// order), 3 after it (the current scope's order from the position).
void rpt_scope_run(mm_handle h, uint16_t scope, int action);

// The report default font ("Helv", 8 points, no style).
gfx_font rpt_default_font();

// ---- The parameter file ------------------------------------------------------------

// Writes the file of *target (VERSION and body) through a scratch file
// that replaces it; the record's file becomes *target's new object and
// flags bits 0 and 1 are cleared. A read-only target raises 0x0C02 before
// anything is written; any error deletes the scratch file, leaves the
// target as it was and is raised again.
void rpt_params_write(mm_handle h, fic_ref *target);
// Reads the body that follows the VERSION record of the open file *f into
// the record: raises RPT_ERR_CORRUPTED (record unchanged) for a body that
// ends early, holds a value its type refuses, a scope above 2, a kind
// outside 1-7, a font without face, size and style, or a count the bytes
// left cannot hold. Concepts and descriptors the schema does not know are
// skipped.
void rpt_params_read(fic_ref *f, mm_handle h);
// Opens *f, checks its VERSION record against the report kind (the kind
// check's message for another kind), reads the body and closes the file:
// 1 read; 0 after a message (kind, "This file is corrupted." or a file
// error). The record is changed only when 1 is returned.
int16_t rpt_params_read_file(fic_ref *f, mm_handle h);

// A canonical text of the record's values and contents (for comparisons).
std::string rpt_params_dump(mm_handle h);

// ---- User-defined fields -------------------------------------------------------------

// A field (caracter_cplt) of the report's project was added: one kind-4
// descriptor for it in every concept it applies to (printed, placed last).
// Fields of other projects are left alone.
void rpt_user_field_added(mm_handle h, const bd_value &field);
// The field's descriptors go (their names freed).
void rpt_user_field_removed(mm_handle h, uint32_t field);
// The field's descriptors take its current name.
void rpt_user_field_renamed(mm_handle h, const bd_value &field);
