// The script lexer and writer, the argument readers, the script files and
// the error report.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/val.h"
#include "base/tab.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/script.h"
#include "platform/gdi.h"
#include "platform/user.h"

// While nonzero, script_read_token leaves `$name` tokens as written. Code that reads ahead sets it
// to 1 and afterwards puts back the saved value, not 0, so that nested uses keep the outer
// setting.
int16_t script_skipping = 0;
// When set, script_error calls it first with the level, the formatted message, the script's file
// name and the line number, before anything goes to the report.
void (*script_error_hook)(int16_t, const char *, const char *, int16_t) = nullptr;

namespace {

constexpr int END_OF_FILE = -1;
// The value an ending variable starts with. It differs from '\n', END_OF_FILE and the separators,
// so it cannot be taken for a real ending.
constexpr int NO_END = -2;

// Falls back to CR LF when the environment gives null or an empty text, so callers may read lb[0]
// and lb[1] without a check.
const char *line_break() {
  const char *lb = env_linebreak();
  return lb && lb[0] ? lb : "\r\n";
}

// The second character of the line-break text, waiting to be read as data.
int pending = -1;

// One byte, a CR just before an LF read as the line end '\n'.
int raw_get(FILE *f) {
  // A CR without an LF after it is returned as plain data, and the byte read to find that out is
  // pushed back for the next call.
  int c = std::getc(f);
  if (c == '\r') {
    int d = std::getc(f);
    if (d == '\n') return '\n';
    if (d != EOF) std::ungetc(d, f);
  }
  return c;
}

// The range test keeps EOF (-1) away from the class lookup, which takes a byte.
bool is_hex(int c) { return c >= 0 && c < 256 && txt_is_class(uint8_t(c), TXT_C_HEX); }
// Expects a character that passed is_hex. Setting bit 0x20 makes a letter lower case: 'B' (0x42)
// becomes 'b' (0x62), which gives 1 + 10 = 11.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Skips a comment whose `#` was just read. Returns '\n' when it ended with
// a line end, END_OF_FILE at the end of the file, or 0 when a `\` before
// the line end continues on the next line.
int skip_comment(FILE *f) {
  int prev = 0;
  for (;;) {
    int c = raw_get(f);
    if (c == EOF) return END_OF_FILE;
    if (c == '\n') return prev == '\\' ? 0 : '\n';
    prev = c;
  }
}

// One character of a token: the data byte (0..255), or -1 when the token
// ended, the ending character in *end ('\n', END_OF_FILE or a separator).
int read_char(FILE *f, const char *seps, int *end) {
  // The second half of a two-character line break is handed out before the file is touched, so one
  // line end counts as two data bytes.
  if (pending >= 0) {
    int c = pending;
    pending = -1;
    return c;
  }
  for (;;) {
    int c = raw_get(f);
    // This test comes before the separator test, so an unescaped `#` starts a comment even inside
    // quotes. That is why script_write_token escapes it.
    if (c == '#') {
      int e = skip_comment(f);
      if (e == 0) continue;
      *end = e;
      return -1;
    }
    if (c == '\\') {
      int d = raw_get(f);
      switch (d) {
        case EOF: *end = END_OF_FILE; return -1;
        // A `\` before a line end joins the two lines and yields no data. script_write_token uses
        // this to fold long tokens.
        case '\n': continue;
        case '0': return 0;
        case 't': return '\t';
        case 'n': {
          const char *lb = line_break();
          if (lb[1]) pending = uint8_t(lb[1]);
          return uint8_t(lb[0]);
        }
        case 'x': {
          // The place after `\x` is kept because two hex digits must follow. `\x41` gives 0x41;
          // for `\xZZ` the position goes back, the result is 'x', and ZZ is then read as ordinary
          // data.
          long at = std::ftell(f);
          int h1 = std::getc(f), h2 = std::getc(f);
          if (is_hex(h1) && is_hex(h2)) return hex_value(h1) * 16 + hex_value(h2);
          std::fseek(f, at, SEEK_SET);
          return 'x';
        }
        // Any other escaped character stands for itself, which is how a quote, a `#` or a `\` gets
        // into a token.
        default: return d;
      }
    }
    if (c == EOF) {
      *end = END_OF_FILE;
      return -1;
    }
    // strchr also finds the terminating zero of seps, so without the test for 0 a zero byte in the
    // file would end the token.
    if (c != 0 && std::strchr(seps, c)) {
      *end = c;
      return -1;
    }
    // Reached only within quotes, since otherwise '\n' is a separator. The line end becomes the
    // environment's line-break text.
    if (c == '\n') {
      const char *lb = line_break();
      if (lb[1]) pending = uint8_t(lb[1]);
      return uint8_t(lb[0]);
    }
    return c;
  }
}

// The length counts the terminating zero, so "abc" has length 4. n must be below SCRIPT_INLINE.
// text points into the token itself, so a bytewise copy of the struct would still point at the
// original. A block held before is not released here, and eol is left alone.
void set_inline(script_token *tok, const char *bytes, int32_t n) {
  tok->is_inline = 1;
  tok->length = int16_t(n + 1);
  std::memcpy(tok->buf, bytes, size_t(n));
  tok->buf[n] = 0;
  tok->block = 0;
  tok->text = tok->buf;
}

// A token over block (locked here, pinned while held).
void set_block(script_token *tok, mm_handle block, int32_t length) {
  tok->is_inline = 0;
  // The length field has 16 bits, so a longer text reports 32767 although the block holds all of
  // it.
  tok->length = int16_t(length > INT16_MAX ? INT16_MAX : length);
  tok->block = block;
  tok->text = static_cast<const char *>(*mm_lock(block, 1));
}

// Whether the token just read is the last of its line, given its ending.
int16_t end_of_line(FILE *f, int end) {
  // Looks past blanks and comments for the line end. If it is found, it has been consumed and the
  // stream stands at the start of the next line; otherwise the stream goes back to the first
  // character of the next token.
  if (end == '\n' || end == END_OF_FILE) return 1;
  for (;;) {
    long at = std::ftell(f);
    int c = raw_get(f);
    if (c == ' ' || c == '\t') continue;
    if (c == '\n' || c == EOF) return 1;
    if (c == '#') {
      int e = skip_comment(f);
      if (e == 0) continue;
      return 1;
    }
    std::fseek(f, at, SEEK_SET);
    return 0;
  }
}

}  // namespace

