// Helpers shared by the key index, integrity and watcher tests: making
// occurrences of the mini schema through the hooks, transactions as
// lambdas, index contents and the violation list as vectors.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "db/bd_index.h"
#include "db/tests/common/bd_fixture.h"

class engine_test : public bd_fixture {
 protected:
  // A transaction around body; the code that ended it (0: committed).
  err_code tx(const std::function<void()> &body) {
    return err_protect([&] {
      bd_tx_begin();
      body();
      bd_tx_end();
    });
  }

  mm_handle make(uint32_t comp) {
    bd_value v;
    bd_call_ajouter(&v, comp);
    return v.h1();
  }
  uint32_t rel_of(mm_handle h) { return bd_occ_relation(&h); }
  void put(mm_handle h, const char *name, bd_value v) {
    bd_value o = occ(h);
    bd_call_modifier(&o, attr(rel_of(h), name), &v);
  }
  void put_text(mm_handle h, const char *name, const char *s) { put(h, name, text(s)); }
  void put_null(mm_handle h, const char *name) {
    uint32_t a = attr(rel_of(h), name);
    put(h, name, bd_value_null(sc32(a, schema_col::ATTR::pmtype)));
  }
  void put_ref(mm_handle h, const char *name, mm_handle target) {
    if (!target) return put_null(h, name);
    put(h, name, occ(target));
  }
  void put_num(mm_handle h, int32_t n) { put(h, "num", bd_value_u32(dom(VAL_DINT), static_cast<uint32_t>(n))); }
  void del(mm_handle h) {
    bd_value o = occ(h);
    bd_call_detruire(&o);
  }
  bd_value read(mm_handle h, const char *name) {
    bd_value o = occ(h), out;
    bd_call_consulter(&o, attr(rel_of(h), name), &out);
    return out;
  }

  // A projet with a name (its mandatory attribute).
  mm_handle make_projet(const char *name = "p") {
    mm_handle p = make(rel("projet"));
    put_text(p, "nom", name);
    return p;
  }
  // A t under p with a code and a number.
  mm_handle make_t(mm_handle p, const char *code, int32_t num) {
    mm_handle t = make(rel("t"));
    put_ref(t, "le_projet", p);
    put_text(t, "code", code);
    put_num(t, num);
    return t;
  }

  std::vector<mm_handle> members(uint32_t key, mm_handle owner = 0) {
    std::vector<mm_handle> v;
    uint32_t n = bd_index_count(owner, key);
    for (uint32_t i = 0; i < n; ++i) v.push_back(bd_index_at(owner, key, i));
    return v;
  }

  std::vector<uint16_t> violation_codes() {
    std::vector<uint16_t> v;
    for (int32_t i = 0; i < bd_violation_count(); ++i) v.push_back(bd_violation_at(i).code);
    return v;
  }
  int count_code(uint16_t code) {
    int n = 0;
    for (int32_t i = 0; i < bd_violation_count(); ++i) n += bd_violation_at(i).code == code;
    return n;
  }
};
