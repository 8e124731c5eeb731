// The copy engine between two instances of the mini schema: whole
// relations with their links and identities, registration with given
// twins, the merge of texts and a pass stopped by its progress callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tab.h"
#include "db/bd_copy.h"
#include "db/bd_index.h"
#include "db/tests/common/bd_fixture.h"

namespace {

class copy_test : public bd_fixture {
 protected:
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    projet_ = rel("projet");
    t_ = rel("t");
    w_ = rel("w");
    axu_ = rel("axu");
    target_ = bd_db_create(0);
    bd_db_select(inst_);
  }
  bd_value get(mm_handle o, uint32_t a) {
    bd_value ov = occ(o), out;
    qp_op(bd_consulter, &ov, qp_rec(a), &out);
    return out;
  }
  std::string str(mm_handle o, uint32_t a) {
    bd_value v = get(o, a);
    if (v.null1) return "<NULL>";
    return static_cast<const char *>(mm_deref(v.h1(), 0));
  }
  mm_handle link(mm_handle o, uint32_t a) {
    bd_value v = get(o, a);
    return v.null1 ? 0 : v.h1();
  }
  std::vector<mm_handle> table_of(uint32_t comp) {
    std::vector<mm_handle> out;
    mm_handle t = *bd_rel_occ_table(comp);
    if (!t) return out;
    out.resize(size_t(tab_count(t)));
    if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
    return out;
  }
  std::string ident(mm_handle h) { return std::string(reinterpret_cast<const char *>(bd_occ_identity(&h)), 6); }
  // Every mark of the instance is 0.
  bool marks_clear(uint32_t instance) {
    uint32_t prev = bd_db_select(instance);
    bool ok = true;
    const schema_table_desc *d = schema_table_desc_of(schema_current_handle(), schema_col::T_COMP);
    for (uint32_t i = 0; i < d->count; ++i)
      for (mm_handle h : table_of(d->first + i * d->size)) {
        bd_value v = occ(h);
        if (bd_occ_get_mark(&v) != 0) ok = false;
      }
    bd_db_select(prev);
    return ok;
  }
  // The source: a projet with three t (texts, numbers, a password) and an
  // axu; the t are linked to the projet.
  void build_source() {
    err_code e = err_protect([&] { build_source_body(); });
    for (int32_t i = 0; e && i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, schema_col::COMP::nom);
    }
    ASSERT_EQ(e, 0);
  }
  void build_source_body() {
    bd_db_select(inst_);
    bd_tx_begin();
    p_ = make(projet_);
    put(p_, attr(projet_, "nom"), text("P"));
    const char *codes[] = {"b", "a", "c"};
    for (int i = 0; i < 3; ++i) {
      mm_handle h = make(t_);
      put(h, attr(t_, "le_projet"), occ(p_));
      put(h, attr(t_, "code"), text(codes[i]));
      put(h, attr(t_, "texte"), text((std::string("texte ") + codes[i]).c_str(), VAL_TEXTE));
      put(h, attr(t_, "prio"), u16(uint16_t(10 + i)));
      put(h, attr(t_, "num"), u32(uint32_t(100 + i), VAL_DINT));
      ts_.push_back(h);
    }
    a_ = make(axu_);
    put(a_, attr(axu_, "le_projet"), occ(p_));
    put(a_, attr(axu_, "nom"), text("A1"));
    bd_tx_end();
  }
  void copy_relations(std::initializer_list<uint32_t> comps, bd_copy_context *ctx) {
    bd_db_select(inst_);
    bd_copy_map_init(ctx, inst_, target_, 0, 0);
    for (uint32_t c : comps) bd_copy_register_all(ctx, c, 0);
    bd_copy_mark_axu(ctx);
    bd_db_select(target_);
    bd_tx_begin();
    bd_copy_run(ctx);
    bd_db_select(target_);
    bd_tx_end();
  }

  // bd_copy_run in a transaction of the target, which must end without
  // violation (each one is reported).
  void run_in_target(bd_copy_context *ctx) {
    bd_db_select(target_);
    bd_tx_begin();
    bd_copy_run(ctx);
    bd_db_select(target_);
    err_code end = err_protect([&] { bd_tx_end(); });
    for (int32_t i = 0; end && i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, schema_col::COMP::nom) << "."
                    << (v.attr ? sc_str(v.attr, schema_col::ATTR::nom) : "-");
    }
    EXPECT_EQ(end, 0);
    EXPECT_EQ(ctx->failed, 0);
  }

  uint32_t projet_ = 0, t_ = 0, w_ = 0, axu_ = 0, target_ = 0;
  mm_handle p_ = 0, a_ = 0;
  std::vector<mm_handle> ts_;
};

