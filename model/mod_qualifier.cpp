// Qualifiers of model objects: attachment records by object kind.
#include "model/mod_qualifier.h"

#include <algorithm>

#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "notation/symb_db.h"

using namespace symb_db;

namespace {

// One object kind: its relation, its attachment list, the attachment
// relation with its qualifier, object and model links.
struct kind_names {
  uint32_t object, list, attachment, a_qualifier, a_object, a_model, o_model;
  uint32_t rep, rep_object;  // the representation relation and its object link
};
struct names_t {
  uint32_t set = 0;
  kind_names kinds[4]{};
  uint32_t rg_quals = 0, qz_choice = 0;
  uint32_t qualificatif = 0, q_icon = 0, q_sequence = 0, q_available = 0, root_qualifiers = 0;
};
names_t g_n;

const names_t &N() {
  if (g_n.set == schema_current_handle() && g_n.qualificatif) return g_n;
  auto R = [](const char *n) { return schema_relation_by_name(n); };
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  struct row {
    const char *object, *list, *attachment, *link, *rep, *rep_link;
  } rows[4] = {{"processus", "les_qual_proc", "qual_proc", "le_processus", "rg_proc", "le_processus"},
               {"depot", "les_qual_depot", "qual_depot", "le_depot", "rg_depot", "le_depot"},
               {"entite_extern", "les_qual_ent_ext", "qual_ent_ext", "le_entite_extern", "rg_ent_ext",
                "le_entite_extern"},
               {"flux", "les_qual_flux", "qual_flux", "le_flux", "rg_flux", "le_flux"}};
  for (int k = 0; k < 4; ++k) {
    kind_names &d = g_n.kinds[k];
    d.object = R(rows[k].object);
    d.list = A(d.object, rows[k].list);
    d.attachment = R(rows[k].attachment);
    d.a_qualifier = A(d.attachment, "le_qualificatif");
    d.a_object = A(d.attachment, rows[k].link);
    d.a_model = A(d.attachment, "le_repres_zelmor");
    d.o_model = A(d.object, "le_repres_zelmor");
    d.rep = R(rows[k].rep);
    d.rep_object = A(d.rep, rows[k].rep_link);
  }
  g_n.rg_quals = R("rg_quals");
  g_n.qz_choice = A(g_n.rg_quals, "le_choix");
  g_n.qualificatif = R("qualificatif");
  g_n.q_icon = A(g_n.qualificatif, "no_icon");
  g_n.q_sequence = A(g_n.qualificatif, "sequence");
  g_n.q_available = A(g_n.qualificatif, "est_dispon");
  g_n.root_qualifiers = A(R("repres_zelmor"), "les_qualificatif");
  g_n.set = schema_current_handle();
  return g_n;
}

uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h && !occ.null1 && bd_occ_state(&occ) != 0 ? bd_occ_relation(&h) : 0;
}

// The object and its kind index, -1 when none.
int object_of(const bd_value *occ, bd_value *out) {
  const names_t &n = N();
  bd_value o = *occ;
  uint32_t rel = relation_of(o);
  if (rel && rel == n.rg_quals) {
    o = read(&o, n.qz_choice);
    rel = relation_of(o);
  }
  for (int k = 0; k < 4; ++k) {
    const kind_names &d = n.kinds[k];
    if (!rel) break;
    if (rel == d.object) {
      *out = o;
      return k;
    }
    if (rel == d.rep) {
      *out = read(&o, d.rep_object);
      return out->null1 ? -1 : k;
    }
  }
  *out = bd_value{};
  return -1;
}

bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

}  // namespace

bd_value mod_qualified_object(const bd_value *occ) {
  bd_value o;
  object_of(occ, &o);
  return o;
}

std::vector<mod_qualifier_entry> mod_qualifier_query(const bd_value *occ) {
  std::vector<mod_qualifier_entry> out;
  bd_value object;
  int k = object_of(occ, &object);
  if (k < 0) return out;
  const kind_names &d = N().kinds[k];
  for (const bd_value &a : links(&object, d.list)) {
    if (bd_occ_state(&a) != 1) continue;
    bd_value q = read(&a, d.a_qualifier);
    if (q.null1 || bd_occ_state(&q) != 1) continue;
    out.push_back({q, read_number(&q, N().q_icon, -1)});
  }
  return out;
}

int16_t mod_qualifier_attach(const bd_value *qualifier, const bd_value *rep) {
  bd_value object;
  int k = object_of(rep, &object);
  if (k < 0 || qualifier->null1) return 0;
  for (const mod_qualifier_entry &e : mod_qualifier_query(&object))
    if (same(e.qualifier, *qualifier)) return 1;
  const kind_names &d = N().kinds[k];
  bd_tx_begin();
  bd_value a;
  bd_call_ajouter(&a, d.attachment);
  write_value(&a, d.a_qualifier, *qualifier);
  write_value(&a, d.a_object, object);
  bd_value model = read(&object, d.o_model);
  if (!model.null1) write_value(&a, d.a_model, model);
  bd_tx_end();
  return 0;
}

void mod_qualifier_detach(const bd_value *qualifier, const bd_value *rep) {
  bd_value object;
  int k = object_of(rep, &object);
  if (k < 0) return;
  const kind_names &d = N().kinds[k];
  bd_tx_begin();
  for (bd_value a : links(&object, d.list))
    if (bd_occ_state(&a) == 1 && same(read(&a, d.a_qualifier), *qualifier)) bd_call_detruire(&a);
  bd_tx_end();
}

void mod_qualifiers_clear(const bd_value *rep) {
  bd_value object;
  int k = object_of(rep, &object);
  if (k < 0) return;
  const kind_names &d = N().kinds[k];
  bd_tx_begin();
  for (bd_value a : links(&object, d.list))
    if (bd_occ_state(&a) == 1) bd_call_detruire(&a);
  bd_tx_end();
}

std::vector<mod_qualifier_entry> mod_qualifiers_available(const bd_value *presentation) {
  const names_t &n = N();
  std::vector<std::pair<int32_t, mod_qualifier_entry>> rows;
  if (!presentation || presentation->null1) return {};
  for (const bd_value &q : links(presentation, n.root_qualifiers)) {
    if (bd_occ_state(&q) != 1 || read_number(&q, n.q_available, 0) == 0) continue;
    rows.push_back({read_number(&q, n.q_sequence, 0), {q, read_number(&q, n.q_icon, -1)}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<mod_qualifier_entry> out;
  for (auto &r : rows) out.push_back(r.second);
  return out;
}
