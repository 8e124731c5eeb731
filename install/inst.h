// The installer: a small program of its own, apart from the editor, that
// copies the product from its installation set (the directory the
// installer runs from) into a destination directory the user names, and
// registers it with the desktop (its MIME type and desktop entry).
//
// The whole program is one modal dialog (DIALOG 2); every other exchange
// with the user is a message box with an empty caption, owned by the
// dialog. It links only the platform layer. A failure during the copy shows
// its box and ends the dialog with 1 (the program's exit status); files
// already copied stay, listed in the installation's manifest, so that
// share/zelmorant-zav/uninstall.sh can remove them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win.h"

struct pf_resource_set;

// The installer's resources (install/install.rc).
const pf_resource_set *install_resources();

// The program's main entry: runs DIALOG 2 modally with no owner through
// PROCDLG and returns the dialog's result: 0 when the installation
// completed or was cancelled, 1 when it failed.
int inst_main(HINSTANCE inst);

// The dialog procedure: nonzero for the messages it handles.
BOOL CALLBACK PROCDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Makes the named directory (code page 1252; '/' or '\' separate, a
// leading separator starts at the root, "~/" at the home directory) the
// current one, creating missing parts after asking once per call. Returns
// 1 when done, 0 when the path is invalid (an empty component, one over 255
// bytes or with a control character) or a directory cannot be created or
// entered, -1 when the user declined the creation. An empty path gives 1
// and leaves the current directory alone.
int inst_enter_directory(const char *path);

// Copies every ordinary file of the installation set into the destination
// (inst_destination) and registers the installation; returns only on
// success, every failure ends through inst_fail.
void inst_copy_disks();

// Copies one file: into an exclusively created temporary file in the
// target's directory, in blocks of 61440 bytes, then renamed over the
// target (so a failed copy never leaves a half-written file in its place).
// The copy gets mode 0755 when the source is executable by its owner, else
// 0644. Paths are the system's (UTF-8).
void inst_copy_file(const std::string &dest, const std::string &src);

// Shows the failure box ("file text" without its line end, a line feed and
// "Installation failed (code %d, %d)." with the code's high byte signed and
// its low byte unsigned) and ends the installation: it unwinds to PROCDLG,
// which ends the dialog with 1. file_text is "path: error text\n" or null.
[[noreturn]] void inst_fail(const char *file_text, uint16_t code);
// inst_fail for a system error on path (UTF-8): "path: strerror(err)" in
// the C locale, code (0, err).
[[noreturn]] void inst_fail_errno(const std::string &path, int err);

// The destination directory chosen by OK (UTF-8, ending with '/'), and the
// installation set (the installer's own directory, UTF-8, no trailing '/').
const std::string &inst_destination();
const std::string &inst_set_directory();

// Quotes a program path for the Exec key of a desktop entry: inside double
// quotes when it holds a reserved character ('"', '`', '$' and '\' escaped
// there), '%' doubled, then the desktop file's own escape of '\'.
std::string inst_desktop_exec_path(const std::string &path);

// ---- Test switches --------------------------------------------------------
// Answers "running as root?" (-1: the real answer, 0 no, 1 yes).
void inst_test_as_root(int as_root);
bool inst_as_root();
// Called before each file operation on a path ("open" of a source,
// "create" of a temporary file, "write", "rename"); a nonzero result is the
// error number that operation then fails with. Empty: no faults.
extern std::function<int(const char *op, const std::string &path)> inst_fault_hook;
