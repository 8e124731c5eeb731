// Printing diagrams: the pages of the sheet column by column with a page
// range and copies, each page's window on the sheet, representations on two
// pages drawn on both, black and white against colour, the drawing window
// untouched by what its paint is asked meanwhile, Cancel in the cancel
// dialog, an unlisted printer, the page set-up, a PDF file of six pages,
// and the command line's printing of every diagram of a model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/prn.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_scroll.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/tests/gdi_pdf.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_method.h"
#include "presentation/diag_print.h"
#include "presentation/diag_query.h"
#include "presentation/tests/common/diag_model.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
// The pointer comes straight from dereferencing the handle, so the tests fetch it anew at each use
// and do not keep it.
diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
// Reads the attribute's own type from the schema, so a value built for a slot carries the type
// that slot declares.
uint32_t type_of_slot(int slot) { return sc32(diag_schema.attr[slot], ATTR::pmtype); }

// What the figures' method was asked to draw into a printer.
struct drawn {
  geo_rect page;  // the printer context's window
  geo_rect rect;  // the representation's
  gfx_color colour, background;
};
std::vector<drawn> g_drawn;
std::function<void()> g_on_first_draw;

// Stands in for the figures' method during each test. It notes draw actions only when the device
// context is a printer's, so window paints leave no record, and then passes every action on to the
// real method so that the ink still reaches the page. The result is one entry per representation
// per page, in printing order.
int16_t recording_figure(bd_value *occ, diag_action *a) {
  if (a->code == DIAG_ACT_DRAW) {
    auto *d = reinterpret_cast<diag_action_draw *>(a);
    int16_t kind = -1;
    gfx_dc_kind(int32_t(d->dc), &kind);
    if (kind == GFX_KIND_PRINTER) {
      drawn r{};
      // The window is copied at the moment of drawing, because the context shows a different part
      // of the sheet on each page.
      gfx_get_window(int32_t(d->dc), &r.page);
      r.rect = *d->rect;
      r.colour = *d->colour;
      r.background = *d->background;
      g_drawn.push_back(r);
      if (g_on_first_draw) {
        // The callback is moved out and cleared before it runs, so it runs once even if it pumps
        // messages that cause another draw. A moved-from function has no defined content, hence
        // the explicit nullptr.
        auto f = std::move(g_on_first_draw);
        g_on_first_draw = nullptr;
        f();
      }
    }
  }
  return diag_rg_figure_method(occ, a);
}

