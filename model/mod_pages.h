// The model screens' page handlers: the pages whose rows, checks and
// refusals follow the data flow model's rules. Each takes (page dialog,
// framework message), answers nonzero when it handled the message and
// passes the rest to the default page handler.
#pragma once

#include <cstdint>

#include "platform/win.h"

struct fm_message;

// Input/Output Flows of a store (150), an external entity (143) and a
// process (138): before each flow row is drawn, the row state that the
// flow columns read (the screen's object and the row's flow).
int16_t p3_flux_exe(HWND d, fm_message *msg);
int16_t p8_flux_exe(HWND d, fm_message *msg);
int16_t p11_flux_exe(HWND d, fm_message *msg);
// Qualifiers linked to a store (149), an external entity (142), a flow
// (141) and a process (136): list 18's rows are as high as an icon plus
// 54 units.
int16_t p3_qualifs_exe(HWND d, fm_message *msg);
int16_t p8_qualifs_exe(HWND d, fm_message *msg);
int16_t p10_qualifs_exe(HWND d, fm_message *msg);
int16_t p11_qualifs_exe(HWND d, fm_message *msg);

// The height of the icon rows: qualifier icon 0's height plus 54 world
// units (54 without icons).
int32_t mod_icon_row_height();
