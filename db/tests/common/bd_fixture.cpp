// The shared fixture and checkers of the engine's tests: start and stop
// of the engine on the mini schema, leak, lock and depth checks, the
// instance snapshot and the index oracle's default.
#include "db/tests/common/bd_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "base/env.h"
#include "base/mm.h"
#include "base/tab.h"
#include "base/txt.h"
#include "base/val_date.h"
#include "platform/kernel.h"

// Brings the engine up layer by layer before a test and takes it down in the reverse order
// afterwards, checking handles, locks and pins once the instances are gone but before the modules
// stop. The snapshot code copies a record out under a short lock and formats the copy. References
// are printed as the identity of their target, not as a handle, and rows are sorted, so two
// snapshots can match although handles and table order differ. Several steps read bd_ws, which
// describes only the instance currently selected, so the right one must be selected first.
const pf_resource_set *zav_mini_resources();

using namespace schema_col;

uint32_t bd_test_clock() {
  val_date_time dt{2026, 12, 27, 18, 30, 0, 0};
  val_packed_date p;
  val_date_pack(&p, &dt);
  return p;
}

__attribute__((weak)) std::string bd_index_oracle_check() { return std::string(); }

uint64_t bd_live_handles() { return mm_stats_get().live_handles; }

std::string bd_locked_handles() {
  // The relation areas of the instances stay locked for their life.
  std::set<mm_handle> areas;
  for (uint32_t inst : bd_instance_list()) {
    if (inst == bd_ws.instance) {
      areas.insert(bd_ws.rel_area);
      continue;
    }
    // The state of an instance that is not current is copied from the start of its own block. The
    // lock is dropped at once, or the scan below would report that block as locked.
    bd_working_state ws;
    void **slot = mm_lock(inst, 0);
    std::memcpy(&ws, *slot, sizeof ws);
    mm_unlock(inst, 0);
    areas.insert(ws.rel_area);
  }
  std::string out;
  for (uint32_t i = 1; i <= mm_hot.entry_count; ++i) {
    // Handle numbers start at 1 while the entry array starts at 0, so entries[0] belongs to handle
    // 0x01000001.
    mm_handle h = (1u << 24) | i;
    if (mm_hot.entries[i - 1].is_free || areas.count(h)) continue;
    int16_t n = 0;
    // Should mm_lock_count raise an error, err_protect returns a non-zero code and the scan goes
    // on with the next handle.
    if (err_protect([&] { n = mm_lock_count(h); }) == 0 && n > 0) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%08x(%d) ", h, n);
      out += buf;
    }
  }
  return out;
}

// ---- Snapshot ---------------------------------------------------------------

