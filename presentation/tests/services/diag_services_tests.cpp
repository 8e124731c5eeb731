// Drawing window services: Hide and Show All, the contexts of a failed load
// rolled back, the count of shown diagrams, the redraw test of watchers,
// moving the selection through the methods, the printer layout context
// (falling back without a printer, put back by commit and by rollback),
// the Window menu's list.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/gfx_dc.h"
#include "base/prn.h"
#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"
#include "presentation/tests/common/diag_model.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::flag_of;
using diag_test::rect_of;
using diag_test::slot_get;
using diag_test::slot_rect;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
// Takes no lock, so lock counts checked by the tests are not disturbed. The pointer is used at
// once in each call and not kept, because nothing holds the block for it.
diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
int32_t contexts() { return tab_count(diag_contexts); }

// Free texts refuse to be hidden (action 23).
int16_t text_refusing_hide(bd_value *occ, diag_action *a) {
  if (a->code == DIAG_ACT_MAY_HIDE) return 0;
  // The other actions go on to the regular text method, so a text differs only in its refusal to
  // be hidden.
  return diag_rg_text_method(occ, a);
}

class ServicesTest : public ModelTest {
 protected:
  void TearDown() override {
    diag_set_method(rel("rg_text_libre"), diag_rg_text_method);
    ModelTest::TearDown();
  }
  // Runs f in a transaction of its own. If f raises an error, bd_tx_end is skipped and err_protect
  // hands the code to the assertion.
  void tx(const std::function<void()> &f) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                f();
                bd_tx_end();
              }),
              0);
  }
  static bool sel(const bd_value &r) { return flag_of(slot_get(r, DIAG_A_REP_EST_SELECT)); }
  static bool hidden(const bd_value &r) { return flag_of(slot_get(r, DIAG_A_REP_EST_CACHE)); }
};

TEST_F(ServicesTest, HideTakesWhatMayBeHiddenAndShowAllSelectsExactlyThoseItShows) {
  bd_value diagram = make_model(false), a, b, c, d;
  tx([&] {
    a = make_figure(diagram, {1000, -3000, 3000, -1000}, 1);
    b = make_text(diagram, {4000, -3000, 6000, -1000}, "B");
    c = make_figure(diagram, {7000, -3000, 9000, -1000}, 1);
    d = make_figure(diagram, {1000, -8000, 3000, -6000}, 1);
    // New representations start selected, so only c and d are switched off. That leaves a and b as
    // the selection to hide, c as one that must be left alone, and d as one hidden beforehand.
    slot_set(c, DIAG_A_REP_EST_SELECT, bool_value(false));
    slot_set(d, DIAG_A_REP_EST_SELECT, bool_value(false));
    slot_set(d, DIAG_A_REP_EST_CACHE, bool_value(true));
  });
  diag_set_method(rel("rg_text_libre"), text_refusing_hide);
  tx([&] { diag_hide_selection(&diagram); });
  EXPECT_TRUE(hidden(a));
  EXPECT_FALSE(sel(a));
  EXPECT_FALSE(hidden(b)) << "its method refuses";
  EXPECT_TRUE(sel(b));
  EXPECT_FALSE(hidden(c));
  EXPECT_FALSE(sel(c));
  // Called with no transaction open, whereas diag_hide_selection was given one by tx.
  ASSERT_EQ(err_protect([&] { diag_show_all(&diagram); }), 0);
  // The new selection replaces the old one: b goes in visible and selected but comes out
  // unselected, while a and d, the two that were hidden, come out selected.
  for (auto &[r, shown_selected] : std::vector<std::pair<bd_value, bool>>{{a, true}, {b, false}, {c, false}, {d, true}}) {
    EXPECT_FALSE(hidden(r));
    EXPECT_EQ(sel(r), shown_selected);
  }
  // With nothing hidden: everything ends unselected.
  ASSERT_EQ(err_protect([&] { diag_show_all(&diagram); }), 0);
  for (const bd_value &r : {a, b, c, d}) EXPECT_FALSE(sel(r));
}

TEST_F(ServicesTest, ALoadFailingAfterTwoContextsLeavesTheTableAndWindowsAsBefore) {
  make_model(true);
  pf_harness_pump();
  ASSERT_EQ(contexts(), 1);
  mm_handle h1 = 0;
  tab_read(diag_contexts, 0, &h1, 1);
  HWND first = ctx_at(h1)->window;
  // The mark is taken with one context in the table, so the rollback must remove just the two
  // added after it, one with a window and one without.
  int32_t mark = diag_context_mark();
  bd_value d2 = make_diagram(true), d3 = make_diagram(false);
  ASSERT_EQ(contexts(), 3);
  mm_handle h2 = diag_context_find(&d2);
  // The window handle is copied now because the context that holds it no longer exists after the
  // rollback.
  HWND w2 = ctx_at(h2)->window;
  ASSERT_TRUE(IsWindow(w2));
  mm_lock(h2, 0);  // still held by someone when the load gives up
  diag_context_rollback(mark);
  EXPECT_EQ(contexts(), 1);
  EXPECT_FALSE(IsWindow(w2));
  EXPECT_TRUE(IsWindow(first));
  EXPECT_EQ(diag_context_find(&d3), 0u);
}

