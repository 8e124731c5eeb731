// Presentation defaults and triggers.
#include "presentation/diag_defaults.h"

#include <cstring>

#include "base/env.h"
#include "base/val_date.h"
#include "db/schema_access.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"

using namespace schema_col;

namespace {

constexpr uint16_t TYPE_DATE = 14;  // the unpacked date and time

}  // namespace

void diag_stamp_date(const bd_value *occ, uint32_t attr, int16_t null_only) {
  if (!attr || !occ || occ->null1) return;
  bd_value o = *occ;
  if (null_only) {
    bd_value old;
    bd_call_consulter(&o, attr, &old);
    if (!old.null1) return;
  }
  val_date_time now{};
  env_now(&now);
  bd_value v;
  v.domain = sc32(attr, ATTR::pmtype);
  v.null1 = 0;
  if (v.domain == bd_domain(TYPE_DATE)) {
    std::memcpy(v.data1, &now, sizeof now);
  } else {
    val_packed_date packed = 0;
    val_date_pack(&packed, &now);
    std::memcpy(v.data1, &packed, sizeof packed);
  }
  bd_call_modifier(&o, attr, &v);
}

void diag_install_triggers() {
  diag_context_watch_install();
  diag_instance_hook_install();
}

void diag_uninstall_triggers() {
  diag_instance_hook_remove();
  diag_context_watch_remove();
}
