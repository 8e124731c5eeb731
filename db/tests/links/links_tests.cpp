// Tests of the link slots, relation occurrence tables, link cursors,
// occurrence states and link limits. Records are built by hand here
// (the layout prepared for the mini schema), so that the slots are tested
// apart from the engine core's handlers.
#include <algorithm>
#include <random>
#include <vector>

#include "base/bits.h"
#include "base/tab.h"
#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

class links_test : public bd_fixture {
 protected:
  // A zeroed record of relation comp, every state byte "both NULL".
  mm_handle record(uint32_t comp, uint16_t status = NO_STATUT) {
    uint32_t total = sc16(comp, COMP::longueur_totale);
    uint32_t size = total + 8;
    mm_handle h = mm_alloc(1, size);
    uint8_t *r = static_cast<uint8_t *>(*mm_lock(h, 0));
    std::memset(r, 0, size);
    bd_wr32(r, BD_REC_RELATION, comp);
    bd_wr32(r, BD_REC_NEXT_LOG, BD_NO_LINK);
    bd_wr32(r, BD_REC_NEXT_SUB, BD_NO_LINK);
    bd_wr16(r, BD_REC_STATUS, status);
    uint32_t sb = BD_REC_HEADER + 2u * sc16(comp, COMP::longueur_data);
    for (unsigned i = 0; i < sc16(comp, COMP::nb_attr); ++i) r[sb + i] = 7;
    mm_unlock(h, 1);
    made_.push_back(h);
    return h;
  }
  uint32_t slot(mm_handle h, uint32_t off) {
    const uint8_t *r = static_cast<const uint8_t *>(mm_deref(h, 0));
    return bd_rd32(r, off);
  }
  int raw_bit(mm_handle h, uint32_t comp, uint32_t off) {
    const uint8_t *r = static_cast<const uint8_t *>(mm_deref(h, 0));
    uint32_t total = sc16(comp, COMP::longueur_totale);
    return bits_get(r + total, uint16_t((total - off) / 4 - 1));
  }
  std::vector<uint32_t> members(mm_handle owner, uint32_t a) {
    std::vector<uint32_t> out;
    bd_value o = occ(owner), row;
    bd_link_cursor c;
    bd_link_open(&c, 0, &o, a, &row);
    while (bd_link_next(&c)) out.push_back(row.h1());
    bd_link_close(&c);
    return out;
  }
  void set_status(mm_handle h, uint16_t st) {
    uint8_t *r = static_cast<uint8_t *>(*mm_lock(h, 0));
    bd_wr16(r, BD_REC_STATUS, st);
    mm_unlock(h, 1);
  }
  // Writes a 4-byte stored value (not NULL) of attribute a into the record.
  void store32(mm_handle h, uint32_t comp, uint32_t a, uint32_t v) {
    uint8_t *r = static_cast<uint8_t *>(*mm_lock(h, 0));
    bd_wr32(r, BD_REC_HEADER + sc16(a, ATTR::offset), v);
    uint16_t si = bd_attr_state_index(sc16(a, ATTR::sequence));
    r[BD_REC_HEADER + 2u * sc16(comp, COMP::longueur_data) + si] &= uint8_t(~1);
    mm_unlock(h, 1);
  }
  void TearDown() override {
    for (mm_handle h : made_) mm_free(h, 0);
    made_.clear();
    bd_fixture::TearDown();
  }
  std::vector<mm_handle> made_;
};

