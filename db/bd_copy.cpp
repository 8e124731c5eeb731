// The copy engine (db/bd_copy.h): registration, the creation and value
// passes, the walk of registered occurrences and the clearing of marks.
#include "db/bd_copy.h"

#include <cstring>

#include "base/err.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/bd_core_internal.h"
#include "db/qp.h"
#include "db/schema_lookup.h"

using namespace schema_col;
using bd_core::type_define;
using bd_core::type_is_compose;
using bd_core::type_is_handle;

namespace {

// Out-of-line data is shared between the instances up to this many
// references; past it a value gets a copy of its own.
constexpr uint16_t SHARE_LIMIT = 100;
// Merged texts stay below this many bytes together.
constexpr uint32_t MERGE_LIMIT = 32000;

bool type_is_connector(uint32_t type) { return type && sc16(type, TYPE::is_connecteur) != 0; }

const schema_table_desc *comp_table() { return schema_table_desc_of(schema_current_handle(), T_COMP); }

bd_copy_relation_entry *entry_of(bd_copy_context *ctx, uint32_t relation) {
  const schema_table_desc *d = comp_table();
  if (!d || relation < d->first || (relation - d->first) % d->size) err_raise(BD_ERR_GENERAL);
  uint32_t i = (relation - d->first) / d->size;
  if (i >= ctx->entries.size()) err_raise(BD_ERR_GENERAL);
  return &ctx->entries[i];
}

void progress(bd_copy_context *ctx, int16_t code, uint32_t total = 0) {
  if (ctx->progress) ctx->progress(code, ctx->progress_arg, total);
}

int32_t mark_of(mm_handle h) {
  bd_value v = bd_value_occ(h);
  return bd_occ_get_mark(&v);
}
void set_mark(mm_handle h, int32_t mark) {
  bd_value v = bd_value_occ(h);
  bd_occ_set_mark(&v, mark);
}

// The registered handles of an entry as they are now (registration during
// a walk does not disturb the walk).
std::vector<mm_handle> registered_of(const bd_copy_relation_entry &e) {
  std::vector<mm_handle> out;
  if (!e.registered) return out;
  int32_t n = tab_count(e.registered);
  out.resize(static_cast<size_t>(n));
  if (n) tab_read(e.registered, 0, out.data(), n);
  return out;
}

uint32_t registered_count(const bd_copy_context *ctx) {
  uint32_t n = 0;
  for (const bd_copy_relation_entry &e : ctx->entries)
    if (e.registered) n += static_cast<uint32_t>(tab_count(e.registered));
  return n;
}

// The value pass's programs of one relation: a reader and a writer over
// its stored attributes that are neither TS nor compound, in attribute
// order; slot 0 the occurrence, slot i the i-th attribute's value.
struct relation_programs {
  std::vector<uint32_t> attrs;
  std::vector<unsigned> text_slots;   // slots of the TEXTE attributes
  qp_handle reader = 0;
  qp_handle writer = 0;
  ~relation_programs() {
    if (reader) qp_free(reader);
    if (writer) qp_free(writer);
  }
};

void build_programs(relation_programs *p, uint32_t relation) {
  for (uint32_t a : sc_list(relation, COMP::ppmattr)) {
    if (!(bd_core::attr_seq(a) & BD_SEQ_STORED)) continue;
    uint32_t type = bd_core::attr_type(a);
    if (type_define(type) == VAL_TS || type_is_compose(type)) continue;
    p->attrs.push_back(a);
    if (type_define(type) == VAL_TEXTE) p->text_slots.push_back(static_cast<unsigned>(p->attrs.size()));
  }
  qp_begin(&p->reader);
  for (unsigned i = 0; i < p->attrs.size(); ++i) {
    uint32_t a = p->attrs[i];
    if (type_is_connector(bd_core::attr_type(a))) {
      qp_op(bd_join, bd_arg(0), qp_rec(a), bd_arg(i + 1));
      qp_op(bd_outer);
    } else {
      qp_op(bd_consulter, bd_arg(0), qp_rec(a), bd_arg(i + 1));
    }
  }
  qp_end();
  qp_begin(&p->writer);
  for (unsigned i = 0; i < p->attrs.size(); ++i) qp_op(bd_modifier, bd_arg(0), qp_rec(p->attrs[i]), bd_arg(i + 1));
  qp_end();
}

// Value mode of the mapping: out-of-line data shared (one reference taken
// for the write to consume), connectors turned into the linked
// occurrences' twins (NULL without twin).
void map_value(bd_value *v) {
  if (v->null1) return;
  if (type_is_handle(v->domain)) {
    bd_value_unshare(v, SHARE_LIMIT);
  } else if (type_is_connector(v->domain)) {
    mm_handle linked = v->h1();
    int32_t twin = linked ? mark_of(linked) : 0;
    if (twin) {
      v->set_h1(uint32_t(twin));
    } else {
      v->null1 = 1;
      v->set_h1(0);
    }
  }
}

uint32_t data_size(const bd_value &v) { return v.null1 || !v.h1() ? 0 : mm_size(v.h1()); }

// Merging the TEXTE value v (which holds one reference) with the twin's
// current text of attr.
void merge_text(bd_value *v, bd_value *twin, uint32_t attr) {
  bd_value l;
  qp_op(bd_consulter, twin, qp_rec(attr), &l);
  if (v->null1) {
    // The twin keeps its text: the write consumes the reference taken here.
    *v = l;
    bd_value_data_addref(v);
    return;
  }
  if (l.null1 || !l.h1() || bd_value_compare(v, &l) == 0) return;
  if (data_size(l) + data_size(*v) >= MERGE_LIMIT) return;
  mm_handle merged = bd_string_concat(l.h1(), v->h1());
  bd_value_data_release(v);
  v->set_h1(merged);
}

void creation_pass(bd_copy_context *ctx) {
  bd_db_select(ctx->target);
  for (bd_copy_relation_entry &e : ctx->entries) {
    if (!e.registered) continue;
    uint32_t ident = e.keep_identity ? sc32(e.relation, COMP::pmcle) : 0;
    for (mm_handle s : registered_of(e)) {
      if (mark_of(s) == 0) {
        bd_value created, rv = qp_rec_value(e.relation);
        qp_run_once(qp_std_create, &created, &rv);
        set_mark(s, int32_t(created.h1()));
        if (ident) {
          bd_value sv = bd_value_occ(s), id;
          qp_op(bd_consulter, &sv, qp_rec(ident), &id);
          qp_op(bd_modifier, &created, qp_rec(ident), &id);
        }
      }
      progress(ctx, 2);
    }
  }
}

void value_pass_relation(bd_copy_context *ctx, bd_copy_relation_entry &e) {
  relation_programs p;
  build_programs(&p, e.relation);
  const unsigned n = static_cast<unsigned>(p.attrs.size()) + 1;
  std::vector<bd_value> slots(n);
  std::vector<bd_value *> args(n);
  for (unsigned i = 0; i < n; ++i) args[i] = &slots[i];
  for (mm_handle s : registered_of(e)) {
    progress(ctx, 2);
    mm_handle t = mm_handle(mark_of(s));
    if (!t || mark_of(t) != 0) continue;
    for (bd_value &v : slots) v = bd_value();
    slots[0] = bd_value_occ(s);
    bd_db_select(ctx->source);
    if (!qp_run_once_args(p.reader, args.data(), n)) continue;
    slots[0] = bd_value_occ(t);
    for (unsigned i = 1; i < n; ++i) map_value(&slots[i]);
    bd_value tv = bd_value_occ(t);
    if (ctx->merge_texts)
      for (unsigned i : p.text_slots) merge_text(&slots[i], &tv, p.attrs[i - 1]);
    set_mark(t, int32_t(s));
    bd_db_select(ctx->target);
    qp_run_once_args(p.writer, args.data(), n);
  }
}

// ---- Extension pass --------------------------------------------------------

constexpr int32_t MARK_FOLLOW = -1;   // registered, links still to be followed
constexpr int32_t MARK_STOP = -2;     // registered, links not to be followed

// Every registered occurrence with mark `from` gets the mark `to`.
void remark_registered(bd_copy_context *ctx, int32_t from, int32_t to) {
  for (const bd_copy_relation_entry &e : ctx->entries)
    for (mm_handle h : registered_of(e))
      if (mark_of(h) == from) set_mark(h, to);
}

// Follows the links of s (mark -1): registers what the filter accepts.
// Returns the number of occurrences registered.
uint32_t follow_links(bd_copy_context *ctx, mm_handle s, uint32_t relation, const bd_copy_filter *filter) {
  uint32_t registered = 0;
  set_mark(s, MARK_STOP);
  bd_value sv = bd_value_occ(s);
  for (uint32_t a : sc_list(relation, COMP::ppmattr)) {
    if (!type_is_connector(bd_core::attr_type(a))) continue;
    std::vector<mm_handle> linked;
    {
      bd_value ar = qp_rec_value(a), o;
      qp_cursor_guard c(qp_open(qp_std_join, &sv, &ar, &o));
      while (c.next())
        if (!o.null1 && o.h1()) linked.push_back(o.h1());
      c.close();
    }
    for (mm_handle l : linked) {
      if (mark_of(l) != 0) continue;
      bd_value lv = bd_value_occ(l);
      int16_t bits = filter && filter->fn ? filter->fn(&sv, a, &lv, relation, filter->arg) : 3;
      if (!(bits & 1)) continue;
      bd_copy_register(ctx, &lv, nullptr);
      set_mark(l, (bits & 2) ? MARK_FOLLOW : MARK_STOP);
      ++registered;
    }
  }
  return registered;
}

void extension_pass(bd_copy_context *ctx, const bd_copy_filter *filter) {
  remark_registered(ctx, 0, MARK_FOLLOW);
  if (ctx->progress) progress(ctx, 1, bd_db_occurrence_count(ctx->source));
  // Each entry's walk starts where its previous walk ended: everything
  // before holds no -1 mark any more, so no sweep walks the whole table
  // again and the order stays the registration order.
  std::vector<int32_t> walked(ctx->entries.size(), 0);
  uint32_t registered = 0;
  do {
    registered = 0;
    for (size_t i = 0; i < ctx->entries.size(); ++i) {
      bd_copy_relation_entry &e = ctx->entries[i];
      if (!e.registered) continue;
      int32_t end = tab_count(e.registered);
      for (int32_t k = walked[i]; k < end; ++k) {
        mm_handle s;
        tab_read(e.registered, k, &s, 1);
        progress(ctx, 2);
        if (mark_of(s) == MARK_FOLLOW) registered += follow_links(ctx, s, e.relation, filter);
      }
      walked[i] = end;
    }
  } while (registered);
  progress(ctx, 3);
  remark_registered(ctx, MARK_STOP, 0);
}

// ---- Pairing by identity keys ----------------------------------------------

// The key reader of one relation: slot 0 the occurrence; with a sorting
// direction slot 1 the parent (bd_join); then the key's sorted components
// in component order; then, for each sorted TS component, the occurrence
// linked through its pmconn_cle. The slots are sized from the key, so any
// number of components and of TS components fits.
struct key_reader {
  uint32_t key = 0;
  bool directed = false;
  unsigned first = 1;                 // slot of the first component
  std::vector<uint32_t> comps;        // attributes of the sorted components
  std::vector<unsigned> link_slot;    // per component: slot of its linked occurrence, 0 none
  unsigned count = 1;                 // slots in all
  qp_handle program = 0;
  ~key_reader() {
    if (program) qp_free(program);
  }
};

// False when the relation has no identifying key.
bool build_key_reader(key_reader *k, uint32_t relation) {
  k->key = schema_relation_ident_key(relation);
  if (!k->key) return false;
  uint32_t dir = sc32(k->key, COLL::pmdir_tri);
  uint32_t parent_attr = dir ? sc32(dir, DIR::pmattr) : 0;
  k->directed = dir != 0;
  k->first = k->directed ? 2 : 1;
  for (uint32_t c : sc_list(k->key, COLL::ppmattr_coll))
    if (sc16(c, ATTR_COLL::ordre_tri)) k->comps.push_back(sc32(c, ATTR_COLL::pmattr));
  unsigned next = k->first + static_cast<unsigned>(k->comps.size());
  for (uint32_t a : k->comps) {
    bool ts = type_define(bd_core::attr_type(a)) == VAL_TS && sc32(a, ATTR::pmconn_cle);
    k->link_slot.push_back(ts ? next++ : 0);
  }
  k->count = next;
  qp_begin(&k->program);
  if (k->directed) {
    if (!parent_attr) err_raise(BD_ERR_GENERAL);
    qp_op(bd_join, bd_arg(0), qp_rec(parent_attr), bd_arg(1));
  }
  for (unsigned i = 0; i < k->comps.size(); ++i) {
    qp_op(bd_consulter, bd_arg(0), qp_rec(k->comps[i]), bd_arg(k->first + i));
    if (k->link_slot[i]) qp_op(bd_join, bd_arg(0), qp_rec(sc32(k->comps[i], ATTR::pmconn_cle)), bd_arg(k->link_slot[i]));
  }
  qp_end();
  return true;
}

// Key mode of the mapping over the parent and component slots: connectors
// become twins (NULL without), a TS becomes the identity of the twin of
// the occurrence in its link slot (NULL without).
void map_keys(const key_reader &k, std::vector<bd_value> &slots) {
  for (unsigned i = 1; i < k.first + k.comps.size(); ++i) {
    bd_value &v = slots[i];
    if (v.null1) continue;
    if (type_is_connector(v.domain)) {
      map_value(&v);
    } else if (i >= k.first && k.link_slot[i - k.first]) {
      const bd_value &l = slots[k.link_slot[i - k.first]];
      int32_t twin = l.null1 || !l.h1() ? 0 : mark_of(l.h1());
      if (twin == 0 || twin == MARK_FOLLOW || twin == MARK_STOP) {
        v.null1 = 1;
        std::memset(v.data1, 0, sizeof v.data1);
      } else {
        mm_handle t = mm_handle(twin);
        std::memcpy(v.data1, bd_occ_identity(&t), 6);
      }
    }
  }
}

// The relation the connector attribute of a TS key component leads to is
// not paired yet.
bool blocked_by(uint32_t conn, const std::vector<char> &done, bd_copy_context *ctx) {
  auto not_done = [&](uint32_t comp) { return comp && !done[entry_of(ctx, comp) - ctx->entries.data()]; };
  uint32_t dir = sc32(conn, ATTR::pmdir);
  if (dir) return not_done(sc32(dir, DIR::pmcomp_dest));
  uint32_t group = sc32(conn, ATTR::pmcoll_dir_role);
  if (!group) return false;
  for (uint32_t d : sc_list(group, COLL_DIR::ppmdir))
    if (not_done(sc32(d, DIR::pmcomp_orig))) return true;
  return false;
}

bool relation_blocked(bd_copy_context *ctx, uint32_t relation, const std::vector<char> &done) {
  uint32_t key = schema_relation_ident_key(relation);
  if (!key) return false;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    uint32_t a = sc32(c, ATTR_COLL::pmattr);
    if (type_define(bd_core::attr_type(a)) != VAL_TS) continue;
    uint32_t conn = sc32(a, ATTR::pmconn_cle);
    if (conn && blocked_by(conn, done, ctx)) return true;
  }
  return false;
}

