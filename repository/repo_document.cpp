// Repository documents: the open-documents table, the document window and
// its handler, the "&Repository" menu, New, Open, Save, Save As, the save
// password, the close question and the documents' short names.
#include "repository/repo_document.h"

#include <cstring>
#include <string>

#include "base/env.h"
#include "base/err.h"
#include "base/geo.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_copy.h"
#include "db/bd_watch.h"
#include "db/modfile.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_place.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_error.h"
#include "model/mod_class.h"
#include "presentation/diag.h"
#include "presentation/diag_access.h"
#include "presentation/diag_defaults.h"
#include "repository/repo_module.h"
#include "repository/repo_update.h"

// Keeps repository documents as three linked things: a memory block with the record, an entry in a
// shared table and the user data of a modeless window. Opening passes a creation block to the
// window handler, which builds the record, registers it and starts watchers that refill the shown
// texts when the data base changes. Menu commands reach the same handler and lead to New, Open,
// Save or the close question. Closing asks first, and destruction then releases the watchers,
// entry, record and data base in that order. Code that needs a certain data base selects it,
// mostly for a scope, because reads work on the current one.
mm_handle repo_open_documents = 0;

namespace {

using diag_access::attr;
using diag_access::read;

// One element of the open-documents table.
struct doc_entry {
  uint32_t db;
  mm_handle doc;
};

// What the opener hands to the window's creation.
struct creation_block {
  uint32_t db;
  fic_ref file;
  int16_t no_file;
  int16_t kind;
};

// The rectangle a window of each kind had when it was last closed (both
// kinds: repository, representation); zero until then.
geo_rect g_saved_rect[2] = {};

// The creation block an opening hands over, until the creation takes it.
mm_handle g_pending_block = 0;

// Any kind other than REPO_KIND_REPOSITORY falls into slot 1, so the result always fits the
// two-element g_saved_rect.
int kind_index(int16_t kind) { return kind == REPO_KIND_REPOSITORY ? 0 : 1; }
// An all-zero rectangle means that none was saved; one nonzero side is enough to count as set.
bool rect_set(const geo_rect &r) { return r.x_min || r.y_min || r.x_max || r.y_max; }

// The data base made current for a scope; the previous one comes back at
// its end (also when an error unwinds).
class db_scope {
 public:
  // A db of 0 selects nothing, so the scope then leaves the current data base as it is.
  explicit db_scope(uint32_t db) : previous_(bd_db_current()) {
    if (db && db != previous_) bd_db_select(db);
  }
  ~db_scope() {
    // With no data base current at the start, previous_ is 0 and nothing is restored: the one
    // selected by the scope stays current.
    if (previous_ && bd_db_current() != previous_) bd_db_select(previous_);
  }
  // A copy would restore the previous data base a second time, at the end of its own life, so
  // copying is ruled out.
  db_scope(const db_scope &) = delete;
  db_scope &operator=(const db_scope &) = delete;

