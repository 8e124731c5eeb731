// The headless test harness: reset, the fake clock, input injected through
// the Qt windows, pumping until idle, pixels and the window tree.
#include "platform/harness.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cstdio>

#include "platform/pf_internal.h"
#include "platform/testmode.h"
#include "platform/user_internal.h"

namespace {

// Turns scripted mouse and keyboard input into Qt events for the platform's widgets, and reads
// back pixels and the window tree. Input without a widget to receive it goes to the input queue
// directly. The held buttons, the modifiers and the grabbing widget persist between calls, so a
// press, moves and a release form one drag. Injecting input does not run the message loop:
// pf_harness_pump does that. pf_harness_reset comes first, since it sets up the Qt application and
// clears this state.
QWidget *g_grab = nullptr;  // the widget holding a pressed button
int g_buttons = 0;          // pressed buttons (Qt flags)
// Changed only by send_key and the reset, yet carried by mouse and wheel events too: holding
// VK_SHIFT down and then clicking gives a Shift-click.
Qt::KeyboardModifiers g_mods;

Qt::MouseButton qt_button(int b) {
  return b == 1 ? Qt::RightButton : b == 2 ? Qt::MiddleButton : Qt::LeftButton;
}

// The target is the grabbing widget, else that of the capturing window's top-level window, else
// the widget under the point.
void send_mouse(QEvent::Type type, int x, int y, int button) {
  QPoint p(x, y);
  QWidget *target = g_grab ? g_grab : nullptr;
  if (!target) {
    HWND cap = GetCapture();
    pf::window *cw = cap ? pf::top_level_of(pf::win(cap)) : nullptr;
    target = cw && cw->widget ? cw->widget : pf::widget_at_screen(p);
  }
  // Updated before the event is built, so a press reports its own button as held and a release no
  // longer does.
  if (type == QEvent::MouseButtonPress) g_buttons |= qt_button(button);
  if (type == QEvent::MouseButtonRelease) g_buttons &= ~int(qt_button(button));
  pf::cursor_set_pos(p);
  if (!target) {
    // Outside our windows: the queue sees it only while a window captures.
    pf::input_event e{type == QEvent::MouseMove ? pf::input_kind::mouse_move
                      : type == QEvent::MouseButtonPress ? pf::input_kind::button_down
                                                         : pf::input_kind::button_up};
    e.screen = p;
    e.button = button;
    pf::input_push(e);
  } else {
    // Qt wants the position relative to the widget: screen point (50, 60) over a widget at (40,
    // 30) becomes (10, 30).
    QPointF local = QPointF(p - pf::widget_origin_screen(target));
    QMouseEvent ev(type, local, QPointF(p), type == QEvent::MouseMove ? Qt::NoButton : qt_button(button),
                   Qt::MouseButtons(g_buttons), g_mods);
    QCoreApplication::sendEvent(target, &ev);
  }
  // Set only after the event is sent, and only by the first press; a second button pressed during
  // a drag leaves the grab where it is.
  if (type == QEvent::MouseButtonPress && !g_grab) g_grab = target;
  // The grab ends with the last button, after its release has still reached the grabbing widget.
  if (g_buttons == 0) g_grab = nullptr;
}

void send_key(int vk, bool down) {
  Qt::KeyboardModifier mod = vk == VK_SHIFT ? Qt::ShiftModifier : vk == VK_CONTROL ? Qt::ControlModifier
                             : vk == VK_MENU ? Qt::AltModifier : Qt::NoModifier;
  // The modifier changes before the event is made, so Shift going down already carries Shift and
  // Shift going up does not.
  if (mod != Qt::NoModifier) {
    if (down) g_mods |= mod;
    else g_mods &= ~mod;
  }
  HWND a = GetActiveWindow();
  pf::window *w = a ? pf::win(a) : nullptr;
  int key = pf::qt_from_vk(vk);
  QString text;
  // Only a press without Ctrl or Alt carries text, and only for letters and the space. VK code 'A'
  // (65) without Shift gives 65 - 65 + 97, an 'a'.
  if (down && !(g_mods & (Qt::ControlModifier | Qt::AltModifier))) {
    bool shift = (g_mods & Qt::ShiftModifier) != 0;
    if (vk >= 'A' && vk <= 'Z') text = QChar(shift ? vk : vk - 'A' + 'a');
    else if (vk == VK_SPACE) text = " ";
  }
  if (w && w->widget && key) {
    QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, key, g_mods, 0, 0, 0, text);
    QCoreApplication::sendEvent(w->widget, &ev);
  } else {
    // Without an active window's widget, or for a key that has no Qt equivalent, the virtual key
    // is queued as it is.
    pf::input_event e(down ? pf::input_kind::key_down : pf::input_kind::key_up);
    e.vk = vk;
    pf::input_push(e);
  }
}

