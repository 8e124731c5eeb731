// The entry functions of the fuzz targets of the data base image and the
// model file, shared by the libFuzzer programs (db/fuzz/*_fuzz.cpp) and the
// test that replays their corpus (db/tests/fuzz/): each takes one input,
// runs the reader on it in a fresh instance of the mini schema and checks
// that nothing is left behind (instances, live and locked handles). A read
// that succeeded is checked with the index oracle first. A finding aborts.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/fic.h"
#include "base/mm.h"
#include "base/scramble.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/dbfile.h"
#include "db/modfile.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

const pf_resource_set *zav_mini_resources();
const pf_resource_set *zav_app_resources();
std::string bd_index_oracle_check();

namespace zav_fuzz {

[[noreturn]] inline void finding(const char *what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

inline int16_t no_box(const char *, const char *, int16_t, int16_t buttons, int16_t) {
  return buttons == 3 ? 4 : 1;   // No to the question, OK otherwise
}
inline void no_file_box(const char *) {}
// Answers the fixed password "fuzz".
inline int16_t fixed_prompt(HWND, bd_value *, const uint8_t *stored, uint16_t len, int16_t) {
  char pwd[] = "fuzz";
  txt_scramble(pwd);
  return len == 4 && std::memcmp(stored, pwd, 4) == 0;
}

// The engine on the mini schema, started once per process; a scratch file
// for the inputs.
struct env {
  std::string path;
  uint64_t live = 0;
  env() {
    pf_resources_set(zav_app_resources());
    pf_resources_add(zav_mini_resources());
    env_module_init();
    mm_module_init();
    schema_registry_init();
    bd_group_init();
    txt_module_init();
    env_linebreak_init();
    schema_set_load(1000, bd_proc_resolver, nullptr);
    modfile_box_proc = no_box;
    modfile_password_prompt_proc = fixed_prompt;
    fic_error_box = no_file_box;
    char tmpl[] = "/tmp/zav_fuzz_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) finding("no scratch file");
    ::close(fd);
    path = tmpl;
  }
  ~env() {
    ::unlink(path.c_str());
    env_linebreak_term();
    txt_module_term();
    bd_group_term();
    schema_registry_term();
    mm_module_term();
    env_module_term();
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
    modfile_rejected_db_reset();
    if (mm_stats_get().live_handles != live) finding("handles leaked");
    if (mm_stats_get().pinned != 0) finding("blocks left pinned");
  }
};

inline env &the_env() {
  static env e;
  return e;
}

inline void check_loaded() {
  if (!bd_index_oracle_check().empty()) finding("an index disagrees with the data");
}

// The image: dbfile_load into a fresh instance.
inline int image_input(const uint8_t *data, size_t size) {
  env &e = the_env();
  e.write(data, size);
  e.begin();
  bd_db_create(0);
  fic_ref f = fic_new(e.path.c_str());
  err_code code = err_protect([&] {
    fic_open(&f, FIC_READ);
    dbfile_load(&f, nullptr, nullptr);
  });
  err_protect([&] { fic_close(&f); });
  fic_free(&f);
  if (code == 0) check_loaded();
  else if (code != DBFILE_ERR_CORRUPT && code != BD_ERR_VIOLATIONS && code != MM_ERR_NO_MEMORY) finding("unexpected code");
  e.end();
  return 0;
}

// The model file: modfile_read with the model kinds and the APPL reader.
inline int model_input(const uint8_t *data, size_t size) {
  env &e = the_env();
  e.write(data, size);
  e.begin();
  fic_ref f = fic_new(e.path.c_str());
  uint32_t inst = 0;
  err_code code = err_protect([&] {
    inst = modfile_read(&f, 0, modfile_model_kinds, MODFILE_NAME_ZAV, modfile_appl_password_read, nullptr, nullptr);
  });
  fic_free(&f);
  if (code) finding("modfile_read raised");
  if (inst) {
    if (bd_ws.instance != inst) finding("the new instance is not current");
    check_loaded();
  } else if (!bd_instance_list().empty()) {
    finding("a refused read left an instance");
  }
  e.end();
  return 0;
}

// The password block: modfile_appl_password_read on the input as a
// section body.
inline int password_input(const uint8_t *data, size_t size) {
  env &e = the_env();
  e.write(data, size);
  e.begin();
  fic_ref f = fic_new(e.path.c_str());
  err_code code = err_protect([&] {
    fic_open(&f, FIC_READ);
    modfile_appl_password_read(&f, nullptr, uint32_t(size));
  });
  err_protect([&] { fic_close(&f); });
  fic_free(&f);
  if (code && code != DBFILE_ERR_CORRUPT) finding("unexpected code");
  e.end();
  return 0;
}

}  // namespace zav_fuzz
