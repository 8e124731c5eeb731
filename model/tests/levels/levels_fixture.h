// The levelled diagrams' tests: the whole editor (the application's
// fixture) with a new model, and helpers that draw with the palette's
// tools and read what a diagram holds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/geo.h"
#include "db/bd.h"
#include "model/mod_class.h"
#include "model/tests/common/app_fixture.h"
#include "presentation/diag_context.h"

namespace levels_test {

using namespace app_test;

// The document windows open now, with their contexts.
std::vector<std::pair<HWND, mm_handle>> open_documents();
// The context of the window showing the diagram (0 when none).
mm_handle window_context(const bd_value &diagram);

// A context's address holds until the next allocation: helpers that run
// several steps keep its handle and read the address again per step.
inline diag_context *ctx_at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

// Runs a palette tool at a world point of the context's diagram.
void tool_at(diag_context *c, uint16_t tool, geo_point at, int16_t keys = 0);
// Draws a straight flow from one symbol's point to another's with the
// mouse, as the flow tool follows it.
void flow_between(diag_context *c, geo_point from, geo_point to);

// Clicks the middle of the dialog's control with the mouse.
void click_item(HWND dlg, int16_t id);

// Reading the data base.
bd_value one(const bd_value &occ, const char *relation, const char *link);
std::vector<bd_value> all(const bd_value &occ, const char *relation, const char *link);
std::string txt(const bd_value &occ, const char *relation, const char *attr);
int32_t num(const bd_value &occ, const char *relation, const char *attr);  // -1 for NULL
void write_bool(const bd_value &occ, const char *relation, const char *attr, bool on);
bool same(const bd_value &a, const bd_value &b);
// The hierarchical identifier without its period.
std::string hier(const bd_value &process);
// The model's process, store, entity or flow of that identifier or name.
bd_value process_named(const bd_value &model, const std::string &hier_id);
bd_value flow_named(const bd_value &model, const std::string &id);
bd_value store_named(const bd_value &model, const std::string &name);
bd_value entity_named(const bd_value &model, const std::string &name);

// The representations of one role relation in a diagram: the role and its
// rectangle.
struct shown {
  bd_value role;
  geo_rect rect;
};
std::vector<shown> shown_in(const bd_value &diagram, const char *role_relation);
// The points of a flow representation.
std::vector<geo_point> points_of(const bd_value &flow_rep);
// The flow representation of the flow in the diagram (NULL when none).
bd_value flow_rep_in(const bd_value &flow, const bd_value &diagram);

// Draws the levelling story's parent diagram in the context: processes 1
// (4000, -5000) and 2 (4000, -14000), the store S-1 (16000, -5000), the
// entity EE-1 (16000, -14000), F-1 from EE-1 to 1 and F-2 from 1 to S-1.
void draw_story(diag_context *c);

}  // namespace levels_test
