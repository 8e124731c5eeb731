// GDI: device contexts, drawing objects, drawing state, primitives, text,
// bitmaps and metafiles, as the system expects them of Windows 3.x.
//
// Device contexts come in four kinds here: memory DCs (CreateCompatibleDC)
// drawing into the bitmap selected in them, DCs over a window's back buffer
// (handed out by USER's GetDC and BeginPaint through gdi_internal.h),
// information contexts that only measure (CreateIC("DISPLAY")), and
// metafile DCs (CreateMetaFile) that record. Pixels are set by the GDI's own
// rasteriser on QImage bits with Windows' coverage rules: LineTo leaves out
// its last pixel; Rectangle, RoundRect and Ellipse leave out the right and
// bottom edges of their rectangle; an ellipse is a RoundRect with corners
// of its full size; Arc runs counter-clockwise; Polygon fills ALTERNATE.
// Every draw mode (ROP2) works on every pixel a primitive sets.
//
// Handles: pens, brushes, fonts, bitmaps and regions share one 16-bit
// table (ids below PF_STOCK_BASE are never used; the stock objects hold
// PF_STOCK_BASE + n); DCs have their own table, and
// metafiles theirs. Objects selected into a DC cannot be deleted
// (DeleteObject returns FALSE) so that no DC ever points at a freed object.
//
// Text: the system's texts are code page 1252 and are converted here. The
// classic faces are Liberation fonts loaded by file, so metrics are real and
// the same on every machine (see gdi_fonts.cpp for the faces, the raster
// size lists and how glyphs are drawn).
#pragma once

#include "platform/user.h"
#include "platform/win.h"

typedef HANDLE HGDIOBJ;
typedef HANDLE HDC;
typedef HANDLE HPEN;
typedef HANDLE HFONT;
typedef HANDLE HBITMAP;
typedef HANDLE HRGN;
typedef HANDLE HMETAFILE;
typedef HANDLE HPALETTE;

// ---- Stock objects -----------------------------------------------------------

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define PF_STOCK_OBJECT_COUNT 17
// GDI ids below this one are never handed out: a window class's background
// may be a system colour + 1 (COLOR_WINDOW + 1 ...), and those numbers must
// not name a real object. Stock object n has the id PF_STOCK_BASE + n.
#define PF_STOCK_BASE 32

// The handle of a stock object: stock objects hold the GDI ids from
// PF_STOCK_BASE on, in
// the order of their numbers; 0 for a number that names none.
HGDIOBJ GetStockObject(int object);

// ---- Colours and records -----------------------------------------------------

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

struct SIZE {
  LONG cx;
  LONG cy;
};

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

struct LOGPEN {
  UINT lopnStyle;   // PS_ (dashed styles draw solid)
  POINT lopnWidth;  // x: width in logical units; 0 is one pixel
  COLORREF lopnColor;
};

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2

struct LOGBRUSH {
  UINT lbStyle;  // BS_SOLID or BS_NULL (a hatched brush fills solid)
  COLORREF lbColor;
  int lbHatch;
};

#define LF_FACESIZE 32
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define FW_NORMAL 400
#define FW_BOLD 700

struct LOGFONT {
  int16_t lfHeight;  // < 0: character height (em) in logical units; > 0: cell height
  int16_t lfWidth;
  int16_t lfEscapement;
  int16_t lfOrientation;
  int16_t lfWeight;  // 700 and above draws bold
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

#define TMPF_FIXED_PITCH 0x01  // set for a variable-pitch font, as Windows has it
#define TMPF_TRUETYPE 0x04

struct TEXTMETRIC {
  int16_t tmHeight;
  int16_t tmAscent;
  int16_t tmDescent;
  int16_t tmInternalLeading;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
  int16_t tmMaxCharWidth;
  int16_t tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int16_t tmOverhang;
  int16_t tmDigitizedAspectX;
  int16_t tmDigitizedAspectY;
};

struct BITMAP {
  int bmType;
  int bmWidth;
  int bmHeight;
  int bmWidthBytes;
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void *bmBits;
};

struct METAFILEPICT {
  int16_t mm;
  int16_t xExt;
  int16_t yExt;
  HMETAFILE hMF;
};

// ---- Device contexts ---------------------------------------------------------

// A memory DC with a 1 x 1 bitmap of its own until a bitmap is selected.
// The argument is ignored (every DC is compatible with the screen).
HDC CreateCompatibleDC(HDC dc);
// "DISPLAY" only: a DC (or information context) of the screen. Drawing on
// it goes nowhere; it measures like the screen. Other drivers give 0.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode);
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode);
// Deletes a memory DC, an information context or an unclosed metafile DC
// (its recording is lost); the objects selected in it stay alive.
BOOL DeleteDC(HDC dc);

