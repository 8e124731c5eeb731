// The data base image: layout, round trips, the reader's tolerance of
// other writers and schemas, and refusal of damaged images.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <random>

#include "base/fic.h"
#include "db/tests/common/dbfile_fixture.h"

using namespace schema_col;

namespace {

// The log and sub-log members in list order.
std::vector<mm_handle> members(mm_handle head, uint32_t link) {
  std::vector<mm_handle> out;
  for (mm_handle h = head; h && h != BD_NO_LINK; h = bd_rd32(static_cast<const uint8_t *>(mm_deref(h, 0)), link))
    out.push_back(h);
  return out;
}

std::vector<mm_handle> occurrences(uint32_t comp) {
  std::vector<mm_handle> out;
  mm_handle t = *bd_rel_occ_table(comp);
  if (!t) return out;
  out.resize(size_t(tab_count(t)));
  if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
  return out;
}

// No v is linked to the t.
bool les_v_empty(mm_handle t) {
  const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(t, 0));
  uint32_t a = schema_relation_attr_by_name(bd_rd32(rec, BD_REC_RELATION), "les_v");
  return bd_rd32(rec, sc16(a, ATTR::offset)) == 0;
}

}  // namespace

// The image of a small data base, read field by field by the decoder and
// checked by hand: the projet's name unshared, the text shared by t1.code,
// t1.texte and t2.texte written once (S0 with its bytes) and then twice by
// its index, references as file numbers, the compound t.rect as nothing
// (its components carry the data), NULL values left out, the REAL's
// padding as zeros, the scrambled password as its bytes.
TEST_F(dbfile_fixture, ImageLayoutOfASmallDataBase) {
  fill_sample();
  std::vector<uint8_t> img = save_bytes();
  const uint8_t head[] = {2, 0x78, 0x56, 0x34, 0x12, 8, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0};
  ASSERT_GT(img.size(), sizeof head);
  EXPECT_EQ(std::vector<uint8_t>(img.begin(), img.begin() + sizeof head), std::vector<uint8_t>(head, head + sizeof head));
  EXPECT_EQ(img_decode(img),
            "v2 next=8 shared=1 unshared=6 D=33 R=8 A=51\n"
            "counts 41600:1 2100:2 2200:1 2300:1 2500:2\n"
            "#1 41600: 0=802737e30000 41603=\"P1\"\n"
            "#2 2100: 0=802737e30100 2101=>1 2102=802737e30000 2103=S0:\"shared\" 2104=S0 2105=C 2106=0a000000 "
            "2107=ecffffff 2108=2c010000 2109=a00f0000 2110=0700 2111=01000000 2112=ffff 2113=#21330082be2b00 "
            "2114=e2070c1b121e0500 2115=0000504000000000\n"
            "#3 2100: 0=802737e30200 2101=>1 2102=802737e30000 2103=\"unshared\" 2104=S0 2111=02000000 "
            "2116=7dc39425ad49b2d4\n"
            "#4 2200: 0=802737e30300 2201=>3 2202=802737e30200 2203=\"U1\"\n"
            "#5 2300: 0=802737e30400 2301=>2 2302=802737e30100 2303=34080000\n"
            "#6 2500: 0=802737e30500 2501=\"root\"\n"
            "#7 2500: 0=802737e30600 2501=\"leaf\" 2502=>6 2503=802737e30500\n");
}

TEST_F(dbfile_fixture, EmptyInstanceSavesHeaderAndIndexOnly) {
  std::vector<uint8_t> img = save_bytes();
  EXPECT_EQ(img_decode(img), "v2 next=1 shared=0 unshared=0 D=33 R=8 A=51\ncounts\n");
  ASSERT_EQ(load_bytes(img), 0);
  EXPECT_EQ(bd_snapshot(), "");
}

