// Qualifier zones and the qualifier icon bin. Every process, store,
// external-entity and flow symbol owns a qualifier zone: a representation
// of its own (rg_quals, function number 204) that shows the icons of the
// represented object's qualifiers in a row, 54 units below the symbol and
// following it. The bin (DIALOG 22070) shows the icons of the current
// model's available qualifiers in a cell grid; the qualifiers selected
// there are attached to new symbols and, with tools 2017-2019, replace,
// join or leave the qualifiers of clicked symbols.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geo.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/gdi.h"
#include "platform/win.h"
#include "presentation/diag.h"

constexpr int32_t SYMB_ICON_GAP = 27;      // between consecutive icons of a row
constexpr int32_t SYMB_QUALS_BELOW = 54;   // a new zone's top below its owner
constexpr int16_t SYMB_ICON_COUNT_TEXT = 22010;  // STRING: the last icon's BITMAP id
constexpr int16_t SYMB_ICON_FIRST = 22001;       // BITMAP of icon 0
constexpr int16_t SYMB_BIN_DIALOG = 22070;
constexpr int16_t SYMB_BIN_CELLS = 1;    // CASIER of the icons
constexpr int16_t SYMB_BIN_TOOLS = 2;    // PALETTE of the three tools
constexpr int16_t SYMB_BIN_SHOWN_CELLS = 16;  // cells a refresh redraws
// The bin's tools.
constexpr int16_t SYMB_TOOL_QUALS_REPLACE = 2017;
constexpr int16_t SYMB_TOOL_QUALS_ADD = 2018;
constexpr int16_t SYMB_TOOL_QUALS_REMOVE = 2019;

// The class handler of rg_quals.
int16_t obj_rg_quals(bd_value *occ, diag_action *action);

// ---- Zones --------------------------------------------------------------------------------------

// Creates the zone of an owner representation in the context's diagram:
// sized for the owner's icons (or, when its object has none, for the bin's
// selection), top 54 below the owner's rectangle and left-aligned with it;
// without an owner rectangle centred on the point or on the context's
// window. Either output may be null.
void symb_quals_zone_create(const bd_value *owner, diag_context *ctx, const geo_point *centre,
                            const geo_rect *owner_rect, bd_value *out_zone, bd_value *out_graphic);
// The same with the zone's rectangle given.
void symb_quals_zone_make(const bd_value *owner, diag_context *ctx, const geo_rect &rect, bd_value *out_zone,
                          bd_value *out_graphic);
// Layout modes.
enum : int16_t {
  SYMB_QUALS_SIZE = 1,        // a = {0, 0, width, height}: the zone's new size
  SYMB_QUALS_PLACE = 2,       // a null: the owner's surf read afresh; b null: a is the owner's
                              // rectangle (top-left 54 below it); else a old, b new rectangle
  SYMB_QUALS_INVALIDATE = 3,  // the zone's area redrawn, nothing written
};
// Lays out the owner's zone (nothing when it has none); ctx null: the
// owner's diagram's context when loaded.
void symb_quals_zone_layout(const bd_value *owner, diag_context *ctx, const geo_rect *a, const geo_rect *b,
                            int16_t mode);
void symb_quals_zone_place(const bd_value *zone_graphic, const bd_value *owner, diag_context *ctx,
                           const geo_rect *a, const geo_rect *b, int16_t mode);
// Mode 2 selects the owner's zone, 1 deselects and hides it, other modes
// deselect it; a hidden zone is left alone.
void symb_quals_zone_visible(const bd_value *owner, int16_t mode);
// The same for every selected process, store and external-entity symbol of
// the context's diagram.
void symb_quals_zones_visible_selected(diag_context *ctx, int16_t mode);
// The zone (rg_quals) of a representation, NULL when none.
bd_value symb_quals_zone_of(const bd_value *owner);

// The icon row of the represented object (or of the object): 1 when it has
// at least one qualifier; size {width, height}: the sum of (icon width +
// 27) and the tallest icon. size may be null.
int16_t symb_rep_icons_size(const bd_value *rep, geo_point *size);
int16_t symb_object_icons_size(const bd_value *object, geo_point *size);

// ---- Icons --------------------------------------------------------------------------------------

// Loads the icon table once (STRING 22010 minus 22000 icons, BITMAP 22001 +
// k); _free deletes the bitmaps (at the application's end).
void symb_qualifier_icons_load();
void symb_qualifier_icons_free();
// Icon k, 0 outside the table (a file or an import may hold any number).
HBITMAP symb_qualifier_icon(int32_t k);
int32_t symb_qualifier_icon_count();

// ---- The bin ------------------------------------------------------------------------------------

struct symb_bin_entry {
  bd_value qualifier;
  int32_t icon;
};
// The bin's state: its window, the presentation shown, the qualifiers
// shown (cell order) and selected (selection order).
struct symb_qualifier_bin {
  HWND window = 0;
  bd_value shown_model{};
  std::vector<symb_bin_entry> shown, selected;
  uint32_t watcher = 0;
};
extern symb_qualifier_bin symb_bin;

// The bin pane's handler.
int16_t symb_qualifier_bin_handler(HWND dialog, fm_message *msg);
// Shows the presentation's available qualifiers; only when a qualifier is
// given or the presentation is not the one shown. Without a changed
// qualifier the selection is kept by icon number.
void symb_qualifier_bin_refresh(HWND bin, const bd_value *presentation, int16_t clear, const bd_value *changed,
                                int16_t full);
// The selected qualifiers: 1 unless the bin is hidden (then nothing).
int16_t symb_bin_selection(HWND bin, std::vector<symb_bin_entry> *out);
// The icon row the selection would make ({0, 0} when hidden or empty).
geo_point symb_bin_selection_size();
// Attaches the selection to the represented object (first removing every
// qualifier with replace); detaches the selection.
void symb_qualifiers_attach_selected(const bd_value *owner, int16_t replace);
void symb_qualifiers_detach_selected(const bd_value *owner);
// Tools 2017-2019 at a point of a drawing window (world units): beeps when
// nothing is hit. Key state bit 0 Shift, 1 Ctrl.
int16_t symb_qualifier_tool(HWND window, const geo_point *point, int16_t keys, int16_t tool);
// A tool on one representation (a label stands for its flow, a zone for
// its owner), in one transaction.
int16_t symb_qualifier_command(const bd_value *rep, int16_t keys, int16_t tool);
