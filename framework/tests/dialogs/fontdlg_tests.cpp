// The font chooser driven as a user drives it: the faces and sizes it
// offers, the size field and its closest size, the style boxes and
// "Plain", OK and Cancel, the journal's FN record, the sample; and font
// values written to a file and read back.
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx_font.h"
#include "base/prn.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_fontdlg.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/jnl.h"
#include "framework/tests/dialogs/dlg_fixture.h"

using namespace dlg_test;

namespace {

// Drives the font dialog with simulated clicks and keys and checks both the live dialog and the
// font it hands back. A test queues its steps with on_idle before it calls font_choose. The steps
// run while that call has the dialog open, and what they noted in locals is checked after it
// returns. Input given in one step is judged in the next, once the dialog has dealt with it. The
// helpers look up the dialog through the active window, so they work only inside a step. The last
// step must close the dialog, or font_choose does not return.
class FontDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    desktop();
  }
  // The journal flags and hooks are globals, so they are cleared here even when a test stopped
  // halfway; otherwise the next test would run with this one's hooks.
  void TearDown() override {
    fw_journal_replaying = 0;
    fw_journal_recording = 0;
    jnl_read_font_choice = nullptr;
    jnl_write_font_choice = nullptr;
    DialogTest::TearDown();
  }

  static HWND active() { return GetActiveWindow(); }
  // Copies the dialog's state out of the memory block whose handle lies at offset 0 of the
  // window's user data. The copy is a snapshot, but the table handles in it still name the
  // dialog's own tables, so use them only while the dialog is open.
  static font_chooser_state state() {
    mm_handle h = 0;
    fw_get_user_data(active(), 0, sizeof h, &h);
    font_chooser_state s{};
    std::memcpy(&s, *mm_lock(h, 0), sizeof s);
    mm_unlock(h, 0);
    return s;
  }
  // Keeps the order of the choices table; click_face relies on that order being the order of the
  // list box.
  static std::vector<std::string> faces() {
    font_chooser_state s = state();
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.choice_count; ++i) {
      gfx_font_choice c{};
      tab_read(s.choices, i, &c, 1);
      out.push_back(c.face);
    }
    return out;
  }
  static std::vector<int16_t> sizes() {
    font_chooser_state s = state();
    std::vector<int16_t> out;
    // A zero handle means that the face has no list of sizes and gives an empty vector, as a
    // scalable face does.
    for (int32_t i = 0, n = s.sizes ? tab_count(s.sizes) : 0; i < n; ++i) {
      int16_t v = 0;
      tab_read(s.sizes, i, &v, 1);
      out.push_back(v);
    }
    return out;
  }
  // The search starts from -1, before the first item, so item 0 can be found too; -1 comes back
  // when nothing is selected.
  static int32_t selected(int16_t list) {
    int32_t i = -1;
    return lst_next_selected(active(), list, -1, &i) ? i : -1;
  }
  // Turns the selected row of list 10 into its size. 0 stands for no selection or a row beyond the
  // table.
  static int16_t selected_size() {
    int32_t i = selected(10);
    std::vector<int16_t> s = sizes();
    return i >= 0 && i < int32_t(s.size()) ? s[size_t(i)] : 0;
  }
  // Clicks item i of a list (scrolled into view first).
  static void click_item(int16_t list_id, int32_t i) {
    HWND list = GetDlgItem(active(), list_id);
    SendMessage(list, LB_SETTOPINDEX, WPARAM(i), 0);
    RECT r{};
    SendMessage(list, LB_GETITEMRECT, WPARAM(i), LPARAM(&r));
    // The item's rectangle is in the list's client coordinates, while the click needs screen ones,
    // hence the conversion below. The point is 5 pixels in and at mid-height: a row from 16 to 32
    // is hit at 24.
    POINT p{r.left + 5, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    pf_harness_advance(1000);
    pf_harness_click(p.x, p.y);
  }
  static void click_face(const std::string &face) {
    std::vector<std::string> f = faces();
    // The position in the table serves as the list index. A missing face fails the assertion,
    // which leaves only this helper: the calling step goes on and nothing has been clicked.
    auto it = std::find(f.begin(), f.end(), face);
    ASSERT_NE(it, f.end()) << face;
    click_item(11, int32_t(it - f.begin()));
  }
  static void click_control(int16_t id) {
    RECT r{};
    // A window rectangle is already in screen coordinates, so nothing is converted here. The point
    // 4 pixels in from the left falls on the square of a check box.
    GetWindowRect(GetDlgItem(active(), id), &r);
    pf_harness_advance(1000);
    pf_harness_click(r.left + 4, (r.top + r.bottom) / 2);
  }
  // Types a size into the size field, replacing its text.
  static void type_size(const char *text) {
    HWND edit = GetDlgItem(active(), 8);
    SetFocus(edit);
    // Selects the whole text whether the range is read as two halves of the last argument or as
    // start and end in the two arguments: both begin at 0 and end far past the text. The first
    // typed character then replaces it all. Characters arrive one by one, so the dialog sees "1"
    // before "11".
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
    pf_harness_type(text);
  }
  static std::string size_text() {
    char buf[32] = {};
    GetWindowText(GetDlgItem(active(), 8), buf, sizeof buf);
    return buf;
  }
  static int16_t check(int16_t id) {
    return int16_t(SendMessage(GetDlgItem(active(), id), BM_GETCHECK, 0, 0));
  }

  static gfx_font font_of(const char *face, int16_t size, uint16_t style = 0) {
    gfx_font f{};
    // The size goes in the low 16 bits and the style in the high 16: size 12 with style 2 is
    // 0x0002000C. The size must not be negative, as its sign bits would fill the style half.
    gfx_font_set(&f, face, int32_t(size) | (int32_t(style) << 16));
    return f;
  }
};

