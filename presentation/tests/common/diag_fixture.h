// The presentation's test fixture: the program's resources with the tests'
// own, the modules the presentation stands on started as the program starts
// them, the window classes registered as the program registers them, the
// data flow schema loaded, and a copy of the model document kind to change.
// At the end every window is closed and every instance destroyed; by then
// every memory handle taken since the set-up must have been given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "presentation/diag.h"

namespace diag_test {

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the desktop frame with the application's handler.
  HWND desktop();

  diag_doc_class doc_{};
  uint64_t handles_ = 0;
  bool started_ = false;
};

}  // namespace diag_test