 private:
  uint32_t previous_;
};

std::string string_text(uint16_t id) {
  char buf[256] = {};
  env_load_string(buf, sizeof buf, id);
  return buf;
}

std::string list_text(uint16_t list, uint16_t entry) {
  char buf[256] = {};
  env_table_string(buf, sizeof buf, list, entry);
  return buf;
}

// The text of a value (empty for NULL).
std::string value_text(const bd_value &occ, uint32_t a) {
  // Reads in the current data base, so callers select the document's own one first.
  bd_value v = read(occ, a);
  if (v.null1) return "";
  char buf[256] = {};
  bd_value_to_text(buf, &v, 0);
  return buf;
}

// A boolean attribute counts as set when it is NULL or nonzero.
bool set_or_null(const bd_value &occ, uint32_t a) {
  bd_value v = read(occ, a);
  return v.null1 || bd_rd16(v.data1, 0) != 0;
}

// The first live occurrence of the relation in the current data base.
bd_value first_live(uint32_t relation) {
  bd_value none;
  // A relation of 0, meaning the name was not found, or a missing relation area gives the NULL
  // value instead of a table access.
  if (!relation || !bd_rel_area) return none;
  mm_handle table = *bd_rel_occ_table(relation);
  int32_t n = table ? tab_count(table) : 0;
  for (int32_t i = 0; i < n; ++i) {
    mm_handle h = 0;
    tab_read(table, i, &h, 1);
    bd_value occ = bd_value_occ(h);
    // Slots holding 0 and occurrences in a state other than 1 are passed over, so the result need
    // not be element 0 of the table.
    if (h && bd_occ_state(&occ) == 1) return occ;
  }
  return none;
}

// The change counter of a data base (selected for the read).
uint32_t change_counter(uint32_t db) {
  db_scope scope(db);
  return bd_ws.change_counter;
}

// The represent of the project's diagram representation, NULL without one.
bd_value diagram_represent(const bd_value &project) {
  uint32_t is_diagram = attr("repres_zelmor", "est_diagramme");
  for (const bd_value &rz : mod_links(&project, attr("projet", "les_repres_zelmor"))) {
    // The first link whose est_diagramme is NULL or nonzero decides; later ones are not looked at,
    // even if its le_represent is NULL.
    if (!set_or_null(rz, is_diagram)) continue;
    return mod_link(&rz, attr("repres_zelmor", "le_represent"));
  }
  return bd_value{};
}

void refresh_title(mm_handle doc) {
  const bool repository = repo_doc(doc)->kind == REPO_KIND_REPOSITORY;
  char name[241] = {}, title[241] = {};
  // The name is built anew from the record each time, so call this after file or no_file changes.
  // A new repository shows "Repository: Untitled".
  repo_document_file_title(doc, name, sizeof name);
  const std::string kind = list_text(REPO_LIST_KIND_NAMES, repository ? 0 : 1);
  txt_format(title, sizeof title, "%0: %1", kind.c_str(), static_cast<const char *>(name));
  fw_set_window_text(repo_doc(doc)->window, title);
}

// The callback of both watchers: the shown values follow the changes of
// the document's own data base.
void on_change(bd_watch_event *e) {
  mm_handle doc = 0;
  // The parameters carry the document's handle, not the address of its record, so the handle can
  // be looked up in the table before anything is dereferenced.
  if (e->parameters) std::memcpy(&doc, e->parameters, sizeof doc);
  if (!doc || !repo_open_documents) return;
  // The document may have gone while the watcher waited for its turn.
  int32_t at = 0;
  if (!tab_find_field(repo_open_documents, &doc, &at, 0, offsetof(doc_entry, doc), sizeof(mm_handle))) return;
  // Changes made while another data base is current are ignored; the shown texts concern this
  // document's data base alone.
  if (bd_db_current() != repo_doc(doc)->db) return;
  repo_window_fill_info(doc);
}

void create_watchers(mm_handle doc) {
  static uint32_t values[7], relations_values[2], relations_deleted[1];
  values[0] = attr("projet", "nom");
  values[1] = attr("projet", "organisation");
  values[2] = attr("projet", "responsable");
  values[3] = attr("represent", "nom");
  values[4] = attr("represent", "version");
  values[5] = attr("represent", "formalisme");
  values[6] = attr("represent", "responsable");
  relations_values[0] = schema_relation_by_name("projet");
  relations_values[1] = schema_relation_by_name("represent");
  relations_deleted[0] = schema_relation_by_name("repres_zelmor");
  // The watchers are created with the document's data base current; the scope then gives the
  // caller its own one back.
  db_scope scope(repo_doc(doc)->db);
  bd_watch_parts v;
  v.relations = relations_values;
  v.attributes = values;
  v.params = &doc;
  v.params_size = sizeof doc;
  uint32_t w = bd_watch_create(0x5048, on_change, v);
  // Stored at once, before the second watcher is created: if that creation raises, the cleanup in
  // create_document finds this id and deletes it.
  repo_doc(doc)->watch_values = w;
  bd_watch_parts d;
  d.relations = relations_deleted;
  d.params = &doc;
  d.params_size = sizeof doc;
  w = bd_watch_create(0xA042, on_change, d);
  repo_doc(doc)->watch_deletions = w;
}

void delete_watchers(repo_document *d) {
  // Both ids are copied and the fields zeroed before the first delete call. The address d is then
  // no longer needed should the block move, and a second call finds zeros and does nothing.
  const uint32_t values = d->watch_values, deletions = d->watch_deletions;
  d->watch_values = d->watch_deletions = 0;
  if (values) bd_watch_delete(values);
  if (deletions) bd_watch_delete(deletions);
}

void remove_entry(mm_handle doc) {
  int32_t at = 0;
  // A missing table or an entry already gone is accepted, so cleanup paths can call this without
  // checking first.
  if (repo_open_documents &&
      tab_find_field(repo_open_documents, &doc, &at, 0, offsetof(doc_entry, doc), sizeof(mm_handle)))
    tab_delete(repo_open_documents, at, 1);
}

// The window's place: beside another repository window, else where the
// last of its kind was, else at the top left of the desktop's client area.
void place_window(HWND hwnd, int16_t kind, HWND desktop) {
  HWND other = 0;
  if (fw_registry) {
    const int32_t n = tab_count(fw_registry);
    for (int32_t i = 0; i < n && !other; ++i) {
      HWND w = 0;
      tab_read(fw_registry, i, &w, 1);
      // The window being placed may already be in the registry, hence the test against hwnd;
      // without it the window could be placed beside itself.
      if (w != hwnd && repo_document_of_window(w)) other = w;
    }
  }
  if (other) {
    fw_set_rect(hwnd, 0x0E, other, nullptr);
    return;
  }
  const geo_rect &saved = g_saved_rect[kind_index(kind)];
  if (rect_set(saved)) {
    fw_set_rect(hwnd, 0x14, 0, &saved);
    return;
  }
  if (!desktop) return;
  geo_rect client{};
  fw_get_rect(desktop, 0x40, &client, nullptr);
  fw_set_rect(hwnd, 0x16, 0, &client);
}

// FM_CREER: the record built from the creation block, entered into the
// table and the window's user data; then the title, the place, the values
// and the watchers. An error frees what was made and is raised again.
void create_document(HWND hwnd, fm_message *msg) {
  creation_block block{};
  mm_handle bh = mm_handle(reinterpret_cast<intptr_t>(msg->creer.params));
  std::memcpy(&block, mm_deref(bh, 0), sizeof block);
  // Clearing the pending handle tells repo_window_open that the block now belongs to the creation,
  // which frees it on the next line. Left set, a later error would make the opener free it again.
  if (bh == g_pending_block) g_pending_block = 0;
  mm_free(bh, 0);
  mm_handle doc = mm_alloc(1, sizeof(repo_document));
  // Tells the error path whether the table holds an entry for this record.
  bool entered = false;
  err_code code = err_protect([&] {
    // The record is filled as a local and copied into its block in one step, since the calls in
    // between may allocate and so make an address from repo_doc stale.
    repo_document d;
    d.own = doc;
    d.desktop = fw_find_kind(FW_KIND_DESKTOP);
    d.window = hwnd;
    d.db = block.db;
    d.file = block.file;
    d.kind = block.kind;
    d.no_file = block.no_file;
    // Chosen before the entry goes into the table, so the search compares only the other
    // documents' names and never reads this unfinished record.
    repo_document_unique_name(d.short_name);
    // The count at creation is the clean state: whatever was read, added or copied into the data
    // base before the window opened does not make the document modified.
    d.saved_changes = change_counter(block.db);
    d.ask_save_password = 1;
    *repo_doc(doc) = d;
    doc_entry e{block.db, doc};
    tab_insert(repo_open_documents, -1, &e, 1);
    entered = true;
    // From here repo_document_of_window finds the document, so messages to the window can reach
    // it.
    fw_set_user_data(hwnd, 0, sizeof doc, &doc);
    refresh_title(doc);
    place_window(hwnd, block.kind, repo_doc(doc)->desktop);
    repo_window_fill_info(doc);
    create_watchers(doc);
  });
  if (!code) return;
  mm_handle none = 0;
  // Cleared first: if the window is then destroyed, destroy_document finds no document and
  // returns, so neither the record nor the data base, which the opener still owns, is released
  // twice.
  err_protect([&] { fw_set_user_data(hwnd, 0, sizeof none, &none); });
  // The watchers hold the document's handle, so they go before its block is freed.
  err_protect([&] { delete_watchers(repo_doc(doc)); });
  if (entered) remove_entry(doc);
  // The file object is not freed here. On an error it stays with the opener, which passed it in.
  mm_free(doc, 0);
  err_raise(code);
}

// FM_DETRUIRE: the place kept for the next window of the kind, the
// watchers deleted, the entry and the record freed, the data base
// destroyed; the desktop takes its own bar back.
void destroy_document(HWND hwnd) {
  mm_handle doc = repo_document_of_window(hwnd);
  if (!doc) return;
  // The values needed later, here the kind and below the file and the data base, are copied out
  // before the record is freed.
  const int16_t kind = repo_doc(doc)->kind;
  // Remembering the place is optional: an error here is dropped and the destruction goes on.
  err_protect([&] {
    geo_rect r{};
    fw_get_rect(hwnd, 0, &r, nullptr);
    g_saved_rect[kind_index(kind)] = r;
  });
  delete_watchers(repo_doc(doc));
  remove_entry(doc);
  // A document never saved may hold the file its failed Save As chose.
  fic_ref file = repo_doc(doc)->file;
  if (file) fic_free(&file);
  const uint32_t db = repo_doc(doc)->db;
  mm_handle none = 0;
  fw_set_user_data(hwnd, 0, sizeof none, &none);
  mm_free(doc, 0);
  // The data base goes last, after the watchers and the record that refer to it. An error is held
  // back so that the desktop still gets its menu bar, and is raised at the end.
  err_code code = err_protect([&] { bd_call_db_destroy(db); });
  HMENU bar = repo_menu(REPO_MENU_WINDOW);
  // The desktop is asked for its own bar only while it still shows the repository bar; a bar set
  // by another window is left alone.
  if (fw_desktop && bar && GetMenu(fw_desktop) == bar) {
    fm_message setmenu = fm_make(FM_SETMENU);
    err_protect([&] { fw_send(fw_desktop, &setmenu); });
  }
  if (code) err_raise(code);
}

// FM_INITMENU: the popup's items enabled, Save only when modified.
void menu_state(mm_handle doc) {
  if (!fw_desktop) return;
  HMENU bar = GetMenu(fw_desktop);
  HMENU owner = 0;
  int16_t position = 0;
  // The popup is found through one of its commands. When the current bar does not contain
  // REPO_CMD_NEW, nothing is changed.
  if (!bar || !menu_locate(bar, REPO_CMD_NEW, &owner, &position)) return;
  for (int16_t id : {REPO_CMD_NEW, REPO_CMD_CLOSE, REPO_CMD_SAVE_AS, REPO_CMD_PASSWORDS, REPO_CMD_UPDATE_IMPACTS,
                     REPO_CMD_UPDATE_MODEL, REPO_CMD_UPDATE_REPOSITORY})
    menu_set_item_state(&owner, id, MENU_STATE_GREYED, 0);
  menu_set_item_state(&owner, REPO_CMD_SAVE, MENU_STATE_GREYED,
                      repo_document_modified(doc) ? 0 : MENU_STATE_GREYED);
}

int16_t dispatch(HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_FERMER: {
      // The answer is passed back to the sender, so 0 means that the window stays open.
      const int16_t go = repo_window_query_close(hwnd);
      if (go) fw_close_window(hwnd);
      return go;
    }
    case FM_DETRUIRE:
      destroy_document(hwnd);
      return 1;
    case FM_INITMENU:
      if (mm_handle doc = repo_document_of_window(hwnd)) menu_state(doc);
      return 1;
    case FM_SETMENU: {
      mm_handle doc = repo_document_of_window(hwnd);
      // Taking the menu also makes the document's data base current, so later commands and
      // on_change work on the active document.
      if (doc && bd_db_current() != repo_doc(doc)->db) bd_db_select(repo_doc(doc)->db);
      HMENU bar = repo_menu(REPO_MENU_WINDOW);
      if (bar) menu_set_bar(0, &bar);
      return 1;
    }
    case FM_MENU: {
      mm_handle doc = repo_document_of_window(hwnd);
      // The high byte picks the popup: 2817 is 0x0B01 and gives 11, so it is handled here. Other
      // commands return 0 and stay unhandled.
      if (!doc || (uint16_t(msg->menu.action) >> 8) != 11) return 0;
      return repo_menu_command(doc, msg->menu.action);
    }
    default:
      return 0;
  }
}

