// The font chooser: the run (state, choices, modal dialog, the journal's
// FN record), the handler of DIALOG 9007 (faces, sizes, size field,
// styles, the sample), and the font values of files and attributes.
#include "framework/fw_fontdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/val.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_record.h"
#include "framework/fw_list.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/jnl.h"
#include "framework/wndproc.h"
#include "platform/user.h"
#include "screens/ecran.h"

namespace {

// ============================================================================
// Ids and the state
// ============================================================================

constexpr int16_t ID_OK = 1;
constexpr int16_t ID_CANCEL = 2;
constexpr int16_t ID_PLAIN = 7;
constexpr int16_t ID_SIZE_EDIT = 8;
constexpr int16_t ID_SAMPLE = 9;
constexpr int16_t ID_SIZES = 10;
constexpr int16_t ID_FACES = 11;
constexpr int16_t ID_FACE_LABEL = 12;
constexpr uint16_t NOTICE_ITEM = 32;  // ITEM type of a free-text field

// The style boxes and their bits.
struct style_box {
  int16_t id;
  uint16_t bit;
};
// Both show_styles and action work from this table, so a style added here is shown, cleared by
// Plain and switched without other code. The ids follow no order, so a box is found by scanning.
constexpr style_box k_boxes[] = {{6, GFX_FONT_BOLD},      {5, GFX_FONT_ITALIC},
                                 {4, GFX_FONT_UNDERLINE}, {16, GFX_FONT_STRIKEOUT},
                                 {17, GFX_FONT_SHADOW},   {18, GFX_FONT_OUTLINE}};

using state_lock = fw_block_lock<font_chooser_state>;

// create stores the handle at offset 0 of the dialog's user data. The functions that are given
// only the window reach the state through here, and a result of 0 means no state is attached.
mm_handle state_of(HWND dlg) {
  mm_handle h = 0;
  fw_get_user_data(dlg, 0, sizeof h, &h);
  return h;
}

// Returns a copy, but its sizes handle still names the table that belongs to the entry. Destroying
// it through the copy destroys the entry's own table. The index is not checked here, so callers
// pass one that is in range.
gfx_font_choice choice_at(mm_handle choices, int32_t i) {
  gfx_font_choice c{};
  tab_read(choices, i, &c, 1);
  return c;
}

int32_t selected_index(HWND dlg, int16_t list) {
  int32_t i = -1;
  return lst_next_selected(dlg, list, -1, &i) ? i : -1;
}

void select_all_text(HWND dlg, int16_t id) {
  // The range is packed into the last parameter: start 0 in the low word, end 0x7FFF in the high
  // word, which covers any text of up to 32767 characters.
  SendMessage(dlg_item(dlg, id), EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

// Shows the size in the size field, all selected, and keeps the text as
// the field's copy (put back when an invalid text is typed).
void show_size(HWND dlg, int16_t size) {
  // Eight bytes hold the longest int16_t text, "-32768", with its NUL.
  char text[8];
  std::snprintf(text, sizeof text, "%d", int(size));
  dlg_set_text(dlg, ID_SIZE_EDIT, text);
  select_all_text(dlg, ID_SIZE_EDIT);
  dlg_store_item_text(dlg, ID_SIZE_EDIT);
}

// ============================================================================
// Sizes
// ============================================================================

// From the largest size down, the first not above the wanted one is
// selected and scrolled into view; when all are above it, the smallest. A
// face without sizes changes nothing.
void select_closest(HWND dlg, mm_handle sizes, int16_t wanted) {
  if (!sizes) return;
  int32_t n = tab_count(sizes);
  if (n == 0) return;
  int32_t pick = -1;
  // The first hit is the closest size only because the table is taken to be in ascending order.
  // With 8, 10, 12, 18 and 11 wanted, 18 and 12 are passed over and index 1 (size 10) is picked.
  for (int32_t i = n - 1; i >= 0 && pick < 0; --i) {
    int16_t s = 0;
    tab_read(sizes, i, &s, 1);
    if (s <= wanted) pick = i;
  }
  // Reached when each size is above the wanted one, such as 6 wanted from 8, 10, 12. This pass
  // compares the sizes themselves and does not depend on their order; here it picks 8.
  if (pick < 0) {
    int32_t smallest = 0;
    int16_t best = INT16_MAX;
    for (int32_t i = 0; i < n; ++i) {
      int16_t s = 0;
      tab_read(sizes, i, &s, 1);
      if (s < best) best = s, smallest = i;
    }
    pick = smallest;
  }
  lst_select(dlg, ID_SIZES, pick, 1);
  lst_show_selection(dlg, ID_SIZES);
}

// The size list for the selected face: the selection cleared, the face's
// size table taken, that many items (none for a scalable face).
void fill_sizes(HWND dlg, mm_handle h) {
  int32_t face = selected_index(dlg, ID_FACES);
  // With no face selected, the size list and the state's table stay as they were.
  if (face < 0) return;
  lst_select(dlg, ID_SIZES, -1, 0);
  mm_handle sizes = 0;
  {
    state_lock s(h);
    sizes = choice_at(s->choices, face).sizes;
    // The state only borrows this table; the face's entry in choices keeps owning it. It must not
    // be freed through s->sizes, or it would be freed again with the entry.
    s->sizes = sizes;
  }
  lst_set_count(dlg, ID_SIZES, sizes ? tab_count(sizes) : 0);
}

// The size field read as unsigned decimal: 0 or 32768 and above puts the
// font's size back; any other value becomes the font's size. Then the
// closest size of the list is selected.
void take_edit_size(HWND dlg, mm_handle h) {
  char text[256] = {};
  dlg_get_text(dlg, ID_SIZE_EDIT, text, sizeof text);
  uint16_t value = 0;
  str_to_uint(&value, text);
  int16_t size = 0;
  mm_handle sizes = 0;
  // The font keeps its size as int16_t, so 32767 is the largest value taken: "40000" fits value
  // but puts the old size back.
  bool put_back = value == 0 || value >= 32768;
  {
    state_lock s(h);
    if (!put_back) s->font.size = int16_t(value);
    size = s->font.size;
    // Size and table are copied out so that the state block is no longer locked while the dialog
    // calls below run.
    sizes = s->sizes;
  }
  if (put_back) show_size(dlg, size);
  select_closest(dlg, sizes, size);
}

// The size selected in the list, or 0 when none is.
int16_t selected_size(HWND dlg, mm_handle h) {
  int32_t i = selected_index(dlg, ID_SIZES);
  if (i < 0) return 0;
  state_lock s(h);
  // A scalable face has no table, so the result is 0 for it as well. Callers use 0 as "nothing
  // listed", which works because it is no usable size.
  if (!s->sizes || i >= tab_count(s->sizes)) return 0;
  int16_t size = 0;
  tab_read(s->sizes, i, &size, 1);
  return size;
}

// ============================================================================
// Styles
// ============================================================================

void show_styles(HWND dlg, uint16_t style) {
  // Plain has no bit of its own: it is checked exactly when no style bit is set.
  dlg_set_check(dlg, ID_PLAIN, style == 0 ? 1 : 0);
  for (const style_box &b : k_boxes) dlg_set_check(dlg, b.id, (style & b.bit) ? 1 : 0);
}

// ============================================================================
// Messages
// ============================================================================

void create(HWND dlg, mm_handle h) {
  // Attached before the lists are filled, because action, list_select, draw_item and draw_sample
  // find the state only through the user data.
  fw_set_user_data(dlg, 0, sizeof h, &h);
  geo_rect column{};
  // The label above the face list serves as the ruler for the name column. Its left edge and width
  // are kept in the state, and draw_item places the names by them.
  dlg_get_item_rect(dlg, ID_FACE_LABEL, &column);
  int16_t count = 0;
  mm_handle choices = 0;
  gfx_font font{};
  {
    state_lock s(h);
    s->face_width = column.x_max - column.x_min;
    s->face_left = column.x_min;
    count = s->choice_count;
    choices = s->choices;
    font = s->font;
  }
  // The list receives only a row count. The text of each row comes from draw_item, which looks the
  // row up in the choices table.
  lst_set_count(dlg, ID_FACES, count);
  // When the font's face is not among the choices, the first row is selected, but nothing here
  // copies that face into the font.
  int32_t face = 0;
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(choice_at(choices, i).face, font.face) == 0) {
      face = i;
      break;
    }
  if (count) {
    lst_select(dlg, ID_FACES, face, 1);
    lst_show_selection(dlg, ID_FACES);
  }
  fill_sizes(dlg, h);
  show_size(dlg, font.size);
  // fill_sizes has just set the state's table for the selected face, so it is read only now.
  mm_handle sizes = 0;
  {
    state_lock s(h);
    sizes = s->sizes;
  }
  // With a font of size 11 and sizes 8, 10, 12, the list selects 10 and the field goes from 11 to
  // 10. For a scalable face there is no table, nothing is selected, and the field keeps 11.
  select_closest(dlg, sizes, font.size);
  // The size selected shows in the field; the font keeps its own size.
  if (int16_t listed = selected_size(dlg, h)) show_size(dlg, listed);
  show_styles(dlg, font.style);
}

void invalidate_sample(HWND dlg) { dlg_invalidate_item(dlg, ID_SAMPLE, nullptr); }

// Each case only updates the state and the controls; the common end then closes the dialog if an
// outcome was set, or redraws the sample. Returns 0 for an id it does not handle.
int16_t action(HWND dlg, int16_t id) {
  mm_handle h = state_of(dlg);
  int16_t outcome = 0;
  switch (id) {
    case ID_OK:
    case ID_CANCEL: {
      state_lock s(h);
      // Also reached with ID_CANCEL when the window is closed. font_choose accepts only 1 as
      // confirmed.
      s->outcome = id == ID_OK ? 1 : 2;
      break;
    }
    case ID_PLAIN: {
      for (const style_box &b : k_boxes) dlg_set_check(dlg, b.id, 0);
      state_lock s(h);
      s->font.style = 0;
      break;
    }
    case ID_SIZE_EDIT: {
      char text[256] = {};
      dlg_get_text(dlg, ID_SIZE_EDIT, text, sizeof text);
      if (!valid_uint(text)) {
        dlg_restore_item_text(dlg, ID_SIZE_EDIT);
        break;
      }
      // Stored before the value is judged: if take_edit_size refuses it, show_size writes the old
      // size and stores that text in turn.
      dlg_store_item_text(dlg, ID_SIZE_EDIT);
      take_edit_size(dlg, h);
      break;
    }
    default: {
      const style_box *box = nullptr;
      for (const style_box &b : k_boxes)
        if (b.id == id) box = &b;
      if (!box) return 0;
      int16_t checked = 0;
      // The bit is set to match the box's present check, not flipped, so the same action arriving
      // twice leaves the same style.
      dlg_get_check(dlg, id, &checked);
      uint16_t style = 0;
      {
        state_lock s(h);
        if (checked)
          s->font.style |= box->bit;
        else
          s->font.style &= uint16_t(~box->bit);
        style = s->font.style;
      }
      // Unchecking the last style box brings the style to 0 and so checks Plain; checking any box
      // unchecks it.
      dlg_set_check(dlg, ID_PLAIN, style == 0 ? 1 : 0);
      break;
    }
  }
  {
    state_lock s(h);
    // Copied out so that the block is not locked while the window closes, since destroyed locks
    // the same block.
    outcome = s->outcome;
  }
  if (outcome)
    fw_close_window(dlg);
  else
    invalidate_sample(dlg);
  return 1;
}

void list_select(HWND dlg, int16_t list) {
  mm_handle h = state_of(dlg);
  if (list == ID_SIZES) {
    int16_t size = selected_size(dlg, h);
    // No listed size is selected, so font, field and sample stay unchanged.
    if (!size) return;
    {
      state_lock s(h);
      s->font.size = size;
    }
    show_size(dlg, size);
  } else if (list == ID_FACES) {
    int32_t face = selected_index(dlg, ID_FACES);
    if (face < 0) return;
    {
      state_lock s(h);
      gfx_font_choice c = choice_at(s->choices, face);
      std::memcpy(s->font.face, c.face, sizeof s->font.face);
      // Ends the name even if the copied bytes fill the whole array.
      s->font.face[sizeof s->font.face - 1] = 0;
    }
    // The order matters: fill_sizes installs the new face's table, then take_edit_size reads the
    // field and selects the closest size in that table.
    fill_sizes(dlg, h);
    take_edit_size(dlg, h);
    // A raster face can only take a listed size. With 11 in the field and sizes 8, 10, 12,
    // take_edit_size sets the font to 11 and selects 10, and the font then becomes 10. A scalable
    // face lists nothing and keeps 11.
    if (int16_t listed = selected_size(dlg, h)) {
      state_lock s(h);
      s->font.size = listed;
    }
  } else {
    return;
  }
  invalidate_sample(dlg);
}

void draw_item(HWND dlg, const fm_f_liste_dessine &m) {
  int32_t dc = 0;
  fw_get_context(dlg, &dc);
  mm_handle h = state_of(dlg);
  if (m.item == ID_SIZES) {
    int16_t size = 0;
    {
      state_lock s(h);
      // A row beyond the selected face's table, or any row when there is no table, draws nothing.
      if (!s->sizes || int32_t(m.elem) >= tab_count(s->sizes)) return;
      tab_read(s->sizes, int32_t(m.elem), &size, 1);
    }
    char text[8];
    std::snprintf(text, sizeof text, "%d", int(size));
    gfx_move_to(dc, m.point.x, m.point.y);
    gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)), m.rect.x_max - m.rect.x_min - 100);
  } else if (m.item == ID_FACES) {
    gfx_font_choice c{};
    int32_t left = 0, width = 0;
    {
      state_lock s(h);
      if (int32_t(m.elem) >= s->choice_count) return;
      c = choice_at(s->choices, int32_t(m.elem));
      left = s->face_left;
      width = s->face_width;
    }
    // The length is taken with strlen below, so the copy must end in a NUL.
    c.face[sizeof c.face - 1] = 0;
    if (c.printer_only) {
      gfx_move_to(dc, m.point.x, m.point.y);
      // The star gets the space between the row's start and the name column. Names start at the
      // column's left edge with or without it, so they stay aligned.
      gfx_text_out_ellipsis(dc, "*", 1, left - m.point.x);
    }
    gfx_move_to(dc, left, m.point.y);
    gfx_text_out_ellipsis(dc, c.face, int16_t(std::strlen(c.face)), width);
  }
}

