// Link fields and navigation popups (fld_link.h): the VOISIN_INTER field
// that holds its source group's occurrence (through an optional path) and
// whose group follows it when the link's opposite allows one occurrence;
// the VOISIN_INTRA field that keeps a neighbour group's selection and
// itself in step, looks the neighbour up by its search fields when a
// command writes, and counts as changed when a search field changed; the
// POPUP control's menu (entries, separators and cascades), its check and
// grey states as it opens, and the target of an entry.
#include "screens/fld_link.h"

#include <cstring>

#include "base/env.h"
#include "base/txt.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_menu.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_command.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"

using namespace schema_col;

namespace {

// The typed NULL occurrence that stands for "no occurrence" here. Results are preset to it, so a
// program that finds nothing leaves NULL behind.
bd_value null_occ() { return bd_value_null(bd_domain(VAL_CONN_1)); }

// The single occurrence of a group, NULL when it holds none or several.
bd_value single_of(ecran_instance *inst, uint32_t group) {
  ecran_group_block *g = ecran_group(inst, group);
  return g->count == 1 && !g->one.null1 ? g->one : null_occ();
}

// Runs a program once from start; true with the found occurrence.
bool run_from(qp_handle program, const bd_value &start, bd_value *out) {
  // Returns before out is touched, so a caller may read out only after a true result.
  if (!program || start.null1) return false;
  bd_value from = start;
  *out = null_occ();
  // The program takes plain pointers, so it works on a copy of start and the caller's value stays
  // as it was. A run that succeeds but leaves a NULL occurrence counts as not found.
  bd_value *args[] = {&from, out};
  return qp_run_once_args(program, args, 2) && !out->null1;
}

uint8_t nibble_valid(const ecran_value_area *a) { return a->state & 0x0F; }
uint8_t nibble_changes(const ecran_value_area *a) { return a->state >> 4; }

}  // namespace

