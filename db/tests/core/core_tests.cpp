// The engine core: state bytes of the write handler, log statuses,
// compounds, reference maintenance and cascades.
#include <vector>

#include "base/val.h"
#include "db/tests/core/core_test_util.h"

using namespace schema_col;

namespace {

// One write sequence on t.etat inside one transaction, from a committed
// start value, with the state byte, the last change state, the old value
// and the log status it must leave.
struct write_case {
  const char *name;
  int start;                  // -1: NULL
  std::vector<int> writes;    // -1: NULL
  uint8_t state;
  int change;
  int old_value;              // -1: old area not checked
  uint16_t log_status;
};

}  // namespace

TEST_F(core_fixture, WriteStateBytes) {
  const write_case cases[] = {
      {"NULL to v", -1, {5}, 0x1A, 1, -1, BD_MODIFIER},
      {"v to a higher w", 5, {7}, 0x18, 1, 5, BD_MODIFIER},
      {"w to a lower v", 7, {5}, 0x10, -1, 7, BD_MODIFIER},
      {"the same value again", 5, {5}, 0x04, 0, -1, NO_STATUT},
      {"written twice keeps the first old value", 5, {7, 9}, 0x38, 1, 5, BD_MODIFIER},
      {"deleting a non-NULL value", 5, {-1}, 0x11, -1, 5, BD_MODIFIER},
      {"deleting a never-written value", -1, {-1}, 0x05, 0, -1, NO_STATUT},
      // Given back its log-start value: unchanged again (class 1), still
      // marked as written (bits 4 and 5) and in the log.
      {"written back to the old value", 5, {7, 5}, 0x34, -1, 5, BD_MODIFIER},
  };
  const uint32_t etat = attr(T, "etat");
  const uint16_t off = sc16(etat, ATTR::offset);
  const uint16_t ld = sc16(T, COMP::longueur_data);
  for (const write_case &k : cases) {
    SCOPED_TRACE(k.name);
    bd_tx_begin();
    mm_handle t = make_t(k.name);
    if (k.start >= 0) write(t, etat, u16(uint16_t(k.start), VAL_UINT));
    bd_tx_end();
    const std::string before = bd_snapshot();
    bd_tx_begin();
    bd_value last;
    for (int w : k.writes) last = w < 0 ? write(t, etat, bd_value_null(dom(VAL_UINT))) : write(t, etat, u16(uint16_t(w)));
    EXPECT_EQ(state(t, etat), k.state);
    EXPECT_EQ(last.change, k.change);
    EXPECT_EQ(status(t), k.log_status);
    if (k.old_value >= 0) {
      const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(t, 0));
      uint16_t old;
      std::memcpy(&old, rec + BD_REC_HEADER + ld + off, 2);
      mm_unlock(t, 0);
      EXPECT_EQ(old, k.old_value);
    }
    bd_call_event(BD_HOOK_ROLLBACK);
    EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  }
}

