// Tests of the memory manager: handle numbering and reuse, counts and pins,
// lock slots across moves, resize, copy and splice, the error codes, and the
// heap underneath: eviction to the swap file and reading back, compaction,
// swap compaction and the stress setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/err.h"
#include "base/mm.h"

namespace {

class MmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_heap_set_limit(MM_HEAP_DEFAULT_LIMIT);
    mm_swap_set_limit(MM_SWAP_DEFAULT_LIMIT);
    mm_handle_set_limit(0);
    mm_module_init();
    mm_stress_set(0);
  }
  void TearDown() override {
    EXPECT_TRUE(mm_sanity());
    mm_module_term();
    mm_heap_set_limit(MM_HEAP_DEFAULT_LIMIT);
    mm_swap_set_limit(MM_SWAP_DEFAULT_LIMIT);
    mm_handle_set_limit(0);
  }
};

// Allocates a handle filled with bytes derived from seed.
mm_handle make_filled(uint32_t size, uint8_t seed) {
  mm_handle h = mm_alloc(1, size);
  uint8_t *p = static_cast<uint8_t *>(mm_deref(h, 1));
  for (uint32_t i = 0; i < size; i++) p[i] = uint8_t(seed + i * 7);
  return h;
}

bool holds_fill(mm_handle h, uint32_t size, uint8_t seed) {
  void **s = mm_lock(h, 1);
  const uint8_t *p = static_cast<const uint8_t *>(*s);
  bool ok = mm_size(h) == size;
  for (uint32_t i = 0; ok && i < size; i++) ok = p[i] == uint8_t(seed + i * 7);
  mm_unlock(h, 0);
  return ok;
}

// ---- Handles ---------------------------------------------------------------

TEST_F(MmTest, FreedExtentIsReusedBySimilarSizeWithSameNumber) {
  mm_handle keep = mm_alloc(1, 50);
  mm_handle a = mm_alloc(1, 100);
  mm_handle tail = mm_alloc(1, 50);
  mm_free(a, 0);
  mm_handle b = mm_alloc(1, 90);
  EXPECT_EQ(b, a);
  EXPECT_EQ(mm_size(b), 90u);
  EXPECT_EQ(mm_partition_swap_used(1), 50u + 100u + 50u);  // the 10 extra bytes stay reserved
  mm_free(b, 0);
  mm_handle c = mm_alloc(1, 110);  // 100 < 110: not a fit
  EXPECT_NE(c, a);
  mm_free(c, 0);
  mm_free(keep, 0);
  mm_free(tail, 0);
}

TEST_F(MmTest, SizeLimits) {
  mm_handle z = mm_alloc(1, 0);
  EXPECT_EQ(mm_size(z), 0u);
  mm_handle big = mm_alloc(1, MM_MAX_SIZE);
  EXPECT_EQ(mm_size(big), MM_MAX_SIZE);
  std::memset(mm_deref(big, 1), 0x5A, MM_MAX_SIZE);
  EXPECT_EQ(err_protect([] { mm_alloc(1, MM_MAX_SIZE + 1); }), MM_ERR_TOO_LARGE);
  EXPECT_EQ(err_protect([] { mm_alloc(1, 65536); }), MM_ERR_TOO_LARGE);
  mm_free(z, 0);
  mm_free(big, 0);
}

TEST_F(MmTest, ReferenceCounts) {
  mm_handle h = mm_alloc(1, 8);
  mm_addref(h);
  EXPECT_EQ(mm_refcount(h), 2);
  mm_free(h, 0);
  EXPECT_EQ(mm_refcount(h), 1);
  for (int i = 1; i < 255; i++) mm_addref(h);
  EXPECT_EQ(err_protect([&] { mm_addref(h); }), MM_ERR_TOO_MANY_REFS);
  for (int i = 0; i < 255; i++) mm_free(h, 0);
  EXPECT_EQ(err_protect([&] { mm_size(h); }), MM_ERR_BAD_HANDLE);
}

