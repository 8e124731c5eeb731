// The spatial index of a diagram's representations: a uniform grid of
// cells over their rectangles, kept in step after each commit, undo and
// redo; and the hit rows read through it.
#include "presentation/diag_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"

using namespace schema_col;

namespace {

uint32_t attr(int i) { return diag_schema.attr[i]; }
uint32_t entity(int i) { return diag_schema.entity[i]; }
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h ? bd_occ_relation(&h) : 0;
}

bd_value rd(const bd_value &occ, int slot) { return diag_access::read(occ, attr(slot)); }
bd_value linked(const bd_value &occ, int slot) { return diag_access::linked(occ, attr(slot)); }

// Bounds are inclusive, so rectangles that only share an edge meet: x 0..10 and x 10..20 do, x
// 0..10 and x 11..20 do not.
bool meets(const geo_rect &a, const geo_rect &b) {
  return a.x_max >= b.x_min && b.x_max >= a.x_min && a.y_max >= b.y_min && b.y_max >= a.y_min;
}

// Cells a representation may cover before it is kept apart among the
// large ones, which every question examines.
constexpr int64_t MAX_CELLS_PER_ENTRY = 256;
// A question covering more cells than this examines every entry instead.
constexpr int64_t MAX_CELLS_PER_QUESTION = 4096;
// Bounds of the side computed in build. The lower one also keeps the divisor in cell_of above
// zero; EMPTY_CELL serves a diagram that had no rectangle when its index was built.
constexpr int32_t MIN_CELL = 1000;
constexpr int32_t MAX_CELL = 1000000;
constexpr int32_t EMPTY_CELL = 5000;

// A slot of grid::entries. Removal clears live and puts the slot on the free list, so its position
// stays valid for the others; mark is the number of the last question that examined it.
struct entry {
  bd_value rep;
  geo_rect rect{};
  uint32_t numero = 0;
  bool live = false;
  bool large = false;
  bool numbered = false;
  uint32_t mark = 0;
};

// Invariant: each live entry is in by_rep and either in large or in every cell its rectangle
// covers. The cell side must not change once an entry is filed, because unfile computes the cells
// again from it.
struct grid {
  uint32_t instance = 0;
  uint32_t diagram = 0;
  uint8_t identity[6]{};
  int32_t cell = EMPTY_CELL;
  std::vector<entry> entries;
  std::vector<uint32_t> free;
  std::unordered_map<uint32_t, uint32_t> by_rep;
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
  std::vector<uint32_t> large;
  uint32_t unnumbered = 0;  // entries without a numero: the index does not answer
  uint32_t mark = 0;

  // Rounds down for negative coordinates too. With a side of 5000, 4999 gives 0, -1 gives -1,
  // -5000 gives -1 and -5001 gives -2; plain division would merge both sides of the origin into
  // cell 0. Working in 64 bits lets the smallest int32_t be negated.
  int64_t cell_of(int32_t v) const {
    int64_t c = cell;
    int64_t x = v;
    return x >= 0 ? x / c : -((-x + c - 1) / c);
  }
  // The x cell takes the high half, the y cell the low half. Going through uint32_t stops a
  // negative y from spreading its sign into the x half: (2, -1) becomes 0x00000002FFFFFFFF.
  static uint64_t key(int64_t cx, int64_t cy) {
    return (uint64_t(uint32_t(int32_t(cx))) << 32) | uint32_t(int32_t(cy));
  }
  bool span(const geo_rect &r, int64_t *x0, int64_t *y0, int64_t *x1, int64_t *y1) const {
    *x0 = cell_of(r.x_min);
    *x1 = cell_of(r.x_max);
    *y0 = cell_of(r.y_min);
    *y1 = cell_of(r.y_max);
    // Both ends count: 16 by 16 cells make 256 and are filed in cells, 17 by 16 make 272 and go to
    // large.
    return (*x1 - *x0 + 1) * (*y1 - *y0 + 1) <= MAX_CELLS_PER_ENTRY;
  }

