// Report generation: the occurrences of the report's concepts, the walk
// over concepts, occurrences and descriptors, and its primitive steps for
// saved text.
#include "transfer/rpt_output.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/chr.h"
#include "base/env.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/prn.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "dictionary/uvo_state.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "presentation/diag_file.h"
#include "notation/symb_db.h"
#include "presentation/diag_print.h"
#include "screens/fld_api.h"
#include "screens/ecran_cache.h"
#include "transfer/rpt_params.h"

using namespace schema_col;

int16_t (*rpt_box_proc)(const char *, const char *, int16_t, int16_t, int16_t) = fw_message_box;

namespace {

std::string list_text(uint16_t list, uint16_t i) {
  char buf[VAL_TEXT_SIZE] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

std::string title_case(const std::string &s) {
  char buf[VAL_TEXT_SIZE] = {};
  txt_copy_cased(buf, sizeof buf, 0x10, s.c_str());
  return buf;
}

std::string text_of(mm_handle t) {
  if (!t) return "";
  const char *p = static_cast<const char *>(mm_deref(t, 0));
  return std::string(p, strnlen(p, mm_size(t)));
}

bool named(uint32_t rec, uint32_t col, const char *name) { return std::strcmp(sc_str(rec, col), name) == 0; }

uint16_t type_define(uint32_t attr) {
  uint32_t t = sc32(attr, ATTR::pmtype);
  return t ? sc16(t, TYPE::define) : 0;
}

uint32_t link_target(uint32_t attr) {
  uint32_t dir = sc32(attr, ATTR::pmdir);
  return dir ? sc32(dir, DIR::pmcomp_dest) : 0;
}

// ---- Occurrences -------------------------------------------------------------------------

bd_value read_attr(bd_value occ, uint32_t attr) {
  bd_value out;
  if (occ.null1 || !attr) return out;
  bd_call_consulter(&occ, attr, &out);
  return out;
}

// The occurrences the path program of comp finds (identifying-key order
// within each owner), as occurrence handles appended to *out.
void path_occurrences(uint32_t comp, const bd_value &model, std::vector<uint32_t> *out) {
  if (named(comp, COMP::nom, "repres_zelmor")) {
    if (!model.null1) out->push_back(model.h1());
    return;
  }
  std::vector<uint32_t> steps;
  bd_value start;
  bool scan = false;
  const uint32_t relations = sc_arena().desc[T_COMP].count;
  for (uint32_t c = comp; c;) {
    if (steps.size() > relations) return;  // a cycle of references: nothing to walk
    uint32_t key = schema_relation_ident_key(c), ref = 0;
    for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
      uint32_t a = sc32(ac, ATTR_COLL::pmattr);
      if (a && (ref = sc32(a, ATTR::pmconn_cle))) break;
    }
    if (!ref) {
      steps.push_back(c);
      scan = true;
      break;
    }
    steps.push_back(ref);
    c = link_target(ref);
    if (named(c, COMP::nom, "repres_zelmor")) {
      start = model;
      break;
    }
    if (named(c, COMP::nom, "projet")) {
      start = read_attr(model, schema_relation_attr_by_name(schema_relation_by_name("repres_zelmor"), "le_projet"));
      break;
    }
  }
  if (!scan && start.null1) return;
  qp_handle h = ecran_path_program(1, steps);
  err_code code = err_protect([&] {
    bd_value result;
    qp_cursor c = scan ? qp_open(h, &result) : qp_open(h, &start, &result);
    qp_cursor_guard guard(c);
    while (guard.next())
      if (!result.null1) out->push_back(result.h1());
    guard.close();
  });
  qp_free(h);
  if (code) err_raise(code);
}

// ---- Generation state ------------------------------------------------------------------------

// The printed descriptor of a concept with its place in the concept's
// descriptor table (tabular layout clears its "Pr." there).
struct printed_desc {
  rpt_descriptor d;
  int32_t index;
};

struct sub_table;

struct gen_state {
  mm_handle h = 0;
  uint16_t flags = 0;
  fic_ref scratch = nullptr;
  // Printed output.
  int32_t dc = 0;
  prn_job *job = nullptr;
  int32_t page_width = 0, page_height = 0;
  int32_t left = 0, bottom = 0, right = 0, top = 0, width = 0;
  int32_t footer_limit = 0, body_top = 0, rule_gap = 100;
  int32_t y = 0, line_height = 0, descent = 0;
  uint16_t page = 1;
  gfx_font header_font{}, footer_font{}, page_font{};
  std::string header_code, footer_code;
  // The concept being printed, for its headings after a page break and the
  // header's report type.
  const rpt_concept *cur_concept = nullptr;
  const std::vector<printed_desc> *descs = nullptr;
  // The sub-table in progress (a multi-valued link in a form), for its
  // heading after a page break.
  const sub_table *sub = nullptr;
  // The model's texts and the generation's date and time.
  std::string model_name, version, creator, organisation, file_name;
  val_date_time now{};
};

gen_state g;

bool printing() { return !(g.flags & RPT_OUT_TEXT); }

// The current page is drawn: printed output, not stopped, within the job's
// page range.
bool page_shown() {
  if (!printing() || (g.flags & RPT_OUT_STOP)) return false;
  if (g.job->first_page > 0 && g.page < uint16_t(g.job->first_page)) return false;
  if (g.job->last_page >= 0 && g.page > uint16_t(g.job->last_page)) return false;
  return true;
}

// Writes text to the saved text: nothing once stopped; a write error stops
// the generation and shows the file message once.
void write_text(const std::string &t) {
  if (g.flags & RPT_OUT_STOP) return;
  if (t == env_linebreak()) g.flags |= RPT_OUT_AFTER_BREAK;
  else g.flags = uint16_t(g.flags & ~RPT_OUT_AFTER_BREAK);
  if (t.empty()) return;
  err_code c = err_protect([&] { fic_write(&g.scratch, t.data(), uint32_t(t.size())); });
  if (!c) return;
  g.flags |= RPT_OUT_STOP;
  if ((c >> 8) == 0x0C) fic_show_error();
  else err_raise(c);
}

void line_break() { write_text(env_linebreak()); }

// The font for what is drawn next (printed output): its line metrics
// become the current ones.
void use_font(gfx_font f) {
  if (!printing()) return;
  gfx_set_font(g.dc, &f);
  g.line_height = f.line_height;
  g.descent = f.descent;
}

// The font's metrics on the printer, without changing the current font.
gfx_font measured(gfx_font f) {
  gfx_font keep{};
  gfx_get_font(g.dc, &keep);
  gfx_set_font(g.dc, &f);
  gfx_set_font(g.dc, &keep);
  return f;
}

int32_t text_width(const std::string &s) {
  if (s.empty()) return 0;
  int32_t w = 0, hgt = 0;
  gfx_text_extent(g.dc, s.c_str(), int16_t(std::min<size_t>(s.size(), 32000)), &w, &hgt);
  return w;
}

int32_t text_width_in(gfx_font f, const std::string &s) {
  gfx_font keep{};
  gfx_get_font(g.dc, &keep);
  gfx_set_font(g.dc, &f);
  int32_t w = text_width(s);
  gfx_set_font(g.dc, &keep);
  return w;
}

void draw_at(const std::string &s, int32_t x, int32_t baseline) {
  if (s.empty()) return;
  gfx_move_to(g.dc, x, baseline);
  gfx_text_out(g.dc, s.c_str(), int16_t(std::min<size_t>(s.size(), 32000)));
}

std::string concept_title(const rpt_concept &c) { return title_case(list_text(sc16(c.comp, COMP::no_ressource), 0)); }

// ---- Header and footer ---------------------------------------------------------------------

std::string date_text(uint16_t pattern_flags) {
  char pattern[2 * ENV_PATTERN_SIZE] = {};
  env_datetime_pattern(pattern, pattern_flags);
  char out[64] = {};
  val_date_format(out, sizeof out, &g.now, pattern);
  return out;
}

}  // namespace

