// The notation's preference dialogs: Process ID Preferences (DIALOG 22140),
// the choice between hierarchical and simple process identifiers, with the
// level separator written back as it was read.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t SYMB_PROCESS_ID_DIALOG = 22140;
constexpr int16_t SYMB_COMMAND_PROCESS_ID = 4363;

// The working record of Process ID Preferences.
struct symb_process_id_work {
  char separator[2];     // the level separator and a NUL
  int16_t hierarchical;  // 1 hierarchical, 0 simple
  int16_t result;        // 1 OK, 0 Cancel
};

// Reads the model's s_sep_niveau and s_idhier_aff into the record.
void symb_prefs_process_id_read(const bd_value *model, symb_process_id_work *work);
// Opens the dialog modally over owner; the record's result.
int16_t symb_prefs_process_id_open(HWND owner, symb_process_id_work *work);
int16_t symb_prefs_process_id_handler(HWND dialog, fm_message *msg);
// The command: read, dialog, and on OK both attributes written in one
// transaction.
void symb_prefs_process_id(HWND owner, const bd_value *model);
