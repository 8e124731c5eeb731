// Link fields, navigation popups and the attach operations on the
// screens' test schema: a link field follows its source group, its own
// group only when the link's opposite allows one occurrence; a neighbour
// link to a key group changes the field only; a page popup's entries,
// cascade, page numbers, check marks and greyed entries; a row's
// navigation opens the linked screen; attach-many offers the unlinked
// occurrences, links the chosen ones in one transaction that one undo
// takes back, and choosing the parent sets the link field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "screens/ecran_command.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_link.h"
#include "screens/fld_list.h"
#include "screens/occ_chooser.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class link_test : public ecran_fixture {
 protected:
  void SetUp() override {
    ecran_fixture::SetUp();
    for (uint16_t n : {0, 1, 2, 3, 51, 52, 53, 54, 55, 61}) ops[n] = ecran_proc_resolver(n);
  }
  mm_handle make_w(const char *name, mm_handle parent = 0) {
    uint32_t W = rel("w");
    bd_value o;
    bd_call_ajouter(&o, W);
    write(o.h1(), attr(W, "nom"), text(name));
    if (parent) write(o.h1(), attr(W, "le_pere"), occ(parent));
    return o.h1();
  }
  template <class F> void with(mm_handle h, F f) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    f(inst);
    mm_unlock(h, 0);
  }
  static std::string item_text(HMENU m, int16_t id) {
    char buf[256] = {};
    menu_get_item_text(&m, id, buf, sizeof buf);
    return buf;
  }
  static HMENU popup_menu(HWND d, int16_t id) {
    HMENU m = 0;
    menu_popup_get_menu(d, id, &m);
    return m;
  }
  static void init_popup(HWND d, int16_t id) {
    fm_message msg{};
    msg.code = FM_INITPOPUP;
    msg.initpopup.item = id;
    ecran_default_handler(d, &msg);
  }
  // The chooser: the modal dialog active while a choice runs.
  static HWND chooser() { return GetActiveWindow(); }
  static void click_row(HWND dialog, int16_t id, int k) {
    HWND list = dlg_item(dialog, id);
    int h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    pf_harness_click_client(list, 10, k * h + h / 2);
  }
  uint32_t action_of(uint32_t field, const char *op) {
    for (uint32_t b : sc_list(field, ELEMENT::ppmsaction))
      if (std::string(sc_str(sc32(b, SOUS_ACTION::pmoperation), OPERATION::nom)) == op)
        return sc32(b, SOUS_ACTION::pmaction);
    ADD_FAILURE() << op;
    return 0;
  }
};

}  // namespace

// A link field takes its source group's occurrence; its own group follows
// only when the link's opposite allows one occurrence (t's u allow two:
// the u stays). A neighbour link to the key group changes the field only.
TEST_F(link_test, LinkFieldsFollowTheirGroups) {
  bd_tx_begin();
  mm_handle u1 = make_u(t1_, "u1");
  bd_tx_end();
  mm_handle h = open("e_u", "eu_u", u1);
  with(h, [&](ecran_instance *inst) {
    bd_value t2 = occ(t2_);
    ASSERT_EQ(err_protect([&] { ecran_set_selection(inst, group("eu_t"), 1, &t2, 0, 1); }), 0);
    ecran_value_area *link = ecran_value(inst, field(group("eu_u"), "le_t", FLD_T_VOISIN_INTER));
    EXPECT_EQ(link->current.h1(), t2_);
    EXPECT_EQ(link->saved.h1(), t2_);
    ecran_group_block *g = ecran_group(inst, group("eu_u"));
    EXPECT_EQ(g->count, 1);
    EXPECT_EQ(g->one.h1(), u1);
  });
  close_all(h);

  h = open("e_t", "et_t", t1_);
  with(h, [&](ecran_instance *inst) {
    uint32_t f = field(group("et_u"), "le_t", FLD_T_VOISIN_INTRA);
    ecran_value_area *a = ecran_value(inst, f);
    // Loading the key group set the neighbour field.
    EXPECT_EQ(a->current.h1(), t1_);
    bd_value t2 = occ(t2_);
    ASSERT_EQ(err_protect([&] { ecran_value_set(inst, a, &t2, 1); }), 0);
    ecran_group_block *key = ecran_group(inst, group("et_t"));
    EXPECT_EQ(key->one.h1(), t1_);
    EXPECT_EQ(ecran_value(inst, f)->current.h1(), t2_);
  });
  close_all(h);
}

