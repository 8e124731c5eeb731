// Qualifier zones (the graphic method of rg_quals), their layout under and
// after their owners, the icon table and the qualifier bin with its tools.
#include "notation/symb_quals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/err.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "model/mod_qualifier.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/symb_prefs.h"
#include "notation/symb_shape.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "presentation/diag_box.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_method.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_query.h"

using namespace symb_db;

// Draws, sizes and moves the icon rows that accompany diagram symbols, and runs the bin from which
// qualifiers are attached to them. Watchers set up by obj_rg_quals at DIAG_ACT_INIT react to
// changes in the database: an added symbol gets a zone, an added zone pulls in the bin's
// selection, an attachment change resizes zones and a moved symbol carries its zone along. Later
// changes of a zone's rectangle made here go through symb_quals_zone_place. symb_bin is the shared
// state: the bin's message code fills it, while zone creation and the tools read it. Schema
// handles come from N(), which ties them to the current schema.
symb_qualifier_bin symb_bin;

namespace {

// ---- Names ----------------------------------------------------------------------------------

struct names_t {
  // The schema handle the other fields were resolved against; N() compares it with the current one
  // to know when they are stale.
  uint32_t set = 0;
  uint32_t rg_quals = 0, qz_rep = 0, qz_choice = 0, qz_model = 0;
  // These arrays and the ones below share one index, the kind returned by owner_kind, so a new
  // kind must be added at the same position in all of them.
  uint32_t owner_rel[4] = {}, owner_zone[4] = {}, owner_rep[4] = {}, owner_model[4] = {};
  uint32_t object_reps[4] = {};  // les_rg_proc, les_rg_depot, les_rg_ent_ext, le_rg_flux
  uint32_t attachment[4] = {}, attachment_object[4] = {};
  uint32_t qualificatif = 0, q_icon = 0, q_sequence = 0, q_available = 0, q_model = 0;
  uint32_t rg_libelle = 0, lb_flow = 0;
};
names_t g_n;

// Resolves the names once per schema and returns the cached table until the schema handle changes.
// A schema without rg_quals never satisfies the cache test, so the lookups are then repeated on
// each call. The result refers to the global table itself, whose contents a later call may
// overwrite.
const names_t &N() {
  if (g_n.set == schema_current_handle() && g_n.rg_quals) return g_n;
  auto R = [](const char *n) { return schema_relation_by_name(n); };
  // A missing relation gives attribute 0 instead of a lookup on handle 0, so a partial schema
  // still fills the table.
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  names_t &n = g_n;
  n.rg_quals = R("rg_quals");
  n.qz_rep = A(n.rg_quals, "le_rep_graphique");
  n.qz_choice = A(n.rg_quals, "le_choix");
  n.qz_model = A(n.rg_quals, "le_repres_zelmor");
  // The five lists below run in parallel: position 1, for example, ties rg_depot, depot,
  // les_rg_depot, qual_depot and le_depot together.
  const char *owners[4] = {"rg_proc", "rg_depot", "rg_ent_ext", "rg_flux"};
  const char *objects[4] = {"processus", "depot", "entite_extern", "flux"};
  const char *reps[4] = {"les_rg_proc", "les_rg_depot", "les_rg_ent_ext", "le_rg_flux"};
  const char *attachments[4] = {"qual_proc", "qual_depot", "qual_ent_ext", "qual_flux"};
  const char *links[4] = {"le_processus", "le_depot", "le_entite_extern", "le_flux"};
  for (int k = 0; k < 4; ++k) {
    n.owner_rel[k] = R(owners[k]);
    n.owner_zone[k] = A(n.owner_rel[k], "le_rg_quals");
    n.owner_rep[k] = A(n.owner_rel[k], "le_rep_graphique");
    n.owner_model[k] = A(n.owner_rel[k], "le_repres_zelmor");
    n.object_reps[k] = A(R(objects[k]), reps[k]);
    n.attachment[k] = R(attachments[k]);
    n.attachment_object[k] = A(n.attachment[k], links[k]);
  }
  n.qualificatif = R("qualificatif");
  n.q_icon = A(n.qualificatif, "no_icon");
  n.q_sequence = A(n.qualificatif, "sequence");
  n.q_available = A(n.qualificatif, "est_dispon");
  n.q_model = A(n.qualificatif, "le_repres_zelmor");
  n.rg_libelle = R("rg_libelle");
  n.lb_flow = A(n.rg_libelle, "le_rg_flux");
  // Set last, after the handles are filled in, because it is what marks the table as belonging to
  // this schema.
  n.set = schema_current_handle();
  return n;
}

// The owner kind (0 process, 1 store, 2 external entity, 3 flow) of a
// representation relation, -1 for another.
int owner_kind(uint32_t rel) {
  const names_t &n = N();
  for (int k = 0; k < 4; ++k)
    if (rel && rel == n.owner_rel[k]) return k;
  return -1;
}

// True only for a non-null value whose occurrence is in state 1; watchers test this first because
// they also run for occurrences that are gone.
bool alive(const bd_value &v) { return !v.null1 && bd_occ_state(&v) == 1; }

// Copies the rectangle out of the value's raw bytes. The value must be non-null, so callers test
// null1 beforehand.
geo_rect rect_of(const bd_value &v) {
  geo_rect r{};
  std::memcpy(&r, v.data1, sizeof r);
  return r;
}
// Reads the rectangle of a graphic; on false, out is left untouched and must not be used.
bool surf_of(const bd_value &graphic, geo_rect *out) {
  if (graphic.null1) return false;
  bd_value v = read(&graphic, symb_names().rep_surf);
  if (v.null1) return false;
  *out = rect_of(v);
  return true;
}

// Gives an empty value for anything but the four owner kinds, which surf_of then turns into false,
// so the two can be chained without a test between them.
bd_value owner_graphic(const bd_value &owner) {
  int k = owner_kind(symb_relation_of(owner));
  return k < 0 ? bd_value{} : read(&owner, N().owner_rep[k]);
}

// A context for a representation: the given one, else its diagram's when
// loaded (held by the caller's ref).
diag_context *context_for(const bd_value &rep, diag_context *given, mm_handle *held) {
  *held = 0;
  // A given context leaves held at 0, so the caller's symb_context_ref has nothing of its own to
  // hold.
  if (given) return given;
  bd_value o = rep;
  // A failing lookup counts as no context: the layout can still be computed and written without
  // one.
  err_code code = err_protect([&] { *held = diag_context_lookup(&o); });
  if (code) *held = 0;
  return *held ? static_cast<diag_context *>(mm_deref(*held, 0)) : nullptr;
}

void invalidate(const bd_value &graphic, diag_context *ctx, const geo_rect &r) {
  // A context without a window has nothing on screen to redraw. With no context at all the request
  // still goes out, with 0 in its place.
  if (ctx && !ctx->window) return;
  diag_invalidate_rep(&graphic, ctx ? ctx->self : 0, &r);
}

// ---- Icons ----------------------------------------------------------------------------------

HBITMAP g_icons[256] = {};
int32_t g_icon_count = 0;
// Kept apart from the count so that a table that loaded with no icons is not loaded again at each
// lookup.
bool g_icons_loaded = false;

geo_point icon_size(HBITMAP bm) {
  geo_rect s{};
  gfx_bitmap_size(0, bm, &s);
  return geo_point{s.x_max - s.x_min, s.y_max - s.y_min};
}

// Adds up the row as draw_zone lays it out, the last icon's gap included: icons 100 and 120 wide
// give 100 + 27 + 120 + 27 = 274. Entries without a bitmap are skipped in both places, and the two
// must stay alike or the zone no longer fits its icons.
geo_point row_size(const std::vector<mod_qualifier_entry> &entries) {
  geo_point size{0, 0};
  for (const mod_qualifier_entry &e : entries) {
    HBITMAP bm = symb_qualifier_icon(e.icon);
    if (!bm) continue;
    geo_point s = icon_size(bm);
    size.x += s.x + SYMB_ICON_GAP;
    size.y = std::max(size.y, s.y);
  }
  return size;
}

}  // namespace

