// Field classes of the value fields on the screens' test schema: an
// instance of e_t built by the engine, its description and comment pages
// opened from their templates and bound through the classes; values
// loaded and shown, states, writes, and the texts of values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tab.h"
#include "base/txt.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/kernel.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "screens/ecran_cache.h"
#include "screens/ecran_internal.h"
#include "screens/ecran_tables.h"
#include "screens/ecran_page.h"
#include "screens/fld_classes.h"
#include "screens/tests/common/ecran_fixture.h"

using namespace schema_col;

namespace {

// The payload of message 1000 as the edit box puts it into the message.
ecran_edit_changed change_of(const fm_message *msg) {
  ecran_edit_changed p{};
  std::memcpy(&p, reinterpret_cast<const uint8_t *>(msg) + offsetof(fm_message, creer), sizeof p);
  return p;
}

std::vector<ecran_edit_changed> g_changes;

int16_t page_stub(HWND, fm_message *msg) {
  if (msg->code == ECRAN_MSG_EDIT_CHANGED) g_changes.push_back(change_of(msg));
  return 0;
}

class fields_test : public ecran_fixture {
 protected:
  void SetUp() override {
    ecran_fixture::SetUp();
    if (HasFatalFailure()) return;
    g_changes.clear();
    e_t_ = screen("e_t");
    et_t_ = group("et_t");
    h_ = build(e_t_);
    inst_ = static_cast<ecran_instance *>(*mm_lock(h_, 1));
  }
  void TearDown() override {
    if (h_) {
      // The pages opened here close their items as the page handler does.
      for (uint32_t page : pages_)
        for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
          const fld_class *c = fld_class_of_item(item);
          if (c->close) c->close(inst_, ecran_param_record(item), item);
        }
      for (HWND d : dialogs_)
        if (IsWindow(d)) fw_close_window(d);
      pf_harness_pump();
      EXPECT_EQ(err_protect([&] { ecran_destroy(inst_); }), 0);
      mm_unlock(h_, 1);
      mm_free(h_, 1);
    }
    ecran_fixture::TearDown();
  }

  // An instance built by the engine (value areas, class init, show and
  // state), with no page open.
  mm_handle build(uint32_t screen) {
    mm_handle h = mm_alloc(1, sc16(screen, ECRAN::longueur));
    auto *in = static_cast<ecran_instance *>(*mm_lock(h, 1));
    std::memset(static_cast<void *>(in), 0, sc16(screen, ECRAN::longueur));
    in->own = h;
    ecran_build(in, screen);
    mm_unlock(h, 1);
    return h;
  }
  // Opens the page's template as a modeless dialog, marks it open in the
  // instance and binds its items through their classes.
  HWND open_page(const char *nom) {
    uint32_t page = 0;
    for (uint32_t p : sc_list(e_t_, ECRAN::ppmpage))
      if (std::strcmp(sc_str(p, PAGE::nom_fenetre), nom) == 0) page = p;
    EXPECT_NE(page, 0u);
    HWND d = 0;
    fw_open_dialog(&d, desk_, int16_t(sc16(page, PAGE::no_ressource)), 0, page_stub, 0, 0);
    dialogs_.push_back(d);
    pages_.push_back(page);
    ecran_page_block *b = ecran_page(inst_, page);
    b->page = page;
    b->flags |= ECRAN_PAGE_OPEN;
    b->dialog = uint16_t(d);
    inst_->current_page = page;
    for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
      const fld_class *c = fld_class_of_item(item);
      if (c->bind) c->bind(inst_, ecran_param_record(item), item);
    }
    pf_harness_pump();
    return d;
  }
  uint32_t fld(const char *attr_name, int16_t type) { return field(et_t_, attr_name, type); }
  ecran_value_area *area(uint32_t f) { return ecran_value(inst_, f); }
  void load(uint32_t f, bd_value v) {
    const fld_class *c = fld_class_of_field(f);
    ASSERT_NE(c->load, nullptr);
    c->load(inst_, f, area(f), &v);
    if (!v.null1 && v.domain && sc16(v.domain, TYPE::is_handle)) bd_value_data_release(&v);
  }
  std::string current(uint32_t f) {
    const bd_value &v = area(f)->current;
    if (v.null1) return "NULL";
    char buf[VAL_TEXT_SIZE];
    bd_value_to_text(buf, &v, 0);
    return buf;
  }
  std::string texte_of(mm_handle t) {
    bd_value o = occ(t), v;
    bd_call_consulter(&o, attr(T, "texte"), &v);
    if (v.null1) return "NULL";
    char buf[VAL_TEXT_SIZE];
    chaine_to_str(buf, v.data1);
    return buf;
  }
  static std::string text_of(HWND d, int16_t id) {
    char buf[256];
    dlg_get_text(d, id, buf, sizeof buf);
    return buf;
  }
  static int16_t checked(HWND d, int16_t id) {
    int16_t s = 0;
    dlg_get_check(d, id, &s);
    return s;
  }

  uint32_t e_t_ = 0, et_t_ = 0;
  mm_handle h_ = 0;
  ecran_instance *inst_ = nullptr;
  std::vector<HWND> dialogs_;
  std::vector<uint32_t> pages_;
};

