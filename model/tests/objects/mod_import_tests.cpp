// The model's import rules at work: a model drawn with the tools is
// exported and imported into a second model, which then holds the same
// processes, stores, external entities and symbols in the same places;
// imported into itself, nothing is duplicated.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/stream.h"
#include "base/tab.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "model/mod_flow.h"
#include "model/mod_process.h"
#include "model/mod_store.h"
#include "model/tests/objects/mod_fixture.h"
#include "presentation/diag_line.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import.h"
#include "transfer/xfer_params.h"
#include "transfer/xfer_window.h"

namespace {

using namespace mod_test;
using namespace schema_col;

std::vector<bd_value> linked(const bd_value &owner, uint32_t attr) {
  std::vector<bd_value> out;
  bd_value o = owner, rv = qp_rec_value(attr), t;
  qp_cursor_guard c(qp_open(qp_std_join, &o, &rv, &t));
  while (c.next()) out.push_back(t);
  c.close();
  return out;
}

// What the model holds, by the values that carry data (keys and links
// left out), sorted: the same for two models holding the same things. A
// representation's number is left out too: the receiving diagram numbers
// what it receives.
std::vector<std::string> contents(const bd_value &model) {
  std::vector<std::string> out;
  const uint32_t rep_graphique = schema_relation_by_name("rep_graphique");
  for (const char *list : {"les_processus", "les_depot", "les_entite_extern", "les_rep_graphique", "les_rg_proc"}) {
    for (const bd_value &o : linked(model, att("repres_zelmor", list))) {
      bd_value occ = o;
      uint32_t comp = bd_occ_relation(reinterpret_cast<const mm_handle *>(occ.data1));
      std::string row = sc_str(comp, COMP::nom);
      for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
        if (!(sc16(a, ATTR::sequence) & BD_SEQ_STORED) || !xfer_attr_carries(a, TYPE::pmto_str)) continue;
        uint16_t d = sc16(type_of(a), TYPE::define);
        if (d == VAL_TS || d == VAL_PKDATE || d == VAL_ROLE) continue;
        if (comp == rep_graphique && a == att("rep_graphique", "numero")) continue;
        bd_value v;
        bd_call_consulter(&occ, a, &v);
        char t[242] = {};
        if (!v.null1) bd_value_to_text(t, &v, 0);
        row += std::string(" ") + sc_str(a, ATTR::nom) + "=" + (v.null1 ? "-" : t);
      }
      out.push_back(row);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ImportRulesTest : public ModTest {
 protected:
  void SetUp() override {
    ModTest::SetUp();
    xfer_setup_schema_flags();
    make_new_model();
    dir_ = std::filesystem::current_path().string() + "/mod_import_files";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    for (mm_handle h : params_) xfer_params_free(h);
    ModTest::TearDown();
  }
  void draw() {
    ASSERT_EQ(run_tool(mod_process_tool, m_.diagram, 3000, -3000), 1);
    ASSERT_EQ(run_tool(mod_process_tool, m_.diagram, 9000, -3000), 1);
    ASSERT_EQ(run_tool(mod_store_tool, m_.diagram, 6000, -9000), 1);
    ASSERT_EQ(run_tool(mod_ext_entity_tool, m_.diagram, 1000, -9000), 1);
  }
  mm_handle params_for(const symb_model &m) {
    mm_handle h = xfer_params_new(0);
    params_.push_back(h);
    xfer_params p = xfer_get(h);
    p.unit = XFER_UNIT_CM;
    p.model = m.presentation;
    p.project = m.project;
    xfer_put(h, p);
    return h;
  }
  void export_model(const symb_model &m, const std::string &file, mm_handle h = 0) {
    if (!h) h = params_for(m);
    fic_ref f = fic_new((dir_ + "/" + file).c_str());
    xfer_abort = 0;
    EXPECT_EQ(err_protect([&] { xfer_export_write(h, &f); }), 0);
    fic_free(&f);
    EXPECT_FALSE(xfer_abort);
  }
  int16_t import_into(const symb_model &m, const std::string &file, std::string *log, mm_handle h = 0) {
    if (!h) h = params_for(m);
    int16_t outcome = -1;
    mm_handle text = 0;
    EXPECT_EQ(err_protect([&] {
                stream_record s{};
                stream_open(&s, STREAM_MEMORY, 0, stream_none(), nullptr);
                fic_ref f = fic_new((dir_ + "/" + file).c_str());
                err_code c = err_protect([&] { outcome = xfer_import_body(h, &f, &s, 0); });
                fic_free(&f);
                s.cls->close(&s, stream_out_handle(&text));
                if (c) err_raise(c);
              }),
              0);
    *log = xfer_text(text);
    if (text) mm_free(text, 0);
    return outcome;
  }
  std::string dir_;
  std::vector<mm_handle> params_;
};

TEST_F(ImportRulesTest, ADrawnModelImportedIntoANewModelHoldsTheSameDrawing) {
  draw();
  const symb_model a = m_;
  const std::vector<std::string> before = contents(a.presentation);
  export_model(a, "drawn.txt");
  make_new_model();
  const symb_model b = m_;
  std::string log;
  EXPECT_EQ(import_into(b, "drawn.txt", &log), XFER_IMPORT_DONE) << log;
  EXPECT_EQ(contents(b.presentation), before) << log;
  EXPECT_EQ(contents(a.presentation), before);
  // The new model's processes hang under its own context, drawn in its
  // own diagram.
  for (const bd_value &p : linked(b.process, att("processus", "les_processus_enfant")))
    for (const bd_value &rep : linked(p, att("processus", "les_rg_proc"))) {
      bd_value element = get(rep, att("rg_proc", "le_rep_graphique"));
      EXPECT_EQ(get(element, att("rep_graphique", "le_diagramme")).h1(), b.diagram.h1());
    }
  EXPECT_EQ(linked(b.process, att("processus", "les_processus_enfant")).size(), 2u) << log;
}

TEST_F(ImportRulesTest, AModelImportedIntoItselfStaysAsItWas) {
  draw();
  const std::vector<std::string> before = contents(m_.presentation);
  export_model(m_, "self.txt");
  std::string log;
  EXPECT_EQ(import_into(m_, "self.txt", &log), XFER_IMPORT_DONE) << log;
  EXPECT_EQ(contents(m_.presentation), before) << log;
}

// A flow whose file brings its representation but not its labels gets
// them once the import has committed: the labels pass runs only after the
// import's flag is down, and flows get no labels while it is set.
TEST_F(ImportRulesTest, AnImportedFlowGetsItsLabelsAfterTheCommit) {
  ASSERT_EQ(run_tool(mod_process_tool, m_.diagram, 4000, -5000), 1);
  ASSERT_EQ(run_tool(mod_store_tool, m_.diagram, 14000, -5000), 1);
  const bd_value process = linked(m_.process, att("processus", "les_processus_enfant")).at(0);
  const bd_value store = linked(m_.presentation, att("repres_zelmor", "les_depot")).at(0);
  const bd_value from = linked(process, att("processus", "les_rg_proc")).at(0);
  const bd_value to = linked(store, att("depot", "les_rg_depot")).at(0);
  diag_point points[2] = {{4000, -5000}, {14000, -5000}};
  mm_handle block = diag_points_make(points, 2);
  bd_value flow;
  EXPECT_EQ(mod_flow_create(context_of(m_.diagram), &flow, block, &from, &to, 0, 1, nullptr, nullptr), 1);
  mm_free(block, 0);
  const std::vector<bd_value> reps = linked(m_.presentation, att("repres_zelmor", "les_rg_flux"));
  ASSERT_EQ(reps.size(), 1u);
  const size_t labels = linked(reps[0], att("rg_flux", "les_rg_libelle")).size();
  ASSERT_GT(labels, 0u);
  // The parameters leave the labels out of the file.
  auto without_labels = [&](const symb_model &m) {
    mm_handle h = params_for(m);
    xfer_params p = xfer_get(h);
    for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
      xfer_concept c = xfer_concept_at(p.contents, i);
      if (std::string(sc_str(c.comp, COMP::nom)) != "rg_libelle") continue;
      c.transferred = 0;
      tab_write(p.contents, i, &c, 1);
    }
    return h;
  };
  export_model(m_, "flow.txt", without_labels(m_));
  make_new_model();
  const symb_model b = m_;
  std::string log;
  EXPECT_EQ(import_into(b, "flow.txt", &log, without_labels(b)), XFER_IMPORT_DONE) << log;
  const std::vector<bd_value> imported = linked(b.presentation, att("repres_zelmor", "les_rg_flux"));
  ASSERT_EQ(imported.size(), 1u) << log;
  EXPECT_EQ(linked(imported[0], att("rg_flux", "les_rg_libelle")).size(), labels) << log;
}

}  // namespace

// The process hierarchy's rules on imported processes, one file each: what
// they reject is deleted, what they correct stays, and the log says which.
TEST_F(ImportRulesTest, TheProcessRulesRejectOrCorrectImportedProcesses) {
  mm_handle ch = m_.process.h1();
  const std::string context = xfer_key_text(bd_occ_identity(&ch));
  char hier[242] = {};
  bd_value h = get(m_.process, att("processus", "id_num_hier"));
  bd_value_to_text(hier, &h, 0);
  struct row {
    const char *name;
    std::string file;
    int16_t outcome;
    const char *line;      // the end of the log line
    const char *process;   // the process to look at afterwards
    int kept;              // 1 when it is still there
    int external;          // its est_externe then (-1: not looked at)
  } rows[] = {
      {"no hierarchical id", "60\t" + context + "\t5\t\tP5\t0", XFER_IMPORT_REJECTED,
       " not imported, hierarchical numerical id. is already used.\r\n", "P5", 0, -1},
      {"no parent", "61\t\t6\t6\tP6\t0", XFER_IMPORT_REJECTED,
       " not imported, parent process could not be resolved.\r\n", "P6", 0, -1},
      {"external under a parent", context + "\t\t0\t" + hier + "\tContext\t0\r62\t" + context + "\t7\t7\tP7\t1", XFER_IMPORT_DONE,
       " , external status refused since it is non-empty.\r\n", "P7", 1, 0},
      {"context made external", context + "\t\t0\t" + hier + "\tContext\t1", XFER_IMPORT_DONE,
       " , external status refused since it is the context.\r\n", nullptr, 1, 0},
  };
  auto named = [&](const char *name) {
    for (const bd_value &p : linked(m_.presentation, att("repres_zelmor", "les_processus")))
      if (text(p, att("processus", "nom")) == name) return p;
    return bd_value_occ(0);
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    mm_handle params = params_for(m_);
    // The parameters' contents: processes only.
    xfer_params p = xfer_get(params);
    for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
      xfer_concept c = xfer_concept_at(p.contents, i);
      c.transferred = std::string(sc_str(c.comp, COMP::nom)) == "processus";
      if (c.transferred)
        for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
          xfer_descriptor d = xfer_descriptor_at(c.descriptors, j);
          const std::string a = sc_str(d.attr, ATTR::nom);
          d.transferred = a == "cle" || a == "cle_processus_parent" || a == "id_num" || a == "id_num_hier" ||
                          a == "nom" || a == "est_externe";
          tab_write(c.descriptors, j, &d, 1);
        }
      tab_write(p.contents, i, &c, 1);
    }
    // The rows give each record's fields as cle, cle_processus_parent,
    // id_num, id_num_hier, nom, est_externe (records apart by CR); the file
    // holds them in the descriptors' order.
    auto split = [](const std::string &t, char sep) {
      std::vector<std::string> out;
      size_t at = 0, next;
      while ((next = t.find(sep, at)) != std::string::npos) {
        out.push_back(t.substr(at, next - at));
        at = next + 1;
      }
      out.push_back(t.substr(at));
      return out;
    };
    xfer_concept c = xfer_concept_at(p.contents, 0);
    for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i)
      if (xfer_concept_at(p.contents, i).transferred) c = xfer_concept_at(p.contents, i);
    std::string line;
    for (const std::string &record : split(r.file, '\r')) {
      const std::vector<std::string> f = split(record, '\t');
      std::map<std::string, std::string> by{{"cle", f[0]}, {"cle_processus_parent", f[1]}, {"id_num", f[2]},
                                            {"id_num_hier", f[3]}, {"nom", f[4]}, {"est_externe", f[5]}};
      if (!line.empty()) line += '\r';
      bool first = true;
      for (int32_t j = 0, nd = tab_count(c.descriptors); j < nd; ++j) {
        xfer_descriptor d = xfer_descriptor_at(c.descriptors, j);
        if (!d.transferred) continue;
        if (!first) line += '\t';
        first = false;
        line += by[sc_str(d.attr, ATTR::nom)];
      }
    }
    {
      std::ofstream out(dir_ + "/rules.txt", std::ios::binary | std::ios::trunc);
      out << line;
    }
    std::string log;
    boxes_.clear();
    EXPECT_EQ(import_into(m_, "rules.txt", &log, params), r.outcome) << log;
    EXPECT_NE(log.find(r.line), std::string::npos) << log;
    bd_value p_after = r.process ? named(r.process) : m_.process;
    EXPECT_EQ(!p_after.null1, r.kept == 1) << log;
    if (r.external >= 0 && !p_after.null1) {
      EXPECT_EQ(number(p_after, att("processus", "est_externe")), r.external);
    }
  }
}
