// Menus: the handle table of menu records, their construction from
// templates and resources, and the item functions (insert, modify, delete,
// check, enable, queries).
#include <algorithm>
#include <cstring>

#include "platform/handles.h"
#include "platform/menu_internal.h"

using pf::menu_item;
using pf::menu_rec;

namespace {

// Keeps menus as records in one handle table and builds, searches and edits them through their
// handles. A menu starts empty or is read recursively from a template, one record for each popup
// level. Most item functions pass a handle and a position or command id to locate, which yields
// the record and index they then read or change; a command id may lead into a submenu. Submenus
// are table entries of their own, linked by handle, so destroying a menu means following those
// links.
pf::handle_table<menu_rec> &menus() {
  static pf::handle_table<menu_rec> t;
  return t;
}

HMENU new_menu(bool popup) {
  // The table takes ownership of the record, which lives until destroy_tree removes its handle.
  auto m = std::make_unique<menu_rec>();
  m->popup = popup;
  return HMENU(menus().add(std::move(m)));
}

// Where an item was found: its menu and position.
struct place {
  // Good only until the menu is destroyed or its items change: pos is a plain index, and an insert
  // or erase shifts it.
  menu_rec *menu = nullptr;
  size_t pos = 0;
};

// Depth-first search of a command id (popup items are not matched by id:
// their id is a handle, which could equal some command). depth guards
// against a menu that holds itself.
bool find_command(menu_rec *m, UINT id, place *out, int depth = 0) {
  if (!m || depth > 32) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    menu_item &it = m->items[i];
    if (it.flags & MF_POPUP) {
      // A submenu is searched where it stands, so a match inside the popup at position 0 wins over
      // an item with the same id at position 1.
      if (find_command(pf::menu_of(it.sub), id, out, depth + 1)) return true;
    } else if (it.id == id && !(it.flags & MF_SEPARATOR)) {
      *out = {m, i};
      return true;
    }
  }
  return false;
}

// Without MF_BYPOSITION, where is a command id and the place found may belong to a submenu of h. A
// position refers to h itself and must be below the item count.
bool locate(HMENU h, UINT where, UINT flags, place *out) {
  menu_rec *m = pf::menu_of(h);
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    if (where >= m->items.size()) return false;
    *out = {m, where};
    return true;
  }
  return find_command(m, where, out);
}

// The item that flags, id and text describe.
menu_item make_item(UINT flags, UINT id, LPCSTR text) {
  menu_item it;
  // Drops bits that say how to find an item, such as MF_BYPOSITION, so that they are not stored as
  // its state.
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_MENUBARBREAK |
                      MF_MENUBREAK | MF_HELP | MF_BITMAP | MF_OWNERDRAW);
  // Separator wins over popup: the item keeps id 0 and sub 0 whatever id was passed.
  if (it.flags & MF_SEPARATOR) {
    it.flags &= ~UINT(MF_POPUP);
    return it;
  }
  // The same argument is a submenu handle for a popup and a command for the rest. Commands keep 16
  // bits: 0x12345 is stored as 0x2345.
  if (it.flags & MF_POPUP) it.sub = HMENU(id);
  else it.id = id & 0xFFFF;
  // Bitmap and owner-drawn items carry a handle or data, not a text.
  if (text && !(flags & (MF_BITMAP | MF_OWNERDRAW))) it.text = text;
  return it;
}

void destroy_tree(HMENU h, int depth) {
  menu_rec *m = pf::menu_of(h);
  if (!m || depth > 32) return;
  // The submenu handles are copied out first because removing h ends the record that m points to.
  std::vector<HMENU> subs;
  for (auto &it : m->items)
    if (it.flags & MF_POPUP) subs.push_back(it.sub);
  // Removed before descending, so a submenu that leads back to h finds no record and the recursion
  // stops there.
  menus().remove(h);
  for (HMENU s : subs) destroy_tree(s, depth + 1);
}

