// Test fixture of the table and record-pool tests: the memory manager
// started for each test, optionally under its stress setting, and a check
// that a test gives back every handle it made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/err.h"
#include "base/mm.h"
#include "base/tab.h"

// Stress settings the tests run under: none, and every allocating call
// moving every unpinned block and dropping every unlocked unmodified one.
inline constexpr uint32_t TAB_STRESS_ALL = MM_STRESS_MOVE | MM_STRESS_DROP;

class MemFixture : public ::testing::Test {
 protected:
  void start(uint32_t stress) {
    mm_module_init();
    mm_stress_set(stress);
    baseline_ = mm_stats_get().live_handles;
  }
  void SetUp() override { start(0); }
  void TearDown() override {
    EXPECT_EQ(mm_stats_get().live_handles, baseline_) << "handles leaked";
    EXPECT_TRUE(mm_sanity());
    mm_stress_set(0);
    mm_stress_fail_alloc(0);
    mm_module_term();
    EXPECT_EQ(err_chain_head(), nullptr);
  }
  uint64_t baseline_ = 0;
};

// The same under a stress setting given as the test parameter.
class MemStressFixture : public MemFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override { start(GetParam()); }
};

// A table of 32-bit values.
inline mm_handle tab_of(const std::vector<int32_t> &v, uint16_t per_chunk = 0) {
  mm_handle t;
  tab_create(&t, 0, 4, per_chunk, 0);
  if (!v.empty()) tab_insert(t, -1, v.data(), int32_t(v.size()));
  return t;
}

inline std::vector<int32_t> tab_values(mm_handle t) {
  std::vector<int32_t> v(size_t(tab_count(t)));
  if (!v.empty()) tab_read(t, 0, v.data(), int32_t(v.size()));
  return v;
}
