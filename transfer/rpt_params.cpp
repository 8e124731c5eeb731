// Report parameters: the record, its contents built from the schema, the
// defaults, the scopes and the parameter file.
#include "transfer/rpt_params.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/prn.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/modfile.h"
#include "notation/symb_db.h"
#include "db/schema_lookup.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_shell.h"
#include "platform/kernel.h"

using namespace schema_col;

namespace {

// ---- Texts ----------------------------------------------------------------------------

std::string list_text(uint16_t list, uint16_t i) {
  // The zeroed buffer makes the result an empty string if the call writes nothing into it.
  char buf[VAL_TEXT_SIZE] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

// Text that does not start with a number counts as 0, since atoi reports no error; callers
// therefore get order, width or flag 0 from such an entry.
int list_number(uint16_t list, uint16_t i) { return std::atoi(list_text(list, i).c_str()); }

// The caller owns the handle returned and gives it back through text_free.
mm_handle text_new(const std::string &s) {
  mm_handle h = 0;
  str_to_chaine(&h, s.c_str());
  return h;
}

// A null handle reads as the empty string, so callers can print or store an unset text without
// testing it first.
std::string text_of(mm_handle h) {
  if (!h) return "";
  char buf[VAL_TEXT_SIZE] = {};
  chaine_to_str(buf, &h);
  return buf;
}

// Clearing the handle makes a second call harmless. Only the caller's variable is cleared: when it
// belongs to a copy of the record or of a table entry, that copy has to be written back.
void text_free(mm_handle *h) {
  if (*h) mm_free(*h, 0);
  *h = 0;
}

// ---- Schema ---------------------------------------------------------------------------

uint16_t type_define(uint32_t attr) {
  // An attribute without a type yields 0, which the callers compare with the VAL_ codes like any
  // other type.
  uint32_t t = sc32(attr, ATTR::pmtype);
  return t ? sc16(t, TYPE::define) : 0;
}

bool named(uint32_t rec, uint32_t col, const char *name) { return std::strcmp(sc_str(rec, col), name) == 0; }

// The concept at the far end of a link attribute.
uint32_t link_target(uint32_t attr) {
  uint32_t dir = sc32(attr, ATTR::pmdir);
  return dir ? sc32(dir, DIR::pmcomp_dest) : 0;
}

bool is_model_or_project(uint32_t comp) {
  return comp && (named(comp, COMP::nom, "projet") || named(comp, COMP::nom, "repres_zelmor"));
}

int16_t subcol_order_cmp(const void *a, const void *b) {
  // The keys are compared rather than subtracted, so the int16_t result cannot overflow for orders
  // far apart.
  const rpt_subcol *x = static_cast<const rpt_subcol *>(a), *y = static_cast<const rpt_subcol *>(b);
  return int16_t(x->order < y->order ? -1 : x->order > y->order ? 1 : 0);
}

// The sub-columns of a single link into comp: the components of comp's
// identifying key that are displayed and reported or references, leaving
// out references to the project or the model.
mm_handle key_subcols(uint32_t comp) {
  // With comp or its key missing the loop has nothing to add, and the caller still gets an empty
  // table to own. free_subcols releases it.
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(rpt_subcol));
  uint32_t key = comp ? schema_relation_ident_key(comp) : 0;
  for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
    int16_t shown = sc_i16(ac, ATTR_COLL::ordre_aff);
    uint32_t a = sc32(ac, ATTR_COLL::pmattr);
    // An ordre_aff of -1 marks a component that is not displayed. Other values become the column's
    // sort order.
    if (shown == -1 || !a) continue;
    uint32_t ref = sc32(a, ATTR::pmconn_cle);
    // A reference stays in even when it is not marked as reported, because it helps to identify
    // the linked record.
    if (!sc16(a, ATTR::rapporter) && !ref) continue;
    if (ref && is_model_or_project(link_target(ref))) continue;
    rpt_subcol s;
    s.width = 100;
    s.order = shown;
    s.kind = 1;
    s.attr = a;
    tab_insert(t, -1, &s, 1);
  }
  tab_sort(t, subcol_order_cmp);
  return t;
}

// The sub-columns of a multi-valued link: one per entry of its list (the
// entries whose list is the link; each shows its element attribute).
mm_handle list_subcols(uint32_t attr) {
  mm_handle t = 0;
  tab_create(&t, 0, sizeof(rpt_subcol));
  // Width and order come from the entry's own string list: text 0 is the width and text 1 the
  // order, so texts "40" and "2" give a column of width 40 sorted at 2.
  for (uint32_t el : sc_list(attr, ATTR::ppmliste)) {
    uint32_t shown = sc32(el, ELEM_LISTE::pmelem_liste);
    if (!shown) continue;
    uint16_t list = sc16(el, ELEM_LISTE::no_ressource);
    rpt_subcol s;
    s.width = uint16_t(list_number(list, 0));
    s.order = int16_t(list_number(list, 1));
    s.attr = shown;
    uint16_t d = type_define(shown);
    // The name is tested before the type, so this attribute gets the common-item kind whatever its
    // type is.
    if (named(shown, ATTR::nom, "le_item_commun")) s.kind = RPT_K_COMMON;
    else if (d == VAL_CHOIX) s.kind = RPT_K_CHOICE;
    else if (d == VAL_CONN_1) {
      s.kind = RPT_K_LINK;
      // Nesting stops here: key_subcols fills in no sub-columns of its own, so a multi-valued link
      // has at most two levels of tables below its descriptor.
      s.subcols = key_subcols(link_target(shown));
    } else s.kind = RPT_K_PLAIN;
    tab_insert(t, -1, &s, 1);
  }
  tab_sort(t, subcol_order_cmp);
  return t;
}

