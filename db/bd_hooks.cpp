// The operation hooks of the data base engine: one cell per hook holding
// its current handler, the history of installations through which removal
// repairs the chain, and the two helpers that read or write several
// attributes of one occurrence through query operations.
#include <vector>

#include "db/bd.h"
#include "db/bd_group.h"
#include "db/qp.h"

bd_hook_fn bd_hook_cells[BD_HOOK_COUNT] = {};

namespace {

struct history_entry {
  bd_hook_fn handler;
  bd_hook_fn *previous;  // the installer's variable, or null
  int16_t enabled;
};

struct hook_history {
  bool created = false;
  std::vector<history_entry> entries;
};

hook_history g_history[BD_HOOK_COUNT];

bool has_cell(int hook) {
  if (hook < 0 || hook >= BD_HOOK_COUNT) return false;
  return hook <= 3 || hook == BD_HOOK_LIKE || hook == BD_HOOK_DUPL || hook >= BD_HOOK_RESERVED_27;
}

hook_history &history_of(int hook) {
  if (hook < 0 || hook >= BD_HOOK_COUNT || !g_history[hook].created) err_raise(BD_ERR_GENERAL);
  return g_history[hook];
}

}  // namespace

int bd_hook_has_cell(int hook) { return has_cell(hook) ? 1 : 0; }

void bd_hook_install(int hook, bd_hook_fn handler, bd_hook_fn *previous) {
  if (!has_cell(hook)) err_raise(BD_ERR_GENERAL);
  hook_history &h = g_history[hook];
  h.created = true;
  h.entries.push_back({handler, previous, 1});
  if (previous) *previous = bd_hook_cells[hook];
  if (handler) bd_hook_cells[hook] = handler;
}

void bd_hook_remove(int hook, bd_hook_fn handler) {
  hook_history &h = history_of(hook);
  int32_t count = 0;
  int32_t i = bd_hook_find(hook, handler, &count);
  if (i >= count) return;  // not installed: nothing to undo
  history_entry removed = h.entries[static_cast<size_t>(i)];
  // The handler the removed one called: from its previous variable, or,
  // without one, the newest earlier installation that set a handler.
  bd_hook_fn before = nullptr;
  if (removed.previous) {
    before = *removed.previous;
  } else {
    for (int32_t j = i - 1; j >= 0 && !before; --j) before = h.entries[static_cast<size_t>(j)].handler;
  }
  if (bd_hook_cells[hook] == handler) bd_hook_cells[hook] = before;
  // Later installers that call the removed handler now call its
  // predecessor (normally just the one installed right after it).
  for (size_t j = static_cast<size_t>(i) + 1; j < h.entries.size(); ++j) {
    bd_hook_fn *var = h.entries[j].previous;
    if (var && *var == handler) *var = before;
  }
  h.entries.erase(h.entries.begin() + i);
}

int32_t bd_hook_find(int hook, bd_hook_fn handler, int32_t *count) {
  hook_history &h = history_of(hook);
  int32_t n = static_cast<int32_t>(h.entries.size());
  if (count) *count = n;
  for (int32_t i = 0; i < n; ++i)
    if (h.entries[static_cast<size_t>(i)].handler == handler) return i;
  return n;
}

void bd_hooks_reset() {
  for (int i = 0; i < BD_HOOK_COUNT; ++i) {
    bd_hook_cells[i] = nullptr;
    g_history[i].created = false;
    g_history[i].entries.clear();
  }
}

namespace {
void attrs_op(qp_opcode op, const qp_arg &occ, std::initializer_list<qp_attr_pair> pairs) {
  for (const qp_attr_pair &p : pairs) {
    if (p.attr.kind == qp_arg::NONE) break;  // a null attribute ends the list
    const qp_arg args[] = {occ, p.attr, p.value, qp_arg()};
    qp_op_list(op, args, 3);
  }
}
}  // namespace

void bd_read_attrs(qp_arg occ, std::initializer_list<qp_attr_pair> pairs) { attrs_op(bd_consulter, occ, pairs); }

void bd_write_attrs(qp_arg occ, std::initializer_list<qp_attr_pair> pairs) { attrs_op(bd_modifier, occ, pairs); }
