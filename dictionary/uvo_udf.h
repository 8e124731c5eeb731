// The user defined fields pages: the page that defines a project's fields
// per concept (DIALOG 4000; the project's own concepts for function number
// 88, the model's for 90) and the page that shows and edits one
// occurrence's values (DIALOGs 4010 and 4011, function number 89), with
// the watcher that brings open value pages up to date after a commit.
//
// Page state. Each page keeps one memory handle in the first 32-bit word
// of its 12-byte user data; its tables are tables (tab.h) of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

int16_t cc_definition_exec(HWND window, fm_message *msg);  // 88: the project's concepts
int16_t cc_def_xxx_exec(HWND window, fm_message *msg);     // 90: the other concepts
int16_t cc_saisie_exec(HWND window, fm_message *msg);      // 89: the values of one occurrence

// The concepts (COMP records) whose fields a definition page lists: the
// schema's concepts with both their transfer and user-fields flags set,
// of the project's part (tool tag "AXU") or of the rest, in transfer order.
std::vector<uint32_t> uvo_udf_concepts(bool project_part);

// One row of a value page: the field and its value for the occurrence (0
// for none).
struct uvo_udf_row {
  mm_handle field;
  mm_handle value;
};
// The rows a value page shows now.
std::vector<uvo_udf_row> uvo_udf_page_rows(HWND page);
// Open value pages, and whether their change watcher is installed.
int32_t uvo_udf_value_pages();
bool uvo_udf_watching();
