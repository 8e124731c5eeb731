// Tests of tracked-resource scopes: what an abort releases and in which
// order, what close keeps, nesting, untracking (also of many items in any
// order), failing releases, and the faults of file objects and streams
// released at abort: a file object tracked through a variable that is gone,
// streams whose object argument is not an out variable, files left open.
#include <algorithm>
#include <cerrno>
#include <random>

#include "base/tests/streams/streams_fixture.h"
#include "framework/fw_item.h"
#include "platform/kernel.h"

using namespace streams_test;

namespace {

class ScopeTest : public StreamsTest {};

// What a callback saw.
struct callback_log {
  int calls = 0;
  bool block_alive = false;
  bool table_alive = false;
  mm_handle block = 0;
  mm_handle table = 0;
};

void note_callback(void *arg) {
  callback_log *log = static_cast<callback_log *>(arg);
  ++log->calls;
  log->block_alive = err_protect([&] { mm_size(log->block); }) == 0;
  log->table_alive = err_protect([&] { tab_count(log->table); }) == 0;
}

// Opens a scope, runs body under a frame and aborts when it raised; returns
// the abort's result, or 2 when the body finished (the scope is then
// closed).
template <class F>
int16_t run_scope(F &&body, void *arg = nullptr, scope_callback cb = nullptr) {
  scope_open(arg, cb);
  err_code code = err_protect(body);
  if (!code) {
    scope_close();
    return 2;
  }
  return scope_abort();
}

constexpr err_code FAILED = 0x7777;

}  // namespace

// The edge cases of abort and close, one scope each.
TEST_F(ScopeTest, AbortReleasesEveryKindAndCloseKeepsThem) {
  // A handle locked twice is unlocked twice and freed.
  mm_handle twice = 0;
  EXPECT_EQ(run_scope([&] {
              scope_alloc(&twice, 100, "TEST");
              mm_lock(twice, 1);
              mm_lock(twice, 0);
              err_raise(FAILED);
            }),
            1);
  EXPECT_FALSE(alive(twice));

  // The callback runs once, before any release.
  callback_log log;
  EXPECT_EQ(run_scope(
                [&] {
                  scope_alloc(&log.block, 10);
                  scope_table_new(&log.table, 3, 4);
                  err_raise(FAILED);
                },
                &log, note_callback),
            1);
  EXPECT_EQ(log.calls, 1);
  EXPECT_TRUE(log.block_alive);
  EXPECT_TRUE(log.table_alive);
  EXPECT_FALSE(alive(log.block));
  EXPECT_FALSE(alive(log.table));

  // Abort with no scope open.
  EXPECT_EQ(scope_depth(), 0);
  EXPECT_EQ(scope_abort(), 1);

  // Every kind at once: block, table, pinned view, dialog, file object and
  // stream are all gone after the abort.
  desktop();
  HWND dlg = 0;
  tab_pinned_view *view = nullptr;
  mm_handle table = 0, viewed = 0;
  stream_record s{};
  EXPECT_EQ(run_scope([&] {
              mm_handle b = 0;
              scope_alloc(&b, 64);
              scope_table_new_chunked(&table, 10, 8, 4, 2);
              scope_table_new(&viewed, 5, 4);
              view = scope_cursor_open(viewed);
              dlg = dialog("tracked", FW_MODE_MODELESS);
              scope_track_dialog(dlg);
              fic_ref f = fic_new(path("kinds.txt").c_str());
              scope_track_file(&f);
              ASSERT_EQ(scope_stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
              stream_printf(&s, "kept text");
              err_raise(FAILED);
            }),
            1);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_FALSE(alive(table));
  EXPECT_FALSE(alive(viewed));

  // Close keeps everything and tracks nothing any more.
  mm_handle kept = 0;
  EXPECT_EQ(run_scope([&] { scope_table_new(&kept, 7, 2); }), 2);
  EXPECT_EQ(tab_count(kept), 7);
  EXPECT_EQ(scope_abort(), 1);  // no scope: nothing released
  EXPECT_EQ(tab_count(kept), 7);
  tab_destroy(kept);
}

// A dialog or stream closed through the scope is not closed again by an
// abort of the same scope, even when a new window takes the old handle.
TEST_F(ScopeTest, WhatTheScopeClosedIsNotClosedAgain) {
  desktop();
  HWND reused = 0;
  mm_handle handed = 0;
  EXPECT_EQ(run_scope([&] {
              HWND first = dialog("first", FW_MODE_MODELESS);
              scope_track_dialog(first);
              scope_dialog_destroy(first);
              EXPECT_FALSE(IsWindow(first));
              reused = dialog("second", FW_MODE_MODELESS);  // may get the same number
              stream_record s{};
              ASSERT_EQ(scope_stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr), 0);
              stream_printf(&s, "text");
              EXPECT_EQ(scope_stream_close(&s, stream_out_handle(&handed)), 0);
              err_raise(FAILED);
            }),
            1);
  EXPECT_TRUE(IsWindow(reused));
  ASSERT_TRUE(alive(handed));
  EXPECT_EQ(text_of(handed), "text");
  mm_free(handed, 0);
  fw_close_window(reused);
}

