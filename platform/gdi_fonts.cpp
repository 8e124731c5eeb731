// Fonts and text: the faces the system knows, realised from Liberation font
// files at pixel sizes, metrics, text extents, glyph drawing, EnumFonts and
// the OEM code page conversions.
//
// Faces. The classic Windows 3.1 faces are served by the Liberation fonts,
// loaded by file so that metrics are real and the same on every machine:
// "Helv", "MS Sans Serif", "System" and "Arial" by Liberation Sans; "Tms Rmn"
// and "Times New Roman" by Liberation Serif; "Courier", "Courier New" and
// "Terminal" by Liberation Mono. Any other face name goes to the font
// mapper: Liberation Mono for fixed pitch or the modern family, Liberation
// Serif for the roman family, Liberation Sans otherwise.
//
// Raster or scalable. As on Windows 3.1, "Arial", "Times New Roman" and
// "Courier New" are reported as TrueType (scalable) faces, and "Helv",
// "MS Sans Serif", "Tms Rmn", "Courier", "System" and "Terminal" as raster
// faces with the VGA size lists (8, 10, 12, 14, 18 and 24 points; "System"
// 10; "Terminal" 9 and 12, OEM character set), whose digitised aspect is the
// screen's resolution. A raster face is drawn at the size asked for (no
// snapping to the listed sizes), so text fits the same way on every device.
//
// Metrics. A font is realised at a whole pixel size (the em); ascent,
// descent and leading are the font's, rounded to pixels; each character's
// advance is its design advance rounded to a whole pixel, and a text's
// extent is the sum of its characters' advances (no kerning), as Windows
// measures. Liberation Mono has one advance for every character: tests that
// need exact widths use "Courier New".
//
// Drawing. Glyphs are filled from their outlines without antialiasing (one
// bit per pixel, like the raster fonts the system was made for), so text in
// the text colour has exact pixels and its cell box in the background colour
// (OPAQUE mode) is exactly the extent GetTextExtent reports.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QFontDatabase>
#include <QRawFont>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/printer_vector.h"
#include "platform/pf_internal.h"

