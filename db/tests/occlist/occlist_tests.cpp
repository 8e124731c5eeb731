// Occurrences from resource lists on the shipped schema: the two shipped
// standard objects, and test lists (a block of lists 8608-8623 added over
// the program's resources) for NULL values, blank texts, compounds by
// separator, connectors to earlier lists and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "db/bd_occlist.h"
#include "db/tests/common/bd_fixture.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

// The bytes of one block of sixteen type-2000 lists (numbers base .. base+15).
std::vector<uint8_t> list_block(const std::map<int, std::vector<std::string>> &lists) {
  std::vector<uint8_t> b(32, 0);
  auto w16 = [&](size_t at, size_t v) {
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t(v >> 8);
  };
  for (const auto &[index, strings] : lists) {
    const size_t start = b.size();
    w16(size_t(2 * index), start);
    b.resize(start + 2 + 2 * strings.size());
    w16(start, strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
      w16(start + 2 + 2 * i, b.size() - start);
      b.insert(b.end(), strings[i].begin(), strings[i].end());
      b.push_back(0);
    }
  }
  return b;
}

class occlist_test : public bd_fixture {
 protected:
  occlist_test() { resources_ = zav_app_resources(); }
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    // Lists 8608 + i; texts 8615 (blank) and 8621 ("Kept notice").
    block_ = list_block({
        {0, {"40900", "40902", "40918", "40903"}},         // 8608: diagramme numero, port, est_montre
        {1, {"8608", "7", "|1|2|3|4", ""}},                // 8609
        {2, {"8608", "8"}},                                // 8610: fewer texts than attributes
        {3, {"1200", "1202"}},                             // 8611: projet nom
        {4, {"2100", "2102", "2124", "2106"}},             // 8612: represent nom, le_projet, notice
        {5, {"8611", "P"}},                                // 8613
        {6, {"8612", "R", "8613", "8615"}},                // 8614: blank notice
        {7, {"8612", "R2", "8622", "8621"}},               // 8615: connector to a list not created
        {8, {"9999", "1"}},                                // 8616: no such relation
        {9, {"8616", "x"}},                                // 8617
        {10, {"2100", "2501"}},                            // 8618: an attribute of another relation
        {11, {"8618", "x"}},                               // 8619
        {12, {"8612", "R3", "8613", "8621", "ignored"}},   // 8620: a kept notice, one text too many
    });
    texts_[0] = "  \t ";
    texts_[1] = "Kept notice";
    entries_ = {
        {ENV_RT_LIST, uint16_t(8608 / 16 + 1), uint32_t(block_.size()), block_.data()},
        {ENV_RT_TEXT, 8615, uint32_t(texts_[0].size() + 1), reinterpret_cast<const uint8_t *>(texts_[0].c_str())},
        {ENV_RT_TEXT, 8621, uint32_t(texts_[1].size() + 1), reinterpret_cast<const uint8_t *>(texts_[1].c_str())},
    };
    set_ = {entries_.data(), uint32_t(entries_.size())};
    pf_resources_add(&set_);
  }

  bd_value get(mm_handle o, uint32_t comp, const char *name) {
    bd_value ov = occ(o), out;
    qp_op(bd_consulter, &ov, qp_rec(attr(comp, name)), &out);
    return out;
  }
  std::string str(mm_handle o, uint32_t comp, const char *name) {
    bd_value v = get(o, comp, name);
    if (v.null1) return "<NULL>";
    return static_cast<const char *>(mm_deref(v.h1(), 0));
  }
  int32_t i32(mm_handle o, uint32_t comp, const char *name) {
    bd_value v = get(o, comp, name);
    int32_t x;
    std::memcpy(&x, v.data1, 4);
    return v.null1 ? -999 : x;
  }
  uint32_t count(uint32_t comp) {
    mm_handle t = *bd_rel_occ_table(comp);
    return t ? uint32_t(tab_count(t)) : 0;
  }
  // A run under its own context; the error code (0 on success).
  err_code run(bd_occlist_ctx *ctx, bd_value *out, uint16_t first, uint16_t last, std::vector<bd_value *> args = {}) {
    return err_protect([&] { bd_occlist_create(ctx, out, first, last, args.data(), unsigned(args.size())); });
  }
  mm_handle project() {
    bd_tx_begin();
    mm_handle p = make(rel("projet"));
    put(p, attr(rel("projet"), "nom"), text("Proj"));
    bd_tx_end();
    return p;
  }

  std::vector<uint8_t> block_;
  std::string texts_[2];
  std::vector<pf_resource> entries_;
  pf_resource_set set_{};
};

