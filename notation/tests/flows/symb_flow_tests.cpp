// Flows between symbols: arrowheads on the symbols' outlines (single for a
// discrete flow, double for a continuous one, on curves and at free ends),
// flow representations created with their bounds and labels, ends that
// follow moved and resized symbols, attach to a symbol dropped on them and
// detach when dragged away, straightening, the style change, hiding, and
// the numbering of duplicate symbols.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "db/bd_watch.h"
#include "model/mod_class.h"
#include "framework/fw_item.h"
#include "notation/symb_commands.h"
#include "notation/symb_quals.h"
#include "base/fix.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_picture.h"
#include "base/val.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/symb_label.h"
#include "notation/symb_prefs.h"
#include "notation/symb_shape.h"
#include "notation/symb_zones.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/gdi.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_clip.h"
#include "presentation/diag_line.h"
#include "presentation/diag_show.h"
#include "screens/ecran.h"
#include "screens/fld_sub.h"
#include "base/tab.h"
#include "db/schema_col.h"
#include "transfer/xfer_import.h"

namespace {

using namespace symb_test;

geo_rect rect_of(const bd_value &v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}

struct symbol {
  bd_value object, rep, graphic;
};

class FlowTest : public SymbTest {
 protected:
  void SetUp() override {
    SymbTest::SetUp();
    ASSERT_EQ(commit([&] { m_ = make_model(); }), 0);
    ctxh_ = diag_context_find(&m_.diagram);
    ASSERT_NE(ctxh_, 0u);
    mm_lock(ctxh_, 1);
  }
  void TearDown() override {
    if (ctxh_) mm_unlock(ctxh_, 1);
    SymbTest::TearDown();
  }
  diag_context *c() { return ctx(ctxh_); }

  void set_rect(bd_value graphic, geo_rect r) {
    uint32_t a = att("rep_graphique", "surf");
    bd_value v = bd_value_null(type_of(a));
    v.null1 = 0;
    std::memcpy(v.data1, &r, sizeof r);
    set(graphic, a, v);
  }
  geo_rect rect(bd_value graphic) { return rect_of(get(graphic, att("rep_graphique", "surf"))); }
  void set_flag(bd_value occ, const char *rel_name, const char *attr, bool on) {
    set(occ, att(rel_name, attr), on ? bd_std_values.bool_true : bd_std_values.bool_false);
  }

  // A process symbol of its own process (or of object) in the root diagram.
  symbol process(geo_rect r, const bd_value *object = nullptr) {
    symbol s;
    if (object) {
      s.object = *object;
    } else {
      bd_call_ajouter(&s.object, rel("processus"));
      set(s.object, att("processus", "le_repres_zelmor"), m_.presentation);
      // Drawn in their parent's diagram.
      set(s.object, att("processus", "le_processus_parent"), m_.process);
      // Processes are keyed by their number in the model.
      uint32_t num = att("processus", "id_num_hier");
      bd_value v = bd_value_null(type_of(num));
      v.null1 = 0;
      str_to_hm_hierar(v.data1, std::to_string(++serial_).c_str());
      set(s.object, num, v);
    }
    s.graphic = symb_create_rep(r, &m_.presentation, &m_.diagram);
    bd_call_ajouter(&s.rep, rel("rg_proc"));
    set(s.rep, att("rg_proc", "le_repres_zelmor"), m_.presentation);
    set(s.rep, att("rg_proc", "le_processus"), s.object);
    set(s.rep, att("rg_proc", "le_rep_graphique"), s.graphic);
    return s;
  }
  // A store symbol (the shape test's other kind), of a new store or of
  // object.
  symbol store(geo_rect r) {
    bd_value object;
    bd_call_ajouter(&object, rel("depot"));
    set(object, att("depot", "le_repres_zelmor"), m_.presentation);
    uint32_t nom = att("depot", "nom");
    set(object, nom, bd_value_text(type_of(nom), ("Store " + std::to_string(++serial_)).c_str()));
    return store_of(object, r);
  }
  symbol store_of(const bd_value &object, geo_rect r, const bd_value *diagram = nullptr) {
    symbol s;
    s.object = object;
    s.graphic = symb_create_rep(r, &m_.presentation, diagram ? diagram : &m_.diagram);
    bd_call_ajouter(&s.rep, rel("rg_depot"));
    set(s.rep, att("rg_depot", "le_repres_zelmor"), m_.presentation);
    set(s.rep, att("rg_depot", "le_depot"), s.object);
    set(s.rep, att("rg_depot", "le_rep_graphique"), s.graphic);
    return s;
  }
  symbol entity(geo_rect r, const char *name) {
    symbol s;
    bd_call_ajouter(&s.object, rel("entite_extern"));
    set(s.object, att("entite_extern", "le_repres_zelmor"), m_.presentation);
    uint32_t nom = att("entite_extern", "nom");
    set(s.object, nom, bd_value_text(type_of(nom), name));
    s.graphic = symb_create_rep(r, &m_.presentation, &m_.diagram);
    bd_call_ajouter(&s.rep, rel("rg_ent_ext"));
    set(s.rep, att("rg_ent_ext", "le_repres_zelmor"), m_.presentation);
    set(s.rep, att("rg_ent_ext", "le_entite_extern"), s.object);
    set(s.rep, att("rg_ent_ext", "le_rep_graphique"), s.graphic);
    return s;
  }
  bd_value flow(bool arrow1, bool arrow2, bool discrete, const char *name = "Orders") {
    bd_value f;
    bd_call_ajouter(&f, rel("flux"));
    set(f, att("flux", "le_repres_zelmor"), m_.presentation);
    set_flag(f, "flux", "fleche_bout1", arrow1);
    set_flag(f, "flux", "fleche_bout2", arrow2);
    set_flag(f, "flux", "discret_cont", discrete);
    uint32_t nom = att("flux", "nom"), id = att("flux", "id");
    set(f, nom, bd_value_text(type_of(nom), name));
    set(f, id, bd_value_text(type_of(id), ("F" + std::to_string(++serial_)).c_str()));
    return f;
  }
  // A flow representation through the points, ends attached as given (the
  // flow's own ends too).
  bd_value flow_rep(const bd_value &f, std::vector<geo_point> p, const symbol *e1, const symbol *e2,
                    uint16_t style = 0) {
    if (e1) set(f, att("flux", "le_choix_bout1"), e1->object);
    if (e2) set(f, att("flux", "le_choix_bout2"), e2->object);
    bd_value rep, graphic;
    mm_handle b = diag_points_make(p.data(), uint16_t(p.size()));
    symb_flow_rep_create(&f, c(), b, style, e1 ? &e1->rep : nullptr, e2 ? &e2->rep : nullptr, &rep, &graphic);
    return rep;
  }
  std::vector<geo_point> points(bd_value rep) {
    uint16_t n = 0;
    mm_handle b = diag_points_read(&rep, att("rg_flux", "les_points"), &n);
    std::vector<geo_point> out(n);
    if (n) {
      std::memcpy(out.data(), *mm_lock(b, 0), 8u * n);
      mm_unlock(b, 0);
    }
    if (b) mm_free(b, 0);
    return out;
  }
  void write_points(bd_value rep, std::vector<geo_point> p) {
    diag_points_write(&rep, att("rg_flux", "les_points"), diag_points_make(p.data(), uint16_t(p.size())));
  }
  void set_shape(const char *attr, int16_t shape) {
    uint32_t a = att("repres_zelmor", attr);
    set(m_.presentation, a, bd_value_u16(type_of(a), uint16_t(shape)));
  }