namespace pf {

struct font_instance {
  QRawFont raw;
  QString file;  // the face file
  // The same face through Qt's font database, whose fonts a PDF embeds as
  // real text (made when a vector page first needs it).
  mutable QRawFont embeddable;
  mutable bool embeddable_made = false;
  int ppem = 0;
  int ascent = 0, descent = 0, leading = 0;
  int widths[256] = {};
  quint32 glyphs[256] = {};
  bool underline = false, strike = false, bold = false, italic = false;
  bool truetype = false, fixed = false;
  BYTE charset = ANSI_CHARSET;
  std::string face;  // the face name GetTextFace reports
};

namespace {

enum family { SANS, SERIF, MONO };

struct face_info {
  const char *name;
  family fam;
  bool truetype;
  BYTE charset;
  std::vector<int> sizes;  // raster faces: points
};

const std::vector<face_info> &faces() {
  static const std::vector<face_info> list = {
      {"Arial", SANS, true, ANSI_CHARSET, {}},
      {"Courier New", MONO, true, ANSI_CHARSET, {}},
      {"Times New Roman", SERIF, true, ANSI_CHARSET, {}},
      {"Courier", MONO, false, ANSI_CHARSET, {8, 10, 12, 14, 18, 24}},
      {"Helv", SANS, false, ANSI_CHARSET, {8, 10, 12, 14, 18, 24}},
      {"MS Sans Serif", SANS, false, ANSI_CHARSET, {8, 10, 12, 14, 18, 24}},
      {"System", SANS, false, ANSI_CHARSET, {10}},
      {"Terminal", MONO, false, OEM_CHARSET, {9, 12}},
      {"Tms Rmn", SERIF, false, ANSI_CHARSET, {8, 10, 12, 14, 18, 24}},
  };
  return list;
}

const face_info *find_face(const char *name) {
  for (const face_info &f : faces())
    if (strcasecmp(f.name, name) == 0) return &f;
  return nullptr;
}

QString font_file(family fam, bool bold, bool italic) {
  static const char *base[] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
  const char *style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  // An installed program carries its fonts in <prefix>/share/zelmorant-zav/fonts
  // beside <prefix>/bin; Debian's packages serve a build and a package.
  static const QString installed =
      QCoreApplication::applicationDirPath() + "/../share/zelmorant-zav/fonts/";
  for (const QString &dir : {installed, QString("/usr/share/fonts/truetype/liberation/"),
                             QString("/usr/share/fonts/truetype/liberation2/")}) {
    QString path = QString("%1%2-%3.ttf").arg(dir, base[fam], style);
    if (QFile::exists(path)) return path;
  }
  return QString();
}

// The realised fonts, kept while the application object lives: its end
// takes Qt's font engines with it, so the program entry empties the cache
// first (font_cache_release). The map itself is never destroyed, since at the
// process's exit Qt's globals may be gone before it.
typedef std::map<std::tuple<int, bool, bool, int, bool, bool, BYTE, std::string>,
                 std::unique_ptr<font_instance>>
    font_cache;
font_cache &g_fonts = *new font_cache;

// The ppem at which the font's cell (ascent + descent) is cell pixels.
int ppem_for_cell(family fam, bool bold, bool italic, int cell) {
  QRawFont probe(font_file(fam, bold, italic), 1000, QFont::PreferNoHinting);
  if (!probe.isValid()) return cell;
  double k = (probe.ascent() + probe.descent()) / 1000.0;
  return std::max(1, int(std::lround(cell / k)));
}

}  // namespace

void font_cache_release() { g_fonts.clear(); }

// The font of the LOGFONT realised for a device where logical heights
// become heights * num / den pixels.
const font_instance *realize_font(const LOGFONT &lf, int64_t num, int64_t den) {
  pf_qt_app();
  char name[LF_FACESIZE + 1] = {};
  std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
  const face_info *fi = find_face(name);
  family fam = fi ? fi->fam
               : ((lf.lfPitchAndFamily & 0x03) == 1 || (lf.lfPitchAndFamily & 0xF0) == 0x30) ? MONO
               : (lf.lfPitchAndFamily & 0xF0) == 0x10 ? SERIF
                                                       : SANS;
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  int64_t h = den ? std::llabs(int64_t(lf.lfHeight) * num) / std::llabs(den) : 0;
  h = std::clamp<int64_t>(h, 0, 2000);
  int ppem = lf.lfHeight < 0   ? int(std::max<int64_t>(1, h))
             : lf.lfHeight > 0 ? ppem_for_cell(fam, bold, italic, int(std::max<int64_t>(1, h)))
                               : ppem_for_cell(fam, bold, italic, 16);
  BYTE charset = fi ? fi->charset : lf.lfCharSet == OEM_CHARSET ? OEM_CHARSET : ANSI_CHARSET;
  std::string face = fi ? fi->name : fam == MONO ? "Courier New" : fam == SERIF ? "Times New Roman" : "Arial";
  auto key = std::make_tuple(int(fam), bold, italic, ppem, lf.lfUnderline != 0, lf.lfStrikeOut != 0,
                             charset, face);
  auto it = g_fonts.find(key);
  if (it != g_fonts.end()) return it->second.get();
  auto f = std::make_unique<font_instance>();
  f->file = font_file(fam, bold, italic);
  f->raw = QRawFont(f->file, ppem, QFont::PreferNoHinting);
  f->ppem = ppem;
  f->underline = lf.lfUnderline != 0;
  f->strike = lf.lfStrikeOut != 0;
  f->bold = bold;
  f->italic = italic;
  f->truetype = fi ? fi->truetype : true;
  f->fixed = fam == MONO;
  f->charset = charset;
  f->face = face;
  if (f->raw.isValid()) {
    f->ascent = int(std::lround(f->raw.ascent()));
    f->descent = int(std::lround(f->raw.descent()));
    f->leading = int(std::lround(f->raw.leading()));
    codepage cp = charset == OEM_CHARSET ? codepage::cp850 : codepage::cp1252;
    for (int c = 0; c < 256; ++c) {
      QString s = QString::fromUcs4(std::u32string(1, cp_to_unicode(cp, uint8_t(c))).data(), 1);
      QList<quint32> g = f->raw.glyphIndexesForString(s);
      f->glyphs[c] = g.isEmpty() ? 0 : g[0];
      QList<QPointF> adv = f->raw.advancesForGlyphIndexes(QList<quint32>{f->glyphs[c]},
                                                          QRawFont::UseDesignMetrics);
      f->widths[c] = adv.isEmpty() ? 0 : int(std::lround(adv[0].x()));
    }
  } else {
    // No font file: a fixed cell so that layout still works.
    f->ascent = ppem * 4 / 5;
    f->descent = ppem - f->ascent;
    for (int &w : f->widths) w = std::max(1, ppem / 2);
  }
  const font_instance *out = f.get();
  g_fonts.emplace(key, std::move(f));
  return out;
}

const font_instance *dc_font(gdi_dc *dc) {
  gdi_object *o = gdi_obj(dc->st.font, GDI_FONT);
  LOGFONT lf{};
  if (o) lf = o->font;
  const dc_state &st = dc->st;
  bool scaled = st.map_mode != MM_TEXT && dc->kind != DC_METAFILE;
  return realize_font(lf, scaled ? st.viewport_ext.y() : 1, scaled ? st.window_ext.y() : 1);
}

int font_char_width(const font_instance *f, uint8_t c) { return f->widths[c]; }

int font_text_width(const font_instance *f, const char *text, int count) {
  int w = 0;
  for (int i = 0; i < count; ++i) w += f->widths[uint8_t(text[i])];
  return w;
}

void font_metrics(const font_instance *f, TEXTMETRIC *tm) {
  *tm = TEXTMETRIC{};
  tm->tmAscent = int16_t(f->ascent);
  tm->tmDescent = int16_t(f->descent);
  tm->tmHeight = int16_t(f->ascent + f->descent);
  tm->tmInternalLeading = int16_t(std::max(0, f->ascent + f->descent - f->ppem));
  tm->tmExternalLeading = int16_t(f->leading);
  tm->tmAveCharWidth = int16_t(f->widths[uint8_t('x')]);
  int maxw = 0;
  for (int c = 32; c < 256; ++c) maxw = std::max(maxw, f->widths[c]);
  tm->tmMaxCharWidth = int16_t(maxw);
  tm->tmWeight = int16_t(f->bold ? FW_BOLD : FW_NORMAL);
  tm->tmItalic = f->italic;
  tm->tmUnderlined = f->underline;
  tm->tmStruckOut = f->strike;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = 128;
  tm->tmBreakChar = 32;
  tm->tmPitchAndFamily = BYTE((f->fixed ? 0 : TMPF_FIXED_PITCH) | (f->truetype ? TMPF_TRUETYPE : 0));
  tm->tmCharSet = f->charset;
  tm->tmDigitizedAspectX = int16_t(screen_dpi());
  tm->tmDigitizedAspectY = int16_t(screen_dpi());
}

void font_draw_text(gdi_dc *dc, int x, int y, const char *text, int count, int width) {
  const font_instance *f = dc_font(dc);
  int height = f->ascent + f->descent;
  QRect cell(x, y, width, height);
  QRegion clip = dc_device_clip(dc);
  QRect box = cell & clip.boundingRect().translated(-dc->origin);
  if (box.isEmpty()) return;
  vector_note_text(dc, f, x, y, text, count, width);
  if (dc->st.bk_mode == OPAQUE) {
    std::vector<uint8_t> all(size_t(box.width()) * box.height(), 1);
    raster_apply(dc, box, all, dc->st.bk_color, R2_COPYPEN);
  }
  // The glyphs filled without antialiasing into a coverage image of the cell.
  QImage cov(cell.size(), QImage::Format_ARGB32_Premultiplied);
  cov.fill(Qt::transparent);
  QPainter p(&cov);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  int pen = 0;
  for (int i = 0; i < count && f->raw.isValid(); ++i) {
    uint8_t c = uint8_t(text[i]);
    QPainterPath path = f->raw.pathForGlyph(f->glyphs[c]).translated(pen, f->ascent);
    // Filled without antialiasing, a stroke thinner than a pixel may cover
    // no pixel centre and vanish (the underscore, a thin stem at small
    // sizes): such a glyph is drawn as its box snapped to whole pixels, at
    // least one wide and high.
    const QRectF b = path.boundingRect();
    if (!b.isEmpty() && (b.width() < 1.0 || b.height() < 1.0)) {
      const int left = int(std::floor(b.width() < 1.0 ? b.center().x() : b.left() + 0.5));
      const int top = int(std::floor(b.height() < 1.0 ? b.center().y() : b.top() + 0.5));
      const int w = b.width() < 1.0 ? 1 : std::max(1, int(std::lround(b.right())) - left);
      const int h = b.height() < 1.0 ? 1 : std::max(1, int(std::lround(b.bottom())) - top);
      p.fillRect(QRect(left, top, w, h), Qt::black);
    } else {
      p.drawPath(path);
    }
    pen += f->widths[c];
  }
  if (f->raw.isValid() && (f->underline || f->strike)) {
    int thick = std::max(1, int(std::lround(f->raw.lineThickness())));
    if (f->underline) {
      int uy = f->ascent + std::max(1, int(std::lround(f->raw.underlinePosition())));
      p.fillRect(QRect(0, std::min(uy, height - thick), pen, thick), Qt::black);
    }
    if (f->strike) p.fillRect(QRect(0, f->ascent - int(std::lround(f->raw.xHeight() / 2)), pen, thick), Qt::black);
  }
  p.end();
  std::vector<uint8_t> bits(size_t(box.width()) * box.height(), 0);
  for (int yy = box.top(); yy <= box.bottom(); ++yy) {
    const QRgb *row = reinterpret_cast<const QRgb *>(cov.constScanLine(yy - y));
    for (int xx = box.left(); xx <= box.right(); ++xx)
      if (qAlpha(row[xx - x]) >= 128) bits[size_t(yy - box.top()) * box.width() + (xx - box.left())] = 1;
  }
  raster_apply(dc, box, bits, dc->st.text_color, R2_COPYPEN);
}

void vector_note_text(gdi_dc *dc, const font_instance *f, int x, int y, const char *text, int count,
                      int width) {
  vector_page *v = dc_vector_page(dc);
  if (!v || v->raster || !f->raw.isValid()) return;
  // The glyphs of the page image, at the same places: real text in the
  // page's embedded font.
  vector_op op;
  op.kind = vector_op::TEXT;
  op.clip = dc_device_clip(dc).translated(-dc->origin);
  op.opaque = dc->st.bk_mode == OPAQUE;
  op.cell = QRectF(x, y, width, f->ascent + f->descent);
  op.back = QColor(GetRValue(dc->st.bk_color), GetGValue(dc->st.bk_color), GetBValue(dc->st.bk_color));
  op.color = QColor(GetRValue(dc->st.text_color), GetGValue(dc->st.text_color), GetBValue(dc->st.text_color));
  QList<quint32> glyphs;
  QList<QPointF> positions;
  int pen = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = uint8_t(text[i]);
    glyphs.push_back(f->glyphs[c]);
    positions.push_back(QPointF(pen, f->ascent));
    pen += f->widths[c];
  }
  if (!f->embeddable_made) {
    f->embeddable_made = true;
    static std::map<QString, QString> families;  // face file -> its family in the database
    auto it = families.find(f->file);
    if (it == families.end()) {
      QStringList names = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(f->file));
      it = families.emplace(f->file, names.isEmpty() ? QString() : names.first()).first;
    }
    if (!it->second.isEmpty()) {
      QFont qf(it->second);
      qf.setPixelSize(f->ppem);
      qf.setBold(f->bold);
      qf.setItalic(f->italic);
      qf.setHintingPreference(QFont::PreferNoHinting);
      qf.setStyleStrategy(QFont::NoFontMerging);
      QRawFont rf = QRawFont::fromFont(qf);
      if (rf.isValid() && rf.familyName() == f->raw.familyName() && rf.styleName() == f->raw.styleName())
        f->embeddable = rf;
    }
  }
  op.run.setRawFont(f->embeddable.isValid() ? f->embeddable : f->raw);
  op.run.setGlyphIndexes(glyphs);
  op.run.setPositions(positions);
  op.at = QPointF(x, y);
  int thick = std::max(1, int(std::lround(f->raw.lineThickness())));
  int height = f->ascent + f->descent;
  if (f->underline) {
    int uy = f->ascent + std::max(1, int(std::lround(f->raw.underlinePosition())));
    op.lines.push_back(QRectF(x, y + std::min(uy, height - thick), pen, thick));
  }
  if (f->strike) op.lines.push_back(QRectF(x, y + f->ascent - int(std::lround(f->raw.xHeight() / 2)), pen, thick));
  v->ops.push_back(std::move(op));
}

}  // namespace pf

