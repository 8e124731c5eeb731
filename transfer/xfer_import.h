// Import of transfer files: the Import command of the Import-Export window
// and the headless body it shares with the tests and the fuzz target. The
// body reads the file (or one file per concept) under the transfer
// parameters that wrote it, creates one occurrence per accepted record,
// recognises existing occurrences by their transfer keys (twins are
// updated, the created copies dropped), rebuilds every link from the keys
// read, applies the application's rules, converts external data
// structures into the dictionary, commits, and reports in the Transfer
// Log.
//
// The whole body runs in one transaction: an import that fails (an invalid
// file, Cancel, an error of the reading, the resolution or the commit)
// rolls back and leaves the data base as it was. Transfer files are
// outside input: a field is converted by its type's from-text only, never
// into a connector, a handle or a length beyond its bytes; connectors are
// set only from the keys.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mm.h"
#include "base/stream.h"
#include "db/bd.h"
#include "platform/win.h"

// 1 while a transfer file is being imported: representations placed
// outside the drawing make it grow by pages instead of being moved inside,
// flows get no labels until the import has committed, and the model's own
// explosion rule leaves the exploding to the import's rules.
extern int16_t xfer_import_active;
// Set when an error escaped the reading or the resolution, or when the
// dictionary update failed.
extern int16_t xfer_import_failed;

// Messages of the import.
constexpr uint16_t XFER_STR_BAD_SEPARATORS = 2104;
constexpr uint16_t XFER_STR_MISSING_MANDATORY = 2105;
constexpr uint16_t XFER_STR_IMPORT_ABORTED = 2106;
constexpr uint16_t XFER_STR_LOG_ABORTED = 2109;
constexpr uint16_t XFER_STR_LOG_USER_ABORT = 2111;
constexpr uint16_t XFER_STR_UNRESOLVED = 2113;
constexpr uint16_t XFER_STR_REJECTED = 2114;
constexpr uint16_t XFER_STR_BAD_LENGTH = 2117;
constexpr uint16_t XFER_STR_NO_MEMORY = 2120;
constexpr uint16_t XFER_STR_INVALID_FILE = 2130;
constexpr uint16_t XFER_LIST_LOG = 2050;
constexpr uint16_t XFER_LIST_RULES_LOG = 22999;
constexpr int16_t XFER_DIALOG_RESOLVING = 2050;
constexpr int16_t XFER_DIALOG_UPDATING = 2060;

// ---- The map of created occurrences ------------------------------------------------

// Statuses of a map entry; they only move forward (0 to 2, 3 or 6; 2 to
// 4; 3 to 5 or 6).
enum : uint8_t {
  XFER_MAP_OPEN = 0,       // not resolved yet
  XFER_MAP_TWIN = 2,       // stands for an existing occurrence
  XFER_MAP_NEW = 3,        // kept as a new occurrence
  XFER_MAP_MERGED = 4,     // merged into its twin (the created one goes)
  XFER_MAP_KEPT = 5,       // kept, every mandatory reference resolved
  XFER_MAP_FAILED = 6,     // kept but a mandatory reference failed, or a conflict
};

struct xfer_map_entry {
  uint8_t file_key[6] = {};   // the key the occurrence had in the file
  uint8_t key[6] = {};        // the key of the occurrence it stands for
  mm_handle created = 0;      // occurrence created by the import
  mm_handle stands = 0;       // occurrence it stands for
  uint32_t comp = 0;          // concept of the created occurrence
  uint8_t status = XFER_MAP_OPEN;
};

// Entries 0 and 1 stand for the current project and model (status 5)
// until the file's own project and model records replace them. The index
// finds, per concept and file key, the first entry with that key.
struct xfer_import_map {
  std::vector<xfer_map_entry> entries;
  std::unordered_map<std::string, int32_t> index;
};

// The index of the first entry of the concept holding that file key, -1.
int32_t xfer_map_find(const xfer_import_map &map, uint32_t comp, const uint8_t *file_key);
// The key as text: 19 digits when its first 16 bits are not 0, else the
// decimal of its last 32 bits.
std::string xfer_key_text(const uint8_t *key);

// ---- The body ----------------------------------------------------------------------------

// What an import body ended with.
enum : int16_t {
  XFER_IMPORT_DONE = 0,       // committed
  XFER_IMPORT_REJECTED = 1,   // committed; the application's rules rejected some occurrences
  XFER_IMPORT_ROLLED_BACK = 2,  // nothing of it remains
};

// The import body (the Import command after its checks and choices):
// params with model and project filled and the model's data base current;
// file the chosen import file (in one-file-per-concept mode its name gives
// the concepts' files); log an open stream for the Transfer Log (closed by
// the caller); window the Import-Export window whose dialogs 2040, 2050
// and 2060 show the progress, or 0 for none. Messages go through the
// message boxes (which tests answer).
int16_t xfer_import_body(mm_handle params, fic_ref *file, stream_record *log, HWND window);

// The checks that come before any file is chosen: 1 to go on, 0 after a
// message (nothing to import, a missing mandatory descriptor, an invalid
// separator or field length).
int16_t xfer_import_check(mm_handle params);

// The Import command of the window hwnd.
void xfer_import(HWND hwnd);

// Called where the import lets its dialog take its messages (after each
// record and concept, every 21st entry of the resolution, at the update),
// with the dialog showing (0 without a window). Null: the dialog takes
// its messages (Cancel sets xfer_abort). Tests look at the dialog here.
extern void (*xfer_import_pump)(HWND dialog);

// ---- The parts of the body (transfer/xfer_resolve.cpp, xfer_commit.cpp) ----------------

struct xfer_import_state;
// Resolution of keys and links: twins found and merged, links set from
// keys, what cannot be resolved deleted and logged.
void xfer_resolve(xfer_import_state *s);
// The dictionary update and the commit: 1 failed, 2 done with rejections,
// 3 done.
int16_t xfer_dictionary_update(xfer_import_state *s);
// Writes one Transfer Log line (list 2050 entry) and the line break.
void xfer_log_line(xfer_import_state *s, uint16_t entry, const std::string &a0 = std::string(),
                   const std::string &a1 = std::string());
void xfer_log_write(xfer_import_state *s, const std::string &text);