TEST_F(FontDialogTest, RasterFacesOfferTheirSizesAndTheFieldFindsTheClosest) {
  gfx_font f = font_of("Helv", 12);
  std::vector<int16_t> helv_sizes;
  int32_t helv_index = -1;
  int16_t after_11 = 0, after_7 = 0, size_after_face = 0;
  std::string face_after;
  std::vector<std::string> face_list;
  on_idle({[&] {
             face_list = faces();
             helv_index = selected(11);
             helv_sizes = sizes();
             EXPECT_EQ(size_text(), "12");
             EXPECT_EQ(selected_size(), 12);
             // 11 lies as far from 10 as from 12. The list must settle on the lower, 10, while the
             // font itself keeps the typed 11.
             type_size("11");
           },
           [&] {
             after_11 = selected_size();
             EXPECT_EQ(state().font.size, 11);
             // Below the smallest size offered, so the closest is the first, 8.
             type_size("7");
           },
           [&] {
             after_7 = selected_size();
             // Puts 11 back before the face changes. The font's own size must then become 10, not
             // just the selection in the size list.
             type_size("11");
           },
           [&] { click_face("Courier"); },
           [&] {
             face_after = state().font.face;
             size_after_face = state().font.size;
             click_control(1);
           }});
  EXPECT_EQ(font_choose(0, 0, &f), 1);
  EXPECT_FALSE(stuck_);
  // Guards the indexing of face_list below, since selected gives -1 when no face is selected.
  ASSERT_GE(helv_index, 0);
  EXPECT_EQ(face_list[size_t(helv_index)], "Helv");
  EXPECT_EQ(helv_sizes, (std::vector<int16_t>{8, 10, 12, 14, 18, 24}));
  EXPECT_EQ(after_11, 10);
  EXPECT_EQ(after_7, 8);
  EXPECT_EQ(face_after, "Courier");
  EXPECT_EQ(size_after_face, 10);
  EXPECT_STREQ(f.face, "Courier");
  EXPECT_EQ(f.size, 10);
  EXPECT_GT(f.line_height, 0);  // the screen metrics of the chosen font
}

TEST_F(FontDialogTest, AFaceNotInTheListKeepsItsFaceUntilOneIsPicked) {
  gfx_font f = font_of("Nowhere Sans", 9);
  int32_t first = -1;
  on_idle({[&] {
    first = selected(11);
    click_control(1);
  }});
  EXPECT_EQ(font_choose(0, 0, &f), 1);
  // The list falls back to selecting its first face, yet that selection alone must not count as a
  // pick: OK returns the face and size that came in.
  EXPECT_EQ(first, 0);
  EXPECT_STREQ(f.face, "Nowhere Sans");
  EXPECT_EQ(f.size, 9);
}

