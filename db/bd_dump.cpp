// The value printer and the dump (db/bd_dump.h).
#include "db/bd_dump.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/scope.h"
#include "base/unaligned.h"
#include "base/val.h"
#include "db/bd_core_internal.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_progress.h"
#include "platform/gdi.h"

using namespace schema_col;

namespace {

// Turns single values into text through a print context, and walks occurrences, relations or the
// current data base to write such texts to a stream. bd_print_value resets the context and sends
// references to print_occurrence, which recurses through linked occurrences, and other values to
// print_typed; both end in append, which holds the two output modes. bd_dump_file calls itself
// with the same context to go from base to relation to occurrence. The outermost call creates the
// scope, context and dialog and cleans them up, while nested calls pass errors up to it.
constexpr uint16_t RESULT_STEP = 255;
constexpr uint16_t TEXT_SIZE = 241;
const char *const CODE_MASK = "********";

// Entries of the dump's text list.
enum dump_text : uint16_t {
  T_CAPTION = 0,     // then 1 occurrence, 2 méta-composante, 3 base
  T_ERROR = 4,
  // Codes 357 to 367 take entries 5 to 15 in order, so code 361 finds its text at 5 + 361 - 357 =
  // 9. T_PRINT at 16 follows directly, so the range cannot grow without moving the entries after
  // it.
  T_CODE_FIRST = 5,  // the texts of 357 .. 367
  T_PRINT = 16,
  T_IMAGE = 17,
  T_BASE = 18,
  T_FILE_NAME = 19,
};
constexpr err_code FIRST_CODE = 357, LAST_CODE = 367;

std::string dump_text(uint16_t i) {
  char buf[VAL_TEXT_SIZE];
  env_table_string(buf, sizeof buf, BD_DUMP_LIST, i);
  return buf;
}

// Copies the bytes out instead of casting the pointer, so a field may lie at an unaligned address.
template <class T> T rd(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool is_listed(const bd_print_ctx *ctx, uint32_t comp) {
  for (int16_t i = 0; i < ctx->listed_count; ++i)
    if (ctx->listed[i] == comp) return true;
  return false;
}

// ---- Appending ---------------------------------------------------------------

void append(bd_print_ctx *ctx, const char *text) {
  // An empty text leaves the context untouched. In mode 1 no handle is then allocated, which is
  // how bd_print_value comes to return 0 when nothing was printed.
  if (!text || !*text) return;
  size_t n = std::strlen(text);
  if (ctx->mode) {
    if (!ctx->result) {
      if (ctx->tracked) scope_alloc(&ctx->result, ctx->step_or_size);
      else ctx->result = mm_alloc(1, ctx->step_or_size);
      ctx->used = 0;
      ctx->allocated = ctx->step_or_size;
    }
    // Grows by whole steps until the text and its NUL fit (the 16-bit size
    // of the result caps it; a longer text is cut there).
    size_t need = size_t(ctx->used) + n + 1;
    if (need > 0xFFFF) {
      // used stays at or below 0xFFFE, so this cannot go below zero. Once the result is full, n
      // becomes 0 and further texts add nothing.
      n = 0xFFFF - 1 - ctx->used;
      need = 0xFFFF;
    }
    if (need > ctx->allocated) {
      // With 250 characters used and 10 more to add, need is 261 and a result of 255 bytes grows
      // to 510.
      size_t grown = ctx->allocated;
      while (grown < need) grown += ctx->step_or_size;
      if (grown > 0xFFFF) grown = 0xFFFF;
      mm_realloc(ctx->result, uint32_t(grown), 0);
      ctx->allocated = uint16_t(grown);
    }
    // The address is taken after the growth, since resizing may move the block.
    char *p = static_cast<char *>(mm_deref(ctx->result, 1));
    std::memcpy(p + ctx->used, text, n);
    ctx->used = uint16_t(ctx->used + n);
    p[ctx->used] = 0;
    return;
  }
  if (!ctx->buffer || ctx->step_or_size == 0) return;
  // One byte is kept for the NUL and used never passes size - 1, so the subtraction cannot wrap.
  // With size 8 and 5 characters used, 2 more fit.
  size_t room = size_t(ctx->step_or_size) - 1 - ctx->used;
  if (n > room) n = room;
  std::memcpy(ctx->buffer + ctx->used, text, n);
  ctx->used = uint16_t(ctx->used + n);
  ctx->buffer[ctx->used] = 0;
}

bool has_text(const bd_print_ctx *ctx) { return ctx->used > 0; }

// ---- Typed values ------------------------------------------------------------

uint32_t attr_named(const char *name) { return schema_attr_name_find(name); }

// A point list is a block of 8-byte entries, two 32-bit coordinates each, so the block's size
// gives the count. A zero handle or an empty block prints as "{}".
void print_point_list(bd_print_ctx *ctx, const bd_value &v) {
  mm_handle h = v.h1();
  uint32_t n = h ? mm_size(h) / 8 : 0;
  std::string text = "{";
  const uint8_t *p = n ? static_cast<const uint8_t *>(mm_deref(h, 0)) : nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    char one[48];
    std::snprintf(one, sizeof one, "{x:%ld,y:%ld}", long(rd<int32_t>(p + 8 * i)), long(rd<int32_t>(p + 8 * i + 4)));
    text += one;
  }
  text += "}";
  append(ctx, text.c_str());
}

// The order of the tests decides the form: NULL first, then texts, values with a list of possible
// values, relation identifiers, masked codes, the type's own conversion procedure, and last the
// built-in forms. A type with a conversion procedure therefore does not reach the built-in forms
// below it.
void print_typed(bd_print_ctx *ctx, uint32_t attr, const bd_value &v) {
  if (v.null1) {
    append(ctx, ctx->null_text);
    return;
  }
  uint16_t define = bd_core::type_define(v.domain);
  if (define == VAL_TEXTE) {
    // A value that is not NULL but has no block prints nothing, not even null_text.
    if (!v.h1()) return;
    // levelled_attr is 0 when the schema has no such attribute, and attr is 0 for a value without
    // one. Testing attr first keeps those two zeros from matching.
    if (attr && attr == ctx->levelled_attr) {
      // The joined path is a new block that belongs to this function. In a tracked context the
      // scope holds it while append runs, and it must then be released through scope_free.
      mm_handle joined = uvo_path_join(v.h1(), ctx->level_separator);
      if (ctx->tracked) scope_track_block(joined);
      append(ctx, static_cast<const char *>(mm_deref(joined, 0)));
      if (ctx->tracked) scope_free(joined);
      else mm_free(joined, 0);
    } else {
      append(ctx, static_cast<const char *>(mm_deref(v.h1(), 0)));
    }
    return;
  }
  if (attr && sc32(attr, ATTR::ppmval_possible) && !sc_list(attr, ATTR::ppmval_possible).empty()) {
    // The stored number is read in the attribute type's own width, 1, 2 or otherwise 4 bytes, so
    // that neighbouring bytes do not enter the comparison. A number that matches no possible value
    // prints nothing.
    uint16_t len = sc16(bd_core::attr_type(attr), TYPE::longueur);
    uint32_t n = len == 1 ? v.data1[0] : len == 2 ? rd<uint16_t>(v.data1) : rd<uint32_t>(v.data1);
    for (uint32_t d : sc_list(attr, ATTR::ppmval_possible))
      if (sc32(d, DOMAINE::valeur) == n) {
        char label[VAL_TEXT_SIZE];
        env_table_string(label, TEXT_SIZE, sc16(d, DOMAINE::no_ress_trans), 0);
        append(ctx, label);
        break;
      }
    return;
  }
  char out[VAL_TEXT_SIZE] = {};
  if (attr && attr == ctx->relation_id_attr) {
    cc_no_comp_to_str(out, v.data1);
    append(ctx, out);
    return;
  }
  const uint8_t *d = v.data1;
  // A protected text never goes through a text form of its own.
  if (define == VAL_CODE) {
    append(ctx, CODE_MASK);
    return;
  }
  if (auto fn = reinterpret_cast<val_to_str_proc>(bd_type_proc(v.domain, TYPE::pmto_str))) {
    fn(out, d);
  } else if (define == VAL_RECT) {
    std::snprintf(out, sizeof out, "{g:%ld,b:%ld,d:%ld,h:%ld}", long(rd<int32_t>(d)), long(rd<int32_t>(d + 4)),
                  long(rd<int32_t>(d + 8)), long(rd<int32_t>(d + 12)));
  } else if (define == VAL_POINT) {
    std::snprintf(out, sizeof out, "{x:%ld,y:%ld}", long(rd<int32_t>(d)), long(rd<int32_t>(d + 4)));
  } else if (define == VAL_COULEUR) {
    std::snprintf(out, sizeof out, "{r:%d,v:%d,b:%d}", int(rd<uint16_t>(d)), int(rd<uint16_t>(d + 2)),
                  int(rd<uint16_t>(d + 4)));
  } else if (define == VAL_UINT2) {
    std::snprintf(out, sizeof out, "{%d,%d}", int(rd<int16_t>(d)), int(rd<int16_t>(d + 2)));
  } else if (define == VAL_PRINT) {
    std::snprintf(out, sizeof out, "%s", dump_text(T_PRINT).c_str());
  } else if (define == VAL_HM && attr && sc32(attr, ATTR::pmattr_uniq) == attr_named("les_points")) {
    print_point_list(ctx, v);
    return;
  } else if (define == VAL_HM && attr && sc32(attr, ATTR::pmattr_uniq) == attr_named("image")) {
    std::snprintf(out, sizeof out, "%s", dump_text(T_IMAGE).c_str());
  } else {
    // This is code 361. dump_occurrence counts it among the errors it can pass over, so one value
    // without a text form costs its own line and not the dump.
    err_raise(BD_PRINT_ERR_NO_TEXT);
  }
  append(ctx, out);
}

// ---- Occurrences -------------------------------------------------------------

// The value pair of attr in occ's record, made plain with its old half
// (the pair's answer is the current half's NULL flag, which says nothing
// of the old half).
bd_value old_value(const bd_value *occ, uint32_t attr) {
  bd_value pair;
  bd_occ_attr_values(occ, attr, &pair);
  bd_value_take_original(&pair, &pair);
  return pair;
}

void print_occurrence(bd_print_ctx *ctx, const bd_value &o);

// Fetches the occurrence behind a connector and prints it. When the join yields nothing, l is
// still the null occurrence, which print_occurrence shows as null_text after a separator.
void print_linked(bd_print_ctx *ctx, const bd_value &o, uint32_t conn, bool deleted) {
  bd_value l = bd_value_occ(0);
  // For a deleted occurrence the link is taken from the old half kept in its record, not from a
  // join.
  if (deleted) {
    l = old_value(&o, conn);
  } else {
    bd_value ov = o, cr = qp_rec_value(conn), out;
    if (qp_run_once(qp_std_join, &ov, &cr, &out)) l = out;
  }
  print_occurrence(ctx, l);
}

// Keeps the occurrence on the chain while it prints.
struct chain_entry {
  bd_print_ctx *ctx;
  // The store is not checked here: the caller must have compared chain_length with
  // BD_PRINT_MAX_NESTING before creating the entry.
  chain_entry(bd_print_ctx *c, mm_handle h) : ctx(c) { ctx->chain[ctx->chain_length++] = h; }
  ~chain_entry() { --ctx->chain_length; }
};

// Prints the parent first, then the relation's own key values, then the other occurrences its key
// refers to. Parent P, own values A and B and referenced R give "P; A, B; R". Each linked
// occurrence goes through this function again, so its own parents and references are printed too.
void print_occurrence(bd_print_ctx *ctx, const bd_value &o) {
  if (o.null1 || !o.h1()) {
    if (has_text(ctx)) append(ctx, ctx->parent_separator);
    append(ctx, ctx->null_text);
    return;
  }
  mm_handle h = o.h1();
  // An occurrence met again on its own chain (a cycle in the data) or a
  // chain deeper than the guard prints nothing more.
  for (uint16_t i = 0; i < ctx->chain_length; ++i)
    if (ctx->chain[i] == h) return;
  if (ctx->chain_length >= BD_PRINT_MAX_NESTING) return;
  chain_entry on_chain(ctx, h);
  uint32_t rel = bd_occ_relation(&h);
  uint32_t key = schema_relation_ident_key(rel);
  // A relation without an identifying key prints nothing.
  if (!key) return;
  uint32_t dir = sc32(key, COLL::pmdir_tri);
  uint32_t parent_conn = dir ? sc32(dir, DIR::pmattr) : 0;
  // Only when old values are wanted does state 0 switch the reading to the old halves in the
  // record; otherwise the values come from queries.
  bool deleted = ctx->old_values && bd_occ_state(&o) == 0;
  if (dir && parent_conn && !is_listed(ctx, sc32(dir, DIR::pmcomp_dest))) print_linked(ctx, o, parent_conn, deleted);
  bool first = true;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    uint32_t a = sc32(c, ATTR_COLL::pmattr);
    // Key attributes that stand for a connector are left to the second loop, which prints the
    // occurrence behind them.
    if (sc32(a, ATTR::pmconn_cle)) continue;
    bd_value v;
    if (deleted) {
      v = old_value(&o, a);
    } else {
      bd_value ov = o;
      qp_op(bd_consulter, &ov, qp_rec(a), &v);
    }
    // The first own value is set off from a parent's text by the parent separator and the later
    // ones by the component separator. Nothing is written while the text is still empty, so no
    // result begins with a separator.
    if (has_text(ctx)) append(ctx, first ? ctx->parent_separator : ctx->component_separator);
    first = false;
    print_typed(ctx, a, v);
  }
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    uint32_t conn = sc32(sc32(c, ATTR_COLL::pmattr), ATTR::pmconn_cle);
    // The parent was dealt with before the first loop, whether printed or held back by the list,
    // and must not appear a second time.
    if (!conn || conn == parent_conn) continue;
    // A connector of this kind is printed without consulting the list. The others are followed
    // only through a direction whose destination relation is not listed.
    if (sc32(conn, ATTR::pmcoll_dir_role)) {
      print_linked(ctx, o, conn, deleted);
      continue;
    }
    uint32_t cdir = sc32(conn, ATTR::pmdir);
    if (cdir && !is_listed(ctx, sc32(cdir, DIR::pmcomp_dest))) print_linked(ctx, o, conn, deleted);
  }
}

