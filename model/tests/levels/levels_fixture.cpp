/*
 * Drives the diagram editor through palette tools and simulated mouse input, then reads the
 * results back from the data base. Drawing goes through tool_at, and flow_between adds the mouse
 * track that a flow needs, with screen_of turning its world points into screen pixels. Reading
 * rests on one, all, txt and num, which take a relation and attribute by name and resolve them
 * through att. The lookups by name or identifier scan a list of the model with these readers and
 * give bd_value_occ(0) when nothing matches.
 */
#include "model/tests/levels/levels_fixture.h"

#include "base/gfx_dc.h"
#include "db/qp.h"
#include "model/app_doc.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_line.h"
#include "presentation/diag_query.h"
#include "presentation/diag_tool.h"

namespace levels_test {

std::vector<std::pair<HWND, mm_handle>> open_documents() {
  std::vector<std::pair<HWND, mm_handle>> out;
  for (mm_handle h : diag_context_list()) {
    diag_context_hold c(h);
    if (c.get()->window) out.push_back({c.get()->window, h});
  }
  return out;
}

// A diagram can have a context and no window, so a context that is found still gives 0 here unless
// it has one.
mm_handle window_context(const bd_value &diagram) {
  mm_handle h = diag_context_find(&diagram);
  if (!h) return 0;
  diag_context_hold c(h);
  return c.get()->window ? h : 0;
}

void click_item(HWND dlg, int16_t id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dlg, id), &r);
  pf_harness_click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void tool_at(diag_context *c, uint16_t tool, geo_point at, int16_t keys) {
  app_palette_tool_action(c, &at, keys, diag_tool{0, tool});
}

namespace {

POINT screen_of(diag_context *c, geo_point p) {
  int16_t x = 0, y = 0;
  // Copied before the device context is locked, so that c is not read again afterwards, when its
  // address may no longer hold.
  const HWND window = c->window;
  {
    gfx_dc_lock dc(int32_t(c->dc));
    gfx_point_to_device(dc.dc, &p, &x, &y);
  }
  POINT s{x, y};
  ClientToScreen(window, &s);
  return s;
}

}  // namespace

// The moves and the release are issued before the tool starts at the first point, so they are
// already waiting when it follows the mouse. From (16000, -14000) to (4000, -5000) the track
// passes through (10000, -9500).
void flow_between(diag_context *c, geo_point from, geo_point to) {
  const mm_handle h = c->self;
  POINT mid = screen_of(ctx_at(h), {(from.x + to.x) / 2, (from.y + to.y) / 2}), end = screen_of(ctx_at(h), to);
  pf_harness_mouse_move(mid.x, mid.y);
  pf_harness_mouse_move(end.x, end.y);
  pf_harness_mouse_up(end.x, end.y);
  tool_at(ctx_at(h), 2013, from);
}

bd_value one(const bd_value &occ, const char *relation, const char *link) {
  return mod_link(&occ, att(relation, link));
}
std::vector<bd_value> all(const bd_value &occ, const char *relation, const char *link) {
  return mod_links(&occ, att(relation, link));
}
std::string txt(const bd_value &occ, const char *relation, const char *attr) {
  return mod_read_text(&occ, att(relation, attr));
}
// Reads two bytes when the domain is that wide and four otherwise, so it suits only attributes of
// those widths. A stored four-byte -1 looks the same as NULL.
int32_t num(const bd_value &occ, const char *relation, const char *attr) {
  bd_value v = bd_value_occ(0), o = occ;
  bd_call_consulter(&o, att(relation, attr), &v);
  if (v.null1) return -1;
  if (bd_value_width(v.domain) == 2) return bd_rd16(v.data1, 0);
  int32_t i;
  std::memcpy(&i, v.data1, 4);
  return i;
}
void write_bool(const bd_value &occ, const char *relation, const char *attr, bool on) {
  bd_value o = occ, v = on ? bd_std_values.bool_true : bd_std_values.bool_false;
  bd_tx_begin();
  bd_call_modifier(&o, att(relation, attr), &v);
  bd_tx_end();
}
// A NULL matches nothing, not even another NULL, so a missing link never counts as equal.
bool same(const bd_value &a, const bd_value &b) { return !a.null1 && !b.null1 && a.h1() == b.h1(); }