void symb_qualifier_icons_load() {
  if (g_icons_loaded) return;
  char text[16] = "";
  LoadString(PF_PROGRAM_INSTANCE, SYMB_ICON_COUNT_TEXT, text, sizeof text);
  long last = std::strtol(text, nullptr, 10);
  // The text holds the last bitmap id, so 22012 gives 22012 - 22000 = 12 icons, with ids 22001 to
  // 22012. Text that is not a number parses as 0 and the negative result is clamped to 0; the
  // upper bound keeps the loop inside g_icons.
  int32_t count = int32_t(std::clamp<long>(last - (SYMB_ICON_FIRST - 1), 0, long(std::size(g_icons))));
  for (int32_t k = 0; k < count; ++k) g_icons[k] = gfx_load_bitmap(int16_t(SYMB_ICON_FIRST + k));
  g_icon_count = count;
  g_icons_loaded = true;
}

// Clearing the loaded flag as well means that a later icon lookup loads the table again instead of
// handing out deleted bitmaps.
void symb_qualifier_icons_free() {
  for (int32_t k = 0; k < g_icon_count; ++k) {
    if (g_icons[k]) gfx_delete_object(g_icons[k]);
    g_icons[k] = 0;
  }
  g_icon_count = 0;
  g_icons_loaded = false;
}

// Loads the table on first use, so callers need no setup. The result stays owned by the table and
// must not be deleted by the caller.
HBITMAP symb_qualifier_icon(int32_t k) {
  symb_qualifier_icons_load();
  return k >= 0 && k < g_icon_count ? g_icons[k] : 0;
}

int32_t symb_qualifier_icon_count() {
  symb_qualifier_icons_load();
  return g_icon_count;
}

int16_t symb_object_icons_size(const bd_value *object, geo_point *size) {
  std::vector<mod_qualifier_entry> entries = mod_qualifier_query(object);
  if (size) *size = row_size(entries);
  // The result counts qualifiers, not drawable icons: a qualifier whose icon number has no bitmap
  // still gives 1, with nothing added to the size.
  return entries.empty() ? 0 : 1;
}

int16_t symb_rep_icons_size(const bd_value *rep, geo_point *size) { return symb_object_icons_size(rep, size); }

// ---- Zones ----------------------------------------------------------------------------------

