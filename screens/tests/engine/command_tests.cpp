// Screen commands on the screens' test schema, with group operations bound
// by the test resolver: the phases a button runs and its transaction, a
// commit refused with violations, the class procedure's veto, the search
// by key and its prompts, and errors inside a command and inside the page
// handler leaving the data base, the instance and the cursor as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

std::vector<int> g_phases;
ecran_fixture *g_test = nullptr;
std::function<void(ecran_instance *, int16_t)> g_write;

// A group operation that records its phases, counts a write in phase 0
// when g_write is set and runs g_write in phase 1.
int16_t recording_op(ecran_instance *inst, fm_message *, uint32_t, int16_t phase) {
  g_phases.push_back(phase);
  if (phase == 0 && g_write) ++inst->pending_writes;
  if (phase == 1 && g_write) g_write(inst, phase);
  return 0;
}

class command_test : public ecran_fixture {
 protected:
  void SetUp() override {
    ecran_fixture::SetUp();
    g_phases.clear();
    g_write = nullptr;
    g_test = this;
  }
  void TearDown() override {
    g_write = nullptr;
    g_test = nullptr;
    ecran_fixture::TearDown();
  }
  mm_handle open_t(mm_handle t, unsigned page = 0) {
    mm_handle h = 0;
    EXPECT_EQ(err_protect([&] {
                ecran_open(&h, desk_, screen("e_t"), sc_list(screen("e_t"), ECRAN::ppmpage)[page],
                           std::vector<ecran_group_entry>{{group("et_t"), 1, occ(t), 0}});
              }),
              0);
    pf_harness_pump();
    return h;
  }
  uint32_t action(const char *label_of_op, const char *grp) {
    // The button bound to the operation on the group.
    for (uint32_t b : sc_list(group(grp), TABLE::ppmsous_action)) {
      uint32_t op = sc32(b, SOUS_ACTION::pmoperation);
      if (std::strcmp(sc_str(op, OPERATION::nom), label_of_op) == 0) return sc32(b, SOUS_ACTION::pmaction);
    }
    ADD_FAILURE() << label_of_op;
    return 0;
  }
  uint32_t operation(const char *nom) {
    const schema_table_desc &d = sc_arena().desc[T_OPERATION];
    for (unsigned i = 0; i < d.count; ++i)
      if (std::strcmp(sc_str(d.first + i * d.size, OPERATION::nom), nom) == 0) return d.first + i * d.size;
    return 0;
  }
  HWND page_dialog(mm_handle h, unsigned page) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    ecran_page_block *b = ecran_page(inst, sc_list(inst->ecran, ECRAN::ppmpage)[page]);
    HWND d = b->flags & ECRAN_PAGE_OPEN ? HWND(b->dialog) : HWND(0);
    mm_unlock(h, 0);
    return d;
  }
  // Runs a button on a locked instance, as its page does.
  err_code press(mm_handle h, uint32_t act) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    err_code code = err_protect([&] { ecran_run_command(inst, nullptr, act); });
    ecran_unlock(h);
    return code;
  }
};

}  // namespace

