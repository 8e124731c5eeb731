// Saving and loading a model against plain file I/O of the same bytes and
// against SQLite's backup of the same rows.
//
// Data: the test schema's relation t under 10 projets (a parent reference,
// texts, a compound rectangle, numbers, a date, reals; three indexed keys),
// N = 10^5 rows (also 10^4). Each row's texte is a text of its own, except
// one row in ten whose texte is a second reference to the previous row's
// text: the image writes those as shared values.
//
// Work:
//   engine_save        dbfile_save of the instance into a file
//   raw_write          write() of as many bytes as that image, one file
//   model_write        modfile_write: scratch file, fsync, rename
//   raw_write_fsync    write() of as many bytes as that model file, fsync
//   model_read         modfile_read into a new instance (the load's commit
//                      with its index rebuild included)
//   raw_read           read() of the model file's bytes
//   sqlite_backup      the same rows in an in-memory SQLite data base,
//                      written to a file with the backup API (synchronous
//                      FULL)
//   sqlite_restore     that file restored into a new in-memory data base
// The file sizes are given as counters (bytes). check_same_data, outside
// the timed work, loads the model and restores the SQLite copy and
// compares their rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "base/env.h"
#include "base/fic.h"
#include "base/mm.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/dbfile.h"
#include "db/modfile.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

constexpr int PROJETS = 10;

// A scratch directory of the benchmark's files, removed at exit.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/zav_bench_modfile_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const char *name) const { return path + "/" + name; }
};
scratch_dir &dir() {
  static scratch_dir d;
  return d;
}

// ---- The engine ---------------------------------------------------------------

bench_engine::mini_schema S;

void engine_start() {
  static bool started = false;
  if (started) return;
  bench_engine::start_mini();
  fic_module_init();
  // The kind lists of the model file are the program's (added after the
  // test schema is loaded, whose tables the program's also number 1000).
  pf_resources_add(zav_app_resources());
  S = bench_engine::mini_lookup();
  started = true;
}

using bench_engine::numbered;
using bench_engine::raw;
using bench_engine::sq_check;
using bench_engine::step;

std::string texte_of(int i) { return numbered("a description\r\nof row ", i); }

// The row's values in the order SQLite stores them.
struct row_values {
  int32_t rc[4];
  uint16_t etat, prio;
  int32_t num;
  val_date_time dt;
  float r;
  double x;
  int64_t dt_number() const {
    return int64_t(dt.year) * 10000000000LL + int64_t(dt.month) * 100000000 + int64_t(dt.day) * 1000000 +
           dt.hour * 10000 + dt.minute * 100 + dt.second;
  }
};
row_values values_of(int i) {
  row_values v;
  v.rc[0] = i;
  v.rc[1] = i + 1;
  v.rc[2] = i + 100;
  v.rc[3] = i + 50;
  v.etat = uint16_t(i % 3);
  v.prio = uint16_t(i % 7);
  v.num = i;
  // (prio, dt) is a key that allows no equal pairs: a distinct time per row.
  v.dt = val_date_time{2026, 1, uint8_t(1 + (i / 86400) % 28), uint8_t((i / 3600) % 24), uint8_t((i / 60) % 60),
                       uint8_t(i % 60), 0};
  v.r = float(i) / 4;
  v.x = double(i) * 1.5;
  return v;
}