  symb_model m_;
  mm_handle ctxh_ = 0;
  int serial_ = 0;
};

// ---- Arrowheads ----------------------------------------------------------------------

// A head points along the flow: its tip is the end point and its body
// (the points 400 or 800 behind) lies back along the direction the flow
// arrives from, within the head's half-width across it.
TEST(Arrowhead, PointsAlongTheFlowForAxisAndDiagonalDirections) {
  fix_tables_init();
  struct row {
    geo_point from;
    int dx, dy;  // the unit direction of travel
  } rows[] = {{{-5000, 0}, 1, 0}, {{5000, 0}, -1, 0}, {{0, -5000}, 0, 1}, {{0, 5000}, 0, -1}, {{-5000, -5000}, 1, 1}};
  geo_point e{10000, 20000};
  for (const row &r : rows) {
    geo_point from{e.x + r.from.x, e.y + r.from.y};
    int32_t angle = symb_arrow_angle(&e, &from);
    for (int16_t twin : {0, 1}) {
      geo_point p[8];
      uint16_t n = symb_arrowhead_points(&e, angle, twin, p);
      ASSERT_EQ(n, twin ? 8 : 4);
      EXPECT_EQ(p[0].x, e.x);
      EXPECT_EQ(p[0].y, e.y);
      EXPECT_EQ(p[n - 1].x, e.x);
      int32_t deepest = 0;
      for (uint16_t i = 1; i + 1 < n; ++i) {
        // Along the travel direction: behind the tip. Across: within 126
        // (a diagonal's rotation rounds by a unit or two).
        double along = double(p[i].x - e.x) * r.dx + double(p[i].y - e.y) * r.dy;
        double across = double(p[i].x - e.x) * -r.dy + double(p[i].y - e.y) * r.dx;
        double len = (r.dx && r.dy) ? 1.41421356 : 1.0;
        EXPECT_LT(along / len, -390) << "from " << r.from.x << "," << r.from.y << " point " << i;
        // Directions come in even degrees: a diagonal may turn by 1 degree.
        EXPECT_LE(std::abs(across / len), 127 + (r.dx && r.dy ? 0.035 * std::abs(along / len) : 0)) << "from " << r.from.x << "," << r.from.y << " point " << i;
        deepest = std::max(deepest, int32_t(-along / len + 0.5));
      }
      EXPECT_NEAR(deepest, twin ? 800 : 400, 2);
    }
  }
}

// Where a flow leaving each shape's centre meets the outline: to the right
// along the centre line, and up at 45 degrees for the polygons whose side
// it crosses at a computed point.
TEST(Arrowhead, FlowEndsOnEveryOutline) {
  fix_tables_init();
  geo_rect r{0, -3000, 6000, 0};
  geo_point centre{3000, -1500};
  struct row {
    symb_shape_type shape;
    geo_point right;
  } rows[] = {{SHAPE_RECT, {6000, -1500}},          {SHAPE_ROUND_RECT, {6000, -1500}}, {SHAPE_ELLIPSE, {6000, -1500}},
              {SHAPE_DIAMOND, {6000, -1500}},       {SHAPE_TRIANGLE_UP, {4500, -1500}},
              {SHAPE_TRIANGLE_DOWN, {4500, -1500}}, {SHAPE_HEXAGON, {6000, -1500}},    {SHAPE_BAND, {6000, -1500}},
              {SHAPE_OCTAGON, {6000, -1500}},       {SHAPE_SHADOWED, {6000, -1500}},   {SHAPE_TWO_LINES, {6000, -1500}},
              {SHAPE_OPEN_RIGHT, {6000, -1500}}};
  for (const row &w : rows) {
    geo_point line[2] = {centre, {20000, -1500}}, out{};
    int16_t index = -1;
    ASSERT_TRUE(shape_flow_end(w.shape, &r, line, 2, 1, &out, &index)) << "shape " << w.shape;
    EXPECT_EQ(out.x, w.right.x) << "shape " << w.shape;
    EXPECT_EQ(out.y, w.right.y) << "shape " << w.shape;
    EXPECT_EQ(index, 1);
    // Walked from the far end backward the same crossing is found.
    geo_point back[2] = {{20000, -1500}, centre};
    ASSERT_TRUE(shape_flow_end(w.shape, &r, back, 2, 0, &out, &index));
    EXPECT_EQ(out.x, w.right.x) << "shape " << w.shape;
    EXPECT_EQ(index, 0);
  }
  struct diag_row {
    symb_shape_type shape;
    geo_point at;
  } diagonal[] = {{SHAPE_RECT, {4500, 0}}, {SHAPE_DIAMOND, {4000, -500}}, {SHAPE_TRIANGLE_UP, {3750, -750}}};
  for (const diag_row &w : diagonal) {
    geo_point line[2] = {centre, {9000, 4500}}, out{};
    int16_t index = 0;
    ASSERT_TRUE(shape_flow_end(w.shape, &r, line, 2, 1, &out, &index));
    EXPECT_NEAR(out.x, w.at.x, 1) << "shape " << w.shape;
    EXPECT_NEAR(out.y, w.at.y, 1) << "shape " << w.shape;
  }
  geo_point line[2] = {centre, {9000, 4500}}, out{};
  int16_t index = 0;
  ASSERT_TRUE(shape_flow_end(SHAPE_ELLIPSE, &r, line, 2, 1, &out, &index));
  // 3000 / sqrt(5) along each axis from the centre.
  EXPECT_NEAR(out.x, 3000 + 1342, 2);
  EXPECT_NEAR(out.y, -1500 + 1342, 2);
}

// ---- Drawing --------------------------------------------------------------------------

// A 24-pixel grid: 635 world units to 24 pixels at 96 dpi.
struct canvas {
  HBITMAP bm = 0;
  int32_t dc = 0;
  int w, h;
  geo_rect world;
  canvas(int width, int height) : w(width), h(height) {
    HDC mem = CreateCompatibleDC(0);
    bm = CreateCompatibleBitmap(mem, w, h);
    HGDIOBJ old = SelectObject(mem, bm);
    RECT all{0, 0, w, h};
    FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    SelectObject(mem, old);
    DeleteDC(mem);
    gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(bm));
    world = {0, -(h * 635 / 24), w * 635 / 24, 0};
    gfx_set_window(dc, &world);
  }
  ~canvas() {
    if (dc) gfx_dc_close(&dc);
    DeleteObject(bm);
  }
  // The pixel of a world point.
  COLORREF at(int32_t x, int32_t y) {
    HDC d = gfx_dc_lock(dc)->device;
    return GetPixel(d, int(int64_t(x) * 24 / 635), int(int64_t(-y) * 24 / 635));
  }
  void save(const char *name) {
    const char *stress = std::getenv("ZAV_MM_STRESS");
    std::string n = name;
    if (stress && *stress) n.insert(n.size() - 4, "_stress");
    gfx_dc_close(&dc);
    EXPECT_TRUE(pf_gdi_save_png(bm, n.c_str()));
  }
};

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

int16_t draw_all(diag_context *ctx, int32_t dc, const std::vector<std::pair<uint32_t, bd_value>> &reps,
                 const std::vector<bd_value> &graphics) {
  int16_t ok = 1;
  for (size_t i = 0; i < reps.size(); ++i) {
    bd_value g = graphics[i], role = reps[i].second;
    geo_rect r = rect_of(get(g, att("rep_graphique", "surf")));
    gfx_color black = gfx_color_black, white = gfx_color_white;
    int16_t plain = 0;
    diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &r, &black, &white, &black, &plain, ctx};
    uint32_t relation = reps[i].first;
    if (relation == rel("rg_depot")) {
      shape_draw(&q, symb_kind_value(ctx, relation), &white);
      continue;
    }
    ok = int16_t(ok && diag_call_method(relation, &role, reinterpret_cast<diag_action *>(&q)));
  }
  return ok;
}

// A discrete flow from a process to a store, heads at both ends: each head
// stands on the symbol's outline (not at the stored centre points), single;
// a continuous flow gets double heads 800 long.
TEST_F(FlowTest, HeadsOnTheOutlinesSingleOrDouble) {
  symbol a, b;
  bd_value f, rep;
  // Whole-pixel rectangles: 635 units = 24 pixels.
  ASSERT_EQ(commit([&] {
              set_shape("s_forme_proc", SHAPE_ELLIPSE);
              set_shape("s_forme_depot", SHAPE_RECT);
              a = process({635, -4 * 635, 5 * 635, -2 * 635});
              b = store({12 * 635, -4 * 635, 16 * 635, -2 * 635});
              f = flow(true, true, true);
              rep = flow_rep(f, {{3 * 635, -3 * 635}, {14 * 635, -3 * 635}}, &a, &b);
            }),
            0);
  canvas cv(18 * 24, 6 * 24);
  bd_value fg = get(rep, att("rg_flux", "le_rep_graphique"));
  ASSERT_EQ(draw_all(c(), cv.dc, {{rel("rg_proc"), a.rep}, {rel("rg_depot"), b.rep}, {rel("rg_flux"), rep}},
                     {a.graphic, b.graphic, fg}),
            1);
  // 60 units (2 pixels) beside the line; a head is 94 units wide each side
  // 300 behind its tip.
  const int32_t y = -3 * 635, off = 60;
  // End 2's head: tip on the store's left side (x 12 x 635), its body up to
  // 400 to the left; beyond it only the line.
  EXPECT_EQ(cv.at(12 * 635 - 300, y + off), kBlack);
  EXPECT_EQ(cv.at(12 * 635 - 300, y - off), kBlack);
  EXPECT_EQ(cv.at(12 * 635 - 600, y + off), kWhite);
  // Inside the store, where the stored end point is, no head.
  EXPECT_EQ(cv.at(14 * 635 - 300, y + off), kWhite);
  // End 1's head on the ellipse's right end (x 5 x 635), pointing back to it.
  EXPECT_EQ(cv.at(5 * 635 + 300, y + off), kBlack);
  EXPECT_EQ(cv.at(5 * 635 + 600, y + off), kWhite);
  EXPECT_EQ(cv.at(3 * 635 + 300, y + off), kWhite);
  cv.save("notation_flow_heads.png");

  // Continuous: two triangles, the second 400 to 800 behind the tip.
  ASSERT_EQ(commit([&] { set_flag(f, "flux", "discret_cont", false); }), 0);
  canvas cv2(18 * 24, 6 * 24);
  ASSERT_EQ(draw_all(c(), cv2.dc, {{rel("rg_flux"), rep}}, {fg}), 1);
  EXPECT_EQ(cv2.at(12 * 635 - 700, y + off), kBlack);
  EXPECT_EQ(cv2.at(12 * 635 - 1000, y + off), kWhite);
  EXPECT_EQ(cv2.at(5 * 635 + 700, y + off), kBlack);
  cv2.save("notation_flow_double_heads.png");

  // No arrow flags: no heads.
  ASSERT_EQ(commit([&] {
              set_flag(f, "flux", "fleche_bout1", false);
              set_flag(f, "flux", "fleche_bout2", false);
            }),
            0);
  canvas cv3(18 * 24, 6 * 24);
  ASSERT_EQ(draw_all(c(), cv3.dc, {{rel("rg_flux"), rep}}, {fg}), 1);
  EXPECT_EQ(cv3.at(12 * 635 - 300, y + off), kWhite);
  EXPECT_EQ(cv3.at(5 * 635 + 300, y + off), kWhite);
}

