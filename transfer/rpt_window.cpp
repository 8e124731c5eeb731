// The report window: Util > Report, the dialog-window "Report Parameters"
// and its controls, its menu bar and commands, and its life.
#include "transfer/rpt_window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "base/prn.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd_watch.h"
#include "db/modfile.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_edit.h"
#include "model/app_services.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_services.h"
#include "transfer/rpt_contents.h"
#include "transfer/rpt_header.h"
#include "transfer/rpt_output.h"
#include "transfer/rpt_params.h"

// Gives each drawing window at most one modeless report window that edits a parameter record. The
// record's handle sits in the window's user data, and g_windows ties the window to its drawing,
// menu bar and two data base watchers. rpt_window_open leads to FM_CREER and create, after which
// rpt_window_handler routes edits, buttons, menu commands and closing to the helpers here.
// Margins, numbers and check boxes stay in the controls until rpt_read_values runs, so it must
// come before saving or printing. Record copies go stale after any helper that writes the record,
// and must then be read again.
int16_t (*rpt_window_box_proc)(const char *, const char *, int16_t, int16_t, int16_t) = fw_message_box;

namespace {

constexpr uint16_t STR_MODIFIED = 9009;      // "There have been some modifications in "%0". ..."
constexpr uint16_t STR_SAVE_CLOSING = 3012;  // "Do you wish to save "%0" before closing?"
constexpr uint16_t STR_SAVE_AS = 3011;       // "Save As:"
constexpr uint16_t LIST_UNITS = 9006;        // entry 0 "Unit (CM)"
constexpr const char *TITLE_TEMPLATE = "%0 : ^1 (%2)";

// Module state, made at the first open and kept for the run.
bool g_started = false;
// The font last accepted through the default font button. It is the starting choice for the next
// one in any report window, and the first open after a reset sets it again.
gfx_font g_default_font{};

// The open report windows, the drawing windows they belong to and their
// menu bars (MENU 1002, one per window, so that nothing outlives the
// windows).
struct open_window {
  HWND window, drawing;
  HMENU bar;
  // Both stay 0 until install_watchers fills them, and destroy skips a 0.
  uint32_t fields_watch, name_watch;  // the user-defined fields' and the model name's watchers
};
std::vector<open_window> g_windows;

// The handle is kept as 32 bits at offset 0 of the user data. It reads as 0 once destroy has
// cleared it, which is how watched_window spots a window without a record.
mm_handle record_of(HWND w) {
  uint32_t h = 0;
  fw_get_user_data(w, 0, sizeof h, &h);
  return mm_handle(h);
}

std::string load_string(uint16_t id) {
  char buf[VAL_TEXT_SIZE] = {};
  env_load_string(buf, sizeof buf, id);
  return buf;
}

std::string list_text(uint16_t list, uint16_t i) {
  char buf[VAL_TEXT_SIZE] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

std::string item_text(HWND w, int16_t id) {
  char buf[256] = {};
  dlg_get_text(w, id, buf, sizeof buf);
  return buf;
}

// The arrow comes back at the end of the scope, early returns included. It is set outright, not
// restored from the earlier cursor, so a nested use would end the outer wait too.
struct wait_cursor {
  wait_cursor() { cursor_set(&fw_cursor_wait); }
  ~wait_cursor() { cursor_set(&fw_cursor_arrow); }
};

// The order must match the margin arrays in rpt_show_values and rpt_read_values, which are walked
// with the same index.
const int16_t kMargins[] = {RPT_ITEM_TOP, RPT_ITEM_BOTTOM, RPT_ITEM_LEFT, RPT_ITEM_RIGHT};
const int16_t kNumbers[] = {RPT_ITEM_FIRST_PAGE, RPT_ITEM_LINE_WIDTH};

bool is_margin(int16_t id) { return std::find(std::begin(kMargins), std::end(kMargins), id) != std::end(kMargins); }
bool is_number(int16_t id) { return std::find(std::begin(kNumbers), std::end(kNumbers), id) != std::end(kNumbers); }

// A margin: a real in the float range, the whole text read.
bool valid_margin(const std::string &s) {
  if (s.empty()) return false;
  const char *end = nullptr;
  bool range = false;
  double v = val_strtod_c(s.c_str(), &end, &range);
  return end && *end == 0 && end != s.c_str() && !range && std::isfinite(v) && std::fabs(v) <= FLT_MAX;
}

// A first page number or line width: an unsigned 16-bit integer.
bool valid_number(const std::string &s) {
  size_t i = s[0] == '+' ? 1 : 0;
  if (s.size() <= i || s.size() - i > 5) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return std::stol(s.substr(i)) <= 65535;
}

std::string real_text(float v) {
  char buf[VAL_TEXT_SIZE] = {};
  real_to_str(buf, &v);
  return buf;
}

std::string uint_text(uint16_t v) {
  char buf[VAL_TEXT_SIZE] = {};
  uint_to_str(buf, &v);
  return buf;
}

// The model's name: nom of the model's represent.
bd_value model_name_value(const rpt_params &p) {
  bd_value out, model = p.model, represent;
  const uint32_t root = schema_relation_by_name("repres_zelmor");
  const uint32_t link = schema_relation_attr_by_name(root, "le_represent");
  const uint32_t nom = schema_relation_attr_by_name(schema_relation_by_name("represent"), "nom");
  if (model.null1 || !link || !nom) return out;
  bd_db_select(p.instance);
  bd_call_consulter(&model, link, &represent);
  if (represent.null1) return out;
  bd_call_consulter(&represent, nom, &out);
  return out;
}

void set_title(HWND w) {
  rpt_params p = rpt_get(record_of(w));
  const std::string name = rpt_text_get(p.name), file = rpt_text_get(p.file_name);
  bd_value nom = model_name_value(p);
  char title[TXT_INSERT_SIZE] = {};
  // The "^1" insert takes the address of a data base value, while "%0" and "%2" take plain
  // strings, so the arguments must keep the order of the template.
  txt_format(title, sizeof title, TITLE_TEMPLATE, name.c_str(), &nom, file.c_str());
  fw_set_window_text(w, title);
}

// Reads and writes the record itself. A caller with changes in its own copy must put that copy
// back first, or its later put would drop the flag.
void set_modified(HWND w) {
  mm_handle h = record_of(w);
  rpt_params p = rpt_get(h);
  p.flags |= RPT_F_MODIFIED;
  rpt_put(h, p);
}

// The scope popup: one item per scope with available concepts, its id the
// scope's index + 1, the current one checked.
void bind_scopes(HWND w) {
  rpt_params p = rpt_get(record_of(w));
  HMENU menu = 0;
  menu_create(&menu, 2);
  // Scopes without concepts get no item, so an item's position can differ from its scope: with
  // scope 1 empty, the items carry the ids 1 and 3. Code that reads the choice must use the id.
  for (uint16_t s = 0; s < 3; ++s)
    if (p.scopes[s].count) menu_insert_item(&menu, -1, int16_t(s + 1), MENU_KIND_COMMAND, 0, p.scopes[s].name, nullptr, 0);
  menu_popup_bind(w, RPT_ITEM_SCOPE, 2, &menu, p.scopes[p.scope].name, int16_t(p.scope + 1));
}

void show_scope(HWND w) {
  rpt_params p = rpt_get(record_of(w));
  menu_popup_set_checked(w, RPT_ITEM_SCOPE, int16_t(p.scope + 1));
  dlg_set_text(w, RPT_ITEM_SCOPE, p.scopes[p.scope].name);
}

// The record takes over the new text. The new handle is stored before the old one is freed, so the
// record does not point to a freed text in between. Passing the handle already stored would free
// it while the record still holds it.
void replace_text(mm_handle h, mm_handle rpt_params::*field, mm_handle text) {
  rpt_params p = rpt_get(h);
  mm_handle old = p.*field;
  p.*field = text;
  rpt_put(h, p);
  if (old) mm_free(old, 0);
}

// ---- Saving ------------------------------------------------------------------------------------

bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

// Returns 1 only when the file was written; a cancelled dialog and any error give 0. rpt_ask_save
// relies on this to keep its caller from discarding unsaved values.
int16_t save(HWND w, bool as) {
  mm_handle h = record_of(w);
  int16_t result = 0;
  fic_ref target = nullptr;
  err_code code = err_protect([&] {
    rpt_params p = rpt_get(h);
    if (as || (p.flags & RPT_F_NEVER_SAVED) || !p.file) {
      const std::string title = load_string(STR_SAVE_AS), name = rpt_text_get(p.file_name);
      mm_handle ext = fic_default_ext(RPT_EXT_LIST);
      int16_t ok = 0;
      // Protected on its own so that the extension is freed even when the dialog raises; the error
      // is then raised again for the outer block.
      err_code c = err_protect([&] { ok = filedlg_save_as(&target, title.c_str(), name.c_str(), ext); });
      fic_ext_free(ext);
      if (c) err_raise(c);
      if (!ok) return;
    } else {
      const std::string path = fic_obj(&p.file)->path;
      // A separate file object for the same path, because target is freed at the end of this
      // function on every path.
      target = fic_new(path.c_str());
    }
    // Read only after the dialog has been accepted, so cancelling leaves the record as it was.
    rpt_read_values(w);
    rpt_params_write(h, &target);
    char name[256] = {};
    fic_name_part(&target, name, sizeof name);
    // A save under another name changes the file part of the title, so the record's name is
    // replaced before the title is rebuilt.
    replace_text(h, &rpt_params::file_name, rpt_text_new(name));
    set_title(w);
    result = 1;
  });
  if (target) fic_free(&target);
  if (code && is_file_error(code)) fic_show_error();
  return code ? 0 : result;
}

void defaults(HWND w) {
  rpt_params p = rpt_get(record_of(w));
  // A cancelled question and a save that did not succeed both return 0 and leave the current
  // values in place.
  if ((p.flags & RPT_F_MODIFIED) && !rpt_ask_save(w, STR_MODIFIED, 1)) return;
  wait_cursor wait;
  // Frees the six texts but keeps the tables, the printer, the file and the record, which
  // rpt_params_defaults then fills again.
  rpt_params_clear_texts(record_of(w), 0);
  rpt_params_defaults(record_of(w));
  rpt_show_values(w);
  set_title(w);
}

void open_parameters(HWND w) {
  fic_ref f = nullptr;
  mm_handle exts = 0;
  err_code code = err_protect([&] {
    rpt_params p = rpt_get(record_of(w));
    if ((p.flags & RPT_F_MODIFIED) && !rpt_ask_save(w, STR_MODIFIED, 1)) return;
    const uint16_t lists[] = {RPT_EXT_LIST, 0};
    uint16_t n = 0;
    modfile_strings_new(lists, &exts, &n);
    const mm_handle *handles = static_cast<const mm_handle *>(mm_deref(exts, 0));
    // The handles are copied out because mm_deref's address must not be kept across a call that
    // may allocate, and the file dialog can do so.
    std::vector<mm_handle> copy(handles, handles + n);
    if (!filedlg_open_prefix(&f, "", int16_t(n), copy.data())) return;
    int16_t read = 0;
    {
      wait_cursor wait;
      read = rpt_params_read_file(&f, record_of(w));
    }
    // On 0 the user has already had a message and the record is unchanged, so the window needs no
    // refresh.
    if (!read) return;
    rpt_show_values(w);
    set_title(w);
  });
  if (exts) modfile_strings_free(exts);
  if (f) fic_free(&f);
  if (code && is_file_error(code)) fic_show_error();
}

void page_setup(HWND w) {
  mm_handle h = record_of(w);
  prn_job job{};
  job.printer = rpt_get(h).printer;
  job.first_page = 0;
  job.last_page = -1;
  job.copies = 1;
  if (prn_dialog(&job, 0)) return;
  // The dialog's record replaces the record's printer.
  rpt_params p = rpt_get(h);
  // The dialog may hand back the printer it was given. Freeing it then would leave the record with
  // a dead handle.
  if (p.printer && p.printer != job.printer) prn_free(p.printer);
  p.printer = job.printer;
  rpt_put(h, p);
}

void choose_font(HWND w, gfx_font rpt_params::*field) {
  mm_handle h = record_of(w);
  rpt_params p = rpt_get(h);
  gfx_font f = p.*field;
  if (!font_choose(w, p.printer, &f)) return;
  // Read again after the dialog, so that writing back the earlier copy cannot undo a change made
  // to the record while it was open.
  p = rpt_get(h);
  p.*field = f;
  rpt_put(h, p);
  set_modified(w);
}

// A which of 0 edits the header and any other value the footer. Only the text is replaced here;
// the code that goes with it is made from the text in rpt_read_values.
void edit_header(HWND w, int16_t which) {
  mm_handle h = record_of(w);
  mm_handle rpt_params::*field = which ? &rpt_params::footer_text : &rpt_params::header_text;
  mm_handle text = rpt_header_editor(w, rpt_get(h).*field, RPT_LIST_HEADER_NAMES, which);
  if (!text) return;
  replace_text(h, field, text);
  set_modified(w);
}

// An edit's change: the whole text checked, a valid one kept as the last
// good text, an invalid one replaced by it.
void edit_changed(HWND w, int16_t id) {
  set_modified(w);
  const std::string s = item_text(w, id);
  if (is_margin(id) ? valid_margin(s) : valid_number(s)) dlg_store_item_text(w, id);
  else dlg_restore_item_text(w, id);
}

int16_t action(HWND w, int16_t id) {
  if (is_margin(id) || is_number(id)) {
    edit_changed(w, id);
    return 1;
  }
  switch (id) {
    case RPT_ITEM_CONTENTS: {
      mm_handle h = record_of(w);
      // Action 2 sorts the concept table for the dialog, and action 3 turns the resulting
      // positions back into the scope's order. Without the second call, a new arrangement would be
      // lost at the next sort.
      rpt_scope_run(h, rpt_get(h).scope, 2);
      rpt_contents_dialog(w, h);
      rpt_scope_run(h, rpt_get(h).scope, 3);
      return 1;
    }
    case RPT_ITEM_CANCEL: {
      // Sent as a message instead of closing directly, so that the handler's question about
      // unsaved changes is asked on this path too.
      fm_message close = fm_make(FM_FERMER);
      fw_send(w, &close);
      return 1;
    }
    case RPT_ITEM_CARRIAGE_RETURN:
    case RPT_ITEM_HEADER_PAGE:
      set_modified(w);
      return 1;
    case RPT_ITEM_HEADER:
      edit_header(w, 0);
      return 1;
    case RPT_ITEM_FOOTER:
      edit_header(w, 1);
      return 1;
    case RPT_ITEM_HEADER_FONT:
      choose_font(w, &rpt_params::header_font);
      return 1;
    case RPT_ITEM_FOOTER_FONT:
      choose_font(w, &rpt_params::footer_font);
      return 1;
    case RPT_ITEM_PAGE_FONT:
      choose_font(w, &rpt_params::page_font);
      return 1;
    case RPT_ITEM_DEFAULT_FONT: {
      mm_handle h = record_of(w);
      // The dialog works on a copy, so cancelling leaves the shared default font alone.
      gfx_font f = g_default_font;
      if (!font_choose(w, rpt_get(h).printer, &f)) return 1;
      g_default_font = f;
      rpt_apply_default_font(h, f);
      set_modified(w);
      return 1;
    }
    default:
      return 0;
  }
}

// Returns 1 for a command that belongs to this window, even if the user cancelled it. On 0 the
// handler passes the message to the general edit commands.
int16_t command(HWND w, int16_t id) {
  switch (id) {
    case RPT_CMD_DEFAULTS:
      defaults(w);
      return 1;
    case RPT_CMD_OPEN:
      open_parameters(w);
      return 1;
    case RPT_CMD_CLOSE: {
      fm_message close = fm_make(FM_FERMER);
      fw_send(w, &close);
      return 1;
    }
    case RPT_CMD_SAVE:
      save(w, false);
      return 1;
    case RPT_CMD_SAVE_AS:
      save(w, true);
      return 1;
    case RPT_CMD_SAVE_REPORT:
      // Values typed in the controls are not in the record yet. Without this call the report would
      // use the older ones, and the same holds for printing below.
      rpt_read_values(w);
      rpt_save_text(record_of(w));
      return 1;
    case RPT_CMD_PAGE_SETUP:
      page_setup(w);
      return 1;
    case RPT_CMD_PRINT:
      rpt_read_values(w);
      rpt_print(record_of(w));
      return 1;
    default:
      return 0;
  }
}

// The characters the edits take: margins digits, "+", ".", "E" and "e";
// numbers digits and "+". 1 refuses the character.
int16_t refuse_character(int16_t item, uint8_t c) {
  const bool digit = c >= '0' && c <= '9';
  if (is_margin(item)) return !(digit || c == '+' || c == '.' || c == 'E' || c == 'e');
  if (is_number(item)) return !(digit || c == '+');
  return 0;
}

// ---- Watchers ------------------------------------------------------------------------------

HWND watched_window(const bd_watch_event *e) {
  HWND w = 0;
  if (e->parameters) std::memcpy(&w, e->parameters, sizeof w);
  return IsWindow(w) && record_of(w) ? w : 0;
}

// After each commit (and undo and redo): a user-defined field added,
// deleted or renamed (or moved to another concept) changes the
// descriptors of the concepts it applies to; an open contents dialog shows
// them at once.
void on_field_changed(bd_watch_event *e) {
  HWND w = watched_window(e);
  if (!w || !e->walk) return;
  mm_handle h = record_of(w);
  rpt_params p = rpt_get(h);
  // An event is dropped while another data base is current. A record with instance 0 takes events
  // from whichever is current.
  if (p.instance && bd_db_current() != p.instance) return;
  const bd_value field = e->walk->occurrence;
  const uint32_t rel = schema_relation_by_name("caracter_cplt");
  if (e->attribute == schema_relation_attr_by_name(rel, "nom")) {
    // Status 1 marks a deletion. It is skipped for attribute events because the event without an
    // attribute, handled below, removes the descriptors.
    if (e->status != 1) rpt_user_field_renamed(h, field);
  } else if (e->attribute == schema_relation_attr_by_name(rel, "no_composante")) {
    if (e->status != 1) {
      // A move to another concept is a removal followed by an addition. In the reverse order the
      // removal would also take the descriptors just added.
      rpt_user_field_removed(h, field.h1());
      rpt_user_field_added(h, field);
    }
  } else if (!e->attribute && e->status == 0) {
    // No attribute means that the event concerns the field itself: status 0 adds it and status 1
    // removes it.
    rpt_user_field_added(h, field);
  } else if (!e->attribute && e->status == 1) {
    rpt_user_field_removed(h, field.h1());
  } else {
    return;
  }
  // Read again for the contents dialog's window, since the calls above may have written the
  // record.
  p = rpt_get(h);
  if (p.contents_dialog && IsWindow(p.contents_dialog)) rpt_contents_refresh(p.contents_dialog);
}

// The model's name changed: the title follows.
void on_model_renamed(bd_watch_event *e) {
  HWND w = watched_window(e);
  if (!w) return;
  rpt_params p = rpt_get(record_of(w));
  if (p.instance && bd_db_current() != p.instance) return;
  set_title(w);
}

// Sets two watchers that act after a commit: one for fields added, deleted or changed in nom or
// no_composante, the other for the nom of a represent. Their numbers are stored in the entry so
// that destroy can delete them.
void install_watchers(open_window *o) {
  static uint32_t fields[1], field_attrs[2], names[1];
  const uint32_t rel = schema_relation_by_name("caracter_cplt");
  fields[0] = rel;
  field_attrs[0] = schema_relation_attr_by_name(rel, "nom");
  field_attrs[1] = schema_relation_attr_by_name(rel, "no_composante");
  names[0] = schema_relation_attr_by_name(schema_relation_by_name("represent"), "nom");
  bd_watch_parts parts;
  parts.relations = fields;
  parts.attributes = field_attrs;
  // The window handle itself travels as the parameter bytes, and watched_window copies back
  // exactly that many.
  parts.params = &o->window;
  parts.params_size = sizeof o->window;
  o->fields_watch = bd_watch_create(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT |
                                        BD_WATCH_INSERT_RELS | BD_WATCH_REL_LIST | BD_WATCH_INSERT_ATTRS |
                                        BD_WATCH_ATTR_LIST | BD_WATCH_PARAMS,
                                    on_field_changed, parts);
  bd_watch_parts name_parts;
  name_parts.attributes = names;
  name_parts.params = &o->window;
  name_parts.params_size = sizeof o->window;
  o->name_watch = bd_watch_create(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_INSERT_ATTRS | BD_WATCH_ATTR_LIST |
                                      BD_WATCH_PARAMS,
                                  on_model_renamed, name_parts);
}

void create(HWND w, const rpt_context *ctx) {
  mm_handle h = 0;
  rpt_params_create(w, ctx->model, ctx->instance, ctx->unit, &h);
  uint32_t stored = uint32_t(h);
  // Must come before the calls below: the scopes, the values and the title all reach the record
  // through the user data.
  fw_set_user_data(w, 0, sizeof stored, &stored);
  // Only the centimetre case sets the label; for inches the dialog's own text stays.
  if (ctx->unit != RPT_UNIT_INCH) dlg_set_text(w, RPT_ITEM_UNIT, list_text(LIST_UNITS, 0).c_str());
  HMENU bar = 0;
  menu_load(&bar, 1, RPT_MENU_BAR);
  g_windows.push_back({w, ctx->drawing, bar, 0, 0});
  // The entry is passed by address so that the watcher numbers land in the list. The address holds
  // only until g_windows next grows or shrinks.
  install_watchers(&g_windows.back());
  // The popup must exist before rpt_show_values, which checks the current scope's item in it.
  bind_scopes(w);
  rpt_show_values(w);
  set_title(w);
}

HMENU bar_of(HWND w) {
  for (const open_window &o : g_windows)
    if (o.window == w) return o.bar;
  return 0;
}

// The window's menu bar goes with it; the desktop shows the next active
// window's bar.
void destroy(HWND w) {
  for (size_t i = 0; i < g_windows.size(); ++i)
    if (g_windows[i].window == w) {
      // Copied out because the erase below removes the entry that holds it.
      HMENU bar = g_windows[i].bar;
      for (uint32_t watch : {g_windows[i].fields_watch, g_windows[i].name_watch})
        if (watch) bd_watch_delete(watch);
      g_windows.erase(g_windows.begin() + long(i));
      if (bar) {
        // The bar is taken off the desktop before it is destroyed, so the desktop is not left with
        // a dead menu.
        if (fw_desktop && GetMenu(fw_desktop) == bar) SetMenu(fw_desktop, 0);
        menu_destroy(&bar);
      }
      break;
    }
  mm_handle h = record_of(w);
  if (h) {
    rpt_params_clear_texts(h, 1);
    // Clearing the handle makes record_of return 0, so later calls for this window do not reach
    // the freed record.
    uint32_t none = 0;
    fw_set_user_data(w, 0, sizeof none, &none);
  }
  // Releases the last good texts that dlg_store_item_text kept for the six edits.
  for (int16_t id : {RPT_ITEM_TOP, RPT_ITEM_LEFT, RPT_ITEM_RIGHT, RPT_ITEM_BOTTOM, RPT_ITEM_FIRST_PAGE,
                     RPT_ITEM_LINE_WIDTH})
    dlg_free_item_text(w, id);
}

void init_menu(HWND w, fm_message *msg) {
  HMENU bar = fw_desktop ? GetMenu(fw_desktop) : 0;
  if (bar) {
    // An item is greyed only if menu_locate finds it, so a bar that lacks one of these ids causes
    // no trouble.
    for (int16_t id : {516, 517, 518, 524, 525}) {
      HMENU owner = 0;
      int16_t position = 0;
      if (menu_locate(bar, id, &owner, &position)) menu_set_item_state(&owner, id, MENU_STATE_GREYED, MENU_STATE_GREYED);
    }
  }
  app_screen_edit_commands(w, msg, 769, 771, 772, 773, 774);
}

// The drawing window of the current model and its context.
HWND current_drawing(mm_handle *ctx) {
  bd_value root;
  if (!diag_current_model(0, &root)) return 0;
  HWND w = diag_find_model_window(&root);
  *ctx = w ? diag_context_of_window(w) : 0;
  return *ctx ? w : 0;
}

}  // namespace

// An entry whose window no longer exists is passed over, so its drawing can get a new report
// window.
HWND rpt_window_of(HWND drawing) {
  for (const open_window &o : g_windows)
    if (o.drawing == drawing && IsWindow(o.window)) return o.window;
  return 0;
}

uint32_t rpt_window_record(HWND window) { return uint32_t(record_of(window)); }

void rpt_open_for_document(HWND, diag_doc_class *) {
  mm_handle ctx = 0;
  HWND drawing = current_drawing(&ctx);
  if (!drawing) return;
  const diag_context *c = static_cast<const diag_context *>(mm_deref(ctx, 0));
  // The context's values are copied here because c points into a memory block, and the calls that
  // follow may allocate.
  rpt_context request{c->model, c->root, drawing, RPT_UNIT_INCH};
  bd_db_select(request.instance);
  int32_t unit = RPT_UNIT_INCH;
  diag_model_unit(&request.model, &unit);
  // A unit other than centimetres is treated as inches.
  request.unit = unit == RPT_UNIT_CM ? RPT_UNIT_CM : RPT_UNIT_INCH;
  rpt_window_open(&request);
}

int16_t rpt_is_open_for_document(HWND window, diag_doc_class *) {
  // Before the first open the list is empty, so the search for the current drawing can be spared.
  if (!g_started) return 0;
  // The window asked about may itself be a report window; failing that, the answer depends on the
  // current model's drawing.
  for (const open_window &o : g_windows)
    if (o.window == window) return 1;
  mm_handle ctx = 0;
  HWND drawing = current_drawing(&ctx);
  return drawing && rpt_window_of(drawing) ? 1 : 0;
}

void rpt_window_open(const rpt_context *context) {
  if (!g_started) {
    g_default_font = rpt_default_font();
    g_started = true;
  }
  // A second request for the same drawing brings the existing window forward, keeping its unsaved
  // values.
  if (HWND open = rpt_window_of(context->drawing)) {
    fw_activate(0, open);
    return;
  }
  HWND w = 0;
  // The context travels as a bare pointer, which rpt_open_for_document takes from a local
  // variable. create must therefore finish with it before the opening call returns. The extra 32
  // bits of user data hold the record's handle.
  fw_open_dialog(&w, context->drawing, RPT_WINDOW_DIALOG, FW_MODE_MODELESS, rpt_window_handler, sizeof(uint32_t),
                 intptr_t(context));
}

void rpt_window_reset() {
  while (!g_windows.empty()) {
    HWND w = g_windows.back().window;
    if (IsWindow(w) && fw_find_record(w)) fw_destroy_window(w);
    // Destroying a window normally removes its entry through destroy. This covers a window that
    // was already gone, so the list shrinks on each pass and the loop ends.
    if (!g_windows.empty() && g_windows.back().window == w) g_windows.pop_back();
  }
  g_started = false;
}

void rpt_show_values(HWND w) {
  mm_handle h = record_of(w);
  rpt_params p = rpt_get(h);
  // The editable header and footer are rebuilt from their codes, so text edited since the last
  // rpt_read_values is replaced.
  replace_text(h, &rpt_params::header_text, rpt_code_to_header(p.header_code));
  replace_text(h, &rpt_params::footer_text, rpt_code_to_header(p.footer_code));
  p = rpt_get(h);
  const float margins[] = {p.top, p.bottom, p.left, p.right};
  for (int i = 0; i < 4; ++i) {
    dlg_set_text(w, kMargins[i], real_text(margins[i]).c_str());
    // Each text shown becomes the last good one, which edit_changed returns to after a bad entry.
    dlg_store_item_text(w, kMargins[i]);
  }
  dlg_set_text(w, RPT_ITEM_FIRST_PAGE, uint_text(p.first_page).c_str());
  dlg_store_item_text(w, RPT_ITEM_FIRST_PAGE);
  dlg_set_text(w, RPT_ITEM_LINE_WIDTH, uint_text(p.line_width).c_str());
  dlg_store_item_text(w, RPT_ITEM_LINE_WIDTH);
  dlg_set_check(w, RPT_ITEM_CARRIAGE_RETURN, p.carriage_return ? 1 : 0);
  dlg_set_check(w, RPT_ITEM_HEADER_PAGE, p.header_page ? 1 : 0);
  show_scope(w);
  rpt_scope_run(h, p.scope, 2);
}

// The counterpart of rpt_show_values. The conversions are not checked here; it relies on
// edit_changed having turned back invalid texts. The modified flag is left as it is.
void rpt_read_values(HWND w) {
  mm_handle h = record_of(w);
  rpt_params p = rpt_get(h);
  float *margins[] = {&p.top, &p.bottom, &p.left, &p.right};
  for (int i = 0; i < 4; ++i) str_to_real(margins[i], item_text(w, kMargins[i]).c_str());
  str_to_uint(&p.first_page, item_text(w, RPT_ITEM_FIRST_PAGE).c_str());
  str_to_uint(&p.line_width, item_text(w, RPT_ITEM_LINE_WIDTH).c_str());
  int16_t v = 0;
  dlg_get_check(w, RPT_ITEM_CARRIAGE_RETURN, &v);
  p.carriage_return = v ? 1 : 0;
  v = 0;
  dlg_get_check(w, RPT_ITEM_HEADER_PAGE, &v);
  p.header_page = v ? 1 : 0;
  // Must come before replace_text, which reads and writes the record itself. Putting p back
  // afterwards would restore the code handles it has just freed.
  rpt_put(h, p);
  replace_text(h, &rpt_params::header_code, rpt_header_to_code(p.header_text));
  replace_text(h, &rpt_params::footer_code, rpt_header_to_code(rpt_get(h).footer_text));
}

// Returns 1 when the caller may go on and 0 when it must stop. Answer 2 stops, answer 4 goes on
// without saving, and any other answer saves and lets the outcome decide.
int16_t rpt_ask_save(HWND w, uint16_t id, int16_t with_cancel) {
  char title[256] = {};
  fw_get_window_text(w, title, sizeof title);
  char text[VAL_TEXT_SIZE * 2] = {};
  txt_format(text, sizeof text, load_string(id).c_str(), title);
  int16_t answer = rpt_window_box_proc(nullptr, text, 2, with_cancel ? 4 : 3, 3);
  if (answer == 2) return 0;
  if (answer == 4) return 1;
  int16_t result = 0;
  err_code code = err_protect([&] { result = save(w, false); });
  return code ? 0 : result;
}

int16_t rpt_window_handler(HWND w, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER:
      create(w, static_cast<const rpt_context *>(msg->creer.params));
      return 1;
    case FM_ACTION:
      return action(w, msg->action.action);
    case FM_FERMER: {
      rpt_params p = rpt_get(record_of(w));
      // Returning without fw_close_window keeps the window open after a cancelled question or a
      // failed save.
      if ((p.flags & RPT_F_MODIFIED) && !rpt_ask_save(w, STR_SAVE_CLOSING, 1)) return 1;
      fw_close_window(w);
      return 1;
    }
    case FM_DETRUIRE:
      destroy(w);
      return 1;
    case FM_VALIDCAR:
      return refuse_character(msg->validcar.item, msg->validcar.car);
    case FM_ACTIVER: {
      rpt_params p = rpt_get(record_of(w));
      // Makes the report's data base current again, since the watchers ignore events while another
      // one is selected.
      if (p.instance && bd_db_current() != p.instance) bd_db_select(p.instance);
      return 0;
    }
    case FM_POPUP: {
      // Ids outside 1 to 3 are turned away because the id less one indexes the three scopes: id 3
      // selects scope 2.
      if (msg->popup.item != RPT_ITEM_SCOPE || msg->popup.elem < 1 || msg->popup.elem > 3) return 0;
      mm_handle h = record_of(w);
      rpt_params p = rpt_get(h);
      p.scope = uint16_t(msg->popup.elem - 1);
      p.flags |= RPT_F_MODIFIED;
      rpt_put(h, p);
      // Called after the put because it reads the scope from the record.
      show_scope(w);
      return 1;
    }
    case FM_INITMENU:
      init_menu(w, msg);
      return 1;
    case FM_EDIT:
      return 1;
    case FM_SETMENU: {
      HMENU bar = bar_of(w);
      if (bar) menu_set_bar(0, &bar);
      return 1;
    }
    case FM_MENU:
      if (command(w, msg->menu.action)) return 1;
      return app_screen_edit_commands(w, msg, 769, 771, 772, 773, 774);
    default:
      return 0;
  }
}
