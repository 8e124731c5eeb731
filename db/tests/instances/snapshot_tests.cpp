// Tests of the shared snapshot on real occurrences: it shows values, NULL
// flags and link sets by identity, and changes exactly when the data do;
// destroying an instance with data leaks nothing.
#include <cstdio>
#include <string>

#include "db/tests/common/bd_fixture.h"

namespace {

class snapshot_test : public bd_fixture {
 protected:
  bd_value make(uint32_t comp) {
    bd_value o;
    bd_call_ajouter(&o, comp);
    return o;
  }
  void write(bd_value *o, uint32_t a, bd_value v) { bd_call_modifier(o, a, &v); }
};

TEST_F(snapshot_test, ShowsValuesAndLinksAndFollowsChanges) {
  uint32_t w = rel("w"), nom = attr(w, "nom"), pere = attr(w, "le_pere");
  bd_tx_begin();
  bd_value a = make(w), b = make(w), c = make(w);
  write(&a, nom, text("racine"));
  write(&b, nom, text("fils"));
  write(&b, pere, occ(a.h1()));
  write(&c, pere, occ(a.h1()));
  bd_tx_end();
  std::string s1 = bd_snapshot();
  EXPECT_EQ(s1, bd_snapshot());
  // Identities come from the fixed clock: the three stamps of this second.
  EXPECT_NE(s1.find("nom=\"racine\""), std::string::npos) << s1;
  EXPECT_NE(s1.find("nom=\"fils\""), std::string::npos) << s1;
  EXPECT_NE(s1.find("nom=NULL"), std::string::npos) << s1;           // c has no name
  size_t at = s1.find("les_fils={");
  ASSERT_NE(at, std::string::npos) << s1;
  EXPECT_EQ(s1.substr(at, 10 + 12 + 1 + 12 + 1).find(','), size_t(10 + 12)) << s1;  // two members
  EXPECT_NE(s1.find("le_pere=->"), std::string::npos) << s1;
  // A change of one value changes the text; putting it back restores the
  // data (the statuses say it was changed).
  std::string d1 = bd_snapshot(false);
  bd_tx_begin();
  write(&c, nom, text("autre"));
  bd_tx_end();
  EXPECT_NE(bd_snapshot(false), d1);
  bd_tx_begin();
  write(&c, nom, bd_value_null(dom(VAL_IDENT)));
  bd_tx_end();
  EXPECT_EQ(bd_snapshot(false), d1);
  // Moving a link changes the sets.
  bd_tx_begin();
  write(&c, pere, occ(b.h1()));
  bd_tx_end();
  EXPECT_NE(bd_snapshot(false), d1);
  EXPECT_EQ(bd_index_oracle_check(), "");
}

TEST_F(snapshot_test, EachInstanceShowsItsOwnData) {
  uint32_t w = rel("w"), nom = attr(w, "nom");
  bd_tx_begin();
  bd_value a = make(w);
  write(&a, nom, text("dans A"));
  bd_tx_end();
  std::string sa = bd_snapshot();
  uint32_t second = bd_db_create(0);
  EXPECT_EQ(bd_snapshot(), "");
  bd_tx_begin();
  bd_value b = make(w);
  write(&b, nom, text("dans B"));
  bd_tx_end();
  std::string sb = bd_snapshot();
  EXPECT_EQ(sb.find("dans A"), std::string::npos);
  // Enough children for large link tables, texts, references and
  // directed index slots in the second instance.
  uint32_t pere = attr(w, "le_pere");
  bd_tx_begin();
  for (int i = 0; i < 70; ++i) {
    bd_value c = make(w);
    write(&c, nom, text(("enfant " + std::to_string(i)).c_str()));
    write(&c, pere, occ(b.h1()));
  }
  bd_tx_end();
  EXPECT_EQ(bd_index_oracle_check(), "");
  bd_db_select(inst_);
  EXPECT_EQ(bd_snapshot(), sa);
  bd_call_db_destroy(second);  // its occurrences, tables and texts go with it
  EXPECT_EQ(bd_snapshot(), sa);
  // A log left uncommitted-for-undo is forgotten by the destruction too.
  uint32_t third = bd_db_create(0);
  bd_tx_begin();
  bd_value d = make(w);
  write(&d, nom, text("perdu"));
  bd_tx_end();
  bd_tx_begin();
  write(&d, nom, text("remplace"));
  bd_tx_end();
  // So is a violation list left by a failed commit, with its key records.
  bd_violation_add(BD_VIOL_MANDATORY, &d, w, nom, 0, nullptr, 0, nullptr);
  EXPECT_EQ(bd_violation_count(), 1);
  bd_call_db_destroy(third);
  EXPECT_EQ(bd_db_current(), inst_);
}

}  // namespace

namespace {

// The checkers that every engine test's tear-down relies on do see a
// handle left alive or locked.
TEST_F(snapshot_test, CheckersSeeLeakedAndLockedHandles) {
  uint64_t live = bd_live_handles();
  EXPECT_EQ(bd_locked_handles(), "");
  mm_handle h = mm_alloc(1, 16);
  EXPECT_EQ(bd_live_handles(), live + 1);
  mm_lock(h, 0);
  mm_lock(h, 1);
  char want[16];
  std::snprintf(want, sizeof want, "%08x(2) ", h);
  EXPECT_EQ(bd_locked_handles(), want);
  mm_unlock(h, 0);
  mm_unlock(h, 0);
  EXPECT_EQ(bd_locked_handles(), "");
  mm_free(h, 0);
  EXPECT_EQ(bd_live_handles(), live);
}

}  // namespace
