// Coded Names Generation.
#include "dictionary/uvo_gen_codes.h"

#include <cstring>
#include <map>
#include <set>

#include "base/chr.h"
#include "base/env.h"
#include "base/err.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_rules.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"

using namespace schema_col;

// Settings and outcome shared by the whole run: uvo_coded_names passes its address to the dialog,
// whose handler writes the accepted choices straight into it, and generation then reads them from
// here. The settings stay for the next opening, and so does the generated flag, which is why it is
// cleared before each dialog.
uvo_coded_name_params uvo_coded_name_last;

namespace {

constexpr int16_t DIALOG_ID = 4750;
constexpr uint16_t STRING_DONE = 4750, LIST_PROJECT = 4750, LIST_MODEL = 22590;
enum : int16_t { I_GENERATE = 1, I_CANCEL = 2, I_COMPLETE = 4, I_PARTIAL = 5, I_REPLACEMENT = 9, I_MAXIMUM = 10,
                 I_PER_WORD = 12 };

// The null test comes first, so a null value never reaches the state lookup; any state other than
// 1 counts as not alive.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return occ.null1 ? 0 : bd_occ_relation(&h);
}
// Relation 0 means none and gives attribute 0, so lookups can be chained on relation_of without
// testing each step.
uint32_t attr_of(uint32_t rel, const char *name) { return rel ? schema_relation_attr_by_name(rel, name) : 0; }
const char *name_of(uint32_t rel) { return rel ? sc_str(rel, COMP::nom) : ""; }

// A text folded as the table S compares (case and accents ignored).
std::string fold(const std::string &t) {
  std::string out(t.size() + 1, '\0');
  // The buffer has one byte more than the text for the terminator, and the string is then cut back
  // to the length really written.
  txt_copy_cased(out.data(), t.size() + 1, TXT_FOLD_UPPER | TXT_FOLD_ACCENTS, t.c_str());
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool key_has(uint32_t key, uint32_t attr) {
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll))
    if (sc32(c, ATTR_COLL::pmattr) == attr) return true;
  return false;
}

// The owner of a concept's occurrences: the DIR of the link to the owner
// and whether coded names are unique under it (see the header's rule).
struct owner_rule {
  uint32_t dir = 0;
  bool unique = false;
  bool usable = false;
};
// Looks first for a key marked duplicate 2 that holds nom, then for one that holds nom_code; a
// match makes codes unique under the owner its sort link leads to. Failing that, a key of ordre 2
// still gives an owner, but without uniqueness. With usable left false, the other fields must not
// be relied on.
owner_rule owner_of(uint32_t rel) {
  owner_rule r;
  uint32_t nom = attr_of(rel, "nom"), code = attr_of(rel, "nom_code");
  for (uint32_t wanted : {nom, code}) {
    if (!wanted) continue;
    for (uint32_t key : sc_list(rel, COMP::ppmcoll)) {
      if (sc16(key, COLL::duplicate) != 2 || !key_has(key, wanted)) continue;
      uint32_t dir = sc32(key, COLL::pmdir_tri);
      if (!dir || sc32(dir, DIR::pmcoll_dir)) return r;  // a shared role: unusable
      r.dir = dir, r.unique = true, r.usable = true;
      return r;
    }
  }
  for (uint32_t key : sc_list(rel, COMP::ppmcoll)) {
    if (sc16(key, COLL::ordre) != 2) continue;
    for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
      // Position 0 is the leading component of the key; the later ones say nothing about the owner
      // here.
      if (sc16(c, ATTR_COLL::ordre_tri) != 0) continue;
      // The component is the reference's key companion or the reference
      // itself: its link, else the key's sort link.
      uint32_t a = sc32(c, ATTR_COLL::pmattr);
      uint32_t dir = a ? sc32(a, ATTR::pmdir) : 0;
      if (!dir) dir = sc32(key, COLL::pmdir_tri);
      if (!dir) return r;
      r.dir = dir, r.unique = false, r.usable = true;
      return r;
    }
  }
  return r;
}
uint32_t owner_relation(const owner_rule &r) { return r.dir ? sc32(r.dir, DIR::pmcomp_dest) : 0; }
// The owner's attribute that reaches the concept's occurrences.
uint32_t owner_role(const owner_rule &r) {
  uint32_t back = r.dir ? sc32(r.dir, DIR::pmdir_dest) : 0;
  return back ? sc32(back, DIR::pmattr) : 0;
}

