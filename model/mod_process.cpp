// The process class: its rules (defaults of a new process, hierarchical
// identifiers recomputed down the tree, numbers derived from edited
// identifiers, the separator, explosion and external state, a deleted
// child diagram, redraw and re-fit of the symbols) and the process tool.
#include "model/mod_process.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "notation/symb_place.h"
#include "notation/symb_prefs.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"

using symb_db::number_of;
using symb_db::read;
using symb_db::write_value;

namespace {

constexpr uint16_t MAX_NUMBER = 65535;  // id_num and no_proc are UINT

mod_watch_set g_watch;

bool same_occ(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }
bool is_true(const bd_value &v) { return !v.null1 && number_of(v) != 0; }
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}

// The separator of the process's model; false when the model has none.
bool separator_of(const bd_value *process, char *out) {
  bd_value model = read(process, mod_s.p_model);
  if (model.null1) return false;
  bd_value s = read(&model, mod_s.m_sep);
  if (s.null1) return false;
  *out = char(number_of(s));
  return true;
}

std::string cut_before_last(const std::string &text, char s) {
  size_t at = text.rfind(s);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}
std::string after_last(const std::string &text, char s) {
  size_t at = text.rfind(s);
  return at == std::string::npos ? text : text.substr(at + 1);
}

void write_hier(const bd_value *process, uint32_t attr, const std::string &text) {
  mod_write_text_if_changed(process, attr, "." + text);
}

// Recomputes the process and its direct children (their own changes carry
// the recomputation further down).
void recompute_with_children(const bd_value &process, char s) {
  mod_process_hier_ids(&process, s);
  for (const bd_value &child : mod_links(&process, mod_s.p_children))
    if (alive(child)) mod_process_hier_ids(&child, s);
}

// The whole subtree (a new separator changes identifiers whose prefixes
// stay the same text).
void recompute_subtree(const bd_value &process, char s, int depth = 0) {
  if (depth > 1000) return;  // a cyclic tree imported as it was
  mod_process_hier_ids(&process, s);
  for (const bd_value &child : mod_links(&process, mod_s.p_children))
    if (alive(child) && !is_true(read(&child, mod_s.p_est_externe))) recompute_subtree(child, s, depth + 1);
}

// ---- Rules in the commit ---------------------------------------------------------------

// A process added: est_externe and est_eclate defaults.
void on_added(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (!alive(p)) return;
  bd_tx_begin();
  bd_value ext = read(&p, mod_s.p_est_externe);
  if (ext.null1) write_value(&p, mod_s.p_est_externe, bd_std_values.bool_false);
  bool external = is_true(read(&p, mod_s.p_est_externe));
  bd_value parent = read(&p, mod_s.p_parent);
  if (parent.null1 && !external) write_value(&p, mod_s.p_est_eclate, bd_std_values.bool_true);
  else if (read(&p, mod_s.p_est_eclate).null1) write_value(&p, mod_s.p_est_eclate, bd_std_values.bool_false);
  bd_tx_end();
}

// id_num, id_alphanum or the parent changed.
void on_numbers(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (!alive(p) || is_true(read(&p, mod_s.p_est_externe))) return;
  char s;
  if (!separator_of(&p, &s)) return;
  bd_tx_begin();
  recompute_with_children(p, s);
  bd_tx_end();
}

// A hierarchical identifier changed: the numbers follow it, the children
// are recomputed.
void on_hier(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (!alive(p)) return;
  char s;
  if (!separator_of(&p, &s)) return;
  bd_tx_begin();
  mod_process_ids_from_hier(&p, s);
  for (const bd_value &child : mod_links(&p, mod_s.p_children))
    if (alive(child) && !is_true(read(&child, mod_s.p_est_externe))) mod_process_hier_ids(&child, s);
  bd_tx_end();
}

// The model's separator changed: the whole tree from its context process.
void on_separator(bd_watch_event *e) {
  bd_value model = mod_event_occ(e);
  if (!alive(model)) return;
  bd_value sv = read(&model, mod_s.m_sep);
  if (sv.null1) return;
  bd_value root = read(&model, mod_s.m_context);
  if (!alive(root)) return;
  bd_tx_begin();
  recompute_subtree(root, char(number_of(sv)));
  bd_tx_end();
}

// est_eclate changed: the child diagram and no_proc.
void on_exploded(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (!alive(p)) return;
  bool exploded = is_true(read(&p, mod_s.p_est_eclate));
  bd_value diagram = mod_link(&p, mod_s.p_diagramme);
  bool has_diagram = alive(diagram);
  bd_tx_begin();
  if (exploded && !has_diagram) {
    bd_value model = read(&p, mod_s.p_model), d;
    bd_call_ajouter(&d, mod_s.diagramme);
    write_value(&d, mod_s.d_processus, p);
    write_value(&d, mod_s.d_model, model);
    symb_db::write_number(&d, mod_s.d_no_rg, 0);
    mod_write_number_if_changed(&p, mod_s.p_no_proc, 1);
  } else if (!exploded && !has_diagram) {
    mod_write_number_if_changed(&p, mod_s.p_no_proc, 0);
  }
  bd_tx_end();
}

