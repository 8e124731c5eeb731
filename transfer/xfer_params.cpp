// Transfer parameters: the record, its defaults, the contents built from
// the schema, the separator tokens and the parameter file.
#include "transfer/xfer_params.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "base/env.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/modfile.h"
#include "db/schema_lookup.h"
#include "framework/fw_shell.h"
#include "platform/kernel.h"

using namespace schema_col;

// The position in this list has a meaning: xfer_params_read_file takes index 1 as the old layout,
// so inserting a kind in front of it would make files parse under the wrong layout.
const uint16_t xfer_kinds[3] = {MODFILE_KIND_TRANSFER, MODFILE_KIND_TRANSFER_OLD, 0};
const uint16_t xfer_ext_lists[2] = {XFER_EXT_LIST, 0};

namespace {

std::string list_text(uint16_t list, uint16_t i) { return xfer_list_text(list, i); }
std::string string_text(uint16_t id) { return xfer_string_text(id); }

xfer_concept concept_at(mm_handle t, int32_t i) { return xfer_concept_at(t, i); }
xfer_descriptor descriptor_at(mm_handle t, int32_t i) { return xfer_descriptor_at(t, i); }
xfer_mapping mapping_at(mm_handle t, int32_t i) { return xfer_mapping_at(t, i); }

// Compares instead of subtracting, because a difference cut to 16 bits can change sign: 30000
// minus -30000 is 60000, which as int16_t is -5536.
int16_t descriptor_order_cmp(const void *a, const void *b) {
  const xfer_descriptor *x = static_cast<const xfer_descriptor *>(a), *y = static_cast<const xfer_descriptor *>(b);
  return int16_t(x->order < y->order ? -1 : x->order > y->order ? 1 : 0);
}

// A mapping without a coded value sorts as order 0. default_mappings adds its own such entry after
// sorting, so there it stays last whatever the orders are.
int16_t mapping_order_cmp(const void *a, const void *b) {
  const xfer_mapping *x = static_cast<const xfer_mapping *>(a), *y = static_cast<const xfer_mapping *>(b);
  int16_t ox = x->value ? sc_i16(x->value, DOMAINE::ordre_transfert) : 0;
  int16_t oy = y->value ? sc_i16(y->value, DOMAINE::ordre_transfert) : 0;
  return int16_t(ox < oy ? -1 : ox > oy ? 1 : 0);
}

int16_t concept_order_cmp(const void *a, const void *b) {
  const xfer_concept *x = static_cast<const xfer_concept *>(a), *y = static_cast<const xfer_concept *>(b);
  int16_t ox = sc_i16(x->comp, COMP::ordre_transfert), oy = sc_i16(y->comp, COMP::ordre_transfert);
  return int16_t(ox < oy ? -1 : ox > oy ? 1 : 0);
}

// The value mappings of an attribute with possible values (0 without).
mm_handle default_mappings(uint32_t attr) {
  sc_list_view values = sc_list(attr, ATTR::ppmval_possible);
  // The 0 handle means "no mapping table" throughout; users of a descriptor test it before
  // counting, and the writer stores it as a count of 0.
  if (values.empty()) return 0;
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(xfer_mapping));
  for (uint32_t d : values) {
    uint16_t list = sc16(d, DOMAINE::no_ress_trans);
    // Entry 0 of the value's list decides whether the value takes part at all; the text offered
    // for it is entry 1.
    if (list_text(list, 0).empty()) continue;
    xfer_mapping m;
    m.value = d;
    m.text = xfer_text_new(list_text(list, 1));
    m.transferred = 1;
    tab_insert(t, -1, &m, 1);
  }
  tab_sort(t, mapping_order_cmp);
  uint32_t dir_type = sc32(attr, ATTR::pmcoll_dir_type);
  // A minimum of 0 lets the attribute be empty, so the empty case gets a mapping too. Its value
  // stays 0, which the parameter file stores as "X".
  if (dir_type && sc16(dir_type, COLL_DIR::min) == 0) {
    xfer_mapping m;
    m.value = 0;
    m.text = xfer_text_new("NULLE");
    m.transferred = 1;
    tab_insert(t, -1, &m, 1);
  }
  return t;
}

mm_handle default_descriptors(uint32_t comp) {
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(xfer_descriptor));
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    if (!sc16(a, ATTR::transferer)) continue;
    xfer_descriptor d;
    d.attr = a;
    // The rank is the number at the start of entry 5 of the attribute's list; atoi turns an empty
    // or non-numeric entry into 0, so such attributes sort before those with a positive rank.
    d.order = int16_t(std::atoi(list_text(sc16(a, ATTR::no_ressource), 5).c_str()));
    d.length = 30;
    d.transferred = 1;
    d.mappings = default_mappings(a);
    tab_insert(t, -1, &d, 1);
  }
  tab_sort(t, descriptor_order_cmp);
  return t;
}

// The table owns the texts of its entries, so they are released first; once the table is gone
// their handles can no longer be reached.
void free_mappings(mm_handle t) {
  if (!t) return;
  for (int32_t i = 0, n = tab_count(t); i < n; ++i) {
    xfer_mapping m = mapping_at(t, i);
    xfer_text_free(&m.text);
  }
  tab_destroy(t);
}

