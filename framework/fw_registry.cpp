// The window registry: records by handle, the activation-ordered list of
// framework windows, parent/child links, activation, relays, enabling,
// showing and hiding, control class codes, the framework globals and the
// framework module's start and stop.
#include "framework/fw_registry.h"

#include <cstring>
#include <vector>

#include "base/gfx_dc.h"
#include "base/tab.h"
#include "framework/fw_cursor.h"
#include "framework/fw_place.h"
#include "platform/user.h"

// Keeps two views of the framework's windows: fw_window_map leads from a window to its record, and
// fw_registry lists the windows by activation. Accessors go through fw_get_record and hold the
// record's lock briefly; it is released before messages go out, because a handler may close the
// window. fw_register expects the record to be in the map already, while fw_unregister clears the
// links and tables and leaves the record reachable. Parent fields and children tables are two
// sides of one link, kept in step by fw_set_parent. fw_module_init and fw_module_term bracket all
// this and swap the graphics hooks in and out.
fw_map fw_window_map = nullptr;
mm_handle fw_registry = 0;
mm_handle fw_palette_list = 0;
HWND fw_desktop = 0;
HWND fw_mdi_client = 0;
int16_t fw_document_count = 0;
int16_t fw_modeless_count = 0;
int16_t fw_modal_depth = 0;
int16_t fw_palette_count = 0;
HWND fw_menu_dialog = 0;
HWND fw_menu_dialog_focus = 0;
int16_t fw_quiet_change = 0;

namespace {

// The window tables: 2-byte elements, 8192 per chunk, growth 4.
mm_handle new_window_table() {
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(HWND), 8192, 4);
  return t;
}

// Position of w in table t, -1 when absent.
int32_t position_in(mm_handle t, HWND w) {
  // A null table gives -1 as well, so callers may ask before a table exists or after it was
  // dropped.
  int32_t at = -1;
  return t && tab_find(t, &w, &at) ? at : -1;
}

// Moves w to position 0 of t when it is there.
void move_to_front(mm_handle t, HWND w) {
  int32_t at = position_in(t, w);
  // Position 0 needs no move and -1 means absent. With A, B, C and w = C, at is 2: the delete
  // leaves A, B and the insert gives C, A, B.
  if (at > 0) {
    tab_delete(t, at, 1);
    tab_insert(t, 0, &w, 1);
  }
}

// A copy of the windows of table t (the walks below send messages, whose
// handlers may change t).
std::vector<HWND> windows_of(mm_handle t) {
  std::vector<HWND> v;
  if (!t) return v;
  int32_t n = 0;
  HWND *data = static_cast<HWND *>(tab_lock_data(t, &n));
  v.assign(data, data + n);
  mm_unlock(t, 0);
  return v;
}

// Writes only the child's side of the link; fw_set_parent looks after the children tables.
void set_parent_field(HWND hwnd, HWND parent) {
  fw_record_lock r(fw_get_record(hwnd));
  r->parent = parent;
}

int16_t send_code(HWND hwnd, int16_t code) {
  fm_message m = fm_make(code);
  return fw_send(hwnd, &m);
}

void send_famille(HWND hwnd, int16_t what) {
  fm_message m = fm_make(FM_FAMILLE);
  m.famille.msg = what;
  fw_send(hwnd, &m);
}

// The graphics layer's question: the framework kind of a window, 0 unknown.
int16_t kind_for_graphics(HWND hwnd) {
  if (!fw_window_map || !hwnd) return 0;
  // The graphics layer may ask about any window, so this uses the lookup that answers 0 instead of
  // the one that raises.
  mm_handle h = fw_find_record(hwnd);
  if (!h) return 0;
  fw_record_lock r(h);
  return r->kind;
}

void world_to_screen_hook(const geo_point *world, int16_t *x, int16_t *y) {
  int32_t in[2] = {world->x, world->y};
  int16_t out[2];
  fw_world_to_screen(in, out);
  *x = out[0];
  *y = out[1];
}

void screen_to_world_hook(int16_t x, int16_t y, geo_point *world) {
  int16_t in[2] = {x, y};
  int32_t out[2];
  // The destination comes first here, the reverse of fw_world_to_screen's argument order.
  fw_screen_to_world(out, in);
  world->x = out[0];
  world->y = out[1];
}

