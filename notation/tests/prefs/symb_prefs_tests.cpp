// Presentation preferences on models made through the engine: the
// defaults a new presentation gets, the settings record built from them in
// the root diagram's context and shared with the model's other contexts,
// its refresh after a committed change, the redraw of the model's windows,
// and presentations that are no diagram presentations.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <deque>
#include <functional>
#include "framework/fw_item.h"
#include "notation/symb_prefs_dlg.h"
#include "db/bd.h"
#include "notation/symb_prefs.h"
#include "notation/tests/common/symb_fixture.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace {

using namespace symb_test;

class PrefsTest : public SymbTest {
 protected:
  // The settings record of the model's root diagram context.
  mm_handle record_of(const symb_model &m) {
    mm_handle h = diag_context_find(&m.diagram);
    if (!h) return 0;
    diag_context_hold hold(h);
    return symb_context_settings(hold.get());
  }
  uint32_t pref(const char *name) { return att("repres_zelmor", name); }
};

TEST_F(PrefsTest, ANewModelGetsTheDefaultsAndItsSettingsRecord) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  struct row {
    const char *name;
    int32_t value;
  } rows[] = {{"est_diagramme", 1}, {"s_forme_depot", 11}, {"s_forme_ent", 1},   {"s_forme_proc", 3},
              {"s_cproc_aff", 0},   {"s_cadrer_auto", 0},  {"s_haut_depot", 1000}, {"s_haut_ent", 3000},
              {"s_haut_proc", 3000}, {"s_larg_depot", 5000}, {"s_larg_ent", 3000}, {"s_larg_proc", 3000},
              {"s_idhier_aff", 1},  {"s_qual_aff", 1},     {"s_lib_flu_aff", 1},  {"s_no_depot", 1},
              {"s_no_ent", 1},      {"s_no_flux", 1},      {"s_orient_depo", 1},  {"s_orient_ent", 0},
              {"s_orient_proc", 0}, {"s_sep_niveau", '.'}};
  for (const row &r : rows) EXPECT_EQ(number(m.presentation, pref(r.name)), r.value) << r.name;
  EXPECT_EQ(text(m.presentation, pref("s_dep_prefix")), "S-");
  EXPECT_EQ(text(m.presentation, pref("s_ent_prefix")), "EE-");
  EXPECT_EQ(text(m.presentation, pref("s_flux_prefix")), "F-");
  mm_handle h = record_of(m);
  ASSERT_NE(h, 0u) << "the root diagram's context holds the record";
  symb_prefs_lock s(h);
  EXPECT_EQ(s->shape[SYMB_KIND_STORE], 11);
  EXPECT_EQ(s->shape[SYMB_KIND_ENTITY], 1);
  EXPECT_EQ(s->shape[SYMB_KIND_PROCESS], 3);
  EXPECT_EQ(s->width[SYMB_KIND_STORE], 5000);
  EXPECT_EQ(s->height[SYMB_KIND_STORE], 1000);
  EXPECT_EQ(s->width[SYMB_KIND_PROCESS], 3000);
  EXPECT_EQ(s->height[SYMB_KIND_ENTITY], 3000);
  EXPECT_EQ(s->columns[SYMB_KIND_STORE], 1);
  EXPECT_EQ(s->columns[SYMB_KIND_PROCESS], 0);
  EXPECT_EQ(s->hier_ids, 1);
  EXPECT_EQ(s->labels_shown, 1);
  EXPECT_EQ(s->level_separator, '.');
  EXPECT_STREQ(s->prefix[SYMB_PREFIX_STORE], "S-");
  EXPECT_STREQ(s->prefix[SYMB_PREFIX_ENTITY], "EE-");
  EXPECT_STREQ(s->prefix[SYMB_PREFIX_FLOW], "F-");
  for (mm_handle z : s->zones) EXPECT_NE(z, 0u) << "the default zones are compiled";
}