// Whole relations: one new occurrence per source occurrence in the
// source's order, every stored value copied, links turned into twins,
// axu keeping its identity and the others getting fresh ones; texts are
// shared and survive the source; marks are 0 in both instances after.
TEST_F(copy_test, WholeRelations) {
  build_source();
  std::string before = bd_snapshot();
  bd_copy_context ctx;
  copy_relations({projet_, t_, axu_}, &ctx);
  EXPECT_EQ(ctx.failed, 0);
  bd_db_select(inst_);
  mm_handle text_h = get(ts_[0], attr(t_, "texte")).h1();
  bd_value tw;
  bd_value t0 = occ(ts_[0]);
  bd_copy_twin_value(nullptr, &tw, &t0);
  ASSERT_FALSE(tw.null1);
  bd_copy_iter it;
  bd_value o;
  ASSERT_EQ(bd_copy_iter_open(&it, &ctx, t_, &o), 1);
  std::vector<mm_handle> walked;
  while (bd_copy_iter_next(&it)) walked.push_back(o.h1());
  bd_copy_iter_close(&it);
  EXPECT_EQ(walked, ts_);
  EXPECT_EQ(bd_copy_iter_open(&it, &ctx, w_, &o), 0);
  bd_copy_map_free(&ctx);
  EXPECT_TRUE(marks_clear(inst_));
  EXPECT_TRUE(marks_clear(target_));
  bd_db_select(inst_);
  EXPECT_EQ(bd_snapshot(), before);

  bd_db_select(target_);
  std::vector<mm_handle> tp = table_of(projet_), tt = table_of(t_), ta = table_of(axu_);
  ASSERT_EQ(tp.size(), 1u);
  ASSERT_EQ(tt.size(), 3u);
  ASSERT_EQ(ta.size(), 1u);
  EXPECT_EQ(tw.h1(), tt[0]);
  EXPECT_EQ(str(tp[0], attr(projet_, "nom")), "P");
  const char *codes[] = {"b", "a", "c"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(str(tt[size_t(i)], attr(t_, "code")), codes[i]);
    EXPECT_EQ(str(tt[size_t(i)], attr(t_, "texte")), std::string("texte ") + codes[i]);
    bd_value pr = get(tt[size_t(i)], attr(t_, "prio"));
    uint16_t v;
    std::memcpy(&v, pr.data1, 2);
    EXPECT_EQ(v, 10 + i);
    EXPECT_EQ(link(tt[size_t(i)], attr(t_, "le_projet")), tp[0]);
    EXPECT_NE(ident(tt[size_t(i)]), ident(ts_[size_t(i)]));
  }
  EXPECT_EQ(get(tt[0], attr(t_, "texte")).h1(), text_h);   // shared by reference
  EXPECT_EQ(mm_refcount(text_h), 2);
  EXPECT_EQ(link(ta[0], attr(axu_, "le_projet")), tp[0]);
  EXPECT_EQ(ident(ta[0]), ident(a_));
  EXPECT_NE(ident(tp[0]), ident(p_));
  EXPECT_EQ(bd_index_oracle_check(), "");

  // The target's texts outlive the source.
  bd_db_destroy(inst_);
  inst_ = 0;
  bd_db_select(target_);
  EXPECT_EQ(str(tt[2], attr(t_, "texte")), "texte c");
  EXPECT_EQ(mm_refcount(text_h), 1);
  EXPECT_EQ(bd_db_occurrence_count(target_), 5u);
}

