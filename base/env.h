// The environment module: resource texts, numbered string lists, WIN.INI
// [intl] settings, the line-break text and the trace writer.
//
// The rest of the system takes its texts from here: the STRING resources,
// the numbered string lists of the program's resource type 2000, the whole
// texts of resource type 3000, the default date and time display patterns
// built from WIN.INI [intl] at start-up, the measurement system, the current
// date and time (from the platform's clock, which tests fix), the line-break
// text of "$n", a beep and a trace writer that nothing opens.
//
// A type-2000 resource named r holds the lists 16 (r - 1) .. 16 (r - 1) + 15:
// 16 little-endian words at its start give each list's byte offset from the
// resource start (0: no such list); a list is a count word c and c words,
// word j being the byte offset of string j from the count word; the strings
// are NUL-terminated bytes.
//
// Every missing resource, missing or empty STRING, missing list and index at
// or beyond a list's count raises ENV_ERR_RESOURCE (0x0502). Texts longer
// than a caller's buffer are cut, never overflowed.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "base/mm.h"
#include "platform/win.h"

struct val_date_time;

constexpr err_code ENV_ERR_RESOURCE = 0x0502;

// Resource types of the program's own kinds.
constexpr uint16_t ENV_RT_LIST = 2000;  // numbered string lists
constexpr uint16_t ENV_RT_TEXT = 3000;  // whole texts

// STRING resource of the line-break text (carriage return, line feed).
constexpr uint16_t ENV_STRING_LINEBREAK = 3050;

// Flags of env_datetime_pattern.
constexpr uint16_t ENV_PATTERN_DATE = 0x01;  // the date pattern
constexpr uint16_t ENV_PATTERN_BOTH = 0x03;  // date, one blank, time

// The longest default pattern, and its buffer with the NUL.
constexpr int ENV_PATTERN_SIZE = 16;

// ---- Module-table entries ------------------------------------------------

// Entry 1: reads WIN.INI [intl] (env_read_intl); at shutdown closes the
// trace.
void env_module_init();
void env_module_term();

// Entry 6: loads the line-break text from STRING 3050; raises 0x0502 when
// it is missing. The term routine does nothing.
void env_linebreak_init();
void env_linebreak_term();

// The line-break text ("\r\n" once entry 6 has started; "" before).
const char *env_linebreak();

// ---- WIN.INI settings ----------------------------------------------------

// Builds the default date and time patterns from WIN.INI [intl]: sDate
// (first character, default "-") and iDate (0 "mm%cdd%cyyyy", 1
// "dd%cmm%cyyyy", 2 "yyyy%cmm%cdd", default 2); sTime (default ":") and
// iTime (0 "hh12%cmi%css am", 1 "hh24%cmi%css", default 1). Other values of
// iDate and iTime take their default; an empty separator takes its default.
// Read once: later changes of WIN.INI are not seen until the next call.
void env_read_intl();

// Copies into buf: with bit 0 of flags the date pattern, and with bit 1 as
// well one blank and the time pattern; with bit 0 clear the time pattern.
// buf must hold 2 * ENV_PATTERN_SIZE bytes (32).
void env_datetime_pattern(char *buf, uint16_t flags);

// 1 when WIN.INI [intl] iMeasure is 0 (metric), else 0; read on every call.
int env_is_metric();

// ---- Resource texts ------------------------------------------------------

// Copies STRING id into buf (at most size - 1 characters and a NUL) and
// returns the length copied. A missing or empty string raises 0x0502.
uint16_t env_load_string(char *buf, uint16_t size, uint16_t id);

// Finds list n and returns the address of its count word inside the loaded
// resource, which stays locked; *res receives the resource's block, which
// the caller gives back with env_table_release. Raises 0x0502 when the
// resource or the list does not exist.
const uint8_t *env_table_locate(uint16_t n, HGLOBAL *res);

// Unlocks and frees a resource block that env_table_locate gave out.
void env_table_release(HGLOBAL res);

// Stores the number of strings of list n.
void env_table_count(uint16_t *out, uint16_t n);

// Copies string i of list n into buf, cut to size - 1 characters, with a
// NUL. Raises 0x0502 when i is at or beyond the list's count.
void env_table_string(char *buf, uint16_t size, uint16_t n, uint16_t i);

// Copies list n unchanged (count word, offsets and strings, so the offsets
// stay valid from the start of the handle's data) into a new memory handle
// stored through out; returns the number of strings. Raises 0x0502, and the
// memory codes.
uint16_t env_table_load(mm_handle *out, uint16_t n);

// String i of a list that env_table_load copied (data: the handle's locked
// data); null when i is at or beyond the count.
const char *env_table_entry(const uint8_t *data, uint16_t i);

// Loads the type-3000 text number into a new handle (the text up to its
// first NUL or the resource's end, and a NUL). Raises 0x0502, and the memory
// codes.
void env_text_load(mm_handle *out, uint16_t number);

// ---- Clock, beep, handles ------------------------------------------------

// The current local date and time with hundredths (the platform's clock:
// fixed in the test mode).
void env_now(val_date_time *out);

// Sounds the warning beep (MessageBeep 0); returns 0.
int env_beep();

// Copies size bytes from source into a new handle of partition 1 stored
// through out. Raises the memory codes.
void env_handle_from_bytes(mm_handle *out, const void *source, uint32_t size);

// ---- Trace -----------------------------------------------------------------

// Formats into the trace stream when one is open; returns the number of
// characters written, 0 when no trace is open (no code of the system opens
// one).
int env_trace_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void env_trace_close();