bd_value symb_quals_zone_of(const bd_value *owner) {
  int k = owner_kind(symb_relation_of(*owner));
  if (k < 0) return bd_value{};
  bd_value z = linked(owner, N().owner_zone[k]);
  return alive(z) ? z : bd_value{};
}

void symb_quals_zone_create(const bd_value *owner, diag_context *ctx, const geo_point *centre,
                            const geo_rect *owner_rect, bd_value *out_zone, bd_value *out_graphic) {
  int k = owner_kind(symb_relation_of(*owner));
  if (k < 0) return;
  geo_point size{0, 0};
  // An owner without qualifiers is about to receive the bin's selection through on_zone_added, so
  // the zone is sized for that row in advance. With a hidden bin or an empty selection the size is
  // {0, 0}.
  if (!symb_rep_icons_size(owner, &size)) size = symb_bin_selection_size();
  geo_rect r{};
  if (owner_rect) {
    // World y grows upwards, so below means smaller y. An owner with y_min 1000 and a row 90 high
    // gives top 1000 - 54 = 946 and a zone from y 856 to 946.
    int32_t top = owner_rect->y_min - SYMB_QUALS_BELOW, left = owner_rect->x_min;
    r = geo_rect{left, top - size.y, left + size.x, top};
  } else {
    geo_point c{0, 0};
    if (centre) {
      c = *centre;
    } else if (ctx && ctx->dc) {
      geo_rect w{};
      gfx_get_window(int32_t(ctx->dc), &w);
      // The sums are made in 64 bits because adding two large coordinates could overflow 32 bits
      // before the halving.
      c = geo_point{int32_t((int64_t(w.x_min) + w.x_max) / 2), int32_t((int64_t(w.y_min) + w.y_max) / 2)};
    }
    r = geo_rect{c.x - size.x / 2, c.y - size.y / 2, c.x + size.x / 2, c.y + size.y / 2};
  }
  symb_quals_zone_make(owner, ctx, r, out_zone, out_graphic);
}

void symb_quals_zone_make(const bd_value *owner, diag_context *ctx, const geo_rect &r, bd_value *out_zone,
                          bd_value *out_graphic) {
  const names_t &n = N();
  int k = owner_kind(symb_relation_of(*owner));
  // For an owner of another kind the function returns before the outputs are written, so callers
  // have to initialise them.
  if (k < 0) return;
  // The context's root and diagram take precedence; without a context both are derived from the
  // owner, so that watchers can create zones in diagrams that are not loaded.
  bd_value model = ctx ? ctx->root : read(owner, n.owner_model[k]);
  bd_value diagram{};
  if (ctx) {
    diagram = ctx->diagram;
  } else {
    bd_value g = read(owner, n.owner_rep[k]);
    if (!g.null1) diagram = read(&g, symb_names().rep_diagram);
  }
  // The graphic and the zone are created and linked inside one transaction, so the zone is not
  // left without its rectangle or its owner between steps.
  bd_tx_begin();
  bd_value graphic = symb_create_rep(r, &model, &diagram), zone;
  bd_call_ajouter(&zone, n.rg_quals);
  // This is the link owner_of reads back to get from a zone to its symbol.
  write_value(&zone, n.qz_choice, *owner);
  if (!model.null1) write_value(&zone, n.qz_model, model);
  write_value(&zone, n.qz_rep, graphic);
  bd_tx_end();
  if (out_zone) *out_zone = zone;
  if (out_graphic) *out_graphic = graphic;
}

// Computes the new rectangle for the mode and writes it at the end; modes that write nothing
// return from inside the switch. A zone without a rectangle is left alone.
void symb_quals_zone_place(const bd_value *zone_graphic, const bd_value *owner, diag_context *ctx,
                           const geo_rect *a, const geo_rect *b, int16_t mode) {
  geo_rect r;
  if (!surf_of(*zone_graphic, &r)) return;
  const int32_t w = r.x_max - r.x_min, h = r.y_max - r.y_min;
  const uint32_t surf = symb_names().rep_surf;
  switch (mode) {
    case SYMB_QUALS_SIZE: {
      if (!a) return;
      // The top-left corner stays fixed and the zone grows right and down. With x_min 100 and
      // y_max 946, a size of 274 by 90 gives x_max 374 and y_min 856. An object that lost its last
      // qualifier shrinks the zone to that corner.
      r.x_max = r.x_min + (a->x_max - a->x_min);
      r.y_min = r.y_max - (a->y_max - a->y_min);
      invalidate(*zone_graphic, ctx, r);
      break;
    }
    case SYMB_QUALS_PLACE: {
      geo_rect fresh;
      if (!a && !surf_of(owner_graphic(*owner), &fresh)) return;
      if (!b) {
        const geo_rect &o = a ? *a : fresh;
        int32_t top = o.y_min - SYMB_QUALS_BELOW;
        // Only the position is recomputed; width and height come from the stored rectangle, so
        // icons added since then do not count until a SIZE pass.
        r = geo_rect{o.x_min, top - h, o.x_min + w, top};
        break;
      }
      geo_rect from = *a, to = *b;
      uint32_t rel = symb_relation_of(*owner);
      // Processes, stores and external entities may have a shape whose text rectangle differs from
      // the full one. When a shape is known, both the old and the new rectangle are reduced to it,
      // so the zone follows the same kind of box before and after.
      if (owner_kind(rel) >= 0 && owner_kind(rel) < 3) {
        symb_shape_type shape = ctx ? symb_kind_value(ctx, rel) : symb_symbol_shape(owner);
        if (shape) {
          shape_text_rect(shape, a, &from);
          shape_text_rect(shape, b, &to);
        }
      }
      // The centre is carried; the size is kept exactly.
      const geo_point c{int32_t((int64_t(r.x_min) + r.x_max) / 2), int32_t((int64_t(r.y_min) + r.y_max) / 2)};
      geo_point moved = c;
      symb_point_follow_side(&moved, &from, &to);
      // Shifting by the centre's displacement, instead of rebuilding the rectangle around the new
      // centre, avoids losing a unit when an odd width or height is halved.
      geo_rect_offset(&r, moved.x - c.x, moved.y - c.y);
      break;
    }
    case SYMB_QUALS_INVALIDATE:
      invalidate(*zone_graphic, ctx, r);
      return;
    default:
      return;
  }
  bd_tx_begin();
  write_value(zone_graphic, surf, symb_rect_value(r));
  bd_tx_end();
}

