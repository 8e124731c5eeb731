// Window placement in screen world units: the screen's own world coordinate
// system (origin at the bottom-left corner of the screen, y up), reading and
// setting window rectangles with placement flags, client sizes, the document
// window under the mouse and the tiling of document windows.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "platform/win.h"

// Window state codes of fw_get_rect and FM_TAILLE.
constexpr int16_t FW_STATE_NORMAL = 0;
constexpr int16_t FW_STATE_MAXIMISED = 128;
constexpr int16_t FW_STATE_MINIMISED = 256;

// Placement flags.
constexpr int16_t FW_PLACE_CENTRE = 0x0001;
constexpr int16_t FW_PLACE_CASCADE = 0x0002;
constexpr int16_t FW_PLACE_INSIDE = 0x0004;
constexpr int16_t FW_PLACE_REFERENCE = 0x0008;
constexpr int16_t FW_PLACE_RECT = 0x0010;
constexpr int16_t FW_PLACE_POINT = 0x0020;
constexpr int16_t FW_PLACE_CLIENT = 0x0040;
constexpr int16_t FW_PLACE_MAXIMISE = 0x0080;
constexpr int16_t FW_PLACE_MINIMISE = 0x0100;
constexpr int16_t FW_PLACE_DESKTOP = 0x0400;

// Screen pixel point -> screen world point, and back.
void fw_screen_to_world(int32_t out[2], const int16_t in[2]);
void fw_world_to_screen(const int32_t in[2], int16_t out[2]);

// Client area size in the window's own world units (its drawing context's
// device area times the inverse zoom; without a context, the client
// rectangle at the screen's scale). 0x0816 for a window that is not a
// framework window.
void fw_get_client_size(HWND hwnd, int32_t out[2]);

// The window rectangle (client rectangle with 0x40) in screen world units,
// relative to the desktop frame's bottom-left corner with 0x400; the state
// code through state when it is not null.
void fw_get_rect(HWND hwnd, int16_t flags, geo_rect *out, int16_t *state);

// Places the window by the flags (see FW_PLACE_*); reference is the window
// of 0x08. Raises 0x086E when centring or cascading without a target.
void fw_set_rect(HWND hwnd, int16_t flags, HWND reference, const geo_rect *rect);

// The document window under the mouse whose client area holds it, else 0;
// stored and returned.
HWND fw_window_at_cursor(HWND *out);

// Tiles every document window inside the client area of hwnd (the
// desktop): floor(sqrt(n)) bands from the top, the first n mod bands bands
// one window more, most recently active first, left to right; each window
// then receives FM_TAILLE with its client size.
void fw_tile_documents(HWND hwnd);
