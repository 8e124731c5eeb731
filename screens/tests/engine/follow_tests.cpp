// Open screens following the data base: change subscriptions (a change
// committed elsewhere reloads exactly the fields it concerns, undo and redo
// too, path titles follow their path, slots are shared by the instances of
// a group), and related lists (rows in order and columns, rows added,
// linked and unlinked elsewhere reload the list, a renamed row is only
// redrawn, the selection of rows is the group's selection).
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_list.h"
#include "screens/fld_sub.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

int g_provided = 0;
mm_handle counting_provider(ecran_instance *inst, uint32_t liste, fld_list_private *p, ecran_value_area *a) {
  ++g_provided;
  return fld_list_standard_provider(inst, liste, p, a);
}

class follow_test : public ecran_fixture {
 protected:
  static std::string text_of(HWND d, int16_t id) {
    char buf[256] = {};
    dlg_get_text(d, id, buf, sizeof buf);
    return buf;
  }
  // Types into an edit box of a page as the user does.
  static void type(HWND d, int16_t id, const char *text) {
    dlg_set_text(d, id, text);
    fm_message msg{};
    msg.code = FM_ACTION;
    msg.action.action = id;
    ecran_default_handler(d, &msg);
  }
  void commit_write(mm_handle h, uint32_t a, bd_value v) {
    bd_tx_begin();
    write(h, a, v);
    bd_tx_end();
    pf_harness_pump();
  }
  // The rows of a list, as one text per row: its columns joined by "|".
  std::vector<std::string> rows(mm_handle h, const char *list_field_group, const char *link) {
    std::vector<std::string> out;
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    uint32_t liste = ecran_param_record(field(group(list_field_group), link, FLD_T_LISTE));
    fld_list_private *p = fld_list_of(inst, liste);
    uint16_t columns = sc_list(liste, LISTE::ppmattr_liste).count;
    for (int32_t r = 0; r < p->count; ++r) {
      std::string row;
      for (uint16_t c = 0; c < columns; ++c) {
        char cell[VAL_TEXT_SIZE];
        fld_list_cell_text(inst, liste, r, c, cell);
        row += (c ? "|" : "") + std::string(cell);
      }
      out.push_back(row);
    }
    mm_unlock(h, 0);
    return out;
  }
  int32_t box_count(HWND d, int16_t id) {
    int32_t n = 0;
    lst_get_count(d, id, &n);
    return n;
  }
};

}  // namespace

// A change committed elsewhere reloads the fields it concerns, and only
// those: a value typed into another field stays; an instance on another
// occurrence keeps what it shows; undo and redo bring the change back and
// again. The two instances share the group's slots.
TEST_F(follow_test, ChangesCommittedElsewhereReloadTheirFields) {
  mm_handle a = open("e_t", "et_t", t1_);
  uint32_t slots = fld_sub_slot_count();
  mm_handle b = open("e_t", "et_t", t2_);
  EXPECT_EQ(fld_sub_slot_count(), slots);
  EXPECT_EQ(fld_sub_subscriber_count(), 2u * sc_list(screen("e_t"), ECRAN::ppmtable).count);
  HWND da = dialog(a, page_of("e_t", 0)), db = dialog(b, page_of("e_t", 0));
  ASSERT_NE(da, HWND(0));
  ASSERT_NE(db, HWND(0));
  EXPECT_EQ(text_of(da, 10), "alpha");
  type(da, 11, "41");
  type(db, 10, "typed");

  commit_write(t1_, a_code, text("gamma"));
  EXPECT_EQ(text_of(da, 10), "gamma");
  EXPECT_EQ(text_of(da, 11), "41");   // typed, not reloaded
  EXPECT_EQ(text_of(db, 10), "typed");
  EXPECT_EQ(read(t2_, a_code), "beta");
  // The caption's title follows the code.
  char caption[256] = {};
  GetWindowText(da, caption, sizeof caption);
  EXPECT_NE(std::string(caption).find("gamma"), std::string::npos) << caption;
  // The reloaded field is no longer changed: its saved value is the new one.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(a, 1));
  ecran_value_area *code = ecran_value(inst, field(group("et_t"), "code", FLD_T_BOITE));
  EXPECT_EQ(code->state >> 4, 0);
  mm_unlock(a, 0);

  bd_call_event(BD_HOOK_UNDO);
  pf_harness_pump();
  EXPECT_EQ(text_of(da, 10), "alpha");
  bd_call_event(BD_HOOK_REDO);
  pf_harness_pump();
  EXPECT_EQ(text_of(da, 10), "gamma");

  // The application announces a change itself.
  inst = static_cast<ecran_instance *>(*mm_lock(a, 1));
  bd_value o = occ(t1_), v = text("zeta");
  ecran_notify_changed(&o, a_code, &v);
  mm_unlock(a, 0);
  EXPECT_EQ(text_of(da, 10), "zeta");
  EXPECT_EQ(text_of(db, 10), "typed");
  bd_value_data_release(&v);
  close_all(a);
  close_all(b);
  EXPECT_EQ(fld_sub_subscriber_count(), 0u);
  EXPECT_EQ(open_count(), 0);
}

