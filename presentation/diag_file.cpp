// Opening, saving and closing models, and the contexts a model's reading
// builds and its destruction drops.
#include "presentation/diag_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val_date.h"
#include "db/modfile.h"
#include "db/modfile_release20.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/fw_texte.h"
#include "model/app_error.h"
#include "presentation/diag_access.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_context.h"
#include "presentation/diag_defaults.h"
#include "presentation/diag_print.h"

using namespace schema_col;

namespace {

constexpr uint16_t SAVE_QUESTION = 9009;
constexpr uint16_t MODEL_FILE_TYPES = 22550;

struct file_element {
  uint32_t model;
  uint32_t file;  // the file object's block (fic_object::own)
};

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }

using diag_access::read;
using diag_access::type_of;
using diag_access::write;
uint32_t attr_of(const char *relation, const char *name) { return diag_access::attr(relation, name); }

std::vector<mm_handle> model_contexts(uint32_t model) {
  std::vector<mm_handle> out;
  for (mm_handle h : diag_context_list())
    if (at(h)->model == model) out.push_back(h);
  return out;
}

// The diagrams of the current instance, in scan order.
std::vector<bd_value> diagrams() {
  std::vector<bd_value> out;
  uint32_t comp = diag_schema.entity[0];
  if (!comp || !bd_rel_area) return out;
  mm_handle table = *bd_rel_occ_table(comp);
  if (!table) return out;
  int32_t n = tab_count(table);
  std::vector<mm_handle> occs(static_cast<size_t>(n));
  if (n) tab_read(table, 0, occs.data(), n);
  for (mm_handle occ : occs) {
    if (!occ) continue;
    bd_value v = bd_value_occ(occ);
    if (bd_occ_state(&v) == 1) out.push_back(v);
  }
  return out;
}

// The instance's change counter (the instance is selected for the read).
uint32_t change_counter(uint32_t model) {
  uint32_t previous = bd_db_current();
  if (previous != model) bd_db_select(model);
  uint32_t n = bd_ws.change_counter;
  if (previous != model && previous) bd_db_select(previous);
  return n;
}

// The wait cursor for a scope; the previous cursor comes back at its end.
class wait_cursor {
 public:
  wait_cursor() {
    cursor_get(&previous_);
    cursor_set(&fw_cursor_wait);
  }
  ~wait_cursor() { cursor_set(&previous_); }
  wait_cursor(const wait_cursor &) = delete;
  wait_cursor &operator=(const wait_cursor &) = delete;

 private:
  HCURSOR previous_ = 0;
};

// The reference of a file object kept in the table by its block.
fic_ref file_of(uint32_t block) {
  void **slot = mm_lock(block, 0);
  mm_unlock(block, 0);  // the object stays locked for its life
  return slot;
}

// Drops the contexts appended to the table after its first mark entries
// (a read that failed after its watcher built some).
void contexts_rollback(int32_t mark) {
  std::vector<mm_handle> all = diag_context_list();
  for (size_t i = all.size(); i-- > size_t(mark);) {
    bd_value diagram = at(all[i])->diagram;
    diag_context_close_window(all[i], 1);
    diag_context_drop(&diagram);
  }
}

int32_t context_count() { return diag_contexts ? tab_count(diag_contexts) : 0; }

// Reads one model file: the model-file element and the stamped contexts of
// a model read; a refused file leaves no instance, context or window.
uint32_t read_model_file(fic_ref *f, diag_doc_class *doc) {
  int32_t mark = context_count();
  uint32_t model = 0;
  err_code code;
  {
    wait_cursor wait;
    code = err_protect([&] {
      // Models of release 2.0 are renumbered and repaired as they load.
      modfile_context ctx;
      ctx.callback = doc->converter ? *doc->converter : modfile_release20_hook;
      const uint16_t *kinds = doc->file_kinds[DIAG_FILES_MODEL_KINDS];
      model = modfile_read(f, doc->schema_set, kinds ? kinds : modfile_model_kinds, MODFILE_NAME_ZAV,
                           modfile_appl_password_read, nullptr, &ctx);
      if (model) {
        diag_model_file_add(model, *f);
        *f = nullptr;
        diag_load_model_contexts(model);
      }
    });
    if (code && model) {
      // The contexts are built as the model's windows open: a failure there
      // leaves the model as if it had not been read.
      uint32_t m = model;
      model = 0;
      err_protect([&] { diag_model_file_drop(m); });
      err_protect([&] { bd_call_db_destroy(m); });
    }
    if (!model) {
      if (*f) fic_free(f);
      contexts_rollback(mark);
    }
    modfile_rejected_db_reset();
  }
  if (code) err_raise(code);
  return model;
}

