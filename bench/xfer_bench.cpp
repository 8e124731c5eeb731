// Benchmarks of the transfer of a model as delimited text, on a generated
// model of the program's own schema: N occurrences (a three-level process
// tree under the context, stores and external entities, half of them with
// notices of 10 to 200 bytes, some holding line breaks), default
// parameters in cm.
// - Export to one file, against write(2) of the same bytes.
// - Import into the model it came from (reading, keys, links, every
//   record a twin, the application's rules and the commit), against
//   read(2) of the same bytes. (An import into a new model places the
//   undrawn processes in diagrams, which needs the presentation's diagram
//   contexts that this headless set-up does not start: not measured here.)
// - The peer: the same rows as one CSV file per concept (same fields,
//   quoted) loaded by the sqlite3 program with .import --csv into tables
//   of the same columns in an in-memory data base; its cost is that run
//   minus the same run without the imports (BM_xfer_sqlite_tables_only).
//   The row counts are checked equal to the export's outside the timing.
// The ratios must not grow with N: nothing is compiled per record and no
// step is quadratic in the records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/qp.h"
#include "transfer/fuzz/xfer_fuzz_entries.h"

namespace {

using xfer_fuzz::attr;
using xfer_fuzz::put;

uint32_t rel(const char *r) { return schema_relation_by_name(r); }
bd_value text(const char *r, const char *a, const std::string &t) {
  return bd_value_text(sc32(attr(r, a), schema_col::ATTR::pmtype), t.c_str());
}
bd_value number(const char *r, const char *a, uint32_t v) {
  const uint32_t type = sc32(attr(r, a), schema_col::ATTR::pmtype);
  return sc16(type, schema_col::TYPE::longueur) == 4 ? bd_value_u32(type, v) : bd_value_u16(type, uint16_t(v));
}

std::filesystem::path dir() {
  static std::filesystem::path d = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() / "zav_xfer_bench";
    std::filesystem::create_directories(p);
    return p;
  }();
  return d;
}

// A notice of 10 to 200 bytes; every third holds a line break.
std::string notice(int64_t i) {
  std::string s = "Notice " + std::to_string(i) + " ";
  const size_t len = 10 + size_t((i * 37) % 191);
  while (s.size() < len) s += (i % 3 == 0 && s.size() == len / 2) ? std::string("\r\n") : std::string("abcdefghij");
  s.resize(len);
  return s;
}

struct model {
  uint32_t instance = 0;
  bd_value project, root;
  mm_handle params = 0;
  std::string file;                   // the export's path
  std::vector<uint32_t> counts;       // records per transferred concept
};

mm_handle params_for(const bd_value &project, const bd_value &root) {
  mm_handle h = xfer_params_new(0);
  xfer_params p = xfer_get(h);
  p.unit = XFER_UNIT_CM;
  p.project = project;
  p.model = root;
  xfer_put(h, p);
  return h;
}

// The generated model: 4/10 of N processes (10 under the context, 10
// under each of those, the rest spread over the third level), 3/10 stores,
// 3/10 external entities.
void generate(model *m, int64_t n) {
  xfer_fuzz::new_model(&m->project, &m->root);
  m->instance = bd_db_current();
  bd_value context;
  bd_call_consulter(&m->root, attr("repres_zelmor", "le_processus_contex"), &context);
  bd_tx_begin();
  // The context's diagram with its grid, as the drawing's defaults give it.
  bd_value drv = qp_rec_value(rel("diagramme")), diagram;
  qp_cursor c = qp_open(qp_std_scan, &drv, &diagram);
  const bool found = qp_next(c);
  qp_close(c);
  if (found)
    for (const char *g : {"grille_x", "grille_y"}) put(diagram, attr("diagramme", g), number("diagramme", g, 500));
  const int64_t processes = n * 4 / 10, objects = n * 3 / 10;
  std::vector<bd_value> level1, level2;
  auto process = [&](const bd_value &parent, const std::string &hier, uint32_t id, int64_t i) {
    bd_value p;
    bd_call_ajouter(&p, rel("processus"));
    put(p, attr("processus", "le_repres_zelmor"), m->root);
    put(p, attr("processus", "le_processus_parent"), parent);
    put(p, attr("processus", "id_num_hier"), text("processus", "id_num_hier", hier));
    put(p, attr("processus", "id_num"), number("processus", "id_num", id));
    put(p, attr("processus", "nom"), text("processus", "nom", "Process " + std::to_string(i)));
    if (i % 2 == 0) put(p, attr("processus", "notice"), text("processus", "notice", notice(i)));
    return p;
  };
  int64_t made = 0;
  for (uint32_t a = 1; a <= 10 && made < processes; ++a, ++made)
    level1.push_back(process(context, "." + std::to_string(a), a, made));
  for (size_t a = 0; a < level1.size(); ++a)
    for (uint32_t b = 1; b <= 10 && made < processes; ++b, ++made)
      level2.push_back(process(level1[a], "." + std::to_string(a + 1) + "." + std::to_string(b), b, made));
  std::vector<uint32_t> next(level2.size(), 1);
  for (size_t k = 0; made < processes; ++made, ++k) {
    const size_t at = k % level2.size();
    const std::string hier = "." + std::to_string(at / 10 + 1) + "." + std::to_string(at % 10 + 1) + "." +
                             std::to_string(next[at]);
    process(level2[at], hier, next[at]++, made);
  }
  for (int64_t i = 0; i < objects; ++i) {
    for (const char *r : {"depot", "entite_extern"}) {
      bd_value o;
      bd_call_ajouter(&o, rel(r));
      put(o, attr(r, "le_repres_zelmor"), m->root);
      put(o, attr(r, "id"), number(r, "id", uint32_t(i + 1)));
      put(o, attr(r, "nom"), text(r, "nom", std::string(r[0] == 'd' ? "Store " : "Entity ") + std::to_string(i)));
      if (i % 2) put(o, attr(r, "notice"), text(r, "notice", notice(i)));
    }
  }
  bd_tx_end();
}