// Strips one leading period only: ".1.2" gives "1.2", and "1" stays as it is.
std::string hier(const bd_value &p) {
  std::string t = txt(p, "processus", "id_alpha_hier");
  return !t.empty() && t[0] == '.' ? t.substr(1) : t;
}

namespace {

bd_value named(const bd_value &model, const char *list, const char *relation, const char *attr,
               const std::string &name) {
  for (const bd_value &o : all(model, "repres_zelmor", list))
    if (txt(o, relation, attr) == name) return o;
  return bd_value_occ(0);
}

}  // namespace

bd_value process_named(const bd_value &model, const std::string &id) {
  for (const bd_value &p : all(model, "repres_zelmor", "les_processus"))
    if (hier(p) == id) return p;
  return bd_value_occ(0);
}
bd_value flow_named(const bd_value &model, const std::string &id) {
  return named(model, "les_flux", "flux", "id", id);
}
bd_value store_named(const bd_value &model, const std::string &name) {
  return named(model, "les_depot", "depot", "nom", name);
}
bd_value entity_named(const bd_value &model, const std::string &name) {
  return named(model, "les_entite_extern", "entite_extern", "nom", name);
}

std::vector<shown> shown_in(const bd_value &diagram, const char *role_relation) {
  std::vector<shown> out;
  bd_value d = diagram, rep, surf;
  // The cursor is opened on the addresses of d, rep and surf, and the loop reads rep and surf
  // afresh after each next.
  qp_cursor_guard c(qp_open(diag_query(DIAG_Q_RECTS), &d, &rep, &surf));
  while (c.next()) {
    bd_value role = one(rep, "rep_graphique", "le_role");
    if (diag_role_relation(&role) == rel(role_relation)) out.push_back({role, diag_rect_of(&surf)});
  }
  c.close();
  return out;
}

std::vector<geo_point> points_of(const bd_value &flow_rep) {
  bd_value r = flow_rep;
  uint16_t count = 0;
  std::vector<geo_point> out;
  mm_handle b = diag_points_read(&r, att("rg_flux", "les_points"), &count);
  if (!b) return out;
  // Sized before mm_deref, so that no allocation comes between taking the block's address and
  // copying from it. The block is freed here once copied.
  out.resize(count);
  std::memcpy(out.data(), mm_deref(b, 0), count * sizeof(geo_point));
  mm_free(b, 0);
  return out;
}

// A flow representation reaches its diagram through its rep_graphique, hence the two links
// followed before comparing.
bd_value flow_rep_in(const bd_value &flow, const bd_value &diagram) {
  for (const bd_value &rep : all(flow, "flux", "le_rg_flux")) {
    bd_value element = one(rep, "rg_flux", "le_rep_graphique");
    if (same(one(element, "rep_graphique", "le_diagramme"), diagram)) return rep;
  }
  return bd_value_occ(0);
}

// The symbols come before the flows that join them, and the drawing order decides the numbers: the
// first process becomes 1 and the first flow F-1.
void draw_story(diag_context *c) {
  const mm_handle h = c->self;
  tool_at(ctx_at(h), 2009, {4000, -5000});
  tool_at(ctx_at(h), 2009, {4000, -14000});
  tool_at(ctx_at(h), 2011, {16000, -5000});
  tool_at(ctx_at(h), 2010, {16000, -14000});
  flow_between(ctx_at(h), {16000, -14000}, {4000, -5000});
  flow_between(ctx_at(h), {4000, -5000}, {16000, -5000});
}

}  // namespace levels_test
