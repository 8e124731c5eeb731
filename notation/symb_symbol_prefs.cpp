// The symbol preference dialogs of processes, stores and external entities.
#include "notation/symb_symbol_prefs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/val.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "notation/symb_db.h"
#include "notation/symb_flow_prefs.h"
#include "notation/symb_zones.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_box.h"

using namespace symb_db;

namespace {

// Controls.
enum : int16_t {
  ITEM_PREFIX_LABEL = 4,
  ITEM_FORMALISM = 6,
  // Triples and pairs of controls are addressed as first id plus index, and handlers subtract the
  // first id again. The ids in a group must stay consecutive.
  ITEM_ACTIVE_1 = 14,       // 14, 15, 16
  ITEM_JUSTIFY_1 = 17,      // 17, 18, 19
  ITEM_ZONE1_NAME = 20,
  ITEM_ZONE2_LIST = 21,
  ITEM_ZONE3_NAME = 22,
  ITEM_TAKE_ZONE1 = 23,
  ITEM_ADD_ZONE2 = 24,
  ITEM_REMOVE = 25,
  ITEM_TAKE_ZONE3 = 26,
  ITEM_DESCRIPTORS = 30,
  ITEM_SHAPES = 32,
  ITEM_ROWS = 34,
  ITEM_COLUMN = 35,
  ITEM_ROWS_SEP_1 = 37,     // 37, 38
  ITEM_COLUMN_SEP_1 = 40,   // 40, 41
  ITEM_SAMPLE = 43,
  ITEM_WIDTH = 46,
  ITEM_HEIGHT = 48,
  ITEM_UNIT = 49,
  ITEM_PREFIX = 50,
};
constexpr uint16_t LIST_UNIT_NAMES = 22050;
constexpr int PREFIX_TYPED = 15;
constexpr int16_t SHAPE_COUNT = 12;
constexpr uint32_t ZONE2_SLOTS = 7;

// What differs between the members.
struct member_desc {
  int16_t dialog;
  int32_t kind;
  // Entry 2 * i of this string table belongs to the number of descriptor i and entry 2 * i + 1 to
  // its title.
  uint16_t names;  // number, title pairs
  // Names of the model attributes that hold this member's settings. A null prefix means that the
  // member has none, and reading, editing and writing the prefix are then skipped.
  const char *shape, *orientation, *width, *height, *prefix;
};
// The rows are indexed directly by symb_symbol_member, as are symb_descriptor_lists and the groups
// inside symb_formalisms. Reordering one means reordering the others.
const member_desc k_members[3] = {
    {22141, SYMB_CONCEPT_PROCESS, 22101, "s_forme_proc", "s_orient_proc", "s_larg_proc", "s_haut_proc", nullptr},
    {22142, SYMB_CONCEPT_STORE, 22201, "s_forme_depot", "s_orient_depo", "s_larg_depot", "s_haut_depot",
     "s_dep_prefix"},
    {22143, SYMB_CONCEPT_ENTITY, 22301, "s_forme_ent", "s_orient_ent", "s_larg_ent", "s_haut_ent", "s_ent_prefix"},
};

const member_desc &desc_of(const symb_symbol_prefs_work *w) { return k_members[w->member]; }
const symb_descriptor_list &list_of(const symb_symbol_prefs_work *w) { return symb_descriptor_lists[w->member]; }

uint32_t model_attr(const char *name) {
  return schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"), name);
}
uint32_t zone_attr(const char *name) { return schema_relation_attr_by_name(schema_relation_by_name("zone"), name); }
uint32_t desc_attr(const char *name) {
  return schema_relation_attr_by_name(schema_relation_by_name("descript_aff"), name);
}

// The dialog stores a pointer to the caller's record, not a copy. Edits therefore reach the caller
// directly, and the record has to outlive the dialog.
symb_symbol_prefs_work *work_of(HWND dialog) {
  symb_symbol_prefs_work *w = nullptr;
  fw_get_user_data(dialog, 0, sizeof w, &w);
  return w;
}

// The title of descriptor index i of the record's kind, "" for -1.
void descriptor_name(const symb_symbol_prefs_work *w, int16_t i, char *out, uint16_t size) {
  out[0] = 0;
  if (i < 0 || i >= list_of(w).count) return;
  env_table_string(out, size, desc_of(w).names, uint16_t(2 * i + 1));
}

void show_name(HWND dialog, const symb_symbol_prefs_work *w, int16_t item, int16_t index) {
  char name[VAL_TEXT_SIZE];
  descriptor_name(w, index, name, sizeof name);
  dlg_set_text(dialog, item, name);
}

// A length in world units shown in the model's unit ("%g").
void show_length(HWND dialog, int16_t item, int32_t length, int16_t unit) {
  double d = 0;
  diag_from_internal_units(&d, length, unit);
  char text[64];
  std::snprintf(text, sizeof text, "%g", d);
  dlg_set_text(dialog, item, text);
}

// The edit's text as a default size: a text that is no number counts as 0;
// below 1 gives 1, above the limit the limit (*over set).
int32_t read_length(HWND dialog, int16_t item, int16_t unit, bool *over) {
  char text[VAL_TEXT_SIZE] = "";
  dlg_get_text(dialog, item, text, sizeof text);
  int32_t v = 0;
  diag_to_internal_units(&v, std::strtod(text, nullptr), unit);
  // The flag is taken before clamping, as the clamped value can no longer show it. A value raised
  // to 1 is not reported, so the caller cannot tell that case from a typed 1.
  if (over) *over = v > SYMB_SIZE_MAX;
  return std::clamp<int32_t>(v, 1, SYMB_SIZE_MAX);
}

void redraw_sample(HWND dialog) { dlg_invalidate_item(dialog, ITEM_SAMPLE, nullptr); }

void show_formalism(HWND dialog, symb_symbol_prefs_work *w) {
  symb_prefs_show_formalism(dialog, ITEM_FORMALISM, w->formalism_menu, w->formalism);
}

// The matching result is 0 when no formalism fits, so the popup follows hand-made changes instead
// of keeping a choice that no longer applies.
void rematch(HWND dialog, symb_symbol_prefs_work *w) {
  w->formalism = symb_prefs_matching_formalism(w);
  show_formalism(dialog, w);
}

// Zone i's justification popup shows its item, marked.
void show_justification(HWND dialog, symb_symbol_prefs_work *w, int i) {
  // Menu item ids are the menu's own number plus the justification code 1 to 3. The handler
  // subtracts the same number to get the code back.
  const int16_t id = int16_t(SYMB_JUSTIFICATION_MENUS[i] + w->justification[i]);
  char caption[VAL_TEXT_SIZE] = "";
  if (w->justification_menu[i]) GetMenuString(w->justification_menu[i], UINT(id), caption, sizeof caption, MF_BYCOMMAND);
  menu_popup_set_checked(dialog, int16_t(ITEM_JUSTIFY_1 + i), id);
  dlg_set_text(dialog, int16_t(ITEM_JUSTIFY_1 + i), caption);
}

// The separator boxes: the orientation's pair enabled and checked from the
// separators, the other pair unchecked and disabled; the radio checked.
void show_orientation(HWND dialog, const symb_symbol_prefs_work *w) {
  // Both pairs of boxes show the same two separator values. Switching the orientation changes
  // which pair displays them, not the values.
  const int16_t on = w->orientation == 1 ? ITEM_COLUMN_SEP_1 : ITEM_ROWS_SEP_1;
  const int16_t off = w->orientation == 1 ? ITEM_ROWS_SEP_1 : ITEM_COLUMN_SEP_1;
  for (int i = 0; i < 2; ++i) {
    dlg_enable_item(dialog, int16_t(on + i), 1);
    dlg_set_check(dialog, int16_t(on + i), w->separator[i]);
    dlg_set_check(dialog, int16_t(off + i), 0);
    dlg_enable_item(dialog, int16_t(off + i), 0);
  }
  dlg_set_check(dialog, ITEM_ROWS, w->orientation == 1 ? 0 : 1);
  dlg_set_check(dialog, ITEM_COLUMN, w->orientation == 1 ? 1 : 0);
}

void show_shape(HWND dialog, const symb_symbol_prefs_work *w) {
  // Shape codes start at 1 and list rows at 0, so shape 12 is row 11. list_select and list_draw
  // add the 1 back.
  lst_select(dialog, ITEM_SHAPES, int32_t(w->shape) - 1, 1);
  lst_show_selection(dialog, ITEM_SHAPES);
  redraw_sample(dialog);
}

// Zone 1 or 3 takes the first descriptor selected in the list
// (deselected), or none when nothing is selected.
void take_selected(HWND dialog, symb_symbol_prefs_work *w, int16_t *slot, int16_t name_item) {
  int32_t at = -1;
  int16_t index = -1;
  // Starting from -1 asks for the first selected row. Since index stays -1 when there is none,
  // pressing the button with no selection is the way to empty the zone.
  if (lst_next_selected(dialog, ITEM_DESCRIPTORS, -1, &at)) {
    index = int16_t(at);
    lst_select(dialog, ITEM_DESCRIPTORS, at, 0);
  }
  *slot = index;
  show_name(dialog, w, name_item, index);
}

// Zone 2 gets the selected descriptors it lacks, in list order; one it
// holds already is selected in its list with a beep.
void add_selected(HWND dialog, symb_symbol_prefs_work *w) {
  lst_select(dialog, ITEM_ZONE2_LIST, -1, 0);
  // The selection is gathered before anything is deselected, so that the scan does not run over a
  // selection it is changing.
  std::vector<int32_t> chosen;
  std::vector<int32_t> rows;
  int32_t at = -1;
  while (lst_next_selected(dialog, ITEM_DESCRIPTORS, at, &at)) chosen.push_back(at);
  for (int32_t i : chosen) {
    lst_select(dialog, ITEM_DESCRIPTORS, i, 0);
    // ZONE2_SLOTS stands for \"not held\", as valid slots end one below it.
    uint32_t held = ZONE2_SLOTS;
    for (uint32_t k = 0; k < w->zone2_count; ++k)
      if (w->zone2[k] == i) held = k;
    // Two cases are refused with a beep: a descriptor already held, and a zone with all seven
    // slots taken. In the second there is no row to select, so nothing is added to rows.
    if (held < ZONE2_SLOTS || w->zone2_count == ZONE2_SLOTS) {
      if (held < ZONE2_SLOTS) rows.push_back(int32_t(held));
      MessageBeep(0);
      continue;
    }
    w->zone2[w->zone2_count] = int16_t(i);
    rows.push_back(int32_t(w->zone2_count++));
  }
  // Setting the count deselects: the entries are selected afterwards.
  lst_set_count(dialog, ITEM_ZONE2_LIST, int32_t(w->zone2_count));
  for (int32_t r : rows) lst_select(dialog, ITEM_ZONE2_LIST, r, 1);
  dlg_enable_item(dialog, ITEM_REMOVE, 1);
}

// The selected entries of zone 2 go, the others keep their order.
void remove_selected(HWND dialog, symb_symbol_prefs_work *w) {
  // Entries are marked with -1 first and closed up afterwards, so row numbers still fit the array
  // while the list is scanned. With 4, 7, 2, 9 and row 1 selected, the array becomes 4, -1, 2, 9
  // and then 4, 2, 9.
  int32_t at = -1;
  while (lst_next_selected(dialog, ITEM_ZONE2_LIST, at, &at))
    if (at >= 0 && uint32_t(at) < w->zone2_count) w->zone2[at] = -1;
  uint32_t kept = 0;
  for (uint32_t k = 0; k < w->zone2_count; ++k)
    if (w->zone2[k] >= 0) w->zone2[kept++] = w->zone2[k];
  // Slots past the count must hold -1, because symb_prefs_matching_formalism can compare slots
  // beyond zone2_count and would otherwise see removed entries.
  for (uint32_t k = kept; k < ZONE2_SLOTS; ++k) w->zone2[k] = -1;
  w->zone2_count = kept;
  lst_set_count(dialog, ITEM_ZONE2_LIST, int32_t(kept));
  dlg_enable_item(dialog, ITEM_REMOVE, 0);
}

void send_action(HWND dialog, int16_t item) {
  fm_message m = fm_make(FM_ACTION);
  m.action.action = item;
  fw_send(dialog, &m);
}

void send_popup(HWND dialog, int16_t item, int16_t elem) {
  fm_message m = fm_make(FM_POPUP);
  m.popup.item = item;
  m.popup.elem = elem;
  fw_send(dialog, &m);
}

// Presets the controls from the chosen formalism's group of the kind,
// through the dialog's own actions where a click would do the same.
void apply_formalism(HWND dialog, int16_t code, symb_symbol_prefs_work *w) {
  // Codes are positions in symb_formalisms counted from 1; anything else leaves the settings as
  // they are.
  if (code < 1 || code > 3) return;
  const symb_formalism_group &g = symb_formalisms[code - 1].group[w->member];
  // Indexed by the stored code, with the same mapping as symb_justification_to_dialog.
  static const int16_t justification_item[3] = {2, 1, 3};  // stored 0 centre, 1 left, 2 right
  for (int i = 0; i < 3; ++i) {
    // The action toggles the box, so it is sent just when the value differs; sending it regardless
    // would turn a correct setting off. A negative value in the group leaves the setting alone.
    if (g.active[i] >= 0 && g.active[i] != w->active[i]) send_action(dialog, int16_t(ITEM_ACTIVE_1 + i));
    if (g.justification[i] >= 0 && g.justification[i] <= 2)
      send_popup(dialog, int16_t(ITEM_JUSTIFY_1 + i),
                 int16_t(SYMB_JUSTIFICATION_MENUS[i] + justification_item[g.justification[i]]));
  }
  // The boxes are chosen by the orientation still in force, since that pair is the enabled one.
  // The orientation is changed further down and then redisplays the values set here.
  const int16_t boxes = w->orientation == 1 ? ITEM_COLUMN_SEP_1 : ITEM_ROWS_SEP_1;
  for (int i = 0; i < 2; ++i)
    if (g.separator[i] >= 0 && g.separator[i] != w->separator[i]) send_action(dialog, int16_t(boxes + i));
  // Zones differ from the other settings: a negative value empties the slot instead of keeping
  // what was there.
  w->zone1 = g.zone1 >= 0 ? g.zone1 : -1;
  show_name(dialog, w, ITEM_ZONE1_NAME, w->zone1);
  w->zone2_count = std::min<uint32_t>(g.zone2_count, ZONE2_SLOTS);
  for (uint32_t k = 0; k < ZONE2_SLOTS; ++k) w->zone2[k] = k < w->zone2_count ? g.zone2[k] : -1;
  lst_set_count(dialog, ITEM_ZONE2_LIST, int32_t(w->zone2_count));
  w->zone3 = g.zone3 >= 0 ? g.zone3 : -1;
  show_name(dialog, w, ITEM_ZONE3_NAME, w->zone3);
  // Going through the radio's own action also switches the separator pairs and redraws the sample.
  if (g.orientation == 0 || g.orientation == 1) send_action(dialog, g.orientation ? ITEM_COLUMN : ITEM_ROWS);
  if (g.shape >= 1 && g.shape <= SHAPE_COUNT) {
    w->shape = g.shape;
    show_shape(dialog, w);
  }
  if (g.width >= 0) {
    // The edit text is updated along with the record because sample_draw takes its proportions
    // from the edits, not from the record.
    w->width = g.width;
    show_length(dialog, ITEM_WIDTH, w->width, w->unit);
  }
  if (g.height >= 0) {
    w->height = g.height;
    show_length(dialog, ITEM_HEIGHT, w->height, w->unit);
  }
  if (g.width >= 0 || g.height >= 0) redraw_sample(dialog);
  // This has to come last. The actions sent above each run a match on half-applied settings and
  // overwrite the formalism, which would leave an intermediate result here.
  w->formalism = code;
}

void init_dialog(HWND dialog, symb_symbol_prefs_work *w) {
  // The popups own their menus from here and destroy them with themselves.
  menu_load(&w->formalism_menu, 0, SYMB_FORMALISM_MENU);
  // Menus are loaded and bound before any caption is shown, as show_justification reads its
  // caption from the menu handle.
  menu_popup_bind(dialog, ITEM_FORMALISM, 2, &w->formalism_menu, "", -1);
  for (int i = 0; i < 3; ++i) {
    menu_load(&w->justification_menu[i], 0, SYMB_JUSTIFICATION_MENUS[i]);
    menu_popup_bind(dialog, int16_t(ITEM_JUSTIFY_1 + i), 2, &w->justification_menu[i], "", -1);
    show_justification(dialog, w, i);
  }
  // The shapes list: square cells, half the list's height less 200 high.
  geo_rect list{};
  dlg_get_item_rect(dialog, ITEM_SHAPES, &list);
  // A list 3000 high gives cells of 1300 on a side. The lower bound of 1 keeps the cell size
  // positive when the list is 400 high or less.
  const int32_t side = std::max<int32_t>((list.y_max - list.y_min) / 2 - 200, 1);
  w->shape_cell = geo_rect{0, 0, side, side};
  lst_set_item_height(dialog, ITEM_SHAPES, side);
  lst_set_count(dialog, ITEM_SHAPES, SHAPE_COUNT);
  lst_set_count(dialog, ITEM_DESCRIPTORS, list_of(w).count);
  lst_set_count(dialog, ITEM_ZONE2_LIST, int32_t(w->zone2_count));
  show_name(dialog, w, ITEM_ZONE1_NAME, w->zone1);
  show_name(dialog, w, ITEM_ZONE3_NAME, w->zone3);
  dlg_enable_item(dialog, ITEM_TAKE_ZONE1, 1);
  dlg_enable_item(dialog, ITEM_TAKE_ZONE3, 1);
  // Nothing is selected at the start, so there is nothing to add or remove. The two take buttons
  // stay enabled because with no selection they clear their zone.
  dlg_enable_item(dialog, ITEM_ADD_ZONE2, 0);
  dlg_enable_item(dialog, ITEM_REMOVE, 0);
  rematch(dialog, w);
  for (int i = 0; i < 3; ++i) dlg_set_check(dialog, int16_t(ITEM_ACTIVE_1 + i), w->active[i]);
  show_orientation(dialog, w);
  show_shape(dialog, w);
  char unit[VAL_TEXT_SIZE] = "", text[VAL_TEXT_SIZE + 2];
  env_table_string(unit, sizeof unit, LIST_UNIT_NAMES, w->unit == DIAG_UNIT_INCH ? 1 : 0);
  std::snprintf(text, sizeof text, "[%s]", unit);
  dlg_set_text(dialog, ITEM_UNIT, text);
  show_length(dialog, ITEM_WIDTH, w->width, w->unit);
  show_length(dialog, ITEM_HEIGHT, w->height, w->unit);
  if (desc_of(w).prefix) dlg_set_text(dialog, ITEM_PREFIX, w->prefix);
}

// Control actions; 1 when handled.
int16_t action(HWND dialog, symb_symbol_prefs_work *w, int16_t item) {
  switch (item) {
    case 1:
      // The result tells symb_prefs_symbol whether to write. The record has been changed by the
      // edits either way, so cancelling works by discarding it, not by undoing.
      w->result = 1;
      fw_close_window(dialog);
      return 1;
    case 2:
      w->result = 0;
      fw_close_window(dialog);
      return 1;
    case ITEM_ACTIVE_1:
    case ITEM_ACTIVE_1 + 1:
    case ITEM_ACTIVE_1 + 2: {
      const int i = item - ITEM_ACTIVE_1;
      w->active[i] = w->active[i] ? 0 : 1;
      dlg_set_check(dialog, item, w->active[i]);
      // The sample shows zones 1 and 2 only.
      if (i < 2) redraw_sample(dialog);
      break;
    }
    case ITEM_TAKE_ZONE1:
      take_selected(dialog, w, &w->zone1, ITEM_ZONE1_NAME);
      break;
    case ITEM_TAKE_ZONE3:
      take_selected(dialog, w, &w->zone3, ITEM_ZONE3_NAME);
      break;
    case ITEM_ADD_ZONE2:
      add_selected(dialog, w);
      break;
    case ITEM_REMOVE:
      remove_selected(dialog, w);
      break;
    case ITEM_ROWS:
    case ITEM_COLUMN:
      w->orientation = item == ITEM_COLUMN ? 1 : 0;
      show_orientation(dialog, w);
      redraw_sample(dialog);
      break;
    case ITEM_ROWS_SEP_1:
    case ITEM_ROWS_SEP_1 + 1:
    case ITEM_COLUMN_SEP_1:
    case ITEM_COLUMN_SEP_1 + 1: {
      // The row pair 37, 38 and the column pair 40, 41 start three apart, so the remainder gives
      // index 0 or 1 for both: 41 - 37 = 4, and 4 % 3 = 1. Moving one pair breaks this.
      const int i = (item - ITEM_ROWS_SEP_1) % 3;
      w->separator[i] = w->separator[i] ? 0 : 1;
      dlg_set_check(dialog, item, w->separator[i]);
      redraw_sample(dialog);
      break;
    }
    case ITEM_WIDTH:
    case ITEM_HEIGHT: {
      bool over = false;
      int32_t v = read_length(dialog, item, w->unit, &over);
      (item == ITEM_WIDTH ? w->width : w->height) = v;
      // The text is rewritten just when the limit was exceeded, so ordinary typing is not
      // reformatted under the user's cursor.
      if (over) show_length(dialog, item, v, w->unit);
      redraw_sample(dialog);
      break;
    }
    case ITEM_PREFIX: {
      if (!desc_of(w).prefix) return 0;
      char text[VAL_TEXT_SIZE] = "";
      dlg_get_text(dialog, ITEM_PREFIX, text, sizeof text);
      // strncpy adds no terminator when the text has 15 characters or more. The cleared field
      // supplies it, which requires the field to be longer than PREFIX_TYPED.
      std::memset(w->prefix, 0, sizeof w->prefix);
      std::strncpy(w->prefix, text, PREFIX_TYPED);
      dlg_invalidate_item(dialog, ITEM_PREFIX, nullptr);
      break;
    }
    default:
      return 0;
  }
  // Cases that break end up here, so a changed setting updates the formalism shown. The closing
  // buttons return earlier, as the dialog is going away.
  rematch(dialog, w);
  return 1;
}

void list_select(HWND dialog, symb_symbol_prefs_work *w, int16_t item) {
  if (item == ITEM_SHAPES) {
    int32_t at = -1;
    // An empty selection keeps the current shape, because a symbol always needs one.
    if (!lst_next_selected(dialog, ITEM_SHAPES, -1, &at) || at < 0 || at >= SHAPE_COUNT) return;
    w->shape = symb_shape_type(at + 1);
    rematch(dialog, w);
    redraw_sample(dialog);
  } else if (item == ITEM_ZONE2_LIST) {
    int32_t n = 0;
    lst_get_selected_count(dialog, ITEM_ZONE2_LIST, &n);
    dlg_enable_item(dialog, ITEM_REMOVE, n > 0);
  } else if (item == ITEM_DESCRIPTORS) {
    int32_t n = 0;
    lst_get_selected_count(dialog, ITEM_DESCRIPTORS, &n);
    // Zones 1 and 3 hold a single descriptor, so taking is offered for at most one selected row;
    // none is allowed and clears the zone. Zone 2 accepts several but needs at least one.
    dlg_enable_item(dialog, ITEM_TAKE_ZONE1, n <= 1);
    dlg_enable_item(dialog, ITEM_TAKE_ZONE3, n <= 1);
    dlg_enable_item(dialog, ITEM_ADD_ZONE2, n >= 1);
  }
}

void list_draw(HWND dialog, const symb_symbol_prefs_work *w, const fm_f_liste_dessine &m) {
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  if (!dc) return;
  if (m.item == ITEM_SHAPES) {
    geo_rect r = m.rect;
    geo_rect_inset(&r, 100, 100);
    const symb_shape_type shape = symb_shape_type(m.elem + 1);
    if (shape == 11 || shape == 12) {
      // These two shapes are drawn at half height: a 1300 cell less its margins is 1100 high, q is
      // 275, and 550 remains.
      const int32_t q = (r.y_max - r.y_min) / 4;
      r.y_min += q;
      r.y_max -= q;
    }
    // Orientation 99 is neither rows nor columns, so the sample routine draws the bare outline
    // without separators or text frame.
    symb_prefs_sample_draw(uint32_t(dc), shape, 99, 0, 0, 0, 0, &r);
    return;
  }
  int16_t index = -1;
  // Rows of the descriptor list are descriptor indexes themselves, whereas a zone 2 row has to be
  // looked up in its slots, and just below the count.
  if (m.item == ITEM_DESCRIPTORS) index = int16_t(m.elem);
  else if (m.item == ITEM_ZONE2_LIST && m.elem < w->zone2_count) index = w->zone2[m.elem];
  else return;
  char name[VAL_TEXT_SIZE];
  descriptor_name(w, index, name, sizeof name);
  gfx_move_to(dc, m.rect.x_min + 200, m.point.y);
  gfx_text_out_ellipsis(dc, name, int16_t(std::strlen(name)), m.rect.x_max - m.rect.x_min - 100);
}

// The sample: the symbol at the default size's proportions, centred in
// the control less 500 units on each side.
void sample_draw(HWND dialog, const symb_symbol_prefs_work *w, const fm_f_item_dessine &m) {
  int32_t dc = 0;
  fw_get_context(dialog, &dc);
  if (!dc) return;
  geo_rect in = m.rect;
  geo_rect_inset(&in, 500, 500);
  const int32_t iw = in.x_max - in.x_min, ih = in.y_max - in.y_min;
  if (iw <= 0 || ih <= 0) return;
  // Reading the edits makes the sample follow what is typed. read_length returns at least 1, so
  // the division cannot be by zero.
  const double ratio = double(read_length(dialog, ITEM_WIDTH, w->unit, nullptr)) /
                       double(read_length(dialog, ITEM_HEIGHT, w->unit, nullptr));
  int32_t sw = iw, sh = ih;
  // The longer side fills the space and the other follows the ratio. A 2:1 symbol in a space of
  // 3000 x 2000 becomes 3000 x 1500 and is then moved up by 250 to centre it.
  if (ratio > 1.0) sh = int32_t(double(iw) / ratio);
  else sw = int32_t(double(ih) * ratio);
  geo_rect r{in.x_min + (iw - sw) / 2, in.y_min + (ih - sh) / 2, 0, 0};
  r.x_max = r.x_min + sw;
  r.y_max = r.y_min + sh;
  symb_prefs_sample_draw(uint32_t(dc), w->shape, w->orientation, w->active[0], w->active[1], w->separator[0],
                         w->separator[1], &r);
}

// The descriptors of a zone in sequence order, as indexes in the list
// (those not in it left out).
std::vector<int16_t> zone_descriptors(const bd_value *zone, const symb_descriptor_list &list) {
  struct row {
    int32_t sequence, number;
  };
  std::vector<row> rows;
  for (const bd_value &d : links(zone, zone_attr("les_descript_aff")))
    rows.push_back({read_number(&d, desc_attr("sequence"), 0), read_number(&d, desc_attr("no_descript"), 0)});
  // Stable sorting keeps rows with equal sequence numbers in the order in which the links
  // delivered them, so the outcome does not vary between readings.
  std::stable_sort(rows.begin(), rows.end(), [](const row &a, const row &b) { return a.sequence < b.sequence; });
  std::vector<int16_t> out;
  for (const row &r : rows)
    for (int i = 0; i < list.count; ++i)
      if (list.numbers[i] == r.number) {
        // The position in the list is kept rather than the descriptor number. With list numbers
        // 10, 20, 30 and sorted rows 10, 30 the result is 0, 2.
        out.push_back(int16_t(i));
        break;
      }
  return out;
}

}  // namespace

