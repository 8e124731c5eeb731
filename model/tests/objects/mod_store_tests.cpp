// Stores and external entities: the tools' names and counters, the retry
// on a taken name only, presentations per diagram, the duplicate action,
// the symbols as drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "model/mod_process.h"
#include "model/mod_store.h"
#include "model/tests/objects/mod_fixture.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "presentation/diag_context.h"

namespace {

using namespace mod_test;

// Exercises the store and external entity tools, then the actions their symbols answer, on a fresh
// model. Names come from a prefix and a counter held by the model's presentation, so tests change
// those in a commit and then run a tool. Symbols are reached from the concept through its links
// and on to the graphic element, whose surface and selection flag are compared. Tests that call
// symbol or label code directly keep the diagram context locked for as long as its raw pointer is
// in use.
class StoreTest : public ModTest {
 protected:
  void SetUp() override {
    ModTest::SetUp();
    make_new_model();
  }
  // Runs a tool in the diagram's context; its result.
  int16_t run(int16_t (*tool)(diag_context *, const geo_point *), const bd_value &diagram, int32_t x = 6000,
              int32_t y = -6000) {
    return run_tool(tool, diagram, x, y);
  }
  void put_model_text(const char *a, const char *t) {
    uint32_t at = att("repres_zelmor", a);
    set(m_.presentation, at, bd_value_text(type_of(at), t));
  }
  void put_model_number(const char *a, uint32_t n) {
    uint32_t at = att("repres_zelmor", a);
    set(m_.presentation, at, bd_value_u32(type_of(at), n));
  }
  std::vector<bd_value> stores() { return mod_links(&m_.presentation, att("repres_zelmor", "les_depot")); }
  // Gives a null occurrence when no store has the name.
  bd_value store_named(const char *name) {
    for (const bd_value &s : stores())
      if (text(s, att("depot", "nom")) == name) return s;
    return bd_value_occ(0);
  }
  bd_value element_of(const bd_value &rep) { return get(rep, att("rg_depot", "le_rep_graphique")); }
  geo_rect surf(const bd_value &element) {
    geo_rect r{};
    mod_surf_of(&element, &r);
    return r;
  }
};

TEST_F(StoreTest, TheFirstStoreAndEntityAreS1AndEE1) {
  EXPECT_EQ(run(mod_store_tool, m_.diagram), 1);
  EXPECT_EQ(run(mod_ext_entity_tool, m_.diagram, 12000, -6000), 1);
  bd_value s = store_named("S-1");
  ASSERT_FALSE(s.null1);
  EXPECT_EQ(number(s, att("depot", "id")), 1);
  EXPECT_EQ(number(s, att("depot", "volume")), 0);
  std::vector<bd_value> e = mod_links(&m_.presentation, att("repres_zelmor", "les_entite_extern"));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(text(e[0], att("entite_extern", "nom")), "EE-1");
  // The counters hold the next number to try, so both stand at 2 once number 1 has been used.
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_depot")), 2);
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_ent")), 2);
}

TEST_F(StoreTest, PrefixDWithCounter4GivesD4ThenATakenD4GivesD5) {
  ASSERT_EQ(commit([&] {
              put_model_text("s_dep_prefix", "D");
              put_model_number("s_no_depot", 4);
            }),
            0);
  // Prefix and counter are joined with nothing in between: D and 4 give D4.
  EXPECT_EQ(run(mod_store_tool, m_.diagram), 1);
  bd_value d4 = store_named("D4");
  ASSERT_FALSE(d4.null1);
  EXPECT_EQ(number(d4, att("depot", "id")), 4);
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_depot")), 5);
  // The counter set back: D4 is taken, the tool makes D5.
  ASSERT_EQ(commit([&] { put_model_number("s_no_depot", 4); }), 0);
  boxes_.clear();
  // Counter 4 gives D4, which is taken, so the tool goes on to D5 and leaves 6, the number after
  // the one used, without a message box.
  EXPECT_EQ(run(mod_store_tool, m_.diagram), 1);
  EXPECT_FALSE(store_named("D5").null1);
  EXPECT_EQ(stores().size(), 2u);
  EXPECT_EQ(number(m_.presentation, att("repres_zelmor", "s_no_depot")), 6);
  EXPECT_EQ(boxes_.size(), 0u);
}

TEST_F(StoreTest, OnePresentationPerDiagramOfTheStore) {
  ASSERT_EQ(run(mod_store_tool, m_.diagram), 1);
  bd_value s = store_named("S-1");
  // A second diagram: the child diagram of process 1.
  ASSERT_EQ(run(mod_process_tool, m_.diagram, 15000, -15000), 1);
  bd_value p1 = mod_link(&m_.process, att("processus", "les_processus_enfant"));
  ASSERT_EQ(commit([&] { set(p1, att("processus", "est_eclate"), bd_std_values.bool_true); }), 0);
  bd_value d1 = mod_link(&p1, att("processus", "le_diagramme"));
  ASSERT_FALSE(d1.null1);
  // Drawn again in the same diagram, then in the child diagram.
  ASSERT_EQ(commit([&] {
              bd_value rep;
              mod_store_rep_add(&m_.diagram, &s, &rep);
              mod_store_rep_add(&d1, &s, &rep);
            }),
            0);
  // Three symbols: one from the tool and two added here. The second one in the top diagram joins
  // the presentation already there, while the child diagram gets its own, hence 2 symbols on one
  // presentation and 1 on the other.
  EXPECT_EQ(mod_links(&s, att("depot", "les_rg_depot")).size(), 3u);
  std::vector<bd_value> pres = mod_links(&s, att("depot", "les_pres_depot"));
  ASSERT_EQ(pres.size(), 2u) << "one per diagram";
  for (const bd_value &p : pres) {
    std::vector<bd_value> reps = mod_links(&p, att("pres_depot", "les_rg_depot"));
    bool top = get(p, att("pres_depot", "le_processus")).h1() == m_.process.h1();
    EXPECT_EQ(reps.size(), top ? 2u : 1u);
  }
}

TEST_F(StoreTest, DuplicatingASymbolPlacesTheCopy500RightAnd500BelowSelectedAlone) {
  ASSERT_EQ(run(mod_store_tool, m_.diagram), 1);
  bd_value s = store_named("S-1");
  bd_value rep = mod_link(&s, att("depot", "les_rg_depot"));
  bd_value element = element_of(rep);
  geo_rect before = surf(element);
  mm_handle h = diag_context_find(&m_.diagram);
  // The lock is held until after the action, since the action stores the context's address.
  void **slot = mm_lock(h, 1);
  // Serves as input and output: it starts as the source element and the method overwrites it with
  // the copy's.
  bd_value record = element;
  diag_action_duplicate a{DIAG_ACT_DUPLICATE, &record, static_cast<diag_context *>(*slot)};
  // A raised error comes back as a code, so the unlock below still runs before the test can stop
  // on it.
  err_code code = err_protect([&] {
    bd_tx_begin();
    EXPECT_EQ(diag_call_method(rel("rg_depot"), &rep, reinterpret_cast<diag_action *>(&a)), 1);
    bd_tx_end();
  });
  mm_unlock(h, 1);
  ASSERT_EQ(code, 0);
  ASSERT_NE(record.h1(), element.h1()) << "the record names the copy";
  geo_rect after = surf(record);
  EXPECT_EQ(after.x_min, before.x_min + 500);
  // Downwards is towards smaller y, so 500 below means y_max less 500.
  EXPECT_EQ(after.y_max, before.y_max - 500);
  EXPECT_EQ(number(record, att("rep_graphique", "est_select")), 1);
  EXPECT_EQ(number(element, att("rep_graphique", "est_select")), 0);
  EXPECT_EQ(mod_links(&s, att("depot", "les_rg_depot")).size(), 2u);
  // The copy stays in the same diagram, so it shares the presentation there instead of adding one.
  EXPECT_EQ(mod_links(&s, att("depot", "les_pres_depot")).size(), 1u);
}

TEST_F(StoreTest, IdentifierLabelsCarryTheKindsPrefix) {
  mm_handle h = diag_context_find(&m_.diagram);
  void **slot = mm_lock(h, 1);
  // The label is rewritten in place, so the buffer needs room for the prefix as well as the
  // number: 12 becomes S-12.
  char text[241] = "12";
  mod_store_id_label(static_cast<diag_context *>(*slot), text);
  EXPECT_STREQ(text, "S-12");
  std::strcpy(text, "3");
  mod_ext_entity_id_label(static_cast<diag_context *>(*slot), text);
  EXPECT_STREQ(text, "EE-3");
  mm_unlock(h, 1);
}

TEST_F(StoreTest, SymbolsAreDrawnInTheirShapesWithTheirNames) {
  ASSERT_EQ(run(mod_store_tool, m_.diagram, 3000, -2500), 1);
  ASSERT_EQ(run(mod_ext_entity_tool, m_.diagram, 9000, -2500), 1);
  mm_handle h = diag_context_find(&m_.diagram);
  void **slot = mm_lock(h, 1);
  auto *c = static_cast<diag_context *>(*slot);
  const int W = 480, H = 200;
  HBITMAP bm = 0;
  int32_t dc = picture_dc(W, H, 0, 0, &bm);
  gfx_color black = gfx_color_black, white = gfx_color_white;
  int16_t plain = 0;
  int drawn = 0;
  for (const char *kind : {"rg_depot", "rg_ent_ext"}) {
    std::vector<bd_value> reps;
    // The vector returned by stores() lives until the end of the full statement, so the address of
    // its first element holds for the call.
    if (std::strcmp(kind, "rg_depot") == 0) reps = mod_links(&stores()[0], att("depot", "les_rg_depot"));
    else
      reps = mod_links(&mod_links(&m_.presentation, att("repres_zelmor", "les_entite_extern"))[0],
                       att("entite_extern", "les_rg_ent_ext"));
    ASSERT_EQ(reps.size(), 1u);
    bd_value element = get(reps[0], att(kind, "le_rep_graphique"));
    geo_rect r = surf(element);
    // The action keeps the addresses of locals such as r and the colours, which therefore have to
    // outlive the call.
    diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &r, &black, &white, &black, &plain, c};
    drawn += diag_call_method(rel(kind), &reps[0], reinterpret_cast<diag_action *>(&q));
  }
  EXPECT_EQ(drawn, 2);
  HDC d = gfx_dc_lock(dc)->device;
  int black_pixels = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) black_pixels += GetPixel(d, x, y) == RGB(0, 0, 0);
  EXPECT_GT(black_pixels, 300) << "outlines and names";
  // Closed before the bitmap is deleted further down: GDI does not delete a bitmap still selected
  // into a device context.
  gfx_dc_close(&dc);
  mm_unlock(h, 1);
  // A non-empty variable picks another file name, so that run does not overwrite the ordinary
  // picture.
  const char *stress = std::getenv("ZAV_MM_STRESS");
  EXPECT_TRUE(pf_gdi_save_png(bm, stress && *stress ? "model_store_stress.png" : "model_store.png"));
  DeleteObject(bm);
}

}  // namespace
