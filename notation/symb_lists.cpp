// The list palettes, their drops, the tools pane and the request routine.
#include "notation/symb_lists.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/txt.h"
#include "db/bd_report.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor_drag.h"
#include "framework/fw_grid.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "model/app_services.h"
#include "model/mod_resource.h"
#include "model/mod_store.h"
#include "notation/symb_db.h"
#include "notation/symb_palette.h"
#include "notation/symb_place.h"
#include "notation/symb_prefs.h"
#include "platform/user.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_pane.h"
#include "presentation/diag_query.h"
#include "presentation/diag_request.h"

using namespace symb_db;

namespace {

// Answers the presentation's requests for the list panes, builds the queries that fill them and
// turns drops of their selected rows into database writes. symb_request_handler picks the work
// from the request code and hands what stays unanswered to diag_dict_pane_action.
// symb_list_palettes_bind_root puts the window handlers and drop routines into the pane
// descriptors, which is how the rest of the program reaches them. A drop collects the rows, finds
// its target and writes under err_protect, so that the cursor is restored before an error is
// raised again. Relations and attributes are looked up by name at each use.
uint32_t R(const char *n) { return schema_relation_by_name(n); }
// A relation of 0 gives attribute 0 without a lookup, so an unknown relation name carries through
// to callers such as symb_link_structure, which tests for 0.
uint32_t A(uint32_t rel, const char *n) { return rel ? schema_relation_attr_by_name(rel, n) : 0; }
uint32_t A(const char *rel, const char *n) { return A(R(rel), n); }
// Gives 0 for a null value or an empty handle; callers compare or test the result without checking
// the occurrence first.
uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return h && !occ.null1 ? bd_occ_relation(&h) : 0;
}

// A value may span several 16-bit words and need not be aligned for its type, hence the byte copy.
// A 64-bit pointer read at word 0 takes words 0 to 3.
template <class T> T word_get(const app_request *r, int at) {
  T v{};
  std::memcpy(&v, &r->words[at], sizeof v);
  return v;
}
// Overwrites as many words as the value's size covers, so anything still needed from them must be
// read beforehand.
template <class T> void word_put(app_request *r, int at, T v) { std::memcpy(&r->words[at], &v, sizeof v); }

// ---- The list palettes' queries -------------------------------------------------------------

struct list_kind {
  // Must equal the pane's index in the document's pane array, because list_palette_query matches
  // it against pane_index.
  uint16_t pane;
  const char *listed, *shown;
  const char *extra_rel;   // additions and deletions watched besides the listed concept's
  const char *extra_attr;  // or a value of the listed concept watched besides the shown one
};
// The process row draws its name as well as its identifier, but the query reads only the
// identifier. The name is therefore watched separately.
const list_kind k_lists[] = {
    {SYMB_PANE_PROCESSES, "processus", "id_alpha_hier", nullptr, "nom"},
    {SYMB_PANE_STORES, "depot", "nom", "pres_depot", nullptr},
    {SYMB_PANE_ENTITIES, "entite_extern", "nom", "pres_ent_ext", nullptr},
    {SYMB_PANE_RESOURCES, "ressource", "nom", "ress_proc", nullptr},
};

// The descriptor is recognised by its address, so it must be an element of the open document's own
// array; a copy gives -1, as does a document without panes.
int pane_index(const diag_pane_descriptor *d) {
  if (!diag_doc || !diag_doc->panes || !d) return -1;
  for (uint16_t i = 0; i < diag_doc->pane_count; ++i)
    if (&diag_doc->panes[i] == d) return i;
  return -1;
}

// A process row: "id name", cut to the row with an ellipsis.
void draw_process_row(const diag_pane_row *row, diag_pane_state *state, fm_message *msg) {
  // The row holds only a handle. It is wrapped as a non-null value so that the attribute reads
  // below accept it.
  bd_value p;
  p.null1 = 0;
  p.set_h1(row->occurrence);
  bd_value id = read(&p, A("processus", "id_alpha_hier")), name = read(&p, A("processus", "nom"));
  char text[241] = "";
  txt_format(text, sizeof text, "^0 ^1", &id, &name);
  int32_t dc = int32_t(state->dc);
  // The text starts 300 to the right of the row's point, and the same 300 is taken off the width
  // allowed before the ellipsis.
  geo_point start = msg->liste_dessine.point;
  gfx_move_to(dc, start.x + 300, start.y);
  gfx_text_out_ellipsis(dc, text, int16_t(std::strlen(text)),
                        msg->liste_dessine.rect.x_max - msg->liste_dessine.rect.x_min - 300);
}

