// Report parameters: the contents built from the data flow schema, the
// defaults, the parameter file's bytes, its round trip and the refusal of
// damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/fic.h"
#include "base/tab.h"
#include "db/modfile.h"
#include "db/schema_access.h"
#include "framework/fw_shell.h"
#include "transfer/fuzz/params_entry.h"
#include "transfer/rpt_params.h"
#include "transfer/tests/common/rpt_fixture.h"

using namespace rpt_test;
using namespace schema_col;

namespace {

std::vector<std::string> g_boxes;
int16_t record_box(const char *, const char *text, int16_t, int16_t, int16_t) {
  g_boxes.push_back(text);
  return 1;
}
void record_file_box(const char *text) { g_boxes.push_back(text); }

// A file's length-prefixed strings; what cannot be split is left out.
std::vector<std::string> pstrings(const std::vector<uint8_t> &b) {
  std::vector<std::string> v;
  for (size_t at = 0; at < b.size();) {
    size_t n = b[at];
    if (at + 1 + n > b.size()) break;
    v.emplace_back(reinterpret_cast<const char *>(&b[at + 1]), n);
    at += 1 + n;
  }
  return v;
}

std::vector<uint8_t> join(const std::vector<std::string> &v) {
  std::vector<uint8_t> b;
  for (const std::string &s : v) {
    std::vector<uint8_t> p = pstr(s);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

class ParamsTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    g_boxes.clear();
    modfile_box_proc = record_box;
    fic_error_box = record_file_box;
  }
  void TearDown() override {
    for (mm_handle h : records_) err_protect([&] { rpt_params_clear_texts(h, 1); });
    modfile_box_proc = fw_message_box;
    fic_error_box = nullptr;
    fic_set_fault_hook(nullptr);
    ReportTest::TearDown();
  }
  mm_handle make(int32_t unit = RPT_UNIT_INCH) {
    mm_handle h = 0;
    EXPECT_EQ(err_protect([&] { rpt_params_create(0, root_, instance_, unit, &h); }), 0);
    records_.push_back(h);
    return h;
  }
  err_code write(mm_handle h, const std::string &path) {
    fic_ref f = fic_new(path.c_str());
    err_code c = err_protect([&] { rpt_params_write(h, &f); });
    fic_free(&f);
    return c;
  }
  int16_t read(mm_handle h, const std::string &path) {
    fic_ref f = fic_new(path.c_str());
    int16_t r = -1;
    EXPECT_EQ(err_protect([&] { r = rpt_params_read_file(&f, h); }), 0);
    fic_free(&f);
    return r;
  }
  // The concept entry of a relation, and its descriptors.
  rpt_concept entry(mm_handle h, const char *relation, int32_t *at = nullptr) {
    rpt_params p = rpt_get(h);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (c.comp == rel(relation)) {
        if (at) *at = i;
        return c;
      }
    }
    ADD_FAILURE() << "no entry for " << relation;
    return {};
  }
  std::vector<rpt_descriptor> descriptors(const rpt_concept &c) {
    std::vector<rpt_descriptor> v(size_t(tab_count(c.descriptors)));
    if (!v.empty()) tab_read(c.descriptors, 0, v.data(), int32_t(v.size()));
    return v;
  }
  std::vector<mm_handle> records_;
};

// "kind name [via link] order" of every descriptor.
std::string describe(const std::vector<rpt_descriptor> &ds) {
  std::string s;
  for (const rpt_descriptor &d : ds) {
    s += std::to_string(d.kind) + " ";
    if (d.kind == RPT_K_USER) s += static_cast<const char *>(mm_deref(d.field_name, 0));
    else s += sc_str(d.attr, ATTR::nom);
    if (d.link) s += std::string(" via ") + sc_str(d.link, ATTR::nom);
    s += " " + std::to_string(d.order);
    if (d.subcols) {
      s += " [";
      for (int32_t i = 0, n = tab_count(d.subcols); i < n; ++i) {
        rpt_subcol sc;
        tab_read(d.subcols, i, &sc, 1);
        s += std::string(i ? " " : "") + sc_str(sc.attr, ATTR::nom) + ":" + std::to_string(sc.width);
      }
      s += "]";
    }
    s += "\n";
  }
  return s;
}

