// Printer records: WIN.INI's [devices] and [windows] kept in step with the
// platform's printers, the [devices] lookup, the default printer's record,
// page sizes (also of the older layout), records for a named printer
// through test drivers, and the bounds every stored record is read within.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/err.h"
#include "base/prn.h"
#include "base/tests/prn/prn_fixture.h"

namespace prn_test {
namespace {

TEST_F(PrnTest, DevicesSyncWritesThePrinterListTheWindowsWay) {
  // A fresh file: the platform's printers and the default.
  prn_devices_sync();
  EXPECT_EQ(profile("devices", "PDF"), "PDF,FILE:");
  EXPECT_EQ(profile("devices", "Capture"), "CAPTURE,NUL:");
  EXPECT_EQ(profile("windows", "device"), "Capture,CAPTURE,NUL:");
  EXPECT_NE(ini_text().find("[devices]"), std::string::npos);
  // A second sync writes nothing.
  ino_t before = ini_inode();
  prn_devices_sync();
  EXPECT_EQ(ini_inode(), before);

  // A foreign printer stays; a print-service queue that has gone is
  // removed, and a device= naming it is reset.
  ASSERT_TRUE(WriteProfileString("devices", "Old", "HPPCL,LPT1:"));
  ASSERT_TRUE(WriteProfileString("devices", "Gone queue", "CUPS,CUPS:"));
  ASSERT_TRUE(WriteProfileString("windows", "device", "Gone queue,CUPS,CUPS:"));
  prn_devices_sync();
  EXPECT_EQ(profile("devices", "Old"), "HPPCL,LPT1:");
  EXPECT_EQ(profile("devices", "Gone queue"), "");
  EXPECT_EQ(profile("windows", "device"), "Capture,CAPTURE,NUL:");
  // A device= naming a foreign printer that is listed stays.
  ASSERT_TRUE(WriteProfileString("windows", "device", "Old,HPPCL,LPT1:"));
  before = ini_inode();
  prn_devices_sync();
  EXPECT_EQ(ini_inode(), before);
  // A missing device= is the default again; a key the user changed stays.
  ASSERT_TRUE(WriteProfileString("windows", "device", nullptr));
  ASSERT_TRUE(WriteProfileString("devices", "PDF", "PDF,/tmp/out.pdf"));
  prn_devices_sync();
  EXPECT_EQ(profile("windows", "device"), "Capture,CAPTURE,NUL:");
  EXPECT_EQ(profile("devices", "PDF"), "PDF,/tmp/out.pdf");
}

TEST_F(PrnTest, FirstPrintingReadOfARunSyncs) {
  // The first read of the run writes the file; later reads do not.
  std::vector<char> r(PRN_RECORD_SIZE, 0);
  std::strcpy(r.data(), "PDF");
  EXPECT_EQ(prn_lookup_devices(r.data(), 0), 1);
  EXPECT_EQ(profile("windows", "device"), "Capture,CAPTURE,NUL:");
  ASSERT_TRUE(WriteProfileString("devices", "Capture", nullptr));
  std::strcpy(r.data(), "Capture");
  EXPECT_EQ(prn_lookup_devices(r.data(), 0), 0);
  // A new run of the graphics side syncs again.
  gfx_term();
  gfx_init();
  EXPECT_EQ(prn_lookup_devices(r.data(), 0), 1);
}

TEST_F(PrnTest, DefaultPrinterOnAFreshWinIniWithTheQueuesListed) {
  // What the first layout of a new diagram does first, with the print
  // service's queues listed as in a real run: every queue gets its key.
  pf_printer_queues_listed(TRUE);
  std::vector<std::string> queues;
  pf_printer_enum(
      [](LPCSTR device, LPCSTR driver, LPCSTR, void *data) {
        if (std::strcmp(driver, "CUPS") == 0) static_cast<std::vector<std::string> *>(data)->push_back(device);
      },
      &queues);
  int32_t d = 0;
  prn_default(&d);
  keep(d);
  std::string text = ini_text();
  EXPECT_NE(text.find("[devices]"), std::string::npos);
  EXPECT_NE(text.find("PDF=PDF,FILE:"), std::string::npos);
  EXPECT_NE(text.find("device=Capture,CAPTURE,NUL:"), std::string::npos);
  for (const std::string &q : queues) EXPECT_EQ(profile("devices", q.c_str()), "CUPS,CUPS:") << q;
  // The file as written, under the build directory to be looked at.
  std::ofstream(getenv("ZAV_MM_STRESS") ? "printer_win-stress.ini" : "printer_win.ini") << text;
}

TEST_F(PrnTest, LookupDevicesTable) {
  prn_devices_sync();
  std::string k32(32, 'K'), k33(33, 'L');
  ASSERT_TRUE(WriteProfileString("devices", k32.c_str(), "DRV32,P32:"));
  ASSERT_TRUE(WriteProfileString("devices", k33.c_str(), "DRV33,P33:"));
  ASSERT_TRUE(WriteProfileString("devices", "One", "X"));
  ASSERT_TRUE(WriteProfileString("devices", "NoComma", "NOPORT"));
  ASSERT_TRUE(WriteProfileString("devices", "Extra", "HPPCL,LPT1:,15,45"));
  ASSERT_TRUE(WriteProfileString("devices", "Long", "ABCDEFGHIJ,0123456789012345678901234567890"));
  struct row {
    std::string device;
    int16_t found;
    const char *driver, *port;
  } rows[] = {
      {k32, 1, "DRV32", "P32:"},
      {k33, 0, "", ""},  // the record holds 32 characters: another key
      {"One", 0, "", ""},
      {"NoComma", 1, "NOPORT", ""},
      {"Extra", 1, "HPPCL", "LPT1:"},
      {"extra", 1, "HPPCL", "LPT1:"},  // keys without case
      {"Long", 1, "ABCDEFGH", "01234567890123456789"},  // 31 characters read, driver field 8
      {"", 0, "", ""},
      {"Nobody", 0, "", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.device);
    std::vector<char> rec(PRN_RECORD_SIZE, 0);
    std::memcpy(rec.data(), r.device.data(), std::min<size_t>(r.device.size(), 32));
    EXPECT_EQ(prn_lookup_devices(rec.data(), 0), r.found);
    EXPECT_STREQ(rec.data() + PRN_DRIVER_AT, r.driver);
    EXPECT_STREQ(rec.data() + PRN_PORT_AT, r.port);
    if (!r.found) continue;
    // verify 1 compares exactly what verify 0 filled in.
    EXPECT_EQ(prn_lookup_devices(rec.data(), 1), r.device == "Long" ? 0 : 1);
    rec[PRN_PORT_AT] ^= 0x20;
    EXPECT_EQ(prn_lookup_devices(rec.data(), 1), 0);
  }
}

TEST_F(PrnTest, RecordsAndPageSizes) {
  int32_t d = 0;
  prn_default(&d);
  keep(d);
  EXPECT_EQ(str(d, PRN_DEVICE_AT), "Capture");
  EXPECT_EQ(str(d, PRN_DRIVER_AT), "CAPTURE");
  EXPECT_EQ(str(d, PRN_PORT_AT), "NUL:");
  geo_point size{};
  EXPECT_EQ(prn_page_size(d, &size), 1);
  EXPECT_EQ(size.x, 21000);
  EXPECT_EQ(size.y, 29700);
  // Copy only: the default DEVMODE, then the font list read (the capture
  // printer offers no faces beyond the screen's: an empty list).
  int16_t dm = i16(d, PRN_DEVMODE_SIZE_AT);
  EXPECT_EQ(dm, 70);
  EXPECT_EQ(i16(d, PRN_DEVMODE_SIZE_AT + uint32_t(dm)), 0);
  EXPECT_EQ(mm_size(mm_handle(d)), PRN_RECORD_SIZE + 68);

  // A record never sized, and an empty one.
  int32_t n = keep(prn_from_name("PDF", 0, 1));
  EXPECT_EQ(prn_page_size(n, &size), 0);
  EXPECT_EQ(size.x, 20300);
  EXPECT_EQ(size.y, 25400);
  int32_t e = keep(prn_new());
  EXPECT_EQ(mm_size(mm_handle(e)), PRN_RECORD_SIZE);
  EXPECT_EQ(i16(e, PRN_DEVMODE_SIZE_AT), 2);
  EXPECT_EQ(i16(e, PRN_DEVMODE_AT), 0);
  EXPECT_EQ(prn_page_size(e, &size), 0);
  prn_copy(e, d);
  EXPECT_EQ(bytes(e), bytes(d));

  // The older layout: byte 32 set, the size at 82 and 86.
  int32_t old = record("12345678901234567890123456789012", "", "");
  char *p = static_cast<char *>(mm_deref(mm_handle(old), 1));
  p[32] = 'X';
  int32_t w = 27900, h = 21600;
  std::memcpy(p + 82, &w, 4);
  std::memcpy(p + 86, &h, 4);
  EXPECT_EQ(prn_page_size(old, &size), 1);
  EXPECT_EQ(size.x, 27900);
  EXPECT_EQ(size.y, 21600);
}

// Test drivers: what they were asked, and what they answer.
struct driver_log {
  std::vector<UINT> modes;
  std::vector<bool> had_input;
  DEVMODE input{};
  int size = 68;   // answer of mode 0
  int answer = 1;  // answer of the other modes
  int old_calls = 0;
};
driver_log g_drv;

int test_ext(HWND, HINSTANCE, DEVMODE *out, LPCSTR device, LPCSTR, const DEVMODE *in, LPCSTR, UINT mode) {
  g_drv.modes.push_back(mode);
  if (mode == 0) return g_drv.size;
  g_drv.had_input.push_back(in != nullptr);
  if (in) std::memcpy(&g_drv.input, in, sizeof g_drv.input);
  if (out && g_drv.answer == IDOK) {
    std::memset(out, 0, size_t(g_drv.size));
    std::strncpy(out->dmDeviceName, device, 31);
    out->dmSize = sizeof(DEVMODE);
    out->dmSpecVersion = 0x030A;
    out->dmOrientation = DMORIENT_LANDSCAPE;
  }
  return g_drv.answer;
}
void test_old(HWND, HINSTANCE, LPCSTR, LPCSTR) { ++g_drv.old_calls; }

TEST_F(PrnTest, FromNameThroughTheDriver) {
  prn_devices_sync();
  ASSERT_TRUE(pf_printer_driver_register("TESTDRV", test_ext, nullptr));
  ASSERT_TRUE(pf_printer_driver_register("OLDDRV", nullptr, test_old));
  ASSERT_TRUE(WriteProfileString("devices", "Test", "TESTDRV,LPT1:"));
  ASSERT_TRUE(WriteProfileString("devices", "Old", "OLDDRV,LPT2:"));
  ASSERT_TRUE(WriteProfileString("devices", "Nodrv", "NOSUCH,LPT3:"));
  int uses = pf_printer_driver_uses();

  // Copy only: mode 2 without input, D = 70, the count unread.
  g_drv = driver_log{};
  int32_t r = keep(prn_from_name("Test", 0, 1));
  ASSERT_NE(r, 0);
  EXPECT_EQ(g_drv.modes, (std::vector<UINT>{0, DM_COPY}));
  EXPECT_EQ(i16(r, PRN_DEVMODE_SIZE_AT), 70);
  EXPECT_EQ(i16(r, PRN_DEVMODE_AT + 68), -1);
  EXPECT_EQ(mm_size(mm_handle(r)), PRN_RECORD_SIZE + 68);
  EXPECT_EQ(str(r, PRN_DRIVER_AT), "TESTDRV");

  // Set-up starting from a record with a whole DEVMODE: mode 14 with it
  // as input.
  g_drv = driver_log{};
  int32_t s = keep(prn_from_name("Test", r, 0));
  ASSERT_NE(s, 0);
  EXPECT_EQ(g_drv.modes, (std::vector<UINT>{0, DM_COPY | DM_PROMPT | DM_MODIFY}));
  EXPECT_EQ(g_drv.input.dmOrientation, DMORIENT_LANDSCAPE);
  // From a record without DEVMODE (D = 2): mode 6, no input (the record's
  // bytes beyond its end are never read).
  int32_t bare = record("Test", "TESTDRV", "LPT1:");
  g_drv = driver_log{};
  s = keep(prn_from_name("Test", bare, 0));
  EXPECT_EQ(g_drv.modes, (std::vector<UINT>{0, DM_COPY | DM_PROMPT}));
  EXPECT_EQ(g_drv.had_input, std::vector<bool>{false});
  // A D that runs past the record's end counts as none too.
  int32_t cut = record("Test", "TESTDRV", "LPT1:", std::vector<char>(68, 0));
  int16_t big = 500;
  std::memcpy(static_cast<char *>(mm_deref(mm_handle(cut), 1)) + PRN_DEVMODE_SIZE_AT, &big, 2);
  g_drv = driver_log{};
  keep(prn_from_name("Test", cut, 0));
  EXPECT_EQ(g_drv.had_input, std::vector<bool>{false});

  // Cancelled: failure (copy only would keep the record, 96 bytes).
  g_drv = driver_log{};
  g_drv.answer = IDCANCEL;
  EXPECT_EQ(prn_from_name("Test", 0, 0), 0);
  // Size 0: no DEVMODE, success.
  g_drv = driver_log{};
  g_drv.size = 0;
  r = keep(prn_from_name("Test", 0, 0));
  ASSERT_NE(r, 0);
  EXPECT_EQ(mm_size(mm_handle(r)), PRN_RECORD_SIZE);
  EXPECT_EQ(i16(r, PRN_DEVMODE_SIZE_AT), 2);
  EXPECT_EQ(i16(r, PRN_DEVMODE_AT), -1);
  EXPECT_TRUE(boxes_.empty());

  // Only the old entry: message 102 with the name, exclamation; DeviceMode.
  g_drv = driver_log{};
  r = keep(prn_from_name("Old", 0, 0));
  ASSERT_NE(r, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "For \"Old\", the setup will be global across the system.");
  EXPECT_EQ(boxes_[0].icon, 7);
  EXPECT_EQ(g_drv.old_calls, 1);
  EXPECT_EQ(i16(r, PRN_DEVMODE_SIZE_AT), 2);
  // Copy only asks nothing.
  keep(prn_from_name("Old", 0, 1));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(g_drv.old_calls, 1);

  // A driver that does not exist, a printer that is not listed.
  EXPECT_EQ(prn_from_name("Nodrv", 0, 0), 0);
  EXPECT_EQ(prn_from_name("Nobody", 0, 0), 0);
  int32_t named = keep(prn_from_name("Nobody", 0, 1));
  ASSERT_NE(named, 0);
  EXPECT_EQ(str(named, PRN_DEVICE_AT), "Nobody");
  EXPECT_EQ(mm_size(mm_handle(named)), PRN_RECORD_SIZE);
  EXPECT_EQ(pf_printer_driver_uses(), uses);  // every library freed
}

TEST_F(PrnTest, CreateDcPassesOnlyAWholeDevmodeInsideTheRecord) {
  prn_devices_sync();
  DEVMODE land{};
  ASSERT_TRUE(pf_printer_default_devmode("CAPTURE", "Capture", &land));
  land.dmOrientation = DMORIENT_LANDSCAPE;
  std::vector<char> dm(reinterpret_cast<char *>(&land), reinterpret_cast<char *>(&land) + sizeof land);
  // Whole: landscape.
  int32_t r = record("Capture", "CAPTURE", "NUL:", dm);
  HDC dc = prn_create_dc(r, 0);
  ASSERT_NE(dc, HDC(0));
  DeleteDC(dc);
  EXPECT_EQ(i32(r, PRN_PAGE_WIDTH_AT), 29700);
  EXPECT_EQ(i32(r, PRN_PAGE_HEIGHT_AT), 21000);
  // The same record cut to 100 bytes (D = 70 still): the DEVMODE's bytes
  // are not the record's, so none is passed: portrait.
  int32_t c = record("Capture", "CAPTURE", "NUL:", dm);
  mm_realloc(mm_handle(c), 100, 0);
  dc = prn_create_dc(c, 0);
  ASSERT_NE(dc, HDC(0));
  DeleteDC(dc);
  EXPECT_EQ(i32(c, PRN_PAGE_WIDTH_AT), 21000);
  EXPECT_EQ(i32(c, PRN_PAGE_HEIGHT_AT), 29700);
  EXPECT_EQ(mm_size(mm_handle(c)), 100u);  // the font count lies outside: not read
  // Failure leaves the page size 0; a record too short for its fields
  // makes no context.
  int32_t bad = record("Capture", "NOSUCH", "NUL:");
  std::memcpy(static_cast<char *>(mm_deref(mm_handle(bad), 1)) + PRN_PAGE_WIDTH_AT, "\1\1\1\1\1\1\1\1", 8);
  EXPECT_EQ(prn_create_dc(bad, 1), HDC(0));
  EXPECT_EQ(i32(bad, PRN_PAGE_WIDTH_AT), 0);
  EXPECT_EQ(i32(bad, PRN_PAGE_HEIGHT_AT), 0);
  int32_t tiny = keep(int32_t(mm_alloc(1, 40)));
  std::memset(mm_deref(mm_handle(tiny), 1), 'A', 40);
  EXPECT_EQ(prn_create_dc(tiny, 0), HDC(0));
  EXPECT_EQ(prn_record_listed(tiny), 0);
}

TEST_F(PrnTest, StoredRecordReachesItsDeviceOnlyWithWinIniDriverAndPort) {
  prn_devices_sync();
  ASSERT_TRUE(WriteProfileString("devices", "Mine", "PDF,FILE:"));
  // A stored record naming a file as its port: not WIN.INI's, so message
  // 101 and no context (nothing written to that path).
  std::string target = std::string(pf_temp_dir()) + "/stored-port.pdf";
  std::filesystem::remove(target);
  int32_t r = record("Mine", "PDF", target.c_str());
  std::memcpy(static_cast<char *>(mm_deref(mm_handle(r), 1)) + PRN_PAGE_WIDTH_AT, "\x08\x52\0\0\x04\x74\0\0", 8);
  prn_job j = job(r, "doc");
  int32_t h = 0;
  EXPECT_EQ(err_protect([&] { gfx_dc_open(&h, GFX_KIND_PRINTER, uintptr_t(&j)); }), GFX_ERR_PRINTER);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "No printer selected.\r\nPlease select a printer using the Page Setup command.");
  EXPECT_EQ(boxes_[0].icon, 6);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace prn_test
