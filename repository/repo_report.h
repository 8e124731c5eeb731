// The update report: every run of the update engine, an update or an
// evaluation, ends with a text report naming the two documents, the match
// method, the date and the elapsed time, the run's options and four
// sections (additions, modifications, deletions, rejections) concept by
// concept; a failed run writes a trailer line instead.
#pragma once

#include <cstdint>
#include <vector>

#include "base/err.h"
#include "base/stream.h"
#include "db/bd_dump.h"
#include "repository/repo_match.h"

struct repo_update_context;
struct repo_report_options;

constexpr err_code REPO_ERR_REPORT_WRITE = 4894;  // a write of the report failed
constexpr err_code REPO_ERR_REPORT_CLOSE = 4898;  // the report's close failed
// The texts of the report (type-2000 list), of an update's and of an
// evaluation's wording.
constexpr uint16_t REPO_LIST_REPORT = 23110;
constexpr uint16_t REPO_LIST_UPDATE = 23101;
constexpr uint16_t REPO_LIST_EVALUATION = 23102;
// The memory message of a cancelled run.
constexpr uint16_t REPO_STRING_NO_MEMORY = 23105;

typedef int16_t (*repo_report_predicate)(const repo_match_entry &entry);
typedef void (*repo_report_writer)(repo_report_options *report, repo_update_context *ctx, const repo_match_entry &entry,
                                   uint16_t indent);

struct repo_report_section {
  repo_report_predicate predicate = nullptr;
  repo_report_writer writer = nullptr;
  uint32_t count = 0;
  std::vector<uint32_t> per_concept;  // one count per concept position
  uint16_t title = 0;                 // entry of list 23110
  uint16_t *detail = nullptr;         // the section's detail flag
  uint16_t empty = 0;                 // entry of list 23110 of an empty section
};

struct repo_report_options {
  uint8_t update = 1;
  uint16_t list = REPO_LIST_UPDATE;
  stream_record stream{};
  char buffer[241] = {};
  uint16_t options_section = 1;            // "Parameters"
  uint16_t details[4] = {1, 1, 1, 1};      // Additions, Modifications, Deletions, Rejections
  uint16_t modification_values = 0;        // "Values" under Modifications
  uint16_t conflict_values = 1;            // "Values in Conflict" under Rejections
  bd_print_ctx *print = nullptr;
  char null_text[64] = {};
  uint16_t open = 0;                       // 1 while the file is open
  repo_report_section sections[5];
  uint16_t concepts = 0;
};

// The sections, the print context (NULL values print "Null") and the
// counts for the number of concepts.
void repo_report_options_init(repo_report_options *report, uint16_t concepts);
void repo_report_options_free(repo_report_options *report);
// Opens the report on a stream the caller opened (a file asked with the
// report's name, or a memory stream in tests); the flag picks the wording.
void repo_report_attach(repo_report_options *report, const stream_record &stream, uint8_t update);
// Opens the file stream: the file dialog proposes "updt_rep.txt" under
// the title "Update Report" or "Evaluation Report"; 1 when it was opened.
int16_t repo_report_open(repo_report_options *report, uint8_t update);
// The Report stage: classification, header, options, the four sections,
// the close (4898 when it fails). out receives the closed stream's result
// through the caller's stream_out (a memory stream's text handle).
void repo_write_update_report(repo_update_context *ctx, stream_out out);
// The trailer of a failed run; never raises.
void repo_report_error(repo_report_options *report, err_code code, uint8_t update);
