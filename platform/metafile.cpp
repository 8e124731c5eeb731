// Windows metafiles: the recorder behind metafile DCs, the player, and the
// metafile handles with their bits.
//
// The format is the standard Windows metafile: an 18-byte header (type 1,
// header size 9 words, version 0x0300, total size in words, the size of the
// object table, the largest record in words, 0), then records of a 32-bit
// size in words, a 16-bit function number and 16-bit parameters, ending
// with the record 3, 0. All little-endian. Pictures are stored in models in
// this form, so the recorder writes exactly these records:
//   0x001E SaveDC, 0x0127 RestoreDC, 0x0102 SetBkMode, 0x0103 SetMapMode,
//   0x0104 SetROP2, 0x0106 SetPolyFillMode, 0x012E SetTextAlign,
//   0x0201 SetBkColor, 0x0209 SetTextColor, 0x020B SetWindowOrg,
//   0x020C SetWindowExt, 0x020D SetViewportOrg, 0x020E SetViewportExt,
//   0x012D SelectObject, 0x01F0 DeleteObject, 0x02FA CreatePenIndirect,
//   0x02FB CreateFontIndirect, 0x02FC CreateBrushIndirect, 0x0213 LineTo,
//   0x0214 MoveTo, 0x0324 Polygon, 0x0325 Polyline, 0x0416
//   IntersectClipRect, 0x0418 Ellipse, 0x041B Rectangle, 0x061C RoundRect,
//   0x061D PatBlt, 0x0817 Arc, 0x0521 TextOut, 0x0F43 StretchDIBits.
// Objects: the first selection of an object into a metafile DC records its
// creation into the lowest free slot of the metafile's object table;
// DeleteObject records the slot's deletion. The player plays the same
// records, ExtTextOut (0x0A32), and keeps the slot numbering of object
// records it cannot make (palettes, pattern brushes, regions).
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/handles.h"
#include "platform/kernel.h"

