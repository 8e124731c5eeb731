// The font lists of devices: the faces a device offers (TrueType faces
// first, symbol faces left out), whether a face lacks an ANSI variant, and
// the point sizes of raster faces, gathered by two EnumFonts passes.
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_font.h"
#include "base/mm.h"

mm_handle gfx_screen_font_list = 0;

namespace {

// The enumeration's state, shared by both passes.
struct gfx_font_enum_state {
  struct face_entry {
    uint8_t truetype;  // 1 for a TrueType face
    char name[32];
  };
  std::vector<face_entry> faces;  // face pass: the names, TrueType first
  uint16_t face_flags;            // size pass: bit 0 no ANSI variant
  int16_t size_count;             // -1 during the face pass
  int16_t sizes[20];
  int16_t printer_mode;
  int logpixels_x, logpixels_y;
};

// Points of a raster size, in the 16-bit unsigned arithmetic of the lists.
int16_t raster_points(const TEXTMETRIC *tm, int logpixels_y) {
  uint16_t px = uint16_t(tm->tmHeight - tm->tmInternalLeading);
  return int16_t(uint16_t(uint16_t(px * 72u + uint16_t(logpixels_y / 2)) / uint16_t(logpixels_y)));
}

}  // namespace

int FONTPROC(const LOGFONT *lf, const TEXTMETRIC *tm, int font_type, LPARAM data) {
  auto *st = reinterpret_cast<gfx_font_enum_state *>(data);
  if (st->size_count < 0) {
    if (tm->tmCharSet == SYMBOL_CHARSET) return 1;
    if (st->printer_mode && gfx_font_list_find(gfx_screen_font_list, lf->lfFaceName, nullptr))
      return 1;
    gfx_font_enum_state::face_entry e{};
    e.truetype = (font_type & TRUETYPE_FONTTYPE) ? 1 : 0;
    std::strncpy(e.name, lf->lfFaceName, sizeof e.name - 1);
    if (e.truetype) {
      auto at = st->faces.begin();
      while (at != st->faces.end() && at->truetype) ++at;
      st->faces.insert(at, e);
    } else {
      st->faces.push_back(e);
    }
    return 1;
  }
  if (tm->tmCharSet == ANSI_CHARSET) st->face_flags &= uint16_t(~1u);
  bool raster = font_type & RASTER_FONTTYPE;
  bool native = st->printer_mode || (tm->tmDigitizedAspectX == st->logpixels_x &&
                                     tm->tmDigitizedAspectY == st->logpixels_y);
  if (raster && native && st->size_count < 20) {
    int16_t pt = raster_points(tm, st->logpixels_y);
    int i = 0;
    while (i < st->size_count && st->sizes[i] < pt) ++i;
    if (i == st->size_count || st->sizes[i] != pt) {
      std::memmove(&st->sizes[i + 1], &st->sizes[i], sizeof(int16_t) * size_t(st->size_count - i));
      st->sizes[i] = pt;
      ++st->size_count;
    }
  }
  return 1;
}

mm_handle gfx_font_list_build(HDC dc, int16_t printer_mode) {
  gfx_font_enum_state st{};
  st.size_count = -1;
  st.printer_mode = printer_mode;
  st.logpixels_x = GetDeviceCaps(dc, LOGPIXELSX);
  st.logpixels_y = GetDeviceCaps(dc, LOGPIXELSY);
  EnumFonts(dc, nullptr, FONTPROC, LPARAM(&st));

  mm_handle list = mm_alloc(1, 2);
  *static_cast<int16_t *>(mm_deref(list, 1)) = 0;
  for (const auto &face : st.faces) {
    st.face_flags = 1;
    st.size_count = 0;
    EnumFonts(dc, face.name, FONTPROC, LPARAM(&st));
    uint32_t at = mm_size(list);
    uint32_t entry = GFX_FONT_LIST_ENTRY + 2u * uint32_t(st.size_count);
    mm_realloc(list, at + entry, 0);
    char *p = static_cast<char *>(mm_deref(list, 1));
    gfx_font_list_entry e{};
    std::memcpy(e.face, face.name, sizeof e.face);
    e.flags = st.face_flags;
    e.count = st.size_count;
    std::memcpy(p + at, &e, GFX_FONT_LIST_ENTRY);
    std::memcpy(p + at + GFX_FONT_LIST_ENTRY, st.sizes, 2u * uint32_t(st.size_count));
    int16_t n;
    std::memcpy(&n, p, 2);
    ++n;
    std::memcpy(p, &n, 2);
  }
  return list;
}

const gfx_font_list_entry *gfx_font_list_next(mm_handle list, const gfx_font_list_entry *e,
                                              const int16_t **sizes) {
  const char *base = static_cast<const char *>(mm_deref(list, 0));
  const char *end = base + mm_size(list);
  const char *p = e ? reinterpret_cast<const char *>(e) + GFX_FONT_LIST_ENTRY + 2 * e->count
                    : base + 2;
  if (p + GFX_FONT_LIST_ENTRY > end) return nullptr;
  auto *next = reinterpret_cast<const gfx_font_list_entry *>(p);
  if (sizes) *sizes = reinterpret_cast<const int16_t *>(p + GFX_FONT_LIST_ENTRY);
  return next;
}

const gfx_font_list_entry *gfx_font_list_find(mm_handle list, const char *face, uint16_t *flags) {
  if (!list) return nullptr;
  for (auto *e = gfx_font_list_next(list, nullptr, nullptr); e; e = gfx_font_list_next(list, e, nullptr))
    if (std::strncmp(e->face, face, sizeof e->face) == 0) {
      if (flags) *flags = e->flags;
      return e;
    }
  return nullptr;
}
