// The model screens' own routines.
#include "model/mod_screens.h"

#include <vector>

#include "base/tab.h"
#include "base/val.h"
#include "db/bd.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"

namespace {

// The separator of the current data base's model: 1 and the character, 0
// without a data base, a model or a separator.
int16_t current_separator(char *out) {
  if (!bd_rel_area) return 0;
  mod_schema_resolve();
  if (!mod_s.repres_zelmor || !mod_s.m_sep) return 0;
  mm_handle table = *bd_rel_occ_table(mod_s.repres_zelmor);
  if (!table) return 0;
  std::vector<mm_handle> occs(size_t(tab_count(table)));
  if (!occs.empty()) tab_read(table, 0, occs.data(), int32_t(occs.size()));
  for (mm_handle h : occs) {
    bd_value model = bd_value_occ(h);
    if (!h || !mod_alive(model)) continue;
    bd_value s = symb_db::read(&model, mod_s.m_sep);
    if (s.null1) return 0;
    *out = char(symb_db::number_of(s));
    return 1;
  }
  return 0;
}

}  // namespace

int proc_id_valid_car(uint8_t c) {
  if (c == '.') return 0;
  char separator = 0;
  if (current_separator(&separator) && c == uint8_t(separator)) return 0;
  return valid_chaine_car(c);
}
