// Tests of window placement in screen world units on the harness's 1024 x
// 768 screen at 96 dpi (2540 world units = 96 pixels).
#include <cstdlib>

#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "framework/fw_place.h"
#include "framework/tests/fw_fixture.h"

using namespace fw_test;

namespace {

// Whole multiples fall on whole pixels, 3 * INCH on 288, so the tests can expect exact pixel
// positions for them.
constexpr int32_t INCH = 2540;  // world units per 96 pixels

// The whole window with its frame, in screen pixels. Here y grows downwards, so top is the smaller
// value, while in a geo_rect y grows upwards from the bottom of the screen.
RECT window_rect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// World y is counted up from the bottom edge, so pixel row y lies 768 - y pixels high: row 672 is
// 96 pixels up, one INCH, and row 768, just below the screen, is 0.
TEST_F(FwTest, ScreenPointsConvertBothWays) {
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  struct {
    int16_t x, y;
    int32_t wx, wy;
  } cases[] = {
      {0, 767, 0, fix_mul(1, gfx_screen_scale.world_y)},  // bottom-left pixel: one pixel up
      {0, 768, 0, 0},
      {96, 672, INCH, INCH},
      {1023, 0, fix_mul(1023, gfx_screen_scale.world_x), fix_mul(768, gfx_screen_scale.world_y)},
  };
  for (auto &c : cases) {
    int16_t in[2] = {c.x, c.y};
    int32_t w[2];
    fw_screen_to_world(w, in);
    EXPECT_EQ(w[0], c.wx) << c.x << "," << c.y;
    EXPECT_EQ(w[1], c.wy) << c.x << "," << c.y;
    int16_t back[2];
    // The way back has to round to the pixel it came from, even where one pixel is about 26.5
    // world units and its world value is not exact.
    fw_world_to_screen(w, back);
    EXPECT_EQ(back[0], c.x);
    EXPECT_EQ(back[1], c.y);
  }
}

TEST_F(FwTest, SetRectByRectanglePointAndClientArea) {
  HWND w = window("w", FW_KIND_DIALOG, 0, 0, 0, 0, 0, RECT{10, 20, 310, 220});
  // 0x10: the whole window on the world rectangle (1..3 inches wide, 1..2 high).
  geo_rect r{INCH, INCH, 3 * INCH, 2 * INCH};
  // The y axis flips: y_min, 1 inch, gives the bottom edge at 768 - 96 = 672, and y_max, 2 inches,
  // gives the top edge at 768 - 192 = 576.
  fw_set_rect(w, FW_PLACE_RECT, 0, &r);
  RECT px = window_rect(w);
  EXPECT_EQ(px.left, 96);
  EXPECT_EQ(px.right, 96 + 192);
  EXPECT_EQ(px.bottom, 768 - 96);
  EXPECT_EQ(px.top, 768 - 192);
  geo_rect back;
  int16_t state = -1;
  fw_get_rect(w, 0, &back, &state);
  EXPECT_EQ(state, FW_STATE_NORMAL);
  // A pixel is 2540 / 96, about 26.5 units, so 27 allows one pixel of rounding.
  EXPECT_LE(std::abs(back.x_min - r.x_min), 27);
  EXPECT_LE(std::abs(back.y_max - r.y_max), 27);

  // 0x20: the size stays, the bottom-left corner goes to the point.
  geo_rect p{2 * INCH, 3 * INCH, 0, 0};
  // Only x_min and y_min of p count here; the zeros in the other two fields do not shrink the
  // window. It stays 192 by 96 pixels, with its bottom at 480 and so its top at 384.
  fw_set_rect(w, FW_PLACE_POINT, 0, &p);
  RECT moved = window_rect(w);
  EXPECT_EQ(moved.left, 192);
  EXPECT_EQ(moved.bottom, 768 - 288);
  EXPECT_EQ(moved.right - moved.left, px.right - px.left);
  EXPECT_EQ(moved.bottom - moved.top, px.bottom - px.top);

  // 0x50: the client area on the rectangle, read back within a pixel.
  geo_rect c{INCH, INCH, 4 * INCH, 3 * INCH};
  fw_set_rect(w, FW_PLACE_RECT | FW_PLACE_CLIENT, 0, &c);
  geo_rect got;
  fw_get_rect(w, FW_PLACE_CLIENT, &got, nullptr);
  int32_t pixel = fix_mul(1, gfx_screen_scale.world_x);
  EXPECT_LE(std::abs(got.x_min - c.x_min), pixel);
  EXPECT_LE(std::abs(got.x_max - c.x_max), pixel);
  EXPECT_LE(std::abs(got.y_min - c.y_min), pixel);
  EXPECT_LE(std::abs(got.y_max - c.y_max), pixel);
  RECT whole = window_rect(w);
  // The client area alone takes 3 inches, 288 pixels. A window of just that width would mean that
  // the rectangle had been applied to the frame instead.
  EXPECT_GT(whole.right - whole.left, 288);  // the frame is around the client area
}

TEST_F(FwTest, CentreCascadeAndTheirTargets) {
  HWND ref = window("ref", FW_KIND_DIALOG, 0, 0, 0, 0, 0, RECT{100, 100, 500, 400});
  HWND w = window("w", FW_KIND_DIALOG, 0, 0, 0, 0, 0, RECT{0, 0, 200, 100});
  // With neither a reference window nor a rectangle, centring and cascading have nothing to
  // measure from, and both raise an error.
  EXPECT_EQ(err_protect([&] { fw_set_rect(w, FW_PLACE_CENTRE, 0, nullptr); }), FW_ERR_NO_TARGET);
  EXPECT_EQ(err_protect([&] { fw_set_rect(w, FW_PLACE_CASCADE, 0, nullptr); }), FW_ERR_NO_TARGET);
  // Centring takes the position from ref and the size from w, so no rectangle is passed. Both left
  // and top come to 200.
  fw_set_rect(w, FW_PLACE_CENTRE | FW_PLACE_REFERENCE, ref, nullptr);
  RECT r = window_rect(w);
  EXPECT_EQ(r.left, 100 + (400 - 200) / 2);
  EXPECT_EQ(r.top, 100 + (300 - 100) / 2);
  EXPECT_EQ(r.right - r.left, 200);
  // A cascaded window is shifted from ref's top-left corner by a scroll bar's width plus a frame
  // across, and by a caption plus a frame down, and keeps its size.
  fw_set_rect(w, FW_PLACE_CASCADE | FW_PLACE_REFERENCE, ref, nullptr);
  r = window_rect(w);
  EXPECT_EQ(r.left, 100 + GetSystemMetrics(SM_CXVSCROLL) + GetSystemMetrics(SM_CXFRAME));
  EXPECT_EQ(r.top, 100 + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME));
  EXPECT_EQ(r.bottom - r.top, 100);
  // No flags: nothing moves.
  fw_set_rect(w, 0, 0, nullptr);
  // r still holds the cascaded position read before the call without flags.
  EXPECT_EQ(window_rect(w).left, r.left);
}

