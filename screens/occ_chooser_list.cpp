// Occurrence lists: building the list block of a list control (the row and
// column programs, the argument and column slots), filling the row table,
// laying the columns out, drawing rows, the row table accessors and the
// column texts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "screens/occ_chooser.h"

using namespace schema_col;

namespace {

// ---- The list block -------------------------------------------------------------
//
// One movable block: the head, then one bd_value per program argument, one
// held reference per argument (the text handle its copy took, 0 none),
// then the columns. The block is pinned while addresses into it are held
// (programs write into its slots while they run).

struct list_head {
  // This is a shallow copy: filter_data and the row table handle inside it are used again at each
  // later fill, so what they refer to must live as long as the list. The columns and exclusions
  // arrays are read only while the list is built.
  occ_list_params p;       // the caller's parameters, as given
  uint32_t relation;       // the relation listed
  qp_handle program;       // the row program
  uint8_t program_own;     // compiled here
  qp_handle column_program;
  uint8_t column_own;
  uint32_t arg_count;      // arguments of the row program
  uint16_t column_count;   // columns, column 0 the row's occurrence
  mm_handle rows;          // the row table, 0 none
  uint8_t rows_own;        // filled here (freed with the list)
  int32_t width;           // row width of the last layout, -1 none
  uint16_t gap;            // gap weight (at least 1)
  // Offsets are kept instead of pointers because the block may move whenever it is not pinned.
  uint32_t args_at, held_at, columns_at;  // offsets inside the block
};

// Rounds up to a multiple of 8, so that each array in the block starts aligned: 13 gives 20 & ~7 =
// 16, and 16 stays 16.
size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Pins the block for the life of the object and turns the offsets of its head into addresses.
// Pointers taken from args(), held() or columns() are valid only while a pin exists. The offsets
// must already be stored in the head before these three are called.
class list_pin {
 public:
  explicit list_pin(mm_handle h) : h_(h), base_(static_cast<uint8_t *>(*mm_lock(h, 1))) {}
  ~list_pin() { mm_unlock(h_, 1); }
  list_pin(const list_pin &) = delete;
  list_pin &operator=(const list_pin &) = delete;
  list_head *operator->() const { return reinterpret_cast<list_head *>(base_); }
  bd_value *args() const { return reinterpret_cast<bd_value *>(base_ + (*this)->args_at); }
  mm_handle *held() const { return reinterpret_cast<mm_handle *>(base_ + (*this)->held_at); }
  occ_column *columns() const { return reinterpret_cast<occ_column *>(base_ + (*this)->columns_at); }

