// Field classes: the operations of the value fields of screens (check box,
// edit box, radio group, long text, label and title, user-drawn item, the
// value-only field, types 40 and 41) and their generic load, write and state, and the default drawer
// of a value.
//
// The classes' records are in screens/ecran_classes.cpp (the class table
// of ecran_tables.h, with the private data structs); their slots point at
// the operations declared here. Values go through the value store of
// screens/ecran_page.h (ecran_value_set, ecran_value_load), which calls the
// classes' changed and state operations back.
//
// Nibbles of a value area's state (ECRAN_KIND_*): the low nibble says for
// which kinds of operation the field is valid, the high nibble for which
// it has changed.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "base/val.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "screens/ecran.h"

// ---- Drawing values -------------------------------------------------------------------

// Draws a value at the context's current position cut with "..." to the
// rectangle's width: "" for NULL, the field's to-text procedure, "+" for a
// TEXTE, a coded attribute's DOMAINE text, a bullet for a true BOOL, the
// type's to-text procedure, else "?". field may be 0.
void fld_draw_value(int32_t dc, uint32_t field, const bd_value *value, const geo_rect *rect);
// The text fld_draw_value draws (VAL_TEXT_SIZE bytes).
void fld_value_text(char *out, uint32_t field, const bd_value *value);
// A value drawer (a USER_ITEM's procedure): context, field, value, rectangle.
typedef void (*fld_value_drawer)(int32_t dc, uint32_t field, const bd_value *value, const geo_rect *rect);
// Draws a user-drawn item on FM_ITEM_DESSINE of its page dialog (the
// default page handler reaches it through ecran_services.draw_user_item).
void fld_draw_user_item(ecran_instance *inst, uint32_t user_item, uint32_t item, fm_message *msg);
// The DOMAINE text (entry 0 of its no_ress_trans list) of a coded
// attribute's value, "" when none matches; false when attr is not coded.
bool fld_coded_text(char *out, uint32_t attr, const bd_value *value);

// ---- Class operations (the slots of the class records) --------------------------------

void fld_generic_load(ecran_instance *inst, uint32_t field, ecran_value_area *area, bd_value *value);
void fld_generic_write(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase);
uint8_t fld_generic_state(ecran_instance *inst, uint32_t field, int16_t which);

void fld_check_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_check_bind(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_check_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
void fld_check_show(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);

void fld_edit_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_edit_bind(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_edit_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
void fld_edit_show(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);

void fld_radio_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_radio_bind(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_radio_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
void fld_radio_show(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);

void fld_notice_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_notice_release(ecran_instance *inst, uint32_t param, void *priv);
void fld_notice_bind(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_notice_deactivate(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_notice_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
void fld_notice_write(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase);
uint8_t fld_notice_state(ecran_instance *inst, uint32_t field, int16_t which);

// Label (LIBELLE): its control's text as a template whose markers take
// the texts of its titles; title (TITRE): its value's text into the
// marker of its page's caption or of its label.
void fld_label_bind(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_label_close(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_title_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
// The text a title shows for its field's current value.
void fld_title_text(char *out, ecran_instance *inst, uint32_t titre);
// Puts the current texts of a page's titles into its caption template and
// the caption (called when the page's dialog has its caption template).
void fld_title_apply_page(ecran_instance *inst, uint32_t page);

// Path titles and user items: their path program is compiled into the
// query cache when the instance is built.
void fld_title_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_user_item_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_user_item_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);

// Type 41, a choice among the possible values (DOMAINE) of a coded
// attribute shown as a POPUP control: one menu entry per value (entry 0 of
// its text list), then a separator and "None" unless the attribute is
// mandatory; the check mark on the chosen entry. A value's text is matched
// against entry 3 of its list, which is also the text of the value shown.
// fld_domain_find chooses the first possible value whose entry 3 is text
// (2304 when none is); fld_choice41_chosen takes the entry chosen in the
// control's menu (FM_POPUP of its page).
void fld_domain_find(void *priv, uint32_t param, const char *text);
void fld_choice41_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_choice41_bind(ecran_instance *inst, uint32_t param, uint32_t item);
void fld_choice41_changed(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
void fld_choice41_show(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
void fld_choice41_chosen(ecran_instance *inst, uint32_t param, uint32_t item, fm_message *msg);
// The texts of its caption without a value: "None" (its entry checked) or
// a blank (a mandatory attribute).
constexpr uint16_t FLD_STR_BLANK = 5220;
constexpr uint16_t FLD_STR_NONE = 5221;

void fld_40_init(ecran_instance *inst, uint32_t param, void *priv);
void fld_40_release(ecran_instance *inst, uint32_t param, void *priv);
void fld_40_nothing(ecran_instance *inst, uint32_t param, void *priv, ecran_value_area *area);
