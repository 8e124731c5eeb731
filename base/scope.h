// Tracked-resource scopes: a long operation (a dump, a report, a merge)
// creates its memory blocks, tables, pinned views, dialogs, file objects and
// text streams through the functions below, which record each one in the
// current scope. When the operation succeeds it closes the scope and keeps
// what it made; when it fails it aborts the scope, which calls the
// operation's clean-up callback and then releases everything still
// tracked, and the operation raises its code again:
//
//   scope_open(arg, callback);
//   err_code code = err_protect([&] { ... scope_alloc(&h, n); ... });
//   if (code) { scope_abort(); err_raise(code); }
//   scope_close();
//
// Scopes nest on a stack; the innermost open scope is the current one and
// every track and untrack operation works on it. Tracking appends the item
// to its list; untracking removes the first entry equal to it. Tracking
// while no scope is open is a caller error (asserted; in a release build the
// item is simply not tracked).
//
// Release on abort, list by list in this order: streams (each closed through
// its class), blocks (unlocked as modified to lock count 0, then freed
// without force), pinned views (tab_unpin), tables (tab_destroy), dialogs
// (fw_close_window), file objects (closed when still open, errors ignored,
// then freed). Each entry is released under an error frame of its own, so a
// failure only makes the result 0 and the rest is still released.
//
// The creators (scope_alloc, scope_table_new, scope_cursor_open, ...) raise
// the codes of the underlying operation with nothing tracked; when the
// resource was made but cannot be tracked (no memory for the list), it is
// released again before the code is raised.
//
// Each list keeps a position index beside it (value to first position), so
// that tracking and releasing n items in any order costs O(n) amortised.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "base/mm.h"
#include "base/stream.h"
#include "base/tab.h"
#include "platform/win.h"

// The clean-up callback of scope_open: called first by scope_abort, with the
// scope's argument, while every tracked resource is still alive.
typedef void (*scope_callback)(void *arg);

// ---- Module-table entry 15 --------------------------------------------------------

// Creates the scope stack.
void scope_module_init();
// Destroys the lists of every scope left open (their resources are not
// released) and the stack.
void scope_module_term();

// ---- Scopes ---------------------------------------------------------------------------

// A new scope with six empty lists becomes current. Raises the memory codes
// (nothing pushed) when its lists cannot be made.
void scope_open(void *arg, scope_callback callback);

// The current scope ends; its resources are kept and no longer tracked by
// any scope (not handed to the enclosing one). Nothing when none is open.
void scope_close();

// Pops the current scope, calls its callback, then releases every resource
// it still tracks (see above). Returns 1 when every release succeeded, else
// 0; 1 when no scope is open. Never raises.
int16_t scope_abort();

// The number of open scopes (tests).
int32_t scope_depth();

// ---- Memory blocks ------------------------------------------------------------------

// mm_alloc in partition 1, tracked. The tag names the block's use for a
// reader ("PRGS"); the memory manager keeps no tags, so it has no effect.
void scope_alloc(mm_handle *out, uint32_t size, const char *tag = nullptr);
void scope_track_block(mm_handle h);
void scope_untrack_block(mm_handle h);
// mm_free without force, then untracked; a locked handle raises 0x0401 and
// stays tracked.
void scope_free(mm_handle h);

// ---- Tables -------------------------------------------------------------------------

// tab_create with 16384 / elem_size elements per chunk and growth 4, tracked.
void scope_table_new(mm_handle *out, int32_t count, uint16_t elem_size);
// tab_create with the given chunking, tracked.
void scope_table_new_chunked(mm_handle *out, int32_t count, uint16_t elem_size,
                             uint16_t per_chunk, uint16_t growth);
void scope_track_table(mm_handle t);
void scope_untrack_table(mm_handle t);
// tab_destroy, then untracked.
void scope_table_free(mm_handle t);

// ---- Pinned views ---------------------------------------------------------------------

// tab_pin, the view tracked.
tab_pinned_view *scope_cursor_open(mm_handle t);
void scope_track_cursor(tab_pinned_view *v);
void scope_untrack_cursor(tab_pinned_view *v);
// tab_unpin, then untracked.
void scope_cursor_close(tab_pinned_view *v);

// ---- Dialogs ----------------------------------------------------------------------------

// Tracks a modeless dialog window.
void scope_track_dialog(HWND dialog);
// fw_close_window, then untracked.
void scope_dialog_destroy(HWND dialog);

// ---- File objects ---------------------------------------------------------------------

// The file object the caller's variable holds is tracked by its reference
// (not by the variable's address, which may lie in a frame that is gone when
// the scope aborts).
void scope_track_file(fic_ref *var);
void scope_untrack_file(fic_ref *var);
// Frees the file object (forced), sets *var to null, and untracks it.
void scope_file_free(fic_ref *var);

// Runs the Save As dialog (title, default name, default extension text) and,
// when a file was chosen, stores the new file object in *var and tracks it.
// Returns nonzero when a file was chosen.
int16_t scope_file_ask(fic_ref *var, const char *title, const char *default_name, mm_handle ext);

// ---- Text streams ---------------------------------------------------------------------

// stream_open with the five arguments; when it returns 0 the stream is
// tracked (a copy of the record as it now is). Returns the open's result.
int16_t scope_stream_open(stream_record *s, int16_t kind, uint16_t mode, stream_object object,
                          const char *name);

// Closes the stream through its class with out, and stops tracking it (the
// entry of this record), so that an abort never closes it again. Returns the
// close's result.
int16_t scope_stream_close(stream_record *s, stream_out out);
