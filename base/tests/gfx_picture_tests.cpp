// Tests of stored pictures drawn and sized, bitmaps drawn at their natural
// size, and the clipboard layer: pictures and 1252 text through the
// clipboard and back, and what it refuses.
#include <cstring>
#include <vector>

#include "base/fix.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_picture.h"
#include "base/tests/gfx_fixture.h"
#include "platform/kernel.h"

namespace {

class PictureTest : public gfx_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    pf_clipboard_reset();
    globals_ = pf_global_count();
    metafiles_ = pf_gdi_metafile_count();
  }
  void TearDown() override {
    pf_clipboard_reset();
    pf_clipboard_desktop_set(false);
    for (int32_t h : handles_) mm_free(mm_handle(h), 0);
    EXPECT_EQ(pf_global_count(), globals_);
    EXPECT_EQ(pf_gdi_metafile_count(), metafiles_);
    GfxTest::TearDown();
  }
  // A memory handle with the bytes (freed at the end of the test).
  int32_t handle(const void *bytes, uint32_t n) {
    mm_handle h = mm_alloc(1, n);
    std::memcpy(mm_deref(h, 1), bytes, n);
    handles_.push_back(int32_t(h));
    return int32_t(h);
  }
  int32_t keep(int32_t h) {
    handles_.push_back(h);
    return h;
  }
  // A picture recorded from a 20 x 15 mm area with its bottom-left quarter
  // filled black.
  int32_t quarter_picture() {
    gfx_metafile_request req{{0, 0, 2000, 1500}, 0};
    int32_t h = open(GFX_KIND_METAFILE, uintptr_t(&req));
    geo_rect q{0, 0, 1000, 750};
    gfx_fill_rect(h, &q);
    close(h);
    return keep(req.picture);
  }
  // The picture drawn over the whole of a new 40 x 30 pixel context.
  std::string drawn(int32_t picture) {
    int32_t dc = pixel_context(40, 30);
    geo_rect all{0, 0, 40, 30};
    EXPECT_EQ(gfx_draw_picture(dc, picture, &all), 1);
    return picture_of(dc);
  }
  static std::string picture_of(int32_t dc) { return picture(dc, 40, 30); }
  static char at(const std::string &pic, int x, int y) { return pic[size_t(y * 41 + x)]; }

  std::vector<int32_t> handles_;
  size_t globals_ = 0, metafiles_ = 0;
};

TEST_F(PictureTest, PictureThroughTheClipboardDrawsTheSamePixels) {
  int32_t original = quarter_picture();
  std::string before = drawn(original);
  // Stretched into the rectangle, y up: the bottom-left quarter is black.
  EXPECT_EQ(at(before, 5, 25), '#');
  EXPECT_EQ(at(before, 18, 16), '#');
  EXPECT_EQ(at(before, 5, 5), '.');
  EXPECT_EQ(at(before, 30, 25), '.');
  EXPECT_NEAR(count(before, '#'), 20 * 15, 40);

  ASSERT_EQ(gfx_clipboard_open(), 1);
  gfx_clipboard_empty();
  ASSERT_EQ(gfx_clipboard_put(original, GFX_CLIP_PICTURE), 1);
  gfx_clipboard_close();

  ASSERT_EQ(gfx_clipboard_open(), 1);
  int16_t format = 0;
  ASSERT_EQ(gfx_clipboard_next_format(&format), 1);
  EXPECT_EQ(format, GFX_CLIP_PICTURE);
  EXPECT_EQ(gfx_clipboard_next_format(&format), 0);
  int32_t pasted = 0;
  ASSERT_EQ(gfx_clipboard_get(&pasted, GFX_CLIP_PICTURE), 1);
  keep(pasted);
  // A second paste is a second copy: the clipboard keeps its metafile.
  int32_t again = 0;
  ASSERT_EQ(gfx_clipboard_get(&again, GFX_CLIP_PICTURE), 1);
  keep(again);
  gfx_clipboard_close();

  EXPECT_EQ(mm_size(mm_handle(pasted)), mm_size(mm_handle(original)));
  EXPECT_EQ(drawn(pasted), before);
  EXPECT_EQ(drawn(again), before);
}

