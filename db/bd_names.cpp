// Occurrence names: key records (an occurrence described by the values of
// a key, following key links to the occurrences they designate), display
// names of occurrences and of their attributes (the identifying key's
// values in display order joined by ", "), levelled names (levels
// introduced by 0x7F, digit, 0x7F) and the text form of relation
// identifiers (procedure 97).
//
// Key links may form cycles in the data (a w whose parent chain comes back
// to itself): both the key records and the display names keep the chain of
// occurrences they are expanding and do not expand an occurrence that is
// already on it, and they stop at a fixed nesting depth, so that they
// always end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_text.h"

using namespace schema_col;

namespace {

// Deepest chain of key links followed (a guard for the stack; real key
// chains are a few levels deep).
constexpr size_t NAMES_MAX_NESTING = 128;

bool rec_named(uint32_t rec, uint32_t col, const char *name) {
  return rec && std::strcmp(sc_str(rec, col), name) == 0;
}

bool type_is_connector(uint32_t type) { return type && sc16(type, TYPE::is_connecteur) != 0; }

uint16_t type_define(uint32_t type) { return type ? sc16(type, TYPE::define) : 0; }

bool on_chain(const std::vector<mm_handle> &chain, mm_handle h) {
  for (mm_handle x : chain)
    if (x == h) return true;
  return false;
}

// The first occurrence linked to occ through attr (the first row of the
// standard join program); false when none.
bool join_first(const bd_value *occ, uint32_t attr, bd_value *out) {
  if (occ->null1 || !attr) return false;
  bd_value from = *occ;
  bd_value role = qp_rec_value(attr);
  *out = bd_value_occ(0);
  qp_cursor_guard c(qp_open(qp_std_join, &from, &role, out));
  bool found = c.next() != 0;
  c.close();
  return found && !out->null1;
}

uint32_t occ_relation(const bd_value *occ) {
  mm_handle h = occ->h1();
  return bd_occ_relation(&h);
}

// ---- Key records ------------------------------------------------------------

struct kr_builder {
  std::vector<bd_key_entry> entries;
  std::vector<mm_handle> chain;   // occurrences whose key is being expanded
};

// Releases the references the entries took: bd_value_unshare took one for
// out-of-line data only, so an entry holding an occurrence handle (a
// reference component without an identity companion) gives none back.
void kr_release(std::vector<bd_key_entry> &entries) {
  for (bd_key_entry &e : entries)
    if (!e.pair.null1 && e.pair.domain && sc16(e.pair.domain, TYPE::is_handle) && e.pair.h1())
      mm_free(e.pair.h1(), 0);
  entries.clear();
}

// Adds attribute attr of occ at depth + 1: its value, or the identifying
// key of the occurrence it designates.
void kr_add(kr_builder &b, const bd_value &occ, uint32_t attr, uint16_t depth) {
  uint16_t d = static_cast<uint16_t>(depth + 1);
  if (uint32_t conn = sc32(attr, ATTR::pmconn_cle)) {
    bd_value linked;
    if (!join_first(&occ, conn, &linked)) return;
    mm_handle h = linked.h1();
    if (on_chain(b.chain, h) || b.chain.size() >= NAMES_MAX_NESTING) return;
    uint32_t key = schema_relation_ident_key(occ_relation(&linked));
    b.chain.push_back(h);
    for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) kr_add(b, linked, sc32(ac, ATTR_COLL::pmattr), d);
    b.chain.pop_back();
    return;
  }
  bd_key_entry e;
  std::memset(static_cast<void *>(&e), 0, sizeof e);
  e.depth = d;
  e.attr = attr;
  e.pair = bd_value();
  bd_occ_attr_values(&occ, attr, &e.pair);
  bd_value_unshare(&e.pair, 200);
  b.entries.push_back(e);
}

// ---- Display names -------------------------------------------------------------

struct name_ctx {
  char *out;
  uint16_t size;
  uint16_t flags;
  const bd_value *context;
  unsigned counter;
  std::vector<mm_handle> chain;   // occurrences whose name is being written
};