// Makes an instance holding the projets and n rows; it stays current.
uint32_t engine_fill(int n) {
  engine_start();
  uint32_t inst = 0;
  step("fill", [&] {
    inst = bd_db_create(0);
    bd_db_select(inst);
    bd_tx_begin();
    std::vector<bd_value> projets;
    for (int p = 0; p < PROJETS; ++p) {
      bd_value o;
      bd_call_ajouter(&o, S.projet);
      std::string nom = numbered("p", p);
      bd_value v = bd_value_text(bd_domain(VAL_IDENT), nom.c_str());
      bd_call_modifier(&o, S.projet_nom, &v);
      projets.push_back(o);
    }
    bd_value last_texte{};
    for (int i = 0; i < n; ++i) {
      bd_value o;
      bd_call_ajouter(&o, S.t);
      bd_value parent = projets[size_t(i % PROJETS)];
      bd_call_modifier(&o, S.le_projet, &parent);
      std::string c = numbered("c", i);
      bd_value code = bd_value_text(bd_domain(VAL_IDENT), c.c_str());
      bd_call_modifier(&o, S.code, &code);
      bd_value texte;
      if (i % 10 == 9) {
        // A second reference to the previous row's text: written shared.
        texte = last_texte;
        bd_value_data_addref(&texte);
      } else {
        texte = bd_value_text(bd_domain(VAL_TEXTE), texte_of(i).c_str());
        last_texte = texte;
      }
      bd_call_modifier(&o, S.texte, &texte);
      row_values rv = values_of(i);
      bd_value v = raw(VAL_RECT, rv.rc, 16);
      bd_call_modifier(&o, S.rect, &v);
      v = raw(VAL_UINT, &rv.etat, 2);
      bd_call_modifier(&o, S.etat, &v);
      v = raw(VAL_DINT, &rv.num, 4);
      bd_call_modifier(&o, S.num, &v);
      v = raw(VAL_UINT, &rv.prio, 2);
      bd_call_modifier(&o, S.prio, &v);
      v = raw(VAL_DATE, &rv.dt, 8);
      bd_call_modifier(&o, S.dt, &v);
      v = raw(VAL_REAL, &rv.r, 4);
      bd_call_modifier(&o, S.r, &v);
      v = raw(VAL_DREAL, &rv.x, 8);
      bd_call_modifier(&o, S.x, &v);
    }
    bd_tx_end();
  });
  return inst;
}

// The current instance's rows as sorted lines
// "num|code|texte|etat|prio|projet".
std::vector<std::string> engine_dump() {
  std::vector<std::string> out;
  step("dump", [&] {
    qp_handle prog = 0;
    qp_begin(&prog);
    qp_op(bd_table, qp_rec(S.t), bd_arg(0));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.num), bd_arg(1));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.code), bd_arg(2));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.texte), bd_arg(3));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.etat), bd_arg(4));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.prio), bd_arg(5));
    qp_op(bd_join, bd_arg(0), qp_rec(S.le_projet), bd_tmp(6));
    qp_op(bd_consulter, bd_tmp(6), qp_rec(S.projet_nom), bd_arg(6));
    qp_end();
    bd_value o, v[6];
    {
      qp_cursor_guard c(qp_open(prog, &o, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
      while (c.next()) {
        std::string line;
        for (int k = 0; k < 6; ++k) {
          if (k) line += '|';
          if (k == 2) {
            // The texte's own bytes (its text form is not the text).
            if (!v[k].null1) line += static_cast<const char *>(mm_deref(v[k].h1(), 0));
            continue;
          }
          char t[242];
          bd_value_to_text(t, &v[k], 0);
          line += t;
        }
        out.push_back(line);
      }
      c.close();
    }
    qp_free(prog);
  });
  std::sort(out.begin(), out.end());
  return out;
}

// The fixture's data, made once per size: the instance, its image and its
// model file.
struct engine_data {
  int n = 0;
  uint32_t inst = 0;
  std::string image, model;
  size_t image_size = 0, model_size = 0;
};

