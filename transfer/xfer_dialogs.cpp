// The dialogs of the Import-Export window: the special-characters dialog
// (2090), the Transfer Contents dialog (2010) and the Descriptor Domain
// dialog (2020). The two contents dialogs change the record's tables at
// once; OK and Escape only close.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "transfer/xfer_params.h"
#include "transfer/xfer_window.h"

using namespace schema_col;

namespace {

std::string list_text(uint16_t list, uint16_t i) { return xfer_list_text(list, i); }

// The 256-byte buffer bounds what comes back from an edit. Code that stores the text cuts it
// further, to 240 characters in the two contents dialogs and to 241 in the special-characters
// dialog.
std::string item_text(HWND d, int16_t id) {
  char buf[256] = {};
  dlg_get_text(d, id, buf, sizeof buf);
  return buf;
}

// The user data holds the address of the state, not the state itself. FM_CREER puts it at offset
// 0, and the object is a local variable of the function that opened the modal dialog, so the
// address holds for as long as that call runs.
template <class T>
T *state_of(HWND d) {
  T *s = nullptr;
  fw_get_user_data(d, 0, sizeof s, &s);
  return s;
}

// Starts from -1 and feeds the row just found back in as the place to search on from. Callers use
// the size to tell none, one and several apart, and take front and back as the bounds of a redraw,
// so the rows must come in ascending order.
std::vector<int32_t> selected(HWND d, int16_t id) {
  std::vector<int32_t> out;
  int32_t k = -1;
  while (lst_next_selected(d, id, k, &k)) out.push_back(k);
  return out;
}

// Selects the whole text of an edit without moving the focus.
void select_all(HWND d, int16_t id) { SendMessage(dlg_item(d, id), EM_SETSEL, 0, MAKELONG(0, 0xFFFF)); }

// Draws text at the column's left edge, cut to its width.
void draw_in(int32_t dc, const geo_rect &col, int32_t y, const std::string &text) {
  gfx_move_to(dc, col.x_min, y);
  // The count is capped at 240 before it is narrowed to 16 bits, so a long text cannot turn into a
  // negative count.
  gfx_text_out_ellipsis(dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 240)), col.x_max - col.x_min);
}

std::string bullet() { return std::string(1, char(txt_bullet_char())); }

// ---- The special-characters dialog -------------------------------------------------------------

enum : int16_t { SEP_OK = 1, SEP_CANCEL = 2, SEP_APPEND = 3, SEP_EDIT = 5, SEP_LIST = 6, SEP_NAME_COL = 7,
                 SEP_SLOT = 8, SEP_HEX_COL = 10, SEP_DEC_COL = 11 };

// Lives in xfer_separator_dialog while the dialog runs. result stays 0 unless OK fills it, which
// is how the caller tells a confirmed text from a cancelled one; tokens points at a list owned
// elsewhere.
struct separator_state {
  std::string text;
  uint16_t list = 0;
  int16_t slot = 0;
  const std::vector<std::string> *tokens = nullptr;
  mm_handle result = 0;
};

// A token entry that ends in ",FCT" is a function, not a character: "abc,FCT" is shown and
// inserted as "abc". The size test comes first because size() - 4 would wrap around for a shorter
// entry.
bool is_function(const std::string &t) { return t.size() >= 4 && t.compare(t.size() - 4, 4, ",FCT") == 0; }
std::string token_name(const std::string &t) { return is_function(t) ? t.substr(0, t.size() - 4) : t; }

// Puts the name of the selected token in place of the edit's selection, or at the caret when
// nothing is selected. With "ab", the caret at 1 and a token named "<X>", the edit becomes "a<X>b"
// and the caret moves to 4, so repeated presses insert the tokens one after another.
void separator_append(HWND d, separator_state *s) {
  int32_t row = -1;
  lst_next_selected(d, SEP_LIST, -1, &row);
  // Without a selection row is still -1, and a row past the token list has no name to insert.
  if (row < 0 || row >= int32_t(s->tokens->size())) return;
  int16_t start = 0, end = 0;
  dlg_get_selection(d, SEP_EDIT, &start, &end);
  if (start > 240) {
    env_beep();
    return;
  }
  std::string text = item_text(d, SEP_EDIT), name = token_name((*s->tokens)[size_t(row)]);
  // The selection comes from the control and the text from a bounded buffer, so the two may
  // disagree. Both ends are clamped into the text, with end no smaller than start, since substr
  // throws when it starts past the end.
  if (start > int16_t(text.size())) start = int16_t(text.size());
  if (end < start) end = start;
  if (end > int16_t(text.size())) end = int16_t(text.size());
  text = text.substr(0, size_t(start)) + name + text.substr(size_t(end));
  dlg_set_text(d, SEP_EDIT, text.c_str());
  int32_t caret = int32_t(start + name.size());
  // Low and high word carry the start and end of the selection; the same number in both gives a
  // bare caret and selects nothing.
  dlg_select_text(d, SEP_EDIT, caret | (caret << 16));
}

