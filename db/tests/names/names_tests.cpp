// Display names of occurrences and attributes, key records and key texts,
// the violation list and the clearing of marks, on the mini schema.
//
// Some cases need schema facts the mini schema does not state (display
// order slots, the relation repres_zelmor, an attribute nom_hierar, a key
// whose own attribute comes first): the test edits the loaded set in
// place (each test loads a fresh set).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/txt.h"
#include "db/tests/common/bd_fixture.h"

using namespace schema_col;

namespace {

class names : public bd_fixture {
 protected:
  // ---- schema edits ----
  uint32_t component(const char *k, unsigned i) { return sc_list(key(k), COLL::ppmattr_coll)[i]; }
  void display_order(const char *k, unsigned i, uint16_t order) {
    sc_put16(component(k, i), ATTR_COLL::ordre_aff, order);
  }
  void swap_components(const char *k) {
    sc_list_view l = sc_list(key(k), COLL::ppmattr_coll);
    uint32_t a = l[0], b = l[1];
    sc_put32(l.first, 0, b);
    sc_put32(l.first + 4, 0, a);
  }
  // Gives a record a new name (the string is added at the arena's end).
  void rename(uint32_t rec, uint32_t col, const char *name) {
    std::vector<uint8_t> &bytes = schema_current()->bytes;
    uint32_t off = uint32_t(bytes.size());
    bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    sc_put32(rec, col, off);
  }

  // ---- data ----
  int32_t nums_ = 0;
  uint32_t relation_of(const bd_value &o) {
    mm_handle h = o.h1();
    return bd_occ_relation(&h);
  }
  bd_value make(const char *r) {
    bd_value o;
    bd_call_ajouter(&o, rel(r));
    return o;
  }
  void put(bd_value &o, const char *a, bd_value v) { bd_call_modifier(&o, attr(relation_of(o), a), &v); }
  void put_text(bd_value &o, const char *a, const char *s, uint16_t define = VAL_IDENT) {
    put(o, a, text(s, define));
  }
  bd_value make_projet(const char *nom) {
    bd_value p = make("projet");
    put_text(p, "nom", nom);
    return p;
  }
  bd_value make_t(const bd_value &p, const char *code) {
    bd_value t = make("t");
    put(t, "le_projet", p);
    put_text(t, "code", code);
    bd_value num;
    num.domain = dom(VAL_DINT);
    num.null1 = 0;
    int32_t n = ++nums_;   // t_num is a unique key
    std::memcpy(num.data1, &n, 4);
    put(t, "num", num);
    return t;
  }
  bd_value make_u(const bd_value &t, const char *nom) {
    bd_value u = make("u");
    put(u, "le_t", t);
    put_text(u, "nom", nom);
    return u;
  }
  bd_value make_w(const bd_value *pere, const char *nom) {
    bd_value w = make("w");
    if (pere) put(w, "le_pere", *pere);
    put_text(w, "nom", nom);
    return w;
  }

