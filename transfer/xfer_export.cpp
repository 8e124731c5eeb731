// Export to delimited text transfer files: token expansion, positions,
// field texts, the selection of each concept's occurrences and the writer.
#include "transfer/xfer_export.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_shell.h"
#include "platform/codepage.h"

using namespace schema_col;

// Stops the export when it is not 0. File errors, a name that cannot be made and a failed query
// set it here, and the loops test it. The code here does not clear it, so a value left from before
// ends the next run early.
int16_t xfer_abort = 0;
int16_t xfer_user_cancel = 0;
// Called after a concept is done and after each 21st record within one; null means no call. A
// function that sets xfer_abort from here stops the export at the next test.
void (*xfer_export_pump)(mm_handle params) = nullptr;

namespace {

// Values of COMP::numero for the three concepts whose owner link or selection differs from the
// general rule.
constexpr uint32_t COMP_PROCESSUS = 41600;
constexpr uint32_t COMP_VAL_CAR_CPLT = 3100;
constexpr uint32_t COMP_REPRESENT = 2100;

std::string list_text(uint16_t list, uint16_t i) { return xfer_list_text(list, i); }

std::string string_text(uint16_t id) { return xfer_string_text(id); }

// Gives 0 for an attribute without a type, so callers can switch on the result without testing the
// type first.
uint16_t type_define(uint32_t attr) {
  uint32_t t = sc32(attr, ATTR::pmtype);
  return t ? sc16(t, TYPE::define) : 0;
}

bool named(uint32_t rec, uint32_t col, const char *name) { return std::strcmp(sc_str(rec, col), name) == 0; }

std::string concept_display(uint32_t comp) { return list_text(sc16(comp, COMP::no_ressource), 0); }
std::string attr_display(uint32_t attr) { return list_text(sc16(attr, ATTR::no_ressource), 0); }

// A descriptor carries a value when its attribute is no connector and its
// type has a text form (positions have theirs here). Choices and roles are
// numbers that stand for occurrences, passwords and printer records are no
// data to exchange: they carry nothing.
bool carries(uint32_t attr) { return xfer_attr_carries(attr, TYPE::pmto_str); }

// Values of these two kinds are enclosed in the start-text and end-text separators, which also
// changes the separators note_separator looks for.
bool framed(uint16_t define) { return define == VAL_TEXTE || define == VAL_HM; }

std::string handle_text(mm_handle h) { return xfer_text(h); }

std::string real_text(float v) {
  char buf[VAL_TEXT_SIZE];
  real_to_str(buf, &v);
  return buf;
}

// File errors have 0x0C in the high byte: 0x0C05 is one, 0x0D05 is not. They are shown to the user
// and turn into an abort, while other errors are raised on to the caller.
bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

// One output file: its bytes assembled in memory, written when it closes.
struct out_file {
  fic_ref f = nullptr;
  bool own = false;      // a concept's file object, freed at the end
  bool opened = false;
  // The bytes stay in memory because headers carry a count that is known only once the records are
  // out; they are then replaced in place.
  std::string bytes;
};

// Writes the bytes and closes; a file error is shown once and stops the
// export.
void flush_close(out_file *o) {
  if (!o->f) return;
  if (o->opened) {
    err_code code = err_protect([&] {
      // Writes in pieces of at most 32768 bytes: 70000 bytes go out as 32768, 32768 and 4464.
      // Whatever has been assembled is written, also when the export was aborted on the way.
      for (size_t at = 0; at < o->bytes.size();) {
        uint32_t n = uint32_t(std::min<size_t>(o->bytes.size() - at, 32768));
        fic_write(&o->f, o->bytes.data() + at, n);
        at += n;
      }
      fic_close(&o->f);
    });
    if (code) {
      // The failure may have come before the close above, so the file is closed here under its own
      // protection, and a second error does not hide the first.
      err_protect([&] { fic_close(&o->f); });
      if (!is_file_error(code)) err_raise(code);
      fic_show_error();
      xfer_abort = 1;
    }
    o->opened = false;
  }
  // The file the user chose belongs to the caller and is left alone; one made for a concept is
  // freed even if it could not be opened.
  if (o->own) fic_free(&o->f);
  o->f = nullptr;
  o->bytes.clear();
}

// False means that a file error has been shown and the export is aborted. An error of another kind
// does not return but is raised.
bool open_out(out_file *o) {
  err_code code = err_protect([&] { fic_open(&o->f, FIC_WRITE); });
  if (!code) {
    o->opened = true;
    return true;
  }
  if (!is_file_error(code)) err_raise(code);
  fic_show_error();
  xfer_abort = 1;
  return false;
}

// What one export run shares: a copy of the parameters, the date text, the separators already
// expanded and the first separator found inside a value.
struct exporter {
  mm_handle h = 0;
  xfer_params p;
  std::string date;
  std::string seps[5];
  // The first value that holds a separator: attribute, concept, occurrence.
  bool found = false;
  std::string found_attr, found_concept, found_occ;