TEST_F(MmTest, LocksNestAndPinIsSticky) {
  mm_handle h = mm_alloc(1, 16);
  void **s1 = mm_lock(h, 0);
  void **s2 = mm_lock(h, 1);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(mm_stats_get().pinned, 1u);
  mm_unlock(h, 0);
  EXPECT_EQ(mm_stats_get().pinned, 1u);  // pinned until the count is 0
  mm_unlock(h, 0);
  EXPECT_EQ(mm_stats_get().pinned, 0u);
  EXPECT_EQ(err_protect([&] { mm_unlock(h, 0); }), MM_ERR_NOT_LOCKED);
  for (int i = 0; i < 255; i++) mm_lock(h, 1);
  EXPECT_EQ(err_protect([&] { mm_lock(h, 1); }), MM_ERR_TOO_MANY_LOCKS);
  EXPECT_EQ(mm_lock_count(h), 255);
  for (int i = 0; i < 255; i++) mm_unlock(h, 0);
  mm_free(h, 0);
}

TEST_F(MmTest, FreeOfLockedHandle) {
  mm_handle h = mm_alloc(1, 16);
  mm_lock(h, 1);
  EXPECT_EQ(err_protect([&] { mm_free(h, 0); }), MM_ERR_LOCKED);
  EXPECT_EQ(mm_refcount(h), 1);
  EXPECT_EQ(err_protect([&] { mm_realloc(h, 32, 0); }), MM_ERR_LOCKED);
  mm_free(h, 1);  // force: gives the slot back too
  EXPECT_EQ(err_protect([&] { mm_lock(h, 1); }), MM_ERR_BAD_HANDLE);
}

TEST_F(MmTest, ErrorCodes) {
  struct Case {
    const char *what;
    void (*run)();
    err_code code;
  } cases[] = {
      {"handle 0", [] { mm_size(0); }, MM_ERR_BAD_HANDLE},
      {"index out of range", [] { mm_lock(0x01000FFF, 1); }, MM_ERR_BAD_HANDLE},
      {"partition of a handle", [] { mm_deref(0x05000001, 0); }, MM_ERR_BAD_HANDLE},
      {"partition 2", [] { mm_alloc(2, 8); }, MM_ERR_BAD_PARTITION},
      {"destroy partition 3", [] { mm_partition_destroy(3); }, MM_ERR_BAD_PARTITION},
      {"second partition", [] { mm_partition_create(2048); }, MM_ERR_PARTITIONS},
      {"pin a bad slot", [] { mm_pin_by_slot(nullptr, 1); }, MM_ERR_BAD_SLOT},
  };
  for (const Case &c : cases) EXPECT_EQ(err_protect(c.run), c.code) << c.what;
}

TEST_F(MmTest, EveryOperationNeedsTheManager) {
  mm_handle h = mm_alloc(1, 8);
  mm_module_term();
  EXPECT_EQ(err_protect([] { mm_alloc(1, 8); }), MM_ERR_NOT_STARTED);
  EXPECT_EQ(err_protect([&] { mm_lock(h, 1); }), MM_ERR_NOT_STARTED);
  EXPECT_EQ(err_protect([&] { mm_free(h, 0); }), MM_ERR_NOT_STARTED);
  mm_module_init();
}

TEST_F(MmTest, AllHandleNumbersInUseRaisesOutOfMemory) {
  mm_module_term();
  mm_handle_set_limit(3000);  // more than one page of entries
  mm_module_init();
  std::vector<mm_handle> hs;
  for (int i = 0; i < 3000; i++) hs.push_back(mm_alloc(1, i % 2 ? 24 : 0));
  EXPECT_EQ(err_protect([] { mm_alloc(1, 24); }), MM_ERR_NO_MEMORY);
  EXPECT_EQ(err_protect([] { mm_alloc(1, 0); }), MM_ERR_NO_MEMORY);
  EXPECT_TRUE(mm_sanity());
  mm_free(hs[1234], 0);
  EXPECT_EQ(mm_alloc(1, 0), hs[1234]);  // a freed number is reused
  for (mm_handle h : hs) mm_free(h, 0);
}

