// Transactions: nesting, errors and rollback, 272, begin during the
// commit, undo and redo, the change counter, forgetting the log, a stray
// end; revert; the walk's delivery by status.
#include <vector>

#include "base/val.h"
#include "db/tests/core/core_test_util.h"

using namespace schema_col;

TEST_F(core_fixture, NestingCommitsAtTheOutermostEnd) {
  const uint32_t counter = bd_ws.change_counter;
  bd_tx_begin();
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  EXPECT_EQ(bd_ws.depth, 1);
  EXPECT_EQ(bd_ws.change_counter, counter);
  EXPECT_EQ(bd_can_undo(), 1);   // the log holds the open transaction
  bd_tx_end();
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(bd_ws.change_counter, counter + 1);
  EXPECT_EQ(text_of(t, attr(T, "code")), "a");
}

TEST_F(core_fixture, ErrorInsideRollsBack) {
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  const std::string before = bd_snapshot();
  const uint64_t live = bd_live_handles();
  err_code code = err_protect([&] {
    bd_tx_begin();
    bd_tx_begin();
    write(t, attr(T, "code"), text("b"));
    make_t("c");
    del(t);
    err_raise(0x1234);
  });
  EXPECT_EQ(code, 0x1234);
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  EXPECT_EQ(bd_live_handles(), live);
  EXPECT_EQ(bd_can_undo(), 0);
  EXPECT_EQ(err_chain_head(), nullptr);
  // A stray end after the rollback does nothing; the next one commits.
  bd_tx_end();
  EXPECT_EQ(bd_ws.depth, 0);
  bd_tx_begin();
  write(t, attr(T, "code"), text("d"));
  bd_tx_end();
  EXPECT_EQ(text_of(t, attr(T, "code")), "d");
  EXPECT_EQ(bd_can_undo(), 1);
}

TEST_F(core_fixture, ViolationsRollBackWith272) {
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  const std::string before = bd_snapshot();
  err_code code = err_protect([&] {
    bd_tx_begin();
    write(t, attr(T, "etat"), u16(2));
    write_null(t, attr(T, "code"));   // mandatory
    bd_tx_end();
  });
  EXPECT_EQ(code, BD_ERR_VIOLATIONS);
  EXPECT_EQ(bd_ws.depth, 0);
  // The one violation: the mandatory code is NULL.
  EXPECT_EQ(violations(), "273:t.code ");
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  EXPECT_EQ(bd_can_undo(), 0);
  EXPECT_EQ(err_chain_head(), nullptr);
}

// A transaction begun by a sub-log pass only counts: the log keeps the
// outer changes and one undo takes both back.
namespace {
void (*g_prev_pass)() = nullptr;
mm_handle g_touch = 0;
uint32_t g_touch_attr = 0;
void pass_with_transaction() {
  g_prev_pass ? g_prev_pass() : (void)0;
  if (!g_touch) return;
  mm_handle t = g_touch;
  g_touch = 0;
  bd_tx_begin();
  bd_value o = bd_value_occ(t), v = bd_value_u16(bd_domain(VAL_UINT), 2);
  bd_call_modifier(&o, g_touch_attr, &v);
  bd_tx_end();
}
}  // namespace

TEST_F(core_fixture, BeginDuringCommitKeepsTheLog) {
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  const std::string before = bd_snapshot();
  g_prev_pass = bd_sublog_pass;
  bd_sublog_pass = pass_with_transaction;
  g_touch = t;
  g_touch_attr = attr(T, "etat");
  bd_tx_begin();
  write(t, attr(T, "code"), text("b"));
  bd_tx_end();
  bd_sublog_pass = g_prev_pass;
  EXPECT_EQ(text_of(t, attr(T, "etat")), "2");
  EXPECT_EQ(text_of(t, attr(T, "code")), "b");
  ASSERT_EQ(bd_can_undo(), 1);
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
}

namespace {
bd_event_fn g_prev_notify = nullptr;
std::vector<int16_t> g_modes;
void mode_notify() {
  g_modes.push_back(bd_replay_mode);
  g_prev_notify();
}
}  // namespace

