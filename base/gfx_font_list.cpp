// The font lists of devices: the faces a device offers (TrueType faces
// first, symbol faces left out), whether a face lacks an ANSI variant, and
// the point sizes of raster faces, gathered by two EnumFonts passes; the
// printer's own list inside its record, and the font chooser's choices.
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_font.h"
#include "base/mm.h"
#include "base/tab.h"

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
    std::memcpy(e.name, lf->lfFaceName, strnlen(lf->lfFaceName, sizeof e.name - 1));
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

// ---- Printer font lists and the chooser's choices -------------------------------------

namespace {

// One face of a font list, copied out of its block.
struct face_copy {
  gfx_font_list_entry entry;
  std::vector<int16_t> sizes;
};

// The faces of a list whose int16 count is at p, within [p, end); entries
// are read by copy (a list inside a printer record may be unaligned).
std::vector<face_copy> read_list(const char *p, const char *end) {
  std::vector<face_copy> out;
  if (end - p < 2) return out;
  int16_t count;
  std::memcpy(&count, p, 2);
  p += 2;
  for (int16_t i = 0; i < count && end - p >= ptrdiff_t(GFX_FONT_LIST_ENTRY); ++i) {
    face_copy f;
    std::memcpy(&f.entry, p, GFX_FONT_LIST_ENTRY);
    p += GFX_FONT_LIST_ENTRY;
    if (f.entry.count < 0 || end - p < 2 * ptrdiff_t(f.entry.count)) break;
    f.entry.face[sizeof f.entry.face - 1] = 0;
    f.sizes.resize(size_t(f.entry.count));
    if (f.entry.count) std::memcpy(f.sizes.data(), p, 2 * size_t(f.entry.count));
    p += 2 * f.entry.count;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<face_copy> read_list(mm_handle list) {
  if (!list) return {};
  const char *p = static_cast<const char *>(mm_deref(list, 0));
  return read_list(p, p + mm_size(list));
}

// The printer's own faces: the list after the record's DEVMODE. None when
// the list was never read (count -1) and for a record of the older layout
// (a device name filling its 33rd byte), whose fonts are not offered.
std::vector<face_copy> read_printer_list(int32_t printer) {
  if (!printer) return {};
  const char *r = static_cast<const char *>(mm_deref(mm_handle(printer), 0));
  uint32_t size = mm_size(mm_handle(printer));
  if (size < 96 || r[32] != 0) return {};
  int16_t d;
  std::memcpy(&d, r + 92, 2);
  if (d < 2 || 92u + uint32_t(d) + 2 > size) return {};
  return read_list(r + 92 + d, r + size);
}

}  // namespace

bool gfx_printer_font_find(int32_t printer, const char *face, uint16_t *flags) {
  for (const face_copy &f : read_printer_list(printer))
    if (std::strncmp(f.entry.face, face, sizeof f.entry.face) == 0) {
      if (flags) *flags = f.entry.flags;
      return true;
    }
  return false;
}

int16_t gfx_font_choices(int32_t printer, mm_handle *out) {
  std::vector<face_copy> screen = read_list(gfx_screen_font_list);
  std::vector<face_copy> own = read_printer_list(printer);
  size_t n = screen.size() + own.size();
  tab_create(out, int32_t(n), sizeof(gfx_font_choice));
  int32_t i = 0;
  for (const auto *list : {&screen, &own})
    for (const face_copy &f : *list) {
      gfx_font_choice c{};
      std::memcpy(c.face, f.entry.face, sizeof c.face);
      c.printer_only = list == &own ? 1 : 0;
      c.size_count = int16_t(f.sizes.size());
      if (!f.sizes.empty()) {
        mm_handle sizes = 0;
        tab_create(&sizes, int32_t(f.sizes.size()), sizeof(int16_t));
        tab_write(sizes, 0, f.sizes.data(), int32_t(f.sizes.size()));
        c.sizes = int32_t(sizes);
      }
      tab_write(*out, i++, &c, 1);
    }
  return int16_t(n);
}
