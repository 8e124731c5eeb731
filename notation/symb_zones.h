// Text zones and their descriptors: the zones (up to three per symbol
// kind, two for flows) and the attributes each shows are occurrences of the
// model (zone, descript_aff); for drawing they are compiled per kind into
// arrays of zone entries held in the settings record, rebuilt after every
// committed change. Also the per-kind text formatters, the duplicate mark,
// the descriptors' font slots and the formalisms: the three fixed sets of
// shapes, orientations, zones and descriptors a model can be given.
#pragma once

#include <cstdint>

#include "base/mm.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "notation/symb_prefs.h"

struct diag_context;

// Symbol kind codes (no_concept): the numbers of the represented concepts.
enum : int32_t {
  SYMB_CONCEPT_PROCESS = 41600,
  SYMB_CONCEPT_STORE = 40600,
  SYMB_CONCEPT_ENTITY = 40700,
  SYMB_CONCEPT_FLOW = 40800,
};
// Descriptor numbers the formatters treat apart.
enum : int32_t {
  SYMB_DESC_PROC_ALPHA_ID = 41602,
  SYMB_DESC_PROC_NUM_ID = 41603,
  SYMB_DESC_PROC_RESOURCES = 41622,
  SYMB_DESC_STORE_ID = 40603,
  SYMB_DESC_ENTITY_ID = 40703,
  SYMB_DESC_RESOURCE_ORDER = 41810,  // sequence of ress_proc
};
// Longest descriptor text (the buffers hold 241 bytes).
constexpr int SYMB_TEXT_MAX = 240;

// A kind's formatter: rewrites the descriptor text of attribute attr of
// object in zone (selecting the descriptor's font on the drawing context).
typedef void (*symb_formatter)(uint32_t dc, diag_context *ctx, char *text, const bd_value *object,
                               uint32_t attr, int16_t zone);
// A kind's filter of linked occurrences: nonzero when shown.
typedef int16_t (*symb_filter)(const bd_value *object, const bd_value *linked, uint32_t attr);

// One compiled zone; the zone numbered k is element k - 1 of its kind's
// array. An entry no zone filled is inactive, without descriptors.
struct symb_zone_entry {
  symb_formatter formatter;
  symb_filter filter;          // null but for processes
  bd_value zone;               // the zone occurrence
  int16_t active;
  int16_t justification;       // 0 centre, 1 left, 2 right
  int16_t separator;           // a line below the zone
  int32_t kind;                // SYMB_CONCEPT_*
  int16_t number;              // no_zone
  mm_handle descriptors;       // table of symb_descriptor_entry; 0: none
};

// One descriptor of a zone, in sequence order: schema records of the
// current set.
struct symb_descriptor_entry {
  uint32_t attr;               // the ATTR shown (never 0)
  uint32_t sort_key;           // COLL ordering linked occurrences, or 0
  uint32_t link_key;           // for a relationship: the key whose values are shown, or 0
  uint32_t via;                // the component followed to the object behind a link, or 0
};

// The class handler of zone (function number 213): action 1 installs the
// rebuild watcher and the descriptor sequence trigger and answers 1;
// action 2 removes them; other actions 0.
int16_t obj_zone(bd_value *occ, diag_action *action);
// The zone array of a kind in a settings record (0 when not built) and its
// number of entries.
mm_handle symb_zone_array(mm_handle settings, int32_t kind, int32_t *count);
// Rebuilds the arrays of every kind (of one kind) of the presentation into
// the settings record.
void symb_zones_rebuild_all(const bd_value *presentation, mm_handle settings);
void symb_zones_rebuild_kind(const bd_value *presentation, mm_handle settings, int32_t kind);
// The rebuild watcher (a zone or descriptor changed, added, deleted or
// loaded).
void symb_zones_rebuild(bd_watch_event *event);
// Frees a zone array with its descriptor tables.
void symb_zone_array_free(mm_handle array);
// The presentation's zone of a kind by number, NULL when it has none.
bd_value symb_zone_find(const bd_value *presentation, int32_t number, int32_t kind);
// The number (no_descript) of the zone's first descriptor by sequence, 0
// when it has none.
int32_t symb_zone_first_number(const bd_value *zone);
// The zone's descriptors replaced by the one numbered number (sequence
// 100, no sort attribute), or by none for 0.
void symb_zone_set_descriptor(const bd_value *presentation, const bd_value *zone, int32_t number);
// The zone's descriptors replaced by the count numbered ones in order
// (sequences 100, 200 ...; "Resources" sorted by the resources' order).
void symb_zone_set_descriptors(const bd_value *presentation, const bd_value *zone, const int32_t *numbers,
                               uint32_t count);
