// Schema-set registry module routines (placeholder until schema sets are built).
#include "db/schema_set.h"

void schema_registry_init() {}
void schema_registry_term() {}