std::vector<std::pair<char, std::string>> rpt_header_segments(const std::string &code,
                                                              const rpt_header_values &v) {
  std::vector<std::pair<char, std::string>> segments;
  char align = '<';
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) segments.emplace_back(align, cur);
    cur.clear();
  };
  for (size_t i = 0; i < code.size(); ++i) {
    char ch = code[i];
    switch (ch) {
      case '"':
        // A quoted text up to its closing quote; one left open ends with
        // the text.
        for (++i; i < code.size(); ++i) {
          if (code[i] == '"') {
            if (i + 1 < code.size() && code[i + 1] == '"') {
              cur += '"';
              ++i;
              continue;
            }
            break;
          }
          cur += code[i];
        }
        break;
      case '<':
      case '>':
      case 'c':
        flush();
        align = ch;
        break;
      case 'f': cur += v.file_name; break;
      case 'm': cur += v.model_name; break;
      case 'v': cur += v.version; break;
      case 'a': cur += v.creator; break;
      case 'h': cur += v.time; break;
      case 'd': cur += v.date; break;
      case 'p': cur += std::to_string(v.page); break;
      case 'r': cur += v.report_type; break;
      default: cur += ch; break;
    }
  }
  flush();
  return segments;
}

namespace {

void draw_segments(const std::string &code, int32_t baseline) {
  rpt_header_values v;
  v.file_name = g.file_name;
  v.model_name = g.model_name;
  v.version = g.version;
  v.creator = g.creator;
  v.time = date_text(0);
  v.date = date_text(ENV_PATTERN_DATE);
  v.page = g.page;
  if (g.cur_concept) v.report_type = concept_title(*g.cur_concept);
  for (const auto &[align, text] : rpt_header_segments(code, v)) {
    int32_t w = text_width(text), x = g.left;
    if (align == '>') x = g.right - w;
    else if (align == 'c') x = g.left + (g.width - w) / 2;
    draw_at(text, x, baseline);
  }
}

void rule(int32_t x1, int32_t x2, int32_t y) {
  if (!page_shown()) return;
  gfx_move_to(g.dc, x1, y);
  gfx_line_to_underscores(g.dc, x2, y);
}

void draw_header() {
  use_font(g.header_font);
  int32_t line = g.top - g.line_height;
  draw_segments(g.header_code, line + g.descent);
  rule(g.left, g.right, line);
}

void draw_footer() {
  use_font(g.footer_font);
  rule(g.left, g.right, g.bottom + g.rule_gap + g.line_height);
  draw_segments(g.footer_code, g.bottom + g.descent);
}

// ---- Primitive steps -----------------------------------------------------------------------

void page_begin() {
  if (!printing()) {
    for (int i = 0; i < 3; ++i) line_break();
    return;
  }
  if (page_shown()) {
    prn_page_begin(g.dc);
    gfx_font keep{};
    gfx_get_font(g.dc, &keep);
    int32_t lh = g.line_height, d = g.descent;
    draw_header();
    use_font(keep);
    g.line_height = lh;
    g.descent = d;
  }
  g.y = g.body_top;
}

void page_end() {
  if (!printing()) return;
  if (page_shown()) {
    gfx_font keep{};
    gfx_get_font(g.dc, &keep);
    int32_t lh = g.line_height, d = g.descent;
    draw_footer();
    use_font(keep);
    g.line_height = lh;
    g.descent = d;
    if (prn_page_end(g.dc)) g.flags |= RPT_OUT_STOP;
  }
  if (!(g.flags & RPT_OUT_STOP) && g.job->last_page >= 0 && g.page >= uint16_t(g.job->last_page))
    g.flags |= RPT_OUT_STOP | RPT_OUT_LAST_DONE;
  ++g.page;
}

void advance(int32_t h) {
  if (printing()) g.y -= h;
  else line_break();
}

void headings_columns();
void sub_table_heading();

void page_break() {
  if (!printing() || g.y == g.body_top) return;
  gfx_font keep{};
  gfx_get_font(g.dc, &keep);
  int32_t lh = g.line_height, d = g.descent;
  page_end();
  page_begin();
  if (g.cur_concept && (g.cur_concept->flags & RPT_C_TABLE)) headings_columns();
  else if (g.sub) sub_table_heading();
  use_font(keep);
  g.line_height = lh;
  g.descent = d;
}

void need(int a, int b) {
  if (!printing()) {
    for (int i = 0; i < a; ++i) line_break();
    return;
  }
  if (g.y == g.body_top) return;
  g.y -= a * g.line_height;
  if (g.y - b * g.line_height < g.footer_limit) page_break();
}

void cell(const std::string &text, int32_t x = 0, int32_t w = 0) {
  if (!printing()) {
    if ((g.flags & RPT_OUT_TAB) && !(g.flags & RPT_OUT_AFTER_BREAK)) write_text("\t");
    write_text(text);
    return;
  }
  if (!page_shown() || text.empty()) return;
  gfx_move_to(g.dc, x, g.y + g.descent);
  gfx_text_out_ellipsis(g.dc, text.c_str(), int16_t(std::min<size_t>(text.size(), 32000)), w);
}

// ---- Labels and values -----------------------------------------------------------------------

bool refers(const rpt_descriptor &d) { return d.kind != RPT_K_USER && type_define(d.attr) == VAL_CONN_1; }

std::string short_label(const rpt_descriptor &d) {
  if (d.kind == RPT_K_USER) {
    char buf[VAL_TEXT_SIZE] = {};
    chaine_to_str(buf, &d.field_name);
    return buf;
  }
  uint16_t list = refers(d) ? sc16(link_target(d.attr), COMP::no_ressource) : sc16(d.attr, ATTR::no_ressource);
  return title_case(list_text(list, 0));
}

// An attribute's column label: entry 7 of its name list (entry 8 of the
// referred concept's for a reference), else entry 0.
std::string attr_column_label(uint32_t attr) {
  bool r = type_define(attr) == VAL_CONN_1;
  uint16_t list = r ? sc16(link_target(attr), COMP::no_ressource) : sc16(attr, ATTR::no_ressource);
  std::string s = list_text(list, r ? 8 : 7);
  if (s.empty()) s = list_text(list, 0);
  return title_case(s);
}

std::string column_label(const rpt_descriptor &d) {
  if (d.kind == RPT_K_USER) return short_label(d);
  return attr_column_label(d.attr);
}

bd_value shown_occurrence(const rpt_descriptor &d, uint32_t occ) {
  bd_value o = bd_value_occ(occ);
  return d.link ? read_attr(o, d.link) : o;
}

std::string attr_display(const bd_value &occ, uint32_t attr, uint16_t display) {
  if (occ.null1 || !attr) return "";
  bd_value o = occ;
  char buf[VAL_TEXT_SIZE] = {};
  bd_attr_name_text(buf, &o, attr, display, sizeof buf);
  return buf;
}

uint32_t attr_named(uint32_t rel, const char *name) { return schema_relation_attr_by_name(rel, name); }
uint32_t attr_named(const char *rel, const char *name) { return attr_named(schema_relation_by_name(rel), name); }

// The value of a user-defined field for an occurrence: the valeur of the
// field's value (val_car_cplt) that belongs to the occurrence, "" when
// there is none.
std::string user_value(const rpt_descriptor &d, uint32_t occ) {
  bd_value o = shown_occurrence(d, occ);
  if (o.null1) return "";
  const uint32_t values_rel = schema_relation_by_name("val_car_cplt");
  mm_handle handle = o.h1();
  const uint32_t comp = bd_occ_relation(&handle);
  const uint32_t field = attr_named(values_rel, "le_caracter_cplt"), valeur = attr_named(values_rel, "valeur");
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    uint32_t dir = sc32(a, ATTR::pmdir);
    if (type_define(a) != VAL_CONN_N || !dir || !sc16(dir, DIR::is_champ_usager) || link_target(a) != values_rel)
      continue;
    for (const bd_value &v : symb_db::links(&o, a))
      if (read_attr(v, field).h1() == uint32_t(d.field_value)) return attr_display(v, valeur, 0);
  }
  return "";
}

