// Every page of every screen opens on the fixture model: its caption, the
// controls its records name (each of the class its field type needs), the
// dialog within 640 x 480 pixels, its controls inside it and apart, every
// static text within its control; a screenshot of each page is saved
// under screens-pages/ with an index page (index.html) that shows them
// with their screens, templates and captions. Then the screens' records
// against the names and numbers that the program's handlers, menus and
// classes rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "base/err.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_shell.h"
#include "model/app_func.h"
#include "model/tests/screens/content_fixture.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "screens/ecran.h"
#include "screens/fld_api.h"
#include "screens/fld_link.h"

namespace app_test {
namespace {

using namespace schema_col;

// The window class a control of each item type must have.
const char *class_for(int16_t type) {
  switch (type) {
    case 0: case 23: return "Button";
    case 3: case 17: return "Static";
    case 5: case 32: return "Edit";
    case 18: return "ListBox";
    case 21: return "POPUP";
    // A one-entry choice is a value popup (rebound to one at every load).
    case 6: return "POPUP";
    case 28: return "DESSIN";
    default: return "?";
  }
}

std::string text_of(HWND w) {
  char buf[256] = {};
  GetWindowText(w, buf, sizeof buf);
  return buf;
}

std::string class_of(HWND w) {
  char buf[64] = {};
  GetClassName(w, buf, sizeof buf);
  return buf;
}

// A child's rectangle in its dialog's client coordinates.
RECT child_rect(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// A text as HTML shows it (markup characters escaped).
std::string html_text(const std::string &t) {
  std::string out;
  for (char c : t) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool contains(const RECT &outer, const RECT &inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}
bool overlap(const RECT &a, const RECT &b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The given pages: template, screen, handler and caption.
struct given_page {
  uint16_t template_id;
  const char *screen, *handler, *caption;
};
const given_page k_given_pages[] = {
    {12000, "e1diagrammes", "p1_diagrammes_exe", "Diagrams"},
    {12010, "e27modele", "p27_description_exe", "Model Description"},
    {12062, "e3depot", "p3_flux_exe", "Input/Output Flows of a Store"},
    {12063, "e3depot", "p3_qualifs_exe", "Qualifiers Linked to a Store"},
    {12082, "e8entite_externe", "p8_flux_exe", "Input/Output Flows of an External Entity"},
    {12083, "e8entite_externe", "p8_qualifs_exe", "Qualifiers Linked to an External Entity"},
    {12093, "e10flux", "p10_qualifs_exe", "Qualifiers Linked to a Flow"},
    {12100, "e21processuss", "p21_processus_exe", "Processes"},
    {12101, "e11processus", "p11_desc_proc_exe", "Process Description"},
    {12102, "e11processus", "p11_flux_exe", "Input/Output Flows of a Process"},
    {12103, "e11processus", "p11_ressources_exe", "Resources Linked to a Process"},
    {12104, "e11processus", "p11_qualifs_exe", "Qualifiers Linked to a Process"},
    {12105, "e11processus", "p11_proc_enfant_exe", "Child Processes of a Process"},
    {12106, "e11processus", "p11_proc_present_exe", "Processes Present in a Process"},
    {12110, "e11processus", "p11_proc_ou_pres_exe", "Process Presences in Processes"},
    {12070, "e5qualificatifs", "p5_qualifs_exe", "Qualifiers"},
    {12071, "e6qualificatif", "p6_flux_exe", "Flows Linked to a Qualifier"},
    {12072, "e6qualificatif", "p6_processus_exe", "Processes Linked to a Qualifier"},
    {12073, "e6qualificatif", "p6_depots_exe", "Stores Linked to a Qualifier"},
    {12074, "e6qualificatif", "p6_ent_ext_exe", "External Entities Linked to a Qualifier"},
    {12122, "e18ressource", "p18_processus_exe", "Processes Linked to a Resource"},
    {12140, "eaxu_composante", "p133dep_lie_exec", "Stores Linked to a Component"},
    {12150, "eaxu_categ_corresp", "p134comp_dep_exec", "Correspondence Category Component-Store Links"},
    {8281, "eaxu_structure", "p8281_struc_exec", "Data Structure Description"},
    {8285, "eaxu_structure", "p8285_struc_exec", "Data Structure Composition"},
    {8361, "eaxu_sous_struct", "p8361_s_str_exec", ""},
    {8340, "e59projet", "p8340_projet_exec", "Project Description"},
    {8331, "eaxu_composante", "p8331_comp_desc_exec", "Component Description"},
    {8335, "eaxu_composante", "p8335_comp_exec", "Component Characteristics"},
    {4000, "eccs_caracter_cplt", "cc_definition_exec", ""},
    {4000, "eccx_caracter_cplt", "cc_def_xxx_exec", ""},
};

class ContentWalkTest : public ContentTest {};

TEST_F(ContentWalkTest, EveryPageOpensWithItsControlsInPlace) {
  std::filesystem::create_directories("screens-pages");
  std::map<std::pair<uint16_t, std::string>, const given_page *> given;
  for (const given_page &g : k_given_pages) given[{g.template_id, g.screen}] = &g;
  std::set<std::pair<uint16_t, std::string>> seen_given;
  unsigned pages = 0;
  // The index page a person reads the screenshots through: one row per
  // page, in table order, with its screen, template and caption.
  std::ofstream index("screens-pages/index.html", std::ios::trunc);
  index << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Screen pages</title></head><body>\n"
        << "<table border=\"1\" cellpadding=\"4\">\n<tr><th>screen</th><th>template</th><th>caption</th><th>page</th></tr>\n";
  for (uint32_t screen : screens()) {
    std::string sname = name_of(screen, T_ECRAN);
    for (uint32_t page : sc_list(screen, ECRAN::ppmpage)) {
      uint16_t tid = sc16(page, PAGE::no_ressource);
      SCOPED_TRACE(sname + " " + std::to_string(tid));
      mm_handle h = open_page(screen, page);
      ASSERT_NE(h, 0u);
      HWND d = dialog_of(h, page);
      ASSERT_NE(d, HWND(0)) << "the page did not open";
      ++pages;
      // The caption: the template's (or the page's title template), its
      // markers replaced.
      std::string caption = text_of(d);
      EXPECT_FALSE(caption.empty());
      EXPECT_EQ(caption.find('^'), std::string::npos) << caption;
      if (auto g = given.find({tid, sname}); g != given.end()) {
        seen_given.insert({tid, sname});
        EXPECT_EQ(caption.rfind(g->second->caption, 0), 0u) << caption;
        EXPECT_STREQ(app_function_table[sc32(page, PAGE::pmexec) >> 16].name, g->second->handler);
      }
      // Every control the page's records name, of its type's class.
      std::set<uint16_t> ids;
      for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
        uint16_t id = sc16(item, ITEM::no_item);
        int16_t type = sc_i16(item, ITEM::type);
        HWND c = GetDlgItem(d, id);
        ASSERT_NE(c, HWND(0)) << "no control " << id;
        EXPECT_EQ(class_of(c), class_for(type)) << "control " << id << " type " << type;
        ids.insert(id);
        // A field read through a link shows the linked occurrence's name
        // (the fixture links every reference).
        uint32_t field = type == 5 ? sc32(sc32(item, ITEM::pm), BOITE::pmelement) : 0;
        if (field && sc_list(field, ELEMENT::ppmch_int_tab).count) {
          EXPECT_FALSE(text_of(c).empty()) << "the linked value of control " << id << " is not shown";
        }
      }
      // Geometry: the frame fits 640 x 480; controls lie inside the
      // client area; visible controls do not overlap, but for a label
      // inside an edit (a read-only view of the same value) and
      // zero-height column markers; static texts fit their controls.
      RECT wr{}, cr{};
      GetWindowRect(d, &wr);
      GetClientRect(d, &cr);
      EXPECT_LE(wr.right - wr.left, 640);
      EXPECT_LE(wr.bottom - wr.top, 480);
      std::vector<std::pair<HWND, RECT>> shown;
      for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r = child_rect(d, c);
        EXPECT_TRUE(contains(cr, r)) << "control " << GetDlgCtrlID(c) << " lies outside the page";
        if (!IsWindowVisible(c) || r.bottom <= r.top) continue;
        for (auto &[o, orr] : shown) {
          if (!overlap(r, orr)) continue;
          bool label_in_edit = (class_of(c) == "Static" && class_of(o) == "Edit" && contains(orr, r)) ||
                               (class_of(o) == "Static" && class_of(c) == "Edit" && contains(r, orr));
          // A frame: a static without text around the controls it groups.
          bool framed = (class_of(c) == "Static" && text_of(c).empty() && contains(r, orr)) ||
                        (class_of(o) == "Static" && text_of(o).empty() && contains(orr, r));
          EXPECT_TRUE(label_in_edit || framed)
              << "controls " << GetDlgCtrlID(c) << " and " << GetDlgCtrlID(o) << " overlap";
        }
        shown.push_back({c, r});
        if (class_of(c) == "Static") {
          std::string t = text_of(c);
          HDC dc = GetDC(c);
          HFONT font = HFONT(SendMessage(c, WM_GETFONT, 0, 0));
          HGDIOBJ old = font ? SelectObject(dc, font) : 0;
          SIZE sz{};
          GetTextExtentPoint(dc, t.c_str(), int(t.size()), &sz);
          if (old) SelectObject(dc, old);
          ReleaseDC(c, dc);
          EXPECT_LE(sz.cx, r.right - r.left) << "the text \"" << t << "\" of " << GetDlgCtrlID(c) << " is cut";
        }
      }
      std::string png = std::to_string(tid) + "-" + sname + ".png";
      pf_harness_save_png(d, ("screens-pages/" + png).c_str());
      index << "<tr><td>" << sname << "</td><td>" << tid << "</td><td>" << html_text(caption) << "</td><td><img src=\""
            << png << "\" alt=\"" << png << "\"></td></tr>\n";
      close_all(h);
    }
  }
  index << "</table>\n</body></html>\n";
  EXPECT_TRUE(index.flush()) << "the index page was not written";
  EXPECT_GT(pages, 0u);
  for (const given_page &g : k_given_pages) EXPECT_TRUE(seen_given.count({g.template_id, g.screen})) << g.template_id;
}

// The 43 screens: pages, groups and key concept.
struct screen_row {
  const char *name;
  unsigned pages, groups;
  const char *key;
};
const screen_row k_screens[] = {
    {"e1diagrammes", 1, 3, "repres_zelmor"},         {"e2depots", 1, 2, "repres_zelmor"},
    {"e3depot", 7, 11, "depot"},                     {"e22lien_qualificatif", 2, 1, "qual_depot"},
    {"e5qualificatifs", 1, 2, "repres_zelmor"},      {"e6qualificatif", 6, 9, "qualificatif"},
    {"e7entites_externes", 1, 2, "repres_zelmor"},   {"e8entite_externe", 6, 6, "entite_extern"},
    {"e23lien_qualificatif", 2, 1, "qual_ent_ext"},  {"e10flux", 5, 7, "flux"},
    {"e11processus", 12, 14, "processus"},           {"e47caracteristique", 2, 3, "caract"},
    {"e46categories_de_cor", 1, 2, "projet"},        {"eaxu_categ_corresp", 3, 6, "categ_corresp"},
    {"e27modele", 3, 2, "represent"},                {"e25lien_qualificatif", 2, 1, "qual_flux"},
    {"e17ressources", 1, 2, "repres_zelmor"},        {"e18ressource", 4, 3, "ressource"},
    {"e24lien_qualificatif", 2, 1, "qual_proc"},     {"e20fluxs", 1, 2, "repres_zelmor"},
    {"e21processuss", 1, 2, "repres_zelmor"},        {"e44categories_de_com", 1, 2, "projet"},
    {"e43categorie_de_comp", 3, 3, "categ_comp"},    {"e42domaines", 1, 3, "projet"},
    {"e41domaine", 8, 9, "domaine"},                 {"e40items_communs", 1, 3, "projet"},
    {"eaxu_item_commun", 5, 7, "item_commun"},       {"e38caracteristiques", 1, 4, "projet"},
    {"eaxu_representations", 1, 2, "projet"},        {"e49representation", 4, 3, "represent"},
    {"eccs_caracter_cplt", 1, 2, "projet"},          {"ecc_caracter_cplt", 3, 2, "caracter_cplt"},
    {"e52structures_de_don", 1, 2, "projet"},        {"eaxu_structure", 6, 6, "structure"},
    {"e54types_de_base", 1, 2, "projet"},            {"e55type_de_base", 4, 2, "type_base"},
    {"e56composantes", 1, 4, "projet"},              {"eaxu_composante", 4, 9, "composante"},
    {"eaxu_sous_struct", 3, 5, "sous_struct"},       {"e59projet", 3, 1, "projet"},
    {"e62lien_composante_d", 1, 1, "comp_depot"},    {"eccx_caracter_cplt", 1, 2, "projet"},
    {"e64lien_ressource_pr", 2, 1, "ress_proc"},
};

std::string string_of(uint16_t id) {
  char buf[256] = {};
  return LoadString(PF_PROGRAM_INSTANCE, id, buf, sizeof buf) > 0 ? std::string(buf) : std::string("<none>");
}

// Each screen has its place's page and group counts and key concept, one
// key group with card_min 1, and every text its records name.
TEST_F(ContentWalkTest, ScreensHaveTheirCountsKeysAndTexts) {
  std::map<std::string, const screen_row *> rows;
  for (const screen_row &r : k_screens) rows[r.name] = &r;
  std::vector<uint32_t> all = screens();
  EXPECT_EQ(all.size(), std::size(k_screens));
  for (uint32_t screen : all) {
    std::string name = name_of(screen, T_ECRAN);
    SCOPED_TRACE(name);
    auto r = rows.find(name);
    ASSERT_NE(r, rows.end()) << "a screen of no known name";
    EXPECT_EQ(sc_list(screen, ECRAN::ppmpage).count, r->second->pages);
    EXPECT_EQ(sc_list(screen, ECRAN::ppmtable).count, r->second->groups);
    EXPECT_EQ(sc32(screen, ECRAN::categorie), 0xFFFFFFFFu);
    unsigned keys = 0;
    for (uint32_t g : sc_list(screen, ECRAN::ppmtable))
      if (sc16(g, TABLE::primaire)) {
        ++keys;
        EXPECT_EQ(sc16(g, TABLE::card_min), 1u);
        EXPECT_EQ(name_of(sc32(g, TABLE::pmcomp), T_COMP), r->second->key);
      }
    EXPECT_EQ(keys, 1u);
    for (uint32_t page : sc_list(screen, ECRAN::ppmpage)) {
      // A values page's concept takes user defined fields: it is marked
      // so and its values link is a target of the values' choice.
      uint16_t tid = sc16(page, PAGE::no_ressource);
      if (tid == 4010 || tid == 4011) {
        uint32_t comp = sc32(key_group(screen), TABLE::pmcomp);
        EXPECT_TRUE(sc16(comp, COMP::is_ch_usager)) << name_of(comp, T_COMP);
        uint32_t values = schema_relation_attr_by_name(comp, "les_val_car_cplt");
        if (name_of(comp, T_COMP) == "projet") values = schema_relation_attr_by_name(comp, "les_val_car_cplt_cc");
        ASSERT_NE(values, 0u) << name_of(comp, T_COMP);
        uint32_t dir = sc32(values, ATTR::pmdir);
        EXPECT_NE(sc32(dir, DIR::pmcoll_dir), 0u) << name_of(comp, T_COMP);
        EXPECT_NE(sc32(dir, DIR::pmval_pos), 0u) << name_of(comp, T_COMP);
      }
      if (uint16_t t = sc16(page, PAGE::no_titre)) {
        EXPECT_NE(string_of(t), "<none>");
      }
    }
  }
  std::vector<uint32_t> entries, fields;
  schema_table_ptrs(schema_current_handle(), T_POPUP_ITEM, &entries);
  for (uint32_t e : entries)
    if (uint16_t t = sc16(e, POPUP_ITEM::no_texte)) {
      EXPECT_NE(string_of(t), "<none>") << t;
    }
  schema_table_ptrs(schema_current_handle(), T_ELEMENT, &fields);
  unsigned valid = 0;
  for (uint32_t f : fields) {
    if (int16_t t = sc_i16(f, ELEMENT::no_val_def)) {
      EXPECT_EQ(string_of(uint16_t(t)), "0");
    }
    if ((sc32(f, ELEMENT::pmvalid_car) >> 16) == 111) ++valid;
  }
  // proc_id_valid_car on the process identifiers that a user types.
  EXPECT_EQ(valid, 4u);
  // The one page with a title template of its own: the process comment.
  unsigned titled = 0;
  std::vector<uint32_t> pages;
  schema_table_ptrs(schema_current_handle(), T_PAGE, &pages);
  for (uint32_t p : pages)
    if (sc16(p, PAGE::no_titre)) {
      ++titled;
      EXPECT_EQ(sc16(p, PAGE::no_titre), 15072u);
    }
  EXPECT_EQ(titled, 1u);
  EXPECT_EQ(string_of(15072), "Comment");
}

// What the diagrams' classes and the process handlers rely on: the first
// page of each object screen, its comment page (the last page with a
// template in 6000..6010), the process popup's twelve entries in order
// (their positions are the ids the handler greys), and the flow lists on
// le_choix_bout1.
TEST_F(ContentWalkTest, ObjectScreensOpenWhereTheDiagramsExpect) {
  struct row {
    const char *screen;
    uint16_t first, comment;
  };
  for (const row &r : {row{"e3depot", 12061, 6000}, row{"e8entite_externe", 12081, 6000}, row{"e10flux", 12091, 6000},
                       row{"e11processus", 12101, 6000}, row{"e27modele", 12010, 6000}}) {
    SCOPED_TRACE(r.screen);
    uint32_t screen = 0;
    for (uint32_t s : screens())
      if (name_of(s, T_ECRAN) == r.screen) screen = s;
    ASSERT_NE(screen, 0u);
    sc_list_view pages = sc_list(screen, ECRAN::ppmpage);
    EXPECT_EQ(sc16(pages[0], PAGE::no_ressource), r.first);
    uint16_t comment = 0;
    for (uint32_t p : pages)
      if (uint16_t t = sc16(p, PAGE::no_ressource); t >= 6000 && t <= 6010) comment = t;
    EXPECT_EQ(comment, r.comment);
  }
  const char *const k_process_entries[] = {
      "Description",       "Input/Output Flows", "Linked Resources",          "Linked Qualifiers",
      "Child Processes",   "Processes Present",  "Stores Present",            "External Entities Present",
      "Child Flows",       "Presences in Processes", "Comment",              "User Defined Fields Values"};
  // The popup of each process page and the row popups of 12100, 12106
  // and 12110: the twelve entries first (their ids are what the handlers
  // grey); a page popup then has a separator and the cascades of related
  // screens, each entry opening another instance.
  struct popup_at {
    uint16_t page, control;
    bool cascades;
  };
  unsigned checked = 0;
  for (popup_at at : {popup_at{12101, 19, true}, {12102, 21, true}, {12103, 25, true}, {12104, 24, true},
                      {12106, 12, true}, {12106, 8, false}, {12110, 13, true}, {12110, 8, false},
                      {12100, 12, false}}) {
    SCOPED_TRACE(std::to_string(at.page) + "/" + std::to_string(at.control));
    std::vector<uint32_t> pages;
    schema_table_ptrs(schema_current_handle(), T_PAGE, &pages);
    for (uint32_t p : pages) {
      if (sc16(p, PAGE::no_ressource) != at.page) continue;
      for (uint32_t item : sc_list(p, PAGE::ppmitem)) {
        if (sc16(item, ITEM::no_item) != at.control) continue;
        ASSERT_EQ(sc_i16(item, ITEM::type), 21);
        uint32_t popup = sc32(item, ITEM::pm);
        sc_list_view entries = sc_list(popup, POPUP::ppmpopup_item);
        if (at.cascades) {
          ASSERT_GT(entries.count, 13u);
          EXPECT_EQ(sc32(entries[12], POPUP_ITEM::pmpage), 0u) << "no separator after the twelve entries";
          for (unsigned i = 13; i < entries.count; ++i)
            EXPECT_NE(sc32(entries[i], POPUP_ITEM::pmtable_dst), 0u) << "entry " << i << " opens no other instance";
        } else {
          ASSERT_EQ(entries.count, 12u);
        }
        for (unsigned i = 0; i < 12; ++i) {
          EXPECT_EQ(string_of(sc16(entries[i], POPUP_ITEM::no_texte)), k_process_entries[i]);
          uint32_t target = sc32(entries[i], POPUP_ITEM::pmpage);
          EXPECT_EQ(name_of(sc32(target, PAGE::pmecran), T_ECRAN), "e11processus");
          EXPECT_EQ(sc_list(sc32(target, PAGE::pmecran), ECRAN::ppmpage)[i], target);
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 9u);
  unsigned flow_lists = 0;
  std::vector<uint32_t> fields;
  schema_table_ptrs(schema_current_handle(), T_ELEMENT, &fields);
  for (uint32_t f : fields) {
    uint32_t a = sc32(f, ELEMENT::pmattr);
    if (sc_i16(f, ELEMENT::type) != 18 || !a || std::strcmp(sc_str(a, ATTR::nom), "le_choix_bout1")) continue;
    std::string g = name_of(sc32(f, ELEMENT::pmtable), T_TABLE);
    EXPECT_TRUE(g == "t3flux" || g == "t8flux" || g == "t11flux") << g;
    ++flow_lists;
  }
  EXPECT_EQ(flow_lists, 3u);
  // The row popups of the process lists of links (12072, 12122): the
  // link's Comment and User Defined Fields Values, a separator, then the
  // process pages in the cascade "Process".
  for (popup_at at : {popup_at{12072, 18, false}, {12122, 17, false}}) {
    SCOPED_TRACE(at.page);
    uint32_t popup = 0;
    std::vector<uint32_t> pages;
    schema_table_ptrs(schema_current_handle(), T_PAGE, &pages);
    for (uint32_t p : pages)
      if (sc16(p, PAGE::no_ressource) == at.page)
        for (uint32_t item : sc_list(p, PAGE::ppmitem))
          if (sc16(item, ITEM::no_item) == at.control && sc_i16(item, ITEM::type) == 21) popup = sc32(item, ITEM::pm);
    ASSERT_NE(popup, 0u);
    sc_list_view entries = sc_list(popup, POPUP::ppmpopup_item);
    ASSERT_EQ(entries.count, 15u);
    EXPECT_EQ(string_of(sc16(entries[0], POPUP_ITEM::no_texte)), "Comment");
    EXPECT_EQ(string_of(sc16(entries[1], POPUP_ITEM::no_texte)), "User Defined Fields Values");
    EXPECT_EQ(sc16(entries[2], POPUP_ITEM::no_texte), 0u);
    for (unsigned i = 0; i < 12; ++i)
      EXPECT_EQ(string_of(sc16(entries[3 + i], POPUP_ITEM::no_texte)), std::string("Process: ") + k_process_entries[i]);
  }
}

// The records that the dictionary's and the application's code find by
// name: the substructure's one choice, the filter of the user defined
// fields, the representations' list, and t27represent before any other
// key group on represent (the object screen of a representation that
// diagrams open).
TEST_F(ContentWalkTest, DictionaryRecordsAreWhereTheirCodeLooks) {
  std::vector<uint32_t> fields;
  schema_table_ptrs(schema_current_handle(), T_ELEMENT, &fields);
  unsigned choices = 0, filters = 0, represent_lists = 0;
  for (uint32_t f : fields) {
    uint32_t a = sc32(f, ELEMENT::pmattr);
    std::string attr = a ? name_of(sc32(a, ATTR::pmcomp), T_COMP) + "." + sc_str(a, ATTR::nom) : "";
    int16_t type = sc_i16(f, ELEMENT::type);
    if (type == 6) {
      ++choices;
      EXPECT_EQ(attr, "sous_struct.choix_spec");
      EXPECT_EQ(sc16(sc32(f, ELEMENT::pmrubrique), CHOIX::nb_choix), 1u);
    }
    if (type == 39) {
      ++filters;
      EXPECT_EQ(attr, "caracter_cplt.no_composante");
    }
    if (type == 18 && attr == "represent.le_projet") {
      ++represent_lists;
      EXPECT_EQ(name_of(sc32(f, ELEMENT::pmtable), T_TABLE), "taxure_represent");
    }
  }
  EXPECT_EQ(choices, 1u);
  EXPECT_EQ(filters, 2u);  // the project's and the model's definitions
  EXPECT_EQ(represent_lists, 1u);
  std::vector<uint32_t> groups;
  schema_table_ptrs(schema_current_handle(), T_TABLE, &groups);
  for (uint32_t g : groups)
    if (sc16(g, TABLE::primaire) && name_of(sc32(g, TABLE::pmcomp), T_COMP) == "represent") {
      EXPECT_EQ(name_of(g, T_TABLE), "t27represent");
      break;
    }
}

// The fixture's occurrences appear in the lists that show them: a store's
// flows through the choice of the flow's first end, a model's diagrams,
// stores, flows and processes.
TEST_F(ContentWalkTest, ListsShowTheFixtureModelsRows) {
  struct row {
    const char *screen;
    uint16_t page, list;
    int rows;
  };
  for (const row &r : {row{"e3depot", 12062, 8, 1}, row{"e1diagrammes", 12000, 12, 1}, row{"e2depots", 12060, 11, 1},
                       row{"e20fluxs", 12090, 11, 1}, row{"e21processuss", 12100, 11, 1}}) {
    SCOPED_TRACE(std::string(r.screen) + " " + std::to_string(r.page));
    uint32_t screen = 0, page = 0;
    for (uint32_t s : screens())
      if (name_of(s, T_ECRAN) == r.screen) screen = s;
    ASSERT_NE(screen, 0u);
    for (uint32_t p : sc_list(screen, ECRAN::ppmpage))
      if (sc16(p, PAGE::no_ressource) == r.page) page = p;
    ASSERT_NE(page, 0u);
    mm_handle h = open_page(screen, page);
    ASSERT_NE(h, 0u);
    HWND d = dialog_of(h, page);
    ASSERT_NE(d, HWND(0));
    EXPECT_EQ(int(SendDlgItemMessage(d, r.list, LB_GETCOUNT, 0, 0)), r.rows);
    close_all(h);
  }
}

// List rows and row popup entries lead somewhere real: on each page, the
// first row of each list that has one is followed through the list's own
// entry and through each entry of a row popup on the same rows; a target
// found is an occurrence of the entry's group's concept, and that screen
// opens on it at the entry's page.
TEST_F(ContentWalkTest, ListRowsAndRowPopupsOpenTheirTargets) {
  unsigned followed = 0;
  for (uint32_t screen : screens()) {
    std::string sname = name_of(screen, T_ECRAN);
    for (uint32_t page : sc_list(screen, ECRAN::ppmpage)) {
      // The page's lists and the entries that start from their rows.
      std::vector<std::pair<uint32_t, uint16_t>> lists;  // LISTE, control id
      std::vector<uint32_t> row_entries;
      for (uint32_t item : sc_list(page, PAGE::ppmitem)) {
        int16_t type = sc_i16(item, ITEM::type);
        if (type == 18) lists.push_back({sc32(item, ITEM::pm), sc16(item, ITEM::no_item)});
        if (type == 21)
          for (uint32_t e : sc_list(sc32(item, ITEM::pm), POPUP::ppmpopup_item))
            if (sc32(e, POPUP_ITEM::pmelement)) row_entries.push_back(e);
      }
      if (lists.empty()) continue;
      uint16_t tid = sc16(page, PAGE::no_ressource);
      SCOPED_TRACE(sname + " " + std::to_string(tid));
      mm_handle h = open_page(screen, page);
      ASSERT_NE(h, 0u);
      HWND d = dialog_of(h, page);
      ASSERT_NE(d, HWND(0));
      struct target {
        uint32_t entry;
        bd_value occ;
      };
      std::vector<target> targets;
      for (auto [liste, id] : lists) {
        if (SendDlgItemMessage(d, id, LB_GETCOUNT, 0, 0) <= 0) continue;
        bd_value row;
        ASSERT_EQ(err_protect([&] { fld_list_value(d, int16_t(id), 0, &row); }), 0);
        uint32_t group = sc32(sc32(liste, LISTE::pmelement), ELEMENT::pmtable);
        std::vector<uint32_t> entries;
        if (uint32_t nav = sc32(liste, LISTE::pmpop_item)) entries.push_back(nav);
        for (uint32_t e : row_entries)
          if (sc32(sc32(e, POPUP_ITEM::pmelement), ELEMENT::pmtable) == group) entries.push_back(e);
        for (uint32_t e : entries) {
          bd_value to;
          int found = 0;
          ASSERT_EQ(err_protect([&] { found = fld_popup_target(fld_instance_of_window(d), e, &row, &to); }), 0);
          if (!found) continue;  // the fixture's row has no such neighbour
          uint32_t dst = sc32(e, POPUP_ITEM::pmtable_dst);
          mm_handle occ = to.h1();
          EXPECT_EQ(bd_occ_relation(&occ), sc32(dst, TABLE::pmcomp)) << "list " << id;
          targets.push_back({e, to});
        }
      }
      close_all(h);
      for (const target &t : targets) {
        uint32_t dst = sc32(t.entry, POPUP_ITEM::pmtable_dst);
        uint32_t to_screen = sc32(dst, TABLE::pmecran), to_page = sc32(t.entry, POPUP_ITEM::pmpage);
        mm_handle opened = 0;
        ecran_group_entry e{dst, 1, t.occ, 0};
        EXPECT_EQ(err_protect([&] { ecran_open(&opened, desk_, to_screen, to_page, std::span(&e, 1)); }), 0)
            << name_of(to_screen, T_ECRAN);
        pf_harness_pump();
        if (opened) {
          EXPECT_NE(dialog_of(opened, to_page), HWND(0)) << name_of(to_screen, T_ECRAN);
          close_all(opened);
        }
        ++followed;
      }
    }
  }
  EXPECT_GT(followed, 50u);
}

}  // namespace
}  // namespace app_test