TEST_F(FwTest, KeepInsideAndDesktopRelativeCoordinates) {
  HWND desk = window("desk", FW_KIND_DESKTOP, 0, 0, 0, 0, 0, RECT{200, 100, 800, 600});
  // Both placements below are checked against this window: the first against its client area, the
  // second against its outer frame.
  fw_desktop = desk;
  HWND doc = window("doc", FW_KIND_DOCUMENT, desk, 0, 0, 2, desk, RECT{0, 0, 100, 80});
  RECT client{};
  GetClientRect(desk, &client);
  // A rectangle far to the right and below, larger than the desktop's height.
  geo_rect big{20 * INCH, -20 * INCH, 21 * INCH, 20 * INCH};
  // The rectangle starts at 1920 pixels, beyond the 1024 of the screen, and is 40 inches or 3840
  // pixels high. The result is pushed left until its right edge meets the client area's, and its
  // height is cut to the client height, starting at the top.
  fw_set_rect(doc, FW_PLACE_RECT | FW_PLACE_INSIDE, 0, &big);
  RECT r = window_rect(doc);
  POINT o{0, 0};
  ClientToScreen(desk, &o);
  EXPECT_EQ(r.right, o.x + client.right);
  EXPECT_EQ(r.top, o.y);
  EXPECT_EQ(r.bottom - r.top, client.bottom);

  // 0x400: relative to the desktop frame's bottom-left corner.
  geo_rect at{INCH, INCH, 2 * INCH, 2 * INCH};
  fw_set_rect(doc, FW_PLACE_RECT | FW_PLACE_DESKTOP, 0, &at);
  r = window_rect(doc);
  // The offsets are taken from the desktop's window rectangle, frame included, and not from its
  // client area as in the case above.
  RECT d = window_rect(desk);
  EXPECT_EQ(r.left, d.left + 96);
  EXPECT_EQ(r.bottom, d.bottom - 96);
  geo_rect rel;
  fw_get_rect(doc, FW_PLACE_DESKTOP, &rel, nullptr);
  EXPECT_LE(std::abs(rel.x_min - INCH), 27);
  EXPECT_LE(std::abs(rel.y_min - INCH), 27);
}