// The file kinds of the document kinds.
uint16_t version_kind(int16_t kind) {
  return kind == REPO_KIND_REPOSITORY ? MODFILE_KIND_REPOSITORY : MODFILE_KIND_REPRESENTATION;
}

// The high byte of the code names its group, so 0x0C00 to 0x0CFF are file errors.
// repo_document_save shows these itself and raises the others.
bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

}  // namespace

// ---- Records and the table -------------------------------------------------------------

// Marked modified: a block unlocked unchanged may be dropped, and the
// callers write through the address (until their next allocating call).
repo_document *repo_doc(mm_handle doc) { return static_cast<repo_document *>(mm_deref(doc, 1)); }

void repo_documents_init() {
  if (!repo_open_documents) tab_create(&repo_open_documents, 0, sizeof(doc_entry));
}

void repo_documents_term() {
  if (repo_open_documents) tab_destroy(repo_open_documents);
  repo_open_documents = 0;
}

mm_handle repo_document_of_db(uint32_t db) {
  int32_t at = 0;
  if (!db || !repo_open_documents ||
      !tab_find_field(repo_open_documents, &db, &at, 0, offsetof(doc_entry, db), sizeof(uint32_t)))
    return 0;
  doc_entry e{};
  tab_read(repo_open_documents, at, &e, 1);
  return e.doc;
}

