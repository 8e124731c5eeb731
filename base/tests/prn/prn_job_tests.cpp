// Print jobs on the capture and PDF printers: pages ejected by
// prn_page_end with their pixels, cancellation by the page callback,
// NEWFRAME failures and their messages, the abort procedure, and PDF files
// named after the document.
#include <cstring>
#include <filesystem>
#include <string>

#include "base/err.h"
#include "base/gfx_draw.h"
#include "base/prn.h"
#include "base/tests/prn/prn_fixture.h"
#include "platform/tests/gdi_pdf.h"

namespace prn_test {
namespace {

class PrnJobTest : public PrnTest {
 protected:
  void SetUp() override {
    PrnTest::SetUp();
    prn_default(&printer_);
    keep(printer_);
  }
  int32_t open(prn_job *j) {
    int32_t h = 0;
    gfx_dc_open(&h, GFX_KIND_PRINTER, uintptr_t(j));
    return h;
  }
  // A filled square of 10 mm at (x, 10 mm) of the page, world units.
  static void square(int32_t dc, int32_t x) {
    geo_rect r{x, 1000, x + 1000, 2000};
    gfx_fill_rect(dc, &r);
  }
  int32_t printer_ = 0;
};

struct callback_state {
  int calls = 0;
  int cancel_from = 0;  // the call (1, 2 ...) from which it answers nonzero; 0 never
  int32_t printer = 0;
  int16_t code = 0;
};
callback_state g_cb;
int16_t page_callback(int32_t printer, int16_t code, int32_t data) {
  ++g_cb.calls;
  g_cb.printer = printer;
  g_cb.code = code;
  EXPECT_EQ(data, 77);
  return g_cb.cancel_from && g_cb.calls >= g_cb.cancel_from ? 1 : 0;
}

TEST_F(PrnJobTest, ThreePagesOnTheCapturePrinter) {
  prn_job j = job(printer_, "Three pages");
  j.page_callback = page_callback;
  j.callback_data = 77;
  g_cb = callback_state{};
  int32_t dc = open(&j);
  for (int page = 0; page < 3; ++page) {
    square(dc, 1000 + page * 2000);
    EXPECT_EQ(prn_page_end(dc), 0);
  }
  gfx_dc_close(&dc);
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME NEWFRAME NEWFRAME ENDDOC ");
  ASSERT_EQ(pf_printer_capture_count(), 3);
  // The capture printer is 100 dpi: world x 1000..2000 is pixels 39..78;
  // each page holds its own square only (the page starts white).
  int w = 0, h = 0;
  pf_printer_capture_size(0, &w, &h);
  int y = h - 59;  // 15 mm above the bottom
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    for (int other = 0; other < 3; ++other) {
      int x = (1500 + other * 2000) * 100 / 2540;
      EXPECT_EQ(pf_printer_capture_pixel(page, x, y), other == page ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
  }
  // Asked twice a page: by the abort procedure and after the page.
  EXPECT_EQ(g_cb.calls, 6);
  EXPECT_EQ(g_cb.printer, printer_);
  EXPECT_EQ(g_cb.code, 2);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PrnJobTest, CallbackCancelsAfterThePage) {
  prn_job j = job(printer_, "Cancelled");
  j.page_callback = page_callback;
  j.callback_data = 77;
  g_cb = callback_state{};
  g_cb.cancel_from = 2;  // the first call is the abort procedure's during page 1
  int32_t dc = open(&j);
  square(dc, 1000);
  EXPECT_EQ(prn_page_end(dc), 1);
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ENDDOC ");
  gfx_dc_close(&dc);
  // ENDDOC once, sent at the cancel; none at close.
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ENDDOC ");
  EXPECT_EQ(pf_printer_capture_count(), 1);
  EXPECT_TRUE(boxes_.empty());

  // Cancelled by the abort procedure during NEWFRAME: the page is lost and
  // the platform ends the document.
  pf_printer_capture_clear();
  g_cb = callback_state{};
  g_cb.cancel_from = 1;
  dc = open(&j);
  square(dc, 1000);
  EXPECT_EQ(prn_page_end(dc), 1);
  gfx_dc_close(&dc);
  EXPECT_EQ(pf_printer_capture_count(), 0);
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ");
}

TEST_F(PrnJobTest, NewFrameFailuresAndTheirMessages) {
  struct row {
    int result;
    const char *message;  // null: none (GDI reported it)
  } rows[] = {
      {SP_OUTOFDISK, "Printing canceled, out of disk space."},
      {SP_OUTOFDISK & ~SP_NOTREPORTED, nullptr},
      {SP_OUTOFMEMORY, "Printing canceled, out of memory space."},
      {SP_ERROR, "Printing canceled."},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.result);
    pf_printer_capture_clear();
    boxes_.clear();
    prn_job j = job(printer_, "Failing");
    int32_t dc = open(&j);
    square(dc, 1000);
    pf_printer_capture_fail_next(r.result);
    EXPECT_EQ(prn_page_end(dc), 1);
    gfx_dc_close(&dc);
    EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ");  // no ENDDOC at close
    if (r.message) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, r.message);
      EXPECT_EQ(boxes_[0].icon, 6);
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
  }
}

TEST_F(PrnJobTest, AbortProcedure) {
  EXPECT_EQ(gfx_abort_proc, &PRINTPROC);
  // No page being ejected: continue.
  EXPECT_EQ(PRINTPROC(0, 0), 1);
  EXPECT_EQ(PRINTPROC(0, 5), 1);
  prn_job j = job(printer_, "Abort");
  int32_t dc = open(&j);
  {
    gfx_dc_lock d(dc);
    gfx_printing_dc = d.dc;
    EXPECT_EQ(PRINTPROC(d->device, 0), 1);
    EXPECT_EQ(PRINTPROC(d->device, 3), 0);  // a device error aborts
    EXPECT_EQ(PRINTPROC(d->device, 0), 0);  // and it stays aborted
    EXPECT_EQ(d->status & 1, 1);
    gfx_printing_dc = nullptr;
  }
  gfx_dc_close(&dc);
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC ");
  gfx_term();
  EXPECT_EQ(gfx_abort_proc, nullptr);
  gfx_init();
}

TEST_F(PrnJobTest, PdfPrinterFilesNamedAfterTheDocument) {
  int32_t pdf = keep(prn_from_name("PDF", 0, 1));
  if (HDC ic = prn_create_dc(pdf, 0)) DeleteDC(ic);
  std::string first = std::string(pf_temp_dir()) + "/Two pages.pdf";
  std::string second = std::string(pf_temp_dir()) + "/Two pages (2).pdf";
  std::filesystem::remove(first);
  std::filesystem::remove(second);
  for (int run = 0; run < 2; ++run) {
    prn_job j = job(pdf, "Two pages");
    int32_t dc = open(&j);
    for (int page = 0; page < 2; ++page) {
      square(dc, 1000);
      EXPECT_EQ(prn_page_end(dc), 0);
    }
    gfx_dc_close(&dc);
  }
  std::vector<gdi_test::pdf_page_box> pages = gdi_test::pdf_pages(first);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto &b : pages) {  // A4
    EXPECT_NEAR(b.x1 - b.x0, 210 / 25.4 * 72, 0.6);
    EXPECT_NEAR(b.y1 - b.y0, 297 / 25.4 * 72, 0.6);
  }
  EXPECT_EQ(gdi_test::pdf_pages(second).size(), 2u);
  EXPECT_TRUE(boxes_.empty());