// The face name in the chosen font, centred, its baseline the descent
// above the centred line's bottom; the dialog's font is set again after.
void draw_sample(HWND dlg, const geo_rect &r) {
  int32_t dc = 0;
  fw_get_context(dlg, &dc);
  mm_handle h = state_of(dlg);
  gfx_font saved{}, font{};
  gfx_get_font(dc, &saved);
  {
    state_lock s(h);
    font = s->font;
  }
  gfx_set_font(dc, &font);
  {
    state_lock s(h);
    // gfx_set_font has filled in the metrics of its argument. Keeping them in the state is how a
    // confirmed font reaches the caller of font_choose with metrics.
    s->font = font;  // with its screen metrics
  }
  int16_t n = int16_t(strnlen(font.face, sizeof font.face));
  int32_t w = 0, hgt = 0;
  gfx_text_extent(dc, font.face, n, &w, &hgt);
  // Text wider than the box starts at its left edge instead of being centred. In a box from 0 to
  // 200, a width of 120 gives x = 40, while 260 would give -30 and is held at 0.
  int32_t x = std::max((r.x_min + r.x_max - w) / 2, r.x_min);
  // y grows upwards, so the descent is added to the line's bottom. In a box from 0 to 100, a line
  // height of 20 and a descent of 4 give 40 + 4 = 44.
  int32_t y = std::max((r.y_min + r.y_max - font.line_height) / 2, r.y_min) + font.descent;
  gfx_move_to(dc, x, y);
  gfx_text_out(dc, font.face, n);
  gfx_set_font(dc, &saved);
}

