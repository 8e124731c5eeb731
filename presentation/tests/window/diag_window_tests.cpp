// The drawing window of a diagram made through the engine: its first
// layout, the painted sheet read back pixel by pixel (grey surround, white
// sheet, grid, page breaks over the grid, nothing while the layout is
// pending), the zoom commands as one table of sequences, scrolling by the
// scroll bar messages within the sheet, undo of a zoom, the menu's zoom
// items, and a minimised window that keeps the fit ratio defined.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_picture.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "model/app_doc.h"
#include "model/app_menu.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_file.h"
#include "presentation/diag_paint.h"
#include "presentation/diag_zoom.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using namespace schema_col;
using diag_test::DiagTest;

using diag_test::att;
using diag_test::set;
using diag_test::type_of;
bd_value pair(uint32_t a, int32_t x, int32_t y) {
  bd_value v = bd_value_null(type_of(a));
  v.null1 = 0;
  int32_t p[2] = {x, y};
  std::memcpy(v.data1, p, 8);
  return v;
}
geo_rect rect_of(bd_value v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}

constexpr uint32_t WHITE = 0xFFFFFF, GREY = 0xC0C0C0, BLACK = 0;

class WindowTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    doc_.window_handler = app_model_window_handler;
    ASSERT_EQ(err_protect([&] {
                diag_install_methods(&doc_);
                app_attach_submenus(&doc_);
                doc_.desktop = desktop();
                bd_db_select(bd_call_db_create(schema_current_handle()));
              }),
              0);
  }
  void TearDown() override {
    if (!diagram_.null1) {
      EXPECT_EQ(err_protect([&] {
                  bd_tx_begin();
                  bd_call_detruire(&diagram_);
                  bd_tx_end();
                }),
                0);
    }
    err_protect([&] { diag_uninstall_methods(&doc_); });
    DiagTest::TearDown();
  }

  // A model with one shown diagram of pages across x down pages of w x h,
  // its grid and page breaks shown as asked; committed, so that its window
  // opens and lays itself out.
  void open(int32_t w, int32_t h, int32_t across, int32_t down, bool grid, bool breaks) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                diagram_ = diag_test::make_model();
                set(diagram_, att("diagramme", "page"), pair(att("diagramme", "page"), w, h));
                set(diagram_, att("diagramme", "nb_page"), pair(att("diagramme", "nb_page"), across, down));
                uint32_t gm = att("diagramme", "grille_montre"), pm = att("diagramme", "page_montre");
                set(diagram_, gm, bd_value_u16(type_of(gm), grid ? 1 : 0));
                set(diagram_, pm, bd_value_u16(type_of(pm), breaks ? 1 : 0));
                bd_tx_end();
              }),
              0);
    ctx_ = diag_context_find(&diagram_);
    ASSERT_NE(ctx_, 0u);
    window_ = c()->window;
    ASSERT_NE(window_, HWND(0));
    pf_harness_pump();
  }
  diag_context *c() { return static_cast<diag_context *>(mm_deref(ctx_, 0)); }
  bd_value get(const char *a) {
    bd_value out, d = diagram_;
    bd_call_consulter(&d, att("diagramme", a), &out);
    return out;
  }
  // The pixel showing a world point.
  uint32_t pixel(int32_t x, int32_t y) {
    geo_point p{x, y};
    int16_t px = 0, py = 0;
    {
      gfx_dc_lock dc(int32_t(c()->dc));
      gfx_point_to_device(dc.dc, &p, &px, &py);
    }
    return pf_harness_pixel(window_, px, py) & 0xFFFFFF;
  }
  void repaint() {
    fw_invalidate(window_, nullptr);
    pf_harness_pump();
  }
  // A rectangle figure's representation (selected, as new ones are),
  // committed; its rep_graphique.
  bd_value add_rectangle(const geo_rect &r) {
    bd_value rep;
    EXPECT_EQ(err_protect([&] {
                bd_tx_begin();
                bd_value root = c()->root, d = diagram_, fig, rg;
                uint32_t cat_attr = att("figure", "categorie");
                bd_value cat = bd_value_u16(type_of(cat_attr), DIAG_BOX_RECTANGLE);
                uint32_t surf_attr = att("rep_graphique", "surf");
                bd_value surf = bd_value_null(type_of(surf_attr));
                surf.null1 = 0;
                std::memcpy(surf.data1, &r, sizeof r);
                qp_open(creation_query(5), &fig, &root, &cat);
                qp_open(creation_query(0), &rep, &root, &d, &surf);
                qp_open(creation_query(4), &rg, &root, &rep, &fig);
                bd_tx_end();
              }),
              0);
    return rep;
  }
  int32_t client_w() { return c()->client[0]; }
  int32_t client_h() { return c()->client[1]; }

  bd_value diagram_;
  mm_handle ctx_ = 0;
  HWND window_ = 0;
};

