// The image builder and decoder of the tests (see dbfile_image.h).
#include "db/tests/common/dbfile_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "db/bd.h"

using namespace schema_col;

// Writes data base images from a description and turns image bytes back into text a test can
// compare. img_schema fills the domains and relations from the loaded schema, a test adds
// occurrences, and img_build lays everything out through out_bytes. img_decode walks the same
// layout through in_bytes. Both take the byte order and the width of references from the header
// before they touch any occurrence, so the header fields must be handled in file order. Builder
// and decoder share only the description types, and each has its own byte swapping.
img_val img_val::u16(uint16_t x) { return inl({uint8_t(x), uint8_t(x >> 8)}); }
img_val img_val::u32(uint32_t x) { return inl({uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}); }
// The float fills the first four of eight bytes and the rest stay zero. The real flag makes the
// builder swap only those four in the other byte order.
img_val img_val::real32(float f) {
  std::vector<uint8_t> b(8, 0);
  std::memcpy(b.data(), &f, 4);
  img_val v = inl(b);
  v.real = true;
  return v;
}
img_val img_val::block_text(const std::string &s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return block(b);
}
img_val img_val::shared_first(uint32_t i, const std::string &s) {
  img_val v = block_text(s);
  v.kind = SHARED_FIRST;
  v.n = i;
  return v;
}

// An unknown id gives -1. An occurrence added with that index matches no relation, so img_build
// never writes it but still counts it in the default next number.
int img_desc::rel_index(uint32_t id) const {
  for (size_t i = 0; i < rels.size(); ++i)
    if (rels[i].id == id) return int(i);
  return -1;
}
int img_desc::dom_index(uint32_t id) const {
  for (size_t i = 0; i < doms.size(); ++i)
    if (doms[i].id == id) return int(i);
  return -1;
}

// Domains are pushed in table order, so an attribute's domain index can be computed from its
// type's position: with first 1000 and size 20, type 1040 gives index 2. The order of the first
// loop must therefore stay as it is.
img_desc img_schema() {
  img_desc d;
  const schema_table_desc *types = schema_table_desc_of(schema_current_handle(), T_TYPE);
  for (unsigned i = 0; i < types->count; ++i) {
    uint32_t t = types->first + i * types->size;
    d.doms.push_back({sc16(t, TYPE::type_oracle), sc16(t, TYPE::longueur), sc16(t, TYPE::is_handle) != 0,
                      sc16(t, TYPE::is_compose) != 0});
  }
  const schema_table_desc *comps = schema_table_desc_of(schema_current_handle(), T_COMP);
  for (unsigned i = 0; i < comps->count; ++i) {
    uint32_t c = comps->first + i * comps->size;
    img_rel r;
    r.id = sc32(c, COMP::numero);
    for (uint32_t a : sc_list(c, COMP::ppmattr)) {
      uint32_t t = sc32(a, ATTR::pmtype);
      r.attrs.push_back({sc32(a, ATTR::numero), uint8_t((t - types->first) / types->size),
                         (sc16(a, ATTR::sequence) & BD_SEQ_STORED) != 0});
    }
    d.rels.push_back(r);
  }
  return d;
}

namespace {

struct out_bytes {
  bool big = false;
  bool wide = false;
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    // Swapping first lets the pushes below stay low byte first: 0x1234 becomes 0x3412 and goes out
    // as 12 34.
    if (big) v = uint16_t((v >> 8) | (v << 8));
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    if (big) v = __builtin_bswap32(v);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
  void ref(uint32_t v) {
    if (wide) u32(v);
    else u16(uint16_t(v));
  }
  void raw(const std::vector<uint8_t> &v) { b.insert(b.end(), v.begin(), v.end()); }
  void value(const img_val &v) {
    switch (v.kind) {
      case img_val::REF: ref(v.n); break;
      case img_val::INLINE: {
        // Works on a copy, since the description is const and keeps its values in little-endian
        // form. Width 6 is swapped as a 4-byte part and a 2-byte part; widths not listed go out
        // unchanged.
        std::vector<uint8_t> x = v.bytes;
        if (big) {
          size_t w = x.size();
          if (w == 2 || w == 4) std::reverse(x.begin(), x.end());
          else if (w == 6) { std::reverse(x.begin(), x.begin() + 4); std::reverse(x.begin() + 4, x.end()); }
          else if (w == 8 && v.real) std::reverse(x.begin(), x.begin() + 4);
          else if (w == 8) std::reverse(x.begin(), x.end());
        }
        raw(x);
        break;
      }
      // A length of 0xFFFF is the mark of a shared value, so an unshared block has to be shorter
      // than that.
      case img_val::BLOCK: u16(uint16_t(v.bytes.size())); raw(v.bytes); break;
      case img_val::SHARED_FIRST: u16(0xFFFF); ref(v.n); u16(uint16_t(v.bytes.size())); raw(v.bytes); break;
      case img_val::SHARED: u16(0xFFFF); ref(v.n); break;
      // Raw bytes are never swapped, even in a big image, so the test must supply them in file
      // order.
      case img_val::RAW: raw(v.bytes); break;
    }
  }
};

}  // namespace

