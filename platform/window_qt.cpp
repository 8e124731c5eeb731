// The Qt side of top-level windows: one QWidget per top-level window shows
// its back buffer and turns Qt input into entries of our queue. Qt handlers
// never run the program's code: they queue input, post messages, note
// geometry and activation changes (applied by qt_pump from our own loops),
// or blit.
//
// On an X display: a window with a caption gets its frame from the window
// manager when one runs; with none (a bare X server) the widget shows the
// whole window rectangle, so that the caption and border our non-client
// painting draws are what the user sees. Uncaptioned popups (drop-down
// menus) bypass the window manager: they show exactly where they are placed
// and never take the activation from the window that opened them. Every
// widget uses the screen's default colormap, so that screen grabs (xwd,
// import) read what the display shows.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/codepage.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_internal.h"

uint16_t pf_cursor_system_id(HCURSOR h);
const QImage *pf_cursor_image(HCURSOR h, QPoint *hotspot);

namespace pf {
namespace {

// A change Qt reported, applied outside the Qt handler.
struct qt_note {
  enum kind { geometry, activated, deactivated } what;
  HWND hwnd;
  QRect rect;  // geometry: the widget's new screen rectangle
};
std::deque<qt_note> g_notes;
bool g_syncing = false;  // our own setGeometry/show calls
// The window whose activation the window system reported and is being
// applied: it has the focus already and is not asked for it again.
HWND g_system_activated = 0;

struct key_map {
  int qt;
  int vk;
};
const key_map k_keys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU}, {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME}, {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN}, {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Help, VK_HELP},
    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Semicolon, VK_OEM_1}, {Qt::Key_Colon, VK_OEM_1}, {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Plus, VK_OEM_PLUS}, {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Less, VK_OEM_COMMA},
    {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},
    {Qt::Key_Question, VK_OEM_2}, {Qt::Key_QuoteLeft, VK_OEM_3}, {Qt::Key_AsciiTilde, VK_OEM_3},
    {Qt::Key_BracketLeft, VK_OEM_4}, {Qt::Key_BraceLeft, VK_OEM_4}, {Qt::Key_Backslash, VK_OEM_5},
    {Qt::Key_Bar, VK_OEM_5}, {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6},
    {Qt::Key_Apostrophe, VK_OEM_7}, {Qt::Key_QuoteDbl, VK_OEM_7},
};

// Shifted digits on a US keyboard come as their symbols.
const char k_shift_digits[] = ")!@#$%^&*(";

// The X connection of a real run on the xcb platform, else null.
xcb_connection_t *x11() {
  if (pf_test_mode() || !qApp) return nullptr;
  auto *x = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x ? x->connection() : nullptr;
}

