// The data base engine against SQLite in memory: the same work on the same
// logical schema, with the same transaction boundaries and statements
// (query programs) compiled once.
//
// Schema: the test schema's relation t under projet (about fifteen
// attributes: a parent reference, texts, a compound rectangle, numbers, a
// date, reals; keys (le_projet, code) as a directed index under the
// projet, num unique, (prio, dt) with duplicates). SQLite gets the same
// columns and indexes: t(projet, code) unique, t(num) unique, t(prio, dt).
//
// Work, each for N = 10^3, 10^4, 10^5 rows of t spread over 10 projets
// (bulk create, delete, find by key and join also for 10^6):
//   bulk_create    N creations with every value, one transaction
//   one_change     1,000 transactions of one value change each (per tx)
//   key_change     every num changed, one transaction (index refiling)
//   delete         every row deleted, one transaction
//   find_by_key    N lookups by num (t_num)
//   join           every t reached from its projet, its code read
//   undo           undo of the bulk creation (SQLite: deleting the rows
//                  created, one transaction)
//   copy           the projets and every t copied into a new instance by
//                  the copy engine, one transaction (SQLite: INSERT ...
//                  SELECT into an attached in-memory data base)
// check_same_data runs a mixed sequence on both and compares the
// resulting rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "base/env.h"
#include "base/mm.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd.h"
#include "db/bd_copy.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "platform/kernel.h"


namespace {

// Row i belongs to projet i % PROJETS on both sides. Row 23, for example, goes to projets[3] in
// the engine and to projet id 4 in SQLite, whose ids start at 1.
constexpr int PROJETS = 10;

// ---- The engine ---------------------------------------------------------------

bench_engine::mini_schema S;
// Set once and not cleared, so the engine is started a single time however many engine_db objects
// the benchmarks construct.
bool g_engine_started = false;

// Fills S, so it has to run before anything that uses S, above all engine_db::compile. The
// constructor of engine_db calls it first for that reason.
void engine_start() {
  if (g_engine_started) return;
  bench_engine::start_mini();
  S = bench_engine::mini_lookup();
  g_engine_started = true;
}

using bench_engine::numbered;
using bench_engine::raw;
using bench_engine::sq_check;
using bench_engine::step;

// Both data bases take their codes from here, which lets the dumped lines be compared as plain
// text.
std::string code_of(int i) { return numbered("c", i); }

// One instance of the engine with its programs.
struct engine_db {
  uint32_t inst = 0;
  // Indexed by projet number 0 to PROJETS - 1. The constructor fills it and create picks parents
  // from it.
  std::vector<bd_value> projets;
  // Positions in this list are what set_etat and delete_rows work with. undo does not shorten it,
  // so after an undo its tail still lists the occurrences that were undone.
  std::vector<bd_value> rows;   // the t occurrences, by creation
  qp_handle create_prog = 0, join_prog = 0, scan_prog = 0;

  // The order matters: the schema must be looked up and the instance selected before the programs
  // are compiled. The projets get a transaction of their own, separate from the one create opens
  // for the rows, so undoing a creation leaves the parents in place.
  engine_db() {
    engine_start();
    inst = bd_db_create(0);
    bd_db_select(inst);
    compile();
    bd_tx_begin();
    for (int p = 0; p < PROJETS; ++p) {
      bd_value o;
      bd_call_ajouter(&o, S.projet);
      std::string nom = numbered("p", p);
      bd_value v = bd_value_text(bd_domain(VAL_IDENT), nom.c_str());
      bd_call_modifier(&o, S.projet_nom, &v);
      projets.push_back(o);
    }
    bd_tx_end();
  }
  // The programs are released while their instance still exists, and the instance goes last.
  ~engine_db() {
    qp_free(create_prog);
    qp_free(join_prog);
    qp_free(scan_prog);
    bd_db_destroy(inst);
  }