void pair_relation(bd_copy_context *ctx, uint32_t relation, bd_copy_match_fn match, int16_t arg1, int16_t arg2) {
  bd_db_select(ctx->source);
  key_reader k;
  if (!build_key_reader(&k, relation)) return;
  std::vector<mm_handle> occs;
  {
    bd_value rv = qp_rec_value(relation), o;
    qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
    while (c.next()) occs.push_back(o.h1());
    c.close();
  }
  std::vector<bd_value> slots(k.count);
  std::vector<bd_value *> args(k.count);
  for (unsigned i = 0; i < k.count; ++i) args[i] = &slots[i];
  const unsigned nvalues = static_cast<unsigned>(k.comps.size());
  for (mm_handle s : occs) {
    if (mark_of(s) != 0) continue;
    for (bd_value &v : slots) v = bd_value();
    slots[0] = bd_value_occ(s);
    if (!qp_run_once_args(k.program, args.data(), k.count)) continue;
    bd_db_select(ctx->target);
    map_keys(k, slots);
    bd_value twin = bd_value_occ(0);
    if (!k.directed || !slots[1].null1) {
      std::vector<const bd_value *> values(nvalues ? nvalues : 1);
      for (unsigned i = 0; i < nvalues; ++i) values[i] = &slots[k.first + i];
      bd_find_by_key_list(k.directed ? &slots[1] : nullptr, k.key, &twin, values.data(), nvalues);
    }
    bd_value sv = bd_value_occ(s);
    if (match) match(&sv, &twin, relation, arg1, arg2);
    if (!twin.null1 && twin.h1()) {
      bd_copy_register(ctx, &sv, &twin);
      if (!ctx->keep_target_values) set_mark(twin.h1(), int32_t(s));
    }
    bd_db_select(ctx->source);
    progress(ctx, 2);
  }
}