// The page popup of e_t: the pages with their numbers, the first unit
// (a one-page screen: no number), then the cascade "Links" made by the
// colon; as it opens, the page that holds it is greyed, open pages are
// checked, an entry without a target is greyed, and one whose target page
// is open in a matching instance is checked.
TEST_F(link_test, PagePopupEntriesAndStates) {
  mm_handle h = open("e_t", "et_t", t1_);
  HWND d = dialog(h, page_of("e_t", 0));
  ASSERT_NE(d, HWND(0));
  HMENU m = popup_menu(d, 19);
  ASSERT_NE(m, HMENU(0));
  EXPECT_EQ(item_text(m, 0), "1/ Description");
  EXPECT_EQ(item_text(m, 1), "4/ Comment");
  EXPECT_EQ(item_text(m, 2), "First unit");
  EXPECT_EQ(item_text(m, 1003), "Links");
  EXPECT_EQ(menu_get_item_kind(&m, 1003), MENU_KIND_POPUP);
  EXPECT_EQ(item_text(m, 3), "2/ Units");
  EXPECT_EQ(item_text(m, 4), "3/ Lines");

  init_popup(d, 19);
  EXPECT_EQ(menu_get_item_state(&m, 0), MENU_STATE_GREYED);
  EXPECT_EQ(menu_get_item_state(&m, 1), 0);
  EXPECT_EQ(menu_get_item_state(&m, 2), MENU_STATE_GREYED);  // t1 has no u yet
  with(h, [&](ecran_instance *inst) {
    ASSERT_EQ(err_protect([&] { ecran_open_page(inst, page_of("e_t", 3), 1); }), 0);
  });
  pf_harness_pump();
  bd_tx_begin();
  mm_handle u1 = make_u(t1_, "u1");
  bd_tx_end();
  mm_handle u = open("e_u", "eu_u", u1);
  init_popup(d, 19);
  EXPECT_EQ(menu_get_item_state(&m, 1), MENU_STATE_CHECKED);
  EXPECT_EQ(menu_get_item_state(&m, 2), MENU_STATE_CHECKED);
  EXPECT_TRUE(pf_harness_save_png(d, "screens-demo/link_e_t_popup_page.png"));

  // Choosing the entry opens (here: activates) the unit's screen.
  close_all(u);
  fm_message msg{};
  msg.code = FM_POPUP;
  msg.popup.item = 19;
  msg.popup.elem = 2;
  ASSERT_EQ(err_protect([&] { ecran_default_handler(d, &msg); }), 0);
  pf_harness_pump();
  mm_handle found = 0;
  EXPECT_TRUE(ecran_find_open(&found, screen("e_u"), page_of("e_u", 0),
                              std::vector<ecran_group_entry>{{group("eu_u"), 1, occ(u1), 0}}));
  if (found) close_all(found);
  close_all(h);
}

