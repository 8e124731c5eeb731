// Text streams: the class table, opening by kind, printing through message
// templates, reading lines, and the two classes that hold nothing (the null
// stream, which counts, and the inert stream, which never opens).
#include "base/stream.h"

#include <cstring>

#include "base/txt.h"

namespace {

// Stream calls are dispatched through a table of classes: opening looks up the row for a kind and
// stores it in the record, and later prints, line reads and closes go through that stored pointer.
// A record must therefore pass through stream_open before any other call. The window class has its
// own open and close but shares the memory class's write and read.
const stream_class k_classes[] = {
    {STREAM_NULL, stream_null_open, stream_null_close, stream_null_write, stream_end_read},
    {STREAM_FILE, stream_file_open, stream_file_close, stream_file_write, stream_file_read},
    {STREAM_INERT, stream_inert_open, stream_inert_close, stream_inert_write, stream_end_read},
    {STREAM_MEMORY, stream_mem_open, stream_mem_close, stream_mem_write, stream_mem_read},
    {STREAM_WINDOW, stream_win_open, stream_win_close, stream_mem_write, stream_mem_read},
};

}  // namespace

// ============================================================================
// Opening, printing, reading lines
// ============================================================================

const stream_class *stream_class_of(int16_t kind) {
  for (const stream_class &c : k_classes)
    if (c.kind == kind) return &c;
  return nullptr;
}

int16_t stream_open(stream_record *s, int16_t kind, uint16_t mode, stream_object object,
                    const char *name) {
  const stream_class *c = stream_class_of(kind);
  // Raised before the record is touched, so an unknown kind leaves the caller's record as it was.
  if (!c) err_raise(STREAM_ERR_KIND);
  std::memset(s, 0, sizeof *s);
  // Class, mode and object are set before the class's open runs, so it can read them; the class
  // stays set even when that open refuses.
  s->cls = c;
  s->mode = mode;
  s->object = object;
  return c->open(s, name);
}

int16_t stream_vprintf(stream_record *s, const char *tmpl, const void *const *args, size_t nargs) {
  char line[STREAM_LINE_SIZE];
  txt_vformat(line, sizeof line, tmpl, args, nargs);
  return s->cls->write(s, line);
}

int16_t stream_read_line(stream_record *s, uint32_t n, char *buf) {
  if (n == 0) return 0;
  uint32_t stored = 0;
  bool first = true;
  // One place is kept for the NUL: with n = 4 and "abcdef" waiting, three reads store "abc" and
  // "d" is not read.
  while (stored + 1 < n) {
    char c[2];
    if (s->cls->read(s, sizeof c, c) == STREAM_END) {
      // The end is reported only when nothing was read; a last line without a line break is
      // returned with 0 first.
      if (first) {
        buf[0] = 0;
        return STREAM_END;
      }
      break;
    }
    first = false;
    if (c[0] == '\r' || c[0] == '\n') break;
    buf[stored++] = c[0];
  }
  buf[stored] = 0;
  return 0;
}

// ============================================================================
// Null and inert streams
// ============================================================================

int16_t stream_null_open(stream_record *s, const char *) {
  // Needed because stream_open has zeroed the record, and 0 here would mean that text was written.
  s->state.nothing_written = 1;
  return STREAM_DONE;
}

int16_t stream_null_close(stream_record *s, stream_out) {
  return s->state.nothing_written ? STREAM_EMPTY : STREAM_DONE;
}

int16_t stream_null_write(stream_record *s, const char *text) {
  // Null or empty text leaves the flag set, so a stream given only such writes still closes as
  // STREAM_EMPTY.
  if (text && *text) s->state.nothing_written = 0;
  return STREAM_DONE;
}

int16_t stream_end_read(stream_record *, uint32_t n, char *buf) {
  // With n = 0 the buffer is not touched.
  if (n) buf[0] = 0;
  return STREAM_END;
}

int16_t stream_inert_open(stream_record *, const char *) { return STREAM_NOT_OPENED; }

int16_t stream_inert_close(stream_record *, stream_out) { return STREAM_DONE; }

int16_t stream_inert_write(stream_record *, const char *) { return STREAM_DONE; }