  void file(uint32_t i) {
    entry &e = entries[i];
    int64_t x0, y0, x1, y1;
    e.large = !span(e.rect, &x0, &y0, &x1, &y1);
    if (e.large) {
      large.push_back(i);
      return;
    }
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t y = y0; y <= y1; ++y) cells[key(x, y)].push_back(i);
  }
  // Must run while rect and large still hold what file used, otherwise the index would stay behind
  // in cells that are not visited.
  void unfile(uint32_t i) {
    entry &e = entries[i];
    if (e.large) {
      large.erase(std::find(large.begin(), large.end(), i));
      return;
    }
    int64_t x0, y0, x1, y1;
    span(e.rect, &x0, &y0, &x1, &y1);
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t y = y0; y <= y1; ++y) {
        auto it = cells.find(key(x, y));
        if (it == cells.end()) continue;
        auto &v = it->second;
        auto p = std::find(v.begin(), v.end(), i);
        // The last index fills the hole, so order within a cell is not kept; diag_index_candidates
        // sorts its results anyway.
        if (p != v.end()) {
          *p = v.back();
          v.pop_back();
        }
        // Dropping emptied cells keeps cells.size() a count of occupied cells, which gather relies
        // on to choose its method.
        if (v.empty()) cells.erase(it);
      }
  }

  // The representation must not be in this grid already, or by_rep would lose track of the older
  // slot. Callers run leave first.
  void insert(const bd_value &rep, const geo_rect &r, bool numbered, uint32_t numero) {
    uint32_t i;
    if (!free.empty()) {
      i = free.back();
      free.pop_back();
    } else {
      i = uint32_t(entries.size());
      entries.emplace_back();
    }
    entry &e = entries[i];
    e.rep = rep;
    e.rect = r;
    e.numero = numero;
    e.live = true;
    e.mark = 0;
    e.numbered = numbered;
    if (!numbered) ++unnumbered;
    by_rep[rep.h1()] = i;
    file(i);
  }
  void remove(uint32_t rep) {
    auto it = by_rep.find(rep);
    if (it == by_rep.end()) return;
    uint32_t i = it->second;
    by_rep.erase(it);
    unfile(i);
    entry &e = entries[i];
    if (!e.numbered) --unnumbered;
    e.live = false;
    e.mark = 0;
    free.push_back(i);
  }

  // The pointers put in out lead into entries, so they hold only until the next insert.
  void gather(const geo_rect &area, std::vector<const entry *> *out) {
    // A new number per question makes an entry found in several cells come out once. When the
    // counter wraps to 0 the old marks are wiped, since 0 means never examined.
    if (++mark == 0) {
      for (entry &e : entries) e.mark = 0;
      mark = 1;
    }
    auto take = [&](uint32_t i) {
      entry &e = entries[i];
      if (e.mark == mark) return;
      e.mark = mark;
      if (meets(e.rect, area)) out->push_back(&e);
    };
    int64_t x0 = cell_of(area.x_min), x1 = cell_of(area.x_max), y0 = cell_of(area.y_min), y1 = cell_of(area.y_max);
    if (x1 < x0 || y1 < y0) return;
    int64_t n = (x1 - x0 + 1) * (y1 - y0 + 1);
    // When the area covers more cells than are occupied, walking the entries replaces mostly empty
    // lookups: with 3 occupied cells, an area of 2 by 2 already takes this path. The walk includes
    // the large entries, hence the early return.
    if (n > MAX_CELLS_PER_QUESTION || n > int64_t(cells.size())) {
      for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].live) take(i);
      return;
    }
    for (int64_t x = x0; x <= x1; ++x)
      for (int64_t y = y0; y <= y1; ++y) {
        auto it = cells.find(key(x, y));
        if (it == cells.end()) continue;
        for (uint32_t i : it->second) take(i);
      }
    for (uint32_t i : large) take(i);
  }
};