// The query receives its address, so it lives at namespace scope and outlasts the call that builds
// the query.
bd_value g_no_context;  // the NULL the processes' context link must hold

// Returns 1 only when it has built a query. The structures pane gets its extra watches but still
// returns 0, so the request goes on to the presentation's own answer; an unlisted pane returns 0
// with nothing done.
int16_t list_palette_query(diag_pane_descriptor *d) {
  const int i = pane_index(d);
  if (i == SYMB_PANE_STRUCTURES) {
    // The structures' marks follow the links of stores and flows.
    diag_pane_watch(d, 0, A("depot", "le_structure"), 0x600);
    diag_pane_watch(d, 0, A("flux", "le_structure"), 0);
    return 0;
  }
  for (const list_kind &k : k_lists) {
    if (k.pane != i) continue;
    const uint32_t listed = R(k.listed), shown = A(listed, k.shown);
    if (k.extra_rel) diag_pane_watch(d, 1, R(k.extra_rel), 0);
    if (k.extra_attr) diag_pane_watch(d, 0, A(listed, k.extra_attr), 0);
    diag_pane_watch(d, 1, listed, 0);
    diag_pane_watch(d, 0, shown, 0);
    const bool processes = i == SYMB_PANE_PROCESSES;
    const uint32_t context_link = A(listed, "le_repres_zelmor_con");
    // The null is given the link's own type, since the query compares the two.
    if (processes) g_no_context = bd_value_null(type_of(context_link));
    qp_begin(&d->query);
    // Argument 0 is the reference the pane is bound to, argument 1 the listed occurrence and
    // argument 2 the value shown for it.
    qp_op(bd_sjoin, bd_arg(0), qp_rec(schema_relation_ident_key(listed)), bd_arg(1));
    if (processes) {
      // Keeps only the processes whose context link is null. The outer form lets a process without
      // a link survive the join, so that the comparison after it can select it.
      qp_op(bd_join, bd_arg(1), qp_rec(context_link), bd_tmp(0));
      qp_op(bd_outer);
      qp_op(bd_eq, bd_tmp(0), qp_arg(&g_no_context));
    }
    qp_op(bd_consulter, bd_arg(1), qp_rec(shown), bd_arg(2));
    qp_end();
    if (processes) d->row_draw = draw_process_row;
    return 1;
  }
  return 0;
}

// ---- Requests -------------------------------------------------------------------------------

int16_t parent_diagram(const bd_value *diagram, bd_value *out) {
  // Climbs from the diagram to its process, to that process's parent, then joins to the parent's
  // diagram. A process without a parent ends the search with 0 and leaves out unwritten.
  bd_value process = linked(diagram, A("diagramme", "le_processus"));
  if (process.null1) return 0;
  bd_value parent = linked(&process, A("processus", "le_processus_parent"));
  if (parent.null1) return 0;
  bd_value d = parent, link = qp_rec_value(A("processus", "le_diagramme"));
  return int16_t(qp_run_once(qp_std_join, &d, &link, out));
}

// Returns -1 for a request it can't answer, which sends it on to the presentation. Cells count
// from 1, so cell 2 takes tools[1], the store tool.
int16_t symbol_picture(app_request *r) {
  static const int16_t tools[] = {SYMB_TOOL_PROCESS, SYMB_TOOL_STORE, SYMB_TOOL_ENTITY};
  const uint16_t cell = r->words[0];
  if (r->words[1] != 0 || cell < 1 || cell > 3) return -1;
  HWND pane = diag_doc && diag_doc->panes && diag_doc->pane_count > SYMB_PANE_TOOLS
                  ? diag_doc->panes[SYMB_PANE_TOOLS].window
                  : HWND(0);
  // The descriptor may hold a handle whose window no longer exists, so the handle is tested before
  // the grid is queried.
  if (!pane || !IsWindow(pane)) return -1;
  int16_t value = 0;
  grid_get_cell_value(pane, SYMB_TOOLS_CONTROL, tools[cell - 1], &value);
  // The cell's value is the cursor it shows.
  HCURSOR cursor = HCURSOR(uintptr_t(uint16_t(value)));
  if (!cursor) return -1;
  HBITMAP picture = 0;
  cursor_drag_bitmap(&picture, cursor);
  // The bitmap handle goes back in the words from 2 on and is not released here, so it is the
  // requester's from now on.
  word_put(r, 2, picture);
  return 1;
}

}  // namespace