  // Between qp_begin and qp_end the qp_op calls are gathered into a program. Outside such a pair,
  // as in set_etat and delete_rows, a qp_op acts at once. bd_arg(k) stands for the k-th variable
  // later handed to qp_open, counted from 0 after the program handle.
  void compile() {
    qp_begin(&create_prog);
    qp_op(bd_ajouter, bd_arg(0), qp_rec(S.t));
    // The order here must match the arguments create passes to qp_open, because attribute i is set
    // from bd_arg(i + 1). S.num, at index 5, takes argument 6, which is vn there. A new attribute
    // needs an entry here, a larger loop bound and an argument in create.
    const uint32_t attrs[] = {S.le_projet, S.code, S.texte, S.rect, S.etat, S.num, S.prio, S.dt, S.r, S.x};
    for (unsigned i = 0; i < 10; ++i) qp_op(bd_modifier, bd_arg(0), qp_rec(attrs[i]), bd_arg(i + 1));
    qp_end();
    // From the projet in argument 0 the join puts each t into temporary 1, and its code is
    // delivered in argument 1. Each step of the cursor therefore stands for one t.
    qp_begin(&join_prog);
    qp_op(bd_join, bd_arg(0), qp_rec(S.les_t), bd_tmp(1));
    qp_op(bd_consulter, bd_tmp(1), qp_rec(S.code), bd_arg(1));
    qp_end();
    // Goes through all of t, with the attributes in the argument order dump uses. The name of the
    // projet is reached through le_projet, with temporary 5 holding the parent occurrence.
    qp_begin(&scan_prog);
    qp_op(bd_table, qp_rec(S.t), bd_arg(0));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.code), bd_arg(1));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.etat), bd_arg(2));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.num), bd_arg(3));
    qp_op(bd_consulter, bd_arg(0), qp_rec(S.prio), bd_arg(4));
    qp_op(bd_join, bd_arg(0), qp_rec(S.le_projet), bd_tmp(5));
    qp_op(bd_consulter, bd_tmp(5), qp_rec(S.projet_nom), bd_arg(5));
    qp_end();
  }

  // Creates rows first .. first + n - 1 in one transaction.
  void create(int first, int n) {
    // One transaction around the whole batch, so that a single undo call takes back all n rows.
    bd_tx_begin();
    for (int i = first; i < first + n; ++i) {
      bd_value occ;
      bd_value parent = projets[i % PROJETS];
      std::string c = code_of(i);
      bd_value code = bd_value_text(bd_domain(VAL_IDENT), c.c_str());
      bd_value texte = bd_value_text(bd_domain(VAL_TEXTE), "a description\r\nof two lines");
      // Four 32-bit values make up the 16 bytes given to raw. Row 5 gets 5, 6, 105, 55, the same
      // numbers SQLite stores in rg, rb, rd and rh.
      int32_t rc[4] = {i, i + 1, i + 100, i + 50};
      bd_value rect = raw(VAL_RECT, rc, 16);
      uint16_t etat = uint16_t(i % 3);
      bd_value ve = raw(VAL_UINT, &etat, 2);
      int32_t num = i;
      bd_value vn = raw(VAL_DINT, &num, 4);
      uint16_t prio = uint16_t(i % 7);
      bd_value vp = raw(VAL_UINT, &prio, 2);
      // (prio, dt) is a key that allows no equal pairs: a distinct time per row.
      val_date_time d{2026, 1, uint8_t(1 + (i / 86400) % 28), uint8_t((i / 3600) % 24), uint8_t((i / 60) % 60),
                      uint8_t(i % 60), 0};
      // The row number is read as seconds from 1 January: row 90061 is one day, one hour, one
      // minute and one second, so 2 January 01:01:01. The pair of prio and time first repeats
      // after 28 * 86400 = 2,419,200 rows, which is the upper limit for row numbers here.
      bd_value vd = raw(VAL_DATE, &d, 8);
      float r = float(i) / 4;
      bd_value vr = raw(VAL_REAL, &r, 4);
      double x = double(i) * 1.5;
      bd_value vx = raw(VAL_DREAL, &x, 8);
      // Opening the program is enough to run it, with no cursor to step. The new occurrence comes
      // back in occ and is kept for the later changes and deletions.
      qp_open(create_prog, &occ, &parent, &code, &texte, &rect, &ve, &vn, &vp, &vd, &vr, &vx);
      rows.push_back(occ);
    }
    bd_tx_end();
  }
  // The row is a position in rows, not a num; the two differ once rows have been shifted or
  // deleted.
  void set_etat(size_t row, uint16_t etat) {
    bd_value v = raw(VAL_UINT, &etat, 2);
    bd_value o = rows[row];
    qp_op(bd_modifier, &o, qp_rec(S.etat), &v);   // its own transaction
  }
  // num is unique and the rows change one after another, so no new value may meet one that is
  // still waiting to be shifted. With nums 0 to n - 1 and by = n, row 0 moves to n, which is free;
  // with by = 1 it would land on the num of row 1.
  void shift_nums(int by) {
    bd_tx_begin();
    for (bd_value o : rows) {
      bd_value n;
      bd_call_consulter(&o, S.num, &n);
      int32_t x;
      // The value is reached through a pointer to its bytes, so it is copied out before the
      // arithmetic and wrapped again afterwards.
      std::memcpy(&x, n.data1, 4);
      x += by;
      bd_value v = raw(VAL_DINT, &x, 4);
      bd_call_modifier(&o, S.num, &v);
    }
    bd_tx_end();
  }
  // Deletes every row whose position is a multiple of step, one transaction.
  void delete_rows(size_t step) {
    // A step of 1 deletes everything; a step of 3 on 1,000 rows deletes positions 0, 3, ... 999,
    // which is 334 rows, and keeps 666. A step of 0 is not allowed, as it is used as a divisor.
    bd_tx_begin();
    std::vector<bd_value> kept;
    for (size_t i = 0; i < rows.size(); ++i) {
      bd_value o = rows[i];
      if (i % step == 0)
        qp_op(bd_detruire, &o);
      else
        kept.push_back(o);
    }
    bd_tx_end();
    // From here on positions count the survivors only: after a step of 3 the row formerly at
    // position 1 is at position 0.
    rows.swap(kept);
  }
  // t_num is not kept under a parent, so the empty occurrence is passed where a parent would go.
  // vals has one entry because the key has one attribute. The result tells whether a row was
  // found.
  bool find(int32_t num, bd_value *out) {
    bd_value v = raw(VAL_DINT, &num, 4);
    const bd_value *vals[] = {&v};
    bd_value none = bd_value_occ(0);
    return bd_find_by_key_list(&none, S.t_num, out, vals, 1) != 0;
  }
  size_t join_all() {
    size_t n = 0;
    for (bd_value p : projets) {
      bd_value code;
      // The cursor fills code at each next() without being given it again, so p and code must live
      // as long as the cursor does. Both are declared before it for that reason.
      qp_cursor_guard c(qp_open(join_prog, &p, &code));
      while (c.next()) ++n;
      c.close();
    }
    return n;
  }
  // Takes no argument, so what is undone depends on the moment of the call. The callers here
  // invoke it directly after create, to take back that batch.
  void undo() { bd_call_event(BD_HOOK_UNDO); }

  // The rows as sorted text lines "num|code|etat|prio|projet".
  std::vector<std::string> dump() {
    std::vector<std::string> out;
    bd_value o, code, etat, num, prio, pnom;
    qp_cursor_guard c(qp_open(scan_prog, &o, &code, &etat, &num, &prio, &pnom));
    while (c.next()) {
      // Five texts of at most 241 characters, four separators and the terminator come to 1,210
      // bytes, so the line fits.
      char line[1300], t1[242], t2[242], t3[242], t4[242], t5[242];
      bd_value_to_text(t1, &num, 0);
      bd_value_to_text(t2, &code, 0);
      bd_value_to_text(t3, &etat, 0);
      bd_value_to_text(t4, &prio, 0);
      bd_value_to_text(t5, &pnom, 0);
      std::snprintf(line, sizeof line, "%s|%s|%s|%s|%s", t1, t2, t3, t4, t5);
      out.push_back(line);
    }
    c.close();
    // The two data bases may deliver rows in different orders, so both dumps are sorted as text
    // before they are compared. The order is not numeric: a num of 10 comes before 9.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// ---- SQLite ---------------------------------------------------------------------

struct sqlite_stmt {
  // Owned by this object and finalized in its destructor, so a sqlite_stmt must not be copied.
  // sqlite_db holds its statements by pointer.
  sqlite3_stmt *s = nullptr;
  sqlite_stmt(sqlite3 *db, const char *sql) { sq_check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db); }
  ~sqlite_stmt() { sqlite3_finalize(s); }
  // For statements that return no rows: the first step must already report SQLITE_DONE. The reset
  // is needed before new values can be bound for the next run.
  void run(sqlite3 *db) {
    sq_check(sqlite3_step(s), db, SQLITE_DONE);
    sqlite3_reset(s);
  }
};