// A double click on a project's row opens e_t on it; with two rows
// selected it beeps and opens nothing.
TEST_F(link_test, RowNavigationOpensTheRowsScreen) {
  mm_handle h = open("e_projet", "ep_projet", projet_);
  HWND d = dialog(h, page_of("e_projet", 0));
  ASSERT_NE(d, HWND(0));
  auto exec = [&] {
    fm_message msg{};
    msg.code = FM_LISTE_EXEC;
    msg.liste_exec.item = 20;
    return err_protect([&] { ecran_default_handler(d, &msg); });
  };
  lst_select(d, 20, 0, 1);
  lst_select(d, 20, 1, 1);
  pf_msgbox_log_clear();
  EXPECT_EQ(exec(), 0);
  EXPECT_EQ(pf_beep_log().size(), 1u);
  EXPECT_EQ(open_count(), 1);
  lst_select(d, 20, -1, 0);
  lst_select(d, 20, 1, 1);
  EXPECT_EQ(exec(), 0);
  pf_harness_pump();
  mm_handle t = 0;
  EXPECT_TRUE(ecran_find_open(&t, screen("e_t"), page_of("e_t", 0),
                              std::vector<ecran_group_entry>{{group("et_t"), 1, occ(t2_), 0}}));
  if (t) {
    EXPECT_TRUE(pf_harness_save_png(dialog(t, page_of("e_t", 0)), "screens-demo/link_row_opened_e_t.png"));
    close_all(t);
  }
  close_all(h);
}

// Attach... offers the w without a parent and links the chosen ones to
// the screen's w in one transaction, which one undo takes back; Choose
// parent selects the parent group and the link field follows; the chooser
// cancelled leaves everything as it was.
TEST_F(link_test, AttachOperations) {
  bd_tx_begin();
  mm_handle root = make_w("root"), a = make_w("a"), b = make_w("b"), other = make_w("other");
  make_w("child", other);
  bd_tx_end();
  mm_handle h = open("e_w", "ew_w", root);
  HWND d = dialog(h, page_of("e_w", 0));
  ASSERT_NE(d, HWND(0));
  uint32_t list_field = field(group("ew_fils"), "le_pere", FLD_T_LISTE);
  uint32_t attach = action_of(list_field, "_rattacher_n");
  std::vector<std::string> offered;
  steps_.push_back([&] {
    HWND c = chooser();
    ASSERT_NE(c, HWND(0));
    int32_t n = 0;
    lst_get_count(c, 4, &n);
    for (int32_t r = 0; r < n; ++r) {
      char buf[VAL_TEXT_SIZE];
      occ_list_cell_text(c, 4, r, 1, buf);
      offered.push_back(buf);
    }
    EXPECT_TRUE(pf_harness_save_png(c, "screens-demo/link_attach_chooser.png"));
    // a and b: rows 1 and 2 (a plain scan: a w's key lives in its parent).
    click_row(c, 4, 1);
    pf_harness_key_down(VK_CONTROL);
    click_row(c, 4, 2);
    pf_harness_key_up(VK_CONTROL);
  });
  steps_.push_back([] { pf_harness_key(VK_RETURN); });
  uint32_t changes = bd_ws.change_counter;
  with(h, [&](ecran_instance *inst) {
    EXPECT_EQ(ecran_value(inst, list_field)->current.h1(), root);
    EXPECT_TRUE(fld_action_enabled(inst, attach));
  });
  with(h, [&](ecran_instance *inst) { EXPECT_EQ(err_protect([&] { ecran_run_command(inst, nullptr, attach); }), 0); });
  pf_harness_pump();
  EXPECT_EQ(offered, (std::vector<std::string>{"root", "a", "b", "other"}));
  bd_value pa, pb;
  bd_value oa = occ(a), ob = occ(b);
  bd_call_consulter(&oa, attr(rel("w"), "le_pere"), &pa);
  bd_call_consulter(&ob, attr(rel("w"), "le_pere"), &pb);
  EXPECT_EQ(pa.h1(), root);
  EXPECT_EQ(pb.h1(), root);
  EXPECT_NE(bd_ws.change_counter, changes);
  with(h, [&](ecran_instance *inst) {
    EXPECT_EQ(fld_list_of(inst, ecran_param_record(list_field))->count, 2);
    EXPECT_EQ(ecran_value(inst, list_field)->chosen, 0u);
  });
  EXPECT_TRUE(pf_harness_save_png(d, "screens-demo/link_e_w_attached.png"));
  // One undo takes both links back.
  bd_call_event(BD_HOOK_UNDO);
  pf_harness_pump();
  bd_call_consulter(&oa, attr(rel("w"), "le_pere"), &pa);
  bd_call_consulter(&ob, attr(rel("w"), "le_pere"), &pb);
  EXPECT_TRUE(pa.null1);
  EXPECT_TRUE(pb.null1);
  with(h, [&](ecran_instance *inst) { EXPECT_EQ(fld_list_of(inst, ecran_param_record(list_field))->count, 0); });

  // Cancelled: nothing changes, no transaction.
  changes = bd_ws.change_counter;
  steps_.push_back([] { pf_harness_key(VK_ESCAPE); });
  with(h, [&](ecran_instance *inst) { EXPECT_EQ(err_protect([&] { ecran_run_command(inst, nullptr, attach); }), 0); });
  EXPECT_EQ(bd_ws.change_counter, changes);

  // Choose parent: "other" becomes the parent group's occurrence, the
  // link field follows.
  uint32_t link = field(group("ew_w"), "le_pere", FLD_T_VOISIN_INTER);
  uint32_t parent = action_of(link, "_rattacher");
  steps_.push_back([&] { click_row(chooser(), 4, 3); });
  steps_.push_back([] { pf_harness_key(VK_RETURN); });
  with(h, [&](ecran_instance *inst) {
    EXPECT_EQ(err_protect([&] { ecran_run_command(inst, nullptr, parent); }), 0);
    EXPECT_EQ(ecran_group(inst, group("ew_pere"))->one.h1(), other);
    EXPECT_EQ(ecran_value(inst, link)->current.h1(), other);
  });
  close_all(h);
}

