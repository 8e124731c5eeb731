// Owner-drawn virtual lists: count, selection, scrolling, redrawn ranges,
// item height, type-ahead and the right-button drag, driven through the
// framework's dialog of DIALOG 7400 with injected input.
#include <string>
#include <vector>

#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/gfx_text.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/tests/lists/fw_list_fixture.h"

using namespace fw_list_test;

namespace {

err_code code_of(const std::function<void()> &f) { return err_protect(f); }

std::vector<int32_t> selected(HWND dlg, int16_t id) {
  std::vector<int32_t> out;
  int32_t k = -1;
  while (lst_next_selected(dlg, id, k, &k)) out.push_back(k);
  return out;
}

}  // namespace

TEST_F(ListTest, SetCountKeepsAppendsOrRebuilds) {
  struct kase {
    int32_t from, to;
    bool mark_kept;  // item 0's data survives
  } cases[] = {{100, 60, true}, {100, 50, false}, {0, 5, false}, {10, 20, true}, {7, 0, false}};
  HWND dlg = lists_dialog();
  HWND list = GetDlgItem(dlg, 11);
  for (const kase &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    lst_set_count(dlg, 11, c.from);
    if (c.from) {
      SendMessage(list, LB_SETITEMDATA, 0, 77);
      lst_select(dlg, 11, 1, 1);
    }
    lst_set_count(dlg, 11, c.to);
    int32_t n = 0, sel = 0;
    lst_get_count(dlg, 11, &n);
    lst_get_selected_count(dlg, 11, &sel);
    EXPECT_EQ(n, c.to);
    EXPECT_EQ(sel, 0);
    if (c.to) {
      EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 0, 0), c.mark_kept ? 77 : 0);
    }
    for (int32_t i = 7; i < n; i += 7) EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, WPARAM(i), 0), 0);
  }
  EXPECT_TRUE(of_code(FM_LISTE_SELECT).empty());
}