// Releases from the inside out: the mappings and their texts, the descriptor's own texts, then the
// table. A 0 handle is accepted, since a concept or descriptor may have no table.
void free_descriptors(mm_handle t) {
  if (!t) return;
  for (int32_t i = 0, n = tab_count(t); i < n; ++i) {
    xfer_descriptor d = descriptor_at(t, i);
    free_mappings(d.mappings);
    for (mm_handle *x : {&d.prefix, &d.suffix, &d.field_text}) xfer_text_free(x);
  }
  tab_destroy(t);
}

// Gives the copy a text of its own, so that source and copy can be freed independently. No text
// stays 0.
mm_handle text_dup(mm_handle h) { return h ? xfer_text_new(xfer_text(h)) : 0; }

// ---- The file's values -----------------------------------------------------------------

void put_bool(fic_ref *f, int16_t v) {
  // Any nonzero flag is stored as 1, because body_parser::boolean refuses everything but "0" and
  // "1" when the file is read back.
  int16_t b = v ? 1 : 0;
  fic_write_value(f, &b, bool_to_str);
}
void put_uint(fic_ref *f, uint16_t v) { fic_write_value(f, &v, uint_to_str); }
void put_int(fic_ref *f, int16_t v) { fic_write_value(f, &v, int_to_str); }
void put_udint(fic_ref *f, uint32_t v) { fic_write_value(f, &v, udint_to_str); }
void put_dreal(fic_ref *f, double v) { fic_write_value(f, &v, dreal_to_str); }

// Every defect of a parameter file's body ends here with the same error code. As it never returns,
// the checks below need no path for going on with a bad value.
[[noreturn]] void bad() { err_raise(XFER_ERR_PARAMS); }

// The staged types hold plain values and no memory handles, so a parse that stops halfway leaves
// no table or text block to release. contents_from turns them into handles once the whole body is
// known to be valid.
struct staged_mapping {
  uint32_t value = 0;
  std::string text;
  int16_t transferred = 0;
};
struct staged_descriptor {
  uint32_t attr = 0;
  std::string prefix, suffix;
  int16_t length = 0, transferred = 0;
  bool has_table = false;
  std::vector<staged_mapping> mappings;
};
struct staged_concept {
  uint32_t comp = 0;
  std::string header, footer, name;
  int16_t transferred = 0;
  std::vector<staged_descriptor> descriptors;
};
struct staged_body {
  int16_t fixed = 0, single = 0, old_field = 0;
  uint16_t unit = 0;
  double hratio = 0, vratio = 0;
  std::string file_header, file_footer, seps[5];
  std::vector<staged_concept> concepts;
};

// A cursor over the bytes of the body. The index at never passes the end, which keeps the unsigned
// subtraction in left() from wrapping to a huge count.
struct body_parser {
  const std::vector<uint8_t> &bytes;
  size_t at = 0;

  size_t left() const { return bytes.size() - at; }
  // Reads a length byte and that many characters: 03 '1' '2' '3' gives "123" and moves the cursor
  // by 4. The numbers of the body are stored as such texts too, so the other readers are built on
  // this one.
  std::string pstring() {
    if (!left()) bad();
    size_t n = bytes[at++];
    if (n > left()) bad();
    std::string s(reinterpret_cast<const char *>(&bytes[at]), n);
    at += n;
    return s;
  }
  int16_t boolean() {
    std::string s = pstring();
    if (s != "0" && s != "1") bad();
    return s == "1";
  }
  // The text is checked before it is converted, so a malformed number raises an error instead of
  // leaving the 0 set beforehand. The other number readers follow the same pattern.
  uint16_t uint() {
    std::string s = pstring();
    if (!valid_uint(s.c_str())) bad();
    uint16_t v = 0;
    str_to_uint(&v, s.c_str());
    return v;
  }
  int16_t sint() {
    std::string s = pstring();
    if (!valid_int(s.c_str())) bad();
    int16_t v = 0;
    str_to_int(&v, s.c_str());
    return v;
  }
  uint32_t udint() {
    std::string s = pstring();
    if (!valid_udint(s.c_str())) bad();
    uint32_t v = 0;
    str_to_udint(&v, s.c_str());
    return v;
  }
  double dreal() {
    std::string s = pstring();
    if (!valid_dreal(s.c_str())) bad();
    double v = 0;
    str_to_dreal(&v, s.c_str());
    return v;
  }
  std::string separator(uint16_t list) {
    std::string s = xfer_separator_decode(pstring(), list);
    // The limit applies to the decoded text: one stored byte can expand to a token of several
    // characters, so the stored length says nothing about the final one.
    if (s.size() > XFER_SEPARATOR_MAX) bad();
    return s;
  }
  // A count of entries of at least min_bytes each: never more than the
  // bytes left can hold.
  uint32_t count(size_t min_bytes) {
    uint32_t n = udint();
    // Dividing the bytes left avoids the overflow that n * min_bytes could have. With 100 bytes
    // left and 5 per mapping, 20 entries pass and 21 raise, before any loop or allocation depends
    // on the count.
    if (n > left() / min_bytes) bad();
    return n;
  }
};

// The least bytes of a stored mapping, descriptor and concept.
constexpr size_t MIN_MAPPING = 2 + 1 + 2;
// A number takes at least 2 bytes, its length byte and one digit, and an empty text takes 1. So a
// descriptor needs 2 for its number, 1 each for prefix and suffix, and 2 each for length, flag and
// mapping count: 10. If the layout changes these must follow, since too high a minimum would
// refuse valid files.
constexpr size_t MIN_DESCRIPTOR = 2 + 1 + 1 + 2 + 2 + 2;
// In order: concept number, header, footer, name, flag and descriptor count, 9 bytes in all.
constexpr size_t MIN_CONCEPT = 2 + 1 + 1 + 1 + 2 + 2;

