// Report generation as saved text: the bytes of forms and tables, long
// texts cut at the line width, nothing to report, and a failed write; and
// printed: pages, page ranges and copies, headers, footers and header
// pages on the PDF printer, Cancel in the progress dialog, tables too
// wide for the page and the job's copy of the record's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/gfx_dc.h"
#include "base/prn.h"
#include "base/tab.h"
#include "db/schema_access.h"
#include "framework/fw_shell.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/tests/gdi_pdf.h"
#include "platform/user.h"
#include "transfer/rpt_header.h"
#include "transfer/rpt_output.h"
#include "transfer/rpt_params.h"
#include "transfer/tests/common/rpt_fixture.h"

using namespace rpt_test;
using namespace schema_col;

namespace {

std::vector<std::string> g_boxes;
int16_t record_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}
void record_file_box(const char *text) { g_boxes.push_back(text); }

const std::string LB = "\r\n";
std::string lbs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += LB;
  return s;
}

class OutputTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    g_boxes.clear();
    rpt_box_proc = record_box;
    fic_error_box = record_file_box;
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                store("S1", 10);
                store("S2", 20);
                process("Order", "Checks stock");
                bd_tx_end();
                rpt_params_create(0, root_, instance_, RPT_UNIT_INCH, &h_);
              }),
              0);
  }
  void TearDown() override {
    if (h_) err_protect([&] { rpt_params_clear_texts(h_, 1); });
    rpt_box_proc = fw_message_box;
    fic_error_box = nullptr;
    fic_set_fault_hook(nullptr);
    ReportTest::TearDown();
  }
  bd_value store(const char *name, uint32_t volume) {
    bd_value s;
    bd_call_ajouter(&s, rel("depot"));
    set(s, att("depot", "le_repres_zelmor"), root_);
    set(s, att("depot", "nom"), text_for(att("depot", "nom"), name));
    set(s, att("depot", "volume"), bd_value_u32(type_of(att("depot", "volume")), volume));
    return s;
  }
  bd_value process(const char *name, const char *notice) {
    static int number = 0;
    std::string id = "." + std::to_string(++number);
    bd_value p;
    bd_call_ajouter(&p, rel("processus"));
    set(p, att("processus", "le_repres_zelmor"), root_);
    set(p, att("processus", "nom"), text_for(att("processus", "nom"), name));
    set(p, att("processus", "notice"), text_for(att("processus", "notice"), notice));
    set(p, att("processus", "id_num_hier"), text_for(att("processus", "id_num_hier"), id.c_str()));
    return p;
  }
  // Marks the concept printed (as a table or a form) with only the named
  // descriptors printed, in that order first.
  void print(const char *relation, bool table, std::vector<const char *> names) {
    rpt_params p = rpt_get(h_);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (c.comp != rel(relation)) continue;
      c.flags = uint8_t((c.flags & ~RPT_C_TABLE) | RPT_C_PRINTED | (table ? RPT_C_TABLE : 0));
      std::vector<rpt_descriptor> ds(size_t(tab_count(c.descriptors)));
      tab_read(c.descriptors, 0, ds.data(), int32_t(ds.size()));
      std::vector<rpt_descriptor> first, rest;
      for (const char *nm : names)
        for (rpt_descriptor &d : ds)
          if (std::strcmp(sc_str(d.attr, ATTR::nom), nm) == 0 && !d.link) {
            d.flags = RPT_D_PRINTED;
            first.push_back(d);
            d.attr = 0;
          }
      for (rpt_descriptor &d : ds)
        if (d.attr) {
          d.flags = 0;
          rest.push_back(d);
        }
      first.insert(first.end(), rest.begin(), rest.end());
      tab_write(c.descriptors, 0, first.data(), int32_t(first.size()));
      tab_write(p.concepts, i, &c, 1);
    }
  }
  std::string save(int16_t expected = 1) {
    std::string path = dir() + "/rep_txt.TXT";
    fic_ref f = fic_new(path.c_str());
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = rpt_save_text_to(h_, &f); }), 0);
    fic_free(&f);
    EXPECT_EQ(r, expected);
    std::vector<uint8_t> b = file_bytes(path);
    return std::string(b.begin(), b.end());
  }
  mm_handle h_ = 0;
};

