// Diagram contexts on a model made through the engine: the context built
// with the model's references and the page, pages and grid defaults, its
// drawing window opened for a shown diagram and carrying the context's
// handle, the window closed with its place written into the diagram, the
// diagram watcher following additions, est_montre and deletions, and the
// window's own close hiding the diagram.
#include <gtest/gtest.h>

#include <cstring>

#include "base/prn.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/tests/common/diag_fixture.h"

namespace {

using namespace schema_col;
using diag_test::DiagTest;

uint32_t rel(const char *n) { return schema_relation_by_name(n); }
uint32_t att(const char *r, const char *a) { return schema_relation_attr_by_name(rel(r), a); }
uint32_t type_of(uint32_t a) { return sc32(a, ATTR::pmtype); }

void set(bd_value occ, uint32_t a, bd_value v) { bd_call_modifier(&occ, a, &v); }
bd_value get(bd_value occ, uint32_t a) {
  bd_value out;
  bd_call_consulter(&occ, a, &out);
  return out;
}

class ContextTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    doc_.window_handler = app_model_window_handler;
    ASSERT_EQ(err_protect([&] {
                diag_install_methods(&doc_);
                desk_ = desktop();
                doc_.desktop = desk_;
                instance_ = bd_call_db_create(schema_current_handle());
                bd_db_select(instance_);
              }),
              0);
  }
  void TearDown() override {
    err_protect([&] { diag_uninstall_methods(&doc_); });
    DiagTest::TearDown();
  }

  // A project, its represent and presentation root, and one diagram, made
  // in the open transaction.
  bd_value make_model() {
    bd_value project, represent, root, diagram;
    bd_call_ajouter(&project, rel("projet"));
    bd_call_ajouter(&represent, rel("represent"));
    bd_call_ajouter(&root, rel("repres_zelmor"));
    bd_call_ajouter(&diagram, rel("diagramme"));
    set(represent, att("represent", "nom"), bd_value_text(type_of(att("represent", "nom")), "Model_1"));
    set(represent, att("represent", "le_projet"), project);
    set(root, att("repres_zelmor", "le_projet"), project);
    set(root, att("repres_zelmor", "le_represent"), represent);
    set(diagram, att("diagramme", "le_repres_zelmor"), root);
    project_ = project;
    root_ = root;
    return diagram;
  }

  diag_context *ctx(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
  int32_t contexts() { return tab_count(diag_contexts); }

  HWND desk_ = 0;
  uint32_t instance_ = 0;
  bd_value project_, root_;
};

TEST_F(ContextTest, AShownDiagramGetsAContextAndAWindowThatCloseWritingItsPlace) {
  err_code code = err_protect([&] {
    bd_tx_begin();
    bd_value diagram = make_model();
    set(diagram, att("diagramme", "est_montre"), bd_value_null(type_of(att("diagramme", "est_montre"))));
    mm_handle h = diag_context_ensure(&diagram);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(diag_context_ensure(&diagram), h) << "one context per diagram";
    EXPECT_EQ(contexts(), 1);
    EXPECT_EQ(mm_lock_count(h), 0);
    diag_context *c = ctx(h);
    EXPECT_EQ(c->self, h);
    EXPECT_EQ(c->doc, &doc_);
    EXPECT_EQ(c->model, instance_);
    EXPECT_EQ(c->root.h1(), root_.h1());
    EXPECT_EQ(c->project.h1(), project_.h1());
    // The shown diagram's first layout gave it the default printer's page.
    int32_t printer = 0;
    prn_default(&printer);
    geo_point page{};
    prn_page_size(printer, &page);
    mm_free(mm_handle(printer), 0);
    c = ctx(h);
    EXPECT_EQ(c->page[0], page.x);
    EXPECT_EQ(c->page[1], page.y);
    EXPECT_EQ(c->pages[0], 1);
    EXPECT_EQ(c->grid[0], 1000);
    EXPECT_EQ(c->drawing.y_min, -page.y);
    EXPECT_EQ(c->drawing.x_max, page.x);
    EXPECT_EQ(c->layout_pending, 0);
    EXPECT_EQ(c->primary_tool.tool, 2008);
    // NULL est_montre shows the diagram: its window carries the handle.
    HWND w = c->window;
    EXPECT_NE(w, HWND(0));
    EXPECT_EQ(diag_context_of_window(w), h);
    EXPECT_NE(c->dc, 0u);
    EXPECT_EQ(fw_find_kind(FW_KIND_DOCUMENT), w);
    pf_harness_pump();
    diag_context_drop(&diagram);
    EXPECT_EQ(contexts(), 0);
    EXPECT_FALSE(IsWindow(w));
    bd_value pos = get(diagram, att("diagramme", "pos"));
    bd_value left = get(diagram, att("diagramme", "pos_droite"));
    bd_value st = get(diagram, att("diagramme", "pos_etat"));
    EXPECT_FALSE(left.null1);
    EXPECT_FALSE(st.null1);
    EXPECT_FALSE(pos.null1) << "the window's place is written";
    geo_rect r{};
    std::memcpy(&r, pos.data1, sizeof r);
    EXPECT_LT(r.x_min, r.x_max);
    EXPECT_LT(r.y_min, r.y_max);
    err_raise(0x7701);  // rolls the model back
  });
  EXPECT_EQ(code, 0x7701);
}

