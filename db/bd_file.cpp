// The data base image (db/dbfile.h): the buffered transfer, the save with
// its numbering through the sub-log links, the load with its maps, load
// index and side records, and the operations hooks call during a load.
//
// The image comes from outside: every count, index, width and length is
// checked against the layout and against the bytes the file still holds
// before anything is allocated for it, and every refusal raises
// DBFILE_ERR_CORRUPT. The load's state is one object that is released on
// every way out, after the transaction's rollback has removed the created
// occurrences.
#include "db/dbfile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/val.h"
#include "db/schema_lookup.h"

// Writes the current data base to a file as a compact image and rebuilds occurrences from one. A
// save numbers the occurrences first and then writes their values through a buffered transfer,
// with references turned into file numbers; the header counts are filled in at the end. A load
// reads the header, the schema index and the counts, maps them to the current schema, creates the
// occurrences and only then fills them, so that a reference may point forward. Values with no
// place in the schema go to side records, which the caller's hook can read through the functions
// at the end while the load runs.
static_assert(std::endian::native == std::endian::little, "the image is written as memory holds it");

using namespace schema_col;

namespace {

// Also tells the byte order: an image that shows this number reversed was written the other way
// round, and the load then swaps the numbers it reads.
constexpr uint32_t MAGIC = 0x12345678u;
constexpr uint32_t BUF_SIZE = 4096;
// Stands where a block's length would be, and announces a shared index instead.
constexpr uint16_t SHARED_MARK = 0xFFFF;
constexpr uint32_t DOMAIN_BASE = 9500;   // type_oracle = 9500 + define
// Sizes the null bitmaps at 32 bytes. The load refuses a relation with more stored attributes, so
// the fixed arrays cannot be overrun.
constexpr unsigned MAX_STORED = 256;

// Set for the whole of a save or a load through busy_guard, so a hook that calls either of them
// again gets an error.
bool g_busy = false;

uint16_t swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

[[noreturn]] void corrupt() { err_raise(DBFILE_ERR_CORRUPT); }

// The type code a domain id names (0 when it names none).
uint16_t id_define(uint32_t id) { return id > DOMAIN_BASE && id <= DOMAIN_BASE + 33 ? uint16_t(id - DOMAIN_BASE) : 0; }
bool is_text_define(uint16_t d) {
  return d == VAL_CHAINE || d == VAL_IDENT || d == VAL_TEXTE || d == VAL_NOCASE || d == VAL_HM_HIERAR ||
         d == VAL_CODE;
}
bool is_reference_define(uint16_t d) { return d == VAL_CONN_1 || d == VAL_CHOIX; }
uint16_t type_def(uint32_t type) { return type ? sc16(type, TYPE::define) : 0; }
// The number of bytes a value takes inside a bd_value. A connector is a 4-byte handle whatever its
// declared length, and other types are capped at 16.
uint16_t type_width(uint32_t type) {
  if (!type) return 0;
  if (sc16(type, TYPE::is_connecteur)) return 4;
  uint16_t l = sc16(type, TYPE::longueur);
  return l > 16 ? 16 : l;
}

// ---- Buffered transfer ------------------------------------------------------------

class transfer {
 public:
  transfer(fic_ref *f, bool writing) : f_(f), writing_(writing), buf_(BUF_SIZE) {
    // A reader measures the file from its current position to the end and goes back. This figure
    // is what the load checks counts and lengths against. A position at or past the end gives 0.
    if (!writing) {
      int32_t cur = fic_seek(f, 0, FIC_SEEK_CUR);
      int32_t end = fic_seek(f, 0, FIC_SEEK_END);
      fic_seek(f, cur, FIC_SEEK_SET);
      file_left_ = end > cur ? uint64_t(end - cur) : 0;
    }
  }

  // ---- writing
  void write(const void *src, uint32_t n) {
    // The first write error is kept and turns the later calls into no-ops. The save can therefore
    // run through to its end, restore the change log, and raise the error last.
    if (pending_) return;
    // Flushes as soon as the new bytes would reach 4096, so the copy below fits. With 4000 bytes
    // waiting, 96 more cause a flush and then start the buffer anew.
    if (count_ + n >= BUF_SIZE) flush();
    if (pending_) return;
    // A large block goes straight to the file. The buffer has just been emptied, so the order of
    // the bytes is kept.
    if (n >= BUF_SIZE) {
      err_code c = err_protect([&] { write_file(src, n); });
      if (c) pending_ = c;
      return;
    }
    std::memcpy(buf_.data() + count_, src, n);
    count_ += n;
  }
  void flush() {
    if (pending_ || count_ == 0) {
      count_ = 0;
      return;
    }
    uint32_t n = count_;
    // Reset before the write, so that bytes whose write failed are not sent again.
    count_ = 0;
    err_code c = err_protect([&] { write_file(buf_.data(), n); });
    if (c) pending_ = c;
  }
  int32_t position() {
    if (pending_) return 0;
    int32_t p = 0;
    err_code c = err_protect([&] { p = fic_seek(f_, 0, FIC_SEEK_CUR); });
    // A writer keeps the error for later like any write error, whereas a reader raises it at once.
    if (c) {
      if (writing_) pending_ = c;
      else err_raise(c);
      return 0;
    }
    // The file's own position is corrected by the buffer. A writer adds the bytes still waiting. A
    // reader subtracts those read ahead: after a refill of 4096 bytes with 100 used, it is 3996
    // back.
    return writing_ ? p + int32_t(count_) : p - int32_t(count_ - pos_);
  }
  void seek(int32_t offset, uint16_t whence) {
    // Only a writer moves. The waiting bytes belong to the old position and must go out before the
    // seek.
    if (writing_) {
      flush();
      if (pending_) return;
      err_code c = err_protect([&] { fic_seek(f_, offset, whence); });
      if (c) pending_ = c;
    }
  }
  err_code pending() const { return pending_; }

  // ---- reading
  // Bytes the image can still deliver.
  uint64_t left() const { return uint64_t(count_ - pos_) + file_left_; }
  // Delivers exactly n bytes or raises the corrupt error. With 10 bytes buffered and 30 asked for,
  // 10 are copied, the buffer is refilled, and its first 20 complete the request.
  void read(void *dst, uint32_t n) {
    uint8_t *out = static_cast<uint8_t *>(dst);
    uint32_t avail = count_ - pos_;
    if (n <= avail) {
      std::memcpy(out, buf_.data() + pos_, n);
      pos_ += n;
      return;
    }
    std::memcpy(out, buf_.data() + pos_, avail);
    pos_ = count_ = 0;
    uint32_t rest = n - avail;
    // Compared with the measured remainder before the file is touched, so a request larger than
    // the image is refused early.
    if (rest > file_left_) corrupt();
    // A large remainder is read directly into the destination, and the buffer stays empty for the
    // next call.
    if (rest >= BUF_SIZE) {
      if (read_file(out + avail, rest) != rest) corrupt();
      return;
    }
    // Never asks for more than the file was measured to hold.
    uint32_t k = uint32_t(std::min<uint64_t>(BUF_SIZE, file_left_));
    uint32_t got = read_file(buf_.data(), k);
    if (got < rest) corrupt();
    count_ = got;
    std::memcpy(out + avail, buf_.data(), rest);
    pos_ = rest;
  }

