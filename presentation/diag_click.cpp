// Clicks in a drawing window: hit test, click and double click, the pointer
// tool with its rubber band, and Ctrl + arrow moves.
#include "presentation/diag_click.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "db/schema_access.h"
#include "framework/fw_cursor.h"
#include "presentation/diag_access.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_index.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"
#include "presentation/diag_tool.h"
#include "presentation/diag_zoom.h"

using namespace schema_col;

// Turns mouse clicks and Ctrl + arrow keys into selection changes, drags and moves of the
// representations in a drawing window. A click picks the current tool and runs its action. The
// pointer tool then walks the candidates near the point and lets each role's method accept or
// refuse, through one action record whose pointers lead to the caller's buffers. Accepted hits
// change the selection flag inside a transaction, and a drag may follow. The global pointer state
// links the steps: the click clears its hit mark, the pointer tool fills it, and a following
// double click reads it.
diag_pointer_state diag_pointer{};

namespace {

// Called again after methods and queries instead of keeping the pointer, since the context is held
// by handle and its block may have moved meanwhile.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int i) { return diag_schema.attr[i]; }

// A null flag counts as 0, and a nonzero word is brought down to 1, so results can be compared and
// negated directly.
int16_t flag_of(const bd_value &v) { return v.null1 ? 0 : int16_t(bd_rd16(v.data1, 0) != 0); }

// Gives back the untouched empty value when the schema has no attribute in that slot or the
// occurrence is null, so callers test null1 before using the result.
bd_value read(const bd_value &occ, int slot) {
  bd_value o = occ, out;
  if (!attr(slot) || occ.null1) return out;
  bd_call_consulter(&o, attr(slot), &out);
  return out;
}

// The first occurrence reached through a link that the other side keeps
// (le_role), or NULL.
bd_value linked(const bd_value &occ, int slot) { return diag_access::linked(occ, attr(slot)); }

// Callers hold a transaction already; none is opened here. The value is typed from the schema's
// own description of the attribute.
void write_selected(const bd_value &rep, bool selected) {
  uint32_t a = attr(DIAG_A_REP_EST_SELECT);
  bd_value r = rep, v = bd_value_u16(sc32(a, ATTR::pmtype), selected ? 1 : 0);
  bd_call_modifier(&r, a, &v);
}

void deselect_all(const bd_value &diagram) {
  bd_value d = diagram, f = bd_std_values.bool_false;
  qp_open(diag_query(DIAG_Q_SELECT_ALL), &d, &f);
}

// Adds a selected representation to the pointer state.
void gather(const bd_value &rep, const geo_rect &r) {
  // The count and the union rectangle go on growing past the 20 kept entries: with 23 selected,
  // count is 23 and reps holds the first 20. A reader of reps must therefore compare count with
  // DIAG_POINTER_KEPT first.
  diag_pointer_state &p = diag_pointer;
  if (p.count == 0)
    p.rect = r;
  else
    geo_rect_union(&p.rect, &p.rect, &r);
  if (p.count < DIAG_POINTER_KEPT) p.reps[p.count] = rep;
  ++p.count;
}

// A role without a relation answers 0, which the loops below read as a refusal. The record is
// passed untyped because each action has its own layout, starting with its code.
int16_t call(const bd_value &role, void *record) {
  bd_value r = role;
  uint32_t rel = diag_role_relation(&r);
  return rel ? diag_call_method(rel, &r, static_cast<diag_action *>(record)) : 0;
}

// Filter given to diag_move_selection that lets every representation through.
int16_t move_everything(const bd_value *, const bd_value *) { return 1; }

// The application's selection-move check (agreeing when it has none), then
// the move of every selected representation, in the caller's transaction.
void move_selection(mm_handle h, const bd_value &rep, const bd_value &role, const bd_value &surf,
                    int32_t dx, int32_t dy, int16_t count) {
  bd_value r = rep, ro = role, s = surf;
  geo_rect rect = diag_rect_of(&s);
  diag_action_translate t{DIAG_ACT_TRANSLATE, &rect, dx, dy, &r, &ro, &s, at(h)};
  diag_context *c = at(h);
  // A 0 from the check vetoes the move before anything is written; the caller's transaction then
  // simply ends.
  if (c->doc->move_check && !c->doc->move_check(c, &t, count)) return;
  diag_move_selection(h, &t, move_everything, nullptr);
}

// Runs f under the wait cursor, in one transaction.
template <class F> void waiting_tx(F f) {
  HCURSOR before = 0;
  cursor_get(&before);
  cursor_set(&fw_cursor_wait);
  // The error is caught here so that the cursor is put back before it is raised again to the
  // caller.
  err_code code = err_protect([&] {
    bd_tx_begin();
    f();
    bd_tx_end();
  });
  cursor_set(&before);
  if (code) err_raise(code);
}

}  // namespace

