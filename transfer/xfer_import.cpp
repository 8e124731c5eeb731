// Import of transfer files: the Import command, its checks, the body that
// reads the files and creates the occurrences, the map of created
// occurrences and the helpers the resolution and the commit share.
#include "transfer/xfer_import.h"

#include <cstdio>
#include <cstring>

#include "base/env.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd_report.h"
#include "db/qp.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_shell.h"
#include "presentation/diag_file.h"
#include "presentation/diag_query.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import_state.h"
#include "transfer/xfer_reader.h"
#include "transfer/xfer_window.h"

using namespace schema_col;

// Holds 1 from the moment xfer_import_body starts its transaction until the outcome is settled,
// and 0 otherwise.
int16_t xfer_import_active = 0;
// Set for errors and a failed dictionary update, not for a Cancel or an unreadable file. It
// decides whether xfer_import_body shows the general "aborted" message.
int16_t xfer_import_failed = 0;
// When set, pump calls this instead of fw_pump_dialog, and does so even when no dialog is open, so
// the argument may be null.
void (*xfer_import_pump)(HWND dialog) = nullptr;

// ---- Helpers shared by the import ------------------------------------------------------------

namespace xfer_imp {

bd_value read(mm_handle occ, uint32_t attr) {
  bd_value o = bd_value_occ(occ), v;
  bd_call_consulter(&o, attr, &v);
  return v;
}

void write(mm_handle occ, uint32_t attr, bd_value v) {
  bd_value o = bd_value_occ(occ);
  bd_call_modifier(&o, attr, &v);
}

// Only state 1 counts as alive; a null handle is answered without asking the engine.
bool alive(mm_handle occ) {
  if (!occ) return false;
  bd_value o = bd_value_occ(occ);
  return bd_occ_state(&o) == 1;
}

// Does nothing for a null handle or an occurrence that is not alive, so callers need not test
// first.
void destroy(mm_handle occ) {
  if (!alive(occ)) return;
  bd_value o = bd_value_occ(occ);
  bd_call_detruire(&o);
}

uint32_t relation_of(mm_handle occ) { return occ ? bd_occ_relation(&occ) : 0; }

// Follows a relation through the standard join and returns the handles in cursor order, skipping
// null ends. A null owner or attribute gives an empty list.
std::vector<mm_handle> linked(mm_handle owner, uint32_t attr) {
  std::vector<mm_handle> out;
  if (!owner || !attr) return out;
  bd_value o = bd_value_occ(owner), rv = qp_rec_value(attr), t;
  qp_cursor_guard c(qp_open(qp_std_join, &o, &rv, &t));
  while (c.next())
    if (!t.null1 && t.h1()) out.push_back(t.h1());
  c.close();
  return out;
}

// Takes the first linked occurrence and ignores the others; 0 when there is none.
mm_handle linked_one(mm_handle owner, uint32_t attr) {
  std::vector<mm_handle> v = linked(owner, attr);
  return v.empty() ? 0 : v.front();
}

// Gives the occurrence an attribute refers to, or 0. An attribute without the BD_SEQ_STORED bit,
// or whose state index is 0x1FF, is resolved through the join; the rest are read directly from the
// occurrence.
mm_handle ref(mm_handle occ, uint32_t attr) {
  if (!occ || !attr) return 0;
  if (!(sc16(attr, ATTR::sequence) & BD_SEQ_STORED) || bd_attr_state_index(sc16(attr, ATTR::sequence)) == 0x1FF)
    return linked_one(occ, attr);
  bd_value v = read(occ, attr);
  return v.null1 ? 0 : v.h1();
}

// An unknown relation (0) gives 0 here, so the overload that takes a relation name can pass on a
// failed lookup unchecked.
uint32_t attr_of(uint32_t comp, const char *name) { return comp ? schema_relation_attr_by_name(comp, name) : 0; }
uint32_t attr_of(const char *comp, const char *name) { return attr_of(schema_relation_by_name(comp), name); }
bool named(uint32_t comp, const char *name) { return comp && std::strcmp(sc_str(comp, COMP::nom), name) == 0; }

// Only an attribute whose type is defined as VAL_TS can give a connector here. A null attribute, a
// missing type or another type gives 0.
uint32_t key_connector(uint32_t attr) {
  uint32_t t = attr ? sc32(attr, ATTR::pmtype) : 0;
  if (!t || sc16(t, TYPE::define) != VAL_TS) return 0;
  return sc32(attr, ATTR::pmconn_cle);
}

// Walks connector, direction, destination relation, and returns 0 as soon as a link is missing.
uint32_t connector_target(uint32_t conn) {
  uint32_t dir = conn ? sc32(conn, ATTR::pmdir) : 0;
  return dir ? sc32(dir, DIR::pmcomp_dest) : 0;
}

// For a connector whose target varies by occurrence: the group's type attribute in occ holds the
// number of the target relation, which is looked up by id. Returns 0 without a group, a type
// attribute or a value. conn must not be 0, as it is read without a test.
uint32_t choice_target(mm_handle occ, uint32_t conn) {
  uint32_t group = sc32(conn, ATTR::pmcoll_dir_role);
  uint32_t tattr = group ? sc32(group, COLL_DIR::pmattr_type) : 0;
  if (!tattr) return 0;
  bd_value v = read(occ, tattr);
  if (v.null1) return 0;
  uint32_t numero = 0;
  std::memcpy(&numero, v.data1, 4);
  return schema_relation_by_id(numero);
}

std::string concept_display(uint32_t comp) { return xfer_list_text(sc16(comp, COMP::no_ressource), 0); }
std::string attr_display(uint32_t attr) { return xfer_list_text(sc16(attr, ATTR::no_ressource), 0); }

// Empty when the relation has no identifying key or the occurrence is not alive, since the buffer
// starts zeroed.
std::string ident_text(mm_handle occ, uint32_t comp) {
  char key[VAL_TEXT_SIZE] = {};
  uint32_t ident = schema_relation_ident_key(comp);
  if (ident && alive(occ)) {
    bd_value o = bd_value_occ(occ);
    bd_key_text(&o, ident, key, sizeof key);
  }
  return key;
}

// Lets pending messages through, which is how a Cancel gets to set xfer_abort during a long loop.
// s->dialog takes precedence over the progress dialog; with neither open and no hook set, nothing
// happens.
void pump(xfer_import_state *s) {
  const HWND d = s->dialog ? s->dialog : s->progress;
  if (xfer_import_pump) xfer_import_pump(d);
  else if (d) fw_pump_dialog(d);
}

}  // namespace xfer_imp

