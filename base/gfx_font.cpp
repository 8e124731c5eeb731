// The font side that the drawing contexts stand on: the standard fonts, the
// screen's scales at start, LOGFONTs for a device, metrics in world units,
// and setting and selecting a context's font.
#include "base/gfx_font.h"

#include <cstring>

#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/prn.h"
#include "platform/kernel.h"
#include "platform/user.h"

// Turns font records into GDI fonts and measures them, by way of a LOGFONT and the font's
// TEXTMETRIC. gfx_fonts_init has to run first, since gfx_font_logfont reads the screen's scale and
// font list. A context holds two records, current and previous, but owns one GDI font, and bit 0
// of font_byte says whether that font is the current record's. gfx_set_font changes the records
// and the bit; gfx_dc_select_current_font creates the GDI font when the bit is clear.
gfx_font gfx_font_default = {"Helv", 8, 0, 0, 0, 0, 0, 0, 0};
gfx_font gfx_font_item = {"Helv", 8, 0, 0, 0, 0, 0, 0, 0};
gfx_font gfx_font_bold = {"Helv", 8, GFX_FONT_BOLD, 0, 0, 0, 0, 0, 0};
gfx_font gfx_font_report = {"Helv", 8, 0, 0, 0, 0, 0, 0, 0};

namespace {

HFONT g_default_hfont = 0;  // the default font realised for the screen

bool windows_310_or_later() {
  // Windows 3.10 gives 0x0A03 in the low word: major 3 in the low byte, minor 10 in the next.
  DWORD v = GetVersion();
  unsigned major = v & 0xFF, minor = (v >> 8) & 0xFF;
  return major > 3 || (major == 3 && minor >= 10);
}

// Metrics are left out, because a caller's record may hold none yet or those of another device.
bool same_font(const gfx_font *a, const gfx_font *b) {
  return std::strncmp(a->face, b->face, sizeof a->face) == 0 && a->size == b->size &&
         a->style == b->style;
}

}  // namespace

void gfx_dc_select_current_font(gfx_dc *dc) {
  if (dc->font_byte & 1) return;
  LOGFONT lf;
  gfx_font_logfont(&dc->font, gfx_dc_printer(dc), dc->device_scale_y, &lf);
  HFONT f = CreateFontIndirect(&lf);
  // The new font goes in before the old one is deleted, as GDI does not delete a font still
  // selected in a device context.
  SelectObject(dc->device, f);
  if (dc->own_font) DeleteObject(dc->own_font);
  dc->own_font = f;
  dc->font_byte |= 1;
}

void gfx_fonts_init() {
  // A new run of the graphics side: the printing side syncs WIN.INI's
  // printers again at its first read, and printer contexts get the abort
  // procedure.
  prn_devices_new_run();
  gfx_abort_proc = PRINTPROC;
  HDC screen = GetDC(0);
  gfx_scale_from_logpixels(&gfx_screen_scale, GetDeviceCaps(screen, LOGPIXELSX),
                           GetDeviceCaps(screen, LOGPIXELSY));
  const char *face = windows_310_or_later() ? "Arial" : "Helv";
  for (gfx_font *f : {&gfx_font_default, &gfx_font_report, &gfx_font_item})
    std::strncpy(f->face, face, sizeof f->face);
  TEXTMETRIC tm{};
  GetTextMetrics(screen, &tm);  // the system font, selected by default
  gfx_non_ansi_system_font = tm.tmCharSet != ANSI_CHARSET;
  if (gfx_non_ansi_system_font) {
    gfx_font f{};
    GetTextFace(screen, sizeof f.face, f.face);
    uint16_t px = uint16_t(tm.tmHeight - tm.tmInternalLeading);
    uint16_t ly = uint16_t(gfx_screen_scale.logpixels_y);
    // The inverse of the points-to-pixels step in gfx_font_logfont, rounded to nearest: height 16
    // with leading 3 is 13 pixels, and at 96 per inch (936 + 48) / 96 gives 10 points.
    f.size = int16_t(uint16_t(uint16_t(px * 72u + ly / 2u) / ly));
    gfx_font_default = gfx_font_item = gfx_font_bold = gfx_font_report = f;
  }
  if (gfx_screen_font_list) mm_free(gfx_screen_font_list, 1);
  gfx_screen_font_list = 0;
  gfx_screen_font_list = gfx_font_list_build(screen, 0);
  if (g_default_hfont) DeleteObject(g_default_hfont);
  LOGFONT lf;
  gfx_font_logfont(&gfx_font_default, 0, gfx_screen_scale.device_y, &lf);
  g_default_hfont = CreateFontIndirect(&lf);
  // Only the default font is measured here. The old font goes back before the release, so
  // g_default_hfont is no longer selected and can be deleted later.
  HGDIOBJ old = SelectObject(screen, g_default_hfont);
  gfx_font_metrics(screen, gfx_screen_scale.world_x, gfx_screen_scale.world_y, &gfx_font_default);
  SelectObject(screen, old);
  ReleaseDC(0, screen);
}

void gfx_fonts_term() {
  gfx_abort_proc = nullptr;
  if (g_default_hfont) DeleteObject(g_default_hfont);
  g_default_hfont = 0;
  if (gfx_screen_font_list) mm_free(gfx_screen_font_list, 1);
  gfx_screen_font_list = 0;
}

