// Tests of the key-sequence hot keys: conversion, arming, matching order,
// resets and the registration limit.
#include <string>
#include <vector>

#include "base/err.h"
#include "framework/hotkey.h"
#include "framework/tests/fw_fixture.h"
#include "model/app_desktop.h"

using namespace fw_test;

namespace {

std::vector<std::string> calls;  // "entry:slot"
void cb_a(int16_t n) { calls.push_back("a" + std::to_string(n)); }
void cb_b(int16_t n) { calls.push_back("b" + std::to_string(n)); }

// A keystroke: c for an FM_CAR, or an FM_CTRL when ctrl is set.
fm_message key(uint8_t c, int16_t etat, bool ctrl = false) {
  fm_message m = fm_make(ctrl ? FM_CTRL : FM_CAR);
  if (ctrl) {
    m.ctrl.car = c;
    m.ctrl.etat = etat;
  } else {
    m.car.car = c;
    m.car.etat = etat;
  }
  return m;
}

class Hotkey : public FwTest {
 protected:
  void SetUp() override {
    FwTest::SetUp();
    calls.clear();
  }
  // Feeds the keys and returns the consumed flags as a text of 0 and 1.
  std::string feed(std::initializer_list<fm_message> keys) {
    std::string out;
    for (const fm_message &m : keys) out += char('0' + hotkey_feed(&m));
    return out;
  }
};

TEST_F(Hotkey, ArmingMatchingAndResetsAsTheJournalUsesThem) {
  // The journal's keys: behind Ctrl+K Ctrl+W Ctrl+J, Ctrl+P, Ctrl+Shift+P,
  // the blank.
  EXPECT_EQ(hotkey_register("journal", cb_a, "2K2W2J", {"2P", "3P", "0 "}), 1);
  EXPECT_EQ(hotkey_register("other", cb_b, nullptr, {"0x0y", "2P"}), 2);
  const fm_message ck = key(0x0B, 2), cw = key(0x17, 2), cj = key(0x0A, 2);
  const fm_message cp = key(0x10, 2), csp = key(0x10, 3), blank = key(' ', 0);
  const fm_message x = key('x', 0), y = key('y', 0), z = key('z', 0);

  struct step {
    const char *what;
    std::initializer_list<fm_message> keys;
    const char *consumed;
    std::vector<std::string> calls;
  } steps[] = {
      // Not armed: the journal's Ctrl+P is not seen, the other entry takes it.
      {"ctrl+p before arming", {cp}, "1", {"b2"}},
      // The prefix with other keys between its pairs: the prefix pairs are
      // consumed, the completion calls back with 0.
      {"prefix", {ck, z, cw, key('w', 0), cj}, "10101", {"a0"}},
      // Armed: the first entry registered wins over the other's Ctrl+P.
      {"ctrl+p armed", {cp}, "1", {"a1"}},
      {"ctrl+shift+p differs by its modifier", {csp}, "1", {"a2"}},
      {"every blank", {blank, blank}, "11", {"a3", "a3"}},
      // Ctrl+K again does not re-arm: it is simply not consumed.
      {"prefix not asked again", {ck}, "0", {}},
      // A sequence completes among other keys; x alone is not consumed.
      {"x then z then y", {x, z, y}, "001", {"b1"}},
      // A completion resets partial sequences: x, then a blank completes
      // a3 and resets "0x0y", so y alone does nothing.
      {"reset by another completion", {x, blank, y}, "010", {"a3"}},
      // The whole etat must equal: Alt+Ctrl+P (6) matches nothing.
      {"whole etat", {key(0x10, 6)}, "0", {}},
      // An FM_CTRL carries the virtual key the same way.
      {"ctrl message", {key(' ', 0, true)}, "1", {"a3"}},
  };
  for (const step &s : steps) {
    calls.clear();
    EXPECT_EQ(feed(s.keys), s.consumed) << s.what;
    EXPECT_EQ(calls, s.calls) << s.what;
  }
}

TEST_F(Hotkey, ConversionOfShiftAndCtrlLetters) {
  // Each registered text against the keystroke that completes it and one
  // that does not.
  struct {
    const char *text;
    fm_message hit, miss;
  } cases[] = {
      {"1a", key('A', 1), key('a', 1)},          // Shift upper-cases
      {"1\xe9", key(0xC9, 1), key(0xE9, 1)},     // accented letters too
      {"2a", key(0x01, 2), key('a', 2)},         // Ctrl lower - 0x60
      {"2A", key(0x01, 2), key('A', 2)},         // Ctrl upper - 0x40
      {"3z", key(0x1A, 3), key('Z', 3)},         // Shift then Ctrl
      {"21", key('1', 2), key(0x11, 2)},         // a digit stays
      {"4q", key('q', 4), key('Q', 4)},          // Alt changes nothing
      {"0ab", key('a', 0), key('b', 0)},         // a last odd character is ignored
  };
  int i = 0;
  for (auto &c : cases) {
    hotkey_term();
    calls.clear();
    hotkey_register("t", cb_a, nullptr, {c.text});
    EXPECT_EQ(hotkey_feed(&c.miss), 0) << i;
    EXPECT_EQ(hotkey_feed(&c.hit), 1) << i;
    EXPECT_EQ(calls, std::vector<std::string>{"a1"}) << i;
    ++i;
  }
}

TEST_F(Hotkey, EightSequencesAndAPrefixFitANinthRaises) {
  EXPECT_EQ(hotkey_register("eight", cb_a, "0p", {"01", "02", "03", "04", "05", "06", "07", "08"}),
            1);
  err_code code = err_protect([] {
    hotkey_register("nine", cb_b, nullptr, {"01", "02", "03", "04", "05", "06", "07", "08", "09"});
  });
  EXPECT_EQ(code, HOTKEY_ERR_TOO_MANY);
  // Nothing appended: the next registration is the second entry, and the
  // eighth sequence of the first answers with its number.
  EXPECT_EQ(hotkey_register("two", cb_b, nullptr, {"0q"}), 2);
  fm_message p = key('p', 0), eight = key('8', 0);
  hotkey_feed(&p);
  calls.clear();
  EXPECT_EQ(hotkey_feed(&eight), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"a8"});
}

TEST_F(Hotkey, TheDesktopHandsKeystrokesToTheMatcher) {
  hotkey_register("t", cb_a, nullptr, {"2P"});
  HWND desk = window("desk", FW_KIND_DESKTOP);
  fm_message a = key('a', 0), cp = key(0x10, 2, true);
  EXPECT_EQ(app_desktop_handler(desk, &a), 0);
  EXPECT_EQ(app_desktop_handler(desk, &cp), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"a1"});
}

}  // namespace