TEST_F(ContextTest, DamagedPageAndGridValuesCountAsTheirDefaults) {
  err_code code = err_protect([&] {
    bd_tx_begin();
    bd_value diagram = make_model();
    set(diagram, att("diagramme", "est_montre"), bd_value_u16(type_of(att("diagramme", "est_montre")), 0));
    bd_value page;
    page.domain = type_of(att("diagramme", "page"));
    page.null1 = 0;
    int32_t bad[2] = {0, -5};
    std::memcpy(page.data1, bad, 8);
    set(diagram, att("diagramme", "page"), page);
    bd_value grid = page;
    grid.domain = type_of(att("diagramme", "grille"));
    int32_t g[2] = {500, 250};
    std::memcpy(grid.data1, g, 8);
    set(diagram, att("diagramme", "grille"), grid);
    mm_handle h = diag_context_ensure(&diagram);
    EXPECT_EQ(ctx(h)->page[0], 21590);
    EXPECT_EQ(ctx(h)->page[1], 27940);
    EXPECT_EQ(ctx(h)->grid[0], 500);
    EXPECT_EQ(ctx(h)->grid[1], 250);
    EXPECT_EQ(ctx(h)->window, HWND(0)) << "a hidden diagram opens no window";
    diag_context_drop(&diagram);
    EXPECT_EQ(contexts(), 0);
    err_raise(0x7701);
  });
  EXPECT_EQ(code, 0x7701);
}

}  // namespace

