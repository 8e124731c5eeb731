// The real X display of the tests: see xdisplay.h.
#include "platform/tests/xdisplay/xdisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QFile>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/user.h"

// Runs programs on a private X server and observes them from outside. display::start launches
// Xvfb, keeps one xcb connection to it and may add openbox; later queries and grabs go over that
// connection, while input and xwd run as short-lived child processes. Each child is tracked by its
// pid, where 0 means there is nothing to wait for or kill. Programs get an environment built by
// child_env that points at the display and its temporary directory. X replies arrive in malloc'd
// memory, so the helpers copy what they need and free them. start must succeed before windows,
// focus or pixels are queried, since those calls use the connection unchecked.
extern char **environ;

namespace xdisplay_test {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- Children ------------------------------------------------------------------

child::~child() { stop(); }

// The pointer arrays borrow the strings of argv and env, which only have to live until
// posix_spawnp returns. argv must hold at least the program name, which is looked up on PATH when
// it has no slash.
bool child::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &out_path) {
  std::vector<char *> a, e;
  for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string &s : env) e.push_back(const_cast<char *>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open, so that stderr joins the file already placed on descriptor 1 and both
  // streams share one write position.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  // A failed spawn may leave pid unspecified; zero keeps stop() from signalling an unrelated
  // process.
  if (rc != 0) pid = 0;
  return rc == 0;
}

// Polls without blocking every 20 ms. A result of -1 with pid still set means the child is still
// running; with pid cleared it was killed by a signal or could not be waited for. stop() relies on
// that difference.
int child::wait_exit(int timeout_ms) {
  if (!pid) return -1;
  for (int t = 0; t <= timeout_ms; t += 20) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      pid = 0;
      return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    if (r < 0) {
      pid = 0;
      return -1;
    }
    sleep_ms(20);
  }
  return -1;
}

// Noticing the exit also reaps the child and drops its status, so a later wait_exit returns -1
// even if the program ended with 0.
bool child::running() {
  if (!pid) return false;
  int st = 0;
  if (waitpid(pid, &st, WNOHANG) == pid) {
    pid = 0;
    return false;
  }
  return true;
}

void child::stop() {
  if (!pid) return;
  kill(pid, SIGTERM);
  // The pid test separates a child that outlived the three seconds from one that SIGTERM ended,
  // which also yields -1 but is already reaped. After SIGKILL the wait can block, as that signal
  // cannot be ignored.
  if (wait_exit(3000) == -1 && pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = 0;
}

// ---- The display ---------------------------------------------------------------

namespace {

xcb_connection_t *xc(void *p) { return static_cast<xcb_connection_t *>(p); }

// command -v is built into the shell, hence std::system; status 0 means the name was found.
bool executable(const std::string &name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// The environment of a child: ours without the test settings, with a
// private home and temporary directory, on display dpy.
std::vector<std::string> child_env(const std::string &dpy, const std::string &dir,
                                   const std::vector<std::string> &extra) {
  static const char *const k_dropped[] = {"ZAV_TEST_MODE", "QT_QPA_PLATFORM", "ZAV_MM_STRESS", "DISPLAY",
                                          "ASAN_OPTIONS",  "HOME",            "XDG_CONFIG_HOME",
                                          "XDG_RUNTIME_DIR", "TMPDIR",        "WAYLAND_DISPLAY"};
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    std::string s = *e;
    bool drop = false;
    // The name is compared together with its "=", so HOME drops "HOME=/x" but keeps a variable
    // such as HOMEPAGE.
    for (const char *d : k_dropped)
      if (s.compare(0, std::strlen(d) + 1, std::string(d) + "=") == 0) drop = true;
    // An inherited variable that extra sets again is left out, so that the old value does not
    // stand before the new one.
    for (const std::string &x : extra)
      if (s.compare(0, x.find('=') + 1, x.substr(0, x.find('=') + 1)) == 0) drop = true;
    if (!drop) env.push_back(s);
  }
  env.push_back("DISPLAY=" + dpy);
  env.push_back("HOME=" + dir);
  env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
  env.push_back("XDG_RUNTIME_DIR=" + dir);
  env.push_back("TMPDIR=" + dir);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (const std::string &x : extra) env.push_back(x);
  return env;
}

// The length is counted in 32-bit units, so at most 1024 bytes of text are read. Any property type
// is accepted because titles come as UTF8_STRING or STRING. A missing property gives an empty
// string.
std::string property_text(xcb_connection_t *c, uint32_t w, xcb_atom_t prop) {
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
  std::string s;
  if (r && r->format == 8)
    s.assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
  std::free(r);
  return s;
}

// The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes back
// only when the request fails.
xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

uint32_t window_property(xcb_connection_t *c, uint32_t w, xcb_atom_t prop) {
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr);
  uint32_t v = 0;
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4) std::memcpy(&v, xcb_get_property_value(r), 4);
  std::free(r);
  return v;
}

