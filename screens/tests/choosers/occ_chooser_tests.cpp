// Occurrence choosers and occurrence lists on the mini schema: the chooser
// dialogs driven by injected clicks and keys, the default row and column
// programs, exclusions, formats, filters, grouped rows, column layout,
// caller's row tables and the links added for a choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/gfx.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/tests/common/bd_fixture.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "screens/occ_chooser.h"
#include "screens/tests/common/screens_ui_fixture.h"

using namespace schema_col;

namespace {

// The handler of DIALOG 7520: its lists draw and go with the dialog.
int16_t lists_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_LISTE_DESSINE:
      occ_list_draw_item(dialog, msg);
      return 1;
    case FM_DETRUIRE:
      occ_list_destroy(dialog, 10);
      occ_list_destroy(dialog, 13);
      return 1;
    default:
      return 0;
  }
}

bool stressed() {
  const char *s = std::getenv("ZAV_MM_STRESS");
  return s && *s;
}

std::string png_name(const char *base) { return std::string(base) + (stressed() ? "_stress.png" : ".png"); }

class chooser_test : public screens_ui_fixture {
 protected:
  void SetUp() override {
    screens_ui_fixture::SetUp();
    if (HasFatalFailure()) return;
    T = rel("t");
    U = rel("u");
    bd_tx_begin();
    bd_value p;
    bd_call_ajouter(&p, rel("projet"));
    projet_ = p.h1();
    write(projet_, attr(rel("projet"), "nom"), text("P1"));
    t1_ = make_t("alpha", 7, 1);
    t2_ = make_t("beta", 8, 0);
    t3_ = make_t("gamma", 9, 1);
    write(t1_, attr(T, "texte"), text("a text", VAL_TEXTE));
    write(t1_, attr(T, "pwd"), text("secret", VAL_CODE));
    u_zz_ = make_u(t1_, "zz");
    u_aa_ = make_u(t1_, "aa");
    u_bb_ = make_u(t2_, "bb");
    bd_tx_end();
  }
  mm_handle make_t(const char *code, uint32_t num, uint16_t etat) {
    bd_value o;
    bd_call_ajouter(&o, T);
    write(o.h1(), attr(T, "code"), text(code));
    write(o.h1(), attr(T, "num"), u32(num, VAL_DINT));
    write(o.h1(), attr(T, "etat"), u16(etat));
    write(o.h1(), attr(T, "le_projet"), occ(projet_));
    return o.h1();
  }
  mm_handle make_u(mm_handle t, const char *nom) {
    bd_value o;
    bd_call_ajouter(&o, U);
    write(o.h1(), attr(U, "nom"), text(nom));
    write(o.h1(), attr(U, "le_t"), occ(t));
    return o.h1();
  }
  void write(mm_handle h, uint32_t a, bd_value v) {
    bd_value o = occ(h);
    bd_call_modifier(&o, a, &v);
  }

  // The chooser dialog open now.
  static HWND chooser() { return fw_find_kind(FW_KIND_DIALOG); }
  // A click on row k of the dialog's list (client coordinates).
  static void click_row(HWND dialog, int16_t id, int k) {
    HWND list = dlg_item(dialog, id);
    int h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    pf_harness_click_client(list, 10, k * h + h / 2);
  }
  static std::vector<int32_t> selected(HWND dialog, int16_t id) {
    std::vector<int32_t> out;
    int32_t k = -1;
    while (lst_next_selected(dialog, id, k, &k)) out.push_back(k);
    return out;
  }
  static bool enabled(HWND dialog, int16_t id) { return IsWindowEnabled(dlg_item(dialog, id)) != 0; }
  // Every row's texts, columns joined by "|".
  static std::vector<std::string> rows_text(HWND dialog, int16_t id) {
    std::vector<std::string> out;
    int32_t n = 0;
    lst_get_count(dialog, id, &n);
    uint16_t cols = occ_list_column_count(dialog, id);
    for (int32_t r = 0; r < n; ++r) {
      std::string line;
      for (uint16_t c = 1; c < cols; ++c) {
        char buf[VAL_TEXT_SIZE];
        occ_list_cell_text(dialog, id, r, c, buf);
        if (c > 1) line += "|";
        line += buf;
      }
      out.push_back(line);
    }
    return out;
  }
  std::vector<mm_handle> table_of(mm_handle t) {
    std::vector<mm_handle> out;
    for (int32_t i = 0, n = t ? tab_count(t) : 0; i < n; ++i) {
      uint32_t h = 0;
      tab_read(t, i, &h, 1);
      out.push_back(h);
    }
    return out;
  }
  HWND lists_dialog() {
    HWND d = 0;
    fw_open_dialog(&d, desk_, 7520, 0, lists_handler, 0, 0);
    pf_harness_pump();
    return d;
  }

