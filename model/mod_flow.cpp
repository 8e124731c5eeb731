// Flows: the class and its rules, the flow tools, the creation of a
// numbered flow, and the two property commands.
#include "model/mod_flow.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/txt.h"
#include "base/val.h"
#include "db/bd_report.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "framework/fw_scroll.h"
#include "model/mod_class.h"
#include "model/mod_process.h"
#include "model/mod_store.h"
#include "notation/symb_db.h"
#include "notation/symb_ends.h"
#include "notation/symb_flow.h"
#include "notation/symb_prefs.h"
#include "presentation/diag_context.h"
#include "presentation/diag_line.h"
#include "presentation/diag_method.h"
#include "presentation/diag_query.h"

using symb_db::number_of;
using symb_db::read;
using symb_db::write_value;

namespace {

// Covers the life of a flow from the drawn line to its later edits. obj_flux resolves the
// attribute identifiers into g_n and installs two watchers: one fills an added flow's defaults,
// the other redraws its lines after a change of arrows or kind. mod_flow_tool tracks a line, with
// end_test choosing the symbols at its ends, and gives the points to mod_flow_create, which
// numbers and builds the flow in one transaction. mod_change_flow_property only writes values and
// leaves the redraw to the second watcher. g_n and g_watch serve the whole file, so DIAG_ACT_INIT
// has to come first.
constexpr uint64_t MAX_FLOW_NUMBER = UINT32_MAX;  // s_no_flux is UDINT

struct flow_names {
  uint32_t flux, rg_flux;
  uint32_t id, nom, model, process, end[2], arrow[2], discrete, frequency, rep_of_flow;
  uint32_t rf_flow, rf_element;
};
flow_names g_n;
mod_watch_set g_watch;

void resolve() {
  // A relation identifier of 0 gives attribute 0 without a lookup. The two relations come from
  // mod_s, which must be filled before this runs.
  auto A = [](uint32_t rel, const char *n) { return rel ? schema_relation_attr_by_name(rel, n) : 0u; };
  flow_names &n = g_n;
  n.flux = mod_s.flux;
  n.rg_flux = mod_s.rg_flux;
  n.id = A(n.flux, "id");
  n.nom = A(n.flux, "nom");
  n.model = A(n.flux, "le_repres_zelmor");
  n.process = A(n.flux, "le_processus");
  n.end[0] = A(n.flux, "le_choix_bout1");
  n.end[1] = A(n.flux, "le_choix_bout2");
  n.arrow[0] = A(n.flux, "fleche_bout1");
  n.arrow[1] = A(n.flux, "fleche_bout2");
  n.discrete = A(n.flux, "discret_cont");
  n.frequency = A(n.flux, "frequence");
  n.rep_of_flow = A(n.flux, "le_rg_flux");
  n.rf_flow = A(n.rg_flux, "le_flux");
  n.rf_element = A(n.rg_flux, "le_rep_graphique");
}

bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
uint32_t relation_of(const bd_value &v) {
  if (v.null1 || !v.h1()) return 0;
  mm_handle h = v.h1();
  return bd_occ_relation(&h);
}

// A flow added: its NULL arrows, kind and frequency get their defaults
// (an arrow at end 2 only, discrete, frequency 0).
void on_added(bd_watch_event *e) {
  bd_value f = mod_event_occ(e);
  if (!alive(f)) return;
  bd_tx_begin();
  // Each attribute is tested by itself, so values given by the creator survive. A flow added with
  // a true arrow at end 1 and a NULL one at end 2 ends up with both arrows.
  if (read(&f, g_n.arrow[0]).null1) write_value(&f, g_n.arrow[0], bd_std_values.bool_false);
  if (read(&f, g_n.arrow[1]).null1) write_value(&f, g_n.arrow[1], bd_std_values.bool_true);
  if (read(&f, g_n.discrete).null1) write_value(&f, g_n.discrete, bd_std_values.bool_true);
  if (read(&f, g_n.frequency).null1) symb_db::write_number(&f, g_n.frequency, 0);
  bd_tx_end();
}

// The arrows or the kind changed: the flow's line is drawn again.
void on_shape(bd_watch_event *e) {
  bd_value f = mod_event_occ(e);
  // This runs after the commit, so the flow's state is checked before its representations are
  // followed.
  if (!alive(f)) return;
  for (const bd_value &rep : mod_links(&f, g_n.rep_of_flow)) {
    bd_value element = read(&rep, g_n.rf_element);
    geo_rect r;
    if (!element.null1 && mod_surf_of(&element, &r)) diag_invalidate_rep(&element, 0, &r);
  }
}

void install() {
  // Clearing first keeps a repeated DIAG_ACT_INIT from registering the same watchers twice.
  g_watch.clear();
  g_watch.add(BD_WATCH_ADDED | BD_WATCH_COMMIT_PHASE, on_added, {g_n.flux}, {});
  g_watch.add(BD_WATCH_VALUE | BD_WATCH_AFTER_COMMIT, on_shape, {}, {g_n.arrow[0], g_n.arrow[1], g_n.discrete});
}

std::string flow_prefix(diag_context *ctx) {
  mm_handle s = ctx ? symb_prefs_handle(ctx) : 0;
  // Without a context or its preferences the prefix is empty, and a flow's identifier is then its
  // bare number.
  if (!s) return std::string();
  symb_prefs_lock lock(s);
  return lock->prefix[SYMB_PREFIX_FLOW];
}

// The end test of the tracker.
struct track_state {
  diag_context *ctx;
  bd_value start, end;
  geo_point pressed;
  bool has_start;
};

// The test against 0 comes first because relation_of gives 0 for no symbol, which would otherwise
// match an entry of mod_s that is still 0.
bool accepted(uint32_t rel) { return rel && (rel == mod_s.rg_proc || rel == mod_s.rg_depot || rel == mod_s.rg_ent_ext); }

int16_t end_test(int16_t code, geo_point *point, uint16_t count, mm_handle, void *data) {
  auto *t = static_cast<track_state *>(data);
  bd_value rep, role;
  bool hit = symb_hit_symbol(t->ctx, point, &rep, &role) != 0;
  uint32_t rel = hit ? relation_of(role) : 0;
  if (code == FW_TRACK_START) {
    t->pressed = *point;
    if (accepted(rel)) {
      t->start = role;
      t->has_start = true;
    }
    return DIAG_TRACK_GO_ON;
  }
  bool release = (code & FW_TRACK_LEFT_UP) != 0;
  if (release) {
    // A release near its press only ends a click.
    int32_t dx = point->x - t->pressed.x, dy = point->y - t->pressed.y;
    // Both axes must be within tolerance for the release to count as a click. With a tolerance of
    // 100, a press at (1000, 1000) and a release at (1050, 980) differ by 50 and 20, so tracking
    // goes on even over a symbol.
    if (std::abs(dx) <= t->ctx->tolerance[0] && std::abs(dy) <= t->ctx->tolerance[1]) return DIAG_TRACK_GO_ON;
  } else {
    // Later presses replace the reference point, so a release is measured from the latest press
    // and not from the start of the line.
    t->pressed = *point;
  }
  if (accepted(rel) && count >= 1) {
    t->end = role;
    return DIAG_TRACK_FINISH;
  }
  return DIAG_TRACK_GO_ON;
}

}  // namespace