// Whether offset .. offset + length lies inside the user data. The sum is
// taken without wrapping: a 16-bit sum would let an offset near 65535 with a
// small length pass and reach memory past the record.
bool user_data_fits(const fw_window_record *r, int16_t offset, int16_t length) {
  // With user_size 10, offset 8 and length 2 pass (10 <= 10) and length 3 fails. A negative offset
  // such as -1 counts as 65535, so with length 2 the sum is 65537 and no user_size can admit it.
  return uint32_t(uint16_t(offset)) + uint16_t(length) <= r->user_size;
}

int16_t (*saved_kind_hook)(HWND) = nullptr;
void (*saved_w2s)(const geo_point *, int16_t *, int16_t *) = nullptr;
void (*saved_s2w)(int16_t, int16_t, geo_point *) = nullptr;

}  // namespace

// ---- Records -------------------------------------------------------------------

mm_handle fw_find_record(HWND hwnd) {
  // These two values have special meanings as map keys: 0xFFFF becomes key -1, which matches the
  // first used entry, and key 0 finds a free entry and yields 1. Either result would be mistaken
  // for a record handle.
  if (!fw_window_map || hwnd == 0 || hwnd == 0xFFFF) return 0;
  return mm_handle(fw_map_lookup(fw_window_map, int16_t(hwnd)));
}

// For callers that require a framework window: the handle returned is nonzero and can be locked
// without a test.
mm_handle fw_get_record(HWND hwnd) {
  mm_handle h = fw_find_record(hwnd);
  if (!h) err_raise(FW_ERR_NOT_FRAMEWORK);
  return h;
}

// Answers from the activation list, not the map: after fw_unregister a window may still have a
// record, yet this gives 0.
int16_t fw_is_registered(HWND hwnd) { return position_in(fw_registry, hwnd) >= 0 ? 1 : 0; }

int16_t fw_get_kind(HWND hwnd, int16_t *out) {
  fw_record_lock r(fw_get_record(hwnd));
  *out = r->kind;
  return *out;
}

fw_handler fw_get_handler(HWND hwnd) {
  fw_record_lock r(fw_get_record(hwnd));
  return r->handler;
}

int32_t fw_get_context(HWND hwnd, int32_t *out) {
  fw_record_lock r(fw_get_record(hwnd));
  *out = r->dc;
  return *out;
}

HWND fw_get_parent(HWND hwnd) {
  fw_record_lock r(fw_get_record(hwnd));
  return r->parent;
}

// Returns the live table's handle, not a copy. It is 0 before fw_register has made the table and
// again after fw_unregister, so callers must test it.
mm_handle fw_get_children(HWND hwnd) {
  fw_record_lock r(fw_get_record(hwnd));
  return r->children;
}

void fw_get_user_data(HWND hwnd, int16_t offset, int16_t length, void *dest) {
  fw_record_lock r(fw_get_record(hwnd));
  if (!user_data_fits(r.get(), offset, length)) err_raise(FW_ERR_USER_DATA_READ);
  std::memcpy(dest, r.bytes() + r->header_size + uint16_t(offset), uint16_t(length));
}

void fw_set_user_data(HWND hwnd, int16_t offset, int16_t length, const void *src) {
  fw_record_lock r(fw_get_record(hwnd));
  if (!user_data_fits(r.get(), offset, length)) err_raise(FW_ERR_USER_DATA_WRITE);
  // The slots start right behind the user data, so a write past user_size would overwrite them;
  // the check above runs before any byte is changed.
  std::memcpy(r.bytes() + r->header_size + uint16_t(offset), src, uint16_t(length));
}

int32_t fw_get_slot(HWND hwnd, int16_t n, int32_t *out) {
  fw_record_lock r(fw_get_record(hwnd));
  if (uint16_t(n) > r->highest_slot) err_raise(FW_ERR_SLOT_READ);
  // Slot n lies 4 * n bytes past slots_offset: with slots_offset 100, slot 3 is at 112. The user
  // data may have an odd size and leave the slots unaligned, hence memcpy rather than an int32_t
  // pointer.
  std::memcpy(out, r.bytes() + r->slots_offset + 4u * uint16_t(n), 4);
  return *out;
}

void fw_set_slot(HWND hwnd, int16_t n, const int32_t *value) {
  fw_record_lock r(fw_get_record(hwnd));
  if (uint16_t(n) > r->highest_slot) err_raise(FW_ERR_SLOT_WRITE);
  std::memcpy(r.bytes() + r->slots_offset + 4u * uint16_t(n), value, 4);
}

