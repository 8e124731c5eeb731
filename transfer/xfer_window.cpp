// The Import-Export window: its record, controls, commands and menu bar,
// the one-time set-up of the transfer's mandatory flags, and the Export
// command with its progress dialog.
#include "transfer/xfer_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "presentation/diag_file.h"
#include "presentation/diag_query.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import.h"
#include "transfer/xfer_params.h"

using namespace schema_col;

// Runs the Import-Export window around one parameter record, whose handle is kept in the window's
// user data. The handler turns messages into edits and commands, which take a copy of the record
// with xfer_get, change it and store it with xfer_put. A copy held across a call that also stores
// the record goes stale, so it has to be fetched again. Ratios, flags and unit are read back from
// the controls before a save, an export or the contents dialog uses the record. The modified flag
// decides whether closing or replacing the record first asks to save.
HWND xfer_window = 0;

namespace {

bool g_set_up = false;
// The window's menu bar, loaded at the first FM_SETMENU and given up when the window is destroyed.
HMENU g_menu = 0;

int16_t choose_with_dialogs(fic_ref *out, int16_t save, uint16_t ext_list) {
  mm_handle ext = fic_default_ext(ext_list);
  int16_t r = 0;
  // An error is held back just long enough to free the extension handle, which both dialogs only
  // borrow.
  err_code code = err_protect([&] { r = save ? filedlg_save_as(out, "", "", ext) : filedlg_open_prefix(out, "", 1, &ext); });
  fic_ext_free(ext);
  if (code) err_raise(code);
  return r;
}

std::string string_text(uint16_t id) { return xfer_string_text(id); }

// The high byte of a code is its class: 0x0C05 is a file error, 0x0D05 is not.
bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

// Controls of dialog 2000.
enum : int16_t {
  ITEM_CONCEPT_SEP = 1,
  ITEM_CANCEL = 2,
  ITEM_FIELD_SEP = 3,
  ITEM_START_TEXT = 4,
  ITEM_END_TEXT = 5,
  // The unit buttons take the consecutive numbers 6, 7 and 8, and the code depends on it: the unit
  // is the item less ITEM_CM, so item 8 is unit 2.
  ITEM_CM = 6,
  ITEM_PIXEL = 8,
  ITEM_HRATIO = 9,
  ITEM_VRATIO = 10,
  ITEM_SINGLE = 11,
  ITEM_FIXED = 12,
  ITEM_FILE_HEADER = 13,
  ITEM_FILE_FOOTER = 14,
  ITEM_CONTENTS = 15,
  ITEM_RECORD_SEP = 18,
};

std::string ratio_text(double v) {
  char buf[VAL_TEXT_SIZE] = {};
  dreal_to_str(buf, &v);
  return buf;
}

void show_values(HWND hwnd) {
  xfer_params p = xfer_get(xfer_window_record(hwnd));
  fw_set_window_text(hwnd, p.name);
  dlg_set_text(hwnd, ITEM_HRATIO, ratio_text(p.hratio).c_str());
  dlg_set_text(hwnd, ITEM_VRATIO, ratio_text(p.vratio).c_str());
  // The text shown is stored as the one ratio_changed puts back when an entry is not a number.
  dlg_store_item_text(hwnd, ITEM_HRATIO);
  dlg_store_item_text(hwnd, ITEM_VRATIO);
  dlg_set_check(hwnd, ITEM_SINGLE, p.single_file ? 1 : 0);
  dlg_set_check(hwnd, ITEM_FIXED, p.fixed_length ? 1 : 0);
  // A unit above 2 is shown as 2, so that a button in the range is checked; the record itself is
  // not changed.
  dlg_check_one(hwnd, int16_t(ITEM_CM + (p.unit > 2 ? 2 : p.unit)), ITEM_CM, ITEM_PIXEL);
}

void set_modified(mm_handle h) {
  // Fetches the record afresh, which keeps what xfer_window_read_controls has just stored in it.
  xfer_params p = xfer_get(h);
  p.modified = 1;
  xfer_put(h, p);
}

// The separator a button edits: its slot in the record, its token list and
// its slot name.
mm_handle *separator_slot(xfer_params *p, int16_t item, uint16_t *list, int16_t *slot) {
  *list = XFER_LIST_SEPARATOR_TOKENS;
  // The pointer returned leads into the caller's copy, so a change through it reaches the record
  // only with xfer_put. Header and footer replace the token list set above; an item that edits no
  // separator gives null and leaves slot untouched.
  switch (item) {
    case ITEM_CONCEPT_SEP: *slot = 4; return &p->separators[XFER_SEP_CONCEPT];
    case ITEM_RECORD_SEP: *slot = 5; return &p->separators[XFER_SEP_RECORD];
    case ITEM_FIELD_SEP: *slot = 6; return &p->separators[XFER_SEP_FIELD];
    case ITEM_START_TEXT: *slot = 7; return &p->separators[XFER_SEP_START_TEXT];
    case ITEM_END_TEXT: *slot = 8; return &p->separators[XFER_SEP_END_TEXT];
    case ITEM_FILE_HEADER: *list = XFER_LIST_HEADER_TOKENS; *slot = 9; return &p->file_header;
    case ITEM_FILE_FOOTER: *list = XFER_LIST_HEADER_TOKENS; *slot = 10; return &p->file_footer;
    default: return nullptr;
  }
}

void edit_separator(HWND hwnd, int16_t item) {
  mm_handle h = xfer_window_record(hwnd);
  xfer_params p = xfer_get(h);
  uint16_t list = 0;
  int16_t slot = 0;
  mm_handle *field = separator_slot(&p, item, &list, &slot);
  if (!field) return;
  mm_handle text = xfer_separator_dialog(hwnd, *field, list, slot);
  // 0 means cancelled. Clearing a separator is different: it returns a handle to an empty text and
  // goes on below.
  if (!text) return;
  // Fetched again so that storing the copy does not undo changes made to the record while the
  // dialog was open.
  p = xfer_get(h);
  field = separator_slot(&p, item, &list, &slot);
  // The old text is freed only once a new one has been accepted, so cancelling keeps it.
  xfer_text_free(field);
  // The record keeps null for an empty text.
  if (xfer_text(text).empty()) xfer_text_free(&text);
  *field = text;
  p.modified = 1;
  xfer_put(h, p);
}

void ratio_changed(HWND hwnd, int16_t item) {
  mm_handle h = xfer_window_record(hwnd);
  char buf[VAL_TEXT_SIZE] = {};
  dlg_get_text(hwnd, item, buf, sizeof buf);
  // A valid entry becomes the new fallback. Otherwise the last stored text is put back and read
  // again: with "1.5" stored, typing "abc" shows "1.5" again and v becomes 1.5.
  if (valid_dreal(buf)) dlg_store_item_text(hwnd, item);
  else {
    dlg_restore_item_text(hwnd, item);
    dlg_get_text(hwnd, item, buf, sizeof buf);
  }
  double v = 0;
  str_to_dreal(&v, buf);
  xfer_params p = xfer_get(h);
  (item == ITEM_HRATIO ? p.hratio : p.vratio) = v;
  p.modified = 1;
  xfer_put(h, p);
}

// Replaces the window's record; the old one is freed.
void replace_record(HWND hwnd, mm_handle fresh) {
  mm_handle old = xfer_window_record(hwnd);
  xfer_params o = xfer_get(old), n = xfer_get(fresh);
  // These fields belong to the open window and not to a parameter file, so they pass from the old
  // record to the new one.
  n.owner = o.owner;
  n.window = hwnd;
  n.app_list = o.app_list;
  n.kinds = o.kinds;
  n.ext_list = o.ext_list;
  n.model = o.model;
  n.project = o.project;
  xfer_put(fresh, n);
  // The window must point to the new record before the old one is freed, and before show_values,
  // which finds the record through the window.
  fw_set_user_data(hwnd, 0, sizeof fresh, &fresh);
  xfer_params_free(old);
  show_values(hwnd);
}

// Returns 1 for a command it knows, even one the user cancelled, and 0 for any other.
int16_t window_command(HWND hwnd, int16_t id) {
  switch (id) {
    case XFER_CMD_DEFAULTS:
      if (xfer_window_ask_save(hwnd)) xfer_window_defaults(hwnd);
      return 1;
    case XFER_CMD_OPEN: {
      // The question comes before the file dialog, so unsaved parameters are dealt with before
      // another file is chosen.
      if (!xfer_window_ask_save(hwnd)) return 1;
      fic_ref f = nullptr;
      if (!xfer_choose_file(&f, 0, XFER_EXT_LIST)) return 1;
      // Opening may raise; the error is held until the file object is freed.
      err_code code = err_protect([&] { xfer_window_open_file(hwnd, &f); });
      fic_free(&f);
      if (code) err_raise(code);
      return 1;
    }
    case XFER_CMD_CLOSE: {
      // Closing goes through the window's own message, where the question about saving is asked.
      fm_message close = fm_make(FM_FERMER);
      fw_send(hwnd, &close);
      return 1;
    }
    case XFER_CMD_SAVE:
    case XFER_CMD_SAVE_AS:
      xfer_window_save(hwnd, id == XFER_CMD_SAVE_AS);
      return 1;
    case XFER_CMD_EXPORT:
      xfer_export(hwnd);
      return 1;
    case XFER_CMD_IMPORT:
      xfer_import(hwnd);
      return 1;
    case 771: dlg_edit_command(0, DLG_EDIT_CUT); return 1;
    case 772: dlg_edit_command(0, DLG_EDIT_COPY); return 1;
    case 773: dlg_edit_command(0, DLG_EDIT_PASTE); return 1;
    case 774: dlg_edit_command(0, DLG_EDIT_CLEAR); return 1;
    default: return 0;
  }
}

// ---- The progress dialog ---------------------------------------------------------------------

int16_t progress_handler(HWND, fm_message *msg) {
  // Any action in the dialog counts as a cancel, whichever item it came from.
  if (msg->code == FM_ACTION) {
    xfer_abort = 1;
    xfer_user_cancel = 1;
  }
  return 0;
}

void progress_pump(mm_handle h) {
  // The dialog is looked up in the record at each call; it is there only while an export runs, and
  // otherwise nothing is pumped.
  HWND d = xfer_get(h).progress;
  if (d) fw_pump_dialog(d);
}

}  // namespace