// Aborting an inner scope releases only its own items; the outer scope is
// current again with its lists intact.
TEST_F(ScopeTest, NestedScopesKeepTheOuterLists) {
  mm_handle a = 0, b = 0, c = 0;
  scope_open(nullptr, nullptr);
  scope_alloc(&a, 10);
  EXPECT_EQ(run_scope([&] {
              scope_alloc(&b, 10);
              err_raise(FAILED);
            }),
            1);
  EXPECT_EQ(scope_depth(), 1);
  EXPECT_TRUE(alive(a));
  EXPECT_FALSE(alive(b));
  scope_alloc(&c, 10);
  EXPECT_EQ(scope_abort(), 1);
  EXPECT_FALSE(alive(a));
  EXPECT_FALSE(alive(c));
  EXPECT_EQ(scope_depth(), 0);
}

// A release that fails gives 0 and the rest is still released; scope_free
// of a locked handle raises 0x0401 and the handle stays tracked.
TEST_F(ScopeTest, FailingReleasesGiveZeroAndTheRestGoes) {
  mm_handle locked_table = 0, after = 0, locked_block = 0;
  EXPECT_EQ(run_scope([&] {
              scope_table_new(&locked_table, 4, 4);
              tab_lock_data(locked_table, nullptr);
              scope_alloc(&locked_block, 8);
              mm_lock(locked_block, 1);
              EXPECT_EQ(err_protect([&] { scope_free(locked_block); }), MM_ERR_LOCKED);
              scope_table_new(&after, 4, 4);
              err_raise(FAILED);
            }),
            0);
  EXPECT_FALSE(alive(after));
  EXPECT_FALSE(alive(locked_block));  // still tracked: unlocked and freed
  ASSERT_TRUE(alive(locked_table));
  mm_unlock(locked_table, 1);
  tab_destroy(locked_table);
}

// Untracking removes the first equal entry only, and many items tracked and
// freed in any order leave exactly the others to the abort: a double
// release would make it fail, a lost entry would leak.
TEST_F(ScopeTest, UntrackingManyItemsInAnyOrder) {
  mm_handle twice = 0;
  EXPECT_EQ(run_scope([&] {
              scope_alloc(&twice, 4);
              scope_track_block(twice);
              scope_untrack_block(twice);  // one entry is left
              err_raise(FAILED);
            }),
            1);
  EXPECT_FALSE(alive(twice));

  mm_handle untracked = 0;
  EXPECT_EQ(run_scope([&] {
              scope_alloc(&untracked, 4);
              scope_untrack_block(untracked);
              err_raise(FAILED);
            }),
            1);
  ASSERT_TRUE(alive(untracked));
  mm_free(untracked, 0);

  std::mt19937 rng(7);
  for (const char *order : {"lifo", "fifo", "random"}) {
    SCOPED_TRACE(order);
    std::vector<mm_handle> hs(3000);
    std::vector<mm_handle> kept;
    EXPECT_EQ(run_scope([&] {
                for (mm_handle &h : hs) scope_alloc(&h, 16);
                std::vector<mm_handle> order_of = hs;
                if (std::string(order) == "lifo") std::reverse(order_of.begin(), order_of.end());
                if (std::string(order) == "random") std::shuffle(order_of.begin(), order_of.end(), rng);
                // Free all but every seventh, then track a few more.
                for (size_t i = 0; i < order_of.size(); ++i) {
                  if (i % 7 == 0)
                    kept.push_back(order_of[i]);
                  else
                    scope_free(order_of[i]);
                }
                for (int i = 0; i < 5; ++i) {
                  mm_handle h = 0;
                  scope_alloc(&h, 8);
                  kept.push_back(h);
                }
                err_raise(FAILED);
              }),
              1);
    for (mm_handle h : kept) EXPECT_FALSE(alive(h));
  }
}

// A file object tracked by a function that has returned: its variable is
// gone (and its stack overwritten) when the scope aborts.
namespace {

__attribute__((noinline)) void track_a_file(const std::string &path) {
  fic_ref f = fic_new(path.c_str());
  scope_track_file(&f);
}

__attribute__((noinline)) void scribble_the_stack() {
  volatile unsigned char junk[4096];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xA5;
}

}  // namespace

TEST_F(ScopeTest, FileTrackedByAFunctionThatReturned) {
  EXPECT_EQ(run_scope([&] {
              track_a_file(path("gone.txt"));
              scribble_the_stack();
              err_raise(FAILED);
            }),
            1);
  // scope_file_free frees, nulls the variable and untracks, so the abort
  // does not free it again.
  EXPECT_EQ(run_scope([&] {
              fic_ref f = fic_new(path("freed.txt").c_str());
              scope_track_file(&f);
              scope_file_free(&f);
              EXPECT_EQ(f, nullptr);
              err_raise(FAILED);
            }),
            1);
}