 private:
  void write_file(const void *src, uint32_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(src);
    while (n) {
      uint32_t k = std::min<uint32_t>(n, 0x8000);
      fic_write(f_, p, k);
      p += k;
      n -= k;
    }
  }
  uint32_t read_file(uint8_t *dst, uint32_t n) {
    uint32_t total = 0;
    while (total < n) {
      uint32_t k = std::min<uint32_t>(n - total, 0x8000);
      uint32_t got = fic_read(f_, dst + total, k);
      total += got;
      // Limited to what is left, so the unsigned count cannot wrap if the file yields more than
      // was measured.
      file_left_ -= std::min<uint64_t>(file_left_, got);
      if (got < k) break;
    }
    return total;
  }

  fic_ref *f_;
  bool writing_;
  std::vector<uint8_t> buf_;
  uint32_t count_ = 0;   // bytes in the buffer
  uint32_t pos_ = 0;     // reading: next unread byte
  err_code pending_ = 0;
  uint64_t file_left_ = 0;   // reading: bytes after the buffered ones
};

// One save or load at a time.
class busy_guard {
 public:
  busy_guard() {
    // Raised before the flag is set. The destructor of an object whose constructor failed does not
    // run, so the flag of the operation already under way stays set.
    if (g_busy) err_raise(BD_ERR_GENERAL);
    g_busy = true;
  }
  ~busy_guard() { g_busy = false; }
  busy_guard(const busy_guard &) = delete;
  busy_guard &operator=(const busy_guard &) = delete;
};

// ---- Change log detach and restore ------------------------------------------------

uint32_t rec_field(mm_handle h, uint32_t off) {
  // The block's address is looked up anew on each access, so no pointer is kept while blocks may
  // move.
  return bd_rd32(static_cast<const uint8_t *>(mm_deref(h, 0)), off);
}
void set_rec_field(mm_handle h, uint32_t off, uint32_t v) {
  bd_wr32(static_cast<uint8_t *>(mm_deref(h, 1)), off, v);
}

// The log's and the sub-log's members with both link fields as they were,
// and the two heads, so that the restore gives back exactly what was.
struct detached_log {
  struct member {
    mm_handle h;
    uint32_t next_log, next_sub;
  };
  std::vector<member> members;
  uint32_t log_head = 0, sublog_head = 0;
};

// Members of a list from its head; a link of -1 also ends it (a record
// out of the list).
std::vector<mm_handle> list_members(mm_handle head, uint32_t link) {
  std::vector<mm_handle> out;
  for (mm_handle h = head; h && h != BD_NO_LINK; h = rec_field(h, link)) out.push_back(h);
  return out;
}

// Every member of the log and the sub-log out of both, the heads none.
void log_clear() {
  for (uint32_t link : {BD_REC_NEXT_LOG, BD_REC_NEXT_SUB}) {
    std::vector<mm_handle> m = list_members(link == BD_REC_NEXT_LOG ? bd_ws.log_head : bd_ws.sublog_head, link);
    for (mm_handle h : m) {
      set_rec_field(h, BD_REC_NEXT_LOG, BD_NO_LINK);
      set_rec_field(h, BD_REC_NEXT_SUB, BD_NO_LINK);
    }
  }
  bd_ws.log_head = 0;
  bd_ws.sublog_head = 0;
}

// Takes a full snapshot before the links are overwritten. A record that is in both lists is kept
// once, with both of its links.
detached_log log_detach() {
  detached_log d;
  d.log_head = bd_ws.log_head;
  d.sublog_head = bd_ws.sublog_head;
  std::unordered_set<mm_handle> seen;
  for (uint32_t link : {BD_REC_NEXT_LOG, BD_REC_NEXT_SUB})
    for (mm_handle h : list_members(link == BD_REC_NEXT_LOG ? bd_ws.log_head : bd_ws.sublog_head, link))
      if (seen.insert(h).second) d.members.push_back({h, rec_field(h, BD_REC_NEXT_LOG), rec_field(h, BD_REC_NEXT_SUB)});
  log_clear();
  return d;
}

// During a save the sub-log links hold file numbers. They are not followed as links, because the
// sub-log's head was set to 0 by the detach; clearing the members of the save's log wipes them
// before the old links go back in.
void log_restore(const detached_log &d) {
  log_clear();
  for (const auto &m : d.members) {
    set_rec_field(m.h, BD_REC_NEXT_LOG, m.next_log);
    set_rec_field(m.h, BD_REC_NEXT_SUB, m.next_sub);
  }
  bd_ws.log_head = d.log_head;
  bd_ws.sublog_head = d.sublog_head;
}

// Lists the addresses of a table's records in table order. The fixed distance between them is what
// lets other code turn a type's address back into its index.
std::vector<uint32_t> table_records(unsigned t) {
  std::vector<uint32_t> out;
  const schema_table_desc *d = schema_table_desc_of(schema_current_handle(), t);
  if (!d) return out;
  for (unsigned i = 0; i < d->count; ++i) out.push_back(d->first + i * d->size);
  return out;
}

// Returns a copy of the table, so callers may change the occurrences while they go through it.
std::vector<mm_handle> occurrences_of(uint32_t comp) {
  std::vector<mm_handle> out;
  mm_handle t = *bd_rel_occ_table(comp);
  if (!t) return out;
  int32_t n = tab_count(t);
  out.resize(size_t(n));
  if (n) tab_read(t, 0, out.data(), n);
  return out;
}

// ---- Save -----------------------------------------------------------------------------

struct saver {
  explicit saver(transfer &t) : x(t) {}
  transfer &x;
  // The next file number. 0 is kept for no occurrence, so numbering starts at 1 and the final
  // value, written to the header, is the number of occurrences plus one.
  uint32_t next = 1;
  uint32_t shared = 0, unshared = 0;
  // Must be settled before the first occurrence is written, as it fixes the width of the
  // references and of the shared indexes.
  bool wide = false;
  std::unordered_map<mm_handle, uint32_t> shared_index;   // handle -> shared index

