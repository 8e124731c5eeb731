// Framework messages: the code and field descriptor tables and fw_send.
#include "framework/fw_message.h"

#include <cstring>

#include "framework/fw_registry.h"

// Two tables describe the message codes: a flat array of field descriptors, and one entry per code
// with its name and field count. The first descriptor lookup joins them by adding up the counts,
// so the array's order and the counts must agree. Delivery goes through fw_send, which counts the
// nesting, shows the message to an optional observer, calls the window's handler and, for
// FM_DETRUIRE, ends with an optional hook. The depth and both hooks are globals shared by all
// sends.
int16_t fw_send_depth = 0;
// Both hooks are tested before use, so either may stay null while the other is set.
void (*fw_send_observer)(HWND, const fm_message *, int16_t) = nullptr;
void (*fw_send_forget)(HWND) = nullptr;

namespace {

// Name and offset come from the same token and cannot drift apart, but the type is given by hand
// and must match the width of the member. The offset counts from the start of fm_message, so it
// includes the code and the padding that aligns the union for its pointers; a first field does not
// sit at offset 2.
#define FM_FIELD(member, field, type) \
  { #field, type, int16_t(offsetof(fm_message, member.field)) }

// Every code's fields, one code after the other in code order.
const fm_param_desc fm_fields[] = {
    // FM_CREER
    FM_FIELD(creer, params, FM_T_POINTER),
    // FM_ACTION
    FM_FIELD(action, action, FM_T_SHORT),
    // FM_CAR
    FM_FIELD(car, car, FM_T_CHAR), FM_FIELD(car, compte, FM_T_SHORT), FM_FIELD(car, etat, FM_T_SHORT),
    // FM_VALIDCAR
    FM_FIELD(validcar, item, FM_T_SHORT), FM_FIELD(validcar, car, FM_T_CHAR),
    FM_FIELD(validcar, compte, FM_T_SHORT), FM_FIELD(validcar, etat, FM_T_SHORT),
    // FM_LISTE_DESSINE
    FM_FIELD(liste_dessine, item, FM_T_SHORT), FM_FIELD(liste_dessine, elem, FM_T_ULONG),
    FM_FIELD(liste_dessine, point, FM_T_POINT), FM_FIELD(liste_dessine, rect, FM_T_RECT),
    // FM_LISTE_SELECT, FM_LISTE_EXEC
    FM_FIELD(liste_select, item, FM_T_SHORT),
    FM_FIELD(liste_exec, item, FM_T_SHORT),
    // FM_LISTE_DEPL_DEBUT
    FM_FIELD(liste_depl_debut, item, FM_T_SHORT), FM_FIELD(liste_depl_debut, elem, FM_T_ULONG),
    FM_FIELD(liste_depl_debut, nb_elem, FM_T_ULONG), FM_FIELD(liste_depl_debut, desktop, FM_T_BOOL),
    FM_FIELD(liste_depl_debut, etat, FM_T_SHORT), FM_FIELD(liste_depl_debut, min, FM_T_ULONG),
    FM_FIELD(liste_depl_debut, max, FM_T_ULONG),
    // FM_LISTE_DEPL_FIN
    FM_FIELD(liste_depl_fin, item, FM_T_SHORT), FM_FIELD(liste_depl_fin, elem, FM_T_ULONG),
    FM_FIELD(liste_depl_fin, a, FM_T_ULONG), FM_FIELD(liste_depl_fin, hf, FM_T_WINDOW),
    FM_FIELD(liste_depl_fin, pt, FM_T_POINT),
    // FM_ITEM_DESSINE
    FM_FIELD(item_dessine, item, FM_T_SHORT), FM_FIELD(item_dessine, point, FM_T_POINT),
    FM_FIELD(item_dessine, rect, FM_T_RECT),
    // FM_ACTIVER .. FM_CACHER have none; FM_POPUP
    FM_FIELD(popup, item, FM_T_SHORT), FM_FIELD(popup, elem, FM_T_SHORT), FM_FIELD(popup, etat, FM_T_SHORT),
    // FM_TAILLE
    FM_FIELD(taille, taille, FM_T_POINT), FM_FIELD(taille, etat, FM_T_SHORT),
    // FM_DESSINE
    FM_FIELD(dessine, rect, FM_T_RECT),
    // FM_INITMENU
    FM_FIELD(initmenu, etat, FM_T_SHORT),
    // FM_INITPOPUP
    FM_FIELD(initpopup, item, FM_T_SHORT), FM_FIELD(initpopup, etat, FM_T_SHORT),
    // FM_SCROLL
    FM_FIELD(scroll, item, FM_T_SHORT), FM_FIELD(scroll, cmd, FM_T_SHORT), FM_FIELD(scroll, pos, FM_T_LONG),
    // FM_CLICK, FM_DOUBLECLICK
    FM_FIELD(click, point, FM_T_POINT), FM_FIELD(click, etat, FM_T_SHORT),
    FM_FIELD(doubleclick, point, FM_T_POINT), FM_FIELD(doubleclick, etat, FM_T_SHORT),
    // FM_EDIT
    FM_FIELD(edit, cmd, FM_T_SHORT),
    // FM_MOUSE_MOVE
    FM_FIELD(mouse_move, point, FM_T_POINT),
    // FM_FLUSH_TEXTE, FM_CLICK_TEXTE have none; FM_PALETTE
    FM_FIELD(palette, item, FM_T_SHORT), FM_FIELD(palette, action, FM_T_SHORT),
    FM_FIELD(palette, etat, FM_T_SHORT), FM_FIELD(palette, no_curs, FM_T_SHORT),
    FM_FIELD(palette, curseur, FM_T_CURSOR), FM_FIELD(palette, info, FM_T_POINTER),
    // FM_SURFACE
    FM_FIELD(surface, item, FM_T_SHORT), FM_FIELD(surface, nb_page, FM_T_POINT),
    // FM_SETMENU has none; FM_MENU
    FM_FIELD(menu, action, FM_T_SHORT), FM_FIELD(menu, etat, FM_T_SHORT),
    // FM_FAMILLE
    FM_FIELD(famille, msg, FM_T_SHORT),
    // FM_LISTE_MATCH
    FM_FIELD(liste_match, item, FM_T_SHORT), FM_FIELD(liste_match, string, FM_T_STRING),
    // FM_DESSIN_ACTION
    FM_FIELD(dessin_action, item, FM_T_SHORT), FM_FIELD(dessin_action, action, FM_T_SHORT),
    FM_FIELD(dessin_action, etat, FM_T_SHORT), FM_FIELD(dessin_action, info, FM_T_POINTER),
    // FM_DEPLACER has none; FM_LISTE_DEPL_VALIDE
    FM_FIELD(liste_depl_valide, item, FM_T_SHORT), FM_FIELD(liste_depl_valide, elem, FM_T_ULONG),
    FM_FIELD(liste_depl_valide, a, FM_T_ULONG), FM_FIELD(liste_depl_valide, hf, FM_T_WINDOW),
    FM_FIELD(liste_depl_valide, pt, FM_T_POINT),
    // FM_OUVRIR_APPLICATION has none; FM_OUVRIR_DOCUMENT, FM_IMPRIMER_DOCUMENT
    FM_FIELD(ouvrir_document, fic, FM_T_FILES),
    FM_FIELD(imprimer_document, fic, FM_T_FILES),
    // FM_CASIER_DESSINE
    FM_FIELD(casier_dessine, item, FM_T_SHORT), FM_FIELD(casier_dessine, casier, FM_T_SHORT),
    FM_FIELD(casier_dessine, rect, FM_T_RECT),
    // FM_CASIER_ACTION
    FM_FIELD(casier_action, item, FM_T_SHORT), FM_FIELD(casier_action, action, FM_T_SHORT),
    FM_FIELD(casier_action, casier, FM_T_SHORT), FM_FIELD(casier_action, etat, FM_T_SHORT),
    FM_FIELD(casier_action, rect, FM_T_RECT),
    // FM_CTRL
    FM_FIELD(ctrl, car, FM_T_CHAR), FM_FIELD(ctrl, compte, FM_T_SHORT), FM_FIELD(ctrl, etat, FM_T_SHORT),
};

#undef FM_FIELD

// The codes with their field counts; the field pointers are linked on first use.
fm_code_desc fm_codes[FM_CODE_COUNT] = {
    {0, "FM_NULL", 0, nullptr},
    {1, "FM_CREER", 1, nullptr},
    {2, "FM_ACTION", 1, nullptr},
    {3, "FM_FERMER", 0, nullptr},
    {4, "FM_DETRUIRE", 0, nullptr},
    {5, "FM_CAR", 3, nullptr},
    {6, "FM_VALIDCAR", 4, nullptr},
    {7, "FM_LISTE_DESSINE", 4, nullptr},
    {8, "FM_LISTE_SELECT", 1, nullptr},
    {9, "FM_LISTE_EXEC", 1, nullptr},
    {10, "FM_LISTE_DEPL_DEBUT", 7, nullptr},
    {11, "FM_LISTE_DEPL_FIN", 5, nullptr},
    {12, "FM_ITEM_DESSINE", 3, nullptr},
    {13, "FM_ACTIVER", 0, nullptr},
    {14, "FM_DESACTIVER", 0, nullptr},
    {15, "FM_MONTRER", 0, nullptr},
    {16, "FM_CACHER", 0, nullptr},
    {17, "FM_POPUP", 3, nullptr},
    {18, "FM_TAILLE", 2, nullptr},
    {19, "FM_DESSINE", 1, nullptr},
    {20, "FM_INITMENU", 1, nullptr},
    {21, "FM_INITPOPUP", 2, nullptr},
    {22, "FM_SCROLL", 3, nullptr},
    {23, "FM_CLICK", 2, nullptr},
    {24, "FM_DOUBLECLICK", 2, nullptr},
    {25, "FM_EDIT", 1, nullptr},
    {26, "FM_MOUSE_MOVE", 1, nullptr},
    {27, "FM_FLUSH_TEXTE", 0, nullptr},
    {28, "FM_CLICK_TEXTE", 0, nullptr},
    {29, "FM_PALETTE", 6, nullptr},
    {30, "FM_SURFACE", 2, nullptr},
    {31, "FM_SETMENU", 0, nullptr},
    {32, "FM_MENU", 2, nullptr},
    {33, "FM_FAMILLE", 1, nullptr},
    {34, "FM_LISTE_MATCH", 2, nullptr},
    {35, "FM_DESSIN_ACTION", 4, nullptr},
    {36, "FM_DEPLACER", 0, nullptr},
    {37, "FM_LISTE_DEPL_VALIDE", 5, nullptr},
    {38, "FM_OUVRIR_APPLICATION", 0, nullptr},
    {39, "FM_OUVRIR_DOCUMENT", 1, nullptr},
    {40, "FM_IMPRIMER_DOCUMENT", 1, nullptr},
    {41, "FM_CASIER_DESSINE", 3, nullptr},
    {42, "FM_CASIER_ACTION", 5, nullptr},
    {43, "FM_CTRL", 3, nullptr},
};

// False until fm_link has filled the first pointers. A search by name reads only names and codes
// and so does not need the link.
bool fm_linked = false;

// Walks the counts over the one field array and gives every code its first
// field.
void fm_link() {
  // The running pointer moves on by each count. FM_NULL has 0 fields and FM_CREER 1, so both point
  // at entry 0 and FM_ACTION at entry 1; FM_CTRL, the last, starts at entry 80. A code without
  // fields points at the next code's field, so first may be read only within field_count.
  const fm_param_desc *p = fm_fields;
  for (fm_code_desc &c : fm_codes) {
    c.first = p;
    p += c.field_count;
  }
  fm_linked = true;
}

// Checks the length of the array alone. A new field needs its descriptor at the right place, a
// higher count for its code and a new total here; a field moved between two codes keeps the total
// and is not noticed.
static_assert(sizeof(fm_fields) / sizeof(fm_fields[0]) == 83, "field count of the code table");

// Gives back the send depth however the handler's call ends.
struct depth_guard {
  depth_guard() { ++fw_send_depth; }
  ~depth_guard() { --fw_send_depth; }
};

}  // namespace

fm_message fm_make(int16_t code) {
  fm_message m;
  // Clears the record as bytes, so the longer members of the union are zero as well, whichever one
  // the code selects. The code itself is stored unchecked.
  std::memset(static_cast<void *>(&m), 0, sizeof m);
  m.code = code;
  return m;
}

const fm_code_desc *fm_code_descriptor(int16_t code) {
  // The code is used directly as an index, so entry i must describe code i. 43 is the last one
  // accepted; 44 and negative codes give null.
  if (code < 0 || code >= FM_CODE_COUNT) return nullptr;
  if (!fm_linked) fm_link();
  return &fm_codes[code];
}

// A linear search that respects case: "FM_CAR" gives 5, "fm_car" gives -1. The name goes straight
// to strcmp and must not be null.
int16_t fm_code_by_name(const char *name) {
  for (const fm_code_desc &c : fm_codes)
    if (std::strcmp(c.name, name) == 0) return c.code;
  return -1;
}

int16_t fw_send(HWND hwnd, fm_message *msg) {
  depth_guard depth;
  // The guard has already counted this call, so the observer sees depth 1 for an outermost send
  // and 2 for one made from its handler. It runs before the handler lookup and so also sees a
  // message whose lookup raises.
  if (fw_send_observer) fw_send_observer(hwnd, msg, fw_send_depth);
  fw_handler handler = fw_get_handler(hwnd);
  // A window without a handler gives 0, the same answer as a message that the handler did not
  // treat.
  int16_t result = handler ? handler(hwnd, msg) : 0;
  // The message is read again after the handler, so it must outlive that call and keep its code.
  // The window may be gone by now; only its handle value is passed on. The hook does not change
  // the result.
  if (msg->code == FM_DETRUIRE && fw_send_forget) fw_send_forget(hwnd);
  return result;
}