std::vector<uint8_t> img_build(const img_desc &d) {
  out_bytes o;
  o.big = d.big;
  uint32_t shared = 0, unshared = 0;
  for (auto &oc : d.occs)
    for (auto &v : oc.values) {
      // Only the first appearance of a shared value counts; later SHARED references add nothing.
      if (v.second.kind == img_val::SHARED_FIRST) ++shared;
      if (v.second.kind == img_val::BLOCK) ++unshared;
    }
  // File numbers start at 1, so three occurrences give 4. An overridden value also decides the
  // reference width below, which keeps the body consistent with the header that is written.
  const uint32_t next = d.next.value_or(uint32_t(d.occs.size() + 1));
  o.wide = next >= 65536;
  o.u8(d.version);
  o.u32(d.magic);
  o.u32(next);
  o.u32(d.shared.value_or(shared));
  o.u32(d.unshared.value_or(unshared));
  if (d.version == 1) o.u32(0);
  o.u16(0);
  uint32_t total = 0, code_size = 0;
  for (auto &r : d.rels) {
    total += uint32_t(r.attrs.size());
    // The extra one is the terminating 3 written after each relation's codes.
    code_size += uint32_t(r.codes.size() + 1);
  }
  o.u16(uint16_t(d.doms.size()));
  o.u16(uint16_t(d.rels.size()));
  o.u16(d.attr_total.value_or(uint16_t(total)));
  if (d.version == 1) o.u16(d.code_size.value_or(uint16_t(code_size)));
  for (auto &dm : d.doms) {
    o.u32(dm.id);
    // The width sits above two flag bits: a handle of width 4 is written as 4 * 4 + 2 = 18.
    o.u16(uint16_t((dm.width << 2) | (dm.handle ? 2 : 0) | (dm.compose ? 1 : 0)));
  }
  for (auto &r : d.rels) {
    o.u32(r.id);
    o.u16(uint16_t(r.attrs.size()));
    // The attribute id takes the upper 24 bits, the domain index the next 7 and the stored flag
    // the lowest. Id 2103 with domain 5, stored, gives 538368 + 10 + 1 = 538379. An index above
    // 127 would run into the id.
    for (auto &a : r.attrs) o.u32((a.id << 8) | (uint32_t(a.dom) << 1) | (a.stored ? 1 : 0));
    if (d.version == 1) {
      o.raw(r.codes);
      o.u8(3);
    }
  }
  for (size_t i = 0; i < d.rels.size(); ++i) {
    uint32_t n = 0;
    for (auto &oc : d.occs) n += oc.rel == int(i);
    // An override changes only the written count, not the occurrences that follow; the last one
    // given for a relation wins.
    for (auto &c : d.counts)
      if (c.first == int(i)) n = c.second;
    o.u32(n);
  }
  if (d.version == 1) o.ref(d.v1_number.value_or(0));
  // File numbers follow this order, not the order of d.occs: occurrences added for relations 1, 0,
  // 1 get numbers 2, 1, 3. References in a test must use these numbers.
  for (size_t i = 0; i < d.rels.size(); ++i) {
    const img_rel &r = d.rels[i];
    for (auto &oc : d.occs) {
      if (oc.rel != int(i)) continue;
      std::vector<const img_val *> vals;
      for (auto &a : r.attrs) {
        if (!a.stored) continue;
        const img_val *v = nullptr;
        // The search runs to the end, so the last value set for an attribute wins. Values set for
        // an unknown or unstored attribute are not written.
        for (auto &p : oc.values)
          if (p.first == a.id) v = &p.second;
        vals.push_back(v);
      }
      // One bit per stored attribute, highest bit first, set when the value is NULL. Ten
      // attributes take two bytes, and a NULL third one sets 0x20 in the first.
      std::vector<uint8_t> bitmap((vals.size() + 7) / 8, 0);
      for (size_t k = 0; k < vals.size(); ++k)
        if (!vals[k]) bitmap[k / 8] |= uint8_t(0x80 >> (k % 8));
      o.raw(bitmap);
      for (auto *v : vals)
        if (v) o.value(*v);
      for (auto &l : oc.links) o.value(l);
    }
  }
  // Cutting comes last, so the header still describes the whole image; a cut beyond the end
  // changes nothing.
  if (d.cut && *d.cut < o.b.size()) o.b.resize(*d.cut);
  return o.b;
}