using namespace pf;

namespace {

// Device width back to logical units of the DC.
int to_logical_x(gdi_dc *dc, int w) {
  const dc_state &st = dc->st;
  if (st.map_mode == MM_TEXT || dc->kind == DC_METAFILE || st.viewport_ext.x() == 0) return w;
  return int(std::llabs(int64_t(w) * st.window_ext.x() / st.viewport_ext.x()));
}

int to_logical_y(gdi_dc *dc, int h) {
  const dc_state &st = dc->st;
  if (st.map_mode == MM_TEXT || dc->kind == DC_METAFILE || st.viewport_ext.y() == 0) return h;
  return int(std::llabs(int64_t(h) * st.window_ext.y() / st.viewport_ext.y()));
}

int text_len(LPCSTR text, int count) {
  if (!text) return 0;
  return count < 0 ? int(std::strlen(text)) : count;
}

// The width in device pixels of text with tabs expanded (stops in device
// pixels from origin; none: every 8 average widths).
int tabbed_width(const font_instance *f, const char *text, int n, int ntabs, const int *tabs,
                 int start, std::vector<int> *positions) {
  int x = start;
  int every = 8 * std::max(1, f->widths[uint8_t('x')]);
  for (int i = 0; i < n; ++i) {
    if (positions) positions->push_back(x);
    uint8_t c = uint8_t(text[i]);
    if (c != '\t') {
      x += f->widths[c];
      continue;
    }
    int next = 0;
    bool found = false;
    for (int k = 0; k < ntabs && tabs; ++k)
      if (tabs[k] > x) {
        next = tabs[k];
        found = true;
        break;
      }
    if (!found) {
      int step = ntabs == 1 && tabs && tabs[0] > 0 ? tabs[0] : every;
      next = (x / step + 1) * step;
    }
    x = next;
  }
  return x - start;
}

// Draws text (device units) honouring the alignment; returns its width.
int draw_text(HDC h, int x, int y, LPCSTR text, int n, int ntabs, const int *tabs) {
  gdi_dc *dc = gdi_dc_of(h);
  const font_instance *f = dc_font(dc);
  bool update_cp = dc->st.text_align & TA_UPDATECP;
  QPoint d = update_cp ? lp_to_dp(dc->st, dc->st.pos.x(), dc->st.pos.y()) : lp_to_dp(dc->st, x, y);
  std::vector<int> pos;
  int w = tabbed_width(f, text, n, ntabs, tabs, 0, &pos);
  UINT horiz = dc->st.text_align & 6, vert = dc->st.text_align & 24;
  int left = horiz == TA_CENTER ? d.x() - w / 2 : horiz == TA_RIGHT ? d.x() - w : d.x();
  int top = vert == TA_BASELINE ? d.y() - f->ascent : vert == TA_BOTTOM ? d.y() - (f->ascent + f->descent) : d.y();
  if (dc_image(dc)) {
    // Tabs are blank advances: the background box first (opaque mode), then
    // the runs between the tabs without one.
    int saved = dc->st.bk_mode;
    if (saved == OPAQUE) font_draw_text(dc, left, top, "", 0, w);
    dc->st.bk_mode = TRANSPARENT;
    for (int i = 0; i < n;) {
      int j = i;
      while (j < n && text[j] != '\t') ++j;
      if (j > i) font_draw_text(dc, left + pos[i], top, text + i, j - i, font_text_width(f, text + i, j - i));
      i = j + 1;
    }
    dc->st.bk_mode = saved;
  }
  if (update_cp && horiz == TA_LEFT) {
    QPoint l = dp_to_lp(dc->st, d.x() + w, d.y());
    dc->st.pos = l;
  }
  return w;
}

}  // namespace