// Saved, loaded into a new instance: the same data, the indexes agree, the
// shared text is one handle again, and the new instance saves to the same
// bytes.
TEST_F(dbfile_fixture, RoundTripRestoresDataAndSharing) {
  fill_sample();
  const std::string before = bd_snapshot(false);
  std::vector<uint8_t> img = save_bytes();
  const uint32_t first = bd_ws.instance;
  ASSERT_EQ(load_bytes(img), 0);
  EXPECT_NE(bd_ws.instance, first);
  EXPECT_EQ(bd_snapshot(false), before);
  EXPECT_EQ(bd_index_oracle_check(), "");
  EXPECT_EQ(bd_ws.depth, 0);
  std::vector<mm_handle> ts = occurrences(T);
  ASSERT_EQ(ts.size(), 2u);
  mm_handle a = get(ts[0], attr(T, "code")).h1(), b = get(ts[1], attr(T, "texte")).h1();
  mm_handle c = get(ts[0], attr(T, "texte")).h1();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(mm_refcount(a), 3);
  float r;
  std::memcpy(&r, get(ts[0], attr(T, "r")).data1, 4);
  EXPECT_EQ(r, 3.25f);
  EXPECT_EQ(save_bytes(), img);
}

// Random data bases: the decoder reads the writer's image without a fault
// and the load gives the same snapshot.
TEST_F(dbfile_fixture, RandomDataBasesRoundTrip) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    bd_tx_begin();
    mm_handle p = create(P);
    put(p, attr(P, "nom"), text(("P" + std::to_string(seed)).c_str()));
    std::vector<mm_handle> ts, ws;
    std::vector<bd_value> pool;
    for (int i = 0; i < 5; ++i) pool.push_back(text(("pool" + std::to_string(i)).c_str(), VAL_TEXTE));
    const int n = 20 + int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      mm_handle t = create(T);
      ts.push_back(t);
      link(t, attr(T, "le_projet"), p);
      put(t, attr(T, "code"), text(("c" + std::to_string(i)).c_str()));
      put(t, attr(T, "num"), u32(seed * 1000 + uint32_t(i), VAL_DINT));
      if (rng() % 2) {
        bd_value s = pool[rng() % pool.size()];
        bd_value_data_addref(&s);
        put(t, attr(T, "texte"), s);
      }
      if (rng() % 3 == 0) put(t, attr(T, "etat"), u16(uint16_t(rng())));
      if (rng() % 3 == 0) {
        int32_t rect[4] = {int32_t(rng()), int32_t(rng()), int32_t(rng()), int32_t(rng())};
        put_bytes(t, attr(T, "rect"), rect, 16);
      }
      if (rng() % 2) {
        mm_handle u = create(U);
        put(u, attr(U, "nom"), text("u"));
        link(u, attr(U, "le_t"), t);
      }
      mm_handle w = create(W);
      put(w, attr(W, "nom"), text(("w" + std::to_string(i)).c_str()));
      if (!ws.empty() && rng() % 2) link(w, attr(W, "le_pere"), ws[rng() % ws.size()]);
      ws.push_back(w);
    }
    for (bd_value &s : pool) bd_value_data_release(&s);
    bd_tx_end();
    const std::string before = bd_snapshot(false);
    std::vector<uint8_t> img = save_bytes();
    std::string decoded = img_decode(img);
    EXPECT_EQ(decoded.find("error"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("trailing"), std::string::npos) << decoded;
    ASSERT_EQ(load_bytes(img), 0);
    EXPECT_EQ(bd_snapshot(false), before) << "seed " << seed;
    EXPECT_EQ(bd_index_oracle_check(), "");
    EXPECT_EQ(save_bytes(), img);
  }
}

