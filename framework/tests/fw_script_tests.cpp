// Tests of the script reader and scopes: the lexer's cases, the writer's
// round trip over random texts, the error report with its dump, and the
// variables, carets, macros and scopes.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/script.h"
#include "framework/script_run.h"
#include "framework/fw_shell.h"
#include "platform/user_menu.h"
#include "framework/tests/fw_fixture.h"
#include "testsupport/test_util.h"

using namespace fw_test;

namespace {

// Gives each test its own temporary directory and makes it the current one. The scripts and the
// report ziz_uva.txt live there, so one test cannot read what another has left.
class Script : public FwTest {
 protected:
  void SetUp() override {
    FwTest::SetUp();
    char tmpl[] = "/tmp/zav_script_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Also runs after tests that make no call to script_state_create, such as LexerCases, so
    // destroying has to cope with there being no state.
    script_state_destroy();
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
    FwTest::TearDown();
  }
  // Writes a file in the test directory and returns its path.
  std::string file(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  }
  // Every token of text with its end-of-line flag ("text|1").
  std::vector<std::string> tokens(const std::string &text) {
    std::vector<std::string> out;
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    script_token t;
    while (script_read_token(f, &t)) {
      // length counts the closing NUL, so the text is length - 1 bytes. Building the string by
      // count keeps embedded NULs, which one lexer case depends on.
      out.push_back(std::string(t.text, size_t(t.length - 1)) + "|" + char('0' + t.eol));
      script_token_free(&t);
    }
    std::fclose(f);
    return out;
  }
  std::string report() { return zav_test::read_file(dir_ + "/ziz_uva.txt"); }
  std::string dir_;
  char old_cwd_[PATH_MAX] = {};
};

using strings = std::vector<std::string>;

// Binds a macro parameter in the current scope, as a call does.
void bind(const char *name, const char *value) {
  // Stores the token directly in the current scope's variables. script_var_assign_text would not
  // do for a name such as ^r, because it follows the caret to the caller instead of creating the
  // parameter. The token is freed here, so the variable needs a hold of its own on the value.
  script_token tok;
  script_token_from_text(&tok, value);
  script_var_set(&script_scope_at(script_scope_current())->variables, 0, name, &tok, 1);
  script_token_free(&tok);
}

TEST_F(Script, LexerCases) {
  // The rules behind the less obvious rows: a line end inside quotes becomes CR LF whichever form
  // the input has, and so does the escape for it; a # starts a comment even inside quotes, which
  // also ends the quoted token; a backslash at the end of a line joins the next one, in a comment
  // too. The flag is 1 when the token is the last on its line, and a comment after it does not
  // change that.
  struct {
    const char *what;
    std::string input;
    strings expected;
  } cases[] = {
      {"29 and 30 characters",
       "abcdefghijklmnopqrstuvwxyz123 abcdefghijklmnopqrstuvwxyz1234\n",
       {"abcdefghijklmnopqrstuvwxyz123|0", "abcdefghijklmnopqrstuvwxyz1234|1"}},
      {"empty quotes", "'' \"\"\n", {"|0", "|1"}},
      {"quoted over lines", "\"a\nb\" c\n", {"a\r\nb|0", "c|1"}},
      {"quoted over CR LF lines", "'a\r\nb'\r\nc\r\n", {"a\r\nb|1", "c|1"}},
      {"# in quotes starts a comment", "\"a #c\nb\n", {"a |1", "b|1"}},
      {"escaped # in quotes", "\"x\\#y\" z\n", {"x#y|0", "z|1"}},
      {"hex escapes in both cases", "\\x41\\x4a\\x4A\\x7e\n", {"AJJ~|1"}},
      {"other escapes", "\\t\\n\\\\\\ \\\"\\'\\q\n", {std::string("\t\r\n\\ \"'q|1")}},
      {"escaped NUL counts", "a\\0b\n", {std::string("a\0b|1", 5)}},
      {"comment continued", "a # c \\\nb\n", {"a|0", "b|1"}},
      {"comment then line end", "a # c\nb c # d\n\n  # e\nf", {"a|1", "b|0", "c|1", "f|1"}},
      {"line continuation in a token", "ab\\\ncd e\n", {"abcd|0", "e|1"}},
      {"CR LF input", "a\r\n\r\nb c\r\n", {"a|1", "b|0", "c|1"}},
      {"a lone CR is data", "a\rb\n", {"a\rb|1"}},
      {"long token over lines", "'abcdefghij\nabcdefghij\nabcdefghij' x",
       {"abcdefghij\r\nabcdefghij\r\nabcdefghij|0", "x|1"}},
      {"escape at the start of a token", "a \\x41b\n", {"a|0", "Ab|1"}},
      {"unclosed quote ends at the end", "'ab", {"ab|1"}},
  };
  for (auto &c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.what;

  // The long token lies in a block of its length + 1.
  std::string in = "abcdefghijklmnopqrstuvwxyz1234";
  FILE *f = fmemopen(in.data(), in.size(), "rb");
  script_token t;
  ASSERT_TRUE(script_read_token(f, &t));
  // 30 characters and the NUL make 31 bytes, one too many to lie in the token itself; 29
  // characters still fit, as the substitution test shows.
  EXPECT_EQ(t.is_inline, 0);
  EXPECT_EQ(t.length, 31);
  EXPECT_EQ(mm_size(t.block), 31u);
  script_token_free(&t);
  std::fclose(f);
}

// Random texts over the bytes that matter to the writer.
std::string random_text(std::mt19937 &rng, bool nul) {
  static const char *pieces[] = {"\r\n", "\r", "\n", "'", "\"", "#", "\\", " ", "\t", "$", "x"};
  // NUL is among the random bytes only for the counted writer; the other one takes a C string,
  // which would end there.
  std::uniform_int_distribution<int> len(0, 300), kind(0, 3), piece(0, 10), byte(nul ? 0 : 1, 255);
  std::string s;
  int n = len(rng);
  while (int(s.size()) < n) {
    if (kind(rng) == 0) s += pieces[piece(rng)];
    else s += char(byte(rng));
  }
  return s;
}

TEST_F(Script, WrittenTextsReadBackEqual) {
  std::mt19937 rng(1601);
  for (int round = 0; round < 300; ++round) {
    bool counted = round % 2 == 1;
    std::string text = random_text(rng, counted);
    if (!text.empty() && text[0] == '$') text[0] = 'S';  // read back as a variable
    char *buf = nullptr;
    size_t size = 0;
    FILE *w = open_memstream(&buf, &size);
    // The text stands between known words, so that a badly quoted one shows itself by swallowing a
    // neighbour or by splitting: the result must be exactly five tokens.
    std::fputs("FM 2 ", w);
    if (counted) script_write_token(w, text.data(), int16_t(text.size()));
    else script_write_text_token(w, text.c_str());
    std::fputs(" 7\nnext\n", w);
    std::fclose(w);
    std::string file(buf, size);
    std::free(buf);
    // Continuations keep lines short.
    size_t longest = 0, at = 0;
    for (size_t i = 0; i <= file.size(); ++i)
      if (i == file.size() || file[i] == '\n') {
        longest = std::max(longest, i - at);
        at = i + 1;
      }
    EXPECT_LE(longest, 60u) << file;
    strings toks = tokens(file);
    std::string expect = text;
    ASSERT_EQ(toks.size(), 5u) << file;
    // The reader turns both a raw line end in quotes and its escape into CR LF, so a lone LF in
    // the text comes back equal only if the writer gives it some other form. The flag is 0 because
    // 7 follows on the same line.
    EXPECT_EQ(toks[2], expect + "|0") << "counted " << counted << ": " << file;
    EXPECT_EQ(toks[3], "7|1");
    EXPECT_EQ(toks[4], "next|1");
  }
  // The settled forms: the empty text, a leading quote.
  char *buf = nullptr;
  size_t size = 0;
  FILE *w = open_memstream(&buf, &size);
  script_write_text_token(w, "");
  std::fputc(' ', w);
  script_write_text_token(w, "'a");
  std::fputc(' ', w);
  script_write_text_token(w, "#x");
  std::fclose(w);
  // An empty text needs its quotes or there would be no token at all; a text with a leading single
  // quote goes into double quotes; a leading # takes a backslash, since quotes do not keep it from
  // starting a comment.
  EXPECT_EQ(std::string(buf, size), "\"\" \"'a\" \\#x");
  std::free(buf);
}

TEST_F(Script, ErrorReportWithContextAndDump) {
  script_state_create(dir_.c_str());
  std::string path = file("t.txt", "# first\nSET a 1\r\nSET long_name_of_a_variable_x \"two words\"\nFOO bar\nlast\n");
  ASSERT_EQ(script_scope_push(path.c_str(), 0, 0, 0), 1);
  script_var_assign_text("a", "1");
  script_var_assign_text("long_name_of_a_variable_x", "two words");
  // A macro call scope over the same file with its own variable.
  ASSERT_EQ(script_scope_push(nullptr, 1, 0, 0), 1);
  script_var_assign_text("p", "v");
  // Read to the unknown word on line 4.
  script_token t;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(script_read_token(script_stream(), &t));
    script_token_free(&t);
  }
  // The line being read: FOO's, not the one before it.
  EXPECT_EQ(script_current_line(), 4);
  struct seen {
    int16_t level;
    std::string message, file;
    int16_t line;
  };
  // Static, because the hook is a plain function pointer and its lambda can capture nothing.
  static std::vector<seen> hooked;
  hooked.clear();
  script_error_hook = [](int16_t level, const char *m, const char *f, int16_t line) {
    hooked.push_back({level, m, f, line});
  };
  script_error(0, "N'attendais pas '%s', saute par-dessus", "FOO");
  // Level 0 reports and returns, level 2 reports and then raises SCRIPT_ERR_ABORT; both call the
  // hook and write the report.
  err_code code = err_protect([] { script_error(2, "Nombre invalide '%s'", "x1"); });
  script_error_hook = nullptr;
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  ASSERT_EQ(hooked.size(), 2u);
  EXPECT_EQ(hooked[0].message, "N'attendais pas 'FOO', saute par-dessus");
  EXPECT_EQ(hooked[0].file, "t.txt");
  EXPECT_EQ(hooked[0].line, 4);
  EXPECT_EQ(hooked[1].level, 2);
  // The context is the line before the current one, the line itself and the next. The variables
  // follow scope by scope, innermost first, so p of the macro call comes before those of the file.
  const std::string dump =
      "-----------\n"
      "SET long_name_of_a_variable_x \"two words\"\n"
      "FOO bar\n"
      "last\n"
      "-----------\n"
      "Fichier 't.txt', ligne 4.\n"
      "Dump debut\n"
      "Var Debut\n"
      "p                              v\n"
      "Var Fin\n"
      "Var Debut\n"
      "a                              1\n"
      "long_name_of_a_variable_x      two words\n"
      "Var Fin\n"
      "Dump fin\n\n";
  // The second report is added after the first and has the same context, so reading ahead to print
  // the last line must leave the script's position as it was.
  EXPECT_EQ(report(), "\n********************\nN'attendais pas 'FOO', saute par-dessus\n" + dump +
                          "********************\nNombre invalide 'x1'\n" + dump);
}

TEST_F(Script, ScopesVariablesAndCarets) {
  script_state_create(dir_.c_str());
  std::string path = file("main.txt", "x\n");
  ASSERT_EQ(script_scope_push(path.c_str(), 0, 0, 0), 1);
  script_var_assign_text("v", "outer");
  script_var_assign_text("res", "none");

  // An inheriting pass: what it sets stays after it.
  script_scope_push(nullptr, 1, 0, 1);
  // The last argument of 1 makes a scope that passes its assignments through to the one below:
  // in_loop is created in the root and v is changed there. With v and res that makes the 3
  // variables counted after the pop.
  script_var_assign_text("in_loop", "1");
  script_var_assign_text("v", "changed");
  script_scope_pop();
  script_variable var;
  const script_range *root_vars = &script_scope_at(1)->variables;
  EXPECT_EQ(script_var_find(root_vars, 0, &var, "IN_LOOP", nullptr), 1);  // any case
  EXPECT_EQ(root_vars->count, 3);

  // A macro call: its locals go, a plain SET hides the caller's, a caret
  // parameter writes the caller's variable, ^^ the innermost existing one.
  script_scope_push(nullptr, 1, 0, 0);
  bind("^r", "res");  // the parameter: the caller's name
  script_var_assign_text("v", "local");
  // ^r holds the name res, so the value goes to the caller's res. The result is 1 for a link that
  // was followed and 0, below, for a caret name with no such parameter.
  EXPECT_EQ(script_var_assign_text("^r", "returned"), 1);
  // A loop pass inside the macro reaches the caller the same way.
  script_scope_push(nullptr, 1, 0, 1);
  // The loop pass inherits from the macro's scope, so the caller meant is still that of the macro
  // and not the macro itself.
  EXPECT_EQ(script_var_assign_text("^r", "from the loop"), 1);
  script_scope_pop();
  EXPECT_EQ(script_var_assign_text("^missing", "x"), 0);  // no link: no error
  // Finds v from the inside out and stops at the macro's local one, leaving the root's alone.
  // Where the name exists in no scope, ^^ stops the script, unlike a single caret without its
  // parameter.
  EXPECT_EQ(script_var_assign_text("^^v", "innermost"), 1);
  script_token tok;
  script_var_value_token("v", &tok);
  EXPECT_STREQ(tok.text, "innermost");
  script_token_free(&tok);
  err_code code = err_protect([] { script_var_assign_text("^^nowhere", "x"); });
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  code = err_protect([] { script_var_assign_text("abcdefghijklmnopqrstuvwxyz1234", "x"); });
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  script_scope_pop();
  script_var_value_token("res", &tok);
  EXPECT_STREQ(tok.text, "from the loop");
  script_token_free(&tok);
  script_var_value_token("v", &tok);
  EXPECT_STREQ(tok.text, "changed");
  script_token_free(&tok);
  EXPECT_EQ(script_var_find(nullptr, 1, nullptr, "^r", nullptr), 0);

  // A caret link to a caller that lacks the variable stops the script.
  script_scope_push(nullptr, 1, 0, 0);
  bind("^r", "absent");
  code = err_protect([] { script_var_assign_text("^r", "x"); });
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  script_scope_pop();

  // Nine scopes above the root, not ten.
  for (int i = 2; i <= SCRIPT_MAX_SCOPES; ++i) ASSERT_EQ(script_scope_push(nullptr, 1, 0, 0), 1);
  code = err_protect([] { script_scope_push(nullptr, 1, 0, 0); });
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  EXPECT_NE(report().find("Nombre maximum de scope atteint. Parler a VUN.\n"), std::string::npos);
}

TEST_F(Script, SubstitutionInlineSharedAndSkipped) {
  script_state_create(dir_.c_str());
  std::string path = file("s.txt", "$short $long $LONG $none\n");
  ASSERT_EQ(script_scope_push(path.c_str(), 0, 0, 0), 1);
  script_var_assign_text("short", "abcdefghijklmnopqrstuvwxyz123");
  script_var_assign_text("long", "abcdefghijklmnopqrstuvwxyz1234");
  script_token a, b;
  script_read_token(script_stream(), &a);
  EXPECT_EQ(a.is_inline, 1);
  EXPECT_STREQ(a.text, "abcdefghijklmnopqrstuvwxyz123");
  EXPECT_EQ(a.eol, 0);
  script_read_token(script_stream(), &b);
  EXPECT_EQ(b.is_inline, 0);
  EXPECT_STREQ(b.text, "abcdefghijklmnopqrstuvwxyz1234");
  EXPECT_EQ(mm_refcount(b.block), 2);  // shared with the variable
  script_token_free(&a);
  script_token_free(&b);
  // While statements are skipped nothing is substituted, so an undefined
  // name does not stop the script.
  script_skipping = 1;
  // These are the third and fourth words. $LONG has a variable, as case does not count, so getting
  // it back verbatim shows that even known names are left alone.
  script_read_token(script_stream(), &a);
  script_read_token(script_stream(), &b);
  script_skipping = 0;
  EXPECT_STREQ(a.text, "$LONG");
  EXPECT_STREQ(b.text, "$none");
  EXPECT_EQ(b.eol, 1);
  script_token_free(&a);
  script_token_free(&b);
  std::fseek(script_stream(), 0, SEEK_SET);
  for (int i = 0; i < 3; ++i) {
    script_read_token(script_stream(), &a);
    script_token_free(&a);
  }
  err_code code = err_protect([&] { script_read_token(script_stream(), &a); });
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);
  script_token_free(&a);
  EXPECT_NE(report().find("Variable introuvable 'none'\n"), std::string::npos);
}