int16_t separator_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      // The creation parameter is the address that xfer_separator_dialog passed in. It must be in
      // the user data before another message reads it through state_of.
      separator_state *s = static_cast<separator_state *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof s, &s);
      lst_set_count(d, SEP_LIST, int32_t(s->tokens->size()));
      dlg_set_text(d, SEP_EDIT, s->text.c_str());
      int32_t end = int32_t(s->text.size());
      dlg_select_text(d, SEP_EDIT, end | (end << 16));
      dlg_set_text(d, SEP_SLOT, list_text(XFER_LIST_SLOTS, uint16_t(s->slot)).c_str());
      // Nothing is selected in the list yet, so there is nothing to append; FM_LISTE_SELECT turns
      // the button on.
      dlg_enable_item(d, SEP_APPEND, 0);
      dlg_focus_item(d, SEP_EDIT);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      separator_state *s = state_of<separator_state>(d);
      int32_t i = int32_t(msg->liste_dessine.elem);
      // Rows beyond the token list are reported as handled and left blank.
      if (msg->liste_dessine.item != SEP_LIST || i < 0 || i >= int32_t(s->tokens->size())) return 1;
      int32_t dc = 0;
      fw_get_context(d, &dc);
      if (!dc) return 1;
      geo_rect hex{}, dec{}, name{};
      dlg_get_item_rect(d, SEP_HEX_COL, &hex);
      dlg_get_item_rect(d, SEP_DEC_COL, &dec);
      dlg_get_item_rect(d, SEP_NAME_COL, &name);
      const std::string &t = (*s->tokens)[size_t(i)];
      const int32_t y = msg->liste_dessine.point.y;
      // For a plain character the row number is the code itself, so the token list must stay in
      // code order: row 10 shows "0A" and "10". A function has no code of its own and shows its
      // name alone.
      if (!is_function(t)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02X", unsigned(i) & 0xFFu);
        draw_in(dc, hex, y, buf);
        std::snprintf(buf, sizeof buf, "%02u", unsigned(i) & 0xFFu);
        draw_in(dc, dec, y, buf);
      }
      draw_in(dc, name, y, token_name(t));
      return 1;
    }
    case FM_LISTE_SELECT:
      if (msg->liste_select.item == SEP_LIST) {
        int32_t row = -1;
        dlg_enable_item(d, SEP_APPEND, lst_next_selected(d, SEP_LIST, -1, &row) ? 1 : 0);
      }
      return 1;
    case FM_LISTE_EXEC:
      if (msg->liste_exec.item == SEP_LIST) separator_append(d, state_of<separator_state>(d));
      return 1;
    case FM_ACTION:
      switch (msg->action.action) {
        case SEP_APPEND:
          separator_append(d, state_of<separator_state>(d));
          return 1;
        case SEP_OK: {
          separator_state *s = state_of<separator_state>(d);
          std::string t = item_text(d, SEP_EDIT);
          if (t.size() > 241) t.resize(241);
          // This is the one place that sets result. The edit must be read before the window
          // closes, as its items go with it.
          str_to_chaine(&s->result, t.c_str());
          fw_close_window(d);
          return 1;
        }
        case SEP_CANCEL:
          fw_close_window(d);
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

// ---- The Transfer Contents dialog -----------------------------------------------------------------

enum : int16_t {
  C_CONCEPTS = 1, C_CANCEL = 2, C_HEADER = 3, C_FOOTER = 4, C_NAME = 5, C_CONCEPT_TR = 6, C_PREFIX = 7,
  C_SUFFIX = 8, C_DOMAIN = 9, C_LENGTH = 10, C_DESC_TR = 11, C_MODIFY = 12, C_OK = 13, C_DESCRIPTORS = 22,
  C_MARKERS = 23,
};

// descriptors follows the selection: it is the descriptor table of the concept when exactly one is
// selected, and 0 otherwise. Code that touches descriptors tests it first. The tables are the
// record's own, reached by handle, so a write to them is a change to the record.
struct contents_state {
  mm_handle params = 0;
  mm_handle contents = 0;
  mm_handle descriptors = 0;
  geo_rect cols[6] = {};   // Concept, Ext., Tr., Descriptor, Len., Tr.
};

// Reads the parameters, sets the flag and puts the whole structure back. A caller that keeps its
// own copy across this call and puts it back later would undo the flag.
void modified(mm_handle params) {
  xfer_params p = xfer_get(params);
  p.modified = 1;
  xfer_put(params, p);
}

std::string concept_display(uint32_t comp) { return list_text(sc16(comp, COMP::no_ressource), 0); }
std::string attr_display(uint32_t attr) { return list_text(sc16(attr, ATTR::no_ressource), 0); }

// The markers of a descriptor: "*" mandatory, the mark character for a
// link, "<k>" for keys of order k + 1 above 1, "[n]" for the n-th
// uniqueness rule; *underline when it belongs to the key of order 1.
std::string markers(uint32_t attr, bool *underline) {
  std::string m;
  *underline = false;
  if (xfer_mandatory(attr)) m += "*";
  uint32_t t = sc32(attr, ATTR::pmtype);
  // The mark stands for an attribute with a key connection of its own or one whose type is a
  // connector. The type is tested for 0 before it is read.
  if (sc32(attr, ATTR::pmconn_cle) || (t && sc16(t, TYPE::is_connecteur))) m += char(txt_mark_char());
  uint32_t comp = sc32(attr, ATTR::pmcomp);
  auto has = [&](uint32_t coll) {
    for (uint32_t ac : sc_list(coll, COLL::ppmattr_coll))
      if (sc32(ac, ATTR_COLL::pmattr) == attr) return true;
    return false;
  };
  // Collections of type 1 are the keys. An attribute can belong to several, so the underline and
  // one or more "<k>" may come together: orders 1 and 3 give an underline and "<2>".
  for (uint32_t coll : sc_list(comp, COMP::ppmcoll)) {
    if (sc_i16(coll, COLL::type) != 1 || !has(coll)) continue;
    int16_t order = sc_i16(coll, COLL::ordre);
    if (order == 1) *underline = true;
    else m += "<" + std::to_string(order - 1) + ">";
  }
  unsigned n = 0;
  for (uint32_t coll : sc_list(comp, COMP::ppmcoll)) {
    if (sc_i16(coll, COLL::type) != 3 || sc_i16(coll, COLL::duplicate) != 2) continue;
    // The rule is counted before membership is tested, so its number belongs to the concept and
    // not to the attribute. An attribute found in the second rule alone shows "[2]", and the same
    // rule has the same number on all its descriptors.
    ++n;
    if (has(coll)) m += "[" + std::to_string(n) + "]";
  }
  return m;
}

// Serves both lists of the dialog: rows of C_CONCEPTS come from contents, and other items are
// taken as rows of the current descriptor table. A row outside its table is skipped, which matters
// while the tables and the list counts are being changed.
void draw_contents_row(HWND d, contents_state *s, const fm_message *msg) {
  int32_t i = int32_t(msg->liste_dessine.elem);
  int32_t dc = 0;
  fw_get_context(d, &dc);
  if (!dc) return;
  const int32_t y = msg->liste_dessine.point.y;
  if (msg->liste_dessine.item == C_CONCEPTS) {
    if (!s->contents || i < 0 || i >= tab_count(s->contents)) return;
    xfer_concept c = xfer_concept_at(s->contents, i);
    draw_in(dc, s->cols[0], y, concept_display(c.comp));
    draw_in(dc, s->cols[1], y, xfer_text(c.name));
    if (c.transferred) draw_in(dc, s->cols[2], y, bullet());
    return;
  }
  if (!s->descriptors || i < 0 || i >= tab_count(s->descriptors)) return;
  xfer_descriptor e = xfer_descriptor_at(s->descriptors, i);
  int16_t with_markers = 0;
  dlg_get_check(d, C_MARKERS, &with_markers);
  std::string name = attr_display(e.attr);
  if (with_markers) {
    bool underline = false;
    std::string m = markers(e.attr, &underline);
    gfx_move_to(dc, s->cols[3].x_min, y);
    std::string lead = m + " ";
    gfx_text_out(dc, lead.c_str(), int16_t(lead.size()));
    int32_t w = 0, h = 0;
    // The markers are measured before the font changes, because they are drawn in the plain font.
    // The name starts at that width and has the rest of the column: markers 14 wide in a column of
    // 100 leave 86.
    gfx_text_extent(dc, lead.c_str(), int16_t(lead.size()), &w, &h);
    gfx_font f{}, was{};
    gfx_get_font(dc, &was);
    f = was;
    if (underline) {
      // The style bit is toggled, so the name still stands out from the markers if the list's own
      // font is underlined already.
      f.style = uint16_t(f.style ^ GFX_FONT_UNDERLINE);
      gfx_set_font(dc, &f);
    }
    gfx_move_to(dc, s->cols[3].x_min + w, y);
    gfx_text_out_ellipsis(dc, name.c_str(), int16_t(std::min<size_t>(name.size(), 240)),
                          s->cols[3].x_max - s->cols[3].x_min - w);
    // The context is shared with the columns drawn next, so the old font must come back before the
    // length is written.
    if (underline) gfx_set_font(dc, &was);
  } else {
    draw_in(dc, s->cols[3], y, name);
  }
  draw_in(dc, s->cols[4], y, std::to_string(e.length));
  if (e.transferred) draw_in(dc, s->cols[5], y, bullet());
}

// Sets the buttons from the selection and the fields, and has to run after whatever changes either
// one. Modify is on when several rows are selected, or when the fields of a single row differ from
// its entry: with a stored length of 12, typing 15 turns it on, and typing 12 again turns it off.
void contents_buttons(HWND d, contents_state *s) {
  std::vector<int32_t> cs = selected(d, C_CONCEPTS), ds = selected(d, C_DESCRIPTORS);
  bool modify = false;
  if (cs.size() > 1 || ds.size() > 1) modify = true;
  else {
    if (cs.size() == 1) {
      xfer_concept c = xfer_concept_at(s->contents, cs[0]);
      int16_t tr = 0;
      dlg_get_check(d, C_CONCEPT_TR, &tr);
      if ((tr != 0) != (c.transferred != 0) || item_text(d, C_NAME) != xfer_text(c.name)) modify = true;
    }
    if (ds.size() == 1 && s->descriptors) {
      xfer_descriptor e = xfer_descriptor_at(s->descriptors, ds[0]);
      int16_t tr = 0;
      dlg_get_check(d, C_DESC_TR, &tr);
      int16_t len = 0;
      str_to_int(&len, item_text(d, C_LENGTH).c_str());
      if ((tr != 0) != (e.transferred != 0) || len != e.length) modify = true;
    }
  }
  dlg_enable_item(d, C_MODIFY, modify ? 1 : 0);
  // The four text buttons edit one entry's text, so they need exactly one selected row in their
  // own list.
  dlg_enable_item(d, C_HEADER, cs.size() == 1 ? 1 : 0);
  dlg_enable_item(d, C_FOOTER, cs.size() == 1 ? 1 : 0);
  dlg_enable_item(d, C_PREFIX, ds.size() == 1 ? 1 : 0);
  dlg_enable_item(d, C_SUFFIX, ds.size() == 1 ? 1 : 0);
  bool domain = false;
  if (ds.size() == 1 && s->descriptors) {
    xfer_descriptor e = xfer_descriptor_at(s->descriptors, ds[0]);
    // A descriptor without a mapping table, or with an empty one, has no domain to show.
    // FM_LISTE_EXEC relies on this button state instead of repeating the test.
    domain = e.mappings && tab_count(e.mappings) > 0;
  }
  dlg_enable_item(d, C_DOMAIN, domain ? 1 : 0);
}

// Fills the fields from a single selected descriptor. With none or several they keep what they
// hold, so the user's values can be applied to a multiple selection.
void show_descriptor_fields(HWND d, contents_state *s) {
  std::vector<int32_t> ds = selected(d, C_DESCRIPTORS);
  if (ds.size() == 1 && s->descriptors) {
    xfer_descriptor e = xfer_descriptor_at(s->descriptors, ds[0]);
    dlg_set_check(d, C_DESC_TR, e.transferred ? 1 : 0);
    dlg_set_text(d, C_LENGTH, std::to_string(e.length).c_str());
    select_all(d, C_LENGTH);
  }
}

void concepts_selected(HWND d, contents_state *s) {
  std::vector<int32_t> cs = selected(d, C_CONCEPTS);
  // The list is emptied before the table behind it is swapped, so its row count does not outlive
  // the table it was taken from.
  lst_set_count(d, C_DESCRIPTORS, 0);
  if (cs.size() == 1) {
    xfer_concept c = xfer_concept_at(s->contents, cs[0]);
    s->descriptors = c.descriptors;
    lst_set_count(d, C_DESCRIPTORS, c.descriptors ? tab_count(c.descriptors) : 0);
    dlg_set_check(d, C_CONCEPT_TR, c.transferred ? 1 : 0);
    dlg_set_text(d, C_NAME, xfer_text(c.name).c_str());
    select_all(d, C_NAME);
  } else {
    s->descriptors = 0;
    dlg_set_text(d, C_NAME, "");
    dlg_set_text(d, C_LENGTH, "");
    dlg_set_check(d, C_DESC_TR, 0);
    // With several concepts selected the check box keeps its state, as Modify will give that state
    // to them all. It is cleared only when nothing is selected.
    if (cs.empty()) dlg_set_check(d, C_CONCEPT_TR, 0);
  }
}

// Writes the fields into the selected concepts and then into the selected descriptors, in one
// press. The entries are copies, so a change reaches the table through tab_write alone.
void contents_modify(HWND d, contents_state *s) {
  modified(s->params);
  std::vector<int32_t> cs = selected(d, C_CONCEPTS), ds = selected(d, C_DESCRIPTORS);
  int16_t tr = 0;
  dlg_get_check(d, C_CONCEPT_TR, &tr);
  for (int32_t i : cs) {
    xfer_concept c = xfer_concept_at(s->contents, i);
    c.transferred = tr ? 1 : 0;
    // The external name belongs to one concept. Several selected concepts get the transfer flag
    // and keep their own names. The old text is freed before the handle is replaced, as the entry
    // owns it.
    if (cs.size() == 1) {
      std::string name = item_text(d, C_NAME);
      if (name.size() > 240) name.resize(240);
      xfer_text_free(&c.name);
      c.name = xfer_text_new(name);
    }
    tab_write(s->contents, i, &c, 1);
  }
  // The range runs from the first to the last selected row and so also repaints unselected rows
  // between them.
  if (!cs.empty()) lst_redraw_range(d, C_CONCEPTS, cs.front(), cs.back());
  if (!s->descriptors || ds.empty()) return;
  dlg_get_check(d, C_DESC_TR, &tr);
  int16_t len = 0;
  str_to_int(&len, item_text(d, C_LENGTH).c_str());
  // Unlike the name of a concept, the length goes to each selected descriptor, together with the
  // flag.
  for (int32_t i : ds) {
    xfer_descriptor e = xfer_descriptor_at(s->descriptors, i);
    e.transferred = tr ? 1 : 0;
    e.length = len;
    tab_write(s->descriptors, i, &e, 1);
  }
  lst_redraw_range(d, C_DESCRIPTORS, ds.front(), ds.back());
}

// Runs the special-characters dialog on one text of the first selected entry and stores the
// answer. Headers and footers take the header tokens, prefixes and suffixes the separator tokens;
// slot 0 to 3 selects the label the dialog shows.
void contents_text(HWND d, contents_state *s, int16_t button) {
  bool concept_text = button == C_HEADER || button == C_FOOTER;
  std::vector<int32_t> sel = selected(d, concept_text ? C_CONCEPTS : C_DESCRIPTORS);
  if (sel.empty() || (!concept_text && !s->descriptors)) return;
  const uint16_t list = concept_text ? XFER_LIST_HEADER_TOKENS : XFER_LIST_SEPARATOR_TOKENS;
  const int16_t slot = button == C_HEADER ? 0 : button == C_FOOTER ? 1 : button == C_PREFIX ? 2 : 3;
  if (concept_text) {
    xfer_concept c = xfer_concept_at(s->contents, sel[0]);
    mm_handle *field = button == C_HEADER ? &c.header : &c.footer;
    mm_handle text = xfer_separator_dialog(d, *field, list, slot);
    // A 0 means the dialog closed without OK, and then neither the entry nor the modified flag
    // changes.
    if (!text) return;
    // The entry is read again after the modal dialog, so that the write below starts from the
    // table's present content and not from the copy taken before it.
    c = xfer_concept_at(s->contents, sel[0]);
    field = button == C_HEADER ? &c.header : &c.footer;
    xfer_text_free(field);
    if (xfer_text(text).empty()) xfer_text_free(&text);
    *field = text;
    tab_write(s->contents, sel[0], &c, 1);
  } else {
    xfer_descriptor e = xfer_descriptor_at(s->descriptors, sel[0]);
    mm_handle *field = button == C_PREFIX ? &e.prefix : &e.suffix;
    mm_handle text = xfer_separator_dialog(d, *field, list, slot);
    if (!text) return;
    e = xfer_descriptor_at(s->descriptors, sel[0]);
    field = button == C_PREFIX ? &e.prefix : &e.suffix;
    xfer_text_free(field);
    if (xfer_text(text).empty()) xfer_text_free(&text);
    *field = text;
    tab_write(s->descriptors, sel[0], &e, 1);
  }
  modified(s->params);
}

// Moves entry from of a table to the place to.
template <class E>
void move_entry(mm_handle t, int32_t from, int32_t to) {
  E e;
  tab_read(t, from, &e, 1);
  tab_delete(t, from, 1);
  tab_insert(t, to, &e, 1);
}

void contents_drop(HWND d, contents_state *s, const fm_message *msg) {
  const int16_t list = msg->liste_depl_fin.item;
  const int32_t from = int32_t(msg->liste_depl_fin.elem);
  int32_t to = int32_t(msg->liste_depl_fin.a);
  mm_handle t = list == C_CONCEPTS ? s->contents : s->descriptors;
  if (!t || from < 0 || from >= tab_count(t)) return;
  if (to < 0) to = 0;
  // The last valid place is count - 1, which is the end of the table once the moved entry has been
  // taken out.
  if (to >= tab_count(t)) to = tab_count(t) - 1;
  if (list == C_CONCEPTS) move_entry<xfer_concept>(t, from, to);
  else move_entry<xfer_descriptor>(t, from, to);
  // The rows between the two places have shifted by one, so the whole span is repainted and not
  // just its two ends.
  lst_redraw_range(d, list, std::min(from, to), std::max(from, to));
  lst_select(d, list, from, 0);
  lst_select(d, list, to, 1);
  modified(s->params);
  // The selection now stands on the moved entry, so the fields, and for a concept the descriptor
  // list too, are loaded again from it.
  if (list == C_CONCEPTS) concepts_selected(d, s);
  else show_descriptor_fields(d, s);
}

int16_t contents_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      contents_state *s = static_cast<contents_state *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof s, &s);
      lst_set_count(d, C_CONCEPTS, s->contents ? tab_count(s->contents) : 0);
      lst_set_count(d, C_DESCRIPTORS, 0);
      // The column bounds come from the positions of the heading items, listed here in the order
      // of cols: item 20 gives the first column and item 15 the last.
      const int16_t labels[6] = {20, 19, 18, 17, 16, 15};
      for (int i = 0; i < 6; ++i) dlg_get_item_rect(d, labels[i], &s->cols[i]);
      dlg_set_check(d, C_MARKERS, 0);
      contents_buttons(d, s);
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_contents_row(d, state_of<contents_state>(d), msg);
      return 1;
    case FM_LISTE_SELECT: {
      contents_state *s = state_of<contents_state>(d);
      if (msg->liste_select.item == C_CONCEPTS) concepts_selected(d, s);
      else if (msg->liste_select.item == C_DESCRIPTORS) show_descriptor_fields(d, s);
      contents_buttons(d, s);
      return 1;
    }
    case FM_LISTE_EXEC: {
      contents_state *s = state_of<contents_state>(d);
      if (msg->liste_exec.item == C_DESCRIPTORS && dlg_is_item_enabled(d, C_DOMAIN)) {
        // Opening a row acts as the Domain button, by the same message. The enabled test keeps it
        // from running without a single descriptor that has mappings.
        fm_message a = fm_make(FM_ACTION);
        a.action.action = C_DOMAIN;
        fw_send(d, &a);
      }
      (void)s;
      return 1;
    }
    case FM_LISTE_DEPL_DEBUT:
      return 1;
    case FM_LISTE_DEPL_FIN:
      contents_drop(d, state_of<contents_state>(d), msg);
      contents_buttons(d, state_of<contents_state>(d));
      return 1;
    case FM_VALIDCAR:
      if (msg->validcar.item == C_LENGTH) {
        // The text is kept before the character goes in, so that C_LENGTH can bring it back if the
        // result is no whole number. A character that can be part of a number returns 0 and
        // another one 1.
        dlg_store_item_text(d, C_LENGTH);
        return valid_int_car(msg->validcar.car) ? 0 : 1;
      }
      return 0;
    case FM_ACTION: {
      contents_state *s = state_of<contents_state>(d);
      const int16_t a = msg->action.action;
      switch (a) {
        case C_CANCEL:
        case C_OK:
          fw_close_window(d);
          return 1;
        case C_HEADER:
        case C_FOOTER:
        case C_PREFIX:
        case C_SUFFIX:
          contents_text(d, s, a);
          break;
        case C_DOMAIN: {
          std::vector<int32_t> ds = selected(d, C_DESCRIPTORS);
          if (!ds.empty() && s->descriptors) {
            xfer_descriptor e = xfer_descriptor_at(s->descriptors, ds[0]);
            if (e.mappings) xfer_domain_dialog(d, s->params, e.attr, e.mappings);
          }
          break;
        }
        case C_LENGTH: {
          modified(s->params);
          std::string t = item_text(d, C_LENGTH);
          // An empty edit is let through, since the user passes through it while retyping a
          // number. Valid characters can still make an invalid text, such as a sign in the middle,
          // and then the kept copy is restored.
          if (!t.empty() && !valid_int(t.c_str())) {
            err_protect([&] { dlg_restore_item_text(d, C_LENGTH); });
          }
          break;
        }
        case C_MODIFY:
          contents_modify(d, s);
          break;
        case C_MARKERS: {
          // The marker setting is read while a row is drawn. Acting as if the concept selection
          // had changed refills the descriptor list, and its rows are drawn with the new setting.
          fm_message m = fm_make(FM_LISTE_SELECT);
          m.liste_select.item = C_CONCEPTS;
          fw_send(d, &m);
          break;
        }
        default:
          break;
      }
      // Actions that leave the switch by break may have changed a field, an entry or the
      // selection, so the buttons are worked out again for all of them here.
      contents_buttons(d, s);
      return 1;
    }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    case FM_DETRUIRE:
      // The length's kept copy goes with the dialog.
      err_protect([&] { dlg_free_item_text(d, C_LENGTH); });
      return 1;
    default:
      return 0;
  }
}

