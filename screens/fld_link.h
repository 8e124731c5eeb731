// Link fields and navigation popups. A VOISIN_INTER field (type 29) holds
// the occurrence of another group of its screen (its source), reached
// through an optional path, so that adds and modifies of its own group
// write that link; a VOISIN_INTRA field (type 30) holds the occurrence
// selected in a neighbour group and keeps the field and the neighbour's
// selection in step both ways. A navigation popup (POPUP, type 21) is a
// menu control whose entries (POPUP_ITEM) open another page of the screen
// or a page of a related screen on the occurrence reached from a group's
// occurrence.
//
// Menu entry ids of a popup are the entries' positions (separators
// included); the cascade header made after the entry at position p has id
// p + 1001.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "screens/ecran.h"

// Called by ecran_load_group of the source or neighbour group.
void fld_inter_link_load(ecran_instance *inst, uint32_t voisin_inter, int16_t notify);
void fld_intra_link_load(ecran_instance *inst, uint32_t voisin_intra, int16_t notify);
// FM_INITPOPUP of a popup control: greys and checks its entries.
void fld_popup_init(ecran_instance *inst, uint32_t popup, uint32_t item);
// 1 when the entry's navigation program finds its target from start (or,
// without one, from the single occurrence of its field's group).
int fld_popup_target(ecran_instance *inst, uint32_t entry, const bd_value *start, bd_value *out);

// The classes' slots (screens/ecran_classes.cpp).
namespace fld_link_ops {
void inter_init(ecran_instance *inst, uint32_t voisin_inter, void *priv);
void intra_changed(ecran_instance *inst, uint32_t voisin_intra, void *priv, ecran_value_area *area);
void intra_write(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase);
uint8_t intra_state(ecran_instance *inst, uint32_t field, int16_t which);
void popup_bind(ecran_instance *inst, uint32_t popup, uint32_t item);
void popup_close(ecran_instance *inst, uint32_t popup, uint32_t item);
}  // namespace fld_link_ops

// Installs the link and popup services (ecran_services).
void fld_link_install();
