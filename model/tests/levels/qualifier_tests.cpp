// Qualifiers and resources: a new model's twenty default qualifiers and
// their order, none for a model without a diagram; attaching to the
// represented object (twice is refused, a flow symbol's goes to the flow),
// clearing in every diagram, an icon change redrawing the carriers; the
// resource links' order, model and display flag.
#include <gtest/gtest.h>

#include <functional>

#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_run.h"
#include "model/mod_qualifier.h"
#include "model/mod_resource.h"
#include "model/tests/levels/levels_fixture.h"
#include "notation/symb_db.h"
#include "notation/symb_place.h"
#include "platform/harness.h"
#include "platform/user.h"

namespace levels_test {
namespace {

class QualifierTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    answer_ = 4;
  }
  // Runs the body in the editor's first idle turn on the new model's
  // window, then closes the editor.
  void with_model(const std::function<void(diag_context_hold &, HWND)> &body) {
    on_idle({[&] {
      auto w = open_documents();
      ASSERT_EQ(w.size(), 1u);
      {
        diag_context_hold c(w[0].second);
        err_code code = err_protect([&] { body(c, w[0].first); });
        EXPECT_EQ(code, 0) << std::hex << code;
      }
      PostMessage(fw_desktop, WM_CLOSE, 0, 0);
    }});
    app_run();
  }
};

bd_value qualifier_named(const bd_value &model, const char *name) {
  for (const bd_value &q : all(model, "repres_zelmor", "les_qualificatif"))
    if (txt(q, "qualificatif", "nom") == name) return q;
  return bd_value_occ(0);
}

TEST_F(QualifierTest, ANewModelHasTheTwentyDefaultQualifiersInOrder) {
  std::vector<std::string> rows, available;
  size_t other_model = 99;
  with_model([&](diag_context_hold &c, HWND) {
    for (const bd_value &q : all(c.get()->root, "repres_zelmor", "les_qualificatif"))
      rows.push_back(txt(q, "qualificatif", "nom") + "|" + txt(q, "qualificatif", "id") + "|" +
                     std::to_string(num(q, "qualificatif", "est_dispon")) + "|" +
                     std::to_string(num(q, "qualificatif", "no_icon")) + "|" +
                     std::to_string(num(q, "qualificatif", "sequence")));
    bd_value model = c.get()->root;
    for (const mod_qualifier_entry &e : mod_qualifiers_available(&model))
      available.push_back(txt(e.qualifier, "qualificatif", "nom"));
    // A model without a diagram (a repository's copy) gets none.
    bd_value bare, owner;
    bd_value project = c.get()->project;
    bd_tx_begin();
    bd_call_ajouter(&owner, rel("represent"));
    bd_value name = bd_value_text(symb_db::type_of(att("represent", "nom")), "Copy");
    bd_call_modifier(&owner, att("represent", "nom"), &name);
    bd_call_modifier(&owner, att("represent", "le_projet"), &project);
    bd_call_ajouter(&bare, rel("repres_zelmor"));
    bd_call_modifier(&bare, att("repres_zelmor", "le_represent"), &owner);
    bd_call_modifier(&bare, att("repres_zelmor", "le_projet"), &project);
    bd_tx_end();
    other_model = all(bare, "repres_zelmor", "les_qualificatif").size();
  });
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Control|ctrl|1|0|10",       "Information|info|1|1|20", "Energy|en|1|3|30",
                      "Matter|mat|1|4|40",         "To be verified|to ver|1|19|50", "Verified|verif|1|20|60",
                      "Refused|ref|1|22|70",       "Conflicting|conf|1|24|80", "Air|air|1|10|90",
                      "Sea|sea|1|11|100",          "Land|land|1|51|110",       "Telephone|tel|1|12|120",
                      "Mail|mail|1|13|130",        "Oral|oral|1|15|140",       "Written|writ|1|16|150",
                      "Fax|fax|1|17|160",          "Audit|aud|0|9|170",        "Verification|ver|0|7|180",
                      "Test|test|0|6|190",         "Decision|dec|0|5|200"}));
  EXPECT_EQ(available.size(), 16u);
  if (!available.empty()) {
    EXPECT_EQ(available.front(), "Control");
    EXPECT_EQ(available.back(), "Fax");
  }
  EXPECT_EQ(other_model, 0u);
}

