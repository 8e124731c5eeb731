// The model's import rules (watchers of the import's commit).
#include "model/mod_import.h"

#include <cstring>
#include <vector>

#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "model/mod_store.h"
#include "notation/symb_place.h"

using namespace schema_col;

namespace {

// Completes a model as imported occurrences are added to it. Stores and external entities without
// an id are numbered, and processes and presences get a symbol in the child diagram they belong
// to. When that diagram does not exist yet, the placing handlers do nothing;
// mod_import_explode_process creates it and places the contents itself, so either order of arrival
// works. Tests for existing symbols keep the handlers from drawing the same thing twice.
uint32_t A(const char *comp, const char *attr) {
  uint32_t c = schema_relation_by_name(comp);
  return c ? schema_relation_attr_by_name(c, attr) : 0;
}

bd_value occ_of(const bd_watch_event *e) { return e->walk->occurrence; }

bool alive(const bd_value &o) { return !o.null1 && o.h1() && bd_occ_state(&o) == 1; }

bd_value read(const bd_value &o, uint32_t attr) {
  bd_value occ = o, v;
  if (!attr) return v;
  bd_call_consulter(&occ, attr, &v);
  return v;
}

std::vector<bd_value> links(const bd_value &owner, uint32_t attr);

// The occurrence a reference designates, stored or link-only.
bd_value link(const bd_value &o, uint32_t attr) {
  if (!attr || !alive(o)) return bd_std_values.occ;
  const uint16_t seq = sc16(attr, ATTR::sequence);
  // A reference that is not stored in the occurrence has no value to read, so its target comes
  // from the join in links, and the first one found is used.
  if (!(seq & BD_SEQ_STORED) || bd_attr_state_index(seq) == 0x1FF) {
    std::vector<bd_value> l = links(o, attr);
    return l.empty() ? bd_std_values.occ : l.front();
  }
  bd_value v = read(o, attr);
  return v.null1 ? bd_std_values.occ : bd_value_occ(v.h1());
}

void write(const bd_value &o, uint32_t attr, bd_value v) {
  bd_value occ = o;
  bd_call_modifier(&occ, attr, &v);
}

void write_number(const bd_value &o, uint32_t attr, uint32_t n) {
  uint32_t t = sc32(attr, ATTR::pmtype);
  // The value is built with the width the attribute's type declares, since the same helper serves
  // 2-byte and 4-byte numbers.
  write(o, attr, sc16(t, TYPE::longueur) == 4 ? bd_value_u32(t, n) : bd_value_u16(t, uint16_t(n)));
}

uint32_t number_of(const bd_value &v) {
  if (v.null1) return 0;
  // Starts at 0 because a 2-byte value fills only half of n.
  uint32_t n = 0;
  std::memcpy(&n, v.data1, sc16(v.domain, TYPE::longueur) == 4 ? 4 : 2);
  return n;
}

std::vector<bd_value> links(const bd_value &owner, uint32_t attr) {
  // Targets are gathered into a vector and the cursor is closed before returning, so callers can
  // write to the database while they loop over the result.
  std::vector<bd_value> out;
  if (!attr || !alive(owner)) return out;
  bd_value o = owner, rv = qp_rec_value(attr), t;
  qp_cursor_guard c(qp_open(qp_std_join, &o, &rv, &t));
  while (c.next())
    if (!t.null1) out.push_back(t);
  c.close();
  return out;
}

// Two NULL references are not the same. Without this, a process with no parent would match a
// presence with no owner and the presence would be destroyed.
bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

// The process's child diagram, NULL when none.
bd_value child_diagram(const bd_value &process) { return link(process, A("processus", "le_diagramme")); }

bool has_symbol(const bd_value &object, const char *comp, const char *reps) {
  return !links(object, A(comp, reps)).empty();
}

// One more than the largest id among the model's objects of the kind.
void number_object(const bd_watch_event *e, const char *comp, const char *model_list) {
  bd_value o = occ_of(e);
  if (!alive(o)) return;
  uint32_t id = A(comp, "id");
  // An id that came with the import is kept; only a NULL one is replaced.
  if (!id || !read(o, id).null1) return;
  bd_value model = link(o, A(comp, "le_repres_zelmor"));
  uint32_t top = 0;
  for (const bd_value &x : links(model, A("repres_zelmor", model_list)))
    if (!same(x, o)) top = std::max(top, number_of(read(x, id)));
  write_number(o, id, top + 1);
}

// A presence added: its object placed in the child diagram of the
// presence's process.
void place_presence(const bd_watch_event *e, const char *comp, const char *object_attr, const char *reps,
                    void (*add)(const bd_value *, const bd_value *, bd_value *)) {
  bd_value pres = occ_of(e);
  // The presence's own symbols are tested, not the object's, because the object may rightly be
  // drawn in other diagrams too.
  if (!alive(pres) || !links(pres, A(comp, reps)).empty()) return;
  bd_value object = link(pres, A(comp, object_attr));
  bd_value diagram = child_diagram(link(pres, A(comp, "le_processus")));
  if (!alive(object) || !alive(diagram)) return;
  bd_tx_begin();
  add(&diagram, &object, nullptr);
  bd_tx_end();
}

void place_process(const bd_value &diagram, const bd_value &process) {
  bd_tx_begin();
  symb_place_process_in(&diagram, &process, nullptr);
  bd_tx_end();
}

}  // namespace

