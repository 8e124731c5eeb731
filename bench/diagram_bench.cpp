// Benchmarks of the diagram editor on the workload of tools/diagram_workload
// (N symbols in 40 columns, each a figure with its name as a free text, N - 1
// lines joining them), offscreen at 96 dpi in the deterministic mode, at
// N = 1,000 and 10,000. Each case runs beside its baseline in this binary:
//   open + first layout of the model file   / the engine's image load of it
//   paint of the window at 1/1 and at fit   / the same outlines and texts drawn
//                                             through the graphics layer from
//                                             plain arrays
//   one line of scrolling with its repaint  / (counter "drawn": the
//                                             representations drawn per line)
//   hit test on empty space and topmost     / a reverse scan of plain arrays
//                                             (the hit test answers from the
//                                             spatial index; the query's own
//                                             walk and a hit after a move in
//                                             a transaction are beside it)
//   rubber band over the whole sheet        / marking what lies inside in the
//                                             arrays
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/mm.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/modfile.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_message.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_menu.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_zoom.h"
#include "tools/diagram_workload/workload.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char *why) {
  std::fprintf(stderr, "diagram benchmark: %s\n", why);
  for (const pf_msgbox_record &m : pf_msgbox_log()) std::fprintf(stderr, "  shown: %s\n", m.text.c_str());
  std::abort();
}

// Draw actions counted by relation, forwarded to the presentation's methods.
int64_t g_drawn = 0;
template <diag_method original> int16_t counting(bd_value *occ, diag_action *a) {
  if (a->code == DIAG_ACT_DRAW) ++g_drawn;
  return original(occ, a);
}

