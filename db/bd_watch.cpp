// Change watchers: callbacks registered on relations and attributes,
// notified of the changes of the log during the commit (the commit's
// sub-log passes, trig_update tables) and after it (hook 33, trig_read
// tables).
//
// A watcher is one movable memory handle: a header, the relation list,
// the attribute list, the value path's role attributes, the parameter block
// and, for a compare path, a copy of the value to compare. A watcher table
// hangs on a schema record's trig_update or trig_read cell: a handle whose
// bytes are packed 6-byte entries {u16 flags; u32 watcher}, appended at the
// end and spliced out on deletion; an emptied table is freed and its cell
// cleared.
//
// Callbacks may create and delete watchers and change data while a table
// is being notified: the notifier re-reads the table size at every step,
// and deletion moves the offset of every table being notified back over
// the entry it removes, so that nothing is skipped or repeated. A watcher
// deleted while its own callback runs matches nothing more and is freed
// once its callback has returned.
#include "db/bd_watch.h"

#include <vector>

#include "db/qp.h"

using namespace schema_col;

namespace {

struct watch_header {
  uint16_t flags;
  uint16_t created_flags;   // the flags given at creation (the tables it sits in)
  bd_watch_fn callback;
  uint16_t n_rel;
  uint16_t n_attr;
  uint16_t n_path;
  uint16_t params_size;
  bd_value *path_value;     // the caller's final value of the path
  qp_handle program;        // the path's compiled program (0 until first use)
  int16_t in_use;           // callbacks of this watcher running now
  int16_t deleted;          // deleted while in use: freed when the last returns
};

constexpr uint32_t ENTRY = 6;

uint32_t value_copy_offset(const watch_header &h) {
  return sizeof(watch_header) + 4u * (h.n_rel + h.n_attr + h.n_path) + h.params_size;
}
uint32_t params_offset(const watch_header &h) { return sizeof(watch_header) + 4u * (h.n_rel + h.n_attr + h.n_path); }

watch_header read_header(mm_handle w) {
  watch_header h;
  std::memcpy(&h, mm_deref(w, 0), sizeof h);
  return h;
}
void write_header(mm_handle w, const watch_header &h) { std::memcpy(mm_deref(w, 1), &h, sizeof h); }

std::vector<uint32_t> read_list(mm_handle w, uint32_t first, uint16_t n) {
  std::vector<uint32_t> v(n);
  if (n) std::memcpy(v.data(), static_cast<uint8_t *>(mm_deref(w, 0)) + sizeof(watch_header) + 4u * first, 4u * n);
  return v;
}

// The global table of every watcher handle.
mm_handle g_all = 0;
bd_event_fn g_prev = nullptr;

// The tables being notified now (innermost first), with their offsets.
struct notify_frame {
  mm_handle table;
  int32_t offset;
  notify_frame *prev;
};
notify_frame *g_frames = nullptr;

uint32_t cell_column(bool rel, uint16_t flags) {
  if (rel) return (flags & BD_WATCH_COMMIT_PHASE) ? COMP::trig_update : COMP::trig_read;
  return (flags & BD_WATCH_COMMIT_PHASE) ? ATTR::trig_update : ATTR::trig_read;
}

void append_entry(uint32_t rec, uint32_t col, uint16_t flags, mm_handle w) {
  uint8_t e[ENTRY];
  std::memcpy(e, &flags, 2);
  std::memcpy(e + 2, &w, 4);
  mm_handle t = sc32(rec, col);
  if (!t) {
    t = mm_alloc(1, ENTRY);
    std::memcpy(mm_deref(t, 1), e, ENTRY);
    sc_put32(rec, col, t);
    return;
  }
  mm_splice(t, 1, mm_size(t), 0, e, ENTRY);
}

void remove_entry(uint32_t rec, uint32_t col, mm_handle w) {
  mm_handle t = sc32(rec, col);
  if (!t) return;
  uint32_t size = mm_size(t);
  int32_t at = -1;
  const uint8_t *p = static_cast<const uint8_t *>(mm_deref(t, 0));
  for (uint32_t off = 0; off + ENTRY <= size; off += ENTRY) {
    uint32_t h;
    std::memcpy(&h, p + off + 2, 4);
    if (h == w) {
      at = static_cast<int32_t>(off);
      break;
    }
  }
  if (at < 0) return;
  for (notify_frame *f = g_frames; f; f = f->prev)
    if (f->table == t && at <= f->offset) f->offset -= ENTRY;
  if (size == ENTRY) {
    for (notify_frame *f = g_frames; f; f = f->prev)
      if (f->table == t) f->table = 0;
    mm_free(t, 0);
    sc_put32(rec, col, 0);
    return;
  }
  mm_splice(t, 1, static_cast<uint32_t>(at), ENTRY, nullptr, 0);
}

void free_watcher(mm_handle w) {
  watch_header h = read_header(w);
  if (h.program) qp_free(h.program);
  if (h.created_flags & BD_WATCH_PATH_COMPARE) {
    bd_value c;
    std::memcpy(&c, static_cast<uint8_t *>(mm_deref(w, 0)) + value_copy_offset(h), sizeof c);
    bd_value_data_release(&c);
  }
  mm_free(w, 0);
}

// Runs the watcher's path from the occurrence: 1 when the watcher is to be
// called. The path's program is compiled once and kept with the watcher.
int path_passes(mm_handle w, bd_log_walk_state *walk) {
  watch_header h = read_header(w);
  if (!(h.flags & (BD_WATCH_PATH_COMPARE | BD_WATCH_PATH_OUTPUT)) || h.n_path == 0 || !h.path_value) return 1;
  qp_handle prog = h.program;
  if (qp_stale(prog)) {
    std::vector<uint32_t> roles = read_list(w, h.n_rel + h.n_attr, h.n_path);
    qp_handle holder = 0;
    qp_begin(&holder);
    for (uint16_t i = 0; i < h.n_path; ++i) {
      qp_op(bd_join, i == 0 ? bd_arg(0) : bd_tmp(i - 1), qp_rec(roles[i]), bd_tmp(i));
      qp_op(bd_outer);
    }
    if (h.flags & BD_WATCH_PATH_COMPARE) qp_op(bd_eq, bd_tmp(h.n_path - 1), bd_arg(1));
    else qp_op(bd_dupl, bd_arg(1), bd_tmp(h.n_path - 1));
    qp_end();
    prog = holder;
    h = read_header(w);
    h.program = prog;
    write_header(w, h);
  }
  bd_value occ = walk->occurrence;
  if (h.flags & BD_WATCH_PATH_COMPARE) {
    bd_value c;
    std::memcpy(&c, static_cast<uint8_t *>(mm_deref(w, 0)) + value_copy_offset(h), sizeof c);
    return qp_run_once(prog, &occ, &c);
  }
  return qp_run_once(prog, &occ, h.path_value);
}

void notify(bd_log_walk_state *walk, mm_handle table, bd_watch_event ev) {
  notify_frame frame{table, 0, g_frames};
  g_frames = &frame;
  struct pop {
    notify_frame *f;
    ~pop() { g_frames = f->prev; }
  } popper{&frame};
  uint16_t code = ev.code;
  while (frame.table && frame.offset >= 0 && uint32_t(frame.offset) + ENTRY <= mm_size(frame.table)) {
    uint16_t flags;
    mm_handle w;
    const uint8_t *p = static_cast<const uint8_t *>(mm_deref(frame.table, 0)) + frame.offset;
    std::memcpy(&flags, p, 2);
    std::memcpy(&w, p + 2, 4);
    watch_header h = read_header(w);
    if ((code & flags) != code || (code & h.flags) != code || h.deleted) {
      frame.offset += ENTRY;
      continue;
    }
    if (!path_passes(w, walk)) {
      frame.offset += ENTRY;
      continue;
    }
    h = read_header(w);
    if (h.deleted || (code & h.flags) != code) {  // deleted by its own path's run
      frame.offset += ENTRY;
      continue;
    }
    ++h.in_use;
    write_header(w, h);
    uint8_t *base = static_cast<uint8_t *>(*mm_lock(w, 1));
    ev.watcher = w;
    ev.parameters = (h.flags & BD_WATCH_PARAMS) && h.params_size ? base + params_offset(h) : nullptr;
    err_code c = err_protect([&] { h.callback(&ev); });
    mm_unlock(w, 1);
    watch_header after = read_header(w);
    --after.in_use;
    write_header(w, after);
    if (after.deleted && after.in_use == 0) free_watcher(w);
    if (c) err_raise(c);
    frame.offset += ENTRY;
  }
}

}  // namespace

