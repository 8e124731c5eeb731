// Generate Base Types and Domains: the project's base types (and on
// request one domain of the same name per base type) for the types of a
// chosen data base system, from the catalogues of lists 4610 to 4625, in
// one transaction, with a report of what was added.
#pragma once

#include <cstdint>
#include <string>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// The dialog's block (the caller's memory).
struct uvo_base_type_params {
  uint16_t dbms = 2;        // the system's number (list 4600)
  int16_t abbreviated = 0;  // use the abbreviated names
  int16_t domains = 0;      // generate domains
  int16_t cancelled = 0;    // set by Cancel
};

// The command: the dialog, then the generation and its report.
void uvo_generate_base_types(HWND window, const bd_value *project, uint16_t dbms);
// Dialog 4601 on the block: 1 after Generate, 0 after Cancel.
int16_t uvo_base_type_dialog(uvo_base_type_params *params, HWND window, uint16_t dbms);
int16_t uvo_base_type_dialog_handler(HWND dialog, fm_message *msg);
// The popup menu of list 4600: item ids are base + the system's number.
void uvo_dbms_menu(HMENU *out, int16_t base);

// The generation in one transaction (the caller's): the counts added.
struct uvo_base_type_counts {
  uint16_t types = 0, domains = 0;
};
uvo_base_type_counts uvo_base_types_generate(const bd_value *project, const uvo_base_type_params &params);
// The report text of the counts (list 4602).
std::string uvo_base_type_report(const uvo_base_type_counts &counts, bool domains);
// A catalogue name in its full or abbreviated form ("CHAR[ACTER]": CHARACTER
// or CHAR).
std::string uvo_base_type_name(const std::string &entry_name, bool abbreviated);
