// Schema sets: the registry of loaded meta-dictionary sets.
#pragma once

void schema_registry_init();
void schema_registry_term();