TEST_F(WindowTest, ANewDiagramIsLaidOutAtNormalSizeWithThePortAtTheTopLeftCorner) {
  open(6000, 4000, 2, 2, false, false);
  EXPECT_EQ(c()->layout_pending, 0);
  bd_value z = get("zoom");
  ASSERT_FALSE(z.null1);
  int32_t zoom[2];
  std::memcpy(zoom, z.data1, 8);
  EXPECT_EQ(zoom[0], 1);
  EXPECT_EQ(zoom[1], 1);
  geo_rect port = rect_of(get("port"));
  EXPECT_EQ(port.x_min, 0);
  EXPECT_EQ(port.y_max, 0);
  EXPECT_EQ(port.x_max, client_w());
  EXPECT_EQ(port.y_min, -client_h());
  EXPECT_EQ(c()->drawing.x_max, 12000);
  EXPECT_EQ(c()->drawing.y_min, -8000);
  EXPECT_EQ(c()->tolerance[0], 67);
  // The client is the window's, measured at normal size.
  RECT r;
  GetClientRect(window_, &r);
  EXPECT_NEAR(client_w(), r.right * 2540 / 96, 30);
  EXPECT_TRUE(get("format_imp").null1) << "a diagram with its page asks no printer";
}

TEST_F(WindowTest, TheSheetIsPaintedWhiteInAGreySurroundWithGridAndPageBreaks) {
  open(6000, 4000, 2, 2, true, true);
  repaint();
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_paint.stress.png" : "diagram_paint.png");
  struct {
    int32_t x, y;
    uint32_t want;
    const char *what;
  } cases[] = {
      {500, -500, WHITE, "inside a grid cell"},
      {1000, -500, GREY, "a vertical grid line"},
      {500, -3000, GREY, "a horizontal grid line"},
      {6000, -500, BLACK, "the page break across, over the grid"},
      {500, -4000, BLACK, "the page break down"},
      {12000 + 300, -500, GREY, "right of the sheet"},
      {500, -8000 - 300, GREY, "below the sheet"},
      {11500, -7500, WHITE, "the last cell"},
  };
  for (auto &k : cases) EXPECT_EQ(pixel(k.x, k.y), k.want) << k.what;
  // No line on the sheet's own edges: the column just inside the left edge
  // and the row just inside the top are the sheet's white.
  EXPECT_EQ(pixel(13, -500), WHITE);
  EXPECT_EQ(pixel(500, -13), WHITE);
}

TEST_F(WindowTest, WithoutGridAndPageBreaksTheSheetIsPlainWhite) {
  open(6000, 4000, 2, 2, false, false);
  repaint();
  EXPECT_EQ(pixel(1000, -500), WHITE);
  EXPECT_EQ(pixel(6000, -500), WHITE);
  EXPECT_EQ(pixel(12300, -500), GREY);
}

TEST_F(WindowTest, NothingIsPaintedWhileTheLayoutIsPending) {
  open(6000, 4000, 2, 2, true, true);
  c()->layout_pending = 1;
  repaint();  // the erase leaves the class's white everywhere
  EXPECT_EQ(pixel(1000, -500), WHITE);
  EXPECT_EQ(pixel(12300, -500), WHITE);
  c()->layout_pending = 0;
  repaint();
  EXPECT_EQ(pixel(1000, -500), GREY);
}

TEST_F(WindowTest, GridSpacingsAtOrBelowZeroDrawNothing) {
  open(6000, 4000, 2, 2, false, false);
  repaint();
  for (int32_t s : {0, -1000}) {
    diag_draw_grid(ctx_, s, s, nullptr);
    EXPECT_EQ(pixel(1000, -500), WHITE);
    EXPECT_EQ(pixel(12300, -500), GREY);
  }
}