// The pos and pos_etat of the context's diagram from its window, in the
// open transaction.
void write_place(mm_handle h) {
  diag_context *c = at(h);
  if (!c->window) return;
  geo_rect r{};
  int16_t state = 0;
  fw_get_rect(c->window, 0, &r, &state);
  uint32_t pos = diag_schema.attr[DIAG_A_POS], pos_etat = diag_schema.attr[DIAG_A_POS_ETAT];
  bd_value diagram = at(h)->diagram;
  bd_value v;
  v.domain = type_of(pos);
  v.null1 = 0;
  std::memcpy(v.data1, &r, sizeof r);
  write(diagram, pos, v);
  write(diagram, pos_etat, bd_value_u16(type_of(pos_etat), uint16_t(state)));
}

// The bytes of a CODE value: its handle holds them and a NUL.
mm_handle code_handle(const bd_value &v) { return v.null1 ? 0 : v.h1(); }

int16_t close_one(mm_handle h);

}  // namespace

// ---- The model-file table -------------------------------------------------------------

void diag_model_file_add(uint32_t model, fic_ref file) {
  file_element e{model, fic_obj(&file)->own};
  tab_insert(diag_model_files, -1, &e, 1);
}

int16_t diag_model_file_find(uint32_t model, int32_t *index, fic_ref *file) {
  int32_t i = 0;
  if (!diag_model_files || !tab_find_field(diag_model_files, &model, &i, 0, 0, 4)) return 0;
  file_element e{};
  tab_read(diag_model_files, i, &e, 1);
  if (index) *index = i;
  if (file) *file = file_of(e.file);
  return 1;
}

void diag_model_file_drop(uint32_t model) {
  int32_t i = 0;
  fic_ref f = nullptr;
  if (!diag_model_file_find(model, &i, &f)) return;
  tab_delete(diag_model_files, i, 1);
  fic_close(&f);
  fic_free(&f);
}

// ---- Contexts of a model -----------------------------------------------------------------

void diag_stamp_model_contexts(uint32_t model) {
  uint32_t previous = bd_db_current();
  bd_db_select(model);
  err_code code = err_protect([&] {
    uint32_t counter = bd_ws.change_counter;
    for (const bd_value &d : diagrams()) {
      mm_handle h = diag_context_ensure(&d);
      at(h)->saved_changes = counter;
    }
  });
  if (previous && previous != model) bd_db_select(previous);
  if (code) err_raise(code);
}

void diag_load_model_contexts(uint32_t model) {
  bd_db_select(model);
  bd_call_event(BD_HOOK_LOG_RESET);
  diag_stamp_model_contexts(model);
}

namespace {

bd_db_destroy_fn g_previous_destroy = nullptr;

}  // namespace

void diag_instance_closing(uint32_t model) {
  uint32_t previous = bd_db_current();
  err_code code = err_protect([&] {
    bd_db_select(model);
    for (mm_handle h : model_contexts(model)) diag_context_close_window(h, 0);
    // The model's component category table and browsers go with it.
    diag_category_table_release(model);
    for (mm_handle h : model_contexts(model)) {
      bd_value diagram = at(h)->diagram;
      diag_context_drop(&diagram);
    }
    // A model destroyed otherwise than by its close (printed models, the
    // program's end) leaves no file element that a later instance of the
    // same id would find.
    diag_model_file_drop(model);
  });
  if (previous && previous != model) bd_db_select(previous);
  if (g_previous_destroy) g_previous_destroy(model);
  if (code) err_raise(code);
  if (HWND w = fw_find_kind(FW_KIND_DOCUMENT)) {
    mm_handle h = diag_context_of_window(w);
    if (h && at(h)->model && at(h)->model != modfile_rejected_db) bd_db_select(at(h)->model);
  }
}

void diag_instance_hook_install() {
  bd_hook_install_as<bd_db_destroy_fn>(BD_HOOK_DB_DESTROY, diag_instance_closing, &g_previous_destroy);
}

void diag_instance_hook_remove() {
  bd_hook_remove_as<bd_db_destroy_fn>(BD_HOOK_DB_DESTROY, diag_instance_closing);
  g_previous_destroy = nullptr;
}

int16_t diag_current_model(int16_t, bd_value *out) {
  if (!fw_registry) return 0;
  int32_t n = tab_count(fw_registry);
  std::vector<HWND> windows(static_cast<size_t>(n));
  if (n) tab_read(fw_registry, 0, windows.data(), n);
  for (HWND w : windows) {
    for (HWND a = w; a; a = fw_get_parent(a)) {
      int16_t kind = 0;
      if (!fw_find_record(a) || fw_get_kind(a, &kind) != FW_KIND_DOCUMENT) continue;
      mm_handle h = diag_context_of_window(a);
      if (!h) break;
      if (out) *out = at(h)->root;
      return 1;
    }
  }
  return 0;
}

