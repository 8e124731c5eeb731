// The gallery: one drawing window holding every generic representation
// (a polyline, an orthogonal line and a curve, a rectangle, a rounded
// rectangle and an ellipse, free texts in three fonts, a title block, a
// pasted picture), coloured from the Colors pane's grid and with two of
// them selected. Each shows where it stands, outlines in their pen colour,
// the selected ones with their handles; the window is saved as
// diagram_gallery.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_text.h"
#include "platform/testmode.h"
#include "presentation/diag_box.h"
#include "presentation/diag_clip.h"
#include "presentation/diag_line.h"
#include "presentation/diag_method.h"
#include "presentation/diag_style.h"
#include "presentation/tests/click/click_fixture.h"

namespace {

using namespace click_test;

uint32_t pixel_of(const gfx_color &c) {
  return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
}

class GalleryTest : public ClickTest {
 protected:
  // A free text in the font, committed.
  bd_value add_text(const geo_rect &r, const char *text, const char *face, int size) {
    bd_value rep;
    tx([&] {
      bd_value root = c()->root, d = diagram_, obj, rg;
      uint32_t a = att("texte_libre", "texte");
      bd_value v = bd_value_text(type_of(a), text);
      bd_value area = bd_value_null(type_of(att("rep_graphique", "surf")));
      area.null1 = 0;
      std::memcpy(area.data1, &r, sizeof r);
      gfx_font f{};
      gfx_font_set(&f, face, size);
      qp_open(creation_query(12), &obj, &root, &v);
      set(obj, att("texte_libre", "fonte"), diag_font_value(f));
      qp_open(creation_query(0), &rep, &root, &d, &area);
      qp_open(creation_query(13), &rg, &root, &rep, &obj);
    });
    return rep;
  }
  void colour(const bd_value &rep, const char *attr_name, const gfx_color &c) {
    uint32_t a = att("rep_graphique", attr_name);
    bd_value v = bd_value_null(type_of(a));
    v.null1 = 0;
    std::memcpy(v.data1, &c, sizeof c);
    set(rep, a, v);
  }
  void move_to(const bd_value &rep, int32_t left, int32_t top) {
    geo_rect r = surf(rep);
    geo_rect to{left, top - (r.y_max - r.y_min), left + (r.x_max - r.x_min), top};
    bd_value v = bd_value_null(type_of(att("rep_graphique", "surf")));
    v.null1 = 0;
    std::memcpy(v.data1, &to, sizeof to);
    set(rep, att("rep_graphique", "surf"), v);
  }
  // The client pixels of a world rectangle, its edges included.
  RECT pixels(const geo_rect &r) {
    POINT a = client(r.x_min, r.y_max), b = client(r.x_max, r.y_min);
    return RECT{a.x - 1, a.y - 1, b.x + 2, b.y + 2};
  }
  int count(const geo_rect &r, uint32_t pixel, bool equal = true) {
    RECT p = pixels(r);
    int n = 0;
    for (int x = p.left; x < p.right; ++x)
      for (int y = p.top; y < p.bottom; ++y) n += (pf_harness_pixel(window_, x, y) == pixel) == equal;
    return n;
  }
  bool is_selected_only(const std::vector<bd_value> &all, const std::vector<bd_value> &chosen) {
    for (const bd_value &r : all) {
      bool want = std::any_of(chosen.begin(), chosen.end(), [&](const bd_value &c) { return c.h1() == r.h1(); });
      if (selected(r) != want) return false;
    }
    return true;
  }
};

}  // namespace