using namespace xfer_imp;

// ---- The map and the log ---------------------------------------------------------------------

namespace {

// Builds a 10-byte binary key: 4 bytes of relation handle, then the 6 bytes of the file key. The
// relation is part of it because two concepts may use equal keys. The string may contain zero
// bytes, so it must not be handled as a C string.
std::string map_key(uint32_t comp, const uint8_t *file_key) {
  std::string k(10, '\0');
  std::memcpy(k.data(), &comp, 4);
  std::memcpy(k.data() + 4, file_key, 6);
  return k;
}

// emplace leaves an existing key alone, so when two entries share a relation and file key the
// first one indexed is the one found.
void map_index(xfer_import_map *m, int32_t i) {
  m->index.emplace(map_key(m->entries[size_t(i)].comp, m->entries[size_t(i)].file_key), i);
}

// Must run while the entry still holds its old key. The test on i keeps it from removing an index
// line that belongs to another entry with the same key.
void map_unindex(xfer_import_map *m, int32_t i) {
  auto it = m->index.find(map_key(m->entries[size_t(i)].comp, m->entries[size_t(i)].file_key));
  if (it != m->index.end() && it->second == i) m->index.erase(it);
}

// File errors have 0x0C as their high byte: 0x0C05 >> 8 is 0x0C, while XFER_ERR_BAD_NAME (0x1F02)
// gives 0x1F and is not one.
bool is_file_error(err_code c) { return (c >> 8) == 0x0C; }

std::string cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

void show(uint16_t id, int16_t icon) { fw_message_box(nullptr, xfer_string_text(id).c_str(), icon, 1, 0); }

}  // namespace

// Returns a position in map.entries, or -1 when the file key is unknown for that relation.
int32_t xfer_map_find(const xfer_import_map &map, uint32_t comp, const uint8_t *file_key) {
  auto it = map.index.find(map_key(comp, file_key));
  return it == map.index.end() ? -1 : it->second;
}

