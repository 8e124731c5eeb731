// The model's rules against the bare engine, in the program's schema with
// the notation and the presentation set up (the model classes' test
// fixture, started once for the whole program):
//
//   process_tool/N    one process created by the Process tool in the top
//                     diagram of a model of N processes (numbering,
//                     placement, its representation selected alone, the
//                     rules of the commit), then deleted untimed
//   process_plain/N   baseline: a process with its number and identifier
//                     added and committed in a second data base of N
//                     processes, of a second copy of the schema loaded with
//                     the engine's own procedures only (no class rules, no
//                     watchers: the bare engine), then deleted untimed
//   separator/N       the model's level separator changed: the rules
//                     rewrite both hierarchical identifiers of all N
//                     processes
//   identifiers/N     baseline: one transaction writing the two
//                     identifiers of the N processes of the second data
//                     base
//
// N = 10^2, 10^3, 10^4, run in that order (the drawing grows). The tool's
// ratio to its baseline must stay flat as N grows (no rule scans the model
// per creation); the separator's ratio to its baseline too (both are
// linear in N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "db/bd.h"
#include "db/bd_procs.h"
#include "db/schema_set.h"
#include "model/mod_class.h"
#include "model/mod_process.h"
#include "model/tests/objects/mod_fixture.h"
#include "platform/testmode.h"

