// Opening, saving and closing models through the program's own commands:
// File > Save, Save As, Close and Open posted as menu commands to the
// desktop, the file dialogs and the save question answered by injected
// input, the save password through the readers' prompt hook, a failing
// write through the file layer's fault hook.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/scramble.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace schema_col;
using diag_test::DiagTest;

using diag_test::att;
using diag_test::get;
using diag_test::rel;
using diag_test::set;
using diag_test::type_of;

std::string file_bytes(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The password typed at the prompt, and how often it was asked.
std::string g_typed;
int g_prompts = 0;
int16_t typed_prompt(HWND, bd_value *, const uint8_t *stored, uint16_t len, int16_t mode) {
  ++g_prompts;
  std::string s = g_typed;
  s.push_back(0);
  txt_scramble(s.data());
  s.pop_back();
  return mode == MODFILE_PROMPT_SAVE && s == std::string(reinterpret_cast<const char *>(stored), len);
}

std::vector<std::string> g_file_errors;
void record_file_error(const char *t) { g_file_errors.push_back(t); }

bool g_fail_writes = false;
int failing_writes(fic_call call, const char *path) {
  return g_fail_writes && call == fic_call::open && std::strstr(path, "SCRATCH") ? ENOSPC : 0;
}

class FileTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    if (HasFatalFailure()) return;
    saved_cwd_ = fs::current_path();
    dir_ = std::string(pf_temp_dir()) + "/diag_file";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    _chdir(dir_.c_str());
    g_typed.clear();
    g_prompts = 0;
    g_file_errors.clear();
    g_fail_writes = false;
    modfile_password_prompt_proc = typed_prompt;
    fic_error_box = record_file_error;
    fic_set_fault_hook(failing_writes);
    start_presentation();
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    stop_presentation();
    modfile_password_prompt_proc = modfile_password_prompt;
    fic_error_box = nullptr;
    fic_set_fault_hook(nullptr);
    DiagTest::TearDown();
    _chdrive(3);
    fs::current_path(saved_cwd_);
    fs::remove_all(dir_);
  }

  // A committed model (project "Proj", represent "Model_1" version "1.0")
  // with n shown diagrams, stamped as a new model is: not modified.
  uint32_t make_model(int n = 1) {
    uint32_t instance = bd_call_db_create(schema_current_handle());
    bd_db_select(instance);
    err_code code = err_protect([&] {
      bd_tx_begin();
      bd_value project, represent, root;
      bd_call_ajouter(&project, rel("projet"));
      bd_call_ajouter(&represent, rel("represent"));
      bd_call_ajouter(&root, rel("repres_zelmor"));
      set(project, att("projet", "nom"), bd_value_text(type_of(att("projet", "nom")), "Proj"));
      set(represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "Model_1"));
      set(represent, att("represent", "version"), bd_value_text(type_of(att("represent", "version")), "1.0"));
      set(represent, att("represent", "le_projet"), project);
      set(root, att("repres_zelmor", "le_projet"), project);
      set(root, att("repres_zelmor", "le_represent"), represent);
      for (int i = 0; i < n; ++i) {
        bd_value diagram;
        bd_call_ajouter(&diagram, rel("diagramme"));
        set(diagram, att("diagramme", "le_repres_zelmor"), root);
        set(diagram, att("diagramme", "numero"), bd_value_u32(type_of(att("diagramme", "numero")), uint32_t(i + 1)));
      }
      bd_tx_end();
      diag_load_model_contexts(instance);
    });
    EXPECT_EQ(code, 0) << "the model commits";
    return instance;
  }

  mm_handle first_context() {
    if (!tab_count(diag_contexts)) return 0;
    mm_handle h = 0;
    tab_read(diag_contexts, 0, &h, 1);
    return h;
  }
  diag_context *ctx(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
  bd_value root() { return ctx(first_context())->root; }
  bd_value represent() { return ctx(first_context())->represent; }

  // A change committed in the model of the first context.
  void change(const char *name) {
    bd_db_select(ctx(first_context())->model);
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                set(represent(), att("represent", "alias"), bd_value_text(type_of(att("represent", "alias")), name));
                bd_tx_end();
              }),
              0);
  }

  // A menu command as the menu bar sends it.
  void command(int16_t id) {
    PostMessage(desk_, WM_COMMAND, WPARAM(uint16_t(id)), 0);
    pf_harness_pump();
  }
  static int16_t template_of(HWND w) {
    mm_handle r = fw_find_record(w);
    if (!r) return 0;
    fw_record_lock l(r);
    return l->template_id;
  }
  // The file dialog: the name typed into its File field and Enter.
  static std::function<void()> type_file(const std::string &name) {
    return [name] {
      HWND d = GetActiveWindow();
      EXPECT_TRUE(template_of(d) == 80 || template_of(d) == 81) << "a file dialog is up";
      SetWindowText(GetDlgItem(d, 3), name.c_str());
      pf_harness_key(VK_RETURN);
    };
  }
  // The message box: its text remembered, then a click on the button.
  std::function<void()> answer_box(int16_t button) {
    return [this, button] {
      HWND box = GetActiveWindow();
      ASSERT_EQ(template_of(box), 50) << "the message box is up";
      fw_message_box_block *b = nullptr;
      fw_get_user_data(box, 0, sizeof b, &b);
      box_texts_.push_back(b ? b->text : "");
      RECT r{};
      GetWindowRect(GetDlgItem(box, button), &r);
      pf_harness_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
  }
  int32_t document_windows() {
    int32_t n = 0;
    for (int32_t i = 0, c = tab_count(fw_registry); i < c; ++i) {
      HWND w = 0;
      tab_read(fw_registry, i, &w, 1);
      int16_t k = 0;
      if (fw_find_record(w) && fw_get_kind(w, &k) == FW_KIND_DOCUMENT) ++n;
    }
    return n;
  }
  std::string path(const char *name) { return dir_ + "/" + name; }

  std::string dir_;
  fs::path saved_cwd_;
  std::vector<std::string> box_texts_;
};