// A free end draws its head at the stored point along the last segment; a
// curve's head takes its direction from beyond the 500-unit square.
TEST_F(FlowTest, FreeEndAndCurveHeads) {
  bd_value f, straight, curved;
  ASSERT_EQ(commit([&] {
              f = flow(false, true, true);
              straight = flow_rep(f, {{635, -2 * 635}, {8 * 635, -2 * 635}, {8 * 635, -8 * 635}}, nullptr, nullptr);
              curved = flow_rep(flow(false, true, true, "Bills"),
                                {{12 * 635, -2 * 635}, {18 * 635, -2 * 635}, {18 * 635, -8 * 635}}, nullptr, nullptr,
                                DIAG_LINE_CURVE);
            }),
            0);
  canvas cv(22 * 24, 10 * 24);
  ASSERT_EQ(draw_all(c(), cv.dc, {{rel("rg_flux"), straight}, {rel("rg_flux"), curved}},
                     {get(straight, att("rg_flux", "le_rep_graphique")), get(curved, att("rg_flux", "le_rep_graphique"))}),
            1);
  // The straight flow ends going down at (8, -8) x 635: its head lies above
  // the end, across the vertical line.
  EXPECT_EQ(cv.at(8 * 635 + 60, -8 * 635 + 300), kBlack);
  EXPECT_EQ(cv.at(8 * 635 - 60, -8 * 635 + 300), kBlack);
  EXPECT_EQ(cv.at(8 * 635 + 60, -8 * 635 + 600), kWhite);
  // The curve also arrives going down (its last control leg is vertical).
  EXPECT_EQ(cv.at(18 * 635 + 60, -8 * 635 + 300), kBlack);
  EXPECT_EQ(cv.at(18 * 635 - 60, -8 * 635 + 300), kBlack);
  cv.save("notation_flow_free_curve.png");
}

// ---- Creation and the watchers ----------------------------------------------------------

TEST_F(FlowTest, CreatedWithBoundsLabelsAndGrowth) {
  symbol a, b;
  bd_value f, rep;
  ASSERT_EQ(commit([&] {
              a = process({0, -3000, 3000, 0});
              b = process({10000, -3000, 13000, 0});
              f = flow(false, true, true);
              rep = flow_rep(f, {{1500, -1500}, {11500, -1500}}, &a, &b);
            }),
            0);
  bd_value fg = get(rep, att("rg_flux", "le_rep_graphique"));
  geo_rect r = rect(fg);
  EXPECT_EQ(r.x_min, 1300);
  EXPECT_EQ(r.x_max, 11700);
  EXPECT_EQ(r.y_min, -1700);
  EXPECT_EQ(r.y_max, -1300);
  geo_rect g{0, 0, 10, 10};
  diag_action_grow grow{DIAG_ACT_GROW, &g, c()};
  EXPECT_EQ(diag_call_method(rel("rg_flux"), nullptr, reinterpret_cast<diag_action *>(&grow)), 1);
  EXPECT_EQ(g.x_min, -200);
  EXPECT_EQ(g.y_max, 210);
  // Two labels: label 1 centred halfway, label 2 directly under it.
  symb_flow_parts parts;
  symb_flow_parts_read(&rep, &parts);
  ASSERT_FALSE(parts.label[0].null1);
  ASSERT_FALSE(parts.label[1].null1);
  geo_rect l1 = rect(parts.label_graphic[0]), l2 = rect(parts.label_graphic[1]);
  EXPECT_EQ((l1.x_min + l1.x_max) / 2, 6500) << "label 1 is centred halfway along the flow";
  EXPECT_GT(l1.x_max - l1.x_min, 0) << "label 1 measures its name";
  EXPECT_EQ(l2.y_max, l1.y_min);
  EXPECT_EQ(l2.x_min, l1.x_min);
  EXPECT_EQ(symb_q_label_zone(&parts.label[0], nullptr), 1);
  EXPECT_EQ(symb_q_label_zone(&parts.label[1], nullptr), 2);
  // Labels are hidden while the model shows no flow labels.
  diag_action_rep test{DIAG_ACT_EXCLUDED, &parts.label[0], c()};
  EXPECT_EQ(diag_call_method(rel("rg_libelle"), &parts.label[0], reinterpret_cast<diag_action *>(&test)), 0);
  ASSERT_EQ(commit([&] {
              uint32_t a2 = att("repres_zelmor", "s_lib_flu_aff");
              set(m_.presentation, a2, bd_value_u16(type_of(a2), 0));
            }),
            0);
  EXPECT_EQ(diag_call_method(rel("rg_libelle"), &parts.label[0], reinterpret_cast<diag_action *>(&test)), 1);
}

// A moved symbol carries its end by the same distance; resizing to twice
// the width moves an end 300 right of centre to 600; the other end stays.
TEST_F(FlowTest, EndsFollowMovedAndResizedSymbols) {
  symbol a, b;
  bd_value rep;
  ASSERT_EQ(commit([&] {
              a = process({2000, -3000, 5000, 0});
              b = process({10000, -3000, 13000, 0});
              rep = flow_rep(flow(false, true, true), {{3800, -1500}, {11500, -1500}}, &a, &b);
            }),
            0);
  ASSERT_EQ(commit([&] { set_rect(a.graphic, {3000, -3500, 6000, -500}); }), 0);
  std::vector<geo_point> p = points(rep);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].x, 4800);
  EXPECT_EQ(p[0].y, -2000);
  EXPECT_EQ(p[1].x, 11500);
  EXPECT_EQ(p[1].y, -1500);
  // Twice the width about the same centre (4500): 300 right becomes 600.
  ASSERT_EQ(commit([&] { set_rect(a.graphic, {1500, -3500, 7500, -500}); }), 0);
  p = points(rep);
  EXPECT_EQ(p[0].x, 4500 + 600);
  EXPECT_EQ(p[0].y, -2000);
  // The flow's bounds follow its points.
  geo_rect r = rect(get(rep, att("rg_flux", "le_rep_graphique")));
  EXPECT_EQ(r.x_min, 5100);
  EXPECT_EQ(r.y_min, -2000);
  EXPECT_EQ(r.x_max, 11500);
}

// A symbol moved together with its flow in one transaction moves each end
// once: the end follows from where it was before the transaction.
TEST_F(FlowTest, SymbolAndFlowMovedTogetherMoveTheEndOnce) {
  symbol a, b;
  bd_value rep;
  ASSERT_EQ(commit([&] {
              a = process({0, -3000, 3000, 0});
              b = process({10000, -3000, 13000, 0});
              rep = flow_rep(flow(false, true, true), {{1500, -1500}, {6000, -1500}, {11500, -1500}}, &a, &b);
            }),
            0);
  ASSERT_EQ(commit([&] {
              set_flag(get(rep, att("rg_flux", "le_rep_graphique")), "rep_graphique", "est_select", true);
              set_flag(a.graphic, "rep_graphique", "est_select", true);
              set_flag(b.graphic, "rep_graphique", "est_select", true);
            }),
            0);
  ASSERT_EQ(commit([&] {
              set_rect(a.graphic, {1000, -3000, 4000, 0});
              set_rect(b.graphic, {11000, -3000, 14000, 0});
              diag_action_translate t{DIAG_ACT_TRANSLATE, nullptr, 1000, 0, nullptr, nullptr, nullptr, c()};
              symb_move_attached_flows(c(), reinterpret_cast<diag_action *>(&t));
            }),
            0);
  std::vector<geo_point> p = points(rep);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].x, 2500);
  EXPECT_EQ(p[1].x, 7000);
  EXPECT_EQ(p[2].x, 12500);
}