// Appends one attribute text: ", " first when the output is not empty,
// each character only while the length is below size - 1.
void name_append(name_ctx &c, const char *text) {
  if (!*text || c.size == 0) return;
  size_t len = std::strlen(c.out);
  size_t room = c.size - 1u;
  if (len) {
    if (len < room) c.out[len++] = ',';
    if (len < room) c.out[len++] = ' ';
  }
  for (const char *p = text; *p && len < room; ++p) c.out[len++] = *p;
  c.out[len] = 0;
}

void attr_text(name_ctx &c, const bd_value &occ, uint32_t attr);

void occ_name(name_ctx &c, const bd_value &occ) {
  if (occ.null1) return;
  mm_handle h = occ.h1();
  uint32_t rel = occ_relation(&occ);
  if (c.counter != 1) {
    if (rec_named(rel, COMP::nom, "projet")) return;
    if (!(c.flags & 1) && rec_named(rel, COMP::nom, "repres_zelmor")) return;
    if (c.context && !c.context->null1 && c.context->h1() == h) return;
  }
  if (on_chain(c.chain, h) || c.chain.size() >= NAMES_MAX_NESTING) return;
  uint32_t slots[10] = {};
  for (uint32_t ac : sc_list(schema_relation_ident_key(rel), COLL::ppmattr_coll)) {
    uint16_t order = sc16(ac, ATTR_COLL::ordre_aff);
    if (order < 10) slots[order] = sc32(ac, ATTR_COLL::pmattr);
  }
  c.chain.push_back(h);
  for (uint32_t attr : slots)
    if (attr) attr_text(c, occ, attr);
  c.chain.pop_back();
}

// The first line of a text handle (up to the line-break text).
void first_line(char *out, mm_handle h) {
  out[0] = 0;
  if (!h) return;
  const char *text = static_cast<const char *>(mm_deref(h, 0));
  size_t n = strnlen(text, mm_size(h));
  const char *lb = env_linebreak();
  if (*lb) {
    const char *end = std::strstr(text, lb);
    if (end && size_t(end - text) < n) n = size_t(end - text);
  }
  if (n > VAL_TEXT_MAX) n = VAL_TEXT_MAX;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The text of a relation or attribute identifier: the relation's name, or
// the attribute's relation's name, "." and the attribute's name; the
// number itself when it names neither.
void identifier_text(char *out, uint32_t id) {
  if (uint32_t rel = schema_relation_by_id(id)) {
    env_table_string(out, VAL_TEXT_SIZE, sc16(rel, COMP::no_ressource), 0);
    return;
  }
  if (uint32_t attr = schema_attribute_by_id(0, id)) {
    char name[VAL_TEXT_SIZE];
    env_table_string(out, VAL_TEXT_SIZE, sc16(sc32(attr, ATTR::pmcomp), COMP::no_ressource), 0);
    env_table_string(name, VAL_TEXT_SIZE, sc16(attr, ATTR::no_ressource), 0);
    txt_cat_n(out, ".", VAL_TEXT_SIZE);
    txt_cat_n(out, name, VAL_TEXT_SIZE);
    return;
  }
  std::snprintf(out, VAL_TEXT_SIZE, "%lu", static_cast<unsigned long>(id));
}

// The display text of a stored value of attr.
void value_text(char *text, const bd_value &v, uint32_t attr, uint16_t flags) {
  uint32_t type = v.domain ? v.domain : sc32(attr, ATTR::pmtype);
  uint16_t define = type_define(type);
  text[0] = 0;
  if (define == VAL_TEXTE) {
    first_line(text, v.h1());
    return;
  }
  if (rec_named(attr, ATTR::nom, "nom_hierar")) {
    uvo_path_text(text, v.h1());
    return;
  }
  if (auto fn = reinterpret_cast<val_to_str_proc>(bd_type_proc(type, TYPE::pmto_str))) {
    fn(text, v.data1);
  } else {
    bd_value plain = v;
    plain.domain = type;
    bd_value_to_text(text, &plain, 0);
  }
  sc_list_view coded = sc_list(attr, ATTR::ppmval_possible);
  if (!coded.empty()) {
    uint32_t n = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
    for (uint32_t d : coded)
      if (sc32(d, DOMAINE::valeur) == n) {
        env_table_string(text, VAL_TEXT_SIZE, sc16(d, DOMAINE::no_ress_trans), (flags & 2) ? 1 : 0);
        return;
      }
    return;
  }
  if (define == VAL_DOMAINE) identifier_text(text, v.h1());
}

void attr_text(name_ctx &c, const bd_value &occ, uint32_t attr) {
  ++c.counter;
  if (uint32_t conn = sc32(attr, ATTR::pmconn_cle)) attr = conn;
  if (type_is_connector(sc32(attr, ATTR::pmtype))) {
    bd_value linked;
    if (join_first(&occ, attr, &linked)) {
      occ_name(c, linked);
    } else if (rec_named(attr, ATTR::nom, "le_item_commun")) {
      uint32_t other = schema_relation_attr_by_name(sc32(attr, ATTR::pmcomp), "le_structure");
      if (other && join_first(&occ, other, &linked)) occ_name(c, linked);
    }
    return;
  }
  bd_value v;
  bd_value from = occ;
  if (qp_compiling())
    bd_call_consulter(&from, attr, &v);   // what bd_consulter does at once; not into the caller's program
  else
    qp_op(bd_consulter, &from, qp_rec(attr), &v);
  if (v.null1) return;
  char text[VAL_TEXT_SIZE];
  value_text(text, v, attr, c.flags);
  name_append(c, text);
}

// The engine's value text for message templates: half 1 through its
// type's to-text procedure (texts too), nothing for NULL; a type without
// one gets the value's generic text form.
void value_template_text(char *out, const void *value) {
  const bd_value *v = static_cast<const bd_value *>(value);
  if (v->null1) {
    out[0] = 0;
    return;
  }
  if (auto fn = reinterpret_cast<val_to_str_proc>(bd_type_proc(v->domain, TYPE::pmto_str))) {
    fn(out, v->data1);
    return;
  }
  bd_value_to_text(out, v, 0);
}

}  // namespace

