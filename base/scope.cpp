// Tracked-resource scopes: the scope stack, the six lists of each scope
// with their position indexes, tracking and untracking, the creators and
// releasers that track as they go, and the release of everything a scope
// still tracks when it aborts.
//
// Each list is a table of fixed-size entries (a handle, an address, a window
// or a stream entry). Untracking removes the first entry equal to the item:
// the position index beside the list (value -> its first and last positions,
// and per position the next position holding the same value) finds it at
// once, and the entry is blanked in place (its value set to 0, which no
// live item has) instead of being deleted, so that no other position moves.
// Blank entries at the end are cut off at once; when blanks outnumber live
// entries the list is rebuilt without them. Release walks the entries from
// first to last and skips blanks, so it meets the live items in the order
// they were tracked, as if each untrack had deleted its entry.
#include "base/scope.h"

#include <cassert>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "framework/fw_filedlg.h"
#include "framework/fw_shell.h"

namespace {

// ============================================================================
// State
// ============================================================================

// The six lists of a scope, in the order of their release.
enum list_no : int { L_STREAMS, L_BLOCKS, L_VIEWS, L_TABLES, L_DIALOGS, L_FILES, L_COUNT };

// One entry of the stream list: the caller's record (the stream's identity)
// and a copy of it as it was after the open, which an abort closes.
struct stream_entry {
  stream_record *self;    // null in a blank entry
  stream_record record;
};

// The lists grow and shrink in steps of 64 entries (not 4), so that a long
// operation tracking thousands of items does not resize its lists every
// fourth item.
constexpr uint16_t LIST_GROWTH = 64;

// Bytes per entry of each list; an entry's value is its first
// min(size, 8) bytes.
constexpr uint16_t k_entry_size[L_COUNT] = {
    sizeof(stream_entry), sizeof(mm_handle), sizeof(tab_pinned_view *),
    sizeof(mm_handle),    sizeof(HWND),      sizeof(fic_ref)};

// The position index of one list.
struct list_index {
  struct run {
    int32_t first;  // position of the first live entry with the value
    int32_t last;   // position of the last one
  };
  std::unordered_map<uint64_t, run> runs;  // live values
  std::vector<int32_t> next_same;          // per position: the next position of its value, -1
  int32_t live = 0;                        // live entries
};

struct scope_index {
  list_index lists[L_COUNT];
};

// One open scope (an element of the scope stack).
struct scope_record {
  mm_handle lists[L_COUNT];  // the six tables
  void *arg;                 // the callback's argument
  scope_callback callback;   // null: none
  scope_index *index;        // the lists' position indexes
};

mm_handle g_stack = 0;          // table of scope_record, innermost last
scope_record g_current{};       // a copy of the stack's last element
scope_record *g_cur = nullptr;  // the scope tracking works on; null when none is open

// The value of an entry.
uint64_t value_of(const void *entry, uint16_t size) {
  uint64_t v = 0;
  std::memcpy(&v, entry, size < 8 ? size : 8);
  return v;
}

// ============================================================================
// Lists
// ============================================================================

void index_add(list_index &ix, uint64_t v, int32_t pos) {
  if (ix.next_same.size() <= size_t(pos)) ix.next_same.resize(size_t(pos) + 1, -1);
  ix.next_same[size_t(pos)] = -1;
  auto it = ix.runs.find(v);
  if (it == ix.runs.end()) {
    ix.runs.emplace(v, list_index::run{pos, pos});
  } else {
    ix.next_same[size_t(it->second.last)] = pos;
    it->second.last = pos;
  }
  ++ix.live;
}

// Rebuilds the index of list n from its entries.
void index_rebuild(list_index &ix, mm_handle t, uint16_t size) {
  ix = list_index();
  int32_t count = tab_count(t);
  std::vector<uint8_t> all(size_t(count) * size);
  if (count) tab_read(t, 0, all.data(), count);
  for (int32_t i = 0; i < count; ++i) {
    uint64_t v = value_of(all.data() + size_t(i) * size, size);
    if (v) index_add(ix, v, i);
  }
}

// Appends an entry to list n of the current scope.
void track(int n, const void *entry) {
  assert(g_cur && "tracking with no open scope");
  if (!g_cur) return;
  mm_handle t = g_cur->lists[n];
  int32_t pos = tab_count(t);
  tab_insert(t, -1, entry, 1);
  index_add(g_cur->index->lists[n], value_of(entry, k_entry_size[n]), pos);
}

// Writes the scope record sc back to the stack when it is the stack's last
// element (its list handles changed).
void store_current(const scope_record *sc) {
  if (sc != &g_current) return;
  int32_t n = tab_count(g_stack);
  if (n) tab_write(g_stack, n - 1, sc, 1);
}

// Rebuilds list n without its blank entries, when blanks outnumber live
// entries. A rebuild that cannot get memory leaves the list as it is.
void compact(scope_record *sc, int n) {
  list_index &ix = sc->index->lists[n];
  mm_handle t = sc->lists[n];
  int32_t count = tab_count(t);
  int32_t dead = count - ix.live;
  if (dead < 64 || dead <= ix.live) return;
  const uint16_t size = k_entry_size[n];
  mm_handle fresh = 0;
  err_code code = err_protect([&] {
    std::vector<uint8_t> all(size_t(count) * size);
    tab_read(t, 0, all.data(), count);
    std::vector<uint8_t> kept;
    kept.reserve(size_t(ix.live) * size);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t *e = all.data() + size_t(i) * size;
      if (value_of(e, size)) kept.insert(kept.end(), e, e + size);
    }
    tab_create(&fresh, 0, size, 0, LIST_GROWTH);
    if (!kept.empty()) tab_insert(fresh, -1, kept.data(), int32_t(kept.size() / size));
  });
  if (code) {
    if (fresh) err_protect([&] { tab_destroy(fresh); });
    return;
  }
  err_protect([&] { tab_destroy(t); });
  sc->lists[n] = fresh;
  store_current(sc);
  index_rebuild(ix, fresh, size);
}