// A key has two forms. If either of the first two bytes is set, all of it is shown as a time
// stamp; otherwise bytes 2 to 5 are a plain number, so 00 00 07 00 00 00 reads "7".
std::string xfer_key_text(const uint8_t *key) {
  if (key[0] || key[1]) {
    char buf[VAL_TEXT_SIZE] = {};
    ts_to_str(buf, key);
    return buf;
  }
  uint32_t n = 0;
  std::memcpy(&n, key + 2, 4);
  return std::to_string(n);
}

// Passes the text on in pieces of at most 240 characters: 500 characters become writes of 240, 240
// and 20. Without a log it does nothing, so callers need not test for one.
void xfer_log_write(xfer_import_state *s, const std::string &text) {
  if (!s->log || text.empty()) return;
  for (size_t at = 0; at < text.size(); at += 240) {
    std::string part = text.substr(at, 240);
    s->log->cls->write(s->log, part.c_str());
  }
}

// entry selects a template in the log list, which a0 and a1 fill in; the line end is added after
// formatting and so takes no room in the buffer.
void xfer_log_line(xfer_import_state *s, uint16_t entry, const std::string &a0, const std::string &a1) {
  char out[242] = {};
  const std::string t = xfer_list_text(XFER_LIST_LOG, entry);
  txt_format(out, sizeof out, t.c_str(), a0.c_str(), a1.c_str());
  xfer_log_write(s, std::string(out) + "\r\n");
}

// ---- Checks ----------------------------------------------------------------------------------

int16_t xfer_import_check(mm_handle params) {
  // Stops at the first problem, shows it and returns 0; returns 1 when the import may start. It
  // looks only at the parameters, before any file is chosen.
  xfer_params p = xfer_get(params);
  bool any = false;
  for (int32_t i = 0, n = tab_count(p.contents); i < n; ++i) {
    xfer_concept c = xfer_concept_at(p.contents, i);
    if (!c.transferred) continue;
    any = true;
    for (int32_t j = 0, nd = c.descriptors ? tab_count(c.descriptors) : 0; j < nd; ++j) {
      xfer_descriptor d = xfer_descriptor_at(c.descriptors, j);
      // A mandatory attribute must be among the transferred ones, and a transferred mapping must
      // have a text, since an empty one could not be recognised in the file.
      bool missing = !d.transferred && xfer_mandatory(d.attr);
      for (int32_t k = 0, nm = d.mappings ? tab_count(d.mappings) : 0; k < nm && !missing; ++k) {
        xfer_mapping m = xfer_mapping_at(d.mappings, k);
        if (m.transferred && xfer_text(m.text).empty()) missing = true;
      }
      // A field of no length would never move the reader.
      bool bad_length = !missing && d.transferred && p.fixed_length && d.length < 1;
      if (missing || bad_length) {
        char text[600] = {};
        // The two names together take at most 118 characters, which leaves most of the 600-byte
        // buffer to the message itself.
        const std::string cn = cut(concept_display(c.comp), 59), an = cut(attr_display(d.attr), 59);
        txt_format(text, sizeof text, xfer_string_text(missing ? XFER_STR_MISSING_MANDATORY : XFER_STR_BAD_LENGTH).c_str(),
                   cn.c_str(), an.c_str());
        fw_message_box(nullptr, text, 1, 1, 0);
        return 0;
      }
    }
  }
  if (!any) {
    show(XFER_STR_NOTHING, 1);
    return 0;
  }
  auto empty = [&](int slot) { return xfer_text(p.separators[slot]).empty(); };
  auto same = [&](int a, int b) { return xfer_text(p.separators[a]) == xfer_text(p.separators[b]); };
  bool ok = true;
  // Delimited files need field, record and both text separators, with field and record different,
  // or the end of a field could not be told from the end of a record. Several concepts in one file
  // add a concept separator that differs from both. Fixed-length fields need only the concept
  // separator, and only in a single file. Texts are compared as entered, before token expansion.
  if (!p.fixed_length) {
    ok = !empty(XFER_SEP_FIELD) && !empty(XFER_SEP_RECORD) && !empty(XFER_SEP_START_TEXT) &&
         !empty(XFER_SEP_END_TEXT) && !same(XFER_SEP_FIELD, XFER_SEP_RECORD);
    if (p.single_file)
      ok = ok && !empty(XFER_SEP_CONCEPT) && !same(XFER_SEP_CONCEPT, XFER_SEP_FIELD) &&
           !same(XFER_SEP_CONCEPT, XFER_SEP_RECORD);
  } else if (p.single_file) {
    ok = !empty(XFER_SEP_CONCEPT);
  }
  if (!ok) {
    show(XFER_STR_BAD_SEPARATORS, 1);
    return 0;
  }
  return 1;
}

