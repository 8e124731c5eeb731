/*
 * Holds two switches, both off at program start, and binds the project's representation list to
 * its screen field, raising an error if the field cannot be found.
 */
#include "dictionary/uvo_state.h"

#include <cstring>
#include <vector>

#include "base/err.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "db/schema_set.h"
#include "dictionary/uvo_screens.h"
#include "screens/ecran.h"
#include "screens/fld_api.h"

int16_t uvo_rules_suspended = 0;
int16_t uvo_additional_info = 0;

void uvo_attach_project_lists() {
  using namespace schema_col;
  std::vector<uint32_t> groups;
  schema_table_ptrs(schema_current_handle(), T_TABLE, &groups);
  // Stays 0 when no group bears the name, which raises the error below before any attribute is
  // looked up.
  uint32_t group = 0;
  for (uint32_t g : groups)
    if (std::strcmp(sc_str(g, TABLE::nom), "taxure_represent") == 0) group = g;
  if (!group) err_raise(ECRAN_ERR_TABLES);
  uint32_t attr = schema_relation_attr_by_name(sc32(group, TABLE::pmcomp), "le_projet");
  if (!attr) err_raise(ECRAN_ERR_TABLES);
  fld_attach_list_provider(group, attr, uvo_project_representations);
}