void match_pass(bd_copy_context *ctx, bd_copy_match_fn match, int16_t arg1, int16_t arg2) {
  std::vector<char> done(ctx->entries.size(), 0);
  if (ctx->progress) progress(ctx, 1, bd_db_occurrence_count(ctx->source));
  uint32_t paired = 0;
  do {
    paired = 0;
    for (size_t i = 0; i < ctx->entries.size(); ++i) {
      if (done[i] || relation_blocked(ctx, ctx->entries[i].relation, done)) continue;
      pair_relation(ctx, ctx->entries[i].relation, match, arg1, arg2);
      done[i] = 1;
      ++paired;
    }
  } while (paired);
  progress(ctx, 3);
}

}  // namespace

void bd_copy_map_init(bd_copy_context *ctx, uint32_t source, uint32_t target, int16_t keep_target_values,
                      int16_t merge_texts) {
  ctx->source = source;
  ctx->target = target;
  ctx->keep_target_values = keep_target_values;
  ctx->merge_texts = merge_texts;
  ctx->progress = nullptr;
  ctx->progress_arg = nullptr;
  ctx->failed = 0;
  ctx->entries.clear();
  const schema_table_desc *d = comp_table();
  for (uint32_t i = 0; d && i < d->count; ++i) {
    bd_copy_relation_entry e;
    e.context = ctx;
    e.relation = d->first + i * d->size;
    ctx->entries.push_back(e);
  }
}