// Save (a first save asks for the name), Close, Open and Save As through
// the menus: the model comes back with its diagrams, windows and places,
// not modified, and the file written again is the same byte for byte.
TEST_F(FileTest, SaveCloseOpenAndSaveAsKeepTheModelExactly) {
  make_model(2);
  pf_harness_pump();
  ASSERT_EQ(document_windows(), 2);
  on_idle({type_file("first")});
  command(517);
  ASSERT_TRUE(fs::exists(path("first.ZAV"))) << "Save asks for the name and adds the extension";
  mm_handle h = first_context();
  EXPECT_EQ(diag_model_modified(h), 0) << "a saved model is not modified";
  fic_ref f = nullptr;
  ASSERT_EQ(diag_model_file_find(ctx(h)->model, nullptr, &f), 1);
  char buf[4096] = {};
  fic_path_copy(&f, buf, sizeof buf, 1);
  EXPECT_EQ(std::string(buf), path("first.ZAV"));
  // The places the windows had, as written into the diagrams.
  std::vector<std::string> places;
  for (int32_t i = 0; i < tab_count(diag_contexts); ++i) {
    mm_handle c = 0;
    tab_read(diag_contexts, i, &c, 1);
    bd_db_select(ctx(c)->model);
    bd_value pos = get(ctx(c)->diagram, att("diagramme", "pos"));
    EXPECT_FALSE(pos.null1) << "Save writes each window's place";
    places.push_back(std::string(reinterpret_cast<const char *>(pos.data1), 16));
  }
  const std::string first = file_bytes(path("first.ZAV"));

  command(516);  // Close: nothing changed, nothing asked
  EXPECT_TRUE(box_texts_.empty());
  EXPECT_TRUE(bd_instance_list().empty());
  EXPECT_EQ(tab_count(diag_contexts), 0);
  EXPECT_EQ(document_windows(), 0);

  on_idle({type_file("first.ZAV")});
  command(514);  // Open, from the desktop
  ASSERT_EQ(bd_instance_list().size(), 1u);
  ASSERT_EQ(tab_count(diag_contexts), 2);
  pf_harness_pump();
  EXPECT_EQ(document_windows(), 2);
  h = first_context();
  EXPECT_EQ(diag_model_modified(h), 0) << "a model just opened is not modified";
  EXPECT_EQ(bd_can_undo(), 0) << "the reading cannot be undone";
  for (int32_t i = 0; i < tab_count(diag_contexts); ++i) {
    mm_handle c = 0;
    tab_read(diag_contexts, i, &c, 1);
    bd_value pos = get(ctx(c)->diagram, att("diagramme", "pos"));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pos.data1), 16), places[size_t(i)]);
  }
  {
    mm_handle t = *bd_rel_occ_table(rel("fonte"));
    EXPECT_EQ(t ? tab_count(t) : 0, 48) << "each diagram keeps its 24 fonts";
  }
  char title[256] = {};
  diag_model_title(title, sizeof title, h);
  EXPECT_STREQ(title, "Proj Model_1 1.0");

  on_idle({type_file("second")});
  command(518);  // Save As
  ASSERT_TRUE(fs::exists(path("second.ZAV")));
  {
    const std::string second = file_bytes(path("second.ZAV"));
    size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    EXPECT_TRUE(second == first) << "save, reopen, save again: the same bytes; sizes " << first.size() << " "
                                 << second.size() << ", first difference at " << at;
  }
  ASSERT_EQ(diag_model_file_find(ctx(first_context())->model, nullptr, &f), 1);
  fic_path_copy(&f, buf, sizeof buf, 1);
  EXPECT_EQ(std::string(buf), path("second.ZAV")) << "the model now belongs to the new file";
}

