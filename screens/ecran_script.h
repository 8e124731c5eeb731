// The script statement ECRAN_TEST (framework/script_run.cpp calls it): a
// check that every screen of the current schema set opens on each of its
// pages, written to the script's report.
#pragma once

#include <cstdint>

#include "framework/script.h"

// For each screen in table order: its name, the first occurrence of its
// group (its key group, else its last group), then for each page its name,
// dialog template and caption once opened on that occurrence, or the
// error that the opening raised. Always 1.
int16_t ecran_test_statement(script_token *tok);