// After the build: an edit box holds its default text's value (the
// priority's STRING 7650 "0") or NULL (an empty code), a check box 0, a
// radio group its first button's value.
TEST_F(fields_test, BuildShowsTheControlsStartingValues) {
  EXPECT_EQ(current(fld("prio", FLD_T_BOITE)), "0");
  EXPECT_EQ(current(fld("code", FLD_T_BOITE)), "NULL");
  EXPECT_EQ(current(fld("fait", FLD_T_PORTE)), "0");
  EXPECT_EQ(current(fld("etat", FLD_T_CHOIX)), "0");
}

// Loading values into the value classes, the description page open:
// the controls follow, NULL values become the control's own value, the
// edit box tells its page of each change (message 1000) and a radio value
// outside its choices raises 2306.
TEST_F(fields_test, LoadedValuesShowOnTheOpenPage) {
  HWND d = open_page("et_description");
  uint32_t code = fld("code", FLD_T_BOITE), fait = fld("fait", FLD_T_PORTE), etat = fld("etat", FLD_T_CHOIX),
           prio = fld("prio", FLD_T_BOITE);
  EXPECT_EQ(text_of(d, 12), "0") << "bound from the default text";
  EXPECT_EQ(checked(d, 13), 1);

  load(code, text("gamma"));
  EXPECT_EQ(text_of(d, 10), "gamma");
  ASSERT_EQ(g_changes.size(), 1u);
  EXPECT_EQ(g_changes[0].control, 10);
  EXPECT_EQ(g_changes[0].attribute, a_code);
  EXPECT_EQ(g_changes[0].value, &area(code)->current);
  EXPECT_EQ(current(code), "gamma");

  load(fait, bd_value_u16(dom(VAL_BOOL), 1));
  EXPECT_EQ(checked(d, 16), 1);
  load(fait, bd_value_null(dom(VAL_BOOL)));
  EXPECT_EQ(checked(d, 16), 0);
  EXPECT_EQ(current(fait), "0") << "a NULL check box becomes 0";

  load(etat, u16(2));
  EXPECT_EQ(checked(d, 15), 1);
  EXPECT_EQ(checked(d, 13), 0);
  load(etat, bd_value_null(dom(VAL_UINT)));
  EXPECT_EQ(checked(d, 13), 1);
  EXPECT_EQ(current(etat), "0") << "a NULL radio group takes its first button's value";
  bd_value seven = u16(7);
  err_code e = err_protect([&] { load(etat, seven); });
  EXPECT_EQ(e, ECRAN_ERR_CHOICE);

  // A NULL edit value shows the field's default text again.
  load(prio, u16(5));
  EXPECT_EQ(text_of(d, 12), "5");
  load(prio, bd_value_null(dom(VAL_UINT)));
  EXPECT_EQ(text_of(d, 12), "0");
  EXPECT_EQ(current(prio), "0");
  EXPECT_TRUE(pf_harness_save_png(d, std::getenv("ZAV_MM_STRESS") ? "fld_description_stress.png"
                                                                   : "fld_description.png"));
}

