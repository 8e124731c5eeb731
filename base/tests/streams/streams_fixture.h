// A fixture for the tests of text streams and tracked-resource scopes: the
// framework dialogs' fixture (the shell's, with the program's resources over
// the test resources: DIALOG 3020, the file failure texts, the line-break
// text), the line-break text loaded, the scope stack, a temporary
// directory, and the file failure box replaced by a log of its texts. At the
// end no scope may be left open and every handle must be given back.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "base/scope.h"
#include "base/stream.h"
#include "framework/tests/dialogs/dlg_fixture.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"

namespace streams_test {

using namespace dlg_test;

// The texts of file failures shown during a test.
inline std::vector<std::string> &boxes() {
  static std::vector<std::string> b;
  return b;
}

inline void record_box(const char *text) { boxes().push_back(text); }

// Open file descriptors of the process.
inline int open_descriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class StreamsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    env_linebreak_init();
    scope_module_init();
    boxes().clear();
    saved_box_ = fic_error_box;
    fic_error_box = record_box;
    char tmpl[PATH_MAX];
    std::snprintf(tmpl, sizeof tmpl, "%s/streams_XXXXXX", pf_temp_dir());
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    fic_set_fault_hook(nullptr);
    fic_error_box = saved_box_;
    EXPECT_EQ(scope_depth(), 0) << "a scope was left open";
    scope_module_term();
    std::filesystem::remove_all(dir_);
    pf_harness_on_idle(nullptr);
    DialogTest::TearDown();
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string contents(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

  // A new handle holding text and its NUL.
  static mm_handle text_handle(const std::string &text) {
    mm_handle h = mm_alloc(1, uint32_t(text.size() + 1));
    std::memcpy(mm_deref(h, 1), text.c_str(), text.size() + 1);
    return h;
  }
  static std::string text_of(mm_handle h) {
    const char *p = static_cast<const char *>(mm_deref(h, 0));
    return std::string(p, strnlen(p, mm_size(h)));
  }
  static bool alive(mm_handle h) {
    return err_protect([&] { mm_size(h); }) == 0;
  }

  std::string dir_;
  void (*saved_box_)(const char *) = nullptr;
};

}  // namespace streams_test