// Links to occurrences that were not registered become NULL; two source
// occurrences registered with one twin: only the first one's values are
// written.
TEST_F(copy_test, UnregisteredLinksAndSharedTwin) {
  bd_db_select(inst_);
  bd_tx_begin();
  mm_handle w1 = make(w_), w2 = make(w_), w3 = make(w_);
  put(w1, attr(w_, "nom"), text("pere"));
  put(w2, attr(w_, "nom"), text("fils"));
  put(w2, attr(w_, "le_pere"), occ(w1));
  put(w3, attr(w_, "nom"), text("autre"));
  bd_tx_end();
  bd_db_select(target_);
  bd_tx_begin();
  mm_handle existing = make(w_);
  put(existing, attr(w_, "nom"), text("cible"));
  bd_tx_end();

  bd_copy_context ctx;
  bd_db_select(inst_);
  bd_copy_map_init(&ctx, inst_, target_, 0, 0);
  bd_value v2 = occ(w2), v3 = occ(w3), ve = occ(existing);
  bd_copy_register(&ctx, &v2, &ve);
  bd_copy_register(&ctx, &v3, &ve);
  bd_db_select(target_);
  bd_tx_begin();
  bd_copy_run(&ctx);
  bd_db_select(target_);
  bd_tx_end();
  EXPECT_EQ(ctx.failed, 0);
  bd_copy_map_free(&ctx);
  EXPECT_TRUE(marks_clear(inst_));
  EXPECT_TRUE(marks_clear(target_));
  bd_db_select(target_);
  ASSERT_EQ(table_of(w_).size(), 1u);   // nothing created: both had a twin
  EXPECT_EQ(str(existing, attr(w_, "nom")), "fils");
  EXPECT_EQ(link(existing, attr(w_, "le_pere")), 0u);   // w1 was not registered
  bd_db_select(inst_);
}

// The merge of texts into given twins, under the reference checks: the
// target's text followed by the source's, a NULL source keeping the
// target's text, equal texts, and the source's text when both reach 32000
// bytes together.
TEST_F(copy_test, MergeTexts) {
  std::string big(16000, 'x');
  struct row {
    const char *target;   // null: NULL
    const char *source;
    std::string expect;
  } rows[] = {
      {"cible ", "source", "cible source"},
      {"cible", nullptr, "cible"},
      {nullptr, "source", "source"},
      {"pareil", "pareil", "pareil"},
      {big.c_str(), big.c_str() + 1, big.substr(1)},
  };
  uint32_t texte = attr(t_, "texte");
  std::vector<mm_handle> src, dst, projets;
  for (uint32_t inst : {inst_, target_}) err_protect([&] {
    bd_db_select(inst);
    bd_tx_begin();
    mm_handle p = make(projet_);
    put(p, attr(projet_, "nom"), text("P"));
    projets.push_back(p);
    int i = 0;
    for (const row &r : rows) {
      mm_handle h = make(t_);
      put(h, attr(t_, "le_projet"), occ(p));
      put(h, attr(t_, "num"), u32(uint32_t(100 + i), VAL_DINT));
      put(h, attr(t_, "code"), text(std::to_string(i++).c_str()));
      const char *s = inst == inst_ ? r.source : r.target;
      if (s) put(h, texte, text(s, VAL_TEXTE));
      (inst == inst_ ? src : dst).push_back(h);
    }
    bd_tx_end();
  });
  ASSERT_EQ(src.size(), 5u);
  bd_copy_context ctx;
  bd_db_select(inst_);
  bd_copy_map_init(&ctx, inst_, target_, 1, 1);
  bd_value ps = occ(projets[0]), pd = occ(projets[1]);
  bd_copy_register(&ctx, &ps, &pd);
  for (size_t i = 0; i < src.size(); ++i) {
    bd_value s = occ(src[i]), d = occ(dst[i]);
    bd_copy_register(&ctx, &s, &d);
  }
  run_in_target(&ctx);
  bd_copy_map_free(&ctx);
  bd_db_select(target_);
  for (size_t i = 0; i < dst.size(); ++i) EXPECT_TRUE(str(dst[i], texte) == rows[i].expect) << "row " << i;
  // Undo and redo of the target's copy keep every text alive.
  EXPECT_EQ(err_protect([&] { bd_call_event(BD_HOOK_UNDO); }), 0);
  EXPECT_EQ(str(dst[0], texte), "cible ");
  EXPECT_EQ(err_protect([&] { bd_call_event(BD_HOOK_REDO); }), 0);
  EXPECT_EQ(str(dst[0], texte), "cible source");
  bd_db_select(inst_);
  for (size_t i = 0; i < src.size(); ++i)
    EXPECT_EQ(str(src[i], texte), rows[i].source ? rows[i].source : "<NULL>");
}

