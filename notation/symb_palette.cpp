// The symbol tools' pictures in the tools palette.
#include "notation/symb_palette.h"

#include <cstring>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_grid.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "platform/kernel.h"
#include "platform/user.h"

using namespace symb_db;

// Picks the cursor that shows a model's shape and zone lines for a symbol kind and puts it in that
// kind's cell of the tools palette. Database watchers and symb_palette_images_sync both lead to
// trigger_on, which decides which cells are out of date; the picture number is then computed,
// loaded and written. The presentation last handled is remembered, so activating the same model
// again does nothing. The two drawing functions at the end need no palette or model, but share the
// variant numbers with the number calculation.
bd_value symb_palette_model;
HWND symb_tools_palette = 0;

namespace {

std::vector<uint32_t> g_watchers;

uint32_t R(const char *n) { return schema_relation_by_name(n); }
uint32_t A(uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0; }

struct kind_attrs {
  uint32_t shape, orientation;
  int16_t tool;
};
kind_attrs kind_of(uint32_t concept_rel) {
  uint32_t root = R("repres_zelmor");
  if (concept_rel && concept_rel == R("processus")) return {A(root, "s_forme_proc"), A(root, "s_orient_proc"), SYMB_TOOL_PROCESS};
  if (concept_rel && concept_rel == R("depot")) return {A(root, "s_forme_depot"), A(root, "s_orient_depo"), SYMB_TOOL_STORE};
  // Entities are also the fallback: a zero relation, or one that is neither processus nor depot,
  // gets tool 2010.
  return {A(root, "s_forme_ent"), A(root, "s_orient_ent"), SYMB_TOOL_ENTITY};
}

// Zone number of the concept_rel in the model: whether it is shown and closed
// by a separator line.
bool zone_line(const bd_value *model, uint32_t concept_rel, int32_t number) {
  const symb_flow_names &n = symb_names();
  // A zone holds its concept as the relation's numero, so that is what gets compared; trigger_on
  // converts the other way with schema_relation_by_id.
  int32_t id = int32_t(sc32(concept_rel, schema_col::COMP::numero));
  uint32_t ligne = A(n.zone, "ligne");
  // The first zone with this number and concept decides. A model without such a zone gets no line.
  for (const bd_value &z : links(model, n.root_zones))
    if (read_number(&z, n.zn_number, 0) == number && read_number(&z, n.zn_concept, 0) == id)
      return read_number(&z, n.zn_active, 0) != 0 && read_number(&z, ligne, 0) != 0;
  return false;
}

}  // namespace

int32_t symb_palette_tool_image_id(const bd_value *model, uint32_t concept_rel, int16_t *tool) {
  kind_attrs k = kind_of(concept_rel);
  if (tool) *tool = k.tool;
  int32_t s = read_number(model, k.shape, 0), o = read_number(model, k.orientation, 0);
  int32_t base = SYMB_PICTURE_BASE + 1000 * s, id = base;
  // Zone 2 counts 2, zone 1 counts 1, and the column layout adds 3 only when there is a line.
  // Shape 2 with both lines gives 11000 + 2 + 1 = 11003 in rows and 11006 in columns; without
  // lines it stays 11000 for either orientation.
  if (zone_line(model, concept_rel, 2)) id = base + 2;
  if (zone_line(model, concept_rel, 1)) id += 1;
  if (o == 1 && id != base) id += 3;
  return id;
}

void symb_palette_tool_image_set(const bd_value *model, uint32_t concept_rel) {
  if (!symb_tools_palette || !IsWindow(symb_tools_palette)) return;
  int16_t tool = 0;
  int32_t id = symb_palette_tool_image_id(model, concept_rel, &tool);
  HCURSOR cursor = LoadCursor(PF_PROGRAM_INSTANCE, MAKEINTRESOURCE(uint16_t(id)));
  // With no cursor for this number the cell keeps the picture it had.
  if (!cursor) return;
  // Loaded cursors are shared by the program: the cell's old one is not
  // freed.
  int16_t value = int16_t(uintptr_t(cursor));
  grid_set_cell_value(symb_tools_palette, SYMB_TOOLS_CONTROL, tool, &value);
}