geo_rect diag_candidate_rect(const diag_context *c, const geo_point *p) {
  const int32_t tx = c->tolerance[0], ty = c->tolerance[1];
  // The box reaches further right and up by the handle inset. With tolerance 67 and inset 27, the
  // point (1000, -500) gives (933, -567, 1094, -406).
  return geo_rect{p->x - tx, p->y - ty, p->x + tx + DIAG_HANDLE_INSET, p->y + ty + DIAG_HANDLE_INSET};
}

// The record keeps the addresses of rep, rect, selected and outlined, not their contents. A loop
// can thus refill the buffers for each candidate and send the same record, but the buffers must
// outlive it.
void diag_hit_record(diag_action_hit *a, const diag_context *c, const geo_point *p, bd_value *rep,
                     geo_rect *rect, int16_t *selected, int16_t *outlined) {
  *a = diag_action_hit{};
  a->code = DIAG_ACT_HIT;
  a->x = p->x;
  a->y = p->y;
  a->rep = rep;
  a->rect = rect;
  a->window = c->window;
  a->dc = c->dc;
  a->area = c->drawing;
  a->tol_x = c->tolerance[0];
  a->tol_y = c->tolerance[1];
  a->selected = selected;
  a->outlined = outlined;
  a->part = 0;
  a->ctx = const_cast<diag_context *>(c);
}

void diag_handle_hit_record(diag_action_mark_hit *a, const diag_context *c, const geo_point *p,
                            bd_value *rep, geo_rect *rect, int16_t *outlined) {
  *a = diag_action_mark_hit{};
  a->code = DIAG_ACT_MARK_HIT;
  a->rep = rep;
  a->rect = rect;
  a->window = c->window;
  a->dc = c->dc;
  a->area = c->drawing;
  a->tol_x = c->tolerance[0];
  a->tol_y = c->tolerance[1];
  a->x = p->x;
  a->y = p->y;
  a->outlined = outlined;
  a->handle = 0;
  a->ctx = const_cast<diag_context *>(c);
}

// The outputs are overwritten for each candidate tried, so after a 0 they may hold a refused one;
// use them only when the result is 1.
int16_t diag_hit_test(mm_handle h, const geo_point *point, bd_value *rep, bd_value *role) {
  if (!at(h)->window) return 0;
  geo_rect rect{};
  int16_t selected = 0, outlined = 0;
  diag_action_hit a;
  diag_hit_record(&a, at(h), point, rep, &rect, &selected, &outlined);
  diag_hit_rows rows(h, diag_candidate_rect(at(h), point), DIAG_Q_HIT);
  while (rows.next()) {
    *rep = rows.rep;
    *role = rows.role;
    rect = diag_rect_of(&rows.surf);
    selected = flag_of(rows.selected);
    outlined = flag_of(rows.outlined);
    // The fields a method may fill are reset for each row, so nothing left by a refusing role
    // reaches the next one.
    a.ctx = at(h);
    a.part = 0;
    a.constraint = nullptr;
    a.constraint_data = nullptr;
    if (call(*role, &a)) return 1;
  }
  return 0;
}

