// The printer dialogs driven through the harness: the list (ten printers
// at most, the working record's selected, items drawn from the label's
// left edge), the print dialog's pages and copies, Cancel and closing, a
// printer without a device context, kind 2 on a printer gone from
// WIN.INI, the driver's set-up from "Setup...", the probe that prints
// nothing, the journal's call points, and a two-page job to the PDF
// printer chosen in the dialog.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/gfx_draw.h"
#include "base/prn.h"
#include "base/tests/prn/prn_fixture.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/jnl.h"
#include "platform/tests/gdi_pdf.h"

namespace prn_test {
namespace {

class PrnDialogTest : public PrnTest {
 protected:
  void SetUp() override {
    PrnTest::SetUp();
    prn_default(&printer_);
    keep(printer_);
  }
  // The list's entries as the user reads them, by drawing order.
  static int32_t list_count(HWND dlg) {
    int32_t n = 0;
    lst_get_count(dlg, 5, &n);
    return n;
  }
  static int32_t list_selection(HWND dlg) {
    int32_t sel = -1;
    return lst_next_selected(dlg, 5, -1, &sel) ? sel : -1;
  }
  static std::string text_of(HWND dlg, int16_t id) {
    char buf[64] = {};
    dlg_get_text(dlg, id, buf, sizeof buf);
    return buf;
  }
  // Types into an edit, its text replaced (the keys are queued: one edit
  // per idle step).
  static void type_into(HWND dlg, int16_t id, const char *text) {
    dlg_focus_item(dlg, id);
    pf_harness_key(VK_END);
    for (int i = 0; i < 6; ++i) pf_harness_key(VK_BACK);
    pf_harness_type(text);
  }
  static void click_item(HWND dlg, int16_t id) { pf_harness_click_client(GetDlgItem(dlg, id), 4, 4); }
  // Runs the dialog; HWND steps see the active window.
  int16_t run(prn_job *j, int16_t kind) { return prn_dialog(j, kind); }

  int32_t printer_ = 0;
};

TEST_F(PrnDialogTest, PrintDialogPagesAndCopies) {
  struct row {
    const char *from, *to, *copies;  // typed; null leaves the edit as it is
    int16_t first, last, n;
  } rows[] = {
      {"", "", "", 0, -1, 1},
      {"2", "3", "2", 2, 3, 2},
      {"a1b", "x", "9z", 1, -1, 9},  // letters are refused
      {"99999", "", nullptr, 32767, -1, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.from);
    prn_job j = job(printer_, "Document");
    std::string seen_from;
    HWND seen = 0;
    // One edit a step: the keys are queued, the focus moves at once.
    steps_.push_back([&](HWND dlg) {
      seen = dlg;
      EXPECT_EQ(text_of(dlg, 9), "1");  // copies start at 1
      type_into(dlg, 7, r.from);
    });
    steps_.push_back([&](HWND dlg) { type_into(dlg, 8, r.to); });
    steps_.push_back([&](HWND dlg) {
      if (r.copies) type_into(dlg, 9, r.copies);
    });
    steps_.push_back([&](HWND dlg) {
      seen_from = text_of(dlg, 7);
      pf_harness_key(VK_RETURN);
    });
    EXPECT_EQ(run(&j, 1), 0);
    ASSERT_NE(seen, HWND(0));
    EXPECT_EQ(j.first_page, r.first);
    EXPECT_EQ(j.last_page, r.last);
    EXPECT_EQ(j.copies, r.n);
    EXPECT_STREQ(j.document, "");
    // The job's printer is a new record; the old one stays the caller's.
    EXPECT_NE(j.printer, printer_);
    EXPECT_EQ(bytes(j.printer), bytes(printer_));
    keep(j.printer);
    if (std::strcmp(r.from, "a1b") == 0) {
      EXPECT_EQ(seen_from, "1");
    }
  }
  EXPECT_TRUE(boxes_.empty());
  // The probe made an output context and started no document.
  EXPECT_STREQ(pf_printer_capture_log(), "");
}

TEST_F(PrnDialogTest, CancelAndClosingLeaveTheJobAlone) {
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    prn_job j = job(printer_, "Document");
    prn_job before = j;
    steps_.push_back([&](HWND dlg) {
      type_into(dlg, 7, "5");
      if (how == 0) pf_harness_key(VK_ESCAPE);
      if (how == 1) click_item(dlg, 2);
      if (how == 2) PostMessage(dlg, WM_CLOSE, 0, 0);  // the system menu's Close
    });
    EXPECT_EQ(run(&j, 1), 1);
    EXPECT_EQ(std::memcmp(&j, &before, sizeof j), 0);
  }
}

TEST_F(PrnDialogTest, ListHoldsTenPrintersAndDrawsFromTheLabel) {
  // [devices] after the sync: PDF, Capture, then ten more: the eleventh
  // is not listed; a one-character value and a 33-character key are not.
  ASSERT_TRUE(WriteProfileString("devices", "Tiny", "X"));
  ASSERT_TRUE(WriteProfileString("devices", std::string(33, 'W').c_str(), "PDF,FILE:"));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(WriteProfileString("devices", ("Extra " + std::to_string(i)).c_str(), "PDF,FILE:"));
  prn_job j = job(printer_, "Document");
  int32_t count = 0, selected = -2;
  std::vector<std::string> texts;
  int ink_left = -1, label_left = -1;
  steps_.push_back([&](HWND dlg) {
    count = list_count(dlg);
    selected = list_selection(dlg);
    pf_harness_pump();
    EXPECT_TRUE(pf_harness_save_png(dlg, getenv("ZAV_MM_STRESS") ? "print_dialog_101-stress.png" : "print_dialog_101.png"));
    // The selected row is inverted: look at the first row (PDF), white
    // background, black text, from the label's left edge on.
    HWND list = GetDlgItem(dlg, 5), label = GetDlgItem(dlg, 4);
    RECT lr{}, ir{};
    GetWindowRect(label, &lr);
    SendMessage(list, LB_GETITEMRECT, 0, LPARAM(&ir));
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    label_left = lr.left - origin.x;
    for (int x = ir.left; x < ir.right && ink_left < 0; ++x)
      for (int y = ir.top; y < ir.bottom; ++y)
        if ((pf_harness_pixel(list, x, y) & 0xFFFFFF) != 0xFFFFFF) {
          ink_left = x;
          break;
        }
    pf_harness_key(VK_ESCAPE);
  });
  EXPECT_EQ(run(&j, 1), 1);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(selected, 1);  // Capture, the job's printer
  // The text starts at the label's left edge (a glyph's side bearing
  // aside).
  EXPECT_GE(ink_left, label_left);
  EXPECT_LE(ink_left, label_left + 2);
}

TEST_F(PrnDialogTest, PrinterWithoutDeviceContextKeepsTheDialog) {
  ASSERT_TRUE(WriteProfileString("devices", "Broken", "NODRV,LPT1:"));
  prn_job j = job(printer_, "Document");
  bool still_open = false;
  steps_.push_back([&](HWND dlg) {
    ASSERT_EQ(list_count(dlg), 3);
    lst_select(dlg, 5, 2, 1);  // Broken
    pf_harness_key(VK_RETURN);
  });
  steps_.push_back([&](HWND dlg) {
    still_open = IsWindow(dlg) && dlg_item(dlg, 5) != 0;
    pf_harness_key(VK_ESCAPE);
  });
  EXPECT_EQ(run(&j, 1), 1);
  EXPECT_TRUE(still_open);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Unable to access printer \"Broken\".");
  EXPECT_EQ(j.printer, printer_);
}

