// Occurrence choosers: the modal chooser dialogs around one occurrence list
// (building the chooser, its handler, collecting the choice) and the
// routine that links an owner to chosen occurrences.
#include <cstring>

#include "base/tab.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "screens/occ_chooser.h"

using namespace schema_col;

namespace {

// Keeps the chooser's block locked for one scope and gives typed access to it. Code here copies
// the fields it needs and lets the pin go before it calls the dialog, since handlers run from such
// calls pin the same block again.
class chooser_pin {
 public:
  explicit chooser_pin(mm_handle h) : h_(h), c_(static_cast<occ_chooser *>(*mm_lock(h, 1))) {}
  ~chooser_pin() { mm_unlock(h_, 1); }
  chooser_pin(const chooser_pin &) = delete;
  chooser_pin &operator=(const chooser_pin &) = delete;
  occ_chooser *operator->() const { return c_; }

 private:
  mm_handle h_;
  occ_chooser *c_;
};

// The chooser record of a call: the caller's first fields and the defaults.
occ_chooser chooser_build(const occ_chooser_params *given, const occ_list_params *list,
                          std::span<const bd_value> args) {
  occ_chooser c{};
  if (given) {
    c.p = *given;
  } else {
    c.p.flags = OCC_CHOOSE_SINGLE;
  }
  // A zero template_id replaces the whole set of ids, so a list_id or ok_id given without a
  // template is overwritten. The flags, data and handler of the caller stay: with
  // OCC_CHOOSE_SINGLE the result is dialog 5001 with list 4, OK 1 and cancel 2.
  if (!c.p.template_id) {
    c.p.template_id = (c.p.flags & OCC_CHOOSE_SINGLE) ? 5001 : 5002;
    c.p.mode = FW_MODE_MODAL;
    c.p.list_id = 4;
    c.p.ok_id = 1;
    c.p.cancel_id = 2;
  }
  // The choice is read when the dialog has ended: a chooser always runs
  // modally, whatever mode its record names.
  c.p.mode = FW_MODE_MODAL;
  if (!c.p.handler) c.p.handler = occ_chooser_handler;
  // The list parameters and arguments are kept as pointers into the caller's storage. They must
  // stay valid until the dialog has ended.
  c.list = list;
  c.args = args.data();
  c.arg_count = uint32_t(args.size());
  c.count = 0;
  c.single = -1;
  c.table = 0;
  return c;
}

// Frees the chooser when the call ends, and a result table that an error
// left behind it.
struct chooser_guard {
  mm_handle h;
  ~chooser_guard() {
    if (!h) return;
    // The table is taken out under the pin and destroyed after it, and the block is freed last.
    // After a normal end occ_choose_run has already set the field to 0, so nothing is destroyed
    // here.
    mm_handle table = 0;
    {
      chooser_pin c(h);
      table = c->table;
      c->table = 0;
    }
    if (table) tab_destroy(table);
    mm_free(h, 0);
  }
};

// Reads the selected rows into the chooser: the first one for a single
// choice, every one (into the result table) for a multiple choice.
void collect(HWND dialog, mm_handle h) {
  uint16_t flags, list_id;
  {
    chooser_pin c(h);
    flags = c->p.flags;
    list_id = c->p.list_id;
    c->count = 0;
    c->single = -1;
  }
  mm_handle rows = occ_list_table(dialog, int16_t(list_id));
  int32_t row = -1;
  while (lst_next_selected(dialog, int16_t(list_id), row, &row)) {
    int32_t value = row;
    // With OCC_CHOOSE_INDEX the value is the row number itself; otherwise it is the occurrence
    // handle held at that row. Selecting row 3 gives 3 in the first case and entry 3 of the list's
    // table in the second. Rows without an entry are skipped and not counted.
    if (!(flags & OCC_CHOOSE_INDEX)) {
      if (!rows || row >= tab_count(rows)) continue;
      uint32_t occ = 0;
      tab_read(rows, row, &occ, 1);
      value = int32_t(occ);
    }
    chooser_pin c(h);
    if (flags & OCC_CHOOSE_SINGLE) {
      c->single = value;
      c->count = 1;
      return;
    }
    // Created at the first value, so a choice without rows creates no table.
    if (!c->table) tab_create(&c->table, 0, 4, 4096, 4);
    tab_insert(c->table, -1, &value, 1);
    ++c->count;
  }
}

}  // namespace

