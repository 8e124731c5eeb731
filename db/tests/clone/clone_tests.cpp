// The clone of a model on the shipped schema: a model with a diagram and
// a font under it is cloned into a file and reopened beside it; the open
// model is unchanged, the clone is re-identified with its mirrors, dated,
// counted from 0, marked in its version and keeps the open password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/scramble.h"
#include "base/tab.h"
#include "base/val_date.h"
#include "db/bd_clone.h"
#include "db/modfile.h"
#include "db/tests/common/bd_fixture.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_shell.h"
#include "platform/kernel.h"

const pf_resource_set *zav_app_resources();

namespace {

using namespace schema_col;

std::string g_clone_path;   // the file the clone's dialog answers ("" cancels)
int g_dialogs = 0;
std::vector<std::string> g_boxes;

int16_t answer_save_as(fic_ref *out, const char *title, const char *name, mm_handle) {
  ++g_dialogs;
  EXPECT_STREQ(title, "Name of Clone File:");
  EXPECT_STREQ(name, "CLONE");
  if (g_clone_path.empty()) return 0;
  *out = fic_new(g_clone_path.c_str());
  return 1;
}
int16_t record_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}
int16_t accept_secret(HWND, bd_value *, const uint8_t *stored, uint16_t len, int16_t) {
  char pwd[] = "secret";
  txt_scramble(pwd);
  return len == 6 && std::memcmp(stored, pwd, 6) == 0;
}

class clone_test : public bd_fixture {
 protected:
  clone_test() { resources_ = zav_app_resources(); }
  void SetUp() override {
    bd_fixture::SetUp();
    if (HasFatalFailure()) return;
    char tmpl[] = "/tmp/zav_clone_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    g_clone_path = dir_ + "/CLONE.ZAV";
    g_dialogs = 0;
    g_boxes.clear();
    modfile_clone_save_as_proc = answer_save_as;
    modfile_box_proc = record_box;
    modfile_password_prompt_proc = accept_secret;
    for (const char *n : {"projet", "represent", "repres_zelmor", "diagramme", "fonte"}) rels_[n] = schema_relation_by_name(n);
  }
  void TearDown() override {
    modfile_clone_save_as_proc = filedlg_save_as;
    modfile_box_proc = fw_message_box;
    modfile_password_prompt_proc = modfile_password_prompt;
    bd_fixture::TearDown();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  uint32_t a(const char *comp, const char *name) { return schema_relation_attr_by_name(rels_[comp], name); }
  void set(mm_handle h, uint32_t attr, bd_value v) {
    bd_value o = occ(h);
    bd_call_modifier(&o, attr, &v);
  }
  bd_value get(mm_handle h, uint32_t attr) {
    bd_value o = occ(h), v;
    bd_call_consulter(&o, attr, &v);
    return v;
  }
  std::string str(mm_handle h, uint32_t attr) {
    bd_value v = get(h, attr);
    return v.null1 ? "<NULL>" : static_cast<const char *>(mm_deref(v.h1(), 0));
  }
  std::string ts(mm_handle h, uint32_t attr) {
    bd_value v = get(h, attr);
    return v.null1 ? "<NULL>" : std::string(reinterpret_cast<const char *>(v.data1), 6);
  }
  std::string ident(mm_handle h) { return std::string(reinterpret_cast<const char *>(bd_occ_identity(&h)), 6); }
  std::vector<mm_handle> all(const char *comp) {
    std::vector<mm_handle> out;
    mm_handle t = *bd_rel_occ_table(rels_[comp]);
    if (t) {
      out.resize(size_t(tab_count(t)));
      if (!out.empty()) tab_read(t, 0, out.data(), int32_t(out.size()));
    }
    return out;
  }
  mm_handle make_represent(const char *nom, const char *version) {
    mm_handle r = make(rels_["represent"]);
    set(r, a("represent", "nom"), text(nom));
    if (version) set(r, a("represent", "version"), text(version, VAL_CHAINE));
    set(r, a("represent", "le_projet"), occ(project_));
    return r;
  }
  // The model: a project, its representation "Modele" version "1.0", the
  // model occurrence (counter 5, open password "secret"), a diagram and a
  // font under the diagram; other representations of the same name with
  // the versions given.
  void build_model(std::initializer_list<const char *> taken = {}) {
    err_code e = err_protect([&] {
      bd_tx_begin();
      project_ = make(rels_["projet"]);
      set(project_, a("projet", "nom"), text("Projet"));
      rep_ = make_represent("Modele", "1.0");
      for (const char *v : taken) make_represent("MODELE", v);
      model_ = make(rels_["repres_zelmor"]);
      set(model_, a("repres_zelmor", "le_represent"), occ(rep_));
      set(model_, a("repres_zelmor", "le_projet"), occ(project_));
      set(model_, a("repres_zelmor", "nb_modif"), u32(5));
      char pwd[] = "secret";
      txt_scramble(pwd);
      // The stored form: the scrambled bytes and a NUL (they may hold NULs).
      bd_value code;
      code.domain = bd_domain(VAL_CODE);
      code.null1 = 0;
      mm_handle h = mm_alloc(1, sizeof pwd);
      std::memcpy(mm_deref(h, 1), pwd, sizeof pwd);
      code.set_h1(h);
      set(model_, a("repres_zelmor", "mot_passe_lec"), code);
      diagram_ = make(rels_["diagramme"]);
      set(diagram_, a("diagramme", "le_repres_zelmor"), occ(model_));
      font_ = make(rels_["fonte"]);
      set(font_, a("fonte", "le_diagramme"), occ(diagram_));
      set(font_, a("fonte", "le_repres_zelmor"), occ(model_));
      bd_tx_end();
    });
    for (int32_t i = 0; e && i < bd_violation_count(); ++i) {
      bd_violation v = bd_violation_at(i);
      ADD_FAILURE() << "violation " << v.code << " on " << sc_str(v.relation, COMP::nom) << "."
                    << (v.attr ? sc_str(v.attr, ATTR::nom) : "-");
    }
    ASSERT_EQ(e, 0);
  }
  std::vector<uint8_t> bytes_of(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // The open model saved to a file of its own, as bytes.
  std::vector<uint8_t> save(const std::string &name) {
    std::string p = dir_ + "/" + name;
    fic_ref f = fic_new(p.c_str());
    mm_handle pwd = get(model_, a("repres_zelmor", "mot_passe_lec")).h1();
    EXPECT_EQ(err_protect([&] { modfile_write(&f, MODFILE_KIND_MODEL, modfile_appl_password_write, &pwd, nullptr); }), 0);
    fic_free(&f);
    return bytes_of(p);
  }
  int16_t clone(void (*places)(void *) = nullptr, void *arg = nullptr) {
    static const uint16_t type_lists[] = {22550, 0};
    modfile_clone_request req;
    req.model = occ(model_);
    req.kinds = modfile_model_kinds;
    req.type_lists = type_lists;
    req.store_window_places = places;
    req.arg = arg;
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = modfile_clone(&req); }), 0);
    return r;
  }
  // Opens the clone; it is current afterwards (0 when refused).
  uint32_t reopen() {
    g_boxes.clear();
    fic_ref f = fic_new(g_clone_path.c_str());
    uint32_t inst = 0;
    EXPECT_EQ(err_protect([&] {
                inst = modfile_read(&f, 0, modfile_model_kinds, MODFILE_NAME_ZAV, modfile_appl_password_read,
                                    nullptr, nullptr);
              }),
              0);
    fic_free(&f);
    for (const std::string &b : g_boxes) ADD_FAILURE_AT(__FILE__, __LINE__) << "box: " << b;
    if (!inst) ADD_FAILURE() << "the clone was refused";
    return inst;
  }
  uint32_t packed_now() {
    val_date_time now;
    env_now(&now);
    val_packed_date p;
    val_date_pack(&p, &now);
    return p;
  }

  std::map<std::string, uint32_t> rels_;
  mm_handle project_ = 0, rep_ = 0, model_ = 0, diagram_ = 0, font_ = 0;
  std::string dir_;
};