int16_t (*xfer_choose_file)(fic_ref *out, int16_t save, uint16_t ext_list) = choose_with_dialogs;

// ---- The one-time set-up ------------------------------------------------------------------------

void xfer_setup_schema_flags() {
  const schema_table_desc &td = sc_arena().desc[T_ATTR];
  // The general rule must come first: it writes the flag of every attribute and would wipe out the
  // exceptions set below.
  for (uint32_t i = 0; i < td.count; ++i) {
    uint32_t a = td.first + i * td.size;
    sc_put16(a, ATTR::is_obli_trans, sc16(a, ATTR::is_mandatory) ? 1 : 0);
  }
  // A relation or attribute the schema does not have is passed over silently.
  auto flag = [](const char *comp, const char *attr, uint16_t v) {
    uint32_t c = schema_relation_by_name(comp);
    uint32_t a = c ? schema_relation_attr_by_name(c, attr) : 0;
    if (a) sc_put16(a, ATTR::is_obli_trans, v);
  };
  for (const char *comp : {"fonte", "texte_libre", "ligne", "rg_ligne", "figure"}) {
    uint32_t c = schema_relation_by_name(comp);
    // In these relations, each attribute marked for transfer becomes mandatory, whatever its
    // ordinary flag says.
    for (uint32_t a : sc_list(c, COMP::ppmattr))
      if (sc16(a, ATTR::transferer)) sc_put16(a, ATTR::is_obli_trans, 1);
  }
  for (const char *comp : {"rg_depot", "rg_ent_ext", "rg_proc"}) flag(comp, "no_duplicata", 1);
  flag("rg_flux", "les_points", 1);
  flag("rg_flux", "type_flux", 1);
  for (const char *a : {"surf_bas", "surf_haut", "surf_gauche", "surf_droite"}) flag("rep_graphique", a, 1);
  flag("diagramme", "grille_x", 1);
  flag("diagramme", "grille_y", 1);
  for (const char *a : {"fonte_not_nom", "fonte_not_sty", "fonte_not_tai"}) flag("represent", a, 0);
  flag("struct_ext", "pere_nom", 1);
  flag("struct_ext", "categorie", 1);
  flag("projet", "cle", 0);
  flag("projet", "nom", 0);
  for (const char *a : {"cle", "nom", "version"}) flag("represent", a, 0);
  flag("repres_zelmor", "cle", 0);
  flag("repres_zelmor", "cle_represent", 0);
  // These two go by attribute name rather than by relation: the flag is cleared on each attribute
  // listed under the name.
  for (const char *name : {"cle_projet", "cle_repres_zelmor"}) {
    uint32_t u = schema_attr_name_find(name);
    for (uint32_t a : sc_list(u, ATTR_UNIQ::ppmattr)) sc_put16(a, ATTR::is_obli_trans, 0);
  }
}