// Stored codes are 0 centre, 1 left, 2 right, while the menu runs left, centre, right from 1.
// Other values pass through unchanged. symb_justification_to_stored is the inverse for these three
// codes, and the two must be changed together.
int16_t symb_justification_to_dialog(int16_t stored) {
  switch (stored) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 3;
    default: return stored;
  }
}

int16_t symb_justification_to_stored(int16_t dialog) {
  switch (dialog) {
    case 1: return 1;
    case 2: return 0;
    case 3: return 2;
    default: return dialog;
  }
}

void symb_prefs_symbol_read(const bd_value *model, symb_symbol_member member, symb_symbol_prefs_work *work) {
  *work = symb_symbol_prefs_work{};
  work->member = member;
  const member_desc &d = k_members[member];
  work->unit = int16_t(read_number(model, model_attr("unite_mesure"), DIAG_UNIT_CM));
  work->shape = symb_shape_type(read_number(model, model_attr(d.shape), 1));
  work->orientation = int16_t(read_number(model, model_attr(d.orientation), 0));
  work->width = read_number(model, model_attr(d.width), 0);
  work->height = read_number(model, model_attr(d.height), 0);
  if (d.prefix) {
    bd_value prefix = read(model, model_attr(d.prefix));
    if (!prefix.null1) {
      char text[VAL_TEXT_SIZE];
      bd_value_to_text(text, &prefix, 0);
      // A prefix from a file may be longer than the field: cut.
      std::strncpy(work->prefix, text, sizeof work->prefix - 1);
    }
  } else {
    work->cproc_shown = int16_t(read_number(model, model_attr("s_cproc_aff"), 0));
  }
  // Zeroing the record is not enough for these slots: index 0 is the first descriptor, and an
  // empty slot must be -1.
  work->zone1 = work->zone3 = -1;
  for (int16_t &s : work->zone2) s = -1;
  const symb_descriptor_list &list = symb_descriptor_lists[member];
  for (int n = 0; n < 3; ++n) {
    // This default stands when the model has no such zone. It is the menu code for centred text,
    // as the dialog needs a code from 1 to 3 to find a caption.
    work->justification[n] = symb_justification_to_dialog(0);
    bd_value zone = symb_zone_find(model, n + 1, d.kind);
    if (zone.null1) continue;
    work->active[n] = read_number(&zone, zone_attr("active"), 0) ? 1 : 0;
    work->separator[n] = int16_t(read_number(&zone, zone_attr("ligne"), 0));
    work->justification[n] = symb_justification_to_dialog(int16_t(read_number(&zone, zone_attr("justification"), 0)));
    std::vector<int16_t> descs = zone_descriptors(&zone, list);
    if (n == 1) {
      // Descriptors beyond the seventh slot are dropped here. For zones 1 and 3 just the first in
      // sequence is used.
      work->zone2_count = uint32_t(std::min<size_t>(descs.size(), ZONE2_SLOTS));
      for (uint32_t k = 0; k < work->zone2_count; ++k) work->zone2[k] = descs[k];
    } else if (!descs.empty()) {
      (n == 0 ? work->zone1 : work->zone3) = descs[0];
    }
  }
}

