// Table iterators, cursors, pinned views, binary search and the stable sort:
// the cases the random model does not pin down (the 16th iterator, closing
// after destroy, which chunk a cursor holds, failures halfway).
#include <gtest/gtest.h>

#include <vector>

#include "base/tab_impl.h"
#include "tab_fixture.h"

namespace {

using TabIterTest = MemStressFixture;

// Drains an open iterator and leaves closing it to the caller. x must be the variable the iterator
// was opened with, since each step delivers its element there.
std::vector<int32_t> walk(tab_iter *it, bool back, int32_t *x) {
  std::vector<int32_t> got;
  while (back ? tab_riter_next(it) : tab_iter_next(it)) got.push_back(*x);
  return got;
}

TEST_P(TabIterTest, ForwardIteratorSurvivesDeletesFromItsOwnTable) {
  mm_handle t = tab_of({10, 20, 30});
  tab_iter it;
  int32_t x;
  tab_iter_open(&it, t, &x);
  std::vector<int32_t> got;
  while (tab_iter_next(&it)) {
    // The delete comes after the first step and before x is stored, so it also shows that x keeps
    // 10 once that element has left the table.
    if (got.empty()) tab_delete(t, 0, 1);
    got.push_back(x);
  }
  tab_iter_close(&it);
  EXPECT_EQ(got, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(tab_values(t), (std::vector<int32_t>{20, 30}));
  tab_destroy(t);  // the fixture checks that the private copy is gone too
}

// The 37 elements make ten chunks at 4 per chunk, the last holding a single element, then 37
// chunks at 1, and one chunk at the default size.
TEST_P(TabIterTest, BackwardIteratorStepsOverChunksAndIgnoresAppends) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < 37; ++i) v.push_back(i * 10);
  for (uint16_t per_chunk : {uint16_t(4), uint16_t(1), uint16_t(0)}) {
    mm_handle t = tab_of(v, per_chunk);
    tab_iter it;
    int32_t x;
    tab_riter_open(&it, t, &x);
    std::vector<int32_t> got;
    while (tab_riter_next(&it)) {
      // Runs on the second step, when x is 350. The appended 350 raises the count to 38 but must
      // not show up in the walk.
      if (got.size() == 1) tab_insert(t, -1, &x, 1);
      got.push_back(x);
    }
    tab_riter_close(&it);
    EXPECT_EQ(got, std::vector<int32_t>(v.rbegin(), v.rend())) << per_chunk;
    EXPECT_EQ(tab_count(t), 38);
    tab_destroy(t);
  }
}