// The size is read in three situations: without a context, with a context at its initial scale,
// which must give the same numbers, and with one whose window is twice its viewport.
TEST_F(FwTest, ClientSizeIsTheContextsAreaUnzoomed) {
  gfx_init();
  HWND w = window("w", FW_KIND_DOCUMENT, 0, 0, 0, 2, 0, RECT{0, 0, 300, 200});
  RECT c{};
  GetClientRect(w, &c);
  int32_t size[2];
  fw_get_client_size(w, size);  // no context yet: the client rectangle at the screen's scale
  EXPECT_EQ(size[0], fix_mul(c.right, gfx_screen_scale.world_x));
  EXPECT_EQ(size[1], fix_mul(c.bottom, gfx_screen_scale.world_y));
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_WINDOW, w);
  {
    // The record's dc field is what ties the context to the window. The braces end the lock before
    // fw_get_client_size is called on the same window.
    fw_record_lock r(fw_get_record(w));
    r->dc = dc;
  }
  int32_t plain[2];
  fw_get_client_size(w, plain);
  EXPECT_EQ(plain[0], size[0]);
  EXPECT_EQ(plain[1], size[1]);
  // A window twice the viewport (zoomed out by 2): the client shows twice as much.
  geo_rect view;
  gfx_get_viewport(dc, &view);
  // Twice the viewport's extent is mapped onto the same pixels, so a client area of 1000 units now
  // reads 2000; the tolerance of 2 covers rounding of the scale.
  geo_rect twice{0, 0, 2 * (view.x_max - view.x_min), 2 * (view.y_max - view.y_min)};
  gfx_set_window(dc, &twice);
  int32_t zoomed[2];
  fw_get_client_size(w, zoomed);
  EXPECT_LE(std::abs(zoomed[0] - 2 * plain[0]), 2);
  EXPECT_LE(std::abs(zoomed[1] - 2 * plain[1]), 2);
  gfx_dc_close(&dc);
  {
    // The context has just been closed, so its number must not stay in the record of a window that
    // lives on.
    fw_record_lock r(fw_get_record(w));
    r->dc = 0;
  }
  EXPECT_EQ(err_protect([&] { fw_get_client_size(GetDesktopWindow(), size); }), FW_ERR_NOT_FRAMEWORK);
  gfx_term();
}

TEST_F(FwTest, MaximisingPostsTheSystemCommandOnlyWhenNeeded) {
  HWND w = window("w", FW_KIND_DIALOG);
  // Messages left over from creating the window are handled first, so that the search below meets
  // only what fw_set_rect posts.
  pf_harness_pump();
  fw_set_rect(w, FW_PLACE_MAXIMISE, 0, nullptr);
  MSG msg;
  // PM_NOREMOVE leaves the command in the queue. The window is maximised only when the next pump
  // handles it, which is why IsZoomed is checked after that.
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(SC_MAXIMIZE));
  pf_harness_pump();
  EXPECT_TRUE(IsZoomed(w));
  int16_t state = 0;
  geo_rect r;
  fw_get_rect(w, 0, &r, &state);
  EXPECT_EQ(state, FW_STATE_MAXIMISED);
  // The window is already maximised, so a second request must leave no command in the queue.
  fw_set_rect(w, FW_PLACE_MAXIMISE, 0, nullptr);
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE));
  fw_set_rect(w, FW_PLACE_MINIMISE, 0, nullptr);
  pf_harness_pump();
  EXPECT_TRUE(IsIconic(w));
  fw_get_rect(w, 0, &r, &state);
  EXPECT_EQ(state, FW_STATE_MINIMISED);
}

