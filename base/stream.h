// Text streams: a writer opens a stream of some kind, prints lines into it
// with message templates (base/txt.h) and closes it, without knowing
// whether the text goes to a file, to a memory block, to a window that
// shows it, or nowhere.
//
// A kind is a class: a record of four operations chosen by the kind
// number.
//   0 null         counts: its close says whether anything non-empty was written
//   1 file         a file the caller gives or the user chooses in the file dialog
//   2 inert        never opens (open returns 1), so nothing is ever written
//   3 memory       one memory block (partition 1) that grows as text arrives
//   4 text window  a memory stream shown in DIALOG 3020 at close, or, in read
//                  mode, the text the user types there
//
// The caller owns the stream_record (usually a local); stream_open fills it.
// Writers close a stream through its class: s.cls->close(&s, out), with an
// out variable of the class (stream_out_file for file streams,
// stream_out_handle for memory and text-window streams) or stream_out_none.
//
// Mode bits (the low 12 bits are the fic_open mode index of a file stream,
// 1 for writing, or the dialog mode of a text window, 0 modeless):
//   0x1000  file: delete the file at close when it is empty;
//           text window: no window at close when nothing was written
//   0x2000  file: always ask for the file name; the object is the default name
//   0x8000  read mode; without it the stream is written
//
// Results (stream_result): 0 done; 1 not opened (the user cancelled, an open
// failed with its message shown, or the kind never opens); 2 an error was
// already shown, or the text could not be kept (no memory); 3 at close,
// nothing was written (null stream: no non-empty text; file: the file is
// empty; memory read mode: the text was empty); 4 at read, end of input.
//
// Text is the system's (code page 1252), written byte for byte; line breaks
// are what the templates' "$n" inserts (CR LF). One stream_printf call writes
// at most 240 characters.
//
// Errors: stream_open of an unknown kind raises STREAM_ERR_KIND; file errors
// (module 0x0C) are shown once per stream and become results; a memory
// stream that cannot grow (out of memory, or the block limit of 64,492
// bytes) drops the text and gives 2; every other code is raised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/err.h"
#include "base/fic.h"
#include "base/mm.h"
#include "platform/win.h"

constexpr err_code STREAM_ERR_KIND = 0x0064;  // no stream class of that kind

// Kinds.
constexpr int16_t STREAM_NULL = 0;
constexpr int16_t STREAM_FILE = 1;
constexpr int16_t STREAM_INERT = 2;
constexpr int16_t STREAM_MEMORY = 3;
constexpr int16_t STREAM_WINDOW = 4;

// Mode bits.
constexpr uint16_t STREAM_MODE_INDEX = 0x0FFF;  // fic_open mode / dialog mode
constexpr uint16_t STREAM_IF_WRITTEN = 0x1000;  // delete an empty file / no window when nothing written
constexpr uint16_t STREAM_ASK = 0x2000;         // file: always ask; the object is the default name
constexpr uint16_t STREAM_READ = 0x8000;        // read mode

// Results.
enum stream_result : int16_t {
  STREAM_DONE = 0,
  STREAM_NOT_OPENED = 1,
  STREAM_ERROR = 2,
  STREAM_EMPTY = 3,
  STREAM_END = 4,
};

// The longest text one stream_printf call writes, and its buffer.
constexpr uint16_t STREAM_LINE_SIZE = 241;

// The DIALOG of the text-window stream and its items.
constexpr int16_t STREAM_WIN_DIALOG = 3020;
constexpr int16_t STREAM_WIN_EDIT = 3;

// ---- The object argument of stream_open ------------------------------------------

// What the object argument of the open means, by kind and mode.
enum stream_object_kind : uint8_t {
  STREAM_OBJ_NONE = 0,    // nothing (a file stream then asks for the name)
  STREAM_OBJ_FILE = 1,    // file stream: the caller's file object variable
  STREAM_OBJ_NAME = 2,    // file stream with 0x2000: the default file name
  STREAM_OBJ_TEXT = 3,    // memory stream, read mode: the handle of the text to read
  STREAM_OBJ_OWNER = 4,   // text window: the window whose placement it takes
};

// The object argument: one maker per use, so that a call reads
// stream_open(&s, 1, 1, stream_file(&f), "Dump").
struct stream_object {
  stream_object_kind kind;
  fic_ref *file;          // STREAM_OBJ_FILE
  const char *name;       // STREAM_OBJ_NAME (used only during the open)
  mm_handle text;         // STREAM_OBJ_TEXT
  HWND owner;             // STREAM_OBJ_OWNER
};

inline stream_object stream_none() { return stream_object{STREAM_OBJ_NONE, nullptr, nullptr, 0, 0}; }
inline stream_object stream_file(fic_ref *f) { return stream_object{STREAM_OBJ_FILE, f, nullptr, 0, 0}; }
inline stream_object stream_default_name(const char *name) {
  return stream_object{STREAM_OBJ_NAME, nullptr, name, 0, 0};
}
inline stream_object stream_text(mm_handle h) { return stream_object{STREAM_OBJ_TEXT, nullptr, nullptr, h, 0}; }
inline stream_object stream_owner(HWND w) { return stream_object{STREAM_OBJ_OWNER, nullptr, nullptr, 0, w}; }

