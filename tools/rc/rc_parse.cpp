// The resource compiler's reader: the lexer of the source form and the
// statements STRINGTABLE, LIST, TEXT, RESOURCE, MENU, ACCELERATORS,
// DIALOG, CURSOR, ICON and BITMAP (see rc.h). Statements are
// looked up in a table, so that new resource kinds add one entry.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/rc/rc.h"

namespace {

// ---- Lexer -----------------------------------------------------------------

enum class tok { word, number, string, punct, end };

// A number keeps its spelling in text as well, for messages. The line is the one the token starts
// on.
struct token {
  tok kind;
  std::string text;  // word, punctuation, or the body of a string literal
  long value = 0;    // number
  int line = 0;
};

bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

// Splits the source on demand. It only views the text, so the text must outlive it, and pos and
// line must advance together or later messages name the wrong line.
struct lexer {
  std::string_view src;
  size_t pos = 0;
  int line = 1;
  std::string error = {};  // set when the text cannot be split into tokens

  void skip_blanks_and_comments() {
    while (pos < src.size()) {
      char c = src[pos];
      if (c == '\n') {
        ++line;
        ++pos;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos;
      } else if (src.substr(pos, 2) == "//") {
        while (pos < src.size() && src[pos] != '\n') ++pos;
      } else if (src.substr(pos, 2) == "/*") {
        size_t e = src.find("*/", pos + 2);
        size_t stop = e == std::string_view::npos ? src.size() : e + 2;
        // Newlines inside the comment are counted here, since pos jumps over them in one step.
        for (size_t i = pos; i < stop; ++i)
          if (src[i] == '\n') ++line;
        if (e == std::string_view::npos) {
          error = "unterminated comment";
          pos = src.size();
          return;
        }
        pos = stop;
      } else {
        return;
      }
    }
  }

  // The next token; on a lexical error, error is set and an end token comes.
  token next() {
    skip_blanks_and_comments();
    // The token starts out as an end token and changes kind only once it is complete, so every
    // error return below already hands back the end token that stops the token loop.
    token t{tok::end, "", 0, line};
    if (!error.empty() || pos >= src.size()) return t;
    char c = src[pos];
    if (c == '"') {
      // A backslash skips two characters, so \" does not close the string. The skip can carry i
      // past the end of the source, which is why the test below uses >= before it looks at src[i].
      size_t i = pos + 1;
      while (i < src.size() && src[i] != '"' && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
      if (i >= src.size() || src[i] != '"') {
        error = "unterminated string";
        return t;
      }
      t.kind = tok::string;
      // The body is kept with its escapes. They are decoded later by the statement, which alone
      // knows the code page, and file names use different escape rules.
      t.text = std::string(src.substr(pos + 1, i - pos - 1));
      pos = i + 1;
      return t;
    }
    if (c >= '0' && c <= '9') {
      size_t i = pos;
      int base = 10;
      if (src.substr(pos, 2) == "0x" || src.substr(pos, 2) == "0X") {
        base = 16;
        i += 2;
      }
      // The whole run of word characters is taken, so 12ab is one bad number and not the number 12
      // followed by a word.
      size_t digits_at = i;
      while (i < src.size() && is_word_char(src[i])) ++i;
      std::string digits(src.substr(digits_at, i - digits_at));
      char *endp = nullptr;
      errno = 0;
      // The base is explicit, so 010 is ten and not octal. Empty digits, as in a bare 0x, skip
      // strtol and leave endp null; the test below checks for that first. errno catches values too
      // large for long.
      long v = digits.empty() ? -1 : std::strtol(digits.c_str(), &endp, base);
      if (digits.empty() || *endp || errno) {
        error = "bad number " + std::string(src.substr(pos, i - pos));
        return t;
      }
      t.kind = tok::number;
      t.text = std::string(src.substr(pos, i - pos));
      t.value = v;
      pos = i;
      return t;
    }
    if (is_word_start(c)) {
      size_t i = pos;
      while (i < src.size() && is_word_char(src[i])) ++i;
      t.kind = tok::word;
      t.text = std::string(src.substr(pos, i - pos));
      pos = i;
      return t;
    }
    // The minus sign is a token of its own, so number tokens are never negative; word() applies
    // the sign where one is allowed.
    if (c == '[' || c == ']' || c == ',' || c == '|' || c == '-') {
      t.kind = tok::punct;
      t.text = std::string(1, c);
      ++pos;
      return t;
    }
    error = std::string("unexpected character '") + c + "'";
    return t;
  }
};

// ---- Parser state ------------------------------------------------------------

// Raised inside a statement; the parser reports it and resumes at the next
// statement keyword.
struct parse_error {
  // A negative line means that the text already names its own place, and run() then adds no
  // prefix.
  int line;
  std::string text;
};

// Reads a finished token list with one index, at, and stores results in *st. The list must end
// with an end token and must not change while run() works, because the statements hold references
// to its tokens across many calls.
struct parser {
  rc_state *st;
  std::string name;  // source name in messages
  std::string dir;   // base of relative FILE paths ("" for none)
  std::vector<token> toks = {};
  size_t at = 0;
  std::string lex_error = {};  // the lexer's error; the token list ends there
  int lex_line = 0;
  // Set once a statement has reported the lexer's error, so that rc_parse_text does not report it
  // a second time.
  bool lex_reported = false;