TEST_F(PictureTest, TextRoundTripKeepsCodePage1252) {
  pf_clipboard_desktop_set(true);
  // "Café – 10 € «ok»" and the NUL.
  const char text[] = "Caf\xE9 \x96 10 \x80 \xABok\xBB";
  int32_t h = handle(text, sizeof text);
  ASSERT_EQ(gfx_clipboard_open(), 1);
  gfx_clipboard_empty();
  ASSERT_EQ(gfx_clipboard_put(h, GFX_CLIP_TEXT), 1);
  gfx_clipboard_close();
  // Forget the in-process copy: the text comes back from the desktop's
  // clipboard, as UTF-8 converted to 1252.
  pf_clipboard_reset();
  ASSERT_EQ(gfx_clipboard_open(), 1);
  EXPECT_EQ(gfx_clipboard_has(GFX_CLIP_TEXT), 1);
  EXPECT_EQ(gfx_clipboard_has(GFX_CLIP_PICTURE), 0);
  int32_t back = 0;
  ASSERT_EQ(gfx_clipboard_get(&back, GFX_CLIP_TEXT), 1);
  keep(back);
  gfx_clipboard_close();
  ASSERT_EQ(mm_size(mm_handle(back)), sizeof text);
  EXPECT_EQ(std::memcmp(mm_deref(mm_handle(back), 0), text, sizeof text), 0);
}

TEST_F(PictureTest, ClipboardRefusesOversizedBlocksBadExtentsAndOtherFormats) {
  // Text blocks: up to 32768 bytes taken whole, bytes after the NUL included.
  for (uint32_t n : {32768u, 32769u, 40000u}) {
    std::vector<char> bytes(n, 'x');
    bytes[0] = 'a';
    bytes[1] = 0;
    int32_t h = handle(bytes.data(), n);
    ASSERT_TRUE(gfx_clipboard_open());
    gfx_clipboard_empty();
    ASSERT_EQ(gfx_clipboard_put(h, GFX_CLIP_TEXT), 1) << n;
    int32_t got = 0;
    int16_t ok = gfx_clipboard_get(&got, GFX_CLIP_TEXT);
    gfx_clipboard_close();
    EXPECT_EQ(ok, n <= 32768 ? 1 : 0) << n;
    if (ok) {
      EXPECT_EQ(mm_size(mm_handle(got)), n);
      mm_free(mm_handle(got), 0);
    }
  }
  // A block of 64 KB placed by another program.
  HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, 65536);
  ASSERT_TRUE(gfx_clipboard_open());
  gfx_clipboard_empty();
  ASSERT_EQ(SetClipboardData(CF_TEXT, big), big);
  int32_t none = 0;
  EXPECT_EQ(gfx_clipboard_get(&none, GFX_CLIP_TEXT), 0);
  gfx_clipboard_close();
  // Pictures whose extents give no size are refused, as is a short block.
  struct extent_case { int16_t x, y; DWORD block; };
  for (extent_case c : {extent_case{0, 100, 8}, {100, -1, 8}, {-5, -5, 8}, {100, 100, 6}}) {
    HDC rec = CreateMetaFile(nullptr);
    METAFILEPICT mfp{MM_ANISOTROPIC, c.x, c.y, CloseMetaFile(rec)};
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, c.block);
    std::memcpy(GlobalLock(g), &mfp, c.block);
    GlobalUnlock(g);
    ASSERT_TRUE(gfx_clipboard_open());
    gfx_clipboard_empty();
    ASSERT_EQ(SetClipboardData(CF_METAFILEPICT, g), g);
    int32_t got = 0;
    EXPECT_EQ(gfx_clipboard_get(&got, GFX_CLIP_PICTURE), 0) << c.x << " " << c.y;
    gfx_clipboard_close();
    if (c.block < sizeof mfp) DeleteMetaFile(mfp.hMF);  // the clipboard never saw it
  }
  // A picture stored without its bits cannot be put; nor can any format
  // but the two, nor anything while the clipboard is closed.
  int16_t header[4] = {MM_ANISOTROPIC, 100, 100, 0};
  int32_t bare = handle(header, sizeof header);
  const char t[] = "t";
  int32_t text = handle(t, sizeof t);
  ASSERT_TRUE(gfx_clipboard_open());
  gfx_clipboard_empty();
  EXPECT_EQ(gfx_clipboard_put(bare, GFX_CLIP_PICTURE), 0);
  EXPECT_EQ(gfx_clipboard_put(text, 3), 0);
  EXPECT_EQ(gfx_clipboard_has(0), 0);
  int32_t got = 0;
  EXPECT_EQ(gfx_clipboard_get(&got, 7), 0);
  gfx_clipboard_close();
  EXPECT_EQ(gfx_clipboard_put(text, GFX_CLIP_TEXT), 0);
  EXPECT_EQ(gfx_clipboard_format(GFX_CLIP_PICTURE), UINT(CF_METAFILEPICT));
  EXPECT_EQ(gfx_clipboard_format(GFX_CLIP_TEXT), UINT(CF_TEXT));
  EXPECT_EQ(gfx_clipboard_format(3), 0u);
}