// Removes the first entry of list n of sc whose value is v; false when
// there is none.
bool untrack_in(scope_record *sc, int n, uint64_t v) {
  if (!sc || !v) return false;
  list_index &ix = sc->index->lists[n];
  mm_handle t = sc->lists[n];
  const uint16_t size = k_entry_size[n];
  auto it = ix.runs.find(v);
  if (it == ix.runs.end()) return false;
  const int32_t pos = it->second.first;
  const int32_t next = ix.next_same[size_t(pos)];
  if (next < 0)
    ix.runs.erase(it);
  else
    it->second.first = next;
  --ix.live;
  int32_t count = tab_count(t);
  if (pos == count - 1) {
    // The last entry, and the blanks before it, are cut off.
    int32_t keep = pos;
    uint8_t e[sizeof(stream_entry)];
    while (keep > 0) {
      tab_read(t, keep - 1, e, 1);
      if (value_of(e, size)) break;
      --keep;
    }
    tab_delete(t, keep, count - keep);
  } else {
    uint8_t blank[sizeof(stream_entry)] = {};
    tab_write(t, pos, blank, 1);
    compact(sc, n);
  }
  return true;
}

bool untrack(int n, uint64_t v) { return untrack_in(g_cur, n, v); }

// Makes the six lists of a new scope; on failure destroys those made and
// raises.
void lists_create(scope_record *sc) {
  int made = 0;
  err_code code = err_protect([&] {
    for (; made < L_COUNT; ++made) tab_create(&sc->lists[made], 0, k_entry_size[made], 0, LIST_GROWTH);
  });
  if (!code) return;
  for (int i = 0; i < made; ++i) err_protect([&] { tab_destroy(sc->lists[i]); });
  err_raise(code);
}

