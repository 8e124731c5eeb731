// Tests of the schema-set registry: load and select with the callback
// order that hooks rely on, chaining of hooked slots, pointer arrays,
// ptr-in-table, unload and a failed load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/err.h"
#include "db/schema_set.h"
#include "platform/kernel.h"

// Drives the registry through its public calls and checks the state they leave: the current
// handle, the current arena, the number of sets and the slot contents. Two hooks write what they
// see to a shared event list and forward to the functions they replaced, so the list gives both
// the order of the slot calls and the current set at each moment. Each test starts from a new
// registry over the mini resources.
const pf_resource_set *zav_mini_resources();

namespace {

std::vector<std::string> g_events;
// Filled by schema_set_hook with the function each hook displaces. They must be set before a load
// or select runs, since the hooks call through them after casting back to the slot's own type.
schema_fn g_prev_load, g_prev_select;

std::string h(schema_set_handle s) { return std::to_string(s); }

// Forwards first and records afterwards: the new handle exists only once the previous function
// returns, and the current set noted is the one that function left.
schema_set_handle hooked_load(uint16_t id, schema_resolver r, const schema_ptr_array *l) {
  schema_set_handle s = reinterpret_cast<schema_load_fn>(g_prev_load)(id, r, l);
  g_events.push_back("load " + std::to_string(id) + " -> " + h(s) + ", current " + h(schema_current_handle()));
  return s;
}

// Records before forwarding, so the event shows the set being left, not the one selected.
schema_set_handle hooked_select(schema_set_handle s) {
  g_events.push_back("select " + h(s) + " from " + h(schema_current_handle()));
  return reinterpret_cast<schema_select_fn>(g_prev_select)(s);
}

class schema_set_test : public ::testing::Test {
 protected:
  void SetUp() override {
    pf_resources_set(zav_mini_resources());
    schema_registry_init();
    // The list is global and would otherwise carry events over from an earlier test.
    g_events.clear();
  }
  void TearDown() override {
    schema_registry_term();
    pf_resources_clear();
  }
};

TEST_F(schema_set_test, LoadLeavesTheNewSetCurrentAfterTheSelectHooks) {
  schema_set_hook(SCHEMA_SLOT_LOAD, reinterpret_cast<schema_fn>(hooked_load), &g_prev_load);
  schema_set_hook(SCHEMA_SLOT_SELECT, reinterpret_cast<schema_fn>(hooked_select), &g_prev_select);
  EXPECT_EQ(g_prev_load, reinterpret_cast<schema_fn>(schema_set_read));
  schema_set_handle a = schema_set_load(1000, nullptr, nullptr);
  schema_set_handle b = schema_set_load(2000, nullptr, nullptr);
  EXPECT_NE(a, b);
  // While the load slot runs the new set is already current, yet the select slot sees the earlier
  // one again. For 2000 the current handle goes a, b in the load hook, a at the select hook, then
  // b once the load returns.
  std::vector<std::string> want = {
      "load 1000 -> " + h(a) + ", current " + h(a), "select " + h(a) + " from 0",
      "load 2000 -> " + h(b) + ", current " + h(b), "select " + h(b) + " from " + h(a)};
  EXPECT_EQ(g_events, want);
  EXPECT_EQ(schema_current_handle(), b);
  EXPECT_EQ(schema_current(), schema_set_arena(b));
  EXPECT_EQ(schema_registry_size(), 2u);
  // Select returns the previous set, also when nothing changes.
  g_events.clear();
  EXPECT_EQ(schema_set_select(a), b);
  EXPECT_EQ(schema_set_select(a), a);
  EXPECT_EQ(schema_current_handle(), a);
  // A null function only reports the slot.
  schema_fn now = nullptr;
  schema_set_hook(SCHEMA_SLOT_SELECT, nullptr, &now);
  EXPECT_EQ(now, reinterpret_cast<schema_fn>(hooked_select));
  schema_set_hook(9, reinterpret_cast<schema_fn>(hooked_select), &now);  // no such slot
  EXPECT_EQ(now, reinterpret_cast<schema_fn>(hooked_select));
}

TEST_F(schema_set_test, PointerArraysAndPtrInTable) {
  std::vector<uint32_t> comps, attrs, unused{7};
  // Entries pair a table number with the vector to fill, in no required order (10 comes before 1);
  // table number 0 ends the list.
  schema_ptr_array list[] = {{10, &comps}, {1, &attrs}, {0, &unused}};
  schema_set_handle s = schema_set_load(1000, nullptr, list);
  ASSERT_EQ(comps.size(), 8u);
  EXPECT_EQ(unused, std::vector<uint32_t>{7});  // after the end entry: untouched
  const schema_table_desc *d = schema_table_desc_of(s, 10);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(comps[0], d->first);
  // Records of table 10 lie 102 bytes apart, so entry 5 is 510 bytes past the first.
  EXPECT_EQ(comps[5], d->first + 5 * 102);
  EXPECT_EQ(attrs.size(), schema_table_desc_of(s, 1)->count);
  EXPECT_EQ(schema_ptr_in_table(comps[5], 10), 1);
  // The end offset is exclusive: it is one past the last record and belongs to no record of the
  // table.
  EXPECT_EQ(schema_ptr_in_table(d->end, 10), 0);
  EXPECT_EQ(schema_ptr_in_table(comps[0], 1), 0);
  EXPECT_EQ(schema_ptr_in_table(comps[0], 35), 0);  // an empty table holds nothing
  // A list whose first entry is table 0 fills nothing.
  std::vector<uint32_t> none;
  schema_ptr_array empty[] = {{0, &none}};
  schema_set_load(2000, nullptr, empty);
  EXPECT_TRUE(none.empty());
}

TEST_F(schema_set_test, FailedLoadAndUnload) {
  schema_set_handle a = schema_set_load(1000, nullptr, nullptr);
  // The failed load must leave no trace: still one set, and a still current.
  EXPECT_EQ(err_protect([] { schema_set_load(4000, nullptr, nullptr); }), 0x0300);
  EXPECT_EQ(schema_registry_size(), 1u);
  EXPECT_EQ(schema_current_handle(), a);
  // A set that cannot be bound is not kept: a header of one table whose
  // only record names record 1 of a one-record table.
  static const uint8_t header[] = {1, 0,                                             //
                                   1, 0, 0, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                   0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                   0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                   9, 0, 0, 0};
  static const uint8_t table[] = {0, 0, 1, 0}, area[] = {0, 0};
  static const pf_resource bad[] = {{1000, 600, sizeof header, header}, {1000, 601, 4, table},
                                    {1000, 602, 2, area}, {1000, 603, 2, area}};
  static const pf_resource_set bad_set = {bad, 4};
  pf_resources_add(&bad_set);
  EXPECT_EQ(err_protect([] { schema_set_load(600, nullptr, nullptr); }), 0x0300);
  EXPECT_EQ(schema_registry_size(), 1u);
  EXPECT_EQ(schema_current_handle(), a);
  // The arena pointer is checked besides the handle, because both must still refer to a after the
  // failure.
  EXPECT_EQ(schema_current(), schema_set_arena(a));

  // Unloading the current set leaves none current, and its old handle then yields a null arena.
  schema_slot_unload(a);
  EXPECT_EQ(schema_registry_size(), 0u);
  EXPECT_EQ(schema_current(), nullptr);
  EXPECT_EQ(schema_set_arena(a), nullptr);
  schema_slot_spare();
}

}  // namespace
