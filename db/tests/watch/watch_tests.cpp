// Change watchers: flags and codes by phase, the load bit, value events of
// added and deleted occurrences, value paths (also from a deleted
// occurrence), deletion during notification, undo, and an error raised by
// a callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "db/bd_watch.h"
#include "db/tests/index/index_helpers.h"

using namespace schema_col;

namespace {

struct heard {
  uint32_t watcher;
  uint16_t code;
  mm_handle occ;
  uint32_t attribute;
  bool committing;
  bool operator==(const heard &o) const {
    return watcher == o.watcher && code == o.code && occ == o.occ && attribute == o.attribute &&
           committing == o.committing;
  }
};
std::vector<heard> g_heard;
// What a callback does besides recording.
uint32_t g_delete_on_call = 0;    // the watcher to delete
err_code g_raise = 0;             // the code to raise
bd_value g_output;                // a path's output
std::vector<mm_handle> g_outputs;

void record(bd_watch_event *e) {
  g_heard.push_back({e->watcher, e->code, e->walk->occurrence.h1(), e->attribute, bd_committing != 0});
}
void on_event(bd_watch_event *e) {
  record(e);
  if (g_raise) err_raise(g_raise);
}
uint32_t g_delete_after = 0;  // the watcher whose call deletes g_victim
uint32_t g_victim = 0;
void deleting(bd_watch_event *e) {
  record(e);
  if (g_delete_after && e->watcher == g_delete_after && g_victim) {
    uint32_t v = g_victim;
    g_victim = 0;
    bd_watch_delete(v);
  }
  if (g_delete_on_call) {
    uint32_t w = g_delete_on_call;
    g_delete_on_call = 0;
    bd_watch_delete(w);
  }
}
void on_output(bd_watch_event *e) {
  record(e);
  g_outputs.push_back(g_output.null1 ? 0 : g_output.h1());
}
void on_params(bd_watch_event *e) {
  record(e);
  if (e->parameters) {
    int v;
    std::memcpy(&v, e->parameters, sizeof v);
    g_outputs.push_back(static_cast<mm_handle>(v));
  }
}

// A commit-phase watcher that numbers every new t (its change joins the
// sub-log and is walked in the same commit).
uint32_t g_num_attr = 0;
int32_t g_next_num = 1000;
void numbering(bd_watch_event *e) {
  record(e);
  bd_value o = e->walk->occurrence;
  bd_value v = bd_value_u32(bd_domain(VAL_DINT), static_cast<uint32_t>(g_next_num++));
  bd_call_modifier(&o, g_num_attr, &v);
}

// An after-commit watcher that writes: every t it hears of gets etat 9,
// and the projet named in g_rename gets the name "p+", each write through
// a transaction of its own (an immediate bd_modifier).
uint32_t g_etat_attr = 0, g_nom_attr = 0;
mm_handle g_rename = 0;
void stamping(bd_watch_event *e) {
  record(e);
  bd_value o = e->walk->occurrence;
  bd_value v = bd_value_u16(bd_domain(VAL_UINT), 9);
  qp_op(bd_modifier, &o, qp_rec(g_etat_attr), &v);
  if (g_rename) {
    bd_value p = bd_value_occ(g_rename);
    bd_value n = bd_value_text(bd_domain(VAL_IDENT), "p+");
    qp_op(bd_modifier, &p, qp_rec(g_nom_attr), &n);
  }
}

// Commit-phase watchers around a deletion: a new t brings a new projet,
// that projet's arrival deletes the t, and the t's deletion is counted.
mm_handle g_second_projet = 0, g_doomed_t = 0;
uint32_t g_projet_rel = 0;
int g_t_deleted = 0;
void new_t_makes_projet(bd_watch_event *e) {
  record(e);
  if (g_second_projet) return;
  bd_value p;
  bd_call_ajouter(&p, g_projet_rel);
  g_second_projet = p.h1();
  bd_value n = bd_value_text(bd_domain(VAL_IDENT), "p2");
  bd_call_modifier(&p, g_nom_attr, &n);
}
void new_projet_deletes_t(bd_watch_event *e) {
  record(e);
  if (e->walk->occurrence.h1() != g_second_projet || !g_doomed_t) return;
  bd_value t = bd_value_occ(g_doomed_t);
  g_doomed_t = 0;
  bd_call_detruire(&t);
}
void t_deleted(bd_watch_event *e) {
  record(e);
  ++g_t_deleted;
}

class watch_test : public engine_test {
 protected:
  std::string nom_of(mm_handle p) {
    bd_value v = read(p, "nom");
    char buf[VAL_TEXT_SIZE] = {};
    bd_value_to_text(buf, &v, 0);
    return buf;
  }
  void SetUp() override {
    engine_test::SetUp();
    g_heard.clear();
    g_outputs.clear();
    g_delete_on_call = 0;
    g_raise = 0;
    g_output = bd_value();
    ASSERT_EQ(tx([&] { p_ = make_projet(); }), 0);
    g_heard.clear();
  }
  void TearDown() override {
    for (uint32_t w : watchers_) bd_watch_delete(w);
    EXPECT_EQ(bd_watch_count(), 0u);
    engine_test::TearDown();
  }
  uint32_t on_rel(uint16_t flags, const char *relation, bd_watch_fn fn = on_event) {
    rels_.push_back(rel(relation));
    uint32_t w = bd_watch_create(flags | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS, fn,
                                 {.relations = std::span<const uint32_t>(&rels_.back(), 1)});
    watchers_.push_back(w);
    return w;
  }
  uint32_t on_attr(uint16_t flags, const char *relation, const char *name) {
    attrs_.push_back(attr(rel(relation), name));
    uint32_t w = bd_watch_create(flags | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS, on_event,
                                 {.attributes = std::span<const uint32_t>(&attrs_.back(), 1)});
    watchers_.push_back(w);
    return w;
  }
  // A watcher on w's occurrence events whose value path is le_pere, with a
  // compare value (BD_WATCH_PATH_COMPARE) or an output (BD_WATCH_PATH_OUTPUT).
  uint32_t on_parent_path(uint16_t flags, bd_watch_fn fn, bd_value *value) {
    rels_.push_back(rel("w"));
    attrs_.push_back(attr(rel("w"), "le_pere"));
    uint32_t w = bd_watch_create(flags | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS, fn,
                                 {.relations = std::span<const uint32_t>(&rels_.back(), 1),
                                  .path = std::span<const uint32_t>(&attrs_.back(), 1),
                                  .path_value = value});
    watchers_.push_back(w);
    return w;
  }
  void forget(uint32_t w) { watchers_.erase(std::find(watchers_.begin(), watchers_.end(), w)); }

