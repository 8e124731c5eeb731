// Occurrences from resource lists (see bd_occlist.h).
#include "db/bd_occlist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/err.h"
#include "base/mm.h"
#include "base/val.h"
#include "db/bd_core_internal.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"

namespace {

using namespace schema_col;
using bd_core::attr_type;
using bd_core::type_define;
using bd_core::type_is_compose;
using bd_core::type_is_handle;

constexpr err_code k_err_unknown_id = 0x1001;  // as the schema's raising lookups
constexpr unsigned k_max_strings = 32;        // the argument mask's width

// A list loaded for the time of one step, freed on every path.
struct loaded_list {
  mm_handle h = 0;
  uint16_t count = 0;
  const uint8_t *data = nullptr;
  explicit loaded_list(uint16_t n) {
    count = env_table_load(&h, n);
    data = static_cast<const uint8_t *>(*mm_lock(h, 1));  // pinned: reads span allocations
  }
  ~loaded_list() {
    mm_unlock(h, 0);
    mm_free(h, 0);
  }
  loaded_list(const loaded_list &) = delete;
  loaded_list &operator=(const loaded_list &) = delete;
  std::string at(uint16_t i) const {
    const char *s = env_table_entry(data, i);
    return s ? std::string(s) : std::string();
  }
};

// A decimal number at the start of a text (0 when there is none).
uint32_t number_of(const std::string &s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 10)); }