struct session {
  diag_doc_class doc{};
  std::string dir;
  session() {
    workload::start(&doc, true);
    diag_set_method(schema_relation_by_name("rg_figure"), counting<diag_rg_figure_method>);
    diag_set_method(schema_relation_by_name("rg_ligne"), counting<diag_rg_ligne_method>);
    diag_set_method(schema_relation_by_name("rg_text_libre"), counting<diag_rg_text_method>);
    dir = (fs::temp_directory_path() / ("zav_diagram_bench_" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
  }
  ~session() {
    workload::stop(&doc);
    fs::remove_all(dir);
  }
};
session &the_session() {
  static session s;
  return s;
}

// One model of n symbols shown in its window, its file, and the same
// shapes in plain arrays.
struct world {
  int32_t n = 0;
  uint32_t instance = 0;
  bd_value diagram;
  mm_handle ctx = 0;
  HWND window = 0;
  std::string file;
  std::vector<geo_rect> figures, texts;
  std::vector<uint16_t> categories;
  std::vector<std::array<geo_point, 2>> lines;
  std::vector<mm_handle> names;  // text blocks of the names

  diag_context *c() const { return static_cast<diag_context *>(mm_deref(ctx, 0)); }
};

world &world_of(int32_t n) {
  static std::map<int32_t, std::unique_ptr<world>> worlds;
  auto &slot = worlds[n];
  if (slot) return *slot;
  session &s = the_session();
  slot = std::make_unique<world>();
  world &w = *slot;
  w.n = n;
  w.file = s.dir + "/W" + std::to_string(n) + ".ZAV";
  workload::diagram_spec spec;
  spec.symbols = n;
  if (workload::write_model_file(w.file, &spec, 1)) fail("the model was not written");
  // The model written is open (its window too): it is the one measured.
  w.instance = bd_instance_list().back();
  bd_db_select(w.instance);
  for (int32_t i = 0; i < tab_count(diag_contexts) && !w.ctx; ++i) {
    mm_handle h = 0;
    tab_read(diag_contexts, i, &h, 1);
    if (static_cast<diag_context *>(mm_deref(h, 0))->model == w.instance) w.ctx = h;
  }
  if (!w.ctx) fail("the model has no context");
  // One empty page more across and down, where the rubber band starts far
  // from every representation even at the fit ratio's pick tolerance.
  {
    int32_t pages[2];
    workload::sheet_pages(n, pages);
    pages[0] += 1;
    pages[1] += 1;
    uint32_t a = diag_schema.attr[DIAG_A_NB_PAGE];
    bd_value v = bd_value_null(sc32(a, schema_col::ATTR::pmtype)), d = w.c()->diagram;
    v.null1 = 0;
    std::memcpy(v.data1, pages, sizeof pages);
    bd_tx_begin();
    bd_call_modifier(&d, a, &v);
    bd_tx_end();
  }
  w.diagram = w.c()->diagram;
  w.window = w.c()->window;
  for (int32_t i = 0; i < n; ++i) {
    w.figures.push_back(workload::symbol_rect(i));
    w.categories.push_back(workload::symbol_category(i));
    w.texts.push_back(workload::text_rect(i));
    std::string name = workload::symbol_name(i);
    mm_handle t = mm_alloc(1, uint32_t(name.size() + 1));
    std::memcpy(mm_deref(t, 1), name.c_str(), name.size() + 1);
    w.names.push_back(t);
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    std::array<geo_point, 2> p;
    workload::line_points(i, p.data());
    w.lines.push_back(p);
  }
  pf_harness_pump();
  return w;
}

void normal_size(world &w) {
  fw_activate(0, w.window);
  pf_harness_pump();
  bd_db_select(w.instance);
  if (w.c()->zoom[0] != 1 || w.c()->zoom[1] != 1) diag_zoom_command(w.ctx, DIAG_ROLE_NORMAL_SIZE);
  geo_rect corner{0, -w.c()->client[1], w.c()->client[0], 0};
  diag_set_port(w.ctx, &corner);
  pf_harness_pump();
}

void fitted(world &w) {
  fw_activate(0, w.window);
  pf_harness_pump();
  bd_db_select(w.instance);
  if (w.c()->zoom[0] != w.c()->fit[0] || w.c()->zoom[1] != w.c()->fit[1])
    diag_zoom_command(w.ctx, DIAG_ROLE_REDUCE_TO_FIT);
  pf_harness_pump();
}

bool meets(const geo_rect &a, const geo_rect &b) {
  return a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max;
}

// ---- Open ------------------------------------------------------------------------------

void BM_OpenAndFirstLayout(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  for (auto _ : st) {
    std::string name = w.file;
    char *names[] = {name.data()};
    fm_message m = fm_make(FM_OUVRIR_DOCUMENT);
    m.ouvrir_document.fic.count = 1;
    m.ouvrir_document.fic.names = names;
    if (diag_open_documents(FM_OUVRIR_DOCUMENT, &m.ouvrir_document.fic, &the_session().doc) != 1)
      fail("the model file did not open");
    pf_harness_pump();
    st.PauseTiming();
    bd_call_db_destroy(bd_instance_list().back());
    pf_harness_pump();
    st.ResumeTiming();
  }
  bd_db_select(w.instance);
}

void BM_OpenBaselineImageLoad(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  for (auto _ : st) {
    fic_ref f = fic_new(w.file.c_str());
    modfile_context ctx;
    uint32_t model = modfile_read(&f, the_session().doc.schema_set, modfile_model_kinds, MODFILE_NAME_ZAV,
                                  modfile_appl_password_read, nullptr, &ctx);
    if (!model) fail("the image did not load");
    st.PauseTiming();
    fic_free(&f);
    bd_call_db_destroy(model);
    st.ResumeTiming();
  }
  bd_db_select(w.instance);
}

// ---- Paint -----------------------------------------------------------------------------

void paint(benchmark::State &st, world &w) {
  g_drawn = 0;
  for (auto _ : st) {
    fw_invalidate(w.window, nullptr);
    pf_harness_pump();
  }
  st.counters["drawn"] = benchmark::Counter(double(g_drawn) / double(st.iterations()));
}

// The sheet, outlines and texts of what the window shows, drawn from the
// arrays with the calls the methods make.
void paint_plain(benchmark::State &st, world &w) {
  int64_t drawn = 0;
  for (auto _ : st) {
    const int32_t dc = int32_t(w.c()->dc);
    geo_rect view{};
    gfx_get_window(dc, &view);
    geo_rect d = w.c()->drawing;
    gfx_color white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
    gfx_set_color(dc, &white);
    gfx_fill_rect(dc, &d);
    gfx_set_color(dc, &black);
    for (size_t i = 0; i < w.figures.size(); ++i) {
      if (!meets(w.figures[i], view)) continue;
      if (w.categories[i] == DIAG_BOX_ROUNDED)
        gfx_frame_round_rect(dc, &w.figures[i], DIAG_ROUNDED_CORNER, DIAG_ROUNDED_CORNER);
      else
        gfx_frame_rect(dc, &w.figures[i]);
      ++drawn;
    }
    for (size_t i = 0; i < w.texts.size(); ++i) {
      if (!meets(w.texts[i], view)) continue;
      geo_rect r = w.texts[i];
      gfx_text_block(dc, w.names[i], &gfx_font_default, &r);
      ++drawn;
    }
    for (const auto &l : w.lines) {
      geo_rect b{std::min(l[0].x, l[1].x), std::min(l[0].y, l[1].y), std::max(l[0].x, l[1].x),
                 std::max(l[0].y, l[1].y)};
      if (!meets(b, view)) continue;
      gfx_line(dc, &l[0], &l[1]);
      ++drawn;
    }
  }
  st.counters["drawn"] = benchmark::Counter(double(drawn) / double(st.iterations()));
}

void BM_PaintNormalSize(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  paint(st, w);
}
void BM_PaintNormalSizeBaselinePlain(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  paint_plain(st, w);
}
void BM_PaintFit(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  fitted(w);
  paint(st, w);
}
void BM_PaintFitBaselinePlain(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  fitted(w);
  paint_plain(st, w);
}

// ---- Scrolling -------------------------------------------------------------------------

// A line down, then a line up, each through the port's transaction, the
// watchers, the contents scrolled and the strip painted.
void BM_ScrollOneLine(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  g_drawn = 0;
  int16_t cmd = 1;
  for (auto _ : st) {
    fm_message m = fm_make(FM_SCROLL);
    m.scroll.item = 2;
    m.scroll.cmd = cmd;
    m.scroll.pos = -1;
    fw_send(w.window, &m);
    pf_harness_pump();
    cmd = int16_t(1 - cmd);
  }
  st.counters["drawn"] = benchmark::Counter(double(g_drawn) / double(st.iterations()));
}

// ---- Hit tests -------------------------------------------------------------------------

// Figures hit on their outline, texts inside, lines near their segment,
// within the pick tolerance; the last made first.
bool plain_hit(const world &w, const geo_point &p, int32_t t) {
  auto near_rect = [&](const geo_rect &r) {
    return p.x >= r.x_min - t && p.x <= r.x_max + t && p.y >= r.y_min - t && p.y <= r.y_max + t;
  };
  for (size_t i = w.lines.size(); i-- > 0;) {
    const auto &l = w.lines[i];
    geo_rect b{std::min(l[0].x, l[1].x), std::min(l[0].y, l[1].y), std::max(l[0].x, l[1].x),
               std::max(l[0].y, l[1].y)};
    if (!near_rect(b)) continue;
    double dx = l[1].x - l[0].x, dy = l[1].y - l[0].y, len2 = dx * dx + dy * dy;
    double u = len2 ? ((p.x - l[0].x) * dx + (p.y - l[0].y) * dy) / len2 : 0;
    u = std::clamp(u, 0.0, 1.0);
    double ex = l[0].x + u * dx - p.x, ey = l[0].y + u * dy - p.y;
    if (ex * ex + ey * ey <= double(t) * t) return true;
  }
  for (size_t i = w.texts.size(); i-- > 0;)
    if (near_rect(w.texts[i])) return true;
  for (size_t i = w.figures.size(); i-- > 0;) {
    const geo_rect &r = w.figures[i];
    if (!near_rect(r)) continue;
    if (std::abs(p.x - r.x_min) <= t || std::abs(p.x - r.x_max) <= t || std::abs(p.y - r.y_min) <= t ||
        std::abs(p.y - r.y_max) <= t)
      return true;
  }
  return false;
}

// Empty space: between the first two rows' symbols; topmost: the last
// symbol's top side, halfway along.
geo_point hit_point(const world &w, bool empty) {
  if (empty) {
    geo_rect a = workload::symbol_rect(0);
    return geo_point{a.x_max + 2000, a.y_min - 1000};
  }
  geo_rect r = workload::symbol_rect(w.n - 1);
  return geo_point{r.x_min + 700, r.y_max};
}

void hit(benchmark::State &st, bool empty) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  geo_point p = hit_point(w, empty);
  for (auto _ : st) {
    bd_value rep, role;
    int16_t found = diag_hit_test(w.ctx, &p, &rep, &role);
    if (bool(found) == empty) fail(empty ? "empty space was hit" : "the topmost was not hit");
    benchmark::DoNotOptimize(found);
  }
}
void plain(benchmark::State &st, bool empty) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  geo_point p = hit_point(w, empty);
  const int32_t t = w.c()->tolerance[0];
  for (auto _ : st) {
    bool found = plain_hit(w, p, t);
    if (found == empty) fail(empty ? "empty space was hit in the arrays" : "the topmost was not hit in the arrays");
    benchmark::DoNotOptimize(found);
  }
}
// The same hit rows through the query that walks every representation (what
// the index stands in for), on empty space.
void hit_by_query(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  geo_point p = hit_point(w, true);
  for (auto _ : st) {
    bd_value ctx = diag_ctx_value(w.ctx), diagram = w.diagram;
    bd_value area = diag_rect_value(diag_candidate_rect(w.c(), &p)), rep, sel, outl, surf, role;
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_HIT), &ctx, &diagram, &area, &rep, &sel, &outl, &surf, &role));
    int rows = 0;
    while (cur.next()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}