// Covers two ways of outliving a table: early was detached by a write beforehand, while fwd and
// back are still attached when the destroy comes. fwd has already taken 1, so its walk starts at
// 2.
TEST_P(TabIterTest, TableDestroyedUnderOpenIterators) {
  mm_handle t = tab_of({1, 2, 3, 4, 5, 6, 7, 8, 9}, 4);
  tab_iter early, fwd, back;
  int32_t a, b, c;
  tab_iter_open(&early, t, &a);
  tab_iter_next(&early);
  tab_write(t, 0, &a, 1);  // early now walks a copy already
  tab_iter_open(&fwd, t, &b);
  tab_iter_next(&fwd);
  tab_riter_open(&back, t, &c);
  tab_destroy(t);
  // A new table may take the destroyed one's handle number: the closes
  // below must leave it alone.
  mm_handle t2 = tab_of({42});
  EXPECT_EQ(walk(&fwd, false, &b), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(walk(&back, true, &c), (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  tab_iter_close(&fwd);
  tab_riter_close(&back);
  tab_iter_close(&early);
  // A close that still went by the old handle number would have changed the count in t2's header.
  EXPECT_EQ(static_cast<tab_header *>(mm_deref(t2, 1))->counts, 0);
  EXPECT_EQ(tab_values(t2), (std::vector<int32_t>{42}));
  tab_destroy(t2);
}

TEST_P(TabIterTest, SixteenthIteratorIsRefused) {
  mm_handle t = tab_of({1, 2, 3});
  tab_iter its[16];
  int32_t x;
  for (int i = 0; i < 15; ++i) tab_iter_open(&its[i], t, &x);
  EXPECT_EQ(err_protect([&] { tab_iter_open(&its[15], t, &x); }), TAB_ERR_TOO_MANY_ITERATORS);
  EXPECT_EQ(err_protect([&] { tab_riter_open(&its[15], t, &x); }), TAB_ERR_TOO_MANY_ITERATORS);
  // Each open iterator holds one lock on the table, and the two refused opens must not have left
  // any behind.
  EXPECT_EQ(mm_lock_count(t), 15);
  // The fifteen still work, through a change of the table.
  tab_insert(t, 0, &x, 1);
  // All fifteen share x as their target, which works because each is walked to its end before the
  // next one starts.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(walk(&its[i], false, &x), (std::vector<int32_t>{1, 2, 3}));
  for (int i = 0; i < 15; ++i) tab_iter_close(&its[i]);
  EXPECT_EQ(static_cast<tab_header *>(mm_deref(t, 1))->counts, 0);
  tab_iter_open(&its[0], t, &x);
  tab_iter_close(&its[0]);
  tab_destroy(t);
}

// With 4096 per chunk, index 5000 lies in chunk 1 and 8999 in chunk 2. The lock count of chunk 1
// shows a seek locking the chunk it enters and releasing the one it leaves.
TEST_P(TabIterTest, CursorHoldsOneChunkAtATime) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < 9000; ++i) v.push_back(i);
  mm_handle t = tab_of(v);  // 4096 per chunk
  mm_handle chunk1 = tab_dir_get(tab_dir(static_cast<tab_header *>(mm_deref(t, 1))), 1);
  tab_cursor c;
  EXPECT_EQ(*static_cast<int32_t *>(tab_cursor_open(&c, t, 5)), 5);
  EXPECT_EQ(mm_lock_count(chunk1), 0);
  EXPECT_EQ(*static_cast<int32_t *>(tab_cursor_seek(&c, 5000)), 5000);
  EXPECT_EQ(mm_lock_count(chunk1), 1);
  EXPECT_EQ(*static_cast<int32_t *>(tab_cursor_seek(&c, 6)), 6);
  EXPECT_EQ(mm_lock_count(chunk1), 0);
  EXPECT_EQ(*static_cast<int32_t *>(tab_cursor_seek(&c, 8999)), 8999);
  tab_cursor_close(&c);
  // An index outside the table gives null, yet the cursor is still closed, and the table must end
  // with no locks.
  EXPECT_EQ(tab_cursor_open(&c, t, -1), nullptr);
  tab_cursor_close(&c);
  EXPECT_EQ(mm_lock_count(t), 0);
  tab_destroy(t);
}

TEST_P(TabIterTest, PinnedViewAddressesEveryChunk) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < 21; ++i) v.push_back(i);
  mm_handle t = tab_of(v, 8);
  tab_pinned_view *pv = tab_pin(t);
  ASSERT_EQ(pv->nchunks, 3u);
  EXPECT_EQ(pv->count, 21);
  EXPECT_EQ(pv->chunks[0].used, 8u);
  EXPECT_EQ(pv->chunks[2].used, 5u);
  // The low four bits of counts hold the number of open iterators and pins, which is why fifteen
  // is the limit. A pinned view takes one like an iterator does.
  EXPECT_EQ(static_cast<tab_header *>(mm_deref(t, 1))->counts & 15, 1);
  for (int32_t i = 0; i < 21; ++i) {
    EXPECT_EQ(*static_cast<int32_t *>(tab_pinned_at(pv, i)), i);
    // The shift is the base-2 logarithm of the element size: 2 for 4-byte values.
    EXPECT_EQ(tab_pinned_at_shift(pv, i, 2), tab_pinned_at(pv, i));
  }
  uint32_t k, pos;
  // With chunks of 8, index 19 is 2 * 8 + 3: chunk 2, position 3.
  tab_pinned_split(pv, 19, &k, &pos);
  EXPECT_EQ(k, 2u);
  EXPECT_EQ(pos, 3u);
  // Elements keep their addresses while other blocks come and go.
  int32_t *p = static_cast<int32_t *>(tab_pinned_at(pv, 20));
  // Building a second table allocates, which under the stress setting moves every unpinned block.
  // p stays usable only because the view pins the chunks.
  mm_handle other = tab_of(v);
  *p = 99;
  tab_destroy(other);
  tab_unpin(pv);
  EXPECT_EQ(tab_values(t).back(), 99);
  EXPECT_EQ(static_cast<tab_header *>(mm_deref(t, 1))->counts, 0);

  // Partly filled chunks after a split in the middle: 8, 5, 4, 5.
  v.back() = 99;
  std::vector<int32_t> more = {-1, -2, -3, -4};
  // Only the first value of more goes in. Index 10 is position 2 of the full chunk 1, which splits
  // into 4 and 4, and the new element joins the first half.
  tab_insert(t, 10, more.data(), 1);
  v.insert(v.begin() + 10, -1);
  pv = tab_pin(t);
  ASSERT_EQ(pv->nchunks, 4u);
  EXPECT_EQ(pv->chunks[1].used, 5u);
  for (int32_t i = 0; i < 22; ++i) {
    EXPECT_EQ(*static_cast<int32_t *>(tab_pinned_at(pv, i)), v[size_t(i)]) << i;
    tab_pinned_split(pv, i, &k, &pos);
    // Dividing by the chunk size no longer finds the chunk: index 13 is now position 0 of chunk 2,
    // not position 5 of chunk 1.
    EXPECT_EQ(pv->chunks[k].first + pos, uint32_t(i));
    EXPECT_LT(pos, pv->chunks[k].used);
  }
  tab_unpin(pv);
  tab_destroy(t);
}