TEST_F(MmTest, PinBySlot) {
  mm_handle h = mm_alloc(1, 16);
  void **s = mm_lock(h, 0);
  mm_pin_by_slot(s, 1);
  EXPECT_EQ(mm_stats_get().pinned, 1u);
  mm_pin_by_slot(s, 0);
  EXPECT_EQ(mm_stats_get().pinned, 0u);
  void *fake = *s;
  void *cell = fake;
  EXPECT_EQ(err_protect([&] { mm_pin_by_slot(&cell, 1); }), MM_ERR_BAD_SLOT);
  mm_unlock(h, 0);
  mm_free(h, 0);
}

// ---- Resize, copy, splice -------------------------------------------------

TEST_F(MmTest, ReallocOfLockedHandleKeepsSlotAndContents) {
  mm_handle h = make_filled(300, 3);
  void **s = mm_lock(h, 1);
  mm_realloc(h, 5000, 1);
  EXPECT_EQ(mm_lock_count(h), 1);
  const uint8_t *p = static_cast<const uint8_t *>(*s);
  EXPECT_EQ(p, mm_deref(h, 0));
  for (uint32_t i = 0; i < 300; i++) ASSERT_EQ(p[i], uint8_t(3 + i * 7));
  mm_realloc(h, 10, 1);
  EXPECT_EQ(*s, mm_deref(h, 0));
  EXPECT_EQ(mm_size(h), 10u);
  EXPECT_EQ(mm_stats_get().pinned, 1u);
  mm_unlock(h, 0);
  EXPECT_EQ(mm_stats_get().pinned, 0u);
  EXPECT_EQ(mm_stats_get().live_handles, 1u);  // no temporary left
  mm_free(h, 0);
}

TEST_F(MmTest, DupCopiesContents) {
  mm_handle h = make_filled(777, 9);
  mm_handle c = mm_dup(h);
  EXPECT_NE(c, h);
  EXPECT_TRUE(holds_fill(c, 777, 9));
  mm_free(h, 0);
  EXPECT_TRUE(holds_fill(c, 777, 9));
  mm_free(c, 0);
}

TEST_F(MmTest, Splice) {
  mm_handle h = mm_alloc(1, 0);
  mm_splice(h, 1, 0, 0, "world", MM_SPLICE_STRING);
  mm_splice(h, 1, 0, 0, "hello ", 6);
  EXPECT_STREQ(static_cast<char *>(mm_deref(h, 0)), "hello world");
  mm_splice(h, 1, 5, 6, nullptr, 0);  // remove " world"
  EXPECT_EQ(mm_size(h), 6u);
  EXPECT_STREQ(static_cast<char *>(mm_deref(h, 0)), "hello");
  mm_splice(h, 1, 99, 0, "!", 1);     // first beyond the end appends
  EXPECT_EQ(std::memcmp(mm_deref(h, 0), "hello\0!", 7), 0);
  mm_splice(h, 1, 0, 2, "J", 1);      // replace "he" by "J"
  EXPECT_EQ(std::memcmp(mm_deref(h, 0), "Jllo\0!", 6), 0);

  mm_handle w = mm_alloc(1, 10);
  EXPECT_EQ(err_protect([&] { mm_splice(w, 4, 0, 0, nullptr, 1); }), MM_ERR_BAD_SLOT);
  EXPECT_EQ(err_protect([&] { mm_splice(h, 2, 0, 0, "x", MM_SPLICE_STRING); }), MM_ERR_BAD_SLOT);
  mm_lock(h, 1);
  EXPECT_EQ(err_protect([&] { mm_splice(h, 1, 0, 1, nullptr, 0); }), MM_ERR_LOCKED);
  EXPECT_EQ(std::memcmp(mm_deref(h, 0), "Jllo\0!", 6), 0);  // untouched
  mm_splice(h, 1, 0, 1, "j", 1);  // same size: allowed while locked
  mm_unlock(h, 1);
  EXPECT_EQ(*static_cast<char *>(mm_deref(h, 0)), 'j');
  mm_free(h, 0);
  mm_free(w, 0);
}