void destroyed(HWND dlg) {
  // Protected so that an error while freeing the field's copy does not keep the tables below from
  // being freed.
  err_protect([&] { dlg_free_item_text(dlg, ID_SIZE_EDIT); });
  mm_handle h = state_of(dlg);
  if (!h) return;
  state_lock s(h);
  if (!s->choices) return;
  // The size tables go first, because their handles are stored only in the choices table.
  for (int32_t i = 0, n = tab_count(s->choices); i < n; ++i) {
    gfx_font_choice c = choice_at(s->choices, i);
    if (c.sizes) tab_destroy(c.sizes);
  }
  tab_destroy(s->choices);
  // Zeroed because font_choose looks at choices after the dialog and would otherwise destroy the
  // same tables a second time.
  s->choices = 0;
  s->sizes = 0;
}

// ============================================================================
// Font values
// ============================================================================

// A FONTE value's bytes: the face text handle, the size, the style.
struct fonte_bytes {
  // Bytes 0 to 3 are the handle, 4 and 5 the size, 6 and 7 the style. The fields are copied with
  // memcpy, so the array needs no alignment.
  uint8_t b[8];
  uint32_t handle() const {
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  // The argument is a byte offset: 4 for the size, 6 for the style.
  uint16_t word(int at) const {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
  }
};

// Stores the handle as it is and takes no reference, so whoever made the text still has to see to
// its release.
fonte_bytes make_fonte(mm_handle text, uint16_t size, uint16_t style) {
  fonte_bytes v{};
  std::memcpy(v.b, &text, 4);
  std::memcpy(v.b + 4, &size, 2);
  std::memcpy(v.b + 6, &style, 2);
  return v;
}

mm_handle new_text(const char *text) {
  mm_handle h = 0;
  // The NUL is counted in the block's size. The new handle belongs to the caller.
  env_handle_from_bytes(&h, text, uint32_t(std::strlen(text) + 1));
  return h;
}

std::string text_of(mm_handle h) {
  if (!h) return std::string();
  const char *p = static_cast<const char *>(*mm_lock(h, 0));
  // The search for the NUL is bounded by the block's size, so a text without one is not read past
  // its end.
  std::string t(p, strnlen(p, mm_size(h)));
  mm_unlock(h, 0);
  return t;
}

// Face, size and style of a value into the font (metrics zeroed).
void font_of_value(const fonte_bytes &v, gfx_font *font) {
  // Size and style travel as one 32-bit value, size in the low word and style in the high word:
  // size 12 with style 1 gives 0x0001000C.
  gfx_font_set(font, text_of(v.handle()).c_str(),
               int32_t(uint32_t(v.word(4)) | (uint32_t(v.word(6)) << 16)));
}

// The attribute's value, read without a reference.
bd_value read_attribute(const bd_value *occurrence, uint32_t attribute) {
  bd_value got;
  qp_op(bd_consulter, const_cast<bd_value *>(occurrence), qp_rec(attribute), &got);
  return got;
}

}  // namespace

