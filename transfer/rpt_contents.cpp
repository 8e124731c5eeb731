// The "Report Contents" dialog: drawing the concept and descriptor rows,
// selections, the pending changes that enable Modify, fonts and dragging.
#include "transfer/rpt_contents.h"

#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "transfer/rpt_params.h"

using namespace schema_col;

namespace {

// Heading labels: their places are the columns' places.
constexpr int16_t LABEL_CONCEPT = 17, LABEL_COL = 20, LABEL_C_NP = 16, LABEL_C_PR = 15;
constexpr int16_t LABEL_DESCRIPTOR = 14, LABEL_D_NP = 13, LABEL_D_PR = 12;

// Lives on the stack of rpt_contents_dialog for the whole modal run; the window keeps a pointer to
// it. concept_index is a cache of the concept list's selection, renewed by concepts_selected, and
// the descriptor code relies on it to find its table.
struct contents_state {
  mm_handle record;
  int32_t concept_index;  // the single selected concept, -1 otherwise
};

// The window's user data holds the address of the state, not the state itself, hence the size of a
// pointer. The result is null if no address was delivered; rpt_contents_refresh tests for that,
// while the other callers run after FM_CREER has stored it.
contents_state *state_of(HWND d) {
  contents_state *s = nullptr;
  fw_get_user_data(d, 0, sizeof s, &s);
  return s;
}

std::string list_text(uint16_t list, uint16_t i) {
  char buf[VAL_TEXT_SIZE] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

// Returns a copy, so a changed flag reaches the record only through concept_put. The copy's
// descriptors member is a table handle, however: writing to that table changes the record's
// descriptors without putting the concept back. The index is not checked here, so callers must
// pass an existing row.
rpt_concept concept_at(mm_handle h, int32_t i) {
  rpt_concept c;
  tab_read(rpt_get(h).concepts, i, &c, 1);
  return c;
}

void concept_put(mm_handle h, int32_t i, const rpt_concept &c) { tab_write(rpt_get(h).concepts, i, &c, 1); }

int32_t available_count(mm_handle h) {
  rpt_params p = rpt_get(h);
  int32_t n = 0;
  for (int32_t i = 0, count = tab_count(p.concepts); i < count; ++i)
    if (concept_at(h, i).flags & RPT_C_AVAILABLE) ++n;
  return n;
}

// Walks the selection from -1, passing the last row found as the next starting point, until the
// list reports no further row. With rows 2 and 5 selected, at goes -1, 2, 5 and the result is {2,
// 5}. An empty selection gives an empty vector.
std::vector<int32_t> selected(HWND d, int16_t id) {
  std::vector<int32_t> out;
  int32_t at = -1, next = -1;
  while (lst_next_selected(d, id, at, &next) && next >= 0) {
    out.push_back(next);
    at = next;
  }
  return out;
}

int16_t check(HWND d, int16_t id) {
  int16_t v = 0;
  dlg_get_check(d, id, &v);
  return v ? 1 : 0;
}

// Packs the three check boxes into the bit layout of rpt_concept::flags, so that the result can be
// compared with, or merged into, a stored flag byte under CONCEPT_BOX_FLAGS.
uint8_t concept_boxes(HWND d) {
  return uint8_t((check(d, RPT_C_ITEM_CONCEPT_COL) ? RPT_C_TABLE : 0) |
                 (check(d, RPT_C_ITEM_CONCEPT_NP) ? RPT_C_NEW_PAGE : 0) |
                 (check(d, RPT_C_ITEM_CONCEPT_PR) ? RPT_C_PRINTED : 0));
}

uint8_t descriptor_boxes(HWND d) {
  return uint8_t((check(d, RPT_C_ITEM_DESC_NP) ? RPT_D_NEW_PAGE : 0) | (check(d, RPT_C_ITEM_DESC_PR) ? RPT_D_PRINTED : 0));
}

// The bits that the check boxes own. Comparing and replacing flags goes through these masks, so
// that other bits, such as RPT_C_AVAILABLE, neither count as a pending change nor get lost in
// modify.
constexpr uint8_t CONCEPT_BOX_FLAGS = RPT_C_TABLE | RPT_C_NEW_PAGE | RPT_C_PRINTED;
constexpr uint8_t DESCRIPTOR_BOX_FLAGS = RPT_D_NEW_PAGE | RPT_D_PRINTED;

// Tells whether Modify would have something to do for concepts. Several selected rows count as
// pending without a comparison, since one set of boxes cannot mirror rows that may differ. A
// single row is pending when its flags differ from the boxes: stored RPT_C_TABLE and RPT_C_PRINTED
// against only the "Pr." box ticked gives true.
bool concept_pending(HWND d, const contents_state &s) {
  std::vector<int32_t> sel = selected(d, RPT_C_ITEM_CONCEPTS);
  if (sel.size() > 1) return true;
  if (sel.size() != 1) return false;
  return (concept_at(s.record, sel[0]).flags & CONCEPT_BOX_FLAGS) != concept_boxes(d);
}

bool descriptor_pending(HWND d, const contents_state &s) {
  // Without a single selected concept there is no descriptor table to read, and concept_at must
  // not be called with -1.
  if (s.concept_index < 0) return false;
  std::vector<int32_t> sel = selected(d, RPT_C_ITEM_DESCRIPTORS);
  if (sel.size() > 1) return true;
  if (sel.size() != 1) return false;
  rpt_descriptor desc;
  tab_read(concept_at(s.record, s.concept_index).descriptors, sel[0], &desc, 1);
  return (desc.flags & DESCRIPTOR_BOX_FLAGS) != descriptor_boxes(d);
}

// Must run after every change of selection, box or stored flag, since the enabled states are
// computed afresh from those three. It reads concept_index, so concepts_selected sets that first.
void update_buttons(HWND d) {
  contents_state *s = state_of(d);
  const bool any = !selected(d, RPT_C_ITEM_CONCEPTS).empty() ||
                   (s->concept_index >= 0 && !selected(d, RPT_C_ITEM_DESCRIPTORS).empty());
  dlg_enable_item(d, RPT_C_ITEM_LABEL_FONT, any);
  dlg_enable_item(d, RPT_C_ITEM_VALUE_FONT, any);
  dlg_enable_item(d, RPT_C_ITEM_MODIFY, concept_pending(d, *s) || descriptor_pending(d, *s));
}

void set_modified(mm_handle h) {
  rpt_params p = rpt_get(h);
  p.flags |= RPT_F_MODIFIED;
  rpt_put(h, p);
}

// The descriptor list shows the single selected concept's descriptors.
void concepts_selected(HWND d) {
  contents_state *s = state_of(d);
  std::vector<int32_t> sel = selected(d, RPT_C_ITEM_CONCEPTS);
  // Zero or several selected concepts both give -1, which empties the descriptor list. The concept
  // check boxes then keep their last state, and with several rows selected Modify copies that
  // state to all of them.
  s->concept_index = sel.size() == 1 ? sel[0] : -1;
  if (s->concept_index >= 0) {
    rpt_concept c = concept_at(s->record, s->concept_index);
    lst_set_count(d, RPT_C_ITEM_DESCRIPTORS, tab_count(c.descriptors));
    dlg_set_check(d, RPT_C_ITEM_CONCEPT_COL, (c.flags & RPT_C_TABLE) ? 1 : 0);
    dlg_set_check(d, RPT_C_ITEM_CONCEPT_NP, (c.flags & RPT_C_NEW_PAGE) ? 1 : 0);
    dlg_set_check(d, RPT_C_ITEM_CONCEPT_PR, (c.flags & RPT_C_PRINTED) ? 1 : 0);
  } else {
    lst_set_count(d, RPT_C_ITEM_DESCRIPTORS, 0);
  }
  update_buttons(d);
}

void descriptors_selected(HWND d) {
  contents_state *s = state_of(d);
  std::vector<int32_t> sel = selected(d, RPT_C_ITEM_DESCRIPTORS);
  // The boxes follow the row only when exactly one is selected; otherwise they stay as they are,
  // ready to be copied to the whole selection.
  if (s->concept_index >= 0 && sel.size() == 1) {
    rpt_descriptor desc;
    tab_read(concept_at(s->record, s->concept_index).descriptors, sel[0], &desc, 1);
    dlg_set_check(d, RPT_C_ITEM_DESC_NP, (desc.flags & RPT_D_NEW_PAGE) ? 1 : 0);
    dlg_set_check(d, RPT_C_ITEM_DESC_PR, (desc.flags & RPT_D_PRINTED) ? 1 : 0);
  }
  update_buttons(d);
}

void modify(HWND d) {
  contents_state *s = state_of(d);
  // Both answers are taken before anything is written, and they decide whether the record is
  // marked as modified at all.
  const bool concepts = concept_pending(d, *s), descriptors = descriptor_pending(d, *s);
  if (!concepts && !descriptors) return;
  set_modified(s->record);
  if (concepts) {
    const uint8_t boxes = concept_boxes(d);
    for (int32_t i : selected(d, RPT_C_ITEM_CONCEPTS)) {
      rpt_concept c = concept_at(s->record, i);
      // Clears the bits owned by the boxes, then sets those that are ticked; the remaining bits of
      // the row pass through unchanged.
      c.flags = uint8_t((c.flags & ~CONCEPT_BOX_FLAGS) | boxes);
      concept_put(s->record, i, c);
      lst_redraw_range(d, RPT_C_ITEM_CONCEPTS, i, i);
    }
  }
  if (descriptors) {
    const uint8_t boxes = descriptor_boxes(d);
    mm_handle table = concept_at(s->record, s->concept_index).descriptors;
    for (int32_t j : selected(d, RPT_C_ITEM_DESCRIPTORS)) {
      rpt_descriptor desc;
      tab_read(table, j, &desc, 1);
      desc.flags = uint8_t((desc.flags & ~DESCRIPTOR_BOX_FLAGS) | boxes);
      tab_write(table, j, &desc, 1);
      lst_redraw_range(d, RPT_C_ITEM_DESCRIPTORS, j, j);
    }
  }
  // A single modified row now equals its boxes, so Modify goes grey. With several rows selected it
  // stays enabled, because such a selection always counts as pending.
  update_buttons(d);
}

// Label Font... and Value Font...: the selected descriptors of the single
// selected concept, or every descriptor of the selected concepts.
void choose_font(HWND d, bool label) {
  contents_state *s = state_of(d);
  const mm_handle h = s->record;
  std::vector<int32_t> concepts = selected(d, RPT_C_ITEM_CONCEPTS);
  std::vector<int32_t> descs = s->concept_index >= 0 ? selected(d, RPT_C_ITEM_DESCRIPTORS) : std::vector<int32_t>{};
  // The font dialog opens on the row's own font only when one concept and one descriptor are
  // selected; any wider selection starts from the default font. The chosen font then replaces the
  // whole font of each target, not just the properties that were changed.
  gfx_font f = rpt_default_font();
  if (concepts.size() == 1 && descs.size() == 1) {
    rpt_descriptor desc;
    tab_read(concept_at(h, concepts[0]).descriptors, descs[0], &desc, 1);
    f = label ? desc.label_font : desc.value_font;
  }
  // Cancelling leaves before any write, so the record is not marked as modified.
  if (!font_choose(d, rpt_get(h).printer, &f)) return;
  // Rewrites one descriptor in its table, touching only the label font or only the value font. It
  // works through the table handle, so the concept itself need not be put back.
  auto apply = [&](mm_handle table, int32_t j) {
    rpt_descriptor desc;
    tab_read(table, j, &desc, 1);
    (label ? desc.label_font : desc.value_font) = f;
    tab_write(table, j, &desc, 1);
  };
  if (concepts.size() == 1 && !descs.empty()) {
    mm_handle table = concept_at(h, concepts[0]).descriptors;
    for (int32_t j : descs) apply(table, j);
  } else {
    for (int32_t i : concepts) {
      mm_handle table = concept_at(h, i).descriptors;
      for (int32_t j = 0, n = tab_count(table); j < n; ++j) apply(table, j);
    }
  }
  set_modified(h);
}

// A row dragged within its list: the entry moves to the drop place.
void move_row(HWND d, int16_t id, int32_t from, int32_t to) {
  contents_state *s = state_of(d);
  mm_handle table = 0;
  if (id == RPT_C_ITEM_CONCEPTS) table = rpt_get(s->record).concepts;
  else if (s->concept_index >= 0) table = concept_at(s->record, s->concept_index).descriptors;
  // Ignores a drop on the same row, outside the table, or in the descriptor list when no single
  // concept is selected, in which case table is still 0.
  if (!table || from == to || from < 0 || to < 0 || from >= tab_count(table) || to >= tab_count(table)) return;
  if (id == RPT_C_ITEM_CONCEPTS) {
    rpt_concept c;
    tab_read(table, from, &c, 1);
    // The entry is taken out before it is inserted, so to is its final index in both directions.
    // For A B C D, moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B C.
    tab_delete(table, from, 1);
    tab_insert(table, to, &c, 1);
  } else {
    rpt_descriptor desc;
    tab_read(table, from, &desc, 1);
    tab_delete(table, from, 1);
    tab_insert(table, to, &desc, 1);
  }
  set_modified(s->record);
  // Only the rows between the two places have shifted, so only that span is redrawn.
  lst_redraw_range(d, id, std::min(from, to), std::max(from, to));
  // Row -1 with 0 clears the whole selection before the moved row is selected. The matching
  // selection routine is then called directly, so that concept_index, the boxes and the buttons
  // follow the row to its new index.
  lst_select(d, id, -1, 0);
  lst_select(d, id, to, 1);
  if (id == RPT_C_ITEM_CONCEPTS) concepts_selected(d);
  else descriptors_selected(d);
}

// ---- Drawing --------------------------------------------------------------------------------

geo_rect label_rect(HWND d, int16_t id) {
  geo_rect r{};
  dlg_get_item_rect(d, id, &r);
  return r;
}

// Centres the bullet on the heading label's width. For a label from 100 to 140 and a bullet 6
// wide, x is 100 + (40 - 6) / 2 = 117.
void bullet_under(HWND d, int32_t dc, int16_t label, int32_t baseline) {
  const char bullet[2] = {char(txt_bullet_char()), 0};
  geo_rect r = label_rect(d, label);
  int32_t w = 0, h = 0;
  gfx_text_extent(dc, bullet, 1, &w, &h);
  gfx_move_to(dc, r.x_min + (r.x_max - r.x_min - w) / 2, baseline);
  gfx_text_out(dc, bullet, 1);
}

// Draws one row, taking every horizontal place from the heading labels and the vertical one from
// the message. Flags are read from the record, so a row shows stored values, not boxes still
// waiting for Modify. A row past the end of its table draws nothing.
void draw_row(HWND d, const fm_message *msg) {
  const fm_f_liste_dessine &m = msg->liste_dessine;
  contents_state *s = state_of(d);
  int32_t dc = 0;
  fw_get_context(d, &dc);
  const int32_t row = int32_t(m.elem);
  if (m.item == RPT_C_ITEM_CONCEPTS) {
    rpt_params p = rpt_get(s->record);
    if (row >= tab_count(p.concepts)) return;
    rpt_concept c = concept_at(s->record, row);
    const std::string name = list_text(sc16(c.comp, COMP::no_ressource), 0);
    geo_rect r = label_rect(d, LABEL_CONCEPT);
    gfx_move_to(dc, r.x_min, m.point.y);
    gfx_text_out_ellipsis(dc, name.c_str(), int16_t(name.size()), r.x_max - r.x_min);
    if (c.flags & RPT_C_TABLE) bullet_under(d, dc, LABEL_COL, m.point.y);
    if (c.flags & RPT_C_NEW_PAGE) bullet_under(d, dc, LABEL_C_NP, m.point.y);
    if (c.flags & RPT_C_PRINTED) bullet_under(d, dc, LABEL_C_PR, m.point.y);
    return;
  }
  if (m.item != RPT_C_ITEM_DESCRIPTORS || s->concept_index < 0) return;
  mm_handle table = concept_at(s->record, s->concept_index).descriptors;
  if (row >= tab_count(table)) return;
  rpt_descriptor desc;
  tab_read(table, row, &desc, 1);
  std::string name;
  gfx_font keep{};
  gfx_get_font(dc, &keep);
  // A user-defined descriptor carries its name in the record and is shown in italics; any other
  // takes its name from the string list that the schema gives for its attribute.
  if (desc.kind == RPT_K_USER) {
    char buf[VAL_TEXT_SIZE] = {};
    chaine_to_str(buf, &desc.field_name);
    name = buf;
    gfx_font italic = keep;
    italic.style |= GFX_FONT_ITALIC;
    gfx_set_font(dc, &italic);
  } else {
    name = list_text(sc16(desc.attr, ATTR::no_ressource), 0);
  }
  geo_rect r = label_rect(d, LABEL_DESCRIPTOR);
  gfx_move_to(dc, r.x_min, m.point.y);
  gfx_text_out_ellipsis(dc, name.c_str(), int16_t(name.size()), r.x_max - r.x_min);
  // The italic font is put back before the bullets, so that they are measured and drawn in the
  // list's normal font and the style does not carry over.
  if (desc.kind == RPT_K_USER) gfx_set_font(dc, &keep);
  if (desc.flags & RPT_D_NEW_PAGE) bullet_under(d, dc, LABEL_D_NP, m.point.y);
  if (desc.flags & RPT_D_PRINTED) bullet_under(d, dc, LABEL_D_PR, m.point.y);
}

}  // namespace

int16_t rpt_contents_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *s = static_cast<contents_state *>(msg->creer.params);
      // The pointer has to be stored before update_buttons below, which fetches the state through
      // it.
      fw_set_user_data(d, 0, sizeof s, &s);
      rpt_params p = rpt_get(s->record);
      // Publishes the window in the record while the dialog is open; rpt_contents_dialog clears
      // the field again once the dialog has closed.
      p.contents_dialog = d;
      rpt_put(s->record, p);
      lst_set_count(d, RPT_C_ITEM_CONCEPTS, available_count(s->record));
      lst_set_count(d, RPT_C_ITEM_DESCRIPTORS, 0);
      update_buttons(d);
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_row(d, msg);
      return 1;
    case FM_LISTE_SELECT:
      if (msg->liste_select.item == RPT_C_ITEM_CONCEPTS) concepts_selected(d);
      else if (msg->liste_select.item == RPT_C_ITEM_DESCRIPTORS) descriptors_selected(d);
      else return 0;
      return 1;
    case FM_LISTE_DEPL_DEBUT:
      return msg->liste_depl_debut.item == RPT_C_ITEM_CONCEPTS || msg->liste_depl_debut.item == RPT_C_ITEM_DESCRIPTORS;
    case FM_LISTE_DEPL_VALIDE:
      return 0;
    case FM_LISTE_DEPL_FIN:
      // A drop with hf set is left unhandled, so move_row only sees drops where it is zero.
      if (msg->liste_depl_fin.hf) return 0;
      move_row(d, msg->liste_depl_fin.item, int32_t(msg->liste_depl_fin.elem), int32_t(msg->liste_depl_fin.a));
      return 1;
    case FM_ACTION:
      switch (msg->action.action) {
        case RPT_C_ITEM_MODIFY:
          modify(d);
          return 1;
        case RPT_C_ITEM_LABEL_FONT:
          choose_font(d, true);
          return 1;
        case RPT_C_ITEM_VALUE_FONT:
          choose_font(d, false);
          return 1;
        case RPT_C_ITEM_OK:
        case RPT_C_ITEM_CANCEL:
          fw_close_window(d);
          return 1;
        case RPT_C_ITEM_CONCEPT_COL:
        case RPT_C_ITEM_CONCEPT_NP:
        case RPT_C_ITEM_CONCEPT_PR:
        case RPT_C_ITEM_DESC_NP:
        case RPT_C_ITEM_DESC_PR:
          // Ticking a box changes nothing in the record; it only decides whether Modify is
          // enabled.
          update_buttons(d);
          return 1;
        default:
          return 0;
      }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

void rpt_contents_refresh(HWND d) {
  contents_state *s = state_of(d);
  if (!s) return;
  // Reads the descriptor count again for the selected concept, which covers added and deleted
  // fields. A renamed field leaves the count as it was, so both lists are also invalidated below.
  concepts_selected(d);
  for (int16_t id : {RPT_C_ITEM_CONCEPTS, RPT_C_ITEM_DESCRIPTORS}) {
    HWND list = GetDlgItem(d, id);
    if (list) InvalidateRect(list, nullptr, 1);
  }
}

void rpt_contents_dialog(HWND parent, mm_handle params) {
  contents_state s{params, -1};
  HWND d = 0;
  fw_open_dialog(&d, parent, RPT_CONTENTS_DIALOG, FW_MODE_MODAL, rpt_contents_handler, int16_t(sizeof(void *)),
                 intptr_t(&s));
  // The record is read after the modal run, not before, because the handler has written to it
  // meanwhile; putting back an earlier copy would undo the modified flag.
  rpt_params p = rpt_get(params);
  p.contents_dialog = 0;
  rpt_put(params, p);
}
