// Export of a model to delimited text transfer files: the file format
// (headers, concept separators, records, fields, start and end of text,
// fixed-length fields, positions in cm, inches or pixels, coded values
// translated or filtered), the token expansion of separators and headers,
// the headless writer that tests and the Export command share, and the two
// flags that stop a running export or import.
//
// Transfer files are bytes: code page 1252 texts as they are stored,
// numbers in the C locale, nothing translated. Each file is assembled in
// memory and written once it is complete, so that a header whose count is
// known only at the end is written with its final text: a header that grows
// (a count of 1,000,000 or more) moves the bytes after it, and the file
// equals one written with the final header from the start.
#pragma once

#include <cstdint>
#include <string>

#include "base/fic.h"
#include "base/mm.h"
#include "transfer/xfer_params.h"

constexpr uint16_t XFER_LIST_EXPORT_CAPTIONS = 2040;  // "Exporting", ...
constexpr uint16_t XFER_LIST_IMPORT_CAPTIONS = 2030;  // "Importing", ...
constexpr uint16_t XFER_LIST_TEXT_EXT = 3025;         // "TEXT", "", "TXT"
constexpr uint16_t XFER_STR_NO_MODEL = 2107;          // "There is no open model to export."
constexpr uint16_t XFER_STR_NOTHING = 2115;           // "Nothing has been specified ..."
constexpr uint16_t XFER_STR_SEPARATOR_IN_VALUE = 2116;
constexpr uint16_t XFER_STR_BAD_NAME = 2118;          // a file name made from an external name

// A file name made from an external name is not a valid name (shown as
// STRING 2118 before any file is touched).
constexpr err_code XFER_ERR_BAD_NAME = 0x1F02;

// Set when a running export or import must stop (Cancel, a failed write,
// an error in the writer); cleared when one starts.
extern int16_t xfer_abort;
// Set only by the progress dialog's Cancel; cleared by the Export command.
extern int16_t xfer_user_cancel;

// Called every 21st record and after each concept while an export runs,
// with the parameters' handle: lets the progress dialog take its messages
// (Cancel sets xfer_abort). Null: nothing to pump. Tests put a Cancel here.
extern void (*xfer_export_pump)(mm_handle params);

// A world coordinate (1/100 mm) in the unit: cm v x 0.001, inch v / 2540,
// pixel the nearest whole pixel of v x ratio x 0.001 (a ratio of exactly 0
// is first replaced by 1 in *ratio).
float xfer_position_to_unit(int32_t v, uint16_t unit, double *ratio);

// The bytes of a header, footer or separator text with its tokens expanded:
// count >= 0 in the header context (list 2010: code 0 the count, left-
// aligned in 6 characters; code 31 the date), count -1 in the separator
// context (list 2020: code 0 nothing). date: the text of "<Date>".
std::string xfer_expand(const std::string &text, int32_t count, const std::string &date);

// The link of owner relation to the concept's occurrences (0: none).
uint32_t xfer_owner_link(uint32_t owner, uint32_t comp);

// The name of a concept's file in one-file-per-concept mode: the chosen
// name up to its last "." (the whole name without one), ".", the external
// name. Raises XFER_ERR_BAD_NAME when the result is not one valid file
// name component.
std::string xfer_concept_file_name(const std::string &chosen, const std::string &external);

// Writes the file or files (the parameters' model and project filled; the
// chosen file object): returns normally also when xfer_abort stopped it.
// A file error was shown (fic_show_error) and sets xfer_abort; a name that
// cannot be made shows STRING 2118 and touches no file; other errors are
// raised. After a complete export, the first value holding a separator is
// named in STRING 2116.
void xfer_export_write(mm_handle params, fic_ref *chosen);