BOOL TextOut(HDC h, int x, int y, LPCSTR text, int count) {
  gdi_dc *dc = gdi_dc_of(h);
  int n = text_len(text, count);
  if (!dc) return FALSE;
  if (dc->kind == DC_METAFILE) {
    mf_rec_text(dc, x, y, text, n);
    return TRUE;
  }
  // TextOut draws tabs as characters: no tab expansion.
  const font_instance *f = dc_font(dc);
  bool update_cp = dc->st.text_align & TA_UPDATECP;
  QPoint d = update_cp ? lp_to_dp(dc->st, dc->st.pos.x(), dc->st.pos.y()) : lp_to_dp(dc->st, x, y);
  int w = font_text_width(f, text, n);
  UINT horiz = dc->st.text_align & 6, vert = dc->st.text_align & 24;
  int left = horiz == TA_CENTER ? d.x() - w / 2 : horiz == TA_RIGHT ? d.x() - w : d.x();
  int top = vert == TA_BASELINE ? d.y() - f->ascent : vert == TA_BOTTOM ? d.y() - (f->ascent + f->descent) : d.y();
  if (dc_image(dc) && n > 0) font_draw_text(dc, left, top, text, n, w);
  if (update_cp && horiz == TA_LEFT) dc->st.pos = dp_to_lp(dc->st, d.x() + w, d.y());
  return TRUE;
}