  // A count of -1 selects the separator tokens; 0 or more selects the header tokens and is the
  // number printed.
  std::string expand(mm_handle text, int32_t count) const { return xfer_expand(handle_text(text), count, date); }

  void pump() {
    if (xfer_export_pump) xfer_export_pump(h);
  }

  // The text of a carried value.
  std::string value_text(const xfer_descriptor &d, const bd_value &v) {
    uint16_t define = type_define(d.attr);
    switch (define) {
      case VAL_TEXTE:
      case VAL_CHAINE:
      case VAL_IDENT:
      case VAL_NOCASE:
        return handle_text(v.h1());
      case VAL_HM: {
        std::string s;
        mm_handle hm = v.h1();
        if (!hm) return s;
        uint32_t n = mm_size(hm) / 4;
        std::vector<int32_t> xy(n);
        if (n) std::memcpy(xy.data(), mm_deref(hm, 0), n * 4);
        // The handle holds coordinates in turn, x at even and y at odd places, so the ratio
        // alternates between horizontal and vertical. A space follows each number, the last one
        // included.
        for (uint32_t i = 0; i < n; ++i) {
          s += real_text(xfer_position_to_unit(xy[i], p.unit, i % 2 ? &p.vratio : &p.hratio));
          s += ' ';
        }
        return s;
      }
      case VAL_COORD_X:
      case VAL_COORD_Y: {
        int32_t c;
        std::memcpy(&c, v.data1, 4);
        return real_text(xfer_position_to_unit(c, p.unit, define == VAL_COORD_X ? &p.hratio : &p.vratio));
      }
      default: {
        auto fn = reinterpret_cast<val_to_str_proc>(bd_type_proc(sc32(d.attr, ATTR::pmtype), TYPE::pmto_str));
        char buf[VAL_TEXT_SIZE] = {};
        // Other types are turned to text by their own procedure. A type without one gives an empty
        // text, since the buffer starts zeroed.
        if (fn) fn(buf, v.data1);
        return buf;
      }
    }
  }

  void field(std::string *out, const xfer_descriptor &d, const std::string &text) {
    std::string prefix = expand(d.prefix, -1), suffix = expand(d.suffix, -1);
    if (!p.fixed_length) {
      *out += prefix;
      *out += text;
      *out += suffix;
      return;
    }
    size_t length = d.length > 0 ? size_t(d.length) : 0, start = out->size();
    // In fixed length the prefix, text and suffix share the descriptor's length, in that order of
    // claim. With length 8, "[", "AB" and "]" give "[AB]" and four spaces, while a text of ten
    // letters keeps its first seven and loses the suffix. A length of 0 or less writes nothing.
    out->append(prefix, 0, std::min(prefix.size(), length));
    size_t room = length - (out->size() - start);
    out->append(text, 0, std::min(text.size(), room));
    room = length - (out->size() - start);
    out->append(suffix, 0, std::min(suffix.size(), room));
    out->append(length - (out->size() - start), ' ');
  }

