// The developers' browser of the loaded meta-dictionary and of the open
// data bases: modeless windows that list the schema's tables, their
// records and fields, the resource texts that numbers name, the data base
// instances, concepts, keys, occurrences and attribute values; a double
// click follows a reference, a list or a link, a right-button drag shows
// the texts of a number or the keys of a concept or role, and single
// values are changed in place through a small value editor.
//
// Every window is a modeless framework dialog owned by the window given
// at entry: DIALOG 256 (plain lists), 257 (lists with a chosen second
// column, the "Show" popup) and 258 (the value editor). The editor opens
// them through two hidden accelerators of the desktop.
//
// Implementation: screens/dbg_browse.cpp (windows), screens/dbg_text.cpp
// (the texts of fields and values).
#pragma once

#include <cstdint>
#include <string>

#include "db/bd.h"
#include "platform/win.h"

constexpr int16_t DBG_LIST_DIALOG = 256;
constexpr int16_t DBG_SHOW_DIALOG = 257;
constexpr int16_t DBG_EDIT_DIALOG = 258;

// The editor's commands of the two hidden accelerators (ACCELERATOR 1).
constexpr int16_t DBG_CMD_META_BROWSE = 4999;
constexpr int16_t DBG_CMD_DB_BROWSE = 4998;

// The text a password value shows in every list, whatever it holds.
constexpr const char *DBG_PASSWORD_MASK = "********";

// Opens the list of the meta-dictionary's tables.
void dbg_meta_browse(HWND owner);
// Opens the list of the data base instances (with one instance, its
// concepts at once); the instance current before is current again once
// the window is open.
void dbg_db_browse(HWND owner);

// One field of a meta-dictionary table: the table's number and the
// field's position among its fields.
struct dbg_field {
  uint16_t table = 0;
  uint16_t field = 0;
};

// The references followed before the field is read (outermost first).
struct dbg_field_path {
  uint16_t count = 0;
  dbg_field refs[4];
};

// The field's kind (the schema's field kind code) and its byte offset in
// its table's records.
uint16_t dbg_field_kind(const dbg_field &f);
uint32_t dbg_field_offset(const dbg_field &f);

// The text of a field of a meta-dictionary record (out: VAL_TEXT_SIZE
// bytes): the references of path followed first (a null one gives ""),
// then by the field's kind: numbers in decimal, a string as it is, a
// reference as the pointed record's name (or its table's name and index),
// a list as its count and the indexes of its records, a boolean "VRAI" or
// "FAUX", any other kind "".
void dbg_meta_field_text(char *out, uint32_t record, const dbg_field *field, const dbg_field_path *path);

// The text of a data base value (out: VAL_TEXT_SIZE bytes): "" for a NULL
// link, "NULL" for another NULL value, the head of a text, the attribute
// or concept a DOMAINE number names, the mask for a password, else the
// type's own text ("???" when it has none).
void dbg_db_value_text(char *out, const bd_value *v);

// What line index of a browser window shows, its columns joined by "|"
// ("" for a window that is no browser or a line it does not have).
std::string dbg_window_line_text(HWND dialog, int32_t index);
