// The clipboard layer: stored pictures as CF_METAFILEPICT and text blocks
// as CF_TEXT, through the platform's clipboard.
#include <cstring>

#include "base/gfx_dc.h"
#include "base/gfx_picture.h"
#include "base/mm.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace {

// The clipboard enumeration position (a Windows format, 0 = start).
UINT g_enum_position = 0;

// Blocks the clipboard layer accepts.
bool size_ok(DWORD n) { return n < 65536 && n <= 32768; }

// A new memory handle holding n bytes from src; 0 when memory fails.
int32_t copy_to_handle(const void *src, uint32_t n) {
  mm_handle h = 0;
  if (err_protect([&] { h = mm_alloc(1, n); })) return 0;
  if (n) std::memcpy(mm_deref(h, 1), src, n);
  return int32_t(h);
}

}  // namespace

UINT gfx_clipboard_format(int16_t format) {
  switch (format) {
    case GFX_CLIP_PICTURE: return CF_METAFILEPICT;
    case GFX_CLIP_TEXT: return CF_TEXT;
    default: return 0;
  }
}

int16_t gfx_clipboard_open() {
  g_enum_position = 0;
  return int16_t(OpenClipboard(gfx_desktop_frame_window));
}

void gfx_clipboard_close() { CloseClipboard(); }

void gfx_clipboard_empty() { EmptyClipboard(); }

int16_t gfx_clipboard_next_format(int16_t *format) {
  while ((g_enum_position = EnumClipboardFormats(g_enum_position)) != 0) {
    if (g_enum_position == CF_TEXT) {
      *format = GFX_CLIP_TEXT;
      return 1;
    }
    if (g_enum_position == CF_METAFILEPICT) {
      *format = GFX_CLIP_PICTURE;
      return 1;
    }
  }
  return 0;
}

int16_t gfx_clipboard_has(int16_t format) {
  UINT cf = gfx_clipboard_format(format);
  return cf && IsClipboardFormatAvailable(cf) ? 1 : 0;
}

int16_t gfx_clipboard_get(int32_t *handle, int16_t format) {
  UINT cf = gfx_clipboard_format(format);
  if (!cf) return 0;
  HANDLE data = GetClipboardData(cf);
  if (!data) return 0;
  DWORD n = GlobalSize(data);
  if (!size_ok(n)) return 0;
  int32_t out = 0;
  if (cf == CF_METAFILEPICT) {
    // A block too short for the header is refused like a bad extent.
    if (n < sizeof(METAFILEPICT)) return 0;
    METAFILEPICT mfp;
    std::memcpy(&mfp, GlobalLock(data), sizeof mfp);
    GlobalUnlock(data);
    if (mfp.xExt <= 0 || mfp.yExt <= 0) return 0;
    mfp.hMF = CopyMetaFile(mfp.hMF, nullptr);
    if (!mfp.hMF) return 0;
    if (err_protect([&] { out = gfx_picture_from_metafile(&mfp); })) return 0;
  } else {
    out = copy_to_handle(GlobalLock(data), n);
    GlobalUnlock(data);
  }
  if (!out) return 0;
  *handle = out;
  return 1;
}

int16_t gfx_clipboard_put(int32_t handle, int16_t format) {
  UINT cf = gfx_clipboard_format(format);
  if (!cf) return 0;
  HGLOBAL g = 0;
  METAFILEPICT mfp{};
  if (cf == CF_METAFILEPICT) {
    if (!gfx_picture_to_metafile(handle, &mfp)) return 0;
    g = GlobalAlloc(GMEM_MOVEABLE, sizeof mfp);
    if (!g) {
      DeleteMetaFile(mfp.hMF);
      return 0;
    }
    std::memcpy(GlobalLock(g), &mfp, sizeof mfp);
  } else {
    uint32_t n = mm_size(mm_handle(handle));
    g = GlobalAlloc(GMEM_MOVEABLE, n);
    if (!g) return 0;
    std::memcpy(GlobalLock(g), mm_deref(mm_handle(handle), 0), n);
  }
  GlobalUnlock(g);
  HANDLE r = SetClipboardData(cf, g);
  if (!r) {
    // Not taken (the clipboard is not open): nothing is left allocated.
    if (mfp.hMF) DeleteMetaFile(mfp.hMF);
    GlobalFree(g);
  }
  return r ? 1 : 0;
}
