// Conversion of model files from other platforms: the CVT section and the
// state kept from it, the text conversion and replacement, and the image
// hook of model file reads with its tests and converters by value type and
// its changed attribute types.
//
// Model files from outside are hostile input: every converter stays within
// the value's own bytes or its handle's size, whatever the bytes say.
#include <cstring>

#include <string>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/scramble.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd_core_internal.h"
#include "db/modfile.h"

using namespace schema_col;

modfile_cvt_state modfile_cvt;

void modfile_cvt_clear() { modfile_cvt = modfile_cvt_state(); }

void modfile_cvt_write(fic_ref *f, void *) {
  modfile_put_byte(f, 128);
  fic_write(f, txt_charset_signature(), 128);
  fic_write_pstring(f, env_linebreak());
}

int16_t modfile_cvt_read(fic_ref *f, void *, uint32_t end) {
  modfile_cvt.flags |= 1;
  modfile_get_byte(f);
  if (fic_read(f, modfile_cvt.table, 128) != 128) err_raise(DBFILE_ERR_CORRUPT);
  if (uint32_t(fic_seek(f, 0, FIC_SEEK_CUR)) < end) {
    char buf[256] = {};
    uint16_t n = 0;
    err_code c = err_protect([&] { n = fic_read_pstring(f, buf); });
    if (c == FIC_ERR_PSTRING) err_raise(DBFILE_ERR_CORRUPT);
    if (c) err_raise(c);
    if (n) {
      modfile_cvt.flags |= 2;
      std::memcpy(modfile_cvt.linebreak, buf, n > 3 ? 3 : n);
      modfile_cvt.linebreak[n > 3 ? 3 : n] = 0;
    }
  }
  if (uint32_t(fic_seek(f, 0, FIC_SEEK_CUR)) < end) modfile_cvt.flags |= 4;
  return 1;
}

int16_t modfile_test_charset() {
  return (modfile_cvt.flags & 1) && std::memcmp(modfile_cvt.table, txt_charset_signature(), 128) != 0 ? 1 : 0;
}

