// Resources and their links to processes.
#include "model/mod_resource.h"

#include <cstring>
#include <vector>

#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_class.h"
#include "model/app_services.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"
#include "screens/ecran.h"

using symb_db::read;
using symb_db::write_value;

namespace {

// A name the schema lacks leaves its handle 0. The handles are meaningful only for the schema set
// recorded in set.
struct names_t {
  uint32_t set = 0;
  uint32_t ress_proc = 0, rp_resource = 0, rp_process = 0, rp_model = 0, rp_sequence = 0, rp_shown = 0;
  uint32_t p_links = 0, p_model = 0;
};
names_t g_n;

// Returns the cached handles while the current schema set is the recorded one; otherwise looks
// every name up again. If ress_proc was not found, each call repeats the lookup.
const names_t &N() {
  if (g_n.set == schema_current_handle() && g_n.ress_proc) return g_n;
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  g_n.ress_proc = schema_relation_by_name("ress_proc");
  g_n.rp_resource = A(g_n.ress_proc, "le_ressource");
  g_n.rp_process = A(g_n.ress_proc, "le_processus");
  g_n.rp_model = A(g_n.ress_proc, "le_repres_zelmor");
  g_n.rp_sequence = A(g_n.ress_proc, "sequence");
  g_n.rp_shown = A(g_n.ress_proc, "affichage");
  uint32_t p = schema_relation_by_name("processus");
  g_n.p_links = A(p, "les_ress_proc");
  g_n.p_model = A(p, "le_repres_zelmor");
  g_n.set = schema_current_handle();
  return g_n;
}

bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && o.h1() && bd_occ_state(&o) == 1;
}

mod_watch_set g_watch;

// A link added or its sequence changed: a NULL sequence becomes the next
// among its process's links.
void on_sequence(bd_watch_event *e) {
  const names_t &n = N();
  bd_value link = mod_event_occ(e);
  // A link that has a sequence is left alone. This also ends the chain started by the write below,
  // which changes the very attribute this routine watches.
  if (!alive(link) || !read(&link, n.rp_sequence).null1) return;
  bd_value process = read(&link, n.rp_process);
  // Without a live process there is no list to number within, so the sequence stays NULL.
  if (!alive(process)) return;
  bd_value next;
  mod_next_sequence(&process, n.p_links, &next);
  bd_tx_begin();
  write_value(&link, n.rp_sequence, next);
  bd_tx_end();
}

// A link added: the process's model when it has none, shown unless said.
void on_added(bd_watch_event *e) {
  const names_t &n = N();
  bd_value link = mod_event_occ(e);
  if (!alive(link)) return;
  bd_tx_begin();
  if (read(&link, n.rp_model).null1) {
    bd_value process = read(&link, n.rp_process);
    // A missing process gives a NULL model, and the link's model is then not written.
    bd_value model = alive(process) ? read(&process, n.p_model) : bd_value_occ(0);
    if (!model.null1) write_value(&link, n.rp_model, model);
  }
  // Only NULL is replaced: a link created with an explicit false keeps it.
  if (read(&link, n.rp_shown).null1) write_value(&link, n.rp_shown, bd_std_values.bool_true);
  bd_tx_end();
}

void install() {
  const names_t &n = N();
  // Clearing first keeps a repeated INIT from registering the rules twice.
  g_watch.clear();
  // In the commit phase a rule sees the link as its creator left it; mod_resource_link sets the
  // process only after adding the link.
  const uint16_t commit = BD_WATCH_COMMIT_PHASE;
  g_watch.add(BD_WATCH_ADDED | commit, on_sequence, {n.ress_proc}, {});
  g_watch.add(BD_WATCH_VALUE | commit, on_sequence, {}, {n.rp_sequence});
  g_watch.add(BD_WATCH_ADDED | commit, on_added, {n.ress_proc}, {});
}

// The screen of that name with the occurrence in its group of that name,
// owned by the window; 0 when the schema has no such screen or group.
int16_t open_screen(HWND owner, const bd_value &occ, const char *screen_name, const char *group_name) {
  using namespace schema_col;
  schema_set_handle set = schema_current_handle();
  std::vector<uint32_t> screens;
  if (set) schema_table_ptrs(set, T_ECRAN, &screens);
  for (uint32_t s : screens) {
    if (std::strcmp(sc_str(s, ECRAN::nom), screen_name) != 0) continue;
    // A screen of the right name without the group does not end the search; a later one of the
    // same name may still match.
    for (uint32_t g : sc_list(s, ECRAN::ppmtable)) {
      if (std::strcmp(sc_str(g, TABLE::nom), group_name) != 0) continue;
      ecran_group_entry entry{g, 1, occ, 0};
      mm_handle instance = 0;
      ecran_open(&instance, owner, s, 0, {&entry, 1});
      return 1;
    }
  }
  return 0;
}

}  // namespace

int16_t obj_ressource(bd_value *occ, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      return 1;
    case 13:
      if (!occ || !alive(*occ)) return 0;
      // Only under code 13 is the action read as a uvo_open_request, which supplies the owner
      // window.
      return open_screen(reinterpret_cast<uvo_open_request *>(action)->owner, *occ, "e18ressource",
                         "t18ressource");
    default:
      return 0;
  }
}

int16_t obj_ress_proc(bd_value *, diag_action *action) {
  switch (action->code) {
    case DIAG_ACT_INIT:
      install();
      return 1;
    case DIAG_ACT_CLOSE:
      // The rules go; the answer stays the one of every other message.
      g_watch.clear();
      return 0;
    default:
      return 0;
  }
}

void mod_resource_link(const bd_value *resource, const bd_value *process) {
  const names_t &n = N();
  // The link is added and filled inside one transaction, so the commit-phase rules find its
  // process already set. The sequence is not written here: on_sequence supplies it when the rules
  // are installed.
  bd_tx_begin();
  bd_value link;
  bd_call_ajouter(&link, n.ress_proc);
  bd_value model = read(process, n.p_model);
  if (!model.null1) write_value(&link, n.rp_model, model);
  write_value(&link, n.rp_resource, *resource);
  write_value(&link, n.rp_process, *process);
  write_value(&link, n.rp_shown, bd_std_values.bool_true);
  bd_tx_end();
}