// ---- Tokens --------------------------------------------------------------------------

void script_token_empty(script_token *tok) { set_inline(tok, "", 0); tok->eol = 1; }

// n leaves out the terminating zero, and the bytes may contain zeros. The old content of tok is
// overwritten without being released, so a token holding a block must be freed first.
void script_token_from_bytes(script_token *tok, const char *bytes, int32_t n) {
  if (n < SCRIPT_INLINE) {
    set_inline(tok, bytes, n);
  } else {
    mm_handle h = mm_alloc(1, uint32_t(n + 1));
    char *p = static_cast<char *>(mm_deref(h, 1));
    std::memcpy(p, bytes, size_t(n));
    p[n] = 0;
    set_block(tok, h, n + 1);
  }
  tok->eol = 1;
}

void script_token_from_text(script_token *tok, const char *text) {
  script_token_from_bytes(tok, text, int32_t(std::strlen(text)));
}

// The lock taken by set_block is given back before the block is freed. The token is left empty and
// inline, so a second call frees nothing, and its eol stays as it was.
void script_token_free(script_token *tok) {
  if (!tok->is_inline && tok->block) {
    mm_unlock(tok->block, 0);
    mm_free(tok->block, 0);
  }
  set_inline(tok, "", 0);
}

// Returns null at the end of the file, with tok empty and its eol set. tok is overwritten without
// being released, so a caller reusing a token must call script_token_free first.
const char *script_read_token(FILE *f, script_token *tok) {
  pending = -1;
  script_token_empty(tok);
  if (!f) return nullptr;
  // Separators, comments and empty lines.
  long start;
  int first;
  for (;;) {
    start = std::ftell(f);
    first = raw_get(f);
    if (first == ' ' || first == '\t' || first == '\n') continue;
    if (first == '#') {
      if (skip_comment(f) == END_OF_FILE) return nullptr;
      continue;
    }
    if (first == EOF) return nullptr;
    break;
  }
  // An opening quote becomes the only separator, so blanks, line ends and the other kind of quote
  // are data: `'a "b"'` reads as a "b".
  char seps[4] = " \t\n";
  if (first == '\'' || first == '"') {
    seps[0] = char(first);
    seps[1] = 0;
    start = std::ftell(f);
  } else {
    // The first character of an unquoted token is read again through read_char, so that an escape
    // in that place is decoded too.
    std::fseek(f, start, SEEK_SET);
  }
  // Up to 29 characters inline; a longer text is counted, then read again
  // into a block.
  char buf[SCRIPT_INLINE];
  int32_t n = 0;
  int end = NO_END;
  for (;;) {
    int c = read_char(f, seps, &end);
    if (c < 0) break;
    // Past the buffer's end characters are counted but not kept; n then gives the exact size for
    // the block.
    if (n < SCRIPT_INLINE - 1) buf[n] = char(c);
    ++n;
  }
  if (n < SCRIPT_INLINE) {
    set_inline(tok, buf, n);
  } else {
    long after = std::ftell(f);
    mm_handle h = mm_alloc(1, uint32_t(n + 1));
    char *p = static_cast<char *>(*mm_lock(h, 1));
    // The second pass starts from the same place with the same separators, so read_char delivers
    // the same n characters. Afterwards the stream returns to the place behind the token's ending,
    // where end_of_line must begin.
    std::fseek(f, start, SEEK_SET);
    pending = -1;
    int e2 = NO_END;
    for (int32_t i = 0; i < n; ++i) p[i] = char(read_char(f, seps, &e2));
    p[n] = 0;
    pending = -1;
    std::fseek(f, after, SEEK_SET);
    // Gives back the lock used for filling; set_block takes its own, which lasts until
    // script_token_free.
    mm_unlock(h, 1);
    set_block(tok, h, n + 1);
  }
  tok->eol = end_of_line(f, end);
  // Substitution of inline `$name` tokens, except while statements are
  // skipped.
  if (tok->is_inline && tok->buf[0] == '$' && !script_skipping) {
    // The name is copied out because the value is written over this same token. Quotes do not
    // prevent the substitution, as only the decoded text is looked at.
    std::string name(tok->buf + 1);
    // The flag describes the line in the file, not the variable's value, so it is put back after
    // the substitution.
    int16_t eol = tok->eol;
    script_var_value_token(name.c_str(), tok);
    tok->eol = eol;
  }
  return tok->text;
}

