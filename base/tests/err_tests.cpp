// Error frames: where a raise lands, flagged frames and their unwind
// actions, and the texts of the error box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/err.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

class ErrTest : public ::testing::Test {
 protected:
  void SetUp() override { pf_msgbox_log_clear(); }
  void TearDown() override { EXPECT_EQ(err_chain_head(), nullptr); }
};

TEST_F(ErrTest, RaiseLandsOnInnermostFrameAndPopsFirst) {
  std::vector<std::string> seen;
  err_code outer = err_protect([&] {
    err_frame *outer_head = err_chain_head();
    err_code inner = err_protect([] { err_raise(0x0C04); });
    // The inner frame is off the chain before its handler runs.
    EXPECT_EQ(err_chain_head(), outer_head);
    seen.push_back("inner " + std::to_string(inner));
    err_raise(0x0110);  // re-raise a translated code
  });
  seen.push_back("outer " + std::to_string(outer));
  EXPECT_EQ(seen, (std::vector<std::string>{"inner 3076", "outer 272"}));
}

TEST_F(ErrTest, RaiseOfZeroArrivesAsOne) {
  EXPECT_EQ(err_protect([] { err_raise(0); }), 1);
  EXPECT_EQ(err_protect([] {}), 0);
}

// A long-lived context: begin pushes a flagged frame and returns; end
// unlinks it; a raise in between rolls it back first.
struct context {
  static err_frame frame;
  static std::vector<std::string> log;
  static void unwind(err_code code, void *arg) {
    log.push_back(std::string(static_cast<const char *>(arg)) + " unwound " + std::to_string(code));
  }
  static void begin(const char *name) { err_push_flagged(&frame, unwind, const_cast<char *>(name)); }
  static void end() { err_unlink_flagged(); }
};
err_frame context::frame;
std::vector<std::string> context::log;

TEST_F(ErrTest, FlaggedFrameLeftByReturnedFunctionUnwindsBeforeCatchingFrame) {
  context::log.clear();
  err_code code = err_protect([] {
    context::begin("tx");
    context::log.push_back("work");
    err_raise(0x0403);
  });
  context::log.push_back("caught " + std::to_string(code));
  EXPECT_EQ(context::log, (std::vector<std::string>{"work", "tx unwound 1027", "caught 1027"}));
}

TEST_F(ErrTest, UnlinkFlaggedBelowOrdinaryFramesKeepsThemLinked) {
  context::log.clear();
  err_code outer = err_protect([] {
    context::begin("tx");
    err_code inner = err_protect([] {
      err_protect([] {
        // Two ordinary frames above the flagged one: end the context here.
        context::end();
        err_raise(0x0502);
      });
      err_raise(0x0503);  // lands on the next ordinary frame, not the context
    });
    EXPECT_EQ(inner, 0x0503);
  });
  EXPECT_EQ(outer, 0);
  EXPECT_TRUE(context::log.empty());
}

TEST_F(ErrTest, UnlinkFlaggedAtHeadMovesHead) {
  err_protect([] {
    err_frame *before = err_chain_head();
    context::begin("tx");
    EXPECT_EQ(err_chain_head(), &context::frame);
    context::end();
    EXPECT_EQ(err_chain_head(), before);
  });
}

TEST_F(ErrTest, UnwindActionThatRaisesSendsItsOwnCode) {
  static err_frame f;
  err_code code = err_protect([] {
    err_push_flagged(&f, [](err_code, void *) { err_raise(0x0169); }, nullptr);
    err_raise(0x0110);
  });
  EXPECT_EQ(code, 0x0169);
}

TEST_F(ErrTest, ReportTexts) {
  struct row {
    err_code code;
    const char *text;
  };
  const row rows[] = {{0x0C04, "Erreur 12 4"}, {0x08C8, "Erreur 8 200"}, {0x0110, "Erreur 1 16"}};
  for (const row &r : rows) err_report(r.code);
  const auto &log = pf_msgbox_log();
  ASSERT_EQ(log.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].text, rows[i].text);
    EXPECT_EQ(log[i].caption, "");
    EXPECT_EQ(log[i].style, UINT(MB_TASKMODAL | MB_ICONHAND));
  }
  EXPECT_EQ(pf_beep_log().size(), 3u);
}

TEST_F(ErrTest, FatalShowsTextCutTo49AndRaisesMinusOne) {
  std::string sixty(60, 'x');
  for (int i = 0; i < 60; ++i) sixty[i] = char('A' + i % 26);
  err_code code = err_protect([&] { err_fatal(sixty.c_str()); });
  EXPECT_EQ(code, ERR_FATAL);
  ASSERT_EQ(pf_msgbox_log().size(), 1u);
  EXPECT_EQ(pf_msgbox_log()[0].caption, "Bombe!");
  EXPECT_EQ(pf_msgbox_log()[0].text, sixty.substr(0, 49));
  // A -1 reported again shows the saved text.
  err_report(ERR_FATAL);
  EXPECT_EQ(pf_msgbox_log()[1].text, sixty.substr(0, 49));
}

}  // namespace
