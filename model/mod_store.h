// Stores and external entities: their concept classes (161, 165), the
// store components' class (159), their representation classes (196, 197),
// the palette tools 2011 and 2010 that create a numbered object where the
// user clicks, the placement of their symbols and the labels of their
// identifiers. The two kinds behave alike; each has its own counter
// (s_no_depot, s_no_ent), prefix, default size and shape.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "presentation/diag.h"

struct diag_context;

int16_t obj_depot(bd_value *occ, diag_action *action);
int16_t obj_entite_extern(bd_value *occ, diag_action *action);
int16_t obj_comp_depot(bd_value *occ, diag_action *action);
int16_t obj_rg_depot(bd_value *occ, diag_action *action);
int16_t obj_rg_ent_ext(bd_value *occ, diag_action *action);

// Places a symbol of the object in the context's diagram (in the open
// transaction): the rectangle when given, else centred on the point or on
// the drawing with the kind's default size. Either output may be null.
void mod_store_rep_place(const bd_value *store, mm_handle ctx, const geo_point *point, const geo_rect *rect,
                         bd_value *out_rep, bd_value *out_element);
void mod_ext_entity_rep_place(const bd_value *entity, mm_handle ctx, const geo_point *point,
                              const geo_rect *rect, bd_value *out_rep, bd_value *out_element);
// The same in a diagram given by reference, with the default geometry.
void mod_store_rep_add(const bd_value *diagram, const bd_value *store, bd_value *out_rep);
void mod_ext_entity_rep_add(const bd_value *diagram, const bd_value *entity, bd_value *out_rep);

// Palette tools 2011 (store) and 2010 (external entity): the object named
// prefix + n with id n (n the model's counter), its symbol centred on the
// point and selected alone, the counter advanced. A commit refused by a
// duplicate name or id retries with the next number; any other refusal
// shows its violations and creates nothing, as does a number past 65535.
// 1 when an object was created.
int16_t mod_store_tool(diag_context *ctx, const geo_point *point);
int16_t mod_ext_entity_tool(diag_context *ctx, const geo_point *point);

// The kind's prefix of the diagram's settings put before the text (at
// most 240 characters, text is in and out, 241 bytes).
void mod_store_id_label(diag_context *ctx, char *text);
void mod_ext_entity_id_label(diag_context *ctx, char *text);