TEST_F(ParamsTest, DescriptorsFollowTheSchemasReportedAttributesByKind) {
  mm_handle h = make();
  // Written from relations.mdd and schema_texts.rc: the reported attributes
  // in report order; a single link whose reverse direction has an
  // attribute is kind 2 with the linked concept's identifying key (its
  // references to the project and the model left out).
  EXPECT_EQ(describe(descriptors(entry(h, "depot"))),
            "1 nom 20\n1 id 30\n1 alias 40\n1 nom_code 50\n1 notice 60\n1 volume 70\n"
            "1 date_creation 80\n1 date_modif 90\n2 le_structure 100 [nom:100]\n"
            "2 le_repres_zelmor 180 [cle_represent:100]\n");
  std::string proc = describe(descriptors(entry(h, "processus")));
  EXPECT_NE(proc.find("1 nom 60\n1 alias 70\n"), std::string::npos) << proc;
  EXPECT_NE(proc.find("1 notice 90\n"), std::string::npos) << proc;
  // Multi-valued links: one sub-column per entry of their lists, sorted by
  // the lists' orders, a single link among them with its own sub-columns.
  EXPECT_NE(proc.find("2 le_processus_parent 140 [id_num_hier:100]\n"
                      "3 les_processus_enfant 160 [id_alpha_hier:30 nom:70]\n"),
            std::string::npos)
      << proc;
  EXPECT_NE(proc.find("3 les_qual_proc 270 [le_qualificatif:50 debit:25 unite_debit:25]\n2 le_repres_zelmor 300"),
            std::string::npos)
      << proc;
  for (const rpt_descriptor &d : descriptors(entry(h, "processus")))
    if (d.kind == RPT_K_MULTI && std::strcmp(sc_str(d.attr, ATTR::nom), "les_qual_proc") == 0) {
      rpt_subcol first;
      tab_read(d.subcols, 0, &first, 1);
      EXPECT_EQ(first.kind, RPT_K_LINK);
      EXPECT_NE(first.subcols, 0u);
    }
  // The data structure tree and the common item of a substructure.
  EXPECT_NE(describe(descriptors(entry(h, "structure"))).find("7 le_noeud_struct"), std::string::npos);
  EXPECT_NE(describe(descriptors(entry(h, "sous_struct"))).find("6 le_item_commun"), std::string::npos);
  // Defaults: concepts new page only, descriptors printed.
  rpt_concept c = entry(h, "processus");
  EXPECT_EQ(c.flags & ~RPT_C_AVAILABLE, RPT_C_NEW_PAGE);
  EXPECT_EQ(c.order, 250);
  for (const rpt_descriptor &d : descriptors(c)) {
    EXPECT_EQ(d.flags, RPT_D_PRINTED);
    EXPECT_STREQ(d.label_font.face, "Helv");
    EXPECT_EQ(d.label_font.style, GFX_FONT_BOLD);
    EXPECT_EQ(d.value_font.style, 0);
  }
}

