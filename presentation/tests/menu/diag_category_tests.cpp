// The component category browsers' and the dictionary pane's titles from
// the program's resources.
#include <gtest/gtest.h>

#include "presentation/diag_category.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using diag_test::DiagTest;

// Calls the two title functions directly, with no model or window set up here, and compares whole
// strings, so a changed prefix, space or letter case fails.
class CategoryTitleTest : public DiagTest {};

TEST_F(CategoryTitleTest, BrowsersAreTitledByTheirCategoryWithTheCompanyNameShort) {
  // The long name is shortened at each occurrence, even back to back, but not when a letter is
  // missing or the case differs.
  struct row {
    const char *name, *title;
  } rows[] = {
      {"Orders", "Component: Orders"},
      {"ZELMORANT Parts", "Component: ZM Parts"},
      {"Parts of ZELMORANT", "Component: Parts of ZM"},
      {"ZELMORANTZELMORANT", "Component: ZMZM"},
      {"ZELMORAN", "Component: ZELMORAN"},
      {"zelmorant", "Component: zelmorant"},
      {"", "Component: "},
  };
  for (const row &r : rows) EXPECT_EQ(diag_category_title(r.name), r.title) << r.name;
  // A null name gives the bare prefix, as an empty one does.
  EXPECT_EQ(diag_category_title(nullptr), "Component: ");
  EXPECT_EQ(diag_dict_pane_title(DIAG_DICT_DATA_STRUCTURES), "Data Structures");
  EXPECT_EQ(diag_dict_pane_title(DIAG_DICT_COMMON_ITEMS), "Common Items");
}

}  // namespace
