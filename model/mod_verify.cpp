// Verify Integrity: the rule language's evaluator, the seven predicates,
// the report and the dialog.
#include "model/mod_verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/chr.h"
#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "platform/user.h"

using symb_db::read;

namespace {

// Each value is the position of a text in string list 22261, given to env_table_string as the
// entry number, so the order here must stay that of the list.
enum : uint16_t {
  TEXT_PROMPT = 0,
  TEXT_DEFAULT_NAME = 1,
  TEXT_IN_DIAGRAM = 2,
  TEXT_IN_NO_DIAGRAM = 3,
  TEXT_FORMALISM = 4,
  TEXT_HAS_ERRORS = 5,
  TEXT_CORRECT = 6,
};
// Position 0 is a filler, because the dialog accepts k from 1 upwards: item 4609 gives k = 1 and
// so the letter G.
constexpr const char *LETTERS = "?GMYW";  // the Formalism popup's items by 4608 + k
constexpr const char *LINE_BREAK = "\r\n";
// A report line holds at most this many characters before its break (one
// stream write of the system takes 240 with the break).
constexpr size_t LINE_TEXT = STREAM_LINE_SIZE - 1 - 2;

std::string attr_text(const bd_value &occ, uint32_t attr) {
  std::string s = mod_read_text(&occ, attr);
  return s;
}
// A leading dot is dropped for display, so ".1.2" reads "1.2"; an empty text is tested first and
// passes through as it is.
std::string hier(const bd_value &process) {
  std::string s = mod_read_text(&process, mod_s.p_id_alpha_hier);
  return !s.empty() && s[0] == '.' ? s.substr(1) : s;
}
// A relation of 0 gives attribute 0, and the callers test for 0 as "the schema has no such
// attribute" before they follow it.
uint32_t A(uint32_t rel, const char *name) { return rel ? schema_relation_attr_by_name(rel, name) : 0u; }
uint32_t concept_number(uint32_t rel) { return rel ? sc32(rel, schema_col::COMP::numero) : 0u; }
std::string relation_name(uint32_t rel) {
  if (!rel) return std::string();
  const char *n = sc_str(rel, schema_col::COMP::nom);
  return n ? std::string(n) : std::string();
}
// A null attribute counts as 0, so an arrow that was not set and an arrow set to 0 look the same
// to the rules. The value is limited to its low 16 bits.
uint32_t flag_of(const bd_value &occ, uint32_t attr) {
  bd_value v = read(&occ, attr);
  return v.null1 ? 0u : uint32_t(symb_db::number_of(v)) & 0xFFFFu;
}

}  // namespace

// ---- Registers and conditions -------------------------------------------------------------

mod_verify_reg mod_verify_number(uint32_t v) { return mod_verify_reg{0, v}; }

// An absent occurrence gives the default register, which is null and reads as 0 in a condition. A
// rule can therefore test for a missing flow end by comparing its register with 0.
mod_verify_reg mod_verify_occurrence(const bd_value &occ) {
  if (occ.null1 || !occ.h1()) return mod_verify_reg{};
  return mod_verify_reg{0, concept_number(mod_relation_of(occ))};
}