bool blank(const std::string &s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Compiles description list d into a new entry.
bd_occlist_desc build(uint16_t d) {
  bd_occlist_desc e;
  e.list = d;
  loaded_list l(d);
  const uint16_t m = l.count;
  if (m == 0 || m > k_max_strings) err_raise(BD_ERR_GENERAL);
  e.count = m;
  const uint32_t rel = schema_relation_by_id_or_raise(number_of(l.at(0)));

  // Every identifier is looked up before anything is compiled.
  std::vector<uint32_t> attrs(m, 0);
  std::vector<int32_t> index(m, -1);
  for (uint16_t i = 1; i < m; ++i) {
    std::string s = l.at(i);
    const size_t sp = s.find(' ');
    if (sp != std::string::npos) {
      index[i] = int32_t(number_of(s.substr(sp + 1)));
      s.resize(sp);
    }
    attrs[i] = schema_attribute_by_id(rel, number_of(s));
    if (!attrs[i]) err_raise(k_err_unknown_id);
  }

  e.slots = std::make_shared<std::vector<bd_value>>(m);
  e.args = std::make_shared<std::vector<bd_value *>>(2u * m, nullptr);
  std::vector<bd_value> &slots = *e.slots;
  std::vector<bd_value *> &args = *e.args;
  qp_begin(&e.program);
  qp_op(bd_ajouter, bd_arg(0), qp_rec(rel));
  for (uint16_t i = 1; i < m; ++i) {
    bd_value &slot = slots[i];
    slot.domain = attr_type(attrs[i]);
    qp_arg value = bd_arg(i);
    if (index[i] >= 0) {
      // The slot keeps the caller's argument index; the value is the
      // argument itself, set when the description is selected.
      const uint16_t k = uint16_t(index[i]);
      std::memcpy(slot.data1, &k, 2);
      slot.null1 = 0;
      e.mask |= 1u << i;
      value = bd_arg(uint32_t(m) + i);
    }
    qp_op(bd_modifier, bd_arg(0), qp_rec(attrs[i]), value);
    args[i] = &slot;
  }
  qp_end();
  return e;
}

// Makes description d current, compiling it when it is new, and points
// its argument cells at the caller's arguments.
void select(bd_occlist_ctx *ctx, uint16_t d, bd_value *const *caller, unsigned caller_count) {
  auto it = std::lower_bound(ctx->descs.begin(), ctx->descs.end(), d,
                             [](const bd_occlist_desc &e, uint16_t n) { return e.list < n; });
  if (it == ctx->descs.end() || it->list != d) {
    bd_occlist_desc e = build(d);
    it = ctx->descs.insert(it, std::move(e));
  }
  ctx->current = *it;
  const uint16_t m = ctx->current.count;
  std::vector<bd_value *> &args = *ctx->current.args;
  std::vector<bd_value> &slots = *ctx->current.slots;
  for (uint16_t i = 1; i < m; ++i) {
    if (!(ctx->current.mask & (1u << i))) continue;
    uint16_t k;
    std::memcpy(&k, slots[i].data1, 2);
    if (k >= caller_count || !caller[k]) err_raise(BD_ERR_GENERAL);
    args[m + i] = caller[k];
  }
}

// Converts a non-empty text into slot v of its domain; made handles go to
// made (they are consumed by the write or freed on failure).
void convert(bd_value &v, const std::string &text, std::vector<mm_handle> &made) {
  const uint32_t type = v.domain;
  std::memset(v.data1, 0, sizeof v.data1);
  v.null1 = 0;
  if (type_define(type) == VAL_TEXTE && text.find_first_not_of("0123456789") == std::string::npos) {
    // A number names a type-3000 text; any other text is the value itself
    // (the shipped category's description is given so).
    mm_handle h = 0;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (number > 0xFFFF) err_raise(ENV_ERR_RESOURCE);
    env_text_load(&h, uint16_t(number));
    if (blank(static_cast<const char *>(mm_deref(h, 0)))) {
      mm_free(h, 0);
      v.null1 = 1;
      return;
    }
    made.push_back(h);
    v.set_h1(h);
    return;
  }
  if (type_is_compose(type)) {
    // The components of the first attribute of this type, in order, each
    // at the next place of the value.
    uint32_t first = 0;
    for (uint32_t a : sc_list(type, TYPE::ppmattr)) {
      first = a;
      break;
    }
    if (!first) err_raise(BD_ERR_GENERAL);
    const char sep = text[0];
    size_t pos = 1, place = 0;
    for (uint32_t k : sc_list(first, ATTR::ppmcompose)) {
      if (pos > text.size()) break;
      size_t end = text.find(sep, pos);
      if (end == std::string::npos) end = text.size();
      const std::string part = text.substr(pos, end - pos);
      pos = end + 1;
      const uint32_t kt = attr_type(k);
      const uint16_t width = sc16(kt, TYPE::longueur);
      if (place + width > sizeof v.data1) err_raise(BD_ERR_GENERAL);
      auto from = reinterpret_cast<val_from_str_proc>(bd_type_proc(kt, TYPE::pmfrom_str));
      if (!from) err_raise(BD_ERR_GENERAL);
      if (type_is_handle(kt)) {
        bd_value t = bd_value_text(kt, part.c_str());
        made.push_back(t.h1());
        std::memcpy(v.data1 + place, t.data1, 4);
      } else {
        from(v.data1 + place, part.c_str());
      }
      place += width;
    }
    return;
  }
  if (blank(text)) {
    v.null1 = 1;
    return;
  }
  if (type_is_handle(type)) {
    bd_value t = bd_value_text(type, text.c_str());
    made.push_back(t.h1());
    v.set_h1(t.h1());
    return;
  }
  auto from = reinterpret_cast<val_from_str_proc>(bd_type_proc(type, TYPE::pmfrom_str));
  if (!from) err_raise(BD_ERR_GENERAL);
  from(v.data1, text.c_str());
}

// Creates the occurrence of data list n.
void run_one(bd_occlist_ctx *ctx, uint16_t n, bd_value *const *caller, unsigned caller_count) {
  std::vector<mm_handle> made;
  bd_value out;
  err_code e = err_protect([&] {
    loaded_list l(n);
    if (l.count == 0) err_raise(BD_ERR_GENERAL);
    const uint16_t d = uint16_t(number_of(l.at(0)));
    if (d != ctx->current.list) select(ctx, d, caller, caller_count);
    bd_occlist_desc &desc = ctx->current;
    const uint16_t m = desc.count;
    std::vector<bd_value> &slots = *desc.slots;
    for (uint16_t i = 1; i < m; ++i)
      if (!(desc.mask & (1u << i))) slots[i].null1 = 1;
    const uint16_t texts = uint16_t(std::min<unsigned>(l.count - 1u, m - 1u));
    for (uint16_t j = 1; j <= texts; ++j) {
      if (desc.mask & (1u << j)) continue;  // the caller's argument stands
      const std::string t = l.at(j);
      bd_value &slot = slots[j];
      if (t.empty()) {
        slot.null1 = 1;
      } else if (type_define(slot.domain) == VAL_CONN_1) {
        const uint16_t target = uint16_t(number_of(t));
        auto it = std::lower_bound(ctx->occurrences.begin(), ctx->occurrences.end(), target,
                                   [](const bd_occlist_ctx::created &c, uint16_t k) { return c.list < k; });
        if (it == ctx->occurrences.end() || it->list != target) err_raise(BD_ERR_GENERAL);
        slot.set_h1(it->occ);
        slot.null1 = 0;
      } else {
        convert(slot, t, made);
      }
    }
  });
  if (e) {
    for (mm_handle h : made) mm_free(h, 0);
    err_raise(e);
  }
  // The writes consume the handles made above; a failing run rolls them
  // back with its transaction.
  bd_occlist_desc &desc = ctx->current;
  std::vector<bd_value *> args = *desc.args;
  bd_value unused;
  for (bd_value *&a : args)
    if (!a) a = &unused;
  args[0] = &out;
  qp_cursor c = qp_open_args(desc.program, args.data(), unsigned(args.size()));
  if (c) qp_close(c);
  auto it = std::lower_bound(ctx->occurrences.begin(), ctx->occurrences.end(), n,
                             [](const bd_occlist_ctx::created &x, uint16_t k) { return x.list < k; });
  if (it != ctx->occurrences.end() && it->list == n)
    it->occ = out.h1();
  else
    ctx->occurrences.insert(it, {n, out.h1()});
}

}  // namespace

void bd_occlist_ctx_init(bd_occlist_ctx *ctx) {
  ctx->descs.clear();
  ctx->current = bd_occlist_desc();
  ctx->occurrences.clear();
}

void bd_occlist_ctx_free(bd_occlist_ctx *ctx) {
  for (bd_occlist_desc &d : ctx->descs) qp_free(d.program);
  bd_occlist_ctx_init(ctx);
}

void bd_occlist_create(bd_occlist_ctx *ctx, bd_value *out, uint16_t first, uint16_t last,
                       bd_value *const *args, unsigned arg_count) {
  bd_occlist_ctx own;
  bd_occlist_ctx *c = ctx ? ctx : &own;
  if (!ctx) bd_occlist_ctx_init(&own);
  err_code e = err_protect([&] {
    for (uint32_t n = first; n <= last; ++n) run_one(c, uint16_t(n), args, arg_count);
    if (!c->occurrences.empty()) *out = bd_value_occ(c->occurrences.front().occ);
  });
  if (!ctx) bd_occlist_ctx_free(&own);
  if (e) err_raise(e);
}
