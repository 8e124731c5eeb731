// Scrolling and tracking: logical bars on the 0..1000 system bars (hidden
// without a range, thumbs, large worlds), invalidation and scrolling in
// world units, and the tracking loop driven by injected mouse and keys:
// the callback's calls, Escape, the start veto, and auto-scroll with its
// 250 / 150 ms timer while the pointer is held on the client's edge.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/err.h"
#include "framework/fw_place.h"
#include "framework/fw_scroll.h"
#include "framework/journal.h"
#include "framework/tests/fw_item_fixture.h"
#include "platform/gdi.h"
#include "platform/user.h"
#include "testsupport/test_util.h"

using namespace fw_item_test;

namespace {

constexpr int32_t INCH = 2540;  // world units; 96 pixels in the test mode

class ScrollTest : public ItemTest {};

TEST_F(ScrollTest, BarsShowTheRangeAsThousandthsOrHide) {
  HWND w = document(300, 200);
  std::vector<bool> flag_during_size;
  plain_hook() = [&](HWND h, UINT m) {
    if (h != w || m != WM_SIZE) return;
    fw_record_lock r(fw_get_record(w));
    flag_during_size.push_back((r->flags & FW_FLAG_SETTING_BARS) != 0);
  };
  fw_scroll_state s{0, 2000, 1000, 0};
  fw_set_scroll(w, 1, &s);
  int lo = -1, hi = -1;
  GetScrollRange(w, SB_HORZ, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1000);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), 500);
  // The bar appearing changed the client size, reported while flagged.
  ASSERT_FALSE(flag_during_size.empty());
  EXPECT_TRUE(flag_during_size.back());
  {
    fw_record_lock r(fw_get_record(w));
    EXPECT_EQ(r->flags & FW_FLAG_SETTING_BARS, 0);
  }
  struct { fw_scroll_state s; int thumb; } cases[] = {
      {{0, 2000, 2000, 0}, 1000},
      {{-500, 500, -500, 0}, 0},
      {{0, 2000, -100, 0}, 0},                     // outside the range: kept at 0..1000
      {{0, 2000, 5000, 0}, 1000},
      {{0, 100000000, 50000000, 0}, 500},          // a product beyond 32 bits
      {{-100000000, 100000000, 50000000, 0}, 750},
  };
  for (auto &c : cases) {
    fw_set_scroll(w, 2, &c.s);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), c.thumb) << c.s.position;
  }
  fw_scroll_state back{};
  fw_get_scroll(w, 2, &back);
  EXPECT_EQ(back.maximum, 100000000);
  EXPECT_EQ(back.position, 50000000);
  // No range hides the bar; a range again shows it with the right thumb.
  fw_scroll_state none{300, 300, 300, 0};
  fw_set_scroll(w, 1, &none);
  GetScrollRange(w, SB_HORZ, &lo, &hi);
  EXPECT_EQ(hi, 0);
  s = fw_scroll_state{0, 400, 0, 0};
  fw_set_scroll(w, 1, &s);
  fw_set_scroll_pos(w, 1, 100);
  int32_t pos = 0;
  EXPECT_EQ(fw_get_scroll_pos(w, 1, &pos), 100);
  GetScrollRange(w, SB_HORZ, &lo, &hi);
  EXPECT_EQ(hi, 1000);
  EXPECT_EQ(GetScrollPos(w, SB_HORZ), 250);
}

TEST_F(ScrollTest, InvalidationAndScrollingInWorldUnits) {
  HWND w = document(300, 200);
  RECT client;
  GetClientRect(w, &client);
  int h = int(client.bottom);
  pf_harness_pump();
  geo_rect inch{0, 0, INCH, INCH};  // the bottom-left square inch
  fw_invalidate(w, &inch);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, 97);
  EXPECT_EQ(u.top, h - 96);
  EXPECT_EQ(u.bottom, h);
  pf_harness_pump();

  // A dark dot moves one inch right and one inch up.
  HDC dc = GetDC(w);
  PatBlt(dc, 0, 0, 300, h, WHITENESS);
  PatBlt(dc, 10, 150, 2, 2, BLACKNESS);
  ReleaseDC(w, dc);
  fw_scroll_totals[0] = fw_scroll_totals[1] = 0;
  fw_scroll_contents(w, INCH, INCH);
  EXPECT_EQ(pf_harness_pixel(w, 106, 54) & 0xFFFFFF, 0u);
  EXPECT_EQ(fw_scroll_totals[0], 96);
  EXPECT_EQ(fw_scroll_totals[1], -96);
}

