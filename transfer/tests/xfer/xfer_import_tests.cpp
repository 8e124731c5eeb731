// Import of transfer files: exports read back into an empty model and into
// the model they came from (twins updated, nothing duplicated), links set
// from keys in any file order, unresolved keys dropped and logged, the
// checks before an import, and damaged files (invalid fields, every cut
// of a real export) that roll back whole and leave the data base as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/stream.h"
#include "base/tab.h"
#include "db/bd_index.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "model/app_services.h"
#include "transfer/tests/xfer/xfer_test_util.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import.h"
#include "transfer/xfer_window.h"

using namespace rpt_test;
using namespace xfer_test;
using namespace schema_col;

// The index oracle of the engine's tests.
std::string bd_index_oracle_check();

namespace {

class XferImportTest : public XferTest {
 protected:
  void SetUp() override {
    XferTest::SetUp();
    xfer_setup_schema_flags();
  }
  // The model's compiled programs (the sequence numbering the structures
  // use) go before the fixture counts the handles.
  void TearDown() override {
    app_services_term();
    XferTest::TearDown();
  }

  bd_value add(const char *relation, const values &vs) { return add_occurrence(root_, relation, vs); }
  // The model's context process with two children, and a store.
  void example_model() {
    bd_value context = add("processus", {{"id_num", "0"}, {"id_num_hier", ".0"}, {"nom", "Context"}});
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                set(root_, att("repres_zelmor", "le_processus_contex"), context);
                bd_tx_end();
              }),
              0);
    for (bd_value p : {add("processus", {{"id_num", "1"}, {"id_num_hier", ".1"}, {"nom", "Order"}, {"notice", "Checks stock"}}),
                       add("processus", {{"id_num", "2"}, {"id_num_hier", ".2"}, {"nom", "Bill"}})})
      ASSERT_EQ(err_protect([&] {
                  bd_tx_begin();
                  set(p, att("processus", "le_processus_parent"), context);
                  bd_tx_end();
                }),
                0);
    add("depot", {{"id", "1"}, {"nom", "Stock"}});
    bd_value diagram = add("diagramme", {{"numero", "1"}, {"grille_x", "500"}, {"grille_y", "500"}});
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                set(diagram, att("diagramme", "le_processus"), context);
                bd_tx_end();
              }),
              0);
    for (const char *a : {"est_eclate", "est_externe"})
      for (const char *n : {"Context", "Order", "Bill"}) {
        bd_value p = find_process(n);
        // The context has its diagram: exploded.
        const uint16_t v = std::string(a) == "est_eclate" && std::string(n) == "Context" ? 1 : 0;
        ASSERT_EQ(err_protect([&] {
                    bd_tx_begin();
                    set(p, att("processus", a), bd_value_u16(type_of(att("processus", a)), v));
                    bd_tx_end();
                  }),
                  0);
      }
  }
  bd_value find_process(const char *name);
  mm_handle params(const std::vector<concept_spec> &spec) {
    mm_handle h = make();
    if (!spec.empty()) keep_only(h, spec);
    return h;
  }
  void target(mm_handle h, const bd_value &project, const bd_value &model) {
    xfer_params p = xfer_get(h);
    p.model = model;
    p.project = project;
    xfer_put(h, p);
  }
  void export_to(mm_handle h, const std::string &name) {
    target(h, project_, root_);
    ASSERT_EQ(err_protect([&] {
                fic_ref f = fic_new(path(name).c_str());
                xfer_abort = 0;
                err_code c = err_protect([&] { xfer_export_write(h, &f); });
                fic_free(&f);
                if (c) err_raise(c);
              }),
              0);
    ASSERT_FALSE(xfer_abort);
  }
  // Imports the file into the model; the outcome, the log in *log.
  int16_t import(mm_handle h, const std::string &name, std::string *log = nullptr,
                 const bd_value *project = nullptr, const bd_value *model = nullptr) {
    target(h, project ? *project : project_, model ? *model : root_);
    int16_t outcome = -1;
    mm_handle text = 0;
    EXPECT_EQ(err_protect([&] {
                stream_record s{};
                stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr);
                fic_ref f = fic_new(path(name).c_str());
                err_code c = err_protect([&] { outcome = xfer_import_body(h, &f, &s, 0); });
                fic_free(&f);
                s.cls->close(&s, stream_out_handle(&text));
                if (c) err_raise(c);
              }),
              0);
    EXPECT_EQ(xfer_import_active, 0);
    if (log) *log = xfer_text(text);
    if (text) mm_free(text, 0);
    return outcome;
  }
  void write_file(const std::string &name, const std::string &bytes) {
    write_bytes(path(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  std::string read_file(const std::string &name) {
    std::vector<uint8_t> b = file_bytes(path(name));
    return std::string(b.begin(), b.end());
  }
  // A new data base instance with its project, model and root, selected.
  void second_model(bd_value *project, bd_value *root) {
    ASSERT_EQ(err_protect([&] {
                uint32_t i = bd_call_db_create(schema_current_handle());
                bd_db_select(i);
                bd_value represent;
                bd_tx_begin();
                bd_call_ajouter(project, rel("projet"));
                bd_call_ajouter(&represent, rel("represent"));
                bd_call_ajouter(root, rel("repres_zelmor"));
                set(represent, att("represent", "nom"), text_for(att("represent", "nom"), "Model_2"));
                set(represent, att("represent", "le_projet"), *project);
                set(*root, att("repres_zelmor", "le_projet"), *project);
                set(*root, att("repres_zelmor", "le_represent"), represent);
                bd_tx_end();
              }),
              0);
  }
};

// The occurrences of the relations, each as the text of its values that
// carry data (keys and links left out), sorted: equal for two models that
// hold the same things under different keys.
std::vector<std::string> snapshot(const std::vector<const char *> &relations) {
  std::vector<std::string> out;
  for (const char *r : relations) {
    uint32_t comp = rel(r);
    bd_value rv = qp_rec_value(comp), o;
    qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
    while (c.next()) {
      std::string row = r;
      for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
        if (!(sc16(a, ATTR::sequence) & BD_SEQ_STORED) || !xfer_attr_carries(a, TYPE::pmto_str)) continue;
        if (sc16(type_of(a), TYPE::define) == VAL_TS || sc16(type_of(a), TYPE::define) == VAL_PKDATE) continue;
        bd_value v;
        bd_call_consulter(&o, a, &v);
        char text[242] = {};
        if (!v.null1) bd_value_to_text(text, &v, 0);
        row += std::string(" ") + sc_str(a, ATTR::nom) + "=" + (v.null1 ? "-" : text);
      }
      out.push_back(row);
    }
    c.close();
  }
  std::sort(out.begin(), out.end());
  return out;
}

int32_t count(const char *relation) {
  bd_value rv = qp_rec_value(rel(relation)), o;
  qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
  int32_t n = 0;
  while (c.next()) ++n;
  c.close();
  return n;
}

bd_value find_named(const char *relation, const char *name) {
  bd_value rv = qp_rec_value(rel(relation)), o, found = bd_std_values.occ;
  qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
  while (c.next()) {
    bd_value v;
    bd_call_consulter(&o, att(relation, "nom"), &v);
    if (!v.null1 && xfer_text(v.h1()) == name) found = o;
  }
  c.close();
  return found;
}

// The first occurrence of the relation in the current data base (NULL
// when none).
bd_value first_of(const char *relation) {
  bd_value rv = qp_rec_value(rel(relation)), o, found = bd_std_values.occ;
  qp_cursor_guard c(qp_open(qp_std_scan, &rv, &o));
  if (c.next()) found = o;
  c.close();
  return found;
}

const std::vector<const char *> k_model = {"processus", "depot", "diagramme"};
const std::vector<const char *> k_objects = {"depot", "entite_extern"};

bd_value XferImportTest::find_process(const char *name) { return find_named("processus", name); }

TEST_F(XferImportTest, ExportReadIntoAnEmptyModelGivesTheSameModel) {
  add("depot", {{"id", "1"}, {"nom", "Stock"}, {"notice", "Goods\r\nin hand"}});
  add("depot", {{"id", "2"}, {"nom", "Orders"}, {"volume", "70"}});
  add("entite_extern", {{"id", "1"}, {"nom", "Client"}, {"alias", "C"}});
  mm_handle h = params({});
  export_to(h, "model.txt");
  const std::vector<std::string> before = snapshot(k_objects);
  ASSERT_EQ(before.size(), 3u);
  bd_value project, root;
  second_model(&project, &root);
  std::string log;
  EXPECT_EQ(import(h, "model.txt", &log, &project, &root), XFER_IMPORT_DONE) << log;
  EXPECT_EQ(snapshot(k_objects), before) << log;
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
  // The imported occurrences belong to the receiving model.
  bd_value stock = find_named("depot", "Stock");
  ASSERT_FALSE(stock.null1);
  bd_value owner;
  bd_call_consulter(&stock, att("depot", "le_repres_zelmor"), &owner);
  EXPECT_EQ(owner.h1(), root.h1());
  EXPECT_NE(log.find("Reading file: model.txt\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("   2     occurrence(s) for concept: store\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("File reading terminated.\r\n\r\n"), std::string::npos) << log;
  // Nothing of an import can be undone.
  EXPECT_FALSE(bd_can_undo());
  // Exported again, the receiving model writes a file of the same shape
  // (only its keys differ).
  mm_handle again = params({});
  xfer_params p = xfer_get(again);
  p.model = root;
  p.project = project;
  xfer_put(again, p);
  fic_ref f = fic_new(path("again.txt").c_str());
  ASSERT_EQ(err_protect([&] { xfer_export_write(again, &f); }), 0);
  fic_free(&f);
  EXPECT_EQ(read_file("again.txt").size(), read_file("model.txt").size());
}

// Hierarchical process numbers order their index level by level (1, 10, 2),
// whatever order their processes were made in and wherever their texts
// lie in memory; the index oracle, which checks every import of the fuzz
// corpus (a drawn model's among them), agrees.
TEST_F(XferImportTest, ProcessNumbersKeepTheirIndexInLevelOrder) {
  auto numbers = [](const bd_value &model) {
    std::vector<std::string> out;
    const uint32_t key = schema_relation_ident_key(rel("processus"));
    for (uint32_t i = 0, n = bd_index_count(model.h1(), key); i < n; ++i) {
      bd_value p = bd_value_occ(bd_index_at(model.h1(), key, i)), v;
      bd_call_consulter(&p, att("processus", "id_num_hier"), &v);
      char t[242] = {};
      bd_value_to_text(t, &v, 0);
      out.push_back(t);
    }
    return out;
  };
  const std::vector<std::string> expected = {"1", "10", "2"};
  for (const std::vector<const char *> &order : {std::vector<const char *>{"2", "10", "1"}, {"1", "10", "2"}}) {
    SCOPED_TRACE(std::string(order[0]) + " first");
    bd_value project, root;
    second_model(&project, &root);
    const uint32_t source = bd_db_current();
    for (const char *n : order)
      add_occurrence(root, "processus", {{"id_num", n}, {"id_num_hier", std::string(".") + n}, {"nom", std::string("P") + n}});
    EXPECT_EQ(numbers(root), expected);
    EXPECT_EQ(bd_index_oracle_check(), "");
    bd_call_db_destroy(source);
    bd_db_select(instance_);
  }
}

// A diagram's fonts, exported with every descriptor the defaults hold,
// come back in a new model on the imported diagram: no connector is
// transferable (it carries nothing), the link travels as its key.
TEST_F(XferImportTest, FontsOfADiagramComeBackWithTheirDiagram) {
  bd_value context = add("processus", {{"id_num", "0"}, {"id_num_hier", ".0"}, {"nom", "Context"}});
  bd_value diagram = add("diagramme", {{"numero", "1"}, {"grille_x", "500"}, {"grille_y", "500"}});
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(diagram, att("diagramme", "le_processus"), context);
              set(root_, att("repres_zelmor", "le_processus_contex"), context);
              bd_tx_end();
            }),
            0);
  for (const char *number : {"22001", "22002"}) {
    bd_value font = add("fonte", {{"numero", number}, {"fonte_nom", "Helv"}, {"fonte_tai", "8"}, {"fonte_sty", "0"}});
    ASSERT_EQ(err_protect([&] {
                bd_tx_begin();
                set(font, att("fonte", "le_diagramme"), diagram);
                bd_tx_end();
              }),
              0);
  }
  mm_handle h = params({{"repres_zelmor", {"cle", "cle_processus_contex"}}, {"processus", {}}, {"diagramme", {}}, {"fonte", {}}});
  const xfer_concept font_concept = concept_of(h, "fonte");
  for (int32_t i = 0, n = tab_count(font_concept.descriptors); i < n; ++i) {
    const uint32_t a = xfer_descriptor_at(font_concept.descriptors, i).attr;
    EXPECT_FALSE(sc16(type_of(a), TYPE::is_connecteur)) << sc_str(a, ATTR::nom);
  }
  ASSERT_EQ(descriptor_of(h, "fonte", "cle_diagramme").transferred, 1);
  export_to(h, "fonts.txt");
  const std::vector<std::string> before = snapshot({"fonte"});
  ASSERT_EQ(before.size(), 2u);
  bd_value project, root;
  second_model(&project, &root);
  std::string log;
  EXPECT_EQ(import(h, "fonts.txt", &log, &project, &root), XFER_IMPORT_DONE) << log;
  EXPECT_EQ(snapshot({"fonte"}), before) << log;
  EXPECT_EQ(count("diagramme"), 1) << log;
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front()) << log;
  // Each font hangs on the new model's one diagram.
  const bd_value d = first_of("diagramme");
  ASSERT_FALSE(d.null1);
  bd_value frv = qp_rec_value(rel("fonte")), f;
  qp_cursor_guard fc(qp_open(qp_std_scan, &frv, &f));
  int fonts = 0;
  while (fc.next()) {
    bd_value on;
    bd_call_consulter(&f, att("fonte", "le_diagramme"), &on);
    EXPECT_EQ(on.h1(), d.h1());
    ++fonts;
  }
  fc.close();
  EXPECT_EQ(fonts, 2);
}