TEST_F(FontDialogTest, AScalableFaceTakesAnySizeUpTo32767) {
  gfx_font f = font_of("Arial", 10);
  // Starts with one element, so that finding it empty at the end proves the step ran and read no
  // sizes.
  std::vector<int16_t> arial_sizes{1};
  std::string put_back;
  on_idle({[&] {
             arial_sizes = sizes();
             // "4", "40", "400" and "4000" are each accepted; the fifth digit makes 40000, beyond
             // the 16-bit limit of 32767, so the field goes back to "4000" and the size stays
             // there.
             type_size("40000");
           },
           [&] {
             put_back = size_text();
             EXPECT_EQ(state().font.size, 4000);  // "4000" was taken on the way
             type_size("32767");
           },
           [&] {
             EXPECT_EQ(state().font.size, 32767);
             type_size("1");
           },
           [&] { click_control(1); }});
  EXPECT_EQ(font_choose(0, 0, &f), 1);
  EXPECT_FALSE(stuck_);
  EXPECT_TRUE(arial_sizes.empty());
  EXPECT_EQ(put_back, "4000");
  EXPECT_EQ(f.size, 1);
}

TEST_F(FontDialogTest, StylesAndPlain) {
  gfx_font f = font_of("Helv", 10, GFX_FONT_ITALIC);
  // A check box reads 0 or 1 here, so -1 shows a step that never ran; style_after_plain starts at
  // 1 for the same reason, as 0 is the result wanted.
  int16_t plain_at_start = -1, plain_after_bold = -1, bold_after_plain = -1, italic_after_plain = -1;
  uint16_t style_after_bold = 0, style_after_plain = 1;
  int16_t plain_after_last = -1;
  on_idle({[&] {
             plain_at_start = check(7);
             EXPECT_EQ(check(5), 1);
             click_control(6);  // Bold
           },
           [&] {
             style_after_bold = state().font.style;
             plain_after_bold = check(7);
             // Bold and italic are both on at this point, so one click on Plain has to clear two
             // boxes and the whole style.
             click_control(7);  // Plain
           },
           [&] {
             style_after_plain = state().font.style;
             bold_after_plain = check(6);
             italic_after_plain = check(5);
             EXPECT_EQ(check(7), 1);
             click_control(4);  // Underline on
           },
           [&] {
             EXPECT_EQ(check(7), 0);
             // With no style left, Plain must come on again by itself, without being clicked.
             click_control(4);  // ... and off again: the last box
           },
           [&] {
             plain_after_last = check(7);
             click_control(1);
           }});
  EXPECT_EQ(font_choose(0, 0, &f), 1);
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(plain_at_start, 0);
  EXPECT_EQ(style_after_bold, GFX_FONT_ITALIC | GFX_FONT_BOLD);
  EXPECT_EQ(plain_after_bold, 0);
  EXPECT_EQ(style_after_plain, 0);
  EXPECT_EQ(bold_after_plain, 0);
  EXPECT_EQ(italic_after_plain, 0);
  EXPECT_EQ(plain_after_last, 1);
  EXPECT_EQ(f.style, 0);
}

TEST_F(FontDialogTest, CancelLeavesTheFontUntouched) {
  gfx_font f = font_of("Helv", 10, GFX_FONT_BOLD);
  gfx_font before = f;
  // Three ways out: the Cancel button, the Escape key and a close message. Each round picks
  // another face first, so there is a change to throw away. The same font serves all rounds
  // because it must come back unchanged.
  for (int how = 0; how < 3; ++how) {
    on_idle({[&] { click_face("Courier"); },
             [&] {
               if (how == 0) click_control(2);
               if (how == 1) pf_harness_key(VK_ESCAPE);
               if (how == 2) PostMessage(active(), WM_CLOSE, 0, 0);
             }});
    EXPECT_EQ(font_choose(0, 0, &f), 0) << how;
    EXPECT_FALSE(stuck_) << how;
    // Compares the whole structure, so the metrics must be untouched as well as face, size and
    // style.
    EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0) << how;
  }
}

