// The clone of a model (db/bd_clone.h): the plan of the relations to
// re-identify, the changes made inside the clone's transaction, the
// version text, the write and the rollback.
#include "db/bd_clone.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/mm.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd_core_internal.h"
#include "db/qp.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_filedlg.h"
#include "framework/fw_shell.h"

using namespace schema_col;

int16_t (*modfile_clone_save_as_proc)(fic_ref *out, const char *title, const char *default_name,
                                      mm_handle ext) = filedlg_save_as;

namespace {

constexpr uint16_t CARD_UNBOUNDED = 0xFFFF;
constexpr size_t VERSION_READ_MAX = 231;   // characters of the version kept before the mark
constexpr size_t TEXT_MAX = 241;
constexpr uint16_t NUMBER_WIDTH = 240;
constexpr uint16_t NUMBER_MAX = 9999;

const char *const REPRESENTATION_KINDS[] = {"repres_type", "repres_item_c", "repres_dom",
                                            "repres_struct", "repres_comp", "repres_rep"};

// One relation to re-identify: where its occurrences are found, its
// identity and date attributes, and the {role, mirror} pairs through which
// other occurrences hold a copy of its identities.
struct plan_record {
  const bd_value *start = nullptr;
  uint32_t role = 0;   // 0: the start occurrence itself
  uint32_t ident = 0;
  std::vector<std::pair<uint32_t, uint32_t>> mirrors;
  uint32_t date_creation = 0;
  uint32_t date_modif = 0;
};

bool is_kind(uint32_t comp) {
  const char *name = sc_str(comp, COMP::nom);
  for (const char *k : REPRESENTATION_KINDS)
    if (std::strcmp(name, k) == 0) return true;
  return false;
}

uint32_t pm_cle(uint32_t attr) { return attr ? sc32(attr, ATTR::pm_cle) : 0; }

void add_mirror(plan_record *r, uint32_t role, uint32_t mirror) {
  if (!role) return;
  std::pair<uint32_t, uint32_t> p{role, mirror};
  if (std::find(r->mirrors.begin(), r->mirrors.end(), p) == r->mirrors.end()) r->mirrors.push_back(p);
}

// The mirrors of the relation's parent directions and, for a relation
// reached from the model or its representation, the role that leads there.
void plan_directions(plan_record *r, uint32_t comp, uint32_t zelmor, uint32_t represent, bool kind) {
  for (uint32_t d : sc_list(comp, COMP::ppmdir_orig)) {
    uint32_t group = sc32(d, DIR::pmcoll_dir);
    uint32_t opposite = sc32(d, DIR::pmdir_dest);
    uint32_t opposite_group = opposite ? sc32(opposite, DIR::pmcoll_dir) : 0;
    if (sc16(d, DIR::is_parent)) {
      if (group) {
        add_mirror(r, sc32(d, DIR::pmattr), pm_cle(sc32(group, COLL_DIR::pmattr_role)));
      } else if (opposite_group) {
        uint32_t role = sc32(opposite_group, COLL_DIR::pmattr_role);
        add_mirror(r, role, pm_cle(role));
      } else {
        add_mirror(r, sc32(d, DIR::pmattr), opposite ? pm_cle(sc32(opposite, DIR::pmattr)) : 0);
      }
      continue;
    }
    if (group || !opposite || opposite_group || r->role) continue;
    uint32_t dest = sc32(d, DIR::pmcomp_dest);
    bool unbounded = sc16(opposite, DIR::card_max) == CARD_UNBOUNDED;
    if (!unbounded) continue;
    if ((dest == zelmor && sc16(comp, COMP::is_directe)) || (dest == represent && kind))
      r->role = sc32(opposite, DIR::pmattr);
  }
}

std::vector<plan_record> build_plan(const bd_value *model, const bd_value *representation) {
  uint32_t zelmor = schema_relation_by_name("repres_zelmor");
  uint32_t represent = schema_relation_by_name("represent");
  uint32_t projet = schema_relation_by_name("projet");
  uint32_t u_creation = schema_attr_name_find("date_creation");
  uint32_t u_modif = schema_attr_name_find("date_modif");
  std::vector<plan_record> plan;
  const schema_table_desc *t = schema_table_desc_of(schema_current_handle(), T_COMP);
  for (uint32_t i = 0; t && i < t->count; ++i) {
    uint32_t comp = t->first + i * t->size;
    bool kind = is_kind(comp);
    bool direct = sc16(comp, COMP::is_directe) && comp != projet;
    if (!direct && comp != zelmor && comp != represent && !kind) continue;
    plan_record r;
    r.start = (comp == represent || kind) ? representation : model;
    r.ident = sc32(comp, COMP::pmcle);
    r.date_creation = u_creation ? schema_attr_of_relation(comp, u_creation) : 0;
    r.date_modif = u_modif ? schema_attr_of_relation(comp, u_modif) : 0;
    plan_directions(&r, comp, zelmor, represent, kind);
    // Only the model and its representation are their own start: another
    // relation with no role leading to its start has nothing to re-identify.
    if (!r.role && comp != zelmor && comp != represent) continue;
    if (!r.ident) continue;
    plan.push_back(std::move(r));
  }
  return plan;
}

std::vector<mm_handle> linked(const bd_value *from, uint32_t role) {
  std::vector<mm_handle> out;
  bd_value f = *from, ar = qp_rec_value(role), o;
  qp_cursor_guard c(qp_open(qp_std_join, &f, &ar, &o));
  while (c.next())
    if (!o.null1 && o.h1()) out.push_back(o.h1());
  c.close();
  return out;
}

bd_value identity_value(uint32_t attr, const uint8_t *stamp) {
  bd_value v;
  v.domain = bd_core::attr_type(attr);
  v.null1 = 0;
  std::memcpy(v.data1, stamp, 6);
  return v;
}

// The current date and time into attr of occ, packed unless the
// attribute's type is the unpacked date.
void stamp_date(const bd_value *occ, uint32_t attr) {
  val_date_time now;
  env_now(&now);
  bd_value v;
  v.domain = bd_core::attr_type(attr);
  v.null1 = 0;
  if (bd_core::type_define(v.domain) == VAL_DATE) {
    std::memcpy(v.data1, &now, sizeof now);
  } else {
    val_packed_date p;
    val_date_pack(&p, &now);
    std::memcpy(v.data1, &p, sizeof p);
  }
  bd_value o = *occ;
  qp_op(bd_modifier, &o, qp_rec(attr), &v);
}

// Writes the new identity of o into the mirror of every occurrence linked
// to o through the role.
void write_mirror(const bd_value *o, uint32_t role, uint32_t mirror, const uint8_t *stamp) {
  uint32_t target_attr = mirror;
  if (!mirror || bd_core::type_define(bd_core::attr_type(mirror)) != VAL_TS) {
    // A role group: the relation of the occurrence linked is o's type
    // value; the identity goes to the companion of that relation's
    // direction of the group.
    uint32_t group = sc32(role, ATTR::pmcoll_dir_role);
    uint32_t type_attr = group ? sc32(group, COLL_DIR::pmattr_type) : 0;
    if (!type_attr) return;
    bd_value ov = *o, tv;
    qp_op(bd_consulter, &ov, qp_rec(type_attr), &tv);
    if (tv.null1) return;
    uint32_t rel = schema_relation_by_id(tv.h1());
    target_attr = 0;
    for (uint32_t d : sc_list(group, COLL_DIR::ppmdir))
      if (sc32(d, DIR::pmcomp_orig) == rel) {
        target_attr = pm_cle(sc32(d, DIR::pmattr));
        break;
      }
    if (!target_attr) return;
  }
  for (mm_handle l : linked(o, role)) {
    bd_value lv = bd_value_occ(l), id = identity_value(target_attr, stamp);
    qp_op(bd_modifier, &lv, qp_rec(target_attr), &id);
  }
}

void reidentify(const plan_record &r) {
  std::vector<mm_handle> occs;
  if (r.role) occs = linked(r.start, r.role);
  else if (!r.start->null1 && r.start->h1()) occs.push_back(r.start->h1());
  for (mm_handle h : occs) {
    bd_value o = bd_value_occ(h);
    uint8_t stamp[6];
    std::memcpy(stamp, bd_unique_stamp(), 6);
    bd_value id = identity_value(r.ident, stamp);
    qp_op(bd_modifier, &o, qp_rec(r.ident), &id);
    if (r.date_creation) stamp_date(&o, r.date_creation);
    if (r.date_modif) stamp_date(&o, r.date_modif);
    for (const auto &m : r.mirrors) write_mirror(&o, m.first, m.second, stamp);
  }
}

std::string text_of(const bd_value &v, size_t max) {
  if (v.null1 || !v.h1()) return std::string();
  std::string s(static_cast<const char *>(mm_deref(v.h1(), 0)));
  if (s.size() > max) s.resize(max);
  return s;
}

// The versions of the other representations whose name equals rep's
// (folding case), as text handles sorted folding case: one scan, then each
// candidate is a binary search.
class taken_versions {
 public:
  taken_versions(const bd_value *rep, uint32_t nom, uint32_t version) {
    uint32_t represent = schema_relation_by_name("represent");
    bd_value rv = *rep, own;
    qp_op(bd_consulter, &rv, qp_rec(nom), &own);
    mm_handle own_h = own.null1 ? 0 : own.h1();
    bd_value relv = qp_rec_value(represent), o;
    qp_cursor_guard c(qp_open(qp_std_scan, &relv, &o));
    while (c.next()) {
      if (o.h1() == rep->h1()) continue;
      bd_value n, v;
      qp_op(bd_consulter, &o, qp_rec(nom), &n);
      if (n.null1 != own.null1) continue;
      mm_handle nh = n.null1 ? 0 : n.h1();
      if (nh && cmp_nocase(&nh, &own_h) != 0) continue;
      qp_op(bd_consulter, &o, qp_rec(version), &v);
      if (!v.null1 && v.h1()) versions_.push_back(v.h1());
    }
    c.close();
    std::sort(versions_.begin(), versions_.end(),
              [](mm_handle a, mm_handle b) { return cmp_nocase(&a, &b) < 0; });
  }
  bool has(const std::string &candidate) const {
    mm_handle cand = mm_alloc(1, static_cast<uint32_t>(candidate.size() + 1));
    std::memcpy(mm_deref(cand, 1), candidate.c_str(), candidate.size() + 1);
    bool found = std::binary_search(versions_.begin(), versions_.end(), cand,
                                    [](mm_handle a, mm_handle b) { return cmp_nocase(&a, &b) < 0; });
    mm_free(cand, 0);
    return found;
  }