TEST_F(ParamsTest, UserFieldsAreDescriptorsOfTheirConceptsAndTheConceptsTheirRolesReach) {
  bd_value priority, owner_field, other;
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              priority = user_field("Priority", sc32(rel("processus"), COMP::numero));
              owner_field = user_field("Owner", sc32(rel("noeud_struct"), COMP::numero));
              bd_tx_end();
            }),
            0);
  mm_handle h = make();
  // Last, not placed, printed; a node's field also on the structures and
  // components whose node it is, read through the link to it.
  std::string proc = describe(descriptors(entry(h, "processus")));
  EXPECT_NE(proc.find("2 le_repres_zelmor 300 [cle_represent:100]\n4 Priority 9999\n"), std::string::npos) << proc;
  EXPECT_NE(describe(descriptors(entry(h, "noeud_struct"))).find("4 Owner 9999\n"), std::string::npos);
  EXPECT_NE(describe(descriptors(entry(h, "structure"))).find("4 Owner via le_noeud_struct 9999\n"),
            std::string::npos);
  EXPECT_NE(describe(descriptors(entry(h, "sous_struct"))).find("4 Owner via le_noeud_struct 9999\n"),
            std::string::npos);
  EXPECT_EQ(describe(descriptors(entry(h, "depot"))).find("4 "), std::string::npos);
  // Saved and read back by name.
  rpt_concept c = entry(h, "processus");
  std::vector<rpt_descriptor> ds = descriptors(c);
  ds.back().flags = RPT_D_NEW_PAGE;
  tab_write(c.descriptors, 0, ds.data(), int32_t(ds.size()));
  std::string path = dir() + "/fields.ZOK";
  ASSERT_EQ(write(h, path), 0);
  mm_handle back = make();
  ASSERT_EQ(read(back, path), 1);
  EXPECT_EQ(descriptors(entry(back, "processus")).back().flags, RPT_D_NEW_PAGE);
  // Renamed, removed, and a new field of the project while the record lives.
  ASSERT_EQ(err_protect([&] {
              bd_tx_begin();
              set(priority, att("caracter_cplt", "nom"), text_for(att("caracter_cplt", "nom"), "Urgency"));
              other = user_field("Cost", sc32(rel("depot"), COMP::numero));
              bd_tx_end();
              rpt_user_field_renamed(h, priority);
              rpt_user_field_removed(h, owner_field.h1());
              rpt_user_field_added(h, other);
            }),
            0);
  EXPECT_NE(describe(descriptors(entry(h, "processus"))).find("4 Urgency 9999\n"), std::string::npos);
  EXPECT_EQ(describe(descriptors(entry(h, "structure"))).find("Owner"), std::string::npos);
  EXPECT_EQ(describe(descriptors(entry(h, "noeud_struct"))).find("Owner"), std::string::npos);
  EXPECT_NE(describe(descriptors(entry(h, "depot"))).find("4 Cost 9999\n"), std::string::npos);
}

TEST_F(ParamsTest, ScopesCountTheSelectionRecords) {
  mm_handle h = make();
  rpt_params p = rpt_get(h);
  // Counted directly from the schema's records.
  uint16_t expected[3] = {};
  uint32_t rg = rel("rep_graphique"), est = att("rep_graphique", "est_select");
  uint32_t pr = rel("projet"), cle = att("projet", "cle");
  const schema_table_desc &td = sc_arena().desc[T_COMP];
  for (uint32_t i = 0; i < td.count; ++i) {
    uint32_t comp = td.first + i * td.size;
    bool s1 = false, s2 = false;
    for (uint32_t s : sc_list(comp, COMP::ppmdepart)) {
      s1 |= sc32(s, SELECTION::pmarrive) == rg && sc32(s, SELECTION::pmchemin) == est;
      s2 |= sc32(s, SELECTION::pmarrive) == pr && sc32(s, SELECTION::pmchemin) == cle;
    }
    expected[0] += sc16(comp, COMP::rapporter) != 0;
    expected[1] += s1;
    expected[2] += s2;
  }
  for (int s = 0; s < 3; ++s) EXPECT_EQ(p.scopes[s].count, expected[s]) << "scope " << s;
  EXPECT_GT(expected[1], 0);
  EXPECT_STREQ(p.scopes[1].name, "The graphic window");
  // Action 2 puts the available concepts first, by order.
  rpt_scope_run(h, 1, 2);
  std::vector<rpt_concept> all(size_t(tab_count(p.concepts)));
  tab_read(p.concepts, 0, all.data(), int32_t(all.size()));
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ((all[i].flags & RPT_C_AVAILABLE) != 0, i < expected[1]) << i;
  for (size_t i = 1; i < expected[1]; ++i) EXPECT_LE(all[i - 1].order, all[i].order);
}

