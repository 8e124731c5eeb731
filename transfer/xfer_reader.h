// The transfer file reader: records and fields of a transfer file read
// back under the parameters that wrote it, their framing removed, each
// field validated and converted to a data base value.
//
// The reader keeps a window of the file in a buffer of its own (a read of
// the file per window, not per byte); its positions are offsets into the
// file. Separators are found by matchers that never miss a separator after
// a false start (each keeps the longest prefix of its separator that ends
// at the byte read). A plain field longer than its limit is cut and the
// rest of it up to the next separator skipped; a record that consumes no
// byte makes the file invalid, so that no input can keep the reader in
// place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/mm.h"
#include "db/bd.h"
#include "transfer/xfer_params.h"

// Reader states.
enum : int16_t {
  XFER_R_NONE = 0,       // nothing found
  XFER_R_CONCEPT = 1,    // concept separator
  XFER_R_RECORD = 2,     // record separator
  XFER_R_FIELD = 3,      // field separator
  XFER_R_START = 4,      // start of text
  XFER_R_END = 5,        // end of text
  XFER_R_INVALID = 6,    // invalid file
  XFER_R_EOF = 7,        // end of file
  XFER_R_LIMIT = 8,      // the length limit was reached
};

// The reader's separators, in its own order.
enum : int { XFER_RS_FIELD = 0, XFER_RS_RECORD = 1, XFER_RS_CONCEPT = 2, XFER_RS_START = 3, XFER_RS_END = 4 };

// A plain field keeps at most this many characters; text fields at most
// the value block limit.
constexpr size_t XFER_FIELD_MAX = 240;
constexpr size_t XFER_TEXT_MAX = 65000;

struct xfer_reader {
  fic_ref file = nullptr;     // open for reading
  int16_t state = XFER_R_NONE;
  uint32_t pos = 0;           // where the next scan starts
  uint32_t size = 0;          // the file's length
  int16_t single_file = 1, fixed_length = 0;
  std::string seps[5];        // expanded: field, record, concept, start of text, end of text
  // The window: bytes of the file from window_start.
  std::vector<uint8_t> window;
  uint32_t window_start = 0;
};

// The flags and expanded separators of the parameters.
void xfer_reader_setup(xfer_reader *r, mm_handle params);
// Starts reading the open file *f from its beginning.
void xfer_reader_open(xfer_reader *r, fic_ref f);
// The byte at a file offset, -1 at or past the end.
int xfer_reader_byte(xfer_reader *r, uint32_t at);
// Moves the position by n bytes: false (position unchanged) past the end.
bool xfer_reader_skip(xfer_reader *r, uint32_t n);

// One field read: its text (null when nothing was read), whether it was
// cut (plain fields at 240 characters).
struct xfer_field {
  bool present = false;
  std::string text;
  bool cut = false;
};

// The expanded lengths a record's framing needs: prefix and suffix per
// descriptor come from the entries; the footers expanded with the count 1.
struct xfer_lengths {
  uint32_t concept_footer = 0, file_footer = 0;
};

// Reads one record of the concept: one field per transferred descriptor
// (in table order) into fields (sized to the descriptor table; others
// stay absent). The state after it: the separator that ended the record
// (1, 2 or 7), or 6 for an invalid file. 1 when a field was read.
int16_t xfer_read_record(xfer_reader *r, mm_handle params, const xfer_concept &c, const xfer_lengths &lengths,
                         std::vector<xfer_field> *fields);

// Removes the framing of a field text (footers when the record ended the
// concept or the file, then prefix and suffix, padding in fixed-length
// mode): false when an HM field holds an odd number of spaces (invalid).
bool xfer_unframe(xfer_field *f, mm_handle params, const xfer_descriptor &d, size_t footer_bytes);

// 1 when the field is valid for its descriptor (the text as read).
bool xfer_field_valid(const xfer_descriptor &d, const xfer_field &f);
// 1 when the field names a coded value the parameters exclude (the record
// is then skipped).
bool xfer_field_filtered(const xfer_descriptor &d, const xfer_field &f);
// The value of a field text (a null value of the attribute's type when the
// field is absent or names no transferred coded value). Handle types get a
// new handle the caller owns.
bd_value xfer_field_value(const xfer_descriptor &d, const xfer_field &f, mm_handle params);
// A read position in world units (1/100 mm): the nearest whole unit.
int32_t xfer_unit_to_position(double x, uint16_t unit, double *ratio);

// One concept's records read from the reader's position: each accepted
// record given to take (fields as read and unframed). The log receives the
// Transfer Log's lines (CR LF each). The final state (6: invalid file).
typedef void (*xfer_record_taker)(void *arg, const xfer_concept &c, const std::vector<xfer_field> &fields);
int16_t xfer_read_concept(xfer_reader *r, mm_handle params, const xfer_concept &c, const xfer_lengths &lengths,
                          std::string *log, xfer_record_taker take, void *arg, uint32_t *count);
