// The data structure editor: the composition page of the data structure
// screen (DIALOG 8285), which shows a structure's whole composition as an
// indented list and adds, modifies, deletes, links and reorders its
// components; the description page of the structure (8281) and the page of
// one component (8361); the modify command of the component screen; and
// the after-commit watchers that bring open composition pages up to date.
//
// Page state. Each composition page keeps one memory handle (a plain
// uvo_editor_state) in the first 32-bit word of its 12-byte user data;
// its row table and its selection table are tables (tab.h) of their own.
// Everything is freed at FM_DETRUIRE and on every error path of FM_CREER.
//
// Sequences. Insertion points and drops compute in 32 bits and never
// write a wrapped value: when no number fits between two siblings, the
// parent's children are numbered again with the largest step up to 10
// that their count allows.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

struct ecran_instance;

// One row of a composition page.
struct uvo_row {
  mm_handle component;  // the component (sous_struct) occurrence
  int16_t depth;        // 1 for the children of the root node
  int16_t inherited;    // 1 below a substructure that stands for a data structure
  mm_handle link;       // the linked data structure (kind 0) or common item (kind 1), else 0
};

// The page handlers (function numbers 84, 106, 85) and the modify
// command of the component screen (109).
int16_t p8285_struc_exec(HWND window, fm_message *msg);
int16_t p8281_struc_exec(HWND window, fm_message *msg);
int16_t p8361_s_str_exec(HWND window, fm_message *msg);
int16_t ecran_modifier_ss(ecran_instance *inst, fm_message *msg, uint32_t group, int16_t phase);

// The after-commit watchers uvo_rules_start installs (they act only while a
// composition page, or for the last one a component page, is open).
void uvo_on_component_added_refresh(struct bd_watch_event *event);
void uvo_on_name_changed_refresh(struct bd_watch_event *event);
void uvo_on_component_changed_refresh(struct bd_watch_event *event);
void uvo_on_category_changed(struct bd_watch_event *event);

// Check 20, kept from page to page for the program run (check 30 is
// uvo_additional_info, dictionary/uvo_state.h).
extern int16_t uvo_auto_creation;
// Open pages of dialogs 8285, 8281 and 8361.
extern int16_t uvo_open_8285, uvo_open_8281, uvo_open_8361;

// ---- Pieces the page is made of (also used by its tests) -----------------------------

// The rows of the structure's composition: children in `sequence` order,
// local substructures' compositions below them (same inherited flag), the
// composition of a data structure a substructure stands for below it
// (inherited 1). A linked substructure whose structure is already on the
// path from the root gets its row and nothing below (a cyclic composition
// an import or merge brought). Appends to the table; returns the count
// appended.
int32_t uvo_rows_build(const bd_value *structure, mm_handle rows);

// The transition code of a modify from the old (name, link name,
// substructure flag) to the new state (the table of the editor's modify).
int16_t uvo_modify_transition(const char *old_name, const char *old_link, int16_t old_sub, const char *new_name,
                              const char *new_link, int16_t new_sub);

// Numbers the node's children again in sequence order with the largest
// step up to 10 that leaves room for one more (step * (count + 1) within
// 65535); returns the step.
uint16_t uvo_resequence(const bd_value *node);
// The sequence of a new child between the siblings' sequences low (0: none
// above) and high (0: none below, then low + 20 kept within 65536),
// computed in 32 bits: the midpoint when it lies above low and within
// 65535, else 0 (the caller numbers the siblings again).
uint32_t uvo_sequence_between(uint32_t low, uint32_t high);
// One-shot watchers the component screen's modify has installed and not
// yet removed.
size_t uvo_modify_ss_watcher_count();

// The rows a composition page shows now (its count, one row; a zero row
// beyond the count).
int32_t uvo_editor_row_count(HWND page);
uvo_row uvo_editor_row(HWND page, int32_t index);
