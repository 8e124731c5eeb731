// Free texts edited in place (a new one typed and written at the flush,
// an existing one edited, an emptied one deleted, undone) and title blocks
// (their size from the label texts, placed on the click, drawn with the
// model's values, fitted around their centre).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_text.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_scroll.h"
#include "framework/fw_texte.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_text.h"
#include "presentation/diag_title.h"
#include "presentation/tests/text/drawing_fixture.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::flag_of;
using diag_test::rect_of;
using diag_test::slot_get;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
using diag_test::ctx_at;

using diag_test::rep_row;

class TextTest : public diag_test::DrawingTest {
 protected:
  std::string editor_text() {
    char buf[256] = {};
    dlg_get_text(window_, TEXTE_ID, buf, sizeof buf);
    return buf;
  }
  // Keys typed into the editor and Enter, which flushes it.
  void type_and_flush(const char *text, bool clear_first) {
    if (clear_first) {
      pf_harness_key(VK_END);
      for (int i = 0; i < 12; ++i) pf_harness_key(VK_BACK);
    }
    pf_harness_type(text);
    pf_harness_pump();
    pf_harness_key(VK_RETURN);
    pf_harness_pump();
  }

};

TEST_F(TextTest, AFreeTextIsTypedInPlaceWrittenAtTheFlushEditedAgainAndDeletedWhenEmptied) {
  open();
  tx([&] { make_figure(diagram_, {8000, -9000, 12000, -5000}, 1); });
  ASSERT_EQ(reps().size(), 1u);
  ASSERT_TRUE(reps()[0].selected);
  // The free text tool on empty space: a new empty text at the point.
  geo_point p{2000, -3000};
  ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &p, 0); }), 0);
  ASSERT_TRUE(texte_is_open(window_));
  EXPECT_EQ(editor_text(), "");
  pf_harness_type("Hello");
  pf_harness_pump();
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_text_editing.stress.png" : "diagram_text_editing.png");
  pf_harness_key(VK_RETURN);
  pf_harness_pump();
  EXPECT_FALSE(texte_is_open(window_)) << "Enter flushes and closes the editor";
  std::vector<rep_row> r = reps();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(diag_role_relation(&r[1].role), rel("rg_text_libre"));
  EXPECT_EQ(text_of(r[1].role), "Hello");
  EXPECT_TRUE(r[1].selected) << "the new text is the only selected one";
  EXPECT_FALSE(r[0].selected);
  EXPECT_NEAR(r[1].surf.x_min, 2000, 60) << "the editor's rectangle starts at the point";
  EXPECT_GT(r[1].surf.x_max, r[1].surf.x_min);
  geo_rect first = r[1].surf;

  // Edited again: the editor opens on its text, the new text is written.
  geo_point inside{(first.x_min + first.x_max) / 2, (first.y_min + first.y_max) / 2};
  ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &inside, 0); }), 0);
  ASSERT_TRUE(texte_is_open(window_));
  EXPECT_EQ(editor_text(), "Hello");
  EXPECT_TRUE(diag_text_is_edited(&r[1].role)) << "the screen leaves it to the editor";
  type_and_flush("Bye", true);
  r = reps();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(text_of(r[1].role), "Bye");
  EXPECT_FALSE(diag_text_is_edited(&r[1].role));

  // Undo takes the edit back.
  ASSERT_EQ(err_protect([] { bd_undo_handler(); }), 0);
  EXPECT_EQ(text_of(reps()[1].role), "Hello");

  // Emptied: the representation goes.
  ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &inside, 0); }), 0);
  ASSERT_TRUE(texte_is_open(window_));
  type_and_flush("", true);
  r = reps();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(diag_role_relation(&r[0].role), rel("rg_figure"));

  // A new text left empty makes nothing.
  ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &p, 0); }), 0);
  type_and_flush("", false);
  EXPECT_EQ(reps().size(), 1u);
}

TEST_F(TextTest, TheEditorDoesNotOpenOnAFigureOverAFreeText) {
  open();
  tx([&] { make_text(diagram_, {2000, -6000, 6000, -2000}, "Under"); });
  // A figure above it whose outline passes through the point.
  tx([&] { make_figure(diagram_, {4000, -7000, 9000, -1000}, 1); });
  geo_point on_outline{4000, -4000};
  ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &on_outline, 0); }), 0);
  ASSERT_TRUE(texte_is_open(window_));
  EXPECT_EQ(editor_text(), "") << "the topmost hit is the figure: a new text";
  texte_close(window_);
  geo_point inside_text{2500, -4000};
  ASSERT_EQ(err_protect([&] { diag_text_edit_open(ctx_, &inside_text, 0); }), 0);
  EXPECT_EQ(editor_text(), "Under");
  texte_close(window_);
}

