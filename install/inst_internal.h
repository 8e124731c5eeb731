// The installer's state, shared by its files (one installation per run).
#pragma once

#include <cstdio>
#include <string>

#include "platform/win.h"

// Resource ids of install/install.rc.
constexpr int INST_DIALOG = 2;
constexpr int INST_ID_DESTINATION = 4;  // edit: the destination directory
constexpr int INST_ID_SOURCE = 5;       // static: the installation set
constexpr UINT INST_STR_CREATE = 4;     // "This directory does not exist. ..."
constexpr UINT INST_STR_INVALID = 6;    // "Invalid directory, reenter."
constexpr UINT INST_STR_COMPLETED = 7;  // "Installation of %s completed."
constexpr UINT INST_STR_FAILED = 8;     // "Installation failed (code %d, %d)."
constexpr UINT INST_STR_CAPTION = 10;   // "Installation of %s."

// The product's title in the texts, and the program the set must hold.
constexpr const char *INST_TITLE = "ZELMORANT-ZAV";
constexpr const char *INST_PROGRAM = "bin/zelmorant-zav";

struct inst_state {
  HINSTANCE inst = 0;
  HWND dlg = 0;         // the dialog, owner of every box
  HCURSOR arrow = 0;    // the arrow and wait cursors, loaded at start
  HCURSOR wait = 0;
  std::string set_dir;  // the installation set (UTF-8, no trailing '/')
  std::string self;     // the installer's own file, never copied
  std::string dest;     // the destination (UTF-8, ending with '/')
  std::string temp;     // the temporary file being written, "" for none
  FILE *manifest = nullptr;  // the destination's manifest while copying
};
extern inst_state inst_g;

// The system's text (code page 1252) of a UTF-8 path, for the boxes.
std::string inst_ansi(const std::string &utf8);
// Closes the manifest after a failure (what it lists stays).
void inst_close_manifest();