namespace {

// The fixture started once: SetUp is the tests' own.
struct model_scene : mod_test::ModTest {
  void TestBody() override {}
  void start() {
    SetUp();
    make_new_model();
    if (!ctxh_) {
      std::fprintf(stderr, "app bench: the model did not set up\n");
      std::abort();
    }
    mod_schema_resolve();
  }
  uint32_t instance() const { return instance_; }
  bd_value model() const { return m_.presentation; }
  bd_value top_process() const { return m_.process; }
  bd_value top_diagram() const { return m_.diagram; }
  int16_t tool_at(int32_t x, int32_t y) { return run_tool(mod_process_tool, m_.diagram, x, y); }
};

model_scene *g_scene = nullptr;
std::vector<bd_value> g_children;  // the top diagram's processes, by creation

model_scene &scene() {
  if (!g_scene) {
    pf_test_mode_set(true);
    g_scene = new model_scene;
    g_scene->start();
  }
  return *g_scene;
}

void check(err_code code, const char *what) {
  if (!code) return;
  std::fprintf(stderr, "app bench: %s failed (error 0x%04x)\n", what, unsigned(code));
  std::abort();
}

// A free place in a grid of the diagram for the i-th process.
void place_of(size_t i, int32_t *x, int32_t *y) {
  *x = 3000 + int32_t(i % 100) * 3000;
  *y = -3000 - int32_t(i / 100) * 3000;
}

// The newest child of the top process (the tool's last creation).
bd_value newest_child() {
  bd_value top = g_scene->top_process();
  std::vector<bd_value> all = mod_links(&top, mod_s.p_children);
  bd_value newest{};
  int32_t best = -1;
  for (const bd_value &c : all) {
    int32_t n = mod_test::number(c, mod_s.p_id_num);
    if (n > best) {
      best = n;
      newest = c;
    }
  }
  return newest;
}

// The top diagram holds n processes drawn by the tool (grown, never shrunk
// between sizes: the sizes run in increasing order).
void grow_to(size_t n) {
  model_scene &s = scene();
  bd_db_select(s.instance());
  while (g_children.size() < n) {
    int32_t x, y;
    place_of(g_children.size(), &x, &y);
    if (!s.tool_at(x, y)) {
      std::fprintf(stderr, "app bench: the process tool made nothing\n");
      std::abort();
    }
    g_children.push_back(newest_child());
  }
}

// The second data base: processes of no model, each with its number and
// identifiers.
uint32_t g_bare = 0;
std::vector<bd_value> g_bare_processes;

bd_value bare_process(int32_t n) {
  bd_value p;
  bd_call_ajouter(&p, mod_s.processus);
  mod_test::set(p, mod_s.p_id_num, bd_value_u16(mod_test::type_of(mod_s.p_id_num), uint16_t(n)));
  std::string id = "." + std::to_string(n);
  mod_test::set(p, mod_s.p_id_num_hier, bd_value_text(mod_test::type_of(mod_s.p_id_num_hier), id.c_str()));
  mod_test::set(p, mod_s.p_id_alpha_hier, bd_value_text(mod_test::type_of(mod_s.p_id_alpha_hier), id.c_str()));
  return p;
}

void bare_grow_to(size_t n) {
  scene();
  if (!g_bare) {
    // The same schema again, bound to the engine's procedures alone: the
    // model's rules and watchers belong to the program's set.
    const schema_set_handle bare_set = schema_set_load(1000, bd_proc_resolver, nullptr);
    g_bare = bd_db_create(bare_set);
  }
  bd_db_select(g_bare);
  check(err_protect([&] {
          bd_tx_begin();
          while (g_bare_processes.size() < n) g_bare_processes.push_back(bare_process(int32_t(g_bare_processes.size()) + 1));
          bd_tx_end();
        }),
        "the second data base");
}

void destroy(bd_value p) {
  check(err_protect([&] {
          bd_tx_begin();
          bd_call_detruire(&p);
          bd_tx_end();
        }),
        "the deletion");
}

void BM_process_tool(benchmark::State &st) {
  grow_to(size_t(st.range(0)));
  model_scene &s = scene();
  int32_t x, y;
  place_of(g_children.size(), &x, &y);
  for (auto _ : st) {
    if (!s.tool_at(x, y)) st.SkipWithError("the tool made nothing");
    st.PauseTiming();
    destroy(newest_child());
    st.ResumeTiming();
  }
}

void BM_process_plain(benchmark::State &st) {
  bare_grow_to(size_t(st.range(0)));
  const int32_t n = int32_t(g_bare_processes.size()) + 1;
  for (auto _ : st) {
    bd_value p;
    check(err_protect([&] {
            bd_tx_begin();
            p = bare_process(n);
            bd_tx_end();
          }),
          "the plain creation");
    st.PauseTiming();
    destroy(p);
    st.ResumeTiming();
  }
  bd_db_select(scene().instance());
}

void BM_separator(benchmark::State &st) {
  grow_to(size_t(st.range(0)));
  bd_value model = scene().model();
  const uint32_t type = mod_test::type_of(mod_s.m_sep);
  char next = '/';
  for (auto _ : st) {
    check(err_protect([&] {
            bd_tx_begin();
            mod_test::set(model, mod_s.m_sep, bd_value_u16(type, uint16_t(uint8_t(next))));
            bd_tx_end();
          }),
          "the separator change");
    next = next == '/' ? '.' : '/';
  }
}

void BM_identifiers(benchmark::State &st) {
  bare_grow_to(size_t(st.range(0)));
  const uint32_t num_type = mod_test::type_of(mod_s.p_id_num_hier),
                 alpha_type = mod_test::type_of(mod_s.p_id_alpha_hier);
  // The texts, made beforehand: every other run writes the other
  // separator, so that every write changes the value.
  std::vector<std::string> ids[2];
  for (size_t i = 0; i < g_bare_processes.size(); ++i)
    for (int k = 0; k < 2; ++k) ids[k].push_back(std::string(k ? "/" : ".") + std::to_string(i + 1));
  int k = 1;
  for (auto _ : st) {
    check(err_protect([&] {
            bd_tx_begin();
            for (size_t i = 0; i < g_bare_processes.size(); ++i) {
              mod_test::set(g_bare_processes[i], mod_s.p_id_num_hier, bd_value_text(num_type, ids[k][i].c_str()));
              mod_test::set(g_bare_processes[i], mod_s.p_id_alpha_hier, bd_value_text(alpha_type, ids[k][i].c_str()));
            }
            bd_tx_end();
          }),
          "the identifiers' transaction");
    k = 1 - k;
  }
  bd_db_select(scene().instance());
}

}  // namespace

// By size, each size's baselines and rules together (the drawing grows).
#define APP_BENCH_SIZE(n)                                                        \
  BENCHMARK(BM_process_plain)->Arg(n)->Unit(benchmark::kMicrosecond);            \
  BENCHMARK(BM_process_tool)->Arg(n)->Unit(benchmark::kMicrosecond);             \
  BENCHMARK(BM_identifiers)->Arg(n)->Unit(benchmark::kMillisecond);              \
  BENCHMARK(BM_separator)->Arg(n)->Unit(benchmark::kMillisecond)
APP_BENCH_SIZE(100);
APP_BENCH_SIZE(1000);
APP_BENCH_SIZE(10000);