// Compares instead of subtracting: a difference such as 40000 would change sign when narrowed to
// 16 bits.
int16_t cmp_int(const void *a, const void *b) {
  int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
  return int16_t(x < y ? -1 : x > y ? 1 : 0);
}

// When the key is absent, index is where it would be inserted: 2 for 25, and the count, 4, for 50.
// Among equal elements the first one wins.
TEST_P(TabIterTest, BsearchFindsTheFirstNotLess) {
  struct {
    std::vector<int32_t> table;
    int32_t key;
    int32_t index;
    bool equal;
  } cases[] = {
      {{10, 20, 30, 40}, 25, 2, false}, {{10, 20, 30, 40}, 30, 2, true},
      {{10, 20, 30, 40}, 50, 4, false}, {{10, 20, 30, 40}, 5, 0, false},
      {{}, 1, 0, false},                {{10, 20, 20, 20, 30}, 20, 1, true},
      {{20, 20, 20, 20}, 20, 0, true},  {{10}, 10, 0, true},
  };
  for (auto &c : cases) {
    // One element per chunk makes the search cross chunks, so a run of equal keys has to be
    // followed back over chunk borders.
    for (uint16_t per_chunk : {uint16_t(0), uint16_t(1)}) {
      mm_handle t = tab_of(c.table, per_chunk);
      int32_t at = -1;
      EXPECT_EQ(tab_bsearch(t, &c.key, cmp_int, &at), c.equal) << c.key;
      EXPECT_EQ(at, c.index) << c.key;
      tab_destroy(t);
    }
  }
}

struct pair_t {
  int32_t key;
  char tag;
};

int16_t cmp_key(const void *a, const void *b) {
  return cmp_int(&static_cast<const pair_t *>(a)->key, &static_cast<const pair_t *>(b)->key);
}