// Adds the descriptors of comp's reported attributes; with a link, those
// of the linked concept shown in its place (without the attribute that
// leads back and the model's component list).
void add_attribute_descriptors(mm_handle table, uint32_t comp, uint32_t link, uint32_t back) {
  // The order of insertion is the schema's. The descriptors are sorted later, once
  // rpt_params_defaults or apply_body has given them an order.
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    if (!sc16(a, ATTR::rapporter)) continue;
    // This filter applies only to an expanded concept. Without the test on back, the linked
    // concept would list the attribute that leads straight back to the one being described.
    if (link && ((back && sc32(a, ATTR::pmcoll_dir_type) == back) || sc32(a, ATTR::numero) == 2131)) continue;
    rpt_descriptor d;
    d.attr = a;
    d.link = link;
    uint16_t def = type_define(a);
    // The two special cases go by concept and attribute name and must come before the type tests,
    // which would otherwise give these attributes an ordinary kind.
    if (named(comp, COMP::nom, "structure") && named(a, ATTR::nom, "le_noeud_struct")) d.kind = RPT_K_TREE;
    else if (named(comp, COMP::nom, "sous_struct") && named(a, ATTR::nom, "le_item_commun")) d.kind = RPT_K_COMMON;
    else if (def == VAL_CHOIX) d.kind = RPT_K_CHOICE;
    else if (def == VAL_CONN_N) {
      d.kind = RPT_K_MULTI;
      d.subcols = list_subcols(a);
    } else if (def == VAL_CONN_1) {
      uint32_t dir = sc32(a, ATTR::pmdir);
      uint32_t rev = dir ? sc32(dir, DIR::pmdir_dest) : 0;
      // A single link whose reverse direction has an attribute stays one column, with the linked
      // concept's key as sub-columns. Without such an attribute the linked concept's own
      // attributes take its place.
      if (rev && sc32(rev, DIR::pmattr)) {
        d.kind = RPT_K_LINK;
        d.subcols = key_subcols(sc32(rev, DIR::pmcomp_orig));
      } else {
        // Shown in place: one level only (a descriptor records one link).
        if (!link && dir) add_attribute_descriptors(table, sc32(dir, DIR::pmcomp_dest), a, sc32(dir, DIR::pmcoll_dir));
        // The link attribute itself gets no descriptor on this branch. Inside an expansion, or
        // when it has no direction, it adds nothing at all, which also bounds the recursion.
        continue;
      }
    } else d.kind = RPT_K_PLAIN;
    tab_insert(table, -1, &d, 1);
  }
}

void free_subcols(mm_handle t) {
  if (!t) return;
  // Nested tables are freed before the table that holds their handles, since those handles can no
  // longer be read once it is destroyed.
  for (int32_t i = 0, n = tab_count(t); i < n; ++i) {
    rpt_subcol s;
    tab_read(t, i, &s, 1);
    free_subcols(s.subcols);
  }
  tab_destroy(t);
}

void free_descriptor(rpt_descriptor *d) {
  // Frees what the descriptor owns, not its slot in the table: the caller destroys the table or
  // deletes the entry.
  text_free(&d->field_name);
  free_subcols(d->subcols);
  d->subcols = 0;
}

rpt_concept concept_at(mm_handle concepts, int32_t i) {
  // The result is a copy, so changed flags or orders need a tab_write. The descriptors handle in
  // it still names the stored table, so changes made through that handle take effect at once.
  rpt_concept c;
  tab_read(concepts, i, &c, 1);
  return c;
}

int16_t descriptor_order_cmp(const void *a, const void *b) {
  const rpt_descriptor *x = static_cast<const rpt_descriptor *>(a), *y = static_cast<const rpt_descriptor *>(b);
  return int16_t(x->order < y->order ? -1 : x->order > y->order ? 1 : 0);
}

int16_t concept_scope_cmp(const void *a, const void *b) {
  // Available concepts come first whatever their order: an available one with order 9000 precedes
  // an unavailable one with order 0. Order decides only within each group.
  const rpt_concept *x = static_cast<const rpt_concept *>(a), *y = static_cast<const rpt_concept *>(b);
  bool ax = x->flags & RPT_C_AVAILABLE, ay = y->flags & RPT_C_AVAILABLE;
  if (ax != ay) return ax ? -1 : 1;
  return int16_t(x->order < y->order ? -1 : x->order > y->order ? 1 : 0);
}

// The three scopes (names loaded once).
rpt_scope scope_table[3] = {{0, "", 0}, {1, "", 0}, {2, "", 0}};

// Availability of a concept in a scope.
bool available_in(uint32_t comp, uint16_t scope) {
  // Scope 0 asks only for the concept's own reported flag. The other two need a selection that
  // ends at the scope's target concept through the one given attribute.
  if (scope == 0) return sc16(comp, COMP::rapporter) != 0;
  uint32_t target = schema_relation_by_name(scope == 1 ? "rep_graphique" : "projet");
  uint32_t path = target ? schema_relation_attr_by_name(target, scope == 1 ? "est_select" : "cle") : 0;
  // If the schema lacks the target concept or the attribute, no concept is available in this
  // scope.
  if (!path) return false;
  for (uint32_t s : sc_list(comp, COMP::ppmdepart))
    if (sc32(s, SELECTION::pmarrive) == target && sc32(s, SELECTION::pmchemin) == path) return true;
  return false;
}

// ---- User-defined fields ----------------------------------------------------------------

bd_value read_attr(const bd_value &occ, uint32_t attr) {
  // Reading through a null occurrence or a missing attribute gives an empty value instead of a
  // database call, so lookups can be chained and tested once at the end.
  if (occ.null1 || !attr) return bd_value{};
  return symb_db::read(&occ, attr);
}