const std::string STORE_TABLE = lbs(4) + "Store" + lbs(2) + "Name\tVolume" + lbs(2) + "S1\t10" + lbs(2) + "S2\t20" + LB;
const std::string PROCESS_FORM = lbs(6) + "Process" + lbs(2) + "Name\t:\tOrder" + LB + "Notes\t:\tChecks stock";

TEST_F(OutputTest, TablesAndFormsAreSavedAsTheirTabSeparatedText) {
  print("depot", true, {"nom", "volume"});
  print("processus", false, {"nom", "notice"});
  // The store (report order 100) before the process (250).
  EXPECT_EQ(save(), STORE_TABLE + PROCESS_FORM);
  EXPECT_TRUE(g_boxes.empty());
  // The same store as a form, and the process as a table.
  print("depot", false, {"nom", "volume"});
  print("processus", true, {"nom", "notice"});
  EXPECT_EQ(save(), lbs(6) + "Store" + lbs(2) + "Name\t:\tS1" + LB + "Volume\t:\t10" + lbs(3) + "Store" + lbs(2) +
                        "Name\t:\tS2" + LB + "Volume\t:\t20" + lbs(4) + "Process" + lbs(2) + "Name\tNotes" + lbs(2) +
                        "Order\tChecks stock" + LB);
  // No temporary file beside the saved text.
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(OutputTest, LongTextsAreCutAtTheLineWidthWithCarriageReturn) {
  struct piece_case {
    const char *line;
    uint16_t width;
    std::vector<std::string> pieces;
  } cases[] = {
      {"abcd efgh ijkl", 10, {"abcd efgh ", "ijkl"}},
      {"abcdefghijklmno", 10, {"abcdefghij", "klmno"}},  // no space: cut at the width
      {"abcd  efgh", 5, {"abcd  ", "efgh"}},            // spaces at the cut stay with the piece
      {"short", 10, {"short"}},
      {"", 10, {""}},
      // The endless-cut mend: a width of 0 still takes one character a piece.
      {"ab c", 0, {"a", "b ", "c"}},
  };
  for (const piece_case &c : cases) EXPECT_EQ(rpt_text_pieces(c.line, true, c.width), c.pieces) << c.line;
  EXPECT_EQ(rpt_text_pieces("abcd efgh ijkl", false, 10), std::vector<std::string>{"abcd efgh ijkl"});

  bd_tx_begin();
  process("Long", "abcd efgh ijkl\r\nsecond");
  bd_tx_end();
  print("processus", false, {"nom", "notice"});
  rpt_params p = rpt_get(h_);
  p.carriage_return = 1;
  p.line_width = 10;
  rpt_put(h_, p);
  std::string text = save();
  EXPECT_NE(text.find("Name\t:\tLong" + LB + "Notes\t:\tabcd efgh " + LB + "\t\tijkl" + LB + "\t\tsecond"),
            std::string::npos)
      << text;
  p.carriage_return = 0;
  rpt_put(h_, p);
  text = save();
  EXPECT_NE(text.find("Notes\t:\tabcd efgh ijkl" + LB + "\t\tsecond"), std::string::npos) << text;
}

TEST_F(OutputTest, NothingToReportShowsItsMessageAndWritesNothing) {
  EXPECT_EQ(save(0), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Nothing has been specified in the report contents.");
  // A printed concept without occurrences.
  print("flux", false, {"nom"});
  g_boxes.clear();
  EXPECT_EQ(save(0), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "There are no occurrences matching the specified report contents.");
  EXPECT_FALSE(std::filesystem::exists(dir() + "/rep_txt.TXT"));
}

TEST_F(OutputTest, AFullDiskStopsTheReportAndKeepsTheOldText) {
  print("depot", true, {"nom", "volume"});
  std::string old = save();
  print("processus", false, {"nom", "notice"});
  fic_set_fault_hook([](fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; });
  std::string after = save(0);
  fic_set_fault_hook(nullptr);
  EXPECT_EQ(after, old) << "the old text stays";
  ASSERT_EQ(g_boxes.size(), 1u) << "one message";
  int files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no scratch file left";
}

// ---- Printed reports --------------------------------------------------------------------------

// A page of a PDF file as pdftotext reads it, and the words of a page with
// their boxes (points from the top left).
std::string pdf_text(const std::string &pdf, int page) {
  std::string out = pdf + "." + std::to_string(page) + ".txt";
  std::string cmd = "pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                    "' '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::vector<uint8_t> b = file_bytes(out);
  return std::string(b.begin(), b.end());
}

struct pdf_word {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<pdf_word> pdf_words(const std::string &pdf, int page) {
  std::string out = pdf + "." + std::to_string(page) + ".html";
  std::string cmd = "pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                    "' '" + out + "'";
  std::vector<pdf_word> words;
  if (std::system(cmd.c_str()) != 0) return words;
  std::vector<uint8_t> b = file_bytes(out);
  std::string html(b.begin(), b.end());
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    pdf_word w{};
    if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x0, &w.y0,
                    &w.x1, &w.y1) != 4)
      continue;
    size_t open = html.find('>', at), close = html.find("</word>", at);
    w.text = html.substr(open + 1, close - open - 1);
    words.push_back(w);
  }
  return words;
}

