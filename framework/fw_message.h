// Framework messages: the record a window procedure builds for a window's
// handler, the 44 message codes with their fields, the descriptor tables
// that name every code and field (read by the journal, the script reader and
// the trace), and fw_send, the one way a framework message reaches a
// handler.
//
// The record is ours in memory: a 16-bit code followed by a union with one
// struct per code, whose members are the code's fields in their fixed order
// with native widths (pointers are pointer-sized). The descriptor tables give
// each field's name, type code and byte offset in fm_message (offsetof), so
// that a reader can reach every field by name, type and order.
//
// Points and rectangles are world units of the window concerned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/geo.h"
#include "platform/win.h"

// ---- Codes -----------------------------------------------------------------
enum fm_code : int16_t {
  FM_NULL = 0,
  FM_CREER = 1,
  FM_ACTION = 2,
  FM_FERMER = 3,
  FM_DETRUIRE = 4,
  FM_CAR = 5,
  FM_VALIDCAR = 6,
  FM_LISTE_DESSINE = 7,
  FM_LISTE_SELECT = 8,
  FM_LISTE_EXEC = 9,
  FM_LISTE_DEPL_DEBUT = 10,
  FM_LISTE_DEPL_FIN = 11,
  FM_ITEM_DESSINE = 12,
  FM_ACTIVER = 13,
  FM_DESACTIVER = 14,
  FM_MONTRER = 15,
  FM_CACHER = 16,
  FM_POPUP = 17,
  FM_TAILLE = 18,
  FM_DESSINE = 19,
  FM_INITMENU = 20,
  FM_INITPOPUP = 21,
  FM_SCROLL = 22,
  FM_CLICK = 23,
  FM_DOUBLECLICK = 24,
  FM_EDIT = 25,
  FM_MOUSE_MOVE = 26,
  FM_FLUSH_TEXTE = 27,
  FM_CLICK_TEXTE = 28,
  FM_PALETTE = 29,
  FM_SURFACE = 30,
  FM_SETMENU = 31,
  FM_MENU = 32,
  FM_FAMILLE = 33,
  FM_LISTE_MATCH = 34,
  FM_DESSIN_ACTION = 35,
  FM_DEPLACER = 36,
  FM_LISTE_DEPL_VALIDE = 37,
  FM_OUVRIR_APPLICATION = 38,
  FM_OUVRIR_DOCUMENT = 39,
  FM_IMPRIMER_DOCUMENT = 40,
  FM_CASIER_DESSINE = 41,
  FM_CASIER_ACTION = 42,
  FM_CTRL = 43,
};
constexpr int16_t FM_CODE_COUNT = 44;

// Field type codes of the descriptor tables.
enum fm_type : int16_t {
  FM_T_SHORT = 1,     // int16_t
  FM_T_ULONG = 3,     // uint32_t
  FM_T_BOOL = 5,      // int16_t, 0 or 1
  FM_T_CHAR = 9,      // uint8_t
  FM_T_RECT = 21,     // geo_rect
  FM_T_POINT = 22,    // geo_point
  FM_T_WINDOW = 116,  // HWND
  FM_T_LONG = 117,    // int32_t
  FM_T_POINTER = 118, // void * (intptr_t wide)
  FM_T_STRING = 119,  // const char *
  FM_T_CURSOR = 120,  // HCURSOR
  FM_T_FILES = 121,   // fm_file_list
};

// FM_FAMILLE's msg values.
constexpr int16_t FM_FAMILLE_ATTACHED = 0;
constexpr int16_t FM_FAMILLE_DETACHED = 1;
constexpr int16_t FM_FAMILLE_ACTIVATED = 2;

// A list of file names (FM_OUVRIR_DOCUMENT, FM_IMPRIMER_DOCUMENT).
struct fm_file_list {
  int16_t count;
  char **names;  // count pointers to NUL-terminated names
};