// ---- Opening ---------------------------------------------------------------------------------

uint32_t diag_open_model_command() {
  diag_require_window_slot();
  const uint16_t lists[] = {MODEL_FILE_TYPES, 0};
  mm_handle exts = 0;
  uint16_t n = 0;
  modfile_strings_new(lists, &exts, &n);
  fic_ref f = nullptr;
  uint32_t model = 0;
  err_code code = err_protect([&] {
    const mm_handle *handles = static_cast<const mm_handle *>(mm_deref(exts, 0));
    std::vector<mm_handle> copy(handles, handles + n);
    if (!filedlg_open_prefix(&f, "", int16_t(n), copy.data())) return;
    model = read_model_file(&f, diag_doc);
  });
  if (f) fic_free(&f);
  modfile_strings_free(exts);
  if (code) err_raise(code);
  if (model && diag_doc) {
    // Panes that list the model's contents are shown again so that their
    // lists follow the new model (with the panes' table).
  }
  return model;
}

int16_t diag_open_documents(int16_t code, fm_file_list *files, diag_doc_class *doc) {
  int16_t count = 0;
  err_code e = err_protect([&] {
    if (!files || files->count <= 0) return;
    fic_name_list list{uint16_t(files->count), const_cast<const char **>(files->names)};
    fic_ref f = nullptr;
    while (fic_open_first_existing(&list, &f)) {
      uint32_t model = read_model_file(&f, doc);
      if (!model) continue;
      ++count;
      if (code == FM_IMPRIMER_DOCUMENT) {
        // The model's diagrams go to the printer in one job, each with its
        // own format; the model is then destroyed at once, its contexts
        // dropped by hook 37.
        err_code printed = err_protect([&] { diag_print_model(model); });
        if (printed) app_report_error(printed);
        diag_model_file_drop(model);
        bd_call_db_destroy(model);
      }
    }
  });
  if (e) app_report_error(e);
  return count;
}

// ---- Saving ----------------------------------------------------------------------------------

void diag_model_title(char *out, uint16_t size, mm_handle h) {
  bd_value project = at(h)->project, represent = at(h)->represent;
  bd_value a = read(project, attr_of("projet", "nom"));
  bd_value b = read(represent, attr_of("represent", "nom"));
  bd_value c = read(represent, attr_of("represent", "version"));
  txt_format(out, size, "^0 ^1 ^2", &a, &b, &c);
}

int16_t diag_model_modified(mm_handle h) {
  diag_context *c = at(h);
  return change_counter(c->model) != c->saved_changes ? 1 : 0;
}

int16_t diag_check_save_password(mm_handle ctx) {
  uint32_t model = at(ctx)->model;
  std::vector<mm_handle> list = model_contexts(model);
  mm_handle first = list.empty() ? ctx : list.front();
  bd_db_select(model);
  bd_value root = at(first)->root;
  bd_value once = read(root, attr_of("repres_zelmor", "mp_prem_sauve"));
  bool first_only = once.null1 || bd_rd16(once.data1, 0) != 0;
  if (first_only && (at(first)->flags & DIAG_CTX_PASSWORD)) return 1;
  bd_value stored = read(root, attr_of("repres_zelmor", "mot_passe_maj"));
  mm_handle bytes = code_handle(stored);
  if (!bytes) return 1;
  uint32_t size = mm_size(bytes);
  std::string text(static_cast<const char *>(mm_deref(bytes, 0)), size ? size - 1 : 0);
  HWND parent = at(first)->desktop ? at(first)->desktop : fw_desktop;
  if (!modfile_password_prompt_proc(parent, nullptr, reinterpret_cast<const uint8_t *>(text.data()),
                                    uint16_t(text.size()), MODFILE_PROMPT_SAVE))
    return 0;
  // The flags of the model's contexts agree: a context built later copies
  // them from another of the model.
  for (mm_handle h : model_contexts(model)) at(h)->flags |= DIAG_CTX_PASSWORD;
  return 1;
}

