// The clipboard of a drawing window.
#include "presentation/diag_clip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_picture.h"
#include "db/schema_access.h"
#include "framework/fw_cursor.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_create.h"
#include "presentation/diag_method.h"
#include "presentation/diag_print.h"
#include "presentation/diag_query.h"
#include "presentation/diag_zoom.h"

using namespace schema_col;

namespace {

// Moves drawings between a window's selection and the system clipboard. Copying redraws the
// selection into a metafile, then offers that picture, or the stored data of a single object, and
// cutting deletes the selection afterwards. Pasting takes the first picture or text and creates
// its occurrences in one transaction. Both entry points hold errors in err_protect until the
// clipboard is closed, then raise them again. A context is a movable block, so it is reached
// through at(h) anew after calls that may allocate.
diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int slot) { return diag_schema.attr[slot]; }
uint32_t type_of(int slot) { return attr(slot) ? sc32(attr(slot), ATTR::pmtype) : 0; }
uint32_t entity(int e) { return diag_schema.entity[e]; }

// Draws the selected visible representations into the metafile context as
// at normal size; their count, and the role of the last one.
int16_t draw_selection(mm_handle h, int32_t mdc, const geo_rect &extent, bd_value *last_role) {
  // The whole block is saved byte for byte, so one copy back undoes the borrowed dc, the display
  // flags and whatever else drawing changes in the context.
  std::vector<uint8_t> saved(mm_size(h));
  std::memcpy(saved.data(), mm_deref(h, 0), saved.size());
  diag_context *c = at(h);
  c->dc = uint32_t(mdc);
  c->texts_shown = 1;
  c->enlarge_disabled = 1;
  c->reduce_disabled = 0;
  int16_t count = 0;
  // An error is held here until the context is restored; raised directly, it would leave the
  // window drawing into the metafile's dc.
  err_code code =
      err_protect([&] { count = diag_draw_query(h, mdc, DIAG_Q_DRAW_SELECTED, extent, false, last_role); });
  // The block is dereferenced again because drawing may have moved it.
  std::memcpy(mm_deref(h, 1), saved.data(), std::min<size_t>(saved.size(), mm_size(h)));
  if (code) err_raise(code);
  return count;
}

// Every selected representation whose method allows it is deleted (one
// transaction).
void delete_selection(mm_handle h) {
  bd_value diagram = at(h)->diagram;
  std::vector<bd_value> doomed;
  {
    // Candidates are collected first and deleted later, so no deletion happens while the selection
    // is being walked. A representation without a role relation is skipped.
    for (diag_rep_role s : diag_selected_reps(diagram)) {
      uint32_t relation = diag_role_relation(&s.role);
      diag_action_rep a{DIAG_ACT_MAY_DELETE, &s.rep, at(h)};
      if (relation && diag_call_method(relation, &s.role, reinterpret_cast<diag_action *>(&a)))
        doomed.push_back(s.rep);
    }
  }
  if (doomed.empty()) return;
  bd_tx_begin();
  for (bd_value &r : doomed) bd_call_detruire(&r);
  bd_tx_end();
}

}  // namespace

int16_t diag_copy_selection(mm_handle h, int16_t cut) {
  if (!gfx_clipboard_open()) return 0;
  HCURSOR before = 0;
  cursor_get(&before);
  cursor_set(&fw_cursor_wait);
  int16_t count = 0;
  err_code code = err_protect([&] {
    bd_db_select(at(h)->model);
    gfx_clipboard_empty();
    geo_rect extent{};
    // This return leaves only the lambda: count stays 0, and the cursor and clipboard are still
    // given back below.
    if (!diag_selection_extent(h, &extent, 1)) return;
    gfx_metafile_request req{extent, 0};
    int32_t mdc = 0;
    gfx_dc_open(&mdc, GFX_KIND_METAFILE, uintptr_t(&req));
    bd_value role;
    // The inner err_protect lets the metafile be closed and its picture freed before a drawing
    // error goes on to the outer one.
    err_code drawn = err_protect([&] { count = draw_selection(h, mdc, extent, &role); });
    gfx_dc_close(&mdc);
    if (drawn) {
      if (req.picture) gfx_picture_free(req.picture);
      err_raise(drawn);
    }
    // role belongs to the last representation drawn, so it stands for the selection only when
    // count is 1; with 3 drawn, relation is 0 and just the drawn picture is put.
    uint32_t relation = count == 1 ? diag_role_relation(&role) : 0;
    if (relation == entity(DIAG_E_RG_TEXT_LIBRE)) {
      bd_value obj, text, font;
      qp_run_once(creation_query(11), &role, &obj, &text, &font);
      if (!text.null1 && text.h1()) gfx_clipboard_put(int32_t(text.h1()), GFX_CLIP_TEXT);
    }
    bd_value stored;
    if (relation == entity(DIAG_E_RG_IMAGE)) bd_call_consulter(&role, attr(DIAG_A_RG_IMAGE_IMAGE), &stored);
    // A single image gives its stored picture rather than the redrawn one. In the other cases
    // stored remains NULL and the metafile picture is used.
    if (!stored.null1 && stored.h1())
      gfx_clipboard_put(int32_t(stored.h1()), GFX_CLIP_PICTURE);
    else if (req.picture)
      gfx_clipboard_put(req.picture, GFX_CLIP_PICTURE);
    if (req.picture) gfx_picture_free(req.picture);
    // Deletion comes last, so an error while drawing or filling the clipboard leaves the diagram's
    // contents as they were.
    if (cut) delete_selection(h);
  });
  cursor_set(&before);
  gfx_clipboard_close();
  if (code) err_raise(code);
  return count ? 1 : 0;
}

