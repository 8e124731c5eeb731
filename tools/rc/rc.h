// The resource compiler: reads the program's resource sources (UTF-8 text
// in a shape close to a Windows .rc script) and builds the resources the
// platform's resource store serves, byte for byte as the system reads them.
//
// Source form (keywords without case; // and /* */ comments):
//
//   STRINGTABLE [CP850] BEGIN  60, "%s not found."  3050 "\r\n"  END
//       STRING resources. Each entry is an id, an optional comma and one or
//       more adjacent string literals, joined. Emitted in the Windows shape:
//       RT_STRING (6) block id / 16 + 1 holds 16 counted strings (a length
//       byte, then the characters; 0 for an absent string); at most 255
//       characters each.
//   LIST 9010 [CP850] BEGIN "first" "second" END
//       A numbered string list of type 2000: every literal is one string.
//       Lists n = 16 (r - 1) ... 16 (r - 1) + 15 share the resource named r
//       = n / 16 + 1: 16 word offsets from the resource start (0: no such
//       list), then each list as a count word, count word offsets from the
//       count word, and the NUL-terminated strings. Lists start at even
//       offsets so that their words are aligned.
//   TEXT 8601 [CP850] BEGIN "..." "..." END      or   TEXT 8601 FILE "path"
//       A whole text of type 3000: the literals joined (or the UTF-8 file
//       converted), followed by one NUL.
//   RESOURCE 1000 1 FILE "path"      or   RESOURCE 1000 1 BEGIN "..." END
//       Raw bytes of any integer type: the file as it stands, or the
//       literals converted, with no NUL added.
//
//   MENU 4864 [CP850] BEGIN
//     POPUP "&File" BEGIN
//       MENUITEM "&New\tCtrl+N", 4865
//       MENUITEM SEPARATOR
//       MENUITEM "&Grid", 4866, CHECKED, GRAYED
//     END
//   END
//       A menu of type 4 (RT_MENU) in the Windows 3.x binary template: two
//       header words (version 0, header size 0), then the items of the bar
//       in order. Each item is a flags word, its id word (items without
//       MF_POPUP only), and its NUL-terminated text; a popup item is
//       followed at once by its own items. MF_END (0x80) marks the last item
//       of every level. Item options: CHECKED (MF_CHECKED 0x08), GRAYED
//       (MF_GRAYED 0x01), INACTIVE (MF_DISABLED 0x02), MENUBREAK (0x40),
//       MENUBARBREAK (0x20), HELP (MF_HELP 0x4000); MF_POPUP is 0x10. A
//       separator is written as flags 0 (plus MF_END), id 0 and an empty
//       text, as the Windows compiler writes it.
//   ACCELERATORS 10 BEGIN
//     "^N", 4865                 Ctrl+N as the character 14
//     "a", 4866, ALT             the character 'a' with Alt
//     VK_F1, 4867, VIRTKEY, SHIFT, CONTROL
//     0x2D, 4868, VIRTKEY        a virtual key by number
//   END
//       An accelerator table of type 9 (RT_ACCELERATOR), 5 bytes an entry:
//       a flags byte (FVIRTKEY 0x01, FNOINVERT 0x02, FSHIFT 0x04, FCONTROL
//       0x08, FALT 0x10; 0x80 on the last entry), the key word (a virtual
//       key for FVIRTKEY, else a character code) and the command word. A key
//       string is one character, or ^ and a letter (the control code 1..26);
//       with VIRTKEY a letter names the key of that letter (upper case).
//   DIALOG 100 10, 20, 200, 120 [CP850]
//   STYLE WS_POPUP | WS_CAPTION | DS_MODALFRAME
//   CAPTION "Properties"
//   CLASS "SURFACE"             a dialog class name (optional)
//   MENU 4864                   a menu by id (optional)
//   FONT 8, "Helv"              the dialog font (adds DS_SETFONT)
//   BEGIN
//     CONTROL "text", id, "class", style, x, y, cx, cy
//     CONTROL 5, 300, "CASIER", WS_TABSTOP, 4, 4, 60, 40    ordinal text 5
//     LTEXT "&Name:", -1, 4, 4, 40, 8
//     EDITTEXT 101, 48, 4, 100, 12, ES_AUTOHSCROLL
//     DEFPUSHBUTTON "OK", 1, 4, 100, 40, 14
//   END
//       A dialog of type 5 (RT_DIALOG) in the Windows 3.x binary template:
//         style dword, item count byte, x, y, cx, cy words (dialog units),
//         menu name, class name, caption (each a NUL-terminated string; an
//         empty one is the single byte 0; a menu by id is 0xFF and the id
//         word), with DS_SETFONT the point size word and the face name;
//       then per item, with no padding:
//         x, y, cx, cy, id words, style dword, the class (one byte 0x80
//         Button, 0x81 Edit, 0x82 Static, 0x83 ListBox, 0x84 ScrollBar,
//         0x85 ComboBox for those names in any case; else the name and
//         NUL), the text (a NUL-terminated string, or 0xFF and the ordinal
//         word), and the count byte of extra data (always 0 here).
//       Words are little-endian. Without STYLE the dialog has WS_POPUP |
//       WS_BORDER | WS_SYSMENU; CAPTION adds WS_CAPTION. Every item gets
//       WS_CHILD | WS_VISIBLE besides its style. The shorthand items (text,
//       id, x, y, cx, cy [, style]) have these classes and styles:
//         LTEXT CTEXT RTEXT   Static SS_LEFT/SS_CENTER/SS_RIGHT | WS_GROUP
//         ICON                Static SS_ICON (text: usually an ordinal;
//                             cx, cy optional)
//         PUSHBUTTON          Button BS_PUSHBUTTON | WS_TABSTOP
//         DEFPUSHBUTTON       Button BS_DEFPUSHBUTTON | WS_TABSTOP
//         CHECKBOX            Button BS_CHECKBOX | WS_TABSTOP
//         AUTOCHECKBOX        Button BS_AUTOCHECKBOX | WS_TABSTOP
//         RADIOBUTTON         Button BS_RADIOBUTTON
//         AUTORADIOBUTTON     Button BS_AUTORADIOBUTTON
//         GROUPBOX            Button BS_GROUPBOX
//       and, without text (id, x, y, cx, cy [, style]):
//         EDITTEXT            Edit ES_LEFT | WS_BORDER | WS_TABSTOP
//         LISTBOX             ListBox LBS_NOTIFY | WS_BORDER
//       Style expressions join numbers and the names WS_, DS_, BS_, SS_,
//       ES_, LBS_ (the Windows values) with |. Ids may be negative (-1 is
//       written as 0xFFFF); a dialog holds at most 255 items.
//
//   CURSOR 129 FILE "drag.png" HOTSPOT 3, 3
//   ICON 1 FILE "app.png"
//   BITMAP 200 FILE "arrow.png"
//       Images from PNG files (any image Qt's reader knows; at most 1024 x
//       1024 pixels). A BITMAP (type 2, RT_BITMAP) is a device-independent
//       bitmap as Windows stores it: a BITMAPINFOHEADER (40 bytes: size,
//       width, height, planes 1, 24 bits, BI_RGB, then zeros), no colour
//       table, and the rows bottom-up, 3 bytes a pixel (blue, green, red),
//       each row padded to 4 bytes; transparent pixels are blended over
//       white. An ICON (type 3, RT_ICON) is the icon image Windows keeps in
//       its icon resources: a BITMAPINFOHEADER whose height is twice the
//       image's and whose bit count is 32, the colour pixels bottom-up (4
//       bytes: blue, green, red, alpha), then the AND mask bottom-up, 1 bit
//       a pixel (set where alpha is below 128, i.e. transparent), rows
//       padded to 4 bytes. A CURSOR (type 1, RT_CURSOR) is the hot spot's x
//       and y words followed by the same image; the hot spot must lie in
//       the image.
//
// Numbers are decimal or 0x hexadecimal, 0 to 65535. String literals take
// the escapes \n \r \t \\ \" \0 and \xHH (HH two hex digits: one byte as it
// stands); every other character is UTF-8 converted to code page 1252, or
// to code page 850 where the statement says [CP850]. A character the code
// page cannot write is an error. FILE paths are relative to the directory
// of the source naming them.
//
// Errors are messages "file:line: text"; a compile with any error yields no
// resources.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One compiled resource: an integer type and id and its bytes.
struct rc_resource {
  uint16_t type;
  uint16_t id;
  std::vector<uint8_t> bytes;
};