// n is the number of bytes to drop from the end, terminating zero included: for "abc" (length 4),
// 0 copies four bytes and 1 copies just the three letters. An empty result still gets a one-byte
// block, so 0 means the end of the file. The caller owns the block.
mm_handle script_read_token_block(FILE *f, int16_t n) {
  script_token tok;
  if (!script_read_token(f, &tok)) return 0;
  int32_t size = tok.length - n;
  if (size < 0) size = 0;
  mm_handle h = mm_alloc(1, uint32_t(size ? size : 1));
  char *p = static_cast<char *>(mm_deref(h, 1));
  std::memcpy(p, tok.text, size_t(size));
  script_token_free(&tok);
  return h;
}

// ---- Writer ----------------------------------------------------------------------------

void script_write_token(FILE *f, const char *text, int16_t n) {
  const char *lb = line_break();
  bool text_mode = n == 0;
  // The count travels as a signed 16-bit number and is widened without its sign: 40000 arrives as
  // -25536 and becomes 40000 again.
  size_t len = text_mode ? std::strlen(text) : size_t(uint16_t(n));
  // An empty token must be quoted, or the reader would see nothing at all. A leading `'` would
  // otherwise be taken as an opening quote.
  bool quoted = !text_mode || len == 0 || text[0] == '\'';
  for (size_t i = 0; i < len && !quoted; ++i)
    if (text[i] == ' ' || text[i] == '\t' || text[i] == lb[0]) quoted = true;
  if (quoted) std::fputc('"', f);
  int col = quoted ? 1 : 0;
  for (size_t i = 0; i < len; ++i) {
    uint8_t c = uint8_t(text[i]);
    // In text a two-character line break is written as a real line end. This happens only inside
    // quotes, since lb[0] forces them, and read_char turns it back into the line-break text.
    if (text_mode && lb[1] && c == uint8_t(lb[0]) && i + 1 < len && text[i + 1] == lb[1]) {
      std::fputc('\n', f);
      ++i;
      col = 0;
      continue;
    }
    if (c == 0) {
      std::fputs("\\0", f);
      col += 2;
    } else if (c == '\t') {
      std::fputs("\\t", f);
      col += 2;
    } else if (c == '"' || c == '#' || c == '\\') {
      std::fputc('\\', f);
      std::fputc(c, f);
      col += 2;
    } else if (txt_is_class(c, TXT_C_PRINT)) {
      std::fputc(c, f);
      col += 1;
    } else {
      std::fprintf(f, "\\x%02X", c);
      col += 4;
    }
    // Folds the output with a `\` and a line end, which the reader drops, so the token's value
    // does not change.
    if (col > 50) {
      std::fputs("\\\n", f);
      col = 0;
    }
  }
  if (quoted) std::fputc('"', f);
}

