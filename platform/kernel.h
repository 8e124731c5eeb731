// KERNEL: the program entry, version, global memory, resources, WIN.INI
// profile strings, OpenFile, and the run time's current drive and directory.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win.h"

// ---- Program entry -------------------------------------------------------

// The instance handle of the editor program.
#define PF_PROGRAM_INSTANCE ((HINSTANCE)1)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// Called from main: keeps the arguments (the run time's argument vector),
// calls win_main with the program instance, no previous instance, the
// arguments joined by blanks and SW_SHOWNORMAL, and returns the exit status
// for the shell (the low byte of WinMain's 16-bit result).
int pf_run_winmain(int argc, char **argv, int (*win_main)(HINSTANCE, HINSTANCE, LPSTR, int));
int pf_argc();
char **pf_argv();

// The program file's full path (code page 1252) into buf, cut to size - 1
// characters; returns its length, 0 on failure. The instance is not
// examined: a program has one module.
DWORD GetModuleFileName(HINSTANCE inst, LPSTR buf, int size);
// Test mode: the path GetModuleFileName reports (null or "" for the real one).
void pf_set_module_file_name(const char *path);

// ---- Version -------------------------------------------------------------

// Windows 3.10: the low word holds the major version in its low byte and
// the minor version in its high byte (0x0A03).
DWORD GetVersion();
// Test mode: the version GetVersion reports, as major and minor (3, 10 or
// 3, 0).
void pf_set_version(int major, int minor);

// ---- Global memory -------------------------------------------------------

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Blocks live in the global-memory handle table. A size of 0 makes a valid
// empty block. Returns 0 when memory or handles run out.
HGLOBAL GlobalAlloc(UINT flags, DWORD size);
// Returns the block's address and counts one more lock; null for a bad
// handle. The address stays valid until the block is resized or freed.
void *GlobalLock(HGLOBAL h);
// Counts one lock less; returns TRUE while the block is still locked.
BOOL GlobalUnlock(HGLOBAL h);
// Frees the block; returns 0 on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL h);
DWORD GlobalSize(HGLOBAL h);  // 0 for a bad handle
// Resizes (contents kept up to the smaller size, new bytes zeroed with
// GMEM_ZEROINIT); returns the handle, 0 on failure (the block unchanged).
HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags);
// Number of live global blocks (tests check for leaks with it).
size_t pf_global_count();

// ---- Resources -----------------------------------------------------------

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

// One resource as the resource compiler emits it: an integer type and id,
// and its bytes.
struct pf_resource {
  uint16_t type;
  uint16_t id;
  uint32_t size;
  const uint8_t *data;
};

struct pf_resource_set {
  const pf_resource *entries;
  uint32_t count;
};

// Makes a compiled set the program's resources (replacing what was there);
// a later set with the same (type, id) wins when several are added.
void pf_resources_set(const pf_resource_set *set);
void pf_resources_add(const pf_resource_set *set);
void pf_resources_clear();

// Names and types are integer resources (MAKEINTRESOURCE) or "#n" strings.
HRSRC FindResource(HINSTANCE inst, LPCSTR name, LPCSTR type);
// Loads the resource into a new global block holding a copy of its bytes.
HGLOBAL LoadResource(HINSTANCE inst, HRSRC res);
void *LockResource(HGLOBAL h);  // GlobalLock
DWORD SizeofResource(HINSTANCE inst, HRSRC res);
BOOL FreeResource(HGLOBAL h);  // frees the block; FALSE on success
// Copies string id of the STRINGTABLE into buf: at most size - 1 characters
// and a NUL; returns the number of characters copied, 0 for a missing or
// empty string (buf then holds an empty string). A size of 1 gives an empty
// string and 0. A size of 0 or less (or a null buf) writes nothing and
// returns 0.
int LoadString(HINSTANCE inst, UINT id, LPSTR buf, int size);

// ---- Libraries ---------------------------------------------------------

// A procedure of a library, cast to its own type by the caller.
typedef void (*FARPROC)();