// Tokens are separated by blanks and work on one stack of unsigned numbers. The stack starts with
// a 1, so an empty condition is true and accepts every occurrence. With R0 = 1, "R0 1 E" pushes 1
// and 1, then replaces them by 1. Tokens that match no branch are passed over without touching the
// stack.
uint16_t mod_verify_condition(const std::vector<mod_verify_reg> &registers, const char *text, size_t *next) {
  std::vector<uint32_t> stack{1};
  auto pop = [&]() -> uint32_t {
    if (stack.empty()) return 0;  // a missing operand counts 0
    uint32_t v = stack.back();
    stack.pop_back();
    return v;
  };
  size_t at = 0;
  const size_t n = text ? std::strlen(text) : 0;
  while (at < n) {
    while (at < n && text[at] == ' ') ++at;
    size_t end = at;
    while (end < n && text[end] != ' ') ++end;
    if (end == at) break;
    const std::string tok(text + at, end - at);
    at = end;
    // The separator counts only as a word of its own. In "1;" the token starts with a digit, so it
    // is read as the number 1 and the condition runs on.
    if (tok == ";") break;
    const char c = tok[0];
    if (c >= '0' && c <= '9') {
      stack.push_back(uint32_t(std::strtoull(tok.c_str(), nullptr, 10)));
    } else if (c >= 'a' && c <= 'z') {
      // A lower-case word is the name of a relation and pushes its concept number, the same kind
      // of value mod_verify_occurrence puts in a register. That is what makes "R1 processus E" a
      // test of the type of a flow's end.
      stack.push_back(concept_number(schema_relation_by_name(tok.c_str())));
    } else if (c == 'R' && tok.size() > 1 && tok[1] >= '0' && tok[1] <= '9') {
      const size_t r = size_t(std::strtoul(tok.c_str() + 1, nullptr, 10));
      // A register past the end of the list reads as null and so as 0. The predicates depend on
      // this when they evaluate a condition with no registers just to find where it ends.
      const mod_verify_reg v = r < registers.size() ? registers[r] : mod_verify_reg{};
      stack.push_back(v.null ? 0u : v.value);
    } else if (c == 'G' || c == 'L') {
      // The right operand was pushed last and is popped first, so "3 2 G" asks whether 3 > 2 and
      // gives 1. The two declarators are evaluated in order, which fixes which pop is which.
      const uint32_t top = pop(), below = pop();
      const bool or_equal = tok.size() > 1 && tok[1] == 'E';
      const bool r = c == 'G' ? (below > top || (or_equal && below == top)) : (below < top || (or_equal && below == top));
      stack.push_back(r ? 1 : 0);
    } else if (c == 'E') {
      // The language does not fix which of the two pops runs first; equality gives the same answer
      // either way. An ordered comparison could not be written like this.
      stack.push_back(pop() == pop() ? 1 : 0);
    } else if (c == 'A') {
      // Both operands are popped before the test. With the pops inside the && a zero on top would
      // skip the second one and leave its operand on the stack.
      const uint32_t a = pop(), b = pop();
      stack.push_back(a && b ? 1 : 0);
    } else if (c == 'O') {
      const uint32_t a = pop(), b = pop();
      stack.push_back(a || b ? 1 : 0);
    } else if (c == 'N' && tok.size() > 1) {
      // The second letter selects the operation: NE is inequality, NO is negation, and NU pushes
      // the 0 that a null register also reads as, so "R1 NU E" holds for a null R1.
      if (tok[1] == 'E') stack.push_back(pop() != pop() ? 1 : 0);
      else if (tok[1] == 'O') stack.push_back(pop() ? 0 : 1);
      else if (tok[1] == 'U') stack.push_back(0);
    } else if (c == 'F') {
      stack.push_back(0);
    } else if (c == 'T') {
      stack.push_back(1);
    }
  }
  // Blanks after the separator are skipped too, since has_final takes any remaining character as a
  // final part and a trailing blank would otherwise count as one.
  if (next) {
    while (at < n && text[at] == ' ') ++at;
    *next = at;
  }
  // Just the low 16 bits survive, so a result of 65536 comes back as 0 and counts as false.
  return uint16_t(stack.empty() ? 0 : stack.back() & 0xFFFFu);
}

// ---- Report forms ---------------------------------------------------------------------------