  void w8(uint8_t v) { x.write(&v, 1); }
  void w16(uint16_t v) { x.write(&v, 2); }
  void w32(uint32_t v) { x.write(&v, 4); }
  void wref(uint32_t v) {
    if (wide) w32(v);
    else w16(uint16_t(v));
  }

  void schema_index(const std::vector<uint32_t> &types, const std::vector<uint32_t> &comps) {
    // An attribute's entry keeps 7 bits for the index of its domain, which limits the table to
    // 128.
    if (types.size() > 128) err_raise(BD_ERR_GENERAL);
    uint32_t total = 0;
    for (uint32_t c : comps) total += sc_list(c, COMP::ppmattr).count;
    if (total > 0xFFFF || comps.size() > 0xFFFF) err_raise(BD_ERR_GENERAL);
    w16(uint16_t(types.size()));
    w16(uint16_t(comps.size()));
    w16(uint16_t(total));
    for (uint32_t t : types) {
      w32(sc16(t, TYPE::type_oracle));
      uint16_t len = sc16(t, TYPE::longueur);
      // The width sits above two flag bits: a handle type of width 4 that is not composed becomes
      // 4 * 4 + 2 = 18.
      w16(uint16_t((len << 2) | (sc16(t, TYPE::is_handle) ? 2 : 0) | (sc16(t, TYPE::is_compose) ? 1 : 0)));
    }
    const uint32_t first = types.empty() ? 0 : types[0];
    // The distance between two type records is taken from the first two. With a single record, the
    // declared size serves to keep the division below valid.
    const uint32_t size = types.size() > 1 ? types[1] - types[0] : TYPE::size;
    for (uint32_t c : comps) {
      w32(sc32(c, COMP::numero));
      sc_list_view attrs = sc_list(c, COMP::ppmattr);
      w16(attrs.count);
      for (uint32_t a : attrs) {
        uint32_t id = sc32(a, ATTR::numero);
        uint32_t type = sc32(a, ATTR::pmtype);
        if (id > 0xFFFFFF || !type) err_raise(BD_ERR_GENERAL);
        uint32_t di = (type - first) / size;
        uint32_t stored = (sc16(a, ATTR::sequence) & BD_SEQ_STORED) ? 1 : 0;
        // Packs 24 bits of identifier, 7 bits of domain index and the stored bit. Identifier 0x123
        // with domain 5, stored, gives 0x0001230B.
        w32((id << 8) | (di << 1) | stored);
      }
    }
  }

  void occurrence(mm_handle h) {
    // Works on a copy of the record, so that the pointers into it stay good while values in other
    // blocks are resolved and locked.
    std::vector<uint8_t> rec(mm_size(h));
    std::memcpy(rec.data(), mm_deref(h, 0), rec.size());
    const uint32_t comp = bd_rd32(rec.data(), BD_REC_RELATION);
    const uint8_t *state = rec.data() + bd_rec_state_bytes(comp);
    const uint8_t *cur = rec.data() + BD_REC_HEADER;
    std::vector<uint32_t> stored;
    for (uint32_t a : sc_list(comp, COMP::ppmattr))
      if (sc16(a, ATTR::sequence) & BD_SEQ_STORED) stored.push_back(a);
    uint8_t bitmap[MAX_STORED / 8] = {};
    const size_t nbytes = (stored.size() + 7) / 8;
    // The first stored attribute takes the highest bit of the first byte, so number 9 is bit 0x40
    // of the second byte. A set bit means NULL, and such an attribute adds no further bytes.
    for (size_t i = 0; i < stored.size(); ++i)
      if (state[bd_attr_state_index(sc16(stored[i], ATTR::sequence))] & 1) bitmap[i / 8] |= uint8_t(0x80 >> (i % 8));
    x.write(bitmap, uint32_t(nbytes));
    for (size_t i = 0; i < stored.size(); ++i) {
      if (bitmap[i / 8] & (0x80 >> (i % 8))) continue;
      const uint32_t a = stored[i];
      const uint32_t type = sc32(a, ATTR::pmtype);
      const uint8_t *v = cur + sc16(a, ATTR::offset);
      if (sc32(a, ATTR::pm_cle)) {
        mm_handle target = bd_rd32(v, 0);
        // The file number was left in the target's sub-log link by the numbering pass. A target
        // outside the save still has no link there and is written as 0, like an empty reference.
        uint32_t no = target ? rec_field(target, BD_REC_NEXT_SUB) : 0;
        wref(no == BD_NO_LINK ? 0 : no);
      } else if (sc16(type, TYPE::is_compose)) {
        // The components carry the data.
      } else if (sc16(type, TYPE::is_handle)) {
        value_block(bd_rd32(v, 0));
      } else {
        uint16_t len = sc16(type, TYPE::longueur);
        uint8_t bytes[16] = {};
        std::memcpy(bytes, v, std::min<uint16_t>(len, 16));
        if (type_def(type) == VAL_REAL) std::memset(bytes + 4, 0, 4);   // padding
        x.write(bytes, std::min<uint16_t>(len, 16));
      }
    }
  }

  // An out-of-line value: shared when its handle has more than one
  // reference and the reference width can still hold a new index.
  void value_block(mm_handle data) {
    if (mm_refcount(data) > 1) {
      // The first use of a shared block writes the mark, a new index and the block itself; later
      // uses write only the mark and the index. The load tells the two apart by whether it already
      // holds a block for that index.
      auto it = shared_index.find(data);
      if (it != shared_index.end()) {
        w16(SHARED_MARK);
        wref(it->second);
        return;
      }
      // With 2-byte references the indexes run from 0 to 65535. A shared block met after that is
      // written in full at each use and counted as unshared.
      if (wide || shared <= 0xFFFF) {
        uint32_t index = shared++;
        shared_index.emplace(data, index);
        w16(SHARED_MARK);
        wref(index);
        block_bytes(data);
        return;
      }
    }
    ++unshared;
    block_bytes(data);
  }
  void block_bytes(mm_handle data) {
    uint32_t n = mm_size(data);
    w16(uint16_t(n));
    // The lock keeps the address fixed during the write. The unlock is reached even after a failed
    // write, because the transfer stores the error instead of raising it.
    void **slot = mm_lock(data, 0);
    x.write(*slot, n);
    mm_unlock(data, 0);
  }
};

// ---- Load ------------------------------------------------------------------------------

struct side_storage {
  // The part hooks are given. Its two pointers lead into the storage beside it, so a record is
  // good only as long as this object.
  dbfile_side_record rec;
  std::vector<uint8_t> values;
  // A set bit means NULL, counted from the lowest bit by aside_index, which is the other way round
  // from the bitmaps in the file.
  uint8_t nulls[MAX_STORED / 8];
};

struct load_state {
  transfer *x = nullptr;
  bool swapped = false;
  int version = 2;
  bool wide = false;
  uint32_t next = 1, nshared = 0, nunshared = 0;
  uint32_t unshared_read = 0;
  std::vector<dbfile_domain_map> domains;
  std::vector<dbfile_relation_map> rels;
  std::vector<dbfile_attr_map> attrs;
  std::vector<uint8_t> codes;
  std::vector<mm_handle> occs;                 // by file number (0: none created)
  // The occurrences this load made. A reference is written only to one of these, even after a hook
  // has changed the value's bytes.
  std::unordered_set<mm_handle> created;
  std::vector<mm_handle> shared;               // one reference each, held by the load
  std::vector<std::unique_ptr<side_storage>> sides;   // by file number
  std::vector<uint32_t> type_table;            // the schema's TYPE records
  std::vector<uint8_t> flagged;                // code 4's answers, per TYPE
  // The memory set aside so far and its limit. The limit follows from the size of the file, so a
  // small image cannot claim a large amount.
  uint64_t side_bytes = 0, side_budget = 0;
  mm_handle pending = 0;                       // a value read and not yet stored
  dbfile_hook hook = nullptr;
  void *context = nullptr;