size_t file_size(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

void image_save(const std::string &p) {
  fic_ref f = fic_new(p.c_str());
  step("dbfile_save", [&] {
    fic_open(&f, FIC_WRITE);
    dbfile_save(&f, nullptr, nullptr);
    fic_close(&f);
  });
  fic_free(&f);
}

void model_save(const std::string &p) {
  fic_ref f = fic_new(p.c_str());
  int16_t r = 0;
  step("modfile_write", [&] { r = modfile_write(&f, MODFILE_KIND_MODEL, modfile_appl_password_write, nullptr, nullptr); });
  fic_free(&f);
  if (r != 1) {
    std::fprintf(stderr, "modfile_write refused the save\n");
    std::abort();
  }
}

// The moments of a load, taken by the image's hook: code 1 comes once the
// sections before DB and the image's header are read, code 2 once every
// occurrence is made and every value read and written; the commit follows.
struct load_phases {
  using clock = std::chrono::steady_clock;
  clock::time_point start, header, values, end;
  double header_s = 0, values_s = 0, commit_s = 0;   // sums over the loads
  void add() {
    header_s += std::chrono::duration<double>(header - start).count();
    values_s += std::chrono::duration<double>(values - header).count();
    commit_s += std::chrono::duration<double>(end - values).count();
  }
};

int16_t phase_hook(uint16_t code, void *context, const dbfile_hook_args *) {
  auto *ph = static_cast<load_phases *>(static_cast<modfile_context *>(context)->argument);
  if (code == 1) ph->header = load_phases::clock::now();
  if (code == 2) ph->values = load_phases::clock::now();
  return 0;
}

// Loads the model into a new instance, which becomes current.
uint32_t model_load(const std::string &p, load_phases *phases = nullptr) {
  fic_ref f = fic_new(p.c_str());
  uint32_t inst = 0;
  modfile_context ctx;
  if (phases) {
    ctx.callback = phase_hook;
    ctx.argument = phases;
    phases->start = load_phases::clock::now();
  }
  step("modfile_read", [&] {
    inst = modfile_read(&f, 0, modfile_model_kinds, MODFILE_NAME_ZAV, modfile_appl_password_read, nullptr, &ctx);
  });
  if (phases) {
    phases->end = load_phases::clock::now();
    phases->add();
  }
  fic_free(&f);
  if (!inst) {
    std::fprintf(stderr, "modfile_read refused the model\n");
    std::abort();
  }
  return inst;
}

engine_data &engine_of(int n) {
  static std::vector<engine_data *> made;
  for (engine_data *d : made)
    if (d->n == n) return *d;
  engine_data *d = new engine_data;
  d->n = n;
  d->inst = engine_fill(n);
  d->image = dir().file(numbered("image", n).c_str());
  d->model = dir().file(numbered("model", n).c_str());
  image_save(d->image);
  model_save(d->model);
  d->image_size = file_size(d->image);
  d->model_size = file_size(d->model);
  made.push_back(d);
  return *d;
}

// ---- Plain file I/O -------------------------------------------------------------

void raw_write(const std::string &p, const std::vector<char> &bytes, bool sync) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (w <= 0) std::abort();
    at += size_t(w);
  }
  if (sync && ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

size_t raw_read(const std::string &p, std::vector<char> &buf) {
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  size_t at = 0;
  for (;;) {
    if (at == buf.size()) buf.resize(buf.size() * 2 + 4096);
    ssize_t r = ::read(fd, buf.data() + at, buf.size() - at);
    if (r < 0) std::abort();
    if (r == 0) break;
    at += size_t(r);
  }
  ::close(fd);
  return at;
}

// ---- SQLite ---------------------------------------------------------------------

void sq_exec(sqlite3 *db, const char *sql) { sq_check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

// An in-memory data base with the same rows.
sqlite3 *sqlite_fill(int n) {
  sqlite3 *db = nullptr;
  sq_check(sqlite3_open(":memory:", &db), db);
  sq_exec(db,
          "CREATE TABLE projet(id INTEGER PRIMARY KEY, nom TEXT NOT NULL UNIQUE);"
          "CREATE TABLE t(id INTEGER PRIMARY KEY, projet INTEGER NOT NULL REFERENCES projet(id),"
          " code TEXT NOT NULL, texte TEXT, rg INTEGER, rb INTEGER, rd INTEGER, rh INTEGER,"
          " etat INTEGER, num INTEGER, prio INTEGER, dt INTEGER, r REAL, x REAL);"
          "CREATE UNIQUE INDEX t_ident ON t(projet, code);"
          "CREATE UNIQUE INDEX t_num ON t(num);"
          "CREATE INDEX t_prio ON t(prio, dt DESC);");
  for (int p = 0; p < PROJETS; ++p) {
    char sql[80];
    std::snprintf(sql, sizeof sql, "INSERT INTO projet(id, nom) VALUES(%d, 'p%d')", p + 1, p);
    sq_exec(db, sql);
  }
  sqlite3_stmt *s = nullptr;
  sq_check(sqlite3_prepare_v2(db,
                              "INSERT INTO t(projet, code, texte, rg, rb, rd, rh, etat, num, prio, dt, r, x)"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                              -1, &s, nullptr),
           db);
  sq_exec(db, "BEGIN");
  for (int i = 0; i < n; ++i) {
    row_values v = values_of(i);
    std::string c = numbered("c", i);
    std::string tx = texte_of(i % 10 == 9 ? i - 1 : i);
    sqlite3_bind_int(s, 1, i % PROJETS + 1);
    sqlite3_bind_text(s, 2, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, tx.c_str(), -1, SQLITE_TRANSIENT);
    for (int k = 0; k < 4; ++k) sqlite3_bind_int(s, 4 + k, v.rc[k]);
    sqlite3_bind_int(s, 8, v.etat);
    sqlite3_bind_int(s, 9, v.num);
    sqlite3_bind_int(s, 10, v.prio);
    sqlite3_bind_int64(s, 11, v.dt_number());
    sqlite3_bind_double(s, 12, double(v.r));
    sqlite3_bind_double(s, 13, v.x);
    sq_check(sqlite3_step(s), db, SQLITE_DONE);
    sqlite3_reset(s);
  }
  sq_exec(db, "COMMIT");
  sqlite3_finalize(s);
  return db;
}

// Copies the whole of src into dst through the backup API.
void sqlite_copy(sqlite3 *src, sqlite3 *dst) {
  sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) sq_check(sqlite3_errcode(dst), dst);
  sq_check(sqlite3_backup_step(b, -1), dst, SQLITE_DONE);
  sq_check(sqlite3_backup_finish(b), dst);
}

void sqlite_backup_to(sqlite3 *src, const std::string &p) {
  ::unlink(p.c_str());
  sqlite3 *f = nullptr;
  sq_check(sqlite3_open(p.c_str(), &f), f);
  sq_exec(f, "PRAGMA synchronous=FULL");
  sqlite_copy(src, f);
  sq_check(sqlite3_close(f), nullptr);
}

sqlite3 *sqlite_restore_from(const std::string &p) {
  sqlite3 *f = nullptr, *mem = nullptr;
  sq_check(sqlite3_open_v2(p.c_str(), &f, SQLITE_OPEN_READONLY, nullptr), f);
  sq_check(sqlite3_open(":memory:", &mem), mem);
  sqlite_copy(f, mem);
  sq_check(sqlite3_close(f), nullptr);
  return mem;
}

std::vector<std::string> sqlite_dump(sqlite3 *db) {
  std::vector<std::string> out;
  sqlite3_stmt *s;
  sq_check(sqlite3_prepare_v2(db,
                              "SELECT t.num, t.code, t.texte, t.etat, t.prio, projet.nom FROM t JOIN projet ON"
                              " projet.id = t.projet",
                              -1, &s, nullptr),
           db);
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string line = std::to_string(sqlite3_column_int64(s, 0));
    line += '|';
    line += reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
    line += '|';
    line += reinterpret_cast<const char *>(sqlite3_column_text(s, 2));
    line += '|' + std::to_string(sqlite3_column_int64(s, 3)) + '|' + std::to_string(sqlite3_column_int64(s, 4)) + '|';
    line += reinterpret_cast<const char *>(sqlite3_column_text(s, 5));
    out.push_back(line);
  }
  sqlite3_finalize(s);
  std::sort(out.begin(), out.end());
  return out;
}

