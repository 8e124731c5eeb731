// The context registry and the eighteen presentation queries.
#include "presentation/diag_query.h"

#include <cstring>
#include <vector>

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_registry.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"

using namespace schema_col;

namespace {

// Finds the drawing context an occurrence belongs to, and builds the queries that drawing,
// clicking and selecting run over a diagram's representations. Context lookups return a locked
// handle; the caller gives it back through diag_context_unlock, which also destroys a dropped
// context once its last lock is gone. Query programs are built by diag_query when first needed or
// stale and then kept in g_queries; callers bind their variables by position to the bd_arg numbers
// used in emit. Some conditions call back into the methods of the roles, so the context passed to
// a query must stay in place while it runs.
uint32_t attr(int i) { return diag_schema.attr[i]; }
uint32_t entity(int i) { return diag_schema.entity[i]; }

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }


uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h ? bd_occ_relation(&h) : 0;
}

// The reference fields a context is compared on.
enum key_kind { KEY_DIAGRAM, KEY_ROOT, KEY_PROJECT };

// Reads the link of a live occurrence, or, for one that the walk is
// deleting (or a deleted one still in the log), the link's value before the
// pending changes. Returns false when the link designates nothing.
bool follow(const bd_value &occ, bool deleting, uint32_t link, bd_value *out) {
  bd_value o = occ;
  if (!link) return false;
  if (deleting || bd_occ_state(&o) == 2) {
    bd_value pair;
    // The pair carries the link before and after the pending changes; only the earlier value still
    // designates the owner of something being deleted.
    bd_occ_attr_values(&o, link, &pair);
    bd_value_take_original(out, &pair);
  } else {
    bd_call_consulter(&o, link, out);
  }
  // A link whose target has state 0 counts as designating nothing.
  return !out->null1 && bd_occ_state(out) != 0;
}

}  // namespace

// ---- The registry -------------------------------------------------------------------

void diag_context_unlock(mm_handle h) {
  if (!h) return;
  // Read while the lock is still held, because the context may be gone after it.
  bool dropped = at(h)->dropped;
  mm_unlock(h, 1);
  // With two locks on a dropped context, the first unlock leaves a count of 1 and keeps it; the
  // second reaches 0 and frees it.
  if (dropped && mm_lock_count(h) == 0) {
    // The block is raw memory from the memory manager, which knows nothing of C++ members, so the
    // destructor is run by hand before the block is freed.
    at(h)->~diag_context();
    mm_free(h, 0);
  }
}

namespace {

mm_handle context_of(bd_value *occurrence, bool build) {
  // NULL together with a handle marks an occurrence being deleted. The mark is cleared in the
  // caller's own value, so a second call with the same value would treat it as live.
  bool deleting = occurrence->null1 != 0;
  if (deleting) occurrence->null1 = 0;
  bd_value occ = *occurrence;
  if (!occ.h1()) return 0;
  uint32_t rel = relation_of(occ);
  key_kind kind = KEY_DIAGRAM;
  bd_value key;
  bool found = true;
  if (rel == entity(DIAG_E_DIAGRAMME)) {
    key = occ;
  } else if (rel == entity(DIAG_E_REP_GRAPHIQUE)) {
    found = follow(occ, deleting, attr(DIAG_A_REP_LE_DIAGRAMME), &key);
  } else if (std::strncmp(sc_str(rel, COMP::nom), "rg_", 3) == 0) {
    // These relations reach the diagram in two steps, through their representation. The second
    // step passes false, but follow still takes the original link if the representation itself is
    // already deleted.
    bd_value rep;
    found = follow(occ, deleting, schema_attr_of_relation(rel, diag_attr_le_rep_graphique), &rep) &&
            follow(rep, false, attr(DIAG_A_REP_LE_DIAGRAMME), &key);
  } else if (rel == entity(DIAG_E_PROJET)) {
    // A project or root may belong to several contexts; the first one in the registry is returned.
    kind = KEY_PROJECT;
    key = occ;
  } else if (rel == entity(DIAG_E_REPRES_ZELMOR)) {
    kind = KEY_ROOT;
    key = occ;
  } else if (uint32_t a = schema_attr_of_relation(rel, diag_attr_le_diagramme)) {
    // The links are tried from the narrowest owner to the widest: an occurrence linked to both a
    // diagram and a project is resolved by its diagram.
    found = follow(occ, deleting, a, &key);
  } else if (uint32_t b = schema_attr_of_relation(rel, diag_attr_le_repres_zelmor)) {
    kind = KEY_ROOT;
    found = follow(occ, deleting, b, &key);
  } else if (uint32_t c = schema_attr_of_relation(rel, diag_attr_le_projet)) {
    kind = KEY_PROJECT;
    found = follow(occ, deleting, c, &key);
  } else {
    // A relation with none of the known links is an error, unlike a known link that leads nowhere,
    // which gives 0.
    err_raise(DIAG_ERR_NO_LINK);
  }
  // A deleted occurrence's diagram must still be live.
  if (!found || (deleting && bd_occ_state(&key) != 1)) return 0;
  for (mm_handle h : diag_context_list()) {
    diag_context *c = at(h);
    const bd_value &mine = kind == KEY_DIAGRAM ? c->diagram : kind == KEY_ROOT ? c->root : c->project;
    if (bd_value_compare(&mine, &key) == 0) {
      // This lock belongs to the caller, who must drop it with diag_context_unlock.
      mm_lock(h, 0);
      return h;
    }
  }
  // Only a live diagram gets a context built for it.
  if (!build || kind != KEY_DIAGRAM || deleting || bd_occ_state(&key) != 1) return 0;
  return create_diagram_context(&key);
}

}  // namespace