// Destroys a scope's lists and index, keeping the resources. Failures are
// ignored (the lists are the scope's own).
void lists_destroy(scope_record *sc) {
  for (int i = 0; i < L_COUNT; ++i)
    if (sc->lists[i]) err_protect([&] { tab_destroy(sc->lists[i]); });
  delete sc->index;
  sc->index = nullptr;
}

// Makes the stack's last element current (none when the stack is empty).
void refresh_current() {
  int32_t n = g_stack ? tab_count(g_stack) : 0;
  if (n) {
    tab_read(g_stack, n - 1, &g_current, 1);
    g_cur = &g_current;
  } else {
    g_current = scope_record{};
    g_cur = nullptr;
  }
}

// Pops the stack's last element into *out.
void pop(scope_record *out) {
  int32_t n = tab_count(g_stack);
  tab_read(g_stack, n - 1, out, 1);
  tab_delete(g_stack, n - 1, 1);
}

// The file object a file stream holds, when the stream closed by out
// released it itself: no scope may free it again.
void forget_released_file(fic_ref held, fic_ref handed_out, scope_record *popped) {
  if (!held || handed_out) return;
  const uint64_t v = value_of(&held, sizeof held);
  if (untrack_in(popped, L_FILES, v)) return;
  // Innermost open scope first.
  for (int32_t i = tab_count(g_stack) - 1; i >= 0; --i) {
    scope_record sc{};
    tab_read(g_stack, i, &sc, 1);
    scope_record *p = i == tab_count(g_stack) - 1 ? &g_current : &sc;
    if (untrack_in(p, L_FILES, v)) {
      if (p == &sc) tab_write(g_stack, i, &sc, 1);
      return;
    }
  }
}

// ============================================================================
// Release on abort
// ============================================================================

// Whether a file stream works on the caller's file object (given at open,
// not asked for): its close then hands the object back instead of releasing
// it.
bool on_callers_file(const stream_record &r) {
  return r.cls->kind == STREAM_FILE && !(r.mode & STREAM_ASK) &&
         r.object.kind == STREAM_OBJ_FILE && !r.state.file.asked;
}

// Closes a stream of an aborted scope. Only a file stream on the caller's
// file object has an out variable: the close hands the object back (it stays
// the caller's, or the file list releases it next) instead of releasing it.
// Every other close gets none, since its object argument is not an out
// variable (an owner window, a text handle, a default name) or its file
// object is its own. The out variable is the abort's own, not the caller's,
// which may lie in a frame the error has unwound.
void release_stream(stream_entry &e, scope_record *popped) {
  stream_record &r = e.record;
  if (on_callers_file(r)) {
    fic_ref held = r.state.file.file;
    fic_ref back = nullptr;
    r.cls->close(&r, stream_out_file(&back));
    forget_released_file(held, back, popped);
    return;
  }
  r.cls->close(&r, stream_out_none());
}

void release_block(mm_handle h) {
  while (mm_lock_count(h) > 0) mm_unlock(h, 1);
  mm_free(h, 0);
}

void release_file(fic_ref f) {
  // A file still open is closed first (its descriptor would leak), errors
  // ignored.
  err_protect([&] { fic_close(&f); });
  fic_free(&f);
}

