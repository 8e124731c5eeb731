// The clipboard of a drawing window: Copy of one free text (its text and a
// picture), of one image (its stored picture byte for byte), of several (a
// picture of the selection's size); Paste of a text (a free text at the
// window's centre) and of a picture (an image of its natural size); Cut.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/gfx_picture.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "platform/harness.h"
#include "presentation/diag_clip.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/tests/text/drawing_fixture.h"

namespace {

using namespace schema_col;
using diag_test::ModelTest;
using diag_test::bool_value;
using diag_test::flag_of;
using diag_test::slot_get;
using diag_test::slot_set;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
using diag_test::ctx_at;

std::vector<uint8_t> bytes_of(int32_t handle) {
  std::vector<uint8_t> b(mm_size(mm_handle(handle)));
  std::memcpy(b.data(), mm_deref(mm_handle(handle), 0), b.size());
  return b;
}

class ClipTest : public diag_test::DrawingTest {
 protected:
  using row = diag_test::rep_row;
  void select_only(const std::vector<bd_value> &chosen) {
    tx([&] {
      for (row &r : reps()) slot_set(r.rep, DIAG_A_REP_EST_SELECT, bool_value(false));
      for (const bd_value &c : chosen) slot_set(c, DIAG_A_REP_EST_SELECT, bool_value(true));
    });
  }
  // What the clipboard holds of the format (a copy the test frees), 0 none.
  static int32_t clipboard(int16_t format) {
    int32_t h = 0;
    if (!gfx_clipboard_open()) return 0;
    if (!gfx_clipboard_has(format) || !gfx_clipboard_get(&h, format)) h = 0;
    gfx_clipboard_close();
    return h;
  }
};

TEST_F(ClipTest, CopyPutsTheTextOfOneFreeTextTheStoredPictureOfOneImageOrAPictureOfTheSelection) {
  open();
  bd_value text, a, b;
  tx([&] {
    text = make_text(diagram_, {1000, -3000, 5000, -1000}, "Hello");
    a = make_figure(diagram_, {6000, -6000, 9000, -2000}, 1);
    b = make_figure(diagram_, {10000, -9000, 14000, -5000}, 2);
  });
  // One free text: its text and a picture.
  select_only({text});
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_copy_selection(ctx_, 0), 1); }), 0);
  int32_t t = clipboard(GFX_CLIP_TEXT), p = clipboard(GFX_CLIP_PICTURE);
  ASSERT_NE(t, 0);
  EXPECT_STREQ(static_cast<const char *>(mm_deref(mm_handle(t), 0)), "Hello");
  EXPECT_NE(p, 0);
  mm_free(mm_handle(t), 0);
  if (p) gfx_picture_free(p);
  // Two figures: a picture of the selection's extent and no text.
  select_only({a, b});
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_copy_selection(ctx_, 0), 1); }), 0);
  EXPECT_EQ(clipboard(GFX_CLIP_TEXT), 0) << "the clipboard was emptied";
  p = clipboard(GFX_CLIP_PICTURE);
  ASSERT_NE(p, 0);
  geo_rect size{};
  gfx_picture_size(int32_t(ctx_at(ctx_)->dc), p, &size);
  EXPECT_NEAR(size.x_max - size.x_min, 8000, 60) << "the union 6000..14000";
  EXPECT_NEAR(size.y_max - size.y_min, 7000, 60) << "the union -9000..-2000";
  // Pasted back: an image of that natural size at the window's centre,
  // the only selected one, holding the picture byte for byte.
  std::vector<uint8_t> copied = bytes_of(p);
  gfx_picture_free(p);
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_paste(ctx_), 1); }), 0);
  std::vector<row> r = reps();
  ASSERT_EQ(r.size(), 4u);
  size_t at = r.size();
  for (size_t i = 0; i < r.size(); ++i)
    if (diag_role_relation(&r[i].role) == rel("rg_image")) at = i;
  ASSERT_LT(at, r.size()) << "an image was made";
  const row &image = r[at];
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].selected, i == at) << "the image only is selected";
  geo_point c = view_centre();
  EXPECT_EQ(image.surf.x_max - image.surf.x_min, size.x_max - size.x_min);
  EXPECT_EQ(image.surf.y_max - image.surf.y_min, size.y_max - size.y_min);
  EXPECT_EQ(image.surf.x_min, c.x - (size.x_max - size.x_min) / 2);
  bd_value stored = slot_get(image.role, DIAG_A_RG_IMAGE_IMAGE);
  ASSERT_FALSE(stored.null1);
  EXPECT_EQ(bytes_of(int32_t(stored.h1())), copied);
  // One image: its own stored picture, byte for byte, not a redrawn one.
  select_only({image.rep});
  ASSERT_EQ(err_protect([&] { diag_copy_selection(ctx_, 0); }), 0);
  p = clipboard(GFX_CLIP_PICTURE);
  ASSERT_NE(p, 0);
  EXPECT_EQ(bytes_of(p), copied);
  gfx_picture_free(p);
}

TEST_F(ClipTest, PasteOfATextMakesAFreeTextAtTheCentreAndCutRemovesWhatMayBeDeleted) {
  open();
  bd_value text;
  tx([&] { text = make_text(diagram_, {1000, -3000, 5000, -1000}, "Two words"); });
  select_only({text});
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_copy_selection(ctx_, 1), 1); }), 0);
  EXPECT_TRUE(reps().empty()) << "cut";
  // Paste takes the clipboard's first format: the text put first.
  ASSERT_EQ(err_protect([&] { EXPECT_EQ(diag_paste(ctx_), 1); }), 0);
  std::vector<row> r = reps();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(diag_role_relation(&r[0].role), rel("rg_text_libre"));
  EXPECT_EQ(text_of(r[0].role), "Two words");
  geo_point c = view_centre();
  EXPECT_GT(r[0].surf.x_max - r[0].surf.x_min, 0) << "sized to the text";
  EXPECT_NEAR((r[0].surf.x_min + r[0].surf.x_max) / 2, c.x, 1);
  EXPECT_NEAR((r[0].surf.y_min + r[0].surf.y_max) / 2, c.y, 1);
  // Nothing selected: nothing copied, the clipboard as it was.
  select_only({});
  int16_t copied = -1;
  ASSERT_EQ(err_protect([&] { copied = diag_copy_selection(ctx_, 0); }), 0);
  EXPECT_EQ(copied, 0);
}

}  // namespace