// A progress callback that raises at its first step: the copy fails,
// nothing is created and no value is written; a second run does nothing.
TEST_F(copy_test, ProgressCallbackStops) {
  build_source();
  struct counter {
    int begun = 0, steps = 0;
  } seen;
  bd_copy_context ctx;
  bd_db_select(inst_);
  bd_copy_map_init(&ctx, inst_, target_, 0, 0);
  bd_copy_register_all(&ctx, projet_, 0);
  bd_copy_register_all(&ctx, t_, 0);
  ctx.progress = [](int16_t code, void *arg, uint32_t total) {
    counter *c = static_cast<counter *>(arg);
    if (code == 1) {
      c->begun = int(total);
      return;
    }
    if (code == 2) {
      ++c->steps;
      err_raise(0x0101);
    }
  };
  ctx.progress_arg = &seen;
  bd_db_select(target_);
  bd_tx_begin();
  bd_copy_run(&ctx);
  EXPECT_EQ(ctx.failed, 1);
  bd_copy_run(&ctx);
  EXPECT_EQ(seen.begun, 8);
  EXPECT_EQ(seen.steps, 1);
  bd_db_select(target_);
  bd_tx_rollback();
  bd_copy_map_free(&ctx);
  EXPECT_TRUE(marks_clear(inst_));
  bd_db_select(target_);
  EXPECT_EQ(bd_db_occurrence_count(target_), 0u);
  EXPECT_EQ(bd_snapshot(), "");
  bd_db_select(inst_);
}

// The extension pass over a w chain of a thousand levels, started in its
// middle: it registers the whole chain in the pass's order (each sweep
// walks what the previous one registered), the copy rebuilds the chain and
// every mark is 0 after the pass and after the free.
TEST_F(copy_test, ExtensionPassOverChain) {
  const int n = 1000;
  std::vector<mm_handle> chain;
  ASSERT_EQ(err_protect([&] {
              bd_db_select(inst_);
              bd_tx_begin();
              for (int i = 0; i < n; ++i) {
                mm_handle h = make(w_);
                put(h, attr(w_, "nom"), text(("w" + std::to_string(i)).c_str()));
                if (i) put(h, attr(w_, "le_pere"), occ(chain.back()));
                chain.push_back(h);
              }
              bd_tx_end();
            }),
            0);
  bd_copy_context ctx;
  bd_db_select(inst_);
  bd_copy_map_init(&ctx, inst_, target_, 0, 0);
  bd_value start = occ(chain[500]);
  bd_copy_register(&ctx, &start, nullptr);
  uint32_t total = 0;
  ctx.progress = [](int16_t code, void *arg, uint32_t t) {
    if (code == 1) *static_cast<uint32_t *>(arg) = t;
  };
  ctx.progress_arg = &total;
  bd_copy_pass_run(&ctx, nullptr);
  EXPECT_EQ(ctx.failed, 0);
  EXPECT_EQ(total, uint32_t(n));
  std::vector<mm_handle> expect{chain[500]};
  for (int k = 1; k < 500; ++k) {
    expect.push_back(chain[size_t(500 - k)]);
    expect.push_back(chain[size_t(500 + k)]);
  }
  expect.push_back(chain[0]);
  bd_copy_iter it;
  bd_value o;
  std::vector<mm_handle> walked;
  ASSERT_EQ(bd_copy_iter_open(&it, &ctx, w_, &o), 1);
  while (bd_copy_iter_next(&it)) walked.push_back(o.h1());
  bd_copy_iter_close(&it);
  EXPECT_EQ(walked, expect);
  EXPECT_TRUE(marks_clear(inst_));   // -2 turned into 0 at the end of the pass

  bd_db_select(target_);
  bd_tx_begin();
  bd_copy_run(&ctx);
  bd_db_select(target_);
  bd_tx_end();
  EXPECT_EQ(ctx.failed, 0);
  bd_db_select(inst_);
  std::vector<mm_handle> twins;
  for (mm_handle h : chain) {
    bd_value v = occ(h), tw;
    bd_copy_twin_value(nullptr, &tw, &v);
    twins.push_back(tw.h1());
  }
  bd_copy_map_free(&ctx);
  EXPECT_TRUE(marks_clear(inst_));
  EXPECT_TRUE(marks_clear(target_));
  bd_db_select(target_);
  ASSERT_EQ(table_of(w_).size(), size_t(n));
  for (int i = 0; i < n; i += 111) {
    EXPECT_EQ(str(twins[size_t(i)], attr(w_, "nom")), "w" + std::to_string(i));
    EXPECT_EQ(link(twins[size_t(i)], attr(w_, "le_pere")), i ? twins[size_t(i - 1)] : 0u);
  }
  bd_db_select(inst_);
}