TEST_F(ListTest, SelectAllOrNoneWithoutReporting) {
  HWND dlg = lists_dialog();
  lst_set_count(dlg, 10, 20);
  lst_set_count(dlg, 11, 20);
  // Multiple selection: -1 is every item.
  lst_select(dlg, 11, 3, 1);
  lst_select(dlg, 11, 5, 1);
  EXPECT_EQ(selected(dlg, 11), (std::vector<int32_t>{3, 5}));
  lst_select(dlg, 11, -1, 0);
  EXPECT_TRUE(selected(dlg, 11).empty());
  lst_select(dlg, 11, -1, 1);
  int32_t n = 0;
  lst_get_selected_count(dlg, 11, &n);
  EXPECT_EQ(n, 20);
  // Single selection: deselecting clears whatever is selected.
  lst_select(dlg, 10, 4, 1);
  EXPECT_EQ(selected(dlg, 10), (std::vector<int32_t>{4}));
  lst_select(dlg, 10, -1, 0);
  EXPECT_TRUE(selected(dlg, 10).empty());
  lst_get_selected_count(dlg, 10, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(fw_quiet_change, 0);
  pf_harness_pump();
  EXPECT_TRUE(of_code(FM_LISTE_SELECT).empty());
}

TEST_F(ListTest, TopAndShownSelection) {
  HWND dlg = lists_dialog();
  HWND single = GetDlgItem(dlg, 10), multi = GetDlgItem(dlg, 11);
  fit_rows(single, 10);
  fit_rows(multi, 10);
  int32_t rows = 0, top = 0;
  lst_get_page_rows(dlg, 10, &rows);
  EXPECT_EQ(rows, 10);
  lst_set_count(dlg, 10, 30);
  struct set_case {
    int32_t index, top;
  } tops[] = {{1000, 20}, {-1, 20}, {5, 5}, {0x10000, 20}, {20, 20}, {0, 0}};
  for (const set_case &c : tops) {
    lst_set_top(dlg, 10, c.index);
    lst_get_top(dlg, 10, &top);
    EXPECT_EQ(top, c.top) << c.index;
  }
  // 100 items, 10 rows.
  lst_set_count(dlg, 10, 100);
  lst_set_count(dlg, 11, 100);
  lst_set_top(dlg, 10, 30);
  lst_select(dlg, 10, 35, 1);
  lst_show_selection(dlg, 10);
  lst_get_top(dlg, 10, &top);
  EXPECT_EQ(top, 30) << "a visible item stays where it is";
  lst_select(dlg, 10, 50, 1);  // scrolls it into view: bring it out again
  lst_set_top(dlg, 10, 0);
  lst_show_selection(dlg, 10);
  lst_get_top(dlg, 10, &top);
  EXPECT_EQ(top, 46);
  lst_select(dlg, 11, 40, 1);
  lst_select(dlg, 11, 44, 1);
  lst_show_selection(dlg, 11);
  lst_get_top(dlg, 11, &top);
  EXPECT_EQ(top, 38);
  lst_select(dlg, 11, 2, 1);  // 2 .. 44: wider than a page, from the first
  lst_show_selection(dlg, 11);
  lst_get_top(dlg, 11, &top);
  EXPECT_EQ(top, 2);
  lst_select(dlg, 11, -1, 0);
  lst_select(dlg, 11, 1, 1);  // a negative top becomes 0
  lst_set_top(dlg, 11, 50);
  lst_show_selection(dlg, 11);
  lst_get_top(dlg, 11, &top);
  EXPECT_EQ(top, 0);
}

TEST_F(ListTest, NextSelectedPastTheFirstTen) {
  HWND dlg = lists_dialog();
  lst_set_count(dlg, 11, 40);
  std::vector<int32_t> want;
  for (int32_t i = 0; i < 30; i += 2) {
    lst_select(dlg, 11, i, 1);
    want.push_back(i);
  }
  EXPECT_EQ(selected(dlg, 11), want);
  int32_t next = 0;
  EXPECT_EQ(lst_next_selected(dlg, 11, 18, &next), 1);
  EXPECT_EQ(next, 20);
  EXPECT_EQ(lst_next_selected(dlg, 11, 28, &next), 0);
  lst_set_count(dlg, 10, 5);
  lst_select(dlg, 10, 3, 1);
  EXPECT_EQ(lst_next_selected(dlg, 10, 2, &next), 1);
  EXPECT_EQ(next, 3);
  EXPECT_EQ(lst_next_selected(dlg, 10, 3, &next), 0);
}

TEST_F(ListTest, RedrawRangeInvalidatesTheVisibleBand) {
  HWND dlg = lists_dialog();
  HWND list = GetDlgItem(dlg, 10);
  fit_rows(list, 10);
  int h = row_height(list);
  lst_set_count(dlg, 10, 30);
  RECT cr;  // with 30 rows the vertical bar shows
  GetClientRect(list, &cr);
  struct kase {
    int32_t top, first, last;
    bool any;
    int y0, y1;  // expected band, in rows (y1 -1: the client bottom)
  } cases[] = {
      {0, 3, 5, true, 3, 6},    {0, 8, 100, true, 8, -1}, {5, 0, 6, true, 0, 2},
      {0, 25, 40, false, 0, 0}, {10, 2, 8, false, 0, 0},  {0, 6, 4, false, 0, 0},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    lst_set_top(dlg, 10, c.top);
    pf_harness_pump();
    RECT u{0, 0, 0, 0};
    ASSERT_FALSE(GetUpdateRect(list, &u, FALSE));
    lst_redraw_range(dlg, 10, c.first, c.last);
    bool any = GetUpdateRect(list, &u, FALSE);
    EXPECT_EQ(any, c.any);
    if (any && c.any) {
      EXPECT_EQ(u.top, c.y0 * h);
      EXPECT_EQ(u.bottom, c.y1 < 0 ? cr.bottom : c.y1 * h);
      EXPECT_EQ(u.left, 0);
      EXPECT_EQ(u.right, cr.right);
    }
  }
  lst_reset(dlg, 10);
  pf_harness_pump();
  lst_redraw_range(dlg, 10, 0, 3);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(list, &u, FALSE));
}