  const token &peek() const { return toks[at]; }
  // The last token is never stepped over: at the end of the list take() returns the same end token
  // again and again. This keeps peek() in range however often a failing statement asks for more.
  const token &take() { return toks[at < toks.size() - 1 ? at++ : at]; }

  // A statement cut short by a lexical error reports that error instead.
  [[noreturn]] void fail(const token &t, const std::string &text) {
    // The end token may stand where the lexer gave up and not at the real end of the file. Then
    // "found end of file" would mislead, so the lexer's own message and line are used.
    if (t.kind == tok::end && !lex_error.empty()) {
      lex_reported = true;
      throw parse_error{lex_line, lex_error};
    }
    throw parse_error{t.line, text};
  }

  std::string describe(const token &t) const {
    switch (t.kind) {
      case tok::end: return "end of file";
      case tok::string: return "a string";
      default: return "'" + t.text + "'";
    }
  }

  bool is_word(const token &t, const char *w) const {
    // Keywords, options and control names match in any letter case, so begin and BEGIN are the
    // same.
    return t.kind == tok::word && strcasecmp(t.text.c_str(), w) == 0;
  }

  void expect_word(const char *w) {
    const token &t = take();
    if (!is_word(t, w)) fail(t, std::string("expected ") + w + ", found " + describe(t));
  }

  // Reads an unsigned word; what names the expected value in the message. Callers that need the
  // position for later errors take a reference with peek() before calling this.
  uint16_t number(const char *what) {
    const token &t = take();
    if (t.kind != tok::number) fail(t, std::string("expected ") + what + ", found " + describe(t));
    if (t.value < 0 || t.value > 0xFFFF) fail(t, t.text + " is out of range (0 to 65535)");
    return uint16_t(t.value);
  }

  // An optional [CP850] or [CP1252]; true for code page 850.
  bool codepage_option() {
    // Without a bracket nothing is consumed and the result is false, so code page 1252 is the
    // default.
    if (peek().kind != tok::punct || peek().text != "[") return false;
    take();
    const token &o = take();
    // Needs no initial value: the last branch ends in fail(), which does not return.
    bool cp850;
    if (is_word(o, "CP850")) cp850 = true;
    else if (is_word(o, "CP1252")) cp850 = false;
    else fail(o, "unknown option " + describe(o) + " (CP850 or CP1252)");
    const token &c = take();
    if (c.kind != tok::punct || c.text != "]") fail(c, "expected ], found " + describe(c));
    return cp850;
  }

  // Decoding errors are reported at the line of the literal itself, not at the start of the
  // statement.
  std::string literal(const token &t, bool cp850) {
    std::string out, err;
    if (!rc_decode_literal(t.text, cp850, &out, &err)) fail(t, err);
    return out;
  }

  // One or more adjacent literals, joined.
  std::string joined_literals(bool cp850) {
    // Each literal is decoded on its own before joining, so an escape cannot begin in one and
    // finish in the next. At least one literal is required.
    const token &first = take();
    if (first.kind != tok::string) fail(first, "expected a string, found " + describe(first));
    std::string s = literal(first, cp850);
    while (peek().kind == tok::string) s += literal(take(), cp850);
    return s;
  }

  // The literals of a BEGIN ... END block, each kept apart.
  std::vector<std::string> block_literals(bool cp850) {
    // The strings follow each other without commas: BEGIN "a" "bc" END gives two elements. BEGIN
    // END is accepted and gives an empty vector. Anything else before END fails in expect_word.
    expect_word("BEGIN");
    std::vector<std::string> v;
    while (peek().kind == tok::string) v.push_back(literal(take(), cp850));
    expect_word("END");
    return v;
  }

  // FILE "path": the file's bytes, recorded as a dependency. The name is
  // UTF-8 as written; only \\ and \" are escapes in it.
  std::vector<uint8_t> file_bytes(const token &path_tok, std::string *path_out) {
    std::string path;
    for (size_t i = 0; i < path_tok.text.size(); ++i) {
      char c = path_tok.text[i];
      if (c == '\\') {
        // A backslash with nothing after it yields 0 here, which is refused like any other unknown
        // escape.
        char e = i + 1 < path_tok.text.size() ? path_tok.text[i + 1] : 0;
        if (e != '\\' && e != '"') fail(path_tok, "only \\\\ and \\\" are escapes in a file name");
        c = e;
        ++i;
      }
      path += c;
    }
    if (path.empty()) fail(path_tok, "empty file name");
    // Relative names start from the directory of the source: in res/app.rc, FILE "img/a.png" opens
    // res/img/a.png. With an empty dir the name is used as it stands.
    if (path[0] != '/' && !dir.empty()) path = dir + "/" + path;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path_tok, "cannot read \"" + path + "\": " + std::strerror(errno));
    // Recorded only after the file has opened, so a missing file is not listed as a dependency.
    st->dependencies.push_back(path);
    std::ostringstream ss;
    // For an empty file this inserts nothing and only sets the stream's fail bit; str() then gives
    // an empty string, and the result is an empty vector.
    ss << in.rdbuf();
    std::string s = ss.str();
    if (path_out) *path_out = path;
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  rc_origin origin(const token &t) const { return rc_origin{name, t.line}; }

  std::string where(const rc_origin &o) const { return o.file + ":" + std::to_string(o.line); }

  // ---- Statements ----------------------------------------------------------