  // Releases what the load still holds (the created occurrences belong to
  // the transaction).
  void release() {
    // The field is cleared before the block is freed, so an error in the freeing cannot lead to a
    // second attempt. The same order is used in drop_pending.
    if (pending) {
      mm_handle h = pending;
      pending = 0;
      mm_free(h, 0);
    }
    for (auto &s : sides) {
      if (!s) continue;
      dbfile_relation_map *r = s->rec.relation;
      // A record that received no value has no storage and therefore holds no reference.
      if (!s->values.empty()) {
        for (unsigned i = 0; i < r->attr_count; ++i) {
          const dbfile_attr_map &a = r->attrs[i];
          // Side records own the references of out-of-line values, so these are given back here
          // unless marked NULL. Occurrence references are kept as plain handles and need no
          // release.
          if (!(a.flags & DBFILE_ATTR_ASIDE) || !a.domain->is_handle) continue;
          if (s->nulls[a.aside_index / 8] & (1 << (a.aside_index % 8))) continue;
          uint32_t h;
          std::memcpy(&h, s->values.data() + a.side_offset, 4);
          if (h) mm_free(h, 0);
        }
      }
      s.reset();
    }
    for (mm_handle &h : shared) {
      if (h) mm_free(h, 0);
      h = 0;
    }
  }
};

// Set only while the body of a load runs. The hook operations below test it and report nothing
// found at other times.
load_state *g_load = nullptr;

struct loader {
  loader(load_state &st, transfer &t) : s(st), x(t) {}
  load_state &s;
  transfer &x;

  uint8_t r8() {
    uint8_t v;
    x.read(&v, 1);
    return v;
  }
  uint16_t r16() {
    uint16_t v;
    x.read(&v, 2);
    return s.swapped ? swap16(v) : v;
  }
  uint32_t r32() {
    uint32_t v;
    x.read(&v, 4);
    return s.swapped ? swap32(v) : v;
  }
  // The counterpart of the saver's wref: the width depends on the number of occurrences given in
  // the header.
  uint32_t rref() { return s.wide ? r32() : r16(); }
  // Called before memory is sized by a number from the file, so that a false count is refused
  // before it costs an allocation.
  void need(uint64_t bytes) {
    if (bytes > x.left()) corrupt();
  }

  // A load without a hook behaves as if each answer were 0: no type is flagged, and a value whose
  // type differs from the schema's is set aside.
  int16_t call(uint16_t code, const dbfile_hook_args &a) { return s.hook ? s.hook(code, s.context, &a) : 0; }

  void schema_index() {
    r16();   // the end mark
    uint16_t d = r16(), r = r16(), a = r16();
    uint16_t code_size = s.version == 1 ? r16() : 0;
    // The least the index can take: 6 bytes per domain, 6 per relation and 4 per attribute, plus
    // the code bytes of version 1.
    need(uint64_t(d) * 6 + uint64_t(r) * 6 + uint64_t(a) * 4 + code_size);
    // The arrays get their final size here and must not grow later, because the relation and
    // attribute maps keep pointers into them.
    s.domains.resize(d);
    s.rels.resize(r);
    s.attrs.resize(a);
    s.codes.resize(code_size);
    for (auto &dm : s.domains) {
      dm.id = r32();
      uint16_t w = r16();
      dm.width = uint16_t(w >> 2);
      dm.is_handle = (w >> 1) & 1;
      dm.is_compose = w & 1;
      dm.type = dm.id <= 0xFFFF ? schema_domain_by_file_id(uint16_t(dm.id)) : 0;
      if (dm.type) {
        // A domain this schema knows must have its layout.
        if (dm.width != sc16(dm.type, TYPE::longueur) || dm.is_handle != (sc16(dm.type, TYPE::is_handle) ? 1 : 0) ||
            dm.is_compose != (sc16(dm.type, TYPE::is_compose) ? 1 : 0))
          corrupt();
      }
      // In memory such a value is a 4-byte handle, so an unknown handle domain needs room for one
      // whatever width the file gives.
      if (dm.is_handle && dm.width < 4 && !dm.type) dm.width = 4;
    }
    uint32_t ai = 0, code_used = 0;
    for (auto &rm : s.rels) {
      rm.id = r32();
      rm.attr_count = r16();
      // Checked before the attribute entries are touched, so that rm.attrs and the loop stay
      // inside the array sized from the header.
      if (uint32_t(ai) + rm.attr_count > a) corrupt();
      rm.attrs = s.attrs.data() + ai;
      for (unsigned k = 0; k < rm.attr_count; ++k) {
        dbfile_attr_map &am = s.attrs[ai++];
        uint32_t v = r32();
        am.id = v >> 8;
        uint32_t di = (v >> 1) & 0x7F;
        if (di >= d) corrupt();
        am.domain = &s.domains[di];
        if (v & 1) {
          am.flags |= DBFILE_ATTR_STORED;
          if (++rm.stored_count > MAX_STORED) corrupt();
        }
      }
      // In version 1 a list of codes ended by 3 follows each relation's attributes. The end code
      // is stored as well, since occurrence() stops on it.
      if (s.version == 1) {
        rm.codes = s.codes.data() + code_used;
        for (;;) {
          uint8_t c = r8();
          if (code_used >= code_size) corrupt();
          s.codes[code_used++] = c;
          if (c == 3) break;
        }
      }
    }
    // The relations must use up exactly the number of attributes announced.
    if (ai != a) corrupt();
  }

