// Helpers of the data base image tests.
#include "db/tests/common/dbfile_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/scramble.h"

using namespace schema_col;

// Adds a temporary directory and the relation handles to the base fixture, fills an instance with
// sample data, and turns instances into file bytes and back. The base SetUp must succeed first,
// because the relation lookups need its loaded schema. The small write helpers call the engine
// directly, and fill_sample groups them in one transaction. Saving and loading run under
// err_protect, so the file is closed and freed after an engine error too.
void dbfile_fixture::SetUp() {
  bd_fixture::SetUp();
  if (HasFatalFailure()) return;
  char tmpl[] = "/tmp/zav_dbfile_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  T = rel("t");
  U = rel("u");
  V = rel("v");
  W = rel("w");
  P = rel("projet");
}

void dbfile_fixture::TearDown() {
  // Removed before the base teardown, so that a fault hook left by a test does not outlive it.
  fic_set_fault_hook(nullptr);
  bd_fixture::TearDown();
  std::error_code ec;
  // The directory name is empty when SetUp stopped early, and the error code overload reports a
  // failed removal without throwing.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

mm_handle dbfile_fixture::create(uint32_t comp) {
  bd_value o;
  bd_call_ajouter(&o, comp);
  return o.h1();
}

void dbfile_fixture::put(mm_handle h, uint32_t a, bd_value v) {
  bd_value o = occ(h);
  bd_call_modifier(&o, a, &v);
}

// The n bytes must fit in data1, as nothing here checks them; the rectangle in fill_sample uses
// 16.
void dbfile_fixture::put_bytes(mm_handle h, uint32_t a, const void *bytes, size_t n) {
  bd_value v;
  v.domain = sc32(a, ATTR::pmtype);
  v.null1 = 0;
  std::memcpy(v.data1, bytes, n);
  put(h, a, v);
}

bd_value dbfile_fixture::get(mm_handle h, uint32_t a) {
  bd_value o = occ(h);
  bd_value out;
  bd_call_consulter(&o, a, &out);
  return out;
}

void dbfile_fixture::fill_sample() {
  bd_tx_begin();
  mm_handle p = create(P);
  put(p, attr(P, "nom"), text("P1"));
  mm_handle t1 = create(T), t2 = create(T);
  link(t1, attr(T, "le_projet"), p);
  link(t2, attr(T, "le_projet"), p);
  // One text in three attributes: written once, then twice by its index.
  bd_value shared = text("shared");
  // Each write consumes one reference. The new text brings one and these two calls add two, which
  // covers the three puts below.
  bd_value_data_addref(&shared);
  bd_value_data_addref(&shared);
  bd_value s2 = shared, s3 = shared;
  s2.domain = s3.domain = dom(VAL_TEXTE);
  put(t1, attr(T, "code"), shared);
  put(t1, attr(T, "texte"), s2);
  put(t2, attr(T, "texte"), s3);
  put(t2, attr(T, "code"), text("unshared"));
  int32_t rect[4] = {10, -20, 300, 4000};
  put_bytes(t1, attr(T, "rect"), rect, 16);
  put(t1, attr(T, "etat"), u16(7));
  put(t1, attr(T, "num"), u32(1, VAL_DINT));
  put(t2, attr(T, "num"), u32(2, VAL_DINT));
  put(t1, attr(T, "prio"), u16(65535));
  char pwd[] = "secret";
  txt_scramble(pwd);
  // The size includes the terminating zero, so 7 bytes are copied for the six characters.
  mm_handle ph = mm_alloc(1, sizeof pwd);
  std::memcpy(mm_deref(ph, 1), pwd, sizeof pwd);
  bd_value pv;
  pv.domain = dom(VAL_CODE);
  pv.null1 = 0;
  pv.set_h1(ph);
  put(t1, attr(T, "pwd"), pv);
  uint8_t date[8] = {0xE2, 0x07, 12, 27, 18, 30, 5, 0};
  put_bytes(t1, attr(T, "dt"), date, 8);
  float r = 3.25f;
  // The float fills the first four bytes and the other four stay zero, so all eight bytes written
  // are defined.
  uint8_t rb[8] = {};
  std::memcpy(rb, &r, 4);
  put_bytes(t1, attr(T, "r"), rb, 8);
  double x = -1.0e100;
  put_bytes(t2, attr(T, "x"), &x, 8);
  mm_handle u = create(U);
  put(u, attr(U, "nom"), text("U1"));
  link(u, attr(U, "le_t"), t2);
  mm_handle v = create(V);
  link(v, attr(V, "cible"), t1);
  mm_handle w1 = create(W), w2 = create(W);
  put(w1, attr(W, "nom"), text("root"));
  put(w2, attr(W, "nom"), text("leaf"));
  link(w2, attr(W, "le_pere"), w1);
  bd_tx_end();
}

void dbfile_fixture::write_file(const std::string &p, const std::vector<uint8_t> &bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> dbfile_fixture::read_file(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> dbfile_fixture::save_bytes(dbfile_hook hook, void *ctx) {
  std::string p = path("image.bin");
  fic_ref f = fic_new(p.c_str());
  err_code code = err_protect([&] {
    fic_open(&f, FIC_WRITE);
    dbfile_save(&f, hook, ctx);
  });
  // Closing has its own protection, so an error here cannot skip fic_free or replace the code of
  // the save.
  err_protect([&] { fic_close(&f); });
  fic_free(&f);
  EXPECT_EQ(code, 0) << "save failed";
  return read_file(p);
}

err_code dbfile_fixture::load_bytes(const std::vector<uint8_t> &bytes, dbfile_hook hook, void *ctx) {
  std::string p = path("load.bin");
  write_file(p, bytes);
  uint32_t before = bd_ws.instance;
  uint32_t inst = bd_db_create(0);
  fic_ref f = fic_new(p.c_str());
  err_code code = err_protect([&] {
    fic_open(&f, FIC_READ);
    dbfile_load(&f, hook, ctx);
  });
  err_protect([&] { fic_close(&f); });
  fic_free(&f);
  // After a failure the new instance is destroyed and the earlier one selected again. After a
  // success the loaded instance stays in place for the caller to examine.
  if (code) {
    bd_db_destroy(inst);
    if (before) bd_db_select(before);
  }
  return code;
}