TEST_F(XferImportTest, ImportIntoTheSameModelUpdatesItsTwins) {
  example_model();
  mm_handle h = params({{"processus", {"cle", "cle_repres_zelmor", "cle_processus_parent", "id_num", "id_num_hier", "nom", "notice",
                                       "est_eclate", "est_externe"}},
                        {"depot", {"cle", "cle_repres_zelmor", "id", "nom"}}});
  export_to(h, "model.txt");
  const std::vector<std::string> before = snapshot(k_model);
  // Changed since the export: the file's values come back.
  bd_value bill = find_named("processus", "Bill");
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(bill, att("processus", "notice"), text_for(att("processus", "notice"), "Late"));
              bd_tx_end();
            }),
            0);
  std::string log;
  EXPECT_EQ(import(h, "model.txt", &log), XFER_IMPORT_DONE) << log;
  EXPECT_EQ(count("processus"), 3);
  EXPECT_EQ(count("depot"), 1);
  EXPECT_EQ(snapshot(k_model), before);
  EXPECT_NE(log.find("   3     occurrence(s) for concept: "), std::string::npos) << log;
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front()) << log;
}

// Keys and links from hand-made files: plain numbers as keys, a store
// component before its store, a key that is nowhere in the file.
TEST_F(XferImportTest, LinksFollowKeysInAnyOrderAndUnresolvedOccurrencesAreDropped) {
  mm_handle h = params({{"comp_depot", {"cle", "cle_depot_desti", "notice"}}, {"depot", {"cle", "id", "nom"}}});
  write_file("in.txt", "5\t9\t\x02" "first\x03\r6\t77\t\x02\x03\x1c" "9\t1\tStock");
  std::string log;
  EXPECT_EQ(import(h, "in.txt", &log), XFER_IMPORT_DONE) << log;
  bd_value stock = find_named("depot", "Stock");
  ASSERT_FALSE(stock.null1) << log;
  EXPECT_EQ(count("comp_depot"), 1);
  bd_value rv = qp_rec_value(rel("comp_depot")), c, to;
  qp_cursor_guard cur(qp_open(qp_std_scan, &rv, &c));
  ASSERT_TRUE(cur.next());
  bd_call_consulter(&c, att("comp_depot", "le_depot_desti"), &to);
  cur.close();
  EXPECT_EQ(to.h1(), stock.h1());
  EXPECT_NE(log.find("Occurrences not imported since these could not be resolved:\r\n    Concept: \"store component\", key:  6\r\n"),
            std::string::npos)
      << log;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], xfer_string_text(XFER_STR_UNRESOLVED));
}

