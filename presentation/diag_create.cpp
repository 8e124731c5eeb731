// The drawing tools' creation: free lines drawn point by point and figures
// dragged out as rectangles.
#include "presentation/diag_create.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "db/schema_access.h"
#include "framework/fw_scroll.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_box.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_text.h"
#include "presentation/diag_title.h"
#include "presentation/diag_tool.h"

using namespace schema_col;

namespace {

// Turns a drawing tool's press into new database occurrences. diag_create_with_tool chooses by
// tool code; figures and lines are first tracked with the mouse, and a transaction is opened only
// once there is something to store. Both then pass through diag_create_rep, which makes the
// representation, before a role ties it to the figure or line. The diag_create_ functions for
// representations and diag_restyle_line open no transaction themselves; create_figure, create_line
// and restyle_picked do it around them. Context fields are copied out or read again through at(h),
// since the block may move.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int i) { return diag_schema.attr[i]; }
uint32_t type_of(int i) { return attr(i) ? sc32(attr(i), ATTR::pmtype) : 0; }

// The rectangle is stored as raw geo_rect bytes inside the value itself, so clearing null1 is what
// makes it count as present.
bd_value rect_value(const geo_rect &r) {
  bd_value v = bd_value_null(type_of(DIAG_A_REP_SURF));
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}

// A NULL occurrence or an attribute missing from the schema gives a default value without a
// database call, so reads can be chained without a check at each step.
bd_value read_attr(const bd_value &occ, int slot) {
  bd_value o = occ, out;
  if (o.null1 || !attr(slot)) return out;
  bd_call_consulter(&o, attr(slot), &out);
  return out;
}

// The first occurrence reached through a link that the other side keeps
// (a representation's le_role, a line's le_rg_ligne), or NULL.
bd_value linked(const bd_value &occ, int slot) { return diag_access::linked(occ, attr(slot)); }

// In one transaction: the picked line, or every free line of the diagram
// when the picked line's representation is selected, gets the category.
void restyle_picked(mm_handle h, const bd_value &line, uint16_t category) {
  // The selection state is reached in three steps: line, its role, the role's representation. A
  // NULL anywhere ends in the else branch, which restyles just the picked line.
  bd_value role = linked(line, DIAG_A_LIGNE_LE_RG_LIGNE);
  bd_value rep = read_attr(role, DIAG_A_RG_LIGNE_LE_REP_GRAPHIQUE);
  bd_value selected = read_attr(rep, DIAG_A_REP_EST_SELECT);
  std::vector<bd_value> lines;
  if (!selected.null1 && bd_rd16(selected.data1, 0)) {
    bd_value diagram = at(h)->diagram, r, surf;
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_RECTS), &diagram, &r, &surf));
    // All representations are gathered and the cursor closed before their roles are read, so no
    // other read runs inside the open query.
    std::vector<bd_value> reps;
    while (cur.next()) reps.push_back(r);
    cur.close();
    for (const bd_value &each : reps) {
      bd_value each_role = linked(each, DIAG_A_REP_LE_ROLE);
      // The query returns representations of every kind; those whose role is not a free line's are
      // passed over.
      if (diag_role_relation(&each_role) != diag_schema.entity[DIAG_E_RG_LIGNE]) continue;
      bd_value l = read_attr(each_role, DIAG_A_RG_LIGNE_LE_LIGNE);
      if (!l.null1) lines.push_back(l);
    }
  } else {
    lines.push_back(line);
  }
  bd_tx_begin();
  for (bd_value &l : lines) diag_restyle_line(h, &l, category);
  bd_tx_end();
}

// The figure category of box tools 9 to 11 and the line category of line
// tools 6 to 8.
uint16_t figure_category(int16_t code) {
  // Any code other than the first two gives an ellipse, so the caller must have checked the range,
  // as diag_create_with_tool does.
  return code == DIAG_TOOL_BOX_FIRST ? DIAG_BOX_RECTANGLE
         : code == DIAG_TOOL_BOX_FIRST + 1 ? DIAG_BOX_ROUNDED
                                           : DIAG_BOX_ELLIPSE;
}
// The category is the tool's offset from the first line tool: 6 gives 0, 7 gives 1, 8 gives 2.
uint16_t line_category(int16_t code) { return uint16_t(code - DIAG_TOOL_LINE_FIRST); }

