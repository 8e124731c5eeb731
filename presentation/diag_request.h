// The presentation's answers to the application's requests that the
// application's own request routine leaves to it: the casiers' toggle
// rules (3, 4), the common items' row mark (5), the dictionary pane's
// query (6) and the picture of a palette cell (9).
#pragma once

#include <cstdint>

#include "model/app_services.h"
#include "platform/gdi.h"
#include "platform/win.h"

constexpr int16_t DIAG_REQUEST_PICTURE = 9;
// Request 9's cells that the presentation draws: the arrow, then the
// cursors of the tool table's entries 4, 2 and 1 (open, zoom in, zoom out).
constexpr uint16_t DIAG_PICTURE_ARROW = 0x86A0;
constexpr uint16_t DIAG_PICTURE_LAST = 0x86A3;

// A request 9 record {9; cell id; sub-code}; its picture (a bitmap the
// asker deletes) is written into words 2 to 5.
app_request diag_picture_request(uint16_t cell, uint16_t sub_code);
HBITMAP diag_request_picture(const app_request *request);

// Request 9 with sub-code 1 on cells 0x86A0 to 0x86A3: the cell's cursor
// drawn on white at half the system cursor size (each tool's cursor is the
// CURSOR resource of its number), answer 1. Requests 3 to 6 go to the
// browsers and the dictionary pane. Any other request: 0.
int16_t diag_dict_pane_action(app_request *request);