namespace pf {

namespace {

struct metafile {
  std::vector<uint8_t> bytes;
};

handle_table<metafile> &metafiles() {
  static handle_table<metafile> table;
  return table;
}

std::set<mf_recorder *> g_recorders;

void put_record(mf_recorder &r, uint16_t function, const std::vector<uint16_t> &params) {
  uint32_t size = uint32_t(3 + params.size());
  r.words.push_back(uint16_t(size & 0xFFFF));
  r.words.push_back(uint16_t(size >> 16));
  r.words.push_back(function);
  r.words.insert(r.words.end(), params.begin(), params.end());
  r.max_record = std::max(r.max_record, size);
}

void push_color(std::vector<uint16_t> &p, COLORREF c) {
  p.push_back(uint16_t(c & 0xFFFF));
  p.push_back(uint16_t(c >> 16));
}

// Bytes as little-endian words, the last padded with 0.
void push_bytes(std::vector<uint16_t> &p, const uint8_t *b, size_t n) {
  for (size_t i = 0; i < n; i += 2) p.push_back(uint16_t(b[i] | (i + 1 < n ? b[i + 1] << 8 : 0)));
}

// The LOGFONT in its 16-bit layout: five int16, eight bytes, the face.
void push_logfont(std::vector<uint16_t> &p, const LOGFONT &lf) {
  uint8_t b[50] = {};
  int16_t v[5] = {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight};
  for (int i = 0; i < 5; ++i) {
    b[2 * i] = uint8_t(v[i] & 0xFF);
    b[2 * i + 1] = uint8_t(uint16_t(v[i]) >> 8);
  }
  BYTE bytes[8] = {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet,
                   lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality, lf.lfPitchAndFamily};
  std::memcpy(b + 10, bytes, 8);
  std::memcpy(b + 18, lf.lfFaceName, LF_FACESIZE);
  b[49] = 0;
  push_bytes(p, b, sizeof b);
}

}  // namespace

void mf_rec(gdi_dc *dc, uint16_t function, std::initializer_list<int16_t> params) {
  if (!dc->recorder) return;
  std::vector<uint16_t> p;
  for (int16_t v : params) p.push_back(uint16_t(v));
  put_record(*dc->recorder, function, p);
}

void mf_rec_select(gdi_dc *dc, HGDIOBJ obj) {
  mf_recorder *r = dc->recorder.get();
  gdi_object *o = gdi_obj(obj);
  if (!r || !o) return;
  auto it = r->object_slots.find(obj);
  int slot;
  if (it != r->object_slots.end()) {
    slot = it->second;
  } else {
    std::vector<uint16_t> p;
    uint16_t function;
    switch (o->type) {
      case GDI_PEN:
        function = 0x02FA;
        p = {uint16_t(o->pen.lopnStyle), uint16_t(o->pen.lopnWidth.x), uint16_t(o->pen.lopnWidth.y)};
        push_color(p, o->pen.lopnColor);
        break;
      case GDI_BRUSH:
        function = 0x02FC;
        p = {uint16_t(o->brush.lbStyle)};
        push_color(p, o->brush.lbColor);
        p.push_back(uint16_t(o->brush.lbHatch));
        break;
      case GDI_FONT:
        function = 0x02FB;
        push_logfont(p, o->font);
        break;
      default: return;
    }
    put_record(*r, function, p);
    slot = 0;
    while (slot < int(r->used.size()) && r->used[slot]) ++slot;
    if (slot == int(r->used.size())) r->used.push_back(true);
    r->used[slot] = true;
    r->object_slots[obj] = slot;
  }
  put_record(*r, 0x012D, {uint16_t(slot)});
}

void mf_rec_forget(HGDIOBJ obj) {
  for (mf_recorder *r : g_recorders) {
    auto it = r->object_slots.find(obj);
    if (it == r->object_slots.end()) continue;
    put_record(*r, 0x01F0, {uint16_t(it->second)});
    r->used[it->second] = false;
    r->object_slots.erase(it);
  }
}

void mf_rec_end(gdi_dc *dc) {
  if (dc->recorder) g_recorders.erase(dc->recorder.get());
}

void mf_rec_poly(gdi_dc *dc, uint16_t function, const POINT *pts, int count) {
  if (!dc->recorder) return;
  std::vector<uint16_t> p{uint16_t(count)};
  for (int i = 0; i < count; ++i) {
    p.push_back(uint16_t(int16_t(pts[i].x)));
    p.push_back(uint16_t(int16_t(pts[i].y)));
  }
  put_record(*dc->recorder, function, p);
}

void mf_rec_text(gdi_dc *dc, int x, int y, const char *text, int count) {
  if (!dc->recorder) return;
  std::vector<uint16_t> p{uint16_t(count)};
  push_bytes(p, reinterpret_cast<const uint8_t *>(text), size_t(count));
  p.push_back(uint16_t(int16_t(y)));
  p.push_back(uint16_t(int16_t(x)));
  put_record(*dc->recorder, 0x0521, p);
}

void mf_rec_stretch_dib(gdi_dc *dc, int x, int y, int w, int h, const QImage &src, DWORD rop) {
  if (!dc->recorder) return;
  std::vector<uint8_t> dib = image_to_dib(src);
  std::vector<uint16_t> p;
  push_color(p, rop);
  p.push_back(0);  // DIB_RGB_COLORS
  for (int v : {src.height(), src.width(), 0, 0, h, w, y, x}) p.push_back(uint16_t(int16_t(v)));
  push_bytes(p, dib.data(), dib.size());
  put_record(*dc->recorder, 0x0F43, p);
}

namespace {

// A stored metafile's header is sound and its records fit in n bytes.
bool valid_bits(const uint8_t *b, size_t n) {
  if (n < 18) return false;
  auto w = [&](size_t o) { return uint16_t(b[o] | b[o + 1] << 8); };
  uint32_t size_words = uint32_t(w(6)) | uint32_t(w(8)) << 16;
  return (w(0) == 1 || w(0) == 2) && w(2) == 9 && size_words * 2ull <= n && size_words >= 9;
}

HMETAFILE add_metafile(std::vector<uint8_t> bytes) {
  auto m = std::make_unique<metafile>();
  m->bytes = std::move(bytes);
  return metafiles().add(std::move(m));
}

}  // namespace

}  // namespace pf