TEST_F(Script, MacrosHiddenByInnerScopesAndGoneAfterTheirCall) {
  script_state_create(dir_.c_str());
  std::string path = file("m.txt", "x\n");
  ASSERT_EQ(script_scope_push(path.c_str(), 0, 0, 0), 1);
  // Adds a macro to whichever scope is current when it is called. The positions 10, 20 and 30
  // serve as marks that tell which macro a lookup has found.
  auto add = [](const char *name, int32_t pos) {
    script_macro m{};
    m.name = mm_alloc(1, uint32_t(std::strlen(name) + 1));
    std::memcpy(mm_deref(m.name, 1), name, std::strlen(name) + 1);
    m.slot = 1;
    m.position = pos;
    script_macro_add(&script_scope_at(script_scope_current())->macros, &m);
  };
  add("show", 10);
  script_scope_push(nullptr, 1, 0, 0);  // a call
  // The current scope has no "show": DEF of it is allowed here.
  EXPECT_EQ(script_macro_find(&script_scope_at(2)->macros, nullptr, "show"), 0);
  add("Show", 20);
  add("inner", 30);
  script_macro m;
  ASSERT_EQ(script_macro_find(nullptr, &m, "SHOW"), 1);
  EXPECT_EQ(m.position, 20);
  script_scope_pop();
  ASSERT_EQ(script_macro_find(nullptr, &m, "show"), 1);
  EXPECT_EQ(m.position, 10);
  EXPECT_EQ(script_macro_find(nullptr, &m, "inner"), 0);
}