TEST_F(GalleryTest, EveryGenericRepresentationShowsWhereItStandsInItsColours) {
  const gfx_color red = diag_style_grid_colors[4], blue = diag_style_grid_colors[8],
                  yellow = diag_style_grid_colors[14];
  tx([&] {
    bd_value root = c()->root;
    set(root, att("repres_zelmor", "est_diagramme"), diag_test::bool_value(true));
  });
  // Figures, top row.
  bd_value rect = add_figure({1000, -4000, 4500, -1000}, DIAG_BOX_RECTANGLE);
  bd_value rounded = add_figure({5500, -4000, 9000, -1000}, DIAG_BOX_ROUNDED);
  bd_value ellipse = add_figure({10000, -4000, 13500, -1000}, DIAG_BOX_ELLIPSE);
  // Lines, second row.
  bd_value poly = add_line({{1000, -5000}, {2500, -7500}, {4000, -5500}, {5000, -7500}});
  bd_value orth = add_line({{6500, -5000}, {6500, -7000}, {9000, -7000}, {9000, -5500}}, DIAG_LINE_ORTHOGONAL);
  bd_value curve = add_line({{10000, -7500}, {11000, -5000}, {12500, -7500}, {13500, -5000}}, DIAG_LINE_CURVE);
  // Free texts, third row, in three fonts.
  bd_value small = add_text({1000, -9000, 4000, -8200}, "Helv 8", "Helv", 8);
  bd_value serif = add_text({4500, -9400, 9000, -8200}, "Tms Rmn 12", "Tms Rmn", 12);
  bd_value mono = add_text({9500, -9800, 15000, -8200}, "Courier 16", "Courier", 16);
  // The title block, and a picture of the two first figures pasted.
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_value root = c()->root, title;
              qp_open(creation_query(8), &title, &root);
              bd_tx_end();
            }),
            0);
  pf_harness_pump();
  bd_value title;
  tx([&] {
    bd_value d = diagram_, r;
    bd_link_cursor cur;
    if (bd_link_open(&cur, 0, &d, att("diagramme", "les_rep_graphique"), &r)) {
      while (bd_link_next(&cur)) title = r;  // the last made
      bd_link_close(&cur);
    }
    move_to(title, 1000, -10500);
  });
  ASSERT_FALSE(title.null1);
  deselect_all();
  tx([&] {
    for (const bd_value &r : {rect, rounded}) set(r, att("rep_graphique", "est_select"), diag_test::bool_value(true));
  });
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_copy_selection(ctx_, 0), 1); }), 0);
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_paste(ctx_), 1); }), 0);
  bd_value image;
  {
    bd_value d = diagram_, r;
    bd_link_cursor cur;
    if (bd_link_open(&cur, 0, &d, att("diagramme", "les_rep_graphique"), &r)) {
      while (bd_link_next(&cur))
        if (selected(r)) image = r;
      bd_link_close(&cur);
    }
  }
  ASSERT_FALSE(image.null1) << "the pasted picture is the selected one";
  // Colours of the Colors pane's grid; the ellipse and the picture selected.
  tx([&] {
    move_to(image, 14500, -1000);
    colour(rect, "couleur", red);
    colour(rounded, "coul_bgd", yellow);
    colour(ellipse, "couleur", blue);
    colour(serif, "coul_txt", red);
    set(image, att("rep_graphique", "est_select"), diag_test::bool_value(false));
    set(ellipse, att("rep_graphique", "est_select"), diag_test::bool_value(true));
    set(image, att("rep_graphique", "est_select"), diag_test::bool_value(true));
  });
  pf_harness_pump();
  pf_harness_save_png(window_, mm_stress_flags() ? "diagram_gallery.stress.png" : "diagram_gallery.png");

  const std::vector<bd_value> all = {rect, rounded, ellipse, poly, orth, curve, small, serif, mono, title, image};
  EXPECT_TRUE(is_selected_only(all, {ellipse, image}));
  // Every representation puts ink inside its rectangle.
  const char *names[] = {"rectangle", "rounded", "ellipse", "polyline", "orthogonal", "curve",
                         "Helv",      "Tms Rmn", "Courier", "title",    "picture"};
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_GT(count(surf(all[i]), 0xFFFFFF, false), 10) << names[i] << " shows nothing";
  // Their colours: figures are outlines in their pen colour (their
  // backgrounds are not painted); the red text.
  EXPECT_GT(count(surf(rect), pixel_of(red)), 20) << "the rectangle's red pen";
  EXPECT_EQ(count(surf(rounded), pixel_of(yellow)), 0) << "no filling";
  EXPECT_GT(count(surf(ellipse), pixel_of(blue)), 20) << "the ellipse's blue pen";
  EXPECT_GT(count(surf(serif), pixel_of(red)), 10) << "the red text";
  EXPECT_EQ(count(surf(mono), pixel_of(red)), 0) << "the other texts keep their black";
  // The larger fonts take more ink for as many letters.
  EXPECT_GT(count(surf(mono), 0xFFFFFF, false), count(surf(small), 0xFFFFFF, false));
  // Handles: the selected ellipse's corners are inverted squares (black on
  // the white around it), the unselected rectangle's are not.
  auto corner_ink = [&](const bd_value &rep) {
    geo_rect r = surf(rep);
    POINT p = client(r.x_min, r.y_max);
    int n = 0;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy) n += pf_harness_pixel(window_, p.x + dx, p.y + dy) == 0;
    return n;
  };
  EXPECT_GT(corner_ink(ellipse), 8) << "the selected ellipse's top-left handle";
  EXPECT_LT(corner_ink(rect), 8) << "an unselected figure shows no handle";
}