// Zoom sequences on a sheet three windows wide (fit ratio 3/1).
TEST_F(WindowTest, ZoomCommandsFollowTheirTable) {
  // The client with both bars shown, then a sheet three clients wide and
  // one client high.
  open(1000, 1000, 40, 40, false, false);
  int32_t w = client_w(), h = client_h();
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(diagram_, att("diagramme", "page"), pair(att("diagramme", "page"), w, h));
              set(diagram_, att("diagramme", "nb_page"), pair(att("diagramme", "nb_page"), 3, 1));
              bd_tx_end();
            }),
            0);
  pf_harness_pump();
  ASSERT_EQ(c()->fit[0], 3);
  ASSERT_EQ(c()->fit[1], 1);
  struct step {
    int16_t role;
    int16_t answer;
    int32_t zoom;
  } steps[] = {
      {DIAG_ROLE_ENLARGE, 0, 1},      // at 1/1 Enlarge and Normal Size are refused
      {DIAG_ROLE_NORMAL_SIZE, 0, 1},
      {DIAG_ROLE_REDUCE, 1, 2},
      {DIAG_ROLE_REDUCE, 1, 3},       // the fit ratio, not 4/1
      {DIAG_ROLE_REDUCE, 0, 3},       // at the fit Reduce is refused
      {DIAG_ROLE_REDUCE_TO_FIT, 0, 3},
      {DIAG_ROLE_ENLARGE, 1, 2},      // 3/1 rounds up to 4/1, then halves
      {DIAG_ROLE_ENLARGE, 1, 1},
      {DIAG_ROLE_REDUCE_TO_FIT, 1, 3},
      {DIAG_ROLE_NORMAL_SIZE, 1, 1},
  };
  for (const step &s : steps) {
    int16_t answer = -1;
    ASSERT_EQ(err_protect([&] { answer = diag_zoom_command(ctx_, s.role); }), 0);
    pf_harness_pump();
    EXPECT_EQ(answer, s.answer) << "step " << (&s - steps);
    EXPECT_EQ(c()->zoom[0], s.zoom) << "step " << (&s - steps);
    EXPECT_EQ(c()->zoom[1], 1);
    geo_rect port = rect_of(get("port"));
    EXPECT_EQ(port.x_max - port.x_min, client_w() * c()->zoom[0]) << "the port is the client at the zoom";
  }
  // A sheet that fits the window: Enlarge and Reduce are both refused.
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(diagram_, att("diagramme", "page"), pair(att("diagramme", "page"), 1000, 1000));
              set(diagram_, att("diagramme", "nb_page"), pair(att("diagramme", "nb_page"), 1, 1));
              bd_tx_end();
            }),
            0);
  EXPECT_EQ(c()->fit[0], 1);
  EXPECT_EQ(diag_zoom_command(ctx_, DIAG_ROLE_REDUCE), 0);
  EXPECT_EQ(diag_zoom_command(ctx_, DIAG_ROLE_ENLARGE), 0);
}

TEST_F(WindowTest, UndoOfAZoomRestoresZoomPortAndPixels) {
  open(6000, 4000, 6, 6, true, true);
  repaint();
  uint32_t before = pixel(6000, -500);
  EXPECT_EQ(before, BLACK);
  geo_rect port0 = rect_of(get("port"));
  ASSERT_EQ(diag_zoom_command(ctx_, DIAG_ROLE_REDUCE), 1);
  pf_harness_pump();
  EXPECT_EQ(c()->zoom[0], 2);
  // At half size a page break is at half the distance from the corner.
  EXPECT_EQ(pixel(6000, -500), BLACK);
  ASSERT_EQ(err_protect([&] { bd_call_event(BD_HOOK_UNDO); }), 0);
  pf_harness_pump();
  EXPECT_EQ(c()->zoom[0], 1);
  geo_rect port1 = rect_of(get("port"));
  EXPECT_EQ(port1.x_max - port1.x_min, port0.x_max - port0.x_min);
  EXPECT_EQ(pixel(6000, -500), BLACK);
  EXPECT_EQ(pixel(6500, -500), WHITE) << "the window shows the sheet at normal size again";
}