// Both ways of making a context end here. It resets not_stored_text and the dump flags, so a
// caller that wants other values must set them afterwards, as bd_dump_file does. The two
// attributes become 0 when the schema lacks them, and print_typed then matches neither.
void init_fields(bd_print_ctx *ctx) {
  ctx->old_values = 0;
  ctx->parent_separator = "; ";
  ctx->component_separator = ", ";
  ctx->level_separator = "/";
  ctx->null_text = "";
  ctx->not_stored_text = nullptr;
  ctx->used = 0;
  ctx->file_output = 0;
  ctx->stream_open = 0;
  ctx->progress = 0;
  ctx->chain_length = 0;
  uint32_t cc = schema_relation_by_name("caracter_cplt");
  uint32_t ns = schema_relation_by_name("noeud_struct");
  ctx->relation_id_attr = cc ? schema_relation_attr_by_name(cc, "no_composante") : 0;
  ctx->levelled_attr = ns ? schema_relation_attr_by_name(ns, "nom_hierar") : 0;
}

// ---- The dump ------------------------------------------------------------------

void dump_write(bd_print_ctx *ctx, const char *text) {
  if (!ctx->file_output || !ctx->stream_open) return;
  if (text[0] == '\n') stream_printf(&ctx->stream, "$n");
  else ctx->stream.cls->write(&ctx->stream, text);
}

