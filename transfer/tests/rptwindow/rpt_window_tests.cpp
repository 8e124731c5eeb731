// The report window on a model shown in a drawing window: one window per
// drawing window, its title and unit, the margin and number edits, the
// questions on closing, saving the parameters, Page Setup; the header and
// footer forms and their editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/prn.h"
#include "base/tab.h"
#include "db/bd_watch.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/tests/common/diag_model.h"
#include "transfer/rpt_contents.h"
#include "transfer/rpt_header.h"
#include "transfer/rpt_params.h"
#include "transfer/rpt_window.h"
#include "base/fic.h"
#include "db/schema_set.h"
#include "model/app_func.h"
#include "model/app_services.h"
#include "screens/ecran.h"
#include "screens/fld_api.h"
#include "transfer/rpt_output.h"

namespace {

using diag_test::ModelTest;

// Apart from the header conversion test, the tests open the report window on a built model, act on
// it through window messages, menu actions and typed keys, and check the window's texts, the
// record read with rpt_get or the bytes of a saved report. A modal dialog runs inside the call
// that opens it, so its steps are queued with answer() beforehand and run from the harness's idle
// hook. The window's message boxes go to scripted_box, which shares g_boxes and g_answers with the
// tests. These globals outlive a fixture, so SetUp empties them before a window is opened.
std::vector<std::string> g_boxes;
std::vector<int16_t> g_answers;
// Stands in for the window's message box: it records the text and takes the answers in order,
// returning 1 once none is left. With g_answers = {2}, the first box gets 2 and a second one gets
// 1.
int16_t scripted_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  if (g_answers.empty()) return 1;
  int16_t a = g_answers.front();
  g_answers.erase(g_answers.begin());
  return a;
}

// The zeroed buffer makes an item without text read as an empty string; a text over 255 characters
// comes back cut.
std::string text_of(HWND w, int16_t id) {
  char buf[256] = {};
  GetDlgItemText(w, id, buf, sizeof buf);
  return buf;
}

std::string title_of(HWND w) {
  char buf[256] = {};
  GetWindowText(w, buf, sizeof buf);
  return buf;
}

// Prints only the concept (a table or a form) with only its own attribute
// attr, in the record of the window.
void print_only(mm_handle h, uint32_t comp, bool table, uint32_t attr) {
  // p is a copy, but its concepts member is a table handle, so the tab_write calls below change
  // the record itself and no rpt_put is needed.
  rpt_params p = rpt_get(h);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    const bool printed = c.comp == comp;
    // The table bit is cleared before it is set again on request, so an earlier layout does not
    // survive on the chosen concept. The other concepts lose the printed bit and keep their
    // layout.
    c.flags = printed ? uint8_t((c.flags & ~RPT_C_TABLE) | RPT_C_PRINTED | (table ? RPT_C_TABLE : 0))
                      : uint8_t(c.flags & ~RPT_C_PRINTED);
    // The count is 0 for a concept that is not printed, which leaves its descriptors as they were.
    for (int32_t j = 0, nd = printed ? tab_count(c.descriptors) : 0; j < nd; ++j) {
      rpt_descriptor d;
      tab_read(c.descriptors, j, &d, 1);
      // The flags are replaced whole, not merged. User-defined fields stay printed whatever attr
      // is, and the same attribute reached through a link is left out.
      d.flags = d.kind == RPT_K_USER || (d.attr == attr && !d.link) ? RPT_D_PRINTED : 0;
      tab_write(c.descriptors, j, &d, 1);
    }
    tab_write(p.concepts, i, &c, 1);
  }
}

// The report the record saves as text into dir, as its bytes.
std::string saved_report(mm_handle h, const std::string &dir) {
  const std::string path = dir + "/rep_txt.TXT";
  // An earlier report would otherwise be read back when a save writes nothing; the scope test
  // depends on getting an empty string then.
  std::filesystem::remove(path);
  fic_ref f = fic_new(path.c_str());
  // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value; after a
  // failed save the reference is still freed and the file still read.
  EXPECT_EQ(err_protect([&] { rpt_save_text_to(h, &f); }), 0);
  fic_free(&f);
  std::string text;
  // Binary mode keeps the \r\n pairs as written, which the expected texts spell out. One read
  // takes up to 4096 bytes, so a compared report has to fit in that.
  if (FILE *in = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    text.assign(buf, std::fread(buf, 1, sizeof buf, in));
    std::fclose(in);
  }
  return text;
}

