// A fixture for the GDI tests: a memory DC over a small white bitmap, pixel
// read-back as a picture of characters, and the object counts checked back
// to where they started.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "platform/pf_internal.h"

namespace gdi_test {

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_qt_app();
    objects_ = pf_gdi_object_count();
    dcs_ = pf_gdi_dc_count();
    metafiles_ = pf_gdi_metafile_count();
    dc_ = make_dc(16, 12, &bitmap_, &old_bitmap_);
  }
  void TearDown() override {
    free_dc(dc_, bitmap_, old_bitmap_);
    EXPECT_EQ(pf_gdi_object_count(), objects_);
    EXPECT_EQ(pf_gdi_dc_count(), dcs_);
    EXPECT_EQ(pf_gdi_metafile_count(), metafiles_);
  }

  // A memory DC over a new white w x h bitmap.
  static HDC make_dc(int w, int h, HBITMAP *bm, HGDIOBJ *old) {
    HDC dc = CreateCompatibleDC(0);
    *bm = CreateCompatibleBitmap(dc, w, h);
    *old = SelectObject(dc, *bm);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    return dc;
  }
  static void free_dc(HDC dc, HBITMAP bm, HGDIOBJ old) {
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bm));
  }

  // Row y of the DC from x0 to x1 inclusive: '#' black, '.' white, 'r' red,
  // 'g' green, 'b' blue, '?' other.
  static std::string row(HDC dc, int y, int x0, int x1) {
    std::string s;
    for (int x = x0; x <= x1; ++x) s += code(GetPixel(dc, x, y));
    return s;
  }
  static char code(COLORREF c) {
    switch (c) {
      case RGB(0, 0, 0): return '#';
      case RGB(255, 255, 255): return '.';
      case RGB(255, 0, 0): return 'r';
      case RGB(0, 255, 0): return 'g';
      case RGB(0, 0, 255): return 'b';
      default: return '?';
    }
  }
  // Every row of the DC.
  static std::string picture(HDC dc, int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y) s += row(dc, y, 0, w - 1) + "\n";
    return s;
  }
  // Whether two DCs hold the same pixels over w x h.
  static bool same_pixels(HDC a, HDC b, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (GetPixel(a, x, y) != GetPixel(b, x, y)) return false;
    return true;
  }

  HDC dc_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ old_bitmap_ = 0;

 private:
  size_t objects_ = 0, dcs_ = 0, metafiles_ = 0;
};

}  // namespace gdi_test
