// Stored pictures: a memory handle holding an 8-byte METAFILEPICT-shaped
// header (int16 mapping mode, x extent, y extent, metafile handle slot)
// followed by the Windows metafile bits (at most 32768 bytes; a larger
// metafile is stored without its bits and draws nothing). The layout is
// stored in model files.
#pragma once

#include <cstdint>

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