// States: a NULL mandatory value clears exactly the validity bits of the
// kinds the field takes part in (search stays); a change sets the change
// bits of its kinds; the group ANDs and ORs them.
TEST_F(fields_test, StatesOfFieldsAndGroup) {
  uint32_t code = fld("code", FLD_T_BOITE), num = fld("num", FLD_T_BOITE);
  struct kase {
    const char *name;
    uint32_t field;
    bd_value loaded;
    bool set_other;
    uint8_t state;
  } cases[] = {
      // t.code is mandatory; the field takes part in add, modify one, search.
      {"NULL mandatory", code, bd_value_null(dom(VAL_IDENT)), false, 0x0C},
      {"loaded", code, text("alpha"), false, 0x0F},
      {"changed after load", code, text("alpha"), true, 0xBF},
      {"optional NULL", num, bd_value_null(dom(VAL_DINT)), false, 0x0F},
  };
  for (kase &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.field, c.loaded);
    if (c.set_other) {
      bd_value other = text("omega");
      ecran_value_set(inst_, area(c.field), &other, 1);
      bd_value_data_release(&other);
    }
    EXPECT_EQ(area(c.field)->state, c.state);
  }
  load(code, bd_value_null(dom(VAL_IDENT)));
  ecran_group_block *g = ecran_group(inst_, et_t_);
  uint8_t valid = uint8_t((g->flags >> ECRAN_GROUP_VALID_SHIFT) & 0xF);
  EXPECT_EQ(valid & ECRAN_KIND_ADD, 0) << "the NULL code forbids adding";
  EXPECT_EQ(valid & ECRAN_KIND_MODIFY_MANY, 0) << "no field of et_t modifies several";
  EXPECT_NE(valid & ECRAN_KIND_SEARCH, 0);
}

// Writes: phase 0 counts an edited field, phase 1 appends its write to the
// program run at its end; a long text emptied on its page writes NULL, a
// typed one its text.
TEST_F(fields_test, WritesOfEditsAndLongText) {
  uint32_t code = fld("code", FLD_T_BOITE), texte = fld("texte", FLD_T_NOTICE);
  load(code, text("alpha"));
  bd_value typed = text("renamed");
  ecran_value_set(inst_, area(code), &typed, 1);
  bd_value_data_release(&typed);
  const fld_class *edit = fld_class_of_field(code), *notice = fld_class_of_field(texte);
  inst_->pending_writes = 0;
  edit->write_modify(inst_, code, area(code), 256);
  EXPECT_EQ(inst_->pending_writes, 1);

  // The comment page shows the loaded text; the user empties it.
  write(t1_, attr(T, "texte"), text("a comment", VAL_TEXTE));
  bd_value t1_text;
  bd_value o = occ(t1_);
  bd_call_consulter(&o, attr(T, "texte"), &t1_text);
  mm_addref(t1_text.h1());  // load() gives back a reference of the test's
  load(texte, t1_text);
  HWND d = open_page("et_comment");
  EXPECT_EQ(text_of(d, 11), "a comment");
  notice->write_modify(inst_, texte, area(texte), 256);
  EXPECT_EQ(inst_->pending_writes, 1) << "an untouched long text writes nothing";
  dlg_set_text(d, 11, "");
  static_cast<fld_notice_private *>(ecran_private(inst_, texte))->edited = 1;
  ecran_field_state(inst_, texte);
  EXPECT_EQ(area(texte)->state >> 4, ECRAN_KIND_ADD | ECRAN_KIND_MODIFY_ONE);
  notice->write_modify(inst_, texte, area(texte), 256);
  EXPECT_EQ(inst_->pending_writes, 2);

  ecran_group_block *g = ecran_group(inst_, et_t_);
  g->operand = occ(t1_);
  qp_begin(nullptr);
  edit->write_modify(inst_, code, area(code), 257);
  notice->write_modify(inst_, texte, area(texte), 257);
  qp_end();
  g->operand = bd_value_null(dom(VAL_CONN_1));
  EXPECT_EQ(read(t1_, a_code), "renamed");
  EXPECT_EQ(texte_of(t1_), "NULL");

  // A typed text is read back from the page handling the command.
  dlg_set_text(d, 11, "typed text");
  static_cast<fld_notice_private *>(ecran_private(inst_, texte))->edited = 1;
  notice->write_modify(inst_, texte, area(texte), 256);
  g->operand = occ(t1_);
  qp_begin(nullptr);
  notice->write_modify(inst_, texte, area(texte), 257);
  qp_end();
  g->operand = bd_value_null(dom(VAL_CONN_1));
  EXPECT_EQ(texte_of(t1_), "typed text");
}

