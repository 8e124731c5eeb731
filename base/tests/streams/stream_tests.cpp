// Tests of text streams: the results of every kind, the 240-character cut,
// file streams (given file objects, empty files deleted, a full disk shown
// once, a failed open), memory streams (halving at open when memory is
// short, growth at its step boundaries and up to the block limit), reading
// lines, and the text window (shown at close centred on its owner, not
// shown when nothing was written, at the window limit, a 60 KB text, and
// read mode with OK, Cancel and closing from the frame).
#include <cerrno>
#include <cstring>
#include <string>

#include "base/tests/streams/streams_fixture.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "platform/kernel.h"

using namespace streams_test;

namespace {

class StreamTest : public StreamsTest {
 protected:
  // The dialog that opened last (the front of the registry).
  static HWND newest_dialog() { return fw_find_kind(FW_KIND_DIALOG); }

  static std::string window_text(HWND w) {
    char buf[256] = {};
    GetWindowText(w, buf, sizeof buf);
    return buf;
  }
  static std::string edit_text(HWND dlg) {
    HWND edit = dlg_item(dlg, STREAM_WIN_EDIT);
    std::string t(size_t(GetWindowTextLength(edit)) + 1, '\0');
    GetWindowText(edit, t.data(), int(t.size()));
    t.resize(t.size() - 1);
    return t;
  }
  // A screenshot's file name in the build directory, the stress run's
  // beside the normal one's.
  static std::string shot(const std::string &name) {
    const char *stress = std::getenv("ZAV_MM_STRESS");
    return name + (stress && *stress ? "_stress.png" : ".png");
  }
  // Clicks a control of the dialog (the active one by default).
  static void click(int16_t id, HWND dlg = 0) {
    HWND c = dlg_item(dlg ? dlg : GetActiveWindow(), id);
    RECT r{};
    GetClientRect(c, &r);
    pf_harness_click_client(c, r.right / 2, r.bottom / 2);
  }
};

int g_fail_errno = 0;
fic_call g_fail_call = fic_call::write;
int fail_hook(fic_call call, const char *) { return call == g_fail_call ? g_fail_errno : 0; }

}  // namespace

// ---- Results of every kind ---------------------------------------------------------

TEST_F(StreamTest, ResultsOfEveryKind) {
  stream_record s{};
  char buf[16];

  // Null: counts non-empty texts.
  EXPECT_EQ(stream_open(&s, STREAM_NULL, 0, stream_none(), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, ""), 0);
  EXPECT_EQ(stream_printf(&s, "%0", ""), 0);
  EXPECT_EQ(s.cls->read(&s, sizeof buf, buf), STREAM_END);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);
  EXPECT_EQ(stream_open(&s, STREAM_NULL, 0, stream_none(), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, "x"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);

  // Inert: never opens; the rest does nothing.
  EXPECT_EQ(stream_open(&s, STREAM_INERT, 0, stream_none(), nullptr), STREAM_NOT_OPENED);
  EXPECT_EQ(stream_printf(&s, "lost"), 0);
  EXPECT_EQ(s.cls->read(&s, sizeof buf, buf), STREAM_END);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);

  // Memory, written: handed over cut to its text, or released.
  mm_handle out = 0;
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, "ab%0$n", "cd"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_handle(&out)), 0);
  EXPECT_EQ(text_of(out), "abcd\r\n");
  EXPECT_EQ(mm_size(out), 7u);
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, "dropped"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);

  // Memory, read: the caller's handle is read and left alone; an empty
  // text closes with 3.
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, STREAM_READ, stream_text(out), nullptr), 0);
  EXPECT_EQ(s.cls->read(&s, 3, buf), 0);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(s.cls->read(&s, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "cd\r\n");
  EXPECT_EQ(s.cls->read(&s, sizeof buf, buf), STREAM_END);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
  EXPECT_EQ(mm_lock_count(out), 0);
  EXPECT_EQ(text_of(out), "abcd\r\n");
  mm_free(out, 0);
  mm_handle empty = text_handle("");
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, STREAM_READ, stream_text(empty), nullptr), 0);
  EXPECT_EQ(s.cls->read(&s, sizeof buf, buf), STREAM_END);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);
  mm_free(empty, 0);

  // File, written to the caller's file object: handed back, or released.
  fic_ref f = fic_new(path("given.txt").c_str());
  ASSERT_EQ(stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, "caf\xE9 %0$n", "\x80"), 0);  // code page 1252, byte for byte
  fic_ref back = nullptr;
  EXPECT_EQ(s.cls->close(&s, stream_out_file(&back)), 0);
  EXPECT_EQ(back, f);
  EXPECT_EQ(fic_obj(&back)->stream, nullptr);  // closed
  EXPECT_EQ(contents("given.txt"), "caf\xE9 \x80\r\n");

  // File, read; then an empty file closes with 3.
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_READ | FIC_READ, stream_file(&back), nullptr), 0);
  EXPECT_EQ(stream_read_line(&s, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "caf\xE9 \x80");
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);  // the object is released
  std::ofstream(path("empty.txt")).close();
  f = fic_new(path("empty.txt").c_str());
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_READ | FIC_READ, stream_file(&f), nullptr), 0);
  EXPECT_EQ(s.cls->read(&s, sizeof buf, buf), STREAM_END);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);

  // An unknown kind.
  EXPECT_EQ(err_protect([&] { stream_open(&s, 5, 0, stream_none(), nullptr); }), STREAM_ERR_KIND);
  EXPECT_EQ(err_protect([&] { stream_open(&s, -1, 0, stream_none(), nullptr); }), STREAM_ERR_KIND);
  EXPECT_TRUE(boxes().empty());
}