TEST_F(ListTest, ItemHeightRecreatesAnEmptyListInItsPlace) {
  HWND dlg = lists_dialog();
  HWND old = GetDlgItem(dlg, 10);
  int32_t world = 0;
  lst_get_item_height(dlg, 10, &world);
  EXPECT_EQ(world, fix_mul(row_height(old), gfx_screen_scale.world_y));
  // The same height changes nothing, even on a filled list.
  lst_set_count(dlg, 11, 3);
  int32_t same = 0;
  lst_get_item_height(dlg, 11, &same);
  lst_set_item_height(dlg, 11, same);
  EXPECT_EQ(code_of([&] { lst_set_item_height(dlg, 11, same * 2); }), 0x0831);
  EXPECT_EQ(code_of([&] { lst_set_count(dlg, 99, 1); }), 0x08C9);
  EXPECT_EQ(code_of([&] { lst_show_selection(dlg, 99); }), 0x08C9);
  // An empty list is recreated with the new height.
  RECT before;
  GetWindowRect(old, &before);
  LONG style = GetWindowLong(old, GWL_STYLE);
  lst_set_item_height(dlg, 10, 500);  // 5 mm
  HWND fresh = GetDlgItem(dlg, 10);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(IsWindow(old));
  int px = fix_mul(500, gfx_screen_scale.device_y);
  EXPECT_EQ(row_height(fresh), px);
  lst_get_item_height(dlg, 10, &world);
  EXPECT_NEAR(world, 500, 30);
  RECT after;
  GetWindowRect(fresh, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(GetWindowLong(fresh, GWL_STYLE) & style, style);
  EXPECT_EQ(WNDPROC(GetWindowLongPtr(fresh, GWL_WNDPROC)), LISTBOXWNDPROC);
  // Its place in the tab order: Tab from the edit before it reaches it.
  EXPECT_EQ(GetWindow(GetDlgItem(dlg, 5), GW_HWNDNEXT), fresh);
  SetFocus(GetDlgItem(dlg, 5));
  pf_harness_key(VK_TAB);
  dialog_pump(dlg);
  EXPECT_EQ(GetFocus(), fresh);
  // The new list draws its items through the dialog's handler.
  lst_set_count(dlg, 10, 4);
  received().clear();
  InvalidateRect(fresh, nullptr, TRUE);
  pf_harness_pump();
  EXPECT_EQ(of_code(FM_LISTE_DESSINE).size(), 4u);
}

// A modal dialog whose list gets its row height while it opens (the list
// is a new window then): the first focus is the new list, and Enter and
// Escape reach the dialog's buttons and end it.
TEST_F(ListTest, ARowHeightSetWhileOpeningKeepsTheFirstFocus) {
  desktop();
  struct kase {
    int vk;
    int16_t action;
  } cases[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
  for (const kase &c : cases) {
    SCOPED_TRACE(c.vk);
    HWND dlg = 0;
    bool stuck = false, focus_is_list = false;
    std::vector<int16_t> actions;
    answer() = [&](HWND h, fm_message *m) -> int16_t {
      if (m->code == FM_CREER) {
        dlg = h;
        lst_set_item_height(h, 10, 500);
      } else if (m->code == FM_ACTION) {
        actions.push_back(m->action.action);
        PostMessage(h, WM_CLOSE, 0, 0);
      }
      return 0;
    };
    steps() = {[&] {
                 focus_is_list = GetFocus() && GetFocus() == GetDlgItem(dlg, 10);
                 pf_harness_key(c.vk);
               },
               [&] {
                 // Still open: the key went nowhere; closed here so that
                 // the loop ends.
                 stuck = IsWindow(dlg);
                 if (stuck) PostMessage(dlg, WM_CLOSE, 0, 0);
               }};
    dialog("rows", FW_MODE_MODAL, 7402);
    EXPECT_FALSE(stuck);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_TRUE(focus_is_list);
    EXPECT_EQ(actions, std::vector<int16_t>{c.action});
    answer() = nullptr;
    steps().clear();
  }
}

// A virtual list whose rows the handler draws: the rows it draws are the
// visible ones, selection inverted; saved for a person to look at.
TEST_F(ListTest, TheHandlerDrawsTheVisibleRows) {
  HWND dlg = lists_dialog();
  HWND list = GetDlgItem(dlg, 11);
  fit_rows(list, 6);
  std::vector<uint32_t> drawn;
  answer() = [&](HWND, fm_message *m) -> int16_t {
    if (m->code != FM_LISTE_DESSINE) return 0;
    drawn.push_back(m->liste_dessine.elem);
    int32_t ctx = 0;
    fw_get_context(dlg, &ctx);
    std::string t = "Relation " + std::to_string(m->liste_dessine.elem);
    gfx_text_out(ctx, t.c_str(), int16_t(t.size()));
    return 0;
  };
  lst_set_count(dlg, 11, 40);
  lst_set_top(dlg, 11, 10);
  lst_select(dlg, 11, 12, 1);
  lst_select(dlg, 11, 13, 1);
  pf_harness_pump();
  EXPECT_EQ(drawn, (std::vector<uint32_t>{10, 11, 12, 13, 14, 15}));
  // Row 12 is inverted: its left part is dark, row 10's is white.
  int h = row_height(list);
  EXPECT_EQ(pf_harness_pixel(list, 1, 2 * h + 1), 0x000000u);
  EXPECT_EQ(pf_harness_pixel(list, 1, 1), 0xFFFFFFu);
  EXPECT_TRUE(pf_harness_save_png(dlg, shot("fw_list_rows").c_str()));
}

// ---- Type-ahead ----------------------------------------------------------------------

TEST_F(ListTest, TypeAheadOffersElevenCharactersToTheHandler) {
  HWND dlg = lists_dialog();
  HWND list = GetDlgItem(dlg, 12);
  for (const char *s : {"apple", "banana", "lemon", "xylophone"})
    SendMessage(list, LB_ADDSTRING, 0, LPARAM(s));
  SetFocus(list);
  pf_harness_pump();
  received().clear();
  std::vector<std::string> matches;
  answer() = [&](HWND, fm_message *m) -> int16_t {
    if (m->code == FM_LISTE_MATCH) {
      EXPECT_EQ(m->liste_match.item, 12);
      matches.push_back(m->liste_match.string);
    }
    return 0;
  };
  pf_harness_type("abcdefghijkl");
  pf_harness_pump();
  answer() = nullptr;
  ASSERT_EQ(matches.size(), 11u);
  EXPECT_EQ(matches.front(), "a");
  EXPECT_EQ(matches.back(), "abcdefghijk");
  // The 12th went to the list box: its own type-ahead picked "lemon".
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(of_code(FM_LISTE_SELECT).size(), 1u);

  // A pause of a second, a click and the loss of the focus start afresh.
  struct reset {
    const char *name;
    std::function<void()> act;
  } resets[] = {
      {"pause", [] { pf_harness_advance(1000); }},
      {"click", [&] { pf_harness_click_client(list, 5, 2); }},
      {"focus", [&] {
         SetFocus(GetDlgItem(dlg, 5));
         pf_harness_pump();
         SetFocus(list);
       }},
  };
  for (const reset &r : resets) {
    SCOPED_TRACE(r.name);
    pf_harness_advance(5000);
    pf_harness_pump();
    pf_harness_type("x");
    pf_harness_pump();
    pf_harness_advance(500);
    r.act();
    pf_harness_pump();
    received().clear();
    pf_harness_type("y");
    pf_harness_pump();
    auto got = of_code(FM_LISTE_MATCH);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].liste_match.string, "y");
  }
  // Without a pause the buffer grows.
  pf_harness_advance(5000);
  pf_harness_pump();
  pf_harness_type("x");
  pf_harness_advance(900);
  pf_harness_pump();
  received().clear();
  pf_harness_type("y");
  pf_harness_pump();
  ASSERT_EQ(of_code(FM_LISTE_MATCH).size(), 1u);
  EXPECT_STREQ(of_code(FM_LISTE_MATCH)[0].liste_match.string, "xy");
}

