// File > New: a new data base instance with its project (copied from the
// current model's, or a new empty one), its representation, presentation
// root, context process and main diagram, made in one transaction whose
// commit gives them their defaults; the main diagram's window then opens.
#include "model/app_file.h"

#include <cstring>

#include "base/env.h"
#include "base/err.h"
#include "base/tab.h"
#include "db/bd_copy.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_cursor.h"
#include "framework/fw_registry.h"
#include "presentation/diag_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "repository/repo_module.h"

using diag_access::attr;
using diag_access::read;
using diag_access::type_of;
using diag_access::write;

namespace {

constexpr uint16_t LIST_CONTEXT_PROCESS = 22103;

uint32_t rel(const char *name) { return schema_relation_by_name(name); }

bd_value add(const char *relation) {
  bd_value occ;
  bd_call_ajouter(&occ, rel(relation));
  return occ;
}

std::string list_text(uint16_t list, uint16_t entry) {
  char buf[256] = "";
  env_table_string(buf, sizeof buf, list, entry);
  return buf;
}

// The first occurrence of the relation in the current instance, NULL when
// it has none.
bd_value first_of(uint32_t relation) {
  mm_handle table = *bd_rel_occ_table(relation);
  int32_t n = table ? tab_count(table) : 0;
  for (int32_t i = 0; i < n; ++i) {
    mm_handle h = 0;
    tab_read(table, i, &h, 1);
    bd_value occ = bd_value_occ(h);
    if (h && bd_occ_state(&occ) == 1) return occ;
  }
  return bd_value{};
}

// The first occurrence linked through the attribute (stored or kept from
// the other side), NULL when none is.
bd_value linked(const bd_value &occ, uint32_t attribute) {
  bd_value out{};
  if (!attribute || occ.null1) return out;
  bd_link_cursor c;
  bd_value other;
  if (bd_link_open(&c, 0, &occ, attribute, &other)) {
    if (bd_link_next(&c)) out = other;
    bd_link_close(&c);
  }
  return out;
}

}  // namespace

void diag_new_model_project(bd_value *out, uint32_t source) {
  uint32_t target = bd_db_current();
  uint32_t projet = rel("projet");
  // An open repository gives its project to every new model.
  if (uint32_t repository = repo_open_repository_db()) source = repository;
  if (!source) {
    *out = add("projet");
    return;
  }
  bd_copy_context copy;
  err_code code = err_protect([&] {
    bd_db_select(source);
    bd_copy_map_init(&copy, source, target, 0, 0);
    bd_copy_register_all(&copy, projet, 0);
    bd_copy_mark_axu(&copy);
    bd_db_select(target);
    bd_copy_run(&copy);
  });
  // The marks of both instances are the engine's until here.
  bd_copy_map_free(&copy);
  bd_db_select(target);
  if (code) err_raise(code);
  if (copy.failed) err_raise(BD_ERR_GENERAL);  // the copy stopped: the transaction rolls back
  *out = first_of(projet);
  if (out->null1) *out = add("projet");
}

void diag_new_represent(bd_value *out, const bd_value &project) {
  *out = add("represent");
  write(*out, attr("represent", "le_projet"), project);
  // The presentation's default font: Helv, 8 points, plain.
  uint32_t font = attr("represent", "fonte_not");
  if (!font) return;
  const char face[] = "Helv";
  const uint16_t size = 8, style = 0;
  mm_handle text = 0;
  env_handle_from_bytes(&text, face, sizeof face);
  bd_value v;
  v.domain = type_of(font);
  v.null1 = 0;
  std::memcpy(v.data1, &text, 4);
  std::memcpy(v.data1 + 4, &size, 2);
  std::memcpy(v.data1 + 6, &style, 2);
  write(*out, font, v);
}

void app_activate_model_window(const bd_value &model) {
  bd_value process = linked(model, attr("repres_zelmor", "le_processus_contex"));
  if (process.null1) return;
  bd_value diagram = linked(process, attr("processus", "le_diagramme"));
  if (diagram.null1) return;
  mm_handle h = diag_context_find(&diagram);
  if (!h) return;
  HWND window = static_cast<diag_context *>(mm_deref(h, 0))->window;
  if (!window) return;
  fm_message activate = fm_make(FM_ACTIVER);
  fw_send(window, &activate);
}

uint32_t app_new_model() {
  diag_require_window_slot();
  HCURSOR previous = 0;
  cursor_get(&previous);
  cursor_set(&fw_cursor_wait);
  uint32_t instance = 0;
  err_code code = err_protect([&] {
    bd_loaded = 0;
    uint32_t noted = bd_db_current();
    instance = bd_call_db_create(diag_doc && diag_doc->schema_set ? diag_doc->schema_set : schema_current_handle());
    bd_db_select(instance);
    bd_value root;
    bd_tx_begin();
    bd_value project;
    diag_new_model_project(&project, noted);
    bd_value represent;
    diag_new_represent(&represent, project);
    root = add("repres_zelmor");
    write(root, attr("repres_zelmor", "le_projet"), project);
    write(root, attr("repres_zelmor", "le_represent"), represent);
    // The context process, numbered "0", named "Context", exploded into
    // the main diagram.
    bd_value process = add("processus");
    write(process, attr("processus", "le_repres_zelmor"), root);
    uint32_t id_num = attr("processus", "id_num");
    write(process, id_num,
          bd_value_u16(type_of(id_num), uint16_t(std::strtoul(list_text(LIST_CONTEXT_PROCESS, 0).c_str(), nullptr, 10))));
    uint32_t id_alphanum = attr("processus", "id_alphanum");
    write(process, id_alphanum, bd_value_text(type_of(id_alphanum), list_text(LIST_CONTEXT_PROCESS, 1).c_str()));
    uint32_t eclate = attr("processus", "est_eclate"), no_proc = attr("processus", "no_proc");
    write(process, eclate, bd_value_u16(type_of(eclate), 1));
    write(process, no_proc, bd_value_u16(type_of(no_proc), 1));
    bd_value diagram = add("diagramme");
    write(diagram, attr("diagramme", "le_processus"), process);
    write(diagram, attr("diagramme", "le_repres_zelmor"), root);
    uint32_t no_rg = attr("diagramme", "no_rg");
    if (no_rg) write(diagram, no_rg, bd_value_u32(type_of(no_rg), 0));
    write(root, attr("repres_zelmor", "le_processus_contex"), process);
    bd_db_select(instance);
    bd_tx_end();
    app_activate_model_window(root);
    diag_load_model_contexts(instance);
  });
  cursor_set(&previous);
  if (code) err_raise(code);
  return instance;
}
