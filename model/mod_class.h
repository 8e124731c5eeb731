// The data flow model's classes: the class handlers that the function
// numbers of the meta-dictionary (the application's table, app_func.h)
// bind to the model's concepts and
// representations (processes, stores, external entities, flows, the process
// frame), the schema names they share, and the small data base helpers
// their rules use.
//
// Protocol. A class handler takes (occurrence or null, action record) and
// answers a short: nonzero for an action it handled (for a hit test:
// nonzero when hit), 0 otherwise. Action 1 (initialise) comes once per
// run after the set-up, with no occurrence: the class installs its rules
// as change watchers; action 2 (close) once at the end removes them.
// Concept classes answer 0 for what they do not handle; representation
// classes pass it to the box method on their drawing element's surf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/mm.h"
#include "db/bd.h"
#include "db/bd_watch.h"
#include "db/schema_set.h"
#include "platform/win.h"
#include "presentation/diag.h"

struct diag_context;

// The model's relations and the attributes its rules read, resolved in
// the current schema set by mod_schema_resolve (each class's action 1
// calls it; 0 where the schema has no such name).
struct mod_schema {
  uint32_t processus, depot, entite_extern, flux, diagramme, rep_graphique, repres_zelmor;
  uint32_t rg_proc, rg_depot, rg_ent_ext, rg_flux, rg_cadre_proc, pres_proc, pres_depot, pres_ent_ext;
  uint32_t comp_depot;
  // processus
  uint32_t p_id_num, p_id_alphanum, p_id_num_hier, p_id_alpha_hier, p_no_proc, p_est_eclate,
      p_est_externe, p_parent, p_children, p_diagramme, p_cadre, p_model, p_rg_proc, p_pres_diag,
      p_nom, p_alias, p_nom_code, p_regle_synchro;
  // pres_proc, rg_proc
  uint32_t pp_pres, pp_dudiag, pp_model, pp_rg_proc;
  uint32_t rp_processus, rp_pres, rp_rep, rp_model, rp_nb_dup;
  // diagramme, rep_graphique
  uint32_t d_nb_page, d_page, d_processus, d_model, d_no_rg;
  uint32_t g_surf, g_select, g_evidence, g_diagramme;
  // repres_zelmor
  uint32_t m_sep, m_context, m_no_depot, m_no_ent, m_no_flux, m_cproc_aff;
  uint32_t m_larg_depot, m_haut_depot, m_larg_ent, m_haut_ent;
  // rg_cadre_proc
  uint32_t f_rep, f_processus, f_model;
};
extern mod_schema mod_s;
void mod_schema_resolve();

// ---- Data base helpers ----------------------------------------------------------------

// The text of a text value (raw bytes of its handle); "" for NULL.
std::string mod_text_of(const bd_value &v);
// The text of an occurrence's attribute.
std::string mod_read_text(const bd_value *occ, uint32_t attr);
// Writes a text (NULL when null is set) unless the attribute already holds
// exactly that text.
void mod_write_text_if_changed(const bd_value *occ, uint32_t attr, const std::string &text, bool null = false);
// Writes a number unless the attribute already holds it.
void mod_write_number_if_changed(const bd_value *occ, uint32_t attr, int32_t value);
// The occurrences a link attribute reaches (a link slot or a reference).
std::vector<bd_value> mod_links(const bd_value *occ, uint32_t attr);
// The single occurrence a link reaches, NULL value when none.
bd_value mod_link(const bd_value *occ, uint32_t attr);
// The occurrence of a watcher's event.
inline bd_value mod_event_occ(bd_watch_event *e) { return e->walk->occurrence; }
// Whether a value is a live occurrence; whether two values are the same
// occurrence; whether a boolean value is true; an occurrence's relation
// (0 for NULL).
bool mod_alive(const bd_value &v);
bool mod_same(const bd_value &a, const bd_value &b);
bool mod_is_true(const bd_value &v);
uint32_t mod_relation_of(const bd_value &v);

// The movable handle of a dialog's state, kept as its 4-byte user data
// (0 before it is set and after it is freed).
mm_handle mod_dialog_state(HWND dialog);

// The wait cursor while it lives, the previous cursor back after.
struct mod_wait_cursor {
  HCURSOR previous = 0;
  mod_wait_cursor();
  ~mod_wait_cursor();
  mod_wait_cursor(const mod_wait_cursor &) = delete;
  mod_wait_cursor &operator=(const mod_wait_cursor &) = delete;
};
// The value of an attribute as it was before the pending changes (the
// value of a deleted occurrence's link as it stood).
bd_value mod_read_before(const bd_value *occ, uint32_t attr);

// The drawing element of a new representation: a rep_graphique of the
// model in the diagram with that surface (the presentation's creation
// program), returned.
bd_value mod_new_drawing_element(const bd_value *model, const bd_value *diagram, const geo_rect &surf);
// Deselects every representation of the diagram and selects the drawing
// element alone.
void mod_select_alone(const bd_value *diagram, const bd_value *element);
// The first key (identifying or unique collection) of the relation with a
// component on the attribute, or 0.
uint32_t mod_key_with(uint32_t relation, uint32_t attr);
// The geometry of an element's surf; 0 when it has none.
int16_t mod_surf_of(const bd_value *element, geo_rect *out);

// Sends action 21 (re-fit to the text) to each symbol of a representation
// relation in its own diagram context, when that context's settings have
// automatic fitting on (in the committing transaction).
void mod_refit_symbols(const std::vector<bd_value> &symbols, uint32_t relation, uint32_t element_attr);

// The watchers a class installs, removed together at its close.
struct mod_watch_set {
  std::vector<uint32_t> handles;
  void add(uint16_t flags, bd_watch_fn fn, const std::vector<uint32_t> &rels, const std::vector<uint32_t> &attrs);
  void clear();
};

// ---- The process frame ----------------------------------------------------------------

// The graphic method of rg_cadre_proc (function number 194).
int16_t obj_rg_cadre_proc(bd_value *occ, diag_action *action);
// Creates the frame of the diagram when it has a page layout, a process
// and that process no frame yet; called by the frame rule and directly
// (explosion). The rectangle covers the pages (pages x page size), 2000
// inside when both sides reach 5000.
void mod_frame_ensure(const bd_value *diagram);
// The frame rectangle for a layout (exposed for the tests).
geo_rect mod_frame_rect(int32_t pages_x, int32_t pages_y, int32_t page_w, int32_t page_h);
// Whether a context's diagram shows process frames (s_cproc_aff of its
// settings record).
bool mod_frames_shown(diag_context *ctx);