TEST_F(PictureTest, PictureSizeByMappingMode) {
  struct size_case { int16_t mm, x, y; int32_t w, h; };
  const size_case cases[] = {
      {MM_TEXT, 96, 48, 2540, 1270},          // screen pixels at 96 dpi
      {MM_LOMETRIC, 100, 10, 1000, 100},
      {MM_HIMETRIC, 1234, 567, 1234, 567},
      {MM_LOENGLISH, 100, 10, 2540, 254},
      {MM_HIENGLISH, 1000, 100, 2540, 254},
      {MM_TWIPS, 1440, 720, 2540, 1270},
      {MM_ANISOTROPIC, 32767, 24575, 32767, 24575},
  };
  for (const size_case &c : cases) {
    int16_t header[4] = {c.mm, c.x, c.y, 0};
    geo_rect r{-1, -1, -1, -1};
    gfx_picture_size(0, handle(header, sizeof header), &r);
    EXPECT_EQ(r.x_min, 0);
    EXPECT_EQ(r.y_min, 0);
    EXPECT_EQ(r.x_max, c.w) << c.mm;
    EXPECT_EQ(r.y_max, c.h) << c.mm;
  }
  // A recorded 400 x 300 mm area.
  gfx_metafile_request req{{0, 0, 40000, 30000}, 0};
  close(open(GFX_KIND_METAFILE, uintptr_t(&req)));
  geo_rect r;
  gfx_picture_size(0, keep(req.picture), &r);
  EXPECT_EQ(r.x_max, 32767);
  EXPECT_EQ(r.y_max, 24575);
}

TEST_F(PictureTest, PictureOnAMetafileContextAndWithoutBitsDrawsNothing) {
  int32_t picture = quarter_picture();
  gfx_metafile_request req{{0, 0, 2000, 1500}, 0};
  int32_t mf = open(GFX_KIND_METAFILE, uintptr_t(&req));
  geo_rect all{0, 0, 2000, 1500};
  EXPECT_EQ(gfx_draw_picture(mf, picture, &all), 0);
  close(mf);
  keep(req.picture);
  int32_t empty = 0;
  {
    gfx_metafile_request r2{{0, 0, 2000, 1500}, 0};
    close(open(GFX_KIND_METAFILE, uintptr_t(&r2)));
    empty = keep(r2.picture);
  }
  EXPECT_EQ(mm_size(mm_handle(req.picture)), mm_size(mm_handle(empty)));
  int16_t header[4] = {MM_ANISOTROPIC, 100, 100, 0};
  int32_t dc = pixel_context(40, 30);
  geo_rect px{0, 0, 40, 30};
  EXPECT_EQ(gfx_draw_picture(dc, handle(header, sizeof header), &px), 0);
  EXPECT_EQ(count(picture_of(dc), '#'), 0);
}

TEST_F(PictureTest, BitmapWithEmptyRectangleDrawsAtItsScreenSize) {
  // A black 4 x 3 bitmap: 106 x 79 world units at 96 dpi.
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(mem, 4, 3);
  HGDIOBJ old = SelectObject(mem, bm);
  RECT all{0, 0, 4, 3};
  FillRect(mem, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  geo_rect size;
  gfx_bitmap_size(0, bm, &size);
  EXPECT_EQ(size.x_max, 106);
  EXPECT_EQ(size.y_max, 79);
  int32_t dc = pixel_context(120, 90);
  geo_rect at{2, 2, 2, 2};  // empty: (2, 2) is the bottom-left corner
  gfx_draw_bitmap(dc, bm, &at);
  std::string pic = picture(dc, 120, 90);
  auto px = [&](int x, int y) { return pic[size_t(y * 121 + x)]; };
  EXPECT_EQ(px(2, 87), '#');
  EXPECT_EQ(px(107, 9), '#');
  EXPECT_EQ(px(1, 50), '.');
  EXPECT_EQ(px(108, 50), '.');
  EXPECT_EQ(px(50, 8), '.');
  EXPECT_EQ(px(50, 88), '.');
  EXPECT_EQ(count(pic, '#'), 106 * 79);
  gfx_delete_object(bm);
  EXPECT_EQ(gfx_load_bitmap(12345), 0);
}

}  // namespace
