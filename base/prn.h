// Printers and print jobs: the printer record (a stored byte block), the
// printers of WIN.INI's [devices] section and the default one of
// [windows], records for a named printer through its driver's
// ExtDeviceMode, device and information contexts of a record, the
// program's printer dialogs (DIALOG 100 to 102), the page end of a job with
// its cancellation, the abort procedure, and the printing messages.
//
// WIN.INI is written the Windows way from the platform's printer list
// (prn_devices_sync): [devices] "PDF=PDF,FILE:", "<queue>=CUPS,CUPS:" (and
// "Capture=CAPTURE,NUL:" in test mode), [windows] "device=NAME,DRIVER,PORT".
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "base/mm.h"
#include "platform/gdi.h"

struct fm_message;

// ---- The printer record ------------------------------------------------------
// One memory handle holding a block of bytes, little-endian, stored whole in
// model files (a diagram's print format), so its layout is stored data:
//   0  device name (33 bytes, NUL-terminated, at most 32 characters)
//  33  driver name (9; the driver is this name + ".DRV")
//  42  port (42)
//  84  int32 page width, 1/100 mm (HORZSIZE * 100), 0 = no size yet
//  88  int32 page height
//  92  int16 D = DEVMODE size + 2 (2: no DEVMODE)
//  94  D - 2 bytes of the driver's DEVMODE
//  92 + D  int16 printer font count, -1 = not read yet
//  94 + D  the printer's font list entries (gfx_font_list layout): faces
//          the screen's list does not have
// A record whose byte 32 is not 0 is of an older layout: its page size is
// at 82 and 86, and it offers no printer fonts.
constexpr uint32_t PRN_DEVICE_AT = 0;
constexpr uint32_t PRN_DRIVER_AT = 33;
constexpr uint32_t PRN_PORT_AT = 42;
constexpr uint32_t PRN_PAGE_WIDTH_AT = 84;
constexpr uint32_t PRN_PAGE_HEIGHT_AT = 88;
constexpr uint32_t PRN_DEVMODE_SIZE_AT = 92;
constexpr uint32_t PRN_DEVMODE_AT = 94;
constexpr uint32_t PRN_RECORD_SIZE = 96;  // without DEVMODE, with the font count

// A print job's page callback: called with (printer record handle, 2,
// data) after each page and while a page is spooled; nonzero cancels.
typedef int16_t (*gfx_page_proc)(int32_t printer, int16_t code, int32_t data);

// A print job, the request a printer context is opened on (in memory).
struct prn_job {
  int32_t printer;              // printer record handle
  int16_t first_page;           // 0: from the start
  int16_t last_page;            // -1: to the end
  int16_t copies;
  gfx_page_proc page_callback;  // may be null
  int32_t callback_data;
  char document[128];           // the document name (STARTDOC's title), NUL-terminated
};

// The printer dialog's block (in memory), the dialog's user data.
struct prn_dialog_block {
  prn_job *job;
  int32_t job_printer;     // the job's printer record on entry (the caller's)
  int32_t work;            // the working record, 0 after Cancel
  int16_t kind;            // 0 printer, 1 printer, pages and copies, 2 pages and copies
  int16_t count;           // printers listed (at most 10)
  int16_t selected;        // index of the printer the working record belongs to, -1 none
  int16_t offsets[10];     // of the list entries in the list text
  mm_handle list_text;     // per printer: device NUL, " on " port NUL
};

// An empty record: 96 zero bytes with D = 2 (its font count 0). prn_free
// frees one; prn_copy makes dst a copy of src (resized).
int32_t prn_new();
void prn_free(int32_t record);
void prn_copy(int32_t dst, int32_t src);

// Whether the record's printer is a key of [devices] (its value longer than
// one character): verify 0 copies the value's driver and port into the
// record; verify 1 requires them to equal the record's. 0 for an empty
// device name. record points at the record's bytes (at least 96).
int16_t prn_lookup_devices(char *record, int16_t verify);
// The same for a record handle with verify 1 (a record shorter than 96
// bytes is not listed): the graphics layer's check before a printer
// context opens.
int16_t prn_record_listed(int32_t record);

// A new record for the named printer: found in [devices], its driver's
// ExtDeviceMode gives the DEVMODE (copy only: the settings as they are;
// else the driver's set-up dialog, starting from from's settings when from
// is a record with a DEVMODE). Without ExtDeviceMode, message 102 and the
// driver's DeviceMode (unless copy only). 0 when the printer is not found
// or the set-up was cancelled; with copy only the record is returned even
// when the printer is not found. The record has page size 0 until a device
// context sizes it (prn_create_dc): a printer context opened on a record
// that was never sized fails with message 103 (prn_default and the
// dialog's probe size their records first).
int32_t prn_from_name(const char *name, int32_t from, int16_t copy_only);
// The record of WIN.INI's default printer, sized and with its fonts read.
void prn_default(int32_t *out);
// A device context (output 1, CreateDC) or information context (0) of the
// record's printer, 0 when it cannot be made. The page size is cleared
// first and set from the device (whole millimetres * 100); a font list
// not read yet is read and stored in the record (which grows). The
// record's DEVMODE is passed only when it lies within the record and is a
// whole DEVMODE (D - 2 >= 68).
HDC prn_create_dc(int32_t record, int16_t output);
// The record's page size (1/100 mm); a record that never had a device
// context gives 20300 x 25400 and 0.
int16_t prn_page_size(int32_t record, geo_point *size);

// Writes [devices] and [windows] device= from the platform's printer list:
// printers without a key are added, keys of print-service queues that have
// gone are removed, every other key stays; a device= that is missing or
// names no key becomes the print service's default queue, else PDF (in
// test mode Capture). Only changes are written. The printing side runs it
// the first time in a run that it reads WIN.INI's printers, and the
// printer dialog (kinds 0, 1) each time it opens.
void prn_devices_sync();
// The first read of a run syncs (prn_devices_sync); gfx_fonts_init starts
// a new run.
void prn_devices_sync_once();
void prn_devices_new_run();

// The printer dialog: kind 0 printer (DIALOG 100), 1 printer, pages and
// copies (101), 2 pages and copies on the job's printer (102). 0 when
// confirmed (the job's printer is then the working record: the previous
// one stays the caller's), 1 when cancelled. Replaying a journal with its
// read call point shows nothing; journal recording is suspended while the
// dialog runs and its outcome written afterwards.
int16_t prn_dialog(prn_job *job, int16_t kind);
int16_t prn_dialog_proc(HWND hwnd, fm_message *msg);

// Pages of a printer context (handle): begin does nothing; end ejects the
// page (NEWFRAME), tells the user of a failure GDI did not report, asks
// the page callback, and returns 1 when the job is aborted.
void prn_page_begin(int32_t dc);
int16_t prn_page_end(int32_t dc);

// STRING id (at most 128 characters) with its one "%s" replaced by arg, in
// the framework's message box (icon 1 stop, 2 exclamation; OK).
void prn_message(int16_t id, const char *arg, int16_t icon);

// The abort procedure of printer contexts: 1 (continue) with no page being
// ejected; else a nonzero code or a cancelling page callback aborts the
// job, and it answers 0 once the job is aborted. It dispatches no messages.
BOOL PRINTPROC(HDC dc, int code);
