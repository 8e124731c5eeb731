// The graphic methods of the generic representations (rep_graphique and the
// roles rg_ligne, rg_figure, rg_image, rg_text_libre, rg_cartouche), the
// change watchers they install on action 1 so that representations stay
// consistent with the data base (defaults, numbering in drawing layers,
// snapping and keeping inside the drawing, line geometry, redrawing the
// window areas that changed), and the sixteen creation programs.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "db/bd.h"
#include "db/qp.h"
#include "presentation/diag.h"

struct bd_watch_event;

// A free text's font value (a new face handle, size and style) and the
// font of a value (Helv 8 for NULL).
bd_value diag_font_value(const gfx_font &font);
void diag_font_of(const bd_value &value, gfx_font *font);

// The six methods (installed by diag_install_methods).
int16_t diag_rg_ligne_method(bd_value *occ, diag_action *action);
int16_t diag_rg_figure_method(bd_value *occ, diag_action *action);
int16_t diag_rg_image_method(bd_value *occ, diag_action *action);
int16_t diag_rg_text_method(bd_value *occ, diag_action *action);
int16_t diag_rg_title_method(bd_value *occ, diag_action *action);

// The creation and reading programs 0..15 (arguments as numbered):
//  0 add rep_graphique (0 out, 1 root, 2 diagram, 3 surf): visible, not
//    outlined, selected       1 add rg_ligne (0 out, 1 root, 2 points, 3 rep, 4 line)
//  2 add ligne (0 out, 1 root, 2 categorie)     3 rg_ligne 0 -> ligne: 1 categorie
//  4 add rg_figure (0 out, 1 root, 2 rep, 3 figure)   5 add figure (0, 1 root, 2 categorie)
//  6 rg_figure 0 -> figure: 1 categorie        7 add rg_cartouche (0, 1 root, 2 rep, 3 cartouche)
//  8 add cartouche (0, 1 root)                 9 represent 0: 1 nom, 2 createur, 3 version,
//    4 date_creation, 5 date_modif            10 root 0 -> 1 rg_cartouche -> 2 rep, 3 surf
// 11 rg_text_libre 0 -> 1 texte_libre: 2 texte, 3 fonte
// 12 add texte_libre (0, 1 root, 2 texte)     13 add rg_text_libre (0, 1 root, 2 rep, 3 texte_libre)
// 14 add image (0, 1 root, 2 categorie)       15 add rg_image (0, 1 root, 2 rep, 3 image,
//    4 picture, 5 surf)
qp_handle creation_query(int number);
void creation_query_reset();
void creation_query_free();

// Invalidates the window area of one representation's rect (grown by the
// selection margin, the pick tolerance and the class's action 15). Without
// a context the representation's own is found (and given back).
void diag_invalidate_rep(const bd_value *rep, mm_handle ctx, const geo_rect *rect);
// Opens the program with the argument; each row (1 an occurrence of the
// diagram, 2 the representation, 3 its rect) has its rect invalidated.
void diag_invalidate_query(qp_handle program, bd_value *argument);
// The diagram's next number (no_rg + 1, written back) into out.
void diag_next_number(const bd_value *diagram, bd_value *out);
// Writes the diagram's next number into the walk's current occurrence's
// numero attribute when it is NULL.
void diag_number_if_missing(mm_handle ctx, const bd_value *occ, uint32_t numero_attr);
// The walk's points change of a line: with follow, equal counts above 2
// and both ends moved by one offset while the second point stayed, the
// inner points move with them (kept inside the drawing); 1 when moved.
// Mode bit 0: the line is made orthogonal.
int16_t diag_line_follow_ends(bd_watch_event *event, uint32_t points_attr, uint16_t mode, int16_t follow);
// Draws (mode 2) the free text of the role in rect, or measures it (mode 1:
// right and bottom rewritten, left and top kept).
void diag_text_draw(const bd_value *role, int32_t dc, geo_rect *rect, const diag_action_draw *draw,
                    int16_t mode);
// 1 when the click lies on the figure's outline (within the tolerance).
int16_t diag_figure_hit(const bd_value *role, const diag_action_hit *hit);
// The drawing layer of a role type (the numero of its relation).
uint8_t diag_layer_of_type(uint32_t type);
// The visible part of the drawing in a context's window (its drawing area
// when it has none).
void diag_view_rect(mm_handle ctx, geo_rect *out);
