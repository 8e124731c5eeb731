// The repository documents' tests' fixture: the editor started from the
// program's module table, run in a directory of the test's own, with the
// menu commands, the file dialogs' typed input, the data bases' projects
// and keys and the password prompt at hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "base/mm.h"
#include "base/scramble.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_set.h"
#include "db/tests/common/bd_fixture.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/mod_class.h"
#include "model/tests/common/app_fixture.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "repository/repo_dialogs.h"
#include "repository/repo_document.h"
#include "repository/repo_module.h"

namespace app_test {
namespace repo_docs {

namespace fs = std::filesystem;
using namespace schema_col;

namespace fs = std::filesystem;
using namespace schema_col;

inline uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }

inline std::string text_of(HWND w) {
  char buf[256] = {};
  GetWindowText(w, buf, sizeof buf);
  return buf;
}
inline std::string item(HWND w, int16_t id) {
  char buf[256] = {};
  dlg_get_text(w, id, buf, sizeof buf);
  return buf;
}
inline std::string file_bytes(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline std::string list_text(uint16_t list, uint16_t entry) {
  char buf[256] = {};
  env_table_string(buf, sizeof buf, list, entry);
  return buf;
}

// Writes a value into an occurrence of the current data base in one
// transaction.
inline void write(bd_value occ, const char *relation, const char *attribute, bd_value v) {
  bd_tx_begin();
  bd_call_modifier(&occ, att(relation, attribute), &v);
  bd_tx_end();
}
inline void write_text(const bd_value &occ, const char *relation, const char *attribute, const char *text) {
  write(occ, relation, attribute, bd_value_text(type_of(att(relation, attribute)), text));
}
// A CODE value holding the scrambled password.
inline bd_value code_value(const char *relation, const char *attribute, const std::string &typed) {
  std::string s = typed;
  s.push_back(0);
  txt_scramble(s.data());
  s.pop_back();
  bd_value v;
  v.domain = type_of(att(relation, attribute));
  v.null1 = 0;
  mm_handle h = mm_alloc(1, uint32_t(s.size() + 1));
  uint8_t *p = static_cast<uint8_t *>(mm_deref(h, 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  v.set_h1(h);
  return v;
}
// The 6-byte internal key of an occurrence, as bytes.
inline std::string key_of(const bd_value &occ, const char *relation) {
  bd_value o = occ, v;
  bd_call_consulter(&o, att(relation, "cle"), &v);
  return v.null1 ? "NULL" : std::string(reinterpret_cast<const char *>(v.data1), 6);
}

// The password the prompt is given, and how often it was asked.
inline std::string g_typed;
inline int g_prompts = 0;
inline int16_t typed_prompt(HWND, bd_value *, const uint8_t *stored, uint16_t len, int16_t mode) {
  ++g_prompts;
  std::string s = g_typed;
  s.push_back(0);
  txt_scramble(s.data());
  s.pop_back();
  return mode == MODFILE_PROMPT_SAVE && s == std::string(reinterpret_cast<const char *>(stored), len);
}

class RepoDocumentTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    saved_cwd_ = fs::current_path();
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = saved_cwd_.string() + "/repo_test_files/" + t->name() + (mm_stress_flags() ? ".stress" : "");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    _chdir(dir_.c_str());
    g_typed.clear();
    g_prompts = 0;
    modfile_password_prompt_proc = typed_prompt;
  }
  void TearDown() override {
    modfile_password_prompt_proc = modfile_password_prompt;
    mm_stress_fail_alloc(0);
    AppTest::TearDown();
    _chdrive(3);
    fs::current_path(saved_cwd_);
    if (!HasFailure()) fs::remove_all(dir_);
  }
  std::string png(const char *name) {
    return saved_cwd_.string() + "/" + name + (mm_stress_flags() ? "_stress.png" : ".png");
  }
  std::string path(const char *name) { return dir_ + "/" + name; }

  // A command of the menu bar, as the bar sends it: the active window
  // first, then its parents.
  static void command(int16_t id) { PostMessage(fw_desktop, WM_COMMAND, WPARAM(uint16_t(id)), 0); }
  // A command sent at once to the repository window: its handler's answer.
  static int16_t window_command(int16_t id) {
    fm_message m = fm_make(FM_MENU);
    m.menu.action = id;
    return fw_send(repo_first_window(), &m);
  }
  static mm_handle doc() { return repo_document_of_window(repo_first_window()); }
  static repo_document *d() { return repo_doc(doc()); }
  static int16_t template_of(HWND w) {
    mm_handle r = fw_find_record(w);
    if (!r) return 0;
    fw_record_lock l(r);
    return l->template_id;
  }
  // The file dialog up: the name typed into its File field, then Enter.
  static std::function<void()> type_file(const std::string &name) {
    return [name] {
      HWND dlg = GetActiveWindow();
      EXPECT_TRUE(template_of(dlg) == 80 || template_of(dlg) == 81) << "a file dialog is up";
      SetWindowText(GetDlgItem(dlg, 3), name.c_str());
      pf_harness_key(VK_RETURN);
    };
  }
  // The dialog of the template up (the active window): its button pressed.
  static std::function<void()> press(int16_t dialog, int16_t button) {
    return [dialog, button] {
      HWND d = GetActiveWindow();
      EXPECT_EQ(template_of(d), dialog) << "dialog " << dialog << " is up";
      fm_message m = fm_make(FM_ACTION);
      m.action.action = button;
      fw_send(d, &m);
    };
  }
  // The project of the data base.
  static bd_value project_of(uint32_t db) {
    uint32_t previous = bd_db_current();
    bd_db_select(db);
    bd_value p;
    mm_handle table = *bd_rel_occ_table(rel("projet"));
    for (int32_t i = 0, n = table ? tab_count(table) : 0; i < n && p.null1; ++i) {
      mm_handle h = 0;
      tab_read(table, i, &h, 1);
      bd_value o = bd_value_occ(h);
      if (h && bd_occ_state(&o) == 1) p = o;
    }
    if (previous) bd_db_select(previous);
    return p;
  }
  // The model's data base (the one instance no repository document holds).
  static uint32_t model_db() {
    for (uint32_t db : bd_instance_list())
      if (!repo_document_of_db(db)) return db;
    return 0;
  }
  // State of a popup item of the bar on show, after the menu's set-up.
  static int16_t item_state(int16_t id) {
    SendMessage(fw_desktop, WM_INITMENU, WPARAM(GetMenu(fw_desktop)), 0);
    HMENU bar = GetMenu(fw_desktop);
    return menu_get_item_state(&bar, id);
  }
  // The steps end with the desktop closed, saying No to every question.
  std::function<void()> quit() {
    return [this] {
      answer_ = 4;
      PostMessage(fw_desktop, WM_CLOSE, 0, 0);
    };
  }

  std::string dir_;
  fs::path saved_cwd_;
};

}  // namespace repo_docs
}  // namespace app_test