uint32_t bd_watch_create(uint16_t flags, bd_watch_fn callback, const bd_watch_parts &parts) {
  if (!(flags & BD_WATCH_COMMIT_PHASE)) flags |= BD_WATCH_AFTER_COMMIT;
  watch_header h{};
  h.flags = flags;
  h.created_flags = flags;
  h.callback = callback;
  h.n_rel = (flags & BD_WATCH_REL_LIST) ? static_cast<uint16_t>(parts.relations.size()) : 0;
  h.n_attr = (flags & BD_WATCH_ATTR_LIST) ? static_cast<uint16_t>(parts.attributes.size()) : 0;
  bool path = flags & (BD_WATCH_PATH_COMPARE | BD_WATCH_PATH_OUTPUT);
  h.n_path = path ? static_cast<uint16_t>(parts.path.size()) : 0;
  h.path_value = path ? parts.path_value : nullptr;
  if (path && h.n_path && !h.path_value) err_raise(BD_ERR_GENERAL);
  h.params_size = (flags & BD_WATCH_PARAMS) && parts.params ? parts.params_size : 0;
  bool copy = (flags & BD_WATCH_PATH_COMPARE) && h.path_value;
  if (!copy) h.created_flags &= static_cast<uint16_t>(~BD_WATCH_PATH_COMPARE);
  uint32_t size = value_copy_offset(h) + (copy ? sizeof(bd_value) : 0);
  mm_handle w = mm_alloc(1, size);
  uint8_t *p = static_cast<uint8_t *>(mm_deref(w, 1));
  std::memset(p, 0, size);
  std::memcpy(p, &h, sizeof h);
  uint32_t off = sizeof h;
  if (h.n_rel) std::memcpy(p + off, parts.relations.data(), 4u * h.n_rel);
  off += 4u * h.n_rel;
  if (h.n_attr) std::memcpy(p + off, parts.attributes.data(), 4u * h.n_attr);
  off += 4u * h.n_attr;
  if (h.n_path) std::memcpy(p + off, parts.path.data(), 4u * h.n_path);
  off += 4u * h.n_path;
  if (h.params_size) std::memcpy(p + off, parts.params, h.params_size);
  if (copy) {
    bd_value c;
    bd_call_dupl(&c, h.path_value);
    bd_value_data_addref(&c);
    std::memcpy(static_cast<uint8_t *>(mm_deref(w, 1)) + value_copy_offset(h), &c, sizeof c);
  }
  if (flags & BD_WATCH_INSERT_RELS)
    for (uint32_t r : parts.relations.first(h.n_rel)) append_entry(r, cell_column(true, flags), flags, w);
  if (flags & BD_WATCH_INSERT_ATTRS)
    for (uint32_t a : parts.attributes.first(h.n_attr)) append_entry(a, cell_column(false, flags), flags, w);
  if (!g_all) tab_create(&g_all, 0, 4, 4096, 4);
  tab_insert(g_all, -1, &w, 1);
  return w;
}