// Takes ownership of the text handle and releases it even when nothing is written. The release
// must match the context, since a tracked handle is also known to the scope.
void write_handle(bd_print_ctx *ctx, mm_handle h) {
  if (!h) return;
  dump_write(ctx, static_cast<const char *>(mm_deref(h, 0)));
  if (ctx->tracked) scope_free(h);
  else mm_free(h, 0);
}

// String 0 of the record's name list; empty when it has none (the
// identity attributes the schema adds by rule name no list).
std::string list_name(uint32_t rec, uint32_t col) {
  char buf[VAL_TEXT_SIZE] = {};
  uint16_t list = sc16(rec, col);
  // A list that cannot be read counts as no list: the error is absorbed and the name stays empty.
  if (!list || err_protect([&] { env_table_string(buf, TEXT_SIZE, list, 0); })) buf[0] = 0;
  return buf;
}

// Writes one line with the occurrence's key, then one line per attribute holding the relation
// name, the attribute name and the value in brackets. A value that prints nothing gets no
// brackets, while an attribute that is not stored shows the context's not_stored_text inside them.
void dump_occurrence(bd_print_ctx *ctx, const bd_value &o) {
  mm_handle h = o.h1();
  uint32_t rel = bd_occ_relation(&h);
  std::string rname = list_name(rel, COMP::no_ressource);
  dump_write(ctx, "\tocc:\t");
  write_handle(ctx, bd_print_value(ctx, &o, 0));
  dump_write(ctx, "\t");
  dump_write(ctx, "\n");
  for (uint32_t a : sc_list(rel, COMP::ppmattr)) {
    bd_value v;
    bd_print_attr_value(&o, a, &v, 0);
    dump_write(ctx, "\t");
    dump_write(ctx, rname.c_str());
    dump_write(ctx, "\t");
    dump_write(ctx, list_name(a, ATTR::no_ressource).c_str());
    dump_write(ctx, "\t");
    // The protection covers one value at a time, so an error can be written on that attribute's
    // own line before it is decided whether to go on.
    err_code code = err_protect([&] {
      mm_handle t = bd_print_value(ctx, &v, a);
      if (t) {
        dump_write(ctx, "[");
        write_handle(ctx, t);
        dump_write(ctx, "]");
      }
    });
    if (code) {
      dump_write(ctx, dump_text(T_ERROR).c_str());
      bool known = code >= FIRST_CODE && code <= LAST_CODE;
      if (known) dump_write(ctx, dump_text(uint16_t(T_CODE_FIRST + code - FIRST_CODE)).c_str());
      // Codes 357, 363, 366 and 367, and those outside the range, end the dump after the error
      // text has been written. With the other known codes the loop moves on to the next attribute.
      bool next = known && code != 357 && code != 363 && code != 366 && code != 367;
      if (!next) err_raise(code);
    }
    dump_write(ctx, "\n");
  }
}