// Checks before anything is chosen or read.
TEST_F(XferImportTest, ChecksRefuseParametersThatCannotBeRead) {
  struct row {
    const char *name;
    std::function<void(mm_handle)> change;
    uint16_t message;
  } rows[] = {
      {"nothing", [](mm_handle h) {
         xfer_concept c = concept_of(h, "processus");
         c.transferred = 0;
         put_concept(h, c);
       }, XFER_STR_NOTHING},
      {"mandatory", [](mm_handle h) {
         xfer_descriptor d = descriptor_of(h, "figure", "cle");
         d.transferred = 0;
         put_descriptor(h, "figure", d);
       }, XFER_STR_MISSING_MANDATORY},
      {"no field separator", [](mm_handle h) {
         xfer_params p = xfer_get(h);
         set_text(&p.separators[XFER_SEP_FIELD], "");
         xfer_put(h, p);
       }, XFER_STR_BAD_SEPARATORS},
      {"record as field", [](mm_handle h) {
         xfer_params p = xfer_get(h);
         set_text(&p.separators[XFER_SEP_FIELD], "<Carriage Return>");
         xfer_put(h, p);
       }, XFER_STR_BAD_SEPARATORS},
      {"length 0", [](mm_handle h) {
         xfer_params p = xfer_get(h);
         p.fixed_length = 1;
         xfer_put(h, p);
         xfer_descriptor d = descriptor_of(h, "processus", "nom");
         d.length = 0;
         put_descriptor(h, "processus", d);
       }, XFER_STR_BAD_LENGTH},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    mm_handle h = r.message == XFER_STR_MISSING_MANDATORY ? params({{"figure", {}}}) : params({{"processus", {}}});
    r.change(h);
    boxes.clear();
    EXPECT_EQ(xfer_import_check(h), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 20), xfer_string_text(r.message).substr(0, 20));
  }
  mm_handle ok = params({{"processus", {}}});
  boxes.clear();
  EXPECT_EQ(xfer_import_check(ok), 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(XferImportTest, AnInvalidFieldRollsTheWholeImportBack) {
  example_model();
  const std::vector<std::string> before = snapshot(k_model);
  mm_handle h = params({{"depot", {"cle", "id", "nom"}}, {"processus", {"cle", "id_num", "id_num_hier", "nom"}}});
  // A valid store first, then a process whose numerical id is no number.
  write_file("bad.txt", "5\t2\tShelf\x1c" "6\tx1\t3\tShip");
  std::string log;
  EXPECT_EQ(import(h, "bad.txt", &log), XFER_IMPORT_ROLLED_BACK);
  EXPECT_EQ(snapshot(k_model), before);
  EXPECT_NE(log.find("occurrence number: 1\r\n        Invalid descriptor: "), std::string::npos) << log;
  EXPECT_NE(log.find("content: \"x1\"."), std::string::npos) << log;
  EXPECT_NE(log.find("*** Import was aborted. ***"), std::string::npos) << log;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], xfer_string_text(XFER_STR_INVALID_FILE));
}