// ---- The Descriptor Domain dialog -----------------------------------------------------------------

enum : int16_t { D_LIST = 1, D_CANCEL = 2, D_TR = 3, D_MODIFY = 4, D_OK = 5, D_NAME = 10, D_TEXT = 12 };

// mappings is the descriptor's own table, so edits need no write back to the descriptor. params
// serves to set the modified flag.
struct domain_state {
  mm_handle params = 0;
  uint32_t attr = 0;
  mm_handle mappings = 0;
  geo_rect cols[3] = {};
};

// Follows the rule of contents_buttons: several rows turn Modify on, a single row does so when its
// flag or text differs from the fields.
void domain_buttons(HWND d, domain_state *s) {
  std::vector<int32_t> sel = selected(d, D_LIST);
  bool modify = sel.size() > 1;
  if (sel.size() == 1) {
    xfer_mapping m = xfer_mapping_at(s->mappings, sel[0]);
    int16_t tr = 0;
    dlg_get_check(d, D_TR, &tr);
    modify = (tr != 0) != (m.transferred != 0) || item_text(d, D_TEXT) != xfer_text(m.text);
  }
  dlg_enable_item(d, D_MODIFY, modify ? 1 : 0);
}

int16_t domain_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      domain_state *s = static_cast<domain_state *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof s, &s);
      lst_set_count(d, D_LIST, s->mappings ? tab_count(s->mappings) : 0);
      const int16_t labels[3] = {9, 8, 7};
      for (int i = 0; i < 3; ++i) dlg_get_item_rect(d, labels[i], &s->cols[i]);
      dlg_set_text(d, D_NAME, attr_display(s->attr).c_str());
      domain_buttons(d, s);
      return 1;
    }
    case FM_LISTE_DESSINE: {
      domain_state *s = state_of<domain_state>(d);
      int32_t i = int32_t(msg->liste_dessine.elem);
      if (!s->mappings || i < 0 || i >= tab_count(s->mappings)) return 1;
      int32_t dc = 0;
      fw_get_context(d, &dc);
      if (!dc) return 1;
      xfer_mapping m = xfer_mapping_at(s->mappings, i);
      const int32_t y = msg->liste_dessine.point.y;
      if (m.value) draw_in(dc, s->cols[0], y, list_text(sc16(m.value, DOMAINE::no_ress_trans), 0));
      else {
        // A mapping with value 0 stands for the null value and has no resource of its own. It
        // shows the first 9 characters of a common name, drawn from the row's own left edge.
        std::string null_name = list_text(XFER_LIST_NULL_NAME, 0).substr(0, 9);
        gfx_move_to(dc, msg->liste_dessine.point.x, y);
        gfx_text_out(dc, null_name.c_str(), int16_t(null_name.size()));
      }
      draw_in(dc, s->cols[1], y, xfer_text(m.text));
      if (m.transferred) draw_in(dc, s->cols[2], y, bullet());
      return 1;
    }
    case FM_LISTE_SELECT: {
      domain_state *s = state_of<domain_state>(d);
      std::vector<int32_t> sel = selected(d, D_LIST);
      if (sel.size() == 1) {
        xfer_mapping m = xfer_mapping_at(s->mappings, sel[0]);
        dlg_set_check(d, D_TR, m.transferred ? 1 : 0);
        dlg_set_text(d, D_TEXT, xfer_text(m.text).c_str());
        select_all(d, D_TEXT);
      } else {
        // Several rows share no single text, so the edit is emptied, while the check box stays as
        // it is for Modify to apply.
        dlg_set_text(d, D_TEXT, "");
      }
      domain_buttons(d, s);
      return 1;
    }
    case FM_ACTION: {
      domain_state *s = state_of<domain_state>(d);
      switch (msg->action.action) {
        case D_CANCEL:
        case D_OK:
          fw_close_window(d);
          return 1;
        case D_MODIFY: {
          modified(s->params);
          std::vector<int32_t> sel = selected(d, D_LIST);
          int16_t tr = 0;
          dlg_get_check(d, D_TR, &tr);
          for (int32_t i : sel) {
            xfer_mapping m = xfer_mapping_at(s->mappings, i);
            m.transferred = tr ? 1 : 0;
            // As with concept names, the text goes to a single selected mapping, while the flag
            // goes to the whole selection.
            if (sel.size() == 1) {
              std::string t = item_text(d, D_TEXT);
              if (t.size() > 240) t.resize(240);
              xfer_text_free(&m.text);
              m.text = xfer_text_new(t);
            }
            tab_write(s->mappings, i, &m, 1);
          }
          if (!sel.empty()) lst_redraw_range(d, D_LIST, sel.front(), sel.back());
          // After the write the fields of a single row equal its entry again, so this turns Modify
          // off.
          domain_buttons(d, s);
          return 1;
        }
        case D_TR:
        case D_TEXT:
          domain_buttons(d, s);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Returns a new text that the caller then owns, or 0 when the dialog closed without OK. The text
// passed in is copied into the state and stays the caller's.
mm_handle xfer_separator_dialog(HWND owner, mm_handle text, uint16_t list, int16_t slot) {
  separator_state s;
  s.text = xfer_text(text);
  s.list = list;
  s.slot = slot;
  s.tokens = &xfer_tokens(list);
  HWND d = 0;
  // The parameter is the address of the local state, sized as a pointer. The call must be modal:
  // result is read on the next line, and the state dies with this function.
  fw_open_dialog(&d, owner, XFER_DIALOG_SEPARATOR, FW_MODE_MODAL, separator_handler, int16_t(sizeof(void *)),
                 intptr_t(&s));
  return s.result;
}

void xfer_contents_dialog(HWND owner, mm_handle params) {
  contents_state s;
  s.params = params;
  // The contents handle is read once. The dialog works on that table directly and goes back to
  // params just to set the modified flag.
  s.contents = xfer_get(params).contents;
  HWND d = 0;
  fw_open_dialog(&d, owner, XFER_DIALOG_CONTENTS, FW_MODE_MODAL, contents_handler, int16_t(sizeof(void *)),
                 intptr_t(&s));
}

void xfer_domain_dialog(HWND owner, mm_handle params, uint32_t attr, mm_handle mappings) {
  domain_state s;
  s.params = params;
  s.attr = attr;
  s.mappings = mappings;
  HWND d = 0;
  fw_open_dialog(&d, owner, XFER_DIALOG_DOMAIN, FW_MODE_MODAL, domain_handler, int16_t(sizeof(void *)),
                 intptr_t(&s));
}
