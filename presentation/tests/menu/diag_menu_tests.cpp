// The diagram menu commands: found by role whatever ids the document kind
// gives them, the menu group table with the palettes popup, the print
// options, the unit, undo and redo, and the Undo/Redo item's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_set.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "model/app_doc.h"
#include "model/app_edit.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_menu.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using diag_test::att;
using diag_test::DiagTest;
using diag_test::get;
using diag_test::rel;
using diag_test::set;
using diag_test::type_of;

// The model kind's roles with other ids: Save is 9001, Printing in Color
// 9044, Undo 9010; the rest as the model kind has them.
std::vector<int16_t> other_roles() {
  std::vector<int16_t> r;
  for (int i = 0; app_command_roles[i] != -1; ++i) r.push_back(app_command_roles[i]);
  r[DIAG_ROLE_SAVE] = 9001;
  r[DIAG_ROLE_PRINT_COLOUR] = 9044;
  r[DIAG_ROLE_UNDO] = 9010;
  r.push_back(-1);
  return r;
}

class MenuTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    if (HasFatalFailure()) return;
    start_presentation();
  }
  void TearDown() override {
    stop_presentation();
    DiagTest::TearDown();
  }
  // A committed model with one shown diagram, not modified.
  void make_model() {
    instance_ = bd_call_db_create(schema_current_handle());
    bd_db_select(instance_);
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                bd_value project, represent, diagram;
                bd_call_ajouter(&project, rel("projet"));
                bd_call_ajouter(&represent, rel("represent"));
                bd_call_ajouter(&root_, rel("repres_zelmor"));
                bd_call_ajouter(&diagram, rel("diagramme"));
                set(represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "M"));
                set(represent, att("represent", "le_projet"), project);
                set(root_, att("repres_zelmor", "le_projet"), project);
                set(root_, att("repres_zelmor", "le_represent"), represent);
                set(diagram, att("diagramme", "le_repres_zelmor"), root_);
                bd_tx_end();
                diag_load_model_contexts(instance_);
              }),
              0);
    pf_harness_pump();
    ASSERT_EQ(tab_count(diag_contexts), 1);
    tab_read(diag_contexts, 0, &ctx_, 1);
    window_ = static_cast<diag_context *>(mm_deref(ctx_, 0))->window;
    ASSERT_NE(window_, HWND(0));
  }
  // The command as the drawing window's menu bar sends it.
  void command(int16_t id) {
    PostMessage(desk_, WM_COMMAND, WPARAM(uint16_t(id)), 0);
    pf_harness_pump();
  }
  int root_flag(const char *a) {
    bd_db_select(instance_);
    bd_value v = get(root_, att("repres_zelmor", a));
    return v.null1 ? -1 : bd_rd16(v.data1, 0);
  }

  HWND window_ = 0;
  uint32_t instance_ = 0;
  bd_value root_;
  mm_handle ctx_ = 0;
};

TEST_F(MenuTest, RolesAreFoundByIdInTheKindsTable) {
  int16_t role = 0;
  EXPECT_EQ(app_command_role(&doc_, 517, &role), 1);
  EXPECT_EQ(role, DIAG_ROLE_SAVE);
  EXPECT_EQ(app_command_role(&doc_, 3586, &role), 1);
  EXPECT_EQ(role, DIAG_ROLE_INCHES);
  EXPECT_EQ(app_command_role(&doc_, 1234, &role), 0);
  EXPECT_EQ(role, 1234) << "an unknown id keeps the id";
  EXPECT_EQ(diag_role_command(&doc_, DIAG_ROLE_PALETTES), 1025);
  EXPECT_EQ(diag_role_command(&doc_, DIAG_ROLE_COUNT), -1);
}