  uint32_t T = 0, U = 0;
  mm_handle projet_ = 0, t1_ = 0, t2_ = 0, t3_ = 0, u_zz_ = 0, u_aa_ = 0, u_bb_ = 0;
};

// The single chooser over every t: the key's columns (the project's name
// through the parent link, then the code), OK disabled until a row is
// clicked, the clicked occurrence given back.
TEST_F(chooser_test, ChooseOneByClickAndOk) {
  occ_list_params p{};
  p.relation = "t";
  steps_.push_back([&] {
    HWND d = chooser();
    ASSERT_NE(d, HWND(0));
    char prompt[64];
    dlg_get_text(d, 3, prompt, sizeof prompt);
    EXPECT_STREQ(prompt, "Choose one:");
    EXPECT_EQ(rows_text(d, 4), (std::vector<std::string>{"P1|alpha", "P1|beta", "P1|gamma"}));
    EXPECT_FALSE(enabled(d, 1));
    click_row(d, 4, 1);
  });
  steps_.push_back([&] {
    HWND d = chooser();
    EXPECT_EQ(selected(d, 4), std::vector<int32_t>{1});
    EXPECT_TRUE(enabled(d, 1));
    EXPECT_TRUE(pf_harness_save_png(d, png_name("occ_chooser_one").c_str()));
    pf_harness_key(VK_RETURN);
  });
  bd_value out = occ(t3_);
  EXPECT_EQ(occ_choose_one(&out, &p), 1);
  EXPECT_EQ(out.null1, 0);
  EXPECT_EQ(out.h1(), t2_);
  EXPECT_EQ(out.domain, dom(VAL_CONN_1));
  EXPECT_EQ(chooser(), HWND(0));
}

// Cancel, Escape, or OK pressed while nothing may be chosen give NULL and
// 0; a double click on a row of the single chooser chooses it.
TEST_F(chooser_test, CancelledChoosersGiveNothing) {
  occ_list_params p{};
  p.relation = "t";
  auto cancel = [] {
    HWND b = dlg_item(chooser(), 2);
    RECT r;
    GetClientRect(b, &r);
    pf_harness_click_client(b, r.right / 2, r.bottom / 2);
  };
  struct kase {
    const char *name;
    std::vector<std::function<void()>> steps;
    int32_t count;
    mm_handle chosen;
  } cases[] = {
      {"Cancel after a click", {[] { click_row(chooser(), 4, 0); }, cancel}, 0, 0},
      {"Escape", {[] { pf_harness_key(VK_ESCAPE); }}, 0, 0},
      {"Enter with OK disabled, then Escape",
       {[] { pf_harness_key(VK_RETURN); }, [] { pf_harness_key(VK_ESCAPE); }}, 0, 0},
      {"double click", {[] { click_row(chooser(), 4, 2); click_row(chooser(), 4, 2); }}, 1, t3_},
  };
  for (kase &c : cases) {
    SCOPED_TRACE(c.name);
    for (auto &step : c.steps) steps_.push_back(step);
    bd_value out = occ(t1_);
    EXPECT_EQ(occ_choose_one(&out, &p), c.count);
    if (c.count) {
      EXPECT_EQ(out.null1, 0);
      EXPECT_EQ(out.h1(), c.chosen);
    } else {
      EXPECT_NE(out.null1, 0);
    }
    EXPECT_EQ(chooser(), HWND(0));
    steps_.clear();
  }
}