bool g_installed = false;
std::vector<uint32_t> g_watchers;
// Indexes by diagram handle; which index holds each representation.
std::unordered_map<uint32_t, std::unique_ptr<grid>> g_grids;
// Maps a representation to the diagram it was filed under, so it can be removed even after its own
// diagram link has changed.
std::unordered_map<uint32_t, uint32_t> g_member;

bool identity_of(const bd_value &diagram, uint8_t out[6]) {
  mm_handle h = diagram.h1();
  const uint8_t *id = h ? bd_occ_identity(&h) : nullptr;
  if (!id) return false;
  std::memcpy(out, id, 6);
  return true;
}

// The members are erased through by_rep before the grid goes, as that map is the only list of
// them.
void forget(uint32_t diagram) {
  auto it = g_grids.find(diagram);
  if (it == g_grids.end()) return;
  for (auto &[rep, i] : it->second->by_rep) g_member.erase(rep);
  g_grids.erase(it);
}

void leave(uint32_t rep) {
  auto it = g_member.find(rep);
  if (it == g_member.end()) return;
  auto g = g_grids.find(it->second);
  if (g != g_grids.end()) g->second->remove(rep);
  g_member.erase(it);
}

// Files a live representation into its diagram's index, when there is one.
void place(const bd_value &rep) {
  bd_value diagram = rd(rep, DIAG_A_REP_LE_DIAGRAMME);
  if (diagram.null1 || !diagram.h1()) return;
  auto it = g_grids.find(diagram.h1());
  // A diagram without an index needs nothing here: build reads all its representations at the
  // first question.
  if (it == g_grids.end()) return;
  grid &g = *it->second;
  bd_value surf = rd(rep, DIAG_A_REP_SURF), n = rd(rep, DIAG_A_REP_NUMERO);
  // A representation without a rectangle meets nothing: it is left out.
  if (surf.null1) return;
  geo_rect r = diag_rect_of(&surf);
  g.insert(rep, r, !n.null1, n.null1 ? 0 : bd_rd32(n.data1, 0));
  g_member[rep.h1()] = diagram.h1();
}

// After a commit, an undo or a redo: each representation touched is read
// again; a deleted diagram's index is forgotten.
void on_change(bd_watch_event *e) {
  bd_value occ = e->walk->occurrence;
  uint32_t rel = relation_of(occ);
  const bool deleted = e->attribute == 0 && e->status == 1;
  if (rel == entity(DIAG_E_DIAGRAMME)) {
    if (deleted || bd_occ_state(&occ) != 1) forget(occ.h1());
    return;
  }
  if (rel != entity(DIAG_E_REP_GRAPHIQUE)) return;
  // Removal comes first whatever changed, then place files the current state. A move, a new number
  // and a change of diagram thus all take the same path, and no stale entry remains.
  leave(occ.h1());
  if (deleted || bd_occ_state(&occ) != 1) return;
  place(occ);
}

// The data base at rest: no transaction open, no commit or notification
// under way.
bool at_rest() { return g_installed && bd_ws.depth == 0 && !bd_committing && !bd_notifying(); }

// Runs only from build, so the indexes of a closed instance stay in memory until another index is
// built.
void purge_closed_instances() {
  const std::vector<uint32_t> &live = bd_instance_list();
  for (auto it = g_grids.begin(); it != g_grids.end();) {
    if (std::find(live.begin(), live.end(), it->second->instance) == live.end()) {
      for (auto &[rep, i] : it->second->by_rep) g_member.erase(rep);
      it = g_grids.erase(it);
    } else {
      ++it;
    }
  }
}