// The number of bands is the square root of the count, rounded down, and the upper band takes the
// extra document: 5 gives two bands of 3 and 2, 4 gives 2 and 2, and 1 gives a single band.
TEST_F(FwTest, TilingMakesFloorSqrtBandsMostRecentFirst) {
  for (int n : {5, 4, 1}) {
    HWND desk = window("desk", FW_KIND_DESKTOP, 0, 0, 0, 0, 0, RECT{0, 0, 900, 700});
    std::vector<HWND> docs;
    for (int i = 0; i < n; ++i)
      docs.push_back(window("d" + std::to_string(i), FW_KIND_DOCUMENT, desk, 0, 0, 2, desk,
                            RECT{0, 0, 50, 50}));
    // Drops the messages logged while the windows were created, so that the count below covers the
    // tiling alone.
    take_log();
    fw_tile_documents(desk);
    log_t l = take_log();
    EXPECT_EQ(l.size(), size_t(n)) << n;  // one FM_TAILLE each
    // Registry order: the last created first. Group by top edge.
    std::map<LONG, std::vector<HWND>> bands;
    // Documents of one band must share exactly the same top edge to be grouped. The map is sorted
    // by that edge, so the sizes come out from the top band down.
    for (HWND d : docs) bands[window_rect(d).top].push_back(d);
    std::vector<size_t> sizes;
    for (auto &b : bands) sizes.push_back(b.second.size());
    std::vector<size_t> want = n == 5 ? std::vector<size_t>{3, 2}
                               : n == 4 ? std::vector<size_t>{2, 2}
                                        : std::vector<size_t>{1};
    EXPECT_EQ(sizes, want) << n;
    // The most recently active document is at the top left.
    RECT first = window_rect(docs.back());
    RECT client{};
    GetClientRect(desk, &client);
    POINT o{0, 0};
    ClientToScreen(desk, &o);
    EXPECT_LE(std::abs(first.left - o.x), 1) << n;
    EXPECT_LE(std::abs(first.top - o.y), 1) << n;
    // Widths are shared out within a band: with 5 documents the top band holds 3, and each gets a
    // third of the client width, give or take a pixel.
    EXPECT_LE(std::abs((first.right - first.left) - client.right / LONG(want[0])), 1) << n;
    // The documents go before their parent, since destroying the desktop first would destroy them
    // too and leave stale handles in docs.
    for (HWND d : docs) DestroyWindow(d);
    DestroyWindow(desk);
  }
}

// The four points cover the bare client area, a child window inside it, the caption and the space
// beside the document. Only the first two name the document.
TEST_F(FwTest, WindowAtCursorIsTheDocumentWhoseClientAreaHoldsThePointer) {
  HWND desk = window("desk", FW_KIND_DESKTOP, 0, 0, 0, 0, 0, RECT{0, 0, 800, 600});
  RECT dc{};
  GetClientRect(desk, &dc);
  fw_mdi_client = CreateWindow("FWTEST", "", WS_CHILD | WS_VISIBLE, 0, 0, dc.right, dc.bottom, desk,
                               HMENU(1), 1, nullptr);
  HWND doc = window("doc", FW_KIND_DOCUMENT, desk, 0, 0, 2, fw_mdi_client, RECT{50, 50, 350, 250});
  HWND inner = CreateWindow("FWTEST", "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 40, doc, HMENU(2), 1, nullptr);
  POINT in{60, 60};
  ClientToScreen(doc, &in);
  // The child covers 10 to 50 in the document's client area, so this point lies on it while the
  // point at 60,60 misses it. The answer must still be the document and not the child.
  POINT on_inner{15, 15};
  ClientToScreen(inner, &on_inner);
  RECT wr = window_rect(doc);
  // Three pixels below the top edge is inside the window but outside its client area, so no
  // document is expected.
  POINT caption{(wr.left + wr.right) / 2, wr.top + 3};
  POINT outside{10, 10};
  ClientToScreen(fw_mdi_client, &outside);
  struct {
    POINT at;
    HWND want;
  } cases[] = {{in, doc}, {on_inner, doc}, {caption, 0}, {outside, 0}};
  for (auto &c : cases) {
    pf_harness_mouse_move(c.at.x, c.at.y);
    // Starting from a value that is no expected answer shows that the output is written even when
    // the result is 0.
    HWND got = 99;
    EXPECT_EQ(fw_window_at_cursor(&got), c.want) << c.at.x << "," << c.at.y;
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
