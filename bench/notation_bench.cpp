// The notation's rules per change, on the notation's test fixture (the data
// flow schema with the notation's class handlers, one model):
//
//   create/N        N store symbols (object, representation, drawing
//                   element) created in one transaction in the model's
//                   diagram, with the notation's watchers (flow ends,
//                   free-end attachment, duplicate numbering, registers)
//   create_bare/N   baseline: the same transaction with the notation's own
//                   watchers removed
//   move/N          100 selected symbols, each with a flow to a neighbour,
//                   moved in one transaction in a diagram of N symbols; the
//                   flow ends follow
//   move_bare/N     baseline: the same move without the notation's watchers
//                   (the ends stay where they were)
//
// The diagram grows from one size to the next (the sizes run in increasing
// order); each case reports the time per symbol. The ratio of each case to
// its baseline must stay flat as N grows: no rule of the notation walks the
// diagram per change.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/bd.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/testmode.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"

namespace {

using namespace symb_test;

struct scene : SymbTest {
  using SymbTest::commit;
  void TestBody() override {}
  void start() {
    SetUp();
    if (commit([&] { m = make_model(); })) {
      std::fprintf(stderr, "notation bench: the model did not set up\n");
      std::abort();
    }
    ctxh = diag_context_find(&m.diagram);
    if (!ctxh) {
      std::fprintf(stderr, "notation bench: no diagram context\n");
      std::abort();
    }
  }
  // A store symbol of a new store at the rectangle; its drawing element.
  bd_value store(geo_rect r) {
    bd_value object, rep;
    bd_call_ajouter(&object, rel("depot"));
    set(object, att("depot", "le_repres_zelmor"), m.presentation);
    uint32_t nom = att("depot", "nom");
    set(object, nom, bd_value_text(type_of(nom), ("Store " + std::to_string(++serial)).c_str()));
    bd_value graphic = symb_create_rep(r, &m.presentation, &m.diagram);
    bd_call_ajouter(&rep, rel("rg_depot"));
    set(rep, att("rg_depot", "le_repres_zelmor"), m.presentation);
    set(rep, att("rg_depot", "le_depot"), object);
    set(rep, att("rg_depot", "le_rep_graphique"), graphic);
    symbols.push_back(rep);
    graphics.push_back(graphic);
    return rep;
  }
  // A flow between two symbols through their centres.
  void flow(const bd_value &a, const bd_value &b, geo_point pa, geo_point pb) {
    bd_value f, rep, graphic;
    bd_call_ajouter(&f, rel("flux"));
    set(f, att("flux", "le_repres_zelmor"), m.presentation);
    diag_point p[2] = {{pa.x, pa.y}, {pb.x, pb.y}};
    diag_context_hold c(ctxh);
    symb_flow_rep_create(&f, c.get(), diag_points_make(p, 2), 0, &a, &b, &rep, &graphic);
  }
  symb_model m;
  mm_handle ctxh = 0;
  int serial = 0;
  std::vector<bd_value> symbols, graphics;
};

scene *g_scene = nullptr;

scene &the_scene() {
  if (!g_scene) {
    pf_test_mode_set(true);
    g_scene = new scene;
    g_scene->start();
  }
  return *g_scene;
}

void check(err_code code, const char *what) {
  if (!code) return;
  std::fprintf(stderr, "notation bench: %s failed (error 0x%04x)\n", what, unsigned(code));
  std::abort();
}

geo_rect place(size_t i) {
  int32_t x = int32_t(i % 200) * 3000, y = -int32_t(i / 200) * 3000;
  return geo_rect{x, y - 1500, x + 1500, y};
}

// Without the notation's watchers while it lives.
struct bare {
  bare() { symb_notation_finish(); }
  ~bare() { symb_notation_setup(); }
};

void create(benchmark::State &st, bool with_rules) {
  scene &s = the_scene();
  const size_t n = size_t(st.range(0));
  for (auto _ : st) {
    std::optional<bare> off;
    if (!with_rules) off.emplace();
    check(s.commit([&] {
            for (size_t i = 0; i < n; ++i) s.store(place(s.symbols.size()));
          }),
          "the creation");
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(n));
}

// The diagram holds at least n symbols, every even one with a flow to the
// next.
void grow_to(size_t n) {
  scene &s = the_scene();
  while (s.symbols.size() < n) {
    check(s.commit([&] {
            size_t i = s.symbols.size();
            geo_rect ra = place(i), rb = place(i + 1);
            bd_value a = s.store(ra), b = s.store(rb);
            s.flow(a, b, {(ra.x_min + ra.x_max) / 2, (ra.y_min + ra.y_max) / 2},
                   {(rb.x_min + rb.x_max) / 2, (rb.y_min + rb.y_max) / 2});
          }),
          "the growth");
  }
}

void move(benchmark::State &st, bool with_rules) {
  scene &s = the_scene();
  grow_to(size_t(st.range(0)));
  const uint32_t surf = att("rep_graphique", "surf");
  int32_t dx = 100;
  for (auto _ : st) {
    std::optional<bare> off;
    if (!with_rules) off.emplace();
    check(s.commit([&] {
            for (size_t i = 0; i < 100 && i < s.graphics.size(); ++i) {
              bd_value g = s.graphics[i];
              bd_value v = symb_db::read(&g, surf);
              geo_rect r{};
              std::memcpy(&r, v.data1, sizeof r);
              r.x_min += dx;
              r.x_max += dx;
              std::memcpy(v.data1, &r, sizeof r);
              symb_db::write_value(&g, surf, v);
            }
          }),
          "the move");
    dx = -dx;
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 100);
}

void BM_create(benchmark::State &st) { create(st, true); }
void BM_create_bare(benchmark::State &st) { create(st, false); }
void BM_move(benchmark::State &st) { move(st, true); }
void BM_move_bare(benchmark::State &st) { move(st, false); }

}  // namespace

BENCHMARK(BM_create)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_create_bare)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_move_bare)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_move)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