void bd_copy_register(bd_copy_context *ctx, const bd_value *occ, const bd_value *twin) {
  if (occ->null1 || !occ->h1()) err_raise(BD_ERR_GENERAL);
  mm_handle h = occ->h1();
  bd_copy_relation_entry *e = entry_of(ctx, bd_occ_relation(&h));
  if (!e->registered) tab_create(&e->registered, 0, sizeof(mm_handle), 4096, 16);
  tab_insert(e->registered, tab_count(e->registered), &h, 1);
  if (twin && !twin->null1 && twin->h1()) bd_occ_set_mark(occ, int32_t(twin->h1()));
}

void bd_copy_register_unpaired(bd_copy_context *ctx, const bd_value *occ) {
  bd_copy_register(ctx, occ, nullptr);
  bd_occ_set_mark(occ, MARK_STOP);
}

void bd_copy_register_all(bd_copy_context *ctx, uint32_t relation, int32_t mark) {
  bd_value rv = qp_rec_value(relation), o;
  qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
  while (c.next()) {
    bd_copy_register(ctx, &o, nullptr);
    bd_occ_set_mark(&o, mark);
  }
  c.close();
}

void bd_copy_find_twin(bd_copy_context *ctx, const bd_value *source_occ, const bd_value *target_occ, uint32_t role,
                       bd_value *out_source, bd_value *out_target) {
  bd_value ar = qp_rec_value(role);
  auto first_linked = [&](uint32_t instance, const bd_value *from) {
    bd_db_select(instance);
    bd_value o = bd_value_occ(0);
    bd_value f = *from;
    if (from->null1 || !qp_run_once(qp_std_join, &f, &ar, &o)) o = bd_value_occ(0);
    return o;
  };
  bd_value s = first_linked(ctx->source, source_occ);
  bd_value t = first_linked(ctx->target, target_occ);
  bd_db_select(ctx->source);
  if (!s.null1 && s.h1()) bd_copy_register(ctx, &s, &t);
  if (out_source) *out_source = s;
  if (out_target) *out_target = t;
}

