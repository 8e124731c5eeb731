// The click tests' fixture: one shown diagram of 2 x 2 letter pages in a
// drawing window, with helpers that add figures and lines through the
// creation programs and inject clicks and drags at world points; a
// recording method of rg_figure and a recording tool hook.
#pragma once


#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base/gfx_dc.h"
#include "base/tab.h"
#include "framework/fw_list.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "base/mm.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_grid.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_method.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"
#include "presentation/diag_zoom.h"
#include "presentation/tests/common/diag_fixture.h"
#include "presentation/tests/common/diag_model.h"

namespace click_test {

using namespace schema_col;
using diag_test::att;
using diag_test::DiagTest;
using diag_test::rect_of;
using diag_test::set;
using diag_test::type_of;

inline bd_value pair(uint32_t a, int32_t x, int32_t y) {
  bd_value v = bd_value_null(type_of(a));
  v.null1 = 0;
  int32_t p[2] = {x, y};
  std::memcpy(v.data1, p, 8);
  return v;
}
inline bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

// The recording method of rg_figure: action 13 is remembered, every action
// goes on to the presentation's own method.
inline std::vector<diag_action_specify> g_specified;
inline int16_t recording_figure_method(bd_value *occ, diag_action *a) {
  if (a->code == DIAG_ACT_SPECIFY) {
    g_specified.push_back(*reinterpret_cast<diag_action_specify *>(a));
    return 1;
  }
  return diag_rg_figure_method(occ, a);
}

// The recording tool hook.
struct applied {
  geo_point point;
  int16_t keys;
  diag_tool tool;
};
inline std::vector<applied> g_applied;
inline void recording_tool_action(diag_context *, const geo_point *p, int16_t keys, diag_tool tool) {
  g_applied.push_back({*p, keys, tool});
}

class ClickTest : public DiagTest {
 protected:
  void SetUp() override {
    DiagTest::SetUp();
    g_specified.clear();
    g_applied.clear();
    doc_.window_handler = app_model_window_handler;
    ASSERT_EQ(err_protect([&] {
                diag_install_methods(&doc_);
                doc_.desktop = desktop();
                bd_db_select(bd_call_db_create(schema_current_handle()));
              }),
              0);
    open();
  }
  void TearDown() override {
    diag_set_method(schema_relation_by_name("rg_figure"), diag_rg_figure_method);
    pf_harness_key_up(VK_SHIFT);
    pf_harness_key_up(VK_CONTROL);
    pf_harness_key_up(VK_MENU);
    if (!diagram_.null1) {
      EXPECT_EQ(err_protect([&] {
                  bd_tx_begin();
                  bd_call_detruire(&diagram_);
                  bd_tx_end();
                }),
                0);
    }
    EXPECT_EQ(bd_ws.depth, 0) << "no transaction left open";
    err_protect([&] { diag_uninstall_methods(&doc_); });
    DiagTest::TearDown();
  }