int16_t create_figure(mm_handle h, const geo_point *point, int16_t code) {
  diag_context *c = at(h);
  // Tracking starts from an empty rectangle at the pressed point.
  geo_rect r{point->x, point->y, point->x, point->y};
  diag_action_mark_hit track{};
  track.code = DIAG_ACT_MARK_DRAG;
  track.rect = &r;
  track.window = c->window;
  track.dc = c->dc;
  track.area = c->drawing;
  track.tol_x = c->tolerance[0];
  track.tol_y = c->tolerance[1];
  track.x = point->x;
  track.y = point->y;
  // The right and bottom sides are the ones dragged, so the pressed point begins as the opposite
  // corner.
  track.handle = DIAG_SIDE_RIGHT | DIAG_SIDE_BOTTOM;
  track.ctx = c;
  const uint16_t category = figure_category(code);
  // A drag that yields no figure still returns 1, because the press has been handled; nothing has
  // been written at this point.
  if (!diag_box_track(&r, category, &track)) return 1;
  bd_value root = at(h)->root, figure;
  bd_value cat = bd_value_u16(type_of(DIAG_A_FIGURE_CATEGORIE), category);
  bd_tx_begin();
  qp_open(creation_query(5), &figure, &root, &cat);
  diag_create_figure_rep(h, &figure, &r);
  bd_tx_end();
  return 1;
}

// The line tools' points callback: with Shift, a first press on a free
// line picks that line (to be restyled) and draws nothing.
struct line_pick {
  mm_handle ctx;
  int16_t keys;
  // Tells create_line that tracking ended because a line was picked, not because the user gave up
  // drawing.
  bool picked;
  bd_value line;
};

int16_t pick_line(int16_t code, geo_point *point, uint16_t count, mm_handle, void *data) {
  auto *pick = static_cast<line_pick *>(data);
  // Only the very first press counts: no points yet, a start event, and bit 0 of keys set for
  // Shift. Later presses go on drawing even over another line.
  if (count || code != FW_TRACK_START || !(pick->keys & 1)) return DIAG_TRACK_GO_ON;
  bd_value rep, role;
  if (!diag_hit_test(pick->ctx, point, &rep, &role) || diag_role_relation(&role) != diag_schema.entity[DIAG_E_RG_LIGNE])
    return DIAG_TRACK_GO_ON;
  pick->line = read_attr(role, DIAG_A_RG_LIGNE_LE_LIGNE);
  pick->picked = !pick->line.null1;
  // Cancelling makes the tracker return no block, which leads create_line to restyle the picked
  // line. A role without a line does not count as picked, and drawing goes on.
  return pick->picked ? DIAG_TRACK_CANCEL : DIAG_TRACK_GO_ON;
}

int16_t create_line(mm_handle h, const geo_point *point, int16_t keys, int16_t code) {
  diag_context *c = at(h);
  geo_point tolerance{c->tolerance[0], c->tolerance[1]};
  geo_rect area = c->drawing;
  mm_handle table = 0;
  uint16_t count = 0;
  const uint16_t category = line_category(code);
  line_pick pick{h, keys, false, bd_value{}};
  mm_handle block = diag_line_track_new(c->window, int32_t(c->dc), category, &tolerance, &area, point,
                                        pick_line, &pick, &table, 0, DIAG_TRACK_FINISH, &count);
  // No block means tracking was cancelled, either by pick_line or without a pick; in the second
  // case nothing is changed.
  if (!block) {
    if (pick.picked) restyle_picked(h, pick.line, category);
    return 1;
  }
  err_code err = err_protect([&] {
    // A single point makes no line, so it is dropped without opening a transaction.
    if (count >= 2) {
      bd_value root = at(h)->root, line;
      bd_value cat = bd_value_u16(type_of(DIAG_A_LIGNE_CATEGORIE), category);
      bd_tx_begin();
      qp_open(creation_query(2), &line, &root, &cat);
      diag_create_line_rep(h, &line, block, count);
      bd_tx_end();
    }
  });
  mm_free(block, 0);
  if (err) err_raise(err);
  return 1;
}

}  // namespace

void diag_create_rep(mm_handle h, bd_value *rep, const geo_rect &rect) {
  bd_value diagram = at(h)->diagram, root = at(h)->root, no = bd_std_values.bool_false;
  // Everything in the diagram is deselected before the new representation exists, so that it ends
  // up the only selected one. In the other order this query would reach the new one too.
  qp_open(diag_query(DIAG_Q_SELECT_ALL), &diagram, &no);
  bd_value surf = rect_value(rect);
  qp_open(creation_query(0), rep, &root, &diagram, &surf);
}

