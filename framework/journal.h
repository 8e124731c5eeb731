// The event journal's replay: the state the script statements of the
// journal records use (GH, FF, FM, DD, DF), the replay of a journal file
// and the replay driver of `--replay=FILE`.
//
// A journal is a script (script.h, script_run.h): replaying runs it with
// the framework's replaying switch set, so that the framework's own
// interactions read their outcome records from it instead of asking.
#pragma once

#include <cstdint>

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