  // One shown diagram of 2 x 2 letter pages, no grid snapping, laid out.
  void open() {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                diagram_ = diag_test::make_model();
                set(diagram_, att("diagramme", "page"), pair(att("diagramme", "page"), 21590, 27940));
                set(diagram_, att("diagramme", "nb_page"), pair(att("diagramme", "nb_page"), 2, 2));
                uint32_t ga = att("diagramme", "grille_active");
                set(diagram_, ga, bd_value_u16(type_of(ga), 0));
                bd_tx_end();
              }),
              0);
    ctx_ = diag_context_find(&diagram_);
    ASSERT_NE(ctx_, 0u);
    window_ = c()->window;
    ASSERT_NE(window_, HWND(0));
    pf_harness_pump();
  }
  diag_context *c() { return static_cast<diag_context *>(mm_deref(ctx_, 0)); }

  void tx(const std::function<void()> &f) {
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                f();
                bd_tx_end();
              }),
              0);
  }
  // A figure of the category in r, committed: its rep_graphique (and role).
  bd_value add_figure(const geo_rect &r, uint16_t category = DIAG_BOX_RECTANGLE, bd_value *role = nullptr) {
    bd_value rep, rg;
    tx([&] {
      bd_value root = c()->root, d = diagram_, fig;
      bd_value cat = bd_value_u16(type_of(att("figure", "categorie")), category);
      bd_value surf = bd_value_null(type_of(att("rep_graphique", "surf")));
      surf.null1 = 0;
      std::memcpy(surf.data1, &r, sizeof r);
      qp_open(creation_query(5), &fig, &root, &cat);
      qp_open(creation_query(0), &rep, &root, &d, &surf);
      qp_open(creation_query(4), &rg, &root, &rep, &fig);
    });
    if (role) *role = rg;
    return rep;
  }
  // A free line of the category (a polyline by default) through the
  // points, committed.
  bd_value add_line(std::vector<diag_point> pts, uint16_t category = 0) {
    bd_value rep;
    tx([&] {
      bd_value root = c()->root, d = diagram_, line, rg;
      bd_value cat = bd_value_u16(type_of(att("ligne", "categorie")), category);
      geo_rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
      for (auto &p : pts) {
        r.x_min = std::min(r.x_min, p.x);
        r.x_max = std::max(r.x_max, p.x);
        r.y_min = std::min(r.y_min, p.y);
        r.y_max = std::max(r.y_max, p.y);
      }
      bd_value surf = bd_value_null(type_of(att("rep_graphique", "surf")));
      surf.null1 = 0;
      std::memcpy(surf.data1, &r, sizeof r);
      mm_handle block = diag_points_make(pts.data(), uint16_t(pts.size()));
      bd_value points;
      points.domain = type_of(att("rg_ligne", "les_points"));
      points.null1 = 0;
      points.set_h1(block);
      qp_open(creation_query(2), &line, &root, &cat);
      qp_open(creation_query(0), &rep, &root, &d, &surf);
      qp_open(creation_query(1), &rg, &root, &points, &rep, &line);
    });
    return rep;
  }
  bool selected(const bd_value &rep) {
    bd_value out, r = rep;
    bd_call_consulter(&r, att("rep_graphique", "est_select"), &out);
    return !out.null1 && bd_rd16(out.data1, 0) != 0;
  }
  geo_rect surf(const bd_value &rep) {
    bd_value out, r = rep;
    bd_call_consulter(&r, att("rep_graphique", "surf"), &out);
    return rect_of(out);
  }
  void deselect_all() {
    tx([&] {
      bd_value d = diagram_, f = bd_std_values.bool_false;
      qp_open(diag_query(DIAG_Q_SELECT_ALL), &d, &f);
    });
    pf_harness_pump();
  }
  // The client pixel that shows a world point, the screen point of it, and
  // the world point a click on that pixel reports.
  POINT client(int32_t x, int32_t y) {
    geo_point p{x, y};
    int16_t px = 0, py = 0;
    gfx_dc_lock dc(int32_t(c()->dc));
    gfx_point_to_device(dc.dc, &p, &px, &py);
    return POINT{px, py};
  }
  POINT screen(int32_t x, int32_t y) {
    POINT p = client(x, y);
    ClientToScreen(window_, &p);
    return p;
  }
  geo_point world_at(POINT client_pixel) {
    geo_point p{};
    gfx_dc_lock dc(int32_t(c()->dc));
    gfx_point_from_device(dc.dc, &p, int16_t(client_pixel.x), int16_t(client_pixel.y));
    return p;
  }
  // A left click at a world point with the keys held (VK codes).
  void click(int32_t x, int32_t y, std::vector<int> keys = {}) {
    RECT cr{};
    GetClientRect(window_, &cr);
    POINT cp = client(x, y);
    ASSERT_TRUE(cp.x >= 0 && cp.y >= 0 && cp.x < cr.right && cp.y < cr.bottom)
        << x << "," << y << " is not shown: the client is " << cr.right << " x " << cr.bottom << " pixels, "
        << c()->client[0] << " x " << c()->client[1] << " world units";
    for (int k : keys) pf_harness_key_down(k);
    POINT s = screen(x, y);
    pf_harness_click(s.x, s.y);
    pf_harness_pump();
    for (int k : keys) pf_harness_key_up(k);
    // Past the double-click time, so that the next click is a click.
    pf_harness_advance(1000);
    pf_harness_pump();
  }
  // A drag from one world point to another (pressed, moved in two steps,
  // released), pumped once everything is queued.
  void drag(geo_point from, geo_point to) {
    POINT a = screen(from.x, from.y), b = screen(to.x, to.y);
    pf_harness_mouse_down(a.x, a.y);
    pf_harness_mouse_move((a.x + b.x) / 2, (a.y + b.y) / 2);
    pf_harness_mouse_move(b.x, b.y);
    pf_harness_mouse_up(b.x, b.y);
    pf_harness_pump();
    pf_harness_advance(1000);
    pf_harness_pump();
  }

  bd_value diagram_;
  mm_handle ctx_ = 0;
  HWND window_ = 0;
};

}  // namespace click_test