void dump_relation(bd_print_ctx *ctx, uint32_t rel) {
  // The handles are gathered and the cursor is closed before the first line is written, because
  // printing an occurrence runs queries of its own.
  std::vector<mm_handle> occs;
  {
    bd_value rv = qp_rec_value(rel), o;
    qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
    while (c.next()) occs.push_back(o.h1());
    c.close();
  }
  for (mm_handle h : occs) {
    bd_value o = bd_value_occ(h);
    // The nested call passes no file or progress bits: both settings, like the open stream, are
    // read from the shared context.
    bd_dump_file(ctx, 0, BD_DUMP_OCCURRENCE, &o);
    dump_write(ctx, "\n");
  }
}

void dump_base(bd_print_ctx *ctx) {
  dump_write(ctx, "\n");
  dump_write(ctx, dump_text(T_BASE).c_str());
  uint32_t name = bd_db_user_long(bd_db_current());
  if (name) dump_write(ctx, static_cast<const char *>(mm_deref(name, 0)));
  dump_write(ctx, "\n");
  dump_write(ctx, "\n");
  const schema_table_desc *t = schema_table_desc_of(schema_current_handle(), T_COMP);
  for (uint32_t i = 0; t && i < t->count; ++i) {
    // The relation records lie one after another at a fixed size, so the address follows from the
    // index.
    uint32_t rel = t->first + i * t->size;
    bd_dump_file(ctx, 0, BD_DUMP_RELATION, &rel);
  }
}