// Compares the bytes, which is right only while the struct holds plain numbers without padding
// between them.
bool operator==(const geo_rect &a, const geo_rect &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_colour(const gfx_color &a, const gfx_color &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each test lays out a sheet with open(), adds figures, prints, and then compares three witnesses:
// g_drawn for what the figures were asked, the capture log for the order of documents and pages,
// and the captured pixels for the ink. g_drawn and the capture add up from job to job, so a test
// that prints twice clears what it counts in between.
class PrintTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_drawn.clear();
    g_on_first_draw = nullptr;
    pf_printer_capture_clear();
    diag_set_method(rel("rg_figure"), recording_figure);
    prn_devices_sync();
  }
  // The callback goes first, since a test that ended early may leave one holding references to its
  // dead locals. The figures' method and the PDF path outlive the fixture too and would otherwise
  // leak into the next test.
  void TearDown() override {
    g_on_first_draw = nullptr;
    diag_set_method(rel("rg_figure"), diag_rg_figure_method);
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
    ModelTest::TearDown();
  }
  // Runs the changes as one transaction. The end of the transaction lies inside the protected
  // call, so an error raised there fails the test as well. The ASSERT returns from this helper
  // only; the calling test goes on.
  void tx(const std::function<void()> &f) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                f();
                bd_tx_end();
              }),
              0);
  }
  // Packs two 32-bit numbers into the first eight bytes of the value. The value starts as NULL, so
  // the null flag has to be cleared for the slot to count as set.
  static bd_value pair(int slot, int32_t a, int32_t b) {
    bd_value v = bd_value_null(type_of_slot(slot));
    v.null1 = 0;
    int32_t p[2] = {a, b};
    std::memcpy(v.data1, p, sizeof p);
    return v;
  }
  // Stores the handle itself and makes no copy of the record, so the caller must not free a record
  // it has put in a slot this way.
  static bd_value handle_value(int slot, int32_t h) {
    bd_value v = bd_value_null(type_of_slot(slot));
    v.null1 = 0;
    v.set_h1(uint32_t(h));
    return v;
  }
  // A shown diagram of across x down pages of the printer's page, the
  // printer its format (the data base owns the record), committed and laid
  // out.
  void open(int32_t printer, int32_t across, int32_t down) {
    diagram_ = make_model(true);
    geo_point size{0, 0};
    prn_page_size(printer, &size);
    // Kept for page_rect() and for the tests' own coordinates, so every expected position follows
    // the printer's real page size.
    page_ = size;
    tx([&] {
      slot_set(diagram_, DIAG_A_FORMAT_IMP, handle_value(DIAG_A_FORMAT_IMP, printer));
      slot_set(diagram_, DIAG_A_PAGE, pair(DIAG_A_PAGE, size.x, size.y));
      slot_set(diagram_, DIAG_A_NB_PAGE, pair(DIAG_A_NB_PAGE, across, down));
    });
    ctx_ = diag_context_find(&diagram_);
    ASSERT_NE(ctx_, 0u);
    // Lets the pending messages run, so the window has settled before a test prints or reads
    // pixels.
    pf_harness_pump();
  }
  int32_t capture() {
    int32_t r = 0;
    prn_default(&r);
    return r;
  }
  // The PDF printer's record, sized by an information context.
  int32_t pdf_printer() {
    int32_t r = prn_from_name("PDF", 0, 1);
    // The device context is created only for its effect on the record and is deleted at once.
    HDC d = prn_create_dc(r, 0);
    if (d) DeleteDC(d);
    return r;
  }
  // An outlined figure at the rectangle (committed).
  bd_value figure(const geo_rect &r) {
    bd_value rep;
    tx([&] {
      rep = make_figure(diagram_, r, 1);
      slot_set(rep, DIAG_A_REP_EST_EVIDENCE, bool_value(true));
      slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false));
    });
    return rep;
  }
  // A job of the test's own on a copy of the diagram's printer.
  prn_job job(int16_t first, int16_t last, int16_t copies) {
    // The record is duplicated, so the job's printer belongs to the test, which frees it with
    // prn_free() after printing. Changing the copy leaves the diagram's own format as it was. A
    // last page of -1 sets no upper limit.
    prn_job j{};
    bd_value d = diagram_, f;
    bd_call_consulter(&d, diag_schema.attr[DIAG_A_FORMAT_IMP], &f);
    j.printer = int32_t(mm_dup(mm_handle(f.h1())));
    j.first_page = first;
    j.last_page = last;
    j.copies = copies;
    return j;
  }
  // Any pixel of the captured page within 6 pixels of the world point
  // (page-relative to the page's window) that is not white.
  bool inked(int page, const geo_rect &window, int32_t x, int32_t y) {
    int w = 0, h = 0;
    if (!pf_printer_capture_size(page, &w, &h)) return false;
    int px = int(int64_t(x - window.x_min) * w / (window.x_max - window.x_min));
    int py = int(int64_t(window.y_max - y) * h / (window.y_max - window.y_min));
    for (int dy = -6; dy <= 6; ++dy)
      for (int dx = -6; dx <= 6; ++dx) {
        COLORREF c = pf_printer_capture_pixel(page, px + dx, py + dy);
        // Points beyond the page's edge read as CLR_INVALID and must not count as ink when the
        // sampled square overlaps the border.
        if (c != CLR_INVALID && (c & 0xFFFFFF) != 0xFFFFFF) return true;
      }
    return false;
  }
  // The sheet's top left corner is the origin and y is negative below it. With a page of 21000 by
  // 29700, column 1, row 2 gives x from 21000 to 42000 and y from -89100 to -59400.
  geo_rect page_rect(int col, int row) const {
    return geo_rect{col * page_.x, -(row + 1) * page_.y, (col + 1) * page_.x, -row * page_.y};
  }

  bd_value diagram_;
  mm_handle ctx_ = 0;
  geo_point page_{0, 0};
};

