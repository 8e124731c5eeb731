// Screen query caches on the screens' test schema: the standard programs
// of lists without filters, the plain scan of a group without search
// fields, shared path programs freed once, the load program's numbering,
// and ecran_path_program against a walk of the data by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_tables.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class cache_test : public ecran_fixture {
 protected:
  uint32_t list_of(uint32_t grp) {
    for (uint32_t f : sc_list(grp, TABLE::ppmelement))
      if (sc_i16(f, ELEMENT::type) == FLD_T_LISTE) return sc32(f, ELEMENT::pmrubrique);
    ADD_FAILURE() << "no list";
    return 0;
  }
  // The occurrences a two-argument program gives from start, in order.
  std::vector<mm_handle> rows(qp_handle h, mm_handle start) {
    std::vector<mm_handle> out;
    bd_value s = occ(start), r;
    qp_cursor c = qp_open(h, &s, &r);
    while (qp_next(c)) out.push_back(r.h1());
    qp_close(c);
    return out;
  }
  std::vector<mm_handle> rows1(qp_handle h) {
    std::vector<mm_handle> out;
    bd_value r;
    qp_cursor c = qp_open(h, &r);
    while (qp_next(c)) out.push_back(r.h1());
    qp_close(c);
    return out;
  }
  mm_handle link_of(mm_handle o, uint32_t a) {
    bd_value ov = occ(o), out;
    bd_call_consulter(&ov, a, &out);
    return out.null1 ? 0 : out.h1();
  }
  std::vector<mm_handle> all(uint32_t comp) {
    std::vector<mm_handle> out;
    bd_value rv = qp_rec_value(comp), r;
    qp_cursor c = qp_open(qp_std_scan, &rv, &r);
    while (qp_next(c)) out.push_back(r.h1());
    qp_close(c);
    return out;
  }
};