// A label that shows the project's name through t.le_projet follows a
// rename of the project and a change of the link, for its own occurrence
// only.
TEST_F(follow_test, PathTitlesFollowTheirPath) {
  uint32_t P = rel("projet"), nom = attr(P, "nom");
  bd_tx_begin();
  bd_value p2;
  bd_call_ajouter(&p2, P);
  write(p2.h1(), nom, text("P2"));
  mm_handle t3 = make_t("gamma", 9);
  write(t3, attr(T, "le_projet"), occ(p2.h1()));
  bd_tx_end();
  mm_handle a = open("e_t", "et_t", t1_);
  mm_handle b = open("e_t", "et_t", t3);
  HWND da = dialog(a, page_of("e_t", 0)), db = dialog(b, page_of("e_t", 0));
  std::string la = text_of(da, 17), lb = text_of(db, 17);
  EXPECT_NE(la.find("P1"), std::string::npos) << la;
  EXPECT_NE(lb.find("P2"), std::string::npos) << lb;

  commit_write(p2.h1(), nom, text("Second"));
  EXPECT_EQ(text_of(da, 17), la);
  EXPECT_NE(text_of(db, 17).find("Second"), std::string::npos) << text_of(db, 17);

  commit_write(t3, attr(T, "le_projet"), occ(projet_));
  EXPECT_NE(text_of(db, 17).find("P1"), std::string::npos) << text_of(db, 17);
  commit_write(projet_, nom, text("First"));
  EXPECT_NE(text_of(da, 17).find("First"), std::string::npos);
  EXPECT_NE(text_of(db, 17).find("First"), std::string::npos);
  close_all(a);
  close_all(b);
}

namespace {

// The screens' test set with screens whose caption titles go up the w
// hierarchy (resource 3400).
class watch_limit_test : public ecran_fixture {
 public:
  watch_limit_test() { screens_schema_ = 3400; }
};

}  // namespace

// What one group's path titles may watch: 20 attributes open; a 21st, or
// a title path longer than 10 steps, refuses the screen with 2304 at every
// try (the refused subscription is not left half made), leaving no
// instance and no watcher.
TEST_F(watch_limit_test, PathTitlesOfAGroupWatchAtMostTwentyAttributes) {
  bd_tx_begin();
  bd_value u = occ(make_u(t1_, "u1"));
  bd_tx_end();
  const struct {
    const char *screen;
    err_code expected;
  } cases[] = {{"e_y20", 0}, {"e_y21", ECRAN_ERR_TABLES}, {"e_y11_steps", ECRAN_ERR_TABLES}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.screen);
    std::string key_group = std::string(c.screen) + "_u";
    ecran_group_entry entry{group(key_group.c_str()), 1, u, 0};
    uint32_t watchers[2] = {};
    for (uint32_t &after : watchers) {
      mm_handle h = 0;
      EXPECT_EQ(err_protect([&] { ecran_open(&h, desk_, screen(c.screen), 0, std::span(&entry, 1)); }), c.expected);
      pf_harness_pump();
      EXPECT_EQ(open_count(), c.expected ? 0 : 1);
      if (h && !c.expected) close_all(h);
      after = bd_watch_count();
    }
    // The group's slot, made once, stays with the set; a second try adds
    // nothing.
    EXPECT_EQ(watchers[1], watchers[0]);
  }
}