// The project of the record's model.
bd_value model_project(const rpt_params &p) {
  return read_attr(p.model, schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"), "le_projet"));
}

struct field_target {
  uint32_t comp, link;
};

// The concepts a field for the concept numbered numero applies to: that
// concept, and the concepts it reaches through its role attributes, each
// with the attribute that leads from them to the field's concept.
std::vector<field_target> field_targets(uint32_t numero) {
  std::vector<field_target> out;
  const uint32_t comp = numero ? schema_relation_by_id(numero) : 0;
  // An unknown concept number yields no targets, so add_field then adds nothing.
  if (!comp) return out;
  out.push_back({comp, 0});
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    if (type_define(a) != VAL_ROLE) continue;
    for (uint32_t d : sc_list(sc32(a, ATTR::pmcoll_dir_role), COLL_DIR::ppmdir)) {
      uint32_t orig = sc32(d, DIR::pmcomp_orig), via = sc32(d, DIR::pmattr);
      // The field's own concept is already in the list with link 0. Another concept can appear
      // more than once, once for each role attribute that leads to it, and then gets one
      // descriptor per attribute.
      if (orig && orig != comp && via) out.push_back({orig, via});
    }
  }
  return out;
}

// The field's name and the concept it applies to.
std::string field_name(const bd_value &field) {
  char buf[VAL_TEXT_SIZE] = {};
  bd_value f = field;
  bd_attr_name_text(buf, &f, schema_relation_attr_by_name(schema_relation_by_name("caracter_cplt"), "nom"), 0,
                    sizeof buf);
  return buf;
}

uint32_t field_concept(const bd_value &field) {
  bd_value no = read_attr(field, schema_relation_attr_by_name(schema_relation_by_name("caracter_cplt"), "no_composante"));
  return uint32_t(symb_db::number_of(no));
}

// Appends one kind-4 descriptor for the field to every concept it applies
// to: printed, placed last, in the default fonts.
void add_field(mm_handle h, const bd_value &field) {
  if (field.null1) return;
  const std::string name = field_name(field);
  const std::vector<field_target> targets = field_targets(field_concept(field));
  rpt_params p = rpt_get(h);
  gfx_font regular = rpt_default_font(), bold = regular;
  // Labels are bold and values regular, the same split as rpt_apply_default_font makes, so a field
  // added later matches the default look.
  bold.style = uint16_t(bold.style | GFX_FONT_BOLD);
  for (const field_target &t : targets)
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c = concept_at(p.concepts, i);
      if (c.comp != t.comp) continue;
      rpt_descriptor d;
      d.kind = RPT_K_USER;
      // Each descriptor gets its own copy of the name, because update_field and free_descriptor
      // free the names one by one. A shared handle would be freed twice.
      d.field_name = text_new(name);
      // This is the field's identity: update_field finds the descriptors by it, so a change of
      // name does not break the tie.
      d.field_value = int32_t(field.h1());
      d.link = t.link;
      d.flags = RPT_D_PRINTED;
      // 9999 matches the order rpt_params_defaults gives to user fields.
      d.order = 9999;
      d.label_font = bold;
      d.value_font = regular;
      // c needs no write-back, since the insert goes into the table its handle already names.
      tab_insert(c.descriptors, -1, &d, 1);
    }
}

// Removes (freeing their names) or renames the field's descriptors.
void update_field(mm_handle h, uint32_t field, const std::string *rename) {
  rpt_params p = rpt_get(h);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    // Going from the end keeps the index right after a deletion: removing entry 5 shifts only
    // entries that have already been visited.
    for (int32_t j = tab_count(c.descriptors) - 1; j >= 0; --j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      if (d.kind != RPT_K_USER || uint32_t(d.field_value) != field) continue;
      if (rename) {
        // The new text is made before the old one is freed, so a failure while making it leaves
        // the stored name intact.
        mm_handle t = text_new(*rename);
        tab_read(c.descriptors, j, &d, 1);
        text_free(&d.field_name);
        d.field_name = t;
        tab_write(c.descriptors, j, &d, 1);
      } else {
        // A user field made by add_field has no sub-columns, so its name is the only thing to free
        // before the entry goes.
        text_free(&d.field_name);
        tab_delete(c.descriptors, j, 1);
      }
    }
  }
}

// ---- Parameter file: values -------------------------------------------------------------

std::string real_text(float v) {
  char buf[VAL_TEXT_SIZE];
  real_to_str(buf, &v);
  return buf;
}

// The put_ helpers store each value as text, in the form the matching body_parser method reads
// back. A change to one side needs the same change on the other.
void put_uint(fic_ref *f, uint16_t v) { fic_write_value(f, &v, uint_to_str); }
void put_int(fic_ref *f, int16_t v) { fic_write_value(f, &v, int_to_str); }
void put_udint(fic_ref *f, uint32_t v) { fic_write_value(f, &v, udint_to_str); }
void put_bool(fic_ref *f, bool v) {
  // The converter receives only an address, so the bool is first widened to an int16_t.
  int16_t b = v ? 1 : 0;
  fic_write_value(f, &b, bool_to_str);
}
void put_real(fic_ref *f, float v) { fic_write_value(f, &v, real_to_str); }
void put_text(fic_ref *f, const std::string &s) { fic_write_pstring(f, s.c_str()); }

// A font as read from a file: face, size and style only.
struct staged_font {
  // The staged types hold the file's contents apart from the record, so that a body which fails a
  // check halfway has changed nothing in it.
  std::string face;
  uint16_t size = 0, style = 0;
};

struct staged_descriptor {
  int16_t kind = 0;
  std::string field_name;   // kind 4
  // Attributes and links are held by their schema number, because the record's own references are
  // positions in the loaded schema.
  uint32_t attr = 0;        // other kinds: the attribute's numero
  uint32_t link = 0;
  staged_font label, value;
  bool new_page = false, printed = false;
};

struct staged_concept {
  uint32_t numero = 0;
  bool printed = false, new_page = false, table = false;
  std::vector<staged_descriptor> descriptors;
};

struct staged_body {
  uint16_t first_page = 0;
  std::string header_code, footer_code;
  staged_font header_font, footer_font, page_font;
  // Top, bottom, left, right, in the order write_body puts them.
  float margins[4] = {};
  bool header_page = false, carriage_return = false;
  uint16_t line_width = 0, scope = 0;
  std::vector<staged_concept> concepts;
};

[[noreturn]] void corrupted() { err_raise(RPT_ERR_CORRUPTED); }

