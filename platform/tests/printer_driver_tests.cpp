// Printer drivers as libraries (LoadLibrary, GetProcAddress, FreeLibrary),
// the built-in ExtDeviceMode by mode, the set-up dialog driven by keys, the
// DEVMODE a driver accepts, the PDF printer's file names and error results,
// and the capture printer's failure hook and event log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/pf_internal.h"
#include "platform/tests/gdi_pdf.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

namespace gdi_test {
namespace {

// Holds each test to balanced use of drivers and device contexts. SetUp notes both counts and
// TearDown compares them, so a LoadLibrary without FreeLibrary or a DC never deleted fails the
// test that caused it. The counts are compared with their starting values and not with zero, so
// anything held before the test does not matter.
class PrinterDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_harness_reset();
    uses_ = pf_printer_driver_uses();
    dcs_ = pf_gdi_dc_count();
    pf_printer_pdf_output(nullptr);
    pf_printer_capture_clear();
  }
  void TearDown() override {
    // The idle hook goes first: the one set by the dialog test refers to local variables that no
    // longer exist by now.
    pf_harness_on_idle(nullptr);
    pf_printer_drivers_clear();
    pf_printer_pdf_output(nullptr);
    pf_printer_capture_clear();
    EXPECT_EQ(pf_printer_driver_uses(), uses_);
    EXPECT_EQ(pf_gdi_dc_count(), dcs_);
    pf_harness_reset();
  }
  // Gives null when the driver has no such entry, so m must be a driver known to export it before
  // the result is called.
  static EXTDEVICEMODEPROC ext_of(HINSTANCE m) {
    return reinterpret_cast<EXTDEVICEMODEPROC>(GetProcAddress(m, "ExtDeviceMode"));
  }
  static std::string temp_file(const char *name) { return std::string(pf_temp_dir()) + "/" + name; }
  // Passes the length of the document name without its NUL. A result above 0 means that the
  // document has started.
  static int start(HDC dc, const char *doc) { return Escape(dc, STARTDOC, int(std::strlen(doc)), doc, nullptr); }

  int uses_ = 0;
  size_t dcs_ = 0;
};

