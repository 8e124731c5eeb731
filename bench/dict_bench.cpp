// Benchmarks of the dictionary's tools, each beside a baseline that makes
// the same writes (or reads) with plain engine calls in one binary:
// - Generate Common Items over N data elements (ten of each name, in ten
//   data structures), report only (the run rolls back, so every iteration
//   starts from the same data), against the same items and links written
//   directly and rolled back. The uniqueness of each name and coded name
//   is answered by the run's map, not by a walk of the project's items.
// - Generate Coded Names, complete, over N common items (ten of each
//   name), in a transaction rolled back, against writing the same coded
//   names directly.
// - Cleanup's "domains not used" rule over N domains (every other one
//   used by a common item), against a plain scan of the domains' links.
// - The rows of a composition page of N components (local substructures
//   of nine data elements, and one substructure standing for a data
//   structure of its own), against walking the same nodes.
// No ratio may grow faster than log N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "appl/exec/main/app_main.h"
#include "base/err.h"
#include "base/tab.h"
#include "base/stream.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_cleanup.h"
#include "dictionary/uvo_editor.h"
#include "dictionary/uvo_gen_codes.h"
#include "dictionary/uvo_gen_items.h"
#include "dictionary/uvo_struct.h"
#include "model/app_run.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

uint32_t att(const char *r, const char *a) { return schema_relation_attr_by_name(schema_relation_by_name(r), a); }

// The program's modules and set-up, started once.
struct session {
  session() {
    pf_harness_reset();
    pf_resources_set(zav_app_resources());
    if (err_protect([] {
          app_modules_init();
          app_setup();
        }))
      std::abort();
    uvo_struct_resolve();
  }
};
session &the_session() {
  static session s;
  return s;
}

// A project with n data elements: ten structures, each with n / 10
// elements E0, E1 ... (so ten elements of each name), each with a coded
// name of its own name.
struct project {
  uint32_t instance = 0;
  bd_value root{};
  std::vector<bd_value> elements;
};
project &project_of(int64_t n) {
  static std::vector<std::pair<int64_t, project *>> made;
  for (auto &m : made)
    if (m.first == n) {
      bd_db_select(m.second->instance);
      return *m.second;
    }
  the_session();
  auto *p = new project;
  if (err_protect([&] {
        p->instance = bd_call_db_create(schema_current_handle());
        bd_db_select(p->instance);
        bd_tx_begin();
        bd_call_ajouter(&p->root, schema_relation_by_name("projet"));
        for (int s = 0; s < 10; ++s) {
          bd_value name = bd_value_text(sc32(uvo_ss.s_nom, ATTR::pmtype), ("S" + std::to_string(s)).c_str()), st;
          uvo_structure_create(&p->root, &name, &st);
          bd_value_data_release(&name);
          bd_value node = symb_db::linked(&st, uvo_ss.s_root);
          for (int64_t i = 0; i < n / 10; ++i) {
            const std::string e = "E" + std::to_string(i);
            bd_value en = bd_value_text(sc32(uvo_ss.c_nom, ATTR::pmtype), e.c_str()), c;
            uvo_structure_add_component(&p->root, &node, uint16_t(i + 1), &en, UVO_CATEGORY_ELEMENT, &c);
            bd_value_data_release(&en);
            symb_db::write_text(&c, uvo_ss.c_nom_code, e.c_str());
            p->elements.push_back(c);
          }
        }
        bd_tx_end();
      }))
    std::abort();
  made.emplace_back(n, p);
  return *p;
}