// The occurrences of relation rel reachable from the root down the chain of
// owner links (filtered by relation where a role is shared).
std::vector<bd_value> occurrences_under(const bd_value &root, uint32_t rel, int depth = 0) {
  // Recursion climbs from rel to its owner's relation until it meets the root's relation, then the
  // lists are filled on the way back down. The depth limit ends a chain of owners that loops or
  // never reaches the root, and the result is then empty.
  std::vector<bd_value> out;
  if (!rel || depth > 8) return out;
  if (rel == relation_of(root)) return {root};
  owner_rule o = owner_of(rel);
  if (!o.usable) return out;
  for (const bd_value &owner : occurrences_under(root, owner_relation(o), depth + 1))
    for (const bd_value &m : mod_links(&owner, owner_role(o)))
      if (alive(m) && relation_of(m) == rel) out.push_back(m);
  return out;
}

// A component without a live category is treated as a family too, so build leaves it out along
// with its caract rows.
bool family_component(const bd_value &c) {
  bd_value cat = symb_db::linked(&c, attr_of(relation_of(c), "le_categ_comp"));
  return !alive(cat) || uvo_category_is_family(cat);
}

// One concept's work: the groups of rows (one group per owner), each row
// the occurrence whose nom and nom_code are read and written.
struct row_group {
  std::vector<bd_value> rows;
};
// A relation of 0 marks a concept that cannot be processed, and both callers of build skip it.
// Uniqueness is tracked per group, so two groups may hold the same code unless represent is set.
struct concept_work {
  uint32_t relation = 0, owner = 0;
  uint32_t nom = 0, code = 0;
  bool unique = true;
  bool represent = false;  // rows are representations: unique per project and version
  std::vector<row_group> groups;
};

// The string table decides both which concepts are handled and in what order. An entry whose
// number matches no relation of the current schema adds nothing.
std::vector<uint32_t> concept_list(const bd_value &root) {
  const bool project = relation_of(root) == schema_relation_by_name("projet");
  const uint16_t list = project ? LIST_PROJECT : LIST_MODEL;
  uint16_t n = 0;
  env_table_count(&n, list);
  std::vector<uint32_t> comps, out;
  schema_table_ptrs(schema_current_handle(), T_COMP, &comps);
  for (uint16_t i = 0; i < n; ++i) {
    char text[16] = {};
    env_table_string(text, 10, list, i);
    uint32_t numero = uint32_t(std::strtoul(text, nullptr, 10));
    for (uint32_t c : comps)
      if (sc32(c, COMP::numero) == numero) out.push_back(c);
  }
  return out;
}

