// The memory stream (kind 3): text written into one memory block of
// partition 1 that grows in steps of 4096 bytes, or read from a text handle
// the caller gives. The block stays locked with pin while the stream is
// open, so the stream addresses it directly. The text-window stream (kind 4)
// writes and reads through the same operations.
#include <algorithm>
#include <cstring>

#include "base/stream.h"
#include "base/stream_internal.h"

namespace {

constexpr uint32_t FIRST_SIZE = 4096;
constexpr uint32_t SMALLEST_SIZE = 512;
constexpr uint32_t STEP = 4096;

// A block that cannot be had or grown: out of memory, or beyond the block
// limit. Either way the text cannot be kept.
bool is_no_room(err_code code) { return code == MM_ERR_NO_MEMORY || code == MM_ERR_TOO_LARGE; }

char *data_of(stream_mem_state &m, int16_t modified) {
  return static_cast<char *>(mm_deref(m.buffer, modified));
}

}  // namespace

void stream_mem_begin_read(stream_record *s, mm_handle h) {
  stream_mem_state &m = s->state.mem;
  m.buffer = h;
  m.next = 0;
  m.room = 0;
  if (h) {
    mm_lock(h, 1);
    const uint32_t size = mm_size(h);
    m.room = size ? size - 1 : 0;
  }
  m.read_size = m.room ? 1 : 0;
}

int16_t stream_mem_open(stream_record *s, const char *) {
  stream_mem_state &m = s->state.mem;
  m.buffer = 0;
  m.room = m.next = 0;
  m.read_size = 0;
  if (s->mode & STREAM_READ) {
    stream_mem_begin_read(s, s->object.kind == STREAM_OBJ_TEXT ? s->object.text : 0);
    return STREAM_DONE;
  }
  for (uint32_t size = FIRST_SIZE; size >= SMALLEST_SIZE; size /= 2) {
    mm_handle h = 0;
    err_code code = err_protect([&] { h = mm_alloc(1, size); });
    if (code == MM_ERR_NO_MEMORY) continue;
    if (code) err_raise(code);
    m.buffer = h;
    mm_lock(h, 1);
    m.room = size - 1;
    data_of(m, 1)[0] = 0;
    return STREAM_DONE;
  }
  return STREAM_ERROR;
}

int16_t stream_mem_write(stream_record *s, const char *text) {
  stream_mem_state &m = s->state.mem;
  const uint32_t k = uint32_t(std::strlen(text));
  if (k > m.room) {
    // The smallest multiple of the step above what is used plus the text;
    // near the block limit, the limit itself when the text fits there.
    const uint32_t size = mm_size(m.buffer);
    uint32_t wanted = ((size - m.room) + k + STEP) / STEP * STEP;
    if (wanted > MM_MAX_SIZE && (size - m.room) + k <= MM_MAX_SIZE) wanted = MM_MAX_SIZE;
    mm_unlock(m.buffer, 1);
    err_code code = err_protect([&] { mm_realloc(m.buffer, wanted, 0); });
    mm_lock(m.buffer, 1);
    if (is_no_room(code)) return STREAM_ERROR;
    if (code) err_raise(code);
    m.room += wanted - size;
  }
  std::memcpy(data_of(m, 1) + m.next, text, size_t(k) + 1);
  m.next += k;
  m.room -= k;
  return STREAM_DONE;
}

int16_t stream_mem_read(stream_record *s, uint32_t n, char *buf) {
  if (n == 0) return STREAM_DONE;
  stream_mem_state &m = s->state.mem;
  if (m.room == 0) {
    buf[0] = 0;
    return STREAM_END;
  }
  const uint32_t take = std::min(m.room, n - 1);
  std::memcpy(buf, data_of(m, 0) + m.next, take);
  buf[take] = 0;
  m.next += take;
  m.room -= take;
  return STREAM_DONE;
}

// Ends a memory stream: hands the block over through out.handle or
// releases it (a block the caller gave for reading is left alone). Used by
// the text-window stream too, whose read block is its own (own_read).
int16_t stream_mem_end(stream_record *s, stream_out out, bool own_read) {
  stream_mem_state &m = s->state.mem;
  const mm_handle h = m.buffer;
  const bool read = s->mode & STREAM_READ;
  m.buffer = 0;
  if (h && mm_lock_count(h) > 0) mm_unlock(h, read ? 0 : 1);
  if (read) {
    if (out.handle)
      *out.handle = h;
    else if (own_read && h)
      mm_free(h, 0);
    return m.read_size ? STREAM_DONE : STREAM_EMPTY;
  }
  if (!h) return STREAM_DONE;
  if (out.handle) {
    // The block is cut to its text and NUL; a cut that finds no memory
    // leaves it as it is.
    err_code code = err_protect([&] { mm_realloc(h, m.next + 1, 0); });
    if (code && code != MM_ERR_NO_MEMORY) err_raise(code);
    *out.handle = h;
  } else {
    mm_free(h, 0);
  }
  return STREAM_DONE;
}

int16_t stream_mem_close(stream_record *s, stream_out out) { return stream_mem_end(s, out, false); }