  // The mapping text that stands for the value, or null when no transferred
  // mapping matches (the field then writes nothing); *mapped false when the
  // descriptor writes its value.
  const xfer_mapping *mapping_for(const xfer_descriptor &d, const bd_value &v, std::vector<xfer_mapping> &maps,
                                  bool *mapped) {
    *mapped = false;
    if (maps.empty()) return nullptr;
    bool any = false;
    for (const xfer_mapping &m : maps) any = any || m.transferred;
    // Mappings of which none is transferred count as no mapping at all, and the descriptor writes
    // its own value.
    if (!any) return nullptr;
    *mapped = true;
    uint32_t t = sc32(d.attr, ATTR::pmtype);
    bool wide = t && sc16(t, TYPE::longueur) == 4;
    for (const xfer_mapping &m : maps) {
      if (!m.transferred) continue;
      // A mapping with value 0 matches the null value and nothing else. A null value in turn must
      // not reach the comparison below, where its data bytes would mean nothing.
      if (!m.value) {
        if (v.null1) return &m;
        continue;
      }
      if (v.null1) continue;
      uint32_t want = sc32(m.value, DOMAINE::valeur);
      uint32_t have = 0;
      if (wide) std::memcpy(&have, v.data1, 4);
      else {
        uint16_t h16;
        std::memcpy(&h16, v.data1, 2);
        have = h16;
        // Types that are not 4 bytes long are compared on 16 bits, so the upper half of the stored
        // value is masked off: 0x00010003 is compared as 3.
        want &= 0xFFFF;
      }
      if (have == want) return &m;
    }
    return nullptr;
  }

  // Keeps the first value that would confuse a reader of the file, for the message at the end of
  // the export; the value is still written unchanged. A framed text is ended by the end-text
  // separator alone, so other separators may stand in it, while an unframed value is checked for
  // the concept, record and field separators.
  void note_separator(const xfer_descriptor &d, const std::string &text, bool is_framed, uint32_t comp,
                      const bd_value &occ) {
    if (found || text.empty()) return;
    bool holds = false;
    // Empty separators are passed over, because find reports an empty string in every text.
    if (is_framed) holds = !seps[XFER_SEP_END_TEXT].empty() && text.find(seps[XFER_SEP_END_TEXT]) != std::string::npos;
    else
      for (int s : {XFER_SEP_CONCEPT, XFER_SEP_RECORD, XFER_SEP_FIELD})
        if (!seps[s].empty() && text.find(seps[s]) != std::string::npos) holds = true;
    if (!holds) return;
    found = true;
    found_attr = attr_display(d.attr);
    found_concept = concept_display(comp);
    char key[VAL_TEXT_SIZE] = {};
    uint32_t ident = schema_relation_ident_key(comp);
    if (ident) {
      // The key function takes a changeable value, so it works on a copy and the query's current
      // occurrence stays as it is. Without an identifying key the occurrence's text stays empty.
      bd_value o = occ;
      bd_key_text(&o, ident, key, sizeof key);
    }
    found_occ = key;
  }

  // The width must be chosen by the same test as in mapping_for, or the filter and the written
  // mapping would disagree on which value is meant. A mapping with value 0 gives the typed null.
  bd_value constant_of(uint32_t attr, const xfer_mapping &m) {
    uint32_t t = sc32(attr, ATTR::pmtype);
    if (!m.value) return bd_value_null(t);
    uint32_t v = sc32(m.value, DOMAINE::valeur);
    return t && sc16(t, TYPE::longueur) == 4 ? bd_value_u32(t, v) : bd_value_u16(t, uint16_t(v));
  }

