// The ZAV Tools cells the notation serves, used as a person uses them: the
// merge of a duplicate symbol dragged onto its original, the move of a
// symbol dragged onto an exploded process, the qualifier tools chosen in
// the qualifier bin and clicked on a symbol, and the open tool (Ctrl+Shift
// and a click) on a process symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/gfx_dc.h"
#include "base/tab.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/fw_cursor_drag.h"
#include "framework/fw_grid.h"
#include "notation/symb_prefs.h"
#include "presentation/diag_request.h"
#include "model/app_doc.h"
#include "model/app_run.h"
#include "model/mod_class.h"
#include "model/mod_qualifier.h"
#include "model/mod_store.h"
#include "model/tests/common/app_fixture.h"
#include "notation/symb_db.h"
#include "notation/symb_lists.h"
#include "model/app_services.h"
#include "presentation/diag_line.h"
#include "notation/symb_flow.h"
#include "notation/symb_quals.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"
#include "screens/ecran.h"
#include "screens/fld_sub.h"

namespace app_test {
namespace {

using symb_db::read;

class PaletteToolsTest : public AppTest {
 protected:
  // The model's only drawing window's context.
  mm_handle window_context() {
    for (mm_handle h : diag_context_list()) {
      diag_context_hold c(h);
      if (c.get()->window) return h;
    }
    return 0;
  }
  POINT screen_of(mm_handle h, geo_point p) {
    diag_context_hold c(h);
    int16_t x = 0, y = 0;
    {
      gfx_dc_lock dc(int32_t(c.get()->dc));
      gfx_point_to_device(dc.dc, &p, &x, &y);
    }
    POINT s{x, y};
    ClientToScreen(c.get()->window, &s);
    return s;
  }
  // A drag from one world point to another, queued for the tool's loop.
  void queue_drag(mm_handle h, geo_point from, geo_point to) {
    POINT a = screen_of(h, from), b = screen_of(h, to);
    pf_harness_advance(2000);
    pf_harness_mouse_down(a.x, a.y);
    pf_harness_mouse_move((a.x + b.x) / 2, (a.y + b.y) / 2);
    pf_harness_mouse_move(b.x, b.y);
    pf_harness_mouse_up(b.x, b.y);
  }
  void tool(mm_handle h, uint16_t t, geo_point at) {
    diag_context_hold c(h);
    app_palette_tool_action(c.get(), &at, 0, diag_tool{0, t});
  }
  // Only this representation's drawing element selected.
  void select_only(mm_handle h, const bd_value &rep, const char *relation) {
    diag_context_hold c(h);
    bd_value diagram = c.get()->diagram;
    bd_tx_begin();
    for (const char *r : {"rg_proc", "rg_depot", "rg_ent_ext", "rg_flux"})
      for (bd_value x : mod_links(&c.get()->root, att("repres_zelmor", (std::string("les_") + r).c_str()))) {
        bd_value g = read(&x, att(r, "le_rep_graphique"));
        if (!g.null1) bd_call_modifier(&g, att("rep_graphique", "est_select"), &bd_std_values.bool_false);
      }
    bd_value g = read(&rep, att(relation, "le_rep_graphique"));
    bd_call_modifier(&g, att("rep_graphique", "est_select"), &bd_std_values.bool_true);
    bd_tx_end();
    (void)diagram;
  }
  bd_value diagram_of(const bd_value &rep, const char *relation) {
    bd_value g = read(&rep, att(relation, "le_rep_graphique"));
    return read(&g, att("rep_graphique", "le_diagramme"));
  }
};

// A duplicate of a store dragged with the merge tool onto the store's
// other symbol leaves that one alone; the store then dragged with the move
// tool onto an exploded process is drawn in the process's diagram and no
// longer in this one.
TEST_F(PaletteToolsTest, MergeAndMoveIntoProcessWorkFromTheirCells) {
  size_t after_merge = 0;
  bool original_kept = false, moved_down = false;
  size_t left_in_top = 99, beeps = 0;
  std::vector<std::string> boxes_after_tools;
  answer_ = 4;
  mm_handle h = 0;
  bd_value model, top, store, process, original, child;
  on_idle({[&] {
    h = window_context();
    ASSERT_NE(h, 0u);
    tool(h, 2011, {16000, -5000});
    tool(h, 2009, {4000, -10000});
    {
      diag_context_hold c(h);
      model = c.get()->root;
      top = c.get()->diagram;
    }
    store = mod_links(&model, att("repres_zelmor", "les_depot")).at(0);
    bd_value context = mod_link(&model, att("repres_zelmor", "le_processus_contex"));
    process = mod_links(&context, att("processus", "les_processus_enfant")).at(0);
    original = mod_links(&store, att("depot", "les_rg_depot")).at(0);
    bd_value duplicate;
    geo_point dup_at{16000, -24000};
    bd_tx_begin();
    mod_store_rep_place(&store, h, &dup_at, nullptr, &duplicate, nullptr);
    bd_tx_end();
    ASSERT_EQ(mod_links(&store, att("depot", "les_rg_depot")).size(), 2u);
    select_only(h, duplicate, "rg_depot");
    queue_drag(h, dup_at, {16000, -5000});
    tool(h, 2002, dup_at);
    std::vector<bd_value> reps = mod_links(&store, att("depot", "les_rg_depot"));
    after_merge = reps.size();
    original_kept = reps.size() == 1 && reps[0].h1() == original.h1();
    // The process is exploded: its child diagram is made at the commit.
    bd_tx_begin();
    bd_call_modifier(&process, att("processus", "est_eclate"), &bd_std_values.bool_true);
    bd_tx_end();
    child = mod_link(&process, att("processus", "le_diagramme"));
    ASSERT_FALSE(child.null1);
  }, [&] {
    // The child diagram's window opened in front of the top one: closed.
    mm_handle ch = diag_context_find(&child);
    ASSERT_NE(ch, 0u);
    HWND w = 0;
    {
      diag_context_hold c(ch);
      w = c.get()->window;
    }
    if (w) PostMessage(w, WM_CLOSE, 0, 0);
  }, [&] {
    select_only(h, original, "rg_depot");
    queue_drag(h, {16000, -5000}, {4000, -10000});
    tool(h, 2005, {16000, -5000});
    boxes_after_tools = boxes_;
    beeps = pf_beep_log().size();
    left_in_top = 0;
    for (const bd_value &r : mod_links(&store, att("depot", "les_rg_depot"))) {
      bd_value d = diagram_of(r, "rg_depot");
      if (d.h1() == top.h1()) ++left_in_top;
      if (d.h1() == child.h1()) moved_down = true;
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_TRUE(boxes_after_tools.empty()) << boxes_after_tools.front();
  EXPECT_EQ(beeps, 0u);
  EXPECT_EQ(after_merge, 1u);
  EXPECT_TRUE(original_kept) << "the target stays, the dragged duplicate goes";
  EXPECT_EQ(left_in_top, 0u);
  EXPECT_TRUE(moved_down) << "drawn in the exploded process's diagram";
}

// With the bin's first qualifier selected, "add" on a process attaches
// it, "replace" with the second selected leaves the second alone, "remove"
// with nothing selected takes every qualifier off. The tools are chosen in the
// bin's palette and used by clicks in the drawing window.
TEST_F(PaletteToolsTest, TheBinsToolsAttachReplaceAndRemoveQualifiers) {
  std::vector<std::string> seen, first_two;
  bool hidden_at_start = false;
  answer_ = 4;
  on_idle({[&] {
    mm_handle h = window_context();
    ASSERT_NE(h, 0u);
    HWND bin = symb_bin.window;
    ASSERT_NE(bin, HWND(0)) << "the bin is the qualifier pane's handler";
    hidden_at_start = !IsWindowVisible(bin);
    bd_value model;
    {
      diag_context_hold c(h);
      model = c.get()->root;
    }
    // The model's own qualifiers when it has two, else two made here.
    if (symb_bin.shown.size() < 2) {
      const char *names[] = {"Checked", "Sent back"};
      bd_tx_begin();
      for (int i = 0; i < 2; ++i) {
        bd_value q;
        bd_call_ajouter(&q, rel("qualificatif"));
        bd_value nom = bd_value_text(sc32(att("qualificatif", "nom"), schema_col::ATTR::pmtype), names[i]);
        bd_call_modifier(&q, att("qualificatif", "nom"), &nom);
        symb_db::write_number(&q, att("qualificatif", "no_icon"), i == 0 ? 0 : 22);
        symb_db::write_number(&q, att("qualificatif", "sequence"), i + 1);
        bd_call_modifier(&q, att("qualificatif", "est_dispon"), &bd_std_values.bool_true);
        bd_call_modifier(&q, att("qualificatif", "le_repres_zelmor"), &model);
      }
      bd_tx_end();
    }
    ASSERT_GE(symb_bin.shown.size(), 2u);
    for (int i = 0; i < 2; ++i) first_two.push_back(mod_read_text(&symb_bin.shown[size_t(i)].qualifier, att("qualificatif", "nom")));
    tool(h, 2009, {6000, -6000});
    bd_value context = mod_link(&model, att("repres_zelmor", "le_processus_contex"));
    bd_value process = mod_links(&context, att("processus", "les_processus_enfant")).at(0);
    bd_value rep = mod_links(&process, att("processus", "les_rg_proc")).at(0);
    // Shown as the Palettes menu shows it.
    fw_show(bin, 1);
    ShowWindow(bin, SW_SHOWNOACTIVATE);
    pf_harness_pump();
    HWND cells = GetDlgItem(bin, SYMB_BIN_CELLS);
    auto click_cell = [&](int cell) {
      RECT c;
      GetClientRect(cells, &c);
      int w = (c.right - 1) / 4, hh = (c.bottom - 1) / 4;
      pf_harness_advance(2000);
      pf_harness_click_client(cells, (cell / 4) * w + w / 2, (cell % 4) * hh + hh / 2);
      pf_harness_pump();
    };
    struct step {
      int cell;  // -1: the selection emptied
      uint16_t tool;
    } steps[] = {{0, 2018}, {1, 2017}, {-1, 2019}};
    for (const step &s : steps) {
      if (s.cell >= 0) click_cell(s.cell);
      else symb_bin.selected.clear();
      // The bin's palette cell chooses the tool for the drawing window.
      fm_message m = fm_make(FM_PALETTE);
      m.palette.item = 2;
      m.palette.etat = 0;
      m.palette.no_curs = int16_t(s.tool);
      fw_send(bin, &m);
      POINT p = screen_of(h, {6000, -6000});
      pf_harness_advance(2000);
      pf_harness_click(p.x, p.y);
      pf_harness_pump();
      std::string names_now;
      std::vector<std::string> all;
      for (const mod_qualifier_entry &e : mod_qualifier_query(&rep))
        all.push_back(mod_read_text(&e.qualifier, att("qualificatif", "nom")));
      std::sort(all.begin(), all.end());
      for (const std::string &n : all) names_now += n + ";";
      seen.push_back(names_now);
      if (seen.size() == 1) pf_harness_save_screen_png("palette_qualifier_tools.png");
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  // The icons went with the desktop: freeing them again frees nothing.
  size_t objects = pf_gdi_object_count();
  symb_qualifier_icons_free();
  EXPECT_EQ(pf_gdi_object_count(), objects);
  EXPECT_TRUE(hidden_at_start) << "the bin opens hidden";
  ASSERT_EQ(first_two.size(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{first_two[0] + ";", first_two[1] + ";", ""}));
}

// A flow tool's cell clicked with Ctrl opens Flow Preferences over the
// window instead of choosing the tool.
TEST_F(PaletteToolsTest, CtrlOnAFlowToolsCellOpensFlowPreferences) {
  std::vector<std::string> captions;
  std::vector<int> tools;
  answer_ = 4;
  on_idle({[&] {
             mm_handle h = window_context();
             ASSERT_NE(h, 0u);
             HWND w = 0;
             {
               diag_context_hold c(h);
               w = c.get()->window;
             }
             fm_message m = fm_make(FM_PALETTE);
             m.palette.item = 1;
             m.palette.etat = 2;
             m.palette.no_curs = 2013;
             fw_send(w, &m);  // returns when the modal dialog is closed
             tools.push_back(diag_tool_current(h, DIAG_SEL_PRIMARY).tool);
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           },
           [&] {
             char t[64] = "";
             GetWindowText(GetActiveWindow(), t, sizeof t);
             captions.push_back(t);
             pf_harness_key(VK_ESCAPE);
           }});
  app_run();
  EXPECT_EQ(captions, (std::vector<std::string>{"Flows"}));
  EXPECT_EQ(tools, (std::vector<int>{2008})) << "the pointer stays the tool";
}

// ---- The open tool ----------------------------------------------------------------------

int32_t open_screens() {
  mm_handle open = ecran_open_instances();
  return open ? tab_count(open) : 0;
}

// Ctrl+Shift and a click on an unselected process symbol opens the
// process's screen over the drawing window (on its comment page, the last
// of the pages a diagram opens on); Escape closes it, the window shows
// again exactly what it showed before (no selection handles), no
// subscriber of the screen is left, and opening it again makes no
// watcher.
TEST_F(PaletteToolsTest, CtrlShiftClickOpensTheProcessScreenAndEscapeLeavesTheWindowAsItWas) {
  mm_handle h = 0;
  HWND window = 0;
  std::vector<uint32_t> before, after;
  std::vector<std::string> titles;
  uint32_t watchers_first = 0, watchers_second = 0, subscribers_open = 0, subscribers_after = 0;
  int32_t screens_after = -1;
  POINT at{};
  auto picture = [&] {
    std::vector<uint32_t> out;
    RECT client{};
    GetClientRect(window, &client);
    for (int y = 0; y < client.bottom; y += 2)
      for (int x = 0; x < client.right; x += 2) out.push_back(pf_harness_pixel(window, x, y));
    return out;
  };
  auto open_click = [&] {
    pf_harness_advance(2000);  // not a double click
    pf_harness_key_down(VK_CONTROL);
    pf_harness_key_down(VK_SHIFT);
    pf_harness_click(at.x, at.y);
    pf_harness_key_up(VK_SHIFT);
    pf_harness_key_up(VK_CONTROL);
  };
  auto look_and_escape = [&] {
    HWND w = GetActiveWindow();
    char buf[128] = "";
    GetWindowText(w, buf, sizeof buf);
    titles.push_back(buf);
    subscribers_open = fld_sub_subscriber_count();
    pf_harness_key(VK_ESCAPE);
  };
  on_idle({[&] {
             h = window_context();
             ASSERT_NE(h, 0u);
             geo_point p{4000, -10000};
             {
               diag_context_hold c(h);
               window = c.get()->window;
               app_palette_tool_action(c.get(), &p, 0, diag_tool{0, 2009});
               bd_value d = c.get()->diagram, no = bd_std_values.bool_false;
               bd_tx_begin();
               qp_run_once(diag_query(DIAG_Q_SELECT_ALL), &d, &no);
               bd_tx_end();
             }
             pf_harness_pump();
             before = picture();
             pf_harness_save_png(window, "notation_open_before.png");
             at = screen_of(h, p);
             open_click();
           },
           [&] {
             pf_harness_save_screen_png("notation_open_screen.png");
             look_and_escape();
           },
           [&] {
             pf_harness_pump();
             screens_after = open_screens();
             subscribers_after = fld_sub_subscriber_count();
             after = picture();
             pf_harness_save_png(window, "notation_open_after.png");
             watchers_first = bd_watch_count();
             open_click();
           },
           look_and_escape,
           [&] {
             pf_harness_pump();
             watchers_second = bd_watch_count();
             boxes_.clear();
             PostMessage(fw_desktop, WM_CLOSE, 0, 0);
           }});
  answer_ = 4;  // no save at the end
  app_run();
  EXPECT_EQ(titles, (std::vector<std::string>{"Comment (11/12)", "Comment (11/12)"}));
  EXPECT_GT(subscribers_open, 0u);
  EXPECT_EQ(screens_after, 0);
  EXPECT_EQ(subscribers_after, 0u);
  ASSERT_FALSE(before.empty());
  EXPECT_NE(std::count(before.begin(), before.end(), 0x000000u), 0) << "the symbol is drawn";
  EXPECT_TRUE(after == before) << "the window does not show what it showed before the screen";
  EXPECT_EQ(watchers_second, watchers_first) << "the screen's watchers are made once for the schema";
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "There have been some modifications in \"Project1 Model_1 1.0\". Do you want to save them?"}));
}

// ---- The list palettes ----------------------------------------------------------------------

// The rows of an open list pane: their occurrences and texts.
std::vector<std::pair<uint32_t, std::string>> pane_rows(HWND pane) {
  std::vector<std::pair<uint32_t, std::string>> out;
  mm_handle h = diag_pane_state_of(pane);
  if (!h) return out;
  auto *s = static_cast<diag_pane_state *>(mm_deref(h, 0));
  if (!s->rows) return out;
  const int32_t n = tab_count(s->rows);
  const size_t size = sizeof(diag_pane_row) + s->descriptor->row_extra;
  for (int32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> e(size);
    tab_read(s->rows, i, e.data(), 1);
    diag_pane_row row{};
    std::memcpy(&row, e.data(), sizeof row);
    out.push_back({row.occurrence, row.text ? static_cast<const char *>(mm_deref(row.text, 0)) : ""});
  }
  return out;
}

bd_value occurrence_of(uint32_t handle) {
  bd_value v;
  v.null1 = 0;
  v.set_h1(handle);
  return v;
}

// The Stores palette lists the model's stores by name, the one drawn in a
// diagram marked; two rows dropped on the drawing window place their
// stores there centred on the drop point, the last one alone selected, and
// they are marked then. The Processes palette leaves out the model's
// context process and draws each process as its id and name.
TEST_F(PaletteToolsTest, ListPalettesListMarkAndDropTheModelsObjects) {
  mm_handle h = 0;
  HWND window = 0, stores = 0, processes = 0;
  char stores_title[64] = "";
  std::vector<std::string> names, process_rows;
  std::vector<int32_t> marks_before, marks_after;
  std::vector<std::string> placed;  // name: rectangle centre and selection
  size_t process_count = 0;
  const geo_point drop_at{10000, -15000};
  answer_ = 4;
  on_idle({[&] {
    h = window_context();
    ASSERT_NE(h, 0u);
    bd_value model;
    {
      diag_context_hold c(h);
      model = c.get()->root;
      window = c.get()->window;
    }
    tool(h, 2011, {16000, -5000});
    tool(h, 2009, {4000, -10000});
    std::vector<bd_value> drawn = mod_links(&model, att("repres_zelmor", "les_depot"));
    ASSERT_EQ(drawn.size(), 1u);
    bd_tx_begin();
    symb_db::write_text(&drawn[0], att("depot", "nom"), "Drawn");
    for (const char *name : {"Alpha", "Beta"}) {
      bd_value s;
      bd_call_ajouter(&s, rel("depot"));
      symb_db::write_value(&s, att("depot", "le_repres_zelmor"), model);
      symb_db::write_text(&s, att("depot", "nom"), name);
    }
    bd_tx_end();
    // Opened from the palettes menu, as a person opens them.
    diag_pane_descriptor *panes = app_doc_class.panes;
    diag_palettes_menu_update(h);
    diag_palettes_menu_command(h, int16_t(DIAG_PALETTES_FIRST_ID + 6));
    diag_palettes_menu_command(h, int16_t(DIAG_PALETTES_FIRST_ID + 5));
    stores = panes[6].window;
    processes = panes[5].window;
    ASSERT_NE(stores, HWND(0));
    ASSERT_NE(processes, HWND(0));
    pf_harness_pump();
    GetWindowText(stores, stores_title, sizeof stores_title);
    std::vector<std::pair<uint32_t, std::string>> rows = pane_rows(stores);
    for (const auto &r : rows) {
      names.push_back(r.second);
      bd_value occ = occurrence_of(r.first);
      marks_before.push_back(symb_row_mark(&occ));
    }
    pf_harness_save_screen_png("notation_list_palettes.png");
    // The two stores not drawn yet, dropped on the window.
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].second != "Drawn") lst_select(stores, 1, int32_t(i), 1);
    fm_message m = fm_make(FM_LISTE_DEPL_FIN);
    m.liste_depl_fin.item = 1;
    m.liste_depl_fin.hf = window;
    m.liste_depl_fin.pt = drop_at;
    fw_send(stores, &m);
    pf_harness_pump();
    for (const auto &r : pane_rows(stores)) {
      bd_value occ = occurrence_of(r.first);
      marks_after.push_back(symb_row_mark(&occ));
      for (const bd_value &rep : mod_links(&occ, att("depot", "les_rg_depot"))) {
        bd_value g = read(&rep, att("rg_depot", "le_rep_graphique"));
        bd_value v = read(&g, att("rep_graphique", "surf"));
        geo_rect rect{};
        std::memcpy(&rect, v.data1, sizeof rect);
        bd_value sel = read(&g, att("rep_graphique", "est_select"));
        placed.push_back(r.second + " " + std::to_string((rect.x_min + rect.x_max) / 2) + "," +
                         std::to_string((rect.y_min + rect.y_max) / 2) +
                         (!sel.null1 && bd_rd16(sel.data1, 0) ? " selected" : ""));
      }
    }
    fw_show(processes, 0);
    pf_harness_pump();
    pf_harness_save_screen_png("notation_list_stores.png");
    fw_show(processes, 1);
    for (const auto &r : pane_rows(processes)) process_rows.push_back(r.second);
    bd_value context = mod_link(&model, att("repres_zelmor", "le_processus_contex"));
    process_count = mod_links(&context, att("processus", "les_processus_enfant")).size();
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_STREQ(stores_title, "Stores");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"Alpha", "Beta", "Drawn"}));
  ASSERT_EQ(marks_before.size(), 3u);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(marks_before[i], names[i] == "Drawn" ? 1 : 0) << names[i];
  EXPECT_EQ(marks_after, (std::vector<int32_t>{1, 1, 1}));
  // The last dropped row (in list order) is the only one selected.
  std::string last;
  for (const std::string &n : names)
    if (n != "Drawn") last = n;
  std::vector<std::string> expected;
  for (const std::string &n : names)
    if (n == "Drawn") expected.push_back("Drawn 16000,-5000");
    else expected.push_back(n + " 10000,-15000" + (n == last ? " selected" : ""));
  EXPECT_EQ(placed, expected);
  EXPECT_EQ(process_count, 1u);
  EXPECT_EQ(process_rows.size(), 1u) << "the context process is not listed";
}

// The requests the notation answers beside the list palettes: 9 gives
// the drag picture of the tools pane's process, store and entity cells
// (what the cell shows) and leaves other cells and sub-codes to the
// presentation; 8 names the null provider; 7 the parent diagram of an
// exploded process's diagram, none for the top diagram.
// A palette asked for from the Palettes menu is shown, whether it is
// opened then (the list palettes), was created hidden at start (the
// qualifier bin) or is asked for again after it was closed (the list
// palettes are destroyed then, the bin hidden).
TEST_F(PaletteToolsTest, PalettesAskedForFromTheMenuAreShown) {
  struct seen {
    int pane;
    bool first, again, closed;
  };
  std::vector<seen> all;
  on_idle({[&] {
    mm_handle h = window_context();
    ASSERT_NE(h, 0u);
    diag_pane_descriptor *panes = app_doc_class.panes;
    diag_palettes_menu_update(h);
    for (int pane : {4, 5, 6, 7, 8}) {
      seen s{pane, false, false, false};
      diag_palettes_menu_command(h, int16_t(DIAG_PALETTES_FIRST_ID + pane));
      pf_harness_pump();
      s.first = panes[pane].window && IsWindowVisible(panes[pane].window);
      if (panes[pane].window) {
        fm_message m = fm_make(FM_FERMER);
        fw_send(panes[pane].window, &m);
        pf_harness_pump();
      }
      s.closed = !panes[pane].window || !IsWindowVisible(panes[pane].window);
      diag_palettes_menu_command(h, int16_t(DIAG_PALETTES_FIRST_ID + pane));
      pf_harness_pump();
      s.again = panes[pane].window && IsWindowVisible(panes[pane].window);
      all.push_back(s);
    }
    pf_harness_save_screen_png("notation_palettes_menu.png");
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  ASSERT_EQ(all.size(), 5u);
  for (const seen &s : all) {
    EXPECT_TRUE(s.first) << "pane " << s.pane << " opened from the menu";
    EXPECT_TRUE(s.closed) << "pane " << s.pane << " closed";
    EXPECT_TRUE(s.again) << "pane " << s.pane << " opened again";
  }
}

// Data structures dropped on a store, a flow or a flow label are linked to
// the store or the flow: asked before a replace or an unlink (No writes
// nothing), told when the structure is linked already. A drop of common
// items, on nothing or on another symbol beeps and links nothing.
TEST_F(PaletteToolsTest, StructuresDroppedOnStoresAndFlowsAreLinkedAfterAsking) {
  struct step {
    const char *target;  // "store", "label" or "flow"
    int structure;       // 0 A, 1 B, -1 unlink
    int16_t answer;      // the boxes' answer
    int16_t result;
    const char *linked;  // the target object's structure after it, "" none
    const char *box;     // the box shown, "" none
  };
  const step steps[] = {
      {"store", 0, 1, 1, "A", ""},
      {"store", 0, 1, 1, "A", "This structure is already linked to this store."},
      {"store", 1, 4, 0, "A", "Do you really want to replace the structure that is linked to this store?"},
      {"store", 1, 3, 1, "B", "Do you really want to replace the structure that is linked to this store?"},
      {"store", -1, 3, 1, "", "Do you really want to unlink the structure that is linked to this store?"},
      {"label", 0, 1, 1, "A", ""},
      {"flow", 0, 1, 1, "A", "This structure is already linked to this flow."},
      {"flow", 1, 4, 0, "A", "Do you really want to replace the structure that is linked to this flow?"},
      {"label", -1, 3, 1, "", "Do you really want to unlik the structure that is linked to this flow?"},
  };
  std::vector<std::string> seen;
  std::vector<int16_t> refused;
  size_t beeps = 0;
  on_idle({[&] {
    mm_handle h = window_context();
    ASSERT_NE(h, 0u);
    bd_value model;
    {
      diag_context_hold c(h);
      model = c.get()->root;
    }
    tool(h, 2011, {4000, -5000});
    tool(h, 2011, {24000, -5000});
    tool(h, 2009, {14000, -15000});
    std::vector<bd_value> stores = mod_links(&model, att("repres_zelmor", "les_depot"));
    ASSERT_EQ(stores.size(), 2u);
    bd_value store_rep[2];
    for (int i = 0; i < 2; ++i) store_rep[i] = mod_links(&stores[size_t(i)], att("depot", "les_rg_depot")).at(0);
    bd_value structure[2], flow, flow_rep;
    bd_value project = read(&model, att("repres_zelmor", "le_projet"));
    bd_tx_begin();
    for (int i = 0; i < 2; ++i) {
      bd_call_ajouter(&structure[i], rel("structure"));
      symb_db::write_text(&structure[i], att("structure", "nom"), i ? "B" : "A");
      symb_db::write_text(&structure[i], att("structure", "nom_code"), i ? "SB" : "SA");
      if (!project.null1) symb_db::write_value(&structure[i], att("structure", "le_projet"), project);
    }
    bd_call_ajouter(&flow, rel("flux"));
    symb_db::write_value(&flow, att("flux", "le_repres_zelmor"), model);
    symb_db::write_text(&flow, att("flux", "nom"), "Orders");
    {
      diag_context_hold c(h);
      diag_point p[2] = {{4000, -5000}, {24000, -5000}};
      bd_value graphic;
      symb_flow_rep_create(&flow, c.get(), diag_points_make(p, 2), 0, &store_rep[0], &store_rep[1], &flow_rep,
                           &graphic);
    }
    bd_tx_end();
    symb_flow_parts parts;
    symb_flow_parts_read(&flow_rep, &parts);
    ASSERT_FALSE(parts.label[0].null1);
    for (const step &st : steps) {
      answer_ = st.answer;
      const std::string target = st.target;
      const bd_value &hit = target == "store" ? store_rep[0] : target == "flow" ? flow_rep : parts.label[0];
      const bd_value &object = target == "store" ? stores[0] : flow;
      const size_t before = boxes_.size();
      bd_value none = bd_value_occ(0);
      const bd_value *dropped = st.structure < 0 ? &none : &structure[st.structure];
      int16_t r = symb_link_structure(dropped, &object, mod_relation_of(hit));
      bd_value now = read(&object, att(target == "store" ? "depot" : "flux", "le_structure"));
      std::string linked = now.null1 ? "" : now.h1() == structure[0].h1() ? "A" : "B";
      std::string box = boxes_.size() > before ? boxes_.back() : "";
      seen.push_back(std::string(st.target) + " " + std::to_string(r) + " " + linked + " " + box);
    }
    // Refused drops: common items, nothing hit, a process symbol.
    const size_t beeps_before = pf_beep_log().size();
    std::vector<bd_value> procs = mod_links(&model, att("repres_zelmor", "les_rg_proc"));
    ASSERT_FALSE(procs.empty());
    bd_value process_rep = procs.back();
    symb_structures_drop common{nullptr, 1, 0, {4000, -5000}, nullptr, &store_rep[0], 0, 0};
    symb_structures_drop empty{nullptr, 0, 0, {40000, -40000}, nullptr, nullptr, 0, 0};
    symb_structures_drop process{nullptr, 0, 0, {14000, -15000}, nullptr, &process_rep, 0, 0};
    for (const symb_structures_drop *d : {&common, &empty, &process}) {
      app_request r{};
      r.code = 2;
      std::memcpy(&r.words[0], &d, sizeof d);
      refused.push_back(app_hook_request(&r));
    }
    beeps = pf_beep_log().size() - beeps_before;
    answer_ = 4;  // the model is not saved
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  std::vector<std::string> want;
  for (const step &st : steps)
    want.push_back(std::string(st.target) + " " + std::to_string(st.result) + " " + st.linked + " " + st.box);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(refused, (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(beeps, 3u);
}

TEST_F(PaletteToolsTest, RequestsGivePicturesTheNullProviderAndTheParentDiagram) {
  std::vector<std::string> pictures;
  int16_t parent_answer = -1, top_answer = -1, null_answer = -1;
  bool parent_is_top = false, provider = false;
  answer_ = 4;
  on_idle({[&] {
    mm_handle h = window_context();
    ASSERT_NE(h, 0u);
    bd_value top;
    {
      diag_context_hold c(h);
      top = c.get()->diagram;
    }
    HWND tools = app_doc_class.panes[0].window;
    ASSERT_NE(tools, HWND(0));
    struct row {
      uint16_t cell, sub_code;
      int16_t tool;  // whose cell's picture, 0 none
    } rows[] = {{1, 0, 2009}, {2, 0, 2011}, {3, 0, 2010}, {4, 0, 0}, {1, 1, 0}};
    for (const row &r : rows) {
      app_request q = diag_picture_request(r.cell, r.sub_code);
      int16_t answer = symb_request_handler(&q);
      HBITMAP got = diag_request_picture(&q);
      std::string seen = std::to_string(r.cell) + "/" + std::to_string(r.sub_code) + ":" + std::to_string(answer);
      if (got && r.tool) {
        int16_t value = 0;
        grid_get_cell_value(tools, 1, r.tool, &value);
        HBITMAP expected = 0;
        cursor_drag_bitmap(&expected, HCURSOR(uintptr_t(uint16_t(value))));
        BITMAP a{}, b{};
        GetObject(got, sizeof a, &a);
        GetObject(expected, sizeof b, &b);
        std::vector<uint32_t> pa(size_t(a.bmWidth) * a.bmHeight), pb(size_t(b.bmWidth) * b.bmHeight);
        HDC dc = CreateCompatibleDC(0);
        HGDIOBJ old = SelectObject(dc, got);
        for (int y = 0; y < a.bmHeight; ++y)
          for (int x = 0; x < a.bmWidth; ++x) pa[size_t(y) * a.bmWidth + x] = GetPixel(dc, x, y);
        SelectObject(dc, expected);
        for (int y = 0; y < b.bmHeight; ++y)
          for (int x = 0; x < b.bmWidth; ++x) pb[size_t(y) * b.bmWidth + x] = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        seen += pa == pb && !pa.empty() ? " cell picture" : " other picture";
        DeleteObject(expected);
      }
      if (got) DeleteObject(got);
      pictures.push_back(seen);
    }
    app_request q{};
    q.code = 8;
    null_answer = symb_request_handler(&q);
    void *fn = nullptr;
    std::memcpy(&fn, &q.words[0], sizeof fn);
    provider = fn == reinterpret_cast<void *>(&symb_null_provider);

    tool(h, 2009, {4000, -10000});
    bd_value model;
    {
      diag_context_hold c(h);
      model = c.get()->root;
    }
    bd_value context = mod_link(&model, att("repres_zelmor", "le_processus_contex"));
    bd_value process = mod_links(&context, att("processus", "les_processus_enfant")).at(0);
    bd_tx_begin();
    bd_call_modifier(&process, att("processus", "est_eclate"), &bd_std_values.bool_true);
    bd_tx_end();
    bd_value child = mod_link(&process, att("processus", "le_diagramme"));
    ASSERT_FALSE(child.null1);
    auto parent_of = [&](bd_value d, bd_value *out) {
      app_request r{};
      r.code = 7;
      const bd_value *in = &d;
      std::memcpy(&r.words[0], &in, sizeof in);
      std::memcpy(&r.words[4], &out, sizeof out);
      return symb_request_handler(&r);
    };
    bd_value out;
    parent_answer = parent_of(child, &out);
    parent_is_top = !out.null1 && out.h1() == top.h1();
    bd_value none;
    top_answer = parent_of(top, &none);
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_EQ(pictures, (std::vector<std::string>{"1/0:1 cell picture", "2/0:1 cell picture", "3/0:1 cell picture",
                                                 "4/0:0", "1/1:0"}));
  EXPECT_EQ(null_answer, 0);
  EXPECT_TRUE(provider);
  EXPECT_EQ(parent_answer, 1);
  EXPECT_TRUE(parent_is_top);
  EXPECT_EQ(top_answer, 0);
}

// A resource row dropped on a process symbol is given to that process; on
// empty paper it beeps and gives nothing.
TEST_F(PaletteToolsTest, AResourceDroppedOnAProcessSymbolIsGivenToIt) {
  uint32_t given_on_symbol = 99, given_on_paper = 99;
  size_t beeps_on_symbol = 0, beeps_on_paper = 0, rows = 0;
  answer_ = 4;
  on_idle({[&] {
    mm_handle h = window_context();
    ASSERT_NE(h, 0u);
    bd_value model;
    HWND window = 0;
    {
      diag_context_hold c(h);
      model = c.get()->root;
      window = c.get()->window;
    }
    tool(h, 2009, {4000, -10000});
    bd_tx_begin();
    bd_value resource;
    bd_call_ajouter(&resource, rel("ressource"));
    symb_db::write_value(&resource, att("ressource", "le_repres_zelmor"), model);
    symb_db::write_text(&resource, att("ressource", "nom"), "Clerk");
    bd_tx_end();
    bd_value context = mod_link(&model, att("repres_zelmor", "le_processus_contex"));
    bd_value process = mod_links(&context, att("processus", "les_processus_enfant")).at(0);
    diag_palettes_menu_update(h);
    diag_palettes_menu_command(h, int16_t(DIAG_PALETTES_FIRST_ID + 8));
    HWND pane = app_doc_class.panes[8].window;
    ASSERT_NE(pane, HWND(0));
    fw_show(pane, 1);
    pf_harness_pump();
    rows = pane_rows(pane).size();
    lst_select(pane, 1, 0, 1);
    auto drop = [&](geo_point at) {
      size_t before = pf_beep_log().size();
      fm_message m = fm_make(FM_LISTE_DEPL_FIN);
      m.liste_depl_fin.item = 1;
      m.liste_depl_fin.hf = window;
      m.liste_depl_fin.pt = at;
      fw_send(pane, &m);
      pf_harness_pump();
      uint32_t n = 0;
      bd_link_count(&process, att("processus", "les_ress_proc"), &n);
      return std::make_pair(n, pf_beep_log().size() - before);
    };
    std::tie(given_on_paper, beeps_on_paper) = drop({20000, -20000});
    std::tie(given_on_symbol, beeps_on_symbol) = drop({4000, -10000});
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(given_on_paper, 0u);
  EXPECT_EQ(beeps_on_paper, 1u);
  EXPECT_EQ(given_on_symbol, 1u);
  EXPECT_EQ(beeps_on_symbol, 0u);
}

}  // namespace
}  // namespace app_test
