// Levelled names (levels introduced by 0x7F, digit, 0x7F) and the text
// handle services under them: joining, the "/" form, appending to a text
// handle and concatenating two.
#include <gtest/gtest.h>

#include <string>

#include "base/mm.h"
#include "db/bd.h"
#include "dictionary/uvo_text.h"

namespace {

class levelled_names : public ::testing::Test {
 protected:
  void SetUp() override { mm_module_init(); }
  void TearDown() override {
    EXPECT_EQ(mm_stats_get().live_handles, 0u) << "a handle leaked";
    mm_module_term();
  }
  static mm_handle text(const std::string &s) {
    mm_handle h = mm_alloc(1, uint32_t(s.size() + 1));
    std::memcpy(*mm_lock(h, 0), s.c_str(), s.size() + 1);
    mm_unlock(h, 1);
    return h;
  }
  // The text a handle holds, checking that its size counts the NUL once.
  static std::string read(mm_handle h) {
    const char *p = static_cast<const char *>(mm_deref(h, 0));
    std::string s(p);
    EXPECT_EQ(mm_size(h), s.size() + 1) << "size of \"" << s << "\"";
    return s;
  }
};

TEST_F(levelled_names, join_cuts_at_level_marks) {
  struct {
    const char *name;
    const char *sep;
    const char *joined;
  } cases[] = {
      {"\x7f" "1\x7f" "a\x7f" "2\x7f" "b", "/", "/a/b"},
      {"\x7f" "1\x7f" "a\x7f" "2\x7f" "b", " > ", " > a > b"},
      {"\x7f" "1\x7f" "Contexte", "/", "/Contexte"},
      {"\x7f" "1\x7f", "/", "/"},          // one empty level
      {"plain", "/", "plain"},             // no level mark: the text itself
      {"", "/", ""},
      {"\x7f" "1\x7f" "a\x7f" "2\x7f" "b", "", "ab"},
  };
  for (auto &c : cases) {
    mm_handle src = text(c.name);
    mm_handle j = uvo_path_join(src, c.sep);
    EXPECT_EQ(read(j), c.joined) << "separator \"" << c.sep << "\"";
    EXPECT_EQ(read(src), c.name) << "the source is left as it was";
    mm_free(j, 0);
    mm_free(src, 0);
  }
}

TEST_F(levelled_names, path_text_gives_slashes_and_frees_the_join) {
  mm_handle src = text("\x7f" "1\x7f" "a\x7f" "2\x7f" "b");
  uint64_t live = mm_stats_get().live_handles;
  char out[242];
  uvo_path_text(out, src);
  EXPECT_STREQ(out, "/a/b");
  EXPECT_EQ(mm_stats_get().live_handles, live);
  mm_free(src, 0);

  // A long name is cut to 241 characters.
  std::string longname;
  for (int i = 0; i < 100; ++i) longname += "\x7f" "1\x7f" "abcd";
  src = text(longname);
  uvo_path_text(out, src);
  EXPECT_EQ(std::string(out).size(), 241u);
  EXPECT_EQ(std::string(out).substr(0, 10), "/abcd/abcd");
  mm_free(src, 0);
}

TEST_F(levelled_names, append_and_concat) {
  mm_handle a = text("ab");
  uvo_text_append(a, "cd");
  EXPECT_EQ(read(a), "abcd");
  uvo_text_append(a, "");
  EXPECT_EQ(read(a), "abcd");
  mm_handle b = text("-xyz");
  mm_handle c = bd_string_concat(a, b);
  EXPECT_EQ(read(c), "abcd-xyz");
  EXPECT_EQ(read(a), "abcd");
  EXPECT_EQ(read(b), "-xyz");
  mm_free(a, 0);
  mm_free(b, 0);
  mm_free(c, 0);
}

}  // namespace