// Fixture that holds a shown model, its drawing window, a directory for saved files and the queue
// of dialog steps. The report window itself is opened by the test, through open_report().
class ReportWindowTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_boxes.clear();
    g_answers.clear();
    // Set before a report window exists, so that no question waits for a real user; TearDown puts
    // fw_message_box back.
    rpt_window_box_proc = scripted_box;
    diagram_ = make_model(true);
    pf_harness_pump();
    mm_handle ctx = diag_context_find(&diagram_);
    // Without a context there is no drawing window to open the report for, and the dereference
    // below needs a valid handle.
    ASSERT_NE(ctx, 0u);
    drawing_ = static_cast<diag_context *>(mm_deref(ctx, 0))->window;
    ASSERT_TRUE(IsWindow(drawing_));
    // Taken before a file dialog can move the current directory. dir_ is built from it as a full
    // path, so it names the same place after such a move.
    cwd_ = std::filesystem::current_path();
    // A directory of the test's own: the tests run side by side.
    dir_ = cwd_.string() + "/rpt_test_files/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           (mm_stress_flags() ? ".stress" : "");
    // A failed run leaves its files behind, see TearDown; clearing them keeps a save from meeting
    // an older STORY.ZOK.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The hook holds this, and its steps hold references to locals of the test body that has
    // ended, so it is removed before anything else is torn down.
    pf_harness_on_idle(nullptr);
    rpt_window_box_proc = fw_message_box;
    // The report windows go before the model they show, which ModelTest::TearDown ends.
    rpt_window_reset();
    ModelTest::TearDown();
    // The file dialog moves the current directory.
    std::filesystem::current_path(cwd_);
    // Run after the current directory has been moved back, so the directory being deleted is not
    // the current one. A failed test keeps its files for inspection.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
  }
  // The result is looked up from the drawing window, not taken from the opening call, so callers
  // assert it before use. Calling it again with the window open gives the same window.
  HWND open_report() {
    EXPECT_EQ(err_protect([&] { rpt_open_for_document(desk_, &doc_); }), 0);
    pf_harness_pump();
    return rpt_window_of(drawing_);
  }
  // The modal dialogs answered in turn, each step given the active window.
  void answer(std::vector<std::function<void(HWND)>> steps) {
    // Replaces the previous queue, including steps that never ran, and starts again at the first.
    steps_ = std::move(steps);
    next_ = 0;
    pf_harness_on_idle([this] {
      if (next_ < steps_.size()) {
        // next_ moves on before the step runs, so a step that pumps messages is not started a
        // second time if the idle hook is entered from within it.
        steps_[next_++](GetActiveWindow());
        return true;
      }
      // Once the steps are used up, a dialog still open would block the test for good, so the
      // active window is asked to close, up to four times. With one step, next_ goes through 1, 2,
      // 3 and 4 with a close, and at 5 the hook reports nothing more to do.
      if (next_++ > steps_.size() + 3) return false;
      if (HWND w = GetActiveWindow()) PostMessage(w, WM_CLOSE, 0, 0);
      return true;
    });
  }
  // Sends the command straight to the window, without the menu bar. A dialog it opens runs inside
  // fw_send, so answer() has to be called first. The result stays 0 if the send raises an error.
  int16_t menu(HWND w, int16_t id) {
    fm_message m = fm_make(FM_MENU);
    m.menu.action = id;
    int16_t r = 0;
    EXPECT_EQ(err_protect([&] { r = fw_send(w, &m); }), 0);
    pf_harness_pump();
    return r;
  }
  // Asks the window to close, which it may refuse after a question; callers check IsWindow for the
  // outcome.
  void close(HWND w) {
    fm_message m = fm_make(FM_FERMER);
    EXPECT_EQ(err_protect([&] { fw_send(w, &m); }), 0);
    pf_harness_pump();
  }
  // Gives a fresh copy at each call, so a value kept from an earlier call does not follow later
  // changes. The window must still be open.
  rpt_params record(HWND w) { return rpt_get(mm_handle(rpt_window_record(w))); }
  bool modified(HWND w) { return record(w).flags & RPT_F_MODIFIED; }

  bd_value diagram_;
  HWND drawing_ = 0;
  std::string dir_;
  std::filesystem::path cwd_;
  std::vector<std::function<void(HWND)>> steps_;
  // Index of the next step; it runs on past the end of steps_, where the excess counts the close
  // attempts.
  size_t next_ = 0;
};

TEST_F(ReportWindowTest, ReportOpensOneWindowPerDrawingWindowAndItsTitleNamesTheModel) {
  // The answer depends on the document: further down both the desk and the report window itself
  // are passed, and both give 1.
  EXPECT_EQ(rpt_is_open_for_document(desk_, &doc_), 0);
  HWND w = open_report();
  ASSERT_TRUE(w);
  EXPECT_EQ(GetParent(w) == drawing_ || fw_get_parent(w) == drawing_, true) << "a child of the drawing window";
  EXPECT_EQ(title_of(w), "Report Parameters : Model_1 (Report)");
  EXPECT_EQ(text_of(w, RPT_ITEM_UNIT), "Unit (Inch)");
  for (int16_t id : {RPT_ITEM_TOP, RPT_ITEM_BOTTOM, RPT_ITEM_LEFT, RPT_ITEM_RIGHT}) EXPECT_EQ(text_of(w, id), "0.5");
  EXPECT_EQ(text_of(w, RPT_ITEM_FIRST_PAGE), "1");
  EXPECT_EQ(text_of(w, RPT_ITEM_LINE_WIDTH), "80");
  EXPECT_EQ(text_of(w, RPT_ITEM_SCOPE), "No restriction");
  EXPECT_EQ(rpt_is_open_for_document(desk_, &doc_), 1);
  EXPECT_EQ(rpt_is_open_for_document(w, &doc_), 1);
  // Active, it shows its own menu bar with the Report menu.
  auto bar_has = [&](int16_t id) {
    HMENU owner = 0;
    int16_t position = 0;
    // Read again at each call, because the bar belongs to the desk and changes with the active
    // window.
    HMENU bar = GetMenu(desk_);
    return bar && menu_locate(bar, id, &owner, &position) != 0;
  };
  EXPECT_TRUE(bar_has(RPT_CMD_PRINT));
  pf_harness_save_png(w, mm_stress_flags() ? "report_window.stress.png" : "report_window.png");
  // Report again activates the same window.
  EXPECT_EQ(open_report(), w);
  // Counted in the registry because rpt_window_of gives back one window and would not reveal a
  // second.
  int windows = 0;
  for (int32_t i = 0, n = tab_count(fw_registry); i < n; ++i) {
    HWND x = 0;
    tab_read(fw_registry, i, &x, 1);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the bool adds
    // 1 or 0.
    windows += title_of(x).rfind("Report Parameters", 0) == 0;
  }
  EXPECT_EQ(windows, 1);
  // Closing an unmodified window asks nothing.
  close(w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(rpt_is_open_for_document(desk_, &doc_), 0);
  EXPECT_FALSE(bar_has(RPT_CMD_PRINT)) << "the drawing window's bar again";
}

TEST_F(ReportWindowTest, AModelInCentimetresShowsItsUnitAndMargins) {
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              // The value carries the attribute's own type, read from the schema. It is written
              // before the window opens, so this covers the unit read on opening and not a later
              // change.
              bd_value cm = bd_value_u32(sc32(schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"),
                                                                           "unite_mesure"),
                                              schema_col::ATTR::pmtype),
                                         1);
              diag_test::set(root_, schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"), "unite_mesure"),
                             cm);
              bd_tx_end();
            }),
            0);
  HWND w = open_report();
  ASSERT_TRUE(w);
  EXPECT_EQ(text_of(w, RPT_ITEM_UNIT), "Unit (CM)");
  // The same default margin as in the inch test: 0.5 inch times 2.54 is 1.27 cm.
  for (int16_t id : {RPT_ITEM_TOP, RPT_ITEM_BOTTOM, RPT_ITEM_LEFT, RPT_ITEM_RIGHT}) EXPECT_EQ(text_of(w, id), "1.27");
  pf_harness_save_png(w, mm_stress_flags() ? "report_window_cm.stress.png" : "report_window_cm.png");
}

