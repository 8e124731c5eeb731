// Violation reports and messages: the instance's violation list in the
// words of the schema's display texts, written as a report sorted by
// relation to a text stream, or shown one message box per violation.
#include "db/bd_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/txt.h"
#include "db/bd.h"
#include "db/schema_lookup.h"
#include "framework/fw_shell.h"

using namespace schema_col;

namespace {

// Turns the recorded violations into readable text in two ways: a report on a stream, grouped
// under relation headings, and a series of message boxes. Both start from a copy of the violation
// list and fill in templates loaded by number with names from the schema's string lists and the
// texts of key records. The report also sorts the list and stores it back, and it reads earlier
// values from the data base, so it has to run after the rollback.
constexpr uint16_t TEXT_SIZE = 241;

// Report lines.
constexpr uint16_t RPT_CONCEPT = 5100, RPT_NO_VALUE = 5101, RPT_DUPLICATES = 5102, RPT_ADDING = 5103,
                   RPT_MODIFYING_WAS = 5104, RPT_MODIFYING_TO = 5105, RPT_ADDING_ON = 5106,
                   RPT_MODIFYING_FROM = 5107, RPT_UNKNOWN = 5108, RPT_UNKNOWN_WHEN = 5109,
                   RPT_ST_ADDING = 5110, RPT_ST_MODIFYING = 5111, RPT_ST_DELETING = 5112,
                   RPT_MISSING = 5113, RPT_TOO_MANY = 5114, RPT_MISSING_ONE = 5115,
                   RPT_TOO_MANY_OF = 5116;
// Message texts (the first of a group of three chosen by gender).
constexpr uint16_t MSG_VALUE = 5008, MSG_ANOTHER = 5011, MSG_AND = 5014, MSG_DB_ERROR = 5015,
                   MSG_MIN = 5016, MSG_MAX = 5019, MSG_THE_SAME = 5022;

// Returned by value, so load(id).s is valid only until the end of the full expression that uses
// it; keep the struct, not the pointer. The initializer zeroes the whole array.
struct text {
  char s[TEXT_SIZE + 1] = "";
};

// A smaller size shortens the text on purpose: duplicate_text limits its phrase template to 25.
text load(uint16_t id, uint16_t size = TEXT_SIZE) {
  text t;
  env_load_string(t.s, size, id);
  return t;
}

// Position i has a fixed meaning in a name list: 0 is the name, 5 an attribute's report order, and
// the gender is at 6 for attributes but 7 for relations.
text list_string(uint16_t list, uint16_t i) {
  text t;
  env_table_string(t.s, TEXT_SIZE, list, i);
  return t;
}

text rel_name(uint32_t comp) { return list_string(sc16(comp, COMP::no_ressource), 0); }
text attr_name(uint32_t attr) { return list_string(sc16(attr, ATTR::no_ressource), 0); }
// The result is added to the first number of a message group, so it must stay within 0 to 2:
// MSG_ANOTHER + 1 is 5012, but + 3 would be 5014, which is MSG_AND. An empty or non-numeric string
// gives 0.
uint16_t rel_gender(uint32_t comp) {
  return static_cast<uint16_t>(std::atoi(list_string(sc16(comp, COMP::no_ressource), 7).s));
}
uint16_t attr_gender(uint32_t attr) {
  return static_cast<uint16_t>(std::atoi(list_string(sc16(attr, ATTR::no_ressource), 6).s));
}
// Loads a string on every call, and the sort calls it for each comparison of two attributes.
int16_t attr_report_order(uint32_t attr) {
  return static_cast<int16_t>(std::atoi(list_string(sc16(attr, ATTR::no_ressource), 5).s));
}

// Appends one item of a list of names: "%0" first, ", %0" after; false
// once only one character of room is left.
bool append_name(char *out, uint16_t size, const char *name) {
  // The text so far is measured anew each time, so out must be terminated before the first call.
  // An empty out also decides that no comma is written.
  size_t len = std::strlen(out);
  if (size <= len + 1) return false;
  txt_format(out + len, static_cast<uint16_t>(size - len), len ? ", %0" : "%0", name);
  return true;
}

bool listed(uint32_t comp, std::span<const uint32_t> relations) {
  return std::find(relations.begin(), relations.end(), comp) != relations.end();
}

// The copies can be reordered freely, but the key record handles in them are still the list's own
// and must not be freed by users of the copy.
std::vector<bd_violation> entries() {
  std::vector<bd_violation> v;
  for (int32_t i = 0; i < bd_violation_count(); ++i) v.push_back(bd_violation_at(i));
  return v;
}

// A key record's text, or an empty text when there is none.
text record_text(mm_handle kr, std::span<const uint32_t> left_out) {
  text t;
  if (kr) bd_key_record_text_list(t.s, sizeof t.s, kr, left_out);
  return t;
}

}  // namespace

