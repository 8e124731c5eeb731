// The file stream (kind 1): a file the caller gives (its file object
// variable) or the user chooses in the file dialog, written or read byte
// for byte. File errors (module 0x0C) are shown once per stream and turn
// into results; other codes pass through.
#include <cstring>

#include "base/fic.h"
#include "base/stream.h"
#include "framework/fw_filedlg.h"

namespace {

// The file kind whose list gives the default extension ("TXT").
constexpr uint16_t TEXT_FILE_KIND = 3025;

bool is_file_error(err_code code) { return err_module_byte(code) == 0x0C; }

// Shows the message of the file error just caught, once per stream.
void show_once(stream_record *s) {
  if (s->state.file.error_shown) return;
  s->state.file.error_shown = 1;
  fic_show_error();
}

// Asks the user for the file: Save As for writing (with the object as the
// default name when the mode has 0x2000), Open File for reading with the
// filter of the extension; stores the new file object in *out and returns 1,
// or 0 when the user cancelled.
int16_t ask_file(const stream_record *s, const char *title, mm_handle ext, fic_ref *out) {
  if (s->mode & STREAM_READ) return filedlg_open_prefix(out, title, 1, &ext);
  const char *proposed =
      (s->mode & STREAM_ASK) && s->object.kind == STREAM_OBJ_NAME ? s->object.name : nullptr;
  return filedlg_save_as(out, title, proposed, ext);
}

}  // namespace

int16_t stream_file_open(stream_record *s, const char *name) {
  s->state.file.file = nullptr;
  s->state.file.error_shown = 0;
  s->state.file.asked = 0;
  const bool ask = (s->mode & STREAM_ASK) || s->object.kind != STREAM_OBJ_FILE ||
                   !s->object.file || !*s->object.file;
  mm_handle ext = fic_default_ext(TEXT_FILE_KIND);
  fic_ref f = nullptr;
  int16_t result = STREAM_DONE;
  err_code code = err_protect([&] {
    if (ask) {
      if (!ask_file(s, name, ext, &f)) {
        result = STREAM_NOT_OPENED;
        return;
      }
    } else {
      f = *s->object.file;
    }
    fic_open(&f, s->mode & STREAM_MODE_INDEX);
  });
  fic_ext_free(ext);
  if (code || result != STREAM_DONE) {
    // A file object the stream made itself goes; the caller's stays the
    // caller's, since the stream never opened.
    if (ask) fic_free(&f);
    if (!code) return result;
    if (!is_file_error(code)) err_raise(code);
    fic_show_error();
    return STREAM_NOT_OPENED;
  }
  s->state.file.file = f;
  s->state.file.asked = ask ? 1 : 0;
  return STREAM_DONE;
}

int16_t stream_file_write(stream_record *s, const char *text) {
  const size_t len = std::strlen(text);
  if (len == 0) return STREAM_DONE;
  err_code code = err_protect([&] {
    // fic_write takes at most 65535 bytes a call.
    for (size_t done = 0; done < len;) {
      const size_t piece = len - done < 0x8000 ? len - done : 0x8000;
      fic_write(&s->state.file.file, text + done, uint32_t(piece));
      done += piece;
    }
  });
  if (!code) return STREAM_DONE;
  if (!is_file_error(code)) err_raise(code);
  show_once(s);
  return STREAM_ERROR;
}

int16_t stream_file_read(stream_record *s, uint32_t n, char *buf) {
  if (n == 0) return STREAM_DONE;
  uint32_t got = 0;
  err_code code = err_protect([&] { got = fic_read(&s->state.file.file, buf, n - 1); });
  if (code) {
    if (!is_file_error(code)) err_raise(code);
    show_once(s);
    got = 0;
  }
  buf[got] = 0;
  return got == 0 ? STREAM_END : STREAM_DONE;
}

int16_t stream_file_close(stream_record *s, stream_out out) {
  fic_ref f = s->state.file.file;
  s->state.file.file = nullptr;
  if (!f) return STREAM_NOT_OPENED;
  int32_t length = -1;
  err_code failed = 0;
  // Each step runs even when the one before failed, so that the file is
  // closed and its object released whatever happens.
  auto step = [&](auto &&body) {
    err_code code = err_protect(body);
    if (!code) return;
    if (is_file_error(code))
      show_once(s);
    else if (!failed)
      failed = code;
  };
  step([&] { length = fic_seek(&f, 0, FIC_SEEK_END); });
  step([&] { fic_close(&f); });
  if (!(s->mode & STREAM_READ) && (s->mode & STREAM_IF_WRITTEN) && length == 0)
    step([&] { fic_delete(&f); });
  if (out.file && !s->state.file.error_shown && !failed) {
    *out.file = f;
  } else {
    fic_free(&f);
    if (out.file) *out.file = nullptr;
  }
  if (failed) err_raise(failed);
  if (s->state.file.error_shown) return STREAM_ERROR;
  return length == 0 ? STREAM_EMPTY : STREAM_DONE;
}
