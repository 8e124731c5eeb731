// The presentation preferences of a model: the class handler of its
// presentation occurrence (repres_zelmor), the defaults that unset
// preferences get when a presentation is added or loaded, and the settings
// record, a compiled copy of the preferences kept for the drawing code (which
// never reads them from the data base), refreshed after every committed
// change and shared by all the diagram contexts of the model.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "db/schema_arena.h"
#include "notation/symb_shape.h"
#include "presentation/diag.h"

struct diag_context;

// The order of the per-kind values of the settings record.
enum symb_kind_settings : int {
  SYMB_KIND_STORE = 0,
  SYMB_KIND_ENTITY = 1,   // external entity
  SYMB_KIND_PROCESS = 2,
  SYMB_KIND_COUNT = 3,
};

// Room of an identifier prefix: 16 characters and the NUL.
constexpr int SYMB_PREFIX_SIZE = 17;
// The prefixes of the settings record: store, external entity, flow.
enum : int { SYMB_PREFIX_STORE = 0, SYMB_PREFIX_ENTITY = 1, SYMB_PREFIX_FLOW = 2 };
// The zone arrays of the settings record.
enum : int {
  SYMB_ZONES_PROCESS = 0,
  SYMB_ZONES_STORE = 1,
  SYMB_ZONES_FLOW = 2,
  SYMB_ZONES_ENTITY = 3,
  SYMB_ZONES_COUNT = 4,
};

// The settings record: one movable block per model, its handle in the
// application part of the diagram contexts of the model.
struct symb_symbol_prefs {
  symb_shape_type shape[SYMB_KIND_COUNT];  // s_forme_depot, s_forme_ent, s_forme_proc
  int16_t cproc_shown;                     // s_cproc_aff
  int16_t auto_fit;                        // s_cadrer_auto
  int32_t height[SYMB_KIND_COUNT];         // s_haut_depot, s_haut_ent, s_haut_proc
  int32_t width[SYMB_KIND_COUNT];          // s_larg_depot, s_larg_ent, s_larg_proc
  int16_t hier_ids;                        // s_idhier_aff
  int16_t qualifiers_shown;                // s_qual_aff
  int16_t labels_shown;                    // s_lib_flu_aff
  int16_t columns[SYMB_KIND_COUNT];        // s_orient_depo, s_orient_ent, s_orient_proc
  char level_separator;                    // s_sep_niveau
  char prefix[3][SYMB_PREFIX_SIZE];        // s_dep_prefix, s_ent_prefix, s_flux_prefix
  mm_handle zones[SYMB_ZONES_COUNT];       // symb_zone_entry arrays; 0 until built
  int16_t words[2];                        // 0 at creation
};

// The application part of a diagram context: an 18-byte value of the
// application's, the settings record's handle (0: none) and the click flag.
struct symb_context_part {
  bd_value value;
  mm_handle settings;
  int16_t click;
};

// The settings handle and the click flag of a locked context's
// application part (read and written by copy: the part follows the concept
// fonts and need not be aligned). 0 when the document kind gives its
// contexts no room for the part; writing then does nothing.
mm_handle symb_context_settings(diag_context *ctx);
void symb_context_set_settings(diag_context *ctx, mm_handle settings);
int16_t symb_context_click(diag_context *ctx);
// The settings record of the context's model. When the context holds none,
// it takes the one of the model's root diagram context (building that
// context, and the record, when missing) and keeps it. 0 when the model's
// presentation is not a diagram presentation or has no root diagram.
mm_handle symb_prefs_handle(diag_context *ctx);

// Frees the settings records whose owning context (the root diagram's) has
// been dropped, clearing their handle in the contexts that shared them.
// Called when a record is made and when the class closes; the application
// calls it after dropping a model's contexts.
void symb_prefs_sweep();

// The settings record locked for a scope.
class symb_prefs_lock {
 public:
  explicit symb_prefs_lock(mm_handle h) : h_(h) { slot_ = h ? mm_lock(h, 1) : nullptr; }
  ~symb_prefs_lock() {
    if (h_) mm_unlock(h_, 1);
  }
  symb_prefs_lock(const symb_prefs_lock &) = delete;
  symb_prefs_lock &operator=(const symb_prefs_lock &) = delete;
  symb_symbol_prefs *get() const { return slot_ ? static_cast<symb_symbol_prefs *>(*slot_) : nullptr; }
  symb_symbol_prefs *operator->() const { return get(); }

 private:
  mm_handle h_;
  void **slot_;
};

// The class handler of repres_zelmor (function number 188): action 1
// installs the watchers and answers 1; action 2 removes them; others 0.
int16_t obj_repres_zelmor(bd_value *occ, diag_action *action);
// Watchers: defaults of a presentation added or loaded, refresh of the
// settings record after a committed change, redraw of the model's windows.
void symb_prefs_defaults(bd_watch_event *event);
void symb_prefs_refresh(bd_watch_event *event);
void symb_prefs_redraw(bd_watch_event *event);
// Creates the settings record of the presentation in its root diagram's
// context and fills it; returns its handle (0 when the presentation is no
// diagram presentation or has no root diagram).
mm_handle symb_prefs_create(const bd_value *presentation);
// Fills the record from the presentation's 21 preferences (zone arrays
// untouched).
void symb_prefs_fill(mm_handle record, const bd_value *presentation);
// The diagram of the presentation's context process (NULL value when none).
bd_value symb_root_diagram(const bd_value *presentation);
// The shape of the representation's kind: relation is the COMP of the
// representation's role (rg_proc, rg_depot, rg_ent_ext); 0 for others or
// without a settings record.
symb_shape_type symb_kind_value(diag_context *ctx, uint32_t relation);
// The kind of a role relation, or -1.
int symb_kind_of_relation(uint32_t relation);
// The handler the request hook hands out for long-text attributes: the
// notation has none; clears both outputs and answers 0.
int16_t symb_null_provider(const uint16_t words[4], uint32_t *out1, uint32_t *out2);

// Reads a size default text in centimetres: its integer part x 1000.
int32_t symb_size_from_text(const char *text);

// The size word of the four list palettes (processes, stores, external
// entities, resources); the application's set-up makes it 50.
extern uint16_t symb_list_palette_sizes;

// The notation's class handlers by function number, or null.
schema_proc symb_resolve_function_number(uint16_t number);
