// The screen module on the screens' test schema: the instance layout of
// every screen, the "_ajouter" operation of the selected set, the
// schema-load hook and the class table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "db/schema_access.h"
#include "db/schema_col.h"
#include "screens/ecran_tables.h"
#include "screens/fld_list.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

class module_test : public ecran_fixture {};

// Selects a set through the select callbacks, as the data base does.
void select_set(schema_set_handle set) {
  schema_fn f = nullptr;
  schema_set_hook(SCHEMA_SLOT_SELECT, nullptr, &f);
  reinterpret_cast<schema_select_fn>(f)(set);
}

// Every block of a screen's instance, as [start, end) byte ranges named
// for the messages.
struct block {
  uint32_t start, end;
  std::string what;
};

std::vector<block> blocks_of(uint32_t screen) {
  std::vector<block> out{{0, sizeof(ecran_instance), "header"}};
  for (uint32_t g : sc_list(screen, ECRAN::ppmtable)) {
    out.push_back({sc16(g, TABLE::offset), sc16(g, TABLE::offset) + uint32_t(sizeof(ecran_group_block)),
                   std::string("group ") + sc_str(g, TABLE::nom)});
    for (uint32_t f : sc_list(g, TABLE::ppmelement)) {
      int16_t type = sc_i16(f, ELEMENT::type);
      if (fld_type_owns_value(type))
        out.push_back({sc16(f, ELEMENT::offset), sc16(f, ELEMENT::offset) + uint32_t(sizeof(ecran_value_area)),
                       "value of field " + std::to_string(sc32(f, ELEMENT::numero))});
      uint16_t size = fld_class_of(type)->private_size;
      if (size)
        out.push_back({sc16(f, ELEMENT::off_rubrique), sc16(f, ELEMENT::off_rubrique) + uint32_t(size),
                       "private data of field " + std::to_string(sc32(f, ELEMENT::numero))});
    }
  }
  for (uint32_t p : sc_list(screen, ECRAN::ppmpage)) {
    out.push_back({sc16(p, PAGE::offset), sc16(p, PAGE::offset) + uint32_t(sizeof(ecran_page_block)),
                   std::string("page ") + sc_str(p, PAGE::nom_fenetre)});
    for (uint32_t i : sc_list(p, PAGE::ppmitem))
      out.push_back({sc16(i, ITEM::offset), sc16(i, ITEM::offset) + uint32_t(sizeof(ecran_item_block)),
                     "item " + std::to_string(sc16(i, ITEM::no_item))});
  }
  return out;
}

}  // namespace

// Every block of every screen lies inside ECRAN.longueur, apart from every
// other, 8-byte aligned; fields of types without a value area point at the
// header's spare area and still get the private data their class asks.
TEST_F(module_test, LayoutPlacesEveryBlockApart) {
  for (const char *name : {"e_projet", "e_t", "e_u", "e_w"}) {
    uint32_t s = screen(name);
    uint32_t size = sc16(s, ECRAN::longueur);
    std::vector<block> b = blocks_of(s);
    std::sort(b.begin(), b.end(), [](const block &x, const block &y) { return x.start < y.start; });
    for (size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].start % 8, 0u) << name << ": " << b[i].what;
      EXPECT_LE(b[i].end, size) << name << ": " << b[i].what;
      if (i > 0) {
        EXPECT_LE(b[i - 1].end, b[i].start) << name << ": " << b[i - 1].what << " and " << b[i].what;
      }
    }
    for (uint32_t g : sc_list(s, ECRAN::ppmtable))
      for (uint32_t f : sc_list(g, TABLE::ppmelement))
        if (!fld_type_owns_value(sc_i16(f, ELEMENT::type))) {
          EXPECT_EQ(sc16(f, ELEMENT::offset), offsetof(ecran_instance, spare)) << name;
        }
  }
  // The edit box's private data (its record and 241 bytes of text) and a
  // radio group's (its record and the chosen index).
  uint32_t et = group("et_t");
  uint32_t code = field(et, "code", FLD_T_BOITE), etat = field(et, "etat", FLD_T_CHOIX);
  EXPECT_EQ(fld_class_of_field(code)->private_size, sizeof(fld_boite_private));
  EXPECT_EQ(fld_class_of_field(etat)->private_size, sizeof(fld_choix_private));
  EXPECT_GE(sc16(etat, ELEMENT::off_rubrique), sc16(code, ELEMENT::off_rubrique) + 245u);
  // A navigation entry (type 22) shares the spare area.
  uint32_t nav = field(et, "les_u", FLD_T_POPUP_ITEM);
  EXPECT_EQ(sc16(nav, ELEMENT::offset), offsetof(ecran_instance, spare));
}