// ---- Key records --------------------------------------------------------------

mm_handle bd_key_record_build(const bd_value *occ, uint32_t key) {
  kr_builder b;
  mm_handle kr = 0;
  err_code code = err_protect([&] {
    if (!occ->null1) {
      b.chain.push_back(occ->h1());
      for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) kr_add(b, *occ, sc32(ac, ATTR_COLL::pmattr), 0);
    }
    size_t n = b.entries.size();
    if (n > 0xFFFF) err_raise(MM_ERR_TOO_LARGE);
    kr = mm_alloc(1, static_cast<uint32_t>(sizeof(bd_key_record) + n * sizeof(bd_key_entry)));
    bd_key_record head;
    std::memset(static_cast<void *>(&head), 0, sizeof head);
    head.self = kr;
    head.count = static_cast<uint16_t>(n);
    head.relation = occ->null1 ? 0 : occ_relation(occ);
    head.key = key;
    uint8_t *p = static_cast<uint8_t *>(*mm_lock(kr, 0));
    std::memcpy(p, &head, sizeof head);
    if (n) std::memcpy(p + sizeof head, b.entries.data(), n * sizeof(bd_key_entry));
    mm_unlock(kr, 1);
  });
  if (code) {
    kr_release(b.entries);
    err_raise(code);
  }
  return kr;
}

bd_key_record bd_key_record_header(mm_handle kr) {
  bd_key_record head;
  std::memcpy(&head, mm_deref(kr, 0), sizeof head);
  return head;
}

bd_key_entry bd_key_record_entry(mm_handle kr, uint16_t i) {
  bd_key_entry e;
  std::memcpy(&e, static_cast<const uint8_t *>(mm_deref(kr, 0)) + sizeof(bd_key_record) + i * sizeof(bd_key_entry),
              sizeof e);
  return e;
}

