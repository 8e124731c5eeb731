// The in-place text editor over a document window: placement and read-back
// in world units, Enter and Ctrl+Enter, its errors, closing, its frame and
// the journal's replay and recording.
#include <cstring>
#include <string>

#include "base/err.h"
#include "base/gfx_dc.h"
#include "base/mm.h"
#include "framework/fw_texte.h"
#include "framework/jnl.h"
#include "framework/tests/lists/fw_list_fixture.h"

using namespace fw_list_test;

namespace {

// The text is copied into a std::string before the unlock, so the result stays good after the
// caller frees the handle. The block must end in a zero byte.
std::string text_of(mm_handle h) {
  std::string s(static_cast<const char *>(*mm_lock(h, 1)));
  mm_unlock(h, 0);
  return s;
}

// The block holds one byte more than strlen for the terminator that text_of relies on, so "ab"
// takes three. The caller owns the handle and frees it with mm_free.
mm_handle new_text(const char *s) {
  mm_handle h = mm_alloc(1, uint32_t(std::strlen(s) + 1));
  std::memcpy(*mm_lock(h, 1), s, std::strlen(s) + 1);
  mm_unlock(h, 1);
  return h;
}

gfx_font font_of(const char *face, int16_t size) {
  gfx_font f{};
  gfx_font_set(&f, face, size);
  return f;
}

}  // namespace