std::string bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void export_to(mm_handle params, const std::string &path) {
  fic_ref f = fic_new(path.c_str());
  xfer_abort = 0;
  xfer_export_write(params, &f);
  fic_free(&f);
}

// The records of each concept section of a file of the default
// separators (concept 1C, record 0D, field 09, texts framed by 02 and 03),
// each as its fields without framing.
using rows = std::vector<std::vector<std::string>>;
std::vector<rows> sections(const std::string &b) {
  std::vector<rows> out(1);
  std::vector<std::string> record(1);
  bool in_text = false, any = false;
  auto end_record = [&] {
    if (any) out.back().push_back(record);
    record.assign(1, std::string());
    any = false;
  };
  for (char c : b) {
    if (in_text) {
      if (c == '\x03') in_text = false;
      else record.back() += c;
      continue;
    }
    switch (c) {
      case '\x1c':
        end_record();
        out.emplace_back();
        break;
      case '\r': end_record(); break;
      case '\t': record.emplace_back(); any = true; break;
      case '\x02': in_text = true; any = true; break;
      default: record.back() += c; any = true;
    }
  }
  end_record();
  return out;
}

model &model_of(int64_t n) {
  static std::map<int64_t, std::unique_ptr<model>> models;
  auto &m = models[n];
  if (m) {
    bd_db_select(m->instance);
    return *m;
  }
  xfer_fuzz::the_env();
  m = std::make_unique<model>();
  if (err_code c = err_protect([&] { generate(m.get(), n); })) {
    std::fprintf(stderr, "the model could not be made: error %04x\n", unsigned(c));
    std::abort();
  }
  m->params = params_for(m->project, m->root);
  m->file = (dir() / ("model_" + std::to_string(n) + ".txt")).string();
  export_to(m->params, m->file);
  for (const rows &r : sections(bytes(m->file))) m->counts.push_back(uint32_t(r.size()));
  return *m;
}

int64_t occurrences(const model &m) {
  int64_t total = 0;
  for (uint32_t c : m.counts) total += c;
  return total;
}

void BM_xfer_export(benchmark::State &state) {
  model &m = model_of(state.range(0));
  const std::string path = (dir() / ("export_" + std::to_string(state.range(0)) + ".txt")).string();
  for (auto _ : state) export_to(m.params, path);
  if (bytes(path) != bytes(m.file)) state.SkipWithError("two exports of the model differ");
  state.SetItemsProcessed(int64_t(state.iterations()) * occurrences(m));
}

void BM_xfer_raw_write(benchmark::State &state) {
  model &m = model_of(state.range(0));
  const std::string b = bytes(m.file), path = (dir() / "raw.txt").string();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, b.data(), b.size()) != ssize_t(b.size())) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * occurrences(m));
}

