// The clipboard: formats held in the process as global blocks, exchanged
// with the desktop's clipboard (QClipboard) outside the test mode.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/gdi_internal.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

struct clip_entry {
  UINT format;
  HANDLE data;
};

struct clip_state {
  std::vector<clip_entry> formats;  // in the order they were placed
  bool open = false;
  HWND open_by = 0;
  HWND owner = 0;
  bool changed = false;             // placed or emptied since the last open
  bool desktop_in_test = false;
  const QMimeData *published = nullptr;  // what we gave the desktop last (never read)
  bool seen = false;                // the desktop's clipboard was read ...
  bool seen_has_text = false;       // ... and then held text or not
  std::string seen_text;
};

clip_state &st() {
  static clip_state s;
  return s;
}

bool desktop_on() { return !pf_test_mode() || st().desktop_in_test; }

bool supported(UINT format) { return format == CF_TEXT || format == CF_METAFILEPICT; }

// Frees a format's block; a picture's metafile goes with it.
void free_data(UINT format, HANDLE data) {
  if (format == CF_METAFILEPICT && GlobalSize(data) >= sizeof(METAFILEPICT)) {
    METAFILEPICT mfp;
    std::memcpy(&mfp, GlobalLock(data), sizeof mfp);
    GlobalUnlock(data);
    if (mfp.hMF) DeleteMetaFile(mfp.hMF);
  }
  GlobalFree(data);
}

void free_all() {
  for (const clip_entry &e : st().formats) free_data(e.format, e.data);
  st().formats.clear();
}

clip_entry *find(UINT format) {
  for (clip_entry &e : st().formats)
    if (e.format == format) return &e;
  return nullptr;
}

// The text of a CF_TEXT block up to its NUL (or its end).
std::string block_text(HANDLE data) {
  DWORD n = GlobalSize(data);
  const char *p = static_cast<const char *>(GlobalLock(data));
  std::string s(p, strnlen(p, n));
  GlobalUnlock(data);
  return s;
}

HGLOBAL text_block(const std::string &s) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, DWORD(s.size() + 1));
  if (!g) return 0;
  std::memcpy(GlobalLock(g), s.c_str(), s.size() + 1);
  GlobalUnlock(g);
  return g;
}

// Desktop text (UTF-8, lines ending in LF) to code page 1252 with CR LF;
// characters 1252 cannot write become '?'.
std::string from_desktop(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t u = '?';
    size_t n = pf::utf8_decode_one(utf8, i, &u);
    if (n == 0) {
      n = 1;
      u = '?';
    }
    i += n;
    uint8_t b;
    if (u == 0) continue;
    if (u == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += pf::cp_from_unicode(pf::codepage::cp1252, u, &b) ? char(b) : '?';
  }
  return out;
}

// Code page 1252 with CR LF to desktop text (UTF-8 with LF).
std::string to_desktop(const std::string &text) {
  std::string t;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) t += text[i];
  return pf::cp_to_utf8(pf::codepage::cp1252, t);
}