namespace {

std::string hex(const uint8_t *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The identity (the relation's cle attribute) of an occurrence, as hex.
std::string identity_of(mm_handle occ) {
  if (!occ) return "0";
  std::vector<uint8_t> rec;
  {
    void **slot = mm_lock(occ, 0);
    uint32_t size = mm_size(occ);
    rec.assign(static_cast<uint8_t *>(*slot), static_cast<uint8_t *>(*slot) + size);
    mm_unlock(occ, 0);
  }
  // The relation is read from the record's own header, so the caller can pass an occurrence of any
  // relation. The result is "0" for a null handle and "?" when the relation has no stored cle.
  uint32_t comp = bd_rd32(rec.data(), BD_REC_RELATION);
  uint32_t cle = schema_relation_attr_by_name(comp, "cle");
  if (!cle || !(sc16(cle, ATTR::sequence) & BD_SEQ_STORED)) return "?";
  return hex(rec.data() + BD_REC_HEADER + sc16(cle, ATTR::offset), 6);
}

// The connector test comes first, then handles, then plain data, which is printed as bytes in
// memory order: a 16-bit 7 on a little-endian machine gives "0700".
std::string value_text(uint32_t type, const uint8_t *data) {
  uint16_t define = sc16(type, TYPE::define);
  char buf[VAL_TEXT_SIZE] = {};
  if (sc16(type, TYPE::is_connecteur)) {
    mm_handle h;
    std::memcpy(&h, data, 4);
    return "->" + identity_of(h);
  }
  if (sc16(type, TYPE::is_handle)) {
    mm_handle h;
    std::memcpy(&h, data, 4);
    if (!h) return "h0";
    // Only the size of these blocks enters the text, so two blocks of equal size print alike
    // whatever they contain.
    if (define == VAL_HM || define == VAL_PRINT) return "hm" + std::to_string(mm_size(h));
    chaine_to_str(buf, data);
    return std::string("\"") + buf + "\"";
  }
  return hex(data, sc16(type, TYPE::longueur));
}

// A link slot holds either one occurrence or a table of them, and both forms come back as a plain
// vector, empty for a zero slot.
std::vector<mm_handle> slot_members(const uint8_t *rec, uint32_t off, uint32_t comp) {
  std::vector<mm_handle> out;
  mm_handle h = bd_rd32(rec, off);
  if (!h) return out;
  if (bd_link_slot_is_table(rec, off, comp)) {
    int32_t n = tab_count(h);
    out.resize(static_cast<size_t>(n));
    if (n) tab_read(h, 0, out.data(), n);
  } else {
    out.push_back(h);
  }
  return out;
}

std::string occurrence_text(uint32_t comp, mm_handle occ, bool with_status) {
  std::vector<uint8_t> rec;
  {
    void **slot = mm_lock(occ, 0);
    uint32_t size = mm_size(occ);
    rec.assign(static_cast<uint8_t *>(*slot), static_cast<uint8_t *>(*slot) + size);
    mm_unlock(occ, 0);
  }
  uint16_t len = sc16(comp, COMP::longueur_data);
  std::string s = sc_str(comp, COMP::nom);
  s += " " + identity_of(occ);
  if (with_status) s += " status=" + std::to_string(bd_rd16(rec.data(), BD_REC_STATUS));
  s += "\n";
  for (uint32_t a : sc_list(comp, COMP::ppmattr)) {
    uint16_t seq = sc16(a, ATTR::sequence);
    uint32_t type = sc32(a, ATTR::pmtype);
    s += std::string("  ") + sc_str(a, ATTR::nom) + "=";
    if (seq & BD_SEQ_STORED) {
      uint16_t si = bd_attr_state_index(seq);
      // The state bytes follow two areas of len bytes each, and bit 0 marks NULL. With len 40 and
      // state index 3 the byte is 83 past the header. The values printed below come from the first
      // area.
      bool null = rec[BD_REC_HEADER + 2u * len + si] & 1;
      if (null) s += "NULL";
      else if (type && sc16(type, TYPE::is_compose)) s += hex(rec.data() + BD_REC_HEADER + sc16(a, ATTR::offset), sc16(type, TYPE::longueur));
      else s += value_text(type, rec.data() + BD_REC_HEADER + sc16(a, ATTR::offset));
    } else if ((seq & BD_SEQ_CONNECTOR) && (seq & BD_SEQ_LINK_ONLY)) {
      std::vector<std::string> ids;
      for (mm_handle m : slot_members(rec.data(), sc16(a, ATTR::offset), comp)) ids.push_back(identity_of(m));
      // Sorting makes the text independent of the order in which the slot stores its members.
      std::sort(ids.begin(), ids.end());
      s += "{";
      for (size_t i = 0; i < ids.size(); ++i) s += (i ? "," : "") + ids[i];
      s += "}";
    }
    s += "\n";
  }
  return s;
}

}  // namespace

std::string bd_snapshot(bool with_status) {
  std::string out;
  if (!bd_ws.instance) return out;
  const schema_table_desc *comps = schema_table_desc_of(bd_ws.set, T_COMP);
  for (unsigned i = 0; comps && i < comps->count; ++i) {
    // Schema rows lie one after another at a fixed step: with first 100 and size 20, row 2 is 140.
    uint32_t comp = comps->first + i * comps->size;
    mm_handle table = *bd_rel_occ_table(comp);
    if (!table) continue;
    int32_t n = tab_count(table);
    std::vector<mm_handle> occs(static_cast<size_t>(n));
    if (n) tab_read(table, 0, occs.data(), n);
    std::vector<std::pair<std::string, std::string>> rows;
    for (mm_handle o : occs) rows.push_back({identity_of(o), occurrence_text(comp, o, with_status)});
    // Pairs compare by identity first and by full text second, so rows with equal identities still
    // get a fixed order.
    std::sort(rows.begin(), rows.end());
    for (auto &r : rows) out += r.second;
  }
  return out;
}

// ---- The fixture ----------------------------------------------------------------

void bd_fixture::SetUp() {
  pf_resources_set(resources_ ? resources_ : zav_mini_resources());
  // The lambda changes this through its reference capture, so after an error it names the last
  // step begun.
  const char *stage = "";
  err_code code = err_protect([&] {
    stage = "env";
    env_module_init();
    stage = "mm";
    mm_module_init();
    stage = "schema registry";
    schema_registry_init();
    // From here on TearDown runs in full, even when a later step fails. Before this point it only
    // clears the resources.
    started_ = true;
    stage = "bd_group_init";
    bd_group_init();
    stage = "txt";
    txt_module_init();
    stage = "line break";
    env_linebreak_init();
    stage = "modules";
    start_modules();
    stage = "schema load";
    set_ = schema_set_load(schema_id_, resolver_, nullptr);
    bd_stamp_set_clock(bd_test_clock);
    bd_stamp_set_seed(0);
    // Handles held by the modules and the loaded schema are already in this count. Those made with
    // or after the instance must be gone by the check in TearDown.
    baseline_live_ = bd_live_handles();
    stage = "bd_db_create";
    inst_ = bd_db_create(0);
  });
  ASSERT_EQ(code, 0) << "engine start-up failed in " << stage;
}

void bd_fixture::TearDown() {
  if (!started_) {
    pf_resources_clear();
    return;
  }
  // Open transactions and programs left in use, in every instance.
  EXPECT_EQ(qp_programs_in_use(), 0u) << "a query program is still in use";
  std::vector<uint32_t> all = bd_instance_list();
  for (uint32_t i : all) {
    // Selecting the instance loads its state into bd_ws, without which the depth read below would
    // be another instance's.
    err_code c = err_protect([&] { bd_db_select(i); });
    EXPECT_EQ(c, 0);
    EXPECT_EQ(bd_ws.depth, 0) << "a transaction is still open in instance " << i;
    // Roll it back so that the destruction below finds a closed log.
    if (bd_ws.depth > 0) err_protect([] { bd_call_event(BD_HOOK_ROLLBACK); });
  }
  err_code code = err_protect([&] {
    while (!bd_instance_list().empty()) bd_call_db_destroy(bd_instance_list().back());
  });
  EXPECT_EQ(code, 0) << "destroying the instances failed";
  // These checks must stay ahead of stop_modules, since the baseline includes what the modules and
  // the schema still hold.
  if (check_leaks_) {
    EXPECT_EQ(bd_live_handles(), baseline_live_) << "handles leaked";
    EXPECT_EQ(bd_locked_handles(), "") << "blocks still locked";
    EXPECT_EQ(mm_stats_get().pinned, 0u) << "blocks still pinned";
  }
  err_protect([&] {
    stop_modules();
    env_linebreak_term();
    txt_module_term();
    bd_group_term();
    schema_registry_term();
    mm_module_term();
    env_module_term();
  });
  // Kept outside the protected block, so the clock, the seed and the resources are reset even if a
  // stop step raises an error.
  bd_stamp_set_clock(nullptr);
  bd_stamp_set_seed(-1);
  pf_resources_clear();
}

uint32_t bd_fixture::rel(const char *name) {
  uint32_t r = schema_relation_by_name(name);
  // EXPECT lets the function return 0 after a failure; the ASSERT forms need a void function.
  EXPECT_NE(r, 0u) << "no relation " << name;
  return r;
}

uint32_t bd_fixture::attr(uint32_t comp, const char *name) {
  uint32_t a = schema_relation_attr_by_name(comp, name);
  EXPECT_NE(a, 0u) << "no attribute " << name;
  return a;
}

uint32_t bd_fixture::key(const char *name) {
  // The mini keys have no name column: they are found by their number.
  static const struct {
    const char *name;
    uint16_t numero;
  } k_keys[] = {{"projet_ident", 1}, {"t_ident", 2}, {"u_ident", 3}, {"w_ident", 4},
                {"axu_ident", 5},    {"t_num", 6},   {"t_prio", 7}};
  // Stays 0 for an unknown name, which skips the search loop and leads to the failure at the end.
  uint16_t no = 0;
  for (auto &k : k_keys)
    if (std::strcmp(k.name, name) == 0) no = k.numero;
  const schema_table_desc *d = schema_table_desc_of(schema_current_handle(), T_COLL);
  for (unsigned i = 0; no && d && i < d->count; ++i) {
    uint32_t c = d->first + i * d->size;
    if (sc16(c, COLL::numero) == no) return c;
  }
  ADD_FAILURE() << "no key " << name;
  return 0;
}