// ---- Registration and links ---------------------------------------------------------

int16_t fw_register(HWND hwnd) {
  mm_handle h = fw_get_record(hwnd);
  // Done before any message is sent, so the handlers called below already find the window
  // registered.
  tab_insert(fw_registry, 0, &hwnd, 1);
  mm_handle children = new_window_table();
  HWND parent;
  intptr_t param;
  {
    fw_record_lock r(h);
    r->children = children;
    parent = r->parent;
    // fw_set_parent takes a stored parent for an old link to undo. Left in place, it would send
    // the parent a detach notice for a link that was never made.
    r->parent = 0;
    param = r->param;
  }
  fw_set_parent(hwnd, parent);
  fm_message m = fm_make(FM_CREER);
  m.creer.params = reinterpret_cast<void *>(param);
  return fw_send(hwnd, &m);
}

void fw_unregister(HWND hwnd) {
  // Sent first, while the parent, the children table and the registry entry are all still there
  // for the handler to use.
  send_code(hwnd, FM_DETRUIRE);
  fw_set_parent(hwnd, 0);
  mm_handle children = fw_get_children(hwnd);
  for (HWND child : windows_of(children)) {
    // The detach notice above ran handlers, so a child in the copied list is looked up again and
    // skipped when its record is gone.
    mm_handle ch = fw_find_record(child);
    if (ch) {
      fw_record_lock r(ch);
      r->parent = 0;
    }
  }
  {
    fw_record_lock r(fw_get_record(hwnd));
    // Cleared before the table is destroyed, so that fw_get_children cannot hand out a dead
    // handle.
    r->children = 0;
  }
  if (children) tab_destroy(children);
  // Searched only now, because the messages sent above may have reordered the registry.
  int32_t at = position_in(fw_registry, hwnd);
  if (at >= 0) tab_delete(fw_registry, at, 1);
}

void fw_set_parent(HWND hwnd, HWND p) {
  HWND q = fw_get_parent(hwnd);
  if (q) {
    mm_handle qc = fw_get_children(q);
    int32_t at = position_in(qc, hwnd);
    if (at >= 0) tab_delete(qc, at, 1);
    // The old parent's table no longer holds hwnd at this point, but hwnd's record still names q
    // until the field is set below.
    send_famille(q, FM_FAMILLE_DETACHED);
    // The handler may have closed q; a q without children table is no
    // longer registered and is not activated again.
    int16_t kind = 0;
    mm_handle qc_now = fw_find_record(q) ? fw_get_children(q) : 0;
    if (qc_now && tab_count(qc_now) == 0 && fw_get_kind(q, &kind) == FW_KIND_DESKTOP)
      fw_note_activation(q);
  }
  set_parent_field(hwnd, p);
  if (p) {
    send_famille(p, FM_FAMILLE_ATTACHED);
    // Fetched after the notice, since the handler may have changed or dropped the table; a p
    // without a table gets no entry.
    mm_handle pc = fw_get_children(p);
    if (pc) tab_insert(pc, 0, &hwnd, 1);
  }
}

// ---- Activation -------------------------------------------------------------------------

void fw_note_activation(HWND hwnd) {
  // Reordered before any message, so handlers that call fw_find_kind already see the new order.
  move_to_front(fw_registry, hwnd);
  HWND parent;
  int16_t kind, mode;
  {
    fw_record_lock r(fw_get_record(hwnd));
    parent = r->parent;
    kind = r->kind;
    mode = r->mode;
  }
  if (parent) move_to_front(fw_get_children(parent), hwnd);
  if (!(kind == FW_KIND_DIALOG && mode != 0)) {
    // Climbs until a handler answers nonzero. If a document answers 0 and its parent, the desktop,
    // answers 1, the walk ends at the desktop; it also ends when no parent is left.
    HWND w = hwnd;
    while (w && send_code(w, FM_SETMENU) == 0) w = fw_get_parent(w);
  }
  send_code(hwnd, FM_ACTIVER);
  // The handlers may have detached or closed the window meanwhile.
  if (fw_find_record(hwnd)) parent = fw_get_parent(hwnd);
  // If hwnd has been closed, parent still holds the value read at the start, so that parent is
  // told as long as it has a record.
  if (parent && fw_find_record(parent)) send_famille(parent, FM_FAMILLE_ACTIVATED);
}