// The menu groups of MENU 1000: File, Edit, Presentation and its cascades,
// with the Palettes item opening the palettes menu.
TEST_F(MenuTest, TheMenuGroupsHoldTheSubmenusAndThePalettesPopup) {
  struct row {
    int16_t group, item;
  } rows[] = {{0x0200, 517}, {0x0300, 769}, {0x0400, 1034}, {0x0500, 1296},
              {0x0600, 1546}, {0x0700, 1793}, {0x0E00, 3585}, {0x0F00, 3844}, {0x1100, 4353}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.group);
    HMENU m = 0, owner = 0;
    int16_t pos = 0;
    ASSERT_EQ(diag_menu_entry(&doc_, r.group, &m), 1);
    EXPECT_EQ(menu_locate(m, r.item, &owner, &pos), 1);
    EXPECT_EQ(owner, m) << "the item is the group's own";
  }
  HMENU none = 0;
  EXPECT_EQ(diag_menu_entry(&doc_, 0x0800, &none), 0);
  HMENU presentation = 0, sub = 0;
  ASSERT_EQ(diag_menu_entry(&doc_, 0x0400, &presentation), 1);
  EXPECT_EQ(menu_get_item_kind(&presentation, 1025), MENU_KIND_POPUP);
  menu_get_submenu(&presentation, 1025, &sub);
  EXPECT_EQ(sub, diag_palettes_menu);
}

// A kind whose commands have other ids reaches the same routines: its Save
// id saves (asking for the name), its colour id toggles the option.
TEST_F(MenuTest, AKindWithOtherIdsReachesTheSameCommands) {
  std::vector<int16_t> roles = other_roles();
  doc_.command_roles = roles.data();
  make_model();
  // Not this kind's command: the desktop answers that it is not available.
  bool boxed = false;
  on_idle({[&] {
    boxed = true;
    pf_harness_key(VK_RETURN);
  }});
  command(4353);
  EXPECT_TRUE(boxed);
  EXPECT_EQ(root_flag("s_couleur_imp"), -1) << "the model kind's id is not this kind's";
  command(9044);
  EXPECT_EQ(root_flag("s_couleur_imp"), 1);
  bool asked = false;
  on_idle({[&] {
    asked = true;
    pf_harness_key(VK_ESCAPE);
  }});
  command(9001);
  EXPECT_TRUE(asked) << "Save asks for the new model's file";
  doc_.command_roles = app_command_roles;
}

// Printing in Color and Printer Fit: the first use sets a NULL value, the
// next clears it; the unit commands write 1 and 2.
TEST_F(MenuTest, PrintOptionsToggleAndTheUnitIsWritten) {
  make_model();
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(root_, att("repres_zelmor", "s_cadre_imp"), bd_value_null(type_of(att("repres_zelmor", "s_cadre_imp"))));
              bd_tx_end();
            }),
            0);
  command(4354);
  EXPECT_EQ(root_flag("s_cadre_imp"), 1) << "NULL counts as off";
  command(4354);
  EXPECT_EQ(root_flag("s_cadre_imp"), 0);
  command(3586);
  EXPECT_EQ(root_flag("unite_mesure"), 2);
  command(3585);
  EXPECT_EQ(root_flag("unite_mesure"), 1);
}

// Undo/Redo undoes the last change, then redoes it; the item says which.
TEST_F(MenuTest, UndoRedoTakesBackTheLastChangeAndTheItemSaysWhich) {
  make_model();
  HMENU edit = 0;
  ASSERT_EQ(diag_menu_entry(&doc_, 0x0300, &edit), 1);
  auto item = [&] {
    app_undo_menu_item(&edit, 769);
    char text[64] = {};
    menu_get_item_text(&edit, 769, text, sizeof text);
    return std::string(text) + ((menu_get_item_state(&edit, 769) & 2) ? " grey" : "");
  };
  bd_db_select(instance_);
  bd_call_event(BD_HOOK_LOG_RESET);
  EXPECT_EQ(item(), "&Undo\tAlt+Backspace grey");
  command(4353);
  EXPECT_EQ(root_flag("s_couleur_imp"), 1);
  EXPECT_EQ(item(), "&Undo\tAlt+Backspace");
  EXPECT_EQ(diag_model_modified(ctx_), 1);
  command(769);
  EXPECT_EQ(root_flag("s_couleur_imp"), -1);
  EXPECT_EQ(diag_model_modified(ctx_), 0) << "undone: not modified";
  EXPECT_EQ(item(), "&Redo\tAlt+Backspace");
  command(769);
  EXPECT_EQ(root_flag("s_couleur_imp"), 1);
  app_undo_menu_reset(&edit, 769);
  char text[64] = {};
  menu_get_item_text(&edit, 769, text, sizeof text);
  EXPECT_STREQ(text, "&Undo\tAlt+Backspace");
}

}  // namespace
