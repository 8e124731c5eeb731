// The symbol preference dialogs through their controls on a new model
// (Yourdon-DeMarco): what the dialog shows of the model's settings; the
// zone descriptors taken, added (a duplicate selected with a beep),
// removed and reordered by a list drag; the formalism popup presetting the
// controls and the formalism shown following every change; sizes kept
// within 1 and 20 inches; the sample redrawn for what it shows; OK writing
// everything in one transaction, Cancel nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "db/bd.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "framework/fw_shell.h"
#include "notation/symb_db.h"
#include "notation/symb_flow_prefs.h"
#include "notation/symb_prefs.h"
#include "notation/symb_symbol_prefs.h"
#include "notation/symb_zones.h"
#include "notation/tests/common/symb_fixture.h"
#include "notation/tests/prefs/prefs_dialog_test.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace {

using namespace symb_test;

class SymbolPrefsTest : public PrefsDialogTest {
 protected:
  bool enabled(int16_t id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != 0; }
  // A click on the control, as the user gives it (handled once the step
  // returns to the dialog's loop).
  void click(int16_t id) {
    HWND item = GetDlgItem(dialog_, id);
    RECT r{};
    GetClientRect(item, &r);
    pf_harness_click_client(item, 4, r.bottom / 2);
  }
  // Selects the rows of an extended-selection list as the list tells its
  // dialog.
  void select_rows(int16_t list, std::vector<int> rows) {
    lst_select(dialog_, list, -1, 0);
    for (int r : rows) lst_select(dialog_, list, r, 1);
    fm_message m = fm_make(FM_LISTE_SELECT);
    m.liste_select.item = list;
    fw_send(dialog_, &m);
  }
  void type_into(int16_t id, const char *text) {
    dlg_set_text(dialog_, id, text);
    press(id);
  }
  void choose(int16_t popup, int16_t elem) {
    fm_message m = fm_make(FM_POPUP);
    m.popup.item = popup;
    m.popup.elem = elem;
    fw_send(dialog_, &m);
  }
  // The end of a drag inside the zone-2 list, from row to place a.
  void drag(uint32_t from, uint32_t to) {
    fm_message start = fm_make(FM_LISTE_DEPL_DEBUT);
    start.liste_depl_debut.item = 21;
    start.liste_depl_debut.elem = from;
    EXPECT_EQ(fw_send(dialog_, &start), 1);
    fm_message end = fm_make(FM_LISTE_DEPL_FIN);
    end.liste_depl_fin.item = 21;
    end.liste_depl_fin.elem = from;
    end.liste_depl_fin.a = to;
    fw_send(dialog_, &end);
  }
  int32_t count(int16_t list) {
    int32_t n = 0;
    lst_get_count(dialog_, list, &n);
    return n;
  }
  std::vector<int32_t> selected(int16_t list) {
    std::vector<int32_t> out;
    int32_t at = -1;
    while (lst_next_selected(dialog_, list, at, &at)) out.push_back(at);
    return out;
  }
  // Whether the sample waits for a redraw.
  bool sample_invalid() {
    RECT r{};
    return GetUpdateRect(GetDlgItem(dialog_, 43), &r, FALSE) != 0;
  }
  void validate_sample() { ValidateRect(GetDlgItem(dialog_, 43), nullptr); }
  // A zone of the kind: its active flag, justification, separator and
  // descriptor numbers in sequence order.
  std::string zone(const symb_model &m, int32_t kind, int n) {
    bd_value z = symb_zone_find(&m.presentation, n, kind);
    std::string out = std::to_string(number(z, att("zone", "active"))) + " " +
                      std::to_string(number(z, att("zone", "justification"))) + " " +
                      std::to_string(number(z, att("zone", "ligne"))) + ":";
    std::vector<std::pair<int32_t, int32_t>> d;
    for (const bd_value &x : symb_db::links(&z, att("zone", "les_descript_aff")))
      d.push_back({number(x, att("descript_aff", "sequence")), number(x, att("descript_aff", "no_descript"))});
    std::sort(d.begin(), d.end());
    for (auto [seq, no] : d) out += " " + std::to_string(no) + "@" + std::to_string(seq);
    return out;
  }
  void save(const char *name) {
    std::string file = name;
    const char *stress = std::getenv("ZAV_MM_STRESS");
    if (stress && *stress) file.insert(file.size() - 4, "_stress");
    EXPECT_TRUE(pf_harness_save_png(dialog_, file.c_str()));
  }
};

uint32_t pref(const char *name) { return att("repres_zelmor", name); }