void bd_copy_pass_run(bd_copy_context *ctx, const bd_copy_filter *filter) {
  if (ctx->failed) return;
  if (err_protect([&] { extension_pass(ctx, filter); })) ctx->failed = 1;
}

void bd_copy_match_run(bd_copy_context *ctx, bd_copy_match_fn match, int16_t arg1, int16_t arg2) {
  if (ctx->failed) return;
  if (err_protect([&] { match_pass(ctx, match, arg1, arg2); })) ctx->failed = 1;
}

void bd_copy_mark_axu(bd_copy_context *ctx) {
  for (bd_copy_relation_entry &e : ctx->entries)
    if (std::strcmp(sc_str(e.relation, COMP::outil), "AXU") == 0) e.keep_identity = 1;
}

void bd_copy_set_relation_flag(bd_copy_context *ctx, uint32_t relation, int16_t value) {
  entry_of(ctx, relation)->keep_identity = value;
}

void bd_copy_run(bd_copy_context *ctx) {
  if (ctx->failed) return;
  err_code code = err_protect([&] {
    progress(ctx, 1, 2 * registered_count(ctx));
    creation_pass(ctx);
    for (bd_copy_relation_entry &e : ctx->entries)
      if (e.registered) value_pass_relation(ctx, e);
    progress(ctx, 3);
  });
  if (code) ctx->failed = 1;
}

