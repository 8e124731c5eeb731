// Printer and information contexts: the page mapped at the printer's
// resolution, pens and fonts as large in world units as on the screen,
// the set-up failures with their messages and nothing left behind, ENDDOC
// only for jobs not aborted, and the printer's own font list in LOGFONTs
// and in the font chooser's choices.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/err.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/tab.h"
#include "base/tests/gfx_printer_fixture.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/tests/gdi_pdf.h"

namespace gfx_test {
namespace {

TEST_F(GfxPrinterTest, ARecordWhosePrinterIsNotInDevicesOpensNoContext) {
  // The printer side's own listing, on a WIN.INI of the test's.
  std::string ini = std::string(pf_temp_dir()) + "/gfx-not-in-devices.ini";
  std::filesystem::remove(ini);
  pf_profile_set_path(ini.c_str());
  gfx_printer_listed = prn_record_listed;
  int32_t r = record("Gone printer", "CAPTURE", "NUL:");
  prn_job j = job(r, "doc");
  int32_t h = 0;
  EXPECT_EQ(err_protect([&] { gfx_dc_open(&h, GFX_KIND_PRINTER, uintptr_t(&j)); }), GFX_ERR_PRINTER);
  EXPECT_EQ(g_side.messages, std::vector<int16_t>{101});
  EXPECT_EQ(h, 0);
  // Listed, it opens.
  ASSERT_TRUE(WriteProfileString("devices", "Gone printer", "CAPTURE,NUL:"));
  int32_t dc = open(GFX_KIND_PRINTER, uintptr_t(&j));
  close(dc);
  pf_profile_set_path(nullptr);
  std::filesystem::remove(ini);
}

TEST_F(GfxPrinterTest, PrinterContextDrawsThePageAtThePrintersResolution) {
  int32_t printer = record("Capture", "CAPTURE", "NUL:");  // A4 at 100 dpi
  prn_job j = job(printer, "page");
  int32_t dc = open(GFX_KIND_PRINTER, uintptr_t(&j));
  {
    gfx_dc_lock d(dc);
    EXPECT_EQ(d->width, 21000);
    EXPECT_EQ(d->height, 29700);
    EXPECT_EQ(d->device_scale_y, 100 * 65536 / 2540);
    EXPECT_EQ(d->world_scale_x, 2540 * 65536 / 100);
    EXPECT_EQ(gfx_dc_printer(d.dc), printer);
    EXPECT_GT(d->font.ascent, 0);  // measured on the printer
  }
  // A filled 20 x 10 mm rectangle 10 mm from the left and 10 mm above the
  // bottom of the page: world y up, device y down from the page's top.
  geo_rect r{1000, 1000, 3000, 2000};
  gfx_fill_rect(dc, &r);
  new_frame(dc);
  close(dc);
  ASSERT_EQ(pf_printer_capture_count(), 1);
  int w = 0, h = 0;
  pf_printer_capture_size(0, &w, &h);
  EXPECT_EQ(w, 826);   // 210 mm at 100 dpi
  EXPECT_EQ(h, 1169);  // 297 mm
  auto at = [](int32_t x, int32_t y) {  // world point to the page's pixel
    return pf_printer_capture_pixel(0, fix_mul(x, 100 * 65536 / 2540), fix_mul(29700 - y, 100 * 65536 / 2540));
  };
  EXPECT_EQ(at(2000, 1500), RGB(0, 0, 0));
  EXPECT_EQ(at(1000, 1990), RGB(0, 0, 0));
  EXPECT_EQ(at(3100, 1500), RGB(255, 255, 255));
  EXPECT_EQ(at(2000, 2100), RGB(255, 255, 255));
  EXPECT_EQ(pf_printer_capture_pixel(0, 40, 40), RGB(255, 255, 255));
}

TEST_F(GfxPrinterTest, PensAndFontsKeepTheirScreenSizeOnA300DpiPrinter) {
  int32_t printer = record("PDF", "PDF", "FILE:");  // 300 dpi
  int32_t ic = open(GFX_KIND_PRINTER_INFO, uintptr_t(printer));
  gfx_dc_lock d(ic);
  // One screen pixel of pen (the default width) is 3 printer pixels.
  LOGPEN lp{};
  GetObject(d->own_pen, sizeof lp, &lp);
  EXPECT_EQ(lp.lopnWidth.x, 3);
  // A 10-point font is 13 screen pixels and 41 printer pixels tall.
  gfx_font f{};
  gfx_font_set(&f, "Arial", 10);
  LOGFONT screen{}, paper{};
  gfx_font_logfont(&f, 0, gfx_screen_scale.device_y, &screen);
  gfx_font_logfont(&f, printer, d->device_scale_y, &paper);
  EXPECT_EQ(screen.lfHeight, -13);
  EXPECT_EQ(paper.lfHeight, -41);
  // Measured in world units the printer's font is close to the screen's.
  gfx_font on_screen = f, on_paper = f;
  HDC s = GetDC(0);
  HFONT sf = CreateFontIndirect(&screen), old = HFONT(SelectObject(s, sf));
  gfx_font_metrics(s, gfx_screen_scale.world_x, gfx_screen_scale.world_y, &on_screen);
  SelectObject(s, old);
  DeleteObject(sf);
  ReleaseDC(0, s);
  HFONT pf = CreateFontIndirect(&paper);
  old = HFONT(SelectObject(d->device, pf));
  gfx_font_metrics(d->device, d->world_scale_x, d->world_scale_y, &on_paper);
  SelectObject(d->device, old);
  DeleteObject(pf);
  EXPECT_NEAR(on_paper.line_height, on_screen.line_height, on_screen.line_height / 8);
}

TEST_F(GfxPrinterTest, SetUpFailuresShowTheirMessageAndLeaveNothing) {
  struct {
    const char *what;
    bool listed, no_dc;
    int32_t delta;
    int16_t message;
  } cases[] = {
      {"no longer listed", false, false, 0, 101},
      {"no device context", true, true, 0, 100},
      {"page size changed", true, false, 100, 103},
  };
  for (const auto &c : cases) {
    for (int16_t kind : {GFX_KIND_PRINTER, GFX_KIND_PRINTER_INFO}) {
      SCOPED_TRACE(std::string(c.what) + (kind == GFX_KIND_PRINTER ? " printer" : " information"));
      int32_t printer = record("Capture", "CAPTURE", "NUL:", 21000, 29700);
      g_side.listed = c.listed;
      g_side.no_dc = c.no_dc;
      g_side.page_width_delta = c.delta;
      g_side.messages.clear();
      size_t dcs = pf_gdi_dc_count();
      uint64_t live = mm_stats_get().live_handles;
      prn_job j = job(printer, "doc");
      int32_t h = 0;
      uintptr_t source = kind == GFX_KIND_PRINTER ? uintptr_t(&j) : uintptr_t(printer);
      EXPECT_EQ(err_protect([&] { gfx_dc_open(&h, kind, source); }), GFX_ERR_PRINTER);
      EXPECT_EQ(h, 0);
      // Only printer contexts tell the user.
      EXPECT_EQ(g_side.messages, kind == GFX_KIND_PRINTER ? std::vector<int16_t>{c.message} : std::vector<int16_t>{});
      int32_t w = 0, ht = 0;
      page_size(printer, &w, &ht);
      EXPECT_EQ(w, 21000);
      EXPECT_EQ(ht, 29700);
      EXPECT_EQ(pf_gdi_dc_count(), dcs);
      EXPECT_EQ(mm_stats_get().live_handles, live);
    }
  }
}

TEST_F(GfxPrinterTest, ClosingSendsEndDocUnlessTheJobWasAborted) {
  std::string path = std::string(pf_temp_dir()) + "/job.pdf";
  pf_printer_pdf_output(path.c_str());
  for (bool aborted : {false, true}) {
    SCOPED_TRACE(aborted);
    std::filesystem::remove(path);
    int32_t printer = record("PDF", "PDF", "FILE:");
    prn_job j = job(printer, "job");
    int32_t dc = open(GFX_KIND_PRINTER, uintptr_t(&j));
    gfx_move_to(dc, 1000, 1000);
    gfx_line_to(dc, 20000, 28000);
    new_frame(dc);
    new_frame(dc);
    if (aborted) gfx_dc_lock(dc)->status |= 1;
    close(dc);
    // ENDDOC writes the document; without it the device drops it.
    std::vector<gdi_test::pdf_page_box> pages = gdi_test::pdf_pages(path);
    EXPECT_EQ(pages.size(), aborted ? 0u : 2u);
    EXPECT_EQ(std::filesystem::exists(path), !aborted);
  }
  std::filesystem::remove(path);
}

TEST_F(GfxPrinterTest, PrinterFontsJoinLogfontsAndTheChoices) {
  gfx_font_list_entry oem{}, plain{};
  std::strcpy(oem.face, "Line Printer");
  oem.flags = GFX_FONT_LIST_NO_ANSI;
  oem.count = 2;
  std::strcpy(plain.face, "Courier 10cpi");
  std::vector<std::pair<gfx_font_list_entry, std::vector<int16_t>>> fonts = {{oem, {8, 10}}, {plain, {}}};
  int32_t printer = record("PDF", "PDF", "FILE:", 21000, 29700, &fonts);
  gfx_font f{};
  gfx_font_set(&f, "Line Printer", 10);
  LOGFONT lf{};
  gfx_font_logfont(&f, printer, gfx_screen_scale.device_y, &lf);
  EXPECT_EQ(lf.lfCharSet, OEM_CHARSET);
  gfx_font_logfont(&f, 0, gfx_screen_scale.device_y, &lf);
  EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);