// The body's bytes, parsed and checked; every failure is "corrupted".
struct body_parser {
  // Held by reference, so the bytes must outlive the parser.
  const std::vector<uint8_t> &bytes;
  size_t at = 0;

  // The subtraction cannot wrap: pstring moves the position only after checking it against what is
  // left.
  size_t left() const { return bytes.size() - at; }
  std::string pstring() {
    if (!left()) corrupted();
    // One length byte, then that many characters. The bytes 2, '1', '2' give "12" and move the
    // position by 3. A length greater than what is left is refused before anything is copied.
    size_t n = bytes[at++];
    if (n > left()) corrupted();
    std::string s(reinterpret_cast<const char *>(&bytes[at]), n);
    at += n;
    return s;
  }
  uint16_t uint() {
    std::string s = pstring();
    // The text is checked before it is converted, so a bad number ends the parse instead of being
    // stored as some default.
    if (!valid_uint(s.c_str())) corrupted();
    uint16_t v = 0;
    str_to_uint(&v, s.c_str());
    return v;
  }
  int16_t sint() {
    std::string s = pstring();
    if (!valid_int(s.c_str())) corrupted();
    int16_t v = 0;
    str_to_int(&v, s.c_str());
    return v;
  }
  uint32_t udint() {
    std::string s = pstring();
    if (!valid_udint(s.c_str())) corrupted();
    uint32_t v = 0;
    str_to_udint(&v, s.c_str());
    return v;
  }
  bool boolean() {
    std::string s = pstring();
    // The to-text form only: "0" or "1".
    if (s != "0" && s != "1") corrupted();
    return s == "1";
  }
  float real() {
    std::string s = pstring();
    if (!valid_real(s.c_str())) corrupted();
    float v = 0;
    str_to_real(&v, s.c_str());
    return v;
  }
  staged_font font() {
    std::string s = pstring();
    // The text is split from the right because a face may contain spaces: "Times New Roman 12 1"
    // gives style 1, size 12 and face "Times New Roman".
    size_t last = s.rfind(' ');
    // A space at position 0 leaves no room for a size, and last - 1 below would wrap round.
    if (last == std::string::npos || last == 0) corrupted();
    size_t before = s.rfind(' ', last - 1);
    if (before == std::string::npos) corrupted();
    std::string size = s.substr(before + 1, last - before - 1), style = s.substr(last + 1);
    if (!valid_uint(size.c_str()) || !valid_uint(style.c_str())) corrupted();
    staged_font f;
    f.face = s.substr(0, before);
    str_to_uint(&f.size, size.c_str());
    str_to_uint(&f.style, style.c_str());
    return f;
  }
  // A count of entries of at least min_bytes each.
  uint32_t count(size_t min_bytes) {
    uint32_t n = udint();
    // Checked before the caller reserves memory, so a huge count in a short file is refused. With
    // 45 bytes left and entries of at least 20, a count of 2 passes and 3 does not. Dividing
    // avoids the overflow a product could have.
    if (n > left() / min_bytes) corrupted();
    return n;
  }
};

// The least bytes of a stored descriptor and concept: one-character values
// and fonts of four.
constexpr size_t MIN_DESCRIPTOR = 2 + 2 + 2 + 5 + 5 + 2 + 2;
// Five values of a length byte and one character each: the number, the three booleans and the
// descriptor count, 10 bytes in all.
constexpr size_t MIN_CONCEPT = 2 + 2 + 2 + 2 + 2;

staged_body parse_body(const std::vector<uint8_t> &bytes) {
  // The reads follow the writes of write_body one for one. The format has no field tags, so a
  // value added or moved in one function must be added or moved in the other.
  body_parser p{bytes};
  staged_body b;
  b.first_page = p.uint();
  p.pstring();  // the stored name is replaced by the default one
  b.header_code = p.pstring();
  b.footer_code = p.pstring();
  b.header_font = p.font();
  b.footer_font = p.font();
  b.page_font = p.font();
  for (float &m : b.margins) m = p.real();
  b.header_page = p.boolean();
  b.carriage_return = p.boolean();
  b.line_width = p.uint();
  b.scope = p.uint();
  // The scope later indexes scope_table and scope_orders, which have entries 0 to 2.
  if (b.scope > 2) corrupted();
  uint32_t nc = p.count(MIN_CONCEPT);
  b.concepts.reserve(nc);
  for (uint32_t i = 0; i < nc; ++i) {
    staged_concept c;
    c.numero = p.udint();
    c.printed = p.boolean();
    c.new_page = p.boolean();
    c.table = p.boolean();
    uint32_t nd = p.count(MIN_DESCRIPTOR);
    c.descriptors.reserve(nd);
    for (uint32_t j = 0; j < nd; ++j) {
      staged_descriptor d;
      d.kind = p.sint();
      if (d.kind < 1 || d.kind > 7) corrupted();
      // The kind decides what comes next: a name for a user field, an attribute number for the
      // other kinds. It has to be checked before this read.
      if (d.kind == RPT_K_USER) d.field_name = p.pstring();
      else d.attr = p.udint();
      d.link = p.udint();
      d.label = p.font();
      d.value = p.font();
      d.new_page = p.boolean();
      d.printed = p.boolean();
      c.descriptors.push_back(std::move(d));
    }
    b.concepts.push_back(std::move(c));
  }
  return b;
}

void font_from_staged(gfx_font *f, const staged_font &s) {
  // Clearing first and copying at most one byte less than the field keeps the face terminated; a
  // longer name is cut.
  std::memset(f->face, 0, sizeof f->face);
  std::memcpy(f->face, s.face.data(), std::min(s.face.size(), sizeof f->face - 1));
  f->size = int16_t(s.size);
  f->style = s.style;
}