// The filter of the extension pass, from the first t: without a function
// the whole projet is reached; bit 1 alone registers the projet without
// following it; 0 for a role registers nothing through it; a starting
// occurrence registered unpaired is not followed.
TEST_F(copy_test, ExtensionPassFilter) {
  build_source();
  struct filter_case {
    const char *name;
    bd_copy_filter_fn fn;
    bool start_unpaired;
    size_t projets, ts, axus;
  };
  static uint32_t le_projet;
  le_projet = attr(t_, "le_projet");
  const filter_case cases[] = {
      {"none", nullptr, false, 1, 3, 1},
      {"register only",
       [](const bd_value *, uint32_t, const bd_value *, uint32_t, void *) -> int16_t { return 1; }, false, 1, 1, 0},
      {"refuse the projet",
       [](const bd_value *, uint32_t a, const bd_value *, uint32_t, void *) -> int16_t { return a == le_projet ? 0 : 3; },
       false, 0, 1, 0},
      {"unpaired start", nullptr, true, 0, 1, 0},
  };
  for (const filter_case &c : cases) {
    SCOPED_TRACE(c.name);
    bd_copy_context ctx;
    bd_db_select(inst_);
    bd_copy_map_init(&ctx, inst_, target_, 0, 0);
    bd_value start = occ(ts_[0]);
    if (c.start_unpaired) bd_copy_register_unpaired(&ctx, &start);
    else bd_copy_register(&ctx, &start, nullptr);
    bd_copy_filter f;
    f.fn = c.fn;
    bd_copy_pass_run(&ctx, &f);
    EXPECT_EQ(ctx.failed, 0);
    auto count = [&](uint32_t rel) {
      bd_copy_iter it;
      bd_value o;
      size_t k = 0;
      if (bd_copy_iter_open(&it, &ctx, rel, &o)) {
        while (bd_copy_iter_next(&it)) ++k;
        bd_copy_iter_close(&it);
      }
      return k;
    };
    EXPECT_EQ(count(projet_), c.projets);
    EXPECT_EQ(count(t_), c.ts);
    EXPECT_EQ(count(axu_), c.axus);
    EXPECT_TRUE(marks_clear(inst_));
    bd_copy_map_free(&ctx);
  }
}

