/*
 * Brings up the application's modules, a desktop and a selected data base instance with one
 * committed project, and takes them down again in dependency order. Tests share that state through
 * desk_, db_ and project_. The helpers that create structures, items and components write into
 * whatever transaction the caller has open, while those that read follow links or attributes of an
 * occurrence. Screens are opened by looking up their schema records by name and passing the
 * occurrence as the key group's value.
 */
#include "dictionary/tests/pages/uvo_page_fixture.h"

#include <cstring>

#include "base/err.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_prefs.h"
#include "platform/harness.h"
#include "presentation/diag_context.h"
#include "screens/ecran.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"

namespace uvo_pages {

using namespace schema_col;

void UvoPageTest::SetUp() {
  AppTest::SetUp();
  // A fatal failure in the base set-up only returns from that function, so it has to be tested
  // here before anything is built on it.
  if (HasFatalFailure()) return;
  ASSERT_EQ(err_protect([&] { app_setup(); }), 0);
  ASSERT_EQ(err_protect([&] {
              fw_create_desktop(&desk_, [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
              // The instance has to be created and selected before the transaction begins. The
              // project gets a transaction of its own, so undoing a test's later transaction
              // leaves the project in place.
              db_ = bd_call_db_create(schema_current_handle());
              bd_db_select(db_);
              bd_tx_begin();
              bd_call_ajouter(&project_, rel("projet"));
              bd_tx_end();
            }),
            0);
}

void UvoPageTest::TearDown() {
  // Clears the idle hook first, so that steps a test left queued cannot run while its windows are
  // being destroyed.
  pf_harness_on_idle(nullptr);
  if (started_) {
    EXPECT_EQ(err_protect([&] {
                // A model's contexts go before its instance, as the editor's
                // close does.
                while (diag_contexts && tab_count(diag_contexts)) {
                  // Entry 0 is read each time because dropping a context shortens the table. The
                  // diagram is copied out first, since the drop is given its address.
                  mm_handle h = 0;
                  tab_read(diag_contexts, 0, &h, 1);
                  bd_value diagram = static_cast<diag_context *>(mm_deref(h, 0))->diagram;
                  diag_context_drop(&diagram);
                }
                while (fw_registry && tab_count(fw_registry)) {
                  HWND w = 0;
                  tab_read(fw_registry, 0, &w, 1);
                  // The desktop is kept while other windows remain. With [desktop, A, B], entry 1
                  // is taken twice, destroying A and then B; at a count of 1 only the desktop is
                  // left and the loop ends.
                  if (w == fw_desktop) {
                    if (tab_count(fw_registry) == 1) break;
                    tab_read(fw_registry, 1, &w, 1);
                  }
                  fw_destroy_window(w);
                }
                pf_harness_pump();
                symb_prefs_sweep();
                while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
                app_teardown();
                fld_cache_flush();
                ecran_watch_drop(0);
              }),
              0);
  }
  AppTest::TearDown();
}

// Finds the first record with this name. Any table other than T_ECRAN and T_TABLE is read with the
// page's name column, so a further table needs its own case here.
uint32_t UvoPageTest::record(unsigned table, const char *name) {
  std::vector<uint32_t> all;
  schema_table_ptrs(schema_current_handle(), table, &all);
  uint32_t col = table == T_ECRAN ? ECRAN::nom : table == T_TABLE ? TABLE::nom : PAGE::nom_fenetre;
  for (uint32_t r : all)
    if (std::strcmp(sc_str(r, col), name) == 0) return r;
  ADD_FAILURE() << "no schema record " << name;
  return 0;
}

HWND UvoPageTest::open_page(const char *screen, const char *page, const bd_value &occ) {
  uint32_t s = record(T_ECRAN, screen), p = 0;
  for (uint32_t pg : sc_list(s, ECRAN::ppmpage))
    if (std::strcmp(sc_str(pg, PAGE::nom_fenetre), page) == 0) p = pg;
  // Not fatal, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_NE(p, 0u) << page;
  // The key group is the screen's table group flagged primaire; it alone is handed an occurrence.
  uint32_t key = 0;
  for (uint32_t g : sc_list(s, ECRAN::ppmtable))
    if (sc16(g, TABLE::primaire)) key = g;
  mm_handle h = 0;
  ecran_group_entry e{key, 1, occ, 0};
  err_code code = err_protect([&] { ecran_open(&h, desk_, s, p, std::span(&e, 1)); });
  EXPECT_EQ(code, 0) << page;
  pf_harness_pump();
  if (code) return 0;
  // The instance pointer is used only while the handle is locked, so the dialog's handle is copied
  // out before the unlock. A page without the open flag gives 0.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  ecran_page_block *b = ecran_page(inst, p);
  HWND d = (b->flags & ECRAN_PAGE_OPEN) ? HWND(b->dialog) : HWND(0);
  mm_unlock(h, 0);
  return d;
}

bd_value UvoPageTest::structure(const char *name) {
  // The name is built with the type its attribute declares, and its data is released once the call
  // has used it.
  bd_value s, n = bd_value_text(sc32(uvo_ss.s_nom, ATTR::pmtype), name);
  EXPECT_EQ(uvo_structure_create(&project_, &n, &s), 1) << name;
  bd_value_data_release(&n);
  return s;
}

bd_value UvoPageTest::item(const char *name) {
  bd_value i, n = bd_value_text(sc32(uvo_ss.i_nom, ATTR::pmtype), name);
  EXPECT_EQ(uvo_item_create(&project_, &n, &i), 1) << name;
  bd_value_data_release(&n);
  return i;
}

bd_value UvoPageTest::component(const bd_value &node, const char *name, uint16_t category, uint16_t sequence) {
  bd_value c, n = bd_value_text(sc32(uvo_ss.c_nom, ATTR::pmtype), name);
  // sequence and category are both 16-bit and trade places between this helper and the call, so a
  // mix-up would compile.
  EXPECT_EQ(uvo_structure_add_component(&project_, &node, sequence, &n, category, &c), 1) << name;
  bd_value_data_release(&n);
  return c;
}

std::string UvoPageTest::violations() {
  std::string out;
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    out += std::string(" [") + std::to_string(v.code) + " " + sc_str(v.relation, COMP::nom) + "." +
           (v.attr ? sc_str(v.attr, ATTR::nom) : "") + "]";
  }
  return out;
}

bd_value UvoPageTest::root_of(const bd_value &s) { return mod_link(&s, uvo_ss.s_root); }
bd_value UvoPageTest::node_of(const bd_value &c) { return mod_link(&c, uvo_ss.c_node); }
std::string UvoPageTest::name_of(const bd_value &o) {
  mm_handle h = o.h1();
  uint32_t r = bd_occ_relation(&h);
  return mod_read_text(&o, schema_relation_attr_by_name(r, "nom"));
}
// Gives -1 for null and otherwise reads only 16 bits of the value, so it suits short numeric
// attributes such as sequences and flags.
int32_t UvoPageTest::number(const bd_value &o, uint32_t attr) {
  bd_value v = bd_value_occ(0), x = o;
  bd_call_consulter(&x, attr, &v);
  if (v.null1) return -1;
  return bd_rd16(v.data1, 0);
}

}  // namespace uvo_pages
