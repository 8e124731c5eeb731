// State of the project dictionary that other modules read: the flag that
// suspends the dictionary rules and the model windows' checks while the
// repository rewrites a model, and the list provider of the project screen.
#pragma once

#include <cstdint>

// Set while the save for repository or an update run works: the
// dictionary rules and the model windows' title and checks then leave
// dates and dependent records alone.
extern int16_t uvo_rules_suspended;

// The data structure editor's additional information switch: on, a
// component is also shown with its prefix and suffix parts (reports print
// them too). Off at start, for the whole program run.
extern int16_t uvo_additional_info;

// Attaches the project screen's list provider. The project screen's lists
// come with the dictionary screens; until then there is nothing to attach.
void uvo_attach_project_lists();
