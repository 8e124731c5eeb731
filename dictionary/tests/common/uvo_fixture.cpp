/*
 * Prepares the state that the dictionary tests share and answers message boxes for them. SetUp
 * installs the class procedure resolver before the base set up runs, because that is when the
 * procedures get their start request, then registers an idle callback and commits the project that
 * later structures and components belong to. The callback stores the text of a message box and
 * presses the answer key, so a test under way is not held up by it.
 */
#include "dictionary/tests/common/uvo_fixture.h"

#include "base/tab.h"
#include "db/bd_report.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_func.h"
#include "model/app_services.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace uvo_test {

namespace {

// The dictionary's class procedures from the application's table (the
// notation's fixture binds the rest).
schema_proc dictionary_classes(uint16_t number) {
  switch (number) {
    case 153: case 154: case 156: case 157: case 158: case 160: case 164: case 170: case 177: case 183:
    case 207: case 210: case 211: case 212:
      return app_resolve_function_number(number);
    default:
      return nullptr;
  }
}

}  // namespace

void UvoTest::SetUp() {
  extra_resolver = dictionary_classes;
  SymbTest::SetUp();
  pf_harness_on_idle([this] {
    HWND box = GetActiveWindow();
    mm_handle r = box ? fw_find_record(box) : 0;
    if (!r) return false;
    {
      fw_record_lock l(r);
      // Slot 0 is read as a message box block below, so windows of another template must be turned
      // away first.
      if (l->template_id != 50) return false;
    }
    fw_message_box_block *b = nullptr;
    fw_get_user_data(box, 0, sizeof b, &b);
    boxes_.push_back(b && b->text ? b->text : "");
    pf_harness_key(answer_key_);
    return true;
  });
  ASSERT_EQ(commit([&] { bd_call_ajouter(&project_, rel("projet")); }), 0);
}

void UvoTest::TearDown() {
  // The services' kept programs (the sequence rule's) go before the leak check.
  app_services_term();
  extra_resolver = nullptr;
  SymbTest::TearDown();
}

bd_value UvoTest::structure(const char *name_text, const bd_value *project) {
  bd_value s, n = txt(uvo_ss.s_nom, name_text);
  EXPECT_EQ(uvo_structure_create(project ? project : &project_, &n, &s), 1) << name_text;
  bd_value_data_release(&n);
  return s;
}

bd_value UvoTest::component(const bd_value &node, const char *name_text, uint16_t category, uint16_t sequence) {
  bd_value c, n = name(name_text);
  EXPECT_EQ(uvo_structure_add_component(&project_, &node, sequence, &n, category, &c), 1) << name_text;
  bd_value_data_release(&n);
  return c;
}

std::string UvoTest::path(const bd_value &node) {
  bd_value v = get(node, uvo_ss.n_nom_hierar);
  if (v.null1) return "NULL";
  std::string s = mod_text_of(v);
  for (char &ch : s)
    if (ch == '\x7F') ch = '|';
  return s;
}

std::string UvoTest::str(const bd_value &occ, uint32_t attr) {
  bd_value v = get(occ, attr);
  return v.null1 ? "NULL" : mod_text_of(v);
}

std::string UvoTest::violations() {
  std::string out;
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    // An attribute code of 0 gives an empty name, so the entry then has a blank before its
    // semicolon.
    out += std::to_string(v.code) + " " + sc_str(v.relation, schema_col::COMP::nom) + " " +
           (v.attr ? sc_str(v.attr, schema_col::ATTR::nom) : "") + "; ";
  }
  return out;
}

int32_t UvoTest::count(uint32_t relation) {
  int32_t n = 0;
  mm_handle table = *bd_rel_occ_table(relation);
  // A relation without a table counts as zero occurrences.
  if (!table) return 0;
  for (uint32_t i = 0, e = tab_count(table); i < e; ++i) {
    mm_handle h = 0;
    tab_read(table, i, &h, 1);
    bd_value v = bd_value_occ(h);
    // The table's size is not the answer, since entries in another state than 1 are skipped.
    if (bd_occ_state(&v) == 1) ++n;
  }
  return n;
}

}  // namespace uvo_test
