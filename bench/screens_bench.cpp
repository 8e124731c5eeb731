// The screen engine on the screens' test schema (mini-screens), each case
// beside a baseline in the same program:
//   - filling the related list of a project's t (N = 10^3, 10^4, 10^5 rows)
//     against running the same row program into a std::vector; sorted by a
//     key that is no index, against the same program and std::stable_sort
//     with the same comparator;
//   - a one-change commit (a project renamed) with 0, 1 and 10 open
//     screens showing the project, against the same commit without the
//     screens' commit hook;
//   - opening and closing the four-page screen e_t (absolute time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "base/env.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_module.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/fld_api.h"
#include "screens/fld_list.h"
#include "screens/tests/common/screens_scene.h"

const pf_resource_set *zav_mini_resources();
const pf_resource_set *zav_app_resources();

using namespace schema_col;

namespace {

template <class F> void step(const char *what, F &&f) {
  err_code c = err_protect(f);
  if (c) {
    std::fprintf(stderr, "screens: %s failed with error 0x%04x\n", what, unsigned(uint16_t(c)));
    std::abort();
  }
}

uint32_t by_name(unsigned table, uint32_t col, const char *nom) {
  const schema_table_desc &d = sc_arena().desc[table];
  for (unsigned i = 0; i < d.count; ++i)
    if (std::strcmp(sc_str(d.first + i * d.size, col), nom) == 0) return d.first + i * d.size;
  std::fprintf(stderr, "screens: no %s\n", nom);
  std::abort();
}

// The program, the schema set, a data base, the framework and a desktop in
// the deterministic test mode; a project with 10 t (the commit and open
// cases) and one project per list size.
struct scene {
  HWND desk = 0;
  uint32_t T = 0, P = 0, t_le_projet = 0, t_code = 0, t_num = 0, t_prio = 0, p_nom = 0;
  uint32_t e_t = 0, e_projet = 0, et_t = 0, ep_projet = 0, ep_lt = 0, sorted_key = 0, index_key = 0;
  mm_handle small = 0;
  std::vector<mm_handle> small_t;
  std::map<int, mm_handle> big;
  int32_t next_num = 1;

  scene() {
    pf_test_mode_set(true);
    pf_harness_reset();
    pf_resources_set(zav_mini_resources());
    pf_resources_add(zav_app_resources());
    step("start", [&] { desk = screens_scene::start(); });
    T = schema_relation_by_name("t");
    P = schema_relation_by_name("projet");
    t_le_projet = schema_relation_attr_by_name(T, "le_projet");
    t_code = schema_relation_attr_by_name(T, "code");
    t_num = schema_relation_attr_by_name(T, "num");
    t_prio = schema_relation_attr_by_name(T, "prio");
    p_nom = schema_relation_attr_by_name(P, "nom");
    e_t = by_name(T_ECRAN, ECRAN::nom, "e_t");
    e_projet = by_name(T_ECRAN, ECRAN::nom, "e_projet");
    et_t = by_name(T_TABLE, TABLE::nom, "et_t");
    ep_projet = by_name(T_TABLE, TABLE::nom, "ep_projet");
    for (uint32_t f : sc_list(by_name(T_TABLE, TABLE::nom, "ep_t"), TABLE::ppmelement))
      if (sc_i16(f, ELEMENT::type) == FLD_T_LISTE) ep_lt = ecran_param_record(f);
    for (uint32_t c : sc_list(T, COMP::ppmcoll)) {
      if (!sc16(c, COLL::index) && sc32(c, COLL::pmdir_tri)) sorted_key = c;
      if (sc_i16(c, COLL::type) == 1 && sc_i16(c, COLL::ordre) == 2) index_key = c;
    }
    if (!ep_lt || !index_key) {
      std::fprintf(stderr, "screens: the test schema lacks the project's list or t's key\n");
      std::abort();
    }
    step("data", [&] {
      bd_tx_begin();
      small = project("small");
      for (int i = 0; i < 10; ++i) small_t.push_back(make_t(small, i));
      bd_tx_end();
    });
  }