#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define DT_RASDISPLAY 1
#define DT_METAFILE 5
#define RC_BITBLT 0x0001
#define RC_STRETCHBLT 0x0800

// The screen is 96 dpi in test mode (the real screen's logical resolution
// otherwise), HORZRES/VERTRES the screen size, sizes in millimetres.
int GetDeviceCaps(HDC dc, int index);

// Saves the state (objects, colours, modes, mapping, clip, position);
// returns the new save level (1, 2, ...), 0 on failure.
int SaveDC(HDC dc);
// level > 0 restores that level, level < 0 the level that many saves back
// (-1 the last); the levels above it are dropped.
BOOL RestoreDC(HDC dc, int level);

// ---- Objects -----------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN *lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH *lb);
HFONT CreateFontIndirect(const LOGFONT *lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 BYTE italic, BYTE underline, BYTE strike_out, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT *r);
// A bitmap of the screen's format (32 bits), black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from bits of 1 or 32 bits per pixel (rows word-aligned for 1
// bit, as Windows lays them out); bits may be null (black).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits);
// A BITMAP resource (a device-independent bitmap of 1, 4, 8 or 24 bits);
// 0 when missing or unreadable.
HBITMAP LoadBitmap(HINSTANCE inst, LPCSTR name);

// Selects obj into dc and returns the object of that type it replaces (a
// region: SIMPLEREGION, the region is copied). A bitmap goes into memory
// DCs only, and into one at a time. 0 on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
// FALSE for a bad handle and for an object selected into a DC; stock
// objects are never deleted (TRUE).
BOOL DeleteObject(HGDIOBJ obj);
// Copies the object's record (LOGPEN, LOGBRUSH, LOGFONT, BITMAP) into buf;
// returns the bytes copied, 0 on failure.
int GetObject(HGDIOBJ obj, int size, void *buf);

// Live GDI objects (stock objects not counted), live DCs (window DCs
// included), live metafiles, and the objects created since start (tests).
size_t pf_gdi_object_count();
size_t pf_gdi_dc_count();
size_t pf_gdi_metafile_count();
size_t pf_gdi_objects_created();

// ---- State -------------------------------------------------------------------

#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define TRANSPARENT 1
#define OPAQUE 2

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ALTERNATE 1
#define WINDING 2

#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

// Each setter returns the previous value (0 on a bad DC).
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF SetBkColor(HDC dc, COLORREF c);
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
int SetPolyFillMode(HDC dc, int mode);
// rgn 0 removes the clip; the region is copied. Returns the region kind.
int SelectClipRgn(HDC dc, HRGN rgn);
// Intersects the clip with a logical rectangle; returns the region kind.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);

int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
// Win16 forms: the previous value packed with MAKELONG(x, y).
DWORD SetWindowOrg(HDC dc, int x, int y);
DWORD SetWindowExt(HDC dc, int x, int y);
DWORD SetViewportOrg(HDC dc, int x, int y);
DWORD SetViewportExt(HDC dc, int x, int y);
BOOL LPtoDP(HDC dc, POINT *points, int count);
BOOL DPtoLP(HDC dc, POINT *points, int count);

// ---- Primitives --------------------------------------------------------------

