// GDI: the stock objects that exist before any device context.
//
// The drawing layer (device contexts, pens, brushes, fonts, bitmaps,
// regions, metafiles) is built on this.
#pragma once

#include "platform/win.h"

typedef HANDLE HGDIOBJ;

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

// The handle of a stock object: stock objects hold the GDI ids 1 to 17 in
// the order of their numbers; 0 for a number that names none.
HGDIOBJ GetStockObject(int object);
