// Occurrences from resource lists: standard objects described as data.
//
// A description list (type 2000) names a relation by its identifier and
// the attributes to set, each optionally followed by a blank and the index
// of a caller's argument that gives its value:
//   "2100" "2101" "2102" ... "2124 0" "2110 1"
// A data list names its description and gives one occurrence's values as
// texts, in the description's attribute order:
//   "8600" "1970010100000000100" "Sources" ...
// An empty text is NULL; a connector is the number of a data list created
// earlier in the same context; a TEXTE value is the number of a type-3000
// text (a blank text gives NULL), or any other text taken as it stands; a
// compound value starts with its
// separator character, then its components' texts; any other value goes
// through its type's text-to-value function.
//
// Each description is compiled once into an updating query program that
// creates the occurrence and writes its attributes in one transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/bd.h"
#include "db/qp.h"

// One compiled description.
struct bd_occlist_desc {
  uint16_t list = 0;       // number of the description list (0: none)
  uint16_t count = 0;      // m, the description's string count
  qp_handle program = 0;   // the creating program
  uint32_t mask = 0;       // bit i: attribute i takes a caller's argument
  // The argument block: cell 0 the run's out occurrence, cells 1 .. m-1
  // the value slots, cells m+i the caller's argument of attribute i.
  std::shared_ptr<std::vector<bd_value *>> args;
  std::shared_ptr<std::vector<bd_value>> slots;  // slot i at index i (0 unused)
};

// A context kept across calls: the compiled descriptions sorted by list
// number and the occurrences created, sorted by data list number.
struct bd_occlist_ctx {
  struct created {
    uint16_t list;
    uint32_t occ;
  };
  std::vector<bd_occlist_desc> descs;
  bd_occlist_desc current;           // list 0: none selected
  std::vector<created> occurrences;
};

void bd_occlist_ctx_init(bd_occlist_ctx *ctx);
// Frees every description's program and clears both tables.
void bd_occlist_ctx_free(bd_occlist_ctx *ctx);

// Creates one occurrence per data list from first to last inclusive in the
// current data base instance; *out becomes the occurrence of the lowest
// numbered data list of the context's created occurrences. args[k] is the
// caller's argument k (arg_count of them). With ctx null a context of the
// call's own is used. Raises 0x0502 for a missing list or text, 0x1001 for
// a description naming no relation or an attribute not of its relation,
// 0x0100 for a connector naming a data list not created yet (the
// occurrences already created stay), and the engine's codes.
void bd_occlist_create(bd_occlist_ctx *ctx, bd_value *out, uint16_t first, uint16_t last,
                       bd_value *const *args, unsigned arg_count);
