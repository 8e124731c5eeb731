// Data base instances: the preparation of a schema set (record layouts,
// state bytes, link and index slots, relation-area parts), the standard
// domains and constant values of the current set, the instance records
// with their create, select, destroy and state switching, and the source
// of unique identity stamps.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "base/env.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/bd.h"

using namespace schema_col;

bd_working_state bd_ws;
uint8_t *bd_rel_area = nullptr;
uint32_t bd_std_domains[33] = {};
bd_std_values_t bd_std_values;

namespace {

std::vector<uint32_t> g_instances;          // instance handles, creation order
std::deque<bd_prepared_set> g_prepared;     // one per prepared set
schema_fn g_prev_load = nullptr, g_prev_select = nullptr;
schema_set_handle g_domains_of = 0;         // the set the standard domains come from

// ---- Schema slots --------------------------------------------------------

schema_set_handle select_slot(schema_set_handle set) {
  schema_fn f = nullptr;
  schema_set_hook(SCHEMA_SLOT_SELECT, nullptr, &f);
  return reinterpret_cast<schema_select_fn>(f)(set);
}

void refresh_standard_values() {
  schema_set_handle cur = schema_current_handle();
  g_domains_of = cur;
  std::memset(bd_std_domains, 0, sizeof bd_std_domains);
  if (const schema_table_desc *d = schema_table_desc_of(cur, T_TYPE); d && schema_current()) {
    for (unsigned i = 0; i < d->count; ++i) {
      uint32_t type = d->first + i * d->size;
      uint16_t define = sc16(type, TYPE::define);
      if (define >= 1 && define <= 33) bd_std_domains[define - 1] = type;
    }
  }
  bd_std_values_t &s = bd_std_values;
  s.occ = bd_value_null(bd_domain(VAL_CONN_1));
  s.uint0 = bd_value_u16(bd_domain(VAL_UINT), 0);
  s.uint1 = bd_value_u16(bd_domain(VAL_UINT), 1);
  s.udint0 = bd_value_u32(bd_domain(VAL_UDINT), 0);
  s.udint1 = bd_value_u32(bd_domain(VAL_UDINT), 1);
  s.bool_true = bd_value_u16(bd_domain(VAL_BOOL), 1);
  s.bool_false = bd_value_u16(bd_domain(VAL_BOOL), 0);
  s.bool_null = bd_value_null(bd_domain(VAL_BOOL));
}

schema_set_handle set_load_hook(uint16_t id, schema_resolver resolver, const schema_ptr_array *list) {
  schema_set_handle s = reinterpret_cast<schema_load_fn>(g_prev_load)(id, resolver, list);
  bd_prepare_set(s);
  return s;
}

schema_set_handle set_select_hook(schema_set_handle set) {
  schema_set_handle prev = reinterpret_cast<schema_select_fn>(g_prev_select)(set);
  if (schema_current_handle() != g_domains_of) refresh_standard_values();
  return prev;
}

// ---- Preparation ---------------------------------------------------------

uint16_t type_len(uint32_t type) { return type ? sc16(type, TYPE::longueur) : 0; }

// Cardinality bits of a connector.
uint16_t cardinality_bits(uint32_t attr, uint32_t type) {
  uint16_t define = sc16(type, TYPE::define);
  uint16_t mn = 0, mx = 0xFFFF;
  if (define == VAL_ROLE || define == VAL_CHOIX) {
    uint32_t g = sc32(attr, ATTR::pmcoll_dir_role);
    if (!g) return 0;
    mn = sc16(g, COLL_DIR::min);
    mx = sc16(g, COLL_DIR::max);
  } else if (define == VAL_CONN_1 || define == VAL_CONN_N) {
    uint32_t d = sc32(attr, ATTR::pmdir);
    if (!d) return 0;
    mn = sc16(d, DIR::card_min);
    mx = sc16(d, DIR::card_max);
  } else {
    return 0;
  }
  uint16_t bits = 0;
  if (mn > 0) bits |= BD_SEQ_MIN_ABOVE_0;
  if (mn == 1) bits |= BD_SEQ_MIN_1;
  if (mx == 1) bits |= BD_SEQ_MAX_1;
  if (mx != 0xFFFF) bits |= BD_SEQ_MAX_BOUNDED;
  return bits;
}

// Lays out one relation's records; returns nothing, writes the columns.
void layout_relation(uint32_t comp) {
  sc_list_view attrs = sc_list(comp, COMP::ppmattr);
  for (uint32_t a : attrs) sc_put16(a, ATTR::sequence, 0);
  // First pass: compounds and their components share the bytes of the
  // components, laid out back to back.
  uint32_t t = 0;
  for (uint32_t a : attrs) {
    uint32_t type = sc32(a, ATTR::pmtype);
    if (type && sc16(type, TYPE::is_compose)) {
      sc_put16(a, ATTR::sequence, sc16(a, ATTR::sequence) | BD_SEQ_STORED);
      sc_put16(a, ATTR::offset, static_cast<uint16_t>(t));
      for (uint32_t c : sc_list(a, ATTR::ppmcompose)) {
        sc_put16(c, ATTR::sequence, sc16(c, ATTR::sequence) | BD_SEQ_STORED);
        sc_put16(c, ATTR::offset, static_cast<uint16_t>(t));
        t += type_len(sc32(c, ATTR::pmtype));
      }
    } else if (sc32(a, ATTR::pmcomposante)) {
      sc_put16(a, ATTR::sequence, sc16(a, ATTR::sequence) | BD_SEQ_STORED);
    }
  }
  for (uint32_t a : attrs)
    if (!(sc16(a, ATTR::sequence) & BD_SEQ_STORED)) sc_put16(a, ATTR::sequence, sc16(a, ATTR::sequence) | 0xFF80);
  // Second pass: state bytes, connector bits, the other stored values.
  uint16_t k = 0;
  for (uint32_t a : attrs) {
    uint32_t type = sc32(a, ATTR::pmtype);
    uint16_t seq = sc16(a, ATTR::sequence);
    bool connector = type && sc16(type, TYPE::is_connecteur);
    if (connector) seq |= BD_SEQ_CONNECTOR;
    if (seq & BD_SEQ_STORED) {
      seq = static_cast<uint16_t>((seq & 0x7F) | (k++ << 7));
    } else {
      bool has_cle = sc32(a, ATTR::pm_cle) != 0;
      bool link_only = connector && !has_cle;
      if (connector) {
        if (link_only) seq |= BD_SEQ_LINK_ONLY;
        seq |= cardinality_bits(a, type);
      }
      if (!link_only) {
        seq = static_cast<uint16_t>(((seq & 0x7F) | BD_SEQ_STORED) | (k++ << 7));
        sc_put16(a, ATTR::offset, static_cast<uint16_t>(t));
        t += type_len(type);
      }
      if (link_only || has_cle) sc_put16(a, ATTR::is_mandatory, 0);
    }
    sc_put16(a, ATTR::sequence, seq);
  }
  // Link slots after the padded state bytes.
  uint32_t s = 2 * (t + 9) + k + (k & 1);
  for (uint32_t a : attrs) {
    uint16_t seq = sc16(a, ATTR::sequence);
    if ((seq & BD_SEQ_CONNECTOR) && (seq & BD_SEQ_LINK_ONLY)) {
      sc_put16(a, ATTR::offset, static_cast<uint16_t>(s));
      s += 4;
    }
  }
  sc_put16(comp, COMP::nb_attr, k);
  sc_put16(comp, COMP::longueur_data, static_cast<uint16_t>(t));
  sc_put16(comp, COMP::longueur_totale, static_cast<uint16_t>(s));
}

// Prepares the current set (which is `set`).
bd_prepared_set prepare_current(schema_set_handle set) {
  bd_prepared_set p{set, 0, 0};
  const schema_table_desc *types = schema_table_desc_of(set, T_TYPE);
  const schema_table_desc *colls = schema_table_desc_of(set, T_COLL);
  const schema_table_desc *comps = schema_table_desc_of(set, T_COMP);
  const schema_table_desc *attrs = schema_table_desc_of(set, T_ATTR);
  // 1. Type codes for the data base's own type numbers.
  for (unsigned i = 0; types && i < types->count; ++i) {
    uint32_t type = types->first + i * types->size;
    uint16_t define = sc16(type, TYPE::define);
    if (define >= 1 && define <= 33) sc_put16(type, TYPE::type_oracle, static_cast<uint16_t>(9500 + define));
  }
  // 2. Identifying keys are unique sorted indexes.
  for (unsigned i = 0; colls && i < colls->count; ++i) {
    uint32_t c = colls->first + i * colls->size;
    if (sc_i16(c, COLL::type) == 1 && sc_i16(c, COLL::ordre) == 2) {
      sc_put16(c, COLL::index, 1);
      sc_put16(c, COLL::duplicate, 0);
    }
  }
  // 3. Record layouts; every relation's area part starts with its
  // occurrence-table cell.
  unsigned ncomp = comps ? comps->count : 0;
  std::vector<uint32_t> area(ncomp, 4);
  for (unsigned i = 0; i < ncomp; ++i) layout_relation(comps->first + i * comps->size);
  // 4. Index cells: global ones in the relation's area part, directed ones
  // as slots of the owner's record.
  for (unsigned i = 0; colls && i < colls->count; ++i) {
    uint32_t c = colls->first + i * colls->size;
    if (!sc16(c, COLL::index)) continue;
    uint32_t d = sc32(c, COLL::pmdir_tri);
    uint32_t count = 0;
    if (!d) {
      uint32_t comp = sc32(c, COLL::pmcomp);
      if (!comp || !comps) continue;
      unsigned ci = (comp - comps->first) / comps->size;
      sc_put16(c, COLL::offset, static_cast<uint16_t>(area[ci]));
      area[ci] += 4;
      count = sc_list(c, COLL::ppmattr_coll).count;
    } else {
      uint32_t owner = sc32(d, DIR::pmcomp_dest);
      if (!owner) continue;
      uint16_t tot = sc16(owner, COMP::longueur_totale);
      sc_put16(c, COLL::offset, tot);
      sc_put16(owner, COMP::longueur_totale, static_cast<uint16_t>(tot + 4));
      uint32_t dattr = sc32(d, DIR::pmattr);
      uint32_t owner_id = dattr ? sc32(dattr, ATTR::pm_cle) : 0;
      for (uint32_t ac : sc_list(c, COLL::ppmattr_coll)) {
        if (owner_id && sc32(ac, ATTR_COLL::pmattr) == owner_id) sc_put16(ac, ATTR_COLL::ordre_tri, 0);
        else ++count;
      }
    }
    if (count > p.scratch_count) p.scratch_count = count;
  }
  // 6. Each relation's part of the area.
  uint32_t sum = 0;
  for (unsigned i = 0; i < ncomp; ++i) {
    uint32_t comp = comps->first + i * comps->size;
    sc_put32(comp, COMP::aux, sum);
    sum += area[i];
  }
  p.area_size = sum;
  // 7. No watchers yet.
  for (unsigned i = 0; i < ncomp; ++i) {
    uint32_t comp = comps->first + i * comps->size;
    sc_put32(comp, COMP::trig_update, 0);
    sc_put32(comp, COMP::trig_read, 0);
  }
  for (unsigned i = 0; attrs && i < attrs->count; ++i) {
    uint32_t a = attrs->first + i * attrs->size;
    sc_put32(a, ATTR::trig_update, 0);
    sc_put32(a, ATTR::trig_read, 0);
  }
  return p;
}

// ---- Instance records ----------------------------------------------------

void write_record(const bd_working_state &ws) {
  void **slot = mm_lock(ws.instance, 0);
  std::memcpy(*slot, &ws, sizeof ws);
  mm_unlock(ws.instance, 1);
}

bd_working_state read_record(uint32_t instance) {
  bd_working_state ws;
  void **slot = mm_lock(instance, 0);
  std::memcpy(&ws, *slot, sizeof ws);
  mm_unlock(instance, 0);
  return ws;
}

void clear_current() {
  bd_ws = bd_working_state();
  bd_rel_area = nullptr;
}

// ---- Stamps ----------------------------------------------------------------

uint32_t (*g_clock)() = nullptr;
int32_t g_seed = -1;
uint16_t g_counter = 0;
bool g_stamped = false;
uint32_t g_last_date = 0;
uint16_t g_last_counter = 0;
uint8_t g_stamp[6];

uint32_t real_clock() {
  val_date_time dt;
  env_now(&dt);
  val_packed_date p;
  val_date_pack(&p, &dt);
  return p;
}

int days_in_month(int year, int month) {
  static const int k[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) return 28 + val_is_leap_year(year);
  return month >= 1 && month <= 12 ? k[month - 1] : 31;
}

// The packed date-time one second later.
uint32_t next_second(uint32_t packed) {
  val_date_time dt;
  val_date_unpack(&dt, &packed);
  if (++dt.second >= 60) {
    dt.second = 0;
    if (++dt.minute >= 60) {
      dt.minute = 0;
      if (++dt.hour >= 24) {
        dt.hour = 0;
        if (++dt.day > days_in_month(dt.year, dt.month)) {
          dt.day = 1;
          if (++dt.month > 12) {
            dt.month = 1;
            ++dt.year;
          }
        }
      }
    }
  }
  val_packed_date out;
  val_date_pack(&out, &dt);
  return out;
}

void reseed() { g_counter = g_seed >= 0 ? static_cast<uint16_t>(g_seed) : static_cast<uint16_t>(std::rand()); }

}  // namespace