 private:
  mm_handle h_;
  uint8_t *base_;
};

bool type_holds_handle(uint32_t type) { return type && sc16(type, TYPE::is_handle); }
uint16_t type_code(uint32_t type) { return type ? sc16(type, TYPE::define) : 0; }

// ---- Resolving the parameters ------------------------------------------------------

uint32_t resolve_relation(const occ_schema_ref &r) {
  // A record that is not a relation gives 0 at once; the name is not tried after it.
  if (r.record) return schema_ptr_in_table(r.record, T_COMP) ? r.record : 0;
  return r.name && *r.name ? schema_relation_by_name(r.name) : 0;
}

// An attribute of comp given as ATTR, ATTR_UNIQ or name; a key (COLL) is
// given back as it is.
uint32_t resolve_attr(const occ_schema_ref &r, uint32_t comp) {
  if (r.record) {
    if (schema_ptr_in_table(r.record, T_ATTR) || schema_ptr_in_table(r.record, T_COLL)) return r.record;
    if (schema_ptr_in_table(r.record, T_ATTR_UNIQ)) {
      // A unique attribute may stand for attributes of several relations, so the one belonging to
      // comp is preferred. Without a match the first attribute in its list is taken, which can
      // belong to another relation.
      if (comp)
        if (uint32_t a = schema_attr_of_relation(comp, r.record)) return a;
      sc_list_view l = sc_list(r.record, ATTR_UNIQ::ppmattr);
      return l.empty() ? 0 : l[0];
    }
    return 0;
  }
  if (!r.name || !*r.name) return 0;
  if (comp)
    if (uint32_t a = schema_relation_attr_by_name(comp, r.name)) return a;
  uint32_t u = schema_attr_name_find(r.name);
  if (!u) return 0;
  sc_list_view l = sc_list(u, ATTR_UNIQ::ppmattr);
  return l.empty() ? 0 : l[0];
}

bool is_connector(uint32_t attr) {
  uint32_t type = sc32(attr, ATTR::pmtype);
  return type && sc16(type, TYPE::is_connecteur);
}

// The relation a connector's direction leads to, 0 when none.
uint32_t connector_target(uint32_t conn) {
  uint32_t dir = sc32(conn, ATTR::pmdir);
  return dir ? sc32(dir, DIR::pmcomp_dest) : 0;
}

// A key scanned without an owner: only a global index holds its members in
// the relation area (a directed index lives in each owner's record).
bool key_scans_globally(uint32_t key) {
  return key && sc16(key, COLL::index) && !sc32(key, COLL::pmdir_tri);
}

// ---- Exclusions ------------------------------------------------------------------------

bool excluded(uint32_t conn, uint32_t component, const occ_schema_ref *ex, uint16_t n) {
  // An exclusion can name the reference in several ways: by record it matches the connector, the
  // key component, the relation led to or the connector's unique attribute; by name it matches as
  // chosen below. Empty entries match nothing.
  uint32_t target = connector_target(conn);
  for (uint16_t i = 0; i < n; ++i) {
    const occ_schema_ref &e = ex[i];
    if (e.record) {
      if (e.record == conn || e.record == component || e.record == target) return true;
      if (e.record == sc32(conn, ATTR::pmattr_uniq)) return true;
      continue;
    }
    if (!e.name || !*e.name) continue;
    // A name starting with "le_" is compared with the connector's own name, any other name with
    // the name of the relation it leads to. A relation whose name itself starts with "le_" can
    // therefore not be excluded by name.
    if (std::strncmp(e.name, "le_", 3) == 0) {
      if (std::strcmp(e.name, sc_str(conn, ATTR::nom)) == 0) return true;
    } else if (target && std::strcmp(e.name, sc_str(target, COMP::nom)) == 0) {
      return true;
    }
  }
  return false;
}

// ---- The default column program ------------------------------------------------------------

struct key_compiler {
  const occ_schema_ref *ex = nullptr;
  uint16_t ex_count = 0;
  // Argument 0 is the row's occurrence, so values are numbered from 1. attrs grows in step with
  // it: attrs[k] is the attribute read into argument k + 1.
  uint32_t next_arg = 1;
  uint32_t next_tmp = 0;
  std::vector<uint32_t> attrs;
  std::vector<uint32_t> chain;  // relations whose key is being expanded

  // The components of key read from the occurrence in src.
  void add(qp_arg src, uint32_t comp, uint32_t key) {
    // chain holds the path from the listed relation down to this one, not every relation visited.
    // Since it is popped on return, two references side by side may both lead to the same relation
    // and both be expanded.
    chain.push_back(comp);
    for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
      uint32_t a = sc32(ac, ATTR_COLL::pmattr);
      if (!a) continue;
      // A component counts as a reference when it has a key connector or is itself a connector;
      // otherwise it is a plain value and becomes one column.
      uint32_t conn = sc32(a, ATTR::pmconn_cle);
      if (!conn && is_connector(a)) conn = a;
      if (!conn) {
        // Columns come out depth first. For a key made of a plain value, a reference to a relation
        // with a two-part plain key and a last plain value, the arguments are 1 for the first
        // value, 2 and 3 for the referenced key, and 4 for the last value.
        qp_op(bd_consulter, src, qp_rec(a), bd_arg(next_arg++));
        attrs.push_back(a);
        continue;
      }
      if (excluded(conn, a, ex, ex_count)) continue;
      uint32_t target = connector_target(conn);
      if (!target) err_raise(OCC_ERR_SCREEN);
      // A key that names its own relation again (a hierarchy) is not
      // followed a second time.
      if (std::find(chain.begin(), chain.end(), target) != chain.end()) continue;
      // A referenced relation without an identifying key adds no column and no join.
      uint32_t tkey = schema_relation_ident_key(target);
      if (!tkey) continue;
      // Each followed reference gets a temporary of its own, which is the source occurrence for
      // the nested components.
      qp_arg linked = bd_tmp(next_tmp++);
      qp_op(bd_join, src, qp_rec(conn), linked);
      qp_op(bd_outer);
      add(linked, target, tkey);
    }
    chain.pop_back();
  }
};

// ---- Formats and drawers -----------------------------------------------------------------