TEST_F(ServicesTest, ShownDiagramsAndTheRedrawTestOfWatchers) {
  bd_value d1 = make_model(true), d2 = make_diagram(false), d3 = make_diagram(true), r1, r2;
  // d1 and d3 were made with a window and d2 without, hence 2 of the 3 contexts.
  EXPECT_EQ(diag_shown_diagrams(), 2);
  tx([&] {
    r1 = make_figure(d1, {1000, -3000, 3000, -1000}, 1);
    r2 = make_figure(d2, {1000, -3000, 3000, -1000}, 1);
  });
  auto visible = [](const bd_value &rep, mm_handle *h) {
    bd_log_walk_state walk;
    walk.occurrence = rep;
    bd_watch_event e;
    e.walk = &walk;
    return diag_context_if_visible(&e, h);
  };
  mm_handle h = 0;
  // An answer of 0 means that the watcher has something to redraw, and h then holds a locked
  // context that the caller must unlock. An answer of 1 comes with h at 0 and no lock to return.
  EXPECT_EQ(visible(r1, &h), 0) << "shown";
  ASSERT_EQ(h, diag_context_find(&d1));
  EXPECT_EQ(mm_lock_count(h), 1) << "locked for the caller";
  diag_context_unlock(h);
  mm_handle h2 = diag_context_find(&d2);
  ctx_at(h2)->layout_pending = 1;
  EXPECT_EQ(visible(r2, &h), 0) << "hidden but waiting for its first layout";
  diag_context_unlock(h);
  ctx_at(h2)->layout_pending = 0;
  EXPECT_EQ(visible(r2, &h), 1) << "neither shown nor waiting";
  // h still held the handle from the call before, so this 0 was written by the call itself.
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(mm_lock_count(h2), 0);
  (void)d3;
}

// diag_move_selection is given the plain address of the type number, but the test receives it
// wrapped in a value, hence diag_ptr_of. The null test comes first so that the data of a null type
// is not read.
int16_t figures_only(const bd_value *param, const bd_value *type) {
  return !type->null1 && bd_rd32(type->data1, 0) == *static_cast<const uint32_t *>(diag_ptr_of(param));
}

TEST_F(ServicesTest, MovingTheSelectionOffsetsWhatTheTestAndTheMethodsAccept) {
  bd_value diagram = make_model(false), fig, text, other;
  tx([&] {
    fig = make_figure(diagram, {1000, -3000, 3000, -1000}, 1);
    text = make_text(diagram, {4000, -3000, 6000, -1000}, "T");
    other = make_figure(diagram, {7000, -3000, 9000, -1000}, 1);
    slot_set(other, DIAG_A_REP_EST_SELECT, bool_value(false));
  });
  mm_handle h = diag_context_find(&diagram);
  uint32_t figure_type = sc32(rel("rg_figure"), COMP::numero);
  bd_value rep, role, surf;
  geo_rect r{};
  // The action carries the addresses of r, rep, role and surf, which must stay valid until the
  // move is done. The offsets are 500 in x and -300 in y, so the figure's x_min goes from 1000 to
  // 1500 and its y_max from -1000 to -1300.
  diag_action_translate t{DIAG_ACT_TRANSLATE, &r, 500, -300, &rep, &role, &surf, nullptr};
  ASSERT_EQ(err_protect([&] { diag_move_selection(h, &t, figures_only, &figure_type); }), 0);
  EXPECT_EQ(rect_of(slot_get(fig, DIAG_A_REP_SURF)).x_min, 1500);
  EXPECT_EQ(rect_of(slot_get(fig, DIAG_A_REP_SURF)).y_max, -1300);
  EXPECT_EQ(rect_of(slot_get(text, DIAG_A_REP_SURF)).x_min, 4000) << "its type fails the test";
  EXPECT_EQ(rect_of(slot_get(other, DIAG_A_REP_SURF)).x_min, 7000) << "not selected";
  // The move was asked for outside a transaction and must leave none open.
  EXPECT_EQ(bd_ws.depth, 0);
}

