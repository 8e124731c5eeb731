// The engine's own group operations through their resolver: delete and
// detach several on selections, Cancel and OK closing the pages, and the
// numbers that resolve to nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_shell.h"
#include "platform/harness.h"
#include "screens/ecran_command.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_page.h"
#include "screens/ecran_tables.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class ops_test : public ecran_fixture {
 protected:
  void SetUp() override {
    ecran_fixture::SetUp();
    for (uint16_t n : {0, 1, 2, 3, 51, 52, 53, 54, 55, 61}) ops[n] = ecran_proc_resolver(n);
  }
  mm_handle open_on(const char *scr, const char *key, mm_handle occurrence) {
    mm_handle h = 0;
    EXPECT_EQ(err_protect([&] {
                ecran_open(&h, desk_, screen(scr), 0, std::vector<ecran_group_entry>{{group(key), 1, occ(occurrence), 0}});
              }),
              0);
    pf_harness_pump();
    return h;
  }
  uint32_t button(uint32_t grp_or_field, bool field, const char *op) {
    sc_list_view l = field ? sc_list(grp_or_field, ELEMENT::ppmsaction) : sc_list(grp_or_field, TABLE::ppmsous_action);
    for (uint32_t b : l)
      if (std::strcmp(sc_str(sc32(b, SOUS_ACTION::pmoperation), OPERATION::nom), op) == 0)
        return sc32(b, SOUS_ACTION::pmaction);
    ADD_FAILURE() << op;
    return 0;
  }
  err_code press(mm_handle h, uint32_t act) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    err_code code = err_protect([&] { ecran_run_command(inst, nullptr, act); });
    ecran_unlock(h);
    pf_harness_pump();
    return code;
  }
  // Presses a button of the first page through its dialog's handler, as a
  // click does.
  err_code click(mm_handle h, int16_t id) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    HWND d = HWND(ecran_page(inst, sc_list(inst->ecran, ECRAN::ppmpage)[0])->dialog);
    mm_unlock(h, 0);
    fm_message msg{};
    msg.code = FM_ACTION;
    msg.action.action = id;
    err_code code = err_protect([&] { ecran_default_handler(d, &msg); });
    pf_harness_pump();
    return code;
  }
  void select(mm_handle h, uint32_t grp, const std::vector<mm_handle> &occs) {
    auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
    mm_handle table = 0;
    tab_create(&table, 0, sizeof(bd_value));
    for (mm_handle o : occs) {
      bd_value v = occ(o);
      tab_insert(table, tab_count(table), &v, 1);
    }
    ecran_set_selection(inst, grp, 2, nullptr, table, 1);
    ecran_unlock(h);
  }
};

}  // namespace

// The resolver gives the engine's operations and nothing for other numbers.
TEST_F(ops_test, ResolverNumbers) {
  for (uint16_t n : {0, 1, 2, 3, 51, 52, 53, 54, 55, 61}) EXPECT_NE(ecran_proc_resolver(n), nullptr) << n;
  for (uint16_t n : {4, 50, 56, 62, 83, 200}) EXPECT_EQ(ecran_proc_resolver(n), nullptr) << n;
}

// Delete removes the selected occurrences in one transaction and empties
// the selection; the screen stays open.
TEST_F(ops_test, DeleteSelected) {
  uint32_t O = rel("o");
  std::vector<mm_handle> os;
  bd_tx_begin();
  for (uint16_t i = 1; i <= 3; ++i) {
    bd_value o;
    bd_call_ajouter(&o, O);
    write(o.h1(), attr(O, "le_t"), occ(t1_));
    write(o.h1(), attr(O, "ordre"), u16(static_cast<uint16_t>(10 * i)));
    write(o.h1(), attr(O, "nom"), text("o"));
    os.push_back(o.h1());
  }
  bd_tx_end();
  mm_handle h = open_on("e_t", "et_t", t1_);
  select(h, group("et_o"), {os[0], os[2]});
  uint32_t change = bd_ws.change_counter;
  EXPECT_EQ(press(h, button(group("et_o"), false, "_supprimer")), 0);
  EXPECT_NE(bd_ws.change_counter, change);
  bd_value one = occ(os[1]);
  EXPECT_EQ(bd_occ_state(&one), 1);
  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  EXPECT_EQ(ecran_group(inst, group("et_o"))->count, 0);
  ecran_unlock(h);
  EXPECT_EQ(open_count(), 1);
  // Cancel closes the pages without writing; the instance goes with them.
  change = bd_ws.change_counter;
  EXPECT_EQ(click(h, 2), 0);
  EXPECT_EQ(bd_ws.change_counter, change);
  EXPECT_EQ(open_count(), 0);
}

// Detach several empties the link of each selected child; OK with nothing
// to write closes the pages in phase 4.
TEST_F(ops_test, DetachSeveralAndOk) {
  uint32_t W = rel("w"), nom = attr(W, "nom"), pere = attr(W, "le_pere");
  bd_tx_begin();
  bd_value root, a, b;
  bd_call_ajouter(&root, W);
  write(root.h1(), nom, text("root"));
  bd_call_ajouter(&a, W);
  write(a.h1(), nom, text("a"));
  write(a.h1(), pere, occ(root.h1()));
  bd_call_ajouter(&b, W);
  write(b.h1(), nom, text("b"));
  write(b.h1(), pere, occ(root.h1()));
  bd_tx_end();
  mm_handle h = open_on("e_w", "ew_w", root.h1());
  select(h, group("ew_fils"), {a.h1(), b.h1()});
  uint32_t list = field(group("ew_fils"), "le_pere", FLD_T_LISTE);
  EXPECT_EQ(press(h, button(list, true, "_detacher_n")), 0);
  EXPECT_EQ(read(a.h1(), pere), "NULL");
  EXPECT_EQ(read(b.h1(), pere), "NULL");
  uint32_t change = bd_ws.change_counter;
  EXPECT_EQ(click(h, 1), 0);
  EXPECT_EQ(bd_ws.change_counter, change);
  EXPECT_EQ(open_count(), 0);
}