namespace {

// Attribute numbers looked up by name in the current schema and shared by the whole evaluator
// through N(). An attribute the schema lacks stays 0.
struct names_t {
  uint32_t set = 0;
  uint32_t f_id = 0, f_name = 0, f_end[2] = {}, f_arrow[2] = {}, f_reps = 0, rf_element = 0;
  uint32_t f_in[2] = {};  // the role of an object at a flow's end 1 and 2, by relation: see ends_of
  uint32_t rp_pres = 0;
  // The order must match the array of relations in occurrences(), which pairs the two by index.
  uint32_t m_lists[4] = {};  // processus, depot, entite_extern, flux of the model
  // Store, external entity and flow, the order of the index k in is_name_default.
  uint32_t m_prefix[3] = {};
};
names_t g_n;
const names_t &N() {
  // The cache holds as long as the schema handle is unchanged. The test on f_id makes a lookup
  // that found nothing run again at the next call.
  if (g_n.set == schema_current_handle() && g_n.f_id) return g_n;
  // This has to come first, because the lookups below take their relation numbers from mod_s.
  mod_schema_resolve();
  names_t &n = g_n;
  n.f_id = A(mod_s.flux, "id");
  n.f_name = A(mod_s.flux, "nom");
  n.f_end[0] = A(mod_s.flux, "le_choix_bout1");
  n.f_end[1] = A(mod_s.flux, "le_choix_bout2");
  n.f_arrow[0] = A(mod_s.flux, "fleche_bout1");
  n.f_arrow[1] = A(mod_s.flux, "fleche_bout2");
  n.f_reps = A(mod_s.flux, "le_rg_flux");
  n.rf_element = A(mod_s.rg_flux, "le_rep_graphique");
  n.rp_pres = A(mod_s.rg_proc, "le_pres_proc");
  n.m_lists[0] = A(mod_s.repres_zelmor, "les_processus");
  n.m_lists[1] = A(mod_s.repres_zelmor, "les_depot");
  n.m_lists[2] = A(mod_s.repres_zelmor, "les_entite_extern");
  n.m_lists[3] = A(mod_s.repres_zelmor, "les_flux");
  n.m_prefix[0] = A(mod_s.repres_zelmor, "s_dep_prefix");
  n.m_prefix[1] = A(mod_s.repres_zelmor, "s_ent_prefix");
  n.m_prefix[2] = A(mod_s.repres_zelmor, "s_flux_prefix");
  // Written last, so an error raised during the lookups does not mark the half-filled table as
  // belonging to this schema.
  n.set = schema_current_handle();
  return n;
}

// The relation by the second letter of its name: r processus, e depot, n
// entite_extern, l flux, i diagramme.
char letter_of(uint32_t rel) {
  // The letter is just a key for the switches and tests below. Another relation whose name has the
  // same second letter would take the same branch.
  const std::string name = relation_name(rel);
  return name.size() > 1 ? name[1] : 0;
}

std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

// Gives the text by which an occurrence is sorted and shown in the report. A dead occurrence gives
// an empty string, and so does a relation without a branch here. A flow calls this function again
// for its two ends in the short form, so the recursion stops after one level.
std::string mod_verify_display(const bd_value &occ, int16_t full) {
  const names_t &n = N();
  if (!mod_alive(occ)) return std::string();
  const uint32_t rel = mod_relation_of(occ);
  switch (letter_of(rel)) {
    case 'e':
    case 'n':
      return cut(attr_text(occ, A(rel, "nom")), 240);
    case 'r':
      return cut(hier(occ), 240);
    case 'i': {
      // A diagram is shown by the hierarchical number of the process it details, and as empty when
      // that process is gone.
      bd_value p = read(&occ, mod_s.d_processus);
      return mod_alive(p) ? cut(hier(p), 240) : std::string();
    }
    case 'l': {
      const std::string id = attr_text(occ, n.f_id);
      if (!full) return cut(id, 240);
      const std::string e1 = mod_verify_display(mod_link(&occ, n.f_end[0]), 0),
                        e2 = mod_verify_display(mod_link(&occ, n.f_end[1]), 0);
      // The middle is three characters, one for each arrow around a fixed dash: an arrow at end 2
      // alone gives "Client" --> "Orders", F1 Invoice, both arrows give <-> and none gives ---.
      std::string s = "\"" + e1 + "\" " + (flag_of(occ, n.f_arrow[0]) ? "<" : "-") + "-" +
                      (flag_of(occ, n.f_arrow[1]) ? ">" : "-") + " \"" + e2 + "\", " + id + " " +
                      attr_text(occ, n.f_name);
      // Each end may already be 240 characters long, so the assembled line is cut again.
      return cut(s, 240);
    }
    default:
      return std::string();
  }
}

// ---- Rules ----------------------------------------------------------------------------------

namespace {

// One rule being run: its title and text, the position read so far, the
// relation and the findings.
struct rule_run {
  stream_record *s;
  const mod_verify_context *ctx;
  std::string title, text;
  // After mod_verify_rule has read the three leading words this stands on the predicate's
  // arguments. From there a predicate moves it with word() alone.
  size_t pos = 0;
  uint32_t relation = 0;
  std::vector<bd_value> results;
};

// The next blank-separated word of the rule text.
std::string word(rule_run &r) {
  while (r.pos < r.text.size() && r.text[r.pos] == ' ') ++r.pos;
  size_t end = r.pos;
  while (end < r.text.size() && r.text[end] != ' ') ++end;
  // At the end of the text this is an empty word, which then fails to match a predicate or an
  // attribute.
  std::string w = r.text.substr(r.pos, end - r.pos);
  r.pos = end;
  return w;
}
// Evaluates the condition at the reading position and moves past it.
uint16_t condition(rule_run &r, const std::vector<mod_verify_reg> &regs, size_t *after = nullptr) {
  size_t next = 0;
  // r.pos itself stays where it is; the end of the condition is reported through after. This lets
  // a predicate evaluate the same condition again for each occurrence with other registers.
  const uint16_t v = mod_verify_condition(regs, r.text.c_str() + r.pos, &next);
  if (after) *after = r.pos + next;
  return v;
}
// The text of the final part, after the conditions (empty when none).
bool has_final(const rule_run &r, size_t at) { return at < r.text.size(); }

void write_line(stream_record *s, const std::string &indent, const std::string &text) {
  // The text is cut, never the line break.
  std::string line = indent + text;
  // The indent counts towards the limit, so a display text near 240 characters loses its tail
  // here.
  if (line.size() > LINE_TEXT) line.resize(LINE_TEXT);
  line += LINE_BREAK;
  s->cls->write(s, line.c_str());
}

// The model's occurrences of the relation.
std::vector<bd_value> occurrences(const mod_verify_context &ctx, uint32_t relation) {
  const names_t &n = N();
  // Same order as m_lists in names_t. A relation outside these four gives an empty result, and the
  // test for 0 in the loop keeps an unresolved relation from matching an unresolved entry.
  const uint32_t rels[4] = {mod_s.processus, mod_s.depot, mod_s.entite_extern, mod_s.flux};
  std::vector<bd_value> out;
  for (int i = 0; i < 4; ++i)
    if (relation && relation == rels[i])
      for (const bd_value &o : mod_links(&ctx.model, n.m_lists[i]))
        if (mod_alive(o)) out.push_back(o);
  return out;
}

// The first diagram of a finding: a process's own symbols (not the
// presentations of a child diagram), a flow's representations.
bd_value diagram_of(const bd_value &occ) {
  const names_t &n = N();
  const uint32_t rel = mod_relation_of(occ);
  if (rel == mod_s.processus) {
    for (const bd_value &rep : mod_links(&occ, mod_s.p_rg_proc)) {
      // A representation tied to a live presentation is the child diagram's view of the process
      // and would put the finding under the wrong diagram.
      if (!mod_alive(rep) || mod_alive(read(&rep, n.rp_pres))) continue;
      bd_value e = read(&rep, mod_s.rp_rep);
      bd_value d = mod_alive(e) ? read(&e, mod_s.g_diagramme) : bd_value_occ(0);
      if (mod_alive(d)) return d;
    }
  } else if (rel == mod_s.flux) {
    for (const bd_value &rep : mod_links(&occ, n.f_reps)) {
      // The path goes from the representation to its graphic element and on to the diagram. A dead
      // link anywhere on it just moves the search to the next representation.
      bd_value e = mod_alive(rep) ? read(&rep, n.rf_element) : bd_value_occ(0);
      bd_value d = mod_alive(e) ? read(&e, mod_s.g_diagramme) : bd_value_occ(0);
      if (mod_alive(d)) return d;
    }
  }
  return bd_value_occ(0);
}

bool collate_less(const std::string &a, const std::string &b) {
  return val_collate_compare(a.c_str(), b.c_str(), 0, 0) < 0;
}

// Common end of the predicates. It drops the context process from the findings, then either lets
// the final part decide on their number or lists them one by one.
void report(rule_run &r, size_t final_at) {
  if (r.relation == mod_s.processus)
    r.results.erase(std::remove_if(r.results.begin(), r.results.end(),
                                   [&](const bd_value &p) { return mod_same(p, r.ctx->context); }),
                    r.results.end());
  if (has_final(r, final_at)) {
    // R0 is the number of findings, and just the title is written when the condition holds. With
    // one finding, "R0 2 L" gives 1 < 2 and the title appears. Zero findings also get here, so a
    // rule can complain that something does not exist.
    std::vector<mod_verify_reg> regs{mod_verify_number(uint32_t(r.results.size()))};
    if (!mod_verify_condition(regs, r.text.c_str() + final_at)) return;
    write_line(r.s, "", r.title);
    r.s->cls->write(r.s, LINE_BREAK);
    return;
  }
  // Nothing at all is written for a rule without findings. If that is so for every rule run, the
  // stream stays empty, and verify() reads this from the close result as a correct model.
  if (r.results.empty()) return;
  write_line(r.s, "", r.title);
  struct finding {
    // The key is the short form and the line the full one, so flows are sorted by their identifier
    // although their printed line begins with end 1.
    std::string key, line;
  };
  auto sorted = [](std::vector<finding> f) {
    // Findings with equal keys keep the order in which they were found.
    std::stable_sort(f.begin(), f.end(), [](const finding &a, const finding &b) { return collate_less(a.key, b.key); });
    return f;
  };
  if (r.relation == mod_s.processus || r.relation == mod_s.flux) {
    // Grouped by diagram, the groups in the order of their diagrams' forms,
    // the findings without a diagram first.
    std::map<uint32_t, std::vector<finding>> groups;
    for (const bd_value &o : r.results) {
      bd_value d = diagram_of(o);
      // The groups are keyed by the diagram's handle, with 0 for findings that have no diagram.
      groups[d.null1 ? 0u : uint32_t(d.h1())].push_back({mod_verify_display(o, 0), mod_verify_display(o, 1)});
    }
    std::vector<std::pair<std::string, uint32_t>> order;
    // The map runs in the order of handles, which means nothing to a reader, so the groups are
    // listed again here with their display text and sorted by it.
    for (const auto &[d, f] : groups) order.push_back({d ? mod_verify_display(bd_value_occ(mm_handle(d)), 0) : "", d});
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
      // At most one group has handle 0. It precedes the others whatever their text, and it is
      // never smaller than itself, as the sort requires.
      if (!a.second || !b.second) return !a.second && b.second;
      return collate_less(a.first, b.first);
    });
    for (const auto &[form, d] : order) {
      char head[512] = {};
      char tmpl[256] = {};
      env_table_string(tmpl, sizeof tmpl, MOD_VERIFY_TEXTS, d ? TEXT_IN_DIAGRAM : TEXT_IN_NO_DIAGRAM);
      txt_format(head, sizeof head, tmpl, form.c_str());
      // The heading's template ends with its line break: cut the text
      // before it, never the break.
      std::string h = head;
      // The length is tested first because size() - 2 would wrap round on a shorter text.
      const bool broke = h.size() >= 2 && h.compare(h.size() - 2, 2, LINE_BREAK) == 0;
      if (broke) h.resize(h.size() - 2);
      write_line(r.s, "", h);
      for (const finding &f : sorted(groups[d])) write_line(r.s, "        ", f.line);
    }
  } else {
    // Stores and external entities are not grouped: they come as one sorted list with a smaller
    // indent.
    std::vector<finding> f;
    for (const bd_value &o : r.results) f.push_back({mod_verify_display(o, 0), mod_verify_display(o, 1)});
    for (const finding &x : sorted(f)) write_line(r.s, "    ", x.line);
  }
  r.s->cls->write(r.s, LINE_BREAK);
  r.s->cls->write(r.s, LINE_BREAK);
}