// A real export cut at every length and read into a fresh model: each
// import either commits what it read or rolls back with its message; the
// model never holds half of one.
TEST_F(XferImportTest, EveryCutOfAnExportCommitsOrRollsBack) {
  example_model();
  mm_handle h = params({{"depot", {"cle", "cle_repres_zelmor", "id", "nom"}},
                        {"processus", {"cle", "cle_repres_zelmor", "cle_processus_parent", "id_num", "id_num_hier",
                                       "nom", "notice"}},
                        {"repres_zelmor", {"cle", "cle_processus_contex"}}});
  export_to(h, "whole.txt");
  const std::string whole = read_file("whole.txt");
  int committed = 0, rolled_back = 0;
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE(n);
    write_file("cut.txt", whole.substr(0, n));
    boxes.clear();
    bd_value project, root;
    second_model(&project, &root);
    const uint32_t fresh = bd_db_current();
    std::string log;
    int16_t outcome = import(h, "cut.txt", &log, &project, &root);
    if (outcome == XFER_IMPORT_ROLLED_BACK) {
      ++rolled_back;
      ASSERT_FALSE(boxes.empty()) << log;
      EXPECT_TRUE(boxes.back() == xfer_string_text(XFER_STR_INVALID_FILE) ||
                  boxes.back() == xfer_string_text(XFER_STR_IMPORT_ABORTED))
          << boxes.back();
      EXPECT_EQ(count("processus") + count("depot"), 0) << log;
    } else {
      ++committed;
      EXPECT_LE(count("processus"), 3) << log;
      EXPECT_LE(count("depot"), 1) << log;
    }
    bd_call_db_destroy(fresh);
    bd_db_select(instance_);
  }
  // The whole file commits.
  EXPECT_GT(committed, 0);
  EXPECT_GT(rolled_back, 0);
}


