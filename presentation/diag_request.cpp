/*
 * Answers requests by dispatching on the request's code: four codes are handed on to the browser
 * and pane routines, and the picture code is handled here. For a picture, the cell number selects
 * a cursor, the cursor is turned into a bitmap, and its handle is copied bytewise into the record,
 * where diag_request_picture reads it back. An answer of 0 means no picture was stored.
 */
#include "presentation/diag_request.h"

#include <cstring>

#include "framework/fw_cursor_drag.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_tool.h"

static_assert(sizeof(HBITMAP) <= 4 * sizeof(uint16_t), "a picture handle fits in four words");

// Zero-initialising the record makes diag_request_picture return 0 when the request goes
// unanswered.
app_request diag_picture_request(uint16_t cell, uint16_t sub_code) {
  app_request r{};
  r.code = DIAG_REQUEST_PICTURE;
  r.words[0] = cell;
  r.words[1] = sub_code;
  return r;
}

HBITMAP diag_request_picture(const app_request *request) {
  HBITMAP b = 0;
  std::memcpy(&b, &request->words[2], sizeof b);
  return b;
}

namespace {

// The cursor of a picture cell: the arrow, or the CURSOR resource of the
// tool of the tool table's entry 4, 2 or 1.
HCURSOR cell_cursor(uint16_t cell) {
  if (cell == DIAG_PICTURE_ARROW) return LoadCursor(0, IDC_ARROW);
  static const int16_t entries[] = {DIAG_TOOL_OPEN, DIAG_TOOL_ZOOM_IN, DIAG_TOOL_ZOOM_OUT};
  // The caller must have checked the cell's range, since the index is not tested: 0x86A2 gives
  // index 1, the zoom in entry.
  const int16_t entry = entries[cell - DIAG_PICTURE_ARROW - 1];
  if (!diag_doc || !diag_doc->tools || diag_doc->tool_count <= entry) return 0;
  return LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(diag_doc->tools[entry].tool));
}

}  // namespace

int16_t diag_dict_pane_action(app_request *request) {
  if (!request) return 0;
  switch (request->code) {
    case DIAG_REQUEST_BROWSER_TOGGLE: return diag_casier_filter_rule(request);
    case DIAG_REQUEST_PANE_TOGGLE: return diag_pane_filter_rule(request);
    case 5: return diag_common_item_mark(request);
    case 6: {
      diag_pane_descriptor *d = nullptr;
      std::memcpy(&d, &request->words[0], sizeof d);
      return diag_dict_pane_query(d);
    }
    default: break;
  }
  if (request->code != DIAG_REQUEST_PICTURE || request->words[1] != 1) return 0;
  const uint16_t cell = request->words[0];
  if (cell < DIAG_PICTURE_ARROW || cell > DIAG_PICTURE_LAST) return 0;
  HCURSOR cursor = cell_cursor(cell);
  // A missing document or a too short tool table ends here, before words 2 to 5 are written.
  if (!cursor) return 0;
  HBITMAP picture = 0;
  cursor_drag_bitmap(&picture, cursor);
  std::memcpy(&request->words[2], &picture, sizeof picture);
  return picture ? 1 : 0;
}
