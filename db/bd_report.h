// Violation reports and messages: the integrity violations of the current
// instance written to a text stream as a report sorted by relation, or
// shown one message box per violation, in the schema's display texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "base/stream.h"
#include "db/bd.h"

// Writes the report of the violation list (nothing when it is empty),
// sorting the list in place (it stays sorted, and is not cleared); the
// relations of left_out are left out of every key text.
void bd_violation_report_write(stream_record *s, std::span<const uint32_t> left_out);
// One message box per violation, in list order, with the heading given.
void bd_violation_show(const char *heading);

// The text of a key record's values (size at most 241), the values of
// attributes of the listed relations left out: coded values by label,
// others by their text form, joined by ", ".
void bd_key_record_text_list(char *out, uint16_t size, uint32_t kr, std::span<const uint32_t> relations);
void bd_key_record_text(char *out, uint16_t size, uint32_t kr, std::initializer_list<uint32_t> relations);
// The names of the relations at the other end of a link attribute.
void bd_attr_target_names(char *out, uint16_t size, uint32_t attr);
// The display names of a key's sorted components.
void bd_key_component_names(char *out, uint16_t size, uint32_t coll);
// The report's comparator: transfer order (signed), code, then the
// attributes' report order or the keys' ordre.
int bd_violation_report_order(const bd_violation *a, const bd_violation *b);
// 1 when the relation's identifying key has two or more components that
// designate another occurrence, else 0.
int bd_ident_key_multi_link(uint32_t comp);