  mm_handle project(const char *name) {
    bd_value p;
    bd_call_ajouter(&p, P);
    bd_value n = bd_value_text(bd_domain(VAL_IDENT), name);
    bd_call_modifier(&p, p_nom, &n);
    return p.h1();
  }
  mm_handle make_t(mm_handle p, int i) {
    bd_value o;
    bd_call_ajouter(&o, T);
    char code[32];
    std::snprintf(code, sizeof code, "c%07d", i);
    bd_value v = bd_value_text(bd_domain(VAL_IDENT), code);
    bd_call_modifier(&o, t_code, &v);
    v = bd_value_u32(bd_domain(VAL_DINT), uint32_t(next_num++));
    bd_call_modifier(&o, t_num, &v);
    // Priorities that the rows' key order does not give.
    v = bd_value_u16(bd_domain(VAL_UINT), uint16_t((uint32_t(i) * 7919u) % 1000u));
    bd_call_modifier(&o, t_prio, &v);
    v = bd_value_occ(p);
    bd_call_modifier(&o, t_le_projet, &v);
    return o.h1();
  }
  // The project of n rows (made on first use).
  mm_handle rows_project(int n) {
    auto it = big.find(n);
    if (it != big.end()) return it->second;
    mm_handle p = 0;
    step("making the rows", [&] {
      bd_tx_begin();
      char name[32];
      std::snprintf(name, sizeof name, "rows%d", n);
      p = project(name);
      for (int i = 0; i < n; ++i) make_t(p, i);
      bd_tx_end();
    });
    big[n] = p;
    return p;
  }

  mm_handle open(uint32_t screen, uint32_t group, mm_handle occurrence) {
    mm_handle h = 0;
    ecran_group_entry e{group, 1, bd_value_occ(occurrence), 0};
    step("open", [&] { ecran_open(&h, desk, screen, 0, std::span(&e, 1)); });
    pf_harness_pump();
    return h;
  }
  HWND first_dialog(mm_handle h) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    HWND d = HWND(ecran_page(inst, sc_list(inst->ecran, ECRAN::ppmpage)[0])->dialog);
    mm_unlock(h, 0);
    return d;
  }
  // Closes every open screen.
  void close_all() {
    for (;;) {
      mm_handle table = ecran_open_instances();
      if (!table || !tab_count(table)) break;
      mm_handle h = 0;
      tab_read(table, 0, &h, 1);
      auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
      std::vector<HWND> open;
      for (uint32_t p : sc_list(inst->ecran, ECRAN::ppmpage))
        if (ecran_page(inst, p)->flags & ECRAN_PAGE_OPEN) open.push_back(HWND(ecran_page(inst, p)->dialog));
      mm_unlock(h, 0);
      for (HWND d : open) step("close", [&] { fw_close_window(d); });
      pf_harness_pump();
    }
  }

  // The project's list shown in e_projet, by the index key or sorted by a
  // key without an index: one instance at a time.
  struct shown {
    int n = 0;
    bool sorted = false;
    mm_handle h = 0;
  } list;
  HWND show_list(int n, bool sorted) {
    if (list.h && (list.n != n || list.sorted != sorted)) {
      close_all();
      list.h = 0;
    }
    if (!list.h) {
      if (sorted && !sorted_key) {
        std::fprintf(stderr, "screens: the test schema has no sort key of t without an index\n");
        std::abort();
      }
      mm_handle p = rows_project(n);
      if (sorted != (sc32(ep_lt, LISTE::pmcoll_tri) == sorted_key)) {
        sc_put32(ep_lt, LISTE::pmcoll_tri, sorted ? sorted_key : index_key);
        step("flush", [] { fld_cache_flush(); });
      }
      list = {n, sorted, open(e_projet, ep_projet, p)};
    }
    return first_dialog(list.h);
  }
};

scene &S() {
  static scene s;
  return s;
}

// ---- Related lists -------------------------------------------------------------------------

void BM_list_fill(benchmark::State &state, bool sorted) {
  const int n = int(state.range(0));
  HWND d = S().show_list(n, sorted);
  for (auto _ : state) step("reload", [&] { fld_list_reload(d, 20); });
  auto *inst = static_cast<ecran_instance *>(*mm_lock(S().list.h, 1));
  if (fld_list_of(inst, S().ep_lt)->count != n) {
    std::fprintf(stderr, "screens: the list shows %d rows, not %d\n", fld_list_of(inst, S().ep_lt)->count, n);
    std::abort();
  }
  mm_unlock(S().list.h, 0);
  state.SetItemsProcessed(state.iterations() * n);
}