void value_cell(int32_t dc, const occ_column *col, const void *value, const geo_rect *) {
  const bd_value *v = static_cast<const bd_value *>(value);
  char text[VAL_TEXT_SIZE];
  // A NULL value, or a column without a format, draws as an empty text.
  text[0] = 0;
  if (!v->null1 && col->format) col->format(text, v->data1);
  text[VAL_TEXT_MAX] = 0;
  // The width limit comes from the laid-out edges, so the columns must have been laid out before a
  // cell is drawn.
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), col->right - col->left);
}

void record_cell(int32_t dc, const occ_column *col, const void *data, const geo_rect *) {
  char text[VAL_TEXT_SIZE];
  text[0] = 0;
  if (col->format) col->format(text, data);
  text[VAL_TEXT_MAX] = 0;
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), col->right - col->left);
}

occ_format_fn default_format(uint32_t type) {
  switch (type_code(type)) {
    case VAL_BOOL:
      return occ_bullet_text;
    case VAL_TEXTE:
      return occ_plus_text;
    default:
      // Types other than flags and texts use their own conversion to text. Without a type, or for
      // a type with no such procedure, the cell shows "?".
      if (schema_proc p = type ? bd_type_proc(type, TYPE::pmto_str) : nullptr)
        return reinterpret_cast<occ_format_fn>(p);
      return occ_question_text;
  }
}

uint16_t default_weight(uint32_t type) {
  // Weights are relative, not units: the layout shares the row width in proportion to them, so
  // only the ratios between the columns and the gap matter.
  switch (type_code(type)) {
    case VAL_UINT: return 14;
    case VAL_INT: return 16;
    case VAL_UDINT: return 20;
    case VAL_DINT: return 22;
    case VAL_BOOL: return 5;
    case VAL_DREAL: return 24;
    case VAL_TEXTE: return 5;
    default: return 50;
  }
}

// The attribute a caller's column program reads into argument i.
uint32_t attr_read_into(qp_handle prog, uint32_t i, uint32_t comp) {
  // Relies on the program passing the attribute record just before the argument that receives the
  // value, as the default column program does with bd_consulter. Any other form gives 0, and the
  // column then falls back on its descriptor or the default type.
  qp_arg w = qp_arg_before(prog, bd_arg(i));
  if (w.kind != qp_arg::REC) return 0;
  occ_schema_ref r(w.n);
  uint32_t a = resolve_attr(r, comp);
  return a && schema_ptr_in_table(a, T_ATTR) ? a : 0;
}

// ---- Building ----------------------------------------------------------------------------

// Frees what a list block owns and the block.
void free_list(mm_handle h) {
  {
    list_pin L(h);
    // References are released through held, not through the argument slots, because a running
    // program may have overwritten a slot since the value was copied in.
    for (uint32_t i = 0; i < L->arg_count; ++i)
      if (mm_handle t = L.held()[i]) {
        L.held()[i] = 0;
        mm_free(t, 0);
      }
    if (L->program_own && L->program) qp_free(L->program);
    if (L->column_own && L->column_program) qp_free(L->column_program);
    L->program = L->column_program = 0;
    if (L->rows_own && L->rows) tab_destroy(L->rows);
    L->rows = 0;
  }
  // The block is freed only after the scope above has ended, since the pin's destructor still
  // unlocks it.
  mm_free(h, 0);
}

// Frees the programs compiled for a block that was never made.
struct build_guard {
  qp_handle program = 0, columns = 0;
  mm_handle block = 0;
  ~build_guard() {
    // Once the block exists it records which programs were compiled here, so free_list releases
    // them. Freeing them here as well would free them twice.
    if (block) {
      free_list(block);
      return;
    }
    if (program) qp_free(program);
    if (columns) qp_free(columns);
  }
};

