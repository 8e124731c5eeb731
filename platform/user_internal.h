// The window records and the state shared by the USER files (windows,
// queue, painting, Qt glue, harness); not for the system's code.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/user.h"

class QWidget;

namespace pf {

// One scroll bar of a window.
struct scroll_bar {
  int min = 0;
  int max = 100;  // a window created with the bar's style has 0..100
  int pos = 0;
};

// A class as a window sees it (a copy taken at creation, so that the window
// keeps working if its class is unregistered).
struct class_view {
  WNDCLASS wc{};
  std::string name;
  ATOM atom = 0;
};

struct window {
  HWND hwnd = 0;
  class_view cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HINSTANCE inst = 0;
  HWND parent = 0;  // 0 for a top-level window (the desktop is its parent)
  HWND owner = 0;   // top-level windows only
  WORD id = 0;      // child windows
  HMENU menu = 0;   // top-level windows (the menu bar)
  std::string text;                 // code page 1252
  QRect rect;                       // window rectangle, parent client coords
  std::vector<HWND> children;       // creation order
  std::vector<HWND> zorder;         // children, topmost first
  std::vector<uint8_t> extra;       // the class's extra bytes
  std::map<int, LONG_PTR> ptr_slots;  // pointer-sized window slots by offset
  LONG_PTR user_data = 0;           // GWL_USERDATA
  scroll_bar bars[2];               // SB_HORZ, SB_VERT
  QRegion update;                   // update region, client coordinates
  bool erase = false;               // WM_ERASEBKGND pending
  bool nc_dirty = true;             // the non-client area needs drawing
  bool destroying = false;
  bool destroy_sent = false;  // WM_DESTROY went to it
  bool in_create = true;
  bool redraw = true;   // WM_SETREDRAW
  HDC own_dc = 0;       // CS_OWNDC
  void *dialog = nullptr;  // the dialog manager's state (later)
  // Top-level windows only: the back buffer (the whole window rectangle)
  // and the Qt window that shows it.
  std::unique_ptr<QImage> buffer;
  QWidget *widget = nullptr;
  // A window with a caption whose frame and caption the window manager
  // draws (the widget shows the part inside them); false with no window
  // manager, where the widget shows our own.
  bool wm_frame = true;
  // Set while the window is being shown without the activation
  // (SWP_NOACTIVATE): the Qt window then asks the window manager not to
  // give it the focus either.
  bool show_inactive = false;
};

// The window of hwnd, or null (0, a freed id, the reserved ids).
window *win(HWND hwnd);
// The desktop window (the screen) and its handle.
HWND desktop_hwnd();
window *top_level_of(window *w);
std::vector<HWND> top_levels();  // topmost first

// Geometry: the client rectangle inside the window rectangle (window
// coordinates), and the origin of a window's client area and window
// rectangle in screen coordinates.
QRect client_in_window(const window *w);
QPoint client_origin_screen(const window *w);
QPoint window_origin_screen(const window *w);
// Where the window's client area lies in its top-level window's buffer.
QPoint client_origin_in_buffer(const window *w);
// The part of the window's client area that is visible (inside every
// ancestor's client area, outside the children when the window has
// WS_CLIPCHILDREN and clip_children), in buffer coordinates.
QRegion visible_client_in_buffer(const window *w, bool clip_children);
// Scroll bar rectangles in window coordinates (empty when not shown).
QRect scroll_bar_rect(const window *w, int bar);
// The screen size: 1024 x 768 in test mode; the real screen's otherwise.
QSize desktop_size();
QSize real_screen_size();

// Activation: makes hwnd (a top-level window, or 0) the active window with
// the WM_NCACTIVATE / WM_ACTIVATE / WM_ACTIVATEAPP sequence; click gives
// WA_CLICKACTIVE.
void activation_set(HWND hwnd, bool click);
// After gone lost the activation (hidden, destroyed): its owner, else the
// topmost visible enabled top-level window, else none.
void activate_next(window *gone);
// The program lost the activation to another program (Qt tells us).
void activation_app_lost();
// After the top-level window moved changed its place in the Z-order: the
// windows it owns (directly or through others) that lie below it go just
// above it, in their order, and when it lies below one of its owners it
// goes just above the highest of them, as the user expects of a dialog
// and its frame.
void zorder_keep_owned_above(HWND moved);

// Marks the visible area as needing paint: every visible window whose client
// part meets area (screen coordinates) gets it in its update region.
void invalidate_screen_area(const QRegion &area);
void invalidate_window_region(window *w, const QRegion &client_region, bool erase);
void nonclient_draw(window *w);
// Asks Qt to show the buffer of the top-level window holding w.
void flush_window(window *w);

// Cleaning up a destroyed window's queue entries, timers, DCs, focus.
void queue_forget_window(HWND hwnd);
void paint_forget_window(window *w);
// Windows moved, resized, shown or hidden: every window DC out of a paint
// (a CS_OWNDC window's kept DC, a GetDC not yet released) is put over its
// window's visible area where it is now.
void window_dcs_follow();

// The platform clock (ms): the fake clock in test mode.
DWORD clock_ms();
void clock_advance(DWORD ms);

// The Qt side: top-level windows and the notifications Qt handlers queue.
void qt_window_create(window *w);
void qt_window_destroy(window *w);
void qt_window_sync(window *w);  // geometry, visibility, title
void qt_set_cursor_shape(HCURSOR c);
// Real runs: mouse capture also grabs Qt's pointer, so that moves outside
// every window of ours still arrive (0 releases).
void qt_capture(HWND hwnd);
// Drains the notifications that Qt handlers queued (input, close, moves,
// activation) into our queue; processes Qt events first when wait is true
// (waiting at most timeout_ms, -1 forever).
void qt_pump(bool wait, int timeout_ms);

// Virtual keys from Qt keys and back (0 for none).
int vk_from_qt(int key, const QString &text);
int qt_from_vk(int vk);
// The part of a top-level window the Qt widget shows (window coordinates
// of its top-left corner), its screen rectangle, the widget under a screen
// point, and a widget's screen origin.
QPoint widget_offset(const window *w);
QRect widget_rect_screen(const window *w);
QWidget *widget_at_screen(QPoint screen);
QPoint widget_origin_screen(QWidget *widget);

// Raw input as Qt (or the harness) delivers it: screen coordinates.
enum class input_kind { mouse_move, button_down, button_up, key_down, key_up, wheel };
struct input_event {
  input_event() = default;
  explicit input_event(input_kind k) : kind(k) {}
  input_kind kind = input_kind::mouse_move;
  int button = 0;  // 0 left, 1 right, 2 middle
  QPoint screen;   // mouse events
  int vk = 0;      // key events
  int repeat = 1;
  int scan = 0;
  bool extended = false;
  std::string text;  // the character(s) a key typed, code page 1252 ('' none)
  DWORD time = 0;
  // The wheel: one scroll code (SB_LINEUP, SB_LINEDOWN, SB_ENDSCROLL) for
  // the vertical bar, or the horizontal one.
  int scroll = 0;
  bool horizontal = false;
};
void input_push(const input_event &e);
// The virtual pointer (test mode) or the real one.
QPoint cursor_pos();
void cursor_set_pos(QPoint p);

// Classes: the record of a class name, a class the program registered
// first, else a built-in one; false when unknown.
bool class_lookup(LPCSTR name, class_view *out);
// Adds a class of the system's own ("Button", "Edit", "mdiclient" ...):
// found by every CreateWindow and GetClassInfo, kept by pf_classes_reset,
// and shadowed by a program class of the same name. False when one of that
// name is there already.
bool register_builtin_class(const WNDCLASS &wc);
// Brush colour for erasing, until GDI fills: system colours (COLOR_x + 1)
// and the stock brushes.
bool brush_color(HBRUSH b, QColor *out);

// Sends WM_MOVE / WM_SIZE for what changed since old_rect / old_client.
void notify_geometry(window *w, const QRect &old_rect, const QSize &old_client);
// The screen area a window covers.
QRegion screen_area(window *w);

// The queue's parts used by the harness.
void queue_reset();
bool queue_has_input();
// Test mode: called when GetMessage would wait; returns true when it
// injected something (or advanced the clock), false when it has nothing.
void set_idle_hook(std::function<bool()> hook);

// Fills the DC's visible area (its clip) with the window's class brush.
bool erase_background(HWND hwnd, HDC dc);

// The screen DC's overlay: a DC drawing above every window (GetDC(0)),
// whether a DC is one, its release (the overlay goes with the last one),
// showing the changed pixels (qt_pump calls it), what the overlay shows at
// a screen point (false where it shows the windows below), and dropping
// every screen DC (reset).
HDC overlay_open();
// What the screen shows may have changed (a window DC opened or closed, a
// window painted, moved, shown or hidden): the next screen DC composes the
// screen afresh rather than reusing its last picture. window_dcs_open tells
// whether a DC over a window is out (its drawing may come at any time).
void screen_touched();
bool window_dcs_open();
// What the screen shows now: every visible top-level window over the
// desktop colour, the screen DC's drawing above them.
QImage screen_image();
bool overlay_owns(HDC dc);
void overlay_close(HDC dc);
void overlay_sync();
bool overlay_pixel(QPoint screen, uint32_t *out);
void overlay_reset();

// Resets every window, the queue, focus, capture and timers (tests).
void user_reset();

}  // namespace pf
