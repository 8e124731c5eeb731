// The entry functions of the transfer fuzz targets, shared by the
// libFuzzer programs (transfer/fuzz/xfer_*_fuzz.cpp) and the test that replays
// their corpus (transfer/tests/fuzz/): the import body on a transfer file
// under the default parameters (texts, point lists, coordinates, coded
// values with one of them filtered, keys, the single-record concepts) into
// a fresh model with its context process, and the parameter file reader
// with its kind check. After each input the model is gone and every
// handle and lock is given back; a committed import is checked with the
// index oracle. A finding aborts.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/stream.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "model/app_services.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import.h"
#include "transfer/xfer_params.h"
#include "transfer/xfer_window.h"

const pf_resource_set *zav_app_resources();
std::string bd_index_oracle_check();

namespace xfer_fuzz {

[[noreturn]] inline void finding(const char *what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

inline int16_t answer_box(const char *, const char *, int16_t, int16_t buttons) { return buttons == 3 ? 4 : 1; }
inline int16_t answer_modfile_box(const char *, const char *, int16_t, int16_t buttons, int16_t) {
  return buttons == 3 ? 4 : 1;
}
inline void no_file_box(const char *) {}

// The modules the import stands on, started once per process with the
// data flow schema; a scratch file for the inputs.
struct env {
  std::string path;
  uint64_t live = 0;
  env() {
    // The deterministic test mode: no display, the offscreen platform.
    pf_test_mode_set(true);
    pf_harness_reset();
    pf_resources_set(zav_app_resources());
    env_module_init();
    mm_module_init();
    schema_registry_init();
    bd_group_init();
    txt_module_init();
    env_linebreak_init();
    fw_module_init();
    gfx_init();
    fic_module_init();
    pool_module_init();
    schema_set_load(1000, bd_proc_resolver, nullptr);
    xfer_setup_schema_flags();
    fw_journal_box_answer = answer_box;
    modfile_box_proc = answer_modfile_box;
    fic_error_box = no_file_box;
    char tmpl[] = "/tmp/zav_xfer_fuzz_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) finding("no scratch file");
    ::close(fd);
    path = tmpl;
  }
  // Everything the modules hold is given back at exit, so that the leak
  // check sees only what a run leaked.
  ~env() {
    ::unlink(path.c_str());
    err_protect([] {
      while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
      app_services_term();
      pool_module_term();
      fic_module_term();
      gfx_term();
      fw_module_term();
      env_linebreak_term();
      txt_module_term();
      bd_group_term();
      schema_registry_term();
    });
    mm_module_term();
    env_module_term();
    pf_harness_reset();
  }
  void write(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) finding("cannot write the input");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  void begin() {
    if (bd_ws.instance) finding("an instance is current before the input");
    live = mm_stats_get().live_handles;
  }
  void end() {
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    app_services_term();
    if (mm_stats_get().live_handles != live) finding("handles leaked");
    if (mm_stats_get().pinned != 0) finding("blocks left pinned");
    if (bd_ws.depth != 0) finding("a transaction was left open");
  }
};

inline env &the_env() {
  static env e;
  return e;
}

inline uint32_t attr(const char *comp, const char *name) {
  return schema_relation_attr_by_name(schema_relation_by_name(comp), name);
}
inline void put(bd_value occ, uint32_t a, bd_value v) { bd_call_modifier(&occ, a, &v); }

// A model as File > New makes its data: project, representation, model,
// its context process numbered 0 and that process's diagram.
inline void new_model(bd_value *project, bd_value *model) {
  bd_db_select(bd_call_db_create(schema_current_handle()));
  bd_value represent, context, diagram;
  bd_tx_begin();
  bd_call_ajouter(project, schema_relation_by_name("projet"));
  bd_call_ajouter(&represent, schema_relation_by_name("represent"));
  bd_call_ajouter(model, schema_relation_by_name("repres_zelmor"));
  put(represent, attr("represent", "nom"), bd_value_text(sc32(attr("represent", "nom"), schema_col::ATTR::pmtype), "Model_1"));
  put(represent, attr("represent", "le_projet"), *project);
  put(*model, attr("repres_zelmor", "le_projet"), *project);
  put(*model, attr("repres_zelmor", "le_represent"), represent);
  bd_call_ajouter(&context, schema_relation_by_name("processus"));
  put(context, attr("processus", "le_repres_zelmor"), *model);
  put(context, attr("processus", "id_num_hier"),
      bd_value_text(sc32(attr("processus", "id_num_hier"), schema_col::ATTR::pmtype), ".0"));
  put(*model, attr("repres_zelmor", "le_processus_contex"), context);
  bd_call_ajouter(&diagram, schema_relation_by_name("diagramme"));
  put(diagram, attr("diagramme", "le_processus"), context);
  put(diagram, attr("diagramme", "le_repres_zelmor"), *model);
  bd_tx_end();
}

// The fixed parameters: the defaults, with the first coded value of the
// flows' kind of data left out.
inline mm_handle fixed_params() {
  mm_handle h = xfer_params_new(0);
  xfer_params p = xfer_get(h);
  for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
    xfer_concept c = xfer_concept_at(p.contents, i);
    for (int32_t j = 0, nd = c.descriptors ? tab_count(c.descriptors) : 0; j < nd; ++j) {
      xfer_descriptor d = xfer_descriptor_at(c.descriptors, j);
      if (!d.mappings || !tab_count(d.mappings)) continue;
      xfer_mapping m = xfer_mapping_at(d.mappings, tab_count(d.mappings) - 1);
      m.transferred = 0;
      tab_write(d.mappings, tab_count(d.mappings) - 1, &m, 1);
      return h;
    }
  }
  return h;
}

// The import of a transfer file into a fresh model.
inline int import_input(const uint8_t *data, size_t size) {
  env &e = the_env();
  e.write(data, size);
  e.begin();
  mm_handle h = 0;
  int16_t outcome = -1;
  err_code code = err_protect([&] {
    h = fixed_params();
    bd_value project, model;
    new_model(&project, &model);
    xfer_params p = xfer_get(h);
    p.project = project;
    p.model = model;
    xfer_put(h, p);
    stream_record log{};
    stream_open(&log, STREAM_NULL, 0, stream_none(), nullptr);
    fic_ref f = fic_new(e.path.c_str());
    err_code c = err_protect([&] { outcome = xfer_import_body(h, &f, &log, 0); });
    fic_free(&f);
    log.cls->close(&log, stream_out_none());
    if (c) err_raise(c);
  });
  if (code) finding("the import raised");
  if (xfer_import_active) finding("the import flag stayed set");
  if (outcome != XFER_IMPORT_ROLLED_BACK) {
    const std::string oracle = bd_index_oracle_check();
    if (!oracle.empty()) finding(("an index disagrees with the data: " + oracle).c_str());
  }
  err_protect([&] { xfer_params_free(h); });
  e.end();
  return 0;
}

// A transfer parameter file: the kind check and the body reader.
inline int params_input(const uint8_t *data, size_t size) {
  env &e = the_env();
  e.write(data, size);
  e.begin();
  mm_handle h = 0;
  err_code code = err_protect([&] {
    h = xfer_params_new(0);
    fic_ref f = fic_new(e.path.c_str());
    err_code c = err_protect([&] { xfer_params_read_file(&f, h); });
    fic_free(&f);
    if (c) err_raise(c);
  });
  if (code) finding("the parameter reader raised");
  err_protect([&] { xfer_params_free(h); });
  e.end();
  return 0;
}

}  // namespace xfer_fuzz