// The comparison ignores tag, so tags show the order among equal keys: b and d for key 1, then a
// and c for key 2.
TEST_P(TabIterTest, SortIsStable) {
  mm_handle t;
  tab_create(&t, 0, sizeof(pair_t), 0, 0);
  pair_t p[4] = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
  tab_insert(t, -1, p, 4);
  tab_sort(t, cmp_key);
  pair_t got[4];
  tab_read(t, 0, got, 4);
  std::string tags;
  for (auto &g : got) tags += g.tag;
  EXPECT_EQ(tags, "bdac");
  tab_destroy(t);
}

// 10,000 elements need three link pages: memory running out at any of the
// sort's allocations leaves the table as it was and nothing behind, and so
// does a comparison that raises.
TEST_P(TabIterTest, SortThatFailsLeavesTheTableAlone) {
  std::vector<int32_t> v;
  // 10007 is prime, so the values are distinct and well scrambled, and the largest product, about
  // 79 million, fits in 32 bits.
  for (int32_t i = 0; i < 10000; ++i) v.push_back((i * 7919) % 10007);
  mm_handle t = tab_of(v, 1024);
  for (uint32_t n = 1; n <= 4; ++n) {
    mm_stress_fail_alloc(n);
    EXPECT_EQ(err_protect([&] { tab_sort(t, cmp_int); }), MM_ERR_NO_MEMORY) << n;
    mm_stress_fail_alloc(0);
    EXPECT_EQ(tab_values(t), v);
    // The ten handles are the table's own. More would mean that the failed sort kept a block it
    // had allocated before the failure.
    EXPECT_EQ(mm_stats_get().live_handles, baseline_ + 10);
  }
  static int calls;
  // The test body runs once per stress setting in the same process, and the static would otherwise
  // carry its count over.
  calls = 0;
  auto raising = [](const void *a, const void *b) -> int16_t {
    // Ordering 10,000 elements takes at least 9,999 comparisons, so the 5,000th always comes while
    // the sort is under way.
    if (++calls == 5000) err_raise(0x0123);
    return cmp_int(a, b);
  };
  EXPECT_EQ(err_protect([&] { tab_sort(t, raising); }), 0x0123);
  EXPECT_EQ(tab_values(t), v);
  tab_sort(t, cmp_int);
  std::sort(v.begin(), v.end());
  EXPECT_EQ(tab_values(t), v);
  tab_destroy(t);
}

// A change that cannot get memory for an iterator's private copy fails
// before it touches the table, and the iterator walks on undisturbed.
TEST_P(TabIterTest, DetachThatRunsOutOfMemoryKeepsTheIterator) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < 50; ++i) v.push_back(i);
  mm_handle t = tab_of(v, 8);
  tab_iter it;
  int32_t x;
  tab_iter_open(&it, t, &x);
  // Twelve steps leave the iterator in chunk 1 with element 12 next. Deleting the first 20 would
  // take away 12 to 19, which it has yet to visit.
  for (int i = 0; i < 12; ++i) tab_iter_next(&it);
  mm_stress_fail_alloc(3);
  EXPECT_EQ(err_protect([&] { tab_delete(t, 0, 20); }), MM_ERR_NO_MEMORY);
  mm_stress_fail_alloc(0);
  EXPECT_EQ(tab_values(t), v);
  tab_delete(t, 0, 20);
  std::vector<int32_t> rest = walk(&it, false, &x);
  EXPECT_EQ(rest, std::vector<int32_t>(v.begin() + 12, v.end()));
  tab_iter_close(&it);
  tab_destroy(t);
}

// Runs each test plain and under full stress, where an address kept across an allocating call
// without a pin goes stale.
INSTANTIATE_TEST_SUITE_P(Stress, TabIterTest, ::testing::Values(0u, TAB_STRESS_ALL));

}  // namespace
