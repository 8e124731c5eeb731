// The developers' browser on the mini schema: the texts of fields and
// values, the meta-dictionary's windows (tables, records, a record, the
// "Show" column, references, texts of numbers, the value editor) and the
// data base's windows (instances straight to concepts, occurrences, an
// occurrence's attributes, links, keys, the attribute and password
// editors, printing, the window limit).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/scope.h"
#include "base/scramble.h"
#include "base/stream.h"
#include "base/val.h"
#include "db/bd_dump.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_message.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "screens/dbg_browse.h"
#include "screens/dbg_internal.h"
#include "screens/tests/common/screens_ui_fixture.h"

using namespace schema_col;

namespace {

class dbg_test : public screens_ui_fixture {
 protected:
  void SetUp() override {
    screens_ui_fixture::SetUp();
    if (HasFatalFailure()) return;
    // The "Show" popup's control class.
    WNDCLASS cc{};
    cc.style = CS_DBLCLKS;
    cc.lpfnWndProc = PROCPOPUP;
    cc.cbWndExtra = 4;
    cc.hInstance = PF_PROGRAM_INSTANCE;
    cc.hCursor = LoadCursor(0, IDC_ARROW);
    cc.lpszClassName = "POPUP";
    ASSERT_TRUE(RegisterClass(&cc));
    scope_module_init();
    T = rel("t");
    bd_tx_begin();
    bd_value p;
    bd_call_ajouter(&p, rel("projet"));
    projet_ = p.h1();
    write(projet_, attr(rel("projet"), "nom"), text("P1"));
    t1_ = make_t("alpha", 7);
    t2_ = make_t("beta", 8);
    bd_tx_end();
    pf_msgbox_log_clear();
  }
  void TearDown() override {
    bd_dump_stream_open_proc = saved_dump_open_;
    scope_module_term();
    screens_ui_fixture::TearDown();
  }

  void write(mm_handle o, uint32_t a, bd_value v) {
    bd_value ov = occ(o);
    bd_call_modifier(&ov, a, &v);
  }
  mm_handle make_t(const char *code, uint32_t num) {
    bd_value o;
    bd_call_ajouter(&o, T);
    write(o.h1(), attr(T, "le_projet"), occ(projet_));
    write(o.h1(), attr(T, "code"), text(code));
    write(o.h1(), attr(T, "num"), u32(num, VAL_DINT));
    return o.h1();
  }

  static std::string title(HWND w) {
    char s[256] = "";
    GetWindowText(w, s, sizeof s);
    return s;
  }
  static int32_t count(HWND w) {
    int32_t n = 0;
    lst_get_count(w, 4, &n);
    return n;
  }
  static std::string row(HWND w, int32_t i) { return dbg_window_line_text(w, i); }
  // The line whose text contains what.
  static int32_t find_row(HWND w, const std::string &what) {
    for (int32_t i = 0; i < count(w); ++i)
      if (row(w, i).find(what) != std::string::npos) return i;
    return -1;
  }
  // The line that begins with what.
  static int32_t find_first(HWND w, const std::string &what) {
    for (int32_t i = 0; i < count(w); ++i)
      if (row(w, i).rfind(what, 0) == 0) return i;
    return -1;
  }
  static HWND active() { return GetActiveWindow(); }
  // A double click on line i.
  static void exec(HWND w, int32_t i) {
    lst_select(w, 4, i, 1);
    fm_message m = fm_make(FM_LISTE_EXEC);
    m.liste_exec.item = 4;
    fw_send(w, &m);
  }
  // A right-button drag of line i dropped in the list.
  static void drop(HWND w, int32_t i) {
    fm_message d = fm_make(FM_LISTE_DEPL_DEBUT);
    d.liste_depl_debut.item = 4;
    d.liste_depl_debut.elem = uint32_t(i);
    ASSERT_EQ(fw_send(w, &d), 1);
    fm_message f = fm_make(FM_LISTE_DEPL_FIN);
    f.liste_depl_fin.item = 4;
    f.liste_depl_fin.elem = uint32_t(i);
    fw_send(w, &f);
  }
  static size_t beeps() { return pf_beep_log().size(); }

