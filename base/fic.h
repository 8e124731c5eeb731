// File objects, path names, scratch names and the command line.
//
// Every file the system reads or writes is reached through a file object: a
// small record in one memory block that holds the file's full path and,
// while the file is open, its buffered stream. The block is locked when the
// object is made and stays locked until it is freed; the system refers to
// the object through the lock slot, a fic_ref. Callers keep the reference in
// a variable and pass the variable's address to every operation (creators
// store a new reference into it).
//
// Paths are the system's text (code page 1252): native Linux paths and long
// names, or paths with a drive letter and backslashes, which the platform's
// drive table maps (C: is the root of the file system). Both '/' and '\'
// separate; the directory part of a path ends at its last separator. Names
// keep their case.
//
// Every operation raises through err_raise and returns only on success. A
// failed run-time call raises a code of module 0x0C (fic_raise_errno):
//   0x0C01 any other failure       0x0C04 file or path not found
//   0x0C02 access denied           0x0C05 no space left on the disk
//   0x0C03 too many open files     0x0C06 a length-prefixed string cut short
// A caller that catches a 0x0C code shows it with fic_show_error.
//
// A length-prefixed string (a file format) is one unsigned byte n, then n
// bytes of text, no terminator.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/err.h"
#include "base/mm.h"
#include "base/val.h"

constexpr err_code FIC_ERR_FAILED = 0x0C01;
constexpr err_code FIC_ERR_ACCESS = 0x0C02;
constexpr err_code FIC_ERR_TOO_MANY = 0x0C03;
constexpr err_code FIC_ERR_NOT_FOUND = 0x0C04;
constexpr err_code FIC_ERR_DISK_FULL = 0x0C05;
constexpr err_code FIC_ERR_PSTRING = 0x0C06;

// One file object. The block holds this header and the path with its NUL.
struct fic_object {
  mm_handle own;        // the handle of the block that holds this object
  FILE *stream;         // the open stream; null while the file is closed
  uint16_t path_len;    // characters of the path
  uint16_t dir_len;     // characters of the directory part, final separator included
  char path[];          // the full path, NUL-terminated (path_len + 1 bytes)
};

// The reference to a file object: its lock slot. Null for no object.
typedef void **fic_ref;

// Open modes of fic_open.
enum fic_mode : uint16_t {
  FIC_READ = 0,        // "rb": read an existing file
  FIC_WRITE = 1,       // "wb": create or truncate, write
  FIC_UPDATE = 2,      // "r+b": read and write an existing file
  FIC_CREATE_RW = 3,   // "w+b": create or truncate, read and write
};

// Origins of fic_seek.
enum fic_origin : uint16_t { FIC_SEEK_SET = 0, FIC_SEEK_CUR = 1, FIC_SEEK_END = 2 };

// A name list of fic_open_first_existing: the caller's list is consumed in
// place.
struct fic_name_list {
  uint16_t count;       // names left
  const char **names;   // the next name first
};

// ---- Module-table entry --------------------------------------------------

void fic_module_init();
void fic_module_term();

// ---- Objects -----------------------------------------------------------------

// A new closed file object for path; returns its reference. A path without
// a separator has an empty directory part (the current directory).
fic_ref fic_new(const char *path);

// A new closed object for the directory part of *dir followed by name,
// stored into *out.
void fic_new_in_dir(fic_ref *out, fic_ref *dir, const char *name);

// Releases the object (the stream is not closed: close first) and sets *f
// to null. No effect on a null reference.
void fic_free(fic_ref *f);

// The object a reference names.
fic_object *fic_obj(fic_ref *f);

// ---- Opening, reading, writing -------------------------------------------

// Opens the path with the mode's string ("rb", "wb", "r+b", "w+b") and keeps
// the stream. An open stream is not closed first.
void fic_open(fic_ref *f, uint16_t mode);

// When a stream is open: clears the stream field, then closes the stream; a
// failed close raises. No effect on a closed object.
void fic_close(fic_ref *f);

// Reads up to the low 16 bits of count bytes; returns the number read (fewer
// at the end of the file is no error). A stream error raises.
uint32_t fic_read(fic_ref *f, void *buf, uint32_t count);

// Writes the low 16 bits of count bytes. A stream error raises.
void fic_write(fic_ref *f, const void *buf, uint32_t count);

// Moves the stream and returns the new position from the start. A failed
// seek or a position that cannot be told raises.
int32_t fic_seek(fic_ref *f, int32_t offset, uint16_t origin);

// Reads a length-prefixed string into buf (256 bytes), adds a NUL and
// returns the length. A file ending inside it raises 0x0C06 (which does not
// change the failure fic_show_error shows).
uint16_t fic_read_pstring(fic_ref *f, char *buf);

// Writes text as a length-prefixed string. A text longer than 255
// characters is written cut to its first 255, so that the file stays
// readable.
void fic_write_pstring(fic_ref *f, const char *text);