TEST_F(Script, ArgumentsFilesAndNumbers) {
  script_state_create(dir_.c_str());
  std::string path = file("a.txt", "65537 -1 -3 99999999999 -99999999999 4294967296 12x 5\n");
  ASSERT_EQ(script_scope_push(path.c_str(), 0, 0, 0), 1);
  // Short reads keep the low 16 bits: 65537 is 0x10001 and gives 1, -1 gives 0xFFFF. The long
  // reads below are held at the limits of their type instead, so 4294967296, one more than
  // UINT32_MAX, gives UINT32_MAX.
  EXPECT_EQ(script_read_short(), 1);
  EXPECT_EQ(script_read_short(), 0xFFFF);
  EXPECT_EQ(int16_t(script_read_short()), -3);
  EXPECT_EQ(script_read_long(), INT32_MAX);
  EXPECT_EQ(script_read_long(), INT32_MIN);
  EXPECT_EQ(script_read_ulong(), UINT32_MAX);
  // A number with a letter after its digits is refused, but its token has been read, so the next
  // one is 5.
  EXPECT_EQ(err_protect([] { script_read_long(); }), SCRIPT_ERR_ABORT);
  EXPECT_NE(report().find("Nombre invalide '12x'\n"), std::string::npos);
  // Neither this check nor the peek consumes the token, so the 5 is still there for
  // script_read_short.
  EXPECT_EQ(script_next_is("5"), 1);
  EXPECT_EQ(script_peek("6"), 0);
  EXPECT_EQ(script_read_short(), 5);
  EXPECT_EQ(script_arg_eol(), 1);
  EXPECT_EQ(script_current_line(), 1);  // the line end read belongs to line 1

  // A file in a sub-directory is reopened from the path it was opened with.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  std::string lib = file("sub/lib.txt", "y\n");
  int16_t slot = script_file_open(lib.c_str());
  char name[64];
  script_file_name(slot, name, sizeof name);
  EXPECT_STREQ(name, "lib.txt");
  // Releasing closes the stream but keeps the slot and its path. The current directory is the one
  // above sub, so reopening by the bare name lib.txt would fail.
  script_file_release(slot);
  EXPECT_EQ(script_file_stream(slot), nullptr);
  EXPECT_EQ(script_file_reopen(slot), slot);
  EXPECT_NE(script_file_stream(slot), nullptr);
  script_file_release(slot);
  EXPECT_EQ(err_protect([&] { script_file_open((dir_ + "/missing.txt").c_str()); }), SCRIPT_ERR_ABORT);
  std::string too_long(256, 'n');
  EXPECT_EQ(err_protect([&] { script_file_open((dir_ + "/" + too_long).c_str()); }),
            SCRIPT_ERR_ABORT);
  EXPECT_NE(report().find("Nom de fichier trop long '" + too_long + "'\n"), std::string::npos);
}

}  // namespace