TEST_F(ReportWindowTest, EditsTakeOnlyTheirCharactersAndKeepTheLastValidText) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  // Typed over the selected text: the characters each edit refuses, and a
  // text that stops being valid replaced by the last valid one.
  struct typed_row {
    int16_t item;
    const char *typed, *shown;
  } typed[] = {
      {RPT_ITEM_TOP, "-1", "1"},  // "-" refused
      {RPT_ITEM_TOP, "2.5", "2.5"},
      {RPT_ITEM_TOP, "2.5e", "2.5"},
      {RPT_ITEM_FIRST_PAGE, "x7", "7"},
      {RPT_ITEM_LINE_WIDTH, "7.5", "75"},
  };
  // The rows run in order on live edits. For "2.5e" the last key makes an invalid number and the
  // edit goes back to "2.5"; for "7.5" the whole-number edit refuses the point and keeps "75".
  for (const typed_row &r : typed) {
    SCOPED_TRACE(r.typed);
    // Typed keys go to the window with the focus, so the edit needs it first.
    dlg_focus_item(w, r.item);
    // Selects the whole text, from 0 to 0x7FFF packed in one long, so that the first accepted
    // character replaces the old text instead of adding to it.
    SendDlgItemMessage(w, r.item, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
    pf_harness_type(r.typed);
    pf_harness_pump();
    EXPECT_EQ(text_of(w, r.item), r.shown);
  }
  // Whole texts (pasted): each checked whole.
  struct text_row {
    int16_t item;
    const char *text, *shown;
  } texts[] = {
      {RPT_ITEM_TOP, "1e3", "1e3"},
      {RPT_ITEM_TOP, "1e99", "1e3"},  // beyond the float range
      {RPT_ITEM_LEFT, "+0.25", "+0.25"},
      {RPT_ITEM_LEFT, "", "+0.25"},
      {RPT_ITEM_FIRST_PAGE, "+12", "+12"},
      {RPT_ITEM_FIRST_PAGE, "70000", "+12"},  // above 65535
      {RPT_ITEM_LINE_WIDTH, "65535", "65535"},
  };
  // A refused row expects the text of the accepted row before it on the same item, so the order of
  // the table matters: "1e99" falls back to "1e3", and both "" and "70000" fall back to what
  // preceded them.
  for (const text_row &r : texts) {
    SCOPED_TRACE(r.text);
    SetDlgItemText(w, r.item, r.text);
    pf_harness_pump();
    EXPECT_EQ(text_of(w, r.item), r.shown);
  }
  EXPECT_TRUE(modified(w));
}

TEST_F(ReportWindowTest, ClosingAModifiedWindowAsksAndCancelKeepsItOpen) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  SendDlgItemMessage(w, RPT_ITEM_CARRIAGE_RETURN, BM_CLICK, 0, 0);
  pf_harness_pump();
  // The question depends on this flag; an unmodified window would close silently and the checks
  // below would mean nothing.
  ASSERT_TRUE(modified(w));
  // One answer for one box: scripted_box uses it up, so the second close needs its own.
  g_answers = {2};  // Cancel
  close(w);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Do you wish to save \"Report Parameters : Model_1 (Report)\" before closing?");
  EXPECT_TRUE(IsWindow(w));
  g_answers = {4};  // No
  close(w);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(ReportWindowTest, SaveOnANeverSavedRecordAsksForANameThenSavesInPlace) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  const std::string path = dir_ + "/STORY.ZOK";
  int asked = 0;
  answer({[&](HWND d) {
    ++asked;
    // Item 3 of the file dialog takes the file name. The full path is given, so the dialog's
    // current directory does not matter.
    SetDlgItemText(d, 3, path.c_str());
    pf_harness_key(VK_RETURN);
  }});
  menu(w, RPT_CMD_SAVE);
  // Shows that the dialog really came up, and once; the file alone would not tell.
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(title_of(w), "Report Parameters : Model_1 (STORY.ZOK)");
  EXPECT_FALSE(modified(w));
  // A change, then Save: no dialog, the same file rewritten.
  SetDlgItemText(w, RPT_ITEM_LINE_WIDTH, "60");
  pf_harness_pump();
  EXPECT_TRUE(modified(w));
  asked = 0;
  // If Save did open a dialog, this step would count it and the hook's closing messages would end
  // it, so the test would fail rather than hang.
  answer({[&](HWND) { ++asked; }});
  menu(w, RPT_CMD_SAVE);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(modified(w));
  // Default Parameters, then Open Parameters: the saved line width again.
  menu(w, RPT_CMD_DEFAULTS);
  // The default 80 differs from the saved 60, so the 60 seen after Open Parameters must come from
  // the file.
  EXPECT_EQ(text_of(w, RPT_ITEM_LINE_WIDTH), "80");
  EXPECT_EQ(title_of(w), "Report Parameters : Model_1 (Report)");
  answer({[&](HWND d) {
    SetDlgItemText(d, 3, path.c_str());
    pf_harness_key(VK_RETURN);
  }});
  menu(w, RPT_CMD_OPEN);
  EXPECT_EQ(text_of(w, RPT_ITEM_LINE_WIDTH), "60");
  EXPECT_EQ(title_of(w), "Report Parameters : Model_1 (STORY.ZOK)");
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(ReportWindowTest, PageSetupReplacesThePrinterOnlyWhenConfirmed) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  // Kept as a number from before the dialogs, since record() would show the replacement.
  const int32_t before = record(w).printer;
  answer({[](HWND) { pf_harness_key(VK_ESCAPE); }});
  menu(w, RPT_CMD_PAGE_SETUP);
  EXPECT_EQ(record(w).printer, before);
  answer({[](HWND) { pf_harness_key(VK_RETURN); }});
  menu(w, RPT_CMD_PAGE_SETUP);
  EXPECT_NE(record(w).printer, before);
  // A printer lost and set to 0 would also differ from the old one, so both checks are needed.
  EXPECT_NE(record(w).printer, 0);
}