mm_handle list_build(const occ_list_params *params) {
  const occ_list_params &p = *params;
  const bool records = p.flags & OCC_LIST_RECORDS;
  uint32_t rel = resolve_relation(p.relation);
  uint32_t link = p.link.empty() ? 0 : resolve_attr(p.link, rel);
  uint32_t link_key = link && schema_ptr_in_table(link, T_COLL) ? link : 0;
  uint32_t link_role = link && !link_key ? link : 0;
  if (!p.link.empty() && !link) err_raise(OCC_ERR_SCREEN);
  // With no relation given, the one that holds the link is listed; failing that, the relation of
  // the scan source is taken further down.
  if (!rel && link) rel = sc32(link, link_key ? COLL::pmcomp : ATTR::pmcomp);
  // A role of the listed relation is replaced by its identifying key when
  // that key is the directed index kept in the owner through this role.
  if (link_role && is_connector(link_role) && sc32(link_role, ATTR::pmcomp) == rel) {
    uint32_t k = schema_relation_ident_key(rel);
    // The first test matters: without it, a key with no direction and a role with no direction
    // would both give 0 and compare equal.
    if (k && sc32(k, COLL::pmdir_tri) && sc32(k, COLL::pmdir_tri) == sc32(link_role, ATTR::pmdir)) {
      link_key = k;
      link_role = 0;
    }
  }
  uint32_t scan_comp = 0, scan_key = 0;
  if (p.scan.record && schema_ptr_in_table(p.scan.record, T_COLL)) {
    scan_key = p.scan.record;
    scan_comp = sc32(scan_key, COLL::pmcomp);
  } else if (!p.scan.empty()) {
    scan_comp = resolve_relation(p.scan);
    if (!scan_comp) err_raise(OCC_ERR_SCREEN);
    scan_key = schema_relation_ident_key(scan_comp);
  }
  if (!rel) rel = scan_comp;

  build_guard g;
  qp_handle program = p.program;
  if (!program && !records) {
    if (!rel && !scan_comp) err_raise(OCC_ERR_SCREEN);
    qp_begin(&g.program);
    if (link_key) {
      qp_op(bd_sjoin, bd_arg(0), qp_rec(link_key), bd_arg(1));
    } else if (link_role) {
      // Seen from the owner: the role of the listed relation is followed
      // through its opposite direction's attribute.
      uint32_t through = link_role;
      // A role that belongs to another relation than the listed one is taken to be seen from the
      // owner already and is joined as it is.
      if (sc32(link_role, ATTR::pmcomp) == rel) {
        uint32_t dir = sc32(link_role, ATTR::pmdir);
        uint32_t opposite = dir ? sc32(dir, DIR::pmdir_dest) : 0;
        through = opposite ? sc32(opposite, DIR::pmattr) : 0;
        if (!through) err_raise(OCC_ERR_SCREEN);
      }
      qp_op(bd_join, bd_arg(0), qp_rec(through), bd_arg(1));
    } else if (key_scans_globally(scan_key)) {
      qp_op(bd_stable, qp_rec(scan_key), bd_arg(0));
    } else {
      qp_op(bd_table, qp_rec(scan_comp ? scan_comp : rel), bd_arg(0));
    }
    qp_end();
    program = g.program;
  }

  // The relation the default columns describe.
  uint32_t described = scan_comp ? scan_comp : rel;
  qp_handle columns = p.column_program;
  std::vector<uint32_t> key_attrs;
  if (!columns && !records && described) {
    g.columns = occ_key_program(described, p.exclusions, p.exclusion_count, &key_attrs);
    columns = g.columns;
  }
  uint32_t arg_count = program ? qp_arg_count(program) : 0;
  // Column 0 is always counted. A column program with 3 arguments gives 3 columns, 2 of them
  // shown; without a program, 3 caller columns give a count of 4.
  uint16_t column_count = columns ? uint16_t(std::max<uint32_t>(1, qp_arg_count(columns)))
                                  : uint16_t(p.column_count + 1);

  size_t args_at = align8(sizeof(list_head));
  size_t held_at = align8(args_at + arg_count * sizeof(bd_value));
  size_t columns_at = align8(held_at + arg_count * sizeof(mm_handle));
  size_t size = columns_at + column_count * sizeof(occ_column);
  // The programs compiled above are still held by the guard here, so raising the error frees them.
  if (size > MM_MAX_SIZE) err_raise(OCC_ERR_SCREEN);
  mm_handle h = mm_alloc(1, uint32_t(size));
  {
    list_pin L(h);
    std::memset(static_cast<void *>(L.operator->()), 0, size);
    L->p = p;
    L->relation = rel;
    L->program = program;
    // Set only when the default program was compiled above; a program passed in by the caller
    // stays the caller's to free.
    L->program_own = g.program != 0;
    L->column_program = columns;
    L->column_own = g.columns != 0;
    L->arg_count = arg_count;
    L->column_count = column_count;
    // No real row has a width of -1, so the first draw lays the columns out.
    L->width = -1;
    L->gap = p.gap ? p.gap : 1;
    L->args_at = uint32_t(args_at);
    L->held_at = uint32_t(held_at);
    L->columns_at = uint32_t(columns_at);
    for (uint32_t i = 0; i < arg_count; ++i) L.args()[i] = bd_value_null(bd_domain(VAL_CONN_1));
  }
  // Ownership of the compiled programs passes from the guard to the block; from here on an error
  // frees the whole block.
  g.program = g.columns = 0;
  g.block = h;
  // The columns: the caller's descriptors first, then the defaults.
  for (uint16_t i = 0; i < column_count; ++i) {
    occ_column c{};
    if (i > 0 && p.columns) {
      const occ_column_desc &d = p.columns[i - 1];
      c.attr = d.attr.empty() ? 0 : resolve_attr(d.attr, described);
      c.type = d.type;
      c.weight = d.weight;
      c.header = d.header;
      c.format = d.format;
      c.drawer = d.drawer;
      c.offset = d.offset;
    }
    if (i > 0 && !c.attr && columns)
      c.attr = g.columns && i - 1u < key_attrs.size() ? key_attrs[i - 1] : attr_read_into(columns, i, described);
    // A link given as a key passes through resolve_attr unchanged. It is dropped here, because the
    // next line reads the record as an attribute.
    if (c.attr && !schema_ptr_in_table(c.attr, T_ATTR)) c.attr = 0;
    if (!c.type) c.type = c.attr ? sc32(c.attr, ATTR::pmtype) : 0;
    // Without a known type, column 0 of occurrence rows is a connection and everything else is
    // treated as a character string. The format, weight and null value below all follow from the
    // type, so it has to be settled first.
    if (!c.type) c.type = i == 0 && !records ? bd_domain(VAL_CONN_1) : bd_domain(VAL_CHAINE);
    if (!c.format) c.format = default_format(c.type);
    if (!c.drawer) c.drawer = records ? record_cell : value_cell;
    if (!c.weight) c.weight = default_weight(c.type);
    c.value = bd_value_null(c.type);
    list_pin L(h);
    L.columns()[i] = c;
  }
  g.block = 0;
  return h;
}

