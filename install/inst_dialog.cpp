// The installer's dialog: the proposal of a destination, OK with the
// destination's checks, the copy under the wait cursor, and the failure box
// that ends an installation.
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install/inst.h"
#include "install/inst_internal.h"
#include "platform/codepage.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

inst_state inst_g;

namespace {

int g_as_root = -1;

// The unwinding of inst_fail: thrown only inside PROCDLG's own calls (never
// across platform code) and caught there.
struct inst_abort {};

std::string load_string(UINT id) {
  char buf[256];
  int n = LoadString(inst_g.inst, id, buf, sizeof buf);
  return std::string(buf, size_t(n > 0 ? n : 0));
}

void invalid_directory() {
  MessageBox(inst_g.dlg, load_string(INST_STR_INVALID).c_str(), "", MB_ICONEXCLAMATION | MB_OK);
}

// The proposed destination: the user's ~/.local (whose share/ the desktop
// reads), or /usr/local for root.
std::string proposal() {
  if (inst_as_root()) return "/usr/local";
  const char *home = getenv("HOME");
  return std::string(home ? home : "") + "/.local";
}

// The current directory in the system's text, false when it cannot be read
// or code page 1252 cannot write it.
bool current_directory(std::string *utf8, std::string *ansi) {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return false;
  *utf8 = buf;
  return pf::cp_from_utf8(pf::codepage::cp1252, *utf8, ansi);
}

// True when dir is the set's directory or lies inside it.
bool inside_set(const std::string &dir) {
  char real[PATH_MAX];
  if (!realpath(inst_g.set_dir.c_str(), real)) return false;
  std::string set = real;
  return dir == set || (dir.size() > set.size() && dir.compare(0, set.size(), set) == 0 &&
                        (set == "/" || dir[set.size()] == '/'));
}

void on_init(HWND dlg) {
  inst_g.dlg = dlg;
  char path[PATH_MAX];
  GetModuleFileName(inst_g.inst, path, sizeof path);
  std::string ansi = path;
  size_t slash = ansi.rfind('/');
  ansi = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : ansi.substr(0, slash);
  inst_g.set_dir = pf::cp_to_utf8(pf::codepage::cp1252, ansi);
  inst_g.self = pf::cp_to_utf8(pf::codepage::cp1252, path);
  SetDlgItemText(dlg, INST_ID_SOURCE, ansi.c_str());
  std::string proposed;
  pf::cp_from_utf8(pf::codepage::cp1252, proposal(), &proposed);
  SetDlgItemText(dlg, INST_ID_DESTINATION, proposed.c_str());
  SendDlgItemMessage(dlg, INST_ID_DESTINATION, EM_LIMITTEXT, PATH_MAX - 1, 0);
}

// OK: enters the destination, checks it and installs. Returns when the
// dialog stays open.
void on_ok(HWND dlg) {
  char text[PATH_MAX];
  GetDlgItemText(dlg, INST_ID_DESTINATION, text, sizeof text);
  const char *rest = text;
  if (text[0] && text[1] == ':') {
    int drive = toupper((unsigned char)text[0]) - 'A' + 1;
    if (drive < 1 || drive > 26 || _chdrive(drive) != 0 || _getdrive() != drive) return invalid_directory();
    rest = text + 2;
  }
  int entered = inst_enter_directory(rest);
  if (entered == -1) return;
  std::string dir, ansi;
  if (entered == 0 || !current_directory(&dir, &ansi)) return invalid_directory();
  SetDlgItemText(dlg, INST_ID_DESTINATION, ansi.c_str());
  if (inside_set(dir)) return invalid_directory();
  inst_g.dest = dir.back() == '/' ? dir : dir + "/";

  SetCursor(inst_g.wait);
  inst_copy_disks();
  SetCursor(inst_g.arrow);
  char done[256];
  snprintf(done, sizeof done, load_string(INST_STR_COMPLETED).c_str(), INST_TITLE);
  MessageBox(dlg, done, "", MB_OK);
  EndDialog(dlg, 0);
}

}  // namespace

void inst_test_as_root(int as_root) { g_as_root = as_root; }
bool inst_as_root() { return g_as_root >= 0 ? g_as_root != 0 : geteuid() == 0; }

const std::string &inst_destination() { return inst_g.dest; }
const std::string &inst_set_directory() { return inst_g.set_dir; }

std::string inst_ansi(const std::string &utf8) {
  std::string ansi;
  pf::cp_from_utf8(pf::codepage::cp1252, utf8, &ansi);
  return ansi;
}

void inst_fail(const char *file_text, uint16_t code) {
  SetCursor(inst_g.arrow);
  char msg[64];
  snprintf(msg, sizeof msg, load_string(INST_STR_FAILED).c_str(), int(int8_t(code >> 8)), int(code & 0xFF));
  std::string box = msg;
  if (file_text) {
    std::string file = file_text;
    if (!file.empty() && file.back() == '\n') file.pop_back();
    box = file + "\n" + msg;
  }
  MessageBox(inst_g.dlg, box.c_str(), "", MB_ICONSTOP | MB_OK);
  if (!inst_g.temp.empty()) {
    unlink(inst_g.temp.c_str());
    inst_g.temp.clear();
  }
  throw inst_abort{};
}

void inst_fail_errno(const std::string &path, int err) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  std::string text = inst_ansi(path) + ": " + strerror_l(err, c_locale) + "\n";
  inst_fail(text.c_str(), uint16_t(err & 0xFF));
}

BOOL CALLBACK PROCDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      on_init(dlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        try {
          on_ok(dlg);
        } catch (const inst_abort &) {
          inst_close_manifest();
          EndDialog(dlg, 1);
        }
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

int inst_main(HINSTANCE inst) {
  inst_g = inst_state{};
  inst_g.inst = inst;
  inst_g.arrow = LoadCursor(0, IDC_ARROW);
  inst_g.wait = LoadCursor(0, IDC_WAIT);
  return DialogBox(inst, MAKEINTRESOURCE(INST_DIALOG), 0, PROCDLG);
}
