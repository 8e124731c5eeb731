// Global memory blocks: GlobalAlloc and friends over the global-memory
// handle table. Loaded resources, metafile bits and clipboard data are
// global blocks too.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/handles.h"
#include "platform/kernel.h"

namespace {

struct global_block {
  std::vector<uint8_t> bytes;  // contents; the address changes only on resize
  UINT flags;                  // GMEM_ flags of the allocation
  unsigned locks = 0;          // lock count
};

pf::handle_table<global_block> &table() {
  static pf::handle_table<global_block> t;
  return t;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
  auto b = std::make_unique<global_block>();
  try {
    b->bytes.assign(size, 0);  // zeroed whether or not GMEM_ZEROINIT asks
  } catch (const std::bad_alloc &) {
    return 0;
  }
  b->flags = flags;
  return table().add(std::move(b));
}

void *GlobalLock(HGLOBAL h) {
  global_block *b = table().get(h);
  if (!b) return nullptr;
  ++b->locks;
  // An empty block still has an address that differs from null.
  static uint8_t empty_block;
  return b->bytes.empty() ? &empty_block : b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL h) {
  global_block *b = table().get(h);
  if (!b || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL h) { return table().remove(h) ? 0 : h; }

DWORD GlobalSize(HGLOBAL h) {
  global_block *b = table().get(h);
  return b ? DWORD(b->bytes.size()) : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags) {
  global_block *b = table().get(h);
  if (!b) return 0;
  if (flags & GMEM_MODIFY) {
    b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    return h;
  }
  // A locked fixed block cannot move.
  if (b->locks && !(b->flags & GMEM_MOVEABLE) && size > b->bytes.capacity()) return 0;
  try {
    b->bytes.resize(size, 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return h;
}

size_t pf_global_count() { return table().live(); }