TEST_F(core_fixture, UndoRedoAndTheirFlags) {
  const uint32_t code = attr(T, "code");
  bd_hook_install_as(BD_HOOK_NOTIFY, mode_notify, &g_prev_notify);
  g_modes.clear();
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  const std::string s0 = bd_snapshot();
  const uint32_t counter = bd_ws.change_counter;
  bd_tx_begin();
  write(t, code, text("b"));
  write(t, code, text("c"));
  mm_handle t2 = make_t("d");
  bd_tx_end();
  const std::string s1 = bd_snapshot();
  EXPECT_EQ(bd_can_undo(), 1);
  EXPECT_EQ(bd_can_redo(), 0);
  EXPECT_EQ(bd_ws.change_counter, counter + 1);
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(text_of(t, code), "a");   // the first old value
  bd_value o2 = occ(t2);
  EXPECT_EQ(bd_occ_state(&o2), 0);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(s0));
  EXPECT_EQ(bd_can_undo(), 0);
  EXPECT_EQ(bd_can_redo(), 1);
  EXPECT_EQ(bd_ws.change_counter, counter);
  bd_call_event(BD_HOOK_REDO);
  EXPECT_EQ(bd_snapshot(), s1);
  EXPECT_EQ(bd_can_undo(), 1);
  EXPECT_EQ(bd_can_redo(), 0);
  EXPECT_EQ(bd_ws.change_counter, counter + 1);
  EXPECT_EQ(bd_index_oracle_check(), "");
  // Hook 33 ran after each commit (1), during undo (2) and redo (3).
  EXPECT_EQ(g_modes, (std::vector<int16_t>{1, 1, 2, 3}));
  EXPECT_EQ(bd_replay_mode, 1);
  // Forgetting the log after an undo leaves nothing to redo.
  bd_call_event(BD_HOOK_UNDO);
  bd_call_event(BD_HOOK_LOG_RESET);
  EXPECT_EQ(bd_can_redo(), 0);
  EXPECT_EQ(bd_can_undo(), 0);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(s0));
  bd_tx_begin();
  write(t, code, text("c"));
  bd_tx_end();
  // After a rollback nothing can be undone.
  bd_tx_begin();
  write(t, code, text("e"));
  bd_call_event(BD_HOOK_ROLLBACK);
  EXPECT_EQ(bd_can_undo(), 0);
  EXPECT_EQ(bd_can_redo(), 0);
  EXPECT_EQ(text_of(t, code), "c");
  EXPECT_EQ(bd_index_oracle_check(), "");
}

// Forgetting the log frees the deleted records and the replaced texts.
TEST_F(core_fixture, LogResetFreesDeletedRecordsAndOldTexts) {
  bd_tx_begin();
  mm_handle t = make_t("a");
  mm_handle w = make_w("w", 0);
  make_w("keeps the relation's table", 0);
  bd_tx_end();
  bd_call_event(BD_HOOK_LOG_RESET);
  const uint64_t live = bd_live_handles();
  bd_tx_begin();
  write(t, attr(T, "code"), text("b"));   // + "b", "a" kept by the log
  write(t, attr(T, "code"), text("c"));   // "b" released at once
  del(w);                                 // record and name kept by the log
  bd_tx_end();
  EXPECT_EQ(bd_live_handles(), live + 1);
  bd_call_event(BD_HOOK_LOG_RESET);
  EXPECT_EQ(bd_live_handles(), live - 2);
  EXPECT_EQ(status(t), NO_STATUT);
  EXPECT_EQ(bd_log_is_empty(), 1);
}

TEST_F(core_fixture, Revert) {
  const uint32_t code = attr(T, "code"), etat = attr(T, "etat");
  bd_tx_begin();
  mm_handle t = make_t("a");
  write(t, etat, u16(1));
  mm_handle gone = make_t("g");
  bd_tx_end();
  bd_tx_begin();
  mm_handle added = make_t("n");
  write(t, code, text("b"));
  write(t, etat, u16(2));
  del(gone);
  bd_value ao = occ(added), to = occ(t), go = occ(gone);
  bd_occ_revert(&ao);
  EXPECT_EQ(bd_occ_state(&ao), 0);
  bd_occ_revert(&to);
  EXPECT_EQ(text_of(t, code), "a");
  EXPECT_EQ(text_of(t, etat), "1");
  EXPECT_EQ(err_protect([&] { bd_occ_revert(&go); }), BD_ERR_GENERAL);
  bd_tx_end();
  EXPECT_EQ(text_of(t, code), "a");
}