// The slot of t.les_u through additions and removals: single handle with
// its bit clear, a table with the bit set, back to a single handle, empty.
TEST_F(links_test, SlotTransitions) {
  uint32_t t = rel("t"), les_u = attr(t, "les_u"), les_v = attr(t, "les_v");
  uint32_t off = sc16(les_u, ATTR::offset), off_v = sc16(les_v, ATTR::offset);
  mm_handle o = record(t), a = record(rel("u")), b = record(rel("u")), c = record(rel("u"));
  struct step {
    bool add;
    mm_handle h;
    int ret;
    int count;
    int bit;
    std::vector<mm_handle> content;
  } steps[] = {
      {true, a, 1, 1, 0, {a}},          {true, b, 0, 2, 1, {a, b}},    {true, c, 0, 3, 1, {a, b, c}},
      {false, b, 0, 2, 1, {a, c}},      {false, a, 0, 1, 0, {c}},      {false, a, 1, 1, 0, {c}},
      {false, c, 1, 0, 0, {}},          {false, c, 0, 0, 0, {}},       {true, c, 1, 1, 0, {c}},
      {true, c, 0, 2, 1, {c, c}},       {false, c, 0, 1, 0, {c}},      {false, c, 1, 0, 0, {}},
  };
  int i = 0;
  for (const step &s : steps) {
    SCOPED_TRACE(i++);
    int r = s.add ? bd_link_add(o, les_u, s.h) : bd_link_remove(o, les_u, s.h);
    EXPECT_EQ(r, s.ret);
    EXPECT_EQ(bd_link_slot_count(o, les_u), s.count);
    EXPECT_EQ(raw_bit(o, t, off), s.bit);
    const uint8_t *rec = static_cast<const uint8_t *>(mm_deref(o, 0));
    EXPECT_EQ(bd_link_slot_is_table(rec, off, t), s.bit);
    if (!s.bit) {
      EXPECT_EQ(slot(o, off), s.content.empty() ? 0u : s.content[0]);
    }
    EXPECT_EQ(members(o, les_u), std::vector<uint32_t>(s.content.begin(), s.content.end()));
    // The neighbouring slot is untouched.
    EXPECT_EQ(slot(o, off_v), 0u);
    EXPECT_EQ(raw_bit(o, t, off_v), 0);
  }
  // The bits count from the end of the record: the last slot has bit 0.
  uint32_t total = sc16(t, COMP::longueur_totale);
  EXPECT_EQ(bd_link_slot_bit(t, total - 4), 0);
  EXPECT_EQ(bd_link_slot_bit(t, off), (total - off) / 4 - 1);
  EXPECT_GT(bd_link_slot_bit(t, off), bd_link_slot_bit(t, off_v));
}

// The relation's occurrence table: created at the first, destroyed with
// the last; removal takes the first equal element.
TEST_F(links_test, RelationTable) {
  uint32_t v = rel("v");
  ASSERT_EQ(*bd_rel_occ_table(v), 0u);
  EXPECT_EQ(bd_link_add(0, v, 11), 1);
  EXPECT_EQ(bd_link_add(0, v, 12), 0);
  EXPECT_EQ(bd_link_add(0, v, 11), 0);
  EXPECT_EQ(bd_link_slot_count(0, v), 3);
  EXPECT_EQ(bd_link_remove(0, v, 11), 0);
  std::vector<uint32_t> left(2);
  tab_read(*bd_rel_occ_table(v), 0, left.data(), 2);
  EXPECT_EQ(left, (std::vector<uint32_t>{12, 11}));
  EXPECT_EQ(bd_link_remove(0, v, 99), 0);
  EXPECT_EQ(bd_link_remove(0, v, 11), 0);
  EXPECT_EQ(bd_link_remove(0, v, 12), 1);
  EXPECT_EQ(*bd_rel_occ_table(v), 0u);
  EXPECT_EQ(bd_link_slot_count(0, v), 0);
}

// Large tables keep the order "remove the first equal element" with the
// position index, also when the table is changed behind its back.
TEST_F(links_test, LargeTableRemovalOrder) {
  uint32_t v = rel("v");
  uint32_t t = rel("t"), les_u = attr(t, "les_u");
  mm_handle o = record(t);
  std::mt19937 rng(7);
  for (int owner = 0; owner < 2; ++owner) {
    SCOPED_TRACE(owner);
    mm_handle ow = owner ? o : 0;
    uint32_t a = owner ? les_u : v;
    std::vector<uint32_t> model;
    auto table = [&] { return owner ? slot(o, sc16(les_u, ATTR::offset)) : *bd_rel_occ_table(v); };
    auto content = [&] {
      std::vector<uint32_t> got(static_cast<size_t>(bd_link_slot_count(ow, a)));
      if (!got.empty()) tab_read(table(), 0, got.data(), int32_t(got.size()));
      return got;
    };
    for (int i = 0; i < 300; ++i) {
      uint32_t h = 1000 + rng() % 120;  // duplicates on purpose
      bd_link_add(ow, a, h);
      model.push_back(h);
    }
    for (int round = 0; round < 400 && !model.empty(); ++round) {
      if (round == 100) {
        // Someone else changes the table: the index must notice.
        uint32_t x = 1005;
        tab_insert(table(), 0, &x, 1);
        model.insert(model.begin(), x);
      }
      if (round % 7 == 3) {
        uint32_t h = 1000 + rng() % 120;
        bd_link_add(ow, a, h);
        model.push_back(h);
        continue;
      }
      uint32_t h = model[rng() % model.size()];
      bd_link_remove(ow, a, h);
      model.erase(std::find(model.begin(), model.end(), h));
      if (model.size() > 1 || !owner) {
        ASSERT_EQ(content(), model) << "round " << round;
      }
    }
    while (!model.empty()) {
      bd_link_remove(ow, a, model.back());
      model.erase(std::find(model.begin(), model.end(), model.back()));
    }
    EXPECT_EQ(bd_link_slot_count(ow, a), 0);
    EXPECT_EQ(table(), 0u);
  }
}

