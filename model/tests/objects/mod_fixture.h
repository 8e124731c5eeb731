// The model classes' test fixture: the notation's fixture (program
// resources, the data flow schema, the presentation set up, one instance)
// with the model's class handlers bound through the application's function
// table, and a
// model whose context process is numbered as a new model's is.
#pragma once

#include <cstdint>
#include <string>

#include "model/mod_class.h"
#include "notation/tests/common/symb_fixture.h"

namespace mod_test {

using namespace symb_test;

class ModTest : public SymbTest {
 protected:
  void SetUp() override;

  // A committed model: its context process numbered 0 "Context",
  // exploded, no_proc 1, and its top diagram; its diagram context.
  void make_new_model();
  // The context of a diagram (found, not built), locked by the fixture
  // until the test ends.
  diag_context *context_of(const bd_value &diagram);
  // The hierarchical identifier's text without its leading period.
  std::string hier(const bd_value &process, const char *attr);

  symb_model m_{};
  mm_handle ctxh_ = 0;
};

}  // namespace mod_test