// Reads one level of a template at p (bounded by end); false when it is
// malformed (runs past the end, or more than 32 levels deep).
bool read_level(const uint8_t *&p, const uint8_t *end, HMENU into, int depth) {
  if (depth > 32) return false;
  for (;;) {
    if (end - p < 2) return false;
    UINT flags = UINT(p[0] | (p[1] << 8));
    p += 2;
    UINT id = 0;
    // A popup item has no id word in the template; its text follows the flags directly.
    if (!(flags & MF_POPUP)) {
      if (end - p < 2) return false;
      id = UINT(p[0] | (p[1] << 8));
      p += 2;
    }
    const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(p, 0, size_t(end - p)));
    if (!nul) return false;
    std::string text(reinterpret_cast<const char *>(p), size_t(nul - p));
    p = nul + 1;
    UINT item_flags = flags & ~UINT(MF_END);
    if (flags & MF_POPUP) {
      HMENU sub = new_menu(true);
      if (!sub) return false;
      // The submenu is linked to its parent before its own items are read, so that after a failure
      // DestroyMenu on the root reaches it too.
      pf::menu_of(into)->items.push_back(make_item(item_flags, sub, text.c_str()));
      if (!read_level(p, end, sub, depth + 1)) return false;
    } else {
      // The Windows compilers write a separator as flags 0, id 0, no text.
      if (id == 0 && text.empty() && !(flags & ~UINT(MF_END))) item_flags |= MF_SEPARATOR;
      pf::menu_of(into)->items.push_back(make_item(item_flags, id, text.c_str()));
    }
    // On a popup item the end mark closes the level that holds the item, and is therefore tested
    // after the nested level has been read.
    if (flags & MF_END) return true;
  }
}

HMENU load_template(const uint8_t *p, const uint8_t *end) {
  if (end - p < 4) return 0;
  // The second word is the number of further header bytes to skip: 4 means that the items start at
  // offset 8.
  size_t header = size_t(p[2] | (p[3] << 8));
  p += 4;
  if (size_t(end - p) < header) return 0;
  p += header;
  HMENU h = new_menu(false);
  if (!h) return 0;
  if (!read_level(p, end, h, 0)) {
    DestroyMenu(h);
    return 0;
  }
  return h;
}

}  // namespace

namespace pf {

menu_rec *menu_of(HMENU h) { return menus().get(h); }

HMENU menu_class_menu(const WNDCLASS &wc) {
  if (!wc.lpszMenuName) return 0;
  return LoadMenu(wc.hInstance, wc.lpszMenuName);
}

}  // namespace pf

HMENU CreateMenu() { return new_menu(false); }
HMENU CreatePopupMenu() { return new_menu(true); }

HMENU LoadMenu(HINSTANCE inst, LPCSTR name) {
  HRSRC r = FindResource(inst, name, RT_MENU);
  if (!r) return 0;
  HGLOBAL g = LoadResource(inst, r);
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(g));
  HMENU h = p ? load_template(p, p + SizeofResource(inst, r)) : 0;
  // The resource can go now, because the records hold their own copies of the texts.
  if (g) {
    GlobalUnlock(g);
    FreeResource(g);
  }
  return h;
}

HMENU LoadMenuIndirect(const void *tmpl) {
  if (!tmpl) return 0;
  const uint8_t *p = static_cast<const uint8_t *>(tmpl);
  // The template's length is not known: the caller vouches for it.
  return load_template(p, p + 0x10000);
}

BOOL DestroyMenu(HMENU menu) {
  if (!pf::menu_of(menu)) return FALSE;
  destroy_tree(menu, 0);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return pf::menu_of(menu) != nullptr; }

BOOL InsertMenu(HMENU menu, UINT where, UINT flags, UINT id, LPCSTR text) {
  menu_rec *m = pf::menu_of(menu);
  if (!m) return FALSE;
  // A popup needs an existing menu other than the one named here. Separators are exempt, since
  // make_item ignores their id.
  if ((flags & MF_POPUP) && !(flags & MF_SEPARATOR) && (!pf::menu_of(HMENU(id)) || HMENU(id) == menu))
    return FALSE;
  place at{m, m->items.size()};
  // A position past the end appends: 9 in a menu of 3 items becomes 3. By command, the new item
  // goes before the one found, in that item's own menu.
  if (flags & MF_BYPOSITION) at.pos = std::min<size_t>(where, m->items.size());
  else if (!locate(menu, where, flags, &at)) return FALSE;
  at.menu->items.insert(at.menu->items.begin() + long(at.pos), make_item(flags, id, text));
  return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text) {
  // The largest UINT is clamped to the item count by InsertMenu, which places the item last.
  return InsertMenu(menu, UINT(-1), (flags & ~UINT(MF_BYCOMMAND)) | MF_BYPOSITION, id, text);
}

