// The spatial index of a diagram's representations, and the hit rows read
// through it.
//
// Hit testing asks which representations meet a small rectangle around the
// point, topmost first. The query that answers it walks every
// representation of the diagram; the index answers the same from a uniform
// grid of cells over the representations' rectangles, ordered by numero
// (the drawing order) reversed. It is built on the first question about a
// diagram and kept in step by after-commit watchers (also after undo and
// redo) that re-read each representation added, deleted, moved, resized,
// renumbered or given to another diagram.
//
// The index answers only when the data base is at rest: while a transaction
// is open or its commit is being notified, changes it has not heard of may
// be pending, and diag_hit_rows walks the query instead. Either way the
// rows, their columns and their order are the query's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"

// Installs and removes the watchers that keep the indexes in step; both
// forget every index.
void diag_index_watch_install();
void diag_index_watch_remove();
// Forgets every index (they are built again on the next question).
void diag_index_forget_all();

// The representations of the context's diagram whose rectangle meets the
// area (closed rectangles), topmost first (numero descending). Returns
// false, leaving out empty, when the index cannot answer now.
bool diag_index_candidates(mm_handle ctx, const geo_rect &area, std::vector<bd_value> *out);

// The rows of the hit query (DIAG_Q_HIT) or of the selected hit query
// (DIAG_Q_HIT_SELECTED) over the area, through the index when it can
// answer, else through the query itself. The columns are the query's:
// rep, est_select (TRUE for the selected query), est_evidence, surf and
// le_role. The context stays the caller's.
class diag_hit_rows {
 public:
  diag_hit_rows(mm_handle ctx, const geo_rect &area, int query);
  ~diag_hit_rows();
  diag_hit_rows(const diag_hit_rows &) = delete;
  diag_hit_rows &operator=(const diag_hit_rows &) = delete;
  bool next();
  // Whether the rows come from the index.
  bool indexed() const { return indexed_; }

  bd_value rep, selected, outlined, surf, role;

 private:
  bool row_of(const bd_value &candidate);

  mm_handle ctx_;
  int query_;
  geo_rect area_;
  bool indexed_ = false;
  std::vector<bd_value> candidates_;
  size_t next_ = 0;
  bd_value ctx_value_, diagram_, area_value_;
  std::optional<qp_cursor_guard> cursor_;
};