  std::deque<uint32_t> rels_, attrs_;
  std::vector<uint32_t> watchers_;
  mm_handle p_ = 0;
};

TEST_F(watch_test, PhasesAndCodes) {
  uint32_t during = on_rel(0xA081, "w");
  uint32_t after = on_rel(0xA001, "w");
  uint32_t deleted = on_rel(0xA002, "w");
  mm_handle a = 0, b = 0;
  ASSERT_EQ(tx([&] {
              a = make(rel("w"));
              b = make(rel("w"));
            }),
            0);
  // The log is walked newest first.
  std::vector<heard> want = {{during, 0xA081, b, 0, true},
                             {during, 0xA081, a, 0, true},
                             {after, 0xA101, b, 0, false},
                             {after, 0xA101, a, 0, false}};
  EXPECT_EQ(g_heard, want);
  // Undo reports the inverse: the additions as deletions.
  g_heard.clear();
  bd_call_event(BD_HOOK_UNDO);
  want = {{deleted, 0xA102, b, 0, false}, {deleted, 0xA102, a, 0, false}};
  EXPECT_EQ(g_heard, want);
  g_heard.clear();
  bd_call_event(BD_HOOK_REDO);
  want = {{after, 0xA101, b, 0, false}, {after, 0xA101, a, 0, false}};
  EXPECT_EQ(g_heard, want);
}

// The after-commit callbacks run while the engine says it is notifying;
// the commit phase, the transaction's own writes and the time after do not.
std::vector<int> g_notifying;
void note_notifying(bd_watch_event *) { g_notifying.push_back(bd_notifying()); }

TEST_F(watch_test, NotifyingHoldsOnlyWhileTheAfterCommitCallbacksRun) {
  g_notifying.clear();
  on_rel(0xA081, "w", note_notifying);
  on_rel(0xA003, "w", note_notifying);
  int inside = -1;
  ASSERT_EQ(tx([&] {
              make(rel("w"));
              inside = bd_notifying();
            }),
            0);
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(g_notifying, (std::vector<int>{0, 1}));
  EXPECT_EQ(bd_notifying(), 0);
  g_notifying.clear();
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(g_notifying, (std::vector<int>{1}));
  EXPECT_EQ(bd_notifying(), 0);
}

TEST_F(watch_test, LoadBit) {
  uint32_t plain = on_rel(0xA001, "w");
  uint32_t load = on_rel(0xA801, "w");
  mm_handle a = 0;
  ASSERT_EQ(tx([&] {
              a = make(rel("w"));
              bd_loaded = 1;
            }),
            0);
  EXPECT_EQ(g_heard, (std::vector<heard>{{load, 0xA901, a, 0, false}}));
  (void)plain;
}

TEST_F(watch_test, ValueCodesOfAddedOccurrences) {
  uint32_t only_changed = on_attr(0x5088, "w", "nom");
  uint32_t with_added = on_attr(0x5288, "w", "nom");
  uint32_t nom = attr(rel("w"), "nom");
  mm_handle a = 0;
  ASSERT_EQ(tx([&] {
              a = make(rel("w"));
              put_text(a, "nom", "x");
            }),
            0);
  EXPECT_EQ(g_heard, (std::vector<heard>{{with_added, 0x5288, a, nom, true}}));
  g_heard.clear();
  ASSERT_EQ(tx([&] { put_text(a, "nom", "y"); }), 0);
  EXPECT_EQ(g_heard, (std::vector<heard>{{only_changed, 0x5088, a, nom, true}, {with_added, 0x5088, a, nom, true}}));
}

// The values a deletion clears are value events of a deleted occurrence:
// heard only with 0x0400, in both phases, with the value pair (NULL now,
// the deleted value before).
std::vector<std::string> g_pairs;
void on_pair(bd_watch_event *e) {
  record(e);
  char now[VAL_TEXT_SIZE] = "NULL", was[VAL_TEXT_SIZE] = "NULL";
  if (!e->values->null1) bd_value_to_text(now, e->values, 0);
  if (!e->values->null2) bd_value_to_text(was, e->values, 1);
  g_pairs.push_back(std::string(now) + "<-" + was);
}

TEST_F(watch_test, ValueCodesOfDeletedOccurrences) {
  uint32_t only_changed = on_attr(0x5088, "w", "nom");
  uint32_t after_changed = on_attr(0x5008, "w", "nom");
  attrs_.push_back(attr(rel("w"), "nom"));
  uint32_t during = bd_watch_create(0x5488 | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS, on_pair,
                                    {.attributes = std::span<const uint32_t>(&attrs_.back(), 1)});
  watchers_.push_back(during);
  uint32_t after = bd_watch_create(0x5408 | BD_WATCH_ATTR_LIST | BD_WATCH_INSERT_ATTRS, on_pair,
                                   {.attributes = std::span<const uint32_t>(&attrs_.back(), 1)});
  watchers_.push_back(after);
  uint32_t nom = attr(rel("w"), "nom");
  mm_handle a = 0;
  ASSERT_EQ(tx([&] {
              a = make(rel("w"));
              put_text(a, "nom", "x");
            }),
            0);
  g_heard.clear();
  g_pairs.clear();
  ASSERT_EQ(tx([&] { del(a); }), 0);
  EXPECT_EQ(g_heard, (std::vector<heard>{{during, 0x5488, a, nom, true}, {after, 0x5508, a, nom, false}}));
  EXPECT_EQ(g_pairs, (std::vector<std::string>{"NULL<-x", "NULL<-x"}));
  (void)only_changed;
  (void)after_changed;
}

TEST_F(watch_test, ValuePaths) {
  mm_handle r1 = 0, r2 = 0;
  ASSERT_EQ(tx([&] {
              r1 = make(rel("w"));
              r2 = make(rel("w"));
            }),
            0);
  g_heard.clear();
  // Compare: only children of r1.
  bd_value target = occ(r1);
  uint32_t cmp = on_parent_path(0xA001 | BD_WATCH_PATH_COMPARE, on_event, &target);
  // Output: the parent (NULL when there is none).
  uint32_t out = on_parent_path(0xA001 | BD_WATCH_PATH_OUTPUT, on_output, &g_output);
  mm_handle c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(tx([&] {
              c1 = make(rel("w"));
              put_ref(c1, "le_pere", r1);
              c2 = make(rel("w"));
              put_ref(c2, "le_pere", r2);
              c3 = make(rel("w"));
            }),
            0);
  std::vector<heard> want = {{out, 0xA101, c3, 0, false}, {out, 0xA101, c2, 0, false},
                             {cmp, 0xA101, c1, 0, false}, {out, 0xA101, c1, 0, false}};
  EXPECT_EQ(g_heard, want);
  EXPECT_EQ(g_outputs, (std::vector<mm_handle>{0, r2, r1}));
}

// A path from a deleted occurrence follows its values as the deletion left
// them: the reference is NULL, so the output is NULL and a compare does
// not match; undo brings the reference back for both.
TEST_F(watch_test, PathsFromADeletedOccurrence) {
  mm_handle r1 = 0, c1 = 0;
  ASSERT_EQ(tx([&] {
              r1 = make(rel("w"));
              c1 = make(rel("w"));
              put_ref(c1, "le_pere", r1);
            }),
            0);
  g_heard.clear();
  bd_value target = occ(r1);
  uint32_t cmp = on_parent_path(0xA003 | BD_WATCH_PATH_COMPARE, on_event, &target);
  uint32_t out = on_parent_path(0xA003 | BD_WATCH_PATH_OUTPUT, on_output, &g_output);
  ASSERT_EQ(tx([&] { del(c1); }), 0);
  EXPECT_EQ(g_heard, (std::vector<heard>{{out, 0xA102, c1, 0, false}}));
  EXPECT_EQ(g_outputs, std::vector<mm_handle>{0});
  g_heard.clear();
  g_outputs.clear();
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(g_heard, (std::vector<heard>{{cmp, 0xA101, c1, 0, false}, {out, 0xA101, c1, 0, false}}));
  EXPECT_EQ(g_outputs, std::vector<mm_handle>{r1});
}

TEST_F(watch_test, DeletionDuringNotification) {
  // a deletes itself, b deletes a watcher already called, c is counted.
  uint32_t a = on_rel(0xA001, "w", deleting);
  uint32_t b = on_rel(0xA001, "w", deleting);
  uint32_t c = on_rel(0xA001, "w", deleting);
  mm_handle x = 0;
  struct plan {
    uint32_t victim;
  };
  // First event: a deletes itself.
  g_delete_on_call = a;
  ASSERT_EQ(tx([&] { x = make(rel("w")); }), 0);
  forget(a);
  EXPECT_EQ(g_heard, (std::vector<heard>{{a, 0xA101, x, 0, false}, {b, 0xA101, x, 0, false}, {c, 0xA101, x, 0, false}}));
  EXPECT_EQ(bd_watch_count(), 2u);  // freed once its callback returned
  // Second: b deletes c, which is not called any more.
  g_heard.clear();
  g_delete_on_call = 0;
  uint32_t d = on_rel(0xA001, "w", deleting);
  (void)d;
  mm_handle y = 0;
  g_delete_on_call = c;
  ASSERT_EQ(tx([&] { y = make(rel("w")); }), 0);
  forget(c);
  EXPECT_EQ(g_heard, (std::vector<heard>{{b, 0xA101, y, 0, false}, {d, 0xA101, y, 0, false}}));
  // Third: d deletes b, an entry before it; e after it is still called once.
  g_heard.clear();
  g_delete_on_call = 0;
  uint32_t e = on_rel(0xA001, "w", on_event);
  g_delete_on_call = 0;
  mm_handle z = 0;
  g_delete_after = d;
  g_victim = b;
  ASSERT_EQ(tx([&] { z = make(rel("w")); }), 0);
  g_delete_after = 0;
  forget(b);
  EXPECT_EQ(g_heard, (std::vector<heard>{{b, 0xA101, z, 0, false}, {d, 0xA101, z, 0, false}, {e, 0xA101, z, 0, false}}));
}

TEST_F(watch_test, ErrorInCallbackRollsBack) {
  on_rel(0xA081, "w");
  g_raise = 0x1234;
  EXPECT_EQ(tx([&] { make(rel("w")); }), 0x1234);
  g_raise = 0;
  EXPECT_EQ(bd_link_slot_count(0, rel("w")), 0);
  EXPECT_EQ(bd_ws.depth, 0);
}

TEST_F(watch_test, CommitPhaseChangesAreWalkedAndFiled) {
  g_num_attr = attr(rel("t"), "num");
  g_next_num = 1000;
  uint32_t w = on_rel(0xA081, "t", numbering);
  mm_handle a = 0, b = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 1);
              b = make_t(p_, "b", 1);  // the same number: the watcher renumbers both
            }),
            0);
  std::vector<heard> want = {{w, 0xA081, b, 0, true}, {w, 0xA081, a, 0, true}};
  EXPECT_EQ(g_heard, want);
  EXPECT_EQ(bd_violation_count(), 0);  // no duplicate: filed under the new numbers
  EXPECT_EQ(members(key("t_num")), (std::vector<mm_handle>{b, a}));
  bd_value nb = read(b, "num");
  EXPECT_EQ(nb.h1(), 1000u);
  EXPECT_EQ(bd_index_oracle_check(), "");
}