// Values written and then written back to what they had when the log
// began are not delivered by a walk outside the commit phase and read as
// unchanged; a value that ends elsewhere is delivered once with its
// log-start value. Texts kept for the log are released whichever way.
TEST_F(core_fixture, WrittenBackValuesAreNotDelivered) {
  struct case_ {
    const char *name;
    bool text;                  // t.code (a text) instead of t.etat
    std::vector<int> writes;    // from 5 ("5" for the text)
    int delivered_change;       // -2: not delivered
  } cases[] = {
      {"5 7 5", false, {7, 5}, -2},
      {"5 7 6", false, {7, 6}, -1},   // below the value it replaced
      {"5 NULL 5", false, {-1, 5}, -2},
      {"text 5 7 5", true, {7, 5}, -2},
      {"text 5 7 5 8", true, {7, 5, 8}, 1},
      {"text 5 7 5 then deleted", true, {7, 5, -2}, 2},
  };
  const uint32_t etat = attr(T, "etat"), code = attr(T, "code");
  for (const case_ &k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t a = k.text ? code : etat;
    auto value = [&](int n) {
      if (n < 0) return bd_value_null(sc32(a, ATTR::pmtype));
      return k.text ? text(std::to_string(n).c_str()) : u16(uint16_t(n));
    };
    bd_tx_begin();
    mm_handle t = make_t("x");
    write(t, a, value(5));
    bd_tx_end();
    const std::string before = bd_snapshot(false);
    const uint64_t live = bd_live_handles();
    bd_tx_begin();
    write(t, etat, u16(1));   // t is in the log whatever the case writes
    for (int w : k.writes) {
      if (w == -2)
        del(t);
      else
        write(t, a, value(w));
    }
    std::vector<std::pair<int, std::string>> seen;
    bd_log_walk_begin();
    while (bd_log_walk_next()) {
      if (bd_walk.current != t) continue;
      bd_log_attrs_begin();
      while (bd_log_attrs_next()) {
        if (bd_walk.attribute != a) continue;
        char old[VAL_TEXT_SIZE];
        bd_value_to_text(old, &bd_walk.pair, 1);
        seen.push_back({bd_walk.pair.change, old});
      }
      bd_log_attrs_end();
    }
    bd_log_walk_end();
    if (k.delivered_change == -2) {
      EXPECT_TRUE(seen.empty());
      bd_value pair;
      bd_value o = occ(t);
      bd_occ_attr_values(&o, a, &pair);
      EXPECT_EQ(pair.change, 0);
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].first, k.delivered_change);
      EXPECT_EQ(seen[0].second, "5");
    }
    bd_call_event(BD_HOOK_ROLLBACK);
    EXPECT_EQ(bd_snapshot(false), before);
    EXPECT_EQ(bd_live_handles(), live);
    // Committed, then forgotten: nothing of the log is left either.
    bd_tx_begin();
    for (int w : k.writes)
      if (w != -2) write(t, a, value(w));
    bd_tx_end();
    bd_call_event(BD_HOOK_LOG_RESET);
    bd_tx_begin();
    del(t);
    bd_tx_end();
    bd_call_event(BD_HOOK_LOG_RESET);
  }
}

TEST_F(core_fixture, WriteOfTheSameTextReleasesTheNewValue) {
  bd_tx_begin();
  mm_handle t = make_t("a");
  bd_tx_end();
  const uint64_t live = bd_live_handles();
  bd_tx_begin();
  bd_value v = write(t, attr(T, "code"), text("a"));
  EXPECT_EQ(v.change, 0);
  EXPECT_EQ(bd_live_handles(), live);
  EXPECT_EQ(status(t) & 0x7FFF, NO_STATUT);
  bd_tx_end();
}

// Created and deleted inside the sub-log: 40, delivered by no walk. Created,
// seen by a sub-log pass, then deleted: 41, delivered once as deleted.
namespace {
std::vector<std::pair<mm_handle, uint16_t>> g_delivered;
mm_handle g_victim = 0;
void (*g_saved_pass)() = nullptr;
void recording_pass() {
  bd_log_walk_begin();
  while (bd_log_walk_next()) g_delivered.push_back({bd_walk.current, bd_walk.status});
  bd_log_walk_end();
  if (g_victim) {
    mm_handle v = g_victim;
    g_victim = 0;
    bd_value o = bd_value_occ(v);
    bd_call_detruire(&o);
  }
}
}  // namespace

TEST_F(core_fixture, StatusesFortyAndFortyOne) {
  // Both have a parent: the deletion's cascade writes NULL into their
  // parent reference, which must not make the delivered one 40.
  bd_tx_begin();
  mm_handle parent = make_w("parent", 0);
  bd_tx_end();
  g_saved_pass = bd_sublog_pass;
  bd_sublog_pass = recording_pass;
  g_delivered.clear();
  const uint64_t live_before = bd_live_handles();
  bd_tx_begin();
  mm_handle a = make_w("a", parent);
  del(a);
  EXPECT_EQ(status(a), ST_AD_IN_SUB_LOG);
  mm_handle b = make_w("b", parent);
  g_victim = b;
  bd_tx_end();
  bd_sublog_pass = g_saved_pass;
  // The first pass delivered b as added; its deletion during the pass
  // made it 41 and the next pass delivered it once as deleted.
  std::vector<std::pair<mm_handle, uint16_t>> expect = {{b, BD_AJOUTER}, {b, BD_DETRUIRE}};
  EXPECT_EQ(g_delivered, expect);
  // A later walk delivers neither.
  int n = 0;
  bd_log_walk_begin();
  while (bd_log_walk_next()) ++n;
  bd_log_walk_end();
  EXPECT_EQ(n, 0);
  // Both are freed with their names when the log is forgotten.
  bd_call_event(BD_HOOK_LOG_RESET);
  EXPECT_EQ(bd_live_handles(), live_before);
}

