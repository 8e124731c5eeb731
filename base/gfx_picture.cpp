// Stored pictures and live metafiles: the conversions both ways.
#include "base/gfx_picture.h"

#include <cstring>

#include "base/mm.h"
#include "platform/kernel.h"

// Converts between a live metafile and one memory block of header and bits. Storing consumes the
// metafile, and bits over the limit leave a block of the header alone, which
// gfx_picture_to_metafile answers with 0. The stored handle slot is only a leftover number:
// reading back ignores it and fills the slot with a new metafile.
int32_t gfx_picture_from_metafile(const METAFILEPICT *mfp) {
  HGLOBAL bits = GetMetaFileBits(mfp->hMF);
  uint32_t size = 0;
  if (bits) {
    size = GlobalSize(bits);
    if (size >= 65536 || size > GFX_PICTURE_MAX_BITS) size = 0;
  } else {
    DeleteMetaFile(mfp->hMF);
  }
  mm_handle h = 0;
  err_code code = err_protect([&] { h = mm_alloc(1, size + GFX_PICTURE_HEADER); });
  if (code) {
    if (bits) GlobalFree(bits);
    err_raise(code);
  }
  uint8_t *p = static_cast<uint8_t *>(mm_deref(h, 1));
  int16_t header[4] = {mfp->mm, mfp->xExt, mfp->yExt, int16_t(mfp->hMF)};
  std::memcpy(p, header, GFX_PICTURE_HEADER);
  if (size) {
    const void *src = GlobalLock(bits);
    std::memcpy(p + GFX_PICTURE_HEADER, src, size);
    GlobalUnlock(bits);
  }
  if (bits) GlobalFree(bits);
  return int32_t(h);
}

int16_t gfx_picture_to_metafile(int32_t picture, METAFILEPICT *mfp) {
  uint32_t n = mm_size(mm_handle(picture));
  // A block with no bits ends here, before *mfp is touched.
  if (n <= GFX_PICTURE_HEADER) return 0;
  n -= GFX_PICTURE_HEADER;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!g) return 0;
  const uint8_t *p = static_cast<const uint8_t *>(mm_deref(mm_handle(picture), 0));
  std::memcpy(GlobalLock(g), p + GFX_PICTURE_HEADER, n);
  GlobalUnlock(g);
  int16_t header[4];
  std::memcpy(header, p, GFX_PICTURE_HEADER);
  mfp->mm = header[0];
  mfp->xExt = header[1];
  mfp->yExt = header[2];
  // On success the metafile takes over g, so g is freed here only on failure.
  mfp->hMF = SetMetaFileBits(g);
  if (!mfp->hMF) {
    GlobalFree(g);
    return 0;
  }
  return 1;
}

void gfx_picture_free(int32_t picture) {
  if (picture) mm_free(mm_handle(picture), 0);
}
