// Key-sequence hot keys. A client registers one entry: a callback and up to
// eight key sequences, optionally behind an arming prefix that must have
// been typed once before the other sequences act. The desktop's handler
// hands every FM_CAR and FM_CTRL it gets to hotkey_feed and answers its
// result (nonzero: the keystroke was consumed).
//
// A sequence text is a run of pairs, one per keystroke: a modifier digit
// "0".."7" (the etat word: 1 Shift, 2 Ctrl, 4 Alt), then the key character
// (the car of an FM_CAR, the virtual key of an FM_CTRL). Registration keeps
// converted copies: Shift with a lower-case letter gives its upper case,
// then Ctrl turns a letter into its control code (lower - 0x60, upper -
// 0x40), so "2P" and "3P" both end with 0x10. A last odd character is
// ignored.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "framework/fw_message.h"

// Too many sequence texts in one registration.
constexpr int16_t HOTKEY_ERR_TOO_MANY = 0x2323;

typedef void (*hotkey_callback)(int16_t sequence);

// Appends an entry: group (stored, never read), callback, prefix or null,
// then the sequences (numbered 1, 2 ... in list order; the list also ends at
// its first null). More than eight sequences raise 0x2323 and append
// nothing. Returns the entry count. Entries are matched in registration
// order and never removed.
int32_t hotkey_register(const char *group, hotkey_callback callback, const char *prefix,
                        std::initializer_list<const char *> sequences);

// Feeds one keystroke (FM_CAR or FM_CTRL): 1 when it advanced an arming
// prefix or completed a sequence (its callback was called), else 0.
int16_t hotkey_feed(const fm_message *msg);

// Frees the table and the copies (the framework's stop).
void hotkey_term();