// ---- Reading and creation --------------------------------------------------------------------

namespace {

// What one run of import_read carries along: last is the result of the latest read, and
// XFER_R_INVALID there ends the run. date is made once, so that headers and footers are all
// expanded with the same text.
struct reading {
  xfer_import_state *s;
  xfer_reader r;
  std::string date;
  int16_t last = XFER_R_NONE;
};

// Creates the occurrence of one accepted record and its map entry.
void create_occurrence(void *arg, const xfer_concept &c, const std::vector<xfer_field> &fields) {
  xfer_import_state *s = static_cast<reading *>(arg)->s;
  const uint32_t comp = c.comp, own_key = sc32(comp, COMP::pmcle);
  // Non-zero only for the concept "diagramme", whose "numero" is not taken over from the file.
  const uint32_t numero_attr = named(comp, "diagramme") ? attr_of(comp, "numero") : 0;
  bd_value occ;
  bd_call_ajouter(&occ, comp);
  const mm_handle h = occ.h1();
  xfer_map_entry e;
  e.comp = comp;
  e.created = e.stands = h;
  // Descriptors and fields run in parallel: field j belongs to descriptor j. The list therefore
  // also holds the descriptors that are not transferred.
  const std::vector<xfer_descriptor> &ds = s->descriptors[size_t(s->concept_index.at(comp))];
  for (size_t j = 0; j < ds.size(); ++j) {
    const xfer_descriptor &d = ds[j];
    // A key that refers to a project or model is first filled with the current one, even when the
    // attribute is not transferred. A value present in the file overwrites it further down. The
    // concept's own key is left out, as it identifies the new occurrence itself.
    if (uint32_t conn = key_connector(d.attr)) {
      uint32_t target = connector_target(conn);
      const uint8_t *key = target == s->c_projet ? s->project_key : target == s->c_repres_zelmor ? s->model_key : nullptr;
      if (key && d.attr != own_key) {
        bd_value v = bd_value_null(sc32(d.attr, ATTR::pmtype));
        v.null1 = 0;
        std::memcpy(v.data1, key, 6);
        write(h, d.attr, v);
      }
    }
    // A record may have fewer fields than there are descriptors; the attributes left over keep
    // what they have.
    if (!d.transferred || j >= fields.size() || !fields[j].present) continue;
    // Without mappings the text can only be converted by the type's own from-string function, so a
    // type that has none is passed over.
    if (!d.mappings && !xfer_attr_carries(d.attr, TYPE::pmfrom_str)) continue;
    bd_value v = xfer_field_value(d, fields[j], s->params);
    // The key in the file is never written to the occurrence. It is kept in the map as file_key,
    // next to the identity the engine gave, so that references in the file can be matched to the
    // new occurrence.
    if (d.attr == own_key) {
      if (!v.null1) std::memcpy(e.file_key, v.data1, 6);
      continue;
    }
    // Writes null instead of the number read; the value read is released before it is replaced.
    if (d.attr == numero_attr) {
      bd_value_data_release(&v);
      v = bd_value_null(sc32(d.attr, ATTR::pmtype));
    }
    write(h, d.attr, v);
  }
  std::memcpy(e.key, bd_occ_identity(&h), 6);
  ++s->created_count;
  xfer_import_map &m = s->map;
  // Slots 0 and 1 are reserved for the project and the model. A record of either takes over its
  // slot, so the old key has to leave the index before the entry is replaced. Other records are
  // appended.
  int32_t slot = comp == s->c_projet ? 0 : comp == s->c_repres_zelmor ? 1 : -1;
  if (slot >= 0) {
    map_unindex(&m, slot);
    m.entries[size_t(slot)] = e;
  } else {
    slot = int32_t(m.entries.size());
    m.entries.push_back(e);
  }
  map_index(&m, slot);
}

// Opens a file to read; a failure shows the file error and stops the
// import.
bool open_in(fic_ref *f, xfer_import_state *s) {
  // A file error is shown here and ends the import through xfer_abort. Any other error is raised
  // again and reaches the handler in xfer_import_body.
  err_code code = err_protect([&] { fic_open(f, FIC_READ); });
  if (!code) {
    char name[256] = {};
    fic_name_part(f, name, sizeof name);
    xfer_log_line(s, 0, name);
    return true;
  }
  if (!is_file_error(code)) err_raise(code);
  fic_show_error();
  xfer_abort = 1;
  return false;
}

// quiet suppresses the message for a file error when the import is already stopping, so the user
// is not shown a second one.
void close_in(fic_ref *f, bool quiet) {
  err_code code = err_protect([&] { fic_close(f); });
  if (!code) return;
  if (!is_file_error(code)) err_raise(code);
  if (!quiet) {
    fic_show_error();
    xfer_abort = 1;
  }
}

void import_read(reading *rd, fic_ref *chosen) {
  xfer_import_state *s = rd->s;
  const xfer_params &p = s->p;
  xfer_reader &r = rd->r;
  xfer_reader_setup(&r, s->params);
  xfer_lengths l;
  // Headers and footers are measured, not compared: only their expanded byte length is used. A
  // count of 1 serves for the real one because the count is padded to 6 characters, so 1 and
  // 999999 give the same length.
  const uint32_t file_header = uint32_t(xfer_expand(xfer_text(p.file_header), 1, rd->date).size());
  l.file_footer = uint32_t(xfer_expand(xfer_text(p.file_footer), 1, rd->date).size());
  bool open = false;
  fic_ref concept_file = nullptr;
  // False means the file could not be opened and the error was shown. A header that cannot be
  // skipped still returns true, with last set to XFER_R_INVALID, because the file is open and has
  // to be closed.
  auto start_file = [&](fic_ref *f) {
    if (!open_in(f, s)) return false;
    open = true;
    xfer_reader_open(&r, *f);
    if (!xfer_reader_skip(&r, file_header)) rd->last = XFER_R_INVALID;
    return true;
  };
  if (p.single_file && !start_file(chosen)) return;
  char chosen_name[256] = {};
  fic_name_part(chosen, chosen_name, sizeof chosen_name);
  // A concept is started only while nothing has asked to stop: Cancel and file errors set
  // xfer_abort, unreadable content sets last.
  for (size_t i = 0; i < s->concepts.size() && !xfer_abort && rd->last != XFER_R_INVALID; ++i) {
    const xfer_concept &c = s->concepts[i];
    if (s->progress) {
      dlg_set_text(s->progress, 4, concept_display(c.comp).c_str());
      dlg_set_text(s->progress, 5, "0");
    }
    if (!p.single_file) {
      std::string name;
      // Only XFER_ERR_BAD_NAME is dealt with here, with a message naming the concept; other errors
      // are raised again.
      err_code code = err_protect([&] { name = xfer_concept_file_name(chosen_name, xfer_text(c.name)); });
      if (code == XFER_ERR_BAD_NAME) {
        char text[600] = {};
        txt_format(text, sizeof text, xfer_string_text(XFER_STR_BAD_NAME).c_str(), xfer_text(c.name).c_str(),
                   concept_display(c.comp).c_str());
        fw_message_box(nullptr, text, 1, 1, 0);
        xfer_abort = 1;
        break;
      }
      if (code) err_raise(code);
      fic_new_in_dir(&concept_file, chosen, name.c_str());
      bool started = start_file(&concept_file);
      if (!started) {
        fic_free(&concept_file);
        break;
      }
      // Leaves the file open on purpose; the code after the loop closes and frees it.
      if (rd->last == XFER_R_INVALID) break;
    }
    if (!xfer_reader_skip(&r, uint32_t(xfer_expand(xfer_text(c.header), 1, rd->date).size()))) {
      rd->last = XFER_R_INVALID;
      xfer_abort = 1;
      break;
    }
    l.concept_footer = uint32_t(xfer_expand(xfer_text(c.footer), 1, rd->date).size());
    // Messages of the reader are gathered here and reach the log once the concept has been read.
    std::string log;
    uint32_t count = 0;
    // The progress dialog shows the count; Cancel is seen after each record.
    auto take = [](void *arg, const xfer_concept &cc, const std::vector<xfer_field> &fields) {
      reading *rr = static_cast<reading *>(arg);
      create_occurrence(arg, cc, fields);
      if (rr->s->progress) dlg_set_text(rr->s->progress, 5, std::to_string(rr->s->created_count).c_str());
      pump(rr->s);
    };
    // rd is handed through as the callback's argument, which is why create_occurrence casts it
    // back to reading.
    rd->last = xfer_read_concept(&r, s->params, c, l, &log, take, rd, &count);
    xfer_log_write(s, log);
    // The concept's file is closed before the result is examined, so it is released on a bad
    // result too. Clearing open keeps the code after the loop from closing it again.
    if (!p.single_file) {
      open = false;
      close_in(&concept_file, xfer_abort != 0);
      fic_free(&concept_file);
    }
    if (rd->last == XFER_R_INVALID) {
      xfer_abort = 1;
      break;
    }
    // Gives Cancel a chance between concepts, including after one without records, where the
    // callback never ran.
    pump(s);
  }
  // Reached with a file open in single-file mode, or when a concept's file stopped at one of its
  // headers.
  if (open) close_in(p.single_file ? chosen : &concept_file, xfer_abort != 0);
  if (concept_file) fic_free(&concept_file);
  // A cancelled read also gets the closing log line; only unreadable content is reported as an
  // invalid file. Setting xfer_abort here covers a file header that failed before the loop began.
  if (rd->last != XFER_R_INVALID) {
    xfer_log_line(s, 1);
    xfer_log_write(s, "\r\n");
  } else {
    xfer_abort = 1;
    xfer_log_write(s, xfer_string_text(XFER_STR_LOG_ABORTED));
    show(XFER_STR_INVALID_FILE, 1);
  }
}

void log_error(xfer_import_state *s, err_code code) {
  char num[16];
  std::snprintf(num, sizeof num, "%u", unsigned(code));
  xfer_log_line(s, 10, num);
}

void open_progress(xfer_import_state *s) {
  // Without a window, s->progress stays unset and the import runs without a dialog.
  if (!s->window) return;
  fw_open_dialog(&s->progress, s->window, XFER_DIALOG_PROGRESS, FW_MODE_EXCLUSIVE,
                 [](HWND, fm_message *msg) -> int16_t {
                   if (msg->code == FM_ACTION) {
                     // Both flags are needed: xfer_abort stops the loops, xfer_user_cancel lets
                     // the log tell a Cancel from an error.
                     xfer_abort = 1;
                     xfer_user_cancel = 1;
                   }
                   return 0;
                 },
                 0, 0);
  char buf[VAL_TEXT_SIZE] = {};
  for (int16_t i = 0; i < 3; ++i) {
    env_table_string(buf, sizeof buf, XFER_LIST_IMPORT_CAPTIONS, uint16_t(i));
    // Captions 0, 1 and 2 go to controls 1, 6 and 3; controls 4 and 5 are kept for the concept
    // name and the count.
    dlg_set_text(s->progress, int16_t(i == 0 ? 1 : i == 1 ? 6 : 3), buf);
  }
}

void close_progress(xfer_import_state *s) {
  // An error while closing is dropped, so it cannot change the outcome of the import.
  if (s->progress) err_protect([&] { fw_close_window(s->progress); });
  s->progress = 0;
}

void rollback() {
  // Tests the depth first, so it can be called again after the engine or an earlier step has
  // already ended the transaction.
  if (bd_ws.depth) bd_tx_rollback();
}

}  // namespace