// Formalisms are tried from 1 to 3 and the first that fits wins, so when two fit the lower code is
// returned. 0 means none.
int16_t symb_prefs_matching_formalism(const symb_symbol_prefs_work *w) {
  for (int16_t code = 1; code <= 3; ++code) {
    const symb_formalism_group &g = symb_formalisms[code - 1].group[w->member];
    // A negative value in a formalism means that it does not prescribe the setting, so whatever
    // the record holds is accepted.
    auto same = [](int32_t given, int32_t have) { return given < 0 || given == have; };
    bool ok = same(g.separator[0], w->separator[0]) && same(g.separator[1], w->separator[1]) &&
              same(g.zone1, w->zone1) && same(g.zone3, w->zone3) && same(g.orientation, w->orientation) &&
              same(g.shape, w->shape) && same(g.width, w->width) && same(g.height, w->height);
    for (int i = 0; ok && i < 3; ++i) {
      ok = same(g.active[i], w->active[i]);
      // Formalisms hold the stored code and the record holds the menu code, so one side is
      // converted before comparing.
      if (ok && g.justification[i] >= 0)
        ok = symb_justification_to_dialog(g.justification[i]) == w->justification[i];
    }
    for (uint32_t k = 0; ok && k < g.zone2_count && k < ZONE2_SLOTS; ++k) ok = g.zone2[k] == w->zone2[k];
    if (ok) return code;
  }
  return 0;
}