struct sqlite_data {
  int n = 0;
  sqlite3 *db = nullptr;
  std::string file;
  size_t file_size = 0;
};

sqlite_data &sqlite_of(int n) {
  static std::vector<sqlite_data *> made;
  for (sqlite_data *d : made)
    if (d->n == n) return *d;
  sqlite_data *d = new sqlite_data;
  d->n = n;
  d->db = sqlite_fill(n);
  d->file = dir().file(numbered("sqlite", n).c_str());
  sqlite_backup_to(d->db, d->file);
  d->file_size = file_size(d->file);
  made.push_back(d);
  return *d;
}

// ---- The benchmarks ------------------------------------------------------------------

void BM_engine_save(benchmark::State &state) {
  engine_data &d = engine_of(int(state.range(0)));
  bd_db_select(d.inst);
  const std::string p = dir().file("save.bin");
  for (auto _ : state) image_save(p);
  state.counters["bytes"] = double(file_size(p));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.image_size));
}

void BM_raw_write(benchmark::State &state) {
  engine_data &d = engine_of(int(state.range(0)));
  std::vector<char> bytes(d.image_size, 'x');
  const std::string p = dir().file("raw.bin");
  for (auto _ : state) raw_write(p, bytes, false);
  state.counters["bytes"] = double(d.image_size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.image_size));
}