void diag_create_figure_rep(mm_handle h, const bd_value *figure, const geo_rect *rect) {
  geo_rect r{};
  if (rect) {
    r = *rect;
  } else {
    geo_rect view;
    diag_view_rect(h, &view);
    // Without a rectangle the figure becomes a 2000 by 2000 square in the middle of the visible
    // part. A view of x 0 to 10000 and y -6000 to 0 gives x 4000 to 6000 and y -4000 to -2000.
    int32_t cx = view.x_min + (view.x_max - view.x_min) / 2, cy = view.y_min + (view.y_max - view.y_min) / 2;
    r = geo_rect{cx - 1000, cy - 1000, cx + 1000, cy + 1000};
  }
  bd_value rep, role, root = at(h)->root, fig = *figure;
  diag_create_rep(h, &rep, r);
  qp_open(creation_query(4), &role, &root, &rep, &fig);
}

void diag_create_line_rep(mm_handle h, const bd_value *line, mm_handle block, uint16_t count) {
  std::vector<diag_point> pts(count);
  if (count) std::memcpy(pts.data(), mm_deref(block, 0), count * sizeof(diag_point));
  // The bounding box starts from the first point, so count must be at least 1; create_line passes
  // 2 or more. Points (100, -500), (400, -200) and (250, -700) give x 100 to 400 and y -700 to
  // -200.
  geo_rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const diag_point &p : pts) {
    r.x_min = std::min(r.x_min, p.x);
    r.x_max = std::max(r.x_max, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.y_max = std::max(r.y_max, p.y);
  }
  bd_value points;
  points.domain = type_of(DIAG_A_RG_LIGNE_LES_POINTS);
  points.null1 = 0;
  points.set_h1(block);
  bd_value rep, role, root = at(h)->root, l = *line;
  diag_create_rep(h, &rep, r);
  qp_open(creation_query(1), &role, &root, &points, &rep, &l);
}

// A box, line or free text tool returns 1 even when the user ends up creating nothing; the title
// tool gives its own result, and an unknown code beeps and returns 0.
int16_t diag_create_with_tool(mm_handle h, const geo_point *point, int16_t keys, int16_t code) {
  if (code >= DIAG_TOOL_BOX_FIRST && code <= DIAG_TOOL_BOX_LAST) return create_figure(h, point, code);
  if (code >= DIAG_TOOL_LINE_FIRST && code <= DIAG_TOOL_LINE_LAST) return create_line(h, point, keys, code);
  if (code == DIAG_TOOL_FREE_TEXT) {
    diag_text_edit_open(h, point, keys);
    return 1;
  }
  if (code == DIAG_TOOL_TITLE) return diag_title_tool(h, point);
  env_beep();
  return 0;
}

void diag_restyle_line(mm_handle h, bd_value *line, uint16_t category) {
  uint32_t cat_attr = attr(DIAG_A_LIGNE_CATEGORIE);
  // The old category must be read before the modification, or the comparison below would never see
  // a change. A NULL one counts as changed.
  bd_value before = read_attr(*line, DIAG_A_LIGNE_CATEGORIE);
  bd_value v = bd_value_u16(type_of(DIAG_A_LIGNE_CATEGORIE), category);
  bd_call_modifier(line, cat_attr, &v);
  const bool changed = before.null1 || bd_rd16(before.data1, 0) != category;
  // Points are touched only on a change to a category with the orthogonal bit. Going back to
  // another category keeps the squared points, as the earlier course is not stored.
  if (!(category & DIAG_LINE_ORTHOGONAL) || !changed) return;
  // The points made private, squared with the pick tolerance, written back.
  bd_value role = linked(*line, DIAG_A_LIGNE_LE_RG_LIGNE);
  if (role.null1) return;
  uint16_t count = 0;
  mm_handle block = diag_points_read(&role, attr(DIAG_A_RG_LIGNE_LES_POINTS), &count);
  if (!block) return;
  std::vector<diag_point> p(count);
  std::memcpy(p.data(), mm_deref(block, 0), count * sizeof(diag_point));
  mm_free(block, 0);
  geo_point tolerance{at(h)->tolerance[0], at(h)->tolerance[1]};
  diag_points_orthogonal_vector(&p, &tolerance);
  // The count is taken from the vector again, since squaring receives the vector itself and may
  // change its length.
  diag_points_write(&role, attr(DIAG_A_RG_LIGNE_LES_POINTS), diag_points_make(p.data(), uint16_t(p.size())));
}