TEST_F(watch_test, ParameterBlock) {
  rels_.push_back(rel("w"));
  int v = 41;
  uint32_t w = bd_watch_create(0xA001 | BD_WATCH_PARAMS | BD_WATCH_REL_LIST | BD_WATCH_INSERT_RELS, on_params,
                               {.relations = std::span<const uint32_t>(&rels_.back(), 1), .params = &v,
                                .params_size = sizeof v});
  watchers_.push_back(w);
  ASSERT_EQ(tx([&] { make(rel("w")); }), 0);
  int64_t bigger = 42;
  bd_watch_set_params(w, 0x20, &bigger, sizeof bigger);
  ASSERT_EQ(tx([&] { make(rel("w")); }), 0);
  EXPECT_EQ(g_outputs, (std::vector<mm_handle>{41, 42}));
}

// A watcher called after the commit that writes, through transactions of
// its own: the walk of the committed log reaches every occurrence, the
// changes it makes are delivered after the log, and one undo step takes
// back the transaction together with them (one redo step brings both).
TEST_F(watch_test, AfterCommitWritesJoinTheStep) {
  g_etat_attr = attr(rel("t"), "etat");
  g_nom_attr = attr(rel("projet"), "nom");
  g_rename = p_;
  const std::string start = bd_snapshot(false);
  uint32_t added = on_rel(0xA001, "t", stamping);
  uint32_t etat = on_attr(0x5308, "t", "etat");
  uint32_t modified = on_rel(0xA004, "projet");
  uint32_t nom = on_attr(0x5008, "projet", "nom");
  mm_handle a = 0, b = 0;
  ASSERT_EQ(tx([&] {
              a = make_t(p_, "a", 1);
              b = make_t(p_, "b", 2);
            }),
            0);
  g_rename = 0;
  // Both t are heard (newest first), each with the etat its watcher wrote
  // meanwhile; the projet, which only the watcher changed, comes after.
  const uint32_t ea = attr(rel("t"), "etat"), na = attr(rel("projet"), "nom");
  EXPECT_EQ(g_heard, (std::vector<heard>{{added, 0xA101, b, 0, false},
                                         {etat, 0x5308, b, ea, false},
                                         {added, 0xA101, a, 0, false},
                                         {etat, 0x5308, a, ea, false},
                                         {modified, 0xA104, p_, 0, false},
                                         {nom, 0x5108, p_, na, false}}));
  EXPECT_EQ(read(a, "etat").h1() & 0xFFFF, 9u);
  EXPECT_EQ(read(b, "etat").h1() & 0xFFFF, 9u);
  EXPECT_EQ(bd_index_oracle_check(), "");
  const std::string after = bd_snapshot(false);
  // Undo: the state before the transaction; redo: the state after its
  // watchers; twice over.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(bd_can_undo(), 1);
    ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_UNDO); }), 0);
    EXPECT_EQ(bd_snapshot(false), start);
    EXPECT_EQ(bd_index_oracle_check(), "");
    ASSERT_EQ(bd_can_redo(), 1);
    ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_REDO); }), 0);
    EXPECT_EQ(bd_snapshot(false), after);
    EXPECT_EQ(bd_index_oracle_check(), "");
  }
  EXPECT_EQ(bd_locked_handles(), "");
}