void bd_watch_delete(uint32_t w) {
  if (!w) return;
  watch_header h = read_header(w);
  if (h.deleted) return;
  uint16_t f = h.created_flags;
  if (f & BD_WATCH_INSERT_RELS)
    for (uint32_t r : read_list(w, 0, h.n_rel)) remove_entry(r, cell_column(true, f), w);
  if (f & BD_WATCH_INSERT_ATTRS)
    for (uint32_t a : read_list(w, h.n_rel, h.n_attr)) remove_entry(a, cell_column(false, f), w);
  if (g_all) {
    tab_remove_value(g_all, &w);
  }
  if (h.in_use) {
    h = read_header(w);
    h.flags = 0;
    h.deleted = 1;
    write_header(w, h);
    return;
  }
  free_watcher(w);
}

void bd_watch_set_params(uint32_t w, uint16_t what, const void *params, uint16_t size) {
  if (what != 0x20 || !w) return;
  watch_header h = read_header(w);
  uint32_t old_size = mm_size(w);
  uint32_t at = params_offset(h);
  std::vector<uint8_t> bytes(old_size);
  std::memcpy(bytes.data(), mm_deref(w, 0), old_size);
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + at);
  if (size) out.insert(out.end(), static_cast<const uint8_t *>(params), static_cast<const uint8_t *>(params) + size);
  out.insert(out.end(), bytes.begin() + at + h.params_size, bytes.end());
  h.params_size = size;
  if (size) h.flags |= BD_WATCH_PARAMS;
  else h.flags &= static_cast<uint16_t>(~BD_WATCH_PARAMS);
  if (h.deleted) h.flags = 0;
  std::memcpy(out.data(), &h, sizeof h);
  // A watcher whose callback runs is locked: a new size raises
  // MM_ERR_LOCKED there (its event's parameter pointer stays valid).
  if (out.size() != old_size) mm_realloc(w, static_cast<uint32_t>(out.size()), 0);
  std::memcpy(mm_deref(w, 1), out.data(), out.size());
}

