// Tables: the storage rules at chunk boundaries, the element operations'
// special arguments, and what a failing insert, delete or destroy leaves
// behind (locked parts, memory running out).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/tab_impl.h"
#include "base/tab_span.h"
#include "tab_fixture.h"

namespace {

using TabTest = MemFixture;
using TabStress = MemStressFixture;

tab_header header_of(mm_handle t) { return *static_cast<tab_header *>(mm_deref(t, 1)); }

mm_handle chunk_of(mm_handle t, uint32_t k) {
  tab_header *h = static_cast<tab_header *>(mm_deref(t, 1));
  return tab_dir_get(tab_dir(h), k);
}

std::vector<int32_t> iota(int32_t n, int32_t from = 0) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = from + i;
  return v;
}

// Element counts of the chunks of t, chunk 0 first.
std::vector<uint32_t> chunk_counts(mm_handle t) {
  tab_header *h = static_cast<tab_header *>(mm_deref(t, 1));
  std::vector<uint32_t> c;
  for (uint32_t k = 0; k <= h->chunks; ++k) c.push_back(tab_chunk_end(h, tab_dir(h), k) - tab_chunk_first(h, tab_dir(h), k));
  return c;
}

// Chunk 0 alone grows in growth steps up to a full chunk; appending beyond
// fills chunks one after the other; an insert into a full chunk splits it
// evenly, and deletes merge chunks under a quarter full back together.
TEST_P(TabStress, SplitsAndMergesChunks) {
  mm_handle t;
  tab_create(&t, 0, 4, 0, 0);
  tab_header h = header_of(t);
  EXPECT_EQ(h.chunk_mask, 4095);
  EXPECT_EQ(h.growth_mask, 3);
  EXPECT_EQ(mm_size(t), TAB_HEAD + 16);

  std::vector<int32_t> v = iota(4096);
  tab_insert(t, -1, v.data(), 4096);
  EXPECT_EQ(mm_size(t), TAB_HEAD + 4096 * 4);  // one full chunk
  std::vector<int32_t> more = iota(5000, 4096);
  tab_insert(t, -1, more.data(), 5000);
  v.insert(v.end(), more.begin(), more.end());
  EXPECT_EQ(chunk_counts(t), (std::vector<uint32_t>{4096, 4096, 904}));
  EXPECT_EQ(mm_size(t), TAB_HEAD + 4096 * 4 + 2 * 8);  // full chunk 0 and two directory entries
  EXPECT_EQ(mm_size(chunk_of(t, 2)), 4096u * 4);
  EXPECT_EQ(tab_values(t), v);

  // One more element in full chunk 1 splits it in two halves.
  int32_t x = -1;
  tab_insert(t, 5000, &x, 1);
  v.insert(v.begin() + 5000, x);
  EXPECT_EQ(chunk_counts(t), (std::vector<uint32_t>{4096, 2049, 2048, 904}));
  EXPECT_EQ(tab_values(t), v);

  // Emptying chunk 1 but 100 elements merges what is left of it into chunk 2.
  EXPECT_EQ(tab_delete(t, 4096, 1949), 9097 - 1949);
  v.erase(v.begin() + 4096, v.begin() + 4096 + 1949);
  EXPECT_EQ(chunk_counts(t), (std::vector<uint32_t>{4096, 2148, 904}));
  EXPECT_EQ(tab_values(t), v);

  // A delete across chunks: chunk 0 keeps 10 and chunk 2 keeps 804, which
  // fit one chunk: chunk 0 alone, sized in growth steps again.
  EXPECT_EQ(tab_delete(t, 10, 4096 - 10 + 2148 + 100), 814);
  v.erase(v.begin() + 10, v.begin() + 4096 + 2148 + 100);
  EXPECT_EQ(chunk_counts(t), (std::vector<uint32_t>{814}));
  EXPECT_EQ(mm_size(t), TAB_HEAD + 816 * 4);
  EXPECT_EQ(tab_values(t), v);
  EXPECT_EQ(mm_stats_get().live_handles, baseline_ + 1);
  tab_destroy(t);
}