// The process's symbol in a diagram, NULL when none.
bd_value symbol_in(const bd_value &process, const bd_value &diagram) {
  for (const bd_value &rep : mod_links(&process, mod_s.p_rg_proc)) {
    bd_value element = read(&rep, mod_s.rp_rep);
    if (!element.null1 && same_occ(read(&element, mod_s.g_diagramme), diagram)) return rep;
  }
  return bd_value_occ(0);
}

// est_externe changed: out of the tree, kept as a presentation in the
// former parent's diagram; back in: those presentations go.
void on_external(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (!alive(p)) return;
  bool external = is_true(read(&p, mod_s.p_est_externe));
  bd_value parent = read(&p, mod_s.p_parent);
  if (parent.null1) return;
  std::vector<bd_value> presented = mod_links(&p, mod_s.p_pres_diag);
  bd_tx_begin();
  if (external) {
    symb_db::write_null(&p, mod_s.p_parent);
    bool shown = false;
    for (const bd_value &pres : presented) shown |= same_occ(read(&pres, mod_s.pp_dudiag), parent);
    if (!shown) {
      bd_value pres;
      bd_call_ajouter(&pres, mod_s.pres_proc);
      write_value(&pres, mod_s.pp_pres, p);
      write_value(&pres, mod_s.pp_dudiag, parent);
      write_value(&pres, mod_s.pp_model, read(&p, mod_s.p_model));
      bd_value rep = symbol_in(p, mod_link(&parent, mod_s.p_diagramme));
      if (!rep.null1) write_value(&rep, mod_s.rp_pres, pres);
    }
  } else {
    for (bd_value pres : presented)
      if (same_occ(read(&pres, mod_s.pp_dudiag), parent)) bd_call_detruire(&pres);
  }
  bd_tx_end();
}

// A diagram deleted: its process, when alive, is no longer exploded.
void on_diagram_deleted(bd_watch_event *e) {
  bd_value d = mod_event_occ(e);
  bd_value p = mod_read_before(&d, mod_s.d_processus);
  if (!alive(p)) return;
  bd_tx_begin();
  write_value(&p, mod_s.p_est_eclate, bd_std_values.bool_false);
  bd_tx_end();
}

// The process of an event on a process or on one of its symbols.
bd_value process_of_event(bd_watch_event *e) {
  bd_value o = mod_event_occ(e);
  if (e->relation == mod_s.rg_proc) return read(&o, mod_s.rp_processus);
  return o;
}

// A displayed attribute changed: every symbol of the process re-fits to
// its text in its own diagram context, when automatic fitting is on.
void on_refit(bd_watch_event *e) {
  bd_value p = process_of_event(e);
  if (!alive(p)) return;
  mod_refit_symbols(mod_links(&p, mod_s.p_rg_proc), mod_s.rg_proc, mod_s.rp_rep);
}

// ---- Rules after the commit -------------------------------------------------------------

void invalidate_element(const bd_value &element) {
  geo_rect r;
  if (!element.null1 && mod_surf_of(&element, &r)) diag_invalidate_rep(&element, 0, &r);
}

void on_display(bd_watch_event *e) {
  bd_value p = mod_event_occ(e);
  if (!alive(p)) return;
  for (const bd_value &rep : mod_links(&p, mod_s.p_rg_proc)) invalidate_element(read(&rep, mod_s.rp_rep));
  bd_value frame = mod_link(&p, mod_s.p_cadre);
  if (!frame.null1) invalidate_element(read(&frame, mod_s.f_rep));
}

void install() {
  g_watch.clear();
  uint16_t commit = BD_WATCH_COMMIT_PHASE;
  uint16_t values = BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_ADDED_VALUES;
  g_watch.add(BD_WATCH_ADDED | commit, on_added, {mod_s.processus}, {});
  g_watch.add(values, on_numbers, {}, {mod_s.p_id_num, mod_s.p_id_alphanum, mod_s.p_parent});
  g_watch.add(values, on_hier, {}, {mod_s.p_id_alpha_hier, mod_s.p_id_num_hier});
  g_watch.add(values, on_separator, {}, {mod_s.m_sep});
  g_watch.add(values, on_exploded, {}, {mod_s.p_est_eclate});
  g_watch.add(BD_WATCH_VALUE | commit, on_external, {}, {mod_s.p_est_externe});
  g_watch.add(BD_WATCH_DELETED | commit, on_diagram_deleted, {mod_s.diagramme}, {});
  std::vector<uint32_t> shown = {mod_s.p_id_num,  mod_s.p_id_num_hier, mod_s.p_id_alphanum, mod_s.p_id_alpha_hier,
                                 mod_s.p_nom,     mod_s.p_alias,       mod_s.p_nom_code,    mod_s.p_est_eclate,
                                 mod_s.p_est_externe};
  std::vector<uint32_t> refit = shown;
  refit.push_back(mod_s.rp_nb_dup);
  g_watch.add(BD_WATCH_VALUE | commit, on_refit, {}, refit);
  shown.push_back(mod_s.p_regle_synchro);
  g_watch.add(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT, on_display, {}, shown);
}

}  // namespace

