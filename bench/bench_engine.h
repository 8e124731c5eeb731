// What the engine's benchmarks share: starting the engine on the test
// schema, running a step that must not fail, plain values and numbered
// texts, and stopping on a SQLite error.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/mm.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_mini_resources();

namespace bench_engine {

// Starts the modules the engine needs and loads the test schema (once).
inline void start_mini() {
  static bool started = false;
  if (started) return;
  pf_resources_set(zav_mini_resources());
  env_module_init();
  mm_module_init();
  schema_registry_init();
  bd_group_init();
  txt_module_init();
  env_linebreak_init();
  schema_set_load(1000, bd_proc_resolver, nullptr);
  started = true;
}

// The test schema's records the benchmarks use: projet and t with its
// attributes, and t's key on num.
struct mini_schema {
  uint32_t projet, t;
  uint32_t projet_nom, les_t;
  uint32_t le_projet, code, texte, rect, etat, num, prio, dt, r, x;
  uint32_t t_num;
};

inline mini_schema mini_lookup() {
  mini_schema S{};
  S.projet = schema_relation_by_name("projet");
  S.t = schema_relation_by_name("t");
  auto a = [](uint32_t comp, const char *n) { return schema_relation_attr_by_name(comp, n); };
  S.projet_nom = a(S.projet, "nom");
  S.les_t = a(S.projet, "les_t");
  S.le_projet = a(S.t, "le_projet");
  S.code = a(S.t, "code");
  S.texte = a(S.t, "texte");
  S.rect = a(S.t, "rect");
  S.etat = a(S.t, "etat");
  S.num = a(S.t, "num");
  S.prio = a(S.t, "prio");
  S.dt = a(S.t, "dt");
  S.r = a(S.t, "r");
  S.x = a(S.t, "x");
  for (uint32_t c : sc_list(S.t, schema_col::COMP::ppmcoll))
    if (sc16(c, schema_col::COLL::numero) == 6) S.t_num = c;
  return S;
}

// Runs an engine step; an error code that escapes stops the program with
// the step's name (a benchmark cannot go on from a half-done step).
template <class F> void step(const char *what, F &&f) {
  err_code c = err_protect(f);
  if (c) {
    std::fprintf(stderr, "engine: %s failed with error 0x%04x\n", what, unsigned(uint16_t(c)));
    for (int32_t i = 0; i < bd_violation_count() && i < 5; ++i) {
      bd_violation v = bd_violation_at(i);
      std::fprintf(stderr, "  violation %u of %s.%s\n", v.code, sc_str(v.relation, schema_col::COMP::nom),
                   v.attr ? sc_str(v.attr, schema_col::ATTR::nom) : "-");
    }
    std::abort();
  }
}

// A value of a standard domain from its bytes.
inline bd_value raw(uint16_t define, const void *data, size_t n) {
  bd_value v;
  v.domain = bd_domain(define);
  v.null1 = 0;
  std::memcpy(v.data1, data, n);
  return v;
}

// Texts by number, written with snprintf (g++ 12 at -O3 warns falsely on
// string concatenations).
inline std::string numbered(const char *prefix, int i) {
  char b[48];
  std::snprintf(b, sizeof b, "%s%d", prefix, i);
  return b;
}

inline void sq_check(int rc, sqlite3 *db, int want = SQLITE_OK) {
  if (rc != want) {
    std::fprintf(stderr, "sqlite: %s\n", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::abort();
  }
}

}  // namespace bench_engine