int16_t xfer_mandatory(uint32_t attr) {
  // The test for 0 comes first because the schema read needs a real attribute.
  return attr && sc16(attr, ATTR::is_obli_trans) && xfer_attr_carries(attr, TYPE::pmfrom_str) ? 1 : 0;
}

// ---- The window ----------------------------------------------------------------------------------

void xfer_open_for_document(HWND desktop) { xfer_window_open(desktop); }

void xfer_window_open(HWND caller) {
  if (!g_set_up) {
    xfer_setup_schema_flags();
    // Set only after the set-up has returned, so one that raises is run again at the next opening.
    g_set_up = true;
  }
  if (xfer_window) {
    SetActiveWindow(xfer_window);
    return;
  }
  // The record is made before the window and travels as the creation parameter; FM_CREER attaches
  // it.
  mm_handle h = xfer_params_new(caller);
  err_code code = err_protect([&] {
    HWND w = 0;
    fw_open_dialog(&w, caller, XFER_DIALOG_WINDOW, FW_MODE_MODELESS, xfer_window_handler, int16_t(sizeof(mm_handle)),
                   intptr_t(h));
  });
  if (code) {
    // Who frees the record depends on how far the opening got. Until FM_CREER has set xfer_window
    // it still belongs here; after that FM_DETRUIRE frees it, and freeing it here too would do so
    // twice.
    if (!xfer_window) xfer_params_free(h);
    err_raise(code);
  }
}