  std::string occ_name(const bd_value &o, uint16_t flags = 0, uint16_t size = 242, const bd_value *ctx = nullptr) {
    char out[300];
    std::memset(out, 'X', sizeof out);
    bd_occ_name_text(out, &o, ctx, flags, size);
    EXPECT_LT(std::strlen(out), size_t(size));
    return out;
  }
  std::string attr_name(const bd_value &o, const char *a, uint16_t flags = 0) {
    char out[242];
    bd_attr_name_text(out, &o, attr(relation_of(o), a), flags, sizeof out);
    return out;
  }
  std::string key_text(const bd_value &o, uint32_t k = 0) {
    char out[242];
    bd_key_text(&o, k, out, sizeof out);
    return out;
  }
  // The entries of a key record as "depth:attribute=value" texts.
  std::vector<std::string> entries(mm_handle kr) {
    std::vector<std::string> r;
    bd_key_record head = bd_key_record_header(kr);
    EXPECT_EQ(head.self, kr);
    for (uint16_t i = 0; i < head.count; ++i) {
      bd_key_entry e = bd_key_record_entry(kr, i);
      char v[242];
      bd_value_to_text(v, &e.pair, 0);
      r.push_back(std::to_string(e.depth) + ":" + sc_str(e.attr, ATTR::nom) + "=" + v);
    }
    return r;
  }
};

using strings = std::vector<std::string>;


// ---- Display names ----------------------------------------------------------

TEST_F(names, display_order_slots) {
  // u's key is (le_t, nom); le_t shows the t's own name (its code).
  struct {
    uint16_t order_t, order_nom;
    const char *name;
  } cases[] = {
      {0, 1, "T1, U1"}, {1, 0, "U1, T1"}, {0, 2, "T1, U1"}, {2, 11, "T1"},
      {11, 0, "U1"},    {0, 0, "U1"},    // the later component takes the slot
      {0xFFFF, 9, "U1"},                 // -1 is above 9 (unsigned)
  };
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t = make_t(p, "T1");
  bd_value u = make_u(t, "U1");
  bd_tx_end();
  for (auto &c : cases) {
    display_order("u_ident", 0, c.order_t);
    display_order("u_ident", 1, c.order_nom);
    EXPECT_EQ(occ_name(u), c.name) << c.order_t << " " << c.order_nom;
  }
}

TEST_F(names, append_rule_cuts_at_the_buffer_size) {
  display_order("u_ident", 1, 1);
  bd_tx_begin();
  bd_value p = make_projet("P");
  bd_value t = make_t(p, "ab");
  bd_value u = make_u(t, "xyz");
  bd_tx_end();
  const char *by_size[] = {"", "", "a", "ab", "ab,", "ab, ", "ab, x", "ab, xy", "ab, xyz", "ab, xyz"};
  for (uint16_t size = 1; size < 10; ++size) EXPECT_EQ(occ_name(u, 0, size), by_size[size]) << "size " << size;
  char out[4] = {'q', 'q', 'q', 'q'};
  bd_occ_name_text(out, &u, nullptr, 0, 0);   // size 0 writes nothing
  EXPECT_EQ(out[0], 'q');
}

TEST_F(names, nested_stops) {
  display_order("t_ident", 1, 1);   // t: le_projet in slot 0, code in 1
  display_order("u_ident", 1, 1);
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t = make_t(p, "T1");
  bd_value u = make_u(t, "U1");
  bd_tx_end();
  // A projet reached nested is not shown; at the top level it is.
  EXPECT_EQ(occ_name(t), "T1");
  EXPECT_EQ(occ_name(p), "P1");
  EXPECT_EQ(attr_name(t, "le_projet"), "P1");
  EXPECT_EQ(attr_name(t, "code"), "T1");
  // The context occurrence is left out.
  EXPECT_EQ(occ_name(u, 0, 242, &t), "U1");
  EXPECT_EQ(occ_name(u), "T1, U1");
  // repres_zelmor reached nested shows only with flag bit 0.
  rename(rel("t"), COMP::nom, "repres_zelmor");
  EXPECT_EQ(occ_name(u, 0), "U1");
  EXPECT_EQ(occ_name(u, 1), "T1, U1");
  EXPECT_EQ(occ_name(t, 0), "T1");   // not nested: shown
  // No such relations at all: nothing is stopped but projet.
  rename(rel("projet"), COMP::nom, "projet_x");
  EXPECT_EQ(occ_name(t), "P1, T1");
}

TEST_F(names, coded_values_identifiers_texts_and_levels) {
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t = make_t(p, "T1");
  bd_value v = make("v");
  bd_tx_end();
  char out[242];
  struct {
    uint16_t etat;
    uint16_t flags;
    const char *shown;
  } coded[] = {{0, 0, "Nouveau"}, {1, 0, "Ouvert"}, {1, 2, "OUVERT"}, {2, 2, "CLOS"}, {7, 0, "7"}, {7, 2, "7"}};
  for (auto &c : coded) {
    bd_tx_begin();
    put(t, "etat", u16(c.etat));
    bd_tx_end();
    EXPECT_EQ(attr_name(t, "etat", c.flags), c.shown) << c.etat << " flags " << c.flags;
  }
  EXPECT_EQ(attr_name(t, "prio"), "");   // NULL: nothing

  // A DOMAINE value names a relation, an attribute, or neither.
  struct {
    uint32_t id;
    const char *shown;
  } ids[] = {{2100, "T\xe2" "che"}, {2103, "T\xe2" "che.Code"}, {41603, "Projet.Nom"}, {424242, "424242"}};
  for (auto &c : ids) {
    bd_tx_begin();   // shown while pending (an identifier that is no relation would not commit)
    put(v, "type_cible", u32(c.id, VAL_DOMAINE));
    EXPECT_EQ(attr_name(v, "type_cible"), c.shown) << c.id;
    bd_tx_rollback();
  }
  uint32_t tid = 2100;
  cc_no_comp_to_str(out, &tid);
  EXPECT_STREQ(out, "T\xe2" "che");
  uint32_t none = 424242;
  cc_no_comp_to_str(out, &none);
  EXPECT_STREQ(out, "424242");

  // TEXTE: the first line.
  struct {
    const char *text;
    const char *shown;
  } texts[] = {{"first\r\nsecond", "first"}, {"only", "only"}, {"\r\nafter", ""}, {"a\nb", "a\nb"}};
  for (auto &c : texts) {
    bd_tx_begin();
    put_text(t, "texte", c.text, VAL_TEXTE);
    bd_tx_end();
    EXPECT_EQ(attr_name(t, "texte"), c.shown);
  }

  // nom_hierar: the levelled name.
  rename(attr(rel("t"), "code"), ATTR::nom, "nom_hierar");
  bd_tx_begin();
  put_text(t, "nom_hierar", "\x7f" "1\x7f" "a\x7f" "2\x7f" "b");
  bd_tx_end();
  EXPECT_EQ(attr_name(t, "nom_hierar"), "/a/b");
  EXPECT_EQ(occ_name(t), "/a/b");
}

TEST_F(names, cyclic_parents_end) {
  display_order("w_ident", 1, 1);   // w: le_pere, then nom
  bd_tx_begin();
  bd_value w1 = make_w(nullptr, "w1");
  bd_value w2 = make_w(&w1, "w2");
  bd_value w3 = make_w(&w2, "w3");
  bd_tx_end();
  EXPECT_EQ(occ_name(w3), "w1, w2, w3");
  bd_tx_begin();
  put(w1, "le_pere", w3);   // w1 -> w3 -> w2 -> w1
  bd_tx_end();
  EXPECT_EQ(occ_name(w3), "w1, w2, w3");
  EXPECT_EQ(occ_name(w1), "w2, w3, w1");
  EXPECT_EQ(attr_name(w1, "le_pere"), "w2, w3");
  // The key record and key text end too.
  mm_handle kr = bd_key_record_build(&w1, key("w_ident"));
  EXPECT_EQ(entries(kr), (strings{"3:nom=w2", "2:nom=w3", "1:nom=w1"}));
  bd_key_record_free(kr);
  bd_tx_begin();
  put(w1, "le_pere", w1);   // its own parent
  bd_tx_end();
  EXPECT_EQ(occ_name(w1), "w1");
  EXPECT_EQ(key_text(w1), "w1");
}

// ---- Key records and key texts ----------------------------------------------

TEST_F(names, key_records_follow_key_links) {
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t = make_t(p, "T1");
  bd_value u = make_u(t, "U1");
  bd_tx_end();

  mm_handle kr = bd_key_record_build(&u, key("u_ident"));
  EXPECT_EQ(entries(kr), (strings{"3:nom=P1", "2:code=T1", "1:nom=U1"}));
  bd_key_record head = bd_key_record_header(kr);
  EXPECT_EQ(head.relation, rel("u"));
  EXPECT_EQ(head.key, key("u_ident"));
  EXPECT_EQ(mm_size(kr), sizeof(bd_key_record) + 3 * sizeof(bd_key_entry));
  bd_key_record_free(kr);

  bd_tx_begin();
  bd_value lone = make("u");   // no t: the link adds nothing
  put_text(lone, "nom", "L");
  kr = bd_key_record_build(&lone, key("u_ident"));
  EXPECT_EQ(entries(kr), (strings{"1:nom=L"}));
  bd_key_record_free(kr);
  bd_tx_rollback();
  kr = bd_key_record_build(&u, 0);   // no key: no entries
  EXPECT_EQ(bd_key_record_header(kr).count, 0);
  bd_key_record_free(kr);

  // Key text: the depth of the first component is left out, or depth 2
  // when the first is an own attribute.
  EXPECT_EQ(key_text(u), "T1 U1");
  EXPECT_EQ(key_text(t), "T1");
  EXPECT_EQ(key_text(p), "P1");
  EXPECT_EQ(key_text(t, key("t_num")), "1");
  swap_components("u_ident");   // (nom, t): own first
  EXPECT_EQ(key_text(u), "U1 P1");
}

TEST_F(names, key_records_grow_past_21_entries) {
  const int depth = 30;
  std::vector<bd_value> chain;
  bd_tx_begin();
  for (int i = 0; i < depth; ++i) {
    std::string nom = "n" + std::to_string(i);
    chain.push_back(make_w(i ? &chain.back() : nullptr, nom.c_str()));
  }
  bd_tx_end();
  mm_handle kr = bd_key_record_build(&chain.back(), key("w_ident"));
  strings want;
  for (int i = 0; i < depth; ++i) want.push_back(std::to_string(depth - i) + ":nom=n" + std::to_string(i));
  EXPECT_EQ(entries(kr), want);
  bd_key_record_free(kr);
  char out[242];
  bd_key_text(&chain.back(), 0, out, sizeof out);   // leaves out depth 30
  EXPECT_EQ(std::string(out).substr(0, 6), "n1 n2 ");
}

// ---- Violations ---------------------------------------------------------------

TEST_F(names, violation_sequence_numbers_and_removal) {
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t1 = make_t(p, "T1");
  bd_value t2 = make_t(p, "T2");
  bd_tx_end();
  bd_tx_begin();   // forgets the log: the statuses become NO_STATUT
  bd_tx_end();
  bd_value none = occ(0);
  uint32_t trel = rel("t"), code = attr(trel, "code");
  EXPECT_EQ(bd_violation_count(), 0);
  bd_violation_add(BD_VIOL_MANDATORY, &t1, trel, code, 0, &none, 7, nullptr);
  bd_violation_add(BD_VIOL_DUPLICATE, &t2, trel, 0, key("t_num"), &t1, 0, nullptr);
  ASSERT_EQ(bd_violation_count(), 2);
  bd_violation a = bd_violation_at(0), b = bd_violation_at(1);
  EXPECT_EQ(a.seq, 1);
  EXPECT_EQ(b.seq, 2);
  EXPECT_EQ(a.code, BD_VIOL_MANDATORY);
  EXPECT_EQ(a.attr, code);
  EXPECT_EQ(a.user, 7);
  EXPECT_EQ(a.status, NO_STATUT);
  EXPECT_TRUE(a.other.null1);
  EXPECT_EQ(a.kr_other, 0u);
  EXPECT_EQ(a.kr_key, 0u);
  EXPECT_EQ(b.other.h1(), t1.h1());
  EXPECT_EQ(entries(b.kr_other).back(), "1:code=T1");
  EXPECT_EQ(bd_key_record_header(b.kr_key).key, key("t_num"));
  EXPECT_EQ(bd_violations_has_duplicate(t2.h1()), 1);
  EXPECT_EQ(bd_violations_has_duplicate(t1.h1()), 0);

  bd_violation_remove(&a);
  ASSERT_EQ(bd_violation_count(), 1);
  EXPECT_EQ(bd_violation_at(0).seq, 2);
  bd_violation_add(BD_VIOL_MIN, &t1, trel, code, 0, &none, 0, nullptr);
  EXPECT_EQ(bd_violation_at(1).seq, 3);
  bd_violation_remove(&b);
  bd_violation last = bd_violation_at(0);
  bd_violation_remove(&last);
  EXPECT_EQ(bd_violation_count(), 0);
  EXPECT_EQ(bd_ws.violations, 0u);   // the list goes with its last entry
  bd_violation_add(BD_VIOL_MAX, &t1, trel, code, 0, &none, 0, nullptr);
  EXPECT_EQ(bd_violation_at(0).seq, 1);
  bd_violations_clear();
  EXPECT_EQ(bd_violation_count(), 0);
}

TEST_F(names, key_records_survive_a_rollback) {
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t = make_t(p, "before");
  bd_tx_end();
  bd_value none = occ(0);
  bd_tx_begin();
  put_text(t, "code", "during");
  bd_value fresh = make_t(p, "fresh");
  bd_violation_add(BD_VIOL_MAX, &t, rel("t"), attr(rel("t"), "code"), 0, &none, 0, nullptr);
  bd_violation_add(BD_VIOL_MANDATORY, &fresh, rel("t"), attr(rel("t"), "code"), 0, &none, 0, nullptr);
  bd_tx_rollback();
  bd_tx_end();   // a stray end does nothing
  EXPECT_EQ(attr_name(t, "code"), "before");
  ASSERT_EQ(bd_violation_count(), 2);
  char out[242];
  bd_key_record_values_text(bd_violation_at(0).kr_ident, out, sizeof out);
  EXPECT_STREQ(out, "during");   // (projet: left out, code)
  EXPECT_EQ(bd_violation_at(1).status, BD_AJOUTER);
  // The entry keeps the rolled-back record (no longer an occurrence) from
  // being freed and its handle reused while the entry lives.
  bd_value gone = bd_violation_at(1).occ;
  EXPECT_GE(mm_refcount(gone.h1()), 1);
  EXPECT_EQ(bd_occ_state(&gone), 0);
  EXPECT_EQ(entries(bd_violation_at(1).kr_ident).back(), "1:code=fresh");
  // The next outermost transaction forgets them.
  bd_tx_begin();
  bd_tx_end();
  EXPECT_EQ(bd_violation_count(), 0);
}

TEST_F(names, failed_allocations_leave_nothing_behind) {
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t1 = make_t(p, "T1");
  bd_value t2 = make_t(p, "T2");
  bd_tx_end();
  bd_value none = occ(0);
  bd_violation_add(BD_VIOL_MANDATORY, &t1, rel("t"), 0, 0, &none, 0, nullptr);
  int failures = 0;
  for (uint32_t n = 1; n < 40; ++n) {
    uint64_t live = bd_live_handles();
    int32_t count = bd_violation_count();
    mm_stress_fail_alloc(n);
    err_code code = err_protect([&] { bd_violation_add(BD_VIOL_DUPLICATE, &t2, rel("t"), 0, key("t_num"), &t1, 0, nullptr); });
    mm_stress_fail_alloc(0);
    if (code) {
      ++failures;
      EXPECT_EQ(code, MM_ERR_NO_MEMORY);
      EXPECT_EQ(bd_violation_count(), count) << "allocation " << n;
      EXPECT_EQ(bd_live_handles(), live) << "allocation " << n;
    } else {
      ASSERT_EQ(bd_violation_count(), count + 1);
      bd_violation last = bd_violation_at(count);
      bd_violation_remove(&last);
      EXPECT_EQ(bd_live_handles(), live);
      break;
    }
  }
  EXPECT_GE(failures, 3);   // one for each key record at least
  bd_violations_clear();
  // A key record that cannot be built frees what it took.
  for (uint32_t n = 1; n < 20; ++n) {
    uint64_t live = bd_live_handles();
    mm_handle kr = 0;
    mm_stress_fail_alloc(n);
    err_code code = err_protect([&] { kr = bd_key_record_build(&t1, key("t_ident")); });
    mm_stress_fail_alloc(0);
    if (!code) {
      bd_key_record_free(kr);
      EXPECT_EQ(bd_live_handles(), live);
      break;
    }
    EXPECT_EQ(bd_live_handles(), live) << "allocation " << n;
  }
}

// ---- Marks and the template hook -------------------------------------------------

TEST_F(names, clear_marks_of_another_instance) {
  bd_tx_begin();
  bd_value p = make_projet("P1");
  bd_value t = make_t(p, "T1");
  bd_tx_end();
  bd_occ_set_mark(&p, 5);
  bd_occ_set_mark(&t, -2);
  uint32_t second = bd_db_create(set_);
  bd_db_select(second);
  bd_tx_begin();
  bd_value q = make_projet("Q");
  bd_tx_end();
  bd_occ_set_mark(&q, 9);
  bd_db_clear_marks(inst_);
  EXPECT_EQ(bd_db_current(), second);
  EXPECT_EQ(bd_occ_get_mark(&q), 9);
  EXPECT_EQ(bd_occ_get_mark(&p), 0);
  EXPECT_EQ(bd_occ_get_mark(&t), 0);
  bd_db_clear_marks(second);
  EXPECT_EQ(bd_occ_get_mark(&q), 0);
  bd_db_select(inst_);
  bd_db_destroy(second);
}

TEST_F(names, template_caret_writes_values) {
  bd_value v = u32(42);
  bd_value n = bd_value_null(dom(VAL_UDINT));
  char out[64];
  txt_format(out, sizeof out, "[^0|^1]", &v, &n);
  EXPECT_STREQ(out, "[42|]");
  // Texts go through their type's procedure as well.
  struct text_case {
    uint16_t define;
    const char *text;
  } texts[] = {{VAL_TEXTE, "hello"}, {VAL_CHAINE, "a chain"}, {VAL_IDENT, "ID_1"}};
  for (const text_case &k : texts) {
    SCOPED_TRACE(k.define);
    bd_value t = text(k.text, k.define);
    char buf[242];
    txt_format(buf, sizeof buf, "[^0]", &t);
    EXPECT_EQ(std::string(buf), "[" + std::string(k.text) + "]");
    bd_value_data_release(&t);
  }
}

}  // namespace
