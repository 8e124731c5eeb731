// The data base group: start and stop of the engine's parts.
#pragma once

void bd_group_init();
void bd_group_term();