mm_handle diag_context_of(bd_value *occurrence) { return context_of(occurrence, true); }

// Finds only contexts already in the registry and gives 0 otherwise, for callers that must not
// cause one to be built.
mm_handle diag_context_lookup(bd_value *occurrence) { return context_of(occurrence, false); }

uint32_t diag_context_model_id(bd_value *occurrence) {
  mm_handle h = diag_context_of(occurrence);
  if (!h) return 0;
  // Copied out before the unlock, which can free the context. The lookup may build a context for a
  // live diagram that has none yet.
  uint32_t model = at(h)->model;
  diag_context_unlock(h);
  return model;
}

mm_handle diag_context_by_model(uint32_t model) {
  for (mm_handle h : diag_context_list())
    if (at(h)->model == model) {
      mm_lock(h, 0);
      return h;
    }
  return 0;
}

mm_handle diag_window_data(HWND window) {
  mm_handle h = 0;
  if (window) fw_get_user_data(window, 0, sizeof h, &h);
  // The window's user data keeps only the handle; the lock taken here is the caller's to release.
  if (h) mm_lock(h, 0);
  return h;
}

diag_doc_class *diag_context_document_kind(mm_handle ctx) {
  if (!ctx) return nullptr;
  diag_doc_class *doc = at(ctx)->doc;
  // Uses up the caller's lock, so the result of a lookup can be passed in directly; the handle
  // must not be used afterwards.
  diag_context_unlock(ctx);
  return doc;
}

// ---- Test callbacks -----------------------------------------------------------------

int16_t diag_rect_intersects(const bd_value *value, const bd_value *rect) {
  if (!value || value->null1) return 0;
  geo_rect v = diag_rect_of(value), r = diag_rect_of(rect);
  // Edges count as part of both rectangles: x from 0 to 10 meets x from 10 to 20. A click area of
  // no width can therefore still hit.
  return v.x_max >= r.x_min && r.x_max >= v.x_min && v.y_max >= r.y_min && r.y_max >= v.y_min;
}

int16_t diag_rect_inside(const bd_value *value, const bd_value *rect) {
  if (!value || value->null1) return 0;
  geo_rect v = diag_rect_of(value), r = diag_rect_of(rect);
  // Shared edges are allowed, so a rectangle lies inside itself.
  return v.x_min >= r.x_min && v.x_max <= r.x_max && v.y_min >= r.y_min && v.y_max <= r.y_max;
}

uint32_t diag_role_relation(const bd_value *role) {
  if (!role || role->null1 || !role->h1()) return 0;
  return relation_of(*role);
}

namespace {

int16_t ask(const bd_value *role, const bd_value *ctx, int16_t code) {
  uint32_t rel = diag_role_relation(role);
  // A role without a relation answers 0. diag_rep_not_excluded therefore lets it through, while
  // diag_rep_accepts turns it down.
  if (!rel) return 0;
  bd_value r = *role;
  mm_handle h = diag_ctx_of_value(ctx);
  // The method receives the context's bare address, valid only as long as the block does not move;
  // diag_draw_query pins it for this reason.
  diag_action_rep a{code, &r, h ? at(h) : nullptr};
  return diag_call_method(rel, &r, reinterpret_cast<diag_action *>(&a));
}

}  // namespace

int16_t diag_rep_not_excluded(const bd_value *role, const bd_value *ctx) {
  return ask(role, ctx, DIAG_ACT_EXCLUDED) == 0;
}

int16_t diag_rep_accepts(const bd_value *role, const bd_value *ctx) {
  return ask(role, ctx, DIAG_ACT_SELECT_ALL) != 0;
}