void symb_quals_zone_layout(const bd_value *owner, diag_context *ctx, const geo_rect *a, const geo_rect *b,
                            int16_t mode) {
  bd_value zone = symb_quals_zone_of(owner);
  if (zone.null1) return;
  bd_value graphic = read(&zone, N().qz_rep);
  if (graphic.null1) return;
  mm_handle held = 0;
  diag_context *c = context_for(*owner, ctx, &held);
  // Holds the context that context_for looked up until the function ends; c points into it and
  // must not outlive this object.
  symb_context_ref hold(held);
  symb_quals_zone_place(&graphic, owner, c, a, b, mode);
}

// Selects, deselects or hides the zone's graphic. Nothing here clears the hidden flag, so mode 2
// does not bring back a zone that mode 1 hid.
void symb_quals_zone_visible(const bd_value *owner, int16_t mode) {
  bd_value zone = symb_quals_zone_of(owner);
  if (zone.null1) return;
  bd_value graphic = read(&zone, N().qz_rep);
  if (graphic.null1) return;
  const symb_flow_names &s = symb_names();
  if (read_number(&graphic, s.rep_hidden, 0)) return;
  bd_tx_begin();
  write_value(&graphic, s.rep_select, mode == 2 ? bd_std_values.bool_true : bd_std_values.bool_false);
  if (mode == 1) write_value(&graphic, s.rep_hidden, bd_std_values.bool_true);
  bd_tx_end();
}

// The calls open transactions of their own; the pair here encloses them so that the whole
// selection changes together. Flows, kind 3, are left out of the loop.
void symb_quals_zones_visible_selected(diag_context *ctx, int16_t mode) {
  if (!ctx) return;
  const names_t &n = N();
  bd_value diagram = ctx->diagram;
  bd_tx_begin();
  for (int k = 0; k < 3; ++k)
    for (const bd_value &rep : symb_reps_of_class(&diagram, n.owner_rel[k]))
      if (symb_is_flagged(&rep)) symb_quals_zone_visible(&rep, mode);
  bd_tx_end();
}

// ---- The graphic method -----------------------------------------------------------------------