  void counts() {
    uint64_t sum = 0;
    for (auto &rm : s.rels) {
      rm.count = r32();
      // File numbers run on from relation to relation: counts of 3, 0 and 2 give first numbers 1,
      // 4 and 4, and next must then be 6.
      rm.first = uint32_t(1 + sum);
      sum += rm.count;
      // Every occurrence costs at least one byte of bitmap.
      if (rm.count && rm.stored_count == 0) corrupt();
    }
    if (sum != uint64_t(s.next) - 1) corrupt();
    // The bitmaps alone set a lower bound: 3 occurrences with 10 stored attributes need 6 bytes.
    uint64_t least = 0;
    for (auto &rm : s.rels) least += uint64_t(rm.count) * ((rm.stored_count + 7) / 8);
    need(least);
  }

  void map_schema() {
    // The hook is called before the identifiers are looked up, so names it changes through the
    // rename functions take effect in the mapping below.
    call(1, {});
    s.type_table = table_records(T_TYPE);
    s.flagged.assign(s.type_table.size(), 0);
    for (size_t i = 0; i < s.type_table.size(); ++i) {
      dbfile_hook_args a;
      a.type = s.type_table[i];
      s.flagged[i] = call(4, a) ? 1 : 0;
    }
    for (auto &rm : s.rels) {
      rm.comp = schema_relation_by_id(rm.id);
      if (!rm.comp) rm.flags |= DBFILE_REL_UNKNOWN;
      uint32_t off = 0;
      for (unsigned k = 0; k < rm.attr_count; ++k) {
        dbfile_attr_map &am = rm.attrs[k];
        am.attr = rm.comp ? schema_attribute_by_id(rm.comp, am.id) : 0;
        const dbfile_domain_map &dm = *am.domain;
        // Nothing is written for an attribute that is not stored, for a composed value, whose
        // components carry the data, or for a key domain. Without the applied flag, occurrence()
        // still reads past the bytes it meets for them.
        if (!(am.flags & DBFILE_ATTR_STORED) || dm.is_compose || dm.id == DOMAIN_BASE + VAL_CLE) continue;
        am.flags |= DBFILE_ATTR_APPLIED;
        // A value is set aside when the schema has no such attribute, when the attribute belongs
        // to a direction type, or when it is no longer stored.
        bool aside = !am.attr || sc32(am.attr, ATTR::pmcoll_dir_type) != 0 ||
                     !(sc16(am.attr, ATTR::sequence) & BD_SEQ_STORED);
        if (!aside && dm.type != sc32(am.attr, ATTR::pmtype)) {
          dbfile_hook_args a;
          a.file_type = dm.type;
          a.type = sc32(am.attr, ATTR::pmtype);
          // A nonzero answer keeps the value on the direct path, and the hook is asked again with
          // code 7 for each value. An answer of 0 sends it to the side record.
          aside = call(6, a) == 0;
        }
        if (!aside) continue;
        am.flags |= DBFILE_ATTR_ASIDE;
        am.aside_index = rm.aside_count++;
        // Values are packed without gaps: a handle, a 2-byte value and another handle get the
        // offsets 0, 4 and 6. They may therefore be unaligned and are copied bytewise.
        am.side_offset = uint16_t(off);
        off += dm.is_handle ? 4 : dm.width;
        if (off > MM_MAX_SIZE) corrupt();
        if (dm.is_handle) rm.flags |= DBFILE_REL_ASIDE_HANDLE;
      }
      rm.side_size = uint16_t(off);
    }
  }

  // Finds the type's answer from its distance to the first type record. An address outside the
  // table gives an index beyond the array and counts as not flagged.
  bool flagged(uint32_t type) {
    if (!type || s.type_table.empty()) return false;
    uint32_t size = s.type_table.size() > 1 ? s.type_table[1] - s.type_table[0] : TYPE::size;
    size_t i = (type - s.type_table[0]) / size;
    return i < s.flagged.size() && s.flagged[i];
  }

  // Reads one value of domain dm into bytes (in-memory form: a handle for
  // out-of-line values, whose reference becomes s.pending); false when the
  // value is dropped.
  bool read_value(const dbfile_domain_map &dm, std::vector<uint8_t> &bytes) {
    // A domain the schema does not know is still interpreted by the number in its identifier.
    const uint16_t def = dm.type ? type_def(dm.type) : id_define(dm.id);
    if (dm.is_handle) {
      uint16_t len = r16();
      mm_handle h = 0;
      if (len == SHARED_MARK) {
        uint32_t i = rref();
        // The index must be below the number of shared blocks in the header, which is also the
        // size of the table.
        if (i >= s.nshared) corrupt();
        // The first use of an index is the one followed by the block's length and bytes.
        if (!s.shared[i]) {
          s.shared[i] = new_block(r16());
        } else if (mm_refcount(s.shared[i]) >= MM_MAX_COUNT - 1) {
          // The block's count is full: further users get a copy.
          mm_handle copy = mm_dup(s.shared[i]);
          mm_free(s.shared[i], 0);
          s.shared[i] = copy;
        }
        h = s.shared[i];
        // The load keeps its own reference in the table until the end and takes another for this
        // value, so dropping the value leaves the block there for later uses.
        mm_addref(h);
      } else {
        // The header announced how many unshared blocks there are, and a further one means the
        // image contradicts itself.
        if (++s.unshared_read > s.nunshared) corrupt();
        h = new_block(len);
      }
      // From here until the value is stored, the reference is known to release(), so the checks
      // that follow may raise without losing it.
      s.pending = h;
      if (is_text_define(def)) {
        // A text ends with its NUL.
        uint32_t n = mm_size(h);
        if (n == 0 || static_cast<const uint8_t *>(mm_deref(h, 0))[n - 1] != 0) corrupt();
      }
      // The buffer is reused from attribute to attribute, so the whole of it is cleared and not
      // just the first four bytes.
      std::memset(bytes.data(), 0, bytes.size());
      std::memcpy(bytes.data(), &h, 4);
    } else {
      std::memset(bytes.data(), 0, bytes.size());
      x.read(bytes.data(), dm.width);
      if (def == VAL_REAL && dm.width == 8) std::memset(bytes.data() + 4, 0, 4);
      if (s.swapped) swap_inline(bytes.data(), dm.width, def);
    }
    if (flagged(dm.type)) {
      dbfile_hook_args a;
      a.type = dm.type;
      a.bytes = bytes.data();
      // For a flagged type a nonzero answer discards the value. Its bytes have been read by then,
      // so the position in the file stays right.
      if (call(5, a)) {
        drop_pending();
        return false;
      }
    }
    return true;
  }

