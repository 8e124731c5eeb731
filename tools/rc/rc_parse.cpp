// The resource compiler's reader: the lexer of the source form and the
// statements STRINGTABLE, LIST, TEXT and RESOURCE (see rc.h). Statements are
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

struct token {
  tok kind;
  std::string text;  // word, punctuation, or the body of a string literal
  long value = 0;    // number
  int line = 0;
};

bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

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
    token t{tok::end, "", 0, line};
    if (!error.empty() || pos >= src.size()) return t;
    char c = src[pos];
    if (c == '"') {
      size_t i = pos + 1;
      while (i < src.size() && src[i] != '"' && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
      if (i >= src.size() || src[i] != '"') {
        error = "unterminated string";
        return t;
      }
      t.kind = tok::string;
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
      size_t digits_at = i;
      while (i < src.size() && is_word_char(src[i])) ++i;
      std::string digits(src.substr(digits_at, i - digits_at));
      char *endp = nullptr;
      errno = 0;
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
    if (c == '[' || c == ']' || c == ',') {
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
  int line;
  std::string text;
};

struct parser {
  rc_state *st;
  std::string name;  // source name in messages
  std::string dir;   // base of relative FILE paths ("" for none)
  std::vector<token> toks = {};
  size_t at = 0;
  std::string lex_error = {};  // the lexer's error; the token list ends there
  int lex_line = 0;
  bool lex_reported = false;

  const token &peek() const { return toks[at]; }
  const token &take() { return toks[at < toks.size() - 1 ? at++ : at]; }

  // A statement cut short by a lexical error reports that error instead.
  [[noreturn]] void fail(const token &t, const std::string &text) {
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
    return t.kind == tok::word && strcasecmp(t.text.c_str(), w) == 0;
  }

  void expect_word(const char *w) {
    const token &t = take();
    if (!is_word(t, w)) fail(t, std::string("expected ") + w + ", found " + describe(t));
  }

  uint16_t number(const char *what) {
    const token &t = take();
    if (t.kind != tok::number) fail(t, std::string("expected ") + what + ", found " + describe(t));
    if (t.value < 0 || t.value > 0xFFFF) fail(t, t.text + " is out of range (0 to 65535)");
    return uint16_t(t.value);
  }

  // An optional [CP850] or [CP1252]; true for code page 850.
  bool codepage_option() {
    if (peek().kind != tok::punct || peek().text != "[") return false;
    take();
    const token &o = take();
    bool cp850;
    if (is_word(o, "CP850")) cp850 = true;
    else if (is_word(o, "CP1252")) cp850 = false;
    else fail(o, "unknown option " + describe(o) + " (CP850 or CP1252)");
    const token &c = take();
    if (c.kind != tok::punct || c.text != "]") fail(c, "expected ], found " + describe(c));
    return cp850;
  }

  std::string literal(const token &t, bool cp850) {
    std::string out, err;
    if (!rc_decode_literal(t.text, cp850, &out, &err)) fail(t, err);
    return out;
  }

  // One or more adjacent literals, joined.
  std::string joined_literals(bool cp850) {
    const token &first = take();
    if (first.kind != tok::string) fail(first, "expected a string, found " + describe(first));
    std::string s = literal(first, cp850);
    while (peek().kind == tok::string) s += literal(take(), cp850);
    return s;
  }

  // The literals of a BEGIN ... END block, each kept apart.
  std::vector<std::string> block_literals(bool cp850) {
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
        char e = i + 1 < path_tok.text.size() ? path_tok.text[i + 1] : 0;
        if (e != '\\' && e != '"') fail(path_tok, "only \\\\ and \\\" are escapes in a file name");
        c = e;
        ++i;
      }
      path += c;
    }
    if (path.empty()) fail(path_tok, "empty file name");
    if (path[0] != '/' && !dir.empty()) path = dir + "/" + path;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path_tok, "cannot read \"" + path + "\": " + std::strerror(errno));
    st->dependencies.push_back(path);
    std::ostringstream ss;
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
    while (!is_word(peek(), "END")) {
      const token &id_tok = peek();
      uint16_t id = number("a string id");
      if (peek().kind == tok::punct && peek().text == ",") take();
      std::string s = joined_literals(cp850);
      if (s.size() > 255) fail(id_tok, "STRING " + std::to_string(id) + " is longer than 255 characters");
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
    for (auto &s : v)
      if (s.find('\0') != std::string::npos)
        fail(n_tok, "LIST " + std::to_string(n) + " holds a string with a NUL inside");
    auto found = st->lists.find(n);
    if (found != st->lists.end())
      fail(n_tok, "LIST " + std::to_string(n) + " is already defined at " + where(found->second.at));
    st->lists[n] = {std::move(v), origin(n_tok)};
  }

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
      bytes = file_bytes(p, nullptr);
    } else {
      for (auto &s : block_literals(cp850)) bytes.insert(bytes.end(), s.begin(), s.end());
    }
    if (type == RC_TYPE_STRING || type == RC_TYPE_LIST)
      fail(type_tok, "resource type " + std::to_string(type) + " is built from " +
                         (type == RC_TYPE_STRING ? "STRINGTABLE" : "LIST") + " statements");
    add_blob(type_tok, type, id, std::move(bytes));
  }

  struct statement {
    const char *keyword;
    void (parser::*parse)();
  };

  static const statement *statements() {
    static const statement table[] = {
        {"STRINGTABLE", &parser::stringtable},
        {"LIST", &parser::list},
        {"TEXT", &parser::text},
        {"RESOURCE", &parser::resource},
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
      size_t start = at;
      const token &kw = take();
      try {
        const statement *s = statement_of(kw);
        if (!s) fail(kw, "expected a statement (STRINGTABLE, LIST, TEXT, RESOURCE), found " + describe(kw));
        (this->*(s->parse))();
      } catch (const parse_error &e) {
        st->errors.push_back(e.line < 0 ? e.text : name + ":" + std::to_string(e.line) + ": " + e.text);
        // Resume at the next statement keyword, which may be the token the
        // statement failed on.
        if (at - 1 > start && statement_of(toks[at - 1])) --at;
        while (peek().kind != tok::end && !statement_of(peek())) take();
      }
    }
  }
};

std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void rc_parse_text(rc_state *st, const std::string &name, std::string_view text) {
  parser p{st, name, dir_of(name)};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
  lexer lx{text};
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
  if (!lx.error.empty() && !p.lex_reported)
    st->errors.push_back(name + ":" + std::to_string(lx.line) + ": " + lx.error);
}

void rc_parse_file(rc_state *st, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    st->errors.push_back(path + ": cannot read: " + std::strerror(errno));
    return;
  }
  st->dependencies.push_back(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  rc_parse_text(st, path, ss.str());
}