grid *build(const bd_value &diagram) {
  forget(diagram.h1());
  purge_closed_instances();
  auto g = std::make_unique<grid>();
  g->instance = bd_db_current();
  g->diagram = diagram.h1();
  if (!identity_of(diagram, g->identity)) return nullptr;
  struct row {
    bd_value rep;
    geo_rect r;
    bool numbered;
    uint32_t numero;
  };
  // Rows are collected before anything is filed, because the cell side depends on their mean size.
  std::vector<row> rows;
  {
    bd_value d = diagram, rep, surf;
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_RECTS), &d, &rep, &surf));
    while (cur.next()) {
      if (surf.null1) continue;
      bd_value n = rd(rep, DIAG_A_REP_NUMERO);
      rows.push_back(row{rep, diag_rect_of(&surf), !n.null1, n.null1 ? 0 : bd_rd32(n.data1, 0)});
    }
    cur.close();
  }
  // Cells about twice the mean representation's larger side.
  if (!rows.empty()) {
    double sum = 0;
    for (const row &r : rows)
      sum += double(std::max(int64_t(r.r.x_max) - r.r.x_min, int64_t(r.r.y_max) - r.r.y_min));
    // Larger sides of 3000 and 5000 give 2 * 8000 / 2 = 8000; a mean of 200 would give 400 and is
    // raised to 1000.
    g->cell = int32_t(std::clamp(2.0 * sum / double(rows.size()), double(MIN_CELL), double(MAX_CELL)));
  }
  grid *out = g.get();
  g_grids[diagram.h1()] = std::move(g);
  for (const row &r : rows) {
    // Takes the representation out of any index that still holds it, this one included, so a row
    // returned twice leaves one entry.
    leave(r.rep.h1());
    out->insert(r.rep, r.r, r.numbered, r.numero);
    g_member[r.rep.h1()] = diagram.h1();
  }
  return out;
}

grid *grid_of(mm_handle ctx) {
  const bd_value diagram = at(ctx)->diagram;
  if (diagram.null1 || !diagram.h1()) return nullptr;
  auto it = g_grids.find(diagram.h1());
  if (it != g_grids.end()) {
    uint8_t id[6];
    grid &g = *it->second;
    // The handle alone is not enough to reuse an index: instance and identity must match too.
    // Otherwise build drops the old index and makes a new one.
    if (g.instance == bd_db_current() && identity_of(diagram, id) && std::memcmp(id, g.identity, 6) == 0)
      return &g;
  }
  return build(diagram);
}

}  // namespace

void diag_index_forget_all() {
  g_grids.clear();
  g_member.clear();
}

// Existing indexes are dropped even when the watch is already in place; the watch itself is
// created once.
void diag_index_watch_install() {
  diag_index_forget_all();
  if (g_installed) return;
  uint32_t rels[] = {entity(DIAG_E_REP_GRAPHIQUE), entity(DIAG_E_DIAGRAMME)};
  uint32_t attrs[8];
  size_t n = 0;
  // Attributes that resolve to 0 are left out. At most 3 slots and 4 sides are added, within the 8
  // places.
  for (int slot : {DIAG_A_REP_SURF, DIAG_A_REP_NUMERO, DIAG_A_REP_LE_DIAGRAMME})
    if (attr(slot)) attrs[n++] = attr(slot);
  // The rectangle's sides are attributes of their own.
  uint32_t rep = entity(DIAG_E_REP_GRAPHIQUE);
  for (const char *side : {"surf_gauche", "surf_bas", "surf_droite", "surf_haut"})
    if (uint32_t a = schema_relation_attr_by_name(rep, side)) attrs[n++] = a;
  bd_watch_parts parts;
  parts.relations = rels;
  parts.attributes = std::span<const uint32_t>(attrs, n);
  const uint16_t flags = BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_VALUE | BD_WATCH_LOAD | BD_WATCH_INSERT_ATTRS |
                         BD_WATCH_INSERT_RELS | BD_WATCH_ATTR_LIST | BD_WATCH_REL_LIST;
  g_watchers = {bd_watch_create(flags, on_change, parts)};
  g_installed = true;
}

