// An object's screen opened from a diagram, on the screens' test schema:
// the first primary screen table of the occurrence's relation (a table of
// another screen that is not primary is passed over), a table given by the
// caller, and no occurrence.
#include <gtest/gtest.h>

#include <vector>

#include "db/schema_access.h"
#include "db/schema_col.h"
#include "platform/harness.h"
#include "presentation/diag_dlg.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class object_screen_test : public ecran_fixture {};

}  // namespace

TEST_F(object_screen_test, TheFirstPrimaryTableOpensOnItsFirstPageOverTheWindow) {
  struct kase {
    const char *given;   // the caller's table, null: none
    const char *screen;  // the screen that opens
    const char *key;     // its group holding the occurrence
  } cases[] = {
      {nullptr, "e_t", "et_t"},  // ep_t (screen e_projet) comes first but is not primary
      {"eu_t", "e_u", "eu_t"},
  };
  for (const kase &k : cases) {
    SCOPED_TRACE(k.screen);
    bd_value occ = bd_value_occ(t1_);
    int16_t opened = 0;
    ASSERT_EQ(err_protect([&] { opened = diag_open_screen_for(desk_, &occ, k.given ? group(k.given) : 0); }), 0);
    pf_harness_pump();
    EXPECT_EQ(opened, 1);
    std::vector<ecran_group_entry> entries{{group(k.key), 1, occ, 0}};
    mm_handle h = ecran_find_instance(screen(k.screen), entries);
    ASSERT_NE(h, 0u) << "the screen is open on t1";
    HWND d = dialog(h, page_of(k.screen, 0));
    ASSERT_NE(d, HWND(0)) << "on its first page: no page of the screen has a dialog id in 6000..6010";
    EXPECT_EQ(HWND(static_cast<ecran_instance *>(mm_deref(h, 0))->owner), desk_) << "owned by the window";
    close_all(h);
  }
  // No occurrence: nothing opens.
  bd_value none;
  int16_t opened = 1;
  ASSERT_EQ(err_protect([&] { opened = diag_open_screen_for(desk_, &none, 0); }), 0);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(open_count(), 0);
}