  // Selects and writes the occurrences of one concept; the count.
  uint32_t write_concept(const xfer_concept &c, std::string *out) {
    const uint32_t comp = c.comp, numero = sc32(comp, COMP::numero);
    const int32_t nd = tab_count(c.descriptors);
    // Descriptors and mappings are read into memory once, so the record loop does not go to the
    // tables. maps[j] belongs to ds[j].
    std::vector<xfer_descriptor> ds(size_t(std::max(nd, 0)));
    std::vector<std::vector<xfer_mapping>> maps(ds.size());
    for (int32_t j = 0; j < nd; ++j) {
      ds[size_t(j)] = xfer_descriptor_at(c.descriptors, j);
      if (ds[size_t(j)].mappings)
        for (int32_t k = 0, nm = tab_count(ds[size_t(j)].mappings); k < nm; ++k)
          maps[size_t(j)].push_back(xfer_mapping_at(ds[size_t(j)].mappings, k));
    }
    // The query gets the addresses of these slots and fills them again for each record, so the
    // vector must not change its size from here on.
    std::vector<bd_value> slots(ds.size());
    bd_value occ = bd_std_values.occ, owner = bd_std_values.occ, role = bd_std_values.occ,
             chosen = bd_std_values.occ, choice_type, representation = bd_std_values.occ;
    // These two concepts are the selected model and project themselves. Their occurrence is
    // already known and needs no join from an owner.
    bool single = named(comp, COMP::nom, "repres_zelmor") || named(comp, COMP::nom, "projet");
    uint32_t link = 0;
    if (single) {
      occ = named(comp, COMP::nom, "projet") ? p.project : p.model;
      if (occ.null1) return 0;
    } else {
      // is_directe tells whether the concept hangs on the model or on the project. Without that
      // owner selected there are no occurrences.
      owner = sc16(comp, COMP::is_directe) ? p.model : p.project;
      if (owner.null1) return 0;
      link = xfer_owner_link(schema_relation_by_name(sc16(comp, COMP::is_directe) ? "repres_zelmor" : "projet"), comp);
      // A concept its owner does not link to: its header and footer only.
      if (!link) return 0;
    }
    if (numero == COMP_VAL_CAR_CPLT) {
      uint32_t rz = schema_relation_by_name("repres_zelmor");
      uint32_t a = rz ? schema_relation_attr_by_name(rz, "le_represent") : 0;
      if (a && !p.model.null1) {
        bd_value m = p.model;
        // Read once before the query begins, as it is the same for all its records; the filter
        // below compares against it.
        bd_call_consulter(&m, a, &representation);
      }
    }
    bd_value constant;
    // The calls from here to qp_end build one query, with operands ahead of their operator: a
    // condition, another condition, then bd_and. The occurrence has to be joined before its
    // attributes are read, and those before they are compared.
    qp_begin(nullptr);
    if (!single) qp_op(bd_join, &owner, qp_rec(link), &occ);
    uint32_t a_role = 0, a_choice = 0, a_type = 0;
    if (numero == COMP_REPRESENT && (a_role = schema_relation_attr_by_name(comp, "le_role")))
      qp_op(bd_consulter, &occ, qp_rec(a_role), &role);
    if (numero == COMP_VAL_CAR_CPLT) {
      a_choice = schema_relation_attr_by_name(comp, "le_choix");
      a_type = schema_relation_attr_by_name(comp, "type_choix");
      if (a_choice) qp_op(bd_consulter, &occ, qp_rec(a_choice), &chosen);
      if (a_type) qp_op(bd_consulter, &occ, qp_rec(a_type), &choice_type);
    }
    for (size_t j = 0; j < ds.size(); ++j) {
      const xfer_descriptor &d = ds[j];
      // A descriptor with mappings is read even if it is not transferred, because its values still
      // filter the records. One without mappings is read if it is transferred and carries a value.
      if ((d.transferred || !maps[j].empty()) && (carries(d.attr) || !maps[j].empty()))
        qp_op(bd_consulter, &occ, qp_rec(d.attr), &slots[j]);
    }
    // Value filters: every excluded coded value, and the null value when
    // some are excluded and some are not.
    int conditions = 0;
    for (size_t j = 0; j < ds.size(); ++j) {
      if (maps[j].empty()) continue;
      int excluded = 0, kept = 0;
      for (const xfer_mapping &m : maps[j]) {
        if (m.transferred) {
          ++kept;
          continue;
        }
        constant = constant_of(ds[j].attr, m);
        qp_op(bd_ne, &slots[j], qp_add_constant(&constant));
        // The first condition of the query has nothing to join with; each later one adds its
        // bd_and. Two excluded values and then one of another descriptor give ne, ne, and, ne,
        // and.
        if (++excluded > 1 || conditions) qp_op(bd_and);
        ++conditions;
      }
      if (excluded && kept) {
        constant = bd_value_null(sc32(ds[j].attr, ATTR::pmtype));
        qp_op(bd_ne, &slots[j], qp_add_constant(&constant));
        // No test is needed here: at least one excluded value has already put a condition in front
        // of this one.
        qp_op(bd_and);
      }
    }
    if (numero == COMP_REPRESENT && a_role) {
      // Keeps the occurrences whose role is the selected model. The old value of conditions
      // decides on the bd_and, which is needed only if a condition stood there before.
      qp_op(bd_eq, &p.model, &role);
      if (conditions++) qp_op(bd_and);
    }
    if (numero == COMP_VAL_CAR_CPLT && a_choice && a_type) {
      constant = bd_value_u32(sc32(a_type, ATTR::pmtype), COMP_REPRESENT);
      // An occurrence passes when its choice is of another type, or when it is the representation
      // read from the model. The bd_or joins these two first and counts as one condition towards
      // the rest.
      qp_op(bd_ne, &choice_type, qp_add_constant(&constant));
      qp_op(bd_eq, &chosen, &representation);
      qp_op(bd_or);
      if (conditions++) qp_op(bd_and);
    }
    // The progress dialog shows the concept and its count.
    if (p.progress) {
      dlg_set_text(p.progress, 4, concept_display(comp).c_str());
      dlg_set_text(p.progress, 5, "0");
    }
    qp_cursor cur = qp_end();
    qp_cursor_guard guard(cur);
    uint32_t n = 0;
    // Protected so that the abort flag is set before an error travels on; loops further out then
    // stop as well.
    err_code code = err_protect([&] {
      while (!xfer_abort && guard.next()) {
        // Written ahead of each record but the first, so no separator trails the last one. The
        // field separator below follows the same rule.
        if (n) *out += seps[XFER_SEP_RECORD];
        bool first = true;
        for (size_t j = 0; j < ds.size() && !xfer_abort; ++j) {
          const xfer_descriptor &d = ds[j];
          if (!d.transferred) continue;
          if (!first) *out += seps[XFER_SEP_FIELD];
          first = false;
          const uint16_t define = type_define(d.attr);
          const bool is_framed = framed(define);
          if (is_framed) *out += seps[XFER_SEP_START_TEXT];
          bool mapped = false;
          const xfer_mapping *m = mapping_for(d, slots[j], maps[j], &mapped);
          if (mapped) {
            // Without a match field is not called, so prefix and suffix are left out too. The
            // separators around it are still written, and later fields keep their place in the
            // record.
            if (m) field(out, d, handle_text(m->text));
          } else {
            // A null value, or a descriptor that carries nothing, gives an empty text, but its
            // prefix and suffix are still written.
            std::string text = carries(d.attr) && !slots[j].null1 ? value_text(d, slots[j]) : std::string();
            note_separator(d, text, is_framed, comp, occ);
            field(out, d, text);
          }
          if (is_framed) *out += seps[XFER_SEP_END_TEXT];
        }
        ++n;
        if (p.progress) dlg_set_text(p.progress, 5, std::to_string(n).c_str());
        if (n % 21 == 0) pump();
      }
    });
    if (code) {
      xfer_abort = 1;
      err_raise(code);
    }
    guard.close();
    return n;
  }
};

}  // namespace

