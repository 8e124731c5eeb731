// The presentation's set-up and editor loop: list 9999 resolved against the
// data flow schema and against lists with a missing entity or too many
// names, the graphic methods in their slots, the initialise and close
// actions to every relation, the editor loop's answers to the errors
// raised while it pumps, and the request hook's palette pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/env.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "framework/fw_cursor_drag.h"
#include "model/app_services.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "model/app_menu.h"
#include "presentation/diag.h"
#include "presentation/diag_method.h"
#include "presentation/diag_request.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using namespace schema_col;
using diag_test::DiagTest;

const char *name_of(uint32_t rec, uint32_t col) { return rec ? sc_str(rec, col) : "(null)"; }

TEST_F(DiagTest, ListResolvesEveryNameOfTheDataFlowSchemaInListOrder) {
  ASSERT_EQ(err_protect([&] { resolve_presentation_schema(&doc_); }), 0);
  // The list read again as text: each entity and its attributes in order.
  mm_handle block = 0;
  uint16_t n = env_table_load(&block, 9999);
  void **slot = mm_lock(block, 0);
  int e = 0, a = 0;
  for (uint16_t i = 0; i < n;) {
    std::string entity = env_table_entry(static_cast<const uint8_t *>(*slot), i++);
    if (entity.empty()) break;
    uint32_t comp = doc_.schema.entity[e++];
    EXPECT_EQ(name_of(comp, COMP::nom), entity);
    for (;;) {
      std::string attr = env_table_entry(static_cast<const uint8_t *>(*slot), i++);
      if (attr.empty()) break;
      uint32_t rec = doc_.schema.attr[a++];
      EXPECT_EQ(name_of(rec, ATTR::nom), attr) << entity;
      EXPECT_EQ(sc32(rec, ATTR::pmcomp), comp) << entity << "." << attr;
    }
  }
  mm_unlock(block, 0);
  mm_free(block, 0);
  EXPECT_EQ(e, DIAG_ENTITY_COUNT);
  EXPECT_EQ(a, DIAG_ATTR_COUNT);
  // Publishing copies the handles and finds the name-level links.
  diag_schema_publish(&doc_);
  EXPECT_EQ(diag_doc, &doc_);
  EXPECT_EQ(diag_schema.attr[DIAG_ATTR_COUNT - 1], doc_.schema.attr[DIAG_ATTR_COUNT - 1]);
  for (uint32_t u : {diag_attr_le_projet, diag_attr_le_repres_zelmor, diag_attr_le_diagramme,
                     diag_attr_le_rep_graphique})
    EXPECT_NE(u, 0u);
  EXPECT_STREQ(name_of(diag_attr_le_diagramme, ATTR_UNIQ::nom), "le_diagramme");
}

TEST_F(DiagTest, TheSlotsReadByPositionHoldTheirAttributes) {
  resolve_presentation_schema(&doc_);
  struct {
    int slot;
    const char *relation, *attr;
  } slots[] = {{DIAG_A_EST_MONTRE, "diagramme", "est_montre"},
               {DIAG_A_GRILLE, "diagramme", "grille"},
               {DIAG_A_LE_REPRES_ZELMOR, "diagramme", "le_repres_zelmor"},
               {DIAG_A_NB_PAGE, "diagramme", "nb_page"},
               {DIAG_A_PAGE, "diagramme", "page"},
               {DIAG_A_POS, "diagramme", "pos"},
               {DIAG_A_POS_ETAT, "diagramme", "pos_etat"},
               {DIAG_A_ZOOM, "diagramme", "zoom"},
               {DIAG_A_ROOT_LE_PROJET, "repres_zelmor", "le_projet"},
               {DIAG_A_ROOT_LE_REPRESENT, "repres_zelmor", "le_represent"}};
  for (const auto &s : slots)
    EXPECT_EQ(doc_.schema.attr[s.slot],
              schema_relation_attr_by_name(schema_relation_by_name(s.relation), s.attr))
        << s.relation << "." << s.attr;
}

TEST_F(DiagTest, AMissingEntityLeavesItsSlotsNullAndTheNextOnesInPlace) {
  resolve_presentation_schema(&doc_, 9952);
  EXPECT_EQ(doc_.schema.entity[0], schema_relation_by_name("diagramme"));
  EXPECT_EQ(doc_.schema.entity[1], 0u);
  EXPECT_EQ(doc_.schema.entity[2], schema_relation_by_name("fonte"));
  EXPECT_EQ(doc_.schema.attr[0], schema_relation_attr_by_name(doc_.schema.entity[0], "est_montre"));
  EXPECT_EQ(doc_.schema.attr[1], 0u);
  EXPECT_EQ(doc_.schema.attr[2], 0u);
  EXPECT_EQ(doc_.schema.attr[3], schema_relation_attr_by_name(doc_.schema.entity[2], "numero"));
  EXPECT_EQ(doc_.schema.attr[4], 0u);
}

