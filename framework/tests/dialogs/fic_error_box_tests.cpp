// File failures are shown in the framework's message box once the
// framework has started, in the system's box before.
#include <cerrno>

#include "base/fic.h"
#include "framework/fw_item.h"
#include "framework/tests/dialogs/dlg_fixture.h"

using namespace dlg_test;

namespace {

// Provokes a failed open through the fault hook and checks where fic_show_error reports it: in the
// framework's box while the framework runs, in the logged system box after fw_module_term. The
// hook fails only opens, with ENOENT, which gives the "not found" text.
int fail_open(fic_call call, const char *) { return call == fic_call::open ? ENOENT : 0; }

// Fails an open of name so that the failure is remembered.
void remember_missing(const char *name) {
  fic_set_fault_hook(fail_open);
  fic_ref f = fic_new(name);
  // The raised error is caught and dropped here; fic_show_error later works from the failure that
  // was remembered.
  err_protect([&] { fic_open(&f, FIC_READ); });
  fic_free(&f);
  fic_set_fault_hook(nullptr);
}

}  // namespace

TEST_F(DialogTest, FileErrorsOpenTheFrameworkBox) {
  desktop();
  remember_missing("/nowhere/Lost Notes.txt");
  int16_t template_id = 0;
  std::string text, caption;
  // Both start opposite to the expected result, so a step that never runs fails the test.
  bool stop_shown = false, exclamation_shown = true;
  on_idle({[&] {
    HWND box = GetActiveWindow();
    RECT cr{};
    GetClientRect(box, &cr);
    auto inside = [&](int16_t id) {
      RECT wr{};
      GetWindowRect(dlg_item(box, id), &wr);
      POINT p{wr.left, wr.top};
      ScreenToClient(box, &p);
      // An icon counts as shown when its top left corner lies in the box's client area.
      return p.x >= 0 && p.x < cr.right && p.y >= 0 && p.y < cr.bottom;
    };
    stop_shown = inside(6);
    exclamation_shown = inside(7);
    if (mm_handle r = fw_find_record(box)) {
      fw_record_lock l(r);
      template_id = l->template_id;
    }
    fw_message_box_block *b = nullptr;
    fw_get_user_data(box, 0, sizeof b, &b);
    if (b) text = b->text;
    char cap[64] = {};
    GetWindowText(box, cap, sizeof cap);
    caption = cap;
    pf_harness_key(VK_RETURN);
  }});
  fic_show_error();
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(template_id, 50);
  EXPECT_EQ(text, "Lost Notes.txt not found.");
  EXPECT_EQ(caption, "");
  EXPECT_TRUE(stop_shown);
  EXPECT_FALSE(exclamation_shown);
  EXPECT_TRUE(pf_msgbox_log().empty());
  EXPECT_EQ(fw_modal_depth, 0);
}

TEST_F(DialogTest, FileErrorsUseTheSystemBoxWithoutTheFramework) {
  fw_module_term();
  remember_missing("/nowhere/gone.txt");
  fic_show_error();
  ASSERT_EQ(pf_msgbox_log().size(), 1u);
  EXPECT_EQ(pf_msgbox_log()[0].text, "gone.txt not found.");
  EXPECT_EQ(pf_msgbox_log()[0].style, UINT(MB_OK | MB_ICONSTOP));
  // The framework must be up again before the fixture's TearDown runs.
  fw_module_init();
}
