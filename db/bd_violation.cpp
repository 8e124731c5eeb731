// The violation list of the current instance (integrity violations and
// duplicate keys collected by a commit, with the key records taken when
// each entry was made), the key text of an occurrence, the concatenation
// of two string handles and the clearing of every occurrence's mark.
#include <cstring>
#include <string>

#include "db/bd.h"
#include "db/schema_lookup.h"

using namespace schema_col;

namespace {

constexpr uint16_t VIOLATIONS_PER_CHUNK = 128;

bd_violation read_entry(int32_t i) {
  bd_violation e;
  tab_read(bd_ws.violations, i, &e, 1);
  return e;
}

// What an entry holds: its key records and one reference of each
// occurrence record it names, so that a record rolled back or forgotten by
// the log reset is not reused under the entry while it lives. A value
// whose record already has nearly the most references the memory manager
// counts takes none; the change state of the entry's copy says whether it
// holds one (1) or not (0).
bool hold(bd_value *v) {
  v->change = 0;
  if (v->null1 || !v->h1() || mm_refcount(v->h1()) >= int16_t(MM_MAX_COUNT - 1)) return false;
  mm_addref(v->h1());
  v->change = 1;
  return true;
}

void let_go(const bd_value &v) {
  if (v.change == 1 && !v.null1 && v.h1()) mm_free(v.h1(), 0);
}

void release_entry(const bd_violation &e) {
  bd_key_record_free(e.kr_ident);
  bd_key_record_free(e.kr_other);
  bd_key_record_free(e.kr_key);
  let_go(e.occ);
  let_go(e.other);
}

uint32_t relation_of(const bd_value *occ) {
  mm_handle h = occ->h1();
  return bd_occ_relation(&h);
}

std::string handle_text(mm_handle h) {
  if (!h) return std::string();
  const char *p = static_cast<const char *>(mm_deref(h, 0));
  return std::string(p, strnlen(p, mm_size(h)));
}

}  // namespace

void bd_violation_add(uint16_t code, const bd_value *occ, uint32_t relation, uint32_t attr, uint32_t key,
                      const bd_value *other, int32_t user, bd_violation_text_fn text) {
  bd_violation e;
  std::memset(static_cast<void *>(&e), 0, sizeof e);
  int32_t n = bd_ws.violations ? tab_count(bd_ws.violations) : 0;
  e.seq = n ? static_cast<uint16_t>(read_entry(n - 1).seq + 1) : 1;
  e.code = code;
  e.occ = *occ;
  e.relation = relation;
  e.key = key;
  e.attr = attr;
  e.user = user;
  e.text = text;
  if (!bd_ws.violations) tab_create(&bd_ws.violations, 0, sizeof(bd_violation), VIOLATIONS_PER_CHUNK);
  if (!occ->null1) {
    mm_handle h = occ->h1();
    e.status = bd_rd16(static_cast<const uint8_t *>(mm_deref(h, 0)), BD_REC_STATUS) & 0x7FFF;
  }
  bool ref_occ = false, ref_other = false;
  err_code failed = err_protect([&] {
    e.kr_ident = bd_key_record_build(occ, schema_relation_ident_key(relation));
    if (other && !other->null1) {
      e.kr_other = bd_key_record_build(other, schema_relation_ident_key(relation_of(other)));
      e.kr_key = bd_key_record_build(occ, key);
      e.other = *other;
    } else {
      e.other = bd_value_occ(0);
    }
    ref_occ = hold(&e.occ);
    ref_other = hold(&e.other);
    tab_insert(bd_ws.violations, -1, &e, 1);
  });
  if (failed) {
    bd_key_record_free(e.kr_ident);
    bd_key_record_free(e.kr_other);
    bd_key_record_free(e.kr_key);
    if (ref_occ) let_go(e.occ);
    if (ref_other) let_go(e.other);
    if (bd_ws.violations && tab_count(bd_ws.violations) == 0) {
      mm_handle t = bd_ws.violations;
      bd_ws.violations = 0;
      tab_destroy(t);
    }
    err_raise(failed);
  }
}

