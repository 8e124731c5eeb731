// Cleanup: finds the occurrences that nothing uses (domains and common
// items not used, empty data structures, stores in no diagram ...) under a
// project (the dictionary's rules) or a model (the data flow concepts'
// rules), shows them, and deletes those the user keeps selected, or all
// of them at once, each deletion one transaction. While the list is shown
// change watchers keep it up to date: an occurrence deleted or changed
// elsewhere is marked stale, one added rebuilds the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// What a rule finds.
enum uvo_cleanup_kind : uint8_t {
  UVO_CLEAN_LINK,           // the origin concept's occurrences with nothing through the link
  UVO_CLEAN_NOT_USED,       // occurrences that no usage pair and no application link reaches
  UVO_CLEAN_EMPTY_STRUCT,   // data structures whose root node has no child
  UVO_CLEAN_REPRESENT,      // representations without components (models with a drawing excepted)
  UVO_CLEAN_COMPONENT,      // non-ZM components without characteristics and data structure
  UVO_CLEAN_EXTERNAL_PROC,  // external processes in no diagram
};

// One cleanup rule.
struct uvo_cleanup_rule {
  uvo_cleanup_kind kind;
  uint32_t dir = 0;         // UVO_CLEAN_LINK: the link's DIR record
  uint16_t text = 0;        // STRING id of the rule's text
  uint32_t relation = 0;    // the candidates' concept
  uint32_t role = 0;        // the root's link slot of the candidates
};

// The rules of a root (a projet or a repres_zelmor), in list order.
std::vector<uvo_cleanup_rule> uvo_cleanup_rules(const bd_value *root);
// The candidates of one rule under the root, in key order.
std::vector<bd_value> uvo_cleanup_candidates(const bd_value *root, const uvo_cleanup_rule &rule);
// Whether an occurrence of a "not used" concept is used (the usage pairs
// counted from its side, and every link to an application concept).
bool uvo_cleanup_is_used(const bd_value *occurrence);

// A candidate's text: its display name (identifying key in display order,
// references by the referred occurrence's name), at most 240 characters;
// an external process "model, version, identifier".
std::string uvo_occ_key_text(const bd_value *occurrence);

// The rows the open dialog shows in its list of occurrences: the concept's
// name, the text, and whether the occurrence was deleted or changed since.
struct uvo_cleanup_row {
  std::string concept_text, text;
  bool stale;
};
std::vector<uvo_cleanup_row> uvo_cleanup_shown(HWND dialog);

// The command: modal dialog 4500 on the root over the window.
void uvo_cleanup(HWND window, const bd_value *root);
int16_t uvo_cleanup_dialog(HWND dialog, fm_message *msg);
// Data base hook 33 while the dialog is open.
void uvo_cleanup_after_commit();