// The attribute lookup in parse_body is not told the concept, so this check keeps a file from
// attaching an attribute of one concept to another.
bool attr_of_concept(uint32_t comp, uint32_t attr) {
  for (uint32_t a : sc_list(comp, COMP::ppmattr))
    if (a == attr) return true;
  return false;
}

// Finds the coded value in the old layout, which stores the value's transfer number instead of the
// value itself. An unknown number raises through bad(), so there is no return for that case.
uint32_t value_by_transfer_no(uint32_t attr, uint16_t no) {
  for (uint32_t d : sc_list(attr, ATTR::ppmval_possible))
    if (sc16(d, DOMAINE::no_ress_trans) == no) return d;
  bad();
}

// Reads the fields in exactly the order xfer_params_write puts them, so the two must change
// together. The old layout differs in two places: a signed number follows the ratios, and mappings
// name their value by transfer number. Nothing outside the returned structure is touched, so an
// error leaves the caller's record as it was.
staged_body parse_body(const std::vector<uint8_t> &bytes, bool old) {
  body_parser p{bytes};
  staged_body b;
  b.fixed = p.boolean();
  b.single = p.boolean();
  b.unit = p.uint();
  if (b.unit > XFER_UNIT_PIXEL) bad();
  b.hratio = p.dreal();
  b.vratio = p.dreal();
  if (old) b.old_field = p.sint();
  b.file_header = p.separator(XFER_LIST_HEADER_TOKENS);
  b.file_footer = p.separator(XFER_LIST_HEADER_TOKENS);
  for (std::string &s : b.seps) s = p.separator(XFER_LIST_SEPARATOR_TOKENS);
  uint32_t nc = p.count(MIN_CONCEPT);
  std::set<uint32_t> concepts_seen;
  for (uint32_t i = 0; i < nc; ++i) {
    staged_concept c;
    c.comp = schema_relation_by_id(p.udint());
    // An unknown concept number gives 0 and is refused, as is a concept listed twice, so the
    // contents hold at most one entry per concept.
    if (!c.comp || !concepts_seen.insert(c.comp).second) bad();
    c.header = p.separator(XFER_LIST_HEADER_TOKENS);
    c.footer = p.separator(XFER_LIST_HEADER_TOKENS);
    c.name = p.pstring();
    c.transferred = p.boolean();
    uint32_t nd = p.count(MIN_DESCRIPTOR);
    std::set<uint32_t> attrs_seen;
    for (uint32_t j = 0; j < nd; ++j) {
      staged_descriptor d;
      d.attr = schema_attribute_by_id(0, p.udint());
      // The order of the tests matters: the attribute must exist before its concept is checked,
      // and it is entered in the set last. A repeated attribute makes the insertion fail and
      // refuses the file.
      if (!d.attr || !attr_of_concept(c.comp, d.attr) || !attrs_seen.insert(d.attr).second) bad();
      d.prefix = p.separator(XFER_LIST_SEPARATOR_TOKENS);
      d.suffix = p.separator(XFER_LIST_SEPARATOR_TOKENS);
      d.length = p.sint();
      d.transferred = p.boolean();
      uint32_t nm = p.count(MIN_MAPPING);
      d.has_table = nm > 0;
      for (uint32_t k = 0; k < nm; ++k) {
        staged_mapping m;
        if (old) {
          // The coded value's transfer number, unsigned 16 bits.
          uint16_t no = p.uint();
          m.value = no == 0 ? 0 : value_by_transfer_no(d.attr, no);
        } else {
          std::string v = p.pstring();
          // "X" leaves the value at 0, the mapping for an empty attribute; anything else must be
          // the number of a possible value of this attribute.
          if (v != "X") {
            if (!valid_udint(v.c_str())) bad();
            uint32_t n = 0;
            str_to_udint(&n, v.c_str());
            // The lookup raises its own error for an unknown value. It is caught here and
            // replaced, so the caller sees the one code for a damaged parameter file.
            err_code c = err_protect([&] { m.value = xfer_possible_value_by_id(d.attr, n); });
            if (c) bad();
          }
        }
        m.text = p.pstring();
        m.transferred = p.boolean();
        d.mappings.push_back(std::move(m));
      }
      c.descriptors.push_back(std::move(d));
    }
    b.concepts.push_back(std::move(c));
  }
  // Bytes left over after the last concept mean that the file does not have the layout it was read
  // with, so it is refused even though every field was valid.
  if (p.left()) bad();
  return b;
}

// Builds the handle form of a parsed body. The returned table owns every text and table below it
// and is released with xfer_contents_free.
mm_handle contents_from(const staged_body &b) {
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(xfer_concept));
  for (const staged_concept &sc : b.concepts) {
    xfer_concept c;
    c.comp = sc.comp;
    c.header = xfer_text_new(sc.header);
    c.footer = xfer_text_new(sc.footer);
    c.name = xfer_text_new(sc.name);
    c.transferred = sc.transferred;
    tab_create(&c.descriptors, 0, sizeof(xfer_descriptor));
    for (const staged_descriptor &sd : sc.descriptors) {
      xfer_descriptor d;
      d.attr = sd.attr;
      d.prefix = xfer_text_new(sd.prefix);
      d.suffix = xfer_text_new(sd.suffix);
      d.length = sd.length;
      d.transferred = sd.transferred;
      // The file stores no ranks. Its descriptors keep the order in which they were written, and
      // no sort is made here.
      d.order = -1;
      if (sd.has_table) {
        tab_create(&d.mappings, 0, sizeof(xfer_mapping));
        for (const staged_mapping &sm : sd.mappings) {
          xfer_mapping m;
          m.value = sm.value;
          m.text = xfer_text_new(sm.text);
          m.transferred = sm.transferred;
          tab_insert(d.mappings, -1, &m, 1);
        }
      }
      tab_insert(c.descriptors, -1, &d, 1);
    }
    tab_insert(t, -1, &c, 1);
  }
  return t;
}