// The walk delivers added, modified and deleted members, not those added
// and deleted in the sub-log; the attribute iteration gives the changed
// stored attributes with their pairs.
TEST_F(core_fixture, WalkDeliveryByStatus) {
  const uint32_t etat = attr(T, "etat");
  bd_tx_begin();
  mm_handle t = make_t("a");
  write(t, etat, u16(1));
  mm_handle gone = make_t("g");
  bd_tx_end();
  bd_tx_begin();
  mm_handle added = make_t("n");
  mm_handle both = make_w("x", 0);
  del(both);
  write(t, etat, u16(5));
  del(gone);
  std::vector<std::pair<mm_handle, uint16_t>> got;
  std::vector<int16_t> changes;
  bd_log_walk_state *ws = bd_log_walk_begin();
  while (bd_log_walk_next()) {
    got.push_back({ws->current, ws->status});
    if (ws->current == t) {
      bd_log_attrs_begin();
      while (bd_log_attrs_next()) {
        EXPECT_EQ(ws->attribute, etat);
        changes.push_back(ws->pair.change);
        uint16_t now, old;
        std::memcpy(&now, ws->pair.data1, 2);
        std::memcpy(&old, ws->pair.data2, 2);
        EXPECT_EQ(now, 5);
        EXPECT_EQ(old, 1);
      }
      bd_log_attrs_end();
      bd_value p;
      bd_log_attr_value(attr(T, "code"), &p);
      EXPECT_EQ(p.change, 0);
      EXPECT_EQ(p.h1(), p.h2());
    }
  }
  bd_log_walk_end();
  std::vector<std::pair<mm_handle, uint16_t>> expect = {
      {gone, BD_DETRUIRE}, {t, BD_MODIFIER}, {added, BD_AJOUTER}};
  EXPECT_EQ(got, expect);
  EXPECT_EQ(changes, std::vector<int16_t>{1});
  bd_tx_end();
}

// Filing is a step of the commit: walks after it, with or without the link
// update flag cleared, file nothing again; undo and redo keep the indexes
// in step with the data.
TEST_F(core_fixture, WalksAfterTheCommitFileNothing) {
  bd_tx_begin();
  mm_handle t = make_t("a");
  make_t("b");
  make_u(t, "u");
  bd_tx_end();
  bd_tx_begin();
  write(t, attr(T, "code"), text("c"));
  make_t("d");
  bd_tx_end();
  ASSERT_EQ(bd_index_oracle_check(), "");
  for (int i = 0; i < 2; ++i) {
    if (i) bd_link_update_off();
    bd_log_walk_begin();
    while (bd_log_walk_next()) {
    }
    bd_log_walk_end();
    EXPECT_EQ(bd_index_oracle_check(), "") << "walk " << i;
  }
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(bd_index_oracle_check(), "");
  bd_call_event(BD_HOOK_REDO);
  EXPECT_EQ(bd_index_oracle_check(), "");
}

// The deferred callback repairs what the checks found: the log is inverted
// twice around it and the commit goes round again.
namespace {
bool g_complain = false;
mm_handle g_bad = 0;
uint32_t g_bad_attr = 0;
int g_callbacks = 0;
bd_event_fn g_prev_checks2 = nullptr;
void complaining_checks() {
  g_prev_checks2();
  if (!g_complain) return;
  bd_value o = bd_value_occ(g_bad);
  bd_value cur;
  bd_call_consulter(&o, g_bad_attr, &cur);
  if (cur.null1) bd_violation_add(BD_VIOL_MANDATORY, &o, bd_occ_relation(&g_bad), g_bad_attr, 0, nullptr, 0, nullptr);
}
void repair(void *text) {
  ++g_callbacks;
  while (bd_violation_count() > 0) {
    bd_violation e = bd_violation_at(0);
    bd_violation_remove(&e);
  }
  bd_tx_begin();
  bd_value o = bd_value_occ(g_bad);
  bd_value v = bd_value_text(bd_domain(VAL_IDENT), static_cast<const char *>(text));
  bd_call_modifier(&o, g_bad_attr, &v);
  bd_tx_end();
}
}  // namespace

TEST_F(core_fixture, DeferredCallbackRepairs) {
  bd_hook_install_as(BD_HOOK_COMMIT_CHECKS, complaining_checks, &g_prev_checks2);
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  const std::string before = bd_snapshot();
  g_bad = t;
  g_bad_attr = attr(T, "code");
  g_complain = true;
  g_callbacks = 0;
  bd_tx_begin();
  write_null(t, g_bad_attr);
  write(t, attr(T, "etat"), u16(1));
  static char fixed[] = "fixed";
  bd_deferred_callback = repair;
  bd_deferred_arg = fixed;
  bd_tx_end();
  g_complain = false;
  EXPECT_EQ(g_callbacks, 1);
  EXPECT_EQ(text_of(t, g_bad_attr), "fixed");
  EXPECT_EQ(text_of(t, attr(T, "etat")), "1");
  EXPECT_EQ(bd_deferred_callback, nullptr);
  EXPECT_EQ(bd_index_oracle_check(), "");
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  EXPECT_EQ(bd_index_oracle_check(), "");
}