// Where a definition came from, for messages about duplicates.
struct rc_origin {
  std::string file;
  int line = 0;
};

// Everything the sources defined so far. Fill it with rc_parse_text or
// rc_parse_file, then turn it into resources with rc_build.
struct rc_state {
  struct string_def {
    std::string bytes;  // code page bytes, no terminator
    rc_origin at;
  };
  struct list_def {
    std::vector<std::string> strings;  // code page bytes, no terminators
    rc_origin at;
  };
  struct blob_def {
    std::vector<uint8_t> bytes;
    rc_origin at;
  };
  std::map<uint16_t, string_def> strings;                       // STRINGTABLE entries by id
  std::map<uint16_t, list_def> lists;                           // LIST by list number
  std::map<std::pair<uint16_t, uint16_t>, blob_def> blobs;      // TEXT and RESOURCE by (type, id)
  std::vector<std::string> errors;                              // "file:line: text"
  std::vector<std::string> dependencies;                        // every file read
};

// Resource types the compiler builds itself.
constexpr uint16_t RC_TYPE_CURSOR = 1;
constexpr uint16_t RC_TYPE_BITMAP = 2;
constexpr uint16_t RC_TYPE_ICON = 3;
constexpr uint16_t RC_TYPE_MENU = 4;
constexpr uint16_t RC_TYPE_DIALOG = 5;
constexpr uint16_t RC_TYPE_STRING = 6;
constexpr uint16_t RC_TYPE_ACCELERATOR = 9;
constexpr uint16_t RC_TYPE_LIST = 2000;
constexpr uint16_t RC_TYPE_TEXT = 3000;