std::string value_text(const rpt_descriptor &d, uint32_t occ, uint16_t display) {
  if (d.kind == RPT_K_USER) return user_value(d, occ);
  if (d.kind == RPT_K_MULTI || d.kind == RPT_K_TREE) return "";  // several lines: multi_lines
  return attr_display(shown_occurrence(d, occ), d.attr, display);
}

// ---- Multi-valued links and structure trees ------------------------------------------------

// The collection a multi-valued link's occurrences are listed in: among
// the linked concept's collections sorted under the link, the one holding
// "sequence", else the identifying key, else the first of another type.
uint32_t listing_key(uint32_t attr) {
  const uint32_t target = link_target(attr), dir = sc32(attr, ATTR::pmdir);
  uint32_t with_sequence = 0, ident = 0, other = 0;
  for (uint32_t coll : sc_list(target, COMP::ppmcoll)) {
    uint32_t tri = sc32(coll, COLL::pmdir_tri);
    if (!tri || !dir || sc32(tri, DIR::pmdir_dest) != dir) continue;
    for (uint32_t ac : sc_list(coll, COLL::ppmattr_coll))
      if (!with_sequence && named(sc32(ac, ATTR_COLL::pmattr), ATTR::nom, "sequence")) with_sequence = coll;
    if (sc16(coll, COLL::type) == 1 && sc16(coll, COLL::ordre) == 2) {
      if (!ident) ident = coll;
    } else if (!other) {
      other = coll;
    }
  }
  if (with_sequence) return with_sequence;
  if (ident) return ident;
  if (other) return other;
  return target ? schema_relation_ident_key(target) : 0;
}

// The occurrences a multi-valued link of occ reaches, in the order of its
// listing key (stable for equal keys).
std::vector<bd_value> linked_in_order(const bd_value &occ, uint32_t attr) {
  std::vector<bd_value> linked = symb_db::links(&occ, attr);
  std::vector<uint32_t> sort_attrs;
  {
    std::vector<std::pair<int16_t, uint32_t>> parts;
    for (uint32_t ac : sc_list(listing_key(attr), COLL::ppmattr_coll))
      if (sc_i16(ac, ATTR_COLL::ordre_tri) >= 1) parts.emplace_back(sc_i16(ac, ATTR_COLL::ordre_tri), sc32(ac, ATTR_COLL::pmattr));
    std::stable_sort(parts.begin(), parts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &pt : parts) sort_attrs.push_back(pt.second);
  }
  if (sort_attrs.empty() || linked.size() < 2) return linked;
  std::vector<std::vector<bd_value>> keys;
  for (const bd_value &o : linked) {
    std::vector<bd_value> k;
    for (uint32_t a : sort_attrs) k.push_back(read_attr(o, a));
    keys.push_back(std::move(k));
  }
  std::vector<size_t> order(linked.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t i = 0; i < sort_attrs.size(); ++i) {
      int c = bd_value_compare(&keys[a][i], &keys[b][i]);
      if (c) return c < 0;
    }
    return false;
  });
  std::vector<bd_value> out;
  for (size_t i : order) out.push_back(linked[i]);
  return out;
}

// One line of a multi-valued value: its depth (structure trees; 1 for a
// link's lines), its text, and for a tree the structure or common item it
// names.
struct multi_line {
  int depth = 1;
  std::string text, named;
};

// A component's text: its name, and with the data structure editor's
// additional information its prefix and suffix parts; building stops at the
// first piece that would take it past 241 characters.
std::string component_text(const bd_value &c) {
  const uint32_t rel = schema_relation_by_name("sous_struct");
  auto text = [&](const char *name) { return attr_display(c, attr_named(rel, name), 0); };
  if (!uvo_additional_info) return text("nom");
  std::string out;
  bool full = false;
  auto add = [&](const std::string &piece) {
    if (full || out.size() + piece.size() + 3 > 241) {
      full = true;
      return;
    }
    out += piece;
  };
  const std::string pmin = text("prefix_min"), pmax = text("prefix_max");
  if (!pmin.empty() || !pmax.empty()) {
    add(pmin + ", ");
    add(pmax + ", ");
  }
  const std::string ident = text("prefix_ident");
  if (!ident.empty()) add(ident + ", ");
  const std::string prefix = text("prefixe");
  if (!prefix.empty()) add(prefix + " ");
  add(text("nom"));
  add(" ");
  const std::string suffix = text("suffixe");
  if (!suffix.empty()) add(suffix + " ");
  const std::string smin = text("suffix_min"), smax = text("suffix_max");
  if (!smin.empty() || !smax.empty()) {
    add(smin + ", ");
    add(smax + ", ");
  }
  if (symb_db::number_of(read_attr(c, attr_named(rel, "categorie"))) == 2) {
    const std::string dep = text("suffix_dep");
    if (!dep.empty()) add(dep + ", ");
  }
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, ", ") == 0) out.resize(out.size() - 2);
  return out;
}

