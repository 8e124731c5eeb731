// Repository documents and their windows. A repository is a data base of
// the program's own schema kept in a file of its own (kind D, extension
// KOV) beside the models; a representation document holds the repository
// view of one model (kind M, extension KOR). Each open document is one
// record, one data base and one modeless window (DIALOG 23000 or 23001)
// that shows its project and, for a representation, the representation;
// while the window is active the desktop shows MENU 1004, whose
// "&Repository" popup the window carries out (New, Open, Close, Save,
// Save As, Passwords and the three update commands). At most one such
// window is open: New and Open close it first, asking to save it.
//
// The window's handler absorbs every error its commands raise: the code
// goes to the application's error policy and the editor carries on.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "base/mm.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// Document kinds: also the ids of the window's DIALOG template and of the
// kind's file-type list.
constexpr int16_t REPO_KIND_REPOSITORY = 23000;
constexpr int16_t REPO_KIND_REPRESENTATION = 23001;

// Texts.
constexpr uint16_t REPO_STR_UNTITLED = 23010;     // "Untitled"
constexpr uint16_t REPO_STR_SAVE_QUESTION = 23020; // "Save \"%0\" before closing?"
constexpr uint16_t REPO_LIST_KIND_NAMES = 23012;   // "Repository", "Zelmorant Representation"

// Commands of the "&Repository" popup (its own command 0x0B00).
enum : int16_t {
  REPO_CMD_NEW = 2817,
  REPO_CMD_OPEN = 2818,
  REPO_CMD_CLOSE = 2820,
  REPO_CMD_SAVE = 2821,
  REPO_CMD_SAVE_AS = 2822,
  REPO_CMD_PASSWORDS = 2823,
  REPO_CMD_UPDATE_IMPACTS = 2825,
  REPO_CMD_UPDATE_MODEL = 2826,
  REPO_CMD_UPDATE_REPOSITORY = 2827,
};

// Items of the window: value texts; the labels beside them are static.
enum : int16_t {
  REPO_ITEM_PROJECT = 1,       // both kinds: the project's nom
  REPO_ITEM_ORGANISATION = 2,  // repository: organisation; representation: the represent's nom
  REPO_ITEM_OWNER = 3,         // repository: responsable; representation: version
  REPO_ITEM_FORMALISM = 4,     // representation: formalisme
  REPO_ITEM_REP_OWNER = 5,     // representation: the represent's responsable
};

// One open document, in a memory block of its own.
struct repo_document {
  mm_handle own = 0;             // the block holding this record
  HWND desktop = 0;              // the desktop frame at creation
  uint32_t watch_values = 0;     // watcher of the shown values
  uint32_t watch_deletions = 0;  // watcher of deleted representations
  char short_name[11] = {};      // "A" to "Z", then "AA", "AB", ...: unique among the open documents
  uint32_t db = 0;               // the data base instance holding the document
  fic_ref file = nullptr;        // its file object (meaningful when no_file is 0)
  HWND window = 0;               // the document window
  int16_t kind = 0;              // REPO_KIND_*
  int16_t no_file = 0;           // 1 for a document never saved: Save is Save As, the title "Untitled"
  uint32_t saved_changes = 0;    // the data base's change counter when created or last saved
  uint32_t ask_save_password = 1;  // 1 until the save password was accepted once
};

// The record of a document handle.
repo_document *repo_doc(mm_handle doc);
// The document that holds the data base, 0 when none does.
mm_handle repo_document_of_db(uint32_t db);
// The document of a repository window, 0 for any other window.
mm_handle repo_document_of_window(HWND hwnd);
// The open-documents table (elements {data base, document}); 0 before the
// module starts.
extern mm_handle repo_open_documents;
void repo_documents_init();
void repo_documents_term();

// Opens the window of a document whose data base db already holds it.
// kind REPO_KIND_*; file (taken over by the document) meaningful when
// no_file is 0. Raises, leaving db to the caller, when the window cannot
// open.
HWND repo_window_open(uint32_t db, fic_ref file, int16_t no_file, int16_t kind);
// The window's framework handler.
int16_t repo_window_handler(HWND hwnd, fm_message *msg);
// The first open repository window (any kind), 0 when none.
HWND repo_first_window(int16_t kind = 0);

// The name part of the document's file, or "Untitled" without one.
void repo_document_file_title(mm_handle doc, char *out, uint16_t size);
// 1 while the data base's change counter differs from the saved count.
int16_t repo_document_modified(mm_handle doc);
// The project occurrence of the document's data base (the first live
// projet; NULL when it has none).
bd_value repo_document_project(mm_handle doc);
// The document's kind for the data base, REPO_KIND_REPRESENTATION when no
// document holds it (a model).
int16_t repo_db_doc_kind(uint32_t db);
// The name under which the update dialogs show a data base: a repository's
// file title; otherwise "^0, ^1" of the nom and version of the represent
// of its project's diagram representation, empty without one. out holds
// 241 characters.
void repo_document_name(char *out, uint32_t db);
// The update engine's saved mark: 0; its setter does nothing.
uint32_t repo_document_saved_mark(uint32_t db);
void repo_document_set_saved_mark(uint32_t db, uint32_t mark);

// The commands of the "&Repository" popup: 1 carried out, 0 not one of
// them (the framework then offers it to the desktop).
int16_t repo_menu_command(mm_handle doc, int16_t command);
// Closes the open repository window (asking to save it): 1 when none is
// open afterwards, 0 when the user kept it.
int16_t repo_close_repository_window();
// A new repository: its project copied from the current data base when
// there is one (with its internal key), else one empty project.
void repo_new_repository();
// Open Repository: a repository file chosen and read into a new document.
void repo_open_repository();
// Save (as 0) or Save As (1): 1 written, 0 not (refused, cancelled or a
// file error shown).
int16_t repo_document_save(mm_handle doc, int16_t as);
// 1 when the document may be saved: not a repository, no save password,
// the password given already in this opening with "On the first save
// only", or typed right now.
int16_t repo_check_save_password(mm_handle doc);
// The close question: 1 close, 0 keep.
int16_t repo_window_query_close(HWND hwnd);
// The first short name no open document bears: "A" ... "Z", "AA" ... "AZ",
// "BA" ... (out holds 11 characters).
void repo_document_unique_name(char *out);
// The next candidate after name: the last letter advanced, "Z" restarts
// at "AA", a two-letter name ending in "Z" advances its first letter.
void repo_short_name_next(char *name);
// Refills the window's value texts from the document's data base.
void repo_window_fill_info(mm_handle doc);