  uint32_t T = 0;
  mm_handle projet_ = 0, t1_ = 0, t2_ = 0;
  int16_t (*saved_dump_open_)(bd_print_ctx *, const char *) = bd_dump_stream_open_proc;
};

// ---- Texts -----------------------------------------------------------------------------------

TEST_F(dbg_test, ValueTexts) {
  struct {
    bd_value v;
    const char *expected;
  } cases[] = {
      {bd_value_null(dom(VAL_CONN_1)), ""},
      {bd_value_null(dom(VAL_UINT)), "NULL"},
      {u16(7), "7"},
      {u32(2103, VAL_DOMAINE), "2103 a.t.code"},
      {u32(2100, VAL_DOMAINE), "2100 c.t"},
      {u32(9999, VAL_DOMAINE), "9999 ???"},
  };
  for (auto &c : cases) {
    char out[VAL_TEXT_SIZE];
    dbg_db_value_text(out, &c.v);
    EXPECT_STREQ(out, c.expected);
  }
  // A password shows the mask whatever it holds.
  for (const char *held : {"x", "a much longer secret"}) {
    bd_value pw = text(held, VAL_CODE);
    char out[VAL_TEXT_SIZE];
    dbg_db_value_text(out, &pw);
    EXPECT_STREQ(out, DBG_PASSWORD_MASK);
    bd_value_data_release(&pw);
  }
  // A text shows its first 240 characters.
  std::string long_text(300, 'q');
  bd_value tx = text(long_text.c_str(), VAL_TEXTE);
  char out[VAL_TEXT_SIZE];
  dbg_db_value_text(out, &tx);
  EXPECT_EQ(std::string(out), long_text.substr(0, 240));
  bd_value_data_release(&tx);
}

// The field of table t named name.
dbg_field field_named(uint16_t t, const char *name) {
  char s[VAL_TEXT_SIZE];
  for (uint16_t f = 0; f < sc_arena().desc[t].fields; ++f) {
    dbg_field_name(s, t, f);
    if (std::strcmp(s, name) == 0) return {t, f};
  }
  ADD_FAILURE() << "no field " << name;
  return {t, 0};
}

TEST_F(dbg_test, MetaFieldTexts) {
  uint32_t code = attr(T, "code");
  char out[VAL_TEXT_SIZE];
  auto text_of = [&](uint32_t rec, dbg_field f, const dbg_field_path *p = nullptr) {
    dbg_meta_field_text(out, rec, &f, p);
    return std::string(out);
  };
  EXPECT_EQ(text_of(T, field_named(T_COMP, "nom")), "t");
  EXPECT_EQ(text_of(T, field_named(T_COMP, "numero")), "2100");
  // A reference shows the pointed record's name; behind a path, its field.
  EXPECT_EQ(text_of(code, field_named(T_ATTR, "pmcomp")), "t");
  dbg_field_path path;
  path.count = 1;
  path.refs[0] = field_named(T_ATTR, "pmcomp");
  EXPECT_EQ(text_of(code, field_named(T_COMP, "numero"), &path), "2100");
  // A null reference on the way, or as the field: nothing.
  EXPECT_EQ(text_of(code, field_named(T_ATTR, "pmcomposante")), "");
  path.refs[0] = field_named(T_ATTR, "pmcomposante");
  EXPECT_EQ(text_of(code, field_named(T_COMP, "numero"), &path), "");
  // A list: its count, then the indexes of its records.
  sc_list_view attrs = sc_list(T, COMP::ppmattr);
  std::string expected = "[" + std::to_string(attrs.count) + "]";
  const schema_table_desc &d = sc_arena().desc[T_ATTR];
  for (uint32_t a : attrs) expected += " " + std::to_string((a - d.first) / d.size);
  ASSERT_LE(expected.size(), 240u);
  EXPECT_EQ(text_of(T, field_named(T_COMP, "ppmattr")), expected);
  // A boolean: any nonzero value is true.
  dbg_field mand = field_named(T_ATTR, "is_mandatory");
  EXPECT_EQ(text_of(code, mand), "VRAI");
  sc_put16(code, ATTR::is_mandatory, 2);
  EXPECT_EQ(text_of(code, mand), "VRAI");
  sc_put16(code, ATTR::is_mandatory, 0);
  EXPECT_EQ(text_of(code, mand), "FAUX");
  sc_put16(code, ATTR::is_mandatory, 1);
}

// ---- Meta-dictionary windows ------------------------------------------------------------------

TEST_F(dbg_test, MetaTablesRecordsAndFields) {
  dbg_meta_browse(desk_);
  HWND tables = active();
  EXPECT_EQ(title(tables), "META_*");
  ASSERT_EQ(count(tables), int32_t(sc_arena().n));
  EXPECT_EQ(row(tables, T_COMP), "COMP");
  EXPECT_FALSE(dlg_is_item_enabled(tables, 5));  // Print...

  exec(tables, T_COMP);
  HWND comps = active();
  ASSERT_NE(comps, tables);
  EXPECT_EQ(title(comps), "COMPs");
  ASSERT_EQ(count(comps), int32_t(sc_arena().desc[T_COMP].count));
  int32_t t_row = find_row(comps, "|t");
  ASSERT_GE(t_row, 0);
  EXPECT_EQ(row(comps, t_row), "[" + std::to_string(t_row) + "]|t");  // the first string field

  // Another column through the "Show" popup: the numbers.
  char s[64];
  HMENU show = 0;
  menu_popup_get_menu(comps, 5, &show);
  ASSERT_NE(show, HMENU(0));
  int16_t numero_id = 0;
  for (int16_t p = 0; p < menu_get_count(&show); ++p) {
    int16_t id = menu_get_item_id(&show, p);
    menu_get_item_text(&show, id, s, sizeof s);
    if (std::strcmp(s, "numero") == 0) numero_id = id;
  }
  ASSERT_NE(numero_id, 0);
  fm_message pick = fm_make(FM_POPUP);
  pick.popup.item = 5;
  pick.popup.elem = numero_id;
  fw_send(comps, &pick);
  EXPECT_EQ(row(comps, t_row), "[" + std::to_string(t_row) + "]|2100");
  int16_t checked = -1;
  EXPECT_EQ(menu_popup_get_checked(comps, 5, &checked), numero_id);

  // The record: title with its index and name; fields with type, name, value.
  exec(comps, t_row);
  HWND rec = active();
  EXPECT_EQ(title(rec), "COMP [" + std::to_string(t_row) + "] t");
  dbg_field nom = field_named(T_COMP, "nom");
  char type_name[VAL_TEXT_SIZE];
  dbg_field_type_name(type_name, T_COMP, nom.field);
  EXPECT_EQ(row(rec, nom.field), std::string(type_name) + "|nom|t");

  // A list of several records opens its elements; a string field beeps.
  dbg_field attrs = field_named(T_COMP, "ppmattr");
  exec(rec, attrs.field);
  HWND elems = active();
  EXPECT_EQ(title(elems), "ATTR [" + std::to_string(sc_list(T, COMP::ppmattr).count) + "]");
  EXPECT_NE(find_row(elems, "|le_projet"), -1);
  size_t before = beeps();
  exec(rec, nom.field);
  EXPECT_EQ(beeps(), before + 1);
  EXPECT_EQ(active(), elems);

  // The texts of a number: no_ressource names the relation's texts.
  uint16_t res = sc16(T, COMP::no_ressource);
  drop(rec, field_named(T_COMP, "no_ressource").field);
  HWND texts = active();
  ASSERT_NE(texts, elems);
  EXPECT_EQ(title(texts), "STR# " + std::to_string(res));
  char entry0[VAL_TEXT_SIZE];
  env_table_string(entry0, sizeof entry0, res, 0);
  EXPECT_EQ(row(texts, 0), std::string("[0]|") + entry0);
  // A drag on a field that is no unsigned number beeps.
  before = beeps();
  drop(rec, nom.field);
  EXPECT_EQ(beeps(), before + 1);
}

TEST_F(dbg_test, MetaValueEditorChangesTheLoadedField) {
  dbg_meta_browse(desk_);
  HWND tables = active();
  exec(tables, T_COMP);
  HWND comps = active();
  int32_t t_row = find_row(comps, "|t");
  exec(comps, t_row);
  HWND rec = active();
  dbg_field ordre = field_named(T_COMP, "ordre_rapport");
  uint16_t old = sc16(T, COMP::ordre_rapport);
  std::string label;
  // The editor shows the value selected: typing replaces it.
  steps_.push_back([&] {
    HWND ed = active();
    char s[64];
    dlg_get_text(ed, 3, s, sizeof s);
    label = s;
    pf_harness_type("42");
    pf_harness_key(VK_RETURN);
  });
  exec(rec, ordre.field);
  EXPECT_EQ(label, "ordre_rapport");
  EXPECT_EQ(sc16(T, COMP::ordre_rapport), 42);
  EXPECT_NE(row(rec, ordre.field).find("|42"), std::string::npos);
  // Escape leaves it as it was.
  steps_.push_back([&] {
    pf_harness_type("7");
    pf_harness_key(VK_ESCAPE);
  });
  exec(rec, ordre.field);
  EXPECT_EQ(sc16(T, COMP::ordre_rapport), 42);
  sc_put16(T, COMP::ordre_rapport, old);
}

// ---- Data base windows ------------------------------------------------------------------------

TEST_F(dbg_test, OneInstanceGoesStraightToConceptsAndOccurrences) {
  ASSERT_EQ(bd_instance_list().size(), 1u);
  dbg_db_browse(desk_);
  HWND concepts = active();
  const uint32_t n = sc_arena().desc[T_COMP].count;
  EXPECT_EQ(title(concepts), "META_COMP\t(" + std::to_string(n) + ")");
  EXPECT_EQ(row(concepts, find_first(concepts, "t|")), "t|(2)");
  // Typing selects the first concept whose name begins with the letters.
  fm_message m = fm_make(FM_LISTE_MATCH);
  m.liste_match.item = 4;
  m.liste_match.string = "pro";
  fw_send(concepts, &m);
  int32_t sel = -1;
  ASSERT_TRUE(lst_next_selected(concepts, 4, -1, &sel));
  EXPECT_EQ(row(concepts, sel), "projet|(1)");

  exec(concepts, find_first(concepts, "t|"));
  HWND occs = active();
  EXPECT_EQ(title(occs), "t (2)");
  EXPECT_EQ(row(occs, 0) + " " + row(occs, 1), "[0]|alpha [1]|beta");  // the key's text attribute

  exec(occs, 0);
  HWND one = active();
  EXPECT_EQ(title(one), "t [0]");
  EXPECT_EQ(row(one, find_row(one, "|le_projet|")), "CONN_1|le_projet|E(1)");
  EXPECT_EQ(row(one, find_row(one, "|pwd|")), "CODE|pwd|NULL");
  EXPECT_EQ(row(one, find_row(one, "|num|")), "DINT|num|7");
  EXPECT_EQ(row(one, find_row(one, "|les_u|")), "CONN_N|les_u|P(0)");
  // A link with nothing beeps; with one linked occurrence, it opens it.
  size_t before = beeps();
  exec(one, find_row(one, "|les_u|"));
  EXPECT_EQ(beeps(), before + 1);
  exec(one, find_row(one, "|le_projet|"));
  HWND proj = active();
  EXPECT_EQ(title(proj), "projet");
  EXPECT_EQ(row(proj, find_row(proj, "|nom|")), "IDENT|nom|P1");
  // The project's two t occurrences are listed through its role.
  exec(proj, find_row(proj, "|les_t|"));
  EXPECT_EQ(title(active()), "t (2)");
}

TEST_F(dbg_test, AttributeAndPasswordEditorsWriteInOneTransaction) {
  dbg_db_browse(desk_);
  HWND concepts = active();
  exec(concepts, find_first(concepts, "t|"));
  exec(active(), 0);
  HWND one = active();
  int32_t num = find_row(one, "|num|");
  uint32_t changes = bd_ws.change_counter;
  std::string label;
  steps_.push_back([&] {
    char s[64];
    dlg_get_text(active(), 3, s, sizeof s);
    label = s;
    pf_harness_type("77");
    pf_harness_key(VK_RETURN);
  });
  exec(one, num);
  EXPECT_EQ(label, "a.t.num");
  EXPECT_EQ(row(one, num), "DINT|num|77");
  EXPECT_EQ(bd_ws.change_counter, changes + 1);

  // The password: typed masked, stored scrambled, shown as the mask.
  int32_t pwd = find_row(one, "|pwd|");
  std::string typed;
  bool masked = false;
  steps_.push_back([&] { pf_harness_type("s3cret"); });
  steps_.push_back([&] {
    HWND edit = GetDlgItem(active(), 4);
    char s[64];
    GetWindowText(edit, s, sizeof s);
    typed = s;
    masked = GetWindowLong(edit, GWL_STYLE) & ES_PASSWORD;
    pf_harness_save_screen_png("dbg-password-editor.png");
    pf_harness_key(VK_RETURN);
  });
  exec(one, pwd);
  EXPECT_EQ(typed, "s3cret");
  EXPECT_TRUE(masked);
  EXPECT_EQ(row(one, pwd), std::string("CODE|pwd|") + DBG_PASSWORD_MASK);
  bd_value o = occ(t1_), v;
  bd_call_consulter(&o, attr(T, "pwd"), &v);
  ASSERT_FALSE(v.null1);
  std::string stored(static_cast<const char *>(mm_deref(v.h1(), 0)), mm_size(v.h1()) - 1);
  EXPECT_NE(stored, "s3cret");
  txt_unscramble(stored.data(), uint16_t(stored.size()));
  EXPECT_EQ(stored, "s3cret");
}

int g_dump_opens = 0;
int16_t no_dump_file(bd_print_ctx *, const char *) {
  ++g_dump_opens;
  return STREAM_NOT_OPENED;  // the file dialog cancelled: the dump ends silently
}

TEST_F(dbg_test, PrintFollowsTheSelectionAndKeysOpenFromADrag) {
  g_dump_opens = 0;
  bd_dump_stream_open_proc = no_dump_file;
  dbg_db_browse(desk_);
  HWND concepts = active();
  EXPECT_FALSE(dlg_is_item_enabled(concepts, 5));
  int32_t t_row = find_first(concepts, "t|");
  lst_select(concepts, 4, t_row, 1);
  fm_message sel = fm_make(FM_LISTE_SELECT);
  sel.liste_select.item = 4;
  fw_send(concepts, &sel);
  EXPECT_TRUE(dlg_is_item_enabled(concepts, 5));
  fm_message press = fm_make(FM_ACTION);
  press.action.action = 5;
  fw_send(concepts, &press);
  EXPECT_EQ(g_dump_opens, 1);

  // t has two global keys without sort role: t_num and t_prio.
  drop(concepts, t_row);
  HWND keys = active();
  EXPECT_EQ(title(keys), "t (2)");
  EXPECT_NE(find_row(keys, "|num"), -1);
  EXPECT_NE(find_row(keys, "|prio, dt"), -1);
  exec(keys, find_row(keys, "|num"));
  HWND occs = active();
  EXPECT_EQ(title(occs), "t (2)");
  EXPECT_EQ(row(occs, 0), "[0]|alpha");
}

TEST_F(dbg_test, WindowLimitRaisesAndLeavesNothingOpen) {
  std::vector<HWND> opened;
  err_code c = err_protect([&] {
    for (int i = 0; i < FW_WINDOW_LIMIT + 1; ++i) {
      dbg_meta_browse(desk_);
      opened.push_back(active());
    }
  });
  EXPECT_EQ(c, FW_ERR_TOO_MANY_WINDOWS);
  EXPECT_EQ(opened.size(), size_t(FW_WINDOW_LIMIT));
  for (HWND w : opened) fw_close_window(w);
  EXPECT_EQ(fw_modeless_count, 0);
}

TEST_F(dbg_test, Screenshot) {
  dbg_db_browse(desk_);
  HWND concepts = active();
  exec(concepts, find_first(concepts, "t|"));
  exec(active(), 0);
  pf_harness_pump();
  EXPECT_TRUE(pf_harness_save_screen_png("dbg-browser.png"));
}

}  // namespace