// ---- The drag -------------------------------------------------------------------------

namespace {

struct offered {
  uint32_t elem, a;
};

}  // namespace

class DragTest : public ListTest {
 public:
  // The dialog with list 11 of 20 items showing 10 rows.
  void SetUp() override {
    ListTest::SetUp();
    dlg = lists_dialog();
    list = GetDlgItem(dlg, 11);
    fit_rows(list, 10);
    lst_set_count(dlg, 11, 20);
    h = row_height(list);
    pf_harness_pump();
    received().clear();
  }
  // Starts at item `at`: the handler takes a block of nb (or drags out).
  void accept_start(uint32_t nb, int16_t out = 0) {
    answer() = [this, nb, out](HWND, fm_message *m) -> int16_t {
      if (m->code == FM_LISTE_DEPL_DEBUT) {
        m->liste_depl_debut.nb_elem = nb;
        m->liste_depl_debut.desktop = out;
        return 1;
      }
      if (m->code == FM_LISTE_DEPL_VALIDE) offers.push_back({m->liste_depl_valide.elem, m->liste_depl_valide.a});
      return refuse_valide;
    };
  }
  // Presses the right button over row `row` (with the steps queued first).
  void press(int row) {
    POINT p = on_list(list, 10, row * h + h / 2);
    pf_harness_mouse_down(p.x, p.y, 1);
    pf_harness_pump();
  }
  // Queues a move to the boundary before item p (the position p).
  void move_to_position(int p) {
    steps().push_back([this, p] {
      POINT s = on_list(list, 10, p * h);
      pf_harness_mouse_move(s.x, s.y);
    });
  }
  void release_at(POINT s) {
    steps().push_back([s] { pf_harness_mouse_up(s.x, s.y, 1); });
  }
  void release_at_position(int p) { release_at(on_list(list, 10, p * h)); }