// ---- Public: stamps -----------------------------------------------------------

const uint8_t *bd_unique_stamp() {
  uint32_t date = g_clock ? g_clock() : real_clock();
  uint16_t counter = g_counter;
  // One monotonic source for the whole process: a stamp is always after
  // the last one given, whatever the clock and the reseeding say; when the
  // counter of a second is used up the stamp moves to the next second.
  if (g_stamped && (date < g_last_date || (date == g_last_date && counter <= g_last_counter))) {
    date = g_last_date;
    if (g_last_counter == 0xFFFF) {
      date = next_second(g_last_date);
      counter = 0;
    } else {
      counter = static_cast<uint16_t>(g_last_counter + 1);
    }
  }
  g_counter = static_cast<uint16_t>(counter + 1);
  g_stamped = true;
  g_last_date = date;
  g_last_counter = counter;
  std::memcpy(g_stamp, &date, 4);
  std::memcpy(g_stamp + 4, &counter, 2);
  return g_stamp;
}

void bd_stamp_set_clock(uint32_t (*clock)()) { g_clock = clock; }

void bd_stamp_set_seed(int32_t seed) {
  g_seed = seed;
  // Tests start a fresh sequence.
  g_stamped = false;
  reseed();
}

// ---- Public: preparation ----------------------------------------------------

