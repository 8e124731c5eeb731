// GDI: device contexts, drawing objects, drawing state, primitives, text,
// bitmaps and metafiles, as the system expects them of Windows 3.x.
//
// Device contexts come in five kinds here: memory DCs (CreateCompatibleDC)
// drawing into the bitmap selected in them, DCs over a window's back buffer
// (handed out by USER's GetDC and BeginPaint through gdi_internal.h),
// information contexts that only measure (CreateIC of the screen or of a
// printer), printer DCs drawing into a page image that each NEWFRAME hands
// to the printer (a PDF file, the system's print service, or in tests a
// list of images), and metafile DCs (CreateMetaFile) that record. Pixels
// are set by the GDI's own rasteriser on QImage bits with Windows'
// coverage rules: LineTo leaves out its last pixel; Rectangle, RoundRect
// and Ellipse leave out the right and bottom edges of their rectangle; an
// ellipse is a RoundRect with corners of its full size; Arc runs
// counter-clockwise; Polygon fills ALTERNATE.
// Every draw mode (ROP2) works on every pixel a primitive sets; pens may
// be dashed or dotted, brushes hatched, clip regions of any shape.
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

// Styles of pens one pixel wide, in pixels on and off along the line
// (steps of its major axis, carried on over the segments of one
// Polyline, Polygon or shape outline, started afresh by each LineTo):
// PS_DASH 18 on 6 off; PS_DOT 3 on 3 off; PS_DASHDOT 9, 6, 3, 6;
// PS_DASHDOTDOT 9, 3, 3, 3, 3, 3. The gaps take the background colour in
// OPAQUE mode and stay untouched in TRANSPARENT mode. Wider pens draw
// every style solid; PS_INSIDEFRAME draws solid.
struct LOGPEN {
  UINT lopnStyle;   // PS_
  POINT lopnWidth;  // x: width in logical units; 0 is one pixel
  COLORREF lopnColor;
};

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2

// Hatches: 8 x 8 pixel patterns aligned on the device's pixel (0, 0).
// The lines take the brush colour; the spaces between take the background
// colour in OPAQUE mode and stay untouched in TRANSPARENT mode.
// HS_HORIZONTAL lines on rows y % 8 == 0; HS_VERTICAL on columns
// x % 8 == 0; HS_FDIAGONAL (down from left to right) where (x - y) % 8 == 0;
// HS_BDIAGONAL (up from left to right) where (x + y) % 8 == 7; the crosses
// are both of their pair.
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

struct LOGBRUSH {
  UINT lbStyle;  // BS_SOLID, BS_NULL or BS_HATCHED
  COLORREF lbColor;
  int lbHatch;  // BS_HATCHED: HS_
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
// A DC (CreateDC) or an information context (CreateIC, which measures but
// does not draw) of a device, by driver name (case-insensitive):
// - "DISPLAY": the screen; drawing on it goes nowhere.
// - "PDF": a printer writing PDF files (see the Printers section below).
// - "CUPS": a printer of the system's print service; device is its name.
// - "CAPTURE" (test mode only): a printer keeping its pages as images.
// devmode (a DEVMODE, may be null) sets the printers' paper, orientation
// and resolution. 0 for an unknown driver or printer.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode);
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void *devmode);
// Deletes a memory DC, an information context or an unclosed metafile DC
// (its recording is lost); the objects selected in it stay alive. A printer
// DC whose document was started and not ended is aborted (nothing is
// printed, a partial PDF file is removed).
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
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_METAFILE 5
#define RC_BITBLT 0x0001
#define RC_STRETCHBLT 0x0800

// The screen is 96 dpi in test mode (the real screen's logical resolution
// otherwise), HORZRES/VERTRES the screen size, sizes in millimetres. A
// printer gives its resolution, its printable area in pixels (HORZRES,
// VERTRES) and in whole millimetres (HORZSIZE, VERTSIZE), DT_RASPRINTER.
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
// A hatched brush (style HS_); 0 for an unknown style.
HBRUSH CreateHatchBrush(int style, COLORREF color);