// Joins the values of a key record with commas, leaving out attributes that belong to the given
// relations. Coded values are replaced by their display labels.
void bd_key_record_text_list(char *out, uint16_t size, uint32_t kr, std::span<const uint32_t> relations) {
  if (!size) return;
  out[0] = 0;
  if (!kr) return;
  uint16_t count = bd_key_record_header(kr).count;
  bool written = false;   // a NULL's empty text counts; an unmatched code does not
  for (uint16_t i = 0; i < count; ++i) {
    size_t len = std::strlen(out);
    if (size <= len + 1) break;
    bd_key_entry e = bd_key_record_entry(kr, i);
    // Skipped before anything is written, so a left-out attribute leaves no stray comma.
    if (listed(sc32(e.attr, ATTR::pmcomp), relations)) continue;
    char *at = out + len;
    uint16_t room = static_cast<uint16_t>(size - len);
    sc_list_view coded = sc_list(e.attr, ATTR::ppmval_possible);
    // A NULL has no code to look up, so it takes the plain formatting branch even when the
    // attribute has a list of possible values.
    if (!e.pair.null1 && coded.begin() != coded.end()) {
      uint32_t type = sc32(e.attr, ATTR::pmtype);
      uint32_t value;
      // Only the type's own two bytes are copied; reading four would mix in bytes that are not
      // part of the value.
      if (type && sc16(type, TYPE::longueur) == 2) {
        uint16_t v16;
        std::memcpy(&v16, e.pair.data1, 2);
        value = v16;
      } else {
        std::memcpy(&value, e.pair.data1, 4);
      }
      for (uint32_t dom : coded) {
        uint32_t dv = sc32(dom, DOMAINE::valeur);
        // Both sides must have the same width: a code of -1 is stored as 0xFFFFFFFF, while the
        // two-byte value reads as 0xFFFF, and without the mask they would never match.
        if (type && sc16(type, TYPE::longueur) == 2) dv &= 0xFFFF;
        if (dv != value) continue;
        text label = list_string(sc16(dom, DOMAINE::no_ress_trans), 0);
        txt_format(at, room, written ? ", %0" : "%0", label.s);
        written = true;
        break;
      }
    } else {
      txt_format(at, room, written ? ", ^0" : "^0", &e.pair);
      written = true;
    }
  }
}

// The span points into the initializer list's temporary array, which lasts for this call only.
void bd_key_record_text(char *out, uint16_t size, uint32_t kr, std::initializer_list<uint32_t> relations) {
  bd_key_record_text_list(out, size, kr, std::span<const uint32_t>(relations.begin(), relations.size()));
}

// An attribute with a direction of its own gives one name, the destination relation. Otherwise its
// role group gives the origin relation of each direction, and with neither the result is empty.
void bd_attr_target_names(char *out, uint16_t size, uint32_t attr) {
  if (!size) return;
  out[0] = 0;
  if (uint32_t dir = sc32(attr, ATTR::pmdir)) {
    append_name(out, size, rel_name(sc32(dir, DIR::pmcomp_dest)).s);
    return;
  }
  uint32_t group = sc32(attr, ATTR::pmcoll_dir_role);
  if (!group) return;
  for (uint32_t dir : sc_list(group, COLL_DIR::ppmdir)) {
    uint32_t orig = sc32(dir, DIR::pmcomp_orig);
    // Origin relations whose transferer flag is zero are not named.
    if (!sc16(orig, COMP::transferer)) continue;
    if (!append_name(out, size, rel_name(orig).s)) break;
  }
}

void bd_key_component_names(char *out, uint16_t size, uint32_t coll) {
  if (!size) return;
  out[0] = 0;
  for (uint32_t ac : sc_list(coll, COLL::ppmattr_coll)) {
    // Components with a zero ordre_tri are not named to the user.
    if (!sc16(ac, ATTR_COLL::ordre_tri)) continue;
    if (!append_name(out, size, attr_name(sc32(ac, ATTR_COLL::pmattr)).s)) break;
  }
}

// Compares by the relation's transfer order, then by violation code, then by the attribute's
// report order or the key's order. A result of 0 leaves the pair in recorded order, because the
// caller sorts stably.
int bd_violation_report_order(const bd_violation *a, const bd_violation *b) {
  int16_t ta = sc_i16(a->relation, COMP::ordre_transfert), tb = sc_i16(b->relation, COMP::ordre_transfert);
  if (ta != tb) return ta < tb ? -1 : 1;
  if (a->code != b->code) return a->code < b->code ? -1 : 1;
  if (a->attr) {
    int16_t oa = attr_report_order(a->attr), ob = b->attr ? attr_report_order(b->attr) : 0;
    return oa < ob ? -1 : oa > ob ? 1 : 0;
  }
  if (a->key) {
    int16_t oa = sc_i16(a->key, COLL::ordre), ob = b->key ? sc_i16(b->key, COLL::ordre) : 0;
    return oa < ob ? -1 : oa > ob ? 1 : 0;
  }
  return 0;
}