int16_t diag_save_model(mm_handle h, int16_t save_as) {
  uint32_t model = at(h)->model;
  bd_db_select(model);
  fic_ref f = nullptr;
  int32_t index = 0;
  bool has_file = diag_model_file_find(model, &index, &f);
  if (!has_file || save_as) {
    char name[FILEDLG_NAME_SIZE] = {};
    if (has_file) {
      fic_name_part(&f, name, sizeof name);
    } else {
      bd_value nom = read(at(h)->represent, attr_of("represent", "nom"));
      if (!nom.null1) bd_value_to_text(name, &nom, 0);
    }
    mm_handle ext = fic_default_ext(MODEL_FILE_TYPES);
    fic_ref chosen = nullptr;
    int16_t ok = 0;
    err_code code = err_protect([&] { ok = filedlg_save_as(&chosen, "", name, ext); });
    fic_ext_free(ext);
    if (code) err_raise(code);
    if (!ok) return DIAG_NOT_SAVED;
    diag_model_file_drop(model);
    diag_model_file_add(model, chosen);
    diag_model_file_find(model, &index, &f);
  }
  bd_db_select(model);
  wait_cursor wait;
  // The save itself: the modification count, the date and the windows'
  // places, kept out of the undo log.
  bd_tx_begin();
  if (!(at(h)->flags & DIAG_CTX_COUNTED) && diag_model_modified(h)) {
    at(h)->flags |= DIAG_CTX_COUNTED;
    uint32_t a = attr_of("repres_zelmor", "nb_modif");
    bd_value root = at(h)->root;
    bd_value n = read(root, a);
    uint32_t count = n.null1 ? 0 : bd_rd32(n.data1, 0);
    write(root, a, bd_value_u32(type_of(a), count + 1));
  }
  bd_value represent = at(h)->represent;
  diag_stamp_date(&represent, attr_of("represent", "date_modif"), 0);
  diag_store_window_places(model);
  bd_tx_end();
  bd_call_event(BD_HOOK_LOG_RESET);
  bd_value root = at(h)->root;
  bd_value open_password = read(root, attr_of("repres_zelmor", "mot_passe_lec"));
  mm_handle pwd = code_handle(open_password);
  int16_t written = modfile_write(&f, MODFILE_KIND_MODEL, modfile_appl_password_write, pwd ? &pwd : nullptr,
                                  nullptr);
  // The write puts a new file object in place of the old one.
  file_element e{model, fic_obj(&f)->own};
  tab_write(diag_model_files, index, &e, 1);
  if (!written) return DIAG_NOT_SAVED;
  diag_stamp_model_contexts(model);
  return DIAG_SAVED;
}

void diag_store_window_places(uint32_t model) {
  for (mm_handle c : model_contexts(model)) write_place(c);
}

// ---- Closing ----------------------------------------------------------------------------------

void diag_flush_model_texts(uint32_t model) {
  if (!fw_registry) return;
  int32_t n = tab_count(fw_registry);
  std::vector<HWND> windows(static_cast<size_t>(n));
  if (n) tab_read(fw_registry, 0, windows.data(), n);
  for (HWND w : windows) {
    int16_t kind = 0;
    if (!fw_find_record(w) || fw_get_kind(w, &kind) != FW_KIND_DOCUMENT) continue;
    mm_handle h = diag_context_of_window(w);
    if (!h || at(h)->model != model || !texte_is_open(w)) continue;
    fm_message m = fm_make(FM_FLUSH_TEXTE);
    fw_send(w, &m);
  }
}

namespace {

// Asks the framework children of the context's window to close.
int16_t children_close(mm_handle h) {
  HWND w = at(h)->window;
  if (!w) return 1;
  fm_message m = fm_make(FM_FERMER);
  return fw_send_to_children(w, &m, 0);
}

int16_t close_one(mm_handle handle) {
  diag_context_hold ctx(handle);
  if (!children_close(handle)) return 0;
  uint32_t model = ctx.get()->model;
  bd_db_select(model);
  int16_t answer = 4;  // No: close without saving
  if (diag_model_modified(handle)) {
    char title[256] = {}, question[256] = {}, text[512] = {};
    diag_model_title(title, sizeof title, handle);
    env_load_string(question, sizeof question, SAVE_QUESTION);
    txt_format(text, sizeof text, question, title);
    answer = fw_message_box("", text, 2, 4, 3);
    if (answer == 3) answer = diag_check_save_password(handle) ? diag_save_model(handle, 0) : DIAG_NOT_SAVED;
  }
  if (answer == DIAG_NOT_SAVED) return 0;
  wait_cursor wait;
  // The panes are unbound from the model once they are bound to one.
  diag_model_file_drop(model);
  bd_call_db_destroy(model);
  return 1;
}

}  // namespace

int16_t diag_close_model(mm_handle ctx) {
  if (ctx) return close_one(ctx);
  // Closing a model destroys its instance: the walk goes over a copy of the
  // instance list and skips those gone meanwhile.
  std::vector<uint32_t> instances = bd_instance_list();
  for (uint32_t model : instances) {
    const std::vector<uint32_t> &now = bd_instance_list();
    if (std::find(now.begin(), now.end(), model) == now.end()) continue;
    std::vector<mm_handle> list = model_contexts(model);
    if (list.empty()) continue;
    bd_db_select(model);
    diag_flush_model_texts(model);
    mm_handle chosen = list.back();
    for (mm_handle h : model_contexts(model)) {
      if (!at(h)->window) continue;
      if (!children_close(h)) return 0;
      chosen = h;
    }
    if (!close_one(chosen)) return 0;
  }
  return 1;
}
