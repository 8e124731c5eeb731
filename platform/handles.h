// Handle tables: the 16-bit ids the platform hands out for its objects.
//
// Each family of objects (windows, menus, device contexts, GDI objects,
// cursors and icons, global memory blocks, metafiles) has one table. An id is
// never 0, ids of freed objects are handed out again (the lowest free id
// first, as a program that frees and allocates sees on Windows), and a
// table holds at most 65,535 live objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pf {

template <class T>
class handle_table {
 public:
  // Reserves ids 1..n for objects created elsewhere (stock objects): they
  // are live from the start and cannot be freed.
  explicit handle_table(uint16_t reserved = 0) : reserved_(reserved) {
    slots_.resize(reserved + 1u);
  }

  // Stores obj under a new id; returns 0 when every id is in use.
  uint16_t add(std::unique_ptr<T> obj) {
    uint16_t id = 0;
    for (size_t i = first_free_; i < slots_.size(); ++i)
      if (i > reserved_ && !slots_[i]) { id = uint16_t(i); break; }
    if (id == 0) {
      if (slots_.size() > 0xFFFF) return 0;
      slots_.emplace_back();
      id = uint16_t(slots_.size() - 1);
    }
    slots_[id] = std::move(obj);
    first_free_ = id + 1u;
    ++live_;
    return id;
  }

  // The object of id, or null for 0, a free id or one out of range.
  T *get(uint16_t id) const {
    if (id == 0 || id >= slots_.size()) return nullptr;
    return slots_[id].get();
  }

  // Frees id; returns false when it names no live object or a reserved one.
  bool remove(uint16_t id) {
    if (id <= reserved_ || id >= slots_.size() || !slots_[id]) return false;
    slots_[id].reset();
    if (id < first_free_) first_free_ = id;
    --live_;
    return true;
  }

  // Sets a reserved id's object.
  void set_reserved(uint16_t id, std::unique_ptr<T> obj) { slots_.at(id) = std::move(obj); }

  size_t live() const { return live_; }

  void clear() {
    for (size_t i = reserved_ + 1u; i < slots_.size(); ++i) slots_[i].reset();
    slots_.resize(reserved_ + 1u);
    first_free_ = reserved_ + 1u;
    live_ = 0;
  }

  // Visits every live id in increasing order.
  template <class F>
  void for_each(F f) const {
    for (size_t i = 1; i < slots_.size(); ++i)
      if (slots_[i]) f(uint16_t(i), *slots_[i]);
  }

 private:
  std::vector<std::unique_ptr<T>> slots_;  // index = id; slot 0 unused
  uint16_t reserved_;                      // ids 1..reserved_ are fixed
  size_t first_free_ = 1;                  // no free id below this one
  size_t live_ = 0;                        // objects added and not removed
};

}  // namespace pf