// A window's own x and y are relative to its parent, which may be a manager's frame, so its origin
// is translated to the root instead. If the window vanishes between the requests, the rectangle
// stays null.
QRect screen_rect(xcb_connection_t *c, uint32_t w, uint32_t root) {
  xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  xcb_translate_coordinates_reply_t *t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  QRect r;
  if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
  std::free(g);
  std::free(t);
  return r;
}

// Depth-first search for an exact title. top is the direct child of the root on the current path,
// so a window inside a manager's frame reports that frame, and an unframed one reports itself.
bool find_in(xcb_connection_t *c, uint32_t w, uint32_t root, uint32_t top, const std::string &title,
             x_window *out) {
  xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(a);
  // Nothing below an unmapped window can be seen, so its whole subtree is skipped.
  if (!viewable && w != root) return false;
  if (w != root) {
    std::string name = property_text(c, w, atom(c, "_NET_WM_NAME"));
    if (name.empty()) name = property_text(c, w, XCB_ATOM_WM_NAME);
    if (name == title) {
      out->id = w;
      out->rect = screen_rect(c, w, root);
      out->frame = top;
      out->frame_rect = screen_rect(c, top, root);
      return true;
    }
  }
  xcb_query_tree_reply_t *t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  if (!t) return false;
  xcb_window_t *kids = xcb_query_tree_children(t);
  bool found = false;
  // The server lists children from bottom to top; going backwards finds the uppermost window first
  // when titles repeat.
  for (int i = xcb_query_tree_children_length(t); i-- > 0 && !found;)
    found = find_in(c, kids[i], root, w == root ? kids[i] : top, title, out);
  std::free(t);
  return found;
}

}  // namespace

