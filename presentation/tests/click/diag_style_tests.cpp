// The Colors pane, driven by injected clicks: the grid sets the selected
// sample's colour, the samples and the preview show the three colours, the
// apply tool restyles the representation clicked or the whole selection in
// one transaction, the pick tool takes a representation's colours or the
// defaults, Ctrl on the two cells works on the selection, new
// representations keep a colour already set, and closing only hides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testmode.h"
#include "presentation/diag_style.h"
#include "presentation/tests/click/click_fixture.h"

namespace {

using namespace click_test;

gfx_color rgb(uint16_t r, uint16_t g, uint16_t b) { return gfx_color{r, g, b}; }
bool same_colour(const gfx_color &a, const gfx_color &b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
std::string text(const gfx_color &c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}
// The 0x00RRGGBB pixel of a colour.
uint32_t pixel_of(const gfx_color &c) {
  return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
}
const gfx_color kBlack = rgb(0, 0, 0), kWhite = rgb(65535, 65535, 65535);
const gfx_color kRed = diag_style_grid_colors[4], kBlue = diag_style_grid_colors[8],
                kGreen = diag_style_grid_colors[6], kYellow = diag_style_grid_colors[14];

class StyleTest : public ClickTest {
 protected:
  void SetUp() override {
    ClickTest::SetUp();
    // Pane 0: the test palette (9000 the pointer, 9001 a box tool); pane 2
    // the Colors pane with the apply and pick tools.
    for (auto &t : tools_) t = diag_tool{9, 0};
    tools_[DIAG_TOOL_POINTER] = {0, 9000};
    tools_[DIAG_TOOL_BOX_FIRST] = {0, 9001};
    tools_[DIAG_TOOL_STYLE_APPLY] = {2, 9002};
    tools_[DIAG_TOOL_STYLE_PICK] = {2, 9003};
    panes_[0] = diag_pane_descriptor{};
    panes_[0].dialog = 9970;
    panes_[0].palette = 1;
    panes_[0].handler = diag_tools_pane_handler;
    panes_[2] = diag_pane_descriptor{};
    panes_[2].dialog = 9120;
    panes_[2].palette = DIAG_STYLE_PALETTE;
    panes_[2].handler = diag_style_pane_handler;
    panes_[2].extra = sizeof(diag_style_area);
    doc_.tools = tools_;
    doc_.tool_count = 15;
    doc_.panes = panes_;
    doc_.pane_count = 3;
    c()->primary_tool = c()->secondary_tool = c()->previous_tool = tools_[0];
    ASSERT_EQ(err_protect([&] {
                for (int i : {0, 2}) {
                  diag_pane_create(doc_.desktop, &panes_[i]);
                  diag_pane_open(&panes_[i], window_, nullptr);
                }
              }),
              0);
    pf_harness_pump();
    pane_ = panes_[2].window;
    ASSERT_NE(pane_, HWND(0));
    ASSERT_EQ(diag_style_pane, pane_);
    EXPECT_FALSE(fw_is_shown(pane_)) << "created hidden";
    fw_show(pane_, 1);
    ShowWindow(pane_, SW_SHOWNA);  // never shown yet: created hidden
    // Out of the way of the clicks on the diagram: the screen's bottom-right
    // corner.
    RECT r{};
    GetWindowRect(pane_, &r);
    SetWindowPos(pane_, 0, GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left) - 4,
                 GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top) - 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pf_harness_pump();
    diag_tool_store(ctx_, DIAG_SEL_PRIMARY, tools_[0]);
    diag_tool_store(ctx_, DIAG_SEL_SECONDARY, tools_[0]);
  }
  void TearDown() override {
    pf_harness_key_up(VK_CONTROL);
    for (auto &p : panes_) diag_pane_release(&p);
    EXPECT_EQ(diag_style_pane, HWND(0));
    doc_.panes = nullptr;
    doc_.pane_count = 0;
    ClickTest::TearDown();
  }
  // A click at the centre of a control of the pane.
  void click_control(int id, int x_num = 1, int x_den = 2, int y_num = 1, int y_den = 2) {
    HWND control = GetDlgItem(pane_, id);
    RECT r{};
    GetClientRect(control, &r);
    POINT p{r.right * x_num / x_den, r.bottom * y_num / y_den};
    ClientToScreen(control, &p);
    pf_harness_click(p.x, p.y);
    pf_harness_pump();
    pf_harness_advance(1000);
    pf_harness_pump();
  }
  // A click on a colour of the grid (4 x 4, cells column by column).
  void colour(int cell) {
    int column = cell / 4, row = cell % 4;
    click_control(DIAG_STYLE_GRID, 2 * column + 1, 8, 2 * row + 1, 8);
  }
  // A click on the apply (0) or pick (1) cell.
  void tool_cell(int index, bool ctrl = false) {
    if (ctrl) pf_harness_key_down(VK_CONTROL);
    click_control(DIAG_STYLE_PALETTE, 1, 2, 2 * index + 1, 4);
    if (ctrl) pf_harness_key_up(VK_CONTROL);
    pf_harness_pump();
  }
  struct style {
    gfx_color pen, back, text;
  };
  style pane_style() {
    style s{};
    diag_style_get(pane_, &s.pen, &s.back, &s.text);
    return s;
  }
  // A representation's three colours; NULL ones as the given fallback.
  style rep_style(const bd_value &rep, const gfx_color &null_as = rgb(1, 2, 3)) {
    style s{};
    gfx_color *out[3] = {&s.pen, &s.back, &s.text};
    const char *names[3] = {"couleur", "coul_bgd", "coul_txt"};
    for (int i = 0; i < 3; ++i) {
      bd_value v = diag_test::get(rep, att("rep_graphique", names[i]));
      *out[i] = null_as;
      if (!v.null1) std::memcpy(out[i], v.data1, sizeof(gfx_color));
    }
    return s;
  }
  void set_colour(const bd_value &rep, const char *name, const gfx_color &c) {
    tx([&] {
      uint32_t a = att("rep_graphique", name);
      bd_value v = bd_value_null(type_of(a));
      v.null1 = 0;
      std::memcpy(v.data1, &c, sizeof c);
      set(rep, a, v);
    });
  }
  void set_pane(int cell_pen, int cell_back, int cell_text) {
    colour(cell_pen);
    click_control(DIAG_STYLE_BACK_SAMPLE);
    colour(cell_back);
    click_control(DIAG_STYLE_TEXT_SAMPLE);
    colour(cell_text);
    click_control(DIAG_STYLE_PEN_SAMPLE);
  }
  // The pixel of a control at a world inset from its rectangle's left edge,
  // at mid-height.
  uint32_t sample_pixel(int id, int32_t inset_world) {
    HWND control = GetDlgItem(pane_, id);
    RECT r{};
    GetClientRect(control, &r);
    int px = int((inset_world + 13) / 26.46);
    return pf_harness_pixel(control, px, r.bottom / 2);
  }
  void expect_style(const style &got, const style &want, const char *what) {
    EXPECT_TRUE(same_colour(got.pen, want.pen)) << what << ": pen " << text(got.pen);
    EXPECT_TRUE(same_colour(got.back, want.back)) << what << ": background " << text(got.back);
    EXPECT_TRUE(same_colour(got.text, want.text)) << what << ": text " << text(got.text);
  }

  diag_tool tools_[15];
  diag_pane_descriptor panes_[3]{};
  HWND pane_ = 0;
};

TEST_F(StyleTest, AGridClickSetsOnlyTheSelectedSamplesColourAndTheSamplesShowThem) {
  expect_style(pane_style(), {kBlack, kWhite, kBlack}, "at creation");
  struct step {
    int sample;  // clicked first (0: none)
    int cell;
    style want;
  } steps[] = {
      {0, 4, {kRed, kWhite, kBlack}},                         // the pen sample is selected at creation
      {DIAG_STYLE_BACK_SAMPLE, 8, {kRed, kBlue, kBlack}},     // only the background changes
      {DIAG_STYLE_TEXT_SAMPLE, 6, {kRed, kBlue, kGreen}},
      {0, 14, {kRed, kBlue, kYellow}},                        // the text sample stays selected
      {DIAG_STYLE_PEN_SAMPLE, 3, {kBlack, kBlue, kYellow}},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.cell);
    if (s.sample) click_control(s.sample);
    colour(s.cell);
    expect_style(pane_style(), s.want, "after the click");
  }
  colour(4);  // a red pen again
  pf_harness_pump();
  // The pen sample: its three frames in the pen colour, 135 units in; the
  // background sample filled with the background inside its 135 inset; the
  // preview filled with the background.
  EXPECT_EQ(sample_pixel(DIAG_STYLE_PEN_SAMPLE, 162), pixel_of(kRed));
  EXPECT_EQ(sample_pixel(DIAG_STYLE_BACK_SAMPLE, 300), pixel_of(kBlue));
  EXPECT_EQ(sample_pixel(DIAG_STYLE_PREVIEW, 150), pixel_of(kBlue));
  // The text sample's glyph is drawn in the text colour.
  HWND ts = GetDlgItem(pane_, DIAG_STYLE_TEXT_SAMPLE);
  RECT tr{};
  GetClientRect(ts, &tr);
  int ink = 0;
  for (int x = 0; x < tr.right; ++x)
    for (int y = 0; y < tr.bottom; ++y) ink += pf_harness_pixel(ts, x, y) == pixel_of(kYellow);
  EXPECT_GT(ink, 10) << "the glyph in yellow";
  pf_harness_save_screen_png(mm_stress_flags() ? "diagram_style_pane.stress.png" : "diagram_style_pane.png");
}

