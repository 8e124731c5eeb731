// The class procedures of the project dictionary's concepts.
#include "dictionary/uvo_class.h"

#include "dictionary/uvo_struct.h"
#include "presentation/diag.h"

int16_t obj_structure(bd_value *, diag_action *request) {
  if (!request) return 0;
  const int16_t *code = &request->code;
  uvo_rules_start(nullptr, code);
  switch (*code) {
    case DIAG_ACT_INIT:
      return 1;
    case DIAG_ACT_CLOSE:
      uvo_rules_stop();
      return 1;
    default:
      return 0;
  }
}