void BM_CommonItems(benchmark::State &state) {
  project &p = project_of(state.range(0));
  uvo_item_gen_params params;
  params.project = p.root;
  uvo_item_gen_options options;
  options.report_only = true;
  for (auto _ : state) {
    stream_record s{};
    stream_open(&s, STREAM_NULL, 0, stream_none(), "");
    if (err_protect([&] { uvo_item_gen_apply(params, options, &s); })) std::abort();
    s.cls->close(&s, stream_out_none());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same items and links written directly: the name with its counter
// known in advance, no uniqueness test, no report.
void BM_PlainWrites(benchmark::State &state) {
  project &p = project_of(state.range(0));
  const uint32_t item = schema_relation_by_name("item_commun");
  const uint32_t nom = att("item_commun", "nom"), code = att("item_commun", "nom_code"),
                 projet = att("item_commun", "le_projet");
  for (auto _ : state) {
    if (err_protect([&] {
          bd_tx_begin();
          size_t k = 0;
          for (const bd_value &c : p.elements) {
            const size_t per = p.elements.size() / 10, copy = k / per, index = k % per;
            ++k;
            std::string name = "E" + std::to_string(index);
            if (copy) name += "." + std::to_string(copy);
            bd_value i;
            bd_call_ajouter(&i, item);
            uvo_copy_properties(&i, &c, 23);
            symb_db::write_value(&i, projet, p.root);
            symb_db::write_text(&i, nom, name.c_str());
            symb_db::write_text(&i, code, name.c_str());
            symb_db::write_value(&c, uvo_ss.c_item, i);
          }
          bd_tx_rollback();
        }))
      std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The digits of k as words ("1 2 3"): each word's first characters keep
// the whole digit.
std::string digit_words(int64_t k) {
  std::string d = std::to_string(k), out;
  for (char c : d) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

// A project with n common items, the i-th named by the digits of i / 10
// and "zzz" followed by i % 10: ten names give each coded name base
// ("1_2_ZZZ"). And n domains "Domain i", every other one used by an item.
struct named_project {
  uint32_t instance = 0;
  bd_value root{};
  std::vector<bd_value> items, domains;
};
named_project &named_of(int64_t n) {
  static std::vector<std::pair<int64_t, named_project *>> made;
  for (auto &m : made)
    if (m.first == n) {
      bd_db_select(m.second->instance);
      return *m.second;
    }
  the_session();
  auto *p = new named_project;
  const uint32_t item = schema_relation_by_name("item_commun"), domain = schema_relation_by_name("domaine");
  if (err_protect([&] {
        p->instance = bd_call_db_create(schema_current_handle());
        bd_db_select(p->instance);
        bd_tx_begin();
        bd_call_ajouter(&p->root, schema_relation_by_name("projet"));
        for (int64_t i = 0; i < n; ++i) {
          bd_value d, it;
          bd_call_ajouter(&d, domain);
          symb_db::write_value(&d, att("domaine", "le_projet"), p->root);
          symb_db::write_text(&d, att("domaine", "nom"), ("Domain " + std::to_string(i)).c_str());
          p->domains.push_back(d);
          bd_call_ajouter(&it, item);
          symb_db::write_value(&it, att("item_commun", "le_projet"), p->root);
          symb_db::write_text(&it, att("item_commun", "nom"),
                              (digit_words(i / 10) + " zzz" + std::to_string(i % 10)).c_str());
          if (i % 2 == 0) symb_db::write_value(&it, att("item_commun", "le_domaine"), d);
          p->items.push_back(it);
        }
        bd_tx_end();
      }))
    std::abort();
  made.emplace_back(n, p);
  return *p;
}

void BM_CodedNames(benchmark::State &state) {
  named_project &p = named_of(state.range(0));
  uvo_coded_name_params params;
  params.partial = 0;
  for (auto _ : state) {
    if (err_protect([&] {
          bd_tx_begin();
          uvo_coded_name_generate(&p.root, params);
          bd_tx_rollback();
        }))
      std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The coded names the run gives (the base, then the base and a counter),
// written directly.
void BM_PlainCodedNames(benchmark::State &state) {
  named_project &p = named_of(state.range(0));
  const uint32_t code = att("item_commun", "nom_code");
  for (auto _ : state) {
    if (err_protect([&] {
          bd_tx_begin();
          int64_t k = 0;
          for (const bd_value &i : p.items) {
            std::string name = digit_words(k / 10) + " ZZZ";
            for (char &c : name)
              if (c == ' ') c = '_';
            if (k % 10) name += std::to_string(k % 10);
            ++k;
            symb_db::write_text(&i, code, name.c_str());
          }
          bd_tx_rollback();
        }))
      std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CleanupNotUsed(benchmark::State &state) {
  named_project &p = named_of(state.range(0));
  uvo_cleanup_rule domains{};
  for (const uvo_cleanup_rule &r : uvo_cleanup_rules(&p.root))
    if (r.kind == UVO_CLEAN_NOT_USED && r.relation == schema_relation_by_name("domaine")) domains = r;
  if (!domains.relation) std::abort();
  size_t found = 0;
  for (auto _ : state) {
    if (err_protect([&] { found = uvo_cleanup_candidates(&p.root, domains).size(); })) std::abort();
    benchmark::DoNotOptimize(found);
  }
  if (found != p.domains.size() / 2) std::abort();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The domains without an item, by a plain walk of each domain's items.
void BM_PlainScanNotUsed(benchmark::State &state) {
  named_project &p = named_of(state.range(0));
  const uint32_t items = att("domaine", "les_item_commun");
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    if (err_protect([&] {
          for (const bd_value &d : p.domains)
            if (symb_db::links(&d, items).empty()) ++found;
        }))
      std::abort();
    benchmark::DoNotOptimize(found);
  }
  if (found != p.domains.size() / 2) std::abort();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A structure of about n components: n / 10 local substructures of nine
// data elements each, and one substructure linked to a structure of n /
// 10 data elements.
struct composed {
  uint32_t instance = 0;
  bd_value root{}, structure{};
};
composed &composed_of(int64_t n) {
  static std::vector<std::pair<int64_t, composed *>> made;
  for (auto &m : made)
    if (m.first == n) {
      bd_db_select(m.second->instance);
      return *m.second;
    }
  the_session();
  auto *p = new composed;
  auto name = [](uint32_t attr, const std::string &t) { return bd_value_text(sc32(attr, ATTR::pmtype), t.c_str()); };
  if (err_protect([&] {
        p->instance = bd_call_db_create(schema_current_handle());
        bd_db_select(p->instance);
        bd_tx_begin();
        bd_call_ajouter(&p->root, schema_relation_by_name("projet"));
        bd_value sn = name(uvo_ss.s_nom, "MAIN"), other = name(uvo_ss.s_nom, "OTHER"), linked_to;
        uvo_structure_create(&p->root, &sn, &p->structure);
        uvo_structure_create(&p->root, &other, &linked_to);
        bd_value top = symb_db::linked(&p->structure, uvo_ss.s_root);
        bd_value other_root = symb_db::linked(&linked_to, uvo_ss.s_root);
        for (int64_t i = 0; i < n / 10; ++i) {
          bd_value en = name(uvo_ss.c_nom, "X" + std::to_string(i)), c;
          uvo_structure_add_component(&p->root, &other_root, uint16_t(i + 1), &en, UVO_CATEGORY_ELEMENT, &c);
          bd_value ln = name(uvo_ss.c_nom, "L" + std::to_string(i)), sub;
          uvo_structure_add_component(&p->root, &top, uint16_t(i + 1), &ln, UVO_CATEGORY_STRUCTURE, &sub);
          bd_value node = symb_db::linked(&sub, uvo_ss.c_node);
          for (int e = 0; e < 9; ++e) {
            bd_value nn = name(uvo_ss.c_nom, "E" + std::to_string(e)), leaf;
            uvo_structure_add_component(&p->root, &node, uint16_t(e + 1), &nn, UVO_CATEGORY_ELEMENT, &leaf);
          }
        }
        bd_value kn = name(uvo_ss.c_nom, "LINKED"), link;
        uvo_structure_add_component(&p->root, &top, uint16_t(n / 10 + 1), &kn, UVO_CATEGORY_STRUCTURE, &link);
        uvo_component_set_structure(&link, &linked_to, 0);
        bd_tx_end();
      }))
    std::abort();
  made.emplace_back(n, p);
  return *p;
}

void BM_CompositionRows(benchmark::State &state) {
  composed &p = composed_of(state.range(0));
  int32_t count = 0;
  for (auto _ : state) {
    mm_handle rows = 0;
    tab_create(&rows, 0, sizeof(uvo_row));
    if (err_protect([&] { count = uvo_rows_build(&p.structure, rows); })) std::abort();
    tab_destroy(rows);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The same nodes walked: each node's children, a local substructure's own
// node below it, a linked structure's root below the substructure.
int32_t walk(const bd_value &node) {
  int32_t n = 0;
  for (const bd_value &c : symb_db::links(&node, uvo_ss.n_children)) {
    ++n;
    bd_value linked = symb_db::linked(&c, uvo_ss.c_structure);
    bd_value below = linked.null1 ? symb_db::linked(&c, uvo_ss.c_node) : symb_db::linked(&linked, uvo_ss.s_root);
    if (!below.null1) n += walk(below);
  }
  return n;
}

void BM_PlainCompositionWalk(benchmark::State &state) {
  composed &p = composed_of(state.range(0));
  int32_t count = 0;
  for (auto _ : state) {
    if (err_protect([&] { count = walk(symb_db::linked(&p.structure, uvo_ss.s_root)); })) std::abort();
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_CommonItems)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodedNames)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCodedNames)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanupNotUsed)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanNotUsed)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositionRows)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCompositionWalk)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