// Positions are stored in thousandths of a centimetre: 2540 gives 2.54 cm or 1 inch. In pixels the
// ratio applies, with a 0 set to 1 in the caller's variable, and the result is rounded: at ratio
// 1, 1499 gives 1 and 1500 gives 2.
float xfer_position_to_unit(int32_t v, uint16_t unit, double *ratio) {
  switch (unit) {
    case XFER_UNIT_CM: return float(v) * 0.001f;
    case XFER_UNIT_INCH: return float(v) * 0.0003937008f;
    default:
      if (*ratio == 0) *ratio = 1.0;
      // The nearest whole pixel: a pixel written and read back lands on the
      // same pixel again.
      return float(std::floor(double(v) * *ratio * 0.001 + 0.5));
  }
}

// Replaces "<...>" tokens by what they stand for. The sign of count selects the token list: 0 or
// more is a header or footer, negative a separator, prefix or suffix.
std::string xfer_expand(const std::string &text, int32_t count, const std::string &date) {
  const bool header = count >= 0;
  const std::vector<std::string> &tokens = xfer_tokens(header ? XFER_LIST_HEADER_TOKENS : XFER_LIST_SEPARATOR_TOKENS);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      size_t close = text.find('>', i);
      uint8_t code = 0;
      if (close != std::string::npos && xfer_token_code(&code, text.substr(i, close - i + 1), tokens)) {
        i = close + 1;
        // Code 0 is the count, set to the left in six places: 42 becomes "42" and four spaces, and
        // seven digits are written in full. Outside headers it is dropped without leaving a
        // character.
        if (code == 0) {
          if (header) {
            char num[16];
            std::snprintf(num, sizeof num, "%ld", long(count));
            out += num;
            for (size_t k = std::strlen(num); k < 6; ++k) out += ' ';
          }
        } else if (code == 31 && header) {
          out += date;
        } else {
          out += char(code);
        }
        continue;
      }
    }
    // When no token is recognised just this one character is copied, so a token that begins inside
    // the failed stretch is still found: in "<b<X>" the "<X>" gets its own try.
    out += text[i++];
  }
  return out;
}