TEST_F(PrinterDriverTest, OnlyBuiltInDriversLoad) {
  // The names show the rule: case does not count, a directory with either separator is dropped,
  // and the extension .DRV is required after a name that is not empty.
  struct row {
    const char *name;
    bool loads;
  } rows[] = {
      {"PDF.DRV", true},         {"pdf.drv", true},          {"CUPS.DRV", true},
      {"CAPTURE.DRV", true},     {"C:\\WINDOWS\\PDF.DRV", true}, {"/usr/lib/CUPS.DRV", true},
      {"HPPCL.DRV", false},      {"PDF", false},             {"PDF.DLL", false},
      {"", false},               {".DRV", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    HINSTANCE m = LoadLibrary(r.name);
    if (!r.loads) {
      // As in 16-bit Windows, results below 32 are error codes, and 2 means that the file was not
      // found.
      EXPECT_EQ(m, HINSTANCE(2));
      continue;
    }
    ASSERT_GE(m, HINSTANCE(32));
    EXPECT_NE(ext_of(m), nullptr);
    EXPECT_EQ(GetProcAddress(m, "DeviceMode"), nullptr);  // built-in drivers have only the new entry
    EXPECT_EQ(GetProcAddress(m, "DevMode"), nullptr);
    EXPECT_EQ(pf_printer_driver_uses(), uses_ + 1);
    FreeLibrary(m);
    EXPECT_EQ(pf_printer_driver_uses(), uses_);
  }
  // A test's driver with only the old entry; cleared, it is gone.
  ASSERT_TRUE(pf_printer_driver_register("OLDDRV", nullptr, [](HWND, HINSTANCE, LPCSTR, LPCSTR) {}));
  HINSTANCE m = LoadLibrary("olddrv.drv");
  ASSERT_GE(m, HINSTANCE(32));
  EXPECT_EQ(GetProcAddress(m, "ExtDeviceMode"), nullptr);
  EXPECT_NE(GetProcAddress(m, "DeviceMode"), nullptr);
  FreeLibrary(m);
  EXPECT_FALSE(pf_printer_driver_register("PDF", nullptr, nullptr));  // built-in names stay
  pf_printer_drivers_clear();
  EXPECT_EQ(LoadLibrary("OLDDRV.DRV"), HINSTANCE(2));
}

TEST_F(PrinterDriverTest, ExtDeviceModeByMode) {
  HINSTANCE m = LoadLibrary("PDF.DRV");
  ASSERT_GE(m, HINSTANCE(32));
  EXTDEVICEMODEPROC ext = ext_of(m);
  // Mode 0 copies nothing and returns the number of bytes a caller must provide for the DEVMODE.
  EXPECT_EQ(ext(0, m, nullptr, "PDF", "FILE:", nullptr, nullptr, 0), 68);
  DEVMODE def{}, out{};
  ASSERT_TRUE(pf_printer_default_devmode("PDF", "PDF", &def));
  EXPECT_EQ(def.dmSpecVersion, 0x030A);
  EXPECT_EQ(def.dmDriverExtra, 0);
  // The filling makes the comparison below cover every byte, including the unused tail of the
  // device name: any byte the driver left unwritten would still be 0x55.
  std::memset(&out, 0x55, sizeof out);
  EXPECT_EQ(ext(0, m, &out, "PDF", "FILE:", nullptr, nullptr, DM_COPY), IDOK);
  EXPECT_EQ(std::memcmp(&out, &def, sizeof out), 0);

  // DM_MODIFY starts from a DEVMODE of the device (name without case);
  // fields out of range keep the defaults.
  DEVMODE in = def;
  std::strcpy(in.dmDeviceName, "pdf");
  in.dmOrientation = DMORIENT_LANDSCAPE;
  in.dmPaperSize = DMPAPER_LETTER;
  in.dmPaperWidth = 2159;
  in.dmPaperLength = 2794;
  // 500 copies and a quality of 20 are out of range. They come back as 1 and 300, while the valid
  // orientation and paper in the same DEVMODE are kept.
  in.dmCopies = 500;
  in.dmPrintQuality = 20;
  EXPECT_EQ(ext(0, m, &out, "PDF", "FILE:", &in, nullptr, DM_COPY | DM_MODIFY), IDOK);
  EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(out.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(out.dmCopies, 1);
  EXPECT_EQ(out.dmPrintQuality, 300);
  // The name comes back in the driver's own spelling and not as the "pdf" passed in.
  EXPECT_STREQ(out.dmDeviceName, "PDF");
  // Another device's DEVMODE, another size or version: the defaults.
  for (int k = 0; k < 3; ++k) {
    DEVMODE bad = in;
    if (k == 0) std::strcpy(bad.dmDeviceName, "Other");
    if (k == 1) bad.dmSize = 64;
    if (k == 2) bad.dmSpecVersion = 0x0300;
    EXPECT_EQ(ext(0, m, &out, "PDF", "FILE:", &bad, nullptr, DM_COPY | DM_MODIFY), IDOK);
    EXPECT_EQ(std::memcmp(&out, &def, sizeof out), 0) << k;
  }
  FreeLibrary(m);

  // An unknown device of the print service.
  m = LoadLibrary("CUPS.DRV");
  EXPECT_EQ(ext_of(m)(0, m, nullptr, "no printer of that name", "CUPS:", nullptr, nullptr, 0), -1);
  FreeLibrary(m);
}

TEST_F(PrinterDriverTest, CreateDcUsesOnlyADevmodeOfItsDevice) {
  DEVMODE dm{};
  ASSERT_TRUE(pf_printer_default_devmode("PDF", "PDF", &dm));
  // Landscape differs from the default, so the width reported below tells whether the DEVMODE was
  // used or ignored.
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  struct row {
    const char *what;
    void (*spoil)(DEVMODE *);
    bool landscape;
  } rows[] = {
      {"its own", [](DEVMODE *) {}, true},
      {"another device", [](DEVMODE *d) { std::strcpy(d->dmDeviceName, "Capture"); }, false},
      {"another size", [](DEVMODE *d) { d->dmSize = 40; }, false},
      {"another version", [](DEVMODE *d) { d->dmSpecVersion = 0x0400; }, false},
      {"orientation 7", [](DEVMODE *d) { d->dmOrientation = 7; }, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh copy for each row keeps one row's damage from reaching the next.
    DEVMODE d = dm;
    r.spoil(&d);
    HDC ic = CreateIC("PDF", "PDF", "FILE:", &d);
    ASSERT_NE(ic, HDC(0));
    // A4 measures 210 by 297 mm, so a width of 297 means landscape was accepted and 210 means the
    // portrait default. Orientation 7 also ends in portrait.
    EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), r.landscape ? 297 : 210);
    DeleteDC(ic);
  }
}

TEST_F(PrinterDriverTest, SetupDialogByKeys) {
  HINSTANCE m = LoadLibrary("CAPTURE.DRV");
  ASSERT_GE(m, HINSTANCE(32));
  EXTDEVICEMODEPROC ext = ext_of(m);
  DEVMODE def{};
  ASSERT_TRUE(pf_printer_default_devmode("CAPTURE", "Capture", &def));
  struct row {
    const char *what;
    const char *keys;  // letters pressed, then Enter (OK) or Escape
    bool ok;
  } rows[] = {
      {"landscape and letter, OK", "NL", true},
      {"A5 and three copies, OK", "5C3", true},
      {"landscape, Cancel", "N", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    DEVMODE out;
    // A known filling, copied to before, lets the Cancel row prove that not a single byte of the
    // output was changed.
    std::memset(&out, 0x33, sizeof out);
    DEVMODE before = out;
    int turn = 0;
    std::string title;
    // The ext call below does not return until the dialog closes, so the keys must come from this
    // hook, which runs while the dialog waits. The first call has turn 0: it reads the title and
    // sends the row's keys. The second has turn 1 and sends Enter or Escape. Both return true, and
    // later calls return false.
    pf_harness_on_idle([&] {
      HWND box = GetActiveWindow();
      if (turn == 1) {
        // The keys have been taken: what the dialog shows now.
        if (std::string(r.what).rfind("landscape and letter", 0) == 0) {
          EXPECT_TRUE(pf_harness_save_png(box, "printer_setup_dialog.png"));
        }
        pf_harness_key(r.ok ? VK_RETURN : VK_ESCAPE);
      }
      if (turn++) return turn == 2;
      char buf[64] = {};
      GetWindowText(box, buf, sizeof buf);
      title = buf;
      for (const char *k = r.keys; *k; ++k) {
        // End and one Backspace remove a single character, enough for the default count of 1. In
        // "5C3" the 5 is sent the same way before C has moved the focus, and there it selects the
        // A5 paper; the 3 then replaces the 1.
        if (*k >= '0' && *k <= '9') {
          // Digits go to the copies edit (focused by "C"): replace its text.
          pf_harness_key(VK_END);
          pf_harness_key(VK_BACK);
          char t[2] = {*k, 0};
          pf_harness_type(t);
        } else {
          pf_harness_key(*k);
        }
      }
      return true;
    });
    // DM_PROMPT shows the dialog, and DM_COPY stores the choice in out if it ends with OK.
    int got = ext(0, m, &out, "Capture", "NUL:", nullptr, nullptr, DM_COPY | DM_PROMPT);
    EXPECT_EQ(title, "Printer Setup");
    if (!r.ok) {
      EXPECT_EQ(got, IDCANCEL);
      EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);  // untouched
      continue;
    }
    ASSERT_EQ(got, IDOK);
    // The cancelled row also begins with N but has already left through continue, so N here means
    // landscape and Letter.
    if (r.keys[0] == 'N') {
      EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
      EXPECT_EQ(out.dmPaperSize, DMPAPER_LETTER);
      // Paper sizes are in tenths of a millimetre: 8.5 by 11 inches is 215.9 by 279.4 mm.
      EXPECT_EQ(out.dmPaperWidth, 2159);
      EXPECT_EQ(out.dmPaperLength, 2794);
      EXPECT_EQ(out.dmCopies, 1);
    } else {
      EXPECT_EQ(out.dmOrientation, DMORIENT_PORTRAIT);
      EXPECT_EQ(out.dmPaperSize, DMPAPER_A5);
      EXPECT_EQ(out.dmCopies, 3);
    }
    // The field bits must be set as well as the values, because they tell a reader of the DEVMODE
    // which members count.
    EXPECT_EQ(out.dmFields & (DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION | DM_COPIES),
              DWORD(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION | DM_COPIES));
    // The other fields are the printer's.
    EXPECT_EQ(out.dmPrintQuality, def.dmPrintQuality);
    EXPECT_STREQ(out.dmDeviceName, "Capture");
    // A printer DC on it has the paper chosen.
    HDC ic = CreateIC("CAPTURE", "Capture", "NUL:", &out);
    ASSERT_NE(ic, HDC(0));
    // Letter in landscape has its 279.4 mm side across, reported as 279; A5 in portrait is 148 mm
    // wide.
    EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), r.keys[0] == 'N' ? 279 : 148);
    DeleteDC(ic);
  }
  FreeLibrary(m);
}

