// The module table walks, the application main's error handling and the
// program entry's class registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "appl/exec/main/app_main.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

// Checks the order of module starts, run and stops by swapping recorders into the real module
// table and into app_run_proc. The recorders append to g_calls, and the g_fail_ variables choose
// which of them raises. A test sets those variables, calls app_main or WinMain, then compares the
// log with sequences built by walk and cat, and the message boxes with the expected error texts.
// The table, the run pointer, the registered classes and the version are program-wide, so the
// fixture puts them back after a test.
std::vector<std::string> g_calls;  // "init 3", "run", "term 3" ...
int g_fail_init = 0;               // entry whose init raises, 0 for none
int g_fail_term = 0;               // entry whose term raises, 0 for none
bool g_fail_run = false;
constexpr err_code k_init_code = 0x0403;
constexpr err_code k_term_code = 0x0C01;
constexpr err_code k_run_code = 0x0110;

// Logs before it raises, so a failing init still shows in g_calls as the last start.
template <int N>
void rec_init() {
  g_calls.push_back("init " + std::to_string(N));
  if (g_fail_init == N) err_raise(k_init_code);
}
template <int N>
void rec_term() {
  g_calls.push_back("term " + std::to_string(N));
  if (g_fail_term == N) err_raise(k_term_code);
}
void rec_run() {
  g_calls.push_back("run");
  if (g_fail_run) err_raise(k_run_code);
}

// N is the table index from 0, while the recorders are numbered from 1 as in the module table's
// comments: index 3 logs "init 4". The fresh entries also set the initialised flags back to 0.
template <int... N>
void install(std::integer_sequence<int, N...>) {
  ((app_module_table[N] = app_module_entry{rec_init<N + 1>, rec_term<N + 1>, 0}), ...);
}

// Both ends are included and the direction follows from their order: walk("term", 3, 1) gives
// "term 3", "term 2", "term 1". Stopping at to + step is what keeps the last number in.
std::vector<std::string> walk(const char *what, int from, int to) {
  std::vector<std::string> v;
  int step = from <= to ? 1 : -1;
  for (int i = from; i != to + step; i += step) v.push_back(std::string(what) + " " + std::to_string(i));
  return v;
}

std::vector<std::string> cat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> v;
  for (auto &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

class AppMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before install overwrites the entries, since TearDown needs the real routines and
    // flags to restore.
    std::copy(std::begin(app_module_table), std::end(app_module_table), saved_);
    install(std::make_integer_sequence<int, APP_MODULE_COUNT>());
    saved_run_ = app_run_proc;
    app_run_proc = rec_run;
    g_calls.clear();
    g_fail_init = g_fail_term = 0;
    g_fail_run = false;
    pf_msgbox_log_clear();
  }
  void TearDown() override {
    std::copy(std::begin(saved_), std::end(saved_), app_module_table);
    app_run_proc = saved_run_;
    // Tests that go through WinMain leave classes registered; a name still taken would make the
    // next registration fail.
    pf_classes_reset();
    pf_set_version(3, 10);
  }
  std::vector<std::string> shown() {
    std::vector<std::string> v;
    for (auto &m : pf_msgbox_log()) v.push_back(m.text);
    return v;
  }

 private:
  app_module_entry saved_[APP_MODULE_COUNT];
  void (*saved_run_)();
};

TEST_F(AppMainTest, CleanRunStartsAllRunsAndStopsInReverse) {
  EXPECT_EQ(app_main(), 0);
  EXPECT_EQ(g_calls, cat({walk("init", 1, 15), {"run"}, walk("term", 15, 1)}));
  EXPECT_TRUE(shown().empty());
}

TEST_F(AppMainTest, FailedInitEndsOnlyTheModulesStarted) {
  g_fail_init = 4;
  EXPECT_EQ(app_main(), k_init_code);
  EXPECT_EQ(g_calls, cat({walk("init", 1, 4), walk("term", 3, 1)}));
  // The message shows the high and low bytes of the code in decimal: 0x0403 gives "Erreur 4 3",
  // and 0x0110 gives "Erreur 1 16".
  EXPECT_EQ(shown(), std::vector<std::string>{"Erreur 4 3"});
  EXPECT_EQ(app_module_table[3].initialised, 0);
  // The flag records that init returned and is not cleared by term, so it still reads 1 although
  // module 3 has been stopped.
  EXPECT_EQ(app_module_table[2].initialised, 1);
}