// ---- Decoder ----------------------------------------------------------------

namespace {

struct in_bytes {
  // Keeps a reference to the image, which must outlive the reader.
  explicit in_bytes(const std::vector<uint8_t> &v) : b(v) {}
  const std::vector<uint8_t> &b;
  size_t at = 0;
  bool big = false, wide = false;
  void need(size_t n) {
    if (at + n > b.size()) throw std::runtime_error("truncated at " + std::to_string(at));
  }
  uint8_t u8() {
    need(1);
    return b[at++];
  }
  uint16_t u16() {
    need(2);
    uint16_t v = uint16_t(b[at] | (b[at + 1] << 8));
    at += 2;
    return big ? uint16_t((v >> 8) | (v << 8)) : v;
  }
  uint32_t u32() {
    need(4);
    uint32_t v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    at += 4;
    return big ? __builtin_bswap32(v) : v;
  }
  uint32_t ref() { return wide ? u32() : u16(); }
  std::vector<uint8_t> bytes(size_t n) {
    need(n);
    std::vector<uint8_t> v(b.begin() + long(at), b.begin() + long(at + n));
    at += n;
    return v;
  }
};

std::string hex(const std::vector<uint8_t> &v) {
  std::string s;
  char x[3];
  for (uint8_t c : v) {
    std::snprintf(x, sizeof x, "%02x", c);
    s += x;
  }
  return s;
}

// Quotes only printable ASCII closed by a NUL: 61 62 00 gives "ab", while 61 0A 00 gives #610a00.
// A quote character inside also forces hex, so the closing quote stays unambiguous.
std::string block_text(const std::vector<uint8_t> &v) {
  bool text = !v.empty() && v.back() == 0;
  for (size_t i = 0; text && i + 1 < v.size(); ++i)
    if (v[i] < 0x20 || v[i] >= 0x7F || v[i] == '"') text = false;
  if (text) return "\"" + std::string(v.begin(), v.end() - 1) + "\"";
  return "#" + hex(v);
}

}  // namespace