TEST_F(WindowTest, ScrollingMovesThePortByWholePixelsAndStopsAtTheEdges) {
  open(10000, 10000, 4, 4, false, false);
  auto scroll = [&](int16_t bar, int16_t cmd, int32_t pos = -1) {
    fm_message m = fm_make(FM_SCROLL);
    m.scroll.item = bar;
    m.scroll.cmd = cmd;
    m.scroll.pos = pos;
    fw_send(window_, &m);
    pf_harness_pump();
    return rect_of(get("port"));
  };
  geo_rect p0 = rect_of(get("port"));
  geo_rect p1 = scroll(1, 1);  // a line right
  EXPECT_NEAR(p1.x_min - p0.x_min, 2000, 27);
  EXPECT_EQ(p1.x_max - p1.x_min, p0.x_max - p0.x_min);
  geo_rect p2 = scroll(2, 1);  // a line down
  EXPECT_NEAR(p0.y_max - p2.y_max, 2000, 27);
  // Thumb tracking does nothing.
  geo_rect p3 = scroll(1, 4, 30000);
  EXPECT_EQ(p3.x_min, p2.x_min);
  // Lines up and left stop at the top-left corner.
  for (int i = 0; i < 5; ++i) scroll(1, 0), scroll(2, 0);
  geo_rect p4 = rect_of(get("port"));
  EXPECT_EQ(p4.x_min, 0);
  EXPECT_EQ(p4.y_max, 0);
  // Pages right stop at the sheet's right edge.
  for (int i = 0; i < 10; ++i) scroll(1, 3);
  geo_rect p5 = rect_of(get("port"));
  EXPECT_EQ(p5.x_max, 40000);
  // The thumb released at a position scrolls there.
  geo_rect p6 = scroll(1, 5, 5000);
  EXPECT_NEAR(p6.x_min, 5000, 27);
  // The bars show the port.
  fw_scroll_state hs{};
  fw_get_scroll(window_, 1, &hs);
  EXPECT_EQ(hs.position, p6.x_min);
  EXPECT_EQ(hs.maximum, 40000 - (p6.x_max - p6.x_min));
}

