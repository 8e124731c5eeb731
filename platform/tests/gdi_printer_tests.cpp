// Printer DCs: the device capabilities of the PDF printer by DEVMODE, PDF
// documents (page count and paper size read back from the file, no file for
// aborted or empty documents), the abort procedure, and the capture
// printer's page images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/tests/gdi_pdf.h"

namespace gdi_test {
namespace {

// Holds the printer state that outlives a DC: the PDF output path and the captured pages are
// cleared on both sides of a test, so no test sees another's. TearDown compares the live DC count
// with the one taken in SetUp, so a test that forgets DeleteDC fails here.
class GdiPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_qt_app();
    dcs_ = pf_gdi_dc_count();
    pf_printer_pdf_output(nullptr);
    pf_printer_capture_clear();
  }
  void TearDown() override {
    pf_printer_pdf_output(nullptr);
    pf_printer_capture_clear();
    EXPECT_EQ(pf_gdi_dc_count(), dcs_);
  }
  // dmFields marks just the three members set below it as valid. The rest of the structure stays
  // zero.
  static DEVMODE devmode(int paper, int orientation, int dpi) {
    DEVMODE dm{};
    std::strcpy(dm.dmDeviceName, "pdf");  // the device's name, without case
    dm.dmSpecVersion = 0x030A;
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY;
    dm.dmPaperSize = int16_t(paper);
    dm.dmOrientation = int16_t(orientation);
    dm.dmPrintQuality = int16_t(dpi);
    return dm;
  }
  static std::string temp_file(const char *name) { return std::string(pf_temp_dir()) + "/" + name; }
  // Returns the raw STARTDOC result: callers expect above 0 when a document opened, and 0 on an
  // information context.
  static int start(HDC dc, const char *doc) { return Escape(dc, STARTDOC, int(std::strlen(doc)), doc, nullptr); }

  size_t dcs_ = 0;
};

TEST_F(GdiPrinterTest, CapabilitiesFollowPaperOrientationAndResolution) {
  struct {
    int paper, orientation, dpi;
    // A4 and A5 pixels follow from millimetres, cut down: 210 / 25.4 * 300 = 2480.3 gives 2480,
    // and 297 gives 3507.9, so 3507. Letter follows from inches instead: 8.5 * 600 = 5100, where
    // the rounded 216 mm would give 5102.
    int horzsize, vertsize, horzres, vertres;
  } cases[] = {
      {0, 0, 0, 210, 297, 2480, 3507},  // no DEVMODE: A4 portrait, 300 dpi
      {DMPAPER_A4, DMORIENT_LANDSCAPE, 300, 297, 210, 3507, 2480},
      {DMPAPER_LETTER, DMORIENT_PORTRAIT, 600, 216, 279, 5100, 6600},
      {DMPAPER_A5, DMORIENT_PORTRAIT, 100, 148, 210, 582, 826},
  };
  for (const auto &c : cases) {
    // The trace number packs both settings: A4 (9) in landscape (2) shows as 92.
    SCOPED_TRACE(c.paper * 10 + c.orientation);
    DEVMODE dm = devmode(c.paper, c.orientation, c.dpi);
    // Paper 0 passes no DEVMODE at all, so that row checks the driver's own defaults and dm goes
    // unused.
    HDC ic = CreateIC("PDF", "PDF", "FILE:", c.paper ? &dm : nullptr);
    ASSERT_NE(ic, HDC(0));
    EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), c.horzsize);
    EXPECT_EQ(GetDeviceCaps(ic, VERTSIZE), c.vertsize);
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), c.horzres);
    EXPECT_EQ(GetDeviceCaps(ic, VERTRES), c.vertres);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), c.dpi ? c.dpi : 300);
    EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASPRINTER);
    // An information context measures only: no document, no pixels.
    EXPECT_EQ(start(ic, "x"), 0);
    EXPECT_EQ(GetPixel(ic, 0, 0), CLR_INVALID);
    DeleteDC(ic);
  }
  EXPECT_EQ(CreateDC("NOSUCH", "x", "LPT1:", nullptr), HDC(0));
  // A known driver is not enough; the device name must match a printer too.
  EXPECT_EQ(CreateDC("CUPS", "no printer of that name", "CUPS:", nullptr), HDC(0));
}

