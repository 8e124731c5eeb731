// Tests of the resource compiler's MENU, ACCELERATORS and DIALOG statements:
// the exact Windows 3.x binary layouts they produce, and the messages for
// bad sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user.h"
#include "tools/rc/rc.h"

namespace {

// Compiles one source; the resource (type, id) or an empty vector, and the
// first error (if any) in *err.
std::vector<uint8_t> compile(const std::string &src, uint16_t type, uint16_t id, std::string *err = nullptr) {
  rc_state st;
  rc_parse_text(&st, "t.rc", src);
  std::vector<rc_resource> res;
  bool ok = rc_build(&st, &res);
  // The first error is copied out before the early return, so a caller gets the message even when
  // the build fails and the returned vector is empty.
  if (err) *err = st.errors.empty() ? "" : st.errors[0];
  if (!ok) return {};
  for (auto &r : res)
    if (r.type == type && r.id == id) return r.bytes;
  return {};
}

// Takes ints so that numbers and character literals can share one list; each value is cut to its
// low byte.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> b;
  for (int x : v) b.push_back(uint8_t(x));
  return b;
}

// Copies exactly the string's length, with no terminator, which is why callers add '\0' wherever
// the layout wants a NUL-terminated string.
void append(std::vector<uint8_t> &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }

TEST(rc_menu, NestedPopupsSeparatorsAndOptionsHaveTheTemplateLayout) {
  std::string err;
  auto b = compile(
      "MENU 4864 BEGIN\n"
      "  POPUP \"&Fichier\" BEGIN\n"
      "    MENUITEM \"&Nouveau\", 4865\n"
      "    MENUITEM SEPARATOR\n"
      "    POPUP \"&Just\" BEGIN MENUITEM \"G\", 4866, CHECKED, GRAYED END\n"
      "  END\n"
      "  MENUITEM \"\xC3\xA9t\xC3\xA9\", 5000, HELP\n"  // UTF-8 "été" → cp1252
      "END\n",
      RC_TYPE_MENU, 4864, &err);
  ASSERT_EQ(err, "");
  // Two zero words form the menu header. The popup follows as the flags word 0x10 and then its
  // text at once, because a popup carries no id, unlike a plain item.
  std::vector<uint8_t> want = bytes({0, 0, 0, 0, 0x10, 0});
  append(want, std::string("&Fichier") + '\0');
  want.insert(want.end(), {0, 0, 0x01, 0x13});
  append(want, std::string("&Nouveau") + '\0');
  want.insert(want.end(), {0, 0, 0, 0, 0});  // separator
  // 0x90 is the popup bit 0x10 plus the end bit 0x80. The end bit belongs to one level only, so
  // the nested popup has it although the outer menu goes on after it.
  want.insert(want.end(), {0x90, 0});       // the last popup of the level
  append(want, std::string("&Just") + '\0');
  // CHECKED 0x08, GRAYED 0x01 and the end bit 0x80 add up to 0x89; the id 4866 is 0x1302, low byte
  // first.
  want.insert(want.end(), {0x89, 0, 0x02, 0x13, 'G', 0});
  // HELP is 0x4000 and so fills the high byte of the flags, next to the end bit in the low byte.
  // The id 5000 is 0x1388.
  want.insert(want.end(), {0x80, 0x40, 0x88, 0x13, 0xE9, 't', 0xE9, 0});
  EXPECT_EQ(b, want);
}

TEST(rc_accel, KeysOptionsAndTheLastEntryFlag) {
  std::string err;
  auto b = compile(
      "ACCELERATORS 10 BEGIN\n"
      "  \"^N\", 100\n"
      "  \"a\", 101, ALT\n"
      "  VK_F1, 102, SHIFT, CONTROL\n"
      "  \"x\", 103, VIRTKEY, NOINVERT\n"
      "  0x2D, -2, VIRTKEY\n"
      "END\n",
      RC_TYPE_ACCELERATOR, 10, &err);
  ASSERT_EQ(err, "");
  // An entry is a flags byte, a key word and an id word. ^N becomes the control code 14. VK_F1
  // brings the virtual-key bit without being told: 1 + SHIFT 4 + CONTROL 8 = 0x0D. With VIRTKEY
  // the letter x is stored as 'X', and NOINVERT adds 2. The last entry gets 0x80, and its id -2 is
  // stored as 0xFFFE.
  EXPECT_EQ(b, bytes({0x00, 14, 0, 100, 0,        //
                      0x10, 'a', 0, 101, 0,       //
                      0x0D, 0x70, 0, 102, 0,      //
                      0x03, 'X', 0, 103, 0,       //
                      0x81, 0x2D, 0, 0xFE, 0xFF}));
}