// The save question of a modified model: Cancel keeps it, No closes it
// unsaved, Yes saves then closes; a change that was undone asks nothing.
TEST_F(FileTest, CloseAsksOnlyForAModifiedModel) {
  struct row {
    const char *name;
    int16_t button;  // 0: no question expected
    bool undo;
    bool closed, saved;
  } rows[] = {
      {"cancel", 2, false, false, false},
      {"no", 4, false, true, false},
      {"yes", 3, false, true, true},
      {"undone", 0, true, true, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    box_texts_.clear();
    make_model();
    pf_harness_pump();
    on_idle({type_file(r.name)});
    command(517);
    ASSERT_TRUE(fs::exists(path(r.name)) || fs::exists(path((std::string(r.name) + ".ZAV").c_str())));
    const std::string saved = file_bytes(path((std::string(r.name) + ".ZAV").c_str()));
    change("changed");
    EXPECT_EQ(diag_model_modified(first_context()), 1);
    if (r.undo) {
      bd_call_event(BD_HOOK_UNDO);
      EXPECT_EQ(diag_model_modified(first_context()), 0) << "undo lowers the counter again";
    }
    if (r.button) on_idle({answer_box(r.button)});
    command(516);
    if (r.button) {
      ASSERT_EQ(box_texts_.size(), 1u);
      EXPECT_EQ(box_texts_[0],
                "There have been some modifications in \"Proj Model_1 1.0\". Do you want to save them?");
    } else {
      EXPECT_TRUE(box_texts_.empty()) << "nothing to save, nothing asked";
    }
    EXPECT_EQ(bd_instance_list().empty(), r.closed);
    EXPECT_EQ(file_bytes(path((std::string(r.name) + ".ZAV").c_str())) != saved, r.saved);
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    EXPECT_EQ(tab_count(diag_contexts), 0);
    EXPECT_EQ(tab_count(diag_model_files), 0);
  }
}

// nb_modif counts the saves that followed a change once per context flag:
// the second save of the same run adds nothing; a new run counts again.
TEST_F(FileTest, TheModificationCountRisesOncePerRun) {
  make_model();
  pf_harness_pump();
  auto count = [&] {
    bd_db_select(ctx(first_context())->model);
    bd_value v = get(root(), att("repres_zelmor", "nb_modif"));
    return v.null1 ? 0u : bd_rd32(v.data1, 0);
  };
  change("a");
  on_idle({type_file("count")});
  command(517);
  EXPECT_EQ(count(), 1u);
  change("b");
  command(517);
  EXPECT_EQ(count(), 1u) << "already counted in this run";
  command(516);
  on_idle({type_file("count.ZAV")});
  command(514);
  ASSERT_EQ(bd_instance_list().size(), 1u);
  EXPECT_EQ(count(), 1u);
  change("c");
  command(517);
  EXPECT_EQ(count(), 2u);
}

// The save password: with mp_prem_sauve TRUE (or NULL) asked at the first
// save of the run only, with FALSE at every save; a wrong one cancels the
// save and, in the save question, the close.
TEST_F(FileTest, TheSavePasswordIsAskedAsTheModelSays) {
  struct row {
    const char *name;
    int first;  // -1 NULL
    int asked;  // prompts for two saves
  } rows[] = {{"once", 1, 1}, {"null", -1, 1}, {"every", 0, 2}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    make_model();
    pf_harness_pump();
    bd_db_select(ctx(first_context())->model);
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                bd_value code;
                code.domain = type_of(att("repres_zelmor", "mot_passe_maj"));
                std::string s = "pw";
                s.push_back(0);
                txt_scramble(s.data());
                code = bd_value_text(code.domain, s.c_str());
                set(root(), att("repres_zelmor", "mot_passe_maj"), code);
                uint32_t a = att("repres_zelmor", "mp_prem_sauve");
                set(root(), a, r.first < 0 ? bd_value_null(type_of(a)) : bd_value_u16(type_of(a), uint16_t(r.first)));
                bd_tx_end();
              }),
              0);
    g_prompts = 0;
    g_typed = "pw";
    on_idle({type_file(r.name)});
    command(517);
    command(517);
    EXPECT_EQ(g_prompts, r.asked);
    EXPECT_TRUE(fs::exists(path((std::string(r.name) + ".ZAV").c_str())));
    // A wrong password: the save does not happen, the close is cancelled.
    const std::string before = file_bytes(path((std::string(r.name) + ".ZAV").c_str()));
    g_typed = "wrong";
    change("x");
    bd_db_select(ctx(first_context())->model);
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                uint32_t a = att("repres_zelmor", "mp_prem_sauve");
                set(root(), a, bd_value_u16(type_of(a), 0));
                bd_tx_end();
              }),
              0);
    on_idle({answer_box(3)});
    command(516);
    EXPECT_EQ(bd_instance_list().size(), 1u) << "the wrong password cancels the close";
    EXPECT_EQ(file_bytes(path((std::string(r.name) + ".ZAV").c_str())), before);
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
  }
}