TEST_F(GdiPrinterTest, PdfDocumentHasOnePageOfThePaperPerNewFrame) {
  // SetUp left no output path set, so the file name has to come from the document title "Report"
  // passed to STARTDOC.
  std::string path = temp_file("Report.pdf");
  // A file left by an earlier run could otherwise satisfy the checks below.
  std::filesystem::remove(path);
  DEVMODE dm = devmode(DMPAPER_A5, DMORIENT_PORTRAIT, 100);
  HDC dc = CreateDC("PDF", "PDF", "FILE:", &dm);
  ASSERT_NE(dc, HDC(0));
  ASSERT_GT(start(dc, "Report"), 0);
  for (int page = 0; page < 3; ++page) {
    // Each page's rectangle moves 50 pixels right (10..100, 60..150, 110..200), well inside the
    // 582 pixel wide page. Pixel (10, 10) is the first one's corner, which is why it is read back
    // after the loop.
    Rectangle(dc, 10 + page * 50, 10, 100 + page * 50, 100);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  }
  // The page image is white again after each page.
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
  EXPECT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(pf_printer_pdf_last_output()), path);
  std::vector<pdf_page_box> pages = pdf_pages(path);
  ASSERT_EQ(pages.size(), 3u);
  // Pages are line art: stored losslessly, never as JPEG.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // DCTDecode is the PDF filter name for JPEG data, so its absence from the raw bytes rules out a
  // JPEG image.
  EXPECT_EQ(bytes.find("/DCTDecode"), std::string::npos);
  for (const pdf_page_box &b : pages) {  // A5: 148 x 210 mm
    // Page boxes are in points, 72 to the inch: 148 mm is 419.5 and 210 mm is 595.3. The tolerance
    // lets a box be rounded to whole points.
    EXPECT_NEAR(b.x1 - b.x0, 148 / 25.4 * 72, 0.6);
    EXPECT_NEAR(b.y1 - b.y0, 210 / 25.4 * 72, 0.6);
  }
  // A second document on the same DC, to a file set by name.
  std::string other = temp_file("other name.pdf");
  // The title stays "Report", so the page count read from this path shows that a set path wins
  // over the title.
  pf_printer_pdf_output(other.c_str());
  ASSERT_GT(start(dc, "Report"), 0);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  EXPECT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  // One page, not four: the page count starts again with each document.
  EXPECT_EQ(pdf_pages(other).size(), 1u);
  DeleteDC(dc);
  std::filesystem::remove(path);
  std::filesystem::remove(other);
}

// The abort procedure receives only a DC and a code, so the test steers and observes it through
// these globals, which are reset for each case.
BOOL g_abort_answer = TRUE;
int g_abort_calls = 0;
BOOL CALLBACK_abort(HDC, int code) {
  ++g_abort_calls;
  // FALSE cancels the document. A nonzero code also answers FALSE, so an unexpected error would
  // show up as a failed NEWFRAME.
  return code == 0 && g_abort_answer;
}

