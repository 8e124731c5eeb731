// The procedure resolver: the value-type procedures of base/val.h, the
// occurrence comparison (cmp_conn_1) and the relation-number text
// (cc_no_comp_to_str) by their numbers in the shipped procedure table.
#include "db/bd_procs.h"

#include "base/val.h"
#include "db/bd.h"

namespace {

// Maps procedure numbers stored in schema records to functions linked into the engine, through one
// constant table searched by a single resolver. A row pairs a number with a function pointer cast
// to a common type, so functions with different signatures can share the table. The resolver hands
// that pointer back unchanged, and the code that calls it must first cast it to the function's
// real signature. Nothing here changes at run time, so lookups need no set-up and no order of
// calls.
struct proc_entry {
  // The lookup key, which must match the number held in the shipped data. Renumbering a row
  // silently binds existing records to another function. Rows need not be sorted: 50 and 97 stand
  // after 80.
  uint16_t number;
  // The cast erases the signature, so the compiler cannot notice a function placed under the wrong
  // number. Calling through the erased type is undefined behaviour; bd_occlist.cpp, for one, casts
  // a text-to-value procedure back to val_from_str_proc before using it.
  schema_proc fn;
};

// Numbers as in resources/metadict/procedures.mdd.
const proc_entry k_procs[] = {
    {4, reinterpret_cast<schema_proc>(uchar_to_str)},
    {5, reinterpret_cast<schema_proc>(int_to_str)},
    {6, reinterpret_cast<schema_proc>(uint_to_str)},
    {7, reinterpret_cast<schema_proc>(dint_to_str)},
    {8, reinterpret_cast<schema_proc>(udint_to_str)},
    {9, reinterpret_cast<schema_proc>(real_to_str)},
    {10, reinterpret_cast<schema_proc>(dreal_to_str)},
    {11, reinterpret_cast<schema_proc>(chaine_to_str)},
    {12, reinterpret_cast<schema_proc>(str_to_uchar)},
    {13, reinterpret_cast<schema_proc>(str_to_int)},
    {14, reinterpret_cast<schema_proc>(str_to_uint)},
    {15, reinterpret_cast<schema_proc>(str_to_dint)},
    {16, reinterpret_cast<schema_proc>(str_to_udint)},
    {17, reinterpret_cast<schema_proc>(str_to_real)},
    {18, reinterpret_cast<schema_proc>(str_to_dreal)},
    {19, reinterpret_cast<schema_proc>(str_to_chaine)},
    {20, reinterpret_cast<schema_proc>(str_to_bool)},
    {21, reinterpret_cast<schema_proc>(bool_to_str)},
    {22, reinterpret_cast<schema_proc>(char_to_str)},
    {23, reinterpret_cast<schema_proc>(str_to_char)},
    {24, reinterpret_cast<schema_proc>(valid_char_car)},
    {25, reinterpret_cast<schema_proc>(valid_uchar_car)},
    {26, reinterpret_cast<schema_proc>(valid_int_car)},
    {27, reinterpret_cast<schema_proc>(valid_uint_car)},
    {28, reinterpret_cast<schema_proc>(valid_dint_car)},
    {29, reinterpret_cast<schema_proc>(valid_udint_car)},
    {30, reinterpret_cast<schema_proc>(valid_real_car)},
    {31, reinterpret_cast<schema_proc>(valid_dreal_car)},
    {32, reinterpret_cast<schema_proc>(valid_chaine_car)},
    {33, reinterpret_cast<schema_proc>(valid_bool_car)},
    {34, reinterpret_cast<schema_proc>(valid_char)},
    {35, reinterpret_cast<schema_proc>(valid_uchar)},
    {36, reinterpret_cast<schema_proc>(valid_int)},
    {37, reinterpret_cast<schema_proc>(valid_uint)},
    {38, reinterpret_cast<schema_proc>(valid_dint)},
    {39, reinterpret_cast<schema_proc>(valid_udint)},
    {40, reinterpret_cast<schema_proc>(valid_real)},
    {41, reinterpret_cast<schema_proc>(valid_dreal)},
    {42, reinterpret_cast<schema_proc>(valid_chaine)},
    {43, reinterpret_cast<schema_proc>(valid_bool)},
    {44, reinterpret_cast<schema_proc>(valid_ident)},
    {45, reinterpret_cast<schema_proc>(valid_ident_car)},
    {46, reinterpret_cast<schema_proc>(str_to_ident)},
    {47, reinterpret_cast<schema_proc>(ident_to_str)},
    {48, reinterpret_cast<schema_proc>(cmp_chaine)},
    {49, reinterpret_cast<schema_proc>(like_chaine)},
    {56, reinterpret_cast<schema_proc>(cmp_nocase)},
    {57, reinterpret_cast<schema_proc>(date_to_str)},
    {58, reinterpret_cast<schema_proc>(str_to_date)},
    {59, reinterpret_cast<schema_proc>(valid_date)},
    {60, reinterpret_cast<schema_proc>(valid_date_car)},
    {65, reinterpret_cast<schema_proc>(fonte_to_str)},
    {66, reinterpret_cast<schema_proc>(str_to_fonte)},
    {67, reinterpret_cast<schema_proc>(str_to_hm_hierar)},
    {68, reinterpret_cast<schema_proc>(hm_hierar_to_str)},
    {69, reinterpret_cast<schema_proc>(valid_hm_hierar)},
    {70, reinterpret_cast<schema_proc>(valid_hm_hierar_car)},
    {71, reinterpret_cast<schema_proc>(cmp_hm_hierar)},
    {72, reinterpret_cast<schema_proc>(like_hm_hierar)},
    {73, reinterpret_cast<schema_proc>(str_to_pkdate)},
    {74, reinterpret_cast<schema_proc>(pkdate_to_str)},
    {75, reinterpret_cast<schema_proc>(valid_pkdate)},
    {76, reinterpret_cast<schema_proc>(valid_pkdate_car)},
    {77, reinterpret_cast<schema_proc>(str_to_ts)},
    {78, reinterpret_cast<schema_proc>(ts_to_str)},
    {79, reinterpret_cast<schema_proc>(valid_ts)},
    {80, reinterpret_cast<schema_proc>(valid_ts_car)},
    {50, reinterpret_cast<schema_proc>(cmp_conn_1)},
    {97, reinterpret_cast<schema_proc>(cc_no_comp_to_str)},
};

}  // namespace

// Number 13 yields str_to_int and 50 yields cmp_conn_1. A number in a gap of the table, such as 0,
// 55 or 90, yields null, so the result has to be tested before it is called.
schema_proc bd_proc_resolver(uint16_t number) {
  // A linear scan in table order: if a number were entered twice, the earlier row would win and
  // the later one would never be reached.
  for (const proc_entry &e : k_procs)
    if (e.number == number) return e.fn;
  // An unknown number is reported by null alone and raises no error; the caller decides whether
  // that matters.
  return nullptr;
}
