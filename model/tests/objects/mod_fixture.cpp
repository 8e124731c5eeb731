#include "model/tests/objects/mod_fixture.h"

#include "model/app_func.h"
#include "presentation/diag_context.h"

namespace mod_test {

namespace {

// The application's table for the model's classes (the fixture's own
// resolver binds the rest as the notation's tests do).
schema_proc model_classes(uint16_t number) {
  switch (number) {
    case 159: case 161: case 165: case 167: case 176: case 194: case 196: case 197:
      return app_resolve_function_number(number);
    default:
      return nullptr;
  }
}

}  // namespace

void ModTest::SetUp() {
  extra_resolver = model_classes;
  SymbTest::SetUp();
}

void ModTest::make_new_model() {
  ASSERT_EQ(commit([&] {
              m_ = make_model();
              uint32_t a = att("processus", "id_num");
              set(m_.process, a, bd_value_u16(type_of(a), 0));
              a = att("processus", "id_alphanum");
              set(m_.process, a, bd_value_text(type_of(a), "Context"));
              a = att("processus", "est_eclate");
              set(m_.process, a, bd_std_values.bool_true);
              a = att("processus", "no_proc");
              set(m_.process, a, bd_value_u16(type_of(a), 1));
              a = att("processus", "le_repres_zelmor");
              set(m_.process, a, m_.presentation);
            }),
            0);
  ctxh_ = diag_context_find(&m_.diagram);
  ASSERT_NE(ctxh_, 0u);
}

diag_context *ModTest::context_of(const bd_value &diagram) {
  mm_handle h = diag_context_find(&diagram);
  return h ? ctx(h) : nullptr;
}

std::string ModTest::hier(const bd_value &process, const char *attr) {
  return text(process, att("processus", attr));
}

}  // namespace mod_test