// Works by side effect while the query runs, adding to the pointer state. Whoever opens the query
// must set the count to 0 beforehand, as diag_pointer_tool does.
int16_t diag_collect_selected(const bd_value *rep, const bd_value *) {
  bd_value r = *rep;
  if (!flag_of(read(r, DIAG_A_REP_EST_SELECT))) return 1;
  bd_value surf = read(r, DIAG_A_REP_SURF);
  if (!surf.null1) gather(r, diag_rect_of(&surf));
  return 1;
}

void diag_window_click(mm_handle h, const fm_message *msg) {
  // Cleared before the bounds test, so that even a click refused with a beep stops a later double
  // click from reusing an old hit.
  diag_pointer.hit = 0;
  geo_point p = msg->click.point;
  const int16_t keys = msg->click.etat;
  const geo_rect d = at(h)->drawing;
  if (p.x < d.x_min || p.x > d.x_max || p.y < d.y_min || p.y > d.y_max) {
    env_beep();
    return;
  }
  const diag_doc_class *doc = at(h)->doc;
  diag_tool once{0, 0};
  bool chosen = true;
  // Key states are compared whole: 2 (Ctrl) takes the edit tool, 3 (Ctrl + Shift) the open tool, 4
  // (Alt) the previous tool. Shift alone changes no tool and reaches the action through keys. The
  // count test keeps the index inside the document kind's table.
  if (keys == 2 && doc->tools && doc->tool_count > DIAG_TOOL_EDIT)
    once = doc->tools[DIAG_TOOL_EDIT];
  else if (keys == 3 && doc->tools && doc->tool_count > DIAG_TOOL_OPEN)
    once = doc->tools[DIAG_TOOL_OPEN];
  else if (keys == 4)
    once = at(h)->previous_tool;
  else
    chosen = false;
  if (chosen && once.tool) diag_tool_select(h, DIAG_SEL_PRIMARY, once);
  diag_tool pair = diag_tool_current(h, DIAG_SEL_PRIMARY);
  diag_context *c = at(h);
  if (c->doc->tool_action)
    c->doc->tool_action(c, &p, keys, pair);
  else
    diag_apply_tool(c, &p, keys, pair.pane, pair.tool);
  // The primary selection falls back to the standing tool.
  diag_tool_current(h, DIAG_SEL_SECONDARY);
}

void diag_window_double_click(mm_handle h, const fm_message *msg) {
  geo_point p = msg->doubleclick.point;
  bd_value rep, role;
  bool taken = false;
  if (msg->doubleclick.etat == 0) {
    // When the preceding click hit and exactly one representation was gathered, that one is taken
    // without a new hit test. With several gathered, reps[0] need not be the one under the
    // pointer, so the point is tested again.
    if (diag_pointer.hit && diag_pointer.count == 1) {
      rep = diag_pointer.reps[0];
      role = linked(rep, DIAG_A_REP_LE_ROLE);
      taken = !role.null1 && role.h1();
    } else {
      taken = diag_hit_test(h, &p, &rep, &role) != 0;
    }
  }
  if (!taken) {
    env_beep();
    return;
  }
  geo_point desk = p;
  gfx_point_to_desktop(int32_t(at(h)->dc), &desk);
  diag_action_specify a{DIAG_ACT_SPECIFY, at(h)->window, p.x, p.y, desk.x, desk.y, at(h)};
  call(role, &a);
}

