// The model screens' own routines: the character filter of the process
// identifier fields.
#pragma once

#include <cstdint>

// The filter of a process's numeric and alphanumeric identifier fields
// (function number 111): refuses the period and the hierarchical
// separator of the current data base's model (both would split the
// identifier into levels at the commit), and otherwise accepts what the
// text filter accepts (letters, digits, punctuation and blanks). Nonzero
// accepts.
int proc_id_valid_car(uint8_t c);
