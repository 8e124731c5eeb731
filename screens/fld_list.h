// Related list fields: a field of type 18 (LISTE) shown in owner-drawn
// list boxes of its pages. Its rows are occurrences (all of a concept, or
// those linked to the single occurrence of a source group), filtered by
// its SEL_LISTE fields, ordered by its sort key and drawn in columns
// (ATTR_LISTE) under header controls of the page; the rows selected in a
// box are the selection of the list's own group.
//
// A list is filled when the first box showing it is bound; its rows are
// read again when its source occurrence or a filter changes, and at the
// end of the refresh after a commit when a change subscription
// (screens/fld_sub.h) marked it stale; rows that changed without changing
// the row set are only redrawn.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "framework/fw_message.h"
#include "screens/ecran.h"

struct fld_list_private;

// A list's row provider: the table (tab.h, 4-byte occurrence handles) of
// its rows, 0 for none.
typedef mm_handle (*fld_list_provider)(ecran_instance *inst, uint32_t liste, fld_list_private *priv,
                                       ecran_value_area *area);

// The private data of a list field (at its off_rubrique).
struct fld_list_private {
  uint32_t liste;           // LISTE
  uint32_t source;          // the row program's argument 1: a COMP, a COLL or an ATTR
  int32_t count;            // rows
  mm_handle rows;           // the rows' occurrence handles in display order, 0 when count is 0
  uint16_t flags;           // FLD_LIST_STALE
  int32_t first_changed;    // rows to redraw at the end of the refresh (-1: none)
  int32_t last_changed;
  uint32_t handled_item;    // the ITEM whose selection is being handled, 0 none
  fld_list_provider provider;
};
constexpr uint16_t FLD_LIST_STALE = 0x0001;

// The private data and value area of a list in a locked instance.
fld_list_private *fld_list_of(ecran_instance *inst, uint32_t liste);
ecran_value_area *fld_list_area(ecran_instance *inst, uint32_t liste);
// Marks the list stale, or widens its changed-row range to the row (and
// marks it stale when the range covers every row).
void fld_list_mark_stale(fld_list_private *priv);
void fld_list_widen(fld_list_private *priv, int32_t row);
// The row of an occurrence handle, -1 none.
int32_t fld_list_row_of(const fld_list_private *priv, mm_handle occurrence);

// The text a column (0-based, in column order) shows for a row, as its
// cell draws it without a drawer of its own; "" for no such row.
void fld_list_cell_text(ecran_instance *inst, uint32_t liste, int32_t row, uint32_t column, char *out);

// The standard provider: the rows linked to the source occurrence (none
// when it is NULL or not live), or every occurrence of the group's
// concept; filtered; sorted stably by a sort key that is not an index.
mm_handle fld_list_standard_provider(ecran_instance *inst, uint32_t liste, fld_list_private *priv,
                                     ecran_value_area *area);
// Reads the rows again and shows them in every open box of the list.
void fld_list_fill(ecran_instance *inst, uint32_t liste, fld_list_private *priv, ecran_value_area *area);

// The refresh passes after a commit (screens/ecran.cpp): pass 1 clears
// the stale mark and the changed range of every filled list of an
// instance; pass 2 reads the stale lists of a group again and redraws
// their changed rows.
void fld_list_refresh_begin(ecran_instance *inst);
void fld_list_refresh_group(ecran_instance *inst, uint32_t group);

// The list, column and filter classes' slots (screens/ecran_classes.cpp).
namespace fld_list_ops {
void init(ecran_instance *inst, uint32_t liste, void *priv);
void release(ecran_instance *inst, uint32_t liste, void *priv);
void bind(ecran_instance *inst, uint32_t liste, uint32_t item);
void changed(ecran_instance *inst, uint32_t liste, void *priv, ecran_value_area *area);
void load(ecran_instance *inst, uint32_t field, ecran_value_area *area, bd_value *value);
void column(ecran_instance *inst, uint32_t column, uint32_t item);
void filter(ecran_instance *inst, uint32_t filter, void *priv, ecran_value_area *area);
}  // namespace fld_list_ops

// Installs the list services of the default page handler and the
// instances (ecran_services).
void fld_list_install();