// The order matters: the window manager ends while its server still runs, the connection closes
// before the server goes, and the directory is removed last because the children keep their logs
// in it.
display::~display() {
  wm_.stop();
  if (conn_) xcb_disconnect(xc(conn_));
  server_.stop();
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

bool display::start(bool wm) {
  if (!executable("Xvfb")) {
    why_ = "Xvfb is not installed (scripts/deps.sh installs it)";
    return false;
  }
  char tmpl[] = "/tmp/zav-xdisplay-XXXXXX";
  if (!mkdtemp(tmpl)) {
    why_ = "no temporary directory";
    return false;
  }
  dir_ = tmpl;
  mkdir((dir_ + "/config").c_str(), 0700);
  // A display number of our own: the other display tests use 100..899.
  int base = 1000 + int(getpid() % 900) * 4;
  // With pid 1234 the base is 1000 + 334 * 4 = 2336, and 2336 to 2375 are tried. Ranges of nearby
  // pids overlap, so a number can still be taken by another run.
  for (int n = base; n < base + 40 && !conn_; ++n) {
    // An X server holds this lock file for its number, so an existing one rules the number out.
    if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
    child s;
    if (!s.start({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 child_env(":" + std::to_string(n), dir_, {}), dir_ + "/xvfb.log"))
      break;
    // Having spawned is not enough: the server accepts connections only after its setup. If it
    // exits early, for instance because the number was taken meanwhile, the loop ends and the next
    // number is tried.
    for (int t = 0; t < 5000 && s.running(); t += 50) {
      int screen = 0;
      xcb_connection_t *c = xcb_connect((":" + std::to_string(n)).c_str(), &screen);
      if (c && !xcb_connection_has_error(c)) {
        conn_ = c;
        break;
      }
      // xcb_connect returns an object even on failure, and that object has to be released too.
      if (c) xcb_disconnect(c);
      sleep_ms(50);
    }
    if (conn_) {
      number_ = n;
      // Ownership moves to server_; clearing s.pid keeps the destructor of s from stopping the
      // server at the end of this pass. A server that never answered stays with s and is stopped
      // there.
      server_.pid = s.pid;
      s.pid = 0;
    }
  }
  if (!conn_) {
    why_ = "the X server (Xvfb) did not start";
    return false;
  }
  if (wm) {
    if (!wm_.start({"openbox"}, child_env(name(), dir_, {}), dir_ + "/openbox.log")) return false;
    for (int t = 0; t < 10000 && !window_manager_runs(); t += 50) sleep_ms(50);
    if (!window_manager_runs()) {
      why_ = "openbox did not come up";
      return false;
    }
  }
  return true;
}

// By the window manager convention, the root names a check window that names itself in the same
// property. Testing both ends rejects a leftover root property whose window is gone.
bool display::window_manager_runs() {
  xcb_connection_t *c = xc(conn_);
  xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
  uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  uint32_t w = window_property(c, root, check);
  return w && window_property(c, w, check) == w;
}

bool display::run(child &c, const std::vector<std::string> &argv, const std::vector<std::string> &extra,
                  const std::string &out_path) {
  return c.start(argv, child_env(name(), dir_, extra), out_path);
}

// Returns once xdotool has exited, which does not mean the program has handled the input; callers
// poll for the effect. If it takes over ten seconds, the destructor of c stops it.
bool display::xdotool(const std::vector<std::string> &args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  child c;
  if (!c.start(argv, child_env(name(), dir_, {}))) return false;
  return c.wait_exit(10000) == 0;
}

QImage display::grab() {
  xcb_connection_t *c = xc(conn_);
  xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t *r = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
      nullptr);
  QImage img;
  // Depth 24 comes as 32 bits a pixel, blue first.
  if (r && xcb_get_image_data_length(r) == int(s->width_in_pixels) * s->height_in_pixels * 4) {
    img = QImage(s->width_in_pixels, s->height_in_pixels, QImage::Format_RGB32);
    // One copy suffices because 32-bit rows have no padding in either buffer. The fourth byte is
    // not meaningful, so pixels should be compared through rgb(), which masks it.
    std::memcpy(img.bits(), xcb_get_image_data(r), size_t(xcb_get_image_data_length(r)));
  }
  std::free(r);
  return img;
}

QImage display::grab_xwd() {
  std::string path = dir_ + "/grab.xwd";
  child c;
  if (!c.start({"xwd", "-root", "-silent"}, child_env(name(), dir_, {}), path) || c.wait_exit(10000) != 0)
    return QImage();
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return QImage();
  QByteArray d = f.readAll();
  auto be = [&](int at) {
    const auto *p = reinterpret_cast<const uint8_t *>(d.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  if (d.size() < 100) return QImage();
  // The header: 25 big-endian words, the window name, then the colormap
  // entries (12 bytes each) and the rows.
  uint32_t header = be(0), w = be(16), h = be(20), order = be(28), bpp = be(44), bpl = be(48), ncolors = be(76);
  uint32_t bytes = bpp / 8;
  size_t off = header + size_t(ncolors) * 12;
  if ((bytes != 3 && bytes != 4) || off + size_t(bpl) * h > size_t(d.size())) return QImage();
  QImage img(int(w), int(h), QImage::Format_RGB32);
  const auto *px = reinterpret_cast<const uint8_t *>(d.constData()) + off;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t *p = px + size_t(y) * bpl + size_t(x) * bytes;
      uint32_t v = 0;
      // Order 0 means least significant byte first. Bytes 11 22 33 00 then give 0x00332211, and
      // order 1 gets the same value from 00 33 22 11.
      for (uint32_t k = 0; k < bytes; ++k) v |= uint32_t(p[order == 0 ? k : bytes - 1 - k]) << (8 * k);
      img.setPixel(int(x), int(y), 0xFF000000u | (v & 0xFFFFFFu));
    }
  return img;
}

bool display::find(const std::string &title, x_window *out) {
  xcb_connection_t *c = xc(conn_);
  uint32_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  return find_in(c, root, root, root, title, out);
}

// timeout_ms counts only the sleeps, so the real wait is longer by the time the searches take. A
// timeout of 0 still looks once.
bool display::wait_for(const std::string &title, x_window *out, int timeout_ms) {
  for (int t = 0; t <= timeout_ms; t += 50) {
    if (find(title, out)) return true;
    sleep_ms(50);
  }
  return false;
}

std::string display::focus_title() {
  xcb_connection_t *c = xc(conn_);
  xcb_get_input_focus_reply_t *f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  uint32_t w = f ? f->focus : 0;
  std::free(f);
  if (w <= 1) return "";  // None or PointerRoot
  // Only the focused window itself is asked, not its parents, so focus on an untitled child window
  // reads as "".
  std::string name = property_text(c, w, atom(c, "_NET_WM_NAME"));
  return name.empty() ? property_text(c, w, XCB_ATOM_WM_NAME) : name;
}

std::vector<std::string> display::allowed_actions(uint32_t id) {
  xcb_connection_t *c = xc(conn_);
  std::vector<std::string> out;
  xcb_get_property_reply_t *r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, atom(c, "_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM, 0, 64), nullptr);
  if (r && r->format == 32) {
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
    // The length is in bytes and an atom takes four. The request asks for at most 64 atoms, and
    // each name costs a round trip to the server.
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
      xcb_get_atom_name_reply_t *n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
      if (n) out.emplace_back(xcb_get_atom_name_name(n), size_t(xcb_get_atom_name_name_length(n)));
      std::free(n);
    }
  }
  std::free(r);
  return out;
}

// ---- Pixels --------------------------------------------------------------------

uint32_t sys_rgb(int index) {
  // COLORREF keeps red in the low byte, so red and blue trade places: 0x00C08040 becomes
  // 0x004080C0.
  COLORREF c = GetSysColor(index);
  return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool dark(uint32_t c) {
  int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
  // Dark means an average channel below 96, a sum under 288. Pure blue, with a sum of 255,
  // therefore counts as dark, while the grey 96, 96, 96 does not.
  return r + g + b < 3 * 96;
}

// Gives the smallest rectangle around all differences, not the differing pixels themselves:
// changes at (10, 5) and (20, 9) yield a box of 11 x 5. No difference leaves it empty, which
// same() tests. within must lie inside both images.
QRect changed_box(const QImage &a, const QImage &b, const QRect &within) {
  QRect box;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (rgb(a, x, y) != rgb(b, x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

bool same(const QImage &a, const QImage &b, const QRect &r) { return changed_box(a, b, r).isEmpty(); }

std::string built(const std::string &rel) {
  char self[4096] = {};
  // readlink adds no terminator, so the returned length bounds the string. Starting from the
  // running program's path makes the result independent of the working directory.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, size_t(n));
  dir = dir.substr(0, dir.rfind('/'));
  std::string p = dir + "/" + rel;
  return access(p.c_str(), X_OK) == 0 ? p : "";
}

std::string start_editor(display &dpy, child &prog, const std::vector<std::string> &args, x_window *frame,
                         const std::vector<std::string> &extra, const std::string &cwd) {
  std::string exe = built("appl/exec/main/zelmorant-zav");
  if (exe.empty()) return "the editor is not built";
  dpy.xdotool({"mousemove", "1020", "760"});
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  // The child takes the working directory of the moment it is spawned.
  char old[PATH_MAX] = {};
  // chdir affects the whole test process, so the old directory is saved first and nothing else
  // should depend on it until the change back.
  if (!cwd.empty() && (!getcwd(old, sizeof old) || chdir(cwd.c_str()) != 0)) return "cannot run in " + cwd;
  bool started = dpy.run(prog, argv, extra, (cwd.empty() ? dpy.dir() : cwd) + "/editor.log");
  // Goes back before the start result is examined, so that a failed start also leaves the caller
  // in its old directory.
  if (!cwd.empty() && chdir(old) != 0) return "cannot come back from " + cwd;
  if (!started) return "the editor did not start";
  if (!dpy.wait_for("ZELMORANT-ZAV", frame)) return "the editor's window did not show";
  return "";
}

QImage settled_sheet(display &dpy, const x_window &frame, int timeout_ms) {
  QImage last;
  const QPoint middle = frame.rect.center();
  return dpy.grab_until(
      [&](const QImage &img) {
        // The first grab cannot pass because last is still null. The white middle pixel keeps two
        // equal grabs of a not yet painted window from counting as settled.
        bool same_twice = !last.isNull() && rgb(img, middle.x(), middle.y()) == 0xFFFFFFu && same(last, img, frame.rect);
        last = img;
        return same_twice;
      },
      timeout_ms);
}

}  // namespace xdisplay_test
