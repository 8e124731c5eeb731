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
#include "base/tab.h"
#include "base/val.h"
#include "db/bd.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "framework/fw_shell.h"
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

struct gen_state {
  mm_handle h = 0;
  uint16_t flags = 0;
  fic_ref scratch = nullptr;
  uint16_t page = 1;
};

gen_state g;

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

// ---- Primitive steps -----------------------------------------------------------------------

void page_begin() {
  for (int i = 0; i < 3; ++i) line_break();
}
void page_end() {}
void advance() { line_break(); }
void need(int a) {
  for (int i = 0; i < a; ++i) line_break();
}
void cell(const std::string &text) {
  if ((g.flags & RPT_OUT_TAB) && !(g.flags & RPT_OUT_AFTER_BREAK)) write_text("\t");
  write_text(text);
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

std::string column_label(const rpt_descriptor &d) {
  if (d.kind == RPT_K_USER) return short_label(d);
  bool r = refers(d);
  uint16_t list = r ? sc16(link_target(d.attr), COMP::no_ressource) : sc16(d.attr, ATTR::no_ressource);
  std::string s = list_text(list, r ? 8 : 7);
  if (s.empty()) s = list_text(list, 0);
  return title_case(s);
}

bd_value shown_occurrence(const rpt_descriptor &d, uint32_t occ) {
  bd_value o = bd_value_occ(occ);
  return d.link ? read_attr(o, d.link) : o;
}

std::string value_text(const rpt_descriptor &d, uint32_t occ, uint16_t display) {
  if (d.kind == RPT_K_USER) return "";  // user-defined values come with their fields
  bd_value o = shown_occurrence(d, occ);
  char buf[VAL_TEXT_SIZE] = {};
  bd_attr_name_text(buf, &o, d.attr, display, sizeof buf);
  return buf;
}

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

void long_text(const std::string &text, const rpt_params &p) {
  bool first = true;
  for (const std::string &line : lines_of(text))
    for (const std::string &piece : rpt_text_pieces(line, p.carriage_return, p.line_width)) {
      if (first) {
        cell(piece);
        first = false;
        continue;
      }
      need(0);
      advance();
      write_text("\t\t");
      write_text(piece);
    }
}

std::vector<rpt_descriptor> printed_descriptors(const rpt_concept &c) {
  std::vector<rpt_descriptor> v;
  for (int32_t j = 0, n = tab_count(c.descriptors); j < n; ++j) {
    rpt_descriptor d;
    tab_read(c.descriptors, j, &d, 1);
    if (d.flags & RPT_D_PRINTED) v.push_back(d);
  }
  return v;
}

std::vector<uint32_t> occurrences_of(const rpt_concept &c) {
  std::vector<uint32_t> v(size_t(c.occurrences ? tab_count(c.occurrences) : 0));
  if (!v.empty()) tab_read(c.occurrences, 0, v.data(), int32_t(v.size()));
  return v;
}

void headings(const rpt_concept &c, const std::vector<rpt_descriptor> &ds) {
  advance();
  cell(title_case(list_text(sc16(c.comp, COMP::no_ressource), 0)));
  advance();  // two rule gaps
  if (!(c.flags & RPT_C_TABLE)) return;
  advance();  // the heading height
  for (const rpt_descriptor &d : ds) cell(column_label(d));
  advance();  // one rule gap
}

void print_concept(const rpt_concept &c, const rpt_params &p) {
  std::vector<rpt_descriptor> ds = printed_descriptors(c);
  std::vector<uint32_t> occs = occurrences_of(c);
  page_begin();
  if (c.flags & RPT_C_TABLE) {
    headings(c, ds);
    for (uint32_t occ : occs) {
      if (g.flags & RPT_OUT_STOP) break;
      g.flags = uint16_t(g.flags & ~RPT_OUT_TAB);
      need(0);
      advance();
      for (size_t j = 0; j < ds.size(); ++j) {
        if (j) write_text("\t");
        write_text(value_text(ds[j], occ, 2));
      }
      g.flags |= RPT_OUT_TAB;
      advance();
    }
  } else {
    for (uint32_t occ : occs) {
      if (g.flags & RPT_OUT_STOP) break;
      need(2);
      headings(c, ds);
      for (const rpt_descriptor &d : ds) {
        need(0);
        advance();
        cell(short_label(d));
        cell(":");
        if (is_long_text(d)) long_text(long_text_of(d, occ), p);
        else cell(value_text(d, occ, 0));
      }
    }
  }
  page_end();
}

bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

void message(uint16_t id) {
  char buf[VAL_TEXT_SIZE] = {};
  env_load_string(buf, sizeof buf, id);
  rpt_box_proc(nullptr, buf, 1, 1, 0);
}

}  // namespace

void rpt_collect_occurrences(mm_handle h) {
  rpt_params p = rpt_get(h);
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    if ((c.flags & (RPT_C_AVAILABLE | RPT_C_PRINTED)) != (RPT_C_AVAILABLE | RPT_C_PRINTED)) continue;
    std::vector<uint32_t> occs;
    if (p.scope == 0) path_occurrences(c.comp, p.model, &occs);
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

int16_t rpt_save_text_to(mm_handle h, fic_ref *target) {
  rpt_params p = rpt_get(h);
  rpt_scope_run(h, p.scope, 2);
  // Nothing to report.
  bool any = false, found = false;
  for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
    rpt_concept c;
    tab_read(p.concepts, i, &c, 1);
    any |= (c.flags & (RPT_C_AVAILABLE | RPT_C_PRINTED)) == (RPT_C_AVAILABLE | RPT_C_PRINTED);
  }
  if (!any) {
    message(RPT_STR_NOTHING);
    return 0;
  }
  int16_t result = 0;
  err_code code = err_protect([&] {
    rpt_collect_occurrences(h);
    for (int32_t i = 0, n = tab_count(p.concepts); i < n; ++i) {
      rpt_concept c;
      tab_read(p.concepts, i, &c, 1);
      found |= c.occurrences != 0;
    }
    if (!found) {
      message(RPT_STR_NO_OCCURRENCES);
      return;
    }
    g = gen_state();
    g.h = h;
    g.flags = RPT_OUT_TEXT | RPT_OUT_AFTER_BREAK | RPT_OUT_TAB;
    bool made = false;
    err_code wc = err_protect([&] {
      fic_scratch_name(&g.scratch, target);
      fic_open(&g.scratch, FIC_WRITE);
      made = true;
      for (int32_t i = 0, n = tab_count(p.concepts); i < n && !(g.flags & RPT_OUT_STOP); ++i) {
        rpt_concept c;
        tab_read(p.concepts, i, &c, 1);
        if (c.occurrences) print_concept(c, p);
      }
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