  // An aborted job (cancelled while its page spooled) leaves no file.
  std::string third = std::string(pf_temp_dir()) + "/Two pages (3).pdf";
  g_cb = callback_state{};
  g_cb.cancel_from = 1;
  prn_job j = job(pdf, "Two pages");
  j.page_callback = page_callback;
  j.callback_data = 77;
  int32_t dc = open(&j);
  square(dc, 1000);
  EXPECT_EQ(prn_page_end(dc), 1);
  gfx_dc_close(&dc);
  EXPECT_FALSE(std::filesystem::exists(third));
  for (const std::string &p : {first, second}) std::filesystem::remove(p);
}

TEST_F(PrnJobTest, FullDiskOnThePdfPrinter) {
  ASSERT_TRUE(WriteProfileString("devices", "Full", "PDF,/dev/full"));
  int32_t full = keep(prn_from_name("Full", 0, 1));
  if (HDC ic = prn_create_dc(full, 0)) DeleteDC(ic);
  prn_job j = job(full, "Full");
  int32_t dc = open(&j);
  square(dc, 1000);
  int16_t aborted = prn_page_end(dc);
  if (!aborted) {
    // The first page may still fit Qt's buffers: the second cannot.
    square(dc, 1000);
    aborted = prn_page_end(dc);
  }
  EXPECT_EQ(aborted, 1);
  gfx_dc_close(&dc);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Printing canceled, out of disk space.");
}

}  // namespace
}  // namespace prn_test