// The same row program (the list's own, from the screens' cache) run into
// a std::vector, sorted stably by the list's key when it is no index.
void BM_rows_to_vector(benchmark::State &state, bool sorted) {
  const int n = int(state.range(0));
  S().show_list(n, sorted);
  // The arguments the list's provider gives: the source, the source
  // argument, the row, then the filters' values.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(S().list.h, 1));
  std::vector<bd_value> values{bd_value_occ(S().rows_project(n)), qp_rec_value(fld_list_of(inst, S().ep_lt)->source),
                               bd_value()};
  for (uint32_t f : sc_list(S().ep_lt, LISTE::ppmsel_liste))
    if (sc16(f, SEL_LISTE::condition) <= 6 && !sc16(f, SEL_LISTE::no_valeur))
      values.push_back(ecran_value(inst, sc32(f, SEL_LISTE::pmelement))->current);
  mm_unlock(S().list.h, 0);
  std::vector<bd_value *> args;
  for (bd_value &v : values) args.push_back(&v);
  qp_handle program = fld_cache_get(ECRAN_SP_ROWS, ecran_record_number(S().ep_lt, T_LISTE));
  uint32_t key = sc32(S().ep_lt, LISTE::pmcoll_tri);
  std::vector<mm_handle> rows;
  for (auto _ : state) {
    rows.clear();
    step("the row program", [&] {
      qp_cursor c = qp_open_args(program, args.data(), unsigned(args.size()));
      while (qp_next(c))
        if (!values[2].null1) rows.push_back(values[2].h1());
      qp_close(c);
    });
    if (sorted)
      std::stable_sort(rows.begin(), rows.end(), [&](mm_handle a, mm_handle b) {
        bd_value x = bd_value_occ(a), y = bd_value_occ(b);
        return bd_occ_keys_compare(&x, &y, key) < 0;
      });
    benchmark::DoNotOptimize(rows.data());
  }
  if (int(rows.size()) != n) std::abort();
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK_CAPTURE(BM_rows_to_vector, by_index, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_list_fill, by_index, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_rows_to_vector, sorted, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_list_fill, sorted, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- Commits ---------------------------------------------------------------------------------

// Renames the small project in one transaction.
void rename_project(int i) {
  bd_tx_begin();
  bd_value p = bd_value_occ(S().small);
  bd_value n = bd_value_text(bd_domain(VAL_IDENT), i & 1 ? "small A" : "small B");
  bd_call_modifier(&p, S().p_nom, &n);
  bd_tx_end();
}

// Baseline: the commit with the screens' commit hook taken out and no
// screen open.
void BM_commit_without_screen_hooks(benchmark::State &state) {
  S().close_all();
  S().list.h = 0;
  bd_hook_remove_as(BD_HOOK_NOTIFY, &ecran_after_commit);
  int i = 0;
  for (auto _ : state) step("commit", [&] { rename_project(i++); });
  decltype(&ecran_after_commit) previous = nullptr;
  bd_hook_install_as(BD_HOOK_NOTIFY, &ecran_after_commit, &previous);
}
BENCHMARK(BM_commit_without_screen_hooks)->Unit(benchmark::kMicrosecond);

// The commit with k screens e_t open, each on a t of the project, whose
// label shows the project's name through the t's link.
void BM_commit_with_open_screens(benchmark::State &state) {
  const int k = int(state.range(0));
  S().close_all();
  S().list.h = 0;
  for (int j = 0; j < k; ++j) S().open(S().e_t, S().et_t, S().small_t[size_t(j)]);
  int i = 0;
  for (auto _ : state) {
    step("commit", [&] { rename_project(i++); });
    state.PauseTiming();
    pf_harness_pump();
    state.ResumeTiming();
  }
  mm_handle open = ecran_open_instances();
  if ((open ? tab_count(open) : 0) != k) std::abort();
  S().close_all();
}
BENCHMARK(BM_commit_with_open_screens)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// ---- Opening and closing -------------------------------------------------------------------------

void BM_open_close_e_t(benchmark::State &state) {
  S().close_all();
  S().list.h = 0;
  for (auto _ : state) {
    S().open(S().e_t, S().et_t, S().small_t[0]);
    S().close_all();
  }
}
BENCHMARK(BM_open_close_e_t)->Unit(benchmark::kMillisecond);

}  // namespace