// A write the file layer refuses leaves the old file and the model
// modified; a file that cannot be read leaves no model behind.
TEST_F(FileTest, FailuresLeaveNothingHalfDone) {
  make_model();
  pf_harness_pump();
  on_idle({type_file("kept")});
  command(517);
  const std::string before = file_bytes(path("kept.ZAV"));
  change("lost");
  g_fail_writes = true;
  command(517);
  g_fail_writes = false;
  EXPECT_EQ(g_file_errors.size(), 1u) << "the failure is shown";
  EXPECT_EQ(diag_model_modified(first_context()), 1) << "the model stays modified";
  EXPECT_EQ(file_bytes(path("kept.ZAV")), before) << "the old file is kept";
  for (auto &e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("SCRATCH"), std::string::npos);
  while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());

  std::ofstream(path("junk.ZAV")) << "not a model file at all";
  modfile_box_proc = [](const char *, const char *, int16_t, int16_t, int16_t) -> int16_t { return 1; };
  on_idle({type_file("junk.ZAV")});
  command(514);
  modfile_box_proc = fw_message_box;
  EXPECT_TRUE(bd_instance_list().empty());
  EXPECT_EQ(tab_count(diag_contexts), 0);
  EXPECT_EQ(tab_count(diag_model_files), 0);
  EXPECT_EQ(document_windows(), 0);
}

// The command line's files: a missing name is skipped, the existing one
// opens with its windows; closing the desktop closes every model, a
// cancelled question keeps the program running.
TEST_F(FileTest, CommandLineFilesOpenAndTheDesktopClosesEveryModel) {
  make_model();
  pf_harness_pump();
  on_idle({type_file("cmd")});
  command(517);
  while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
  std::string missing = path("missing.ZAV"), existing = path("cmd.ZAV");
  char *names[] = {missing.data(), existing.data()};
  fm_message m = fm_make(FM_OUVRIR_DOCUMENT);
  m.ouvrir_document.fic.count = 2;
  m.ouvrir_document.fic.names = names;
  EXPECT_EQ(diag_open_documents(FM_OUVRIR_DOCUMENT, &m.ouvrir_document.fic, &doc_), 1);
  ASSERT_EQ(bd_instance_list().size(), 1u);
  pf_harness_pump();
  EXPECT_EQ(document_windows(), 1);
  make_model();
  pf_harness_pump();
  change("modified");  // the first context is the opened model's
  on_idle({answer_box(2)});
  PostMessage(desk_, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_TRUE(IsWindow(desk_)) << "Cancel keeps the program";
  EXPECT_EQ(bd_instance_list().size(), 2u);
  on_idle({answer_box(4)});
  PostMessage(desk_, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_TRUE(bd_instance_list().empty()) << "every model closed";
  EXPECT_EQ(tab_count(diag_contexts), 0);
}

}  // namespace