// The target's mode bits, or -1 when it does not exist.
int target_mode(fic_ref *f) {
  std::string os;
  // The mask below leaves a value of 0 or more, so -1 cannot be mistaken for a real mode.
  if (!pf_os_path(fic_obj(f)->path, &os)) return -1;
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

void write_body(fic_ref *f, const rpt_params &p) {
  put_uint(f, p.first_page);
  put_text(f, text_of(p.name));
  put_text(f, text_of(p.header_code));
  put_text(f, text_of(p.footer_code));
  font_write_value(f, &p.header_font);
  font_write_value(f, &p.footer_font);
  font_write_value(f, &p.page_font);
  for (float m : {p.top, p.bottom, p.left, p.right}) put_real(f, m);
  put_bool(f, p.header_page);
  put_bool(f, p.carriage_return);
  put_uint(f, p.line_width);
  put_uint(f, p.scope);
  // Concepts that are not printed are written too, in the table's present order. That position is
  // the only trace of the order in the file: apply_body numbers the entries as it meets them.
  int32_t nc = tab_count(p.concepts);
  put_udint(f, uint32_t(nc));
  for (int32_t i = 0; i < nc; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    // The schema number is stored, not the position in the loaded schema, and apply_body looks the
    // concept up by it.
    put_udint(f, sc32(c.comp, COMP::numero));
    put_bool(f, c.flags & RPT_C_PRINTED);
    put_bool(f, c.flags & RPT_C_NEW_PAGE);
    put_bool(f, c.flags & RPT_C_TABLE);
    int32_t nd = tab_count(c.descriptors);
    put_udint(f, uint32_t(nd));
    for (int32_t j = 0; j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      put_int(f, d.kind);
      if (d.kind == RPT_K_USER) put_text(f, text_of(d.field_name));
      else put_udint(f, sc32(d.attr, ATTR::numero));
      // 0 stands for a descriptor of the concept's own, and apply_body maps a missing link to 0 in
      // the same way when it compares.
      put_udint(f, d.link ? sc32(d.link, ATTR::numero) : 0);
      font_write_value(f, &d.label_font);
      font_write_value(f, &d.value_font);
      put_bool(f, d.flags & RPT_D_NEW_PAGE);
      put_bool(f, d.flags & RPT_D_PRINTED);
    }
  }
}

// Applies a checked body to the record.
void apply_body(mm_handle h, const staged_body &b) {
  rpt_params p = rpt_get(h);
  int32_t nc = tab_count(p.concepts);
  // Nothing printed but what the file names; every entry's current place
  // kept behind the file's entries.
  for (int32_t i = 0; i < nc; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    c.flags &= uint8_t(~RPT_C_PRINTED);
    // Entry 3 gets 9003, for example, while the file's entries are numbered from 0, so concepts
    // the file leaves out follow in their present sequence.
    c.order = uint16_t(9000 + i);
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      d.flags &= uint8_t(~RPT_D_PRINTED);
      tab_write(c.descriptors, j, &d, 1);
    }
    tab_write(p.concepts, i, &c, 1);
  }
  p.first_page = b.first_page;
  text_free(&p.name);
  p.name = text_new(list_text(RPT_LIST_DEFAULTS, 0));
  // The record is stored before the next texts are made and read again after them, so it already
  // holds the new name and not the freed one.
  rpt_put(h, p);
  mm_handle hc = text_new(b.header_code), fc = text_new(b.footer_code);
  p = rpt_get(h);
  text_free(&p.header_code);
  text_free(&p.footer_code);
  p.header_code = hc;
  p.footer_code = fc;
  font_from_staged(&p.header_font, b.header_font);
  font_from_staged(&p.footer_font, b.footer_font);
  font_from_staged(&p.page_font, b.page_font);
  p.top = b.margins[0];
  p.bottom = b.margins[1];
  p.left = b.margins[2];
  p.right = b.margins[3];
  p.header_page = b.header_page;
  p.carriage_return = b.carriage_return;
  p.line_width = b.line_width;
  p.scope = b.scope;
  p.flags = 0;
  p.contents_dialog = 0;
  rpt_put(h, p);

  for (size_t ci = 0; ci < b.concepts.size(); ++ci) {
    const staged_concept &sc = b.concepts[ci];
    int32_t at = -1;
    // Matching by number lets the file list concepts in another order than the table. The table is
    // not sorted in this loop, so the index found stays good until the write-back.
    for (int32_t i = 0; i < nc && at < 0; ++i)
      if (sc32(concept_at(p.concepts, i).comp, COMP::numero) == sc.numero) at = i;
    if (at < 0) continue;  // a concept this schema does not know
    rpt_concept c = concept_at(p.concepts, at);
    c.flags &= uint8_t(~(RPT_C_PRINTED | RPT_C_NEW_PAGE | RPT_C_TABLE));
    if (sc.printed) c.flags |= RPT_C_PRINTED;
    if (sc.new_page) c.flags |= RPT_C_NEW_PAGE;
    if (sc.table) c.flags |= RPT_C_TABLE;
    // The position in the file becomes the order. Concepts skipped above leave gaps, which do not
    // matter because orders are only compared.
    c.order = uint16_t(ci);
    int32_t nd = tab_count(c.descriptors);
    for (int32_t j = 0; j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      // The same scheme as for concepts: descriptors the file does not name keep their sequence
      // behind those it does.
      d.order = uint16_t(9000 + j);
      tab_write(c.descriptors, j, &d, 1);
    }
    for (size_t dj = 0; dj < sc.descriptors.size(); ++dj) {
      const staged_descriptor &sd = sc.descriptors[dj];
      for (int32_t j = 0; j < nd; ++j) {
        rpt_descriptor d;
        tab_read(c.descriptors, j, &d, 1);
        uint32_t link = d.link ? sc32(d.link, ATTR::numero) : 0;
        // The stored kind only separates user fields, matched by name, from the rest, matched by
        // attribute number. The link must agree as well, since one attribute can appear both
        // directly and through a link. The descriptor keeps the kind it got from the schema.
        bool match = d.kind == RPT_K_USER
                         ? sd.kind == RPT_K_USER && text_of(d.field_name) == sd.field_name && link == sd.link
                         : sd.kind != RPT_K_USER && sc32(d.attr, ATTR::numero) == sd.attr && link == sd.link;
        if (!match) continue;
        font_from_staged(&d.label_font, sd.label);
        font_from_staged(&d.value_font, sd.value);
        d.flags = uint8_t((sd.new_page ? RPT_D_NEW_PAGE : 0) | (sd.printed ? RPT_D_PRINTED : 0));
        d.order = uint16_t(dj);
        tab_write(c.descriptors, j, &d, 1);
        break;
      }
    }
    // Descriptors are sorted at once, but concepts are not: their new order is only recorded for
    // the scope below, and a run of action 2 sorts them by it.
    tab_sort(c.descriptors, descriptor_order_cmp);
    tab_write(p.concepts, at, &c, 1);
  }
  // Only the scope named in the file takes over the new order; the orders saved for the other two
  // stay as they were.
  rpt_scope_run(h, p.scope, 1);
}

