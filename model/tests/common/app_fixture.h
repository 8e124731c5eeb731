// The application's test fixture: the program's resources, its window
// classes and its module table started as the program starts them (the
// deterministic test mode of the harness), message boxes recorded and
// answered, and at the end every window closed, every instance destroyed
// and the modules stopped; by then every memory handle taken since the
// modules started must have been given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/bd.h"
#include "platform/win.h"
#include "presentation/diag.h"

namespace app_test {

// The schema's records by name.
uint32_t rel(const char *relation);
uint32_t att(const char *relation, const char *attribute);

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the data flow schema with the application's resolver.
  void load_schema();
  // The steps the modal loops take when they wait for the user, one per
  // wait; when they are used up the active window is closed once so that a
  // stuck dialog ends the test instead of hanging it.
  void on_idle(std::vector<std::function<void()>> steps);

  std::vector<std::string> boxes_;  // texts of the message boxes shown
  int16_t answer_ = 1;              // the answer every box gets
  uint64_t handles_ = 0;
  bool started_ = false;
  bool skip_leak_check_ = false;
  bool schema_loaded_ = true;  // the test's schema set is unloaded before the leak check
  diag_doc_class saved_doc_{};  // the document kind as the program starts with it  // a run that ended by an error leaves its set-up
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  bool stuck_ = false;
};

}  // namespace app_test