void script_write_text_token(FILE *f, const char *text) { script_write_token(f, text, 0); }

// A nonzero flag writes the block as text up to its first zero; otherwise its whole size is
// written as bytes. The block stays locked while p is in use.
void script_write_block_token(FILE *f, mm_handle block, int16_t flag) {
  const char *p = static_cast<const char *>(*mm_lock(block, 1));
  if (flag) script_write_token(f, p, 0);
  else script_write_token(f, p, int16_t(mm_size(block)));
  mm_unlock(block, 0);
}

// ---- Arguments -------------------------------------------------------------------------

namespace {
// The one token behind all the script_read_ argument readers. Each read replaces it, so a returned
// text must be used or copied before the next one.
script_token shared_arg = {1, 1, 1, {}, 0, nullptr};

// At the end of the file the argument is an empty text with eol set. The number readers then stop
// with an error, because read_number refuses an empty text.
const char *next_arg() {
  script_token_free(&shared_arg);
  if (!script_read_token(script_stream(), &shared_arg)) script_token_empty(&shared_arg);
  return shared_arg.text;
}

// An optional sign and decimal digits, saturated at the 64-bit bounds;
// "Nombre invalide '%s'" stops the script otherwise.
long long read_number(const char *text) {
  const char *p = text;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (!*p) script_error(2, "Nombre invalide '%s'", text);
  long long v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') script_error(2, "Nombre invalide '%s'", text);
    // From 2^40 on, further digits are checked but no longer added. v thus stays below 1.1e13,
    // which cannot overflow and is still far outside the 32-bit ranges the long readers clamp to.
    if (v < (1LL << 40)) v = v * 10 + (*p - '0');
  }
  return neg ? -v : v;
}

int32_t saturate32(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}
}  // namespace

script_token *script_arg() { return &shared_arg; }
int16_t script_arg_eol() { return shared_arg.eol; }

