// The presentation's dialogs: fonts per concept, Select, Drawing Size, the
// text file viewer and object screens.
#include "presentation/diag_dlg.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_grid.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_edit.h"
#include "platform/kernel.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "screens/ecran.h"

using namespace schema_col;

namespace {

using diag_access::read;
using diag_access::type_of;
using diag_access::write;

// Attributes come from the slots of diag_schema here, without a lookup by name.
uint32_t attr(int slot) { return diag_schema.attr[slot]; }

// Shows the wait cursor for the length of a scope and puts back the cursor found at its start, so
// early returns need no code of their own.
struct wait_cursor {
  HCURSOR before = 0;
  wait_cursor() {
    cursor_get(&before);
    cursor_set(&fw_cursor_wait);
  }
  ~wait_cursor() { cursor_set(&before); }
};

// The state a dialog keeps the address of in its user data.
template <class State> State *state_of(HWND dlg) {
  State *s = nullptr;
  // What is stored is the address and not the state, so each dialog is opened with room for one
  // pointer and the state must outlive the dialog. The modal calls satisfy this with a local
  // variable of the opening function.
  fw_get_user_data(dlg, 0, sizeof s, &s);
  return s;
}

// The fonts of a diagram (its les_fonte), each with its numero.
template <class Fn> void each_font(const bd_value &diagram, Fn fn) {
  std::vector<bd_value> fonts;
  bd_link_cursor c;
  bd_value f;
  if (bd_link_open(&c, 0, &diagram, attr(DIAG_A_LES_FONTE), &f)) {
    while (bd_link_next(&c)) fonts.push_back(f);
    bd_link_close(&c);
  }
  // The fonts are gathered before fn runs, because fonts_write modifies them from inside fn and no
  // link cursor should be open then.
  for (bd_value &font : fonts) {
    bd_value n = read(font, attr(DIAG_A_FONTE_NUMERO));
    fn(font, n.null1 ? uint16_t(0) : uint16_t(bd_rd16(n.data1, 0)));
  }
}

// ---- Fonts per concept ---------------------------------------------------------------------

constexpr int16_t FONTS_OK = 1, FONTS_CANCEL = 2, FONTS_CHANGE = 3, FONTS_LIST = 4;
// Items whose rectangles give the position and width of the three columns: label, face and size.
constexpr int16_t FONTS_HEADERS[3] = {5, 6, 7};

struct font_row {
  std::string label;
  uint16_t number = 0;
  gfx_font font{};  // face, size and style
  uint16_t order = 0;
};

// The rows are read from the first diagram only, but OK applies them to all count diagrams. The
// diagrams pointer is borrowed from the caller.
struct fonts_state {
  const bd_value *diagrams;
  int16_t count;
  std::vector<font_row> rows;
  int32_t column_x[3] = {0, 0, 0}, column_w[3] = {0, 0, 0};
  int16_t result = 0;
};

void fonts_build(fonts_state *s) {
  const diag_doc_class *doc = diag_doc;
  const uint16_t first = doc ? doc->font_first : 22001, names = doc ? doc->font_names : 22600;
  const uint16_t left_out = doc ? doc->font_current : 22000;
  each_font(s->diagrams[0], [&](const bd_value &font, uint16_t number) {
    // The current font is no concept font and gets no row; numbers below the first one would give
    // a negative table index.
    if (number == left_out || number < first) return;
    font_row r;
    r.number = number;
    char label[256] = {}, order[16] = {};
    // The names table holds two entries per font, the label and then its place in the list. With
    // first 22001, font 22003 uses entries 4 and 5.
    env_table_string(label, sizeof label, names, int16_t(2 * (number - first)));
    env_table_string(order, sizeof order, names, int16_t(2 * (number - first) + 1));
    r.label = label;
    // Text that is not a number gives 0, which sorts the row to the top.
    r.order = uint16_t(std::strtoul(order, nullptr, 10));
    diag_font_of(read(font, attr(DIAG_A_FONTE_FONTE)), &r.font);
    s->rows.push_back(r);
  });
  // Rows with the same order value keep the sequence in which the diagram's links delivered them.
  std::stable_sort(s->rows.begin(), s->rows.end(),
                   [](const font_row &a, const font_row &b) { return a.order < b.order; });
}

void fonts_draw_row(HWND dlg, fonts_state *s, const fm_f_liste_dessine &m) {
  // The element index is checked against the rows before it is used, so a request for a row
  // outside the list draws nothing.
  if (m.item != FONTS_LIST || m.elem >= s->rows.size()) return;
  int32_t dc = 0;
  fw_get_context(dlg, &dc);
  if (!dc) return;
  const font_row &r = s->rows[m.elem];
  char size[16];
  std::snprintf(size, sizeof size, "%d", int(r.font.size));
  const char *texts[3] = {r.label.c_str(), r.font.face, size};
  for (int i = 0; i < 3; ++i) {
    // The horizontal position comes from the header and only the vertical one from the message;
    // text wider than its column ends in an ellipsis.
    gfx_move_to(dc, s->column_x[i], m.point.y);
    gfx_text_out_ellipsis(dc, texts[i], int16_t(std::strlen(texts[i])), s->column_w[i]);
  }
}

int32_t fonts_printer(const fonts_state *s) {
  // The print format of the first diagram is handed to the font chooser for all of them; NULL
  // becomes 0.
  bd_value format = read(s->diagrams[0], attr(DIAG_A_FORMAT_IMP));
  return format.null1 ? 0 : int32_t(format.h1());
}

void fonts_change(HWND dlg, fonts_state *s) {
  std::vector<int32_t> chosen;
  // Starting from -1, each call looks for the next selected row after i and stores it back in i.
  for (int32_t i = -1; lst_next_selected(dlg, FONTS_LIST, i, &i);) chosen.push_back(i);
  if (chosen.empty()) return;
  // The chooser opens with the font of the first selected row, whatever the others have.
  gfx_font f = s->rows[size_t(chosen[0])].font;
  if (!font_choose(dlg, fonts_printer(s), &f)) return;
  for (int32_t i : chosen) {
    font_row &r = s->rows[size_t(i)];
    // Every selected row receives the complete font, so differing faces or sizes become equal.
    // Only the rows change here; the database is written on OK, and Cancel drops the changes.
    gfx_font_set(&r.font, f.face, int32_t(uint32_t(uint16_t(f.size)) | (uint32_t(f.style) << 16)));
    lst_redraw_range(dlg, FONTS_LIST, i, i);
  }
}

void fonts_write(fonts_state *s) {
  wait_cursor wait;
  // All diagrams are written in one transaction, so the font change forms a single step.
  bd_tx_begin();
  for (int16_t d = 0; d < s->count; ++d)
    for (const font_row &r : s->rows)
      each_font(s->diagrams[d], [&](const bd_value &font, uint16_t number) {
        // Matching goes by number, so a diagram without that font is passed over and none is
        // added. diag_font_value is called anew for each write, giving each font its own value.
        if (number == r.number) write(font, attr(DIAG_A_FONTE_FONTE), diag_font_value(r.font));
      });
  bd_tx_end();
}

int16_t fonts_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      fonts_state *s = static_cast<fonts_state *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      for (int i = 0; i < 3; ++i) {
        geo_rect r{};
        dlg_get_item_rect(dlg, FONTS_HEADERS[i], &r);
        s->column_x[i] = r.x_min;
        s->column_w[i] = r.x_max - r.x_min;
      }
      fonts_build(s);
      // Nothing is selected yet; FM_LISTE_SELECT switches the button on and off with the
      // selection.
      dlg_enable_item(dlg, FONTS_CHANGE, 0);
      lst_set_count(dlg, FONTS_LIST, int32_t(s->rows.size()));
      return 1;
    }
    case FM_LISTE_DESSINE:
      fonts_draw_row(dlg, state_of<fonts_state>(dlg), msg->liste_dessine);
      return 1;
    case FM_LISTE_SELECT: {
      int32_t n = 0;
      lst_get_selected_count(dlg, FONTS_LIST, &n);
      dlg_enable_item(dlg, FONTS_CHANGE, n > 0 ? 1 : 0);
      return 1;
    }
    case FM_LISTE_EXEC:
      fonts_change(dlg, state_of<fonts_state>(dlg));
      return 1;
    case FM_VALIDCAR:
      // Digits and the plus sign return 0, every other character 1.
      return (msg->validcar.car >= '0' && msg->validcar.car <= '9') || msg->validcar.car == '+' ? 0 : 1;
    case FM_ACTION: {
      fonts_state *s = state_of<fonts_state>(dlg);
      switch (msg->action.action) {
        case FONTS_CHANGE:
          fonts_change(dlg, s);
          return 1;
        case FONTS_OK:
          // All rows are written, changed or not. The result is set only after the write, so
          // Cancel and closing leave it 0.
          fonts_write(s);
          s->result = 1;
          fw_close_window(dlg);
          return 1;
        case FONTS_CANCEL:
          fw_close_window(dlg);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

// ---- Select -----------------------------------------------------------------------------------

constexpr int16_t SELECT_OK = 1, SELECT_CANCEL = 2, SELECT_LIST = 6;

// One line of the Select list: a relation, optionally an attribute to test, and optionally a
// second attribute read through the occurrence that the first refers to.
struct select_row {
  std::string label;
  uint32_t relation = 0, first = 0, second = 0;
  bd_value value;  // NULL without attribute
};

struct select_state {
  bd_value diagram;
  mm_handle ctx = 0;
  std::vector<select_row> rows;
  int16_t result = 0;
};

void select_build(select_state *s) {
  const diag_doc_class *doc = diag_doc;
  const uint16_t list = doc ? doc->select_list : 22601, count = doc ? doc->select_rows : 6;
  for (uint16_t i = 0; i < count; ++i) {
    char layout[256] = {}, label[257] = {};
    env_table_string(layout, sizeof layout, list, int16_t(2 * i));
    env_table_string(label, sizeof label, list, int16_t(2 * i + 1));
    long n[4] = {0, 0, 0, 0};
    // The number count decides the form: relation; relation and attribute; relation, attribute and
    // value; or relation, first attribute, second attribute and value. For "10 3 1", attribute 3
    // of relation 10 must equal 1, and with only "10 3" it must equal 0.
    int got = std::sscanf(layout, "%ld %ld %ld %ld", &n[0], &n[1], &n[2], &n[3]);
    select_row r;
    r.label = label;
    r.relation = got >= 1 ? schema_relation_by_id(uint32_t(n[0])) : 0;
    // An attribute id is looked up only within a relation that was found. Rows whose relation is 0
    // stay in the list but are passed over by select_run.
    if (got >= 2 && r.relation) r.first = schema_attribute_by_id(r.relation, uint32_t(n[1]));
    long value = 0;
    if (got == 3) {
      value = n[2];
    } else if (got >= 4) {
      // The second attribute belongs to the relation the first one points to, so its id is
      // resolved there and not in the row's own relation.
      uint32_t target = r.first ? sc32(r.first, ATTR::pmcomposante) : 0;
      if (target) r.second = schema_attribute_by_id(target, uint32_t(n[2]));
      value = n[3];
    }
    uint32_t last = r.second ? r.second : r.first;
    if (last) {
      uint32_t type = type_of(last);
      // The value takes the type of the attribute that is finally compared: 16 bits wide when the
      // type's length is 2, otherwise 32 bits.
      r.value = sc16(type, TYPE::longueur) == 2 ? bd_value_u16(type, uint16_t(value))
                                               : bd_value_u32(type, uint32_t(value));
    }
    s->rows.push_back(r);
  }
}

// The role's value for the row's condition: through the first attribute to
// the occurrence it refers to when there is a second; a connector gives the
// relation number of the occurrence it refers to.
bool select_passes(const select_row &r, const bd_value &role) {
  // A row that names only a relation accepts every role of it; select_run has compared the
  // relation already.
  if (!r.first) return true;
  bd_value occ = role;
  uint32_t a = r.first;
  if (r.second) {
    occ = read(role, r.first);
    // Without an occurrence to follow there is no value to test, so the role does not match.
    if (occ.null1) return false;
    a = r.second;
  }
  bd_value v = read(occ, a);
  uint32_t type = type_of(a);
  // A connector can refer to several relations, so the row tests the kind of the occurrence and
  // not its identity. The relation number replaces the reference, in the row's domain, for the
  // comparison below.
  if (sc16(type, TYPE::is_connecteur)) {
    uint32_t number = 0;
    if (!v.null1 && v.h1()) {
      mm_handle h = v.h1();
      uint32_t rel = bd_occ_relation(&h);
      number = rel ? sc32(rel, COMP::numero) : 0;
    }
    v = v.null1 || !v.h1() ? bd_value{} : bd_value_u32(r.value.domain, number);
  }
  // The NULL flags of both sides go into the comparison together with the data.
  return bd_value_compare_typed(r.value.domain, v.null1, r.value.null1, v.data1, r.value.data1) == 0;
}

void select_run(HWND dlg, select_state *s) {
  std::vector<int32_t> chosen;
  for (int32_t i = -1; lst_next_selected(dlg, SELECT_LIST, i, &i);) chosen.push_back(i);
  wait_cursor wait;
  // The representations are collected first, because the loop below writes to them and the link
  // cursor should be closed by then.
  std::vector<bd_value> reps, roles;
  {
    bd_link_cursor c;
    bd_value rep;
    if (bd_link_open(&c, 0, &s->diagram, attr(DIAG_A_LES_REP_GRAPHIQUE), &rep)) {
      while (bd_link_next(&c)) reps.push_back(rep);
      bd_link_close(&c);
    }
  }
  bd_value ctx = diag_ctx_value(s->ctx);
  bd_tx_begin();
  for (const bd_value &rep : reps) {
    bd_value hidden = read(rep, attr(DIAG_A_REP_EST_CACHE)), type = read(rep, attr(DIAG_A_REP_TYPE_ROLE));
    // Hidden representations are not selected, and one without a role type could not be compared
    // with a relation number.
    if ((!hidden.null1 && bd_rd16(hidden.data1, 0)) || type.null1) continue;
    const uint32_t number = bd_rd32(type.data1, 0);
    // le_role is kept from the role's side: reached by a join.
    bd_value r = rep, link = qp_rec_value(attr(DIAG_A_REP_LE_ROLE)), role;
    // The role must exist and must not be excluded in the diagram's context, which is why
    // diag_select_dialog looks the context up beforehand.
    if (!qp_run_once(qp_std_join, &r, &link, &role) || role.null1 || !diag_rep_not_excluded(&role, &ctx)) continue;
    for (int32_t i : chosen) {
      const select_row &r = s->rows[size_t(i)];
      if (!r.relation || sc32(r.relation, COMP::numero) != number || !select_passes(r, role)) continue;
      // One matching row is enough. Nothing is deselected here, so the result adds to a selection
      // that already exists.
      write(rep, attr(DIAG_A_REP_EST_SELECT), bd_std_values.bool_true);
      break;
    }
  }
  bd_tx_end();
}

int16_t select_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      select_state *s = static_cast<select_state *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      select_build(s);
      lst_set_count(dlg, SELECT_LIST, int32_t(s->rows.size()));
      return 1;
    }
    case FM_LISTE_DESSINE: {
      select_state *s = state_of<select_state>(dlg);
      const fm_f_liste_dessine &m = msg->liste_dessine;
      if (m.item != SELECT_LIST || m.elem >= s->rows.size()) return 1;
      int32_t dc = 0;
      fw_get_context(dlg, &dc);
      const std::string &label = s->rows[m.elem].label;
      gfx_move_to(dc, m.point.x, m.point.y);
      gfx_text_out_ellipsis(dc, label.c_str(), int16_t(label.size()), m.rect.x_max - m.point.x);
      return 1;
    }
    case FM_LISTE_EXEC:
    case FM_ACTION: {
      select_state *s = state_of<select_state>(dlg);
      // Executing a list row, as by a double click, counts as pressing OK.
      const int16_t item = msg->code == FM_ACTION ? msg->action.action : SELECT_OK;
      if (item == SELECT_OK) {
        select_run(dlg, s);
        s->result = 1;
        fw_close_window(dlg);
        return 1;
      }
      if (item == SELECT_CANCEL) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    }
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

// ---- Drawing size ---------------------------------------------------------------------------

constexpr int16_t SIZE_OK = 1, SIZE_CANCEL = 2, SIZE_SURFACE = 4, SIZE_UNIT = 8, SIZE_PAGES = 10,
                  SIZE_EXTENT = 11, SIZE_SHOWN = 12;

// The pointers lead to the caller's variables. Only OK writes pages and pages_shown; until then
// the choice lives in chosen.
struct size_state {
  const int32_t *page;
  int16_t *pages_shown;
  int32_t *pages;
  const geo_rect *extent;
  int32_t unit;
  int16_t result = 0;
  double page_in_unit[2] = {0, 0};
  int32_t chosen[2] = {1, 1};  // the surface's rectangle as last reported
};

void size_texts(HWND dlg, const size_state *s, int32_t across, int32_t down) {
  char pages[64], extent[96];
  // For pages of 21.00 by 29.70, 3 across and 2 down show as "3 x 2" and "63.00 x 59.40".
  std::snprintf(pages, sizeof pages, "%" PRId32 " x %" PRId32, across, down);
  std::snprintf(extent, sizeof extent, "%.2f x %.2f", double(across) * s->page_in_unit[0],
                double(down) * s->page_in_unit[1]);
  dlg_set_text(dlg, SIZE_PAGES, pages);
  dlg_set_text(dlg, SIZE_EXTENT, extent);
}

int16_t size_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      size_state *s = static_cast<size_state *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof s, &s);
      // Unit 1 divides by 1000 and any other by 2540, so a page width of 21000 shows as 21.00 in
      // unit 1, and 27940 shows as 11.00 in the other.
      const double per_unit = s->unit == 1 ? 1000.0 : 2540.0;
      s->page_in_unit[0] = double(s->page[0]) / per_unit;
      s->page_in_unit[1] = double(s->page[1]) / per_unit;
      int32_t minimum[2];
      diag_drawing_size_minimum(s->page, s->extent, minimum);
      int32_t area[2];
      for (int i = 0; i < 2; ++i) {
        char text[16] = {};
        env_table_string(text, sizeof text, 9005, int16_t(i));
        int32_t most = int32_t(std::strtol(text, nullptr, 10));
        // The largest area from the string table is rounded down to whole pages, at least one:
        // 100000 with pages of 21000 gives 4. The test of the page size prevents a division by
        // zero.
        int32_t whole = s->page[i] > 0 ? std::max<int32_t>(1, most / s->page[i]) : 1;
        // The contents always fit, whatever the largest area says.
        whole = std::max(whole, minimum[i]);
        // The surface gets its area as a length, an exact multiple of the page.
        area[i] = whole * s->page[i];
      }
      // A stored size that has become too small for the contents is raised to the minimum before
      // it is shown.
      int32_t current[2] = {std::max(s->pages[0], minimum[0]), std::max(s->pages[1], minimum[1])};
      grid_set_surface(dlg, SIZE_SURFACE, s->page, minimum, current, area);
      // Set at the start so that OK has a size to return even if the surface sends no FM_SURFACE
      // message.
      s->chosen[0] = current[0];
      s->chosen[1] = current[1];
      char unit[64] = {};
      env_table_string(unit, sizeof unit, 9006, s->unit == 1 ? 0 : 1);
      dlg_set_text(dlg, SIZE_UNIT, unit);
      dlg_set_check(dlg, SIZE_SHOWN, *s->pages_shown ? 1 : 0);
      size_texts(dlg, s, current[0], current[1]);
      return 1;
    }
    case FM_SURFACE:
      if (msg->surface.item == SIZE_SURFACE) {
        size_state *s = state_of<size_state>(dlg);
        s->chosen[0] = msg->surface.nb_page.x;
        s->chosen[1] = msg->surface.nb_page.y;
        size_texts(dlg, s, s->chosen[0], s->chosen[1]);
      }
      return 0;  // every size holding the contents is accepted (the surface keeps it)
    case FM_MOUSE_MOVE:
      cursor_set(&fw_cursor_arrow);
      return 1;
    case FM_ACTION: {
      size_state *s = state_of<size_state>(dlg);
      if (msg->action.action == SIZE_OK) {
        // The caller's variables are written together here, so Cancel leaves them as they were.
        s->pages[0] = s->chosen[0];
        s->pages[1] = s->chosen[1];
        int16_t shown = 0;
        dlg_get_check(dlg, SIZE_SHOWN, &shown);
        *s->pages_shown = shown;
        s->result = 1;
        fw_close_window(dlg);
        return 1;
      }
      if (msg->action.action == SIZE_CANCEL) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    }
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    default:
      return 0;
  }
}

