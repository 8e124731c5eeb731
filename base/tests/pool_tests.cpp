// Record pools: records linked by based pointers stay reachable while their
// blocks grow and move, across close and open, in deep copies; owned
// handles are freed exactly once; a closed store refuses new records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/pool.h"
#include "tab_fixture.h"

namespace {

using PoolTest = MemStressFixture;

// A store type shaped like the query programs': three pools of 16-, 6- and
// 4-byte records with extra-area fields at offsets 4 and 8, 2 and 0; the
// first pool also links its records (offset 12) and a fourth pool owns a
// memory handle per record.
const pool_field_desc kFields0[] = {
    {nullptr, 4, POOL_FIELD_EXTRA, nullptr, 0},
    {nullptr, 8, POOL_FIELD_EXTRA, nullptr, 0},
    {nullptr, 12, POOL_FIELD_RECORD, nullptr, 0},
};
const pool_field_desc kFields1[] = {{nullptr, 2, POOL_FIELD_EXTRA, nullptr, 0}};
const pool_field_desc kFields2[] = {{nullptr, 0, POOL_FIELD_EXTRA, nullptr, 0}};
const pool_field_desc kFields3[] = {{nullptr, 0, POOL_FIELD_HANDLE, nullptr, 0}};
pool_desc g_pools[] = {
    {16, kFields0, 3, 0},
    {6, kFields1, 1, 0},
    {4, kFields2, 1, 0},
    {4, kFields3, 1, 0},
};
const pool_store_type kType = {g_pools, 4};

struct op_rec {      // pool 0
  uint32_t id;
  uint32_t name;     // extra-area offset
  uint32_t comment;  // extra-area offset, often none
  uint32_t prev;     // offset of the previous op_rec, none for the first
};
static_assert(sizeof(op_rec) == 16);

uint32_t get32(const void *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string text_at(const pool_store *s, uint32_t off) {
  const char *p = static_cast<const char *>(pool_extra_pointer(s, off));
  return p ? std::string(p) : std::string("(null)");
}

uint32_t add_text(pool_store *s, const std::string &text) {
  char *p = static_cast<char *>(pool_extra_alloc(s, uint32_t(text.size() + 1)));
  std::memcpy(p, text.c_str(), text.size() + 1);
  return pool_extra_offset(s, p);
}

// Appends n linked op records, each naming itself in the extra area.
void add_ops(pool_store *s, uint32_t from, uint32_t n) {
  for (uint32_t i = from; i < from + n; ++i) {
    uint32_t prev_count = pool_record_count(s, &g_pools[0]);
    uint32_t name = add_text(s, "op " + std::to_string(i));
    op_rec *r = static_cast<op_rec *>(pool_record_new(s, &g_pools[0]));
    EXPECT_EQ(r->comment, POOL_NULL);
    EXPECT_EQ(r->prev, POOL_NULL);
    r->id = i;
    r->name = name;
    if (i % 3 == 0) r->comment = add_text(s, "every third");
    if (prev_count) r->prev = uint32_t((prev_count - 1) * sizeof(op_rec));
  }
}

// Walks the chain back from the last record, checking every record.
void check_ops(pool_store *s, uint32_t n) {
  ASSERT_EQ(pool_record_count(s, &g_pools[0]), n);
  const op_rec *r = static_cast<const op_rec *>(
      pool_record_pointer(s, &g_pools[0], uint32_t((n - 1) * sizeof(op_rec))));
  for (uint32_t i = n; i-- > 0;) {
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->id, i);
    ASSERT_EQ(text_at(s, r->name), "op " + std::to_string(i));
    ASSERT_EQ(text_at(s, r->comment), i % 3 == 0 ? "every third" : "(null)");
    r = static_cast<const op_rec *>(pool_record_pointer(s, &g_pools[0], r->prev));
  }
  EXPECT_EQ(r, nullptr);
}

TEST_P(PoolTest, RecordsStayReachableAcrossGrowthAndCloseOpen) {
  pool_store s;
  pool_store_create(&kType, &s);
  EXPECT_EQ(g_pools[2].index, 2);
  EXPECT_EQ(POOL_ERR_CLOSED, err_protect([&] { pool_record_new(&s, &g_pools[0]); }));
  EXPECT_EQ(POOL_ERR_CLOSED, err_protect([&] { pool_extra_alloc(&s, 4); }));
  pool_store_open(&s);
  pool_store_open(&s);  // already open: nothing

  // An iterator opened early keeps its current record while the block moves.
  add_ops(&s, 0, 10);
  pool_iter it;
  op_rec *cur = nullptr;
  pool_iter_open(&it, &s, &g_pools[0], &cur);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pool_iter_next(&it), 1);
  uint8_t *before = s.pools[0].data;
  add_ops(&s, 10, 1500);  // 24,160 bytes: the block moves on the way
  EXPECT_NE(s.pools[0].data, before);
  ASSERT_EQ(pool_iter_next(&it), 1);
  EXPECT_EQ(cur->id, 4u);
  pool_iter_seek(&it, pool_record_pointer(&s, &g_pools[0], 8 * sizeof(op_rec)));
  EXPECT_EQ(cur->id, 8u);
  ASSERT_EQ(pool_iter_next(&it), 1);
  EXPECT_EQ(cur->id, 9u);
  ASSERT_EQ(pool_iter_next(&it), 0);  // the pool had 10 records when opened
  pool_iter_detach(&it);
  EXPECT_EQ(s.pools[0].iter, nullptr);
  check_ops(&s, 1510);

