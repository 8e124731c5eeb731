// The state of one running import, shared by the reading, the resolution
// and the commit (the import's own files only).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/bd.h"
#include "transfer/xfer_import.h"
#include "transfer/xfer_params.h"

// How the occurrences of one concept are recognised among the existing
// ones: the main key (a key attribute whose connector leads to the owner),
// the owner's link to the concept's occurrences and the further key
// components. A choice key finds its owner link from the chosen concept of
// each occurrence.
struct xfer_transfer_key {
  uint32_t comp = 0;
  uint32_t main = 0;                 // TS key attribute of the owner
  uint32_t owner_link = 0;           // attribute of the owner's concept (0: choice key)
  std::vector<uint32_t> further;     // further components
  bool choice = false;
  bool rg_proc = false;              // twin only in the same diagram
};

struct xfer_import_state {
  mm_handle params = 0;
  xfer_params p;
  stream_record *log = nullptr;
  HWND window = 0, progress = 0, dialog = 0;
  bd_value project, model, represent;
  uint8_t project_key[6] = {}, model_key[6] = {};
  uint32_t c_projet = 0, c_represent = 0, c_repres_zelmor = 0, c_rep_graphique = 0;
  xfer_import_map map;
  // The transferred concepts and their descriptors, in contents order.
  std::vector<xfer_concept> concepts;
  std::vector<std::vector<xfer_descriptor>> descriptors;
  std::unordered_map<uint32_t, int32_t> concept_index;   // COMP -> index in concepts
  std::vector<xfer_transfer_key> keys;
  std::unordered_map<uint32_t, int32_t> key_index;       // COMP -> index in keys
  // Candidates of twin searches: (key entry, owner) pairs already indexed,
  // and the existing occurrences by their key values.
  std::unordered_set<std::string> owners_indexed;
  std::unordered_map<std::string, std::vector<mm_handle>> candidates;
  bool reported = false;                                 // entry 7 and STRING 2113 given
  uint32_t created_count = 0;
};

// Helpers shared by the import's files.
namespace xfer_imp {
bd_value read(mm_handle occ, uint32_t attr);
void write(mm_handle occ, uint32_t attr, bd_value v);
bool alive(mm_handle occ);
void destroy(mm_handle occ);
uint32_t relation_of(mm_handle occ);
// The occurrences linked from owner through attr (a list or a reference).
std::vector<mm_handle> linked(mm_handle owner, uint32_t attr);
mm_handle linked_one(mm_handle owner, uint32_t attr);
// The occurrence a reference attribute designates, stored or link-only (0).
mm_handle ref(mm_handle occ, uint32_t attr);
// The attribute of a relation by name (0 when either is missing).
uint32_t attr_of(uint32_t comp, const char *name);
uint32_t attr_of(const char *comp, const char *name);
bool named(uint32_t comp, const char *name);
// The connector a TS key attribute holds the key of (0: none), and the
// concept that connector leads to (0 for a choice connector).
uint32_t key_connector(uint32_t attr);
uint32_t connector_target(uint32_t conn);
// The concept a choice connector of occ designates, from its choice type.
uint32_t choice_target(mm_handle occ, uint32_t conn);
std::string concept_display(uint32_t comp);
std::string attr_display(uint32_t attr);
// The identifying key of occ as text.
std::string ident_text(mm_handle occ, uint32_t comp);
void pump(xfer_import_state *s);
}  // namespace xfer_imp

// The transfer keys of the transferred concepts.
void xfer_transfer_keys_build(xfer_import_state *s);
// The conversion of external data structures (struct_ext) into the
// project dictionary: {something to do, failed}.
struct xfer_structures_result {
  int16_t todo = 0;
  int16_t failed = 0;
};
xfer_structures_result xfer_structures_update(const bd_value &project);