void diag_pointer_tool(mm_handle h, const geo_point *point, int16_t keys) {
  const bool shift = keys == 1;
  bd_value rep, role, sel, outl, surf, collect;
  geo_rect rect{};
  int16_t selected = 0, outlined = 0;
  diag_action_hit hit;
  diag_action_mark_hit handle;
  diag_hit_record(&hit, at(h), point, &rep, &rect, &selected, &outlined);
  diag_handle_hit_record(&handle, at(h), point, &rep, &rect, &outlined);
  // Must precede the click query, whose collecting test adds the selected representations to this
  // state.
  diag_pointer.count = 0;
  diag_pointer.rect = geo_rect{0, 0, 0, 0};
  // The hit's row, kept apart from the cursor's buffers.
  bool found = false, on_handle = false;
  bd_value hit_rep, hit_role, hit_surf;
  int16_t hit_selected = 0, hit_outlined = 0;
  {
    bd_value ctx = diag_ctx_value(h), diagram = at(h)->diagram;
    bd_value area = diag_rect_value(diag_candidate_rect(at(h), point));
    // The cursor lives in this inner block, so it is closed before the transactions below write
    // the selection flag.
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_CLICK), &ctx, &diagram, &area, &rep, &sel, &outl, &surf,
                                &role, &collect));
    while (cur.next()) {
      rect = diag_rect_of(&surf);
      selected = flag_of(sel);
      outlined = flag_of(outl);
      // Handles are tried only on selected rows and without Shift, which is kept for toggling. The
      // walk does not stop at the first body hit, so a handle found on a later row still wins over
      // it.
      if (selected && !shift) {
        handle.ctx = at(h);
        handle.handle = 0;
        if (call(role, &handle)) {
          on_handle = true;
          hit_rep = rep;
          hit_role = role;
          break;
        }
      }
      if (!found) {
        hit.ctx = at(h);
        hit.part = 0;
        hit.constraint = nullptr;
        hit.constraint_data = nullptr;
        if (call(role, &hit)) {
          // Accepting the point is not enough: the role must also agree to be selected. If it
          // refuses, the walk goes on to the next candidate.
          diag_action_rep may{DIAG_ACT_SELECT_ALL, &role, at(h)};
          if (call(role, &may)) {
            found = true;
            hit_rep = rep;
            hit_role = role;
            hit_surf = surf;
            hit_selected = selected;
            hit_outlined = outlined;
          }
        }
      }
    }
  }
  bd_value diagram = at(h)->diagram;
  if (on_handle) {
    // A selected representation's handle: it alone is selected and resized.
    bd_tx_begin();
    deselect_all(diagram);
    write_selected(hit_rep, true);
    bd_tx_end();
    // The handle record points at these buffers, so the row is put back before the same record is
    // sent again as a drag. The rectangle still belongs to this row because the loop broke there.
    rep = hit_rep;
    role = hit_role;
    handle.code = DIAG_ACT_MARK_DRAG;
    handle.ctx = at(h);
    handle.window = at(h)->window;
    handle.dc = at(h)->dc;
    call(hit_role, &handle);
    return;
  }
  if (!found) {
    diag_rubber_band_select(h, point, keys);
    return;
  }
  diag_pointer.hit = 1;
  geo_rect hit_rect = diag_rect_of(&hit_surf);
  bool now_selected = true;
  bd_tx_begin();
  // A plain click on an already selected representation writes nothing and keeps the whole
  // selection, so the drag moves it all. With three selected, a plain click on a fourth clears
  // them and leaves count 1 with its rectangle alone; Shift gives count 4 and the union.
  if (shift) {
    now_selected = !hit_selected;
  } else if (!hit_selected) {
    // Up to 20 entries are all in reps and can be cleared one by one; beyond that some are not
    // remembered, so the whole diagram is cleared.
    if (diag_pointer.count <= DIAG_POINTER_KEPT) {
      for (int16_t i = 0; i < diag_pointer.count; ++i) write_selected(diag_pointer.reps[i], false);
    } else {
      deselect_all(diagram);
    }
    diag_pointer.count = 0;
  }
  if (now_selected != bool(hit_selected)) {
    if (now_selected) gather(hit_rep, hit_rect);
    write_selected(hit_rep, now_selected);
  }
  bd_tx_end();
  if (!now_selected) return;
  // The hit may drag one of its own parts (a line's point or segment).
  rep = hit_rep;
  role = hit_role;
  rect = hit_rect;
  selected = 1;
  outlined = hit_outlined;
  hit.code = DIAG_ACT_DRAG;
  hit.ctx = at(h);
  // A nonzero answer means the role handled the drag itself, and the selection as a whole is not
  // moved.
  if (call(hit_role, &hit)) return;
  diag_context *c = at(h);
  geo_point tolerance{c->tolerance[0], c->tolerance[1]}, offset{0, 0};
  geo_rect area = c->drawing, moved = diag_pointer.rect;
  // A 0 means there is nothing to move, and the new selection stays, its transaction being already
  // over.
  if (!diag_move_track(c->window, int32_t(c->dc), &area, &moved, point, &tolerance, &offset)) return;
  const int16_t count = diag_pointer.count;
  waiting_tx([&] { move_selection(h, hit_rep, hit_role, hit_surf, offset.x, offset.y, count); });
}