 private:
  std::vector<mm_handle> versions_;
};

// The version of the clone: the representation's version, " (CLONE)",
// and a number when another representation has that one already. False
// when every number up to 9999 is taken too.
bool write_version(const bd_value *rep) {
  uint32_t represent = schema_relation_by_name("represent");
  uint32_t version = schema_relation_attr_by_name(represent, "version");
  uint32_t nom = schema_relation_attr_by_name(represent, "nom");
  bd_value rv = *rep, v;
  qp_op(bd_consulter, &rv, qp_rec(version), &v);
  char mark[8];
  env_table_string(mark, sizeof mark, MODFILE_LIST_CLONE, 1);
  std::string base = text_of(v, VERSION_READ_MAX);
  for (const char *part : {" (", static_cast<const char *>(mark), ")"}) {
    base += part;
    if (base.size() > TEXT_MAX) base.resize(TEXT_MAX);
  }
  taken_versions taken(rep, nom, version);
  char candidate[VAL_TEXT_SIZE];
  if (!modfile_clone_version(
          base.c_str(), [](const char *c, void *t) { return static_cast<taken_versions *>(t)->has(c); }, &taken,
          candidate))
    return false;
  bd_value nv = bd_value_text(bd_core::attr_type(version), candidate);
  qp_op(bd_modifier, &rv, qp_rec(version), &nv);
  return true;
}

// The changes of the clone, inside the transaction begun here. False when
// no version text is free.
bool prepare(const modfile_clone_request *req) {
  uint32_t zelmor = schema_relation_by_name("repres_zelmor");
  bd_value model = req->model, representation;
  qp_op(bd_consulter, &model, qp_rec(schema_relation_attr_by_name(zelmor, "le_represent")), &representation);
  std::vector<plan_record> plan = build_plan(&model, &representation);
  bd_tx_begin();
  for (const plan_record &r : plan) reidentify(r);
  bd_value zero = bd_value_u32(bd_core::attr_type(schema_relation_attr_by_name(zelmor, "nb_modif")), 0);
  qp_op(bd_modifier, &model, qp_rec(schema_relation_attr_by_name(zelmor, "nb_modif")), &zero);
  if (representation.null1 || !write_version(&representation)) return false;
  if (req->store_window_places) req->store_window_places(req->arg);
  return true;
}

int16_t write_clone(const modfile_clone_request *req, fic_ref *f) {
  uint32_t zelmor = schema_relation_by_name("repres_zelmor");
  bd_value model = req->model, pwd;
  qp_op(bd_consulter, &model, qp_rec(schema_relation_attr_by_name(zelmor, "mot_passe_lec")), &pwd);
  mm_handle h = pwd.null1 ? 0 : pwd.h1();
  return modfile_write(f, req->kinds[0], modfile_appl_password_write, h ? &h : nullptr, req->context);
}

}  // namespace

