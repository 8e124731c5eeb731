// The application's services: Undo/Redo and its item, the next sequence of
// a list (no wrap past 65535), the toggle, and the About box as drawn.
#include <gtest/gtest.h>

#include <string>

#include "base/mm.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_desktop.h"
#include "model/app_edit.h"
#include "model/app_services.h"
#include "model/tests/common/app_fixture.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace app_test {
namespace {

// These tests run the undo item, the list numbering, the attribute toggle and the About box
// through the application's own calls. The database cases work on a database that SetUp creates
// from the loaded schema and selects before the test body runs. The helpers turn relation and
// attribute names into schema handles, so a test can build occurrences by name. They open no
// transaction themselves: a test brackets its writes with bd_tx_begin and bd_tx_end.
class ServicesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // database would be built on a half-made fixture.
    if (HasFatalFailure()) return;
    load_schema();
    db_ = bd_call_db_create(schema_current_handle());
    bd_db_select(db_);
  }
  void TearDown() override {
    app_services_term();
    AppTest::TearDown();
  }
  bd_value add(const char *relation) {
    bd_value v;
    bd_call_ajouter(&v, rel(relation));
    return v;
  }
  void write(bd_value occ, const char *relation, const char *attribute, bd_value v) {
    bd_call_modifier(&occ, att(relation, attribute), &v);
  }
  uint32_t type(const char *relation, const char *attribute) {
    // The type comes from the attribute's own schema row, so a value built with it matches the
    // attribute it is written to.
    return sc32(att(relation, attribute), schema_col::ATTR::pmtype);
  }
  uint32_t db_ = 0;
};

TEST_F(ServicesTest, UndoAndRedoAlternateAndTheItemSaysWhich) {
  HMENU menu = 0;
  menu_create(&menu, 0);
  menu_insert_item(&menu, -1, 769, 1, 0, "&Undo/&Redo\tAlt+Backspace", nullptr, 0);
  // Text and state are joined in one string, with " grey" added when bit 2 of the state is set, so
  // one comparison checks both.
  auto item = [&] {
    char text[64] = {};
    menu_get_item_text(&menu, 769, text, sizeof text);
    return std::string(text) + ((menu_get_item_state(&menu, 769) & 2) ? " grey" : "");
  };
  // No transaction has ended yet, so there is nothing to undo: the double label shrinks to its
  // Undo half, keeps its accelerator and is greyed.
  app_undo_menu_item(&menu, 769);
  EXPECT_EQ(item(), "&Undo\tAlt+Backspace grey");
  bd_tx_begin();
  bd_value p = add("projet");
  bd_tx_end();
  struct step {
    void (*act)();
    const char *item;
  } steps[] = {{nullptr, "&Undo\tAlt+Backspace"},
               {app_undo_redo, "&Redo\tAlt+Backspace"},
               {app_undo_redo, "&Undo\tAlt+Backspace"},
               {app_undo_redo, "&Redo\tAlt+Backspace"}};
  for (const step &s : steps) {
    if (s.act) s.act();
    app_undo_menu_item(&menu, 769);
    EXPECT_EQ(item(), s.item);
  }
  // A new transaction: the undone one can no longer be redone.
  bd_tx_begin();
  add("projet");
  bd_tx_end();
  EXPECT_EQ(bd_can_redo(), 0);
  app_undo_menu_item(&menu, 769);
  EXPECT_EQ(item(), "&Undo\tAlt+Backspace");
  app_undo_menu_reset(&menu, 769);
  EXPECT_EQ(item(), "&Undo\tAlt+Backspace");
  menu_destroy(&menu);
  (void)p;
}

