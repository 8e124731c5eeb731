// What the browser's windows and texts share: the names of the schema's
// tables and fields (type-2000 list 1 names the tables; list t + 2
// describes table t: entry 0 its name, entries 2k + 1 and 2k + 2 the type
// and the name of field k) and the records' indexes and names.
#pragma once

#include <cstdint>

// The table's name ("" when the lists are missing); out: VAL_TEXT_SIZE.
void dbg_table_name(char *out, uint16_t table);
// The type name and the name of field k of the table.
void dbg_field_type_name(char *out, uint16_t table, uint16_t field);
void dbg_field_name(char *out, uint16_t table, uint16_t field);
// The byte offset of the table's first string field, -1 when it has none
// (computed once per schema set).
int32_t dbg_table_name_offset(uint16_t table);
// The record's index in its table (-1 outside every table), its table in
// *table when given.
int32_t dbg_record_index(uint32_t record, int *table);
// The record's text: its first string field, else its table's name and
// " [index]".
void dbg_record_name(char *out, uint32_t record);
