// The context registry and the presentation's queries: the context of the
// diagram that shows any occurrence (built on first use for a live
// diagram), contexts by model and by window, and the eighteen compiled
// programs through which drawing, hit testing and selection read and update
// a diagram's representations.
//
// Every context returned here is locked once for the caller, who gives it
// back with diag_context_unlock (a context dropped meanwhile is freed at its
// last lock).
//
// Query arguments that are not data base values travel in a bd_value's
// first half: a context as its handle (diag_ctx_value), a plain rectangle
// as its geo_rect (diag_rect_value), a caller's test function and its
// parameter as pointers (diag_fn_value, diag_ptr_value). The programs hand
// them to their test callbacks unchanged.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"
#include "platform/win.h"

struct diag_context;
struct diag_doc_class;

constexpr err_code DIAG_ERR_NO_LINK = 4353;  // no diagram, project or presentation root link

// ---- The registry -------------------------------------------------------------------

// The context of the diagram that shows the occurrence, locked, or 0. A
// reference whose first half is flagged NULL stands for an occurrence that
// the change walk is deleting: the flag is cleared (in the caller's value
// too) and its links are read as they were before the pending changes.
// Raises DIAG_ERR_NO_LINK for a relation with none of the links.
mm_handle diag_context_of(bd_value *occurrence);
// The same without building a context (for watchers that run inside a
// commit, which may still roll back).
mm_handle diag_context_lookup(bd_value *occurrence);
// The model id of that context, or 0 (the context is given back).
uint32_t diag_context_model_id(bd_value *occurrence);
// The first context of the model, locked, or 0.
mm_handle diag_context_by_model(uint32_t model);
// The locked data record of a framework window (its context for a drawing
// window), or 0 when the window has none.
mm_handle diag_window_data(HWND window);
// The document kind of a locked context (given back), or null for 0.
diag_doc_class *diag_context_document_kind(mm_handle ctx);
// Gives back one lock of a context; frees a dropped context at its last.
void diag_context_unlock(mm_handle ctx);

// ---- Argument values ------------------------------------------------------------------

inline bd_value diag_ctx_value(mm_handle ctx) {
  bd_value v;
  v.null1 = 0;
  v.set_h1(ctx);
  return v;
}
inline mm_handle diag_ctx_of_value(const bd_value *v) { return v ? v->h1() : 0; }
inline bd_value diag_rect_value(const geo_rect &r) {
  bd_value v;
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}
inline geo_rect diag_rect_of(const bd_value *v) {
  geo_rect r{};
  std::memcpy(&r, v->data1, sizeof r);
  return r;
}
inline bd_value diag_ptr_value(const void *p) {
  bd_value v;
  v.null1 = 0;
  std::memcpy(v.data1, &p, sizeof p);
  return v;
}
inline void *diag_ptr_of(const bd_value *v) {
  void *p = nullptr;
  std::memcpy(&p, v->data1, sizeof p);
  return p;
}
inline bd_value diag_fn_value(qp_cmp_fn fn) {
  bd_value v;
  v.null1 = 0;
  std::memcpy(v.data1, &fn, sizeof fn);
  return v;
}

// ---- Queries --------------------------------------------------------------------------

// The query numbers (arguments as listed; "ctx" a diag_ctx_value, "rect" a
// diag_rect_value).
enum : int {
  DIAG_Q_DIAGRAMS = 0,         // 0 out diagram
  DIAG_Q_DRAW = 1,             // 0 ctx, 1 diagram, 2 rect, 3 out rep, 4 surf, 5 est_evidence,
                               // 6 couleur, 7 coul_bgd, 8 coul_txt, 9 le_role
  DIAG_Q_DRAW_SELECTED = 2,    // as 1, selected only
  DIAG_Q_HIT = 3,              // 0 ctx, 1 diagram, 2 rect, 3 rep, 4 est_select, 5 est_evidence,
                               // 6 surf, 7 le_role; topmost first
  DIAG_Q_SELECT_ALL = 4,       // updating: 0 diagram, 1 TRUE or FALSE
  DIAG_Q_SELECTION = 5,        // updating cursor: 0 diagram, 1 rep, 2 le_role
  DIAG_Q_HIDDEN = 6,           // 0 diagram, 1 rep
  DIAG_Q_HIT_SELECTED = 7,     // 0 ctx, 1 diagram, 2 rect, 3 rep, 4 est_evidence, 5 surf, 6 le_role
  DIAG_Q_INSIDE = 8,           // 0 ctx, 1 diagram, 2 rect, 3 rep, 4 est_select, 5 role
  DIAG_Q_SELECTED_RECTS = 9,   // 0 diagram, 1 rep, 2 surf
  DIAG_Q_RECTS = 10,           // 0 diagram, 1 rep, 2 surf
  DIAG_Q_MOVE = 11,            // updating cursor: 0 diagram, 1 rep, 2 le_role, 3 surf,
                               // 4 test (diag_fn_value), 5 its parameter
  DIAG_Q_OBJECT_REPS = 12,     // 0 object, 1 link attribute (qp_rec_value), 2 out role, 3 rep, 4 surf
  DIAG_Q_SELECTED_ROLES = 13,  // updating cursor: 0 diagram, 1 rep, 2 le_role
  DIAG_Q_PLACEMENT = 14,       // 0 rep, 1 le_diagramme, 2 surf, 3 est_evidence, 4 le_role
  DIAG_Q_CLICK = 15,           // as 3, and 8 the collecting test's value
  DIAG_Q_SELECT_ALLOWED = 16,  // updating: 0 diagram, 1 ctx, 2 TRUE or FALSE
  DIAG_Q_COLOURS = 17,         // 0 rep, 1 couleur, 2 coul_bgd, 3 coul_txt
};
constexpr int DIAG_QUERY_COUNT = 18;

// The compiled program of the number, compiled on first use and again when
// stale. Query 15's collecting test is diag_click_collect.
qp_handle diag_query(int number);
// Empties the cache (the programs are not freed).
void diag_query_reset();
// Frees the cached programs and empties the cache (the presentation's
// finish, so that nothing of a closed session stays allocated).
void diag_query_free();

// The pointer tool's collecting test of query 15 (representation, the
// caller's value): records the candidate and always passes. The pointer
// tool may replace it before the first use of query 15.
extern qp_cmp_fn diag_click_collect;

// The selected representations of a diagram with their roles, in the order
// of its link to them, read without a transaction (the updating cursors 5
// and 13 open one, whose commit counts as a change even when nothing is
// written): for commands that may still be cancelled or find nothing to do.
struct diag_rep_role {
  bd_value rep, role;
};
std::vector<diag_rep_role> diag_selected_reps(const bd_value &diagram);

// ---- Test callbacks of the programs ---------------------------------------------------

// The closed rectangles overlap (signed comparisons).
int16_t diag_rect_intersects(const bd_value *rect_value, const bd_value *rect);
// The value's rectangle lies wholly inside the other (bounds included).
int16_t diag_rect_inside(const bd_value *rect_value, const bd_value *rect);
// The role's method does not exclude it in the context (action 30).
int16_t diag_rep_not_excluded(const bd_value *role, const bd_value *ctx);
// The role's method accepts Select All (action 34).
int16_t diag_rep_accepts(const bd_value *role, const bd_value *ctx);
// The relation of a role reference (0 for NULL).
uint32_t diag_role_relation(const bd_value *role);