// The classes by type, the default class for a type without one.
TEST_F(module_test, ClassTableByType) {
  struct {
    int16_t type;
    uint16_t size;
    int16_t link;
  } cases[] = {{-1, 0, -1},
               {0, 0, -1},
               {5, sizeof(fld_boite_private), int16_t(BOITE::pmelement)},
               {6, sizeof(fld_choix_private), 0},
               {18, sizeof(fld_list_private), 0},
               {3, 0, int16_t(ATTR_LISTE::pmelement)},
               {32, sizeof(fld_notice_private), 0},
               {40, sizeof(fld_type40_private), -1},
               {41, sizeof(fld_choice_spec_private), 0}};
  for (auto &c : cases) {
    EXPECT_EQ(fld_class_of(c.type)->private_size, c.size) << c.type;
    EXPECT_EQ(fld_class_of(c.type)->link_offset, c.link) << c.type;
    EXPECT_NE(fld_class_of(c.type), fld_default_class()) << c.type;
  }
  for (int16_t type : {1, 7, 15, 42, -2}) EXPECT_EQ(fld_class_of(type), fld_default_class()) << type;
  // The default class ends the program, naming the meta-dictionary.
  err_code code = err_protect([] { fld_default_class()->init(nullptr, 0, nullptr); });
  EXPECT_EQ(code, err_code(-1));
  EXPECT_STREQ(err_fatal_text(), "ECRAN : meta-dictionnaire");
}

// The selected set's "_ajouter" (exact case); a set with screens and
// without one is refused at selection with 2304, a set without screens is
// not.
TEST_F(module_test, AjouterOperationOfTheSelectedSet) {
  uint32_t op = ecran_op_ajouter();
  ASSERT_NE(op, 0u);
  EXPECT_STREQ(sc_str(op, OPERATION::nom), "_ajouter");
  EXPECT_EQ(sc16(op, OPERATION::type), 2);

  schema_set_handle mini = 0;
  EXPECT_EQ(err_protect([&] { mini = schema_set_load(2000, bd_proc_resolver, nullptr); }), 0);
  EXPECT_EQ(err_protect([&] { select_set(mini); }), 0);
  EXPECT_EQ(ecran_op_ajouter(), 0u);
  EXPECT_EQ(err_protect([&] { select_set(set_); }), 0);
  EXPECT_EQ(ecran_op_ajouter(), op);

  schema_set_handle no_add = 0;
  EXPECT_EQ(err_protect([&] { no_add = schema_set_load(3300, bd_proc_resolver, nullptr); }), ECRAN_ERR_TABLES);
  // The set is loaded and selected; the selection's callback refused it.
  EXPECT_EQ(err_protect([&] { select_set(set_); }), 0);
  schema_slot_unload(mini);
  if (no_add) schema_slot_unload(no_add);
  EXPECT_EQ(err_protect([&] { select_set(set_); }), 0);
}

