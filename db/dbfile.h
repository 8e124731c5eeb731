// The data base image: the binary form of one instance (every saved
// occurrence with its stored values, behind a description of the schema
// that wrote it), written by dbfile_save and read back by dbfile_load
// through a file object (base/fic.h). Relations, attributes and value
// types are named by numeric ids, so an image written under another
// meta-dictionary loads into the current one: values the current schema
// cannot take are set aside for the length of the load, where a hook can
// still read them.
//
// Layout (little-endian; an image whose magic reads reversed is read with
// every number swapped):
//   u8 version 2 | u32 magic 0x12345678 | u32 next occurrence number |
//   u32 shared values | u32 unshared values | u16 low 16 bits of the
//   position just past the schema index
//   schema index: u16 D, u16 R, u16 A; D x {u32 domain id, u16 width << 2
//   | out-of-line << 1 | composite}; R x {u32 relation id, u16 n, n x u32
//   (attribute id << 8 | domain index << 1 | stored)}
//   R x u32 occurrence counts, then the occurrences relation after
//   relation (file numbers from 1): a NULL bitmap over the stored
//   attributes (bit 7 first), then each non-NULL stored value: a
//   reference as a file number, a composite as nothing, an out-of-line
//   value as u16 length + bytes or, shared, as 0xFFFF + index (+ length
//   and bytes at its first appearance), an inline value as its width's
//   bytes. References and shared indexes take 16 bits while next is
//   below 65536, else 32. Version 1 adds fields that are read and
//   dropped (link-code strings and link items).
//
// A file that breaks any rule of the layout is refused with
// DBFILE_ERR_CORRUPT before anything is allocated for it; the load's
// transaction is then rolled back and every temporary it made released.
#pragma once

#include <cstdint>

#include "base/fic.h"
#include "db/bd.h"

// A damaged, truncated or foreign image.
constexpr err_code DBFILE_ERR_CORRUPT = 0x0C00;

// The further arguments of a hook call (those of the code; the others 0).
struct dbfile_hook_args {
  uint32_t file_type = 0;     // codes 6, 7: TYPE of the file domain (0: unknown)
  uint32_t type = 0;          // codes 4, 5: the TYPE; 6, 7: the attribute's TYPE
  uint8_t *bytes = nullptr;   // codes 5, 7: the value bytes (a handle for out-of-line values)
};

// The hook of a save or load:
//   1 load, before the file's relations and attributes are matched (renames go here)
//   4 load, per TYPE of the schema: nonzero asks for code 5 on its values
//   6 load, per applied attribute whose file domain differs from its type:
//     nonzero converts its values through code 7, zero sets them aside
//   7 load, per value of such an attribute: converts in place; nonzero drops it
//   5 load, per value of a flagged type: may change the bytes; nonzero drops it
//   2 load, after the values and key companions, while side records exist
//   3 save, before numbering: nonzero when the hook put the occurrences to
//     save into the change log itself (bd_log_add_relation)
typedef int16_t (*dbfile_hook)(uint16_t code, void *context, const dbfile_hook_args *args);

// Writes the current instance from the file's position; the file is left
// at the image's end. The change log, the sub-log and the undo state are as
// before afterwards. A write error is raised after every clean-up.
void dbfile_save(fic_ref *f, dbfile_hook hook, void *context);

// Reads an image from the file's position into the current instance (the
// file is left just past the image), in a transaction of its own (committed with the load flag: watchers see the
// load bit, key indexes are rebuilt).
void dbfile_load(fic_ref *f, dbfile_hook hook, void *context);

// Puts every occurrence of the relation's table that is not in the change
// log at the head of the log (a save hook's code 3 uses it).
void bd_log_add_relation(uint32_t comp);

// ---- Load state seen by hooks -----------------------------------------------

enum : uint16_t {
  DBFILE_REL_UNKNOWN = 0x0001,       // the schema has no such relation
  DBFILE_REL_ASIDE_HANDLE = 0x0002,  // one of its set-aside values is out-of-line
};
enum : uint16_t {
  DBFILE_ATTR_STORED = 0x0001,   // stored in the file
  DBFILE_ATTR_APPLIED = 0x0002,  // its values are read into the data base
  DBFILE_ATTR_ASIDE = 0x0004,    // its values go to the side records
};

struct dbfile_domain_map {
  uint32_t type = 0;        // the schema's TYPE with that id (0: none)
  uint32_t id = 0;
  uint16_t width = 0;       // 14 bits
  uint8_t is_handle = 0;
  uint8_t is_compose = 0;
};

struct dbfile_attr_map {
  uint32_t attr = 0;        // the relation's ATTR with that id (0: none)
  uint32_t id = 0;          // 24 bits
  dbfile_domain_map *domain = nullptr;
  uint16_t flags = 0;
  uint16_t aside_index = 0; // set-aside index, counted from 0 per relation
  uint16_t side_offset = 0; // offset of its value in the side record
};

struct dbfile_relation_map {
  uint32_t comp = 0;        // the schema's COMP with that id (0: unknown)
  uint32_t id = 0;
  uint32_t count = 0;       // occurrences in the file
  uint32_t first = 0;       // file number of the first one
  uint16_t attr_count = 0;
  uint16_t stored_count = 0;
  uint16_t flags = 0;
  uint16_t aside_count = 0; // set-aside attributes
  uint16_t side_size = 0;   // bytes of their values
  dbfile_attr_map *attrs = nullptr;   // attr_count entries
  const uint8_t *codes = nullptr;     // version 1: its link-code string (ended by 3)
};

// The values kept aside for one loaded occurrence.
struct dbfile_side_record {
  dbfile_relation_map *relation = nullptr;
  uint32_t file_number = 0;
  uint8_t *values = nullptr;   // side_size bytes
  uint8_t *nulls = nullptr;    // bit i of byte i / 8: set-aside value i is NULL
};

struct dbfile_side_iter {
  dbfile_relation_map *relation = nullptr;
  uint32_t next = 0;                  // next file number to look at
  dbfile_side_record **out = nullptr;
};

// Valid only while a load runs (none, 0 or nothing otherwise).
dbfile_relation_map *dbfile_relation_by_id(uint32_t id);
dbfile_attr_map *dbfile_attr_by_id(dbfile_relation_map *rel, uint32_t id);
dbfile_relation_map *dbfile_rename_relation(uint32_t old_id, uint32_t new_id);
dbfile_attr_map *dbfile_rename_attr(dbfile_relation_map *rel, uint32_t old_id, uint32_t new_id);
void dbfile_side_iter_open(dbfile_side_iter *it, dbfile_relation_map *rel, dbfile_side_record **out);
int dbfile_side_iter_next(dbfile_side_iter *it);
// 1 and the occurrence created for the record (CONN_1, NULL flag clear),
// or 0 and a NULL value when none was created.
int dbfile_side_occurrence(bd_value *out, const dbfile_side_record *rec);
// A set-aside attribute's value from the side record (domain: the file
// domain's TYPE), else the attribute's current value in the occurrence.
void dbfile_side_value(const dbfile_side_record *rec, const dbfile_attr_map *attr, bd_value *out);

// 1 while a save or a load runs.
int dbfile_busy();