int16_t symb_prefs_symbol_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *w = static_cast<symb_symbol_prefs_work *>(msg->creer.params);
      // The pointer is stored before the controls are set up, because messages caused by the setup
      // would look it up through work_of.
      fw_set_user_data(dialog, 0, sizeof w, &w);
      init_dialog(dialog, w);
      return 1;
    }
    case FM_ACTION:
      return action(dialog, work_of(dialog), msg->action.action);
    case FM_POPUP: {
      symb_symbol_prefs_work *w = work_of(dialog);
      const int16_t item = msg->popup.item;
      if (item == ITEM_FORMALISM) {
        apply_formalism(dialog, int16_t(msg->popup.elem - SYMB_FORMALISM_MENU), w);
        // Shown after applying because the actions sent meanwhile may have put other captions in
        // the popup.
        show_formalism(dialog, w);
        return 1;
      }
      if (item < ITEM_JUSTIFY_1 || item > ITEM_JUSTIFY_1 + 2) return 0;
      const int i = item - ITEM_JUSTIFY_1;
      const int16_t code = int16_t(msg->popup.elem - SYMB_JUSTIFICATION_MENUS[i]);
      if (code < 1 || code > 3) return 1;
      w->justification[i] = code;
      show_justification(dialog, w, i);
      return 1;
    }
    case FM_VALIDCAR: {
      const int16_t item = msg->validcar.item;
      // Held as unsigned char because isprint is undefined for negative values other than EOF,
      // which a plain char above 127 could give.
      const unsigned char c = msg->validcar.car;
      // An answer of 1 refuses the character. The minus sign is refused separately since sizes are
      // positive, although a real number could contain it.
      if (item == ITEM_WIDTH || item == ITEM_HEIGHT) return c == '-' || !valid_real_car(c) ? 1 : 0;
      if (item == ITEM_PREFIX && desc_of(work_of(dialog)).prefix) return std::isprint(c) ? 0 : 1;
      return 0;
    }
    case FM_LISTE_SELECT:
      list_select(dialog, work_of(dialog), msg->liste_select.item);
      return 1;
    case FM_LISTE_DESSINE:
      list_draw(dialog, work_of(dialog), msg->liste_dessine);
      return 1;
    case FM_LISTE_DEPL_DEBUT:
      // Only the zone-2 list reorders by dragging.
      return msg->liste_depl_debut.item == ITEM_ZONE2_LIST ? 1 : 0;
    case FM_LISTE_DEPL_FIN: {
      const fm_f_liste_depl_fin &m = msg->liste_depl_fin;
      if (m.item != ITEM_ZONE2_LIST || m.hf) return 0;
      symb_symbol_prefs_work *w = work_of(dialog);
      // A source outside the entries moves nothing; a drop row outside
      // them goes to the nearest end.
      if (m.elem >= w->zone2_count) return 1;
      // zone2_count is at least 1 here, because the dragged index was just found to be below it,
      // so the subtraction cannot wrap.
      const uint32_t to = std::min<uint32_t>(m.a, w->zone2_count - 1);
      const int16_t moved = w->zone2[m.elem];
      // Removing leaves a spare -1 in the last slot, and inserting with the same count pushes that
      // spare out. Moving slot 0 to 2 in 5, 8, 3 gives 8, 3, -1 and then 8, 3, 5.
      symb_list_remove_at(w->zone2, m.elem, w->zone2_count);
      symb_list_insert_at(w->zone2, moved, to, w->zone2_count);
      lst_set_count(dialog, ITEM_ZONE2_LIST, int32_t(w->zone2_count));
      lst_redraw_range(dialog, ITEM_ZONE2_LIST, 0, int32_t(w->zone2_count) - 1);
      // The moved row is selected after the count is set, since setting the count clears the
      // selection.
      lst_select(dialog, ITEM_ZONE2_LIST, int32_t(to), 1);
      dlg_enable_item(dialog, ITEM_REMOVE, 1);
      rematch(dialog, w);
      return 1;
    }
    case FM_ITEM_DESSINE:
      if (msg->item_dessine.item != ITEM_SAMPLE) return 0;
      sample_draw(dialog, work_of(dialog), msg->item_dessine);
      return 1;
    case FM_FERMER:
      // The result is not touched, so closing the window this way keeps the 0 set on opening and
      // counts as a cancel.
      fw_close_window(dialog);
      return 1;
    case FM_DETRUIRE:
      return 1;
    default:
      return 0;
  }
}