xcb_screen_t *x11_screen(xcb_connection_t *c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

xcb_atom_t x11_atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// The window that property prop of window w names, or 0.
xcb_window_t x11_window_property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t prop) {
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t v = 0;
  if (r && r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    std::memcpy(&v, xcb_get_property_value(r), 4);
  std::free(r);
  return v;
}

// Whether a window manager runs: an EWMH manager names its check window on
// the root, and the check window names itself.
bool window_manager_runs() {
  xcb_connection_t *c = x11();
  if (!c) return true;  // the offscreen platform, or another one: as if
  xcb_atom_t check = x11_atom(c, "_NET_SUPPORTING_WM_CHECK");
  if (check == xcb_atom_t(XCB_ATOM_NONE)) return false;
  xcb_window_t w = x11_window_property(c, x11_screen(c)->root, check);
  return w && x11_window_property(c, w, check) == w;
}

// Qt gives each window a colormap of its own even for the default visual;
// screen grabs then read such windows as black. A window of the default
// visual takes the default colormap instead.
void use_default_colormap(QWidget *wd) {
  xcb_connection_t *c = x11();
  if (!c) return;
  xcb_window_t id = xcb_window_t(wd->winId());
  xcb_screen_t *scr = x11_screen(c);
  xcb_get_window_attributes_reply_t *a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  if (a && a->visual == scr->root_visual && a->colormap != scr->default_colormap) {
    uint32_t cm = scr->default_colormap;
    xcb_change_window_attributes(c, id, XCB_CW_COLORMAP, &cm);
    xcb_flush(c);
  }
  std::free(a);
}

// Lines scrolled per wheel notch (120 units of Qt's angle delta).
constexpr int k_wheel_lines = 3;

class top_widget : public QWidget {
 public:
  top_widget(HWND hwnd, QWidget *owner) : QWidget(owner, Qt::Window), hwnd_(hwnd) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }

  HWND hwnd() const { return hwnd_; }

 protected:
  void paintEvent(QPaintEvent *) override {
    pf::window *w = win(hwnd_);
    if (!w || !w->buffer) return;
    QPainter p(this);
    QPoint off = widget_offset(w);
    p.drawImage(QPoint(0, 0), *w->buffer, QRect(off, size()));
  }

  void mouse(QMouseEvent *e, input_kind k) {
    pf::window *w = win(hwnd_);
    if (!w) return;
    input_event ev(k);
    // Real runs: where the pointer really is (also outside the window while
    // it is captured, and before a move the window manager made has been
    // applied to the window's rectangle).
    ev.screen = pf_test_mode() ? window_origin_screen(w) + widget_offset(w) + e->position().toPoint()
                               : e->globalPosition().toPoint();
    ev.button = e->button() == Qt::RightButton ? 1 : e->button() == Qt::MiddleButton ? 2 : 0;
    if (pf_test_mode()) cursor_set_pos(ev.screen);
    input_push(ev);
  }
  void mousePressEvent(QMouseEvent *e) override { mouse(e, input_kind::button_down); }
  void mouseDoubleClickEvent(QMouseEvent *e) override { mouse(e, input_kind::button_down); }
  void mouseReleaseEvent(QMouseEvent *e) override { mouse(e, input_kind::button_up); }
  void mouseMoveEvent(QMouseEvent *e) override { mouse(e, input_kind::mouse_move); }

  // The wheel scrolls as the scroll bars' arrows do: k_wheel_lines lines per
  // notch (SB_LINEUP / SB_LINEDOWN, SB_LINELEFT / SB_LINERIGHT with a
  // horizontal wheel or Shift), then SB_ENDSCROLL.
  void wheelEvent(QWheelEvent *e) override {
    QPoint d = e->angleDelta();
    bool horizontal = d.x() != 0 && d.y() == 0;
    int delta = horizontal ? d.x() : d.y();
    if (!horizontal && (e->modifiers() & Qt::ShiftModifier)) horizontal = true;
    wheel_rest_ += delta;
    int notches = wheel_rest_ / 120;
    wheel_rest_ -= notches * 120;
    if (!notches) return;
    input_event ev(input_kind::wheel);
    ev.screen = pf_test_mode() ? window_origin_screen(win(hwnd_)) + widget_offset(win(hwnd_)) + e->position().toPoint()
                               : e->globalPosition().toPoint();
    ev.horizontal = horizontal;
    ev.scroll = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
    for (int i = 0; i < std::abs(notches) * k_wheel_lines; ++i) input_push(ev);
    ev.scroll = SB_ENDSCROLL;
    input_push(ev);
    e->accept();
  }

  void key(QKeyEvent *e, bool down) {
    int vk = vk_from_qt(e->key(), e->text());
    if (!vk) return;
    input_event ev(down ? input_kind::key_down : input_kind::key_up);
    ev.vk = vk;
    ev.repeat = 1;
    ev.scan = int(e->nativeScanCode() & 0xFF);
    ev.extended = (e->modifiers() & Qt::KeypadModifier) != 0;
    if (down) {
      std::string t;
      if (pf::cp_from_utf8(pf::codepage::cp1252, e->text().toStdString(), &t) && t.size() == 1 &&
          uint8_t(t[0]) >= 0x20 && t[0] != 0x7F)
        ev.text = t;
    }
    input_push(ev);
  }
  void keyPressEvent(QKeyEvent *e) override { key(e, true); }
  void keyReleaseEvent(QKeyEvent *e) override {
    if (!e->isAutoRepeat()) key(e, false);
  }
  bool focusNextPrevChild(bool) override { return false; }  // Tab is ours

  void closeEvent(QCloseEvent *e) override {
    e->ignore();
    PostMessage(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

  void moveEvent(QMoveEvent *) override { note_geometry(); }
  void resizeEvent(QResizeEvent *) override { note_geometry(); }

  void changeEvent(QEvent *e) override {
    if (e->type() == QEvent::ActivationChange && !g_syncing && !pf_test_mode())
      g_notes.push_back({isActiveWindow() ? qt_note::activated : qt_note::deactivated, hwnd_, {}});
    QWidget::changeEvent(e);
  }

 private:
  // The widget's own area on the screen (geometry() leaves out the window
  // manager's frame, which pos() would include).
  void note_geometry() {
    if (g_syncing || pf_test_mode()) return;
    g_notes.push_back({qt_note::geometry, hwnd_, geometry()});
  }

  HWND hwnd_;
  int wheel_rest_ = 0;  // angle delta short of a notch
};

top_widget *widget_of(window *w) { return static_cast<top_widget *>(w->widget); }

}  // namespace

int vk_from_qt(int key, const QString &text) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same codes as 'A'..'Z'
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
  for (const key_map &m : k_keys)
    if (m.qt == key) return m.vk;
  for (int i = 0; i < 10; ++i)
    if (text.size() == 1 && text[0] == QChar(k_shift_digits[i])) return '0' + i;
  return 0;
}