// ---- Headers and footers ----------------------------------------------------------------------

TEST_F(ReportWindowTest, HeadersConvertBetweenTheirEditedAndCodedForms) {
  // In the coded form a name is one letter or sign and plain text stands in quotes, with a quote
  // inside it doubled: say "hi" becomes "say ""hi""" with the outer pair added.
  struct row {
    const char *edited, *coded;
  } rows[] = {
      {"<Center><Report Type>", "cr"},
      {"<Center><Date>", "cd"},
      {"Page <Page Number>", "\"Page \"p"},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"<Model Name>, <Version Number> by <Creator Name>", "m\", \"v\" by \"a"},
      {"<File Name><Time><Left Justified><Right Justified>", "fh<>"},
      {"", ""},
  };
  // Both directions are checked on each row, so a row added here has to convert back to exactly
  // the same text.
  for (const row &r : rows) {
    EXPECT_EQ(rpt_header_to_code_text(r.edited), r.coded) << r.edited;
    EXPECT_EQ(rpt_code_to_header_text(r.coded), r.edited) << r.coded;
  }
  // Names of the model concept: the first alternatives.
  std::vector<std::string> names = rpt_function_names(RPT_LIST_FUNCTIONS, schema_relation_by_name("repres_zelmor"));
  // An assertion, since the entries are indexed below; positions 4 to 6 are the ones checked for
  // depending on the concept.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[4], "<Model Name>");
  EXPECT_EQ(names[5], "<Version Number>");
  EXPECT_EQ(names[6], "<Creator Name>");
  // Of another concept: the second ones.
  names = rpt_function_names(RPT_LIST_FUNCTIONS, schema_relation_by_name("processus"));
  EXPECT_EQ(names[4], "<Process Name>");
  EXPECT_EQ(names[5], "<Process Coded Name>");
  EXPECT_EQ(names[6], "<Process Alias>");
  // A letter without a name is dropped; an open quote ends with the text.
  EXPECT_EQ(rpt_code_to_header_text("xc\"a"), "<Center>a");
  // The longest start whose coded form fits 241 characters: 240 plain
  // characters code to 242.
  const std::string plain(240, 'a');
  // The two enclosing quotes count: 240 characters code to 242, one too many, while 239 code to
  // 241.
  EXPECT_EQ(rpt_header_fit(plain), std::string(239, 'a'));
  EXPECT_EQ(rpt_header_to_code_text(rpt_header_fit(plain)).size(), 241u);
  std::string pages;
  for (int i = 0; i < 30; ++i) pages += "<Page Number>";
  // The limit is on the coded length, not the edited one: these names are 390 characters as
  // edited, well over 241, yet nothing is cut.
  EXPECT_EQ(rpt_header_fit(pages), pages) << "30 names code to 30 letters";
}