// Starts at the current position, just after the version information when called from
// xfer_params_read_file, and goes on until a read returns nothing.
std::vector<uint8_t> read_rest(fic_ref *f) {
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  // A parameter file is small: anything beyond 16 MB is not one.
  constexpr size_t LIMIT = size_t(16) << 20;
  for (;;) {
    uint32_t n = fic_read(f, buf, sizeof buf);
    if (!n) break;
    bytes.insert(bytes.end(), buf, buf + n);
    // Checked after each block, so a huge file is given up at most one 4096-byte block beyond the
    // limit rather than being loaded whole.
    if (bytes.size() > LIMIT) bad();
  }
  return bytes;
}

// A failure of the file itself (not a file that ends early or whose
// sections are damaged): its message comes first.
bool is_file_error(err_code c) { return (c >> 8) == 0x0C && c != 0x0C00 && c != FIC_ERR_PSTRING; }

// Returns -1 when the path has no system form or the file cannot be examined, for instance because
// it does not exist yet. xfer_params_save then has no permissions to respect or to carry over.
int target_mode(fic_ref *f) {
  std::string os;
  if (!pf_os_path(fic_obj(f)->path, &os)) return -1;
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) return -1;
  // The mask drops the file type bits and keeps the permission bits: a regular file with 0100644
  // gives 0644.
  return int(st.st_mode & 07777);
}

void box(uint16_t id) { fw_message_box(nullptr, string_text(id).c_str(), 1, 1, 0); }

}  // namespace

// ---- The record ---------------------------------------------------------------------------

xfer_concept xfer_concept_at(mm_handle t, int32_t i) {
  // The caller gets a copy, so changing its fields does not change the table. The handles in it
  // still belong to the table and must not be freed through the copy unless the table goes too.
  xfer_concept c;
  tab_read(t, i, &c, 1);
  return c;
}

xfer_descriptor xfer_descriptor_at(mm_handle t, int32_t i) {
  xfer_descriptor d;
  tab_read(t, i, &d, 1);
  return d;
}

xfer_mapping xfer_mapping_at(mm_handle t, int32_t i) {
  xfer_mapping m;
  tab_read(t, i, &m, 1);
  return m;
}

// Works on a copy because memory blocks can move when something is allocated, which would leave a
// pointer into the record dangling. Changes take effect with xfer_put.
xfer_params xfer_get(mm_handle h) {
  xfer_params p;
  std::memcpy(static_cast<void *>(&p), mm_deref(h, 0), sizeof p);
  return p;
}

// Overwrites the whole record, so a copy taken before some other function updated the record would
// undo that update. Read it again with xfer_get after such calls.
void xfer_put(mm_handle h, const xfer_params &p) { std::memcpy(mm_deref(h, 1), &p, sizeof p); }

mm_handle xfer_params_new(HWND owner) {
  mm_handle h = mm_alloc(1, sizeof(xfer_params));
  {
    xfer_params p;
    p.kinds = xfer_kinds;
    p.ext_list = xfer_ext_lists;
    p.owner = owner;
    // The record must be filled before the two calls below: both begin by freeing the texts or
    // contents the record already holds, so its handles have to be valid or 0.
    xfer_put(h, p);
  }
  err_code code = err_protect([&] {
    xfer_contents_build(h);
    xfer_params_defaults(h);
  });
  if (code) {
    // Releases whatever was built before the failure, then passes the same error on; the caller
    // never receives a half-built record.
    xfer_params_free(h);
    err_raise(code);
  }
  return h;
}

void xfer_params_defaults(mm_handle h) {
  xfer_params p = xfer_get(h);
  xfer_text_free(&p.file_header);
  xfer_text_free(&p.file_footer);
  for (mm_handle &s : p.separators) xfer_text_free(&s);
  // The cleared handles are stored before anything new is loaded. If a later step raises,
  // xfer_params_free finds zeros instead of texts that were already freed.
  xfer_put(h, p);
  std::string name = list_text(XFER_LIST_DEFAULTS, 0);
  // rfind with position 0 tests the start of the text, so "1" or "1 ..." switches the option on
  // and an empty entry leaves it off.
  int16_t fixed = list_text(XFER_LIST_DEFAULTS, 1).rfind("1", 0) == 0;
  int16_t single = list_text(XFER_LIST_DEFAULTS, 2).rfind("1", 0) == 0;
  uint16_t unit = 0;
  str_to_uint(&unit, list_text(XFER_LIST_DEFAULTS, 3).c_str());
  double hr = 0, vr = 0;
  str_to_dreal(&hr, list_text(XFER_LIST_DEFAULTS, 4).c_str());
  str_to_dreal(&vr, list_text(XFER_LIST_DEFAULTS, 5).c_str());
  mm_handle fh = xfer_text_new(list_text(XFER_LIST_DEFAULTS, 6));
  mm_handle ff = xfer_text_new(list_text(XFER_LIST_DEFAULTS, 7));
  mm_handle seps[5];
  // The five separators are entries 8 to 12 of the defaults list, right after the file header (6)
  // and footer (7).
  for (int i = 0; i < 5; ++i) seps[i] = xfer_text_new(list_text(XFER_LIST_DEFAULTS, uint16_t(8 + i)));
  p = xfer_get(h);
  std::memset(p.name, 0, sizeof p.name);
  std::strncpy(p.name, name.c_str(), sizeof p.name - 1);
  p.fixed_length = fixed;
  p.single_file = single;
  p.unit = unit;
  p.hratio = hr;
  p.vratio = vr;
  p.file_header = fh;
  p.file_footer = ff;
  for (int i = 0; i < 5; ++i) p.separators[i] = seps[i];
  p.modified = 0;
  p.has_file = 0;
  p.old_field = 0;
  xfer_put(h, p);
}

