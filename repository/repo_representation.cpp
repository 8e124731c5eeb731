// The repository view of a model's diagram representation: a component
// for each of its data stores (keeping the store's key), a correspondence
// for each link of a component to a store, and a presence of the
// representation for each dictionary element of the project; and the
// mode-0 run's temporary copy of that view into the model.
#include "repository/repo_representation.h"

#include <cstring>
#include <string>

#include "base/env.h"
#include "base/mm.h"
#include "base/val_date.h"
#include "db/dbfile.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_set.h"
#include "dictionary/uvo_state.h"
#include "framework/fw_filedlg.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "model/mod_class.h"
#include "repository/repo_dialogs.h"
#include "repository/repo_document.h"
#include "repository/repo_match.h"

using namespace schema_col;

namespace {

// Resolves relation and attribute by name in the schema on each call, so the name strings in this
// file are the only link to the schema.
uint32_t A(const char *relation, const char *attribute) {
  return schema_relation_attr_by_name(schema_relation_by_name(relation), attribute);
}
// A null value counts as not alive, so a missing link and an occurrence in another state are
// skipped by the same test. The copy is there because bd_occ_state takes a non-const pointer.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
bd_value read(const bd_value &occ, uint32_t attr) {
  bd_value o = occ, v;
  bd_call_consulter(&o, attr, &v);
  return v;
}
void write(const bd_value &occ, uint32_t attr, bd_value v) {
  bd_value o = occ;
  bd_call_modifier(&o, attr, &v);
}
// A value read from one occurrence written into another: a text as a
// private copy.
void copy_value(const bd_value &from, uint32_t from_attr, const bd_value &to, uint32_t to_attr) {
  // The attribute may have a different type on each side, so it is the destination's type that
  // decides. For a handle type the text is rebuilt as a new value of that type, which keeps the
  // two occurrences from sharing one handle. A null is written through as null.
  bd_value v = read(from, from_attr);
  const uint32_t type = sc32(to_attr, ATTR::pmtype);
  if (!v.null1 && sc16(type, TYPE::is_handle)) v = bd_value_text(type, mod_text_of(v).c_str());
  write(to, to_attr, v);
}
// Compares the 6 key bytes that repo_category_key lays out, the packed date followed by the 16-bit
// counter. A null on either side never matches, not even another null.
bool same_key(const bd_value &a, const bd_value &b) {
  return !a.null1 && !b.null1 && std::memcmp(a.data1, b.data1, 6) == 0;
}
bd_value add(const char *relation) {
  bd_value o;
  bd_call_ajouter(&o, schema_relation_by_name(relation));
  return o;
}

}  // namespace

// Bits 16 to 23 of the number go into the last field of the date and the low 16 bits into the
// counter. For 724 that field is 0 and the counter is 724; 725 differs only in the counter. For
// 0x12345 the field would be 1 and the counter 0x2345. No clock or model data enters, so the same
// number gives the same key everywhere.
bd_value repo_category_key(uint32_t number) {
  val_date_time epoch{1970, 1, 1, 0, 0, 0, uint8_t((number >> 16) & 0xFF)};
  val_packed_date date = 0;
  val_date_pack(&date, &epoch);
  const uint16_t counter = uint16_t(number & 0xFFFF);
  bd_value v;
  v.domain = sc32(A("categ_comp", "cle"), ATTR::pmtype);
  v.null1 = 0;
  std::memcpy(v.data1, &date, sizeof date);
  std::memcpy(v.data1 + sizeof date, &counter, sizeof counter);
  return v;
}

bd_value repo_generated_category(const bd_value &project, const char *relation, uint32_t number, uint16_t list) {
  const bd_value key = repo_category_key(number);
  const char *list_attr = std::strcmp(relation, "categ_comp") == 0 ? "les_categ_comp" : "les_categ_corresp";
  // An existing category is returned untouched: its texts are not refreshed from the resources.
  // This lookup is also what keeps a second call from adding a duplicate.
  for (const bd_value &c : mod_links(&project, A("projet", list_attr)))
    if (alive(c) && same_key(read(c, A(relation, "cle")), key)) return c;
  bd_value c = add(relation);
  write(c, A(relation, "le_projet"), project);
  write(c, A(relation, "cle"), key);
  char text[241] = {};
  // Entry 0 of the list is the name and entry 1 the description, each written in the type of its
  // own attribute.
  for (uint16_t i = 0; i < 2; ++i) {
    env_table_string(text, sizeof text, list, i);
    const uint32_t attr = A(relation, i == 0 ? "nom" : "description");
    write(c, attr, bd_value_text(sc32(attr, ATTR::pmtype), text));
  }
  // The notice: the text resource of the list's number, NULL when empty.
  mm_handle notice = 0;
  // A failure to load the text is absorbed here and leaves the category without a notice; it does
  // not stop the build.
  if (!err_protect([&] { env_text_load(&notice, list); }) && notice) {
    // The text is copied out while the block is locked, because the handle is unlocked and freed
    // before the text is written.
    std::string t = static_cast<const char *>(*mm_lock(notice, 1));
    mm_unlock(notice, 0);
    mm_free(notice, 0);
    const uint32_t attr = A(relation, "notice");
    if (!t.empty()) write(c, attr, bd_value_text(sc32(attr, ATTR::pmtype), t.c_str()));
  }
  // check_component_category in repo_search.cpp compares the keys of two categories only when both
  // have this flag set, so the flag and the fixed key belong together.
  write(c, A(relation, "est_zelmorant"), bd_std_values.bool_true);
  if (std::strcmp(relation, "categ_comp") == 0) write(c, A(relation, "struct_itc"), bd_std_values.uint0);
  return c;
}