namespace {

// Draws the icons from the left edge of the rectangle, advancing by icon width plus gap. The
// qualifiers are queried at each draw, so a redraw shows the current attachments without any
// cached list.
void draw_zone(const bd_value *zone, const diag_action_draw *q) {
  int32_t dc = int32_t(q->dc);
  gfx_push_state(dc);
  gfx_set_color(dc, q->colour);
  gfx_set_back_color(dc, q->background);
  gfx_set_draw_mode(dc, 1);
  int32_t x = q->rect->x_min;
  for (const mod_qualifier_entry &e : mod_qualifier_query(zone)) {
    HBITMAP bm = symb_qualifier_icon(e.icon);
    if (!bm) continue;
    // The rectangle has no extent: it only gives the position, and the bitmap keeps its own size.
    geo_rect at{x, q->rect->y_min, x, q->rect->y_min};
    gfx_draw_bitmap(dc, bm, &at);
    x += icon_size(bm).x + SYMB_ICON_GAP;
  }
  gfx_pop_state(dc);
}

void draw_marks(const diag_action_marks *q) {
  static const gfx_color grey{0xC000, 0xC000, 0xC000};
  int32_t dc = int32_t(q->dc);
  gfx_push_state(dc);
  gfx_set_draw_mode(dc, 3);
  gfx_set_color(dc, &grey);
  gfx_frame_rect(dc, q->rect);
  gfx_pop_state(dc);
}

bd_value owner_of(const bd_value *zone) { return read(zone, N().qz_choice); }

// ---- Watchers -------------------------------------------------------------------------------

std::vector<uint32_t> g_watchers;

// A symbol added without a zone gets one under it.
void on_symbol_added(bd_watch_event *e) {
  bd_value rep = e->walk->occurrence;
  // A symbol that already has a zone is skipped, otherwise it would end up with two.
  if (!alive(rep) || !symb_quals_zone_of(&rep).null1) return;
  geo_rect r;
  if (!surf_of(owner_graphic(rep), &r)) return;
  mm_handle held = 0;
  diag_context *ctx = context_for(rep, nullptr, &held);
  symb_context_ref hold(held);
  symb_quals_zone_create(&rep, ctx, nullptr, &r, nullptr, nullptr);
}

// A new zone whose object has no qualifier takes the bin's selection.
void on_zone_added(bd_watch_event *e) {
  bd_value zone = e->walk->occurrence;
  if (!alive(zone)) return;
  bd_value owner = owner_of(&zone);
  // Owners that already have qualifiers keep them unchanged, so a further representation of a
  // known object does not pick up whatever is selected in the bin.
  if (!alive(owner) || !mod_qualifier_query(&owner).empty()) return;
  // Does nothing while the bin is hidden, since the selection then counts as absent.
  symb_qualifiers_attach_selected(&owner, 0);
}

// A symbol's rectangle changed: its zone follows.
void on_owner_moved(bd_watch_event *e) {
  bd_value graphic = e->walk->occurrence;
  if (!alive(graphic) || !e->values) return;
  bd_value role = linked(&graphic, symb_names().rep_role);
  int k = owner_kind(symb_relation_of(role));
  // Zone graphics keep their rectangle in the same watched attribute, but their role is none of
  // the owner kinds, so a zone's own move stops here. Flows stop too: their zones are placed
  // together with the flow's labels.
  if (k < 0 || k == 3) return;
  bd_value now = e->values[0], before;
  bd_value_take_original(&before, e->values);
  bd_value cur = read(&graphic, symb_names().rep_surf);
  if (before.null1 || cur.null1) return;
  geo_rect from = rect_of(before), to = rect_of(cur);
  (void)now;
  // An unchanged rectangle needs no layout, and leaving here avoids writing the zone's rectangle
  // for nothing.
  if (std::memcmp(&from, &to, sizeof from) == 0) return;
  symb_quals_zone_layout(&role, nullptr, &from, &to, SYMB_QUALS_PLACE);
}

// An attachment came or went: every representation of the object sizes
// (in the commit) or redraws (after an undo or redo) its zone.
void attachment_changed(bd_watch_event *e, int16_t mode) {
  const names_t &n = N();
  int k = -1;
  for (int i = 0; i < 4; ++i)
    if (e->relation == n.attachment[i]) k = i;
  if (k < 0) return;
  // A deleted attachment no longer gives its object directly, so the link's earlier value is used;
  // otherwise removals would not resize the zones.
  bd_value object = link_or_before(e->walk->occurrence, n.attachment_object[k]);
  if (!alive(object)) return;
  geo_point size{0, 0};
  // The row is measured once per object and reused for all its representations, since they show
  // the same qualifiers. In INVALIDATE mode the size is passed but not used.
  symb_object_icons_size(&object, &size);
  geo_rect s{0, 0, size.x, size.y};
  for (const bd_value &rep : links(&object, n.object_reps[k]))
    if (alive(rep)) symb_quals_zone_layout(&rep, nullptr, &s, nullptr, mode);
}
void on_attachment_sublog(bd_watch_event *e) { attachment_changed(e, SYMB_QUALS_SIZE); }
void on_attachment_after(bd_watch_event *e) {
  if (bd_replay_mode == 1) return;
  attachment_changed(e, SYMB_QUALS_INVALIDATE);
}

void install() {
  // Removes the watchers of an earlier installation first; a repeated INIT would otherwise run
  // each handler twice per change.
  for (uint32_t w : g_watchers) bd_watch_delete(w);
  g_watchers.clear();
  const names_t &n = N();
  const uint16_t rels = BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS;
  const uint16_t sublog = BD_WATCH_COMMIT_PHASE;
  // Covers the first three kinds only, so an added flow gets no zone from here.
  g_watchers.push_back(symb_watch(BD_WATCH_ADDED | sublog | rels, on_symbol_added,
                                  {n.owner_rel[0], n.owner_rel[1], n.owner_rel[2]}, {}));
  g_watchers.push_back(symb_watch(BD_WATCH_ADDED | sublog | rels, on_zone_added, {n.rg_quals}, {}));
  g_watchers.push_back(symb_watch(BD_WATCH_VALUE | sublog | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS,
                                  on_owner_moved, {}, {symb_names().rep_surf}));
  std::initializer_list<uint32_t> attachments = {n.attachment[0], n.attachment[1], n.attachment[2],
                                                 n.attachment[3]};
  g_watchers.push_back(symb_watch(BD_WATCH_ADDED | BD_WATCH_DELETED | sublog | rels, on_attachment_sublog,
                                  attachments, {}));
  g_watchers.push_back(symb_watch(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_AFTER_COMMIT | rels,
                                  on_attachment_after, attachments, {}));
}

}  // namespace

