// Tests of text through drawing contexts on the fixed-advance face
// ("Courier New" 10 points): extents in world units, fitting with its
// break rules, output at the baseline, the ellipsis and wrapped text boxes.
#include <cstring>
#include <string>

#include "base/gfx_picture.h"
#include "base/gfx_text.h"
#include "base/tests/gfx_fixture.h"

namespace gfx_test {
namespace {

class GfxTextTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    dc_ = open(GFX_KIND_BITMAP, white_bitmap(240, 60));
    gfx_font f{"Courier New", 10, 0, 0, 0, 0, 0, 0, 0};
    gfx_set_font(dc_, &f);
    font_ = f;
    gfx_dc_select_font(dc_);
    int w = 0;
    GetCharWidth(device(dc_), 'a', 'a', &w);
    advance_ = w;
    ws_ = gfx_dc_lock(dc_)->world_scale_x;
  }
  // The world width of k characters: one pixel more than their advances.
  int32_t width(int k) const { return fix_mul(k * advance_ + 1, ws_); }
  int16_t fit(const char *t, int32_t w, int16_t mode) {
    return gfx_text_fit(dc_, t, int16_t(std::strlen(t)), w, mode);
  }

  int32_t dc_ = 0;
  gfx_font font_{};
  int advance_ = 0;
  fix16 ws_ = 0;
};

TEST_F(GfxTextTest, ExtentIsAdvancesPlusOnePixelInWorldUnits) {
  ASSERT_GT(advance_, 0);
  ASSERT_GT(font_.line_height, 0);
  for (const char *t : {"", "a", "MiW i", "abcdefghijklmnop"}) {
    int32_t w, h;
    gfx_text_extent(dc_, t, int16_t(std::strlen(t)), &w, &h);
    EXPECT_EQ(w, width(int(std::strlen(t)))) << t;
    EXPECT_EQ(h, font_.line_height);
  }
}

TEST_F(GfxTextTest, FitFindsTheLongestFittingPrefix) {
  // Against a linear scan at every width around each character boundary.
  const char *t = "The quick brown fox jumps over the lazy dog";
  int n = int(std::strlen(t));
  for (int k = 0; k <= n; ++k)
    for (int32_t d : {-1, 0, 1}) {
      int32_t w = width(k) + d;
      int expect = 0;
      while (expect < n && width(expect + 1) <= w) ++expect;
      ASSERT_EQ(fit(t, w, GFX_FIT_CHARS), expect) << "width " << w;
    }
}

TEST_F(GfxTextTest, FitBreakRules) {
  struct {
    const char *text;
    int chars;  // width of this many characters
    int16_t mode;
    int16_t expect;
  } cases[] = {
      {"ab cd  efgh", 11, GFX_FIT_BEFORE, 11},  // all fits
      {"ab cd  efgh", 5, GFX_FIT_CHARS, 5},
      {"ab cd  efgh", 5, GFX_FIT_BEFORE, 7},    // trailing spaces kept
      {"ab cd  efgh", 5, GFX_FIT_AFTER, 5},
      {"ab cd  efgh", 6, GFX_FIT_AFTER, 5},     // spaces dropped
      {"ab cd  efgh", 4, GFX_FIT_CHARS, 4},
      {"ab cd  efgh", 4, GFX_FIT_BEFORE, 3},    // before the cut word
      {"ab cd  efgh", 4, GFX_FIT_AFTER, 2},     // after the last whole word
      {"ab cd  efgh", 9, GFX_FIT_BEFORE, 7},
      {"ab cd  efgh", 9, GFX_FIT_AFTER, 5},
      {"abcdefgh", 3, GFX_FIT_BEFORE, 3},       // one long word is cut
      {"abcdefgh", 3, GFX_FIT_AFTER, 3},
      {"abcdefgh", 0, GFX_FIT_CHARS, 0},        // not even one character
      {"abcdefgh", 0, GFX_FIT_BEFORE, 0},
      {"abcdefgh", 0, GFX_FIT_AFTER, 0},
      {"a\tb\nc", 2, GFX_FIT_AFTER, 1},         // tab and LF are white space
  };
  for (const auto &c : cases)
    EXPECT_EQ(fit(c.text, width(c.chars), c.mode), c.expect)
        << c.text << " in " << c.chars << " mode " << c.mode;
}

