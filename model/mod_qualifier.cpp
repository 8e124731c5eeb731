// Qualifiers of model objects: the qualifier class and its rules, and the
// attachment records by object kind.
#include "model/mod_qualifier.h"

#include <algorithm>
#include <cstdlib>

#include "base/env.h"
#include "base/val.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "notation/symb_quals.h"
#include "presentation/diag_query.h"

using namespace symb_db;

namespace {

// One object kind: its relation, its attachment list, the attachment
// relation with its qualifier, object and model links.
struct kind_names {
  // Every identifier here is resolved by name in N(). An attribute stays 0 when its relation
  // resolved to 0, so code that compares relations must rule out 0 first.
  uint32_t object, list, attachment, a_qualifier, a_object, a_model, o_model;
  uint32_t rep, rep_object;  // the representation relation and its object link
  uint32_t q_list;           // the qualifier's list of these attachments
  uint32_t o_reps;           // the object's representations
};
struct names_t {
  // The schema handle the identifiers below were resolved for; N() compares it with the current
  // one.
  uint32_t set = 0;
  kind_names kinds[4]{};
  uint32_t rg_quals = 0, qz_choice = 0;
  uint32_t qualificatif = 0, q_icon = 0, q_sequence = 0, q_available = 0, root_qualifiers = 0;
  uint32_t q_name = 0, q_code = 0, q_model = 0, repres_zelmor = 0;
};
// Refilled in place when the schema changes. The references N() hands out point into it, so they
// see the new identifiers too.
names_t g_n;

// Answers from the cache while the schema handle is unchanged and the qualifier relation was
// found; otherwise it resolves the names again. A schema without that relation is therefore looked
// up at each call.
const names_t &N() {
  if (g_n.set == schema_current_handle() && g_n.qualificatif) return g_n;
  auto R = [](const char *n) { return schema_relation_by_name(n); };
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  // The row order fixes the kind index used throughout: 0 process, 1 store, 2 external entity, 3
  // flow. A flow names its representation link in the singular, le_rg_flux, where the others have
  // a list.
  struct row {
    const char *object, *list, *attachment, *link, *rep, *rep_link, *reps;
  } rows[4] = {{"processus", "les_qual_proc", "qual_proc", "le_processus", "rg_proc", "le_processus", "les_rg_proc"},
               {"depot", "les_qual_depot", "qual_depot", "le_depot", "rg_depot", "le_depot", "les_rg_depot"},
               {"entite_extern", "les_qual_ent_ext", "qual_ent_ext", "le_entite_extern", "rg_ent_ext",
                "le_entite_extern", "les_rg_ent_ext"},
               {"flux", "les_qual_flux", "qual_flux", "le_flux", "rg_flux", "le_flux", "le_rg_flux"}};
  g_n.qualificatif = R("qualificatif");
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
    // The qualifier's list bears the same name as the object's list, so one row entry is resolved
    // against two relations.
    d.q_list = A(g_n.qualificatif, rows[k].list);
    d.o_reps = A(d.object, rows[k].reps);
  }
  g_n.rg_quals = R("rg_quals");
  g_n.qz_choice = A(g_n.rg_quals, "le_choix");
  g_n.q_icon = A(g_n.qualificatif, "no_icon");
  g_n.q_sequence = A(g_n.qualificatif, "sequence");
  g_n.q_available = A(g_n.qualificatif, "est_dispon");
  g_n.q_name = A(g_n.qualificatif, "nom");
  g_n.q_code = A(g_n.qualificatif, "id");
  g_n.q_model = A(g_n.qualificatif, "le_repres_zelmor");
  g_n.repres_zelmor = R("repres_zelmor");
  g_n.root_qualifiers = A(g_n.repres_zelmor, "les_qualificatif");
  g_n.set = schema_current_handle();
  return g_n;
}

// Gives 0 for NULL, for a zero handle and for an occurrence in state 0. Other states pass, so
// callers that need a live occurrence test that themselves.
uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h && !occ.null1 && bd_occ_state(&occ) != 0 ? bd_occ_relation(&h) : 0;
}

// The object and its kind index, -1 when none.
int object_of(const bd_value *occ, bd_value *out) {
  // Goes from a qualifier zone to its le_choix, then from a representation to its object. A zone
  // whose le_choix is a rg_depot ends at the depot with index 1; a depot passed directly gives the
  // same answer in one step.
  const names_t &n = N();
  bd_value o = *occ;
  uint32_t rel = relation_of(o);
  if (rel && rel == n.rg_quals) {
    o = read(&o, n.qz_choice);
    rel = relation_of(o);
  }
  for (int k = 0; k < 4; ++k) {
    const kind_names &d = n.kinds[k];
    // A relation of 0 must not reach the comparisons, where it would equal an identifier that was
    // not resolved.
    if (!rel) break;
    if (rel == d.object) {
      *out = o;
      return k;
    }
    if (rel == d.rep) {
      *out = read(&o, d.rep_object);
      // A representation with an empty object link counts as no object; out then holds the NULL
      // just read.
      return out->null1 ? -1 : k;
    }
  }
  *out = bd_value{};
  return -1;
}