// Gives the progress dialog its total. It must count what the dump will visit, as the dialog is
// stepped once per occurrence.
uint32_t relation_count(uint32_t rel) {
  bd_value none = bd_value_occ(0);
  uint32_t n = 0;
  bd_link_count(&none, rel, &n);
  return n;
}

int16_t open_dump_stream(bd_print_ctx *ctx, const char *default_name) {
  uint16_t mode = STREAM_ASK | STREAM_IF_WRITTEN | 1;
  if (ctx->tracked) return scope_stream_open(&ctx->stream, STREAM_FILE, mode, stream_default_name(default_name), "");
  return stream_open(&ctx->stream, STREAM_FILE, mode, stream_default_name(default_name), "");
}

}  // namespace

int16_t (*bd_dump_stream_open_proc)(bd_print_ctx *ctx, const char *default_name) = open_dump_stream;

void bd_print_ctx_new(bd_print_ctx **out, int32_t tracked, int32_t mode, int32_t count, const uint32_t *listed) {
  // The context and its copy of the list share one block, the list directly behind the structure:
  // two relations add 8 bytes. The caller's array may go away after the call. A count of zero or
  // less adds nothing.
  uint32_t size = uint32_t(sizeof(bd_print_ctx) + sizeof(uint32_t) * uint32_t(count > 0 ? count : 0));
  mm_handle h = 0;
  if (tracked) scope_alloc(&h, size);
  else h = mm_alloc(1, size);
  // The lock is held until bd_print_ctx_free, because callers keep the plain address of the
  // context and listed points into the same block.
  void **slot = mm_lock(h, 1);
  bd_print_ctx *ctx = new (*slot) bd_print_ctx();
  uint32_t *rels = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(*slot) + sizeof(bd_print_ctx));
  for (int32_t i = 0; i < count; ++i) rels[i] = listed[i];
  ctx->own = h;
  ctx->tracked = tracked ? 1 : 0;
  ctx->mode = mode ? 1 : 0;
  ctx->step_or_size = RESULT_STEP;
  ctx->listed = rels;
  ctx->listed_count = int16_t(count);
  init_fields(ctx);
  *out = ctx;
}