void set_args(mm_handle h, std::span<const bd_value> args) {
  list_pin L(h);
  // Extra values are ignored, and when fewer are given the remaining slots keep their earlier
  // values and references.
  uint32_t n = std::min<uint32_t>(L->arg_count, uint32_t(args.size()));
  for (uint32_t i = 0; i < n; ++i) {
    if (mm_handle t = L.held()[i]) {
      L.held()[i] = 0;
      mm_free(t, 0);
    }
    L.args()[i] = args[i];
    // Only non-null values of a handle type take a reference. The handle is noted in held so that
    // exactly this reference is given back later, whatever the slot contains by then.
    if (!args[i].null1 && type_holds_handle(args[i].domain) && args[i].h1()) {
      mm_addref(args[i].h1());
      L.held()[i] = args[i].h1();
    }
  }
}

// Runs the row program into a new row table; the previous one is freed
// when it was made here. Returns the row count.
int32_t fill(mm_handle h) {
  list_pin L(h);
  if (L->p.flags & OCC_LIST_RECORDS) {
    if (L->rows_own && L->rows && L->rows != L->p.rows) tab_destroy(L->rows);
    // Filling a record list again goes back to the table of the original parameters, even when
    // another one was put in its place with occ_list_set_table.
    L->rows = L->p.rows;
    L->rows_own = 0;
    return L->rows ? tab_count(L->rows) : 0;
  }
  mm_handle t = 0;
  tab_create(&t, 0, 4, 4096, 4);
  struct table_guard {
    mm_handle t;
    ~table_guard() {
      if (t) tab_destroy(t);
    }
  } tg{t};
  const uint32_t n = L->arg_count;
  if (L->program && n) {
    std::vector<bd_value *> ptrs(n);
    // The program reads its inputs from these slots and leaves each row in them, so the block must
    // stay pinned until the cursor is closed.
    for (uint32_t i = 0; i < n; ++i) ptrs[i] = &L.args()[i];
    const occ_row_filter filter = L->p.filter;
    const void *filter_data = L->p.filter_data;
    auto keep = [&](uint32_t occ) {
      // A null occurrence arrives here as 0 and never becomes a row; the filter is not called for
      // it.
      if (!occ) return;
      bd_value v = bd_value_occ(occ);
      if (!filter || filter(&v, filter_data)) tab_insert(t, -1, &occ, 1);
    };
    qp_cursor_guard c(qp_open_args(L->program, ptrs.data(), n));
    if ((L->p.flags & OCC_LIST_GROUPED) && n >= 2) {
      // Pairs (occurrence, value), each occurrence's rows together: an
      // occurrence one of whose values equals argument 0 is left out.
      bd_value *occ = ptrs[n - 2], *value = ptrs[n - 1];
      // Example with argument 0 equal to X and the rows (A, 1), (A, X), (B, 2): the second row
      // sets out, so A is dropped when B begins, and B is kept after the loop. The pairs must
      // arrive sorted by occurrence, otherwise one occurrence could be judged, and added, more
      // than once.
      bool open = false, out = false;
      bd_value group = bd_value_null(bd_domain(VAL_CONN_1));
      while (c.next()) {
        if (!open || qp_op(bd_ne, occ, &group)) {
          if (open && !out) keep(group.null1 ? 0 : group.h1());
          // The occurrence is copied because the next row overwrites the slot it is read from.
          group = *occ;
          open = true;
          out = false;
        }
        if (qp_op(bd_eq, value, ptrs[0])) out = true;
      }
      // The last group has no following occurrence to close it, so it is decided here; open is
      // false when the program gave no row.
      if (open && !out) keep(group.null1 ? 0 : group.h1());
    } else {
      bd_value *row = ptrs[n - 1];
      while (c.next()) keep(row->null1 ? 0 : row->h1());
    }
    c.close();
  }
  // The old table goes only after the new one is complete, so a failing program or filter leaves
  // the list with its previous rows. A table put in by the caller has rows_own at 0 and is left
  // alone.
  if (L->rows_own && L->rows) tab_destroy(L->rows);
  L->rows = t;
  L->rows_own = 1;
  tg.t = 0;
  return tab_count(t);
}