// The callback's calls, as flags.
std::vector<int> g_calls;
int g_answer_button = 1, g_answer_escape = 0, g_answer_start = 0;
int16_t logging_callback(int16_t flags, void *) {
  g_calls.push_back(flags);
  if (flags == FW_TRACK_START) return int16_t(g_answer_start);
  if (flags == FW_TRACK_ESCAPE) return int16_t(g_answer_escape);
  if (flags & FW_TRACK_BUTTON) return int16_t(g_answer_button);
  return 0;
}

class TrackTest : public ScrollTest {
 protected:
  void SetUp() override {
    ScrollTest::SetUp();
    g_calls.clear();
    g_answer_button = 1;
    g_answer_escape = 0;
    g_answer_start = 0;
    w = document(300, 200, 100, 100);
    RECT c;
    GetClientRect(w, &c);
    height = int(c.bottom);
    pf_harness_mouse_down(150, 150);
    pf_harness_pump();
  }
  HWND w = 0;
  int height = 0;
};

TEST_F(TrackTest, TheCallbackErasesDrawsAndStopsAtTheRelease) {
  pf_harness_mouse_move(160, 170);
  pf_harness_mouse_up(180, 190);
  geo_point p{0, 0};
  fw_track_mouse(w, &p, logging_callback, nullptr);
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x41, 0x42, 0x41, 0x42, 0x24, 0x50}));
  EXPECT_NEAR(p.x, 80 * INCH / 96, 30);  // client (80, 90), y up from the bottom
  EXPECT_NEAR(p.y, (height - 90) * INCH / 96, 30);
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(TrackTest, WithoutACallbackTheFirstButtonEventEnds) {
  pf_harness_mouse_move(170, 150);
  pf_harness_mouse_up(170, 150);
  pf_harness_mouse_move(250, 250);  // after the end: left in the queue
  geo_point p{0, 0};
  fw_track_mouse(w, &p, nullptr, nullptr);
  EXPECT_NEAR(p.x, 70 * INCH / 96, 30);
  MSG m;
  EXPECT_TRUE(PeekMessage(&m, w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE));
}

// Recorded, a tracking without callback writes the points of its loop, so
// that its replay leaves the caller's point where the live tracking left
// it (the release point), not at the start.
TEST_F(TrackTest, ATrackingWithoutCallbackIsRecordedAndReplaysToTheRelease) {
  char tmpl[] = "/tmp/zav_track_XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const std::string dir = tmpl, path = dir + "/j.txt";
  geo_point point{0, 0};
  got().hook = [&](HWND h, fm_message *m) -> int16_t {
    if (h != w || m->code != FM_CLICK) return 0;
    point = geo_point{1, 1};
    fw_track_mouse(w, &point, nullptr, nullptr);
    return 1;
  };
  ASSERT_EQ(journal_start_recording(path.c_str(), 0), 1);
  pf_harness_mouse_move(170, 160);
  pf_harness_mouse_up(180, 190);
  fm_message click = fm_make(FM_CLICK);
  fw_send(w, &click);
  journal_stop_recording();
  const geo_point live = point;
  EXPECT_NEAR(live.x, 80 * INCH / 96, 30);
  const std::string j = zav_test::read_file(path);
  EXPECT_NE(j.find("\nMM 16 "), std::string::npos) << j;  // the start, with its point
  EXPECT_NE(j.find("\nMM 36"), std::string::npos) << j;   // the release
  EXPECT_NE(j.find("\nMM 80"), std::string::npos) << j;   // the end

  EXPECT_EQ(journal_replay(path.c_str(), 0), 0);
  EXPECT_EQ(point.x, live.x);
  EXPECT_EQ(point.y, live.y);
  got().hook = nullptr;
  std::system(("rm -rf " + dir).c_str());
}

TEST_F(TrackTest, EscapeCancelsOnlyWhenTheCallbackAgrees) {
  pf_harness_key(VK_ESCAPE);
  pf_harness_key('A');  // other keys are swallowed
  pf_harness_mouse_up(150, 150);
  geo_point p{0, 0};
  fw_track_mouse(w, &p, logging_callback, nullptr);
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x100, 0x41, 0x42, 0x24, 0x50}));
  g_calls.clear();
  g_answer_escape = 1;
  pf_harness_mouse_down(150, 150);
  pf_harness_pump();
  pf_harness_key(VK_ESCAPE);
  pf_harness_mouse_up(150, 150);
  fw_track_mouse(w, &p, logging_callback, nullptr);
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x100, 0x50}));
  // A start call answering nonzero skips the loop.
  g_calls.clear();
  g_answer_start = 1;
  fw_track_mouse(w, &p, logging_callback, nullptr);
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x50}));
  EXPECT_EQ(GetCapture(), 0);
}

