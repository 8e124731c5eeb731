// Scrolling and mouse tracking of framework windows.
//
// A document window shows a world area larger than its client area: it has
// two logical scroll bars in world units (fw_scroll_state in its record, bar
// 1 horizontal, bar 2 vertical), shown on system scroll bars that always run
// from 0 to 1000 (hidden when maximum = minimum). The client area is
// invalidated and scrolled by world rectangles and distances.
//
// fw_track_mouse is a modal loop for rubber bands and drags: it holds the
// capture, clamps the pointer to the client area, reports erase and draw
// steps and button events to a callback, and scrolls automatically (FM_SCROLL
// to the window every 150 ms after an initial 250 ms) while the pointer is
// held outside the client area. Other windows keep working meanwhile.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "framework/fw_record.h"
#include "platform/win.h"

// Flags of a tracking callback call.
constexpr int16_t FW_TRACK_ERASE = 0x0001;   // state | 1: erase the feedback at the previous point
constexpr int16_t FW_TRACK_DRAW = 0x0002;    // state | 2: draw it at the new point
constexpr int16_t FW_TRACK_BUTTON = 0x0004;  // event | 4: a button event; nonzero stops
constexpr int16_t FW_TRACK_START = 0x0010;   // nonzero skips the loop
constexpr int16_t FW_TRACK_END = 0x0050;     // always last
constexpr int16_t FW_TRACK_ESCAPE = 0x0100;  // nonzero cancels
// Button states.
constexpr int16_t FW_TRACK_LEFT_DOWN = 0x0040;
constexpr int16_t FW_TRACK_LEFT_UP = 0x0020;
constexpr int16_t FW_TRACK_LEFT_DOUBLE = 0x0080;

// The auto-scroll timer (id on the tracked window) and its periods.
constexpr UINT FW_TRACK_TIMER = 1;
constexpr UINT FW_TRACK_FIRST_MS = 250;
constexpr UINT FW_TRACK_REPEAT_MS = 150;

// A tracking callback: flags as above, the caller's context; the caller's
// point has been updated before a draw call.
typedef int16_t (*fw_track_callback)(int16_t flags, void *context);

// Pixels the client area was scrolled (horizontal, vertical) since the last
// forced repaint: fw_scroll_contents adds to them, fw_track_mouse resets them.
extern int16_t fw_scroll_totals[2];

// Journal call points (null until the journal sets them). When replay is
// set and answers nonzero, the tracking was replayed from the journal and
// nothing else happens. record, when set, is told "DD" at the start, "DF"
// at the end, "MM" with the flags and the current point before every
// callback call, and "MM" with flags -1 after every auto-scroll message.
extern int16_t (*fw_track_replay)(HWND hwnd, geo_point *point, fw_track_callback callback,
                                  void *context);
extern void (*fw_track_record)(const char *record, int16_t flags, const geo_point *point);

// Invalidates (with erase) the world rectangle r of the window, made
// exclusive in pixels, or the whole client area when r is null.
void fw_invalidate(HWND hwnd, const geo_rect *r);
// Scrolls the client area contents by world distances (dx right, dy up) at
// the context's zoom; the pixel amounts are added to fw_scroll_totals.
void fw_scroll_contents(HWND hwnd, int32_t dx, int32_t dy);

// Stores the state of bar (1 horizontal, 2 vertical) in the document
// window's record and sets the system bar: range 0..1000, or none when
// maximum = minimum; the thumb at (position - minimum) * 1000 / (maximum -
// minimum), kept within 0..1000. Size changes caused by the bar are not
// reported while it is set.
void fw_set_scroll(HWND hwnd, int16_t bar, const fw_scroll_state *state);
void fw_get_scroll(HWND hwnd, int16_t bar, fw_scroll_state *out);
// Changes the stored position and sets the bar again.
void fw_set_scroll_pos(HWND hwnd, int16_t bar, int32_t position);
// The stored position, stored and returned.
int32_t fw_get_scroll_pos(HWND hwnd, int16_t bar, int32_t *out);
// The thumb position (0..1000) of a state.
int16_t fw_scroll_thumb(const fw_scroll_state *state);

// The tracking loop. point: in, the current point; out, the last point (world
// units of the window; for the desktop, screen world units, never clamped).
// callback may be null: the loop then ends at the first button event and
// Escape cancels.
void fw_track_mouse(HWND hwnd, geo_point *point, fw_track_callback callback, void *context);