// Offers create, set_etat, shift_nums, delete_rows and join_all under the same names as engine_db,
// so one benchmark template serves both. find and undo take different parameters, which is why
// their benchmarks are written twice.
struct sqlite_db {
  sqlite3 *db = nullptr;
  sqlite_stmt *begin_s, *commit_s, *insert_s, *etat_s, *num_s, *delete_s, *find_s, *join_s, *undo_s;
  // The ids in order of creation, used by position like the list in engine_db. undo leaves it
  // unchanged here too.
  std::vector<sqlite3_int64> rows;

  // sqlite3_exec accepts several statements separated by semicolons, which create_schema and
  // copy_to_attached rely on.
  void exec(const char *sql) { sq_check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
  void exec(const std::string &sql) { exec(sql.c_str()); }

  // The tables and indexes in the data base named (main, or an attached one).
  void create_schema(const std::string &d) {
    // main and dst get identical column orders, which the SELECT * in copy_to_attached depends on.
    exec("CREATE TABLE " + d + ".projet(id INTEGER PRIMARY KEY, nom TEXT NOT NULL UNIQUE);"
         "CREATE TABLE " + d + ".t(id INTEGER PRIMARY KEY, projet INTEGER NOT NULL REFERENCES projet(id),"
         " cle BLOB, code TEXT NOT NULL, texte TEXT, rg INTEGER, rb INTEGER, rd INTEGER, rh INTEGER,"
         " etat INTEGER, num INTEGER, prio INTEGER, pwd TEXT, dt INTEGER, r REAL, x REAL);"
         "CREATE UNIQUE INDEX " + d + ".t_ident ON t(projet, code);"
         "CREATE UNIQUE INDEX " + d + ".t_num ON t(num);"
         "CREATE INDEX " + d + ".t_prio ON t(prio, dt DESC);");
  }
  // Every projet and t copied into a new attached in-memory data base "dst".
  void copy_to_attached() {
    // The name dst must be free, so a caller that copies repeatedly has to detach it in between,
    // as BM_copy_sqlite does.
    exec("ATTACH DATABASE ':memory:' AS dst");
    create_schema("dst");
    begin_s->run(db);
    // The ids are copied along with the other columns, so the projet numbers in the copied t still
    // point at the right parents. The projets go first.
    exec("INSERT INTO dst.projet SELECT * FROM main.projet; INSERT INTO dst.t SELECT * FROM main.t;");
    commit_s->run(db);
  }

  // The tables have to exist before the statements are prepared, since SQLite resolves table and
  // column names at that point.
  sqlite_db() {
    sq_check(sqlite3_open(":memory:", &db), db);
    create_schema("main");
    begin_s = new sqlite_stmt(db, "BEGIN");
    commit_s = new sqlite_stmt(db, "COMMIT");
    // Fourteen columns but thirteen parameters: cle is filled by randomblob, so from code onwards
    // a parameter number is one less than the column's place in the list. pwd is not named and
    // stays NULL.
    insert_s = new sqlite_stmt(db,
                               "INSERT INTO t(projet, cle, code, texte, rg, rb, rd, rh, etat, num, prio, dt, r, x)"
                               " VALUES(?1, randomblob(6), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    etat_s = new sqlite_stmt(db, "UPDATE t SET etat = ?1 WHERE id = ?2");
    num_s = new sqlite_stmt(db, "UPDATE t SET num = num + ?1 WHERE id = ?2");
    delete_s = new sqlite_stmt(db, "DELETE FROM t WHERE id = ?1");
    find_s = new sqlite_stmt(db, "SELECT id FROM t WHERE num = ?1");
    join_s = new sqlite_stmt(db, "SELECT code FROM t WHERE projet = ?1");
    undo_s = new sqlite_stmt(db, "DELETE FROM t WHERE id >= ?1");
    // Projet p gets id p + 1, which create and join_all assume.
    for (int p = 0; p < PROJETS; ++p) {
      char sql[80];
      std::snprintf(sql, sizeof sql, "INSERT INTO projet(id, nom) VALUES(%d, 'p%d')", p + 1, p);
      exec(sql);
    }
  }
  // The statements go before the connection, because sqlite3_close refuses to close while prepared
  // statements remain.
  ~sqlite_db() {
    for (sqlite_stmt *s : {begin_s, commit_s, insert_s, etat_s, num_s, delete_s, find_s, join_s, undo_s}) delete s;
    sqlite3_close(db);
  }

  void create(int first, int n) {
    begin_s->run(db);
    sqlite3_stmt *s = insert_s->s;
    for (int i = first; i < first + n; ++i) {
      std::string c = code_of(i);
      sqlite3_bind_int(s, 1, i % PROJETS + 1);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so c may go away at the end
      // of the pass.
      sqlite3_bind_text(s, 2, c.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, "a description\r\nof two lines", -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 4, i);
      sqlite3_bind_int(s, 5, i + 1);
      sqlite3_bind_int(s, 6, i + 100);
      sqlite3_bind_int(s, 7, i + 50);
      sqlite3_bind_int(s, 8, i % 3);
      sqlite3_bind_int(s, 9, i);
      sqlite3_bind_int(s, 10, i % 7);
      // The time is one decimal number, year first and seconds last, so that it sorts by date. Row
      // 90061 gives 20260102010101, the same moment the engine stores for it.
      sqlite3_bind_int64(s, 11, 20260101000000LL + (i / 86400) % 28 * 1000000LL + (i / 3600) % 24 * 10000 +
                                     (i / 60) % 60 * 100 + i % 60);
      // Divided as a float and only then widened, so the value has the same precision as the
      // engine's 4-byte real.
      sqlite3_bind_double(s, 12, double(float(i) / 4));
      sqlite3_bind_double(s, 13, double(i) * 1.5);
      insert_s->run(db);
      // id is an INTEGER PRIMARY KEY and thus the rowid itself, so this is the value the other
      // statements look for in their WHERE clauses.
      rows.push_back(sqlite3_last_insert_rowid(db));
    }
    commit_s->run(db);
  }
  void set_etat(size_t row, int etat) {
    sqlite3_bind_int(etat_s->s, 1, etat);
    sqlite3_bind_int64(etat_s->s, 2, rows[row]);
    etat_s->run(db);   // autocommit: its own transaction
  }
  void shift_nums(int by) {
    begin_s->run(db);
    // The rows change one statement at a time and t_num is checked at each, so the limit on by
    // described for the engine's shift_nums holds here as well.
    for (sqlite3_int64 id : rows) {
      sqlite3_bind_int(num_s->s, 1, by);
      sqlite3_bind_int64(num_s->s, 2, id);
      num_s->run(db);
    }
    commit_s->run(db);
  }
  void delete_rows(size_t step) {
    begin_s->run(db);
    std::vector<sqlite3_int64> kept;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i % step == 0) {
        sqlite3_bind_int64(delete_s->s, 1, rows[i]);
        delete_s->run(db);
      } else {
        kept.push_back(rows[i]);
      }
    }
    commit_s->run(db);
    rows.swap(kept);
  }
  // num is unique, so one step settles the answer. The id is read before the reset, which ends
  // access to the row, and out stays untouched when nothing is found.
  bool find(int num, sqlite3_int64 *out) {
    sqlite3_stmt *s = find_s->s;
    sqlite3_bind_int(s, 1, num);
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) *out = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return found;
  }
  size_t join_all() {
    size_t n = 0;
    sqlite3_stmt *s = join_s->s;
    for (int p = 1; p <= PROJETS; ++p) {
      sqlite3_bind_int(s, 1, p);
      while (sqlite3_step(s) == SQLITE_ROW) {
        // Fetching the text matches the engine's join program, which also reads each code, and
        // DoNotOptimize keeps the call's result in use.
        benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
        ++n;
      }
      sqlite3_reset(s);
    }
    return n;
  }
  // Deletes from first_id upwards, so it equals an undo only when the batch to take back was the
  // last one created and first_id is its first row.
  void undo(sqlite3_int64 first_id) {
    begin_s->run(db);
    sqlite3_bind_int64(undo_s->s, 1, first_id);
    undo_s->run(db);
    commit_s->run(db);
  }
  // The columns and separators must stay the same as in engine_db::dump. The statement is prepared
  // on each call because a data base name cannot be bound as a parameter.
  std::vector<std::string> dump(const std::string &d = "main") {
    std::vector<std::string> out;
    sqlite3_stmt *s;
    std::string sql = "SELECT t.num, t.code, t.etat, t.prio, projet.nom FROM " + d + ".t AS t JOIN " + d +
                      ".projet AS projet ON projet.id = t.projet";
    sq_check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
    while (sqlite3_step(s) == SQLITE_ROW) {
      char line[400];
      std::snprintf(line, sizeof line, "%lld|%s|%lld|%lld|%s", sqlite3_column_int64(s, 0),
                    reinterpret_cast<const char *>(sqlite3_column_text(s, 1)), sqlite3_column_int64(s, 2),
                    sqlite3_column_int64(s, 3), reinterpret_cast<const char *>(sqlite3_column_text(s, 4)));
      out.push_back(line);
    }
    sqlite3_finalize(s);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// ---- The benchmarks ------------------------------------------------------------------

template <class DB> void BM_bulk_create(benchmark::State &state) {
  int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Allocated on the heap so that building and destroying the data base can both fall in the
      // paused stretches; only create is timed.
      DB *db = new DB;
      state.ResumeTiming();
      db->create(0, n);
      state.PauseTiming();
      delete db;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// One iteration is 1,000 transactions, so a reported millisecond means a microsecond per
// transaction.
template <class DB> void BM_one_change(benchmark::State &state) {
  int n = int(state.range(0));
  DB db;
  db.create(0, n);
  size_t k = 0;
  for (auto _ : state) {
    // 7919 is prime and shares no factor with the sizes used, so the steps scatter over the rows
    // and reach each one before any repeats: with 1,000 rows the positions run 0, 919, 838 and so
    // on. k carries on across iterations. As n % 3 is 1 for these sizes, the next visit to a row
    // writes a different value.
    for (int i = 0; i < 1000; ++i, ++k) db.set_etat((k * 7919) % size_t(n), uint16_t(k % 3));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

template <class DB> void BM_key_change(benchmark::State &state) {
  int n = int(state.range(0));
  DB db;
  db.create(0, n);
  // Shifting by n moves the nums as a block, from 0 .. n - 1 to n .. 2n - 1 and onwards, so no two
  // rows collide on the way.
  for (auto _ : state) db.shift_nums(n);
  state.SetItemsProcessed(state.iterations() * n);
}

template <class DB> void BM_delete(benchmark::State &state) {
  int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    DB *db = new DB;
    db->create(0, n);
    state.ResumeTiming();
    // Step 1 makes every position a multiple, so all rows go.
    db->delete_rows(1);
    state.PauseTiming();
    delete db;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_find_by_key_engine(benchmark::State &state) {
  int n = int(state.range(0));
  engine_db db;
  db.create(0, n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      bd_value out;
      // The product is taken in 64 bits because i * 7919 leaves the range of int beyond i =
      // 271,181, which the run with a million rows passes. Each num from 0 to n - 1 is looked up
      // once per pass.
      if (!db.find(int(int64_t(i) * 7919 % n), &out)) state.SkipWithError("not found");
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_find_by_key_sqlite(benchmark::State &state) {
  int n = int(state.range(0));
  sqlite_db db;
  db.create(0, n);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      sqlite3_int64 out;
      // The same sequence of nums as in the engine's benchmark, so both search in the same
      // scattered order.
      if (!db.find(int(int64_t(i) * 7919 % n), &out)) state.SkipWithError("not found");
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class DB> void BM_join(benchmark::State &state) {
  int n = int(state.range(0));
  DB db;
  db.create(0, n);
  for (auto _ : state)
    if (db.join_all() != size_t(n)) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_undo_engine(benchmark::State &state) {
  int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    engine_db *db = new engine_db;
    db->create(0, n);
    state.ResumeTiming();
    db->undo();
    state.PauseTiming();
    delete db;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_undo_sqlite(benchmark::State &state) {
  int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    sqlite_db *db = new sqlite_db;
    db->create(0, n);
    state.ResumeTiming();
    // The first id of the only batch created, so all n rows are deleted while the projets remain.
    db->undo(db->rows.front());
    state.PauseTiming();
    delete db;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same mixed work on both; the rows must agree.
void BM_check_same_data(benchmark::State &state) {
  int n = int(state.range(0));
  for (auto _ : state) {
    // Built inside the lambda given to step but needed by the later steps, hence a pointer rather
    // than a local object.
    engine_db *ep = nullptr;
    step("start", [&] { ep = new engine_db; });
    engine_db &e = *ep;
    sqlite_db s;
    step("create", [&] { e.create(0, n); });
    s.create(0, n);
    step("key change", [&] { e.shift_nums(n); });
    s.shift_nums(n);
    step("one change", [&] {
      for (int i = 0; i < 500; ++i) e.set_etat(size_t(i * 7919) % size_t(n), uint16_t(i % 3));
    });
    for (int i = 0; i < 500; ++i) s.set_etat(size_t(i * 7919) % size_t(n), i % 3);
    step("delete", [&] { e.delete_rows(3); });
    s.delete_rows(3);
    // A creation undone leaves the data as it was.
    step("create and undo", [&] {
      // The nums now lie in n .. 2n - 1 and the codes were made from 0 .. n - 1, so numbers from
      // 3n on clash with neither unique key.
      e.create(3 * n, 100);
      e.undo();
    });
    s.create(3 * n, 100);
    // The batch of 100 sits at the end of rows, so this is its first id. With n = 1,000 there are
    // 666 rows left after the deletion and the index is 666.
    s.undo(s.rows[s.rows.size() - 100]);
    std::vector<std::string> a, b = s.dump();
    step("dump", [&] { a = e.dump(); });
    delete ep;
    state.counters["rows"] = double(a.size());
    // Both dumps are plain strings, so they can still be compared after the engine's instance is
    // gone.
    if (a != b) {
      std::fprintf(stderr, "engine %zu rows, sqlite %zu rows; first engine row %s, sqlite %s\n", a.size(), b.size(),
                   a.empty() ? "-" : a[0].c_str(), b.empty() ? "-" : b[0].c_str());
      state.SkipWithError("the engine and SQLite end with different data");
    }
  }
}

// ---- Copy into a second instance ----------------------------------------------------

// The copy engine's whole-relation copy of the projets and their t into a
// new instance (one transaction), against SQLite copying the same rows
// into an attached in-memory data base with INSERT ... SELECT. The copied
// rows are checked equal once before timing.
void BM_copy_engine(benchmark::State &state) {
  int n = int(state.range(0));
  engine_db db;
  db.create(0, n);
  auto copy_once = [&] {
    uint32_t target = bd_db_create(0);
    // The source is selected while the context is set up and the relations are registered; the
    // target is selected before the transaction opens, because that is where the rows are written.
    bd_db_select(db.inst);
    bd_copy_context ctx;
    bd_copy_map_init(&ctx, db.inst, target, 0, 0);
    bd_copy_register_all(&ctx, S.projet, 0);
    bd_copy_register_all(&ctx, S.t, 0);
    bd_copy_mark_axu(&ctx);
    bd_db_select(target);
    bd_tx_begin();
    bd_copy_run(&ctx);
    // Selected again so that the transaction is ended in the instance where it was begun,
    // whichever one is current after the run.
    bd_db_select(target);
    bd_tx_end();
    if (ctx.failed) state.SkipWithError("the copy failed");
    bd_copy_map_free(&ctx);
    return target;
  };
  {
    uint32_t target = copy_once();
    std::vector<std::string> source = db.dump();
    bd_db_select(target);
    std::vector<std::string> copied = db.dump();
    bd_db_destroy(target);
    bd_db_select(db.inst);
    sqlite_db s;
    s.create(0, n);
    s.copy_to_attached();
    if (copied != source || copied != s.dump("dst")) state.SkipWithError("the copies differ");
  }
  for (auto _ : state) {
    uint32_t target = copy_once();
    state.PauseTiming();
    // Destroying the copy is kept out of the timing, and the source is selected again for the next
    // pass.
    bd_db_destroy(target);
    bd_db_select(db.inst);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_copy_sqlite(benchmark::State &state) {
  int n = int(state.range(0));
  sqlite_db db;
  db.create(0, n);
  for (auto _ : state) {
    db.copy_to_attached();
    state.PauseTiming();
    // Detaching drops the in-memory copy and frees the name dst for the next iteration. The
    // attaching and the creation of the tables stay within the timed part.
    db.exec("DETACH DATABASE dst");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Begins with an arrow because it is written directly after a BENCHMARK registration and continues
// that expression.
#define ENGINE_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
// The workloads also measured at a million rows, for their growth from
// 10^5.
#define ENGINE_SIZES_1E6 ENGINE_SIZES->Arg(1000000)

// A comparison rather than a measurement, so one iteration per size is enough.
BENCHMARK(BM_check_same_data)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_bulk_create, engine_db) ENGINE_SIZES_1E6;
BENCHMARK_TEMPLATE(BM_bulk_create, sqlite_db) ENGINE_SIZES_1E6;
BENCHMARK_TEMPLATE(BM_one_change, engine_db) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_one_change, sqlite_db) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_key_change, engine_db) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_key_change, sqlite_db) ENGINE_SIZES;
BENCHMARK_TEMPLATE(BM_delete, engine_db) ENGINE_SIZES_1E6;
BENCHMARK_TEMPLATE(BM_delete, sqlite_db) ENGINE_SIZES_1E6;
BENCHMARK(BM_find_by_key_engine) ENGINE_SIZES_1E6;
BENCHMARK(BM_find_by_key_sqlite) ENGINE_SIZES_1E6;
BENCHMARK_TEMPLATE(BM_join, engine_db) ENGINE_SIZES_1E6;
BENCHMARK_TEMPLATE(BM_join, sqlite_db) ENGINE_SIZES_1E6;
BENCHMARK(BM_undo_engine) ENGINE_SIZES;
BENCHMARK(BM_undo_sqlite) ENGINE_SIZES;
BENCHMARK(BM_copy_engine) ENGINE_SIZES;
BENCHMARK(BM_copy_sqlite) ENGINE_SIZES;

}  // namespace
