// Dragging the selection onto a target.
#include "presentation/diag_drag.h"

#include <cstring>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_access.h"
#include "framework/fw_cursor.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_zoom.h"

using namespace schema_col;

namespace {

// Drags the selected representations with the mouse and hands an accepted drop to the caller.
// diag_drag_selection first settles the selection, then fills one diag_drag_record and passes it
// to fw_track_mouse, whose drag_step calls move the outline, look up the target and invert it.
// That record is the state shared by the tracking, the caller's tests and the drop. In mode 0 its
// points stay in the drawing's own world, otherwise they are desktop points converted per window.
// Merging duplicates at the end is one such drag, with its own tests and a merge_state as user
// data.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int slot) { return diag_schema.attr[slot]; }

bool is_none(const bd_value &v) { return v.null1 || !v.h1(); }
// Two empty values count as equal, so moving from no target to no target is no change.
bool same(const bd_value &a, const bd_value &b) {
  return is_none(a) ? is_none(b) : !is_none(b) && a.h1() == b.h1();
}

geo_rect surf_of(const bd_value &rep) {
  bd_value r = rep, s;
  bd_call_consulter(&r, attr(DIAG_A_REP_SURF), &s);
  return s.null1 ? geo_rect{} : diag_rect_of(&s);
}

// A null selection flag reads as not selected.
int16_t selected(const bd_value &rep) {
  bd_value r = rep, s;
  bd_call_consulter(&r, attr(DIAG_A_REP_EST_SELECT), &s);
  return s.null1 ? 0 : int16_t(bd_rd16(s.data1, 0) != 0);
}

// The document window at a point of the main window's world, 0 for none.
HWND document_at(const geo_point &p) {
  int16_t x = 0, y = 0;
  gfx_world_to_screen(&p, &x, &y);
  POINT pt{x, y};
  // The point may lie on a child window, so the parents are climbed until a registered document
  // window turns up.
  for (HWND w = WindowFromPoint(pt); w; w = GetParent(w)) {
    int16_t kind = -1;
    if (fw_find_record(w) && fw_get_kind(w, &kind) == FW_KIND_DOCUMENT) return w;
  }
  return 0;
}

// The highlight follows the target: the old one inverted back, the new one
// inverted with its window's context.
void update_highlight(diag_drag_record *d) {
  // Inverting twice restores the pixels, so an unchanged target must not be inverted again or it
  // would flicker at each step.
  if (same(d->target, d->highlighted)) return;
  // The old highlight is undone on the dc it was drawn with, since target_ctx may already belong
  // to another window.
  if (!is_none(d->highlighted) && d->highlight_dc) {
    geo_rect r = surf_of(d->highlighted);
    gfx_invert_rect(int32_t(d->highlight_dc), &r);
  }
  d->highlighted = d->target;
  d->highlight_dc = 0;
  if (!is_none(d->target) && d->target_ctx) {
    d->highlight_dc = at(d->target_ctx)->dc;
    geo_rect r = surf_of(d->target);
    gfx_invert_rect(int32_t(d->highlight_dc), &r);
  }
}

// The target under the mouse: a representation hit in the target context
// that the target test accepts.
void find_target(diag_drag_record *d) {
  // Cleared first, so that each early return below leaves no target behind.
  d->target = bd_value{};
  d->target_role = bd_value{};
  d->target_ctx = 0;
  d->target_point = d->mouse;
  if (!d->mode) {
    d->target_ctx = d->ctx;
  } else {
    HWND w = document_at(d->mouse);
    d->window = w;
    mm_handle t = w ? diag_context_of_window(w) : 0;
    if (t && at(t)->dc) {
      d->target_ctx = t;
      gfx_point_from_desktop(int32_t(at(t)->dc), &d->target_point);
    }
  }
  if (!d->target_ctx) return;
  bd_value rep, role;
  if (!diag_hit_test(d->target_ctx, &d->target_point, &rep, &role)) return;
  d->target = rep;
  d->target_role = role;
  // The test reads the target from the record, so the fields are filled before it is asked and
  // emptied again when it refuses.
  if (d->target_test && !d->target_test(d, d->user)) d->target = d->target_role = bd_value{};
}

geo_rect offset_rect(const geo_rect &r, int64_t dx, int64_t dy) {
  return geo_rect{int32_t(r.x_min + dx), int32_t(r.y_min + dy), int32_t(r.x_max + dx), int32_t(r.y_max + dy)};
}

int16_t drag_step(int16_t flags, void *context) {
  auto *d = static_cast<diag_drag_record *>(context);
  int32_t dc = int32_t(d->dc);
  if (flags == FW_TRACK_START) {
    d->cancelled = 0;
    d->target = d->highlighted = bd_value{};
    diag_grey_outline(dc, &d->shown);
    return 0;
  }
  if (flags == FW_TRACK_END) {
    d->highlighted = bd_value{};
    d->highlight_dc = 0;
    d->target_ctx = 0;
    diag_grey_outline(dc, &d->shown);
    return 0;
  }
  if (flags == FW_TRACK_ESCAPE) {
    d->cancelled = 1;
    // Escape also drops the target; diag_drag_selection then returns on the cancelled flag without
    // a drop or a beep.
    d->target = bd_value{};
    return 1;
  }
  if (flags & FW_TRACK_BUTTON) return (flags & FW_TRACK_LEFT_UP) ? 1 : 0;
  if (!(flags & FW_TRACK_LEFT_DOWN)) return 0;
  // The outline is drawn in not-xor, so drawing it again at the same place removes it. The shown
  // rectangle must therefore stay unchanged between the two calls.
  if (flags & FW_TRACK_ERASE) diag_grey_outline(dc, &d->shown);
  if (flags & FW_TRACK_DRAW) {
    d->cancelled = 0;
    // Computed from the original extent and the whole movement, so earlier clamping does not add
    // up. With start.x 100, mouse.x 340 and an extent of 50..150, the result is 290..390.
    d->shown = offset_rect(d->extent, int64_t(d->mouse.x) - d->start.x, int64_t(d->mouse.y) - d->start.y);
    if (!d->mode) {
      // Kept inside the drawing, its size kept.
      const geo_rect &a = at(d->ctx)->drawing;
      int64_t dx = 0, dy = 0;
      // The far edge is corrected first and the near edge last, so the near edge wins when the
      // extent is larger than the drawing. In a drawing of 0..1000, 900..1200 moves to 700..1000,
      // while -50..1100 ends at 0..1150.
      if (d->shown.x_max > a.x_max) dx = int64_t(a.x_max) - d->shown.x_max;
      if (d->shown.x_min + dx < a.x_min) dx = int64_t(a.x_min) - d->shown.x_min;
      if (d->shown.y_max > a.y_max) dy = int64_t(a.y_max) - d->shown.y_max;
      if (d->shown.y_min + dy < a.y_min) dy = int64_t(a.y_min) - d->shown.y_min;
      d->shown = offset_rect(d->shown, dx, dy);
    }
    find_target(d);
    diag_grey_outline(dc, &d->shown);
  }
  update_highlight(d);
  return 0;
}

}  // namespace

