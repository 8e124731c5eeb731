// Cursor helpers beside the framework's cursor cells: the drag bitmap made
// from a cursor or icon, and moving the mouse pointer to a world point of a
// window.
#pragma once

#include "base/geo.h"
#include "platform/gdi.h"
#include "platform/win.h"

// A bitmap half the system cursor size in each direction ((SM_CXCURSOR + 1)
// / 2 by (SM_CYCURSOR + 1) / 2), filled white, with the cursor (or icon)
// drawn unscaled at its top-left corner, so that it keeps the top-left
// quarter of the image. The caller deletes it.
void cursor_drag_bitmap(HBITMAP *out, HANDLE cursor);

// Moves the mouse pointer to a world point of the window (screen world
// units for the desktop frame).
void cursor_move_to(HWND hwnd, const geo_point *point);
