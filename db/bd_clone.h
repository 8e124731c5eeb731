// The clone of a model: writes a re-identified copy of the open model into
// another model file without changing the open model. Inside one
// transaction of the open model every occurrence of the model's own
// relations gets a new identity and new creation and modification dates,
// the identities its children hold follow, the representation's version is
// marked " (CLONE)" (numbered when another representation of the same name
// has that version), the modification counter starts again at 0 and the
// open drawing windows' places are stored; the model file is written with
// the open password, and the transaction is always rolled back, so the
// open model is left as it was.
//
// The presentation's Clone command fills the request from its diagram
// context: the model occurrence, the document kind's kind lists, file type
// lists and model file context, and the service that stores the open
// windows' places into their diagrams.
//
// Implementation: db/bd_clone.cpp.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "db/bd.h"
#include "db/modfile.h"

// Texts of the clone (type-2000 list): the file dialog's prompt, the
// proposed file name and version mark, the message after success.
constexpr uint16_t MODFILE_LIST_CLONE = 9035;

struct modfile_clone_request {
  bd_value model;                        // the model's repres_zelmor occurrence
  const uint16_t *kinds = nullptr;       // the document kind's kind lists (the first is written)
  const uint16_t *type_lists = nullptr;  // its file type lists, ended by 0 (the first gives the extension)
  modfile_context *context = nullptr;    // its model file context
  // Stores each open drawing window's rectangle and state into its
  // diagram's pos and pos_etat (called inside the clone's transaction);
  // null: no window is open.
  void (*store_window_places)(void *arg) = nullptr;
  void *arg = nullptr;
};

// 1 when the clone was written or the file dialog was cancelled; 0 when
// nothing was written (an error, or no free version text). The open model
// is unchanged in every case.
int16_t modfile_clone(const modfile_clone_request *req);

// The clone's version text into out (242 bytes): base when taken() says
// it is free, else base followed by the first free number from 1 (the
// text cut to 240 characters with the number); false when 9999 is taken
// too, rather than trying the same text for ever.
bool modfile_clone_version(const char *base, bool (*taken)(const char *candidate, void *arg), void *arg,
                           char *out);

// The file dialog of the clone (tests put another one here): filedlg_save_as.
extern int16_t (*modfile_clone_save_as_proc)(fic_ref *out, const char *title, const char *default_name,
                                             mm_handle ext);
