// The screens' content fixture (content_fixture.h).
#include "model/tests/screens/content_fixture.h"

#include <set>

#include "base/err.h"
#include "base/mm.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "platform/harness.h"
#include "screens/ecran.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_tables.h"

namespace app_test {

using namespace schema_col;

namespace {

// Builds one data base instance that screens can be opened on, then opens, inspects and closes
// them. SetUp loads the schema, creates an occurrence of each concept and links them in a single
// transaction; the occurrences are kept in first_, from which open_page takes the one a screen is
// keyed on. The helpers that write occurrences are called with a transaction open, and link_new
// reuses them to extend the model later. On the way down, screens still open are reported and the
// engine's caches dropped before the base class cleans up.
std::string type_of(uint32_t attr) { return sc_str(sc32(attr, ATTR::pmtype), TYPE::nom); }

void set(mm_handle h, uint32_t attr, const bd_value &v) {
  bd_value o = bd_value_occ(h), w = v;
  bd_call_modifier(&o, attr, &w);
}

// The relation a stored reference or choice leads to (a choice: the first
// relation of its role group).
uint32_t target_of(uint32_t a) {
  // A choice has no single target, so the first entry of its role list decides, and that list must
  // not be empty; a plain reference follows its one link to the destination.
  if (type_of(a) == "CHOIX") {
    uint32_t g = sc_list(sc32(a, ATTR::pmcoll_dir_role), COLL_DIR::ppmdir)[0];
    return sc32(g, DIR::pmcomp_orig);
  }
  return sc32(sc32(a, ATTR::pmdir), DIR::pmcomp_dest);
}

// A new occurrence whose identifying key's texts and mandatory values are
// set (texts "<relation> N", numbers N for the N-th occurrence of the
// relation, coded values their first).
mm_handle create(uint32_t comp) {
  // The counts last for the whole program, not for one test, so numbering goes on when another
  // test builds its model: what was depot 1 in the first may be depot 2 in the next.
  static std::map<uint32_t, uint16_t> made;
  uint16_t n = ++made[comp];
  bd_value o;
  bd_call_ajouter(&o, comp);
  mm_handle h = o.h1();
  std::set<uint32_t> keyed;
  for (uint32_t m : sc_list(schema_relation_ident_key(comp), COLL::ppmattr_coll)) keyed.insert(sc32(m, ATTR_COLL::pmattr));
  std::string name = std::string(sc_str(comp, COMP::nom)) + " " + std::to_string(n);
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    bool stored = sc16(a, ATTR::sequence) & BD_SEQ_STORED;
    bool mandatory = stored && sc16(a, ATTR::is_mandatory);
    std::string t = type_of(a), an = sc_str(a, ATTR::nom);
    uint32_t type = sc32(a, ATTR::pmtype);
    bool wanted = mandatory || keyed.count(a) || an == "nom" || an == "alias";
    // References and choices match none of the types below and stay empty here; SetUp links them
    // afterwards.
    if (!stored || !wanted) continue;
    if (t == "IDENT" || t == "CHAINE" || t == "TEXTE") {
      set(h, a, bd_value_text(type, name.c_str()));
    } else if (t == "UINT") {
      set(h, a, bd_value_u16(type, n));
    } else if (t == "UDINT") {
      set(h, a, bd_value_u32(type, n));
    } else if (t == "DOMAINE") {
      // Takes the first coded value; a domain without any gets the relation's own numero.
      sc_list_view coded = sc_list(a, ATTR::ppmval_possible);
      set(h, a, bd_value_u32(type, coded.count ? sc32(coded[0], DOMAINE::valeur) : sc32(comp, COMP::numero)));
    }
  }
  return h;
}

}  // namespace

