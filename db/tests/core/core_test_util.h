// Helpers of the engine core's tests: a fixture with a projet and
// shorthands to create, write, read and inspect occurrences.
#pragma once

#include <string>

#include "db/tests/common/bd_fixture.h"

class core_fixture : public bd_fixture {
 protected:
  void SetUp() override;

  // Inside an open transaction.
  mm_handle create(uint32_t comp);
  bd_value write(mm_handle h, uint32_t attr, bd_value v);  // returns the value record after the write
  void write_null(mm_handle h, uint32_t attr);
  void link(mm_handle h, uint32_t attr, mm_handle target) { write(h, attr, occ(target)); }
  void del(mm_handle h);
  bd_value read(mm_handle h, uint32_t attr);
  // A valid t under projet_ (code text), a valid u under a t.
  mm_handle make_t(const char *code);
  mm_handle make_u(mm_handle t, const char *nom);
  mm_handle make_w(const char *nom, mm_handle parent);

  // Record inspection.
  uint8_t state(mm_handle h, uint32_t attr);
  uint16_t status(mm_handle h);
  std::string text_of(mm_handle h, uint32_t attr);
  std::vector<mm_handle> slot(mm_handle h, uint32_t attr);

  // The snapshot without the log statuses (for states the inversion
  // restores only once: statuses are restored by the double inversion).
  static std::string strip_status(const std::string &s);
  // The violation list as text (code:relation.attribute ...).
  static std::string violations();

  uint32_t T = 0, U = 0, V = 0, W = 0, P = 0;
  mm_handle projet_ = 0;
  uint32_t num_ = 0;
};