TEST_F(occlist_test, ShippedListsCreateTheSourcesRepresentationAndTheSourceCategory) {
  const mm_handle p = project();
  bd_value pv = occ(p);
  bd_value date = u32(bd_test_clock(), VAL_PKDATE);
  const uint32_t represent = rel("represent"), categ = rel("categ_comp");

  bd_value out;
  ASSERT_EQ(run(nullptr, &out, 8601, 8601, {&pv, &date}), 0);
  ASSERT_FALSE(out.null1);
  const mm_handle r = out.h1();
  EXPECT_EQ(str(r, represent, "nom"), "Sources");
  EXPECT_EQ(str(r, represent, "version"), "2.0");
  EXPECT_EQ(str(r, represent, "formalisme"), "UVO");
  EXPECT_EQ(str(r, represent, "notice"), "<NULL>");  // text 8601 is empty
  EXPECT_EQ(get(r, represent, "le_projet").h1(), p);
  for (const char *d : {"date_creation", "date_modif"}) {
    bd_value v = get(r, represent, d);
    ASSERT_FALSE(v.null1) << d;
    EXPECT_EQ(v.h1(), bd_test_clock()) << d;
  }

  bd_value out2;
  ASSERT_EQ(run(nullptr, &out2, 8603, 8603, {&pv, &date}), 0);
  const mm_handle c = out2.h1();
  EXPECT_EQ(str(c, categ, "nom"), "Source");
  EXPECT_EQ(str(c, categ, "notice"), "<NULL>");
  EXPECT_EQ(str(c, categ, "description"), "a faire - description");
  EXPECT_EQ(get(c, categ, "le_projet").h1(), p);
  EXPECT_EQ(count(represent), 1u);
  EXPECT_EQ(count(categ), 1u);
}

TEST_F(occlist_test, ValuesNullsCompoundsAndOneProgramPerDescription) {
  const uint32_t diag = rel("diagramme");
  bd_occlist_ctx ctx;
  bd_occlist_ctx_init(&ctx);
  const uint32_t programs = qp_program_count();
  bd_value out;
  ASSERT_EQ(run(&ctx, &out, 8609, 8610), 0);
  EXPECT_EQ(qp_program_count(), programs + 1);  // two data lists, one description
  ASSERT_EQ(ctx.occurrences.size(), 2u);
  const mm_handle first = ctx.occurrences[0].occ, second = ctx.occurrences[1].occ;
  EXPECT_EQ(out.h1(), first);
  EXPECT_EQ(i32(first, diag, "numero"), 7);
  EXPECT_EQ(i32(first, diag, "port_gauche"), 1);
  EXPECT_EQ(i32(first, diag, "port_bas"), 2);
  EXPECT_EQ(i32(first, diag, "port_droite"), 3);
  EXPECT_EQ(i32(first, diag, "port_haut"), 4);
  EXPECT_TRUE(get(first, diag, "est_montre").null1);   // an empty text
  EXPECT_EQ(i32(second, diag, "numero"), 8);
  EXPECT_TRUE(get(second, diag, "port").null1);        // not given: NULL, not the first list's
  bd_occlist_ctx_free(&ctx);
  EXPECT_EQ(qp_program_count(), programs);
}

TEST_F(occlist_test, ConnectorsReachEarlierListsAcrossCallsOfOneContext) {
  const uint32_t represent = rel("represent");
  bd_occlist_ctx ctx;
  bd_occlist_ctx_init(&ctx);
  bd_value out;
  ASSERT_EQ(run(&ctx, &out, 8613, 8613), 0);
  const mm_handle p = out.h1();
  ASSERT_EQ(run(&ctx, &out, 8614, 8614), 0);  // a later call of the same context
  const mm_handle r = ctx.occurrences[1].occ;
  EXPECT_EQ(out.h1(), p);                     // the lowest-numbered list of the context
  EXPECT_EQ(str(r, represent, "nom"), "R");
  EXPECT_EQ(get(r, represent, "le_projet").h1(), p);
  EXPECT_EQ(str(r, represent, "notice"), "<NULL>");  // a blank text
  ASSERT_EQ(run(&ctx, &out, 8620, 8620), 0);
  EXPECT_EQ(str(ctx.occurrences[2].occ, represent, "notice"), "Kept notice");
  bd_occlist_ctx_free(&ctx);
}

TEST_F(occlist_test, ErrorsLeaveEarlierOccurrencesAndNoProgram) {
  const uint32_t programs = qp_program_count();
  struct {
    uint16_t first, last;
    err_code code;
    uint32_t represents;  // after the run
  } cases[] = {
      {8613, 8615, BD_ERR_GENERAL, 1},  // the connector names list 8622, not created: 8614 stays
      {8617, 8617, 0x1001, 1},          // relation 9999
      {8619, 8619, 0x1001, 1},          // attribute 2501 is not of represent
      {8630, 8630, ENV_ERR_RESOURCE, 1},
  };
  for (const auto &c : cases) {
    bd_value out;
    EXPECT_EQ(run(nullptr, &out, c.first, c.last), c.code) << c.first;
    EXPECT_EQ(count(rel("represent")), c.represents) << c.first;
    EXPECT_EQ(qp_program_count(), programs) << c.first;
  }
}

}  // namespace
