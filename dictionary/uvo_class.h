// The class procedures of the project dictionary's concepts: what the
// function numbers of the meta-dictionary bind to the dictionary's
// concepts (the application's table, model/app_func.cpp). A class
// procedure takes (occurrence or null, request record) and answers a
// 16-bit result; the record starts with its 16-bit code:
//   1  start: install the concept's rules as change watchers (1)
//   2  stop: remove them (1)
//   13 open the occurrence's screen (uvo_open_request) (1)
//   100 may the screen commands of the mask run (ecran_veto_record): the
//      procedure clears the bits of the commands it forbids (1)
//   101 may the occurrence be linked in the group (ecran_take_record):
//      nonzero refuses, after a message
//   102 should the related-screen item of the page be disabled
//      (ecran_navigate_record): nonzero disables it
// Any other code answers 0 (not handled).
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "platform/win.h"

struct diag_action;

// Request 13: open the screen of the occurrence, owned by the window.
struct uvo_open_request {
  int16_t code = 13;
  HWND owner = 0;
};

// Command bits of request 100.
enum : uint16_t {
  UVO_CMD_ADD = 0x01,
  UVO_CMD_MODIFY = 0x02,
  UVO_CMD_DELETE = 0x04,
  UVO_CMD_ATTACH_SEVERAL = 0x08,
  UVO_CMD_DETACH = 0x10,
  UVO_CMD_RELATED = 0x20,
  UVO_CMD_ATTACH_ONE = 0x40,
};

int16_t obj_projet(bd_value *occurrence, diag_action *request);         // 177
int16_t obj_type_base(bd_value *occurrence, diag_action *request);      // 210
int16_t obj_domaine(bd_value *occurrence, diag_action *request);        // 164
int16_t obj_valeur_dom(bd_value *occurrence, diag_action *request);     // 211
int16_t obj_item_commun(bd_value *occurrence, diag_action *request);    // 170
int16_t obj_structure(bd_value *occurrence, diag_action *request);      // 207: structure and sous_struct
int16_t obj_caracter_cplt(bd_value *occurrence, diag_action *request);  // 154
int16_t obj_val_car_cplt(bd_value *occurrence, diag_action *request);   // 212
int16_t obj_correspond(bd_value *occurrence, diag_action *request);     // 160
int16_t obj_categ_corresp(bd_value *occurrence, diag_action *request);  // 157
int16_t obj_represent(bd_value *occurrence, diag_action *request);      // 183
int16_t obj_composante(bd_value *occurrence, diag_action *request);     // 158
int16_t obj_categ_comp(bd_value *occurrence, diag_action *request);     // 156
int16_t obj_caract(bd_value *occurrence, diag_action *request);         // 153
