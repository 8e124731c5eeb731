// Import of transfer files: the transfer keys that recognise each
// concept's occurrences, the keys pass that finds twins (to a fixpoint: a
// key waits until what it refers to is resolved), the uniqueness check,
// the links pass that sets connectors from keys and merges twins, and the
// clean-up that deletes and reports what could not be resolved.
//
// Existing occurrences are found through an index built once per concept
// and owner: the occurrences the owner links to, by their key values
// (texts folded for case and accents), so each created occurrence costs
// one lookup.
#include <cstring>

#include "base/chr.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_shell.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_import_state.h"

using namespace schema_col;
using namespace xfer_imp;

namespace {

uint16_t define_of(uint32_t attr) {
  uint32_t t = attr ? sc32(attr, ATTR::pmtype) : 0;
  return t ? sc16(t, TYPE::define) : 0;
}

bool is_text_type(uint16_t d) {
  return d == VAL_CHAINE || d == VAL_IDENT || d == VAL_TEXTE || d == VAL_HM_HIERAR || d == VAL_NOCASE;
}

// The attribute of the owner's concept that links the owner to the
// occurrences a connector reaches it from.
uint32_t opposite(uint32_t conn) {
  uint32_t dir = conn ? sc32(conn, ATTR::pmdir) : 0;
  uint32_t opp = dir ? sc32(dir, DIR::pmdir_dest) : 0;
  return opp ? sc32(opp, DIR::pmattr) : 0;
}

bool mandatory_link(uint32_t conn) {
  if (uint32_t dir = sc32(conn, ATTR::pmdir)) return sc16(dir, DIR::card_min) >= 1;
  if (uint32_t group = sc32(conn, ATTR::pmcoll_dir_role)) return sc16(group, COLL_DIR::min) >= 1;
  return false;
}

// The concept a key attribute's connector leads to for occ (the chosen
// concept for a choice connector).
uint32_t target_of(mm_handle occ, uint32_t conn) {
  uint32_t t = connector_target(conn);
  return t ? t : choice_target(occ, conn);
}

// A key value of a created occurrence translated into the model: the
// current project or model, or the occurrence the map entry of the key
// read stands for. False when it cannot be translated yet.
bool translate(xfer_import_state *s, mm_handle occ, uint32_t attr, mm_handle *out) {
  uint32_t conn = key_connector(attr);
  uint32_t target = target_of(occ, conn);
  if (target == s->c_projet) {
    *out = s->project.null1 ? 0 : s->project.h1();
    return *out != 0;
  }
  if (target == s->c_repres_zelmor) {
    *out = s->model.null1 ? 0 : s->model.h1();
    return *out != 0;
  }
  bd_value v = read(occ, attr);
  if (v.null1 || !target) return false;
  int32_t i = xfer_map_find(s->map, target, v.data1);
  if (i < 0) return false;
  const xfer_map_entry &e = s->map.entries[size_t(i)];
  if (e.status == XFER_MAP_OPEN || !alive(e.stands)) return false;
  *out = e.stands;
  return true;
}

void append_value(std::string *k, const bd_value &v) {
  if (v.null1) {
    *k += '\x01';
    return;
  }
  *k += '\x02';
  uint16_t d = sc16(v.domain, TYPE::define);
  if (is_text_type(d)) {
    const std::string t = xfer_text(v.h1());
    for (unsigned char c : t) *k += char(txt_char_fold(c, TXT_FOLD_UPPER | TXT_FOLD_ACCENTS));
    *k += '\0';
    return;
  }
  k->append(reinterpret_cast<const char *>(v.data1), bd_value_width(v.domain));
}

void append_handle_key(std::string *k, mm_handle h) {
  *k += '\x03';
  k->append(reinterpret_cast<const char *>(bd_occ_identity(&h)), 6);
}

std::string owner_key(int32_t key, mm_handle owner) {
  std::string k(8, '\0');
  std::memcpy(k.data(), &key, 4);
  std::memcpy(k.data() + 4, &owner, 4);
  return k;
}

// The key values of an existing occurrence: key components with a
// connector by the identity of the occurrence they hold the key of.
std::string existing_tuple(const xfer_transfer_key &k, mm_handle occ) {
  std::string t;
  for (uint32_t f : k.further) {
    bd_value v = read(occ, f);
    if (key_connector(f) && !v.null1) {
      t += '\x03';
      t.append(reinterpret_cast<const char *>(v.data1), 6);
    } else {
      append_value(&t, v);
    }
  }
  return t;
}

uint32_t owner_link_of(const xfer_transfer_key &k, uint32_t owner_comp) {
  return k.choice ? xfer_owner_link(owner_comp, k.comp) : k.owner_link;
}

// Indexes the existing occurrences the owner links to (once per key and
// owner); the created ones are not linked yet.
void index_owner(xfer_import_state *s, int32_t ki, mm_handle owner) {
  std::string ok = owner_key(ki, owner);
  if (!s->owners_indexed.insert(ok).second) return;
  const xfer_transfer_key &k = s->keys[size_t(ki)];
  uint32_t link = owner_link_of(k, relation_of(owner));
  if (!link) return;
  for (mm_handle c : linked(owner, link)) {
    if (relation_of(c) != k.comp) continue;
    s->candidates[ok + existing_tuple(k, c)].push_back(c);
  }
}

// The default twin test: every ROLE attribute equal.
bool roles_equal(uint32_t comp, mm_handle a, mm_handle b) {
  for (uint32_t attr : sc_list(comp, COMP::ppmattr)) {
    if (define_of(attr) != VAL_ROLE) continue;
    if (!(sc16(attr, ATTR::sequence) & BD_SEQ_STORED)) continue;
    bd_value x = read(a, attr), y = read(b, attr);
    if (x.null1 != y.null1 || (!x.null1 && bd_value_compare(&x, &y) != 0)) return false;
  }
  return true;
}

// The diagram of a graphical representation's rep_graphique: for an
// existing one its le_diagramme, for a created one its cle_diagramme
// translated through the map (*pending set while that diagram's own key
// is not resolved yet: the answer is then for a later pass).
mm_handle diagram_of_existing(mm_handle rg) {
  uint32_t comp = relation_of(rg);
  mm_handle gr = ref(rg, attr_of(comp, "le_rep_graphique"));
  return gr ? ref(gr, attr_of(relation_of(gr), "le_diagramme")) : 0;
}

mm_handle diagram_of_created(xfer_import_state *s, mm_handle rg, bool *pending) {
  *pending = false;
  uint32_t comp = relation_of(rg);
  bd_value k = read(rg, attr_of(comp, "cle_rep_graphique"));
  if (k.null1) return 0;
  int32_t i = xfer_map_find(s->map, s->c_rep_graphique, k.data1);
  if (i < 0) return 0;
  mm_handle gr = s->map.entries[size_t(i)].created;
  const uint32_t key = attr_of(s->c_rep_graphique, "cle_diagramme");
  mm_handle d = 0;
  if (!alive(gr)) return 0;
  if (translate(s, gr, key, &d)) return d;
  const bd_value dk = read(gr, key);
  const int32_t di = dk.null1 ? -1 : xfer_map_find(s->map, schema_relation_by_name("diagramme"), dk.data1);
  *pending = di >= 0 && s->map.entries[size_t(di)].status == XFER_MAP_OPEN;
  return 0;
}

// 2 (twin in *twin), 3 (new), 6 (conflict), or 0 when the key cannot be
// formed yet.
int find_twin(xfer_import_state *s, const xfer_map_entry &e, mm_handle *twin) {
  auto it = s->key_index.find(e.comp);
  if (e.comp == s->c_rep_graphique || it == s->key_index.end()) return XFER_MAP_NEW;
  const xfer_transfer_key &k = s->keys[size_t(it->second)];
  mm_handle owner = 0;
  if (!translate(s, e.created, k.main, &owner)) return XFER_MAP_OPEN;
  std::string t;
  for (uint32_t f : k.further) {
    if (key_connector(f)) {
      bd_value v = read(e.created, f);
      if (v.null1) {
        t += '\x01';
        continue;
      }
      mm_handle h = 0;
      if (!translate(s, e.created, f, &h)) return XFER_MAP_OPEN;
      append_handle_key(&t, h);
    } else {
      append_value(&t, read(e.created, f));
    }
  }
  index_owner(s, it->second, owner);
  auto found = s->candidates.find(owner_key(it->second, owner) + t);
  if (found == s->candidates.end()) return XFER_MAP_NEW;
  // A process symbol is a twin only in its own diagram, which must be
  // known first.
  mm_handle in_diagram = 0;
  if (k.rg_proc) {
    bool pending = false;
    in_diagram = diagram_of_created(s, e.created, &pending);
    if (pending) return XFER_MAP_OPEN;
  }
  for (mm_handle c : found->second) {
    if (c == e.created || !alive(c)) continue;
    if (k.rg_proc) {
      if (in_diagram && diagram_of_existing(c) == in_diagram) {
        *twin = c;
        return XFER_MAP_TWIN;
      }
      continue;
    }
    if (!roles_equal(e.comp, e.created, c)) return XFER_MAP_FAILED;
    *twin = c;
    return XFER_MAP_TWIN;
  }
  return XFER_MAP_NEW;
}

// ---- Uniqueness --------------------------------------------------------------------------

// The unique keys of a concept besides its identifying key: further keys
// of type 1 and the unique keys of type 3 that refuse duplicates.
bool unique_key(uint32_t coll) {
  const uint16_t type = sc16(coll, COLL::type);
  return (type == 1 && sc16(coll, COLL::ordre) > 2) || (type == 3 && sc16(coll, COLL::duplicate) == 2);
}

bool left_aside(uint32_t comp, uint32_t attr) {
  const char *c = sc_str(comp, COMP::nom), *a = sc_str(attr, ATTR::nom);
  return (!std::strcmp(c, "caracter_cplt") && !std::strcmp(a, "no_composante")) ||
         (!std::strcmp(c, "represent") && !std::strcmp(a, "version"));
}

// A created occurrence of status 2 or 3 whose values of a unique key are
// those of another existing occurrence: the log says so, and the values
// become NULL (a new occurrence) or the twin's (a twin).
void check_unique(xfer_import_state *s, size_t i) {
  const xfer_map_entry e = s->map.entries[i];
  for (uint32_t coll : sc_list(e.comp, COMP::ppmcoll)) {
    if (!unique_key(coll)) continue;
    uint32_t dir = sc32(coll, COLL::pmdir_tri);
    uint32_t conn = dir ? sc32(dir, DIR::pmattr) : 0;
    uint32_t owner_key_attr = conn ? sc32(conn, ATTR::pm_cle) : 0;
    uint32_t back = opposite(conn);
    if (!conn || !owner_key_attr || !back) continue;
    mm_handle owner = 0;
    if (!translate(s, e.created, owner_key_attr, &owner)) continue;
    std::vector<uint32_t> comps;
    bool any = false;
    std::string t;
    for (uint32_t ac : sc_list(coll, COLL::ppmattr_coll)) {
      uint32_t a = sc32(ac, ATTR_COLL::pmattr);
      if (a == owner_key_attr || left_aside(e.comp, a)) continue;
      comps.push_back(a);
      bd_value v = read(e.created, a);
      if (!v.null1) any = true;
      if (key_connector(a) && !v.null1) {
        mm_handle h = 0;
        if (!translate(s, e.created, a, &h)) {
          any = false;
          break;
        }
        append_handle_key(&t, h);
      } else {
        append_value(&t, v);
      }
    }
    if (!any || comps.empty()) continue;
    // The owner's existing occurrences by their values of this key.
    std::string ok = "U" + owner_key(int32_t(coll), owner);
    if (s->owners_indexed.insert(ok).second)
      for (mm_handle c : linked(owner, back)) {
        if (relation_of(c) != e.comp) continue;
        std::string ct;
        for (uint32_t a : comps) {
          bd_value v = read(c, a);
          if (key_connector(a) && !v.null1) {
            ct += '\x03';
            ct.append(reinterpret_cast<const char *>(v.data1), 6);
          } else {
            append_value(&ct, v);
          }
        }
        s->candidates[ok + ct].push_back(c);
      }
    auto found = s->candidates.find(ok + t);
    if (found == s->candidates.end()) continue;
    bool clash = false;
    for (mm_handle c : found->second)
      if (c != e.created && c != e.stands && alive(c)) clash = true;
    if (!clash) continue;
    xfer_log_line(s, 5, concept_display(e.comp), xfer_key_text(e.file_key));
    std::string names, contents;
    for (uint32_t a : comps) {
      bd_value v = read(e.created, a);
      char text[242] = {};
      if (!v.null1) bd_value_to_text(text, &v, 0);
      if (!names.empty()) {
        names += ", ";
        contents += ", ";
      }
      names += attr_display(a);
      contents += text;
      if (e.status == XFER_MAP_NEW) {
        write(e.created, a, bd_value_null(sc32(a, ATTR::pmtype)));
      } else {
        bd_value tv = read(e.stands, a);
        if (!sc16(tv.domain, TYPE::is_connecteur)) bd_value_data_addref(&tv);
        write(e.created, a, tv);
      }
    }
    xfer_log_line(s, 6, names.substr(0, 240), contents.substr(0, 240));
  }
}

bool single_record(xfer_import_state *s, uint32_t comp, mm_handle *to) {
  if (comp == s->c_projet) *to = s->project.null1 ? 0 : s->project.h1();
  else if (comp == s->c_repres_zelmor) *to = s->model.null1 ? 0 : s->model.h1();
  else if (comp == s->c_represent) *to = s->represent.null1 ? 0 : s->represent.h1();
  else return false;
  return true;
}

bool keys_pass(xfer_import_state *s) {
  bool changed = false;
  for (size_t i = 0; i < s->map.entries.size() && !xfer_abort; ++i) {
    if (i % 21 == 20) pump(s);
    xfer_map_entry &e = s->map.entries[i];
    if (e.status != XFER_MAP_OPEN) continue;
    mm_handle twin = 0;
    int st;
    if (single_record(s, e.comp, &twin)) st = twin ? XFER_MAP_TWIN : XFER_MAP_FAILED;
    else st = find_twin(s, e, &twin);
    if (st == XFER_MAP_OPEN) continue;
    xfer_map_entry &en = s->map.entries[i];
    en.status = uint8_t(st);
    if (st == XFER_MAP_TWIN) {
      en.stands = twin;
      std::memcpy(en.key, bd_occ_identity(&twin), 6);
    }
    if (st == XFER_MAP_TWIN || st == XFER_MAP_NEW) check_unique(s, i);
    changed = true;
  }
  return changed;
}

// ---- Links -------------------------------------------------------------------------------

const std::vector<xfer_descriptor> &descriptors_of(xfer_import_state *s, uint32_t comp) {
  return s->descriptors[size_t(s->concept_index.at(comp))];
}

// Sets the connector of one key descriptor on target from the key read on
// the created occurrence: false when a mandatory link stays empty.
bool set_link(xfer_import_state *s, const xfer_descriptor &d, mm_handle created, mm_handle target) {
  const uint32_t conn = key_connector(d.attr);
  const uint32_t to = target_of(created, conn);
  mm_handle h = 0;
  if (to == s->c_projet || to == s->c_repres_zelmor) {
    translate(s, created, d.attr, &h);
  } else {
    if (!d.transferred || d.attr == sc32(relation_of(created), COMP::pmcle)) return true;
    translate(s, created, d.attr, &h);
  }
  bd_value cur = read(target, conn);
  if (!(cur.null1 && !h) && !(!cur.null1 && cur.h1() == h)) write(target, conn, bd_value_occ(h));
  return h || !mandatory_link(conn);
}

bool resolve_links(xfer_import_state *s, mm_handle occ) {
  bool ok = true;
  for (const xfer_descriptor &d : descriptors_of(s, relation_of(occ)))
    if (key_connector(d.attr) && !set_link(s, d, occ, occ)) ok = false;
  return ok;
}

void merge_into_twin(xfer_import_state *s, mm_handle created, mm_handle twin) {
  const uint32_t comp = relation_of(created), own = sc32(comp, COMP::pmcle);
  for (const xfer_descriptor &d : descriptors_of(s, comp)) {
    if (!d.transferred || d.attr == own || schema_attr_in_ident_key(d.attr)) continue;
    if (key_connector(d.attr)) {
      set_link(s, d, created, twin);
      continue;
    }
    if (!d.mappings && !xfer_attr_carries(d.attr, TYPE::pmfrom_str)) continue;
    bd_value v = read(created, d.attr);
    bd_value_data_addref(&v);
    write(twin, d.attr, v);
  }
}

// The map entry of the rep_graphique an "rg_" occurrence names, -1.
int32_t rep_entry(xfer_import_state *s, mm_handle rg) {
  uint32_t a = attr_of(relation_of(rg), "cle_rep_graphique");
  if (!a) return -1;
  bd_value k = read(rg, a);
  return k.null1 ? -1 : xfer_map_find(s->map, s->c_rep_graphique, k.data1);
}

bool is_rg(uint32_t comp) { return std::strncmp(sc_str(comp, COMP::nom), "rg_", 3) == 0; }

void links_pass(xfer_import_state *s) {
  for (size_t i = 0; i < s->map.entries.size() && !xfer_abort; ++i) {
    if (i % 21 == 20) pump(s);
    xfer_map_entry e = s->map.entries[i];
    if (!s->concept_index.count(e.comp)) continue;
    if (e.status == XFER_MAP_NEW) {
      if (is_rg(e.comp)) {
        int32_t r = rep_entry(s, e.created);
        if (r >= 0 && s->map.entries[size_t(r)].status == XFER_MAP_NEW) {
          bool ok = resolve_links(s, s->map.entries[size_t(r)].created);
          s->map.entries[size_t(r)].status = ok ? XFER_MAP_KEPT : XFER_MAP_FAILED;
        }
      }
      if (e.comp != s->c_rep_graphique)
        s->map.entries[i].status = resolve_links(s, e.created) ? XFER_MAP_KEPT : XFER_MAP_FAILED;
    } else if (e.status == XFER_MAP_TWIN) {
      merge_into_twin(s, e.created, e.stands);
      s->map.entries[i].status = XFER_MAP_MERGED;
      if (is_rg(e.comp)) {
        int32_t r = rep_entry(s, e.created);
        mm_handle twin_rep = ref(e.stands, attr_of(e.comp, "le_rep_graphique"));
        if (r >= 0 && twin_rep && s->map.entries[size_t(r)].status == XFER_MAP_NEW) {
          xfer_map_entry &re = s->map.entries[size_t(r)];
          merge_into_twin(s, re.created, twin_rep);
          re.stands = twin_rep;
          std::memcpy(re.key, bd_occ_identity(&twin_rep), 6);
          re.status = XFER_MAP_MERGED;
        }
      }
    }
  }
}

// ---- Clean-up ----------------------------------------------------------------------------

void report(xfer_import_state *s, const xfer_map_entry &e) {
  if (e.comp == s->c_rep_graphique) return;
  if (!s->reported) {
    s->reported = true;
    xfer_log_line(s, 7);
    fw_message_box(nullptr, xfer_string_text(XFER_STR_UNRESOLVED).c_str(), 3, 1, 0);
  }
  xfer_log_line(s, 5, concept_display(e.comp), xfer_key_text(e.file_key));
}

void drop_unresolved(xfer_import_state *s) {
  for (size_t i = 2; i < s->map.entries.size(); ++i) {
    const xfer_map_entry &e = s->map.entries[i];
    if (e.status == XFER_MAP_KEPT) continue;
    if (!alive(e.created)) continue;
    if (e.status == XFER_MAP_MERGED) {
      destroy(e.created);
      continue;
    }
    report(s, e);
    destroy(e.created);
  }
  // Entries 0 and 1 replaced by the file's project and model records.
  for (size_t i = 0; i < 2 && i < s->map.entries.size(); ++i) {
    const xfer_map_entry &e = s->map.entries[i];
    if (e.created != e.stands && alive(e.created)) destroy(e.created);
  }
}

void check_attachment(xfer_import_state *s) {
  const uint32_t a_diag = attr_of(s->c_rep_graphique, "le_diagramme");
  for (size_t i = 2; i < s->map.entries.size(); ++i) {
    const xfer_map_entry &e = s->map.entries[i];
    if (!alive(e.created) || e.created != e.stands) continue;
    bool drop = false;
    if (e.comp == s->c_rep_graphique) drop = ref(e.created, a_diag) == 0;
    else if (uint32_t role = attr_of(e.comp, "le_role")) {
      uint32_t group = sc32(role, ATTR::pmcoll_dir_role);
      bool mandatory = sc16(role, ATTR::is_mandatory) || (group && sc16(group, COLL_DIR::min) >= 1);
      drop = mandatory && read(e.created, role).null1;
    }
    if (!drop) continue;
    report(s, e);
    destroy(e.created);
  }
}

}  // namespace