TEST_F(PrnDialogTest, KindTwoOnAPrinterGoneFromWinIni) {
  // Listed: label 6 names the printer.
  prn_job j = job(printer_, "Document");
  std::string label;
  steps_.push_back([&](HWND dlg) {
    label = text_of(dlg, 6);
    pf_harness_key(VK_RETURN);
  });
  EXPECT_EQ(run(&j, 2), 0);
  EXPECT_EQ(label, "Selected printer: Capture");
  keep(j.printer);
  // Gone: message 101, cancelled, nothing shown.
  ASSERT_TRUE(WriteProfileString("devices", "Capture", nullptr));
  prn_job k = job(printer_, "Document");
  EXPECT_EQ(run(&k, 2), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "No printer selected.\r\nPlease select a printer using the Page Setup command.");
  EXPECT_EQ(boxes_[0].icon, 6);
  EXPECT_EQ(k.printer, printer_);
}

TEST_F(PrnDialogTest, SetupInTheDialogChangesThePaper) {
  prn_job j = job(printer_, "Document");
  steps_.push_back([&](HWND dlg) { click_item(dlg, 3); });  // Setup...
  steps_.push_back([&](HWND setup) {
    char title[32] = {};
    GetWindowText(setup, title, sizeof title);
    EXPECT_STREQ(title, "Printer Setup");
    pf_harness_key('N');  // Landscape
    pf_harness_key('L');  // Letter
    pf_harness_key(VK_RETURN);
  });
  steps_.push_back([&](HWND) { pf_harness_key(VK_RETURN); });  // OK in dialog 100
  EXPECT_EQ(run(&j, 0), 0);
  keep(j.printer);
  ASSERT_GE(mm_size(mm_handle(j.printer)), PRN_RECORD_SIZE + sizeof(DEVMODE));
  DEVMODE dm{};
  std::memcpy(&dm, static_cast<const char *>(mm_deref(mm_handle(j.printer), 0)) + PRN_DEVMODE_AT, sizeof dm);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
  geo_point size{};
  EXPECT_EQ(prn_page_size(j.printer, &size), 1);  // sized by the probe
  EXPECT_EQ(size.x, 27900);
  EXPECT_EQ(size.y, 21600);
  // A page printed on it is wider than tall.
  int32_t dc = 0;
  std::strcpy(j.document, "Landscape");
  gfx_dc_open(&dc, GFX_KIND_PRINTER, uintptr_t(&j));
  prn_page_end(dc);
  gfx_dc_close(&dc);
  int w = 0, h = 0;
  ASSERT_TRUE(pf_printer_capture_size(0, &w, &h));
  EXPECT_GT(w, h);

  // Cancel in the set-up: the working record stays byte for byte.
  prn_job k = job(j.printer, "Document");
  std::vector<char> before = bytes(j.printer);
  steps_.push_back([&](HWND dlg) { click_item(dlg, 3); });
  steps_.push_back([&](HWND) {
    pf_harness_key('P');
    pf_harness_key(VK_ESCAPE);
  });
  steps_.push_back([&](HWND) { pf_harness_key(VK_RETURN); });
  EXPECT_EQ(run(&k, 0), 0);
  keep(k.printer);
  EXPECT_EQ(bytes(k.printer), before);
}