TEST_F(core_fixture, CompoundOneCoordinate) {
  const uint32_t rect = attr(T, "rect"), g = attr(T, "rect_gauche"), b = attr(T, "rect_bas"),
                 d = attr(T, "rect_droite"), h = attr(T, "rect_haut");
  auto rect_value = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    bd_value v;
    v.domain = sc32(rect, ATTR::pmtype);
    v.null1 = 0;
    int32_t c[4] = {x0, y0, x1, y1};
    std::memcpy(v.data1, c, 16);
    return v;
  };
  bd_tx_begin();
  mm_handle t = make_t("r");
  write(t, rect, rect_value(1, 2, 3, 4));
  bd_tx_end();
  const std::string before = bd_snapshot();
  // A RECT that differs in one coordinate: the RECT and that component.
  bd_tx_begin();
  write(t, rect, rect_value(1, 2, 9, 4));
  EXPECT_NE((state(t, rect) >> 2) & 3, 1);
  EXPECT_EQ((state(t, d) >> 2) & 3, 2);
  for (uint32_t k : {g, b, h}) EXPECT_EQ((state(t, k) >> 2) & 3, 1);
  EXPECT_EQ(text_of(t, d), "9");
  bd_call_event(BD_HOOK_ROLLBACK);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  // One component written lower: the RECT changed with that class.
  bd_tx_begin();
  write(t, b, u32(0, VAL_COORD_Y));
  EXPECT_EQ((state(t, rect) >> 2) & 3, 0);
  EXPECT_EQ((state(t, b) >> 2) & 3, 0);
  bd_value r = read(t, rect);
  int32_t c[4];
  std::memcpy(c, r.data1, 16);
  EXPECT_EQ(c[1], 0);
  bd_tx_end();
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
}

// A component of a compound that is NULL because another component is
// NULL: its change is undone by rollback and by undo, and redone by redo.
TEST_F(core_fixture, PartlyNullCompoundIsRestored) {
  const uint32_t g = attr(T, "rect_gauche"), b = attr(T, "rect_bas"), d = attr(T, "rect_droite"),
                 h = attr(T, "rect_haut"), rect = attr(T, "rect");
  bd_tx_begin();
  mm_handle t = make_t("r");
  write(t, b, u32(2, VAL_COORD_Y));
  write(t, d, u32(3, VAL_COORD_X));
  write(t, h, u32(4, VAL_COORD_Y));
  bd_tx_end();
  ASSERT_TRUE(read(t, rect).null1);
  ASSERT_TRUE(read(t, g).null1);
  const std::string before = bd_snapshot();

  bd_tx_begin();
  write(t, b, u32(7, VAL_COORD_Y));
  write(t, d, u32(8, VAL_COORD_X));
  bd_call_event(BD_HOOK_ROLLBACK);
  EXPECT_EQ(text_of(t, b), "2");
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));

  // Filling the NULL component, then changing another one.
  bd_tx_begin();
  write(t, g, u32(1, VAL_COORD_X));
  write(t, g, bd_value_null(dom(VAL_COORD_X)));
  write(t, b, u32(7, VAL_COORD_Y));
  bd_tx_end();
  const std::string after = bd_snapshot();
  bd_call_event(BD_HOOK_UNDO);
  EXPECT_EQ(text_of(t, b), "2");
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
  bd_call_event(BD_HOOK_REDO);
  EXPECT_EQ(text_of(t, b), "7");
  EXPECT_EQ(bd_snapshot(), after);
}

TEST_F(core_fixture, ReferencesSetMoveClear) {
  const uint32_t le_t = attr(U, "le_t"), cle_t = attr(U, "cle_t"), les_u = attr(T, "les_u");
  bd_tx_begin();
  mm_handle t1 = make_t("t1"), t2 = make_t("t2");
  mm_handle u = make_u(t1, "u");
  auto identity = [&](mm_handle x) {
    const uint8_t *id = bd_occ_identity(&x);
    return std::vector<uint8_t>(id, id + 6);
  };
  auto companion = [&]() {
    bd_value v = read(u, cle_t);
    return v.null1 ? std::vector<uint8_t>() : std::vector<uint8_t>(v.data1, v.data1 + 6);
  };
  EXPECT_EQ(companion(), identity(t1));
  EXPECT_EQ(slot(t1, les_u), std::vector<mm_handle>{u});
  // Move.
  link(u, le_t, t2);
  EXPECT_EQ(companion(), identity(t2));
  EXPECT_TRUE(slot(t1, les_u).empty());
  EXPECT_EQ(slot(t2, les_u), std::vector<mm_handle>{u});
  // A second u on t2 makes the slot a table; clearing leaves the single one.
  mm_handle u2 = make_u(t2, "u2");
  EXPECT_EQ(slot(t2, les_u), (std::vector<mm_handle>{u, u2}));
  write_null(u, le_t);
  EXPECT_TRUE(companion().empty());
  EXPECT_EQ(slot(t2, les_u), std::vector<mm_handle>{u2});
  bd_call_event(BD_HOOK_ROLLBACK);
}