// Regions are sets of device pixels; rectangles are right and bottom
// exclusive. An elliptic (or rounded) region covers the pixels Ellipse (or
// RoundRect) covers with a pen, outline and inside; a polygon region the
// pixels Polygon's brush fills by the fill mode (ALTERNATE or WINDING).
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT *r);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT *r);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int corner_w, int corner_h);
HRGN CreatePolygonRgn(const POINT *points, int count, int fill_mode);

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// dst := a op b (RGN_COPY: a). dst may be a or b. Returns the kind of the
// result (NULLREGION, SIMPLEREGION, COMPLEXREGION) or ERROR.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int op);
// Moves the region; returns its kind.
int OffsetRgn(HRGN rgn, int dx, int dy);
// The bounding rectangle (empty for an empty region); returns the kind.
int GetRgnBox(HRGN rgn, RECT *r);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL EqualRgn(HRGN a, HRGN b);
// The brush over the region's pixels (device units) with R2_COPYPEN, as
// FillRect paints; FALSE on a metafile DC (regions are not recorded).
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
// A bitmap of the screen's format (32 bits), black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from bits of 1 or 32 bits per pixel (rows word-aligned for 1
// bit, as Windows lays them out); bits may be null (black).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits);
// A BITMAP resource (a device-independent bitmap of 1, 4, 8 or 24 bits);
// 0 when missing or unreadable. With inst NULL and an OBM_ id, one of the
// system bitmaps below (a new object each time, deleted by the caller):
// OBM_MNARROW and OBM_CHECK are monochrome 16 x 16 (black mark on white);
// OBM_CHECKBOXES holds 13 x 13 cells, four columns (box, checked box,
// radio button, chosen radio button) by three rows (normal, pressed,
// greyed); OBM_CLOSE is two 18 x 18 system menu boxes side by side (a
// window's, a document window's); the caption buttons are 18 x 18 and the
// scroll arrows 17 x 17, each also pressed (the D forms).
HBITMAP LoadBitmap(HINSTANCE inst, LPCSTR name);
#define OBM_CLOSE 32754
#define OBM_UPARROW 32753
#define OBM_DNARROW 32752
#define OBM_RGARROW 32751
#define OBM_LFARROW 32750
#define OBM_REDUCE 32749
#define OBM_ZOOM 32748
#define OBM_RESTORE 32747
#define OBM_REDUCED 32746
#define OBM_ZOOMD 32745
#define OBM_RESTORED 32744
#define OBM_UPARROWD 32743
#define OBM_DNARROWD 32742
#define OBM_RGARROWD 32741
#define OBM_LFARROWD 32740
#define OBM_MNARROW 32739
#define OBM_CHECK 32760
#define OBM_CHECKBOXES 32759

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

// A bitmap written to a PNG file, and a PNG file read as a new bitmap (0
// when it cannot be read); paths in code page 1252. For demos and tests.
BOOL pf_gdi_save_png(HBITMAP bm, LPCSTR path);
HBITMAP pf_gdi_load_png(LPCSTR path);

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

// The next and the previous character of a text in code page 1252 (one byte
// per character): AnsiNext stays on the terminating NUL; AnsiPrev stays on
// start.
LPSTR AnsiNext(LPCSTR p);
LPSTR AnsiPrev(LPCSTR start, LPCSTR p);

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

// ---- Printers ----------------------------------------------------------------
// A printer DC draws into a page image at the printer's resolution with the
// same rasteriser as every other DC (all draw modes work), and the PDF and
// print-service printers also keep the page's calls; NEWFRAME hands the
// page to the device and starts a white one. Documents go through
// Escape as on Windows 3.0: SETABORTPROC, STARTDOC, then NEWFRAME after
// each page, ENDDOC (or ABORTDOC).
//
// The "PDF" printer writes one PDF file per document, a page per NEWFRAME,
// each page of the paper's size (no margins) as vector drawing and real
// text in the embedded fonts; a page that used a draw mode other than
// R2_COPYPEN, a hatched brush, a blit other than SRCCOPY or a pattern blit
// other than PATCOPY, BLACKNESS and WHITENESS is the page image instead
// (that page only). The "CUPS" printers get the same pages. The file is, in this order: the port when it names a file (any
// port that does not end in ':'); the path set by pf_printer_pdf_output;
// else the document name (STARTDOC's, with '/', '\\' and ':' made '_';
// "document" when empty) + ".pdf" in the documents folder (pf_temp_dir()
// in test mode). An existing file is never replaced: the first free name
// "<name> (2).pdf", "(3)" ... is taken (a port naming a device, such as
// /dev/null, is written to). A document that ends without a page writes
// no file; an aborted or failed one leaves none. The file is checked after
// each page and at ENDDOC: a full disk gives SP_OUTOFDISK, memory running
// out SP_OUTOFMEMORY, any other failure SP_ERROR (all with SP_NOTREPORTED
// set: the platform never shows an error itself).
// Its default paper is A4 portrait at 300 dpi.
//
// The "CAPTURE" printer (test mode) keeps its pages as images and logs the
// document escapes it receives; a test may make its next NEWFRAME fail.
//
// A "CUPS" printer prints through Qt's print support on the named printer
// of the system, its paper by default the printer's.

