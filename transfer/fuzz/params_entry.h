// The entry function of the report parameter file's fuzz target, shared by
// the libFuzzer program (transfer/fuzz/params_fuzz.cpp) and the test that
// replays its corpus (transfer/tests/params): one input is read as a
// parameter file into a fresh record of a model of the full schema; the
// reader must answer read or refused without raising, what it read must
// write again, and no handle may stay live or pinned. A finding aborts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fic.h"
#include "base/mm.h"
#include "db/bd.h"
#include "transfer/rpt_params.h"

namespace rpt_fuzz {

[[noreturn]] inline void finding(const char *what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// Writes the input to path and reads it into a new record of the model
// (its repres_zelmor occurrence in the current instance).
inline int params_input(const std::string &path, const uint8_t *data, size_t size, const bd_value &model,
                        uint32_t instance) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) finding("cannot write the input");
  if (size) std::fwrite(data, 1, size, out);
  std::fclose(out);
  const uint64_t live = mm_stats_get().live_handles, pinned = mm_stats_get().pinned;
  mm_handle h = 0;
  int16_t result = -1;
  err_code code = err_protect([&] {
    rpt_params_create(0, model, instance, RPT_UNIT_INCH, &h);
    fic_ref f = fic_new(path.c_str());
    err_code rc = err_protect([&] { result = rpt_params_read_file(&f, h); });
    fic_free(&f);
    if (rc) err_raise(rc);
    // What was read must write again.
    if (result == 1) {
      fic_ref again = fic_new((path + ".out").c_str());
      err_code wc = err_protect([&] { rpt_params_write(h, &again); });
      fic_free(&again);
      std::remove((path + ".out").c_str());
      if (wc) err_raise(wc);
    }
  });
  if (h) err_protect([&] { rpt_params_clear_texts(h, 1); });
  if (code) finding("the reader raised");
  if (result != 0 && result != 1) finding("the reader answered neither read nor refused");
  if (mm_stats_get().live_handles != live) finding("handles leaked");
  if (mm_stats_get().pinned != pinned) finding("blocks left pinned");
  return 0;
}

}  // namespace rpt_fuzz
