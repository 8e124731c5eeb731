// Import of transfer files: the end of an import. External data structures
// become dictionary structures, the process hierarchy and the display
// zones are checked against the application's rules (what they reject is
// deleted or corrected and logged), the transaction commits with watchers
// that default the values a merge left NULL and run the model's import
// rules, the undo history is forgotten, and flow representations get their
// labels.
#include <algorithm>
#include <cstring>

#include "base/txt.h"
#include "base/val.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_shell.h"
#include "model/mod_import.h"
#include "model/mod_qualifier.h"
#include "notation/symb_flow.h"
#include "transfer/xfer_import_state.h"

using namespace schema_col;
using namespace xfer_imp;

namespace {

// One finding of the rule checks. The code does double duty: it is the index of the message in the
// rules log, and it picks the action. 1 to 4 and 8 delete the occurrence, 5 and 6 clear the
// external status of a process, 7 sets it again.
struct rejection {
  mm_handle occ;
  int16_t code;
};

// Booleans are stored as a 16-bit 1 or 0 under the attribute's own type.
bd_value boolean(uint32_t attr, bool v) {
  return bd_value_u16(sc32(attr, ATTR::pmtype), v ? 1 : 0);
}

// NULL counts as false, whatever the data bytes hold.
bool is_true(const bd_value &v) {
  uint16_t x = 0;
  std::memcpy(&x, v.data1, 2);
  return !v.null1 && x != 0;
}

// Resolves by name, once per check, the attributes the rules read. A zero comp means the
// dictionary has no such relation, and check_processes then stops before using the rest.
struct process_names {
  uint32_t comp, externe, id_hier, parent, diagram, children, flows, stores, entities, presences, context, eclate;
  uint32_t contex_of_model, processes;
  process_names() {
    comp = schema_relation_by_name("processus");
    externe = attr_of(comp, "est_externe");
    id_hier = attr_of(comp, "id_num_hier");
    parent = attr_of(comp, "le_processus_parent");
    diagram = attr_of(comp, "le_diagramme");
    children = attr_of(comp, "les_processus_enfant");
    flows = attr_of(comp, "les_flux");
    stores = attr_of(comp, "les_pres_depot");
    entities = attr_of(comp, "les_pres_ent_ext");
    presences = attr_of(comp, "les_pres_proc_proc");
    context = attr_of(comp, "le_repres_zelmor_con");
    eclate = attr_of(comp, "est_eclate");
    contex_of_model = attr_of("repres_zelmor", "le_processus_contex");
    processes = attr_of("repres_zelmor", "les_processus");
  }
};

// Lists everything below p, each process ahead of its own children; p itself is left to the
// caller. Nothing is destroyed while the list is being built, so the child links are still there
// to follow. The recursion has no cycle guard and relies on the hierarchy being a tree.
void descendants(const process_names &n, mm_handle p, int16_t code, std::vector<rejection> *t) {
  for (mm_handle c : linked(p, n.children)) {
    t->push_back({c, code});
    descendants(n, c, code, t);
  }
}

// Writes an attribute back with the value it already has. An attribute id of 0, meaning an
// unresolved name, is ignored.
void rewrite(mm_handle occ, uint32_t attr) {
  if (!attr) return;
  bd_value v = read(occ, attr);
  // A write takes over a reference of a text, not of an occurrence.
  if (!sc16(v.domain, TYPE::is_connecteur)) bd_value_data_addref(&v);
  write(occ, attr, v);
}

// The process hierarchy's rules on the imported data: the first matching
// rule gives each process its code.
void check_processes(xfer_import_state *s, std::vector<rejection> *t) {
  if (s->model.null1) return;
  const process_names n;
  if (!n.comp) return;
  const mm_handle model = s->model.h1();
  rewrite(model, n.contex_of_model);
  for (mm_handle p : linked(model, n.processes)) {
    const bool has_diagram = ref(p, n.diagram) != 0;
    // The exploded flag is derived data: it is recomputed from the presence of a diagram, whatever
    // value was imported.
    write(p, n.eclate, boolean(n.eclate, has_diagram));
    bd_value ext = read(p, n.externe);
    // A missing external status is stored as false; ext still holds the NULL, which is_true also
    // reads as false, so the two agree.
    if (ext.null1) write(p, n.externe, boolean(n.externe, false));
    const bool external = is_true(ext);
    const bd_value o = bd_value_occ(p);
    // True when the running transaction created this process, as opposed to one that was already
    // in the dictionary.
    const bool added = bd_occ_is_logged(&o) && bd_occ_log_status(&o) == BD_AJOUTER;
    bd_value pair;
    bd_occ_attr_values(&o, n.externe, &pair);
    bd_value before = pair;
    // With a logged change the second half of the pair holds the earlier value; with none, the
    // current value is also the earlier one.
    if (pair.change != 0) {
      before.null1 = pair.null2;
      std::memcpy(before.data1, pair.data2, sizeof pair.data2);
    }
    // A process added by this import has no earlier state, so it never counts as formerly
    // external.
    const bool was_external = !added && is_true(before);
    const bool context = ref(p, n.context) != 0;
    const bool content = !linked(p, n.children).empty() || !linked(p, n.flows).empty() ||
                         !linked(p, n.stores).empty() || !linked(p, n.entities).empty() ||
                         !linked(p, n.presences).empty();
    const bool has_parent = ref(p, n.parent) != 0;
    // Tested first, so a process without a hierarchy number is deleted with its whole subtree
    // whatever else is true of it. Its children may be listed again when the loop reaches them;
    // the caller skips occurrences that are already gone.
    if (read(p, n.id_hier).null1) {
      t->push_back({p, 3});
      descendants(n, p, 1, t);
    } else if (context) {
      // The context process is the top of the hierarchy, so a parent link is cut silently, with no
      // log entry.
      if (has_parent) write(p, n.parent, bd_value_occ(0));
      if (external) t->push_back({p, 5});
    } else if (has_parent && external) {
      // With or without a child diagram or content, an external process
      // under a parent loses its external status.
      t->push_back({p, 6});
    } else if (!has_parent && (has_diagram || content)) {
      // A new top-level process with content is deleted either way. If internal, it gets code 1
      // and its descendants follow; if external, it gets code 4 and its descendants are not listed
      // here.
      if (added) {
        t->push_back({p, int16_t(external ? 4 : 1)});
        if (!external) descendants(n, p, 1, t);
      } else if (was_external) {
        // A process that was external and arrives as internal gets its external status back.
        if (!external) t->push_back({p, 7});
        else {
          // Still external as before: the process stays, but the child processes, flows, stores,
          // entities and presences found under it are deleted.
          descendants(n, p, 2, t);
          for (uint32_t a : {n.flows, n.stores, n.entities, n.presences})
            for (mm_handle x : linked(p, a)) t->push_back({x, 2});
        }
      } else {
        rewrite(p, n.parent);
        if (external) t->push_back({p, 6});
      }
    } else if (!has_parent) {
      // An external process with no parent, diagram or content breaks no rule and is left alone.
      if (external) {
      } else if (added) {
        t->push_back({p, 1});
        descendants(n, p, 1, t);
      } else if (was_external) {
        t->push_back({p, 7});
      } else {
        rewrite(p, n.parent);
      }
    }
  }
}

// Zones other than zone 2 keep only their last-linked displayed descriptor.
void check_zones(xfer_import_state *s, std::vector<rejection> *t) {
  if (s->model.null1) return;
  const uint32_t zones = attr_of("repres_zelmor", "les_zone"), zone = schema_relation_by_name("zone");
  const uint32_t no_zone = attr_of(zone, "no_zone"), shown = attr_of(zone, "les_descript_aff");
  if (!zones || !no_zone || !shown) return;
  for (mm_handle z : linked(s->model.h1(), zones)) {
    bd_value nz = read(z, no_zone);
    uint16_t number = 0;
    std::memcpy(&number, nz.data1, 2);
    // A zone with a NULL number is not taken for zone 2 and is trimmed like the others.
    if (!nz.null1 && number == 2) continue;
    std::vector<mm_handle> d = linked(z, shown);
    // Comparing i + 1 with the size keeps an empty list from wrapping around. With three
    // descriptors the first two are rejected; with one or none, nothing is.
    for (size_t i = 0; i + 1 < d.size(); ++i) t->push_back({d[i], 8});
  }
}

// ---- Commit watchers -------------------------------------------------------------------------

struct default_rule {
  const char *comp, *attr;
  int16_t kind;  // 0 false, 1 true, 2 zero, 3 black, 4 white
};

const default_rule k_defaults[] = {
    {"sous_struct", "suffix_dep", 0},     {"sous_struct", "prefix_ident", 0}, {"domaine", "valeur_unif", 0},
    {"domaine", "est_discret", 0},        {"rep_graphique", "est_evidence", 0}, {"rep_graphique", "est_cache", 0},
    {"rep_graphique", "est_select", 0},   {"diagramme", "grille_montre", 0}, {"diagramme", "grille_active", 0},
    {"diagramme", "page_montre", 0},      {"zone", "active", 0},             {"zone", "ligne", 0},
    {"flux", "fleche_bout2", 0},          {"flux", "fleche_bout1", 0},       {"diagramme", "est_montre", 1},
    {"ress_proc", "affichage", 1},        {"flux", "discret_cont", 1},       {"flux", "frequence", 2},
    {"depot", "volume", 2},               {"rep_graphique", "couleur_rouge", 3}, {"rep_graphique", "couleur_vert", 3},
    {"rep_graphique", "couleur_bleu", 3}, {"rep_graphique", "coul_txt_r", 3}, {"rep_graphique", "coul_txt_v", 3},
    {"rep_graphique", "coul_txt_b", 3},   {"rep_graphique", "coul_bgd_r", 4}, {"rep_graphique", "coul_bgd_v", 4},
    {"rep_graphique", "coul_bgd_b", 4},
};

// The attribute's declared length decides between a 32-bit and a 16-bit value. Callers pass only 0
// or 65535, so the narrowing loses nothing.
void write_number(mm_handle occ, uint32_t attr, uint32_t v) {
  uint32_t t = sc32(attr, ATTR::pmtype);
  write(occ, attr, sc16(t, TYPE::longueur) == 4 ? bd_value_u32(t, v) : bd_value_u16(t, uint16_t(v)));
}

// A value a merge made NULL gets its default; a colour component sets its
// whole colour.
void on_value(bd_watch_event *e) {
  mm_handle occ = e->walk->occurrence.h1();
  // The NULL test also ends the work early for the sibling colour components: once the first one
  // has filled all three, an event for another finds a value and returns.
  if (!alive(occ) || !read(occ, e->attribute).null1) return;
  const char *comp = sc_str(e->relation, COMP::nom), *attr = sc_str(e->attribute, ATTR::nom);
  for (const default_rule &r : k_defaults) {
    if (std::strcmp(r.comp, comp) || std::strcmp(r.attr, attr)) continue;
    if (r.kind <= 1) write(occ, e->attribute, boolean(e->attribute, r.kind == 1));
    else if (r.kind == 2) write_number(occ, e->attribute, 0);
    else {
      const std::string name = attr;
      const char *group[3][3] = {{"couleur_rouge", "couleur_vert", "couleur_bleu"},
                                 {"coul_txt_r", "coul_txt_v", "coul_txt_b"},
                                 {"coul_bgd_r", "coul_bgd_v", "coul_bgd_b"}};
      // One NULL component resets its whole group, so a NULL coul_bgd_v sets all three coul_bgd
      // components to 65535, even those that had a value. This avoids a colour mixed from merged
      // and default parts.
      for (auto &g : group)
        if (name == g[0] || name == g[1] || name == g[2])
          for (const char *c : g) write_number(occ, attr_of(e->relation, c), r.kind == 4 ? 65535 : 0);
    }
    return;
  }
}

struct add_rule {
  const char *comp;
  bd_watch_fn fn;
};

const add_rule k_add_rules[] = {
    {"qualificatif", mod_import_qualifier_added}, {"processus", mod_import_process_added},
    {"processus", mod_import_explode_process},    {"pres_proc", mod_import_pres_proc_added},
    {"pres_ent_ext", mod_import_pres_ent_ext_added}, {"pres_depot", mod_import_pres_depot_added},
    {"flux", mod_import_flow_added},              {"entite_extern", mod_import_ext_entity_added},
    {"depot", mod_import_store_added},
};

// Returns the watchers for the caller to delete. The id lists belong to the caller because the
// watchers are created with spans over them, so both vectors must outlive the watchers and stay
// unmodified.
std::vector<uint32_t> install_watchers(std::vector<uint32_t> *rels, std::vector<uint32_t> *attrs) {
  std::vector<uint32_t> w;
  rels->clear();
  attrs->clear();
  // All relations are collected before the first span is taken, since a later push_back could move
  // the storage. Unknown names stay in as 0 so that index i still matches its rule.
  for (const add_rule &r : k_add_rules) rels->push_back(schema_relation_by_name(r.comp));
  for (size_t i = 0; i < std::size(k_add_rules); ++i) {
    if (!(*rels)[i]) continue;
    w.push_back(bd_watch_create(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS,
                                k_add_rules[i].fn, {.relations = std::span<const uint32_t>(&(*rels)[i], 1)}));
  }
  for (const default_rule &r : k_defaults)
    if (uint32_t a = attr_of(r.comp, r.attr)) attrs->push_back(a);
  if (!attrs->empty())
    w.push_back(bd_watch_create(BD_WATCH_VALUE | BD_WATCH_COMMIT_PHASE | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS,
                                on_value, {.attributes = std::span<const uint32_t>(*attrs)}));
  return w;
}

// Calls the label function directly with a hand-made event for each flow representation, each in a
// transaction of its own, since the import's transaction has already ended.
void labels(xfer_import_state *s) {
  if (s->model.null1) return;
  const uint32_t a = attr_of("repres_zelmor", "les_rg_flux");
  for (mm_handle rep : linked(s->model.h1(), a)) {
    bd_log_walk_state walk;
    walk.occurrence = bd_value_occ(rep);
    bd_watch_event e;
    e.walk = &walk;
    e.relation = relation_of(rep);
    bd_tx_begin();
    symb_flow_labels_create(&e);
    bd_tx_end();
  }
}

}  // namespace

