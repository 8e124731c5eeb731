// Code-described forms on the mini schema: a modal form over t driven by
// injected input, the values shown and written back, mandatory values,
// violations at commit and the per-character and whole-text validation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/gfx.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/tests/common/bd_fixture.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/wndproc.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "screens/fiche.h"
#include "screens/tests/common/screens_ui_fixture.h"

using namespace schema_col;

namespace {

HWND g_dialog = 0;
std::vector<std::string> g_boxes;

int16_t record_box(const char *, const char *text, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}

// The form's handler: the default one, keeping the dialog.
int16_t form_handler(HWND dialog, fm_message *msg) {
  if (msg->code == FM_CREER) g_dialog = dialog;
  return fiche_default_handler(dialog, msg);
}

class fiche_test : public screens_ui_fixture {
 protected:
  void SetUp() override {
    screens_ui_fixture::SetUp();
    if (HasFatalFailure()) return;
    g_dialog = 0;
    g_boxes.clear();
    fw_journal_box_answer = record_box;

    T = rel("t");
    a_code = attr(T, "code");
    a_num = attr(T, "num");
    a_etat = attr(T, "etat");
    a_texte = attr(T, "texte");
    a_texte_uniq = sc32(a_texte, ATTR::pmattr_uniq);
    bd_tx_begin();
    bd_value p;
    bd_call_ajouter(&p, rel("projet"));
    projet_ = p.h1();
    write(projet_, attr(rel("projet"), "nom"), text("P1"));
    t1_ = make_t("alpha", 7);
    t2_ = make_t("beta", 8);
    write(t1_, a_texte, text("hello", VAL_TEXTE));
    write(t1_, a_etat, u16(1));
    bd_tx_end();
  }
  void TearDown() override {
    fw_journal_box_answer = nullptr;
    screens_ui_fixture::TearDown();
  }

  mm_handle make_t(const char *code, uint32_t num) {
    bd_value o;
    bd_call_ajouter(&o, T);
    write(o.h1(), a_code, text(code));
    write(o.h1(), a_num, u32(num, VAL_DINT));
    write(o.h1(), attr(T, "le_projet"), occ(projet_));
    return o.h1();
  }
  void write(mm_handle h, uint32_t a, bd_value v) {
    bd_value o = occ(h);
    bd_call_modifier(&o, a, &v);
  }
  // The attribute's value as text ("NULL" when NULL).
  std::string read(mm_handle h, uint32_t a) {
    bd_value o = occ(h), out;
    bd_call_consulter(&o, a, &out);
    if (out.null1) return "NULL";
    char buf[VAL_TEXT_SIZE];
    bd_value_to_text(buf, &out, 0);
    return buf;
  }
  std::string item_text(int16_t id) {
    char buf[256];
    dlg_get_text(g_dialog, id, buf, sizeof buf);
    return buf;
  }
  int16_t focus() {
    int16_t id = 0;
    dlg_get_focus_item(g_dialog, &id);
    return id;
  }
  // Replaces the edit's whole text by typing.
  void retype(int16_t id, const char *text) {
    dlg_select_text(g_dialog, id, int32_t(0x7FFF) << 16);
    if (*text)
      pf_harness_type(text);
    else
      pf_harness_key(VK_DELETE);
  }

  void open(mm_handle t, int16_t flags = 0) {
    bd_value v = occ(t);
    fiche_open(desk_, flags, 0, nullptr, form_handler, &form_, std::span<const bd_value>(&v, 1));
  }

  uint32_t T = 0, a_code = 0, a_num = 0, a_etat = 0, a_texte = 0, a_texte_uniq = 0;
  mm_handle projet_ = 0, t1_ = 0, t2_ = 0;

