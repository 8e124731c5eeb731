// The process identifier filter: the period and the model's hierarchical
// separator are refused (either would split an identifier into levels at
// the commit), other characters as the text filter takes them.
#include <gtest/gtest.h>

#include "db/bd.h"
#include "model/mod_screens.h"
#include "model/tests/levels/levels_fixture.h"
#include "notation/symb_db.h"
#include "platform/user.h"
#include "framework/fw_registry.h"
#include "model/app_run.h"
#include "presentation/diag_query.h"

namespace levels_test {
namespace {

class IdFilterTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;
  }
};

void put_separator(const bd_value &model, char c) {
  bd_value m = model;
  const uint32_t a = att("repres_zelmor", "s_sep_niveau");
  bd_value v = bd_value_u16(symb_db::type_of(a), uint8_t(c));
  bd_tx_begin();
  bd_call_modifier(&m, a, &v);
  bd_tx_end();
}

TEST_F(IdFilterTest, ThePeriodAndTheSeparatorAreRefused) {
  struct cas {
    char separator;
    uint8_t c;
    bool accepted;
  } cases[] = {
      {'.', '.', false}, {'.', '-', true}, {'.', 'A', true}, {'.', '7', true}, {'.', ' ', true},
      {'-', '-', false}, {'-', '.', false}, {'-', 'B', true}, {'-', '/', true},
      {'/', '/', false}, {'/', '-', true},
      {'.', 0x07, false},  // not text
  };
  std::vector<std::string> wrong;
  on_idle({[&] {
    auto w = open_documents();
    ASSERT_EQ(w.size(), 1u);
    bd_value model;
    {
      diag_context_hold c(w[0].second);
      model = c.get()->root;
    }
    if (uint32_t db = diag_context_model_id(&model)) bd_db_select(db);
    for (const cas &k : cases) {
      put_separator(model, k.separator);
      if ((proc_id_valid_car(k.c) != 0) != k.accepted)
        wrong.push_back(std::string("separator ") + k.separator + ", character " + std::to_string(k.c));
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  // Without a data base only the period is refused.
  EXPECT_EQ(proc_id_valid_car('.'), 0);
  EXPECT_NE(proc_id_valid_car('-'), 0);
}

}  // namespace
}  // namespace levels_test
