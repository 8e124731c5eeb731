// The process frame: made by the frame rule at a diagram's first page
// layout (also for a diagram added in the same transaction), on the
// drawing's border or 2000 inside it, never moved afterwards; hit and
// shown only while the preferences show process frames; drawn with the
// process's identifier and name as its title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "model/tests/objects/mod_fixture.h"
#include "notation/symb_prefs.h"
#include "notation/symb_shape.h"
#include "platform/gdi.h"
#include "platform/harness.h"

namespace {

using namespace mod_test;


class FrameTest : public ModTest {
 protected:
  void SetUp() override {
    ModTest::SetUp();
    make_new_model();
  }
  bd_value point(const char *attr, int32_t x, int32_t y) {
    bd_value v = bd_value_null(type_of(att("diagramme", attr)));
    v.null1 = 0;
    int32_t p[2] = {x, y};
    std::memcpy(v.data1, p, sizeof p);
    return v;
  }
  // The frame of a process, NULL when none.
  bd_value frame_of(const bd_value &process) {
    std::vector<bd_value> f = mod_links(&process, att("processus", "le_rg_cadre_proc"));
    return f.empty() ? bd_value_occ(0) : f[0];
  }
  geo_rect frame_rect(const bd_value &frame) {
    bd_value element = get(frame, att("rg_cadre_proc", "le_rep_graphique"));
    geo_rect r{};
    mod_surf_of(&element, &r);
    return r;
  }
  // Child 1 of the context process.
  void number_it(const bd_value &p) {
    uint32_t a = att("processus", "id_num");
    set(p, a, bd_value_u16(type_of(a), 1));
    set(p, att("processus", "le_processus_parent"), m_.process);
    a = att("processus", "id_num_hier");
    set(p, a, bd_value_text(type_of(a), ".1"));
  }
  // A process of the model with a child diagram laid out in the same
  // transaction as pages x page.
  bd_value exploded(int32_t px, int32_t py, int32_t w, int32_t h, bd_value *diagram) {
    bd_value p;
    EXPECT_EQ(commit([&] {
                bd_call_ajouter(&p, rel("processus"));
                set(p, att("processus", "le_repres_zelmor"), m_.presentation);
                uint32_t a = att("processus", "nom");
                set(p, a, bd_value_text(type_of(a), "Check stock"));
                number_it(p);
                *diagram = make_child_diagram(m_);
                set(*diagram, att("diagramme", "le_processus"), p);
                set(*diagram, att("diagramme", "nb_page"), point("nb_page", px, py));
                set(*diagram, att("diagramme", "page"), point("page", w, h));
              }),
              0);
    return p;
  }
  void show_frames(bool on) {
    uint32_t a = att("repres_zelmor", "s_cproc_aff");
    ASSERT_EQ(commit([&] { set(m_.presentation, a, on ? bd_std_values.bool_true : bd_std_values.bool_false); }), 0);
  }
};

TEST(FrameRect, OnTheBorderUnlessBothSidesReach5000) {
  struct row {
    int32_t px, py, w, h;
    geo_rect want;
  } rows[] = {
      {1, 1, 4000, 3000, {0, -3000, 4000, 0}},          // small: on the border
      {1, 1, 4999, 9000, {0, -9000, 4999, 0}},          // one side short: on the border
      {2, 1, 2500, 5000, {2000, -3000, 3000, -2000}},   // 5000 x 5000: inside
      {2, 3, 21590, 27940, {2000, -81820, 41180, -2000}},
      {2, 2, INT32_MAX, INT32_MAX, {2000, -(INT32_MAX - 2000), INT32_MAX - 2000, -2000}},  // saturated
  };
  for (const row &r : rows) {
    geo_rect got = mod_frame_rect(r.px, r.py, r.w, r.h);
    EXPECT_EQ(got.x_min, r.want.x_min) << r.w;
    EXPECT_EQ(got.y_min, r.want.y_min) << r.w;
    EXPECT_EQ(got.x_max, r.want.x_max) << r.w;
    EXPECT_EQ(got.y_max, r.want.y_max) << r.w;
  }
}

TEST_F(FrameTest, ANewDiagramGetsItsFrameAtItsFirstLayoutAndKeepsIt) {
  bd_value diagram;
  bd_value p = exploded(1, 1, 4000, 3000, &diagram);
  bd_value f = frame_of(p);
  ASSERT_FALSE(f.null1) << "a diagram laid out in the transaction that adds it";
  geo_rect r = frame_rect(f);
  EXPECT_EQ(r.x_min, 0);
  EXPECT_EQ(r.y_min, -3000);
  EXPECT_EQ(r.x_max, 4000);
  EXPECT_EQ(r.y_max, 0);
  // A second page change neither moves nor resizes it, nor adds another.
  ASSERT_EQ(commit([&] { set(diagram, att("diagramme", "page"), point("page", 20000, 30000)); }), 0);
  bd_value f2 = frame_of(p);
  EXPECT_EQ(f2.h1(), f.h1());
  geo_rect r2 = frame_rect(f2);
  EXPECT_EQ(r2.x_max, 4000);
  EXPECT_EQ(r2.y_min, -3000);
}

TEST_F(FrameTest, NoFrameWithoutAProcessOrAPageLayout) {
  bd_value diagram, p;
  ASSERT_EQ(commit([&] {
              bd_call_ajouter(&p, rel("processus"));
              set(p, att("processus", "le_repres_zelmor"), m_.presentation);
              number_it(p);
              diagram = make_child_diagram(m_);
              set(diagram, att("diagramme", "le_processus"), p);
              set(diagram, att("diagramme", "est_montre"), bd_std_values.bool_false);  // no window, no first layout
              set(diagram, att("diagramme", "nb_page"), point("nb_page", 1, 1));  // no page size yet
            }),
            0);
  EXPECT_TRUE(frame_of(p).null1);
  ASSERT_EQ(commit([&] { set(diagram, att("diagramme", "page"), point("page", 20000, 10000)); }), 0);
  bd_value f = frame_of(p);
  ASSERT_FALSE(f.null1);
  geo_rect r = frame_rect(f);
  EXPECT_EQ(r.x_min, 2000);
  EXPECT_EQ(r.y_max, -2000);
  EXPECT_EQ(r.x_max, 18000);
  EXPECT_EQ(r.y_min, -8000);
}

TEST_F(FrameTest, HitAndExclusionFollowThePreference) {
  bd_value diagram;
  bd_value p = exploded(1, 1, 20000, 10000, &diagram);
  bd_value f = frame_of(p);
  ASSERT_FALSE(f.null1);
  geo_rect r = frame_rect(f);
  mm_handle h = diag_context_ensure(&diagram);
  ASSERT_NE(h, 0u);
  void **slot = mm_lock(h, 1);
  auto *c = static_cast<diag_context *>(*slot);
  uint32_t frame_rel = rel("rg_cadre_proc");
  auto hit = [&](int32_t x, int32_t y) {
    diag_action_hit a{};
    a.code = DIAG_ACT_HIT;
    a.x = x;
    a.y = y;
    a.rect = &r;
    a.tol_x = a.tol_y = 100;
    a.ctx = c;
    return diag_call_method(frame_rel, &f, reinterpret_cast<diag_action *>(&a));
  };
  auto excluded = [&] {
    diag_action_rep a{DIAG_ACT_EXCLUDED, &f, c};
    return diag_call_method(frame_rel, &f, reinterpret_cast<diag_action *>(&a));
  };
  // The default: frames not shown.
  EXPECT_EQ(hit(r.x_min + 50, -5000), 0);
  EXPECT_EQ(excluded(), 1);
  mm_unlock(h, 1);
  show_frames(true);
  slot = mm_lock(h, 1);
  c = static_cast<diag_context *>(*slot);
  EXPECT_EQ(hit(r.x_min + 50, -5000), 1) << "on the left side";
  EXPECT_EQ(hit(r.x_min + 3000, -5000), 0) << "inside, off the outline";
  EXPECT_EQ(excluded(), 0);
  mm_unlock(h, 1);
}

TEST_F(FrameTest, DrawnWithTheProcessIdentifierAndName) {
  bd_value diagram;
  bd_value p = exploded(1, 1, 4000, 3000, &diagram);
  ASSERT_EQ(commit([&] {
              uint32_t a = att("processus", "id_alpha_hier");
              set(p, a, bd_value_text(type_of(a), ".2"));
            }),
            0);
  bd_value f = frame_of(p);
  ASSERT_FALSE(f.null1);
  mm_handle h = diag_context_ensure(&diagram);
  void **slot = mm_lock(h, 1);
  auto *c = static_cast<diag_context *>(*slot);
  const int W = 200, H = 160;
  HBITMAP bm = 0;
  int32_t dc = picture_dc(W, H, -300, 300, &bm);
  gfx_color black = gfx_color_black, white = gfx_color_white;
  int16_t plain = 0;
  geo_rect r = frame_rect(f);
  diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &r, &black, &white, &black, &plain, c};
  EXPECT_EQ(diag_call_method(rel("rg_cadre_proc"), &f, reinterpret_cast<diag_action *>(&q)), 1);
  // Black pixels: nothing outside the frame; inside it, the title's rows
  // at the top, then one separator row across the width, then nothing.
  HDC d = gfx_dc_lock(dc)->device;
  int stray = 0, title = 0, separator_row = -1, below = 0;
  int16_t left, top, right, bottom;
  geo_point tl{r.x_min + 300, r.y_max}, br{r.x_max - 300, r.y_min + 300};
  gfx_point_to_device(gfx_dc_lock(dc).dc, &tl, &left, &top);
  gfx_point_to_device(gfx_dc_lock(dc).dc, &br, &right, &bottom);
  for (int y = 0; y < H; ++y) {
    int row = 0;
    for (int x = 0; x < W; ++x) {
      if (GetPixel(d, x, y) != RGB(0, 0, 0)) continue;
      geo_point pt;
      gfx_point_from_device(gfx_dc_lock(dc).dc, &pt, int16_t(x), int16_t(y));
      if (pt.x < r.x_min - 40 || pt.x > r.x_max + 40 || pt.y < r.y_min - 40 || pt.y > r.y_max + 40) ++stray;
      if (x > left && x < right && y > top + 1 && y < bottom) ++row;
    }
    if (y <= top + 1 || y >= bottom) continue;
    if (separator_row < 0 && row >= (right - left) * 9 / 10) separator_row = y;
    else if (separator_row < 0) title += row;
    else below += row;
  }
  EXPECT_EQ(stray, 0);
  EXPECT_GT(title, 30) << "the title \"2 Check stock\"";
  EXPECT_GT(separator_row, top + 3) << "the separator under the title";
  EXPECT_EQ(below, 0);
  gfx_dc_close(&dc);
  mm_unlock(h, 1);
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "model_frame_stress.png" : "model_frame.png"));
  DeleteObject(bm);
}

}  // namespace
