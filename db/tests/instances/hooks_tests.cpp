// Tests of the hook table (install, remove with the chain repair, find)
// and of the data base group's start-up order.
#include <string>
#include <vector>

#include "base/env.h"
#include "base/mm.h"
#include "db/tests/common/bd_fixture.h"
#include "platform/kernel.h"

const pf_resource_set *zav_mini_resources();

namespace {

std::string g_calls;
bd_event_fn g_prev_a = nullptr, g_prev_b = nullptr, g_prev_c = nullptr;

void h_default() { g_calls += "D"; }
void h_a() {
  g_calls += "A";
  if (g_prev_a) g_prev_a();
}
void h_b() {
  g_calls += "B";
  if (g_prev_b) g_prev_b();
}
void h_c() {
  g_calls += "C";
  if (g_prev_c) g_prev_c();
}

std::string run(int hook) {
  g_calls.clear();
  bd_call_event(hook);
  return g_calls;
}

class hook_test : public ::testing::Test {
 protected:
  void SetUp() override { bd_hooks_reset(); }
  void TearDown() override { bd_hooks_reset(); }
};

TEST_F(hook_test, ChainsRepairThroughThePreviousVariables) {
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, h_default, nullptr);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, h_a, &g_prev_a);
  EXPECT_EQ(g_prev_a, h_default);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, h_b, &g_prev_b);
  EXPECT_EQ(g_prev_b, h_a);
  EXPECT_EQ(run(BD_HOOK_NOTIFY), "BAD");  // newest first
  // Removing the newest puts its previous back into the cell.
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_NOTIFY, h_b);
  EXPECT_EQ(run(BD_HOOK_NOTIFY), "AD");
  // Removing one in the middle: the later one now calls its predecessor.
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, h_b, &g_prev_b);
  bd_hook_install_as<bd_event_fn>(BD_HOOK_NOTIFY, h_c, &g_prev_c);
  EXPECT_EQ(run(BD_HOOK_NOTIFY), "CBAD");
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_NOTIFY, h_a);
  EXPECT_EQ(g_prev_b, h_default);
  EXPECT_EQ(g_prev_c, h_b);
  EXPECT_EQ(run(BD_HOOK_NOTIFY), "CBD");
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_NOTIFY, h_b);
  EXPECT_EQ(g_prev_c, h_default);
  EXPECT_EQ(run(BD_HOOK_NOTIFY), "CD");
  int32_t count = 0;
  EXPECT_EQ(bd_hook_find(BD_HOOK_NOTIFY, reinterpret_cast<bd_hook_fn>(h_c), &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bd_hook_find(BD_HOOK_NOTIFY, reinterpret_cast<bd_hook_fn>(h_a), &count), 2);  // absent: the count
  // Removing a handler that is not installed changes nothing.
  bd_hook_remove_as<bd_event_fn>(BD_HOOK_NOTIFY, h_a);
  EXPECT_EQ(run(BD_HOOK_NOTIFY), "CD");
  bd_hook_find(BD_HOOK_NOTIFY, nullptr, &count);
  EXPECT_EQ(count, 2);
}

TEST_F(hook_test, NullInstallOnlyReportsAndUnusedHooksRaise) {
  bd_hook_install_as<bd_event_fn>(BD_HOOK_TX_BEGIN, h_default, nullptr);
  bd_event_fn seen = nullptr;
  bd_hook_install_as<bd_event_fn>(BD_HOOK_TX_BEGIN, nullptr, &seen);
  EXPECT_EQ(seen, h_default);
  EXPECT_EQ(run(BD_HOOK_TX_BEGIN), "D");
  int32_t count = 0;
  bd_hook_find(BD_HOOK_TX_BEGIN, nullptr, &count);
  EXPECT_EQ(count, 2);  // the report is in the history
  // A hook never installed on has no history: find and remove raise 256.
  EXPECT_EQ(err_protect([] { bd_hook_find(BD_HOOK_UNDO, nullptr, nullptr); }), BD_ERR_GENERAL);
  EXPECT_EQ(err_protect([] { bd_hook_remove_as<bd_event_fn>(BD_HOOK_UNDO, h_a); }), BD_ERR_GENERAL);
  // Numbers without a cell cannot be installed on.
  for (int hook : {4, 16, 18, 24, 26, 38, -1}) {
    EXPECT_EQ(bd_hook_has_cell(hook), 0) << hook;
    EXPECT_EQ(err_protect([&] { bd_hook_install_as<bd_event_fn>(hook, h_a, &g_prev_a); }), BD_ERR_GENERAL) << hook;
  }
  for (int hook : {0, 1, 2, 3, 17, 25, 27, 30, 37}) EXPECT_EQ(bd_hook_has_cell(hook), 1) << hook;
}

// ---- Start-up order --------------------------------------------------------

struct stage_view {
  std::string part;
  int32_t n30, n33, n25, n36;
  bd_hook_fn cell30, cell33;
};
std::vector<stage_view> g_stages;

int32_t history_count(int hook) {
  int32_t n = -1;
  if (err_protect([&] { bd_hook_find(hook, nullptr, &n); })) return -1;  // no history yet
  return n;
}

void record_stage(const char *part) {
  g_stages.push_back({part, history_count(BD_HOOK_COMMIT_CHECKS), history_count(BD_HOOK_NOTIFY),
                      history_count(BD_HOOK_DUPL), history_count(BD_HOOK_DB_CREATE),
                      bd_hook_cells[BD_HOOK_COMMIT_CHECKS], bd_hook_cells[BD_HOOK_NOTIFY]});
}