// External data structures become the project's structures: rows depth
// first, a parent named in another case, a new top-level structure, one
// base type and domain per type name, the prefix and suffix limits.
TEST_F(XferImportTest, ExternalStructuresBecomeDictionaryStructures) {
  mm_handle h = params({{"struct_ext", {"cle", "pere_nom", "fils_nom", "categorie", "fils_type", "prefix_ident"}}});
  write_file("in.txt",
             "1\tOrder\tLine\t2\t\t1\r"
             "2\tLine\tqty\t1\tNUM\t\r"
             "3\tline\tprice\t1\tNUM\t\r"
             "4\tOrder\tdate\t1\tDATE\t\r"
             "5\tBill\ttotal\t1\tNUM\t");
  std::string log;
  EXPECT_EQ(import(h, "in.txt", &log), XFER_IMPORT_DONE) << log;
  EXPECT_EQ(count("struct_ext"), 0);
  EXPECT_EQ(count("structure"), 2);
  EXPECT_EQ(count("type_base"), 2);
  EXPECT_EQ(count("domaine"), 2);
  // Each component under its parent's node, numbered by 10.
  auto component = [&](const char *name) { return find_named("sous_struct", name); };
  auto text_of = [&](const bd_value &o, const char *a) {
    bd_value occ = o, v;
    bd_call_consulter(&occ, att("sous_struct", a), &v);
    return v.null1 ? std::string("-") : xfer_text(v.h1());
  };
  auto number_of = [&](const bd_value &o, const char *a) {
    bd_value occ = o, v;
    bd_call_consulter(&occ, att("sous_struct", a), &v);
    uint16_t n = 0;
    std::memcpy(&n, v.data1, 2);
    return v.null1 ? -1 : int(n);
  };
  auto parent_node = [&](const bd_value &o) {
    bd_value occ = o, v;
    bd_call_consulter(&occ, att("sous_struct", "le_noeud_struct_pere"), &v);
    return v.h1();
  };
  auto own_node = [&](const bd_value &o) {
    bd_value occ = o, v;
    bd_call_consulter(&occ, att("sous_struct", "le_noeud_struct"), &v);
    return v.h1();
  };
  bd_value line = component("Line"), qty = component("qty"), price = component("price"), date = component("date");
  ASSERT_FALSE(line.null1 || qty.null1 || price.null1 || date.null1) << log;
  EXPECT_EQ(parent_node(qty), own_node(line));
  EXPECT_EQ(parent_node(price), own_node(line));
  EXPECT_EQ(parent_node(date), parent_node(line));
  EXPECT_EQ(number_of(qty, "sequence"), 10);
  EXPECT_EQ(number_of(price, "sequence"), 20);
  EXPECT_EQ(number_of(line, "sequence"), 10);
  EXPECT_EQ(number_of(date, "sequence"), 20);
  // An identifying prefix: prefix 1..1, then suffix 0..N.
  EXPECT_EQ(text_of(line, "prefix_min") + ".." + text_of(line, "prefix_max"), "1..1");
  EXPECT_EQ(text_of(line, "suffix_min") + ".." + text_of(line, "suffix_max"), "0..N");
  EXPECT_EQ(text_of(qty, "prefix_min") + ".." + text_of(qty, "prefix_max"), "1..1");
  // Two elements of type NUM share one domain.
  bd_value d1, d2;
  bd_call_consulter(&qty, att("sous_struct", "le_domaine"), &d1);
  bd_call_consulter(&price, att("sous_struct", "le_domaine"), &d2);
  EXPECT_FALSE(d1.null1);
  EXPECT_EQ(d1.h1(), d2.h1());
}