// Escape numbers and results.
#define NEWFRAME 1
#define ABORTDOC 2
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)
#define SP_NOTREPORTED 0x4000  // set in a failure GDI has not shown to the user

// The abort procedure of a document: called with code 0 while each page is
// handed to the device (a nonzero code reports an error of the device);
// FALSE cancels the document.
typedef BOOL (*ABORTPROC)(HDC dc, int code);

// Printer escapes. in_size, in and out by escape:
// - SETABORTPROC: in is the ABORTPROC itself (cast to a pointer).
// - STARTDOC: in is the document name, in_size its length.
// - NEWFRAME: ends the page: calls the abort procedure, then hands the page
//   over. SP_APPABORT when the abort procedure cancelled (the document is
//   then aborted), SP_ERROR when the device cannot take it (a PDF file
//   that cannot be written; the document is aborted too).
// - ENDDOC, ABORTDOC: end the document (ABORTDOC: nothing printed).
// - QUERYESCSUPPORT: in points at an int16 escape number; 1 if supported.
// - GETPHYSPAGESIZE, GETPRINTINGOFFSET: out receives a POINT (pixels): the
//   paper's size; the printable area's offset (0, 0).
// Returns > 0 on success, 0 for an escape the DC does not have, an SP_
// code (negative, with SP_NOTREPORTED set) on failure. On non-printer
// DCs every escape gives 0, except QUERYESCSUPPORT.
int Escape(HDC dc, int escape, int in_size, const void *in, void *out);

// The DEVMODE of the printers (Windows 3.1 layout, 68 bytes, stored whole
// in models with the printer's settings; dmDriverExtra is 0).
#pragma pack(push, 2)
struct DEVMODE {
  char dmDeviceName[32];
  uint16_t dmSpecVersion;  // 0x030A
  uint16_t dmDriverVersion;
  uint16_t dmSize;  // sizeof(DEVMODE)
  uint16_t dmDriverExtra;
  uint32_t dmFields;  // DM_ bits of the fields that hold a value
  int16_t dmOrientation;  // DMORIENT_
  int16_t dmPaperSize;    // DMPAPER_, or 0 with length and width
  int16_t dmPaperLength;  // 1/10 mm
  int16_t dmPaperWidth;   // 1/10 mm
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;  // > 0: dots per inch (x)
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;  // dots per inch (y)
  int16_t dmTTOption;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODE) == 68, "DEVMODE is 68 bytes");

#define DM_ORIENTATION 0x00000001
#define DM_PAPERSIZE 0x00000002
#define DM_PAPERLENGTH 0x00000004
#define DM_PAPERWIDTH 0x00000008
#define DM_SCALE 0x00000010
#define DM_COPIES 0x00000100
#define DM_DEFAULTSOURCE 0x00000200
#define DM_PRINTQUALITY 0x00000400
#define DM_COLOR 0x00000800
#define DM_DUPLEX 0x00001000
#define DM_YRESOLUTION 0x00002000
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A5 11

// A driver reads a DEVMODE only when dmSize is 68, dmSpecVersion 0x030A
// and dmDeviceName its device (without case); otherwise it uses its
// defaults. Fields out of range (an unknown paper, lengths, copies outside
// 1..99, resolutions outside 72..1200, an orientation other than 1 or 2)
// keep the default's value.