// ============================================================================
// Interface
// ============================================================================

int16_t font_choose(HWND parent, int32_t printer, gfx_font *font) {
  mm_handle h = mm_alloc(1, sizeof(font_chooser_state));
  {
    state_lock s(h);
    std::memset(s.get(), 0, sizeof(font_chooser_state));
    s->font = *font;
  }
  mm_handle choices = 0;
  // An error is held back here so that the tables and the state are released below; it is raised
  // again after that.
  err_code code = err_protect([&] {
    int16_t n = gfx_font_choices(printer, &choices);
    {
      state_lock s(h);
      // Handed to the state before the dialog opens, so that both destroyed and the cleanup below
      // can find the table.
      s->choices = choices;
      s->choice_count = n;
    }
    HWND dlg = 0;
    // The state's handle goes along as the creation parameter and comes back in FM_CREER, where
    // create attaches it to the window.
    fw_open_dialog(&dlg, parent, FONTDLG_DIALOG, FW_MODE_MODAL, font_dialog_handler,
                   int16_t(sizeof(mm_handle)), intptr_t(h));
  });
  int16_t outcome = 0;
  gfx_font chosen{};
  {
    state_lock s(h);
    // A dialog that never reached its end leaves the choices to free here.
    if (s->choices) {
      for (int32_t i = 0, n = tab_count(s->choices); i < n; ++i) {
        gfx_font_choice c = choice_at(s->choices, i);
        if (c.sizes) tab_destroy(c.sizes);
      }
      tab_destroy(s->choices);
    }
    // Outcome and font are copied out before the state block is freed.
    outcome = s->outcome;
    chosen = s->font;
  }
  mm_free(h, 0);
  if (code) err_raise(code);
  // Cancel (2) and a dialog that ended without an outcome (0) both count as not confirmed.
  int16_t confirmed = outcome == 1 ? 1 : 0;
  if (fw_journal_recording && jnl_write_font_choice)
    jnl_write_font_choice(confirmed, confirmed ? &chosen : nullptr);
  if (fw_journal_replaying && jnl_read_font_choice) {
    // Replay starts from the caller's font, so nothing picked in the dialog itself gets into the
    // result.
    chosen = *font;
    jnl_read_font_choice(&confirmed, &chosen);
  }
  if (confirmed) *font = chosen;
  return confirmed;
}

