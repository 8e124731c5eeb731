// The dumper: prints a compiled meta-dictionary (the type-1000 resources'
// bytes) as text, table by table and record by record, for tests and
// reviews. It reads the header's descriptors and field kinds, not the
// compiler's model, so that it shows what the loader will see.
#include <cstdio>

#include "tools/metadict/metadict.h"

namespace {

// Little-endian, low byte first. Neither reader checks bounds, so callers compare offsets with the
// size first.
uint32_t get16(const std::vector<uint8_t> &b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t> &b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

// A string is a length byte followed by its characters, and one more byte must fit after them:
// length 3 at offset 10 needs an area of at least 15 bytes. A bad offset gives "?" and clears ok,
// leaving the caller to carry on and fail at the end.
std::string quote(const std::vector<uint8_t> &area, uint32_t off, bool *ok) {
  if (off >= area.size() || off + 1u + area[off] + 1u > area.size()) {
    *ok = false;
    return "?";
  }
  std::string s = "\"";
  for (unsigned i = 0; i < area[off]; ++i) {
    uint8_t c = area[off + 1 + i];
    // Quotes and backslashes are escaped, and other bytes outside printable ASCII become
    // hexadecimal, so each record stays on one line.
    if (c == '"' || c == '\\') s += '\\', s += static_cast<char>(c);
    else if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
    else {
      char h[8];
      std::snprintf(h, sizeof h, "\\x%02X", c);
      s += h;
    }
  }
  return s + "\"";
}

}  // namespace

// Resource 1000 is the header, 1001 + t is table t, and the string and list areas follow the last
// table. The text is built in a local string, so out is left untouched on failure and err says
// why.
bool md_dump(const md_compiled &c, std::string *out, std::string *err) {
  auto res = [&](unsigned id) -> const std::vector<uint8_t> * {
    for (auto &r : c.res)
      if (r.id == id) return &r.bytes;
    return nullptr;
  };
  const std::vector<uint8_t> *h = res(1000);
  if (!h || h->size() < 2) {
    *err = "no header resource 1000";
    return false;
  }
  unsigned n = get16(*h, 0);
  // The header holds the table count, then 22 bytes for each table and for the two areas, then the
  // field kinds. With 40 tables the kinds start at 2 + 22 * 42 = 926.
  size_t kinds = 2 + 22 * (n + 2);
  if (h->size() < kinds) {
    *err = "header shorter than its descriptors";
    return false;
  }
  const std::vector<uint8_t> *strs = res(1001 + n), *lists = res(1002 + n);
  if (!strs || !lists) {
    *err = "string or list area missing";
    return false;
  }
  const auto &cat = md_tables();
  auto tname = [&](unsigned t) { return t < cat.size() ? cat[t].name : "T" + std::to_string(t); };
  std::string o;
  char buf[64];
  o += "tables " + std::to_string(n) + ", strings " + std::to_string(get16(*h, 2 + 22 * n + 6)) +
       " (" + std::to_string(strs->size()) + " bytes), lists " + std::to_string(get16(*h, 2 + 22 * (n + 1) + 6)) +
       " (" + std::to_string(lists->size()) + " bytes)\n";
  bool ok = true;
  size_t kind_at = kinds;
  for (unsigned t = 0; t < n; ++t) {
    size_t d = 2 + 22 * t;
    unsigned nf = get16(*h, d), count = get16(*h, d + 6), size = get16(*h, d + 8);
    if (kind_at + 4 * nf > h->size()) {
      *err = "field kinds run past the header";
      return false;
    }
    // Catalogue names are used only when the field count agrees; otherwise columns appear as f0,
    // f1 and so on instead of under wrong names.
    bool named = t < cat.size() && cat[t].fields.size() == nf;
    o += "table " + std::to_string(t) + " " + tname(t) + ": " + std::to_string(count) + " x " +
         std::to_string(size) + ", " + std::to_string(nf) + " fields\n";
    const std::vector<uint8_t> *tb = res(1001 + t);
    if (!tb || tb->size() != size_t(count) * size) {
      *err = "table " + std::to_string(t) + ": resource size is not count x size";
      return false;
    }
    for (unsigned r = 0; r < count; ++r) {
      o += "  [" + std::to_string(r) + "]";
      size_t p = size_t(r) * size;
      for (unsigned f = 0; f < nf; ++f) {
        unsigned kind = get16(*h, kind_at + 4 * f), param = get16(*h, kind_at + 4 * f + 2);
        unsigned ks = md_kind_size(kind);
        // Fields may end before the entry does, and such spare bytes are not printed, but they may
        // not run into the next record.
        if (p + ks > size_t(r + 1) * size) {
          *err = "table " + std::to_string(t) + ": fields exceed the entry size";
          return false;
        }
        std::string fname = named ? cat[t].fields[f].name : "f" + std::to_string(f);
        std::string v;
        // In a four-byte reference the low word is the table and the high word the record, with
        // 0xFFFF meaning no record.
        uint32_t lo = ks >= 2 ? get16(*tb, p) : (*tb)[p], hi = ks >= 4 ? get16(*tb, p + 2) : 0;
        switch (kind) {
          case MD_INT: v = std::to_string(static_cast<int16_t>(lo)); break;
          case MD_STRING: v = quote(*strs, get32(*tb, p), &ok); break;
          case MD_P:
            v = hi == 0xFFFF ? "-" : tname(lo) + "[" + std::to_string(hi) + "]";
            // Marks a reference whose stored table differs from the one its column declares,
            // without stopping the dump.
            if (lo != param) v += "!table";
            break;
          case MD_VOISIN_ROLE: v = hi == 0xFFFF ? "-" : tname(lo) + "[" + std::to_string(hi) + "]"; break;
          case MD_PROC: v = hi == 0xFFFF ? "-" : "#" + std::to_string(hi); break;
          case MD_PP: {
            uint32_t off = get32(*tb, p);
            if (off + 2 > lists->size()) {
              ok = false;
              v = "?";
              break;
            }
            unsigned cnt = get16(*lists, off);
            // The 64-bit constant keeps the sum from wrapping. A list is a count followed by four
            // bytes, table and record, for each element.
            if (off + 2 + 4ull * cnt > lists->size()) {
              ok = false;
              v = "?";
              break;
            }
            v = "[";
            for (unsigned e = 0; e < cnt; ++e) {
              if (e) v += " ";
              v += tname(get16(*lists, off + 2 + 4 * e)) + "[" + std::to_string(get16(*lists, off + 4 + 4 * e)) + "]";
            }
            v += "]";
            break;
          }
          case 7:
            std::snprintf(buf, sizeof buf, "0x%08X%08X", get32(*tb, p + 4), get32(*tb, p));
            v = buf;
            break;
          default: v = std::to_string(ks == 4 ? get32(*tb, p) : lo); break;
        }
        // Zero columns are left out so that records read briefly.
        bool ref = kind == MD_P || kind == MD_PROC || kind == MD_VOISIN_ROLE;
        // For references zero is not empty, since record 0 is a real target; they are left out
        // only at 0xFFFF. An empty list is dropped too, even if its offset is not zero.
        bool zero = true;
        for (unsigned i = 0; i < ks; ++i) zero = zero && (*tb)[p + i] == 0;
        if (ref ? hi != 0xFFFF : !zero && v != "[]")
          o += " " + fname + "=" + v;
        p += ks;
      }
      o += "\n";
    }
    // The kinds of all tables lie end to end, so this step is what lines up the next table.
    kind_at += 4 * nf;
  }
  if (!ok) {
    *err = "a string or list offset lies outside its area";
    return false;
  }
  *out = o;
  return true;
}
