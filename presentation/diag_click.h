// Clicks in a drawing window: the hit test that every tool, drag and the
// notation use to find the representation under a point, the click and
// double click of the window, the pointer tool (select, Shift toggles, drag
// moves the selection, a selected box's handle resizes, rubber-band
// selection on empty space) and the selection moved by Ctrl + arrow keys.
//
// Points are world units (1/100 mm, y up, the sheet below the x axis). The
// candidate rectangle of a point is (x - tol, y - tol, x + tol + 27,
// y + tol + 27) with the context's pick tolerance, which grows with the
// reduction (67 at normal size).
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "presentation/diag.h"

constexpr int16_t DIAG_POINTER_KEPT = 20;   // selected representations remembered
constexpr int32_t DIAG_ARROW_STEP = 27;     // Ctrl + arrow, about a pixel
constexpr int32_t DIAG_ARROW_STEP_ALT = 135;

// The pointer tool's state, one per program: whether the last pointer
// click hit a representation, and the selection it gathered (count, union
// rectangle, the first 20 representations).
struct diag_pointer_state {
  int16_t hit;
  int16_t count;
  geo_rect rect;
  bd_value reps[DIAG_POINTER_KEPT];
};
extern diag_pointer_state diag_pointer;

// The candidate rectangle of a point.
geo_rect diag_candidate_rect(const diag_context *ctx, const geo_point *point);
// Fill the hit-test records (actions 5 and 7) for a point; rep, rect,
// selected and outlined point at the caller's buffers of the candidate.
void diag_hit_record(diag_action_hit *out, const diag_context *ctx, const geo_point *point, bd_value *rep,
                     geo_rect *rect, int16_t *selected, int16_t *outlined);
void diag_handle_hit_record(diag_action_mark_hit *out, const diag_context *ctx, const geo_point *point,
                            bd_value *rep, geo_rect *rect, int16_t *outlined);
// 1 when a representation accepts the point (topmost first, through its
// role's method): its rep_graphique and role references are written.
// Without a window: 0.
int16_t diag_hit_test(mm_handle ctx, const geo_point *point, bd_value *rep, bd_value *role);

// The collecting test of the click query: gathers every selected
// representation into the pointer state; always passes.
int16_t diag_collect_selected(const bd_value *rep, const bd_value *data);

// FM_CLICK and FM_DOUBLECLICK of a drawing window (the message's point in
// world units and its key state: bit 0 Shift, 1 Ctrl, 2 Alt).
void diag_window_click(mm_handle ctx, const fm_message *msg);
void diag_window_double_click(mm_handle ctx, const fm_message *msg);
// The pointer tool at a point; Shift (key state 1) toggles.
void diag_pointer_tool(mm_handle ctx, const geo_point *point, int16_t keys);
// Rubber-band selection from a point: what lies wholly inside is selected
// (Shift: toggled; without Shift the rest is deselected first).
void diag_rubber_band_select(mm_handle ctx, const geo_point *point, int16_t keys);
// FM_CTRL: Ctrl + arrow moves the selection by 27 (135 with Alt): 1 when
// it was this window's key, 0 for the desktop.
int16_t diag_window_arrow_move(mm_handle ctx, const fm_message *msg);