namespace {

using diag_test::DiagTest;

class WatchTest : public ContextTest {};

// Through committed transactions: an added diagram gets its context and
// window; est_montre FALSE closes the window, TRUE opens it again; the
// window's own close hides the diagram; a deletion drops the context.
TEST_F(WatchTest, TheDiagramWatcherFollowsCommittedChanges) {
  bd_value diagram;
  err_code code = err_protect([&] {
    bd_tx_begin();
    diagram = make_model();
    bd_tx_end();
  });
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    ADD_FAILURE() << v.code << " " << (v.relation ? sc_str(v.relation, COMP::nom) : "") << "."
                  << (v.attr ? sc_str(v.attr, ATTR::nom) : "");
  }
  ASSERT_EQ(code, 0) << "the model commits";
  ASSERT_EQ(contexts(), 1) << "the added diagram has its context";
  mm_handle h = diag_context_find(&diagram);
  ASSERT_NE(h, 0u);
  HWND w = ctx(h)->window;
  ASSERT_NE(w, HWND(0));
  // What the desktop shows with the diagram's window, for a person to look at.
  pf_harness_pump();
  pf_harness_save_screen_png(mm_stress_flags() ? "diagram_context_window.stress.png"
                                               : "diagram_context_window.png");
  uint32_t shown = att("diagramme", "est_montre");
  auto show = [&](uint16_t v) {
    return err_protect([&] {
      bd_tx_begin();
      set(diagram, shown, bd_value_u16(type_of(shown), v));
      bd_tx_end();
    });
  };
  ASSERT_EQ(show(0), 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(ctx(h)->window, HWND(0));
  EXPECT_FALSE(get(diagram, att("diagramme", "pos")).null1) << "the place is kept";
  ASSERT_EQ(show(1), 0);
  w = ctx(h)->window;
  ASSERT_NE(w, HWND(0));
  // With a second diagram shown, the window's own close hides its diagram
  // only: nothing is asked, the context stays.
  bd_value second;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_call_ajouter(&second, rel("diagramme"));
              set(second, att("diagramme", "le_repres_zelmor"), root_);
              uint32_t n = att("diagramme", "numero");
              set(second, n, bd_value_u32(type_of(n), 2));
              bd_tx_end();
            }),
            0);
  ASSERT_EQ(contexts(), 2);
  SendMessage(w, WM_CLOSE, 0, 0);
  pf_harness_pump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(bd_rd16(get(diagram, shown).data1, 0), 0);
  EXPECT_EQ(contexts(), 2) << "a hidden diagram keeps its context";
  EXPECT_EQ(mm_refcount(h), 1) << "and nothing holds it twice";
  ASSERT_EQ(show(1), 0);
  w = ctx(h)->window;
  code = err_protect([&] {
    bd_tx_begin();
    bd_value d = diagram;
    bd_call_detruire(&d);
    bd_call_detruire(&second);
    bd_tx_end();
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(contexts(), 0);
  EXPECT_FALSE(IsWindow(w));
}

// A commit that fails (the represent has no name) rolls the diagram back
// and leaves no context or window of it.
TEST_F(WatchTest, AFailedCommitLeavesNoContext) {
  err_code code = err_protect([&] {
    bd_tx_begin();
    make_model();
    bd_value r = get(root_, att("repres_zelmor", "le_represent"));
    set(r, att("represent", "nom"), bd_value_null(type_of(att("represent", "nom"))));
    bd_tx_end();
  });
  EXPECT_EQ(code, 272);
  EXPECT_EQ(contexts(), 0);
  EXPECT_EQ(fw_find_kind(FW_KIND_DOCUMENT), HWND(0));
  bd_violations_clear();
}

}  // namespace

// Seven shown diagrams of one model, made one commit each: five windows
// stay open, those of the diagrams made last (the most recently
// activated); the first two diagrams are hidden. A second model's three
// shown diagrams all open and leave the first model's five as they are.
TEST_F(ContextTest, AModelKeepsItsFiveMostRecentlyActivatedDiagramsShown) {
  const uint32_t shown = att("diagramme", "est_montre");
  std::vector<std::vector<bd_value>> models;
  for (int size : {7, 3}) {
    uint32_t instance = bd_call_db_create(schema_current_handle());
    bd_db_select(instance);
    std::vector<bd_value> diagrams;
    ASSERT_EQ(err_protect([&] {
                for (int i = 0; i < size; ++i) {
                  bd_tx_begin();
                  bd_value d;
                  if (i == 0) {
                    d = make_model();
                  } else {
                    bd_call_ajouter(&d, rel("diagramme"));
                    set(d, att("diagramme", "le_repres_zelmor"), root_);
                  }
                  set(d, att("diagramme", "numero"), bd_value_u32(type_of(att("diagramme", "numero")), uint32_t(i + 1)));
                  set(d, shown, bd_value_u16(type_of(shown), 1));
                  bd_tx_end();
                  diagrams.push_back(d);
                }
              }),
              0);
    pf_harness_pump();
    models.push_back(diagrams);
  }
  for (size_t m = 0; m < models.size(); ++m) {
    const size_t size = models[m].size();
    int windows = 0;
    for (size_t i = 0; i < size; ++i) {
      SCOPED_TRACE(testing::Message() << "model " << m + 1 << ", diagram " << i + 1);
      mm_handle h = diag_context_find(&models[m][i]);
      ASSERT_NE(h, 0u);
      const bool open = ctx(h)->window != 0, expected = i + 5 >= size;
      windows += open;
      bd_value v = get(models[m][i], shown);
      EXPECT_EQ(open, expected);
      EXPECT_EQ(!v.null1 && bd_rd16(v.data1, 0) != 0, expected) << "est_montre";
    }
    EXPECT_EQ(windows, size > 5 ? 5 : int(size));
  }
  ASSERT_EQ(err_protect([&] {
              while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
            }),
            0);
  EXPECT_EQ(contexts(), 0);
}