void mod_flow_end_text(diag_context *ctx, bd_value *out_object, const bd_value *end_rep, char *out_text) {
  *out_object = bd_value_occ(0);
  // Both outputs are set before the first return, so a missing representation or object leaves
  // them empty instead of undefined.
  out_text[0] = 0;
  if (!end_rep || end_rep->null1) return;
  uint32_t rel = relation_of(*end_rep);
  std::string text;
  if (rel == mod_s.rg_proc) {
    *out_object = read(end_rep, mod_s.rp_processus);
    if (!out_object->null1) text = mod_process_hier_text(out_object, mod_s.p_id_alpha_hier);
  } else if (rel == mod_s.rg_depot || rel == mod_s.rg_ent_ext) {
    bool store = rel == mod_s.rg_depot;
    uint32_t obj_rel = store ? mod_s.depot : mod_s.entite_extern;
    *out_object = read(end_rep, schema_relation_attr_by_name(rel, store ? "le_depot" : "le_entite_extern"));
    if (out_object->null1) return;
    char label[VAL_TEXT_SIZE];
    std::snprintf(label, sizeof label, "%d",
                  int(symb_db::read_number(out_object, schema_relation_attr_by_name(obj_rel, "id"), 0)));
    if (store) mod_store_id_label(ctx, label);
    else mod_ext_entity_id_label(ctx, label);
    text = label;
  }
  // The caller's buffer needs 241 bytes: up to 240 characters and the terminator.
  if (text.size() > 240) text.resize(240);
  std::memcpy(out_text, text.c_str(), text.size() + 1);
}