void repo_build_representation(const bd_value &project, const bd_value &represent) {
  // Without a live record behind le_role there are no stores or links to read, and nothing at all
  // is added, presences included.
  const bd_value record = mod_link(&represent, A("represent", "le_role"));
  if (!alive(record)) return;
  // 1. Stores to components.
  bd_value category;
  const char *values[] = {"cle", "nom", "nom_code", "alias", "notice", "date_creation", "date_modif"};
  for (const bd_value &store : mod_links(&record, A("repres_zelmor", "les_depot"))) {
    if (!alive(store)) continue;
    // The category is looked up or created at the first live store, so a representation without
    // stores does not gain an empty one. Its key number is the schema number of the relation
    // depot.
    if (category.null1)
      category = repo_generated_category(project, "categ_comp", uint32_t(sc32(schema_relation_by_name("depot"), COMP::numero)),
                                         REPO_LIST_STORE_CATEGORY);
    bd_value k = add("composante");
    write(k, A("composante", "le_projet"), project);
    write(k, A("composante", "le_represent"), represent);
    write(k, A("composante", "le_structure"), mod_link(&store, A("depot", "le_structure")));
    write(k, A("composante", "le_categ_comp"), category);
    // Copying "cle" gives the component the store's own key. Step 2 finds the component of a store
    // by that equality, so the key must stay in this list.
    for (const char *name : values) copy_value(store, A("depot", name), k, A("composante", name));
  }
  // 2. Links of components to stores become correspondences.
  const std::vector<bd_value> components = mod_links(&represent, A("represent", "les_composante"));
  for (const bd_value &link : mod_links(&record, A("repres_zelmor", "les_comp_depot"))) {
    if (!alive(link)) continue;
    const bd_value store = mod_link(&link, A("comp_depot", "le_depot_desti"));
    // A store that is missing or not alive leaves a null key. Since same_key refuses nulls, no
    // destination is found and the error below is raised.
    const bd_value store_key = alive(store) ? read(store, A("depot", "cle")) : bd_value();
    bd_value destination;
    // There is no early exit: if several components had the same key, the last one in the list
    // would be taken.
    for (const bd_value &k : components)
      if (alive(k) && same_key(read(k, A("composante", "cle")), store_key)) destination = k;
    // The raise leaves the additions made so far in place; undoing them is up to the caller that
    // opened the transaction.
    if (destination.null1) err_raise(REPO_ERR_NO_COMPONENT);
    bd_value c = add("correspond");
    write(c, A("correspond", "le_projet"), project);
    for (const char *name : {"cle", "date_creation", "date_modif", "notice"})
      copy_value(link, A("comp_depot", name), c, A("correspond", name));
    // The origin is already a component in the model, so its link is carried over directly; only
    // the destination had to be translated from store to component.
    write(c, A("correspond", "le_composante_origin"), mod_link(&link, A("comp_depot", "le_composante_origi")));
    write(c, A("correspond", "le_composante_desti"), destination);
    write(c, A("correspond", "le_categ_corresp"), mod_link(&link, A("comp_depot", "le_categ_corresp")));
  }
  // 3. Presences of the representation.
  struct presence {
    // Names, in order: the relation to add, the project's list to walk, the link to the element,
    // and the link to the representation. The last one differs for repres_rep, whose two links
    // both lead to a representation.
    const char *relation, *list, *target, *owner;
  } presences[] = {
      {"repres_type", "les_type_base", "le_type_base", "le_represent"},
      {"repres_item_c", "les_item_commun", "le_item_commun", "le_represent"},
      {"repres_dom", "les_domaine", "le_domaine", "le_represent"},
      {"repres_struct", "les_structure", "le_structure", "le_represent"},
      {"repres_comp", "les_composante", "le_composante", "le_represent"},
      {"repres_rep", "les_represent", "le_represent_pres", "le_represent_dans"},
  };
  for (const presence &p : presences) {
    // The lists are read after steps 1 and 2, so the components made for the stores receive a
    // presence as well.
    for (const bd_value &m : mod_links(&project, A("projet", p.list))) {
      if (!alive(m)) continue;
      // The representation is not recorded as present in itself.
      if (std::strcmp(p.relation, "repres_rep") == 0 && m.h1() == represent.h1()) continue;
      bd_value o = add(p.relation);
      write(o, A(p.relation, p.owner), represent);
      write(o, A(p.relation, "le_projet"), project);
      write(o, A(p.relation, p.target), m);
    }
  }
}