// ---- Transfer keys -------------------------------------------------------------------------

void xfer_transfer_keys_build(xfer_import_state *s) {
  s->keys.clear();
  s->key_index.clear();
  for (const xfer_concept &c : s->concepts) {
    const uint32_t comp = c.comp;
    const std::string name = sc_str(comp, COMP::nom);
    if (name == "projet" || name == "represent" || name == "repres_zelmor" || name == "struct_ext" ||
        name == "rep_graphique")
      continue;
    xfer_transfer_key k;
    k.comp = comp;
    auto further = [&](const char *a) {
      if (uint32_t x = attr_of(comp, a)) k.further.push_back(x);
    };
    if (name == "sous_struct") {
      k.main = attr_of(comp, "cle_projet");
      k.owner_link = attr_of("projet", "les_sous_struct");
      for (const char *a : {"cle_noeud_struct", "nom", "categorie"}) further(a);
    } else if (name == "diagramme" || name == "rg_cadre_proc") {
      k.main = attr_of(comp, "cle_processus");
      k.owner_link = opposite(key_connector(k.main));
    } else if (name == "rg_quals" || name == "val_car_cplt") {
      k.main = attr_of(comp, "cle_choix");
      k.choice = true;
      if (name == "val_car_cplt") further("cle_caracter_cplt");
    } else if (name.compare(0, 3, "rg_") == 0) {
      std::string parent = name == "rg_ent_ext" ? "pres_ent_ext"
                           : name == "rg_proc" ? "processus"
                           : name == "rg_libelle" ? "rg_flux"
                           : name == "rg_text_libre" ? "texte_libre"
                           : name == "rg_depot" ? "pres_depot"
                                                : name.substr(3);
      uint32_t pc = schema_relation_by_name(parent.c_str());
      for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
        if (!pc || connector_target(a) != pc || !sc32(a, ATTR::pm_cle)) continue;
        k.main = sc32(a, ATTR::pm_cle);
        k.owner_link = opposite(a);
        break;
      }
      further("no_duplicata");
      if (name == "rg_libelle") further("cle_zone");
      k.rg_proc = name == "rg_proc";
    } else if (uint32_t ident = schema_relation_ident_key(comp)) {
      for (uint32_t ac : sc_list(ident, COLL::ppmattr_coll)) {
        uint32_t a = sc32(ac, ATTR_COLL::pmattr);
        if (std::strcmp(sc_str(a, ATTR::nom), "cle_repres_zelmor_sc") == 0) a = attr_of(comp, "cle_repres_zelmor");
        if (!a) continue;
        if (!k.main && key_connector(a)) {
          k.main = a;
          k.owner_link = opposite(key_connector(a));
        } else {
          k.further.push_back(a);
        }
      }
    }
    if (!k.main) continue;
    s->key_index[comp] = int32_t(s->keys.size());
    s->keys.push_back(k);
  }
}

// ---- Resolution ----------------------------------------------------------------------------

void xfer_resolve(xfer_import_state *s) {
  if (s->window)
    fw_open_dialog(&s->dialog, s->window, XFER_DIALOG_RESOLVING, FW_MODE_EXCLUSIVE,
                   [](HWND, fm_message *msg) -> int16_t {
                     if (msg->code == FM_ACTION) xfer_abort = 1;
                     return 0;
                   },
                   0, 0);
  err_code code = err_protect([&] {
    pump(s);
    while (!xfer_abort && keys_pass(s)) {
    }
    if (!xfer_abort) {
      links_pass(s);
      drop_unresolved(s);
      check_attachment(s);
    }
  });
  if (s->dialog) err_protect([&] { fw_close_window(s->dialog); });
  s->dialog = 0;
  if (code) err_raise(code);
}
