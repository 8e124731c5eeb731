// Screen instances and page dialogs on the screens' test schema: opening
// and reusing instances, page captions and placement, the refresh after a
// commit (deleted occurrences leave selections, a key group emptied closes
// the screen), the data base destroyed under open screens, every failed
// allocation of an open undone, and the label templates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class instance_test : public ecran_fixture {
 protected:
  std::string caption(HWND d) {
    char buf[256] = {};
    GetWindowText(d, buf, sizeof buf);
    return buf;
  }
  bool is_open(mm_handle h) {
    mm_handle open = ecran_open_instances();
    for (int32_t i = 0; i < tab_count(open); ++i) {
      mm_handle x = 0;
      tab_read(open, i, &x, 1);
      if (x == h) return true;
    }
    return false;
  }
};

}  // namespace

// An open on t1 builds an instance and shows the first page; again on t1
// while open: the same instance; on t2: a second; without a key entry: the
// first is reused. Closing the last page destroys an instance.
TEST_F(instance_test, OpenReusesTheMatchingInstance) {
  mm_handle a = open("e_t", "et_t", t1_);
  ASSERT_NE(a, 0u);
  HWND d = dialog(a, page_of("e_t", 0));
  ASSERT_NE(d, HWND(0));
  EXPECT_TRUE(IsWindowVisible(d));
  EXPECT_EQ(open("e_t", "et_t", t1_), a);
  mm_handle b = open("e_t", "et_t", t2_);
  EXPECT_NE(b, a);
  EXPECT_EQ(open_count(), 2);
  EXPECT_EQ(open("e_t", "", 0), a);
  mm_handle found = 0;
  EXPECT_TRUE(ecran_find_open(&found, screen("e_t"), page_of("e_t", 0), std::vector<ecran_group_entry>{{group("et_t"), 1, occ(t2_), 0}}));
  EXPECT_EQ(found, b);
  EXPECT_FALSE(ecran_find_open(&found, screen("e_t"), page_of("e_t", 1), std::vector<ecran_group_entry>{{group("et_t"), 1, occ(t2_), 0}}));
  // The key group holds the occurrence as an occurrence of the data base.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(a, 1));
  ecran_group_block *g = ecran_group(inst, group("et_t"));
  EXPECT_EQ(g->count, 1);
  EXPECT_EQ(g->one.h1(), t1_);
  EXPECT_EQ(g->one.domain, bd_domain(VAL_CONN_1));
  EXPECT_EQ(inst->db, inst_);
  mm_unlock(a, 0);
  close_all(a);
  EXPECT_FALSE(is_open(a));
  EXPECT_EQ(open_count(), 1);
  close_all(b);
  EXPECT_EQ(open_count(), 0);
}

// Captions: a one-page screen's is its template's; page 3 of 4 gets the
// place. A page switch through the instance replaces the page at the same
// top-left corner; with keep both stay.
TEST_F(instance_test, CaptionsAndPageSwitches) {
  mm_handle u = 0;
  bd_tx_begin();
  mm_handle u1 = make_u(t1_, "u1");
  bd_tx_end();
  u = open("e_u", "eu_u", u1);
  EXPECT_EQ(caption(dialog(u, page_of("e_u", 0))), "Unit");
  close_all(u);

  mm_handle a = open("e_t", "et_t", t1_, page_of("e_t", 2));
  HWND lines = dialog(a, page_of("e_t", 2));
  ASSERT_NE(lines, HWND(0));
  EXPECT_EQ(caption(lines), "Lines of the task (3/4)");
  geo_rect before{};
  fw_get_rect(lines, 0, &before, nullptr);
  auto *inst = static_cast<ecran_instance *>(*mm_lock(a, 1));
  ASSERT_EQ(err_protect([&] { ecran_open_page(inst, page_of("e_t", 3), 0); }), 0);
  mm_unlock(a, 1);
  pf_harness_pump();
  HWND comment = dialog(a, page_of("e_t", 3));
  ASSERT_NE(comment, HWND(0));
  EXPECT_EQ(dialog(a, page_of("e_t", 2)), HWND(0));
  EXPECT_EQ(caption(comment), "Comment (4/4)");
  geo_rect after{};
  fw_get_rect(comment, 0, &after, nullptr);
  EXPECT_EQ(after.x_min, before.x_min);
  EXPECT_EQ(after.y_max, before.y_max);
  inst = static_cast<ecran_instance *>(*mm_lock(a, 1));
  ASSERT_EQ(err_protect([&] { ecran_open_page(inst, page_of("e_t", 1), 1); }), 0);
  mm_unlock(a, 1);
  pf_harness_pump();
  EXPECT_NE(dialog(a, page_of("e_t", 1)), HWND(0));
  EXPECT_NE(dialog(a, page_of("e_t", 3)), HWND(0));
  // The pages look as their templates say (written for a person to see).
  for (unsigned p : {1u, 3u}) {
    std::string png = "screens-demo/e_t_page" + std::to_string(p + 1) + ".png";
    EXPECT_TRUE(pf_harness_save_png(dialog(a, page_of("e_t", p)), png.c_str()));
  }
  close_all(a);
  EXPECT_EQ(open_count(), 0);
}