// Pairing by identity keys. Source: projets P (t "a", "b") and Q (t "a");
// target: P (t "a") and R (t "b"); w "w" in both. P pairs with P and its
// "a" with P's "a"; the "b" under P finds nothing under P's twin (R's "b"
// is in another scope); Q and its "a" have no twin; w's key goes through w
// itself and is never paired. With keep-target-values off the paired
// target occurrences keep their own values, with it on they take the
// source's.
TEST_F(copy_test, PairingByKey) {
  for (int16_t keep : {0, 1}) {
    SCOPED_TRACE(keep);
    uint32_t nom = attr(projet_, "nom"), le_projet = attr(t_, "le_projet"), code = attr(t_, "code"),
             texte = attr(t_, "texte"), num = attr(t_, "num");
    mm_handle sp = 0, dp = 0, dpa = 0, sw = 0;
    int number = 0;
    auto make_t = [&](mm_handle p, const char *c, const char *tx) {
      mm_handle h = make(t_);
      put(h, le_projet, occ(p));
      put(h, code, text(c));
      put(h, num, u32(uint32_t(number++), VAL_DINT));
      put(h, texte, text(tx, VAL_TEXTE));
      return h;
    };
    auto make_p = [&](const char *n) {
      mm_handle h = make(projet_);
      put(h, nom, text(n));
      return h;
    };
    ASSERT_EQ(err_protect([&] {
                bd_db_select(inst_);
                bd_tx_begin();
                sp = make_p("P");
                make_t(sp, "a", "source a");
                make_t(sp, "b", "source b");
                make_t(make_p("Q"), "a", "source Qa");
                sw = make(w_);
                put(sw, attr(w_, "nom"), text("w"));
                bd_tx_end();
                bd_db_select(target_);
                bd_tx_begin();
                dp = make_p("P");
                put(dp, attr(projet_, "nom"), text("P"));
                dpa = make_t(dp, "a", "target a");
                make_t(make_p("R"), "b", "target Rb");
                mm_handle w = make(w_);
                put(w, attr(w_, "nom"), text("w"));
                bd_tx_end();
              }),
              0);
    bd_copy_context ctx;
    bd_db_select(inst_);
    bd_copy_map_init(&ctx, inst_, target_, keep, 0);
    bd_copy_match_run(&ctx, nullptr, 0, 0);
    EXPECT_EQ(ctx.failed, 0);
    EXPECT_EQ(bd_db_current(), inst_);
    bd_value spv = occ(sp), tw;
    bd_copy_twin_value(nullptr, &tw, &spv);
    EXPECT_EQ(tw.h1(), dp);
    bd_value wv = occ(sw);
    bd_copy_twin_value(nullptr, &tw, &wv);
    EXPECT_TRUE(tw.null1);   // w is never paired
    // The occurrences left without a twin are copied.
    for (uint32_t rel : {projet_, t_, w_})
      for (mm_handle h : table_of(rel)) {
        bd_value v = occ(h);
        if (bd_occ_get_mark(&v) == 0) bd_copy_register(&ctx, &v, nullptr);
      }
    run_in_target(&ctx);
    bd_copy_map_free(&ctx);
    EXPECT_TRUE(marks_clear(inst_));
    EXPECT_TRUE(marks_clear(target_));
    bd_db_select(target_);
    EXPECT_EQ(table_of(projet_).size(), 3u);   // P, R and Q's twin
    EXPECT_EQ(table_of(t_).size(), 4u);        // P's a, R's b, new P b and Q a
    EXPECT_EQ(table_of(w_).size(), 2u);
    EXPECT_EQ(str(dpa, texte), keep ? "source a" : "target a");
    size_t under_p = 0;
    for (mm_handle h : table_of(t_))
      if (link(h, le_projet) == dp) ++under_p;
    EXPECT_EQ(under_p, 2u);
    EXPECT_EQ(bd_index_oracle_check(), "");
    // Start the next round afresh.
    bd_db_destroy(target_);
    bd_db_destroy(inst_);
    inst_ = bd_db_create(0);
    target_ = bd_db_create(0);
    bd_db_select(inst_);
  }
}

// The match callback sees each looked-up pair with its two arguments and
// may change the twin: P is redirected to R, so P's "a" finds nothing
// under R and P's "b" pairs with R's "b".
TEST_F(copy_test, PairingMatchCallback) {
  uint32_t nom = attr(projet_, "nom"), le_projet = attr(t_, "le_projet"), code = attr(t_, "code"),
           num = attr(t_, "num");
  mm_handle sp = 0, sb = 0, dr = 0, drb = 0;
  int number = 0;
  auto make_t = [&](mm_handle p, const char *c) {
    mm_handle h = make(t_);
    put(h, le_projet, occ(p));
    put(h, code, text(c));
    put(h, num, u32(uint32_t(number++), VAL_DINT));
    return h;
  };
  ASSERT_EQ(err_protect([&] {
              bd_db_select(inst_);
              bd_tx_begin();
              sp = make(projet_);
              put(sp, nom, text("P"));
              make_t(sp, "a");
              sb = make_t(sp, "b");
              bd_tx_end();
              bd_db_select(target_);
              bd_tx_begin();
              mm_handle dp = make(projet_);
              put(dp, nom, text("P"));
              make_t(dp, "a");
              dr = make(projet_);
              put(dr, nom, text("R"));
              drb = make_t(dr, "b");
              bd_tx_end();
            }),
            0);
  struct seen_t {
    uint32_t projet = 0;
    mm_handle r = 0;
    std::vector<std::string> calls;
  };
  static seen_t seen;
  seen = seen_t();
  seen.projet = projet_;
  seen.r = dr;
  bd_copy_context ctx;
  bd_db_select(inst_);
  bd_copy_map_init(&ctx, inst_, target_, 0, 0);
  bd_copy_match_run(
      &ctx,
      [](const bd_value *, bd_value *twin, uint32_t relation, int16_t a1, int16_t a2) {
        seen.calls.push_back(std::to_string(a1) + "," + std::to_string(a2) + (twin->null1 ? " none" : " found"));
        if (relation == seen.projet) *twin = bd_value_occ(seen.r);
      },
      7, 9);
  EXPECT_EQ(ctx.failed, 0);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"7,9 found", "7,9 none", "7,9 found"}));
  bd_value spv = occ(sp), sbv = occ(sb), tw;
  bd_copy_twin_value(nullptr, &tw, &spv);
  EXPECT_EQ(tw.h1(), dr);
  bd_copy_twin_value(nullptr, &tw, &sbv);
  EXPECT_EQ(tw.h1(), drb);
  bd_copy_map_free(&ctx);
  EXPECT_TRUE(marks_clear(inst_));
  EXPECT_TRUE(marks_clear(target_));
  bd_db_select(inst_);
}