TEST_F(core_fixture, ChoiceWritesTheTypeAttribute) {
  const uint32_t cible = attr(V, "cible"), type_cible = attr(V, "type_cible"), cle = attr(V, "cle_cible");
  bd_tx_begin();
  mm_handle t = make_t("t"), u = make_u(t, "u");
  mm_handle v = create(V);
  link(v, cible, t);
  EXPECT_EQ(text_of(v, type_cible), std::to_string(sc32(T, COMP::numero)));
  EXPECT_EQ(slot(t, attr(T, "les_v")), std::vector<mm_handle>{v});
  link(v, cible, u);
  EXPECT_EQ(text_of(v, type_cible), std::to_string(sc32(U, COMP::numero)));
  EXPECT_TRUE(slot(t, attr(T, "les_v")).empty());
  EXPECT_EQ(slot(u, attr(U, "les_v")), std::vector<mm_handle>{v});
  bd_value c = read(v, cle);
  EXPECT_EQ(std::memcmp(c.data1, bd_occ_identity(&u), 6), 0);
  write_null(v, cible);
  EXPECT_TRUE(read(v, type_cible).null1);
  EXPECT_TRUE(read(v, cle).null1);
  EXPECT_TRUE(slot(u, attr(U, "les_v")).empty());
  bd_call_event(BD_HOOK_ROLLBACK);
}

// Deleting a projet deletes its t (minimum 1 through le_projet) and their
// u; deleting a w parent writes NULL into its children's reference.
TEST_F(core_fixture, DeleteCascades) {
  bd_tx_begin();
  mm_handle t = make_t("t");
  mm_handle u = make_u(t, "u");
  mm_handle w1 = make_w("w1", 0);
  mm_handle w2 = make_w("w2", w1);
  ASSERT_EQ(err_protect([] { bd_tx_end(); }), 0) << violations();
  const std::string before = bd_snapshot();
  bd_tx_begin();
  del(projet_);
  bd_value po = occ(projet_), to = occ(t), uo = occ(u);
  EXPECT_EQ(bd_occ_state(&po), 0);
  EXPECT_EQ(bd_occ_state(&to), 0);
  EXPECT_EQ(bd_occ_state(&uo), 0);
  del(w1);
  bd_value w2o = occ(w2);
  EXPECT_EQ(bd_occ_state(&w2o), 1);
  EXPECT_TRUE(read(w2, attr(W, "le_pere")).null1);
  EXPECT_TRUE(read(w2, attr(W, "cle_pere")).null1);
  bd_call_event(BD_HOOK_ROLLBACK);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
}

// A delete that comes back to an occurrence whose deletion is under way
// stops at once (bit 15).
namespace {
bd_delete_fn g_prev_delete = nullptr;
mm_handle g_back_to = 0;
int g_delete_calls = 0;
void delete_back(bd_value *occ) {
  ++g_delete_calls;
  g_prev_delete(occ);
  if (g_back_to && occ->h1() != g_back_to) {
    bd_value b = bd_value_occ(g_back_to);
    g_prev_delete(&b);
  }
}
}  // namespace

TEST_F(core_fixture, DeleteCycleStopsAtTheGuard) {
  bd_tx_begin();
  mm_handle t = make_t("t");
  make_u(t, "u");
  bd_tx_end();
  bd_hook_install_as(BD_HOOK_DETRUIRE, delete_back, &g_prev_delete);
  g_back_to = projet_;
  g_delete_calls = 0;
  bd_tx_begin();
  del(projet_);
  EXPECT_EQ(g_delete_calls, 3);   // projet, t through the cascade, u
  EXPECT_EQ(status(projet_), BD_DETRUIRE);
  bd_call_event(BD_HOOK_ROLLBACK);
  g_back_to = 0;
  bd_hook_remove_as(BD_HOOK_DETRUIRE, delete_back);
}

