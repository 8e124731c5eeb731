// A real X display for the tests of what a person sees: a private Xvfb
// server (1024 x 768 x 24, a display number of its own), optionally the
// openbox window manager, programs started on it with a private home and
// temporary directory, real input through xdotool, and screen grabs read
// straight from the server (what the display shows) or through xwd (what
// screen-grab tools see).
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QRect>

#include <string>
#include <vector>

namespace xdisplay_test {

// A child process; stopped (by its id) when the object goes.
struct child {
  pid_t pid = 0;
  ~child();
  bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
             const std::string &out_path = "/dev/null");
  // Waits until it exits (at most timeout_ms): its exit status, -1 when it
  // did not exit in time or was killed by a signal.
  int wait_exit(int timeout_ms);
  bool running();
  void stop();
};

// A window on the display: its X id and where it shows (screen rectangle).
struct x_window {
  uint32_t id = 0;
  QRect rect;
  uint32_t frame = 0;  // the top-level window holding it (a manager's frame), or id
  QRect frame_rect;
};

class display {
 public:
  ~display();
  // Starts the server (and openbox with wm): false with why() set when the
  // server cannot start; the window manager must come up.
  bool start(bool wm);
  const std::string &why() const { return why_; }
  const std::string &dir() const { return dir_; }
  std::string name() const { return ":" + std::to_string(number_); }

  // Starts a program on the display (leak checking off: the X libraries
  // keep memory to exit; the test mode and the offscreen platform left
  // behind); extra is added to its environment.
  bool run(child &c, const std::vector<std::string> &argv, const std::vector<std::string> &extra = {},
           const std::string &out_path = "/dev/null");
  // xdotool with these arguments (e.g. {"key", "F10"}); true on success.
  bool xdotool(const std::vector<std::string> &args);

  // What the display shows (the server's own pixels).
  QImage grab();
  // The same through xwd -root; a null image when xwd fails.
  QImage grab_xwd();
  // Waits (at most timeout_ms) until pred holds for a grab, which it
  // returns; a null image on time-out.
  template <class Pred>
  QImage grab_until(Pred pred, int timeout_ms = 8000);

  // The viewable window whose title is title, if any.
  bool find(const std::string &title, x_window *out);
  bool wait_for(const std::string &title, x_window *out, int timeout_ms = 15000);
  bool window_manager_runs();
  // The title of the window holding the keyboard focus ("" none).
  std::string focus_title();
  // The actions the window manager allows on a window it manages (atom
  // names of _NET_WM_ALLOWED_ACTIONS, e.g. "_NET_WM_ACTION_RESIZE").
  std::vector<std::string> allowed_actions(uint32_t id);

 private:
  int number_ = 0;
  std::string dir_;
  std::string why_;
  child server_, wm_;
  void *conn_ = nullptr;  // xcb_connection_t
};

void sleep_ms(int ms);

template <class Pred>
QImage display::grab_until(Pred pred, int timeout_ms) {
  for (int t = 0; t <= timeout_ms; t += 50) {
    QImage img = grab();
    if (!img.isNull() && pred(img)) return img;
    sleep_ms(50);
  }
  return QImage();
}

// Pixel helpers: the colour of a system colour as 0x00RRGGBB, whether a
// pixel is dark (text), the pixels of a rectangle that differ between two
// images, and a count of the pixels of r that match pred.
uint32_t sys_rgb(int index);
inline uint32_t rgb(const QImage &img, int x, int y) { return img.pixel(x, y) & 0xFFFFFFu; }
bool dark(uint32_t c);
QRect changed_box(const QImage &a, const QImage &b, const QRect &within);
template <class Pred>
int count(const QImage &img, const QRect &r, Pred pred) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (pred(rgb(img, x, y))) ++n;
  return n;
}
bool same(const QImage &a, const QImage &b, const QRect &r);

// The built program at a path under the build directory (next to the test
// program's directory), "" when it is not built.
std::string built(const std::string &rel);

// Starts the built editor on the display with args (the pointer parked in
// the screen's corner first) and waits for its frame window; "" when it
// shows, else what went wrong. extra is added to its environment; cwd,
// when given, is the directory it runs in (it writes its files and its
// log, editor.log, there; else the log goes to the display's directory).
std::string start_editor(display &dpy, child &prog, const std::vector<std::string> &args, x_window *frame,
                         const std::vector<std::string> &extra = {}, const std::string &cwd = "");
// Waits until the editor's drawing window shows its white sheet and two
// grabs a moment apart agree; that grab, or a null image on time-out.
QImage settled_sheet(display &dpy, const x_window &frame, int timeout_ms = 15000);

}  // namespace xdisplay_test
