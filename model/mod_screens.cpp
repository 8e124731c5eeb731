// The model screens' own routines.
#include "model/mod_screens.h"

#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/err.h"
#include "base/gfx_bitmap.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "model/app_run.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "notation/symb_quals.h"
#include "presentation/diag.h"
#include "screens/ecran.h"
#include "screens/fld_api.h"
#include "screens/fld_list.h"
#include "screens/occ_chooser.h"

using namespace schema_col;

// Shared by the row formatters, which receive only one cell's value: mod_flow_row_set fills it for
// a row, choix_bout records the end it showed, and type_choix and the arrow columns read it. It
// therefore describes one row at a time.
mod_flow_row_state mod_flow_row;

namespace {

// ---- Names ----------------------------------------------------------------------------------

uint32_t rel(const char *name) { return schema_relation_by_name(name); }
// Gives 0 when the relation or the attribute is missing; the compile functions test for that
// before they build a program.
uint32_t att(const char *relation, const char *name) {
  uint32_t r = rel(relation);
  return r ? schema_relation_attr_by_name(r, name) : 0;
}
uint32_t numero_of(const char *relation) {
  uint32_t r = rel(relation);
  return r ? sc32(r, COMP::numero) : 0;
}

// The separator of the current data base's model: 1 and the character, 0
// without a data base, a model or a separator.
int16_t current_separator(char *out) {
  if (!bd_rel_area) return 0;
  mod_schema_resolve();
  if (!mod_s.repres_zelmor || !mod_s.m_sep) return 0;
  mm_handle table = *bd_rel_occ_table(mod_s.repres_zelmor);
  if (!table) return 0;
  std::vector<mm_handle> occs(size_t(tab_count(table)));
  if (!occs.empty()) tab_read(table, 0, occs.data(), int32_t(occs.size()));
  // The first live model decides alone: if its separator is NULL the answer is 0, without trying
  // the next one.
  for (mm_handle h : occs) {
    bd_value model = bd_value_occ(h);
    if (!h || !mod_alive(model)) continue;
    bd_value s = symb_db::read(&model, mod_s.m_sep);
    if (s.null1) return 0;
    *out = char(symb_db::number_of(s));
    return 1;
  }
  return 0;
}

// ---- Programs -------------------------------------------------------------------------------

// The flows at end 1 and end 2 of each kind of object.
struct flow_programs {
  // The concept's name, matched against the relation of the list's source occurrence. Both
  // programs stay 0 until compile_flows finds the two attributes.
  const char *relation;
  qp_handle end1 = 0, end2 = 0;
};
flow_programs g_flows[] = {{"processus"}, {"depot"}, {"entite_extern"}};

// A link command's candidates for one concept of the group: the model of
// the opening value, the candidates of the model in the order of a key,
// each with the occurrences its links of that kind already reach (NULL
// for none), so that the chooser leaves out the candidates linked to the
// opening value.
struct candidates {
  const char *opening;      // the group's concept
  const char *candidate;    // the concept chosen
  const char *sort_attr;    // the key's attribute, null: the identifying key
  const char *links;        // the candidate's links of that kind
  const char *far;          // the link's attribute back to the opening concept
  const char *link;         // the link concept
  // Stays 0 while the schema lacks one of the names above; link_command then does nothing.
  qp_handle program = 0;
};
// link_command finds its row by the pair opening and candidate, so a pair must stand here only
// once. In the row processus / ressource, for example, each resource's les_ress_proc links are
// followed through le_processus, and a resource that leads back to the opening process is left
// out.
candidates g_candidates[] = {
    {"processus", "qualificatif", "nom", "les_qual_proc", "le_processus", "qual_proc"},
    {"depot", "qualificatif", "nom", "les_qual_depot", "le_depot", "qual_depot"},
    {"entite_extern", "qualificatif", "nom", "les_qual_ent_ext", "le_entite_extern", "qual_ent_ext"},
    {"flux", "qualificatif", "nom", "les_qual_flux", "le_flux", "qual_flux"},
    {"qualificatif", "processus", nullptr, "les_qual_proc", "le_qualificatif", "qual_proc"},
    {"ressource", "processus", nullptr, "les_ress_proc", "le_ressource", "ress_proc"},
    {"qualificatif", "depot", "nom", "les_qual_depot", "le_qualificatif", "qual_depot"},
    {"qualificatif", "entite_extern", "nom", "les_qual_ent_ext", "le_qualificatif", "qual_ent_ext"},
    {"qualificatif", "flux", "id", "les_qual_flux", "le_qualificatif", "qual_flux"},
    {"processus", "ressource", "nom", "les_ress_proc", "le_processus", "ress_proc"},
};
// The flows' chooser shows their id and name.
qp_handle g_flow_display = 0;
// The link writers, one per link concept (occ_add_links compiles them).
std::map<uint32_t, qp_handle> g_link_writers;

void compile_flows(flow_programs &f) {
  uint32_t a1 = att(f.relation, "les_flux_bout1"), a2 = att(f.relation, "les_flux_bout2");
  // Both attributes are needed: with one missing, neither program is compiled, and the flow list
  // needs the two together.
  if (!a1 || !a2) return;
  if (qp_stale(f.end1)) {
    qp_begin(&f.end1);
    // Argument 0 is the object, argument 1 receives one flow per row; mod_flows_list_provider
    // opens the cursor with its variables in this order.
    qp_op(bd_join, bd_arg(0), qp_rec(a1), bd_arg(1));
    qp_end();
  }
  if (qp_stale(f.end2)) {
    qp_begin(&f.end2);
    qp_op(bd_join, bd_arg(0), qp_rec(a2), bd_arg(1));
    qp_end();
  }
}

// Compiles only when the program is stale, so it can be called before each use at little cost.
void compile_candidates(candidates &c) {
  if (!qp_stale(c.program)) return;
  uint32_t cand = rel(c.candidate);
  uint32_t model = att(c.opening, "le_repres_zelmor");
  uint32_t key = c.sort_attr ? mod_key_with(cand, att(c.candidate, c.sort_attr)) : schema_relation_ident_key(cand);
  uint32_t links = att(c.candidate, c.links), far = att(c.link, c.far);
  // All the handles are checked before qp_begin, so a program is never begun with a missing
  // relation, attribute or key.
  if (!cand || !model || !key || !links || !far) return;
  qp_begin(&c.program);
  // The opening occurrence leads to its model in temporary 0, the model's candidates come out
  // through the key as argument 1, and two more joins go over the candidate's links to the
  // occurrence at their other end, argument 2.
  qp_op(bd_join, bd_arg(0), qp_rec(model), bd_tmp(0));
  qp_op(bd_sjoin, bd_tmp(0), qp_rec(key), bd_arg(1));
  qp_op(bd_join, bd_arg(1), qp_rec(links), bd_tmp(1));
  // Without this and the second bd_outer, a candidate that has no link yet would give no row and
  // could not be offered.
  qp_op(bd_outer);
  qp_op(bd_join, bd_tmp(1), qp_rec(far), bd_arg(2));
  qp_op(bd_outer);
  qp_end();
}

// Argument 0 is the flow, arguments 1 and 2 its id and name; link_command hands the program to the
// chooser as its column program.
void compile_flow_display() {
  if (!qp_stale(g_flow_display)) return;
  uint32_t id = att("flux", "id"), nom = att("flux", "nom");
  if (!id || !nom) return;
  qp_begin(&g_flow_display);
  qp_op(bd_consulter, bd_arg(0), qp_rec(id), bd_arg(1));
  qp_op(bd_consulter, bd_arg(0), qp_rec(nom), bd_arg(2));
  qp_end();
}

// Compiles everything ahead of use. The users call the compile functions again, which then only
// test for staleness.
void compile_all() {
  for (flow_programs &f : g_flows) compile_flows(f);
  for (candidates &c : g_candidates) compile_candidates(c);
  compile_flow_display();
}

// ---- Link commands ----------------------------------------------------------------------------

// What a link command chose, by (screen instance, group), from phase 0 to
// phase 2 or 3. A command that ends before those phases leaves its choice
// here until the next command of the same group or the end of the program.
std::map<std::pair<mm_handle, uint32_t>, mm_handle> g_chosen;

// The tables in g_chosen belong to the map, so the table is destroyed before its entry goes. A
// group without a choice is accepted, which lets phase 0 call this unconditionally.
void release_choice(ecran_instance *inst, uint32_t group) {
  auto it = g_chosen.find({inst->own, group});
  if (it == g_chosen.end()) return;
  if (it->second) tab_destroy(it->second);
  g_chosen.erase(it);
}

// A group with no occurrence or with several gives the null occurrence, which phase 0 of the link
// commands and Find both refuse.
bd_value group_occurrence(ecran_instance *inst, uint32_t group) {
  ecran_group_block *g = ecran_group(inst, group);
  return g->count == 1 ? g->one : bd_value_occ(0);
}

// Phase 0 lets the user choose, phase 1 writes the links, phases 2 and 3 drop the choice. The
// opening concept comes from the group's own relation, so one command serves several screens; a
// pair absent from g_candidates does nothing.
int16_t link_command(ecran_instance *inst, uint32_t group, int16_t phase, const char *candidate) {
  const char *opening = sc_str(sc32(group, TABLE::pmcomp), COMP::nom);
  candidates *c = nullptr;
  for (candidates &k : g_candidates)
    if (!std::strcmp(k.candidate, candidate) && !std::strcmp(k.opening, opening)) c = &k;
  if (!c) return 0;
  switch (phase) {
    case 0: {
      // A choice left by an earlier command would be overwritten in the map below and its table
      // lost.
      release_choice(inst, group);
      bd_value occ = group_occurrence(inst, group);
      if (!mod_alive(occ)) return 0;
      compile_candidates(*c);
      if (!c->program) return 0;
      const bool flows = !std::strcmp(candidate, "flux");
      if (flows) compile_flow_display();
      // The parameters keep the address of this variable, so it must live until occ_choose_many
      // returns.
      occ_schema_ref excluded(att(candidate, "le_repres_zelmor"));
      occ_list_params p{};
      p.relation = occ_schema_ref(rel(candidate));
      p.exclusions = &excluded;
      p.exclusion_count = 1;
      p.flags = OCC_LIST_GROUPED;
      p.program = c->program;
      if (flows) p.column_program = g_flow_display;
      mm_handle own = inst->own;
      mm_handle table = 0;
      int32_t n = occ_choose_many(&table, &p, std::span<const bd_value>(&occ, 1));
      // The instance is reached again through its handle because its block may have moved while
      // the chooser ran; the pointer from before the call must not be used past this point.
      inst = static_cast<ecran_instance *>(mm_deref(own, 0));
      if (n > 0 && table) {
        g_chosen[{own, group}] = table;
        // Counted only when a choice was stored, so a cancelled chooser leaves nothing pending.
        ++inst->pending_writes;
      } else if (table) {
        // This table never enters g_chosen, so release_choice would not find it; it has to be
        // freed here.
        tab_destroy(table);
      }
      return 0;
    }
    case 1: {
      auto it = g_chosen.find({inst->own, group});
      if (it == g_chosen.end() || !it->second) return 0;
      uint32_t link = rel(c->link);
      bd_value owner = group_occurrence(inst, group);
      // The first use of a link concept creates a 0 entry, which occ_add_links fills with the
      // compiled writer for later calls. The address handed over stays valid because std::map does
      // not move its elements.
      occ_add_links(&g_link_writers[link], link, &owner, it->second);
      return 0;
    }
    case 2:
    case 3:
      release_choice(inst, group);
      return 0;
    default:
      return 0;
  }
}

// ---- Texts ----------------------------------------------------------------------------------

uint32_t handle_at(const void *v) {
  uint32_t h = 0;
  // Copied byte by byte, so the untyped value need not be aligned for a 32-bit read.
  std::memcpy(&h, v, 4);
  return h;
}

// 0 process, 1 store, 2 external entity by concept number; -1 another.
int kind_of_number(uint32_t n) {
  // Needed before the comparisons: numero_of gives 0 for a concept the schema lacks, and a zero
  // number would otherwise match it.
  if (!n) return -1;
  if (n == numero_of("processus")) return APP_KIND_PROCESS;
  if (n == numero_of("depot")) return APP_KIND_STORE;
  if (n == numero_of("entite_extern")) return APP_KIND_ENTITY;
  return -1;
}
int kind_of(const bd_value &occ) {
  uint32_t r = mod_relation_of(occ);
  return r ? kind_of_number(sc32(r, COMP::numero)) : -1;
}

// Cuts the text at VAL_TEXT_MAX bytes and then adds the terminator, so out must hold VAL_TEXT_MAX
// + 1 bytes.
void copy_text(char *out, const char *text) {
  size_t n = std::min(std::strlen(text), size_t(VAL_TEXT_MAX));
  std::memcpy(out, text, n);
  out[n] = 0;
}

// The text of a flow's end: a process's hierarchical identifier, a
// store's or an entity's name.
void end_text(char *out, const bd_value &end) {
  // Emptied first, so that a dead end, a NULL identifier or another concept leaves a valid empty
  // text.
  out[0] = 0;
  if (!mod_alive(end)) return;
  uint32_t r = mod_relation_of(end);
  switch (kind_of(end)) {
    case APP_KIND_PROCESS: {
      bd_value v = symb_db::read(&end, schema_relation_attr_by_name(r, "id_alpha_hier"));
      if (!v.null1) hm_hierar_to_str(out, v.data1);
      return;
    }
    case APP_KIND_STORE:
    case APP_KIND_ENTITY:
      copy_text(out, mod_read_text(&end, schema_relation_attr_by_name(r, "nom")).c_str());
      return;
    default:
      return;
  }
}

// The flag of an arrow end of the row's flow.
void arrow_text(char *out, bool incoming) {
  out[0] = 0;
  const mod_flow_row_state &s = mod_flow_row;
  int16_t flag = 0;
  // A loop has both its ends on the object, so the incoming and the outgoing column both show the
  // mark, whatever the arrow attributes hold.
  if (s.loop) {
    flag = 1;
  } else if (mod_alive(s.flow)) {
    bd_value end1 = symb_db::linked(&s.flow, att("flux", "le_choix_bout1"));
    bool at_object = mod_same(end1, s.object);
    // An arrow at the object's own end is incoming, one at the far end outgoing. With the object
    // at end 1, incoming reads fleche_bout1 and outgoing fleche_bout2; with the object at end 2
    // the two are exchanged.
    const char *name = (incoming == at_object) ? "fleche_bout1" : "fleche_bout2";
    flag = int16_t(symb_db::read_number(&s.flow, att("flux", name), 0));
  }
  if (flag) {
    out[0] = char(txt_bullet_char());
    out[1] = 0;
  }
}

}  // namespace

