// The release 2.0 hook of model file reads (see modfile_release20.h).
#include "db/modfile_release20.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/err.h"
#include "base/mm.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/dbfile.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"

namespace {

// The ids the repairs use.
constexpr uint32_t k_processus = 41600;
constexpr uint32_t k_root_flag = 41641;   // release 2.0 only: set aside by the reader
constexpr uint32_t k_id_num_hier = 41603;
constexpr uint32_t k_represent = 2100;
constexpr uint32_t k_fonte_not = 2164;

// A bounded reader of the renumbering list: decimal numbers and words
// separated by blanks, tabs and line ends.
struct list_reader {
  const char *p;
  const char *end;
  void skip() {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  }
  // False at the end of the text or where no number stands.
  bool number(long *out) {
    skip();
    const char *s = p;
    if (s < end && (*s == '-' || *s == '+')) ++s;
    const char *d = s;
    long v = 0;
    while (d < end && std::isdigit(static_cast<unsigned char>(*d)) && d - s < 10) v = v * 10 + (*d++ - '0');
    if (d == s) return false;
    while (d < end && std::isdigit(static_cast<unsigned char>(*d))) ++d;  // digits past ten are ignored
    *out = *p == '-' ? -v : v;
    p = d;
    return true;
  }
  // A word (the relation's name, for the list's reader only): skipped.
  void word() {
    skip();
    while (p < end && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  }
};

int16_t rename_ids() {
  mm_handle h = 0;
  env_text_load(&h, MODFILE_RELEASE20_LIST);
  const char *text = static_cast<const char *>(*mm_lock(h, 1));
  list_reader r{text, text + std::strlen(text)};
  err_code e = err_protect([&] {
    long old_rel, new_rel;
    while (r.number(&old_rel) && old_rel != 0) {
      if (!r.number(&new_rel)) break;
      r.word();
      dbfile_relation_map *rel = old_rel == new_rel ? dbfile_relation_by_id(uint32_t(old_rel))
                                                    : dbfile_rename_relation(uint32_t(old_rel), uint32_t(new_rel));
      long old_attr, new_attr;
      while (r.number(&old_attr) && old_attr != 0) {
        if (!r.number(&new_attr)) break;
        if (rel) dbfile_rename_attr(rel, uint32_t(old_attr), uint32_t(new_attr));
      }
    }
  });
  mm_unlock(h, 0);
  mm_free(h, 0);
  if (e) err_raise(e);
  return 1;
}

// The root process of a release 2.0 model is numbered ".1"; it becomes
// ".0". Only the first process whose release 2.0 flag is 0 is looked at.
void repair_root_number() {
  dbfile_relation_map *rel = dbfile_relation_by_id(k_processus);
  if (!rel) return;
  dbfile_attr_map *flag = dbfile_attr_by_id(rel, k_root_flag);
  dbfile_attr_map *number = flag ? dbfile_attr_by_id(rel, k_id_num_hier) : nullptr;
  if (!number) return;
  dbfile_side_iter it;
  dbfile_side_record *rec = nullptr;
  dbfile_side_iter_open(&it, rel, &rec);
  while (dbfile_side_iter_next(&it)) {
    bd_value occ, v;
    if (!dbfile_side_occurrence(&occ, rec)) continue;
    dbfile_side_value(rec, flag, &v);
    uint16_t first;
    std::memcpy(&first, v.data1, 2);
    if (!v.null1 && first != 0) continue;
    bd_value id;
    dbfile_side_value(rec, number, &id);
    if (!id.null1) {
      char text[VAL_TEXT_SIZE];
      hm_hierar_to_str(text, id.data1);
      if (std::strcmp(text, "1") == 0) {
        bd_value fixed = bd_value_null(id.domain);
        str_to_hm_hierar(fixed.data1, "0");
        fixed.null1 = 0;
        qp_op(bd_modifier, &occ, qp_rec(number->attr), &fixed);
      }
    }
    return;
  }
}

// A release 2.0 representation carries no notation font: every one that
// has a side record gets the default font.
void repair_font() {
  dbfile_relation_map *rel = dbfile_relation_by_id(k_represent);
  if (!rel || dbfile_attr_by_id(rel, k_fonte_not)) return;
  const uint32_t attr = schema_attribute_by_id(rel->comp, k_fonte_not);
  if (!attr) return;
  const uint32_t type = sc32(attr, schema_col::ATTR::pmtype);
  dbfile_side_iter it;
  dbfile_side_record *rec = nullptr;
  dbfile_side_iter_open(&it, rel, &rec);
  while (dbfile_side_iter_next(&it)) {
    bd_value occ;
    if (!dbfile_side_occurrence(&occ, rec)) continue;
    bd_value font = bd_value_null(type);
    str_to_chaine(font.data1, MODFILE_RELEASE20_FONT_FACE);
    const uint16_t size = MODFILE_RELEASE20_FONT_SIZE, style = 0;
    std::memcpy(font.data1 + 4, &size, 2);
    std::memcpy(font.data1 + 6, &style, 2);
    font.null1 = 0;
    qp_op(bd_modifier, &occ, qp_rec(attr), &font);
  }
}

}  // namespace

int16_t modfile_release20_hook(uint16_t code, void *context, const dbfile_hook_args *) {
  const modfile_context *ctx = static_cast<const modfile_context *>(context);
  switch (code) {
    case 1:
      if (!ctx || !ctx->file || std::strcmp(ctx->file->release, "2.0") != 0) return 0;
      return rename_ids();
    case 2:
      repair_root_number();
      repair_font();
      return 1;
    default:
      return 0;
  }
}
