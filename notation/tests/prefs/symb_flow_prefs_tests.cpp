// Flow Preferences through its messages on a new model (Yourdon-DeMarco: label
// 1 shows the name, label 2 is hidden): the model's settings shown; the
// formalism popup presets the labels; "<<" gives a label the descriptor
// selected in the list or, with nothing selected, none; the formalism
// shown follows; OK writes the prefix and both label zones in one
// transaction (an empty prefix as ""), Cancel writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "db/bd.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "framework/fw_shell.h"
#include "notation/symb_db.h"
#include "notation/symb_flow_prefs.h"
#include "notation/symb_prefs.h"
#include "notation/symb_zones.h"
#include "notation/tests/common/symb_fixture.h"
#include "notation/tests/prefs/prefs_dialog_test.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace {

using namespace symb_test;

class FlowPrefsTest : public PrefsDialogTest {
 protected:
  void select_row(int i) { lst_select(dialog_, 19, i, 1); }
  void choose_formalism(symb_formalism code) {
    fm_message m = fm_make(FM_POPUP);
    m.popup.item = 21;
    m.popup.elem = int16_t(SYMB_FORMALISM_MENU + code);
    fw_send(dialog_, &m);
  }
  // The label zone's active flag and its descriptors' numbers.
  std::string label(const symb_model &m, int n) {
    bd_value z = symb_zone_find(&m.presentation, n, SYMB_CONCEPT_FLOW);
    std::string out = std::to_string(number(z, att("zone", "active"))) + ":";
    for (const bd_value &d : symb_db::links(&z, att("zone", "les_descript_aff")))
      out += " " + std::to_string(number(d, att("descript_aff", "no_descript")));
    return out;
  }
};

TEST_F(FlowPrefsTest, LabelsPrefixAndFormalismWrittenOnOkOnly) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  struct seen_t {
    int16_t active1, active2;
    std::string name1, name2, formalism, prefix;
    bool operator==(const seen_t &) const = default;
  };
  auto now = [&] {
    return seen_t{checked(12), checked(13), item_text(10), item_text(11), item_text(21), item_text(22)};
  };
  std::vector<seen_t> seen;
  steps_.push_back([&] {
    dialog_ = GetActiveWindow();
    seen.push_back(now());
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(dialog_, stress && *stress ? "notation_prefs_22144_stress.png"
                                                               : "notation_prefs_22144.png"));
    choose_formalism(SYMB_GANE_SARSON);
    seen.push_back(now());
    // Alias (row 2) for label 2: no formalism matches any more.
    select_row(2);
    press(15);
    seen.push_back(now());
    // "<<" with nothing selected: label 1 shows nothing.
    press(14);
    seen.push_back(now());
    dlg_set_text(dialog_, 22, "");
    fm_message a = fm_make(FM_ACTION);
    a.action.action = 22;
    fw_send(dialog_, &a);
    pf_harness_key(VK_RETURN);
  });
  uint32_t before = bd_ws.change_counter;
  ASSERT_EQ(err_protect([&] { symb_prefs_flows(desk_, &m.presentation); }), 0);
  const seen_t want[] = {{1, 0, "Name", "", "Yourdon-DeMarco", "F-"},
                         {1, 1, "ID", "Name", "Gane-Sarson", "F-"},
                         {1, 1, "ID", "Alias", "Unknown", "F-"},
                         {1, 1, "", "Alias", "Unknown", "F-"}};
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].active1, want[i].active1);
    EXPECT_EQ(seen[i].active2, want[i].active2);
    EXPECT_EQ(seen[i].name1, want[i].name1);
    EXPECT_EQ(seen[i].name2, want[i].name2);
    EXPECT_EQ(seen[i].formalism, want[i].formalism);
    EXPECT_EQ(seen[i].prefix, want[i].prefix);
  }
  EXPECT_EQ(bd_ws.change_counter, before + 1) << "one transaction";
  bd_value prefix = symb_db::read(&m.presentation, att("repres_zelmor", "s_flux_prefix"));
  EXPECT_FALSE(prefix.null1) << "an empty prefix is a text";
  EXPECT_EQ(text(m.presentation, att("repres_zelmor", "s_flux_prefix")), "");
  EXPECT_EQ(label(m, 1), "1:");
  EXPECT_EQ(label(m, 2), "1: 40804");

  // Cancel: Yourdon-DeMarco chosen, nothing written.
  steps_.push_back([&] {
    dialog_ = GetActiveWindow();
    seen.push_back(now());
    choose_formalism(SYMB_YOURDON_DEMARCO);
    seen.push_back(now());
    pf_harness_key(VK_ESCAPE);
  });
  before = bd_ws.change_counter;
  ASSERT_EQ(err_protect([&] { symb_prefs_flows(desk_, &m.presentation); }), 0);
  EXPECT_EQ(bd_ws.change_counter, before);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4].name2, "Alias") << "as written";
  EXPECT_EQ(seen[5].active2, 0) << "Yourdon-DeMarco hides label 2";
  EXPECT_EQ(seen[5].name2, "");
  EXPECT_EQ(seen[5].name1, "Name");
  EXPECT_EQ(label(m, 2), "1: 40804");
}

}  // namespace