void diag_drag_selection(mm_handle h, const geo_point *point, int16_t keys, void *user, diag_drag_test start_test,
                         diag_drag_test target_test, diag_drag_drop drop, int16_t mode) {
  bd_db_select(at(h)->model);
  bd_value rep, role;
  if (!diag_hit_test(h, point, &rep, &role)) {
    MessageBeep(0);
    return;
  }
  bd_tx_begin();
  bd_value r = rep;
  // Shift changes only the representation hit. Without it, a press on a selected one keeps the
  // whole selection for the drag, and a press on an unselected one replaces the selection.
  if (keys & 1) {
    bd_value v = selected(rep) ? bd_std_values.bool_false : bd_std_values.bool_true;
    bd_call_modifier(&r, attr(DIAG_A_REP_EST_SELECT), &v);
  } else if (!selected(rep)) {
    bd_value diagram = at(h)->diagram, no = bd_std_values.bool_false, yes = bd_std_values.bool_true;
    // The query clears the whole diagram's selection, so it has to run before the hit
    // representation is set.
    qp_open(diag_query(DIAG_Q_SELECT_ALL), &diagram, &no);
    bd_call_modifier(&r, attr(DIAG_A_REP_EST_SELECT), &yes);
  }
  bd_tx_end();
  // Shift has just deselected the hit representation, so there is nothing to drag.
  if (!selected(rep)) return;
  diag_drag_record d{};
  d.keys = keys;
  d.mode = mode;
  d.window = at(h)->window;
  d.ctx = h;
  d.user = user;
  // At this point the record holds only keys, mode, window, ctx and user; a start test cannot rely
  // on the extent or the points.
  if (start_test && !start_test(&d, user)) {
    MessageBeep(0);
    return;
  }
  d.target_test = target_test;
  d.start = d.mouse = *point;
  diag_selection_extent(h, &d.extent, 1);
  // A flat extent still shows.
  if (d.extent.y_min == d.extent.y_max) {
    d.extent.y_min -= 100;
    d.extent.y_max += 100;
  }
  if (d.extent.x_min == d.extent.x_max) {
    d.extent.x_min -= 100;
    d.extent.x_max += 100;
  }
  HWND tracked = at(h)->window;
  d.dc = at(h)->dc;
  if (mode) {
    // Across windows: the main window's world, its own context.
    tracked = fw_desktop;
    d.dc = uint32_t(gfx_desktop_dc);
    int32_t own = int32_t(at(h)->dc);
    gfx_point_to_desktop(own, &d.start);
    gfx_rect_to_desktop(own, &d.extent);
    // Set again after the conversion, so that the drag begins with no offset.
    d.mouse = d.start;
  }
  d.shown = d.extent;
  fw_track_mouse(tracked, &d.mouse, drag_step, &d);
  if (d.cancelled) return;
  if (mode) {
    HWND w = document_at(d.mouse);
    d.window = w;
    // Lets the drop run on an empty spot of another drawing window, where there is no target.
    d.other_window = w && w != fw_desktop && w != at(h)->window ? 1 : 0;
    mm_handle t = w ? diag_context_of_window(w) : 0;
    d.target_point = d.mouse;
    if (t && at(t)->dc) gfx_point_from_desktop(int32_t(at(t)->dc), &d.target_point);
    // The target as it was at the release.
    find_target(&d);
    // find_target leaves this 0 when the context has no dc; the drop gets the context under the
    // release either way.
    d.target_ctx = t;
  }
  if ((!mode && !is_none(d.target)) || (mode && (!is_none(d.target) || d.other_window)))
    drop(&d, user);
  else
    MessageBeep(0);
}

