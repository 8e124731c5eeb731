// The presentation's test fixture: the program's resources with the tests'
// own, the modules the presentation stands on started as the program starts
// them, the window classes registered as the program registers them, the
// data flow schema loaded, and a copy of the model document kind to change.
// At the end every window is closed and every instance destroyed; by then
// every memory handle taken since the set-up must have been given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "db/bd.h"
#include "db/schema_set.h"

#include "presentation/diag.h"

namespace diag_test {

// The data flow schema's records by name, and attributes read and written
// through the engine's hooks.
uint32_t rel(const char *relation);
uint32_t att(const char *relation, const char *attribute);
uint32_t type_of(uint32_t attribute);
void set(bd_value occ, uint32_t attribute, bd_value v);
bd_value get(bd_value occ, uint32_t attribute);
// A project, its represent ("Model_1") and presentation root, and one
// diagram, made in the open transaction; the diagram is returned.
bd_value make_model();

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the desktop frame with the application's handler.
  HWND desktop();
  // The presentation set up on doc_ (with the application's document
  // window handler) and the desktop; stop_presentation destroys every
  // instance while the presentation still drops their contexts, then
  // finishes it.
  void start_presentation();
  void stop_presentation();
  // The steps the modal loops take when they wait for the user, one per
  // wait; when they are used up, the active window is closed once so that
  // a stuck dialog ends the test instead of hanging it.
  void on_idle(std::vector<std::function<void()>> steps);

  diag_doc_class doc_{};
  // The schema's procedure binder, set by a fixture before SetUp runs.
  schema_resolver resolver_ = nullptr;
  // Set before SetUp runs: the screen engine starts before the schema
  // loads (its screens laid out), so that commands open real screens.
  bool start_screens_ = false;
  HWND desk_ = 0;
  uint64_t handles_ = 0;
  bool started_ = false;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  bool stuck_ = false;
  HMENU class_menu_ = 0;  // the desktop's own menu bar
};

}  // namespace diag_test