// Deleting t1 closes its pages and destroys its instance; deleting one of
// three selected u keeps the two others, in order.
TEST_F(instance_test, RefreshAfterCommit) {
  bd_tx_begin();
  mm_handle u1 = make_u(t1_, "u1"), u2 = make_u(t1_, "u2"), u3 = make_u(t2_, "u3");
  bd_tx_end();
  mm_handle a = open("e_t", "et_t", t1_);
  mm_handle b = open("e_t", "et_t", t2_);
  auto *inst = static_cast<ecran_instance *>(*mm_lock(b, 1));
  mm_handle table = 0;
  tab_create(&table, 0, sizeof(bd_value));
  for (mm_handle u : {u1, u2, u3}) {
    bd_value v = occ(u);
    tab_insert(table, tab_count(table), &v, 1);
  }
  ASSERT_EQ(err_protect([&] { ecran_set_selection(inst, group("et_u"), 3, nullptr, table, 1); }), 0);
  mm_unlock(b, 1);

  bd_tx_begin();
  bd_value v = occ(u2);
  bd_call_detruire(&v);
  bd_tx_end();
  pf_harness_pump();
  inst = static_cast<ecran_instance *>(*mm_lock(b, 1));
  ecran_group_block *g = ecran_group(inst, group("et_u"));
  ASSERT_EQ(g->count, 2);
  bd_value first, second;
  tab_read(g->table, 0, &first, 1);
  tab_read(g->table, 1, &second, 1);
  EXPECT_EQ(first.h1(), u1);
  EXPECT_EQ(second.h1(), u3);
  mm_unlock(b, 0);

  bd_tx_begin();
  v = occ(t1_);
  bd_call_detruire(&v);
  bd_tx_end();
  pf_harness_pump();
  EXPECT_FALSE(is_open(a));
  EXPECT_TRUE(is_open(b));
  EXPECT_EQ(open_count(), 1);
  close_all(b);
}

// Destroying a data base destroys exactly the instances built on it; one
// that an operation still holds is marked and freed by its last holder.
TEST_F(instance_test, DataBaseDestroyedUnderOpenScreens) {
  mm_handle a = open("e_t", "et_t", t1_);
  uint32_t other = 0;
  ASSERT_EQ(err_protect([&] { other = bd_db_create(0); }), 0);
  bd_db_select(other);
  bd_tx_begin();
  bd_value p;
  bd_call_ajouter(&p, rel("projet"));
  write(p.h1(), attr(rel("projet"), "nom"), text("Q"));
  bd_tx_end();
  mm_handle b = open("e_projet", "ep_projet", p.h1());
  EXPECT_EQ(open_count(), 2);
  // b is held by an operation while its data base goes.
  mm_lock(b, 1);
  bd_call_db_destroy(other);
  pf_harness_pump();
  EXPECT_EQ(open_count(), 1);
  EXPECT_TRUE(is_open(a));
  EXPECT_EQ(mm_lock_count(b), 1);
  bd_db_select(inst_);
  ecran_unlock(b);  // the last holder frees it
  close_all(a);
  EXPECT_EQ(open_count(), 0);
}

// Failing each allocation of an open in turn: a failure while building
// leaves no instance, handle or lock; a failure while opening the page
// leaves the instance registered without a page, and the next open reuses
// it. Every failure gives the cursor back. The open then succeeds once the
// allocations run out of failures.
TEST_F(instance_test, EveryFailedAllocationOfAnOpenIsUndone) {
  // Compile the screen's programs once so that only the open allocates.
  mm_handle warm = open("e_t", "et_t", t2_);
  close_all(warm);
  uint64_t live = bd_live_handles();
  std::string locked = bd_locked_handles();
  HCURSOR before = 0;
  cursor_get(&before);
  std::vector<ecran_group_entry> entries{{group("et_t"), 1, occ(t1_), 0}};
  int failures = 0, kept = 0;
  for (uint32_t n = 1; n < 400; ++n) {
    mm_stress_fail_alloc(n);
    mm_handle h = 0;
    err_code code = err_protect([&] { ecran_open(&h, desk_, screen("e_t"), 0, entries); });
    mm_stress_fail_alloc(0);
    HCURSOR now = 0;
    cursor_get(&now);
    EXPECT_EQ(now, before) << n;
    pf_harness_pump();
    if (!code) {
      close_all(h);
      break;
    }
    ++failures;
    if (open_count() == 1) {
      // Registered without a page: the next open finds it.
      ++kept;
      mm_handle left = 0;
      tab_read(ecran_open_instances(), 0, &left, 1);
      auto *inst = static_cast<ecran_instance *>(*mm_lock(left, 1));
      EXPECT_EQ(inst->open_pages, 0) << n;
      mm_unlock(left, 0);
      mm_handle again = 0;
      ASSERT_EQ(err_protect([&] { ecran_open(&again, desk_, screen("e_t"), 0, entries); }), 0) << n;
      EXPECT_EQ(again, left);
      pf_harness_pump();
      close_all(again);
    }
    EXPECT_EQ(open_count(), 0) << n;
    EXPECT_EQ(bd_live_handles(), live) << n;
    EXPECT_EQ(bd_locked_handles(), locked) << n;
  }
  EXPECT_GE(failures - kept, 1);
  EXPECT_GE(kept, 1);
  EXPECT_EQ(open_count(), 0);
  EXPECT_EQ(bd_live_handles(), live);
}