// ---- The body --------------------------------------------------------------------------------

int16_t xfer_import_body(mm_handle params, fic_ref *file, stream_record *log, HWND window) {
  xfer_import_state s;
  s.params = params;
  s.log = log;
  s.window = window;
  // Positions in pixels with a ratio of 0 read with 1, stored back.
  xfer_params q = xfer_get(params);
  if (q.unit == XFER_UNIT_PIXEL && (q.hratio == 0 || q.vratio == 0)) {
    if (q.hratio == 0) q.hratio = 1;
    if (q.vratio == 0) q.vratio = 1;
    xfer_put(params, q);
  }
  // Copied after the ratios are corrected, so that s.p agrees with the stored parameters, which
  // the reading functions use through the handle.
  s.p = q;
  s.project = s.p.project;
  s.model = s.p.model;
  s.c_projet = schema_relation_by_name("projet");
  s.c_represent = schema_relation_by_name("represent");
  s.c_repres_zelmor = schema_relation_by_name("repres_zelmor");
  s.c_rep_graphique = schema_relation_by_name("rep_graphique");
  // Without a model, represent stays the standard null occurrence value.
  s.represent = bd_std_values.occ;
  if (!s.model.null1) s.represent = bd_value_occ(read(s.model.h1(), attr_of(s.c_repres_zelmor, "le_represent")).h1());
  if (!s.project.null1) {
    mm_handle ph = s.project.h1();
    std::memcpy(s.project_key, bd_occ_identity(&ph), 6);
  }
  if (!s.model.null1) {
    mm_handle mh = s.model.h1();
    std::memcpy(s.model_key, bd_occ_identity(&mh), 6);
  }
  for (int32_t i = 0, n = tab_count(s.p.contents); i < n; ++i) {
    xfer_concept c = xfer_concept_at(s.p.contents, i);
    // Only transferred concepts are kept. concepts and descriptors grow together, and
    // concept_index gives the common position for a relation.
    if (!c.transferred) continue;
    s.concept_index[c.comp] = int32_t(s.concepts.size());
    s.concepts.push_back(c);
    std::vector<xfer_descriptor> ds;
    for (int32_t j = 0, nd = c.descriptors ? tab_count(c.descriptors) : 0; j < nd; ++j)
      ds.push_back(xfer_descriptor_at(c.descriptors, j));
    s.descriptors.push_back(ds);
  }
  // Entries 0 and 1: the current project and model.
  for (int k = 0; k < 2; ++k) {
    xfer_map_entry e;
    e.comp = k ? s.c_repres_zelmor : s.c_projet;
    e.created = e.stands = k ? (s.model.null1 ? 0 : s.model.h1()) : (s.project.null1 ? 0 : s.project.h1());
    // Until the file brings its own project or model record, these entries map the current key to
    // itself.
    std::memcpy(e.file_key, k ? s.model_key : s.project_key, 6);
    std::memcpy(e.key, e.file_key, 6);
    e.status = XFER_MAP_KEPT;
    s.map.entries.push_back(e);
    map_index(&s.map, k);
  }
  // Runs before the transaction begins, so the early return has nothing to undo. Whatever error is
  // raised here is shown as lack of memory.
  err_code code = err_protect([&] { xfer_transfer_keys_build(&s); });
  if (code) {
    show(XFER_STR_NO_MEMORY, 1);
    return XFER_IMPORT_ROLLED_BACK;
  }

  // The flags are cleared before the progress dialog opens, as its Cancel may set them from then
  // on. Reading, resolving and the dictionary update run under err_protect, so an error raised in
  // them still reaches the line that clears xfer_import_active.
  xfer_import_active = 1;
  xfer_abort = 0;
  xfer_user_cancel = 0;
  xfer_import_failed = 0;
  int16_t outcome = XFER_IMPORT_ROLLED_BACK;
  bd_tx_begin();
  code = err_protect([&] { open_progress(&s); });
  reading rd;
  rd.s = &s;
  {
    val_date_time now{};
    env_now(&now);
    char date[VAL_TEXT_SIZE] = {};
    date_to_str(date, &now);
    rd.date = date;
  }
  // Skipped when the dialog could not be opened; that error is then logged below like one from
  // reading.
  if (!code) code = err_protect([&] { import_read(&rd, file); });
  if (code) {
    xfer_abort = 1;
    xfer_import_failed = 1;
    log_error(&s, code);
  }
  close_progress(&s);
  // Resolution starts only after a complete read, because a stopped one leaves the map without the
  // occurrences that were not reached.
  if (!xfer_abort) {
    code = err_protect([&] { xfer_resolve(&s); });
    if (code) {
      xfer_abort = 1;
      xfer_import_failed = 1;
      log_error(&s, code);
    }
  }
  // Tested again because an error in the resolution sets the flag as well.
  if (xfer_abort) {
    rollback();
  } else {
    // The update returns 1 for failure and 2 for a rejected import; other values count as done.
    // Starting at 1 means that no answer is treated as failure.
    int16_t r = 1;
    code = err_protect([&] { r = xfer_dictionary_update(&s); });
    if (code == BD_ERR_VIOLATIONS) {
      // The engine rolled the transaction back; the report says why.
      err_protect([&] {
        const uint32_t left_out[] = {s.c_projet, s.c_repres_zelmor, s.c_represent};
        bd_violation_report_write(s.log, left_out);
      });
      xfer_abort = 1;
      xfer_import_failed = 1;
    } else if (code) {
      log_error(&s, code);
      xfer_abort = 1;
      xfer_import_failed = 1;
    } else if (r == 1) {
      xfer_import_failed = 1;
    } else {
      outcome = r == 2 ? XFER_IMPORT_REJECTED : XFER_IMPORT_DONE;
      if (r == 2) show(XFER_STR_REJECTED, 3);
    }
  }
  xfer_import_active = 0;
  if (xfer_user_cancel) xfer_log_write(&s, xfer_string_text(XFER_STR_LOG_USER_ABORT));
  // A Cancel or an invalid file does not come through here: the outcome is already
  // XFER_IMPORT_ROLLED_BACK, and an invalid file has had its own message.
  if (xfer_import_failed) {
    rollback();
    outcome = XFER_IMPORT_ROLLED_BACK;
    show(XFER_STR_IMPORT_ABORTED, 1);
    xfer_log_write(&s, xfer_string_text(XFER_STR_LOG_ABORTED));
  }
  // Rolls back a transaction still open, whatever the outcome. A successful xfer_dictionary_update
  // must therefore have ended its transaction itself, or its work would be undone here.
  rollback();
  return outcome;
}