// Attachments go to the represented object with its model; a second
// attachment of the same qualifier is refused; a flow symbol's qualifier is
// the flow's; clearing one symbol of a process clears the process (every
// symbol of it); a qualifier's icon change redraws its carriers' zones.
TEST_F(QualifierTest, AttachmentsBelongToTheObject) {
  int16_t first = -1, second = -1, on_flow = -1;
  size_t store_attachments = 0, flow_attachments = 0, process_before = 0, process_after = 0;
  bool model_set = false, redrawn = false, quiet = false;
  with_model([&](diag_context_hold &c, HWND window) {
    draw_story(c.get());
    const bd_value model = c.get()->root, d = c.get()->diagram;
    bd_value control = qualifier_named(model, "Control"), energy = qualifier_named(model, "Energy");
    bd_value fax = qualifier_named(model, "Fax");
    bd_value store_rep = shown_in(d, "rg_depot")[0].role;
    bd_value flow_rep = shown_in(d, "rg_flux")[0].role;
    first = mod_qualifier_attach(&energy, &store_rep);
    second = mod_qualifier_attach(&energy, &store_rep);
    bd_value store = one(store_rep, "rg_depot", "le_depot");
    auto attachments = all(store, "depot", "les_qual_depot");
    store_attachments = attachments.size();
    model_set = !attachments.empty() && same(one(attachments[0], "qual_depot", "le_repres_zelmor"), model);
    on_flow = mod_qualifier_attach(&control, &flow_rep);
    flow_attachments = all(one(flow_rep, "rg_flux", "le_flux"), "flux", "les_qual_flux").size();
    // Process 1 shown twice; cleared through one symbol.
    bd_value p1 = process_named(model, "1");
    bd_tx_begin();
    symb_place_process(&p1, c.get()->self, nullptr, nullptr, nullptr, nullptr);
    bd_tx_end();
    auto symbols = all(p1, "processus", "les_rg_proc");
    ASSERT_EQ(symbols.size(), 2u);
    mod_qualifier_attach(&control, &symbols[0]);
    mod_qualifier_attach(&energy, &symbols[1]);
    process_before = all(p1, "processus", "les_qual_proc").size();
    mod_qualifiers_clear(&symbols[1]);
    process_after = all(p1, "processus", "les_qual_proc").size();
    // Energy's icon changes: the store's zone is drawn again; Fax, carried
    // by nothing, redraws nothing in the drawing window.
    pf_harness_pump();
    ValidateRect(window, nullptr);
    auto set_icon = [](bd_value q, uint16_t icon) {
      bd_value v = bd_value_u16(symb_db::type_of(att("qualificatif", "no_icon")), icon);
      bd_tx_begin();
      bd_call_modifier(&q, att("qualificatif", "no_icon"), &v);
      bd_tx_end();
    };
    set_icon(fax, 30);
    RECT u{};
    quiet = !GetUpdateRect(window, &u, FALSE);
    ValidateRect(window, nullptr);
    set_icon(energy, 31);
    redrawn = GetUpdateRect(window, &u, FALSE) != 0;
  });
  EXPECT_EQ(first, 0);
  EXPECT_NE(second, 0);
  EXPECT_EQ(store_attachments, 1u);
  EXPECT_TRUE(model_set);
  EXPECT_EQ(on_flow, 0);
  EXPECT_EQ(flow_attachments, 1u);
  EXPECT_EQ(process_before, 2u);
  EXPECT_EQ(process_after, 0u);
  EXPECT_TRUE(quiet);
  EXPECT_TRUE(redrawn);
}

// Three resources dropped on a process: sequences 10, 20, 30, each shown;
// a link made without a model or display flag gets the process's model
// and is shown; the resource class answers 1 to the start only.
TEST_F(QualifierTest, ResourceLinksAreOrderedAndShown) {
  std::vector<std::string> links;
  bool bare_model = false;
  int bare_shown = -1;
  with_model([&](diag_context_hold &c, HWND) {
    tool_at(c.get(), 2009, {4000, -5000});
    const bd_value model = c.get()->root;
    bd_value p1 = process_named(model, "1");
    std::vector<bd_value> resources;
    bd_tx_begin();
    for (const char *name : {"Clerk", "Printer", "Ledger", "Van"}) {
      bd_value r;
      bd_call_ajouter(&r, rel("ressource"));
      bd_value n = bd_value_text(symb_db::type_of(att("ressource", "nom")), name);
      bd_call_modifier(&r, att("ressource", "nom"), &n);
      bd_call_modifier(&r, att("ressource", "le_repres_zelmor"), const_cast<bd_value *>(&model));
      resources.push_back(r);
    }
    bd_tx_end();
    for (int i = 0; i < 3; ++i) mod_resource_link(&resources[size_t(i)], &p1);
    for (const bd_value &l : all(p1, "processus", "les_ress_proc"))
      links.push_back(txt(one(l, "ress_proc", "le_ressource"), "ressource", "nom") + "|" +
                      std::to_string(num(l, "ress_proc", "sequence")) + "|" +
                      std::to_string(num(l, "ress_proc", "affichage")) + "|" +
                      (same(one(l, "ress_proc", "le_repres_zelmor"), model) ? "model" : "none"));
    bd_value bare;
    bd_tx_begin();
    bd_call_ajouter(&bare, rel("ress_proc"));
    bd_call_modifier(&bare, att("ress_proc", "le_ressource"), &resources[3]);
    bd_call_modifier(&bare, att("ress_proc", "le_processus"), &p1);
    bd_tx_end();
    bare_model = same(one(bare, "ress_proc", "le_repres_zelmor"), model);
    bare_shown = num(bare, "ress_proc", "affichage");
    links.push_back(std::to_string(num(bare, "ress_proc", "sequence")));
  });
  EXPECT_EQ(links, (std::vector<std::string>{"Clerk|10|1|model", "Printer|20|1|model", "Ledger|30|1|model", "40"}));
  EXPECT_TRUE(bare_model);
  EXPECT_EQ(bare_shown, 1);
  diag_action start{DIAG_ACT_INIT}, stop{DIAG_ACT_CLOSE}, other{DIAG_ACT_DRAW};
  EXPECT_EQ(obj_ressource(nullptr, &start), 1);
  EXPECT_EQ(obj_ressource(nullptr, &stop), 0);
  EXPECT_EQ(obj_ressource(nullptr, &other), 0);
}

}  // namespace
}  // namespace levels_test
