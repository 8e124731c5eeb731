// Internals shared by the engine core (db/bd_core.cpp) and the log walk
// (db/bd_walk.cpp): schema reading helpers for occurrence records, the
// record locks the engine holds while a handler runs, and the pieces of the
// write algorithm that the inversion reuses.
#pragma once

#include <cstdint>
#include <vector>

#include "db/bd.h"

namespace bd_core {

// Type codes (TYPE.define) the core tests for.
constexpr uint16_t DEF_CONN_1 = 10;
constexpr uint16_t DEF_ROLE = 25;
constexpr uint16_t DEF_CHOIX = 28;
constexpr uint16_t DEF_TS = 31;

inline uint32_t attr_type(uint32_t attr) { return sc32(attr, schema_col::ATTR::pmtype); }
inline uint16_t attr_seq(uint32_t attr) { return sc16(attr, schema_col::ATTR::sequence); }
inline uint16_t attr_off(uint32_t attr) { return sc16(attr, schema_col::ATTR::offset); }
inline uint16_t type_define(uint32_t type) { return type ? sc16(type, schema_col::TYPE::define) : 0; }
inline bool type_is_handle(uint32_t type) { return type && sc16(type, schema_col::TYPE::is_handle) != 0; }
inline bool type_is_compose(uint32_t type) { return type && sc16(type, schema_col::TYPE::is_compose) != 0; }
// Bytes of a value of the type in a value area.
inline uint16_t type_width(uint32_t type) {
  if (!type) return 0;
  if (sc16(type, schema_col::TYPE::is_connecteur)) return 4;
  uint16_t l = sc16(type, schema_col::TYPE::longueur);
  return l > 16 ? 16 : l;
}
inline uint16_t comp_ld(uint32_t comp) { return sc16(comp, schema_col::COMP::longueur_data); }

// The record's relation and status words.
inline uint32_t rec_comp(const uint8_t *rec) { return bd_rd32(rec, BD_REC_RELATION); }
inline uint16_t rec_status(const uint8_t *rec) { return bd_rd16(rec, BD_REC_STATUS); }

// Locks the engine holds on occurrence records while it works on them.
// Each lock pins its record; the log reset, which frees deleted records
// whatever locks they hold, voids the entries of the records it frees, so
// that a guard unwound by an error after a rollback does not unlock a
// freed handle.
extern std::vector<mm_handle> held_locks;
void held_locks_forget(mm_handle h);

class rec_pin {
 public:
  explicit rec_pin(mm_handle h);
  ~rec_pin();
  rec_pin(const rec_pin &) = delete;
  rec_pin &operator=(const rec_pin &) = delete;
  uint8_t *p;                 // the pinned record
  mm_handle h;
 private:
  size_t idx_;
};

// Restarts the open attribute iteration of the walk (the delete and write
// handlers call it when they change the walk's current occurrence); false
// when the walk does not restart (the after-commit notification's walk).
bool walk_attrs_restart();

// Reference maintenance of a stored reference attribute of occurrence o
// (relation comp): unlinks o from old's partner slot and links it to new's
// (0 = none); inside a transaction, when companions is set, also writes the
// companion attributes (the inversion restores those by itself).
void ref_maintain(mm_handle o, uint32_t comp, uint32_t attr, mm_handle old_h, mm_handle new_h,
                  bool companions = true);

// ---- Changes made while the after-commit notification runs --------------
// Hook 33 (after a commit, an undo or a redo) may call watchers that change
// the data base. Their changes join the log being notified (so that one
// undo step covers the user's transaction and what its watchers wrote), a
// transaction begun then does not forget that log, and the notification
// walk delivers those changes in batches after the log (db/bd_walk.cpp).

// Hook 33 calls under way.
extern int notify_depth;
// State-byte bit: written during the notification, not delivered since.
constexpr uint8_t ST_FOLLOWUP = 0x40;
// The next walk begun outside the commit phase is the notification's.
void walk_notify_expect();
// The notification is over: its walk, batches and queue are let go.
void walk_notify_done();
// Queues a change of h for the notification walk's batches; occ_event when
// its log status changed (created, first logged, deleted).
void walk_followup_note(mm_handle h, bool occ_event);
// Saves the walk under way (its occurrence stays pinned) and clears it;
// walk_pop drops the walk then active and restores the saved one.
void walk_push();
void walk_pop();
// The log is forgotten: saved walks let their occurrences go.
void walk_stack_release();
size_t walk_stack_size();
// Moves the key indexes of h, a logged occurrence filed under its current
// values, back to its log-start values (the state a commit files from).
void unfile_one(mm_handle h);
// Files the given occurrences into the key indexes (each once).
void file_records(const std::vector<mm_handle> &records);

// The compound attribute of a component (0 when none).
inline uint32_t attr_compound(uint32_t attr) { return sc32(attr, schema_col::ATTR::pmcomposante); }

}  // namespace bd_core
