// Flow labels laid out again after a change of what they show.
#include "model/mod_flow_labels.h"

#include <vector>

#include "base/tab.h"
#include "db/schema_lookup.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_label.h"
#include "notation/symb_prefs.h"
#include "notation/symb_zones.h"
#include "presentation/diag_context.h"
#include "presentation/diag_query.h"

using symb_db::links;

namespace {

// Recomputes the rectangles of flow labels after a change to an attribute they show.
// mod_flows_update_all passes each flow of a model to mod_flow_labels_replace, which finds the
// context of each representation and lays out the label of zone 1 or 2 only where zone_shows finds
// the attribute among the zone's descriptors. Nothing is cached between calls.
uint32_t attr_of(const char *relation, const char *attribute) {
  return schema_relation_attr_by_name(schema_relation_by_name(relation), attribute);
}

// Whether label zone number (1 or 2) of the context's flow zones shows attr.
bool zone_shows(diag_context *ctx, int16_t number, uint32_t attr) {
  mm_handle settings = symb_context_settings(ctx);
  int32_t count = 0;
  mm_handle zones = settings ? symb_zone_array(settings, SYMB_CONCEPT_FLOW, &count) : 0;
  // Zone numbers start at 1 and the array at 0, so zone 2 needs a count of at least 2 and is read
  // from entry 1.
  if (!zones || number > count) return false;
  symb_zone_entry zone = static_cast<const symb_zone_entry *>(mm_deref(zones, 0))[number - 1];
  if (!zone.descriptors) return false;
  std::vector<symb_descriptor_entry> d(size_t(tab_count(zone.descriptors)));
  if (!d.empty()) tab_read(zone.descriptors, 0, d.data(), int32_t(d.size()));
  for (const symb_descriptor_entry &e : d)
    if (e.attr == attr) return true;
  return false;
}

}  // namespace

void mod_flow_labels_replace(const bd_value *flow, uint32_t attr) {
  if (!attr || flow->null1) return;
  for (bd_value rep : links(flow, attr_of("flux", "le_rg_flux"))) {
    mm_handle h = diag_context_lookup(&rep);
    // A representation without a context is skipped, and its label keeps its present rectangle.
    if (!h) continue;
    symb_context_ref hold(h);
    for (int16_t number = 1; number <= 2; ++number) {
      if (!zone_shows(hold.get(), number, attr)) continue;
      bd_value label = symb_q_label_of_zone(&rep, number);
      if (!label.null1) symb_flow_label_rect(&label, hold.get(), nullptr, 0, nullptr);
    }
  }
}

void mod_flows_update_all(const bd_value *model, uint32_t attr) {
  for (const bd_value &flow : links(model, attr_of("repres_zelmor", "les_flux"))) mod_flow_labels_replace(&flow, attr);
}
