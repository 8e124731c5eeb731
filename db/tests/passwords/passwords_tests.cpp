// The password prompt (dialog 9003) through the headless harness: verify
// and set mode step by step, the error path, and the star line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/scramble.h"
#include "db/modfile.h"
#include "framework/fw_item.h"
#include "framework/tests/dialogs/dlg_fixture.h"
#include "platform/harness.h"
#include "platform/testmode.h"

using namespace dlg_test;

namespace {

std::string scrambled(const std::string &t) {
  std::string s = t;
  s.push_back(0);
  txt_scramble(s.data());
  s.pop_back();
  return s;
}

std::string item_text(int16_t id) {
  char buf[256] = {};
  GetWindowText(dlg_item(GetActiveWindow(), id), buf, sizeof buf);
  return buf;
}

// A CODE value holding the scrambled text (handle size = length + 1).
bd_value code_value(const std::string &text) {
  bd_value v;
  if (text.empty()) return v;
  std::string s = scrambled(text);
  mm_handle h = mm_alloc(1, uint32_t(s.size() + 1));
  std::memcpy(mm_deref(h, 1), s.c_str(), s.size() + 1);
  v.null1 = 0;
  v.set_h1(h);
  return v;
}

std::string value_text(const bd_value &v) {
  if (v.null1) return "NULL";
  uint32_t n = mm_size(v.h1());
  return std::string(static_cast<const char *>(mm_deref(v.h1(), 0)), n - 1);
}

}  // namespace

class PasswordTest : public DialogTest {
 protected:
  void type_and_ok(const std::string &text) {
    steps_add([text] { pf_harness_type(text.c_str()); });
    steps_add([this] { click(1); });
  }
  void steps_add(std::function<void()> f) { steps.push_back(std::move(f)); }
  static void click(int16_t id) {
    HWND c = dlg_item(GetActiveWindow(), id);
    RECT r{};
    GetClientRect(c, &r);
    pf_harness_click_client(c, r.right / 2, r.bottom / 2);
  }
  int16_t run(bd_value *value, const std::string *stored, int16_t mode = MODFILE_PROMPT_OPEN) {
    on_idle(steps);
    int16_t r = modfile_password_prompt(0, value, stored ? reinterpret_cast<const uint8_t *>(stored->data()) : nullptr,
                                        stored ? uint16_t(stored->size()) : 0, mode);
    steps.clear();
    EXPECT_FALSE(stuck_) << "the prompt did not close";
    return r;
  }
  std::vector<std::function<void()>> steps;
};

// Verify mode: the stored scrambled text and its length (a NUL inside the
// scrambled bytes is compared like any other byte).
TEST_F(PasswordTest, VerifyModeComparesLengthAndBytes) {
  const std::string stored = scrambled("abc");
  std::string prompt;
  steps_add([&] { prompt = item_text(5); });
  type_and_ok("abc");
  EXPECT_EQ(run(nullptr, &stored), 1);
  EXPECT_EQ(prompt, "Enter the Open password");

  steps_add([&] { prompt = item_text(5); });
  type_and_ok("abc");
  EXPECT_EQ(run(nullptr, &stored, MODFILE_PROMPT_SAVE), 1);
  EXPECT_EQ(prompt, "Enter the Save password");

  // A stored text of length 0 is accepted without a dialog.
  const std::string empty;
  EXPECT_EQ(run(nullptr, &empty), 1);

  // A stored text longer than any typed password never matches.
  const std::string damaged(300, 'x');
  type_and_ok(std::string(240, 'x'));
  steps_add([] { click(2); });
  EXPECT_EQ(run(nullptr, &damaged), 0);
}

// A wrong password: the message, OK hidden, a beep; typing then only beeps
// and the stars stay; the prompt refuses.
TEST_F(PasswordTest, WrongPasswordRefusesAndTypingOnlyBeeps) {
  const std::string stored = scrambled("abc");
  std::string message, stars_before, stars_after;
  bool ok_shown = true;
  size_t beeps = 0, beeps_after = 0;
  type_and_ok("abd");
  steps_add([&] {
    message = item_text(5);
    ok_shown = IsWindowVisible(dlg_item(GetActiveWindow(), 1));
    stars_before = item_text(7);
    beeps = pf_beep_log().size();
    pf_harness_type("zz");
  });
  steps_add([&] {
    stars_after = item_text(7);
    beeps_after = pf_beep_log().size();
    click(2);
  });
  EXPECT_EQ(run(nullptr, &stored), 0);
  EXPECT_EQ(message, "This is not the correct password");
  EXPECT_FALSE(ok_shown);
  EXPECT_GE(beeps, 1u);
  EXPECT_EQ(beeps_after, beeps + 2);
  EXPECT_EQ(stars_after, stars_before);
}

