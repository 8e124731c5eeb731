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
constexpr uint16_t RC_TYPE_STRING = 6;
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