// ---- The predicates ---------------------------------------------------------------------------

void is_attr_null(rule_run &r) {
  // Reading the attribute's name also moves the position on to the condition, so it has to happen
  // before the condition is evaluated.
  const uint32_t attr = A(r.relation, word(r).c_str());
  size_t final_at = r.text.size();
  // A trial run without registers. Its value is ignored; it serves to find where the final part
  // begins.
  condition(r, {}, &final_at);
  for (const bd_value &o : occurrences(*r.ctx, r.relation)) {
    // A rule on an attribute the relation does not have is skipped.
    if (!attr) break;
    bd_value v = read(&o, attr);
    // R0 is 1 when the attribute is null, so the plain condition "R0" reports the occurrences that
    // lack a value and "R0 NO" those that have one.
    if (condition(r, {mod_verify_number(v.null1 ? 1 : 0)})) r.results.push_back(o);
  }
  // With an unknown attribute even the final part is not evaluated, since a count of 0 could make
  // it write the title.
  if (attr) report(r, final_at);
}

void is_name_default(rule_run &r) {
  const names_t &n = N();
  const char l = letter_of(r.relation);
  // Index into m_prefix. Processes and other relations get -1, skip the search and reach the
  // report with no findings.
  const int k = l == 'e' ? 0 : l == 'n' ? 1 : l == 'l' ? 2 : -1;
  size_t final_at = r.text.size();
  condition(r, {}, &final_at);
  if (k >= 0 && n.m_prefix[k]) {
    const std::string prefix = attr_text(r.ctx->model, n.m_prefix[k]);
    // For a flow the identifier is tested, for the other two kinds the name.
    const uint32_t attr = k == 2 ? n.f_id : A(r.relation, "nom");
    for (const bd_value &o : occurrences(*r.ctx, r.relation)) {
      bd_value v = read(&o, attr);
      if (v.null1) continue;
      const std::string name = mod_text_of(v);
      // Only the beginning is compared: with the prefix "D" both "D12" and "Data" count as
      // default. An empty prefix matches every value that is not null.
      const bool is_default = name.compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size();
      if (condition(r, {mod_verify_number(is_default ? 1 : 0)})) r.results.push_back(o);
    }
  }
  report(r, final_at);
}