void bd_violation_remove(const bd_violation *entry) {
  if (!bd_ws.violations) return;
  uint16_t seq = entry->seq;
  int32_t n = tab_count(bd_ws.violations);
  for (int32_t i = 0; i < n; ++i) {
    bd_violation e = read_entry(i);
    if (e.seq != seq) continue;
    tab_delete(bd_ws.violations, i, 1);
    release_entry(e);
    if (tab_count(bd_ws.violations) == 0) {
      mm_handle t = bd_ws.violations;
      bd_ws.violations = 0;
      tab_destroy(t);
    }
    return;
  }
}

void bd_violations_clear() {
  mm_handle t = bd_ws.violations;
  if (!t) return;
  bd_ws.violations = 0;
  int32_t n = tab_count(t);
  for (int32_t i = 0; i < n; ++i) {
    bd_violation e;
    tab_read(t, i, &e, 1);
    release_entry(e);
  }
  tab_destroy(t);
}

int32_t bd_violation_count() { return bd_ws.violations ? tab_count(bd_ws.violations) : 0; }

bd_violation bd_violation_at(int32_t i) {
  if (i < 0 || i >= bd_violation_count()) err_raise(BD_ERR_GENERAL);
  return read_entry(i);
}

int bd_violations_has_duplicate(mm_handle occ) {
  int32_t n = bd_violation_count();
  for (int32_t i = 0; i < n; ++i) {
    bd_violation e = read_entry(i);
    if (e.code == BD_VIOL_DUPLICATE && !e.occ.null1 && e.occ.h1() == occ) return 1;
  }
  return 0;
}

int bd_violations_has_duplicate_key(uint32_t key) {
  int32_t n = bd_violation_count();
  for (int32_t i = 0; i < n; ++i) {
    bd_violation e = read_entry(i);
    if (e.code == BD_VIOL_DUPLICATE && key && e.key == key) return 1;
  }
  return 0;
}

void bd_key_text(const bd_value *occ, uint32_t key, char *out, uint16_t size) {
  if (size) out[0] = 0;
  if (occ->null1) return;
  if (!key) key = schema_relation_ident_key(relation_of(occ));
  mm_handle kr = bd_key_record_build(occ, key);
  err_code code = err_protect([&] { bd_key_record_values_text(kr, out, size); });
  bd_key_record_free(kr);
  if (code) err_raise(code);
}

mm_handle bd_string_concat(mm_handle a, mm_handle b) {
  std::string s = handle_text(a) + handle_text(b);
  mm_handle h = mm_alloc(1, static_cast<uint32_t>(s.size() + 1));
  std::memcpy(mm_deref(h, 1), s.c_str(), s.size() + 1);
  return h;
}

void bd_db_clear_marks(uint32_t instance) {
  uint32_t previous = bd_db_select(instance);
  err_code code = err_protect([&] {
    const schema_table_desc *d = schema_table_desc_of(schema_current_handle(), T_COMP);
    for (uint32_t i = 0; d && i < d->count; ++i) {
      uint32_t comp = d->first + i * d->size;
      mm_handle table = *bd_rel_occ_table(comp);
      if (!table) continue;
      int32_t n = tab_count(table);
      for (int32_t k = 0; k < n; ++k) {
        mm_handle occ;
        tab_read(table, k, &occ, 1);
        if (bd_rd32(static_cast<const uint8_t *>(mm_deref(occ, 0)), BD_REC_MARK) == 0) continue;
        void **slot = mm_lock(occ, 0);
        bd_wr32(static_cast<uint8_t *>(*slot), BD_REC_MARK, 0);
        mm_unlock(occ, 1);
      }
    }
  });
  bd_db_select(previous);
  if (code) err_raise(code);
}
