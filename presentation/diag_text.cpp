// Free texts edited in place.
#include "presentation/diag_text.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_text.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_texte.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_create.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"
#include "presentation/diag_services.h"

using namespace schema_col;

// Runs the in-place editing of free texts and sets their font. Opening hit-tests the point, notes
// in diag_text_edit whether an existing text or a new one is edited, and starts the window's text
// editor; committing reads the editor, closes it and writes the result in one transaction. That
// record carries the edited objects from the one call to the other, and its in_place flag lets
// diag_text_is_edited tell which role is being edited. The font command serves an open editor
// first, then the selected free texts, then the diagram's current font.
diag_text_edit_state diag_text_edit{};

namespace {

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int slot) { return diag_schema.attr[slot]; }
// Yields 0 for an attribute the schema lacks, without looking up the type of handle 0.
uint32_t type_of(int slot) { return attr(slot) ? sc32(attr(slot), ATTR::pmtype) : 0; }

bd_value rect_value(const geo_rect &r) {
  bd_value v = bd_value_null(type_of(DIAG_A_REP_SURF));
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  return v;
}

std::string text_of(mm_handle text) {
  if (!text) return "";
  const char *s = static_cast<const char *>(mm_deref(text, 0));
  // The length is bounded by the block's size, so a text that fills its block without a terminator
  // is not read past its end.
  return std::string(s, strnlen(s, mm_size(text)));
}

}  // namespace

int16_t diag_text_is_edited(const bd_value *role) {
  // Roles are compared by handle. While a new text is typed in_place stays 0, so no role matches.
  return diag_text_edit.in_place && role && !role->null1 && !diag_text_edit.edited_role.null1 &&
                 role->h1() == diag_text_edit.edited_role.h1()
             ? 1
             : 0;
}

void diag_text_edit_open(mm_handle h, const geo_point *point, int16_t) {
  bd_db_select(at(h)->model);
  HWND window = at(h)->window;
  // A window holds one editor at a time; a second request leaves the running edit and its record
  // untouched.
  if (!window || texte_is_open(window)) return;
  bd_value rep, role;
  // Hitting any other kind of representation counts as a miss and starts a new text at the point.
  bool hit = diag_hit_test(h, point, &rep, &role) && diag_role_relation(&role) == diag_schema.entity[DIAG_E_RG_TEXT_LIBRE];
  if (!hit) {
    diag_text_edit.existing = 0;
    gfx_font font = at(h)->current_font;
    if (!font.face[0]) gfx_font_set(&font, "Helv", 8);
    texte_open(window, 0, &font, nullptr, point);
    return;
  }
  diag_text_edit.existing = 1;
  diag_text_edit.rep = rep;
  diag_text_edit.role = role;
  // The deselection is a transaction of its own, finished before the editor opens, so none stays
  // open while the user types.
  bd_tx_begin();
  bd_value r = rep, no = bd_std_values.bool_false;
  bd_call_modifier(&r, attr(DIAG_A_REP_EST_SELECT), &no);
  bd_tx_end();
  bd_value surf, text_obj, text, fonte;
  bd_call_consulter(&r, attr(DIAG_A_REP_SURF), &surf);
  qp_run_once(creation_query(11), &role, &text_obj, &text, &fonte);
  diag_text_edit.text = text_obj;
  diag_text_edit.edited_role = role;
  // Set before texte_open, so that diag_text_is_edited already answers 1 for this role when the
  // editor appears.
  diag_text_edit.in_place = 1;
  gfx_font font{};
  diag_font_of(fonte, &font);
  geo_rect rect = diag_rect_of(&surf);
  texte_open(window, text.null1 ? 0 : text.h1(), &font, &rect, point);
}