TEST(group_test, StartUpCompletesInOrderAndChainsEndAtTheDefaults) {
  pf_resources_set(zav_mini_resources());
  env_module_init();
  mm_module_init();
  schema_registry_init();
  bd_hooks_reset();
  g_stages.clear();
  bd_group_set_probe(record_stage);
  ASSERT_EQ(err_protect([] { bd_group_init(); }), 0);
  bd_group_set_probe(nullptr);
  std::vector<std::string> parts;
  for (auto &s : g_stages) parts.push_back(s.part);
  EXPECT_EQ(parts, (std::vector<std::string>{"core", "values", "qp", "integrity", "watch"}));
  ASSERT_EQ(g_stages.size(), 5u);
  // After the core: the instances' hooks and one empty default on 30 and
  // 33, no value handler yet.
  EXPECT_EQ(g_stages[0].n36, 1);
  EXPECT_EQ(g_stages[0].n30, 1);
  EXPECT_EQ(g_stages[0].n33, 1);
  EXPECT_EQ(g_stages[0].n25, -1);
  EXPECT_EQ(g_stages[1].n25, 1);
  // The integrity checks go on top of 30's default, the watchers on top
  // of 33's: each chain ends at the empty default of the core.
  EXPECT_EQ(g_stages[3].n30, 2);
  EXPECT_EQ(g_stages[3].n33, 1);
  EXPECT_EQ(g_stages[4].n33, 2);
  int32_t count = 0;
  EXPECT_EQ(bd_hook_find(BD_HOOK_COMMIT_CHECKS, g_stages[0].cell30, &count), 0);
  EXPECT_EQ(bd_hook_find(BD_HOOK_NOTIFY, g_stages[0].cell33, &count), 0);
  EXPECT_NE(bd_hook_cells[BD_HOOK_COMMIT_CHECKS], g_stages[0].cell30);
  EXPECT_EQ(bd_hook_cells[BD_HOOK_NOTIFY], reinterpret_cast<bd_hook_fn>(bd_watch_notify_all));
  // The defaults of the core and of the values.
  EXPECT_EQ(bd_hook_cells[BD_HOOK_AJOUTER], reinterpret_cast<bd_hook_fn>(bd_occ_create_handler));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_DETRUIRE], reinterpret_cast<bd_hook_fn>(bd_occ_delete_handler));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_CONSULTER], reinterpret_cast<bd_hook_fn>(bd_attr_read_handler));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_MODIFIER], reinterpret_cast<bd_hook_fn>(bd_attr_write_handler));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_LIKE], reinterpret_cast<bd_hook_fn>(bd_value_like));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_DUPL], reinterpret_cast<bd_hook_fn>(bd_value_copy));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_LOG_RESET], reinterpret_cast<bd_hook_fn>(bd_log_reset));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_ROLLBACK], reinterpret_cast<bd_hook_fn>(bd_tx_rollback));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_UNDO], reinterpret_cast<bd_hook_fn>(bd_undo_handler));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_REDO], reinterpret_cast<bd_hook_fn>(bd_redo_handler));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_DB_CREATE], reinterpret_cast<bd_hook_fn>(bd_db_create));
  EXPECT_EQ(bd_hook_cells[BD_HOOK_DB_DESTROY], reinterpret_cast<bd_hook_fn>(bd_db_destroy));
  for (int hook : {BD_HOOK_RESERVED_27, BD_HOOK_RESERVED_28, BD_HOOK_TX_BEGIN}) {
    EXPECT_NE(bd_hook_cells[hook], nullptr) << hook;
    bd_call_event(hook);  // the empty defaults
  }
  // The schema's load hook is in place before any set is loaded: loading
  // prepares the set.
  schema_set_handle s = schema_set_load(1000, bd_proc_resolver, nullptr);
  // t's record: 18-byte header, two value areas of 76 bytes, 17 state
  // bytes padded to 18, three 4-byte slots (les_u, les_v, u's index).
  EXPECT_EQ(sc16(schema_relation_by_name("t"), schema_col::COMP::longueur_totale), 18 + 2 * 76 + 18 + 3 * 4);
  EXPECT_NE(bd_prepare_set(s), nullptr);
  bd_group_term();
  for (int hook = 0; hook < BD_HOOK_COUNT; ++hook) EXPECT_EQ(bd_hook_cells[hook], nullptr) << hook;
  // Stopped and started again, the group starts afresh.
  ASSERT_EQ(err_protect([] { bd_group_init(); }), 0);
  EXPECT_EQ(history_count(BD_HOOK_COMMIT_CHECKS), 2);
  bd_group_term();
  schema_registry_term();
  mm_module_term();
  env_module_term();
  pf_resources_clear();
}

// Starting and stopping the group gives back every handle it made, so an
// engine started again in the same process (the font and screen tests do)
// leaves nothing behind.
TEST(group_test, StoppingGivesBackEveryHandleOfTheStart) {
  pf_resources_set(zav_mini_resources());
  env_module_init();
  mm_module_init();
  schema_registry_init();
  const uint64_t before = mm_stats_get().live_handles;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(err_protect([] { bd_group_init(); }), 0);
    EXPECT_GT(mm_stats_get().live_handles, before);
    bd_group_term();
    EXPECT_EQ(mm_stats_get().live_handles, before) << "round " << round;
  }
  schema_registry_term();
  mm_module_term();
  env_module_term();
  pf_resources_clear();
}

}  // namespace