// The picture played at screen resolution, for programs that read images.
QImage render_picture(HANDLE data) {
  if (GlobalSize(data) < sizeof(METAFILEPICT)) return {};
  METAFILEPICT mfp;
  std::memcpy(&mfp, GlobalLock(data), sizeof mfp);
  GlobalUnlock(data);
  if (!mfp.hMF || mfp.xExt <= 0 || mfp.yExt <= 0) return {};
  // The extents in 1/100 mm by mapping mode, then in screen pixels.
  double f = 1.0;
  bool y_up = true;
  int dpi = pf::screen_dpi();
  switch (mfp.mm) {
    case MM_TEXT: f = 2540.0 / dpi; y_up = false; break;
    case MM_LOMETRIC: f = 10.0; break;
    case MM_LOENGLISH: f = 25.4; break;
    case MM_HIENGLISH: f = 2.54; break;
    case MM_TWIPS: f = 2540.0 / 1440; break;
    case MM_HIMETRIC: break;
    default: y_up = false; break;
  }
  int w = std::clamp(int(mfp.xExt * f * dpi / 2540 + 0.5), 1, 4096);
  int h = std::clamp(int(mfp.yExt * f * dpi / 2540 + 0.5), 1, 4096);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(mem, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT r{0, 0, w, h};
  FillRect(mem, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  SaveDC(mem);
  SetMapMode(mem, MM_ANISOTROPIC);
  SetWindowOrg(mem, 0, 0);
  SetWindowExt(mem, mfp.xExt, mfp.yExt);
  SetViewportOrg(mem, 0, y_up ? h : 0);
  SetViewportExt(mem, w, y_up ? -h : h);
  PlayMetaFile(mem, mfp.hMF);
  RestoreDC(mem, -1);
  QImage out;
  if (pf::gdi_object *o = pf::gdi_obj(bmp, pf::GDI_BITMAP)) out = o->image->copy();
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return out;
}

// Reads the desktop's clipboard when another program changed it.
void import_from_desktop() {
  pf_qt_app();
  const QMimeData *m = QGuiApplication::clipboard()->mimeData();
  if (st().published && m == st().published) return;  // still ours
  bool has_text = m && m->hasText();
  std::string text = has_text ? m->text().toStdString() : std::string();
  // Seen already, and nobody changed it since.
  if (st().seen && !st().published && has_text == st().seen_has_text && text == st().seen_text) return;
  bool had = st().published || st().seen;
  st().published = nullptr;
  st().seen = true;
  st().seen_has_text = has_text;
  st().seen_text = text;
  if (!has_text && !had) return;  // an empty desktop clipboard at the first look
  free_all();
  if (has_text)
    if (HGLOBAL g = text_block(from_desktop(text))) st().formats.push_back({CF_TEXT, g});
}

void publish_to_desktop() {
  pf_qt_app();
  auto *md = new QMimeData;
  if (clip_entry *e = find(CF_TEXT)) md->setText(QString::fromStdString(to_desktop(block_text(e->data))));
  if (clip_entry *e = find(CF_METAFILEPICT)) {
    QImage img = render_picture(e->data);
    if (!img.isNull()) md->setImageData(img);
  }
  QGuiApplication::clipboard()->setMimeData(md);
  st().published = md;
  st().seen = false;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  if (st().open) return FALSE;
  if (desktop_on()) import_from_desktop();
  st().open = true;
  st().open_by = owner;
  st().changed = false;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!st().open) return FALSE;
  st().open = false;
  if (st().changed && desktop_on()) publish_to_desktop();
  st().changed = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!st().open) return FALSE;
  free_all();
  st().owner = st().open_by;
  st().changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!st().open || !data || !supported(format)) return 0;
  if (!GlobalLock(data)) return 0;  // not a global block
  GlobalUnlock(data);
  if (clip_entry *e = find(format)) {
    if (e->data != data) free_data(format, e->data);
    e->data = data;
  } else {
    st().formats.push_back({format, data});
  }
  st().changed = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!st().open) return 0;
  clip_entry *e = find(format);
  return e ? e->data : 0;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  // Closed, the desktop's clipboard may have changed since the last open
  // (menus ask this to enable Paste).
  if (!st().open && desktop_on()) import_from_desktop();
  return find(format) != nullptr;
}

UINT EnumClipboardFormats(UINT format) {
  if (!st().open) return 0;
  auto &f = st().formats;
  size_t i = 0;
  if (format != 0) {
    while (i < f.size() && f[i].format != format) ++i;
    if (i == f.size()) return 0;
    ++i;
  }
  return i < f.size() ? f[i].format : 0;
}

int CountClipboardFormats() { return int(st().formats.size()); }

HWND GetClipboardOwner() { return st().owner; }

void pf_clipboard_set_text(HWND owner, const std::string &text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  if (HGLOBAL g = text_block(text))
    if (!SetClipboardData(CF_TEXT, g)) GlobalFree(g);
  CloseClipboard();
}

std::string pf_clipboard_text() {
  bool was_open = st().open;
  if (!was_open && !OpenClipboard(0)) return {};
  HANDLE g = GetClipboardData(CF_TEXT);
  std::string s = g ? block_text(g) : std::string();
  if (!was_open) CloseClipboard();
  return s;
}

void pf_clipboard_reset() {
  free_all();
  st().open = false;
  st().open_by = st().owner = 0;
  st().changed = false;
  st().published = nullptr;
  st().seen = st().seen_has_text = false;
  st().seen_text.clear();
}

void pf_clipboard_desktop_set(bool on) { st().desktop_in_test = on; }