// The components under a node, in sequence order, each substructure
// followed at once by the components of the node it leads to, one level
// deeper. A node already on the current path is not expanded again (a
// structure that contains itself).
void tree_lines(const bd_value &node, int depth, std::vector<uint32_t> &path, std::vector<multi_line> &out) {
  const uint32_t ss = schema_relation_by_name("sous_struct"), st = schema_relation_by_name("structure");
  const uint32_t nom_st = attr_named(st, "nom"), root_of = attr_named(st, "le_noeud_struct");
  const uint32_t item_nom = attr_named("item_commun", "nom");
  for (const bd_value &c : linked_in_order(node, attr_named("noeud_struct", "les_sous_struct_fils"))) {
    multi_line line;
    line.depth = depth;
    line.text = component_text(c);
    const bool sub = symb_db::number_of(read_attr(c, attr_named(ss, "categorie"))) == 2;
    bd_value structure = read_attr(c, attr_named(ss, "le_structure"));
    bd_value item = read_attr(c, attr_named(ss, "le_item_commun"));
    if (sub && !structure.null1) line.named = attr_display(structure, nom_st, 0);
    else if (!item.null1) line.named = attr_display(item, item_nom, 0);
    out.push_back(line);
    if (!sub) continue;
    bd_value next = structure.null1 ? read_attr(c, attr_named(ss, "le_noeud_struct")) : read_attr(structure, root_of);
    if (next.null1 || std::find(path.begin(), path.end(), next.h1()) != path.end()) continue;
    path.push_back(next.h1());
    tree_lines(next, depth + 1, path, out);
    path.pop_back();
  }
}

// The lines of a kind-3 value (the linked occurrences' identifying texts)
// or a kind-7 value (the structure tree).
std::vector<multi_line> multi_lines(const rpt_descriptor &d, uint32_t occ) {
  std::vector<multi_line> out;
  bd_value o = shown_occurrence(d, occ);
  if (o.null1) return out;
  if (d.kind == RPT_K_MULTI) {
    for (const bd_value &l : linked_in_order(o, d.attr)) {
      bd_value linked = l;
      char buf[VAL_TEXT_SIZE] = {};
      bd_occ_name_text(buf, &linked, &o, 2, sizeof buf);
      out.push_back({1, buf, ""});
    }
  } else if (d.kind == RPT_K_TREE) {
    bd_value root = read_attr(o, d.attr);
    if (root.null1) return out;
    std::vector<uint32_t> path{root.h1()};
    tree_lines(root, 1, path, out);
  }
  return out;
}

bool is_multi(const rpt_descriptor &d) { return d.kind == RPT_K_MULTI || d.kind == RPT_K_TREE; }

std::string indent_text(int levels) { return std::string(size_t(std::max(levels, 0)) * 4, ' '); }

bool is_long_text(const rpt_descriptor &d) {
  return d.kind == RPT_K_PLAIN && type_define(d.attr) == VAL_TEXTE &&
         !(named(d.attr, ATTR::nom, "nom_hierar") && named(sc32(d.attr, ATTR::pmcomp), COMP::nom, "noeud_struct"));
}

// The whole text of a long text value ("" for NULL).
std::string long_text_of(const rpt_descriptor &d, uint32_t occ) {
  bd_value v = read_attr(shown_occurrence(d, occ), d.attr);
  if (v.null1 || !v.h1()) return "";
  mm_handle t = v.h1();
  const char *p = static_cast<const char *>(mm_deref(t, 0));
  return std::string(p, strnlen(p, mm_size(t)));
}

}  // namespace

// A width of 0 (or a word longer than the width) still takes one
// character a piece, so that the cutting ends.
std::vector<std::string> rpt_text_pieces(const std::string &line, bool carriage_return, uint16_t width) {
  std::vector<std::string> pieces;
  if (!carriage_return) return {line};
  size_t at = 0;
  const size_t w = std::max<size_t>(width, 1);
  while (line.size() - at > w) {
    size_t cut = at + w;
    size_t space = line.rfind(' ', cut - 1);
    if (space != std::string::npos && space >= at) cut = space + 1;
    while (cut < line.size() && line[cut] == ' ') ++cut;  // spaces at the cut stay with the piece
    pieces.push_back(line.substr(at, cut - at));
    at = cut;
  }
  pieces.push_back(line.substr(at));
  return pieces;
}

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return lines;
}

// The pieces of a printed line: the longest start that fits the width,
// broken before the word that does not fit; at least one character each.
std::vector<std::string> printed_pieces(const std::string &line, int32_t width) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (line.size() - at > 0) {
    const char *s = line.c_str() + at;
    int16_t n = int16_t(std::min<size_t>(line.size() - at, 32000));
    int16_t fit = text_width(std::string(s, size_t(n))) <= width ? n : gfx_text_fit(g.dc, s, n, width, GFX_FIT_BEFORE);
    if (fit <= 0) fit = 1;
    pieces.emplace_back(s, size_t(fit));
    at += size_t(fit);
  }
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

void long_text(const std::string &text, const rpt_params &p, int32_t x, int32_t w) {
  bool first = true;
  for (const std::string &line : lines_of(text)) {
    std::vector<std::string> pieces =
        printing() ? printed_pieces(line, w) : rpt_text_pieces(line, p.carriage_return, p.line_width);
    for (const std::string &piece : pieces) {
      if (first) {
        cell(piece, x, w);
        first = false;
        continue;
      }
      need(0, 1);
      advance(g.line_height);
      if (!printing()) write_text("\t\t");
      if (printing()) cell(piece, x, w);
      else write_text(piece);
    }
  }
}

std::vector<printed_desc> printed_descriptors(const rpt_concept &c) {
  std::vector<printed_desc> v;
  for (int32_t j = 0, n = tab_count(c.descriptors); j < n; ++j) {
    rpt_descriptor d;
    tab_read(c.descriptors, j, &d, 1);
    if (d.flags & RPT_D_PRINTED) v.push_back({d, j});
  }
  return v;
}

std::vector<uint32_t> occurrences_of(const rpt_concept &c) {
  std::vector<uint32_t> v(size_t(c.occurrences ? tab_count(c.occurrences) : 0));
  if (!v.empty()) tab_read(c.occurrences, 0, v.data(), int32_t(v.size()));
  return v;
}

// The column headings of a tabular concept.
void headings_columns() {
  const rpt_concept &c = *g.cur_concept;
  advance(c.heading_height);
  for (const printed_desc &pd : *g.descs) {
    use_font(pd.d.label_font);
    if (printing()) g.descent = c.heading_descent;
    cell(column_label(pd.d), pd.d.x, pd.d.width);
  }
  rule(g.left, g.right, g.y);
  advance(g.rule_gap);
}