TEST_F(DiagTest, AListLongerThanTheSlotsIsRefused) {
  EXPECT_EQ(err_protect([&] { resolve_presentation_schema(&doc_, 9953); }), DIAG_ERR_SCHEMA_LIST);
}

// A recording method: the actions it was called with.
std::vector<diag_action_init> g_actions;
int16_t recording_method(bd_value *occ, diag_action *action) {
  EXPECT_EQ(occ, nullptr);
  diag_action_init got{action->code, nullptr};
  if (action->code == DIAG_ACT_INIT) got.doc = reinterpret_cast<diag_action_init *>(action)->doc;
  g_actions.push_back(got);
  return 0;
}

TEST_F(DiagTest, InstallPutsTheSixMethodsInTheirSlotsAndInitialisesEveryRelation) {
  std::vector<uint32_t> comps;
  schema_table_ptrs(schema_current_handle(), T_COMP, &comps);
  const std::pair<const char *, diag_method> six[] = {
      {"rep_graphique", diag_rep_method},      {"rg_ligne", diag_rg_ligne_method},
      {"rg_figure", diag_rg_figure_method},    {"rg_image", diag_rg_image_method},
      {"rg_text_libre", diag_rg_text_method},  {"rg_cartouche", diag_rg_title_method}};
  size_t with_method = 0;
  for (uint32_t c : comps) {
    if (!sc32(c, COMP::pmdispatch)) continue;
    diag_set_method(c, recording_method);
    ++with_method;
  }
  ASSERT_GT(with_method, 6u);
  g_actions.clear();
  doc_.schema_set = 0;
  diag_install_methods(&doc_);
  EXPECT_EQ(doc_.schema_set, schema_current_handle());
  for (auto &[n, fn] : six) EXPECT_EQ(diag_method_of(schema_relation_by_name(n)), fn) << n;
  // The recording methods left in place each received action 1 once.
  ASSERT_EQ(g_actions.size(), with_method - 6);
  for (const diag_action_init &a : g_actions) {
    EXPECT_EQ(a.code, DIAG_ACT_INIT);
    EXPECT_EQ(a.doc, &doc_);
  }
  // The two menu bars are loaded whole.
  ASSERT_NE(doc_.menu_bar, HMENU(0));
  ASSERT_NE(doc_.menu_no_doc, HMENU(0));
  EXPECT_EQ(GetMenuItemCount(doc_.menu_bar), 7);
  // The application's set-up hangs the Zoom cascade on its item.
  app_attach_submenus(&doc_);
  HMENU owner = 0;
  EXPECT_GE(menu_find_item(&doc_.menu_bar, 3844, &owner), 0);  // Reduce to Fit, in the Zoom cascade
  g_actions.clear();
  diag_uninstall_methods(&doc_);
  ASSERT_EQ(g_actions.size(), with_method - 6);
  for (const diag_action_init &a : g_actions) EXPECT_EQ(a.code, DIAG_ACT_CLOSE);
  // A relation without a method answers 0.
  diag_action close{DIAG_ACT_CLOSE};
  EXPECT_EQ(diag_call_method(0, nullptr, &close), 0);
}

// The desktop's first-turn messages, counted.
int g_first_turns = 0;
int16_t counting_desktop(HWND, fm_message *msg) {
  if (msg->code == FM_OUVRIR_APPLICATION || msg->code == FM_OUVRIR_DOCUMENT) ++g_first_turns;
  if (msg->code == FM_FERMER) fw_quit(0);
  return msg->code == FM_SETMENU || msg->code == FM_FERMER;
}

TEST_F(DiagTest, WithTheActiveFlagClearedTheLoopReturnsWithoutPumping) {
  g_first_turns = 0;
  HWND d = 0;
  fw_create_desktop(&d, counting_desktop, 0, 0);
  doc_.active = 0;
  diag_session_run(d, &doc_);
  EXPECT_EQ(g_first_turns, 0);
  EXPECT_EQ(doc_.desktop, HWND(0));
}

// Timers raising codes while the pump runs.
err_code g_codes[2] = {0, 0};
void raise_first(HWND h, UINT, UINT id, DWORD) {
  KillTimer(h, id);
  err_raise(g_codes[0]);
}
void raise_second(HWND h, UINT, UINT id, DWORD) {
  KillTimer(h, id);
  err_raise(g_codes[1]);
}