namespace {

// Runs a script text as the outermost file and leaves the state open for
// the caller to look at its variables.
class ScriptRun : public Script {
 protected:
  // Returns 0 or the code that stopped the script. Opening the scope lies inside err_protect too,
  // so a failure there is returned the same way. Each run creates the state, so a test that runs
  // two scripts calls script_state_destroy between them.
  err_code run(const std::string &text) {
    std::string path = file("run.txt", text);
    script_state_create(dir_.c_str());
    return err_protect([&] {
      script_scope_push(path.c_str(), 0, 0, 0);
      script_run_statements();
    });
  }
  std::string var(const char *name) {
    script_variable v;
    // Searches from the current scope outward, which also works after a stopped script because run
    // does not pop its scope. The marker text keeps an absent variable apart from an empty one.
    if (!script_var_find(nullptr, 1, &v, name, nullptr)) return "<none>";
    return static_cast<const char *>(mm_deref(v.value, 0));
  }
  static std::string hex(HWND w) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(uintptr_t(w)));
    return buf;
  }
};

TEST_F(ScriptRun, EveryKeywordInAnyLetterCase) {
  int16_t n = 0;
  const script_keyword *table = script_keywords(&n);
  ASSERT_EQ(n, 71);
  for (int16_t i = 0; i < n; ++i) {
    std::string lower = table[i].name, mixed = table[i].name;
    for (size_t k = 0; k < lower.size(); ++k) {
      lower[k] = char(std::tolower(uint8_t(lower[k])));
      if (k % 2) mixed[k] = lower[k];
    }
    // Compares addresses, so a word that leads to another entry fails even if the names are alike.
    EXPECT_EQ(script_keyword_find(lower.c_str()), &table[i]) << lower;
    EXPECT_EQ(script_keyword_find(mixed.c_str()), &table[i]) << mixed;
  }
  EXPECT_EQ(script_keyword_find("BD_LOOPS"), nullptr);
  EXPECT_EQ(script_keyword_find(""), nullptr);
}

