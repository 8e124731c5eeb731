// The model screens' page handlers.
#include "model/mod_pages.h"

#include "base/gfx_bitmap.h"
#include "db/bd.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "model/app_services.h"
#include "model/mod_screens.h"
#include "notation/symb_quals.h"
#include "screens/fld_api.h"

namespace {

constexpr int16_t FLOW_LIST = 8;
constexpr int16_t QUALIFIER_LIST = 18;

int16_t flow_rows(HWND d, fm_message *msg) {
  if (msg->code == FM_LISTE_DESSINE && msg->liste_dessine.item == FLOW_LIST) {
    bd_value object, flow;
    fld_current_occurrence(d, &object);
    fld_list_value(d, FLOW_LIST, int32_t(msg->liste_dessine.elem), &flow);
    mod_flow_row_set(object, flow);
  }
  return ecran_page_exec(d, msg);
}

int16_t qualifier_rows(HWND d, fm_message *msg) {
  if (msg->code == FM_CREER) lst_set_item_height(d, QUALIFIER_LIST, mod_icon_row_height());
  return ecran_page_exec(d, msg);
}

}  // namespace

int32_t mod_icon_row_height() {
  geo_rect size{};
  if (HBITMAP bm = symb_qualifier_icon(0)) gfx_bitmap_size(0, bm, &size);
  return size.y_max - size.y_min + 54;
}

int16_t p3_flux_exe(HWND d, fm_message *msg) { return flow_rows(d, msg); }
int16_t p8_flux_exe(HWND d, fm_message *msg) { return flow_rows(d, msg); }
int16_t p11_flux_exe(HWND d, fm_message *msg) { return flow_rows(d, msg); }
int16_t p3_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
int16_t p8_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
int16_t p10_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
int16_t p11_qualifs_exe(HWND d, fm_message *msg) { return qualifier_rows(d, msg); }