int16_t xfer_window_open_state() { return xfer_window ? 1 : 0; }

mm_handle xfer_window_record(HWND hwnd) {
  mm_handle h = 0;
  fw_get_user_data(hwnd, 0, sizeof h, &h);
  return h;
}

void xfer_window_read_controls(HWND hwnd) {
  mm_handle h = xfer_window_record(hwnd);
  char buf[VAL_TEXT_SIZE] = {};
  xfer_params p = xfer_get(h);
  dlg_get_text(hwnd, ITEM_HRATIO, buf, sizeof buf);
  // A ratio that is not a valid number leaves the record's value as it was.
  if (valid_dreal(buf)) str_to_dreal(&p.hratio, buf);
  dlg_get_text(hwnd, ITEM_VRATIO, buf, sizeof buf);
  if (valid_dreal(buf)) str_to_dreal(&p.vratio, buf);
  int16_t v = 0;
  dlg_get_check(hwnd, ITEM_SINGLE, &v);
  p.single_file = v ? 1 : 0;
  dlg_get_check(hwnd, ITEM_FIXED, &v);
  p.fixed_length = v ? 1 : 0;
  // If no button is on, the unit stays unchanged. The modified flag is not touched here; callers
  // set it where an edit took place.
  for (int16_t id = ITEM_CM; id <= ITEM_PIXEL; ++id) {
    int16_t on = 0;
    dlg_get_check(hwnd, id, &on);
    if (on) p.unit = uint16_t(id - ITEM_CM);
  }
  xfer_put(h, p);
}