// Without a window to hit symbols in, an end dragged out of its symbol is
// detached on the representation and on the flow; a process dropped on a
// free end attaches it (both sides) and selects the flow.
TEST_F(FlowTest, EndsDetachAndAttach) {
  symbol a, b, c2;
  bd_value f, rep;
  ASSERT_EQ(commit([&] {
              a = process({0, -3000, 3000, 0});
              b = process({10000, -3000, 13000, 0});
              f = flow(false, true, true);
              rep = flow_rep(f, {{1500, -1500}, {11500, -1500}}, &a, &b);
            }),
            0);
  uint32_t end1 = att("rg_flux", "le_choix_bout1"), fend1 = att("flux", "le_choix_bout1");
  ASSERT_FALSE(get(rep, end1).null1);
  // Moved within the symbol: kept.
  ASSERT_EQ(commit([&] { write_points(rep, {{1000, -1000}, {11500, -1500}}); }), 0);
  EXPECT_FALSE(get(rep, end1).null1);
  ASSERT_EQ(commit([&] { write_points(rep, {{6000, -6000}, {11500, -1500}}); }), 0);
  EXPECT_TRUE(get(rep, end1).null1);
  EXPECT_TRUE(get(f, fend1).null1);
  EXPECT_FALSE(get(rep, att("rg_flux", "le_choix_bout2")).null1);
  bd_value fg = get(rep, att("rg_flux", "le_rep_graphique"));
  ASSERT_EQ(commit([&] { set_flag(fg, "rep_graphique", "est_select", false); }), 0);
  ASSERT_EQ(commit([&] { c2 = process({5000, -7000, 7000, -5000}); }), 0);
  EXPECT_EQ(get(rep, end1).h1(), c2.rep.h1());
  EXPECT_EQ(get(f, fend1).h1(), c2.object.h1());
  EXPECT_EQ(number(fg, att("rep_graphique", "est_select")), 1);
  // A cleared end of the representation clears the flow's.
  ASSERT_EQ(commit([&] { set(rep, att("rg_flux", "le_choix_bout2"), bd_value_null(type_of(att("rg_flux", "le_choix_bout2")))); }),
            0);
  EXPECT_TRUE(get(f, att("flux", "le_choix_bout2")).null1);
}

// A changed store shape pulls every attached end outside the new outline
// into the new shape's text rectangle.
TEST_F(FlowTest, ShapeChangePullsOutsideEndsIn) {
  symbol s, p2;
  bd_value rep;
  ASSERT_EQ(commit([&] {
              set_shape("s_forme_proc", SHAPE_RECT);
              p2 = process({0, -3000, 3000, 0});
              s = process({10000, -3000, 16000, 0});
              // The end near the rectangle's corner, outside an ellipse.
              rep = flow_rep(flow(false, true, true), {{1500, -1500}, {10200, -200}}, &p2, &s);
            }),
            0);
  ASSERT_EQ(commit([&] { set_shape("s_forme_proc", SHAPE_ELLIPSE); }), 0);
  std::vector<geo_point> p = points(rep);
  geo_rect text;
  geo_rect r{10000, -3000, 16000, 0};
  shape_text_rect(SHAPE_ELLIPSE, &r, &text);
  EXPECT_TRUE(shape_contains_point(SHAPE_ELLIPSE, &r, &p[1]));
  EXPECT_GE(p[1].x, text.x_min);
  EXPECT_LE(p[1].y, text.y_max);
  // The first end lay inside the new outline (the centre): unchanged.
  EXPECT_EQ(p[0].x, 1500);
}

TEST_F(FlowTest, StraightenKeepsTwoToFivePoints) {
  struct row {
    bool loop;
    uint16_t style;
    size_t keep;
  } rows[] = {{false, 0, 2}, {false, DIAG_LINE_ORTHOGONAL, 3}, {true, 0, 4}, {true, DIAG_LINE_ORTHOGONAL, 5}};
  for (const row &w : rows) {
    symbol a, b;
    bd_value rep;
    std::vector<geo_point> seven = {{1500, -1500}, {1600, -5000}, {2000, -6000}, {3000, -7000},
                                    {4000, -8000}, {5000, -9000}, {11500, -1500}};
    // A loop returns into its symbol.
    if (w.loop) seven.back() = {2000, -2000};
    ASSERT_EQ(commit([&] {
                a = process({0, -3000, 3000, 0});
                b = process({10000, -3000, 13000, 0});
                rep = flow_rep(flow(false, true, true), seven, &a, w.loop ? &a : &b);
                symb_db::write_number(&rep, att("rg_flux", "type_flux"), w.style);
              }),
              0);
    std::vector<geo_point> before = points(rep);
    ASSERT_EQ(commit([&] {
                diag_action_rep s{DIAG_ACT_STRAIGHTEN, &rep, c()};
                diag_call_method(rel("rg_flux"), &rep, reinterpret_cast<diag_action *>(&s));
              }),
              0);
    std::vector<geo_point> p = points(rep);
    // The first (two) and the last points kept; an orthogonal flow is made
    // orthogonal again as its points are written.
    size_t head = w.loop ? 2 : 1;
    std::vector<geo_point> want(before.begin(), before.begin() + long(head));
    want.insert(want.end(), before.end() - long(w.keep - head), before.end());
    if (w.style & DIAG_LINE_ORTHOGONAL) {
      geo_point tol{c()->tolerance[0], c()->tolerance[1]};
      diag_points_orthogonal_vector(&want, &tol);
    }
    ASSERT_EQ(p.size(), want.size()) << "loop " << w.loop << " style " << w.style;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].x, want[i].x) << "loop " << w.loop << " style " << w.style << " point " << i;
      EXPECT_EQ(p[i].y, want[i].y) << "loop " << w.loop << " style " << w.style << " point " << i;
    }
    if (!(w.style & DIAG_LINE_ORTHOGONAL)) {
      EXPECT_EQ(p.size(), w.keep);
    }
  }
}

TEST_F(FlowTest, StyleChangeMakesTheFlowOrthogonal) {
  symbol a, b;
  bd_value rep;
  ASSERT_EQ(commit([&] {
              a = process({0, -3000, 3000, 0});
              b = process({10000, -9000, 13000, -6000});
              rep = flow_rep(flow(false, true, true), {{1500, -1500}, {11500, -7500}}, &a, &b);
            }),
            0);
  uint16_t style = DIAG_LINE_ORTHOGONAL;
  symb_action_style act{SYMB_ACT_FLOW_STYLE, &rep, c(), &style};
  EXPECT_EQ(diag_call_method(rel("rg_flux"), &rep, reinterpret_cast<diag_action *>(&act)), 1);
  EXPECT_EQ(number(rep, att("rg_flux", "type_flux")), 1);
  std::vector<geo_point> p = points(rep);
  ASSERT_GE(p.size(), 3u);
  for (size_t i = 1; i < p.size(); ++i)
    EXPECT_TRUE(p[i].x == p[i - 1].x || p[i].y == p[i - 1].y) << "segment " << i;
}

TEST_F(FlowTest, HideHidesTheFlowAndItsLabels) {
  bd_value rep;
  ASSERT_EQ(commit([&] { rep = flow_rep(flow(false, true, true), {{1500, -1500}, {11500, -1500}}, nullptr, nullptr); }), 0);
  ASSERT_EQ(commit([&] {
              diag_action_ref h{DIAG_ACT_MAY_HIDE, rep};
              diag_call_method(rel("rg_flux"), &rep, reinterpret_cast<diag_action *>(&h));
            }),
            0);
  symb_flow_parts parts;
  symb_flow_parts_read(&rep, &parts);
  EXPECT_EQ(number(parts.graphic, att("rep_graphique", "est_cache")), 1);
  EXPECT_EQ(number(parts.graphic, att("rep_graphique", "est_select")), 0);
  for (const bd_value &g : parts.label_graphic) EXPECT_EQ(number(g, att("rep_graphique", "est_cache")), 1);
}