TEST_F(ScriptRun, FindMenuAndItemByTheirTexts) {
  HWND desk = window("desk", FW_KIND_DESKTOP);
  HMENU bar = CreateMenu(), file_menu = CreatePopupMenu(), sub = CreatePopupMenu();
  // The menu texts carry what a script leaves out: an & or ~ mark, a tab with the shortcut, a
  // number in front of a recent file. The search has to look past these and past the case of
  // letters.
  AppendMenu(file_menu, MF_STRING, 101, "&Ouvrir...\tCtrl+O");
  AppendMenu(file_menu, MF_STRING, 102, "1 C:\\MODELES\\recent.mod");
  AppendMenu(sub, MF_STRING, 103, "~Page");
  AppendMenu(file_menu, MF_POPUP, UINT(uintptr_t(sub)), "Im&primer");
  AppendMenu(bar, MF_POPUP, UINT(uintptr_t(file_menu)), "&Fichier");
  SetMenu(desk, bar);
  HWND saved = fw_desktop;
  fw_desktop = desk;
  HWND dlg = window("dlg", FW_KIND_DIALOG);
  // The ids have gaps on purpose: 3 alone is missing before 4, while 5 to 11 are missing before
  // 12. The search bridges the first gap and gives up in the second.
  for (auto [id, text] : {std::pair<int, const char *>{1, "Nom"}, {2, "Annuler"}, {4, "Ok"},
                          {12, "Far"}})
    CreateWindow("Static", text, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg, HMENU(intptr_t(id)), 1,
                 nullptr);
  std::string d = hex(dlg);
  // Four backslashes here are two in the script and one after the lexer, as in the menu text. The
  // line that fails is the last, so the five variables before it are set and can be checked.
  err_code code = run("FIND_MENU fichier ouvrir... open\n"
                      "FIND_MENU Fichier C:\\\\MODELES\\\\recent.mod recent\n"
                      "FIND_MENU FICHIER imprimer page page\n"
                      "FIND_ITEM " + d + " annuler cancel\n"
                      "FIND_ITEM " + d + " OK ok\n"
                      "FIND_ITEM " + d + " Far far\n");
  EXPECT_EQ(code, SCRIPT_ERR_ABORT);  // five missing ids in a row before 12
  EXPECT_EQ(var("open"), "101");
  EXPECT_EQ(var("recent"), "102");
  EXPECT_EQ(var("page"), "103");
  EXPECT_EQ(var("cancel"), "2");
  EXPECT_EQ(var("ok"), "4");
  EXPECT_EQ(var("far"), "<none>");
  EXPECT_NE(report().find("Item introuvable 'Far'\n"), std::string::npos);
  script_state_destroy();
  EXPECT_EQ(run("FIND_MENU Fichier Fermer x\n"), SCRIPT_ERR_ABORT);
  EXPECT_NE(report().find("Menu introuvable 'Fermer'\n"), std::string::npos);
  fw_desktop = saved;
  // The menu is taken off the window before it is destroyed, since a window destroys the menu it
  // still has. DestroyMenu on the bar takes its popups with it.
  SetMenu(desk, 0);
  DestroyMenu(bar);
}