// ---- Layout and drawing --------------------------------------------------------------------

void layout(mm_handle h, HWND dialog, const geo_rect &item) {
  list_pin L(h);
  const int64_t W = int64_t(item.x_max) - item.x_min;
  const uint16_t n = L->column_count;
  occ_column *cols = L.columns();
  bool headers = false;
  int64_t T = 0;
  for (uint16_t i = 1; i < n; ++i) {
    T += cols[i].weight;
    headers = headers || cols[i].header;
  }
  if (n > 2) T += int64_t(n - 2) * L->gap;
  // Guards the divisions below when there is no shown column.
  if (T <= 0) T = 1;
  if (headers) {
    // Each column under its header control, the last one to the row's end.
    int32_t x = item.x_min;
    for (uint16_t i = 1; i < n; ++i) {
      if (cols[i].header) {
        geo_rect r{};
        dlg_get_item_rect(dialog, int16_t(cols[i].header), &r);
        cols[i].left = r.x_min;
        cols[i].right = r.x_max;
      } else {
        // A column without a header control gets no width and sits at the right edge of the one
        // before it, unless it is the last.
        cols[i].left = cols[i].right = x;
      }
      x = cols[i].right;
    }
    if (n > 1) cols[n - 1].right = item.x_max;
  } else {
    int64_t x = item.x_min;
    for (uint16_t i = 1; i < n; ++i) {
      cols[i].left = int32_t(x);
      // Example with a row 1000 wide from 0, weights 14 and 50 and gap 1: T is 65, the first
      // column spans 0 to 215, the gap is 15, and the second spans 230 to 999. Divisions round
      // down, so the columns stay within the row.
      x += cols[i].weight * W / T;
      cols[i].right = int32_t(x);
      x += L->gap * W / T;
    }
  }
  L->width = int32_t(W);
}

// Fills the column slots of an occurrence row (the column program run once).
void load_row(list_pin &L, uint32_t occ) {
  occ_column *cols = L.columns();
  const uint16_t n = L->column_count;
  // Slots are reset for each row, so that nothing of the row drawn before can show through where
  // the program writes no value.
  for (uint16_t i = 0; i < n; ++i) cols[i].value = bd_value_null(cols[i].type);
  cols[0].value = bd_value_occ(occ);
  cols[0].value.null1 = 0;
  if (!L->column_program) return;
  std::vector<bd_value *> ptrs(n);
  // Column i is argument i of the column program, which is why the columns are numbered with the
  // occurrence at 0.
  for (uint16_t i = 0; i < n; ++i) ptrs[i] = &cols[i].value;
  qp_run_once_args(L->column_program, ptrs.data(), n);
}