  void stringtable() {
    bool cp850 = codepage_option();
    expect_word("BEGIN");
    // The end token is not END either, so a table without END leaves the loop through number(),
    // which fails on it.
    while (!is_word(peek(), "END")) {
      // The reference keeps the entry's own line for the messages and the origin after number()
      // has moved on.
      const token &id_tok = peek();
      uint16_t id = number("a string id");
      // The comma between the id and its string is optional.
      if (peek().kind == tok::punct && peek().text == ",") take();
      std::string s = joined_literals(cp850);
      // string_block stores the length in one byte. The size is counted after conversion, in code
      // page bytes, not in UTF-8 bytes: an é counts once.
      if (s.size() > 255) fail(id_tok, "STRING " + std::to_string(id) + " is longer than 255 characters");
      // The ids of all STRINGTABLE statements share one map, so a duplicate is found across tables
      // too. The first definition stays, and the message gives its place.
      auto found = st->strings.find(id);
      if (found != st->strings.end())
        fail(id_tok, "STRING " + std::to_string(id) + " is already defined at " + where(found->second.at));
      st->strings[id] = {std::move(s), origin(id_tok)};
    }
    take();
  }

  void list() {
    const token &n_tok = peek();
    uint16_t n = number("a list number");
    bool cp850 = codepage_option();
    std::vector<std::string> v = block_literals(cp850);
    // list_resource ends each string with a NUL byte, so one inside would make the string appear
    // to end early.
    for (auto &s : v)
      if (s.find('\0') != std::string::npos)
        fail(n_tok, "LIST " + std::to_string(n) + " holds a string with a NUL inside");
    // The duplicate test comes after the block has been read, so a repeated list is consumed whole
    // and reading resumes behind its END.
    auto found = st->lists.find(n);
    if (found != st->lists.end())
      fail(n_tok, "LIST " + std::to_string(n) + " is already defined at " + where(found->second.at));
    st->lists[n] = {std::move(v), origin(n_tok)};
  }

  // Common last step of the statements that yield finished bytes. Type and id together form the
  // key, so a MENU and a RESOURCE statement that give the same type and id clash, while one id
  // under two types is fine.
  void add_blob(const token &at, uint16_t type, uint16_t id, std::vector<uint8_t> bytes) {
    auto key = std::make_pair(type, id);
    auto found = st->blobs.find(key);
    if (found != st->blobs.end())
      fail(at, "resource " + std::to_string(type) + " " + std::to_string(id) +
                   " is already defined at " + where(found->second.at));
    st->blobs[key] = {std::move(bytes), origin(at)};
  }

  void text() {
    const token &id_tok = peek();
    uint16_t id = number("a text number");
    bool cp850 = codepage_option();
    // Collects the text in code page bytes from either form. Block strings are joined without a
    // separator, so line breaks must be written as escapes; an empty block gives an empty text.
    std::string s;
    if (is_word(peek(), "FILE")) {
      take();
      const token &p = take();
      if (p.kind != tok::string) fail(p, "expected a file name, found " + describe(p));
      std::string path;
      std::vector<uint8_t> raw = file_bytes(p, &path);
      std::string utf8(raw.begin(), raw.end());
      std::string err;
      size_t bad = 0;
      // The file is plain UTF-8 text: no escapes there. Its own line is
      // named in the message.
      if (!rc_convert_text(utf8, cp850, &s, &err, &bad)) {
        // The byte offset of the failing character becomes a line by counting the newlines before
        // it: in "ab\ncd" followed by a bad character, bad is 5 and the line is 2.
        int line = 1;
        for (size_t i = 0; i < bad; ++i)
          if (utf8[i] == '\n') ++line;
        throw parse_error{-1, path + ":" + std::to_string(line) + ": " + err};
      }
    } else {
      expect_word("BEGIN");
      while (peek().kind == tok::string) s += literal(take(), cp850);
      expect_word("END");
    }
    std::vector<uint8_t> bytes(s.begin(), s.end());
    // Text resources end with a NUL byte whichever form they came from; RESOURCE adds none.
    bytes.push_back(0);
    add_blob(id_tok, RC_TYPE_TEXT, id, std::move(bytes));
  }

