// The model screens' own routines: the link commands that attach several
// chosen occurrences at once, Find, the flow lists of processes, stores
// and external entities, the column formatters of those lists, the
// qualifier icons of the qualifier lists and the character filter of the
// process identifier fields. The meta-dictionary reaches them by function
// number (model/app_func.cpp); the screen engine calls them.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"

struct ecran_instance;
struct ecran_value_area;
struct fld_list_private;
struct fm_message;

// The filter of a process's numeric and alphanumeric identifier fields
// (function number 111): refuses the period and the hierarchical
// separator of the current data base's model (both would split the
// identifier into levels at the commit), and otherwise accepts what the
// text filter accepts (letters, digits, punctuation and blanks). Nonzero
// accepts.
int proc_id_valid_car(uint8_t c);

// Compiles the candidate and flow programs (once per schema set; kept to
// the end of the program) and gives the flow groups t3flux, t8flux and
// t11flux the flow-list provider. Called when the presentation-preferences
// class initialises; a flow group without its end-1 list raises 2304.
void mod_screens_compile_queries();
// Frees the programs (the end of the program).
void mod_screens_free_queries();

// The rows of a flow list: the flows at end 1 of the source object
// (process, store or external entity), then those at end 2 not already
// listed, each once; 0 (no rows) for no flow, a NULL or deleted source or
// another concept.
mm_handle mod_flows_list_provider(ecran_instance *inst, uint32_t liste, fld_list_private *priv,
                                  ecran_value_area *area);

// Link commands (group operations): phase 0 lets the user choose
// candidates not yet linked to the group's occurrence (DIALOG 5002) and
// announces a write when one was chosen; phase 1 adds one link per chosen
// candidate; phases 2 and 3 free the choice.
int16_t ecran_ressources(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);      // 112
int16_t ecran_processus(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);       // 113
int16_t ecran_flux(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);            // 114
int16_t ecran_qualificatifs(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);   // 115
int16_t ecran_depots(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);          // 116
int16_t ecran_entites_ext(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);     // 117
// Find (63): shows the diagrams of the group's occurrence through its
// class (action 14) in a transaction of its own, then forgets the change
// log (the command is not offered for Undo).
int16_t ecran_rechercher(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);

// The state of the flow row being drawn, set by the flow pages before each
// row: the screen's object, the row's flow, whether both its ends are the
// object, and the end the "Other Extremity" column showed last (a copy of
// its value; NULL when none).
struct mod_flow_row_state {
  bd_value object;
  bd_value flow;
  int16_t loop = 0;
  bd_value shown_end;
};
extern mod_flow_row_state mod_flow_row;
// Sets the row state for a flow of an object's list.
void mod_flow_row_set(const bd_value &object, const bd_value &flow);

// Column formatters (out: VAL_TEXT_SIZE bytes; value: the value's data or
// null). Each empties out first.
void depot_id(char *out, const void *value);              // 126: the store's id
void ent_ext_id(char *out, const void *value);            // 119: the entity's id
void flux_id_choix(char *out, const void *value);         // 121: a process's hierarchical id, else nom
void flux_type_choix(char *out, const void *value);       // 120: "P", "S", "E" by concept number
void flux_type_choix_long(char *out, const void *value);  // 110: "Process", "Store", "External Entity"
void choix_bout(char *out, const void *value);            // 123: the end that is not the object
void type_choix(char *out, const void *value);            // 118: the letter of the end shown last
void type_bout(char *out, const void *value);             // 122: the same
void fleche_entree(char *out, const void *value);         // 125: a bullet for an incoming flow
void fleche_sortie(char *out, const void *value);         // 124: a bullet for an outgoing flow

// Draws a qualifier's icon centred in a cell (icon number NULL: a white
// cell): the drawing routine of the icon columns.
void qualif_icone(int32_t dc, uint32_t field, const bd_value *value, const geo_rect *cell);
// The text of an icon column (function number 127): none, the cell is
// drawn.
void qualif_icone_text(char *out, const void *value);
// Draws icon n of the notation's qualifier icons centred (27 units right
// of the middle) in the rectangle; n < 0 fills it white.
void mod_draw_qualifier_icon(int32_t dc, int32_t n, const geo_rect *rect);
// The icon columns of the qualifier lists (text routine 127) draw their
// cells through qualif_icone: gives the drawer a procedure number of the
// current set and makes it those columns' drawing routine.
void mod_screens_bind_icon_columns();