  // The form: the code by its ATTR record, the number by its name, the
  // text by its unique attribute name, the state as a check box, the code
  // again in a label, a button without attribute.
  fiche_field_descriptor fields_[6] = {
      {10, &a_code}, {11, nullptr, "num"}, {12, &a_texte_uniq}, {13, &a_etat},
      {14, &a_code}, {15}};
  fiche_group_descriptor group_{fields_, 6, nullptr, 0};
  fiche_form_descriptor form_{7500, &group_, 1, 0};
};

// The occurrence's values are shown, the first edit focused with its text
// selected, the form centred on its parent; what is typed is written in one
// transaction on OK, an emptied long text as NULL, and the dialog closes.
TEST_F(fiche_test, ShowsEditsAndWritesBack) {
  steps_.push_back([&] {
    ASSERT_NE(g_dialog, HWND(0));
    EXPECT_EQ(item_text(10), "alpha");
    EXPECT_EQ(item_text(11), "7");
    EXPECT_EQ(item_text(12), "hello");
    EXPECT_EQ(item_text(14), "alpha");
    int16_t checked = 0;
    dlg_get_check(g_dialog, 13, &checked);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(focus(), 10);
    int16_t s = -1, e = -1;
    dlg_get_selection(g_dialog, 10, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 5);
    geo_rect d{}, p{};
    fw_get_rect(g_dialog, 0, &d, nullptr);
    fw_get_rect(desk_, 0, &p, nullptr);
    EXPECT_NEAR((d.x_min + d.x_max) / 2, (p.x_min + p.x_max) / 2, 2);
    EXPECT_NEAR((d.y_min + d.y_max) / 2, (p.y_min + p.y_max) / 2, 2);
    mm_handle inst = fiche_instance_of(g_dialog);
    EXPECT_EQ(fiche_first_edit(inst, 0), 10);
    const char *stress = std::getenv("ZAV_MM_STRESS");
    EXPECT_TRUE(pf_harness_save_png(g_dialog, stress && *stress ? "fiche_form_stress.png" : "fiche_form.png"));
    retype(10, "gamma");
  });
  steps_.push_back([&] { retype(11, "42"); });
  steps_.push_back([&] { retype(12, ""); });
  steps_.push_back([&] { pf_harness_key(VK_RETURN); });
  uint32_t before = bd_ws.change_counter;
  open(t1_);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_FALSE(IsWindow(g_dialog));
  EXPECT_EQ(bd_ws.change_counter, before + 1);
  EXPECT_EQ(read(t1_, a_code), "gamma");
  EXPECT_EQ(read(t1_, a_num), "42");
  EXPECT_EQ(read(t1_, a_texte), "NULL");
  EXPECT_EQ(read(t1_, a_etat), "1");
}

// A check box never touched still writes its state: a NULL state becomes 0.
// Cancel after a change writes nothing.
TEST_F(fiche_test, UntouchedCheckBoxWritesAndCancelWritesNothing) {
  steps_.push_back([&] {
    int16_t checked = 1;
    dlg_get_check(g_dialog, 13, &checked);
    EXPECT_EQ(checked, 0);
    pf_harness_key(VK_RETURN);
  });
  EXPECT_EQ(read(t2_, a_etat), "NULL");
  open(t2_);
  EXPECT_EQ(read(t2_, a_etat), "0");

  std::string snap = bd_snapshot(false);
  steps_.push_back([&] { retype(10, "changed"); });
  steps_.push_back([&] { pf_harness_key(VK_ESCAPE); });
  open(t2_);
  EXPECT_EQ(bd_snapshot(false), snap);
}

// OK with the mandatory code emptied: one box naming the attribute, the
// edit focused with its text selected, nothing written, the form open.
TEST_F(fiche_test, MandatoryEmptyEditIsRefused) {
  std::string snap = bd_snapshot(false);
  steps_.push_back([&] { retype(10, ""); });
  steps_.push_back([&] { retype(11, "9"); });
  steps_.push_back([&] { pf_harness_key(VK_RETURN); });
  steps_.push_back([&] {
    ASSERT_TRUE(IsWindow(g_dialog));
    EXPECT_EQ(g_boxes, std::vector<std::string>{"A value for Code must be given."});
    EXPECT_EQ(focus(), 10);
    EXPECT_EQ(bd_snapshot(false), snap);
    pf_harness_key(VK_ESCAPE);
  });
  open(t1_);
  EXPECT_EQ(bd_snapshot(false), snap);
}

// A duplicate key at commit: the violation shown, the transaction rolled
// back, the edit of the key's first sorted component (the code) focused,
// the typed text kept; a second OK after mending the code succeeds.
TEST_F(fiche_test, DuplicateKeyAtCommitFocusesTheKeyField) {
  std::string snap = bd_snapshot(false);
  steps_.push_back([&] { retype(11, "99"); });
  steps_.push_back([&] { retype(10, "alpha"); });
  steps_.push_back([&] { dlg_focus_item(g_dialog, 11); });
  steps_.push_back([&] { pf_harness_key(VK_RETURN); });
  steps_.push_back([&] {
    ASSERT_TRUE(IsWindow(g_dialog));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(focus(), 10);
    EXPECT_EQ(item_text(10), "alpha");
    EXPECT_EQ(item_text(11), "99");
    EXPECT_EQ(bd_snapshot(false), snap);
    EXPECT_EQ(bd_ws.depth, 0);
    retype(10, "delta");
  });
  steps_.push_back([&] { pf_harness_key(VK_RETURN); });
  open(t2_);
  EXPECT_FALSE(IsWindow(g_dialog));
  EXPECT_EQ(read(t2_, a_code), "delta");
  EXPECT_EQ(read(t2_, a_num), "99");
}

// A character the type refuses is rejected with a beep; a text the type's
// whole-text validation refuses puts the previous text back.
TEST_F(fiche_test, CharacterAndTextValidation) {
  steps_.push_back([&] { retype(11, "1x2"); });
  steps_.push_back([&] {
    EXPECT_EQ(item_text(11), "12");
    dlg_select_text(g_dialog, 11, int32_t(0x7FFF) << 16);
    pf_harness_type("-");
  });
  steps_.push_back([&] {
    // "-" alone is no number: the previous text comes back.
    EXPECT_EQ(item_text(11), "12");
    pf_harness_key(VK_RETURN);
  });
  open(t1_);
  EXPECT_EQ(read(t1_, a_num), "12");
}

// Values put into a field are shown and read back; fiche_clear_all shows
// NULL everywhere; the caller's value is kept.
TEST_F(fiche_test, PutGetClearAndUserValue) {
  steps_.push_back([&] {
    err_code c = err_protect([&] {
    bd_value v = bd_value_text(bd_domain(VAL_IDENT), "put");
    fiche_put_value(g_dialog, 10, &v);
    bd_value_data_release(&v);
    EXPECT_EQ(item_text(10), "put");
    bd_value got;
    fiche_get_value(g_dialog, 10, &got);
    char buf[VAL_TEXT_SIZE];
    bd_value_to_text(buf, &got, 0);
    EXPECT_STREQ(buf, "put");
    bd_value_data_release(&got);
    fiche_set_user(g_dialog, 0xC0FFEE);
    uint32_t u = 0;
    fiche_get_user(g_dialog, &u);
    EXPECT_EQ(u, 0xC0FFEEu);
    fiche_clear_all(fiche_instance_of(g_dialog));
    EXPECT_EQ(item_text(10), "");
    EXPECT_EQ(item_text(12), "");
    EXPECT_EQ(item_text(14), "");
    });
    EXPECT_EQ(c, 0);
    pf_harness_key(VK_ESCAPE);
  });
  open(t1_);
}

}  // namespace