// The texts of values in user items and list cells, by field and type.
TEST_F(fields_test, ValueTexts) {
  uint32_t etat_attr = attr(T, "etat");
  uint32_t dessin = fld("num", FLD_T_USER_ITEM);
  std::string bullet(1, char(txt_bullet_char()));
  struct kase {
    const char *name;
    uint32_t field;
    bd_value value;
    std::string text;
  } cases[] = {
      {"NULL", 0, bd_value_null(dom(VAL_UINT)), ""},
      {"TEXTE", 0, text("long", VAL_TEXTE), "+"},
      {"true BOOL", 0, bd_value_u16(dom(VAL_BOOL), 1), bullet},
      {"false BOOL", 0, bd_value_u16(dom(VAL_BOOL), 0), ""},
      {"UINT", 0, u16(5), "5"},
      {"RECT: no text form", 0, bd_value_null(dom(VAL_RECT)), "?"},
      {"DINT of a user item", dessin, u32(42, VAL_DINT), "42"},
  };
  cases[5].value.null1 = 0;
  for (kase &c : cases) {
    SCOPED_TRACE(c.name);
    char out[VAL_TEXT_SIZE];
    fld_value_text(out, c.field, &c.value);
    EXPECT_EQ(std::string(out), c.text);
    if (!c.value.null1 && sc16(c.value.domain, TYPE::is_handle)) bd_value_data_release(&c.value);
  }
  // A coded attribute's value gives its DOMAINE text; no match, nothing.
  char out[VAL_TEXT_SIZE];
  bd_value one = u16(1), nine = u16(9);
  EXPECT_TRUE(fld_coded_text(out, etat_attr, &one));
  EXPECT_STREQ(out, "Ouvert");
  EXPECT_TRUE(fld_coded_text(out, etat_attr, &nine));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(fld_coded_text(out, a_num, &one));
}

}  // namespace

