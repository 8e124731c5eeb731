// The main of every test program: the deterministic test mode is on for
// every test. --zav-mm-stress (the `stress.` runs of CTest) sets the memory
// manager's stress setting for the whole program through ZAV_MM_STRESS,
// which the memory manager reads when it starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/testmode.h"

int main(int argc, char **argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--zav-mm-stress") == 0)
      setenv("ZAV_MM_STRESS", "3", 1);
    else
      argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  argc = kept;
  pf_test_mode_set(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