void bd_watch_notify_table(bd_log_walk_state *walk, mm_handle table, uint16_t code) {
  bd_watch_event ev;
  ev.walk = walk;
  ev.status = walk->status;
  ev.relation = walk->relation;
  ev.code = code;
  notify(walk, table, ev);
}

void bd_watch_notify_attr_table(bd_log_walk_state *walk, mm_handle table, uint16_t code) {
  if (walk->status == BD_AJOUTER) code |= 0x0200;
  else if (walk->status == BD_DETRUIRE) code |= 0x0400;
  bd_watch_event ev;
  ev.walk = walk;
  ev.status = walk->status;
  ev.relation = sc32(walk->attribute, ATTR::pmcomp);
  ev.attribute = walk->attribute;
  ev.values = &walk->pair;
  ev.code = code;
  notify(walk, table, ev);
}

void bd_watch_notify_all() {
  bool commit = bd_committing != 0;
  uint16_t phase = commit ? 0x0080 : 0x0100;
  if (bd_loaded) phase |= 0x0800;
  bd_log_walk_state *w = bd_log_walk_begin();
  while (bd_log_walk_next()) {
    uint16_t code = 0;
    switch (w->status) {
      case BD_AJOUTER: code = BD_NOTIFY_ADDED; break;
      case BD_DETRUIRE: code = BD_NOTIFY_DELETED; break;
      case BD_MODIFIER: code = BD_NOTIFY_MODIFIED; break;
      default: break;
    }
    if (code && w->occ_event)
      if (mm_handle t = sc32(w->relation, commit ? COMP::trig_update : COMP::trig_read))
        bd_watch_notify_table(w, t, static_cast<uint16_t>(code | phase));
    bd_log_attrs_begin();
    while (bd_log_attrs_next()) {
      if (mm_handle t = sc32(w->attribute, commit ? ATTR::trig_update : ATTR::trig_read))
        bd_watch_notify_attr_table(w, t, static_cast<uint16_t>(BD_NOTIFY_VALUE | phase));
    }
    bd_log_attrs_end();
  }
  bd_log_walk_end();
  if (!commit && g_prev) g_prev();
}

uint32_t bd_watch_count() { return g_all ? static_cast<uint32_t>(tab_count(g_all)) : 0; }

void bd_watch_module_init() {
  g_frames = nullptr;
  g_all = 0;
  tab_create(&g_all, 0, 4, 4096, 4);
  bd_sublog_pass = bd_watch_notify_all;
  g_prev = nullptr;
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, bd_watch_notify_all, &g_prev);
}

void bd_watch_module_term() {
  // The list of every watcher goes with the module (an engine started again
  // makes its own). Watchers still registered are not freed here: their
  // tables hang on schema records that may be gone by now.
  if (g_all) tab_destroy(g_all);
  g_all = 0;
  g_frames = nullptr;
  g_prev = nullptr;
  if (bd_sublog_pass == bd_watch_notify_all) bd_sublog_pass = nullptr;
}
