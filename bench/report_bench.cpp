// Benchmarks of saved report text: a report of N processes (forms of name
// and a two-line notice) and N stores (a table of name and volume) saved
// as text, against a baseline that walks the same occurrences with one
// compiled path program per concept and writes the same bytes with
// fwrite. The ratio must not grow with N (no compilation per occurrence,
// no quadratic occurrence table, the table's second walk linear). The two
// files are compared outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "screens/ecran_cache.h"
#include "transfer/rpt_output.h"
#include "transfer/rpt_params.h"

// Times the saving of a report against a hand-written walk that yields the same bytes. model_of
// builds a database and report record for each N on first use, with choose fixing which
// descriptors are printed, and keeps them for later runs. Both benchmarks fetch their model there
// before the timed loop, so building it is not measured. The layout spelled out in baseline
// depends on the texts and descriptors set in model_of, so a change to one needs the matching
// change in the other.
const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

uint32_t rel(const char *r) { return schema_relation_by_name(r); }
uint32_t att(const char *r, const char *a) { return schema_relation_attr_by_name(rel(r), a); }
uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }
// Both values are taken by copy, so a temporary can be passed where bd_call_modifier wants an
// address.
void set(bd_value o, uint32_t a, bd_value v) { bd_call_modifier(&o, a, &v); }

// The program's modules started once; one model per N with its N
// processes and N stores, and its report record.
struct session {
  // The schema is loaded after the modules are started; the lookups by name in model_of rely on
  // it.
  session() {
    pf_harness_reset();
    pf_resources_set(zav_app_resources());
    env_module_init();
    mm_module_init();
    schema_registry_init();
    bd_group_init();
    txt_module_init();
    env_linebreak_init();
    fw_module_init();
    gfx_init();
    fic_module_init();
    pool_module_init();
    schema_set_load(1000, bd_proc_resolver, nullptr);
    dir = std::filesystem::temp_directory_path() / "zav_report_bench";
    std::filesystem::create_directories(dir);
  }
  std::filesystem::path dir;
};

struct model {
  uint32_t instance = 0;
  bd_value root;
  mm_handle record = 0;
};

// The static is built on the first call and lives until the program ends, so repeated benchmark
// runs do not start the modules again.
session &the_session() {
  static session s;
  return s;
}

// Prints the concept as a table (or a form) with only the named
// descriptors, in that order.
void choose(mm_handle h, const char *relation, bool table, std::vector<const char *> names) {
  // The edits reach the report through the table handles held in p; p itself is not written back.
  rpt_params p = rpt_get(h);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if (c.comp != rel(relation)) continue;
    // Keeps just the available bit of the old flags, so a concept that was a table before becomes
    // a form when table is false.
    c.flags = uint8_t((c.flags & RPT_C_AVAILABLE) | RPT_C_PRINTED | (table ? RPT_C_TABLE : 0));
    std::vector<rpt_descriptor> ds(size_t(tab_count(c.descriptors)));
    tab_read(c.descriptors, 0, ds.data(), int32_t(ds.size()));
    // Splits the descriptors into the chosen ones, in the order of names, and the others behind
    // them. The outer loop runs over names, so the order comes from the caller and not from the
    // table.
    std::vector<rpt_descriptor> first, rest;
    for (const char *nm : names)
      for (rpt_descriptor &d : ds)
        if (d.kind && d.kind != RPT_K_USER && !d.link && std::strcmp(sc_str(d.attr, ATTR::nom), nm) == 0) {
          d.flags = RPT_D_PRINTED;
          first.push_back(d);
          // Marks the local entry as taken, so the loop below does not add it again. The copy in
          // first was pushed before this and keeps its kind.
          d.kind = 0;
        }
    for (rpt_descriptor &d : ds)
      if (d.kind) {
        d.flags = 0;
        rest.push_back(d);
      }
    first.insert(first.end(), rest.begin(), rest.end());
    tab_write(c.descriptors, 0, first.data(), int32_t(first.size()));
    tab_write(p.concepts, i, &c, 1);
  }
}

// Returns the model of size n with its database selected, building it on the first call for that
// n.
model &model_of(int64_t n) {
  static std::map<int64_t, std::unique_ptr<model>> models;
  auto &m = models[n];
  if (m) {
    // Another size may have been selected since: after a run with 100000, the next benchmark
    // starts again at 1000 and needs that database back.
    bd_db_select(m->instance);
    return *m;
  }
  the_session();
  m = std::make_unique<model>();
  m->instance = bd_call_db_create(schema_current_handle());
  bd_db_select(m->instance);
  bd_value project, represent;
  bd_tx_begin();
  bd_call_ajouter(&project, rel("projet"));
  bd_call_ajouter(&represent, rel("represent"));
  bd_call_ajouter(&m->root, rel("repres_zelmor"));
  set(represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "Model_1"));
  set(represent, att("represent", "le_projet"), project);
  set(m->root, att("repres_zelmor", "le_projet"), project);
  set(m->root, att("repres_zelmor", "le_represent"), represent);
  // For i = 7 this adds a process P7, whose notice is "First line of 7", a line break and "second
  // line", and a store S7 of volume 7.
  for (int64_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    bd_value p, s;
    bd_call_ajouter(&p, rel("processus"));
    set(p, att("processus", "le_repres_zelmor"), m->root);
    set(p, att("processus", "nom"), bd_value_text(type_of(att("processus", "nom")), ("P" + k).c_str()));
    set(p, att("processus", "notice"),
        bd_value_text(type_of(att("processus", "notice")), ("First line of " + k + "\r\nsecond line").c_str()));
    set(p, att("processus", "id_num_hier"), bd_value_text(type_of(att("processus", "id_num_hier")), ("." + k).c_str()));
    bd_call_ajouter(&s, rel("depot"));
    set(s, att("depot", "le_repres_zelmor"), m->root);
    set(s, att("depot", "nom"), bd_value_text(type_of(att("depot", "nom")), ("S" + k).c_str()));
    set(s, att("depot", "volume"), bd_value_u32(type_of(att("depot", "volume")), uint32_t(i)));
  }
  bd_tx_end();
  // The record must exist before choose can edit it. Stores become a table and processes a form,
  // the two layouts that baseline writes out.
  rpt_params_create(0, m->root, m->instance, RPT_UNIT_INCH, &m->record);
  choose(m->record, "depot", true, {"nom", "volume"});
  choose(m->record, "processus", false, {"nom", "notice"});
  return *m;
}