// The concept's title (forms, and every concept in saved text), then the
// column headings of a tabular concept.
void headings(const rpt_concept &c) {
  if (!(c.flags & RPT_C_TABLE) || !printing()) {
    use_font(g.header_font);
    advance(g.line_height);
    cell(concept_title(c), g.left, g.width);
    rule(g.left, g.right, g.y);
    rule(g.left, g.right, g.y - g.rule_gap);
    advance(2 * g.rule_gap);
  }
  if (c.flags & RPT_C_TABLE) headings_columns();
}

// ---- Layout (printed output) -------------------------------------------------------------------

// The columns of a tabular concept: each as wide as its widest value or
// label, shared out over the width; columns whose right edge passes the
// right margin lose "Pr." in the record and are not printed. A concept
// without a printed descriptor lays out no column.
void layout_table(rpt_concept &c, std::vector<printed_desc> &ds, const std::vector<uint32_t> &occs) {
  c.row_height = c.row_descent = c.heading_height = c.heading_descent = 0;
  if (ds.empty()) return;
  std::vector<int32_t> widths;
  for (printed_desc &pd : ds) {
    pd.d.value_font = measured(pd.d.value_font);
    pd.d.label_font = measured(pd.d.label_font);
    // Copies: the font records are packed.
    const int32_t vh = pd.d.value_font.line_height, vd = pd.d.value_font.descent;
    const int32_t lh = pd.d.label_font.line_height, ld = pd.d.label_font.descent;
    c.row_height = std::max(c.row_height, vh);
    c.row_descent = std::max(c.row_descent, vd);
    c.heading_height = std::max(c.heading_height, lh);
    c.heading_descent = std::max(c.heading_descent, ld);
    widths.push_back(text_width_in(pd.d.label_font, column_label(pd.d)));
  }
  for (uint32_t occ : occs) {
    for (size_t j = 0; j < ds.size(); ++j) {
      if (!is_multi(ds[j].d)) {
        widths[j] = std::max(widths[j], text_width_in(ds[j].d.value_font, value_text(ds[j].d, occ, 2)));
        continue;
      }
      for (const multi_line &l : multi_lines(ds[j].d, occ))
        widths[j] = std::max(widths[j], (l.depth - 1) * 500 + text_width_in(ds[j].d.value_font, l.text));
    }
  }
  const int32_t n = int32_t(ds.size());
  const int32_t available = std::max(g.width - (n - 1) * 500, 500 * n);
  int32_t share = available / n;
  for (;;) {
    int32_t count = 0, total = 0, narrowest_wider = INT32_MAX;
    for (int32_t w : widths) {
      if (w <= share) {
        ++count;
        total += w;
      } else {
        narrowest_wider = std::min(narrowest_wider, w);
      }
    }
    if (count == n) break;
    int32_t next = (available - total) / (n - count);
    bool again = next > narrowest_wider;
    share = next;
    if (!again) break;
  }
  std::vector<printed_desc> kept;
  int32_t x = g.left;
  for (size_t j = 0; j < ds.size(); ++j) {
    printed_desc pd = ds[j];
    pd.d.x = x;
    pd.d.width = std::min(widths[j], share);
    if (x + pd.d.width > g.right) {
      rpt_descriptor rec;
      tab_read(c.descriptors, pd.index, &rec, 1);
      rec.flags = uint8_t(rec.flags & ~RPT_D_PRINTED);
      tab_write(c.descriptors, pd.index, &rec, 1);
    } else {
      kept.push_back(pd);
    }
    x += pd.d.width + 500;
  }
  ds = kept;
}

// The label column of a form concept (at most a third of the width), the
// colon's width and each descriptor's line; a printed descriptor that
// starts a new page makes every occurrence start one.
void layout_form(rpt_concept &c, std::vector<printed_desc> &ds) {
  c.label_width = c.colon_width = 0;
  for (printed_desc &pd : ds) {
    pd.d.value_font = measured(pd.d.value_font);
    pd.d.label_font = measured(pd.d.label_font);
    c.label_width = std::max(c.label_width, text_width_in(pd.d.label_font, short_label(pd.d)));
    c.colon_width = std::max(c.colon_width, text_width_in(pd.d.label_font, ":"));
    const int32_t vh = pd.d.value_font.line_height, vd = pd.d.value_font.descent;
    const int32_t lh = pd.d.label_font.line_height, ld = pd.d.label_font.descent;
    pd.d.line_height = std::max(lh, vh);
    pd.d.descent = std::max(ld, vd);
    if (pd.d.flags & RPT_D_NEW_PAGE) c.flags |= RPT_C_NEW_PAGE;
  }
  c.label_width = std::min(c.label_width, g.width / 3);
}

// ---- Sub-tables and trees in forms --------------------------------------------------------

// A multi-valued link's sub-table in a form: its descriptor and the
// sub-columns' places.
struct sub_table {
  rpt_descriptor d;
  std::vector<rpt_subcol> cols;
  std::vector<int32_t> xs, ws;
};

// The sub-table's heading: its label centred, a rule, then the
// sub-columns' labels and another rule.
void sub_table_heading() {
  const sub_table &t = *g.sub;
  use_font(t.d.label_font);
  if (printing()) g.line_height = t.d.line_height;
  advance(g.line_height);
  const std::string label = short_label(t.d);
  if (printing()) {
    const int32_t w = text_width(label);
    cell(label, g.left + (g.width - w) / 2, w + 1);
    rule(g.left, g.right, g.y);
    advance(g.line_height + g.rule_gap);
  } else {
    write_text(label);
    line_break();
    line_break();
  }
  for (size_t k = 0; k < t.cols.size(); ++k) cell(attr_column_label(t.cols[k].attr), t.xs[k], t.ws[k]);
  rule(g.left, g.right, g.y);
  advance(g.rule_gap);
}

void print_sub_table(const rpt_descriptor &d, uint32_t occ) {
  sub_table t;
  t.d = d;
  if (d.subcols) {
    t.cols.resize(size_t(tab_count(d.subcols)));
    if (!t.cols.empty()) tab_read(d.subcols, 0, t.cols.data(), int32_t(t.cols.size()));
  }
  const int32_t k = int32_t(t.cols.size());
  const int32_t share = g.width - std::max(k - 1, 0) * 500;
  int32_t x = g.left;
  for (const rpt_subcol &col : t.cols) {
    const int32_t w = int32_t(int64_t(share) * col.width / 100);
    t.xs.push_back(x);
    t.ws.push_back(w);
    x += w + 500;
  }
  need(1, 4);
  g.sub = &t;
  sub_table_heading();
  for (const bd_value &linked : linked_in_order(shown_occurrence(d, occ), d.attr)) {
    if (g.flags & RPT_OUT_STOP) break;
    use_font(d.value_font);
    if (printing()) g.line_height = d.line_height;
    need(0, 1);
    advance(g.line_height);
    for (size_t c = 0; c < t.cols.size(); ++c) cell(attr_display(linked, t.cols[c].attr, 2), t.xs[c], t.ws[c]);
  }
  g.sub = nullptr;
}