void xfer_contents_build(mm_handle h) {
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(xfer_concept));
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < td.count; ++i) {
    // The schema table is a run of records of equal size, addressed by offset: with first 1000 and
    // size 40, record 2 is at 1080.
    uint32_t comp = td.first + i * td.size;
    if (!sc16(comp, COMP::transferer)) continue;
    xfer_concept c;
    c.comp = comp;
    c.name = xfer_text_new(list_text(sc16(comp, COMP::no_ressource), 4));
    c.transferred = 1;
    c.descriptors = default_descriptors(comp);
    tab_insert(t, -1, &c, 1);
  }
  tab_sort(t, concept_order_cmp);
  // The old contents are freed only once the new table is complete and sorted, so an error while
  // building leaves the record with contents it can still use.
  xfer_params p = xfer_get(h);
  xfer_contents_free(p.contents);
  p.contents = t;
  xfer_put(h, p);
}

void xfer_contents_free(mm_handle t) {
  if (!t) return;
  for (int32_t i = 0, n = tab_count(t); i < n; ++i) {
    xfer_concept c = concept_at(t, i);
    free_descriptors(c.descriptors);
    // This clears the handles in the local copy, not those in the table, which briefly holds freed
    // handles. Nothing may read the table between here and its destruction.
    for (mm_handle *x : {&c.header, &c.footer, &c.name}) xfer_text_free(x);
  }
  tab_destroy(t);
}

mm_handle xfer_contents_copy(mm_handle t) {
  mm_handle out = 0;
  tab_create(&out, 0, sizeof(xfer_concept));
  for (int32_t i = 0, n = tab_count(t); i < n; ++i) {
    xfer_concept c = concept_at(t, i);
    // The plain copy shares all handles with the source. Each one must be replaced below, or
    // freeing both contents would free the same block twice; a new handle field needs the same
    // treatment.
    xfer_concept k = c;
    k.header = text_dup(c.header);
    k.footer = text_dup(c.footer);
    k.name = text_dup(c.name);
    tab_create(&k.descriptors, 0, sizeof(xfer_descriptor));
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      xfer_descriptor d = descriptor_at(c.descriptors, j), e = d;
      e.prefix = text_dup(d.prefix);
      e.suffix = text_dup(d.suffix);
      // The field text is not carried over; 0 keeps the copy from sharing the source's handle.
      e.field_text = 0;
      e.mappings = 0;
      if (d.mappings) {
        tab_create(&e.mappings, 0, sizeof(xfer_mapping));
        for (int32_t k2 = 0, nm = tab_count(d.mappings); k2 < nm; ++k2) {
          xfer_mapping m = mapping_at(d.mappings, k2);
          m.text = text_dup(m.text);
          tab_insert(e.mappings, -1, &m, 1);
        }
      }
      tab_insert(k.descriptors, -1, &e, 1);
    }
    tab_insert(out, -1, &k, 1);
  }
  return out;
}

void xfer_params_free(mm_handle h) {
  if (!h) return;
  // An error while freeing is swallowed, so that callers already handling a failure, such as
  // xfer_params_new, can still raise their original error.
  err_protect([&] {
    xfer_params p = xfer_get(h);
    xfer_text_free(&p.file_header);
    xfer_text_free(&p.file_footer);
    for (mm_handle &s : p.separators) xfer_text_free(&s);
    if (p.has_file && p.file) fic_free(&p.file);
    xfer_contents_free(p.contents);
    mm_free(h, 0);
  });
}

int32_t xfer_count_transferred(mm_handle h) {
  xfer_params p = xfer_get(h);
  int32_t n = 0;
  for (int32_t i = 0, c = tab_count(p.contents); i < c; ++i)
    if (concept_at(p.contents, i).transferred) ++n;
  return n;
}

// ---- Texts and tokens ---------------------------------------------------------------