// One call writes at most 240 characters.
TEST_F(StreamTest, APrintIsCutTo240Characters) {
  const std::string long_text(300, 'x');
  stream_record s{};
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, "%0", long_text.c_str()), 0);
  EXPECT_EQ(stream_printf(&s, "|"), 0);
  mm_handle out = 0;
  s.cls->close(&s, stream_out_handle(&out));
  EXPECT_EQ(text_of(out), std::string(240, 'x') + "|");
  mm_free(out, 0);
}

// ---- File streams ----------------------------------------------------------------------

TEST_F(StreamTest, AnEmptyFileWrittenWith0x1000IsDeleted) {
  stream_record s{};
  fic_ref f = fic_new(path("empty.txt").c_str());
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_IF_WRITTEN | FIC_WRITE, stream_file(&f), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, ""), 0);
  EXPECT_TRUE(exists("empty.txt"));
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);
  EXPECT_FALSE(exists("empty.txt"));

  // Without 0x1000 the empty file stays; with it, a written one stays.
  f = fic_new(path("kept.txt").c_str());
  ASSERT_EQ(stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);
  EXPECT_TRUE(exists("kept.txt"));
  f = fic_new(path("full.txt").c_str());
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_IF_WRITTEN | FIC_WRITE, stream_file(&f), nullptr), 0);
  EXPECT_EQ(stream_printf(&s, "x"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
  EXPECT_EQ(contents("full.txt"), "x");
}

// A full disk: every failing write returns 2, the message is shown once,
// and the close reports 2 and releases the file object (no out given back).
TEST_F(StreamTest, AFullDiskIsShownOnce) {
  stream_record s{};
  fic_ref f = fic_new(path("full.txt").c_str());
  ASSERT_EQ(stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr), 0);
  g_fail_call = fic_call::write;
  g_fail_errno = ENOSPC;
  fic_set_fault_hook(fail_hook);
  EXPECT_EQ(stream_printf(&s, "one"), STREAM_ERROR);
  EXPECT_EQ(stream_printf(&s, "two"), STREAM_ERROR);
  fic_set_fault_hook(nullptr);
  fic_ref back = nullptr;
  EXPECT_EQ(s.cls->close(&s, stream_out_file(&back)), STREAM_ERROR);
  EXPECT_EQ(back, nullptr);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "Insufficient disk space.");
}

// A file that cannot be opened shows its message and is not opened; the
// caller's file object stays the caller's.
TEST_F(StreamTest, AFailedOpenIsShownAndNotOpened) {
  stream_record s{};
  fic_ref f = fic_new(path("no/such/dir/x.txt").c_str());
  EXPECT_EQ(stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr), STREAM_NOT_OPENED);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("x.txt not found."), std::string::npos);
  ASSERT_NE(f, nullptr);
  fic_free(&f);
}