int16_t obj_rg_quals(bd_value *occ, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      install();
      return 1;
    case DIAG_ACT_CLOSE:
      for (uint32_t w : g_watchers) bd_watch_delete(w);
      g_watchers.clear();
      return 1;
    case DIAG_ACT_DRAW:
      if (occ) draw_zone(occ, reinterpret_cast<diag_action_draw *>(action));
      return 1;
    case DIAG_ACT_MARKS:
      draw_marks(reinterpret_cast<diag_action_marks *>(action));
      return 1;
    case DIAG_ACT_MARK_HIT:
      return 0;
    case DIAG_ACT_TRANSLATE: {
      if (occ) {
        bd_value owner = owner_of(occ);
        int k = owner_kind(symb_relation_of(owner));
        // A selected owner moves in the same operation and on_owner_moved then carries the zone
        // along. Translating the zone here as well would move it twice: for a shift of 100 it
        // would end up 200 away. Flows are not followed by that watcher, so their zones take the
        // normal path.
        if (k >= 0 && k != 3 && symb_is_flagged(&owner)) return 0;
      }
      return diag_box_method(occ, symb_names().rep_surf, 1, action);
    }
    case DIAG_ACT_REPLACE_LABELS: {
      if (!occ) return 1;
      auto *a = reinterpret_cast<diag_action_rep *>(action);
      bd_value owner = owner_of(occ);
      if (owner_kind(symb_relation_of(owner)) == 3) {
        // A flow's zone is positioned along with its labels, not by the fixed offset below a
        // symbol.
        symb_place_flow_labels(&owner, a->ctx, 4);
      } else {
        bd_value graphic = read(occ, N().qz_rep);
        // With both rectangles null the owner's current one is read and the zone returns to its
        // default place, 54 below and left-aligned.
        if (!graphic.null1) symb_quals_zone_place(&graphic, &owner, a->ctx, nullptr, nullptr, SYMB_QUALS_PLACE);
      }
      return 1;
    }
    case DIAG_ACT_EXCLUDED: {
      if (!occ) return 1;
      auto *a = reinterpret_cast<diag_action_rep *>(action);
      int16_t shown = 0;
      // Without a context or preferences shown stays 0, and the zone is excluded.
      if (mm_handle h = a->ctx ? symb_prefs_handle(a->ctx) : 0) {
        symb_prefs_lock s(h);
        shown = s->qualifiers_shown;
      }
      bd_value owner = owner_of(occ);
      // Returns 0, not excluded, only if qualifiers are switched on and the owner has at least
      // one; an empty zone would otherwise take part as an invisible box.
      return shown && symb_rep_icons_size(&owner, nullptr) ? 0 : 1;
    }
    case DIAG_ACT_SNAPS:
      return 0;
    default:
      return diag_box_method(occ, symb_names().rep_surf, 1, action);
  }
}

// ---- The bin ------------------------------------------------------------------------------------

namespace {

// Compares qualifiers, not icon numbers, so two qualifiers sharing an icon are highlighted
// separately.
bool in_selection(const bd_value &q) {
  for (const symb_bin_entry &e : symb_bin.selected)
    if (symb_same(e.qualifier, q)) return true;
  return false;
}

void redraw_cells(HWND bin) {
  if (!bin) return;
  HWND cells = GetDlgItem(bin, SYMB_BIN_CELLS);
  if (cells) InvalidateRect(cells, nullptr, TRUE);
}

void on_qualifier_change(bd_watch_event *e) {
  const names_t &n = N();
  bd_value q = e->walk->occurrence;
  // A deleted qualifier no longer gives its model directly, so the earlier link is used to find
  // which list to rebuild.
  bd_value model = link_or_before(q, n.q_model);
  if (model.null1 || bd_occ_state(&model) != 1) return;
  int16_t full = int16_t(e->status == 1 || e->attribute == n.q_sequence);
  symb_qualifier_bin_refresh(symb_bin.window, &model, 1, &q, full);
}

// The active document window's context, locked (0 none).
mm_handle active_context() {
  HWND active = 0;
  fw_get_active(0, &active);
  return active ? diag_context_of_window(active) : 0;
}

}  // namespace

// Rebuilds the cell list from the available qualifiers. Cell numbers are indexes into shown, so
// the order filled in here is the one that drawing and clicks rely on.
void symb_qualifier_bin_refresh(HWND bin, const bd_value *presentation, int16_t clear, const bd_value *changed,
                                int16_t full) {
  const names_t &n = N();
  bool have_changed = changed && !changed->null1;
  if (!have_changed && symb_same(*presentation, symb_bin.shown_model)) return;
  // Icon numbers are saved before the lists are cleared, because another model has its own
  // qualifiers and only the icon can match old to new. If the new model has two qualifiers with a
  // kept icon, both become selected.
  std::vector<int32_t> kept;
  if (!have_changed)
    for (const symb_bin_entry &e : symb_bin.selected) kept.push_back(e.icon);
  if (clear) {
    symb_bin.shown.clear();
    symb_bin.selected.clear();
  }
  for (const mod_qualifier_entry &e : mod_qualifiers_available(presentation)) {
    symb_bin.shown.push_back({e.qualifier, e.icon});
    if (!have_changed && std::find(kept.begin(), kept.end(), e.icon) != kept.end())
      symb_bin.selected.push_back({e.qualifier, e.icon});
  }
  (void)n;
  (void)full;
  redraw_cells(bin);
  symb_bin.shown_model = *presentation;
}