// The relation decides which links are counted, and one linked occurrence is enough for a mark.
// Structures are tested on two links, the second only when the first is empty.
int16_t symb_row_mark(const bd_value *occurrence) {
  const uint32_t rel = relation_of(*occurrence);
  auto any = [&](const char *relation, const char *link) {
    uint32_t n = 0;
    bd_link_count(occurrence, A(relation, link), &n);
    return n != 0;
  };
  if (!rel) return -1;
  if (rel == R("structure")) return any("structure", "les_depot") || any("structure", "les_flux");
  if (rel == R("ressource")) return any("ressource", "les_ress_proc");
  if (rel == R("depot")) return any("depot", "les_pres_depot");
  if (rel == R("entite_extern")) return any("entite_extern", "les_pres_ent_ext");
  if (rel == R("processus")) return any("processus", "les_pres_proc_diag");
  return -1;
}

// A case that returns has settled the request; a case that breaks lets diag_dict_pane_action have
// it as well.
int16_t symb_request_handler(app_request *r) {
  if (!r) return 0;
  switch (r->code) {
    case 2:
      return symb_drop_structures(word_get<const symb_structures_drop *>(r, 0));
    case 5: {
      const bd_value *occ = word_get<const bd_value *>(r, 0);
      int16_t mark = occ ? symb_row_mark(occ) : -1;
      // Zero is a real answer, meaning an unmarked row, so only -1 is passed on.
      if (mark >= 0) return mark;
      break;
    }
    case 6:
      if (list_palette_query(word_get<diag_pane_descriptor *>(r, 0))) return 1;
      break;
    case 7: {
      const bd_value *diagram = word_get<const bd_value *>(r, 0);
      // The first pointer fills words 0 to 3, so the second starts at word 4.
      bd_value *out = word_get<bd_value *>(r, 4);
      // Returns instead of breaking: a diagram that is missing or null is answered with 0 and not
      // forwarded.
      if (!diagram || !out || diagram->null1) return 0;
      return parent_diagram(diagram, out);
    }
    case 8:
      // Only fills in the provider's address; the request then still goes through the
      // presentation's handler.
      word_put(r, 0, &symb_null_provider);
      break;
    case 9: {
      int16_t answer = symbol_picture(r);
      if (answer >= 0) return answer;
      break;
    }
    default:
      break;
  }
  return diag_dict_pane_action(r);
}

// ---- Pane handlers --------------------------------------------------------------------------

namespace {

// The title is set before the default handler sees the creation message. The lookup runs protected
// with its error code dropped, so a missing text gives an empty title and doesn't stop the pane
// from being created.
int16_t list_body(diag_pane_state *s, fm_message *msg) {
  if (msg->code == FM_CREER) {
    const int i = pane_index(s->descriptor);
    char title[64] = "";
    if (i >= 0 && diag_doc->pane_titles)
      err_protect([&] { env_table_string(title, sizeof title, diag_doc->pane_titles, uint16_t(i)); });
    SetWindowText(s->window, title);
  }
  return diag_pane_default_handler(s, msg);
}

// The state is reached again through its handle after the palette handler has run, because the
// record may have moved and the pointer s may be stale by then.
int16_t tools_body(diag_pane_state *s, fm_message *msg) {
  mm_handle h = s->self;
  int16_t result = diag_palette_pane_handler(s, msg);
  diag_pane_state *st = static_cast<diag_pane_state *>(mm_deref(h, 0));
  if (msg->code == FM_CREER) {
    symb_tools_palette = st->window;
    // The tool images come from the model of the active document window; with no such window they
    // are left as they are.
    HWND active = fw_find_kind(FW_KIND_DOCUMENT);
    if (mm_handle ctx = active ? diag_context_of_window(active) : 0) {
      bd_value root = static_cast<diag_context *>(mm_deref(ctx, 0))->root;
      for (const char *listed : {"processus", "entite_extern", "depot"})
        symb_palette_tool_image_set(&root, R(listed));
    }
  } else if (msg->code == FM_DETRUIRE && symb_tools_palette == st->window) {
    // Cleared only while it still names this window, so closing one tools pane can't erase the
    // record of another.
    symb_tools_palette = 0;
  }
  return result;
}

}  // namespace