// Finds the owner's attribute that leads to the concept. Two concepts are looked up by a fixed
// attribute name; for the others the first attribute whose direction ends at the concept is taken.
// 0 means no link.
uint32_t xfer_owner_link(uint32_t owner, uint32_t comp) {
  if (!owner || !comp) return 0;
  uint32_t numero = sc32(comp, COMP::numero);
  if (numero == COMP_PROCESSUS) return schema_relation_attr_by_name(owner, "les_processus");
  if (numero == COMP_VAL_CAR_CPLT) return schema_relation_attr_by_name(owner, "les_val_car_cplt");
  for (uint32_t a : sc_list(owner, COMP::ppmattr)) {
    uint32_t dir = sc32(a, ATTR::pmdir);
    if (dir && sc32(dir, DIR::pmcomp_dest) == comp) return a;
  }
  return 0;
}

std::string xfer_concept_file_name(const std::string &chosen, const std::string &external) {
  size_t dot = chosen.rfind('.');
  // The external name takes the place of the extension after the last dot: "a.b.txt" with "cli"
  // gives "a.b.cli", and "out" without a dot gives "out.cli".
  std::string name = (dot == std::string::npos ? chosen : chosen.substr(0, dot)) + "." + external;
  // The limit of 255 is on the UTF-8 form, where an accented letter takes more than one byte, so a
  // shorter name can still be too long.
  bool ok = !external.empty() && name != "." && name != ".." && pf::ansi_to_utf8(name).size() <= 255;
  // Separators of directories would lead out of the chosen directory. Control characters are
  // refused too, as are the five byte values that Windows code page 1252 leaves unassigned.
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\' || c == 127 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 ||
        c == 0x9D)
      ok = false;
  if (!ok) err_raise(XFER_ERR_BAD_NAME);
  return name;
}