// The sheet is two pages across and three down. Each row of the table gives a range, a number of
// copies and the pages expected from them; the last row starts beyond page 6 and must still
// succeed, with a document that has no pages.
TEST_F(PrintTest, PagesGoColumnByColumnWithinTheRangeAndEveryCopyRestartsTheNumbering) {
  open(capture(), 2, 3);
  // One figure in the middle of every page.
  for (int col = 0; col < 2; ++col)
    for (int row = 0; row < 3; ++row) {
      // The margin of 3000 keeps every figure clear of its neighbours' pages, so the number of
      // drawings must equal the number of pages.
      geo_rect p = page_rect(col, row);
      figure({p.x_min + 3000, p.y_min + 3000, p.x_max - 3000, p.y_max - 3000});
    }
  struct row {
    int16_t first, last, copies;
    std::vector<int> pages;  // 1-based page numbers in printing order
  } rows[] = {
      {0, -1, 1, {1, 2, 3, 4, 5, 6}},
      {2, 4, 1, {2, 3, 4}},
      {5, -1, 2, {5, 6, 5, 6}},
      {7, -1, 1, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.first << "-" << r.last << " x" << r.copies);
    g_drawn.clear();
    pf_printer_capture_clear();
    prn_job j = job(r.first, r.last, r.copies);
    int16_t result = -1;
    ASSERT_EQ(err_protect([&] { result = diag_print_diagram(&j, ctx_, 0); }), 0);
    // Freed before the checks, so that a failed ASSERT below does not leak the copy.
    prn_free(j.printer);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(pf_printer_capture_count(), int(r.pages.size()));
    ASSERT_EQ(g_drawn.size(), r.pages.size()) << "each page draws its own figure only";
    std::string log = "STARTDOC ";
    for (size_t i = 0; i < r.pages.size(); ++i) {
      // Undoes the column-by-column numbering with three rows to a column: page 5 gives n = 4, so
      // column 1 and row 1.
      int n = r.pages[i] - 1, col = n / 3, row = n % 3;
      geo_rect want = page_rect(col, row);
      EXPECT_TRUE(g_drawn[i].page == want) << "page " << r.pages[i] << " shows its part of the sheet";
      EXPECT_TRUE(g_drawn[i].rect.x_min > want.x_min && g_drawn[i].rect.x_max < want.x_max &&
                  g_drawn[i].rect.y_min > want.y_min && g_drawn[i].rect.y_max < want.y_max);
      // Its left edge ink lies 3000 world units into the captured page.
      EXPECT_TRUE(inked(int(i), want, want.x_min + 3000, (want.y_min + want.y_max) / 2));
      // Halfway between the page's edge and the figure the paper must be blank, which catches a
      // page drawn at the wrong scale or offset.
      EXPECT_FALSE(inked(int(i), want, want.x_min + 1500, (want.y_min + want.y_max) / 2));
      log += "NEWFRAME ";
    }
    // All copies belong to one document: the log holds a single STARTDOC and ENDDOC around every
    // page of every copy.
    log += "ENDDOC ";
    EXPECT_EQ(pf_printer_capture_log(), log);
  }
  char caption[33] = {};
  diag_print_caption(caption, ctx_);
  EXPECT_NE(std::string(caption).find("Model_1"), std::string::npos);
  EXPECT_EQ(std::string(caption).substr(std::strlen(caption) - 3), "[1]");
  // The context is the window's again.
  int16_t kind = -1;
  // Printing borrows the context's device context, so the window's own must be back once the job
  // has ended.
  gfx_dc_kind(int32_t(ctx_at(ctx_)->dc), &kind);
  EXPECT_NE(kind, GFX_KIND_PRINTER);
  EXPECT_EQ(diag_printing_context, 0u);
}

