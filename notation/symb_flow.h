// Flow representations: the graphic method of rg_flux (function number
// 199), which draws a flow's line through the presentation's line method
// with arrowheads on the outlines of the symbols it joins; the creation of
// flow representations with their default points; the watchers that keep
// the flow's points, bounds, labels and ends consistent; and the placement
// of the two labels along the flow.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "presentation/diag.h"

struct diag_context;

// The action that changes a flow's style: the record points to the new
// type_flux word.
constexpr int16_t SYMB_ACT_FLOW_STYLE = 20000;
struct symb_action_style {
  int16_t code;
  bd_value *rep;
  diag_context *ctx;
  uint16_t *style;
};

// Lengths of the arrowheads and the extra extent a flow is redrawn with.
constexpr int32_t SYMB_ARROW_LENGTH = 400;
constexpr int32_t SYMB_ARROW_HALF_WIDTH = 126;
constexpr int32_t SYMB_FLOW_GROW = 200;
// Half the side of the square around a curve's end whose points are passed
// over when the head's direction is taken.
constexpr int32_t SYMB_CURVE_HEAD_SQUARE = 500;

// The class handler of rg_flux.
int16_t obj_rg_flux(bd_value *occ, diag_action *action);

// The representations that belong to one flow representation.
struct symb_flow_parts {
  bd_value flow_rep;
  bd_value graphic;
  bd_value flow;
  bd_value label[2];          // rg_libelle of label 1, 2 (NULL when missing)
  bd_value label_graphic[2];
  bd_value quals;
  bd_value quals_graphic;
};
void symb_flow_parts_read(const bd_value *flow_rep, symb_flow_parts *out);

// The arrowhead at the end point, turned by angle (degrees, clockwise as
// geo_rotate_points turns), single or double (two triangles one behind the
// other); an emphasised head is filled with pen width 81, then 27 is set.
void symb_draw_arrowhead(uint32_t dc, const geo_point *end, int32_t angle, int16_t double_head,
                         const int16_t *emphasis);
// The head's filled polygon: 4 points, or 8 for a double head; returns the
// count.
uint16_t symb_arrowhead_points(const geo_point *end, int32_t angle, int16_t double_head, geo_point out[8]);
// The arrowheads of a flow representation (action 3's first half).
void symb_draw_flow_arrows(const bd_value *flow_rep, const diag_action_draw *draw);
// The angle a head at e is turned by when the flow arrives from p (360
// minus the direction of e - p).
int32_t symb_arrow_angle(const geo_point *e, const geo_point *p);

// Creates a flow representation in the context's diagram; the points
// block becomes its les_points.
void symb_flow_rep_create(const bd_value *flow, diag_context *ctx, mm_handle points, uint16_t style,
                          const bd_value *end1, const bd_value *end2, bd_value *out_rep,
                          bd_value *out_graphic);
// The default points between two end rectangles (a loop when same).
mm_handle symb_flow_default_points(const geo_rect *r1, const geo_rect *r2, int16_t same,
                                   const geo_rect *drawing);
// Straightens the flow: 2 points (4 for a loop), one more when orthogonal.
void symb_flow_straighten(const bd_value *flow_rep);
// Hides the flow, its labels and its qualifier zone.
void symb_flow_hide(const bd_value *flow_rep);
// Translates the flows of the diagram that move with the selection.
void symb_move_attached_flows(diag_context *ctx, diag_action *action);
// Re-places the labels (flags bit 0 label 1, bit 1 label 2, bit 2
// qualifier zone, bit 3 only when needed; 0 means 7).
void symb_place_flow_labels(const bd_value *flow_rep, diag_context *ctx, uint16_t flags);

// The flow's edit form (DIALOG 22203: ID, name, alias, coded name,
// frequency, emission condition; the focus on the name), modal over owner
// at the point given in main-window coordinates.
constexpr int16_t SYMB_FLOW_FORM = 22203;
void symb_flow_edit_form(HWND owner, const int32_t position[2], const bd_value *flow);

// Watchers.
void symb_flow_redraw_trigger(bd_watch_event *event);
void symb_flow_points_changed(bd_watch_event *event);
void symb_flow_labels_create(bd_watch_event *event);
void symb_flow_end_cleared(bd_watch_event *event);
// 1 when the zone entry's first descriptor shows nothing for the object.
int16_t symb_zone_is_empty(const struct symb_zone_entry *zone, const bd_value *object);