namespace {

// Query 15 calls the pointer tool's current collecting test.
int16_t collect_trampoline(const bd_value *rep, const bd_value *data) {
  // The program holds this function's address, so the tool can switch its test without rebuilding
  // the query. With no test set, every row is accepted.
  return diag_click_collect ? diag_click_collect(rep, data) : 1;
}

}  // namespace

qp_cmp_fn diag_click_collect = diag_collect_selected;

// ---- Queries ------------------------------------------------------------------------

namespace {

qp_handle g_queries[DIAG_QUERY_COUNT];

qp_arg A(int i) { return qp_rec(attr(i)); }
qp_arg TRUE_() { return qp_arg(&bd_std_values.bool_true); }
qp_arg FALSE_() { return qp_arg(&bd_std_values.bool_false); }

// The keyed join of a diagram's representations in numero order.
void keyed_reps(qp_arg diagram, qp_arg rep, bool reversed) {
  // Walking the identifying key gives numero order. Drawing uses it forwards; the hit queries
  // reverse it, so that what was painted last, and lies on top, is found first.
  qp_op(bd_sjoin, diagram, qp_rec(schema_relation_ident_key(entity(DIAG_E_REP_GRAPHIQUE))), rep);
  if (reversed) qp_op(bd_reverse);
}
void join_reps(qp_arg diagram, qp_arg rep) { qp_op(bd_join, diagram, A(DIAG_A_LES_REP_GRAPHIQUE), rep); }
void rd(qp_arg occ, int a, qp_arg out) { qp_op(bd_consulter, occ, A(a), out); }
// flag = value, combined with the pending condition when there is one.
void flag_is(qp_arg occ, int a, qp_arg tmp, qp_arg value, bool combine) {
  rd(occ, a, tmp);
  // Pass combine as false for the first condition of a program and true for later ones; a
  // condition stays pending across bd_continue.
  qp_op(bd_eq, tmp, value);
  if (combine) qp_op(bd_and);
}
void test(qp_cmp_fn fn, qp_arg a, qp_arg b, bool combine) {
  qp_op(bd_cmp, fn, a, b);
  if (combine) qp_op(bd_and);
}

// Each program: every condition must hold; a failed one abandons the row
// at the next continuation, so that later reads are skipped.
void emit(int n) {
  switch (n) {
    case DIAG_Q_DIAGRAMS:
      qp_op(bd_table, qp_rec(entity(DIAG_E_DIAGRAMME)), bd_arg(0));
      break;
    case DIAG_Q_DRAW:
    case DIAG_Q_DRAW_SELECTED:
      // The cheap rectangle test comes first and the exclusion test, a method call on the role,
      // last, so that most of the work is spared for rows outside the area.
      keyed_reps(bd_arg(1), bd_arg(3), false);
      rd(bd_arg(3), DIAG_A_REP_SURF, bd_arg(4));
      test(diag_rect_intersects, bd_arg(4), bd_arg(2), false);
      qp_op(bd_continue);
      if (n == DIAG_Q_DRAW_SELECTED) {
        // Uses its own temporary, as bd_tmp(0) serves the est_cache test below.
        flag_is(bd_arg(3), DIAG_A_REP_EST_SELECT, bd_tmp(1), TRUE_(), true);
        qp_op(bd_continue);
      }
      flag_is(bd_arg(3), DIAG_A_REP_EST_CACHE, bd_tmp(0), FALSE_(), true);
      qp_op(bd_continue);
      rd(bd_arg(3), DIAG_A_REP_EST_EVIDENCE, bd_arg(5));
      rd(bd_arg(3), DIAG_A_REP_COULEUR, bd_arg(6));
      rd(bd_arg(3), DIAG_A_REP_COUL_BGD, bd_arg(7));
      rd(bd_arg(3), DIAG_A_REP_COUL_TXT, bd_arg(8));
      rd(bd_arg(3), DIAG_A_REP_LE_ROLE, bd_arg(9));
      test(diag_rep_not_excluded, bd_arg(9), bd_arg(0), true);
      break;
    case DIAG_Q_HIT:
    case DIAG_Q_CLICK:
      keyed_reps(bd_arg(1), bd_arg(3), true);
      rd(bd_arg(3), DIAG_A_REP_SURF, bd_arg(6));
      if (n == DIAG_Q_CLICK) {
        // The click query reads the selection state before its collecting test, whereas the hit
        // query puts that read off until the row has passed the other tests. Argument 8 is the
        // data handed to the collecting test.
        rd(bd_arg(3), DIAG_A_REP_EST_SELECT, bd_arg(4));
        test(collect_trampoline, bd_arg(3), bd_arg(8), false);
        test(diag_rect_intersects, bd_arg(6), bd_arg(2), true);
      } else {
        test(diag_rect_intersects, bd_arg(6), bd_arg(2), false);
      }
      qp_op(bd_continue);
      flag_is(bd_arg(3), DIAG_A_REP_EST_CACHE, bd_tmp(0), FALSE_(), true);
      qp_op(bd_continue);
      if (n == DIAG_Q_HIT) rd(bd_arg(3), DIAG_A_REP_EST_SELECT, bd_arg(4));
      rd(bd_arg(3), DIAG_A_REP_EST_EVIDENCE, bd_arg(5));
      rd(bd_arg(3), DIAG_A_REP_LE_ROLE, bd_arg(7));
      test(diag_rep_not_excluded, bd_arg(7), bd_arg(0), true);
      break;
    case DIAG_Q_SELECT_ALL:
      join_reps(bd_arg(0), bd_tmp(0));
      flag_is(bd_tmp(0), DIAG_A_REP_EST_CACHE, bd_tmp(1), FALSE_(), false);
      // The value to write comes from the caller, so one program both selects and deselects
      // everything whose est_cache is false.
      qp_op(bd_modifier, bd_tmp(0), A(DIAG_A_REP_EST_SELECT), bd_arg(1));
      break;
    case DIAG_Q_SELECTION:
    case DIAG_Q_SELECTED_ROLES:
      join_reps(bd_arg(0), bd_arg(1));
      rd(bd_arg(1), DIAG_A_REP_EST_SELECT, bd_tmp(0));
      rd(bd_arg(1), DIAG_A_REP_LE_ROLE, bd_arg(2));
      qp_op(bd_eq, bd_tmp(0), TRUE_());
      // The two queries differ only here, in whether the representation or its role is named to
      // bd_sera_maj.
      qp_op(bd_sera_maj, n == DIAG_Q_SELECTION ? bd_arg(1) : bd_arg(2));
      break;
    case DIAG_Q_HIDDEN:
      join_reps(bd_arg(0), bd_arg(1));
      flag_is(bd_arg(1), DIAG_A_REP_EST_CACHE, bd_tmp(0), TRUE_(), false);
      break;
    case DIAG_Q_HIT_SELECTED:
      keyed_reps(bd_arg(1), bd_arg(3), true);
      // The selection flag is tested before the geometry, so unselected rows drop out before their
      // rectangle is read.
      flag_is(bd_arg(3), DIAG_A_REP_EST_SELECT, bd_tmp(0), TRUE_(), false);
      qp_op(bd_continue);
      rd(bd_arg(3), DIAG_A_REP_SURF, bd_arg(5));
      test(diag_rect_intersects, bd_arg(5), bd_arg(2), true);
      qp_op(bd_continue);
      flag_is(bd_arg(3), DIAG_A_REP_EST_CACHE, bd_tmp(1), FALSE_(), true);
      qp_op(bd_continue);
      rd(bd_arg(3), DIAG_A_REP_EST_EVIDENCE, bd_arg(4));
      rd(bd_arg(3), DIAG_A_REP_LE_ROLE, bd_arg(6));
      test(diag_rep_not_excluded, bd_arg(6), bd_arg(0), true);
      break;
    case DIAG_Q_INSIDE:
      join_reps(bd_arg(1), bd_arg(3));
      rd(bd_arg(3), DIAG_A_REP_SURF, bd_tmp(0));
      // The whole rectangle has to lie within the area, where the drawing and hit queries are
      // content with a touch.
      test(diag_rect_inside, bd_tmp(0), bd_arg(2), false);
      qp_op(bd_continue);
      flag_is(bd_arg(3), DIAG_A_REP_EST_CACHE, bd_tmp(1), FALSE_(), true);
      qp_op(bd_continue);
      rd(bd_arg(3), DIAG_A_REP_EST_SELECT, bd_arg(4));
      qp_op(bd_join, bd_arg(3), A(DIAG_A_REP_LE_ROLE), bd_arg(5));
      test(diag_rep_not_excluded, bd_arg(5), bd_arg(0), true);
      break;
    case DIAG_Q_SELECTED_RECTS:
      join_reps(bd_arg(0), bd_arg(1));
      rd(bd_arg(1), DIAG_A_REP_EST_SELECT, bd_tmp(0));
      rd(bd_arg(1), DIAG_A_REP_SURF, bd_arg(2));
      qp_op(bd_eq, bd_tmp(0), TRUE_());
      break;
    case DIAG_Q_RECTS:
      join_reps(bd_arg(0), bd_arg(1));
      rd(bd_arg(1), DIAG_A_REP_SURF, bd_arg(2));
      break;
    case DIAG_Q_MOVE:
      join_reps(bd_arg(0), bd_arg(1));
      rd(bd_arg(1), DIAG_A_REP_TYPE_ROLE, bd_tmp(0));
      // The comparison function itself is an argument: the caller supplies the test on the role
      // type in argument 4 and its first operand in argument 5.
      qp_op(bd_cmp, bd_arg(4), bd_arg(5), bd_tmp(0));
      qp_op(bd_continue);
      flag_is(bd_arg(1), DIAG_A_REP_EST_SELECT, bd_tmp(1), TRUE_(), true);
      qp_op(bd_continue);
      rd(bd_arg(1), DIAG_A_REP_LE_ROLE, bd_arg(2));
      rd(bd_arg(1), DIAG_A_REP_SURF, bd_arg(3));
      qp_op(bd_sera_maj, bd_arg(2));
      break;
    case DIAG_Q_OBJECT_REPS:
      qp_op(bd_join, bd_arg(0), bd_arg(1), bd_arg(2));
      // The link is given by name because the relation reached through the caller's link in
      // argument 1 is not known when the program is built.
      qp_op(bd_join, bd_arg(2), qp_arg("le_rep_graphique"), bd_arg(3));
      rd(bd_arg(3), DIAG_A_REP_SURF, bd_arg(4));
      break;
    case DIAG_Q_PLACEMENT:
      // No join here: the caller supplies the representation and gets its fields read in one row.
      rd(bd_arg(0), DIAG_A_REP_LE_DIAGRAMME, bd_arg(1));
      rd(bd_arg(0), DIAG_A_REP_SURF, bd_arg(2));
      rd(bd_arg(0), DIAG_A_REP_EST_EVIDENCE, bd_arg(3));
      rd(bd_arg(0), DIAG_A_REP_LE_ROLE, bd_arg(4));
      break;
    case DIAG_Q_SELECT_ALLOWED:
      join_reps(bd_arg(0), bd_tmp(0));
      rd(bd_tmp(0), DIAG_A_REP_EST_CACHE, bd_tmp(1));
      qp_op(bd_join, bd_tmp(0), A(DIAG_A_REP_LE_ROLE), bd_tmp(2));
      qp_op(bd_eq, bd_tmp(1), FALSE_());
      // The context is argument 1 and the diagram argument 0, the reverse of the drawing queries.
      // Both method tests must pass before the flag is written.
      test(diag_rep_not_excluded, bd_tmp(2), bd_arg(1), true);
      test(diag_rep_accepts, bd_tmp(2), bd_arg(1), true);
      qp_op(bd_modifier, bd_tmp(0), A(DIAG_A_REP_EST_SELECT), bd_arg(2));
      break;
    case DIAG_Q_COLOURS:
      rd(bd_arg(0), DIAG_A_REP_COULEUR, bd_arg(1));
      rd(bd_arg(0), DIAG_A_REP_COUL_BGD, bd_arg(2));
      rd(bd_arg(0), DIAG_A_REP_COUL_TXT, bd_arg(3));
      break;
    default:
      break;
  }
}

}  // namespace