// Prints the same two figures twice, with the model's colour setting off and then on. Off, the
// figure set to red on yellow must come out black on white; on, it keeps its own colours.
TEST_F(PrintTest, ARepresentationOnTwoPagesIsDrawnOnBothAndColoursFollowTheModelsSetting) {
  open(capture(), 1, 2);
  // Across the break between pages 1 and 2, in red on yellow.
  bd_value rep = figure({2000, -page_.y - 4000, 9000, -page_.y + 4000});
  gfx_color red{0xFFFF, 0, 0}, yellow{0xFFFF, 0xFFFF, 0};
  tx([&] {
    bd_value c = bd_value_null(type_of_slot(DIAG_A_REP_COULEUR));
    c.null1 = 0;
    std::memcpy(c.data1, &red, sizeof red);
    slot_set(rep, DIAG_A_REP_COULEUR, c);
    bd_value b = bd_value_null(type_of_slot(DIAG_A_REP_COUL_BGD));
    b.null1 = 0;
    std::memcpy(b.data1, &yellow, sizeof yellow);
    slot_set(rep, DIAG_A_REP_COUL_BGD, b);
  });
  // A second one whose background is NULL.
  bd_value plain = figure({12000, -9000, 15000, -3000});
  tx([&] { slot_set(plain, DIAG_A_REP_COUL_BGD, bd_value_null(type_of_slot(DIAG_A_REP_COUL_BGD))); });
  const gfx_color black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  struct row {
    bool colour;
    gfx_color pen, back;
    COLORREF ink;
  } rows[] = {{false, black, white, RGB(0, 0, 0)}, {true, red, yellow, RGB(255, 0, 0)}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.colour);
    // The setting is on the model's root, not on the diagram, and is read again by each job, so
    // writing it between two jobs is enough.
    tx([&] { slot_set(root_, DIAG_A_ROOT_S_COULEUR_IMP, bool_value(r.colour)); });
    g_drawn.clear();
    pf_printer_capture_clear();
    prn_job j = job(0, -1, 1);
    ASSERT_EQ(err_protect([&] { diag_print_diagram(&j, ctx_, 0); }), 0);
    prn_free(j.printer);
    ASSERT_EQ(pf_printer_capture_count(), 2);
    ASSERT_EQ(g_drawn.size(), 3u) << "the red one on both pages, the plain one on page 1";
    EXPECT_TRUE(g_drawn[0].page == page_rect(0, 0));
    // The first drawing has to occur again, which only the red figure does, so this also fixes the
    // order on page 1: red first, then the plain one.
    EXPECT_TRUE(g_drawn[1].rect == g_drawn[0].rect || g_drawn[2].rect == g_drawn[0].rect);
    EXPECT_TRUE(g_drawn[2].page == page_rect(0, 1));
    for (const drawn &d : g_drawn) {
      // The plain figure is known by its left edge. Its colour was never set, so black is expected
      // with either setting.
      bool is_plain = d.rect.x_min == 12000;
      EXPECT_TRUE(same_colour(d.colour, is_plain ? black : r.pen));
      EXPECT_TRUE(same_colour(d.background, is_plain ? white : r.back)) << "a NULL background prints white";
    }
    // The left edge's ink on both pages, in the pen's colour.
    for (int page = 0; page < 2; ++page) {
      geo_rect w = page_rect(0, page);
      int pw = 0, ph = 0;
      pf_printer_capture_size(page, &pw, &ph);
      int px = int(int64_t(2000) * pw / page_.x);
      // Samples the left edge 2000 units to either side of the break, well inside the figure's
      // 4000. On page 1 that is page_.y - 2000 below the top of the page, on page 2 it is 2000
      // below.
      int py = int(int64_t(w.y_max - (page == 0 ? -page_.y + 2000 : -page_.y - 2000)) * ph / page_.y);
      bool found = false;
      for (int dx = -6; dx <= 6 && !found; ++dx)
        found = (pf_printer_capture_pixel(page, px + dx, py) & 0xFFFFFF) == r.ink;
      EXPECT_TRUE(found) << "page " << page + 1;
    }
  }
}