TEST_F(ReportWindowTest, TheHeaderEditorAppendsNamesAndCancelKeepsTheOldText) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  EXPECT_EQ(rpt_text_get(record(w).header_text), "<Center><Report Type>");
  EXPECT_EQ(rpt_text_get(record(w).footer_text), "<Center><Date>");
  // Header...: "Page " typed over the selected text, the tenth row (Page
  // Number) selected and appended, then the first row double-clicked.
  bool disabled = false;
  std::string label;
  answer({[&](HWND d) {
            // Read in the first step, before a row has been selected. By their use here, item 3 is
            // the Append button, 6 the list of names and 8 the label.
            disabled = !IsWindowEnabled(GetDlgItem(d, 3));
            label = text_of(d, 8);
            // The old text is selected when the editor opens, so typing replaces it; the result
            // below no longer has <Center><Report Type>.
            pf_harness_type("Page ");
          },
          [&](HWND d) {
            // Rows count from 0, so 9 is the tenth. LB_SETCURSEL does not notify the parent, hence
            // the LBN_SELCHANGE sent by hand, packed with the list's window in the low word and
            // the code in the high word.
            SendDlgItemMessage(d, 6, LB_SETCURSEL, 9, 0);
            SendMessage(d, WM_COMMAND, 6, MAKELONG(uint16_t(uintptr_t(GetDlgItem(d, 6))), LBN_SELCHANGE));
            pf_harness_save_png(d, mm_stress_flags() ? "report_header_editor.stress.png" : "report_header_editor.png");
            SendDlgItemMessage(d, 3, BM_CLICK, 0, 0);
          },
          [&](HWND d) {
            // The double click appends by itself, with no press of the Append button, and adds
            // <Center> after the page number.
            SendDlgItemMessage(d, 6, LB_SETCURSEL, 0, 0);
            SendMessage(d, WM_COMMAND, 6, MAKELONG(uint16_t(uintptr_t(GetDlgItem(d, 6))), LBN_DBLCLK));
          },
          [&](HWND) { pf_harness_key(VK_RETURN); }});
  SendDlgItemMessage(w, RPT_ITEM_HEADER, BM_CLICK, 0, 0);
  pf_harness_pump();
  EXPECT_TRUE(disabled) << "Append disabled until a row is selected";
  EXPECT_EQ(label, "Header");
  EXPECT_EQ(rpt_text_get(record(w).header_text), "Page <Page Number><Center>");
  EXPECT_TRUE(modified(w));
  // Footer...: 300 characters typed, Cancel: nothing changes.
  answer({[&](HWND d) {
            label = text_of(d, 8);
            pf_harness_type(std::string(300, 'x').c_str());
          },
          [&](HWND) { pf_harness_key(VK_ESCAPE); }});
  SendDlgItemMessage(w, RPT_ITEM_FOOTER, BM_CLICK, 0, 0);
  pf_harness_pump();
  EXPECT_EQ(label, "Footer");
  EXPECT_EQ(rpt_text_get(record(w).footer_text), "<Center><Date>");
  // Again with OK: the text kept within what codes to 241 characters.
  answer({[&](HWND) { pf_harness_type(std::string(300, 'x').c_str()); }, [&](HWND) { pf_harness_key(VK_RETURN); }});
  SendDlgItemMessage(w, RPT_ITEM_FOOTER, BM_CLICK, 0, 0);
  pf_harness_pump();
  // The typed 300 characters are cut to 239, which code to 241 with their two quotes.
  EXPECT_EQ(rpt_text_get(record(w).footer_text), std::string(239, 'x'));
  // What the window reads for printing: the coded forms.
  rpt_read_values(w);
  // Quoted plain text first, then p for <Page Number> and c for <Center>, in the order they were
  // put in the editor.
  EXPECT_EQ(rpt_text_get(record(w).header_code), "\"Page \"pc");
  EXPECT_EQ(rpt_text_get(record(w).footer_code).size(), 241u);
  EXPECT_TRUE(g_boxes.empty());
}


// ---- The contents dialog --------------------------------------------------------------------------

TEST_F(ReportWindowTest, ContentsModifyCopiesTheCheckBoxesToEverySelectedRowAndDragsReorder) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  const mm_handle h = mm_handle(rpt_window_record(w));
  // Reads the concept again through h at each call, so it sees what the open dialog has changed;
  // it returns the whole concept, not just its flags.
  auto concept_flags = [&](int32_t i) {
    rpt_concept c;
    tab_read(rpt_get(h).concepts, i, &c, 1);
    return c;
  };
  // Row -1 with 0 clears the selection before the wanted rows are set. The dialog is then told by
  // an FM_LISTE_SELECT message, sent by hand, to refresh its descriptors and buttons.
  auto select = [](HWND d, int16_t list, std::vector<int32_t> rows) {
    lst_select(d, list, -1, 0);
    for (int32_t r : rows) lst_select(d, list, r, 1);
    fm_message m = fm_make(FM_LISTE_SELECT);
    m.liste_select.item = list;
    fw_send(d, &m);
  };
  auto enabled = [](HWND d, int16_t id) { return IsWindowEnabled(GetDlgItem(d, id)) != 0; };
  const rpt_concept first = concept_flags(0), second = concept_flags(1);
  int32_t rows = -1, descriptors = -1, shown_descriptors = -1;
  // These start at the opposite of what is expected, so the checks fail if the dialog step did not
  // run.
  bool modify_before = true, modify_two = false, fonts_two = false;
  std::vector<uint32_t> order_before, order_after;
  answer({[&](HWND d) {
            lst_get_count(d, RPT_C_ITEM_CONCEPTS, &rows);
            modify_before = enabled(d, RPT_C_ITEM_MODIFY);
            // One concept: its descriptors and flags.
            select(d, RPT_C_ITEM_CONCEPTS, {0});
            lst_get_count(d, RPT_C_ITEM_DESCRIPTORS, &shown_descriptors);
            descriptors = tab_count(concept_flags(0).descriptors);
            pf_harness_pump();
            pf_harness_save_png(d, mm_stress_flags() ? "report_contents.stress.png" : "report_contents.png");
            // A descriptor dragged from the first place to the third.
            rpt_descriptor dsc;
            for (int32_t j = 0; j < 3; ++j) {
              tab_read(concept_flags(0).descriptors, j, &dsc, 1);
              order_before.push_back(dsc.attr);
            }
            // The drop is sent as its final message: elem is the row dragged, a the place it goes
            // to. Moving 0 to 2 turns A, B, C into B, C, A.
            fm_message fin = fm_make(FM_LISTE_DEPL_FIN);
            fin.liste_depl_fin.item = RPT_C_ITEM_DESCRIPTORS;
            fin.liste_depl_fin.elem = 0;
            fin.liste_depl_fin.a = 2;
            fw_send(d, &fin);
            for (int32_t j = 0; j < 3; ++j) {
              tab_read(concept_flags(0).descriptors, j, &dsc, 1);
              order_after.push_back(dsc.attr);
            }
            // Two concepts: no descriptors, Modify on.
            select(d, RPT_C_ITEM_CONCEPTS, {0, 1});
            int32_t n = -1;
            lst_get_count(d, RPT_C_ITEM_DESCRIPTORS, &n);
            EXPECT_EQ(n, 0);
            modify_two = enabled(d, RPT_C_ITEM_MODIFY);
            fonts_two = enabled(d, RPT_C_ITEM_LABEL_FONT);
            // The three boxes map to the flags checked at the end: table set, new page cleared,
            // printed set.
            dlg_set_check(d, RPT_C_ITEM_CONCEPT_COL, 1);
            dlg_set_check(d, RPT_C_ITEM_CONCEPT_NP, 0);
            dlg_set_check(d, RPT_C_ITEM_CONCEPT_PR, 1);
            SendDlgItemMessage(d, RPT_C_ITEM_MODIFY, BM_CLICK, 0, 0);
          },
          [&](HWND) { pf_harness_key(VK_ESCAPE); }});
  SendDlgItemMessage(w, RPT_ITEM_CONTENTS, BM_CLICK, 0, 0);
  pf_harness_pump();
  EXPECT_GT(rows, 10) << "the concepts available with no restriction";
  EXPECT_FALSE(modify_before);
  EXPECT_EQ(shown_descriptors, descriptors);
  ASSERT_EQ(order_before.size(), 3u);
  EXPECT_EQ(order_after, (std::vector<uint32_t>{order_before[1], order_before[2], order_before[0]}));
  EXPECT_TRUE(modify_two);
  EXPECT_TRUE(fonts_two);
  // Cancel after Modify keeps the modification, on both concepts only.
  for (int32_t i : {0, 1}) {
    const uint8_t f = concept_flags(i).flags;
    // The mask takes just the three bits the boxes control; the new page bit must be off, the
    // other two on.
    EXPECT_EQ(f & (RPT_C_TABLE | RPT_C_NEW_PAGE | RPT_C_PRINTED), RPT_C_TABLE | RPT_C_PRINTED) << i;
  }
  // Modify copies the boxes and leaves the identity and the order of the concepts alone.
  EXPECT_EQ(concept_flags(0).comp, first.comp);
  EXPECT_EQ(concept_flags(1).comp, second.comp);
  EXPECT_EQ(concept_flags(2).flags & RPT_C_PRINTED, 0) << "an unselected concept stays";
  EXPECT_TRUE(modified(w));
}