int16_t xfer_window_ask_save(HWND hwnd) {
  if (!xfer_get(xfer_window_record(hwnd)).modified) return 1;
  // Answer 2 stops, 4 goes on without saving, and any other saves first.
  int16_t answer = fw_message_box(nullptr, string_text(XFER_STR_ASK_SAVE).c_str(), 2, 4, 3);
  if (answer == 2) return 0;
  if (answer == 4) return 1;
  int16_t r = 0;
  err_code code = err_protect([&] { r = xfer_window_save(hwnd, false); });
  // A file error, such as one raised while choosing the file, counts as not saved and stops the
  // caller; other errors go on.
  if (code && !is_file_error(code)) err_raise(code);
  return code ? 0 : r;
}

void xfer_window_defaults(HWND hwnd) {
  mm_handle fresh = 0;
  // The new record has no owner yet; replace_record takes it from the old one. If making it fails,
  // the window keeps its record.
  err_code code = err_protect([&] { fresh = xfer_params_new(0); });
  if (code) {
    fw_message_box(nullptr, string_text(XFER_STR_DEFAULTS_ERROR).c_str(), 1, 1, 0);
    err_raise(code);
  }
  replace_record(hwnd, fresh);
}

int16_t xfer_window_open_file(HWND hwnd, fic_ref *file) {
  mm_handle fresh = 0;
  err_code code = err_protect([&] {
    fresh = mm_alloc(1, sizeof(xfer_params));
    xfer_put(fresh, xfer_params());
  });
  if (code) {
    // The contents may not have been set yet, so only the block is freed. Once the default values
    // are in, xfer_params_free can be used, as below.
    if (fresh) mm_free(fresh, 0);
    err_raise(code);
  }
  int16_t r = 0;
  code = err_protect([&] { r = xfer_params_read_file(file, fresh); });
  // The file is read into a separate record, so a failed or refused read leaves the window's
  // parameters as they were.
  if (code || !r) {
    xfer_params_free(fresh);
    if (code) err_raise(code);
    return 0;
  }
  replace_record(hwnd, fresh);
  return 1;
}

int16_t xfer_window_save(HWND hwnd, bool as) {
  mm_handle h = xfer_window_record(hwnd);
  // Must come before the copy is taken, or the copy would miss the latest values of the controls.
  xfer_window_read_controls(hwnd);
  xfer_params p = xfer_get(h);
  fic_ref target = nullptr;
  if (as || !p.has_file || !p.file) {
    if (!xfer_choose_file(&target, 1, XFER_EXT_LIST)) return 0;
  } else {
    const std::string path = fic_obj(&p.file)->path;  // the block moves when fic_new allocates
    target = fic_new(path.c_str());
  }
  err_code code = err_protect([&] { xfer_params_save(h, &target); });
  fic_free(&target);
  if (code) {
    // A file error is shown and ends in 0. Any other error is raised again after the general
    // message.
    if (is_file_error(code)) fic_show_error();
    fw_message_box(nullptr, string_text(XFER_STR_SAVE_ERROR).c_str(), 1, 1, 0);
    if (!is_file_error(code)) err_raise(code);
    return 0;
  }
  // The name is read from the record again because p was copied before the save.
  fw_set_window_text(hwnd, xfer_get(h).name);
  return 1;
}

