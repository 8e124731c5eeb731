// Generate Common Items: the unique text of an attribute, the run's lookup
// against the walk, the report byte for byte in its three option sets,
// partial and complete runs, characteristics as sources, the project name
// as text, a cancelled file prompt, errors at every stage of a run, and
// the dialog driven by the keyboard and the mouse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/mm.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/tests/pages/uvo_page_fixture.h"
#include "dictionary/uvo_gen_items.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"

namespace uvo_pages {
namespace {

using namespace schema_col;

// ---- The unique text ---------------------------------------------------------------------

TEST(CommonItemUnique, TheTextTheCounterAndTheCuts) {
  // Both lengths sit close to the 240-character limit. A 250-character text is cut to 240, and if
  // that is taken, to 238 so that ".1" still fits. From a 238-character base, ".1" to ".9" reach
  // exactly 240, while ".10" would need 241, so the dot goes and "10" is added directly. In the
  // last row the cut at 240 ends on a blank, and trimming leaves 239.
  const std::string a238(238, 'A'), a250(250, 'B');
  struct row {
    const char *what;
    std::string text;
    std::set<std::string> taken;
    std::string written;
    bool extended;
  } rows[] = {
      {"free", "QTY", {}, "QTY", false},
      {"taken ignoring case", "QTY", {"qty"}, "QTY.1", true},
      {"the counter goes on", "QTY", {"QTY", "QTY.1", "QTY.2", "QTY.3", "QTY.4", "QTY.5", "QTY.6", "QTY.7", "QTY.8",
                                      "QTY.9"}, "QTY.10", true},
      {"too long: cut to 240", a250, {}, std::string(240, 'B'), false},
      {"cut and taken: 238, the extension, the counter", a250, {std::string(240, 'B')}, std::string(238, 'B') + ".1",
       true},
      {"a 239-character base loses its dot to two digits", a238,
       {a238, a238 + ".1", a238 + ".2", a238 + ".3", a238 + ".4", a238 + ".5", a238 + ".6", a238 + ".7", a238 + ".8",
        a238 + ".9"},
       a238 + "10", true},
      {"a cut ending in blanks is trimmed", std::string(239, 'C') + "  D", {}, std::string(239, 'C'), false},
  };
  for (const row &r : rows) {
    uvo_unique_attr rec;
    std::set<std::string> folded;
    for (const std::string &t : r.taken) {
      std::string up = t;
      // The cast to uint8_t keeps bytes above 127 from reaching toupper as negative values, for
      // which it is undefined.
      for (char &c : up) c = char(std::toupper(uint8_t(c)));
      folded.insert(up);
    }
    rec.is_free = [&](const std::string &t) {
      std::string up = t;
      for (char &c : up) c = char(std::toupper(uint8_t(c)));
      return !folded.count(up);
    };
    // Starts as the opposite of the expected flag, so a call that forgets to set it fails in both
    // directions.
    bool extended = !r.extended;
    EXPECT_EQ(uvo_item_unique_text(rec, r.text, &extended), r.written) << r.what;
    EXPECT_EQ(extended, r.extended) << r.what;
  }
}

TEST(CommonItemUnique, EveryCounterTakenWritesTheLastCandidate) {
  uvo_unique_attr rec;
  int asked = 0;
  // The count is positive from the first question on, so the answer is "taken" every time.
  rec.is_free = [&](const std::string &) { return ++asked < 0; };
  bool extended = false;
  EXPECT_EQ(uvo_item_unique_text(rec, "QTY", &extended), "QTY.9999");
  EXPECT_TRUE(extended);
  // One question for the plain text, then one for each counter from 1 to 9999. Unlike the coded
  // names, which fall back to the plain name, the last candidate is kept here.
  EXPECT_EQ(asked, 1 + 9999);
}

// ---- Runs on the project's dictionary --------------------------------------------------

class CommonItemsTest : public UvoPageTest {
 protected:
  // Each test gets its own temporary directory as the current one, so that a bare file name typed
  // in the prompt lands there and can be read back through dir_.
  void SetUp() override {
    UvoPageTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be tested here
    // before going on.
    if (HasFatalFailure()) return;
    // Must be taken before the directory changes: the screenshots go here, and TearDown returns
    // here.
    shots_ = std::filesystem::current_path();
    // mkdtemp writes the generated name into its argument, hence a local array and not a literal.
    char tmpl[] = "/tmp/uvo_items_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    _chdir(dir_.c_str());
    uvo_struct_resolve();
  }
  void TearDown() override {
    // The temporary directory is left before it is removed; the base fixture is torn down last.
    _chdrive(3);
    std::filesystem::current_path(shots_);
    std::filesystem::remove_all(dir_);
    UvoPageTest::TearDown();
  }