int16_t symb_bin_selection(HWND bin, std::vector<symb_bin_entry> *out) {
  // The result separates a hidden bin (0, out untouched) from a visible one with nothing selected
  // (1, out empty). The remove and replace tools depend on that difference.
  if (!bin || !IsWindowVisible(bin)) return 0;
  if (out) *out = symb_bin.selected;
  return 1;
}

geo_point symb_bin_selection_size() {
  std::vector<symb_bin_entry> sel;
  if (!symb_bin_selection(symb_bin.window, &sel) || sel.empty()) return geo_point{0, 0};
  HBITMAP bm = symb_qualifier_icon(0);
  if (!bm) return geo_point{0, 0};
  geo_point s = icon_size(bm);
  // Every selected icon is taken to be as large as icon 0: three selected with icon 0 at 100 by 90
  // give (100 + 27) * 3 = 381 by 90.
  return geo_point{(s.x + SYMB_ICON_GAP) * int32_t(sel.size()), s.y};
}

void symb_qualifiers_attach_selected(const bd_value *owner, int16_t replace) {
  std::vector<symb_bin_entry> sel;
  if (!symb_bin_selection(symb_bin.window, &sel)) return;
  bd_tx_begin();
  // The clearing comes before the attaching. With a visible bin and an empty selection, replace
  // therefore removes all qualifiers and adds none.
  if (replace) mod_qualifiers_clear(owner);
  for (const symb_bin_entry &e : sel) mod_qualifier_attach(&e.qualifier, owner);
  bd_tx_end();
}

void symb_qualifiers_detach_selected(const bd_value *owner) {
  std::vector<symb_bin_entry> sel;
  if (!symb_bin_selection(symb_bin.window, &sel)) return;
  bd_tx_begin();
  for (const symb_bin_entry &e : sel) mod_qualifier_detach(&e.qualifier, owner);
  bd_tx_end();
}

int16_t symb_qualifier_command(const bd_value *rep, int16_t, int16_t tool) {
  const names_t &n = N();
  bd_value owner = *rep;
  uint32_t rel = symb_relation_of(owner);
  // Labels and zones are first resolved to their owner; whatever is still not one of the four
  // kinds afterwards is refused with 0 and nothing is changed.
  if (rel == n.rg_libelle) owner = read(&owner, n.lb_flow);
  else if (rel == n.rg_quals) owner = owner_of(&owner);
  if (owner_kind(symb_relation_of(owner)) < 0) return 0;
  std::vector<symb_bin_entry> sel;
  if (!symb_bin_selection(symb_bin.window, &sel)) return 0;
  // The helpers below begin and end transactions of their own; this outer pair joins their work
  // into one.
  bd_tx_begin();
  switch (tool) {
    case SYMB_TOOL_QUALS_REPLACE:
      symb_qualifiers_attach_selected(&owner, 1);
      break;
    case SYMB_TOOL_QUALS_ADD:
      symb_qualifiers_attach_selected(&owner, 0);
      break;
    case SYMB_TOOL_QUALS_REMOVE:
      // With nothing selected, removing means removing everything; otherwise only the selected
      // qualifiers are detached.
      if (sel.empty()) mod_qualifiers_clear(&owner);
      else symb_qualifiers_detach_selected(&owner);
      break;
    default:
      break;
  }
  bd_tx_end();
  return 1;
}

int16_t symb_qualifier_tool(HWND window, const geo_point *point, int16_t keys, int16_t tool) {
  mm_handle ctx = diag_context_of_window(window);
  bd_value rep, role;
  if (!ctx || !diag_hit_test(ctx, point, &rep, &role)) {
    MessageBeep(0);
    return 0;
  }
  // The role of the hit graphic is passed on, not the graphic itself, because the command tells
  // owners, labels and zones apart by the role's relation.
  return symb_qualifier_command(&role, keys, tool);
}