const bd_prepared_set *bd_prepare_set(schema_set_handle set) {
  for (const bd_prepared_set &p : g_prepared)
    if (p.set == set) return &p;
  if (!schema_set_arena(set)) err_raise(BD_ERR_GENERAL);
  schema_set_handle saved = schema_current_handle();
  if (saved != set) schema_set_select(set);
  bd_prepared_set p{};
  err_code code = err_protect([&] { p = prepare_current(set); });
  if (saved != set) schema_set_select(saved);
  if (code) err_raise(code);
  g_prepared.push_back(p);
  return &g_prepared.back();
}

const bd_prepared_set *bd_prepared_current() {
  schema_set_handle s = bd_ws.instance ? bd_ws.set : schema_current_handle();
  for (const bd_prepared_set &p : g_prepared)
    if (p.set == s) return &p;
  return nullptr;
}

// ---- Public: instances ------------------------------------------------------

uint32_t bd_db_create(schema_set_handle set) {
  schema_set_handle s = set ? set : schema_current_handle();
  if (!s || !schema_set_arena(s)) err_raise(BD_ERR_GENERAL);
  uint32_t previous = bd_ws.instance;
  schema_set_handle previous_set = schema_current_handle();
  if (previous) bd_db_save_state();
  mm_handle rec = 0, area = 0;
  bool area_locked = false;
  err_code code = err_protect([&] {
    select_slot(s);
    rec = mm_alloc(1, sizeof(bd_working_state));
    bd_working_state ws;
    ws.instance = rec;
    ws.set = s;
    ws.identity = bd_value_null(bd_domain(VAL_TS));
    ws.identity.null1 = 0;
    reseed();
    const bd_prepared_set *p = bd_prepare_set(s);
    uint32_t size = p->area_size ? p->area_size : 4;
    area = mm_alloc(1, size);
    void **slot = mm_lock(area, 1);
    area_locked = true;
    std::memset(*slot, 0, size);
    ws.rel_area = area;
    write_record(ws);
    g_instances.push_back(rec);
    bd_db_load_state(rec);
  });
  if (code) {
    // The new instance never existed: free what it got and give the
    // previous instance (or none) back its place as the current one.
    for (size_t i = 0; i < g_instances.size(); ++i)
      if (rec && g_instances[i] == rec) g_instances.erase(g_instances.begin() + static_cast<long>(i));
    err_protect([&] {
      if (area_locked) mm_unlock(area, 1);
      if (area) mm_free(area, 1);
      if (rec) mm_free(rec, 1);
    });
    clear_current();
    err_protect([&] {
      if (previous) bd_db_load_state(previous);
      else select_slot(previous_set);
    });
    err_raise(code);
  }
  return rec;
}

