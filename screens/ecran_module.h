// Generic screens: module start and stop (entry 12 of the module table).
#pragma once

// Creates the open instances' table and the empty text, installs the
// screens' handlers of data base hooks 33 and 37 and the schema-set load,
// unload and select callbacks.
void ecran_module_init();
// Removes what init installed and destroys the open instances' table.
void ecran_module_term();