int16_t xfer_window_handler(HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      mm_handle h = mm_handle(reinterpret_cast<intptr_t>(msg->creer.params));
      // Attached first, since show_values finds the record through the window.
      fw_set_user_data(hwnd, 0, sizeof h, &h);
      xfer_params p = xfer_get(h);
      p.window = hwnd;
      xfer_put(h, p);
      xfer_window = hwnd;
      show_values(hwnd);
      return 1;
    }
    case FM_ACTION: {
      const int16_t item = msg->action.action;
      switch (item) {
        case ITEM_CONCEPT_SEP:
        case ITEM_RECORD_SEP:
        case ITEM_FIELD_SEP:
        case ITEM_START_TEXT:
        case ITEM_END_TEXT:
        case ITEM_FILE_HEADER:
        case ITEM_FILE_FOOTER:
          edit_separator(hwnd, item);
          return 1;
        case ITEM_CM:
        case ITEM_CM + 1:
        case ITEM_PIXEL: {
          mm_handle h = xfer_window_record(hwnd);
          xfer_params p = xfer_get(h);
          p.unit = uint16_t(item - ITEM_CM);
          p.modified = 1;
          xfer_put(h, p);
          return 1;
        }
        case ITEM_HRATIO:
        case ITEM_VRATIO:
          ratio_changed(hwnd, item);
          return 1;
        case ITEM_SINGLE:
        case ITEM_FIXED: {
          xfer_window_read_controls(hwnd);
          set_modified(xfer_window_record(hwnd));
          return 1;
        }
        case ITEM_CONTENTS:
          // The contents dialog works on the record itself, so pending control values are stored
          // before it opens.
          xfer_window_read_controls(hwnd);
          xfer_contents_dialog(hwnd, xfer_window_record(hwnd));
          return 1;
        case ITEM_CANCEL: {
          fm_message close = fm_make(FM_FERMER);
          fw_send(hwnd, &close);
          return 1;
        }
        default:
          return 0;
      }
    }
    case FM_FERMER: {
      int16_t go = 0;
      err_code code = err_protect([&] { go = xfer_window_ask_save(hwnd); });
      // The window closes when the user agrees, and also when asking raised an error, which is
      // then passed on. Only a stop keeps it open.
      if (code || go) fw_close_window(hwnd);
      if (code) err_raise(code);
      return 1;
    }
    case FM_DETRUIRE: {
      if (xfer_window != hwnd) return 0;
      dlg_free_item_text(hwnd, ITEM_HRATIO);
      dlg_free_item_text(hwnd, ITEM_VRATIO);
      xfer_params_free(xfer_window_record(hwnd));
      // The freed record's handle is cleared, so xfer_window_record gives 0 from here on.
      mm_handle none = 0;
      fw_set_user_data(hwnd, 0, sizeof none, &none);
      xfer_window = 0;
      // The bar goes with the window: the desktop takes its own back first.
      if (g_menu && fw_desktop) {
        if (GetMenu(fw_desktop) == g_menu) {
          fm_message setmenu = fm_make(FM_SETMENU);
          fw_send(fw_desktop, &setmenu);
        }
        // Destroyed only when the desktop really let go of it, since a bar in use must not be
        // destroyed.
        if (GetMenu(fw_desktop) != g_menu) menu_destroy(&g_menu);
      }
      // A bar still on show is the framework's to free when it ends.
      g_menu = 0;
      return 1;
    }
    case FM_VALIDCAR:
      if (msg->validcar.item == ITEM_HRATIO || msg->validcar.item == ITEM_VRATIO)
        return valid_real_car(msg->validcar.car) ? 0 : 1;
      return 0;
    case FM_EDIT:
      dlg_edit_command(0, msg->edit.cmd);
      return 1;
    case FM_SETMENU:
      // Loaded once and reused for later requests, until FM_DETRUIRE drops it.
      if (!g_menu) menu_load(&g_menu, 1, XFER_MENU);
      menu_set_bar(0, &g_menu);
      return 1;
    case FM_MENU: {
      int16_t r = 0;
      err_code code = err_protect([&] { r = window_command(hwnd, msg->menu.action); });
      // A command that raises closes the window directly, without the question FM_FERMER would
      // ask.
      if (code) {
        fw_close_window(hwnd);
        err_raise(code);
      }
      return r;
    }
    default:
      return 0;
  }
}

