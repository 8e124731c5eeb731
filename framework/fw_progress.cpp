// The progress dialog: progress_call and its state, the dialog's handler
// (height fitting, the bar records, the remembered position, Cancel), the
// bar arithmetic shared with progress_bar_call, and the bars' drawing.
#include "framework/fw_progress.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/gfx_dc.h"
#include "base/scope.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "platform/user_menu.h"

namespace {

// ============================================================================
// State
// ============================================================================

constexpr int16_t ID_CANCEL = 2;
constexpr int16_t k_label_ids[PROGRESS_MAX_BARS] = {1, 4, 6, 8, 10, 12, 14};
// Row i pairs label_ids[i] with bar_ids[i], and id 2 is left out because it belongs to Cancel. The
// bar ids are all odd and ascending; the FM_ITEM_DESSINE test in progress_dialog_handler depends
// on both.
constexpr int16_t k_bar_ids[PROGRESS_MAX_BARS] = {3, 5, 7, 9, 11, 13, 15};

// The state of progress_call, 0 when no dialog is open.
mm_handle g_state = 0;
// The state of progress_bar_call: a progress_state followed by one bar.
mm_handle g_bar_state = 0;

struct bar_call_state {
  progress_state head;
  progress_bar bar;
};

// Where the last progress dialog was when it was destroyed (screen world
// units), -1 for none.
int32_t g_left = -1;
int32_t g_top = -1;

// The creation record of the dialog.
struct progress_creation {
  HWND owner;
  HWND parent;
  int16_t count;
  int16_t cancel;
};


// d is zeroed before the read, and every caller gets a copy: a change reaches the dialog only
// through fw_set_user_data, as in create and PROGRESS_BEGIN.
progress_dialog_data data_of(HWND dlg) {
  progress_dialog_data d{};
  fw_get_user_data(dlg, 0, sizeof d, &d);
  return d;
}

// The bar record of a control, 0 when it has none.
mm_handle bar_of(HWND dlg, int16_t id) {
  int32_t h = 0;
  fw_get_slot(dlg, id, &h);
  return mm_handle(h);
}

// Greys (grey 1) or enables every top-level item of the desktop's bar.
void grey_desktop_menus(int16_t grey) {
  HWND desk = fw_find_kind(FW_KIND_DESKTOP);
  if (!desk) return;
  HMENU bar = GetMenu(desk);
  if (!bar) return;
  menu_set_item_state(&bar, -1, 2, grey ? 2 : 0);
  // Windows does not redraw a menu bar by itself when its items change, so the new state would
  // stay invisible without this call.
  DrawMenuBar(desk);
}

// Processing messages here is what lets the invalidated bars be painted and a Cancel click arrive,
// so an error may be raised out of this call. The test covers a dialog that is null or already
// destroyed.
void pump(HWND dlg) {
  if (dlg && IsWindow(dlg)) fw_pump_dialog(dlg);
}

// ============================================================================
// Bars
// ============================================================================

void bar_defaults(progress_bar *b, const geo_rect &r) {
  // With a scale of 0 a bar does not advance, whatever the amount, until PROGRESS_BEGIN or the
  // opening bar call sets a real one.
  b->scale = 0.0f;
  b->accumulated = 0.0f;
  b->rect = r;
  b->fill_edge = 0;
  b->width = r.x_max - r.x_min;
  gfx_color_set(&b->colors[0], 0xC000, 0xC000, 0xC000);
  gfx_color_set(&b->colors[1], 0xFFFF, 0xFFFF, 0xFFFF);
  gfx_color_set(&b->colors[2], 0, 0, 0);
  gfx_color_set(&b->colors[3], 0, 0, 0);
  b->granularity = 0;
}

// World units per unit of amount: a bar 540 wide with a total of 100 gives 5.4. A total of 0 is
// taken as 1 to avoid dividing by zero.
float scale_for(const progress_bar &b, int32_t total) {
  return float(b.width) / float(total ? total : 1);
}

// Steps the bar by n: 1 when a strip of the control was invalidated.
int16_t bar_step(HWND dlg, int16_t id, progress_bar *b, int32_t *threshold, int32_t n) {
  if (n == 0) return 0;
  // The sum is kept as a float so that steps smaller than one world unit still add up. At scale
  // 5.4, four steps of 1 give 21.6 and no full cell; two more give 32.4, so a is 32 and cells is
  // 1, which passes a threshold and granularity of 0.
  b->accumulated += float(n) * b->scale;
  int32_t a = int32_t(b->accumulated);
  uint32_t cells = uint32_t(a) / uint32_t(PROGRESS_INSET);
  int32_t edge = b->rect.x_min + a;
  // Small advances are held back to limit redrawing. An edge at or past x_max is refused as well,
  // so stepping alone does not complete the bar; PROGRESS_END does.
  if (!(cells > uint32_t(*threshold) + uint32_t(b->granularity) && edge < b->rect.x_max)) return 0;
  // The strip runs from the previous fill edge to the new one, so it must be built before
  // fill_edge is moved.
  geo_rect strip{b->fill_edge, b->rect.y_min + PROGRESS_INSET, edge, b->rect.y_max - PROGRESS_INSET};
  dlg_invalidate_item(dlg, id, &strip);
  b->fill_edge = edge;
  *threshold = int32_t(cells + uint32_t(b->granularity));
  return 1;
}

// Fills the bar to its end: 1 when something was invalidated.
int16_t bar_end(HWND dlg, int16_t id, progress_bar *b) {
  // A bar that is already full reports 0, so a repeated PROGRESS_END neither invalidates nor
  // pumps.
  if (b->fill_edge >= b->rect.x_max) return 0;
  geo_rect rest{b->fill_edge, b->rect.y_min, b->rect.x_max, b->rect.y_max};
  dlg_invalidate_item(dlg, id, &rest);
  b->fill_edge = b->rect.x_max;
  return 1;
}

// Draws the bar in the dialog's context: the filled part, a blank strip
// after it, the unfilled part, the edges; the drawing colour is given back.
void bar_draw(HWND dlg, const progress_bar &b) {
  int32_t dc = 0;
  fw_get_context(dlg, &dc);
  if (!dc) return;
  fw_select_context(dc);
  gfx_color before{};
  gfx_get_color(dc, &before);
  const int32_t x1 = b.rect.x_min, y1 = b.rect.y_min, x2 = b.rect.x_max, y2 = b.rect.y_max;
  const int32_t k = PROGRESS_INSET;
  // For a bar from x 0 to 540 filled to 270, the filled part covers 27 to 270, the gap 270 to 297
  // and the unfilled part 297 to 513. Each part is skipped when its width would be zero or
  // negative.
  if (b.fill_edge > x1 + k) {
    geo_rect r{x1 + k, y1 + k, b.fill_edge, y2 - k};
    gfx_set_color(dc, &b.colors[0]);
    gfx_fill_rect(dc, &r);
  }
  if (x2 - k > b.fill_edge + k) {
    geo_rect r{b.fill_edge + k, y1 + k, x2 - k, y2 - k};
    gfx_set_color(dc, &b.colors[1]);
    gfx_fill_rect(dc, &r);
  }
  gfx_set_color(dc, &b.colors[2]);
  gfx_move_to(dc, x1, y1 + k);
  gfx_line_to(dc, x1, y2);
  gfx_line_to(dc, x2 - k, y2);
  // The path goes on from the current point, so only the colour changes between the two halves of
  // the frame; a move or another line in between would break it.
  gfx_set_color(dc, &b.colors[3]);
  gfx_line_to(dc, x2 - k, y1 + k);
  gfx_line_to(dc, x1 + k, y1 + k);
  gfx_set_color(dc, &before);
}

// ============================================================================
// The dialog
// ============================================================================

// Cancel moves up below the last shown bar; the client area ends as far
// below the lowest element as the first bar's top is below the client
// area's top. Pixels, measured from the client area's top.
void fit_height(HWND dlg, const progress_dialog_data &d) {
  // GetWindowRect answers in screen pixels, so both corners are converted to the client pixels
  // that SetWindowPos expects for a child window.
  auto rect_of = [&](int16_t id) {
    RECT r{0, 0, 0, 0};
    GetWindowRect(dlg_item(dlg, id), &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dlg, &a);
    ScreenToClient(dlg, &b);
    return RECT{a.x, a.y, b.x, b.y};
  };
  RECT first = rect_of(d.bar_ids[0]);
  RECT last = rect_of(d.bar_ids[d.count - 1]);
  int lowest = last.bottom;
  if (d.cancel) {
    RECT seventh = rect_of(d.bar_ids[PROGRESS_MAX_BARS - 1]);
    RECT c = rect_of(ID_CANCEL);
    // Cancel is laid out below the seventh bar, so it moves up by the height of the unused rows.
    // With bar tops 30 pixels apart and three bars shown, dy is 4 * 30 = 120.
    int dy = seventh.top - last.top;
    SetWindowPos(dlg_item(dlg, ID_CANCEL), 0, c.left, c.top - dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    lowest = c.bottom - dy;
  }
  RECT wr{0, 0, 0, 0}, cr{0, 0, 0, 0};
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  int client_h = lowest + first.top;
  // The client rectangle starts at 0, so cr.bottom is its height and the difference is what
  // caption and borders take. SetWindowPos wants the outer height, hence the sum below.
  int frame_h = (wr.bottom - wr.top) - cr.bottom;
  SetWindowPos(dlg, 0, 0, 0, wr.right - wr.left, client_h + frame_h,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs on FM_CREER. The user data is stored first, then the height is fitted, and only then are
// the bar rectangles read, so they describe the dialog at its final size.
void create(HWND dlg, const progress_creation *c) {
  scope_track_dialog(dlg);
  progress_dialog_data d{};
  d.owner = c->owner;
  d.parent = c->parent;
  d.current = 255;
  // The count must lie in 1 to 7 because fit_height and the draw test index bar_ids[count - 1].
  d.count = uint8_t(std::clamp<int16_t>(c->count, 1, PROGRESS_MAX_BARS));
  std::memcpy(d.label_ids, k_label_ids, sizeof d.label_ids);
  std::memcpy(d.bar_ids, k_bar_ids, sizeof d.bar_ids);
  d.cancel = c->cancel;
  fw_set_user_data(dlg, 0, sizeof d, &d);
  fit_height(dlg, d);
  for (int i = 0; i < d.count; ++i) {
    geo_rect r{};
    dlg_get_item_rect(dlg, d.bar_ids[i], &r);
    // The dialog owns this block through the slot of the bar's control; destroyed frees it. Only
    // shown bars get one.
    mm_handle h = mm_alloc(1, sizeof(progress_bar));
    {
      fw_block_lock<progress_bar> b(h);
      bar_defaults(&*b, r);
    }
    int32_t slot = int32_t(h);
    fw_set_slot(dlg, d.bar_ids[i], &slot);
  }
  for (int i = d.count; i < PROGRESS_MAX_BARS; ++i) {
    dlg_show_item(dlg, d.label_ids[i], 0);
    dlg_show_item(dlg, d.bar_ids[i], 0);
  }
  if (!d.cancel) dlg_show_item(dlg, ID_CANCEL, 0);
  if (d.count == 1) {
    // One bar spans its label's place; the label is hidden.
    geo_rect label{}, r{};
    dlg_get_item_rect(dlg, d.label_ids[0], &label);
    mm_handle h = bar_of(dlg, d.bar_ids[0]);
    {
      fw_block_lock<progress_bar> b(h);
      b->rect.x_min = label.x_min;
      // The width must follow the moved left edge since scale_for uses it: a bar from 400 to 900
      // with its label at 100 becomes 100 to 900, width 800.
      b->width = b->rect.x_max - b->rect.x_min;
      r = b->rect;
    }
    dlg_set_item_rect(dlg, d.bar_ids[0], &r);
    dlg_show_item(dlg, d.label_ids[0], 0);
  }
  if (g_left != -1 || g_top != -1) {
    geo_rect now{};
    fw_get_rect(dlg, 0, &now, nullptr);
    // The top-left corner is what is remembered, but the point given is the bottom-left one, as y
    // grows upwards. A top of 5000 and a height of 1200 give y 3800, so dialogs of different
    // heights share the same top.
    geo_rect at{g_left, g_top - (now.y_max - now.y_min), 0, 0};
    fw_set_rect(dlg, FW_PLACE_POINT | FW_PLACE_INSIDE, 0, &at);
  }
}

void destroyed(HWND dlg) {
  progress_dialog_data d = data_of(dlg);
  for (int i = 0; i < d.count && i < PROGRESS_MAX_BARS; ++i) {
    mm_handle h = bar_of(dlg, d.bar_ids[i]);
    if (!h) continue;
    mm_free(h, 0);
    int32_t zero = 0;
    // The slot is cleared after the block is freed, so a late draw message finds no bar instead of
    // a stale handle.
    fw_set_slot(dlg, d.bar_ids[i], &zero);
  }
  geo_rect r{};
  fw_get_rect(dlg, 0, &r, nullptr);
  g_left = r.x_min;
  g_top = r.y_max;
}

// ============================================================================
// progress_call's codes
// ============================================================================

void open(int32_t count, int32_t cancel) {
  grey_desktop_menus(1);
  mm_handle h = 0;
  scope_alloc(&h, sizeof(progress_state), "PRGS");
  {
    fw_block_lock<progress_state> s(h);
    s->dialog = 0;
    s->threshold = 0;
    s->bar_id = 0;
  }
  g_state = h;
  progress_creation c{fw_find_kind(FW_KIND_DESKTOP), fw_find_kind(FW_KIND_DIALOG),
                      int16_t(std::clamp<int32_t>(count, 1, PROGRESS_MAX_BARS)),
                      int16_t(cancel != 0)};
  HWND dlg = 0;
  // The handler receives the address of the local c, which is valid only during this function;
  // create copies the values it needs into the user data.
  fw_open_dialog(&dlg, c.parent, PROGRESS_DIALOG, FW_MODE_EXCLUSIVE, progress_dialog_handler,
                 int16_t(sizeof(progress_dialog_data)), intptr_t(&c));
  {
    fw_block_lock<progress_state> s(h);
    s->dialog = dlg;
  }
  pump(dlg);
}

void close_dialog() {
  mm_handle h = g_state;
  HWND dlg = 0;
  {
    fw_block_lock<progress_state> s(h);
    dlg = s->dialog;
  }
  grey_desktop_menus(0);
  // The dialog may already be gone, for example after FM_FERMER, which destroys it but leaves
  // g_state set.
  if (dlg && IsWindow(dlg)) scope_dialog_destroy(dlg);
  g_state = 0;
  scope_free(h);
}

// The codes that work on the open dialog.
void on_dialog(int16_t code, const progress_arg &a, const progress_arg &b, const progress_arg &c) {
  fw_block_lock<progress_state> s(g_state);
  HWND dlg = s->dialog;
  if (!dlg || !IsWindow(dlg)) return;
  progress_dialog_data d = data_of(dlg);
  bool changed = true;
  switch (code) {
    case PROGRESS_STEP:
    case PROGRESS_END: {
      // Before the first PROGRESS_BEGIN there is no current bar, and stepping or ending does
      // nothing.
      if (!s->bar_id) return;
      fw_block_lock<progress_bar> bar(bar_of(dlg, s->bar_id));
      changed = code == PROGRESS_STEP ? bar_step(dlg, s->bar_id, &*bar, &s->threshold, a.as_number())
                                      : bar_end(dlg, s->bar_id, &*bar);
      break;
    }
    case PROGRESS_BEGIN: {
      d.current = d.current == 255 ? 0 : uint8_t(d.current + 1);
      // The new index is stored before the range check. After a surplus begin, bar_id still names
      // the last bar, so later steps go on acting on that one.
      fw_set_user_data(dlg, 0, sizeof d, &d);
      if (d.current >= d.count) return;  // more begins than bars: a caller error
      s->bar_id = d.bar_ids[d.current];
      s->threshold = 0;
      fw_block_lock<progress_bar> bar(bar_of(dlg, s->bar_id));
      bar->scale = scale_for(*bar, a.as_number());
      bar->accumulated = 0.0f;
      bar->granularity = b.as_number();
      // The fill goes back to the left edge and the whole control is invalidated, so what an
      // earlier run drew is replaced.
      bar->fill_edge = bar->rect.x_min;
      dlg_invalidate_item(dlg, s->bar_id, nullptr);
      break;
    }
    case PROGRESS_REPAINT:
      for (int i = 0; i < d.count; ++i) dlg_invalidate_item(dlg, d.bar_ids[i], nullptr);
      break;
    case PROGRESS_COLOR: {
      int32_t index = a.as_number(), which = c.as_number();
      const gfx_color *color = static_cast<const gfx_color *>(b.as_pointer());
      if (index < 0 || index >= d.count || which < 0 || which > 3 || !color) return;
      fw_block_lock<progress_bar> bar(bar_of(dlg, d.bar_ids[index]));
      bar->colors[which] = *color;
      // A new colour causes no redraw of its own; it shows when the bar is next painted.
      changed = false;
      break;
    }
    case PROGRESS_LABEL: {
      int32_t index = a.as_number();
      const char *text = static_cast<const char *>(b.as_pointer());
      // Labels are accepted for all seven rows, including hidden ones, whereas colours need a
      // shown bar because only those have a block.
      if (index < 0 || index >= PROGRESS_MAX_BARS) return;
      dlg_set_text(dlg, d.label_ids[index], text ? text : "");
      break;
    }
    case PROGRESS_CAPTION: {
      const char *text = static_cast<const char *>(a.as_pointer());
      fw_set_window_text(dlg, text ? text : "");
      break;
    }
    default:
      return;
  }
  // The bar's lock ended with its case, before the messages are processed and the draw handler
  // locks the same block.
  if (changed) pump(dlg);
}

}  // namespace

// ============================================================================
// Interface
// ============================================================================

int32_t progress_arg::as_number() const {
  assert(kind != POINTER && "a progress argument read as a number holds a pointer");
  return kind == NUMBER ? number : 0;
}

const void *progress_arg::as_pointer() const {
  assert(kind != NUMBER && "a progress argument read as a pointer holds a number");
  return kind == POINTER ? pointer : nullptr;
}

void progress_call(int16_t code, progress_arg a, progress_arg b, progress_arg c) {
  if (code == PROGRESS_OPEN) {
    open(a.as_number(), b.as_number());
    return;
  }
  // Without an open dialog every other code returns at once (an operation
  // may call code 4 after 8, or step after a cancel).
  if (!g_state) return;
  switch (code) {
    case PROGRESS_CLOSE:
      close_dialog();
      return;
    // Nothing is freed or destroyed here, since the scope does that; only the menus and the handle
    // are reset.
    case PROGRESS_FORGET:
      grey_desktop_menus(0);
      g_state = 0;
      return;
    // The value 7 is also PROGRESS_GRANULARITY, which has a meaning only in progress_bar_call.
    case PROGRESS_NOP:
      return;
    default:
      on_dialog(code, a, b, c);
  }
}

void progress_bar_call(int16_t code, progress_arg a, progress_arg b, progress_arg c) {
  if (code == PROGRESS_OPEN) {
    HWND dlg = HWND(a.as_number());
    int16_t id = int16_t(b.as_number());
    // A second open without a close reuses the block and overwrites its contents, so one such bar
    // exists at a time.
    if (!g_bar_state) scope_alloc(&g_bar_state, sizeof(bar_call_state), "PRGS");
    {
      fw_block_lock<bar_call_state> s(g_bar_state);
      geo_rect r{};
      dlg_get_item_rect(dlg, id, &r);
      s->head.dialog = dlg;
      s->head.threshold = 0;
      s->head.bar_id = id;
      bar_defaults(&s->bar, r);
      s->bar.fill_edge = r.x_min;
      // With granularity 1 and threshold 0 the first strip waits for cell 2, that is 54 world
      // units.
      s->bar.granularity = 1;
      s->bar.scale = scale_for(s->bar, c.as_number());
    }
    dlg_invalidate_item(dlg, id, nullptr);
    pump(dlg);
    return;
  }
  if (!g_bar_state) return;
  if (code == PROGRESS_CLOSE) {
    mm_handle h = g_bar_state;
    g_bar_state = 0;
    scope_free(h);
    return;
  }
  HWND dlg = 0;
  int16_t changed = 0;
  {
    fw_block_lock<bar_call_state> s(g_bar_state);
    dlg = s->head.dialog;
    if (!IsWindow(dlg)) return;
    switch (code) {
      case PROGRESS_STEP:
        changed = bar_step(dlg, s->head.bar_id, &s->bar, &s->head.threshold, a.as_number());
        break;
      case PROGRESS_END:
        changed = bar_end(dlg, s->head.bar_id, &s->bar);
        break;
      case PROGRESS_REPAINT:
        bar_draw(dlg, s->bar);
        break;
      case PROGRESS_COLOR: {
        const gfx_color *color = static_cast<const gfx_color *>(a.as_pointer());
        int32_t which = b.as_number();
        if (color && which >= 0 && which <= 3) s->bar.colors[which] = *color;
        break;
      }
      case PROGRESS_GRANULARITY:
        s->bar.granularity = a.as_number();
        break;
      case PROGRESS_RESCALE:
        // The accumulated length stays. At width 540, half of a total of 100 is 270 units;
        // rescaled to 200, each further unit adds 2.7, so another 100 units of amount fill the
        // rest.
        s->bar.scale = scale_for(s->bar, a.as_number());
        break;
      default:
        break;
    }
  }
  if (changed) pump(dlg);
}

int16_t progress_dialog_handler(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      create(dlg, static_cast<const progress_creation *>(msg->creer.params));
      return 1;
    case FM_ITEM_DESSINE: {
      progress_dialog_data d = data_of(dlg);
      int16_t id = msg->item_dessine.item;
      // With three bars the range is 3 to 7, and the odd test drops labels 4 and 6 inside it. The
      // count test comes first so that bar_ids[-1] is not read.
      if (d.count == 0 || id < d.bar_ids[0] || id > d.bar_ids[d.count - 1] || !(id & 1)) return 0;
      mm_handle h = bar_of(dlg, id);
      if (!h) return 0;
      progress_bar b{};
      {
        fw_block_lock<progress_bar> bar(h);
        // The bar is copied so that its block is not locked while drawing.
        b = *bar;
      }
      bar_draw(dlg, b);
      return 1;
    }
    // The error raised here leaves through the pump and the progress call that was running.
    case FM_ACTION:
      // Cancel, or Escape through the escape id; a hidden Cancel cancels
      // nothing.
      if (msg->action.action == ID_CANCEL && data_of(dlg).cancel) err_raise(PROGRESS_ERR_CANCELLED);
      return 0;
    case FM_FERMER:
      scope_dialog_destroy(dlg);
      return 1;
    case FM_DETRUIRE:
      destroyed(dlg);
      return 1;
    default:
      return 0;
  }
}

void progress_remembered_position(int32_t *left, int32_t *top) {
  *left = g_left;
  *top = g_top;
}

// With both values at -1, create skips the placement step.
void progress_forget_position() { g_left = g_top = -1; }