// ---- Memory streams --------------------------------------------------------------------

// When the first buffer cannot be had the next half is tried.
TEST_F(StreamTest, AMemoryStreamOpensWithAHalfWhenMemoryIsShort) {
  stream_record s{};
  mm_stress_fail_alloc(1);
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
  EXPECT_EQ(mm_size(s.state.mem.buffer), 2048u);
  EXPECT_EQ(s.state.mem.room, 2047u);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
}

// Locked blocks fill the heap, made as large as it is now, but for one free
// run of a given size (block headers included), so that a block of that
// size fits and no larger one. Nothing can be evicted to make room.
class heap_filler {
 public:
  explicit heap_filler(uint32_t run) {
    constexpr uint32_t header = 40, whole = header + ((MM_MAX_SIZE + 7) & ~7u);
    // The stress setting's moves would scatter the run.
    mm_stress_set(0);
    mm_heap_set_limit(uint64_t(mm_stats_get().segments) * whole);
    for (uint32_t size = MM_MAX_SIZE; size >= 8; size /= 2)
      while (take(size)) {
      }
    // A whole segment is given back and all of it but the run taken again.
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (mm_size(blocks_[i]) != MM_MAX_SIZE) continue;
      mm_unlock(blocks_[i], 0);
      mm_free(blocks_[i], 0);
      blocks_.erase(blocks_.begin() + long(i));
      ok_ = take(whole - header - run) && !take(run - header + 8);
      break;
    }
  }
  ~heap_filler() {
    for (mm_handle h : blocks_) {
      mm_unlock(h, 0);
      mm_free(h, 0);
    }
    mm_heap_set_limit(MM_HEAP_DEFAULT_LIMIT);
    mm_stress_set(stress_);
  }
  bool ok() const { return ok_; }

 private:
  bool take(uint32_t size) {
    mm_handle h = 0;
    if (err_protect([&] { h = mm_alloc(1, size); })) return false;
    mm_lock(h, 0);
    blocks_.push_back(h);
    return true;
  }
  std::vector<mm_handle> blocks_;
  bool ok_ = false;
  uint32_t stress_ = mm_stress_flags();
};

TEST_F(StreamTest, AMemoryStreamHalvesItsFirstBlockDownTo512) {
  struct kase {
    uint32_t run;   // the one free run
    int16_t result;
    uint32_t size;  // of the buffer
  } cases[] = {{2096, 0, 2048}, {1096, 0, 1024}, {560, 0, 512}, {544, STREAM_ERROR, 0}};
  for (const kase &k : cases) {
    SCOPED_TRACE(k.run);
    stream_record s{};
    int16_t result = -1;
    uint32_t size = 0;
    {
      heap_filler filler(k.run);
      ASSERT_TRUE(filler.ok());
      result = stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr);
      if (result == 0) {
        size = mm_size(s.state.mem.buffer);
        EXPECT_EQ(stream_printf(&s, "fits"), 0);
      }
    }
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(size, k.size);
    if (result == 0) {
      mm_handle out = 0;
      s.cls->close(&s, stream_out_handle(&out));
      EXPECT_EQ(text_of(out), "fits");
      mm_free(out, 0);
    }
  }
}

