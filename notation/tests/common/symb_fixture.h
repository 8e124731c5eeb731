// The notation's test fixture: the program's resources, the modules the
// notation stands on started as the program starts them, the window classes
// registered, the data flow schema loaded with the notation's class handlers
// bound to their function numbers (standing in for the application's
// resolver), a copy of the model document kind whose contexts have room for
// the notation's part, the presentation set up and a data base instance
// selected. At the end every window is closed, every instance destroyed and
// every memory handle given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "db/bd.h"
#include "db/schema_arena.h"
#include "presentation/diag.h"
#include "presentation/diag_context.h"

namespace symb_test {

// Class handlers of a layer above the notation (the model's), asked for
// the numbers the notation does not bind; set before SetUp.
extern schema_proc (*extra_resolver)(uint16_t number);

uint32_t rel(const char *name);
uint32_t att(const char *relation, const char *attribute);
uint32_t type_of(uint32_t attr);
void set(bd_value occ, uint32_t attr, bd_value v);
bd_value get(bd_value occ, uint32_t attr);
// A scalar attribute's value as a number; -1 for NULL.
int32_t number(bd_value occ, uint32_t attr);
// A text attribute's value; "NULL" for NULL.
std::string text(bd_value occ, uint32_t attr);

// A model: project, represent, presentation, its context process and that
// process's diagram (the root diagram).
struct symb_model {
  bd_value project, represent, presentation, process, diagram;
};

class SymbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the model's occurrences in the open transaction. est_diagramme
  // (when not -1) is written before anything else.
  symb_model make_model(int est_diagramme = -1);
  // A diagram of the model other than the root one.
  bd_value make_child_diagram(const symb_model &m);
  // Runs fn in one committed transaction; the error code, 0 when it
  // committed.
  template <class F> err_code commit(F fn) {
    return err_protect([&] {
      bd_tx_begin();
      fn();
      bd_tx_end();
    });
  }
  diag_context *ctx(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

  diag_doc_class doc_{};
  bool start_screens_ = false;  // set before SetUp: the screens module runs too
  uint64_t handles_ = 0;
  bool started_ = false;
  HWND desk_ = 0;
  uint32_t instance_ = 0;
};

}  // namespace symb_test