// ---- Compilation and the flow list -------------------------------------------------------------

void mod_screens_compile_queries() {
  std::vector<uint32_t> groups;
  schema_table_ptrs(schema_current_handle(), T_TABLE, &groups);
  for (const char *name : {"t3flux", "t8flux", "t11flux"}) {
    uint32_t group = 0;
    for (uint32_t g : groups)
      if (!std::strcmp(sc_str(g, TABLE::nom), name)) group = g;
    // The three flow groups are required: a schema without one of them raises an error before any
    // provider is attached to 0.
    if (!group) err_raise(ECRAN_ERR_TABLES);
    fld_attach_list_provider(group, att("flux", "le_choix_bout1"), mod_flows_list_provider);
  }
  compile_all();
  mod_screens_bind_icon_columns();
}

void mod_screens_free_queries() {
  for (flow_programs &f : g_flows) {
    if (f.end1) qp_free(f.end1);
    if (f.end2) qp_free(f.end2);
    // Zeroed so that a second call frees nothing twice and a later compilation starts afresh.
    f.end1 = f.end2 = 0;
  }
  for (candidates &c : g_candidates) {
    if (c.program) qp_free(c.program);
    c.program = 0;
  }
  if (g_flow_display) qp_free(g_flow_display);
  g_flow_display = 0;
  for (auto &[link, h] : g_link_writers)
    if (h) qp_free(h);
  g_link_writers.clear();
  // These are the choices of link commands that ended before phase 2 or 3.
  for (auto &[key, table] : g_chosen)
    if (table) tab_destroy(table);
  g_chosen.clear();
}

