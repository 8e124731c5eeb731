// Printing diagrams: the presentation's one print job, the page set-up kept
// with each diagram (its printer record in format_imp, the page size in
// page), the cancel dialog shown while a job runs, and the page loop that
// prints the sheet page by page, column by column, with copies, a page
// range and colour or black-and-white output.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "db/bd.h"
#include "base/prn.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t DIAG_PRINT_CANCEL_DIALOG = 9000;

// The process-wide job (printer record, page range, copies, page callback;
// its callback data's low word holds the cancel dialog while a job runs).
extern prn_job diag_print_job;
// The kind the print dialog is run with when a job begins (2: pages and
// copies on the diagram's printer).
extern int16_t diag_print_dialog_kind;
// The context that draws into the printer right now, 0 when none: its
// window paints nothing until the context is its own again.
extern mm_handle diag_printing_context;

// Draws the rows of a drawing query (1 visible, 2 selected) over the area
// into dc through their methods, in their colours (NULL: black on white;
// mono: always black on white); the rows drawn, and the last role.
int16_t diag_draw_query(mm_handle ctx, int32_t dc, int query, const geo_rect &area, bool mono,
                        bd_value *last_role);

// Puts the diagram's format_imp into the job and runs the printer dialog of
// the kind. Null when cancelled. Confirmed with kind 0 (Page Setup), the
// diagram's format_imp and page are written in one transaction.
prn_job *diag_page_setup(mm_handle ctx, int16_t kind);
// With a context: its page set-up with the print dialog kind; without
// (0): the default printer and the print dialog. When a job results the
// cancel dialog opens and the page callback is installed.
prn_job *diag_print_begin(mm_handle ctx);
// Prints the diagram of the context (apply_format: with its own format_imp
// copied into the job's printer). 0 printed; 1 cancelled, failed at a page
// or the printer could not be opened. Other errors are raised, the context
// restored.
int16_t diag_print_diagram(prn_job *job, mm_handle ctx, int16_t apply_format);
// Frees the job's printer when release is set (or when the record is the
// dialog's copy that nothing else owns); closes the cancel dialog.
void diag_print_end(prn_job *job, int16_t release);
// The Print command of a drawing window.
void diag_print_window(mm_handle ctx);
// Every diagram of the model, in one job on the default printer, each with
// its own format; stops at the first that does not print. 1 when all
// printed.
int16_t diag_print_model(uint32_t model);
// The document name ("title[numero]", 32 characters at most) into out
// (33 bytes).
void diag_print_caption(char *out, mm_handle ctx);
// The cancel dialog's handler and the job's page callback (the cancel flag).
int16_t diag_print_cancel_handler(HWND hwnd, fm_message *msg);
int16_t diag_print_page_callback(int32_t printer, int16_t code, int32_t data);