void font_write_value(fic_ref *f, const gfx_font *font) {
  // One byte longer than the face array and zeroed, so a name that fills the array still ends in a
  // NUL.
  char face[sizeof font->face + 1] = {};
  std::memcpy(face, font->face, sizeof font->face);
  mm_handle text = new_text(face);
  fonte_bytes v = make_fonte(text, uint16_t(font->size), font->style);
  err_code code = err_protect([&] { fic_write_value(f, v.b, fonte_to_str); });
  // The text is needed only during the write and is freed whether or not that failed, before the
  // error is raised again.
  mm_free(text, 0);
  if (code) err_raise(code);
}

void font_read_value(fic_ref *f, gfx_font *font) {
  fonte_bytes v{};
  fic_read_value(f, v.b, str_to_fonte);
  std::string face = text_of(v.handle());
  // The face text read from the file is owned here and freed once its characters are copied.
  mm_free(v.handle(), 0);
  std::memset(font->face, 0, sizeof font->face);
  // A longer name is cut so that the last byte of the zeroed array remains as the NUL.
  std::memcpy(font->face, face.data(), std::min(face.size(), sizeof font->face - 1));
  font->size = int16_t(v.word(4));
  font->style = v.word(6);
}

void font_choose_attribute(HWND parent, const bd_value *occurrence, uint32_t attribute) {
  bd_value got = read_attribute(occurrence, attribute);
  fonte_bytes v{};
  std::memcpy(v.b, got.data1, sizeof v.b);
  gfx_font font{};
  font_of_value(v, &font);
  if (!font_choose(parent, 0, &font)) return;
  char face[sizeof font.face + 1] = {};
  std::memcpy(face, font.face, sizeof font.face);
  // Starting from the value that was read keeps its other fields; only the two below and the data
  // bytes are replaced.
  bd_value out = got;
  out.change = 0;
  out.null1 = 0;
  fonte_bytes nv = make_fonte(new_text(face), uint16_t(font.size), font.style);
  std::memset(out.data1, 0, sizeof out.data1);
  std::memcpy(out.data1, nv.b, sizeof nv.b);
  // The write uses up the new text's reference.
  qp_op(bd_modifier, const_cast<bd_value *>(occurrence), qp_rec(attribute), &out);
}