// Stores, in inches: the dialog shows the new model's settings; "<<" gives
// zone 1 the selected descriptor; Merise presets the controls and empties
// zone 1; adding Name and Alias to zone 2 selects the Name it holds with a
// beep and appends Alias, still Merise; the last entry dragged first is
// no formalism; sizes 0 and 25 inches give 1 unit and 20 inches; the
// separator boxes follow the orientation clicked; OK writes it all in one
// transaction. Then Cancel writes nothing.
TEST_F(SymbolPrefsTest, StoresWrittenOnOkOnly) {
  symb_model m;
  ASSERT_EQ(commit([&] {
              m = make_model();
              set(m.presentation, pref("unite_mesure"), bd_value_u16(type_of(pref("unite_mesure")), 2));
            }),
            0);
  struct seen_t {
    std::string formalism, zone1, unit, width, prefix;
    int16_t active1, active2, active3;
    int32_t zone2;
    std::vector<int32_t> shape;
    bool operator==(const seen_t &) const = default;
  };
  auto now = [&] {
    return seen_t{item_text(6), item_text(20), item_text(49), item_text(46), item_text(50),
                  checked(14), checked(15), checked(16), count(21), selected(32)};
  };
  std::vector<seen_t> seen;
  std::vector<std::vector<int32_t>> zone2_selected;
  std::vector<bool> redrawn;
  std::string height_shown;
  steps_.push_back([&] {
    dialog_ = GetActiveWindow();
    pf_harness_pump();
    save("notation_prefs_22142.png");
    seen.push_back(now());
    EXPECT_TRUE(enabled(23));
    EXPECT_FALSE(enabled(24));
    EXPECT_FALSE(enabled(25));
    // ID (row 1) into zone 1: Yourdon-DeMarco leaves zone 1 as it is.
    select_rows(30, {1});
    EXPECT_TRUE(enabled(24));
    press(23);
    seen.push_back(now());
    choose(6, int16_t(SYMB_FORMALISM_MENU + SYMB_MERISE));
    seen.push_back(now());
    // Name (held) and Alias.
    select_rows(30, {0, 2});
    EXPECT_FALSE(enabled(23)) << "two selected: no single zone takes them";
    press(24);
    zone2_selected.push_back(selected(21));
    seen.push_back(now());
    // Alias, the last entry, dragged to the first place.
    drag(1, 0);
    zone2_selected.push_back(selected(21));
    seen.push_back(now());
    // A drag from outside the entries moves nothing.
    drag(5, 0);
    seen.push_back(now());
    // Zone toggles: 1 and 2 redraw the sample, 3 does not.
    for (int16_t box : {14, 16, 15}) {
      validate_sample();
      press(box);
      redrawn.push_back(sample_invalid());
    }
    press(15);
    type_into(46, "0");
    type_into(48, "25");
    height_shown = item_text(48);
    type_into(50, "");
    seen.push_back(now());
    // Merise draws stores with the first zone as a column.
    EXPECT_EQ(checked(35), 1);
    EXPECT_TRUE(enabled(40));
    EXPECT_EQ(checked(40), 1) << "zone 1's separator";
    EXPECT_FALSE(enabled(37));
    click(34);
  });
  steps_.push_back([&] {
    EXPECT_EQ(checked(34), 1);
    EXPECT_EQ(checked(35), 0);
    EXPECT_TRUE(enabled(37));
    EXPECT_EQ(checked(37), 1);
    EXPECT_FALSE(enabled(40));
    EXPECT_EQ(checked(40), 0);
    pf_harness_pump();
    save("notation_prefs_22142_changed.png");
    pf_harness_key(VK_RETURN);
  });
  uint32_t before = bd_ws.change_counter;
  ASSERT_EQ(err_protect([&] { symb_prefs_symbol(desk_, &m.presentation, SYMB_MEMBER_STORES); }), 0);
  // Yourdon-DeMarco for stores: zone 2 shows the name, shape 11; Merise:
  // shape 12.
  const seen_t want[] = {
      {"Yourdon-DeMarco", "", "[Inch]", "", "S-", 0, 1, 0, 1, {10}},
      {"Yourdon-DeMarco", "ID", "[Inch]", "", "S-", 0, 1, 0, 1, {10}},
      {"Merise", "", "[Inch]", "", "S-", 1, 1, 0, 1, {11}},
      {"Merise", "", "[Inch]", "", "S-", 1, 1, 0, 2, {11}},
      {"Unknown", "", "[Inch]", "", "S-", 1, 1, 0, 2, {11}},
      {"Unknown", "", "[Inch]", "", "S-", 1, 1, 0, 2, {11}},
      {"Unknown", "", "[Inch]", "0", "", 0, 1, 1, 2, {11}},
  };
  ASSERT_EQ(seen.size(), std::size(want));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].formalism, want[i].formalism);
    EXPECT_EQ(seen[i].zone1, want[i].zone1);
    EXPECT_EQ(seen[i].unit, want[i].unit);
    if (!want[i].width.empty()) {
      EXPECT_EQ(seen[i].width, want[i].width);
    }
    EXPECT_EQ(seen[i].prefix, want[i].prefix);
    EXPECT_EQ(seen[i].active1, want[i].active1);
    EXPECT_EQ(seen[i].active2, want[i].active2);
    EXPECT_EQ(seen[i].active3, want[i].active3);
    EXPECT_EQ(seen[i].zone2, want[i].zone2);
    EXPECT_EQ(seen[i].shape, want[i].shape);
  }
  ASSERT_EQ(zone2_selected.size(), 2u);
  EXPECT_EQ(zone2_selected[0], (std::vector<int32_t>{0, 1})) << "the held Name and the added Alias";
  EXPECT_EQ(zone2_selected[1], (std::vector<int32_t>{0})) << "the moved entry";
  EXPECT_EQ(redrawn, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(height_shown, "20");
  EXPECT_EQ(bd_ws.change_counter, before + 1) << "one transaction";
  EXPECT_EQ(number(m.presentation, pref("s_forme_depot")), 12);
  EXPECT_EQ(number(m.presentation, pref("s_orient_depo")), 0);
  EXPECT_EQ(number(m.presentation, pref("s_larg_depot")), 1);
  EXPECT_EQ(number(m.presentation, pref("s_haut_depot")), 50800);
  EXPECT_FALSE(symb_db::read(&m.presentation, pref("s_dep_prefix")).null1) << "an empty prefix is a text";
  EXPECT_EQ(text(m.presentation, pref("s_dep_prefix")), "");
  // Merise for stores: zones 1 and 2 shown, zone 1 left and with a line.
  EXPECT_EQ(zone(m, SYMB_CONCEPT_STORE, 1), "0 1 1:");
  EXPECT_EQ(zone(m, SYMB_CONCEPT_STORE, 2), "1 0 0: 40604@100 40602@200");
  EXPECT_EQ(zone(m, SYMB_CONCEPT_STORE, 3), "1 0 0:");

  // Cancel after changes: nothing written.
  steps_.push_back([&] {
    dialog_ = GetActiveWindow();
    seen.push_back(now());
    choose(6, int16_t(SYMB_FORMALISM_MENU + SYMB_GANE_SARSON));
    seen.push_back(now());
    pf_harness_key(VK_ESCAPE);
  });
  before = bd_ws.change_counter;
  ASSERT_EQ(err_protect([&] { symb_prefs_symbol(desk_, &m.presentation, SYMB_MEMBER_STORES); }), 0);
  EXPECT_EQ(bd_ws.change_counter, before);
  ASSERT_EQ(seen.size(), std::size(want) + 2);
  EXPECT_EQ(seen[7].width, "0.000393701") << "1 unit in inches, as written";
  EXPECT_EQ(seen[7].zone2, 2);
  EXPECT_EQ(seen[8].formalism, "Gane-Sarson");
  EXPECT_EQ(seen[8].zone1, "ID");
  EXPECT_EQ(number(m.presentation, pref("s_forme_depot")), 12);
}