void bd_copy_map_free(bd_copy_context *ctx) {
  for (bd_copy_relation_entry &e : ctx->entries) {
    if (e.registered) tab_destroy(e.registered);
    e.registered = 0;
  }
  ctx->entries.clear();
  uint32_t current = bd_db_current();
  if (ctx->source) bd_db_clear_marks(ctx->source);
  if (ctx->target && ctx->target != ctx->source) bd_db_clear_marks(ctx->target);
  if (current) bd_db_select(current);
}

int bd_copy_iter_open(bd_copy_iter *it, bd_copy_context *ctx, uint32_t relation, bd_value *out) {
  bd_copy_relation_entry *e = entry_of(ctx, relation);
  it->table = e->registered;
  it->next = 0;
  it->out = out;
  return it->table && tab_count(it->table) > 0;
}

int bd_copy_iter_next(bd_copy_iter *it) {
  if (!it->table || it->next >= tab_count(it->table)) return 0;
  mm_handle h;
  tab_read(it->table, it->next++, &h, 1);
  *it->out = bd_value_occ(h);
  return 1;
}

void bd_copy_iter_close(bd_copy_iter *it) {
  it->table = 0;
  it->next = 0;
}

void bd_copy_twin_value(void *, bd_value *out, const bd_value *occ) {
  int32_t twin = bd_occ_get_mark(occ);
  *out = bd_value_occ(twin == -1 || twin == -2 ? 0 : mm_handle(twin));
}

uint32_t bd_db_occurrence_count(uint32_t instance) {
  uint32_t previous = bd_db_select(instance);
  uint32_t n = 0;
  const schema_table_desc *d = comp_table();
  for (uint32_t i = 0; d && i < d->count; ++i) {
    mm_handle table = *bd_rel_occ_table(d->first + i * d->size);
    if (table) n += static_cast<uint32_t>(tab_count(table));
  }
  bd_db_select(previous);
  return n;
}