// Lists the flows at either end of the area's current object. The table returned is not kept here,
// so it passes to the caller; 0 means no source, another concept, no programs or no flows.
mm_handle mod_flows_list_provider(ecran_instance *, uint32_t, fld_list_private *, ecran_value_area *area) {
  bd_value source = area ? area->current : bd_value_occ(0);
  if (source.null1 || !bd_occ_state(&source)) return 0;
  uint32_t r = mod_relation_of(source);
  const char *name = r ? sc_str(r, COMP::nom) : "";
  flow_programs *f = nullptr;
  for (flow_programs &k : g_flows)
    if (!std::strcmp(k.relation, name)) f = &k;
  if (!f) return 0;
  compile_flows(*f);
  if (!f->end1 || !f->end2) return 0;
  mm_handle table = 0;
  // A flow whose two ends are both the source comes out of both programs; the set of handles lets
  // it into the table only once.
  std::unordered_set<uint32_t> listed;
  auto run = [&](qp_handle program) {
    bd_value in = source, flow;
    // The cursor is bound to in and flow, so each next() puts its row into flow.
    qp_cursor_guard c(qp_open(program, &in, &flow));
    while (c.next()) {
      if (flow.null1) continue;
      uint32_t h = flow.h1();
      if (!listed.insert(h).second) continue;
      // Created at the first flow found, which is why an object without flows answers 0 and not an
      // empty table.
      if (!table) tab_create(&table, 0, 4, 4096, 4);
      tab_insert(table, -1, &h, 1);
    }
  };
  run(f->end1);
  run(f->end2);
  return table;
}

