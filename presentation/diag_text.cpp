// Free texts edited in place.
#include "presentation/diag_text.h"

#include <cstring>
#include <string>

#include "base/gfx_dc.h"
#include "base/gfx_text.h"
#include "db/schema_access.h"
#include "framework/fw_texte.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_create.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"

using namespace schema_col;

diag_text_edit_state diag_text_edit{};

namespace {

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int slot) { return diag_schema.attr[slot]; }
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
  return std::string(s, strnlen(s, mm_size(text)));
}

}  // namespace

int16_t diag_text_is_edited(const bd_value *role) {
  return diag_text_edit.in_place && role && !role->null1 && !diag_text_edit.edited_role.null1 &&
                 role->h1() == diag_text_edit.edited_role.h1()
             ? 1
             : 0;
}

void diag_text_edit_open(mm_handle h, const geo_point *point, int16_t) {
  bd_db_select(at(h)->model);
  HWND window = at(h)->window;
  if (!window || texte_is_open(window)) return;
  bd_value rep, role;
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
  bd_tx_begin();
  bd_value r = rep, no = bd_std_values.bool_false;
  bd_call_modifier(&r, attr(DIAG_A_REP_EST_SELECT), &no);
  bd_tx_end();
  bd_value surf, text_obj, text, fonte;
  bd_call_consulter(&r, attr(DIAG_A_REP_SURF), &surf);
  qp_run_once(creation_query(11), &role, &text_obj, &text, &fonte);
  diag_text_edit.text = text_obj;
  diag_text_edit.edited_role = role;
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
  texte_read(window, 0, &text, &font, &rect);
  texte_close(window);
  std::string s = text_of(text);
  if (text) mm_free(text, 0);
  bd_db_select(at(h)->model);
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
  if (!existing && s.empty()) return;
  bd_tx_begin();
  bd_value obj;
  if (existing) {
    bd_value rep = diag_text_edit.rep;
    obj = diag_text_edit.text;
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
  if (!s.empty() && !same_font) {
    bd_value f = diag_font_value(font);
    bd_call_modifier(&obj, attr(DIAG_A_TEXTE_FONTE), &f);
    bd_value_data_release(&f);
  }
  bd_tx_end();
  diag_text_edit.rep = diag_text_edit.role = diag_text_edit.text = bd_value{};
}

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
    r.x_max = r.x_min + w;
    r.y_min = cy - ht / 2;
    r.y_max = r.y_min + ht;
  }
  bd_value root = at(h)->root, rep, role, obj = *text_object;
  diag_create_rep(h, &rep, r);
  qp_open(creation_query(13), &role, &root, &rep, &obj);
}