TEST(rc_dialog, HeaderFontClassesOrdinalsAndShorthands) {
  std::string err;
  auto b = compile(
      "DIALOG 100 10, 20, 200, 120\n"
      "STYLE WS_POPUP | DS_MODALFRAME\n"
      "CAPTION \"Props\"\n"
      "MENU 7\n"
      "FONT 8, \"Helv\"\n"
      "BEGIN\n"
      "  CONTROL 5, 300, \"CASIER\", WS_TABSTOP | 0x4, 1, 2, 3, 4\n"
      "  LTEXT \"&N\", -1, 4, 4, 40, 8\n"
      "  EDITTEXT 101, 48, 4, 100, 12, ES_AUTOHSCROLL\n"
      "  CONTROL \"\", 102, \"listbox\", LBS_NOTIFY, 0, 0, 10, 10\n"
      "END\n",
      RC_TYPE_DIALOG, 100, &err);
  ASSERT_EQ(err, "");
  // style: WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT
  std::vector<uint8_t> want = bytes({0xC0, 0, 0xC0, 0x80, 4, 10, 0, 20, 0, 200, 0, 120, 0, 0xFF, 7, 0, 0});
  append(want, std::string("Props") + '\0');
  // Point size and face name are in the header only when the style has DS_SETFONT, which the FONT
  // statement turned on here.
  want.insert(want.end(), {8, 0});
  append(want, std::string("Helv") + '\0');
  // CONTROL with an ordinal text and a custom class
  want.insert(want.end(), {1, 0, 2, 0, 3, 0, 4, 0, 0x2C, 1, 0x04, 0, 0x01, 0x50});
  append(want, std::string("CASIER") + '\0');
  // An ordinal text is 0xFF and a word in place of a string. The closing zero is the count of
  // extra creation bytes, which ends each item.
  want.insert(want.end(), {0xFF, 5, 0, 0});
  // LTEXT: Static ordinal 0x82, SS_LEFT | WS_GROUP | WS_CHILD | WS_VISIBLE
  want.insert(want.end(), {4, 0, 4, 0, 40, 0, 8, 0, 0xFF, 0xFF, 0, 0, 0x02, 0x50, 0x82, '&', 'N', 0, 0});
  // EDITTEXT: Edit 0x81, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE
  want.insert(want.end(), {48, 0, 4, 0, 100, 0, 12, 0, 101, 0, 0x80, 0, 0x81, 0x50, 0x81, 0, 0});
  // CONTROL "listbox": the predefined name in any case becomes 0x83
  want.insert(want.end(), {0, 0, 0, 0, 10, 0, 10, 0, 102, 0, 0x01, 0, 0, 0x50, 0x83, 0, 0});
  EXPECT_EQ(b, want);
}

TEST(rc_dialog, DefaultsWithoutStyleOrFont) {
  auto b = compile("DIALOG 1 0, 0, 10, 10 CLASS \"SURFACE\" BEGIN END", RC_TYPE_DIALOG, 1);
  // With no STYLE the dialog gets 0x80880000, that is WS_POPUP | WS_BORDER | WS_SYSMENU. After it
  // come an item count of 0, the four position words and an empty menu name.
  std::vector<uint8_t> want = bytes({0, 0, 0x88, 0x80, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0});
  append(want, std::string("SURFACE") + '\0');
  want.push_back(0);  // no caption, no font
  EXPECT_EQ(b, want);
}

