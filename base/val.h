// Value types and their text forms.
//
// Every typed value of the system has a text form. This module holds the
// conversion procedures between values and texts, the per-character and
// whole-text validators, the string comparators and the pattern match, the
// short type codes that message templates use ("%ui1" ...), and the writing
// and reading of a value as a length-prefixed string.
//
// The procedures are plain functions with one signature per kind, so that
// the schema's TYPE records and the screens can hold them in function
// pointers:
//   to-text      void (char *out, const void *value)   out holds 242 bytes
//   from-text    void (void *value, const char *text)
//   per char     int (uint8_t c)          nonzero when c is acceptable
//   whole text   int (const char *text)   1 or 0
//   compare      int (const void *a, const void *b)    -1, 0 or 1
//   like         int (const void *text, const void *pattern)   1 or 0
//
// A to-text procedure writes at most VAL_TEXT_MAX (241) characters and a
// NUL; longer texts (a long string value) are cut there. String values
// (CHAINE, IDENT, TEXTE, NOCASE) are 32-bit memory handles of a block that
// holds the NUL-terminated text. Numbers are read with the 32-bit rules of
// the original run time: a text-to-long conversion saturates at the 32-bit
// limits (see val_strtol32), real numbers are read and written in the C
// locale whatever the user's locale.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Sizes -------------------------------------------------------------

// The longest text form of a value, and the buffer that holds it with its
// NUL.
constexpr size_t VAL_TEXT_MAX = 241;
constexpr size_t VAL_TEXT_SIZE = 242;

// ---- Procedure kinds -----------------------------------------------------

typedef void (*val_to_str_proc)(char *out, const void *value);
typedef void (*val_from_str_proc)(void *value, const char *text);
typedef int (*val_valid_car_proc)(uint8_t c);
typedef int (*val_valid_str_proc)(const char *text);
typedef int (*val_cmp_proc)(const void *a, const void *b);
typedef int (*val_like_proc)(const void *text, const void *pattern);

// ---- Type codes of the data base types (TYPE.define) ---------------------

enum val_type_define : uint16_t {
  VAL_UINT = 1,
  VAL_INT = 2,
  VAL_UDINT = 3,
  VAL_DINT = 4,
  VAL_BOOL = 5,
  VAL_DREAL = 6,
  VAL_REAL = 7,
  VAL_UCHAR = 8,
  VAL_CHAR = 9,
  VAL_CONN_1 = 10,
  VAL_CHAINE = 11,
  VAL_IDENT = 12,
  VAL_TEXTE = 13,
  VAL_DATE = 14,
  VAL_CONN_N = 15,
  VAL_CLE = 16,
  VAL_DOMAINE = 17,
  VAL_HM = 18,
  VAL_COORD_X = 19,
  VAL_COORD_Y = 20,
  VAL_RECT = 21,
  VAL_POINT = 22,
  VAL_FONTE = 23,
  VAL_COULEUR = 24,
  VAL_ROLE = 25,
  VAL_NOCASE = 26,
  VAL_PRINT = 27,
  VAL_CHOIX = 28,
  VAL_UINT2 = 29,
  VAL_HM_HIERAR = 30,
  VAL_TS = 31,
  VAL_PKDATE = 32,
  VAL_CODE = 33,
};
constexpr uint16_t VAL_TYPE_COUNT = 33;

// The procedures and stored width of one data base type, as the schema's
// TYPE records name them. A null pointer: the type has no such procedure.
struct val_type_procs {
  const char *nom;                 // type name, "UINT" ...
  uint16_t define;                 // type code 1 .. 33
  uint16_t longueur;               // stored width of one value in bytes
  val_from_str_proc from_str;      // pmfrom_str
  val_to_str_proc to_str;          // pmto_str
  val_valid_car_proc valid_car;    // pmvalid_car
  val_valid_str_proc valid_str;    // pmvalid_str
  val_cmp_proc cmp;                // pmcmp_physique
  val_like_proc like;              // pmcmp_like
};

// The row of type code define (1 .. 33), null for any other code. The rows
// of CONN_1 name no compare procedure here: it belongs to the data base
// links, which bind it themselves.
const val_type_procs *val_type_find(uint16_t define);

// ---- Template type codes ---------------------------------------------------

// One entry of the template code table: the code text and the to-text
// procedure of values of that code. For "s" the template argument is the
// text itself and to_str copies it (cut to VAL_TEXT_MAX characters).
struct val_type_entry {
  const char *code;        // "ch", "c", "uc", ...
  val_to_str_proc to_str;  // writes at most VAL_TEXT_MAX characters and a NUL
};

constexpr size_t VAL_TYPE_ENTRY_COUNT = 13;

// The 13 entries in their search order: "ch", "c", "uc", "id", "i", "ui",
// "di", "udi", "r", "dr", "b", "s", "d". A template takes the first entry
// whose code is a prefix of the text after its '%'.
extern const val_type_entry val_type_table[VAL_TYPE_ENTRY_COUNT];

// The first entry of val_type_table whose code is a prefix of text, null
// when none is. *code_len receives the code's length when given.
const val_type_entry *val_type_entry_match(const char *text, size_t *code_len = nullptr);

// ---- 32-bit numeric reading ----------------------------------------------

// The run time's text-to-long conversion with a 32-bit long: leading white
// space, an optional sign, decimal digits up to the first non-digit. A value
// outside -2147483648 .. 2147483647 gives the nearest limit and sets
// *range_error (when given); no digit gives 0. *end (when given) receives
// the first character not used (text itself when no digit was read).
int32_t val_strtol32(const char *text, const char **end = nullptr, bool *range_error = nullptr);