int qt_from_vk(int vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
  for (const key_map &m : k_keys)
    if (m.vk == vk) return m.qt;
  return 0;
}

// The part of the window rectangle the widget shows: all of it for a window
// without a caption, else what lies inside the frame and caption (the
// window manager draws those).
QPoint widget_offset(const window *w) {
  if ((w->style & WS_CAPTION) != WS_CAPTION || !w->wm_frame) return QPoint(0, 0);
  int f = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXBORDER);
  return QPoint(f, f + GetSystemMetrics(SM_CYCAPTION) - 1);
}

QRect widget_rect_screen(const window *w) {
  QPoint off = widget_offset(w);
  QSize s = w->rect.size() - QSize(2 * off.x(), off.y() + off.x());
  return QRect(w->rect.topLeft() + off, s.expandedTo(QSize(1, 1)));
}

QWidget *widget_at_screen(QPoint screen) {
  for (HWND t : top_levels()) {
    window *w = win(t);
    if (w && w->widget && (w->style & WS_VISIBLE) && widget_rect_screen(w).contains(screen)) return w->widget;
  }
  return nullptr;
}

QPoint widget_origin_screen(QWidget *widget) {
  window *w = win(static_cast<top_widget *>(widget)->hwnd());
  return w ? widget_rect_screen(w).topLeft() : QPoint(0, 0);
}