// Text gathered before a failure is kept and the error line follows it, which shows how far the
// bytes made sense.
std::string img_decode(const std::vector<uint8_t> &image) {
  std::string out;
  in_bytes in(image);
  try {
    uint8_t version = in.u8();
    if (version != 1) version = 2;
    uint32_t magic = in.u32();
    // The magic is read as little-endian; if it matches only after swapping, the image has the
    // other byte order. The flag must be set before the next field is read.
    if (magic != 0x12345678u) {
      if (__builtin_bswap32(magic) != 0x12345678u) throw std::runtime_error("magic");
      in.big = true;
    }
    uint32_t next = in.u32(), shared = in.u32(), unshared = in.u32();
    if (version == 1) in.u32();
    uint16_t end = in.u16();
    in.wide = next >= 65536;
    uint16_t nd = in.u16(), nr = in.u16(), na = in.u16();
    if (version == 1) in.u16();
    out += "v" + std::to_string(version) + (in.big ? " big" : "") + " next=" + std::to_string(next) +
           " shared=" + std::to_string(shared) + " unshared=" + std::to_string(unshared) + " D=" +
           std::to_string(nd) + " R=" + std::to_string(nr) + " A=" + std::to_string(na) + "\n";
    std::vector<img_dom> doms(nd);
    for (auto &d : doms) {
      d.id = in.u32();
      uint16_t w = in.u16();
      d.width = uint16_t(w >> 2);
      d.handle = w & 2;
      d.compose = w & 1;
    }
    std::vector<img_rel> rels(nr);
    uint32_t total = 0;
    for (auto &r : rels) {
      r.id = in.u32();
      uint16_t n = in.u16();
      total += n;
      for (uint16_t k = 0; k < n; ++k) {
        uint32_t v = in.u32();
        img_attr a{v >> 8, uint8_t((v >> 1) & 0x7F), (v & 1) != 0};
        // Checked here because the index is later used on doms without another test.
        if (a.dom >= nd) throw std::runtime_error("domain index");
        r.attrs.push_back(a);
      }
      if (version == 1)
        for (uint8_t c; (c = in.u8()) != 3;) r.codes.push_back(c);
    }
    if (total != na) throw std::runtime_error("attribute total");
    // The mark holds the position modulo 65536, and a mismatch only adds a line; decoding goes on.
    if (uint16_t(in.at) != end) out += "end mark " + std::to_string(end) + " != " + std::to_string(uint16_t(in.at)) + "\n";
    std::vector<uint32_t> counts(nr);
    // 64 bits keep large counts from wrapping around to a sum that happens to fit.
    uint64_t sum = 0;
    out += "counts";
    for (size_t i = 0; i < nr; ++i) {
      counts[i] = in.u32();
      sum += counts[i];
      if (counts[i]) out += " " + std::to_string(rels[i].id) + ":" + std::to_string(counts[i]);
    }
    out += "\n";
    if (sum + 1 != next) throw std::runtime_error("counts");
    if (version == 1) in.ref();
    uint32_t no = 0, seen_shared = 0, seen_unshared = 0;
    for (size_t i = 0; i < nr; ++i) {
      const img_rel &r = rels[i];
      size_t stored = 0;
      for (auto &a : r.attrs) stored += a.stored;
      for (uint32_t k = 0; k < counts[i]; ++k) {
        out += "#" + std::to_string(++no) + " " + std::to_string(r.id) + ":";
        std::vector<uint8_t> bitmap = in.bytes((stored + 7) / 8);
        size_t si = 0;
        for (auto &a : r.attrs) {
          if (!a.stored) continue;
          bool null = bitmap[si / 8] & (0x80 >> (si % 8));
          ++si;
          if (null) continue;
          const img_dom &d = doms[a.dom];
          out += " " + std::to_string(a.id) + "=";
          // These domains are recognised by id before the flags are looked at, so their values are
          // read as references whatever the flags say.
          if (d.id == 9500 + 10 || d.id == 9500 + 28) {
            uint32_t ref = in.ref();
            if (ref >= next) throw std::runtime_error("reference");
            out += ">" + std::to_string(ref);
          } else if (d.compose) {
            // A composed value has no bytes of its own here, so the read position does not move.
            out += "C";
          } else if (d.handle) {
            uint16_t len = in.u16();
            if (len == 0xFFFF) {
              uint32_t idx = in.ref();
              out += "S" + std::to_string(idx);
              if (idx >= shared) throw std::runtime_error("shared index");
              // Data follows only when the index is the next new one. Indexes 0, 0, 1 read data
              // for the first and third; a 1 before any 0 is an error.
              if (idx == seen_shared) {
                ++seen_shared;
                out += ":" + block_text(in.bytes(in.u16()));
              } else if (idx > seen_shared) {
                throw std::runtime_error("shared index out of order");
              }
            } else {
              ++seen_unshared;
              out += block_text(in.bytes(len));
            }
          } else {
            std::vector<uint8_t> v = in.bytes(d.width);
            // Brings values back to little-endian form, so both byte orders print the same text.
            // The file has no flag for a real, so domain 9507 stands in for the builder's one.
            if (in.big) {
              if (d.width == 2 || d.width == 4) std::reverse(v.begin(), v.end());
              else if (d.width == 6) { std::reverse(v.begin(), v.begin() + 4); std::reverse(v.begin() + 4, v.end()); }
              else if (d.width == 8 && d.id == 9507) std::reverse(v.begin(), v.begin() + 4);
              else if (d.width == 8) std::reverse(v.begin(), v.end());
            }
            out += hex(v);
          }
        }
        // Version 1 links are read only to reach the next occurrence and are not printed. Unstored
        // attributes come first, then the relation's codes, where 1 means a single reference and
        // other codes a counted list.
        if (version == 1) {
          auto list = [&] {
            uint16_t n = in.u16();
            for (uint16_t j = 0; j < n; ++j) in.ref();
          };
          for (auto &a : r.attrs)
            if (!a.stored) {
              if (doms[a.dom].id == 9500 + 15) list();
              else in.ref();
            }
          for (uint8_t c : r.codes) {
            if (c == 1) in.ref();
            else list();
          }
        }
        out += "\n";
      }
    }
    // Wrong totals and leftover bytes are reported as extra lines, since every occurrence has
    // already been decoded by then.
    if (seen_shared != shared) out += "shared seen " + std::to_string(seen_shared) + "\n";
    if (seen_unshared != unshared) out += "unshared seen " + std::to_string(seen_unshared) + "\n";
    if (in.at != image.size()) out += "trailing " + std::to_string(image.size() - in.at) + "\n";
  } catch (const std::exception &e) {
    out += std::string("error: ") + e.what() + "\n";
  }
  return out;
}