int16_t symb_prefs_dialog_open(HWND owner, symb_symbol_prefs_work *work) {
  HWND dialog = 0;
  // Cleared on each opening so that a dialog that fails to open, or is closed without a button, is
  // not taken for a confirmed one.
  work->result = 0;
  fw_open_dialog(&dialog, owner, desc_of(work).dialog, FW_MODE_MODAL, symb_prefs_symbol_handler,
                 int16_t(sizeof(symb_symbol_prefs_work *)), intptr_t(work));
  return work->result;
}

void symb_prefs_symbol_write(const bd_value *model, const symb_symbol_prefs_work *work) {
  const member_desc &d = desc_of(work);
  const symb_descriptor_list &list = list_of(work);
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  // Errors are caught as a code so that the cursor can be put back first; the code is raised again
  // at the end for the caller. The updates sit in one transaction.
  err_code code = err_protect([&] {
    bd_tx_begin();
    write_number(model, model_attr(d.shape), work->shape);
    write_number(model, model_attr(d.orientation), work->orientation);
    write_number(model, model_attr(d.width), work->width);
    write_number(model, model_attr(d.height), work->height);
    if (d.prefix) write_text(model, model_attr(d.prefix), work->prefix);
    // Turns a list index back into a descriptor number. 0 stands for an empty or out-of-range
    // slot, and the callers below leave it out.
    auto number = [&](int16_t index) { return index >= 0 && index < list.count ? list.numbers[index] : 0; };
    for (int n = 0; n < 3; ++n) {
      bd_value zone = symb_zone_find(model, n + 1, d.kind);
      // A zone the model lacks is skipped, not created, so settings made for it in the dialog are
      // not stored.
      if (zone.null1) continue;
      write_number(&zone, zone_attr("active"), work->active[n]);
      write_number(&zone, zone_attr("justification"), symb_justification_to_stored(work->justification[n]));
      write_number(&zone, zone_attr("ligne"), work->separator[n]);
      std::vector<int32_t> numbers;
      if (n == 1) {
        for (uint32_t k = 0; k < work->zone2_count && k < ZONE2_SLOTS; ++k)
          if (int32_t v = number(work->zone2[k])) numbers.push_back(v);
      } else if (int32_t v = number(n == 0 ? work->zone1 : work->zone3)) {
        numbers.push_back(v);
      }
      // The call is made with a count of 0 as well, which is how an emptied zone is passed on.
      symb_zone_set_descriptors(model, &zone, numbers.data(), uint32_t(numbers.size()));
    }
    bd_tx_end();
  });
  SetCursor(saved);
  if (code) err_raise(code);
}

