// Model files (db/modfile.h): sections, the VERSION record and the file
// kinds, the write through a scratch file, the read with its checks, files
// written before sections existed, the APPL section of models and what a
// failed load shows.
#include "db/modfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/stream.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "platform/kernel.h"

// Writes and reads model files as named sections in a fixed order: VERSION, CVT, APPL, DB. A write
// builds the whole file in a scratch file, which replaces the target only after it was closed
// without error. A read checks the version and the APPL section before it creates an instance,
// loads the image into that instance and destroys it again if the load fails. Files without a
// VERSION section take the legacy path, where the same strings and the image follow each other
// without section headers. The context carries pointers to the version records during the work,
// and they are cleared before return because the records are locals.
const uint16_t modfile_model_kinds[3] = {MODFILE_KIND_MODEL, MODFILE_KIND_MODEL_20, 0};
// Set by load_failed when a load breaks the data rules. The instance is destroyed soon afterwards,
// so the handle may name an instance that no longer exists.
uint32_t modfile_rejected_db = 0;
// Message boxes of this code go through this pointer, so a program without a user can supply the
// answers.
int16_t (*modfile_box_proc)(const char *, const char *, int16_t, int16_t, int16_t) = fw_message_box;

namespace {

constexpr uint16_t FIC_MODULE = 0x0C;
bool is_file_error(err_code c) { return err_module_byte(c) == FIC_MODULE; }

// Closes the file on every way out (a close that fails on the way out of
// an error is dropped: the first error is the one reported).
class file_closer {
 public:
  explicit file_closer(fic_ref *f) : f_(f) {}
  ~file_closer() {
    if (f_) err_protect([&] { fic_close(f_); });
  }
  // f_ is cleared first, so a close that raises is not repeated by the destructor. Unlike there,
  // the error reaches the caller, which must know that a written file is incomplete.
  void close() {
    fic_ref *f = f_;
    f_ = nullptr;
    fic_close(f);
  }
  // A copy would close the same file twice.
  file_closer(const file_closer &) = delete;
  file_closer &operator=(const file_closer &) = delete;