// The span of each element names the block and place that hold it, on
// tables of chunk 0 alone, of full chunks, and of chunks left partly
// filled by splits and merges.
TEST_P(TabStress, SpanOfEachElementFindsItInItsChunk) {
  struct span_case {
    const char *table;
    uint16_t per_chunk;
    int32_t count;
    std::vector<std::pair<int32_t, int32_t>> inserts, deletes;  // (position, count)
  } cases[] = {
      {"chunk 0 alone", 16, 10, {}, {}},
      {"full chunks", 8, 40, {}, {}},
      {"split chunks", 8, 40, {{3, 1}, {12, 5}, {30, 2}}, {}},
      {"merged chunks", 8, 64, {{9, 3}}, {{4, 7}, {20, 9}}},
  };
  for (const span_case &c : cases) {
    SCOPED_TRACE(c.table);
    mm_handle t = tab_of(iota(c.count), c.per_chunk);
    std::vector<int32_t> want = iota(c.count);
    int32_t next = 1000;
    for (auto [pos, n] : c.inserts) {
      std::vector<int32_t> v = iota(n, next);
      next += n;
      tab_insert(t, pos, v.data(), n);
      want.insert(want.begin() + pos, v.begin(), v.end());
    }
    for (auto [pos, n] : c.deletes) {
      tab_delete(t, pos, n);
      want.erase(want.begin() + pos, want.begin() + pos + n);
    }
    ASSERT_EQ(tab_values(t), want);
    std::vector<mm_handle> blocks;
    for (int32_t i = 0; i < int32_t(want.size()); ++i) {
      tab_span s = tab_span_of(t, i);
      ASSERT_LE(s.first, uint32_t(i));
      ASSERT_GT(s.end, uint32_t(i));
      EXPECT_EQ(s.block == t, s.first == 0) << i;  // chunk 0 lies in the table's block
      EXPECT_LE(s.end - s.first, c.per_chunk);
      int32_t x;
      std::memcpy(&x, static_cast<const uint8_t *>(mm_deref(s.block, 0)) + s.offset + 4 * (uint32_t(i) - s.first), 4);
      EXPECT_EQ(x, want[size_t(i)]) << i;
      if (blocks.empty() || blocks.back() != s.block) blocks.push_back(s.block);
    }
    EXPECT_EQ(blocks.size(), chunk_counts(t).size());
    tab_destroy(t);
  }
}

INSTANTIATE_TEST_SUITE_P(Stress, TabStress, ::testing::Values(0u, TAB_STRESS_ALL));

TEST_F(TabTest, SpecialPositionsAndCounts) {
  struct {
    const char *what;
    std::vector<int32_t> start;
    int32_t first, n;  // delete (first, n); n == 0: insert {7, 8} at first
    std::vector<int32_t> want;
  } cases[] = {
      {"insert at 0", {1, 2, 3}, 0, 0, {7, 8, 1, 2, 3}},
      {"insert at -1 appends", {1, 2, 3}, -1, 0, {1, 2, 3, 7, 8}},
      {"insert beyond the end appends", {1, 2, 3}, 99, 0, {1, 2, 3, 7, 8}},
      {"delete the last", {1, 2, 3, 4}, -1, 1, {1, 2, 3}},
      {"delete to the end", {1, 2, 3, 4}, 2, -1, {1, 2}},
      {"delete inside", {1, 2, 3, 4}, 1, 2, {1, 4}},
  };
  for (auto &c : cases) {
    mm_handle t = tab_of(c.start);
    int32_t src[2] = {7, 8};
    int32_t r = c.n == 0 ? tab_insert(t, c.first, src, 2) : tab_delete(t, c.first, c.n);
    EXPECT_EQ(r, int32_t(c.want.size())) << c.what;
    EXPECT_EQ(tab_values(t), c.want) << c.what;
    tab_destroy(t);
  }
  // An insert without a source still counts the new elements; a read of -1
  // is the last element.
  mm_handle t = tab_of({5, 6});
  EXPECT_EQ(tab_insert(t, 1, nullptr, 3), 5);
  int32_t last = 0;
  tab_read(t, -1, &last, 1);
  EXPECT_EQ(last, 6);
  tab_destroy(t);
}

