// Report generation: one walk over the report's concepts, occurrences and
// descriptors that either writes text (tab-separated, CR LF line breaks)
// or draws pages. The walk goes through a handful of primitive steps (page
// begin and end, advance, need, cell, rule, page break) that do the
// printed or the text action; the saved text is exactly what they write.
//
// The saved text goes into a scratch file in the target's directory that
// then replaces the target in one rename; a write error stops the
// generation, shows the file message once, deletes the scratch file and
// leaves the target as it was.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/fic.h"
#include "base/mm.h"
#include "platform/win.h"

// Output flags of a generation.
constexpr uint16_t RPT_OUT_TEXT = 0x01;
constexpr uint16_t RPT_OUT_STOP = 0x02;
constexpr uint16_t RPT_OUT_AFTER_BREAK = 0x04;
constexpr uint16_t RPT_OUT_TAB = 0x08;
constexpr uint16_t RPT_OUT_LAST_DONE = 0x10;

// Messages when there is nothing to report.
constexpr uint16_t RPT_STR_NOTHING = 1109;
constexpr uint16_t RPT_STR_NO_OCCURRENCES = 1110;

// The header page's labels ("%<T>0:", "Date:"), the product name at its
// bottom left, and the printing dialog.
constexpr uint16_t RPT_LIST_HEADER_PAGE = 1102;
// The heading of a structure tree's named structures and common items.
constexpr uint16_t RPT_LIST_TREE_HEADING = 1008;
constexpr uint16_t RPT_STR_PRODUCT = 3020;
constexpr int16_t RPT_PROGRESS_DIALOG = 1500;

// Prints the report of the record: the printer dialog (pages and copies)
// on a copy of the record's printer, the progress dialog while the pages
// go out (its Cancel stops at the next page), the record's printer
// replaced by the job's once a drawing context opened on it. 1 printed
// (or cancelled in the progress dialog); 0 when nothing was printed
// (nothing to report, the printer dialog cancelled, no drawing context).
int16_t rpt_print(mm_handle params);
// The progress dialog while rpt_print runs, 0 otherwise.
extern HWND rpt_progress_dialog;

// What the letters of a coded header or footer stand for.
struct rpt_header_values {
  std::string file_name, model_name, version, creator, time, date, report_type;
  uint16_t page = 0;
};
// The segments of a coded header or footer: each an alignment ('<' left,
// '>' right, 'c' centred; '<' until the first letter) and its text, the
// quoted texts copied (a doubled quote gives one; a quote left open ends
// with the text), the letters replaced, other characters copied. Empty
// segments are left out.
std::vector<std::pair<char, std::string>> rpt_header_segments(const std::string &code, const rpt_header_values &v);

// Saves the report of the record as text: the Save As dialog (caption
// STRING 1108, name "rep_txt", extension "TXT"), then rpt_save_text_to.
// 1 written, 0 cancelled or nothing written.
constexpr uint16_t RPT_STR_FILE_NAME = 1108;
constexpr uint16_t RPT_LIST_TEXT_TYPES = 3025;
int16_t rpt_save_text(mm_handle params);

// Generates the report of the record as text into *target (no dialog):
// 1 written; 0 when nothing was written (a message was shown: nothing to
// report, or a file error).
int16_t rpt_save_text_to(mm_handle params, fic_ref *target);

// The message box the generator shows (fw_message_box's arguments); tests
// put a recorder here.
extern int16_t (*rpt_box_proc)(const char *heading, const char *text, int16_t icon, int16_t buttons, int16_t def);

// Collecting and dropping the occurrences of the available and printed
// concepts of the record's current scope (scope actions 4 and 5).
void rpt_collect_occurrences(mm_handle params);
void rpt_drop_occurrences(mm_handle params);

// The pieces one line of a long text is saved in: the whole line, or with
// carriage return pieces of at most width characters cut just after the
// last space before the width (at the width when there is none), spaces at
// the cut kept with the piece. Every piece takes at least one character.
std::vector<std::string> rpt_text_pieces(const std::string &line, bool carriage_return, uint16_t width);