int16_t g_replay_confirmed = 0;
int g_reads = 0, g_writes = 0;
int16_t g_written = -1, g_recording_inside = -1;
void fake_read(int16_t *confirmed, prn_job *job) {
  ++g_reads;
  *confirmed = g_replay_confirmed;
  job->copies = 4;
}
void fake_write(int16_t confirmed, const prn_job *) {
  ++g_writes;
  g_written = confirmed;
}

TEST_F(PrnDialogTest, JournalCallPoints) {
  // Replaying with a read call point: nothing shown, the journal's answer.
  fw_journal_replaying = 1;
  jnl_read_print_setup = fake_read;
  prn_job j = job(printer_, "Document");
  g_replay_confirmed = 1;
  EXPECT_EQ(run(&j, 1), 0);
  EXPECT_EQ(j.copies, 4);
  EXPECT_EQ(g_reads, 1);
  fw_journal_replaying = 0;
  jnl_read_print_setup = nullptr;
  // Recording: suspended while the dialog runs, the outcome written.
  fw_journal_recording = 1;
  jnl_write_print_setup = fake_write;
  steps_.push_back([&](HWND) {
    g_recording_inside = fw_journal_recording;
    pf_harness_key(VK_ESCAPE);
  });
  EXPECT_EQ(run(&j, 1), 1);
  EXPECT_EQ(g_recording_inside, 0);
  EXPECT_EQ(fw_journal_recording, 1);
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(g_written, 0);
  fw_journal_recording = 0;
  jnl_write_print_setup = nullptr;
}

TEST_F(PrnDialogTest, TwoPageJobToThePdfPrinterThroughTheDialog) {
  // The file goes under build/ to be looked at.
  // (The stress run of this test runs beside it: a file of its own.)
  std::string path = std::filesystem::absolute(getenv("ZAV_MM_STRESS") ? "print_dialog_job-stress.pdf"
                                                                        : "print_dialog_job.pdf")
                         .string();
  std::filesystem::remove(path);
  pf_printer_pdf_output(path.c_str());
  prn_job j = job(printer_, "Two pages");
  steps_.push_back([&](HWND dlg) {
    lst_select(dlg, 5, 0, 1);  // PDF
    click_item(dlg, 3);        // Setup...
  });
  steps_.push_back([&](HWND) {
    pf_harness_key('N');  // Landscape
    pf_harness_key(VK_RETURN);
  });
  steps_.push_back([&](HWND dlg) {
    type_into(dlg, 9, "1");
    pf_harness_key(VK_RETURN);
  });
  ASSERT_EQ(run(&j, 1), 0);
  keep(j.printer);
  EXPECT_EQ(str(j.printer, PRN_DEVICE_AT), "PDF");
  std::strcpy(j.document, "Two pages");
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_PRINTER, uintptr_t(&j));
  for (int page = 0; page < 2; ++page) {
    geo_rect frame{1000, 1000, 28700, 20000};
    gfx_fill_rect(dc, &frame);
    EXPECT_EQ(prn_page_end(dc), 0);
  }
  gfx_dc_close(&dc);
  std::vector<gdi_test::pdf_page_box> pages = gdi_test::pdf_pages(path);
  ASSERT_EQ(pages.size(), 2u);
  for (const auto &b : pages) {  // A4 landscape
    EXPECT_NEAR(b.x1 - b.x0, 297 / 25.4 * 72, 0.6);
    EXPECT_NEAR(b.y1 - b.y0, 210 / 25.4 * 72, 0.6);
  }
}

}  // namespace
}  // namespace prn_test