void diag_index_watch_remove() {
  for (uint32_t w : g_watchers) bd_watch_delete(w);
  g_watchers.clear();
  // With this cleared, at_rest fails and hit rows go through the query, so no index is built that
  // nothing would keep in step.
  g_installed = false;
  diag_index_forget_all();
}

// False means the index cannot answer and the caller must run the query; true with an empty list
// means nothing meets the area.
bool diag_index_candidates(mm_handle ctx, const geo_rect &area, std::vector<bd_value> *out) {
  out->clear();
  if (!ctx || !at_rest()) return false;
  grid *g = grid_of(ctx);
  // One entry without a numero is enough to refuse, since the order of the results could not be
  // established.
  if (!g || g->unnumbered) return false;
  std::vector<const entry *> found;
  g->gather(area, &found);
  // Highest numero first; equal numbers come in no fixed order.
  std::sort(found.begin(), found.end(), [](const entry *a, const entry *b) { return a->numero > b->numero; });
  out->reserve(found.size());
  for (const entry *e : found) out->push_back(e->rep);
  return true;
}

// ---- Hit rows -----------------------------------------------------------------------

diag_hit_rows::diag_hit_rows(mm_handle ctx, const geo_rect &area, int query)
    : ctx_(ctx), query_(query), area_(area) {
  indexed_ = diag_index_candidates(ctx, area, &candidates_);
  if (indexed_) return;
  ctx_value_ = diag_ctx_value(ctx);
  diagram_ = at(ctx)->diagram;
  area_value_ = diag_rect_value(area);
  // This query returns no selected column, so the member is set once here and holds for every row.
  if (query == DIAG_Q_HIT_SELECTED) {
    selected = bd_std_values.bool_true;
    cursor_.emplace(
        qp_open(diag_query(query), &ctx_value_, &diagram_, &area_value_, &rep, &outlined, &surf, &role));
  } else {
    cursor_.emplace(
        qp_open(diag_query(query), &ctx_value_, &diagram_, &area_value_, &rep, &selected, &outlined, &surf, &role));
  }
}

diag_hit_rows::~diag_hit_rows() = default;

namespace {

// A null value is neither true nor false, so row_of rejects a candidate whose EST_CACHE is null.
bool is_false(const bd_value &v) { return !v.null1 && bd_value_compare(&v, &bd_std_values.bool_false) == 0; }
bool is_true(const bd_value &v) { return !v.null1 && bd_value_compare(&v, &bd_std_values.bool_true) == 0; }

}  // namespace

// The query's conditions, in its order, for one candidate.
bool diag_hit_rows::row_of(const bd_value &candidate) {
  // The row members are filled as the tests proceed, so after a false return they hold a mix of
  // values; next returns only on a complete row.
  rep = candidate;
  if (query_ == DIAG_Q_HIT_SELECTED) {
    if (!is_true(rd(rep, DIAG_A_REP_EST_SELECT))) return false;
    selected = bd_std_values.bool_true;
  }
  surf = rd(rep, DIAG_A_REP_SURF);
  bd_value a = diag_rect_value(area_);
  if (!diag_rect_intersects(&surf, &a)) return false;
  if (!is_false(rd(rep, DIAG_A_REP_EST_CACHE))) return false;
  if (query_ != DIAG_Q_HIT_SELECTED) selected = rd(rep, DIAG_A_REP_EST_SELECT);
  outlined = rd(rep, DIAG_A_REP_EST_EVIDENCE);
  role = linked(rep, DIAG_A_REP_LE_ROLE);
  bd_value cv = diag_ctx_value(ctx_);
  return diag_rep_not_excluded(&role, &cv) != 0;
}

bool diag_hit_rows::next() {
  if (!indexed_) return cursor_ && cursor_->next() != 0;
  while (next_ < candidates_.size())
    if (row_of(candidates_[next_++])) return true;
  return false;
}