TEST_F(StyleTest, ApplyingRestylesTheWholeSelectionInOneTransactionOrTheUnselectedOneAlone) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  bd_value b = add_figure({8000, -6000, 12000, -2000});
  bd_value d = add_figure({14000, -6000, 18000, -2000});
  set_pane(4, 8, 6);  // red, blue, green
  const style before = rep_style(a);
  deselect_all();
  // a and b selected: the apply tool on b restyles both, d keeps its style.
  click(4000, -2000);
  click(10000, -2000, {VK_SHIFT});
  ASSERT_TRUE(selected(a) && selected(b) && !selected(d));
  tool_cell(0);
  click(10000, -2000);
  const style red_blue_green{kRed, kBlue, kGreen};
  expect_style(rep_style(a), red_blue_green, "a");
  expect_style(rep_style(b), red_blue_green, "b");
  expect_style(rep_style(d), before, "d");
  // One transaction: one undo gives both back their colours.
  bd_call_event(BD_HOOK_UNDO);
  expect_style(rep_style(a), before, "a after the undo");
  expect_style(rep_style(b), before, "b after the undo");
  bd_call_event(BD_HOOK_UNDO);  // redo
  // Unselected d: only it.
  set_pane(14, 3, 0);  // yellow, black, white
  tool_cell(0);
  click(16000, -2000);
  expect_style(rep_style(d), {kYellow, kBlack, kWhite}, "d");
  expect_style(rep_style(a), red_blue_green, "a untouched");
  // Nothing hit: a beep and no change.
  size_t beeps = pf_beep_log().size();
  tool_cell(0);
  click(13000, -9000);
  EXPECT_EQ(pf_beep_log().size(), beeps + 1);
  EXPECT_EQ(diag_tool_pair(ctx_, DIAG_SEL_PRIMARY).tool, 9000) << "back to the pointer";
}