TEST_F(ParamsTest, DefaultFileHeadIsByteExactInInchesAndCentimetres) {
  for (int32_t unit : {RPT_UNIT_INCH, RPT_UNIT_CM}) {
    mm_handle h = make(unit);
    std::string path = dir() + "/head" + std::to_string(unit) + ".ZOK";
    ASSERT_EQ(write(h, path), 0);
    std::vector<uint8_t> want;
    std::string m = unit == RPT_UNIT_INCH ? "0.5" : "1.27";
    for (const char *s : {"ZAV", "2.1", "PARAM RAPPORT", "2.1", "WIN", "1", "Report Parameters", "cr", "cd",
                          "Helv 8 2", "Helv 8 2", "Helv 8 0"}) {
      std::vector<uint8_t> p = pstr(s);
      want.insert(want.end(), p.begin(), p.end());
    }
    for (std::string s : {m, m, m, m, std::string("0"), std::string("0"), std::string("80"), std::string("0")}) {
      std::vector<uint8_t> p = pstr(s);
      want.insert(want.end(), p.begin(), p.end());
    }
    std::vector<uint8_t> got = file_bytes(path);
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(want.size())), want);
    EXPECT_EQ(rpt_get(h).flags, 0) << "saving clears modified and never saved";
  }
  // The process entry: numero, "Pr." off, "N.P." on, "Col." off, then each
  // descriptor's kind, numero, no link, the two fonts, "N.P." off, "Pr." on.
  std::vector<std::string> s = pstrings(file_bytes(dir() + "/head2.ZOK"));
  auto it = std::find(s.begin() + 21, s.end(), "41600");
  ASSERT_NE(it, s.end());
  std::vector<std::string> want = {"41600", "0", "1", "0", "16"};
  for (const char *d : {"1 41602", "1 41603", "1 41604", "1 41605", "1 41606", "1 41607", "1 41608", "1 41609",
                        "1 41610", "1 41611", "1 41612", "1 41642", "2 41613", "3 41615", "3 41626", "2 41629"}) {
    std::string k(d, 1), n(d + 2);
    for (const std::string &v : {k, n, std::string("0"), std::string("Helv 8 2"), std::string("Helv 8 0"),
                                 std::string("0"), std::string("1")})
      want.push_back(v);
  }
  EXPECT_EQ(std::vector<std::string>(it, it + long(want.size())), want);
}