// Compares handles. Two NULL values do not count as the same.
bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }
bool alive(const bd_value &v) {
  bd_value o = v;
  // Stricter than relation_of: the state must be exactly 1.
  return !o.null1 && o.h1() && bd_occ_state(&o) == 1;
}

// ---- The class's rules ----------------------------------------------------------------------

mod_watch_set g_watch;

// The default qualifiers, in list order, unless the model has some; each
// takes its sequence as it is made (the commit would notify the additions
// in another order).
void create_defaults(const bd_value &model) {
  const names_t &n = N();
  // Both the model watch and the diagram watch can lead here for one model. The test for an empty
  // list keeps the second call from adding the defaults again.
  if (!alive(model) || !symb_db::links(&model, n.root_qualifiers).empty()) return;
  uint16_t count = 0;
  env_table_count(&count, MOD_DEFAULT_QUALIFIERS);
  bd_tx_begin();
  // Takes the texts in groups of four and ignores an incomplete last group: with a count of 10,
  // the groups at 0 and 4 are read and the texts 8 and 9 are left.
  for (uint16_t i = 0; i + 3 < count; i += 4) {
    char name[VAL_TEXT_SIZE], code[VAL_TEXT_SIZE], available[VAL_TEXT_SIZE], icon[VAL_TEXT_SIZE];
    env_table_string(name, sizeof name, MOD_DEFAULT_QUALIFIERS, i);
    env_table_string(code, sizeof code, MOD_DEFAULT_QUALIFIERS, uint16_t(i + 1));
    env_table_string(available, sizeof available, MOD_DEFAULT_QUALIFIERS, uint16_t(i + 2));
    env_table_string(icon, sizeof icon, MOD_DEFAULT_QUALIFIERS, uint16_t(i + 3));
    bd_value q, next;
    // Computed before the new qualifier is linked to the model, so that it does not count itself.
    // With the sequence written here, on_sequence finds a value and leaves it alone.
    mod_next_sequence(&model, n.root_qualifiers, &next);
    bd_call_ajouter(&q, n.qualificatif);
    write_value(&q, n.q_model, model);
    write_value(&q, n.q_sequence, next);
    symb_db::write_text(&q, n.q_name, name);
    symb_db::write_text(&q, n.q_code, code);
    // The first character decides: "1" gives true, and other text, the empty one included, gives
    // false.
    write_value(&q, n.q_available, available[0] == '1' ? bd_std_values.bool_true : bd_std_values.bool_false);
    symb_db::write_number(&q, n.q_icon, std::atoi(icon));
  }
  bd_tx_end();
}

// A model added with a diagram gets the default qualifiers; a model
// without one (a repository's copy) gets none. The model's diagram comes
// in the same commit as the model (its context process's explosion), so
// both the model's addition (a context already loaded) and the addition
// of a diagram of a model added in this transaction are heard.
void on_model_added(bd_watch_event *e) {
  bd_value model = mod_event_occ(e);
  if (!alive(model)) return;
  mm_handle h = diag_context_lookup(&model);
  // The lookup serves as a test for a loaded context, so the handle is unlocked at once and not
  // used further.
  if (!h) return;
  diag_context_unlock(h);
  create_defaults(model);
}

void on_diagram_added(bd_watch_event *e) {
  bd_value diagram = mod_event_occ(e);
  if (!alive(diagram)) return;
  bd_value model = read(&diagram, mod_s.d_model);
  // Keeps out a diagram added to a model that existed before this transaction. The mask drops the
  // top bit of the log status before it is compared with BD_AJOUTER.
  if (!alive(model) || !bd_occ_is_logged(&model) || (bd_occ_log_status(&model) & 0x7FFF) != BD_AJOUTER) return;
  create_defaults(model);
}

// A qualifier added or its sequence changed: a NULL sequence becomes the
// next of its model's qualifiers.
void on_sequence(bd_watch_event *e) {
  const names_t &n = N();
  bd_value q = mod_event_occ(e);
  // The write below changes the watched attribute as well. That notification finds a value and
  // ends here, so the rule does not feed itself.
  if (!alive(q) || !read(&q, n.q_sequence).null1) return;
  bd_value model = read(&q, n.q_model);
  if (!alive(model)) return;
  bd_value next;
  mod_next_sequence(&model, n.root_qualifiers, &next);
  bd_tx_begin();
  write_value(&q, n.q_sequence, next);
  bd_tx_end();
}

// An attachment added without a model takes its object's.
void on_attachment_added(bd_watch_event *e) {
  const names_t &n = N();
  // One handler serves the four attachment relations, and the event's relation picks the links to
  // use. A model already present is kept, as with the attachments that mod_qualifier_attach makes
  // for an object with a model.
  for (const kind_names &d : n.kinds) {
    if (e->relation != d.attachment) continue;
    bd_value a = mod_event_occ(e);
    if (!alive(a) || !read(&a, d.a_model).null1) return;
    bd_value object = read(&a, d.a_object);
    if (!alive(object)) return;
    bd_value model = read(&object, d.o_model);
    if (model.null1) return;
    bd_tx_begin();
    write_value(&a, d.a_model, model);
    bd_tx_end();
    return;
  }
}