// The virtual key and shift of a character on a US keyboard (0: none).
int vk_of_char(char c, bool *shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 'A' && c <= 'Z') { *shift = true; return c; }
  if (c >= '0' && c <= '9') return c;
  // The position in the string is the digit: '%' is at index 5, so it becomes Shift and '5'.
  static const char k_shifted_digits[] = ")!@#$%^&*(";
  for (int i = 0; i < 10; ++i)
    if (c == k_shifted_digits[i]) { *shift = true; return '0' + i; }
  struct sym { char plain, shifted; int vk; };
  static const sym k_syms[] = {{';', ':', VK_OEM_1}, {'=', '+', VK_OEM_PLUS}, {',', '<', VK_OEM_COMMA},
                               {'-', '_', VK_OEM_MINUS}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
                               {'`', '~', VK_OEM_3}, {'[', '{', VK_OEM_4}, {'\\', '|', VK_OEM_5},
                               {']', '}', VK_OEM_6}, {'\'', '"', VK_OEM_7}};
  for (const sym &s : k_syms) {
    if (c == s.plain) return s.vk;
    if (c == s.shifted) { *shift = true; return s.vk; }
  }
  if (c == ' ') return VK_SPACE;
  if (c == '\r' || c == '\n') return VK_RETURN;
  if (c == '\t') return VK_TAB;
  return 0;
}

}  // namespace

void pf_harness_reset() {
  pf_qt_app();
  pf::user_reset();
  pf::queue_reset();
  pf_clipboard_reset();  // no test sees another's clipboard blocks
  pf::cursor_set_pos(QPoint(0, 0));
  SetCursor(0);
  // The reset has destroyed the windows, so a grab kept from an earlier test would point to a dead
  // widget.
  g_grab = nullptr;
  g_buttons = 0;
  g_mods = Qt::NoModifier;
}

DWORD pf_harness_clock() { return pf::clock_ms(); }
void pf_harness_advance(DWORD ms) { pf::clock_advance(ms); }

void pf_harness_mouse_move(int x, int y) { send_mouse(QEvent::MouseMove, x, y, 0); }
void pf_harness_mouse_down(int x, int y, int button) { send_mouse(QEvent::MouseButtonPress, x, y, button); }
void pf_harness_mouse_up(int x, int y, int button) { send_mouse(QEvent::MouseButtonRelease, x, y, button); }

void pf_harness_click(int x, int y, int button) {
  pf_harness_mouse_down(x, y, button);
  pf_harness_mouse_up(x, y, button);
}

void pf_harness_click_client(HWND hwnd, int x, int y, int button) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  pf_harness_click(p.x, p.y, button);
}

void pf_harness_wheel(int x, int y, int notches, bool horizontal) {
  QPoint p(x, y);
  QWidget *target = pf::widget_at_screen(p);
  if (!target) return;
  pf::cursor_set_pos(p);
  // Qt counts 120 units for one wheel notch, so two notches back give -240.
  QPoint delta = horizontal ? QPoint(120 * notches, 0) : QPoint(0, 120 * notches);
  QWheelEvent ev(QPointF(p - pf::widget_origin_screen(target)), QPointF(p), QPoint(), delta,
                 Qt::MouseButtons(g_buttons), g_mods, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(target, &ev);
}

void pf_harness_key_down(int vk) { send_key(vk, true); }
void pf_harness_key_up(int vk) { send_key(vk, false); }

void pf_harness_key(int vk) {
  send_key(vk, true);
  send_key(vk, false);
}

void pf_harness_type(const char *text) {
  for (const char *p = text; p && *p; ++p) {
    bool shift;
    int vk = vk_of_char(*p, &shift);
    if (!vk) continue;
    // Shift is pressed and released around each character that needs it, so "AB" sends two
    // separate Shift pairs. Characters without a key are skipped.
    if (shift) send_key(VK_SHIFT, true);
    pf_harness_key(vk);
    if (shift) send_key(VK_SHIFT, false);
  }
}

int pf_harness_pump(int limit) {
  int n = 0;
  MSG m;
  // The limit is tested before PeekMessage, so no message is removed from the queue and then left
  // undispatched.
  while (n < limit && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));  // leave it for the program's loop
      break;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
    ++n;
  }
  return n;
}