// The report window follows the data base: the title a renamed model's
// name, the contents the user-defined fields added, renamed and deleted,
// also while the contents dialog is open.
TEST_F(ReportWindowTest, TheWindowFollowsTheModelsNameAndItsUserDefinedFields) {
  HWND w = open_report();
  ASSERT_TRUE(w);
  const mm_handle h = mm_handle(rpt_window_record(w));
  auto rel = [](const char *r) { return schema_relation_by_name(r); };
  auto att = [&](const char *r, const char *a) { return schema_relation_attr_by_name(rel(r), a); };
  auto text = [&](uint32_t a, const char *t) { return bd_value_text(sc32(a, schema_col::ATTR::pmtype), t); };
  auto set = [](bd_value o, uint32_t a, bd_value v) { bd_call_modifier(&o, a, &v); };
  // Lists the names of the user-defined descriptors of one concept in table order, from a fresh
  // copy of the record, so it can be called while the dialog is open.
  auto fields_of = [&](const char *relation) {
    std::vector<std::string> names;
    rpt_params p = rpt_get(h);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (c.comp != rel(relation)) continue;
      for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
        rpt_descriptor d;
        tab_read(c.descriptors, j, &d, 1);
        // The name lies behind a memory handle; it is copied into a string at once and the pointer
        // is not kept.
        if (d.kind == RPT_K_USER) names.push_back(static_cast<const char *>(mm_deref(d.field_name, 0)));
      }
    }
    return names;
  };
  // Makes one change in a transaction of its own and then pumps, so the window has handled it
  // before the next check.
  auto change = [&](std::function<void()> f) {
    EXPECT_EQ(err_protect([&] {
                bd_tx_begin();
                f();
                bd_tx_end();
              }),
              0);
    pf_harness_pump();
  };
  change([&] { set(represent_, att("represent", "nom"), text(att("represent", "nom"), "Orders")); });
  EXPECT_EQ(title_of(w), "Report Parameters : Orders (Report)");

  bd_value field;
  auto add_field = [&](const char *name) {
    bd_value f;
    bd_call_ajouter(&f, rel("caracter_cplt"));
    set(f, att("caracter_cplt", "le_projet"), project_);
    set(f, att("caracter_cplt", "nom"), text(att("caracter_cplt", "nom"), name));
    uint32_t no = att("caracter_cplt", "no_composante"), seq = att("caracter_cplt", "sequence");
    uint32_t t = sc32(no, schema_col::ATTR::pmtype);
    // A field is tied to its concept by the concept's number, not by a reference. The number is
    // written as 16 or 32 bits according to the width of the attribute's type.
    uint32_t numero = sc32(rel("processus"), schema_col::COMP::numero);
    set(f, no, bd_value_width(t) == 2 ? bd_value_u16(t, uint16_t(numero)) : bd_value_u32(t, numero));
    set(f, seq, bd_value_u16(sc32(seq, schema_col::ATTR::pmtype), 10));
    return f;
  };
  change([&] { field = add_field("Priority"); });
  EXPECT_EQ(fields_of("processus"), std::vector<std::string>{"Priority"});
  // The field carries the number of processus, so no other concept may receive it.
  EXPECT_TRUE(fields_of("depot").empty());

  // While the contents dialog shows the process's descriptors.
  int32_t process_row = -1;
  {
    // process_row is an index into the concepts table that later serves as a list row, so the
    // scope is run first and the index looked up afterwards.
    rpt_scope_run(h, record(w).scope, 2);
    rpt_params p = rpt_get(h);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (c.comp == rel("processus")) process_row = i;
    }
  }
  ASSERT_GE(process_row, 0);
  std::vector<int32_t> counts;
  std::vector<std::string> names_renamed;
  answer({[&](HWND d) {
            lst_select(d, RPT_C_ITEM_CONCEPTS, process_row, 1);
            fm_message m = fm_make(FM_LISTE_SELECT);
            m.liste_select.item = RPT_C_ITEM_CONCEPTS;
            fw_send(d, &m);
            int32_t n = -1;
            lst_get_count(d, RPT_C_ITEM_DESCRIPTORS, &n);
            counts.push_back(n);
            bd_value second;
            // Changes the data base from inside the modal dialog: the descriptor list has to gain
            // a row without being opened again.
            change([&] { second = add_field("Cost"); });
            lst_get_count(d, RPT_C_ITEM_DESCRIPTORS, &n);
            counts.push_back(n);
            change([&] { set(field, att("caracter_cplt", "nom"), text(att("caracter_cplt", "nom"), "Urgency")); });
            names_renamed = fields_of("processus");
            // Deletes the second field alone, so the count returns to its first value and the
            // renamed field stays.
            change([&] { bd_call_detruire(&second); });
            lst_get_count(d, RPT_C_ITEM_DESCRIPTORS, &n);
            counts.push_back(n);
            // The user-defined fields are drawn in italics at the end.
            lst_set_top(d, RPT_C_ITEM_DESCRIPTORS, n - 1);
            pf_harness_pump();
            pf_harness_save_png(d, mm_stress_flags() ? "report_contents_fields.stress.png" : "report_contents_fields.png");
          },
          [&](HWND) { pf_harness_key(VK_ESCAPE); }});
  SendDlgItemMessage(w, RPT_ITEM_CONTENTS, BM_CLICK, 0, 0);
  pf_harness_pump();
  // Three counts mean the step ran to its end; they are indexed below.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[1], counts[0] + 1);
  EXPECT_EQ(counts[2], counts[0]);
  EXPECT_EQ(names_renamed, (std::vector<std::string>{"Urgency", "Cost"}));
  EXPECT_EQ(fields_of("processus"), std::vector<std::string>{"Urgency"});
  // After the dialog has closed, the record must not go on naming it.
  EXPECT_EQ(record(w).contents_dialog, 0);
  // A closed window's watchers go with it.
  const uint32_t watchers = bd_watch_count();
  close(w);
  // An open report window accounts for two watchers, and closing it must release both.
  EXPECT_EQ(bd_watch_count(), watchers - 2);
  // A change after the close must go through without an error, with no window left to follow it.
  change([&] { add_field("Late"); });
}