// Streams whose object argument is an owner window or a text handle are
// closed with no out variable: nothing is written through their object.
TEST_F(ScopeTest, StreamsAbortedWithoutOutVariables) {
  desktop();
  HWND owner = document("owner");
  mm_handle text = text_handle("read me");
  EXPECT_EQ(run_scope([&] {
              stream_record win{}, mem{};
              ASSERT_EQ(scope_stream_open(&win, STREAM_WINDOW, 0, stream_owner(owner), "Report"), 0);
              stream_printf(&win, "partial report");
              ASSERT_EQ(scope_stream_open(&mem, STREAM_MEMORY, STREAM_READ, stream_text(text), nullptr), 0);
              char buf[4];
              stream_read_line(&mem, sizeof buf, buf);
              err_raise(FAILED);
            }),
            1);
  EXPECT_TRUE(IsWindow(owner));
  ASSERT_TRUE(alive(text));
  EXPECT_EQ(mm_lock_count(text), 0);
  EXPECT_EQ(text_of(text), "read me");
  mm_free(text, 0);
}

// A file stream on the caller's tracked file object: the stream closes the
// file and the file list frees the object once; a file opened with fic_open
// and tracked is closed at abort, so no descriptor is left open.
TEST_F(ScopeTest, FilesAreClosedAndFreedOnce) {
  const int before = open_descriptors();
  EXPECT_EQ(run_scope([&] {
              fic_ref raw = fic_new(path("raw.txt").c_str());
              scope_track_file(&raw);
              fic_open(&raw, FIC_WRITE);
              fic_ref f = fic_new(path("stream.txt").c_str());
              scope_track_file(&f);
              stream_record s{};
              ASSERT_EQ(scope_stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr), 0);
              stream_printf(&s, "line$n");
              err_raise(FAILED);
            }),
            1);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(contents("stream.txt"), "line\r\n");
}

// A file stream whose writes failed releases its file object at close (the
// error was shown): the file list must not free the tracked object again,
// whether the abort or the caller closes the stream.
namespace {
int full_disk(fic_call call, const char *) { return call == fic_call::write ? ENOSPC : 0; }
}  // namespace

TEST_F(ScopeTest, AFileReleasedByItsStreamIsNotFreedAgain) {
  for (bool caller_closes : {false, true}) {
    SCOPED_TRACE(caller_closes);
    boxes().clear();
    EXPECT_EQ(run_scope([&] {
                fic_ref f = fic_new(path("full.txt").c_str());
                scope_track_file(&f);
                stream_record s{};
                ASSERT_EQ(scope_stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr), 0);
                fic_set_fault_hook(full_disk);
                EXPECT_EQ(stream_printf(&s, "lost"), STREAM_ERROR);
                fic_set_fault_hook(nullptr);
                if (caller_closes) {
                  EXPECT_EQ(scope_stream_close(&s, stream_out_file(&f)), STREAM_ERROR);
                  EXPECT_EQ(f, nullptr);
                }
                err_raise(FAILED);
              }),
              1);
    EXPECT_EQ(boxes().size(), 1u);
  }
}

// The module's stop destroys the lists of scopes left open and keeps their
// resources.
TEST_F(ScopeTest, TheModuleStopKeepsWhatOpenScopesTrack) {
  mm_handle h = 0;
  scope_open(nullptr, nullptr);
  scope_open(nullptr, nullptr);
  scope_alloc(&h, 32);
  scope_module_term();
  EXPECT_TRUE(alive(h));
  scope_module_init();
  EXPECT_EQ(scope_depth(), 0);
  mm_free(h, 0);
}

// Tracking with no open scope is a caller error.
TEST(ScopeDeathTest, TrackingWithoutAScopeIsAsserted) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        mm_module_init();
        scope_module_init();
        scope_track_block(0x01000001);
      },
      "no open scope");
#endif
}

// A file stream given an empty file object variable asks for its file: the
// file object is the stream's own, and an abort releases it.
TEST_F(ScopeTest, AnAskedFileIsReleasedByTheAbort) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  _chdir(dir_.c_str());
  desktop();
  fic_ref none = nullptr;
  on_idle({[] {
    dlg_set_text(GetActiveWindow(), 3, "asked.txt");
    pf_harness_key(VK_RETURN);
  }});
  EXPECT_EQ(run_scope([&] {
              stream_record s{};
              ASSERT_EQ(scope_stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&none), "Save"), 0);
              stream_printf(&s, "asked$n");
              err_raise(FAILED);
            }),
            1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(contents("asked.txt"), "asked\r\n");
  _chdrive(3);
  std::filesystem::current_path(cwd);
}
