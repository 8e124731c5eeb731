// Text services of the project dictionary used by the data base engine:
// appending to a text handle and the display name of a concept (a
// relation of the schema).
#include "dictionary/uvo_text.h"

#include <cstring>

#include "base/env.h"
#include "db/schema_access.h"

void uvo_text_append(mm_handle text, const char *s) {
  // The handle holds a NUL-terminated text whose size counts the NUL once:
  // the string replaces the NUL and brings its own.
  uint32_t size = mm_size(text);
  uint32_t at = size ? size - 1 : 0;
  mm_splice(text, 1, at, size ? 1 : 0, s, MM_SPLICE_STRING);
}

void uvo_concept_name_text(char *out, const uint32_t *relation) {
  env_table_string(out, 241, sc16(*relation, schema_col::COMP::no_ressource), 0);
}