TEST(FlowPoints, DefaultPointsAndTheLoop) {
  // Runs without the fixture: only memory.
  mm_module_init();
  geo_rect r1{1000, -3000, 4001, 0}, r2{10000, -3000, 13000, 0}, d{0, -20000, 30000, 0};
  mm_handle h = symb_flow_default_points(&r1, &r2, 0, &d);
  ASSERT_EQ(diag_points_count(h), 2);
  const geo_point *p = static_cast<const geo_point *>(*mm_lock(h, 0));
  EXPECT_EQ(p[0].x, 2500);
  EXPECT_EQ(p[0].y, -1500);
  EXPECT_EQ(p[1].x, 11500);
  mm_unlock(h, 0);
  mm_free(h, 0);
  h = symb_flow_default_points(&r1, &r1, 1, &d);
  ASSERT_EQ(diag_points_count(h), 4);
  p = static_cast<const geo_point *>(*mm_lock(h, 0));
  EXPECT_EQ(p[0].x, 2500);
  EXPECT_EQ(p[1].x, 0);  // max(1000 - 1000, 0)
  EXPECT_EQ(p[1].y, 0);
  EXPECT_EQ(p[2].x, 1000);
  EXPECT_EQ(p[2].y, 0);  // min(0 + 1000, 0)
  EXPECT_EQ(p[3].x, 2500);
  mm_unlock(h, 0);
  mm_free(h, 0);
  mm_module_term();
}

// ---- Mappings and duplicates ----------------------------------------------------------

TEST(PointMappings, ScaleAndFollowSide) {
  geo_rect o{0, 0, 2000, 1000}, n{0, 0, 4000, 1000};
  geo_point p{1300, 500};
  symb_point_scale(&p, &o, &n);
  EXPECT_EQ(p.x, 2600);
  EXPECT_EQ(p.y, 500);
  // A degenerate old rectangle maps that axis with ratio 1.
  geo_rect flat{0, 0, 2000, 0}, moved{0, 100, 2000, 100};
  p = {1000, 40};
  symb_point_scale(&p, &flat, &moved);
  EXPECT_EQ(p.y, 140);
  // Follow side: a point near the right side keeps its offset from it; a
  // point farther in than the new half-width is scaled.
  geo_rect big{0, 0, 10000, 1000}, small{0, 0, 6000, 1000};
  p = {9800, 500};
  symb_point_follow_side(&p, &big, &small);
  EXPECT_EQ(p.x, 5800);
  p = {2000, 500};
  symb_point_follow_side(&p, &big, &small);
  EXPECT_EQ(p.x, 2000);  // nearer its side than the new half-width: kept
  p = {4000, 500};
  symb_point_follow_side(&p, &big, &small);
  EXPECT_EQ(p.x, 2400);  // 0 + (3000 - 0) / (5000 - 0) x 4000
  geo_rect zero{5000, 0, 5000, 1000};
  p = {5000, 500};
  symb_point_follow_side(&p, &zero, &small);
  EXPECT_EQ(p.x, 6000);
}

// Ends freed or selections made by an earlier transaction, by undo and
// redo, or earlier in the same transaction are all found: a new symbol
// under a flow end freed by a redo takes it, and selecting one
// representation alone deselects every shown one however it came to be
// selected, leaving a hidden selected one as it is.
TEST_F(FlowTest, FreeEndsAndSelectionsFromEveryTransactionAreFound) {
  symbol a, b, c2, d, h;
  bd_value f, rep;
  ASSERT_EQ(commit([&] {
              a = process({0, -3000, 3000, 0});
              b = process({10000, -3000, 13000, 0});
              f = flow(false, true, true);
              rep = flow_rep(f, {{1500, -1500}, {11500, -1500}}, &a, &b);
            }),
            0);
  uint32_t end1 = att("rg_flux", "le_choix_bout1"), select = att("rep_graphique", "est_select");
  ASSERT_EQ(commit([&] { write_points(rep, {{6000, -6000}, {11500, -1500}}); }), 0);
  ASSERT_TRUE(get(rep, end1).null1);
  auto replay = [](int hook) { return err_protect([&] { bd_call_event(hook); }); };
  ASSERT_EQ(replay(BD_HOOK_UNDO), 0);
  ASSERT_EQ(get(rep, end1).h1(), a.rep.h1()) << "the undo attached the end again";
  ASSERT_EQ(replay(BD_HOOK_REDO), 0);
  ASSERT_TRUE(get(rep, end1).null1);
  ASSERT_EQ(commit([&] { c2 = process({5000, -7000, 7000, -5000}); }), 0);
  EXPECT_EQ(get(rep, end1).h1(), c2.rep.h1());

  bd_value fg = get(rep, att("rg_flux", "le_rep_graphique"));
  ASSERT_EQ(commit([&] {
              d = process({20000, -3000, 23000, 0});
              h = process({30000, -3000, 33000, 0});
              set_flag(a.graphic, "rep_graphique", "est_select", true);
              set_flag(h.graphic, "rep_graphique", "est_select", true);
              set_flag(h.graphic, "rep_graphique", "est_cache", true);
            }),
            0);
  ASSERT_EQ(commit([&] { set_flag(a.graphic, "rep_graphique", "est_select", false); }), 0);
  ASSERT_EQ(replay(BD_HOOK_UNDO), 0);
  ASSERT_EQ(number(a.graphic, select), 1) << "the undo selected it again";
  mod_schema_resolve();
  ASSERT_EQ(commit([&] {
              set_flag(b.graphic, "rep_graphique", "est_select", true);
              set(fg, select, bd_value_null(type_of(select)));
              mod_select_alone(&m_.diagram, &d.graphic);
            }),
            0);
  EXPECT_EQ(number(a.graphic, select), 0);
  EXPECT_EQ(number(b.graphic, select), 0);
  ASSERT_FALSE(get(fg, select).null1) << "a NULL selection flag is written FALSE";
  EXPECT_EQ(number(fg, select), 0);
  EXPECT_EQ(number(c2.graphic, select), 0);
  EXPECT_EQ(number(d.graphic, select), 1);
  EXPECT_EQ(number(h.graphic, select), 1) << "a hidden representation keeps its selection";
}

TEST_F(FlowTest, DuplicatesAreNumberedInTheirDiagram) {
  symbol s1, s2, s3;
  ASSERT_EQ(commit([&] {
              s1 = process({0, -3000, 3000, 0});
              s2 = process({5000, -3000, 8000, 0}, &s1.object);
              s3 = process({10000, -3000, 13000, 0}, &s1.object);
            }),
            0);
  uint32_t no = att("rg_proc", "no_duplicata"), nb = att("rg_proc", "nb_duplicata");
  EXPECT_EQ(number(s1.rep, no), 1);
  EXPECT_EQ(number(s2.rep, no), 2);
  EXPECT_EQ(number(s3.rep, no), 3);
  EXPECT_EQ(number(s3.rep, nb), 3);
  ASSERT_EQ(commit([&] {
              bd_value g = s2.graphic, r = s2.rep;
              bd_call_detruire(&r);
              bd_call_detruire(&g);
            }),
            0);
  EXPECT_EQ(number(s1.rep, no), 1);
  EXPECT_EQ(number(s3.rep, no), 2);
  EXPECT_EQ(number(s1.rep, nb), 2);
  EXPECT_EQ(number(s3.rep, nb), 2);
  char mark[SYMB_TEXT_MAX + 1];
  symb_duplicate_mark(mark, &s3.rep);
  EXPECT_STREQ(mark, "(2/2)");
}


// ---- The formalisms drawn ---------------------------------------------------------------

