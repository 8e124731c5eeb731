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
#include <vector>

#include "base/fic.h"
#include "base/mm.h"

// Output flags of a generation.
constexpr uint16_t RPT_OUT_TEXT = 0x01;
constexpr uint16_t RPT_OUT_STOP = 0x02;
constexpr uint16_t RPT_OUT_AFTER_BREAK = 0x04;
constexpr uint16_t RPT_OUT_TAB = 0x08;
constexpr uint16_t RPT_OUT_LAST_DONE = 0x10;

// Messages when there is nothing to report.
constexpr uint16_t RPT_STR_NOTHING = 1109;
constexpr uint16_t RPT_STR_NO_OCCURRENCES = 1110;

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
