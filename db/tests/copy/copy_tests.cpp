// The copy engine between two instances of the mini schema: whole
// relations with their links and identities, registration with given
// twins, the merge of texts and a pass stopped by its progress callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tab.h"
#include "db/bd_copy.h"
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
  bd_db_select(target_);
  bd_tx_begin();
  bd_copy_run(&ctx);
  bd_db_select(target_);
  err_code end = err_protect([&] { bd_tx_end(); });
  for (int32_t i = 0; end && i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, schema_col::COMP::nom) << "."
                  << (v.attr ? sc_str(v.attr, schema_col::ATTR::nom) : "-");
  }
  EXPECT_EQ(end, 0);
  EXPECT_EQ(ctx.failed, 0);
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

}  // namespace
