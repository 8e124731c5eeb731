// Tests of the font side: the device font lists, the LOGFONT of a font for
// a device (height, style, character set) and OEM-only faces.
#include <cstring>
#include <vector>

#include "base/gfx_font.h"
#include "base/tests/gfx_fixture.h"

namespace gfx_test {
namespace {

// One list entry copied out of the block, so tests can compare entries by value.
struct listed {
  std::string face;
  uint16_t flags;
  std::vector<int16_t> sizes;
};

// Passing null to gfx_font_list_next gives the first entry, and passing an entry gives the one
// after it. Each call also points sizes at that entry's e->count point sizes, which are copied
// before the next step moves the pointer.
std::vector<listed> read_list(mm_handle list) {
  std::vector<listed> out;
  const int16_t *sizes;
  for (auto *e = gfx_font_list_next(list, nullptr, &sizes); e;
       e = gfx_font_list_next(list, e, &sizes))
    out.push_back({e->face, e->flags, std::vector<int16_t>(sizes, sizes + e->count)});
  // The block's first int16_t holds the number of entries, which must agree with the walk.
  EXPECT_EQ(*static_cast<int16_t *>(mm_deref(list, 0)), int16_t(out.size()));
  return out;
}

TEST_F(GfxTest, ScreenFontListPutsTrueTypeFirstWithRasterSizes) {
  ASSERT_NE(gfx_screen_font_list, 0u);
  std::vector<listed> l = read_list(gfx_screen_font_list);
  ASSERT_GE(l.size(), 4u);
  // TrueType faces first, with no sizes; then the raster faces.
  size_t first_raster = 0;
  while (first_raster < l.size() && l[first_raster].sizes.empty()) ++first_raster;
  // An entry without sizes after the first raster face would mean the two groups are mixed.
  for (size_t i = first_raster; i < l.size(); ++i) EXPECT_FALSE(l[i].sizes.empty()) << l[i].face;
  auto find = [&](const char *f) -> const listed * {
    for (const listed &e : l)
      if (e.face == f) return &e;
    return nullptr;
  };
  ASSERT_TRUE(find("Courier New"));
  // find returns a pointer into l, so subtracting l.data() gives the entry's index.
  EXPECT_LT(find("Courier New") - l.data(), ptrdiff_t(first_raster));
  ASSERT_TRUE(find("Helv"));
  EXPECT_EQ(find("Helv")->sizes, (std::vector<int16_t>{8, 10, 12, 14, 18, 24}));
  EXPECT_EQ(find("Helv")->flags, 0);
  ASSERT_TRUE(find("Terminal"));
  EXPECT_EQ(find("Terminal")->flags, GFX_FONT_LIST_NO_ANSI);
  EXPECT_EQ(find("Terminal")->sizes, (std::vector<int16_t>{9, 12}));
}

TEST_F(GfxTest, PrinterModeListLeavesOutTheScreensFaces) {
  HDC screen = GetDC(0);
  // With 1 as the second argument, faces the screen already has are left out. Listing the screen
  // itself must therefore give nothing.
  mm_handle list = gfx_font_list_build(screen, 1);
  ReleaseDC(0, screen);
  EXPECT_TRUE(read_list(list).empty());
  // TearDown compares live handle counts, so this list has to be freed here.
  mm_free(list, 0);
}

TEST_F(GfxTest, LogfontHeightStyleAndCharacterSet) {
  // Pixels per world unit in 16.16 fixed point, with 2540 units to the inch: 19660800 / 2540 gives
  // 7740, about 0.118.
  const fix16 printer_300 = fix16(300 * 65536 / 2540);
  // Heights are negative because LOGFONT then measures the characters, not the cell. "Terminal"
  // and "terminal" differ in character set because the face is matched by exact case; an unknown
  // face gets ANSI.
  struct {
    const char *face;
    int16_t size;
    uint16_t style;
    fix16 scale;
    int16_t height, weight;
    BYTE italic, underline, strike, charset;
  } cases[] = {
      {"Courier New", 10, 0, gfx_screen_scale.device_y, -13, FW_NORMAL, 0, 0, 0, ANSI_CHARSET},
      {"Courier New", 10, 0, printer_300, -41, FW_NORMAL, 0, 0, 0, ANSI_CHARSET},
      {"Helv", 8, GFX_FONT_BOLD | GFX_FONT_ITALIC, gfx_screen_scale.device_y, -11, FW_BOLD, 1, 0, 0,
       ANSI_CHARSET},
      {"Arial", 12, GFX_FONT_UNDERLINE | GFX_FONT_STRIKEOUT | GFX_FONT_OUTLINE,
       gfx_screen_scale.device_y, -16, FW_NORMAL, 0, 1, 1, ANSI_CHARSET},
      {"Terminal", 9, 0, gfx_screen_scale.device_y, -12, FW_NORMAL, 0, 0, 0, OEM_CHARSET},
      {"terminal", 9, 0, gfx_screen_scale.device_y, -12, FW_NORMAL, 0, 0, 0, ANSI_CHARSET},
      {"No Such Face", 9, 0, gfx_screen_scale.device_y, -12, FW_NORMAL, 0, 0, 0, ANSI_CHARSET},
  };
  for (const auto &c : cases) {
    gfx_font f{};
    std::strncpy(f.face, c.face, sizeof f.face - 1);
    f.size = c.size;
    f.style = c.style;
    LOGFONT lf;
    // The filler makes a field that gfx_font_logfont leaves unwritten fail its check, lfWidth for
    // example.
    std::memset(&lf, 0x5A, sizeof lf);
    gfx_font_logfont(&f, 0, c.scale, &lf);
    SCOPED_TRACE(c.face);
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfItalic, c.italic);
    EXPECT_EQ(lf.lfUnderline, c.underline);
    EXPECT_EQ(lf.lfStrikeOut, c.strike);
    EXPECT_EQ(lf.lfCharSet, c.charset);
    EXPECT_EQ(lf.lfWidth, 0);
    EXPECT_STREQ(lf.lfFaceName, c.face);
  }
}

TEST_F(GfxTest, OemOnlyFaceRealisesAsOem) {
  int32_t dc = open(GFX_KIND_BITMAP, white_bitmap(20, 20));
  gfx_font f{"Terminal", 9, 0, 0, 0, 0, 0, 0, 0};
  gfx_set_font(dc, &f);
  // gfx_set_font writes the flag back into the caller's font.
  EXPECT_EQ(f.oem, 1);
  gfx_font c{"Courier New", 9, 0, 0, 0, 0, 0, 0, 0};
  gfx_set_font(dc, &c);
  EXPECT_EQ(c.oem, 0);
}

TEST(GfxFontSet, SplitsSizeAndStyleAndCutsTheFace) {
  gfx_font f;
  // Non-zero filler shows that line_height and the face's terminator are really written.
  std::memset(&f, 0x7F, sizeof f);
  // The style travels in the high word and the size in the low one: 0x82 is bold plus strikeout,
  // 14 the size.
  gfx_font_set(&f, "An overly long face name beyond thirty-one", (int32_t(0x82) << 16) | 14);
  EXPECT_EQ(f.size, 14);
  EXPECT_EQ(f.style, GFX_FONT_BOLD | GFX_FONT_STRIKEOUT);
  EXPECT_EQ(std::strlen(f.face), 31u);
  EXPECT_EQ(f.line_height, 0);
}

}  // namespace
}  // namespace gfx_test
