// Cursors and icons: system ids and the program's resources share one
// handle table, and loading the same name twice gives the same handle.
#include <map>
#include <memory>
#include <utility>

#include "platform/handles.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

struct cursor_object {
  bool icon;        // an icon rather than a cursor
  uint16_t system;  // system id (IDC_ or IDI_ value), 0 for a resource
  uint16_t res_id;  // resource id for a resource cursor or icon
};

pf::handle_table<cursor_object> g_cursors;
std::map<std::pair<int, uint32_t>, HANDLE> g_loaded;  // (kind, key) -> handle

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
