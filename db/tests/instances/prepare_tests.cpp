// Tests of the preparation of a schema set on the mini schema: record
// layouts (value areas, state bytes, sequence bits, link and index
// slots), relation-area parts, index cells, type codes and the forced
// identifying keys.
#include <string>

#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

class prepare_test : public bd_fixture {
 protected:
  uint16_t seq(uint32_t comp, const char *a) { return sc16(attr(comp, a), ATTR::sequence); }
  uint16_t off(uint32_t comp, const char *a) { return sc16(attr(comp, a), ATTR::offset); }
};

constexpr uint16_t S = BD_SEQ_STORED, C = BD_SEQ_CONNECTOR, L = BD_SEQ_LINK_ONLY, MIN0 = BD_SEQ_MIN_ABOVE_0,
                   MIN1 = BD_SEQ_MIN_1, MAX1 = BD_SEQ_MAX_1, BND = BD_SEQ_MAX_BOUNDED;
constexpr uint16_t state(unsigned k) { return static_cast<uint16_t>(k << 7); }
constexpr uint16_t NONE = 0xFF80;

TEST_F(prepare_test, RelationLayouts) {
  struct rel_case {
    const char *rel;
    uint16_t nb_attr, longueur_data, longueur_totale;
    uint32_t aux;
  } rels[] = {
      // projet: cle 6 + nom 4; two link slots; the directed indexes of t
      // and axu add two slots to its records.
      {"projet", 2, 10, 56, 0},
      // t: the RECT and its components first (16 bytes), then the others;
      // 17 state bytes (odd, padded); two link slots and u's index slot.
      {"t", 17, 76, 200, 8},
      {"u", 4, 20, 66, 20},
      {"v", 4, 20, 62, 24},
      {"w", 4, 20, 70, 28},
      {"axu", 4, 20, 62, 32},
      {"x", 4, 20, 66, 36},
      {"y", 4, 20, 66, 40},
  };
  for (auto &r : rels) {
    SCOPED_TRACE(r.rel);
    uint32_t comp = rel(r.rel);
    EXPECT_EQ(sc16(comp, COMP::nb_attr), r.nb_attr);
    EXPECT_EQ(sc16(comp, COMP::longueur_data), r.longueur_data);
    EXPECT_EQ(sc16(comp, COMP::longueur_totale), r.longueur_totale);
    EXPECT_EQ(sc32(comp, COMP::aux), r.aux);
  }
  const bd_prepared_set *p = bd_prepared_current();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->set, set_);
  EXPECT_EQ(p->area_size, 44u);    // projet 8, t 12, the others 4
  EXPECT_EQ(p->scratch_count, 2u); // t_prio's two components
  EXPECT_EQ(bd_prepare_set(set_), p);  // prepared once
}

TEST_F(prepare_test, AttributeOffsetsAndSequenceBits) {
  uint32_t t = rel("t"), projet = rel("projet"), u = rel("u"), v = rel("v"), w = rel("w"), x = rel("x");
  struct attr_case {
    uint32_t comp;
    const char *attr;
    uint16_t sequence, offset;
  } cases[] = {
      // The compound and its components share the first 16 bytes; their
      // state bytes come in list order with the others.
      {t, "rect", S | state(5), 0},
      {t, "rect_gauche", S | state(6), 0},
      {t, "rect_bas", S | state(7), 4},
      {t, "rect_droite", S | state(8), 8},
      {t, "rect_haut", S | state(9), 12},
      {t, "cle", S | state(0), 16},
      // A reference: stored with its companion, cardinality 1..1.
      {t, "le_projet", S | C | MIN0 | MIN1 | MAX1 | BND | state(1), 22},
      {t, "cle_projet", S | state(2), 26},
      {t, "code", S | state(3), 32},
      {t, "texte", S | state(4), 36},
      {t, "etat", S | state(10), 40},
      {t, "num", S | state(11), 42},
      {t, "prio", S | state(12), 46},
      {t, "pwd", S | state(13), 48},
      {t, "dt", S | state(14), 52},
      {t, "r", S | state(15), 60},
      {t, "x", S | state(16), 68},
      // Link-only connectors: slots after the padded state bytes
      // (18 + 2 x 76 + 18 = 188).
      {t, "les_u", C | L | BND | NONE, 188},
      {t, "les_v", C | L | NONE, 192},
      {projet, "les_t", C | L | NONE, 40},
      {projet, "les_axu", C | L | NONE, 44},
      {u, "le_t", S | C | MIN0 | MIN1 | MAX1 | BND | state(1), 6},
      {u, "les_v", C | L | NONE, 62},
      // A choice takes its cardinality from its role group (0..1).
      {v, "cible", S | C | MAX1 | BND | state(1), 6},
      {v, "type_cible", S | state(3), 16},
      {w, "le_pere", S | C | MAX1 | BND | state(2), 10},
      {w, "les_fils", C | L | NONE, 62},
      // A link-only connector with a minimum of 1.
      {x, "le_y", S | C | MAX1 | BND | state(2), 10},
      {x, "les_y", C | L | MIN0 | MIN1 | NONE, 62},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(sc_str(c.comp, COMP::nom)) + "." + c.attr);
    EXPECT_EQ(seq(c.comp, c.attr), c.sequence);
    EXPECT_EQ(off(c.comp, c.attr), c.offset);
  }
  // References and link-only connectors are never mandatory.
  EXPECT_EQ(sc16(attr(t, "le_projet"), ATTR::is_mandatory), 0);
  EXPECT_EQ(sc16(attr(projet, "les_t"), ATTR::is_mandatory), 0);
  EXPECT_EQ(sc16(attr(t, "code"), ATTR::is_mandatory), 1);
  EXPECT_EQ(bd_attr_state_index(seq(t, "les_u")), 0x1FF);
  // Watcher columns start empty.
  EXPECT_EQ(sc32(t, COMP::trig_update), 0u);
  EXPECT_EQ(sc32(attr(t, "code"), ATTR::trig_read), 0u);
}