void bd_db_load_state(uint32_t instance) {
  bd_working_state ws = read_record(instance);
  select_slot(ws.set);
  bd_ws = ws;
  bd_rel_area = static_cast<uint8_t *>(mm_deref(ws.rel_area, 0));
}

void bd_db_save_state() {
  if (bd_ws.instance) write_record(bd_ws);
}

uint32_t bd_db_current() { return bd_ws.instance; }

uint32_t bd_db_select(uint32_t instance) {
  uint32_t c = bd_ws.instance;
  if (c && bd_ws.set != schema_current_handle()) select_slot(bd_ws.set);
  if (instance && instance != c) {
    if (c) bd_db_save_state();
    bd_db_load_state(instance);
  }
  return c;
}

uint32_t bd_db_user_long(uint32_t instance) {
  if (!instance) return 0;
  if (instance == bd_ws.instance) return bd_ws.name;
  return read_record(instance).name;
}

// Hook 37: frees the instance and everything it holds: an open transaction
// is rolled back, then the log is forgotten and the violation list (with
// its key records), the name, the occurrences (their texts and link and
// index tables) and the relation area are freed. When it was current, the
// first instance left becomes current; else the current one stays.
void bd_db_destroy(uint32_t instance) {
  if (!instance) return;
  uint32_t c = bd_ws.instance;
  bd_db_select(instance);
  // A transaction still open is rolled back first: its error frame leaves
  // the chain with it (else a later error would roll back whichever
  // instance is current then).
  if (bd_ws.depth > 0) bd_call_event(BD_HOOK_ROLLBACK);
  bd_call_event(BD_HOOK_LOG_RESET);
  // The violation list of a failed commit lives until the next outermost
  // transaction: it goes with the instance (its key records hold texts).
  if (bd_ws.violations) bd_violations_clear();
  if (bd_ws.name) {
    mm_free(bd_ws.name, 1);
    bd_ws.name = 0;
  }
  const schema_table_desc *comps = schema_table_desc_of(bd_ws.set, T_COMP);
  for (unsigned i = 0; comps && i < comps->count; ++i) {
    uint32_t comp = comps->first + i * comps->size;
    mm_handle table = *bd_rel_occ_table(comp);
    if (!table) continue;
    uint16_t data_len = sc16(comp, COMP::longueur_data);
    uint16_t slots_from = static_cast<uint16_t>(2 * (data_len + 9) + sc16(comp, COMP::nb_attr) +
                                                (sc16(comp, COMP::nb_attr) & 1));
    uint16_t slots_to = sc16(comp, COMP::longueur_totale);
    sc_list_view attrs = sc_list(comp, COMP::ppmattr);
    int32_t n = tab_count(table);
    for (int32_t j = 0; j < n; ++j) {
      mm_handle occ = 0;
      tab_read(*bd_rel_occ_table(comp), j, &occ, 1);
      if (!occ) continue;
      uint8_t *r = static_cast<uint8_t *>(*mm_lock(occ, 1));
      for (uint32_t a : attrs) {
        uint16_t seq = sc16(a, ATTR::sequence);
        uint32_t type = sc32(a, ATTR::pmtype);
        uint16_t si = bd_attr_state_index(seq);
        if (!(seq & BD_SEQ_STORED) || si == 0x1FF || !type || !sc16(type, TYPE::is_handle)) continue;
        if (sc16(type, TYPE::is_compose)) continue;
        if (r[BD_REC_HEADER + 2u * data_len + si] & 1) continue;  // NULL
        mm_handle h = bd_rd32(r, BD_REC_HEADER + sc16(a, ATTR::offset));
        if (h) mm_free(h, 0);
      }
      for (uint32_t off = slots_from; off + 4 <= slots_to; off += 4) {
        if (!bd_link_slot_is_table(r, off, comp)) continue;
        mm_handle t = bd_rd32(r, off);
        if (t) {
          bd_link_forget_table(t);
          tab_destroy(t);
        }
      }
      mm_unlock(occ, 0);
      while (mm_lock_count(occ) > 0) mm_unlock(occ, 0);
      mm_free(occ, 1);
    }
  }
  // Occurrence tables and global index tables.
  const bd_prepared_set *p = bd_prepared_current();
  uint32_t cells = p ? p->area_size / 4 : 0;
  for (uint32_t i = 0; i < cells; ++i) {
    mm_handle t = 0;
    std::memcpy(&t, bd_rel_area + 4 * i, 4);
    if (t) {
      bd_link_forget_table(t);
      tab_destroy(t);
    }
  }
  mm_unlock(bd_ws.rel_area, 1);
  mm_free(bd_ws.rel_area, 1);
  for (size_t i = 0; i < g_instances.size(); ++i)
    if (g_instances[i] == instance) {
      g_instances.erase(g_instances.begin() + static_cast<long>(i));
      break;
    }
  mm_free(instance, 1);
  clear_current();
  if (instance == c) {
    if (!g_instances.empty()) bd_db_load_state(g_instances.front());
  } else if (c) {
    bd_db_load_state(c);
  }
}