namespace {

// Titles: e_t opened on t1 by the engine shows the code in its caption
// ("Task ^1") and the project's name, reached through t's link, in the
// label "Project: ^1"; a new value of the title moves into both at once.
TEST_F(fields_test, TitlesInCaptionAndLabel) {
  mm_handle h = 0;
  std::vector<ecran_group_entry> entries{{et_t_, 1, occ(t1_), 0}};
  ASSERT_EQ(err_protect([&] { ecran_open(&h, desk_, e_t_, 0, entries); }), 0);
  pf_harness_pump();
  auto *in = static_cast<ecran_instance *>(*mm_lock(h, 1));
  uint32_t first = sc_list(e_t_, ECRAN::ppmpage)[0];
  HWND d = HWND(ecran_page(in, first)->dialog);
  ASSERT_TRUE(IsWindow(d));
  char caption[256] = {};
  GetWindowText(d, caption, sizeof caption);
  EXPECT_STREQ(caption, "Task alpha (1/4)");
  EXPECT_EQ(text_of(d, 17), "Project: P1");
  uint32_t code_title = 0, name_title = 0;
  for (uint32_t f : sc_list(et_t_, TABLE::ppmelement))
    if (sc_i16(f, ELEMENT::type) == FLD_T_TITRE) (sc_list(f, ELEMENT::ppmch_int_tab).empty() ? code_title : name_title) = f;
  ASSERT_NE(code_title, 0u);
  ASSERT_NE(name_title, 0u);
  bd_value omega = text("omega"), other = text("Other project");
  ecran_value_load(in, ecran_value(in, code_title), &omega);
  ecran_value_load(in, ecran_value(in, name_title), &other);
  bd_value_data_release(&omega);
  bd_value_data_release(&other);
  GetWindowText(d, caption, sizeof caption);
  EXPECT_STREQ(caption, "Task omega (1/4)");
  EXPECT_EQ(text_of(d, 17), "Project: Other project");
  EXPECT_TRUE(pf_harness_save_png(d, std::getenv("ZAV_MM_STRESS") ? "fld_titles_stress.png" : "fld_titles.png"));
  mm_unlock(h, 1);
  fw_close_window(d);
  pf_harness_pump();
}

}  // namespace

// ---- Choice among possible values (type 41) ---------------------------------------------------