TEST_F(TabTest, FindComparesWholeElementsAndFields) {
  struct rec {
    uint16_t a;
    uint8_t b[4];
  };
  static_assert(sizeof(rec) == 6);
  mm_handle t;
  tab_create(&t, 0, 6, 0, 0);
  rec r[3] = {{1, {1, 2, 3, 4}}, {1, {1, 2, 3, 5}}, {2, {9, 9, 9, 9}}};
  tab_insert(t, -1, r, 3);
  int32_t at = -1;
  EXPECT_TRUE(tab_find(t, &r[1], &at));
  EXPECT_EQ(at, 1);  // all 6 bytes compared, not the first 4
  rec absent = {1, {1, 2, 3, 6}};
  EXPECT_FALSE(tab_find(t, &absent, &at));
  uint16_t key = 1;
  EXPECT_TRUE(tab_find_field(t, &key, &at, 1, 0, 2));
  EXPECT_EQ(at, 1);
  EXPECT_FALSE(tab_find_field(t, &key, &at, 2, 0, 2));
  EXPECT_FALSE(tab_find_field(t, &key, &at, 3, 0, 2));  // start at the end
  uint8_t nines[3] = {9, 9, 9};
  EXPECT_TRUE(tab_find_field(t, nines, &at, 0, 3, 3));
  EXPECT_EQ(at, 2);
  EXPECT_EQ(tab_remove_value(t, &absent), 3);
  EXPECT_EQ(tab_remove_value(t, &r[0]), 2);
  tab_destroy(t);
}

TEST_F(TabTest, FillLeavesSpareCapacityAlone) {
  mm_handle t = tab_of({1, 2, 3, 4, 5});  // capacity 8
  int32_t *data = static_cast<int32_t *>(tab_lock_data(t, nullptr));
  data[5] = 55;  // spare capacity
  mm_unlock(t, 1);
  tab_fill(t, 0);
  int32_t count = 0;
  data = static_cast<int32_t *>(tab_lock_data(t, &count));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::vector<int32_t>(data, data + 6), (std::vector<int32_t>{0, 0, 0, 0, 0, 55}));
  mm_unlock(t, 1);
  tab_destroy(t);
}

// A copy made while the original is walked and pinned counts neither.
TEST_F(TabTest, CopyIsDeepAndCountsNoIterators) {
  std::vector<int32_t> v = iota(300);
  mm_handle t = tab_of(v, 64);  // five chunks
  tab_iter it;
  int32_t x;
  tab_iter_open(&it, t, &x);
  tab_pinned_view *pv = tab_pin(t);
  mm_handle c;
  tab_copy(&c, t);
  tab_unpin(pv);
  EXPECT_EQ(header_of(c).counts, 0);
  for (uint32_t k = 1; k <= 4; ++k) EXPECT_NE(chunk_of(c, k), chunk_of(t, k));
  tab_fill(c, 0);
  tab_delete(c, 0, 200);
  EXPECT_EQ(tab_values(t), v);
  tab_destroy(c);
  tab_iter_close(&it);
  tab_destroy(t);
}

// Storage that must change while a caller holds it locked: 0x0401, and the
// table is exactly as before.
TEST_F(TabTest, LockedStorageStopsTheChangeBeforeAnythingMoves) {
  std::vector<int32_t> v = iota(7, 1);
  mm_handle t = tab_of(v, 4);  // chunks of 4 and 3
  tab_lock_data(t, nullptr);
  int32_t more[4] = {9, 9, 9, 9};
  EXPECT_EQ(err_protect([&] { tab_insert(t, 0, more, 4); }), MM_ERR_LOCKED);
  mm_unlock(t, 1);
  EXPECT_EQ(tab_values(t), v);

  tab_pinned_view *pv = tab_pin(t);
  EXPECT_EQ(err_protect([&] { tab_delete(t, 0, 5); }), MM_ERR_LOCKED);  // would free chunk 1
  EXPECT_EQ(err_protect([&] { tab_destroy(t); }), MM_ERR_LOCKED);
  // An insert into a chunk with room needs no new storage: it still works.
  EXPECT_EQ(tab_insert(t, 5, more, 1), 8);
  tab_unpin(pv);
  v.insert(v.begin() + 5, 9);
  EXPECT_EQ(tab_values(t), v);
  tab_destroy(t);
}