void is_represented(rule_run &r) {
  const char l = letter_of(r.relation);
  // Relations without a list of representations here get 0 and then count as not represented.
  const uint32_t reps = l == 'r' ? mod_s.p_rg_proc
                        : l == 'e' ? A(mod_s.depot, "les_rg_depot")
                        : l == 'n' ? A(mod_s.entite_extern, "les_rg_ent_ext")
                                   : 0u;
  size_t final_at = r.text.size();
  condition(r, {}, &final_at);
  for (const bd_value &o : occurrences(*r.ctx, r.relation)) {
    bool shown = false;
    for (const bd_value &rep : reps ? mod_links(&o, reps) : std::vector<bd_value>{})
      if (mod_alive(rep)) shown = true;
    // R0 is 1 when at least one representation is alive, so "R0 NO" picks the objects that appear
    // in no diagram.
    if (condition(r, {mod_verify_number(shown ? 1 : 0)})) r.results.push_back(o);
  }
  report(r, final_at);
}

// R0 and R2 are the arrows of ends 1 and 2, R1 and R3 the concepts of the objects there. For "R1
// processus E R3 processus E O NO", a flow from a store to an external entity gives 0 and 0, their
// OR is 0, and NO makes it 1: a finding.
std::vector<mod_verify_reg> flow_registers(const bd_value &f) {
  const names_t &n = N();
  return {mod_verify_number(flag_of(f, n.f_arrow[0])), mod_verify_occurrence(mod_link(&f, n.f_end[0])),
          mod_verify_number(flag_of(f, n.f_arrow[1])), mod_verify_occurrence(mod_link(&f, n.f_end[1]))};
}