// The save borrows the sub-log links for its numbers: the change log, the
// sub-log and the undo state are as they were, after a committed
// transaction and inside an open one.
TEST_F(dbfile_fixture, SaveLeavesLogSubLogAndUndoAsTheyWere) {
  fill_sample();
  const std::string committed = bd_snapshot(false);
  std::vector<mm_handle> ts = occurrences(T);
  bd_tx_begin();
  put(ts[0], attr(T, "etat"), u16(99));
  bd_tx_end();
  ASSERT_EQ(bd_can_undo(), 1);
  std::vector<mm_handle> log = members(bd_ws.log_head, BD_REC_NEXT_LOG);
  save_bytes();
  EXPECT_EQ(members(bd_ws.log_head, BD_REC_NEXT_LOG), log);
  EXPECT_EQ(bd_can_undo(), 1);
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(bd_snapshot(false), committed);
  bd_call_event(BD_HOOK_REDO);
  EXPECT_EQ(get(ts[0], attr(T, "etat")).data1[0], 99);

  bd_tx_begin();
  put(ts[1], attr(T, "etat"), u16(5));
  mm_handle w = create(W);
  put(w, attr(W, "nom"), text("new"));
  std::vector<mm_handle> open_log = members(bd_ws.log_head, BD_REC_NEXT_LOG);
  std::vector<mm_handle> open_sub = members(bd_ws.sublog_head, BD_REC_NEXT_SUB);
  ASSERT_FALSE(open_sub.empty());
  std::vector<uint8_t> img = save_bytes();
  EXPECT_EQ(members(bd_ws.log_head, BD_REC_NEXT_LOG), open_log);
  EXPECT_EQ(members(bd_ws.sublog_head, BD_REC_NEXT_SUB), open_sub);
  bd_tx_end();
  EXPECT_EQ(bd_index_oracle_check(), "");
  // The image of the open transaction holds its new occurrence.
  EXPECT_NE(img_decode(img).find("\"new\""), std::string::npos);
}

// Hook code 3 chooses the occurrences to save.
TEST_F(dbfile_fixture, SaveHookChoosesOccurrences) {
  fill_sample();
  auto hook = [](uint16_t code, void *ctx, const dbfile_hook_args *) -> int16_t {
    if (code != 3) return 0;
    bd_log_add_relation(*static_cast<uint32_t *>(ctx));
    return 1;
  };
  uint32_t w = W;
  std::vector<mm_handle> log = members(bd_ws.log_head, BD_REC_NEXT_LOG);
  std::string d = img_decode(save_bytes(hook, &w));
  EXPECT_NE(d.find("counts 2500:2\n"), std::string::npos) << d;
  EXPECT_EQ(members(bd_ws.log_head, BD_REC_NEXT_LOG), log);
}

TEST_F(dbfile_fixture, WriteErrorIsRaisedAfterCleanUp) {
  fill_sample();
  std::vector<mm_handle> log = members(bd_ws.log_head, BD_REC_NEXT_LOG);
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  fic_ref f = fic_new(path("full.bin").c_str());
  fic_open(&f, FIC_WRITE);
  err_code code = err_protect([&] { dbfile_save(&f, nullptr, nullptr); });
  fic_set_fault_hook(nullptr);
  err_protect([&] { fic_close(&f); });
  fic_free(&f);
  EXPECT_EQ(code, FIC_ERR_DISK_FULL);
  EXPECT_EQ(members(bd_ws.log_head, BD_REC_NEXT_LOG), log);
  EXPECT_EQ(dbfile_busy(), 0);
}

// ---- Images of other writers ----------------------------------------------------

class dbfile_reader : public dbfile_fixture {
 protected:
  // A projet, a t with values of every width, a u pointing at it.
  img_desc sample() {
    img_desc d = img_schema();
    int p = d.rel_index(41600), t = d.rel_index(2100), u = d.rel_index(2200);
    std::vector<uint8_t> id1 = {1, 2, 3, 4, 0, 0}, id2 = {1, 2, 3, 4, 1, 0}, id3 = {1, 2, 3, 4, 2, 0};
    d.occ(p).set(0, img_val::inl(id1)).set(41603, img_val::shared_first(0, "P"));
    d.occ(u).set(0, img_val::inl(id3)).set(2201, img_val::ref(2)).set(2203, img_val::shared(0));
    d.occ(t)
        .set(0, img_val::inl(id2))
        .set(2101, img_val::ref(1))
        .set(2103, img_val::block_text("code"))
        .set(2110, img_val::u16(0x1234))
        .set(2111, img_val::u32(0x01020304))
        .set(2114, img_val::inl({1, 2, 3, 4, 5, 6, 7, 8}))
        .set(2115, img_val::real32(-2.5f))
        .set(2116, img_val::inl({1, 2, 3, 4, 5, 6, 7, 8}))
        .set(2104, img_val::shared(0));
    return d;
  }
};