// The FN record: written after the dialog while recording; while
// replaying, it overrides the dialog's outcome and font.
TEST_F(FontDialogTest, TheJournalRecordsAndOverridesTheOutcome) {
  // Static because the hook is a plain function pointer and its lambda can capture nothing. It is
  // cleared first since it outlives a single run of the test.
  static std::vector<std::string> written;
  written.clear();
  jnl_write_font_choice = [](int16_t confirmed, const gfx_font *font) {
    // A cancelled dialog passes no font, so its record is just "0"; a confirmed one reads like "1
    // Courier 10".
    written.push_back(std::to_string(confirmed) + (font ? std::string(" ") + font->face + " " +
                                                              std::to_string(font->size)
                                                        : std::string()));
  };
  fw_journal_recording = 1;
  gfx_font f = font_of("Helv", 10);
  on_idle({[&] { click_face("Courier"); }, [&] { click_control(1); }});
  EXPECT_EQ(font_choose(0, 0, &f), 1);
  on_idle({[&] { pf_harness_key(VK_ESCAPE); }});
  EXPECT_EQ(font_choose(0, 0, &f), 0);
  EXPECT_EQ(written, (std::vector<std::string>{"1 Courier 10", "0"}));
  fw_journal_recording = 0;

  jnl_read_font_choice = [](int16_t *confirmed, gfx_font *font) {
    *confirmed = 1;
    gfx_font_set(font, "Tms Rmn", 14 | (GFX_FONT_BOLD << 16));
  };
  fw_journal_replaying = 1;
  // The dialog still opens during replay and has to be closed. Escape alone would give 0 and leave
  // Courier, so the 1 and the new font below can come only from the read hook.
  on_idle({[&] { pf_harness_key(VK_ESCAPE); }});
  EXPECT_EQ(font_choose(0, 0, &f), 1);
  EXPECT_STREQ(f.face, "Tms Rmn");
  EXPECT_EQ(f.size, 14);
  EXPECT_EQ(f.style, GFX_FONT_BOLD);
}

TEST_F(FontDialogTest, FontValuesRoundTripThroughAFile) {
  std::string path = std::string(pf_temp_dir()) + "/fonts.bin";
  gfx_font a = font_of("Tms Rmn", 18, GFX_FONT_BOLD | GFX_FONT_UNDERLINE);
  gfx_font b = font_of("A Face With Blanks", 9, 0);
  // One file reference serves both passes. It must be closed after writing and opened again for
  // reading, and the values come back in the order they were written.
  fic_ref f = fic_new(path.c_str());
  fic_open(&f, FIC_WRITE);
  font_write_value(&f, &a);
  font_write_value(&f, &b);
  fic_close(&f);
  fic_open(&f, FIC_READ);
  // Filled with other faces and sizes beforehand, so that a read which did nothing would show.
  gfx_font ra = font_of("x", 1), rb = font_of("y", 2);
  ra.line_height = 1234;  // the metrics stay as they were
  font_read_value(&f, &ra);
  font_read_value(&f, &rb);
  fic_close(&f);
  fic_free(&f);
  EXPECT_STREQ(ra.face, "Tms Rmn");
  EXPECT_EQ(ra.size, 18);
  EXPECT_EQ(ra.style, GFX_FONT_BOLD | GFX_FONT_UNDERLINE);
  EXPECT_EQ(ra.line_height, 1234);
  EXPECT_STREQ(rb.face, "A Face With Blanks");
  EXPECT_EQ(rb.size, 9);
  EXPECT_EQ(rb.style, 0);
}

TEST_F(FontDialogTest, Screenshot) {
  gfx_font f = font_of("Helv", 12, GFX_FONT_BOLD);
  std::string png = png_path("font_dialog");
  bool sample_drawn = false;
  on_idle({[&] {
    // Lets pending painting finish before pixels are read. The scan then stops at the first black
    // one: the break ends the row, and the outer condition ends the rest.
    pf_harness_pump();
    HWND sample = GetDlgItem(active(), 9);
    RECT r{};
    GetClientRect(sample, &r);
    for (int y = 0; y < r.bottom && !sample_drawn; ++y)
      for (int x = 0; x < r.right; ++x)
        if (pf_harness_pixel(sample, x, y) == 0x000000) {
          sample_drawn = true;
          break;
        }
    EXPECT_TRUE(pf_harness_save_screen_png(png.c_str()));
    pf_harness_key(VK_ESCAPE);
  }});
  font_choose(0, 0, &f);
  EXPECT_TRUE(sample_drawn);
}