// A watcher's write during the notification of an undo joins the step as
// well: redo takes it back with the rest, undo makes it again.
TEST_F(watch_test, WritesDuringUndoNotificationJoinTheStep) {
  g_etat_attr = attr(rel("t"), "etat");
  g_nom_attr = attr(rel("projet"), "nom");
  mm_handle a = 0;
  ASSERT_EQ(tx([&] { a = make_t(p_, "a", 1); }), 0);
  const std::string after = bd_snapshot(false);
  // Heard on a t's deletion (the undone addition): the projet is renamed.
  g_rename = p_;
  on_rel(0xA002, "t", stamping);
  ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_UNDO); }), 0);
  g_rename = 0;
  EXPECT_EQ(nom_of(p_), "p+");
  const std::string undone = bd_snapshot(false);
  ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_REDO); }), 0);
  EXPECT_EQ(bd_snapshot(false), after);
  EXPECT_EQ(nom_of(p_), "p");
  EXPECT_EQ(bd_index_oracle_check(), "");
  ASSERT_EQ(err_protect([] { bd_call_event(BD_HOOK_UNDO); }), 0);
  EXPECT_EQ(bd_snapshot(false), undone);
  EXPECT_EQ(bd_index_oracle_check(), "");
  EXPECT_EQ(bd_locked_handles(), "");
}

// An occurrence that a sub-log pass delivered as added and that a later
// pass deletes is delivered as deleted, although its deletion writes NULL
// into its own parent reference.
TEST_F(watch_test, DeletionOfADeliveredAdditionIsDelivered) {
  g_nom_attr = attr(rel("projet"), "nom");
  g_second_projet = 0;
  g_t_deleted = 0;
  g_projet_rel = rel("projet");
  on_rel(0xA081, "t", new_t_makes_projet);
  on_rel(0xA081, "projet", new_projet_deletes_t);
  on_rel(0xA082, "t", t_deleted);
  ASSERT_EQ(tx([&] { g_doomed_t = make_t(p_, "a", 1); }), 0);
  EXPECT_EQ(g_t_deleted, 1);
  EXPECT_EQ(bd_link_slot_count(0, rel("t")), 0);
  EXPECT_EQ(bd_link_slot_count(0, rel("projet")), 2);
  EXPECT_EQ(bd_index_oracle_check(), "");
}

}  // namespace
