// The style given to new representations.
#include "presentation/diag_style.h"

#include <cstring>

#include "base/gfx_dc.h"
#include "db/schema_access.h"
#include "presentation/diag.h"

using namespace schema_col;

namespace {

void set_if_null(const bd_value &rep, int slot, const gfx_color &c) {
  uint32_t a = diag_schema.attr[slot];
  if (!a) return;
  bd_value o = rep, cur;
  bd_call_consulter(&o, a, &cur);
  if (!cur.null1) return;
  bd_value v;
  v.domain = sc32(a, ATTR::pmtype);
  v.null1 = 0;
  std::memcpy(v.data1, &c, sizeof c);
  bd_call_modifier(&o, a, &v);
}

}  // namespace

void diag_style_apply(const bd_value *rep) {
  const gfx_color black{0, 0, 0}, white{65535, 65535, 65535};
  set_if_null(*rep, DIAG_A_REP_COULEUR, black);
  set_if_null(*rep, DIAG_A_REP_COUL_BGD, white);
  set_if_null(*rep, DIAG_A_REP_COUL_TXT, black);
}