// Writes the value's text form (to_str into a 256-byte buffer) as a
// length-prefixed string.
void fic_write_value(fic_ref *f, const void *value, val_to_str_proc to_str);

// Reads a length-prefixed string and converts it into the value (from_str).
void fic_read_value(fic_ref *f, void *value, val_from_str_proc from_str);

// ---- Names and whole files -----------------------------------------------

// Renames the file to the directory part of its path followed by name. An
// existing file of the new name is not replaced (access denied, as DOS
// answered). The object keeps its old path.
void fic_rename(fic_ref *f, const char *name);

// Deletes the file; a file that does not exist is no error.
void fic_delete(fic_ref *f);

// The source file takes the target's place: its content is flushed to the
// disk, then it is renamed over the target's name in its own directory in
// one atomic step, so that the target holds either its old or its new
// content whatever happens. *target is released and replaced by a new
// object of the source's directory and the target's name; *source still
// names the old path, for the caller to free. On failure nothing changes.
void fic_replace(fic_ref *target, fic_ref *source);

// Stores into *out a new closed object for the first free scratch name
// SCRATCH.0, SCRATCH.1, ... in the directory of *dir (probed by opening with
// "r+b"; no file is created). A probe that fails for another reason than a
// missing file raises that failure (*out is then null).
void fic_scratch_name(fic_ref *out, fic_ref *dir);

// 1 when a file of that path exists (OpenFile with OF_EXIST), else 0.
int fic_exists(fic_ref *f);

// Copies the file name (the path after its directory part) into buf, cut to
// size - 1 characters and a NUL (size >= 1).
void fic_name_part(fic_ref *f, char *buf, size_t size);

// Copies the whole path (whole 1) or the directory part with its final
// separator (whole 0), cut to size - 1 characters, and a NUL (size >= 1).
void fic_path_copy(fic_ref *f, char *buf, size_t size, int whole);

// Extension texts: a memory block of 4 bytes, up to three characters and a
// NUL. fic_extension: what follows the last '.' of the file name (empty
// when there is none), cut to three characters. fic_default_ext: entry 2 of
// the file kind's type-2000 list, cut to three characters.
mm_handle fic_extension(fic_ref *f);
mm_handle fic_default_ext(uint16_t list);
void fic_ext_free(mm_handle ext);

// Stores the file's attribute word: always 0 (no attributes are kept).
void fic_attributes(fic_ref *f, uint32_t *out);

// No effect (the replay of a recorded file dialog calls it).
void fic_noop(fic_ref *f, mm_handle ext);

// ---- Failures ------------------------------------------------------------------

// Remembers the object's file name and the run-time error number, maps the
// number to a 0x0C code and raises it. ENOENT and ENOTDIR give 0x0C04;
// EACCES, EPERM, EROFS and ETXTBSY 0x0C02; EMFILE and ENFILE 0x0C03; ENOSPC
// and EDQUOT 0x0C05; any other 0x0C01.
[[noreturn]] void fic_raise_errno(fic_ref *f);

// The code fic_raise_errno raises for an error number.
err_code fic_code_of_errno(int e);

// Shows the message of the last remembered failure (STRING 60 "%s not
// found.", 61 write-protected, 62 too many files, 63 disk full) in a box
// with no heading, the stop icon and OK, at most 100 characters, the file
// name in place of "%s"; nothing for other failures. The box is the
// framework's once it has started (fic_error_box), the system's before.
void fic_show_error();

// The box fic_show_error shows its text in: filled by the framework's start
// (no heading, the stop icon, OK) and cleared by its end; null means the
// system's message box.
extern void (*fic_error_box)(const char *text);

// ---- Current directory, first existing file, command line ----------------

// Takes names from the front of the list (consuming it) until one names an
// existing file: stores a file object of its full path into *out, makes its
// drive and directory current and returns 1. Returns 0 when the list is
// used up.
int fic_open_first_existing(fic_name_list *list, fic_ref *out);

// Walks the program's arguments from the second while they are options:
// "/Dpath" or "-Dpath" makes path (a Linux directory, or a path with a
// drive letter, which selects that drive first) the current directory,
// failures ignored; other options are skipped. An argument beginning with
// '-' is an option; one beginning with '/' is an option unless it holds a
// further '/' or names an existing file (then it is a Linux path). Returns
// the index of the first argument that is not an option (or the count).
int fic_parse_options();

// The same over a given argument vector (tests, and the program entry).
int fic_parse_options_of(int argc, char **argv);

// ---- Test hook -------------------------------------------------------------------

// The run-time file calls that the hook can fail.
enum class fic_call { open, close, read, write, seek, rename, remove, sync };

// When set, called before each run-time file call of this module with the
// call and the system path; a nonzero result makes the call fail with that
// error number instead. Null removes the hook.
void fic_set_fault_hook(int (*hook)(fic_call call, const char *path));