TEST_F(dbfile_reader, OtherByteOrderAndVersion1ReadAsTheSame) {
  img_desc d = sample();
  ASSERT_EQ(load_bytes(img_build(d)), 0);
  const std::string expected = bd_snapshot(false);
  std::vector<mm_handle> ts = occurrences(T);
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(bd_rd16(get(ts[0], attr(T, "etat")).data1, 0), 0x1234);
  EXPECT_EQ(bd_rd32(get(ts[0], attr(T, "num")).data1, 0), 0x01020304u);
  float r;
  std::memcpy(&r, get(ts[0], attr(T, "r")).data1, 4);
  EXPECT_EQ(r, -2.5f);
  EXPECT_EQ(mm_refcount(get(ts[0], attr(T, "texte")).h1()), 3);
  EXPECT_NE(expected.find("cle_t=010203040100"), std::string::npos) << expected;

  img_desc big = d;
  big.big = true;
  ASSERT_EQ(load_bytes(img_build(big)), 0);
  EXPECT_EQ(bd_snapshot(false), expected);

  // Version 1: link-code strings, a number after the counts, link items
  // (one per attribute without the stored bit, a list for CONN_N, then one
  // per code).
  for (bool be : {false, true}) {
    img_desc v1 = d;
    v1.version = 1;
    v1.big = be;
    for (auto &r : v1.rels) r.codes = {1, 2};
    for (auto &o : v1.occs) {
      for (auto &a : v1.rels[size_t(o.rel)].attrs) {
        if (a.stored) continue;
        if (v1.doms[a.dom].id == 9515) {
          o.links.push_back(img_val::u16(2));
          o.links.push_back(img_val::ref(1));
          o.links.push_back(img_val::ref(3));
        } else {
          o.links.push_back(img_val::ref(0));
        }
      }
      o.links.push_back(img_val::ref(2));       // code 1
      o.links.push_back(img_val::u16(1));       // code 2: a list of one
      o.links.push_back(img_val::ref(1));
    }
    std::vector<uint8_t> img = img_build(v1);
    EXPECT_EQ(img_decode(img).find("error"), std::string::npos) << img_decode(img);
    ASSERT_EQ(load_bytes(img), 0) << "big " << be;
    EXPECT_EQ(bd_snapshot(false), expected);
  }
}

// A large value as the very last bytes of the file, read past the buffer.
TEST_F(dbfile_reader, LargeValueLastInFile) {
  img_desc d = img_schema();
  std::string big(5000, 'x');
  d.occ(d.rel_index(2500)).set(0, img_val::inl({9, 9, 9, 9, 0, 0})).set(2501, img_val::block_text(big));
  ASSERT_EQ(load_bytes(img_build(d)), 0);
  std::vector<mm_handle> ws = occurrences(W);
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(mm_size(get(ws[0], attr(W, "nom")).h1()), 5001u);
}

// 65534 occurrences take 16-bit references, 65535 (next 65536) 32-bit ones.
TEST_F(dbfile_reader, ReferenceWidthFollowsTheOccurrenceCount) {
  if (mm_stress_flags()) GTEST_SKIP() << "too many occurrences for the stress setting";
  for (uint32_t n : {65534u, 65535u}) {
    img_desc d = img_schema();
    int w = d.rel_index(2500);
    d.occs.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      img_occ &o = d.occ(w);
      o.set(0, img_val::inl({uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 7, 0, 0}));
      if (i == n - 1) o.set(2502, img_val::ref(1));
    }
    ASSERT_EQ(load_bytes(img_build(d)), 0) << n;
    std::vector<mm_handle> ws = occurrences(W);
    ASSERT_EQ(ws.size(), n);
    EXPECT_EQ(get(ws[n - 1], attr(W, "le_pere")).h1(), ws[0]);
    bd_db_destroy(bd_ws.instance);
  }
}