TEST(rc_templates, BadSourcesAreRefusedWithFileAndLine) {
  struct {
    const char *src;
    const char *error;
  } cases[] = {
      {"MENU 1 BEGIN\nEND", "t.rc:1: MENU 1 has no items"},
      {"MENU 1 BEGIN\n POPUP \"x\" BEGIN END END", "t.rc:2: a POPUP needs at least one item"},
      {"MENU 1 BEGIN\n MENUITEM \"x\", 2, BOLD END", "t.rc:2: unknown menu item option 'BOLD'"},
      {"ACCELERATORS 1 BEGIN\n \"ab\", 2 END", "t.rc:2: an accelerator key is one character or ^ and a letter"},
      {"ACCELERATORS 1 BEGIN\n \"a\", 2, SHIFT END",
       "t.rc:2: SHIFT and CONTROL need VIRTKEY (a character already says them)"},
      {"DIALOG 1 0, 0, 1, 1 STYLE WS_FOO BEGIN END", "t.rc:1: expected a style, found 'WS_FOO'"},
      {"DIALOG 1 0, 0, 1, 1 BEGIN\n BUTTON \"x\", 1, 0, 0, 1, 1 END",
       "t.rc:2: expected a control (CONTROL, LTEXT, PUSHBUTTON, EDITTEXT ...) or END, found 'BUTTON'"},
      {"DIALOG 1 0, 0, 1, 1 BEGIN\n LTEXT \"x\", -40000, 0, 0, 1, 1 END",
       "t.rc:2: -40000 is out of range (-32768 to 65535)"},
      {"DIALOG 1 0, 0, 1, 1 BEGIN\n CONTROL \"\", 1, \"\xC3\xA9t\", 0, 0, 0, 1, 1 END",
       "t.rc:2: a class name cannot start with a character above 127"},
      {"MENU 1 BEGIN MENUITEM \"a\", 1 END\nRESOURCE 4 1 BEGIN \"x\" END",
       "t.rc:2: resource 4 1 is already defined at t.rc:1"},
  };
  // Only the message counts here, so type and id are 0 and the returned bytes are ignored. The
  // last case collides because MENU compiles to resource type 4, the same type and id that
  // RESOURCE 4 1 claims.
  for (auto &c : cases) {
    std::string err;
    compile(c.src, 0, 0, &err);
    EXPECT_EQ(err, c.error) << c.src;
  }
  std::string many = "DIALOG 1 0, 0, 1, 1 BEGIN\n";
  for (int i = 0; i < 256; ++i) many += "LTEXT \"\", 1, 0, 0, 1, 1\n";
  std::string err;
  compile(many + "END", 0, 0, &err);
  EXPECT_EQ(err, "t.rc:257: DIALOG 1 has more than 255 items");
}

TEST(rc_menu, CompiledMenusLoadThroughThePlatform) {
  rc_state st;
  rc_parse_text(&st, "t.rc",
                "MENU 3 BEGIN POPUP \"&A\" BEGIN MENUITEM \"x\", 257 MENUITEM SEPARATOR\n"
                "POPUP \"Sub\" BEGIN MENUITEM \"y\", 258, GRAYED END END MENUITEM \"B\", 512 END");
  std::vector<rc_resource> res;
  ASSERT_TRUE(rc_build(&st, &res));
  std::vector<pf_resource> entries;
  // The entries point into the vectors of res and the set points into entries, so neither may
  // change or go away until pf_resources_clear at the end of the test.
  for (auto &r : res) entries.push_back({r.type, r.id, uint32_t(r.bytes.size()), r.bytes.data()});
  pf_resource_set set{entries.data(), uint32_t(entries.size())};
  pf_resources_set(&set);
  HMENU m = LoadMenu(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(3));
  ASSERT_TRUE(m);
  EXPECT_EQ(GetMenuItemCount(m), 2);
  EXPECT_EQ(GetMenuItemID(m, 1), 512u);
  HMENU a = GetSubMenu(m, 0);
  EXPECT_EQ(GetMenuItemCount(a), 3);
  EXPECT_EQ(GetMenuState(a, 1, MF_BYPOSITION), UINT(MF_SEPARATOR));
  // Looked up by command from the top menu, although item 258 sits two levels down, so this also
  // checks that the nested popup was linked in.
  EXPECT_EQ(GetMenuState(m, 258, MF_BYCOMMAND), UINT(MF_GRAYED));
  DestroyMenu(m);
  pf_resources_clear();
}

}  // namespace