int16_t mod_flow_create(diag_context *ctx, bd_value *out_flow, mm_handle points, const bd_value *start_rep,
                        const bd_value *end_rep, uint16_t line_mode, int16_t select, bd_value *out_flow_rep,
                        bd_value *counter) {
  bd_value object[2];
  char texts[2][VAL_TEXT_SIZE];
  mod_flow_end_text(ctx, &object[0], start_rep, texts[0]);
  mod_flow_end_text(ctx, &object[1], end_rep, texts[1]);
  bd_value model = ctx->root, diagram = ctx->diagram;
  bd_value process = read(&diagram, mod_s.d_processus);
  // The cast through uint32_t keeps large numbers positive: 3000000000 held as the int32 value
  // -1294967296 becomes 3000000000 again. Holding n in 64 bits lets it be compared with the limit
  // without wrapping.
  uint64_t n = (counter && !counter->null1) ? uint64_t(uint32_t(number_of(*counter)))
                                            : uint64_t(uint32_t(symb_db::read_number(&model, mod_s.m_no_flux, 1)));
  std::string prefix = flow_prefix(ctx);
  uint32_t key = schema_relation_ident_key(mod_s.flux);
  // Each pass is a complete attempt with its own transaction. If the counter is 7 and the
  // identifier with 7 is taken, the commit is refused, n becomes 8, and a success stores 9 as the
  // next number.
  for (;;) {
    if (n > MAX_FLOW_NUMBER) {
      bd_violation_show(nullptr);
      return 0;
    }
    // The attempt's own reference on the points: the representation takes
    // it (a rollback gives it back); one that an error left untaken is
    // given back here, so no attempt keeps the block alive.
    int16_t held = mm_refcount(points);
    mm_addref(points);
    bd_value flow, rep, element;
    // The refusal of a duplicate arrives as an error code here, so the commit has to stay inside
    // the protected block for the retry to work.
    err_code code = err_protect([&] {
      bd_tx_begin();
      std::string raw = prefix + std::to_string(n);
      if (raw.size() > 240) raw.resize(240);
      char id[VAL_TEXT_SIZE];
      txt_collapse_spaces(id, raw.c_str());
      bd_call_ajouter(&flow, g_n.flux);
      symb_db::write_text(&flow, g_n.id, id);
      symb_db::write_text(&flow, g_n.nom, "");
      write_value(&flow, g_n.model, model);
      // A diagram that belongs to no process leaves this link NULL, just as a free end leaves its
      // end object NULL below.
      if (!process.null1) write_value(&flow, g_n.process, process);
      for (int i = 0; i < 2; ++i)
        if (!object[i].null1) write_value(&flow, g_n.end[i], object[i]);
      symb_flow_rep_create(&flow, ctx, points, line_mode, start_rep, end_rep, &rep, &element);
      if (select) mod_select_alone(&diagram, &element);
      // The next number stops at the limit instead of wrapping to 0. The model's counter is
      // written even when the caller supplied its own counter.
      uint32_t next = uint32_t(n < MAX_FLOW_NUMBER ? n + 1 : MAX_FLOW_NUMBER);
      symb_db::write_number(&model, mod_s.m_no_flux, int32_t(next));
      bd_tx_end();
    });
    if (code && mm_refcount(points) > held) mm_free(points, 0);
    if (!code) {
      // The caller's counter advances only after a successful commit, so a failed creation leaves
      // it as it was. A NULL counter takes the type of the model's counter attribute.
      if (counter) {
        bd_value c = counter->null1 ? bd_value_u32(symb_db::type_of(mod_s.m_no_flux), 0) : *counter;
        uint32_t next = uint32_t(n < MAX_FLOW_NUMBER ? n + 1 : MAX_FLOW_NUMBER);
        std::memcpy(c.data1, &next, sizeof next);
        c.null1 = 0;
        *counter = c;
      }
      if (out_flow) *out_flow = flow;
      if (out_flow_rep) *out_flow_rep = rep;
      return 1;
    }
    if (code != BD_ERR_VIOLATIONS) err_raise(code);
    // Only a duplicate on the flow's own identifier key can be cured by another number; other
    // violations would come back on each attempt.
    if (!bd_violations_has_duplicate_key(key) || n == MAX_FLOW_NUMBER) {
      bd_violation_show(nullptr);
      return 0;
    }
    ++n;
  }
}

