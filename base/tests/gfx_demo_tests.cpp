// The demonstration page: every primitive, bitmaps, a picture and text in
// several fonts drawn by one routine onto a screen-resolution bitmap (saved
// as gfx-demo/page.png under the working directory, the build directory
// under CTest) and onto the PDF printer (gfx-demo/page.pdf), for a person to
// look at. The test checks that both files exist, that the PDF has one A4
// page, and that the PNG, and the same page on the capture printer, have
// the colours of the shapes where they must be.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/gfx_bitmap.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_picture.h"
#include "base/gfx_text.h"
#include "base/tests/gfx_printer_fixture.h"
#include "platform/gdi.h"
#include "platform/tests/gdi_pdf.h"

namespace gfx_test {
namespace {

// A point of the page that must show a colour.
struct probe {
  const char *what;
  geo_point at;  // world units
  gfx_color color;
};

gfx_color rgb(uint16_t r, uint16_t g, uint16_t b) { return gfx_color{r, g, b}; }
const gfx_color k_red = rgb(0xFFFF, 0, 0), k_blue = rgb(0, 0, 0xFFFF), k_green = rgb(0, 0x8000, 0),
                k_black = rgb(0, 0, 0), k_white = rgb(0xFFFF, 0xFFFF, 0xFFFF), k_yellow = rgb(0xFFFF, 0xFFFF, 0);

void set_color(int32_t dc, gfx_color c) { gfx_set_color(dc, &c); }

void text_at(int32_t dc, int32_t x, int32_t y, const char *face, int16_t size, uint16_t style,
             const char *text) {
  gfx_font f{};
  gfx_font_set(&f, face, int32_t(size) | int32_t(style) << 16);
  gfx_set_font(dc, &f);
  gfx_move_to(dc, x, y);
  gfx_text_out(dc, text, int16_t(std::strlen(text)));
}

// A 16 x 16 bitmap: blue and yellow quarters.
HBITMAP quarters() {
  HDC mem = CreateCompatibleDC(0);
  HBITMAP b = CreateCompatibleBitmap(mem, 16, 16);
  HGDIOBJ old = SelectObject(mem, b);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255)), yellow = CreateSolidBrush(RGB(255, 255, 0));
  for (int q = 0; q < 4; ++q) {
    RECT r{(q % 2) * 8, (q / 2) * 8, (q % 2) * 8 + 8, (q / 2) * 8 + 8};
    FillRect(mem, &r, (q == 0 || q == 3) ? blue : yellow);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(blue);
  DeleteObject(yellow);
  return b;
}

// A picture of a house, recorded through a metafile context.
int32_t house() {
  gfx_metafile_request req{{0, 0, 4000, 3000}, 0};
  int32_t mf = 0;
  gfx_dc_open(&mf, GFX_KIND_METAFILE, uintptr_t(&req));
  set_color(mf, k_green);
  geo_rect walls{500, 0, 3500, 1800};
  gfx_fill_rect(mf, &walls);
  set_color(mf, k_red);
  geo_point roof[] = {{300, 1800}, {2000, 3000}, {3700, 1800}};
  gfx_fill_polygon(mf, roof, 3);
  set_color(mf, k_black);
  gfx_frame_rect(mf, &walls);
  gfx_dc_close(&mf);
  return req.picture;
}

// Draws the page (A4, world units from its bottom-left corner) and returns
// the points whose colours are certain.
std::vector<probe> draw_page(int32_t dc, HBITMAP bitmap, int32_t picture) {
  std::vector<probe> probes;
  text_at(dc, 1500, 27800, "Arial", 18, GFX_FONT_BOLD, "Graphics page");

  // Lines of three widths, a diagonal, underscores.
  for (int i = 0; i < 3; ++i) {
    gfx_set_pen_width(dc, i * 60);
    set_color(dc, i == 1 ? k_blue : k_black);
    gfx_move_to(dc, 1500, 26000 - i * 400);
    gfx_line_to(dc, 9000, 26000 - i * 400);
  }
  probes.push_back({"thick blue line", {5000, 25600}, k_blue});
  gfx_set_pen_width(dc, 0);
  set_color(dc, k_black);
  gfx_move_to(dc, 10000, 24800);
  gfx_line_to(dc, 19000, 26400);
  text_at(dc, 10000, 24000, "Arial", 10, 0, "");
  gfx_move_to(dc, 10000, 24000);
  gfx_line_to_underscores(dc, 16000, 24000);

  // Rectangles: frame, fill, an inverted band across a fill; round ones.
  set_color(dc, k_black);
  geo_rect frame{1500, 19000, 5500, 23000};
  gfx_frame_rect(dc, &frame);
  set_color(dc, k_red);
  geo_rect fill{6500, 19000, 10500, 23000};
  gfx_fill_rect(dc, &fill);
  probes.push_back({"filled rectangle", {8500, 22200}, k_red});
  probes.push_back({"inside the frame", {3500, 21000}, k_white});
  geo_rect band{6000, 20500, 11000, 21500};
  gfx_invert_rect(dc, &band);
  probes.push_back({"red inverted", {8500, 20700}, rgb(0, 0xFFFF, 0xFFFF)});
  probes.push_back({"white inverted", {6200, 20700}, k_black});
  set_color(dc, k_blue);
  geo_rect round{11500, 19000, 15500, 23000};
  gfx_fill_round_rect(dc, &round, 1500, 1500);
  probes.push_back({"round rectangle", {13500, 21000}, k_blue});
  probes.push_back({"outside its corner", {11550, 22950}, k_white});
  set_color(dc, k_black);
  geo_rect round2{16500, 19000, 19500, 23000};
  gfx_frame_round_rect(dc, &round2, 800, 800);

  // Ellipses and arcs.
  set_color(dc, k_green);
  geo_rect e1{1500, 14000, 5500, 18000};
  gfx_fill_ellipse(dc, &e1);
  probes.push_back({"filled ellipse", {3500, 16000}, k_green});
  probes.push_back({"beside the ellipse", {1600, 14100}, k_white});
  set_color(dc, k_black);
  geo_rect e2{6500, 14000, 11500, 18000};
  gfx_frame_ellipse(dc, &e2);
  gfx_set_pen_width(dc, 50);
  set_color(dc, k_red);
  geo_rect a{12500, 14000, 16500, 18000};
  gfx_arc(dc, &a, 0, 90);
  gfx_arc(dc, &a, 180, 135);
  gfx_set_pen_width(dc, 0);

  // Polyline, polygon, curve.
  set_color(dc, k_black);
  geo_point zig[] = {{1500, 9500}, {2500, 12500}, {3500, 9500}, {4500, 12500}, {5500, 9500}};
  gfx_polyline(dc, zig, 5);
  set_color(dc, k_yellow);
  geo_point star[] = {{8500, 13000}, {9700, 9200}, {6500, 11600}, {10500, 11600}, {7300, 9200}};
  gfx_fill_polygon(dc, star, 5);
  probes.push_back({"star's point", {8500, 12500}, k_yellow});
  probes.push_back({"star's centre (alternate fill)", {8500, 10900}, k_white});
  set_color(dc, k_blue);
  gfx_set_pen_width(dc, 30);
  geo_point ctl[] = {{12000, 9500}, {13500, 13000}, {15500, 9500}, {17500, 13000}, {19000, 9500}};
  gfx_curve(dc, ctl, 5);
  gfx_set_pen_width(dc, 0);

  // A bitmap at its size and stretched; a picture.
  geo_rect natural{1500, 6000, 1500, 6000};
  gfx_draw_bitmap(dc, bitmap, &natural);
  geo_rect stretched{3000, 5000, 7000, 9000};
  gfx_draw_bitmap(dc, bitmap, &stretched);
  probes.push_back({"stretched bitmap, blue quarter", {4000, 8000}, k_blue});
  probes.push_back({"stretched bitmap, yellow quarter", {6000, 8000}, k_yellow});
  geo_rect pic{8000, 5000, 12000, 8000};
  gfx_draw_picture(dc, picture, &pic);
  probes.push_back({"picture's walls", {10000, 6000}, k_green});

  // Text in several fonts, a wrapped box, an ellipsis.
  set_color(dc, k_black);
  text_at(dc, 13000, 8000, "Arial", 8, 0, "Arial 8");
  text_at(dc, 13000, 7300, "Arial", 12, GFX_FONT_BOLD, "Arial 12 bold");
  text_at(dc, 13000, 6400, "Times New Roman", 12, GFX_FONT_ITALIC, "Times 12 italic");
  text_at(dc, 13000, 5500, "Courier New", 10, GFX_FONT_UNDERLINE, "Courier 10 underlined");
  text_at(dc, 13000, 4800, "Helv", 10, GFX_FONT_STRIKEOUT, "Helv 10 struck");
  gfx_font body{};
  gfx_font_set(&body, "Arial", 10);
  gfx_set_font(dc, &body);
  const char *para =
      "Levelled data flow diagrams break a system into processes, flows and stores; each "
      "process may be refined by a diagram of its own.";
  for (int16_t align = 0; align < 3; ++align) {
    geo_rect box{1500 + align * 6200, 1000, 7000 + align * 6200, 4000};
    int32_t y = box.y_max;
    gfx_frame_rect(dc, &box);
    gfx_text_box(dc, &box, para, &body, &y, 2, align);
  }
  gfx_move_to(dc, 1500, 500);
  gfx_text_out_ellipsis(dc, para, int16_t(std::strlen(para)), 8000);
  probes.push_back({"bottom margin", {20000, 200}, k_white});
  return probes;
}

TEST_F(GfxPrinterTest, DemoPageAsPngAndPdf) {
  // The stress run of the same test writes beside the normal one, so that
  // the two can run at the same time.
  const char *stress = std::getenv("ZAV_MM_STRESS");
  std::filesystem::path dir =
      std::filesystem::current_path() / (stress && *stress ? "gfx-demo-stress" : "gfx-demo");
  std::filesystem::create_directories(dir);
  std::string png = (dir / "page.png").string(), pdf = (dir / "page.pdf").string();
  std::filesystem::remove(png);
  std::filesystem::remove(pdf);
  HBITMAP bitmap = quarters();
  int32_t picture = house();

  // The screen rendition: A4 at 96 dpi.
  HBITMAP page = white_bitmap(794, 1123);
  int32_t dc = open(GFX_KIND_BITMAP, uintptr_t(page));
  std::vector<probe> probes = draw_page(dc, bitmap, picture);
  std::vector<std::pair<int, int>> pixels;
  {
    gfx_dc_lock d(dc);
    for (const probe &p : probes) {
      int16_t x, y;
      gfx_point_to_device(d.dc, &p.at, &x, &y);
      pixels.emplace_back(x, y);
    }
  }
  close(dc);
  ASSERT_TRUE(pf_gdi_save_png(page, png.c_str()));

  // The printer rendition.
  pf_printer_pdf_output(pdf.c_str());
  int32_t printer = record("PDF", "PDF", "FILE:");
  prn_job j = job(printer, "Graphics page");
  int32_t pdc = open(GFX_KIND_PRINTER, uintptr_t(&j));
  draw_page(pdc, bitmap, picture);
  new_frame(pdc);
  close(pdc);

  // The same page on the capture printer (100 dpi) shows the same colours
  // at the same world points.
  int32_t capture = record("Capture", "CAPTURE", "NUL:");
  prn_job cj = job(capture, "Graphics page");
  int32_t cdc = open(GFX_KIND_PRINTER, uintptr_t(&cj));
  draw_page(cdc, bitmap, picture);
  std::vector<std::pair<int, int>> printed;
  {
    gfx_dc_lock d(cdc);
    for (const probe &p : probes) {
      int16_t x, y;
      gfx_point_to_device(d.dc, &p.at, &x, &y);
      printed.emplace_back(x, y);
    }
  }
  new_frame(cdc);
  close(cdc);
  ASSERT_EQ(pf_printer_capture_count(), 1);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_EQ(pf_printer_capture_pixel(0, printed[i].first, printed[i].second), gfx_colorref(&probes[i].color))
        << "printed " << probes[i].what;
  gfx_picture_free(picture);
  DeleteObject(bitmap);

  // The PNG read back has the shapes' colours where they must be, and the
  // title's text in its place.
  HBITMAP back = pf_gdi_load_png(png.c_str());
  ASSERT_NE(back, HBITMAP(0));
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mem, back);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_EQ(GetPixel(mem, pixels[i].first, pixels[i].second), gfx_colorref(&probes[i].color))
        << probes[i].what;
  int inked = 0;
  for (int y = 40; y < 90; ++y)  // the title's line, 20 to 240 px from the left
    for (int x = 20; x < 240; ++x) inked += GetPixel(mem, x, y) != RGB(255, 255, 255);
  EXPECT_GT(inked, 200);  // the title
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(back);

  std::vector<gdi_test::pdf_page_box> pages = gdi_test::pdf_pages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NEAR(pages[0].x1 - pages[0].x0, 210 / 25.4 * 72, 1);
  EXPECT_NEAR(pages[0].y1 - pages[0].y0, 297 / 25.4 * 72, 1);
  EXPECT_GT(std::filesystem::file_size(pdf), 10000u);
}

}  // namespace
}  // namespace gfx_test