TEST_F(GdiPrinterTest, CancelledAbortedAndEmptyDocumentsLeaveNoFile) {
  std::string path = temp_file("gone.pdf");
  // The cases share this path, so a file left by one of them would make its own check fail at the
  // end of the loop body.
  pf_printer_pdf_output(path.c_str());
  std::filesystem::remove(path);
  struct {
    const char *what;
    int escape_after_page;  // ENDDOC, ABORTDOC, or 0 for DeleteDC
    bool cancel;            // the abort procedure cancels the second page
    int pages;              // NEWFRAMEs sent
  } cases[] = {
      {"abort procedure cancels", ENDDOC, true, 2},
      {"ABORTDOC", ABORTDOC, false, 1},
      {"DeleteDC without ENDDOC", 0, false, 1},
      {"no page", ENDDOC, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HDC dc = CreateDC("PDF", "PDF", "FILE:", nullptr);
    ASSERT_NE(dc, HDC(0));
    g_abort_calls = 0;
    g_abort_answer = TRUE;
    // SETABORTPROC takes the procedure itself as the input pointer, not the address of a variable
    // holding it.
    EXPECT_GT(Escape(dc, SETABORTPROC, 0, reinterpret_cast<const void *>(&CALLBACK_abort), nullptr), 0);
    ASSERT_GT(start(dc, "gone"), 0);
    for (int i = 0; i < c.pages; ++i) {
      // Cancelling at the second page means one page has already been accepted, so the case also
      // shows that finished pages are dropped.
      if (c.cancel && i == 1) g_abort_answer = FALSE;
      int r = Escape(dc, NEWFRAME, 0, nullptr, nullptr);
      if (c.cancel && i == 1) {
        EXPECT_EQ(r, SP_APPABORT);
        // SP_APPABORT is a small negative number, so its two's complement form has the
        // SP_NOTREPORTED bit set.
        EXPECT_TRUE(r & SP_NOTREPORTED);
        // The document is over: ENDDOC has nothing to end.
        EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
      } else {
        EXPECT_EQ(r, 1);
      }
    }
    // The procedure runs once per NEWFRAME, the cancelled one included, and not at all for the
    // document without pages.
    EXPECT_EQ(g_abort_calls, c.pages);
    // A cancelled document has already ended. With 0 nothing is sent, leaving DeleteDC alone to
    // discard the open document.
    if (!c.cancel && c.escape_after_page) Escape(dc, c.escape_after_page, 0, nullptr, nullptr);
    DeleteDC(dc);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(GdiPrinterTest, CapturePrinterKeepsEachPageAsAnImage) {
  HDC dc = CreateDC("CAPTURE", "Capture", "NUL:", nullptr);
  ASSERT_NE(dc, HDC(0));
  int16_t newframe = NEWFRAME, other = 99;
  // The escape number is passed as a 16-bit value, hence the int16_t variables and the length of
  // 2.
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &newframe, nullptr), 1);
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, &other, nullptr), 0);
  POINT size{0, 0};
  EXPECT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 0);
  EXPECT_EQ(size.x, GetDeviceCaps(dc, HORZRES));
  ASSERT_GT(start(dc, "pages"), 0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SetROP2(dc, R2_NOT);  // draw modes work on a printer page too
  // R2_NOT inverts what is on the page and ignores the pen and brush colours, so black here proves
  // the paper began white.
  Rectangle(dc, 10, 20, 30, 40);
  Escape(dc, NEWFRAME, 0, nullptr, nullptr);
  SetROP2(dc, R2_COPYPEN);
  Ellipse(dc, 0, 0, 9, 9);
  Escape(dc, NEWFRAME, 0, nullptr, nullptr);
  Escape(dc, ENDDOC, 0, nullptr, nullptr);
  SelectObject(dc, old);
  // Captured pages stay readable after ENDDOC; the fixture is what clears them.
  ASSERT_EQ(pf_printer_capture_count(), 2);
  int w = 0, h = 0;
  EXPECT_TRUE(pf_printer_capture_size(0, &w, &h));
  EXPECT_EQ(w, GetDeviceCaps(dc, HORZRES));
  EXPECT_EQ(h, GetDeviceCaps(dc, VERTRES));
  EXPECT_EQ(pf_printer_capture_pixel(0, 15, 25), RGB(0, 0, 0));
  // The top-left corner belongs to the rectangle, while x 30 on the next line is already outside:
  // right and bottom edges are exclusive.
  EXPECT_EQ(pf_printer_capture_pixel(0, 10, 20), RGB(0, 0, 0));
  EXPECT_EQ(pf_printer_capture_pixel(0, 30, 20), RGB(255, 255, 255));
  EXPECT_EQ(pf_printer_capture_pixel(1, 4, 4), RGB(0, 0, 0));
  // This point was black on page 0, so white here shows that the second page began blank.
  EXPECT_EQ(pf_printer_capture_pixel(1, 15, 25), RGB(255, 255, 255));
  // Pages count from 0, so index 2 is one past the last.
  EXPECT_EQ(pf_printer_capture_pixel(2, 0, 0), CLR_INVALID);
  DeleteDC(dc);
}

TEST_F(GdiPrinterTest, PrinterListAndDefaultSettings) {
  std::vector<std::string> names;
  pf_printer_enum(
      [](LPCSTR device, LPCSTR driver, LPCSTR port, void *data) {
        // The lambda must convert to a plain function pointer and so cannot capture; the vector
        // travels through the data pointer instead.
        static_cast<std::vector<std::string> *>(data)->push_back(std::string(device) + "=" + driver + "," + port);
      },
      &names);
  // The list has PDF first and Capture last. Other printers may stand between them, so only a
  // minimum size is checked.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "PDF=PDF,FILE:");
  EXPECT_EQ(names.back(), "Capture=CAPTURE,NUL:");
  DEVMODE dm{};
  ASSERT_TRUE(pf_printer_default_devmode("PDF", "PDF", &dm));
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmPrintQuality, 300);
  EXPECT_STREQ(dm.dmDeviceName, "PDF");
  EXPECT_FALSE(pf_printer_default_devmode("NOSUCH", "x", &dm));
}

}  // namespace
}  // namespace gdi_test
