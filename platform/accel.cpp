// Accelerator tables: LoadAccelerators reads the 5-byte entries of an
// RT_ACCELERATOR resource into a table of its own handle family, and
// TranslateAccelerator turns matching keys into WM_COMMAND.
#include <vector>

#include "platform/handles.h"
#include "platform/menu_internal.h"

namespace {

struct accel_entry {
  BYTE flags;
  WORD key;
  WORD cmd;
};

struct accel_table {
  std::vector<accel_entry> entries;
};

pf::handle_table<accel_table> &tables() {
  static pf::handle_table<accel_table> t;
  return t;
}

// The item of the command in a menu tree: its flags, or -1.
int command_state(HMENU menu, UINT cmd) {
  UINT s = GetMenuState(menu, cmd, MF_BYCOMMAND);
  return s == UINT(-1) ? -1 : int(s);
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE inst, LPCSTR name) {
  HRSRC r = FindResource(inst, name, RT_ACCELERATOR);
  if (!r) return 0;
  HGLOBAL g = LoadResource(inst, r);
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(g));
  DWORD n = SizeofResource(inst, r);
  auto t = std::make_unique<accel_table>();
  for (DWORD at = 0; p && at + 5 <= n; at += 5) {
    t->entries.push_back({BYTE(p[at] & 0x7F), WORD(p[at + 1] | (p[at + 2] << 8)), WORD(p[at + 3] | (p[at + 4] << 8))});
    if (p[at] & 0x80) break;
  }
  if (g) {
    GlobalUnlock(g);
    FreeResource(g);
  }
  if (t->entries.empty()) return 0;
  return HACCEL(tables().add(std::move(t)));
}

BOOL DestroyAcceleratorTable(HACCEL accel) { return tables().remove(accel) ? TRUE : FALSE; }

int TranslateAccelerator(HWND hwnd, HACCEL accel, const MSG *msg) {
  accel_table *t = tables().get(accel);
  if (!t || !msg || !IsWindow(hwnd)) return 0;
  UINT m = msg->message;
  bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  bool chr = m == WM_CHAR || m == WM_SYSCHAR;
  if (!key && !chr) return 0;
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = (msg->lParam & (1L << 29)) != 0;
  for (const accel_entry &e : t->entries) {
    bool virt = e.flags & FVIRTKEY;
    if (virt != key || WORD(msg->wParam) != e.key) continue;
    if (bool(e.flags & FALT) != alt) continue;
    if (virt && (bool(e.flags & FSHIFT) != shift || bool(e.flags & FCONTROL) != ctrl)) continue;
    // A command of the window's menu bar: the bar is initialised first, and
    // a greyed item takes the key without a command.
    pf::window *w = pf::top_level_of(pf::win(hwnd));
    HMENU bar = w && !w->parent ? w->menu : HMENU(0);
    if (bar && IsMenu(bar) && command_state(bar, e.cmd) >= 0) {
      SendMessage(hwnd, WM_INITMENU, WPARAM(bar), 0);
      if (!IsWindow(hwnd)) return 1;
      int s = command_state(bar, e.cmd);
      if (s >= 0 && (s & (MF_GRAYED | MF_DISABLED))) return 1;
    }
    SendMessage(hwnd, WM_COMMAND, WPARAM(e.cmd), MAKELONG(0, 1));
    return 1;
  }
  return 0;
}