// A table of several chunks holding no more than one chunk's worth is
// gathered into chunk 0 for tab_lock_data, which then shows it whole.
TEST_P(TabStress, LockDataShowsASmallTableAsOneArray) {
  std::vector<int32_t> v = iota(8);
  mm_handle t = tab_of(v, 8);
  int32_t x = 99;
  tab_insert(t, 3, &x, 1);  // splits: 5 and 4
  tab_delete(t, 0, 2);      // 3 and 4
  v.insert(v.begin() + 3, x);
  v.erase(v.begin(), v.begin() + 2);
  ASSERT_EQ(chunk_counts(t), (std::vector<uint32_t>{3, 4}));
  tab_cursor c;
  tab_cursor_open(&c, t, -1);
  EXPECT_EQ(err_protect([&] { tab_lock_data(t, nullptr); }), MM_ERR_LOCKED);
  tab_cursor_close(&c);
  tab_iter it;
  int32_t got;
  tab_iter_open(&it, t, &got);
  int32_t n = 0;
  int32_t *data = static_cast<int32_t *>(tab_lock_data(t, &n));
  EXPECT_EQ(std::vector<int32_t>(data, data + n), v);
  mm_unlock(t, 0);
  EXPECT_EQ(chunk_counts(t), (std::vector<uint32_t>{7}));
  EXPECT_EQ(mm_stats_get().live_handles, baseline_ + 3);  // the table, and the iterator's copy of two chunks
  std::vector<int32_t> walked;
  while (tab_iter_next(&it)) walked.push_back(got);
  tab_iter_close(&it);
  EXPECT_EQ(walked, v);
  tab_destroy(t);
}

// Memory running out at each allocation of an insert that splits a chunk
// (in the middle of the table, at its end, from a table of chunk 0 alone):
// the insert either works or raises 0x0403 and leaves the table and its
// chunks unchanged, and no handle is left behind. The stress setting also
// moves every block at each allocation.
TEST_P(TabStress, SplitThatRunsOutOfMemoryChangesNothing) {
  struct {
    int32_t start, per_chunk, pos, n;
  } cases[] = {
      {10, 4, 5, 40},  // many new chunks
      {16, 4, 6, 1},   // one more in a full chunk in the middle
      {16, 4, 16, 9},  // appended chunks
      {4, 4, 1, 2},    // chunk 0 alone splits
  };
  for (auto &c : cases) {
    std::vector<int32_t> v = iota(c.start);
    std::vector<int32_t> more = iota(c.n, 100);
    bool succeeded = false;
    for (uint32_t n = 1; !succeeded && n < 60; ++n) {
      mm_handle t = tab_of(v, uint16_t(c.per_chunk));
      const std::vector<uint32_t> layout = chunk_counts(t);
      uint64_t live = mm_stats_get().live_handles;
      mm_stress_fail_alloc(n);
      err_code e = err_protect([&] { tab_insert(t, c.pos, more.data(), c.n); });
      mm_stress_fail_alloc(0);
      if (e == 0) {
        succeeded = true;
        std::vector<int32_t> want = v;
        want.insert(want.begin() + c.pos, more.begin(), more.end());
        EXPECT_EQ(tab_values(t), want);
      } else {
        EXPECT_EQ(e, MM_ERR_NO_MEMORY) << n;
        EXPECT_EQ(mm_stats_get().live_handles, live) << n;
        EXPECT_EQ(tab_values(t), v) << n;
        EXPECT_EQ(chunk_counts(t), layout) << n;
      }
      tab_destroy(t);
    }
    EXPECT_TRUE(succeeded) << c.pos;
  }
}

