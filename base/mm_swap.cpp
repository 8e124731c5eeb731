// Swap files of the memory manager: one per partition, made on the first
// write-out with a unique "MMFP" name in the directory that was current at
// start-up, grown in 8192-byte steps, read and written in pieces, compacted
// when the extents run out, and deleted when the partition goes.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/mm_internal.h"

// Transfers count bytes at offset (or at the current position when offset is
// UINT64_MAX) in pieces of at most MM_IO_PIECE bytes. Returns 0, or
// MM_ERR_DISK_FULL when a write stops on a full disk, else MM_ERR_FILE.
err_code mm_file_io(bool write, FILE *f, uint64_t offset, uint64_t count, void *buf) {
  if (offset != UINT64_MAX && fseeko(f, off_t(offset), SEEK_SET) != 0) return MM_ERR_FILE;
  uint8_t *p = static_cast<uint8_t *>(buf);
  while (count > 0) {
    size_t piece = count > MM_IO_PIECE ? MM_IO_PIECE : size_t(count);
    errno = 0;
    size_t done = write ? fwrite(p, 1, piece, f) : fread(p, 1, piece, f);
    if (done == piece && write && fflush(f) != 0) done = 0;
    if (done != piece) {
      bool full = write && errno == ENOSPC;
      clearerr(f);
      return full ? MM_ERR_DISK_FULL : MM_ERR_FILE;
    }
    p += piece;
    count -= piece;
  }
  return 0;
}

// Creates partition p's swap file.
static err_code swap_create(mm_partition &pt) {
  std::string tmpl = mm_g.startup_dir + "/MMFPXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return MM_ERR_FILE;
  FILE *f = fdopen(fd, "wb+");
  if (!f) {
    close(fd);
    unlink(name.data());
    return MM_ERR_FILE;
  }
  pt.swap = f;
  pt.swap_name = name.data();
  pt.file_size = 0;
  return 0;
}

// Grows the file with filler until it covers end.
static err_code swap_grow(mm_partition &pt, uint64_t end) {
  static uint8_t filler[MM_SWAP_STEP];
  while (end > pt.file_size) {
    if (!pt.swap) {
      if (err_code c = swap_create(pt)) return c;
    }
    if (err_code c = mm_file_io(true, pt.swap, pt.file_size, MM_SWAP_STEP, filler)) return c;
    pt.file_size += MM_SWAP_STEP;
  }
  return 0;
}

err_code mm_swap_io(bool write, uint16_t p, mm_entry *e, mm_block *b) {
  if (e->size == 0) {
    if (write) b->flags &= uint8_t(~MM_FLAG_MODIFIED);
    return 0;
  }
  mm_partition &pt = mm_g.parts[p - 1];
  if (write && mm_g.fail_write_in && --mm_g.fail_write_in == 0) return MM_ERR_DISK_FULL;
  if (err_code c = swap_grow(pt, e->offset + e->size)) return c;
  if (err_code c = mm_file_io(write, pt.swap, e->offset, e->size, mm_block_data(b))) return c;
  b->flags &= uint8_t(~MM_FLAG_MODIFIED);
  return 0;
}

// Makes the extents of live handles contiguous from offset 0: swapped-out
// contents are moved down in offset order through a scratch buffer (each
// region is read before anything is written over it), in-memory handles get
// new offsets behind them (marked modified when their offset changed), and
// every free extent is dropped. The file is not shortened.
void mm_swap_compact(uint16_t p) {
  mm_partition &pt = mm_g.parts[p - 1];
  pt.free_swap = 0;
  pt.hwm = 0;
  uint32_t n_per = 1u << pt.log2n;
  std::vector<mm_entry *> out, in;
  for (mm_page *pg : pt.dir)
    for (uint32_t i = 0; i < n_per; i++) {
      mm_entry *e = &pg->e[i];
      if (e->is_free) continue;
      if (e->block) in.push_back(e);
      else if (e->size) out.push_back(e);
    }
  if (pt.swap) {
    std::sort(out.begin(), out.end(), [](mm_entry *a, mm_entry *b) { return a->offset < b->offset; });
    if (mm_g.scratch.size() < 32768) mm_g.scratch.resize(32768);
    for (mm_entry *e : out) {
      uint64_t to = pt.hwm;
      if (to != e->offset) {
        for (uint64_t k = 0; k < e->size;) {
          uint64_t piece = std::min<uint64_t>(32768, e->size - k);
          err_code c = mm_file_io(false, pt.swap, e->offset + k, piece, mm_g.scratch.data());
          if (!c) c = mm_file_io(true, pt.swap, to + k, piece, mm_g.scratch.data());
          if (c) mm_check(c);
          k += piece;
        }
      }
      e->offset = to;
      e->extra = 0;
      pt.hwm += e->size;
    }
  }
  // Entries in memory, in entry order.
  for (mm_entry *e : in) {
    if (e->offset != pt.hwm && pt.swap) e->block->flags |= MM_FLAG_MODIFIED;
    e->offset = pt.hwm;
    e->extra = 0;
    pt.hwm += e->size;
  }
  pt.empty_hint = 0;
  pt.exts.clear();
  // Every free extent is dropped: the free-extent chain, in its order, is
  // appended to the empty-entry chain.
  for (mm_page *pg : pt.dir) {
    uint32_t tail = pg->empty_chain;
    while (tail && pg->e[tail - 1].next) tail = pg->e[tail - 1].next;
    for (uint32_t pos = pg->free_chain; pos; pos = pg->e[pos - 1].next) {
      mm_entry *f = &pg->e[pos - 1];
      f->offset = 0;
      f->size = 0;
      f->prev = 0;
    }
    if (tail) pg->e[tail - 1].next = pg->free_chain; else pg->empty_chain = pg->free_chain;
    pg->free_chain = 0;
    pg->finger = 0;
  }
}

void mm_swap_close(uint16_t p) {
  mm_partition &pt = mm_g.parts[p - 1];
  if (pt.swap) {
    fclose(pt.swap);
    pt.swap = nullptr;
  }
  if (!pt.swap_name.empty()) {
    unlink(pt.swap_name.c_str());
    pt.swap_name.clear();
  }
}

err_code mm_swap_copy(bool to_swap, uint16_t p, FILE *f, uint64_t count, uint32_t piece) {
  mm_partition &pt = mm_g.parts[p - 1];
  if (to_swap) {
    if (err_code c = swap_grow(pt, count)) return c;
  } else if (count > 0 && !pt.swap) {
    return MM_ERR_FILE;
  }
  std::vector<uint8_t> scratch(piece);
  for (uint64_t k = 0; k < count;) {
    uint64_t n = std::min<uint64_t>(piece, count - k);
    err_code c = to_swap ? mm_file_io(false, f, UINT64_MAX, n, scratch.data())
                         : mm_file_io(false, pt.swap, k, n, scratch.data());
    if (!c) c = to_swap ? mm_file_io(true, pt.swap, k, n, scratch.data()) : mm_file_io(true, f, UINT64_MAX, n, scratch.data());
    if (c) return c;
    k += n;
  }
  return 0;
}