// ---- The text file viewer -------------------------------------------------------------------

constexpr int16_t VIEW_TEXT = 3;
// The most bytes of a file the viewer loads; diag_viewer_percentage measures against the same
// limit.
constexpr uint32_t VIEW_LIMIT = 32767;

// The five menu ids are kept by value in the dialog's user data. The viewer is modeless and
// outlives the function that opened it, so a pointer to that function's array would dangle.
int16_t viewer_proc(HWND dlg, fm_message *msg) {
  int16_t ids[5] = {0, 0, 0, 0, 0};
  // During FM_CREER nothing has been stored yet; that case fills the ids from the creation
  // parameters instead.
  if (msg->code != FM_CREER) fw_get_user_data(dlg, 0, sizeof ids, ids);
  switch (msg->code) {
    case FM_CREER:
      std::memcpy(ids, msg->creer.params, sizeof ids);
      fw_set_user_data(dlg, 0, sizeof ids, ids);
      return 1;
    case FM_ACTION:
      if (msg->action.action == 1 || msg->action.action == 2) {
        fw_close_window(dlg);
        return 1;
      }
      return 0;
    case FM_FERMER:
      fw_close_window(dlg);
      return 1;
    case FM_INITMENU: {
      HMENU bar = diag_doc ? diag_doc->menu_bar : HMENU(0);
      if (!bar) return 1;
      // An id of 0 means that the menu has no such entry, here and for the four editing commands
      // below.
      if (ids[0]) app_undo_menu_item(&bar, ids[0]);
      // The order must match ids[1] to ids[4], since both are indexed by i.
      static const int16_t commands[4] = {1, 3, 2, 4};  // cut, copy, paste, clear
      for (int i = 0; i < 4; ++i)
        if (ids[i + 1]) menu_set_item_state(&bar, ids[i + 1], 0, dlg_can_edit_command(0, commands[i]) ? 1 : 0);
      return 1;
    }
    case FM_MENU: {
      static const int16_t commands[5] = {5, 1, 3, 2, 4};  // undo, cut, copy, paste, clear
      for (int i = 0; i < 5; ++i) {
        if (!ids[i] || msg->menu.action != ids[i]) continue;
        // If the edit item cannot undo, the command goes to the application's undo. The other
        // commands do nothing when unavailable, but still count as handled.
        if (dlg_can_edit_command(0, commands[i]))
          dlg_edit_command(0, commands[i]);
        else if (i == 0)
          app_undo_redo();
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

int16_t diag_fonts_dialog(HWND parent, const bd_value *diagrams, int16_t count) {
  // fonts_build reads diagrams[0], so at least one diagram is required.
  if (!diagrams || count <= 0) return 0;
  fonts_state s{diagrams, count, {}};
  HWND dlg = 0;
  fw_open_dialog(&dlg, parent, 9001, FW_MODE_MODAL, fonts_proc, int16_t(sizeof(fonts_state *)), intptr_t(&s));
  return s.result;
}

void diag_fonts_rows(const bd_value *diagram, std::vector<std::pair<std::string, uint16_t>> *out) {
  // Builds the rows exactly as the dialog does, without opening it, so the list has the same order
  // and the same omissions.
  fonts_state s{diagram, 1, {}};
  fonts_build(&s);
  out->clear();
  for (const font_row &r : s.rows) out->push_back({r.label, r.number});
}

int16_t diag_select_dialog(HWND parent, const bd_value *diagram) {
  select_state s;
  s.diagram = *diagram;
  bd_value d = *diagram;
  s.ctx = diag_context_lookup(&d);
  HWND dlg = 0;
  // The error is caught around the dialog so that the context from diag_context_lookup is unlocked
  // before it is raised again.
  err_code code = err_protect([&] {
    fw_open_dialog(&dlg, parent, 9004, FW_MODE_MODAL, select_proc, int16_t(sizeof(select_state *)), intptr_t(&s));
  });
  if (s.ctx) diag_context_unlock(s.ctx);
  if (code) err_raise(code);
  return s.result;
}

void diag_drawing_size_minimum(const int32_t page[2], const geo_rect *extent, int32_t out[2]) {
  const int64_t w = page[0] > 0 ? page[0] : 1, h = page[1] > 0 ? page[1] : 1;
  // Both are divisions rounded up; the drawing extends downwards into negative y, hence y_min.
  // With pages of 21000 by 29700, x_max 50000 gives 70999 / 21000 = 3 across, and y_min -30000
  // gives 59699 / 29700 = 2 down. The 64-bit sums cannot overflow.
  const int64_t across = (w + int64_t(extent->x_max) - 1) / w, down = (h - int64_t(extent->y_min) - 1) / h;
  // Contents without extent, or lying on the other side of the origin, still need one page.
  out[0] = int32_t(std::clamp<int64_t>(across, 1, INT32_MAX));
  out[1] = int32_t(std::clamp<int64_t>(down, 1, INT32_MAX));
}

int16_t diag_drawing_size_dialog(HWND parent, const int32_t page[2], int16_t *pages_shown, int32_t pages[2],
                                 const geo_rect *extent, int32_t unit) {
  size_state s{page, pages_shown, pages, extent, unit};
  HWND dlg = 0;
  fw_open_dialog(&dlg, parent, 9005, FW_MODE_MODAL, size_proc, int16_t(sizeof(size_state *)), intptr_t(&s));
  return s.result;
}

int32_t diag_viewer_percentage(uint64_t size) {
  if (size <= VIEW_LIMIT) return 100;
  // Rounded down: 65534 bytes give 50, and 32768 give 99, so a cut file is not announced as
  // complete.
  return int32_t(std::min<uint64_t>(uint64_t(VIEW_LIMIT) * 100 / size, 99));
}

void diag_view_text_file(HWND parent, const int16_t edit_ids[5]) {
  mm_handle ext = fic_default_ext(3025);
  fic_ref f = nullptr;
  std::vector<char> text;
  char name[FILEDLG_NAME_SIZE] = {};
  err_code code = err_protect([&] {
    // Giving up the file choice leaves text empty, which ends the function after the cleanup.
    if (!filedlg_open_prefix(&f, "", 1, &ext)) return;
    char path[PATH_MAX] = {};
    fic_path_copy(&f, path, sizeof path, 1);
    fic_name_part(&f, name, sizeof name);
    err_code opened = err_protect([&] { fic_open(&f, FIC_READ); });
    if (opened) {
      // Errors of this class are shown to the user and end the call quietly; any other is raised
      // again after the cleanup.
      if ((opened >> 8) == 0x0C) {
        fic_show_error();
        return;
      }
      err_raise(opened);
    }
    // Sizes in 64 bits: the file may be larger than 2 GB.
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    // If the size cannot be determined the file counts as empty, and the viewer opens without
    // text.
    if (ec) size = 0;
    uint32_t wanted = uint32_t(std::min<uint64_t>(size, VIEW_LIMIT));
    // The user is told the percentage shown before the file is read.
    if (size > VIEW_LIMIT) {
      char percent[16];
      std::snprintf(percent, sizeof percent, "%" PRId32, diag_viewer_percentage(size));
      char format[128] = {};
      LoadString(PF_PROGRAM_INSTANCE, 9013, format, sizeof format);
      char shown[160] = {};
      txt_format(shown, sizeof shown, format, percent);
      fw_message_box("", shown, 3, 1, 0);
    }
    // The extra byte holds the terminator. It also makes text non-empty for a file of 0 bytes, so
    // an empty file still opens the viewer while an empty vector means cancelled or failed.
    text.assign(size_t(wanted) + 1, '\0');
    // Reading has its own protection so that the file is closed before an error is handled. The
    // terminator goes after the bytes really read, which may be fewer than wanted.
    err_code got = err_protect([&] {
      uint32_t n = wanted ? fic_read(&f, text.data(), wanted) : 0;
      text[n] = '\0';
    });
    fic_close(&f);
    if (got) {
      if ((got >> 8) == 0x0C) {
        fic_show_error();
        // Clearing the buffer is what keeps the viewer from opening after a read error.
        text.clear();
        return;
      }
      err_raise(got);
    }
  });
  // The reference and the extension are freed on every outcome, before a pending error is raised.
  if (f) fic_free(&f);
  fic_ext_free(ext);
  if (code) err_raise(code);
  if (text.empty()) return;
  int16_t ids[5];
  std::memcpy(ids, edit_ids, sizeof ids);
  HWND dlg = 0;
  fw_open_dialog(&dlg, parent, 3025, FW_MODE_MODELESS, viewer_proc, int16_t(sizeof ids), intptr_t(ids));
  if (!dlg) return;
  fw_set_window_text(dlg, name);
  // Lines ended by a lone line feed (this system's own text files) are
  // shown as lines: the edit breaks lines at CR LF.
  std::string shown;
  shown.reserve(text.size() + text.size() / 32);
  // Copying stops at the first zero byte, so the rest of a binary file is not shown. A line feed
  // at the very start has no predecessor and gets its carriage return too.
  for (size_t i = 0; i < text.size() && text[i]; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) shown += '\r';
    shown += text[i];
  }
  dlg_set_text(dlg, VIEW_TEXT, shown.c_str());
}

int16_t diag_open_screen_for(HWND owner, const bd_value *occurrence, uint32_t table) {
  if (!occurrence || occurrence->null1 || !occurrence->h1()) return 0;
  // Without a given table, the table marked as primary for the occurrence's own relation is used;
  // if there is none, no screen opens and the result is 0.
  if (!table) {
    mm_handle h = occurrence->h1();
    uint32_t rel = bd_occ_relation(&h);
    if (!rel) return 0;
    for (uint32_t t : sc_list(rel, COMP::ppmtable))
      if (sc16(t, TABLE::primaire)) {
        table = t;
        break;
      }
  }
  if (!table) return 0;
  const uint32_t screen = sc32(table, TABLE::pmecran);
  if (!screen) return 0;
  sc_list_view pages = sc_list(screen, ECRAN::ppmpage);
  // The first page is the fallback. The search runs backwards, so with several pages whose
  // resource number lies from 6000 to 6010 the last one is opened.
  uint32_t page = pages.count ? pages[0] : 0;
  for (uint16_t i = pages.count; i-- > 0;) {
    const uint16_t id = sc16(pages[i], PAGE::no_ressource);
    if (id >= 6000 && id <= 6010) {
      page = pages[i];
      break;
    }
  }
  // The screen is opened on a group of one entry, this occurrence in the chosen table.
  ecran_group_entry entry{table, 1, *occurrence, 0};
  mm_handle instance = 0;
  ecran_open(&instance, owner, screen, page, std::span<const ecran_group_entry>(&entry, 1));
  return instance ? 1 : 0;
}

int16_t diag_open_object_screen(mm_handle ctx, const bd_value *occurrence, uint32_t table) {
  diag_context *c = static_cast<diag_context *>(mm_deref(ctx, 0));
  // The context's own model is made current before the occurrence and its schema are looked at,
  // because another model may be current when the call comes.
  bd_db_select(c->model);
  return diag_open_screen_for(c->window, occurrence, table);
}