namespace {

// The chooser templates and the screens' texts as the program ships them.
TEST_F(fiche_test, ChooserTemplatesAndTexts) {
  struct row {
    int16_t id;
    const char *prompt;
    bool extended;
  } rows[] = {{5001, "Choose one:", false}, {5002, "Choose zero, one or more:", true}};
  for (const row &r : rows) {
    HWND d = 0;
    fw_open_dialog(&d, desk_, r.id, 0, desktop_handler, 0, 0);
    ASSERT_NE(d, HWND(0));
    g_dialog = d;
    int16_t kind = 0;
    EXPECT_EQ(dlg_get_item_kind(d, 1, &kind), DLG_KIND_PUSHBUTTON);
    EXPECT_EQ(dlg_get_item_kind(d, 2, &kind), DLG_KIND_PUSHBUTTON);
    EXPECT_EQ(dlg_get_item_kind(d, 3, &kind), DLG_KIND_STATIC);
    EXPECT_EQ(dlg_get_item_kind(d, 4, &kind), DLG_KIND_LISTBOX);
    EXPECT_EQ(item_text(3), r.prompt);
    EXPECT_EQ(item_text(1), "OK");
    EXPECT_EQ(item_text(2), "Cancel");
    LONG style = LONG(GetWindowLong(dlg_item(d, 4), GWL_STYLE));
    EXPECT_TRUE(style & LBS_OWNERDRAWFIXED);
    EXPECT_TRUE(style & LBS_NOTIFY);
    EXPECT_EQ((style & LBS_EXTENDEDSEL) != 0, r.extended);
    const char *stress = std::getenv("ZAV_MM_STRESS");
    std::string name = "screens_chooser_" + std::to_string(r.id) + (stress && *stress ? "_stress" : "") + ".png";
    EXPECT_TRUE(pf_harness_save_png(d, name.c_str()));
    fw_close_window(d);
    pf_harness_pump();
  }
  struct text_row {
    uint16_t id;
    const char *expected;
  } texts[] = {{5002, "This Code does not exist. Do you wish to add it?"},
               {5005, "This command cannot be executed. This Code does not exist."},
               {5008, "A value for Code must be given."},
               {5200, "Code"},
               {5208, "2/ Code"},
               {5201, "Code (3/4)"},
               {5221, "None"}};
  for (const text_row &t : texts) {
    char tmpl[VAL_TEXT_SIZE], out[VAL_TEXT_SIZE];
    env_load_string(tmpl, sizeof tmpl, t.id);
    uint16_t k = t.id == 5208 ? 2 : 3, n = 4;
    if (t.id == 5201)
      txt_format(out, sizeof out, tmpl, "Code", &k, &n);
    else if (t.id == 5208)
      txt_format(out, sizeof out, tmpl, "Code", &k);
    else
      txt_format(out, sizeof out, tmpl, "Code");
    EXPECT_STREQ(out, t.expected) << t.id;
  }
}

}  // namespace