const char *script_read_word() { return next_arg(); }
// Keeps the low 16 bits: -1 gives 65535, which a caller's cast to int16_t turns back into -1, and
// 65537 gives 1.
uint16_t script_read_short() { return uint16_t(read_number(next_arg()) & 0xFFFF); }
uint8_t script_read_char_arg() { return uint8_t(read_number(next_arg()) & 0xFF); }
int32_t script_read_long() { return saturate32(read_number(next_arg())); }
// Clamps instead of wrapping: -5 gives 0 and 5000000000 gives 4294967295.
uint32_t script_read_ulong() {
  long long v = read_number(next_arg());
  if (v < 0) return 0;
  return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
}

namespace {

// Reads a window handle in hexadecimal, the form stmt_ff stores. With none_allowed just the exact
// text "0" means no window; "00" still ends in the error.
HWND parse_window(const char *t, bool none_allowed) {
  if (none_allowed && std::strcmp(t, "0") == 0) return 0;
  const char *p = t;
  bool ok = *p != 0;
  uint32_t v = 0;
  for (; *p && ok; ++p) {
    if (!is_hex(uint8_t(*p))) ok = false;
    else v = (v << 4) | uint32_t(hex_value(uint8_t(*p)));
  }
  HWND w = HWND(uintptr_t(v & 0xFFFF));
  // The tests run in this order so that fw_is_registered is asked only about a nonzero handle from
  // a well-formed text.
  if (!ok || !w || !fw_is_registered(w)) script_error(2, "Fenetre invalide '%s'", t);
  return w;
}

}  // namespace

HWND script_read_window() { return parse_window(next_arg(), false); }

HWND script_read_window_or_none() { return parse_window(next_arg(), true); }

void script_read_point(geo_point *out) {
  out->x = script_read_long();
  out->y = script_read_long();
}

void script_read_rect(geo_rect *out) {
  out->x_min = script_read_long();
  out->y_min = script_read_long();
  out->x_max = script_read_long();
  out->y_max = script_read_long();
}

// Consumes the next token if it equals word, letter case ignored, and otherwise leaves the stream
// where it was. So a caller can try several words in turn.
int16_t script_peek(const char *word) {
  FILE *f = script_stream();
  if (!f) return 0;
  long at = std::ftell(f);
  script_token tok;
  int16_t saved = script_skipping;
  script_skipping = 1;  // a peek never substitutes
  const char *t = script_read_token(f, &tok);
  script_skipping = saved;
  bool same = t && val_collate_compare(t, word, TXT_FOLD_UPPER, 0) == 0;
  if (same) {
    // The matched word is not kept as the argument, but its eol is, so script_arg_eol tells
    // whether more follows on the line.
    script_token_free(&shared_arg);
    set_inline(&shared_arg, "", 0);
    shared_arg.eol = tok.eol;
  } else {
    std::fseek(f, at, SEEK_SET);
  }
  script_token_free(&tok);
  return same ? 1 : 0;
}

// The stream goes back even after a match, yet script_peek has by then emptied the shared argument
// and changed its eol.
int16_t script_next_is(const char *word) {
  FILE *f = script_stream();
  if (!f) return 0;
  long at = std::ftell(f);
  int16_t same = script_peek(word);
  std::fseek(f, at, SEEK_SET);
  return same;
}

// Returns 0 when the word was there and 1 when not. Level 0 does not raise, so the caller goes on
// with the unexpected token still unread.
int16_t script_expect(const char *word) {
  if (script_peek(word)) return 0;
  script_error(0, "Attendais '%s'", word);
  return 1;
}

// With a drawing context, pt is converted to device coordinates through it; without one its
// numbers are used as client coordinates as they are. Both cases then need the change to screen
// coordinates that SetCursorPos takes.
void script_move_cursor(HWND hwnd, const geo_point *pt) {
  int32_t context = 0;
  fw_get_context(hwnd, &context);
  POINT p{0, 0};
  if (context) {
    gfx_dc_lock dc(context);
    int16_t x = 0, y = 0;
    gfx_point_to_device(dc.dc, pt, &x, &y);
    p = POINT{x, y};
  } else {
    p = POINT{int(pt->x), int(pt->y)};
  }
  ClientToScreen(hwnd, &p);
  SetCursorPos(p.x, p.y);
}