mm_handle list_at(HWND dialog, int16_t id) {
  int32_t v = 0;
  fw_get_slot(dialog, id, &v);
  return mm_handle(v);
}

mm_handle need_list(HWND dialog, int16_t id) {
  mm_handle h = list_at(dialog, id);
  if (!h) err_raise(OCC_ERR_SCREEN);
  return h;
}

// The row's record (record rows) or occurrence handle, into buf; false
// when the row is beyond the table.
bool read_row(list_pin &L, int32_t row, std::vector<uint8_t> *buf) {
  if (!L->rows || row < 0 || row >= tab_count(L->rows)) return false;
  // The buffer is at least 4 bytes long and zeroed, so callers can copy a 4-byte occurrence handle
  // out of it even when the elements are smaller.
  buf->assign(std::max<uint16_t>(tab_elem_size(L->rows), 4), 0);
  tab_read(L->rows, row, buf->data(), 1);
  return true;
}

}  // namespace

// ---- Interfaces -----------------------------------------------------------------------------

qp_handle occ_key_program(uint32_t relation, const occ_schema_ref *exclusions, uint16_t exclusion_count,
                          std::vector<uint32_t> *attrs) {
  uint32_t key = relation ? schema_relation_ident_key(relation) : 0;
  if (!key) return 0;
  qp_handle h = 0;
  key_compiler k;
  k.ex = exclusions;
  k.ex_count = exclusion_count;
  qp_begin(&h);
  k.add(bd_arg(0), relation, key);
  qp_end();
  // Happens when all components are excluded, or are references that lead to no readable value.
  if (k.attrs.empty()) {
    // Every component left out: no column to read.
    qp_free(h);
    h = 0;
  }
  if (attrs) *attrs = k.attrs;
  return h;
}

int32_t occ_list_bind(HWND dialog, int16_t id, const occ_list_params *params, std::span<const bd_value> args) {
  if (mm_handle old = list_at(dialog, id)) {
    // The slot is cleared before the block is freed, so that a lookup through the dialog cannot
    // find a dead handle.
    const int32_t zero = 0;
    fw_set_slot(dialog, id, &zero);
    free_list(old);
  }
  mm_handle h = list_build(params);
  struct guard {
    mm_handle h;
    ~guard() {
      if (h) free_list(h);
    }
  } g{h};
  // The arguments go in before the fill, because the row program reads them from the slots.
  set_args(h, args);
  int32_t count = fill(h);
  if (params->row_height) lst_set_item_height(dialog, id, params->row_height);
  const int32_t slot = int32_t(h);
  // The slot is set before the list box learns its count: drawing a row finds the list through the
  // slot and does nothing while it is 0.
  fw_set_slot(dialog, id, &slot);
  g.h = 0;
  lst_set_count(dialog, id, count);
  return count;
}

int32_t occ_list_create(HWND dialog, int16_t id, const occ_list_params *params, std::span<const bd_value> args) {
  return occ_list_bind(dialog, id, params, args);
}

mm_handle occ_list_of(HWND dialog, int16_t id) { return list_at(dialog, id); }

void occ_list_set_args(HWND dialog, int16_t id, std::span<const bd_value> args) {
  set_args(need_list(dialog, id), args);
}

int32_t occ_list_fill(HWND dialog, int16_t id) { return fill(need_list(dialog, id)); }

void occ_list_draw_item(HWND dialog, const fm_message *msg) {
  const fm_f_liste_dessine &m = msg->liste_dessine;
  mm_handle h = list_at(dialog, m.item);
  if (!h) return;
  bool relayout;
  {
    list_pin L(h);
    // The edges are kept between draws and worked out again only when the row width differs from
    // that of the last layout.
    relayout = L->width != m.rect.x_max - m.rect.x_min;
  }
  if (relayout) layout(h, dialog, m.rect);
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  list_pin L(h);
  std::vector<uint8_t> row;
  // The list box can ask for a row that the table no longer has, since filling again does not
  // change its count; such a row is left undrawn.
  if (!read_row(L, int32_t(m.elem), &row)) return;
  const bool records = L->p.flags & OCC_LIST_RECORDS;
  if (!records) {
    uint32_t occ;
    std::memcpy(&occ, row.data(), 4);
    load_row(L, occ);
  }
  for (uint16_t i = 1; i < L->column_count; ++i) {
    occ_column *c = &L.columns()[i];
    if (!c->drawer) continue;
    geo_rect cell{c->left, m.rect.y_min, c->right, m.rect.y_max};
    gfx_move_to(dc, c->left, m.point.y);
    if (records) {
      // A descriptor offset at or past the end of the record skips the cell instead of reading
      // outside the buffer.
      if (c->offset >= row.size()) continue;
      c->drawer(dc, c, row.data() + c->offset, &cell);
    } else {
      c->drawer(dc, c, &c->value, &cell);
    }
  }
}