TEST_F(ServicesTest, ThePrinterLayoutContextFallsBackAndIsPutBackByCommitAndRollback) {
  bd_value diagram = make_model(true);
  mm_handle h = diag_context_find(&diagram);
  uint32_t window_dc = ctx_at(h)->dc;
  ASSERT_NE(window_dc, 0u);
  // Laid out for the screen: none.
  EXPECT_EQ(diag_printer_layout_dc(h), 0);
  tx([&] { slot_set(root_, DIAG_A_ROOT_S_CADRE_IMP, bool_value(true)); });
  auto set_printer = [&](int32_t record) {
    tx([&] {
      bd_value v;
      // The value is put together by hand: its domain is the attribute's own type from the schema,
      // it is marked not null, and the printer's record number serves as its handle.
      v.domain = sc32(diag_schema.attr[DIAG_A_FORMAT_IMP], ATTR::pmtype);
      v.null1 = 0;
      v.set_h1(uint32_t(record));
      slot_set(diagram, DIAG_A_FORMAT_IMP, v);
    });
  };
  // A printer that is not listed: the graphics layer refuses, the window
  // context stays.
  set_printer(prn_new());
  // Starts at -1 so that the 0 checked below is known to come from the call.
  int32_t dc = -1;
  ASSERT_EQ(err_protect([&] { dc = diag_printer_layout_dc(h); }), 0);
  EXPECT_EQ(dc, 0);
  EXPECT_EQ(ctx_at(h)->dc, window_dc);
  EXPECT_EQ(diag_printer_layout_active, 0);
  // With the default printer's record.
  prn_devices_sync();
  int32_t printer = 0;
  prn_default(&printer);
  ASSERT_NE(printer, 0);
  set_printer(printer);
  // A transaction that commits puts the window context back ...
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              dc = diag_printer_layout_dc(h);
              EXPECT_NE(dc, 0);
              EXPECT_EQ(ctx_at(h)->dc, uint32_t(dc));
              // While the printer context is in use, the window's own is kept in layout_dc, from
              // where it returns to dc when the transaction ends.
              EXPECT_EQ(ctx_at(h)->layout_dc, window_dc);
              // Nothing in the test undoes the switch explicitly; ending the transaction has to do
              // it.
              bd_tx_end();
            }),
            0);
  EXPECT_EQ(ctx_at(h)->dc, window_dc);
  EXPECT_EQ(ctx_at(h)->layout_dc, 0u);
  EXPECT_EQ(diag_printer_layout_active, 0);
  // ... and so does one that rolls back.
  EXPECT_EQ(err_protect([&] {
              bd_tx_begin();
              EXPECT_NE(diag_printer_layout_dc(h), 0);
              // Raised with the transaction still open, this forces the rollback. The same code
              // must come out of err_protect, so putting the context back may not replace the
              // error.
              err_raise(0x7701);
            }),
            0x7701);
  EXPECT_EQ(ctx_at(h)->dc, window_dc) << "the window's own context after a rollback";
  EXPECT_EQ(ctx_at(h)->layout_dc, 0u);
  EXPECT_EQ(diag_printer_layout_active, 0);
}

TEST_F(ServicesTest, TheWindowMenuListsTheDocumentWindowsOnly) {
  make_model(true);
  bd_value d2 = make_diagram(true);
  pf_harness_pump();
  HMENU menu = 0;
  menu_create(&menu, 2);
  menu_insert_item(&menu, -1, 4000, 1, 0, "Cascade", nullptr, 0);
  menu_insert_item(&menu, -1, 4001, 1, 0, "Tile", nullptr, 0);
  diag_window_list_build(&menu);
  // Two fixed items, the separator, the two drawing windows (not the
  // desktop frame).
  EXPECT_EQ(menu_get_count(&menu), 5);
  // Built again after a window closed: one item per document window.
  HWND w2 = ctx_at(diag_context_find(&d2))->window;
  // Clearing the shown flag is the only step taken to close the window, which must be gone once
  // the transaction has ended.
  tx([&] { slot_set(d2, DIAG_A_EST_MONTRE, bool_value(false)); });
  EXPECT_FALSE(IsWindow(w2));
  diag_window_list_build(&menu);
  // Two fixed items, the separator and one window. A rebuild that added to the old list without
  // removing it would give more than 5.
  EXPECT_EQ(menu_get_count(&menu), 4);
  // Positions count from 0: the fixed items are at 0 and 1, the separator at 2, and the remaining
  // window at 3.
  int16_t id = menu_get_item_id(&menu, 3);
  EXPECT_EQ(diag_window_list_command(&menu, id), 1);
  EXPECT_EQ(diag_window_list_command(&menu, 4001), 0) << "a fixed item";
  menu_destroy(&menu);
}

}  // namespace