// A representation moved in its own transaction (the index follows it
// after the commit), then a hit on empty space.
void hit_after_move(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  normal_size(w);
  geo_point p = hit_point(w, true);
  bd_value rep, role;
  geo_point on = hit_point(w, false);
  if (!diag_hit_test(w.ctx, &on, &rep, &role)) fail("the topmost was not hit");
  uint32_t a = diag_schema.attr[DIAG_A_REP_SURF];
  int32_t dx = 10;
  for (auto _ : st) {
    bd_value r = rep, surf;
    bd_call_consulter(&r, a, &surf);
    geo_rect g = diag_rect_of(&surf);
    g.x_min += dx;
    g.x_max += dx;
    std::memcpy(surf.data1, &g, sizeof g);
    bd_tx_begin();
    bd_call_modifier(&r, a, &surf);
    bd_tx_end();
    dx = -dx;
    bd_value x, y;
    if (diag_hit_test(w.ctx, &p, &x, &y)) fail("empty space was hit");
  }
  pf_harness_pump();
}
void BM_HitEmptySpace(benchmark::State &st) { hit(st, true); }
void BM_HitEmptySpaceThroughTheQuery(benchmark::State &st) { hit_by_query(st); }
void BM_HitAfterAMove(benchmark::State &st) { hit_after_move(st); }
void BM_HitEmptySpaceBaselineReverseScan(benchmark::State &st) { plain(st, true); }
void BM_HitTopmost(benchmark::State &st) { hit(st, false); }
void BM_HitTopmostBaselineReverseScan(benchmark::State &st) { plain(st, false); }