mm_handle repo_document_of_window(HWND hwnd) {
  // The handler is compared before the user data is read, because only windows with this handler
  // are known to keep a document handle there.
  if (!hwnd || !fw_find_record(hwnd) || fw_get_handler(hwnd) != repo_window_handler) return 0;
  mm_handle doc = 0;
  fw_get_user_data(hwnd, 0, sizeof doc, &doc);
  return doc;
}

HWND repo_first_window(int16_t kind) {
  if (!fw_registry) return 0;
  const int32_t n = tab_count(fw_registry);
  for (int32_t i = 0; i < n; ++i) {
    HWND w = 0;
    tab_read(fw_registry, i, &w, 1);
    mm_handle doc = repo_document_of_window(w);
    // A kind of 0 accepts both kinds.
    if (doc && (!kind || repo_doc(doc)->kind == kind)) return w;
  }
  return 0;
}

// ---- Queries ----------------------------------------------------------------------------

void repo_document_file_title(mm_handle doc, char *out, uint16_t size) {
  // no_file wins over the file field: a document may hold a chosen file that was never written,
  // and it is still titled "Untitled".
  fic_ref file = repo_doc(doc)->no_file ? nullptr : repo_doc(doc)->file;
  if (!file) {
    txt_copy_n(out, string_text(REPO_STR_UNTITLED).c_str(), size);
    return;
  }
  fic_name_part(&file, out, size);
}