// Parses one source text; name is used in messages and as the base for
// relative FILE paths. Errors are appended to st->errors; parsing goes on
// with the next statement after an error, so one run reports several.
void rc_parse_text(rc_state *st, const std::string &name, std::string_view text);

// Reads and parses a source file (recorded as a dependency). A file that
// cannot be read is an error.
void rc_parse_file(rc_state *st, const std::string &path);

// Builds the resources of everything parsed, sorted by (type, id): the
// string blocks, the list resources and the blobs. Returns false (and adds
// to st->errors) when a resource cannot be laid out or two definitions
// claim the same resource; st->errors may already hold parse errors, in
// which case it returns false as well.
bool rc_build(rc_state *st, std::vector<rc_resource> *out);

// The C++ source that defines the resources as a pf_resource array and the
// function `const pf_resource_set *accessor()` that returns them.
std::string rc_emit_cpp(const std::vector<rc_resource> &res, const std::string &accessor);

// Converts the body of a string literal (the text between its quotes, with
// its escapes) to code page bytes. Returns false with a message (no file or
// line) in *err for a bad escape or a character the code page cannot write.
bool rc_decode_literal(std::string_view body, bool cp850, std::string *out, std::string *err);

// Appends UTF-8 text converted to code page bytes to *out. Returns false
// with a message naming the offending character in *err (and its byte
// offset in *bad_pos when given) when the text is not UTF-8 or holds a
// character the code page cannot write.
bool rc_convert_text(std::string_view utf8, bool cp850, std::string *out, std::string *err,
                     size_t *bad_pos);

// ---- Menus, accelerators and dialogs ---------------------------------------
// The parsed forms the MENU, ACCELERATORS and DIALOG statements fill; the
// rc_*_bytes functions lay them out as described above.

struct rc_menu_item {
  uint16_t flags = 0;  // MF_ bits without MF_POPUP and MF_END
  uint16_t id = 0;
  std::string text;                  // code page bytes
  bool popup = false;
  std::vector<rc_menu_item> items;  // a popup's items
};
std::vector<uint8_t> rc_menu_bytes(const std::vector<rc_menu_item> &bar);

struct rc_accel {
  uint8_t flags;  // FVIRTKEY ... FALT, without the last-entry bit
  uint16_t key;
  uint16_t cmd;
};
std::vector<uint8_t> rc_accel_bytes(const std::vector<rc_accel> &table);

struct rc_dialog_item {
  uint16_t x = 0, y = 0, cx = 0, cy = 0, id = 0;
  uint32_t style = 0;
  std::string cls;   // the class name as written
  bool text_is_ordinal = false;
  uint16_t text_ordinal = 0;
  std::string text;  // code page bytes
};
struct rc_dialog {
  uint32_t style = 0;
  uint16_t x = 0, y = 0, cx = 0, cy = 0;
  bool menu_is_ordinal = false;
  uint16_t menu_ordinal = 0;
  std::string menu, cls, caption;  // code page bytes ("" none)
  uint16_t point_size = 0;         // with DS_SETFONT
  std::string face;
  std::vector<rc_dialog_item> items;  // at most 255
};
std::vector<uint8_t> rc_dialog_bytes(const rc_dialog &d);

// ---- Images ----------------------------------------------------------------
// The pixels of an image source, row by row from the top, 0xAARRGGBB.
struct rc_image {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};
// Decodes an image file's bytes; false with a message in *err.
bool rc_image_decode(const std::vector<uint8_t> &bytes, rc_image *out, std::string *err);
// The BITMAP, ICON and CURSOR layouts described above.
std::vector<uint8_t> rc_bitmap_bytes(const rc_image &img);
std::vector<uint8_t> rc_icon_bytes(const rc_image &img);
std::vector<uint8_t> rc_cursor_bytes(const rc_image &img, uint16_t hot_x, uint16_t hot_y);
