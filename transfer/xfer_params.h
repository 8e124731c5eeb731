// Transfer parameters: the record that says how a model is written to and
// read from a delimited text transfer file (separators and the texts that
// frame the file, each concept and descriptor, fixed-length fields,
// position units and ratios, which concepts, descriptors and coded values
// take part and under which names), its defaults, its contents table built
// from the current schema, the separator token tables and the transfer
// parameter file (kind T, ".ZIH").
//
// The record lives in one memory handle; its concept, descriptor and value
// mapping entries live in base tables; texts are text handles (a NUL-
// terminated text, null = empty). Entries hold only numbers, handles and
// schema offsets, so callers copy them out (xfer_get, tab_read), change the
// copy and write it back.
//
// The parameter file: a VERSION section (kind list 22521), then every
// value as one length-prefixed string made by its value type's to-text
// (numbers in the C locale, BOOL "0"/"1"); separators are encoded with the
// byte codes of their tokens. Files of release 2.1 (kind list 22520, the
// older layout) are read too. Reading is all or nothing: the body is parsed
// and checked against the schema into a staging form first; a damaged or
// foreign body leaves the record as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/err.h"
#include "base/fic.h"
#include "base/mm.h"
#include "db/bd.h"
#include "platform/win.h"

// ---- Resources -----------------------------------------------------------------

constexpr uint16_t XFER_LIST_DEFAULTS = 2000;       // name, flags, unit, ratios, separators, log texts
constexpr uint16_t XFER_LIST_HEADER_TOKENS = 2010;  // "32", then the names of codes 0-31 (headers)
constexpr uint16_t XFER_LIST_SEPARATOR_TOKENS = 2020;  // the same for separators
constexpr uint16_t XFER_LIST_SLOTS = 2110;          // the names of the eleven separator slots
constexpr uint16_t XFER_EXT_LIST = 22570;           // file type, creator, extension "ZIH"

constexpr uint16_t XFER_STR_READ_ERROR = 2100;      // "Error while reading transfer parameters."
constexpr uint16_t XFER_STR_SAVE_ERROR = 2103;      // "Error while saving transfer parameters."
constexpr uint16_t XFER_STR_SAVE_AGAIN = 2150;      // a 2.1 file: save it once more

// The body of a parameter file could not be read (a damaged file, or one
// naming a concept, attribute or coded value of another schema).
constexpr err_code XFER_ERR_PARAMS = 0x1F01;
// An attribute value without a matching coded value.
constexpr err_code XFER_ERR_NO_VALUE = 0x1001;

// Decoded separators are at most this long (the editors' limit).
constexpr size_t XFER_SEPARATOR_MAX = 240;

// ---- Entries -------------------------------------------------------------------

struct xfer_mapping {
  uint32_t value = 0;          // DOMAINE of the coded value; 0 for the null value
  mm_handle text = 0;          // the transferred value
  int16_t transferred = 1;
};

struct xfer_descriptor {
  uint32_t attr = 0;           // ATTR
  mm_handle mappings = 0;      // table of xfer_mapping, or 0 (no possible values)
  mm_handle prefix = 0;        // tokens of list 2020
  mm_handle suffix = 0;
  int16_t length = 30;         // fixed-length mode
  int16_t order = 0;           // from the attribute's name list; sorts the default table
  int16_t transferred = 1;
  mm_handle field_text = 0;    // the text read for the descriptor while the import reads a record
};

struct xfer_concept {
  uint32_t comp = 0;           // COMP
  mm_handle descriptors = 0;   // table of xfer_descriptor
  mm_handle header = 0;        // tokens of list 2010
  mm_handle footer = 0;
  mm_handle name = 0;          // the external name
  int16_t transferred = 1;
};

// The five separators of the record, in their file order.
enum : int {
  XFER_SEP_CONCEPT = 0,
  XFER_SEP_RECORD = 1,
  XFER_SEP_FIELD = 2,
  XFER_SEP_START_TEXT = 3,
  XFER_SEP_END_TEXT = 4,
};

// Position units.
enum : uint16_t { XFER_UNIT_CM = 0, XFER_UNIT_INCH = 1, XFER_UNIT_PIXEL = 2 };

struct xfer_params {
  int16_t app_list = 22500;                 // STRING of the application name (kind check)
  const uint16_t *kinds = nullptr;          // 22521, 22520, 0
  const uint16_t *ext_list = nullptr;       // 22570
  HWND owner = 0;
  bd_value model;                           // the exported model (repres_zelmor), filled by the export
  bd_value project;                         // its project
  int16_t modified = 0;
  int16_t has_file = 0;
  fic_ref file = nullptr;                   // the parameter file (has_file 1)
  char name[255] = {};                      // the window title
  HWND window = 0;
  HWND progress = 0;
  mm_handle file_header = 0, file_footer = 0;
  mm_handle separators[5] = {};
  int16_t fixed_length = 0;
  int16_t single_file = 1;
  uint16_t unit = XFER_UNIT_PIXEL;
  double hratio = 30, vratio = 30;
  int16_t old_field = 0;
  mm_handle contents = 0;                   // table of xfer_concept
};