concept_work build(const bd_value &root, uint32_t rel) {
  concept_work w;
  w.relation = rel;
  const std::string name = name_of(rel);
  uint32_t represent = schema_relation_by_name("represent");
  auto rows_of = [&](const std::vector<bd_value> &v) {
    row_group g;
    for (const bd_value &o : v)
      if (alive(o)) g.rows.push_back(o);
    w.groups.push_back(g);
  };
  // For these two concepts the names are not on the concept itself but on the linked represent
  // occurrence, so the rows and both attributes are taken from there. Missing links give null
  // values, which rows_of drops.
  if (name == "repres_zelmor" || name == "autre_repres") {
    w.nom = attr_of(represent, "nom"), w.code = attr_of(represent, "nom_code");
    w.represent = true;
    std::vector<bd_value> reps;
    if (name == "repres_zelmor") {
      reps.push_back(symb_db::linked(&root, attr_of(rel, "le_represent")));
    } else {
      for (const bd_value &a : mod_links(&root, attr_of(relation_of(root), "les_autre_repres")))
        reps.push_back(symb_db::linked(&a, attr_of(rel, "le_represent")));
    }
    rows_of(reps);
    w.owner = relation_of(root);
    return w;
  }
  w.nom = attr_of(rel, "nom"), w.code = attr_of(rel, "nom_code");
  // Both attributes are required: one is the source of the code and the other its destination.
  if (!w.nom || !w.code) return concept_work{};
  // The project has no owner above it and is the single row, so there is nothing to be unique
  // against.
  if (name == "projet") {
    w.unique = false;
    w.owner = rel;
    rows_of({root});
    return w;
  }
  if (name == "composante" || name == "caract") {
    std::vector<bd_value> comps;
    uint32_t composante = schema_relation_by_name("composante");
    for (const bd_value &c : mod_links(&root, attr_of(relation_of(root), "les_composante")))
      if (alive(c) && !family_component(c)) comps.push_back(c);
    if (name == "composante") {
      w.owner = relation_of(root);
      rows_of(comps);
    } else {
      w.owner = composante;
      // One group per component: two components may each have a caract with the same code, but not
      // one component twice.
      for (const bd_value &c : comps) rows_of(mod_links(&c, attr_of(composante, "les_caract")));
    }
    return w;
  }
  owner_rule o = owner_of(rel);
  if (!o.usable) return concept_work{};
  w.unique = o.unique;
  w.owner = owner_relation(o);
  for (const bd_value &owner : occurrences_under(root, w.owner)) {
    std::vector<bd_value> members;
    for (const bd_value &m : mod_links(&owner, owner_role(o)))
      if (relation_of(m) == rel) members.push_back(m);
    // Called even for an owner without members; the empty group it adds costs nothing in apply.
    rows_of(members);
  }
  return w;
}

// The other representations of the same project and version whose coded
// name is the candidate (current values, compared as the table S does).
bool representation_taken(const bd_value &rep, const std::string &candidate, uint32_t code) {
  uint32_t rel = relation_of(rep);
  uint32_t projet_attr = attr_of(rel, "le_projet"), version = attr_of(rel, "version");
  bd_value project = symb_db::read(&rep, projet_attr);
  std::string v = mod_read_text(&rep, version);
  const std::string want = fold(candidate);
  for (const bd_value &o : mod_links(&project, attr_of(relation_of(project), "les_represent"))) {
    // The row itself is skipped, otherwise its present code would force a counter onto an
    // unchanged name. Since values are read from the database, codes written earlier in the run
    // are seen as well.
    if (!alive(o) || o.h1() == rep.h1() || mod_read_text(&o, version) != v) continue;
    bd_value c = symb_db::read(&o, code);
    if (!c.null1 && fold(mod_text_of(c)) == want) return true;
  }
  return false;
}

void apply(concept_work &w, row_group &g, const uvo_coded_name_params &p) {
  std::set<std::string> used;  // S: folded names in use
  const bool complete = !p.partial;
  // In partial mode the existing codes are kept, so all of them must be collected before the first
  // new one is made: a code held by the last row must already block the first. In complete mode
  // the codes are rewritten, so the set starts empty.
  if (!complete && w.unique)
    for (const bd_value &r : g.rows) {
      bd_value c = symb_db::read(&r, w.code);
      if (!c.null1) used.insert(fold(mod_text_of(c)));
    }
  for (const bd_value &r : g.rows) {
    if (!alive(r)) continue;
    if (!complete && !symb_db::read(&r, w.code).null1) continue;
    bd_value name = symb_db::read(&r, w.nom);
    // A row without a name gets a null code. In partial mode this changes nothing, as rows that
    // have a code were skipped above.
    if (name.null1) {
      symb_db::write_null(&r, w.code);
      continue;
    }
    std::string coded = uvo_coded_name_base(mod_text_of(name), p.maximum, p.per_word, p.replacement);
    if (w.unique) {
      // The used set knows just the rows of this group, while a representation must differ from
      // others of its project and version, so the candidates are tested against the database
      // instead.
      if (w.represent)
        coded = uvo_coded_name_unique(coded, p.maximum,
                                      [&](const std::string &t) { return representation_taken(r, t, w.code); });
      else
        coded = uvo_coded_name_unique(coded, p.maximum, [&](const std::string &t) { return used.count(fold(t)) > 0; });
      used.insert(fold(coded));
    }
    mod_write_text_if_changed(&r, w.code, coded);
  }
}