void BM_model_write(benchmark::State &state) {
  engine_data &d = engine_of(int(state.range(0)));
  bd_db_select(d.inst);
  const std::string p = dir().file("save.zav");
  for (auto _ : state) model_save(p);
  state.counters["bytes"] = double(file_size(p));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.model_size));
}

void BM_raw_write_fsync(benchmark::State &state) {
  engine_data &d = engine_of(int(state.range(0)));
  std::vector<char> bytes(d.model_size, 'x');
  const std::string p = dir().file("raw.zav");
  for (auto _ : state) raw_write(p, bytes, true);
  state.counters["bytes"] = double(d.model_size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.model_size));
}

void BM_model_read(benchmark::State &state) {
  engine_data &d = engine_of(int(state.range(0)));
  load_phases ph;
  for (auto _ : state) {
    uint32_t inst = model_load(d.model, &ph);
    state.PauseTiming();
    step("destroy", [&] { bd_db_destroy(inst); });
    bd_db_select(d.inst);
    state.ResumeTiming();
  }
  // Milliseconds per load: up to the image's header, the occurrences and
  // values, the commit (integrity, watchers, index rebuild).
  const double per = 1000.0 / double(state.iterations());
  state.counters["header_ms"] = ph.header_s * per;
  state.counters["values_ms"] = ph.values_s * per;
  state.counters["commit_ms"] = ph.commit_s * per;
  state.counters["bytes"] = double(d.model_size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.model_size));
}

void BM_raw_read(benchmark::State &state) {
  engine_data &d = engine_of(int(state.range(0)));
  std::vector<char> buf(d.model_size + 1);
  for (auto _ : state) {
    size_t n = raw_read(d.model, buf);
    benchmark::DoNotOptimize(buf.data());
    if (n != d.model_size) state.SkipWithError("short read");
  }
  state.counters["bytes"] = double(d.model_size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.model_size));
}

void BM_sqlite_backup(benchmark::State &state) {
  sqlite_data &d = sqlite_of(int(state.range(0)));
  const std::string p = dir().file("backup.db");
  for (auto _ : state) sqlite_backup_to(d.db, p);
  state.counters["bytes"] = double(file_size(p));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.file_size));
}

void BM_sqlite_restore(benchmark::State &state) {
  sqlite_data &d = sqlite_of(int(state.range(0)));
  for (auto _ : state) {
    sqlite3 *mem = sqlite_restore_from(d.file);
    state.PauseTiming();
    sqlite3_close(mem);
    state.ResumeTiming();
  }
  state.counters["bytes"] = double(d.file_size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.file_size));
}

// The loaded model and the restored SQLite copy hold the same rows.
void BM_check_same_data(benchmark::State &state) {
  int n = int(state.range(0));
  for (auto _ : state) {
    engine_data &e = engine_of(n);
    sqlite_data &s = sqlite_of(n);
    uint32_t inst = model_load(e.model);
    std::vector<std::string> a = engine_dump();
    step("destroy", [&] { bd_db_destroy(inst); });
    bd_db_select(e.inst);
    sqlite3 *mem = sqlite_restore_from(s.file);
    std::vector<std::string> b = sqlite_dump(mem);
    sqlite3_close(mem);
    state.counters["rows"] = double(a.size());
    if (a.size() != size_t(n) || a != b) {
      std::fprintf(stderr, "engine %zu rows, sqlite %zu rows; first engine row %s, sqlite %s\n", a.size(), b.size(),
                   a.empty() ? "-" : a[0].c_str(), b.empty() ? "-" : b[0].c_str());
      state.SkipWithError("the loaded model and the restored SQLite copy differ");
    }
  }
}

#define MODFILE_SIZES ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_check_same_data)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_save) MODFILE_SIZES;
BENCHMARK(BM_raw_write) MODFILE_SIZES;
BENCHMARK(BM_model_write) MODFILE_SIZES;
BENCHMARK(BM_raw_write_fsync) MODFILE_SIZES;
BENCHMARK(BM_sqlite_backup) MODFILE_SIZES;
BENCHMARK(BM_model_read) MODFILE_SIZES;
BENCHMARK(BM_raw_read) MODFILE_SIZES;
BENCHMARK(BM_sqlite_restore) MODFILE_SIZES;

}  // namespace
