// The symbol tools' pictures: the picture each formalism asks for, the
// palette model following the active model and its changes, and the 84
// compiled cursors matching what the notation draws for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "notation/symb_palette.h"
#include "notation/symb_zones.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

using namespace symb_test;

// Checks the symbol palette from three sides: the image ids a presentation asks for, the model the
// palette shows, and the compiled cursors. The first two tests commit a model through the fixture,
// change its presentation and read back ids or the shared symb_palette_model. That global outlives
// a single step, so the second test empties it before watching what fills it again. The cursor
// test needs no model: it draws each shape and variant into one bitmap, the cursor into another,
// and compares them pixel by pixel.
class PaletteTest : public SymbTest {};

struct ids {
  int32_t process, store, entity;
};

// The one tool variable is overwritten by each call, so it is checked before the next. A wrong
// tool is reported but does not stop the caller, which still gets all three ids.
ids pictures_of(const bd_value &presentation) {
  ids out{};
  int16_t tool = 0;
  out.process = symb_palette_tool_image_id(&presentation, rel("processus"), &tool);
  EXPECT_EQ(tool, SYMB_TOOL_PROCESS);
  out.store = symb_palette_tool_image_id(&presentation, rel("depot"), &tool);
  EXPECT_EQ(tool, SYMB_TOOL_STORE);
  out.entity = symb_palette_tool_image_id(&presentation, rel("entite_extern"), &tool);
  EXPECT_EQ(tool, SYMB_TOOL_ENTITY);
  return out;
}

TEST_F(PaletteTest, EachFormalismNamesItsPictures) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  // A new model is Yourdon-DeMarco.
  ids y = pictures_of(m.presentation);
  EXPECT_EQ(y.process, 12000);
  EXPECT_EQ(y.store, 20000);
  EXPECT_EQ(y.entity, 10000);
  struct row {
    symb_formalism code;
    ids want;
  } rows[] = {{SYMB_GANE_SARSON, {11003, 21004, 19000}},
              {SYMB_MERISE, {17003, 21004, 12000}},
              {SYMB_YOURDON_DEMARCO, {12000, 20000, 10000}},
              {SYMB_GANE_SARSON, {11003, 21004, 19000}}};
  // The rows run in order on the same model, so each formalism must replace what the row before
  // left. Gane-Sarson comes back last, after Yourdon-DeMarco, and must give the same ids as the
  // first time.
  for (const row &r : rows) {
    ASSERT_EQ(err_protect([&] { symb_apply_formalism(&m.presentation, r.code); }), 0);
    ids got = pictures_of(m.presentation);
    EXPECT_EQ(got.process, r.want.process) << "formalism " << r.code;
    EXPECT_EQ(got.store, r.want.store) << "formalism " << r.code;
    EXPECT_EQ(got.entity, r.want.entity) << "formalism " << r.code;
  }
}

// The palette shows the model whose window became active and the models
// whose shapes change; a model that is no diagram model never.
TEST_F(PaletteTest, ThePaletteModelFollowsDiagramModels) {
  symb_model a;
  ASSERT_EQ(commit([&] { a = make_model(); }), 0);
  EXPECT_EQ(symb_palette_model.h1(), a.presentation.h1()) << "a new model is shown";
  uint32_t flag = att("repres_zelmor", "est_diagramme"), shape = att("repres_zelmor", "s_forme_proc");
  // Emptied so that a model found here later can only have been put there by the steps below.
  symb_palette_model = bd_value{};
  ASSERT_EQ(commit([&] {
              set(a.presentation, flag, bd_value_u16(type_of(flag), 0));
              set(a.presentation, shape, bd_value_u16(type_of(shape), SHAPE_RECT));
            }),
            0);
  EXPECT_TRUE(symb_palette_model.null1) << "est_diagramme 0 is no diagram model";
  // Asking for the sync directly must respect the flag too, not just the path through a commit.
  symb_palette_images_sync(&a.presentation);
  EXPECT_TRUE(symb_palette_model.null1);
  ASSERT_EQ(commit([&] { set(a.presentation, flag, bd_value_u16(type_of(flag), 1)); }), 0);
  symb_palette_images_sync(&a.presentation);
  EXPECT_EQ(symb_palette_model.h1(), a.presentation.h1());
  ASSERT_EQ(commit([&] { set(a.presentation, shape, bd_value_u16(type_of(shape), SHAPE_ELLIPSE)); }), 0);
  EXPECT_EQ(symb_palette_model.h1(), a.presentation.h1());
}