int16_t repo_document_modified(mm_handle doc) {
  const uint32_t db = repo_doc(doc)->db, saved = repo_doc(doc)->saved_changes;
  // Compared for inequality with the count kept at creation or at the last successful save.
  return change_counter(db) != saved ? 1 : 0;
}

bd_value repo_document_project(mm_handle doc) {
  static bd_value project;
  db_scope scope(repo_doc(doc)->db);
  project = first_live(schema_relation_by_name("projet"));
  return project;
}

int16_t repo_db_doc_kind(uint32_t db) {
  mm_handle doc = repo_document_of_db(db);
  // The handle is 0 when no document holds the data base, so it must be tested before repo_doc is
  // used.
  return doc ? repo_doc(doc)->kind : REPO_KIND_REPRESENTATION;
}

void repo_document_name(char *out, uint32_t db) {
  // Set first, so the early return below leaves an empty string.
  out[0] = 0;
  mm_handle doc = repo_document_of_db(db);
  if (doc && repo_doc(doc)->kind == REPO_KIND_REPOSITORY) {
    repo_document_file_title(doc, out, 241);
    return;
  }
  db_scope scope(db);
  bd_value represent = diagram_represent(first_live(schema_relation_by_name("projet")));
  if (represent.null1) return;
  bd_value nom = read(represent, attr("represent", "nom"));
  bd_value version = read(represent, attr("represent", "version"));
  txt_format(out, 241, "^0, ^1", &nom, &version);
}

uint32_t repo_document_saved_mark(uint32_t) { return 0; }
void repo_document_set_saved_mark(uint32_t, uint32_t) {}

void repo_window_fill_info(mm_handle doc) {
  const HWND w = repo_doc(doc)->window;
  const int16_t kind = repo_doc(doc)->kind;
  db_scope scope(repo_doc(doc)->db);
  bd_value project = first_live(schema_relation_by_name("projet"));
  dlg_set_text(w, REPO_ITEM_PROJECT, value_text(project, attr("projet", "nom")).c_str());
  if (kind == REPO_KIND_REPOSITORY) {
    dlg_set_text(w, REPO_ITEM_ORGANISATION, value_text(project, attr("projet", "organisation")).c_str());
    dlg_set_text(w, REPO_ITEM_OWNER, value_text(project, attr("projet", "responsable")).c_str());
    return;
  }
  bd_value represent = project.null1 ? bd_value{} : diagram_represent(project);
  if (represent.null1) {
    // Without a diagram representation the name, version and formalism show "?", while the owner
    // is blank.
    for (int16_t item : {REPO_ITEM_ORGANISATION, REPO_ITEM_OWNER, REPO_ITEM_FORMALISM}) dlg_set_text(w, item, "?");
    dlg_set_text(w, REPO_ITEM_REP_OWNER, "");
    return;
  }
  const char *names[] = {"nom", "version", "formalisme", "responsable"};
  // Relies on the item ids being consecutive from REPO_ITEM_ORGANISATION: i = 1 writes the version
  // to item 3, i = 3 the responsable to item 5. Keep the order of names and of the enum in step.
  for (int16_t i = 0; i < 4; ++i)
    dlg_set_text(w, int16_t(REPO_ITEM_ORGANISATION + i), value_text(represent, attr("represent", names[i])).c_str());
}

// ---- Short names ------------------------------------------------------------------------

void repo_short_name_next(char *name) {
  // Works in place on at most two capital letters: "" gives "A", "A" gives "B", "Z" gives "AA",
  // "AZ" gives "BA" and "ZZ" gives "A". The buffer needs room for three characters.
  const size_t n = std::strlen(name);
  if (n == 0) {
    std::strcpy(name, "A");
  } else if (name[n - 1] < 'Z') {
    ++name[n - 1];
  } else if (n == 1) {
    std::strcpy(name, "AA");
  } else {
    // A two-letter name ending in "Z": the first letter advances. Past
    // "ZZ" the names run out; the search then starts over at "A" and
    // takes the first free one (there are never that many documents).
    if (name[0] < 'Z') {
      ++name[0];
      name[1] = 'A';
    } else {
      std::strcpy(name, "A");
    }
  }
}