void xfer_export_write(mm_handle h, fic_ref *chosen) {
  exporter ex;
  ex.h = h;
  ex.p = xfer_get(h);
  // Positions in pixels with a ratio of 0 use 1, stored back.
  if (ex.p.unit == XFER_UNIT_PIXEL && (ex.p.hratio == 0 || ex.p.vratio == 0)) {
    if (ex.p.hratio == 0) ex.p.hratio = 1;
    if (ex.p.vratio == 0) ex.p.vratio = 1;
    // The parameters are read again and only the two ratios are set, so nothing else in the record
    // changes.
    xfer_params q = xfer_get(h);
    q.hratio = ex.p.hratio;
    q.vratio = ex.p.vratio;
    xfer_put(h, q);
  }
  // The date is read once: every "<Date>" of the export is the same text.
  val_date_time now{};
  env_now(&now);
  char date[VAL_TEXT_SIZE] = {};
  date_to_str(date, &now);
  ex.date = date;
  for (int i = 0; i < 5; ++i) ex.seps[i] = ex.expand(ex.p.separators[i], -1);

  std::vector<xfer_concept> concepts;
  for (int32_t i = 0, n = tab_count(ex.p.contents); i < n; ++i) {
    xfer_concept c;
    tab_read(ex.p.contents, i, &c, 1);
    // The table's order is kept, and so is the order in which the user arranged the concepts.
    if (c.transferred) concepts.push_back(c);
  }
  const std::string file_header = handle_text(ex.p.file_header), file_footer = handle_text(ex.p.file_footer);

  if (ex.p.single_file) {
    out_file o;
    o.f = *chosen;
    if (!open_out(&o)) return;
    err_code code = err_protect([&] {
      // The header goes in with a count of 0 to hold its place. Its expanded size is remembered,
      // as that is the stretch to replace once the total is known.
      const std::string first = xfer_expand(file_header, 0, ex.date);
      o.bytes = first;
      uint32_t total = 0, written = 0;
      for (const xfer_concept &c : concepts) {
        if (xfer_abort) break;
        if (written) o.bytes += ex.seps[XFER_SEP_CONCEPT];
        const size_t at = o.bytes.size();
        const std::string header0 = ex.expand(c.header, 0);
        o.bytes += header0;
        uint32_t n = ex.write_concept(c, &o.bytes);
        if (xfer_abort) break;
        // Replaced while at still points at the concept's header. The file header at the very
        // front must wait until the end, because a change in its size would shift this offset.
        o.bytes.replace(at, header0.size(), ex.expand(c.header, int32_t(n)));
        o.bytes += ex.expand(c.footer, int32_t(n));
        total += n;
        ++written;
        ex.pump();
      }
      o.bytes.replace(0, first.size(), xfer_expand(file_header, int32_t(total), ex.date));
      o.bytes += xfer_expand(file_footer, int32_t(total), ex.date);
    });
    if (code) {
      // The file is written and closed with what has been assembled before the error goes on, so
      // it is not left open.
      flush_close(&o);
      err_raise(code);
    }
    flush_close(&o);
  } else {
    // Every concept's file name is made first: a name that cannot be made
    // stops the export before any file is touched.
    char chosen_name[256] = {};
    fic_name_part(chosen, chosen_name, sizeof chosen_name);
    std::vector<std::string> names;
    for (const xfer_concept &c : concepts) {
      const std::string external = handle_text(c.name);
      // Each name is made under protection, so a bad one can be reported with its concept and
      // external name. Other errors are raised on.
      err_code code = err_protect([&] { names.push_back(xfer_concept_file_name(chosen_name, external)); });
      if (code == XFER_ERR_BAD_NAME) {
        char text[600] = {};
        const std::string display = concept_display(c.comp);
        txt_format(text, sizeof text, string_text(XFER_STR_BAD_NAME).c_str(), external.c_str(), display.c_str());
        fw_message_box(nullptr, text, 1, 1, 0);
        xfer_abort = 1;
        return;
      }
      if (code) err_raise(code);
    }
    for (size_t i = 0; i < concepts.size() && !xfer_abort; ++i) {
      const xfer_concept &c = concepts[i];
      out_file o;
      o.own = true;
      // The new file lies in the directory of the chosen one, which itself is not opened in this
      // mode.
      fic_new_in_dir(&o.f, chosen, names[i].c_str());
      if (!open_out(&o)) {
        flush_close(&o);
        break;
      }
      err_code code = err_protect([&] {
        const std::string first = xfer_expand(file_header, 0, ex.date);
        o.bytes = first;
        const size_t at = o.bytes.size();
        const std::string header0 = ex.expand(c.header, 0);
        o.bytes += header0;
        uint32_t n = ex.write_concept(c, &o.bytes);
        // Leaves the protected block and not the function: the file is still closed and freed
        // below, and the loop then ends on the flag.
        if (xfer_abort) return;
        o.bytes.replace(at, header0.size(), ex.expand(c.header, int32_t(n)));
        o.bytes += ex.expand(c.footer, int32_t(n));
        // With one concept to a file, the file's header and footer show the same count as the
        // concept's own.
        o.bytes.replace(0, first.size(), xfer_expand(file_header, int32_t(n), ex.date));
        o.bytes += xfer_expand(file_footer, int32_t(n), ex.date);
      });
      if (code) {
        flush_close(&o);
        err_raise(code);
      }
      flush_close(&o);
      if (!xfer_abort) ex.pump();
    }
  }
  // Shown once, after the files are written, and left out when the export was aborted. It names
  // the first value found and does not undo anything.
  if (!xfer_abort && ex.found) {
    char text[800] = {};
    txt_format(text, sizeof text, string_text(XFER_STR_SEPARATOR_IN_VALUE).c_str(), ex.found_attr.c_str(),
               ex.found_concept.c_str(), ex.found_occ.c_str());
    fw_message_box(nullptr, text, 2, 1, 0);
  }
}