  HWND dlg = 0, list = 0;
  int h = 0;
  std::vector<offered> offers;
  int16_t refuse_valide = 0;
};

TEST_F(DragTest, MovingABlockOffersEveryPlaceButItsOwn) {
  accept_start(2);
  for (int p = 0; p <= 10; ++p) move_to_position(p);
  move_to_position(9);
  release_at_position(9);
  press(5);
  std::vector<uint32_t> as;
  for (const offered &o : offers) {
    EXPECT_EQ(o.elem, 5u);
    as.push_back(o.a);
  }
  // Positions 0..4 keep their number, 8..10 lose the block's 2; 5, 6, 7
  // (on the block itself) are never offered.
  EXPECT_EQ(as, (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7, 8, 7, 7}));
  auto fin = of_code(FM_LISTE_DEPL_FIN);
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_EQ(fin[0].liste_depl_fin.item, 11);
  EXPECT_EQ(fin[0].liste_depl_fin.elem, 5u);
  EXPECT_EQ(fin[0].liste_depl_fin.a, 7u);
  EXPECT_TRUE(of_code(FM_LISTE_SELECT).empty());
  // The block was selected for the move; the loop gave everything back.
  EXPECT_EQ(selected(dlg, 11), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(GetCapture(), HWND(0));
  EXPECT_EQ(fw_cursor_current, fw_cursor_arrow);
}

TEST_F(DragTest, EscapeOrNoValidPlaceEndsInASelection) {
  struct kase {
    const char *name;
    std::function<void(DragTest *)> end;
    int16_t refuse;
  } cases[] = {
      {"escape", [](DragTest *t) {
         t->move_to_position(9);
         steps().push_back([] { pf_harness_key(VK_ESCAPE); });
       }, 0},
      {"on the block", [](DragTest *t) {
         t->move_to_position(9);
         t->release_at_position(6);
       }, 0},
      {"refused", [](DragTest *t) { t->release_at_position(9); }, 1},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.name);
    pf_harness_advance(2000);  // not a double click
    received().clear();
    refuse_valide = c.refuse;
    accept_start(2);
    c.end(this);
    press(5);
    if (!steps().empty()) steps().clear();
    pf_harness_pump();
    EXPECT_TRUE(of_code(FM_LISTE_DEPL_FIN).empty());
    auto sel = of_code(FM_LISTE_SELECT);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].liste_select.item, 11);
    EXPECT_EQ(GetCapture(), HWND(0));
    pf_harness_mouse_up(0, 0, 1);
    pf_harness_pump();
  }
}

// The quit message met inside the loop cancels the drag and is posted
// again for the main loop.
TEST_F(DragTest, AQuitCancelsTheDragAndIsPostedAgain) {
  accept_start(1);
  move_to_position(9);
  steps().push_back([] { PostQuitMessage(7); });
  press(3);
  EXPECT_TRUE(of_code(FM_LISTE_DEPL_FIN).empty());
  EXPECT_EQ(of_code(FM_LISTE_SELECT).size(), 1u);
  EXPECT_EQ(GetCapture(), HWND(0));
  MSG m{};
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, WPARAM(7));
}