void repo_document_unique_name(char *out) {
  char candidate[11] = "A";
  const int32_t n = repo_open_documents ? tab_count(repo_open_documents) : 0;
  // There are 26 one-letter and 26 * 26 two-letter names, together 26 * 27 = 702. The bound ends
  // the search even if all are taken, since the names then repeat from "A".
  for (int32_t guard = 0; guard < 26 * 27 + 1; ++guard) {
    bool taken = false;
    for (int32_t i = 0; i < n && !taken; ++i) {
      doc_entry e{};
      tab_read(repo_open_documents, i, &e, 1);
      taken = std::strcmp(repo_doc(e.doc)->short_name, candidate) == 0;
    }
    if (!taken) break;
    repo_short_name_next(candidate);
  }
  // Copies all 11 bytes, so out must be that large however short the name is.
  std::memcpy(out, candidate, sizeof candidate);
}

// ---- The window -------------------------------------------------------------------------

HWND repo_window_open(uint32_t db, fic_ref file, int16_t no_file, int16_t kind) {
  mm_handle block = mm_alloc(1, sizeof(creation_block));
  creation_block b{db, file, no_file, kind};
  std::memcpy(mm_deref(block, 1), &b, sizeof b);
  HWND w = 0;
  // While this equals block, the creation has not taken it over. The error path below uses that to
  // decide who frees it.
  g_pending_block = block;
  err_code code = err_protect([&] {
    fw_open_dialog(&w, fw_find_kind(FW_KIND_DESKTOP), kind, FW_MODE_MODELESS, repo_window_handler,
                   int16_t(sizeof(mm_handle)), intptr_t(block));
  });
  if (code) {
    // The creation frees the block when it starts; before that it is ours.
    if (g_pending_block == block) mm_free(block, 0);
    g_pending_block = 0;
    err_raise(code);
  }
  g_pending_block = 0;
  return w;
}

int16_t repo_window_handler(HWND hwnd, fm_message *msg) {
  if (msg->code == FM_CREER) {
    // A window that could not be built does not open: the code goes to
    // the opener, which destroys the data base.
    create_document(hwnd, msg);
    return 1;
  }
  int16_t result = 0;
  // Creation is kept out of this protection on purpose; every other message has its errors
  // reported here, and the reported result becomes the answer.
  err_code code = err_protect([&] { result = dispatch(hwnd, msg); });
  // Whatever a command raises ends here: the editor carries on.
  if (code) return app_report_error(code);
  return result;
}

// ---- Commands ---------------------------------------------------------------------------

int16_t repo_menu_command(mm_handle doc, int16_t command) {
  switch (command) {
    case REPO_CMD_NEW:
      // A successful close destroys the document behind doc, so the handle must not be used after
      // this call.
      if (repo_close_repository_window()) repo_new_repository();
      return 1;
    case REPO_CMD_OPEN:
      if (repo_close_repository_window()) repo_open_repository();
      return 1;
    case REPO_CMD_CLOSE: {
      fm_message close = fm_make(FM_FERMER);
      // Sent as a message so that closing from the menu takes the same path, with its save
      // question, as any other close request.
      fw_send(repo_doc(doc)->window, &close);
      return 1;
    }
    case REPO_CMD_SAVE:
    case REPO_CMD_SAVE_AS:
      repo_document_save(doc, command == REPO_CMD_SAVE_AS);
      return 1;
    case REPO_CMD_PASSWORDS: {
      const HWND desktop = repo_doc(doc)->desktop;
      db_scope scope(repo_doc(doc)->db);
      bd_value project = repo_document_project(doc);
      // Without a project there is nothing to hold the passwords; the command still counts as
      // carried out.
      if (project.null1) return 1;
      modfile_passwords_dialog(desktop, &project, attr("projet", "mot_passe_lec"), attr("projet", "mot_passe_maj"),
                               attr("projet", "mp_prem_sauve"));
      return 1;
    }
    case REPO_CMD_UPDATE_IMPACTS:
      repo_update_command(repo_engine, 0, REPO_UPDATE_IMPACTS);
      return 1;
    case REPO_CMD_UPDATE_MODEL:
      repo_update_command(repo_engine, 1, REPO_UPDATE_MODEL);
      return 1;
    case REPO_CMD_UPDATE_REPOSITORY:
      repo_update_command(repo_engine, 1, REPO_UPDATE_REPOSITORY);
      return 1;
    default:
      return 0;
  }
}

int16_t repo_close_repository_window() {
  HWND w = repo_first_window();
  if (!w) return 1;
  fm_message close = fm_make(FM_FERMER);
  fw_send(w, &close);
  // The registry is searched again instead of trusting the answer to the message, so the result
  // reflects whether a window is really still there.
  return repo_first_window() ? 0 : 1;
}

