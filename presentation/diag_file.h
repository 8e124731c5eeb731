// Opening, saving and closing models: the model-file table (which file each
// open model came from), File > Open, the files named on the command line
// (to open or to print), Save and Save As with the windows' places, the save
// password, the save question of a modified model, closing one model or all
// of them; and the contexts' side of it: the contexts built and stamped
// when a model is read, the contexts and windows dropped when its instance
// is destroyed, and the model of the most recent document window.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "presentation/diag.h"

// Answers of diag_save_model (those of the save question).
constexpr int16_t DIAG_SAVED = 3;
constexpr int16_t DIAG_NOT_SAVED = 2;

// ---- The model-file table ({u32 model id; u32 file object's block}) --------------------

// Appends {model, file}: the table owns the file object from then on.
void diag_model_file_add(uint32_t model, fic_ref file);
// Frees the model's file object and deletes its element (nothing without one).
void diag_model_file_drop(uint32_t model);
// 1 when the model has an element: its index and its file object.
int16_t diag_model_file_find(uint32_t model, int32_t *index, fic_ref *file);

// ---- Opening --------------------------------------------------------------------------

// File > Open: the Open dialog, then the model read and its contexts built.
// The new model id, or 0 (cancelled or refused). Raises
// DIAG_ERR_TOO_MANY_WINDOWS before the dialog when no window can open.
uint32_t diag_open_model_command();
// FM_OUVRIR_DOCUMENT (39: open) and FM_IMPRIMER_DOCUMENT (40: print each
// model, then destroy it) for the names of the list (consumed; missing
// files skipped). Errors are shown, not raised; the count of models read.
int16_t diag_open_documents(int16_t code, fm_file_list *files, diag_doc_class *doc);

// ---- Saving and closing ----------------------------------------------------------------

// "project represent version": the name the model is shown under.
void diag_model_title(char *out, uint16_t size, mm_handle ctx);
// 1 while the model's change counter differs from the count stamped into
// the context at load and after each save.
int16_t diag_model_modified(mm_handle ctx);
// 1 when the model may be saved (no save password, given already in this
// run where the model allows that, or typed right now).
int16_t diag_check_save_password(mm_handle ctx);
// Saves the context's model (Save As: always asks for the file).
// DIAG_SAVED, or DIAG_NOT_SAVED (cancelled, or the write failed).
int16_t diag_save_model(mm_handle ctx, int16_t save_as);
// With a context: closes its model, asking the save question when it is
// modified. Without (0): closes every open model in turn (exit). 1 closed,
// 0 when the user cancelled.
int16_t diag_close_model(mm_handle ctx);
// Writes each drawing window's rectangle and state of the model into its
// diagram's pos and pos_etat, in the open transaction.
void diag_store_window_places(uint32_t model);
// Writes the pending in-place text edits of the model's drawing windows.
void diag_flush_model_texts(uint32_t model);

// ---- Contexts of a model ------------------------------------------------------------------

// After a model instance was read (current): forgets its change log, so that
// the load cannot be undone, then stamps its contexts.
void diag_load_model_contexts(uint32_t model);
// Builds or finds the context of every diagram of the model and stamps it
// with the instance's change counter; the current instance is kept.
void diag_stamp_model_contexts(uint32_t model);
// The handler of data base hook 37 (an instance is destroyed): the model's
// windows closed (their places written), its contexts dropped, then the
// previous handler; the most recent document window's model selected after.
void diag_instance_closing(uint32_t model);
// Installs and removes diag_instance_closing on hook 37.
void diag_instance_hook_install();
void diag_instance_hook_remove();
// The presentation root of the model of the most recently activated
// document window (a window's ancestors count): 1 when one exists.
int16_t diag_current_model(int16_t ignored, bd_value *out);