void pf_harness_on_idle(std::function<bool()> hook) { pf::set_idle_hook(std::move(hook)); }

uint32_t pf_harness_pixel(HWND hwnd, int x, int y) {
  pf::window *w = pf::win(hwnd);
  // Real pixels are masked to 24 bits, so this value cannot be mistaken for black.
  if (!w) return 0xFF000000u;
  pf::window *t = pf::top_level_of(w);
  if (!t->buffer) return 0xFF000000u;
  // Child windows have no buffer of their own here: the point is shifted into the top-level
  // window's buffer.
  QPoint p = pf::client_origin_in_buffer(w) + QPoint(x, y);
  if (!t->buffer->rect().contains(p)) return 0xFF000000u;
  return t->buffer->pixel(p) & 0xFFFFFFu;
}

uint32_t pf_harness_screen_pixel(int x, int y) {
  QPoint p(x, y);
  if (!QRect(QPoint(0, 0), pf::desktop_size()).contains(p)) return 0xFF000000u;
  uint32_t v = 0;
  if (pf::overlay_pixel(p, &v)) return v;
  for (HWND t : pf::top_levels()) {
    pf::window *w = pf::win(t);
    if (!w || !(w->style & WS_VISIBLE) || !w->buffer) continue;
    QPoint in = p - pf::window_origin_screen(w);
    // The point must lie in both the window and its buffer, as their sizes are tested separately.
    // The first visible window that passes wins.
    if (QRect(QPoint(0, 0), w->rect.size()).contains(in) && w->buffer->rect().contains(in))
      return w->buffer->pixel(in) & 0xFFFFFFu;
  }
  COLORREF bg = GetSysColor(COLOR_BACKGROUND);
  // A COLORREF holds red in its low byte, so red and blue swap places: RGB(0, 128, 255) is
  // 0xFF8000 and becomes 0x0080FF.
  return ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
}

bool pf_harness_save_png(HWND hwnd, const char *path) {
  pf::window *w = pf::win(hwnd);
  if (!w || !path) return false;
  pf::window *t = pf::top_level_of(w);
  if (!t->buffer) return false;
  // Pending painting is done before the buffer is written to the file.
  for (HWND c : std::vector<HWND>{t->hwnd}) UpdateWindow(c);
  return t->buffer->save(QString::fromLocal8Bit(path), "PNG");
}

std::string pf_harness_tree() {
  std::string out;
  std::function<void(HWND, int)> dump = [&](HWND h, int depth) {
    pf::window *w = pf::win(h);
    if (!w) return;
    char line[512];
    RECT r;
    GetWindowRect(h, &r);
    // Two spaces of indent per depth. A line longer than 511 characters is cut to fit the buffer.
    std::snprintf(line, sizeof line, "%*s%s \"%s\" id=%u style=%08X (%d,%d)-(%d,%d)%s\n", depth * 2, "",
                  w->cls.name.c_str(), w->text.c_str(), unsigned(w->id), unsigned(w->style), int(r.left),
                  int(r.top), int(r.right), int(r.bottom), (w->style & WS_VISIBLE) ? "" : " hidden");
    out += line;
    for (HWND c : w->children) dump(c, depth + 1);
  };
  for (HWND t : pf::top_levels()) dump(t, 0);
  return out;
}

// LeakSanitizer: fontconfig (under Qt's font database) and D-Bus (Qt's
// platform integration) keep a few caches for the life of the process on
// purpose; they are not ours to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