// A data structure tree in a form, after its label line: the heading of
// the named structures and common items at the right, then one line per
// component indented by its depth.
void print_tree(const rpt_descriptor &d, uint32_t occ) {
  const std::string heading = list_text(RPT_LIST_TREE_HEADING, 0);
  const int32_t column = printing() ? text_width(heading) * 7 / 6 : 0, column_x = g.right - column;
  if (!printing()) write_text("\t");
  cell(heading, column_x, column);
  for (const multi_line &l : multi_lines(d, occ)) {
    if (g.flags & RPT_OUT_STOP) break;
    need(0, 1);
    advance(g.line_height);
    if (printing()) {
      const int32_t x = g.left + l.depth * 500;
      cell(l.text, x, std::max<int32_t>(column_x - x, 0));
      cell(l.named, column_x, column);
    } else {
      cell(indent_text(l.depth) + l.text);
      if (!l.named.empty()) write_text("\t\t\t" + l.named);
    }
  }
}

// ---- One concept ---------------------------------------------------------------------------

void header_page(const rpt_concept &c) {
  if (!page_shown()) return;
  prn_page_begin(g.dc);
  gfx_font bold = g.page_font, regular = g.page_font;
  bold.style |= GFX_FONT_BOLD;
  regular.style = uint16_t(regular.style & ~GFX_FONT_BOLD);
  bold = measured(bold);
  regular = measured(regular);
  const int32_t bold_height = bold.line_height, regular_height = regular.line_height;
  const int32_t lh = std::max(bold_height, regular_height);
  int32_t y = (g.bottom + g.top) / 2 + 1500;
  std::string title = concept_title(c);
  use_font(bold);
  draw_at(title, (g.page_width - text_width(title)) / 2, y);
  // A label in the regular style and its value in bold, centred together.
  auto pair_line = [&](const std::string &label, const std::string &value, int32_t at) {
    int32_t lw = text_width_in(regular, label), vw = text_width_in(bold, value);
    int32_t x = std::max(g.left, (g.page_width - lw - vw) / 2);
    use_font(regular);
    draw_at(label, x, at);
    use_font(bold);
    draw_at(value, x + lw, at);
  };
  char label[VAL_TEXT_SIZE] = {};
  std::string model_concept = list_text(sc16(schema_relation_by_name("repres_zelmor"), COMP::no_ressource), 0);
  txt_format(label, sizeof label, list_text(RPT_LIST_HEADER_PAGE, 0).c_str(), model_concept.c_str());
  y -= 4 * lh;
  pair_line(std::string(label) + "  ", g.model_name, y);
  y -= 2 * lh;
  pair_line(list_text(RPT_LIST_HEADER_PAGE, 1) + "  ", date_text(ENV_PATTERN_BOTH), y);
  use_font(regular);
  char product[VAL_TEXT_SIZE] = {};
  env_load_string(product, sizeof product, RPT_STR_PRODUCT);
  draw_at(product, g.left, g.bottom + g.descent);
  draw_at(g.organisation, g.right - text_width(g.organisation), g.bottom + g.descent);
  if (prn_page_end(g.dc)) g.flags |= RPT_OUT_STOP;
}

void print_concept(rpt_concept c, const rpt_params &p) {
  std::vector<printed_desc> ds = printed_descriptors(c);
  std::vector<uint32_t> occs = occurrences_of(c);
  g.cur_concept = &c;
  g.descs = &ds;
  if (p.header_page && printing()) header_page(c);
  if (g.flags & RPT_OUT_STOP) return;
  page_begin();
  if (printing()) {
    if (c.flags & RPT_C_TABLE) layout_table(c, ds, occs);
    else layout_form(c, ds);
  }
  if (c.flags & RPT_C_TABLE) {
    headings(c);
    for (uint32_t occ : occs) {
      if (g.flags & RPT_OUT_STOP) break;
      g.flags = uint16_t(g.flags & ~RPT_OUT_TAB);
      // As many lines as the longest multi-valued cell; the single values
      // on the first.
      std::vector<std::vector<multi_line>> multi(ds.size());
      size_t lines = 1;
      for (size_t j = 0; j < ds.size(); ++j)
        if (is_multi(ds[j].d)) lines = std::max(lines, (multi[j] = multi_lines(ds[j].d, occ)).size());
      for (size_t i = 0; i < lines && !(g.flags & RPT_OUT_STOP); ++i) {
        g.line_height = c.row_height;
        need(0, 1);
        advance(c.row_height);
        for (size_t j = 0; j < ds.size(); ++j) {
          std::string text;
          int32_t indent = 0;
          if (is_multi(ds[j].d)) {
            if (i < multi[j].size()) {
              const int levels = multi[j][i].depth - 1;
              text = printing() ? multi[j][i].text : indent_text(levels) + multi[j][i].text;
              indent = levels * 500;
            }
          } else if (i == 0) {
            text = value_text(ds[j].d, occ, 2);
          }
          if (!printing()) {
            if (j) write_text("\t");
            write_text(text);
            continue;
          }
          use_font(ds[j].d.value_font);
          g.descent = c.row_descent;
          cell(text, ds[j].d.x + indent, std::max<int32_t>(ds[j].d.width - indent, 0));
        }
      }
      g.flags |= RPT_OUT_TAB;
      advance(g.rule_gap);
    }
  } else {
    for (uint32_t occ : occs) {
      if (g.flags & RPT_OUT_STOP) break;
      if ((c.flags & RPT_C_NEW_PAGE) && printing()) {
        page_break();
      } else {
        use_font(g.header_font);
        need(2, 3);
      }
      headings(c);
      const int32_t label_x = g.left, colon_x = g.left + c.label_width + 200,
                    value_x = g.left + c.label_width + c.colon_width + 400, value_w = g.right - value_x;
      bool after_sub_table = false;
      for (const printed_desc &pd : ds) {
        if (g.flags & RPT_OUT_STOP) break;
        const rpt_descriptor &d = pd.d;
        if ((d.flags & RPT_D_NEW_PAGE) && printing()) page_break();
        g.line_height = d.line_height;
        if (d.kind == RPT_K_MULTI) {
          print_sub_table(d, occ);
          after_sub_table = true;
          continue;
        }
        need(after_sub_table ? 1 : 0, 1);
        after_sub_table = false;
        advance(d.line_height);
        use_font(d.label_font);
        if (printing()) {
          g.line_height = d.line_height;
          g.descent = d.descent;
        }
        cell(short_label(d), label_x, c.label_width);
        cell(":", colon_x, c.colon_width);
        use_font(d.value_font);
        if (printing()) {
          g.line_height = d.line_height;
          g.descent = d.descent;
        }
        if (d.kind == RPT_K_TREE) print_tree(d, occ);
        else if (is_long_text(d)) long_text(long_text_of(d, occ), p, value_x, value_w);
        else cell(value_text(d, occ, 0), value_x, value_w);
      }
    }
  }
  page_end();
  g.cur_concept = nullptr;
  g.descs = nullptr;
}

bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