// Returns 1 when at least two attributes of the identifying key are connectors, and 0 otherwise,
// also when the relation has no such key.
int bd_ident_key_multi_link(uint32_t comp) {
  uint32_t key = schema_relation_ident_key(comp);
  if (!key) return 0;
  int links = 0;
  for (uint32_t ac : sc_list(key, COLL::ppmattr_coll))
    if (sc32(sc32(ac, ATTR_COLL::pmattr), ATTR::pmconn_cle)) ++links;
  return links >= 2 ? 1 : 0;
}

namespace {

// The occurrence's line by its log status: added, modified, else deleted.
// An occurrence in no log (39) was not changed itself: only the links of
// others to it were, which is a change of its link counts, not a deletion.
void write_status_line(stream_record *s, uint16_t status, const text &a) {
  constexpr uint16_t IN_NO_LOG = 39;
  uint16_t id = status == 0                           ? RPT_ST_ADDING
                : status == 3 || status == IN_NO_LOG ? RPT_ST_MODIFYING
                                                     : RPT_ST_DELETING;
  stream_printf(s, load(id).s, a.s);
}

// Writes one violation as a line naming the problem, in most cases followed by a line telling
// which occurrence and change caused it. Absent key records simply give empty texts.
void write_entry(stream_record *s, bd_violation &e, std::span<const uint32_t> left_out) {
  text a = record_text(e.kr_ident, left_out);
  text b = record_text(e.kr_other, left_out);
  text c = record_text(e.kr_key, left_out);
  switch (e.code) {
    case BD_VIOL_MANDATORY: {
      stream_printf(s, load(RPT_NO_VALUE).s, attr_name(e.attr).s);
      if (e.status == 0) {
        stream_printf(s, load(RPT_ADDING).s, a.s);
      } else if (e.status == 3) {
        // Read after the rollback: the value before the transaction.
        bd_value before;
        bd_call_consulter(&e.occ, e.attr, &before);
        // The arguments are of mixed kinds, a C string and a bd_value, and their order must match
        // the placeholders of the template.
        const void *args[] = {a.s, &before};
        stream_vprintf(s, load(RPT_MODIFYING_WAS).s, args, 2);
      }
      return;
    }
    case BD_VIOL_MIN:
    case BD_VIOL_MAX: {
      // A direction on the attribute itself selects the texts for a link's own target; without
      // one, the texts for the relations linking from the other side are used.
      bool dir = sc32(e.attr, ATTR::pmdir) != 0;
      uint16_t id = e.code == BD_VIOL_MIN ? (dir ? RPT_MISSING : RPT_MISSING_ONE) : (dir ? RPT_TOO_MANY : RPT_TOO_MANY_OF);
      text names;
      bd_attr_target_names(names.s, TEXT_SIZE, e.attr);
      stream_printf(s, load(id).s, names.s);
      write_status_line(s, e.status, a);
      return;
    }
    case BD_VIOL_DUPLICATE: {
      text names;
      bd_key_component_names(names.s, TEXT_SIZE, e.key);
      stream_printf(s, load(RPT_DUPLICATES).s, names.s);
      // For the identifying key the duplicated values already are the occurrence's identity, so
      // the separate key text c is not printed.
      if (e.key == schema_relation_ident_key(e.relation)) {
        if (e.status == 0)
          stream_printf(s, load(RPT_ADDING).s, a.s);
        else
          stream_printf(s, load(RPT_MODIFYING_TO).s, a.s, b.s);
      } else if (e.status == 0) {
        stream_printf(s, load(RPT_ADDING_ON).s, a.s, b.s, c.s);
      } else {
        // Stays empty unless the status is 3, yet it is still passed, since the template takes
        // four arguments.
        text d;
        if (e.status == 3) {
          // The key's values before the transaction, read now.
          mm_handle kr = bd_key_record_build(&e.occ, e.key);
          // An error while formatting must not leak the record built just above, so it is caught,
          // the record is freed, and only then is the error raised again.
          err_code code = err_protect([&] { d = record_text(kr, left_out); });
          bd_key_record_free(kr);
          if (code) err_raise(code);
        }
        stream_printf(s, load(RPT_MODIFYING_FROM).s, a.s, b.s, c.s, d.s);
      }
      return;
    }
    default: {
      if (e.text) {
        text t;
        e.text(&e, t.s, TEXT_SIZE, 0);
        // The finished text is written directly and not through stream_printf, so it is not taken
        // for a template.
        s->cls->write(s, t.s);
        return;
      }
      text code;
      txt_format(code.s, TEXT_SIZE, "%0", std::to_string(e.code).c_str());
      // Without an identifying record there is no occurrence to name, so only the code is
      // reported.
      if (!e.kr_ident) {
        stream_printf(s, load(RPT_UNKNOWN).s, code.s);
      } else {
        stream_printf(s, load(RPT_UNKNOWN_WHEN).s, code.s);
        write_status_line(s, e.status, a);
      }
    }
  }
}

}  // namespace