TEST_F(TextTest, ATitleBlockIsSizedByItsLabelsPlacedOnTheClickDrawnAndFittedAroundItsCentre) {
  open();
  tx([&] {
    slot_set(represent_, DIAG_A_REPRESENT_CREATEUR,
             bd_value_text(sc32(diag_schema.attr[DIAG_A_REPRESENT_CREATEUR], ATTR::pmtype), "Ann Analyst"));
    slot_set(represent_, DIAG_A_REPRESENT_VERSION,
             bd_value_text(sc32(diag_schema.attr[DIAG_A_REPRESENT_VERSION], ATTR::pmtype), "2"));
  });
  // The size the labels ask for, measured in the label and value fonts.
  diag_context *c = ctx_at(ctx_);
  gfx_font fa = diag_context_fonts(c)[22022 - 22001], fb = diag_context_fonts(c)[22023 - 22001];
  // A context without the diagram's fonts measures in Helv 8.
  if (!fa.face[0]) gfx_font_set(&fa, "Helv", 8);
  if (!fb.face[0]) gfx_font_set(&fb, "Helv", 8);
  int32_t dc = int32_t(c->dc);
  auto w = [&](const char *s) {
    int32_t x = 0, y = 0;
    gfx_text_extent(dc, s, int16_t(std::strlen(s)), &x, &y);
    return x;
  };
  gfx_font saved{};
  gfx_get_font(dc, &saved);
  gfx_set_font(dc, &fa);
  gfx_set_font(dc, &fb);
  int32_t want_w = std::max({w("Model Name"), w("Creator") + w("Version"), w("Created") + w("Modified")}) + 4378;
  gfx_set_font(dc, &saved);
  int32_t want_h = 216 + 3 * (fa.line_height + fb.line_height + 108);
  geo_point click{10000, -8000};
  ASSERT_EQ(err_protect([&] { diag_title_tool(ctx_, &click); }), 0);
  std::vector<rep_row> r = reps();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(diag_role_relation(&r[0].role), rel("rg_cartouche"));
  EXPECT_EQ(r[0].surf.x_max - r[0].surf.x_min, want_w);
  EXPECT_EQ(r[0].surf.y_max - r[0].surf.y_min, want_h);
  EXPECT_EQ(r[0].surf.x_min, click.x - want_w / 2);
  EXPECT_EQ(r[0].surf.y_max, click.y + want_h / 2);
  EXPECT_TRUE(r[0].selected);
  // Drawn with its labels and the model's values.
  fw_invalidate(window_, nullptr);
  pf_harness_pump();
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_title_block.stress.png" : "diagram_title_block.png");
  auto inked = [&](int32_t x, int32_t y) {
    geo_point p{x, y};
    int16_t px = 0, py = 0;
    {
      gfx_dc_lock d(int32_t(ctx_at(ctx_)->dc));
      gfx_point_to_device(d.dc, &p, &px, &py);
    }
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if ((pf_harness_pixel(window_, px + dx, py + dy) & 0xFFFFFF) != 0xFFFFFF) return true;
    return false;
  };
  diag_title_layout L;
  ASSERT_EQ(err_protect([&] { diag_title_layout_compute(ctx_, &L, &r[0].surf); }), 0);
  EXPECT_TRUE(inked(r[0].surf.x_min + 2000, L.y1)) << "the first row's line";
  EXPECT_TRUE(inked(L.x2, (L.y1 + L.y2) / 2)) << "the second row's split";
  // The cells in reading order: each label left of or above its value, the
  // right cells right of the splits.
  EXPECT_LT(L.pos[2].x, L.x2);
  EXPECT_GT(L.pos[4].x, L.x2);
  EXPECT_LT(L.pos[6].x, L.x3);
  EXPECT_GT(L.pos[8].x, L.x3);
  for (int i = 0; i < 10; i += 2) EXPECT_GT(L.pos[i].y, L.pos[i + 1].y) << "label above value " << i;
  EXPECT_TRUE(inked(L.pos[3].x + 100, L.pos[3].y + 50)) << "the creator's value is written";
  // Fitted: the layout's size around the old centre.
  tx([&] {
    bd_value surf = diag_test::slot_rect(DIAG_A_REP_SURF, {4000, -9000, 6000, -5000});
    slot_set(r[0].rep, DIAG_A_REP_SURF, surf);
  });
  geo_rect moved = rect_of(slot_get(r[0].rep, DIAG_A_REP_SURF));
  int32_t cx = (moved.x_min + moved.x_max) / 2, cy = (moved.y_min + moved.y_max) / 2;
  tx([&] {
    bd_value s = slot_get(r[0].rep, DIAG_A_REP_SURF);
    diag_title_fit(ctx_, &r[0].rep, &s);
  });
  geo_rect fitted = rect_of(slot_get(r[0].rep, DIAG_A_REP_SURF));
  EXPECT_EQ(fitted.x_max - fitted.x_min, want_w);
  EXPECT_EQ(fitted.y_max - fitted.y_min, want_h);
  EXPECT_NEAR((fitted.x_min + fitted.x_max) / 2, cx, 1);
  EXPECT_NEAR((fitted.y_min + fitted.y_max) / 2, cy, 1);
}

}  // namespace