TEST_F(WindowTest, ClicksOnTheScrollBarsScrollTheViewByLinesAndPages) {
  open(10000, 10000, 10, 4, false, false);
  RECT cr{};
  GetClientRect(window_, &cr);
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  const int bar = GetSystemMetrics(SM_CYHSCROLL), arrow = GetSystemMetrics(SM_CXHSCROLL);
  // Screen points on the bars, which lie right of and below the client.
  const int below = origin.y + cr.bottom + bar / 2, beside = origin.x + cr.right + arrow / 2;
  struct row {
    const char *what;
    int x, y;
    int32_t dx, dy;  // the port's expected move in world units (0: none)
    bool page;       // dx or dy is a page (the client's size) instead
  } rows[] = {
      {"the right arrow", origin.x + cr.right - arrow / 2, below, 2000, 0, false},
      {"the down arrow", beside, origin.y + cr.bottom - arrow / 2, 0, -2000, false},
      {"the right arrow again", origin.x + cr.right - arrow / 2, below, 2000, 0, false},
      {"the left arrow", origin.x + arrow / 2, below, -2000, 0, false},
      {"the bar right of the thumb", origin.x + cr.right - arrow - 4, below, 1, 0, true},
      {"the up arrow", beside, origin.y + arrow / 2, 0, 2000, false},
      {"the up arrow at the top", beside, origin.y + arrow / 2, 0, 0, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    geo_rect before = rect_of(get("port"));
    pf_harness_click(r.x, r.y);
    pf_harness_pump();
    pf_harness_advance(1000);
    pf_harness_pump();
    geo_rect after = rect_of(get("port"));
    const int32_t dx = r.page ? r.dx * (before.x_max - before.x_min) : r.dx;
    EXPECT_NEAR(after.x_min - before.x_min, dx, 27);
    EXPECT_NEAR(after.y_max - before.y_max, r.dy, 27);
    EXPECT_EQ(after.x_max - after.x_min, before.x_max - before.x_min) << "the port keeps its size";
  }
}

TEST_F(WindowTest, TheZoomItemsAreGreyWhenTheyCannotActOrTheWindowIsNotActive) {
  open(6000, 4000, 8, 8, false, false);
  SendMessage(fw_desktop, WM_INITMENU, WPARAM(GetMenu(fw_desktop)), 0);
  pf_harness_pump();
  HWND active = 0;
  fw_get_active(0, &active);
  const bool is_active = active == window_;
  auto grey = [&](int16_t id) {
    return (menu_get_item_state(&doc_.menu_bar, id) & MENU_STATE_GREYED) != 0;
  };
  // At 1/1 on a large sheet: Normal Size and Enlarge grey, Reduce enabled
  // while the window is the active one.
  EXPECT_TRUE(grey(3841));
  EXPECT_TRUE(grey(3842));
  EXPECT_EQ(grey(3843), !is_active);
  EXPECT_EQ(grey(3844), !is_active);
}

// A minimised window has no client width: its size counts as 1000 units,
// so the fit ratio stays defined; restored, it measures its client again.
TEST_F(WindowTest, AMinimisedWindowKeepsTheFitRatioDefined) {
  open(6000, 4000, 2, 2, false, false);
  SendMessage(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  pf_harness_pump();
  int32_t size[2] = {0, 0};
  diag_client_size(c(), size);
  EXPECT_GE(size[0], 1000);
  EXPECT_GE(size[1], 1000);
  ASSERT_EQ(err_protect([&] { diag_context_geometry(ctx_); }), 0);
  EXPECT_GE(c()->fit[0], 1);
  SendMessage(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
  pf_harness_pump();
  RECT r;
  GetClientRect(window_, &r);
  EXPECT_NEAR(client_w(), r.right * 2540 / 96, 30);
  repaint();
  EXPECT_EQ(pixel(12300, -500), GREY);
}

// Resizing writes the window's place into the diagram; undo puts the
// window back where it was, and redo moves it again.
TEST_F(WindowTest, ASizeChangeIsWrittenAndUndoPutsTheWindowBack) {
  open(6000, 4000, 8, 8, false, false);
  geo_rect before{};
  fw_get_rect(window_, 0, &before, nullptr);
  RECT r;
  GetWindowRect(window_, &r);
  POINT origin{r.left, r.top};
  ScreenToClient(GetParent(window_), &origin);
  MoveWindow(window_, origin.x, origin.y, (r.right - r.left) / 2, (r.bottom - r.top) / 2, TRUE);
  pf_harness_pump();
  geo_rect smaller{};
  fw_get_rect(window_, 0, &smaller, nullptr);
  ASSERT_LT(smaller.x_max - smaller.x_min, before.x_max - before.x_min);
  geo_rect pos = rect_of(get("pos"));
  EXPECT_TRUE(geo_rect_equal(&pos, &smaller)) << "the new place is written";
  geo_rect port = rect_of(get("port"));
  EXPECT_EQ(port.x_max - port.x_min, client_w()) << "the port follows the smaller client";
  ASSERT_EQ(err_protect([&] { bd_call_event(BD_HOOK_UNDO); }), 0);
  pf_harness_pump();
  geo_rect back{};
  fw_get_rect(window_, 0, &back, nullptr);
  EXPECT_TRUE(geo_rect_equal(&back, &before)) << "undo puts the window back";
  ASSERT_EQ(err_protect([&] { bd_call_event(BD_HOOK_REDO); }), 0);
  pf_harness_pump();
  geo_rect again{};
  fw_get_rect(window_, 0, &again, nullptr);
  EXPECT_TRUE(geo_rect_equal(&again, &smaller)) << "redo moves it again";
}

// The menu follows the model: Save is grey until a change is committed,
// grey again when that change is undone, enabled by redo; the Undo item
// names what Alt+Backspace does; Paste follows the clipboard.
TEST_F(WindowTest, SaveUndoAndPasteItemsFollowTheModelAndTheClipboard) {
  open(6000, 4000, 8, 8, false, false);
  diag_stamp_model_contexts(c()->model);
  auto state = [&](int16_t id) {
    SendMessage(fw_desktop, WM_INITMENU, WPARAM(GetMenu(fw_desktop)), 0);
    return menu_get_item_state(&doc_.menu_bar, id);
  };
  auto undo_text = [&] {
    char t[64] = "";
    menu_get_item_text(&doc_.menu_bar, 769, t, sizeof t);
    return std::string(t);
  };
  struct {
    const char *what;
    std::function<void()> act;
    bool save_grey;
    std::string undo;
  } rows[] = {
      {"just stamped", [] {}, true, "&Undo\tAlt+Backspace"},
      {"a committed zoom", [&] { diag_zoom_command(ctx_, DIAG_ROLE_REDUCE); }, false, "&Undo\tAlt+Backspace"},
      {"undone", [] { bd_call_event(BD_HOOK_UNDO); }, true, "&Redo\tAlt+Backspace"},
      {"redone", [] { bd_call_event(BD_HOOK_REDO); }, false, "&Undo\tAlt+Backspace"},
  };
  for (auto &r : rows) {
    ASSERT_EQ(err_protect([&] { r.act(); }), 0) << r.what;
    pf_harness_pump();
    EXPECT_EQ((state(517) & MENU_STATE_GREYED) != 0, r.save_grey) << r.what;
    EXPECT_EQ(undo_text(), r.undo) << r.what;
  }
  // Paste: grey with an empty clipboard, enabled once it holds text.
  ASSERT_TRUE(gfx_clipboard_open());
  gfx_clipboard_empty();
  gfx_clipboard_close();
  EXPECT_NE(state(773) & MENU_STATE_GREYED, 0);
  ASSERT_TRUE(OpenClipboard(fw_desktop));
  EmptyClipboard();
  HANDLE text = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(text), "ab", 3);
  GlobalUnlock(text);
  SetClipboardData(CF_TEXT, text);
  CloseClipboard();
  EXPECT_EQ(state(773) & MENU_STATE_GREYED, 0);
  EXPECT_EQ(state(778) & MENU_STATE_GREYED, 0) << "Select All";
}

// Representations paint themselves through their methods, in black on
// white when they have no colours, and the selected ones show their marks
// until they are deselected.
TEST_F(WindowTest, RepresentationsAreDrawnByTheirMethodsWithTheSelectedOnesMarked) {
  open(6000, 4000, 2, 2, true, false);
  bd_value rep = add_rectangle(geo_rect{1000, -3000, 3000, -1000});
  repaint();
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_paint_reps.stress.png" : "diagram_paint_reps.png");
  EXPECT_EQ(pixel(1000, -1500), BLACK) << "the rectangle's left side, in the default black";
  EXPECT_EQ(pixel(2500, -2500), WHITE) << "its inside";
  // The selected rectangle's handle at its top-left corner, a few pixels
  // inside, and nothing there once it is deselected.
  uint32_t handle = pixel(1000 + 27, -1000 - 27);
  EXPECT_EQ(handle, BLACK) << "a handle at the corner";
  uint32_t sel = att("rep_graphique", "est_select");
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(rep, sel, bd_value_u16(type_of(sel), 0));
              bd_tx_end();
            }),
            0);
  pf_harness_pump();
  repaint();
  EXPECT_NE(pixel(1000 + 54, -1000 - 54), BLACK) << "no handle once deselected";
  EXPECT_EQ(pixel(1000, -1500), BLACK) << "the rectangle stays";
  EXPECT_EQ(pixel(1000, -2000), BLACK) << "where the side's handle was, the side shows";
}