namespace fld_link_ops {

// ---- VOISIN_INTER -------------------------------------------------------------------

void inter_init(ecran_instance *, uint32_t vi, void *) {
  // Without a path the field takes the source's occurrence itself, so there is nothing to compile.
  // A compiled path is kept under the record's number and shared by later instances.
  if (sc_list(vi, VOISIN_INTER::ppmch_inter).empty()) return;
  uint32_t number = ecran_record_number(vi, T_VOISIN_INTER);
  if (!fld_cache_has(ECRAN_SP_LINK, number)) fld_compile_inter_link(vi);
}

// ---- VOISIN_INTRA ---------------------------------------------------------------------

void intra_changed(ecran_instance *inst, uint32_t vx, void *, ecran_value_area *area) {
  uint32_t neighbour = sc32(vx, VOISIN_INTRA::pmtable);
  // A primary group keeps its selection: the field never drives it. Any other neighbour follows
  // the field, and a NULL value empties its selection.
  if (sc16(neighbour, TABLE::primaire)) return;
  bd_value v = area->current;
  if (v.null1) ecran_set_selection(inst, neighbour, 0, nullptr, 0, 1);
  else ecran_set_selection(inst, neighbour, 1, &v, 0, 1);
}

// The low byte of phase is the step and a non-zero high byte means modify, otherwise add. For
// example 0x0100 is step 0 of a modify and 0x0001 is step 1 of an add. Step 0 looks the neighbour
// up and counts a pending write; step 1 puts the value into the group's operand.
void intra_write(ecran_instance *inst, uint32_t field, ecran_value_area *area, uint16_t phase) {
  const bool modify = (phase >> 8) != 0;
  uint32_t vx = ecran_param_record(field);
  switch (phase & 0xFF) {
    case 0:
      // The neighbour is searched only when this field changed for the kind of command being run,
      // so an untouched link costs no search and adds no pending write.
      if (nibble_changes(area) & (modify ? ECRAN_KIND_MODIFY_ONE : ECRAN_KIND_ADD)) {
        ecran_find_by_key(inst, sc32(vx, VOISIN_INTRA::pmtable), static_cast<int16_t>(sc16(vx, VOISIN_INTRA::propage)));
        // The instance is taken again from its handle after the search; the pointer passed in is
        // not relied on past that call.
        inst = static_cast<ecran_instance *>(mm_deref(inst->own, 0));
        ++inst->pending_writes;
      }
      break;
    case 1: {
      ecran_group_block *g = ecran_group(inst, sc32(field, ELEMENT::pmtable));
      // The value area is fetched afresh so that the value written is the field's present one,
      // including what the search of step 0 may have selected.
      area = ecran_value(inst, field);
      qp_op(bd_modifier, &g->operand, qp_rec(sc32(field, ELEMENT::pmattr)), &area->current);
      break;
    }
    default:
      break;
  }
}

// With which equal to 1, returns the kinds of operation the field is valid for; otherwise the
// kinds it has changed for. Both answers start from the neighbour's search fields: their valid
// nibbles are ANDed and their change nibbles ORed.
uint8_t intra_state(ecran_instance *inst, uint32_t field, int16_t which) {
  uint32_t vx = ecran_param_record(field);
  uint32_t neighbour = sc32(vx, VOISIN_INTRA::pmtable);
  uint8_t all = 0x0F, any = 0;
  for (uint32_t f : sc_list(neighbour, TABLE::ppmelement)) {
    if (!sc16(f, ELEMENT::is_query) || !fld_type_owns_value(sc_i16(f, ELEMENT::type))) continue;
    const ecran_value_area *a = ecran_value(inst, f);
    all &= nibble_valid(a);
    uint8_t ch = nibble_changes(a);
    if ((ch & ECRAN_KIND_MODIFY_ONE) && (a->flags & ECRAN_VALUE_TYPED_KEY)) {
      // A case-only edit of a key that compares without case is no change.
      if (bd_value_compare_typed(bd_domain(VAL_NOCASE), a->saved.null1, a->current.null1, a->saved.data1,
                                 a->current.data1) == 0)
        ch &= static_cast<uint8_t>(~(ECRAN_KIND_MODIFY_ONE | ECRAN_KIND_SEARCH));
    }
    any |= ch;
  }
  // A change counts only for kinds in which all the search fields are valid. With two fields in
  // states 0x4F and 0x1B, all is F & B = B and any is 4 | 1 = 5, so 5 & B leaves 1.
  any &= all;
  if (which == 1) {
    uint8_t bits = 0x0F;
    uint32_t attr = sc32(field, ELEMENT::pmattr);
    uint32_t dir = attr ? sc32(attr, ATTR::pmdir) : 0;
    // A link that must have an occurrence (card_min 1) cannot be written while the search fields
    // are not all valid for an add. The field then loses the write kinds it takes part in; the
    // search kind stays valid. An optional link is valid for everything.
    if (dir && sc16(dir, DIR::card_min) == 1 && !(all & ECRAN_KIND_ADD)) {
      if (sc16(field, ELEMENT::is_add)) bits &= static_cast<uint8_t>(~ECRAN_KIND_ADD);
      if (sc16(field, ELEMENT::is_mod_1)) bits &= static_cast<uint8_t>(~ECRAN_KIND_MODIFY_ONE);
      if (sc16(field, ELEMENT::is_mod_n)) bits &= static_cast<uint8_t>(~ECRAN_KIND_MODIFY_MANY);
    }
    return bits;
  }
  const ecran_value_area *a = ecran_value(inst, field);
  // A changed search field is enough. Only without one is the field's own value compared with the
  // saved one, and bd_ne runs only when both are non-NULL; NULL against a value is already a
  // change.
  bool changed = (any & ECRAN_KIND_SEARCH) != 0;
  if (!changed) {
    bd_value x = a->current, y = a->saved;
    changed = x.null1 != y.null1 || (!x.null1 && qp_op(bd_ne, &x, &y) != 0);
  }
  if (!changed) return 0;
  uint8_t bits = 0;
  if (sc16(field, ELEMENT::is_add)) bits |= ECRAN_KIND_ADD;
  if (sc16(field, ELEMENT::is_mod_1)) bits |= ECRAN_KIND_MODIFY_ONE;
  if (sc16(field, ELEMENT::is_query)) bits |= ECRAN_KIND_SEARCH;
  return bits;
}

// ---- POPUP --------------------------------------------------------------------------------

void load_text(uint16_t id, char *out) {
  // Emptied first, so that id 0 gives "" instead of leaving the buffer unset.
  out[0] = 0;
  if (id) env_load_string(out, VAL_TEXT_MAX, id);
}

void format1(char *out, uint16_t tmpl_id, const char *text) {
  char tmpl[VAL_TEXT_SIZE];
  load_text(tmpl_id, tmpl);
  txt_format(out, VAL_TEXT_SIZE, tmpl, text);
}

// Builds the control's menu from the popup's entries, hands it to the control, then compiles the
// navigation programs if that is still to be done. With no live dialog window it does nothing;
// fld_popup_target compiles on demand in that case.
void popup_bind(ecran_instance *inst, uint32_t popup, uint32_t item) {
  HWND d = HWND(ecran_page(inst, sc32(item, ITEM::pmpage))->dialog);
  if (!d || !IsWindow(d)) return;
  HMENU menu = 0, sub = 0;
  bool sub_owned = false;  // a submenu not yet inserted into the menu
  err_code code = err_protect([&] {
    menu_create(&menu, 0);
    int16_t n = 0;
    // Once cascade is set it stays set, so all later entries go into a submenu. pending means the
    // current submenu has no header yet: the header's text comes from the first entry, so it is
    // inserted only after that entry.
    bool cascade = false, pending = false;
    auto new_sub = [&] {
      menu_create(&sub, 0);
      sub_owned = true;
    };
    for (uint32_t e : sc_list(popup, POPUP::ppmpopup_item)) {
      uint16_t text_id = sc16(e, POPUP_ITEM::no_texte);
      if (!text_id) {
        // A separator line is drawn only before the first cascade; later on, an entry without text
        // just starts the next submenu. It still advances n, because menu ids must stay equal to
        // positions in the entry list.
        if (!cascade) menu_insert_item(&menu, -1, n, MENU_KIND_SEPARATOR, 0, "", nullptr, 0);
        ++n;
        cascade = pending = true;
        new_sub();
        continue;
      }
      char text[VAL_TEXT_SIZE];
      load_text(text_id, text);
      const char *colon = std::strchr(text, ':');
      if (!cascade && colon) {
        cascade = pending = true;
        new_sub();
      }
      // In a cascade an entry shows what follows its colon and the next
      // character, capitalised.
      char shown[VAL_TEXT_SIZE];
      if (cascade && colon) {
        // Skips the colon and the character after it: "Orders: list" shows "List". When the text
        // ends at the colon, colon + 2 would lie past the terminator, hence colon + 1.
        txt_copy_n(shown, colon[1] ? colon + 2 : colon + 1, sizeof shown);
        if (shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
      } else {
        txt_copy_n(shown, text, sizeof shown);
      }
      uint32_t target = sc32(e, POPUP_ITEM::pmpage);
      sc_list_view pages = sc_list(sc32(target, PAGE::pmecran), ECRAN::ppmpage);
      char entry[VAL_TEXT_SIZE];
      if (pages.count <= 1) {
        format1(entry, 5207, shown);
      } else {
        // The target's place among its screen's pages, counted from 1: the second of three pages
        // gives k = 2. A screen with a single page uses the template without a number.
        uint16_t k = 0;
        for (uint16_t i = 0; i < pages.count; ++i)
          if (pages[i] == target) k = static_cast<uint16_t>(i + 1);
        char tmpl[VAL_TEXT_SIZE];
        load_text(5208, tmpl);
        txt_format(entry, VAL_TEXT_SIZE, tmpl, shown, &k);
      }
      menu_insert_item(cascade ? &sub : &menu, -1, n, MENU_KIND_COMMAND, 0, entry, nullptr, static_cast<int32_t>(e));
      if (pending) {
        char head[VAL_TEXT_SIZE], header[VAL_TEXT_SIZE];
        // The header takes the part before the colon: for "Orders: list" the size is 7, six
        // letters and the terminator. Without a colon the whole text is used.
        txt_copy_n(head, text, colon ? static_cast<size_t>(colon - text) + 1 : sizeof head);
        format1(header, 5206, head);
        // The header's id is its first entry's position plus 1000, which keeps it apart from the
        // entry ids: a first entry at position 3 gives 1003.
        menu_insert_item(&menu, -1, static_cast<int16_t>(n + 1000), MENU_KIND_POPUP, 0, header, &sub, 0);
        // From here the submenu belongs to the menu, and destroying the menu destroys it too. The
        // error path must not destroy it a second time.
        sub_owned = false;
        pending = false;
      }
      ++n;
    }
    char caption_text[VAL_TEXT_SIZE], caption[VAL_TEXT_SIZE];
    load_text(sc16(popup, POPUP::no_texte), caption_text);
    format1(caption, 5205, caption_text);
    menu_popup_bind(d, static_cast<int16_t>(sc16(item, ITEM::no_item)), 1, &menu, caption, -1);
    menu = 0;  // the control owns it now
  });
  if (code) {
    // A menu half built is not left registered.
    if (sub_owned && sub) err_protect([&] { menu_destroy(&sub); });
    // Each clean-up runs in its own err_protect, so that a failure in it cannot replace the
    // original error, which is raised again below.
    if (menu) err_protect([&] { menu_destroy(&menu); });
    err_raise(code);
  }
  // POPUP::type serves as a "programs compiled" mark, shared with fld_popup_target, so whichever
  // comes first compiles the popup's entries and the other skips it.
  if (!sc16(popup, POPUP::type)) {
    fld_compile_navigation(popup);
    sc_put16(popup, POPUP::type, 1);
  }
}

// Nothing to release: popup_bind gave the menu to the control.
void popup_close(ecran_instance *, uint32_t, uint32_t) {}

}  // namespace fld_link_ops

// ---- Loads ------------------------------------------------------------------------------------

void fld_inter_link_load(ecran_instance *inst, uint32_t vi, int16_t notify) {
  // The handle is kept because inst is taken again from it after each program run.
  mm_handle own = inst->own;
  uint32_t source = sc32(vi, VOISIN_INTER::pmtable);
  uint32_t field = sc32(vi, VOISIN_INTER::pmelement);
  bd_value value = single_of(inst, source);
  if (!value.null1 && !sc_list(vi, VOISIN_INTER::ppmch_inter).empty()) {
    uint32_t number = ecran_record_number(vi, T_VOISIN_INTER);
    if (!fld_cache_has(ECRAN_SP_LINK, number)) fld_compile_inter_link(vi);
    bd_value found;
    // A path that reaches nothing gives NULL, not the source's occurrence.
    value = run_from(fld_cache_get(ECRAN_SP_LINK, number), value, &found) ? found : null_occ();
  }
  inst = static_cast<ecran_instance *>(mm_deref(own, 0));
  // NULL is loaded as well, so the field empties when the source holds none or several
  // occurrences. The field's own group is then left as it is.
  ecran_value_load(inst, ecran_value(inst, field), &value);
  if (value.null1) return;
  // The field's own group follows when the link's opposite allows one
  // occurrence.
  uint32_t attr = sc32(field, ELEMENT::pmattr);
  uint32_t dir = attr ? sc32(attr, ATTR::pmdir) : 0;
  if (!dir) return;
  uint32_t role = 0, bound = 0;
  // Finds the role leading back from the linked occurrence and how many occurrences it allows,
  // from the collection record if there is one, else from the opposite link. With neither, role
  // and bound stay 0 and the group does not follow.
  if (uint32_t cd = sc32(dir, DIR::pmcoll_dir)) {
    role = sc32(cd, COLL_DIR::pmattr_role);
    bound = sc16(cd, COLL_DIR::max);
  } else if (uint32_t opposite = sc32(dir, DIR::pmdir_dest)) {
    role = sc32(opposite, DIR::pmattr);
    bound = sc16(opposite, DIR::card_max);
  }
  if (bound != 1 || !role) return;
  // Joins from the linked occurrence through the opposite role to the one occurrence of the
  // field's group. When none exists the group's selection is emptied, so it does not keep showing
  // an unrelated occurrence.
  bd_value from = value, r = qp_rec_value(role), out = null_occ();
  bool found = qp_run_once(qp_std_join, &from, &r, &out) && !out.null1;
  inst = static_cast<ecran_instance *>(mm_deref(own, 0));
  uint32_t group = sc32(field, ELEMENT::pmtable);
  if (found) ecran_set_selection(inst, group, 1, &out, 0, notify);
  else ecran_set_selection(inst, group, 0, nullptr, 0, notify);
}

// The direction from neighbour to field; intra_changed is the opposite one. A neighbour with none
// or several occurrences sets the field to NULL.
void fld_intra_link_load(ecran_instance *inst, uint32_t vx, int16_t notify) {
  bd_value value = single_of(inst, sc32(vx, VOISIN_INTRA::pmtable));
  uint32_t field = sc32(vx, VOISIN_INTRA::pmelement);
  ecran_value_set(inst, ecran_value(inst, field), &value, notify);
}

// ---- Popups -------------------------------------------------------------------------------------

int fld_popup_target(ecran_instance *inst, uint32_t entry, const bd_value *start, bd_value *out) {
  uint32_t field = sc32(entry, POPUP_ITEM::pmelement);
  // A given start wins over the group's occurrence, even when it is NULL, which gives 0. An entry
  // without a field has no group to start from and needs a start.
  bd_value from = start ? *start : (field ? single_of(inst, sc32(field, ELEMENT::pmtable)) : null_occ());
  if (from.null1) return 0;
  uint32_t popup = sc32(entry, POPUP_ITEM::pmpopup);
  if (popup && !sc16(popup, POPUP::type)) {
    fld_compile_navigation(popup);
    sc_put16(popup, POPUP::type, 1);
  }
  uint32_t number = ecran_record_number(entry, T_POPUP_ITEM);
  // A list's row entry belongs to no popup: it is compiled on its own.
  if (!fld_cache_has(ECRAN_SP_NAVIGATION, number)) fld_compile_navigation_entry(entry);
  return run_from(fld_cache_get(ECRAN_SP_NAVIGATION, number), from, out) ? 1 : 0;
}

void fld_popup_init(ecran_instance *inst, uint32_t popup, uint32_t item) {
  mm_handle own = inst->own;
  HWND d = HWND(ecran_page(inst, sc32(item, ITEM::pmpage))->dialog);
  if (!d || !IsWindow(d)) return;
  HMENU menu = 0;
  menu_popup_get_menu(d, static_cast<int16_t>(sc16(item, ITEM::no_item)), &menu);
  if (!menu) return;
  // The screen's key occurrence, when it has exactly one key group holding
  // exactly one occurrence.
  bd_value key = null_occ();
  uint32_t key_comp = 0;
  int keys = 0;
  for (uint32_t g : sc_list(inst->ecran, ECRAN::ppmtable))
    if (sc16(g, TABLE::primaire)) {
      ++keys;
      key = single_of(inst, g);
      key_comp = sc32(g, TABLE::pmcomp);
    }
  // With several key groups, key holds the last one read, which would be an arbitrary choice, so
  // it is dropped.
  if (keys != 1) key = null_occ();
  uint32_t holder_page = sc32(item, ITEM::pmpage);
  // The result of the last lookup. Consecutive entries with the same program and group reuse it
  // instead of running the program and searching for an open instance again.
  struct {
    bool set = false;
    uint32_t program = 0, group = 0;
    bool available = false;
    bd_value target;
    mm_handle instance = 0;
  } prev;
  sc_list_view entries = sc_list(popup, POPUP::ppmpopup_item);
  for (uint16_t i = 0; i < entries.count; ++i) {
    uint32_t e = entries[i];
    if (!sc16(e, POPUP_ITEM::no_texte)) continue;
    int16_t state = 0;
    uint32_t field = sc32(e, POPUP_ITEM::pmelement);
    uint32_t target_page = sc32(e, POPUP_ITEM::pmpage);
    inst = static_cast<ecran_instance *>(mm_deref(own, 0));
    if (field) {
      uint32_t number = ecran_record_number(e, T_POPUP_ITEM);
      // A program not yet compiled counts as 0; run_from then fails and the entry is greyed.
      // Nothing is compiled while the menu opens.
      uint32_t program = fld_cache_has(ECRAN_SP_NAVIGATION, number) ? fld_cache_get(ECRAN_SP_NAVIGATION, number) : 0;
      uint32_t group = sc32(field, ELEMENT::pmtable);
      if (!prev.set || prev.program != program || prev.group != group) {
        prev.set = true;
        prev.program = program;
        prev.group = group;
        prev.instance = 0;
        prev.available = run_from(program, single_of(inst, group), &prev.target);
        if (prev.available) {
          uint32_t dst = sc32(e, POPUP_ITEM::pmtable_dst);
          ecran_group_entry ge{dst, 1, prev.target, 0};
          prev.instance = ecran_find_instance(sc32(dst, TABLE::pmecran), std::span(&ge, 1));
        }
        HMENU owner = 0;
        int16_t position = 0;
        if (i > 0 && menu_locate(menu, static_cast<int16_t>(i + 1001), &owner, &position))
          menu_set_item_state(&menu, static_cast<int16_t>(i + 1001), 2, prev.available ? 0 : MENU_STATE_GREYED);
      }
      bool refused = false;
      if (prev.available) {
        ecran_navigate_record message;
        message.page = target_page;
        // The class gets a copy, since prev.target may serve the following entries. A non-zero
        // answer refuses the page and greys the entry.
        bd_value t = prev.target;
        refused = ecran_call_class(sc32(sc32(e, POPUP_ITEM::pmtable_dst), TABLE::pmcomp), &t, &message) != 0;
      }
      if (!prev.available || refused) state |= MENU_STATE_GREYED;
      // The target occurrence already has an open instance: the entry is checked when the page is
      // open there. The lock is held only while its flags are read.
      if (prev.instance) {
        auto *other = static_cast<ecran_instance *>(*mm_lock(prev.instance, 1));
        if (ecran_page(other, target_page)->flags & ECRAN_PAGE_OPEN) state |= MENU_STATE_CHECKED;
        mm_unlock(prev.instance, 0);
      }
    } else {
      bool refused = false;
      // An entry without a field opens a page of this same screen. The key group's class is asked
      // only when there is a single key occurrence; otherwise nothing refuses the page.
      if (!key.null1) {
        ecran_navigate_record message;
        message.page = target_page;
        bd_value k = key;
        refused = ecran_call_class(key_comp, &k, &message) != 0;
      }
      inst = static_cast<ecran_instance *>(mm_deref(own, 0));
      // The page holding the popup is greyed and not checked, although it is open.
      if (target_page == holder_page || refused) state |= MENU_STATE_GREYED;
      else if (ecran_page(inst, target_page)->flags & ECRAN_PAGE_OPEN) state |= MENU_STATE_CHECKED;
    }
    // The id is the position in the entry list, separators included, as popup_bind numbered them;
    // skipping an entry above must therefore not change i.
    menu_set_item_state(&menu, static_cast<int16_t>(i), 3, state);
  }
}

// Screen code reaches these functions through the service slots, so this must run before a link
// group is loaded or a popup opened.
void fld_link_install() {
  ecran_services.inter_link_load = fld_inter_link_load;
  ecran_services.intra_link_load = fld_intra_link_load;
  ecran_services.popup_init = fld_popup_init;
  ecran_services.popup_target = fld_popup_target;
}