// ---- Stress setting: moves and drops ------------------------------------

TEST_F(MmTest, LockSlotFollowsMovedBlock) {
  mm_stress_set(MM_STRESS_MOVE);
  mm_handle h = make_filled(1000, 1);
  mm_handle pinned = make_filled(64, 2);
  void **s = mm_lock(h, 0);
  void **ps = mm_lock(pinned, 1);
  void *before = *s, *pinned_at = *ps;
  mm_handle other = mm_alloc(1, 200);  // moves every unpinned block
  EXPECT_NE(*s, before);
  EXPECT_EQ(*ps, pinned_at);
  const uint8_t *p = static_cast<const uint8_t *>(*s);
  for (uint32_t i = 0; i < 1000; i++) ASSERT_EQ(p[i], uint8_t(1 + i * 7));
  mm_unlock(h, 0);
  mm_unlock(pinned, 0);
  mm_free(other, 0);
  mm_free(h, 0);
  mm_free(pinned, 0);
}

TEST_F(MmTest, UnlockedUnchangedWritesAreLostUnderStress) {
  for (int mark_modified = 0; mark_modified <= 1; mark_modified++) {
    mm_module_term();
    mm_heap_set_limit(0);  // two segments
    mm_module_init();
    mm_handle h = make_filled(1000, 5);
    // Evict h by filling the heap with other blocks.
    std::vector<mm_handle> fill;
    while (mm_in_memory(h)) fill.push_back(mm_alloc(1, 1000));
    for (mm_handle f : fill) mm_free(f, 0);
    void **s = mm_lock(h, 1);  // read back: not modified
    static_cast<uint8_t *>(*s)[0] = 0xEE;
    mm_unlock(h, int16_t(mark_modified));
    mm_stress_set(MM_STRESS_DROP);
    mm_free(mm_alloc(1, 8), 0);  // drops h unless it is modified
    EXPECT_EQ(mm_in_memory(h), mark_modified == 1);
    uint8_t first = *static_cast<uint8_t *>(mm_deref(h, 0));
    EXPECT_EQ(first, mark_modified ? 0xEE : uint8_t(5)) << "modified=" << mark_modified;
    EXPECT_EQ(mm_stats_get().lost_writes, mark_modified ? 0u : 1u);
    mm_stress_set(0);
    mm_free(h, 0);
  }
}

TEST_F(MmTest, StressPassKeepsEveryHandleIntact) {
  mm_stress_set(MM_STRESS_MOVE | MM_STRESS_DROP);
  std::vector<mm_handle> hs;
  for (int i = 0; i < 60; i++) hs.push_back(make_filled(uint32_t(40 + i * 37), uint8_t(i)));
  for (int i = 0; i < 60; i += 3) mm_realloc(hs[i], uint32_t(40 + i * 37), 0);
  for (int i = 0; i < 60; i++) EXPECT_TRUE(holds_fill(hs[i], uint32_t(40 + i * 37), uint8_t(i))) << i;
  EXPECT_EQ(mm_stats_get().lost_writes, 0u);
  EXPECT_TRUE(mm_sanity());
  for (mm_handle h : hs) mm_free(h, 0);
}

// ---- Heap: eviction, swap file, compaction ------------------------------

// ---- Partition files ---------------------------------------------------------

