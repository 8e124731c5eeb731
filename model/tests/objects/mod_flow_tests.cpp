// Flows: a flow dragged from a process to a store with the flow tool, its
// number, defaults and ends; the creation's retry on a taken id only; the
// direction and discrete commands.
#include <gtest/gtest.h>

#include <cstring>

#include "base/gfx_dc.h"
#include "model/mod_flow.h"
#include "model/mod_process.h"
#include "model/mod_store.h"
#include "model/tests/objects/mod_fixture.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"
#include "db/qp.h"

namespace {

using namespace mod_test;

class FlowTest : public ModTest {
 protected:
  void SetUp() override {
    ModTest::SetUp();
    make_new_model();
    ASSERT_EQ(tool(mod_process_tool, 4000, -5000), 1);
    ASSERT_EQ(tool(mod_store_tool, 14000, -5000), 1);
    process_ = mod_link(&m_.process, att("processus", "les_processus_enfant"));
    store_ = mod_link(&m_.presentation, att("repres_zelmor", "les_depot"));
    process_rep_ = mod_link(&process_, att("processus", "les_rg_proc"));
    store_rep_ = mod_link(&store_, att("depot", "les_rg_depot"));
  }
  template <class F> int16_t with_ctx(F fn) {
    mm_handle h = diag_context_find(&m_.diagram);
    EXPECT_NE(h, 0u);
    void **slot = mm_lock(h, 1);
    int16_t r = 0;
    err_code code = err_protect([&] { r = fn(static_cast<diag_context *>(*slot)); });
    mm_unlock(h, 1);
    EXPECT_EQ(code, 0);
    return r;
  }
  int16_t tool(int16_t (*fn)(diag_context *, const geo_point *), int32_t x, int32_t y) {
    geo_point p{x, y};
    return with_ctx([&](diag_context *c) { return fn(c, &p); });
  }
  std::vector<bd_value> flows() { return mod_links(&m_.presentation, att("repres_zelmor", "les_flux")); }
  int16_t create(const bd_value *from, const bd_value *to, diag_point start = {4000, -5000}) {
    diag_point pts[2] = {start, {14000, -5000}};
    mm_handle block = diag_points_make(pts, 2);
    int16_t made = with_ctx([&](diag_context *c) {
      bd_value flow;
      return mod_flow_create(c, &flow, block, from, to, 0, 1, nullptr, nullptr);
    });
    mm_free(block, 0);
    return made;
  }
  bd_value flow_named(const char *id) {
    for (const bd_value &f : flows())
      if (text(f, att("flux", "id")) == id) return f;
    return bd_value_occ(0);
  }
  POINT screen(diag_context *c, geo_point p) {
    int16_t x = 0, y = 0;
    {
      gfx_dc_lock dc(int32_t(c->dc));
      gfx_point_to_device(dc.dc, &p, &x, &y);
    }
    POINT s{x, y};
    ClientToScreen(c->window, &s);
    return s;
  }
  bd_value process_, store_, process_rep_, store_rep_;
};

TEST_F(FlowTest, AFlowFromAProcessToAStoreIsNumberedWithItsDefaults) {
  ASSERT_EQ(create(&process_rep_, &store_rep_), 1);
  bd_value f = flow_named("F-1");
  ASSERT_FALSE(f.null1);
  EXPECT_EQ(text(f, att("flux", "nom")), "");
  EXPECT_EQ(number(f, att("flux", "fleche_bout1")), 0);
  EXPECT_EQ(number(f, att("flux", "fleche_bout2")), 1);
  EXPECT_EQ(number(f, att("flux", "discret_cont")), 1);
  EXPECT_EQ(number(f, att("flux", "frequence")), 0);
  EXPECT_EQ(get(f, att("flux", "le_choix_bout1")).h1(), process_.h1());
  EXPECT_EQ(get(f, att("flux", "le_choix_bout2")).h1(), store_.h1());
  EXPECT_EQ(get(f, att("flux", "le_processus")).h1(), m_.process.h1());
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_flux")), 2);
  char text_[241];
  bd_value object;
  with_ctx([&](diag_context *c) {
    mod_flow_end_text(c, &object, &store_rep_, text_);
    return int16_t(0);
  });
  EXPECT_STREQ(text_, "S-1");
}

TEST_F(FlowTest, PrefixFWithCounter7GivesF7AndATakenIdRetries) {
  ASSERT_EQ(commit([&] {
              uint32_t a = att("repres_zelmor", "s_flux_prefix");
              set(m_.presentation, a, bd_value_text(type_of(a), "F"));
              a = att("repres_zelmor", "s_no_flux");
              set(m_.presentation, a, bd_value_u32(type_of(a), 7));
            }),
            0);
  ASSERT_EQ(create(&process_rep_, &store_rep_), 1);
  EXPECT_FALSE(flow_named("F7").null1);
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_flux")), 8);
  ASSERT_EQ(commit([&] {
              uint32_t a = att("repres_zelmor", "s_no_flux");
              set(m_.presentation, a, bd_value_u32(type_of(a), 7));
            }),
            0);
  boxes_.clear();
  ASSERT_EQ(create(nullptr, &store_rep_, {9000, -12000}), 1) << "F7 is taken: F8";
  bd_value f8 = flow_named("F8");
  ASSERT_FALSE(f8.null1);
  EXPECT_TRUE(get(f8, att("flux", "le_choix_bout1")).null1) << "no object at end 1";
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_flux")), 9);
  EXPECT_EQ(boxes_.size(), 0u);
  // The fixture's leak check sees the points of the refused attempt given back.
}

TEST_F(FlowTest, FourDirectionCommandsComeBackAndNothingSelectedChangesNothing) {
  ASSERT_EQ(create(&process_rep_, &store_rep_), 1);
  bd_value f = flows()[0];
  auto arrows = [&] {
    return std::to_string(number(f, att("flux", "fleche_bout1"))) + std::to_string(number(f, att("flux", "fleche_bout2")));
  };
  const char *cycle[] = {"10", "11", "00", "01"};
  for (const char *want : cycle) {
    ASSERT_EQ(commit([&] { mod_change_flow_property(&m_.diagram, 1); }), 0);
    EXPECT_EQ(arrows(), want);
  }
  ASSERT_EQ(commit([&] { mod_change_flow_property(&m_.diagram, 0); }), 0);
  EXPECT_EQ(number(f, att("flux", "discret_cont")), 0);
  // Nothing selected: no change.
  ASSERT_EQ(commit([&] {
              bd_value d = m_.diagram, fl = bd_std_values.bool_false;
              qp_open(diag_query(DIAG_Q_SELECT_ALL), &d, &fl);
            }),
            0);
  ASSERT_EQ(commit([&] { mod_change_flow_property(&m_.diagram, 0); }), 0);
  EXPECT_EQ(number(f, att("flux", "discret_cont")), 0);
}

TEST_F(FlowTest, DraggingFromTheProcessToTheStoreDrawsTheFlow) {
  int16_t made = with_ctx([&](diag_context *c) {
    if (!c->window) return int16_t(-1);
    POINT a = screen(c, {4000, -5000}), b = screen(c, {14000, -5000}), mid = screen(c, {9000, -5200});
    // The press on the process is the click that runs the tool; the drag
    // and the release over the store follow.
    (void)a;
    pf_harness_mouse_move(mid.x, mid.y);
    pf_harness_mouse_move(b.x, b.y);
    pf_harness_mouse_up(b.x, b.y);
    geo_point start{4000, -5000};
    return mod_flow_tool(c, &start, 0, 0);
  });
  ASSERT_NE(made, -1) << "the diagram has a window";
  EXPECT_EQ(made, 1);
  ASSERT_EQ(flows().size(), 1u);
  bd_value f = flows()[0];
  EXPECT_EQ(get(f, att("flux", "le_choix_bout1")).h1(), process_.h1());
  EXPECT_EQ(get(f, att("flux", "le_choix_bout2")).h1(), store_.h1());
  EXPECT_EQ(text(f, att("flux", "id")), "F-1");
}

}  // namespace