TEST_F(DiagTest, SurvivingErrorsRestartThePumpAndOthersEndTheLoop) {
  struct kase {
    err_code first, second, result;
    int boxes;
  } cases[] = {
      {0x0403, 0x0110, 0x0110, 2},  // memory survives, then an application error ends it
      {0x08C8, 0x0402, 0, 2},       // both survive; the desktop's close then ends the loop
  };
  for (const kase &k : cases) {
    g_first_turns = 0;
    fw_main_loop_reset();
    HWND d = 0;
    fw_create_desktop(&d, counting_desktop, 0, 0);
    g_codes[0] = k.first;
    g_codes[1] = k.second;
    SetTimer(d, 1, 10, raise_first);
    SetTimer(d, 2, 20, raise_second);
    int boxes = 0, turns = 0;
    pf_harness_on_idle([&] {
      if (++turns > 50) return false;
      HWND active = GetActiveWindow();
      if (active && active != d) {  // a message box waits
        ++boxes;
        pf_harness_key(VK_RETURN);
        return true;
      }
      if (boxes >= k.boxes) {
        PostMessage(d, WM_CLOSE, 0, 0);
        return true;
      }
      return false;
    });
    err_code got = err_protect([&] { diag_session_run(d, &doc_); });
    pf_harness_on_idle(nullptr);
    EXPECT_EQ(got, k.result) << std::hex << k.first;
    EXPECT_EQ(boxes, k.boxes) << std::hex << k.first;
    EXPECT_EQ(g_first_turns, 1) << "the first turn runs once";
    EXPECT_EQ(doc_.desktop, d);
    if (fw_desktop) fw_close_desktop(fw_desktop);
  }
}

// The application's request hook answers request 9 for the presentation's
// picture cells when the application's own routine leaves it: each cell's
// cursor drawn on white at half the system cursor size; other cells,
// sub-codes and codes are not answered and get no picture.
std::vector<uint32_t> pixels_of(HBITMAP b) {
  std::vector<uint32_t> v;
  if (!b) return v;
  BITMAP info{};
  GetObject(b, sizeof info, &info);
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mem, b);
  for (int y = 0; y < info.bmHeight; ++y)
    for (int x = 0; x < info.bmWidth; ++x) v.push_back(GetPixel(mem, x, y) & 0xFFFFFF);
  SelectObject(mem, old);
  DeleteDC(mem);
  return v;
}

TEST_F(DiagTest, TheRequestHookDrawsThePictureCellsTheApplicationLeaves) {
  ASSERT_EQ(err_protect([&] { diag_install_methods(&doc_); }), 0);
  struct row {
    uint16_t cell, sub_code;
    int cursor;  // the cursor drawn: 0 none, -1 the arrow, else its CURSOR resource
  } rows[] = {
      {DIAG_PICTURE_ARROW, 1, -1}, {0x86A1, 1, 2001}, {0x86A2, 1, 2015}, {0x86A3, 1, 2007},
      {0x86A4, 1, 0},              {0x869F, 1, 0},    {DIAG_PICTURE_ARROW, 0, 0}, {1, 0, 0},
  };
  std::vector<std::vector<uint32_t>> drawn;
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "cell " << r.cell << " sub-code " << r.sub_code);
    app_request q = diag_picture_request(r.cell, r.sub_code);
    const int16_t answer = app_hook_request(&q);
    HBITMAP got = diag_request_picture(&q);
    EXPECT_EQ(answer != 0, r.cursor != 0);
    EXPECT_EQ(got != 0, r.cursor != 0);
    if (!got) continue;
    HCURSOR c = r.cursor < 0 ? LoadCursor(0, IDC_ARROW) : LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(r.cursor));
    HBITMAP expected = 0;
    cursor_drag_bitmap(&expected, c);
    std::vector<uint32_t> p = pixels_of(got);
    EXPECT_EQ(p, pixels_of(expected)) << "the cursor's drag picture";
    EXPECT_GT(std::count(p.begin(), p.end(), 0u), 4) << "something dark is drawn";
    for (const auto &other : drawn) EXPECT_NE(p, other) << "a picture of its own";
    drawn.push_back(p);
    DeleteObject(got);
    DeleteObject(expected);
  }
  // A request code nobody answers (3 to 6 belong to the browsers and the
  // dictionary pane).
  app_request other{};
  other.code = 10;
  EXPECT_EQ(app_hook_request(&other), 0);
  err_protect([&] { diag_uninstall_methods(&doc_); });
}

}  // namespace