// The settings record of the presentation's root diagram context, 0 when
// that context does not exist.
mm_handle symb_presentation_settings(const bd_value *presentation);
// Creates the eleven zones of a new model's presentation and applies
// formalism 3; nothing when the presentation has zones.
void symb_zones_create_defaults(const bd_value *presentation);

// The attribute whose numero is number, or 0.
uint32_t symb_attr_by_number(int32_t number);
// 1 when every component of the link key is a reference; *via receives the
// component that does not lead back to attr's relation.
int16_t symb_link_key_via(uint32_t link_key, uint32_t attr, uint32_t *via);
// The font slot of a descriptor attribute (0 for others).
int16_t symb_descriptor_font_slot(uint32_t attr);
// The attribute of the zone's first descriptor, or 0.
uint32_t symb_zone_first_descriptor(const symb_zone_entry *zone);
// Writes the duplicate mark of the representation ("(2/3)") or "".
void symb_duplicate_mark(char *out, const bd_value *representation);
// Appends src to the text, cut at SYMB_TEXT_MAX characters.
void symb_text_append(char *text, const char *src);

// The formatters and the process filter.
void symb_format_process(uint32_t dc, diag_context *ctx, char *text, const bd_value *object,
                         uint32_t attr, int16_t zone);
void symb_format_store(uint32_t dc, diag_context *ctx, char *text, const bd_value *object,
                       uint32_t attr, int16_t zone);
void symb_format_ext_entity(uint32_t dc, diag_context *ctx, char *text, const bd_value *object,
                            uint32_t attr, int16_t zone);
void symb_format_flow(uint32_t dc, diag_context *ctx, char *text, const bd_value *object,
                      uint32_t attr, int16_t zone);
int16_t symb_filter_process(const bd_value *object, const bd_value *linked, uint32_t attr);

// ---- Formalisms -----------------------------------------------------------------------

typedef int16_t symb_formalism;
enum : symb_formalism { SYMB_GANE_SARSON = 1, SYMB_MERISE = 2, SYMB_YOURDON_DEMARCO = 3 };

// One symbol kind's share of a formalism (-1: unchanged or none).
struct symb_formalism_group {
  int16_t active[3];
  int16_t justification[3];
  int16_t separator[2];
  int16_t zone1;
  uint32_t zone2_count;
  int16_t zone2[7];
  int16_t zone3;
  int16_t orientation;
  int16_t shape;
  int32_t width, height;
};
struct symb_formalism_settings {
  symb_formalism_group group[3];  // process, store, external entity
  int16_t label_active[2];
  int16_t label[2];
};
// The table, by code - 1.
extern const symb_formalism_settings symb_formalisms[3];
// The displayable descriptors per kind, in list order (process, store,
// external entity, flow).
struct symb_descriptor_list {
  const int32_t *numbers;
  int count;
};
extern const symb_descriptor_list symb_descriptor_lists[4];

// Writes the formalism's preferences, zones and descriptors into the
// model in one transaction.
void symb_apply_formalism(const bd_value *presentation, symb_formalism code);
// The sub-log trigger that gives a new descriptor without sequence the
// next one of its zone (highest + 10, or 10).
void symb_descriptor_sequence_trigger(bd_watch_event *event);