TEST_F(ServicesTest, TheNextSequenceIsTheLargestPlusTenAndNeverWraps) {
  struct row {
    std::vector<int> sequences;  // -1: NULL
    uint16_t next;
  } rows[] = {{{}, 10}, {{10, 30, -1}, 40}, {{-1}, 10}, {{65520}, 65530}, {{65530, 3}, 65535}, {{65535}, 65535}};
  int n = 0;
  for (const row &r : rows) {
    bd_value root;
    // A raised error is caught here so that the violations can be listed before the assertion on
    // the code ends the test.
    err_code code = err_protect([&] {
    bd_tx_begin();
    root = add("repres_zelmor");
    bd_value project = add("projet"), represent = add("represent");
    write(represent, "represent", "le_projet", project);
    // The rows share one database, and n counts models and qualifiers together, so names never
    // repeat: the second row makes M2, then q3, q4 and q5.
    std::string model = "M" + std::to_string(++n);
    write(represent, "represent", "nom", bd_value_text(type("represent", "nom"), model.c_str()));
    write(project, "projet", "nom", bd_value_text(type("projet", "nom"), model.c_str()));
    write(root, "repres_zelmor", "le_projet", project);
    write(root, "repres_zelmor", "le_represent", represent);
    for (int s : r.sequences) {
      bd_value q = add("qualificatif");
      write(q, "qualificatif", "le_repres_zelmor", root);
      std::string name = "q" + std::to_string(++n);
      write(q, "qualificatif", "nom", bd_value_text(type("qualificatif", "nom"), name.c_str()));
      if (s >= 0) write(q, "qualificatif", "sequence", bd_value_u16(type("qualificatif", "sequence"), uint16_t(s)));
    }
    bd_tx_end();
    });
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " relation " << sc_str(v.relation, schema_col::COMP::nom) << " attr " << (v.attr ? sc_str(v.attr, schema_col::ATTR::nom) : "-");
    }
    ASSERT_EQ(code, 0);
    bd_value next;
    ASSERT_EQ(err_protect([&] { mod_next_sequence(&root, att("repres_zelmor", "les_qualificatif"), &next); }), 0);
    ASSERT_FALSE(next.null1);
    EXPECT_EQ(bd_rd16(next.data1, 0), r.next) << r.sequences.size();
  }
}

TEST_F(ServicesTest, TheToggleNegatesAndClearsNull) {
  bd_tx_begin();
  bd_value d = add("diagramme");
  bd_tx_end();
  uint32_t a = att("diagramme", "est_montre");
  // NULL reads as -1, which keeps it distinct from a stored 0.
  auto value = [&] {
    bd_value v;
    bd_call_consulter(&d, a, &v);
    return v.null1 ? -1 : int(bd_rd16(v.data1, 0));
  };
  bd_tx_begin();
  // NULL is written explicitly, so the test does not depend on the value a new occurrence starts
  // with.
  write(d, "diagramme", "est_montre", bd_value_null(type("diagramme", "est_montre")));
  bd_tx_end();
  EXPECT_EQ(value(), -1);
  // The first toggle takes NULL to 1, and the next two negate it to 0 and back to 1.
  for (int expected : {1, 0, 1}) {
    app_toggle_attribute(d, a);
    EXPECT_EQ(value(), expected);
  }
}

// The About box: the title and version, the notice and the years, each
// centred on its line in bold; OK closes it.
TEST_F(ServicesTest, TheAboutBoxShowsTheProgramAndItsNotice) {
  HWND desk = 0;
  fw_create_desktop(&desk, [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
  HWND about = 0;
  // The step is queued beforehand because it has to run while app_about_box is still waiting for
  // OK.
  on_idle({[&] {
    about = GetActiveWindow();
    ASSERT_NE(about, desk);
    pf_harness_save_png(about, mm_stress_flags() ? "model_about_box.stress.png" : "model_about_box.png");
    for (int item : {3, 4, 5}) {
      HWND control = GetDlgItem(about, item);
      RECT r{};
      GetClientRect(control, &r);
      // These starting values lie outside the control, so the first dark pixel sets both, and a
      // blank control leaves right at -1 for the assertion below.
      int left = r.right, right = -1;
      for (int x = 0; x < r.right; ++x)
        for (int y = 0; y < r.bottom; ++y)
          if ((pf_harness_pixel(control, x, y) & 0xFF) < 0x80) {
            if (x < left) left = x;
            if (x > right) right = x;
          }
      ASSERT_GE(right, 0) << "item " << item << " shows nothing";
      // This compares the two margins: in a control 200 wide with ink from 60 to 139, both are 60.
      // Up to 5 pixels of difference is accepted.
      EXPECT_NEAR(left, r.right - 1 - right, 5) << "item " << item << " is not centred";
    }
    PostMessage(GetDlgItem(about, 1), BM_CLICK, 0, 0);
  }});
  app_about_box();
  EXPECT_FALSE(IsWindow(about));
}

}  // namespace
}  // namespace app_test
