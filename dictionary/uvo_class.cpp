// The class procedures of the project dictionary's concepts: start and
// stop of their rules, the screens' command checks, link checks and
// related-screen items, and the opening of an occurrence's screen.
#include "dictionary/uvo_class.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_set.h"
#include "dictionary/uvo_caracter.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_shell.h"
#include "notation/symb_db.h"
#include "presentation/diag.h"
#include "screens/ecran.h"
#include "screens/ecran_command.h"

using namespace schema_col;
using symb_db::number_of;
using symb_db::read;

namespace {

// Answers requests sent to each concept's procedure, choosing the action by the request code.
// Start and close go to the concept's rules, 13 opens a screen, 100 clears bits in the command
// mask of the request, 101 returns 1 to refuse a link after showing a message, and 102 answers for
// a page. The request is reinterpreted as a different record for each code, so the code must be
// tested before any of the cast helpers is used. Most checks depend on whether an occurrence
// belongs to a family category, found by following its links.
constexpr uint16_t TEXT_FAMILY_LINK = 8020, TEXT_STRUCTURE_CATEGORY = 8025;
constexpr int16_t REQ_OPEN = 13, REQ_COMMANDS = 100, REQ_LINK = 101, REQ_RELATED = 102;

bool alive(const bd_value &v) {
  // bd_occ_state takes a pointer to a modifiable value, hence the copy.
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}

// Reads an attribute by name and gives occurrence value 0 when the occurrence is not alive or has
// no such attribute. Calls can therefore be chained, as from a caract to its component to that
// component's category, with one test at the end.
bd_value attr_of(const bd_value &occ, const char *name) {
  if (!alive(occ)) return bd_value_occ(0);
  uint32_t a = uvo_attr(uvo_relation_of(occ), name);
  return a ? read(&occ, a) : bd_value_occ(0);
}

// Gives 0 for a relation the schema lacks, the same number role_type gives for no role, so callers
// may have to rule out 0 themselves.
uint32_t numero_of(const char *relation) {
  uint32_t r = uvo_relation(relation);
  return r ? sc32(r, COMP::numero) : 0;
}

// The concept number a representation's role (type_role) names; 0 none.
uint32_t role_type(const bd_value &represent) {
  bd_value t = attr_of(represent, "type_role");
  return t.null1 ? 0 : uint32_t(number_of(t));
}

bd_value category_of_component(const bd_value &component) { return attr_of(component, "le_categ_comp"); }
bd_value component_of_caract(const bd_value &caract) { return attr_of(caract, "le_composante"); }

// Start and stop, the common part of every procedure.
int16_t start_stop(uvo_concept c, int16_t code) {
  // The result tells whether the code was handled: 1 for start and close, 0 for everything else.
  if (code == DIAG_ACT_INIT) uvo_concept_rules_start(c);
  else if (code == DIAG_ACT_CLOSE) uvo_concept_rules_stop(c);
  else return 0;
  return 1;
}

void message_string(uint16_t id) {
  char text[256] = {};
  env_load_string(text, sizeof text, id);
  fw_message_box(nullptr, text, 1, 1, 0);
}

// No group gives an empty string, so the strcmp calls always receive a string.
const char *group_name(uint32_t group) { return group ? sc_str(group, TABLE::nom) : ""; }
const char *screen_of_group(uint32_t group) {
  uint32_t screen = group ? sc32(group, TABLE::pmecran) : 0;
  return screen ? sc_str(screen, ECRAN::nom) : "";
}

// Request 101: a link to one of the family's own occurrences is refused
// with STRING 8020, except in the groups that show them.
int16_t check_family_link(bool (*family)(const bd_value &), const ecran_take_record *r, const bd_value *occ) {
  uint32_t g = r->group;
  // The exceptions are tested before the family, so they let even family occurrences through. The
  // first covers every group of its screen, the other two a single group each.
  if (std::strcmp(screen_of_group(g), "eaxu_categ_corresp") == 0 || std::strcmp(group_name(g), "taxuco_comp_ori") == 0 ||
      std::strcmp(group_name(g), "taxuco_repres_ori") == 0)
    return 0;
  if (!occ || !family(*occ)) return 0;
  message_string(TEXT_FAMILY_LINK);
  return 1;
}

bool category_family(const bd_value &c) { return uvo_category_is_family(c); }
// The second test keeps a representation without a role out of the family when numero_of also
// gives 0.
bool represent_family(const bd_value &r) { return role_type(r) == numero_of("repres_zelmor") && role_type(r); }
bool component_family(const bd_value &c) { return uvo_category_is_family(category_of_component(c)); }
bool caract_family(const bd_value &c) { return component_family(component_of_caract(c)); }

uint16_t *mask_of(diag_action *request) { return &reinterpret_cast<ecran_veto_record *>(request)->mask; }
const ecran_veto_record *veto_of(diag_action *request) { return reinterpret_cast<ecran_veto_record *>(request); }
const ecran_take_record *take_of(diag_action *request) { return reinterpret_cast<ecran_take_record *>(request); }
// A request without a page gives 0, which matches none of the template numbers tested below.
uint32_t page_template(diag_action *request) {
  uint32_t page = reinterpret_cast<ecran_navigate_record *>(request)->page;
  return page ? sc16(page, PAGE::no_ressource) : 0;
}

constexpr uint16_t CHANGE_BITS = UVO_CMD_MODIFY | UVO_CMD_DELETE | UVO_CMD_DETACH;  // 0x16

// Request 100 of both categories: a family category cannot be changed or
// detached, nor deleted while something uses it.
void category_commands(const bd_value *occ, uint16_t *mask, const char *users) {
  if (!occ || !uvo_category_is_family(*occ)) return;
  // Only the bits named are cleared, so a command already disabled stays disabled.
  if (*mask & (UVO_CMD_MODIFY | UVO_CMD_DETACH)) *mask &= uint16_t(~(UVO_CMD_MODIFY | UVO_CMD_DETACH));
  if (*mask & UVO_CMD_DELETE) {
    uint32_t a = uvo_attr(uvo_relation_of(*occ), users);
    // `users` names the link attribute to the occurrences using this category; one linked
    // occurrence is enough to withdraw deletion. An unused family category loses modify and detach
    // but keeps delete.
    if (!symb_db::linked(occ, a).null1) *mask &= uint16_t(~UVO_CMD_DELETE);
  }
}

// Request 13: the screen of that name on its first page, with the
// occurrence selected in the named group.
int16_t open_screen(const bd_value *occ, diag_action *request, const char *screen_name, const char *group) {
  if (!occ) return 0;
  schema_set_handle set = schema_current_handle();
  // Without a current schema the list stays empty and the function returns 0.
  std::vector<uint32_t> screens;
  if (set) schema_table_ptrs(set, T_ECRAN, &screens);
  for (uint32_t s : screens) {
    if (std::strcmp(sc_str(s, ECRAN::nom), screen_name) != 0) continue;
    for (uint32_t g : sc_list(s, ECRAN::ppmtable)) {
      // A screen with the right name but without the group does not end the search; later screens
      // are still tried.
      if (std::strcmp(group_name(g), group) != 0) continue;
      ecran_group_entry entry{g, 1, *occ, 0};
      // The handle of the opened screen is not passed back, and 1 means that the screen and group
      // were found, whatever ecran_open did.
      mm_handle instance = 0;
      ecran_open(&instance, reinterpret_cast<uvo_open_request *>(request)->owner, s, 0, {&entry, 1});
      return 1;
    }
  }
  return 0;
}

}  // namespace

