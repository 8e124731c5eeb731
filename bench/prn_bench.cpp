// Printing: a page of line art and text on the PDF printer at 300 dpi
// (CreateDC, draw, NEWFRAME, ENDDOC), against its baseline, the same page
// drawn into a bitmap of the page's size and encoded losslessly (PNG) with
// Qt, as a page image would be. Counters: bytes per page.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"

namespace {

// A diagram-like page at 300 dpi on A4 (2480 x 3507 pixels): boxes with
// labels joined by lines, and a title block.
void draw_page(HDC dc) {
  HFONT f = CreateFont(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HGDIOBJ old_font = SelectObject(dc, f), old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SetBkMode(dc, TRANSPARENT);
  char label[32];
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 5; ++col) {
      int x = 150 + col * 460, y = 200 + row * 320;
      RoundRect(dc, x, y, x + 360, y + 200, 40, 40);
      std::snprintf(label, sizeof label, "Process %d.%d", row + 1, col + 1);
      TextOut(dc, x + 30, y + 70, label, int(std::strlen(label)));
      if (col < 4) {
        MoveTo(dc, x + 360, y + 100);
        LineTo(dc, x + 460, y + 100);
      }
      if (row < 9) {
        MoveTo(dc, x + 180, y + 200);
        LineTo(dc, x + 180, y + 320);
      }
    }
  Rectangle(dc, 150, 3350, 2330, 3450);
  TextOut(dc, 180, 3370, "Levelled data flow diagram, level 0", 35);
  SelectObject(dc, old_font);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(f);
  DeleteObject(pen);
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  pf_test_mode_set(true);
  pf_qt_app();
}

void BM_PdfPrinterPage(benchmark::State &state) {
  setup();
  std::string path = std::string(pf_temp_dir()) + "/bench-page.pdf";
  pf_printer_pdf_output(path.c_str());
  uintmax_t bytes = 0;
  for (auto _ : state) {
    std::filesystem::remove(path);
    HDC dc = CreateDC("PDF", "PDF", "FILE:", nullptr);
    Escape(dc, STARTDOC, 5, "bench", nullptr);
    draw_page(dc);
    Escape(dc, NEWFRAME, 0, nullptr, nullptr);
    Escape(dc, ENDDOC, 0, nullptr, nullptr);
    DeleteDC(dc);
    bytes = std::filesystem::file_size(path);
  }
  state.counters["bytes_per_page"] = double(bytes);
  std::filesystem::remove(path);
  pf_printer_pdf_output(nullptr);
}
BENCHMARK(BM_PdfPrinterPage)->Unit(benchmark::kMillisecond);

void BM_PageImageLosslessBaseline(benchmark::State &state) {
  setup();
  qint64 bytes = 0;
  for (auto _ : state) {
    HDC mem = CreateCompatibleDC(0);
    HBITMAP bm = CreateCompatibleBitmap(0, 2480, 3507);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all{0, 0, 2480, 3507};
    FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    draw_page(mem);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    pf::gdi_obj(bm, pf::GDI_BITMAP)->image->save(&buf, "PNG");
    bytes = png.size();
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
  }
  state.counters["bytes_per_page"] = double(bytes);
}
BENCHMARK(BM_PageImageLosslessBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