// A qualifier's icon changed: the icon zone of every representation of
// every object that carries it is drawn again.
void on_icon(bd_watch_event *e) {
  const names_t &n = N();
  bd_value q = mod_event_occ(e);
  if (!alive(q)) return;
  // Walks from the qualifier to its attachments, their objects and the objects' representations,
  // skipping whatever is no longer alive at each step.
  for (const kind_names &d : n.kinds)
    for (const bd_value &a : symb_db::links(&q, d.q_list)) {
      if (!alive(a)) continue;
      bd_value object = read(&a, d.a_object);
      if (!alive(object)) continue;
      for (const bd_value &rep : symb_db::links(&object, d.o_reps))
        if (alive(rep)) symb_quals_zone_layout(&rep, nullptr, nullptr, nullptr, SYMB_QUALS_INVALIDATE);
    }
}

void install() {
  const names_t &n = N();
  // Clearing first keeps a repeated install from registering the handlers twice.
  g_watch.clear();
  const uint16_t commit = BD_WATCH_COMMIT_PHASE;
  g_watch.add(BD_WATCH_ADDED | commit, on_model_added, {n.repres_zelmor}, {});
  g_watch.add(BD_WATCH_ADDED | commit, on_diagram_added, {mod_s.diagramme}, {});
  g_watch.add(BD_WATCH_ADDED | commit, on_sequence, {n.qualificatif}, {});
  g_watch.add(BD_WATCH_VALUE | commit, on_sequence, {}, {n.q_sequence});
  g_watch.add(BD_WATCH_ADDED | commit, on_attachment_added,
              {n.kinds[0].attachment, n.kinds[1].attachment, n.kinds[2].attachment, n.kinds[3].attachment}, {});
  // This rule writes no data and only redraws, so it waits until the commit is over; the rules
  // above write and run within the commit.
  g_watch.add(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT, on_icon, {}, {n.q_icon});
}

}  // namespace

int16_t obj_qualificatif(bd_value *, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      // Must come before install(), which takes the diagram relation from mod_s.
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

void mod_import_qualifier_added(bd_watch_event *e) {
  const names_t &n = N();
  bd_value q = mod_event_occ(e);
  // A value already set, true or false, is kept.
  if (!alive(q) || !read(&q, n.q_available).null1) return;
  bd_tx_begin();
  write_value(&q, n.q_available, bd_std_values.bool_false);
  bd_tx_end();
}


bd_value mod_qualified_object(const bd_value *occ) {
  bd_value o;
  // The index can be ignored because object_of leaves NULL in o when it finds no object.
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
    // An attachment or qualifier whose state is not 1 is passed over; the rest keep the order of
    // the object's list.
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
  // The answer 0 covers a new attachment as well as the cases where nothing could be attached, so
  // a caller cannot tell them apart by it.
  if (k < 0 || qualifier->null1) return 0;
  // The object stands for itself in object_of, so the query can start from it whichever
  // representation was passed.
  for (const mod_qualifier_entry &e : mod_qualifier_query(&object))
    if (same(e.qualifier, *qualifier)) return 1;
  const kind_names &d = N().kinds[k];
  bd_tx_begin();
  bd_value a;
  bd_call_ajouter(&a, d.attachment);
  write_value(&a, d.a_qualifier, *qualifier);
  write_value(&a, d.a_object, object);
  bd_value model = read(&object, d.o_model);
  // For an object without a model the link stays NULL, and on_attachment_added leaves it so too.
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
  // The loop goes on after a match, so repeated attachments of the same qualifier go together.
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
  // Deletes the attachment records; the qualifiers stay in the model's list.
  for (bd_value a : links(&object, d.list))
    if (bd_occ_state(&a) == 1) bd_call_detruire(&a);
  bd_tx_end();
}

std::vector<mod_qualifier_entry> mod_qualifiers_available(const bd_value *presentation) {
  const names_t &n = N();
  std::vector<std::pair<int32_t, mod_qualifier_entry>> rows;
  if (!presentation || presentation->null1) return {};
  for (const bd_value &q : links(presentation, n.root_qualifiers)) {
    // A NULL est_dispon reads as 0 and so counts as unavailable.
    if (bd_occ_state(&q) != 1 || read_number(&q, n.q_available, 0) == 0) continue;
    // A NULL sequence sorts as 0, ahead of the positive ones.
    rows.push_back({read_number(&q, n.q_sequence, 0), {q, read_number(&q, n.q_icon, -1)}});
  }
  // Sequences 2, 1, 2 come out as the second qualifier, then the first, then the third.
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<mod_qualifier_entry> out;
  for (auto &r : rows) out.push_back(r.second);
  return out;
}