// Clicks Cancel of the progress dialog when it first takes messages: the
// printer dialog, as it goes, posts the request.
HWND g_canceller = 0;
WNDPROC g_printer_dialog_proc = nullptr;
LRESULT CALLBACK printer_dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostMessage(g_canceller, WM_USER + 1, 0, 0);
  return CallWindowProc(g_printer_dialog_proc, hwnd, msg, wp, lp);
}

LRESULT CALLBACK canceller_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 1 && rpt_progress_dialog) {
    char caption[64] = {};
    GetWindowText(rpt_progress_dialog, caption, sizeof caption);
    UpdateWindow(rpt_progress_dialog);
    pf_harness_save_png(rpt_progress_dialog, mm_stress_flags() ? "report_progress.stress.png" : "report_progress.png");
    SetWindowText(hwnd, caption);
    PostMessage(rpt_progress_dialog, WM_COMMAND, 2, 0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

class PrintTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    pf_time t{2026, 12, 28, 9, 5, 7, 0};
    pf_clock_set(t);
    pf_printer_capture_clear();
    prn_devices_sync();
    // More processes: with the concept's "N.P." each form is a page.
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                process("Pack", "Packs");
                process("Ship", "Ships");
                process("Bill", "Bills");
                bd_tx_end();
              }),
              0);
  }
  void TearDown() override {
    pf_harness_on_idle(nullptr);
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
    pf_time t{2000, 1, 1, 12, 0, 0, 0};
    pf_clock_set(t);
    OutputTest::TearDown();
  }
  // The printer dialog answered with its page range and copies (empty
  // texts: as they are), then Return.
  void answer_print_dialog(const char *from, const char *to, const char *copies) {
    steps_ = {[=] {
      HWND d = GetActiveWindow();
      if (from) SetDlgItemText(d, 7, from);
      if (to) SetDlgItemText(d, 8, to);
      if (copies) SetDlgItemText(d, 9, copies);
      pf_harness_key(VK_RETURN);
    }};
    next_ = 0;
    pf_harness_on_idle([this] {
      if (next_ < steps_.size()) {
        steps_[next_++]();
        return true;
      }
      if (HWND w = GetActiveWindow()) PostMessage(w, WM_CLOSE, 0, 0);
      return next_++ < steps_.size() + 3;
    });
  }
  int16_t print_report() {
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = rpt_print(h_); }), 0);
    return r;
  }
  // The record's printer becomes the PDF printer, writing to path.
  std::string use_pdf(const char *name) {
    std::string path = dir() + "/" + name;
    std::filesystem::remove(path);
    pf_printer_pdf_output(path.c_str());
    int32_t r = prn_from_name("PDF", 0, 1);
    HDC d = prn_create_dc(r, 0);
    if (d) DeleteDC(d);
    rpt_params p = rpt_get(h_);
    if (p.printer) prn_free(p.printer);
    p.printer = r;
    rpt_put(h_, p);
    return path;
  }
  int newframes() {
    std::string log = pf_printer_capture_log();
    int n = 0;
    for (size_t at = log.find("NEWFRAME"); at != std::string::npos; at = log.find("NEWFRAME", at + 1)) ++n;
    return n;
  }
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