// More shared values than 16-bit indexes can number: the rest are
// written unshared, and every text comes back.
TEST_F(dbfile_fixture, SharedValuesBeyondSixteenBitIndexesAreWrittenUnshared) {
  if (mm_stress_flags()) GTEST_SKIP() << "too many values for the stress setting";
  bd_tx_begin();
  mm_handle p = create(P);
  put(p, attr(P, "nom"), text("P"));
  std::vector<bd_value> held;
  for (uint32_t i = 0; i < 33000; ++i) {
    mm_handle t = create(T);
    link(t, attr(T, "le_projet"), p);
    put(t, attr(T, "num"), u32(i + 1, VAL_DINT));
    bd_value c = text(("c" + std::to_string(i)).c_str());
    bd_value x = text(("x" + std::to_string(i)).c_str(), VAL_TEXTE);
    bd_value_data_addref(&c);
    bd_value_data_addref(&x);
    held.push_back(c);
    held.push_back(x);
    put(t, attr(T, "code"), c);
    put(t, attr(T, "texte"), x);
  }
  bd_tx_end();
  std::vector<uint8_t> img = save_bytes();
  for (bd_value &v : held) bd_value_data_release(&v);
  std::string d = img_decode(img);
  EXPECT_EQ(d.find("error"), std::string::npos) << d.substr(0, 200);
  EXPECT_NE(d.find("v2 next=33002 shared=65536 unshared=465 "), std::string::npos) << d.substr(0, 80);
  const std::string before = bd_snapshot(false);
  ASSERT_EQ(load_bytes(img), 0);
  EXPECT_EQ(bd_snapshot(false), before);
}

// ---- Another schema: the mini-v2 variant ------------------------------------------