// A user defined field added while the window is open, and given a value,
// is in the saved report: the window's parameters take it as a printed
// descriptor placed last, so each process's form ends with it, "High" for
// Order, empty for Ship.
TEST_F(ReportWindowTest, AFieldAddedWhileTheWindowIsOpenIsInTheSavedReport) {
  auto rel = [](const char *r) { return schema_relation_by_name(r); };
  auto att = [&](const char *r, const char *a) { return schema_relation_attr_by_name(rel(r), a); };
  auto text = [&](uint32_t a, const char *t) { return bd_value_text(sc32(a, schema_col::ATTR::pmtype), t); };
  auto set = [](bd_value o, uint32_t a, bd_value v) { bd_call_modifier(&o, a, &v); };
  bd_value order;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              for (const char *name : {"Order", "Ship"}) {
                bd_value p;
                bd_call_ajouter(&p, rel("processus"));
                set(p, att("processus", "le_repres_zelmor"), root_);
                set(p, att("processus", "nom"), text(att("processus", "nom"), name));
                set(p, att("processus", "id_num_hier"),
                    text(att("processus", "id_num_hier"), order.null1 || !order.h1() ? ".1" : ".2"));
                // Keeps the first process, Order, for the value given further down. The same test
                // above, made while order is still empty, gives Order ".1" and Ship ".2".
                if (order.null1 || !order.h1()) order = p;
              }
              bd_tx_end();
            }),
            0);
  HWND w = open_report();
  ASSERT_TRUE(w);
  const mm_handle h = mm_handle(rpt_window_record(w));
  // Done before the field exists, so the later report shows how the window itself sets up a new
  // descriptor.
  print_only(h, rel("processus"), false, att("processus", "nom"));
  const std::string LB = "\r\n";
  EXPECT_EQ(saved_report(h, dir_), LB + LB + LB + LB + LB + LB + "Process" + LB + LB + "Name\t:\tOrder" + LB + LB + LB +
                                       "Process" + LB + LB + "Name\t:\tShip");
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              bd_value f, v;
              bd_call_ajouter(&f, rel("caracter_cplt"));
              set(f, att("caracter_cplt", "le_projet"), project_);
              set(f, att("caracter_cplt", "nom"), text(att("caracter_cplt", "nom"), "Priority"));
              const uint32_t no = att("caracter_cplt", "no_composante"), seq = att("caracter_cplt", "sequence");
              const uint32_t t = sc32(no, schema_col::ATTR::pmtype);
              const uint32_t numero = sc32(rel("processus"), schema_col::COMP::numero);
              set(f, no, bd_value_width(t) == 2 ? bd_value_u16(t, uint16_t(numero)) : bd_value_u32(t, numero));
              set(f, seq, bd_value_u16(sc32(seq, schema_col::ATTR::pmtype), 1));
              // The value record joins the field to one process, Order; Ship gets none and so
              // prints the label with nothing after it.
              bd_call_ajouter(&v, rel("val_car_cplt"));
              set(v, att("val_car_cplt", "le_projet"), project_);
              set(v, att("val_car_cplt", "le_caracter_cplt"), f);
              set(v, att("val_car_cplt", "le_choix"), order);
              set(v, att("val_car_cplt", "valeur"), text(att("val_car_cplt", "valeur"), "High"));
              bd_tx_end();
            }),
            0);
  // Lets the window take up the new field before the report is saved from its record.
  pf_harness_pump();
  EXPECT_EQ(saved_report(h, dir_), LB + LB + LB + LB + LB + LB + "Process" + LB + LB + "Name\t:\tOrder" + LB +
                                       "Priority\t:\tHigh" + LB + LB + LB + "Process" + LB + LB + "Name\t:\tShip" + LB +
                                       "Priority\t:\t");
}