// The run time's text-to-double conversion in the C locale. *range_error is
// set on overflow (the result is +-HUGE_VAL) and on an underflow to a
// denormal or zero; *end as for val_strtol32.
double val_strtod_c(const char *text, const char **end = nullptr, bool *range_error = nullptr);

// ---- To-text procedures ----------------------------------------------------

void char_to_str(char *out, const void *value);     // 8-bit character; 0 gives ""
void uchar_to_str(char *out, const void *value);    // the same, unsigned
void int_to_str(char *out, const void *value);      // int16_t, decimal
void uint_to_str(char *out, const void *value);     // uint16_t, decimal
void dint_to_str(char *out, const void *value);     // int32_t, decimal
void udint_to_str(char *out, const void *value);    // uint32_t, decimal
void real_to_str(char *out, const void *value);     // float, "%g"
void dreal_to_str(char *out, const void *value);    // double, "%g"
void bool_to_str(char *out, const void *value);     // int16_t: "1" when nonzero, else "0"
void chaine_to_str(char *out, const void *value);   // string handle: its text, cut to 241
void ident_to_str(char *out, const void *value);    // the same
void date_to_str(char *out, const void *value);     // val_date_time via the default pattern
void pkdate_to_str(char *out, const void *value);   // val_packed_date, unpacked then as date
void fonte_to_str(char *out, const void *value);    // "text n1 n2", cut to 241
void ts_to_str(char *out, const void *value);       // val_timestamp: 19 digits
void string_to_str(char *out, const void *value);   // "s": the text itself, cut to 241

// ---- From-text procedures --------------------------------------------------

void str_to_char(void *value, const char *text);    // first character, ' ' for ""
void str_to_uchar(void *value, const char *text);
void str_to_int(void *value, const char *text);     // wraps to 16 bits
void str_to_uint(void *value, const char *text);    // above 65535: 65535; else low 16 bits
void str_to_dint(void *value, const char *text);    // 32-bit saturating
void str_to_udint(void *value, const char *text);   // whole unsigned range, saturating
void str_to_real(void *value, const char *text);    // narrowed to float (first 4 bytes)
void str_to_dreal(void *value, const char *text);
void str_to_bool(void *value, const char *text);    // 1 when text begins with '1'
void str_to_chaine(void *value, const char *text);  // new string handle (partition 1)
void str_to_ident(void *value, const char *text);   // blanks collapsed, then as chaine
void str_to_date(void *value, const char *text);    // now, whatever the text
void str_to_pkdate(void *value, const char *text);  // now, packed
void str_to_fonte(void *value, const char *text);   // "text n1 n2"
void str_to_ts(void *value, const char *text);      // the 19-digit form

// ---- Per-character validators ----------------------------------------------

int valid_char_car(uint8_t c);     // below 128
int valid_uchar_car(uint8_t c);
int valid_int_car(uint8_t c);      // digit, '-', '+'
int valid_dint_car(uint8_t c);
int valid_uint_car(uint8_t c);     // digit, '+'
int valid_udint_car(uint8_t c);
int valid_bool_car(uint8_t c);     // '0', '1'
int valid_real_car(uint8_t c);     // digit, '+', '-', '.', 'E', 'e'
int valid_dreal_car(uint8_t c);
int valid_chaine_car(uint8_t c);   // class bits 0x57: the matching bits
int valid_ident_car(uint8_t c);
int valid_date_car(uint8_t c);
int valid_pkdate_car(uint8_t c);
int valid_ts_car(uint8_t c);       // digit

// ---- Whole-text validators -------------------------------------------------

int valid_char(const char *text);    // 0 or 1 character
int valid_uchar(const char *text);
int valid_bool(const char *text);
int valid_int(const char *text);     // [+-]digits within -32768 .. 32767
int valid_uint(const char *text);    // [+]digits up to 65535
int valid_dint(const char *text);    // [+-]digits within the signed 32-bit range
int valid_udint(const char *text);   // [+]digits up to 4294967295
int valid_real(const char *text);    // whole text a number, 0 or within the float range
int valid_dreal(const char *text);   // whole text a number, no range error
int valid_chaine(const char *text);  // not empty
int valid_ident(const char *text);   // holds a letter, digit or punctuation
int valid_date(const char *text);    // any text
int valid_pkdate(const char *text);
int valid_ts(const char *text);      // exactly 19 characters

// ---- Comparators and the pattern match -------------------------------------

// Two string handles: collation compare without folding (-1, 0, 1).
int cmp_chaine(const void *a, const void *b);
// Two string handles: collation compare folding case and accents.
int cmp_nocase(const void *a, const void *b);
// String handle of the text, string handle of the pattern: 1 when
// val_like_match accepts the text.
int like_chaine(const void *text, const void *pattern);

// Byte-wise, case-sensitive pattern match: '%' stands for any run of
// characters, '_' for any one character. Returns 1 on a match, else 0.
int val_like_match(const char *text, const char *pattern);

// ---- Application-owned procedures of HM_HIERAR -----------------------------
// Hierarchical process numbers: the text ".1.2.3" is shown as 1.2.3.

void str_to_hm_hierar(void *value, const char *text);
void hm_hierar_to_str(char *out, const void *value);
int valid_hm_hierar_car(uint8_t c);
int valid_hm_hierar(const char *text);
int cmp_hm_hierar(const void *a, const void *b);
int like_hm_hierar(const void *text, const void *pattern);

// ---- Values in files ---------------------------------------------------------
// fic_write_value and fic_read_value (a value as a length-prefixed string)
// are declared with the file objects in base/fic.h.