// A load's transaction rebuilds the indexes at its end instead of filing.
TEST_F(core_fixture, LoadRebuildsTheIndexes) {
  bd_tx_begin();
  bd_loaded = 1;
  mm_handle t = make_t("a");
  make_t("b");
  make_u(t, "u");
  bd_tx_end();
  EXPECT_EQ(bd_loaded, 0);
  EXPECT_EQ(bd_index_oracle_check(), "");
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(bd_index_oracle_check(), "");
}

// The commit phase: each write is delivered once; a rewritten attribute
// comes with change state 2 and its class counted again; an occurrence a
// pass creates comes in the next batch of the same walk; a pass that stops
// early fails the commit with 256.
namespace {
struct seen {
  mm_handle occ;
  uint32_t attr;
  int16_t change;
};
std::vector<seen> g_seen;
std::vector<mm_handle> g_walked;
uint32_t g_create_in = 0;
uint32_t g_watch_attr = 0;
bool g_stop_early = false;
void committing_pass() {
  bd_log_walk_state *w = bd_log_walk_begin();
  while (bd_log_walk_next()) {
    g_walked.push_back(w->current);
    bd_log_attrs_begin();
    while (bd_log_attrs_next())
      if (w->attribute == g_watch_attr) g_seen.push_back({w->current, w->attribute, w->pair.change});
    bd_log_attrs_end();
    if (g_create_in) {
      uint32_t comp = g_create_in;
      g_create_in = 0;
      bd_value o;
      bd_call_ajouter(&o, comp);
    }
    if (g_stop_early) break;
  }
  bd_log_walk_end();
}
}  // namespace

TEST_F(core_fixture, CommitPhaseDelivery) {
  const uint32_t etat = attr(T, "etat");
  bd_tx_begin();
  mm_handle t1 = make_t("a"), t2 = make_t("b");
  write(t1, etat, u16(5));
  bd_tx_end();
  void (*saved)() = bd_sublog_pass;
  bd_sublog_pass = committing_pass;
  g_seen.clear();
  g_walked.clear();
  g_watch_attr = etat;
  g_create_in = W;
  bd_tx_begin();
  write(t1, etat, u16(7));
  write(t1, etat, u16(5));
  write(t2, etat, u16(1));
  bd_tx_end();
  // t2 then t1 (newest first), then the w created during the walk.
  ASSERT_EQ(g_walked.size(), 3u);
  EXPECT_EQ(g_walked[0], t2);
  EXPECT_EQ(g_walked[1], t1);
  EXPECT_EQ(bd_occ_relation(&g_walked[2]), W);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].change, 1);
  EXPECT_EQ(g_seen[1].change, 2);
  EXPECT_EQ((state(t1, etat) >> 2) & 3, 1);   // 5 again: unchanged
  // Stopping early.
  g_stop_early = true;
  const std::string before = bd_snapshot();
  err_code code = err_protect([&] {
    bd_tx_begin();
    write(t1, etat, u16(8));
    write(t2, etat, u16(8));
    bd_tx_end();
  });
  g_stop_early = false;
  bd_sublog_pass = saved;
  EXPECT_EQ(code, BD_ERR_GENERAL);
  EXPECT_EQ(bd_ws.depth, 0);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
}

// Undo and Redo give the lists back in their order: the project's list of
// t's after a creating transaction is undone and redone, and after a
// transaction that deleted two of them from the middle is undone.
TEST_F(core_fixture, UndoAndRedoKeepTheOrderOfLists) {
  const uint32_t les_t = attr(P, "les_t");
  auto table = [&] { return slot(projet_, les_t); };
  bd_tx_begin();
  for (const char *c : {"a", "b", "c", "d"}) make_t(c);
  bd_tx_end();
  const std::vector<mm_handle> made = table();
  ASSERT_EQ(made.size(), 4u);
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_TRUE(table().empty());
  bd_call_event(BD_HOOK_REDO);
  EXPECT_EQ(table(), made);
  bd_tx_begin();
  del(made[1]);
  del(made[2]);
  bd_tx_end();
  EXPECT_EQ(table(), (std::vector<mm_handle>{made[0], made[3]}));
  bd_call_event(BD_HOOK_UNDO);
  // The deleted ones come back after the others, in the order they had.
  EXPECT_EQ(table(), (std::vector<mm_handle>{made[0], made[3], made[1], made[2]}));
  EXPECT_EQ(bd_index_oracle_check(), "");
}