// A partition saved and loaded again holds the same handles with the same
// contents (also one locked and changed at the save, and empty ones),
// freed numbers stay free, and each live handle has one reference; in the
// default heap, in the smallest heap (most contents only in the swap
// file) and under the stress setting.
TEST_F(MmTest, PartitionFileRoundTrip) {
  // The process's own name: the stress run of this test may run beside it.
  const std::string file = ::testing::TempDir() + "mm_partition_round_trip." + std::to_string(getpid()) + ".mmp";
  const struct {
    const char *name;
    uint64_t heap;
    uint32_t stress;
  } setups[] = {{"default heap", MM_HEAP_DEFAULT_LIMIT, 0},
                {"smallest heap", 0, 0},
                {"stress", MM_HEAP_DEFAULT_LIMIT, MM_STRESS_MOVE | MM_STRESS_DROP}};
  for (const auto &s : setups) {
    SCOPED_TRACE(s.name);
    mm_module_term();
    mm_heap_set_limit(s.heap);
    mm_module_init();
    mm_stress_set(s.stress);
    struct kept {
      mm_handle h;
      uint32_t size;
      uint8_t seed;
    };
    std::vector<kept> live;
    std::vector<mm_handle> freed;
    for (int i = 0; i < 60; i++) {
      uint32_t size = i % 9 == 0 ? 0 : uint32_t(i * 997 % 12000 + 1);
      live.push_back({make_filled(size, uint8_t(i)), size, uint8_t(i)});
    }
    // Freed after the others were made (a freed number is reused first).
    for (size_t i = live.size(); i-- > 0;)
      if (i % 7 == 3) {
        mm_free(live[i].h, 0);
        freed.push_back(live[i].h);
        live.erase(live.begin() + long(i));
      }
    mm_addref(live[1].h);
    // Locked and changed while the partition is saved.
    kept &locked = live[4];
    uint8_t *lp = static_cast<uint8_t *>(*mm_lock(locked.h, 1));
    locked.seed = uint8_t(locked.seed + 100);
    for (uint32_t i = 0; i < locked.size; i++) lp[i] = uint8_t(locked.seed + i * 7);
    ASSERT_EQ(err_protect([&] { mm_partition_save(1, file.c_str()); }), 0);
    mm_unlock(locked.h, 1);
    // Partition 1 exists: no new one can be made for the load.
    EXPECT_EQ(err_protect([&] { mm_partition_load(file.c_str()); }), MM_ERR_PARTITIONS);
    mm_partition_destroy(1);
    uint16_t p = 0;
    ASSERT_EQ(err_protect([&] { p = mm_partition_load(file.c_str()); }), 0);
    EXPECT_EQ(p, 1);
    for (const kept &k : live) {
      EXPECT_TRUE(holds_fill(k.h, k.size, k.seed)) << std::hex << k.h;
      EXPECT_EQ(mm_refcount(k.h), 1);
    }
    for (mm_handle h : freed) EXPECT_EQ(err_protect([&] { mm_size(h); }), MM_ERR_BAD_HANDLE);
    // The loaded partition goes on working: new handles take other numbers.
    mm_handle n = make_filled(5000, 9);
    for (const kept &k : live) EXPECT_NE(n, k.h);
    EXPECT_TRUE(holds_fill(n, 5000, 9));
    EXPECT_TRUE(holds_fill(live[2].h, live[2].size, live[2].seed));
    EXPECT_TRUE(mm_sanity());
    mm_stress_set(0);
  }
  std::remove(file.c_str());
  mm_module_term();
  mm_heap_set_limit(MM_HEAP_DEFAULT_LIMIT);
  mm_module_init();
}

// A file that cannot be made or read raises 0x0404; a failed load leaves
// no partition behind, and a failed save no file.
TEST_F(MmTest, PartitionFileErrors) {
  const std::string file = ::testing::TempDir() + "mm_partition_errors." + std::to_string(getpid()) + ".mmp";
  make_filled(100, 1);
  EXPECT_EQ(err_protect([] { mm_partition_save(1, "/nonexistent-directory/x.mmp"); }), MM_ERR_FILE);
  EXPECT_EQ(err_protect([] { mm_partition_save(2, "/tmp/x.mmp"); }), MM_ERR_BAD_PARTITION);
  mm_partition_destroy(1);
  EXPECT_EQ(err_protect([] { mm_partition_load("/nonexistent-directory/x.mmp"); }), MM_ERR_FILE);
  // Not a partition file.
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is no partition file, only text that is long enough", f);
  std::fclose(f);
  EXPECT_EQ(err_protect([&] { mm_partition_load(file.c_str()); }), MM_ERR_FILE);
  // A file cut short in its swap contents.
  uint16_t p = mm_partition_create(2048);
  ASSERT_EQ(p, 1);
  mm_handle h = make_filled(20000, 3);
  ASSERT_EQ(err_protect([&] { mm_partition_save(1, file.c_str()); }), 0);
  mm_partition_destroy(1);
  ASSERT_EQ(truncate(file.c_str(), 32 + 20 + 24 * 2048 + 100), 0);
  EXPECT_EQ(err_protect([&] { mm_partition_load(file.c_str()); }), MM_ERR_FILE);
  // No partition was left: one can be made again.
  EXPECT_EQ(mm_partition_create(2048), 1);
  EXPECT_EQ(err_protect([&] { mm_size(h); }), MM_ERR_BAD_HANDLE);
  std::remove(file.c_str());
}