// Win16 MoveTo: the previous position packed with MAKELONG(x, y).
DWORD MoveTo(HDC dc, int x, int y);
DWORD GetCurrentPosition(HDC dc);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT *points, int count);
BOOL Polygon(HDC dc, const POINT *points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int corner_w, int corner_h);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int x_start, int y_start, int x_end,
         int y_end);
// The brush over the rectangle (logical), without the pen.
int FillRect(HDC dc, const RECT *r, HBRUSH brush);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
// CLR_INVALID outside the device or for DCs without pixels.
COLORREF GetPixel(HDC dc, int x, int y);
#define CLR_INVALID 0xFFFFFFFF

#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define NOTSRCCOPY 0x00330008
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// The brush with the raster operation (PATCOPY, PATINVERT, DSTINVERT,
// BLACKNESS, WHITENESS).
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
// Copies pixels from src with SRCCOPY, SRCPAINT, SRCAND, SRCINVERT,
// NOTSRCCOPY or one of the brush operations; StretchBlt scales (nearest
// pixel; negative extents mirror).
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                DWORD rop);

// ---- Text --------------------------------------------------------------------

// Text in code page 1252 at (x, y) by the text alignment, in the text colour,
// on a box of the background colour in OPAQUE mode. Text ignores the ROP2.
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);
// Tabs expand to the given stops, measured from the text's start (one stop:
// every that many units; none: every 8 average character widths); the tab
// origin is not used. Returns the extent MAKELONG(width, height).
LONG TabbedTextOut(HDC dc, int x, int y, LPCSTR text, int count, int ntabs, const int *tabs,
                   int tab_origin);
DWORD GetTabbedTextExtent(HDC dc, LPCSTR text, int count, int ntabs, const int *tabs);
// MAKELONG(width, height) of the text with the selected font, logical units.
DWORD GetTextExtent(HDC dc, LPCSTR text, int count);
BOOL GetTextExtentPoint(HDC dc, LPCSTR text, int count, SIZE *size);
// Advances of the characters first..last.
BOOL GetCharWidth(HDC dc, UINT first, UINT last, int *widths);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC *tm);
// Copies the selected font's face name (at most size - 1 characters);
// returns its length.
int GetTextFace(HDC dc, int size, LPSTR face);

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef int (*FONTENUMPROC)(const LOGFONT *lf, const TEXTMETRIC *tm, int font_type, LPARAM data);
// face null: one call per face; otherwise one per size of a raster face,
// one for a scalable face. Stops at a zero result. Returns the callback's
// last result, 0 when it was never called (an unknown face).
int EnumFonts(HDC dc, LPCSTR face, FONTENUMPROC proc, LPARAM data);

// Code page 1252 to the OEM code page (850) and back; characters the other
// page lacks become '?' (AnsiToOem) or '_' (OemToAnsi). src and dst may be
// the same buffer.
void AnsiToOem(LPCSTR src, LPSTR dst);
void OemToAnsi(LPCSTR src, LPSTR dst);
void AnsiToOemBuff(LPCSTR src, LPSTR dst, UINT count);

// ---- Metafiles ---------------------------------------------------------------

// A metafile DC recording into memory (file must be null: disk metafiles
// are not supported).
HDC CreateMetaFile(LPCSTR file);
// Ends the recording and returns the metafile (0 for a DC that is not a
// metafile DC); the DC is gone.
HMETAFILE CloseMetaFile(HDC dc);
BOOL DeleteMetaFile(HMETAFILE mf);
// A copy in memory (file must be null).
HMETAFILE CopyMetaFile(HMETAFILE mf, LPCSTR file);
// Plays the records onto dc; objects it creates are deleted at the end and
// the DC's objects selected back.
BOOL PlayMetaFile(HDC dc, HMETAFILE mf);
// The metafile's bytes in a new global block; the metafile handle is no
// longer valid afterwards. 0 on failure (the metafile stays).
HGLOBAL GetMetaFileBits(HMETAFILE mf);
// A metafile from bytes in a global block, which the metafile takes over
// (the block is freed). 0 when the bytes are not a metafile (the block then
// stays the caller's).
HMETAFILE SetMetaFileBits(HGLOBAL bits);
