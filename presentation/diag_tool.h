// Tools of a drawing window: the {pane, tool} pairs of the document kind's
// tool table by code, the three tool selections a context keeps (primary:
// the next click's; secondary: the standing one; the previous primary), the
// palette cells a pane sends on, the cursor of a tool, and the dispatcher
// that applies the presentation's own tools at a click.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "framework/fw_message.h"
#include "presentation/diag.h"

// Tool codes: indexes of the document kind's tool table.
enum : int16_t {
  DIAG_TOOL_NONE = -1,
  DIAG_TOOL_POINTER = 0,
  DIAG_TOOL_ZOOM_OUT = 1,   // commands, not tools
  DIAG_TOOL_ZOOM_IN = 2,
  DIAG_TOOL_EDIT = 3,
  DIAG_TOOL_OPEN = 4,
  DIAG_TOOL_FREE_TEXT = 5,
  DIAG_TOOL_LINE_FIRST = 6,
  DIAG_TOOL_LINE_LAST = 8,
  DIAG_TOOL_BOX_FIRST = 9,
  DIAG_TOOL_BOX_LAST = 11,
  DIAG_TOOL_TITLE = 12,
  DIAG_TOOL_STYLE_APPLY = 13,
  DIAG_TOOL_STYLE_PICK = 14,
};
// Tool selections.
enum : int16_t { DIAG_SEL_PRIMARY = 1, DIAG_SEL_SECONDARY = 2, DIAG_SEL_PREVIOUS = 3 };

// The code of the pair in the document kind's table (searched in order), or
// DIAG_TOOL_NONE.
int16_t diag_tool_code_of(const diag_doc_class *doc, uint16_t pane, uint16_t tool);
// The pane window and palette control of a pane index (0 when the pane is
// closed or the document kind has no such pane).
HWND diag_tool_pane_window(const diag_doc_class *doc, uint16_t pane);
uint16_t diag_tool_pane_palette(const diag_doc_class *doc, uint16_t pane);

// The pair of a selection (primary, secondary or previous primary).
diag_tool diag_tool_pair(mm_handle ctx, int16_t selection);
// Clears the old pair's cell in its pane, then stores the pair.
void diag_tool_select(mm_handle ctx, int16_t selection, diag_tool pair);
// For the primary selection a pair other than the secondary tool also
// becomes the previous primary and its pane the primary pane; when the
// pair's pane is open the pair is stored and its palette shows it.
void diag_tool_store(mm_handle ctx, int16_t selection, diag_tool pair);
// The tool the selection shows in its pane (the pointer when the pane is
// closed or shows none), with its cursor set; the secondary selection is
// also made the primary one.
diag_tool diag_tool_current(mm_handle ctx, int16_t selection);

// FM_PALETTE sent on by a pane (info: the pane window): zoom cells run their
// commands, Ctrl on a few cells opens a font command, any other tool is
// selected (single click primary, double click secondary) when the cursor
// hook agrees. Answers the command's answer, else 1 when selected.
int16_t diag_window_palette(mm_handle ctx, fm_message *msg);

// The presentation's tools at a click (the document's tool hook calls it for
// the tools it does not handle): the pointer, edit and open, the creation
// tools and the style pane's two; other codes do nothing (0).
int16_t diag_apply_tool(diag_context *ctx, const geo_point *point, int16_t keys, uint16_t pane,
                        uint16_t tool);
// The cursor of a tool: the I-beam for the free text tool, CURSOR 9000 for
// the line and box tools, otherwise the given one.
HCURSOR diag_tool_cursor(const diag_doc_class *doc, uint16_t pane, uint16_t tool, HCURSOR cursor);
// FM_MOUSE_MOVE: in the active framework window, the primary tool's cursor
// (1); else 0.
int16_t diag_window_mouse_move(mm_handle ctx);

