// The screen field API on the screens' test schema: moving rows of the
// ordered list of a t's lines (midpoints, renumbering, the 16-bit limit),
// the current occurrence, list values and the active selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "screens/ecran_tables.h"
#include "screens/fld_api.h"
#include "screens/fld_list.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class api_test : public ecran_fixture {
 protected:
  // The lines of a t as "order|name" in list order.
  std::vector<std::string> lines(mm_handle h) {
    std::vector<std::string> out;
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    uint32_t liste = ecran_param_record(field(group("et_o"), "le_t", FLD_T_LISTE));
    fld_list_private *p = fld_list_of(inst, liste);
    for (int32_t r = 0; r < p->count; ++r) {
      char a[VAL_TEXT_SIZE], b[VAL_TEXT_SIZE];
      fld_list_cell_text(inst, liste, r, 0, a);
      fld_list_cell_text(inst, liste, r, 1, b);
      out.push_back(std::string(a) + "|" + b);
    }
    mm_unlock(h, 0);
    return out;
  }
};

}  // namespace

// Dragging a line: the midpoint of its new neighbours, else the sub-list
// renumbered by tens (or by the largest step that fits), at the top and
// bottom too, never wrapping past 65535; the moved line is selected.
TEST_F(api_test, MovingRowsOfAnOrderedList) {
  struct {
    std::vector<uint32_t> orders;
    int32_t moved, drop;
    std::vector<std::string> expected;
  } cases[] = {
      {{10, 20, 30}, 2, 1, {"10|x0", "15|x2", "20|x1"}},
      {{10, 11, 30}, 2, 1, {"10|x0", "20|x2", "30|x1"}},
      {{10, 20, 21}, 0, 1, {"10|x1", "20|x0", "30|x2"}},
      {{1, 20, 30}, 2, 0, {"10|x2", "20|x0", "30|x1"}},
      {{10, 20, 30}, 0, 2, {"20|x1", "30|x2", "40|x0"}},
      {{65530, 65535}, 0, 1, {"10|x1", "20|x0"}},
  };
  uint32_t O = rel("o");
  int k = 0;
  for (auto &c : cases) {
    bd_tx_begin();
    ++k;
    mm_handle t = make_t(("m" + std::to_string(k)).c_str(), 100 + k);
    for (size_t i = 0; i < c.orders.size(); ++i) {
      bd_value o;
      bd_call_ajouter(&o, O);
      write(o.h1(), attr(O, "le_t"), occ(t));
      write(o.h1(), attr(O, "nom"), text(("x" + std::to_string(i)).c_str()));
      write(o.h1(), attr(O, "ordre"), u32(c.orders[i], VAL_UINT));
    }
    bd_tx_end();
    mm_handle h = open("e_t", "et_t", t, page_of("e_t", 2));
    HWND d = dialog(h, page_of("e_t", 2));
    ASSERT_NE(d, HWND(0));
    fld_move_record move{0, 20, c.moved, c.drop};
    ASSERT_EQ(err_protect([&] { fld_list_move(d, &move, attr(T, "les_o"), attr(O, "ordre")); }), 0) << k;
    pf_harness_pump();
    EXPECT_EQ(lines(h), c.expected) << k;
    // The moved line is the group's selection.
    bd_value sel;
    fld_group_occurrence(d, group("et_o"), &sel);
    bd_value expect;
    std::string moved_name = "x" + std::to_string(c.moved);
    int32_t row = 0;
    for (auto &line : lines(h)) {
      if (line.substr(line.find('|') + 1) == moved_name) break;
      ++row;
    }
    fld_list_value(d, 20, row, &expect);
    EXPECT_FALSE(sel.null1) << k;
    EXPECT_EQ(sel.h1(), expect.h1()) << k;
    close_all(h);
  }
}

// The current occurrence, list values (NULL past the rows or without a
// list) and the active selection: nothing without an open page, then the
// page's occurrence followed by the selected rows.
TEST_F(api_test, CurrentOccurrenceAndActiveSelection) {
  mm_handle table = 0;
  EXPECT_EQ(ecran_active_selection(&table), 0);
  bd_value v;
  EXPECT_EQ(ecran_active_occurrence(&v), 0);
  mm_handle h = open("e_projet", "ep_projet", projet_);
  HWND d = dialog(h, page_of("e_projet", 0));
  ASSERT_NE(d, HWND(0));
  EXPECT_EQ(ecran_page_id_of_window(d), 7601);
  EXPECT_EQ(ecran_page_id_of_window(desk_), 0);
  fld_current_occurrence(d, &v);
  EXPECT_EQ(v.h1(), projet_);
  fld_list_value(d, 20, 5, &v);
  EXPECT_TRUE(v.null1);
  EXPECT_EQ(v.domain, bd_domain(VAL_CONN_1));
  fld_list_value(d, 10, 0, &v);  // an edit box: no list
  EXPECT_TRUE(v.null1);
  lst_select(d, 20, 0, 1);
  lst_select(d, 20, 1, 1);
  ASSERT_EQ(ecran_active_selection(&table), 1);
  ASSERT_NE(table, 0u);
  std::vector<mm_handle> got;
  for (int32_t i = 0; i < tab_count(table); ++i) {
    bd_value x;
    tab_read(table, i, &x, 1);
    got.push_back(x.h1());
  }
  tab_destroy(table);
  EXPECT_EQ(got, (std::vector<mm_handle>{projet_, t1_, t2_}));
  close_all(h);
}

// The dump of the active selection: nothing without an open page; with
// the project's page and two selected rows, a text window with the
// project as parent, t as children and each value's identifying key
// (a t's is its project and its code).
TEST_F(api_test, DumpOfTheActiveSelection) {
  const int16_t before = fw_modeless_count;
  ecran_active_selection_dump();
  pf_harness_pump();
  EXPECT_EQ(fw_modeless_count, before) << "no page: no window";
  mm_handle h = open("e_projet", "ep_projet", projet_);
  HWND d = dialog(h, page_of("e_projet", 0));
  ASSERT_NE(d, HWND(0));
  lst_select(d, 20, 0, 1);
  lst_select(d, 20, 1, 1);
  ASSERT_EQ(err_protect([] { ecran_active_selection_dump(); }), 0);
  pf_harness_pump();
  HWND w = fw_find_kind(FW_KIND_DIALOG);
  ASSERT_NE(w, d);
  HWND edit = dlg_item(w, STREAM_WIN_EDIT);
  std::string text(size_t(GetWindowTextLength(edit)) + 1, '\0');
  GetWindowText(edit, text.data(), int(text.size()));
  text.resize(text.size() - 1);
  EXPECT_EQ(text,
            "Selection active pour \xE9" "crans g\xE9n\xE9riques:\r\n\r\n"
            "parent: projet\r\n Valeur:     P1,\r\n"
            " enfants: t\r\n Valeur:     P1,    alpha,\r\n"
            " Valeur:     P1,    beta,\r\n");
  EXPECT_TRUE(pf_harness_save_png(w, std::getenv("ZAV_MM_STRESS") ? "api_selection_dump_stress.png"
                                                                   : "api_selection_dump.png"));
  fw_close_window(w);
  close_all(h);
}
