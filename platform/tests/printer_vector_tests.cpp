// The PDF printer's vector pages: a page of every primitive and text in
// five faces, rendered back with pdftoppm at the printer's resolution
// (antialiasing off), agrees with the capture printer's image of the same
// calls; pdftotext finds its words; a page that used a draw mode a vector
// page cannot show is an image, and only that page.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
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

// A small paper (100 x 80 mm) at 100 dpi for both printers.
DEVMODE small_paper(const char *device) {
  DEVMODE dm{};
  std::strcpy(dm.dmDeviceName, device);
  dm.dmSpecVersion = 0x030A;
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ORIENTATION | DM_PRINTQUALITY | DM_YRESOLUTION;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperWidth = 1000;
  dm.dmPaperLength = 800;
  dm.dmPrintQuality = 100;
  dm.dmYResolution = 100;
  return dm;
}

// Every primitive, with solid, wide, dashed and null pens, solid brushes,
// a bitmap, and text in five faces.
void draw_page(HDC dc) {
  HPEN thick = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
  HPEN dash = CreatePen(PS_DASH, 0, RGB(0, 0, 160));
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  MoveTo(dc, 10, 10);
  LineTo(dc, 200, 10);
  LineTo(dc, 200, 60);
  SelectObject(dc, thick);
  MoveTo(dc, 10, 20);
  LineTo(dc, 180, 50);
  SelectObject(dc, dash);
  SetBkMode(dc, TRANSPARENT);
  MoveTo(dc, 10, 70);
  LineTo(dc, 200, 70);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  POINT zig[] = {{220, 10}, {240, 50}, {260, 10}, {280, 50}, {300, 10}};
  Polyline(dc, zig, 5);
  SelectObject(dc, green);
  Rectangle(dc, 10, 90, 80, 140);
  RoundRect(dc, 90, 90, 170, 140, 20, 20);
  Ellipse(dc, 180, 90, 260, 150);
  POINT star[] = {{300, 90}, {320, 150}, {270, 110}, {330, 110}, {280, 150}};
  SetPolyFillMode(dc, WINDING);
  Polygon(dc, star, 5);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, grey);
  Rectangle(dc, 340, 90, 380, 140);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  Arc(dc, 220, 160, 300, 220, 300, 190, 220, 190);
  RECT fr{10, 160, 60, 200};
  FillRect(dc, &fr, grey);
  SelectObject(dc, green);
  PatBlt(dc, 70, 160, 40, 40, PATCOPY);
  for (int i = 0; i < 20; ++i) SetPixel(dc, 120 + i, 180, RGB(0, 0, 0));
  // A bitmap: a 4 x 4 checker stretched 8 times.
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bm = CreateCompatibleBitmap(0, 4, 4);
  HGDIOBJ old_bm = SelectObject(mem, bm);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(mem, x, y, (x + y) % 2 ? RGB(255, 255, 0) : RGB(0, 0, 255));
  StretchBlt(dc, 320, 160, 32, 32, mem, 0, 0, 4, 4, SRCCOPY);
  SelectObject(mem, old_bm);
  DeleteObject(bm);
  DeleteDC(mem);
  // Text in five faces, the last one opaque on yellow.
  const char *faces[] = {"Arial", "Times New Roman", "Courier New", "Helv", "Tms Rmn"};
  int y = 230;
  for (const char *face : faces) {
    HFONT f = CreateFont(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old_font = SelectObject(dc, f);
    if (std::strcmp(face, "Tms Rmn") == 0) {
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, RGB(255, 255, 0));
    }
    std::string line = std::string("Levelled diagram ") + face;
    TextOut(dc, 10, y, line.c_str(), int(line.size()));
    SelectObject(dc, old_font);
    DeleteObject(f);
    y += 12;
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(thick);
  DeleteObject(dash);
  DeleteObject(green);
  DeleteObject(grey);
}

bool have(const char *tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class PrinterVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_qt_app();
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
    dir_ = std::string(pf_temp_dir()) + "/vector";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
  }
  std::string dir_;
};