std::string xfer_list_text(uint16_t list, uint16_t i) {
  char buf[VAL_TEXT_SIZE] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

std::string xfer_string_text(uint16_t id) {
  char buf[512] = {};
  env_load_string(buf, sizeof buf, id);
  return buf;
}

std::string xfer_text(mm_handle h) {
  if (!h) return "";
  const char *s = static_cast<const char *>(mm_deref(h, 0));
  // The search for the end is bounded by the size of the block, so a text without a terminator is
  // not read past its end.
  return std::string(s, strnlen(s, mm_size(h)));
}

mm_handle xfer_text_new(const std::string &s) {
  // An empty text is represented by the handle 0, which xfer_text turns back into an empty string,
  // so callers need no special case in either direction.
  if (s.empty()) return 0;
  mm_handle h = 0;
  str_to_chaine(&h, s.c_str());
  return h;
}

void xfer_text_free(mm_handle *h) {
  if (*h) mm_free(*h, 0);
  *h = 0;
}

const std::vector<std::string> &xfer_tokens(uint16_t list) {
  // The lists are the program's own resources: read once per list.
  static std::map<uint16_t, std::vector<std::string>> tables;
  auto it = tables.find(list);
  if (it != tables.end()) return it->second;
  std::vector<std::string> t;
  // Entry 0 holds the number of tokens and the tokens start at entry 1, so the token with code 0
  // is entry 1.
  int n = std::atoi(list_text(list, 0).c_str());
  for (int i = 0; i < n; ++i) t.push_back(list_text(list, uint16_t(i + 1)));
  // The reference stays valid when other lists are added later, because a std::map does not move
  // its elements.
  return tables.emplace(list, std::move(t)).first->second;
}

// A token's code is its position in the list. When the text is not found, the code is set to the
// number of tokens, which xfer_token_text turns into an empty string.
int16_t xfer_token_code(uint8_t *code, const std::string &text, const std::vector<std::string> &tokens) {
  for (size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i] == text) {
      *code = uint8_t(i);
      return 1;
    }
  *code = uint8_t(tokens.size());
  return 0;
}

std::string xfer_token_text(uint8_t code, const std::vector<std::string> &tokens) {
  return code < tokens.size() ? tokens[code] : std::string();
}

