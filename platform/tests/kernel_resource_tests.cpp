// Tests of the resource store and LoadString over resources compiled at
// build time from tests/kernel_fixture.rc, and of global memory and the handle
// tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/kernel.h"

const pf_resource_set *platform_test_resources();

namespace {

// Global blocks alive before a test: other tests of the same process may
// keep some, so leak checks compare with this.
class compiled_resources : public ::testing::Test {
 protected:
  size_t blocks = 0;
  void SetUp() override {
    pf_resources_set(platform_test_resources());
    blocks = pf_global_count();
  }
  void TearDown() override { pf_resources_clear(); }
};

TEST_F(compiled_resources, LoadStringCopiesAtMostSizeMinusOne) {
  struct load_case {
    UINT id;
    int size;
    int result;
    const char *text;  // buffer content afterwards
  };
  const load_case cases[] = {
      {3, 100, 4, "abcd"},  // room to spare
      {3, 5, 4, "abcd"},    // exact fit: 4 characters and the NUL
      {3, 4, 3, "abc"},     // cut
      {3, 1, 0, ""},        // room for the NUL only
      {1, 2, 1, "a"},
      {4, 10, 4, "caf\xE9"},
      {31, 100, 16, "end of block two"},  // last string of block 2
      {2, 10, 0, ""},                     // empty string: as missing
      {5, 10, 0, ""},                     // missing, block 1 exists
      {40, 10, 0, ""},                    // missing block
      {70000, 10, 0, ""},                 // beyond 16-bit ids
  };
  for (const load_case &c : cases) {
    char buf[128];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(LoadString(PF_PROGRAM_INSTANCE, c.id, buf, c.size), c.result) << c.id << " " << c.size;
    EXPECT_STREQ(buf, c.text) << c.id << " " << c.size;
    EXPECT_EQ(buf[c.size], 'X') << "wrote past the buffer: " << c.id;
  }
  // A buffer of no characters is left alone.
  char buf[4] = {'X', 'X', 'X', 'X'};
  EXPECT_EQ(LoadString(PF_PROGRAM_INSTANCE, 3, buf, 0), 0);
  EXPECT_EQ(LoadString(PF_PROGRAM_INSTANCE, 3, buf, -5), 0);
  EXPECT_EQ(buf[0], 'X');
  EXPECT_EQ(LoadString(PF_PROGRAM_INSTANCE, 3, nullptr, 10), 0);
  EXPECT_EQ(pf_global_count(), blocks) << "LoadString leaked its resource block";
}

TEST_F(compiled_resources, FoundResourcesLoadAsGlobalBlocks) {
  HRSRC list = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(2), MAKEINTRESOURCE(2000));
  ASSERT_NE(list, 0);
  EXPECT_EQ(FindResource(PF_PROGRAM_INSTANCE, "#2", "#2000"), list);  // same resource, same handle
  EXPECT_EQ(FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(1), MAKEINTRESOURCE(2000)), 0);

  HGLOBAL h = LoadResource(PF_PROGRAM_INSTANCE, list);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), SizeofResource(PF_PROGRAM_INSTANCE, list));
  const uint8_t *p = static_cast<const uint8_t *>(LockResource(h));
  // List 17 is word 1 of resource 2; its string 1 is "one".
  unsigned list_at = p[2] | (p[3] << 8);
  unsigned s1 = list_at + (p[list_at + 4] | (p[list_at + 5] << 8));
  EXPECT_EQ(p[list_at], 2);
  EXPECT_STREQ(reinterpret_cast<const char *>(p + s1), "one");
  GlobalUnlock(h);
  EXPECT_FALSE(FreeResource(h));
  EXPECT_EQ(GlobalSize(h), 0u);

  HRSRC text = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(8601), MAKEINTRESOURCE(3000));
  HGLOBAL th = LoadResource(PF_PROGRAM_INSTANCE, text);
  EXPECT_STREQ(static_cast<const char *>(LockResource(th)), "whole text");
  FreeResource(th);

  HRSRC blob = FindResource(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(1), MAKEINTRESOURCE(1000));
  ASSERT_EQ(SizeofResource(PF_PROGRAM_INSTANCE, blob), 7u);
  HGLOBAL bh = LoadResource(PF_PROGRAM_INSTANCE, blob);
  EXPECT_EQ(std::memcmp(LockResource(bh), "ZAV\x00\x01\x02\xff", 7), 0);
  FreeResource(bh);
  EXPECT_EQ(pf_global_count(), blocks);
}

// ---- Global memory and handle tables --------------------------------------------

TEST(global_memory, BlocksLockResizeAndFree) {
  size_t blocks = pf_global_count();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 4u);
  char *p = static_cast<char *>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcd", 4);
  EXPECT_NE(GlobalLock(h), nullptr);
  EXPECT_TRUE(GlobalUnlock(h));   // one lock left
  EXPECT_FALSE(GlobalUnlock(h));  // none left
  EXPECT_FALSE(GlobalUnlock(h));  // not locked at all

  ASSERT_EQ(GlobalReAlloc(h, 8, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  p = static_cast<char *>(GlobalLock(h));
  EXPECT_EQ(std::string(p, 8), std::string("abcd\0\0\0\0", 8));
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 2, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 2u);

  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, 0);
  EXPECT_NE(GlobalLock(empty), nullptr);  // an empty block still has an address
  GlobalUnlock(empty);

  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalFree(h), h);  // freed twice: failure
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFree(empty), 0);
  EXPECT_EQ(GlobalLock(0), nullptr);
  EXPECT_EQ(pf_global_count(), blocks);
}

TEST(global_memory, HandlesAreNeverZeroAndTheLowestFreeIsReused) {
  size_t blocks = pf_global_count();
  std::vector<HGLOBAL> hs;
  for (int i = 0; i < 5; ++i) hs.push_back(GlobalAlloc(GMEM_MOVEABLE, 1));
  for (HGLOBAL h : hs) EXPECT_NE(h, 0);
  GlobalFree(hs[3]);
  GlobalFree(hs[1]);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), hs[1]);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), hs[3]);
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_GT(next, hs[4]);
  for (HGLOBAL h : hs) GlobalFree(h);
  GlobalFree(next);
  EXPECT_EQ(pf_global_count(), blocks);
}

TEST(handle_table, ReservedIdsStayAndTheTableFillsUp) {
  pf::handle_table<int> t(3);  // ids 1-3 reserved
  t.set_reserved(2, std::make_unique<int>(20));
  EXPECT_EQ(*t.get(2), 20);
  EXPECT_FALSE(t.remove(2));
  EXPECT_EQ(t.add(std::make_unique<int>(4)), 4);
  EXPECT_EQ(t.get(0), nullptr);
  EXPECT_EQ(t.get(999), nullptr);
  // Every id up to 65535 can be used once; then add fails with 0.
  while (t.live() < 0xFFFF - 3) ASSERT_NE(t.add(std::make_unique<int>(0)), 0);
  EXPECT_EQ(t.add(std::make_unique<int>(0)), 0);
  ASSERT_TRUE(t.remove(40000));
  EXPECT_EQ(t.add(std::make_unique<int>(1)), 40000);
  t.clear();
  EXPECT_EQ(t.live(), 0u);
  EXPECT_EQ(t.add(std::make_unique<int>(1)), 4);
}

}  // namespace