void gfx_font_logfont(const gfx_font *font, int32_t printer, fix16 s, LOGFONT *out) {
  std::memset(out, 0, sizeof *out);
  // 8 points at 96 per inch give (768 + 36) / 72 = 11 screen pixels. world_y turns them into world
  // units and s into device pixels, so a device scale three times the screen's gives about 33. The
  // minus sign asks GDI for the character height without internal leading.
  uint16_t p = uint16_t((uint16_t(font->size) * uint16_t(gfx_screen_scale.logpixels_y) + 36u) / 72u);
  out->lfHeight = int16_t(-fix_mul(p, fix_mul(gfx_screen_scale.world_y, s)));
  std::memcpy(out->lfFaceName, font->face, strnlen(font->face, LF_FACESIZE - 1));
  out->lfWeight = (font->style & GFX_FONT_BOLD) ? FW_BOLD : FW_NORMAL;
  out->lfItalic = (font->style & GFX_FONT_ITALIC) ? 1 : 0;
  out->lfUnderline = (font->style & GFX_FONT_UNDERLINE) ? 1 : 0;
  out->lfStrikeOut = (font->style & GFX_FONT_STRIKEOUT) ? 1 : 0;
  // The first list holding the face decides: the screen's, then the
  // printer's own.
  uint16_t flags = 0;
  // A face in neither list keeps the zeroed lfCharSet, which is ANSI_CHARSET.
  if (gfx_font_list_find(gfx_screen_font_list, font->face, &flags) ||
      gfx_printer_font_find(printer, font->face, &flags))
    out->lfCharSet = (flags & GFX_FONT_LIST_NO_ANSI) ? OEM_CHARSET : ANSI_CHARSET;
}

void gfx_font_metrics(HDC dc, fix16 wx, fix16 wy, gfx_font *font) {
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  font->ascent = fix_mul(tm.tmAscent, wy);
  font->descent = fix_mul(tm.tmDescent, wy);
  // A sixteenth of the height plus one pixel: a height of 16 gives 2.
  font->extra = fix_mul((tm.tmHeight >> 4) + 1, wy);
  font->max_width = fix_mul(tm.tmMaxCharWidth, wx);
  font->line_height = font->ascent + font->descent + font->extra;
  font->oem = tm.tmCharSet == OEM_CHARSET ? 1 : 0;
}

void gfx_font_set(gfx_font *font, const char *face, int32_t size_and_style) {
  std::memset(font, 0, sizeof *font);
  std::strncpy(font->face, face, sizeof font->face - 1);
  font->size = int16_t(uint32_t(size_and_style) & 0xFFFF);
  font->style = uint16_t(uint32_t(size_and_style) >> 16);
}

void gfx_get_font(int32_t handle, gfx_font *font) { *font = gfx_dc_lock(handle)->font; }

void gfx_set_font(int32_t handle, gfx_font *font) {
  gfx_font wanted = *font;
  {
    gfx_dc_lock dc(handle);
    if (same_font(&wanted, &dc->font)) {
      *font = dc->font;
      return;
    }
    dc->change_mask |= 1u << GFX_GROUP_FONT;
    if (same_font(&wanted, &dc->previous_font)) {
      gfx_font t = dc->font;
      dc->font = dc->previous_font;
      dc->previous_font = t;
      // Flipped, not cleared, since either record may be the realised one. With B selected and A
      // previous, swapping to A clears the bit, so the next select creates A; swapping back before
      // that sets it again and B is used as it is.
      dc->font_byte ^= 1;
      *font = dc->font;
      return;
    }
    dc->previous_font = dc->font;
    dc->font = wanted;
    dc->font_byte &= uint8_t(~1u);
  }
  gfx_dc_select_font(handle);
  gfx_dc_lock dc(handle);
  if (dc->kind == GFX_KIND_METAFILE) {
    // A metafile has no metrics of its own: the desktop's measure it.
    if (gfx_desktop_dc && gfx_desktop_dc != handle) {
      gfx_font m = wanted;
      // This recursion ends after one step, because the desktop context itself takes the other
      // branch. It leaves the wanted font current on the desktop context too.
      gfx_set_font(gfx_desktop_dc, &m);
      dc->font = m;
    } else {
      // No desktop context yet: the screen measures as the desktop would.
      HDC screen = GetDC(0);
      LOGFONT lf;
      gfx_font_logfont(&wanted, 0, gfx_screen_scale.device_y, &lf);
      HFONT f = CreateFontIndirect(&lf);
      HGDIOBJ old = SelectObject(screen, f);
      gfx_font_metrics(screen, gfx_screen_scale.world_x, gfx_screen_scale.world_y, &dc->font);
      SelectObject(screen, old);
      DeleteObject(f);
      ReleaseDC(0, screen);
    }
  } else if (dc->device) {
    gfx_font_metrics(dc->device, dc->world_scale_x, dc->world_scale_y, &dc->font);
  }
  *font = dc->font;
}

void gfx_dc_select_font(int32_t handle) {
  bool attach = false;
  {
    gfx_dc_lock dc(handle);
    if (!dc->device) attach = dc->kind == GFX_KIND_WINDOW;
    else gfx_dc_select_current_font(dc.dc);
  }
  if (attach) fw_select_context(handle);
}