// ---- Rubber band -----------------------------------------------------------------------

POINT screen_of(const world &w, int32_t x, int32_t y) {
  geo_point p{x, y};
  int16_t px = 0, py = 0;
  {
    gfx_dc_lock dc(int32_t(w.c()->dc));
    gfx_point_to_device(dc.dc, &p, &px, &py);
  }
  POINT s{px, py};
  ClientToScreen(w.window, &s);
  return s;
}

// At the fit view, a band dragged over the whole sheet: everything is
// selected (what was selected before is deselected first).
void BM_RubberBandOverEverything(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  fitted(w);
  const geo_rect d = w.c()->drawing;
  // From the empty last page's bottom-right corner to the client's top left.
  POINT a = screen_of(w, d.x_max - 2000, d.y_min + 2000), b{0, 0};
  ClientToScreen(w.window, &b);
  if (WindowFromPoint(a) != w.window || WindowFromPoint(b) != w.window) fail("the band's corners are hidden");
  for (auto _ : st) {
    pf_harness_mouse_down(a.x, a.y);
    pf_harness_mouse_move((a.x + b.x) / 2, (a.y + b.y) / 2);
    pf_harness_mouse_move(b.x, b.y);
    pf_harness_mouse_up(b.x, b.y);
    pf_harness_pump();
    pf_harness_advance(1000);
  }
  geo_rect none{};
  st.counters["selected"] = double(diag_selection_extent(w.ctx, &none, 1));
  normal_size(w);
  bd_tx_begin();
  bd_value diagram = w.diagram, f = bd_std_values.bool_false;
  qp_open(diag_query(DIAG_Q_SELECT_ALL), &diagram, &f);
  bd_tx_end();
  pf_harness_pump();
}