TEST_F(GfxTextTest, TextOutDrawsFromTheBaselineAndAdvances) {
  gfx_move_to(dc_, 0, 0);
  geo_point origin;
  gfx_get_pos(dc_, &origin);
  int16_t x0, yb;
  {
    gfx_dc_lock d(dc_);
    gfx_point_to_device(d.dc, &origin, &x0, &yb);
  }
  // A baseline well inside the bitmap: 40 pixels from the top.
  geo_point base;
  {
    gfx_dc_lock d(dc_);
    gfx_point_from_device(d.dc, &base, 10, 40);
  }
  gfx_move_to(dc_, base.x, base.y);
  gfx_text_out(dc_, "HHH", 3);
  geo_point after;
  gfx_get_pos(dc_, &after);
  int16_t ax, ay;
  {
    gfx_dc_lock d(dc_);
    gfx_point_to_device(d.dc, &after, &ax, &ay);
  }
  EXPECT_EQ(ax, 10 + 3 * advance_);
  EXPECT_EQ(ay, 40);
  // Ink only in the cell above the baseline, within the advance.
  std::string pic = picture(dc_, 240, 60);
  int ascent_px = fix_mul(font_.ascent, gfx_dc_lock(dc_)->device_scale_y);
  int inside = 0, outside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 240; ++x) {
      if (pic[size_t(y * 241 + x)] != '#') continue;
      bool in = x >= 10 && x < 10 + 3 * advance_ && y >= 40 - ascent_px && y < 40;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

TEST_F(GfxTextTest, EllipsisCutsOrDrawsNothing) {
  geo_point base;
  {
    gfx_dc_lock d(dc_);
    gfx_point_from_device(d.dc, &base, 0, 40);
  }
  auto drawn = [&](int32_t max_width) {
    gfx_move_to(dc_, base.x, base.y);
    gfx_text_out_ellipsis(dc_, "abcdefghij", 10, max_width);
    geo_point p;
    gfx_get_pos(dc_, &p);
    int16_t x, y;
    gfx_dc_lock d(dc_);
    gfx_point_to_device(d.dc, &p, &x, &y);
    return x / advance_;  // characters drawn
  };
  EXPECT_EQ(drawn(width(10)), 10);            // fits whole
  // Room for "..." and six advances, but each extent counts a pixel more,
  // so five characters go before the dots.
  EXPECT_EQ(drawn(width(9)), 5 + 3);
  EXPECT_EQ(drawn(width(9) + fix_mul(1, ws_)), 6 + 3);
  EXPECT_EQ(drawn(width(3) - 1), 0);          // "..." itself does not fit
  EXPECT_GT(count(picture(dc_, 240, 60), '#'), 0);
}

TEST_F(GfxTextTest, TextBoxIndentsLaterLinesAndCountsLines) {
  const char *t = "aaaa bbbb cccc dddd";
  auto lines = [&](int16_t align, int16_t flags, const char *text) {
    geo_rect r{0, 0, width(9), 10000};
    int32_t y = -1;
    gfx_text_box(dc_, &r, text, &font_, &y, flags, align);
    return (10000 - y) / font_.line_height;
  };
  EXPECT_EQ(lines(0, 0, t), 2);  // centred: nine characters a line
  EXPECT_EQ(lines(1, 0, t), 3);  // 2 mm indent leaves eight after the first line
  EXPECT_EQ(lines(2, 0, t), 3);
  EXPECT_EQ(lines(1, 0, ""), 1);  // an empty text is one empty line
  EXPECT_EQ(lines(1, GFX_TEXT_ZOOMED, ""), 1);
  EXPECT_EQ(count(picture(dc_, 240, 60), '#'), 0);  // and draws nothing
  EXPECT_EQ(lines(0, 0, "   "), 0);
}

TEST_F(GfxTextTest, TextBoxLabelGrowsAroundTheText) {
  geo_rect r{1000, 1000, 1100, 1200};
  int32_t y = 0;
  gfx_text_box(dc_, &r, "abcd", &font_, &y, GFX_TEXT_LABEL, 0);
  EXPECT_EQ(r.x_max - r.x_min, width(4));
  EXPECT_EQ(r.x_min, 1000 + 50 - width(4) / 2);
  EXPECT_EQ(r.y_min, 1000 - font_.line_height / 2);
  EXPECT_EQ(r.y_max, 1200 + font_.line_height / 2);
  EXPECT_EQ(y, r.y_min);
  gfx_text_box(dc_, &r, "abcd", &font_, &y, GFX_TEXT_LABEL | GFX_TEXT_SIZE, 0);
  EXPECT_EQ(r.x_min, 0);
  EXPECT_EQ(r.x_max, width(4));
  EXPECT_EQ(r.y_max, font_.line_height);
}

TEST_F(GfxTextTest, LineTakesOneCharacterAtLeastButNotPastTheEnd) {
  int32_t w = 0;
  EXPECT_EQ(gfx_text_line(dc_, "abc def", 0, 0, &w, 0), 1);
  EXPECT_EQ(gfx_text_line(dc_, "abc def", width(5), 0, &w, 0), 3);
  EXPECT_EQ(w, width(3));
  EXPECT_EQ(gfx_text_line(dc_, "abc", 0, 3, &w, 0), 3);
}

}  // namespace
}  // namespace gfx_test