TEST_F(PrinterDriverTest, PdfNeverReplacesAFile) {
  std::string first = temp_file("Same name.pdf"), second = temp_file("Same name (2).pdf"),
              third = temp_file("Same name (3).pdf");
  // Files left by an earlier run would push the numbering further and break the expected names.
  for (const std::string &p : {first, second, third}) std::filesystem::remove(p);
  for (int run = 0; run < 3; ++run) {
    HDC dc = CreateDC("PDF", "PDF", "FILE:", nullptr);
    ASSERT_NE(dc, HDC(0));
    ASSERT_GT(start(dc, "Same name"), 0);
    // Run 0 prints one page, run 1 two and run 2 three. The page counts checked at the end thus
    // identify each file and show that no later run overwrote an earlier one.
    for (int page = 0; page <= run; ++page) EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
    DeleteDC(dc);
    const std::string &want = run == 0 ? first : run == 1 ? second : third;
    EXPECT_EQ(std::string(pf_printer_pdf_last_output()), want);
  }
  EXPECT_EQ(pdf_pages(first).size(), 1u);
  EXPECT_EQ(pdf_pages(second).size(), 2u);
  EXPECT_EQ(pdf_pages(third).size(), 3u);
  for (const std::string &p : {first, second, third}) std::filesystem::remove(p);
}