// The multiple chooser: rows chosen with Shift and Control clicks come back
// in row order in a table of the caller's; a double click acts as OK with
// the selection as it stands; nothing chosen gives no table.
TEST_F(chooser_test, ChooseManyWithSelectionAndDoubleClick) {
  occ_list_params p{};
  p.relation = "t";
  steps_.push_back([&] {
    HWND d = chooser();
    char prompt[64];
    dlg_get_text(d, 3, prompt, sizeof prompt);
    EXPECT_STREQ(prompt, "Choose zero, one or more:");
    EXPECT_TRUE(enabled(d, 1));
    click_row(d, 4, 2);
  });
  steps_.push_back([&] {
    pf_harness_key_down(VK_CONTROL);
    click_row(chooser(), 4, 0);
    pf_harness_key_up(VK_CONTROL);
  });
  steps_.push_back([&] {
    HWND d = chooser();
    EXPECT_EQ(selected(d, 4), (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(pf_harness_save_png(d, png_name("occ_chooser_many").c_str()));
    pf_harness_key(VK_RETURN);
  });
  mm_handle table = 0;
  EXPECT_EQ(occ_choose_many(&table, &p), 2);
  EXPECT_EQ(table_of(table), (std::vector<mm_handle>{t1_, t3_}));
  if (table) tab_destroy(table);

  // Shift extends from row 0 to row 1; the double click on row 1 (Shift
  // still held) keeps the range and closes as OK.
  steps_.push_back([&] { click_row(chooser(), 4, 0); });
  steps_.push_back([&] {
    pf_harness_key_down(VK_SHIFT);
    click_row(chooser(), 4, 1);
    click_row(chooser(), 4, 1);
    pf_harness_key_up(VK_SHIFT);
  });
  table = 0;
  EXPECT_EQ(occ_choose_many(&table, &p), 2);
  EXPECT_EQ(table_of(table), (std::vector<mm_handle>{t1_, t2_}));
  if (table) tab_destroy(table);
  EXPECT_EQ(chooser(), HWND(0));

  steps_.push_back([] { pf_harness_key(VK_RETURN); });
  table = 0xFFFF;
  EXPECT_EQ(occ_choose_many(&table, &p), 0);
  EXPECT_EQ(table, 0u);
}

// Index results over the caller's record rows: a table of 16-bit numbers
// drawn through the record cell drawer with the UINT format, rows made
// higher; the chosen row's index, or -1 when cancelled. The caller's data
// is found in the chooser dialog's user data.
TEST_F(chooser_test, IndexResultsOverRecordRows) {
  mm_handle numbers = 0;
  tab_create(&numbers, 0, 2, 4096, 4);
  for (uint16_t v : {10, 20, 30}) tab_insert(numbers, -1, &v, 1);
  occ_column_desc col{};
  col.type = dom(VAL_UINT);
  occ_list_params p{};
  p.flags = OCC_LIST_RECORDS;
  p.rows = numbers;
  p.columns = &col;
  p.column_count = 1;
  p.row_height = 600;
  int marker = 0;
  occ_chooser_params cp{};
  cp.flags = OCC_CHOOSE_SINGLE | OCC_CHOOSE_INDEX;
  cp.data = &marker;
  steps_.push_back([&] {
    HWND d = chooser();
    EXPECT_EQ(rows_text(d, 4), (std::vector<std::string>{"10", "20", "30"}));
    int32_t h = 0;
    lst_get_item_height(d, 4, &h);
    EXPECT_NEAR(h, 600, 30);
    occ_chooser_user u{};
    fw_get_user_data(d, 0, int16_t(sizeof u), &u);
    EXPECT_EQ(u.data, &marker);
    EXPECT_EQ(u.chooser, occ_chooser_of(d));
    EXPECT_EQ(occ_list_table(d, 4), numbers);
    click_row(d, 4, 2);
  });
  steps_.push_back([] { pf_harness_key(VK_RETURN); });
  int32_t index = 99;
  EXPECT_EQ(occ_choose(&index, &cp, &p), 1);
  EXPECT_EQ(index, 2);
  // The list has the keyboard focus from the start: Escape cancels.
  steps_.push_back([] {
    EXPECT_EQ(GetFocus(), dlg_item(chooser(), 4));
    pf_harness_key(VK_ESCAPE);
  });
  EXPECT_EQ(occ_choose(&index, &cp, &p), 0);
  EXPECT_EQ(index, -1);
  // The caller's table stays the caller's.
  EXPECT_EQ(tab_count(numbers), 3);
  tab_destroy(numbers);
}

// The default row program by the kind of link (a key of the listed
// relation, its role, the owner's role) and the default columns with the
// exclusions compared by attribute, role name, relation name and relation.
TEST_F(chooser_test, DefaultProgramsAndExclusions) {
  HWND d = lists_dialog();
  ASSERT_NE(d, HWND(0));
  bd_value owner = occ(t1_);
  struct link_case {
    const char *name;
    occ_schema_ref link;
    std::vector<std::string> rows;
  } links[] = {
      {"role of u, replaced by the key", "le_t", {"P1|alpha|aa", "P1|alpha|zz"}},
      {"key", key("u_ident"), {"P1|alpha|aa", "P1|alpha|zz"}},
      {"role of the owner", attr(T, "les_u"), {"P1|alpha|zz", "P1|alpha|aa"}},
  };
  for (const link_case &c : links) {
    SCOPED_TRACE(c.name);
    occ_list_params p{};
    p.relation = U;
    p.link = c.link;
    EXPECT_EQ(occ_list_create(d, 10, &p, std::span<const bd_value>(&owner, 1)), 2);
    EXPECT_EQ(rows_text(d, 10), c.rows);
    occ_list_destroy(d, 10);
  }
  uint32_t le_t = attr(U, "le_t");
  struct excl_case {
    const char *name;
    occ_schema_ref ex;
    std::string row0;
  } excls[] = {
      {"role name", "le_t", "aa"},
      {"relation name", "t", "aa"},
      {"attribute", le_t, "aa"},
      {"relation", T, "aa"},
      {"nested role", "le_projet", "alpha|aa"},
      {"unrelated name", "nom", "P1|alpha|aa"},
  };
  for (const excl_case &c : excls) {
    SCOPED_TRACE(c.name);
    occ_list_params p{};
    p.relation = "u";
    p.link = "le_t";
    p.exclusions = &c.ex;
    p.exclusion_count = 1;
    EXPECT_EQ(occ_list_create(d, 10, &p, std::span<const bd_value>(&owner, 1)), 2);
    EXPECT_EQ(rows_text(d, 10)[0], c.row0);
  }
  // A scan of w (a key through itself) shows its own name only, never
  // following its parent again.
  occ_list_params wp{};
  wp.scan = "w";
  bd_tx_begin();
  mm_handle w1 = make(rel("w"));
  put(w1, attr(rel("w"), "nom"), text("root"));
  bd_tx_end();
  EXPECT_EQ(occ_list_create(d, 13, &wp), 1);
  EXPECT_EQ(rows_text(d, 13), std::vector<std::string>{"root"});
  fw_close_window(d);
  pf_harness_pump();
}

// Formats by type through a column program of the caller's: a bullet for a
// true flag, "+" for a present text, "?" for a value without a text form,
// the type's text otherwise, empty for NULL; default weights by type.
TEST_F(chooser_test, ColumnFormatsAndWeights) {
  HWND d = lists_dialog();
  qp_handle columns = 0;
  qp_begin(&columns);
  qp_op(bd_consulter, bd_arg(0), qp_rec(attr(T, "code")), bd_arg(1));
  qp_op(bd_consulter, bd_arg(0), qp_rec(attr(T, "etat")), bd_arg(2));
  qp_op(bd_consulter, bd_arg(0), qp_rec(attr(T, "texte")), bd_arg(3));
  qp_op(bd_consulter, bd_arg(0), qp_rec(attr(T, "pwd")), bd_arg(4));
  qp_op(bd_consulter, bd_arg(0), qp_rec(attr(T, "num")), bd_arg(5));
  qp_op(bd_consulter, bd_arg(0), qp_rec(attr(T, "etat")), bd_arg(6));
  qp_end();
  occ_column_desc descs[6]{};
  descs[1].type = dom(VAL_BOOL);
  occ_list_params p{};
  p.relation = "t";
  p.column_program = columns;
  p.columns = descs;
  EXPECT_EQ(occ_list_create(d, 13, &p), 3);
  std::string bullet(1, char(txt_bullet_char()));
  EXPECT_EQ(rows_text(d, 13), (std::vector<std::string>{"alpha|" + bullet + "|+|?|7|1", "beta||||8|0",
                                                         "gamma|" + bullet + "|||9|1"}));
  struct weight_case {
    uint16_t column;
    uint16_t weight;
    uint32_t attr;
  } weights[] = {{1, 50, attr(T, "code")}, {2, 5, attr(T, "etat")}, {3, 5, attr(T, "texte")},
                 {4, 50, attr(T, "pwd")},  {5, 22, attr(T, "num")}, {6, 14, attr(T, "etat")}};
  ASSERT_EQ(occ_list_column_count(d, 13), 7);
  for (const weight_case &w : weights) {
    occ_column c = occ_list_column(d, 13, w.column);
    EXPECT_EQ(c.weight, w.weight) << w.column;
    EXPECT_EQ(c.attr, w.attr) << w.column;
  }
  EXPECT_TRUE(pf_harness_save_png(d, png_name("occ_list_formats").c_str()));
  fw_close_window(d);
  pf_harness_pump();
  qp_free(columns);
}

// Proportional layout from weights and gaps, and header-aligned layout;
// the columns are laid out again only when the row width changes.
TEST_F(chooser_test, ColumnLayout) {
  HWND d = lists_dialog();
  occ_column_desc descs[3]{};
  for (occ_column_desc &c : descs) c.type = dom(VAL_UDINT);
  descs[0].weight = 2;
  descs[1].weight = 1;
  descs[2].weight = 1;
  occ_list_params p{};
  p.flags = OCC_LIST_RECORDS;
  mm_handle rows = 0;
  tab_create(&rows, 0, 4, 4096, 4);
  uint32_t zero = 0;
  tab_insert(rows, -1, &zero, 1);
  p.rows = rows;
  p.columns = descs;
  p.column_count = 3;
  p.gap = 1;
  occ_list_create(d, 13, &p);
  auto draw = [&](int16_t id, int32_t left, int32_t right) {
    fm_message m = fm_make(FM_LISTE_DESSINE);
    m.liste_dessine.item = id;
    m.liste_dessine.elem = 0;
    m.liste_dessine.rect = geo_rect{left, -400, right, 0};
    m.liste_dessine.point = geo_point{left, -300};
    occ_list_draw_item(d, &m);
  };
  auto edges = [&](int16_t id) {
    std::vector<int32_t> out;
    for (uint16_t i = 1; i < occ_list_column_count(d, id); ++i) {
      occ_column c = occ_list_column(d, id, i);
      out.push_back(c.left);
      out.push_back(c.right);
    }
    return out;
  };
  // Weights 2, 1, 1 and two gaps of 1: 6 parts of 100.
  draw(13, 0, 600);
  EXPECT_EQ(edges(13), (std::vector<int32_t>{0, 200, 300, 400, 500, 600}));
  draw(13, 1000, 2200);
  EXPECT_EQ(edges(13), (std::vector<int32_t>{1000, 1400, 1600, 1800, 2000, 2200}));

  // Under the headers 11 and 12, the last column to the row's end.
  occ_column_desc hdescs[2]{};
  hdescs[0].type = hdescs[1].type = dom(VAL_UDINT);
  hdescs[0].header = 11;
  hdescs[1].header = 12;
  occ_list_params hp = p;
  hp.columns = hdescs;
  hp.column_count = 2;
  occ_list_create(d, 10, &hp);
  geo_rect h11{}, h12{};
  dlg_get_item_rect(d, 11, &h11);
  dlg_get_item_rect(d, 12, &h12);
  draw(10, 0, 9000);
  EXPECT_EQ(edges(10), (std::vector<int32_t>{h11.x_min, h11.x_max, h12.x_min, 9000}));
  // The header moves: the same width keeps the layout, another one follows.
  RECT wr;
  HWND header = dlg_item(d, 11);
  GetWindowRect(header, &wr);
  POINT a{wr.left, wr.top};
  ScreenToClient(d, &a);
  MoveWindow(header, a.x + 20, a.y, wr.right - wr.left, wr.bottom - wr.top, TRUE);
  draw(10, 0, 9000);
  EXPECT_EQ(edges(10)[0], h11.x_min);
  draw(10, 0, 9001);
  geo_rect moved{};
  dlg_get_item_rect(d, 11, &moved);
  EXPECT_EQ(edges(10)[0], moved.x_min);
  EXPECT_GT(moved.x_min, h11.x_min);
  fw_close_window(d);
  pf_harness_pump();
  tab_destroy(rows);
}

// A row filter keeps rows by occurrence; grouped rows leave out an
// occurrence one of whose values equals argument 0 (an outer join gives a
// t without u its one NULL value).
TEST_F(chooser_test, FiltersAndGroupedRows) {
  HWND d = lists_dialog();
  occ_list_params p{};
  p.relation = "t";
  p.filter = [](const bd_value *row, const void *data) -> int16_t {
    return row->h1() != *static_cast<const mm_handle *>(data);
  };
  p.filter_data = &t2_;
  EXPECT_EQ(occ_list_create(d, 10, &p), 2);
  EXPECT_EQ(rows_text(d, 10), (std::vector<std::string>{"P1|alpha", "P1|gamma"}));

  qp_handle pairs = 0;
  qp_begin(&pairs);
  qp_op(bd_table, qp_rec(T), bd_arg(1));
  qp_op(bd_join, bd_arg(1), qp_rec(attr(T, "les_u")), bd_tmp(0));
  qp_op(bd_outer);
  qp_op(bd_consulter, bd_tmp(0), qp_rec(attr(U, "nom")), bd_arg(2));
  qp_end();
  occ_list_params g{};
  g.relation = "t";
  g.flags = OCC_LIST_GROUPED;
  g.program = pairs;
  struct kase {
    const char *owner_value;
    std::vector<std::string> rows;
  } cases[] = {{"aa", {"P1|beta", "P1|gamma"}}, {"zz", {"P1|beta", "P1|gamma"}},
               {"bb", {"P1|alpha", "P1|gamma"}}, {"none", {"P1|alpha", "P1|beta", "P1|gamma"}}};
  for (const kase &c : cases) {
    SCOPED_TRACE(c.owner_value);
    bd_value v = text(c.owner_value);
    occ_list_create(d, 13, &g, std::span<const bd_value>(&v, 1));
    bd_value_data_release(&v);
    EXPECT_EQ(rows_text(d, 13), c.rows);
  }
  fw_close_window(d);
  pf_harness_pump();
  qp_free(pairs);
}

// A caller's table in place of the rows: the same count only redraws, a
// longer one keeps the top row, one that fits a page goes to the top.
TEST_F(chooser_test, SetTableKeepsTheTopRow) {
  HWND d = lists_dialog();
  auto make_rows = [](int32_t n) {
    mm_handle t = 0;
    tab_create(&t, 0, 4, 4096, 4);
    for (int32_t i = 0; i < n; ++i) {
      uint32_t v = uint32_t(i);
      tab_insert(t, -1, &v, 1);
    }
    return t;
  };
  occ_column_desc col{};
  col.type = dom(VAL_UDINT);
  occ_list_params p{};
  p.flags = OCC_LIST_RECORDS;
  p.columns = &col;
  p.column_count = 1;
  mm_handle a = make_rows(30), b = make_rows(30), c = make_rows(40), e = make_rows(2);
  p.rows = a;
  EXPECT_EQ(occ_list_create(d, 10, &p), 30);
  int32_t page = 0, top = 0;
  lst_get_page_rows(d, 10, &page);
  ASSERT_GT(page, 2);
  ASSERT_LT(page, 20);
  lst_set_top(d, 10, 10);
  lst_select(d, 10, 12, 1);
  EXPECT_EQ(occ_list_set_table(d, 10, b), 30);
  lst_get_top(d, 10, &top);
  EXPECT_EQ(top, 10);
  EXPECT_EQ(selected(d, 10), std::vector<int32_t>{12}) << "an unchanged count only redraws";
  EXPECT_EQ(occ_list_table(d, 10), b);
  EXPECT_EQ(occ_list_set_table(d, 10, c), 40);
  lst_get_top(d, 10, &top);
  EXPECT_EQ(top, 10);
  uint32_t v = 0;
  occ_list_get(d, 10, 35, &v);
  EXPECT_EQ(v, 35u);
  EXPECT_EQ(occ_list_set_table(d, 10, e), 2);
  lst_get_top(d, 10, &top);
  EXPECT_EQ(top, 0);
  fw_close_window(d);
  pf_harness_pump();
  for (mm_handle t : {a, b, c, e}) tab_destroy(t);
}

// Links for a choice: one u per chosen element under the owner, inside the
// caller's transaction, the program compiled once into the holder.
TEST_F(chooser_test, AddLinks) {
  mm_handle chosen = 0;
  tab_create(&chosen, 0, 4, 4096, 4);
  for (mm_handle h : {t2_, t3_}) tab_insert(chosen, -1, &h, 1);
  bd_value owner = occ(t3_);
  qp_handle holder = 0;
  bd_tx_begin();
  EXPECT_EQ(occ_add_links(&holder, U, &owner, chosen), 2);
  qp_handle first = holder;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(bd_link_slot_count(t3_, attr(T, "les_u")), 2);
  EXPECT_EQ(occ_add_links(&holder, U, &owner, 0), 0);
  EXPECT_EQ(holder, first);
  // Without a holder the program is made and freed here.
  uint32_t programs = qp_program_count();
  tab_delete(chosen, 0, 1);
  bd_value t2 = occ(t2_);
  EXPECT_EQ(bd_link_slot_count(t2_, attr(T, "les_u")), 1);
  EXPECT_EQ(occ_add_links(nullptr, U, &t2, chosen), 1);
  EXPECT_EQ(bd_link_slot_count(t2_, attr(T, "les_u")), 2);
  EXPECT_EQ(qp_program_count(), programs);
  bd_tx_rollback();
  EXPECT_EQ(bd_link_slot_count(t3_, attr(T, "les_u")), 0);
  qp_free(holder);
  tab_destroy(chosen);
}

// Errors while the chooser builds its list reach the caller, the dialog
// closed and nothing left behind (the fixture checks handles, locks and
// programs in use): a relation that does not exist, a link that the
// relation does not have.
TEST_F(chooser_test, BuildErrorsReachTheCaller) {
  struct kase {
    const char *name;
    occ_list_params p;
  } cases[2]{};
  cases[0].name = "unknown relation";
  cases[0].p.scan = "no_such_relation";
  cases[1].name = "unknown link";
  cases[1].p.relation = "u";
  cases[1].p.link = "le_nothing";
  // The framework's maps stay locked for their life: open a dialog once.
  steps_.push_back([] { pf_harness_key(VK_ESCAPE); });
  bd_value none;
  occ_list_params all{};
  all.relation = "t";
  occ_choose_one(&none, &all);
  const std::string locked = bd_locked_handles();
  const uint32_t programs = qp_program_count();
  for (kase &c : cases) {
    SCOPED_TRACE(c.name);
    bd_value out;
    err_code e = err_protect([&] { occ_choose_one(&out, &c.p); });
    EXPECT_EQ(e, OCC_ERR_SCREEN);
    EXPECT_EQ(chooser(), HWND(0));
    EXPECT_EQ(bd_locked_handles(), locked);
    EXPECT_EQ(qp_program_count(), programs);
  }
}

}  // namespace