// ---- Link commands and Find ----------------------------------------------------------------------

int16_t ecran_ressources(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  return link_command(inst, group, phase, "ressource");
}
int16_t ecran_processus(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  return link_command(inst, group, phase, "processus");
}
int16_t ecran_flux(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  return link_command(inst, group, phase, "flux");
}
int16_t ecran_qualificatifs(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  return link_command(inst, group, phase, "qualificatif");
}
int16_t ecran_depots(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  return link_command(inst, group, phase, "depot");
}
int16_t ecran_entites_ext(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  return link_command(inst, group, phase, "entite_extern");
}

int16_t ecran_rechercher(ecran_instance *inst, fm_message *, uint32_t group, int16_t phase) {
  switch (phase) {
    case 0:
      // Find writes nothing to the data base, yet it counts a pending write in phase 0 just as a
      // link command with a choice does.
      ++inst->pending_writes;
      return 0;
    case 1: {
      bd_value occ = group_occurrence(inst, group);
      if (!mod_alive(occ)) return 0;
      // The action goes to the method of the occurrence's own relation, so one command serves
      // every concept.
      diag_action show{14};
      diag_call_method(mod_relation_of(occ), &occ, &show);
      return 0;
    }
    case 2:
      bd_log_reset();
      return 0;
    default:
      return 0;
  }
}