// ---- Export ---------------------------------------------------------------------------------------

void xfer_export(HWND hwnd) {
  xfer_user_cancel = 0;
  mm_handle h = xfer_window_record(hwnd);
  bd_value model;
  if (!diag_current_model(0, &model)) {
    fw_message_box(nullptr, string_text(XFER_STR_NO_MODEL).c_str(), 1, 1, 0);
    return;
  }
  // The model's database is selected before its project is read.
  bd_db_select(diag_context_model_id(&model));
  uint32_t rz = schema_relation_by_name("repres_zelmor");
  bd_value project = bd_std_values.occ;
  bd_call_consulter(&model, schema_relation_attr_by_name(rz, "le_projet"), &project);
  xfer_window_read_controls(hwnd);
  xfer_params p = xfer_get(h);
  // Model and project go into the record because the counting and writing calls receive only its
  // handle.
  p.model = model;
  p.project = project;
  xfer_put(h, p);
  // A header or footer alone is enough to export; only when both are empty and nothing is
  // transferred is there no file to write.
  if (!xfer_count_transferred(h) && xfer_text(p.file_header).empty() && xfer_text(p.file_footer).empty()) {
    fw_message_box(nullptr, string_text(XFER_STR_NOTHING).c_str(), 1, 1, 0);
    return;
  }
  fic_ref chosen = nullptr;
  int16_t ok = 0;
  err_code code = err_protect([&] { ok = xfer_choose_file(&chosen, 1, XFER_LIST_TEXT_EXT); });
  if (code) {
    if (!is_file_error(code)) err_raise(code);
    fic_show_error();
    return;
  }
  if (!ok) return;
  // Cleared only now, with the file chosen, so a cancel left from an earlier export cannot stop
  // this one.
  xfer_abort = 0;
  HWND progress = 0;
  void (*saved_pump)(mm_handle) = xfer_export_pump;
  code = err_protect([&] {
    fw_open_dialog(&progress, hwnd, XFER_DIALOG_PROGRESS, FW_MODE_EXCLUSIVE, progress_handler, 0, 0);
    char buf[VAL_TEXT_SIZE] = {};
    for (int16_t i = 0; i < 3; ++i) {
      env_table_string(buf, sizeof buf, XFER_LIST_EXPORT_CAPTIONS, uint16_t(i));
      // Captions 0, 1 and 2 go to items 1, 6 and 3 of the dialog.
      dlg_set_text(progress, int16_t(i == 0 ? 1 : i == 1 ? 6 : 3), buf);
    }
    p = xfer_get(h);
    p.progress = progress;
    xfer_put(h, p);
    // A pump installed beforehand is kept; the dialog's own is used only when there is none, and
    // the earlier value comes back after the export.
    if (!xfer_export_pump) xfer_export_pump = progress_pump;
    xfer_export_write(h, &chosen);
  });
  xfer_export_pump = saved_pump;
  p = xfer_get(h);
  // Taken out of the record before the dialog closes, so that progress_pump cannot reach a closed
  // window.
  p.progress = 0;
  xfer_put(h, p);
  // An error from closing is dropped, so that the file object is still freed and the export's own
  // error is the one passed on.
  if (progress) err_protect([&] { fw_close_window(progress); });
  fic_free(&chosen);
  if (code && !is_file_error(code)) err_raise(code);
}