TEST_F(ParamsTest, SavedAndOpenedParametersComeBackWhole) {
  mm_handle h = make(RPT_UNIT_CM);
  // Edits: margins, numbers, flags, scope, a printed concept moved first
  // with its descriptors reordered and a font changed.
  rpt_params p = rpt_get(h);
  p.top = 2.5f;
  p.left = 0.25f;
  p.first_page = 5;
  p.line_width = 60;
  p.carriage_return = 1;
  p.header_page = 1;
  p.scope = 1;
  rpt_put(h, p);
  rpt_scope_run(h, 1, 2);
  int32_t at = 0;
  rpt_concept c = entry(h, "depot", &at);
  c.flags = RPT_C_PRINTED | RPT_C_TABLE | RPT_C_AVAILABLE;
  std::vector<rpt_descriptor> ds = descriptors(c);
  std::swap(ds[0], ds[5]);
  ds[1].flags = RPT_D_NEW_PAGE;
  std::strcpy(ds[2].value_font.face, "Courier");
  ds[2].value_font.size = 12;
  ds[2].value_font.style = GFX_FONT_ITALIC;
  tab_write(c.descriptors, 0, ds.data(), int32_t(ds.size()));
  tab_delete(p.concepts, at, 1);
  tab_insert(p.concepts, 0, &c, 1);
  rpt_scope_run(h, 1, 3);
  std::string a = dir() + "/a.ZOK", b = dir() + "/b.ZOK";
  ASSERT_EQ(write(h, a), 0);
  // Another record with the defaults reads it back.
  mm_handle other = make(RPT_UNIT_CM);
  ASSERT_EQ(read(other, a), 1);
  EXPECT_TRUE(g_boxes.empty());
  rpt_scope_run(other, 1, 2);
  rpt_scope_run(h, 1, 2);
  ASSERT_EQ(write(other, b), 0);
  EXPECT_EQ(file_bytes(a), file_bytes(b));
  rpt_concept back = entry(other, "depot", &at);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(back.flags, RPT_C_PRINTED | RPT_C_TABLE | RPT_C_AVAILABLE);
  std::vector<rpt_descriptor> bd = descriptors(back);
  ASSERT_EQ(bd.size(), ds.size());
  for (size_t i = 0; i < bd.size(); ++i) EXPECT_EQ(bd[i].attr, ds[i].attr) << i;
  EXPECT_EQ(bd[1].flags, RPT_D_NEW_PAGE);
  EXPECT_STREQ(bd[2].value_font.face, "Courier");
  EXPECT_EQ(bd[2].value_font.size, 12);
  EXPECT_EQ(bd[2].value_font.style, GFX_FONT_ITALIC);
  rpt_params q = rpt_get(other);
  EXPECT_FLOAT_EQ(q.top, 2.5f);
  EXPECT_FLOAT_EQ(q.left, 0.25f);
  EXPECT_FLOAT_EQ(q.bottom, 1.27f);
  EXPECT_EQ(q.first_page, 5);
  EXPECT_EQ(q.line_width, 60);
  EXPECT_EQ(q.carriage_return, 1);
  EXPECT_EQ(q.header_page, 1);
  EXPECT_EQ(q.scope, 1);
  EXPECT_EQ(q.flags, 0);
  char name[64] = {};
  chaine_to_str(name, &q.file_name);
  EXPECT_STREQ(name, "a.ZOK");
  // Default Parameters after an open: the defaults again, never saved.
  rpt_params_defaults(other);
  EXPECT_EQ(rpt_get(other).flags, RPT_F_NEVER_SAVED);
  EXPECT_EQ(entry(other, "depot").flags & ~RPT_C_AVAILABLE, RPT_C_NEW_PAGE);
}

TEST_F(ParamsTest, UnknownConceptsAndAttributesAreSkippedAndAbsentConceptsComeLast) {
  mm_handle h = make();
  std::string path = dir() + "/u.ZOK";
  ASSERT_EQ(write(h, path), 0);
  std::vector<std::string> s = pstrings(file_bytes(path));
  // A file of three concepts: one unknown (with a descriptor), the store
  // printed with an unknown attribute before its name, the process.
  std::vector<std::string> body(s.begin(), s.begin() + 20);
  auto desc = [](const std::string &numero) {
    return std::vector<std::string>{"1", numero, "0", "Helv 8 2", "Helv 8 0", "0", "1"};
  };
  body.push_back("3");
  for (const char *v : {"99999", "1", "0", "0", "1"}) body.push_back(v);
  for (const std::string &v : desc("40602")) body.push_back(v);
  for (const char *v : {"40600", "1", "0", "1", "2"}) body.push_back(v);
  for (const std::string &v : desc("99999")) body.push_back(v);
  for (const std::string &v : desc("40607")) body.push_back(v);
  for (const char *v : {"41600", "1", "0", "0", "0"}) body.push_back(v);
  write_bytes(path, join(body));
  ASSERT_EQ(read(h, path), 1);
  EXPECT_TRUE(g_boxes.empty());
  rpt_scope_run(h, 0, 2);
  int32_t at = 0;
  rpt_concept store = entry(h, "depot", &at);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(store.flags & ~RPT_C_AVAILABLE, RPT_C_PRINTED | RPT_C_TABLE);
  std::vector<rpt_descriptor> ds = descriptors(store);
  EXPECT_STREQ(sc_str(ds[0].attr, ATTR::nom), "volume") << "the stored one first";
  EXPECT_EQ(ds[0].flags, RPT_D_PRINTED);
  EXPECT_STREQ(sc_str(ds[1].attr, ATTR::nom), "nom") << "then the others in their former order";
  EXPECT_EQ(ds[1].flags, 0) << "not printed";
  entry(h, "processus", &at);
  EXPECT_EQ(at, 1);
  // Every other concept: not printed, after the file's.
  rpt_params p = rpt_get(h);
  for (int32_t i = 2, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    EXPECT_EQ(c.flags & RPT_C_PRINTED, 0);
  }
}