// One diagram in each formalism, painted by the drawing window: a process
// (emphasised), a store drawn twice, an external entity, a discrete, a
// continuous and a curved flow with their labels.
TEST_F(FlowTest, EachFormalismDrawsItsSymbolsFlowsAndLabels) {
  ASSERT_NE(c()->window, HWND(0));
  symbol p, s1, s2, e;
  bd_value f1, f2, f3, r1, r2, r3;
  ASSERT_EQ(commit([&] {
              p = process({3000, -5000, 6000, -2000});
              uint32_t nom = att("processus", "nom");
              set(p.object, nom, bd_value_text(type_of(nom), "Take orders"));
              s1 = store({10000, -3000, 14000, -1800});
              uint32_t snom = att("depot", "nom");
              set(s1.object, snom, bd_value_text(type_of(snom), "Orders"));
              s2 = store_of(s1.object, {10000, -9000, 14000, -7800});
              e = entity({500, -10000, 3500, -7000}, "Customer");
              f1 = flow(false, true, true, "Order");
              r1 = flow_rep(f1, {{4500, -3500}, {12000, -2400}}, &p, &s1);
              f2 = flow(false, true, false, "Request");
              r2 = flow_rep(f2, {{2000, -8500}, {2000, -3500}, {4500, -3500}}, &e, &p, DIAG_LINE_ORTHOGONAL);
              f3 = flow(false, true, true, "Bill");
              r3 = flow_rep(f3, {{12000, -8400}, {7000, -11000}, {2000, -8500}}, &s2, &e, DIAG_LINE_CURVE);
              set_flag(p.graphic, "rep_graphique", "est_evidence", true);
            }),
            0);
  char mark[SYMB_TEXT_MAX + 1];
  symb_duplicate_mark(mark, &s2.rep);
  EXPECT_STREQ(mark, "(2/2)");
  const char *names[] = {"notation_gane_sarson.png", "notation_merise.png", "notation_yourdon_demarco.png"};
  for (symb_formalism code : {SYMB_GANE_SARSON, SYMB_MERISE, SYMB_YOURDON_DEMARCO}) {
    ASSERT_EQ(err_protect([&] { symb_apply_formalism(&m_.presentation, code); }), 0);
    // Labels re-fit to the formalism's descriptors.
    ASSERT_EQ(commit([&] {
                for (bd_value r : {r1, r2, r3}) {
                  symb_flow_parts parts;
                  symb_flow_parts_read(&r, &parts);
                  for (bd_value l : parts.label)
                    if (!l.null1) symb_flow_label_rect(&l, c(), nullptr, 0, nullptr);
                  symb_place_flow_labels(&r, c(), 7);
                }
              }),
              0);
    InvalidateRect(c()->window, nullptr, TRUE);
    pf_harness_pump();
    std::string name = names[code - 1];
    const char *stress = std::getenv("ZAV_MM_STRESS");
    if (stress && *stress) name.insert(name.size() - 4, "_stress");
    EXPECT_TRUE(pf_harness_save_png(c()->window, name.c_str()));
  }
}


// A formalism that changes what the labels show lays out every label of
// the model again: on a new model label 1 shows the name; Gane-Sarson
// makes it show the ID (narrower) and label 2 the name. Laying the labels
// out once more by hand afterwards changes nothing.
TEST_F(FlowTest, FormalismLaysTheLabelsOutAgain) {
  symbol a, b;
  bd_value rep;
  ASSERT_EQ(commit([&] {
              a = store({0, -3000, 3000, 0});
              b = entity({20000, -3000, 23000, 0}, "Client");
              rep = flow_rep(flow(false, true, true, "Monthly statements"), {{3000, -1500}, {20000, -1500}}, &a, &b);
            }),
            0);
  symb_flow_parts parts;
  symb_flow_parts_read(&rep, &parts);
  ASSERT_FALSE(parts.label[0].null1);
  ASSERT_FALSE(parts.label[1].null1);
  auto width = [&](int i) {
    geo_rect r = rect(parts.label_graphic[i]);
    return r.x_max - r.x_min;
  };
  const int32_t name_width = width(0);
  ASSERT_GT(name_width, 0);
  ASSERT_EQ(err_protect([&] { symb_apply_formalism(&m_.presentation, SYMB_GANE_SARSON); }), 0);
  const int32_t id_width = width(0), name2_width = width(1);
  EXPECT_LT(id_width, name_width) << "label 1 measures the ID now";
  EXPECT_EQ(name2_width, name_width) << "label 2 measures the name";
  ASSERT_EQ(commit([&] {
              for (bd_value l : parts.label) symb_flow_label_rect(&l, c(), nullptr, 0, nullptr);
            }),
            0);
  EXPECT_EQ(width(0), id_width);
  EXPECT_EQ(width(1), name2_width);
}

// Copying the selection draws each selected symbol into the clipboard's
// picture through its class, with the context the copy was given: the
// context is not pinned by its caller here (the fixture's lock is given
// back for the copy), so a block moved by the drawing must not leave the
// symbols a stale context.
TEST_F(FlowTest, CopyingTheSelectionDrawsEverySelectedSymbol) {
  symbol s, e;
  ASSERT_EQ(commit([&] {
              s = store({0, -3000, 3000, 0});
              e = entity({10000, -3000, 13000, 0}, "Client");
              uint32_t select = att("rep_graphique", "est_select");
              set(s.graphic, select, bd_std_values.bool_true);
              set(e.graphic, select, bd_std_values.bool_true);
            }),
            0);
  mm_unlock(ctxh_, 1);
  int16_t copied = 0;
  err_code code = err_protect([&] { copied = diag_copy_selection(ctxh_, 0); });
  mm_lock(ctxh_, 1);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(copied, 1);
  int32_t picture = 0;
  ASSERT_TRUE(gfx_clipboard_open());
  EXPECT_TRUE(gfx_clipboard_get(&picture, GFX_CLIP_PICTURE));
  gfx_clipboard_close();
  if (picture) gfx_picture_free(picture);
}

// The edit action opens the flow's form at the point: the flow's values
// shown, the focus on the name; OK writes what was typed in one
// transaction, Cancel nothing.
TEST_F(FlowTest, EditFormShowsAndWritesTheFlow) {
  symbol a, b;
  bd_value f, rep;
  ASSERT_EQ(commit([&] {
              a = store({0, -3000, 3000, 0});
              b = entity({10000, -3000, 13000, 0}, "Client");
              f = flow(false, true, true, "Orders");
              rep = flow_rep(f, {{3000, -1500}, {10000, -1500}}, &a, &b);
            }),
            0);
  HWND dialog = 0;
  std::deque<std::function<void()>> steps;
  pf_harness_on_idle([&] {
    if (steps.empty()) return false;
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    return true;
  });
  auto item = [&](int16_t id) {
    char buf[256] = "";
    dlg_get_text(dialog, id, buf, sizeof buf);
    return std::string(buf);
  };
  std::string id_shown, name_shown;
  bool name_focused = false;
  auto edit = [&] {
    diag_action_point p{DIAG_ACT_EDIT, desk_, 6500, -1500, 200, 150, c()};
    EXPECT_EQ(diag_call_method(rel("rg_flux"), &rep, reinterpret_cast<diag_action *>(&p)), 1);
  };
  steps.push_back([&] {
    dialog = GetActiveWindow();
    ASSERT_NE(dialog, desk_);
    id_shown = item(10);
    name_shown = item(11);
    name_focused = GetFocus() == GetDlgItem(dialog, 11);
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(dialog, stress && *stress ? "notation_flow_form_stress.png"
                                                              : "notation_flow_form.png"));
    dlg_focus_item(dialog, 14);
  });
  steps.push_back([&] { pf_harness_type("12"); });
  steps.push_back([&] { dlg_focus_item(dialog, 15); });
  steps.push_back([&] { pf_harness_type("On request"); });
  steps.push_back([&] { pf_harness_key(VK_RETURN); });
  uint32_t before = bd_ws.change_counter;
  edit();
  pf_harness_on_idle(nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(id_shown, text(f, att("flux", "id")));
  EXPECT_EQ(name_shown, "Orders");
  EXPECT_TRUE(name_focused) << "the focus starts on the name";
  EXPECT_EQ(bd_ws.change_counter, before + 1) << "one transaction";
  EXPECT_EQ(number(f, att("flux", "frequence")), 12);
  EXPECT_EQ(text(f, att("flux", "cond_emission")), "On request");

  pf_harness_on_idle([&] {
    if (steps.empty()) return false;
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    return true;
  });
  steps.push_back([&] {
    dialog = GetActiveWindow();
    pf_harness_type("Lost");
  });
  steps.push_back([&] { pf_harness_key(VK_ESCAPE); });
  before = bd_ws.change_counter;
  edit();
  pf_harness_on_idle(nullptr);
  EXPECT_EQ(bd_ws.change_counter, before);
  EXPECT_EQ(text(f, att("flux", "nom")), "Orders");
}

// Showing a diagram (the class message 14 of diagramme): its
// representations deselected; a diagram with a window has it activated, a
// diagram without one is marked shown, which opens its window.
TEST_F(FlowTest, ShowingADiagramDeselectsAndOpensIt) {
  symbol s;
  bd_value child;
  uint32_t select = att("rep_graphique", "est_select"), shown = att("diagramme", "est_montre");
  ASSERT_EQ(commit([&] {
              s = store({0, -3000, 3000, 0});
              set(s.graphic, select, bd_std_values.bool_true);
              child = make_child_diagram(m_);
              set(child, shown, bd_std_values.bool_false);
            }),
            0);
  diag_action show{SYMB_MSG_SHOW};
  diag_action other{DIAG_ACT_DRAW};
  bd_value root = m_.diagram;
  EXPECT_EQ(obj_diagramme(&root, &other), 0);
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(obj_diagramme(&root, &show), 1); }), 0);
  pf_harness_pump();
  EXPECT_EQ(number(s.graphic, select), 0);
  EXPECT_NE(IsWindowVisible(c()->window), 0);
  mm_handle before = diag_context_find(&child);
  HWND child_window = before ? ctx(before)->window : HWND(0);
  EXPECT_EQ(child_window, HWND(0)) << "not shown yet";
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(obj_diagramme(&child, &show), 1); }), 0);
  pf_harness_pump();
  EXPECT_EQ(number(child, shown), 1);
  mm_handle h = diag_context_find(&child);
  ASSERT_NE(h, 0u) << "its context is built";
  EXPECT_NE(ctx(h)->window, HWND(0)) << "and its window opened";
}

