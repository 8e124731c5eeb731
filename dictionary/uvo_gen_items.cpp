// Generate Common Items.
#include "dictionary/uvo_gen_items.h"

#include <cstring>

#include "base/chr.h"
#include "base/env.h"
#include "base/err.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_rules.h"
#include "dictionary/uvo_struct.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"

using namespace schema_col;

namespace {

// Runs from dialog to report. The dialog procedure gathers the options, the run command opens the
// report stream, and the apply step resolves the schema names, opens the transaction and builds
// one run_state shared by the helpers. apply_run then walks the sources and, for those it does not
// skip, either links an existing item or creates one. The run's lookup must hear of each unique
// text as it is written, since later sources are tested against that map and not against the
// database. Report lines go out during the walk, before the transaction is committed or rolled
// back.
constexpr int16_t DIALOG_ID = 4700;
constexpr uint16_t LIST_FILE = 4700, LIST_TITLE = 4701, LIST_TEXT = 4702, LIST_COLUMN = 4703;
enum : int16_t { I_GENERATE = 1, I_CANCEL = 2, I_COMPLETE = 4, I_PARTIAL = 5, I_REPORT_ONLY = 6, I_LINK = 8,
                 I_NEW = 9, I_TITLE_KIND1 = 10, I_TITLE_KIND0 = 13 };
// The entries of list 4702.
enum : uint16_t { T_EXT_NAME = 0, T_COMMON_ITEM = 3, T_GENERATED = 4, T_YES = 5, T_ABBREVIATIONS = 6,
                  // Entries 0 to 2 and 7 to 9 are also reached by arithmetic, as T_EXT_NAME + i
                  // and T_LABEL_NAME + i, with i = 0, 1, 2 for nom, nom_code and alias. Both
                  // groups must stay consecutive and in that order.
                  T_LABEL_NAME = 7, T_PROJECT = 10, T_DATE = 11, T_OPTIONS = 12, T_PARTIAL = 13, T_COMPLETE = 14,
                  T_REPORT_ONLY = 15, T_LINK_ONLY = 16, T_NEW_ITEM = 17 };
// The three attributes of a common item that are made unique, in report order.
const char *const k_unique_names[3] = {"nom", "nom_code", "alias"};

// The buffer holds VAL_TEXT_SIZE characters whatever the size asked for, so size may shorten an
// entry but must not exceed that constant.
std::string list_entry(uint16_t list, uint16_t entry, uint16_t size = VAL_TEXT_SIZE) {
  char text[VAL_TEXT_SIZE] = {};
  env_table_string(text, size, list, entry);
  return text;
}

// A null value counts as not alive, and is tested first so that the state is asked only of a real
// occurrence. The query gets a copy, which leaves the caller's value untouched.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}

// A text folded as the NOCASE type compares (case and accents ignored).
std::string fold(const std::string &t) {
  // One extra character leaves room for the terminator; the final resize drops it, so that "Qty"
  // and "QTY" end as the same map key "QTY".
  std::string out(t.size() + 1, '\0');
  txt_copy_cased(out.data(), t.size() + 1, TXT_FOLD_UPPER | TXT_FOLD_ACCENTS, t.c_str());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A text made an identifier value: blanks trimmed, inner runs collapsed.
std::string identifier(const std::string &t) {
  std::string out(t.size() + 1, '\0');
  out.resize(txt_collapse_spaces(out.data(), t.c_str()));
  return out;
}

// An attribute the schema did not resolve (0) and a NULL value both read as an empty text, so
// report lines need no case of their own for them.
std::string text_or_empty(const bd_value &occ, uint32_t attr) {
  if (!attr) return "";
  bd_value v = symb_db::read(&occ, attr);
  return v.null1 ? std::string() : mod_text_of(v);
}

// The run: the source concept's attributes and the common item's.
struct run_names {
  uint32_t source = 0;
  uint32_t s_item = 0, s_nom = 0, s_code = 0, s_alias = 0;
  uint32_t item = 0;
  uint32_t i_nom = 0, i_code = 0, i_alias = 0, i_project = 0;
  uint32_t role = 0;  // the project's link slot of common items
};

// The project's role toward a concept: the link of the identifying key's
// component that leads to the project (the component's own link, else the
// key's sort link), seen from the project's side.
uint32_t project_role(uint32_t relation, uint32_t project_relation) {
  // Follows the key's components in order and stops at the first whose link ends at the project's
  // relation, then takes the opposite direction of that link and returns its attribute. The result
  // is 0 when no component leads there; the lookup then starts empty and knows only what the run
  // itself notes.
  uint32_t key = relation ? schema_relation_ident_key(relation) : 0;
  if (!key) return 0;
  for (uint32_t c : sc_list(key, COLL::ppmattr_coll)) {
    uint32_t a = sc32(c, ATTR_COLL::pmattr);
    uint32_t dir = a ? sc32(a, ATTR::pmdir) : 0;
    if (!dir) dir = sc32(key, COLL::pmdir_tri);
    if (!dir || sc32(dir, DIR::pmcomp_dest) != project_relation) continue;
    uint32_t back = sc32(dir, DIR::pmdir_dest);
    if (back) return sc32(back, DIR::pmattr);
  }
  return 0;
}

// The kind selects only the source relation; the item side is the same for both. Attributes
// missing from the schema are kept as 0, which create_item and text_or_empty test before use.
run_names resolve(const bd_value &project, int16_t kind) {
  run_names n;
  n.source = uvo_relation(kind == UVO_ITEMS_FROM_CHARACTERISTICS ? "caract" : "sous_struct");
  n.s_item = uvo_attr(n.source, "le_item_commun");
  n.s_nom = uvo_attr(n.source, "nom");
  n.s_code = uvo_attr(n.source, "nom_code");
  n.s_alias = uvo_attr(n.source, "alias");
  n.item = uvo_relation("item_commun");
  n.i_nom = uvo_attr(n.item, "nom");
  n.i_code = uvo_attr(n.item, "nom_code");
  n.i_alias = uvo_attr(n.item, "alias");
  n.i_project = uvo_attr(n.item, "le_projet");
  n.role = project_role(n.item, uvo_relation_of(project));
  return n;
}

// Only attributes of the identifier type are made unique. The others are copied as they are, so
// repeated texts are allowed in them.
bool is_ident(uint32_t attr) {
  uint32_t type = attr ? sc32(attr, ATTR::pmtype) : 0;
  return type && sc16(type, TYPE::define) == VAL_IDENT;
}

struct report_writer {
  stream_record *s;
  // For templates without arguments. Texts from the dictionary or the lists go through the
  // overload below as arguments, since a "$" or "%" inside a template would be read as formatting.
  void line(const char *tmpl) { stream_printf(s, tmpl); }
  template <class... A> void line(const char *tmpl, const A *...args) { stream_printf(s, tmpl, args...); }
};

std::string current_date() {
  val_date_time now{};
  env_now(&now);
  char pattern[2 * ENV_PATTERN_SIZE] = {};
  env_datetime_pattern(pattern, ENV_PATTERN_DATE);
  char out[VAL_TEXT_SIZE] = {};
  val_date_format(out, sizeof out, &now, pattern);
  return out;
}

void report_header(report_writer &w, const bd_value &project, int16_t kind, const uvo_item_gen_options &o) {
  // The kind is itself the entry number in the title list and, further down, in the column list,
  // so the values of the two kinds are tied to the order of those lists.
  std::string title = list_entry(LIST_TITLE, uint16_t(kind), 240);
  w.line("%0$n$n", title.c_str());
  // The project's name is an argument, never a template: a "$" in it is
  // the name's own character.
  std::string name = text_or_empty(project, uvo_attr(uvo_relation_of(project), "nom"));
  std::string project_label = list_entry(LIST_TEXT, T_PROJECT), date_label = list_entry(LIST_TEXT, T_DATE);
  w.line("%0 %1$n", project_label.c_str(), name.c_str());
  std::string date = current_date();
  w.line("%0 %1$n", date_label.c_str(), date.c_str());
  std::string options = list_entry(LIST_TEXT, T_OPTIONS);
  w.line("%0 $n", options.c_str());
  std::string mode = list_entry(LIST_TEXT, o.complete ? T_COMPLETE : T_PARTIAL);
  w.line("          - %0$n", mode.c_str());
  if (o.report_only) {
    std::string only = list_entry(LIST_TEXT, T_REPORT_ONLY);
    w.line("          - %0$n", only.c_str());
  }
  std::string existing = list_entry(LIST_TEXT, o.link_only ? T_LINK_ONLY : T_NEW_ITEM);
  w.line("          - %0$n", existing.c_str());
  w.line("$n");
  std::string abbreviations = list_entry(LIST_TEXT, T_ABBREVIATIONS);
  w.line("%0 $n$n", abbreviations.c_str());
  // One line for each attribute, pairing its label with its abbreviation. create_item adds the
  // same labels to the middle column when a counter was needed, and this block is their legend.
  for (uint16_t i = 0; i < 3; ++i) {
    std::string label = list_entry(LIST_TEXT, uint16_t(T_LABEL_NAME + i), 24);
    std::string text = list_entry(LIST_TEXT, uint16_t(T_EXT_NAME + i));
    w.line("%0 %1$n", label.c_str(), text.c_str());
  }
  w.line("$n$n");
  std::string c0 = list_entry(LIST_TEXT, T_COMMON_ITEM), c1 = list_entry(LIST_TEXT, T_GENERATED),
              c2 = list_entry(LIST_COLUMN, uint16_t(kind));
  w.line("%0\t%1\t%2$n$n", c0.c_str(), c1.c_str(), c2.c_str());
}

// One run: the names, the uniqueness records over the run's lookup.
struct run_state {
  // Held by reference, so the parameters and options must outlive the run_state;
  // uvo_item_gen_apply keeps both for the whole run.
  const uvo_item_gen_params &params;
  const uvo_item_gen_options &options;
  report_writer w;
  run_names n;
  // Filled while the run_state is constructed, hence before the first write. The is_free functions
  // in unique refer back to it through the run_state, which must therefore stay where it is during
  // the run.
  uvo_item_lookup lookup;
  std::vector<uvo_unique_attr> unique;  // nom, nom_code, alias: attr 0 where not an identifier

  run_state(const uvo_item_gen_params &p, const uvo_item_gen_options &o, stream_record *s, const run_names &names,
            std::vector<uint32_t> attrs)
      : params(p), options(o), w{s}, n(names), lookup(p.project, names.role, std::move(attrs)) {}
};

// Gives the lookup the attributes it has to index. If nom is not an identifier it is not indexed,
// find then never matches, and even a link-only run creates new items.
std::vector<uint32_t> identifier_attrs(const run_names &n) {
  std::vector<uint32_t> out;
  for (uint32_t a : {n.i_nom, n.i_code, n.i_alias})
    if (a && is_ident(a)) out.push_back(a);
  return out;
}

// Reuses the item already bearing the source's name. A source already linked to that item is
// neither rewritten nor reported; otherwise the report line leaves the middle column empty, which
// tells a link from a creation.
void link_existing(run_state &r, const bd_value &source, const std::string &source_text, const bd_value &item) {
  bd_value current = symb_db::linked(&source, r.n.s_item);
  if (!current.null1 && current.h1() == item.h1()) return;
  symb_db::write_value(&source, r.n.s_item, item);
  std::string name = text_or_empty(item, r.n.i_nom);
  r.w.line("%0\t\t%1$n", name.c_str(), source_text.c_str());
}

// Expects r.unique to hold its three records already, in the order of the two arrays below,
// because one index i serves the arrays, the records and the labels. The source is linked last,
// replacing the item it had in a complete run; that older item is not deleted here.
void create_item(run_state &r, const bd_value &source, const std::string &source_text) {
  const uint32_t source_attrs[3] = {r.n.s_nom, r.n.s_code, r.n.s_alias};
  const uint32_t item_attrs[3] = {r.n.i_nom, r.n.i_code, r.n.i_alias};
  bd_value item;
  bd_call_ajouter(&item, r.n.item);
  // Length, decimals, notice and domain, texts with data of their own.
  uvo_copy_properties(&item, &source, 23);
  symb_db::write_value(&item, r.n.i_project, r.params.project);
  std::string generated = list_entry(LIST_TEXT, T_YES);
  for (int i = 0; i < 3; ++i) {
    if (!item_attrs[i]) continue;
    // A source without this attribute is treated like one whose value is NULL: the item's
    // attribute is written as NULL and takes no part in the uniqueness test.
    bd_value v = source_attrs[i] ? symb_db::read(&source, source_attrs[i]) : bd_value_null(0);
    const std::string text = v.null1 ? std::string() : mod_text_of(v);
    bool extended = false;
    if (v.null1) {
      symb_db::write_null(&item, item_attrs[i]);
    } else if (r.unique[i].attr) {
      std::string written = uvo_item_unique_text(r.unique[i], text, &extended);
      symb_db::write_text(&item, item_attrs[i], written.c_str());
      // Without this, two sources named "QTY" in one run would both find the name free. With it
      // the first item gets "QTY" and the second "QTY.1".
      r.lookup.note(item_attrs[i], written, item);
    } else {
      symb_db::write_text(&item, item_attrs[i], text.c_str());
    }
    if (extended) generated += ", " + list_entry(LIST_TEXT, uint16_t(T_LABEL_NAME + i), 24);
  }
  symb_db::write_value(&source, r.n.s_item, item);
  std::string name = text_or_empty(item, r.n.i_nom);
  r.w.line("%0\t%1\t%2$n", name.c_str(), generated.c_str(), source_text.c_str());
}

void apply_run(run_state &r) {
  const uint32_t item_attrs[3] = {r.n.i_nom, r.n.i_code, r.n.i_alias};
  for (int i = 0; i < 3; ++i) {
    uvo_unique_attr u;
    if (item_attrs[i] && is_ident(item_attrs[i])) {
      u.attr = item_attrs[i];
      // The lambda captures the attribute by value because u is copied into the vector and then
      // goes away; the run_state is captured by reference and outlives the records.
      const uint32_t a = u.attr;
      u.is_free = [&r, a](const std::string &t) { return r.lookup.is_free(a, t); };
    }
    // A record is pushed even for an attribute that is not an identifier, with attr 0, so that
    // positions keep matching nom, nom_code and alias.
    r.unique.push_back(u);
  }
  report_header(r.w, r.params.project, r.params.kind, r.options);
  // The list of sources is built once, before the first write, so links written during the loop do
  // not change which sources are visited.
  for (const bd_value &source : uvo_item_gen_sources(&r.params.project, r.params.kind)) {
    if (!alive(source)) continue;
    // A partial run skips a source that already has a common item. A complete run goes on, and
    // without link-only it makes a further item: if "QTY" is still borne by the earlier one, the
    // new item is "QTY.1".
    if (!r.options.complete && !symb_db::linked(&source, r.n.s_item).null1) continue;
    const std::string source_text = uvo_item_gen_source_text(&source, r.params.kind);
    bd_value name = symb_db::read(&source, r.n.s_nom);
    // A source with a NULL name cannot match anything, so it goes to create_item even when
    // link-only was chosen. The lookup holds names written earlier in this run too, so a second
    // source of the same name links to the item just created.
    bd_value existing = name.null1 ? bd_value_occ(0) : r.lookup.find(r.n.i_nom, mod_text_of(name));
    if (!existing.null1 && r.options.link_only)
      link_existing(r, source, source_text, existing);
    else
      create_item(r, source, source_text);
  }
}

uvo_item_gen_params *params_of(HWND d) {
  uvo_item_gen_params *p = nullptr;
  fw_get_user_data(d, 0, sizeof p, &p);
  return p;
}

// Closes the report however the run ends; the result of the close.
struct report_closer {
  stream_record *s;
  bool open = true;
  int16_t close() {
    // Cleared before the close, so that an error raised by the close does not make the destructor
    // close the stream a second time.
    open = false;
    return s->cls->close(s, stream_out_none());
  }
  ~report_closer() {
    // Reached when the run ended by an error before close was called. The close is wrapped because
    // a second error must not leave a destructor during unwinding.
    if (open) err_protect([&] { s->cls->close(s, stream_out_none()); });
  }
};

}  // namespace

// ---- Uniqueness ------------------------------------------------------------------------

int16_t uvo_find_by_attr(uint32_t attr, const bd_value *owner, uint32_t role, const bd_value *value, bd_value *out) {
  // A NULL value, or an attribute or role of 0, matches nothing, which uvo_item_attr_is_free in
  // turn reports as free.
  if (value->null1 || !attr || !role) return 0;
  const std::string want = fold(mod_text_of(*value));
  for (const bd_value &o : mod_links(owner, role)) {
    if (!alive(o)) continue;
    bd_value v = symb_db::read(&o, attr);
    if (!v.null1 && fold(mod_text_of(v)) == want) {
      *out = o;
      return 1;
    }
  }
  return 0;
}

int16_t uvo_item_attr_is_free(uint32_t attr, const bd_value *owner, uint32_t role, const bd_value *value) {
  bd_value found;
  return uvo_find_by_attr(attr, owner, role, value, &found) ? 0 : 1;
}

// Reads the owner's items once, in place of one walk for each candidate text. Dead items and NULL
// values are left out, so they block no name.
uvo_item_lookup::uvo_item_lookup(const bd_value &owner, uint32_t role, std::vector<uint32_t> attrs) {
  for (uint32_t a : attrs) first_[a];
  if (!role) return;
  for (const bd_value &o : mod_links(&owner, role)) {
    if (!alive(o)) continue;
    for (uint32_t a : attrs) {
      bd_value v = symb_db::read(&o, a);
      // emplace keeps the entry already there: when several items fold to the same text, find
      // returns the first in link order, as uvo_find_by_attr does.
      if (!v.null1) first_[a].emplace(fold(mod_text_of(v)), o);
    }
  }
}

// An attribute that was not indexed counts as free, whatever the text.
bool uvo_item_lookup::is_free(uint32_t attr, const std::string &text) const {
  auto m = first_.find(attr);
  return m == first_.end() || !m->second.count(fold(text));
}

bd_value uvo_item_lookup::find(uint32_t attr, const std::string &text) const {
  auto m = first_.find(attr);
  if (m == first_.end()) return bd_value_occ(0);
  auto it = m->second.find(fold(text));
  return it == m->second.end() ? bd_value_occ(0) : it->second;
}

// Call it after the text is written, with the text actually written and not the source's. A text
// already in the map keeps its first item.
void uvo_item_lookup::note(uint32_t attr, const std::string &text, const bd_value &item) {
  first_[attr].emplace(fold(text), item);
}

std::string uvo_item_unique_text(const uvo_unique_attr &rec, const std::string &value, bool *extended) {
  *extended = false;
  // With the default max_length of 241, the longest text is 240 characters.
  const size_t longest = rec.max_length > 0 ? rec.max_length - 1u : 0u;
  std::string text = value;
  if (text.size() <= longest && rec.is_free(text)) return text;
  if (text.size() > longest) {
    // The cut may fall just after a blank, so the text is normalized again before the test. A text
    // that is free after the cut alone leaves *extended false, and the report does not mention the
    // shortening.
    text = identifier(text.substr(0, longest));
    if (rec.is_free(text)) return text;
  }
  // Leaves room for the extension and one digit: 241 - 1 - 2 = 238 characters kept, 239 with ".",
  // 240 with a counter of one digit. "QTY" is kept whole and gives the base "QTY.".
  const size_t keep = rec.max_length > rec.extension.size() + 2 ? rec.max_length - rec.extension.size() - 2 : 0;
  const std::string base = text.substr(0, std::min(keep, text.size())) + rec.extension;
  *extended = true;
  std::string candidate;
  for (uint16_t n = 1; n <= 9999; ++n) {
    char out[VAL_TEXT_SIZE + 8] = {};
    // Each further digit takes one more character from a full-length base. With 239 characters, n
    // = 12 leaves 240 - 2 = 238, so the "." gives way; the short base "QTY." loses nothing and
    // gives "QTY.12".
    const uint16_t digits = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
    // The counter takes the tail: first (longest - digits) characters of the base.
    std::string fill = base.substr(0, std::min(base.size(), longest - digits));
    txt_right_align(fill.c_str(), out, n, uint16_t(fill.size() + digits));
    // Normalized before the test, so that the text tested is exactly the text returned and
    // written.
    candidate = identifier(out);
    if (rec.is_free(candidate)) return candidate;
  }
  // Every counter in use: the last candidate (a key refuses it at commit).
  return candidate;
}

// Returns only whether a counter was used, not the text. A record whose is_free asks a
// uvo_item_lookup still needs a call to note afterwards, which is why create_item makes the same
// steps itself.
int16_t uvo_item_set_unique(const uvo_unique_attr &rec, const bd_value *value, const bd_value *item) {
  if (value->null1) {
    symb_db::write_null(item, rec.attr);
    return 0;
  }
  bool extended = false;
  std::string written = uvo_item_unique_text(rec, mod_text_of(*value), &extended);
  symb_db::write_text(item, rec.attr, written.c_str());
  return extended ? 1 : 0;
}

// ---- Sources --------------------------------------------------------------------------

std::vector<bd_value> uvo_item_gen_sources(const bd_value *project, int16_t kind) {
  std::vector<bd_value> out;
  const uint32_t prel = uvo_relation_of(*project);
  if (kind == UVO_ITEMS_FROM_CHARACTERISTICS) {
    uint32_t caract = uvo_relation("caract"), composante = uvo_relation("composante");
    uint32_t c_comp = uvo_attr(caract, "le_composante"), k_categ = uvo_attr(composante, "le_categ_comp");
    for (const bd_value &c : mod_links(project, uvo_attr(prel, "les_caract"))) {
      if (!alive(c)) continue;
      bd_value comp = symb_db::linked(&c, c_comp);
      // A characteristic without a live component, or whose component has no live category, is
      // left out, as is one whose category is a family.
      bd_value cat = alive(comp) ? symb_db::linked(&comp, k_categ) : bd_value_occ(0);
      if (alive(cat) && !uvo_category_is_family(cat)) out.push_back(c);
    }
    return out;
  }
  // Must come before uvo_ss is used, here and in uvo_item_gen_source_text, as it provides the
  // attributes read from it.
  uvo_struct_resolve();
  for (const bd_value &c : mod_links(project, uvo_attr(prel, "les_sous_struct")))
    if (alive(c) && symb_db::read_number(&c, uvo_ss.c_categorie) == UVO_CATEGORY_ELEMENT) out.push_back(c);
  return out;
}

std::string uvo_item_gen_source_text(const bd_value *source, int16_t kind) {
  std::string out;
  if (kind == UVO_ITEMS_FROM_CHARACTERISTICS) {
    uint32_t caract = uvo_relation_of(*source);
    bd_value comp = symb_db::linked(source, uvo_attr(caract, "le_composante"));
    if (alive(comp)) out = text_or_empty(comp, uvo_attr(uvo_relation_of(comp), "nom"));
    // Component "PUMP" and characteristic "WEIGHT" give "PUMP/WEIGHT"; without a live component
    // the text begins with the slash.
    out += "/" + text_or_empty(*source, uvo_attr(caract, "nom"));
  } else {
    uvo_struct_resolve();
    bd_value node = symb_db::linked(source, uvo_ss.c_node);
    bd_value path = alive(node) ? symb_db::read(&node, uvo_ss.n_nom_hierar) : bd_value_occ(0);
    if (!path.null1) {
      char text[VAL_TEXT_SIZE] = {};
      uvo_path_text(text, path.h1());
      out = text;
    }
  }
  // Bounds the report column only; the names written to the item come from the attributes and not
  // from this text.
  if (out.size() > 242) out.resize(242);
  return out;
}

// ---- The run ------------------------------------------------------------------------------

void uvo_item_gen_apply(const uvo_item_gen_params &params, const uvo_item_gen_options &options,
                        stream_record *report) {
  // Schema names are resolved before the transaction begins, while the lookup is filled inside it,
  // so uniqueness is judged on the data the run is about to change.
  const run_names n = resolve(params.project, params.kind);
  bd_tx_begin();
  run_state r(params, options, report, n, identifier_attrs(n));
  apply_run(r);
  // A report-only run makes the same writes before undoing them, so its counters and names are
  // those a real run would choose on the same data.
  if (options.report_only)
    bd_tx_rollback();
  else
    bd_tx_end();
}

int16_t uvo_item_gen_run_command(const uvo_item_gen_params &params, const uvo_item_gen_options &options) {
  stream_record s{};
  std::string prompt = list_entry(LIST_FILE, 1, 31), name = list_entry(LIST_FILE, 0, 21);
  // Asked before anything is changed: when the stream is not opened, no transaction has begun and
  // the result 0 keeps the dialog open.
  if (stream_open(&s, STREAM_FILE, STREAM_ASK | STREAM_IF_WRITTEN | FIC_WRITE, stream_default_name(name.c_str()),
                  prompt.c_str()) != STREAM_DONE)
    return 0;
  int16_t closed = 0;
  {
    report_closer closer{&s};
    // Declared after the closer, so it is destroyed first. The enclosing block ends before the
    // message box, which therefore appears without the wait cursor.
    fw_wait_cursor wait;
    uvo_item_gen_apply(params, options, &s);
    closed = closer.close();
  }
  // The transaction has already ended here, so a failed close withholds only the message; the
  // result is still 1 and the dialog closes.
  if (closed == STREAM_DONE) {
    std::string done = list_entry(LIST_FILE, 2);
    fw_message_box("", done.c_str(), 3, 1, 0);
  }
  return 1;
}

int16_t uvo_item_gen_dialog(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *p = static_cast<uvo_item_gen_params *>(msg->creer.params);
      // The dialog stores the address of the block, not a copy; params_of reads the same pointer
      // back when Generate is pressed.
      fw_set_user_data(d, 0, sizeof p, &p);
      // All five titles are hidden first, then the one for this kind is shown. The defaults that
      // follow are a partial run that creates new items and keeps its changes.
      for (int16_t id : {int16_t(I_TITLE_KIND1), int16_t(I_TITLE_KIND0), int16_t(14), int16_t(15), int16_t(16)})
        dlg_show_item(d, id, 0);
      dlg_show_item(d, p->kind == UVO_ITEMS_FROM_CHARACTERISTICS ? I_TITLE_KIND1 : I_TITLE_KIND0, 1);
      dlg_check_one(d, I_PARTIAL, I_COMPLETE, I_PARTIAL);
      dlg_set_check(d, I_REPORT_ONLY, 0);
      dlg_check_one(d, I_NEW, I_LINK, I_NEW);
      return 1;
    }
    case FM_ACTION: {
      const int16_t a = msg->action.action;
      if (a == I_CANCEL) {
        fw_close_window(d);
        return 1;
      }
      if (a != I_GENERATE) return 0;
      uvo_item_gen_options o;
      int16_t v = 0;
      // One button of each pair is enough: complete unset means partial, and link unset means new
      // item. The options are read afresh on each press, so the user can change them after
      // cancelling the file prompt.
      dlg_get_check(d, I_REPORT_ONLY, &v);
      o.report_only = v != 0;
      dlg_get_check(d, I_COMPLETE, &v);
      o.complete = v != 0;
      dlg_get_check(d, I_LINK, &v);
      o.link_only = v != 0;
      if (uvo_item_gen_run_command(*params_of(d), o)) fw_close_window(d);
      return 1;
    }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

void uvo_common_items(const bd_value *project, int16_t kind) {
  // The dialog works on this local block through its address, so the block must stay alive as long
  // as the dialog does.
  uvo_item_gen_params p;
  p.project = *project;
  p.kind = kind;
  HWND owner = fw_find_kind(1);
  HWND d = 0;
  fw_open_dialog(&d, owner ? owner : fw_desktop, DIALOG_ID, 1, uvo_item_gen_dialog, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&p));
}