// Preferences already set are kept (but for what the new model's formalism
// then writes: its shapes); the record is made from them. A prefix longer
// than the record's field is cut at 16 characters.
TEST_F(PrefsTest, SetPreferencesAreKeptAndLongPrefixesCut) {
  symb_model m;
  ASSERT_EQ(commit([&] {
              m = make_model();
              set(m.presentation, pref("s_forme_proc"), bd_value_u16(type_of(pref("s_forme_proc")), 9));
              set(m.presentation, pref("s_larg_depot"), bd_value_u32(type_of(pref("s_larg_depot")), 7777));
              bd_value p = bd_value_text(type_of(pref("s_ent_prefix")), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
              set(m.presentation, pref("s_ent_prefix"), p);
            }),
            0);
  EXPECT_EQ(number(m.presentation, pref("s_forme_proc")), 3) << "Yourdon-DeMarco's process shape";
  EXPECT_EQ(number(m.presentation, pref("s_larg_depot")), 7777);
  EXPECT_EQ(number(m.presentation, pref("s_forme_ent")), 1) << "the others get their defaults";
  symb_prefs_lock s(record_of(m));
  ASSERT_TRUE(s.get());
  EXPECT_EQ(s->shape[SYMB_KIND_PROCESS], 3);
  EXPECT_EQ(s->width[SYMB_KIND_STORE], 7777);
  EXPECT_STREQ(s->prefix[SYMB_PREFIX_ENTITY], "ABCDEFGHIJKLMNOP");
}

TEST_F(PrefsTest, APresentationThatIsNoDiagramGetsNothing) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(0); }), 0);
  EXPECT_EQ(number(m.presentation, pref("s_forme_proc")), -1);
  EXPECT_EQ(number(m.presentation, pref("s_larg_proc")), -1);
  EXPECT_EQ(record_of(m), 0u);
  mm_handle h = diag_context_ensure(&m.diagram);
  EXPECT_EQ(symb_prefs_handle(ctx(h)), 0u);
}

// After a committed change the record holds the new values; the model's
// shown windows are invalidated for the display preferences.
TEST_F(PrefsTest, ACommittedChangeRefreshesTheRecordAndRedrawsTheWindows) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  mm_handle h = diag_context_find(&m.diagram);
  ASSERT_NE(h, 0u);
  HWND w = ctx(h)->window;
  ASSERT_NE(w, HWND(0));
  pf_harness_pump();
  ValidateRect(w, nullptr);
  RECT r{};
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  ASSERT_EQ(commit([&] {
              set(m.presentation, pref("s_orient_proc"), bd_value_u16(type_of(pref("s_orient_proc")), 1));
              set(m.presentation, pref("s_haut_ent"), bd_value_u32(type_of(pref("s_haut_ent")), 4321));
              bd_value p = bd_value_text(type_of(pref("s_flux_prefix")), "FL-");
              set(m.presentation, pref("s_flux_prefix"), p);
            }),
            0);
  {
    symb_prefs_lock s(record_of(m));
    ASSERT_TRUE(s.get());
    EXPECT_EQ(s->columns[SYMB_KIND_PROCESS], 1);
    EXPECT_EQ(s->height[SYMB_KIND_ENTITY], 4321);
    EXPECT_STREQ(s->prefix[SYMB_PREFIX_FLOW], "FL-");
  }
  EXPECT_TRUE(GetUpdateRect(w, &r, FALSE)) << "the window is redrawn";
  // A size is no display preference: the record follows, the window is
  // not invalidated.
  pf_harness_pump();
  ValidateRect(w, nullptr);
  ASSERT_EQ(commit([&] {
              set(m.presentation, pref("s_larg_ent"), bd_value_u32(type_of(pref("s_larg_ent")), 1234));
            }),
            0);
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  symb_prefs_lock s(record_of(m));
  EXPECT_EQ(s->width[SYMB_KIND_ENTITY], 1234);
}