  // Checks the length against the limit and the file before allocating. The block is pending only
  // while it is filled; on return it belongs to the caller.
  mm_handle new_block(uint16_t len) {
    if (len > MM_MAX_SIZE) corrupt();
    need(len);
    mm_handle h = mm_alloc(1, len);
    s.pending = h;
    if (len) {
      void **slot = mm_lock(h, 1);
      // The error is held back until the block has been unlocked, and release() then frees it.
      err_code c = err_protect([&] { x.read(*slot, len); });
      mm_unlock(h, 1);
      if (c) err_raise(c);
    }
    s.pending = 0;
    return h;
  }

  static void swap_inline(uint8_t *b, uint16_t width, uint16_t def) {
    auto sw = [](uint8_t *p, int n) { std::reverse(p, p + n); };
    switch (width) {
      case 2: sw(b, 2); break;
      case 4: sw(b, 4); break;
      // Two fields, of 4 and 2 bytes, so each is reversed within itself and they keep their
      // places.
      case 6: sw(b, 4); sw(b + 4, 2); break;
      case 8:
        // The upper four bytes were zeroed by the caller, and reversing all eight would move the
        // number into them.
        if (def == VAL_REAL) sw(b, 4);
        else sw(b, 8);
        break;
      default: break;
    }
  }

  // Does nothing when no block is pending, so the same path serves references and values held
  // inline.
  void drop_pending() {
    if (!s.pending) return;
    mm_handle h = s.pending;
    s.pending = 0;
    mm_free(h, 0);
  }

  // Version 1 images carry links the load does not use. They are read to keep the position right,
  // and their numbers are still checked. Code 1 is a single reference; another code is a count
  // followed by that many.
  void skip_links(uint16_t code) {
    if (code == 1) {
      check_ref(rref());
      return;
    }
    uint16_t n = r16();
    need(uint64_t(n) * (s.wide ? 4 : 2));
    for (uint16_t i = 0; i < n; ++i) check_ref(rref());
  }
  // 0 is allowed and means no occurrence. The highest valid number is next - 1, so the result can
  // index occs directly.
  uint32_t check_ref(uint32_t no) {
    if (no >= s.next) corrupt();
    return no;
  }

  // The reference written into a reference attribute must point at an
  // occurrence its direction (or its role group) can reach.
  static bool target_fits(uint32_t attr, mm_handle target) {
    uint32_t tcomp = bd_occ_relation(&target);
    uint16_t def = type_def(sc32(attr, ATTR::pmtype));
    if (def == VAL_CONN_1) {
      uint32_t d = sc32(attr, ATTR::pmdir);
      return d && sc32(d, DIR::pmcomp_dest) == tcomp;
    }
    if (def == VAL_CHOIX) return schema_role_direction(attr, tcomp) != 0;
    return true;
  }

  void store(mm_handle occ, uint32_t file_no, dbfile_relation_map &rm, dbfile_attr_map &am,
             std::vector<uint8_t> &bytes, bool is_ref) {
    const dbfile_domain_map &dm = *am.domain;
    if (am.flags & DBFILE_ATTR_ASIDE) {
      // The record exists because occurrence() creates one for each occurrence of a relation with
      // attributes set aside.
      side_storage &side = *s.sides[file_no];
      // The storage is made at the first value, and its size is charged to the budget before it is
      // allocated.
      if (side.values.empty()) {
        s.side_bytes += rm.side_size;
        if (s.side_bytes > s.side_budget) corrupt();
        side.values.assign(rm.side_size, 0);
        side.rec.values = side.values.data();
      }
      // A domain of width 0 keeps nothing aside (and its side record may be
      // empty, with no storage to copy into).
      size_t width = dm.is_handle ? 4 : dm.width;
      if (width) std::memcpy(side.values.data() + am.side_offset, bytes.data(), width);
      side.nulls[am.aside_index / 8] &= uint8_t(~(1 << (am.aside_index % 8)));
      // The side record now owns the reference, and release() gives it back from there.
      s.pending = 0;
      return;
    }
    const uint32_t type = sc32(am.attr, ATTR::pmtype);
    if (dm.type != type) {
      dbfile_hook_args a;
      a.file_type = dm.type;
      a.type = type;
      a.bytes = bytes.data();
      // The hook may convert the value in place to the schema's type. A nonzero answer drops it,
      // and the attribute is not written.
      if (call(7, a)) {
        drop_pending();
        return;
      }
    }
    const uint16_t def = type_def(type);
    if (is_reference_define(def)) {
      mm_handle target;
      std::memcpy(&target, bytes.data(), 4);
      // Tested after the hook has had the bytes, so a changed handle is checked as well. A target
      // that fails is left out without an error.
      if (!s.created.count(target) || !target_fits(am.attr, target)) {
        drop_pending();
        return;
      }
    }
    bd_value ov = bd_value_occ(occ);
    bd_value v;
    v.domain = type;
    v.null1 = 0;
    // The buffer holds at least 16 bytes and type_width gives at most 16, so the copy stays inside
    // it.
    std::memcpy(v.data1, bytes.data(), type_width(type));
    s.pending = 0;   // the write takes the reference
    bd_call_modifier(&ov, am.attr, &v);
  }

  void occurrence(dbfile_relation_map &rm, uint32_t file_no) {
    // 0 when the schema does not know the relation. The values must be read all the same, since
    // the next occurrence follows directly behind them.
    mm_handle occ = s.occs[file_no];
    if (rm.aside_count) {
      auto side = std::make_unique<side_storage>();
      side->rec.relation = &rm;
      side->rec.file_number = file_no;
      // Everything starts as NULL, and store() clears the bit of each value it keeps.
      std::memset(side->nulls, 0xFF, sizeof side->nulls);
      side->rec.nulls = side->nulls;
      s.sides[file_no] = std::move(side);
    }
    uint8_t bitmap[MAX_STORED / 8] = {};
    x.read(bitmap, (rm.stored_count + 7) / 8);
    std::vector<uint8_t> bytes(16);
    unsigned si = 0;
    for (unsigned k = 0; k < rm.attr_count; ++k) {
      dbfile_attr_map &am = rm.attrs[k];
      if (!(am.flags & DBFILE_ATTR_STORED)) continue;
      const bool null = bitmap[si / 8] & (0x80 >> (si % 8));
      // Advances for NULL attributes too, because the bitmap has one bit per stored attribute in
      // the relation's order.
      ++si;
      if (null) continue;
      const dbfile_domain_map &dm = *am.domain;
      if (bytes.size() < dm.width) bytes.resize(dm.width);
      const uint16_t def = dm.type ? type_def(dm.type) : id_define(dm.id);
      bool is_ref = is_reference_define(def);
      if (is_ref) {
        uint32_t no = check_ref(rref());
        mm_handle target = s.occs[no];
        // File number 0 and occurrences of unknown relations both give 0 here, and the attribute
        // is then not written.
        if (!target || !(am.flags & DBFILE_ATTR_APPLIED)) continue;
        std::memset(bytes.data(), 0, bytes.size());
        std::memcpy(bytes.data(), &target, 4);
      } else if (dm.is_compose) {
        continue;
      } else {
        if (!read_value(dm, bytes)) continue;
        // The value has been read but has nowhere to go: it is not applied, or there is no
        // occurrence and it is not set aside.
        if (!(am.flags & DBFILE_ATTR_APPLIED) || (!occ && !(am.flags & DBFILE_ATTR_ASIDE))) {
          drop_pending();
          continue;
        }
      }
      store(occ, file_no, rm, am, bytes, is_ref);
    }
    if (s.version == 1) {
      for (unsigned k = 0; k < rm.attr_count; ++k) {
        dbfile_attr_map &am = rm.attrs[k];
        if (am.flags & DBFILE_ATTR_STORED) continue;
        skip_links(am.domain->id == DOMAIN_BASE + VAL_CONN_N ? 2 : 1);
      }
      // The end code 3 stops the walk and has no links of its own.
      for (const uint8_t *c = rm.codes; c && *c != 3; ++c) skip_links(*c);
    }
  }