using namespace pf;

size_t pf_gdi_metafile_count() { return metafiles().live(); }

HDC CreateMetaFile(LPCSTR file) {
  if (file) return 0;
  HDC h = pf_gdi_new_dc(DC_METAFILE);
  gdi_dc *dc = gdi_dc_of(h);
  dc->recorder = std::make_unique<mf_recorder>();
  g_recorders.insert(dc->recorder.get());
  return h;
}

HMETAFILE CloseMetaFile(HDC h) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !dc->recorder) return 0;
  mf_recorder &r = *dc->recorder;
  put_record(r, 0x0000, {});
  uint32_t total = uint32_t(9 + r.words.size());
  std::vector<uint16_t> header = {1, 9, 0x0300, uint16_t(total & 0xFFFF), uint16_t(total >> 16),
                                  uint16_t(r.used.size()), uint16_t(r.max_record & 0xFFFF),
                                  uint16_t(r.max_record >> 16), 0};
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(total) * 2);
  for (const auto *part : {&header, &r.words})
    for (uint16_t v : *part) {
      bytes.push_back(uint8_t(v & 0xFF));
      bytes.push_back(uint8_t(v >> 8));
    }
  pf_gdi_free_dc(h);
  return add_metafile(std::move(bytes));
}

BOOL DeleteMetaFile(HMETAFILE mf) { return metafiles().remove(mf); }

HMETAFILE CopyMetaFile(HMETAFILE mf, LPCSTR file) {
  metafile *m = metafiles().get(mf);
  if (!m || file) return 0;
  return add_metafile(m->bytes);
}

HGLOBAL GetMetaFileBits(HMETAFILE mf) {
  metafile *m = metafiles().get(mf);
  if (!m) return 0;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, DWORD(m->bytes.size()));
  if (!g) return 0;
  void *p = GlobalLock(g);
  if (!p) {
    GlobalFree(g);
    return 0;
  }
  std::memcpy(p, m->bytes.data(), m->bytes.size());
  GlobalUnlock(g);
  metafiles().remove(mf);
  return g;
}

HMETAFILE SetMetaFileBits(HGLOBAL bits) {
  DWORD n = GlobalSize(bits);
  const uint8_t *p = static_cast<const uint8_t *>(GlobalLock(bits));
  if (!p) return 0;
  if (!valid_bits(p, n)) {
    GlobalUnlock(bits);
    return 0;
  }
  uint32_t words = uint32_t(p[6] | p[7] << 8) | uint32_t(p[8] | p[9] << 8) << 16;
  std::vector<uint8_t> bytes(p, p + size_t(words) * 2);
  GlobalUnlock(bits);
  GlobalFree(bits);
  return add_metafile(std::move(bytes));
}

namespace {

// Plays a picture's DIB into dc with StretchBlt through a temporary memory DC.
void play_dib(HDC dc, const QImage &img, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
              DWORD rop) {
  if (img.isNull()) return;
  HBITMAP bm = CreateCompatibleBitmap(0, img.width(), img.height());
  gdi_object *o = gdi_obj(bm, GDI_BITMAP);
  if (!o) return;
  *o->image = img;
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mem, bm);
  StretchBlt(dc, x, y, w, h, mem, xs, ys, ws, hs, rop);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
}

}  // namespace