bool modfile_clone_version(const char *base, bool (*taken)(const char *candidate, void *arg), void *arg,
                           char *out) {
  std::string b(base);
  if (b.size() > TEXT_MAX) b.resize(TEXT_MAX);
  std::memcpy(out, b.c_str(), b.size() + 1);
  for (uint16_t n = 1; taken(out, arg); ++n) {
    if (n > NUMBER_MAX) return false;
    txt_right_align(b.c_str(), out, n, NUMBER_WIDTH);
  }
  return true;
}

int16_t modfile_clone(const modfile_clone_request *req) {
  char prompt[VAL_TEXT_SIZE], name[8];
  env_table_string(prompt, sizeof prompt, MODFILE_LIST_CLONE, 0);
  env_table_string(name, sizeof name, MODFILE_LIST_CLONE, 1);
  mm_handle exts = 0;
  uint16_t count = 0;
  modfile_strings_new(req->type_lists, &exts, &count);
  mm_handle ext = 0;
  if (count) std::memcpy(&ext, mm_deref(exts, 0), sizeof ext);
  fic_ref f{};
  int16_t chosen = 0;
  err_code code = err_protect([&] { chosen = modfile_clone_save_as_proc(&f, prompt, name, ext); });
  if (code || !chosen) {
    modfile_strings_free(exts);
    if (code) err_raise(code);
    return 1;
  }
  HCURSOR previous = 0;
  cursor_get(&previous);
  cursor_set(&fw_cursor_wait);
  int16_t depth = bd_ws.depth;
  int16_t written = 0;
  // Every change of the clone disappears from the open model: the
  // transaction is rolled back on success, and undone by its own frame when
  // an error leaves it.
  code = err_protect([&] {
    if (prepare(req)) written = write_clone(req, &f);
    if (bd_ws.depth > depth) bd_call_event(BD_HOOK_ROLLBACK);
  });
  if (bd_ws.depth > depth) err_protect([] { bd_call_event(BD_HOOK_ROLLBACK); });
  if (code) written = 0;
  if (written) {
    char done[VAL_TEXT_SIZE];
    env_table_string(done, sizeof done, MODFILE_LIST_CLONE, 2);
    modfile_box_proc(nullptr, done, 3, 1, 0);
  }
  fic_free(&f);
  cursor_set(&previous);
  modfile_strings_free(exts);
  return written;
}