  // Each reference attribute has a companion that holds the 6-byte identity of its target. It is
  // written anew from the occurrences now in memory, so this must wait until the references are in
  // place. An empty reference leaves a default value for the companion.
  void fix_key_companions() {
    for (uint32_t comp : table_records(T_COMP)) {
      std::vector<uint32_t> refs;
      for (uint32_t a : sc_list(comp, COMP::ppmattr))
        if (sc32(a, ATTR::pm_cle)) refs.push_back(a);
      if (refs.empty()) continue;
      // Goes through all occurrences of the relation in the data base, not just those this load
      // created.
      for (mm_handle h : occurrences_of(comp)) {
        bd_value ov = bd_value_occ(h);
        for (uint32_t a : refs) {
          bd_value r;
          bd_call_consulter(&ov, a, &r);
          uint32_t companion = sc32(a, ATTR::pm_cle);
          bd_value iv;
          iv.domain = sc32(companion, ATTR::pmtype);
          if (!r.null1) {
            mm_handle target = r.h1();
            iv.null1 = 0;
            std::memcpy(iv.data1, bd_occ_identity(&target), 6);
          }
          bd_call_modifier(&ov, companion, &iv);
        }
      }
    }
  }

  // The steps build on one another: the counts need the relations, the mapping needs the
  // attributes, and creating needs the mapping. The values come after the creation of all
  // occurrences.
  void run() {
    schema_index();
    counts();
    s.occs.assign(s.next, 0);
    s.shared.assign(s.nshared, 0);
    s.sides.resize(s.next);
    map_schema();
    // Relations the schema does not know get no occurrences. Their entries in occs stay 0, which
    // the later steps read as none created.
    for (auto &rm : s.rels) {
      if (!rm.comp) continue;
      for (uint32_t i = 0; i < rm.count; ++i) {
        bd_value o;
        bd_call_ajouter(&o, rm.comp);
        s.occs[rm.first + i] = o.h1();
        s.created.insert(o.h1());
      }
    }
    if (s.version == 1) check_ref(rref());
    for (auto &rm : s.rels)
      for (uint32_t i = 0; i < rm.count; ++i) occurrence(rm, rm.first + i);
    fix_key_companions();
    // The last call to the hook, made while the side records still exist, so it can move their
    // values into the data base.
    call(2, {});
  }
};

}  // namespace

int dbfile_busy() { return g_busy ? 1 : 0; }

void bd_log_add_relation(uint32_t comp) {
  for (mm_handle h : occurrences_of(comp)) {
    // An occurrence already in the log is left where it is, so a relation may be added twice or
    // after a hook has added part of it.
    if (rec_field(h, BD_REC_NEXT_LOG) != BD_NO_LINK) continue;
    // The first one added gets 0 as its link, which ends the list but differs from the -1 of a
    // record outside it.
    set_rec_field(h, BD_REC_NEXT_LOG, bd_ws.log_head);
    bd_ws.log_head = h;
  }
}

void dbfile_save(fic_ref *f, dbfile_hook hook, void *context) {
  busy_guard busy;
  if (!bd_ws.instance) err_raise(BD_ERR_GENERAL);
  transfer x(f, true);
  // The links are needed for choosing and numbering the occurrences, so the change log is taken
  // away first and put back whatever happens in the body.
  detached_log detached = log_detach();
  saver sv(x);
  err_code code = err_protect([&] {
    const std::vector<uint32_t> types = table_records(T_TYPE);
    const std::vector<uint32_t> comps = table_records(T_COMP);
    sv.w8(2);
    sv.w32(MAGIC);
    // The three counts are known only after the occurrences have been written, so zeros hold their
    // place until then.
    const int32_t counts_at = x.position();
    sv.w32(0);
    sv.w32(0);
    sv.w32(0);
    const int32_t mark_at = x.position();
    sv.w16(0);
    sv.schema_index(types, comps);
    const int32_t end = x.position();
    x.seek(mark_at, FIC_SEEK_SET);
    // Keeps the low 16 bits of the position where the schema index ends.
    sv.w16(uint16_t(end));
    x.seek(0, FIC_SEEK_END);
    dbfile_hook_args none;
    // A nonzero answer to code 3 means the hook has put the wanted occurrences into the log
    // itself. Otherwise the log is filled with all relations.
    if (!hook || hook(3, context, &none) == 0)
      for (uint32_t c : comps) bd_log_add_relation(c);
    // Numbering is finished before any value is written, because a reference may lead to a later
    // occurrence and the width of references depends on the total.
    std::vector<std::vector<mm_handle>> numbered(comps.size());
    for (size_t i = 0; i < comps.size(); ++i) {
      for (mm_handle h : occurrences_of(comps[i])) {
        if (rec_field(h, BD_REC_NEXT_LOG) == BD_NO_LINK) continue;
        set_rec_field(h, BD_REC_NEXT_SUB, sv.next++);
        numbered[i].push_back(h);
      }
      sv.w32(uint32_t(numbered[i].size()));
    }
    // 65535 occurrences leave next at 65536 and switch to 4-byte references. The load applies the
    // same test to the same number, and the two must stay alike.
    sv.wide = sv.next >= 65536;
    for (auto &list : numbered)
      for (mm_handle h : list) sv.occurrence(h);
    x.seek(counts_at, FIC_SEEK_SET);
    sv.w32(sv.next);
    sv.w32(sv.shared);
    sv.w32(sv.unshared);
    x.seek(0, FIC_SEEK_END);
    x.flush();
  });
  // Protected on its own, so that an error here does not hide the one from the body, which is
  // raised first.
  err_code restore = err_protect([&] { log_restore(detached); });
  if (code) err_raise(code);
  if (restore) err_raise(restore);
  // Write errors have been waiting in the transfer, and are raised only after the change log is
  // back in place.
  if (x.pending()) err_raise(x.pending());
}