// Set mode, as a table of steps: what is typed at each OK, the result and
// the value afterwards.
TEST_F(PasswordTest, SetModeSteps) {
  struct row {
    const char *what;
    std::string old_password;
    std::vector<std::string> typed;
    bool cancel_at_end;
    int16_t result;
    std::string after;   // plain text, "NULL" for none
    std::vector<std::string> prompts;
  };
  const row rows[] = {
      {"new password", "", {"new1", "new1"}, false, 1, "new1", {"Enter your new password", "Reenter your password"}},
      {"with the old one", "old", {"old", "n2", "n2"}, false, 1, "n2",
       {"Enter your old password", "Enter your new password", "Reenter your password"}},
      {"wrong old one", "old", {"olt"}, true, 0, "old", {"Enter your old password", "This is not the correct password"}},
      {"confirmation differs", "old", {"old", "a", "b"}, true, 0, "old",
       {"Enter your old password", "Enter your new password", "Reenter your password",
        "The password has not been changed"}},
      {"empty confirmation", "old", {"old", "", ""}, false, 1, "NULL",
       {"Enter your old password", "Enter your new password", "Reenter your password"}},
  };
  for (const row &r : rows) {
    bd_value v = code_value(r.old_password);
    const mm_handle old_handle = v.null1 ? 0 : v.h1();
    std::vector<std::string> prompts;
    for (const std::string &t : r.typed) {
      steps_add([&prompts] { prompts.push_back(item_text(5)); });
      type_and_ok(t);
    }
    if (r.cancel_at_end) {
      steps_add([&prompts] {
        prompts.push_back(item_text(5));
        click(2);
      });
    }
    EXPECT_EQ(run(&v, nullptr), r.result) << r.what;
    EXPECT_EQ(prompts, r.prompts) << r.what;
    const std::string expected = r.after == "NULL" ? "NULL" : scrambled(r.after);
    EXPECT_EQ(value_text(v), expected) << r.what;
    if (!v.null1 && v.h1() != old_handle) mm_free(v.h1(), 0);
    if (old_handle) mm_free(old_handle, 0);
  }
}

// The star line while typing, kept as a picture.
TEST_F(PasswordTest, StarsFollowTheTyping) {
  desktop();
  const std::string stored = scrambled("secret");
  std::string stars;
  LONG style = 0;
  steps_add([] { pf_harness_type("secr"); });
  steps_add([&] {
    stars = item_text(7);
    style = GetWindowLong(dlg_item(GetActiveWindow(), 6), GWL_STYLE);
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(GetActiveWindow(),
                                    stress && *stress ? "modfile_prompt_stress.png" : "modfile_prompt.png"));
    click(2);
  });
  EXPECT_EQ(run(nullptr, &stored), 0);
  EXPECT_EQ(stars, "****");
  // The edit that takes the keystrokes refuses copy and cut.
  EXPECT_NE(style & ES_PASSWORD, 0);
}

// ---- The passwords dialog ------------------------------------------------------------------

#include "base/env.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_lookup.h"
#include "platform/kernel.h"

const pf_resource_set *zav_mini_resources();

// The dialog on a t of the mini schema: t.pwd stands for the open
// password, t.texte for the save password and t.etat for the first-save
// flag (a 16-bit value like BOOL).
class PasswordsDialogTest : public PasswordTest {
 protected:
  void SetUp() override {
    PasswordTest::SetUp();
    pf_resources_add(zav_mini_resources());
    before_engine_ = mm_stats_get().live_handles;
    schema_registry_init();
    bd_group_init();
    txt_module_init();
    schema_set_load(1000, bd_proc_resolver, nullptr);
    // What the engine's modules keep for their life is not the test's (as
    // in the engine's own fixture): the count starts here.
    engine_handles_ = mm_stats_get().live_handles;
    bd_db_create(0);
    T = schema_relation_by_name("t");
    P = schema_relation_by_name("projet");
    bd_tx_begin();
    bd_value p, t;
    bd_call_ajouter(&p, P);
    bd_value nom = bd_value_text(bd_domain(VAL_IDENT), "P");
    bd_call_modifier(&p, schema_relation_attr_by_name(P, "nom"), &nom);
    bd_call_ajouter(&t, T);
    bd_value code = bd_value_text(bd_domain(VAL_IDENT), "T");
    bd_call_modifier(&t, attr("code"), &code);
    bd_value link = bd_value_occ(p.h1());
    bd_call_modifier(&t, attr("le_projet"), &link);
    bd_tx_end();
    t_ = t;
  }
  void TearDown() override {
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    EXPECT_EQ(mm_stats_get().live_handles, engine_handles_) << "handles leaked";
    txt_module_term();
    bd_group_term();
    schema_registry_term();
    // A handle the engine's modules keep past their end is theirs.
    handles_ += mm_stats_get().live_handles - before_engine_;
    PasswordTest::TearDown();
  }
  uint32_t attr(const char *name) { return schema_relation_attr_by_name(T, name); }
  bd_value read(const char *name) {
    bd_value o = t_, out;
    bd_call_consulter(&o, attr(name), &out);
    return out;
  }
  void run_dialog() {
    on_idle(steps);
    modfile_passwords_dialog(0, &t_, attr("pwd"), attr("texte"), attr("etat"));
    steps.clear();
    EXPECT_FALSE(stuck_);
  }
  uint32_t T = 0, P = 0;
  bd_value t_;
  uint64_t engine_handles_ = 0, before_engine_ = 0;
};

TEST_F(PasswordsDialogTest, OkWritesTheChangedPasswordAndTheFlag) {
  int16_t ticked = -1;
  steps_add([&] {
    dlg_get_check(GetActiveWindow(), 6, &ticked);
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(GetActiveWindow(),
                                    stress && *stress ? "modfile_passwords_stress.png" : "modfile_passwords.png"));
    click(4);
  });
  type_and_ok("open1");
  type_and_ok("open1");
  steps_add([] { click(1); });
  run_dialog();
  EXPECT_EQ(ticked, 1);   // never set: ticked
  EXPECT_EQ(value_text(read("pwd")), scrambled("open1"));
  EXPECT_TRUE(read("texte").null1);
  EXPECT_EQ(bd_rd16(read("etat").data1, 0), 1);
}

TEST_F(PasswordsDialogTest, CancelWritesNothing) {
  steps_add([] { click(5); });
  type_and_ok("save1");
  type_and_ok("save1");
  steps_add([] { click(2); });
  run_dialog();
  EXPECT_TRUE(read("pwd").null1);
  EXPECT_TRUE(read("texte").null1);
  EXPECT_TRUE(read("etat").null1);
}
