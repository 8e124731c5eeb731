// The main of every test program: the deterministic test mode is on for
// every test.
#include <gtest/gtest.h>

#include "platform/testmode.h"

int main(int argc, char **argv) {
  pf_test_mode_set(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
