// File objects: making and freeing them, opening, reading, writing and
// seeking, length-prefixed strings, and the translation of run-time file
// failures into the error codes of module 0x0C with the message shown for
// them.
#include "base/fic.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/fic_internal.h"
#include "platform/kernel.h"
#include "platform/user.h"

// ============================================================================
// State
// ============================================================================

void (*fic_error_box)(const char *text) = nullptr;

namespace {

int (*g_fault_hook)(fic_call, const char *) = nullptr;  // test hook, null normally

// The last failure raised by fic_raise_errno: the run-time error number and
// the file name of its object (a copy, so that the message can be shown
// after the object is gone).
int g_last_errno = 0;
std::string g_last_name;

const char *const k_modes[] = {"rb", "wb", "r+b", "w+b"};

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The directory part's length: up to and including the last separator.
uint16_t dir_length(const char *path, size_t len) {
  for (size_t i = len; i > 0; --i)
    if (is_sep(path[i - 1])) return uint16_t(i);
  return 0;
}

// Raises for a failure whose error number is e.
[[noreturn]] void raise_errno(fic_ref *f, int e) {
  errno = e;
  fic_raise_errno(f);
}

// The open stream of an object; a closed object raises (a bad stream).
FILE *open_stream(fic_ref *f) {
  FILE *s = fic_obj(f)->stream;
  if (!s) raise_errno(f, EBADF);
  return s;
}

}  // namespace

// ============================================================================
// Module-table entry
// ============================================================================

void fic_module_init() {}
void fic_module_term() {}

void fic_set_fault_hook(int (*hook)(fic_call, const char *)) { g_fault_hook = hook; }

bool fic_injected_failure(fic_call call, const char *path) {
  if (!g_fault_hook) return false;
  int e = g_fault_hook(call, path);
  if (e == 0) return false;
  errno = e;
  return true;
}

// ============================================================================
// Objects
// ============================================================================

fic_object *fic_obj(fic_ref *f) { return static_cast<fic_object *>(**f); }

fic_ref fic_new(const char *path) {
  size_t len = std::strlen(path);
  if (len > 0xFFFF) len = 0xFFFF;  // the length field's limit; no path comes near it
  mm_handle h = mm_alloc(1, uint32_t(offsetof(fic_object, path) + len + 1));
  void **slot = mm_lock(h, 0);
  fic_object *o = static_cast<fic_object *>(*slot);
  o->own = h;
  o->stream = nullptr;
  o->path_len = uint16_t(len);
  o->dir_len = dir_length(path, len);
  char *p = o->path;
  std::memcpy(p, path, len);
  p[len] = 0;
  return slot;
}

void fic_new_in_dir(fic_ref *out, fic_ref *dir, const char *name) {
  const fic_object *d = fic_obj(dir);
  std::string path(d->path, d->dir_len);
  path += name;
  *out = fic_new(path.c_str());
}

void fic_free(fic_ref *f) {
  if (!*f) return;
  mm_free(fic_obj(f)->own, 1);
  *f = nullptr;
}

// ============================================================================
// Opening, reading, writing
// ============================================================================

void fic_open(fic_ref *f, uint16_t mode) {
  fic_object *o = fic_obj(f);
  if (mode > FIC_CREATE_RW) raise_errno(f, EINVAL);
  if (fic_injected_failure(fic_call::open, o->path)) fic_raise_errno(f);
  FILE *s = pf_fopen(o->path, k_modes[mode]);
  if (!s) fic_raise_errno(f);
  fic_obj(f)->stream = s;
}

void fic_close(fic_ref *f) {
  fic_object *o = fic_obj(f);
  FILE *s = o->stream;
  if (!s) return;
  o->stream = nullptr;
  bool failed = std::fclose(s) != 0;
  if (fic_injected_failure(fic_call::close, o->path)) failed = true;
  if (failed) fic_raise_errno(f);
}