TEST_F(PrintTest, PagesWithinTheRangeArePrintedAndEveryCopyStartsAgainAtTheFirstPageNumber) {
  print("processus", false, {"nom", "notice"});
  // Four processes, four pages numbered from the first page number; the
  // page range counts in those numbers.
  struct row {
    uint16_t first_page;
    const char *from, *to, *copies;
    const char *log;
  } rows[] = {
      {1, "", "", "1", "STARTDOC NEWFRAME NEWFRAME NEWFRAME NEWFRAME ENDDOC "},
      {1, "2", "3", "1", "STARTDOC NEWFRAME NEWFRAME ENDDOC "},
      {1, "2", "3", "2", "STARTDOC NEWFRAME NEWFRAME NEWFRAME NEWFRAME ENDDOC "},
      {1, "4", "", "2", "STARTDOC NEWFRAME NEWFRAME ENDDOC "},
      {5, "", "", "1", "STARTDOC NEWFRAME NEWFRAME NEWFRAME NEWFRAME ENDDOC "},
      {5, "6", "7", "1", "STARTDOC NEWFRAME NEWFRAME ENDDOC "},
      {5, "2", "3", "1", "STARTDOC ENDDOC "},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.first_page) + " " + r.from + "-" + r.to + " x" + r.copies);
    rpt_params p = rpt_get(h_);
    p.first_page = r.first_page;
    rpt_put(h_, p);
    pf_printer_capture_clear();
    answer_print_dialog(r.from, r.to, r.copies);
    EXPECT_EQ(print_report(), 1);
    EXPECT_STREQ(pf_printer_capture_log(), r.log);
  }
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(PrintTest, HeadersFootersAndTheHeaderPageOnThePdfPrinter) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  print("depot", true, {"nom", "volume"});
  print("processus", false, {"nom", "notice"});
  const std::string pdf = use_pdf(mm_stress_flags() ? "report.stress.pdf" : "report.pdf");
  // The header page, and a footer of the date on the right, the page
  // number in the middle, the model's name on the left.
  rpt_params p = rpt_get(h_);
  p.header_page = 1;
  mm_handle footer = rpt_text_new("\"Model \"m>dc\"Page \"p");
  mm_free(p.footer_code, 0);
  p.footer_code = footer;
  rpt_put(h_, p);
  answer_print_dialog(nullptr, nullptr, nullptr);
  ASSERT_EQ(print_report(), 1);
  // The store table: a header page and one page; the four processes: a
  // header page and four pages.
  ASSERT_EQ(gdi_test::pdf_pages(pdf).size(), 7u);
  std::string head = pdf_text(pdf, 1);
  for (const char *s : {"Store", "Model:", "Model_1", "Date:", "2026-12-28 09:05:07", "ZELMORANT"})
    EXPECT_NE(head.find(s), std::string::npos) << s << " in\n" << head;
  EXPECT_EQ(head.find("Page"), std::string::npos) << "a header page has no footer";
  std::string table = pdf_text(pdf, 2);
  for (const char *s : {"Name", "Volume", "S1", "10", "S2", "20", "Model Model_1", "Page 1", "2026-12-28"})
    EXPECT_NE(table.find(s), std::string::npos) << s << " in\n" << table;
  std::string form = pdf_text(pdf, 4);
  for (const char *s : {"Process", "Name", "Notes", "Page 2"})
    EXPECT_NE(form.find(s), std::string::npos) << s << " in\n" << form;
  std::string forms;
  for (int page = 4; page <= 7; ++page) forms += pdf_text(pdf, page);
  for (const char *s : {"Order", "Checks stock", "Bill", "Bills", "Page 5"})
    EXPECT_NE(forms.find(s), std::string::npos) << s << " in\n" << forms;
  // "cr": the report type centred in the header; the footer's date at the
  // right margin, the model's name at the left one (half an inch).
  auto words = pdf_words(pdf, 4);
  double page_width = 0;
  for (const pdf_word &w : words) page_width = std::max(page_width, w.x1);
  const pdf_word *title = nullptr, *date = nullptr, *model = nullptr;
  for (const pdf_word &w : words) {
    if (w.text == "Process" && (!title || w.y0 < title->y0)) title = &w;
    if (w.text == "2026-12-28") date = &w;
    if (w.text == "Model") model = &w;
  }
  ASSERT_TRUE(title && date && model);
  auto pages_box = gdi_test::pdf_pages(pdf);
  const double width = pages_box[3].x1 - pages_box[3].x0;
  EXPECT_NEAR((title->x0 + title->x1) / 2, width / 2, 3) << "centred";
  EXPECT_NEAR(date->x1, width - 36, 3) << "right-aligned at the margin";
  EXPECT_NEAR(model->x0, 36, 3) << "left-aligned at the margin";
  EXPECT_LT(title->y0, 60) << "the header at the top";
  EXPECT_GT(date->y0, pages_box[3].y1 - 60) << "the footer at the bottom";
  if (!mm_stress_flags() && std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
    std::string cmd = "pdftoppm -png -r 50 '" + pdf + "' report_page";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(PrintTest, CancelInTheProgressDialogEndsTheJobAfterThePage) {
  print("processus", false, {"nom", "notice"});
  WNDCLASS wc{};
  wc.lpfnWndProc = canceller_proc;
  wc.hInstance = PF_PROGRAM_INSTANCE;
  wc.lpszClassName = "RPTCANCEL";
  RegisterClass(&wc);
  HWND canceller = CreateWindow("RPTCANCEL", "", WS_POPUP, 0, 0, 10, 10, 0, 0, PF_PROGRAM_INSTANCE, nullptr);
  ASSERT_TRUE(canceller);
  answer_print_dialog("", "", "2");
  g_canceller = canceller;
  auto answer = steps_[0];
  steps_[0] = [=] {
    HWND d = GetActiveWindow();
    g_printer_dialog_proc = WNDPROC(SetWindowLongPtr(d, GWL_WNDPROC, LONG_PTR(printer_dialog_proc)));
    answer();
  };
  ASSERT_EQ(print_report(), 1);
  char caption[64] = {};
  GetWindowText(canceller, caption, sizeof caption);
  EXPECT_STREQ(caption, "Printing in progress...");
  EXPECT_STREQ(pf_printer_capture_log(), "STARTDOC NEWFRAME ") << "one page, the document never ended, no copy";
  EXPECT_EQ(rpt_progress_dialog, HWND(0));
  DestroyWindow(canceller);
}

TEST_F(PrintTest, ATableTooWideLosesItsLastColumns) {
  // Every plain descriptor of the process printed in a table.
  rpt_params p = rpt_get(h_);
  std::vector<const char *> names;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if (c.comp != rel("processus")) continue;
    for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      if (!d.link && d.kind == RPT_K_PLAIN) names.push_back(sc_str(d.attr, ATTR::nom));
    }
  }
  ASSERT_GT(names.size(), 8u);
  print("processus", true, names);
  // A narrow page: 1.5 inches between the margins, less than the columns'
  // least widths and the gaps between them.
  p = rpt_get(h_);
  p.left = p.right = 3.5f;
  rpt_put(h_, p);
  answer_print_dialog(nullptr, nullptr, nullptr);
  ASSERT_EQ(print_report(), 1);
  // The first columns keep "Pr.", the last ones lost it in the record.
  p = rpt_get(h_);
  std::vector<bool> printed;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if (c.comp != rel("processus")) continue;
    for (size_t j = 0; j < names.size(); ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, int32_t(j), &d, 1);
      printed.push_back(d.flags & RPT_D_PRINTED);
    }
  }
  ASSERT_EQ(printed.size(), names.size());
  EXPECT_TRUE(printed.front());
  EXPECT_FALSE(printed.back());
  auto first_lost = std::find(printed.begin(), printed.end(), false);
  EXPECT_TRUE(std::find(first_lost, printed.end(), true) == printed.end()) << "only the last columns are lost";
}