mm_handle occ_chooser_of(HWND dialog) {
  occ_chooser_user u{};
  fw_get_user_data(dialog, 0, int16_t(sizeof u), &u);
  return u.chooser;
}

int16_t occ_chooser_handler(HWND dialog, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      // Must come first: occ_chooser_of reads the handle back from this user data, here and in
      // every later message.
      fw_set_user_data(dialog, 0, int16_t(sizeof(occ_chooser_user)), msg->creer.params);
      mm_handle h = occ_chooser_of(dialog);
      occ_chooser c;
      {
        chooser_pin p(h);
        c = *p.operator->();
      }
      occ_list_bind(dialog, int16_t(c.p.list_id), c.list, std::span<const bd_value>(c.args, c.arg_count));
      // A single choice can't be confirmed before a row is selected; FM_LISTE_SELECT switches the
      // button afterwards. A multiple choice leaves OK as the template has it.
      if (c.p.flags & OCC_CHOOSE_SINGLE) dlg_enable_item(dialog, int16_t(c.p.ok_id), 0);
      return 1;
    }
    case FM_LISTE_SELECT:
    case FM_LISTE_EXEC: {
      mm_handle h = occ_chooser_of(dialog);
      uint16_t flags, list_id, ok_id;
      {
        chooser_pin c(h);
        flags = c->p.flags;
        list_id = c->p.list_id;
        ok_id = c->p.ok_id;
      }
      int16_t item = msg->code == FM_LISTE_SELECT ? msg->liste_select.item : msg->liste_exec.item;
      if (item != int16_t(list_id)) return 0;
      if (msg->code == FM_LISTE_SELECT) {
        if (flags & OCC_CHOOSE_SINGLE) {
          int32_t n = 0;
          lst_get_selected_count(dialog, int16_t(list_id), &n);
          dlg_enable_item(dialog, int16_t(ok_id), n > 0 ? 1 : 0);
        }
        return 1;
      }
      // Executing a row is sent on as the OK action, so both ways of confirming share the
      // collecting and closing under FM_ACTION.
      fm_message ok = fm_make(FM_ACTION);
      ok.action.action = int16_t(ok_id);
      fw_send(dialog, &ok);
      return 1;
    }
    case FM_ACTION: {
      mm_handle h = occ_chooser_of(dialog);
      uint16_t ok_id, cancel_id;
      {
        chooser_pin c(h);
        ok_id = c->p.ok_id;
        cancel_id = c->p.cancel_id;
      }
      if (msg->action.action == int16_t(ok_id)) {
        // The selection is read before closing, because FM_DETRUIRE destroys the list it comes
        // from.
        collect(dialog, h);
        fw_close_window(dialog);
        return 1;
      }
      if (msg->action.action == int16_t(cancel_id)) {
        {
          chooser_pin c(h);
          // A count of 0 is what tells occ_choose_run that nothing was chosen. chooser_build sets
          // the same value, so a dialog that ends without OK or cancel counts as cancelled too.
          c->count = 0;
        }
        fw_close_window(dialog);
        return 1;
      }
      return 0;
    }
    case FM_LISTE_DESSINE:
      occ_list_draw_item(dialog, msg);
      return 1;
    case FM_DETRUIRE: {
      mm_handle h = occ_chooser_of(dialog);
      if (!h) return 0;
      uint16_t list_id;
      {
        chooser_pin c(h);
        list_id = c->p.list_id;
      }
      occ_list_destroy(dialog, int16_t(list_id));
      return 1;
    }
    default:
      return 0;
  }
}

