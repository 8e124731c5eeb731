// The model screens' page handlers: the pages whose rows, checks and
// refusals follow the data flow model's rules. Each takes (page dialog,
// framework message), answers nonzero when it handled the message and
// passes the rest to the default page handler.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "platform/win.h"

struct fm_message;

// Input/Output Flows of a store (150), an external entity (143) and a
// process (138): before each flow row is drawn, the row state that the
// flow columns read (the screen's object and the row's flow).
int16_t p3_flux_exe(HWND d, fm_message *msg);
int16_t p8_flux_exe(HWND d, fm_message *msg);
int16_t p11_flux_exe(HWND d, fm_message *msg);
// Qualifiers linked to a store (149), an external entity (142), a flow
// (141) and a process (136): list 18's rows are as high as an icon plus
// 54 units.
int16_t p3_qualifs_exe(HWND d, fm_message *msg);
int16_t p8_qualifs_exe(HWND d, fm_message *msg);
int16_t p10_qualifs_exe(HWND d, fm_message *msg);
int16_t p11_qualifs_exe(HWND d, fm_message *msg);

// The process screen's pages. Process Description (139): the external
// status is one-way (a question before it is set), the hierarchical
// identifiers are editable only for an external or the context process,
// and "Exploded" is read-only. The other process pages (138, 137, 136,
// 134, 133) keep their copy of "External" read-only and grey the process
// entries 4 to 8 of a popup whose process is external; so do the
// qualifier's and the resource's process pages (146, 132). Resources of a
// process (137) are reordered by a drag.
int16_t p11_desc_proc_exe(HWND d, fm_message *msg);
int16_t p11_ressources_exe(HWND d, fm_message *msg);
int16_t p11_proc_present_exe(HWND d, fm_message *msg);
int16_t p11_proc_ou_pres_exe(HWND d, fm_message *msg);
int16_t p6_processus_exe(HWND d, fm_message *msg);
int16_t p18_processus_exe(HWND d, fm_message *msg);

// The window of an open screen page made from that dialog template whose
// screen's current occurrence is the occurrence; 0 when none.
HWND mod_find_open_page(uint16_t template_id, const bd_value *occurrence);
// Enables and shows the controls of a Process Description page for the
// process: "External" (15) only while the process is neither external
// nor exploded; the hierarchical identifiers as edits (3, 5) for an
// external or the context process, else as labels (4, 6); the numeric
// and alphanumeric identifiers always as edits (7, 9).
void mod_process_page_states(HWND d, const bd_value *process);
// Greys the entries 4 to 8 of the menu bound to a popup control.
void mod_grey_process_popup(HWND d, int16_t popup, HMENU *menu);
// The watcher of the external status, 0 when no Process Description page
// is open.
uint32_t mod_external_watcher();

// Qualifiers (148): rows as high as an icon, reordered by a drag, the
// icon chosen with "...", and at most 16 qualifiers available at once (an
// Add or Modify that would make a 17th available is refused). The
// qualifier's link pages (147, 146, 145, 144) choose the icon the same
// way.
int16_t p5_qualifs_exe(HWND d, fm_message *msg);
int16_t p6_flux_exe(HWND d, fm_message *msg);
int16_t p6_depots_exe(HWND d, fm_message *msg);
int16_t p6_ent_ext_exe(HWND d, fm_message *msg);
// Lets the user choose a qualifier icon (single choice, rows drawn by
// mod_draw_qualifier_icon); the chosen number goes into the hidden number
// field and the icon field. 1 when one was chosen.
int16_t mod_choose_icon(HWND d, int16_t number_field, int16_t icon_field);
// The table of unsigned 16-bit numbers 0 .. count - 1 (0 for none).
mm_handle mod_icon_number_table(int32_t count);

// The height of the icon rows: qualifier icon 0's height plus 54 world
// units (54 without icons).
int32_t mod_icon_row_height();
