// The dictionary pane: a list pane of the project's data structures (or
// common items) over the casier of toggle cells that the component
// browsers share, whose drops go to the application as request 2.
#include <cstring>

#include "base/env.h"
#include "base/tab.h"
#include "db/schema_lookup.h"
#include "framework/fw_list.h"
#include "platform/user.h"
#include "presentation/diag_access.h"
#include "presentation/diag_browse.h"
#include "presentation/diag_category.h"
#include "presentation/diag_click.h"
#include "presentation/diag_context.h"
#include "presentation/diag_pane.h"

using diag_access::attr;

namespace {

uint32_t R(const char *n) { return schema_relation_by_name(n); }

// Both kinds of pane share one handler, and the drop function in the descriptor is what tells them
// apart. False therefore stands for common items, and for a missing descriptor too.
bool data_structures(const diag_pane_descriptor *d) { return d && d->drop == diag_data_structures_drop; }

// The casier area in the pane's extra bytes (the state is pinned while the
// body runs).
diag_casier_area *area_of(diag_pane_state *s) {
  return reinterpret_cast<diag_casier_area *>(reinterpret_cast<uint8_t *>(s) + sizeof *s);
}

int16_t body(diag_pane_state *s, fm_message *msg) {
  const mm_handle h = s->self;
  // The lock holds the state block in place while the handlers below keep pointers into it. The
  // handle is copied beforehand because the unlock needs it after the body has run.
  mm_lock(h, 1);
  int16_t result = 0;
  // A return inside the lambda leaves only the lambda, so every case reaches the unlock, and an
  // error is raised again only after it.
  err_code code = err_protect([&] {
    diag_pane_state *st = static_cast<diag_pane_state *>(mm_deref(h, 0));
    HWND w = st->window;
    const bool ds = data_structures(st->descriptor);
    switch (msg->code) {
      case FM_CREER: {
        diag_casier_area area{};
        const std::string title = diag_dict_pane_title(ds ? DIAG_DICT_DATA_STRUCTURES : DIAG_DICT_COMMON_ITEMS);
        SetWindowText(w, title.c_str());
        // The area is loaded into a local and copied to the pane's extra bytes before the default
        // handler sees the creation; the layout follows once that handler has finished.
        diag_casier_load(w, &area, ds ? DIAG_CELLS_DATA_STRUCTURES : DIAG_CELLS_COMMON_ITEMS);
        *area_of(st) = area;
        result = diag_pane_default_handler(st, msg);
        diag_casier_layout(w, area_of(st));
        return;
      }
      case FM_DETRUIRE:
        // The casier is released first, while the pane's state is still there to reach it.
        diag_casier_release(area_of(st));
        result = diag_pane_default_handler(st, msg);
        return;
      case FM_LISTE_DEPL_DEBUT:
        // The list selection is changed before the default handler starts the drag, and only if
        // group 0 of the casier has a bit set.
        if (diag_casier_bits(area_of(st), 0)) lst_select(w, int16_t(DIAG_BROWSER_LIST), -1, 0);
        result = diag_pane_default_handler(st, msg);
        return;
      case FM_TAILLE:
        diag_casier_layout(w, area_of(st));
        result = 1;
        return;
      case FM_CASIER_DESSINE:
        result = diag_casier_draw(w, area_of(st), msg->casier_dessine);
        return;
      case FM_CASIER_ACTION:
        result = diag_casier_toggle(w, area_of(st), msg->casier_action, DIAG_REQUEST_PANE_TOGGLE, ds ? 0 : 1);
        return;
      default:
        result = diag_pane_default_handler(st, msg);
        return;
    }
  });
  mm_unlock(h, 1);
  if (code) err_raise(code);
  return result;
}

}  // namespace

int16_t diag_dict_pane_handler(HWND hwnd, fm_message *msg) { return diag_pane_with_state(hwnd, msg, body); }

int16_t diag_dict_pane_query(diag_pane_descriptor *d) {
  // A descriptor of another kind of pane is refused untouched, so the caller can offer it
  // elsewhere.
  if (!d || d->handler != diag_dict_pane_handler) return 0;
  const bool ds = data_structures(d);
  const uint32_t listed = R(ds ? "structure" : "item_commun");
  const uint32_t name = attr(ds ? "structure" : "item_commun", "nom");
  if (!listed || !name) return 0;
  diag_pane_watch(d, 1, listed, 0);
  diag_pane_watch(d, 0, name, 0);
  if (!ds) {
    // The marks follow the common items' substructures.
    diag_pane_watch(d, 1, R("sous_struct"), 0);
    diag_pane_watch(d, 0, attr("sous_struct", "le_item_commun"), 0);
  }
  qp_begin(&d->query);
  // The join goes from the relation's identification key to its occurrences in argument 1; the
  // second step reads the name of each into argument 2.
  qp_op(bd_sjoin, bd_arg(0), qp_rec(schema_relation_ident_key(listed)), bd_arg(1));
  qp_op(bd_consulter, bd_arg(1), qp_rec(name), bd_arg(2));
  qp_end();
  return 1;
}

int16_t diag_common_item_mark(app_request *r) {
  const bd_value *occ = nullptr;
  // The request carries the bytes of a pointer in its 16-bit words, so they are copied out and not
  // read through a cast.
  std::memcpy(&occ, &r->words[0], sizeof occ);
  if (!occ || occ->null1 || !occ->h1()) return 0;
  mm_handle h = occ->h1();
  if (bd_occ_relation(&h) != R("item_commun")) return 0;
  uint32_t n = 0;
  bd_value o = *occ;
  bd_link_count(&o, attr("item_commun", "les_sous_struct"), &n);
  return n ? 1 : 0;
}

void diag_data_structures_drop(diag_pane_state *s, const geo_point *point, int16_t keys) {
  const mm_handle h = s->self;
  HWND served = s->served;
  mm_handle ctx = served ? diag_context_of_window(served) : 0;
  if (!ctx) return;
  // diag_hit_test gets a writable copy, and that same copy is what goes into the request
  // afterwards.
  geo_point p = *point;
  bd_value rep, role;
  const bool hit = diag_hit_test(ctx, &p, &rep, &role) != 0;
  // The state is fetched again from its handle after the hit test instead of reusing s.
  diag_pane_state *st = static_cast<diag_pane_state *>(mm_deref(h, 0));
  const diag_casier_area *a = area_of(st);
  app_request q{};
  q.code = DIAG_REQUEST_DICT_DROP;
  // A drop on empty space is still sent, with both handles 0. The request holds the pane in words
  // 0 and 1, the keys in 3, the point in 4 to 7, the handles in 8 to 11 and the casier bits in 12
  // and 13.
  const uint32_t self = h, rep_h = hit ? rep.h1() : 0, role_h = hit ? role.h1() : 0;
  std::memcpy(&q.words[0], &self, 4);
  q.words[2] = 0;  // data structures
  q.words[3] = uint16_t(keys);
  std::memcpy(&q.words[4], &p.x, 4);
  std::memcpy(&q.words[6], &p.y, 4);
  std::memcpy(&q.words[8], &rep_h, 4);
  std::memcpy(&q.words[10], &role_h, 4);
  q.words[12] = diag_casier_bits(a, 0);
  q.words[13] = diag_casier_bits(a, 1);
  // The pin covers the request, so the context stays in place while the application handles the
  // drop.
  diag_context_pin pin(ctx);
  app_hook_request(&q);
}