void message(uint16_t id) {
  char buf[VAL_TEXT_SIZE] = {};
  env_load_string(buf, sizeof buf, id);
  rpt_box_proc(nullptr, buf, 1, 1, 0);
}

}  // namespace

namespace {

// The graphic window's selection paths of a concept: one list of steps
// (SELECTION records sorted by sequence) per selection name, the names in
// text order.
std::vector<std::vector<uint32_t>> selection_paths(uint32_t comp) {
  const uint32_t graphic = schema_relation_by_name("rep_graphique");
  std::vector<uint32_t> records;
  for (uint32_t s : sc_list(comp, COMP::ppmdepart))
    if (sc32(s, SELECTION::pmarrive) == graphic) records.push_back(s);
  std::stable_sort(records.begin(), records.end(), [](uint32_t a, uint32_t b) {
    int c = std::strcmp(sc_str(a, SELECTION::selection), sc_str(b, SELECTION::selection));
    return c ? c < 0 : sc16(a, SELECTION::sequence) < sc16(b, SELECTION::sequence);
  });
  std::vector<std::vector<uint32_t>> paths;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!i || std::strcmp(sc_str(records[i], SELECTION::selection), sc_str(records[i - 1], SELECTION::selection)))
      paths.emplace_back();
    paths.back().push_back(sc32(records[i], SELECTION::pmchemin));
  }
  return paths;
}

// Whether a path leads from occ to a true value: each step joins through
// its attribute from the previous step's occurrences; a role step followed
// by another keeps only the occurrences of the concept that owns the next
// step's attribute; the last step's value must be true.
bool path_true(const bd_value &occ, const std::vector<uint32_t> &steps) {
  std::vector<bd_value> at{occ};
  for (size_t i = 0; i < steps.size() && !at.empty(); ++i) {
    const uint32_t a = steps[i];
    if (i + 1 == steps.size()) {
      for (const bd_value &o : at)
        if (symb_db::number_of(read_attr(o, a)) != 0) return true;
      return false;
    }
    const uint32_t next_owner = sc32(steps[i + 1], ATTR::pmcomp);
    std::vector<bd_value> next;
    for (const bd_value &o : at)
      for (const bd_value &l : symb_db::links(&o, a)) {
        mm_handle lh = l.h1();
        if (type_define(a) == VAL_ROLE && bd_occ_relation(&lh) != next_owner) continue;
        next.push_back(l);
      }
    at.swap(next);
  }
  return false;
}

// The occurrences of the screens' active selection and those each reaches
// through its role attributes.
std::vector<uint32_t> active_selection() {
  std::vector<uint32_t> out;
  mm_handle t = 0;
  if (!ecran_active_selection(&t) || !t) return out;
  std::vector<bd_value> values(size_t(tab_count(t)));
  if (!values.empty()) tab_read(t, 0, values.data(), int32_t(values.size()));
  tab_destroy(t);
  for (const bd_value &v : values) {
    if (v.null1) continue;
    out.push_back(v.h1());
    mm_handle vh = v.h1();
    for (uint32_t a : sc_list(bd_occ_relation(&vh), COMP::ppmattr))
      if (type_define(a) == VAL_ROLE)
        for (const bd_value &l : symb_db::links(&v, a)) out.push_back(l.h1());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void rpt_collect_occurrences(mm_handle h) {
  rpt_params p = rpt_get(h);
  const std::vector<uint32_t> selected = p.scope == 2 ? active_selection() : std::vector<uint32_t>{};
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if ((c.flags & (RPT_C_AVAILABLE | RPT_C_PRINTED)) != (RPT_C_AVAILABLE | RPT_C_PRINTED)) continue;
    std::vector<uint32_t> occs;
    path_occurrences(c.comp, p.model, &occs);
    if (p.scope == 1) {
      // Kept when one of the concept's selection paths finds its graphic
      // representation selected.
      const std::vector<std::vector<uint32_t>> paths = selection_paths(c.comp);
      std::erase_if(occs, [&](uint32_t o) {
        const bd_value v = bd_value_occ(o);
        return std::none_of(paths.begin(), paths.end(), [&](const std::vector<uint32_t> &s) { return path_true(v, s); });
      });
    } else if (p.scope == 2) {
      std::erase_if(occs, [&](uint32_t o) { return !std::binary_search(selected.begin(), selected.end(), o); });
    }
    if (occs.empty()) continue;
    tab_create(&c.occurrences, 0, sizeof(uint32_t));
    tab_insert(c.occurrences, -1, occs.data(), int32_t(occs.size()));
    tab_write(p.concepts, i, &c, 1);
  }
}

void rpt_drop_occurrences(mm_handle h) {
  rpt_params p = rpt_get(h);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if (!c.occurrences) continue;
    tab_destroy(c.occurrences);
    c.occurrences = 0;
    tab_write(p.concepts, i, &c, 1);
  }
}

namespace {

std::string attr_text(const bd_value &occ, uint32_t rel, const char *name) {
  uint32_t a = schema_relation_attr_by_name(rel, name);
  if (occ.null1 || !a) return "";
  bd_value o = occ;
  char buf[VAL_TEXT_SIZE] = {};
  bd_attr_name_text(buf, &o, a, 0, sizeof buf);
  return buf;
}

// The model's name, version and creator (its represent) and its project's
// organisation, the name part of the model's file and the date and time.
void read_model_texts(const rpt_params &p) {
  const uint32_t root = schema_relation_by_name("repres_zelmor"), rep = schema_relation_by_name("represent"),
                 proj = schema_relation_by_name("projet");
  bd_value represent = read_attr(p.model, schema_relation_attr_by_name(root, "le_represent"));
  bd_value project = read_attr(p.model, schema_relation_attr_by_name(root, "le_projet"));
  g.model_name = attr_text(represent, rep, "nom");
  g.version = attr_text(represent, rep, "version");
  g.creator = attr_text(represent, rep, "createur");
  g.organisation = attr_text(project, proj, "organisation");
  g.file_name.clear();
  int32_t index = 0;
  fic_ref file = nullptr;
  if (p.instance && diag_model_file_find(p.instance, &index, &file) && file) {
    std::string path = fic_obj(&file)->path;
    size_t slash = path.find_last_of('/');
    g.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  env_now(&g.now);
}

// Whether the record has something to report: the concepts to print and
// their occurrences collected (1), or a message shown (0).
bool report_has_content(mm_handle h) {
  rpt_params p = rpt_get(h);
  rpt_scope_run(h, p.scope, 2);
  bool any = false;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    any |= (c.flags & (RPT_C_AVAILABLE | RPT_C_PRINTED)) == (RPT_C_AVAILABLE | RPT_C_PRINTED);
  }
  if (!any) {
    message(RPT_STR_NOTHING);
    return false;
  }
  rpt_collect_occurrences(h);
  bool found = false;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    found |= c.occurrences != 0;
  }
  if (!found) message(RPT_STR_NO_OCCURRENCES);
  return found;
}