void symb_prefs_symbol(HWND owner, const bd_value *model, symb_symbol_member member) {
  symb_symbol_prefs_work work;
  symb_prefs_symbol_read(model, member, &work);
  // The model is not touched until the dialog is confirmed; until then the changes live in the
  // local record.
  if (symb_prefs_dialog_open(owner, &work)) symb_prefs_symbol_write(model, &work);
}

int16_t symb_prefs_symbol_command(HWND owner, const bd_value *model, int16_t command) {
  switch (command) {
    case SYMB_COMMAND_STORE_PREFS:
      symb_prefs_symbol(owner, model, SYMB_MEMBER_STORES);
      return 1;
    case SYMB_COMMAND_ENTITY_PREFS:
      symb_prefs_symbol(owner, model, SYMB_MEMBER_ENTITIES);
      return 1;
    case SYMB_COMMAND_PROCESS_PREFS:
      symb_prefs_symbol(owner, model, SYMB_MEMBER_PROCESSES);
      return 1;
    default:
      return 0;
  }
}

void symb_prefs_sample_draw(uint32_t dc, symb_shape_type shape, int16_t orientation, int16_t active1,
                            int16_t active2, int16_t separator1, int16_t separator2, const geo_rect *rect) {
  gfx_color black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF}, grey{49152, 49152, 49152}, before{};
  const int32_t h = int32_t(dc);
  gfx_get_color(h, &before);
  // Black is selected beforehand because shape_draw paints the back rectangle of the shadowed
  // shape in whatever colour the context holds.
  gfx_set_color(h, &black);
  geo_rect r = *rect;
  // The request carries a pointer to this flag; 0 keeps the current pen width for the outline and
  // its separators.
  int16_t outlined = 0;
  diag_action_draw q{DIAG_ACT_DRAW, dc, &r, &black, &white, &black, &outlined, nullptr};
  shape_draw(&q, shape, &white);
  geo_rect t{};
  shape_text_rect(shape, &r, &t);
  const int32_t quarter = (t.y_max - t.y_min) / 4;
  if (orientation == 0) {
    // With rows the separators mark off the top and bottom quarters of the text area: for y from
    // 100 to 900 the lines are at 700 and 300. A line needs both its zone and its separator
    // switched on.
    if (active1 && separator1) shape_draw_separator(&q, shape, &r, 1, t.y_max - quarter, 0);
    if (active2 && separator2) shape_draw_separator(&q, shape, &r, 1, t.y_min + quarter, 0);
  } else if (orientation == 1) {
    // With columns zone 1 takes the left third: for x from 100 to 1000 the vertical line is at
    // 400.
    const int32_t edge = t.x_min + (t.x_max - t.x_min) / 3;
    if (active1 && separator1) shape_draw_separator(&q, shape, &r, 0, edge, 0);
    // The offset is counted from the outline's left edge, not the text area's, so subtracting
    // r.x_min makes this line start exactly at the vertical one.
    if (active2 && separator2) shape_draw_separator(&q, shape, &r, 1, t.y_min + quarter, edge - r.x_min);
  }
  if (orientation == 0 || orientation == 1) {
    gfx_set_color(h, &grey);
    gfx_frame_rect(h, &t);
  }
  gfx_set_color(h, &before);
}

void symb_list_remove_at(int16_t *words, uint32_t position, uint32_t count) {
  if (position >= count) return;
  for (uint32_t k = position; k + 1 < count; ++k) words[k] = words[k + 1];
  // The freed last word gets -1, the mark for an empty slot. The caller's count is not changed, so
  // a lasting removal has to lower it separately.
  words[count - 1] = -1;
}

void symb_list_insert_at(int16_t *words, int16_t value, uint32_t position, uint32_t count) {
  if (position >= count) return;
  // Shifting runs from the end downward so that no word is overwritten before it is moved. The
  // last word is lost, so the caller must have a free slot there. An empty list was already turned
  // away above, which keeps count - 1 from wrapping.
  for (uint32_t k = count - 1; k > position; --k) words[k] = words[k - 1];
  words[position] = value;
}