void diag_rubber_band_select(mm_handle h, const geo_point *point, int16_t keys) {
  const bool shift = keys == 1;
  diag_context *c = at(h);
  geo_rect band{point->x, point->y, point->x, point->y};
  diag_action_mark_hit track;
  diag_handle_hit_record(&track, c, point, nullptr, &band, nullptr);
  track.code = DIAG_ACT_MARK_DRAG;
  // The band starts empty at the point, and the right and bottom sides follow the pointer while
  // the opposite corner stays.
  track.handle = DIAG_SIDE_RIGHT | DIAG_SIDE_BOTTOM;
  HCURSOR before = 0;
  cursor_get(&before);
  cursor_set(&diag_cursor_band);
  int16_t accepted = 0;
  err_code code = err_protect([&] { accepted = diag_box_track(&band, DIAG_BOX_RECTANGLE, &track); });
  cursor_set(&before);
  if (code) err_raise(code);
  // A band that was not accepted leaves the selection as it was, since nothing has been written
  // yet.
  if (!accepted) return;
  bd_value ctx = diag_ctx_value(h), diagram = at(h)->diagram, area = diag_rect_value(band);
  bd_tx_begin();
  // Done before the query opens, so the flags read below are the cleared ones and a row selected
  // earlier that lies inside is selected again.
  if (!shift) deselect_all(diagram);
  bd_value rep, sel, role;
  {
    // The rows first: writing est_select while the cursor walks the
    // diagram's representations would change what it walks.
    std::vector<std::pair<bd_value, int16_t>> rows;
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_INSIDE), &ctx, &diagram, &area, &rep, &sel, &role));
    while (cur.next()) {
      diag_action_rep may{DIAG_ACT_SELECT_ALL, &role, at(h)};
      if (call(role, &may)) rows.emplace_back(rep, flag_of(sel));
    }
    cur.close();
    for (auto &[r, was] : rows) {
      if (shift)
        write_selected(r, !was);
      else if (!was)
        write_selected(r, true);
    }
  }
  bd_tx_end();
}

int16_t diag_window_arrow_move(mm_handle h, const fm_message *msg) {
  const int16_t keys = msg->ctrl.etat;
  // Key state 6 (Ctrl + Alt) with the down arrow gives dy = -135; y grows upwards, so down is
  // negative.
  const int32_t step = (keys & 4) ? DIAG_ARROW_STEP_ALT : DIAG_ARROW_STEP;
  int32_t dx = 0, dy = 0;
  switch (msg->ctrl.car) {
    case VK_LEFT: dx = -step; break;
    case VK_UP: dy = step; break;
    case VK_RIGHT: dx = step; break;
    case VK_DOWN: dy = -step; break;
    default: break;
  }
  if (!(keys & 2) || (dx == 0 && dy == 0)) return 0;
  geo_rect none{};
  int16_t count = diag_selection_extent(h, &none, 1);
  // With nothing selected the key still counts as handled, so it is not passed on.
  if (count <= 0) return 1;
  waiting_tx([&] {
    bd_value diagram = at(h)->diagram, rep, role;
    // One selected representation is enough: it stands in the translate record where a drag would
    // put its hit, and the move covers the whole selection.
    qp_run_once(diag_query(DIAG_Q_SELECTION), &diagram, &rep, &role);
    if (rep.null1 || !rep.h1()) return;
    bd_value surf = read(rep, DIAG_A_REP_SURF);
    move_selection(h, rep, role, surf, dx, dy, count);
  });
  return 1;
}