void BM_xfer_raw_read(benchmark::State &state) {
  model &m = model_of(state.range(0));
  std::vector<char> buf(bytes(m.file).size());
  for (auto _ : state) {
    int fd = ::open(m.file.c_str(), O_RDONLY);
    size_t got = 0;
    ssize_t r;
    while (fd >= 0 && (r = ::read(fd, buf.data() + got, buf.size() - got)) > 0) got += size_t(r);
    ::close(fd);
    if (got != buf.size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * occurrences(m));
}

// The import's outcome (-1 when it raised); the Transfer Log goes to
// import.log beside the files.
int16_t import_file(mm_handle params, const std::string &path) {
  stream_record log{};
  stream_open(&log, STREAM_MEMORY, 0, stream_none(), nullptr);
  fic_ref f = fic_new(path.c_str());
  int16_t outcome = -1;
  err_code c = err_protect([&] { outcome = xfer_import_body(params, &f, &log, 0); });
  fic_free(&f);
  mm_handle text = 0;
  log.cls->close(&log, stream_out_handle(&text));
  std::ofstream((dir() / "import.log").string(), std::ios::binary | std::ios::trunc) << xfer_text(text);
  if (text) mm_free(text, 0);
  return c ? -1 : outcome;
}

// Every record finds its twin in the model it came from.
void BM_xfer_import_same_model(benchmark::State &state) {
  model &m = model_of(state.range(0));
  for (auto _ : state)
    if (import_file(m.params, m.file) != XFER_IMPORT_DONE) {
      state.SkipWithError("the import did not commit whole (see import.log)");
      break;
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * occurrences(m));
}

// ---- The peer: the sqlite3 program ---------------------------------------------------------

std::string csv_field(const std::string &f) {
  std::string q = "\"";
  for (char c : f) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// One CSV file and one table per non-empty concept; two scripts, with and
// without the imports, and one that counts the rows.
struct peer {
  std::string with_imports, tables_only, counting;
  std::vector<uint32_t> counts;
};

peer &peer_of(int64_t n) {
  static std::map<int64_t, std::unique_ptr<peer>> peers;
  auto &p = peers[n];
  if (p) return *p;
  model &m = model_of(n);
  p = std::make_unique<peer>();
  std::string create, imports, count;
  const std::vector<rows> all = sections(bytes(m.file));
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].empty()) continue;
    const std::string table = "c" + std::to_string(i);
    const std::string csv = (dir() / (table + "_" + std::to_string(n) + ".csv")).string();
    std::ofstream out(csv, std::ios::binary | std::ios::trunc);
    for (const auto &record : all[i]) {
      for (size_t j = 0; j < record.size(); ++j) out << (j ? "," : "") << csv_field(record[j]);
      out << "\n";
    }
    create += "CREATE TABLE " + table + " (";
    for (size_t j = 0; j < all[i][0].size(); ++j) create += (j ? ", f" : "f") + std::to_string(j);
    create += ");\n";
    imports += ".import --csv " + csv + " " + table + "\n";
    count += "SELECT count(*) FROM " + table + ";\n";
    p->counts.push_back(uint32_t(all[i].size()));
  }
  auto script = [&](const std::string &name, const std::string &body) {
    const std::string path = (dir() / (name + "_" + std::to_string(n) + ".sql")).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    return path;
  };
  p->with_imports = script("with_imports", create + imports);
  p->tables_only = script("tables_only", create);
  p->counting = script("counting", create + imports + count);
  return *p;
}

int run_sqlite(const std::string &script, const char *out = "/dev/null") {
  const std::string cmd = "sqlite3 :memory: < " + script + " > " + out + " 2>&1";
  return std::system(cmd.c_str());
}

void BM_xfer_sqlite_csv_import(benchmark::State &state) {
  peer &p = peer_of(state.range(0));
  // Outside the timing: every concept's rows arrived.
  const std::string counted = (dir() / "counted.txt").string();
  if (run_sqlite(p.counting, counted.c_str()) != 0) {
    state.SkipWithError("the sqlite3 program did not run");
    return;
  }
  std::ifstream in(counted);
  for (uint32_t want : p.counts) {
    uint32_t got = 0;
    if (!(in >> got) || got != want) {
      state.SkipWithError("sqlite3 holds other row counts than the export");
      return;
    }
  }
  for (auto _ : state)
    if (run_sqlite(p.with_imports) != 0) state.SkipWithError("the sqlite3 program failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * occurrences(model_of(state.range(0))));
}

void BM_xfer_sqlite_tables_only(benchmark::State &state) {
  peer &p = peer_of(state.range(0));
  for (auto _ : state)
    if (run_sqlite(p.tables_only) != 0) state.SkipWithError("the sqlite3 program failed");
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int64_t n : {10000, 100000}) b->Arg(n);
  b->ArgNames({"n"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_xfer_export)->Apply(sizes);
BENCHMARK(BM_xfer_raw_write)->Apply(sizes);
BENCHMARK(BM_xfer_import_same_model)->Apply(sizes)->Iterations(2);
BENCHMARK(BM_xfer_raw_read)->Apply(sizes);
BENCHMARK(BM_xfer_sqlite_csv_import)->Apply(sizes);
BENCHMARK(BM_xfer_sqlite_tables_only)->Apply(sizes);

}  // namespace