// A context built before the root diagram's has no record of its own: the
// accessor takes the root context's (building that context when needed)
// and keeps it, so that every context of the model shares one record.
TEST_F(PrefsTest, AChildDiagramContextBuiltFirstSharesTheRootRecord) {
  symb_model m;
  bd_value child;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  err_code c = commit([&] { child = make_child_diagram(m); });
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << v.code << " " << v.relation << "." << v.attr;
  }
  ASSERT_EQ(c, 0);
  mm_handle root = diag_context_find(&m.diagram);
  ASSERT_NE(root, 0u);
  mm_handle record = record_of(m);
  ASSERT_NE(record, 0u);
  // Drop both contexts and the record, then build the child's first.
  diag_context_drop(&m.diagram);
  diag_context_drop(&child);
  symb_prefs_sweep();
  mm_handle ch = diag_context_ensure(&child);
  ASSERT_NE(ch, 0u);
  EXPECT_EQ(symb_context_settings(ctx(ch)), 0u);
  mm_handle got = symb_prefs_handle(ctx(ch));
  ASSERT_NE(got, 0u) << "drawing finds a record";
  EXPECT_EQ(symb_context_settings(ctx(ch)), got) << "and keeps it";
  EXPECT_EQ(record_of(m), got) << "the root diagram's context shares it";
  EXPECT_EQ(symb_kind_value(ctx(ch), rel("rg_depot")), 11);
  EXPECT_EQ(symb_kind_value(ctx(ch), rel("rg_ent_ext")), 1);
  EXPECT_EQ(symb_kind_value(ctx(ch), rel("rg_proc")), 3);
  EXPECT_EQ(symb_kind_value(ctx(ch), rel("rg_flux")), 0);
}

TEST_F(PrefsTest, SizesTakeWholeCentimetresAndTheNullProviderClears) {
  struct row {
    const char *text;
    int32_t units;
  } rows[] = {{"3.5", 3000}, {"5", 5000}, {"1", 1000}, {"0.9", 0}, {"", 0}, {"-2", 0}, {"x", 0}};
  for (const row &r : rows) EXPECT_EQ(symb_size_from_text(r.text), r.units) << r.text;
  uint16_t words[4] = {8, 1, 2, 3};
  uint32_t a = 7, b = 9;
  EXPECT_EQ(symb_null_provider(words, &a, &b), 0);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);
}


// Process ID Preferences by injected input: the model's choice shown, the
// separator's controls hidden; OK after choosing Simple ID writes the flag
// and the separator as read in one transaction; Cancel writes nothing.
TEST_F(PrefsTest, ProcessIdPreferencesWriteOnlyTheChoice) {
  symb_model m;
  ASSERT_EQ(commit([&] { m = make_model(); }), 0);
  HWND dialog = 0;
  std::deque<std::function<void()>> steps;
  pf_harness_on_idle([&] {
    if (steps.empty()) return false;
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    return true;
  });
  auto checked = [&](int16_t id) {
    int16_t on = -1;
    dlg_get_check(dialog, id, &on);
    return on;
  };
  auto click = [&](int16_t id) {
    HWND item = GetDlgItem(dialog, id);
    RECT r;
    GetClientRect(item, &r);
    pf_harness_click_client(item, 4, r.bottom / 2);
  };
  steps.push_back([&] {
    dialog = GetActiveWindow();
    ASSERT_NE(dialog, desk_);
    EXPECT_EQ(checked(8), 1) << "hierarchical in a new model";
    EXPECT_EQ(checked(9), 0);
    for (int16_t id : {5, 6, 7}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(dialog, stress && *stress ? "notation_process_id_stress.png"
                                                              : "notation_process_id.png"));
    click(9);
  });
  steps.push_back([&] {
    EXPECT_EQ(checked(8), 0);
    EXPECT_EQ(checked(9), 1);
    pf_harness_key(VK_RETURN);
  });
  uint32_t before = bd_ws.change_counter;
  ASSERT_EQ(err_protect([&] { symb_prefs_process_id(desk_, &m.presentation); }), 0);
  EXPECT_EQ(bd_ws.change_counter, before + 1) << "one transaction";
  EXPECT_EQ(number(m.presentation, pref("s_idhier_aff")), 0);
  EXPECT_EQ(number(m.presentation, pref("s_sep_niveau")), '.') << "written back as read";

  steps.push_back([&] {
    dialog = GetActiveWindow();
    EXPECT_EQ(checked(9), 1) << "the model's choice";
    click(8);
  });
  steps.push_back([&] { pf_harness_key(VK_ESCAPE); });
  before = bd_ws.change_counter;
  ASSERT_EQ(err_protect([&] { symb_prefs_process_id(desk_, &m.presentation); }), 0);
  EXPECT_EQ(bd_ws.change_counter, before);
  EXPECT_EQ(number(m.presentation, pref("s_idhier_aff")), 0);
  pf_harness_on_idle(nullptr);
}

}  // namespace