std::string mod_process_hier_text(const bd_value *process, uint32_t attr) {
  std::string s = mod_read_text(process, attr);
  if (!s.empty() && s[0] == '.') s.erase(0, 1);
  return s;
}

void mod_process_hier_ids(const bd_value *process, char s) {
  std::string num_prefix, alpha_prefix;
  bd_value parent = read(process, mod_s.p_parent);
  if (!parent.null1) {
    bd_value model = read(process, mod_s.p_model);
    bd_value context = model.null1 ? bd_value_occ(0) : read(&model, mod_s.m_context);
    bool zero_root = same_occ(parent, context) && mod_read_text(&context, mod_s.p_id_num_hier) == ".0";
    if (!zero_root) {
      num_prefix = mod_process_hier_text(&parent, mod_s.p_id_num_hier);
      alpha_prefix = mod_process_hier_text(&parent, mod_s.p_id_alpha_hier);
    }
  } else {
    num_prefix = cut_before_last(mod_process_hier_text(process, mod_s.p_id_num_hier), s);
    alpha_prefix = cut_before_last(mod_process_hier_text(process, mod_s.p_id_alpha_hier), s);
  }
  if (!num_prefix.empty()) num_prefix += s;
  if (!alpha_prefix.empty()) alpha_prefix += s;
  std::string number = std::to_string(symb_db::read_number(process, mod_s.p_id_num, 0));
  bd_value alnum = read(process, mod_s.p_id_alphanum);
  write_hier(process, mod_s.p_id_num_hier, num_prefix + number);
  write_hier(process, mod_s.p_id_alpha_hier, alpha_prefix + (alnum.null1 ? number : mod_text_of(alnum)));
}

void mod_process_ids_from_hier(const bd_value *process, char s) {
  bd_value num_v = read(process, mod_s.p_id_num_hier), alpha_v = read(process, mod_s.p_id_alpha_hier);
  if (num_v.null1 && alpha_v.null1) return;
  std::string num = after_last(mod_process_hier_text(process, mod_s.p_id_num_hier), s);
  std::string alpha = after_last(mod_process_hier_text(process, mod_s.p_id_alpha_hier), s);
  if (val_collate_compare(num.c_str(), alpha.c_str(), 0, 0) != 0) {
    char ident[VAL_TEXT_SIZE];
    txt_collapse_spaces(ident, alpha.substr(0, VAL_TEXT_SIZE - 1).c_str());
    mod_write_text_if_changed(process, mod_s.p_id_alphanum, ident, ident[0] == 0);
  } else {
    mod_write_text_if_changed(process, mod_s.p_id_alphanum, std::string(), true);
  }
  uint16_t n = 0;
  str_to_uint(&n, num.c_str());
  mod_write_number_if_changed(process, mod_s.p_id_num, n);
}

int16_t mod_process_tool(diag_context *ctx, const geo_point *point) {
  mm_handle ctxh = ctx->self;
  bd_value diagram = ctx->diagram, model = ctx->root;
  bd_value parent = read(&diagram, mod_s.d_processus);
  if (parent.null1) return 0;
  uint32_t n = uint32_t(symb_db::read_number(&parent, mod_s.p_no_proc, 1));
  uint32_t key = schema_relation_ident_key(mod_s.processus);
  for (;;) {
    if (n > MAX_NUMBER) {
      // Every number is taken: what the last commit refused is shown.
      bd_violation_show(nullptr);
      return 0;
    }
    err_code code = err_protect([&] {
      bd_tx_begin();
      bd_value p;
      bd_call_ajouter(&p, mod_s.processus);
      symb_db::write_number(&p, mod_s.p_id_num, int32_t(n));
      write_value(&p, mod_s.p_model, model);
      write_value(&p, mod_s.p_parent, parent);
      bd_value element;
      symb_place_process(&p, ctxh, point, nullptr, nullptr, &element);
      mod_select_alone(&diagram, &element);
      symb_db::write_number(&parent, mod_s.p_no_proc, int32_t(n < MAX_NUMBER ? n + 1 : MAX_NUMBER));
      bd_tx_end();
    });
    if (!code) return 1;
    if (code != BD_ERR_VIOLATIONS) err_raise(code);
    // Only a number already used among the siblings is worth the next one.
    if (!bd_violations_has_duplicate_key(key) || n == MAX_NUMBER) {
      bd_violation_show(nullptr);
      return 0;
    }
    ++n;
  }
}

int16_t obj_processus(bd_value *occ, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      mod_schema_resolve();
      install();
      return 1;
    case DIAG_ACT_CLOSE:
      g_watch.clear();
      return 1;
    default:
      return 0;
  }
}