// Libraries are built in: the only ones are the printer drivers ("PDF.DRV",
// "CUPS.DRV", in test mode "CAPTURE.DRV" and the drivers a test registers;
// the name compared without case, a path before it ignored). No file is
// ever loaded. LoadLibrary returns a module handle >= 32 (each call counts
// a use), 2 (file not found) for any other name; GetProcAddress the
// module's export of that name or null; FreeLibrary ends one use.
HINSTANCE LoadLibrary(LPCSTR name);
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);
void FreeLibrary(HINSTANCE module);

// ---- WIN.INI ---------------------------------------------------------------

// Reads key of section (both compared without case) into buf: at most
// size - 1 characters and a NUL; the default (null: "") when the key is
// missing. A value enclosed in a pair of quotes comes without them. Returns
// the number of characters copied.
// A null key copies the section's key names (a null section: the section
// names), each with its NUL, and a final extra NUL; the result counts the
// names and their NULs but not the final NUL. When the names do not fit,
// the copy is cut after size - 2 characters, ends with two NULs, and the
// result is size - 2. A size of 0 or less writes nothing and returns 0.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size);
// The value of key as a number (leading blanks, optional sign, digits, the
// value saturated to the 32-bit range), 0 when it does not start with a
// number, def when the key is missing.
UINT GetProfileInt(LPCSTR section, LPCSTR key, int def);
// Writes key = value in section (a new key after the section's last key, a
// new section at the end of the file); a null value deletes the key, a null
// key deletes the section. Writes the file at once, atomically. FALSE when
// it cannot, or when a name or value would break the file's lines (a line
// end anywhere, ']' in a section name, '=' in a key, an empty name).
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
// The file WIN.INI lives in (a Linux path, UTF-8):
// $XDG_CONFIG_HOME/zelmorant-zav/win.ini (or ~/.config/...), created with
// the defaults ([intl] iMeasure=0 sDate=- iDate=2 sTime=: iTime=1) when
// missing. In test mode the default is win.ini in pf_temp_dir(). Tests point
// it elsewhere (null: back to the default); the next profile call reads the
// new file.
const char *pf_profile_path();
void pf_profile_set_path(const char *path);

// ---- Files -------------------------------------------------------------

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_EXIST 0x4000
#define OF_CREATE 0x1000
#define HFILE_ERROR (-1)

// szPathName holds a Linux path, not a DOS one: it is no stored field.
struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;  // DOS-style error code on failure (2: not found)
  BYTE reserved[4];
  char szPathName[PATH_MAX];
};

// Qualifies name (code page 1252, drive letters and either separator) into
// of->szPathName: an absolute Linux path with "." and ".." resolved, case
// kept. OF_PARSE only qualifies and returns 0. OF_EXIST returns 1 when a
// file (not a directory) of that name exists; OF_DELETE deletes it and
// returns 1. Failures return HFILE_ERROR with a DOS error code in
// of->nErrCode (2 not found, 3 path not found, 5 access denied, 15 unmapped
// drive). Opening for reading or writing is not offered (HFILE_ERROR, 1).
int OpenFile(LPCSTR name, OFSTRUCT *of, UINT style);

// The run time's current drive and directory over the drive table: drive 3
// (C:) is the root of the Linux file system; the other letters are unmapped
// unless pf_drive_map gives them a directory. Paths are code page 1252.
int _getdrive();                 // 1 = A:, 3 = C:
int _chdrive(int drive);         // 0 on success, -1 for an unmapped drive
char *_getcwd(char *buf, int size);  // the current directory, a Linux path
int _chdir(const char *path);    // 0 on success, -1 on failure
void pf_drive_map(int drive, const char *dir);  // null dir unmaps

// _chdir with another drive's letter sets that drive's remembered directory
// and leaves the real one alone; _chdrive moves the real current directory
// to the selected drive's remembered directory (at first its mapped root).
// _getcwd(nullptr, size) allocates with malloc; it fails (EILSEQ) when code
// page 1252 cannot write the directory's name, and (ERANGE) when the buffer
// is too small.