// The job's page callback forces a window paint in the middle of printing. That paint must not
// reach the printer's pages, and the window must look the same once the job is over.
TEST_F(PrintTest, APaintAskedWhilePrintingDrawsNothingOnThePagesAndTheWindowIsPaintedAfter) {
  open(capture(), 2, 1);
  tx([&] {
    // With the pages shown, a window paint also draws the page breaks, so a paint that strayed
    // onto the paper would leave marks to find.
    uint32_t pm = diag_schema.attr[DIAG_A_PAGE_MONTRE];
    bd_value d = diagram_, v = bd_value_u16(sc32(pm, ATTR::pmtype), 1);
    bd_call_modifier(&d, pm, &v);
  });
  figure({page_.x + 3000, -9000, page_.x + 9000, -3000});
  pf_harness_pump();
  HWND w = ctx_at(ctx_)->window;
  ASSERT_NE(w, HWND(0));
  // Takes a coarse grid of 16 rows by 18 columns, 288 pixels, as the window's fingerprint.
  auto pixels = [&] {
    std::vector<uint32_t> v;
    for (int y = 2; y < 200; y += 13)
      for (int x = 2; x < 300; x += 17) v.push_back(pf_harness_pixel(w, x, y) & 0xFFFFFF);
    return v;
  };
  std::vector<uint32_t> before = pixels();
  // An exposure dispatched while the pages print (the cancel dialog's pump
  // dispatches every pending message).
  prn_job j = job(0, -1, 1);
  // The callback is a plain function pointer, so the lambda can capture nothing and gets the
  // window through callback_data. Returning 0 lets the job continue.
  j.page_callback = [](int32_t, int16_t, int32_t data) -> int16_t {
    fw_invalidate(HWND(data), nullptr);
    pf_harness_pump();
    return 0;
  };
  j.callback_data = int32_t(w);
  ASSERT_EQ(err_protect([&] { diag_print_diagram(&j, ctx_, 0); }), 0);
  prn_free(j.printer);
  ASSERT_EQ(pf_printer_capture_count(), 2);
  // Page 2 holds the sheet's right edge: a paint there would have laid the
  // grey surround and the page break at its left edge on it.
  geo_rect p2 = page_rect(1, 0);
  EXPECT_FALSE(inked(1, p2, p2.x_max - 300, -page_.y / 2)) << "no grey surround on the page";
  EXPECT_FALSE(inked(1, p2, p2.x_min + 30, -page_.y / 2)) << "no page break on the page";
  EXPECT_TRUE(inked(1, p2, page_.x + 3000, -6000)) << "the figure is";
  // The paints left over from printing have to be handled before the window is compared.
  pf_harness_pump();
  EXPECT_EQ(pixels(), before) << "the window shows the diagram as before";
}

// Cancel is clicked while page 1 is being drawn. That page is finished, pages 2 and 3 are not
// begun, and the PDF file must not remain.
TEST_F(PrintTest, CancelInTheCancelDialogStopsAfterThePageAndLeavesNoFile) {
  namespace fs = std::filesystem;
  open(pdf_printer(), 1, 3);
  for (int row = 0; row < 3; ++row) {
    geo_rect p = page_rect(0, row);
    figure({p.x_min + 3000, p.y_min + 3000, p.x_max - 3000, p.y_max - 3000});
  }
  // A stress run writes under another name, so it does not touch the normal run's file.
  fs::path out = fs::absolute(mm_stress_flags() ? "diagram_cancelled.stress.pdf" : "diagram_cancelled.pdf");
  // A file left by an earlier run would make the existence check below meaningless.
  fs::remove(out);
  pf_printer_pdf_output(out.string().c_str());
  HWND dialog = 0;
  std::string caption;
  on_idle({[&] { pf_harness_key(VK_RETURN); }});  // the print dialog: pages and copies as they are
  // Runs inside the first figure's drawing, when the cancel dialog is already up. The ASSERT in it
  // leaves only the lambda.
  g_on_first_draw = [&] {
    // The running job carries the cancel dialog's window in callback_data; the low 16 bits hold
    // the handle.
    dialog = HWND(uint32_t(diag_print_job.callback_data) & 0xFFFF);
    ASSERT_TRUE(IsWindow(dialog));
    char text[64] = {};
    GetWindowText(GetDlgItem(dialog, 1), text, sizeof text);
    caption = text;
    pf_harness_save_png(dialog, mm_stress_flags() ? "diagram_print_cancel.stress.png" : "diagram_print_cancel.png");
    // Control 2 is the Cancel button; control 1, read above, holds the caption.
    pf_harness_click_client(GetDlgItem(dialog, 2), 6, 6);
  };
  ASSERT_EQ(err_protect([&] { diag_print_window(ctx_); }), 0);
  // Without this the checks below could pass for a job that never drew, since IsWindow(0) is false
  // as well.
  ASSERT_NE(dialog, HWND(0)) << "printing began";
  EXPECT_EQ(caption, "Printing in progress...");
  EXPECT_EQ(g_drawn.size(), 1u) << "page 1 only";
  EXPECT_FALSE(IsWindow(dialog)) << "the job's end closes the dialog";
  EXPECT_FALSE(fs::exists(out)) << "a cancelled document leaves no file";
  EXPECT_EQ(diag_print_job.printer, 0) << "the dialog's copy of the record was freed";
  // Printed again without Cancel: the whole file.
  g_drawn.clear();
  on_idle({[&] { pf_harness_key(VK_RETURN); }});
  ASSERT_EQ(err_protect([&] { diag_print_window(ctx_); }), 0);
  // The callback cleared itself when it ran, so nothing cancels this job. Three pages show that
  // the first Cancel left no mark on the next job.
  EXPECT_EQ(gdi_test::pdf_pages(out.string()).size(), 3u);
  fs::remove(out);
}