uvo_coded_name_params *params_of(HWND d) {
  uvo_coded_name_params *p = nullptr;
  fw_get_user_data(d, 0, sizeof p, &p);
  return p;
}
// An empty field reads as 0, which update_generate refuses.
uint32_t number_in(HWND d, int16_t id) {
  char buf[32] = {};
  dlg_get_text(d, id, buf, sizeof buf);
  return uint32_t(std::strtoul(buf, nullptr, 10));
}
void update_generate(HWND d) {
  uint32_t m = number_in(d, I_MAXIMUM), w = number_in(d, I_PER_WORD);
  // The test is done on 32-bit numbers, before the action narrows them to 16 bits: 65540 would
  // otherwise pass as 4. The minimum of 4 also leaves room for the longest counter, 9999.
  dlg_enable_item(d, I_GENERATE, m >= 4 && m <= 240 && w >= 1 && w <= m ? 1 : 0);
}

}  // namespace

// Works byte by byte and keeps ASCII letters and digits alone, so accents must be folded
// beforehand. With '_', "a-b!" becomes "a_b_" and then "a_b".
std::string uvo_coded_name_clean(const std::string &text, char replacement) {
  std::string out;
  for (char ch : text) {
    uint8_t c = uint8_t(ch);
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    out += alnum ? ch : replacement;
  }
  while (!out.empty() && out.back() == replacement) out.pop_back();
  // A name made up entirely of replaced characters would leave nothing, and the code must not be
  // empty.
  if (out.empty()) out = "A";
  return out;
}

// Words are shortened before the whole is cut, and cleaning comes last so that a cut just after a
// word leaves no trailing replacement. With maximum 10, 4 per word and '_', "Customer order line"
// gives "CUST ORDE LINE", then "CUST ORDE ", then "CUST_ORDE".
std::string uvo_coded_name_base(const std::string &name, uint16_t maximum, uint16_t per_word, char replacement) {
  std::string work;
  size_t start = 0;
  while (true) {
    size_t blank = name.find(' ', start);
    std::string word = name.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    work += word.substr(0, per_word);
    if (blank == std::string::npos) break;
    work += ' ';
    start = blank + 1;
  }
  std::string upper = fold(work);
  if (upper.size() > maximum) upper.resize(maximum);
  return uvo_coded_name_clean(upper, replacement);
}

// The counter takes the place of final characters when the length is used up: with maximum 6 a
// taken "CLIENT" becomes "CLIEN1", and from 10 on "CLIE10"; with maximum 8 it is "CLIENT1". If all
// 9999 candidates are taken, the base comes back as it is.
std::string uvo_coded_name_unique(const std::string &base, uint16_t maximum,
                                  const std::function<bool(const std::string &)> &taken) {
  if (!taken(base)) return base;
  for (uint32_t n = 1; n <= 9999; ++n) {
    std::string counter = std::to_string(n);
    size_t keep = maximum > counter.size() ? maximum - counter.size() : 0;
    std::string candidate = base.substr(0, std::min(keep, base.size())) + counter;
    if (!taken(candidate)) return candidate;
  }
  return base;
}