// The instances in creation order (for tests and tools).
const std::vector<uint32_t> &bd_instance_list() { return g_instances; }

void bd_instances_init() {
  clear_current();
  g_instances.clear();
  g_prepared.clear();
  g_domains_of = 0;
  bd_hook_install_as<bd_db_create_fn>(BD_HOOK_DB_CREATE, bd_db_create, nullptr);
  bd_hook_install_as<bd_db_destroy_fn>(BD_HOOK_DB_DESTROY, bd_db_destroy, nullptr);
  schema_set_hook(SCHEMA_SLOT_LOAD, reinterpret_cast<schema_fn>(set_load_hook), &g_prev_load);
  schema_set_hook(SCHEMA_SLOT_SELECT, reinterpret_cast<schema_fn>(set_select_hook), &g_prev_select);
  if (schema_current()) refresh_standard_values();
}

void bd_instances_term() {
  while (!g_instances.empty()) bd_call_db_destroy(g_instances.back());
  g_prepared.clear();
  clear_current();
  // Our schema hooks leave when they are still on top.
  schema_fn cur = nullptr;
  schema_set_hook(SCHEMA_SLOT_LOAD, nullptr, &cur);
  if (cur == reinterpret_cast<schema_fn>(set_load_hook)) schema_set_hook(SCHEMA_SLOT_LOAD, g_prev_load, nullptr);
  schema_set_hook(SCHEMA_SLOT_SELECT, nullptr, &cur);
  if (cur == reinterpret_cast<schema_fn>(set_select_hook))
    schema_set_hook(SCHEMA_SLOT_SELECT, g_prev_select, nullptr);
  std::memset(bd_std_domains, 0, sizeof bd_std_domains);
  g_domains_of = 0;
}