TEST_F(PrintTest, ASixPageDiagramPrintedToThePdfPrinterGivesASixPageFile) {
  namespace fs = std::filesystem;
  open(pdf_printer(), 2, 3);
  for (int col = 0; col < 2; ++col)
    for (int row = 0; row < 3; ++row) {
      geo_rect p = page_rect(col, row);
      // The insets differ by row and column so that the pages can be told apart by eye. On page 6,
      // column 1 and row 2, the figure starts 6000 from the left and 4000 below the top.
      figure({p.x_min + 2000 + 2000 * row, p.y_min + 3000, p.x_max - 3000, p.y_max - 2000 - 2000 * col});
    }
  // One across the four pages' common corner.
  figure({page_.x - 5000, -page_.y - 5000, page_.x + 5000, -page_.y + 5000});
  fs::path out = fs::absolute(mm_stress_flags() ? "diagram_print.stress.pdf" : "diagram_print.pdf");
  fs::remove(out);
  pf_printer_pdf_output(out.string().c_str());
  // The drawing window's Print (the application's File > Print chooses
  // the diagrams first), the print dialog confirmed as it opens.
  on_idle({[&] { pf_harness_key(VK_RETURN); }});
  ASSERT_EQ(err_protect([&] { diag_print_window(ctx_); }), 0);
  pf_harness_pump();
  ASSERT_TRUE(fs::exists(out));
  auto pages = gdi_test::pdf_pages(out.string());
  ASSERT_EQ(pages.size(), 6u);
  // Page sizes are in hundredths of a millimetre and PDF sizes in points of 1/72 inch: 21000 /
  // 2540 * 72 is about 595. The tolerance of 3 points allows for rounding.
  EXPECT_NEAR(pages[0].x1 - pages[0].x0, page_.x / 2540.0 * 72, 3) << "each page of the printer's size";
  EXPECT_EQ(g_drawn.size(), 10u) << "six figures, the corner one on four pages";
  // Pages for a person to look at.
  if (!mm_stress_flags() && std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
    std::string cmd = "pdftoppm -png -r 40 '" + out.string() + "' diagram_print_page";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(PrintTest, AnUnlistedPrinterPrintsNothing) {
  open(capture(), 1, 1);
  figure({2000, -6000, 6000, -2000});
  prn_job j = job(0, -1, 1);
  // The record begins with the printer's name; eight bytes are the seven letters and the closing
  // zero. Only the job's copy is renamed.
  std::memcpy(mm_deref(mm_handle(j.printer), 1), "Nowhere", 8);
  // The printer's message, in the framework's message box.
  bool asked = false;
  // The message box is modal, so the key has to come from the idle hook or the print call would
  // not return. An active window other than the desk shows that the box was up.
  on_idle({[&] {
    asked = GetActiveWindow() != desk_;
    pf_harness_key(VK_RETURN);
  }});
  // Starts at 0, so the 1 expected below can come only from the call.
  int16_t result = 0;
  ASSERT_EQ(err_protect([&] { result = diag_print_diagram(&j, ctx_, 0); }), 0);
  prn_free(j.printer);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(asked) << "the printer's message was shown";
  EXPECT_EQ(pf_printer_capture_count(), 0);
  // Not even STARTDOC is logged, unlike a job whose page range is empty.
  EXPECT_STREQ(pf_printer_capture_log(), "");
  EXPECT_EQ(diag_printing_context, 0u);
  int16_t kind = -1;
  gfx_dc_kind(int32_t(ctx_at(ctx_)->dc), &kind);
  EXPECT_NE(kind, GFX_KIND_PRINTER);
}

// Goes through the dialog twice, first leaving with Escape and then with Return, and reads the two
// slots back from the data base each time.
TEST_F(PrintTest, PageSetupWritesTheFormatAndPageOnlyWhenConfirmed) {
  open(capture(), 1, 1);
  // Gives the handle of the format record, or 0 for a NULL slot, so a replaced record shows as a
  // changed number.
  auto format = [&] {
    bd_value d = diagram_, f;
    bd_call_consulter(&d, diag_schema.attr[DIAG_A_FORMAT_IMP], &f);
    return f.null1 ? 0 : int32_t(f.h1());
  };
  auto page = [&] {
    bd_value d = diagram_, f;
    bd_call_consulter(&d, diag_schema.attr[DIAG_A_PAGE], &f);
    int32_t p[2] = {0, 0};
    if (!f.null1) std::memcpy(p, f.data1, sizeof p);
    return std::vector<int32_t>{p[0], p[1]};
  };
  // Set to a size other than the printer's, so that the page written on confirmation can be told
  // from the old one.
  tx([&] { slot_set(diagram_, DIAG_A_PAGE, pair(DIAG_A_PAGE, 10000, 12000)); });
  int32_t before = format();
  ASSERT_NE(before, 0);
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how);
    on_idle({[&] { pf_harness_key(how == 0 ? VK_ESCAPE : VK_RETURN); }});
    prn_job *j = nullptr;
    ASSERT_EQ(err_protect([&] { j = diag_page_setup(ctx_, 0); }), 0);
    if (how == 0) {
      EXPECT_EQ(j, nullptr);
      EXPECT_EQ(format(), before) << "cancelled: nothing written";
      EXPECT_EQ(page(), (std::vector<int32_t>{10000, 12000}));
      continue;
    }
    ASSERT_NE(j, nullptr);
    EXPECT_NE(format(), before) << "the dialog's record is the diagram's";
    EXPECT_EQ(format(), j->printer);
    EXPECT_STREQ(static_cast<const char *>(mm_deref(mm_handle(j->printer), 0)), "Capture");
    EXPECT_EQ(page(), (std::vector<int32_t>{page_.x, page_.y})) << "the printer's page";
    // The diagram now owns this record, so the job must let go of it, or the same handle could be
    // freed twice.
    j->printer = 0;
  }
}