void enum_flux(rule_run &r) {
  size_t final_at = r.text.size();
  // As in the other predicates, this trial run just locates the final part.
  condition(r, {}, &final_at);
  for (const bd_value &f : occurrences(*r.ctx, mod_s.flux))
    if (condition(r, flow_registers(f))) r.results.push_back(f);
  report(r, final_at);
}

void enum_flux_by_obj(rule_run &r) {
  const names_t &n = N();
  // The three conditions, then the final part.
  const size_t c1 = r.pos;
  size_t c2 = 0, c3 = 0, final_at = 0;
  mod_verify_condition({}, r.text.c_str() + c1, &c2);
  c2 += c1;
  mod_verify_condition({}, r.text.c_str() + c2, &c3);
  c3 += c2;
  mod_verify_condition({}, r.text.c_str() + c3, &final_at);
  final_at += c3;
  const uint32_t roles[2] = {A(r.relation, "les_flux_bout1"), A(r.relation, "les_flux_bout2")};
  for (const bd_value &o : occurrences(*r.ctx, r.relation)) {
    uint32_t counts[2] = {0, 0};
    for (int e = 0; e < 2; ++e)
      for (const bd_value &f : roles[e] ? mod_links(&o, roles[e]) : std::vector<bd_value>{}) {
        if (!mod_alive(f)) continue;
        // R0 is the arrow at the object's own end of the flow and R1 the concept of the flow
        // itself.
        std::vector<mod_verify_reg> regs{mod_verify_number(flag_of(f, n.f_arrow[e])), mod_verify_occurrence(f)};
        // Flows that touch the object with end 1 are tested by the first condition, those with end
        // 2 by the second, each with a count of its own.
        if (mod_verify_condition(regs, r.text.c_str() + (e ? c2 : c1))) ++counts[e];
      }
    // The third condition sees the two counts as R0 and R1. For "R0 ; R0 ; R0 R1 O NO ;" an object
    // whose flows have no arrow on its side gets counts 0 and 0, and NO turns that into a finding.
    if (mod_verify_condition({mod_verify_number(counts[0]), mod_verify_number(counts[1])}, r.text.c_str() + c3))
      r.results.push_back(o);
  }
  report(r, final_at);
}

// Whether the process is p or one of p's descendants.
bool within(const bd_value &process, const bd_value &p) {
  // The walk starts with the process itself, so a process is within itself, and ends at the first
  // parent that is not alive. It needs a chain of parents without a loop.
  for (bd_value q = process; mod_alive(q); q = read(&q, mod_s.p_parent))
    if (mod_same(q, p)) return true;
  return false;
}

// The hierarchy test of end a (0 or 1) of the flow against its other end.
uint32_t hierarchy(const bd_value &flow, int a, const std::vector<bd_value> &flows) {
  // The answer is 2 when the end is not a live process marked as broken down, so the test does not
  // apply; 1 when a matching flow inside it exists; 0 when there is none.
  const names_t &n = N();
  const int b = 1 - a;
  const bd_value end_a = mod_link(&flow, n.f_end[a]), end_b = mod_link(&flow, n.f_end[b]);
  if (!mod_alive(end_a) || mod_relation_of(end_a) != mod_s.processus || !mod_is_true(read(&end_a, mod_s.p_est_eclate)))
    return 2;
  const uint32_t arrow_a = flag_of(flow, n.f_arrow[a]), arrow_b = flag_of(flow, n.f_arrow[b]);
  // A twin drawn from inside the process: its end 2 is end B, its end 1
  // the process or a descendant; else the other way round.
  for (int pass = 0; pass < 2; ++pass) {
    const int on_b = pass == 0 ? 1 : 0, inside = 1 - on_b;
    // The arrows must agree end for end. Take client to process 2 with the arrow at 2, tested for
    // a = 1: arrow_a is 1 and arrow_b 0. A flow from client to 2.1 has the client at end 1, so the
    // second pass finds it with the wanted arrows 0 and 1.
    const uint32_t want[2] = {pass == 0 ? arrow_a : arrow_b, pass == 0 ? arrow_b : arrow_a};
    for (const bd_value &f : flows) {
      // Without this a flow would be its own twin: it has the same far end and arrows, and
      // within() accepts the process itself.
      if (mod_same(f, flow)) continue;
      if (!mod_same(mod_link(&f, n.f_end[on_b]), end_b)) continue;
      if (flag_of(f, n.f_arrow[0]) != want[0] || flag_of(f, n.f_arrow[1]) != want[1]) continue;
      bd_value in = mod_link(&f, n.f_end[inside]);
      if (mod_alive(in) && mod_relation_of(in) == mod_s.processus && within(in, end_a)) return 1;
    }
  }
  return 0;
}