  mm_handle choices = 0;
  int16_t n = gfx_font_choices(printer, &choices);
  int screen_faces = 0;
  for (auto *e = gfx_font_list_next(gfx_screen_font_list, nullptr, nullptr); e;
       e = gfx_font_list_next(gfx_screen_font_list, e, nullptr))
    ++screen_faces;
  ASSERT_EQ(n, screen_faces + 2);
  ASSERT_EQ(tab_count(choices), n);
  std::vector<gfx_font_choice> all(static_cast<size_t>(n));
  tab_read_slow(choices, 0, all.data(), n);
  EXPECT_EQ(all[0].printer_only, 0);
  EXPECT_STREQ(all[size_t(n) - 2].face, "Line Printer");
  EXPECT_EQ(all[size_t(n) - 2].printer_only, 1);
  ASSERT_EQ(all[size_t(n) - 2].size_count, 2);
  int16_t sizes[2];
  tab_read_slow(mm_handle(all[size_t(n) - 2].sizes), 0, sizes, 2);
  EXPECT_EQ(sizes[0], 8);
  EXPECT_EQ(sizes[1], 10);
  EXPECT_EQ(all[size_t(n) - 1].sizes, 0);  // no sizes: no table
  for (const gfx_font_choice &c : all)
    if (c.sizes) tab_destroy(mm_handle(c.sizes));
  tab_destroy(choices);

  // Without a printer, or with one whose list was never read, only the
  // screen's faces are offered.
  int32_t unread = record("PDF", "PDF", "FILE:");
  for (int32_t p : {0, unread}) {
    n = gfx_font_choices(p, &choices);
    EXPECT_EQ(n, screen_faces);
    std::vector<gfx_font_choice> cs(static_cast<size_t>(n));
    tab_read_slow(choices, 0, cs.data(), n);
    for (const gfx_font_choice &c : cs)
      if (c.sizes) tab_destroy(mm_handle(c.sizes));
    tab_destroy(choices);
  }
}

}  // namespace
}  // namespace gfx_test