// Growth: the room is used up to the last byte before the NUL, then the
// block grows to the next multiple of 4096 above what is used plus the
// text, and near the block limit to the limit itself; a text that cannot be
// kept then is dropped with 2, and what was written before stays whole.
TEST_F(StreamTest, AMemoryStreamGrowsToTheBlockLimit) {
  stream_record s{};
  ASSERT_EQ(stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
  const mm_handle h = s.state.mem.buffer;
  EXPECT_EQ(stream_mem_write(&s, std::string(4095, 'a').c_str()), 0);
  EXPECT_EQ(mm_size(h), 4096u);
  EXPECT_EQ(s.state.mem.room, 0u);
  EXPECT_EQ(stream_mem_write(&s, "b"), 0);
  EXPECT_EQ(mm_size(h), 8192u);
  EXPECT_EQ(stream_mem_write(&s, std::string(8191 - 4096, 'c').c_str()), 0);
  EXPECT_EQ(s.state.mem.room, 0u);
  EXPECT_EQ(stream_mem_write(&s, std::string(5000, 'd').c_str()), 0);
  EXPECT_EQ(mm_size(h), 16384u);  // (8192 + 5000 + 4096) rounded down
  std::string expected = std::string(4095, 'a') + "b" + std::string(4095, 'c') + std::string(5000, 'd');
  // Lines of 240 until the block is full.
  const std::string line(238, 'e');
  int16_t r = 0;
  while ((r = stream_printf(&s, "%0$n", line.c_str())) == 0) expected += line + "\r\n";
  EXPECT_EQ(r, STREAM_ERROR);
  EXPECT_EQ(mm_size(h), MM_MAX_SIZE);
  EXPECT_GT(expected.size(), size_t(MM_MAX_SIZE - 1 - 240));
  // What still fits is kept.
  const size_t room = MM_MAX_SIZE - 1 - expected.size();
  EXPECT_EQ(s.state.mem.room, room);
  EXPECT_EQ(stream_mem_write(&s, std::string(room, 'f').c_str()), 0);
  expected += std::string(room, 'f');
  EXPECT_EQ(stream_mem_write(&s, "g"), STREAM_ERROR);
  mm_handle out = 0;
  EXPECT_EQ(s.cls->close(&s, stream_out_handle(&out)), 0);
  EXPECT_EQ(text_of(out), expected);
  mm_free(out, 0);
}

// ---- Reading lines ---------------------------------------------------------------------

TEST_F(StreamTest, ReadingLines) {
  struct kase {
    const char *text;
    uint32_t size;
    std::vector<std::string> lines;  // then STREAM_END
  } cases[] = {
      {"a\r\nb", 16, {"a", "", "b"}},
      {"abcdef", 4, {"abc", "def"}},
      {"\n\nx\r", 16, {"", "", "x"}},
      {"", 16, {}},
  };
  for (const kase &k : cases) {
    SCOPED_TRACE(k.text);
    mm_handle h = text_handle(k.text);
    stream_record s{};
    ASSERT_EQ(stream_open(&s, STREAM_MEMORY, STREAM_READ, stream_text(h), nullptr), 0);
    char buf[16];
    for (const std::string &line : k.lines) {
      EXPECT_EQ(stream_read_line(&s, k.size, buf), 0);
      EXPECT_EQ(buf, line);
    }
    EXPECT_EQ(stream_read_line(&s, k.size, buf), STREAM_END);
    EXPECT_STREQ(buf, "");
    s.cls->close(&s, stream_out_none());
    mm_free(h, 0);
  }
}

// ---- Text windows ----------------------------------------------------------------------

// Written: a modeless DIALOG 3020 centred on its owner, titled with the
// open's name, holding the text.
TEST_F(StreamTest, AWrittenTextWindowShowsItsText) {
  desktop();
  HWND owner = document("owner");
  stream_record s{};
  ASSERT_EQ(stream_open(&s, STREAM_WINDOW, 0, stream_owner(owner), "Violations"), 0);
  EXPECT_EQ(stream_printf(&s, "First line$n"), 0);
  EXPECT_EQ(stream_printf(&s, "Second line: %0$n", "CUSTOMER"), 0);
  const int16_t modeless = fw_modeless_count;
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
  pf_harness_pump();
  EXPECT_EQ(fw_modeless_count, modeless + 1);
  HWND dlg = newest_dialog();
  ASSERT_NE(dlg, 0);
  EXPECT_EQ(window_text(dlg), "Violations");
  EXPECT_EQ(edit_text(dlg), "First line\r\nSecond line: CUSTOMER\r\n");
  RECT dr{}, orr{};
  GetWindowRect(dlg, &dr);
  GetWindowRect(owner, &orr);
  EXPECT_NEAR((dr.left + dr.right) / 2, (orr.left + orr.right) / 2, 1);
  EXPECT_NEAR((dr.top + dr.bottom) / 2, (orr.top + orr.bottom) / 2, 1);
  const std::string tree = pf_harness_tree();
  EXPECT_NE(tree.find("\"Violations\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"OK\""), std::string::npos) << tree;
  EXPECT_TRUE(pf_harness_save_png(dlg, shot("stream_text_window").c_str()));
  // OK closes it.
  click(1, dlg);
  pf_harness_pump();
  EXPECT_FALSE(IsWindow(dlg));
}

// With 0x1000 and nothing written no window opens; at the window limit the
// text is dropped with 2, nothing leaks.
TEST_F(StreamTest, TextWindowsNotShown) {
  desktop();
  const int16_t modeless = fw_modeless_count;
  stream_record s{};
  ASSERT_EQ(stream_open(&s, STREAM_WINDOW, STREAM_IF_WRITTEN, stream_none(), "Nothing"), 0);
  EXPECT_EQ(stream_printf(&s, ""), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
  EXPECT_EQ(fw_modeless_count, modeless);

  std::vector<HWND> docs;
  while (fw_free_window_count() > 0) docs.push_back(document("doc" + std::to_string(docs.size())));
  ASSERT_EQ(stream_open(&s, STREAM_WINDOW, 0, stream_none(), "Too many"), 0);
  EXPECT_EQ(stream_printf(&s, "lost"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_ERROR);
  EXPECT_EQ(fw_modeless_count, modeless);
}

// A text of 60 KB fills the edit whole, past the edit's typing limit.
TEST_F(StreamTest, ATextWindowTakesSixtyKilobytes) {
  desktop();
  stream_record s{};
  ASSERT_EQ(stream_open(&s, STREAM_WINDOW, 0, stream_none(), "Long"), 0);
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "line %05d of a long report\r\n", i);
    text += line;
  }
  EXPECT_EQ(stream_mem_write(&s, text.c_str()), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
  HWND dlg = newest_dialog();
  ASSERT_NE(dlg, 0);
  EXPECT_EQ(edit_text(dlg).size(), text.size());
  EXPECT_EQ(edit_text(dlg), text);
  fw_close_window(dlg);
}

// Read mode: the text typed in the modal window is read back after OK;
// Cancel and closing from the frame give 1.
TEST_F(StreamTest, ATextWindowReadsWhatIsTyped) {
  desktop();
  HWND owner = document("owner");
  stream_record s{};
  std::string caption;
  on_idle({[&] {
             HWND dlg = GetActiveWindow();
             caption = window_text(dlg);
             dlg_focus_item(dlg, STREAM_WIN_EDIT);
             pf_harness_type("hello");
           },
           [&] { click(1); }});
  ASSERT_EQ(stream_open(&s, STREAM_WINDOW, STREAM_READ | 1, stream_owner(owner), "Type"), 0);
  EXPECT_EQ(caption, "Type");
  char buf[32];
  EXPECT_EQ(stream_read_line(&s, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(stream_read_line(&s, sizeof buf, buf), STREAM_END);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);

  // OK with nothing typed: opened, and empty at close.
  on_idle({[&] { click(1); }});
  ASSERT_EQ(stream_open(&s, STREAM_WINDOW, STREAM_READ | 1, stream_none(), "Empty"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);

  on_idle({[&] { pf_harness_type("dropped"); }, [&] { click(2); }});
  EXPECT_EQ(stream_open(&s, STREAM_WINDOW, STREAM_READ | 1, stream_none(), "Cancel"), STREAM_NOT_OPENED);
  on_idle({[&] { PostMessage(GetActiveWindow(), WM_CLOSE, 0, 0); }});
  EXPECT_EQ(stream_open(&s, STREAM_WINDOW, STREAM_READ | 1, stream_none(), "Frame"), STREAM_NOT_OPENED);
  EXPECT_FALSE(stuck_);
}

// ---- File streams that ask for their file ----------------------------------------------

namespace {

// The file dialog works in the current directory: the tests' own.
class AskingStreamTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    saved_cwd_ = std::filesystem::current_path();
    _chdir(dir_.c_str());
    desktop();
  }
  void TearDown() override {
    _chdrive(3);
    std::filesystem::current_path(saved_cwd_);
    StreamTest::TearDown();
  }
  // Notes the File field and the caption of the file dialog, then types a
  // name (none: takes the field as it is) and presses Enter.
  std::function<void()> answer(const char *typed = nullptr) {
    return [this, typed] {
      HWND dlg = GetActiveWindow();
      field_ = edit_text_of(dlg, 3);
      caption_ = window_text(dlg);
      if (typed) {
        dlg_set_text(dlg, 3, typed);
      }
      pf_harness_key(VK_RETURN);
    };
  }
  static std::string edit_text_of(HWND dlg, int16_t id) {
    char buf[256] = {};
    GetWindowText(dlg_item(dlg, id), buf, sizeof buf);
    return buf;
  }
  std::filesystem::path saved_cwd_;
  std::string field_, caption_;
};

}  // namespace

// Mode 0x3001 always shows Save As with the object as the proposed name and
// the open's name as the title; a file left empty is deleted at close (3).
TEST_F(AskingStreamTest, Mode3001AsksAndDeletesAnEmptyFile) {
  stream_record s{};
  on_idle({answer()});
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_ASK | STREAM_IF_WRITTEN | FIC_WRITE,
                        stream_default_name("bd_dump.txt"), "Dump"),
            0);
  EXPECT_EQ(field_, "bd_dump.txt");
  EXPECT_EQ(caption_, "Dump");
  EXPECT_TRUE(exists("bd_dump.txt"));
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), STREAM_EMPTY);
  EXPECT_FALSE(exists("bd_dump.txt"));

  // Written, it stays; a caller's file object is not used with 0x2000.
  fic_ref mine = fic_new(path("mine.txt").c_str());
  on_idle({answer("report.txt")});
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_ASK | STREAM_IF_WRITTEN | FIC_WRITE,
                        stream_default_name("other.txt"), "Report"),
            0);
  EXPECT_EQ(stream_printf(&s, "Line$n"), 0);
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
  EXPECT_EQ(contents("report.txt"), "Line\r\n");
  EXPECT_FALSE(exists("other.txt"));
  fic_free(&mine);
}

