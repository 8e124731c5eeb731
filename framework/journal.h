// The event journal's replay: the state the script statements of the
// journal records use (GH, FF, FM, DD, DF), the replay of a journal file
// and the replay driver of `--replay=FILE`.
//
// A journal is a script (script.h, script_run.h): replaying runs it with
// the framework's replaying switch set, so that the framework's own
// interactions read their outcome records from it instead of asking.
#pragma once

#include <cstdint>
#include <string>

#include "framework/fw_message.h"
#include "framework/script.h"

// The program's platform letter (the first of "WIN").
constexpr char JNL_PLATFORM_LETTER = 'W';

// The journal's letter (from GH), its timing flag, whether replay waits
// for the recorded times, the modal nesting level and the level the replay
// started at, and whether a DF came with no modal part open.
extern char jnl_letter;
extern int16_t jnl_timed;
extern int16_t jnl_replay_timing;
extern int16_t jnl_modal_level;
extern int16_t jnl_replay_base_level;
extern int16_t jnl_unbalanced_df;

// The first window of kind in fw_registry order (most recently active
// first) that is shown: not kept hidden by fw_show and visible; 0 none.
HWND jnl_find_window(int16_t kind);

// The FM statement: reads the record, sets what its extras say, sends the
// message and processes the window's pending messages.
int16_t jnl_replay_fm(script_token *tok);

// The path of the journal being replayed.
const char *jnl_replay_path();

// Replays the journal at path (untimed unless timed) as a script: the
// interpreter state is created in the current directory (its report
// "ziz_uva.txt") and destroyed after the run. Returns the error that ended
// the run, 0 when none or a script abort (0x7700).
err_code journal_replay(const char *path, int16_t timed);

// Exit statuses of the replay driver.
constexpr int16_t JNL_EXIT_OK = 0;
constexpr int16_t JNL_EXIT_SCRIPT = 1;
constexpr int16_t JNL_EXIT_SYSTEM = 2;
constexpr int16_t JNL_EXIT_NO_FILE = 3;

// The driver: replays path untimed outside any handler, every script error
// to stderr as "FILE:LINE: message", a system error as "FILE:LINE: error
// 0xMMNN", every message box with its heading, text and answer. Returns
// the exit status: 0 the file read to its end without a script error and
// the modal level back where it started; 1 a script error, a DF without a
// modal part or an end inside one; 2 a system error or a message box while
// no script was read; 3 the file or the report cannot be opened.
int16_t journal_replay_driver(const char *path);

// Makes this run the driver's: at the main loop's first idle turn path is
// replayed (journal_replay_driver) and the program quits; message boxes
// outside the replay are not shown. The status once the loop has ended.
void journal_driver_install(const char *path);
int16_t journal_driver_status();

// The driver's option: the FILE of `--replay=FILE` among the program's
// arguments, null when none.
const char *journal_replay_option();

// Set once a message box came up while the driver runs and no script was
// being read (status 2).
extern int16_t jnl_stray_box;

// ---- Recording ------------------------------------------------------------------------

// Starts recording into path (timed: FM and MM records carry seconds):
// writes GH, makes the window-id table, modal level 1, and fills the
// framework's call points. 1 when started; a file that cannot be opened
// shows the file message and gives 0. Nothing while replaying.
int16_t journal_start_recording(const char *path, int16_t timed);
// Stops: a DF when the level stays above 0, the file closed.
void journal_stop_recording();
int16_t journal_recording();

// The recorder's parts, called through the framework's call points: an FM
// record (with FF records for windows without id) before the handler;
// a window's id forgotten at FM_DETRUIRE; DD / DF around nested modal
// loops; DA with a message box's answer; MM records of mouse tracking
// (flags -1 or no point: the position after an auto-scroll FM_SCROLL).
// A failed write stops the recording, closes the file and shows the file
// message once.
void journal_record_message(HWND hwnd, const fm_message *msg, int16_t depth);
void jnl_forget_window(HWND hwnd);
void jnl_modal_enter();
void jnl_modal_leave();
void jnl_write_answer(int16_t answer);
void jnl_write_mouse(int16_t flags, const geo_point *point);

// Recording suspended while the object lives (the framework's own dialogs:
// message box, file and print dialogs), restored also when an error
// unwinds.
struct jnl_suspend_guard {
  int16_t saved;
  jnl_suspend_guard();
  ~jnl_suspend_guard();
};

// The trace: one line per message sent (to the trace writer and to sink
// when given) while on.
void journal_trace_set(int16_t on, void (*sink)(const char *line));
void journal_trace_message(HWND hwnd, const fm_message *msg, int16_t depth);

// ---- Replay of modal parts ---------------------------------------------------------------

// A replayed modal dialog (on its WM_USER + 1): the level raised, a DD
// consumed when it comes next, statements run until DF or the end.
void jnl_replay_modal_dialog(HWND dialog);
// The callback of a tracking that has none, while recording: each call is
// recorded as an MM record like a caller's, and it answers as the loop
// does without a callback (nonzero for a button event and for Escape), so
// the journal holds the points a replay gives back.
int16_t jnl_track_callback(int16_t flags, void *context);
// A replayed mouse tracking: MM records move the pointer, set the caller's
// point and call the callback with their flags; FM records met are
// replayed; DF ends. Always 1 (the tracking was replayed).
int16_t jnl_replay_mouse(HWND hwnd, geo_point *point, int16_t (*callback)(int16_t, void *),
                         void *context);

// ---- Hot keys -----------------------------------------------------------------------------

// Registers the journal's keys behind Ctrl+K Ctrl+W Ctrl+J: Ctrl+P and
// Ctrl+Shift+P replay (untimed, timed), Ctrl+R and Ctrl+Shift+R start or
// stop recording, Ctrl+Y switches timing, Space pauses.
void jnl_register_hotkeys();
// The pause key (Space, once armed): the first Space processes messages
// until a second Space; the time bases of the recording and of the replay then
// continue from the elapsed time at the first, so the pause does not count.
// A quit message met while paused ends the pause and is posted again.
void jnl_pause_key();
int16_t jnl_paused();
// Moves the replay's time base later by ms (the pause).
void jnl_replay_base_shift(DWORD ms);

// The file kind of journals (its type-2000 list gives the extension TXT).
constexpr uint16_t JNL_FILE_KIND = 3025;
// The journal file the user chooses: save 1 for a recording (Save As with
// the default name "record", extension TXT), 0 for a replay (Open File);
// the chosen path into path, 1, or 0 when cancelled. The file dialog by
// default; tests may put another chooser here (null: the keys that need a
// file do nothing).
extern int16_t (*jnl_choose_file)(int16_t save, std::string *path);
