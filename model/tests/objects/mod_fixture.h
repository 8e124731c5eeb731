// The model classes' test fixture: the notation's fixture (program
// resources, the data flow schema, the presentation set up, one instance)
// with the model's class handlers bound through the application's function
// table, and a
// model whose context process is numbered as a new model's is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/mod_class.h"
#include "notation/tests/common/symb_fixture.h"

namespace mod_test {

using namespace symb_test;

class ModTest : public SymbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A committed model: its context process numbered 0 "Context",
  // exploded, no_proc 1, and its top diagram; its diagram context.
  void make_new_model();
  // The context of a diagram (found, not built), pinned in place by the
  // fixture until the test ends.
  diag_context *context_of(const bd_value &diagram);
  // Runs a creation tool at the point in the diagram's context (which
  // must exist); its result.
  int16_t run_tool(int16_t (*tool)(diag_context *, const geo_point *), const bd_value &diagram, int32_t x,
                   int32_t y);
  // A white bitmap w x h pixels and a drawing context on it whose world
  // shows 635 units per 24 pixels from (left, top).
  int32_t picture_dc(int w, int h, int32_t left, int32_t top, HBITMAP *bitmap);
  // The hierarchical identifier's text without its leading period.
  std::string hier(const bd_value &process, const char *attr);

  // The framework's message boxes shown so far (their texts); each is
  // answered with its default button.
  std::vector<std::string> boxes_;

  symb_model m_{};
  mm_handle ctxh_ = 0;

 private:
  std::vector<mm_handle> pinned_;  // contexts context_of handed out
};

}  // namespace mod_test