TEST_F(TabTest, CreateAndCopyThatRunOutOfMemoryLeaveNothing) {
  for (uint32_t n = 1; n < 8; ++n) {
    mm_stress_fail_alloc(n);
    mm_handle t = 0;
    err_code e = err_protect([&] { tab_create(&t, 20, 4, 4, 0); });
    mm_stress_fail_alloc(0);
    if (e) {
      EXPECT_EQ(mm_stats_get().live_handles, baseline_);
      continue;
    }
    mm_stress_fail_alloc(n);
    mm_handle c = 0;
    e = err_protect([&] { tab_copy(&c, t); });
    mm_stress_fail_alloc(0);
    if (e == 0) tab_destroy(c);
    tab_destroy(t);
    EXPECT_EQ(mm_stats_get().live_handles, baseline_) << n;
  }
}

TEST_F(TabTest, OperationsOnADestroyedTableRaiseBadHandle) {
  mm_handle t = tab_of({1, 2});
  tab_destroy(t);
  int32_t x;
  EXPECT_EQ(err_protect([&] { tab_read(t, 0, &x, 1); }), MM_ERR_BAD_HANDLE);
  EXPECT_EQ(err_protect([&] { tab_insert(t, 0, &x, 1); }), MM_ERR_BAD_HANDLE);
}

// A heap of two segments, so that the blocks of a few hundred kilobytes go
// to the swap file and come back.
class TabTinyHeapTest : public MemFixture {
 protected:
  void SetUp() override {
    mm_heap_set_limit(0);
    start(0);
  }
  void TearDown() override {
    MemFixture::TearDown();
    mm_heap_set_limit(MM_HEAP_DEFAULT_LIMIT);
  }
};

// Reading a table changes none of its blocks: chunks read back from the
// swap file by a read, and evicted again, are not written again.
TEST_F(TabTinyHeapTest, ReadingATableWritesNothingBackToTheSwapFile) {
  constexpr int32_t N = 4 * 4096;  // 4 chunks of 16 KB
  const std::vector<int32_t> want = iota(N);
  mm_handle t = tab_of(want, 4096);
  std::vector<mm_handle> fill;
  for (int i = 0; i < 100; ++i) {
    fill.push_back(mm_alloc(1, 4000));
    std::memset(mm_deref(fill.back(), 1), i, 4000);
  }
  // Touching the 400 KB of fillers pushes every other block out (eviction
  // takes the least recently used block at least as large as the request);
  // after two rounds every block in memory is one read back unchanged.
  auto touch_fill = [&] {
    for (mm_handle h : fill) {
      mm_lock(h, 0);
      mm_unlock(h, 0);
    }
  };
  touch_fill();
  touch_fill();
  struct read_case {
    const char *how;
    int32_t first, count;
    bool singly;  // element by element
  } cases[] = {
      {"one element at a time", 0, N, true},
      {"all at once", 0, N, false},
      {"the last element", -1, 1, false},
      {"across chunks", 4000, 9000, false},
  };
  for (const read_case &c : cases) {
    SCOPED_TRACE(c.how);
    touch_fill();
    const mm_stats before = mm_stats_get();
    std::vector<int32_t> got(size_t(c.count));
    if (c.singly)
      for (int32_t i = 0; i < c.count; ++i) tab_read(t, c.first + i, &got[size_t(i)], 1);
    else
      tab_read(t, c.first, got.data(), c.count);
    const int32_t from = c.first < 0 ? N - 1 : c.first;
    EXPECT_EQ(got, std::vector<int32_t>(want.begin() + from, want.begin() + from + c.count));
    EXPECT_GT(mm_stats_get().swap_reads, before.swap_reads);  // the table came back from the swap file
    touch_fill();
    EXPECT_EQ(mm_stats_get().swap_writes, before.swap_writes);
  }
  // A write still marks what it changed.
  touch_fill();
  const uint64_t writes = mm_stats_get().swap_writes;
  const int32_t x = -1;
  tab_write(t, 9000, &x, 1);
  touch_fill();
  EXPECT_GT(mm_stats_get().swap_writes, writes);
  for (mm_handle h : fill) mm_free(h, 0);
  tab_destroy(t);
}

}  // namespace
