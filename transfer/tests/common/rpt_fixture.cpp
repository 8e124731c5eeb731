/*
 * Builds and takes down, around each report test, the running program in small: the modules, the
 * schema, one data base instance and a three-occurrence model that the tests extend. SetUp works
 * inside err_protect, so a failing start ends as a failed assertion, and TearDown stops the
 * modules in the reverse of their starting order. The free functions turn schema names into the
 * numbers the data base calls take. Two members tie the ends together: started_ says whether there
 * is anything to stop, and handles_ is the count the leak check compares with.
 */
#include "transfer/tests/common/rpt_fixture.h"

#include <filesystem>
#include <fstream>

#include "base/env.h"
#include "base/fic.h"
#include "base/gfx.h"
#include "base/mm.h"
#include "base/pool.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/bd_group.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/testmode.h"

const pf_resource_set *zav_app_resources();

namespace rpt_test {

uint32_t rel(const char *relation) { return schema_relation_by_name(relation); }
uint32_t att(const char *relation, const char *attribute) {
  // The name is looked up inside its relation, since names such as "nom" and "le_projet" occur in
  // several relations, each with an attribute of its own.
  return schema_relation_attr_by_name(rel(relation), attribute);
}
uint32_t type_of(uint32_t attribute) { return sc32(attribute, schema_col::ATTR::pmtype); }
void set(bd_value occ, uint32_t attribute, bd_value v) { bd_call_modifier(&occ, attribute, &v); }
bd_value text_for(uint32_t attribute, const char *text) { return bd_value_text(type_of(attribute), text); }

std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> pstr(const std::string &s) {
  // The length takes one byte, so s may hold at most 255 bytes; "ab" gives 2, 'a', 'b'.
  std::vector<uint8_t> v{uint8_t(s.size())};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

void ReportTest::SetUp() {
  pf_harness_reset();
  pf_resources_set(zav_app_resources());
  pf_msgbox_log_clear();
  err_code code = err_protect([&] {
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
    // Set between the last module's start and the schema load: if loading or building the model
    // fails, TearDown still stops the modules.
    started_ = true;
    schema_set_load(1000, bd_proc_resolver, nullptr);
    // Counted after the schema load and before the instance is made, so the schema's handles are
    // not taken for leaks while the instance's are checked.
    handles_ = mm_stats_get().live_handles;
    instance_ = bd_call_db_create(schema_current_handle());
    bd_db_select(instance_);
    bd_tx_begin();
    bd_call_ajouter(&project_, rel("projet"));
    bd_call_ajouter(&represent_, rel("represent"));
    bd_call_ajouter(&root_, rel("repres_zelmor"));
    set(represent_, att("represent", "nom"), text_for(att("represent", "nom"), "Model_1"));
    set(represent_, att("represent", "le_projet"), project_);
    set(root_, att("repres_zelmor", "le_projet"), project_);
    set(root_, att("repres_zelmor", "le_represent"), represent_);
    bd_tx_end();
  });
  ASSERT_EQ(code, 0) << "the report's modules did not start";
}

bd_value ReportTest::user_field(const char *name, uint32_t concept_numero) {
  bd_value f;
  bd_call_ajouter(&f, rel("caracter_cplt"));
  set(f, att("caracter_cplt", "le_projet"), project_);
  set(f, att("caracter_cplt", "nom"), text_for(att("caracter_cplt", "nom"), name));
  const uint32_t no = att("caracter_cplt", "no_composante");
  const uint32_t t = type_of(no);
  set(f, no, bd_value_width(t) == 2 ? bd_value_u16(t, uint16_t(concept_numero)) : bd_value_u32(t, concept_numero));
  // Counts on through all tests of the run, so two fields of one project do not share a number.
  static uint16_t sequence = 0;
  set(f, att("caracter_cplt", "sequence"), bd_value_u16(type_of(att("caracter_cplt", "sequence")), ++sequence));
  return f;
}

void ReportTest::user_value(bd_value field, bd_value owner, const char *text) {
  bd_value v;
  bd_call_ajouter(&v, rel("val_car_cplt"));
  set(v, att("val_car_cplt", "le_projet"), project_);
  set(v, att("val_car_cplt", "le_caracter_cplt"), field);
  set(v, att("val_car_cplt", "le_choix"), owner);
  set(v, att("val_car_cplt", "valeur"), text_for(att("val_car_cplt", "valeur"), text));
}

std::string ReportTest::dir() {
  // Emptied on the first call only; later calls in the same test return the same directory with
  // its files kept. The ".stress" ending keeps the files of the two kinds of run apart.
  if (dir_.empty()) {
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::current_path().string() + "/rpt_test_files/" + t->test_suite_name() + "." + t->name() +
           (mm_stress_flags() ? ".stress" : "");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  return dir_;
}

void ReportTest::TearDown() {
  // Removed before the pump below, which could otherwise run a step left by the test.
  pf_harness_on_idle(nullptr);
  if (!started_) return;
  err_code code = err_protect([&] {
    pf_harness_pump();
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
    // Has to follow the destruction of the instances, whose handles count, and precede
    // mm_module_term.
    EXPECT_EQ(mm_stats_get().live_handles, handles_) << "handles leaked";
    pool_module_term();
    fic_module_term();
    gfx_term();
    fw_module_term();
    env_linebreak_term();
    txt_module_term();
    bd_group_term();
    schema_registry_term();
  });
  EXPECT_EQ(code, 0);
  mm_module_term();
  env_module_term();
  pf_harness_reset();
  pf_classes_reset();
  pf_resources_clear();
  // A failed test leaves its files for inspection.
  if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
}

}  // namespace rpt_test