// A face that only the printer has is drawn with a "*" before it, its
// name starting in the same column as the names of the screen's faces.
TEST_F(FontDialogTest, APrinterFaceIsMarkedAndAligned) {
  // A printer record (base/prn.h's layout) whose own font list holds one
  // face the screen lacks.
  std::vector<char> b(96, 0);
  std::strncpy(b.data() + PRN_DEVICE_AT, "Capture", 32);
  std::strncpy(b.data() + PRN_DRIVER_AT, "CAPTURE", 8);
  std::strncpy(b.data() + PRN_PORT_AT, "NUL:", 41);
  // The device mode is made two bytes long and holds only the number of font entries, here 1; the
  // entry itself is appended after the 96 bytes of the header.
  const int16_t devmode = 2, count = 1;
  std::memcpy(b.data() + PRN_DEVMODE_SIZE_AT, &devmode, 2);
  std::memcpy(b.data() + PRN_DEVMODE_AT, &count, 2);
  gfx_font_list_entry own{};
  std::strcpy(own.face, "Line Printer");
  const char *e = reinterpret_cast<const char *>(&own);
  b.insert(b.end(), e, e + GFX_FONT_LIST_ENTRY);
  mm_handle printer = mm_alloc(1, uint32_t(b.size()));
  std::memcpy(mm_deref(printer, 1), b.data(), b.size());

  // The dark pixel columns of item i of the face list.
  auto dark_columns = [](int32_t i) {
    HWND list = GetDlgItem(active(), 11);
    RECT r{};
    SendMessage(list, LB_GETITEMRECT, WPARAM(i), LPARAM(&r));
    std::vector<int> cols;
    for (int x = r.left; x < r.right; ++x)
      for (int y = r.top; y < r.bottom; ++y)
        if (pf_harness_pixel(list, x, y) == 0x000000) {
          cols.push_back(x);
          break;
        }
    return cols;
  };
  std::vector<std::string> face_list;
  std::vector<int> screen_cols, printer_cols;
  int32_t marked = -1;
  std::string png = png_path("font_dialog_printer_face");
  gfx_font f = font_of("Helv", 10);
  on_idle({[&] {
    face_list = faces();
    font_chooser_state st = state();
    for (int32_t i = 0; i < st.choice_count; ++i) {
      gfx_font_choice c{};
      tab_read(st.choices, i, &c, 1);
      if (c.printer_only) marked = i;
    }
    // Needs a face above the marked one to compare with, so index 0 will not do. Scrolling to that
    // neighbour brings both rows into view.
    if (marked > 0) {
      SendMessage(GetDlgItem(active(), 11), LB_SETTOPINDEX, WPARAM(marked - 1), 0);
      pf_harness_pump();
      screen_cols = dark_columns(marked - 1);
      printer_cols = dark_columns(marked);
    }
    EXPECT_TRUE(pf_harness_save_screen_png(png.c_str()));
    pf_harness_key(VK_ESCAPE);
  }});
  EXPECT_EQ(font_choose(0, int32_t(printer), &f), 0);
  // The test owns the printer record. It is freed once the dialog is done and before the
  // assertions, which may leave the test early.
  mm_free(printer, 0);
  ASSERT_GT(marked, 0);
  EXPECT_EQ(face_list[size_t(marked)], "Line Printer");
  EXPECT_EQ(face_list.back(), "Line Printer");
  ASSERT_FALSE(screen_cols.empty());
  ASSERT_FALSE(printer_cols.empty());
  // The screen face's name starts at the face column; the printer face
  // has its mark before that column, a gap, and its name from the column.
  const int column = screen_cols.front();
  // The mark must begin more than 2 pixels left of the column, too far to be the name itself drawn
  // slightly off.
  EXPECT_LT(printer_cols.front(), column - 2);
  int name_start = -1;
  // Looks for the first dark column that follows a gap and lies no more than 2 pixels left of the
  // face column. With the column at 20 and dark columns 10, 11, 12, 21, the jump from 12 to 21
  // gives 21. Gaps inside the mark lie further left and are passed over.
  for (size_t k = 1; k < printer_cols.size(); ++k)
    if (printer_cols[k] > printer_cols[k - 1] + 1 && printer_cols[k] >= column - 2) {
      name_start = printer_cols[k];
      break;
    }
  // The 2 pixels allow for first letters that leave different blank space at their left.
  EXPECT_NEAR(name_start, column, 2);
  // Nothing of the screen face is drawn left of its column.
  for (int x : screen_cols) EXPECT_GE(x, column);
}

