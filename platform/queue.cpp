// The message queue: sending, posting, GetMessage and PeekMessage with the
// Windows 3.x priorities (posted, input, quit, paint, timers), input
// routing (capture, hit tests, double clicks, mouse activation), key state,
// TranslateMessage, timers, focus and activation.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStyleHints>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>

#include "platform/harness.h"
#include "platform/menu_internal.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_internal.h"

namespace pf {
namespace {

// Keeps the message queue and the input, focus and activation state behind it, all in globals
// shared without locks. Input waits as raw events; only when next_message looks at one does
// resolve choose its window and message from the current capture, focus and layout, and commit
// then applies the side effects of taking it. GetMessage, PeekMessage and WaitMessage all go
// through next_message. SendMessage calls window procedures directly, so a handler can destroy
// windows or move the focus in the middle of a function here, which is why handles are tested
// again after sends.
struct timer {
  HWND hwnd;
  UINT id;
  UINT elapse;
  TIMERPROC proc;
  // A clock_ms value. It is compared through a signed difference, so the order holds when the
  // 32-bit clock wraps.
  DWORD due;
};

std::deque<MSG> g_posted;
std::deque<input_event> g_input;
std::vector<timer> g_timers;
// A flag and not a queued message, so WM_QUIT waits behind posted messages and input, and several
// PostQuitMessage calls before it is taken make one message with the last code.
bool g_quit = false;
int g_quit_code = 0;
UINT g_next_timer_id = 1;  // ids for timers without a window

// In both key tables bit 0x80 means down and bit 1 is the toggle, which flips on each new press.
uint8_t g_sync_keys[256];   // as of the last message taken
uint8_t g_async_keys[256];  // as of the input delivered so far

HWND g_capture = 0;
HWND g_focus = 0;
HWND g_active = 0;

DWORD g_msg_time = 0;
POINT g_msg_pos{0, 0};

// The last button press, for double clicks.
struct last_click {
  int button = -1;
  HWND hwnd = 0;
  DWORD time = 0;
  QPoint pt;
  // Set when the press was itself a double click, so that a quick third press counts as single
  // again.
  bool was_double = false;
} g_click;

// The text Qt gave for the key message last taken (TranslateMessage uses it).
struct key_text {
  MSG msg{};
  std::string text;
  bool valid = false;
} g_key_text;

DWORD g_fake_clock = 0;
QElapsedTimer g_real_clock;
std::function<bool()> g_idle_hook;

// A range of 0 to 0 means no filter; otherwise both ends are included.
bool in_range(UINT m, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return m >= first && m <= last;
}

// The longest time between the presses of a double click: the desktop's
// (Qt's) in real runs, 500 ms in the test mode.
DWORD double_click_ms() {
  if (pf_test_mode() || !qApp) return 500;
  return DWORD(std::max(1, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
}

// The window a wheel turn scrolls: the one under the pointer (or holding
// the capture), else the nearest of its ancestors, that has the scroll bar
// of the wheel's direction; 0 for none.
HWND wheel_target(const input_event &e) {
  HWND h = IsWindow(g_capture) ? g_capture : WindowFromPoint(POINT{e.screen.x(), e.screen.y()});
  DWORD bar = e.horizontal ? WS_HSCROLL : WS_VSCROLL;
  // The climb follows parents of child windows only, so turning the wheel over a popup does not
  // scroll its owner. A disabled window on the way ends the search.
  for (window *w = win(h); w; w = (w->style & WS_CHILD) ? win(w->parent) : nullptr) {
    if (w->style & WS_DISABLED) return 0;
    if (w->style & bar) return w->hwnd;
  }
  return 0;
}

// One input event resolved to the message it makes now.
struct resolved {
  bool drop = false;  // nobody can take it
  MSG msg{};
  bool client = true;
  // Stays HTCLIENT while the mouse is captured, as no hit test is sent then; the capturing window
  // gets client messages even for points outside it.
  int hit = HTCLIENT;
  bool is_double = false;
};

WPARAM mouse_key_flags(const uint8_t *keys) {
  WPARAM f = 0;
  if (keys[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (keys[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (keys[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (keys[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (keys[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

int button_vk(int b) { return b == 0 ? VK_LBUTTON : b == 1 ? VK_RBUTTON : VK_MBUTTON; }

// The keys after applying event e to state keys.
void apply_keys(uint8_t *keys, const input_event &e) {
  switch (e.kind) {
    // From 0x00 a press gives 0x81, the release 0x01 and the next press 0x80.
    case input_kind::button_down: keys[button_vk(e.button)] = uint8_t((keys[button_vk(e.button)] ^ 1) | 0x80); break;
    case input_kind::button_up: keys[button_vk(e.button)] &= uint8_t(~0x80); break;
    case input_kind::key_down:
      // The toggle flips only if the key was up, so auto-repeat of a held Caps Lock does not
      // switch it back and forth.
      if (!(keys[e.vk & 0xFF] & 0x80)) keys[e.vk & 0xFF] ^= 1;
      keys[e.vk & 0xFF] |= 0x80;
      break;
    case input_kind::key_up: keys[e.vk & 0xFF] &= uint8_t(~0x80); break;
    default: break;
  }
}

// Works with the key state from before the event. A peek or a filter can leave the event queued
// and resolve it again later, so key state and the click record are left for commit to change. A
// mouse event without capture does send WM_NCHITTEST each time.
resolved resolve(const input_event &e) {
  resolved r;
  r.msg.time = e.time;
  r.msg.pt = POINT{e.screen.x(), e.screen.y()};
  if (e.kind == input_kind::key_down || e.kind == input_kind::key_up) {
    // Key events take the pointer position of the last message taken, not their own.
    r.msg.pt = g_msg_pos;
    HWND target = g_focus;
    bool sys = false;
    if (!IsWindow(target)) {
      target = g_active;
      sys = true;  // no focus: keys go to the active window as system keys
    }
    if (!IsWindow(target)) { r.drop = true; return r; }
    bool alt = (g_sync_keys[VK_MENU] & 0x80) != 0;
    // Alt with Ctrl held is not a system key: Ctrl+Alt+key comes as an
    // ordinary key (as Windows sends it).
    bool ctrl = (g_sync_keys[VK_CONTROL] & 0x80) != 0;
    // alt is the state before this event, so it is still clear when Alt itself goes down; hence
    // the separate test for VK_MENU.
    if (e.vk == VK_MENU || e.vk == VK_F10 || (alt && !ctrl)) sys = true;
    bool down = e.kind == input_kind::key_down;
    if (down) g_last_key_down = e.vk;
    r.msg.hwnd = target;
    r.msg.message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    r.msg.wParam = WPARAM(e.vk);
    // The low word is the repeat count and bits 16 to 23 the scan code. With Alt up and scan code
    // 0x1E, a first press gives 0x001E0001 and its release 0xC01E0001.
    DWORD lp = DWORD(std::max(e.repeat, 1) & 0xFFFF) | (DWORD(e.scan & 0xFF) << 16);
    if (e.extended) lp |= 1u << 24;
    if (alt) lp |= 1u << 29;
    if (!down || (g_sync_keys[e.vk & 0xFF] & 0x80)) lp |= 1u << 30;  // previous state down
    if (!down) lp |= 1u << 31;
    r.msg.lParam = LPARAM(LONG(lp));
    return r;
  }
  if (e.kind == input_kind::wheel) {
    window *t = win(wheel_target(e));
    if (!t || (top_level_of(t)->style & WS_DISABLED)) { r.drop = true; return r; }
    r.msg.hwnd = t->hwnd;
    r.msg.message = e.horizontal ? WM_HSCROLL : WM_VSCROLL;
    r.msg.wParam = WPARAM(e.scroll);
    r.msg.lParam = 0;
    return r;
  }
  // Mouse.
  window *w = nullptr;
  if (IsWindow(g_capture)) {
    w = win(g_capture);
  } else {
    HWND h = WindowFromPoint(r.msg.pt);
    w = h ? win(h) : nullptr;
    if (!w) { r.drop = true; return r; }
    window *t = top_level_of(w);
    if ((t->style & WS_DISABLED) || (w->style & WS_DISABLED)) {
      r.drop = e.kind != input_kind::mouse_move;
      if (r.drop) return r;
      r.msg.hwnd = 0;  // moves over a disabled window only move the pointer
      r.drop = true;
      return r;
    }
    r.hit = int(SendMessage(w->hwnd, WM_NCHITTEST, 0, MAKELONG(e.screen.x(), e.screen.y())));
    if (!IsWindow(w->hwnd)) { r.drop = true; return r; }
    r.client = r.hit == HTCLIENT;
  }
  // The flags must include this event: a button-down message shows its own button as held, a
  // button-up message no longer does. A copy is used because the message may only be peeked at.
  uint8_t keys[256];
  std::copy(g_sync_keys, g_sync_keys + 256, keys);
  apply_keys(keys, e);
  r.msg.hwnd = w->hwnd;
  UINT base = 0;
  switch (e.kind) {
    case input_kind::mouse_move: base = WM_MOUSEMOVE; break;
    case input_kind::button_down:
      base = e.button == 0 ? WM_LBUTTONDOWN : e.button == 1 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
      break;
    default: base = e.button == 0 ? WM_LBUTTONUP : e.button == 1 ? WM_RBUTTONUP : WM_MBUTTONUP; break;
  }
  // A double click needs the same button and window, a first press that was not itself a double,
  // the time limit, a small distance and a class with CS_DBLCLKS. With SM_CXDOUBLECLK at 4, the
  // pointer may move 4 / 2 + 2 = 4 pixels to either side.
  if (e.kind == input_kind::button_down && g_click.button == e.button && g_click.hwnd == w->hwnd &&
      !g_click.was_double && e.time - g_click.time <= double_click_ms() &&
      std::abs(e.screen.x() - g_click.pt.x()) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 + 2 &&
      std::abs(e.screen.y() - g_click.pt.y()) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 + 2 &&
      (w->cls.wc.style & CS_DBLCLKS)) {
    r.is_double = true;
    base += 2;  // WM_xBUTTONDBLCLK
  }
  if (r.client) {
    QPoint c = e.screen - client_origin_screen(w);
    r.msg.message = base;
    r.msg.wParam = mouse_key_flags(keys);
    // Under capture the point can lie left of or above the client area; -5 is packed as 0xFFFB,
    // which the receiver reads back as a signed word.
    r.msg.lParam = MAKELONG(WORD(int16_t(c.x())), WORD(int16_t(c.y())));
  } else {
    // Nonclient messages run parallel to the client ones: WM_LBUTTONDOWN, 0x201, becomes 0x201 -
    // 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN. They carry the hit code and screen coordinates.
    r.msg.message = base - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    r.msg.wParam = WPARAM(r.hit);
    r.msg.lParam = MAKELONG(e.screen.x(), e.screen.y());
  }
  return r;
}

// A button pressed over a child window is announced to each of its
// ancestors, as Windows does: WM_PARENTNOTIFY with the button-down message
// and the point in that ancestor's client coordinates (an MDI client
// activates the document window clicked this way).
void notify_parents_of_button(HWND h, const input_event &e) {
  UINT button_msg = e.button == 0 ? WM_LBUTTONDOWN : e.button == 1 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  // Stops after the first ancestor that is not a child window, so the top-level window is told but
  // its owner is not.
  for (window *c = win(h); c && (c->style & WS_CHILD);) {
    window *parent = win(c->parent);
    if (!parent) break;
    QPoint pc = e.screen - client_origin_screen(parent);
    HWND ph = parent->hwnd;
    SendMessage(ph, WM_PARENTNOTIFY, button_msg, MAKELONG(WORD(int16_t(pc.x())), WORD(int16_t(pc.y()))));
    c = win(ph);  // the handler may have destroyed windows of the chain
  }
}

// The effects of taking an input message: key state, the click record,
// WM_MOUSEACTIVATE and WM_SETCURSOR. Returns false when the message is
// eaten (MA_xxxANDEAT).
bool commit(const input_event &e, const resolved &r) {
  // Done before any send, so GetKeyState in the handlers called below already sees this event.
  apply_keys(g_sync_keys, e);
  g_msg_time = r.msg.time;
  g_msg_pos = r.msg.pt;
  bool mouse = e.kind != input_kind::key_down && e.kind != input_kind::key_up && e.kind != input_kind::wheel;
  if (!mouse) return true;
  HWND h = r.msg.hwnd;
  if (e.kind == input_kind::button_down) {
    g_last_key_down = 0;  // Alt+click: releasing Alt then opens no menu
    g_click.button = e.button;
    g_click.hwnd = h;
    g_click.time = e.time;
    g_click.pt = e.screen;
    g_click.was_double = r.is_double;
  }
  // While the mouse is captured, a press neither activates a window nor notifies parents, and no
  // WM_SETCURSOR is sent.
  if (IsWindow(g_capture)) return true;
  window *w = win(h);
  if (!w) return false;
  window *t = top_level_of(w);
  UINT msg = r.msg.message;
  if (e.kind == input_kind::button_down && t->hwnd != g_active && !(t->ex_style & WS_EX_NOACTIVATE)) {
    LRESULT ma = SendMessage(h, WM_MOUSEACTIVATE, t->hwnd, MAKELONG(r.hit, msg));
    // A window procedure that answers 0 has made no choice, which counts as MA_ACTIVATE.
    if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0) {
      if (IsWindow(t->hwnd) && !(t->style & WS_DISABLED)) activation_set(t->hwnd, true);
    }
    // MA_ACTIVATEANDEAT is in both tests: the window is activated, yet the press goes no further
    // and parents hear nothing of it.
    if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return false;
  }
  if (e.kind == input_kind::button_down) notify_parents_of_button(h, e);
  if (IsWindow(h)) SendMessage(h, WM_SETCURSOR, h, MAKELONG(r.hit, msg));
  // The handlers above may have destroyed the target; the message then has nobody to go to and is
  // dropped like an eaten one.
  return IsWindow(h);
}

// Where a window sits in the paint search: top-level windows in Z-order,
// each before its children.
window *find_paint(HWND filter) {
  window *found = nullptr;
  std::function<void(window *)> walk = [&](window *w) {
    // A hidden window hides its whole subtree from the search, and once a window is found the
    // remaining calls return at once.
    if (found || !(w->style & WS_VISIBLE)) return;
    // Frames are redrawn right here as the walk passes, even for windows the filter excludes; only
    // the client area waits for WM_PAINT.
    if (w->nc_dirty) nonclient_draw(w);
    if (!w->update.isEmpty() && (!filter || filter == w->hwnd)) {
      found = w;
      return;
    }
    for (HWND c : w->children)
      if (window *cw = win(c)) walk(cw);
  };
  for (HWND t : top_levels())
    if (window *tw = win(t)) walk(tw);
  return found;
}

// Takes or peeks at the message of highest priority that passes both filters, or returns false
// without waiting. The window filter matches that one handle, not its children.
bool next_message(MSG *out, HWND hwnd, UINT first, UINT last, bool remove) {
  // Lets Qt deliver what has already arrived, without blocking, so the search sees fresh input.
  qt_pump(false, 0);
  // 1. Posted messages.
  for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
    if (hwnd && it->hwnd != hwnd) continue;
    if (!in_range(it->message, first, last)) continue;
    *out = *it;
    if (remove) {
      g_posted.erase(it);
      g_msg_time = out->time;
      g_msg_pos = out->pt;
    }
    return true;
  }
  // 2. Input.
  for (size_t i = 0; i < g_input.size();) {
    // A copy, because the entry is erased before commit and the key text still need it.
    input_event e = g_input[i];
    resolved r = resolve(e);
    if (r.drop) {
      // A dropped event still changes the key state; otherwise a button released where no window
      // takes it would seem held from then on.
      apply_keys(g_sync_keys, e);
      g_input.erase(g_input.begin() + long(i));
      continue;
    }
    // An event the filters exclude keeps its place while later ones are tried, so a filtered call
    // can take input out of order.
    if ((hwnd && r.msg.hwnd != hwnd) || !in_range(r.msg.message, first, last)) {
      ++i;
      continue;
    }
    // A peek leaves key state, click record and activation alone; they change when the event is
    // really taken.
    if (!remove) {
      *out = r.msg;
      return true;
    }
    // Erased before commit, whose sends may run a nested message loop that would otherwise take
    // the same event again.
    g_input.erase(g_input.begin() + long(i));
    // Eaten. The index stays, since the next event has moved into this place.
    if (!commit(e, r)) continue;
    *out = r.msg;
    if (e.kind == input_kind::key_down) {
      g_key_text.msg = r.msg;
      g_key_text.text = e.text;
      g_key_text.valid = true;
    }
    return true;
  }
  // 3. The quit message.
  if (g_quit && !hwnd && in_range(WM_QUIT, first, last)) {
    *out = MSG{0, WM_QUIT, WPARAM(g_quit_code), 0, clock_ms(), g_msg_pos};
    if (remove) g_quit = false;
    return true;
  }
  // 4. Paint.
  if (in_range(WM_PAINT, first, last)) {
    // WM_PAINT is made on demand while an update region remains, so the remove flag has no effect.
    // A handler that does not validate its window gets it again at once, and timers below never
    // get their turn.
    if (window *w = find_paint(hwnd)) {
      *out = MSG{w->hwnd, WM_PAINT, 0, 0, clock_ms(), g_msg_pos};
      return true;
    }
  }
  // 5. Timers, the one due first.
  if (in_range(WM_TIMER, first, last)) {
    DWORD now = clock_ms();
    timer *best = nullptr;
    for (auto &t : g_timers) {
      if (hwnd && t.hwnd != hwnd) continue;
      // The signed difference survives the clock's wrap: now 5 and due 0xFFFFFFF0 give 21, so the
      // timer is due.
      if (LONG(now - t.due) < 0) continue;
      if (!best || LONG(t.due - best->due) < 0) best = &t;
    }
    if (best) {
      *out = MSG{best->hwnd, WM_TIMER, WPARAM(best->id), LPARAM(best->proc), now, g_msg_pos};
      // Counted from now, not from the old due time, so missed ticks are not made up: a 100 ms
      // timer due at 1000 but taken at 1350 is next due at 1450.
      if (remove) best->due = now + best->elapse;
      return true;
    }
  }
  return false;
}

// The time until the next timer is due (ms), -1 when there is none.
int next_timer_wait() {
  if (g_timers.empty()) return -1;
  DWORD now = clock_ms();
  LONG best = 0x7FFFFFFF;
  for (auto &t : g_timers) best = std::min(best, LONG(t.due - now));
  // An overdue timer gives 0, not a negative number, which would be confused with the -1 for no
  // timers.
  return int(std::max<LONG>(best, 0));
}

// Waits for something to arrive in the queue.
void wait_for_input() {
  if (!pf_test_mode()) {
    qt_pump(true, next_timer_wait());
    return;
  }
  // Test mode: nothing real can arrive. The harness's idle hook may inject
  // more; else the fake clock jumps to the next timer.
  qt_pump(false, 0);
  // True from the hook means that it may have added something, so the caller searches again before
  // the clock moves.
  if (g_idle_hook && g_idle_hook()) return;
  int wait = next_timer_wait();
  if (wait >= 0) {
    clock_advance(DWORD(wait));
    return;
  }
  std::fprintf(stderr, "GetMessage: the queue is empty and nothing can arrive (test mode)\n");
  std::abort();
}

// The character for a key by a fixed US layout, used when Qt's text does not serve; 0 when the key
// types none.
char translate_char(const MSG *m) {
  int vk = int(m->wParam);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives its control code, such as Ctrl+C: 'C' - 'A' + 1 = 3.
    if (ctrl) return char(vk - 'A' + 1);
    // Shift and Caps Lock cancel each other, for letters only.
    bool upper = shift != caps;
    return char(upper ? vk : vk - 'A' + 'a');
  }
  if (ctrl) {
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 0x7F;
    if (vk == VK_OEM_4) return 0x1B;
    if (vk == VK_OEM_5) return 0x1C;
    if (vk == VK_OEM_6) return 0x1D;
    return 0;
  }
  switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_SPACE: return ' ';
    default: break;
  }
  // The digit indexes the string of shifted characters, so Shift+4 gives '$'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : char(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return char('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    default: return 0;
  }
}

}  // namespace

DWORD clock_ms() {
  if (pf_test_mode()) return g_fake_clock;
  // Real time counts from the first call, not from the start of the program.
  if (!g_real_clock.isValid()) g_real_clock.start();
  return DWORD(g_real_clock.elapsed());
}

void clock_advance(DWORD ms) { g_fake_clock += ms; }

// Stamps the arrival time over whatever the caller set. The asynchronous key table changes at
// once, the synchronous one only when the event leaves the queue.
void input_push(const input_event &e) {
  input_event c = e;
  c.time = clock_ms();
  apply_keys(g_async_keys, c);
  g_input.push_back(c);
}

// Removes what still refers to the window, without sending anything. Queued input needs no
// cleaning, as it names no window until it is resolved.
void queue_forget_window(HWND hwnd) {
  g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(), [&](const MSG &m) { return m.hwnd == hwnd; }),
                 g_posted.end());
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [&](const timer &t) { return t.hwnd == hwnd; }),
                 g_timers.end());
  if (g_capture == hwnd) g_capture = 0;
  if (g_focus == hwnd) g_focus = 0;
  if (g_active == hwnd) g_active = 0;
  if (g_click.hwnd == hwnd) g_click = last_click{};
}

void queue_reset() {
  g_posted.clear();
  g_input.clear();
  g_timers.clear();
  g_quit = false;
  g_quit_code = 0;
  g_next_timer_id = 1;
  std::fill(g_sync_keys, g_sync_keys + 256, 0);
  std::fill(g_async_keys, g_async_keys + 256, 0);
  g_capture = g_focus = g_active = 0;
  g_msg_time = 0;
  g_msg_pos = POINT{0, 0};
  g_click = last_click{};
  g_key_text = key_text{};
  g_fake_clock = 0;
  g_idle_hook = nullptr;
}

bool queue_has_input() { return !g_input.empty(); }

void set_idle_hook(std::function<bool()> hook) { g_idle_hook = std::move(hook); }

// Moves activation to a top-level window, or to none for 0. The order matters: the old window is
// told first, then g_active changes, then the new one is told, so a SetFocus from its WM_ACTIVATE
// handler finds it active already and does not come back here.
void activation_set(HWND hwnd, bool click) {
  if (hwnd && !IsWindow(hwnd)) return;
  if (hwnd == g_active) return;
  HWND old = IsWindow(g_active) ? g_active : 0;
  if (hwnd) {
    window *d = win(desktop_hwnd());
    d->zorder.erase(std::remove(d->zorder.begin(), d->zorder.end(), hwnd), d->zorder.end());
    d->zorder.insert(d->zorder.begin(), hwnd);
    // Windows owned by the activated one (palettes of the frame, its
    // modeless dialogs) stay above it, in their order.
    zorder_keep_owned_above(hwnd);
  }
  if (old) {
    SendMessage(old, WM_NCACTIVATE, FALSE, MAKELONG(hwnd, 0));
    if (IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELONG(hwnd, IsIconic(old) ? 1 : 0));
  }
  // The old window's handlers may have destroyed the new one; then nothing is active.
  g_active = IsWindow(hwnd) ? hwnd : 0;
  // The active window's Qt window comes to the top and takes the keyboard
  // (on a bare X server nothing else gives it the focus).
  if (window *aw = win(g_active))
    if (aw->widget) qt_window_sync(aw);
  // WM_ACTIVATEAPP goes out only when the program gains or loses activation as a whole, not on a
  // change between two of its windows.
  if (!old && g_active)
    for (HWND t : top_levels())
      if (IsWindow(t)) SendMessage(t, WM_ACTIVATEAPP, TRUE, 0);
  if (old && !g_active)
    for (HWND t : top_levels())
      if (IsWindow(t)) SendMessage(t, WM_ACTIVATEAPP, FALSE, 0);
  if (g_active) {
    // Kept in a local, since the WM_NCACTIVATE handler may itself change g_active.
    HWND a = g_active;
    SendMessage(a, WM_NCACTIVATE, TRUE, MAKELONG(old, 0));
    if (IsWindow(a))
      SendMessage(a, WM_ACTIVATE, click ? WA_CLICKACTIVE : WA_ACTIVE,
                  MAKELONG(old, IsIconic(a) ? 1 : 0));
  } else if (g_focus) {
    SetFocus(0);
  }
}

// Deactivates the whole program, then clears the focus. The Z-order stays as it was, and a second
// call does nothing.
void activation_app_lost() {
  HWND old = IsWindow(g_active) ? g_active : 0;
  if (!old) return;
  SendMessage(old, WM_NCACTIVATE, FALSE, 0);
  if (IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, 0);
  g_active = 0;
  for (HWND t : top_levels())
    if (IsWindow(t)) SendMessage(t, WM_ACTIVATEAPP, FALSE, 0);
  SetFocus(0);
}

}  // namespace pf

using pf::win;
using pf::window;

// ---- Sending and posting -----------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // 0xFFFF broadcasts to the top-level windows. Each is tested first, because an earlier handler
  // may have destroyed it, and the single results are lost.
  if (hwnd == 0xFFFF) {
    for (HWND t : pf::top_levels())
      if (IsWindow(t)) SendMessage(t, msg, wp, lp);
    return 0;
  }
  window *w = win(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wp, lp);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // A zero handle is accepted: the message is queued for the program and DispatchMessage ignores
  // it unless it is a timer with a procedure.
  if (hwnd && !IsWindow(hwnd)) return FALSE;
  if (hwnd == 0xFFFF) {
    for (HWND t : pf::top_levels()) PostMessage(t, msg, wp, lp);
    return TRUE;
  }
  POINT pt;
  GetCursorPos(&pt);
  pf::g_posted.push_back(MSG{hwnd, msg, wp, lp, pf::clock_ms(), pt});
  return TRUE;
}

void PostQuitMessage(int code) {
  pf::g_quit = true;
  pf::g_quit_code = code;
}

BOOL GetMessage(MSG *msg, HWND hwnd, UINT first, UINT last) {
  MSG m{};
  while (!pf::next_message(&m, hwnd, first, last, true)) pf::wait_for_input();
  if (msg) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG *msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  MSG m{};
  if (!pf::next_message(&m, hwnd, first, last, (flags & PM_REMOVE) != 0)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

// Only peeks, so the message that ended the wait is still there for the next GetMessage.
BOOL WaitMessage() {
  MSG m;
  while (!pf::next_message(&m, 0, 0, 0, false)) pf::wait_for_input();
  return TRUE;
}

BOOL TranslateMessage(const MSG *m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  char c = 0;
  auto &kt = pf::g_key_text;
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // The stored text is used only if window, key, flags and time all match, so a key message built
  // by hand does not get the text of an earlier key. With Ctrl down translate_char supplies the
  // control codes.
  if (kt.valid && kt.msg.hwnd == m->hwnd && kt.msg.wParam == m->wParam && kt.msg.lParam == m->lParam &&
      kt.msg.time == m->time && kt.text.size() == 1 && !ctrl) {
    c = kt.text[0];  // what the keyboard layout typed
  } else {
    c = pf::translate_char(m);
  }
  if (!c) return FALSE;
  UINT cm = m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  // Posted messages outrank input, so the character arrives before the next key event. The cast
  // keeps a byte such as 0xE9 from being sign-extended.
  pf::g_posted.push_back(MSG{m->hwnd, cm, WPARAM(uint8_t(c)), m->lParam, m->time, m->pt});
  return TRUE;
}

LRESULT DispatchMessage(const MSG *m) {
  if (!m) return 0;
  // A timer with a procedure bypasses the window procedure. This comes before the window test, so
  // timers without a window work too.
  if (m->message == WM_TIMER && m->lParam) {
    TIMERPROC proc = TIMERPROC(m->lParam);
    proc(m->hwnd, WM_TIMER, UINT(m->wParam), pf::clock_ms());
    return 0;
  }
  if (!IsWindow(m->hwnd)) return 0;
  HWND h = m->hwnd;
  LRESULT r = SendMessage(h, m->message, m->wParam, m->lParam);
  return r;
}

LONG GetMessageTime() { return LONG(pf::g_msg_time); }
DWORD GetMessagePos() { return DWORD(MAKELONG(pf::g_msg_pos.x, pf::g_msg_pos.y)); }
DWORD GetCurrentTime() { return pf::clock_ms(); }
BOOL InSendMessage() { return FALSE; }

// ---- Timers ------------------------------------------------------------------

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc) {
  if (hwnd && !IsWindow(hwnd)) return 0;
  // Without a window the caller's id is ignored and each call makes a new timer; the returned id
  // is the one KillTimer needs.
  if (!hwnd) id = pf::g_next_timer_id++;
  DWORD due = pf::clock_ms() + elapse_ms;
  for (auto &t : pf::g_timers)
    if (t.hwnd == hwnd && t.id == id) {
      // The same window and id restart the existing timer with a full new interval instead of
      // adding a second one.
      t.elapse = elapse_ms;
      t.proc = proc;
      t.due = due;
      return hwnd ? (id ? id : 1) : id;
    }
  pf::g_timers.push_back(pf::timer{hwnd, id, elapse_ms, proc, due});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  auto &v = pf::g_timers;
  auto it = std::find_if(v.begin(), v.end(), [&](const pf::timer &t) { return t.hwnd == hwnd && t.id == id; });
  if (it == v.end()) return FALSE;
  v.erase(it);
  return TRUE;
}

// ---- Key state, capture, focus, activation -----------------------------------

short GetKeyState(int vk) {
  uint8_t s = pf::g_sync_keys[vk & 0xFF];
  return short(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

short GetAsyncKeyState(int vk) {
  uint8_t s = pf::g_async_keys[vk & 0xFF];
  return short((s & 0x80) ? 0x8000 : 0);
}

HWND SetCapture(HWND hwnd) {
  HWND old = pf::g_capture;
  // An invalid handle ends the capture.
  pf::g_capture = IsWindow(hwnd) ? hwnd : 0;
  pf::qt_capture(pf::g_capture);
  return old;
}

void ReleaseCapture() {
  if (pf::g_capture) pf::qt_capture(0);
  pf::g_capture = 0;
}
HWND GetCapture() { return IsWindow(pf::g_capture) ? pf::g_capture : 0; }

// Moves the keyboard focus and returns the previous holder. A disabled or dying window, or one in
// a disabled top-level window, is refused with 0 and the focus stays.
HWND SetFocus(HWND hwnd) {
  HWND old = IsWindow(pf::g_focus) ? pf::g_focus : 0;
  if (hwnd) {
    window *w = win(hwnd);
    if (!w || (w->style & WS_DISABLED) || w->destroying) return 0;
    window *t = pf::top_level_of(w);
    if (t->style & WS_DISABLED) return 0;
    if (t->hwnd != pf::g_active) {
      pf::activation_set(t->hwnd, false);
      if (!IsWindow(hwnd)) return 0;
      // Read again, since handlers run by the activation may already have moved the focus, perhaps
      // to hwnd itself.
      old = IsWindow(pf::g_focus) ? pf::g_focus : 0;
    }
  }
  if (hwnd == old) return old;
  if (old) {
    SendMessage(old, WM_KILLFOCUS, hwnd, 0);
    // If the WM_KILLFOCUS handler gave the focus to another window, that choice stands and hwnd
    // gets no WM_SETFOCUS.
    if (pf::g_focus != old && pf::g_focus != 0) return old;  // the handler moved it
  }
  pf::g_focus = IsWindow(hwnd) ? hwnd : 0;
  if (pf::g_focus) SendMessage(pf::g_focus, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetFocus() { return IsWindow(pf::g_focus) ? pf::g_focus : 0; }

HWND SetActiveWindow(HWND hwnd) {
  HWND old = GetActiveWindow();
  window *w = win(hwnd);
  if (!w) return 0;
  // A child stands for its top-level window, as only those are activated.
  w = pf::top_level_of(w);
  if (w->style & WS_DISABLED) return 0;
  pf::activation_set(w->hwnd, false);
  return old;
}

HWND GetActiveWindow() { return IsWindow(pf::g_active) ? pf::g_active : 0; }