// A button whose operations announce no write runs phases 0 and 4 without
// a transaction; one that announces a write runs 0, 1 and 2 around one
// committed transaction.
TEST_F(command_test, PhasesAndTheTransaction) {
  ops[3] = recording_op;  // ecran_fermer, the OK button's
  mm_handle h = open_t(t1_);
  uint32_t change = bd_ws.change_counter;
  EXPECT_EQ(press(h, action("_ok", "et_t")), 0);
  EXPECT_EQ(g_phases, (std::vector<int>{0, 4}));
  EXPECT_EQ(bd_ws.change_counter, change);

  g_phases.clear();
  g_write = [&](ecran_instance *, int16_t) { write(t1_, a_num, u32(99, VAL_DINT)); };
  EXPECT_EQ(press(h, action("_ok", "et_t")), 0);
  EXPECT_EQ(g_phases, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(bd_ws.change_counter, change);
  EXPECT_EQ(read(t1_, a_num), "99");
  EXPECT_EQ(bd_ws.depth, 0);
  close_all(h);
}

// The command-running flag is set through every phase of a button and its
// commit, and cleared when the command ends, also by an error.
TEST_F(command_test, CommandRunningFlagCoversTheCommand) {
  static std::vector<int> seen;
  seen.clear();
  ops[3] = [](ecran_instance *inst, fm_message *m, uint32_t g, int16_t phase) -> int16_t {
    seen.push_back(ecran_command_running);
    return recording_op(inst, m, g, phase);
  };
  mm_handle h = open_t(t1_);
  g_write = [&](ecran_instance *, int16_t) { write(t1_, a_num, u32(7, VAL_DINT)); };
  EXPECT_EQ(ecran_command_running, 0);
  EXPECT_EQ(press(h, action("_ok", "et_t")), 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(ecran_command_running, 0);
  g_write = [&](ecran_instance *, int16_t) { err_raise(0x0402); };
  EXPECT_NE(press(h, action("_ok", "et_t")), 0);
  EXPECT_EQ(ecran_command_running, 0);
  if (bd_ws.depth) bd_call_event(BD_HOOK_ROLLBACK);
  close_all(h);
}

// A third u for one t: the commit is refused, phase 3 runs, the violation
// is shown, nothing is written and the page stays open.
TEST_F(command_test, RefusedCommitShowsTheViolations) {
  ops[0] = recording_op;  // ecran_ajouter
  uint32_t U = rel("u");
  bd_tx_begin();
  for (const char *n : {"u1", "u2"}) {
    bd_value o;
    bd_call_ajouter(&o, U);
    write(o.h1(), attr(U, "le_t"), occ(t1_));
    write(o.h1(), attr(U, "nom"), text(n));
  }
  bd_tx_end();
  std::string before = bd_snapshot(false);
  mm_handle h = open_t(t1_, 1);
  g_write = [&](ecran_instance *, int16_t) {
    bd_value o;
    bd_call_ajouter(&o, U);
    write(o.h1(), attr(U, "le_t"), occ(t1_));
    write(o.h1(), attr(U, "nom"), text("u3"));
  };
  // The new unit's name, so that the add may run.
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  bd_value name = text("u3");
  ecran_value_set(inst, ecran_value(inst, field(group("et_u"), "nom", FLD_T_BOITE)), &name, 0);
  ecran_unlock(h);
  boxes_.clear();
  EXPECT_EQ(press(h, action("_ajouter", "et_u")), 0);
  pf_harness_pump();
  EXPECT_EQ(g_phases, (std::vector<int>{0, 1, 3}));
  EXPECT_FALSE(boxes_.empty());
  EXPECT_EQ(bd_snapshot(false), before);
  EXPECT_NE(page_dialog(h, 1), HWND(0));
  close_all(h);
}

// Delete may not run with nothing selected, nor when the class procedure
// of o vetoes one selected occurrence; its button follows.
TEST_F(command_test, ClassProcedureVetoesDelete) {
  uint32_t O = rel("o");
  std::vector<mm_handle> os;
  bd_tx_begin();
  for (auto [name, order] : {std::pair{"free", 10}, std::pair{"locked", 20}, std::pair{"other", 30}}) {
    bd_value o;
    bd_call_ajouter(&o, O);
    write(o.h1(), attr(O, "le_t"), occ(t1_));
    write(o.h1(), attr(O, "ordre"), u16(static_cast<uint16_t>(order)));
    write(o.h1(), attr(O, "nom"), text(name));
    os.push_back(o.h1());
  }
  bd_tx_end();
  static mm_handle locked = 0;
  static int asked = 0;
  locked = os[1];
  asked = 0;
  class_procedure = [](bd_value *occ, void *message) -> int16_t {
    auto *r = static_cast<ecran_veto_record *>(message);
    if (r->code != 100) return 0;
    ++asked;
    if (occ && occ->h1() == locked && (r->mask & 4)) r->mask = 0;
    return 0;
  };
  std::vector<mm_handle> os2 = {os[0], os[1]};
  mm_handle target_t = t1_;
  mm_handle h = 0;
  ASSERT_EQ(err_protect([&] {
              ecran_open(&h, desk_, screen("e_t"), sc_list(screen("e_t"), ECRAN::ppmpage)[2],
                         std::vector<ecran_group_entry>{{group("et_t"), 1, occ(target_t), 0}});
            }),
            0);
  pf_harness_pump();
  HWND lines = page_dialog(h, 2);
  ASSERT_NE(lines, HWND(0));
  uint32_t del = operation("_supprimer"), go = group("et_o");
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  EXPECT_EQ(ecran_op_may_run(inst, go, del), 0);
  EXPECT_EQ(dlg_is_item_enabled(lines, 5), 0);
  bd_value free_one = occ(os2[0]);
  ecran_set_selection(inst, go, 1, &free_one, 0, 1);
  EXPECT_EQ(ecran_op_may_run(inst, go, del), 1);
  EXPECT_EQ(dlg_is_item_enabled(lines, 5), 1);
  mm_handle table = 0;
  tab_create(&table, 0, sizeof(bd_value));
  for (mm_handle o : os2) {
    bd_value v = occ(o);
    tab_insert(table, tab_count(table), &v, 1);
  }
  ecran_set_selection(inst, go, 2, nullptr, table, 1);
  asked = 0;
  EXPECT_EQ(ecran_op_may_run(inst, go, del), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(dlg_is_item_enabled(lines, 5), 0);
  ecran_unlock(h);
  close_all(h);
}

// The search by key: found, the occurrence is selected; not found with the
// prompt, 5002 names the concept and OK adds it, Cancel abandons (2308)
// silently; without the prompt, 5005 and abandon.
TEST_F(command_test, SearchByKeyAndItsPrompts) {
  ops[0] = recording_op;
  mm_handle h = open_t(t1_);
  uint32_t gt = group("et_t"), code = field(gt, "code", FLD_T_BOITE);
  auto search = [&](const char *key, int16_t prompt) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    bd_value v = text(key);
    ecran_value_set(inst, ecran_value(inst, code), &v, 0);
    err_code c = err_protect([&] { ecran_find_by_key(inst, gt, prompt); });
    ecran_unlock(h);
    return c;
  };
  EXPECT_EQ(search("beta", 1), 0);
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  EXPECT_EQ(ecran_group(inst, gt)->one.h1(), t2_);
  ecran_unlock(h);
  EXPECT_TRUE(boxes_.empty());

  answer_ = 1;
  EXPECT_EQ(search("zeta", 1), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  // The concept's name: entry 0 of its display list.
  char name[VAL_TEXT_SIZE];
  env_table_string(name, sizeof name, sc16(T, COMP::no_ressource), 0);
  EXPECT_EQ(boxes_[0], "This " + std::string(name) + " does not exist. Do you wish to add it?");
  EXPECT_EQ(g_phases, (std::vector<int>{0, 1, 2}));

  boxes_.clear();
  g_phases.clear();
  answer_ = 2;
  EXPECT_EQ(search("zeta", 1), ECRAN_ERR_DECLINED);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(g_phases.empty());

  boxes_.clear();
  EXPECT_EQ(search("zeta", 0), ECRAN_ERR_DECLINED);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "This command cannot be executed. This " + std::string(name) + " does not exist.");
  close_all(h);
}

// An operation raising in phase 1 leaves the data base as it was, the
// instance held by nobody (closing its page destroys it), no program in
// use and the cursor given back; an error inside the page handler unlocks
// the instance as well.
TEST_F(command_test, ErrorsLeaveEverythingAsItWas) {
  ops[3] = recording_op;
  mm_handle h = open_t(t1_);
  std::string before = bd_snapshot(false);
  HCURSOR cursor = 0;
  cursor_get(&cursor);
  g_write = [&](ecran_instance *, int16_t) {
    write(t1_, a_num, u32(5, VAL_DINT));
    err_raise(0x1234);
  };
  EXPECT_EQ(press(h, action("_ok", "et_t")), 0x1234);
  HCURSOR now = 0;
  cursor_get(&now);
  EXPECT_EQ(now, cursor);
  EXPECT_EQ(bd_snapshot(false), before);
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(qp_programs_in_use(), 0u);
  EXPECT_EQ(mm_lock_count(h), 0);

  // Through the page's handler: the OK button's FM_ACTION.
  HWND page = page_dialog(h, 0);
  fm_message msg{};
  msg.code = FM_ACTION;
  msg.action.action = 1;
  EXPECT_EQ(err_protect([&] { ecran_default_handler(page, &msg); }), 0x1234);
  EXPECT_EQ(mm_lock_count(h), 0);
  EXPECT_EQ(bd_ws.instance, inst_);
  EXPECT_EQ(bd_snapshot(false), before);
  g_write = nullptr;
  close_all(h);
  EXPECT_EQ(open_count(), 0);
}
