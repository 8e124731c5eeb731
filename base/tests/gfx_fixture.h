// A fixture for the drawing-context tests: the memory manager and the
// graphics module started, small white bitmaps drawn through bitmap
// contexts with a window of one world unit per pixel, pixel read-back as a
// picture of characters, plain platform windows, and the GDI and memory
// counts checked back to where they started.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/mm.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace gfx_test {

inline LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(h, m, wp, lp); }

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    mm_module_init();
    gfx_init();
    objects_ = pf_gdi_object_count();
    dcs_ = pf_gdi_dc_count();
    handles_ = mm_stats_get().live_handles;
  }
  void TearDown() override {
    fw_select_context(0);
    for (int32_t &h : open_) gfx_dc_close(&h);
    for (HBITMAP b : bitmaps_) EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(mm_stats_get().live_handles, handles_);
    EXPECT_EQ(pf_gdi_object_count(), objects_);
    EXPECT_EQ(pf_gdi_dc_count(), dcs_);
    gfx_term();
    mm_module_term();
    pf_harness_reset();
  }

  // A white w x h bitmap (deleted at the end of the test).
  HBITMAP white_bitmap(int w, int h) {
    HDC mem = CreateCompatibleDC(0);
    HBITMAP b = CreateCompatibleBitmap(mem, w, h);
    HGDIOBJ old = SelectObject(mem, b);
    RECT r{0, 0, w, h};
    FillRect(mem, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    SelectObject(mem, old);
    DeleteDC(mem);
    bitmaps_.push_back(b);
    return b;
  }

  // A context over a new white w x h bitmap whose window makes one world
  // unit one pixel: world (x, y) is device (x, h - y). Closed at the end.
  int32_t pixel_context(int w, int h) {
    int32_t dc = open(GFX_KIND_BITMAP, white_bitmap(w, h));
    geo_rect win{0, 0, w, h};
    gfx_set_window(dc, &win);
    return dc;
  }

  int32_t open(int16_t kind, uintptr_t source) {
    int32_t h = 0;
    gfx_dc_open(&h, kind, source);
    open_.push_back(h);
    return h;
  }
  // Closes a context opened by open() before the end of the test.
  void close(int32_t h) {
    for (int32_t &o : open_)
      if (o == h) gfx_dc_close(&o);
  }

  // A visible popup window whose client area is w x h, at x, y on the screen.
  HWND window(int w, int h, int x = 0, int y = 0) {
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = plain_proc;
      wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = "GFXPLAIN";
      registered = RegisterClass(&wc) != 0;
    }
    HWND hw = CreateWindow("GFXPLAIN", "", WS_POPUP | WS_VISIBLE, x, y, w, h, 0, 0, 1, nullptr);
    EXPECT_TRUE(hw);
    pf_harness_pump();
    return hw;
  }

  static HDC device(int32_t h) { return gfx_dc_lock(h)->device; }

  // The pixels of the context's device: '#' black, '.' white, 'r' red,
  // '?' other; one line per row.
  static std::string picture(int32_t h, int w, int ht) {
    HDC d = device(h);
    std::string s;
    for (int y = 0; y < ht; ++y) {
      for (int x = 0; x < w; ++x) s += code(GetPixel(d, x, y));
      s += '\n';
    }
    return s;
  }
  static char code(COLORREF c) {
    switch (c) {
      case RGB(0, 0, 0): return '#';
      case RGB(255, 255, 255): return '.';
      case RGB(255, 0, 0): return 'r';
      default: return '?';
    }
  }
  static int count(const std::string &pic, char c) {
    int n = 0;
    for (char p : pic) n += p == c;
    return n;
  }

 private:
  std::vector<int32_t> open_;
  std::vector<HBITMAP> bitmaps_;
  size_t objects_ = 0, dcs_ = 0;
  uint64_t handles_ = 0;
};

}  // namespace gfx_test