// The font of a free text (texte_libre.fonte of the program's schema):
// chosen anew in the dialog and written back, loaded as the item font.
// The engine runs over the shell for these, and is stopped before the
// shell's leak check.
class FontAttributeTest : public FontDialogTest {
 protected:
  void SetUp() override {
    FontDialogTest::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here before the engine starts.
    if (HasFatalFailure()) return;
    err_code code = err_protect([&] {
      env_module_init();
      schema_registry_init();
      bd_group_init();
      txt_module_init();
      env_linebreak_init();
      schema_set_load(1000, bd_proc_resolver, nullptr);
      // Set once the modules are up but before the lookups and the database, so an error in those
      // still gets the engine shut down by TearDown.
      engine_ = true;
      rel_ = schema_relation_by_name("texte_libre");
      attr_ = schema_relation_attr_by_name(rel_, "fonte");
      bd_db_select(bd_db_create(0));
    });
    ASSERT_EQ(code, 0);
    ASSERT_NE(attr_, 0u);
  }
  void TearDown() override {
    if (engine_) {
      // Databases go first, while the modules they use are still running; the modules then end in
      // the reverse of their starting order. The loop relies on each destroy taking its entry off
      // the list.
      err_code code = err_protect([&] {
        while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
        env_linebreak_term();
        txt_module_term();
        bd_group_term();
        schema_registry_term();
        env_module_term();
      });
      EXPECT_EQ(code, 0);
    }
    FontDialogTest::TearDown();
  }

  // A free text whose font is the given one, made in a transaction of its
  // own.
  bd_value free_text(const char *face, uint16_t size, uint16_t style) {
    bd_value occ;
    err_code code = err_protect([&] {
      bd_tx_begin();
      bd_call_ajouter(&occ, rel_);
      bd_value v = bd_value_null(bd_domain(VAL_FONTE));
      // The value starts as a null of the font domain and must be marked as present before it is
      // filled.
      v.null1 = 0;
      mm_handle h = 0;
      // The length includes the closing zero, because font_text reads the face back as a C string.
      env_handle_from_bytes(&h, face, uint32_t(std::strlen(face) + 1));
      v.set_h1(h);
      // Size and style are 16-bit numbers at bytes 4 and 6 of the value, beside the handle of the
      // face; font_text reads the same layout.
      std::memcpy(v.data1 + 4, &size, 2);
      std::memcpy(v.data1 + 6, &style, 2);
      bd_call_modifier(&occ, attr_, &v);
      bd_tx_end();
    });
    EXPECT_EQ(code, 0);
    return occ;
  }
  // Face, size and style of the attribute's value, as "face size style".
  std::string font_text(bd_value occ) {
    bd_value got;
    qp_op(bd_consulter, &occ, qp_rec(attr_), &got);
    if (got.null1) return "NULL";
    uint16_t size = 0, style = 0;
    std::memcpy(&size, got.data1 + 4, 2);
    std::memcpy(&style, got.data1 + 6, 2);
    mm_handle h = got.h1();
    // The face is copied into a string while the block is locked. A zero handle gives an empty
    // face.
    std::string face = h ? static_cast<const char *>(*mm_lock(h, 0)) : "";
    if (h) mm_unlock(h, 0);
    return face + " " + std::to_string(size) + " " + std::to_string(style);
  }

  bool engine_ = false;
  uint32_t rel_ = 0, attr_ = 0;
};

TEST_F(FontAttributeTest, ChoosingWritesTheNewFontAndCancelWritesNothing) {
  bd_value occ = free_text("Helv", 10, 0);
  // Only face and weight are changed, so the size of 10 must survive into the stored value.
  on_idle({[&] { click_face("Courier"); }, [&] { click_control(6); }, [&] { click_control(1); }});
  err_code code = err_protect([&] { font_choose_attribute(0, &occ, attr_); });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(stuck_);
  EXPECT_EQ(font_text(occ), "Courier 10 " + std::to_string(GFX_FONT_BOLD));

  // Picks another face before cancelling; the stored value must still be the Courier bold of the
  // first round.
  on_idle({[&] { click_face("Helv"); }, [&] { click_control(2); }});
  code = err_protect([&] { font_choose_attribute(0, &occ, attr_); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(font_text(occ), "Courier 10 " + std::to_string(GFX_FONT_BOLD));
}

TEST_F(FontAttributeTest, TheDefaultItemFontComesFromTheValue) {
  bd_value occ = free_text("Tms Rmn", 14, GFX_FONT_ITALIC);
  // The item font is a global, so it is saved here and put back at the end for later tests.
  gfx_font before = gfx_font_item;
  err_code code = err_protect([&] { font_load_default(&occ, attr_); });
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(gfx_font_item.face, "Tms Rmn");
  EXPECT_EQ(gfx_font_item.size, 14);
  EXPECT_EQ(gfx_font_item.style, GFX_FONT_ITALIC);
  // Undoes the first call, so that the face found after font_apply_default must have been set by
  // that call.
  gfx_font_item = before;
  code = err_protect([&] { font_apply_default(&occ, attr_); });
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(gfx_font_item.face, "Tms Rmn");
  gfx_font_item = before;
}

}  // namespace