namespace {

// The bin's messages. As a pane of the document kind it has the pane's
// state and passes what it leaves to the palette pane handling (tool
// selection for the served window, placement, release); opened as a plain
// dialog it has none.
int16_t bin_message(HWND dialog, diag_pane_state *pane, fm_message *msg) {
  const names_t &n = N();
  // The state's block may move while the bin allocates: it is reached
  // again through its handle when passed on.
  const mm_handle state = pane ? pane->self : 0;
  auto pass = [&] {
    return state ? diag_palette_pane_handler(static_cast<diag_pane_state *>(mm_deref(state, 1)), msg) : int16_t(0);
  };
  switch (msg->code) {
    case FM_CREER: {
      symb_bin.window = dialog;
      // A new window starts without cells or selection; the cleared model makes the next refresh
      // for a real presentation rebuild the list instead of taking it as already shown.
      symb_bin.shown.clear();
      symb_bin.selected.clear();
      symb_bin.shown_model = bd_value{};
      symb_qualifier_icons_load();
      // Drops a watcher left from an earlier window, so that one change does not refresh the bin
      // twice.
      if (symb_bin.watcher) bd_watch_delete(symb_bin.watcher);
      symb_bin.watcher = symb_watch(BD_WATCH_ADDED | BD_WATCH_DELETED | BD_WATCH_VALUE | BD_WATCH_LOAD |
                                        BD_WATCH_AFTER_COMMIT | BD_WATCH_REL_LIST | BD_WATCH_ATTR_LIST |
                                        BD_WATCH_INSERT_RELS | BD_WATCH_INSERT_ATTRS,
                                    on_qualifier_change, {n.qualificatif}, {n.q_icon, n.q_sequence, n.q_available});
      int16_t result = state ? pass() : int16_t(1);
      // Kept hidden also when the program's palettes come back on
      // activation; the Palettes menu shows it.
      fw_show(dialog, 0);
      return result;
    }
    case FM_FERMER:
      // Closing only hides the window, so cells and selection survive. While hidden, the selection
      // no longer reaches new symbols or the tools.
      fw_show(dialog, 0);
      return 1;
    case FM_DETRUIRE:
      // The watcher has to go before the state is reset, since the reset discards the only copy of
      // its id.
      if (symb_bin.watcher) bd_watch_delete(symb_bin.watcher);
      symb_bin = symb_qualifier_bin{};
      return pass();
    case FM_CASIER_DESSINE: {
      int16_t cell = msg->casier_dessine.casier;
      if (cell < 0 || size_t(cell) >= symb_bin.shown.size()) return 1;
      const symb_bin_entry &e = symb_bin.shown[size_t(cell)];
      int32_t dc = 0;
      if (!fw_get_context(dialog, &dc) || !dc) return 1;
      const geo_rect &r = msg->casier_dessine.rect;
      if (HBITMAP bm = symb_qualifier_icon(e.icon)) {
        geo_point s = icon_size(bm);
        // Centres the icon in its cell: a cell 300 wide and an icon 100 wide give x_min + 150 -
        // 50, so 100 units on each side.
        int32_t x = r.x_min + (r.x_max - r.x_min) / 2 - s.x / 2, y = r.y_min + (r.y_max - r.y_min) / 2 - s.y / 2;
        geo_rect at{x, y, x, y};
        gfx_draw_bitmap(dc, bm, &at);
      }
      // Inverting comes after the bitmap so that the icon is inverted along with its cell.
      if (in_selection(e.qualifier)) gfx_invert_rect(dc, &r);
      return 1;
    }
    case FM_CASIER_ACTION: {
      int16_t cell = msg->casier_action.casier;
      if (cell < 0 || size_t(cell) >= symb_bin.shown.size()) return 1;
      symb_bin_entry e = symb_bin.shown[size_t(cell)];
      auto &sel = symb_bin.selected;
      // A click on a selected cell takes just that one out, whatever the keys. A click on another
      // cell replaces the selection, or extends it when state bit 0 is set: from {A, B}, clicking
      // B gives {A}, clicking C gives {C}, or {A, B, C} with the bit.
      auto at = std::find_if(sel.begin(), sel.end(), [&](const symb_bin_entry &s) { return symb_same(s.qualifier, e.qualifier); });
      if (at != sel.end()) {
        sel.erase(at);
      } else {
        if (!(msg->casier_action.etat & 1)) sel.clear();
        sel.push_back(e);
      }
      redraw_cells(dialog);
      return 1;
    }
    case FM_PALETTE: {
      // Without state bit 1 the click only chooses the tool, which the pane handling does. With it
      // the tool is applied at once to the flagged symbols of the active document, flows included.
      if (!(msg->palette.etat & 2)) return pass();
      mm_handle ctx = active_context();
      if (!ctx) return 1;
      diag_context_hold hold(ctx);
      bd_value diagram = hold.get()->diagram;
      // The targets are gathered before the first command runs, so changes made by the commands
      // cannot disturb the walk through the diagram.
      std::vector<bd_value> targets;
      for (int k = 0; k < 4; ++k)
        for (const bd_value &rep : symb_reps_of_class(&diagram, n.owner_rel[k]))
          if (symb_is_flagged(&rep)) targets.push_back(rep);
      int16_t tool = msg->palette.no_curs;
      err_code code = err_protect([&] {
        bd_tx_begin();
        for (const bd_value &rep : targets) symb_qualifier_command(&rep, msg->palette.etat, tool);
        bd_tx_end();
      });
      // The error is raised again only after the protected block, so the caller still learns of
      // the failure.
      if (code) err_raise(code);
      return 1;
    }
    default:
      return pass();
  }
}

int16_t bin_pane_body(diag_pane_state *pane, fm_message *msg) { return bin_message(pane->window, pane, msg); }
// Written at creation and read for every later message, because only FM_CREER carries the
// parameters that tell a pane from a plain dialog.
bool g_bin_in_pane = false;

}  // namespace

int16_t symb_qualifier_bin_handler(HWND dialog, fm_message *msg) {
  if (msg->code == FM_CREER) {
    auto *cell = static_cast<mm_handle *>(msg->creer.params);
    // A non-zero handle behind the parameter means the bin was opened as a pane; a null pointer or
    // a zero handle means a plain dialog. This must be settled before the dispatch below, which
    // uses it for the creation message too.
    g_bin_in_pane = cell && *cell;
  }
  return g_bin_in_pane ? diag_pane_with_state(dialog, msg, bin_pane_body) : bin_message(dialog, nullptr, msg);
}