void bd_print_ctx_free(bd_print_ctx *ctx) {
  // The handle and the tracked flag are read first, since the context lies inside the block that
  // is about to be released. Only contexts made by bd_print_ctx_new may come here; the others have
  // no handle of their own.
  mm_handle h = ctx->own;
  bool tracked = ctx->tracked;
  ctx->~bd_print_ctx();
  mm_unlock(h, 1);
  if (tracked) scope_free(h);
  else mm_free(h, 0);
}

// Overwrites the whole context, so a list of relations has to be set after this call. A null
// buffer selects mode 1 whatever the size.
void bd_print_ctx_init(bd_print_ctx *ctx, char *buffer, uint16_t size, int16_t tracked) {
  *ctx = bd_print_ctx();
  ctx->tracked = tracked;
  ctx->mode = buffer ? 0 : 1;
  ctx->buffer = buffer;
  ctx->step_or_size = buffer ? size : RESULT_STEP;
  init_fields(ctx);
}

mm_handle bd_print_value(bd_print_ctx *ctx, const bd_value *value, uint32_t attr) {
  if (ctx->mode) {
    // An earlier result is forgotten, not freed: it belongs to whoever received it.
    ctx->result = 0;
    ctx->allocated = 0;
  }
  ctx->used = 0;
  // Leaves an empty string in the caller's buffer when nothing is printed afterwards.
  if (!ctx->mode && ctx->buffer && ctx->step_or_size) ctx->buffer[0] = 0;
  ctx->chain_length = 0;
  if (attr && !(bd_core::attr_seq(attr) & BD_SEQ_STORED)) {
    append(ctx, ctx->not_stored_text);
  } else {
    // The old half is taken on a copy, so the caller's value stays as it was.
    bd_value v = *value;
    if (ctx->old_values) bd_value_take_original(&v, &v);
    uint16_t define = bd_core::type_define(v.domain);
    if (define == VAL_CONN_1 || define == VAL_CHOIX) print_occurrence(ctx, v);
    else print_typed(ctx, attr, v);
  }
  if (!ctx->mode) return 0;
  mm_handle r = ctx->result;
  ctx->result = 0;
  // The spare room of the last growth step is given back: 10 characters in a block of 255 bytes
  // leave a block of 11.
  if (r && uint32_t(ctx->used) + 1 < ctx->allocated) mm_realloc(r, uint32_t(ctx->used) + 1, 0);
  return r;
}