class TexteTest : public ListTest {
 protected:
  // ctx must be fetched before world() can convert points. The pump and the clear come last, so
  // messages from opening the document don't count in flushes().
  void SetUp() override {
    ListTest::SetUp();
    desktop();
    doc = document("doc");
    pf_harness_pump();
    fw_get_context(doc, &ctx);
    received().clear();
  }
  // The journal switches and hooks are globals. Resetting them here keeps a test that stops early
  // from leaving the next one in replay or recording.
  void TearDown() override {
    fw_journal_replaying = 0;
    fw_journal_recording = 0;
    jnl_read_text_edit = nullptr;
    jnl_write_text_edit = nullptr;
    ListTest::TearDown();
  }
  // The world point of a client pixel of the document window.
  geo_point world(int x, int y) {
    geo_point p{0, 0};
    gfx_dc_lock l(ctx);
    gfx_point_from_device(l.dc, &p, int16_t(x), int16_t(y));
    return p;
  }
  // The editor's window rectangle in the document's client pixels.
  RECT editor_rect() {
    // GetWindowRect answers in screen coordinates, so both corners are converted to client pixels
    // of the document, the same space that world() takes its input from.
    RECT r{0, 0, 0, 0};
    GetWindowRect(GetDlgItem(doc, TEXTE_ID), &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(doc, &a);
    ScreenToClient(doc, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
  // Counts from the clear in SetUp, so the number adds up over a whole test.
  size_t flushes() { return of_code(FM_FLUSH_TEXTE).size(); }

  HWND doc = 0;
  int32_t ctx = 0;
};

TEST_F(TexteTest, ReadsBackItsRectangleFontAndText) {
  gfx_font f = font_of("Tms Rmn", 12);
  geo_point corner = world(40, 60);
  // World y grows upwards while pixels grow downwards: the top left corner supplies y_max, and the
  // rectangle reaches 800 units below it.
  geo_rect r{corner.x, corner.y - 800, corner.x + 4000, corner.y};
  mm_handle t = new_text("Customer order");
  texte_open(doc, t, &f, &r, nullptr);
  // Freed while the editor is still open. The later read must still give the text, so the editor
  // may not depend on the caller's handle.
  mm_free(t, 0);
  HWND edit = GetDlgItem(doc, TEXTE_ID);
  ASSERT_TRUE(edit);
  EXPECT_EQ(texte_is_open(doc), 1);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_TRUE(GetWindowLong(edit, GWL_STYLE) & WS_VISIBLE);
  // The text area starts at the corner: the frame and one pixel before it.
  RECT er = editor_rect();
  int fx = GetSystemMetrics(SM_CXFRAME) + 1, fy = GetSystemMetrics(SM_CYFRAME) + 1;
  EXPECT_EQ(er.left, 40 - fx);
  EXPECT_EQ(er.top, 60 - fy);
  mm_handle back = 0;
  gfx_font bf{};
  geo_rect br{};
  texte_read(doc, 0, &back, &bf, &br);
  // The rectangle goes from world units to whole pixels and back, so each edge may move by about a
  // pixel; the extra 1 allows for rounding.
  int32_t px = fix_mul(1, gfx_screen_scale.world_x) + 1;  // one pixel in world units
  EXPECT_NEAR(br.x_min, r.x_min, px);
  EXPECT_NEAR(br.y_max, r.y_max, px);
  EXPECT_NEAR(br.x_max, r.x_max, px);
  EXPECT_NEAR(br.y_min, r.y_min, px);
  EXPECT_STREQ(bf.face, f.face);
  EXPECT_EQ(bf.size, 12);
  EXPECT_GT(bf.line_height, 0) << "the screen metrics are kept";
  EXPECT_EQ(text_of(back), "Customer order");
  // Bit 0 of the flags reads into the caller's handle.
  mm_handle same = back;
  SetWindowText(edit, "a longer text than before");
  texte_read(doc, 1, &same, &bf, &br);
  // The new text has 25 characters against 14, so the block has to grow while its handle stays the
  // same. One mm_free is then enough for both variables.
  EXPECT_EQ(same, back);
  EXPECT_EQ(text_of(back), "a longer text than before");
  mm_free(back, 0);
  texte_close(doc);
}

TEST_F(TexteTest, WithoutARectangleItHoldsSixteenWidestCharacters) {
  gfx_font f = font_of("Helv", 10);
  geo_point at = world(100, 100);
  texte_open(doc, 0, &f, nullptr, &at);
  gfx_font kept{};
  texte_get_font(doc, &kept);
  RECT er = editor_rect();
  int fx = GetSystemMetrics(SM_CXFRAME) + 1, fy = GetSystemMetrics(SM_CYFRAME) + 1;
  EXPECT_EQ(er.left, 100 - fx);
  // The width of one character is rounded to pixels before it is multiplied by 16: at 7 pixels the
  // text area is 112 wide, plus the frame and one pixel on each side. Multiplying first could give
  // a different sum.
  EXPECT_EQ(er.right - er.left, 16 * fix_mul(kept.max_width, gfx_screen_scale.device_x) + 2 * fx);
  EXPECT_EQ(er.bottom - er.top, fix_mul(kept.line_height, gfx_screen_scale.device_y) + 2 * fy);
  texte_close(doc);
}

TEST_F(TexteTest, EnterFlushesAndCtrlEnterBreaksTheLine) {
  gfx_font f = font_of("Helv", 10);
  geo_point at = world(60, 60);
  texte_open(doc, 0, &f, nullptr, &at);
  HWND edit = GetDlgItem(doc, TEXTE_ID);
  pf_harness_type("ab");
  pf_harness_key(VK_RETURN);
  pf_harness_pump();
  EXPECT_EQ(flushes(), 1u);
  char buf[64] = {};
  GetWindowText(edit, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab") << "no line break slipped in";
  pf_harness_key_down(VK_CONTROL);
  pf_harness_key(VK_RETURN);
  pf_harness_key_up(VK_CONTROL);
  pf_harness_type("c");
  pf_harness_pump();
  // Still the one flush from the plain Enter: Ctrl+Enter added a line break and sent no message.
  EXPECT_EQ(flushes(), 1u);
  GetWindowText(edit, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab\r\nc");
  // A handler that reads and closes on the flush: the editor is gone, the
  // document has the focus and the text was read whole.
  std::string read;
  // The handler has to read before it closes, because texte_read without an editor raises an
  // error. With flags 0 it receives a handle of its own, which it frees.
  answer() = [&](HWND w, fm_message *m) -> int16_t {
    if (m->code != FM_FLUSH_TEXTE) return 0;
    mm_handle t = 0;
    gfx_font rf{};
    geo_rect rr{};
    texte_read(w, 0, &t, &rf, &rr);
    read = text_of(t);
    mm_free(t, 0);
    texte_close(w);
    return 1;
  };
  pf_harness_key(VK_RETURN);
  pf_harness_pump();
  EXPECT_EQ(read, "ab\r\nc");
  EXPECT_EQ(texte_is_open(doc), 0);
  // The window handle was saved while the editor was open, so this checks that the window itself
  // is destroyed, not just forgotten by the document.
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(GetFocus(), doc);
}

TEST_F(TexteTest, ErrorsWithAndWithoutAnEditor) {
  gfx_font f = font_of("Helv", 10);
  geo_point at = world(60, 60);
  mm_handle t = 0;
  gfx_font rf{};
  geo_rect rr{};
  // Each call runs under err_protect, which returns the code raised, or 0 for none. Closing with
  // no editor open is allowed and gives 0.
  struct kase {
    const char *name;
    std::function<void()> call;
    err_code code;
  } closed[] = {
      {"read", [&] { texte_read(doc, 0, &t, &rf, &rr); }, 0x0872},
      {"set font", [&] { texte_set_font(doc, &f); }, 0x0873},
      {"close", [&] { texte_close(doc); }, 0},
  };
  for (const kase &c : closed) EXPECT_EQ(err_protect(c.call), c.code) << c.name;
  EXPECT_EQ(texte_is_open(doc), 0);
  texte_open(doc, 0, &f, nullptr, &at);
  // A document holds one editor at a time. The refused second open leaves the first in place, and
  // the font change below works on it.
  EXPECT_EQ(err_protect([&] { texte_open(doc, 0, &f, nullptr, &at); }), 0x0871);
  // A new font replaces the editor's own.
  HWND edit = GetDlgItem(doc, TEXTE_ID);
  HFONT before = HFONT(SendMessage(edit, WM_GETFONT, 0, 0));
  gfx_font big = font_of("Helv", 18);
  texte_set_font(doc, &big);
  HFONT after = HFONT(SendMessage(edit, WM_GETFONT, 0, 0));
  EXPECT_NE(after, before);
  gfx_font kept{};
  texte_get_font(doc, &kept);
  EXPECT_EQ(kept.size, 18);
  EXPECT_GT(kept.line_height, 0);
  texte_close(doc);
}

TEST_F(TexteTest, TheFrameIsWhiteWithTwoBlackRectangles) {
  gfx_font f = font_of("Helv", 10);
  geo_point corner = world(80, 80);
  geo_rect r{corner.x, corner.y - 1500, corner.x + 6000, corner.y};
  mm_handle t = new_text("Data store");
  texte_open(doc, t, &f, &r, nullptr);
  mm_free(t, 0);
  // Lets pending paint messages run before pixels are read from the screen.
  pf_harness_pump();
  RECT er = editor_rect();
  int fx = GetSystemMetrics(SM_CXFRAME);
  // Offsets count from the editor's top left corner. Going inwards the frame is black, white,
  // black, then white up to its last column, fx - 1. The 10 keeps each probe on one side, away
  // from the corners.
  struct probe {
    int dx, dy;
    uint32_t color;
  } probes[] = {{0, 10, 0x000000}, {1, 10, 0xFFFFFF}, {2, 10, 0x000000}, {fx - 1, 10, 0xFFFFFF},
                {10, 0, 0x000000}, {10, 1, 0xFFFFFF}, {10, 2, 0x000000}};
  for (const probe &p : probes)
    EXPECT_EQ(pf_harness_pixel(doc, er.left + p.dx, er.top + p.dy), p.color) << p.dx << "," << p.dy;
  // The right and bottom edges too.
  EXPECT_EQ(pf_harness_pixel(doc, er.right - 1, er.top + 10), 0x000000u);
  // The right edge of a RECT is exclusive, so right - 1 is the outer black line and right - 3 the
  // inner one, mirroring offsets 0 and 2.
  EXPECT_EQ(pf_harness_pixel(doc, er.right - 3, er.top + 10), 0x000000u);
  EXPECT_EQ(pf_harness_pixel(doc, er.left + 10, er.bottom - 1), 0x000000u);
  EXPECT_TRUE(pf_harness_save_png(doc, shot("fw_texte_editor").c_str()));
  texte_close(doc);
}

namespace {
std::string g_written;
void fake_write(const geo_rect *, const gfx_font *, const char *text) { g_written = text; }
void fake_read(geo_rect *r, gfx_font *f, mm_handle *text) {
  *r = geo_rect{1, 2, 3, 4};
  gfx_font_set(f, "Courier", 9);
  *text = new_text("replayed");
}
}  // namespace

TEST_F(TexteTest, TheJournalReplaysAndRecordsTheEditor) {
  gfx_font f = font_of("Helv", 10);
  geo_point at = world(60, 60);
  // Recording: each read writes a TX record.
  fw_journal_recording = 1;
  jnl_write_text_edit = fake_write;
  mm_handle t = new_text("typed");
  texte_open(doc, t, &f, nullptr, &at);
  mm_handle back = 0;
  gfx_font rf{};
  geo_rect rr{};
  // The record is written during the read, with the editor still open.
  texte_read(doc, 0, &back, &rf, &rr);
  EXPECT_EQ(g_written, "typed");
  mm_free(back, 0);
  texte_close(doc);
  // Replaying: no editor opens, reading takes the record.
  fw_journal_recording = 0;
  fw_journal_replaying = 1;
  jnl_read_text_edit = fake_read;
  // The handle t is still valid here, as opening and closing the editor left it with the caller.
  texte_open(doc, t, &f, nullptr, &at);
  EXPECT_EQ(texte_is_open(doc), 0);
  back = 0;
  texte_read(doc, 0, &back, &rf, &rr);
  EXPECT_EQ(text_of(back), "replayed");
  EXPECT_STREQ(rf.face, "Courier");
  EXPECT_EQ(rr.x_max, 3);
  // With bit 0 set the replayed text arrives through the caller's handle variable, replacing
  // "typed".
  texte_read(doc, 1, &t, &rf, &rr);
  EXPECT_EQ(text_of(t), "replayed");
  mm_free(back, 0);
  mm_free(t, 0);
  texte_close(doc);
}