void occ_list_cell_text(HWND dialog, int16_t id, int32_t row, uint16_t column, char *out) {
  // Set first, so that each early return leaves an empty text: a column out of range, a row beyond
  // the table, no format or a NULL value.
  out[0] = 0;
  list_pin L(need_list(dialog, id));
  if (column == 0 || column >= L->column_count) return;
  std::vector<uint8_t> rec;
  if (!read_row(L, row, &rec)) return;
  occ_column *c = &L.columns()[column];
  if (!c->format) return;
  if (L->p.flags & OCC_LIST_RECORDS) {
    if (c->offset < rec.size()) c->format(out, rec.data() + c->offset);
  } else {
    uint32_t occ;
    std::memcpy(&occ, rec.data(), 4);
    load_row(L, occ);
    if (!c->value.null1) c->format(out, c->value.data1);
  }
  out[VAL_TEXT_MAX] = 0;
}

mm_handle occ_list_table(HWND dialog, int16_t id) {
  list_pin L(need_list(dialog, id));
  return L->rows;
}

void occ_list_get(HWND dialog, int16_t id, int32_t row, void *out) {
  list_pin L(need_list(dialog, id));
  // Unlike the cell text, a row outside the table is an error here. out must have room for one
  // whole element of the table.
  if (!L->rows || row < 0 || row >= tab_count(L->rows)) err_raise(OCC_ERR_SCREEN);
  tab_read(L->rows, row, out, 1);
}

int32_t occ_list_set_table(HWND dialog, int16_t id, mm_handle table) {
  mm_handle h = need_list(dialog, id);
  int32_t before = 0, count = table ? tab_count(table) : 0;
  lst_get_count(dialog, id, &before);
  {
    list_pin L(h);
    // A table the list filled itself has no other owner: it goes now.
    if (L->rows_own && L->rows && L->rows != table) tab_destroy(L->rows);
    L->rows = table;
    L->rows_own = 0;
  }
  // With an unchanged count the scroll position stays valid, so redrawing all rows is enough.
  if (count == before) {
    lst_redraw_range(dialog, id, 0, -1);
    return count;
  }
  int32_t top = 0, page = 0;
  lst_get_top(dialog, id, &top);
  lst_get_page_rows(dialog, id, &page);
  // The scroll position is kept only if there were rows before and the new ones exceed a page.
  // With 100 rows before, 30 now, a page of 10 and top at 50, it becomes min(50, 20) = 20; with 8
  // rows now it becomes 0.
  if (!(before > 0 && count > page)) top = 0;
  top = std::min(top, std::max(0, count - page));
  lst_set_count(dialog, id, count);
  if (count) lst_set_top(dialog, id, top);
  return count;
}

uint16_t occ_list_column_count(HWND dialog, int16_t id) {
  list_pin L(need_list(dialog, id));
  return L->column_count;
}

occ_column occ_list_column(HWND dialog, int16_t id, uint16_t column) {
  list_pin L(need_list(dialog, id));
  if (column >= L->column_count) err_raise(OCC_ERR_SCREEN);
  occ_column c = L.columns()[column];
  // The copy outlives the pin, so it carries a null value instead of whatever the last drawn row
  // left in the slot.
  c.value = bd_value_null(c.type);
  return c;
}

void occ_list_destroy(HWND dialog, int16_t id) {
  mm_handle h = list_at(dialog, id);
  if (!h) return;
  const int32_t zero = 0;
  fw_set_slot(dialog, id, &zero);
  free_list(h);
}

void occ_bullet_text(char *out, const void *flag) {
  uint16_t v = 0;
  // The flag is copied bytewise because a record row may hold it at any offset; a null pointer
  // counts as 0.
  if (flag) std::memcpy(&v, flag, 2);
  if (v) {
    out[0] = char(txt_bullet_char());
    out[1] = 0;
  } else {
    out[0] = 0;
  }
}

void occ_plus_text(char *out, const void *) { std::strcpy(out, "+"); }

void occ_question_text(char *out, const void *) { std::strcpy(out, "?"); }
