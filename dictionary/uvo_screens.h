// The dictionary's screen procedures: what the function numbers of the
// meta-dictionary bind for the dictionary screens: column formatters,
// the pages of the project (concept statistics), of a component (its
// data structure row, its characteristics' order), the list provider of
// the representation screen, and group operations that attach
// occurrences through a filtered chooser. The composition pages'
// handlers are in uvo_editor.h, the user defined fields pages' in
// uvo_udf.h.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"
#include "screens/fld_list.h"

struct ecran_instance;

// ---- Formatters (out: at most 241 bytes with the NUL) -------------------------------

void categ_struc_to_str(char *out, const void *mode);     // 91: list 8023
void cat_rep_to_str(char *out, const void *type_role);    // 92: list 8021
void type_rep_to_str(char *out, const void *type_role);   // 95: list 8022
void cat_comp_to_str_l(char *out, const void *flag);      // 94, 103: list 8021
void cat_comp_to_str_p(char *out, const void *flag);      // 96, 101: list 8022
void n_cat_to_str_itc(char *out, const void *category);   // 99, 108: list 8286 entry 1 or 0
void n_cat_to_ss_don(char *out, const void *category);    // 100, 107: list 8286 entry 2 or 3
void n_sous_struct_to_str(char *out, const void *path);   // 93: a qualified name with "/"

// ---- Pages ---------------------------------------------------------------------------------

int16_t p8340_projet_exec(HWND window, fm_message *msg);     // 86
int16_t p8335_comp_exec(HWND window, fm_message *msg);       // 87
int16_t p8331_comp_desc_exec(HWND window, fm_message *msg);  // 98
// Live statistics watchers (one per open project page).
int32_t uvo_project_stats_watchers();

// ---- The representation list ------------------------------------------------------------------

// The rows of the representation screen's project list: the project's
// representations in name and version order, a model only when its role
// has est_diagramme FALSE; 0 for no row, a NULL or a dead project.
mm_handle uvo_project_representations(ecran_instance *inst, uint32_t liste, fld_list_private *priv,
                                      ecran_value_area *area);

// ---- Filtered attaches (group operations on a field) ------------------------------------------------

int16_t ratt1_avec_filtre(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase);   // 81
int16_t rattn_avec_filtre(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase);   // 82
int16_t rattacher_n_ss(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase);      // 104
int16_t rattacher_n_don(ecran_instance *inst, fm_message *msg, uint32_t field, int16_t phase);     // 105
// Whether a candidate of the group's concept passes the filter of the mode
// (0 plain, 1 data elements, 2 substructures); the screen is the group's.
bool uvo_attach_filter_keeps(uint32_t group, int16_t mode, const bd_value *candidate);
