// libFuzzer target: the report parameter file reader on any input (see
// params_entry.h), on a model of the program's own schema made once.
#include <unistd.h>

#include "base/env.h"
#include "base/err.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/pool.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "transfer/fuzz/params_entry.h"

// Runs each fuzz input through the shared params_input as a parameter file, on a schema and model
// built once per process. The first call of the entry function builds the static env: its
// constructor starts the modules, loads the schema, creates and selects an instance, links a
// project, a representation and a model in it, and reserves a scratch file. Later calls reuse that
// env and overwrite the file, while params_input makes a new record for each input. The destructor
// takes everything down at normal exit.
const pf_resource_set *zav_app_resources();

namespace {

// Answers 1 at once, so a message from the modfile code cannot hold up an unattended run.
int16_t no_box(const char *, const char *, int16_t, int16_t, int16_t) { return 1; }
void no_file_box(const char *) {}

struct env {
  std::string path;
  bd_value root;
  uint32_t instance = 0;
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
    modfile_box_proc = no_box;
    fic_error_box = no_file_box;
    instance = bd_call_db_create(schema_current_handle());
    bd_db_select(instance);
    bd_value project, represent;
    // Attributes are looked up by relation and name together, because a name such as le_projet
    // occurs in more than one relation.
    auto attr = [](const char *r, const char *a) { return schema_relation_attr_by_name(schema_relation_by_name(r), a); };
    auto set = [](bd_value o, uint32_t a, bd_value v) { bd_call_modifier(&o, a, &v); };
    bd_tx_begin();
    bd_call_ajouter(&project, schema_relation_by_name("projet"));
    bd_call_ajouter(&represent, schema_relation_by_name("represent"));
    bd_call_ajouter(&root, schema_relation_by_name("repres_zelmor"));
    uint32_t name = attr("represent", "nom");
    set(represent, name, bd_value_text(sc32(name, schema_col::ATTR::pmtype), "Model_1"));
    set(represent, attr("represent", "le_projet"), project);
    set(root, attr("repres_zelmor", "le_projet"), project);
    set(root, attr("repres_zelmor", "le_represent"), represent);
    bd_tx_end();
    // mkstemp replaces the X characters in place and creates the file. The descriptor is closed
    // because params_input opens the file again by its path.
    char tmpl[] = "/tmp/zav_fuzz_params_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) rpt_fuzz::finding("no scratch file");
    ::close(fd);
    path = tmpl;
  }
  // Everything the modules hold is given back at exit, so that the leak
  // check sees only what a run leaked.
  ~env() {
    ::unlink(path.c_str());
    // Instances go first, while the modules they were built on still run. An error raised here
    // stays inside the destructor, and the memory and environment modules are still shut down
    // after it.
    err_protect([] {
      while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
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
};

env &the_env() {
  static env e;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  env &e = the_env();
  return rpt_fuzz::params_input(e.path, data, size, e.root, e.instance);
}