// Processes: no prefix control; Gane-Sarson's three zone-2 descriptors,
// "Resources" written with its sort attribute; Yourdon-DeMarco (no zone-2
// descriptors of its own) matches whatever zone 2 holds. External
// entities: the dialog of their own prefix.
TEST_F(SymbolPrefsTest, ProcessesAndExternalEntities) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  std::vector<std::string> shown;
  bool has_prefix = true;
  steps_.push_back([&] {
    dialog_ = GetActiveWindow();
    pf_harness_pump();
    save("notation_prefs_22141.png");
    has_prefix = GetDlgItem(dialog_, 50) != 0;
    shown.push_back(item_text(4));
    choose(6, int16_t(SYMB_FORMALISM_MENU + SYMB_GANE_SARSON));
    shown.push_back(item_text(6) + " " + std::to_string(count(21)) + " " + item_text(20) + " " + item_text(22));
    pf_harness_pump();
    save("notation_prefs_22141_gane_sarson.png");
    pf_harness_key(VK_RETURN);
  });
  ASSERT_EQ(err_protect([&] { symb_prefs_symbol(desk_, &m.presentation, SYMB_MEMBER_PROCESSES); }), 0);
  EXPECT_FALSE(has_prefix);
  EXPECT_EQ(shown, (std::vector<std::string>{"Process Preferences", "Gane-Sarson 3 Numerical ID Resources"}));
  EXPECT_EQ(number(m.presentation, pref("s_forme_proc")), 2);
  EXPECT_EQ(zone(m, SYMB_CONCEPT_PROCESS, 2), "1 0 1: 41606@100 41607@200 41608@300");
  // Resources in zone 2 carry the resources' order.
  symb_symbol_prefs_work w;
  symb_prefs_symbol_read(&m.presentation, SYMB_MEMBER_PROCESSES, &w);
  EXPECT_EQ(symb_prefs_matching_formalism(&w), SYMB_GANE_SARSON);
  w.zone2[0] = 5;  // Resources
  w.zone2_count = 1;
  EXPECT_EQ(symb_prefs_matching_formalism(&w), 0);
  ASSERT_EQ(err_protect([&] { symb_prefs_symbol_write(&m.presentation, &w); }), 0);
  bd_value z2 = symb_zone_find(&m.presentation, 2, SYMB_CONCEPT_PROCESS);
  std::vector<bd_value> d = symb_db::links(&z2, att("zone", "les_descript_aff"));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(number(d[0], att("descript_aff", "no_descript")), SYMB_DESC_PROC_RESOURCES);
  EXPECT_EQ(number(d[0], att("descript_aff", "no_descr_tri")), SYMB_DESC_RESOURCE_ORDER);
  ASSERT_EQ(err_protect([&] { symb_apply_formalism(&m.presentation, SYMB_YOURDON_DEMARCO); }), 0);
  symb_prefs_symbol_read(&m.presentation, SYMB_MEMBER_PROCESSES, &w);
  w.zone2[0] = 5;
  w.zone2[1] = 2;
  w.zone2_count = 2;
  EXPECT_EQ(symb_prefs_matching_formalism(&w), SYMB_YOURDON_DEMARCO);

  steps_.push_back([&] {
    dialog_ = GetActiveWindow();
    pf_harness_pump();
    save("notation_prefs_22143.png");
    shown.push_back(item_text(4) + "|" + item_text(50) + "|" + item_text(6));
    pf_harness_key(VK_ESCAPE);
  });
  ASSERT_EQ(err_protect([&] { symb_prefs_symbol(desk_, &m.presentation, SYMB_MEMBER_ENTITIES); }), 0);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2], "External Entity ID Prefix|EE-|Yourdon-DeMarco");
}

