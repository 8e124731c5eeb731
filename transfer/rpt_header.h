// Report headers and footers: their two forms and the editor.
//
// The edited form is what the user sees: plain text mixed with function
// names ("<Center>", "<Page Number>", ...) of list 1104. The coded form is
// what prints and what parameter files store: items that are either a
// text in double quotes (a double quote inside written twice) or one
// function letter. A coded text holds at most 241 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr uint16_t RPT_LIST_FUNCTIONS = 1104;    // the function names
constexpr uint16_t RPT_LIST_HEADER_NAMES = 1002; // "Header", "Footer"
constexpr int16_t RPT_HEADER_DIALOG = 3000;
constexpr size_t RPT_HEADER_MAX = 241;

// The function letters, in the order of list 1104's entries.
constexpr const char RPT_FUNCTION_LETTERS[] = "c<>fmvahdpr";

// The function names of list 1104 for the concept (COMP): "%<T>0" expanded
// with the concept's display name; an entry holding two alternatives
// separated by "|" gives the first for the model concept (repres_zelmor)
// and the second otherwise.
std::vector<std::string> rpt_function_names(uint16_t list, uint32_t comp);

// Edited form to coded form: the earliest function name found (on equal
// places the first of the table) becomes its letter, the text before it a
// quoted item; what follows the last name one more. Over whole strings, for
// the model concept's names.
std::string rpt_header_to_code_text(const std::string &edited);
// Coded form to edited form: letters become their names (a letter without
// a name is dropped), quoted items their text. A quoted item left open
// ends with the text.
std::string rpt_code_to_header_text(const std::string &coded);
// The longest start of the edited text whose coded form fits 241
// characters.
std::string rpt_header_fit(const std::string &edited);

// The same on text handles: a new handle the caller frees.
mm_handle rpt_header_to_code(mm_handle edited);
mm_handle rpt_code_to_header(mm_handle coded);

// The header and footer editor (dialog 3000, modal): which 0 header, 1
// footer. A new edited text handle (its coded form within 241
// characters), or 0 when cancelled.
mm_handle rpt_header_editor(HWND parent, mm_handle edited, uint16_t names_list, int16_t which);
int16_t rpt_header_editor_handler(HWND dialog, fm_message *msg);

// Text handles made and read as plain strings.
mm_handle rpt_text_new(const std::string &s);
std::string rpt_text_get(mm_handle h);