TEST_F(AppMainTest, FailedTermAbandonsTheRestOfTheWalk) {
  g_fail_term = 10;
  EXPECT_EQ(app_main(), k_term_code);
  // The log ends with "term 10", the call that raised; entries 9 to 1 are not stopped.
  EXPECT_EQ(g_calls, cat({walk("init", 1, 15), {"run"}, walk("term", 15, 10)}));
  EXPECT_EQ(shown(), std::vector<std::string>{"Erreur 12 1"});
}

TEST_F(AppMainTest, RunAndTermBothFailingReportsBothAndExitsWithTheTermCode) {
  g_fail_run = true;
  g_fail_term = 2;
  EXPECT_EQ(app_main(), k_term_code);
  EXPECT_EQ(g_calls, cat({walk("init", 1, 15), {"run"}, walk("term", 15, 2)}));
  // Both codes are shown in the order they were raised, although only the later one becomes the
  // exit value.
  EXPECT_EQ(shown(), (std::vector<std::string>{"Erreur 1 16", "Erreur 12 1"}));
}

TEST_F(AppMainTest, EntryRegistersTheSevenClassesThenRuns) {
  EXPECT_EQ(WinMain(PF_PROGRAM_INSTANCE, 0, nullptr, SW_SHOWNORMAL), 0);
  EXPECT_EQ(app_instance, PF_PROGRAM_INSTANCE);
  struct row {
    const char *name;
    UINT style;
    bool cursor;
  };
  const row rows[] = {
      {"DESKTOP", CS_DBLCLKS | CS_SAVEBITS, true},
      {"FENETRE", CS_DBLCLKS | CS_SAVEBITS | CS_OWNDC, false},
      {"PALETTE", CS_DBLCLKS | CS_SAVEBITS, true},
      {"SURFACE", CS_DBLCLKS | CS_SAVEBITS, true},
      {"DESSIN", CS_DBLCLKS | CS_SAVEBITS, true},
      {"POPUP", CS_DBLCLKS | CS_SAVEBITS, true},
      {"CASIER", CS_DBLCLKS | CS_SAVEBITS, true},
  };
  for (const row &r : rows) {
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(PF_PROGRAM_INSTANCE, r.name, &wc)) << r.name;
    EXPECT_EQ(wc.style, r.style) << r.name;
    EXPECT_EQ(wc.cbWndExtra, 4) << r.name;
    EXPECT_EQ(wc.cbClsExtra, 0) << r.name;
    EXPECT_EQ(wc.hCursor != 0, r.cursor) << r.name;
    EXPECT_NE(wc.lpfnWndProc, nullptr) << r.name;
  }
  WNDCLASS wc;
  GetClassInfo(PF_PROGRAM_INSTANCE, "SURFACE", &wc);
  EXPECT_EQ(wc.hbrBackground, HBRUSH(COLOR_WINDOW + 1));
  GetClassInfo(PF_PROGRAM_INSTANCE, "DESKTOP", &wc);
  EXPECT_EQ(wc.lpszMenuName, MAKEINTRESOURCE(1));
  // 15 starts, 1 run and 15 stops make 31 entries, which shows that WinMain went on into app_main.
  EXPECT_EQ(g_calls.size(), 31u);
}

TEST_F(AppMainTest, SecondInstanceRegistersNothing) {
  // A nonzero prev is enough to skip registration; the modules and the run still go through in
  // full.
  EXPECT_EQ(WinMain(PF_PROGRAM_INSTANCE, 2, nullptr, SW_SHOWNORMAL), 0);
  WNDCLASS wc;
  EXPECT_FALSE(GetClassInfo(PF_PROGRAM_INSTANCE, "DESKTOP", &wc));
  EXPECT_EQ(g_calls.size(), 31u);
}

TEST_F(AppMainTest, FailedRegistrationExitsWithMinusOneAndStartsNothing) {
  WNDCLASS taken = {};
  // Takes the name of the last row in the class table, so the six rows before it register first
  // and the failure comes at the very end of the loop.
  taken.lpszClassName = "casier";  // class names compare without case
  taken.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
  ASSERT_TRUE(RegisterClass(&taken));
  EXPECT_EQ(WinMain(PF_PROGRAM_INSTANCE, 0, nullptr, SW_SHOWNORMAL), -1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(shown().empty());
}

TEST_F(AppMainTest, VersionWordHasMajorHighMinorLow) {
  struct row {
    int major, minor;
    uint16_t word;
  };
  for (const row &r : {row{3, 10, 0x030A}, row{3, 0, 0x0300}}) {
    pf_set_version(r.major, r.minor);
    // prev is 1 so that the second pass of the loop does not register the same class names again.
    WinMain(PF_PROGRAM_INSTANCE, 1, nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(app_win_version, r.word);
  }
}

}  // namespace
