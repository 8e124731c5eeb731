// File objects: renaming, deleting and replacing files, scratch names, path
// parts and extension texts, the first existing file of a list, and the
// options of the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/fic.h"
#include "base/fic_internal.h"
#include "platform/kernel.h"

// ============================================================================
// Helpers
// ============================================================================

namespace {

std::string dir_part(const fic_object *o) { return std::string(o->path, o->dir_len); }

std::string name_part(const fic_object *o) {
  return std::string(o->path + o->dir_len, size_t(o->path_len - o->dir_len));
}

// The system path's form on disk; an unmapped drive fails as not found.
bool os_path(const std::string &path, std::string *out) {
  if (pf_os_path(path.c_str(), out)) return true;
  errno = ENOENT;
  return false;
}

// Flushes a file's content to the disk. The stream of an open object is
// flushed first.
bool sync_file(fic_object *o, const std::string &os) {
  if (o->stream && std::fflush(o->stream) != 0) return false;
  int fd = ::open(os.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

// Makes a rename durable: flushes the directory that holds the new name.
// Best effort: the rename itself has happened already.
void sync_dir(const std::string &os) {
  size_t slash = os.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : os.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A new extension text holding at most three characters of s.
mm_handle new_extension(const char *s, size_t len) {
  if (len > 3) len = 3;
  mm_handle h = mm_alloc(1, 4);
  char *p = static_cast<char *>(*mm_lock(h, 0));
  std::memcpy(p, s, len);
  p[len] = 0;
  mm_unlock(h, 1);
  return h;
}

// Makes the directory of a full path current: the path's drive when it has
// a letter, else C: (a Linux path lies under the root), then the directory.
void enter_directory_of(const char *path) {
  if (path[0] && path[1] == ':')
    _chdrive(path[0] & 0x1F);
  else if (path[0] == '/')
    _chdrive(3);
  std::string dir = path;
  size_t sep = dir.find_last_of("/\\");
  if (sep == std::string::npos) return;
  dir.resize(sep == 0 || (sep == 2 && dir[1] == ':') ? sep + 1 : sep);
  _chdir(dir.c_str());
}

// Whether an argument beginning with '/' is an option rather than a Linux
// path: it holds no further separator and names no existing file.
bool slash_option(const std::string &arg) {
  if (arg.find('/', 1) != std::string::npos) return false;
  std::string os;
  struct stat sb;
  return !(pf_os_path(arg.c_str(), &os) && ::stat(os.c_str(), &sb) == 0);
}

}  // namespace

// ============================================================================
// Names and whole files
// ============================================================================

void fic_rename(fic_ref *f, const char *name) {
  fic_object *o = fic_obj(f);
  std::string from, to;
  if (!os_path(o->path, &from) || !os_path(dir_part(o) + name, &to)) fic_raise_errno(f);
  if (fic_injected_failure(fic_call::rename, o->path)) fic_raise_errno(f);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: test, then rename.
    struct stat sb;
    if (::lstat(to.c_str(), &sb) == 0) {
      errno = EACCES;
      fic_raise_errno(f);
    }
    if (std::rename(from.c_str(), to.c_str()) == 0) return;
  } else if (errno == EEXIST) {
    errno = EACCES;  // DOS refused a rename onto an existing name so
  }
  fic_raise_errno(f);
}

void fic_delete(fic_ref *f) {
  fic_object *o = fic_obj(f);
  std::string os;
  if (!os_path(o->path, &os)) return;  // an unmapped drive holds no file
  if (fic_injected_failure(fic_call::remove, o->path)) fic_raise_errno(f);
  if (::unlink(os.c_str()) == 0 || errno == ENOENT) return;
  fic_raise_errno(f);
}

void fic_replace(fic_ref *target, fic_ref *source) {
  std::string name = name_part(fic_obj(target));
  fic_object *s = fic_obj(source);
  std::string from, to;
  if (!os_path(s->path, &from) || !os_path(dir_part(s) + name, &to)) fic_raise_errno(source);
  // The new content reaches the disk before it takes the target's name, and
  // the rename replaces the target in one step: a crash leaves either the
  // old or the new file under that name, never none.
  if (fic_injected_failure(fic_call::sync, s->path) || !sync_file(s, from)) fic_raise_errno(source);
  if (fic_injected_failure(fic_call::rename, s->path) || std::rename(from.c_str(), to.c_str()) != 0)
    fic_raise_errno(source);
  sync_dir(to);
  fic_ref replaced = nullptr;
  fic_new_in_dir(&replaced, source, name.c_str());
  fic_free(target);
  *target = replaced;
}

void fic_scratch_name(fic_ref *out, fic_ref *dir) {
  *out = nullptr;
  for (uint32_t n = 0; n <= 0xFFFF; ++n) {
    char name[16] = "SCRATCH.";
    uint16_t number = uint16_t(n);
    uint_to_str(name + 8, &number);
    fic_new_in_dir(out, dir, name);
    err_code code = err_protect([&] {
      fic_open(out, FIC_UPDATE);
      fic_close(out);
    });
    if (code == FIC_ERR_NOT_FOUND) return;  // free: the object stays in *out
    fic_ref taken = *out;
    fic_free(&taken);
    *out = nullptr;
    // A probe that fails for another reason would fail again for the same
    // name: report it rather than try for ever.
    if (code != 0) err_raise(code);
  }
  errno = EEXIST;  // every number is taken
  fic_raise_errno(dir);
}

int fic_exists(fic_ref *f) {
  OFSTRUCT of;
  return OpenFile(fic_obj(f)->path, &of, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

void fic_name_part(fic_ref *f, char *buf, size_t size) {
  std::string n = name_part(fic_obj(f));
  size_t len = n.size() < size - 1 ? n.size() : size - 1;
  std::memcpy(buf, n.data(), len);
  buf[len] = 0;
}

void fic_path_copy(fic_ref *f, char *buf, size_t size, int whole) {
  const fic_object *o = fic_obj(f);
  size_t len = whole ? o->path_len : o->dir_len;
  if (len > size - 1) len = size - 1;
  std::memcpy(buf, o->path, len);
  buf[len] = 0;
}

// The extension is what follows the last '.' of the name part (empty when
// it has none), cut to three characters. On DOS names, with at most one
// '.', the first and the last are the same; long names often hold several
// ("flow.v2.zav" is a model file), and there the last one begins the
// extension, so it is taken rather than the first.
mm_handle fic_extension(fic_ref *f) {
  std::string n = name_part(fic_obj(f));
  size_t dot = n.rfind('.');
  if (dot == std::string::npos) return new_extension("", 0);
  return new_extension(n.c_str() + dot + 1, n.size() - dot - 1);
}

mm_handle fic_default_ext(uint16_t list) {
  char ext[4];
  env_table_string(ext, sizeof ext, list, 2);
  return new_extension(ext, std::strlen(ext));
}

void fic_ext_free(mm_handle ext) {
  if (ext) mm_free(ext, 0);
}

void fic_attributes(fic_ref *, uint32_t *out) { *out = 0; }

void fic_noop(fic_ref *, mm_handle) {}

// ============================================================================
// First existing file, command line
// ============================================================================

int fic_open_first_existing(fic_name_list *list, fic_ref *out) {
  while (list->count != 0) {
    const char *name = list->names[0];
    ++list->names;
    --list->count;
    OFSTRUCT of;
    if (OpenFile(name, &of, OF_EXIST) == HFILE_ERROR) continue;
    *out = fic_new(of.szPathName);
    enter_directory_of(of.szPathName);
    return 1;
  }
  return 0;
}

int fic_parse_options_of(int argc, char **argv) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg;
    // The shell's text is UTF-8; an argument code page 1252 cannot write
    // is kept as it stands for the test of its form, and its path ignored.
    bool text_ok = pf_path_from_os(argv[i], &arg);
    if (!text_ok) arg = argv[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) break;
    if (arg[0] == '/' && !slash_option(arg)) break;
    if (arg.size() < 2 || arg[1] != 'D' || !text_ok) continue;
    std::string path = arg.substr(2);
    if (path.size() >= 2 && path[1] == ':') _chdrive(path[0] & 0x1F);
    if (!path.empty()) _chdir(path.c_str());
  }
  return i;
}

int fic_parse_options() { return fic_parse_options_of(pf_argc(), pf_argv()); }