// Releases every entry of list n of the aborted scope sc, each under its own
// frame, then destroys the list. Returns 1 when every release succeeded.
int16_t release_list(scope_record *sc, int n) {
  int16_t ok = 1;
  const uint16_t size = k_entry_size[n];
  err_code outer = err_protect([&] {
    // The count is read again at each step: a release may track more.
    for (int32_t i = 0; i < tab_count(sc->lists[n]); ++i) {
      stream_entry raw{};
      tab_read(sc->lists[n], i, &raw, 1);
      if (!value_of(&raw, size)) continue;
      err_code code = err_protect([&] {
        switch (n) {
          case L_STREAMS: release_stream(raw, sc); break;
          case L_BLOCKS: { mm_handle h; std::memcpy(&h, &raw, sizeof h); release_block(h); break; }
          case L_VIEWS: { tab_pinned_view *v; std::memcpy(&v, &raw, sizeof v); tab_unpin(v); break; }
          case L_TABLES: { mm_handle h; std::memcpy(&h, &raw, sizeof h); tab_destroy(h); break; }
          case L_DIALOGS: { HWND w; std::memcpy(&w, &raw, sizeof w); fw_close_window(w); break; }
          case L_FILES: { fic_ref f; std::memcpy(&f, &raw, sizeof f); release_file(f); break; }
        }
      });
      if (code) ok = 0;
    }
  });
  if (outer) ok = 0;
  if (err_protect([&] { tab_destroy(sc->lists[n]); })) ok = 0;
  sc->lists[n] = 0;
  return ok;
}

}  // namespace

// ============================================================================
// Module
// ============================================================================

void scope_module_init() {
  if (g_stack) return;
  tab_create(&g_stack, 0, sizeof(scope_record));
  g_current = scope_record{};
  g_cur = nullptr;
}

void scope_module_term() {
  if (!g_stack) return;
  int32_t n = 0;
  err_protect([&] { n = tab_count(g_stack); });
  for (int32_t i = 0; i < n; ++i) {
    scope_record sc{};
    if (err_protect([&] { tab_read(g_stack, i, &sc, 1); })) continue;
    lists_destroy(&sc);
  }
  err_protect([&] { tab_destroy(g_stack); });
  g_stack = 0;
  g_current = scope_record{};
  g_cur = nullptr;
}

// ============================================================================
// Scopes
// ============================================================================

void scope_open(void *arg, scope_callback callback) {
  scope_record sc{};
  sc.arg = arg;
  sc.callback = callback;
  lists_create(&sc);
  sc.index = new scope_index;
  err_code code = err_protect([&] { tab_insert(g_stack, -1, &sc, 1); });
  if (code) {
    lists_destroy(&sc);
    err_raise(code);
  }
  g_current = sc;
  g_cur = &g_current;
}

void scope_close() {
  if (!g_stack || tab_count(g_stack) == 0) return;
  scope_record sc{};
  pop(&sc);
  lists_destroy(&sc);
  refresh_current();
}

int16_t scope_abort() {
  int16_t ok = 1;
  scope_record sc{};
  if (err_protect([&] {
        if (g_stack && tab_count(g_stack)) pop(&sc);
      }))
    return 0;
  if (!sc.index) return 1;  // no scope was open
  // Until the releases are done, what the callback tracks goes to the
  // aborted scope and is released with the rest.
  g_cur = &sc;
  if (sc.callback && err_protect([&] { sc.callback(sc.arg); })) ok = 0;
  for (int n = 0; n < L_COUNT; ++n)
    if (!release_list(&sc, n)) ok = 0;
  delete sc.index;
  sc.index = nullptr;
  if (err_protect([] { refresh_current(); })) {
    g_cur = nullptr;
    ok = 0;
  }
  return ok;
}

int32_t scope_depth() { return g_stack ? tab_count(g_stack) : 0; }

// ============================================================================
// Memory blocks
// ============================================================================

void scope_alloc(mm_handle *out, uint32_t size, const char *) {
  mm_handle h = mm_alloc(1, size);
  err_code code = err_protect([&] { track(L_BLOCKS, &h); });
  if (code) {
    mm_free(h, 1);
    err_raise(code);
  }
  *out = h;
}

void scope_track_block(mm_handle h) { track(L_BLOCKS, &h); }

void scope_untrack_block(mm_handle h) { untrack(L_BLOCKS, h); }

void scope_free(mm_handle h) {
  mm_free(h, 0);
  untrack(L_BLOCKS, h);
}

// ============================================================================
// Tables
// ============================================================================

void scope_table_new(mm_handle *out, int32_t count, uint16_t elem_size) {
  scope_table_new_chunked(out, count, elem_size, uint16_t(16384 / (elem_size ? elem_size : 1)), 4);
}

