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

// Attaches the representation screen's project list provider
// (uvo_project_representations) to the list field bound to `le_projet` in
// group `taxure_represent`; 2304 when the screen has no such field.
void uvo_attach_project_lists();
