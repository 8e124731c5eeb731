// The model classes' shared part: the schema names and the data base
// helpers of their rules.
#include "model/mod_class.h"

#include <cstring>

#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_registry.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_prefs.h"
#include "notation/symb_track.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"

// Turns the schema's relation and attribute names into ids kept in the shared mod_s, and gives the
// model's rules small operations on occurrences. mod_schema_resolve has to run before code that
// uses mod_s, such as mod_surf_of, mod_new_drawing_element or the last step of mod_select_alone.
// Values are read and written through symb_db, and the conditional writers compare first so that
// an unchanged attribute is left alone. Drawings are changed through queries or diagram actions,
// while mod_watch_set keeps the watcher handles a class gives back at its close.
mod_schema mod_s;

// Relations are resolved before attributes because an attribute is looked up inside its relation.
// A relation that is missing gives its attributes 0 without a lookup. A later call overwrites the
// fields, which is how mod_s follows a change of schema set.
void mod_schema_resolve() {
  mod_schema &s = mod_s;
  auto R = [](const char *n) { return schema_relation_by_name(n); };
  auto A = [](uint32_t rel, const char *n) { return rel ? schema_relation_attr_by_name(rel, n) : 0u; };
  s.processus = R("processus");
  s.depot = R("depot");
  s.entite_extern = R("entite_extern");
  s.flux = R("flux");
  s.diagramme = R("diagramme");
  s.rep_graphique = R("rep_graphique");
  s.repres_zelmor = R("repres_zelmor");
  s.rg_proc = R("rg_proc");
  s.rg_depot = R("rg_depot");
  s.rg_ent_ext = R("rg_ent_ext");
  s.rg_flux = R("rg_flux");
  s.rg_cadre_proc = R("rg_cadre_proc");
  s.pres_proc = R("pres_proc");
  s.pres_depot = R("pres_depot");
  s.pres_ent_ext = R("pres_ent_ext");
  s.comp_depot = R("comp_depot");
  uint32_t p = s.processus;
  s.p_id_num = A(p, "id_num");
  s.p_id_alphanum = A(p, "id_alphanum");
  s.p_id_num_hier = A(p, "id_num_hier");
  s.p_id_alpha_hier = A(p, "id_alpha_hier");
  s.p_no_proc = A(p, "no_proc");
  s.p_est_eclate = A(p, "est_eclate");
  s.p_est_externe = A(p, "est_externe");
  s.p_parent = A(p, "le_processus_parent");
  s.p_children = A(p, "les_processus_enfant");
  s.p_diagramme = A(p, "le_diagramme");
  s.p_cadre = A(p, "le_rg_cadre_proc");
  s.p_model = A(p, "le_repres_zelmor");
  s.p_rg_proc = A(p, "les_rg_proc");
  s.p_pres_diag = A(p, "les_pres_proc_diag");
  s.p_nom = A(p, "nom");
  s.p_alias = A(p, "alias");
  s.p_nom_code = A(p, "nom_code");
  s.p_regle_synchro = A(p, "regle_synchro");
  s.pp_pres = A(s.pres_proc, "le_processus_pres");
  s.pp_dudiag = A(s.pres_proc, "le_processus_dudiag");
  s.pp_model = A(s.pres_proc, "le_repres_zelmor");
  s.pp_rg_proc = A(s.pres_proc, "les_rg_proc");
  s.rp_processus = A(s.rg_proc, "le_processus");
  s.rp_pres = A(s.rg_proc, "le_pres_proc");
  s.rp_rep = A(s.rg_proc, "le_rep_graphique");
  s.rp_model = A(s.rg_proc, "le_repres_zelmor");
  s.rp_nb_dup = A(s.rg_proc, "nb_duplicata");
  s.d_nb_page = A(s.diagramme, "nb_page");
  s.d_page = A(s.diagramme, "page");
  s.d_processus = A(s.diagramme, "le_processus");
  s.d_model = A(s.diagramme, "le_repres_zelmor");
  s.d_no_rg = A(s.diagramme, "no_rg");
  s.g_surf = A(s.rep_graphique, "surf");
  s.g_select = A(s.rep_graphique, "est_select");
  s.g_evidence = A(s.rep_graphique, "est_evidence");
  s.g_diagramme = A(s.rep_graphique, "le_diagramme");
  uint32_t m = s.repres_zelmor;
  s.m_sep = A(m, "s_sep_niveau");
  s.m_context = A(m, "le_processus_contex");
  s.m_no_depot = A(m, "s_no_depot");
  s.m_no_ent = A(m, "s_no_ent");
  s.m_no_flux = A(m, "s_no_flux");
  s.m_cproc_aff = A(m, "s_cproc_aff");
  s.m_larg_depot = A(m, "s_larg_depot");
  s.m_haut_depot = A(m, "s_haut_depot");
  s.m_larg_ent = A(m, "s_larg_ent");
  s.m_haut_ent = A(m, "s_haut_ent");
  s.f_rep = A(s.rg_cadre_proc, "le_rep_graphique");
  s.f_processus = A(s.rg_cadre_proc, "le_processus");
  s.f_model = A(s.rg_cadre_proc, "le_repres_zelmor");
}

