// The conversion of model files saved by release 2.0: the model document
// kind's read context names modfile_release20_hook as its callback, which
// the conversion hook of model file reads forwards every code it does not
// handle itself.
//   code 1 (before the file's schema index is matched): when the file's
//     format release is exactly "2.0", renames the relation and attribute
//     ids that the renumbering list (text 22600) gives; 1 when applied.
//   code 2 (after the values are read, while set-aside values exist): the
//     first process whose release 2.0 root flag is 0 and whose number is
//     ".1" is renumbered ".0"; every representation with a side record gets
//     the default notation font when the file has none. Answers 1.
//   any other code (3 on saves included): 0, so every occurrence is saved.
#pragma once

#include <cstdint>

#include "db/modfile.h"

constexpr uint16_t MODFILE_RELEASE20_LIST = 22600;   // type-3000 text
constexpr const char *MODFILE_RELEASE20_FONT_FACE = "Helv";
constexpr uint16_t MODFILE_RELEASE20_FONT_SIZE = 8;

int16_t modfile_release20_hook(uint16_t code, void *context, const dbfile_hook_args *args);
