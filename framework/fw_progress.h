// The progress dialog: long operations (dumps, updates, merges, reports)
// show their progress in one shared dialog (DIALOG 9011) of up to seven
// labelled bars and an optional Cancel button, driven through
// progress_call. Every call that changes what is shown processes the
// dialog's pending messages before it returns, so the bars move while the
// operation runs and a click on Cancel (or Escape) is seen at once: it
// raises PROGRESS_ERR_CANCELLED from inside the progress_call that was
// running, and the operation's own error frame unwinds it.
//
// The state lives in the current tracked-resource scope (scope.h, tag
// "PRGS") and the dialog is tracked there too: an operation that fails
// aborts its scope, which destroys the dialog and frees the state, and then
// calls PROGRESS_FORGET (or the other way round; both orders work). While
// the dialog is open the desktop's menu bar is greyed.
//
// progress_bar_call drives one bar drawn in a DESSIN control of a dialog
// of the caller's.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/err.h"
#include "base/geo.h"
#include "base/gfx_draw.h"
#include "base/mm.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr err_code PROGRESS_ERR_CANCELLED = 0x1402;  // the user pressed Cancel
constexpr int16_t PROGRESS_DIALOG = 9011;
constexpr int16_t PROGRESS_MAX_BARS = 7;
constexpr int32_t PROGRESS_INSET = 27;  // the bar's frame inset, world units

// The codes of progress_call and progress_bar_call (arguments in brackets).
enum progress_code : int16_t {
  PROGRESS_STEP = 0,         // (amount): the current bar advances; 0 does nothing
  PROGRESS_END = 1,          // the current bar is filled to its end
  PROGRESS_BEGIN = 2,        // (total, granularity): the next bar restarts; total 0 counts as 1
  PROGRESS_OPEN = 3,         // (bar count, cancel flag); bar call: (dialog, control id, total)
  PROGRESS_CLOSE = 4,        // the dialog is destroyed and the state freed
  PROGRESS_REPAINT = 5,      // every shown bar is drawn again; bar call: drawn at once
  PROGRESS_COLOR = 6,        // (bar index, gfx_color *, which 0..3); bar call: (gfx_color *, which)
  PROGRESS_NOP = 7,          // nothing
  PROGRESS_GRANULARITY = 7,  // bar call: (granularity in 27-unit cells)
  PROGRESS_FORGET = 8,       // menus enabled, the state dropped (the scope released it)
  PROGRESS_LABEL = 9,        // (label index, text): a row's label
  PROGRESS_CAPTION = 10,     // (text): the dialog's caption
  PROGRESS_RESCALE = 11,     // bar call: (total): a new scale keeping the amount so far
};

// One argument: a 32-bit number or a pointer (a text, a gfx_color). An
// argument read as the other kind is a caller error (asserted); a missing
// argument reads as 0 or null.
struct progress_arg {
  enum kind_t : uint8_t { NONE, NUMBER, POINTER };
  kind_t kind = NONE;
  int32_t number = 0;
  const void *pointer = nullptr;

  progress_arg() = default;
  template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  progress_arg(T v) : kind(NUMBER), number(int32_t(v)) {}
  progress_arg(const char *text) : kind(POINTER), pointer(text) {}
  progress_arg(const gfx_color *color) : kind(POINTER), pointer(color) {}

  int32_t as_number() const;
  const void *as_pointer() const;
};

void progress_call(int16_t code, progress_arg a = {}, progress_arg b = {}, progress_arg c = {});
void progress_bar_call(int16_t code, progress_arg a = {}, progress_arg b = {},
                       progress_arg c = {});

// One bar: a memory block in the dialog's slot of the bar's control id.
struct progress_bar {
  float scale;           // world units of bar per unit of amount
  float accumulated;     // amount times scale since the bar was begun
  geo_rect rect;         // the bar in the dialog's world units
  int32_t fill_edge;     // x up to which the bar is filled
  int32_t width;         // x2 - x1
  gfx_color colors[4];   // filled, unfilled, left and top edges, right and bottom edges
  int32_t granularity;   // redraw granularity in 27-unit cells
};

// The dialog's user data.
struct progress_dialog_data {
  HWND owner;                         // the desktop when opened
  HWND parent;                        // the dialog's framework parent
  uint8_t current;                    // bar index, 255 before the first begin
  uint8_t count;                      // bars shown, at most 7
  int16_t label_ids[PROGRESS_MAX_BARS];
  int16_t bar_ids[PROGRESS_MAX_BARS];
  int16_t cancel;                     // nonzero: Cancel shown
};

// The state of progress_call (and, followed by one progress_bar, of
// progress_bar_call).
struct progress_state {
  HWND dialog;
  int32_t threshold;  // redraw threshold in cells
  int16_t bar_id;     // control id of the current bar
};

// The dialog's framework handler.
int16_t progress_dialog_handler(HWND dialog, fm_message *msg);

// Where the next progress dialog opens: the top-left corner (screen world
// units) of the last one destroyed; -1, -1 before any (tests).
void progress_remembered_position(int32_t *left, int32_t *top);
void progress_forget_position();