void mod_import_process_added(bd_watch_event *e) {
  bd_value p = occ_of(e);
  if (!alive(p)) return;
  if (!link(p, A("processus", "le_repres_zelmor_con")).null1) return;
  bd_value ext = read(p, A("processus", "est_externe"));
  // A NULL flag reads as 0, so the process counts as not external and goes on to be placed.
  if (number_of(ext)) return;
  if (has_symbol(p, "processus", "les_rg_proc")) return;
  bd_value diagram = child_diagram(link(p, A("processus", "le_processus_parent")));
  if (alive(diagram)) place_process(diagram, p);
}

void mod_import_pres_proc_added(bd_watch_event *e) {
  bd_value pres = occ_of(e);
  if (!alive(pres)) return;
  bd_value shown = link(pres, A("pres_proc", "le_processus_pres"));
  bd_value owner = link(pres, A("pres_proc", "le_processus_dudiag"));
  // A process already appears in its parent's diagram as a child, so a presence of it there is
  // redundant and is removed instead of drawn.
  if (same(link(shown, A("processus", "le_processus_parent")), owner)) {
    bd_tx_begin();
    bd_call_detruire(&pres);
    bd_tx_end();
    return;
  }
  if (!links(pres, A("pres_proc", "les_rg_proc")).empty()) return;
  bd_value diagram = child_diagram(owner);
  if (alive(shown) && alive(diagram)) place_process(diagram, shown);
}

void mod_import_explode_process(bd_watch_event *e) {
  bd_value p = occ_of(e);
  // A process that already has a live child diagram is left alone, so running this again creates
  // no second one.
  if (!alive(p) || alive(child_diagram(p))) return;
  const std::vector<bd_value> children = links(p, A("processus", "les_processus_enfant"));
  const std::vector<bd_value> presented = links(p, A("processus", "les_pres_proc_proc"));
  const std::vector<bd_value> stores = links(p, A("processus", "les_pres_depot"));
  const std::vector<bd_value> entities = links(p, A("processus", "les_pres_ent_ext"));
  const std::vector<bd_value> flows = links(p, A("processus", "les_flux"));
  // A process with no contents stays unexploded. Flows alone are enough to give it a diagram,
  // although no flow is placed here.
  if (children.empty() && presented.empty() && stores.empty() && entities.empty() && flows.empty()) return;
  bd_tx_begin();
  bd_value d;
  bd_call_ajouter(&d, schema_relation_by_name("diagramme"));
  write(d, A("diagramme", "le_processus"), p);
  write(d, A("diagramme", "le_repres_zelmor"), link(p, A("processus", "le_repres_zelmor")));
  if (uint32_t no_rg = A("diagramme", "no_rg")) write_number(d, no_rg, 0);
  write_number(p, A("processus", "no_proc"), 1);
  write(p, A("processus", "est_eclate"), bd_value_u16(sc32(A("processus", "est_eclate"), ATTR::pmtype), 1));
  // The diagram and its link to the process are complete before any symbol is placed; each
  // placement then opens its own transaction level.
  bd_tx_end();
  for (const bd_value &c : children)
    if (alive(c) && !has_symbol(c, "processus", "les_rg_proc")) place_process(d, c);
  for (const bd_value &pr : presented) {
    bd_value shown = link(pr, A("pres_proc", "le_processus_pres"));
    if (alive(shown) && links(pr, A("pres_proc", "les_rg_proc")).empty()) place_process(d, shown);
  }
  for (const bd_value &s : stores) {
    bd_value object = link(s, A("pres_depot", "le_depot"));
    if (!alive(object) || !links(s, A("pres_depot", "les_rg_depot")).empty()) continue;
    bd_tx_begin();
    mod_store_rep_add(&d, &object, nullptr);
    bd_tx_end();
  }
  for (const bd_value &s : entities) {
    bd_value object = link(s, A("pres_ent_ext", "le_entite_extern"));
    if (!alive(object) || !links(s, A("pres_ent_ext", "les_rg_ent_ext")).empty()) continue;
    bd_tx_begin();
    mod_ext_entity_rep_add(&d, &object, nullptr);
    bd_tx_end();
  }
}

void mod_import_pres_depot_added(bd_watch_event *e) {
  place_presence(e, "pres_depot", "le_depot", "les_rg_depot", mod_store_rep_add);
}

void mod_import_pres_ent_ext_added(bd_watch_event *e) {
  place_presence(e, "pres_ent_ext", "le_entite_extern", "les_rg_ent_ext", mod_ext_entity_rep_add);
}

// With stores 3 and 7 in the model, a store arriving without an id becomes 8; where there is no
// other store it becomes 1.
void mod_import_store_added(bd_watch_event *e) { number_object(e, "depot", "les_depot"); }

void mod_import_ext_entity_added(bd_watch_event *e) { number_object(e, "entite_extern", "les_entite_extern"); }

void mod_import_flow_added(bd_watch_event *) {}
