// The update report: classification of the match entries, the header, the
// options, the four sections and the trailer of a failed run.
#include "repository/repo_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/chr.h"
#include "base/env.h"
#include "base/txt.h"
#include "base/val.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_progress.h"
#include "repository/repo_document.h"
#include "repository/repo_update.h"

using namespace schema_col;

namespace {

// Entries of list 23110.
enum : uint16_t {
  T_ADDITIONS = 0, T_MODIFICATIONS = 1, T_REJECTIONS = 2, T_DELETIONS = 3, T_SCOPE = 4, T_MATCH_KEYS = 5,
  T_MATCH_SEMANTIC = 6, T_DELETION = 7, T_ADDITION = 8, T_MODIFICATION = 9, T_OPTIONS_PER_CONCEPT = 11,
  T_COMMENTS = 12, T_SOURCE_VALUE = 13, T_TARGET_VALUE = 14, T_IN_CONFLICT = 15, T_YES = 16, T_NO = 17,
  T_FILE_NAME = 18, T_ELAPSED = 19, T_DATE = 20, T_COLON = 21, T_NONE_22 = 22, T_NONE_23 = 23, T_NULL = 24,
  T_NOT_SHOWN = 25, T_NON_FAMILY = 26, T_REPLACE = 27, T_MERGE = 28, T_OPTION = 29, T_REPR_2 = 30,
  T_REPR_1 = 31, T_REPR_0 = 32, T_JOIN = 33, T_ALL = 34, T_SELECTED = 35, T_TRAILER = 36, T_ERROR_NO = 37,
  T_COUNT = 39, T_OCCURRENCE = 40, T_OCCURRENCES = 41,
};
// Entries of list 23101 / 23102.
enum : uint16_t { L_TITLE = 0, L_OPTIONS = 1, L_OLD = 2, L_NEW = 3, L_CANCELED = 4 };

// The buffer takes 240 characters and the terminator, so a list text is bounded to what one write
// of the stream can carry.
std::string entry_text(uint16_t list, uint16_t entry) {
  char buf[241];
  env_table_string(buf, sizeof buf, list, entry);
  return buf;
}
std::string text_of(uint16_t entry) { return entry_text(REPO_LIST_REPORT, entry); }

// ---- Writing primitives ------------------------------------------------------------------------

void put(repo_report_options *r, const std::string &text) {
  // One call writes at most 240 characters; the text goes through "%0" so
  // that its own "%", "$" and "^" are written as they stand.
  for (size_t at = 0; at < text.size() || (at == 0 && text.empty()); at += 240) {
    // A text of 500 characters goes out as parts of 240, 240 and 20. An empty text enters the loop
    // once and leaves at the next test, so nothing is written for it.
    const std::string part = text.substr(at, 240);
    if (part.empty()) return;
    if (stream_printf(&r->stream, "%0", part.c_str()) == STREAM_ERROR) err_raise(REPO_ERR_REPORT_WRITE);
  }
}

// Leaves the line open, so that a caller can continue it, as write_section does with rep_count
// after a title.
void rep_text(repo_report_options *r, const std::string &text, uint16_t indent) { put(r, std::string(indent, ' ') + text); }

// The line end is the stream format's own "$n". It can't go through put, which would write the two
// characters as they stand.
void rep_newlines(repo_report_options *r, int n) {
  for (int i = 0; i < n; ++i)
    if (stream_printf(&r->stream, "$n") == STREAM_ERROR) err_raise(REPO_ERR_REPORT_WRITE);
}

void rep_line(repo_report_options *r, const std::string &text, uint16_t indent) {
  rep_text(r, text, indent);
  rep_newlines(r, 1);
}

// Ends a line begun by rep_text. Only a count of 1 takes the singular word; 0 and 2 both take the
// plural. The number is turned into text first because the list's template is filled with strings.
void rep_count(repo_report_options *r, uint32_t count) {
  char number[16], line[241];
  std::snprintf(number, sizeof number, "%u", unsigned(count));
  const std::string word = text_of(count == 1 ? T_OCCURRENCE : T_OCCURRENCES);
  const std::string tmpl = text_of(T_COUNT);
  txt_format(line, sizeof line, tmpl.c_str(), number, word.c_str());
  rep_line(r, line, 0);
}

std::string upper_first(std::string s) {
  if (!s.empty()) s[0] = char(txt_char_upper(uint8_t(s[0])));
  return s;
}
std::string lower_first(std::string s) {
  // 32 is the distance from a capital to its small letter in the character code, as from 65 "A" to
  // 97 "a". Other characters stay as they are.
  if (!s.empty() && txt_is_class(uint8_t(s[0]), TXT_C_UPPER)) s[0] = char(uint8_t(s[0]) + 32);
  return s;
}
std::string title_case(const char *s) {
  std::string t = s;
  // txt_title changes the text in place, so it works on a writable copy with room for the
  // terminator.
  std::vector<char> buf(t.size() + 1);
  std::memcpy(buf.data(), t.c_str(), t.size() + 1);
  txt_title(buf.data());
  return buf.data();
}

std::string concept_name(const repo_concept_entry *e) {
  char buf[128];
  repo_concept_name(e, buf, sizeof buf);
  return buf;
}

// ---- Printed values -----------------------------------------------------------------------------

std::string printed(repo_report_options *r, uint32_t instance, const bd_value &v, uint32_t attr) {
  mm_handle h = 0;
  // An occurrence handle means something only in its own data base, so that one is made current
  // for the print. repo_in_db restores the previous one even when printing raises.
  repo_in_db(instance, [&] {
    // The print call takes a pointer it could write through, so it gets a copy and the caller's
    // value stays const.
    bd_value x = v;
    h = bd_print_value(r->print, &x, attr);
  });
  if (!h) return "";
  // The text is copied out before the handle is unlocked and freed; the pointer must not be used
  // after that.
  std::string s = static_cast<const char *>(*mm_lock(h, 1));
  mm_unlock(h, 0);
  mm_free(h, 0);
  return s;
}

std::string occurrence_text(repo_report_options *r, uint32_t instance, uint32_t occ) {
  return printed(r, instance, bd_value_occ(occ), 0);
}

// The printed value of one attribute of an occurrence: "..." for a
// descriptor whose value is not shown, nothing for a link or a NULL
// occurrence; old: the value before the target's changes.
std::string attribute_text(repo_report_options *r, uint32_t instance, uint32_t occ, uint32_t attr, bool old) {
  const repo_attr_flag_entry *f = repo_attr_flags(repo_attr_table, attr);
  // This test comes first, so a missing occurrence gives an empty text even for a descriptor that
  // is not shown. An attribute without a flag entry counts as not shown.
  if (!occ) return "";
  if (!f || !(f->flags2 & REPO_AF2_VALUE_SHOWN)) return text_of(T_NOT_SHOWN);
  if (f->flags & REPO_AF_LINK) return "";
  bd_value v;
  repo_in_db(instance, [&] {
    bd_value o = bd_value_occ(occ);
    bd_print_attr_value(&o, attr, &v, old ? 1 : 0);
  });
  // An attribute that refers to a key attribute is printed as that key, otherwise as itself.
  const uint32_t key = sc32(attr, ATTR::pmconn_cle);
  return printed(r, instance, v, key ? key : attr);
}

// ---- Writers -------------------------------------------------------------------------------------

void occurrence_line(repo_report_options *r, repo_update_context *ctx, const repo_match_entry &m, uint16_t indent) {
  // Source and target handles belong to different data bases, so each is paired with its own. The
  // target serves for entries without a source, such as a change met only in the target's log.
  const std::string text = m.source ? occurrence_text(r, ctx->source, m.source) : occurrence_text(r, ctx->target, m.target);
  rep_line(r, text, indent);
}

void modification_writer(repo_report_options *r, repo_update_context *ctx, const repo_match_entry &m, uint16_t indent) {
  occurrence_line(r, ctx, m, indent);
  if (!r->modification_values) return;
  const repo_concept_entry *e = repo_concept_at(&ctx->concepts, m.concept_pos);
  // The detail lines have fixed columns, 15 for the name and 20 for the values, whatever indent
  // was passed for the occurrence.
  const uint16_t a = 15;
  bd_value twin = bd_value_occ(m.target);
  bool logged = false;
  // Asked once for the occurrence and used for each attribute: the state before the changes is
  // requested only when the target's log knows the twin.
  repo_in_db(ctx->target, [&] { logged = bd_occ_is_logged(&twin) != 0; });
  for (uint32_t attr : sc_list(e->comp, COMP::ppmattr)) {
    // Value indexes start at 1 and the change bits at 0: index 1 tests bit 0, index 9 tests bit 8.
    // Index 0 means no value slot and must be skipped before the subtraction, which would wrap.
    const repo_attr_flag_entry *f = repo_attr_flags(repo_attr_table, attr);
    if (!f || !(f->flags2 & REPO_AF2_REPORTED) || !f->value_index || !repo_bits_test(m.changed, f->value_index - 1u))
      continue;
    // Both values come from the target. After an update the logged state is the old value and the
    // current one the new. For an evaluation the two reads are swapped, because the Transfer stage
    // undoes its changes and the current state is again the old one.
    const std::string first = attribute_text(r, ctx->target, m.target, attr, ctx->match.update && logged);
    const std::string second = attribute_text(r, ctx->target, m.target, attr, !ctx->match.update && logged);
    const std::string dots = text_of(T_NOT_SHOWN);
    // Equal printed texts drop the attribute, but only when they show something. Two "..." or two
    // empty texts say nothing about the values, so the change marked in the bits is still listed.
    if (first != dots && second != dots && !first.empty() && !second.empty() && first == second) continue;
    char name[128];
    repo_attr_display_name(attr, name, sizeof name);
    rep_line(r, title_case(name), a);
    rep_line(r, entry_text(r->list, L_OLD) + first, a + 5);
    rep_line(r, entry_text(r->list, L_NEW) + second, a + 5);
  }
}

void deletion_writer(repo_report_options *r, repo_update_context *, const repo_match_entry &m, uint16_t indent) {
  std::string text;
  // The text was printed when the entry was made, so the deleted occurrence is not needed here.
  // The handle stays with the entry: it is unlocked but not freed.
  if (m.extra) {
    text = static_cast<const char *>(*mm_lock(m.extra, 1));
    mm_unlock(m.extra, 0);
  }
  rep_line(r, text, indent);
}

void rejection_writer(repo_report_options *r, repo_update_context *ctx, const repo_match_entry &m, uint16_t indent) {
  occurrence_line(r, ctx, m, indent);
  const repo_concept_entry *e = repo_concept_at(&ctx->concepts, m.concept_pos);
  const uint16_t a = 15;
  // Conflicts take precedence over the reason text. With conflict values switched off, an entry in
  // conflict prints its reason if it has one, else just its occurrence line.
  if (m.conflicts && r->conflict_values) {
    // The union of the conflicting keys' transferred value components.
    std::vector<uint32_t> in_conflict;
    // The conflict mask has 32 bits, so keys from position 32 on can't be marked, and shifting by
    // 32 or more would be undefined.
    for (size_t n = 0; n < e->keys.size() && n < 32; ++n) {
      if (!(m.conflicts & (1u << n))) continue;
      for (uint32_t attr : e->keys[n]->attrs) {
        const repo_attr_flag_entry *f = repo_attr_flags(repo_attr_table, attr);
        if (f && (f->flags & REPO_AF_TRANSFER) && !(f->flags & REPO_AF_LINK)) in_conflict.push_back(attr);
      }
    }
    rep_line(r, text_of(T_IN_CONFLICT), a);
    // Walking the concept's own attribute list gives its order and prints an attribute once even
    // when several conflicting keys contain it.
    for (uint32_t attr : sc_list(e->comp, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = repo_attr_flags(repo_attr_table, attr);
      if (!f || !(f->flags2 & REPO_AF2_REPORTED)) continue;
      if (std::find(in_conflict.begin(), in_conflict.end(), attr) == in_conflict.end()) continue;
      char name[128];
      repo_attr_display_name(attr, name, sizeof name);
      rep_line(r, title_case(name), a + 5);
      rep_line(r, text_of(T_SOURCE_VALUE) + attribute_text(r, ctx->source, m.source, attr, false), a + 10);
      // An addition has no twin to compare with, so only the source value is printed for it.
      if ((m.flags & REPO_MF_DONE) && m.kind != REPO_KIND_ADD)
        rep_line(r, text_of(T_TARGET_VALUE) + attribute_text(r, ctx->target, m.target, attr, false), a + 10);
    }
  } else if (m.reason) {
    rep_line(r, entry_text(REPO_LIST_REASONS, m.reason), a);
  }
}

// ---- Predicates ----------------------------------------------------------------------------------

int16_t is_addition(const repo_match_entry &m) {
  // The four predicates exclude one another: the first three ask for different kinds, additions
  // and modifications also demand no conflict and no reason, and rejections leave out deletions.
  // write_section relies on this, as it tests a single predicate where the classification takes
  // the first that matches.
  return m.kind == REPO_KIND_ADD && !m.conflicts && !m.reason && (m.flags & REPO_MF_ADD) && (m.flags & REPO_MF_DONE);
}
int16_t is_modification(const repo_match_entry &m) {
  // A twin that needed no change also carries the done flag; the test of the change bits keeps it
  // out of the report.
  return m.kind == REPO_KIND_TWIN && !m.conflicts && repo_bits_any(m.changed) && !m.reason &&
         (m.flags & REPO_MF_MODIFY) && (m.flags & REPO_MF_DONE);
}
int16_t is_deletion(const repo_match_entry &m) { return m.kind == REPO_KIND_DELETE && (m.flags & REPO_MF_DELETE); }
int16_t is_rejection(const repo_match_entry &m) {
  // An addition or twin with reason 9, 10 or 11 matches no section, even when it has conflicts. It
  // is counted only in the fifth slot, which is not written.
  return (m.conflicts || m.reason) && (m.flags & REPO_MF_IN_SCOPE) && m.kind != REPO_KIND_DELETE &&
         m.reason != REPO_REASON_NOT_ADDED && m.reason != REPO_REASON_NOT_MODIFIED && m.reason != REPO_REASON_NOT_DELETED;
}

// ---- The stage's parts --------------------------------------------------------------------------

void write_header(repo_update_context *ctx) {
  repo_report_options *r = &ctx->report;
  const std::string title = entry_text(r->list, L_TITLE);
  rep_line(r, title, 10);
  rep_line(r, std::string(title.size(), '='), 10);
  rep_newlines(r, 2);
  const uint8_t mode = ctx->options.mode;
  // Mode 0 takes labels 2 and 5, mode 1 labels 4 and 3, and any other mode labels 4 and 5.
  const uint16_t source_label = mode == 0 ? 2 : 4, target_label = mode == 1 ? 3 : 5;
  const std::string sl = entry_text(REPO_LIST_UPDATE_LABELS, source_label),
                    tl = entry_text(REPO_LIST_UPDATE_LABELS, target_label);
  // Pads both labels to the longer one plus a space so that the names line up: labels of 8 and 12
  // characters give a width of 13, hence 5 spaces and 1.
  const size_t width = (sl.size() > tl.size() ? sl.size() : tl.size()) + 1;
  char name[241];
  repo_document_name(name, ctx->source);
  rep_line(r, sl + std::string(width - sl.size(), ' ') + name, 0);
  repo_document_name(name, ctx->target);
  rep_line(r, tl + std::string(width - tl.size(), ' ') + name, 0);
  rep_newlines(r, 1);
  rep_line(r, text_of(ctx->options.semantic ? T_MATCH_SEMANTIC : T_MATCH_KEYS), 0);
  rep_newlines(r, 1);
  char date[TXT_INSERT_SIZE];
  date_to_str(date, &ctx->options.start);
  rep_line(r, text_of(T_DATE) + text_of(T_COLON) + date, 0);
  rep_newlines(r, 1);
  val_date_time elapsed;
  // Both times must be set in the options before the report is written, since the elapsed time
  // stands in the header.
  repo_elapsed(&elapsed, &ctx->options.start, &ctx->options.end);
  char etext[64];
  repo_elapsed_text(etext, sizeof etext, &elapsed);
  rep_line(r, text_of(T_ELAPSED) + text_of(T_COLON) + etext, 0);
  rep_newlines(r, 1);
}

void write_options(repo_update_context *ctx) {
  repo_report_options *r = &ctx->report;
  const uint8_t mode = ctx->options.mode;
  repo_options_rows_result rows;
  repo_options_rows(&ctx->concepts, mode, &rows);
  rep_line(r, entry_text(r->list, L_OPTIONS), 0);
  rep_newlines(r, 1);
  rep_line(r, text_of(T_SCOPE) + text_of(ctx->match.scope ? T_SELECTED : T_ALL), 5);
  const uint16_t repr = mode == 0 ? T_REPR_0 : mode == 1 ? T_REPR_1 : T_REPR_2;
  rep_line(r, text_of(repr) + text_of(rows.mode_representation ? T_YES : T_NO), 5);
  rep_line(r, text_of(T_NON_FAMILY) + text_of(rows.other_representations ? T_YES : T_NO), 5);
  if (rows.other_representations) rep_line(r, text_of(T_OPTION) + text_of(rows.other_replace ? T_REPLACE : T_MERGE), 10);
  rep_line(r, text_of(T_COMMENTS) + text_of(ctx->options.include_comments ? T_YES : T_NO), 5);
  rep_newlines(r, 1);
  rep_line(r, text_of(T_OPTIONS_PER_CONCEPT), 5);
  rep_newlines(r, 1);
  for (const repo_options_row &row : rows.rows) {
    std::string ops;
    auto join = [&](uint16_t entry) {
      if (!ops.empty()) ops += text_of(T_JOIN);
      ops += text_of(entry);
    };
    if (row.add) join(T_ADDITION);
    if (row.modify) join(T_MODIFICATION);
    // Deletions are listed only for a run over all occurrences. With a selection the operation is
    // left out even if the concept's row enables it.
    if (row.remove && ctx->match.scope == 0) join(T_DELETION);
    // The text follows a colon within the line, hence the small first letter.
    if (ops.empty()) ops = lower_first(text_of(T_NONE_22));
    rep_line(r, upper_first(concept_name(row.entry)) + text_of(T_COLON) + ops, 10);
  }
  rep_newlines(r, 2);
}

void write_section(repo_update_context *ctx, int k) {
  repo_report_options *r = &ctx->report;
  repo_report_section &s = r->sections[k];
  rep_newlines(r, 1);
  rep_text(r, text_of(s.title), 0);
  if (s.count == 0) {
    rep_newlines(r, 2);
    rep_line(r, text_of(s.empty), 5);
    rep_newlines(r, 1);
    return;
  }
  rep_count(r, s.count);
  // The flag is read through the pointer at writing time, so a change made to the details after
  // the initialization still counts.
  const bool detail = s.detail && *s.detail;
  if (!detail) rep_newlines(r, 1);
  // No concept position is negative, so the first entry always prints its concept's heading.
  int previous = -1;
  for (int32_t i = 0, n = repo_match_count(&ctx->match); i < n; ++i) {
    repo_match_entry m = repo_match_at(&ctx->match, i);
    const repo_concept_entry *e = repo_concept_at(&ctx->concepts, m.concept_pos);
    if (!e || !e->reported || !s.predicate(m)) continue;
    progress_call(PROGRESS_STEP, 1);
    // A heading is written whenever the concept changes. This gives one heading per concept only
    // because the entries are in report order, where those of a concept stand together.
    if (int(m.concept_pos) != previous) {
      if (detail) rep_newlines(r, 1);
      rep_text(r, upper_first(concept_name(e)) + text_of(T_COLON), 5);
      // The count precedes the entries, so it must come from the classification pass made before.
      rep_count(r, s.per_concept[m.concept_pos]);
      if (detail) rep_newlines(r, 1);
      previous = m.concept_pos;
    }
    if (detail) s.writer(r, ctx, m, 10);
  }
  rep_newlines(r, 1);
}

}  // namespace

void repo_report_options_init(repo_report_options *r, uint16_t concepts) {
  // Releases the print context of an earlier initialization, so the function can be called again.
  // The pointer must be null or valid on entry.
  repo_report_options_free(r);
  r->open = 0;
  r->concepts = concepts;
  env_table_string(r->null_text, sizeof r->null_text, REPO_LIST_REPORT, T_NULL);
  const uint32_t listed[1] = {schema_relation_by_name("projet")};
  bd_print_ctx_new(&r->print, 0, 1, 1, listed);
  // The print context points into this structure, as do the sections' detail pointers, so the
  // structure must stay in place while they are in use.
  r->print->null_text = r->null_text;
  const repo_report_predicate predicates[4] = {is_addition, is_modification, is_deletion, is_rejection};
  const repo_report_writer writers[4] = {occurrence_line, modification_writer, deletion_writer, rejection_writer};
  // The four arrays share the section index, which is also that of details: deletions are 2 and
  // rejections 3, the reverse of their entry numbers in the list.
  const uint16_t titles[4] = {T_ADDITIONS, T_MODIFICATIONS, T_DELETIONS, T_REJECTIONS};
  const uint16_t empties[4] = {T_NONE_23, T_NONE_22, T_NONE_22, T_NONE_23};
  for (int k = 0; k < 5; ++k) {
    repo_report_section &s = r->sections[k];
    s = repo_report_section();
    s.per_concept.assign(concepts, 0);
    // The fifth section has counts but no predicate or writer; it collects the entries that no
    // section takes.
    if (k == 4) continue;
    s.predicate = predicates[k];
    s.writer = writers[k];
    s.title = titles[k];
    s.detail = &r->details[k];
    s.empty = empties[k];
  }
}

void repo_report_options_free(repo_report_options *r) {
  if (r->print) bd_print_ctx_free(r->print);
  // Clearing the pointer makes a second call harmless.
  r->print = nullptr;
}

void repo_report_attach(repo_report_options *r, const stream_record &stream, uint8_t update) {
  r->update = update;
  r->list = update ? REPO_LIST_UPDATE : REPO_LIST_EVALUATION;
  // The record is copied; from here on the report writes to and closes its own copy.
  r->stream = stream;
  r->open = 1;
}

int16_t repo_report_open(repo_report_options *r, uint8_t update) {
  r->update = update;
  // The list must be chosen before the title is read from it, as it decides between the update's
  // and the evaluation's wording.
  r->list = update ? REPO_LIST_UPDATE : REPO_LIST_EVALUATION;
  const std::string name = text_of(T_FILE_NAME), title = entry_text(r->list, L_TITLE);
  const int16_t result = stream_open(&r->stream, STREAM_FILE, uint16_t(0x3001), stream_default_name(name.c_str()), title.c_str());
  // With any other result the flag stays 0, and repo_report_error then writes nothing.
  r->open = result == STREAM_DONE ? 1 : 0;
  return r->open;
}

void repo_write_update_report(repo_update_context *ctx, stream_out out) {
  repo_report_options *r = &ctx->report;
  for (repo_report_section &s : r->sections) {
    s.count = 0;
    // Sized anew from the concept table, since the entries' concept positions index this vector
    // directly.
    s.per_concept.assign(ctx->concepts.entries.size(), 0);
  }
  for (int32_t i = 0, n = repo_match_count(&ctx->match); i < n; ++i) {
    repo_match_entry m = repo_match_at(&ctx->match, i);
    const repo_concept_entry *e = repo_concept_at(&ctx->concepts, m.concept_pos);
    if (!e || !e->reported) continue;
    // When no predicate matches, k ends at 4, the index of the fifth section, so the counting
    // below stays within the array.
    int k = 0;
    while (k < 4 && !r->sections[k].predicate(m)) ++k;
    r->sections[k].count++;
    r->sections[k].per_concept[m.concept_pos]++;
  }
  write_header(ctx);
  uint32_t total = 0;
  // The fifth section is left out: write_section makes one progress step for each entry it
  // reports, and those add up to this total.
  for (int k = 0; k < 4; ++k) total += r->sections[k].count;
  progress_call(PROGRESS_BEGIN, total, repo_step_granularity(total));
  // The sections need this order for their concept headings. The counts above don't depend on it.
  repo_match_order(&ctx->match, REPO_ORDER_REPORT);
  if (r->options_section) write_options(ctx);
  for (int k = 0; k < 4; ++k) write_section(ctx, k);
  progress_call(PROGRESS_END);
  // Cleared before the close, so that an error raised by a failing close doesn't lead
  // repo_report_error to write a trailer to this stream.
  r->open = 0;
  const int16_t closed = r->stream.cls->close(&r->stream, out);
  if (closed == STREAM_ERROR) err_raise(REPO_ERR_REPORT_CLOSE);
}

void repo_report_error(repo_report_options *r, err_code code, uint8_t update) {
  // Codes whose high byte is 0x0C, such as 0x0C05, leave no trailer, nor does a report that isn't
  // open.
  if ((uint16_t(code) >> 8) == 0x0C || !r->open) return;
  // A failing write raises, and the protection swallows it here, so the trailer can't replace the
  // error that ended the run.
  const err_code ignored = err_protect([&] {
    const uint16_t list = update ? REPO_LIST_UPDATE : REPO_LIST_EVALUATION;
    rep_newlines(r, 1);
    rep_text(r, text_of(T_TRAILER), 0);
    if (code == PROGRESS_ERR_CANCELLED) {
      rep_line(r, entry_text(list, L_CANCELED), 0);
    } else if (code == 0x0402 || code == 0x0403 || code == 0x0407) {
      char text[241];
      env_load_string(text, sizeof text, REPO_STRING_NO_MEMORY);
      rep_line(r, text, 0);
    } else {
      // Other errors add their number in two parts to the canceled text, on the same line: code
      // 0x1317 gives 19 and 23.
      rep_text(r, entry_text(list, L_CANCELED), 0);
      char high[8], low[8], line[241];
      std::snprintf(high, sizeof high, "%u", unsigned(uint16_t(code) >> 8));
      std::snprintf(low, sizeof low, "%u", unsigned(uint16_t(code) & 0xFF));
      const std::string tmpl = text_of(T_ERROR_NO);
      txt_format(line, sizeof line, tmpl.c_str(), high, low);
      rep_line(r, line, 1);
    }
  });
  (void)ignored;
}