void qt_window_create(window *w) {
  pf_qt_app();
  window *ow = w->owner ? win(w->owner) : nullptr;
  auto *tw = new top_widget(w->hwnd, ow ? ow->widget : nullptr);
  bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
  w->wm_frame = caption && window_manager_runs();
  if (w->style & WS_POPUP && !caption) {
    Qt::WindowFlags f = Qt::Window | Qt::FramelessWindowHint;
    if (x11()) {
      f |= Qt::X11BypassWindowManagerHint;
      tw->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    tw->setWindowFlags(f);
  } else if (!w->wm_frame && x11()) {
    tw->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);  // our own frame, if any
  } else if (w->wm_frame && x11()) {
    // The manager's frame offers what the style has: the close button with
    // the system menu, the minimise and maximise buttons with their boxes.
    // An owned window is a dialog of its owner's to the manager, which
    // keeps it above the owner (a palette shown without the focus would
    // otherwise go under the frame that has it).
    Qt::WindowFlags f = (ow ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (w->style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (w->style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
    if (w->style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
    tw->setWindowFlags(f);
  }
  use_default_colormap(tw);
  w->widget = tw;
  qt_window_sync(w);
}

void qt_window_destroy(window *w) {
  QWidget *wd = w->widget;
  if (QWidget::mouseGrabber() == wd) qt_capture(0);
  w->widget = nullptr;
  delete wd;
}

void qt_window_sync(window *w) {
  top_widget *tw = widget_of(w);
  if (!tw) return;
  g_syncing = true;
  QRect r = widget_rect_screen(w);
  // A window without a sizing border keeps its size: the window manager
  // offers no resizing (its size changes only through our own calls).
  if (w->wm_frame && !(w->style & WS_THICKFRAME) && !pf_test_mode() && tw->minimumSize() != r.size())
    tw->setFixedSize(r.size());
  if (tw->geometry() != r) tw->setGeometry(r);
  QString title = QString::fromStdString(ansi_to_utf8(w->text));
  if (tw->windowTitle() != title) tw->setWindowTitle(title);
  bool vis = (w->style & WS_VISIBLE) != 0;
  if (vis && !tw->isVisible()) {
    // A window shown without the activation (a palette beside the frame)
    // maps with a user time of 0, so that the window manager leaves the
    // focus where it is; one shown to be active may take it.
    // (A popup without caption is never activated on X: qt_window_create.)
    bool never_active = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION && x11();
    if (!never_active) {
      tw->setAttribute(Qt::WA_ShowWithoutActivating, w->show_inactive);
      // The native window exists already (made for its colormap): the
      // platform window reads the wish from its window's property, and a
      // window that never takes the activation never takes the focus.
      if (QWindow *native = tw->windowHandle()) {
        native->setProperty("_q_showWithoutActivating", w->show_inactive);
        native->setFlag(Qt::WindowDoesNotAcceptFocus, (w->ex_style & WS_EX_NOACTIVATE) != 0);
      }
    }
    tw->show();
  }
  if (!vis && tw->isVisible()) tw->hide();
  if (vis && !pf_test_mode() && GetActiveWindow() == w->hwnd && !(w->ex_style & WS_EX_NOACTIVATE) &&
      w->hwnd != g_system_activated) {
    tw->raise();
    tw->activateWindow();
  }
  tw->update();
  g_syncing = false;
}

void qt_set_cursor_shape(HCURSOR c) {
  if (!QCoreApplication::instance()) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (pf_cursor_system_id(c)) {
    case 32513: shape = Qt::IBeamCursor; break;
    case 32514: shape = Qt::WaitCursor; break;
    case 32515: shape = Qt::CrossCursor; break;
    case 32516: shape = Qt::UpArrowCursor; break;
    case 32640: case 32646: shape = Qt::SizeAllCursor; break;
    case 32642: shape = Qt::SizeFDiagCursor; break;
    case 32643: shape = Qt::SizeBDiagCursor; break;
    case 32644: shape = Qt::SizeHorCursor; break;
    case 32645: shape = Qt::SizeVerCursor; break;
    default: break;
  }
  if (c == 0) shape = Qt::BlankCursor;
  QCursor cursor(shape);
  QPoint hot;
  // A cursor of the program's resources shows its own image.
  if (c && !pf_cursor_system_id(c))
    if (const QImage *img = pf_cursor_image(c, &hot)) cursor = QCursor(QPixmap::fromImage(*img), hot.x(), hot.y());
  for (HWND t : top_levels())
    if (window *w = win(t))
      if (w->widget) w->widget->setCursor(cursor);
}

void qt_capture(HWND hwnd) {
  static QWidget *grabbing = nullptr;
  if (pf_test_mode() || !QCoreApplication::instance()) return;
  if (grabbing) {
    grabbing->releaseMouse();
    grabbing = nullptr;
  }
  window *w = hwnd ? win(hwnd) : nullptr;
  window *t = w ? top_level_of(w) : nullptr;
  if (t && t->widget && t->widget->isVisible()) {
    t->widget->grabMouse();
    grabbing = t->widget;
  }
}

void qt_pump(bool wait, int timeout_ms) {
  overlay_sync();
  if (QCoreApplication::instance()) {
    if (wait) {
      QTimer wake;
      if (timeout_ms >= 0) {
        wake.setSingleShot(true);
        wake.start(timeout_ms);
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    } else if (!pf_test_mode()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }
  while (!g_notes.empty()) {
    qt_note n = g_notes.front();
    g_notes.pop_front();
    window *w = win(n.hwnd);
    if (!w) continue;
    switch (n.what) {
      case qt_note::geometry: {
        QPoint off = widget_offset(w);
        QRect r(n.rect.topLeft() - off, n.rect.size() + QSize(2 * off.x(), off.y() + off.x()));
        if (r != w->rect) SetWindowPos(n.hwnd, 0, r.x(), r.y(), r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
        break;
      }
      case qt_note::activated: {
        // Only the activation the window system holds now: two activations
        // asked in a row (the frame, then its page) come back as two
        // notes, and taking the older one, then asking for it again, made
        // the two windows take the focus from each other without end.
        if ((w->style & WS_DISABLED) || QApplication::activeWindow() != w->widget) break;
        struct restore {
          ~restore() { g_system_activated = 0; }
        } r;
        g_system_activated = n.hwnd;
        activation_set(n.hwnd, false);
        break;
      }
      case qt_note::deactivated:
        if (!QApplication::activeWindow()) activation_app_lost();
        break;
    }
  }
}

QSize real_screen_size() {
  pf_qt_app();
  QScreen *s = QGuiApplication::primaryScreen();
  return s ? s->geometry().size() : QSize(1024, 768);
}

}  // namespace pf
