// Defaults of new projects, represents, presentation roots and diagrams
// written in the commit that adds them; a new diagram's 24 fonts; font,
// grid and page-break changes reaching the context; a changed save
// password asked again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_set.h"
#include "model/app_doc.h"
#include "model/app_run.h"
#include "platform/harness.h"
#include "presentation/diag_context.h"
#include "presentation/diag_defaults.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using diag_test::att;
using diag_test::DiagTest;
using diag_test::get;
using diag_test::rel;
using diag_test::set;
using diag_test::type_of;

std::string text(bd_value v) {
  if (v.null1) return "<NULL>";
  char buf[256] = {};
  bd_value_to_text(buf, &v, 0);
  return buf;
}

class DefaultsTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    if (HasFatalFailure()) return;
    start_presentation();
    app_install_global_triggers();
  }
  void TearDown() override {
    app_remove_global_triggers();
    stop_presentation();
    DiagTest::TearDown();
  }

  struct model {
    uint32_t instance = 0;
    bd_value project, represent, root;
    std::vector<bd_value> diagrams;
  };
  // A new instance with a project, represent, root and n diagrams, linked
  // and committed with nothing else written; project_name, when given, is
  // the project's name.
  model make(int n, const char *project_name = nullptr, int est_diagramme = -1, const char *name = nullptr) {
    model m;
    m.instance = bd_call_db_create(schema_current_handle());
    bd_db_select(m.instance);
    err_code code = err_protect([&] {
      bd_tx_begin();
      bd_call_ajouter(&m.project, rel("projet"));
      bd_call_ajouter(&m.represent, rel("represent"));
      bd_call_ajouter(&m.root, rel("repres_zelmor"));
      if (project_name)
        set(m.project, att("projet", "nom"), bd_value_text(type_of(att("projet", "nom")), project_name));
      if (est_diagramme >= 0)
        set(m.root, att("repres_zelmor", "est_diagramme"),
            bd_value_u16(type_of(att("repres_zelmor", "est_diagramme")), uint16_t(est_diagramme)));
      if (name) set(m.represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), name));
      set(m.represent, att("represent", "le_projet"), m.project);
      set(m.root, att("repres_zelmor", "le_projet"), m.project);
      set(m.root, att("repres_zelmor", "le_represent"), m.represent);
      for (int i = 0; i < n; ++i) {
        bd_value d;
        bd_call_ajouter(&d, rel("diagramme"));
        set(d, att("diagramme", "le_repres_zelmor"), m.root);
        m.diagrams.push_back(d);
      }
      bd_tx_end();
    });
    EXPECT_EQ(code, 0) << "the model commits";
    for (int32_t i = 0; i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << v.code << " " << (v.relation ? sc_str(v.relation, schema_col::COMP::nom) : "") << "."
                    << (v.attr ? sc_str(v.attr, schema_col::ATTR::nom) : "");
    }
    return m;
  }
  bd_value add_diagram(const model &m, int numero) {
    bd_db_select(m.instance);
    bd_value d;
    EXPECT_EQ(err_protect([&] {
                bd_tx_begin();
                bd_call_ajouter(&d, rel("diagramme"));
                set(d, att("diagramme", "le_repres_zelmor"), m.root);
                if (numero >= 0)
                  set(d, att("diagramme", "numero"), bd_value_u32(type_of(att("diagramme", "numero")), uint32_t(numero)));
                bd_tx_end();
              }),
              0);
    return d;
  }
  diag_context *ctx_of(const bd_value &diagram) {
    mm_handle h = diag_context_find(&diagram);
    return h ? static_cast<diag_context *>(mm_deref(h, 0)) : nullptr;
  }
  uint32_t u32(bd_value occ, const char *r, const char *a) {
    bd_value v = get(occ, att(r, a));
    return v.null1 ? 0xFFFFFFFFu : bd_rd32(v.data1, 0);
  }
  int flag(bd_value occ, const char *r, const char *a) {
    bd_value v = get(occ, att(r, a));
    return v.null1 ? -1 : bd_rd16(v.data1, 0);
  }
};