// ---- The procedures -----------------------------------------------------------------------

int16_t obj_projet(bd_value *, diag_action *request) {
  // The fixup runs before the concept's rules are started.
  if (request->code == DIAG_ACT_INIT) uvo_tool_tag_fixup();
  return start_stop(UVO_PROJET, request->code);
}

int16_t obj_type_base(bd_value *, diag_action *request) { return start_stop(UVO_TYPE_BASE, request->code); }
int16_t obj_domaine(bd_value *, diag_action *request) { return start_stop(UVO_DOMAINE, request->code); }
int16_t obj_valeur_dom(bd_value *, diag_action *request) { return start_stop(UVO_VALEUR_DOM, request->code); }
int16_t obj_val_car_cplt(bd_value *, diag_action *request) { return start_stop(UVO_VAL_CAR_CPLT, request->code); }

int16_t obj_item_commun(bd_value *occ, diag_action *request) {
  if (request->code == REQ_OPEN) return open_screen(occ, request, "eaxu_item_commun", "taxuit_item_commun");
  return start_stop(UVO_ITEM_COMMUN, request->code);
}

int16_t obj_structure(bd_value *occ, diag_action *request) {
  // The shared rules see every request code this procedure receives, and their result is dropped.
  // On close they are stopped before the concept's own rules.
  uvo_rules_start(nullptr, &request->code);
  if (request->code == DIAG_ACT_CLOSE) uvo_rules_stop();
  if (request->code == REQ_OPEN) return open_screen(occ, request, "eaxu_structure", "taxust_structure");
  return start_stop(UVO_STRUCTURE, request->code);
}