void repo_new_repository() {
  // Checked before a data base is created, so this refusal leaves nothing to undo.
  if (fw_free_window_count() == 0) err_raise(FW_ERR_TOO_MANY_WINDOWS);
  // Remembered before the new data base is selected: it is the source of the copy and is made
  // current again after an error.
  const uint32_t previous = bd_db_current();
  schema_set_handle set = diag_doc && diag_doc->schema_set ? diag_doc->schema_set : schema_current_handle();
  const uint32_t db = bd_call_db_create(set);
  bd_db_select(db);
  err_code code = err_protect([&] {
    const uint32_t projet = schema_relation_by_name("projet");
    if (!previous) {
      bd_tx_begin();
      bd_value project;
      bd_call_ajouter(&project, projet);
      bd_tx_end();
    } else {
      // The project of the previous data base, with its internal key.
      bd_copy_context copy;
      // Protected separately so that the copy map is freed whether or not the copy succeeds; the
      // error is raised again afterwards.
      err_code copied = err_protect([&] {
        // The project is registered with the source current, and the copy then runs with the new
        // data base current. The order of the two selects matters.
        bd_db_select(previous);
        bd_copy_map_init(&copy, previous, db, 0, 0);
        bd_copy_register_all(&copy, projet, 0);
        bd_copy_mark_axu(&copy);
        bd_db_select(db);
        bd_tx_begin();
        bd_copy_run(&copy);
        // A failure that the copy only flags becomes an error here, so it takes the same cleanup
        // as one that was raised.
        if (copy.failed) err_raise(BD_ERR_GENERAL);
        bd_tx_end();
      });
      bd_copy_map_free(&copy);
      // Selected again because an error may have left the source data base current.
      bd_db_select(db);
      if (copied) err_raise(copied);
    }
    bd_call_event(BD_HOOK_LOG_RESET);
    repo_window_open(db, nullptr, 1, REPO_KIND_REPOSITORY);
  });
  if (!code) return;
  // Protected, so that a failing cleanup does not replace the first error, which is raised last.
  err_protect([&] { bd_call_db_destroy(db); });
  if (previous && bd_db_current() != previous) err_protect([&] { bd_db_select(previous); });
  err_raise(code);
}

void repo_open_repository() {
  if (fw_free_window_count() == 0) err_raise(FW_ERR_TOO_MANY_WINDOWS);
  mm_handle ext = fic_default_ext(REPO_KIND_REPOSITORY);
  fic_ref f = nullptr;
  // Declared outside the protected part, as is f, so the cleanup below can see how far the opening
  // got.
  uint32_t db = 0;
  err_code code = err_protect([&] {
    // A cancelled dialog leaves with no error and db still 0; the code below then frees only what
    // was obtained.
    if (!filedlg_open_prefix(&f, "", 1, &ext)) return;
    const uint16_t kinds[] = {MODFILE_KIND_REPOSITORY, 0};
    if (!modfile_check_kind(&f, kinds, MODFILE_NAME_KOV, nullptr)) return;
    schema_set_handle set = diag_doc && diag_doc->schema_set ? diag_doc->schema_set : schema_current_handle();
    {
      fw_wait_cursor wait;
      db = modfile_read(&f, set, kinds, MODFILE_NAME_KOV, modfile_appl_password_read, nullptr, nullptr);
    }
    if (!db) return;
    bd_call_event(BD_HOOK_LOG_RESET);
    uint32_t attributes = 0;
    fic_attributes(&f, &attributes);
    // Bit 0 is the Windows read-only attribute. It is passed on as no_file, so such a file opens
    // as "Untitled" and Save asks for another name.
    const int16_t read_only = (attributes & 1) ? 1 : 0;
    fic_ref taken = f;
    // Emptied while the window takes the file over, so the cleanup below cannot free an object
    // that the document owns. If the opening fails, f gets it back.
    f = nullptr;
    err_code opened = err_protect([&] { repo_window_open(db, taken, read_only, REPO_KIND_REPOSITORY); });
    if (opened) {
      f = taken;
      err_raise(opened);
    }
  });
  fic_ext_free(ext);
  // Freed only when no document took it: after a refusal, a failed read or a window that did not
  // open.
  if (f && (code || !db || !repo_document_of_db(db))) fic_free(&f);
  if (!code) return;
  // A data base found in the table belongs to an open document, which destroys it with its window;
  // otherwise it must go here.
  if (db && !repo_document_of_db(db)) err_protect([&] { bd_call_db_destroy(db); });
  err_raise(code);
}