int bd_print_attr_value(const bd_value *occ, uint32_t attr, bd_value *out, int16_t old) {
  *out = bd_value();
  // An attribute that is not stored has no value to read. Only the domain is filled in, and
  // bd_print_value recognises the case again from the attribute.
  if (!(bd_core::attr_seq(attr) & BD_SEQ_STORED)) {
    out->domain = bd_core::attr_type(attr);
    return 0;
  }
  if (old) {
    *out = old_value(occ, attr);
  } else if (!sc32(attr, ATTR::pmdir)) {
    bd_value o = *occ;
    qp_op(bd_consulter, &o, qp_rec(attr), out);
  } else {
    // An attribute with a direction is read by following it with a join. No result becomes the
    // null occurrence, so the caller still receives a proper reference value.
    bd_value o = *occ, ar = qp_rec_value(attr), l;
    if (qp_run_once(qp_std_join, &o, &ar, &l)) *out = l;
    else *out = bd_value_occ(0);
  }
  return !out->null1;
}

// Uses a context on the stack that is good for this one value. buffer must not be null, since a
// null one would select the growing mode and leave the text out of the caller's reach. The list is
// a local array that lives as long as the context.
char *bd_format_value(char *buffer, uint16_t size, const bd_value *v, uint32_t attr, int16_t flag) {
  bd_print_ctx ctx;
  bd_print_ctx_init(&ctx, buffer, size, 0);
  uint32_t listed[2] = {schema_relation_by_name("projet"), schema_relation_by_name("represent")};
  ctx.listed = listed;
  ctx.listed_count = flag ? 1 : 2;
  bd_print_value(&ctx, v, attr);
  return buffer;
}