class MmTinyHeapTest : public MmTest {
 protected:
  void SetUp() override {
    mm_heap_set_limit(0);  // the smallest heap: two segments
    mm_swap_set_limit(MM_SWAP_DEFAULT_LIMIT);
    mm_handle_set_limit(0);
    mm_module_init();
  }
};

bool file_exists(const std::string &name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

TEST_F(MmTinyHeapTest, EvictionAndReloadRoundTrip) {
  std::vector<mm_handle> hs;
  for (int i = 0; i < 40; i++) hs.push_back(make_filled(10000, uint8_t(i)));  // 400 KB
  mm_stats st = mm_stats_get();
  EXPECT_LE(st.segments, 2u);
  EXPECT_GT(st.evictions, 0u);
  EXPECT_GT(st.swap_writes, 0u);
  std::string name = mm_swap_file_name(1);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.substr(name.rfind('/') + 1, 4), "MMFP");
  struct stat fs;
  ASSERT_EQ(stat(name.c_str(), &fs), 0);
  EXPECT_EQ(fs.st_size % 8192, 0);
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 40; i++) EXPECT_TRUE(holds_fill(hs[i], 10000, uint8_t(i))) << i;
  EXPECT_GT(mm_stats_get().swap_reads, 0u);
  // Blocks read back and evicted again unchanged are not written again.
  uint64_t writes = mm_stats_get().swap_writes;
  for (int i = 0; i < 40; i++) EXPECT_TRUE(holds_fill(hs[i], 10000, uint8_t(i))) << i;
  EXPECT_EQ(mm_stats_get().swap_writes, writes);
  EXPECT_TRUE(mm_sanity());
  mm_module_term();
  EXPECT_FALSE(file_exists(name));  // deleted with its partition
  mm_module_init();
}

TEST_F(MmTinyHeapTest, AllBlocksLockedRaisesOutOfMemoryAndChangesNothing) {
  std::vector<mm_handle> hs;
  for (;;) {
    mm_handle h = 0;
    err_code c = err_protect([&] { h = mm_alloc(1, 20000); });
    if (c) {
      EXPECT_EQ(c, MM_ERR_NO_MEMORY);
      break;
    }
    mm_lock(h, 0);
    hs.push_back(h);
  }
  EXPECT_GE(hs.size(), 4u);
  EXPECT_EQ(mm_stats_get().live_handles, hs.size());
  EXPECT_TRUE(mm_sanity());
  for (mm_handle h : hs) mm_free(h, 1);
}

TEST_F(MmTinyHeapTest, FailedSwapWriteLeavesBlockInMemory) {
  mm_handle a = make_filled(30000, 1);
  mm_handle b = make_filled(30000, 2);
  mm_handle c = make_filled(30000, 3);
  mm_handle d = make_filled(30000, 4);
  mm_stress_fail_swap_write(1);
  uint64_t live = mm_stats_get().live_handles;
  EXPECT_EQ(err_protect([] { mm_alloc(1, 30000); }), MM_ERR_DISK_FULL);
  EXPECT_EQ(mm_stats_get().live_handles, live);
  EXPECT_TRUE(mm_in_memory(a));
  for (auto [h, seed] : {std::pair{a, 1}, {b, 2}, {c, 3}, {d, 4}})
    EXPECT_TRUE(holds_fill(h, 30000, uint8_t(seed)));
  mm_stress_fail_alloc(1);
  EXPECT_EQ(err_protect([] { mm_alloc(1, 8); }), MM_ERR_NO_MEMORY);
  EXPECT_EQ(err_protect([&] { mm_dup(a); }), 0);  // disarmed after firing
  EXPECT_EQ(mm_stats_get().live_handles, live + 1);
  // A failing resize leaves no temporary handle behind.
  mm_stress_fail_alloc(1);
  EXPECT_EQ(err_protect([&] { mm_realloc(b, 100, 0); }), MM_ERR_NO_MEMORY);
  EXPECT_EQ(mm_stats_get().live_handles, live + 1);
  EXPECT_TRUE(holds_fill(b, 30000, 2));
  for (mm_handle h : {a, b, c, d}) mm_free(h, 0);
}

