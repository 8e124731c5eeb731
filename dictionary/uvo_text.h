// Text services of the project dictionary that the data base engine calls:
// appending to a text handle and writing the name of a concept (a
// relation of the schema).
#pragma once

#include <cstdint>

#include "base/mm.h"

// Grows the text held by handle text by the length of s (its current size
// counts the terminating NUL once) and appends s.
void uvo_text_append(mm_handle text, const char *s);

// Writes string 0 of the numbered string list named by the relation's
// no_ressource into out (241 bytes with its NUL). *relation is a COMP
// record of the current schema set; the pointer must not be null.
void uvo_concept_name_text(char *out, const uint32_t *relation);
