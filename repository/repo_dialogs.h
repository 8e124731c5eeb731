// The update commands' dialogs: the update dialog that chooses the source,
// the target, the scope and the match method (DIALOG 23101), the concepts
// to update (23105), the report options (23104), the reference project of
// two repositories (23106) and the questions that link two data bases to
// one project; and the common-item verifications asked before a model is
// handed over (23108).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/fw_message.h"
#include "platform/win.h"
#include "repository/repo_update.h"

constexpr int16_t REPO_DLG_UPDATE = 23101;
constexpr int16_t REPO_DLG_REPORT = 23104;
constexpr int16_t REPO_DLG_CONCEPTS = 23105;
constexpr int16_t REPO_DLG_REFERENCE = 23106;
constexpr int16_t REPO_DLG_VERIFY = 23108;

// Questions.
constexpr uint16_t REPO_STR_LINK_MODEL = 23101;          // "The %0 and the repository are not linked ..."
constexpr uint16_t REPO_STR_LINK_REPOSITORIES = 23102;   // "The projects of the repositories differ ..."
constexpr uint16_t REPO_STR_NO_REPRESENTATIONS = 23103;  // "Representations will not be transferred ..."
constexpr uint16_t REPO_STR_DELETIONS_SCOPE = 23104;     // "Deletions are disabled when ..."
constexpr uint16_t REPO_STR_NOT_LINKED = 23108;          // "Some %1s are not linked to a common item ..."
constexpr uint16_t REPO_STR_DATA_ELEMENT = 23109;        // "data element"
// The scope popup's entries.
constexpr uint16_t REPO_LIST_SCOPE = 23106;

// Items of the update dialog.
enum : int16_t {
  REPO_UPD_OK = 1, REPO_UPD_CANCEL = 2, REPO_UPD_TITLE_EVALUATION = 3, REPO_UPD_SOURCE_LABEL = 4,
  REPO_UPD_SOURCE = 5, REPO_UPD_TARGET_LABEL = 6, REPO_UPD_TARGET = 7, REPO_UPD_CONTENTS = 9,
  REPO_UPD_REPORT = 10, REPO_UPD_OPTIONS = 11, REPO_UPD_INTERNAL_ONLY = 12, REPO_UPD_SCOPE = 13,
  REPO_UPD_SCOPE_LABEL = 14, REPO_UPD_SELECTION = 15, REPO_UPD_VERIFY = 16, REPO_UPD_TITLE_FIRST = 17,
};
// Command ids of the popups' menus: the source's and the target's items
// (base + position in the instance table), "None", the scope's items.
enum : int16_t {
  REPO_POPUP_SOURCE_BASE = 1000, REPO_POPUP_TARGET_BASE = 2000, REPO_POPUP_NONE = 999,
  REPO_POPUP_SCOPE_ALL = 3001, REPO_POPUP_SCOPE_SELECTED = 3002,
};

// The update dialog's block: one per command.
struct repo_update_dialog_block {
  HWND desktop = 0;
  HWND parent = 0;
  uint32_t source = 0;
  uint32_t target = 0;
  uint8_t source_kinds = 0;      // masks of document kinds (bit 0 repository, bit 1 model)
  uint8_t target_kinds = 0;
  uint32_t instance_count = 0;   // open data bases at the opening
  repo_update_context *context = nullptr;
  uint8_t update = 1;            // 0 evaluation
  uint8_t scope = 0;             // 0 all occurrences, 1 selected occurrences
  int16_t selection_available = 0;
  int16_t accepted = 0;
  HWND dialog = 0;
  uint8_t flavour = 0;           // REPO_UPDATE_*, replaced by the pair's mode at Contents and OK
  int16_t model_update = 0;      // Update a Model: no scope popup
  std::vector<uint32_t> sources, targets;       // the popups' instances, in menu order
  std::vector<repo_concept_option> saved;       // per concept entry: its option of the mode
  uint8_t saved_mode = 0;
};

// Copies, for every concept entry, the option of the block's mode into the
// block (restore 0) or back into the entry (restore 1).
void repo_update_options_save(repo_update_dialog_block *block, int16_t restore);
// The update dialog's handler (its user data: the block's address).
int16_t repo_update_dialog_handler(HWND dialog, fm_message *msg);
// The projects question before a run: 1 go on, 0 stop.
int16_t repo_link_projects_ask(repo_update_context *ctx, uint32_t source, uint32_t target);
// The relinked data base takes the reference's project (its values and
// internal key), and every occurrence of it that mirrors the project's key
// gets the new one: one transaction; on an error nothing is changed.
void repo_link_projects(repo_update_context *ctx, uint32_t reference, uint32_t relinked);
// The reference dialog: 0 the source, 1 the target, 2 cancelled.
uint8_t repo_reference_dialog(uint32_t source, uint32_t target);
// The concepts dialog of the context's mode; OK stores what it shows.
void repo_concepts_dialog(repo_update_context *ctx, uint8_t update, HWND parent);
// The report options dialog on a copy of the context's report options.
void repo_report_options_dialog(repo_update_context *ctx, uint8_t update, HWND parent);
// The active screen page's selected occurrences (other than its current
// one) of selectable concepts into the matching context's selection table:
// 1 when some were taken.
int16_t repo_collect_screen_selection(repo_update_context *ctx);

// ---- Common-item verifications ------------------------------------------------------

// The three check boxes' last states, for the program's run.
struct repo_verify_settings {
  uint16_t data_elements = 0;
  uint16_t characteristics = 0;
  uint16_t own_concept = 1;
};
extern repo_verify_settings repo_verify;

// The model's own concept linked to common items: the role from
// item_commun that is a parent link not shared with the repository, the
// concept's link to its common item, the representation's role to it and
// the role's name.
struct repo_own_concept {
  int16_t found = 0;
  uint32_t item_role = 0;       // the concept's link to its common item
  uint32_t repr_role = 0;       // repres_zelmor's list of the concept, 0 none
  char name[128] = {};
};
void repo_find_own_concept(repo_own_concept *out);
// DIALOG 23108: 1 OK, 0 Cancel.
int16_t repo_verify_dialog(HWND parent);
// The chosen verifications on a project (and a model's own representation
// record, or null): 1 go on, 0 stop.
int16_t repo_verify_common_items(uint32_t instance, const bd_value *project, const bd_value *zelmor);
// Before a run: the verifications on the instance's project and, when the
// mode is not 1, its own representation record: nonzero when the user
// declines to go on.
int16_t repo_check_common_items(uint32_t instance, uint8_t mode);