// A null ctx marks the outermost call. The flags before the protected body record how far it got,
// so the code after it undoes only what was really set up.
void bd_dump_file(bd_print_ctx *ctx, uint32_t instance, int16_t mode, const void *object) {
  uint32_t previous = 0;
  bool switched = false;
  bool outer = ctx == nullptr;
  bool progress_shown = false, opened_here = false, scope_opened = false;
  bd_print_ctx *c = ctx;
  err_code code = err_protect([&] {
    if (instance && instance != bd_db_current()) {
      previous = bd_db_select(instance);
      switched = true;
    }
    if (outer) {
      scope_open(nullptr, nullptr);
      scope_opened = true;
      bd_print_ctx_new(&c, 1, 1, 0, nullptr);
      // Has to follow bd_print_ctx_new, which resets this field to null.
      c->not_stored_text = "----";
      c->file_output = (mode & BD_DUMP_FILE) ? 1 : 0;
      c->progress = (mode & BD_DUMP_PROGRESS) ? 1 : 0;
    }
    // Nested calls find the stream already open and skip this. opened_here then leaves the closing
    // to the call that did the opening.
    if (c->file_output && !c->stream_open) {
      int16_t r = bd_dump_stream_open_proc(c, dump_text(T_FILE_NAME).c_str());
      c->stream_open = r == 0;
      if (r) err_raise(BD_DUMP_ERR_OPEN);
      opened_here = true;
    }
    int16_t kind = mode & 3;
    if (outer && c->progress) {
      // Entry 0 is followed by the ending for the kind: entry 1 for an occurrence, 2 for a
      // relation, 3 for the base, and entry 1 again for the kind that dumps nothing.
      std::string caption = dump_text(T_CAPTION) + dump_text(uint16_t(kind == 3 ? 1 : kind + 1));
      uint32_t total = 0;
      if (kind == 0) {
        total = 1;
      } else if (kind == 1) {
        total = relation_count(*static_cast<const uint32_t *>(object));
      } else {
        const schema_table_desc *t = schema_table_desc_of(schema_current_handle(), T_COMP);
        for (uint32_t i = 0; t && i < t->count; ++i) total += relation_count(t->first + i * t->size);
      }
      // A total of 300 occurrences gives 5, one of 80 gives 15.
      int32_t granularity = total > 500 ? 1 : total > 250 ? 5 : total > 100 ? 10 : 15;
      // The caption is the list's code page 850 text: shown in the window's.
      std::vector<char> shown(caption.size() + 1);
      OemToAnsi(caption.c_str(), shown.data());
      progress_call(PROGRESS_OPEN, 1, 1);
      progress_shown = true;
      progress_call(PROGRESS_CAPTION, static_cast<const char *>(shown.data()));
      progress_call(PROGRESS_BEGIN, int32_t(total), granularity);
    }
    switch (kind) {
      case 0:
        if (c->progress) progress_call(PROGRESS_STEP, 1);
        dump_occurrence(c, *static_cast<const bd_value *>(object));
        break;
      case 1:
        dump_relation(c, *static_cast<const uint32_t *>(object));
        break;
      case 2:
        dump_base(c);
        break;
      default:
        break;
    }
    if (opened_here && c->stream_open) {
      if (c->tracked) scope_stream_close(&c->stream, stream_out_none());
      else c->stream.cls->close(&c->stream, stream_out_none());
      c->stream_open = 0;
    }
    if (outer) {
      bd_print_ctx_free(c);
      c = nullptr;
      if (progress_shown) {
        progress_call(PROGRESS_END);
        progress_call(PROGRESS_CLOSE);
      }
      // Cleared before the scope is closed, so that an error raised by the closing does not lead
      // to an abort of the same scope below.
      scope_opened = false;
      scope_close();
    }
    if (switched) bd_db_select(previous);
  });
  if (!code) return;
  // A nested call restores its instance and hands the error on. The outermost call does the
  // cleaning up and returns normally whatever the code was, so its caller is not told.
  if (!outer) {
    if (switched) bd_db_select(previous);
    err_raise(code);
  }
  // A cancelled dump, or a file that could not be opened, ends silently:
  // the scope closes the file, destroys the dialog and frees the context.
  cursor_set(&fw_cursor_wait);
  if (scope_opened) scope_abort();
  if (progress_shown) progress_call(PROGRESS_FORGET);
  cursor_set(&fw_cursor_default);
  if (switched) bd_db_select(previous);
}