// The reference cascade on x <-> y (each needs at least one of the other
// pointing at it): a y left below its minimum by a deletion goes with it,
// one that keeps enough stays, nothing goes with the switch off, and a
// pair pointing at each other stops at the deletion under way (bit 15).
TEST_F(core_fixture, ReferenceCascadeDeletesPartnersBelowTheirMinimum) {
  const uint32_t X = rel("x"), Y = rel("y");
  const uint32_t x_le_y = attr(X, "le_y"), y_le_x = attr(Y, "le_x");
  const uint32_t y_les_x = attr(Y, "les_x"), x_les_y = attr(X, "les_y");
  const std::string before = bd_snapshot();
  auto make = [&](uint32_t comp, const char *nom) {
    mm_handle h = create(comp);
    write(h, attr(comp, "nom"), text(nom));
    return h;
  };
  auto alive = [&](mm_handle h) {
    bd_value o = occ(h);
    return bd_occ_state(&o) == 1;
  };
  bd_tx_begin();
  mm_handle y1 = make(Y, "y1"), y2 = make(Y, "y2"), y3 = make(Y, "y3"), y4 = make(Y, "y4");
  mm_handle x1 = make(X, "x1"), x2 = make(X, "x2"), x3 = make(X, "x3"), x4 = make(X, "x4"), x5 = make(X, "x5");
  link(x1, x_le_y, y1);
  link(x2, x_le_y, y1);
  link(x3, x_le_y, y2);
  link(x4, x_le_y, y3);
  link(y3, y_le_x, x4);
  link(x5, x_le_y, y4);
  // y1 keeps x2: exactly its minimum.
  del(x1);
  EXPECT_TRUE(alive(y1));
  EXPECT_EQ(slot(y1, y_les_x), std::vector<mm_handle>{x2});
  // y2 loses its only x.
  del(x3);
  EXPECT_FALSE(alive(y2));
  EXPECT_EQ(status(y2), ST_AD_IN_SUB_LOG);
  // x4 <-> y3: y3 goes with x4 and does not come back to x4, whose own
  // deletion ends once (status 40, out of the relation table once).
  del(x4);
  EXPECT_FALSE(alive(x4));
  EXPECT_FALSE(alive(y3));
  EXPECT_EQ(status(x4), ST_AD_IN_SUB_LOG);
  EXPECT_EQ(status(y3), ST_AD_IN_SUB_LOG);
  EXPECT_TRUE(slot(x4, x_les_y).empty());
  EXPECT_EQ(bd_link_slot_count(0, X), 2);  // x2, x5
  EXPECT_EQ(bd_link_slot_count(0, Y), 2);  // y1, y4
  // With the switch off the partner stays, below its minimum.
  bd_ws.ref_cascade = 0;
  del(x5);
  bd_ws.ref_cascade = 1;
  EXPECT_TRUE(alive(y4));
  EXPECT_TRUE(slot(y4, y_les_x).empty());
  EXPECT_TRUE(alive(x2));
  bd_call_event(BD_HOOK_ROLLBACK);
  EXPECT_EQ(strip_status(bd_snapshot()), strip_status(before));
}

// An inverse list has no storage in the record: reading or writing it
// through the hooks is refused before anything is touched (it used to read
// and write past the record's state bytes).
TEST_F(core_fixture, LinkOnlyAttributesAreRefusedByTheValueHooks) {
  const uint32_t les_u = attr(T, "les_u");
  bd_tx_begin();
  mm_handle t = make_t("t1");
  mm_handle u = make_u(t, "u");
  const std::string before = bd_snapshot();
  bd_value o = occ(t), out;
  EXPECT_EQ(err_protect([&] { bd_call_consulter(&o, les_u, &out); }), BD_ERR_GENERAL);
  bd_value v = occ(u);
  EXPECT_EQ(err_protect([&] { bd_call_modifier(&o, les_u, &v); }), BD_ERR_GENERAL);
  EXPECT_EQ(bd_snapshot(), before);
  EXPECT_EQ(slot(t, les_u), std::vector<mm_handle>{u});
  bd_call_event(BD_HOOK_ROLLBACK);
}