TEST_F(PrinterDriverTest, PdfWriteFailuresGiveTheirResult) {
  // A port naming a device is written to; a full disk is SP_OUTOFDISK with
  // SP_NOTREPORTED set, at the first page or at the end.
  HDC dc = CreateDC("PDF", "PDF", "/dev/full", nullptr);
  ASSERT_NE(dc, HDC(0));
  ASSERT_GT(start(dc, "full"), 0);
  int r = Escape(dc, NEWFRAME, 0, nullptr, nullptr);
  // Output may be buffered, so the full disk can show at the first page or only when the document
  // ends. ENDDOC is tried only if the page went through, which keeps the first failure in r.
  if (r == 1) r = Escape(dc, ENDDOC, 0, nullptr, nullptr);
  EXPECT_EQ(r, SP_OUTOFDISK);
  EXPECT_TRUE(r & SP_NOTREPORTED);
  DeleteDC(dc);
  struct stat st{};
  // Cleaning up after a failed job must not delete a port that is a device, as it would an
  // unfinished file.
  EXPECT_EQ(stat("/dev/full", &st), 0);  // the device is still there

  // A file that cannot be made: SP_ERROR, and nothing left.
  dc = CreateDC("PDF", "PDF", "/nonexistent-dir/out.pdf", nullptr);
  ASSERT_NE(dc, HDC(0));
  // CreateDC and STARTDOC still succeed with a path that cannot be made; the error first shows at
  // NEWFRAME.
  ASSERT_GT(start(dc, "x"), 0);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_ERROR);
  EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);  // the document is over
  DeleteDC(dc);
}

TEST_F(PrinterDriverTest, CaptureFailureHookAndEventLog) {
  struct row {
    // The second row is the disk error with its SP_NOTREPORTED bit cleared. The hook must hand
    // back each code unchanged, so the two forms stay distinct.
    int result;
  } rows[] = {{SP_OUTOFDISK}, {SP_OUTOFDISK & ~SP_NOTREPORTED}, {SP_OUTOFMEMORY}, {SP_ERROR}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.result);
    pf_printer_capture_clear();
    HDC dc = CreateDC("CAPTURE", "Capture", "NUL:", nullptr);
    ASSERT_NE(dc, HDC(0));
    ASSERT_GT(start(dc, "doc"), 0);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    // Set after one good page, so that the failure strikes in the middle of a document.
    pf_printer_capture_fail_next(r.result);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), r.result);
    // The document was aborted with the failure.
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
    EXPECT_EQ(pf_printer_capture_count(), 1);
    // The log holds the calls made, not the calls that succeeded: the failed NEWFRAME and the
    // refused ENDDOC are both in it.
    EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME NEWFRAME ENDDOC ");
    DeleteDC(dc);
  }
  // The failure is taken once.
  pf_printer_capture_clear();
  HDC dc = CreateDC("CAPTURE", "Capture", "NUL:", nullptr);
  ASSERT_GT(start(dc, "doc"), 0);
  EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
  // Aborting an open document succeeds, unlike the ENDDOC above, which came after the document was
  // already over.
  EXPECT_EQ(Escape(dc, ABORTDOC, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ABORTDOC ");
  DeleteDC(dc);
}

TEST_F(PrinterDriverTest, QueuesListedOnlyWhenTurnedOn) {
  // The callback is a plain function that cannot capture, so the vector travels through the data
  // pointer. Each entry becomes "device,driver", and the port is left out.
  auto names = [] {
    std::vector<std::string> v;
    pf_printer_enum([](LPCSTR device, LPCSTR driver, LPCSTR, void *data) {
      static_cast<std::vector<std::string> *>(data)->push_back(std::string(device) + "," + driver);
    }, &v);
    return v;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"PDF,PDF", "Capture,CAPTURE"}));
  EXPECT_STREQ(pf_printer_default_queue(), "");
  pf_printer_queues_listed(TRUE);
  std::vector<std::string> with = names();
  // Turned off again before the first ASSERT, which would leave the test at once and keep the
  // listing on for later tests.
  pf_printer_queues_listed(FALSE);
  ASSERT_GE(with.size(), 2u);
  EXPECT_EQ(with.front(), "PDF,PDF");
  EXPECT_EQ(with.back(), "Capture,CAPTURE");
  // Checks only the entries between the first and the last. On a machine without print queues the
  // list has two entries, the loop does not run and the test still passes.
  for (size_t i = 1; i + 1 < with.size(); ++i) EXPECT_NE(with[i].find(",CUPS"), std::string::npos);
}

}  // namespace
}  // namespace gdi_test