// ---- Flow rows and formatters ---------------------------------------------------------------------

void mod_flow_row_set(const bd_value &object, const bd_value &flow) {
  mod_flow_row.object = object;
  mod_flow_row.flow = flow;
  // Cleared for each row; otherwise type_choix could show the letter of the previous row's end.
  mod_flow_row.shown_end = bd_value_occ(0);
  mod_flow_row.loop = 0;
  // A dead flow keeps loop at 0, and arrow_text then leaves both arrow columns empty.
  if (!mod_alive(flow)) return;
  bd_value e1 = symb_db::linked(&flow, att("flux", "le_choix_bout1"));
  bd_value e2 = symb_db::linked(&flow, att("flux", "le_choix_bout2"));
  mod_flow_row.loop = int16_t(mod_same(e1, object) && mod_same(e2, object));
}

void depot_id(char *out, const void *value) {
  out[0] = 0;
  if (value) uint_to_str(out, value);
}
void ent_ext_id(char *out, const void *value) {
  out[0] = 0;
  if (value) uint_to_str(out, value);
}

void flux_id_choix(char *out, const void *value) {
  out[0] = 0;
  if (!value) return;
  // The value is the handle of the occurrence at the flow's end.
  uint32_t h = handle_at(value);
  if (h) end_text(out, bd_value_occ(h));
}