// One call and one confirmed dialog print both diagrams, but each diagram gets a document of its
// own in the log.
TEST_F(PrintTest, EveryDiagramOfAModelPrintsInOneJob) {
  open(capture(), 1, 2);
  figure({2000, -6000, 6000, -2000});
  bd_value second;
  tx([&] {
    second = make_diagram(false);
    // The second diagram gets its format from its own call and does not reuse the handle stored in
    // the first.
    int32_t r = capture();
    slot_set(second, DIAG_A_FORMAT_IMP, handle_value(DIAG_A_FORMAT_IMP, r));
    slot_set(second, DIAG_A_PAGE, pair(DIAG_A_PAGE, page_.x, page_.y));
    slot_set(second, DIAG_A_NB_PAGE, pair(DIAG_A_NB_PAGE, 1, 1));
  });
  tx([&] {
    bd_value rep = make_figure(second, {3000, -7000, 7000, -3000}, 1);
    slot_set(rep, DIAG_A_REP_EST_SELECT, bool_value(false));
  });
  on_idle({[&] { pf_harness_key(VK_RETURN); }});
  int16_t all = 0;
  ASSERT_EQ(err_protect([&] { all = diag_print_model(instance_); }), 0);
  EXPECT_EQ(all, 1);
  EXPECT_EQ(pf_printer_capture_count(), 3) << "two pages and one";
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME NEWFRAME ENDDOC STARTDOC NEWFRAME ENDDOC ");
  // Two drawings on three pages: the first diagram's second page is empty and is still printed.
  EXPECT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(diag_print_job.printer, 0);
}

}  // namespace