void BM_RubberBandBaselinePlain(benchmark::State &st) {
  world &w = world_of(int32_t(st.range(0)));
  const geo_rect band{200, w.c()->drawing.y_min + 10, w.c()->drawing.x_max - 10, -200};
  std::vector<char> selected(w.figures.size() + w.texts.size() + w.lines.size());
  auto inside = [&](const geo_rect &r) {
    return r.x_min >= band.x_min && r.x_max <= band.x_max && r.y_min >= band.y_min && r.y_max <= band.y_max;
  };
  for (auto _ : st) {
    std::fill(selected.begin(), selected.end(), 0);
    size_t k = 0;
    for (const geo_rect &r : w.figures) selected[k++] = inside(r);
    for (const geo_rect &r : w.texts) selected[k++] = inside(r);
    for (const auto &l : w.lines) {
      geo_rect r{std::min(l[0].x, l[1].x), std::min(l[0].y, l[1].y), std::max(l[0].x, l[1].x),
                 std::max(l[0].y, l[1].y)};
      selected[k++] = inside(r);
    }
    benchmark::DoNotOptimize(selected.data());
  }
  st.counters["selected"] = double(std::count(selected.begin(), selected.end(), 1));
}

#define SIZES ->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OpenAndFirstLayout) SIZES->Iterations(3);
BENCHMARK(BM_OpenBaselineImageLoad) SIZES->Iterations(3);
BENCHMARK(BM_PaintNormalSize) SIZES;
BENCHMARK(BM_PaintNormalSizeBaselinePlain) SIZES;
BENCHMARK(BM_PaintFit) SIZES;
BENCHMARK(BM_PaintFitBaselinePlain) SIZES;
BENCHMARK(BM_ScrollOneLine) SIZES;
BENCHMARK(BM_HitEmptySpace) SIZES;
BENCHMARK(BM_HitEmptySpaceBaselineReverseScan) SIZES;
BENCHMARK(BM_HitEmptySpaceThroughTheQuery) SIZES;
BENCHMARK(BM_HitAfterAMove) SIZES;
BENCHMARK(BM_HitTopmost) SIZES;
BENCHMARK(BM_HitTopmostBaselineReverseScan) SIZES;
BENCHMARK(BM_RubberBandOverEverything) SIZES->Iterations(3);
BENCHMARK(BM_RubberBandBaselinePlain) SIZES;

}  // namespace
