// The report window: the dialog-window "Report Parameters" (DIALOG 1010)
// on one report parameter record, at most one per drawing window, with its
// own menu bar (MENU 1002) whose Report menu manages parameter files and
// prints or saves the report.
#pragma once

#include <cstdint>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

struct diag_doc_class;

constexpr int16_t RPT_WINDOW_DIALOG = 1010;
constexpr int16_t RPT_MENU_BAR = 1002;

// Menu commands of the report window.
enum : int16_t {
  RPT_CMD_DEFAULTS = 2305,
  RPT_CMD_OPEN = 2306,
  RPT_CMD_CLOSE = 2308,
  RPT_CMD_SAVE = 2309,
  RPT_CMD_SAVE_AS = 2310,
  RPT_CMD_SAVE_REPORT = 2311,
  RPT_CMD_PAGE_SETUP = 2313,
  RPT_CMD_PRINT = 2314,
};

// Controls of the report window.
enum : int16_t {
  RPT_ITEM_CONTENTS = 1,
  RPT_ITEM_CANCEL = 2,
  RPT_ITEM_LEFT = 3,
  RPT_ITEM_RIGHT = 4,
  RPT_ITEM_FIRST_PAGE = 5,
  RPT_ITEM_CARRIAGE_RETURN = 6,
  RPT_ITEM_LINE_WIDTH = 7,
  RPT_ITEM_HEADER_PAGE = 8,
  RPT_ITEM_TOP = 9,
  RPT_ITEM_HEADER = 10,
  RPT_ITEM_HEADER_FONT = 11,
  RPT_ITEM_FOOTER = 12,
  RPT_ITEM_FOOTER_FONT = 13,
  RPT_ITEM_SCOPE = 14,
  RPT_ITEM_UNIT = 15,
  RPT_ITEM_DEFAULT_FONT = 28,
  RPT_ITEM_PAGE_FONT = 29,
  RPT_ITEM_BOTTOM = 30,
};

// The request of Util > Report: the model's data base instance, its root
// occurrence (repres_zelmor), the drawing window that shows it and its
// unit of measure (1 cm, 2 inch).
struct rpt_context {
  uint32_t instance;
  bd_value model;
  HWND drawing;
  int32_t unit;
};

// Util > Report: the report window of the first open drawing window's
// model (opened, or activated when it exists).
void rpt_open_for_document(HWND desktop, diag_doc_class *doc);
// 1 when a report window exists for the drawing window that shows the
// current model, or when window is itself a report window.
int16_t rpt_is_open_for_document(HWND window, diag_doc_class *doc);
// Activates the report window of the context's drawing window, or opens
// one (modeless, child of that window).
void rpt_window_open(const rpt_context *context);
int16_t rpt_window_handler(HWND window, fm_message *msg);

// The report window of a drawing window (0 none), and the record handle
// of a report window.
HWND rpt_window_of(HWND drawing);
uint32_t rpt_window_record(HWND window);

// Reads the window's controls into its record: the margins, first page
// number and line width, the two check boxes, and the header and footer
// in their coded form.
void rpt_read_values(HWND window);
// The record's values into the controls (the header and footer in their
// edited form), then the scope's availability and order.
void rpt_show_values(HWND window);
// Asks whether to save (STRING id with the window's title; Cancel when
// with_cancel): 0 Cancel, 1 No, else Save's result.
int16_t rpt_ask_save(HWND window, uint16_t id, int16_t with_cancel);
// Destroys every report window without asking and forgets the module
// state the first open made; the next open makes it again.
void rpt_window_reset();
// The message box of the report window (fw_message_box's arguments);
// tests put a recorder here.
extern int16_t (*rpt_window_box_proc)(const char *heading, const char *text, int16_t icon, int16_t buttons,
                                      int16_t def);