// ---- Helpers ------------------------------------------------------------------------------

std::string mod_text_of(const bd_value &v) {
  if (v.null1 || !v.h1()) return std::string();
  mm_handle h = v.h1();
  const char *p = static_cast<const char *>(mm_deref(h, 0));
  // The text ends at the first zero byte or at the end of the block, whichever comes first: an
  // 8-byte block holding "ab" and a zero gives 2 characters, one with no zero gives 8.
  return std::string(p, strnlen(p, mm_size(h)));
}

std::string mod_read_text(const bd_value *occ, uint32_t attr) { return mod_text_of(symb_db::read(occ, attr)); }

void mod_write_text_if_changed(const bd_value *occ, uint32_t attr, const std::string &text, bool null) {
  bd_value cur = symb_db::read(occ, attr);
  if (null) {
    if (!cur.null1) symb_db::write_null(occ, attr);
    return;
  }
  // NULL and the empty text count as different here, although mod_text_of gives "" for both:
  // writing "" over NULL goes through.
  if (!cur.null1 && mod_text_of(cur) == text) return;
  symb_db::write_text(occ, attr, text.c_str());
}

void mod_write_number_if_changed(const bd_value *occ, uint32_t attr, int32_t value) {
  bd_value cur = symb_db::read(occ, attr);
  // A NULL attribute differs from every number, so 0 is still written over NULL.
  if (!cur.null1 && symb_db::number_of(cur) == value) return;
  symb_db::write_number(occ, attr, value);
}

std::vector<bd_value> mod_links(const bd_value *occ, uint32_t attr) { return symb_db::links(occ, attr); }

bd_value mod_link(const bd_value *occ, uint32_t attr) {
  std::vector<bd_value> l = symb_db::links(occ, attr);
  // With several links the first one in list order is taken and the rest are ignored.
  return l.empty() ? bd_value_occ(0) : l[0];
}

bool mod_alive(const bd_value &v) {
  bd_value o = v;
  // Only state 1 counts as live. A NULL value or a zero handle is answered before the state is
  // asked for.
  return !o.null1 && o.h1() && bd_occ_state(&o) == 1;
}
// Two NULL values are not the same occurrence, so an absent link cannot match another absent link.
bool mod_same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }
bool mod_is_true(const bd_value &v) { return !v.null1 && symb_db::number_of(v) != 0; }
uint32_t mod_relation_of(const bd_value &v) {
  if (v.null1 || !v.h1()) return 0;
  mm_handle h = v.h1();
  return bd_occ_relation(&h);
}

mm_handle mod_dialog_state(HWND dialog) {
  // Starts at 0 so that the answer is defined even if the dialog has no state to copy.
  mm_handle h = 0;
  fw_get_user_data(dialog, 0, sizeof h, &h);
  return h;
}

// Each instance remembers the cursor it replaced, so nested ones restore in reverse order, also
// when an exception leaves the scope.
mod_wait_cursor::mod_wait_cursor() {
  cursor_get(&previous);
  cursor_set(&fw_cursor_wait);
}
mod_wait_cursor::~mod_wait_cursor() { cursor_set(&previous); }

bd_value mod_read_before(const bd_value *occ, uint32_t attr) {
  bd_value o = *occ, pair, out;
  // The attribute's values arrive together in one pair value, from which the original is then
  // taken.
  bd_occ_attr_values(&o, attr, &pair);
  bd_value_take_original(&out, &pair);
  return out;
}

bd_value mod_new_drawing_element(const bd_value *model, const bd_value *diagram, const geo_rect &r) {
  bd_value rep, root = *model, d = *diagram;
  bd_value surf = bd_value_null(symb_db::type_of(mod_s.g_surf));
  // The value is created NULL of the surface type; the flag must be cleared for the rectangle's
  // bytes copied below to count.
  surf.null1 = 0;
  std::memcpy(surf.data1, &r, sizeof r);
  qp_open(creation_query(0), &rep, &root, &d, &surf);
  return rep;
}