// Works on a copy because bd_attr_name_text takes a non-const pointer while the occurrence comes
// in const.
std::string attr_text(const bd_value &occ, uint32_t a, uint16_t display) {
  bd_value o = occ;
  char buf[VAL_TEXT_SIZE] = {};
  bd_attr_name_text(buf, &o, a, display, sizeof buf);
  return buf;
}

// The baseline: each concept's occurrences walked with one program from
// the model, the same bytes the report writes put out with fwrite.
void baseline(const model &m, const std::string &path) {
  // Binary mode keeps each "\r\n" as written, which the byte comparison needs.
  FILE *f = std::fopen(path.c_str(), "wb");
  const std::string lb = "\r\n";
  auto put = [&](const std::string &s) { std::fwrite(s.data(), 1, s.size(), f); };
  // Opens one cursor on a one-step path from the model's root and calls each for every row;
  // qp_next refills result, which was bound at the opening. The program is compiled once per
  // relation, inside the timed part.
  auto walk = [&](const char *relation, auto &&each) {
    const uint32_t steps[] = {att(relation, "le_repres_zelmor")};
    qp_handle h = ecran_path_program(1, steps);
    bd_value start = m.root, result;
    qp_cursor c = qp_open(h, &start, &result);
    while (qp_next(c)) each(result);
    qp_close(c);
    qp_free(h);
  };
  const uint32_t sn = att("depot", "nom"), sv = att("depot", "volume");
  put(lb + lb + lb + lb + "Store" + lb + lb + "Name\tVolume" + lb);
  walk("depot", [&](const bd_value &s) { put(lb + attr_text(s, sn, 2) + "\t" + attr_text(s, sv, 2) + lb); });
  put(lb + lb + lb);
  const uint32_t pn = att("processus", "nom"), pt = att("processus", "notice");
  walk("processus", [&](const bd_value &p) {
    put(lb + lb + lb + "Process" + lb + lb + "Name\t:\t" + attr_text(p, pn, 0) + lb + "Notes\t:\t");
    bd_value o = p, v;
    bd_call_consulter(&o, pt, &v);
    std::string notice;
    // A null notice leaves the string empty, and the label before it is still written.
    if (!v.null1) {
      const char *t = static_cast<const char *>(mm_deref(v.h1(), 0));
      // The block's size bounds the search for the terminator.
      notice.assign(t, strnlen(t, mm_size(v.h1())));
    }
    // For "First line of 7\r\nsecond line" nl is 15: the first 15 characters follow the label, and
    // the text from 17 on goes to a new line after two tabs. Without a break, nl is npos and
    // substr returns the whole notice.
    size_t nl = notice.find("\r\n");
    put(notice.substr(0, nl));
    if (nl != std::string::npos) put(lb + "\t\t" + notice.substr(nl + 2));
  });
  std::fclose(f);
}

std::string bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_report_saved_text(benchmark::State &state) {
  model &m = model_of(state.range(0));
  const std::string path = (the_session().dir / ("report_" + std::to_string(state.range(0)) + ".TXT")).string();
  for (auto _ : state) {
    fic_ref f = fic_new(path.c_str());
    if (rpt_save_text_to(m.record, &f) != 1) state.SkipWithError("the report was not written");
    fic_free(&f);
  }
  // After the timed loop: the report and the baseline wrote the same bytes.
  const std::string base = path + ".base";
  baseline(m, base);
  if (bytes(path) != bytes(base)) state.SkipWithError("the report and the baseline differ");
  // Each iteration covers N processes and N stores, so n = 1000 counts as 2000 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}

void BM_report_baseline_walk_fwrite(benchmark::State &state) {
  // Uses the same cached model and item count as the report's benchmark, so the two rates compare
  // directly.
  model &m = model_of(state.range(0));
  const std::string path = (the_session().dir / ("baseline_" + std::to_string(state.range(0)) + ".TXT")).string();
  for (auto _ : state) baseline(m, path);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int64_t n : {1000, 10000, 100000}) b->Arg(n);
  b->ArgNames({"n"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_report_saved_text)->Apply(sizes);
BENCHMARK(BM_report_baseline_walk_fwrite)->Apply(sizes);

}  // namespace