TEST_F(ScriptRun, FfBindsTheMostRecentlyActiveShownWindowOfItsKind) {
  HWND doc1 = window("doc1", FW_KIND_DOCUMENT);
  HWND doc2 = window("doc2", FW_KIND_DOCUMENT);
  HWND hidden = window("hidden", FW_KIND_DOCUMENT);
  fw_note_activation(doc1);
  fw_note_activation(doc2);
  // hidden is noted last and would be the first choice, but it is hidden on the next line, so FF
  // must pass over it to doc2.
  fw_note_activation(hidden);
  fw_show(hidden, 0);
  EXPECT_EQ(run("FF 3 5\nPRINT $5\n"), 0);
  EXPECT_NE(report().find("\n" + hex(doc2) + " \n"), std::string::npos);
  fw_note_activation(doc1);
  script_state_destroy();
  // The first FF now finds doc1. There is no window for kind 4, so the second stops the script,
  // while variable 5 keeps its value.
  EXPECT_EQ(run("FF 3 5\nFF 4 p\n"), SCRIPT_ERR_ABORT);
  EXPECT_EQ(var("5"), hex(doc1));
  EXPECT_NE(report().find("Fenetre introuvable.\n"), std::string::npos);
  fw_show(hidden, 1);
}

TEST_F(ScriptRun, FmSetsTheExtrasAndSendsTheMessage) {
  HWND dlg = window("dlg", FW_KIND_DIALOG);
  CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 10, dlg, HMENU(intptr_t(3)), 1, nullptr);
  CreateWindow("Button", "Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 20, 50, 10, dlg,
               HMENU(intptr_t(4)), 1, nullptr);
  std::vector<std::string> seen;
  // Reads the controls at the moment the message arrives, which shows that FM fills in the text
  // and the check box before it sends, not after.
  rec().hook = [&](HWND, fm_message *m) {
    char text[40] = "";
    GetWindowText(GetDlgItem(dlg, 3), text, sizeof text);
    seen.push_back(std::string(fm_code_descriptor(m->code)->name) + " " +
                   std::to_string(m->action.action) + " " + text + " " +
                   std::to_string(SendMessage(GetDlgItem(dlg, 4), BM_GETCHECK, 0, 0)));
  };
  // Variable 1 receives the dialog's handle. In the FM 2 lines the item number becomes the action
  // and the next word its new state: text for edit control 3, checked for box 4. FM 3 sends
  // FM_FERMER with neither, so the action reads 0 and the controls keep what they had.
  EXPECT_EQ(run("GH W 0\nFF 2 1\nFM 2 $1 3 \"two words\"\nFM 2 $1 4 1\nFM 3 $1\n"), 0);
  rec().hook = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"FM_ACTION 3 two words 0", "FM_ACTION 4 two words 1",
                                            "FM_FERMER 0 two words 1"}));
  // A window reference that names no framework window stops the script.
  script_state_destroy();
  EXPECT_EQ(run("FM 3 FFFF\n"), SCRIPT_ERR_ABORT);
  EXPECT_NE(report().find("Fenetre invalide 'FFFF'\n"), std::string::npos);
}

}  // namespace