TEST_F(PrintTest, TheJobWorksOnACopyOfTheRecordsPrinter) {
  print("processus", false, {"nom"});
  // A printer that no longer opens: nothing printed, the record's printer
  // still there for the next print.
  rpt_params p = rpt_get(h_);
  const int32_t before = p.printer;
  std::memcpy(mm_deref(mm_handle(p.printer), 1), "Nowhere", 8);
  answer_print_dialog(nullptr, nullptr, nullptr);
  EXPECT_EQ(print_report(), 0);
  EXPECT_EQ(rpt_get(h_).printer, before) << "the record keeps its printer";
  EXPECT_STREQ(static_cast<const char *>(mm_deref(mm_handle(rpt_get(h_).printer), 0)), "Nowhere");
  // The capture printer again: printing replaces the record's printer by
  // the job's.
  std::memcpy(mm_deref(mm_handle(rpt_get(h_).printer), 1), "Capture", 8);
  pf_printer_capture_clear();
  answer_print_dialog(nullptr, nullptr, nullptr);
  EXPECT_EQ(print_report(), 1);
  EXPECT_NE(newframes(), 0);
  EXPECT_STREQ(static_cast<const char *>(mm_deref(mm_handle(rpt_get(h_).printer), 0)), "Capture");
  // Cancelled in the printer dialog: nothing printed, the record's printer kept.
  const int32_t kept = rpt_get(h_).printer;
  pf_printer_capture_clear();
  steps_.clear();
  pf_harness_on_idle([] {
    pf_harness_key(VK_ESCAPE);
    return true;
  });
  EXPECT_EQ(print_report(), 0);
  EXPECT_EQ(rpt_get(h_).printer, kept);
  EXPECT_STREQ(pf_printer_capture_log(), "");
}