void flux_type_choix(char *out, const void *value) {
  out[0] = 0;
  if (!value) return;
  // Here the value is a concept number, not an occurrence handle as in flux_id_choix. A concept
  // other than the three kinds leaves the text empty.
  int k = kind_of_number(handle_at(value));
  if (k >= 0) copy_text(out, app_global_texts.kind_letter[k]);
}

void flux_type_choix_long(char *out, const void *value) {
  out[0] = 0;
  if (!value) return;
  int k = kind_of_number(handle_at(value));
  if (k >= 0) copy_text(out, app_global_texts.kind_name[k]);
}

void choix_bout(char *out, const void *value) {
  out[0] = 0;
  if (!value) {
    // With no end to show, type_choix must not find an older one.
    mod_flow_row.shown_end = bd_value_occ(0);
    return;
  }
  bd_value end = bd_value_occ(handle_at(value));
  // The row's own object is not repeated, and shown_end is left untouched, so the far end is the
  // one recorded. For a flow from P to S listed under P, the cell of P stays empty and the cell of
  // S shows S. In a loop both ends are the object, so the test is skipped and it is shown.
  if (!mod_flow_row.loop && mod_same(end, mod_flow_row.object)) return;
  mod_flow_row.shown_end = end;
  end_text(out, end);
}

// Ignores its value and relies on choix_bout having run before it for the same row, since only
// that routine sets shown_end to a live end.
void type_choix(char *out, const void *) {
  out[0] = 0;
  int k = mod_alive(mod_flow_row.shown_end) ? kind_of(mod_flow_row.shown_end) : -1;
  if (k >= 0) copy_text(out, app_global_texts.kind_letter[k]);
}
void type_bout(char *out, const void *value) { type_choix(out, value); }

void fleche_entree(char *out, const void *) { arrow_text(out, true); }
void fleche_sortie(char *out, const void *) { arrow_text(out, false); }

// ---- Qualifier icons ---------------------------------------------------------------------------------

void mod_draw_qualifier_icon(int32_t dc, int32_t n, const geo_rect *rect) {
  HBITMAP bm = n >= 0 ? symb_qualifier_icon(n) : 0;
  // No icon, or a negative number, paints the cell white so that earlier contents do not remain;
  // the caller's colour is put back afterwards.
  if (!bm) {
    gfx_color previous{};
    gfx_get_color(dc, &previous);
    gfx_set_color(dc, &gfx_color_white);
    gfx_fill_rect(dc, rect);
    gfx_set_color(dc, &previous);
    return;
  }
  // Paired with gfx_pop_state below, so the draw mode set here does not outlast the icon.
  gfx_push_state(dc);
  gfx_set_draw_mode(dc, 1);
  geo_rect size{};
  gfx_bitmap_size(dc, bm, &size);
  int32_t w = size.x_max - size.x_min, h = size.y_max - size.y_min;
  // Centred, then moved 27 to the right: in a cell from 0 to 100 a bitmap 20 wide starts at 50 -
  // 10 + 27 = 67. The vertical position is centred without a shift.
  int32_t left = (rect->x_min + rect->x_max) / 2 - w / 2 + 27;
  int32_t top = (rect->y_min + rect->y_max) / 2 - h / 2;
  geo_rect at{left, top, left, top};  // empty: the bitmap's own size from that corner
  gfx_draw_bitmap(dc, bm, &at);
  gfx_pop_state(dc);
}