TEST_F(MmTinyHeapTest, ResizeFailingHalfwayLeavesNoTemporary) {
  mm_handle b = make_filled(30000, 2);
  std::vector<mm_handle> others;
  while (mm_in_memory(b)) others.push_back(make_filled(30000, 9));
  uint64_t live = mm_stats_get().live_handles;
  // The temporary's block is had; reading b back fails.
  mm_stress_fail_alloc(2);
  EXPECT_EQ(err_protect([&] { mm_realloc(b, 100, 0); }), MM_ERR_NO_MEMORY);
  EXPECT_EQ(mm_stats_get().live_handles, live);
  ASSERT_FALSE(mm_in_memory(b));
  mm_stress_fail_alloc(2);
  EXPECT_EQ(err_protect([&] { mm_dup(b); }), MM_ERR_NO_MEMORY);
  mm_stress_fail_alloc(0);
  EXPECT_EQ(mm_stats_get().live_handles, live);
  EXPECT_TRUE(holds_fill(b, 30000, 2));
  EXPECT_TRUE(mm_sanity());
  for (mm_handle h : others) mm_free(h, 0);
  mm_free(b, 0);
}

TEST_F(MmTest, CompactionKeepsData) {
  std::vector<mm_handle> hs;
  for (int i = 0; i < 3000; i++) hs.push_back(make_filled(uint32_t(24 + (i % 50) * 8), uint8_t(i)));
  // Compaction starts at segments + 200 fragments and stops at + 100.
  int64_t most = 0;
  bool compacted = false;
  for (int i = 0; i < 3000; i += 2) {
    int64_t before = int64_t(mm_stats_get().fragments) - mm_stats_get().segments;
    mm_free(hs[i], 0);
    hs[i] = 0;
    int64_t now = int64_t(mm_stats_get().fragments) - mm_stats_get().segments;
    most = std::max(most, now);
    if (now < before - 50) {
      compacted = true;
      EXPECT_LE(now, 100);
    }
  }
  EXPECT_TRUE(compacted);
  EXPECT_LT(most, 200);
  for (int i = 1; i < 3000; i += 2) ASSERT_TRUE(holds_fill(hs[i], uint32_t(24 + (i % 50) * 8), uint8_t(i))) << i;
  EXPECT_TRUE(mm_sanity());
  for (mm_handle h : hs)
    if (h) mm_free(h, 0);
}