TEST_F(XferImportTest, AStructureRowWithoutCategoryFailsTheImport) {
  mm_handle h = params({{"struct_ext", {"cle", "pere_nom", "fils_nom", "categorie"}}});
  // Mandatory fields of a transfer are checked when read: the category is
  // left out of the check here to reach the conversion.
  xfer_descriptor d = descriptor_of(h, "struct_ext", "categorie");
  sc_put16(d.attr, ATTR::is_obli_trans, 0);
  write_file("in.txt", "1\tOrder\tLine\t2\r2\tOrder\tqty\t");
  std::string log;
  EXPECT_EQ(import(h, "in.txt", &log), XFER_IMPORT_ROLLED_BACK) << log;
  EXPECT_EQ(count("struct_ext") + count("structure") + count("sous_struct"), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], xfer_string_text(XFER_STR_IMPORT_ABORTED));
  EXPECT_NE(log.find("*** Import was aborted. ***"), std::string::npos) << log;
}

// An error a rule raises in the import's commit: the import rolls back and
// says so; the window would stay open.
TEST_F(XferImportTest, AnErrorOfTheCommitRollsBackAndIsLogged) {
  example_model();
  const std::vector<std::string> before = snapshot(k_model);
  mm_handle h = params({{"processus", {"cle", "cle_repres_zelmor", "cle_processus_parent", "id_num", "id_num_hier", "nom"}}});
  // A new child of the context, whose diagram has no drawing context here:
  // placing its symbol fails.
  bd_value context = find_named("processus", "Context");
  mm_handle ch = context.h1();
  const std::string key = xfer_key_text(bd_occ_identity(&ch));
  // The context's record first (a twin), then the new process under it.
  write_file("in.txt", key + "\t\t\t0\t0\tContext\r50\t\t" + key + "\t3\t3\tShip");
  std::string log;
  EXPECT_EQ(import(h, "in.txt", &log), XFER_IMPORT_ROLLED_BACK) << log;
  EXPECT_EQ(snapshot(k_model), before);
  EXPECT_NE(log.find("    Error 4353 while importing.\r\n"), std::string::npos) << log;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], xfer_string_text(XFER_STR_IMPORT_ABORTED));
}

// A new process whose alias another one holds keeps no alias.
TEST_F(XferImportTest, AValueAnotherOccurrenceHoldsUniquelyIsLeftOut) {
  example_model();
  bd_value bill = find_named("processus", "Bill");
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(bill, att("processus", "alias"), text_for(att("processus", "alias"), "B"));
              bd_tx_end();
            }),
            0);
  mm_handle h = params({{"processus", {"cle", "cle_processus_parent", "id_num", "id_num_hier", "nom", "alias"}}});
  bd_value context = find_named("processus", "Context");
  mm_handle ch = context.h1();
  // The process itself comes with its key; its parent resolves to the
  // context only once the context's record has been read.
  const std::string key = xfer_key_text(bd_occ_identity(&ch));
  write_file("in.txt", "51\t" + key + "\t2\t2\tBill\tB\r52\t" + key + "\t1\t1\tOrder\tB");
  std::string log;
  import(h, "in.txt", &log);
  EXPECT_NE(log.find("    Concept: \"process\", key:  52\r\n        Duplicates on descriptor: \"alias\" content: \"B\"\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