// ---- Script files ----------------------------------------------------------------------

namespace {

// An entry stays in the table after its stream is closed, so slot numbers remain valid and the
// file can be opened again. The table owns both text blocks.
struct script_file_entry {
  mm_handle name;  // without directory
  mm_handle path;  // as opened, for reopening
  FILE *stream;
  int16_t refs;
};

mm_handle file_table = 0;
FILE *report = nullptr;
std::string base_dir;

// Slots count from 1 and table rows from 0. A slot out of range gives an all-zero entry. The
// result is a copy, so a change must be written back with tab_write.
script_file_entry file_entry(int16_t slot) {
  script_file_entry e{};
  if (file_table && slot >= 1 && slot <= tab_count(file_table)) tab_read(file_table, slot - 1, &e, 1);
  return e;
}

mm_handle text_block(const char *text) {
  size_t n = std::strlen(text) + 1;
  mm_handle h = mm_alloc(1, uint32_t(n));
  std::memcpy(mm_deref(h, 1), text, n);
  return h;
}

std::string block_text(mm_handle h) {
  return h ? std::string(static_cast<const char *>(mm_deref(h, 0))) : std::string();
}

}  // namespace

void script_files_create() { tab_create(&file_table, 0, sizeof(script_file_entry), 455, 4); }

// Closes each stream still open, whatever its reference count, and frees the texts before the
// table that refers to them.
void script_files_destroy() {
  if (!file_table) return;
  int32_t n = tab_count(file_table);
  for (int32_t i = 0; i < n; ++i) {
    script_file_entry e;
    tab_read(file_table, i, &e, 1);
    if (e.stream) std::fclose(e.stream);
    mm_free(e.name, 0);
    mm_free(e.path, 0);
  }
  tab_destroy(file_table);
  file_table = 0;
}

void script_set_base_dir(const char *dir) { base_dir = dir ? dir : ""; }
const char *script_base_dir() { return base_dir.c_str(); }

// Each call makes a new entry with one reference, even for a path opened before. Both errors are
// of level 2 and do not come back here.
int16_t script_file_open(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  if (std::strlen(name) > 255) script_error(2, "Nom de fichier trop long '%s'", name);
  // Binary mode keeps ftell positions as byte offsets and lets raw_get see the CRs.
  FILE *f = std::fopen(path, "rb");
  if (!f) script_error(2, "Incapable d'ouvrir '%s'", path);
  script_file_entry e{text_block(name), 0, f, 1};
  e.path = text_block(path);
  return int16_t(tab_insert(file_table, -1, &e, 1));
}

// Adds a reference and returns the slot, or 0 for an unknown one. A file that had been closed
// starts again at its first byte, so the caller must seek to the place it wants.
int16_t script_file_reopen(int16_t slot) {
  script_file_entry e = file_entry(slot);
  if (!e.name) return 0;
  if (!e.stream) {
    e.stream = std::fopen(block_text(e.path).c_str(), "rb");
    if (!e.stream) script_error(2, "Incapable de r\x82ouvrir '%s'", block_text(e.name).c_str());
  }
  ++e.refs;
  tab_write(file_table, slot - 1, &e, 1);
  return slot;
}

// The last release closes the stream but keeps name and path, which script_file_reopen needs.
void script_file_release(int16_t slot) {
  script_file_entry e = file_entry(slot);
  if (!e.name || e.refs <= 0) return;
  if (--e.refs == 0 && e.stream) {
    std::fclose(e.stream);
    e.stream = nullptr;
  }
  tab_write(file_table, slot - 1, &e, 1);
}

FILE *script_file_stream(int16_t slot) { return file_entry(slot).stream; }

