// Benchmarks of tracked-resource scopes: N blocks allocated and freed
// through a scope (scope_alloc, scope_free) in LIFO, FIFO and random order,
// against the same blocks through mm_alloc and mm_free alone. The ratio of
// the two must not grow with N (untracking finds its entry through the
// position index, not by a scan).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "base/mm.h"
#include "base/scope.h"
#include "base/tab.h"

namespace {

struct session {
  session() {
    mm_module_init();
    scope_module_init();
  }
  ~session() {
    scope_module_term();
    mm_module_term();
  }
};

// The order in which the N blocks are freed: 0 LIFO, 1 FIFO, 2 random.
std::vector<size_t> free_order(size_t n, int64_t order) {
  std::vector<size_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  if (order == 0) std::reverse(idx.begin(), idx.end());
  if (order == 2) std::shuffle(idx.begin(), idx.end(), std::mt19937(42));
  return idx;
}

void BM_scope_track_free(benchmark::State &state) {
  session s;
  const size_t n = size_t(state.range(0));
  const std::vector<size_t> order = free_order(n, state.range(1));
  std::vector<mm_handle> hs(n);
  for (auto _ : state) {
    scope_open(nullptr, nullptr);
    for (mm_handle &h : hs) scope_alloc(&h, 16);
    for (size_t i : order) scope_free(hs[i]);
    scope_close();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_mm_alloc_free_baseline(benchmark::State &state) {
  session s;
  const size_t n = size_t(state.range(0));
  const std::vector<size_t> order = free_order(n, state.range(1));
  std::vector<mm_handle> hs(n);
  for (auto _ : state) {
    for (mm_handle &h : hs) h = mm_alloc(1, 16);
    for (size_t i : order) mm_free(hs[i], 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void orders(benchmark::internal::Benchmark *b) {
  for (int64_t order : {0, 1, 2})
    for (int64_t n : {1000, 10000, 100000}) b->Args({n, order});
  b->ArgNames({"n", "order"});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_scope_track_free)->Apply(orders);
BENCHMARK(BM_mm_alloc_free_baseline)->Apply(orders);

}  // namespace