void mod_select_alone(const bd_value *diagram, const bd_value *element) {
  // What the deselection query writes (FALSE into every shown
  // representation of the diagram), asked only of those that may be
  // selected.
  std::vector<bd_value> maybe;
  if (symb_track_selected(&maybe)) {
    const symb_flow_names &n = symb_names();
    for (const bd_value &rep : maybe) {
      if (bd_occ_state(&rep) != 1 || !mod_same(symb_db::read(&rep, n.rep_diagram), *diagram)) continue;
      bd_value hidden = symb_db::read(&rep, n.rep_hidden), selected = symb_db::read(&rep, n.rep_select);
      // An element whose hidden flag is NULL or anything but FALSE is skipped, as the query
      // touches shown ones only.
      if (hidden.null1 || bd_value_compare(&hidden, &bd_std_values.bool_false) != 0) continue;
      // A NULL selection is not skipped: it gets an explicit FALSE, while one already FALSE is
      // spared the write.
      if (!selected.null1 && bd_value_compare(&selected, &bd_std_values.bool_false) == 0) continue;
      symb_db::write_value(&rep, n.rep_select, bd_std_values.bool_false);
    }
  } else {
    bd_value d = *diagram, f = bd_std_values.bool_false;
    qp_open(diag_query(DIAG_Q_SELECT_ALL), &d, &f);
  }
  // Comes last because the deselection above may also have covered this element.
  symb_db::write_value(element, mod_s.g_select, bd_std_values.bool_true);
}

uint32_t mod_key_with(uint32_t relation, uint32_t attr) {
  using namespace schema_col;
  if (!relation || !attr) return 0;
  // Collections are tried in schema order and the attribute may be any component, not just the
  // first; the first match decides.
  for (uint32_t coll : sc_list(relation, COMP::ppmcoll)) {
    uint16_t type = sc16(coll, COLL::type);
    if (type != 1 && type != 3) continue;
    for (uint32_t c : sc_list(coll, COLL::ppmattr_coll))
      if (sc32(c, ATTR_COLL::pmattr) == attr) return coll;
  }
  return 0;
}

int16_t mod_surf_of(const bd_value *element, geo_rect *out) {
  bd_value v = symb_db::read(element, mod_s.g_surf);
  // When the surf is NULL, out keeps what it held, so a caller must test the result or set the
  // rectangle beforehand.
  if (v.null1) return 0;
  std::memcpy(out, v.data1, sizeof *out);
  return 1;
}

void mod_refit_symbols(const std::vector<bd_value> &symbols, uint32_t relation, uint32_t element_attr) {
  for (bd_value rep : symbols) {
    bd_value element = symb_db::read(&rep, element_attr);
    if (element.null1) continue;
    mm_handle h = diag_context_lookup(&element);
    if (!h) continue;
    // An error is caught here so that the context is unlocked before the error is raised again.
    // The first failing symbol therefore ends the loop, and the later ones are not fitted.
    err_code code = err_protect([&] {
      diag_context_hold hold(h);
      mm_handle s = symb_prefs_handle(hold.get());
      bool fit = false;
      if (s) {
        // The settings are locked just long enough to copy the flag and are released before the
        // action runs.
        symb_prefs_lock lock(s);
        fit = lock->auto_fit != 0;
      }
      if (!fit) return;
      diag_action_rep a{DIAG_ACT_FIT, &rep, hold.get()};
      bd_tx_begin();
      diag_call_method(relation, &rep, reinterpret_cast<diag_action *>(&a));
      bd_tx_end();
    });
    diag_context_unlock(h);
    if (code) err_raise(code);
  }
}

void mod_watch_set::add(uint16_t flags, bd_watch_fn fn, const std::vector<uint32_t> &rels,
                        const std::vector<uint32_t> &attrs) {
  const std::vector<uint32_t> &r = rels, &a = attrs;  // copied by the watcher
  bd_watch_parts parts;
  if (!r.empty()) {
    // An empty list adds no flag, so the watcher is created without that restriction and with the
    // caller's flags alone.
    parts.relations = r;
    flags |= BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS;
  }
  if (!a.empty()) {
    parts.attributes = a;
    flags |= BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS;
  }
  handles.push_back(bd_watch_create(flags, fn, parts));
}

void mod_watch_set::clear() {
  for (uint32_t w : handles) bd_watch_delete(w);
  // Emptying the list makes a second clear harmless, since no handle is deleted twice.
  handles.clear();
}