 private:
  fic_ref *f_;
};

std::string list_text(uint16_t list, uint16_t i) {
  char buf[256] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

void box(const std::string &text, int16_t icon, int16_t buttons = 1, int16_t def = 0, int16_t *answer = nullptr) {
  int16_t a = modfile_box_proc(nullptr, text.c_str(), icon, buttons, def);
  if (answer) *answer = a;
}

void corrupted_message() { box(list_text(MODFILE_LIST_TEXTS, 0), 1); }

// dst needs 31 bytes: at most 30 characters and the terminator. Longer text is cut without notice.
void copy30(char *dst, const char *src) {
  size_t n = std::strlen(src);
  if (n > 30) n = 30;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

int32_t position(fic_ref *f) { return fic_seek(f, 0, FIC_SEEK_CUR); }

// The bytes between the position and end are readable.
void read_exact(fic_ref *f, void *buf, uint32_t n) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  while (n) {
    // Reads go in pieces of at most 0x8000 bytes: n = 0x14000 is read as 0x8000, 0x8000 and
    // 0x4000. A piece that comes back short means the file ends too early.
    uint32_t k = n > 0x8000 ? 0x8000 : n;
    if (fic_read(f, p, k) != k) err_raise(DBFILE_ERR_CORRUPT);
    p += k;
    n -= k;
  }
}

// A length-prefixed string of a file that must hold it; a short one is a
// damaged file.
uint16_t read_pstring(fic_ref *f, char *buf) {
  uint16_t n = 0;
  err_code c = err_protect([&] { n = fic_read_pstring(f, buf); });
  // Only the short string becomes damage; other errors keep their code, so a real read failure is
  // not reported as a corrupted file.
  if (c == FIC_ERR_PSTRING) err_raise(DBFILE_ERR_CORRUPT);
  if (c) err_raise(c);
  return n;
}

// The section names the reader looks for; a VERSION section that is
// present but cut short is damaged, not absent.
struct db_read_state {
  modfile_context *ctx;
  // The load's error is kept here because a section reader can return only accepted or refused.
  err_code result = 0;
};

int16_t db_body_write(fic_ref *f, modfile_context *ctx) {
  dbfile_save(f, ctx->callback, ctx->argument);
  return 1;
}

// The DB body reader: the image's error, 0x1102 when it ended elsewhere
// than at the section's end, or 0.
int16_t db_body_read(fic_ref *f, void *arg, uint32_t end) {
  db_read_state *s = static_cast<db_read_state *>(arg);
  // The error is caught here so that modfile_read can hand it to load_failed, which chooses the
  // message by its code.
  s->result = err_protect([&] {
    dbfile_load(f, modfile_convert_hook, s->ctx);
    // With end = 500, a load that stops at 480 is refused although the image itself was read
    // without error.
    if (uint32_t(position(f)) != end) err_raise(MODFILE_ERR_TRAILING);
  });
  return 1;
}

// What a failed load shows; destroys the instance. 1 when code is 0.
int16_t load_failed(uint32_t *instance, err_code code) {
  if (code == 0) return 1;
  if (code == MM_ERR_NO_MEMORY) {
    app_report_error(code);
  } else if (code == BD_ERR_VIOLATIONS) {
    // Recorded before the box opens, while the instance still exists for the box and the report.
    modfile_rejected_db = *instance;
    int16_t answer = 0;
    box(list_text(MODFILE_LIST_TEXTS, 3), 2, 3, 3, &answer);
    // Only answer 3 writes the report; any other answer goes straight on to destroying the
    // instance.
    if (answer == 3) {
      std::string title = list_text(MODFILE_LIST_TEXTS, 2), name = list_text(MODFILE_LIST_TEXTS, 1);
      stream_record s;
      if (stream_open(&s, STREAM_FILE, 1 | STREAM_ASK | STREAM_IF_WRITTEN, stream_default_name(name.c_str()),
                      title.c_str()) == STREAM_DONE) {
        const uint32_t left_out[] = {schema_relation_by_name("projet"), schema_relation_by_name("represent")};
        // The stream must be closed even when the report fails, so the error is held and raised
        // after the close. *instance is still set then, and modfile_read destroys the instance.
        err_code c = err_protect([&] { bd_violation_report_write(&s, left_out); });
        s.cls->close(&s, stream_out_none());
        if (c) err_raise(c);
      }
    }
  } else {
    corrupted_message();
  }
  // The caller's handle is cleared before the destroy, so an error raised by the destroy cannot
  // lead modfile_read to destroy the instance a second time.
  uint32_t h = *instance;
  *instance = 0;
  bd_call_db_destroy(h);
  return 0;
}

// The caller's APPL reader, noting that the section was there.
struct appl_call {
  modfile_body_reader reader;
  void *arg;
  bool called = false;
};
int16_t appl_trampoline(fic_ref *f, void *arg, uint32_t end) {
  appl_call *c = static_cast<appl_call *>(arg);
  // Set before the reader runs: modfile_read_section returns 0 both for a missing section and for
  // a refusal, and this flag tells them apart.
  c->called = true;
  return c->reader ? c->reader(f, c->arg, end) : int16_t(1);
}

// The legacy header: the five VERSION strings, three ignored strings, the
// open password. 1 accepted.
int16_t legacy_header_read(fic_ref *f, const uint16_t *kinds, uint16_t app_name, int16_t *index,
                           modfile_version_record *accepted, modfile_version_record *file) {
  if (!modfile_version_read_check(f, kinds, app_name, index, accepted, file)) return 0;
  char buf[256];
  // The three strings are read only to reach the password behind them; the image starts right
  // after the password.
  for (int i = 0; i < 3; ++i) read_pstring(f, buf);
  uint16_t n = read_pstring(f, buf);
  // An empty password means the file opens without a prompt.
  if (!n) return 1;
  return modfile_password_prompt_proc(fw_find_kind(1), nullptr, reinterpret_cast<const uint8_t *>(buf), n,
                                      MODFILE_PROMPT_OPEN);
}

// The write itself, into the open scratch file.
void write_sections(fic_ref *f, uint16_t kind, modfile_body_writer appl, void *arg, modfile_context *ctx,
                    modfile_version_record *rec) {
  modfile_version_fill(rec, kind);
  // modfile_read looks for the sections in this same order and does not search ahead, so the order
  // is part of the format.
  modfile_write_section(f, "VERSION", modfile_version_write, rec);
  modfile_write_section(f, "CVT", modfile_cvt_write, nullptr);
  modfile_write_section(f, "APPL", appl, arg);
  ctx->accepted = rec;
  modfile_write_section(
      f, "DB", [](fic_ref *ff, void *c) { db_body_write(ff, static_cast<modfile_context *>(c)); }, ctx);
}

// The target's mode bits, or -1 when it does not exist.
int target_mode(fic_ref *f) {
  std::string os;
  // A path without an OS form also gives -1, so modfile_write treats it like a new file.
  if (!pf_os_path(fic_obj(f)->path, &os)) return -1;
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

}  // namespace

// ---- Bytes ----------------------------------------------------------------------------------

void modfile_put_byte(fic_ref *f, uint8_t v) { fic_write(f, &v, 1); }
// Numbers are stored low byte first whatever the machine: 0x1234 becomes the bytes 34 12.
void modfile_put_word(fic_ref *f, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  fic_write(f, b, 2);
}
void modfile_put_long(fic_ref *f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  fic_write(f, b, 4);
}
uint8_t modfile_get_byte(fic_ref *f) {
  uint8_t b;
  read_exact(f, &b, 1);
  return b;
}
uint16_t modfile_get_word(fic_ref *f) {
  uint8_t b[2];
  read_exact(f, b, 2);
  return uint16_t(b[0] | b[1] << 8);
}
uint32_t modfile_get_long(fic_ref *f) {
  uint8_t b[4];
  read_exact(f, b, 4);
  // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would not fit
  // after the shift by 24.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// ---- Sections -------------------------------------------------------------------------------

void modfile_write_section(fic_ref *f, const char *name, modfile_body_writer w, void *arg) {
  fic_write_pstring(f, name);
  int32_t p = position(f);
  // The end offset is unknown until the body is written, so 0 holds its place. It is a position in
  // the file, not a length: with p = 103 and a body of 40 bytes, the body starts at 107 and 147 is
  // stored at 103.
  modfile_put_long(f, 0);
  if (w) w(f, arg);
  int32_t e = position(f);
  fic_seek(f, p, FIC_SEEK_SET);
  modfile_put_long(f, uint32_t(e));
  // The patch left the position inside the header; the next section must start at the end of the
  // file.
  fic_seek(f, 0, FIC_SEEK_END);
}

// Returns 0 in two cases: another name stands here, and the position is back where it was, or the
// reader refused, and the position is at the section's end. After a nonzero result the position is
// where the reader left it, so an accepting reader must consume its whole body.
int16_t modfile_read_section(fic_ref *f, const char *name, modfile_body_reader r, void *arg) {
  const int32_t p0 = position(f);
  char buf[256] = {};
  // A name that cannot be read counts as absent, which lets a legacy file or the end of the file
  // be tested without an error.
  if (err_protect([&] { fic_read_pstring(f, buf); })) buf[0] = 0;
  if (std::strcmp(buf, name) != 0) {
    fic_seek(f, p0, FIC_SEEK_SET);
    return 0;
  }
  // A section whose name is there but whose end offset is cut short is
  // damaged, not absent.
  const uint32_t end = modfile_get_long(f);
  if (!r) {
    fic_seek(f, int32_t(end), FIC_SEEK_SET);
    return 1;
  }
  int16_t result = r(f, arg, end);
  if (!result) fic_seek(f, int32_t(end), FIC_SEEK_SET);
  return result;
}

// ---- VERSION ----------------------------------------------------------------------------

void modfile_version_fill(modfile_version_record *rec, uint16_t kind) {
  *rec = modfile_version_record();
  copy30(rec->app, list_text(kind, 0).c_str());
  copy30(rec->kind, list_text(kind, 1).c_str());
  copy30(rec->release, list_text(kind, 2).c_str());
  copy30(rec->compat, list_text(kind, 3).c_str());
  copy30(rec->platform, "WIN");
  char name[31];
  // When the kind text is a letter of the kinds table, the name from the same row replaces it;
  // otherwise the text stays as loaded.
  if (modfile_kind_lookup(rec->kind, 0, nullptr, name, nullptr) >= 0) copy30(rec->kind, name);
}

void modfile_version_write(fic_ref *f, void *arg) {
  const modfile_version_record *rec = static_cast<const modfile_version_record *>(arg);
  // The file holds release before kind, unlike the text list of a kind. modfile_version_read uses
  // this same order, and the two must change together.
  for (const char *s : {rec->app, rec->release, rec->kind, rec->compat, rec->platform}) fic_write_pstring(f, s);
}

int16_t modfile_version_read(fic_ref *f, void *arg, uint32_t) {
  modfile_version_record *rec = static_cast<modfile_version_record *>(arg);
  char buf[256];
  for (char *field : {rec->app, rec->release, rec->kind, rec->compat, rec->platform}) {
    // The full string is read before it is cut to 30 characters, so an overlong field does not
    // shift the ones after it.
    read_pstring(f, buf);
    copy30(field, buf);
  }
  return 1;
}

// Returns one bit per differing field, 0 when all four agree. The platform is not compared, so it
// never causes a refusal.
uint16_t modfile_version_compare(const modfile_version_record *a, const modfile_version_record *b) {
  uint16_t m = 0;
  if (std::strcmp(a->app, b->app)) m |= 1;
  if (std::strcmp(a->kind, b->kind)) m |= 2;
  if (std::strcmp(a->release, b->release)) m |= 4;
  if (std::strcmp(a->compat, b->compat)) m |= 8;
  return m;
}

// kinds ends with 0 and the first match wins. A file matching the second entry of
// modfile_model_kinds gives index 1. After a refusal, accepted holds the last kind tried, so it
// has meaning only when 1 is returned.
int16_t modfile_version_check(const modfile_version_record *file, const uint16_t *kinds, uint16_t app_name,
                              int16_t *index, modfile_version_record *accepted) {
  modfile_version_record r;
  for (int16_t i = 0; kinds[i]; ++i) {
    modfile_version_fill(&r, kinds[i]);
    if (accepted) *accepted = r;
    if (modfile_version_compare(file, &r) == 0) {
      if (index) *index = i;
      return 1;
    }
  }
  modfile_version_message(file, 1, app_name);
  return 0;
}

int16_t modfile_version_read_check(fic_ref *f, const uint16_t *kinds, uint16_t app_name, int16_t *index,
                                   modfile_version_record *accepted, modfile_version_record *file) {
  // The legacy layout has no CVT section to read, so the conversion state is cleared here.
  modfile_cvt_clear();
  err_code c = err_protect([&] { modfile_version_read(f, file, 0); });
  if (c) {
    // Without section names, any foreign file ends up here, so damage and file errors are shown as
    // a wrong version. Other errors, such as lack of memory, are passed on.
    if (c != DBFILE_ERR_CORRUPT && !is_file_error(c)) err_raise(c);
    modfile_version_message(file, 1, app_name);
    return 0;
  }
  return modfile_version_check(file, kinds, app_name, index, accepted);
}

void modfile_version_message(const modfile_version_record *file, uint16_t mask, uint16_t app_name) {
  std::string text;
  // The lowest bit decides: a mask of 3 shows the application text, not the kind text.
  if (mask & 1) {
    char name[256] = {};
    env_load_string(name, sizeof name, app_name);
    text = list_text(MODFILE_LIST_VERSION, 0) + name;
  } else if (mask & 2) {
    // Stays empty when the kinds table does not know the file's kind.
    char display[31] = {};
    modfile_kind_lookup(file->kind, 1, nullptr, nullptr, display);
    text = list_text(MODFILE_LIST_VERSION, 1) + display;
  } else {
    text = list_text(MODFILE_LIST_VERSION, 2);
  }
  box(text, 1);
}

// The table is a flat list of rows of three texts: letter, name, display. column picks the text to
// compare, 0 to 2, and the result is the row number. Each output that is asked for needs 31 bytes;
// on -1 none is touched.
int16_t modfile_kind_lookup(const char *text, int column, char *letter, char *name, char *display) {
  uint16_t count = 0;
  env_table_count(&count, MODFILE_LIST_KINDS);
  // A last row that is incomplete is not read: with a count of 8, rows start at 0 and 3, and 6 is
  // left out.
  for (uint16_t i = 0; i + 2 < count; i += 3) {
    std::string l = list_text(MODFILE_LIST_KINDS, i);
    if (l.empty()) break;
    std::string t[3] = {l, list_text(MODFILE_LIST_KINDS, uint16_t(i + 1)), list_text(MODFILE_LIST_KINDS, uint16_t(i + 2))};
    if (t[column] != text) continue;
    if (letter) copy30(letter, t[0].c_str());
    if (name) copy30(name, t[1].c_str());
    if (display) copy30(display, t[2].c_str());
    return int16_t(i / 3);
  }
  return -1;
}

void modfile_strings_new(const uint16_t *lists, mm_handle *out, uint16_t *count) {
  uint16_t n = 0;
  while (lists[n]) ++n;
  // An empty list still gets one entry, which stays 0 and is skipped when the array is freed.
  mm_handle a = mm_alloc(1, 4u * (n ? n : 1));
  // Zero marks an entry not yet made, so modfile_strings_free can release a half-filled array
  // after an error.
  std::memset(mm_deref(a, 1), 0, 4u * (n ? n : 1));
  err_code c = err_protect([&] {
    for (uint16_t i = 0; i < n; ++i) {
      mm_handle e = fic_default_ext(lists[i]);
      // The array's address is taken again for each entry, so none is held across the call that
      // makes the entry.
      bd_wr32(static_cast<uint8_t *>(mm_deref(a, 1)), 4u * i, e);
    }
  });
  if (c) {
    modfile_strings_free(a);
    err_raise(c);
  }
  // The array is handed out locked; modfile_strings_free undoes the lock together with the rest.
  mm_lock(a, 0);
  *out = a;
  if (count) *count = n;
}

void modfile_strings_free(mm_handle array) {
  if (!array) return;
  uint32_t n = mm_size(array) / 4;
  for (uint32_t i = 0; i < n; ++i) {
    mm_handle e = bd_rd32(static_cast<const uint8_t *>(mm_deref(array, 0)), 4 * i);
    if (e) fic_ext_free(e);
  }
  // The array is not yet locked when modfile_strings_new fails halfway.
  if (mm_lock_count(array) > 0) mm_unlock(array, 0);
  mm_free(array, 1);
}

// ---- APPL of models ------------------------------------------------------------------------

void modfile_appl_password_write(fic_ref *f, void *arg) {
  const mm_handle *h = static_cast<const mm_handle *>(arg);
  modfile_put_byte(f, 0xFF);
  // The terminator is not written: a block of 5 bytes gives FF, 04 and four password bytes. No
  // handle gives FF, 00.
  uint32_t n = (h && *h) ? mm_size(*h) - 1 : 0;
  // The length has one byte in the file.
  if (n > 255) n = 255;
  modfile_put_byte(f, uint8_t(n));
  if (n) {
    void **slot = mm_lock(*h, 0);
    // The block stays locked while its address is in use, and a write error is held until it is
    // unlocked.
    err_code c = err_protect([&] { fic_write(f, *slot, n); });
    mm_unlock(*h, 0);
    if (c) err_raise(c);
  }
}

int16_t modfile_appl_password_read(fic_ref *f, void *, uint32_t end) {
  uint8_t first = modfile_get_byte(f);
  uint32_t n;
  if (first == 0xFF) {
    n = modfile_get_byte(f);
  } else {
    int32_t p = position(f);
    // Without the leading FF, the section has no length byte: the first byte is dropped and the
    // password runs to the section's end. With end = 120 and p = 110, n is 10. The remainder keeps
    // n at 255 or less, so it fits the buffer whatever end says.
    n = (end - uint32_t(p)) % 256;
  }
  uint8_t bytes[256];
  read_exact(f, bytes, n);
  if (!n) return 1;
  if (modfile_test_charset()) {
    // The stored form of a password: its bytes and a terminator.
    mm_handle h = mm_alloc(1, n + 1);
    std::memcpy(mm_deref(h, 1), bytes, n);
    static_cast<uint8_t *>(mm_deref(h, 1))[n] = 0;
    err_code c = err_protect([&] { modfile_text_convert(&h, 1); });
    if (!c) {
      uint32_t m = mm_size(h) - 1;
      // The converted text may have another length; the smaller one is taken, so a longer result
      // is cut to the old length.
      n = m < n ? m : n;
      std::memcpy(bytes, mm_deref(h, 0), n);
    }
    // Freed before the error is raised, so neither way out leaves the block behind.
    mm_free(h, 0);
    if (c) err_raise(c);
  }
  // The prompt gets the bytes in their stored form and must compare in that form. A 0 from it
  // refuses the whole file.
  return modfile_password_prompt_proc(fw_find_kind(1), nullptr, bytes, uint16_t(n), MODFILE_PROMPT_OPEN);
}

void modfile_rejected_db_reset() { modfile_rejected_db = 0; }

// ---- Writing a file ----------------------------------------------------------------------

int16_t modfile_write(fic_ref *f, uint16_t kind, modfile_body_writer appl, void *arg, modfile_context *ctx) {
  modfile_context local;
  if (!ctx) ctx = &local;
  modfile_version_record rec;
  fic_ref scratch = nullptr;
  bool scratch_made = false;
  err_code code = err_protect([&] {
    // A target the user may not write is refused before anything is
    // written: the rename would otherwise replace it.
    const int mode = target_mode(f);
    // Only the owner's write bit counts. A mode of -1, a target that does not exist yet, passes.
    if (mode >= 0 && !(mode & S_IWUSR)) {
      // fic_raise_errno takes its error from errno, which no failed system call has set here.
      errno = EACCES;
      fic_raise_errno(f);
    }
    fic_scratch_name(&scratch, f);
    fic_open(&scratch, FIC_CREATE_RW);
    // True only while a scratch file is on disk under its own name: from the successful open until
    // the replace. The clean-up deletes it only then.
    scratch_made = true;
    {
      file_closer closer(&scratch);
      write_sections(&scratch, kind, appl, arg, ctx, &rec);
      // Closed explicitly, so that a failing close raises before the target is replaced.
      closer.close();
    }
    if (mode >= 0) {
      std::string os;
      // The replacement takes over the mode of the old file: a target with mode 0640 keeps 0640.
      if (pf_os_path(fic_obj(&scratch)->path, &os)) ::chmod(os.c_str(), mode_t(mode));
    }
    fic_replace(f, &scratch);
    scratch_made = false;
  });
  if (scratch) {
    if (scratch_made) err_protect([&] { fic_delete(&scratch); });
    fic_free(&scratch);
  }
  ctx->accepted = nullptr;
  if (!code) return 1;
  // File errors are shown here and give 0; all others go to the caller.
  if (!is_file_error(code)) err_raise(code);
  fic_show_error();
  return 0;
}

// ---- Reading a file ----------------------------------------------------------------------

uint32_t modfile_read(fic_ref *f, schema_set_handle set, const uint16_t *kinds, uint16_t app_name,
                      modfile_body_reader appl, void *arg, modfile_context *ctx) {
  modfile_context local;
  if (!ctx) ctx = &local;
  modfile_version_record accepted, file;
  ctx->accepted = &accepted;
  ctx->file = &file;
  // Creating an instance changes the current one, so the earlier one is remembered for a failed
  // read.
  const uint32_t before = bd_ws.instance;
  uint32_t instance = 0;
  bool shown = false;   // a message was shown (or the refusal is silent)
  err_code code = err_protect([&] {
    fic_open(f, FIC_READ);
    file_closer closer(f);
    modfile_cvt_clear();
    // modfile_version_read accepts whatever it can read, so 0 means that the name is absent. The
    // position is then back at the start, where the legacy header is read.
    if (modfile_read_section(f, "VERSION", modfile_version_read, &file)) {
      if (!modfile_version_check(&file, kinds, app_name, nullptr, &accepted)) {
        shown = true;
        return;
      }
      // The result is ignored because the section may be missing; the position then stays in front
      // of APPL.
      modfile_read_section(f, "CVT", modfile_cvt_read, nullptr);
      // An absent APPL section is damage; a reader that refuses has said why.
      appl_call ac{appl, arg};
      if (!modfile_read_section(f, "APPL", appl_trampoline, &ac)) {
        if (!ac.called) corrupted_message();
        shown = true;
        return;
      }
      // Created only after the version and APPL were accepted, so a refusal up to here leaves no
      // instance to remove.
      instance = bd_call_db_create(set);
      db_read_state st{ctx};
      // db_body_read returns 1 even for a failed load, so 0 can only mean that the section is
      // missing.
      if (!modfile_read_section(f, "DB", db_body_read, &st)) st.result = DBFILE_ERR_CORRUPT;
      // Set before load_failed, so an error raised inside it is passed to the caller without
      // another message. It is cleared after a good load so that a failing close is still
      // reported.
      shown = true;
      if (!load_failed(&instance, st.result)) return;
      shown = false;
    } else {
      if (!legacy_header_read(f, kinds, app_name, nullptr, &accepted, &file)) {
        shown = true;
        return;
      }
      instance = bd_call_db_create(set);
      // A legacy file stores no end offset, so bytes after the image go unnoticed.
      err_code c = err_protect([&] { dbfile_load(f, modfile_convert_hook, ctx); });
      shown = true;
      if (!load_failed(&instance, c)) return;
      shown = false;
    }
    closer.close();
  });
  ctx->accepted = nullptr;
  ctx->file = nullptr;
  // Reached when an error follows the creation, for example from the final close: the loaded
  // instance is given up too.
  if (code && instance) {
    uint32_t h = instance;
    instance = 0;
    err_protect([&] { bd_call_db_destroy(h); });
  }
  // After a failure or refusal, the instance that was current before the call is selected again.
  if (!instance && before && bd_ws.instance != before) err_protect([&] { bd_db_select(before); });
  // Without an error this is the new instance, or 0 for a refusal the user has already been told
  // about.
  if (!code) return instance;
  if (!shown) {
    if (is_file_error(code) && code != DBFILE_ERR_CORRUPT) {
      fic_show_error();
      return 0;
    }
    if (code == DBFILE_ERR_CORRUPT) {
      corrupted_message();
      return 0;
    }
  }
  err_raise(code);
}

// Tests the header only and creates no instance. A legacy file with a password still prompts for
// it, since its header includes the password.
int16_t modfile_check_kind(fic_ref *f, const uint16_t *kinds, uint16_t app_name, int16_t *index) {
  modfile_version_record rec, accepted;
  int16_t result = 0;
  bool shown = false;
  err_code code = err_protect([&] {
    fic_open(f, FIC_READ);
    file_closer closer(f);
    if (modfile_read_section(f, "VERSION", modfile_version_read, &rec)) {
      result = modfile_version_check(&rec, kinds, app_name, index, &accepted);
    } else {
      result = legacy_header_read(f, kinds, app_name, index, &accepted, &rec);
    }
    // Both checks have told the user why they refused, so a close that fails afterwards adds no
    // second message.
    shown = !result;
    closer.close();
  });
  if (!code) return result;
  if (code == DBFILE_ERR_CORRUPT && !shown) {
    corrupted_message();
    return 0;
  }
  if (!is_file_error(code)) err_raise(code);
  // A file that passed the check but failed to close also ends here and counts as refused.
  if (!shown) fic_show_error();
  return 0;
}
