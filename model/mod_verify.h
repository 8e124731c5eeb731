// Verify Integrity: Model > Verify Integrity checks a model against a
// fixed list of method rules and writes the findings to a text file the
// user names. Each rule is a line of a small rule language (LIST 22260:
// title, then text): the formalisms it belongs to, one of seven built-in
// predicates, a concept of the schema, the predicate's arguments and
// conditions in reverse Polish notation over numbered registers the
// predicate fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

constexpr int16_t MOD_VERIFY_DIALOG = 22260;  // DIALOG, and the LIST of rules
constexpr uint16_t MOD_VERIFY_TEXTS = 22261;  // the dialog's and report's texts
constexpr int16_t MOD_VERIFY_MENU = 4608;     // the Formalism popup
enum : int16_t { MOD_VERIFY_GO = 1, MOD_VERIFY_CANCEL = 2, MOD_VERIFY_LIST = 4, MOD_VERIFY_FORMALISM = 5 };

// A register: NULL, or a number (an occurrence gives its concept's number).
struct mod_verify_reg {
  int16_t null = 1;
  uint32_t value = 0;
};
mod_verify_reg mod_verify_number(uint32_t v);
mod_verify_reg mod_verify_occurrence(const bd_value &occ);

// Evaluates a condition from text up to its end or a ";" token; the low 16
// bits of the stack's top. *next (may be null) gets the position after the
// ";" (or the end).
uint16_t mod_verify_condition(const std::vector<mod_verify_reg> &registers, const char *text,
                              size_t *next = nullptr);

// The report form of an occurrence (at most 240 characters): its name,
// identifier or, for a flow in the full form, "\"end 1\" <-> \"end 2\", id name".
std::string mod_verify_display(const bd_value &occ, int16_t full);

// The state of one verification: the model, its context process.
struct mod_verify_context {
  bd_value model, context;
};

// Runs rule k (its title is LIST 22260 entry 2k, its text 2k + 1) on the
// model, writing its findings to the stream.
void mod_verify_rule(stream_record *s, const mod_verify_context *ctx, int16_t k);
// The number of rules of LIST 22260.
int16_t mod_verify_rule_count();

// Model > Verify Integrity: dialog 22260, modal over the desktop.
void mod_verify_run(const bd_value *model);
int16_t mod_verify_dialog(HWND dialog, fm_message *msg);