void bd_violation_report_write(stream_record *s, std::span<const uint32_t> left_out) {
  std::vector<bd_violation> list = entries();
  if (list.empty()) return;
  std::stable_sort(list.begin(), list.end(), [](const bd_violation &a, const bd_violation &b) {
    return bd_violation_report_order(&a, &b) < 0;
  });
  // The stored list takes the sorted order too, not just the local copy.
  tab_write(bd_ws.violations, 0, list.data(), static_cast<int32_t>(list.size()));
  uint32_t previous = 0;
  for (bd_violation &e : list) {
    // A heading is written whenever the relation differs from that of the preceding entry, which
    // is why the sort has to come first.
    if (e.relation != previous) {
      stream_printf(s, load(RPT_CONCEPT).s, rel_name(e.relation).s);
      previous = e.relation;
    }
    write_entry(s, e, left_out);
  }
}

namespace {

// The text of a duplicate's box; false when no box is shown for it.
bool duplicate_text(const bd_violation &e, text *out) {
  // Builds one phrase per key component and joins them into a sentence about another occurrence of
  // the key's relation.
  uint32_t comp = sc32(e.key, COLL::pmcomp);
  int multi = bd_ident_key_multi_link(comp);
  // When the identifying key has several links, an addition gets a box only for the key of type 1
  // and order 2; a key of type 1 and order 3 returns false. Other statuses pass.
  if (multi && e.status == 0 && !(sc16(e.key, COLL::type) == 1 && sc16(e.key, COLL::ordre) == 2)) return false;
  text phrases;
  for (uint32_t ac : sc_list(e.key, COLL::ppmattr_coll)) {
    // With several links every component is named; otherwise those with a zero ordre_tri are
    // skipped.
    if (!multi && !sc16(ac, ATTR_COLL::ordre_tri)) continue;
    uint32_t attr = sc32(ac, ATTR_COLL::pmattr);
    text name;
    uint16_t g;
    // A connector is described by the relation it leads to, and the gender must come from that
    // same relation to agree with the name.
    if (uint32_t conn = sc32(attr, ATTR::pmconn_cle)) {
      uint32_t dest = sc32(sc32(conn, ATTR::pmdir), DIR::pmcomp_dest);
      name = rel_name(dest);
      g = rel_gender(dest);
    } else {
      name = attr_name(attr);
      g = attr_gender(attr);
    }
    text phrase;
    txt_format(phrase.s, TEXT_SIZE, load(static_cast<uint16_t>(MSG_THE_SAME + g), 25).s, name.s);
    if (!phrases.s[0]) {
      phrases = phrase;
    } else {
      // A separate buffer is needed because phrases is itself an input of the formatting. Three
      // components nest to the left: the first two are joined, then the third is added.
      text joined;
      txt_format(joined.s, TEXT_SIZE, load(MSG_AND).s, phrases.s, phrase.s);
      phrases = joined;
    }
  }
  txt_format(out->s, TEXT_SIZE, load(static_cast<uint16_t>(MSG_ANOTHER + rel_gender(comp))).s, rel_name(comp).s,
             phrases.s);
  return true;
}

}  // namespace

void bd_violation_show(const char *heading) {
  std::vector<bd_violation> list = entries();
  for (bd_violation &e : list) {
    text t;
    switch (e.code) {
      case BD_VIOL_MANDATORY:
      case BD_VIOL_MIN:
      case BD_VIOL_MAX: {
        // The gender is added to the group's first number, so a minimum violation with gender 2
        // loads 5018.
        uint16_t base = e.code == BD_VIOL_MANDATORY ? MSG_VALUE : e.code == BD_VIOL_MIN ? MSG_MIN : MSG_MAX;
        txt_format(t.s, TEXT_SIZE, load(static_cast<uint16_t>(base + attr_gender(e.attr))).s, attr_name(e.attr).s);
        break;
      }
      case BD_VIOL_DUPLICATE:
        // The continue applies to the loop, so a suppressed duplicate shows no box at all.
        if (!duplicate_text(e, &t)) continue;
        break;
      default:
        // The final argument is 1 here and 0 in the report, which lets one callback tell the two
        // uses apart.
        if (e.text)
          e.text(&e, t.s, TEXT_SIZE, 1);
        else
          t = load(MSG_DB_ERROR);
    }
    fw_message_box(heading, t.s, 1, 1, 1);
  }
}