// Every copy: the printed concepts with occurrences in table order, each
// copy from the first page number; the last page of the range ends a copy,
// any other stop ends them all.
void walk(mm_handle h, int16_t copies) {
  rpt_params p = rpt_get(h);
  for (int16_t copy = 0; copy < copies; ++copy) {
    g.page = printing() ? p.first_page : 1;
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      if (!c.occurrences || (c.flags & (RPT_C_AVAILABLE | RPT_C_PRINTED)) != (RPT_C_AVAILABLE | RPT_C_PRINTED))
        continue;
      print_concept(c, p);
      if (g.flags & RPT_OUT_STOP) break;
    }
    if (g.flags & RPT_OUT_STOP) {
      if (!(g.flags & RPT_OUT_LAST_DONE)) return;
      g.flags = uint16_t(g.flags & ~(RPT_OUT_STOP | RPT_OUT_LAST_DONE));
    }
  }
}

void close_progress(HWND dlg) {
  if (dlg && IsWindow(dlg)) {
    fw_pump_dialog(dlg);
    if (IsWindow(dlg)) fw_close_window(dlg);
  }
}

}  // namespace

HWND rpt_progress_dialog = 0;

int16_t rpt_print(mm_handle h) {
  if (!report_has_content(h)) {
    rpt_drop_occurrences(h);
    return 0;
  }
  int16_t result = 0;
  HWND dlg = 0;
  prn_job job{};
  int32_t dc = 0;
  err_code code = err_protect([&] {
    rpt_params p = rpt_get(h);
    g = gen_state();
    g.h = h;
    g.flags = 0;
    read_model_texts(p);
    // The dialog works on its own copy of the record's printer: the record
    // keeps its own until a drawing context has opened on the copy.
    job.printer = p.printer;
    job.first_page = 0;
    job.last_page = -1;
    job.copies = 1;
    if (prn_dialog(&job, 2)) {
      job.printer = 0;
      return;
    }
    // The drawing windows' cancel dialog handler and page callback: Cancel
    // sets a flag that the page callback returns at the next page.
    fw_open_dialog(&dlg, fw_desktop, RPT_PROGRESS_DIALOG, FW_MODE_EXCLUSIVE, diag_print_cancel_handler, 2, 0);
    rpt_progress_dialog = dlg;
    fw_pump_dialog(dlg);
    job.page_callback = diag_print_page_callback;
    job.callback_data = int32_t(uint16_t(dlg));
    txt_copy_n(job.document, g.model_name.c_str(), 32);
    err_code oc = err_protect([&] { gfx_dc_open(&dc, GFX_KIND_PRINTER, uintptr_t(&job)); });
    if (oc) {
      dc = 0;
      if (oc != GFX_ERR_PRINTER) err_raise(oc);
      return;
    }
    // The printer the job ran on becomes the record's.
    p = rpt_get(h);
    if (p.printer && p.printer != job.printer) prn_free(p.printer);
    p.printer = job.printer;
    rpt_put(h, p);
    job.printer = 0;
    g.job = &job;
    g.dc = dc;
    geo_rect page{};
    gfx_get_window(dc, &page);
    g.page_width = page.x_max - page.x_min;
    g.page_height = page.y_max - page.y_min;
    const double u = p.unit == RPT_UNIT_CM ? 1000.0 : 2540.0;
    g.left = page.x_min + int32_t(p.left * u);
    g.bottom = page.y_min + int32_t(p.bottom * u);
    g.right = page.x_max - int32_t(p.right * u);
    g.top = page.y_max - int32_t(p.top * u);
    g.width = g.right - g.left;
    g.header_font = measured(p.header_font);
    g.footer_font = measured(p.footer_font);
    g.page_font = p.page_font;
    g.header_code = text_of(p.header_code);
    g.footer_code = text_of(p.footer_code);
    g.body_top = g.top - g.header_font.line_height - 500;
    g.footer_limit = g.bottom + g.footer_font.line_height + 500;
    geo_point gap{100, 100};
    gfx_round_to_device(dc, &gap);
    g.rule_gap = std::max<int32_t>(gap.y, 1);
    g.y = g.body_top;
    walk(h, job.copies > 0 ? job.copies : 1);
    g.dc = 0;
    gfx_dc_close(&dc);
    result = 1;
  });
  if (dc) err_protect([&] { gfx_dc_close(&dc); });
  if (job.printer) prn_free(job.printer);
  close_progress(dlg);
  rpt_progress_dialog = 0;
  g.job = nullptr;
  g.dc = 0;
  rpt_drop_occurrences(h);
  if (code) err_raise(code);
  return result;
}

int16_t rpt_save_text_to(mm_handle h, fic_ref *target) {
  if (!report_has_content(h)) {
    rpt_drop_occurrences(h);
    return 0;
  }
  int16_t result = 0;
  err_code code = err_protect([&] {
    rpt_params p = rpt_get(h);
    g = gen_state();
    g.h = h;
    g.flags = RPT_OUT_TEXT | RPT_OUT_AFTER_BREAK | RPT_OUT_TAB;
    read_model_texts(p);
    bool made = false;
    err_code wc = err_protect([&] {
      fic_scratch_name(&g.scratch, target);
      fic_open(&g.scratch, FIC_WRITE);
      made = true;
      cursor_set(&fw_cursor_wait);
      walk(h, 1);
      cursor_set(&fw_cursor_arrow);
      fic_close(&g.scratch);
      if (!(g.flags & RPT_OUT_STOP)) {
        const std::string path = fic_obj(target)->path;
        fic_ref replaced = fic_new(path.c_str());
        err_code rc = err_protect([&] { fic_replace(&replaced, &g.scratch); });
        fic_free(&replaced);
        if (rc) err_raise(rc);
        made = false;
        result = 1;
      }
    });
    cursor_set(&fw_cursor_arrow);
    if (g.scratch) {
      err_protect([&] { fic_close(&g.scratch); });
      if (made) err_protect([&] { fic_delete(&g.scratch); });
      fic_free(&g.scratch);
    }
    if (wc && is_file_error(wc)) {
      if (!(g.flags & RPT_OUT_STOP)) fic_show_error();
    } else if (wc) err_raise(wc);
  });
  rpt_drop_occurrences(h);
  if (code) err_raise(code);
  return result;
}

int16_t rpt_save_text(mm_handle h) {
  char title[VAL_TEXT_SIZE] = {};
  env_load_string(title, sizeof title, RPT_STR_FILE_NAME);
  const std::string name = list_text(RPT_LIST_DEFAULTS, 12);
  mm_handle ext = fic_default_ext(RPT_LIST_TEXT_TYPES);
  fic_ref target = nullptr;
  int16_t ok = 0;
  err_code code = err_protect([&] { ok = filedlg_save_as(&target, title, name.c_str(), ext); });
  fic_ext_free(ext);
  if (code) err_raise(code);
  if (!ok) return 0;
  int16_t result = 0;
  code = err_protect([&] { result = rpt_save_text_to(h, &target); });
  fic_free(&target);
  if (code) err_raise(code);
  return result;
}
