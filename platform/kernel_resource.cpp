// The resource store: compiled resource sets keyed by (type, id), and the
// KERNEL functions that find, load and lock them.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <vector>

#include "platform/kernel.h"

namespace {

std::map<std::pair<uint16_t, uint16_t>, const pf_resource *> g_store;

// Resources found by FindResource: handle n names entry n - 1. A resource
// keeps its handle for the whole run, as a module's resource does.
std::vector<const pf_resource *> g_found;
std::map<const pf_resource *, HRSRC> g_found_ids;

// An integer name: MAKEINTRESOURCE(n) or the string "#n". Returns false for
// a string name, which the program's resources never use.
bool int_name(LPCSTR name, uint16_t *out) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    *out = uint16_t(uintptr_t(name));
    return true;
  }
  if (name[0] != '#') return false;
  char *end;
  long v = std::strtol(name + 1, &end, 10);
  if (*end || v < 0 || v > 0xFFFF) return false;
  *out = uint16_t(v);
  return true;
}

const pf_resource *entry_of(HRSRC res) {
  if (res == 0 || res > g_found.size()) return nullptr;
  return g_found[res - 1u];
}

}  // namespace

void pf_resources_clear() {
  g_store.clear();
  g_found.clear();
  g_found_ids.clear();
}

void pf_resources_add(const pf_resource_set *set) {
  for (uint32_t i = 0; i < set->count; ++i) {
    const pf_resource &r = set->entries[i];
    g_store[{r.type, r.id}] = &r;
  }
}

void pf_resources_set(const pf_resource_set *set) {
  pf_resources_clear();
  pf_resources_add(set);
}

HRSRC FindResource(HINSTANCE, LPCSTR name, LPCSTR type) {
  uint16_t id, t;
  if (!int_name(name, &id) || !int_name(type, &t)) return 0;
  auto it = g_store.find({t, id});
  if (it == g_store.end()) return 0;
  auto f = g_found_ids.find(it->second);
  if (f != g_found_ids.end()) return f->second;
  if (g_found.size() >= 0xFFFF) return 0;
  g_found.push_back(it->second);
  HRSRC h = HRSRC(g_found.size());
  g_found_ids[it->second] = h;
  return h;
}

HGLOBAL LoadResource(HINSTANCE, HRSRC res) {
  const pf_resource *r = entry_of(res);
  if (!r) return 0;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, r->size);
  if (!h) return 0;
  void *p = GlobalLock(h);
  if (r->size) std::memcpy(p, r->data, r->size);
  GlobalUnlock(h);
  return h;
}

void *LockResource(HGLOBAL h) { return GlobalLock(h); }

DWORD SizeofResource(HINSTANCE, HRSRC res) {
  const pf_resource *r = entry_of(res);
  return r ? r->size : 0;
}

BOOL FreeResource(HGLOBAL h) { return GlobalFree(h) != 0; }