void qualif_icone(int32_t dc, uint32_t, const bd_value *value, const geo_rect *cell) {
  // A NULL qualifier goes through the negative number, so its cell is cleared and not left as it
  // was.
  if (!value || value->null1) {
    mod_draw_qualifier_icon(dc, -1, cell);
    return;
  }
  mod_draw_qualifier_icon(dc, int32_t(symb_db::number_of(*value)), cell);
}

// Gives an empty text, so the icon's number is not written as characters. Its address also serves
// as the mark by which mod_screens_bind_icon_columns recognises icon fields.
void qualif_icone_text(char *out, const void *) { out[0] = 0; }

void mod_screens_bind_icon_columns() {
  schema_set_handle set = schema_current_handle();
  if (!set) return;
  // The drawer gets a procedure number of its own in the set, after the
  // function-number table's.
  std::vector<schema_proc> &procs = sc_arena().procs;
  const schema_proc text = reinterpret_cast<schema_proc>(qualif_icone_text);
  const schema_proc drawer = reinterpret_cast<schema_proc>(qualif_icone);
  // Looks for the drawer among the registered procedures first, so a repeated call reuses its
  // number and does not add another entry.
  size_t number = 0;
  while (number < procs.size() && procs[number] != drawer) ++number;
  // Binds the drawer into a record's procedure column when its field's
  // text routine is 127's and the record has no drawer yet.
  auto bind = [&](uint32_t record, uint32_t field_col, uint32_t proc_col) {
    uint32_t field = sc32(record, field_col);
    if (!field || sc_proc(field, ELEMENT::pmtostr) != text || sc_proc(record, proc_col)) return;
    // The drawer is registered only when a first record needs it. After the push, number is its
    // index, so the later records skip this branch.
    if (number == procs.size()) {
      // The number has to fit the upper 16 bits of the column written below.
      if (number > 0xFFFF) return;
      procs.push_back(drawer);
    }
    // The procedure number goes into the upper half and the lower half is 0: number 200 is stored
    // as 200 * 65536 = 13107200.
    sc_put32(record, proc_col, uint32_t(number) << 16);
  };
  // The icon columns of the qualifier lists, then the icon fields of the
  // qualifier pages.
  std::vector<uint32_t> records;
  schema_table_ptrs(set, T_ATTR_LISTE, &records);
  for (uint32_t c : records) bind(c, ATTR_LISTE::pmelement, ATTR_LISTE::pmdraw);
  records.clear();
  schema_table_ptrs(set, T_USER_ITEM, &records);
  for (uint32_t u : records) bind(u, USER_ITEM::pmelement, USER_ITEM::pmproc);
}

// ---- The identifier filter -------------------------------------------------------------------------

int proc_id_valid_car(uint8_t c) {
  // The dot is refused whatever separator the model uses, even when there is no data base to read
  // one from.
  if (c == '.') return 0;
  char separator = 0;
  // The separator is read again for each character, so a change in the model takes effect at once.
  // The cast matters where char is signed: a separator above 127 would be negative and never equal
  // c. With '-' as separator, '-' is refused while '7' goes on to valid_chaine_car.
  if (current_separator(&separator) && c == uint8_t(separator)) return 0;
  return valid_chaine_car(c);
}