// ---- Directory search (the run time's find first / find next) ------------------

// Attribute bits of a found entry and of a search.
#define _A_NORMAL 0x00  // a regular file
#define _A_RDONLY 0x01  // the owner may not write it
#define _A_HIDDEN 0x02  // a name starting with '.' (but "." and "..")
#define _A_SUBDIR 0x10  // a directory

// One search and its current entry. name is code page 1252; wr_time and
// wr_date are the DOS packed local time and date of the last change.
struct find_t {
  void *search;       // the platform's search state, null when none is open
  uint8_t attrib;
  uint16_t wr_time;
  uint16_t wr_date;
  uint32_t size;      // bytes, saturated at 0xFFFFFFFF
  char name[256];
};

// Starts a search: pattern is a system path (drive letters and either
// separator) whose last component may hold wildcards; the entries of its
// directory that match are returned one by one. Matching ignores case; '*'
// matches any run of characters, '?' one character, "*.*" every name, and
// a pattern ending in '.' names without a dot. A last component without
// wildcards names one entry exactly (case kept). Regular files are always
// returned; directories ("." and ".." too, but not in "/") only with
// _A_SUBDIR in attrib, names starting with '.' only with _A_HIDDEN.
// Symbolic links are followed; sockets, FIFOs, devices, broken links and
// names that code page 1252 cannot write are never returned. Results: 0
// with the first entry in *f, 2 when nothing matches, 3 when the directory
// cannot be read (or the drive is not mapped). The entries are taken when
// the search starts and come in name order without case (then byte
// order); a search that found something stays open until _dos_findnext
// has returned the last entry or _dos_findclose; a failed start leaves
// none open.
unsigned _dos_findfirst(const char *pattern, unsigned attrib, find_t *f);
// The next entry: 0, or 18 when there are no more (the search then closes).
unsigned _dos_findnext(find_t *f);
// Ends the search (no effect when none is open).
unsigned _dos_findclose(find_t *f);

// Turns a path that may hold a drive letter and backslashes into a Linux
// path (code page 1252 bytes): "C:\a\b" -> "/a/b", "D:x" -> the current
// directory of D (at first its mapped directory) plus "x", "C:x" on the
// current drive -> "x", "\a" -> "/a"; a relative path stays relative.
// Returns false for a drive that is not mapped or a path that does not fit.
bool pf_native_path(const char *path, char *out, size_t out_size);

// The form of a system path (code page 1252, as pf_native_path takes it)
// that the file system calls take: the Linux path in UTF-8. False for an
// unmapped drive.
bool pf_os_path(const char *path, std::string *out);
// A name from the file system (UTF-8) as the system's text; false when code
// page 1252 cannot write it (the name is then refused).
bool pf_path_from_os(const char *utf8, std::string *out);
// fopen of a system path (through pf_os_path); null with errno set on
// failure (ENOENT for an unmapped drive).
FILE *pf_fopen(const char *path, const char *mode);

// ---- Clock and temporary names -------------------------------------------

struct pf_time {
  int year, month, day, hour, minute, second, hundredths;  // local time
};

// The current local date and time; in test mode the injected clock, which
// starts at 2000-01-01 12:00:00.00.
pf_time pf_now();
// Test mode: sets the clock (it does not advance by itself).
void pf_clock_set(const pf_time &t);

// A new unique temporary file name in dir (a system path; null or "" for
// pf_temp_dir()), created empty so that the name stays taken; out receives
// its Linux path (code page 1252). Test mode yields fixed names in order:
// dir/zav00001.tmp, zav00002.tmp ... (skipping names that exist). Returns
// false when no file could be created or the name does not fit out.
bool pf_temp_name(const char *dir, char *out, size_t out_size);
// Test mode: the next name is zav00001.tmp again.
void pf_temp_names_reset();
// The directory for temporary files: $TMPDIR or /tmp in a real run; in test
// mode a private directory made for this process under it and removed when
// the process ends.
const char *pf_temp_dir();