TEST_F(StyleTest, PickingTakesARepresentationsColoursAndEmptySpaceResets) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  set_colour(a, "couleur", kGreen);
  set_colour(a, "coul_bgd", kYellow);
  set_colour(a, "coul_txt", kBlue);
  bd_value b = add_figure({8000, -6000, 12000, -2000});
  tx([&] { set(b, att("rep_graphique", "coul_bgd"), bd_value_null(type_of(att("rep_graphique", "coul_bgd")))); });
  set_colour(b, "couleur", kRed);
  struct kase {
    geo_point at;
    style want;
  } cases[] = {
      {{4000, -2000}, {kGreen, kYellow, kBlue}},
      {{10000, -2000}, {kRed, kWhite, rep_style(b).text}},  // a NULL background: white
      {{13000, -9000}, {kBlack, kWhite, kBlack}},            // empty space resets
  };
  for (const kase &k : cases) {
    SCOPED_TRACE(std::to_string(k.at.x));
    set_pane(12, 12, 12);
    tool_cell(1);
    click(k.at.x, k.at.y);
    expect_style(pane_style(), k.want, "picked");
  }
  EXPECT_EQ(sample_pixel(DIAG_STYLE_BACK_SAMPLE, 300), pixel_of(kWhite)) << "the samples were redrawn";
}

