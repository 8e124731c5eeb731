// The application run: the set-up in its order with the meta-dictionary
// adjusted and the submenus attached, a normal end that closes the classes
// before the desktop goes, and an error that escapes the loop and leaves
// both alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/modfile.h"
#include "db/modfile_release20.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "model/app_run.h"
#include "model/tests/common/app_fixture.h"
#include "notation/symb_prefs.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_print.h"
#include "transfer/rpt_params.h"
#include "transfer/xfer_params.h"

using namespace schema_col;

namespace app_test {
namespace {

std::vector<int> g_steps;
std::vector<std::string> g_closes;  // "close, desktop open" / "close, desktop gone"

int16_t record_close(bd_value *, diag_action *action) {
  if (action && action->code == DIAG_ACT_CLOSE)
    g_closes.push_back(fw_desktop && IsWindow(fw_desktop) ? "close, desktop open" : "close, desktop gone");
  return 0;
}

class RunTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    g_steps.clear();
    g_closes.clear();
    app_setup_probe = [](int step) { g_steps.push_back(step); };
  }
  void TearDown() override {
    app_setup_probe = nullptr;
    AppTest::TearDown();
  }
};

TEST_F(RunTest, TheSetUpRunsInOrderAdjustsTheSchemaAndAttachesTheSubmenus) {
  bool checked = false;
  on_idle({[&] {
    checked = true;
    EXPECT_EQ(g_steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(symb_list_palette_sizes, 50);
    EXPECT_EQ(diag_print_dialog_kind, 2);
    // A flow may be drawn in several diagrams.
    uint32_t a = att("flux", "le_rg_flux");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(sc32(a, ATTR::pmtype), schema_domain_by_name("CONN_N"));
    EXPECT_EQ(sc16(sc32(a, ATTR::pmdir), DIR::card_max), 2);
    EXPECT_EQ(sc16(a, ATTR::sequence) & (BD_SEQ_MAX_1 | BD_SEQ_MAX_BOUNDED), 0);
    for (const char *t : {"TS", "PKDATE"}) EXPECT_EQ(sc32(schema_domain_by_name(t), TYPE::pmcmp_physique), 0u) << t;
    EXPECT_EQ(sc16(schema_domain_by_name("COULEUR"), TYPE::longueur), 6);
    // The submenus hang on their items where the bar has them.
    struct row {
      int16_t item, first;  // a popup item and the first command of its submenu
    } rows[] = {{1046, 4353}, {4360, 3329}, {1026, 3073}, {1044, 3841}, {4355, 3585}, {1297, 4097}};
    HMENU bar = app_doc_class.menu_bar;
    for (const row &r : rows) {
      HMENU owner = 0;
      int16_t position = 0;
      if (!menu_locate(bar, r.item, &owner, &position) && !menu_locate(bar, int16_t(r.first), &owner, &position))
        continue;  // this bar has neither the item nor the submenu
      HMENU in = 0;
      EXPECT_TRUE(menu_locate(bar, r.first, &in, &position)) << r.item;
    }
    // The quit ends the run normally.
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_TRUE(checked);
  EXPECT_EQ(fw_desktop, HWND(0));
}

TEST_F(RunTest, ANormalEndClosesTheClassesBeforeTheDesktopGoes) {
  on_idle({[&] {
             diag_set_method(rel("ressource"), record_close);
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  app_run();
  EXPECT_EQ(g_closes, (std::vector<std::string>{"close, desktop open"}));
  EXPECT_EQ(fw_desktop, HWND(0));
}

TEST_F(RunTest, AnEscapingErrorLeavesTheDesktopAndTheSetUp) {
  skip_leak_check_ = true;  // the program's terminators free what is left
  on_idle({[&] {
    diag_set_method(rel("ressource"), record_close);
    err_raise(0x0C01);
  }});
  EXPECT_EQ(err_protect([] { app_run(); }), 0x0C01);
  EXPECT_TRUE(g_closes.empty()) << "the classes were closed";
  EXPECT_NE(fw_desktop, HWND(0));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Technical Support Reference (12,1)"), std::string::npos) << boxes_[0];
  // What the program's end would do: the models close, then the set-up goes.
  answer_ = 4;
  EXPECT_EQ(err_protect([] {
              fm_message close = fm_make(FM_FERMER);
              fw_send(fw_desktop, &close);
            }),
            0);
  EXPECT_EQ(err_protect([] { app_teardown(); }), 0);
}

TEST_F(RunTest, TheGlobalTextsComeFromTheirLists) {
  app_load_global_texts();
  const app_texts &t = app_global_texts;
  EXPECT_EQ(t.unit_count, 2);
  EXPECT_STREQ(t.unit[1], "Inch");
  EXPECT_STREQ(t.store_word, "Store ");
  EXPECT_STREQ(t.entity_prefix, "EE-");
  EXPECT_STREQ(t.flow_prefix, "F-");
  EXPECT_STREQ(t.separator, ".");
  EXPECT_STREQ(t.kind_letter[2], "E");
  EXPECT_STREQ(t.kind_name[0], "Process");
  EXPECT_EQ(t.columns[APP_KIND_PROCESS].count, 7);
  EXPECT_EQ(t.columns[APP_KIND_PROCESS].attribute[6], 41642u);
  EXPECT_STREQ(t.columns[APP_KIND_PROCESS].title[6], "Synchro. Rule");
  EXPECT_EQ(t.columns[APP_KIND_STORE].count, 4);
  EXPECT_EQ(t.columns[APP_KIND_FLOW].count, 6);
  EXPECT_EQ(t.columns[APP_KIND_FLOW].attribute[5], 40845u);
}

// The document kind's file lists are the ones the model-file, report and
// transfer modules read and write, so a file one of them saves is one the
// kind's reads accept; model files of release 2.0 pass the converter.
TEST_F(RunTest, TheDocumentKindsFileListsAreTheFileModulesOwn) {
  auto list = [](const uint16_t *l) {
    std::vector<uint16_t> v;
    for (; l && *l; ++l) v.push_back(*l);
    return v;
  };
  const uint16_t report_kinds[] = {RPT_KIND_LIST, 0}, report_codes[] = {RPT_EXT_LIST, 0};
  struct row {
    uint16_t which;
    const uint16_t *module;
  } rows[] = {{DIAG_FILES_MODEL_KINDS, modfile_model_kinds},
              {DIAG_FILES_REPORT_KINDS, report_kinds},
              {DIAG_FILES_REPORT_CODES, report_codes},
              {DIAG_FILES_TRANSFER_KINDS, xfer_kinds},
              {DIAG_FILES_TRANSFER_CODES, xfer_ext_lists}};
  for (const row &r : rows) EXPECT_EQ(list(app_doc_class.file_kinds[r.which]), list(r.module)) << r.which;
  EXPECT_EQ(list(app_doc_class.file_kinds[DIAG_FILES_MODEL_KINDS])[0], MODFILE_KIND_MODEL) << "new files' kind first";
  ASSERT_NE(app_doc_class.converter, nullptr);
  EXPECT_EQ(*app_doc_class.converter, &modfile_release20_hook);
}

}  // namespace
}  // namespace app_test