qp_handle diag_query(int number) {
  // A reference, so that qp_begin fills the table slot itself. The number is used as an index
  // unchecked and must be below DIAG_QUERY_COUNT. The handle returned stays owned by the table.
  qp_handle &holder = g_queries[number];
  if (qp_stale(holder)) {
    qp_begin(&holder);
    emit(number);
    qp_end();
  }
  return holder;
}

std::vector<diag_rep_role> diag_selected_reps(const bd_value &diagram) {
  std::vector<diag_rep_role> out;
  bd_value d = diagram, rep, surf;
  qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_SELECTED_RECTS), &d, &rep, &surf));
  while (cur.next()) out.push_back({rep, diag_access::linked(rep, attr(DIAG_A_REP_LE_ROLE))});
  // The rows are copied out and the cursor closed before returning, so the caller can change the
  // selection while going through the list.
  cur.close();
  return out;
}

void diag_query_reset() {
  // Only forgets the handles and frees nothing; the next diag_query builds each program anew. Use
  // diag_query_free while the programs still exist.
  for (qp_handle &h : g_queries) h = 0;
}

void diag_query_free() {
  for (qp_handle &h : g_queries) {
    // A stale handle has no program left to free and is just cleared, which also makes a second
    // call harmless.
    if (!qp_stale(h)) qp_free(h);
    h = 0;
  }
}