namespace {

struct v2_probe {
  uint32_t code6_from_date = 0;
  std::vector<double> side_x;           // t.x, removed, seen at code 2
  std::vector<uint32_t> side_cible;     // v.cible, set aside (CHOIX -> UINT)
  int side_records = 0;
};

int16_t v2_hook(uint16_t code, void *ctx, const dbfile_hook_args *a) {
  v2_probe &p = *static_cast<v2_probe *>(ctx);
  switch (code) {
    case 1:
      dbfile_rename_attr(dbfile_relation_by_id(2100), 2111, 2131);
      return 0;
    case 6:
      // DATE -> PKDATE and IDENT -> TEXTE are converted; others set aside.
      if (a->file_type && sc16(a->file_type, TYPE::define) == VAL_DATE && sc16(a->type, TYPE::define) == VAL_PKDATE) {
        ++p.code6_from_date;
        return 1;
      }
      return a->file_type && sc16(a->file_type, TYPE::define) == VAL_IDENT && sc16(a->type, TYPE::define) == VAL_TEXTE;
    case 7:
      if (sc16(a->type, TYPE::define) == VAL_PKDATE) {
        uint32_t packed = 0xABCD0000u | a->bytes[0];
        std::memcpy(a->bytes, &packed, 4);
      }
      return 0;
    case 2: {
      for (uint32_t id : {2100u, 2300u}) {
        dbfile_relation_map *r = dbfile_relation_by_id(id);
        dbfile_side_iter it;
        dbfile_side_record *rec = nullptr;
        dbfile_side_iter_open(&it, r, &rec);
        while (dbfile_side_iter_next(&it)) {
          ++p.side_records;
          bd_value o, v;
          EXPECT_EQ(dbfile_side_occurrence(&o, rec), 1);
          if (id == 2100) {
            dbfile_side_value(rec, dbfile_attr_by_id(r, 2116), &v);
            if (!v.null1) {
              double x;
              std::memcpy(&x, v.data1, 8);
              p.side_x.push_back(x);
            }
          } else {
            dbfile_side_value(rec, dbfile_attr_by_id(r, 2301), &v);
            p.side_cible.push_back(v.null1 ? 0 : v.h1());
          }
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

TEST_F(dbfile_fixture, ImageOfTheOldSchemaLoadsIntoTheNewOne) {
  fill_sample();
  bd_tx_begin();
  mm_handle a = create(rel("axu"));
  put(a, attr(rel("axu"), "nom"), text("shared part"));
  link(a, attr(rel("axu"), "le_projet"), occurrences(P)[0]);
  bd_tx_end();
  std::vector<uint8_t> img = save_bytes();
  schema_set_handle v2 = schema_set_load(2000, bd_proc_resolver, nullptr);
  bd_db_create(v2);
  v2_probe probe;
  ASSERT_EQ(load_bytes(img, v2_hook, &probe), 0);
  EXPECT_EQ(probe.code6_from_date, 1u);
  ASSERT_EQ(probe.side_x.size(), 1u);
  EXPECT_EQ(probe.side_x[0], -1.0e100);
  ASSERT_EQ(probe.side_cible.size(), 1u);
  EXPECT_NE(probe.side_cible[0], 0u);   // the t it pointed at, kept aside
  const uint32_t t = schema_relation_by_name("t");
  EXPECT_EQ(schema_relation_by_name("axu"), 0u);
  std::vector<mm_handle> ts = occurrences(t);
  ASSERT_EQ(ts.size(), 2u);
  std::string snap = bd_snapshot(false);
  EXPECT_NE(snap.find("num=01000000"), std::string::npos) << snap;   // renamed at code 1
  EXPECT_NE(snap.find("num=02000000"), std::string::npos);
  EXPECT_NE(snap.find("dt=e200cdab"), std::string::npos);            // converted at code 7
  EXPECT_NE(snap.find("code=\"shared\""), std::string::npos);        // IDENT -> TEXTE
  EXPECT_NE(snap.find("cible=NULL"), std::string::npos);             // set aside
}

// ---- Damaged images ------------------------------------------------------------------

TEST_F(dbfile_reader, DamagedImagesAreRefusedAndLeaveNothing) {
  struct bad {
    const char *what;
    std::function<void(img_desc &)> spoil;
  };
  const std::vector<bad> cases = {
      {"magic", [](img_desc &d) { d.magic = 0x12345679; }},
      {"reference beyond next", [](img_desc &d) { d.occs[1].values[1].second = img_val::ref(9); }},
      {"shared index beyond count", [](img_desc &d) { d.occs[1].values[2].second = img_val::shared(1); }},
      {"more unshared than counted", [](img_desc &d) { d.unshared = 0; }},
      {"counts differ from next", [](img_desc &d) { d.next = 5; }},
      {"counts beyond the bytes", [](img_desc &d) {
         d.counts = {{d.rel_index(2500), 4000000}};
         d.next = 4000004;
       }},
      {"domain index beyond D", [](img_desc &d) { d.rels[0].attrs[0].dom = 100; }},
      {"attribute total", [](img_desc &d) {
         uint32_t total = 0;
         for (auto &r : d.rels) total += uint32_t(r.attrs.size());
         d.attr_total = uint16_t(total - 1);
       }},
      {"257 stored attributes", [](img_desc &d) {
         img_rel r;
         r.id = 999;
         for (uint32_t i = 0; i < 257; ++i) r.attrs.push_back({1000 + i, 0, true});
         d.rels.push_back(r);
       }},
      {"side record above the block limit", [](img_desc &d) {
         d.doms.push_back({9999, 16000, false, false});
         img_rel r;
         r.id = 998;
         for (uint32_t i = 0; i < 5; ++i) r.attrs.push_back({1000 + i, uint8_t(d.doms.size() - 1), true});
         d.rels.push_back(r);
       }},
      {"out-of-line length above the block limit",
       [](img_desc &d) { d.occs[2].values[2].second = img_val::block(std::vector<uint8_t>(64493, 'a')); }},
      {"inline width differs from the type",
       [](img_desc &d) { d.doms[size_t(d.dom_index(9501))].width = 4; }},
      {"out-of-line flag differs", [](img_desc &d) { d.doms[size_t(d.dom_index(9501))].handle = true; }},
      {"composite flag differs", [](img_desc &d) { d.doms[size_t(d.dom_index(9521))].compose = false; }},
      {"text without its NUL", [](img_desc &d) { d.occs[2].values[2].second = img_val::block({'a', 'b'}); }},
      {"empty text block", [](img_desc &d) { d.occs[2].values[2].second = img_val::block({}); }},
      {"truncated in an occurrence", [](img_desc &d) { d.cut = img_build(d).size() - 3; }},
      {"truncated in the header", [](img_desc &d) { d.cut = 11; }},
      {"version 1 codes beyond the area", [](img_desc &d) {
         d.version = 1;
         d.rels[0].codes = std::vector<uint8_t>(100, 1);
         d.occs.clear();
         d.code_size = 50;
       }},
  };
  const uint64_t live = bd_live_handles();
  const uint32_t current = bd_ws.instance;
  for (const bad &b : cases) {
    img_desc d = sample();
    b.spoil(d);
    std::vector<uint8_t> img = img_build(d);
    EXPECT_EQ(load_bytes(img), DBFILE_ERR_CORRUPT) << b.what;
    EXPECT_EQ(bd_ws.instance, current) << b.what;
    EXPECT_EQ(bd_instance_list().size(), 1u) << b.what;
    EXPECT_EQ(bd_live_handles(), live) << b.what;
    EXPECT_EQ(bd_locked_handles(), "") << b.what;
    EXPECT_EQ(dbfile_busy(), 0);
  }
}

// A reference to an occurrence the attribute cannot point at is dropped,
// like a reference to an unknown relation: a CONN_1 to another relation
// than its direction's, a CHOIX to a relation outside its role group.
TEST_F(dbfile_reader, ReferenceToTheWrongRelationIsDropped) {
  img_desc d = sample();
  d.occ(d.rel_index(2300)).set(0, img_val::inl({4, 4, 4, 4, 0, 0})).set(2301, img_val::ref(5));   // v -> the w
  d.occ(d.rel_index(2500)).set(0, img_val::inl({5, 5, 5, 5, 0, 0})).set(2502, img_val::ref(2));   // w -> the t
  ASSERT_EQ(load_bytes(img_build(d)), 0);
  EXPECT_EQ(get(occurrences(V)[0], attr(V, "cible")).null1, 1);
  EXPECT_EQ(get(occurrences(V)[0], attr(V, "cle_cible")).null1, 1);
  EXPECT_EQ(get(occurrences(W)[0], attr(W, "le_pere")).null1, 1);
  EXPECT_TRUE(les_v_empty(occurrences(T)[0]));
  EXPECT_EQ(bd_index_oracle_check(), "");
}

// Every cut of an image and every byte flipped: refused with 0x0C00, or
// read into a consistent instance (a flip inside a value: the format has
// no checksum), or refused by the commit's checks. Never a crash or leak.
TEST_F(dbfile_fixture, TruncatedAndFlippedImagesNeverCrash) {
  fill_sample();
  std::vector<uint8_t> img = save_bytes();
  const uint64_t live = bd_live_handles();
  const uint32_t current = bd_ws.instance;
  for (size_t n = 0; n < img.size(); ++n) {
    std::vector<uint8_t> cut(img.begin(), img.begin() + long(n));
    EXPECT_EQ(load_bytes(cut), DBFILE_ERR_CORRUPT) << "cut at " << n;
    ASSERT_EQ(bd_ws.instance, current);
  }
  EXPECT_EQ(bd_live_handles(), live);
  const size_t step = mm_stress_flags() ? 7 : 1;
  for (uint8_t mask : {uint8_t(0x01), uint8_t(0xFF)}) {
    for (size_t i = 0; i < img.size(); i += step) {
      std::vector<uint8_t> bad = img;
      bad[i] ^= mask;
      err_code code = load_bytes(bad);
      ASSERT_TRUE(code == 0 || code == DBFILE_ERR_CORRUPT || code == BD_ERR_VIOLATIONS)
          << "byte " << i << " code " << code;
      if (code == 0) {
        EXPECT_EQ(bd_index_oracle_check(), "") << "byte " << i;
        const uint32_t a = bd_ws.instance;
        const std::string snap = bd_snapshot(false);
        std::vector<uint8_t> again = save_bytes();
        ASSERT_EQ(load_bytes(again), 0) << "byte " << i;
        EXPECT_EQ(bd_snapshot(false), snap) << "byte " << i;
        bd_db_destroy(bd_ws.instance);
        bd_db_destroy(a);
        bd_db_select(current);
      }
      ASSERT_EQ(bd_ws.instance, current) << "byte " << i;
      ASSERT_EQ(bd_live_handles(), live) << "byte " << i;
    }
  }
}