void bd_key_record_free(mm_handle kr) {
  if (!kr) return;
  uint16_t n = bd_key_record_header(kr).count;
  std::vector<bd_key_entry> entries;
  entries.reserve(n);
  for (uint16_t i = 0; i < n; ++i) entries.push_back(bd_key_record_entry(kr, i));
  mm_free(kr, 0);
  kr_release(entries);
}

void bd_key_record_values_text(mm_handle kr, char *out, uint16_t size) {
  if (!size) return;
  out[0] = 0;
  if (!kr) return;
  uint16_t n = bd_key_record_header(kr).count;
  if (!n) return;
  uint16_t first = bd_key_record_entry(kr, 0).depth;
  uint16_t skip = first == 1 ? 2 : first;
  uint16_t cap = size < VAL_TEXT_SIZE ? size : uint16_t(VAL_TEXT_SIZE);
  for (uint16_t i = 0; i < n; ++i) {
    bd_key_entry e = bd_key_record_entry(kr, i);
    if (e.depth == skip) continue;
    char text[VAL_TEXT_SIZE];
    bd_value_to_text(text, &e.pair, 0);
    if (out[0]) txt_cat_n(out, " ", cap);
    txt_cat_n(out, text, cap);
  }
}

// ---- Display names ----------------------------------------------------------------

void bd_occ_name_text(char *out, const bd_value *occ, const bd_value *context, uint16_t flags, uint16_t size) {
  if (!size) return;
  out[0] = 0;
  name_ctx c{out, size, flags, context, 1, {}};
  occ_name(c, *occ);
}

void bd_attr_name_text(char *out, const bd_value *occ, uint32_t attr, uint16_t flags, uint16_t size) {
  if (!size) return;
  out[0] = 0;
  if (occ->null1 || !attr) return;
  name_ctx c{out, size, flags, nullptr, 0, {}};
  c.chain.push_back(occ->h1());
  attr_text(c, *occ, attr);
}

// ---- Levelled names ----------------------------------------------------------------

mm_handle uvo_path_join(mm_handle text, const char *separator) {
  std::string src;
  if (text) {
    const char *p = static_cast<const char *>(mm_deref(text, 0));
    src.assign(p, strnlen(p, mm_size(text)));
  }
  std::string sep = separator ? separator : "";
  mm_handle out = mm_alloc(1, 1);
  static_cast<char *>(mm_deref(out, 1))[0] = 0;
  err_code code = err_protect([&] {
    size_t len = src.size();
    size_t pos = 0;
    bool first = true;
    while (pos <= len) {
      size_t end = src.find('\x7f', pos);
      if (end == std::string::npos) end = len;
      std::string piece = src.substr(pos, end - pos);
      if (!first) uvo_text_append(out, sep.c_str());
      uvo_text_append(out, piece.c_str());
      first = false;
      pos = end + 3;
    }
  });
  if (code) {
    mm_free(out, 0);
    err_raise(code);
  }
  return out;
}

void uvo_path_text(char *out, mm_handle text) {
  out[0] = 0;
  if (!text) return;
  mm_handle joined = uvo_path_join(text, "/");
  const char *p = static_cast<const char *>(mm_deref(joined, 0));
  txt_copy_n(out, p, VAL_TEXT_SIZE);
  mm_free(joined, 0);
}

void cc_no_comp_to_str(char *out, const void *relation_id) {
  uint32_t id;
  std::memcpy(&id, relation_id, 4);
  uint32_t rel = schema_relation_by_id(id);
  if (!rel) {
    std::snprintf(out, VAL_TEXT_SIZE, "%lu", static_cast<unsigned long>(id));
    return;
  }
  uvo_concept_name_text(out, &rel);
}

void bd_names_init() { txt_bd_value_to_str_hook = value_template_text; }

void bd_names_term() {
  if (txt_bd_value_to_str_hook == value_template_text) txt_bd_value_to_str_hook = nullptr;
}