// The flags decide what out points to: an int32_t for a single index, a bd_value for a single
// occurrence, else an mm_handle. Without a choice these receive -1, a null value and 0. A table
// returned for a multiple choice belongs to the caller; three chosen rows give a table of three
// entries and the result 3.
int32_t occ_choose_run(void *out, const occ_chooser_params *chooser, const occ_list_params *params,
                       std::span<const bd_value> args) {
  occ_chooser c = chooser_build(chooser, params, args);
  chooser_guard g{mm_alloc(1, sizeof(occ_chooser))};
  {
    chooser_pin p(g.h);
    *p.operator->() = c;
  }
  occ_chooser_user user{c.p.data, g.h};
  HWND dialog = 0;
  fw_open_dialog(&dialog, 0, int16_t(c.p.template_id), int16_t(c.p.mode), c.p.handler,
                 int16_t(sizeof user), intptr_t(&user));
  {
    chooser_pin p(g.h);
    // The handler wrote its results into the block, so the local copy from before the dialog is
    // read again.
    c = *p.operator->();
    p->table = 0;  // passes to the caller
  }
  if (c.p.flags & OCC_CHOOSE_SINGLE) {
    if (c.p.flags & OCC_CHOOSE_INDEX) {
      *static_cast<int32_t *>(out) = c.count ? c.single : -1;
    } else {
      bd_value *v = static_cast<bd_value *>(out);
      *v = bd_value_null(bd_domain(VAL_CONN_1));
      if (c.count) {
        v->null1 = 0;
        v->set_h1(uint32_t(c.single));
      }
    }
  } else {
    *static_cast<mm_handle *>(out) = c.count ? c.table : 0;
    // With a count of 0 the caller gets no handle, so a table that exists all the same is
    // destroyed here.
    if (!c.count && c.table) tab_destroy(c.table);
  }
  return c.count;
}

int32_t occ_choose(void *out, const occ_chooser_params *chooser, const occ_list_params *params,
                   std::span<const bd_value> args) {
  return occ_choose_run(out, chooser, params, args);
}

int32_t occ_choose_one(bd_value *out, const occ_list_params *params, std::span<const bd_value> args) {
  return occ_choose_run(out, nullptr, params, args) == 1 ? 1 : 0;
}

int32_t occ_choose_many(mm_handle *out, const occ_list_params *params, std::span<const bd_value> args) {
  occ_chooser_params p{};
  p.flags = 2;
  return occ_choose_run(out, &p, params, args);
}

// ---- Links -----------------------------------------------------------------------

int32_t occ_add_links(qp_handle *holder, uint32_t link_relation, const bd_value *owner, mm_handle chosen) {
  // Builds one program that adds a link occurrence and sets its connectors, then runs it once per
  // chosen handle and returns the number of runs. A program kept in holder is reused while it is
  // not stale, with the relations it was built for, so a holder must serve one link relation and
  // one owner relation.
  qp_handle local = 0;
  qp_handle *prog = holder ? holder : &local;
  // Frees only the local program. With a holder, local stays 0 and the program remains with the
  // caller.
  struct guard {
    qp_handle *h;
    ~guard() {
      if (*h) qp_free(*h);
    }
  } g{holder ? &local : prog};
  if (qp_stale(*prog)) {
    uint32_t key = schema_relation_ident_key(link_relation);
    if (!key) err_raise(OCC_ERR_SCREEN);
    mm_handle owner_h = owner->h1();
    uint32_t owner_rel = owner->null1 ? 0 : bd_occ_relation(&owner_h);
    qp_begin(prog);
    qp_op(bd_ajouter, bd_tmp(0), qp_rec(link_relation));
    // Each key attribute leads to a connector, either through pmconn_cle or by being of a
    // connector type itself; other attributes are passed over.
    for (uint32_t ac : sc_list(key, COLL::ppmattr_coll)) {
      uint32_t a = sc32(ac, ATTR_COLL::pmattr);
      uint32_t conn = a ? sc32(a, ATTR::pmconn_cle) : 0;
      if (!conn) {
        uint32_t type = a ? sc32(a, ATTR::pmtype) : 0;
        if (type && sc16(type, TYPE::is_connecteur)) conn = a;
      }
      if (!conn) continue;
      uint32_t dir = sc32(conn, ATTR::pmdir);
      uint32_t target = dir ? sc32(dir, DIR::pmcomp_dest) : 0;
      // The connector's target relation picks the argument: 0 is the owner, 1 the chosen
      // occurrence. For a link between A and B with an owner in A, the connector to A takes
      // argument 0 and the one to B argument 1.
      qp_op(bd_modifier, bd_tmp(0), qp_rec(conn), bd_arg(target == owner_rel ? 0 : 1));
    }
    qp_end();
  }
  int32_t n = chosen ? tab_count(chosen) : 0;
  int32_t runs = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t h = 0;
    tab_read(chosen, i, &h, 1);
    // The order of the arguments must match the bd_arg numbers above: owner first, chosen
    // occurrence second.
    bd_value o = *owner, c = bd_value_occ(h);
    qp_run_once(*prog, &o, &c);
    ++runs;
  }
  return runs;
}