TEST_F(DragTest, ARefusedPressIsAPlainListPress) {
  lst_select(dlg, 11, 2, 1);
  press(5);  // the recorder answers 0
  EXPECT_EQ(of_code(FM_LISTE_DEPL_DEBUT).size(), 1u);
  const fm_f_liste_depl_debut d = of_code(FM_LISTE_DEPL_DEBUT)[0].liste_depl_debut;
  EXPECT_EQ(d.item, 11);
  EXPECT_EQ(d.elem, 5u);
  EXPECT_EQ(d.nb_elem, 1u);
  EXPECT_EQ(d.desktop, 0);
  EXPECT_EQ(d.etat, 2);
  EXPECT_EQ(d.min, 0u);
  EXPECT_EQ(d.max, 19u);
  EXPECT_EQ(GetCapture(), HWND(0));
  EXPECT_EQ(selected(dlg, 11), (std::vector<int32_t>{2}));
  POINT p = on_list(list, 10, 5 * h + 2);
  pf_harness_mouse_up(p.x, p.y, 1);
  // A press below the last item is not offered.
  lst_set_count(dlg, 11, 3);
  received().clear();
  press(6);
  EXPECT_TRUE(of_code(FM_LISTE_DEPL_DEBUT).empty());
}

TEST_F(DragTest, AutoScrollMovesOneRowPerTick) {
  accept_start(1);
  POINT below = on_list(list, 10, 10 * h + 6);
  std::vector<int32_t> tops;
  steps().push_back([below] { pf_harness_mouse_move(below.x, below.y); });
  for (int i = 0; i < 4; ++i)
    steps().push_back([&] {
      int32_t t = 0;
      lst_get_top(dlg, 11, &t);
      tops.push_back(t);
      pf_harness_advance(100);
    });
  steps().push_back([&] {
    int32_t t = 0;
    lst_get_top(dlg, 11, &t);
    tops.push_back(t);
    POINT above = on_list(list, 10, -5);
    pf_harness_mouse_move(above.x, above.y);
  });
  steps().push_back([] { pf_harness_advance(100); });
  steps().push_back([&] {
    int32_t t = 0;
    lst_get_top(dlg, 11, &t);
    tops.push_back(t);
    pf_harness_key(VK_ESCAPE);
  });
  press(0);
  EXPECT_EQ(tops, (std::vector<int32_t>{0, 1, 2, 3, 4, 3}));
  EXPECT_EQ(GetCapture(), HWND(0));
}

TEST_F(DragTest, TheBandShowsTheValidPlaceAndVanishes) {
  accept_start(1);
  RECT cr;
  GetClientRect(list, &cr);
  uint32_t before = 0, during = 0;
  int band_y = 4 * h - 1;
  steps().push_back([&] { before = pf_harness_pixel(list, cr.right / 2, band_y); });
  move_to_position(4);
  steps().push_back([&] {
    during = pf_harness_pixel(list, cr.right / 2, band_y);
    pf_harness_key(VK_ESCAPE);
  });
  press(8);
  pf_harness_pump();
  EXPECT_NE(during, before);
  EXPECT_EQ(pf_harness_pixel(list, cr.right / 2, band_y), before);
}

TEST_F(DragTest, DragOutReachesADocumentWindowOnly) {
  HWND doc = document("doc");
  SetActiveWindow(dlg);
  pf_harness_pump();
  RECT dr;
  GetClientRect(doc, &dr);
  POINT in_doc{dr.right / 2, dr.bottom / 2};
  ClientToScreen(doc, &in_doc);
  ASSERT_EQ(WindowFromPoint(in_doc), doc) << "the dialog must not cover the document";
  struct kase {
    const char *name;
    POINT drop;
    bool reaches;
  } cases[] = {
      {"document", in_doc, true},
      {"dialog", on_list(list, 10, 3), false},
  };
  for (const kase &c : cases) {
    SCOPED_TRACE(c.name);
    pf_harness_advance(2000);
    received().clear();
    lst_select(dlg, 11, 3, 1);
    lst_select(dlg, 11, 4, 1);
    accept_start(1, 1);
    uint32_t frame_pixel = 0, frame_before = 0;
    POINT edge{0, 0};
    steps().push_back([&] {
      POINT s{c.drop.x, c.drop.y};
      pf_harness_mouse_move(s.x, s.y);
    });
    steps().push_back([&] {
      // The frame of row 3 (two rows travel: doubled) centred on the pointer.
      RECT r;
      SendMessage(list, LB_GETITEMRECT, 3, LPARAM(&r));
      int w = r.right - r.left;
      edge = POINT{c.drop.x - w / 2, c.drop.y};
      frame_pixel = pf_harness_screen_pixel(edge.x, edge.y);
      pf_harness_mouse_up(c.drop.x, c.drop.y, 1);
    });
    frame_before = pf_harness_screen_pixel(c.drop.x - 40, c.drop.y);
    press(3);
    pf_harness_pump();
    EXPECT_NE(frame_pixel, pf_harness_screen_pixel(edge.x, edge.y)) << "feedback shown";
    auto fin = of_code(FM_LISTE_DEPL_FIN);
    EXPECT_EQ(of_code(FM_LISTE_DEPL_DEBUT)[0].liste_depl_debut.elem, 3u);
    if (!c.reaches) {
      EXPECT_TRUE(fin.empty());
      continue;
    }
    ASSERT_EQ(fin.size(), 1u);
    EXPECT_EQ(fin[0].liste_depl_fin.hf, doc);
    EXPECT_EQ(fin[0].liste_depl_fin.elem, 3u);
    POINT c2 = c.drop;
    ScreenToClient(doc, &c2);
    int32_t ctx = 0;
    fw_get_context(doc, &ctx);
    geo_point want{0, 0};
    {
      gfx_dc_lock l(ctx);
      gfx_point_from_device(l.dc, &want, int16_t(c2.x), int16_t(c2.y));
    }
    EXPECT_EQ(fin[0].liste_depl_fin.pt.x, want.x);
    EXPECT_EQ(fin[0].liste_depl_fin.pt.y, want.y);
    // Both selected items travelled.
    EXPECT_EQ(selected(dlg, 11), (std::vector<int32_t>{3, 4}));
    (void)frame_before;
  }
  EXPECT_EQ(GetCapture(), HWND(0));
}