namespace {

void set_all(const bd_value *model) {
  symb_palette_tool_image_set(model, R("processus"));
  symb_palette_tool_image_set(model, R("entite_extern"));
  symb_palette_tool_image_set(model, R("depot"));
}

// An attribute of 0 means the whole presentation and sets all three tools; otherwise only the tool
// whose shape or orientation changed is redone. A zone leads to its presentation and redoes the
// tool of its own concept.
void trigger_on(const bd_value &occ, uint32_t attribute) {
  const symb_flow_names &n = symb_names();
  uint32_t rel = symb_relation_of(occ);
  if (rel == n.repres_zelmor) {
    bd_value flag = read(&occ, A(n.repres_zelmor, "est_diagramme"));
    // Only an explicit 0 excludes a presentation; a NULL flag counts as a diagram presentation.
    if (!flag.null1 && number_of(flag) == 0) return;
    symb_palette_model = occ;
    symb_palette_model.change = 0;
    if (!attribute) {
      set_all(&occ);
      return;
    }
    uint32_t root = n.repres_zelmor;
    if (attribute == A(root, "s_forme_depot") || attribute == A(root, "s_orient_depo"))
      symb_palette_tool_image_set(&occ, R("depot"));
    else if (attribute == A(root, "s_forme_proc") || attribute == A(root, "s_orient_proc"))
      symb_palette_tool_image_set(&occ, R("processus"));
    else if (attribute == A(root, "s_forme_ent") || attribute == A(root, "s_orient_ent"))
      symb_palette_tool_image_set(&occ, R("entite_extern"));
  } else if (rel == n.zone) {
    bd_value model = read(&occ, A(n.zone, "le_repres_zelmor"));
    uint32_t concept_rel = schema_relation_by_id(uint32_t(read_number(&occ, n.zn_concept, 0)));
    if (!model.null1 && concept_rel) symb_palette_tool_image_set(&model, concept_rel);
  }
}

}  // namespace

void symb_palette_images_trigger(bd_watch_event *e) {
  bd_value occ = e->walk->occurrence;
  if (bd_occ_state(&occ) != 1) return;
  trigger_on(occ, e->attribute);
}

void symb_palette_images_sync(const bd_value *model) {
  if (!model || model->null1) return;
  // Compares the occurrence only, so changed preferences of the same model come through the
  // watchers and not through here.
  if (!symb_palette_model.null1 && symb_palette_model.h1() == model->h1()) return;
  trigger_on(*model, 0);
}

void symb_palette_setup() {
  // Drops earlier watchers first, so a repeated setup does not leave two sets reacting to one
  // change.
  symb_palette_finish();
  const symb_flow_names &n = symb_names();
  uint32_t root = n.repres_zelmor, zone = n.zone;
  g_watchers = {
      symb_watch(BD_WATCH_ADDED | BD_WATCH_LOAD | BD_WATCH_AFTER_COMMIT | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS,
                 symb_palette_images_trigger, {root}, {}),
      symb_watch(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS,
                 symb_palette_images_trigger, {},
                 {A(root, "s_forme_depot"), A(root, "s_forme_ent"), A(root, "s_forme_proc"), A(root, "s_orient_depo"),
                  A(root, "s_orient_ent"), A(root, "s_orient_proc"), A(zone, "active"), A(zone, "ligne")}),
  };
}

void symb_palette_finish() {
  for (uint32_t w : g_watchers) bd_watch_delete(w);
  g_watchers.clear();
  // Forgetting the model lets the next sync set the pictures again, even for the same model.
  symb_palette_model = bd_value{};
}

void symb_palette_picture_window(int32_t dc) {
  geo_rect world{0, -100 * SYMB_CURSOR_SIZE, 100 * SYMB_CURSOR_SIZE, 0};
  gfx_set_window(dc, &world);
}

void symb_palette_picture_draw(int32_t dc, symb_shape_type shape, int variant, const gfx_color *fill) {
  // Pixels 1 to 15 across, 3 to 13 down.
  geo_rect r{100, -1300, 1500, -300};
  gfx_color black = gfx_color_black;
  int16_t plain = 0;
  diag_action_draw q{DIAG_ACT_DRAW, uint32_t(dc), &r, &black, const_cast<gfx_color *>(fill), &black, &plain, nullptr};
  gfx_push_state(dc);
  gfx_set_color(dc, &black);
  shape_draw(&q, shape, fill);
  int32_t w = r.x_max - r.x_min, h = r.y_max - r.y_min;
  bool column = variant >= 4;
  // Variants 4 to 6 become 1 to 3, so in both layouts bit 1 is the zone 1 line and bit 2 the zone
  // 2 line.
  int lines = column ? variant - 3 : variant;
  if (!column) {
    // The box is 1400 by 1000 units, y growing upwards: the row lines fall at y = -633 and -966.
    // In columns the upright is at x = 566 and the zone 2 line at y = -800, with 466 passed as its
    // offset so that it keeps to the right of the column.
    if (lines & 1) shape_draw_separator(&q, shape, &r, 1, r.y_max - h / 3, 0);
    if (lines & 2) shape_draw_separator(&q, shape, &r, 1, r.y_max - 2 * h / 3, 0);
  } else {
    if (lines & 1) shape_draw_separator(&q, shape, &r, 0, r.x_min + w / 3, 0);
    if (lines & 2) shape_draw_separator(&q, shape, &r, 1, r.y_max - h / 2, w / 3);
  }
  gfx_pop_state(dc);
}