// Screens opened and closed while the set is loaded and unloaded again
// and again: each load starts with empty slot tables, path slot numbers
// keep growing program-wide, no watcher is left.
TEST_F(follow_test, SlotTablesStaySmallOverManyLoads) {
  uint32_t watchers = bd_watch_count();
  uint32_t counter = fld_sub_path_counter(FLD_SUB_GROUP_PATHS);
  uint32_t slots = 0;
  for (int i = 0; i < 1000; ++i) {
    mm_handle a = open("e_t", "et_t", t1_);
    if (i == 0) slots = fld_sub_slot_count();
    EXPECT_EQ(fld_sub_slot_count(), slots);
    close_all(a);
    // What the set's unload does with its subscriptions.
    ecran_watch_drop(schema_current_handle());
    ASSERT_EQ(bd_watch_count(), watchers);
    ASSERT_EQ(fld_sub_slot_count(), 0u);
  }
  EXPECT_GE(fld_sub_path_counter(FLD_SUB_GROUP_PATHS), counter + 1000);
  EXPECT_EQ(open_count(), 0);
}

// The related list of the project's t: its rows in columns, following
// additions and deletions elsewhere (read again) and renames (only
// redrawn); rows selected in the box are the list group's selection.
TEST_F(follow_test, RelatedListsFollowTheirRows) {
  ecran_set_list_provider(field(group("ep_t"), "le_projet", FLD_T_LISTE),
                          reinterpret_cast<void (*)()>(&counting_provider));
  g_provided = 0;
  mm_handle h = open("e_projet", "ep_projet", projet_);
  HWND d = dialog(h, page_of("e_projet", 0));
  ASSERT_NE(d, HWND(0));
  EXPECT_EQ(g_provided, 1);
  // In the order of the link's order key (t's code under its project).
  std::vector<std::string> expected = {"alpha|||", "beta|||"};
  EXPECT_EQ(rows(h, "ep_t", "le_projet"), expected);
  EXPECT_EQ(box_count(d, 20), 2);

  // A change of the sort attribute reads the list again.
  commit_write(t1_, a_code, text("zulu"));
  EXPECT_EQ(g_provided, 2);
  expected = {"beta|||", "zulu|||"};
  EXPECT_EQ(rows(h, "ep_t", "le_projet"), expected);
  // Another column's change is drawn again, not read again.
  commit_write(t2_, attr(T, "texte"), text("words"));
  EXPECT_EQ(g_provided, 2);
  expected = {"beta||+|", "zulu|||"};
  EXPECT_EQ(rows(h, "ep_t", "le_projet"), expected);

  // Added elsewhere, linked to the project: read again.
  bd_tx_begin();
  mm_handle t3 = make_t("gamma", 3);
  write(t3, attr(T, "texte"), text("long"));
  write(t3, attr(T, "fait"), u32(1, VAL_BOOL));
  bd_tx_end();
  pf_harness_pump();
  EXPECT_EQ(g_provided, 3);
  expected = {"beta||+|", "gamma||+|\xe2\x80\xa2", "zulu|||"};
  std::vector<std::string> got = rows(h, "ep_t", "le_projet");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], expected[0]);
  EXPECT_EQ(got[1].rfind("gamma||+|", 0), 0u) << got[1];
  EXPECT_NE(got[1], "gamma||+|");  // the bullet of a true flag
  EXPECT_EQ(box_count(d, 20), 3);

  // Selecting a row: the group's selection.
  lst_select(d, 20, 0, 1);
  fm_message msg{};
  msg.code = FM_LISTE_SELECT;
  msg.liste_select.item = 20;
  ASSERT_EQ(err_protect([&] { ecran_default_handler(d, &msg); }), 0);
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  ecran_group_block *g = ecran_group(inst, group("ep_t"));
  EXPECT_EQ(g->count, 1);
  mm_handle first = 0;
  tab_read(fld_list_of(inst, ecran_param_record(field(group("ep_t"), "le_projet", FLD_T_LISTE)))->rows, 0, &first, 1);
  EXPECT_EQ(g->one.h1(), first);
  mm_unlock(h, 0);
  // The selected row deleted elsewhere: it leaves the rows and the
  // selection.
  bd_tx_begin();
  bd_value gone = occ(first);
  bd_call_detruire(&gone);
  bd_tx_end();
  pf_harness_pump();
  EXPECT_EQ(g_provided, 4);
  EXPECT_EQ(rows(h, "ep_t", "le_projet").size(), 2u);
  EXPECT_EQ(box_count(d, 20), 2);
  inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  EXPECT_EQ(ecran_group(inst, group("ep_t"))->count, 0);
  mm_unlock(h, 0);
  EXPECT_TRUE(pf_harness_save_png(d, "screens-demo/follow_e_projet_list.png"));
  close_all(h);
  EXPECT_EQ(fld_sub_subscriber_count(), 0u);
}

