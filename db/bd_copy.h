// The copy engine: carries occurrences, with their values and links, from
// one open data base instance (the source) into another of the same schema
// set (the target). Each source occurrence that takes part is registered;
// each registered occurrence gets a twin in the target (given by the caller
// or created by bd_copy_run), and its values are written into the twin with
// every link redirected to the twin of the linked occurrence (NULL when
// that one has no twin).
//
// From bd_copy_map_init to bd_copy_map_free the occurrences' marks
// (bd_occ_set_mark) of both instances belong to the engine. On a source
// occurrence the mark is 0 (registered, no twin yet) or its twin's handle;
// on a target occurrence 0 (not written) or the handle of the source
// occurrence written into it, so that each twin is written at most once.
// bd_copy_map_free clears every mark of both instances; callers free the
// context on every path, also after a failed pass.
//
// During the extension pass a source mark may also be -1 (registered, its
// links still to be followed) or -2 (registered, not to be followed); the
// pass turns the -2 into 0 at its end.
//
// Copy of whole relations (File > New, the new repository):
//   bd_copy_context ctx;
//   bd_copy_map_init(&ctx, source, target, 0, 0);    (source current)
//   bd_copy_register_all(&ctx, projet, 0);
//   bd_copy_mark_axu(&ctx);
//   bd_tx_begin() in the target; bd_copy_run(&ctx); test ctx.failed ...
//   bd_copy_map_free(&ctx);
// Split: bd_copy_register_all (mark -2), bd_copy_register_unpaired for the
// starting occurrences, bd_copy_pass_run with a filter, then as above.
// Merge: bd_copy_find_twin from the root occurrences, bd_copy_register
// with the caller's pairs, bd_copy_match_run, bd_copy_run.
// The current instance on return of bd_copy_run is whichever its last step
// selected: callers select the one they need.
//
// Implementation: db/bd_copy.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mm.h"
#include "db/bd.h"

struct bd_copy_context;

// Progress: code 1 begin (total = the number of steps), 2 one step, 3 end.
// A callback stops the pass by raising an error (the pass catches it and
// sets the failed flag).
typedef void (*bd_copy_progress_fn)(int16_t code, void *arg, uint32_t total);

// One entry per relation (COMP record) of the current schema set, in COMP
// table order.
struct bd_copy_relation_entry {
  bd_copy_context *context = nullptr;
  uint32_t relation = 0;        // COMP
  int16_t keep_identity = 0;    // 1: new twins take the source's identity value
  mm_handle registered = 0;     // table of 4-byte occurrence handles, 0 until the first registration
};

struct bd_copy_context {
  uint32_t source = 0;
  uint32_t target = 0;
  std::vector<bd_copy_relation_entry> entries;
  int16_t keep_target_values = 0;   // twins found by key are overwritten with the source's values
  int16_t merge_texts = 0;          // TEXTE values of twins are merged
  bd_copy_progress_fn progress = nullptr;
  void *progress_arg = nullptr;
  int16_t failed = 0;               // a pass was stopped by an error
};

// Filter of the extension pass: called for a link from occ through the
// connector attribute attr to linked (occ of relation); returns bit 1
// (register the linked occurrence) and bit 2 (also follow its links).
typedef int16_t (*bd_copy_filter_fn)(const bd_value *occ, uint32_t attr, const bd_value *linked, uint32_t relation,
                                     void *arg);
struct bd_copy_filter {
  bd_copy_filter_fn fn = nullptr;   // none: every link is registered and followed (3)
  void *arg = nullptr;
};

// Match callback of the pairing by key: called after the key lookup and
// before the pair is registered; it may change *twin (NULL: no twin).
typedef void (*bd_copy_match_fn)(const bd_value *source, bd_value *twin, uint32_t relation, int16_t arg1,
                                 int16_t arg2);

void bd_copy_map_init(bd_copy_context *ctx, uint32_t source, uint32_t target, int16_t keep_target_values,
                      int16_t merge_texts);
// Appends occ (a CONN_1 value) to its relation's registered table; with a
// twin (not null, not NULL) its mark becomes the twin's handle. An earlier
// registration of the same occurrence is not looked for.
void bd_copy_register(bd_copy_context *ctx, const bd_value *occ, const bd_value *twin);
// Registers occ with the mark -2 (its links are not followed).
void bd_copy_register_unpaired(bd_copy_context *ctx, const bd_value *occ);
// Registers every occurrence of the relation in the current instance, each
// with that mark.
void bd_copy_register_all(bd_copy_context *ctx, uint32_t relation, int32_t mark);
// The first occurrence linked to source_occ through role (a connector
// attribute) in the source is registered with, as twin, the first one
// linked to target_occ through the same role in the target (none: no
// twin). The linked occurrences go to the out values when given (NULL when
// none); the source is current afterwards.
void bd_copy_find_twin(bd_copy_context *ctx, const bd_value *source_occ, const bd_value *target_occ, uint32_t role,
                       bd_value *out_source, bd_value *out_target);
// The extension pass, in the source (current): registers what the
// registered occurrences not yet followed link to, as the filter decides,
// until nothing more is registered. An error sets ctx->failed.
void bd_copy_pass_run(bd_copy_context *ctx, const bd_copy_filter *filter);
// The pairing by identity keys: every source occurrence without a twin
// whose key finds an occurrence in the target (within the twin of its
// parent for a directed key) gets it as twin. A relation whose key goes
// through a relation not yet paired waits for it; one whose key goes
// through itself or a cycle is never paired. With keep_target_values 0 the
// twins keep their own values. An error sets ctx->failed.
void bd_copy_match_run(bd_copy_context *ctx, bd_copy_match_fn match, int16_t arg1, int16_t arg2);
// Sets the keep-identity flag of every relation whose tool tag is "AXU".
void bd_copy_mark_axu(bd_copy_context *ctx);
void bd_copy_set_relation_flag(bd_copy_context *ctx, uint32_t relation, int16_t value);
// Creates the missing twins and copies the values (see the file's head).
void bd_copy_run(bd_copy_context *ctx);
// Destroys the tables and clears the marks of both instances.
void bd_copy_map_free(bd_copy_context *ctx);

// The occurrences registered for one relation, in registration order.
struct bd_copy_iter {
  mm_handle table = 0;
  int32_t next = 0;
  bd_value *out = nullptr;
};
// 0 when none is registered (nothing to close then).
int bd_copy_iter_open(bd_copy_iter *it, bd_copy_context *ctx, uint32_t relation, bd_value *out);
int bd_copy_iter_next(bd_copy_iter *it);
void bd_copy_iter_close(bd_copy_iter *it);
// out = occ's twin (its mark) as an occurrence value, NULL when the mark is 0.
void bd_copy_twin_value(void *ignored, bd_value *out, const bd_value *occ);

// Occurrences of all relations of the instance; the current instance is
// restored.
uint32_t bd_db_occurrence_count(uint32_t instance);