std::vector<uint8_t> read_rest(fic_ref *f) {
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  // A parameter file is small: anything beyond 16 MB is not one.
  constexpr size_t LIMIT = size_t(16) << 20;
  for (;;) {
    uint32_t n = fic_read(f, buf, sizeof buf);
    // A read of 0 bytes ends the loop. The limit is tested after each block, so at most one block
    // more than the limit is held.
    if (!n) break;
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > LIMIT) corrupted();
  }
  return bytes;
}

// The high byte of a code gives its group: 0x0C05 shifted right by 8 is 0x0C and counts as a file
// error, 0x0D05 does not.
bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

}  // namespace

// ---- The record ---------------------------------------------------------------------------

rpt_params rpt_get(mm_handle h) {
  // The caller gets a copy, and rpt_put writes back the whole record. A copy taken before another
  // function stored its changes would undo them, so functions read again after calls that may
  // touch the record. Handles in the copy still name the shared tables and texts.
  rpt_params p;
  std::memcpy(static_cast<void *>(&p), mm_deref(h, 0), sizeof p);
  return p;
}

void rpt_put(mm_handle h, const rpt_params &p) { std::memcpy(mm_deref(h, 1), &p, sizeof p); }

gfx_font rpt_default_font() {
  gfx_font f{};
  std::strcpy(f.face, "Helv");
  f.size = 8;
  f.style = 0;
  return f;
}

void rpt_params_create(HWND window, const bd_value &model, uint32_t instance, int32_t unit, mm_handle *out) {
  // The first name being empty is the sign that the names are not loaded yet. The table is shared
  // by all records, so its counts are those of the latest action 0 run.
  if (!scope_table[0].name[0])
    for (rpt_scope &s : scope_table) txt_copy_n(s.name, list_text(RPT_LIST_SCOPES, s.index).c_str(), sizeof s.name);
  mm_handle h = mm_alloc(1, sizeof(rpt_params));
  {
    // A freshly constructed record is copied over the whole block, because rpt_params_defaults
    // tests and frees the old handles before it sets new ones.
    rpt_params p;
    p.window = window;
    p.model = model;
    p.instance = instance;
    p.unit = unit;
    p.scopes = scope_table;
    rpt_put(h, p);
  }
  mm_handle concepts = 0;
  tab_create(&concepts, 0, sizeof(rpt_concept));
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < td.count; ++i) {
    rpt_concept c;
    // Concepts lie one after another in the schema: with first 1000 and size 40, concept 2 is at
    // 1080.
    c.comp = td.first + i * td.size;
    tab_create(&c.descriptors, 0, sizeof(rpt_descriptor));
    add_attribute_descriptors(c.descriptors, c.comp, 0, 0);
    tab_insert(concepts, -1, &c, 1);
  }
  // The table must be in the record before the fields are added, since add_field finds the
  // concepts through it.
  rpt_params p = rpt_get(h);
  p.concepts = concepts;
  rpt_put(h, p);
  // The project's user-defined fields, in the order the project lists them.
  bd_value project = model_project(p);
  if (!project.null1)
    for (const bd_value &field :
         symb_db::links(&project, schema_relation_attr_by_name(schema_relation_by_name("projet"), "les_caracter_cplt")))
      add_field(h, field);
  // Availability comes before the defaults, but action 0 only sets the scope bits and counts. The
  // available flag and the sorting wait for action 2.
  for (uint16_t s = 0; s < 3; ++s) rpt_scope_run(h, s, 0);
  rpt_params_defaults(h);
  *out = h;
}

void rpt_params_defaults(mm_handle h) {
  rpt_params p = rpt_get(h);
  for (mm_handle *t : {&p.name, &p.file_name, &p.header_text, &p.footer_text, &p.header_code, &p.footer_code})
    text_free(t);
  // Stored with the handles cleared before new texts are made, so a failure there cannot leave the
  // record pointing at freed ones.
  rpt_put(h, p);
  mm_handle name = text_new(list_text(RPT_LIST_DEFAULTS, 0));
  mm_handle file_name = text_new(list_text(RPT_LIST_DEFAULTS, 1));
  mm_handle hc = text_new(list_text(RPT_LIST_DEFAULTS, 2));
  mm_handle fc = text_new(list_text(RPT_LIST_DEFAULTS, 3));
  int32_t printer = 0;
  prn_default(&printer);
  p = rpt_get(h);
  p.name = name;
  p.file_name = file_name;
  p.header_code = hc;
  p.footer_code = fc;
  // The listed margins are in inches and are scaled for the other unit: 0.5 becomes 1.27.
  float factor = p.unit == RPT_UNIT_INCH ? 1.0f : 2.54f;
  float *m[4] = {&p.top, &p.bottom, &p.left, &p.right};
  for (uint16_t i = 0; i < 4; ++i) {
    float v = 0;
    // Texts 4 to 7 are the top, bottom, left and right margins, in the order of the pointer array
    // above.
    str_to_real(&v, list_text(RPT_LIST_DEFAULTS, uint16_t(4 + i)).c_str());
    *m[i] = v * factor;
  }
  p.first_page = uint16_t(list_number(RPT_LIST_DEFAULTS, 8));
  p.header_page = int16_t(list_number(RPT_LIST_DEFAULTS, 9) != 0);
  p.carriage_return = int16_t(list_number(RPT_LIST_DEFAULTS, 10) != 0);
  p.line_width = uint16_t(list_number(RPT_LIST_DEFAULTS, 11));
  p.flags = RPT_F_NEVER_SAVED;
  if (p.printer) prn_free(p.printer);
  p.printer = printer;
  p.scope = 0;
  p.contents_dialog = 0;
  rpt_put(h, p);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    // Availability belongs to the scope and survives the reset. The printed and table flags go, so
    // by default no concept is printed although its descriptors are marked as printed.
    c.flags = uint8_t((c.flags & RPT_C_AVAILABLE) | RPT_C_NEW_PAGE);
    c.order = uint16_t(list_number(sc16(c.comp, COMP::no_ressource), 3));
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      d.flags = RPT_D_PRINTED;
      // A user field has no attribute to take an order from, so it gets the fixed last place.
      d.order = d.kind == RPT_K_USER ? 9999 : uint16_t(list_number(sc16(d.attr, ATTR::no_ressource), 3));
      tab_write(c.descriptors, j, &d, 1);
    }
    tab_sort(c.descriptors, descriptor_order_cmp);
    tab_write(p.concepts, i, &c, 1);
  }
  rpt_apply_default_font(h, rpt_default_font());
  // All three scopes start from the same default order. The concept table itself is not sorted
  // here.
  for (uint16_t s = 0; s < 3; ++s) rpt_scope_run(h, s, 1);
}

