// The error policy's boxes: an error met while one of them is up, as a
// window handler failing inside the box's modal loop, opens no second box,
// so a handler that fails on every message cannot stack boxes without end;
// once the box is answered, the next error has its box again.
#include <gtest/gtest.h>

#include <functional>

#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "model/tests/common/app_fixture.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace app_test {
namespace {

class ErrorBoxTest : public AppTest {};

TEST_F(ErrorBoxTest, AnErrorInsideABoxsLoopOpensNoSecondBox) {
  struct row {
    const char *name;
    std::function<void()> show;
  } rows[] = {
      {"the application error box", [] { app_report_error(0x040A); }},
      {"the too-many-windows box", [] { app_warn_too_many_windows(); }},
  };
  fw_journal_box_answer = nullptr;  // real boxes with their modal loops
  HWND desk = 0;
  fw_create_desktop(&desk, [](HWND, fm_message *) -> int16_t { return 0; }, 0, 0);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    HWND first = 0, during = 0, second = 0;
    int16_t bad_handle = -1, no_memory = -1;
    on_idle({[&] {
               first = GetActiveWindow();
               bad_handle = app_report_error(0x040A);
               no_memory = app_report_error(0x0403);
               during = GetActiveWindow();
               pf_harness_key(VK_RETURN);
             },
             // Reached only inside a second box's loop.
             [&] {
               second = GetActiveWindow();
               pf_harness_key(VK_RETURN);
             }});
    r.show();
    EXPECT_NE(first, desk);
    EXPECT_EQ(during, first);
    EXPECT_EQ(second, HWND(0)) << "a second box opened";
    EXPECT_EQ(bad_handle, 0);
    EXPECT_EQ(no_memory, 1);
    EXPECT_FALSE(IsWindow(first));
    // The box answered, the next error shows its own.
    HWND next = 0;
    on_idle({[&] {
      next = GetActiveWindow();
      pf_harness_key(VK_RETURN);
    }});
    EXPECT_EQ(app_report_error(0x040A), 0);
    EXPECT_NE(next, desk);
    EXPECT_NE(next, HWND(0));
    EXPECT_FALSE(IsWindow(next));
  }
}

}  // namespace
}  // namespace app_test
