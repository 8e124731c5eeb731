#include "dictionary/uvo_state.h"

int16_t uvo_rules_suspended = 0;
int16_t uvo_additional_info = 0;

void uvo_attach_project_lists() {}