int16_t symb_list_palette_handler(HWND hwnd, fm_message *msg) { return diag_pane_with_state(hwnd, msg, list_body); }
int16_t symb_tools_pane_handler(HWND hwnd, fm_message *msg) { return diag_pane_with_state(hwnd, msg, tools_body); }

// ---- Drops ----------------------------------------------------------------------------------

namespace {

// The signature shared by the placing routines, which lets drop_with serve three concepts. A drop
// gives the point and a null rectangle.
typedef void (*place_fn)(const bd_value *object, mm_handle ctx, const geo_point *point, const geo_rect *rect,
                         bd_value *out_rep, bd_value *out_element);

// The occurrences of the pane's selected rows, in list order.
std::vector<bd_value> selected_rows(diag_pane_state *state) {
  std::vector<bd_value> out;
  diag_pane_walker w;
  diag_pane_row row{};
  bd_value ref;
  // The walker keeps the addresses of row and ref, so both must live until
  // diag_pane_selection_end.
  diag_pane_selection_begin(&w, state, &row, &ref);
  while (diag_pane_selection_next(&w)) {
    bd_value occ;
    occ.null1 = 0;
    occ.set_h1(w.row_out->occurrence);
    out.push_back(occ);
  }
  diag_pane_selection_end(&w);
  return out;
}

// The rows share one transaction, so an error in any of them is raised for the whole drop. Without
// a served window, a context or a selected row it returns before touching the cursor or the
// database.
void drop_with(diag_pane_state *state, const geo_point *point, place_fn place) {
  HWND served = state->served;
  std::vector<bd_value> rows = selected_rows(state);
  mm_handle ctx = served ? diag_context_of_window(served) : 0;
  if (!ctx || rows.empty()) return;
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  diag_context_pin pin(ctx);
  err_code code = err_protect([&] {
    bd_tx_begin();
    for (const bd_value &object : rows) {
      bd_value rep, element;
      place(&object, ctx, point, nullptr, &rep, &element);
      // The context is dereferenced anew for each row, since placing a symbol may move its record.
      bd_value diagram = static_cast<diag_context *>(mm_deref(ctx, 0))->diagram, no = bd_std_values.bool_false;
      // Deselects the whole diagram before selecting the new element. After rows A, B and C, only
      // C's symbol is selected.
      qp_run_once(diag_query(DIAG_Q_SELECT_ALL), &diagram, &no);
      if (!element.null1) write_value(&element, A("rep_graphique", "est_select"), bd_std_values.bool_true);
    }
    bd_tx_end();
  });
  SetCursor(saved);
  if (code) err_raise(code);
}

}  // namespace

void symb_drop_processes(diag_pane_state *state, const geo_point *point, int16_t) {
  drop_with(state, point, symb_place_process);
}
void symb_drop_stores(diag_pane_state *state, const geo_point *point, int16_t) {
  drop_with(state, point, mod_store_rep_place);
}
void symb_drop_ext_entities(diag_pane_state *state, const geo_point *point, int16_t) {
  drop_with(state, point, mod_ext_entity_rep_place);
}

// Unlike the other drops this one creates no symbol: the point only serves to find a process, to
// which each selected resource is linked.
void symb_drop_resources(diag_pane_state *state, const geo_point *point, int16_t) {
  HWND served = state->served;
  mm_handle ctx = served ? diag_context_of_window(served) : 0;
  if (!ctx) return;
  std::vector<bd_value> rows = selected_rows(state);
  bd_value rep, role;
  // The hit test takes a pointer it may write through, so it gets a copy of the caller's point.
  geo_point p = *point;
  if (!diag_hit_test(ctx, &p, &rep, &role) || relation_of(role) != R("rg_proc")) {
    env_beep();
    return;
  }
  bd_value process = read(&role, A("rg_proc", "le_processus"));
  if (process.null1) {
    env_beep();
    return;
  }
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  err_code code = err_protect([&] {
    bd_tx_begin();
    for (const bd_value &resource : rows) mod_resource_link(&resource, &process);
    bd_tx_end();
  });
  SetCursor(saved);
  // Integrity violations are listed for the user and end here; any other error goes on to the
  // caller.
  if (code == BD_ERR_VIOLATIONS)
    bd_violation_show("");
  else if (code)
    err_raise(code);
}

// ---- Data structures dropped --------------------------------------------------------------