uint32_t fic_read(fic_ref *f, void *buf, uint32_t count) {
  FILE *s = open_stream(f);
  if (fic_injected_failure(fic_call::read, fic_obj(f)->path)) fic_raise_errno(f);
  size_t want = count & 0xFFFF;
  errno = 0;
  size_t n = std::fread(buf, 1, want, s);
  if (n < want && std::ferror(s)) fic_raise_errno(f);
  return uint32_t(n);
}

void fic_write(fic_ref *f, const void *buf, uint32_t count) {
  FILE *s = open_stream(f);
  if (fic_injected_failure(fic_call::write, fic_obj(f)->path)) fic_raise_errno(f);
  size_t want = count & 0xFFFF;
  errno = 0;
  if (std::fwrite(buf, 1, want, s) < want || std::ferror(s)) fic_raise_errno(f);
}

int32_t fic_seek(fic_ref *f, int32_t offset, uint16_t origin) {
  FILE *s = open_stream(f);
  if (fic_injected_failure(fic_call::seek, fic_obj(f)->path)) fic_raise_errno(f);
  static const int k_origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin > FIC_SEEK_END) raise_errno(f, EINVAL);
  errno = 0;
  if (std::fseek(s, long(offset), k_origins[origin]) != 0 || std::ferror(s)) fic_raise_errno(f);
  long pos = std::ftell(s);
  if (pos < 0) fic_raise_errno(f);
  if (pos > INT32_MAX) raise_errno(f, EOVERFLOW);
  return int32_t(pos);
}

uint16_t fic_read_pstring(fic_ref *f, char *buf) {
  uint8_t n;
  if (fic_read(f, &n, 1) != 1) err_raise(FIC_ERR_PSTRING);
  if (fic_read(f, buf, n) != n) err_raise(FIC_ERR_PSTRING);
  buf[n] = 0;
  return n;
}

void fic_write_pstring(fic_ref *f, const char *text) {
  size_t len = std::strlen(text);
  uint8_t n = len > 255 ? 255 : uint8_t(len);
  fic_write(f, &n, 1);
  fic_write(f, text, n);
}

void fic_write_value(fic_ref *f, const void *value, val_to_str_proc to_str) {
  char buf[256];
  to_str(buf, value);
  fic_write_pstring(f, buf);
}

void fic_read_value(fic_ref *f, void *value, val_from_str_proc from_str) {
  char buf[256];
  fic_read_pstring(f, buf);
  from_str(value, buf);
}

// ============================================================================
// Failures
// ============================================================================

err_code fic_code_of_errno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FIC_ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return FIC_ERR_ACCESS;
    case EMFILE:
    case ENFILE:
      return FIC_ERR_TOO_MANY;
    case ENOSPC:
    case EDQUOT:
      return FIC_ERR_DISK_FULL;
    default:
      return FIC_ERR_FAILED;
  }
}

void fic_raise_errno(fic_ref *f) {
  int e = errno;
  g_last_errno = e;
  g_last_name.clear();
  if (f && *f) {
    const fic_object *o = fic_obj(f);
    g_last_name.assign(o->path + o->dir_len, o->path_len - o->dir_len);
  }
  err_raise(fic_code_of_errno(e));
}

void fic_show_error() {
  uint16_t id;
  switch (fic_code_of_errno(g_last_errno)) {
    case FIC_ERR_NOT_FOUND: id = 60; break;
    case FIC_ERR_ACCESS: id = 61; break;
    case FIC_ERR_TOO_MANY: id = 62; break;
    case FIC_ERR_DISK_FULL: id = 63; break;
    default: return;
  }
  if (g_last_errno == 0) return;
  char text[101];
  if (err_protect([&] { env_load_string(text, sizeof text, id); })) return;
  // "%s" takes the file name, cut so that the message stays within 100
  // characters.
  std::string msg = text;
  size_t at = msg.find("%s");
  if (at != std::string::npos) {
    size_t room = 102 - msg.size();
    msg.replace(at, 2, g_last_name.substr(0, room));
  }
  if (fic_error_box)
    fic_error_box(msg.c_str());
  else
    MessageBox(0, msg.c_str(), "", MB_OK | MB_ICONSTOP);
}