// A handler that raises inside the loop (at the first offered place of a
// move; on a command dispatched during a drag out): the drag gives back the
// capture, its timer, the device context, the feedback and the cursor.
TEST_F(DragTest, AnErrorInTheHandlerLeavesNothingBehind) {
  RECT cr;
  GetClientRect(list, &cr);
  for (int16_t out : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(out);
    pf_harness_advance(2000);
    POINT below = on_list(list, 10, 10 * h + 6);
    RECT r;
    SendMessage(list, LB_GETITEMRECT, 2, LPARAM(&r));
    POINT edge{below.x - (r.right - r.left) / 2, below.y};  // the frame's left edge
    POINT band{cr.right / 2, cr.bottom - 2};                  // the band at the bottom
    uint32_t screen_before = pf_harness_screen_pixel(edge.x, edge.y);
    uint32_t band_before = pf_harness_pixel(list, band.x, band.y);
    uint32_t screen_during = 0;
    answer() = [out](HWND, fm_message *m) -> int16_t {
      if (m->code == FM_LISTE_DEPL_DEBUT) {
        m->liste_depl_debut.desktop = out;
        return 1;
      }
      if (m->code == FM_LISTE_DEPL_VALIDE || m->code == FM_ACTION) err_raise(0x0901);
      return 0;
    };
    steps().push_back([below] { pf_harness_mouse_move(below.x, below.y); });
    steps().push_back([&] {
      screen_during = pf_harness_screen_pixel(edge.x, edge.y);
      PostMessage(dlg, WM_COMMAND, 1, MAKELONG(uint16_t(GetDlgItem(dlg, 1)), BN_CLICKED));
    });
    EXPECT_EQ(code_of([&] { press(2); }), 0x0901);
    if (out) {
      EXPECT_NE(screen_during, screen_before) << "the frame was shown";
    }
    steps().clear();
    answer() = nullptr;
    pf_harness_mouse_up(below.x, below.y, 1);
    pf_harness_pump();
    EXPECT_EQ(GetCapture(), HWND(0));
    EXPECT_EQ(fw_cursor_current, fw_cursor_arrow);
    EXPECT_EQ(pf_harness_screen_pixel(edge.x, edge.y), screen_before);
    EXPECT_EQ(pf_harness_pixel(list, band.x, band.y), band_before);
    // No timer is left: a long wait brings nothing.
    pf_harness_advance(1000);
    EXPECT_EQ(pf_harness_pump(), 0);
    // A click reaches the list normally.
    received().clear();
    POINT p = on_list(list, 10, 7 * h + 2);
    pf_harness_click(p.x, p.y);
    pf_harness_pump();
    EXPECT_EQ(selected(dlg, 11), (std::vector<int32_t>{7}));
    EXPECT_EQ(of_code(FM_LISTE_SELECT).size(), 1u);
  }
}