// Uses the same build as the generation, so the concepts listed are those that would be processed,
// in the same order.
std::vector<uvo_coded_name_concept> uvo_coded_name_concepts(const bd_value *root) {
  std::vector<uvo_coded_name_concept> out;
  for (uint32_t rel : concept_list(*root)) {
    concept_work w = build(*root, rel);
    if (w.relation) out.push_back({w.relation, w.owner, w.unique});
  }
  return out;
}

void uvo_coded_name_generate(const bd_value *root, const uvo_coded_name_params &params) {
  for (uint32_t rel : concept_list(*root)) {
    concept_work w = build(*root, rel);
    if (!w.relation) continue;
    for (row_group &g : w.groups) apply(w, g, params);
  }
}

int16_t uvo_coded_name_dialog(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *p = static_cast<uvo_coded_name_params *>(msg->creer.params);
      // The window stores the pointer, not a copy, so the parameters must outlive the dialog.
      fw_set_user_data(d, 0, sizeof p, &p);
      char one[2] = {p->replacement, 0};
      dlg_set_text(d, I_REPLACEMENT, one);
      dlg_set_text(d, I_MAXIMUM, std::to_string(p->maximum).c_str());
      dlg_set_text(d, I_PER_WORD, std::to_string(p->per_word).c_str());
      dlg_check_one(d, p->partial ? I_PARTIAL : I_COMPLETE, I_COMPLETE, I_PARTIAL);
      update_generate(d);
      return 1;
    }
    case FM_VALIDCAR: {
      const int16_t item = msg->validcar.item;
      const uint8_t c = msg->validcar.car;
      if (item == I_REPLACEMENT) {
        char buf[8] = {};
        dlg_get_text(d, I_REPLACEMENT, buf, sizeof buf);
        int16_t s = 0, e = 0;
        dlg_get_selection(d, I_REPLACEMENT, &s, &e);
        // Returning 0 accepts the character. The field holds one character, so typing is accepted
        // when it is empty or when a selection is about to be replaced.
        return !buf[0] || e > s ? 0 : 1;
      }
      if (item == I_MAXIMUM || item == I_PER_WORD) return c >= '0' && c <= '9' ? 0 : 1;
      return 0;
    }
    case FM_ACTION: {
      const int16_t a = msg->action.action;
      if (a == I_MAXIMUM || a == I_PER_WORD) {
        update_generate(d);
        return 1;
      }
      uvo_coded_name_params *p = params_of(d);
      if (a == I_GENERATE) {
        char buf[8] = {};
        dlg_get_text(d, I_REPLACEMENT, buf, sizeof buf);
        // An emptied field means a blank as replacement.
        p->replacement = buf[0] ? buf[0] : ' ';
        p->maximum = uint16_t(number_in(d, I_MAXIMUM));
        p->per_word = uint16_t(number_in(d, I_PER_WORD));
        int16_t partial = 0;
        dlg_get_check(d, I_PARTIAL, &partial);
        p->partial = partial;
        p->generated = 1;
        fw_close_window(d);
        return 1;
      }
      if (a == I_CANCEL) {
        // Edits are copied into the parameters by the generate action alone, so cancelling leaves
        // the previous settings as they were.
        p->generated = 0;
        fw_close_window(d);
        return 1;
      }
      return 0;
    }
    case FM_FERMER:
      params_of(d)->generated = 0;
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

void uvo_coded_names(const bd_value *root) {
  uvo_coded_name_params &p = uvo_coded_name_last;
  p.generated = 0;
  HWND d = 0;
  fw_open_dialog(&d, fw_desktop, DIALOG_ID, 1, uvo_coded_name_dialog, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&p));
  if (!p.generated) return;
  {
    fw_wait_cursor wait;
    // One transaction spans all concepts. The inner block ends before the closing message, so the
    // wait cursor is gone when it appears.
    bd_tx_begin();
    uvo_coded_name_generate(root, p);
    bd_tx_end();
  }
  char text[256] = {};
  env_load_string(text, sizeof text, STRING_DONE);
  fw_message_box("", text, 3, 1, 0);
}