// The t's lines (o) are listed through their indexed order key, in key
// order; a change of a row's order reads the list again.
TEST_F(follow_test, OrderedListReadsInKeyOrder) {
  uint32_t O = rel("o");
  bd_tx_begin();
  for (auto [name, order] : {std::pair<const char *, uint32_t>{"second", 20}, {"first", 10}, {"third", 30}}) {
    bd_value o;
    bd_call_ajouter(&o, O);
    write(o.h1(), attr(O, "le_t"), occ(t1_));
    write(o.h1(), attr(O, "nom"), text(name));
    write(o.h1(), attr(O, "ordre"), u32(order, VAL_UINT));
  }
  bd_tx_end();
  mm_handle h = open("e_t", "et_t", t1_, page_of("e_t", 2));
  std::vector<std::string> expected = {"10|first", "20|second", "30|third"};
  EXPECT_EQ(rows(h, "et_o", "le_t"), expected);
  HWND d = dialog(h, page_of("e_t", 2));
  ASSERT_NE(d, HWND(0));
  EXPECT_TRUE(pf_harness_save_png(d, "screens-demo/follow_e_t_lines.png"));
  close_all(h);
}

// The order of a project's rows: by the link's index key they come as the
// row program walks the index (by code); by a key without an index (the
// priority) the list sorts them itself, keeping equal keys in the walk's
// order.
TEST_F(follow_test, RowsSortedByAKeyWithoutAnIndexAreSortedByTheList) {
  uint32_t liste = ecran_param_record(field(group("ep_t"), "le_projet", FLD_T_LISTE));
  uint32_t by_prio = 0;
  for (uint32_t c : sc_list(T, COMP::ppmcoll))
    if (!sc16(c, COLL::index) && sc32(c, COLL::pmdir_tri)) by_prio = c;
  ASSERT_NE(by_prio, 0u);
  uint32_t prio = attr(T, "prio");
  bd_tx_begin();
  write(t1_, prio, u16(5));
  write(t2_, prio, u16(3));
  write(make_t("delta", 9), prio, u16(3));
  write(make_t("ceta", 10), prio, u16(4));
  bd_tx_end();
  struct {
    bool sorted;
    std::vector<std::string> codes;
  } cases[] = {{false, {"alpha", "beta", "ceta", "delta"}}, {true, {"beta", "delta", "ceta", "alpha"}}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.sorted ? "by priority" : "by the index");
    if (c.sorted) {
      sc_put32(liste, LISTE::pmcoll_tri, by_prio);
      fld_cache_flush();
    }
    mm_handle h = open("e_projet", "ep_projet", projet_);
    std::vector<std::string> codes;
    for (const std::string &row : rows(h, "ep_t", "le_projet")) codes.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(codes, c.codes);
    close_all(h);
  }
}