namespace {

bool text_type(uint16_t define) {
  return define == VAL_CHAINE || define == VAL_IDENT || define == VAL_TEXTE || define == VAL_CODE;
}

// One platform code begins with M, the other with W or O (the other byte
// order's layouts).
bool other_byte_order(const modfile_version_record &a, const modfile_version_record &b) {
  auto wo = [](char c) { return c == 'W' || c == 'O'; };
  return (a.platform[0] == 'M' && wo(b.platform[0])) || (b.platform[0] == 'M' && wo(a.platform[0]));
}

int16_t type_test(uint16_t define, const modfile_context *ctx) {
  switch (define) {
    case VAL_CHAINE:
    case VAL_IDENT:
    case VAL_TEXTE:
    case VAL_HM_HIERAR:
    case VAL_CODE:
      return modfile_test_charset();
    default:
      break;
  }
  if (!ctx || !ctx->accepted || !ctx->file) return 0;
  const modfile_version_record &acc = *ctx->accepted, &file = *ctx->file;
  switch (define) {
    case VAL_DATE:
    case VAL_HM:
      return other_byte_order(acc, file) ? 1 : 0;
    case VAL_FONTE:
      return acc.platform[0] == 'W' && file.platform[0] == 'W' && std::strncmp(file.release, "2.0", 3) == 0 ? 1 : 0;
    case VAL_PRINT:
      return std::strcmp(acc.platform, file.platform) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

mm_handle handle_in(const uint8_t *bytes) {
  mm_handle h;
  std::memcpy(&h, bytes, sizeof h);
  return h;
}

int16_t convert_value(uint16_t define, uint8_t *bytes) {
  switch (define) {
    case VAL_CHAINE:
    case VAL_IDENT:
    case VAL_TEXTE:
    case VAL_HM_HIERAR:
    case VAL_CODE: {
      mm_handle h = handle_in(bytes);
      if (h) modfile_text_convert(&h, define == VAL_CODE ? 1 : 0);
      std::memcpy(bytes, &h, sizeof h);
      return 0;
    }
    case VAL_DATE: {
      static const int order[8] = {6, 7, 5, 4, 3, 2, 1, 0};
      uint8_t old[8];
      std::memcpy(old, bytes, 8);
      for (int i = 0; i < 8; ++i) bytes[i] = old[order[i]];
      return 0;
    }
    case VAL_HM: {
      mm_handle h = handle_in(bytes);
      if (!h) return 0;
      uint32_t groups = mm_size(h) / 4;
      uint8_t *p = static_cast<uint8_t *>(mm_deref(h, 1));
      for (uint32_t g = 0; g < groups; ++g) {
        std::swap(p[4 * g], p[4 * g + 3]);
        std::swap(p[4 * g + 1], p[4 * g + 2]);
      }
      return 0;
    }
    case VAL_FONTE: {
      uint16_t size;
      std::memcpy(&size, bytes + 4, 2);
      size = uint16_t(uint16_t(size * 2) / 3);
      std::memcpy(bytes + 4, &size, 2);
      return 0;
    }
    case VAL_PRINT:
      return 1;
    default:
      return 0;
  }
}

bool changed_type_allowed(uint16_t from, uint16_t to) {
  return (text_type(from) && text_type(to)) || (from == VAL_DATE && to == VAL_PKDATE);
}

// The scrambler over exactly n bytes (the byte after them read as 0).
void scramble_bytes(uint8_t *bytes, size_t n) {
  for (int16_t c : TXT_SCRAMBLE_PASSES) txt_scramble_pass(bytes, n, c);
}

}  // namespace

// Coded: the handle holds the scrambled bytes and their terminator; its
// size - 1 bytes are unscrambled, converted and scrambled back exactly
// (a scrambled form may hold NUL bytes, and the terminator is no byte of
// the text). Plain: the text up to its terminator, within the handle.
void modfile_text_convert(mm_handle *h, int16_t coded) {
  if (!h || !*h) return;
  uint32_t size = mm_size(*h);
  if (!size) return;
  std::vector<uint8_t> text(size);
  std::memcpy(text.data(), mm_deref(*h, 0), size);
  size_t n;
  if (coded) {
    n = size - 1;
    for (size_t k = 3; k-- > 0;) txt_unscramble_pass(text.data(), n, TXT_SCRAMBLE_PASSES[k]);
  } else {
    n = strnlen(reinterpret_cast<const char *>(text.data()), size);
  }
  bool high = false;
  for (size_t i = 0; i < n; ++i) high |= text[i] >= 128;
  bool linebreak = false;
  if ((modfile_cvt.flags & 2) && modfile_cvt.linebreak[0] && !coded) {
    std::string t(reinterpret_cast<const char *>(text.data()), n);
    linebreak = t.find(modfile_cvt.linebreak) != std::string::npos &&
                std::strcmp(modfile_cvt.linebreak, env_linebreak()) != 0;
  }
  if (high) {
    const uint8_t *map = txt_charset_map();
    for (size_t i = 0; i < n; ++i)
      if (text[i] >= 128) {
        uint8_t t = modfile_cvt.table[text[i] - 128];
        text[i] = t >= 128 ? map[t - 128] : t;
      }
  }
  if (coded) scramble_bytes(text.data(), n);
  if (high || coded) std::memcpy(mm_deref(*h, 1), text.data(), size);
  if (linebreak) modfile_text_replace(*h, modfile_cvt.linebreak, env_linebreak());
}

void modfile_text_replace(mm_handle h, const char *search, const char *replacement) {
  if (!h || !search || !*search) return;
  uint32_t size = mm_size(h);
  if (!size) return;
  std::vector<char> old(size);
  std::memcpy(old.data(), mm_deref(h, 0), size);
  size_t len = strnlen(old.data(), size);
  std::string text(old.data(), len), out;
  size_t ls = std::strlen(search), count = 0;
  for (size_t at = 0;;) {
    size_t f = text.find(search, at);
    if (f == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, f - at);
    out += replacement;
    at = f + ls;
    ++count;
  }
  if (!count) return;
  // The text replaced, then what followed it in the handle (its terminator).
  std::vector<char> result(out.begin(), out.end());
  result.insert(result.end(), old.begin() + long(len), old.end());
  if (result.size() > size) mm_realloc(h, uint32_t(result.size()), 0);
  std::memcpy(mm_deref(h, 1), result.data(), result.size());
  if (result.size() < size) mm_realloc(h, uint32_t(result.size()), 0);
}

int16_t modfile_convert_hook(uint16_t code, void *context, const dbfile_hook_args *args) {
  modfile_context *ctx = static_cast<modfile_context *>(context);
  switch (code) {
    case 4:
      return args && args->type ? type_test(bd_core::type_define(args->type), ctx) : 0;
    case 5:
      return args && args->type && args->bytes ? convert_value(bd_core::type_define(args->type), args->bytes) : 0;
    case 6:
      if (!args || !args->file_type || !args->type) return 0;
      return changed_type_allowed(bd_core::type_define(args->file_type), bd_core::type_define(args->type)) ? 1 : 0;
    case 7:
      if (args && args->file_type && args->type && args->bytes &&
          bd_core::type_define(args->file_type) == VAL_DATE && bd_core::type_define(args->type) == VAL_PKDATE) {
        val_date_time dt;
        std::memcpy(&dt, args->bytes, sizeof dt);
        val_packed_date p;
        val_date_pack(&p, &dt);
        std::memcpy(args->bytes, &p, sizeof p);
      }
      return 0;
    default:
      if (ctx && ctx->callback) ctx->callback(code, ctx, args);
      return 0;
  }
}