// Activation moves windows to the front, so with several of a kind the one activated or registered
// last is found.
HWND fw_find_kind(int16_t kind) {
  for (HWND w : windows_of(fw_registry)) {
    mm_handle h = fw_find_record(w);
    if (!h) continue;
    fw_record_lock r(h);
    if (r->kind == kind) return w;
  }
  return 0;
}

HWND fw_get_active(int16_t, HWND *out) {
  HWND w = fw_menu_dialog;
  if (!w) {
    w = GetActiveWindow();
    mm_handle h = fw_find_record(w);
    if (!h) {
      w = 0;
    } else {
      int16_t kind;
      {
        fw_record_lock r(h);
        kind = r->kind;
      }
      // This step must precede the next one: an active palette first becomes the desktop, and the
      // desktop then becomes its active document.
      if (kind == FW_KIND_PALETTE) w = fw_desktop;
      if (w && w == fw_desktop && fw_mdi_client) {
        // The low word of the answer is the active child's handle; the high word tells whether it
        // is maximized.
        HWND doc = HWND(LOWORD(SendMessage(fw_mdi_client, WM_MDIGETACTIVE, 0, 0)));
        if (doc && fw_find_record(doc)) w = doc;
      }
    }
  }
  *out = w;
  return w;
}

void fw_activate(int16_t, HWND hwnd) {
  int16_t kind = 0;
  fw_get_kind(hwnd, &kind);
  if (kind == FW_KIND_DOCUMENT) {
    SendMessage(fw_mdi_client, WM_MDIACTIVATE, WPARAM(hwnd), 0);
    // A document is a child window, and system activation belongs to the top-level frame that
    // contains it.
    SetActiveWindow(fw_desktop);
  } else {
    SetActiveWindow(hwnd);
  }
}

// ---- Relays ------------------------------------------------------------------------------

int16_t fw_send_to_parent(HWND hwnd, fm_message *msg) {
  HWND p = fw_get_parent(hwnd);
  if (!p) err_raise(FW_ERR_NO_PARENT);
  return fw_send(p, msg);
}

void fw_send_along_ancestors(HWND hwnd, fm_message *msg, int16_t order) {
  // The chain is gathered before the first send, so handlers that change parents do not alter who
  // is addressed. For a document D under the desktop F it holds D, F, and order 1 sends to F, then
  // D.
  std::vector<HWND> chain;
  for (HWND w = hwnd; w; w = fw_get_parent(w)) chain.push_back(w);
  if (order == 1) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) fw_send(*it, msg);
  } else {
    for (HWND w : chain) fw_send(w, msg);
  }
}

int16_t fw_send_to_children(HWND hwnd, fm_message *msg, int16_t stop) {
  mm_handle children = fw_get_children(hwnd);
  int16_t result = stop ? 0 : 1;
  if (!children) return result;
  // The iterator writes each element into this variable, so it must outlive the walk.
  HWND child = 0;
  tab_iter it;
  tab_iter_open(&it, children, &child);
  // The iterator holds locks: close it on every way out, errors included.
  struct closer {
    tab_iter *it;
    ~closer() { tab_iter_close(it); }
  } guard{&it};
  while (tab_iter_next(&it)) {
    // Reduced to 0 or 1 so that the comparison with stop works: an answer of 7 ends a walk with
    // stop 1.
    result = fw_send(child, msg) ? 1 : 0;
    if (result == stop) break;
  }
  return result;
}

// ---- Enabling, showing -------------------------------------------------------------------

void fw_enable_all(HWND except, int16_t enable) {
  // The desktop is handled here because the loop below acts only on dialogs.
  if (fw_desktop && fw_desktop != except) EnableWindow(fw_desktop, enable);
  for (HWND w : windows_of(fw_registry)) {
    if (w == except) continue;
    mm_handle h = fw_find_record(w);
    if (!h) continue;
    int16_t kind;
    {
      fw_record_lock r(h);
      kind = r->kind;
    }
    if (kind == FW_KIND_DIALOG) EnableWindow(w, enable);
  }
}