void dbfile_load(fic_ref *f, dbfile_hook hook, void *context) {
  busy_guard busy;
  if (!bd_ws.instance) err_raise(BD_ERR_GENERAL);
  load_state s;
  s.hook = hook;
  s.context = context;
  std::unique_ptr<transfer> x;
  std::unique_ptr<loader> l;
  // The header, before the transaction.
  err_code code = err_protect([&] {
    x = std::make_unique<transfer>(f, false);
    s.x = x.get();
    // Sixteen times the size of the image plus 1 MiB.
    s.side_budget = 16 * x->left() + (1u << 20);
    l = std::make_unique<loader>(s, *x);
    s.version = l->r8() == 1 ? 1 : 2;
    uint8_t m[4];
    // Read as raw bytes, because the byte order is not known until this number has been seen.
    x->read(m, 4);
    uint32_t magic;
    std::memcpy(&magic, m, 4);
    if (magic != MAGIC) {
      if (swap32(magic) != MAGIC) corrupt();
      s.swapped = true;
    }
    s.next = l->r32();
    s.nshared = l->r32();
    s.nunshared = l->r32();
    // next is one more than the number of occurrences, so 0 is impossible and would make the
    // subtraction below wrap.
    if (s.next == 0) corrupt();
    // Each occurrence costs a byte at least, each shared value six, each
    // unshared one two.
    l->need(uint64_t(s.next - 1) + uint64_t(s.nshared) * 6 + uint64_t(s.nunshared) * 2);
    s.wide = s.next >= 65536;
  });
  if (code) err_raise(code);
  // The transaction's frame stays below the body's, so that the body's
  // state is released before the error goes on and rolls it back.
  bd_tx_begin();
  bd_loaded = 1;
  g_load = &s;
  code = err_protect([&] {
    if (s.version == 1) l->r32();
    l->run();
    // The file is left just past the image, not where the read-ahead got.
    fic_seek(f, x->position(), FIC_SEEK_SET);
  });
  // Cleared before the release, so the hook operations can no longer reach the records being
  // freed.
  g_load = nullptr;
  err_code freed = err_protect([&] { s.release(); });
  // The body's error comes first, and leaves with the transaction still open. The transaction is
  // ended only when both the load and the release succeeded.
  if (code) err_raise(code);
  if (freed) err_raise(freed);
  bd_tx_end();
}

// ---- Operations of the hooks -------------------------------------------------------

dbfile_relation_map *dbfile_relation_by_id(uint32_t id) {
  if (!g_load) return nullptr;
  for (auto &r : g_load->rels)
    if (r.id == id) return &r;
  return nullptr;
}

// The identifier is cut to 24 bits, the width an attribute entry has in the file.
dbfile_attr_map *dbfile_attr_by_id(dbfile_relation_map *rel, uint32_t id) {
  if (!g_load || !rel) return nullptr;
  for (unsigned i = 0; i < rel->attr_count; ++i)
    if (rel->attrs[i].id == (id & 0xFFFFFF)) return &rel->attrs[i];
  return nullptr;
}

// Changes the identifier in the map only. The schema is looked up after hook code 1, so a rename
// affects the mapping when made during that call. Returns null when the old identifier is not in
// the image.
dbfile_relation_map *dbfile_rename_relation(uint32_t old_id, uint32_t new_id) {
  dbfile_relation_map *r = dbfile_relation_by_id(old_id);
  if (r) r->id = new_id;
  return r;
}

dbfile_attr_map *dbfile_rename_attr(dbfile_relation_map *rel, uint32_t old_id, uint32_t new_id) {
  dbfile_attr_map *a = dbfile_attr_by_id(rel, old_id);
  if (a) a->id = new_id & 0xFFFFFF;
  return a;
}

// Starts at the relation's first file number. A null relation gives an iteration without results.
void dbfile_side_iter_open(dbfile_side_iter *it, dbfile_relation_map *rel, dbfile_side_record **out) {
  it->relation = rel;
  it->next = rel ? rel->first : 0;
  it->out = out;
}

int dbfile_side_iter_next(dbfile_side_iter *it) {
  if (!g_load || !it->relation) return 0;
  // A relation's occurrences have consecutive file numbers, so its records are a slice of the
  // sides array. Empty entries in it are passed over.
  const uint32_t end = it->relation->first + it->relation->count;
  while (it->next < end && it->next < g_load->sides.size()) {
    side_storage *s = g_load->sides[it->next++].get();
    if (s) {
      *it->out = &s->rec;
      return 1;
    }
  }
  return 0;
}

int dbfile_side_occurrence(bd_value *out, const dbfile_side_record *rec) {
  // The null occurrence is set first, so a caller that ignores the result still gets a defined
  // value.
  out->null1 = 1;
  out->set_h1(0);
  if (!g_load || !rec || rec->file_number >= g_load->occs.size()) return 0;
  mm_handle h = g_load->occs[rec->file_number];
  // A record of a relation the schema does not know has no occurrence, though its values can still
  // be read.
  if (!h) return 0;
  out->null1 = 0;
  out->set_h1(h);
  return 1;
}

// Reads from the side record when the attribute was set aside, otherwise from the occurrence the
// load created. A handle taken from the side record is not given a reference of its own: it still
// belongs to the record and is freed at the end of the load.
void dbfile_side_value(const dbfile_side_record *rec, const dbfile_attr_map *attr, bd_value *out) {
  *out = bd_value();
  if (!g_load || !rec || !attr) return;
  if (attr->flags & DBFILE_ATTR_ASIDE) {
    out->domain = attr->domain->type;
    out->null1 = (rec->nulls[attr->aside_index / 8] >> (attr->aside_index % 8)) & 1;
    if (!out->null1 && rec->values) {
      uint16_t w = attr->domain->is_handle ? 4 : attr->domain->width;
      // A wider value is cut to the 16 bytes copied here; the whole of it remains in the record's
      // storage.
      std::memcpy(out->data1, rec->values + attr->side_offset, std::min<uint16_t>(w, 16));
    }
    return;
  }
  if (!attr->attr || !(sc16(attr->attr, ATTR::sequence) & BD_SEQ_STORED)) return;
  bd_value occ;
  if (!dbfile_side_occurrence(&occ, rec)) return;
  bd_call_consulter(&occ, attr->attr, out);
}