// The compiled cursor of every picture shows, over white, exactly what the
// notation draws for its shape and variant: the picture in the top-left
// quarter, the rest transparent.
TEST_F(PaletteTest, TheCursorsAreTheDrawnPictures) {
  const int N = SYMB_CURSOR_SIZE;
  // The bitmap is selected out before it is returned, because GDI allows a bitmap in only one DC
  // at a time. The caller owns it and deletes it.
  auto white_bitmap = [&] {
    HDC mem = CreateCompatibleDC(0);
    HBITMAP bm = CreateCompatibleBitmap(mem, N, N);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all{0, 0, N, N};
    FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    SelectObject(mem, old);
    DeleteDC(mem);
    return bm;
  };
  // A contact sheet of the 84 pictures, 7 a row.
  const int sheet_w = SYMB_PICTURE_VARIANTS * (N + 4), sheet_h = SHAPE_LAST * (N + 4);
  HDC sheet_dc = CreateCompatibleDC(0);
  HBITMAP sheet = CreateCompatibleBitmap(sheet_dc, sheet_w, sheet_h);
  HGDIOBJ sheet_old = SelectObject(sheet_dc, sheet);
  RECT all{0, 0, sheet_w, sheet_h};
  FillRect(sheet_dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  for (int shape = SHAPE_FIRST; shape <= SHAPE_LAST; ++shape)
    for (int v = 0; v < SYMB_PICTURE_VARIANTS; ++v) {
      // Shapes lie 1000 ids apart and variants 1 apart, so shape 2, variant 3 is SYMB_PICTURE_BASE
      // + 2003.
      int id = SYMB_PICTURE_BASE + 1000 * shape + v;
      HBITMAP drawn = white_bitmap(), shown = white_bitmap();
      int32_t dc = 0;
      gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(drawn));
      symb_palette_picture_window(dc);
      gfx_color white = gfx_color_white;
      symb_palette_picture_draw(dc, symb_shape_type(shape), v, &white);
      // Closed before the same bitmap is selected into another DC for reading.
      gfx_dc_close(&dc);
      HCURSOR cursor = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(uint16_t(id)));
      ASSERT_NE(cursor, HCURSOR(0)) << "cursor " << id;
      HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
      HGDIOBJ oa = SelectObject(a, drawn), ob = SelectObject(b, shown);
      // Transparent cursor pixels leave the white background, so they compare equal to undrawn
      // pixels of the other bitmap.
      DrawIcon(b, 0, 0, HICON(cursor));
      int differ = 0, ink = 0, outside = 0;
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          COLORREF p = GetPixel(a, x, y), q = GetPixel(b, x, y);
          differ += p != q;
          // Without this count, a blank drawing and a blank cursor would agree and pass.
          ink += p != RGB(255, 255, 255);
          if ((x >= SYMB_PICTURE_SIZE || y >= SYMB_PICTURE_SIZE) && q != RGB(255, 255, 255)) ++outside;
        }
      EXPECT_EQ(differ, 0) << "cursor " << id;
      EXPECT_GT(ink, 20) << "cursor " << id << " shows its shape";
      EXPECT_EQ(outside, 0) << "cursor " << id << " keeps to its top-left quarter";
      // Each cell is N + 4 wide, and the 2 centres the picture in it. This copies from b, so it
      // must come while the cursor's bitmap is still selected there.
      BitBlt(sheet_dc, v * (N + 4) + 2, (shape - 1) * (N + 4) + 2, N, N, b, 0, 0, SRCCOPY);
      // The old bitmaps go back first, since GDI does not delete a bitmap that is still selected
      // into a DC.
      SelectObject(a, oa);
      SelectObject(b, ob);
      DeleteDC(a);
      DeleteDC(b);
      DeleteObject(drawn);
      DeleteObject(shown);
    }
  SelectObject(sheet_dc, sheet_old);
  DeleteDC(sheet_dc);
  // Unset and empty count the same; any other value picks a second file name, so the two kinds of
  // run keep separate sheets.
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(sheet, stress && *stress ? "notation_pictures_stress.png" : "notation_pictures.png"));
  DeleteObject(sheet);
}

}  // namespace