TEST_F(StyleTest, CtrlOnTheCellsWorksOnTheSelection) {
  bd_value a = add_figure({2000, -6000, 6000, -2000});
  bd_value b = add_figure({8000, -6000, 12000, -2000});
  set_colour(a, "coul_txt", kYellow);
  deselect_all();
  ASSERT_FALSE(selected(a) || selected(b));
  // Ctrl+pick with nothing selected resets.
  set_pane(4, 8, 6);
  tool_cell(1, true);
  expect_style(pane_style(), {kBlack, kWhite, kBlack}, "reset");
  EXPECT_EQ(diag_tool_pair(ctx_, DIAG_SEL_PRIMARY).tool, 9000) << "Ctrl selects no tool";
  // Ctrl+pick from the first selected.
  click(4000, -2000);
  tool_cell(1, true);
  EXPECT_TRUE(same_colour(pane_style().text, kYellow));
  // Ctrl+apply on both selected.
  click(10000, -2000, {VK_SHIFT});
  set_pane(4, 8, 6);
  tool_cell(0, true);
  expect_style(rep_style(a), {kRed, kBlue, kGreen}, "a");
  expect_style(rep_style(b), {kRed, kBlue, kGreen}, "b");
}

TEST_F(StyleTest, ANewRepresentationKeepsAColourAlreadySetAndTakesThePanesOthers) {
  set_pane(4, 8, 6);
  bd_value fresh, kept;
  tx([&] {
    bd_value root = c()->root, d = diagram_, fig, rg;
    bd_value cat = bd_value_u16(type_of(att("figure", "categorie")), DIAG_BOX_RECTANGLE);
    geo_rect r{2000, -6000, 6000, -2000};
    bd_value surf = bd_value_null(type_of(att("rep_graphique", "surf")));
    surf.null1 = 0;
    std::memcpy(surf.data1, &r, sizeof r);
    qp_open(creation_query(5), &fig, &root, &cat);
    qp_open(creation_query(0), &kept, &root, &d, &surf);
    uint32_t a = att("rep_graphique", "coul_bgd");
    bd_value v = bd_value_null(type_of(a));
    v.null1 = 0;
    std::memcpy(v.data1, &kYellow, sizeof kYellow);
    set(kept, a, v);
    qp_open(creation_query(4), &rg, &root, &kept, &fig);
  });
  fresh = add_figure({8000, -6000, 12000, -2000});
  expect_style(rep_style(kept), {kRed, kYellow, kGreen}, "kept");
  expect_style(rep_style(fresh), {kRed, kBlue, kGreen}, "fresh");
}

TEST_F(StyleTest, ClosingOnlyHidesAndShowingAgainKeepsTheColours) {
  set_pane(4, 8, 6);
  PostMessage(pane_, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_TRUE(IsWindow(pane_));
  EXPECT_EQ(panes_[2].window, pane_);
  EXPECT_FALSE(fw_is_shown(pane_));
  fw_show(pane_, 1);
  pf_harness_pump();
  EXPECT_TRUE(IsWindowVisible(pane_));
  expect_style(pane_style(), {kRed, kBlue, kGreen}, "shown again");
}

}  // namespace
