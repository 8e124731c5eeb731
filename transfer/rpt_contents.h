// The "Report Contents" dialog (DIALOG 1000): the report's concepts and
// their descriptors in two owner-drawn lists, with their flags ("Col.",
// "N.P.", "Pr.") as bullets, check boxes copied to the selected rows by
// Modify, label and value fonts, and the order changed by dragging a row
// with the right mouse button. Every change goes straight into the record:
// OK and Cancel only close.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t RPT_CONTENTS_DIALOG = 1000;

// Controls of the dialog.
enum : int16_t {
  RPT_C_ITEM_MODIFY = 1,
  RPT_C_ITEM_CANCEL = 2,
  RPT_C_ITEM_CONCEPT_NP = 3,
  RPT_C_ITEM_CONCEPT_PR = 4,
  RPT_C_ITEM_DESC_NP = 5,
  RPT_C_ITEM_DESC_PR = 6,
  RPT_C_ITEM_LABEL_FONT = 7,
  RPT_C_ITEM_VALUE_FONT = 8,
  RPT_C_ITEM_OK = 9,
  RPT_C_ITEM_CONCEPTS = 10,
  RPT_C_ITEM_DESCRIPTORS = 19,
  RPT_C_ITEM_CONCEPT_COL = 21,
};

// Runs the dialog on the record (modal, child of parent); the caller runs
// scope action 2 before and 3 after. The record's modified flag is set by
// any change.
void rpt_contents_dialog(HWND parent, mm_handle params);
int16_t rpt_contents_handler(HWND dialog, fm_message *msg);
// Shows the record's descriptors again (they changed while the dialog is
// open: a user-defined field added, renamed or deleted).
void rpt_contents_refresh(HWND dialog);