void scope_table_new_chunked(mm_handle *out, int32_t count, uint16_t elem_size,
                             uint16_t per_chunk, uint16_t growth) {
  mm_handle t = 0;
  tab_create(&t, count, elem_size, per_chunk, growth);
  err_code code = err_protect([&] { track(L_TABLES, &t); });
  if (code) {
    err_protect([&] { tab_destroy(t); });
    err_raise(code);
  }
  *out = t;
}

void scope_track_table(mm_handle t) { track(L_TABLES, &t); }

void scope_untrack_table(mm_handle t) { untrack(L_TABLES, t); }

void scope_table_free(mm_handle t) {
  tab_destroy(t);
  untrack(L_TABLES, t);
}

// ============================================================================
// Pinned views
// ============================================================================

tab_pinned_view *scope_cursor_open(mm_handle t) {
  tab_pinned_view *v = tab_pin(t);
  err_code code = err_protect([&] { track(L_VIEWS, &v); });
  if (code) {
    err_protect([&] { tab_unpin(v); });
    err_raise(code);
  }
  return v;
}

void scope_track_cursor(tab_pinned_view *v) { track(L_VIEWS, &v); }

void scope_untrack_cursor(tab_pinned_view *v) { untrack(L_VIEWS, value_of(&v, sizeof v)); }

void scope_cursor_close(tab_pinned_view *v) {
  const uint64_t key = value_of(&v, sizeof v);
  tab_unpin(v);
  untrack(L_VIEWS, key);
}

// ============================================================================
// Dialogs
// ============================================================================

void scope_track_dialog(HWND dialog) { track(L_DIALOGS, &dialog); }

void scope_dialog_destroy(HWND dialog) {
  fw_close_window(dialog);
  untrack(L_DIALOGS, dialog);
}

// ============================================================================
// File objects
// ============================================================================

void scope_track_file(fic_ref *var) { track(L_FILES, var); }

void scope_untrack_file(fic_ref *var) { untrack(L_FILES, value_of(var, sizeof *var)); }

void scope_file_free(fic_ref *var) {
  const uint64_t key = value_of(var, sizeof *var);
  fic_free(var);
  untrack(L_FILES, key);
}

int16_t scope_file_ask(fic_ref *var, const char *title, const char *default_name, mm_handle ext) {
  fic_ref chosen = nullptr;
  int16_t result = filedlg_save_as(&chosen, title, default_name, ext);
  if (!result) return 0;
  err_code code = err_protect([&] { track(L_FILES, &chosen); });
  if (code) {
    fic_free(&chosen);
    err_raise(code);
  }
  *var = chosen;
  return result;
}

// ============================================================================
// Text streams
// ============================================================================

int16_t scope_stream_open(stream_record *s, int16_t kind, uint16_t mode, stream_object object,
                          const char *name) {
  int16_t result = stream_open(s, kind, mode, object, name);
  if (result != 0) return result;
  stream_entry e{};
  e.self = s;
  e.record = *s;
  err_code code = err_protect([&] { track(L_STREAMS, &e); });
  if (code) {
    // The stream cannot be tracked: it is closed again, as an abort would.
    err_protect([&] {
      s->cls->close(s, on_callers_file(*s) ? stream_out_file(object.file) : stream_out_none());
    });
    err_raise(code);
  }
  return result;
}

int16_t scope_stream_close(stream_record *s, stream_out out) {
  const bool file = s->cls->kind == STREAM_FILE;
  fic_ref held = file ? s->state.file.file : nullptr;
  int16_t result = s->cls->close(s, out);
  untrack(L_STREAMS, value_of(&s, sizeof s));
  // A file stream whose close released the file object (no out variable, or
  // an error shown): no scope may release it again.
  if (file) forget_released_file(held, out.file ? *out.file : nullptr, nullptr);
  return result;
}