// Replaces each known token by one byte, its code. With the tokens "<A>" and "<B>", the text
// "x<B>y" becomes x, 01, y. A '<' that starts no token is copied as it is and the search goes on
// at the next character, so in "<x<B>" the inner "<B>" is still found.
std::string xfer_separator_encode(const std::string &text, uint16_t list) {
  const std::vector<std::string> &tokens = xfer_tokens(list);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      size_t close = text.find('>', i);
      uint8_t code = 0;
      if (close != std::string::npos && xfer_token_code(&code, text.substr(i, close - i + 1), tokens)) {
        out += char(code);
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// The reverse of the encoding: a byte below the number of tokens is a code, any other byte is
// itself. With two tokens, 00 and 01 expand and 02 stays a character, so the order and number of
// tokens are part of the file format.
std::string xfer_separator_decode(const std::string &bytes, uint16_t list) {
  const std::vector<std::string> &tokens = xfer_tokens(list);
  std::string out;
  for (unsigned char c : bytes) {
    if (c < tokens.size()) out += tokens[c];
    else out += char(c);
  }
  return out;
}

void xfer_separator_write(fic_ref *f, mm_handle text, uint16_t list) {
  std::string bytes = xfer_separator_encode(xfer_text(text), list);
  // A separator is at most 240 characters, so its bytes fit the length byte.
  if (bytes.size() > 255) bytes.resize(255);
  // One length byte followed by the encoded bytes, the form body_parser::pstring reads. An empty
  // separator is the single byte 0.
  uint8_t n = uint8_t(bytes.size());
  fic_write(f, &n, 1);
  if (n) fic_write(f, bytes.data(), n);
}

// Returns the schema record of the possible value, not its number, and raises when the attribute
// has no value with that number.
uint32_t xfer_possible_value_by_id(uint32_t attr, uint32_t v) {
  for (uint32_t d : sc_list(attr, ATTR::ppmval_possible))
    if (sc32(d, DOMAINE::valeur) == v) return d;
  err_raise(XFER_ERR_NO_VALUE);
}

// ---- The parameter file ------------------------------------------------------------

void xfer_params_write(fic_ref *f, mm_handle h) {
  // Files are written with the current kind whatever kind was read, which is how a file in the old
  // layout is converted when it is saved.
  modfile_version_record rec;
  modfile_version_fill(&rec, MODFILE_KIND_TRANSFER);
  modfile_write_section(f, "VERSION", modfile_version_write, &rec);
  xfer_params p = xfer_get(h);
  put_bool(f, p.fixed_length);
  put_bool(f, p.single_file);
  put_uint(f, p.unit);
  put_dreal(f, p.hratio);
  put_dreal(f, p.vratio);
  xfer_separator_write(f, p.file_header, XFER_LIST_HEADER_TOKENS);
  xfer_separator_write(f, p.file_footer, XFER_LIST_HEADER_TOKENS);
  for (mm_handle s : p.separators) xfer_separator_write(f, s, XFER_LIST_SEPARATOR_TOKENS);
  int32_t nc = tab_count(p.contents);
  put_udint(f, uint32_t(nc));
  for (int32_t i = 0; i < nc; ++i) {
    xfer_concept c = concept_at(p.contents, i);
    put_udint(f, sc32(c.comp, COMP::numero));
    xfer_separator_write(f, c.header, XFER_LIST_HEADER_TOKENS);
    xfer_separator_write(f, c.footer, XFER_LIST_HEADER_TOKENS);
    fic_write_pstring(f, xfer_text(c.name).c_str());
    put_bool(f, c.transferred);
    int32_t nd = tab_count(c.descriptors);
    put_udint(f, uint32_t(nd));
    for (int32_t j = 0; j < nd; ++j) {
      xfer_descriptor d = descriptor_at(c.descriptors, j);
      put_udint(f, sc32(d.attr, ATTR::numero));
      xfer_separator_write(f, d.prefix, XFER_LIST_SEPARATOR_TOKENS);
      xfer_separator_write(f, d.suffix, XFER_LIST_SEPARATOR_TOKENS);
      put_int(f, d.length);
      put_bool(f, d.transferred);
      int32_t nm = d.mappings ? tab_count(d.mappings) : 0;
      put_udint(f, uint32_t(nm));
      for (int32_t k = 0; k < nm; ++k) {
        xfer_mapping m = mapping_at(d.mappings, k);
        // The empty case gets a letter instead of a number, so it cannot be confused with a coded
        // value numbered 0.
        if (m.value) put_udint(f, sc32(m.value, DOMAINE::valeur));
        else fic_write_pstring(f, "X");
        fic_write_pstring(f, xfer_text(m.text).c_str());
        put_bool(f, m.transferred);
      }
    }
  }
  p = xfer_get(h);
  p.modified = 0;
  xfer_put(h, p);
}

// Writes to a scratch file beside the real one and puts it in place at the end, so an error while
// writing leaves the existing parameter file untouched. On success the record takes over a new
// reference to the file.
void xfer_params_save(mm_handle h, fic_ref *target) {
  fic_ref scratch = nullptr, replaced = nullptr;
  bool made = false;
  err_code code = err_protect([&] {
    // A target the user may not write is refused before anything is
    // written: the rename would otherwise replace it.
    const int mode = target_mode(target);
    if (mode >= 0 && !(mode & S_IWUSR)) {
      errno = EACCES;
      fic_raise_errno(target);
    }
    fic_scratch_name(&scratch, target);
    fic_open(&scratch, FIC_WRITE);
    // Tells the cleanup that the scratch file exists on disk; it is reset once the replacement has
    // used the file up.
    made = true;
    err_code wc = err_protect([&] { xfer_params_write(&scratch, h); });
    // The file is closed even when writing failed, and the write error is raised first because it
    // is the cause. A failing close counts as a failed save too, since buffered data may not have
    // reached the disk.
    err_code cc = err_protect([&] { fic_close(&scratch); });
    if (wc) err_raise(wc);
    if (cc) err_raise(cc);
    if (mode >= 0) {
      std::string os;
      // The scratch file takes over the permissions of the file it replaces; without this, saving
      // would change them to those of a newly made file.
      if (pf_os_path(fic_obj(&scratch)->path, &os)) ::chmod(os.c_str(), mode_t(mode));
    }
    const std::string path = fic_obj(target)->path;  // the block moves when fic_new allocates
    replaced = fic_new(path.c_str());
    fic_replace(&replaced, &scratch);
    made = false;
  });
  if (scratch) {
    if (made) err_protect([&] { fic_delete(&scratch); });
    fic_free(&scratch);
  }
  xfer_params p = xfer_get(h);
  if (code) {
    if (replaced) fic_free(&replaced);
    // The write clears the modified flag before the file is closed and put in place, so a failure
    // after that has to set it again or the changes would seem saved.
    p.modified = 1;
    xfer_put(h, p);
    err_raise(code);
  }
  char name[256] = {};
  fic_name_part(&replaced, name, sizeof name);
  if (p.has_file && p.file) fic_free(&p.file);
  p.file = replaced;
  p.has_file = 1;
  p.modified = 0;
  std::memset(p.name, 0, sizeof p.name);
  std::strncpy(p.name, name, sizeof p.name - 1);
  xfer_put(h, p);
}

void xfer_params_read(fic_ref *f, mm_handle h, bool old) {
  // Parsing comes before any change, so a damaged file raises while the record still has its old
  // contents. The new handles are built next and the old ones freed last.
  staged_body b = parse_body(read_rest(f), old);
  mm_handle contents = contents_from(b);
  mm_handle fh = xfer_text_new(b.file_header), ff = xfer_text_new(b.file_footer);
  mm_handle seps[5];
  for (int i = 0; i < 5; ++i) seps[i] = xfer_text_new(b.seps[i]);
  xfer_params p = xfer_get(h);
  xfer_contents_free(p.contents);
  xfer_text_free(&p.file_header);
  xfer_text_free(&p.file_footer);
  for (mm_handle &s : p.separators) xfer_text_free(&s);
  p.contents = contents;
  p.file_header = fh;
  p.file_footer = ff;
  for (int i = 0; i < 5; ++i) p.separators[i] = seps[i];
  p.fixed_length = b.fixed;
  p.single_file = b.single;
  p.unit = b.unit;
  p.hratio = b.hratio;
  p.vratio = b.vratio;
  p.old_field = b.old_field;
  // Parameters from the old layout count as modified, because the file on disk does not yet have
  // the current one.
  p.modified = old ? 1 : 0;
  xfer_put(h, p);
}

int16_t xfer_params_read_file(fic_ref *f, mm_handle h) {
  int16_t result = 0;
  bool opened = false, old = false;
  // The body is read into a record of its own: the caller's record changes
  // only when the whole file was read.
  mm_handle staged = 0;
  err_code code = err_protect([&] {
    fic_open(f, FIC_READ);
    opened = true;
    int16_t index = 0;
    modfile_version_record accepted, file;
    if (modfile_read_section(f, "VERSION", modfile_version_read, &file)) {
      // Leaving here gives neither an error code nor a result, so the function returns 0 without
      // showing the read error message.
      if (!modfile_version_check(&file, xfer_kinds, MODFILE_NAME_ZAV, &index, &accepted)) return;
    } else {
      // The attempt to find a VERSION section has moved the position, so the other form of the
      // version record is read from the start again.
      fic_seek(f, 0, FIC_SEEK_SET);
      if (!modfile_version_read_check(f, xfer_kinds, MODFILE_NAME_ZAV, &index, &accepted, &file)) return;
    }
    old = index == 1;
    if (old) box(XFER_STR_SAVE_AGAIN);
    staged = mm_alloc(1, sizeof(xfer_params));
    xfer_put(staged, xfer_params());
    xfer_params_read(f, staged, old);
    result = 1;
  });
  // The close is protected on its own: its failure after a complete read does not turn the result
  // into an error.
  if (opened) err_protect([&] { fic_close(f); });
  if (code) {
    if (staged) xfer_params_free(staged);
    if (is_file_error(code)) fic_show_error();
    box(XFER_STR_READ_ERROR);
    return 0;
  }
  if (!result) {
    if (staged) xfer_params_free(staged);
    return 0;
  }
  // The staged values move into the record.
  xfer_params s = xfer_get(staged);
  char name[256] = {};
  fic_name_part(f, name, sizeof name);
  const std::string path = fic_obj(f)->path;
  // The record gets a reference of its own, so it does not depend on how long the caller keeps f.
  fic_ref own = fic_new(path.c_str());
  xfer_params p = xfer_get(h);
  xfer_contents_free(p.contents);
  xfer_text_free(&p.file_header);
  xfer_text_free(&p.file_footer);
  for (mm_handle &x : p.separators) xfer_text_free(&x);
  if (p.has_file && p.file) fic_free(&p.file);
  // From here the handles belong to the caller's record. The fields not assigned, such as the
  // owner window and the accepted kinds, keep their values.
  p.contents = s.contents;
  p.file_header = s.file_header;
  p.file_footer = s.file_footer;
  for (int i = 0; i < 5; ++i) p.separators[i] = s.separators[i];
  p.fixed_length = s.fixed_length;
  p.single_file = s.single_file;
  p.unit = s.unit;
  p.hratio = s.hratio;
  p.vratio = s.vratio;
  p.old_field = s.old_field;
  p.modified = s.modified;
  p.file = own;
  p.has_file = 1;
  std::memset(p.name, 0, sizeof p.name);
  std::strncpy(p.name, name, sizeof p.name - 1);
  xfer_put(h, p);
  // Frees the block alone and not its contents; xfer_params_free would also release the texts and
  // tables that have just been handed over.
  mm_free(staged, 0);
  return 1;
}

// Writes the record as text, one line per concept with its descriptors indented below. Mappings
// appear as value=text, X stands for the empty case, and a trailing minus marks a mapping that is
// not transferred: "3=abc-".
std::string xfer_params_dump(mm_handle h) {
  xfer_params p = xfer_get(h);
  std::string s;
  char buf[600];
  std::snprintf(buf, sizeof buf, "name '%s' modified %d file %d fixed %d single %d unit %u ratios %g %g\n", p.name,
                p.modified, p.has_file, p.fixed_length, p.single_file, p.unit, p.hratio, p.vratio);
  s += buf;
  s += "file header '" + xfer_text(p.file_header) + "' footer '" + xfer_text(p.file_footer) + "' separators";
  for (mm_handle x : p.separators) s += " '" + xfer_text(x) + "'";
  s += "\n";
  for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
    xfer_concept c = concept_at(p.contents, i);
    s += std::string(sc_str(c.comp, COMP::nom)) + " '" + xfer_text(c.name) + "' " + (c.transferred ? "1" : "0") +
         " header '" + xfer_text(c.header) + "' footer '" + xfer_text(c.footer) + "'\n";
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      xfer_descriptor d = descriptor_at(c.descriptors, j);
      std::snprintf(buf, sizeof buf, "  %s '%s' '%s' %d %d", sc_str(d.attr, ATTR::nom), xfer_text(d.prefix).c_str(),
                    xfer_text(d.suffix).c_str(), d.length, d.transferred);
      s += buf;
      if (d.mappings) {
        s += " [";
        for (int32_t k = 0, nm = tab_count(d.mappings); k < nm; ++k) {
          xfer_mapping m = mapping_at(d.mappings, k);
          s += (k ? " " : "") + (m.value ? std::to_string(sc32(m.value, DOMAINE::valeur)) : std::string("X")) + "=" +
               xfer_text(m.text) + (m.transferred ? "" : "-");
        }
        s += "]";
      }
      s += "\n";
    }
  }
  return s;
}

// Tells whether values of the attribute can be carried as text. Connectors and the listed kinds
// cannot, heights and coordinates always can, and for the rest the answer is whether the type has
// a procedure in the column proc_col, so it can differ between one direction and the other.
bool xfer_attr_carries(uint32_t attr, uint32_t proc_col) {
  uint32_t t = sc32(attr, ATTR::pmtype);
  if (!t || sc16(t, TYPE::is_connecteur)) return false;
  switch (sc16(t, TYPE::define)) {
    case VAL_CONN_1:
    case VAL_CONN_N:
    case VAL_CHOIX:
    case VAL_ROLE:
    case VAL_CODE:
    case VAL_PRINT:
      return false;
    case VAL_HM:
    case VAL_COORD_X:
    case VAL_COORD_Y:
      return true;
    default:
      return bd_type_proc(t, proc_col) != nullptr;
  }
}