// ---- The out variable of a class's close -------------------------------------------

// Where a close hands over what the stream held: a file stream's file object
// (file), a memory or text-window stream's block (handle); both null: the
// close releases it. A close looks only at the member of its own class.
struct stream_out {
  fic_ref *file;
  mm_handle *handle;
};

inline stream_out stream_out_none() { return stream_out{nullptr, nullptr}; }
inline stream_out stream_out_file(fic_ref *f) { return stream_out{f, nullptr}; }
inline stream_out stream_out_handle(mm_handle *h) { return stream_out{nullptr, h}; }

// ---- Records --------------------------------------------------------------------------

struct stream_record;

// One stream kind.
struct stream_class {
  int16_t kind;
  int16_t (*open)(stream_record *s, const char *name);
  int16_t (*close)(stream_record *s, stream_out out);
  int16_t (*write)(stream_record *s, const char *text);
  int16_t (*read)(stream_record *s, uint32_t n, char *buf);  // up to n - 1 bytes and a NUL
};

// The state of the file stream.
struct stream_file_state {
  fic_ref file;           // the open file object
  int16_t error_shown;    // 1 once a file error's message was shown
  int16_t asked;          // 1 when the stream asked for the file (the object is its own)
};

// The state of the memory and text-window streams (the text window keeps its
// title ahead of the memory stream's fields).
struct stream_mem_state {
  mm_handle title;        // text window: string handle of the title, 0 none
  mm_handle buffer;       // the block written or read, locked with pin while open
  uint32_t room;          // write: bytes left before the final NUL; read: bytes left
  uint32_t next;          // offset of the next character to write or read
  int16_t read_size;      // read mode: 1 when the text read was not empty
};

// A stream: filled by stream_open, owned by the caller. Not stored anywhere,
// so it holds native pointers; a scope keeps a copy by value.
struct stream_record {
  const stream_class *cls;  // the class of its kind
  uint16_t mode;            // mode bits
  stream_object object;     // the open's object argument
  union {
    int16_t nothing_written;  // null stream: 1 while no non-empty text came
    stream_file_state file;
    stream_mem_state mem;
  } state;
};

// ---- Operations -----------------------------------------------------------------------

// The class of a kind; null when there is none.
const stream_class *stream_class_of(int16_t kind);

// Finds the class of kind (STREAM_ERR_KIND when there is none), stores class,
// mode and object in the record and returns the class's open result.
int16_t stream_open(stream_record *s, int16_t kind, uint16_t mode, stream_object object,
                    const char *name);

// Expands tmpl with the nargs arguments (as txt_vformat) into at most 240
// characters and writes them; returns the class's write result.
int16_t stream_vprintf(stream_record *s, const char *tmpl, const void *const *args, size_t nargs);

// The same with the arguments given in the call: texts (const char *) for
// %D, addresses of values for %codeD and ^D.
template <class... A>
int16_t stream_printf(stream_record *s, const char *tmpl, const A *...args) {
  const void *list[sizeof...(A) + 1] = {static_cast<const void *>(args)..., nullptr};
  return stream_vprintf(s, tmpl, list, sizeof...(A));
}

// Reads one line through the class's read, one character at a time: stops
// at a carriage return or a line feed (not stored; each ends a line of its
// own) or when n - 1 characters are stored, and adds a NUL (n >= 1). Returns
// STREAM_END when the very first read found the end, else 0.
int16_t stream_read_line(stream_record *s, uint32_t n, char *buf);

// ---- The classes' operations (the class table's entries) ------------------------------

int16_t stream_null_open(stream_record *s, const char *name);
int16_t stream_null_close(stream_record *s, stream_out out);
int16_t stream_null_write(stream_record *s, const char *text);
int16_t stream_end_read(stream_record *s, uint32_t n, char *buf);

int16_t stream_inert_open(stream_record *s, const char *name);
int16_t stream_inert_close(stream_record *s, stream_out out);
int16_t stream_inert_write(stream_record *s, const char *text);

int16_t stream_file_open(stream_record *s, const char *name);
int16_t stream_file_close(stream_record *s, stream_out out);
int16_t stream_file_write(stream_record *s, const char *text);
int16_t stream_file_read(stream_record *s, uint32_t n, char *buf);

int16_t stream_mem_open(stream_record *s, const char *name);
int16_t stream_mem_close(stream_record *s, stream_out out);
int16_t stream_mem_write(stream_record *s, const char *text);
int16_t stream_mem_read(stream_record *s, uint32_t n, char *buf);

int16_t stream_win_open(stream_record *s, const char *name);
int16_t stream_win_close(stream_record *s, stream_out out);