TEST_F(PrinterVectorTest, VectorPageAgreesWithThePageImage) {
  if (!have("pdftoppm") || !have("pdftotext")) GTEST_SKIP() << "poppler-utils (pdftoppm, pdftotext) are not installed";
  DEVMODE cdm = small_paper("Capture"), pdm = small_paper("PDF");
  HDC cap = CreateDC("CAPTURE", "Capture", "NUL:", &cdm);
  std::string pdf = dir_ + "/primitives.pdf";
  std::filesystem::remove(pdf);
  pf_printer_pdf_output(pdf.c_str());
  HDC out = CreateDC("PDF", "PDF", "FILE:", &pdm);
  ASSERT_NE(cap, HDC(0));
  ASSERT_NE(out, HDC(0));
  for (HDC dc : {cap, out}) {
    ASSERT_GT(Escape(dc, STARTDOC, 10, "primitives", nullptr), 0);
    draw_page(dc);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  }
  DeleteDC(cap);
  DeleteDC(out);
  ASSERT_EQ(pf_printer_capture_count(), 1);
  // A copy under the build directory, to be looked at.
  std::filesystem::copy_file(pdf, "printer_vector_page.pdf", std::filesystem::copy_options::overwrite_existing);

  // A vector page: no image but the bitmap's.
  std::ifstream in(pdf, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t images = 0;
  for (size_t at = bytes.find("/Subtype /Image"); at != std::string::npos; at = bytes.find("/Subtype /Image", at + 1))
    ++images;
  EXPECT_LE(images, 1u);

  std::string png = dir_ + "/primitives";
  std::string cmd = "pdftoppm -r 100 -aa no -aaVector no -png -singlefile '" + pdf + "' '" + png + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage rendered(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(rendered.isNull());
  int w = 0, h = 0;
  pf_printer_capture_size(0, &w, &h);
  // The renderer rounds the page to whole pixels.
  EXPECT_LE(std::abs(rendered.width() - w), 2);
  EXPECT_LE(std::abs(rendered.height() - h), 2);
  auto near = [](COLORREF a, QRgb b) {
    return std::abs(int(GetRValue(a)) - qRed(b)) <= 48 && std::abs(int(GetGValue(a)) - qGreen(b)) <= 48 &&
           std::abs(int(GetBValue(a)) - qBlue(b)) <= 48;
  };
  // Each rendered pixel has its colour in the page image at the same place
  // or next to it (edges may fall half a pixel apart), and the other way.
  long inked_pdf = 0, inked_cap = 0, unmatched_pdf = 0, unmatched_cap = 0;
  int W = std::min(w, rendered.width()), H = std::min(h, rendered.height());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      QRgb r = rendered.pixel(x, y);
      COLORREF c = pf_printer_capture_pixel(0, x, y);
      bool r_ink = (r & 0xFFFFFF) != 0xFFFFFF, c_ink = c != RGB(255, 255, 255);
      inked_pdf += r_ink;
      inked_cap += c_ink;
      bool r_ok = false, c_ok = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= W || yy >= H) continue;
          if (near(pf_printer_capture_pixel(0, xx, yy), r)) r_ok = true;
          if (near(c, rendered.pixel(xx, yy))) c_ok = true;
        }
      unmatched_pdf += !r_ok;
      unmatched_cap += !c_ok;
    }
  ASSERT_GT(inked_cap, 2000);
  EXPECT_GT(inked_pdf, inked_cap * 8 / 10);
  EXPECT_LT(inked_pdf, inked_cap * 12 / 10);
  EXPECT_LT(unmatched_pdf, inked_cap / 100) << "of " << inked_cap << " inked pixels";
  EXPECT_LT(unmatched_cap, inked_cap / 100) << "of " << inked_cap << " inked pixels";

  // Real text.
  std::string txt = dir_ + "/primitives.txt";
  ASSERT_EQ(std::system(("pdftotext '" + pdf + "' '" + txt + "'").c_str()), 0);
  std::ifstream tin(txt);
  std::string text((std::istreambuf_iterator<char>(tin)), std::istreambuf_iterator<char>());
  for (const char *word : {"Levelled", "diagram", "Arial", "Courier", "Tms"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

TEST_F(PrinterVectorTest, OnlyAPageWithARasterDrawModeIsAnImage) {
  std::string pdf = dir_ + "/fallback.pdf";
  std::filesystem::remove(pdf);
  pf_printer_pdf_output(pdf.c_str());
  DEVMODE pdm = small_paper("PDF");
  HDC dc = CreateDC("PDF", "PDF", "FILE:", &pdm);
  ASSERT_NE(dc, HDC(0));
  ASSERT_GT(Escape(dc, STARTDOC, 8, "fallback", nullptr), 0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 10, 10, 100, 100);  // page 1: vector
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  SetROP2(dc, R2_NOT);
  Rectangle(dc, 10, 10, 100, 100);  // page 2: inverts, an image
  SetROP2(dc, R2_COPYPEN);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  Rectangle(dc, 10, 10, 100, 100);  // page 3: vector again
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  SelectObject(dc, old);
  EXPECT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  DeleteDC(dc);
  EXPECT_EQ(pdf_pages(pdf).size(), 3u);
  std::ifstream in(pdf, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t images = 0;
  for (size_t at = bytes.find("/Subtype /Image"); at != std::string::npos; at = bytes.find("/Subtype /Image", at + 1))
    ++images;
  EXPECT_EQ(images, 1u);
}

}  // namespace
}  // namespace gdi_test