// ---- Merging duplicates ---------------------------------------------------------------

namespace {

// merge_start settles entry and object; merge_target and merge_drop rely on them.
struct merge_state {
  const diag_merge_entry *table;
  int16_t count;
  const diag_merge_entry *entry;
  bd_value object;
};

bd_value represented(const bd_value &role, uint32_t link) {
  bd_value r = role, out;
  bd_call_consulter(&r, link, &out);
  return out;
}

// The first selected role fixes the table entry and the object, and the later ones must match
// both. An empty selection finds no entry and is refused.
int16_t merge_start(diag_drag_record *d, void *user) {
  auto *m = static_cast<merge_state *>(user);
  m->entry = nullptr;
  bd_value diagram = at(d->ctx)->diagram;
  int16_t ok = 1;
  for (const diag_rep_role &s : diag_selected_reps(diagram)) {
    if (!ok) break;
    const bd_value &role = s.role;
    uint32_t relation = diag_role_relation(&role);
    if (!m->entry) {
      // The loop runs to the end, so the last entry wins if two share a role relation.
      for (int16_t i = 0; i < m->count; ++i)
        if (m->table[i].role_relation == relation) m->entry = &m->table[i];
      if (!m->entry) ok = 0;
      else m->object = represented(role, m->entry->link);
      continue;
    }
    if (relation != m->entry->role_relation || !same(represented(role, m->entry->link), m->object)) ok = 0;
  }
  // Empty objects compare equal, so a selection that represents nothing is refused here.
  return ok && m->entry && !is_none(m->object);
}

int16_t merge_target(diag_drag_record *d, void *user) {
  auto *m = static_cast<merge_state *>(user);
  // A selected representation is itself being dragged, and the default drop would delete it.
  if (!m->entry || selected(d->target)) return 0;
  if (diag_role_relation(&d->target_role) != m->entry->role_relation) return 0;
  return same(represented(d->target_role, m->entry->link), m->object) ? 1 : 0;
}

void default_merge_drop(bd_value *diagram, bd_value *target_role, diag_merge_rep_fn per_rep) {
  HCURSOR before = 0;
  cursor_get(&before);
  cursor_set(&fw_cursor_wait);
  // Errors are held back until the cursor is restored, then raised again.
  err_code code = err_protect([&] {
    // The selection is copied and its query closed before deletions start to change it.
    std::vector<std::pair<bd_value, bd_value>> dragged;
    {
      bd_value rep, role;
      qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_SELECTION), diagram, &rep, &role));
      while (cur.next()) dragged.push_back({rep, role});
      cur.close();
    }
    bd_tx_begin();
    for (auto &[rep, role] : dragged) {
      // Runs before the deletion, while the dragged role still exists; without a function the
      // representation is just deleted.
      if (per_rep) per_rep(target_role, &role);
      bd_call_detruire(&rep);
    }
    bd_tx_end();
  });
  cursor_set(&before);
  if (code) err_raise(code);
}

void merge_drop(diag_drag_record *d, void *user) {
  // The entry is set here, because tracking starts only after merge_start has accepted.
  auto *m = static_cast<merge_state *>(user);
  bd_value diagram = at(d->ctx)->diagram, target = d->target_role;
  (m->entry->drop ? m->entry->drop : default_merge_drop)(&diagram, &target, m->entry->per_rep);
}

}  // namespace

void diag_drag_onto_same_object(mm_handle h, const geo_point *point, int16_t keys, const diag_merge_entry *table,
                                int16_t count) {
  // Can live on the stack, as the tests and the drop run before diag_drag_selection returns.
  merge_state m{table, count, nullptr, bd_value{}};
  diag_drag_selection(h, point, keys, &m, merge_start, merge_target, merge_drop, 0);
}