int16_t diag_paste(mm_handle h) {
  if (!gfx_clipboard_open()) return 0;
  int16_t made = 0;
  err_code code = err_protect([&] {
    bd_db_select(at(h)->model);
    int16_t format = 0;
    while (gfx_clipboard_next_format(&format))
      if (format == GFX_CLIP_PICTURE || format == GFX_CLIP_TEXT) break;
    // The loop also ends when the formats run out, so format has to be checked again here.
    if (format != GFX_CLIP_PICTURE && format != GFX_CLIP_TEXT) return;
    int32_t data = 0;
    if (!gfx_clipboard_get(&data, format) || !data) {
      MessageBeep(0);
      return;
    }
    bd_value root = at(h)->root;
    // Held separately so that data can be freed below before the error is raised again.
    err_code e = err_protect([&] {
      bd_tx_begin();
      if (format == GFX_CLIP_TEXT) {
        // The free text watcher numbers it and places it in the current font
        // at the window's centre.
        const char *s = static_cast<const char *>(mm_deref(mm_handle(data), 0));
        // strnlen stops at the block's size, so a text that fills its block without a terminating
        // zero is not read past the end.
        bd_value t = bd_value_text(type_of(DIAG_A_TEXTE_TEXTE), std::string(s, strnlen(s, mm_size(mm_handle(data)))).c_str());
        bd_value obj;
        qp_open(creation_query(12), &obj, &root, &t);
      } else {
        geo_rect size{};
        gfx_picture_size(int32_t(at(h)->dc), data, &size);
        int32_t w = size.x_max - size.x_min, ht = size.y_max - size.y_min;
        geo_rect view;
        diag_view_rect(h, &view);
        int32_t cx = view.x_min + (view.x_max - view.x_min) / 2, cy = view.y_min + (view.y_max - view.y_min) / 2;
        // Adding the full w and ht to the low edges keeps odd sizes exact. A 3000 by 2000 picture
        // in a view of x 0 to 10000 and y -8000 to 0 is centred on (5000, -4000) and gets x 3500
        // to 6500, y -5000 to -3000.
        geo_rect r{cx - w / 2, cy - ht / 2, cx - w / 2 + w, cy - ht / 2 + ht};
        bd_value cat = bd_value_u16(type_of(DIAG_A_IMAGE_CATEGORIE), 1), image, rep, role;
        qp_open(creation_query(14), &image, &root, &cat);
        diag_create_rep(h, &rep, r);
        bd_value surf = bd_value_null(type_of(DIAG_A_RG_IMAGE_SURF));
        surf.null1 = 0;
        std::memcpy(surf.data1, &r, sizeof r);
        bd_value pic = bd_value_null(type_of(DIAG_A_RG_IMAGE_IMAGE));
        pic.null1 = 0;
        pic.set_h1(uint32_t(data));
        // Zero makes the mm_free below skip the handle, which the picture value now carries.
        data = 0;  // the data base's from here
        qp_open(creation_query(15), &role, &root, &rep, &image, &pic, &surf);
      }
      bd_tx_end();
      made = 1;
    });
    if (data) mm_free(mm_handle(data), 0);
    if (e) err_raise(e);
  });
  gfx_clipboard_close();
  if (code) err_raise(code);
  return made;
}