// Label templates: carets, digits and the 240-character cut.
TEST_F(instance_test, LabelTemplates) {
  struct {
    const char *tmpl;
    uint16_t digit;
    std::string value, expected;
  } cases[] = {
      {"Project: ^1", 1, "P1", "Project: P1"},
      {"^^1 and ^1", 1, "x", "^1 and x"},
      {"a^xb", 1, "y", "axb"},
      {"^1/^2/^1", 1, "ab", "ab/^2/ab"},
      {"^2 ^1", 1, "", "^2 "},
      {"^1", 2, "z", "^1"},
      {"x^1y", 1, std::string(300, 'c'), "x" + std::string(238, 'c') + "y"},
  };
  for (auto &c : cases) {
    mm_handle t = ecran_label_compile(c.tmpl);
    ecran_label_set(t, c.digit, c.value.c_str());
    char out[VAL_TEXT_SIZE];
    ecran_label_text(t, out, sizeof out);
    EXPECT_EQ(out, c.expected) << c.tmpl;
    mm_free(t, 1);
  }
  // Replacing again replaces the marker's current text.
  mm_handle t = ecran_label_compile("Task ^1 (1/4)");
  ecran_label_set(t, 1, "alpha");
  ecran_label_set(t, 1, "be");
  char out[VAL_TEXT_SIZE];
  ecran_label_text(t, out, sizeof out);
  EXPECT_STREQ(out, "Task be (1/4)");
  mm_free(t, 1);
}

// The same field on two open pages stays in step; a text its type refuses
// beeps and puts the previous text and selection back.
TEST_F(instance_test, EditsKeepPagesInStepAndRefuseInvalidText) {
  mm_handle a = open("e_t", "et_t", t1_);
  auto *inst = static_cast<ecran_instance *>(*mm_lock(a, 1));
  ASSERT_EQ(err_protect([&] { ecran_open_page(inst, page_of("e_t", 3), 1); }), 0);
  mm_unlock(a, 1);
  pf_harness_pump();
  HWND first = dialog(a, page_of("e_t", 0)), comment = dialog(a, page_of("e_t", 3));
  ASSERT_NE(first, HWND(0));
  ASSERT_NE(comment, HWND(0));
  auto act = [&](HWND d, int16_t id) {
    fm_message msg{};
    msg.code = FM_ACTION;
    msg.action.action = id;
    return err_protect([&] { ecran_default_handler(d, &msg); });
  };
  auto text_of = [](HWND d, int16_t id) {
    char buf[256] = {};
    dlg_get_text(d, id, buf, sizeof buf);
    return std::string(buf);
  };
  dlg_set_text(first, 10, "delta");
  EXPECT_EQ(act(first, 10), 0);
  EXPECT_EQ(text_of(comment, 10), "delta");
  // The number edit refuses letters.
  dlg_set_text(first, 11, "42");
  EXPECT_EQ(act(first, 11), 0);
  pf_msgbox_log_clear();
  dlg_set_text(first, 11, "4x2");
  EXPECT_EQ(act(first, 11), 0);
  EXPECT_EQ(text_of(first, 11), "42");
  EXPECT_EQ(pf_beep_log().size(), 1u);
  EXPECT_EQ(mm_lock_count(a), 0);
  close_all(a);
  EXPECT_EQ(open_count(), 0);
}

// Every page of every screen of the fixture, written for a person to look
// at (build/screens-demo/).
TEST_F(instance_test, EveryPageForAPerson) {
  bd_tx_begin();
  mm_handle u1 = make_u(t1_, "u1");
  bd_value w;
  bd_call_ajouter(&w, rel("w"));
  write(w.h1(), attr(rel("w"), "nom"), text("root"));
  bd_tx_end();
  struct {
    const char *screen, *key;
    mm_handle occurrence;
  } screens[] = {{"e_projet", "ep_projet", projet_}, {"e_t", "et_t", t1_}, {"e_u", "eu_u", u1}, {"e_w", "ew_w", w.h1()}};
  for (auto &s : screens) {
    sc_list_view pages = sc_list(screen(s.screen), ECRAN::ppmpage);
    mm_handle h = 0;
    for (unsigned p = 0; p < pages.count; ++p) {
      h = open(s.screen, s.key, s.occurrence, pages[p]);
      HWND d = dialog(h, pages[p]);
      ASSERT_NE(d, HWND(0)) << s.screen << " " << p;
      std::string png = std::string("screens-demo/") + s.screen + "_" + std::to_string(p + 1) + ".png";
      EXPECT_TRUE(pf_harness_save_png(d, png.c_str())) << png;
    }
    close_all(h);
  }
  EXPECT_EQ(open_count(), 0);
}