extern const uint16_t xfer_kinds[3];        // 22521, 22520, 0
extern const uint16_t xfer_ext_lists[2];    // 22570, 0

// Copies of entry i of a contents, descriptor or mapping table.
xfer_concept xfer_concept_at(mm_handle t, int32_t i);
xfer_descriptor xfer_descriptor_at(mm_handle t, int32_t i);
xfer_mapping xfer_mapping_at(mm_handle t, int32_t i);

// ---- The record ------------------------------------------------------------------

xfer_params xfer_get(mm_handle h);
void xfer_put(mm_handle h, const xfer_params &p);

// A new record: the default contents from the current schema and the
// defaults of list 2000.
mm_handle xfer_params_new(HWND owner);
// The values of list 2000; modified and has file cleared (the contents
// table is left alone).
void xfer_params_defaults(mm_handle h);
// The default contents table of the current schema (the old one freed).
void xfer_contents_build(mm_handle h);
// Frees the texts, the file object, the contents and the record; an error
// while freeing ends the freeing unreported.
void xfer_params_free(mm_handle h);
// Frees a contents table with every table and text in it.
void xfer_contents_free(mm_handle contents);
// A deep copy of a contents table.
mm_handle xfer_contents_copy(mm_handle contents);
// Number of concept entries whose transferred flag is set.
int32_t xfer_count_transferred(mm_handle h);

// ---- Texts and tokens ---------------------------------------------------------------

// Entry i of a type-2000 list, and a STRING resource.
std::string xfer_list_text(uint16_t list, uint16_t i);
std::string xfer_string_text(uint16_t id);

// The text of a text handle ("" for null), whole.
std::string xfer_text(mm_handle h);
// A new text handle (0 for the empty text).
mm_handle xfer_text_new(const std::string &s);
void xfer_text_free(mm_handle *h);

// The 32 token names of list 2010 or 2020, by byte code.
const std::vector<std::string> &xfer_tokens(uint16_t list);
// 1 when text equals an entry (exact, with case): its code in *code; else
// *code is the count of entries.
int16_t xfer_token_code(uint8_t *code, const std::string &text, const std::vector<std::string> &tokens);
// The text of entry code.
std::string xfer_token_text(uint8_t code, const std::vector<std::string> &tokens);

// The bytes a separator text encodes to (tokens replaced by their codes).
std::string xfer_separator_encode(const std::string &text, uint16_t list);
// The text back from its bytes (codes below 32 become their names).
std::string xfer_separator_decode(const std::string &bytes, uint16_t list);
// Length byte and the encoded bytes (null: a zero length).
void xfer_separator_write(fic_ref *f, mm_handle text, uint16_t list);

// The coded value among the attribute's possible values whose valeur is v;
// raises XFER_ERR_NO_VALUE when none is.
uint32_t xfer_possible_value_by_id(uint32_t attr, uint32_t v);

// 1 when a descriptor of attr carries a value in a transfer file: its
// attribute is no connector, choice, role, password or printer record,
// and its type has the conversion of proc_col (TYPE::pmto_str to export,
// TYPE::pmfrom_str to import; positions and levelled names have theirs
// here). A descriptor that carries nothing is written empty and read over.
bool xfer_attr_carries(uint32_t attr, uint32_t proc_col);

// ---- The parameter file ------------------------------------------------------------

// Writes the whole file (VERSION section and body) into the open file;
// modified cleared.
void xfer_params_write(fic_ref *f, mm_handle h);
// Writes the parameters through a scratch file in the target's directory
// that then replaces the target; the record's file becomes the target's new
// object, has file 1, modified 0. Any error deletes the scratch file,
// leaves the target as it was and is raised again.
void xfer_params_save(mm_handle h, fic_ref *target);
// Reads the body that follows the VERSION part (old: the release 2.1
// layout) into the record, whole or not at all: raises XFER_ERR_PARAMS for
// a damaged body, an unknown concept or attribute, an attribute of another
// concept, a coded value of another attribute, a concept or descriptor
// given twice, a separator decoding to more than 240 characters or a
// count the bytes left cannot hold; file errors are raised as they are.
void xfer_params_read(fic_ref *f, mm_handle h, bool old);
// Opens *f, checks its kind (the kind check's message for another kind),
// shows STRING 2150 for a release 2.1 file, reads the body and closes the
// file: 1 read (the record's file is then a copy of *f, has file 1, the
// name the file's); 0 after a message: the kind's, or for a body that
// cannot be read the file error's (a real file error) then STRING 2100.
// The record is changed only when 1 is returned.
int16_t xfer_params_read_file(fic_ref *f, mm_handle h);

// A canonical text of the record's values and contents (for comparisons).
std::string xfer_params_dump(mm_handle h);
