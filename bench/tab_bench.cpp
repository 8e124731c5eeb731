// Benchmarks of tables against std::vector: appending, inserting at the
// front, inserting and deleting at random positions, reading one element
// and a block, walking with an iterator and a cursor, and the stable sort
// against std::stable_sort with the same comparison function, each beside
// its baseline in the same program. The sizes run from one chunk to many,
// so that growth with the table's size shows as well. Tables built by
// appending have full chunks; those built by inserting at random positions
// have partly filled ones, which reads find by searching the directory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/mm.h"
#include "base/tab.h"

namespace {

struct mm_session {
  mm_session() { mm_module_init(); }
  ~mm_session() { mm_module_term(); }
};

std::vector<int32_t> random_values(size_t n) {
  std::mt19937 rng(7);
  std::vector<int32_t> v(n);
  for (auto &x : v) x = int32_t(rng() % 1000000);
  return v;
}

mm_handle table_of(const std::vector<int32_t> &v) {
  mm_handle t;
  tab_create(&t, 0, 4, 0, 0);
  tab_insert(t, -1, v.data(), int32_t(v.size()));
  return t;
}

// A table of n elements built by inserting each at a random position, so
// that its chunks are partly filled as a table edited in place has them.
mm_handle scattered_table(size_t n) {
  std::mt19937 rng(5);
  mm_handle t;
  tab_create(&t, 0, 4, 0, 0);
  for (size_t i = 0; i < n; ++i) {
    int32_t x = int32_t(rng() % 1000000);
    tab_insert(t, int32_t(rng() % (i + 1)), &x, 1);
  }
  return t;
}

// Pseudo-random indices below n, the same for table and vector.
std::vector<int32_t> indices(size_t n) {
  std::mt19937 rng(11);
  std::vector<int32_t> ix(4096);
  for (auto &i : ix) i = int32_t(rng() % n);
  return ix;
}

// ---- Appending one element at a time ----------------------------------

void BM_tab_append(benchmark::State &state) {
  mm_session s;
  const int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    mm_handle t;
    tab_create(&t, 0, 4, 0, 0);
    for (int32_t i = 0; i < n; ++i) tab_insert(t, -1, &i, 1);
    tab_destroy(t);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_tab_append)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_vector_append(benchmark::State &state) {
  const int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_vector_append)->Arg(1000)->Arg(100000)->Arg(1000000);

// ---- Inserting at the front of a table of n elements ------------------

void BM_tab_insert_front(benchmark::State &state) {
  mm_session s;
  mm_handle t = table_of(random_values(size_t(state.range(0))));
  int32_t x = 1;
  for (auto _ : state) {
    tab_insert(t, 0, &x, 1);
    tab_delete(t, 0, 1);
  }
  tab_destroy(t);
}
BENCHMARK(BM_tab_insert_front)->Arg(1000)->Arg(100000);

void BM_vector_insert_front(benchmark::State &state) {
  std::vector<int32_t> v = random_values(size_t(state.range(0)));
  for (auto _ : state) {
    v.insert(v.begin(), 1);
    v.erase(v.begin());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_vector_insert_front)->Arg(1000)->Arg(100000);

// ---- Inserting and deleting at random positions ----------------------

// One insert at a random position and one delete at another, in a table of
// n elements: the cost per pair must not grow with n.
void BM_tab_insert_delete_random(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  mm_handle t = table_of(random_values(n));
  std::vector<int32_t> ix = indices(n);
  size_t k = 0;
  int32_t x = 1;
  for (auto _ : state) {
    tab_insert(t, ix[k++ & 4095], &x, 1);
    tab_delete(t, ix[k++ & 4095], 1);
  }
  tab_destroy(t);
}
BENCHMARK(BM_tab_insert_delete_random)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_vector_insert_delete_random(benchmark::State &state) {
  const size_t n = size_t(state.range(0));
  std::vector<int32_t> v = random_values(n);
  std::vector<int32_t> ix = indices(n);
  size_t k = 0;
  for (auto _ : state) {
    v.insert(v.begin() + ix[k++ & 4095], 1);
    v.erase(v.begin() + ix[k++ & 4095]);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_vector_insert_delete_random)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

// Building a table of n elements by inserts at random positions, then
// deleting them all in random order (a bulk import and a bulk delete):
// time per element.
void BM_tab_build_and_delete_random(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  std::mt19937 rng(3);
  for (auto _ : state) {
    mm_handle t;
    tab_create(&t, 0, 4, 0, 0);
    for (size_t i = 0; i < n; ++i) {
      int32_t x = int32_t(i);
      tab_insert(t, int32_t(rng() % (i + 1)), &x, 1);
    }
    for (size_t i = n; i > 0; --i) tab_delete(t, int32_t(rng() % i), 1);
    tab_destroy(t);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_tab_build_and_delete_random)->Arg(10000)->Arg(40000)->Arg(160000)->Arg(640000)->Unit(benchmark::kMillisecond);

void BM_vector_build_and_delete_random(benchmark::State &state) {
  const size_t n = size_t(state.range(0));
  std::mt19937 rng(3);
  for (auto _ : state) {
    std::vector<int32_t> v;
    for (size_t i = 0; i < n; ++i) v.insert(v.begin() + long(rng() % (i + 1)), int32_t(i));
    for (size_t i = n; i > 0; --i) v.erase(v.begin() + long(rng() % i));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_vector_build_and_delete_random)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

// ---- Reading one element, at scattered indices ------------------------

void BM_tab_read(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  mm_handle t = table_of(random_values(n));
  std::vector<int32_t> ix = indices(n);
  size_t k = 0;
  for (auto _ : state) {
    int32_t x;
    tab_read(t, ix[k++ & 4095], &x, 1);
    benchmark::DoNotOptimize(x);
  }
  tab_destroy(t);
}
BENCHMARK(BM_tab_read)->Arg(1000)->Arg(1000000);

// The same on a table whose chunks are partly filled.
void BM_tab_read_scattered(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  mm_handle t = scattered_table(n);
  std::vector<int32_t> ix = indices(n);
  size_t k = 0;
  for (auto _ : state) {
    int32_t x;
    tab_read(t, ix[k++ & 4095], &x, 1);
    benchmark::DoNotOptimize(x);
  }
  tab_destroy(t);
}
BENCHMARK(BM_tab_read_scattered)->Arg(100000)->Arg(1000000);

void BM_vector_read(benchmark::State &state) {
  const size_t n = size_t(state.range(0));
  std::vector<int32_t> v = random_values(n);
  std::vector<int32_t> ix = indices(n);
  size_t k = 0;
  for (auto _ : state) {
    int32_t x = v[size_t(ix[k++ & 4095])];
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_vector_read)->Arg(1000)->Arg(1000000);

// ---- Reading a block of 1024 elements -----------------------------------

void BM_tab_read_block(benchmark::State &state) {
  mm_session s;
  const size_t n = 1000000;
  mm_handle t = table_of(random_values(n));
  std::vector<int32_t> buf(1024);
  int32_t first = 0;
  for (auto _ : state) {
    tab_read(t, first, buf.data(), 1024);
    benchmark::DoNotOptimize(buf.data());
    first = (first + 1024 * 7 + 13) % int32_t(n - 1024);
  }
  tab_destroy(t);
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_tab_read_block);

void BM_vector_read_block(benchmark::State &state) {
  const size_t n = 1000000;
  std::vector<int32_t> v = random_values(n);
  std::vector<int32_t> buf(1024);
  int32_t first = 0;
  for (auto _ : state) {
    std::memcpy(buf.data(), v.data() + first, 4096);
    benchmark::DoNotOptimize(buf.data());
    first = (first + 1024 * 7 + 13) % int32_t(n - 1024);
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_vector_read_block);

// ---- Walking every element ------------------------------------------------

void BM_tab_iterate(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  mm_handle t = table_of(random_values(n));
  for (auto _ : state) {
    tab_iter it;
    int32_t x, sum = 0;
    tab_iter_open(&it, t, &x);
    while (tab_iter_next(&it)) sum += x;
    tab_iter_close(&it);
    benchmark::DoNotOptimize(sum);
  }
  tab_destroy(t);
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_tab_iterate)->Arg(1000)->Arg(1000000);

void BM_tab_cursor_walk(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  mm_handle t = table_of(random_values(n));
  for (auto _ : state) {
    tab_cursor c;
    int32_t sum = 0;
    tab_cursor_open(&c, t, -1);
    for (int32_t i = 0; i < int32_t(n); ++i) sum += *static_cast<int32_t *>(tab_cursor_seek(&c, i));
    tab_cursor_close(&c);
    benchmark::DoNotOptimize(sum);
  }
  tab_destroy(t);
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_tab_cursor_walk)->Arg(1000)->Arg(1000000);

// Walking a table whose chunks are partly filled.
void BM_tab_iterate_scattered(benchmark::State &state) {
  mm_session s;
  const size_t n = size_t(state.range(0));
  mm_handle t = scattered_table(n);
  for (auto _ : state) {
    tab_iter it;
    int32_t x, sum = 0;
    tab_iter_open(&it, t, &x);
    while (tab_iter_next(&it)) sum += x;
    tab_iter_close(&it);
    benchmark::DoNotOptimize(sum);
  }
  tab_destroy(t);
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_tab_iterate_scattered)->Arg(1000000);

void BM_vector_iterate(benchmark::State &state) {
  const size_t n = size_t(state.range(0));
  std::vector<int32_t> v = random_values(n);
  for (auto _ : state) {
    int32_t sum = 0;
    for (int32_t x : v) {
      sum += x;
      benchmark::DoNotOptimize(sum);  // keep the loop scalar, as an element copy-out is
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_vector_iterate)->Arg(1000)->Arg(1000000);

// ---- Stable sort ------------------------------------------------------------

int16_t cmp_int(const void *a, const void *b) {
  int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
  return int16_t(x < y ? -1 : x > y ? 1 : 0);
}

void BM_tab_sort(benchmark::State &state) {
  mm_session s;
  const std::vector<int32_t> v = random_values(size_t(state.range(0)));
  mm_handle t = table_of(v);
  for (auto _ : state) {
    state.PauseTiming();
    tab_write(t, 0, v.data(), int32_t(v.size()));
    state.ResumeTiming();
    tab_sort(t, cmp_int);
  }
  tab_destroy(t);
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
BENCHMARK(BM_tab_sort)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The sort of a table whose chunks are partly filled.
void BM_tab_sort_scattered(benchmark::State &state) {
  mm_session s;
  const std::vector<int32_t> v = random_values(size_t(state.range(0)));
  mm_handle t = scattered_table(v.size());
  for (auto _ : state) {
    state.PauseTiming();
    tab_write(t, 0, v.data(), int32_t(v.size()));
    state.ResumeTiming();
    tab_sort(t, cmp_int);
  }
  tab_destroy(t);
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
BENCHMARK(BM_tab_sort_scattered)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same comparison function, called through a pointer as the table's sort calls it.
void BM_std_stable_sort(benchmark::State &state) {
  const std::vector<int32_t> v = random_values(size_t(state.range(0)));
  std::vector<int32_t> w;
  tab_compare cmp = cmp_int;
  benchmark::DoNotOptimize(cmp);
  for (auto _ : state) {
    state.PauseTiming();
    w = v;
    state.ResumeTiming();
    std::stable_sort(w.begin(), w.end(), [cmp](const int32_t &a, const int32_t &b) { return cmp(&a, &b) < 0; });
    benchmark::DoNotOptimize(w.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
BENCHMARK(BM_std_stable_sort)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