void is_flux_in_hierarchy(rule_run &r) {
  size_t final_at = r.text.size();
  condition(r, {}, &final_at);
  // Collected once, since every flow is compared with all the others from both of its ends.
  const std::vector<bd_value> flows = occurrences(*r.ctx, mod_s.flux);
  for (const bd_value &f : flows)
    if (condition(r, {mod_verify_number(hierarchy(f, 0, flows)), mod_verify_number(hierarchy(f, 1, flows))}))
      r.results.push_back(f);
  report(r, final_at);
}

void nb_occurrences(rule_run &) {}

struct predicate {
  const char *name;
  void (*run)(rule_run &);
};
const predicate k_predicates[] = {
    {"is_attr_null", is_attr_null},       {"is_name_default", is_name_default},
    {"is_represented", is_represented},   {"enum_flux", enum_flux},
    {"enum_flux_by_obj", enum_flux_by_obj}, {"nb_occurrences", nb_occurrences},
    {"is_flux_in_hierarchy", is_flux_in_hierarchy},
};

}  // namespace

int16_t mod_verify_rule_count() {
  uint16_t n = 0;
  env_table_count(&n, uint16_t(MOD_VERIFY_DIALOG));
  // A rule takes two entries, title and text, so 10 entries are 5 rules.
  return int16_t(n / 2);
}

void mod_verify_rule(stream_record *s, const mod_verify_context *ctx, int16_t k) {
  // Brings the relation numbers in mod_s up to date before the rule uses them.
  N();
  rule_run r{s, ctx, {}, {}, 0, 0, {}};
  char buf[512] = {};
  env_table_string(buf, sizeof buf, uint16_t(MOD_VERIFY_DIALOG), uint16_t(2 * k));
  r.title = buf;
  env_table_string(buf, sizeof buf, uint16_t(MOD_VERIFY_DIALOG), uint16_t(2 * k + 1));
  r.text = buf;
  // The rule reads as letters, predicate, concept, arguments. From "GY is_attr_null depot nom R0"
  // the three reads here leave "nom R0" to the predicate. The letters are dropped because
  // select_for has already used them.
  word(r);  // the formalism letters
  const std::string name = word(r);
  r.relation = schema_relation_by_name(word(r).c_str());
  // A rule whose predicate or relation is not found is skipped.
  if (!r.relation) return;
  while (r.pos < r.text.size() && r.text[r.pos] == ' ') ++r.pos;
  for (const predicate &p : k_predicates)
    if (name == p.name) {
      p.run(r);
      return;
    }
}

// ---- The dialog -------------------------------------------------------------------------------

