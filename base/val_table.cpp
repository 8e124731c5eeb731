// Value types: the template code table and the procedures of each data base
// type.
#include <cstring>

#include "base/val.h"

// Two lookups serve the value types: a scan of this table by the short code at the start of a
// text, giving a to-text procedure, and an index by numeric define into the fuller procedure rows.
// The scan takes the first code that fits, so a longer code must stand before its own prefix: "ch"
// before "c", "id" before "i", "di" and "dr" before "d". The procedures differ in what they
// expect: "ch" and "id" read a string handle at the value's address, "s" reads the characters
// there directly.
const val_type_entry val_type_table[VAL_TYPE_ENTRY_COUNT] = {
    {"ch", chaine_to_str}, {"c", char_to_str},   {"uc", uchar_to_str}, {"id", ident_to_str},
    {"i", int_to_str},     {"ui", uint_to_str},  {"di", dint_to_str},  {"udi", udint_to_str},
    {"r", real_to_str},    {"dr", dreal_to_str}, {"b", bool_to_str},   {"s", string_to_str},
    {"d", date_to_str},
};

// Matches a prefix, so whatever follows the code in text is ignored: "dr8" passes over "di", stops
// at "dr" and gives length 2, while "d8" falls through to the last entry with length 1.
const val_type_entry *val_type_entry_match(const char *text, size_t *code_len) {
  // By reference, so that the address returned below points into the table and outlives the call.
  for (const val_type_entry &e : val_type_table) {
    size_t n = std::strlen(e.code);
    // The compare stops at the NUL of a text shorter than the code, so an empty text matches no
    // entry.
    if (std::strncmp(text, e.code, n) == 0) {
      // Written on a match only; after a null result the caller's length is unchanged.
      if (code_len) *code_len = n;
      return &e;
    }
  }
  return nullptr;
}

namespace {

// One row per type code, in code order (row i has define i + 1).
const val_type_procs k_types[VAL_TYPE_COUNT] = {
    {"UINT", VAL_UINT, 2, str_to_uint, uint_to_str, valid_uint_car, valid_uint, nullptr, nullptr},
    {"INT", VAL_INT, 2, str_to_int, int_to_str, valid_int_car, valid_int, nullptr, nullptr},
    {"UDINT", VAL_UDINT, 4, str_to_udint, udint_to_str, valid_udint_car, valid_udint, nullptr, nullptr},
    {"DINT", VAL_DINT, 4, str_to_dint, dint_to_str, valid_dint_car, valid_dint, nullptr, nullptr},
    {"BOOL", VAL_BOOL, 2, str_to_bool, bool_to_str, valid_bool_car, valid_bool, nullptr, nullptr},
    {"DREAL", VAL_DREAL, 8, str_to_dreal, dreal_to_str, valid_dreal_car, valid_dreal, nullptr, nullptr},
    {"REAL", VAL_REAL, 8, str_to_real, real_to_str, valid_real_car, valid_real, nullptr, nullptr},
    {"UCHAR", VAL_UCHAR, 1, str_to_uchar, uchar_to_str, valid_uchar_car, valid_uchar, nullptr, nullptr},
    {"CHAR", VAL_CHAR, 1, str_to_char, char_to_str, valid_char_car, valid_char, nullptr, nullptr},
    {"CONN_1", VAL_CONN_1, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CHAINE", VAL_CHAINE, 4, str_to_chaine, chaine_to_str, valid_chaine_car, valid_chaine, cmp_chaine, like_chaine},
    {"IDENT", VAL_IDENT, 4, str_to_ident, ident_to_str, valid_ident_car, valid_ident, cmp_chaine, like_chaine},
    {"TEXTE", VAL_TEXTE, 4, str_to_chaine, chaine_to_str, valid_chaine_car, valid_chaine, cmp_chaine, like_chaine},
    {"DATE", VAL_DATE, 8, str_to_date, date_to_str, valid_date_car, valid_date, nullptr, nullptr},
    {"CONN_N", VAL_CONN_N, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CLE", VAL_CLE, 4, str_to_udint, udint_to_str, valid_udint_car, valid_udint, nullptr, nullptr},
    {"DOMAINE", VAL_DOMAINE, 4, str_to_udint, udint_to_str, valid_udint_car, valid_udint, nullptr, nullptr},
    {"HM", VAL_HM, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"COORD_X", VAL_COORD_X, 4, str_to_dint, dint_to_str, valid_dint_car, valid_dint, nullptr, nullptr},
    {"COORD_Y", VAL_COORD_Y, 4, str_to_dint, dint_to_str, valid_dint_car, valid_dint, nullptr, nullptr},
    {"RECT", VAL_RECT, 16, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"POINT", VAL_POINT, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"FONTE", VAL_FONTE, 8, str_to_fonte, fonte_to_str, nullptr, nullptr, nullptr, nullptr},
    {"COULEUR", VAL_COULEUR, 6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ROLE", VAL_ROLE, 4, str_to_udint, udint_to_str, nullptr, nullptr, nullptr, nullptr},
    {"NOCASE", VAL_NOCASE, 4, str_to_ident, ident_to_str, valid_ident_car, valid_ident, cmp_nocase, like_chaine},
    {"PRINT", VAL_PRINT, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"CHOIX", VAL_CHOIX, 4, str_to_udint, udint_to_str, nullptr, nullptr, nullptr, nullptr},
    {"UINT2", VAL_UINT2, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"HM_HIERAR", VAL_HM_HIERAR, 4, str_to_hm_hierar, hm_hierar_to_str, valid_hm_hierar_car, valid_hm_hierar, cmp_hm_hierar, like_hm_hierar},
    {"TS", VAL_TS, 6, str_to_ts, ts_to_str, valid_ts_car, valid_ts, nullptr, nullptr},
    {"PKDATE", VAL_PKDATE, 4, str_to_pkdate, pkdate_to_str, valid_pkdate_car, valid_pkdate, nullptr, nullptr},
    {"CODE", VAL_CODE, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// A row found may still hold null procedures: CONN_1 has none, and FONTE converts both ways but
// has no validators, so test each pointer before calling it.
const val_type_procs *val_type_find(uint16_t define) {
  // Defines start at 1; without the lower test, 0 would index before the first row.
  if (define < 1 || define > VAL_TYPE_COUNT) return nullptr;
  // Position alone selects the row, and its stored define is not compared: 11 gives index 10,
  // CHAINE. A row inserted or moved out of order would shift the types after it.
  return &k_types[define - 1];
}