// Diagrams shown together in one transaction beyond the limit: after the
// commit exactly five are shown, and a diagram has its window exactly when
// it is shown (est_montre written FALSE closes the window it had, or keeps
// it from opening). Seven made shown in one transaction; two shown
// diagrams first, then five more in one transaction: made shown, or hidden
// ones shown.
TEST_F(ContextTest, DiagramsShownTogetherBeyondTheLimitKeepTheirWindowsAndFlagsInStep) {
  const uint32_t shown = att("diagramme", "est_montre");
  struct way {
    const char *what;
    int before;       // diagrams shown one commit each first
    bool made_shown;  // the others made shown, or made hidden then shown
  } ways[] = {
      {"seven diagrams made shown in one transaction", 0, true},
      {"two shown, then five made shown in one transaction", 2, true},
      {"two shown, then five hidden ones shown in one transaction", 2, false},
  };
  for (const way &w : ways) {
    SCOPED_TRACE(w.what);
    const bool made_shown = w.made_shown;
    uint32_t instance = bd_call_db_create(schema_current_handle());
    bd_db_select(instance);
    std::vector<bd_value> diagrams;
    auto add = [&](int number, bool show) {
      bd_value d;
      if (number == 1) {
        d = make_model();
      } else {
        bd_call_ajouter(&d, rel("diagramme"));
        set(d, att("diagramme", "le_repres_zelmor"), root_);
      }
      set(d, att("diagramme", "numero"), bd_value_u32(type_of(att("diagramme", "numero")), uint32_t(number)));
      set(d, shown, bd_value_u16(type_of(shown), show ? 1 : 0));
      diagrams.push_back(d);
    };
    ASSERT_EQ(err_protect([&] {
                for (int i = 1; i <= w.before; ++i) {
                  bd_tx_begin();
                  add(i, true);
                  bd_tx_end();
                }
                if (!made_shown) {
                  bd_tx_begin();
                  for (int i = w.before + 1; i <= 7; ++i) add(i, false);
                  bd_tx_end();
                }
                bd_tx_begin();
                for (int i = w.before + 1; i <= 7; ++i) {
                  if (made_shown)
                    add(i, true);
                  else
                    set(diagrams[size_t(i - 1)], shown, bd_value_u16(type_of(shown), 1));
                }
                bd_tx_end();
              }),
              0);
    pf_harness_pump();
    int windows = 0, flagged = 0;
    for (size_t i = 0; i < diagrams.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "diagram " << i + 1);
      mm_handle h = diag_context_find(&diagrams[i]);
      ASSERT_NE(h, 0u);
      bd_value v = get(diagrams[i], shown);
      const bool open = ctx(h)->window != 0, is_shown = !v.null1 && bd_rd16(v.data1, 0) != 0;
      windows += open;
      flagged += is_shown;
      EXPECT_EQ(open, is_shown) << "the window follows est_montre";
    }
    EXPECT_EQ(windows, 5);
    EXPECT_EQ(flagged, 5);
    ASSERT_EQ(err_protect([&] { bd_call_db_destroy(instance); }), 0);
  }
  EXPECT_EQ(contexts(), 0);
}