int16_t xfer_dictionary_update(xfer_import_state *s) {
  if (s->window)
    fw_open_dialog(&s->dialog, s->window, XFER_DIALOG_UPDATING, FW_MODE_EXCLUSIVE,
                   [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
  // Results: 1 when the structures could not be updated, 2 when a rule deleted at least one
  // occurrence, 3 otherwise. Corrections of the external status alone leave it at 3.
  int16_t result = 3;
  err_code code = err_protect([&] {
    pump(s);
    if (xfer_structures_update(s->project).failed) {
      result = 1;
      // Leaves only the protected block: the checks, the commit and the labels are skipped, but
      // the dialog is still closed below.
      return;
    }
    std::vector<rejection> t;
    check_processes(s, &t);
    check_zones(s, &t);
    if (!t.empty()) {
      xfer_log_write(s, "\r\n");
      char heading[242] = {};
      txt_format(heading, sizeof heading, xfer_list_text(XFER_LIST_RULES_LOG, 0).substr(0, 119).c_str());
      xfer_log_write(s, heading);
      const uint32_t processus = schema_relation_by_name("processus");
      const uint32_t externe = attr_of(processus, "est_externe");
      for (const rejection &r : t) {
        // An occurrence can be listed twice, or vanish along with one deleted earlier; only its
        // first entry is logged and acted on.
        if (!alive(r.occ)) continue;
        const uint32_t comp = relation_of(r.occ);
        char line[242] = {};
        const std::string concept_name = concept_display(comp);
        // Codes 2 and 8 can concern flows, stores or descriptors, so the key is built for the
        // occurrence's own relation; the other codes always concern processes. The text must be
        // made before the occurrence is destroyed.
        const std::string key = ident_text(r.occ, r.code == 2 || r.code == 8 ? comp : processus);
        txt_format(line, sizeof line, xfer_list_text(XFER_LIST_RULES_LOG, uint16_t(r.code)).c_str(), concept_name.c_str(),
                   key.c_str());
        xfer_log_write(s, line);
        if (r.code <= 4 || r.code == 8) {
          destroy(r.occ);
          result = 2;
        } else {
          // Only 5, 6 and 7 get here: 7 writes true, the other two false.
          write(r.occ, externe, boolean(externe, r.code == 7));
        }
      }
    }
    std::vector<uint32_t> rels, attrs;
    // Installed after the rule corrections and just before the commit, as the watchers act in the
    // commit phase.
    std::vector<uint32_t> watchers = install_watchers(&rels, &attrs);
    // The commit has its own protection so that the watchers are removed even when it fails; the
    // error is then raised again and skips the log reset and the labels.
    err_code c = err_protect([&] { bd_tx_end(); });
    for (uint32_t w : watchers) bd_watch_delete(w);
    if (c) err_raise(c);
    bd_call_event(BD_HOOK_LOG_RESET);
    // Labels only once the import's flag is down: with it set, flows get
    // none.
    xfer_import_active = 0;
    labels(s);
  });
  // Runs on success and failure alike. An error while closing is dropped so that it cannot hide
  // the import's own error, raised just after.
  if (s->dialog) err_protect([&] { fw_close_window(s->dialog); });
  s->dialog = 0;
  if (code) err_raise(code);
  return result;
}
