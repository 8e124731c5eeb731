// Coded Names Generation: a short upper-case coded name (`nom_code`)
// derived from the name of the occurrences of the project dictionary (on a
// project) or of the model's data flow concepts (on a model): complete or
// only where missing, made unique among the occurrences of one concept
// under one owner, in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// The dialog's values, kept for the program run.
struct uvo_coded_name_params {
  int16_t generated = 0;
  char replacement = '_';
  uint16_t maximum = 18;
  uint16_t per_word = 3;
  int16_t partial = 1;
};
extern uvo_coded_name_params uvo_coded_name_last;

// The command (the project or the model).
void uvo_coded_names(const bd_value *root);
int16_t uvo_coded_name_dialog(HWND dialog, fm_message *msg);

// The generation in the caller's transaction.
void uvo_coded_name_generate(const bd_value *root, const uvo_coded_name_params &params);

// The coded name of a name (words cut to per_word characters, upper case
// without accents, cut to maximum, cleaned), before the uniqueness counter.
std::string uvo_coded_name_base(const std::string &name, uint16_t maximum, uint16_t per_word, char replacement);
// Every character that is neither a letter nor a digit becomes the
// replacement; trailing replacements go; an empty text becomes "A".
std::string uvo_coded_name_clean(const std::string &text, char replacement);
// The first candidate from the base (the base, then its first maximum - d
// characters and the counter n of d digits, n = 1 to 9999) that taken does
// not refuse; the base itself when all are taken.
std::string uvo_coded_name_unique(const std::string &base, uint16_t maximum,
                                  const std::function<bool(const std::string &)> &taken);

// The concepts the generation treats for a root, in order: their relation,
// the owner concept and whether names are unique under it (for tests).
struct uvo_coded_name_concept {
  uint32_t relation;
  uint32_t owner;
  bool unique;
};
std::vector<uvo_coded_name_concept> uvo_coded_name_concepts(const bd_value *root);
