// Schema lookups: linear searches over the bound tables of the current
// schema set, by name, by stored identifier or by structure. Records are
// arena offsets of the current set (0 = none); names compare as exact
// bytes. Only the three _or_raise forms raise (0x1001, an identifier the
// set does not hold).
#pragma once

#include <cstdint>
#include <vector>

#include "db/schema_arena.h"

uint32_t schema_relation_by_name(const char *name);
uint32_t schema_relation_by_id(uint32_t id);
uint32_t schema_relation_by_id_or_raise(uint32_t id);
// Searches the relation's attributes when comp is not 0, else all ATTR.
uint32_t schema_attribute_by_id(uint32_t comp, uint32_t id);
uint32_t schema_attribute_by_id_or_raise(uint32_t id);
uint32_t schema_relation_attr_by_name(uint32_t comp, const char *name);
// The ATTR_UNIQ entry of a name.
uint32_t schema_attr_name_find(const char *name);
// The attribute of the entry's list that belongs to the relation.
uint32_t schema_attr_of_relation(uint32_t comp, uint32_t attr_uniq);
uint32_t schema_domain_by_name(const char *name);
uint32_t schema_domain_by_file_id(uint16_t id);
// Raises 0x1001 when no coded value has that transfer number.
uint32_t schema_coded_value_by_transfer_no(uint16_t no);
// The relation's identifying key (type 1, ordre 2), or 0.
uint32_t schema_relation_ident_key(uint32_t comp);
// 1 when one of the attribute's key memberships is in its relation's
// identifying key.
int schema_attr_in_ident_key(uint32_t attr);
// The direction of the attribute's role group that starts at comp.
uint32_t schema_role_direction(uint32_t attr, uint32_t comp);

// One ordering pair of schema_key_matching: an attribute and its position.
struct schema_key_pair {
  uint32_t attr;
  uint32_t position;
};

// The sorted index whose directed index is the opposite of attr's
// direction (none when attr is 0) and whose ordered components are
// exactly the pairs, in order; 0 when none (or when pairs is empty).
uint32_t schema_key_matching(uint32_t attr, const std::vector<schema_key_pair> &pairs);

// The current set's procedure table: the function bound to a procedure
// number (null beyond the table), and its replacement (the table grows to
// take a number beyond it). Subsystems that own procedures the resolver
// does not know (the presentation's graphic methods) install them here.
schema_proc schema_proc_get(uint16_t number);
void schema_proc_set(uint16_t number, schema_proc fn);
