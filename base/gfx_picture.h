// Stored pictures: a memory handle holding an 8-byte METAFILEPICT-shaped
// header (int16 mapping mode, x extent, y extent, metafile handle slot)
// followed by the Windows metafile bits (at most 32768 bytes; a larger
// metafile is stored without its bits and draws nothing). The layout is
// stored in model files. Also: drawing pictures, their size in world units,
// and the clipboard layer for pictures and text.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "platform/gdi.h"

constexpr uint32_t GFX_PICTURE_HEADER = 8;
constexpr uint32_t GFX_PICTURE_MAX_BITS = 32768;

// A stored picture from the header and its metafile, which is consumed
// (turned into bits, or deleted when that fails). Returns the handle.
int32_t gfx_picture_from_metafile(const METAFILEPICT *mfp);
// A live metafile from a stored picture: *mfp receives the header with the
// new metafile in its slot (the caller deletes it). 1 when a metafile was
// made, 0 for a picture without bits or when memory fails.
int16_t gfx_picture_to_metafile(int32_t picture, METAFILEPICT *mfp);
// Frees a stored picture.
void gfx_picture_free(int32_t picture);

// Draws the picture stretched into the world rectangle r, clipped to it.
// Nothing happens on a metafile context; GFX_ERR_NO_DEVICE when the context
// has no device context. 1 when drawn, 0 when no metafile could be made
// (a picture without bits draws nothing).
int16_t gfx_draw_picture(int32_t context, int32_t picture, const geo_rect *r);
// The picture's size in world units, {0, 0, w, h}, from its mapping mode
// and extents. The context is not used.
void gfx_picture_size(int32_t context, int32_t picture, geo_rect *size);

// ---- The clipboard ----------------------------------------------------------
// Two formats only; no private format is registered. Operations never
// raise: they return 0 and leave nothing allocated. Callers open (and, to
// put, empty) the clipboard first and close it afterwards.

enum gfx_clip_format : int16_t {
  GFX_CLIP_PICTURE = 1,  // CF_METAFILEPICT: a stored picture
  GFX_CLIP_TEXT = 2,     // CF_TEXT: a memory handle holding the text and its NUL
};

// The Windows format of a gfx_clip_format, 0 for any other value.
UINT gfx_clipboard_format(int16_t format);
// Opens the clipboard for the desktop frame window and restarts the format
// enumeration; OpenClipboard's result.
int16_t gfx_clipboard_open();
void gfx_clipboard_close();
void gfx_clipboard_empty();
// The next format of interest on the clipboard: 1 with *format set, 0 at
// the end.
int16_t gfx_clipboard_next_format(int16_t *format);
// Whether the clipboard holds the format.
int16_t gfx_clipboard_has(int16_t format);
// A new memory handle (*handle) with the clipboard's data of the format: a
// stored picture or the text block's bytes. 0 when there is none, when the
// block is larger than 32768 bytes, or a picture has no positive extents.
int16_t gfx_clipboard_get(int32_t *handle, int16_t format);
// Puts a copy of the memory handle's data on the clipboard as the format
// (the handle stays the caller's). 0 on failure (a picture without bits).
int16_t gfx_clipboard_put(int32_t handle, int16_t format);