TEST_F(ParamsTest, FilesOfAnotherKindAreRefusedWithTheKindMessage) {
  mm_handle h = make();
  std::string before = rpt_params_dump(h);
  struct kind_case {
    const char *kind, *release;
    const char *message;
  } cases[] = {{"MODEL", "2.1", "This file does not belong to ZELMORANT-ZAV"},
               {"PARAM TRANSFERT", "2.1.1", "This file does not belong to ZELMORANT-ZAV"}};
  for (const kind_case &k : cases) {
    std::string path = dir() + "/other";
    std::vector<uint8_t> b;
    for (const char *s : {"ZAV", k.release, k.kind, "2.1", "WIN", "1"}) {
      std::vector<uint8_t> p = pstr(s);
      b.insert(b.end(), p.begin(), p.end());
    }
    write_bytes(path, b);
    g_boxes.clear();
    EXPECT_EQ(read(h, path), 0) << k.kind;
    ASSERT_EQ(g_boxes.size(), 1u) << k.kind;
    EXPECT_EQ(g_boxes[0], k.message);
    EXPECT_EQ(rpt_params_dump(h), before);
  }
}

// The damaged-file mend: a body read whole and checked before anything is
// applied, so that every damaged file gives one message and leaves the
// record as it was.
TEST_F(ParamsTest, DamagedFilesLeaveTheRecordAsItWas) {
  mm_handle h = make();
  std::string path = dir() + "/d.ZOK";
  {
    // A record with edits, saved: the damaged files are made from it.
    rpt_params p = rpt_get(h);
    p.first_page = 3;
    rpt_put(h, p);
  }
  ASSERT_EQ(write(h, path), 0);
  const std::vector<uint8_t> good = file_bytes(path);
  rpt_params_defaults(h);
  const std::string before = rpt_params_dump(h);
  const std::vector<std::string> strings = pstrings(good);
  const size_t head = join(std::vector<std::string>(strings.begin(), strings.begin() + 5)).size();
  auto expect_refused = [&](const std::vector<uint8_t> &bytes, const std::string &what) {
    write_bytes(path, bytes);
    g_boxes.clear();
    EXPECT_EQ(read(h, path), 0) << what;
    ASSERT_EQ(g_boxes.size(), 1u) << what;
    EXPECT_EQ(g_boxes[0], "This file is corrupted.") << what;
    EXPECT_EQ(rpt_params_dump(h), before) << what;
  };
  // Cut at every byte of the main values and the first entries, then at
  // every 37th byte and before the last one.
  for (size_t n = head; n < good.size(); n += n < head + 1500 || n + 1 == good.size() ? 1 : 37)
    expect_refused(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), "cut at " + std::to_string(n));
  // Values their types refuse, by position among the strings.
  std::vector<std::string> s = pstrings(good);
  size_t first_desc = 0;  // the first descriptor's kind
  for (size_t i = 21; i < s.size(); i += 5 + 7 * size_t(std::stoul(s[i + 4])))
    if (s[i + 4] != "0") {
      first_desc = i + 5;
      break;
    }
  ASSERT_GT(first_desc, 0u);
  struct bad {
    size_t index;
    const char *value;
  } bads[] = {{5, "x"},          {5, "70000"},   {9, "Helv8"},      {10, "Helv 8"}, {11, "Helv x 0"},
              {12, "abc"},       {13, "1e99"},   {16, "2"},         {18, "-1"},     {19, "3"},
              {20, "999999"},    {20, "-2"},     {21, "x"},         {22, "yes"},    {first_desc - 1, "99999"},
              {first_desc, "8"}, {first_desc, "0"}, {first_desc + 1, "a"}, {first_desc + 3, ""},
              {first_desc + 6, "11"}};
  for (const bad &b : bads) {
    std::vector<std::string> m = s;
    m[b.index] = b.value;
    expect_refused(join(m), "string " + std::to_string(b.index) + " = '" + b.value + "'");
  }
}