// ---- Per-code fields, in their fixed order ------------------------------------
struct fm_f_creer { void *params; };
struct fm_f_action { int16_t action; };
struct fm_f_car { uint8_t car; int16_t compte; int16_t etat; };
struct fm_f_validcar { int16_t item; uint8_t car; int16_t compte; int16_t etat; };
struct fm_f_liste_dessine { int16_t item; uint32_t elem; geo_point point; geo_rect rect; };
struct fm_f_item { int16_t item; };  // FM_LISTE_SELECT, FM_LISTE_EXEC
struct fm_f_liste_depl_debut {
  int16_t item; uint32_t elem; uint32_t nb_elem; int16_t desktop; int16_t etat; uint32_t min;
  uint32_t max;
};
struct fm_f_liste_depl_fin {  // also FM_LISTE_DEPL_VALIDE
  int16_t item; uint32_t elem; uint32_t a; HWND hf; geo_point pt;
};
struct fm_f_item_dessine { int16_t item; geo_point point; geo_rect rect; };
struct fm_f_popup { int16_t item; int16_t elem; int16_t etat; };
struct fm_f_taille { geo_point taille; int16_t etat; };
struct fm_f_dessine { geo_rect rect; };
struct fm_f_initmenu { int16_t etat; };
struct fm_f_initpopup { int16_t item; int16_t etat; };
struct fm_f_scroll { int16_t item; int16_t cmd; int32_t pos; };
struct fm_f_click { geo_point point; int16_t etat; };  // also FM_DOUBLECLICK
struct fm_f_edit { int16_t cmd; };
struct fm_f_mouse_move { geo_point point; };
struct fm_f_palette {
  int16_t item; int16_t action; int16_t etat; int16_t no_curs; HCURSOR curseur; void *info;
};
struct fm_f_surface { int16_t item; geo_point nb_page; };
struct fm_f_menu { int16_t action; int16_t etat; };
struct fm_f_famille { int16_t msg; };
struct fm_f_liste_match { int16_t item; const char *string; };
struct fm_f_dessin_action { int16_t item; int16_t action; int16_t etat; void *info; };
struct fm_f_fichiers { fm_file_list fic; };
struct fm_f_casier_dessine { int16_t item; int16_t casier; geo_rect rect; };
struct fm_f_casier_action { int16_t item; int16_t action; int16_t casier; int16_t etat; geo_rect rect; };
struct fm_f_ctrl { uint8_t car; int16_t compte; int16_t etat; };

// A framework message: built by the sender (usually on its stack), valid
// only during the fw_send call. Read the member named after the code.
struct fm_message {
  int16_t code;
  union {
    fm_f_creer creer;
    fm_f_action action;
    fm_f_car car;
    fm_f_validcar validcar;
    fm_f_liste_dessine liste_dessine;
    fm_f_item liste_select;
    fm_f_item liste_exec;
    fm_f_liste_depl_debut liste_depl_debut;
    fm_f_liste_depl_fin liste_depl_fin;
    fm_f_item_dessine item_dessine;
    fm_f_popup popup;
    fm_f_taille taille;
    fm_f_dessine dessine;
    fm_f_initmenu initmenu;
    fm_f_initpopup initpopup;
    fm_f_scroll scroll;
    fm_f_click click;
    fm_f_click doubleclick;
    fm_f_edit edit;
    fm_f_mouse_move mouse_move;
    fm_f_palette palette;
    fm_f_surface surface;
    fm_f_menu menu;
    fm_f_famille famille;
    fm_f_liste_match liste_match;
    fm_f_dessin_action dessin_action;
    fm_f_liste_depl_fin liste_depl_valide;
    fm_f_fichiers ouvrir_document;
    fm_f_fichiers imprimer_document;
    fm_f_casier_dessine casier_dessine;
    fm_f_casier_action casier_action;
    fm_f_ctrl ctrl;
  };
};

// A message of the code with every field zero.
fm_message fm_make(int16_t code);

// ---- Handlers ----------------------------------------------------------------

// The receiver of a framework window's messages: returns 0 for what it does
// not treat. It may open, close or destroy windows (its own included) and
// send further messages.
typedef int16_t (*fw_handler)(HWND hwnd, fm_message *msg);

// ---- Descriptor tables -------------------------------------------------------

struct fm_param_desc {
  const char *name;  // "params", "nb_elem", "curseur" ...
  int16_t type;      // fm_type
  int16_t offset;    // byte offset of the field in fm_message
};

struct fm_code_desc {
  int16_t code;
  const char *name;            // "FM_NULL" ... "FM_CTRL"
  int16_t field_count;
  const fm_param_desc *first;  // the code's first field, linked on first use
};

// The descriptor of a code (0..43), its field pointer linked; null for a
// code outside the table.
const fm_code_desc *fm_code_descriptor(int16_t code);

// The code whose name is name (exactly as the table spells it), -1 when none.
int16_t fm_code_by_name(const char *name);

// ---- Dispatch ----------------------------------------------------------------

// Delivers msg to the handler of hwnd's framework record and returns its
// result. Counts itself in fw_send_depth while it runs (also when the
// handler raises: the depth is given back as the error unwinds), calls the
// journal's observer first and, for FM_DETRUIRE, its forget call after.
// Raises 0x0816 when hwnd is not a framework window.
int16_t fw_send(HWND hwnd, fm_message *msg);

// The number of fw_send calls in progress.
extern int16_t fw_send_depth;

// Journal and trace call points (null until the journal starts): the
// observer sees every message before its handler with the nesting depth;
// forget is told that a window is being destroyed.
extern void (*fw_send_observer)(HWND hwnd, const fm_message *msg, int16_t depth);
extern void (*fw_send_forget)(HWND hwnd);
