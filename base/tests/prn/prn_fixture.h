// A fixture for the printing side: the program's resources (its texts and
// dialogs), the memory manager, the graphics layer and the framework
// started as the program starts them, WIN.INI in a fresh file of the
// test's own, the capture printer cleared, and the framework's message
// boxes answered with OK and logged (text and icon) while the test's
// own idle steps drive everything else. At the end every memory handle
// must be given back.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/mm.h"
#include "base/prn.h"
#include "base/tab.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

const pf_resource_set *zav_app_resources();

namespace prn_test {

// A framework message box as the user saw it.
struct box_seen {
  std::string text;
  int16_t icon;  // 6 stop, 7 exclamation, 0 none
};

class PrnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    pf_resources_set(zav_app_resources());
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    ini_ = std::string(pf_temp_dir()) + "/prn-" + t->test_suite_name() + "-" + t->name() + ".ini";
    std::filesystem::remove(ini_);
    pf_profile_set_path(ini_.c_str());
    mm_module_init();
    handles_ = mm_stats_get().live_handles;
    gfx_init();
    fw_module_init();
    fw_main_loop_reset();
    struct row {
      const char *name;
      WNDPROC proc;
    } rows[] = {{"DESSIN", PROCDESSIN}, {"POPUP", PROCPOPUP}};
    for (const row &r : rows) {
      WNDCLASS wc{};
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = r.proc;
      wc.cbWndExtra = 4;
      wc.hInstance = PF_PROGRAM_INSTANCE;
      wc.hCursor = LoadCursor(0, IDC_ARROW);
      wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
      wc.lpszClassName = r.name;
      ASSERT_TRUE(RegisterClass(&wc));
    }
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
    pf_harness_on_idle([this] { return idle(); });
  }

  void TearDown() override {
    pf_harness_on_idle(nullptr);
    for (int32_t r : records_) prn_free(r);
    records_.clear();
    while (fw_registry && tab_count(fw_registry) > 0) {
      HWND w = 0;
      tab_read(fw_registry, 0, &w, 1);
      fw_destroy_window(w);
    }
    pf_harness_pump();
    fw_module_term();
    gfx_term();
    EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    mm_module_term();
    pf_printer_drivers_clear();
    pf_printer_queues_listed(FALSE);
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
    pf_profile_set_path(nullptr);
    std::filesystem::remove(ini_);
    pf_harness_reset();
    pf_classes_reset();
    pf_resources_clear();
  }

  // A message box is answered with OK (after it is logged); any other
  // window waiting for the user gets the next step.
  bool idle() {
    HWND a = GetActiveWindow();
    char cls[32] = {};
    HWND area = a ? GetDlgItem(a, 5) : 0;
    if (area) GetClassName(area, cls, sizeof cls);
    if (area && std::strcmp(cls, "DESSIN") == 0) {
      fw_message_box_block *b = nullptr;
      fw_get_user_data(a, 0, sizeof b, &b);
      if (b) boxes_.push_back({b->text ? b->text : "", b->icon_id});
      pf_harness_key(VK_RETURN);
      return true;
    }
    if (steps_.empty()) return false;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step(a);
    return true;
  }

  // Tracks a record the test frees at the end.
  int32_t keep(int32_t r) {
    if (r) records_.push_back(r);
    return r;
  }
  void forget(int32_t r) {
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i] == r) records_.erase(records_.begin() + long(i));
  }

  // A record with the given fields; D = 2 and an unread font list unless
  // bytes are given.
  int32_t record(const char *device, const char *driver, const char *port,
                 const std::vector<char> &devmode = {}) {
    std::vector<char> b(PRN_RECORD_SIZE + devmode.size(), 0);
    std::strncpy(b.data() + PRN_DEVICE_AT, device, 32);
    std::strncpy(b.data() + PRN_DRIVER_AT, driver, 8);
    std::strncpy(b.data() + PRN_PORT_AT, port, 41);
    int16_t d = int16_t(devmode.size() + 2), count = -1;
    std::memcpy(b.data() + PRN_DEVMODE_SIZE_AT, &d, 2);
    if (!devmode.empty()) std::memcpy(b.data() + PRN_DEVMODE_AT, devmode.data(), devmode.size());
    std::memcpy(b.data() + PRN_DEVMODE_AT + devmode.size(), &count, 2);
    mm_handle h = mm_alloc(1, uint32_t(b.size()));
    std::memcpy(mm_deref(h, 1), b.data(), b.size());
    return keep(int32_t(h));
  }
  static std::vector<char> bytes(int32_t r) {
    const char *p = static_cast<const char *>(mm_deref(mm_handle(r), 0));
    return std::vector<char>(p, p + mm_size(mm_handle(r)));
  }
  static int16_t i16(int32_t r, uint32_t at) {
    int16_t v;
    std::memcpy(&v, static_cast<const char *>(mm_deref(mm_handle(r), 0)) + at, 2);
    return v;
  }
  static int32_t i32(int32_t r, uint32_t at) {
    int32_t v;
    std::memcpy(&v, static_cast<const char *>(mm_deref(mm_handle(r), 0)) + at, 4);
    return v;
  }
  static std::string str(int32_t r, uint32_t at) {
    return std::string(static_cast<const char *>(mm_deref(mm_handle(r), 0)) + at);
  }

  // WIN.INI as text, and a key.
  std::string ini_text() const {
    std::ifstream in(ini_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::string profile(const char *section, const char *key) {
    char buf[256] = {};
    GetProfileString(section, key, "", buf, sizeof buf);
    return buf;
  }
  // The file's identity: WriteProfileString replaces the file when it writes.
  ino_t ini_inode() const {
    struct stat st{};
    return stat(ini_.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  static prn_job job(int32_t printer, const char *doc) {
    prn_job j{};
    j.printer = printer;
    j.last_page = -1;
    j.copies = 1;
    std::strncpy(j.document, doc, sizeof j.document - 1);
    return j;
  }

  std::string ini_;
  uint64_t handles_ = 0;
  std::vector<int32_t> records_;
  std::vector<box_seen> boxes_;
  std::deque<std::function<void(HWND)>> steps_;
};

}  // namespace prn_test