// The data entry window's scope: what the screen page in front shows, its
// current occurrence and the rows selected in its lists. The project's
// Common Items list is open with Amount and Total clicked (Ctrl on the
// second): the common items' table has those two rows, not Price; with no
// row selected, and with no screen open, nothing is in the scope.
class ReportScopeTest : public ReportWindowTest {
 protected:
  // Set in the constructor because the model is started in SetUp, which runs after it and before
  // the test body.
  ReportScopeTest() {
    resolver_ = app_resolve_function_number;  // the program's binder: the screens' routines
    start_screens_ = true;
  }
  // The programs the application's services compiled, as at the program's
  // end.
  void TearDown() override {
    // The services end before the base fixture takes the model down.
    app_services_term();
    ReportWindowTest::TearDown();
  }
};

int16_t g_no_occurrences = 0;
// Counts one message and answers 1 to all boxes, so another message shows up as a missing count.
int16_t count_report_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  if (std::string(text) == "There are no occurrences matching the specified report contents.") ++g_no_occurrences;
  return 1;
}

TEST_F(ReportScopeTest, TheDataEntryWindowScopeTakesTheRowsSelectedInTheScreenInFront) {
  auto rel = [](const char *r) { return schema_relation_by_name(r); };
  auto att = [&](const char *r, const char *a) { return schema_relation_attr_by_name(rel(r), a); };
  auto set = [](bd_value o, uint32_t a, bd_value v) { bd_call_modifier(&o, a, &v); };
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              const uint32_t nom = att("item_commun", "nom");
              for (const char *name : {"Amount", "Price", "Total"}) {
                bd_value item;
                bd_call_ajouter(&item, rel("item_commun"));
                set(item, att("item_commun", "le_projet"), project_);
                set(item, nom, bd_value_text(sc32(nom, schema_col::ATTR::pmtype), name));
              }
              bd_tx_end();
            }),
            0);
  HWND w = open_report();
  ASSERT_TRUE(w);
  const mm_handle h = mm_handle(rpt_window_record(w));
  // The common items as a table of their names, nothing else printed; the
  // data entry window's scope.
  {
    rpt_params p = rpt_get(h);
    p.scope = 2;
    // The scope is a plain member of the copy and reaches the record through rpt_put alone, unlike
    // the concepts that print_only changes through their table. It is stored first because
    // print_only reads the record anew.
    rpt_put(h, p);
    print_only(h, rel("item_commun"), true, att("item_commun", "nom"));
    rpt_scope_run(h, 2, 2);
  }
  auto report = [&] { return saved_report(h, dir_); };
  rpt_box_proc = count_report_box;
  g_no_occurrences = 0;
  // The empty text and the single box are checked together: nothing was written, and for the
  // expected reason.
  EXPECT_EQ(report(), "");
  EXPECT_EQ(g_no_occurrences, 1) << "no screen open: nothing in the scope";

  // The Common Items list of the project, opened from the drawing window.
  std::vector<uint32_t> screens;
  schema_table_ptrs(schema_current_handle(), schema_col::T_ECRAN, &screens);
  uint32_t items = 0;
  for (uint32_t sc : screens)
    if (std::string(sc_str(sc, schema_col::ECRAN::nom)) == "e40items_communs") items = sc;
  // The screen's table list is read on the next line and needs a screen that was found.
  ASSERT_NE(items, 0u);
  ecran_group_entry e{sc_list(items, schema_col::ECRAN::ppmtable)[0], 1, project_, 0};
  mm_handle instance = 0;
  ASSERT_EQ(err_protect([&] { ecran_open(&instance, drawing_, items, 0, std::span(&e, 1)); }), 0);
  pf_harness_pump();
  HWND page = 0;
  ASSERT_EQ(ecran_first_window(&page, nullptr), 1);
  HWND list = dlg_item(page, 11);
  int32_t rows = 0;
  lst_get_count(page, 11, &rows);
  // The clicks below are placed by row number, so the list must hold exactly the three items.
  ASSERT_EQ(rows, 3);
  const int row_h = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  // Cleared so that the next check counts the box of this save alone.
  g_no_occurrences = 0;
  EXPECT_EQ(report(), "");
  EXPECT_EQ(g_no_occurrences, 1) << "no row selected: nothing in the scope";

  pf_harness_click_client(list, 10, row_h / 2);
  pf_harness_key_down(VK_CONTROL);
  // Aims at the middle of the third row: with rows 16 high the clicks fall at 8 and 40. Ctrl adds
  // the row to the selection, where a plain click would drop Amount.
  pf_harness_click_client(list, 10, 2 * row_h + row_h / 2);
  pf_harness_key_up(VK_CONTROL);
  pf_harness_pump();
  pf_harness_save_png(page, mm_stress_flags() ? "report_scope_items.stress.png" : "report_scope_items.png");
  // One heading for the table, then Amount and Total; Price is in the list but not selected, so it
  // is absent.
  EXPECT_EQ(report(), "\r\n\r\n\r\n\r\nCommon item\r\n\r\nName\r\n\r\nAmount\r\n\r\nTotal\r\n");
  // This is a different hook from the rpt_window_box_proc that ReportWindowTest restores, so the
  // test puts it back itself.
  rpt_box_proc = fw_message_box;
  fw_close_window(page);
  pf_harness_pump();
}

}  // namespace