namespace {
// Set while the model holds the copy made at the run's start.
bool g_copied = false;
}  // namespace

// Called twice per run, with begin set and then with 0. The first call commits the view to the
// model as one transaction, the second undoes that transaction. Between the two, nothing else may
// commit to the model, or the undo would hit the wrong transaction.
void repo_mode0_representation_copy(uint32_t model, repo_concept_table *table, int16_t begin) {
  repo_concept_entry *variant = repo_repr_mode_variant(table, 0);
  if (begin) g_copied = false;
  // When mode 0 neither adds nor modifies this variant, the run has no use for the view and the
  // model is left alone.
  if (!variant || !(variant->options[0].add || variant->options[0].modify)) return;
  // Without a copy there is nothing to undo; going on would undo whatever transaction came last.
  if (!begin && !g_copied) return;
  fw_wait_cursor wait;
  repo_in_db(model, [&] {
    if (!begin) {
      // The copy's transaction undone and forgotten.
      g_copied = false;
      bd_call_event(BD_HOOK_UNDO);
      bd_call_event(BD_HOOK_LOG_RESET);
      return;
    }
    bd_value project, represent;
    if (!repo_read_project(model, &project) || !repo_own_representation(model, &represent)) return;
    bd_tx_begin();
    repo_build_representation(project, represent);
    bd_tx_end();
    // Set only once the transaction has ended; a build that raises never marks a copy as present.
    g_copied = true;
  });
}

// ---- Save for Repository ----------------------------------------------------------------------

namespace {

// The representation file's application section: one empty string.
void empty_appl(fic_ref *f, void *) {
  const uint8_t zero = 0;
  fic_write(f, &zero, 1);
}

// The image holds the shared relations only: every occurrence of each
// relation tagged "AXU" goes into the log, which the writer then saves.
int16_t shared_only(uint16_t code, void *, const dbfile_hook_args *) {
  // Only hook code 3 is handled; 0 is returned for the others, 1 once the relations are logged.
  if (code != 3) return 0;
  const schema_table_desc *t = schema_table_desc_of(schema_current_handle(), T_COMP);
  for (uint32_t i = 0; t && i < t->count; ++i) {
    // Descriptors lie one after another at a fixed size, so the address is computed: with a size
    // of 64, the third one is at first + 128.
    const uint32_t comp = t->first + i * t->size;
    if (std::strcmp(sc_str(comp, COMP::outil), "AXU") == 0) bd_log_add_relation(comp);
  }
  return 1;
}

}  // namespace

// The order matters: the verifications and the file dialog come before the transaction opens, so
// every early return leaves nothing to roll back. After that, errors are held in code until the
// model, the rules and the file are restored, and only then raised.
void repo_save_for_repository(HWND window) {
  const uint32_t model = bd_db_current();
  bd_value project, represent, record;
  if (!repo_read_project(model, &project) || !repo_own_representation(model, &represent)) return;
  repo_find_own_record(model, &record);
  if (!repo_verify_dialog(window)) return;
  if (!repo_verify_common_items(model, &project, &record)) return;
  char name[FILEDLG_NAME_SIZE] = {};
  env_load_string(name, sizeof name, REPO_STR_UNTITLED_NAME);
  mm_handle ext = fic_default_ext(uint16_t(MODFILE_KIND_REPRESENTATION));
  fic_ref file = nullptr;
  int16_t ok = 0;
  // Protected so that the extension handle is freed even when the dialog raises.
  err_code code = err_protect([&] { ok = filedlg_save_as(&file, "", name, ext); });
  fic_ext_free(ext);
  if (code) err_raise(code);
  if (!ok) return;
  fw_wait_cursor wait;
  // repo_build_representation adds to the current data base, so the model is selected again after
  // the dialogs.
  bd_db_select(model);
  const int16_t saved_rules = uvo_rules_suspended;
  uvo_rules_suspended = 1;
  bd_tx_begin();
  code = err_protect([&] {
    repo_build_representation(project, represent);
    modfile_context context;
    context.callback = shared_only;
    modfile_write(&file, MODFILE_KIND_REPRESENTATION, empty_appl, nullptr, &context);
  });
  // The model is left as it was, whatever happened.
  bd_call_event(BD_HOOK_ROLLBACK);
  uvo_rules_suspended = saved_rules;
  if (file) fic_free(&file);
  if (code) err_raise(code);
}