// The default DEVMODE of a printer (its paper, portrait, its resolution);
// FALSE for an unknown driver or printer.
BOOL pf_printer_default_devmode(LPCSTR driver, LPCSTR device, DEVMODE *out);

// ---- Printer drivers ----------------------------------------------------------
// The drivers are built in and reached as on Windows 3.x: LoadLibrary of
// the driver name + ".DRV" (platform/kernel.h), GetProcAddress of
// "ExtDeviceMode" (the built-in drivers export no "DeviceMode"),
// FreeLibrary.

#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8

// ExtDeviceMode(owner, module, out, device, port, in, profile, mode): mode
// 0 gives the size of the driver's DEVMODE (68); otherwise the settings
// start from in (DM_MODIFY, when in is a DEVMODE of the device) or the
// printer's defaults, DM_PROMPT shows the driver's set-up dialog (owned by
// owner; IDCANCEL when the user cancels, out untouched), DM_COPY writes
// them to out; IDOK. -1 for an unknown device. profile is ignored and
// drivers keep no settings of their own (DM_UPDATE does nothing).
typedef int (*EXTDEVICEMODEPROC)(HWND owner, HINSTANCE module, DEVMODE *out, LPCSTR device,
                                 LPCSTR port, const DEVMODE *in, LPCSTR profile, UINT mode);
// The old set-up entry of a driver: DeviceMode(owner, module, device, port).
typedef void (*DEVICEMODEPROC)(HWND owner, HINSTANCE module, LPCSTR device, LPCSTR port);

// Test mode: a driver of that name (LoadLibrary(name + ".DRV")) exporting
// the given entries (either null: not exported); it has no devices
// (CreateDC fails). Registering a name again replaces it; clear removes all.
BOOL pf_printer_driver_register(LPCSTR driver, EXTDEVICEMODEPROC ext, DEVICEMODEPROC old);
void pf_printer_drivers_clear();
// Live modules of the drivers (LoadLibrary calls not yet freed), tests.
int pf_printer_driver_uses();

// The settings dialog of the built-in drivers ("Printer Setup": paper,
// orientation, copies), modal over owner, on dm (changed only on OK).
// Returns IDOK or IDCANCEL.
int pf_printer_setup_dialog(HWND owner, DEVMODE *dm);

// The printers there are, one call each: "PDF" (driver "PDF", port
// "FILE:"), the system's printers (driver "CUPS", port "CUPS:"), and in
// test mode "Capture" (driver "CAPTURE", port "NUL:"); names longer than
// 32 characters or that code page 1252 cannot write are left out. For the
// [devices] section of WIN.INI. In test mode the system's printers are
// listed only after pf_printer_queues_listed(TRUE), so that tests never
// depend on the machine's printers.
typedef void (*pf_printer_proc)(LPCSTR device, LPCSTR driver, LPCSTR port, void *data);
void pf_printer_enum(pf_printer_proc proc, void *data);
void pf_printer_queues_listed(BOOL on);
// The print service's default printer when it is one pf_printer_enum
// lists, else "" (code page 1252).
const char *pf_printer_default_queue();

// The file the next PDF documents are written to (see above); null or ""
// goes back to the document's name.
void pf_printer_pdf_output(LPCSTR path);
// The file the last PDF document went to ("" when none).
const char *pf_printer_pdf_last_output();

// The capture printer's pages since the last clear, and their pixels.
int pf_printer_capture_count();
COLORREF pf_printer_capture_pixel(int page, int x, int y);  // CLR_INVALID outside
BOOL pf_printer_capture_size(int page, int *width, int *height);
// Clears the pages, the log and a pending failure.
void pf_printer_capture_clear();
// The document escapes the capture printers received since the last clear,
// each name followed by a blank: "STARTDOC NEWFRAME ENDDOC ".
const char *pf_printer_capture_log();
// The next NEWFRAME of a capture printer returns result (a negative SP_
// code, with or without SP_NOTREPORTED) without taking the page, and the
// document is aborted; 0 cancels a pending failure.
void pf_printer_capture_fail_next(int result);