LONG TabbedTextOut(HDC h, int x, int y, LPCSTR text, int count, int ntabs, const int *tabs,
                   int tab_origin) {
  gdi_dc *dc = gdi_dc_of(h);
  int n = text_len(text, count);
  if (!dc) return 0;
  if (dc->kind == DC_METAFILE) {
    mf_rec_text(dc, x, y, text, n);
    return 0;
  }
  int w = draw_text(h, x, y, text, n, ntabs, tabs);
  const font_instance *f = dc_font(dc);
  return MAKELONG(WORD(to_logical_x(dc, w)), WORD(to_logical_y(dc, f->ascent + f->descent)));
}

DWORD GetTabbedTextExtent(HDC h, LPCSTR text, int count, int ntabs, const int *tabs) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc) return 0;
  const font_instance *f = dc_font(dc);
  int w = tabbed_width(f, text, text_len(text, count), ntabs, tabs, 0, nullptr);
  return DWORD(MAKELONG(WORD(to_logical_x(dc, w)), WORD(to_logical_y(dc, f->ascent + f->descent))));
}

DWORD GetTextExtent(HDC h, LPCSTR text, int count) {
  SIZE s{0, 0};
  if (!GetTextExtentPoint(h, text, count, &s)) return 0;
  return DWORD(MAKELONG(WORD(s.cx), WORD(s.cy)));
}