int16_t obj_caracter_cplt(bd_value *, diag_action *request) {
  // The key is changed before the concept's rules start, and the defaults watcher is installed
  // after them.
  if (request->code == DIAG_ACT_INIT) uvo_caracter_key_start();
  start_stop(UVO_CARACTER_CPLT, request->code);
  if (request->code == DIAG_ACT_CLOSE) uvo_caracter_rules_stop();
  // The procedure's result comes from here, so it is 1 for code 1 only; what start_stop returned
  // is not used.
  return uvo_caracter_rules_start(nullptr, &request->code);
}

int16_t obj_correspond(bd_value *occ, diag_action *request) {
  if (request->code == REQ_COMMANDS) {
    uint16_t *mask = mask_of(request);
    // The family is that of the linked category, not of the correspondence itself. The answer is 1
    // whether or not the mask changed.
    if (occ && (*mask & CHANGE_BITS) && uvo_category_is_family(attr_of(*occ, "le_categ_corresp")))
      *mask &= uint16_t(~CHANGE_BITS);
    return 1;
  }
  return start_stop(UVO_CORRESPOND, request->code);
}

int16_t obj_categ_corresp(bd_value *occ, diag_action *request) {
  switch (request->code) {
    case REQ_COMMANDS:
      category_commands(occ, mask_of(request), "les_correspond");
      return 1;
    case REQ_LINK:
      return check_family_link(category_family, take_of(request), occ);
    default:
      return start_stop(UVO_CATEG_CORRESP, request->code);
  }
}

int16_t obj_categ_comp(bd_value *occ, diag_action *request) {
  switch (request->code) {
    case REQ_COMMANDS:
      category_commands(occ, mask_of(request), "les_composante");
      return 1;
    case REQ_LINK: {
      // The general family check goes first, so its message is the one shown when both would
      // refuse.
      if (int16_t refused = check_family_link(category_family, take_of(request), occ)) return refused;
      if (!occ || std::strcmp(group_name(take_of(request)->group), "taxust_categ_comp") != 0) return 0;
      bd_value itc = attr_of(*occ, "struct_itc");
      // In this group a category passes only if it is outside the family and its struct_itc is
      // NULL or 0; a value of 1 is refused with STRING 8025.
      if (!uvo_category_is_family(*occ) && (itc.null1 || number_of(itc) == 0)) return 0;
      message_string(TEXT_STRUCTURE_CATEGORY);
      return 1;
    }
    default:
      return start_stop(UVO_CATEG_COMP, request->code);
  }
}