  // ORDER = {QTY (coded name "Q"), LINE = {QTY}}, QTY created first.
  void order() {
    commit([&] {
      bd_value s = structure("ORDER");
      qty_ = component(root_of(s), "QTY", UVO_CATEGORY_ELEMENT, 10);
      // Only the first QTY has a coded name. The tests use this to tell a copied coded name from
      // one that stays null, and a taken coded name from a taken name.
      symb_db::write_text(&qty_, uvo_ss.c_nom_code, "Q");
      bd_value line = component(root_of(s), "LINE", UVO_CATEGORY_STRUCTURE, 20);
      line_qty_ = component(node_of(line), "QTY", UVO_CATEGORY_ELEMENT, 10);
    });
  }
  // The answer to the report's file prompt: the name, then Enter.
  std::function<void()> answer(const char *name) {
    // Only the pointer is captured, so the text must live until the prompt is answered; the
    // callers pass literals.
    return [name] {
      HWND f = GetActiveWindow();
      dlg_set_text(f, 3, name);
      pf_harness_key(VK_RETURN);
    };
  }
  // Runs the command and answers its file prompt. The answer is queued first because the prompt
  // opens inside the run. A result of 1 is a completed run and 0 a cancelled prompt; -1 means that
  // the command returned nothing, for instance after an error.
  int16_t generate(const uvo_item_gen_options &o, int16_t kind = UVO_ITEMS_FROM_ELEMENTS,
                   const char *file = "report.txt") {
    uvo_item_gen_params p;
    p.project = project_;
    p.kind = kind;
    on_idle({answer(file)});
    int16_t result = -1;
    run([&] { result = uvo_item_gen_run_command(p, o); });
    return result;
  }
  std::string contents(const char *file = "report.txt") {
    // Binary mode keeps the CR LF pairs as they are in the file, which the byte comparison and
    // lines() rely on.
    std::ifstream in(dir_ + "/" + file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The report's lines (each ended by CR LF, which is checked).
  std::vector<std::string> lines(const char *file = "report.txt") {
    std::string all = contents(file);
    std::vector<std::string> out;
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      // EXPECT does not stop the function. Without this break, npos + 2 would wrap round to 1 and
      // the loop would start over near the beginning of the text.
      if (end == std::string::npos) break;
      out.push_back(all.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
  // Lists the project's common items whose occurrence state is 1, in link order. The tests index
  // the result, so they count on older items coming before newer ones.
  std::vector<bd_value> items() {
    std::vector<bd_value> out;
    for (const bd_value &i : mod_links(&project_, att("projet", "les_item_commun"))) {
      bd_value o = i;
      if (bd_occ_state(&o) == 1) out.push_back(i);
    }
    return out;
  }
  // A null reads as "NULL", so the tests can tell it from an empty text.
  std::string text(const bd_value &o, const char *relation, const char *attr) {
    bd_value v = symb_db::read(&o, att(relation, attr));
    return v.null1 ? "NULL" : mod_text_of(v);
  }
  std::string item_of(const bd_value &source) {
    mm_handle h = source.h1();
    // The relation is read from the source, so this works for components and characteristics
    // alike.
    const char *relation = sc_str(bd_occ_relation(&h), COMP::nom);
    bd_value i = symb_db::linked(&source, att(relation, "le_item_commun"));
    return i.null1 ? "none" : name_of(i);
  }
  static std::string date() {
    // The fixture's fixed clock (1 January 2000) in the default date
    // pattern of the test mode's WIN.INI.
    return "2000-01-01";
  }
  // Builds the fixed part of the report that precedes the first item line, without line ends. The
  // mode gets its indent here, whereas the constants passed as existing already carry theirs. A
  // report with no items equals this list exactly, which several tests use to show that a run did
  // nothing.
  std::vector<std::string> header(const char *mode, const char *existing, bool report_only = false,
                                  const char *title = "Common Items Generation using Data Elements",
                                  const char *column = "Linked Data Element", const char *project = "Project1") {
    std::vector<std::string> h = {title,
                                  "",
                                  std::string("Project: ") + project,
                                  "Date: " + date(),
                                  "Generation Options: ",
                                  std::string("          - ") + mode};
    // This option line stands between the mode and the rule for existing items; the expected order
    // matters because whole lists are compared.
    if (report_only) h.push_back("          - Generation report only");
    for (const char *l : {existing, "", "Abbreviations: ", "", "Ext N: an extension to the common item name is necessary",
                          "Ext CN: an extension to the common item coded name is necessary",
                          "Ext A: an extension to the common item alias is necessary", "", ""})
      h.push_back(l);
    h.push_back(std::string("Common Item\tGenerated?\t") + column);
    h.push_back("");
    return h;
  }
  static constexpr const char *kPartial = "Partial (keep current common item links)";
  static constexpr const char *kNewItem = "          - If common item already exists, generate a new common item";
  static constexpr const char *kLinkOnly = "          - If common item already exists, only make the link";

  std::filesystem::path shots_;
  std::string dir_;
  bd_value qty_{}, line_qty_{};
};

TEST_F(CommonItemsTest, ThePartialReportByteForByteAndOneUndo) {
  commit([&] { symb_db::write_text(&project_, att("projet", "nom"), "Project1"); });
  order();
  EXPECT_EQ(generate({}), 1);
  std::string expected;
  for (const std::string &l : header(kPartial, kNewItem)) expected += l + "\r\n";
  // Columns are separated by tabs. The second QTY finds its name taken by the item just made for
  // the first, so it becomes QTY.1 and is marked Ext N.
  expected += "QTY\tYes\tORDER/QTY\r\nQTY.1\tYes, Ext N:\tORDER/LINE/QTY\r\n";
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Generation completed. Please consult the generation report."}));

  std::vector<bd_value> made = items();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(name_of(made[0]), "QTY");
  EXPECT_EQ(text(made[0], "item_commun", "nom_code"), "Q");
  EXPECT_EQ(name_of(made[1]), "QTY.1");
  // LINE/QTY had no coded name, so its item has none either: a null source value gets no extension
  // and is not filled in.
  EXPECT_EQ(text(made[1], "item_commun", "nom_code"), "NULL");
  EXPECT_EQ(item_of(qty_), "QTY");
  EXPECT_EQ(item_of(line_qty_), "QTY.1");

  // One Undo takes the whole run back.
  run([] { bd_undo_handler(); });
  // Both the created items and the links from the sources must be gone, since the run wrote both.
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(item_of(qty_), "none");
  EXPECT_EQ(item_of(line_qty_), "none");
}

TEST_F(CommonItemsTest, ReportOnlyWritesEveryLineAndChangesNothing) {
  commit([&] { symb_db::write_text(&project_, att("projet", "nom"), "Project1"); });
  order();
  uvo_item_gen_options o;
  o.report_only = true;
  EXPECT_EQ(generate(o), 1);
  std::vector<std::string> expected = header(kPartial, kNewItem, true);
  expected.push_back("QTY\tYes\tORDER/QTY");
  // The second line still says QTY.1, so the lookup saw the first item although the run is rolled
  // back in the end.
  expected.push_back("QTY.1\tYes, Ext N:\tORDER/LINE/QTY");
  EXPECT_EQ(lines(), expected);
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(item_of(qty_), "none");
  EXPECT_FALSE(bd_can_undo()) << "a rolled back run leaves nothing to undo";
}

TEST_F(CommonItemsTest, LinkOnlyLinksTheSecondToTheFirstItem) {
  commit([&] { symb_db::write_text(&project_, att("projet", "nom"), "Project1"); });
  order();
  uvo_item_gen_options o;
  o.link_only = true;
  EXPECT_EQ(generate(o), 1);
  std::vector<std::string> expected = header(kPartial, kLinkOnly);
  expected.push_back("QTY\tYes\tORDER/QTY");
  // The empty middle column means that no item was generated; the source was linked to the QTY
  // item made one line earlier.
  expected.push_back("QTY\t\tORDER/LINE/QTY");
  EXPECT_EQ(lines(), expected);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(item_of(qty_), "QTY");
  EXPECT_EQ(item_of(line_qty_), "QTY");

  // Complete with link only: both are linked already, nothing changes
  // and no line is written.
  o.complete = true;
  // A separate file name keeps the first report from being mixed up with this one.
  EXPECT_EQ(generate(o, UVO_ITEMS_FROM_ELEMENTS, "again.txt"), 1);
  EXPECT_EQ(lines("again.txt"), header("Complete", kLinkOnly));
  EXPECT_EQ(items().size(), 1u);
}

TEST_F(CommonItemsTest, PartialSkipsLinkedSourcesAndCompleteMakesThemAgain) {
  order();
  EXPECT_EQ(generate({}), 1);
  ASSERT_EQ(items().size(), 2u);
  // Partial again: every source has its item.
  EXPECT_EQ(generate({}, UVO_ITEMS_FROM_ELEMENTS, "partial.txt"), 1);
  EXPECT_EQ(items().size(), 2u);
  // As many lines as the header alone, so no source was handled.
  EXPECT_EQ(lines("partial.txt").size(), header(kPartial, kNewItem).size());
  // Complete: new items beside the old ones, each source relinked.
  uvo_item_gen_options o;
  o.complete = true;
  EXPECT_EQ(generate(o, UVO_ITEMS_FROM_ELEMENTS, "complete.txt"), 1);
  std::vector<std::string> l = lines("complete.txt");
  ASSERT_GE(l.size(), 2u);
  // QTY and QTY.1 exist from the first run, so the counter goes on to 2. The coded name "Q" is
  // taken by the old item as well, which adds Ext CN.
  EXPECT_EQ(l[l.size() - 2], "QTY.2\tYes, Ext N:, Ext CN:\tORDER/QTY");
  // This source has no coded name, so just its name needs an extension.
  EXPECT_EQ(l[l.size() - 1], "QTY.3\tYes, Ext N:\tORDER/LINE/QTY");
  // Two old and two new items: a complete run relinks the sources but does not delete the items
  // they had.
  EXPECT_EQ(items().size(), 4u);
  EXPECT_EQ(item_of(qty_), "QTY.2");
  EXPECT_EQ(item_of(line_qty_), "QTY.3");
}

TEST_F(CommonItemsTest, NullsStayNullAndTakenCodedNamesGetTheirExtension) {
  bd_value d;
  commit([&] {
    bd_call_ajouter(&d, rel("domaine"));
    symb_db::write_text(&d, att("domaine", "nom"), "MONEY");
    symb_db::write_value(&d, att("domaine", "le_projet"), project_);
    // This item takes "Price" and "PRC" in another case than the source below, so both the name
    // and the coded name must be extended by the comparison that ignores case.
    bd_value old = item("Price");
    symb_db::write_text(&old, att("item_commun", "nom_code"), "PRC");
    bd_value s = structure("INVOICE");
    qty_ = component(root_of(s), "price", UVO_CATEGORY_ELEMENT, 10);
    symb_db::write_text(&qty_, uvo_ss.c_nom_code, "prc");
    symb_db::write_text(&qty_, uvo_ss.c_alias, "The price");
    symb_db::write_number(&qty_, uvo_ss.c_longueur, 12);
    line_qty_ = component(root_of(s), "TOTAL", UVO_CATEGORY_ELEMENT, 20);
    // TOTAL has a domain but no coded name and no alias, to show that a link is carried over while
    // nulls stay null.
    symb_db::write_value(&line_qty_, uvo_ss.c_domaine, d);
  });
  EXPECT_EQ(generate({}), 1);
  std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "price.1\tYes, Ext N:, Ext CN:\tINVOICE/price");
  EXPECT_EQ(l[l.size() - 1], "TOTAL\tYes\tINVOICE/TOTAL");
  std::vector<bd_value> made = items();
  // made[0] is the item that existed before the run; made[1] comes from price and made[2] from
  // TOTAL.
  ASSERT_EQ(made.size(), 3u);
  // The extension is added to the source's own spelling, not to that of the item it collides with.
  EXPECT_EQ(text(made[1], "item_commun", "nom_code"), "prc.1");
  EXPECT_EQ(text(made[1], "item_commun", "alias"), "The price");
  EXPECT_EQ(symb_db::read_number(&made[1], att("item_commun", "longueur")), 12);
  EXPECT_EQ(symb_db::linked(&made[2], att("item_commun", "le_domaine")).h1(), d.h1());
  EXPECT_EQ(text(made[2], "item_commun", "nom_code"), "NULL");
  EXPECT_EQ(text(made[2], "item_commun", "alias"), "NULL");
}

TEST_F(CommonItemsTest, CharacteristicsOfTheUsersOwnCategoriesOnly) {
  bd_value own, family;
  commit([&] {
    // Builds a category whose est_zelmorant flag decides whether the characteristics beneath it
    // are sources.
    auto category = [&](const char *name, bool zm) {
      bd_value c;
      bd_call_ajouter(&c, rel("categ_comp"));
      symb_db::write_text(&c, att("categ_comp", "nom"), name);
      symb_db::write_value(&c, att("categ_comp", "est_zelmorant"),
                           zm ? bd_std_values.bool_true : bd_std_values.bool_false);
      symb_db::write_value(&c, att("categ_comp", "le_projet"), project_);
      return c;
    };
    bd_value rep;
    bd_call_ajouter(&rep, rel("represent"));
    symb_db::write_text(&rep, att("represent", "nom"), "NONZM");
    symb_db::write_value(&rep, att("represent", "le_projet"), project_);
    auto comp = [&](const char *name, const bd_value &cat) {
      bd_value c;
      bd_call_ajouter(&c, rel("composante"));
      symb_db::write_value(&c, att("composante", "le_represent"), rep);
      symb_db::write_text(&c, att("composante", "nom"), name);
      symb_db::write_value(&c, att("composante", "le_categ_comp"), cat);
      symb_db::write_value(&c, att("composante", "le_projet"), project_);
      return c;
    };
    auto characteristic = [&](const char *name, const bd_value &component) {
      bd_value c;
      bd_call_ajouter(&c, rel("caract"));
      symb_db::write_text(&c, att("caract", "nom"), name);
      symb_db::write_value(&c, att("caract", "le_composante"), component);
      symb_db::write_value(&c, att("caract", "le_projet"), project_);
      return c;
    };
    // Two components that differ in the flag of their category: the one under "Forms" has it
    // false, the one under "Tables" true.
    bd_value mine = comp("Screen", category("Forms", false)), theirs = comp("Table", category("Tables", true));
    own = characteristic("Width", mine);
    family = characteristic("Rows", theirs);
  });
  // Asks for the sources directly, so a wrong selection shows up here before the report and the
  // links are compared.
  std::vector<bd_value> sources = uvo_item_gen_sources(&project_, UVO_ITEMS_FROM_CHARACTERISTICS);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].h1(), own.h1());

  EXPECT_EQ(generate({}, UVO_ITEMS_FROM_CHARACTERISTICS), 1);
  std::vector<std::string> expected =
      header(kPartial, kNewItem, false, "Common Items Generation using Non-ZM Characteristics", "Linked Characteristic");
  expected.push_back("Width\tYes\tScreen/Width");
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(item_of(own), "Width");
  // The characteristic under the flagged category is left without a link.
  EXPECT_EQ(item_of(family), "none");
}

TEST_F(CommonItemsTest, TheProjectsNameIsWrittenAsItStands) {
  // The $ and % would be altered or dropped if the name were used as a format pattern instead of
  // plain text.
  commit([&] { symb_db::write_text(&project_, att("projet", "nom"), "Cost$ 100%"); });
  order();
  EXPECT_EQ(generate({}), 1);
  std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[2], "Project: Cost$ 100%");
  EXPECT_EQ(items().size(), 2u) << "the run committed";
}

TEST_F(CommonItemsTest, ACancelledFilePromptChangesNothing) {
  order();
  uvo_item_gen_params p;
  p.project = project_;
  on_idle({[] { pf_harness_key(VK_ESCAPE); }});
  int16_t result = -1;
  run([&] { result = uvo_item_gen_run_command(p, {}); });
  // 0 tells a cancelled prompt from the initial -1 and from the 1 of a completed run.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(items().empty());
  EXPECT_TRUE(boxes_.empty());
  // Cancelling must not leave even an empty report file.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The process's descriptors open on files of the directory.
size_t open_descriptors(const std::string &dir) {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A descriptor may be closed between listing and reading it; the error code lets such an entry
    // be skipped without an exception.
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    // The slash after the directory keeps a neighbour whose name merely starts the same from
    // counting.
    if (!ec && target.rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

// An allocation failing anywhere in a run: the error reaches the caller,
// the data is as before, the cursor is back, the report file is closed;
// the next run works (and the fixture's leak check holds at the end).
TEST_F(CommonItemsTest, AFailureAnywhereInARunLeavesNothingBehind) {
  order();
  // A first run loads what the platform keeps open (fonts and the like).
  uvo_item_gen_options warm;
  // Report only, so the warm-up creates no items and the checks for an empty list below stay
  // valid.
  warm.report_only = true;
  EXPECT_EQ(generate(warm, UVO_ITEMS_FROM_ELEMENTS, "warm.txt"), 1);
  boxes_.clear();
  uvo_item_gen_params p;
  p.project = project_;
  HCURSOR before = 0;
  cursor_get(&before);
  const size_t fds = open_descriptors(dir_);
  EXPECT_EQ(fds, 0u);
  int failures = 0, mid_run = 0;
  bool done = false;
  // Round n makes the nth allocation fail, so the failure moves one step further each time until a
  // run gets through. The upper bound stops the loop if that never happens.
  for (uint32_t n = 1; n < 10000 && !done; ++n) {
    SCOPED_TRACE(n);
    on_idle({[n] {
      HWND f = GetActiveWindow();
      dlg_set_text(f, 3, ("failing" + std::to_string(n) + ".txt").c_str());
      // Armed after the prompt is filled in and just before Enter, so that opening the prompt is
      // not part of the count.
      mm_stress_fail_alloc(n);
      pf_harness_key(VK_RETURN);
    }});
    int16_t result = -1;
    err_code code = err_protect([&] { result = uvo_item_gen_run_command(p, {}); });
    // Switched off before the checks, which allocate memory themselves.
    mm_stress_fail_alloc(0);
    // Drops a step that the failed run may not have reached, so it cannot fire in the next round.
    pf_harness_on_idle(nullptr);
    // Whatever dialog the failure left is closed before the next round.
    while (HWND w = GetActiveWindow()) {
      if (w == desk_) break;
      fw_close_window(w);
      pf_harness_pump();
    }
    HCURSOR now = 0;
    cursor_get(&now);
    EXPECT_EQ(now, before);
    EXPECT_EQ(open_descriptors(dir_), fds) << "the report is closed";
    // Both conditions are needed: a run that raises no error but does not return 1 still counts as
    // a failure.
    if (code == 0 && result == 1) {
      done = true;
      break;
    }
    // The file name contains n, so finding the file shows that this very round got as far as
    // creating its report.
    ++failures;
    // A failure after the header: what was written stays in the file.
    if (std::filesystem::exists(dir_ + "/failing" + std::to_string(n) + ".txt")) ++mid_run;
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(item_of(qty_), "none");
  }
  EXPECT_TRUE(done);
  // Guards against an empty success: the loop must have met several failures, and at least one
  // after the file was created.
  EXPECT_GT(failures, 3);
  EXPECT_GT(mid_run, 0);
  boxes_.clear();
  EXPECT_EQ(generate({}, UVO_ITEMS_FROM_ELEMENTS, "after.txt"), 1);
  EXPECT_EQ(items().size(), 2u);
}

// The walk and the run's map give the same answers, also for what the
// running transaction created.
TEST_F(CommonItemsTest, TheLookupAnswersAsTheWalk) {
  const uint32_t nom = att("item_commun", "nom"), code = att("item_commun", "nom_code"),
                 role = att("projet", "les_item_commun");
  commit([&] {
    bd_value a = item("Quantity");
    symb_db::write_text(&a, code, "QTY");
    item("\xC9t\xE9");
    item("Price");
  });
  // Puts each question to the map and to the walk and requires the same answer; it does not say
  // which answer is right. The map is built anew on each call, so the second call takes in what
  // the open transaction has added.
  auto compare = [&](const std::vector<std::pair<uint32_t, std::string>> &queries) {
    uvo_item_lookup lookup(project_, role, {nom, code});
    for (const auto &[attr, t] : queries) {
      // The value is given the attribute's own type, because the walk takes a typed value where
      // the map takes plain text.
      bd_value v = bd_value_text(sc32(attr, ATTR::pmtype), t.c_str()), found;
      EXPECT_EQ(lookup.is_free(attr, t), uvo_item_attr_is_free(attr, &project_, role, &v) == 1) << t;
      bd_value mapped = lookup.find(attr, t);
      int16_t walked = uvo_find_by_attr(attr, &project_, role, &v, &found);
      EXPECT_EQ(!mapped.null1, walked == 1) << t;
      // When both find something it must be the same occurrence, not merely some match.
      if (walked && !mapped.null1) {
        EXPECT_EQ(mapped.h1(), found.h1()) << t;
      }
      bd_value_data_release(&v);
    }
  };
  // The queries vary case, accents and a trailing blank, ask for texts that do not exist, and look
  // for a name under the coded name attribute, where it must not be mixed up.
  const std::vector<std::pair<uint32_t, std::string>> queries = {
      {nom, "quantity"}, {nom, "QUANTITY"}, {nom, "ete"}, {nom, "Ete "}, {nom, "Price"}, {nom, "New"},
      {code, "qty"},     {code, "Quantity"}, {code, "NEW1"}};
  compare(queries);
  run([&] {
    bd_tx_begin();
    bd_value n = item("New");
    // Written in lower case while the query asks for "NEW1", so case is also tested on uncommitted
    // data.
    symb_db::write_text(&n, code, "new1");
    compare(queries);
    // The map and the walk are compared while the new item exists, and then it is discarded.
    bd_tx_rollback();
  });
}

// ---- The dialog ----------------------------------------------------------------------------

TEST_F(CommonItemsTest, TheDialogShowsItsKindAndRunsWhatItsButtonsChose) {
  commit([&] { symb_db::write_text(&project_, att("projet", "nom"), "Project1"); });
  order();
  struct shown {
    // -1 shows that note() never ran, as 0 and 1 are real answers.
    int16_t title0 = -1, title1 = -1, hidden = -1, partial = -1, report = -1, new_item = -1;
  } seen;
  auto note = [&](HWND d) {
    seen.title0 = dlg_is_item_shown(d, 13);
    seen.title1 = dlg_is_item_shown(d, 10);
    // The sum is 0 only when all three items are hidden.
    seen.hidden = int16_t(dlg_is_item_shown(d, 14) + dlg_is_item_shown(d, 15) + dlg_is_item_shown(d, 16));
    dlg_get_check(d, 5, &seen.partial);
    dlg_get_check(d, 6, &seen.report);
    dlg_get_check(d, 9, &seen.new_item);
  };
  // Characteristics: the title of kind 1; Cancel closes without a run.
  on_idle({[&] {
    HWND d = GetActiveWindow();
    note(d);
    // The full path is needed because the current directory is the temporary one, which TearDown
    // deletes.
    pf_harness_save_png(d, (shots_ / "dict_common_items_characteristics.png").c_str());
    pf_harness_click_client(dlg_item(d, 2), 5, 5);
  }});
  run([&] { uvo_common_items(&project_, UVO_ITEMS_FROM_CHARACTERISTICS); });
  EXPECT_EQ(seen.title0, 0);
  EXPECT_EQ(seen.title1, 1);
  EXPECT_EQ(seen.hidden, 0);
  EXPECT_EQ(seen.partial, 1);
  EXPECT_EQ(seen.report, 0);
  EXPECT_EQ(seen.new_item, 1);
  EXPECT_TRUE(boxes_.empty());

  // Data elements: Complete, report only and link only by clicks, Enter
  // generates; the file prompt is cancelled first (the dialog stays),
  // then answered.
  bool still_open = false;
  // Each entry is one step for whichever window is active by then: set the options and press
  // Enter, cancel the file prompt, press Enter again in the dialog, and answer the second prompt.
  // The order must follow the windows as they open.
  on_idle({[&] {
             HWND d = GetActiveWindow();
             note(d);
             pf_harness_save_png(d, (shots_ / "dict_common_items_elements.png").c_str());
             pf_harness_click_client(dlg_item(d, 4), 3, 3);
             pf_harness_click_client(dlg_item(d, 6), 3, 3);
             pf_harness_click_client(dlg_item(d, 8), 3, 3);
             pf_harness_key(VK_RETURN);
           },
           [] { pf_harness_key(VK_ESCAPE); },
           [&] {
             HWND d = GetActiveWindow();
             // Item 13 belongs to the generation dialog, so finding it shows that the active
             // window is that dialog again.
             still_open = dlg_item(d, 13) != 0;
             pf_harness_key(VK_RETURN);
           },
           answer("dialog.txt")});
  run([&] { uvo_common_items(&project_, UVO_ITEMS_FROM_ELEMENTS); });
  EXPECT_EQ(seen.title0, 1);
  EXPECT_EQ(seen.title1, 0);
  EXPECT_TRUE(still_open) << "a cancelled prompt leaves the dialog open";
  // The options chosen before the cancelled prompt still apply to the second attempt, since they
  // are not clicked again.
  std::vector<std::string> expected = header("Complete", kLinkOnly, true);
  expected.push_back("QTY\tYes\tORDER/QTY");
  expected.push_back("QTY\t\tORDER/LINE/QTY");
  EXPECT_EQ(lines("dialog.txt"), expected);
  EXPECT_TRUE(items().empty()) << "report only";
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Generation completed. Please consult the generation report."}));
  EXPECT_FALSE(fw_find_kind(2)) << "the dialog closed";
}

}  // namespace
}  // namespace uvo_pages