// A smaller page raises nb_page only when the contents would no longer
// fit: the new pages then cover what the old ones covered.
TEST_F(WindowTest, APageChangeRaisesThePagesOnlyWhenTheContentsWouldNotFit) {
  open(6000, 4000, 2, 2, false, false);
  add_rectangle(geo_rect{9000, -7000, 11000, -5000});
  auto page_to = [&](int32_t w, int32_t h) {
    EXPECT_EQ(err_protect([&] {
                bd_tx_begin();
                set(diagram_, att("diagramme", "page"), pair(att("diagramme", "page"), w, h));
                bd_tx_end();
              }),
              0);
    int32_t n[2] = {0, 0};
    std::memcpy(n, get("nb_page").data1, 8);
    return std::pair<int32_t, int32_t>(n[0], n[1]);
  };
  // 2 x 2 pages of 5500 x 3600 still hold the rectangle (11000, -7000).
  EXPECT_EQ(page_to(5500, 3600), (std::pair<int32_t, int32_t>(2, 2)));
  // 2 x 2 pages of 4000 x 3000 do not: 11000 / 4000 and 7200 / 3000 round up.
  EXPECT_EQ(page_to(4000, 3000), (std::pair<int32_t, int32_t>(3, 3)));
  EXPECT_EQ(c()->drawing.x_max, 12000);
}

// A zoom with representations selected centres the port on them.
TEST_F(WindowTest, AZoomCentresThePortOnTheSelection) {
  open(10000, 10000, 6, 6, false, false);
  add_rectangle(geo_rect{30000, -32000, 34000, -28000});  // selected, as new ones are
  ASSERT_EQ(diag_zoom_command(ctx_, DIAG_ROLE_REDUCE), 1);
  pf_harness_pump();
  geo_rect port = rect_of(get("port"));
  EXPECT_NEAR((int64_t(port.x_min) + port.x_max) / 2, 32000, 2);
  EXPECT_NEAR((int64_t(port.y_min) + port.y_max) / 2, -30000, 2);
}

}  // namespace