// With free_all 0 only the texts go and the record stays usable. Otherwise the tables, printer,
// file reference and the record itself are freed, and h must not be used again.
void rpt_params_clear_texts(mm_handle h, int free_all) {
  rpt_params p = rpt_get(h);
  for (mm_handle *t : {&p.name, &p.file_name, &p.header_text, &p.footer_text, &p.header_code, &p.footer_code})
    text_free(t);
  rpt_put(h, p);
  if (!free_all) return;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      // The cleared copy is not written back, because the table that holds it is destroyed right
      // after the loop.
      free_descriptor(&d);
    }
    tab_destroy(c.descriptors);
    if (c.occurrences) tab_destroy(c.occurrences);
  }
  tab_destroy(p.concepts);
  if (p.printer) prn_free(p.printer);
  if (p.file) fic_free(&p.file);
  mm_free(h, 0);
}

// Headers, footers and labels take the bold form, page text and values the font as given. This
// overwrites fonts set for single descriptors.
void rpt_apply_default_font(mm_handle h, const gfx_font &font) {
  rpt_params p = rpt_get(h);
  gfx_font bold = font;
  bold.style = uint16_t(bold.style | GFX_FONT_BOLD);
  p.header_font = bold;
  p.footer_font = bold;
  p.page_font = font;
  rpt_put(h, p);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      d.label_font = bold;
      d.value_font = font;
      tab_write(c.descriptors, j, &d, 1);
    }
  }
}

// Action 0 works out which concepts the scope offers and counts them, 1 saves the current orders
// for the scope, 2 brings the scope's availability and orders into force and sorts, 3 saves the
// table positions as the scope's order. The record's own scope number is left for the caller to
// set.
void rpt_scope_run(mm_handle h, uint16_t scope, int action) {
  if (scope > 2) err_raise(RPT_ERR_CORRUPTED);
  rpt_params p = rpt_get(h);
  if (action == 0) scope_table[scope].count = 0;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    switch (action) {
      case 0:
        if (available_in(c.comp, scope)) {
          // One bit per scope: scope 1 sets bit value 2, so a concept offered in scopes 0 and 1
          // only has 3.
          c.scope_bits = uint16_t(c.scope_bits | (1u << scope));
          ++scope_table[scope].count;
        } else c.scope_bits = uint16_t(c.scope_bits & ~(1u << scope));
        break;
      case 1: c.scope_orders[scope] = c.order; break;
      case 2:
        c.flags = uint8_t((c.flags & ~RPT_C_AVAILABLE) | ((c.scope_bits >> scope) & 1 ? RPT_C_AVAILABLE : 0));
        c.order = c.scope_orders[scope];
        break;
      // The position is saved, not the order field, so a table that has been rearranged can be
      // brought back in that sequence by action 2.
      case 3: c.scope_orders[scope] = uint16_t(i); break;
      default: break;
    }
    tab_write(p.concepts, i, &c, 1);
  }
  // Sorted only after the loop, since moving entries during it would make some be visited twice
  // and others missed.
  if (action == 2) tab_sort(p.concepts, concept_scope_cmp);
}

// ---- The parameter file ---------------------------------------------------------------------

void rpt_params_write(mm_handle h, fic_ref *target) {
  fic_ref scratch = nullptr, replaced = nullptr;
  // True while a scratch file is on disk that a failure has to delete. It is cleared once the
  // replace has given that file the target's name.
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
    made = true;
    // Errors from writing are held back so that the scratch file is closed in either case. If both
    // steps fail, the write error is reported, being the earlier one.
    err_code wc = err_protect([&] {
      // The version record comes first; rpt_params_read expects to start just after it.
      modfile_version_record rec;
      modfile_version_fill(&rec, RPT_KIND_LIST);
      modfile_version_write(&scratch, &rec);
      write_body(&scratch, rpt_get(h));
    });
    err_code cc = err_protect([&] { fic_close(&scratch); });
    if (wc) err_raise(wc);
    if (cc) err_raise(cc);
    // The new file takes over the permissions of the one it replaces. Without this, saving would
    // change them to those of the scratch file.
    if (mode >= 0) {
      std::string os;
      if (pf_os_path(fic_obj(&scratch)->path, &os)) ::chmod(os.c_str(), mode_t(mode));
    }
    const std::string path = fic_obj(target)->path;  // the block moves when fic_new allocates
    replaced = fic_new(path.c_str());
    fic_replace(&replaced, &scratch);
    made = false;
  });
  if (scratch) {
    // Protected on its own, so that a failed deletion does not hide the error that led here.
    if (made) err_protect([&] { fic_delete(&scratch); });
    fic_free(&scratch);
  }
  if (code) {
    if (replaced) fic_free(&replaced);
    err_raise(code);
  }
  // The record changes only after the file is in place: a failed save keeps the old file reference
  // and the modified flag. The new reference belongs to the record, while target stays with the
  // caller.
  rpt_params p = rpt_get(h);
  if (p.file) fic_free(&p.file);
  p.file = replaced;
  p.flags = int16_t(p.flags & ~(RPT_F_MODIFIED | RPT_F_NEVER_SAVED));
  rpt_put(h, p);
}