int16_t repo_check_save_password(mm_handle doc) {
  if (repo_doc(doc)->kind != REPO_KIND_REPOSITORY) return 1;
  const HWND desktop = repo_doc(doc)->desktop ? repo_doc(doc)->desktop : fw_desktop;
  db_scope scope(repo_doc(doc)->db);
  bd_value project = repo_document_project(doc);
  if (project.null1) return 1;
  bd_value once = read(project, attr("projet", "mp_prem_sauve"));
  // NULL counts as off here, unlike in set_or_null, so without a stored choice the password is
  // asked at every save.
  const bool first_only = !once.null1 && bd_rd16(once.data1, 0) != 0;
  if (first_only && !repo_doc(doc)->ask_save_password) return 1;
  bd_value stored = read(project, attr("projet", "mot_passe_maj"));
  mm_handle bytes = stored.null1 ? 0 : stored.h1();
  if (!bytes) return 1;
  const uint32_t size = mm_size(bytes);
  // Copied out before the prompt, since the block's address may not outlive further calls. The
  // last stored byte is left off: a block of 6 bytes gives 5 characters, and sizes 0 and 1 give an
  // empty text.
  std::string text(static_cast<const char *>(mm_deref(bytes, 0)), size ? size - 1 : 0);
  if (!modfile_password_prompt_proc(desktop, nullptr, reinterpret_cast<const uint8_t *>(text.data()),
                                    uint16_t(text.size()), MODFILE_PROMPT_SAVE))
    return 0;
  // Matters only with the first-save-only choice; otherwise the flag is never consulted. It lasts
  // as long as the record, so reopening the file asks again.
  repo_doc(doc)->ask_save_password = 0;
  return 1;
}

int16_t repo_document_save(mm_handle doc, int16_t as) {
  // Asked before the file dialog, so a refusal changes neither the file nor the record.
  if (!repo_check_save_password(doc)) return 0;
  const int16_t kind = repo_doc(doc)->kind;
  if (repo_doc(doc)->no_file || !repo_doc(doc)->file || as) {
    char name[FILEDLG_NAME_SIZE] = {};
    repo_document_file_title(doc, name, sizeof name);
    mm_handle ext = fic_default_ext(uint16_t(kind));
    fic_ref chosen = nullptr;
    int16_t ok = 0;
    err_code code = err_protect([&] { ok = filedlg_save_as(&chosen, "", name, ext); });
    // Freed before the error is raised or a cancel returns, so each way out releases it.
    fic_ext_free(ext);
    if (code) err_raise(code);
    if (!ok) return 0;
    // The document's file field takes the chosen file; the old object
    // goes.
    fic_ref old = repo_doc(doc)->file;
    if (old) fic_free(&old);
    // no_file is left as it is until the write succeeds, so after a failed first save the next
    // Save asks for a name again.
    repo_doc(doc)->file = chosen;
  }
  const uint32_t db = repo_doc(doc)->db;
  // Selected without a db_scope: the document's data base stays current after the save, unless the
  // caller restores another.
  bd_db_select(db);
  int16_t written = 0;
  err_code code = 0;
  {
    fw_wait_cursor wait;
    code = err_protect([&] {
      bd_value project = repo_document_project(doc);
      mm_handle pwd = 0;
      if (!project.null1) {
        // The date is stamped before the write so that the file contains it.
        bd_tx_begin();
        diag_stamp_date(&project, attr("projet", "date_modif"), 0);
        bd_tx_end();
        bd_value open_password = read(project, attr("projet", "mot_passe_lec"));
        pwd = open_password.null1 ? 0 : open_password.h1();
      }
      fic_ref f = repo_doc(doc)->file;
      written = modfile_write(&f, version_kind(kind), modfile_appl_password_write, pwd ? &pwd : nullptr, nullptr);
      // The write puts a new file object in place of the old one.
      repo_doc(doc)->file = f;
      if (written) {
        repo_doc(doc)->no_file = 0;
        // Read after the stamp and the write, so the stamp's own change does not leave the
        // document modified. With a count taken earlier, closing would ask to save again.
        repo_doc(doc)->saved_changes = change_counter(db);
      }
    });
    // Done after a failure too, since the file field may have changed; an error in the title does
    // not hide the result of the save.
    err_protect([&] { refresh_title(doc); });
  }
  if (code) {
    if (!is_file_error(code)) err_raise(code);
    fic_show_error();
    // A file error already shown counts as not written, so repo_window_query_close keeps the
    // window open.
    return 0;
  }
  return written;
}

int16_t repo_window_query_close(HWND hwnd) {
  fm_message close = fm_make(FM_FERMER);
  // Child windows are asked first; if one refuses, the document's own question is not put.
  if (!fw_send_to_children(hwnd, &close, 0)) return 0;
  mm_handle doc = repo_document_of_window(hwnd);
  if (!doc) return 1;
  db_scope scope(repo_doc(doc)->db);
  if (!repo_document_modified(doc)) return 1;
  char name[241] = {}, text[512] = {};
  repo_document_file_title(doc, name, sizeof name);
  txt_format(text, sizeof text, string_text(REPO_STR_SAVE_QUESTION).c_str(), static_cast<const char *>(name));
  const int16_t answer = fw_message_box(nullptr, text, 2, 4, 3);
  if (answer == 2) return 0;  // Cancel
  if (answer == 4) return 1;  // No
  // A refused password, a cancelled file dialog or a failed write gives 0 and keeps the window, so
  // the changes are not lost.
  return repo_document_save(doc, 0) ? 1 : 0;
}