// With no file object the stream asks: Save As without a proposed name for
// writing, Open File for reading; a cancelled dialog gives 1.
TEST_F(AskingStreamTest, NoFileObjectAsksAndCancelDoesNotOpen) {
  stream_record s{};
  on_idle({[&] {
             field_ = edit_text_of(GetActiveWindow(), 3);
             pf_harness_key(VK_ESCAPE);
           }});
  EXPECT_EQ(stream_open(&s, STREAM_FILE, FIC_WRITE, stream_none(), "Save the list"), STREAM_NOT_OPENED);
  EXPECT_EQ(field_, "*.TXT");
  EXPECT_FALSE(stuck_);

  std::ofstream(path("in.txt"), std::ios::binary) << "first\r\nsecond";
  on_idle({answer("in.txt")});
  ASSERT_EQ(stream_open(&s, STREAM_FILE, STREAM_READ | FIC_READ, stream_none(), "Read"), 0);
  EXPECT_EQ(caption_, "Read");
  char buf[32];
  EXPECT_EQ(stream_read_line(&s, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "first");
  EXPECT_EQ(s.cls->close(&s, stream_out_none()), 0);
}

// scope_file_ask tracks the chosen file object, so that an abort frees it;
// a cancelled dialog leaves the variable alone.
TEST_F(AskingStreamTest, ScopeFileAskTracksTheChosenFile) {
  mm_handle ext = fic_default_ext(3025);
  fic_ref f = nullptr;
  scope_open(nullptr, nullptr);
  on_idle({answer("chosen.txt")});
  EXPECT_NE(scope_file_ask(&f, "Save the report", "report", ext), 0);
  EXPECT_EQ(caption_, "Save the report");
  ASSERT_NE(f, nullptr);
  fic_open(&f, FIC_WRITE);
  EXPECT_EQ(scope_abort(), 1);  // closed and freed: the leak check would see it
  EXPECT_TRUE(exists("chosen.txt"));

  fic_ref untouched = nullptr;
  scope_open(nullptr, nullptr);
  on_idle({[] { pf_harness_key(VK_ESCAPE); }});
  EXPECT_EQ(scope_file_ask(&untouched, "Save", nullptr, ext), 0);
  EXPECT_EQ(untouched, nullptr);
  scope_close();
  fic_ext_free(ext);
}