  void resource() {
    const token &type_tok = peek();
    uint16_t type = number("a resource type");
    uint16_t id = number("a resource id");
    bool cp850 = codepage_option();
    std::vector<uint8_t> bytes;
    if (is_word(peek(), "FILE")) {
      take();
      const token &p = take();
      if (p.kind != tok::string) fail(p, "expected a file name, found " + describe(p));
      // The file is taken byte for byte. The code page option is accepted here but matters only
      // for the strings of a block.
      bytes = file_bytes(p, nullptr);
    } else {
      // The strings are laid end to end with no terminator, so a NUL must be written as an escape
      // where the data needs one.
      for (auto &s : block_literals(cp850)) bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // These two types belong to the resources that rc_build assembles. The type is refused only
    // now, with the body already read, so reading resumes after the statement.
    if (type == RC_TYPE_STRING || type == RC_TYPE_LIST)
      fail(type_tok, "resource type " + std::to_string(type) + " is built from " +
                         (type == RC_TYPE_STRING ? "STRINGTABLE" : "LIST") + " statements");
    add_blob(type_tok, type, id, std::move(bytes));
  }

  // ---- Images --------------------------------------------------------------

  // CURSOR id FILE "x.png" HOTSPOT x, y;  ICON id FILE "x.png";
  // BITMAP id FILE "x.png".
  void image(uint16_t type) {
    const token &id_tok = peek();
    uint16_t id = number("a resource id");
    expect_word("FILE");
    const token &p = take();
    if (p.kind != tok::string) fail(p, "expected a file name, found " + describe(p));
    std::string path;
    std::vector<uint8_t> raw = file_bytes(p, &path);
    rc_image img;
    std::string err;
    // The image is decoded before HOTSPOT is read because the range check needs its size.
    if (!rc_image_decode(raw, &img, &err)) fail(p, "\"" + path + "\": " + err);
    std::vector<uint8_t> bytes;
    if (type == RC_TYPE_CURSOR) {
      expect_word("HOTSPOT");
      const token &hx_tok = peek();
      uint16_t hx = number("the hot spot's x");
      skip_comma();
      uint16_t hy = number("the hot spot's y");
      // Coordinates count from 0, so an image 32 pixels wide accepts x from 0 to 31.
      if (hx >= img.width || hy >= img.height)
        fail(hx_tok, "the hot spot " + std::to_string(hx) + ", " + std::to_string(hy) + " lies outside the " +
                         std::to_string(img.width) + " x " + std::to_string(img.height) + " image");
      bytes = rc_cursor_bytes(img, hx, hy);
    } else {
      bytes = type == RC_TYPE_ICON ? rc_icon_bytes(img) : rc_bitmap_bytes(img);
    }
    add_blob(id_tok, type, id, std::move(bytes));
  }
  void cursor() { image(RC_TYPE_CURSOR); }
  void icon() { image(RC_TYPE_ICON); }
  void bitmap() { image(RC_TYPE_BITMAP); }

  // ---- Menus, accelerators, dialogs ----------------------------------------

  bool is_punct(const token &t, const char *p) const { return t.kind == tok::punct && t.text == p; }

  // For places where a comma may be left out; expect_comma() is for those where it must stand.
  void skip_comma() {
    if (is_punct(peek(), ",")) take();
  }

  void expect_comma() {
    const token &t = take();
    if (!is_punct(t, ",")) fail(t, "expected ',', found " + describe(t));
  }

  // A word value: 0 to 65535, or -32768 to -1 written as its two's
  // complement (-1 is 0xFFFF).
  uint16_t word(const char *what) {
    bool neg = false;
    if (is_punct(peek(), "-")) {
      take();
      neg = true;
    }
    const token &t = take();
    if (t.kind != tok::number) fail(t, std::string("expected ") + what + ", found " + describe(t));
    // The negative limit is one step further from zero than a signed 16-bit maximum: -32768 passes
    // and -32769 does not.
    if (neg ? t.value > 32768 : t.value > 0xFFFF)
      fail(t, (neg ? "-" : "") + t.text + " is out of range (-32768 to 65535)");
    // The conversion wraps modulo 65536, so -5 becomes 0xFFFB.
    return uint16_t(neg ? -t.value : t.value);
  }

  // The value of a style name, or false.
  static bool style_name(const std::string &name, uint32_t *v) {
    // The same bit can appear under several names, because its meaning depends on the window:
    // WS_GROUP and WS_MINIMIZEBOX are both 0x00020000. Names worth 0, such as SS_LEFT, are listed
    // so that a source may write them, though they add no bits.
    static const struct {
      const char *name;
      uint32_t value;
    } names[] = {
        {"WS_OVERLAPPED", 0},          {"WS_POPUP", 0x80000000u},    {"WS_CHILD", 0x40000000},
        {"WS_MINIMIZE", 0x20000000},   {"WS_VISIBLE", 0x10000000},   {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
        {"WS_CAPTION", 0x00C00000},    {"WS_BORDER", 0x00800000},    {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000},    {"WS_HSCROLL", 0x00100000},   {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000},     {"WS_TABSTOP", 0x00010000},
        {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
        {"DS_ABSALIGN", 0x01},         {"DS_SYSMODAL", 0x02},        {"DS_LOCALEDIT", 0x20},
        {"DS_SETFONT", 0x40},          {"DS_MODALFRAME", 0x80},      {"DS_NOIDLEMSG", 0x100},
        {"BS_PUSHBUTTON", 0},          {"BS_DEFPUSHBUTTON", 1},      {"BS_CHECKBOX", 2},
        {"BS_AUTOCHECKBOX", 3},        {"BS_RADIOBUTTON", 4},        {"BS_3STATE", 5},
        {"BS_AUTO3STATE", 6},          {"BS_GROUPBOX", 7},           {"BS_USERBUTTON", 8},
        {"BS_AUTORADIOBUTTON", 9},     {"BS_OWNERDRAW", 0x0B},       {"BS_LEFTTEXT", 0x20},
        {"SS_LEFT", 0},                {"SS_CENTER", 1},             {"SS_RIGHT", 2},
        {"SS_ICON", 3},                {"SS_BLACKRECT", 4},          {"SS_GRAYRECT", 5},
        {"SS_WHITERECT", 6},           {"SS_BLACKFRAME", 7},         {"SS_GRAYFRAME", 8},
        {"SS_WHITEFRAME", 9},          {"SS_SIMPLE", 0x0B},          {"SS_LEFTNOWORDWRAP", 0x0C},
        {"SS_NOPREFIX", 0x80},
        {"ES_LEFT", 0},                {"ES_CENTER", 1},             {"ES_RIGHT", 2},
        {"ES_MULTILINE", 4},           {"ES_UPPERCASE", 8},          {"ES_LOWERCASE", 0x10},
        {"ES_PASSWORD", 0x20},         {"ES_AUTOVSCROLL", 0x40},     {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100},       {"ES_OEMCONVERT", 0x400},     {"ES_READONLY", 0x800},
        {"LBS_NOTIFY", 1},             {"LBS_SORT", 2},              {"LBS_NOREDRAW", 4},
        {"LBS_MULTIPLESEL", 8},        {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20},
        {"LBS_HASSTRINGS", 0x40},      {"LBS_USETABSTOPS", 0x80},    {"LBS_NOINTEGRALHEIGHT", 0x100},
        {"LBS_MULTICOLUMN", 0x200},    {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800},
    };
    // Names match in any letter case. When none matches, *v is left as it was.
    for (auto &n : names)
      if (strcasecmp(n.name, name.c_str()) == 0) {
        *v = n.value;
        return true;
      }
    return false;
  }

  // term { | term }: numbers (up to 32 bits) and style names.
  uint32_t style_expr() {
    uint32_t v = 0;
    for (;;) {
      const token &t = take();
      uint32_t term = 0;
      if (t.kind == tok::number) {
        if (t.value < 0 || t.value > 0xFFFFFFFFL) fail(t, t.text + " is out of range for a style");
        term = uint32_t(t.value);
      } else if (t.kind != tok::word || !style_name(t.text, &term)) {
        fail(t, "expected a style, found " + describe(t));
      }
      // Terms are combined bit by bit, also where the low bits form a number: BS_DEFPUSHBUTTON |
      // BS_CHECKBOX is 1 | 2 = 3, the same value as BS_AUTOCHECKBOX.
      v |= term;
      if (!is_punct(peek(), "|")) return v;
      take();
    }
  }

  // Takes exactly one literal. Adjacent strings are not joined here as they are by
  // joined_literals(), so a second string fails at whatever the caller expects next.
  std::string one_literal(bool cp850, const char *what) {
    const token &t = take();
    if (t.kind != tok::string) fail(t, std::string("expected ") + what + ", found " + describe(t));
    return literal(t, cp850);
  }

  // Reads one menu level, from BEGIN to END, and calls itself for the block of each POPUP. It may
  // return an empty vector; both callers refuse that.
  std::vector<rc_menu_item> menu_items(bool cp850) {
    expect_word("BEGIN");
    std::vector<rc_menu_item> items;
    while (!is_word(peek(), "END")) {
      const token &t = take();
      rc_menu_item it;
      if (is_word(t, "POPUP")) {
        it.popup = true;
        it.text = one_literal(cp850, "a popup title");
        static const struct {
          const char *w;
          uint16_t f;
        } popts[] = {{"GRAYED", 0x01}, {"INACTIVE", 0x02}, {"MENUBREAK", 0x40}, {"MENUBARBREAK", 0x20},
                     {"HELP", 0x4000}};
        for (;;) {
          // A comma is taken on trial. If no option follows, at goes back to it, so a stray comma
          // is reported by the BEGIN check of the nested block and not silently dropped. POPUP
          // options may also follow each other without commas.
          size_t save = at;
          skip_comma();
          bool found = false;
          for (auto &o : popts)
            if (is_word(peek(), o.w)) {
              take();
              it.flags |= o.f;
              found = true;
            }
          if (!found) {
            at = save;
            break;
          }
        }
        it.items = menu_items(cp850);
        // menu_level marks the end of a level on its last item, so a level without items could not
        // be closed in the resource.
        if (it.items.empty()) fail(t, "a POPUP needs at least one item");
      } else if (is_word(t, "MENUITEM")) {
        if (is_word(peek(), "SEPARATOR")) {
          // A separator takes no text, id or options; the item is stored as it was constructed.
          take();
        } else {
          it.text = one_literal(cp850, "an item text");
          // add_sz ends the text with a NUL byte, so one inside would make a reader take the rest
          // of the text for the next item.
          if (it.text.find('\0') != std::string::npos) fail(t, "a menu text holds a NUL");
          expect_comma();
          it.id = word("an item id");
          static const struct {
            const char *w;
            uint16_t f;
          } opts[] = {{"CHECKED", 0x08}, {"GRAYED", 0x01}, {"INACTIVE", 0x02}, {"MENUBREAK", 0x40},
                      {"MENUBARBREAK", 0x20}, {"HELP", 0x4000}};
          // Unlike POPUP options, each option here needs its comma, and a comma must be followed
          // by an option.
          while (is_punct(peek(), ",")) {
            take();
            const token &o = take();
            bool found = false;
            for (auto &op : opts)
              if (is_word(o, op.w)) {
                it.flags |= op.f;
                found = true;
              }
            if (!found) fail(o, "unknown menu item option " + describe(o));
          }
        }
      } else {
        fail(t, "expected MENUITEM, POPUP or END, found " + describe(t));
      }
      items.push_back(std::move(it));
    }
    take();
    return items;
  }

  void menu() {
    const token &id_tok = peek();
    uint16_t id = number("a menu id");
    bool cp850 = codepage_option();
    std::vector<rc_menu_item> bar = menu_items(cp850);
    // For the same reason as with an empty POPUP: the end mark needs an item to sit on.
    if (bar.empty()) fail(id_tok, "MENU " + std::to_string(id) + " has no items");
    add_blob(id_tok, RC_TYPE_MENU, id, rc_menu_bytes(bar));
  }

  // Virtual-key names the accelerator tables use.
  static bool vk_name(const std::string &name, uint16_t *v) {
    // Letters have no entry here; they are written as a string with VIRTKEY, such as "C", or as a
    // number.
    static const struct {
      const char *name;
      uint16_t value;
    } names[] = {{"VK_BACK", 0x08},  {"VK_TAB", 0x09},    {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B},
                 {"VK_SPACE", 0x20}, {"VK_PRIOR", 0x21},  {"VK_NEXT", 0x22},   {"VK_END", 0x23},
                 {"VK_HOME", 0x24},  {"VK_LEFT", 0x25},   {"VK_UP", 0x26},     {"VK_RIGHT", 0x27},
                 {"VK_DOWN", 0x28},  {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E}, {"VK_F1", 0x70},
                 {"VK_F2", 0x71},    {"VK_F3", 0x72},     {"VK_F4", 0x73},     {"VK_F5", 0x74},
                 {"VK_F6", 0x75},    {"VK_F7", 0x76},     {"VK_F8", 0x77},     {"VK_F9", 0x78},
                 {"VK_F10", 0x79},   {"VK_F11", 0x7A},    {"VK_F12", 0x7B}};
    for (auto &n : names)
      if (strcasecmp(n.name, name.c_str()) == 0) {
        *v = n.value;
        return true;
      }
    return false;
  }

  void accelerators() {
    const token &id_tok = peek();
    uint16_t id = number("an accelerator table id");
    expect_word("BEGIN");
    std::vector<rc_accel> table;
    while (!is_word(peek(), "END")) {
      const token &k = take();
      rc_accel a{0, 0, 0};
      // A string key is kept in ch until the options are read, because its final code depends on
      // whether VIRTKEY follows.
      bool from_string = false;
      char ch = 0;
      if (k.kind == tok::string) {
        // This statement has no code page option, so key strings are always converted to code page
        // 1252.
        std::string s = literal(k, false);
        // "^c" and "^C" both give 'C' - 'A' + 1 = 3, the code of Ctrl+C.
        if (s.size() == 2 && s[0] == '^') {
          char c = s[1];
          if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
          if (c < 'A' || c > 'Z') fail(k, "^ takes a letter");
          ch = char(c - 'A' + 1);
          a.flags |= 0x08;  // a control character counts as Ctrl
        } else if (s.size() == 1) {
          ch = s[0];
        } else {
          fail(k, "an accelerator key is one character or ^ and a letter");
        }
        from_string = true;
      } else if (k.kind == tok::number) {
        if (k.value > 0xFFFF) fail(k, k.text + " is out of range (0 to 65535)");
        a.key = uint16_t(k.value);
      } else if (k.kind != tok::word || !vk_name(k.text, &a.key)) {
        fail(k, "expected an accelerator key, found " + describe(k));
      }
      expect_comma();
      a.cmd = word("a command id");
      // VIRTKEY and ASCII set the same switch, so the later one counts. Without either, strings
      // and numbers are character codes.
      bool virt = false;
      while (is_punct(peek(), ",")) {
        take();
        const token &o = take();
        if (is_word(o, "VIRTKEY")) virt = true;
        else if (is_word(o, "ASCII")) virt = false;
        else if (is_word(o, "NOINVERT")) a.flags |= 0x02;
        else if (is_word(o, "SHIFT")) a.flags |= 0x04;
        else if (is_word(o, "CONTROL")) a.flags |= 0x08;
        else if (is_word(o, "ALT")) a.flags |= 0x10;
        else fail(o, "unknown accelerator option " + describe(o));
      }
      if (from_string) {
        // Virtual keys for letters use the capital's code: "a" with VIRTKEY becomes 0x41. "^C"
        // with VIRTKEY turns 3 back into 'C' and keeps the Ctrl flag, since the key code no longer
        // carries it.
        if (virt && uint8_t(ch) >= 1 && uint8_t(ch) <= 26 && (a.flags & 0x08)) ch = char(ch - 1 + 'A');
        else if (virt && ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        if (!virt && ch >= 1 && ch <= 26) a.flags &= uint8_t(~0x08);  // the code itself says Ctrl
        // The step through uint8_t keeps characters above 127 from being sign-extended: 0xE9 is
        // stored as 0x00E9 and not as 0xFFE9.
        a.key = uint8_t(ch);
      } else if (k.kind == tok::word) {
        virt = true;  // VK_ names are virtual keys
      }
      // This comes after the Ctrl flag of a plain "^C" has been dropped, so that form passes,
      // while "a", 100, SHIFT is refused. ALT is allowed with either kind of key.
      if (!virt && (a.flags & (0x04 | 0x08)))
        fail(k, "SHIFT and CONTROL need VIRTKEY (a character already says them)");
      // Marks the key as a virtual key. rc_accel_bytes later adds 0x80 to the last entry as the
      // end mark.
      if (virt) a.flags |= 0x01;
      table.push_back(a);
    }
    take();
    // An empty table would have no entry to carry that end mark.
    if (table.empty()) fail(id_tok, "ACCELERATORS " + std::to_string(id) + " is empty");
    add_blob(id_tok, RC_TYPE_ACCELERATOR, id, rc_accel_bytes(table));
  }

  // A control's text: a string, or a number for an ordinal text.
  void control_text(rc_dialog_item *it, bool cp850) {
    // A number selects the ordinal form, which rc_dialog_bytes writes as 0xFF and a word in place
    // of the string.
    if (peek().kind == tok::number) {
      it->text_is_ordinal = true;
      it->text_ordinal = word("an ordinal text");
    } else {
      it->text = one_literal(cp850, "a control text");
      if (it->text.find('\0') != std::string::npos) fail(peek(), "a control text holds a NUL");
    }
  }

  void rect4(rc_dialog_item *it) {
    it->x = word("x");
    expect_comma();
    it->y = word("y");
    expect_comma();
    it->cx = word("cx");
    expect_comma();
    it->cy = word("cy");
  }

  rc_dialog_item dialog_item(const token &kw, bool cp850) {
    // Each shorthand stands for a class and its starting style: LTEXT is Static with WS_GROUP,
    // EDITTEXT is Edit with WS_BORDER | WS_TABSTOP. Where text is false the statement has no text
    // field and begins with the id. The class names are among those that class_ordinal shortens to
    // one byte.
    static const struct {
      const char *kw;
      const char *cls;
      uint32_t style;
      bool text;
    } shorthands[] = {
        {"LTEXT", "Static", 0x00020000, true},        {"CTEXT", "Static", 0x00020001, true},
        {"RTEXT", "Static", 0x00020002, true},        {"ICON", "Static", 0x03, true},
        {"PUSHBUTTON", "Button", 0x00010000, true},   {"DEFPUSHBUTTON", "Button", 0x00010001, true},
        {"CHECKBOX", "Button", 0x00010002, true},     {"AUTOCHECKBOX", "Button", 0x00010003, true},
        {"RADIOBUTTON", "Button", 0x04, true},        {"AUTORADIOBUTTON", "Button", 0x09, true},
        {"GROUPBOX", "Button", 0x07, true},           {"EDITTEXT", "Edit", 0x00810000, false},
        {"LISTBOX", "ListBox", 0x00800001, false},
    };
    rc_dialog_item it;
    // CONTROL spells everything out in the order text, id, class, style, rectangle. Its style
    // comes before the rectangle and is required; in the shorthands it comes last and is optional.
    if (is_word(kw, "CONTROL")) {
      control_text(&it, cp850);
      expect_comma();
      it.id = word("a control id");
      expect_comma();
      it.cls = one_literal(cp850, "a class name");
      if (it.cls.empty() || it.cls.find('\0') != std::string::npos) fail(kw, "bad class name");
      // A first byte of 0x80 or above would read as a class ordinal.
      if (uint8_t(it.cls[0]) >= 0x80) fail(kw, "a class name cannot start with a character above 127");
      expect_comma();
      it.style = style_expr();
      expect_comma();
      rect4(&it);
    } else {
      // The loop stops at the matching row, or at the end of the table for an unknown keyword,
      // which the next test must catch before sh is used.
      const auto *sh = &shorthands[0];
      for (; sh != std::end(shorthands); ++sh)
        if (is_word(kw, sh->kw)) break;
      if (sh == std::end(shorthands))
        fail(kw, "expected a control (CONTROL, LTEXT, PUSHBUTTON, EDITTEXT ...) or END, found " + describe(kw));
      it.cls = sh->cls;
      it.style = sh->style;
      if (sh->text) {
        control_text(&it, cp850);
        expect_comma();
      }
      it.id = word("a control id");
      expect_comma();
      if (is_word(kw, "ICON")) {
        it.x = word("x");
        expect_comma();
        it.y = word("y");
        // ICON may leave out its size. After y, a comma and then a word starts a style, and
        // anything else is read as cx, cy; a style that begins with a number can therefore only
        // follow a written size. Looking one token ahead stays in range because the comma cannot
        // be the last token.
        if (is_punct(peek(), ",") && toks[at + 1].kind != tok::word) {
          take();
          it.cx = word("cx");
          expect_comma();
          it.cy = word("cy");
        }
      } else {
        rect4(&it);
      }
      if (is_punct(peek(), ",")) {
        take();
        // The written style is added to the shorthand's own bits and cannot remove any of them.
        it.style |= style_expr();
      }
    }
    // Added for CONTROL as well, so no item has to name these two styles.
    it.style |= 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
    return it;
  }

  void dialog() {
    const token &id_tok = peek();
    uint16_t id = number("a dialog id");
    rc_dialog d;
    d.x = word("x");
    expect_comma();
    d.y = word("y");
    expect_comma();
    d.cx = word("cx");
    expect_comma();
    d.cy = word("cy");
    bool cp850 = codepage_option();
    // These record which options were seen. The style bits they imply are applied after the loop,
    // because STYLE assigns d.style: CAPTION followed by STYLE would otherwise lose its bits. So
    // the options may come in any order.
    bool styled = false, captioned = false, font = false;
    while (!is_word(peek(), "BEGIN")) {
      const token &o = take();
      if (is_word(o, "STYLE")) {
        d.style = style_expr();
        styled = true;
      } else if (is_word(o, "CAPTION")) {
        d.caption = one_literal(cp850, "a caption");
        captioned = true;
      } else if (is_word(o, "CLASS")) {
        d.cls = one_literal(cp850, "a class name");
      } else if (is_word(o, "MENU")) {
        // A number makes the menu an ordinal, which rc_dialog_bytes writes in place of the name.
        if (peek().kind == tok::number) {
          d.menu_is_ordinal = true;
          d.menu_ordinal = number("a menu id");
        } else {
          d.menu = one_literal(cp850, "a menu name");
        }
      } else if (is_word(o, "FONT")) {
        d.point_size = number("a point size");
        expect_comma();
        d.face = one_literal(cp850, "a face name");
        font = true;
      } else {
        fail(o, "expected STYLE, CAPTION, CLASS, MENU, FONT or BEGIN, found " + describe(o));
      }
    }
    // The default applies only when STYLE is absent, so an explicit STYLE 0 stays 0 apart from the
    // bits added below.
    if (!styled) d.style = 0x80000000u | 0x00800000 | 0x00080000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
    if (captioned) d.style |= 0x00C00000;
    // rc_dialog_bytes writes the point size and face only when this bit is set, so FONT must set
    // it or its values would be dropped.
    if (font) d.style |= 0x40;
    // Each of these strings is written with a closing NUL, so an inner one would shift every field
    // after it.
    for (const std::string *s : {&d.caption, &d.cls, &d.menu, &d.face})
      if (s->find('\0') != std::string::npos) fail(id_tok, "a dialog string holds a NUL");
    take();  // BEGIN
    while (!is_word(peek(), "END")) {
      const token &kw = take();
      d.items.push_back(dialog_item(kw, cp850));
      // The item count is a single byte in the template; the 256th item is the one that fails.
      if (d.items.size() > 255) fail(kw, "DIALOG " + std::to_string(id) + " has more than 255 items");
    }
    take();
    add_blob(id_tok, RC_TYPE_DIALOG, id, rc_dialog_bytes(d));
  }

  // Links a keyword to the member function that reads what follows it. The keyword itself has
  // already been taken when parse is called.
  struct statement {
    const char *keyword;
    void (parser::*parse)();
  };

  static const statement *statements() {
    // The null row ends the search in statement_of(). A new entry also becomes a point where
    // reading resumes after an error, and its name belongs in the list of statements spelled out
    // in the message in run().
    static const statement table[] = {
        {"STRINGTABLE", &parser::stringtable},
        {"LIST", &parser::list},
        {"TEXT", &parser::text},
        {"RESOURCE", &parser::resource},
        {"MENU", &parser::menu},
        {"ACCELERATORS", &parser::accelerators},
        {"DIALOG", &parser::dialog},
        {"CURSOR", &parser::cursor},
        {"ICON", &parser::icon},
        {"BITMAP", &parser::bitmap},
        {nullptr, nullptr},
    };
    return table;
  }

  const statement *statement_of(const token &t) const {
    for (const statement *s = statements(); s->keyword; ++s)
      if (is_word(t, s->keyword)) return s;
    return nullptr;
  }

  void run() {
    while (peek().kind != tok::end) {
      // Remembers the keyword's index for recovery. In LIST 1 BEGIN "a" TEXT 2, the missing END is
      // noticed by taking TEXT, so at steps back and TEXT is read as a statement. The step back
      // never reaches start itself, or the same failing statement would be read forever.
      size_t start = at;
      const token &kw = take();
      try {
        const statement *s = statement_of(kw);
        if (!s) fail(kw, "expected a statement (STRINGTABLE, LIST, TEXT, RESOURCE, MENU, ACCELERATORS, DIALOG, CURSOR, ICON, BITMAP), found " + describe(kw));
        (this->*(s->parse))();
      } catch (const parse_error &e) {
        // One error per statement is recorded and reading goes on. String entries stored before
        // the failure stay in *st, but rc_build refuses to build once there is any error.
        st->errors.push_back(e.line < 0 ? e.text : name + ":" + std::to_string(e.line) + ": " + e.text);
        // Resume at the next statement keyword, which may be the token the
        // statement failed on.
        if (at - 1 > start && statement_of(toks[at - 1])) --at;
        while (peek().kind != tok::end && !statement_of(peek())) take();
      }
    }
  }
};

// "res/app.rc" gives "res", "/app.rc" gives "/", and a bare "app.rc" gives an empty string, which
// leaves FILE names as written.
std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Reads the whole text into tokens first and then runs the statements over them. The name serves
// twice: as the prefix of messages and as the source of the directory for relative FILE names.
// Results and errors are added to what *st already holds.
void rc_parse_text(rc_state *st, const std::string &name, std::string_view text) {
  parser p{st, name, dir_of(name)};
  // Left in place, the mark would stop the lexer at its first byte as an unexpected character.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
  lexer lx{text};
  // The end token is stored too, also after a lexical error, so the list is never empty and always
  // ends with the token that peek() and take() depend on.
  for (;;) {
    token t = lx.next();
    p.toks.push_back(t);
    if (t.kind == tok::end) break;
  }
  p.lex_error = lx.error;
  p.lex_line = lx.line;
  // Statements before a lexical error are still read, so that their own
  // errors are reported too.
  p.run();
  // Covers the case where no statement ran into the cut: the error is still reported, and just
  // once.
  if (!lx.error.empty() && !p.lex_reported)
    st->errors.push_back(name + ":" + std::to_string(lx.line) + ": " + lx.error);
}

void rc_parse_file(rc_state *st, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An unreadable source is recorded as an error and nothing is parsed; the caller learns of it
    // through st->errors.
    st->errors.push_back(path + ": cannot read: " + std::strerror(errno));
    return;
  }
  // The source itself is listed as a dependency, ahead of the files that its statements name.
  st->dependencies.push_back(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  rc_parse_text(st, path, ss.str());
}
