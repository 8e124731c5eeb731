// The tools palette's pictures of the three symbol tools (process 2009,
// external entity 2010, store 2011): each shows the model's shape for its
// kind with the separator lines its zones 1 and 2 draw, in rows or with
// zone 1 as a left column. The 84 pictures are cursors 10000 to 21006
// (9000 + 1000 x shape + variant); this module picks the one a model's
// preferences ask for, keeps the palette's cells in step with the model
// whose window is active, and draws the pictures themselves (for the
// program that makes the cursor images and for the tests comparing them).
#pragma once

#include <cstdint>

#include "base/gfx_dc.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "notation/symb_shape.h"
#include "platform/win.h"

// The tools of the three symbol kinds.
enum : int16_t { SYMB_TOOL_PROCESS = 2009, SYMB_TOOL_ENTITY = 2010, SYMB_TOOL_STORE = 2011 };
// The first picture, the pictures per shape, and the size of a cursor and
// of the picture in its top-left quarter.
constexpr int32_t SYMB_PICTURE_BASE = 9000;
constexpr int SYMB_PICTURE_VARIANTS = 7;
constexpr int SYMB_CURSOR_SIZE = 32, SYMB_PICTURE_SIZE = 16;
constexpr int SYMB_PICTURE_HOTSPOT = 7;

// The picture id of the model's shape for a concept (the class of
// processus, depot or entite_extern) and the tool it belongs to (2009,
// 2011, else 2010).
int32_t symb_palette_tool_image_id(const bd_value *model, uint32_t concept_rel, int16_t *tool);
// Sets that picture into the tool's cell of the tools palette (nothing
// while the palette has no window).
void symb_palette_tool_image_set(const bd_value *model, uint32_t concept_rel);
// The model window became active: its pictures when it is not the model
// the palette shows.
void symb_palette_images_sync(const bd_value *model);
// The watcher on presentations and their shapes, orientations and zones.
void symb_palette_images_trigger(bd_watch_event *event);
// Installs (and removes) that watcher.
void symb_palette_setup();
void symb_palette_finish();
// The model the pictures show (NULL at start).
extern bd_value symb_palette_model;
// The tools palette: the dialog holding the PALETTE control 1 whose cells
// are the tools; 0 while it is closed. Set by the code that opens and
// closes the tools pane.
extern HWND symb_tools_palette;
constexpr int16_t SYMB_TOOLS_CONTROL = 1;

// Maps a 32 x 32 pixel drawing context one pixel to 100 world units, (0,
// 0) at its top left.
void symb_palette_picture_window(int32_t dc);
// Draws picture variant (0 no line, 1 zone-1 line, 2 zone-2 line, 3 both,
// 4-6 the same with zone 1 as a left column) of a shape into the top-left
// 16 x 16 pixels of a drawing context mapped one pixel to 100 world
// units from (0, 0) down, filled with fill and outlined in black.
void symb_palette_picture_draw(int32_t dc, symb_shape_type shape, int variant, const gfx_color *fill);