// Cursor flags: forward and backwards over a table, outer on an empty
// slot, a single slot, skipping deleted members, a relation scan.
TEST_F(links_test, CursorFlags) {
  uint32_t t = rel("t"), u = rel("u"), les_u = attr(t, "les_u");
  mm_handle o = record(t), e = record(t), a = record(u), b = record(u), c = record(u);
  for (mm_handle h : {a, b, c}) bd_link_add(o, les_u, h);
  bd_link_add(e, les_u, a);  // single
  bd_value ov = occ(o), ev = occ(e), row;
  bd_value none = bd_value_null(bd_domain(10));
  auto walk = [&](uint16_t flags, const bd_value *src, uint32_t arg, int16_t skip, uint16_t *opened) {
    std::vector<int64_t> out;
    bd_link_cursor cur;
    cur.skip = skip;
    uint16_t f = bd_link_open(&cur, flags, src, arg, &row);
    if (opened) *opened = f;
    EXPECT_TRUE(f & BD_LINK_OPEN);
    EXPECT_EQ(row.domain, bd_domain(10));
    while (bd_link_next(&cur)) {
      out.push_back(row.null1 ? -1 : int64_t(row.h1()));
      EXPECT_TRUE(cur.flags & BD_LINK_DELIVERED);
      if (out.size() > 10) break;
    }
    bd_link_close(&cur);
    EXPECT_FALSE(cur.flags & (BD_LINK_OPEN | BD_LINK_DELIVERED));
    return out;
  };
  uint16_t f = 0;
  EXPECT_EQ(walk(0, &ov, les_u, 0, &f), (std::vector<int64_t>{a, b, c}));
  EXPECT_FALSE(f & BD_LINK_SINGLE);
  EXPECT_EQ(walk(BD_LINK_BACKWARDS, &ov, les_u, 0, nullptr), (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(walk(BD_LINK_OUTER, &ov, les_u, 0, nullptr), (std::vector<int64_t>{a, b, c}));
  EXPECT_EQ(walk(0, &ev, les_u, 0, &f), (std::vector<int64_t>{a}));
  EXPECT_TRUE(f & BD_LINK_SINGLE);
  bd_link_remove(e, les_u, a);
  EXPECT_EQ(walk(0, &ev, les_u, 0, nullptr), (std::vector<int64_t>{}));
  EXPECT_EQ(walk(BD_LINK_OUTER, &ev, les_u, 0, nullptr), (std::vector<int64_t>{-1}));
  EXPECT_EQ(walk(BD_LINK_OUTER, &none, les_u, 0, nullptr), (std::vector<int64_t>{-1}));
  EXPECT_EQ(walk(0, &none, les_u, 0, nullptr), (std::vector<int64_t>{}));
  // Skip: deleted (1), added-and-deleted (40, 41) and deletion under way.
  mm_handle d = record(u);
  bd_link_add(o, les_u, d);
  for (uint16_t st : {uint16_t(BD_DETRUIRE), uint16_t(ST_AD_IN_SUB_LOG), uint16_t(ST_AD_IN_LOG),
                      uint16_t(BD_MODIFIER | BD_STATUS_DELETING)}) {
    SCOPED_TRACE(st);
    set_status(b, st);
    EXPECT_EQ(walk(0, &ov, les_u, 1, nullptr), (std::vector<int64_t>{a, c, d}));
    EXPECT_EQ(walk(0, &ov, les_u, 0, nullptr), (std::vector<int64_t>{a, b, c, d}));
  }
  set_status(b, NO_STATUT);
  // A relation scan, forwards and backwards.
  for (mm_handle h : {a, b}) bd_link_add(0, u, h);
  EXPECT_EQ(walk(0, nullptr, u, 0, nullptr), (std::vector<int64_t>{a, b}));
  EXPECT_EQ(walk(BD_LINK_BACKWARDS, nullptr, u, 0, nullptr), (std::vector<int64_t>{b, a}));
  // Without an occurrence a relation counts its occurrences, a link attribute none.
  uint32_t n = 9;
  bd_value no_occ = bd_value_occ(0);
  EXPECT_EQ(bd_link_count(&no_occ, u, &n), 2);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(bd_link_count(nullptr, u, nullptr), 2);
  EXPECT_EQ(bd_link_count(&no_occ, les_u, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(bd_link_count(&none, u, &n), 2) << "a NULL value counts as no occurrence";
  EXPECT_EQ(walk(BD_LINK_OUTER, nullptr, rel("v"), 0, nullptr), (std::vector<int64_t>{-1}));
  for (mm_handle h : {a, b}) bd_link_remove(0, u, h);
  for (mm_handle h : {a, b, c, d}) bd_link_remove(o, les_u, h);
}

// A stored reference is a single slot of its own occurrence; an index
// cursor on a directed index slot of the owner.
TEST_F(links_test, StoredReferenceAndIndexSlot) {
  uint32_t t = rel("t"), u = rel("u"), le_t = attr(u, "le_t");
  mm_handle x = record(u), owner = record(t);
  bd_value xv = occ(x), row;
  bd_link_cursor c;
  uint16_t f = bd_link_open(&c, 0, &xv, le_t, &row);
  EXPECT_TRUE(f & BD_LINK_SINGLE);
  EXPECT_EQ(bd_link_next(&c), 0);  // NULL reference
  bd_link_close(&c);
  EXPECT_EQ(bd_link_slot_count(x, le_t), 0);
  store32(x, u, le_t, owner);
  EXPECT_EQ(bd_link_slot_count(x, le_t), 1);
  uint32_t n = 9;
  EXPECT_EQ(bd_link_count(&xv, le_t, &n), 1);
  EXPECT_EQ(n, 1u);
  bd_value nul = bd_value_null(bd_domain(10));
  EXPECT_EQ(bd_link_count(&nul, le_t, &n), 0);
  EXPECT_EQ(n, 0u);
  bd_link_open(&c, 0, &xv, le_t, &row);
  ASSERT_EQ(bd_link_next(&c), 1);
  EXPECT_EQ(row.h1(), owner);
  EXPECT_EQ(bd_link_next(&c), 0);
  bd_link_close(&c);

  // The directed index u_ident lives in the owner t's record.
  uint32_t k = key("u_ident");
  uint32_t off = sc16(k, COLL::offset);
  ASSERT_GT(off, 0u);
  bd_value ov = occ(owner);
  f = bd_link_open(&c, BD_LINK_INDEX, &ov, k, &row);
  EXPECT_TRUE(f & BD_LINK_SINGLE);
  EXPECT_EQ(bd_link_next(&c), 0);
  bd_link_close(&c);
  // Two members in the slot's table, as the key indexes keep it.
  mm_handle y = record(u);
  mm_handle tab = 0;
  tab_create(&tab, 0, 4, 4096, 4);
  tab_insert(tab, -1, &y, 1);
  tab_insert(tab, -1, &x, 1);
  {
    uint8_t *r = static_cast<uint8_t *>(*mm_lock(owner, 0));
    bd_wr32(r, off, tab);
    bd_link_slot_set_table(r, off, t, 1);
    mm_unlock(owner, 1);
  }
  std::vector<uint32_t> got;
  bd_link_open(&c, BD_LINK_INDEX | BD_LINK_BACKWARDS, &ov, k, &row);
  while (bd_link_next(&c)) got.push_back(row.h1());
  bd_link_close(&c);
  EXPECT_EQ(got, (std::vector<uint32_t>{x, y}));
  tab_destroy(tab);
}

// bd_occ_state and bd_occ_is_logged.
TEST_F(links_test, OccurrenceStates) {
  uint32_t t = rel("t");
  mm_handle live = record(t, NO_STATUT);
  mm_handle marked = record(t, BD_DETRUIRE | BD_STATUS_DELETING);
  mm_handle gone = record(t, BD_DETRUIRE);
  mm_handle ad = record(t, ST_AD_IN_LOG | BD_STATUS_DELETING);
  mm_handle added = record(t, BD_AJOUTER);
  bd_value nul = bd_value_null(bd_domain(10));
  struct row {
    bd_value v;
    int state;
  } rows[] = {{nul, 0}, {occ(live), 1}, {occ(marked), 2}, {occ(gone), 0}, {occ(ad), 2}, {occ(added), 1}};
  for (const row &r : rows) EXPECT_EQ(bd_occ_state(&r.v), r.state);
  // A block that is not an occurrence record, and a freed handle.
  mm_handle junk = mm_alloc(1, 40);
  std::memset(*mm_lock(junk, 0), 0x5A, 40);
  mm_unlock(junk, 1);
  bd_value jv = occ(junk);
  EXPECT_EQ(bd_occ_state(&jv), 0);
  mm_free(junk, 0);
  EXPECT_EQ(bd_occ_state(&jv), 0);
  bd_value small = occ(mm_alloc(1, 4));
  EXPECT_EQ(bd_occ_state(&small), 0);
  mm_free(small.h1(), 0);

  bd_value lv = occ(live);
  EXPECT_EQ(bd_occ_is_logged(&lv), 0);
  {
    uint8_t *r = static_cast<uint8_t *>(*mm_lock(live, 0));
    bd_wr32(r, BD_REC_NEXT_LOG, 0);
    mm_unlock(live, 1);
  }
  EXPECT_EQ(bd_occ_is_logged(&lv), 1);
  EXPECT_EQ(bd_occ_is_logged(&nul), 0);
}

// Link limits of CONN_1, CONN_N and CHOIX (through the type attribute).
TEST_F(links_test, LinkLimits) {
  uint32_t t = rel("t"), u = rel("u"), v = rel("v"), projet = rel("projet");
  bd_link_limits l;
  bd_value none = bd_value_null(bd_domain(10));
  // t.le_projet (a reference): its direction t_projet, exactly one; the
  // opposite attribute is projet.les_t.
  EXPECT_EQ(bd_occ_link_limits(&l, &none, attr(t, "le_projet")), 1);
  EXPECT_EQ(l.define, 10);
  EXPECT_EQ(l.link_only, 0);
  EXPECT_EQ(l.min, 1);
  EXPECT_EQ(l.max, 1);
  EXPECT_EQ(l.opposite, attr(projet, "les_t"));
  // t.les_u (link only): t_u, at most two; opposite u.le_t.
  EXPECT_EQ(bd_occ_link_limits(&l, &none, attr(t, "les_u")), 1);
  EXPECT_EQ(l.define, 15);
  EXPECT_EQ(l.link_only, 1);
  EXPECT_EQ(l.min, 0);
  EXPECT_EQ(l.max, 2);
  EXPECT_EQ(l.opposite, attr(u, "le_t"));
  // t.les_v: its direction t_v belongs to the role group v_cible, which
  // gives the bounds and the role attribute v.cible.
  EXPECT_EQ(bd_occ_link_limits(&l, &none, attr(t, "les_v")), 1);
  EXPECT_EQ(l.min, 0);
  EXPECT_EQ(l.max, 1);
  EXPECT_EQ(l.opposite, attr(v, "cible"));
  // v.cible: NULL type attribute -> 0; type t (or u) -> the direction
  // v_t (v_u) with the target's attribute t.les_v (u.les_v) opposite; a
  // relation outside the group -> no bounds.
  mm_handle x = record(v);
  bd_value xv = occ(x);
  uint32_t cible = attr(v, "cible");
  EXPECT_EQ(bd_occ_link_limits(&l, &xv, cible), 0);
  EXPECT_EQ(l.define, 28);
  for (uint32_t target : {t, u}) {
    store32(x, v, attr(v, "type_cible"), sc32(target, COMP::numero));
    EXPECT_EQ(bd_occ_link_limits(&l, &xv, cible), 1);
    EXPECT_EQ(l.min, 0);
    EXPECT_EQ(l.max, 1);
    EXPECT_EQ(l.opposite, attr(target, "les_v"));
  }
  store32(x, v, attr(v, "type_cible"), sc32(projet, COMP::numero));
  EXPECT_EQ(bd_occ_link_limits(&l, &xv, cible), 1);
  EXPECT_EQ(l.max, 0);
  EXPECT_EQ(l.opposite, 0u);
  // Another type: only the type and the flag.
  EXPECT_EQ(bd_occ_link_limits(&l, &xv, attr(t, "code")), 1);
  EXPECT_EQ(l.max, 0);
  uint32_t h1 = 5, h2 = 5, h3 = 6;
  EXPECT_EQ(cmp_conn_1(&h1, &h2), 0);
  EXPECT_EQ(cmp_conn_1(&h1, &h3), 1);
}

}  // namespace