void rpt_params_read(fic_ref *f, mm_handle h) {
  // The whole body is parsed and checked before the record is touched, so a corrupted file leaves
  // the record as it was. The file must be open and placed after its version record.
  staged_body body = parse_body(read_rest(f));
  apply_body(h, body);
}

// Returns 1 when the parameters were loaded, and 0 when the version check declined the file or an
// error was shown to the user. Other errors are raised again after the file is closed.
int16_t rpt_params_read_file(fic_ref *f, mm_handle h) {
  static const uint16_t kinds[] = {RPT_KIND_LIST, 0};
  int16_t result = 0;
  bool opened = false;
  err_code code = err_protect([&] {
    fic_open(f, FIC_READ);
    opened = true;
    int16_t index = 0;
    modfile_version_record accepted, file;
    // This leaves only the protected block; result stays 0 and the file is still closed below.
    if (!modfile_version_read_check(f, kinds, MODFILE_NAME_ZAV, &index, &accepted, &file)) return;
    rpt_params_read(f, h);
    result = 1;
  });
  // Closed before any message appears. An error from closing is dropped, so the outcome of the
  // read decides the result.
  if (opened) err_protect([&] { fic_close(f); });
  if (code == RPT_ERR_CORRUPTED) {
    modfile_box_proc(nullptr, list_text(MODFILE_LIST_TEXTS, 0).c_str(), 1, 1, 0);
    return 0;
  }
  if (code && is_file_error(code)) {
    fic_show_error();
    return 0;
  }
  if (code) err_raise(code);
  if (result) {
    char name[256] = {};
    fic_name_part(f, name, sizeof name);
    const std::string path = fic_obj(f)->path;
    // The record gets a reference of its own, because f belongs to the caller and may be freed
    // separately.
    fic_ref own = fic_new(path.c_str());
    mm_handle file_name = text_new(name);
    rpt_params p = rpt_get(h);
    if (p.file) fic_free(&p.file);
    p.file = own;
    text_free(&p.file_name);
    p.file_name = file_name;
    p.flags = int16_t(p.flags & ~(RPT_F_MODIFIED | RPT_F_NEVER_SAVED));
    rpt_put(h, p);
  }
  return result;
}

// Gives the record as text, with concepts and descriptors in their current table order. Lines
// built in buf are cut at its size; fonts and margins are appended as strings and are not.
std::string rpt_params_dump(mm_handle h) {
  rpt_params p = rpt_get(h);
  std::string s;
  char buf[512];
  auto font = [](const gfx_font &f) { return std::string(f.face) + " " + std::to_string(f.size) + " " + std::to_string(f.style); };
  std::snprintf(buf, sizeof buf, "flags %d first %u name '%s' file '%s' header '%s' '%s' footer '%s' '%s'\n", p.flags,
                p.first_page, text_of(p.name).c_str(), text_of(p.file_name).c_str(), text_of(p.header_text).c_str(),
                text_of(p.header_code).c_str(), text_of(p.footer_text).c_str(), text_of(p.footer_code).c_str());
  s += buf;
  s += "fonts " + font(p.header_font) + " / " + font(p.footer_font) + " / " + font(p.page_font) + "\n";
  s += "margins " + real_text(p.top) + " " + real_text(p.bottom) + " " + real_text(p.left) + " " + real_text(p.right);
  std::snprintf(buf, sizeof buf, " cr %d width %u header page %d scope %u\n", p.carriage_return, p.line_width,
                p.header_page, p.scope);
  s += buf;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c = concept_at(p.concepts, i);
    std::snprintf(buf, sizeof buf, "%s flags %u bits %u orders %u %u %u order %u\n", sc_str(c.comp, COMP::nom),
                  c.flags, c.scope_bits, c.scope_orders[0], c.scope_orders[1], c.scope_orders[2], c.order);
    s += buf;
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      std::snprintf(buf, sizeof buf, "  %d %s%s%s flags %u order %u ", d.kind,
                    d.kind == RPT_K_USER ? text_of(d.field_name).c_str() : sc_str(d.attr, ATTR::nom),
                    d.link ? " via " : "", d.link ? sc_str(d.link, ATTR::nom) : "", d.flags, d.order);
      s += buf + font(d.label_font) + " / " + font(d.value_font) + "\n";
    }
  }
  return s;
}

// ---- User-defined fields while the window is open ------------------------------------------------

void rpt_user_field_added(mm_handle h, const bd_value &field) {
  if (field.null1) return;
  // Only the fields of the report's own project.
  bd_value project = model_project(rpt_get(h));
  bd_value owner = read_attr(field, schema_relation_attr_by_name(schema_relation_by_name("caracter_cplt"), "le_projet"));
  // A field or model without a project is ignored, as is a field of another project. Projects are
  // compared by h1, not by name.
  if (project.null1 || owner.null1 || owner.h1() != project.h1()) return;
  add_field(h, field);
}

// The null name asks update_field to delete the descriptors instead of renaming them.
void rpt_user_field_removed(mm_handle h, uint32_t field) { update_field(h, field, nullptr); }

void rpt_user_field_renamed(mm_handle h, const bd_value &field) {
  if (field.null1) return;
  const std::string name = field_name(field);
  // The descriptors are found by the field's h1, so the old name is not needed here.
  update_field(h, field.h1(), &name);
}