namespace {

// The state edit of e_projet rebound by a load hook to type 41, as the
// application rebinds its choice fields.
class choice41_test : public ecran_fixture {
 protected:
  static ecran_load_hook_fn previous_;
  static void rebind(schema_set_handle set) {
    if (previous_) previous_(set);
    const schema_table_desc &d = sc_arena().desc[T_ELEMENT];
    for (unsigned i = 0; i < d.count; ++i) {
      uint32_t f = d.first + i * d.size;
      uint32_t g = sc32(f, ELEMENT::pmtable), a = sc32(f, ELEMENT::pmattr);
      if (!a || sc_i16(f, ELEMENT::type) != FLD_T_BOITE || std::strcmp(sc_str(g, TABLE::nom), "ep_t") != 0 ||
          std::strcmp(sc_str(a, ATTR::nom), "etat") != 0)
        continue;
      sc_put16(f, ELEMENT::type, FLD_T_CHOIX_SPEC);
      for (uint32_t item : sc_list(sc32(f, ELEMENT::pmrubrique), BOITE::ppmitem))
        sc_put16(item, ITEM::type, FLD_T_CHOIX_SPEC);
    }
  }
  void start_modules() override {
    ecran_fixture::start_modules();
    ecran_set_load_hook(rebind, &previous_);
  }
  void stop_modules() override {
    ecran_set_load_hook(previous_, nullptr);
    previous_ = nullptr;
    ecran_fixture::stop_modules();
  }
  static std::string caption(HWND d) {
    char buf[256] = {};
    GetWindowText(dlg_item(d, 12), buf, sizeof buf);
    return buf;
  }
  static int16_t checked(HWND d) {
    int16_t c = -2;
    menu_popup_get_checked(d, 12, &c);
    return c;
  }
};
ecran_load_hook_fn choice41_test::previous_ = nullptr;

// The popup offers the DOMAINE texts, a separator and "None"; a loaded
// value, a NULL and a chosen entry move the caption, the check mark and
// the field's value together; a value among none of the texts raises 2304.
TEST_F(choice41_test, PopupOfPossibleValues) {
  uint32_t f = field(group("ep_t"), "etat", FLD_T_CHOIX_SPEC);
  ASSERT_NE(f, 0u);
  mm_handle h = open("e_projet", "ep_projet", projet_);
  HWND d = dialog(h, page_of("e_projet", 0));
  ASSERT_NE(d, HWND(0));
  HMENU menu = 0;
  menu_popup_get_menu(d, 12, &menu);
  ASSERT_NE(menu, HMENU(0));
  std::vector<std::string> entries;
  for (int16_t i = 0; i < menu_get_count(&menu); ++i) {
    int16_t id = menu_get_item_id(&menu, i);
    char buf[64] = {};
    if (menu_get_item_kind(&menu, id) == MENU_KIND_SEPARATOR) buf[0] = '-';
    else menu_get_item_text(&menu, id, buf, sizeof buf);
    entries.push_back(std::to_string(id) + " " + buf);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"0 Nouveau", "1 Ouvert", "2 Clos", "3 -", "4 None"}));
  EXPECT_EQ(caption(d), "None");
  EXPECT_EQ(checked(d), 4);

  auto *inst = static_cast<ecran_instance *>(*mm_lock(h, 1));
  auto value = [&] {
    const bd_value &v = ecran_value(inst, f)->current;
    if (v.null1) return std::string("NULL");
    char buf[VAL_TEXT_SIZE];
    bd_value_to_text(buf, &v, 0);
    return std::string(buf);
  };
  auto choose = [&](int16_t id) {
    fm_message msg{};
    msg.code = FM_POPUP;
    msg.popup.item = 12;
    msg.popup.elem = id;
    EXPECT_EQ(err_protect([&] { ecran_default_handler(d, &msg); }), 0);
  };
  struct kase {
    const char *what;
    int kind;  // 0 load the value, 1 choose the entry
    int16_t n;
    std::string caption;
    int16_t checked;
    std::string value;
  } cases[] = {
      {"chosen Ouvert", 1, 1, "Ouvert", 1, "1"},
      {"loaded 2", 0, 2, "Clos", 2, "2"},
      {"loaded NULL", 0, -1, "None", 4, "NULL"},
      {"chosen Nouveau", 1, 0, "Nouveau", 0, "0"},
      {"chosen None", 1, 4, "None", 4, "NULL"},
  };
  for (kase &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind == 1) {
      choose(c.n);
    } else {
      bd_value v = c.n < 0 ? bd_value_null(dom(VAL_UINT)) : u16(uint16_t(c.n));
      ASSERT_EQ(err_protect([&] { ecran_value_load(inst, ecran_value(inst, f), &v); }), 0);
    }
    EXPECT_EQ(caption(d), c.caption);
    EXPECT_EQ(checked(d), c.checked);
    EXPECT_EQ(value(), c.value);
  }
  bd_value nine = u16(9);
  EXPECT_EQ(err_protect([&] { ecran_value_load(inst, ecran_value(inst, f), &nine); }), ECRAN_ERR_TABLES);
  choose(2);
  EXPECT_TRUE(pf_harness_save_png(d, std::getenv("ZAV_MM_STRESS") ? "fld_choice41_stress.png" : "fld_choice41.png"));
  mm_unlock(h, 1);
  close_all(h);
}

}  // namespace

namespace {

// Building an instance compiles the path program of a title reached
// through a path (the project's name), not of a title without one.
TEST_F(fields_test, PathTitleProgramsAreCompiledAtBuild) {
  uint32_t with_path = 0, without = 0;
  for (uint32_t f : sc_list(et_t_, TABLE::ppmelement))
    if (sc_i16(f, ELEMENT::type) == FLD_T_TITRE)
      (sc_list(f, ELEMENT::ppmch_int_tab).empty() ? without : with_path) = ecran_param_record(f);
  ASSERT_NE(with_path, 0u);
  ASSERT_NE(without, 0u);
  EXPECT_EQ(fld_cache_has(ECRAN_SP_TITLE, ecran_record_number(with_path, T_TITRE)), 1);
  EXPECT_EQ(fld_cache_has(ECRAN_SP_TITLE, ecran_record_number(without, T_TITRE)), 0);
}

}  // namespace