// Attach... ended after its choice (a later binding declining, a later
// binding failing, the button no longer allowed once the choice is made):
// nothing is written, no transaction runs, and the chosen table is given
// back at once rather than kept with the screen until its next run.
TEST_F(link_test, AttachSeveralEndedAfterTheChoiceKeepsNothing) {
  bd_tx_begin();
  mm_handle root = make_w("root"), a = make_w("a");
  bd_tx_end();
  enum class end { cancelled, declined, failed, no_longer_allowed };
  static end how;
  static ecran_group_op attach_n = nullptr;
  attach_n = ecran_proc_resolver(53);
  ops[53] = [](ecran_instance *inst, fm_message *msg, uint32_t operand, int16_t phase) -> int16_t {
    mm_handle own = inst->own;
    int16_t r = attach_n(inst, msg, operand, phase);
    if (phase != 0 || how == end::cancelled) return r;
    inst = static_cast<ecran_instance *>(mm_deref(own, 0));
    EXPECT_NE(ecran_value(inst, operand)->chosen, 0u) << "the choice was made";
    switch (how) {
      case end::cancelled: break;
      case end::declined: err_raise(ECRAN_ERR_DECLINED);
      case end::failed: err_raise(ECRAN_ERR_TABLES);
      case end::no_longer_allowed: {
        // The list lost its source: the button may no longer run.
        bd_value none = bd_value_null(bd_domain(VAL_CONN_1));
        ecran_value_set(inst, ecran_value(inst, operand), &none, 0);
        break;
      }
    }
    return r;
  };
  mm_handle h = open("e_w", "ew_w", root);
  uint32_t list_field = field(group("ew_fils"), "le_pere", FLD_T_LISTE);
  uint32_t attach = action_of(list_field, "_rattacher_n");
  // A first run, cancelled, compiles the chooser's programs.
  how = end::cancelled;
  steps_.push_back([] { pf_harness_key(VK_ESCAPE); });
  with(h, [&](ecran_instance *inst) { EXPECT_EQ(err_protect([&] { ecran_run_command(inst, nullptr, attach); }), 0); });
  const struct {
    end how;
    err_code raised;
  } cases[] = {{end::declined, 0}, {end::failed, ECRAN_ERR_TABLES}, {end::no_longer_allowed, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.how));
    how = c.how;
    // The chooser: "a" (row 1) chosen, OK.
    steps_.push_back([&] { click_row(chooser(), 4, 1); });
    steps_.push_back([] { pf_harness_key(VK_RETURN); });
    uint32_t changes = bd_ws.change_counter;
    uint64_t handles = bd_live_handles();
    with(h, [&](ecran_instance *inst) {
      EXPECT_EQ(err_protect([&] { ecran_run_command(inst, nullptr, attach); }), c.raised);
    });
    pf_harness_pump();
    bd_value oa = occ(a), pa;
    bd_call_consulter(&oa, attr(rel("w"), "le_pere"), &pa);
    EXPECT_TRUE(pa.null1);
    EXPECT_EQ(bd_ws.change_counter, changes);
    with(h, [&](ecran_instance *inst) {
      EXPECT_EQ(ecran_value(inst, list_field)->chosen, 0u);
      if (c.how == end::no_longer_allowed) {
        bd_value src = bd_value_occ(root);
        ecran_value_set(inst, ecran_value(inst, list_field), &src, 0);
      }
    });
    EXPECT_EQ(bd_live_handles(), handles);
  }
  close_all(h);
}