// The clone leaves the open model as it was (data, counter, and the bytes
// it saves); reopened, every relation of the model is re-identified, the
// font's copy of its diagram's identity follows, the dates are the current
// ones, the counter is 0, the version carries the mark, the window places
// stored during the clone are in it, and it asks for the same password.
TEST_F(clone_test, CloneIsReidentifiedAndLeavesTheModel) {
  build_model();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<uint8_t> saved_before = save("before.zav");
  std::string snapshot = bd_snapshot(false);
  uint32_t counter = bd_ws.change_counter;
  struct places_arg {
    mm_handle diagram;
    uint32_t pos_etat;
  } places{diagram_, a("diagramme", "pos_etat")};
  ASSERT_EQ(clone(
                [](void *p) {
                  places_arg *pa = static_cast<places_arg *>(p);
                  bd_value o = bd_value_occ(pa->diagram), v = bd_value_u16(bd_domain(VAL_UINT), 128);
                  bd_call_modifier(&o, pa->pos_etat, &v);
                },
                &places),
            1);
  EXPECT_EQ(g_dialogs, 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "The clone was created. To access it, use the Open command in the File menu.");
  EXPECT_EQ(bd_ws.depth, 0);
  // The data (the log statuses the rollback leaves aside) and the counter.
  EXPECT_EQ(bd_snapshot(false), snapshot);
  EXPECT_EQ(bd_ws.change_counter, counter);
  EXPECT_EQ(save("after.zav"), saved_before);
  EXPECT_EQ(bd_index_oracle_check(), "");

  uint32_t open = inst_;
  std::string ids[] = {ident(model_), ident(rep_), ident(diagram_), ident(font_), ident(project_)};
  uint32_t cl = reopen();
  ASSERT_NE(cl, 0u);
  bd_db_select(cl);
  ASSERT_EQ(all("repres_zelmor").size(), 1u);
  ASSERT_EQ(all("diagramme").size(), 1u);
  ASSERT_EQ(all("fonte").size(), 1u);
  mm_handle m = all("repres_zelmor")[0], d = all("diagramme")[0], f = all("fonte")[0];
  mm_handle r = get(m, a("repres_zelmor", "le_represent")).h1();
  mm_handle p = all("projet")[0];
  EXPECT_NE(ident(m), ids[0]);
  EXPECT_NE(ident(r), ids[1]);
  EXPECT_NE(ident(d), ids[2]);
  EXPECT_NE(ident(f), ids[3]);
  EXPECT_EQ(ident(p), ids[4]);   // the project is shared, not re-identified
  EXPECT_EQ(ts(f, a("fonte", "cle_diagramme")), ident(d));
  EXPECT_EQ(ts(m, a("repres_zelmor", "cle_represent")), ident(r));
  bd_value dc = get(r, a("represent", "date_creation")), dm = get(r, a("represent", "date_modif"));
  ASSERT_FALSE(dc.null1);
  ASSERT_FALSE(dm.null1);
  EXPECT_EQ(dc.h1(), packed_now());
  EXPECT_EQ(dm.h1(), packed_now());
  EXPECT_EQ(get(m, a("repres_zelmor", "nb_modif")).h1(), 0u);
  EXPECT_EQ(str(r, a("represent", "version")), "1.0 (CLONE)");
  uint16_t etat;
  std::memcpy(&etat, get(d, a("diagramme", "pos_etat")).data1, 2);
  EXPECT_EQ(etat, 128);
  bd_db_select(open);
  bd_value oe = get(diagram_, a("diagramme", "pos_etat"));
  EXPECT_TRUE(oe.null1);
  EXPECT_EQ(str(rep_, a("represent", "version")), "1.0");
  // A second clone differs from the first.
  std::string first[] = {ident(m), ident(r), ident(d), ident(f)};
  bd_db_destroy(cl);
  bd_db_select(open);
  ASSERT_EQ(clone(), 1);
  cl = reopen();
  ASSERT_NE(cl, 0u);
  bd_db_select(cl);
  EXPECT_NE(ident(all("repres_zelmor")[0]), first[0]);
  EXPECT_NE(ident(all("diagramme")[0]), first[2]);
  EXPECT_NE(ident(all("fonte")[0]), first[3]);
  bd_db_destroy(cl);
  bd_db_select(open);
}