BOOL GetTextExtentPoint(HDC h, LPCSTR text, int count, SIZE *size) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !size) return FALSE;
  const font_instance *f = dc_font(dc);
  size->cx = to_logical_x(dc, font_text_width(f, text, text_len(text, count)));
  size->cy = to_logical_y(dc, f->ascent + f->descent);
  return TRUE;
}

BOOL GetCharWidth(HDC h, UINT first, UINT last, int *widths) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !widths || first > last || last > 255) return FALSE;
  const font_instance *f = dc_font(dc);
  for (UINT c = first; c <= last; ++c) widths[c - first] = to_logical_x(dc, f->widths[c]);
  return TRUE;
}

BOOL GetTextMetrics(HDC h, TEXTMETRIC *tm) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !tm) return FALSE;
  font_metrics(dc_font(dc), tm);
  return TRUE;
}

int GetTextFace(HDC h, int size, LPSTR face) {
  gdi_dc *dc = gdi_dc_of(h);
  if (!dc || !face || size <= 0) return 0;
  const std::string &name = dc_font(dc)->face;
  int n = std::min(int(name.size()), size - 1);
  std::memcpy(face, name.data(), size_t(n));
  face[n] = 0;
  return n;
}

int EnumFonts(HDC h, LPCSTR face, FONTENUMPROC proc, LPARAM data) {
  if (!gdi_dc_of(h) || !proc) return 0;
  int dpi = screen_dpi();
  int result = 0;
  auto call = [&](const face_info &fi, int points) {
    LOGFONT lf{};
    lf.lfHeight = int16_t(-((points * dpi + 36) / 72));
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = fi.charset;
    std::strncpy(lf.lfFaceName, fi.name, LF_FACESIZE - 1);
    const font_instance *f = realize_font(lf, 1, 1);
    TEXTMETRIC tm;
    font_metrics(f, &tm);
    lf.lfHeight = tm.tmHeight;
    result = proc(&lf, &tm, fi.truetype ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE, data);
    return result != 0;
  };
  if (!face) {
    for (const face_info &fi : faces())
      if (!call(fi, fi.sizes.empty() ? 12 : fi.sizes.front())) break;
    return result;
  }
  const face_info *fi = find_face(face);
  if (!fi) return 0;
  if (fi->truetype) {
    call(*fi, 12);
    return result;
  }
  for (int pt : fi->sizes)
    if (!call(*fi, pt)) break;
  return result;
}

void AnsiToOemBuff(LPCSTR src, LPSTR dst, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    uint8_t out;
    if (!cp_from_unicode(codepage::cp850, cp_to_unicode(codepage::cp1252, uint8_t(src[i])), &out)) out = '?';
    dst[i] = char(out);
  }
}

void AnsiToOem(LPCSTR src, LPSTR dst) { AnsiToOemBuff(src, dst, UINT(std::strlen(src)) + 1); }

void OemToAnsi(LPCSTR src, LPSTR dst) {
  size_t n = std::strlen(src) + 1;
  for (size_t i = 0; i < n; ++i) {
    uint8_t out;
    if (!cp_from_unicode(codepage::cp1252, cp_to_unicode(codepage::cp850, uint8_t(src[i])), &out)) out = '_';
    dst[i] = char(out);
  }
}

LPSTR AnsiNext(LPCSTR p) {
  if (!p) return nullptr;
  return const_cast<LPSTR>(*p ? p + 1 : p);
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR p) {
  if (!p) return nullptr;
  return const_cast<LPSTR>(start && p > start ? p - 1 : p);
}