BOOL ModifyMenu(HMENU menu, UINT where, UINT flags, UINT id, LPCSTR text) {
  place at;
  if (!locate(menu, where, flags, &at)) return FALSE;
  if ((flags & MF_POPUP) && !(flags & MF_SEPARATOR) && !pf::menu_of(HMENU(id))) return FALSE;
  // The whole record is replaced, so the old check mark and glyph go as well. A submenu it held
  // stays alive.
  at.menu->items[at.pos] = make_item(flags, id, text);
  return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT where, UINT flags) {
  place at;
  if (!locate(menu, where, flags, &at)) return FALSE;
  // A submenu of the item is only detached; its handle remains usable, unlike after DeleteMenu.
  at.menu->items.erase(at.menu->items.begin() + long(at.pos));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT where, UINT flags) {
  place at;
  if (!locate(menu, where, flags, &at)) return FALSE;
  // Copied because the erase ends the original, and the submenu handle is needed afterwards.
  menu_item it = at.menu->items[at.pos];
  at.menu->items.erase(at.menu->items.begin() + long(at.pos));
  if (it.flags & MF_POPUP) DestroyMenu(it.sub);
  return TRUE;
}

int CheckMenuItem(HMENU menu, UINT where, UINT flags) {
  place at;
  if (!locate(menu, where, flags, &at)) return -1;
  UINT &f = at.menu->items[at.pos].flags;
  int old = int(f & MF_CHECKED);
  f = (f & ~UINT(MF_CHECKED)) | (flags & MF_CHECKED);
  return old;
}

int EnableMenuItem(HMENU menu, UINT where, UINT flags) {
  place at;
  if (!locate(menu, where, flags, &at)) return -1;
  UINT &f = at.menu->items[at.pos].flags;
  int old = int(f & (MF_GRAYED | MF_DISABLED));
  f = (f & ~UINT(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT GetMenuState(HMENU menu, UINT where, UINT flags) {
  place at;
  if (!locate(menu, where, flags, &at)) return UINT(-1);
  const menu_item &it = at.menu->items[at.pos];
  if (it.flags & MF_POPUP) {
    menu_rec *s = pf::menu_of(it.sub);
    // The count shares the result with the flags as its second byte, hence the cap of 255: a popup
    // with 3 items and flags 0x10 gives 0x0310.
    UINT n = s ? UINT(std::min<size_t>(s->items.size(), 255)) : 0;
    return (n << 8) | (it.flags & 0xFF);
  }
  return it.flags;
}

int GetMenuItemCount(HMENU menu) {
  menu_rec *m = pf::menu_of(menu);
  return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int pos) {
  menu_rec *m = pf::menu_of(menu);
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return UINT(-1);
  const menu_item &it = m->items[size_t(pos)];
  return (it.flags & MF_POPUP) ? UINT(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int pos) {
  menu_rec *m = pf::menu_of(menu);
  if (!m || pos < 0 || size_t(pos) >= m->items.size()) return 0;
  const menu_item &it = m->items[size_t(pos)];
  return (it.flags & MF_POPUP) ? it.sub : HMENU(0);
}

int GetMenuString(HMENU menu, UINT where, LPSTR buf, int size, UINT flags) {
  place at;
  if (!locate(menu, where, flags, &at)) return 0;
  const std::string &t = at.menu->items[at.pos].text;
  if (!buf || size <= 0) return int(t.size());
  // One byte is kept for the terminator: size 5 and the text "Close" give "Clos" and the result 4.
  int n = std::min(int(t.size()), size - 1);
  std::memcpy(buf, t.data(), size_t(n));
  buf[n] = 0;
  return n;
}

BOOL DrawMenuBar(HWND hwnd) {
  pf::window *w = pf::win(hwnd);
  if (!w || w->parent) return FALSE;
  w->nc_dirty = true;
  if (w->style & WS_VISIBLE) pf::nonclient_draw(w);
  return TRUE;
}