void diag_text_edit_commit(mm_handle h) {
  HWND window = at(h)->window;
  if (!window || !texte_is_open(window)) return;
  mm_handle text = 0;
  gfx_font font{};
  geo_rect rect{};
  // Text, font and rectangle must be taken before the editor is closed. The text block is then
  // ours: it is copied into a string and freed.
  texte_read(window, 0, &text, &font, &rect);
  texte_close(window);
  std::string s = text_of(text);
  if (text) mm_free(text, 0);
  bd_db_select(at(h)->model);
  // Remembered here because the record's flags are cleared next, before the invalidation, so that
  // the text no longer counts as edited when it is redrawn.
  const bool existing = diag_text_edit.existing != 0;
  diag_text_edit.in_place = 0;
  diag_text_edit.edited_role = bd_value{};
  diag_text_edit.existing = 0;
  // The screen draws the text again whatever the transaction does.
  if (existing) {
    bd_value surf, rep = diag_text_edit.rep;
    bd_call_consulter(&rep, attr(DIAG_A_REP_SURF), &surf);
    if (!surf.null1) {
      geo_rect old = diag_rect_of(&surf);
      diag_invalidate_rep(&rep, h, &old);
    }
  }
  // A new text left empty creates nothing.
  if (!existing && s.empty()) return;
  bd_tx_begin();
  bd_value obj;
  if (existing) {
    bd_value rep = diag_text_edit.rep;
    obj = diag_text_edit.text;
    // An existing text that was emptied loses its representation; otherwise the rectangle and the
    // text are both written back.
    if (s.empty()) {
      bd_call_detruire(&rep);
    } else {
      bd_value surf = rect_value(rect);
      bd_call_modifier(&rep, attr(DIAG_A_REP_SURF), &surf);
      bd_value t = bd_value_text(type_of(DIAG_A_TEXTE_TEXTE), s.c_str());
      bd_call_modifier(&obj, attr(DIAG_A_TEXTE_TEXTE), &t);
    }
  } else {
    bd_value root = at(h)->root, t = bd_value_text(type_of(DIAG_A_TEXTE_TEXTE), s.c_str());
    // Creates the text object under the root first, since the representation made next has to
    // refer to it. The rectangle comes from the editor, so no text is needed for measuring.
    qp_open(creation_query(12), &obj, &root, &t);
    diag_create_text_rep(h, &obj, 0, &rect);
  }
  bool same_font = false;
  if (existing) {
    // An unchanged font is not written again.
    bd_value o = obj, old;
    bd_call_consulter(&o, attr(DIAG_A_TEXTE_FONTE), &old);
    gfx_font was{};
    diag_font_of(old, &was);
    same_font = !old.null1 && std::strcmp(was.face, font.face) == 0 && was.size == font.size && was.style == font.style;
  }
  // A new text always gets its font, as same_font stays false for it; an emptied one gets none,
  // its representation being gone.
  if (!s.empty() && !same_font) {
    bd_value f = diag_font_value(font);
    bd_call_modifier(&obj, attr(DIAG_A_TEXTE_FONTE), &f);
    bd_value_data_release(&f);
  }
  bd_tx_end();
  diag_text_edit.rep = diag_text_edit.role = diag_text_edit.text = bd_value{};
}

// Without a rectangle the text is measured in the current font and centred in the view: a view of
// 0..1000 and a width of 200 give 400..600. If the DC or the text is missing, the extent stays
// zero and the rectangle is a point at the centre.
void diag_create_text_rep(mm_handle h, const bd_value *text_object, mm_handle text, const geo_rect *rect) {
  geo_rect r{};
  if (rect) {
    r = *rect;
  } else {
    geo_rect view;
    diag_view_rect(h, &view);
    int32_t cx = view.x_min + (view.x_max - view.x_min) / 2, cy = view.y_min + (view.y_max - view.y_min) / 2;
    geo_rect ext{};
    int32_t dc = int32_t(at(h)->dc);
    gfx_font font = at(h)->current_font;
    if (!font.face[0]) gfx_font_set(&font, "Helv", 8);
    if (dc && text) gfx_text_block_extent(dc, text, &font, &ext);
    int32_t w = ext.x_max - ext.x_min, ht = ext.y_max - ext.y_min;
    r.x_min = cx - w / 2;
    // The far side is derived from the near one, so an odd width survives the halving: 5 around
    // 500 gives 498..503.
    r.x_max = r.x_min + w;
    r.y_min = cy - ht / 2;
    r.y_max = r.y_min + ht;
  }
  bd_value root = at(h)->root, rep, role, obj = *text_object;
  diag_create_rep(h, &rep, r);
  // The role ties root, representation and text object together, so the representation must exist
  // first.
  qp_open(creation_query(13), &role, &root, &rep, &obj);
}