// A version taken by another representation of the same name (folding
// case) gets the number 1, then 2.
TEST_F(clone_test, TakenVersionsAreNumbered) {
  struct row {
    std::initializer_list<const char *> taken;
    const char *expect;
  };
  const row rows[] = {
      {{}, "1.0 (CLONE)"},
      {{"1.0 (clone)"}, "1.0 (CLONE)1"},
      {{"1.0 (CLONE)", "1.0 (CLONE)1"}, "1.0 (CLONE)2"},
  };
  for (const row &rw : rows) {
    SCOPED_TRACE(rw.expect);
    build_model(rw.taken);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(clone(), 1);
    uint32_t open = inst_;
    uint32_t cl = reopen();
    ASSERT_NE(cl, 0u);
    bd_db_select(cl);
    mm_handle m = all("repres_zelmor")[0];
    EXPECT_EQ(str(get(m, a("repres_zelmor", "le_represent")).h1(), a("represent", "version")), rw.expect);
    bd_db_destroy(cl);
    bd_db_destroy(open);
    inst_ = bd_db_create(0);
  }
}

// Cancelling the file dialog writes nothing and shows nothing.
TEST_F(clone_test, CancelWritesNothing) {
  build_model();
  ASSERT_FALSE(HasFatalFailure());
  std::string snapshot = bd_snapshot();
  g_clone_path.clear();
  EXPECT_EQ(clone(), 1);
  EXPECT_EQ(g_dialogs, 1);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(bd_snapshot(), snapshot);
}

// The version's numbers: the first free one; every number up to 9999
// taken gives false instead of trying the same text for ever; a long base
// is cut so that the number fits in 240 characters.
TEST(clone_version, NumbersEndAt9999) {
  struct taken_below {
    int free_from;
    std::vector<std::string> asked;
  };
  auto taken = [](const char *c, void *arg) {
    taken_below *t = static_cast<taken_below *>(arg);
    t->asked.push_back(c);
    return int(t->asked.size()) <= t->free_from;
  };
  char out[VAL_TEXT_SIZE];
  taken_below none{0, {}};
  ASSERT_TRUE(modfile_clone_version("1.0 (CLONE)", taken, &none, out));
  EXPECT_STREQ(out, "1.0 (CLONE)");
  taken_below two{2, {}};
  ASSERT_TRUE(modfile_clone_version("1.0 (CLONE)", taken, &two, out));
  EXPECT_STREQ(out, "1.0 (CLONE)2");
  taken_below all{1 << 20, {}};
  EXPECT_FALSE(modfile_clone_version("1.0 (CLONE)", taken, &all, out));
  EXPECT_EQ(all.asked.size(), 10000u);
  EXPECT_EQ(all.asked.back(), "1.0 (CLONE)9999");
  std::string long_base(241, 'v');
  taken_below one{1, {}};
  ASSERT_TRUE(modfile_clone_version(long_base.c_str(), taken, &one, out));
  EXPECT_EQ(std::string(out), std::string(239, 'v') + "1");
}

}  // namespace