std::vector<mm_handle> sorted(std::vector<mm_handle> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

// Lists without filters take a standard program (the join of their link,
// or the keyed join of an indexed sort key) and compile nothing; a list
// with a filter gets its own.
TEST_F(cache_test, ListsWithoutFiltersCompileNothing) {
  uint32_t before = qp_program_count();
  uint32_t lu = list_of(group("et_u")), lo = list_of(group("et_o")), lt = list_of(group("ep_t"));
  fld_compile_rows(lu);
  fld_compile_rows(lo);
  EXPECT_EQ(qp_program_count(), before);
  EXPECT_EQ(fld_cache_get(ECRAN_SP_ROWS, ecran_record_number(lu, T_LISTE)), qp_std_join);
  EXPECT_EQ(fld_cache_get(ECRAN_SP_ROWS, ecran_record_number(lo, T_LISTE)), ecran_std_keyed_join);
  fld_compile_rows(lt);
  EXPECT_EQ(qp_program_count(), before + 1);
  qp_handle own = fld_cache_get(ECRAN_SP_ROWS, ecran_record_number(lt, T_LISTE));
  EXPECT_NE(own, 0u);
  // The filter compares the row's state with argument 3.
  EXPECT_EQ(qp_arg_count(own), 4u);
  // A number beyond the table grows it and holds nothing.
  uint32_t size = fld_cache_size(ECRAN_SP_ROWS);
  EXPECT_EQ(fld_cache_has(ECRAN_SP_ROWS, size + 5), 0);
  EXPECT_EQ(fld_cache_size(ECRAN_SP_ROWS), size + 6);
}

// A group without search fields gets a plain scan of its concept; one with
// search fields finds the occurrence by their values.
TEST_F(cache_test, SearchPrograms) {
  uint32_t go = group("et_o");
  fld_compile_search(go);
  qp_handle scan = fld_cache_get(ECRAN_SP_SEARCH, ecran_record_number(go, T_TABLE));
  bd_tx_begin();
  uint32_t O = rel("o");
  for (int i = 0; i < 3; ++i) {
    bd_value o;
    bd_call_ajouter(&o, O);
    write(o.h1(), attr(O, "le_t"), occ(t1_));
    write(o.h1(), attr(O, "ordre"), u16(static_cast<uint16_t>(10 * (i + 1))));
    write(o.h1(), attr(O, "nom"), text(("o" + std::to_string(i)).c_str()));
  }
  bd_tx_end();
  EXPECT_EQ(rows1(scan).size(), 3u);

  uint32_t gt = group("et_t");
  fld_compile_search(gt);
  qp_handle search = fld_cache_get(ECRAN_SP_SEARCH, ecran_record_number(gt, T_TABLE));
  bd_value found, code = text("beta");
  qp_cursor c = qp_open(search, &found, &code);
  ASSERT_TRUE(qp_next(c));
  EXPECT_EQ(found.h1(), t2_);
  EXPECT_FALSE(qp_next(c));
  qp_close(c);
  bd_value_data_release(&code);
}

// The load program delivers the value fields in order (their run-time
// numero is their argument) and sets the group's card_max; a path shared
// by two fields is joined once.
TEST_F(cache_test, LoadProgramNumbersTheDeliveredFields) {
  uint32_t gt = group("et_t");
  fld_compile_load(gt);
  uint32_t n = 0;
  for (uint32_t f : sc_list(gt, TABLE::ppmelement)) {
    int16_t type = sc_i16(f, ELEMENT::type);
    bool delivered = type == 5 || type == 6 || type == 23 || type == 26 || type == 28 || type == 30 || type == 32;
    EXPECT_EQ(sc16(f, ELEMENT::numero), delivered ? ++n : 0u) << sc32(f, ELEMENT::pmattr);
  }
  EXPECT_EQ(sc16(gt, TABLE::card_max), n + 1);
  qp_handle h = fld_cache_get(ECRAN_SP_LOAD, ecran_record_number(gt, T_TABLE));
  std::vector<bd_value> values(n + 1);
  std::vector<bd_value *> args;
  values[0] = occ(t1_);
  for (auto &v : values) args.push_back(&v);
  ASSERT_EQ(qp_run_once_args(h, args.data(), static_cast<unsigned>(args.size())), 1);
  uint32_t code = field(gt, "code", FLD_T_BOITE), pnom = field(gt, "nom", FLD_T_TITRE);
  char buf[VAL_TEXT_SIZE];
  bd_value_to_text(buf, &values[sc16(code, ELEMENT::numero)], 0);
  EXPECT_STREQ(buf, "alpha");
  bd_value_to_text(buf, &values[sc16(pnom, ELEMENT::numero)], 0);
  EXPECT_STREQ(buf, "P1");
}

// Two records with one path share one program of the path table, which a
// dropped cache frees once.
TEST_F(cache_test, SharedPathProgramFreedOnce) {
  uint32_t before = qp_program_count();
  schema_set_handle copy = 0;
  ASSERT_EQ(err_protect([&] { copy = schema_set_load(3200, resolver_, nullptr); }), 0);
  EXPECT_EQ(fld_cache_record_count(), 2u);
  // The title of the caption (no path) and the project link of e_t (no
  // path) walk nothing: one program.
  uint32_t title = sc32(field(group("et_t"), "code", FLD_T_TITRE), ELEMENT::pmrubrique);
  uint32_t link = sc32(field(group("et_t"), "le_projet", FLD_T_VOISIN_INTER), ELEMENT::pmrubrique);
  fld_compile_title(title);
  fld_compile_inter_link(link);
  qp_handle a = fld_cache_get(ECRAN_SP_TITLE, ecran_record_number(title, T_TITRE));
  qp_handle b = fld_cache_get(ECRAN_SP_LINK, ecran_record_number(link, T_VOISIN_INTER));
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(qp_program_count(), before + 1);
  schema_slot_unload(copy);
  EXPECT_EQ(fld_cache_record_count(), 1u);
  EXPECT_EQ(qp_program_count(), before);
  schema_fn f = nullptr;
  schema_set_hook(SCHEMA_SLOT_SELECT, nullptr, &f);
  EXPECT_EQ(err_protect([&] { reinterpret_cast<schema_select_fn>(f)(set_); }), 0);
}

// ecran_path_program against the data walked by hand: a link step and two
// (flag 0: any order; flag 1: key order), a concept step, a role-group
// step; no step copies the start.
TEST_F(cache_test, PathProgramsWalkTheData) {
  uint32_t U = rel("u"), V = rel("v"), P = rel("projet");
  uint32_t u_le_t = attr(U, "le_t"), t_le_projet = attr(T, "le_projet");
  bd_tx_begin();
  mm_handle t3 = make_t("gamma", 9);
  std::vector<mm_handle> us;
  for (auto [t, name] : {std::pair{t1_, "u1"}, {t1_, "u2"}, {t3, "u3"}}) {
    bd_value o;
    bd_call_ajouter(&o, U);
    write(o.h1(), u_le_t, occ(t));
    write(o.h1(), attr(U, "nom"), text(name));
    us.push_back(o.h1());
  }
  bd_value p2v;
  bd_call_ajouter(&p2v, P);
  write(p2v.h1(), attr(P, "nom"), text("P0"));
  bd_value v1, v2;
  bd_call_ajouter(&v1, V);
  bd_call_ajouter(&v2, V);
  write(v1.h1(), attr(V, "cible"), occ(t2_));
  write(v2.h1(), attr(V, "cible"), occ(us[0]));
  bd_tx_end();

  // projet -> its t (t.le_projet walked backwards).
  uint32_t one[] = {t_le_projet};
  for (int flag : {0, 1}) {
    qp_handle h = ecran_path_program(flag, one);
    std::vector<mm_handle> got = rows(h, projet_), want;
    for (mm_handle t : all(T))
      if (link_of(t, t_le_projet) == projet_) want.push_back(t);
    EXPECT_EQ(sorted(got), sorted(want)) << flag;
    if (flag) {
      std::vector<std::string> codes;
      for (mm_handle t : got) codes.push_back(read(t, a_code));
      EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << codes.size();
    }
    qp_free(h);
  }
  // projet -> its t -> their u.
  uint32_t two[] = {u_le_t, t_le_projet};
  qp_handle h = ecran_path_program(0, two);
  std::vector<mm_handle> want;
  for (mm_handle u : all(U))
    if (link_of(link_of(u, u_le_t), t_le_projet) == projet_) want.push_back(u);
  EXPECT_EQ(sorted(rows(h, projet_)), sorted(want));
  qp_free(h);
  // A concept: every projet, in key order with the flag.
  uint32_t relation[] = {P};
  h = ecran_path_program(1, relation);
  std::vector<mm_handle> projets = rows1(h);
  ASSERT_EQ(projets.size(), 2u);
  EXPECT_EQ(read(projets[0], attr(P, "nom")), "P0");
  EXPECT_EQ(read(projets[1], attr(P, "nom")), "P1");
  qp_free(h);
  // A role-group step: from a v to its target when that is a t.
  uint32_t role[] = {attr(T, "les_v")};
  h = ecran_path_program(0, role);
  EXPECT_EQ(rows(h, v1.h1()), std::vector<mm_handle>{t2_});
  EXPECT_EQ(rows(h, v2.h1()), std::vector<mm_handle>{});
  qp_free(h);
  // No step: the start itself.
  h = ecran_path_program(0, {});
  EXPECT_EQ(rows(h, t1_), std::vector<mm_handle>{t1_});
  qp_free(h);
}

// The navigation programs of a popup: an entry with a field walks its path
// and attribute (the first unit of a t); entries without a field get none;
// columns deliver a list's cells in order.
TEST_F(cache_test, NavigationAndColumnPrograms) {
  uint32_t U = rel("u");
  bd_tx_begin();
  bd_value o;
  bd_call_ajouter(&o, U);
  write(o.h1(), attr(U, "le_t"), occ(t1_));
  write(o.h1(), attr(U, "nom"), text("u1"));
  bd_tx_end();
  uint32_t nav = field(group("et_t"), "les_u", FLD_T_POPUP_ITEM);
  uint32_t entry = sc32(nav, ELEMENT::pmrubrique);
  uint32_t popup = sc32(entry, POPUP_ITEM::pmpopup);
  fld_compile_navigation(popup);
  qp_handle h = fld_cache_get(ECRAN_SP_NAVIGATION, ecran_record_number(entry, T_POPUP_ITEM));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(rows(h, t1_), std::vector<mm_handle>{o.h1()});
  EXPECT_EQ(rows(h, t2_), std::vector<mm_handle>{});
  for (uint32_t e : sc_list(popup, POPUP::ppmpopup_item)) {
    if (!sc32(e, POPUP_ITEM::pmelement)) {
      EXPECT_EQ(fld_cache_get(ECRAN_SP_NAVIGATION, ecran_record_number(e, T_POPUP_ITEM)), 0u);
    }
  }

  uint32_t list = list_of(group("ep_t"));
  fld_compile_columns(list);
  qp_handle c = fld_cache_get(ECRAN_SP_COLUMNS, ecran_record_number(list, T_LISTE));
  bd_value row = occ(t1_), v[4];
  bd_value *args[] = {&row, &v[0], &v[1], &v[2], &v[3]};
  ASSERT_EQ(qp_run_once_args(c, args, 5), 1);
  char buf[VAL_TEXT_SIZE];
  bd_value_to_text(buf, &v[0], 0);
  EXPECT_STREQ(buf, "alpha");
}