namespace {

// Lives on the stack of mod_verify_run. The window stores just its address, so it has to outlast
// the dialog.
struct dialog_work {
  mod_verify_context ctx;
  HMENU popup = 0;
};

dialog_work *work_of(HWND dialog) {
  dialog_work *w = nullptr;
  fw_get_user_data(dialog, 0, sizeof w, &w);
  return w;
}

// Selects the rules whose formalism letters (the first 9 characters of
// their text) hold the letter, and shows the list from its top.
void select_for(HWND dialog, char letter) {
  const int16_t n = mod_verify_rule_count();
  int32_t count = 0;
  lst_get_count(dialog, MOD_VERIFY_LIST, &count);
  // The rows are created by the first call alone; later changes of formalism touch only the
  // selection.
  if (count == 0) lst_set_count(dialog, MOD_VERIFY_LIST, n);
  for (int16_t k = 0; k < n; ++k) {
    char text[512] = {};
    env_table_string(text, sizeof text, uint16_t(MOD_VERIFY_DIALOG), uint16_t(2 * k + 1));
    // The window of 9 characters may reach into the predicate's name, but those names are lower
    // case and the letters upper case: in "GY is_attr_null" the window is "GY is_att" and Y is
    // found at the second place. The strlen bound keeps the search inside the text.
    const bool on = std::memchr(text, letter, std::min<size_t>(9, std::strlen(text))) != nullptr;
    lst_select(dialog, MOD_VERIFY_LIST, k, on ? 1 : 0);
  }
  lst_set_top(dialog, MOD_VERIFY_LIST, 0);
}

void verify(HWND dialog, dialog_work *w) {
  char prompt[256] = {}, name[256] = {};
  env_table_string(prompt, sizeof prompt, MOD_VERIFY_TEXTS, TEXT_PROMPT);
  env_table_string(name, sizeof name, MOD_VERIFY_TEXTS, TEXT_DEFAULT_NAME);
  stream_record s{};
  // When no stream is opened the dialog stays as it was, with its selection.
  if (stream_open(&s, STREAM_FILE, STREAM_ASK | STREAM_IF_WRITTEN | 1, stream_default_name(name), prompt) != 0)
    return;
  std::vector<int16_t> chosen;
  for (int32_t i = -1; lst_next_selected(dialog, MOD_VERIFY_LIST, i, &i);) chosen.push_back(int16_t(i));
  int16_t closed = STREAM_ERROR;
  {
    mod_wait_cursor cursor;
    // The rules run protected so that an error cannot skip the close below; it is raised again
    // once the stream is closed.
    err_code code = err_protect([&] {
      for (int16_t k : chosen) mod_verify_rule(&s, &w->ctx, k);
    });
    closed = s.cls->close(&s, stream_out_none());
    if (code) err_raise(code);
  }
  if (closed != STREAM_DONE && closed != STREAM_EMPTY) return;
  char text[512] = {};
  // A written stream means at least one rule reported something, an empty one that none did. Any
  // other close result has already returned and left the dialog open.
  env_table_string(text, sizeof text, MOD_VERIFY_TEXTS, closed == STREAM_DONE ? TEXT_HAS_ERRORS : TEXT_CORRECT);
  fw_message_box(nullptr, text, 3, 1, 1);
  fw_close_window(dialog);
}

}  // namespace

int16_t mod_verify_dialog(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *w = static_cast<dialog_work *>(msg->creer.params);
      fw_set_user_data(dialog, 0, sizeof w, &w);
      menu_load(&w->popup, 0, MOD_VERIFY_MENU);
      char caption[256] = {};
      env_table_string(caption, sizeof caption, MOD_VERIFY_TEXTS, TEXT_FORMALISM);
      // The control owns the menu from here and destroys it with itself.
      menu_popup_bind(dialog, MOD_VERIFY_FORMALISM, 2, &w->popup, caption, -1);
      select_for(dialog, 'Y');
      return 1;
    }
    case FM_POPUP: {
      if (msg->popup.item != MOD_VERIFY_FORMALISM) return 0;
      // The popup's items follow its menu number, so item 4611 gives k = 3, the letter Y. Other
      // items change nothing.
      const int k = msg->popup.elem - MOD_VERIFY_MENU;
      if (k >= 1 && k <= 3) {
        select_for(dialog, LETTERS[k]);
        menu_popup_set_checked(dialog, MOD_VERIFY_FORMALISM, msg->popup.elem);
      }
      return 1;
    }
    case FM_LISTE_DESSINE: {
      const fm_f_liste_dessine &m = msg->liste_dessine;
      if (m.item != MOD_VERIFY_LIST) return 0;
      char title[512] = {};
      env_table_string(title, sizeof title, uint16_t(MOD_VERIFY_DIALOG), uint16_t(2 * m.elem));
      int32_t dc = 0;
      fw_get_context(dialog, &dc);
      gfx_move_to(dc, m.point.x, m.point.y);
      // The width runs from where the text starts to the right edge of the row, and a longer title
      // is ended by an ellipsis.
      gfx_text_out_ellipsis(dc, title, int16_t(std::min<size_t>(std::strlen(title), 240)), m.rect.x_max - m.point.x);
      return 1;
    }
    case FM_ACTION:
      switch (msg->action.action) {
        case MOD_VERIFY_GO:
          verify(dialog, work_of(dialog));
          return 1;
        case MOD_VERIFY_CANCEL:
          fw_close_window(dialog);
          return 1;
        default:
          return 0;
      }
    case FM_FERMER:
      fw_close_window(dialog);
      return 1;
    default:
      return 0;
  }
}

void mod_verify_run(const bd_value *model) {
  // Needed before the read of m_context, whose number comes from mod_s.
  N();
  dialog_work w;
  w.ctx.model = *model;
  w.ctx.context = read(model, mod_s.m_context);
  HWND dialog = 0;
  // The dialog gets the address of the local w. Modal opening keeps this frame alive while the
  // dialog uses it.
  fw_open_dialog(&dialog, fw_desktop, MOD_VERIFY_DIALOG, FW_MODE_MODAL, mod_verify_dialog, int16_t(sizeof(dialog_work *)),
                 intptr_t(&w));
}