// ---- The Free Text Font command ----------------------------------------------------------

namespace {

// The printer record of the diagram's print format, 0 without one.
int32_t format_printer(mm_handle h) {
  bd_value diagram = at(h)->diagram, format;
  bd_call_consulter(&diagram, attr(DIAG_A_FORMAT_IMP), &format);
  return format.null1 ? 0 : int32_t(format.h1());
}

// The diagram's font of the number (its les_fonte entry), NULL when none.
bd_value diagram_font(mm_handle h, uint16_t number) {
  bd_value diagram = at(h)->diagram, f, found;
  bd_link_cursor c;
  // Each step of the cursor puts the next entry into f. The first one with the number wins, and
  // the cursor is closed whether or not one matched.
  if (bd_link_open(&c, 0, &diagram, attr(DIAG_A_LES_FONTE), &f)) {
    while (bd_link_next(&c)) {
      bd_value n;
      bd_call_consulter(&f, attr(DIAG_A_FONTE_NUMERO), &n);
      if (!n.null1 && bd_rd16(n.data1, 0) == number) {
        found = f;
        break;
      }
    }
    bd_link_close(&c);
  }
  return found;
}

}  // namespace

void diag_text_font_dialog(mm_handle h) {
  HWND w = at(h)->window;
  bd_db_select(at(h)->model);
  // With an editor open only the editor's font changes; diag_text_edit_commit writes it to the
  // model later.
  if (w && texte_is_open(w)) {
    gfx_font f{};
    texte_get_font(w, &f);
    if (font_choose(w, format_printer(h), &f)) texte_set_font(w, &f);
    return;
  }
  // The selected free texts.
  const uint32_t text_rel = schema_relation_by_name("rg_text_libre");
  std::vector<bd_value> reps, roles;
  for (const diag_rep_role &s : diag_selected_reps(at(h)->diagram))
    if (diag_role_relation(&s.role) == text_rel) {
      reps.push_back(s.rep);
      roles.push_back(s.role);
    }
  const uint16_t current = at(h)->doc ? at(h)->doc->font_current : 22000;
  gfx_font f{};
  // A single selected text offers its own font as the starting choice; with none or several, the
  // diagram's current font is offered.
  if (roles.size() == 1) {
    bd_value obj, text, fonte;
    qp_run_once(creation_query(11), &roles[0], &obj, &text, &fonte);
    diag_font_of(fonte, &f);
  } else {
    bd_value font = diagram_font(h, current), v;
    if (!font.null1) bd_call_consulter(&font, attr(DIAG_A_FONTE_FONTE), &v);
    diag_font_of(v, &f);
  }
  // A cancelled dialog writes nothing, and the transaction begins only after the dialog has
  // closed.
  if (!font_choose(w ? w : at(h)->desktop, format_printer(h), &f)) return;
  bd_tx_begin();
  if (!roles.empty()) {
    diag_printer_layout_dc(h);
    for (size_t i = 0; i < roles.size(); ++i) {
      bd_value obj, text, fonte;
      qp_run_once(creation_query(11), &roles[i], &obj, &text, &fonte);
      if (obj.null1) continue;
      bd_value v = diag_font_value(f);
      bd_call_modifier(&obj, attr(DIAG_A_TEXTE_FONTE), &v);
      // The fit runs after the new font is written, through the relation's method, so that it can
      // work from that font.
      diag_action_rep a{DIAG_ACT_FIT, &reps[i], at(h)};
      diag_call_method(text_rel, &roles[i], reinterpret_cast<diag_action *>(&a));
    }
  } else {
    // With no text selected the choice goes to the diagram's current font entry; if there is no
    // such entry, nothing is written.
    bd_value font = diagram_font(h, current);
    if (!font.null1) {
      bd_value v = diag_font_value(f);
      bd_call_modifier(&font, attr(DIAG_A_FONTE_FONTE), &v);
    }
  }
  bd_tx_end();
}