void font_load_default(const bd_value *occurrence, uint32_t attribute) {
  bd_value got = read_attribute(occurrence, attribute);
  fonte_bytes v{};
  std::memcpy(v.b, got.data1, sizeof v.b);
  // Writes to the program-wide item font. Controls already on screen are not touched;
  // font_apply_default does that.
  font_of_value(v, &gfx_font_item);
}

void font_apply_default(const bd_value *occurrence, uint32_t attribute) {
  using namespace schema_col;
  font_load_default(occurrence, attribute);
  mm_handle open = ecran_open_instances();
  // The item font is already loaded at this point, even when no screen is open to receive it.
  if (!open) return;
  for (int32_t i = 0, n = tab_count(open); i < n; ++i) {
    mm_handle inst = 0;
    tab_read(open, i, &inst, 1);
    ecran_instance head{};
    {
      const void *p = *mm_lock(inst, 0);
      // The head is copied so that the instance is not locked while the schema is read and fonts
      // are set.
      std::memcpy(&head, p, sizeof head);
      mm_unlock(inst, 0);
    }
    if (head.db != bd_ws.instance || !head.ecran) continue;
    for (uint32_t page : sc_list(head.ecran, ECRAN::ppmpage)) {
      ecran_page_block block{};
      {
        const uint8_t *p = static_cast<const uint8_t *>(*mm_lock(inst, 0));
        // The page's block lies inside the instance's memory, at the offset the schema gives for
        // that page.
        std::memcpy(&block, p + sc16(page, PAGE::offset), sizeof block);
        mm_unlock(inst, 0);
      }
      // The flag alone is not relied on: the window must also still exist before its items are
      // addressed.
      if (!(block.flags & ECRAN_PAGE_OPEN) || !IsWindow(HWND(block.dialog))) continue;
      for (uint32_t item : sc_list(page, PAGE::ppmitem))
        if (sc16(item, ITEM::type) == NOTICE_ITEM)
          dlg_set_item_font(HWND(block.dialog), int16_t(sc16(item, ITEM::no_item)), &gfx_font_item);
    }
  }
}

int16_t font_dialog_handler(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      create(dlg, mm_handle(reinterpret_cast<uintptr_t>(msg->creer.params)));
      return 1;
    case FM_ACTION:
      return action(dlg, msg->action.action);
    case FM_FERMER:
      // Closing the window counts as Cancel, so an outcome is set on this way out too.
      return action(dlg, ID_CANCEL);
    case FM_LISTE_SELECT:
      list_select(dlg, msg->liste_select.item);
      return 1;
    case FM_VALIDCAR:
      // Only digits in the size field.
      return msg->validcar.item == ID_SIZE_EDIT && !(msg->validcar.car >= '0' && msg->validcar.car <= '9')
                 ? 1
                 : 0;
    case FM_LISTE_DESSINE:
      draw_item(dlg, msg->liste_dessine);
      return 1;
    case FM_ITEM_DESSINE:
      if (msg->item_dessine.item != ID_SAMPLE) return 0;
      draw_sample(dlg, msg->item_dessine.rect);
      return 1;
    case FM_DETRUIRE:
      destroyed(dlg);
      return 1;
    default:
      return 0;
  }
}