// Names from the count of open instances, skipping those another open
// model uses; the root's and the diagram's values; the dates.
TEST_F(DefaultsTest, NewModelsGetUniqueNamesAndTheirDefaults) {
  const bool metric = env_is_metric() != 0;
  model a = make(1, "Project2");
  bd_db_select(a.instance);
  EXPECT_EQ(text(get(a.project, att("projet", "nom"))), "Project2") << "a given name stays";
  EXPECT_EQ(text(get(a.represent, att("represent", "nom"))), "Model_1");
  EXPECT_EQ(text(get(a.represent, att("represent", "version"))), "1.0");
  EXPECT_EQ(text(get(a.represent, att("represent", "formalisme"))), "ZAV");
  EXPECT_FALSE(get(a.represent, att("represent", "date_creation")).null1);
  EXPECT_FALSE(get(a.project, att("projet", "date_modif")).null1);
  EXPECT_EQ(flag(a.root, "repres_zelmor", "unite_mesure"), metric ? 1 : 2);
  EXPECT_EQ(flag(a.root, "repres_zelmor", "mp_prem_sauve"), 1);
  EXPECT_EQ(u32(a.root, "repres_zelmor", "nb_modif"), 0u);
  EXPECT_EQ(flag(a.root, "repres_zelmor", "est_diagramme"), 1);
  EXPECT_EQ(flag(a.root, "repres_zelmor", "s_couleur_imp"), 0);
  EXPECT_EQ(flag(a.root, "repres_zelmor", "s_cadre_imp"), 0);
  const bd_value &d = a.diagrams[0];
  EXPECT_EQ(u32(d, "diagramme", "numero"), 1u);
  EXPECT_EQ(u32(d, "diagramme", "no_rg"), 0u);
  EXPECT_EQ(flag(d, "diagramme", "est_montre"), 1);
  EXPECT_EQ(flag(d, "diagramme", "page_montre"), 0);
  EXPECT_EQ(flag(d, "diagramme", "grille_active"), 0);
  EXPECT_EQ(flag(d, "diagramme", "grille_montre"), 0);
  bd_value g = get(d, att("diagramme", "grille"));
  ASSERT_FALSE(g.null1);
  int32_t grid[2];
  std::memcpy(grid, g.data1, 8);
  EXPECT_EQ(grid[0], metric ? 1000 : 2540);
  EXPECT_EQ(grid[1], grid[0]);

  // Two instances open: the first free number from 2 is 3 for the project
  // (the other model has Project2), 2 for the model.
  model b = make(1);
  bd_db_select(b.instance);
  EXPECT_EQ(text(get(b.project, att("projet", "nom"))), "Project3");
  EXPECT_EQ(text(get(b.represent, att("represent", "nom"))), "Model_2");
}

// A represent that is not the role of a diagram presentation keeps its
// attributes NULL (its name, mandatory, is given).
TEST_F(DefaultsTest, OnlyADiagramPresentationsRepresentGetsTexts) {
  model m = make(0, nullptr, 0, "Named");
  bd_db_select(m.instance);
  EXPECT_EQ(flag(m.root, "repres_zelmor", "est_diagramme"), 0) << "a given FALSE stays";
  for (const char *a : {"version", "formalisme", "date_creation", "date_modif"})
    EXPECT_TRUE(get(m.represent, att("represent", a)).null1) << a;
  // A represent with no root at all.
  bd_value lone;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_call_ajouter(&lone, rel("represent"));
              set(lone, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "Lone"));
              set(lone, att("represent", "le_projet"), m.project);
              bd_tx_end();
            }),
            0);
  EXPECT_TRUE(get(lone, att("represent", "version")).null1);
}

