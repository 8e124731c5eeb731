// Generate Common Items: every data element of the project (kind 0), or
// every characteristic of a component of the user's own categories (kind
// 1), gets a common item of the same name, coded name and alias, with its
// length, decimals, notice and domain, and is linked to it. A name already
// taken either links the source to the existing item or makes a new one
// with an extension (".1", ".2" ...). Each run is one transaction and
// writes a tab-separated report into a file the user names; a report-only
// run rolls its changes back and keeps only the report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/stream.h"
#include "db/bd.h"
#include "framework/fw_message.h"
#include "platform/win.h"

// The kinds of source.
enum : int16_t { UVO_ITEMS_FROM_ELEMENTS = 0, UVO_ITEMS_FROM_CHARACTERISTICS = 1 };

// The dialog's block (the caller's memory).
struct uvo_item_gen_params {
  bd_value project{};
  int16_t kind = UVO_ITEMS_FROM_ELEMENTS;
};

// What the dialog's buttons chose for a run.
struct uvo_item_gen_options {
  bool complete = false;     // every source again, not only those without a common item
  bool link_only = false;    // a name taken links to the existing item instead of a new one
  bool report_only = false;  // the changes are rolled back; only the report stays
};

// The command: dialog 4700 over the desktop frame.
void uvo_common_items(const bd_value *project, int16_t kind);
int16_t uvo_item_gen_dialog(HWND dialog, fm_message *msg);
// Generate: asks for the report file (0 when the user cancels it: the
// dialog stays open), runs the generation under the wait cursor, closes
// the report and says so: 1. The cursor comes back and the report is
// closed however the run ends; an error propagates after that.
int16_t uvo_item_gen_run_command(const uvo_item_gen_params &params, const uvo_item_gen_options &options);

// The generation into an open report: one transaction (rolled back for a
// report-only run, and on any error).
void uvo_item_gen_apply(const uvo_item_gen_params &params, const uvo_item_gen_options &options,
                        stream_record *report);
// The sources of a kind in the project's order.
std::vector<bd_value> uvo_item_gen_sources(const bd_value *project, int16_t kind);
// A source's text in the report: the data element's place in its
// structure ("ORDER/LINE/QTY"), or "component/characteristic".
std::string uvo_item_gen_source_text(const bd_value *source, int16_t kind);

// ---- Uniqueness of a common item's attributes ------------------------------------------

// Whether no common item reached from the owner through the role has the
// attribute equal to the value, compared ignoring case and accents (1 for
// a NULL value). A walk of the owner's link slot: it sees what the running
// transaction created.
int16_t uvo_item_attr_is_free(uint32_t attr, const bd_value *owner, uint32_t role, const bd_value *value);
// The first such occurrence: 1 and out, else 0.
int16_t uvo_find_by_attr(uint32_t attr, const bd_value *owner, uint32_t role, const bd_value *value, bd_value *out);

// The same answers from a map of the folded values, filled once from that
// walk and told of every value the run writes (what a run uses).
class uvo_item_lookup {
 public:
  uvo_item_lookup(const bd_value &owner, uint32_t role, std::vector<uint32_t> attrs);
  bool is_free(uint32_t attr, const std::string &text) const;
  bd_value find(uint32_t attr, const std::string &text) const;
  void note(uint32_t attr, const std::string &text, const bd_value &item);

 private:
  std::unordered_map<uint32_t, std::unordered_map<std::string, bd_value>> first_;
};

// One attribute made unique: its longest text is max_length - 1.
struct uvo_unique_attr {
  uint32_t attr = 0;
  uint16_t max_length = 241;
  std::string extension = ".";
  std::function<bool(const std::string &)> is_free;
};
// The text to write for a value (null: NULL, written as it is): the text
// when it fits and is free; else its first max_length - 1 characters (made
// an identifier: blanks trimmed and collapsed) when free; else the base
// (the text cut to max_length - 3 characters and the extension) with the
// counter 1 to 9999 in place of its tail, the first candidate that is
// free, the one with 9999 when none is. *extended: whether a counter was
// needed.
std::string uvo_item_unique_text(const uvo_unique_attr &rec, const std::string &text, bool *extended);
// Writes the value into the new item through the record: 1 when an
// extension was needed, else 0.
int16_t uvo_item_set_unique(const uvo_unique_attr &rec, const bd_value *value, const bd_value *item);
