// Cursors and icons: system ids and the program's resources share one
// handle table, and loading the same name twice gives the same handle.
// Also the current cursor and the pointer position (a virtual pointer in
// test mode).
#include <QCursor>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_internal.h"

namespace {

struct cursor_object {
  bool icon;        // an icon rather than a cursor
  uint16_t system;  // system id (IDC_ or IDI_ value), 0 for a resource
  uint16_t res_id;  // resource id for a resource cursor or icon
};

pf::handle_table<cursor_object> g_cursors;
std::map<std::pair<int, uint32_t>, HANDLE> g_loaded;  // (kind, key) -> handle

HCURSOR g_current = 0;
QPoint g_virtual_pointer(0, 0);

HANDLE load(bool icon, HINSTANCE inst, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return 0;  // the system loads by number only
  uint16_t id = uint16_t(uintptr_t(name));
  uint32_t key = (inst ? 0x10000u : 0u) | id;
  auto it = g_loaded.find({icon, key});
  if (it != g_loaded.end()) return it->second;
  cursor_object obj{icon, 0, 0};
  if (inst == 0) {
    bool known = icon ? (id >= 32512 && id <= 32516)
                      : ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645));
    if (!known) return 0;
    obj.system = id;
  } else {
    if (!FindResource(inst, name, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR) &&
        !FindResource(inst, name, icon ? RT_ICON : RT_CURSOR))
      return 0;
    obj.res_id = id;
  }
  HANDLE h = g_cursors.add(std::make_unique<cursor_object>(obj));
  if (h) g_loaded[{icon, key}] = h;
  return h;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) { return load(false, inst, name); }
HICON LoadIcon(HINSTANCE inst, LPCSTR name) { return load(true, inst, name); }

// The system id of a cursor handle (0 for a resource cursor or none).
uint16_t pf_cursor_system_id(HCURSOR h) {
  const cursor_object *c = g_cursors.get(h);
  return c ? c->system : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_current;
  if (cursor != g_current) {
    g_current = cursor;
    pf::qt_set_cursor_shape(cursor);
  }
  return old;
}

QPoint pf::cursor_pos() {
  if (pf_test_mode()) return g_virtual_pointer;
  return QCursor::pos();
}

void pf::cursor_set_pos(QPoint p) {
  QSize s = pf::desktop_size();
  p.setX(std::clamp(p.x(), 0, s.width() - 1));
  p.setY(std::clamp(p.y(), 0, s.height() - 1));
  g_virtual_pointer = p;
}

BOOL GetCursorPos(POINT *pt) {
  if (!pt) return FALSE;
  QPoint p = pf::cursor_pos();
  *pt = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  pf::cursor_set_pos(QPoint(x, y));
  if (!pf_test_mode()) QCursor::setPos(x, y);  // Qt reports the move
  else {
    pf::input_event e(pf::input_kind::mouse_move);
    e.screen = pf::cursor_pos();
    pf::input_push(e);
  }
  return TRUE;
}