namespace gfx_test {
namespace {

mm_handle text_handle(const std::string &s) {
  mm_handle h = mm_alloc(1, uint32_t(s.size() + 1));
  std::memcpy(mm_deref(h, 1), s.c_str(), s.size() + 1);
  return h;
}

TEST_F(GfxTextTest, BlockExtentMeasuresEachParagraphAsOneLine) {
  mm_handle t = text_handle("abc\r\nabcdef ghi\r\n");
  geo_rect r{1, 2, 3, 4};
  gfx_font other{"Courier New", 20, 0, 0, 0, 0, 0, 0, 0};
  gfx_text_block_extent(dc_, t, &other, &r);
  gfx_font f20 = other;
  gfx_set_font(dc_, &f20);
  int32_t w, h;
  gfx_text_extent(dc_, "abcdef ghi", 10, &w, &h);
  EXPECT_EQ(r.x_min, 0);
  EXPECT_EQ(r.y_min, 0);
  EXPECT_EQ(r.x_max, w);
  EXPECT_EQ(r.y_max, 3 * h);  // the empty last paragraph counts
  mm_free(t, 0);
}

TEST_F(GfxTextTest, BlockFillsClipsAndStopsBelowTheRectangle) {
  gfx_color red{0xFFFF, 0, 0};
  gfx_set_back_color(dc_, &red);
  mm_handle t = text_handle("aaaa bbbb\r\ncccc dddd eeee");
  // Five characters a line; room for the tops of exactly three lines.
  int32_t top = 1600;
  geo_rect r{0, top - 3 * font_.line_height + 1, width(5), top};
  gfx_text_block(dc_, t, &font_, &r);
  mm_free(t, 0);
  std::string pic = picture(dc_, 240, 60);
  RECT d;
  {
    gfx_dc_lock l(dc_);
    gfx_rect_to_device(l.dc, &r, &d);
  }
  int line_px = fix_mul(font_.line_height, gfx_dc_lock(dc_)->device_scale_y);
  int ink_rows_bands[4] = {0, 0, 0, 0};
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 240; ++x) {
      char c = pic[size_t(y * 241 + x)];
      // The fill covers the rectangle's edge pixels on all four sides.
      bool inside = x >= d.left && x <= d.right && y >= d.top && y <= d.bottom;
      if (!inside) {
        ASSERT_EQ(c, '.') << x << "," << y;  // clipped
        continue;
      }
      ASSERT_TRUE(c == '#' || c == 'r') << x << "," << y;
      if (c == '#') ink_rows_bands[std::min(3, (y - d.top) / line_px)]++;
    }
  EXPECT_GT(ink_rows_bands[0], 0);
  EXPECT_GT(ink_rows_bands[1], 0);
  EXPECT_GT(ink_rows_bands[2], 0);
  // The state is back: the colour and the clip of before.
  gfx_color c;
  gfx_get_color(dc_, &c);
  EXPECT_EQ(c.red, 0);
}

}  // namespace
}  // namespace gfx_test

namespace gfx_test {
namespace {

TEST_F(GfxTextTest, MetafileMeasuresAsTheScreen) {
  gfx_metafile_request req{{0, 0, 4000, 3000}, 0};
  int32_t mf = open(GFX_KIND_METAFILE, uintptr_t(&req));
  gfx_font f{"Courier New", 10, 0, 0, 0, 0, 0, 0, 0};
  gfx_set_font(mf, &f);
  EXPECT_EQ(f.line_height, font_.line_height);
  EXPECT_EQ(f.ascent, font_.ascent);
  int32_t w, h, bw, bh;
  gfx_text_extent(mf, "abcdefg", 7, &w, &h);
  gfx_text_extent(dc_, "abcdefg", 7, &bw, &bh);
  EXPECT_EQ(w, bw);
  EXPECT_EQ(h, bh);
  EXPECT_EQ(gfx_text_fit(mf, "abc def", 7, width(5), GFX_FIT_AFTER), 3);
  gfx_move_to(mf, 100, 1000);
  gfx_text_out(mf, "abc", 3);
  geo_point p;
  gfx_get_pos(mf, &p);
  // Back from device pixels: within a pixel of the exact advance.
  EXPECT_NEAR(p.x, 100 + fix_mul(3 * advance_, ws_), 27);
  EXPECT_NEAR(p.y, 1000, 27);
  close(mf);
  ASSERT_NE(req.picture, 0);
  gfx_picture_free(req.picture);
}

TEST_F(GfxTextTest, MarkedBoxDrawsTheRunInTheOtherStyleAndSwitchesBack) {
  geo_rect r{0, 0, width(20), 1500};
  int32_t y = 0;
  size_t fonts = pf_gdi_object_count();
  gfx_text_box_marked(dc_, &r, "bbbb bbbb", &font_, &y, 5, 4, GFX_FONT_BOLD, GFX_TEXT_ZOOMED, 1);
  EXPECT_EQ(y, 1500 - font_.line_height);
  gfx_font now;
  gfx_get_font(dc_, &now);
  EXPECT_EQ(now.style, 0);
  EXPECT_LE(pf_gdi_object_count(), fonts + 1);  // at most the bold one lives on as previous
  std::string pic = picture(dc_, 240, 60);
  int plain = 0, bold = 0;
  for (int yy = 0; yy < 60; ++yy)
    for (int x = 0; x < 240; ++x) {
      if (pic[size_t(yy * 241 + x)] != '#') continue;
      (x < 5 * advance_ ? plain : bold)++;
    }
  EXPECT_GT(plain, 0);
  EXPECT_GT(bold, plain);
}

}  // namespace
}  // namespace gfx_test