int16_t mod_flow_tool(diag_context *ctx, const geo_point *point, int16_t, uint16_t line_mode) {
  if (!ctx->window) return 0;
  track_state t{ctx, bd_value_occ(0), bd_value_occ(0), *point, false};
  mm_handle table = 0;
  uint16_t count = 0;
  geo_point tolerance{ctx->tolerance[0], ctx->tolerance[1]};
  geo_rect area = ctx->drawing;
  mm_handle block = diag_line_track_new(ctx->window, int32_t(ctx->dc), line_mode, &tolerance, &area, point, end_test,
                                        &t, &table, 0, DIAG_TRACK_FINISH, &count);
  if (!block) return 0;
  // A line needs two points. From here on the block belongs to this function, so each way out has
  // to free it.
  if (count < 2) {
    mm_free(block, 0);
    return 0;
  }
  int16_t made = 0;
  // Errors are caught so that the block is freed before they are raised again.
  err_code code = err_protect([&] {
    made = mod_flow_create(ctx, nullptr, block, t.has_start ? &t.start : nullptr, t.end.null1 ? nullptr : &t.end,
                           line_mode, 1, nullptr, nullptr);
  });
  mm_free(block, 0);
  if (code) err_raise(code);
  return made;
}

void mod_change_flow_property(const bd_value *diagram, int16_t which) {
  bd_value d = *diagram, rep, role;
  std::vector<bd_value> flows;
  {
    // The selection is read to its end and the cursor closed before the first write, so the
    // changes do not run under an open query.
    qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_SELECTION), &d, &rep, &role));
    while (cur.next())
      if (relation_of(role) == g_n.rg_flux) {
        bd_value f = read(&role, g_n.rf_flow);
        if (!f.null1) flows.push_back(f);
      }
    cur.close();
  }
  if (flows.empty()) return;
  bd_tx_begin();
  for (const bd_value &f : flows) {
    if (which) {
      // Starting with an arrow at end 1 only, a1 is true and a2 false: n1 holds by its second term
      // and n2 by its first, which gives both arrows.
      bool a1 = number_of(read(&f, g_n.arrow[0])) != 0, a2 = number_of(read(&f, g_n.arrow[1])) != 0;
      // end 2 only -> end 1 only -> both -> none -> end 2 only
      bool n1 = (!a1 && a2) || (a1 && !a2), n2 = (a1 && !a2) || (!a1 && !a2);
      write_value(&f, g_n.arrow[0], n1 ? bd_std_values.bool_true : bd_std_values.bool_false);
      write_value(&f, g_n.arrow[1], n2 ? bd_std_values.bool_true : bd_std_values.bool_false);
    } else {
      bool discrete = number_of(read(&f, g_n.discrete)) != 0;
      write_value(&f, g_n.discrete, discrete ? bd_std_values.bool_false : bd_std_values.bool_true);
    }
  }
  bd_tx_end();
}

int16_t obj_flux(bd_value *, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      // The order matters: resolve copies relations out of mod_s, and install registers the
      // identifiers that resolve has just stored.
      mod_schema_resolve();
      resolve();
      install();
      return 1;
    case DIAG_ACT_CLOSE:
      g_watch.clear();
      return 1;
    default:
      return 0;
  }
}