// A name too long for buf is cut and still terminated; an unknown slot gives an empty text.
void script_file_name(int16_t slot, char *buf, size_t size) {
  std::string s = block_text(file_entry(slot).name);
  std::snprintf(buf, size, "%s", s.c_str());
}

void script_file_path(int16_t slot, char *buf, size_t size) {
  std::string s = block_text(file_entry(slot).path);
  std::snprintf(buf, size, "%s", s.c_str());
}

// ---- Error report ----------------------------------------------------------------------

void script_report_open() {
  report = std::fopen("ziz_uva.txt", "wb");
  if (report) {
    std::fputc('\n', report);
    std::fflush(report);
  }
}

void script_report_close() {
  if (report) std::fclose(report);
  report = nullptr;
}

// Each write is flushed, so the report holds everything up to the last call if the program ends
// abruptly. Without an open report nothing happens.
void script_report_write_bytes(const char *bytes, size_t n) {
  if (!report) return;
  std::fwrite(bytes, 1, n, report);
  std::fflush(report);
}

void script_report_write(const char *text) { script_report_write_bytes(text, std::strlen(text)); }

namespace {
// The whole file, its read position restored.
std::string whole_file(FILE *f) {
  long at = std::ftell(f);
  std::string text;
  std::fseek(f, 0, SEEK_SET);
  for (int c; (c = std::getc(f)) != EOF;) text += char(c);
  std::fseek(f, at, SEEK_SET);
  return text;
}

// The number of the line being read at pos: the line of the last byte
// read (a token that ended its line is on that line, not the next).
int16_t line_at(const std::string &text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  int32_t line = 1;
  for (size_t i = 0; i + 1 < pos; ++i)
    if (text[i] == '\n') ++line;
  return int16_t(line > INT16_MAX ? INT16_MAX : line);
}
}  // namespace

int16_t script_print_context(FILE *f, int16_t before, int16_t after) {
  if (!f) return 0;
  std::string text = whole_file(f);
  int16_t line = line_at(text, size_t(std::ftell(f)));
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  int cur = line - 1;  // 0-based
  int from = cur - before < 0 ? 0 : cur - before;
  int to = cur + after + 1;
  size_t b = size_t(from) < starts.size() ? starts[size_t(from)] : text.size();
  size_t e = size_t(to) < starts.size() ? starts[size_t(to)] : text.size();
  if (b < e) {
    // Line ends as LF.
    std::string out;
    for (size_t i = b; i < e; ++i)
      if (!(text[i] == '\r' && i + 1 < e && text[i + 1] == '\n')) out += text[i];
    // A CR is dropped only when its LF is also in the range and is kept, so out holds at least one
    // character here.
    if (out.back() != '\n') out += '\n';
    script_report_write_bytes(out.data(), out.size());
  }
  return line;
}

int16_t script_current_line() {
  FILE *f = script_stream();
  if (!f) return 0;
  return line_at(whole_file(f), size_t(std::ftell(f)));
}

// Level 2 raises SCRIPT_ERR_ABORT once the hook, the report and the dump are done; with other
// levels control returns to the caller, which must cope. format may use one `%s` at most, and a
// null arg is printed as empty text.
void script_error(int16_t level, const char *format, const char *arg) {
  char message[600];
  std::snprintf(message, sizeof message, format, arg ? arg : "");
  if (script_error_hook) {
    char name[260] = "";
    // Scope 0 means that no script is running, in which case the hook gets an empty file name.
    int16_t slot = script_scope_current() ? script_scope_at(script_scope_current())->slot : 0;
    if (slot) script_file_name(slot, name, sizeof name);
    script_error_hook(level, message, name, script_current_line());
  }
  script_report_write("********************\n");
  script_report_write(message);
  script_report_write("\n");
  script_dump();
  MessageBeep(0);
  if (level == 2) err_raise(SCRIPT_ERR_ABORT);
}