BOOL PlayMetaFile(HDC h, HMETAFILE mf) {
  metafile *m = metafiles().get(mf);
  gdi_dc *dc = gdi_dc_of(h);
  if (!m || !dc) return FALSE;
  const std::vector<uint8_t> bytes = m->bytes;  // the player may record into m's own table
  if (!valid_bits(bytes.data(), bytes.size())) return FALSE;
  size_t end = size_t(uint32_t(bytes[6] | bytes[7] << 8) | uint32_t(bytes[8] | bytes[9] << 8) << 16) * 2;
  HGDIOBJ saved_pen = dc->st.pen, saved_brush = dc->st.brush, saved_font = dc->st.font;
  // Objects made by the records, by slot; 0xFFFF marks a slot taken by an
  // object the player cannot make.
  std::vector<HGDIOBJ> table;
  std::vector<HGDIOBJ> made;
  auto take_slot = [&](HGDIOBJ obj) {
    size_t i = 0;
    while (i < table.size() && table[i]) ++i;
    if (i == table.size()) table.push_back(0);
    table[i] = obj ? obj : 0xFFFF;
    if (obj) made.push_back(obj);
  };
  size_t pos = 18;
  while (pos + 6 <= end) {
    uint32_t size = uint32_t(bytes[pos] | bytes[pos + 1] << 8) | uint32_t(bytes[pos + 2] | bytes[pos + 3] << 8) << 16;
    uint16_t function = uint16_t(bytes[pos + 4] | bytes[pos + 5] << 8);
    if (size < 3 || pos + size_t(size) * 2 > end) break;
    size_t np = size - 3;
    const uint8_t *pb = bytes.data() + pos + 6;
    auto P = [&](size_t i) -> int { return i < np ? int16_t(pb[2 * i] | pb[2 * i + 1] << 8) : 0; };
    auto U = [&](size_t i) -> uint32_t { return i < np ? uint16_t(pb[2 * i] | pb[2 * i + 1] << 8) : 0; };
    auto color = [&](size_t i) { return COLORREF(U(i) | U(i + 1) << 16); };
    pos += size_t(size) * 2;
    if (function == 0) break;
    switch (function) {
      case 0x001E: SaveDC(h); break;
      case 0x0127: RestoreDC(h, P(0)); break;
      case 0x0102: SetBkMode(h, P(0)); break;
      case 0x0103: SetMapMode(h, P(0)); break;
      case 0x0104: SetROP2(h, P(0)); break;
      case 0x0106: SetPolyFillMode(h, P(0)); break;
      case 0x012E: SetTextAlign(h, UINT(U(0))); break;
      case 0x0201: SetBkColor(h, color(0)); break;
      case 0x0209: SetTextColor(h, color(0)); break;
      case 0x020B: SetWindowOrg(h, P(1), P(0)); break;
      case 0x020C: SetWindowExt(h, P(1), P(0)); break;
      case 0x020D: SetViewportOrg(h, P(1), P(0)); break;
      case 0x020E: SetViewportExt(h, P(1), P(0)); break;
      case 0x0213: LineTo(h, P(1), P(0)); break;
      case 0x0214: MoveTo(h, P(1), P(0)); break;
      case 0x0416: IntersectClipRect(h, P(3), P(2), P(1), P(0)); break;
      case 0x0418: Ellipse(h, P(3), P(2), P(1), P(0)); break;
      case 0x041B: Rectangle(h, P(3), P(2), P(1), P(0)); break;
      case 0x061C: RoundRect(h, P(5), P(4), P(3), P(2), P(1), P(0)); break;
      case 0x061D: PatBlt(h, P(5), P(4), P(3), P(2), color(0)); break;
      case 0x0817: Arc(h, P(7), P(6), P(5), P(4), P(3), P(2), P(1), P(0)); break;
      case 0x0324:
      case 0x0325: {
        size_t n = std::min<size_t>(U(0), (np - 1) / 2);
        std::vector<POINT> pts(n);
        for (size_t i = 0; i < n; ++i) pts[i] = POINT{P(1 + 2 * i), P(2 + 2 * i)};
        if (function == 0x0324) Polygon(h, pts.data(), int(n));
        else Polyline(h, pts.data(), int(n));
        break;
      }
      case 0x0521: {
        size_t n = std::min<size_t>(U(0), (np - 1) * 2);
        size_t after = 1 + (n + 1) / 2;
        std::string s(reinterpret_cast<const char *>(pb + 2), n);
        TextOut(h, P(after + 1), P(after), s.data(), int(n));
        break;
      }
      case 0x0A32: {  // ExtTextOut: y, x, count, options, [rect], text
        size_t n = U(2);
        size_t text_at = (U(3) & 0x06) ? 8 : 4;
        if (text_at + (n + 1) / 2 > np) break;
        std::string s(reinterpret_cast<const char *>(pb + 2 * text_at), n);
        TextOut(h, P(1), P(0), s.data(), int(n));
        break;
      }
      case 0x02FA: {
        LOGPEN lp{UINT(U(0)), POINT{P(1), P(2)}, color(3)};
        take_slot(CreatePenIndirect(&lp));
        break;
      }
      case 0x02FC: {
        LOGBRUSH lb{UINT(U(0)), color(1), P(3)};
        take_slot(CreateBrushIndirect(&lb));
        break;
      }
      case 0x02FB: {
        LOGFONT lf{};
        if (np * 2 >= 18) {
          lf.lfHeight = int16_t(P(0));
          lf.lfWidth = int16_t(P(1));
          lf.lfEscapement = int16_t(P(2));
          lf.lfOrientation = int16_t(P(3));
          lf.lfWeight = int16_t(P(4));
          const uint8_t *b = pb + 10;
          lf.lfItalic = b[0];
          lf.lfUnderline = b[1];
          lf.lfStrikeOut = b[2];
          lf.lfCharSet = b[3];
          lf.lfOutPrecision = b[4];
          lf.lfClipPrecision = b[5];
          lf.lfQuality = b[6];
          lf.lfPitchAndFamily = b[7];
          std::memcpy(lf.lfFaceName, pb + 18, std::min<size_t>(LF_FACESIZE - 1, np * 2 - 18));
        }
        take_slot(CreateFontIndirect(&lf));
        break;
      }
      case 0x00F7:  // CreatePalette
      case 0x01F9:  // CreatePatternBrush
      case 0x0142:  // DIBCreatePatternBrush
      case 0x06FF:  // CreateRegion
        take_slot(function == 0x0142 || function == 0x01F9 ? CreateSolidBrush(RGB(128, 128, 128)) : 0);
        break;
      case 0x012D:
        if (U(0) < table.size() && table[U(0)] != 0xFFFF) SelectObject(h, table[U(0)]);
        break;
      case 0x01F0:
        if (U(0) < table.size()) {
          // An object still selected is deleted once the DC lets it go.
          if (table[U(0)] != 0xFFFF && DeleteObject(table[U(0)]))
            made.erase(std::remove(made.begin(), made.end(), table[U(0)]), made.end());
          table[U(0)] = 0;
        }
        break;
      case 0x0F43: {  // StretchDIBits
        if (np < 11) break;
        size_t dib_bytes = (np - 11) * 2;
        QImage img = dib_to_image(pb + 22, dib_bytes);
        play_dib(h, img, P(10), P(9), P(8), P(7), P(6), P(5), P(4), P(3), color(0));
        break;
      }
      case 0x0B41: {  // DIBStretchBlt: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDst, xDst, DIB
        if (np < 10) break;
        QImage img = dib_to_image(pb + 20, (np - 10) * 2);
        play_dib(h, img, P(9), P(8), P(7), P(6), P(5), P(4), P(3), P(2), color(0));
        break;
      }
      default: break;
    }
  }
  if (gdi_dc_of(h)) {
    SelectObject(h, saved_pen);
    SelectObject(h, saved_brush);
    SelectObject(h, saved_font);
  }
  for (HGDIOBJ o : made) DeleteObject(o);
  return TRUE;
}
