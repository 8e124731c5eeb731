// Tests of the reference companions that the meta-dictionary compiler makes
// by rule: the compiled test schemas are the same whether their sources
// state the companions or rely on the rule; the names, places and types of
// made companions; the refusal of companions stated inconsistently.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/metadict/metadict.h"

namespace {

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files of a test schema directory with the shipped types and
// procedures in front, as the build compiles them.
std::vector<std::pair<std::string, std::string>> schema_files(const std::string &dir) {
  const std::string md = ZAV_METADICT_SOURCE;
  std::vector<std::pair<std::string, std::string>> files;
  for (std::string p : {md + "/types.mdd", md + "/procedures.mdd", md + "/" + dir + "/relations.mdd",
                        md + "/" + dir + "/keys.mdd", md + "/" + dir + "/values.mdd"})
    files.push_back({p, read_text(p)});
  return files;
}

md_compiled compile(const std::vector<std::pair<std::string, std::string>> &files) {
  md_compiled c;
  std::vector<std::string> errors;
  EXPECT_TRUE(md_compile_texts(files, &c, &errors)) << (errors.empty() ? "" : errors[0]);
  return c;
}

// Adds `text` to the end of the source line that starts the record `head`.
void append_to_record(std::string *src, const std::string &head, const std::string &text) {
  // The record starts a line: head at column 0, then a blank or a tab.
  size_t at = std::string::npos;
  for (size_t pos = 0; pos < src->size(); pos = src->find('\n', pos) + 1) {
    if (src->compare(pos, head.size(), head) == 0 && pos + head.size() < src->size() &&
        ((*src)[pos + head.size()] == ' ' || (*src)[pos + head.size()] == '\t')) {
      at = pos;
      break;
    }
    if (src->find('\n', pos) == std::string::npos) break;
  }
  ASSERT_NE(at, std::string::npos) << head;
  size_t end = src->find('\n', at);
  src->insert(end == std::string::npos ? src->size() : end, text);
}

// The test schemas state their companions' numbers and display names
// only; stating each pm_cle and type TS as well, as sources did before the
// rule, must give the very same resources.
TEST(metadict_companions, TestSchemasCompileAsWithStatedCompanions) {
  struct pair {
    const char *reference, *companion;
  };
  const pair mini[] = {{"t.le_projet", "t.cle_projet"}, {"u.le_t", "u.cle_t"}, {"v.cible", "v.cle_cible"},
                       {"w.le_pere", "w.cle_pere"},     {"axu.le_projet", "axu.cle_projet"}};
  const pair v2[] = {{"t.le_projet", "t.cle_projet"}, {"u.le_t", "u.cle_t"}, {"w.le_pere", "w.cle_pere"}};
  for (auto [dir, pairs] : {std::pair{"mini", std::vector<pair>(std::begin(mini), std::end(mini))},
                            std::pair{"mini-v2", std::vector<pair>(std::begin(v2), std::end(v2))}}) {
    SCOPED_TRACE(dir);
    auto files = schema_files(dir);
    auto stated = files;
    std::string &rel = stated[2].second;
    EXPECT_EQ(rel.find("pm_cle="), std::string::npos) << "the source relies on the rule";
    for (auto &p : pairs) {
      append_to_record(&rel, std::string("ATTR ") + p.reference, std::string(" pm_cle=") + p.companion);
      append_to_record(&rel, std::string("ATTR ") + p.companion, " pmtype=TS");
    }
    md_compiled a = compile(files), b = compile(stated);
    ASSERT_EQ(a.res.size(), 43u);
    ASSERT_EQ(a.res.size(), b.res.size());
    for (size_t i = 0; i < a.res.size(); ++i) {
      EXPECT_EQ(a.res[i].id, b.res[i].id);
      EXPECT_TRUE(a.res[i].bytes == b.res[i].bytes) << "resource " << a.res[i].id;
    }
  }
}

const char *const k_types =
    "TYPE 1 CONN_1 longueur=4\nTYPE 2 CHOIX longueur=4\nTYPE 3 TS longueur=6\nTYPE 4 UINT longueur=2\n";

std::string dump_of(const std::string &text) {
  md_compiled c = compile({{"t.mdd", k_types}, {"s.mdd", text}});
  std::string out, err;
  EXPECT_TRUE(md_dump(c, &out, &err)) << err;
  return out;
}

// Made companions: named cle_ and the name without its article, of type
// TS, right after their reference (the identity attribute cle comes before
// them all); a reference's type may be given by number; a stated companion
// keeps its place and values; a stated pm_cle may give another name;
// pm_cle=- leaves a connector without one.
TEST(metadict_companions, MadeNamedAndPlacedByRule) {
  std::string text = dump_of(
      "COMP a\n"
      "ATTR a.le_b      pmtype=CONN_1\n"
      "ATTR a.la_c      pmtype=CONN_1\n"
      "ATTR a.l_e       pmtype=CONN_1\n"
      "ATTR a.cible     pmtype=#2\n"
      "ATTR a.lien      pmtype=CONN_1 pm_cle=-\n"
      "ATTR a.le_noeud_pere pmtype=CONN_1 pm_cle=a.cle_noeud_per\n"
      "ATTR a.cle_noeud_per numero=7\n"
      "ATTR a.n         pmtype=UINT\n"
      "ATTR a.cle_b     numero=9\n");
  auto has = [&](const std::string &line) {
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n---\n" << text;
  };
  // ATTR 0 is a.cle; TYPE[0] CONN_1, [1] CHOIX, [2] TS, [3] UINT. Each
  // companion names its reference back through pmconn_cle.
  has("  [0] pmcomp=COMP[0] pmcle=COMP[0] pmtype=TYPE[2] pmattr_uniq=ATTR_UNIQ[0] nom=\"cle\"");
  has("  [1] pmcomp=COMP[0] pm_cle=ATTR[12] pmtype=TYPE[0] pmattr_uniq=ATTR_UNIQ[1] nom=\"le_b\"");
  has("  [2] pmcomp=COMP[0] pm_cle=ATTR[3] pmtype=TYPE[0] pmattr_uniq=ATTR_UNIQ[2] nom=\"la_c\"");
  has("  [3] pmcomp=COMP[0] pmconn_cle=ATTR[2] pmtype=TYPE[2] pmattr_uniq=ATTR_UNIQ[3] nom=\"cle_c\"");
  has("  [4] pmcomp=COMP[0] pm_cle=ATTR[5] pmtype=TYPE[0] pmattr_uniq=ATTR_UNIQ[4] nom=\"l_e\"");
  has("  [5] pmcomp=COMP[0] pmconn_cle=ATTR[4] pmtype=TYPE[2] pmattr_uniq=ATTR_UNIQ[5] nom=\"cle_e\"");
  has("  [6] pmcomp=COMP[0] pm_cle=ATTR[7] pmtype=TYPE[1] pmattr_uniq=ATTR_UNIQ[6] nom=\"cible\"");
  has("  [7] pmcomp=COMP[0] pmconn_cle=ATTR[6] pmtype=TYPE[2] pmattr_uniq=ATTR_UNIQ[7] nom=\"cle_cible\"");
  has("  [8] pmcomp=COMP[0] pmtype=TYPE[0] pmattr_uniq=ATTR_UNIQ[8] nom=\"lien\"");
  has("  [9] pmcomp=COMP[0] pm_cle=ATTR[10] pmtype=TYPE[0] pmattr_uniq=ATTR_UNIQ[9] nom=\"le_noeud_pere\"");
  has("  [10] pmcomp=COMP[0] pmconn_cle=ATTR[9] pmtype=TYPE[2] pmattr_uniq=ATTR_UNIQ[10] nom=\"cle_noeud_per\" numero=7");
  has("  [11] pmcomp=COMP[0] pmtype=TYPE[3] pmattr_uniq=ATTR_UNIQ[11] nom=\"n\"");
  has("  [12] pmcomp=COMP[0] pmconn_cle=ATTR[1] pmtype=TYPE[2] pmattr_uniq=ATTR_UNIQ[12] nom=\"cle_b\" numero=9");
  has("table 1 ATTR: 13 x 128, 35 fields");
}

TEST(metadict_companions, InconsistentCompanionsRefused) {
  struct {
    std::string text, message;
  } cases[] = {
      {"COMP a\nATTR a.le_b pmtype=CONN_1\nATTR a.le_c pmtype=CONN_1\nATTR a.cle_b pmconn_cle=a.le_c\n",
       "s.mdd:4: pmconn_cle of a.cle_b is a.le_b, whose companion it is, by rule"},
      {"COMP a\nATTR a.n pmtype=UINT pm_cle=a.x\nATTR a.x pmtype=TS\n",
       "s.mdd:2: pm_cle of a.n: only a reference attribute (CONN_1, CHOIX) has a companion"},
      {"COMP a\nCOMP b\nATTR a.le_b pmtype=CONN_1 pm_cle=b.cle_b\nATTR b.cle_b\n",
       "s.mdd:3: pm_cle of a.le_b names b.cle_b: the companion is an attribute of the same relation"},
      {"COMP a\nATTR a.le_b pmtype=CONN_1\nATTR a.cle_b pmtype=UINT\n",
       "s.mdd:3: a.cle_b is the companion of a.le_b (s.mdd:2): its type is TS, not UINT"},
      {"COMP a\nATTR a.le_b pmtype=CONN_1 pm_cle=a.le_b\n",
       "s.mdd:2: a.le_b is the companion of a.le_b (s.mdd:2): its type is TS, not CONN_1"},
      {"COMP a\nATTR a.le_b pmtype=CONN_1\nATTR a.b pmtype=CHOIX pm_cle=a.cle_b\n",
       "s.mdd:3: a.cle_b is the companion of both a.le_b (s.mdd:2) and a.b"},
      {"COMP a\nATTR a.le_b pmtype=CONN_1 pm_cle=a.cle_x\n", "s.mdd:2: no ATTR named a.cle_x"},
  };
  for (auto &c : cases) {
    md_compiled out;
    std::vector<std::string> errors;
    EXPECT_FALSE(md_compile_texts({{"t.mdd", k_types}, {"s.mdd", c.text}}, &out, &errors)) << c.text;
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_EQ(errors[0], c.message) << c.text;
    EXPECT_TRUE(out.res.empty());
  }
}

}  // namespace
