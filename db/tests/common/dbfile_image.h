// Test tools for data base images, written from the image layout apart
// from the engine's writer and reader:
//
// - img_desc / img_build: an image from a description (version 1 or 2,
//   either byte order, any ids, widths, flags, counts and values, and
//   fields deliberately wrong through the overrides), as only other
//   writers make them.
// - img_schema(): the description of the current schema's index, as this
//   build's writer lays it out (domains in TYPE order, relations in COMP
//   order), to which a test adds occurrences.
// - img_decode: any image as canonical text (header, counts, then one line
//   per occurrence with its stored values), or "error: ..." where the
//   bytes break the layout.
//
// How to use:
//   img_desc d = img_schema();
//   int t = d.rel_index(2100);
//   d.occ(t).set(2103, img_val::block_text("abc")).set(2110, img_val::u16(5));
//   std::vector<uint8_t> image = img_build(d);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct img_val {
  enum kind_t { REF, INLINE, BLOCK, SHARED_FIRST, SHARED, RAW } kind = RAW;
  uint32_t n = 0;               // REF: file number; SHARED*: index
  std::vector<uint8_t> bytes;   // INLINE: memory form (little-endian); BLOCK, SHARED_FIRST: the data; RAW: as is
  bool real = false;            // INLINE: a REAL (swapped as a float)

  static img_val ref(uint32_t no) { img_val v; v.kind = REF; v.n = no; return v; }
  static img_val u16(uint16_t x);
  static img_val u32(uint32_t x);
  static img_val inl(std::vector<uint8_t> b) { img_val v; v.kind = INLINE; v.bytes = std::move(b); return v; }
  static img_val real32(float f);
  static img_val block(std::vector<uint8_t> b) { img_val v; v.kind = BLOCK; v.bytes = std::move(b); return v; }
  static img_val block_text(const std::string &s);   // with its NUL
  static img_val shared_first(uint32_t i, const std::string &s);
  static img_val shared(uint32_t i) { img_val v; v.kind = SHARED; v.n = i; return v; }
  static img_val raw(std::vector<uint8_t> b) { img_val v; v.kind = RAW; v.bytes = std::move(b); return v; }
};

struct img_dom {
  uint32_t id = 0;
  uint16_t width = 0;
  bool handle = false, compose = false;
};
struct img_attr {
  uint32_t id = 0;
  uint8_t dom = 0;
  bool stored = false;
};
struct img_rel {
  uint32_t id = 0;
  std::vector<img_attr> attrs;
  std::vector<uint8_t> codes;   // version 1: the link-code string (3 appended by the builder)
};
struct img_occ {
  int rel = 0;
  std::vector<std::pair<uint32_t, img_val>> values;   // by attribute id; others NULL
  std::vector<img_val> links;   // version 1: link items, written as they are
  img_occ &set(uint32_t attr_id, img_val v) {
    values.emplace_back(attr_id, std::move(v));
    return *this;
  }
};

struct img_desc {
  uint8_t version = 2;
  bool big = false;   // the other byte order
  uint32_t magic = 0x12345678;
  std::vector<img_dom> doms;
  std::vector<img_rel> rels;
  std::vector<img_occ> occs;   // any order: the builder writes them relation after relation
  // Overrides of computed fields.
  std::optional<uint32_t> next, shared, unshared;
  std::optional<uint16_t> attr_total;
  std::optional<uint16_t> code_size;               // version 1's code area
  std::vector<std::pair<int, uint32_t>> counts;   // relation index -> written count
  std::optional<uint32_t> v1_number;              // version 1's number after the counts
  std::optional<size_t> cut;                      // keep only this many bytes

  int rel_index(uint32_t id) const;
  int dom_index(uint32_t id) const;
  img_occ &occ(int rel) {
    occs.push_back(img_occ{});
    occs.back().rel = rel;
    return occs.back();
  }
};

// The current schema's domains and relations.
img_desc img_schema();
std::vector<uint8_t> img_build(const img_desc &d);
std::string img_decode(const std::vector<uint8_t> &image);