// A key of six sorted components, two of them identities of linked
// occurrences (the first component one of them): each component has its
// own slot and each linked occurrence one more after them, so pairing
// compares all six values; a k whose only difference is its last
// component, or whose two links are swapped, finds no twin.
TEST_F(copy_test, PairingBySixComponentKey) {
  schema_set_handle keys = schema_set_load(3000, bd_proc_resolver, nullptr);
  uint32_t src = bd_db_create(keys), dst = bd_db_create(keys);
  uint32_t r = rel("r"), k = rel("k");
  ASSERT_EQ(bd_index_sort_count(schema_relation_ident_key(k)), 6u);
  uint32_t r_nom = attr(r, "nom"), p1 = attr(k, "p1"), p2 = attr(k, "p2"), a = attr(k, "a"), b = attr(k, "b"),
           c = attr(k, "c"), d = attr(k, "d");
  struct row {
    int first, second;   // indexes of the r linked through p1 and p2
    uint32_t last;       // k.d
  };
  // The source's k rows; the target holds the first two and a third with
  // another d, and the fourth with its links swapped.
  const row source_rows[] = {{0, 1, 7}, {1, 0, 7}, {0, 1, 8}, {0, 0, 9}};
  const row target_rows[] = {{0, 1, 7}, {1, 0, 7}, {0, 1, 6}};
  std::vector<mm_handle> sk, tk;
  auto fill = [&](uint32_t inst, const row *rows, size_t n, std::vector<mm_handle> *out, bool reversed) {
    bd_db_select(inst);
    bd_tx_begin();
    mm_handle rs[2];
    for (int i = 0; i < 2; ++i) {
      int j = reversed ? 1 - i : i;   // other creation order: other identities
      rs[j] = make(r);
      put(rs[j], r_nom, text(j ? "R2" : "R1"));
    }
    for (size_t i = 0; i < n; ++i) {
      mm_handle h = make(k);
      put(h, p1, occ(rs[rows[i].first]));
      put(h, p2, occ(rs[rows[i].second]));
      put(h, a, text("A"));
      put(h, b, u16(3));
      put(h, c, text("C"));
      put(h, d, u32(rows[i].last, VAL_DINT));
      out->push_back(h);
    }
    bd_tx_end();
  };
  ASSERT_EQ(err_protect([&] {
              fill(src, source_rows, 4, &sk, false);
              fill(dst, target_rows, 3, &tk, true);
            }),
            0);
  bd_copy_context ctx;
  bd_db_select(src);
  bd_copy_map_init(&ctx, src, dst, 0, 0);
  bd_copy_match_run(&ctx, nullptr, 0, 0);
  EXPECT_EQ(ctx.failed, 0);
  bd_db_select(src);
  std::vector<mm_handle> twins;
  for (mm_handle h : sk) {
    bd_value v = occ(h), tw;
    bd_copy_twin_value(nullptr, &tw, &v);
    twins.push_back(tw.null1 ? 0 : tw.h1());
  }
  EXPECT_EQ(twins, (std::vector<mm_handle>{tk[0], tk[1], 0, 0}));
  bd_copy_map_free(&ctx);
  EXPECT_TRUE(marks_clear(src));
  EXPECT_TRUE(marks_clear(dst));
  bd_db_destroy(src);
  bd_db_destroy(dst);
  bd_db_select(inst_);
}

}  // namespace