TEST(ReportHeaders, SegmentsOfACodedHeader) {
  rpt_header_values v;
  v.file_name = "M.ZAV";
  v.model_name = "Model_1";
  v.version = "3";
  v.creator = "Ann";
  v.time = "09:05:07";
  v.date = "2026-12-28";
  v.page = 12;
  v.report_type = "Process";
  using segs = std::vector<std::pair<char, std::string>>;
  struct row {
    const char *code;
    segs expected;
  } rows[] = {
      {"cr", {{'c', "Process"}}},
      {"cd", {{'c', "2026-12-28"}}},
      {"\"Page \"p", {{'<', "Page 12"}}},
      {"<f>\"v\"v c\"a \"\"b\"\"\"a", {{'<', "M.ZAV"}, {'>', "v3 "}, {'c', "a \"b\"Ann"}}},
      {"mhx", {{'<', "Model_109:05:07x"}}},
      {"<", {}},
      {"\"open", {{'<', "open"}}},  // a quote left open ends with the text
      {"\"\"\"", {{'<', "\""}}},
  };
  for (const row &r : rows) EXPECT_EQ(rpt_header_segments(r.code, v), r.expected) << r.code;
  v.file_name.clear();
  EXPECT_TRUE(rpt_header_segments("<f", v).empty()) << "a model never saved prints nothing";
}

}  // namespace