int16_t obj_represent(bd_value *occ, diag_action *request) {
  switch (request->code) {
    case REQ_COMMANDS: {
      uint16_t *mask = mask_of(request);
      if (!occ || !(*mask & CHANGE_BITS) || role_type(*occ) != numero_of("repres_zelmor")) return 1;
      bd_value role = symb_db::linked(occ, uvo_attr(uvo_relation_of(*occ), "le_role"));
      // With modify and detach both already cleared there is nothing to choose between, and delete
      // is left as it is.
      if (!alive(role) || !(*mask & (UVO_CMD_MODIFY | UVO_CMD_DETACH))) return 1;
      // A model without its own est_diagramme counts as a diagram model.
      bd_value e = attr_of(role, "est_diagramme");
      // Either modify and detach go or delete goes, never all three: est_diagramme 0 leaves
      // delete, while NULL or another value leaves modify and detach.
      if (!e.null1 && number_of(e) == 0) *mask &= uint16_t(~(UVO_CMD_MODIFY | UVO_CMD_DETACH));
      else *mask &= uint16_t(~UVO_CMD_DELETE);
      return 1;
    }
    case REQ_LINK:
      return check_family_link(represent_family, take_of(request), occ);
    case REQ_RELATED: {
      uint32_t t = page_template(request);
      // Templates 8262, 8263 and 8265 to 8268 are answered by role; any other page gives 0.
      if (t < 8262 || t > 8268 || t == 8264 || !occ) return 0;
      return role_type(*occ) == numero_of("autre_repres") ? 1 : 0;
    }
    default:
      return start_stop(UVO_REPRESENT, request->code);
  }
}

int16_t obj_composante(bd_value *occ, diag_action *request) {
  switch (request->code) {
    case REQ_OPEN:
      return open_screen(occ, request, "eaxu_composante", "taxuco_composante");
    case REQ_COMMANDS: {
      uint16_t *mask = mask_of(request);
      if (*mask & UVO_CMD_ADD) {
        const bd_value &owner = veto_of(request)->value;
        uint32_t t = alive(owner) ? role_type(owner) : 0;
        // Adding is withdrawn only when the owner has a role other than autre_repres. An owner
        // that is not alive or has no role keeps the command.
        if (t && t != numero_of("autre_repres")) *mask &= uint16_t(~UVO_CMD_ADD);
      }
      // This test looks at the selected component, while the add test above looks at the owner
      // carried in the request.
      if (occ && (*mask & CHANGE_BITS) && component_family(*occ)) *mask &= uint16_t(~CHANGE_BITS);
      return 1;
    }
    case REQ_LINK:
      return check_family_link(component_family, take_of(request), occ);
    case REQ_RELATED: {
      if (page_template(request) != 8335 || !occ) return 0;
      bd_value itc = attr_of(category_of_component(*occ), "struct_itc");
      // On this page a struct_itc of 1 gives 0; NULL and all other values give 1.
      return !itc.null1 && number_of(itc) == 1 ? 0 : 1;
    }
    default:
      return start_stop(UVO_COMPOSANTE, request->code);
  }
}

int16_t obj_caract(bd_value *occ, diag_action *request) {
  switch (request->code) {
    case REQ_COMMANDS: {
      uint16_t *mask = mask_of(request);
      if (*mask & UVO_CMD_ADD) {
        bd_value category = category_of_component(veto_of(request)->value);
        bd_value itc = attr_of(category, "struct_itc");
        // Adding needs a component whose category is outside the family and has struct_itc 1.
        // Unlike in obj_composante, a missing value withdraws the command.
        if (uvo_category_is_family(category) || itc.null1 || number_of(itc) != 1) *mask &= uint16_t(~UVO_CMD_ADD);
      }
      // A caract has no category of its own, so its component's category decides.
      if (occ && (*mask & CHANGE_BITS) && caract_family(*occ)) *mask &= uint16_t(~CHANGE_BITS);
      return 1;
    }
    case REQ_LINK:
      return check_family_link(caract_family, take_of(request), occ);
    default:
      return start_stop(UVO_CARACT, request->code);
  }
}