// A long mixed run of allocations, frees, resizes and pinned locks: the heap
// stays consistent at every step (runs merged with both neighbours, sizes
// tagged at both ends, every run filed), the data stays intact, and once
// every handle is gone each segment left is one free run again.
TEST_F(MmTest, MixedWorkKeepsHeapConsistentAndMergesEveryFree) {
  struct live_block {
    mm_handle h;
    uint32_t size;
    uint8_t seed;
    bool locked;
  };
  std::vector<live_block> live;
  uint32_t rng = 12345;
  auto next = [&](uint32_t n) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 8) % n;
  };
  auto pick_size = [&] { return next(10) == 0 ? 2000 + next(60000) : next(600); };
  for (int step = 0; step < 20000; step++) {
    uint32_t op = next(10);
    if (live.empty() || op < 4) {
      uint32_t size = pick_size();
      live.push_back({make_filled(size, uint8_t(step)), size, uint8_t(step), false});
    } else if (op < 7) {
      size_t i = next(uint32_t(live.size()));
      if (live[i].locked) mm_unlock(live[i].h, 0);
      ASSERT_TRUE(holds_fill(live[i].h, live[i].size, live[i].seed)) << step;
      mm_free(live[i].h, 0);
      live[i] = live.back();
      live.pop_back();
    } else if (op < 9) {
      live_block &b = live[next(uint32_t(live.size()))];
      if (b.locked) continue;
      uint32_t size = pick_size();
      mm_free(b.h, 0);
      b = {make_filled(size, uint8_t(step)), size, uint8_t(step), false};
      mm_realloc(b.h, size / 2, 0);
      uint8_t *p = static_cast<uint8_t *>(mm_deref(b.h, 0));
      for (uint32_t k = 0; k < size / 2; k++) {
        ASSERT_EQ(p[k], uint8_t(b.seed + k * 7)) << step;
      }
      b.size = size / 2;
    } else {
      live_block &b = live[next(uint32_t(live.size()))];
      if (b.locked) mm_unlock(b.h, 0); else mm_lock(b.h, 1);
      b.locked = !b.locked;
    }
    if (step % 500 == 0) {
      ASSERT_TRUE(mm_sanity()) << step;
    }
  }
  ASSERT_TRUE(mm_sanity());
  for (live_block &b : live) {
    if (b.locked) mm_unlock(b.h, 0);
    EXPECT_TRUE(holds_fill(b.h, b.size, b.seed));
    mm_free(b.h, 0);
  }
  mm_stats st = mm_stats_get();
  EXPECT_EQ(st.live_handles, 0u);
  EXPECT_GE(st.segments, 1u);
  EXPECT_EQ(st.fragments, st.segments);
  EXPECT_EQ(st.pinned, 0u);
  EXPECT_TRUE(mm_sanity());
}

TEST_F(MmTest, PinnedBlockIsNotMovedByCompaction) {
  std::vector<mm_handle> hs;
  for (int i = 0; i < 1200; i++) hs.push_back(make_filled(40, uint8_t(i)));
  void **s = mm_lock(hs[601], 1);
  void *at = *s;
  for (int i = 0; i < 1200; i += 2) mm_free(hs[i], 0);
  EXPECT_EQ(*s, at);
  EXPECT_TRUE(holds_fill(hs[601], 40, uint8_t(601)));
  mm_unlock(hs[601], 0);
  for (int i = 1; i < 1200; i += 2) mm_free(hs[i], 0);
  EXPECT_LE(mm_stats_get().segments, 2u);  // nearly empty segments were given back
}

TEST_F(MmTinyHeapTest, SwapSpaceExhaustionAndCompaction) {
  mm_swap_set_limit(200000);
  std::vector<mm_handle> hs;
  err_code c = 0;
  while (!(c = err_protect([&] { hs.push_back(make_filled(9000, uint8_t(hs.size()))); }))) {
  }
  EXPECT_EQ(c, MM_ERR_SWAP_FULL);
  size_t n = hs.size();
  EXPECT_EQ(n, 22u);  // 22 * 9000 < 200000 <= 23 * 9000
  // Free every other handle, then ask for a size none of the holes fits:
  // the append would pass the limit with more than an eighth free, so the
  // swap space is compacted first.
  for (size_t i = 0; i < n; i += 2) {
    mm_free(hs[i], 0);
    hs[i] = 0;
  }
  mm_handle big = make_filled(30000, 77);
  EXPECT_EQ(mm_partition_swap_used(1), (n / 2) * 9000 + 30000);
  for (size_t i = 1; i < n; i += 2) EXPECT_TRUE(holds_fill(hs[i], 9000, uint8_t(i))) << i;
  EXPECT_TRUE(holds_fill(big, 30000, 77));
  EXPECT_TRUE(mm_sanity());
  for (mm_handle h : hs)
    if (h) mm_free(h, 0);
  mm_free(big, 0);
}

}  // namespace
