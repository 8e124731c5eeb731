// The window-class table: RegisterClass, GetClassInfo, and the copies
// windows take of their class at creation.
#include <strings.h>

#include <string>
#include <vector>

#include "platform/user.h"
#include "platform/user_internal.h"

namespace {

struct class_entry {
  WNDCLASS wc;            // as registered; the name fields point below
  std::string name;       // class name
  std::string menu_name;  // menu name when it was a string
  ATOM atom;
};

std::vector<class_entry> g_classes;  // registration order
std::vector<class_entry> g_builtin;  // the system's own classes
ATOM g_next_atom = 0xC000;           // atoms of registered classes

std::string name_text(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(uintptr_t(name));
  return name;
}

class_entry *find_in(std::vector<class_entry> &v, LPCSTR name) {
  if (!name) return nullptr;
  std::string n = name_text(name);
  for (auto &c : v)
    if (strcasecmp(c.name.c_str(), n.c_str()) == 0) return &c;
  return nullptr;
}

class_entry *find_class(LPCSTR name) { return find_in(g_classes, name); }

// A registered class, else a built-in one of that name.
class_entry *find_any(LPCSTR name) {
  class_entry *c = find_in(g_classes, name);
  return c ? c : find_in(g_builtin, name);
}

void point_names(class_entry &c) {
  c.wc.lpszClassName = c.name.c_str();
  if (c.wc.lpszMenuName && !IS_INTRESOURCE(c.wc.lpszMenuName))
    c.wc.lpszMenuName = c.menu_name.c_str();
}

}  // namespace

ATOM RegisterClass(const WNDCLASS *wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0) return 0;
  if (find_class(wc->lpszClassName)) return 0;
  class_entry c;
  c.wc = *wc;
  c.name = name_text(wc->lpszClassName);
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c.menu_name = wc->lpszMenuName;
  c.atom = g_next_atom++;
  g_classes.push_back(std::move(c));
  for (auto &e : g_classes) point_names(e);  // the vector may have moved
  return g_classes.back().atom;
}

BOOL UnregisterClass(LPCSTR name, HINSTANCE) {
  class_entry *c = find_class(name);
  if (!c) return FALSE;
  g_classes.erase(g_classes.begin() + (c - g_classes.data()));
  for (auto &e : g_classes) point_names(e);
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR name, WNDCLASS *out) {
  class_entry *c = find_any(name);
  if (!c || !out) return FALSE;
  *out = c->wc;
  return TRUE;
}

void pf_classes_reset() { g_classes.clear(); }

bool pf::register_builtin_class(const WNDCLASS &wc) {
  if (!wc.lpszClassName || !wc.lpfnWndProc || find_in(g_builtin, wc.lpszClassName)) return false;
  class_entry c;
  c.wc = wc;
  c.name = name_text(wc.lpszClassName);
  c.atom = g_next_atom++;
  g_builtin.push_back(std::move(c));
  for (auto &e : g_builtin) point_names(e);
  return true;
}

bool pf::class_lookup(LPCSTR name, class_view *out) {
  class_entry *c = find_any(name);
  if (!c) return false;
  out->wc = c->wc;
  out->name = c->name;
  out->atom = c->atom;
  out->wc.lpszClassName = nullptr;  // the window keeps its own copy of the name
  out->wc.lpszMenuName = IS_INTRESOURCE(c->wc.lpszMenuName) ? c->wc.lpszMenuName : nullptr;
  return true;
}