// Each formalism applied to a model reads back, for each kind, as that
// formalism; a prefix longer than the field is cut at 16 characters; the
// justification codes pass between the model's and the dialog's.
TEST_F(SymbolPrefsTest, ReadingMatchesTheAppliedFormalism) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  for (symb_formalism code : {SYMB_GANE_SARSON, SYMB_MERISE, SYMB_YOURDON_DEMARCO}) {
    ASSERT_EQ(err_protect([&] { symb_apply_formalism(&m.presentation, code); }), 0);
    for (symb_symbol_member member : {SYMB_MEMBER_PROCESSES, SYMB_MEMBER_STORES, SYMB_MEMBER_ENTITIES}) {
      SCOPED_TRACE(std::to_string(code) + " " + std::to_string(member));
      symb_symbol_prefs_work w;
      symb_prefs_symbol_read(&m.presentation, member, &w);
      EXPECT_EQ(symb_prefs_matching_formalism(&w), code);
      for (uint32_t k = w.zone2_count; k < 7; ++k) EXPECT_EQ(w.zone2[k], -1);
    }
  }
  ASSERT_EQ(commit([&] {
              uint32_t a = pref("s_ent_prefix");
              set(m.presentation, a, bd_value_text(type_of(a), "ENTITY-PREFIX-FROM-A-FILE-"));
            }),
            0);
  symb_symbol_prefs_work w;
  symb_prefs_symbol_read(&m.presentation, SYMB_MEMBER_ENTITIES, &w);
  EXPECT_STREQ(w.prefix, "ENTITY-PREFIX-FR");
  struct row {
    int16_t stored, dialog;
  } rows[] = {{0, 2}, {1, 1}, {2, 3}};
  for (const row &r : rows) {
    EXPECT_EQ(symb_justification_to_dialog(r.stored), r.dialog);
    EXPECT_EQ(symb_justification_to_stored(r.dialog), r.stored);
  }
  EXPECT_EQ(symb_justification_to_dialog(7), 7);
  int16_t words[5] = {10, 11, 12, 13, 14};
  symb_list_remove_at(words, 4, 5);
  symb_list_insert_at(words, 14, 0, 5);
  EXPECT_EQ(std::vector<int16_t>(words, words + 5), (std::vector<int16_t>{14, 10, 11, 12, 13}));
}

}  // namespace