  // The small pools, and a null extra pointer, through close and open.
  uint8_t *r1 = static_cast<uint8_t *>(pool_record_new(&s, &g_pools[1]));
  EXPECT_EQ(get32(r1 + 2), POOL_NULL);
  uint32_t *r2 = static_cast<uint32_t *>(pool_record_new(&s, &g_pools[2]));
  *r2 = add_text(&s, "four");
  pool_store_close(&s);
  pool_store_close(&s);  // already closed: nothing
  EXPECT_EQ(POOL_ERR_CLOSED, err_protect([&] { pool_extra_pointer(&s, 0); }));
  tab_destroy(tab_of(std::vector<int32_t>(5000, 1)));  // the blocks may move meanwhile
  pool_store_open(&s);
  r1 = static_cast<uint8_t *>(pool_record_pointer(&s, &g_pools[1], 0));
  EXPECT_EQ(pool_extra_pointer(&s, get32(r1 + 2)), nullptr);
  EXPECT_EQ(text_at(&s, get32(pool_record_pointer(&s, &g_pools[2], 0))), "four");
  check_ops(&s, 1510);
  pool_store_destroy(&s);
}

TEST_P(PoolTest, EmptyPoolsOpenCloseAndIterateNothing) {
  pool_store s;
  pool_store_create(&kType, &s);
  pool_store_open(&s);
  pool_iter it;
  void *rec = &s;
  pool_iter_open(&it, &s, &g_pools[1], &rec);
  EXPECT_EQ(pool_iter_next(&it), 0);
  EXPECT_EQ(rec, &s);
  pool_store_close(&s);
  pool_store_destroy(&s);
}

TEST_P(PoolTest, CopyOfAnOpenStoreIsClosedAndIndependent) {
  pool_store s, c;
  pool_store_create(&kType, &s);
  pool_store_open(&s);
  add_ops(&s, 0, 40);
  for (int i = 0; i < 3; ++i) {
    uint32_t *r = static_cast<uint32_t *>(pool_record_new(&s, &g_pools[3]));
    EXPECT_EQ(*r, 0u);
    if (i != 1) {
      *r = mm_alloc(1, 8);
      std::memcpy(mm_deref(*r, 1), "handle!", 8);
    }
  }
  pool_store_copy(&c, &s);
  EXPECT_EQ(c.pools, nullptr);
  EXPECT_NE(s.pools, nullptr);
  // The source is still open and usable; the copy does not see its changes.
  add_ops(&s, 40, 5);
  op_rec *first = static_cast<op_rec *>(pool_record_pointer(&s, &g_pools[0], 0));
  first->name = add_text(&s, "renamed");
  pool_store_open(&c);
  check_ops(&c, 40);
  // Owned handles were duplicated, not shared.
  uint32_t h0 = get32(pool_record_pointer(&c, &g_pools[3], 0));
  EXPECT_NE(h0, get32(pool_record_pointer(&s, &g_pools[3], 0)));
  EXPECT_EQ(get32(pool_record_pointer(&c, &g_pools[3], 4)), 0u);
  EXPECT_STREQ(static_cast<const char *>(mm_deref(h0, 0)), "handle!");
  pool_store_destroy(&c);
  EXPECT_EQ(text_at(&s, first->name), "renamed");
  pool_store_destroy(&s);  // the fixture checks every owned handle is gone
}

// A copy that runs out of memory halfway leaves nothing behind and the
// source unchanged.
TEST_P(PoolTest, CopyThatRunsOutOfMemoryLeavesNothing) {
  pool_store s;
  pool_store_create(&kType, &s);
  pool_store_open(&s);
  add_ops(&s, 0, 20);
  for (int i = 0; i < 4; ++i) *static_cast<uint32_t *>(pool_record_new(&s, &g_pools[3])) = mm_alloc(1, 4);
  uint64_t live = mm_stats_get().live_handles;
  for (uint32_t n = 1; n < 12; ++n) {
    pool_store c;
    mm_stress_fail_alloc(n);
    err_code e = err_protect([&] { pool_store_copy(&c, &s); });
    mm_stress_fail_alloc(0);
    if (e == 0) pool_store_destroy(&c);
    EXPECT_EQ(mm_stats_get().live_handles, live) << n;
  }
  check_ops(&s, 20);
  pool_store_destroy(&s);
}

INSTANTIATE_TEST_SUITE_P(Stress, PoolTest, ::testing::Values(0u, TAB_STRESS_ALL));

}  // namespace