// A k is named without regard to case. On its screen, with one of its kc
// selected: a case-only edit of the name is no change for the kc's link
// to the k (the kc's Modify stays disabled) and OK writes it (the k keeps
// its own key, no duplicate); another name enables the kc's Modify and is
// written; the name of another k in other letters is that k's key: the
// commit is refused and the page keeps the typed text.
TEST_F(link_test, CaseOnlyEditOfACaseInsensitiveKey) {
  uint32_t K = rel("k"), KC = rel("kc");
  uint32_t k_nom = attr(K, "nom");
  const struct {
    const char *typed;
    bool kc_modify_enabled;
    const char *stored;  // "" refused
  } cases[] = {{"ALPHA", false, "ALPHA"}, {"Gamma", true, "Gamma"}, {"BETA", true, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    bd_tx_begin();
    bd_value k, other, kc;
    bd_call_ajouter(&k, K);
    write(k.h1(), k_nom, text("Alpha"));
    bd_call_ajouter(&other, K);
    write(other.h1(), k_nom, text("Beta"));
    bd_call_ajouter(&kc, KC);
    write(kc.h1(), attr(KC, "nom"), text("c1"));
    write(kc.h1(), attr(KC, "le_k"), k);
    bd_tx_end();
    mm_handle h = open("e_k", "ek_k", k.h1());
    HWND d = dialog(h, page_of("e_k", 0));
    ASSERT_NE(d, HWND(0));
    click_row(d, 20, 0);
    pf_harness_pump();
    with(h, [&](ecran_instance *inst) { EXPECT_EQ(ecran_group(inst, group("ek_kc"))->one.h1(), kc.h1()); });
    dlg_set_text(d, 10, c.typed);
    fm_message typed{};
    typed.code = FM_ACTION;
    typed.action.action = 10;
    ecran_default_handler(d, &typed);
    EXPECT_EQ(IsWindowEnabled(dlg_item(d, 4)) != 0, c.kc_modify_enabled);
    boxes_.clear();
    pf_harness_click_client(dlg_item(d, 1), 5, 5);
    pf_harness_pump();
    bd_value name;
    bd_call_consulter(&k, k_nom, &name);
    char stored[VAL_TEXT_SIZE] = {};
    bd_value_to_text(stored, &name, 0);
    if (*c.stored) {
      EXPECT_STREQ(stored, c.stored);
      EXPECT_TRUE(boxes_.empty()) << boxes_.front();
      EXPECT_EQ(open_count(), 0);
    } else {
      EXPECT_STREQ(stored, "Alpha");
      EXPECT_FALSE(boxes_.empty());
      char shown[64] = {};
      dlg_get_text(d, 10, shown, sizeof shown);
      EXPECT_STREQ(shown, c.typed);
      close_all(h);
    }
    bd_tx_begin();
    bd_call_detruire(&kc);
    bd_call_detruire(&k);
    bd_call_detruire(&other);
    bd_tx_end();
  }
}
