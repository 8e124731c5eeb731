// Conversion of model files from other platforms: the CVT section and the
// state kept from it, and the image hook of model file reads.
//
// Least form: the hook converts nothing. It answers 0 to the type tests
// (code 4), the value conversions (5), the changed-type questions (6: the
// attribute's values are set aside) and the changed-type conversions (7),
// and hands every other code to the context's callback;
// modfile_text_convert leaves the text as it is. The conversions by value
// type, the changed attribute types and the text conversion come with the
// conversion of older and foreign model files.
#include <cstring>

#include "base/chr.h"
#include "base/env.h"
#include "db/modfile.h"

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

// Placeholder: the text stays as it is.
void modfile_text_convert(mm_handle *, int16_t) {}

int16_t modfile_convert_hook(uint16_t code, void *context, const dbfile_hook_args *args) {
  switch (code) {
    case 4:
    case 5:
    case 6:
    case 7:
      return 0;
    default: {
      modfile_context *ctx = static_cast<modfile_context *>(context);
      if (ctx && ctx->callback) ctx->callback(code, ctx, args);
      return 0;
    }
  }
}