void ContentTest::SetUp() {
  AppTest::SetUp();
  // An ASSERT leaves just the function it stands in, so a fatal failure in the base set-up has to
  // be tested for here.
  if (HasFatalFailure()) return;
  ecran_load_hook_fn previous = nullptr;
  if (bind_choice_field_) ecran_set_load_hook(app_bind_choice_field, &previous);
  load_schema();
  // The hook is in place just while the schema loads. It is put back before the failure check, so
  // a failed load does not leave it installed for later tests.
  if (bind_choice_field_) ecran_set_load_hook(previous, &previous);
  if (HasFatalFailure()) return;
  db_ = bd_call_db_create(schema_current_handle());
  bd_db_select(db_);
  std::vector<uint32_t> comps;
  schema_table_ptrs(schema_current_handle(), T_COMP, &comps);
  err_code code = err_protect([&] {
    bd_tx_begin();
    // The first occurrences all exist before a link is made, so the order of the concepts does not
    // matter. Mandatory references still empty at this point are filled before the transaction
    // ends.
    for (uint32_t c : comps) first_[c] = create(c);
    // Every reference and choice to the first occurrence of its target,
    // but a concept's links to itself (hierarchies stay one level). An
    // occurrence plays one role: the first link seen by a role takes the
    // target's first occurrence, later ones a new occurrence each.
    std::set<uint32_t> role_taken;
    std::vector<std::pair<uint32_t, mm_handle>> made;
    auto link = [&](uint32_t c, mm_handle h, bool roles) {
      for (uint32_t a : sc_list(c, COMP::ppmattr)) {
        std::string t = type_of(a);
        if (!((t == "CONN_1" && sc32(a, ATTR::pm_cle)) || t == "CHOIX")) continue;
        uint32_t to = target_of(a);
        if (to == c || !first_.count(to)) continue;
        bool role = t == "CONN_1" && sc32(sc32(a, ATTR::pmdir), DIR::pmcoll_dir);
        if (role && !roles) continue;
        mm_handle target = first_[to];
        // When two concepts have a role link to the same target, the first gets first_[to] and the
        // second a new occurrence, which is noted in made so that its own references are linked as
        // well.
        if (role && !role_taken.insert(to).second) {
          target = create(to);
          made.push_back({to, target});
        }
        set(h, a, bd_value_occ(target));
      }
    };
    for (uint32_t c : comps) link(c, first_[c], true);
    // Role links are left out for these extra occurrences; otherwise linking them could create
    // further ones and made would keep growing during the loop.
    for (size_t i = 0; i < made.size(); ++i) link(made[i].first, made[i].second, false);
    bd_tx_end();
  });
  for (int32_t i = 0; code && i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << "violation " << v.code << " " << sc_str(v.relation, COMP::nom) << "."
                  << (v.attr ? sc_str(v.attr, ATTR::nom) : "");
  }
  ASSERT_EQ(code, 0) << "the fixture model was refused";
  fw_create_desktop(&desk_, [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
}

void ContentTest::TearDown() {
  if (ecran_open_instances() && tab_count(ecran_open_instances()))
    ADD_FAILURE() << "a screen instance is still open";
  // The programs the pages compiled stay with the set until it is
  // unloaded, the engine's watchers with the data base: free them before
  // the handle count.
  if (started_) err_protect([] {
    fld_cache_flush();
    ecran_watch_drop(0);
  });
  AppTest::TearDown();
}

std::vector<uint32_t> ContentTest::screens() {
  std::vector<uint32_t> out;
  schema_table_ptrs(schema_current_handle(), T_ECRAN, &out);
  return out;
}

std::string ContentTest::name_of(uint32_t record, unsigned table) {
  switch (table) {
    case T_ECRAN: return sc_str(record, ECRAN::nom);
    case T_TABLE: return sc_str(record, TABLE::nom);
    case T_COMP: return sc_str(record, COMP::nom);
    default: return "?";
  }
}

uint32_t ContentTest::key_group(uint32_t screen) {
  for (uint32_t g : sc_list(screen, ECRAN::ppmtable))
    if (sc16(g, TABLE::primaire)) return g;
  return 0;
}

mm_handle ContentTest::open_page(uint32_t screen, uint32_t page) {
  uint32_t key = key_group(screen);
  mm_handle h = 0;
  ecran_group_entry e{key, 1, bd_value_occ(first_[sc32(key, TABLE::pmcomp)]), 0};
  err_code code = err_protect([&] { ecran_open(&h, desk_, screen, page, std::span(&e, 1)); });
  EXPECT_EQ(code, 0) << name_of(screen, T_ECRAN) << " page " << sc16(page, PAGE::no_ressource);
  pf_harness_pump();
  return code ? 0 : h;
}

HWND ContentTest::dialog_of(mm_handle h, uint32_t page) {
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  ecran_page_block *b = ecran_page(inst, page);
  // The flag decides, so a page that is not open gives 0 whatever its dialog field holds.
  HWND d = (b->flags & ECRAN_PAGE_OPEN) ? HWND(b->dialog) : HWND(0);
  mm_unlock(h, 0);
  return d;
}

mm_handle ContentTest::link_new(uint32_t from, uint32_t attr) {
  mm_handle made = 0;
  err_code code = err_protect([&] {
    bd_tx_begin();
    // first_ keeps the original occurrence of the target; the new one is reached through the link
    // or the returned handle.
    made = create(target_of(attr));
    set(first_[from], attr, bd_value_occ(made));
    bd_tx_end();
  });
  EXPECT_EQ(code, 0) << "the link " << sc_str(from, COMP::nom) << "." << sc_str(attr, ATTR::nom) << " was refused";
  return code ? 0 : made;
}

void ContentTest::close_all(mm_handle h) {
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  // The window handles are copied out under the lock and closed after it is released, so the walk
  // over the pages has ended before closing can change the instance.
  std::vector<HWND> open;
  for (uint32_t p : sc_list(inst->ecran, ECRAN::ppmpage))
    if (ecran_page(inst, p)->flags & ECRAN_PAGE_OPEN) open.push_back(HWND(ecran_page(inst, p)->dialog));
  mm_unlock(h, 0);
  for (HWND d : open) fw_close_window(d);
  pf_harness_pump();
}

}  // namespace app_test