int16_t symb_link_structure(const bd_value *structure, const bd_value *object, uint32_t hit_class) {
  const bool flow = hit_class == R("rg_flux") || hit_class == R("rg_libelle");
  // The texts come in two groups of three, stores from 0 and flows from 3, each in the order
  // replace, already linked, unlink. Unlinking a flow therefore reads entry 3 + 2 = 5.
  const uint16_t base = flow ? 3 : 0;
  const uint32_t link = A(flow ? "flux" : "depot", "le_structure");
  if (!object || object->null1 || !link) return 0;
  auto text = [&](uint16_t entry) {
    char t[256] = "";
    env_table_string(t, sizeof t, SYMB_STRUCTURE_TEXTS, uint16_t(base + entry));
    return std::string(t);
  };
  const bool unlink = !structure || structure->null1;
  int16_t answer = 0;
  // The question is asked before the transaction begins, so a refusal leaves nothing open. Only
  // message box answer 3 goes on to the write, and an object without a current link is not asked
  // about.
  err_code code = err_protect([&] {
    bd_value current = read(object, link);
    if (!current.null1) {
      if (!unlink && current.h1() == structure->h1()) {
        fw_message_box("", text(1).c_str(), 3, 1, 0);
      } else if (fw_message_box("", text(unlink ? 2 : 0).c_str(), 2, 3, 3) != 3) {
        return;
      }
    }
    bd_tx_begin();
    if (unlink)
      write_null(object, link);
    else
      write_value(object, link, *structure);
    bd_tx_end();
    // Set only once the transaction has ended, so a write that fails at its end still gives 0.
    answer = 1;
  });
  if (code == BD_ERR_VIOLATIONS) return 0;
  if (code) err_raise(code);
  return answer;
}

int16_t symb_drop_structures(const symb_structures_drop *drop) {
  if (!drop || drop->kind != 0 || !drop->hit_rep || drop->hit_rep->null1) {
    env_beep();
    return 0;
  }
  const bd_value hit = *drop->hit_rep;
  const uint32_t cls = relation_of(hit);
  bd_value object;
  if (cls == R("rg_depot")) {
    object = read(&hit, A("rg_depot", "le_depot"));
  } else if (cls == R("rg_flux")) {
    object = read(&hit, A("rg_flux", "le_flux"));
  } else if (cls == R("rg_libelle")) {
    // A label has no flow of its own: the flow is reached through the flow representation it
    // belongs to.
    bd_value flow_rep = read(&hit, A("rg_libelle", "le_rg_flux"));
    if (!flow_rep.null1) object = read(&flow_rep, A("rg_flux", "le_flux"));
  }
  // Catches symbols of other classes as well as a label without a flow representation or a symbol
  // without its object.
  if (!cls || object.null1) {
    env_beep();
    return 0;
  }
  std::vector<bd_value> rows = drop->pane ? selected_rows(drop->pane) : std::vector<bd_value>{};
  HCURSOR saved = SetCursor(LoadCursor(0, IDC_WAIT));
  int16_t answer = 0;
  err_code code = err_protect([&] {
    for (const bd_value &structure : rows) {
      // Each structure has its own transaction and question, and the object holds a single link.
      // Dropping S1 then S2 on an unlinked store links S1, then asks whether S2 may replace it.
      int16_t r = symb_link_structure(&structure, &object, cls);
      if (!answer) answer = r;
    }
  });
  SetCursor(saved);
  if (code) err_raise(code);
  return answer;
}

void symb_list_palettes_bind_root(diag_doc_class *doc) {
  if (!doc || !doc->panes) return;
  static const diag_pane_drop_fn drops[] = {symb_drop_processes, symb_drop_stores, symb_drop_ext_entities,
                                            symb_drop_resources};
  if (doc->pane_count > SYMB_PANE_TOOLS) doc->panes[SYMB_PANE_TOOLS].handler = symb_tools_pane_handler;
  // The drops are indexed by distance from the first list pane, so the pane numbers must stay
  // consecutive and in the array's order: pane 6 takes drops[1], the stores. The second bound
  // covers documents with fewer panes.
  for (uint16_t i = SYMB_PANE_PROCESSES; i <= SYMB_PANE_RESOURCES && i < doc->pane_count; ++i) {
    diag_pane_descriptor &d = doc->panes[i];
    d.reference = DIAG_PANE_REF_ROOT;
    d.handler = symb_list_palette_handler;
    d.drop = drops[i - SYMB_PANE_PROCESSES];
  }
}