TEST_F(TrackTest, HoldingThePointerOnTheLeftEdgeScrollsLeftOnATimer) {
  std::vector<DWORD> at;
  std::vector<std::pair<int, int>> scrolls;
  DWORD start = pf_harness_clock();
  bool released = false;
  got().hook = [&](HWND, fm_message *m) -> int16_t {
    if (m->code != FM_SCROLL) return 0;
    at.push_back(pf_harness_clock() - start);
    scrolls.push_back({m->scroll.item * 10 + m->scroll.cmd, int(m->scroll.pos)});
    if (scrolls.size() == 3) pf_harness_mouse_move(150, 150);  // back inside
    return 0;
  };
  pf_harness_on_idle([&] {
    if (scrolls.size() < 3 || released) return false;
    released = true;
    pf_harness_mouse_up(150, 150);
    return true;
  });
  int paints = 0;
  plain_hook() = [&](HWND h, UINT m) {
    if (h == w && m == WM_PAINT) ++paints;
  };
  InvalidateRect(w, nullptr, TRUE);  // a paint waits meanwhile: no busy loop
  pf_harness_mouse_move(100, 150);   // client x 0: the leftmost column is outside
  geo_point p{0, 0};
  fw_track_mouse(w, &p, logging_callback, nullptr);
  EXPECT_EQ(at, (std::vector<DWORD>{250, 400, 550}));
  EXPECT_EQ(scrolls, (std::vector<std::pair<int, int>>{{10, -1}, {10, -1}, {10, -1}}));
  EXPECT_GE(paints, 1);  // forced repaints
  // Outside: erase once when leaving, no draw; back inside: draw again.
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x41, 0x42, 0x41, 0x42, 0x24, 0x50}));
  pf_harness_pump();
  EXPECT_FALSE(KillTimer(w, FW_TRACK_TIMER));  // the timer is gone
}

TEST_F(TrackTest, BelowAndRightScrollForwardOnBothBars) {
  std::vector<int> scrolls;
  got().hook = [&](HWND, fm_message *m) -> int16_t {
    if (m->code == FM_SCROLL) scrolls.push_back(m->scroll.item * 10 + m->scroll.cmd);
    if (scrolls.size() == 2) pf_harness_key(VK_ESCAPE);
    return 0;
  };
  g_answer_escape = 1;
  pf_harness_mouse_move(100 + 300 + 20, 100 + height + 20);
  geo_point p{0, 0};
  fw_track_mouse(w, &p, logging_callback, nullptr);
  EXPECT_EQ(scrolls, (std::vector<int>{11, 21}));
  // Cancelled while scrolling: the feedback is drawn again at the last point.
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x41, 0x100, 0x42, 0x50}));
}

TEST_F(TrackTest, AnErrorInsideTrackingGivesTheCaptureAndTimerBack) {
  got().hook = [](HWND, fm_message *m) -> int16_t {
    if (m->code == FM_SCROLL) err_raise(0x0123);
    return 0;
  };
  pf_harness_mouse_move(100, 150);  // outside: the auto-scroll timer runs
  geo_point p{0, 0};
  EXPECT_EQ(err_protect([&] { fw_track_mouse(w, &p, logging_callback, nullptr); }), 0x0123);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_FALSE(KillTimer(w, FW_TRACK_TIMER));
}

TEST_F(TrackTest, TheDesktopTracksAcrossTheScreenUnclamped) {
  fw_desktop = w;
  int scrolls = 0;
  got().hook = [&](HWND, fm_message *m) -> int16_t {
    scrolls += m->code == FM_SCROLL;
    return 0;
  };
  pf_harness_mouse_move(700, 500);  // far outside the window
  pf_harness_mouse_up(700, 500);
  geo_point p{0, 0};
  fw_track_mouse(w, &p, logging_callback, nullptr);
  int16_t px[2] = {700, 500};
  int32_t want[2];
  fw_screen_to_world(want, px);
  EXPECT_EQ(p.x, want[0]);
  EXPECT_EQ(p.y, want[1]);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(g_calls, (std::vector<int>{0x10, 0x41, 0x42, 0x41, 0x42, 0x24, 0x50}));
}

}  // namespace