// A presence (message 14 of pres_depot) shows its representation: the
// diagram's other representations deselected, this one selected and no
// longer hidden, the port moved to it; a diagram without a window is marked
// shown and its window opens. A presence drawn nowhere beeps; with no
// window left, the box is shown and nothing is written.
TEST_F(FlowTest, APresenceShowsItsRepresentation) {
  symbol far, other, inside;
  bd_value here, there, nowhere, child;
  uint32_t select = att("rep_graphique", "est_select"), hidden = att("rep_graphique", "est_cache");
  uint32_t shown = att("diagramme", "est_montre"), port = att("diagramme", "port");
  uint32_t pres_rep = att("rg_depot", "le_pres_depot");
  auto presence = [&](const symbol &s) {
    bd_value p;
    bd_call_ajouter(&p, rel("pres_depot"));
    set(p, att("pres_depot", "le_depot"), s.object);
    set(p, att("pres_depot", "le_repres_zelmor"), m_.presentation);
    if (!s.rep.null1) set(s.rep, pres_rep, p);
    return p;
  };
  ASSERT_EQ(commit([&] {
              far = store({14000, -26000, 17000, -23000});
              set(far.graphic, hidden, bd_std_values.bool_true);
              other = store({0, -3000, 3000, 0});
              set(other.graphic, select, bd_std_values.bool_true);
              here = presence(far);
              child = make_child_diagram(m_);
              set(child, shown, bd_std_values.bool_false);
              inside = store_of(far.object, {1000, -4000, 4000, -1000}, &child);
              there = presence(inside);
              nowhere = presence(symbol{far.object, bd_value{}, bd_value{}});
            }),
            0);
  pf_harness_pump();
  auto centre_in_port = [&](const bd_value &diagram, const bd_value &graphic) {
    geo_rect p = rect_of(get(diagram, port)), r = rect(graphic);
    int32_t x = (r.x_min + r.x_max) / 2, y = (r.y_min + r.y_max) / 2;
    return p.x_min <= x && x <= p.x_max && p.y_min <= y && y <= p.y_max;
  };
  ASSERT_FALSE(centre_in_port(m_.diagram, far.graphic)) << "the symbol starts out of view";

  diag_action show{SYMB_MSG_SHOW}, other_message{DIAG_ACT_DRAW};
  EXPECT_EQ(obj_pres_depot(&here, &other_message), 0);
  EXPECT_EQ(number(far.graphic, hidden), 1) << "another message does nothing";
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(obj_pres_depot(&here, &show), 1); }), 0);
  pf_harness_pump();
  EXPECT_EQ(number(far.graphic, select), 1);
  EXPECT_EQ(number(far.graphic, hidden), 0);
  EXPECT_EQ(number(other.graphic, select), 0);
  EXPECT_TRUE(centre_in_port(m_.diagram, far.graphic));

  ASSERT_EQ(diag_context_find(&child) ? ctx(diag_context_find(&child))->window : HWND(0), HWND(0));
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(obj_pres_depot(&there, &show), 1); }), 0);
  pf_harness_pump();
  EXPECT_EQ(number(child, shown), 1);
  EXPECT_EQ(number(inside.graphic, select), 1);
  mm_handle h = diag_context_find(&child);
  ASSERT_NE(h, 0u);
  EXPECT_NE(ctx(h)->window, HWND(0)) << "the child diagram's window opened";
  EXPECT_EQ(number(far.graphic, select), 1) << "another diagram's selection is its own";

  // Through the object's link: its first representation.
  ASSERT_EQ(commit([&] { set(far.graphic, select, bd_std_values.bool_false); }), 0);
  bd_value object = far.object;
  EXPECT_EQ(diag_show_rep(&object, att("depot", "les_rg_depot")), 1);
  EXPECT_EQ(number(far.graphic, select), 1);

  size_t beeps = pf_beep_log().size();
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(obj_pres_depot(&nowhere, &show), 1); }), 0);
  EXPECT_EQ(pf_beep_log().size(), beeps + 1);

  // No window can open: the child diagram hidden again, the desk full.
  ASSERT_EQ(commit([&] {
              set(child, shown, bd_std_values.bool_false);
              set(inside.graphic, select, bd_std_values.bool_false);
            }),
            0);
  pf_harness_pump();
  std::vector<HWND> filler;
  while (fw_free_window_count() > 0) {
    HWND d = 0;
    fw_create_document(&d, desk_, [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
    filler.push_back(d);
  }
  std::vector<std::string> boxes;
  pf_harness_on_idle([&] {
    HWND w = GetActiveWindow();
    mm_handle r = w ? fw_find_record(w) : 0;
    if (!r || fw_record_lock(r)->template_id != 50) return false;
    fw_message_box_block *b = nullptr;
    fw_get_user_data(w, 0, sizeof b, &b);
    boxes.push_back(b && b->text ? b->text : "");
    pf_harness_key(VK_RETURN);
    return true;
  });
  uint32_t changes = bd_ws.change_counter;
  bd_value rep = inside.rep;
  EXPECT_EQ(diag_show_rep(&rep, 0), 0);
  pf_harness_on_idle(nullptr);
  EXPECT_EQ(boxes, std::vector<std::string>{"There are too many opened windows."});
  EXPECT_EQ(bd_ws.change_counter, changes) << "nothing written";
  EXPECT_EQ(number(inside.graphic, select), 0);
  for (HWND d : filler) fw_destroy_window(d);
}

// An object drawn in seven diagrams shows the first five of them (the
// representations through the object's role, in link order).
TEST_F(FlowTest, AnObjectShowsAtMostFiveOfItsDiagrams) {
  symbol first;
  std::vector<symbol> reps;
  std::vector<bd_value> diagrams;
  uint32_t select = att("rep_graphique", "est_select"), shown = att("diagramme", "est_montre");
  ASSERT_EQ(commit([&] {
              first = store({0, -3000, 3000, 0});
              reps.push_back(first);
              for (uint32_t i = 0; i < 6; ++i) {
                bd_value d;
                bd_call_ajouter(&d, rel("diagramme"));
                set(d, att("diagramme", "le_repres_zelmor"), m_.presentation);
                uint32_t numero = att("diagramme", "numero");
                set(d, numero, bd_value_u32(type_of(numero), 2 + i));
                set(d, shown, bd_std_values.bool_false);
                diagrams.push_back(d);
                reps.push_back(store_of(first.object, {0, -3000, 3000, 0}, &diagrams.back()));
              }
            }),
            0);
  pf_harness_pump();
  bd_value object = first.object;
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(symb_show_object_reps(&object, att("depot", "les_rg_depot")), 0); }), 0);
  pf_harness_pump();
  std::vector<int32_t> selected, opened;
  for (const symbol &s : reps) selected.push_back(number(s.graphic, select));
  for (const bd_value &d : diagrams) opened.push_back(number(d, shown));
  EXPECT_EQ(selected, (std::vector<int32_t>{1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(opened, (std::vector<int32_t>{1, 1, 1, 1, 0, 0}));
}

// ---- Opening screens from the diagram ------------------------------------------------------

class FlowScreenTest : public FlowTest {
 protected:
  FlowScreenTest() { start_screens_ = true; }
};

// A process symbol, a flow and one of its labels open their object's
// screen: action 10 the relation's primary screen (from the drawing
// window), action 13 the named generic screen, each on the one object.
// Escape closes it and no subscription of it is left.
TEST_F(FlowScreenTest, ProcessesFlowsAndLabelsOpenTheirObjectsScreen) {
  symbol p, e;
  bd_value f, r, label;
  ASSERT_EQ(commit([&] {
              p = process({0, -6000, 6000, 0});
              e = entity({20000, -6000, 26000, 0}, "Client");
              f = flow(false, true, true, "Orders");
              r = flow_rep(f, {{6000, -3000}, {20000, -3000}}, &p, &e);
            }),
            0);
  symb_flow_parts parts;
  symb_flow_parts_read(&r, &parts);
  for (const bd_value &l : parts.label)
    if (!l.null1) label = l;
  ASSERT_FALSE(label.null1) << "the flow has a label";
  pf_harness_pump();
  struct row {
    const char *what, *relation;
    bd_value role, object;
    int16_t code;
    const char *screen;
  } rows[] = {
      {"process symbol", "rg_proc", p.rep, p.object, DIAG_ACT_OPEN_SCREEN, "e11processus"},
      {"process symbol", "rg_proc", p.rep, p.object, DIAG_ACT_SPECIFY, "e11processus"},
      {"flow", "rg_flux", r, f, DIAG_ACT_OPEN_SCREEN, "e10flux"},
      {"flow", "rg_flux", r, f, DIAG_ACT_SPECIFY, "e10flux"},
      {"label", "rg_libelle", label, f, DIAG_ACT_OPEN_SCREEN, "e10flux"},
      {"label", "rg_libelle", label, f, DIAG_ACT_SPECIFY, "e10flux"},
  };
  for (row &t : rows) {
    SCOPED_TRACE(std::string(t.what) + " action " + std::to_string(t.code));
    int16_t answer = -1;
    diag_action_point a{t.code, c()->window, 3000, -3000, 200, 200, c()};
    ASSERT_EQ(err_protect([&] {
                answer = diag_call_method(rel(t.relation), &t.role, reinterpret_cast<diag_action *>(&a));
              }),
              0);
    pf_harness_pump();
    EXPECT_EQ(answer, 1);
    mm_handle open = ecran_open_instances();
    ASSERT_TRUE(open && tab_count(open) == 1);
    mm_handle h = 0;
    tab_read(open, 0, &h, 1);
    HWND page = 0;
    {
      auto *inst = static_cast<ecran_instance *>(mm_deref(h, 0));
      EXPECT_STREQ(sc_str(inst->ecran, schema_col::ECRAN::nom), t.screen);
      EXPECT_EQ(inst->owner, c()->window);
      page = HWND(inst->current_dialog);
      bool on_object = false;
      sc_list_view groups = sc_list(inst->ecran, schema_col::ECRAN::ppmtable);
      for (size_t i = 0; i < groups.count; ++i) {
        ecran_group_block *g = ecran_group(inst, groups[i]);
        if (g && g->count == 1 && g->one.h1() == t.object.h1()) on_object = true;
      }
      EXPECT_TRUE(on_object) << "no group shows the object";
    }
    EXPECT_GT(fld_sub_subscriber_count(), 0u);
    ASSERT_TRUE(page && IsWindow(page));
    if (&t == &rows[0]) {
      EXPECT_TRUE(pf_harness_save_screen_png("notation_open_process_screen.png"));
    }
    fw_activate(0, page);
    pf_harness_key(VK_ESCAPE);
    fw_pump_dialog(page);  // the main loop's keyboard interface of dialogs
    pf_harness_pump();
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(tab_count(ecran_open_instances()), 0);
    EXPECT_EQ(fld_sub_subscriber_count(), 0u);
  }
}

// ---- Commands: merging duplicates, showing labels and zones --------------------------------

// A watcher that refuses every deletion of a drawing element in the
// commit (the failing merge).
void refuse_deletion(bd_watch_event *) { err_raise(BD_ERR_GENERAL); }

// The duplicate of a store carrying two flows merges into the store's other
// symbol, twice its size: both ends are mapped from the duplicate's
// rectangle into the target's, both attachments (representation and flow)
// point at the target, the duplicate goes and the numbering follows. The
// re-attach watcher is back once, also after a failed merge.
TEST_F(FlowTest, MergeGivesTheDuplicatesFlowsToTheTarget) {
  symbol target, dup, a, b;
  bd_value f1, f2, r1, r2;
  ASSERT_EQ(commit([&] {
              target = store({0, -6000, 6000, 0});
              dup = store_of(target.object, {10000, -4000, 13000, -1000});
              a = entity({20000, -4000, 23000, -1000}, "Client");
              b = entity({20000, -12000, 23000, -9000}, "Bank");
              f1 = flow(false, true, true, "Orders");
              f2 = flow(false, true, true, "Payments");
              // End 1 of f1 on the duplicate's left side, end 2 of f2 on its top.
              r1 = flow_rep(f1, {{10000, -2500}, {20000, -2500}}, &dup, &a);
              r2 = flow_rep(f2, {{21500, -9000}, {11500, -1000}}, &b, &dup);
            }),
            0);
  uint32_t no = att("rg_depot", "no_duplicata"), nb = att("rg_depot", "nb_duplicata");
  ASSERT_EQ(number(target.rep, nb), 2);
  ASSERT_EQ(commit([&] { set(dup.graphic, att("rep_graphique", "est_select"), bd_std_values.bool_true); }), 0);
  const uint32_t watchers = bd_watch_count();

  // A refused commit: nothing changes, one re-attach watcher again.
  uint32_t refusing = symb_watch(BD_WATCH_DELETED | BD_WATCH_COMMIT_PHASE | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS,
                                 refuse_deletion, {rel("rep_graphique")}, {});
  bd_value diagram = m_.diagram, t = target.rep;
  EXPECT_NE(err_protect([&] { symb_merge_drop(&diagram, &t, nullptr); }), 0);
  bd_watch_delete(refusing);
  EXPECT_EQ(bd_watch_count(), watchers);
  EXPECT_NE(symb_reattach_watcher, 0u);
  EXPECT_EQ(bd_occ_state(&dup.rep), 1);
  EXPECT_EQ(points(r1).front().x, 10000);

  ASSERT_EQ(err_protect([&] { symb_merge_drop(&diagram, &t, nullptr); }), 0);
  EXPECT_EQ(bd_watch_count(), watchers);
  EXPECT_NE(bd_occ_state(&dup.rep), 1) << "the duplicate is gone";
  // The duplicate's centre (11500, -2500) maps to the target's (3000, -3000),
  // distances doubled.
  EXPECT_EQ(points(r1).front().x, 3000 + (10000 - 11500) * 2);
  EXPECT_EQ(points(r1).front().y, -3000);
  EXPECT_EQ(points(r2).back().x, 3000);
  EXPECT_EQ(points(r2).back().y, -3000 + (-1000 + 2500) * 2);
  EXPECT_EQ(get(r1, att("rg_flux", "le_choix_bout1")).h1(), target.rep.h1());
  EXPECT_EQ(get(r2, att("rg_flux", "le_choix_bout2")).h1(), target.rep.h1());
  EXPECT_EQ(get(f1, att("flux", "le_choix_bout1")).h1(), target.object.h1());
  EXPECT_EQ(get(f2, att("flux", "le_choix_bout2")).h1(), target.object.h1());
  EXPECT_EQ(number(target.rep, nb), 1);
  EXPECT_EQ(number(target.rep, no), 1);
}

// Show Labels and Qualifiers makes the zones and labels of the selected
// process and flow visible; an unselected flow keeps its hidden labels.
TEST_F(FlowTest, ShowLabelsAndQualifiersUnhidesTheSelection) {
  symbol p, s;
  bd_value shown_rep, other_rep;
  ASSERT_EQ(commit([&] {
              p = process({0, -3000, 3000, 0});
              s = store({10000, -3000, 13000, 0});
              shown_rep = flow_rep(flow(false, true, true), {{3000, -1500}, {10000, -1500}}, &p, &s);
              other_rep = flow_rep(flow(false, true, true, "Returns"), {{1500, -3000}, {11500, -3000}}, &p, &s);
            }),
            0);
  uint32_t hidden = att("rep_graphique", "est_cache"), select = att("rep_graphique", "est_select");
  auto labels = [&](const bd_value &rep) {
    std::vector<bd_value> out;
    for (const bd_value &l : symb_db::links(&rep, att("rg_flux", "les_rg_libelle")))
      out.push_back(get(l, att("rg_libelle", "le_rep_graphique")));
    return out;
  };
  bd_value zone = symb_quals_zone_of(&p.rep);
  ASSERT_FALSE(zone.null1);
  bd_value zg = get(zone, att("rg_quals", "le_rep_graphique"));
  ASSERT_EQ(labels(shown_rep).size(), 2u);
  ASSERT_EQ(commit([&] {
              set(zg, hidden, bd_std_values.bool_true);
              for (const bd_value &l : labels(shown_rep)) set(l, hidden, bd_std_values.bool_true);
              for (const bd_value &l : labels(other_rep)) set(l, hidden, bd_std_values.bool_true);
              set(p.graphic, select, bd_std_values.bool_true);
              set(get(shown_rep, att("rg_flux", "le_rep_graphique")), select, bd_std_values.bool_true);
            }),
            0);
  ASSERT_EQ(err_protect([&] { symb_show_labels_qualifiers(c()); }), 0);
  EXPECT_EQ(number(zg, hidden), 0);
  for (const bd_value &l : labels(shown_rep)) EXPECT_EQ(number(l, hidden), 0);
  for (const bd_value &l : labels(other_rep)) EXPECT_EQ(number(l, hidden), 1) << "not selected";
}

}  // namespace
