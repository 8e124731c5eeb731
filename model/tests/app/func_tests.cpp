// The function-number table: every number of the shipped procedure table
// bound once, by kind, and the least forms of the numbers whose routines
// come later.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/val.h"
#include "db/bd_procs.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "model/app_func.h"
#include "model/app_services.h"
#include "model/mod_qualifier.h"
#include "model/mod_pages.h"
#include "model/mod_screens.h"
#include "model/tests/common/app_fixture.h"
#include "presentation/diag.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "notation/symb_commands.h"
#include "notation/symb_prefs.h"

using namespace schema_col;

namespace app_test {
namespace {

// Checks the table that turns a function number into a routine, from three sides: the numbers'
// bounds and expected routines, agreement with the engine's and the screen engine's own resolvers,
// and the procedure records of the loaded schema. The routines have differing signatures, so P
// casts each to the common schema_proc type, which lets pointers be compared; a pointer must be
// cast back before it is called. The last tests run the "not available" routines and read the
// boxes recorded by the fixture.
template <class F> schema_proc P(F *fn) { return reinterpret_cast<schema_proc>(fn); }

class FuncTest : public AppTest {};

TEST_F(FuncTest, NumbersAboveTheTableResolveToNothingAndUnboundOnesToTheNullRoutine) {
  // 214 already lies past the end, so the lookup gives null; 62 lies inside but has no routine of
  // its own, so it gives a callable that returns 0. Callers can therefore take null to mean out of
  // range.
  EXPECT_EQ(app_resolve_function_number(214), nullptr);
  EXPECT_EQ(app_resolve_function_number(65535), nullptr);
  EXPECT_EQ(app_resolve_function_number(62), P(app_no_function));
  EXPECT_EQ(reinterpret_cast<int16_t (*)()>(app_resolve_function_number(62))(), 0);
  for (uint16_t n = 0; n < APP_FUNCTION_COUNT; ++n)
    EXPECT_NE(app_resolve_function_number(n), nullptr) << "number " << n;
}

// The engine's resolver and the table agree on every number the engine
// binds (the value types, the occurrence comparison, the relation text).
TEST_F(FuncTest, ValueTypeEntriesAreTheEnginesRoutines) {
  // Numbers the engine leaves unbound are skipped, so without this count the loop would pass even
  // if the engine's resolver returned null throughout.
  int checked = 0;
  for (uint16_t n = 0; n < APP_FUNCTION_COUNT; ++n)
    if (schema_proc p = bd_proc_resolver(n)) {
      EXPECT_EQ(app_resolve_function_number(n), p) << "number " << n;
      ++checked;
    }
  EXPECT_GT(checked, 60);
}

TEST_F(FuncTest, LaterPagesOperationsFormattersAndClassesHaveTheirLeastForms) {
  struct row {
    uint16_t number;
    schema_proc routine;
    app_function_kind kind;
  } rows[] = {
      {83, P(ecran_page_exec), app_function_kind::page},
      {151, P(ecran_page_exec), app_function_kind::page},
      {130, P(ecran_page_exec), app_function_kind::page},
      {63, P(ecran_rechercher), app_function_kind::group_op},
      {113, P(ecran_processus), app_function_kind::group_op},
      {122, P(type_bout), app_function_kind::text},
      {150, P(p3_flux_exe), app_function_kind::page},
      {111, P(proc_id_valid_car), app_function_kind::character},
      {178, P(obj_qualificatif), app_function_kind::class_proc},
      {163, P(obj_diagramme), app_function_kind::class_proc},
      {173, P(obj_pres_depot), app_function_kind::class_proc},
      {175, P(obj_pres_proc), app_function_kind::class_proc},
      {188, P(obj_repres_zelmor), app_function_kind::class_proc},
      {152, P(app_no_function), app_function_kind::none},
  };
  // The resolver and the table's kind are checked separately, since one routine can serve several
  // numbers: 83, 130 and 151 share ecran_page_exec, while 150 is also a page but has its own
  // routine.
  for (const row &r : rows) {
    EXPECT_EQ(app_resolve_function_number(r.number), r.routine) << "number " << r.number;
    EXPECT_EQ(app_function_table[r.number].kind, r.kind) << "number " << r.number;
  }
  // The screen engine gives its own operations.
  EXPECT_EQ(app_resolve_function_number(0), P(ecran_proc_resolver(0)));
  EXPECT_EQ(app_resolve_function_number(51), P(ecran_proc_resolver(51)));

  // Starts non-empty so that the comparison with "" proves the routine wrote the terminator.
  char out[VAL_TEXT_SIZE] = "x";
  app_empty_text(out, nullptr);
  EXPECT_STREQ(out, "");
  diag_action start{DIAG_ACT_INIT};
  EXPECT_EQ(app_class_stand_in(nullptr, &start), 0);
}

// The real schema bound by the table: every PROC record got a routine, and
// the table's name of each number is the record's.
TEST_F(FuncTest, TheShippedSchemaGetsARoutineForEveryProcedure) {
  load_schema();
  std::vector<uint32_t> procs;
  schema_table_ptrs(schema_current_handle(), T_PROC, &procs);
  // A fatal check, because the loop uses the record's position as the index into
  // app_function_table; extra records would read past its end.
  ASSERT_EQ(procs.size(), APP_FUNCTION_COUNT);
  for (size_t n = 0; n < procs.size(); ++n) {
    EXPECT_NE(sc_proc(procs[n], PROC::proc), nullptr) << "PROC " << n;
    EXPECT_STREQ(sc_str(procs[n], PROC::nom), app_function_table[n].name) << "PROC " << n;
  }
}

TEST_F(FuncTest, AGroupOperationThatComesLaterSaysSoInItsCheckPhaseOnly) {
  // The last argument selects the phase: 1 stays silent, 0 shows the box. Both return 0.
  EXPECT_EQ(app_group_not_available(nullptr, nullptr, 0, 1), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(app_group_not_available(nullptr, nullptr, 0, 0), 0);
  ASSERT_EQ(boxes_.size(), 1u);
}

TEST_F(FuncTest, TheNotAvailableMessageNamesTheCommandOrTheTool) {
  struct row {
    std::function<void()> show;
    const char *text;
  } rows[] = {
      {[] { app_not_available("&Verify Integrity...\tCtrl+I"); }, "\"Verify Integrity...\" is not available in this version yet."},
      {[] { app_not_available("Sh&ortcuts"); }, "\"Shortcuts\" is not available in this version yet."},
      {[] { app_not_available_tool(2003); }, "\"Explode\" is not available in this version yet."},
      {[] { app_not_available_tool(2006); }, "\"Selective Renumbering\" is not available in this version yet."},
  };
  // The expected texts drop the menu's ampersand and whatever follows the tab: "&Verify
  // Integrity...\tCtrl+I" is shown as "Verify Integrity...". Tools are given by number, so 2003
  // yields "Explode".
  for (const row &r : rows) {
    // Emptied for each row, so that the count of one and boxes_[0] belong to this call.
    boxes_.clear();
    r.show();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], r.text);
  }
}

}  // namespace
}  // namespace app_test