void fw_show(HWND hwnd, int16_t show) {
  mm_handle h = fw_get_record(hwnd);
  int16_t kind;
  UINT flags;
  {
    fw_record_lock r(h);
    kind = r->kind;
    // The flag changes before FM_MONTRER or FM_CACHER goes out, so a handler calling fw_is_shown
    // gets the new state.
    if (show) r->flags &= uint8_t(~FW_FLAG_KEPT_HIDDEN);
    else r->flags |= FW_FLAG_KEPT_HIDDEN;
  }
  if (show) {
    flags = SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
    // For a palette SWP_NOZORDER is left out, which brings it to the top; flags 0 means the window
    // itself is not touched.
    if (kind == FW_KIND_PALETTE) {
      if (fw_desktop && GetActiveWindow() == fw_desktop && fw_document_count > 0)
        flags = SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
      else
        flags = 0;
    }
  } else {
    flags = SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
  }
  send_code(hwnd, show ? FM_MONTRER : FM_CACHER);
  // The handler may have destroyed the window, so it is checked again before being positioned.
  if (flags && IsWindow(hwnd)) SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
}

int16_t fw_is_shown(HWND hwnd) {
  fw_record_lock r(fw_get_record(hwnd));
  return (r->flags & FW_FLAG_KEPT_HIDDEN) ? 0 : 1;
}

// Leaves FW_FLAG_KEPT_HIDDEN alone, so hiding and then showing brings back just the palettes that
// were not kept hidden individually.
void fw_show_palettes(int16_t show) {
  for (HWND w : windows_of(fw_palette_list)) {
    if (!fw_find_record(w) || !fw_is_shown(w)) continue;
    UINT flags = show ? SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE
                      : SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, flags);
  }
}

void fw_palette_add(HWND hwnd) {
  tab_insert(fw_palette_list, -1, &hwnd, 1);
  ++fw_palette_count;
}

void fw_palette_remove(HWND hwnd) {
  int32_t at = position_in(fw_palette_list, hwnd);
  // An absent window returns early, so the count drops only with a real removal and stays equal to
  // the list's length.
  if (at < 0) return;
  tab_delete(fw_palette_list, at, 1);
  --fw_palette_count;
}

int16_t fw_is_palette(HWND hwnd) { return position_in(fw_palette_list, hwnd) >= 0 ? 1 : 0; }

int16_t fw_control_class(HWND control) {
  // Room for four characters and the terminator: GetClassName cuts longer names, so "ListBox"
  // arrives as "List" and matches on its first four letters. The comparison is case-sensitive.
  char name[5] = {0};
  GetClassName(control, name, sizeof name);
  static const struct {
    const char *name;
    int16_t code;
  } classes[] = {{"Button", 1},   {"Edit", 2},    {"ListBox", 3}, {"Static", 4}, {"PALETTE", -1},
                 {"SURFACE", -2}, {"DESSIN", -3}, {"POPUP", -4},  {"CASIER", -5}};
  for (const auto &c : classes)
    if (std::strncmp(name, c.name, 4) == 0) return c.code;
  return 0;
}

// ---- Module --------------------------------------------------------------------------------

void fw_module_init() {
  fw_registry = new_window_table();
  fw_init();
  cursor_load(&fw_cursor_arrow, CURSOR_SYSTEM_ARROW);
  cursor_load(&fw_cursor_wait, CURSOR_SYSTEM_WAIT);
  cursor_load(&fw_cursor_default, CURSOR_SYSTEM_ARROW);
  cursor_set(&fw_cursor_wait);
  // The previous hooks are kept before being replaced, so that fw_module_term can put them back.
  saved_kind_hook = gfx_framework_window_kind;
  saved_w2s = gfx_world_to_screen;
  saved_s2w = gfx_screen_to_world;
  gfx_framework_window_kind = kind_for_graphics;
  gfx_world_to_screen = world_to_screen_hook;
  gfx_screen_to_world = screen_to_world_hook;
}

void fw_module_term() {
  // The hooks go back before fw_term, so the graphics layer no longer calls in here while the
  // shell shuts down. Clearing saved_kind_hook makes a second call skip this step.
  if (saved_kind_hook) {
    gfx_framework_window_kind = saved_kind_hook;
    gfx_world_to_screen = saved_w2s;
    gfx_screen_to_world = saved_s2w;
    saved_kind_hook = nullptr;
  }
  fw_term();
  if (fw_registry) tab_destroy(fw_registry);
  // With the handle at 0, later searches of the registry report absent instead of reaching a
  // destroyed table.
  fw_registry = 0;
  fw_desktop = fw_mdi_client = 0;
  fw_document_count = fw_modeless_count = fw_modal_depth = fw_palette_count = 0;
  fw_menu_dialog = fw_menu_dialog_focus = 0;
  fw_quiet_change = 0;
}