// numero: one above the highest of the model (1, 2, 7 give 8); each new
// diagram has its 24 Helv 8 fonts, the context follows font and grid
// changes.
TEST_F(DefaultsTest, DiagramsAreNumberedAndGetTheirFonts) {
  model m = make(0);
  add_diagram(m, 1);
  add_diagram(m, 2);
  add_diagram(m, 7);
  bd_value d = add_diagram(m, -1);
  EXPECT_EQ(u32(d, "diagramme", "numero"), 8u);
  // The fonts: 22001..22023 then 22000, each Helv 8 and linked to the model.
  std::vector<uint16_t> numbers;
  bd_link_cursor c;
  bd_value f;
  ASSERT_TRUE(bd_link_open(&c, 0, &d, att("diagramme", "les_fonte"), &f));
  while (bd_link_next(&c)) {
    numbers.push_back(uint16_t(flag(f, "fonte", "numero")));
    bd_value v = get(f, att("fonte", "fonte"));
    ASSERT_FALSE(v.null1);
    uint32_t face = 0;
    uint16_t size = 0;
    std::memcpy(&face, v.data1, 4);
    std::memcpy(&size, v.data1 + 4, 2);
    EXPECT_STREQ(static_cast<const char *>(mm_deref(face, 0)), "Helv");
    EXPECT_EQ(size, 8);
    EXPECT_EQ(get(f, att("fonte", "le_repres_zelmor")).h1(), m.root.h1());
  }
  bd_link_close(&c);
  ASSERT_EQ(numbers.size(), 24u);
  for (uint16_t i = 0; i < 23; ++i) EXPECT_EQ(numbers[i], 22001 + i);
  EXPECT_EQ(numbers[23], 22000);

  // Font 22000 at 12 points and a 500 x 250 grid reach the context.
  diag_context *x = ctx_of(d);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              ASSERT_TRUE(bd_link_open(&c, 0, &d, att("diagramme", "les_fonte"), &f));
              while (bd_link_next(&c)) {
                if (flag(f, "fonte", "numero") != 22000) continue;
                bd_value v = get(f, att("fonte", "fonte"));
                uint16_t size = 12;
                std::memcpy(v.data1 + 4, &size, 2);
                bd_value_data_addref(&v);
                set(f, att("fonte", "fonte"), v);
              }
              bd_link_close(&c);
              bd_value g;
              g.domain = type_of(att("diagramme", "grille"));
              g.null1 = 0;
              int32_t pair[2] = {500, 250};
              std::memcpy(g.data1, pair, 8);
              set(d, att("diagramme", "grille"), g);
              set(d, att("diagramme", "page_montre"), bd_value_u16(type_of(att("diagramme", "page_montre")), 1));
              bd_tx_end();
            }),
            0);
  x = ctx_of(d);
  EXPECT_EQ(x->current_font.size, 12);
  EXPECT_STREQ(x->current_font.face, "Helv");
  EXPECT_EQ(x->grid[0], 500);
  EXPECT_EQ(x->grid[1], 250);
  EXPECT_EQ(x->page_breaks_shown, 1);
}

// A save password given in this run is asked again once it changes, and
// once the first-save flag is set again.
TEST_F(DefaultsTest, AChangedSavePasswordIsAskedAgain) {
  model m = make(1);
  bd_db_select(m.instance);
  diag_context *x = ctx_of(m.diagrams[0]);
  ASSERT_NE(x, nullptr);
  auto given = [&] { return (ctx_of(m.diagrams[0])->flags & DIAG_CTX_PASSWORD) != 0; };
  auto write = [&](const char *a, bd_value v) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                set(m.root, att("repres_zelmor", a), v);
                bd_tx_end();
              }),
              0);
  };
  x->flags |= DIAG_CTX_PASSWORD;
  write("mp_prem_sauve", bd_value_u16(type_of(att("repres_zelmor", "mp_prem_sauve")), 0));
  EXPECT_TRUE(given()) << "clearing the first-save flag keeps the password given";
  write("mp_prem_sauve", bd_value_u16(type_of(att("repres_zelmor", "mp_prem_sauve")), 1));
  EXPECT_FALSE(given());
  ctx_of(m.diagrams[0])->flags |= DIAG_CTX_PASSWORD;
  write("mot_passe_maj", bd_value_text(type_of(att("repres_zelmor", "mot_passe_maj")), "x"));
  EXPECT_FALSE(given()) << "a new save password is asked at the next save";
}

}  // namespace