// A corpus of random damage: whatever the bytes, the reader answers 1 or
// 0 with one message, and leaves no handle behind (the fixture checks).
TEST_F(ParamsTest, RandomlyDamagedFilesNeverCrashTheReader) {
  mm_handle h = make();
  std::string path = dir() + "/r.ZOK";
  ASSERT_EQ(write(h, path), 0);
  const std::vector<uint8_t> good = file_bytes(path);
  std::mt19937 rng(30);
  int refused = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> b = good;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = 30 + rng() % (b.size() - 30);
      switch (rng() % 3) {
        case 0: b[at] = uint8_t(rng()); break;
        case 1: b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 1 + rng() % 20))); break;
        default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
      }
      if (b.size() <= 31) break;
    }
    write_bytes(path, b);
    g_boxes.clear();
    int16_t r = read(h, path);
    EXPECT_EQ(g_boxes.size(), r ? 0u : 1u);
    refused += r == 0;
  }
  EXPECT_GT(refused, 0);
}

TEST_F(ParamsTest, AFailedSaveLeavesTheOldFileAndNoScratchFile) {
  mm_handle h = make();
  std::string path = dir() + "/s.ZOK";
  ASSERT_EQ(write(h, path), 0);
  const std::vector<uint8_t> old = file_bytes(path);
  rpt_params p = rpt_get(h);
  p.first_page = 9;
  p.flags = RPT_F_MODIFIED;
  rpt_put(h, p);
  // The rename that would replace the target fails, then a write.
  for (fic_call failing : {fic_call::rename, fic_call::write}) {
    static fic_call g_failing;
    g_failing = failing;
    fic_set_fault_hook([](fic_call call, const char *) { return call == g_failing ? ENOSPC : 0; });
    EXPECT_NE(write(h, path), 0);
    fic_set_fault_hook(nullptr);
    EXPECT_EQ(file_bytes(path), old);
    EXPECT_EQ(rpt_get(h).flags, RPT_F_MODIFIED);
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no scratch file left";
  }
  // A read-only target is refused before anything is written.
  ::chmod(path.c_str(), 0444);
  if (::access(path.c_str(), W_OK) != 0) {
    EXPECT_EQ(write(h, path), FIC_ERR_ACCESS);
    EXPECT_EQ(file_bytes(path), old);
  }
  ::chmod(path.c_str(), 0644);
}

}  // namespace

// The fuzz target's corpus (transfer/fuzz/corpus/params/) read again
// through its entry function: an input that once found a fault stays
// mended. The seeds are read (a default file in inches and in
// centimetres, with unknown concepts and attributes) or refused (cut,
// empty).
TEST_F(ParamsTest, TheFuzzCorpusReplaysWithoutAFinding) {
  std::vector<std::filesystem::path> files;
  for (auto &e : std::filesystem::directory_iterator(std::filesystem::path(ZAV_SOURCE_DIR) / "transfer/fuzz/corpus/params"))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto &path : files) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rpt_fuzz::params_input(dir() + "/input.ZOK", b.data(), b.size(), root_, instance_), 0) << path;
  }
  // The inch seed is read whole: the store printed as a table first.
  mm_handle h = make();
  ASSERT_EQ(read(h, std::string(ZAV_SOURCE_DIR) + "/transfer/fuzz/corpus/params/inch"), 1);
  rpt_concept store = entry(h, "depot");
  EXPECT_EQ(store.flags & (RPT_C_PRINTED | RPT_C_TABLE), RPT_C_PRINTED | RPT_C_TABLE);
  EXPECT_EQ(store.order, 1);
}

