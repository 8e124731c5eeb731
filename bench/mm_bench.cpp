// Benchmarks of the memory manager against the system allocator: allocate and
// free, a resident lock/unlock pair, and a full alloc-lock-write-unlock-free
// cycle, each beside its malloc/free baseline in the same program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mm.h"

namespace {

struct mm_session {
  mm_session() { mm_module_init(); }
  ~mm_session() { mm_module_term(); }
};

void BM_mm_alloc_free(benchmark::State &state) {
  mm_session s;
  uint32_t size = uint32_t(state.range(0));
  for (auto _ : state) {
    mm_handle h = mm_alloc(1, size);
    benchmark::DoNotOptimize(h);
    mm_free(h, 0);
  }
}
BENCHMARK(BM_mm_alloc_free)->Arg(16)->Arg(256)->Arg(4096);

void BM_malloc_free(benchmark::State &state) {
  size_t size = size_t(state.range(0));
  for (auto _ : state) {
    void *p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_malloc_free)->Arg(16)->Arg(256)->Arg(4096);

// A resident block locked and unlocked: the cost every access pays.
void BM_mm_lock_unlock(benchmark::State &state) {
  mm_session s;
  mm_handle h = mm_alloc(1, 64);
  for (auto _ : state) {
    void **slot = mm_lock(h, 1);
    benchmark::DoNotOptimize(*slot);
    mm_unlock(h, 0);
  }
  mm_free(h, 0);
}
BENCHMARK(BM_mm_lock_unlock);

// The same without pin, and a nested lock of a block already locked.
void BM_mm_lock_unlock_nopin(benchmark::State &state) {
  mm_session s;
  mm_handle h = mm_alloc(1, 64);
  for (auto _ : state) {
    void **slot = mm_lock(h, 0);
    benchmark::DoNotOptimize(*slot);
    mm_unlock(h, 0);
  }
  mm_free(h, 0);
}
BENCHMARK(BM_mm_lock_unlock_nopin);

void BM_mm_lock_unlock_nested(benchmark::State &state) {
  mm_session s;
  mm_handle h = mm_alloc(1, 64);
  mm_lock(h, 1);
  for (auto _ : state) {
    void **slot = mm_lock(h, 1);
    benchmark::DoNotOptimize(*slot);
    mm_unlock(h, 0);
  }
  mm_unlock(h, 0);
  mm_free(h, 0);
}
BENCHMARK(BM_mm_lock_unlock_nested);

// The data address of a resident block without a lock.
void BM_mm_deref(benchmark::State &state) {
  mm_session s;
  mm_handle h = mm_alloc(1, 64);
  for (auto _ : state) {
    void *p = mm_deref(h, 0);
    benchmark::DoNotOptimize(p);
  }
  mm_free(h, 0);
}
BENCHMARK(BM_mm_deref);

// Baseline: reading a pointer kept in a variable.
void BM_pointer_read(benchmark::State &state) {
  void *p = std::malloc(64);
  void *volatile cell = p;
  for (auto _ : state) {
    void *q = cell;
    benchmark::DoNotOptimize(q);
  }
  std::free(p);
}
BENCHMARK(BM_pointer_read);

// Many live blocks: n allocations, each written, then n frees.
void BM_mm_cycle_many(benchmark::State &state) {
  mm_session s;
  size_t n = size_t(state.range(0));
  std::vector<mm_handle> hs(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; i++) {
      hs[i] = mm_alloc(1, uint32_t(16 + (i % 16) * 8));
      void **slot = mm_lock(hs[i], 1);
      std::memset(*slot, int(i), 16);
      mm_unlock(hs[i], 1);
    }
    for (size_t i = 0; i < n; i++) mm_free(hs[i], 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_mm_cycle_many)->Arg(1000)->Arg(100000);

void BM_malloc_cycle_many(benchmark::State &state) {
  size_t n = size_t(state.range(0));
  std::vector<void *> ps(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; i++) {
      ps[i] = std::malloc(16 + (i % 16) * 8);
      std::memset(ps[i], int(i), 16);
      benchmark::DoNotOptimize(ps[i]);
    }
    for (size_t i = 0; i < n; i++) std::free(ps[i]);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_malloc_cycle_many)->Arg(1000)->Arg(100000);

}  // namespace