// ---- The command -----------------------------------------------------------------------------

void xfer_import(HWND hwnd) {
  mm_handle h = xfer_window_record(hwnd);
  // The controls are read first because the check works on the stored record.
  xfer_window_read_controls(hwnd);
  if (!xfer_import_check(h)) return;
  fic_ref chosen = nullptr;
  int16_t ok = 0;
  err_code code = err_protect([&] { ok = xfer_choose_file(&chosen, 0, XFER_LIST_TEXT_EXT); });
  if (code) {
    if (!is_file_error(code)) err_raise(code);
    fic_show_error();
    return;
  }
  // No file was chosen, so the command ends without a message.
  if (!ok) return;
  stream_record log{};
  const std::string caption = xfer_list_text(XFER_LIST_DEFAULTS, 13), name = xfer_list_text(XFER_LIST_DEFAULTS, 14);
  int16_t opened = STREAM_NOT_OPENED;
  code = err_protect([&] {
    opened = stream_open(&log, STREAM_FILE, uint16_t(1 | STREAM_IF_WRITTEN | STREAM_ASK),
                         stream_default_name(name.c_str()), caption.c_str());
  });
  // An import does not run without its log. The chosen file object is released before an error is
  // raised again.
  if (code || opened != STREAM_DONE) {
    fic_free(&chosen);
    if (code) err_raise(code);
    return;
  }
  // The model: that of the first drawing window; without one, File > New
  // makes one first.
  bd_value model;
  if (!diag_current_model(0, &model)) {
    xfer_params p = xfer_get(h);
    fm_message m = fm_make(FM_MENU);
    m.menu.action = 513;
    if (p.owner) fw_send(p.owner, &m);
    // Asked again because the message may not have led to a model; the command then ends,
    // releasing the log and the file object.
    if (!diag_current_model(0, &model)) {
      log.cls->close(&log, stream_out_none());
      fic_free(&chosen);
      return;
    }
  }
  // The model's database is selected before the first read from the model.
  bd_db_select(diag_context_model_id(&model));
  bd_value pv = read(model.h1(), attr_of("repres_zelmor", "le_projet"));
  bd_value project = pv.null1 ? bd_std_values.occ : bd_value_occ(pv.h1());
  xfer_params p = xfer_get(h);
  // xfer_import_body takes the model and project from the stored parameters, so they must be put
  // back before the call.
  p.model = model;
  p.project = project;
  xfer_put(h, p);
  // An error is held until the log is closed and the file object freed, then raised again. An
  // error from closing the log is dropped, so it cannot hide the first one.
  code = err_protect([&] { xfer_import_body(h, &chosen, &log, hwnd); });
  err_protect([&] { log.cls->close(&log, stream_out_none()); });
  fic_free(&chosen);
  if (code) err_raise(code);
}