namespace {

ecran_load_hook_fn g_previous_hook = nullptr;
int g_hook_calls = 0;

// Rebinds the state edit of e_projet as a type-41 field, as the
// application does with its choice fields.
void rebind_state(schema_set_handle) {
  ++g_hook_calls;
  const schema_table_desc &d = sc_arena().desc[T_ELEMENT];
  for (unsigned i = 0; i < d.count; ++i) {
    uint32_t f = d.first + i * d.size;
    uint32_t g = sc32(f, ELEMENT::pmtable), a = sc32(f, ELEMENT::pmattr);
    if (a && std::strcmp(sc_str(g, TABLE::nom), "ep_t") == 0 && std::strcmp(sc_str(a, ATTR::nom), "etat") == 0 &&
        sc_i16(f, ELEMENT::type) == FLD_T_BOITE)
      sc_put16(f, ELEMENT::type, FLD_T_CHOIX_SPEC);
  }
  if (g_previous_hook) g_previous_hook(0);
}

}  // namespace

// The load hook runs before the layout: a field it rebinds is laid out
// with its new class (a value area and the type-41 private data).
TEST_F(module_test, LoadHookRebindsBeforeTheLayout) {
  g_hook_calls = 0;
  ecran_set_load_hook(rebind_state, &g_previous_hook);
  schema_set_handle again = 0;
  ASSERT_EQ(err_protect([&] { again = schema_set_load(3200, bd_proc_resolver, nullptr); }), 0);
  ecran_load_hook_fn mine = nullptr;
  ecran_set_load_hook(g_previous_hook, &mine);
  EXPECT_EQ(mine, &rebind_state);
  EXPECT_EQ(g_hook_calls, 1);
  ASSERT_EQ(err_protect([&] { select_set(again); }), 0);
  uint32_t f = field(group("ep_t"), "etat", FLD_T_CHOIX_SPEC);
  ASSERT_NE(f, 0u);
  uint32_t s = screen("e_projet");
  std::vector<block> b = blocks_of(s);
  bool value = false, priv = false;
  for (auto &x : b) {
    value = value || (x.start == sc16(f, ELEMENT::offset) && x.what.rfind("value", 0) == 0);
    priv = priv || (x.start == sc16(f, ELEMENT::off_rubrique) && x.end - x.start == sizeof(fld_choice_spec_private));
  }
  EXPECT_TRUE(value);
  EXPECT_TRUE(priv);
  EXPECT_EQ(err_protect([&] { select_set(set_); }), 0);
  schema_slot_unload(again);
  EXPECT_EQ(err_protect([&] { select_set(set_); }), 0);
}

// A caller's parameter record and a list's provider are kept per set, and
// dropped with the set.
TEST_F(module_test, SideTablesFollowTheSet) {
  static const int param = 7;
  uint32_t f = field(group("ep_t"), "etat", FLD_T_BOITE);
  EXPECT_EQ(ecran_param_side(f), nullptr);
  EXPECT_EQ(ecran_param_record(f), sc32(f, ELEMENT::pmrubrique));
  ecran_set_param_record(f, FLD_T_CHOIX_SPEC, &param);
  EXPECT_EQ(ecran_param_side(f), &param);
  auto provider = reinterpret_cast<void (*)()>(&rebind_state);
  ecran_set_list_provider(f, provider);
  EXPECT_EQ(ecran_list_provider(f), provider);
  schema_set_handle mini = 0;
  ASSERT_EQ(err_protect([&] { mini = schema_set_load(2000, bd_proc_resolver, nullptr); }), 0);
  ASSERT_EQ(err_protect([&] { select_set(mini); }), 0);
  EXPECT_EQ(ecran_param_side(f), nullptr);
  ASSERT_EQ(err_protect([&] { select_set(set_); }), 0);
  EXPECT_EQ(ecran_param_side(f), &param);
  schema_slot_unload(mini);
  ecran_side_tables_drop(set_);
  EXPECT_EQ(ecran_list_provider(f), nullptr);
  EXPECT_EQ(err_protect([&] { select_set(set_); }), 0);
}