TEST_F(prepare_test, KeysTypesAndIndexCells) {
  struct key_case {
    const char *key;
    uint16_t offset, index, duplicate;
  } keys[] = {
      {"projet_ident", 4, 1, 0},  // global: projet's area part after its table cell
      {"t_ident", 48, 1, 0},      // directed: a slot of the owner projet's records
      {"u_ident", 196, 1, 0},     // in t's records, after t's link slots
      {"w_ident", 66, 1, 0},      // stated index=0 duplicate=1: forced
      {"axu_ident", 52, 1, 0},    // projet's second directed slot
      {"t_num", 4, 1, 0},         // global cells of t
      {"t_prio", 8, 1, 2},        // not identifying: its duplicate rule stays
  };
  for (auto &k : keys) {
    SCOPED_TRACE(k.key);
    uint32_t c = key(k.key);
    EXPECT_EQ(sc16(c, COLL::offset), k.offset);
    EXPECT_EQ(sc16(c, COLL::index), k.index);
    EXPECT_EQ(sc16(c, COLL::duplicate), k.duplicate);
  }
  // The owner's identity component is not sorted: t's (stated 0) and w's
  // (stated 1); the other components keep their order.
  for (const char *k : {"t_ident", "w_ident", "u_ident", "axu_ident"}) {
    SCOPED_TRACE(k);
    sc_list_view comps = sc_list(key(k), COLL::ppmattr_coll);
    ASSERT_EQ(comps.count, 2);
    EXPECT_EQ(sc16(comps[0], ATTR_COLL::ordre_tri), 0);
    EXPECT_EQ(sc16(comps[1], ATTR_COLL::ordre_tri), 1);
  }
  EXPECT_EQ(sc16(sc_list(key("t_prio"), COLL::ppmattr_coll)[1], ATTR_COLL::ordre_tri), 2);
  // Type codes and the standard domains by type code.
  for (uint16_t d = 1; d <= 33; ++d) {
    SCOPED_TRACE(d);
    uint32_t type = bd_domain(d);
    ASSERT_NE(type, 0u);
    EXPECT_EQ(sc16(type, TYPE::define), d);
    EXPECT_EQ(sc16(type, TYPE::type_oracle), 9500 + d);
  }
  EXPECT_STREQ(sc_str(bd_domain(VAL_CONN_1), TYPE::nom), "CONN_1");
  EXPECT_STREQ(sc_str(bd_domain(VAL_TS), TYPE::nom), "TS");
}

TEST_F(prepare_test, StandardValuesFollowTheCurrentSet) {
  const bd_std_values_t &s = bd_std_values;
  EXPECT_EQ(s.occ.domain, bd_domain(VAL_CONN_1));
  EXPECT_NE(s.occ.null1, 0);
  EXPECT_EQ(bd_value_compare(&s.uint0, &s.uint1), -1);
  EXPECT_EQ(s.uint1.domain, bd_domain(VAL_UINT));
  EXPECT_EQ(s.udint1.h1(), 1u);
  EXPECT_EQ(s.udint0.domain, bd_domain(VAL_UDINT));
  EXPECT_EQ(s.bool_true.data1[0], 1);
  EXPECT_EQ(s.bool_false.null1, 0);
  EXPECT_NE(s.bool_null.null1, 0);
  EXPECT_EQ(s.bool_null.domain, bd_domain(VAL_BOOL));
  // Loading a second set prepares it at once (its layout is in its own
  // tables) but leaves it current only as the schema registry does; the
  // domains follow whichever set is current.
  uint32_t mini_uint = bd_domain(VAL_UINT);
  schema_set_handle v2 = schema_set_load(2000, bd_proc_resolver, nullptr);
  EXPECT_EQ(schema_current_handle(), v2);
  EXPECT_NE(bd_domain(VAL_UINT), mini_uint);
  EXPECT_EQ(bd_std_values.uint1.domain, bd_domain(VAL_UINT));
  // v2's t, already laid out: without x (8 bytes) and with a 4-byte PKDATE
  // for the 8-byte DATE, 64 bytes of values; 16 state bytes; two slots
  // (les_u, u's index).
  EXPECT_EQ(sc16(rel("t"), COMP::longueur_totale), 18 + 2 * 64 + 16 + 2 * 4);
  EXPECT_NE(bd_prepare_set(v2), bd_prepare_set(set_));
  bd_db_select(0);  // the current instance's set again
  EXPECT_EQ(schema_current_handle(), set_);
  EXPECT_EQ(bd_domain(VAL_UINT), mini_uint);
}

}  // namespace
