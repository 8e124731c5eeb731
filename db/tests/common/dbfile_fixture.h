// Helpers of the data base image tests: a fixture with a scratch
// directory, shorthands to fill the mini data base, and saving and loading
// through files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/fic.h"
#include "db/dbfile.h"
#include "db/tests/common/bd_fixture.h"
#include "db/tests/common/dbfile_image.h"

class dbfile_fixture : public bd_fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Inside an open transaction.
  mm_handle create(uint32_t comp);
  void put(mm_handle h, uint32_t attr, bd_value v);
  void put_bytes(mm_handle h, uint32_t attr, const void *bytes, size_t n);
  void link(mm_handle h, uint32_t attr, mm_handle target) { put(h, attr, occ(target)); }
  bd_value get(mm_handle h, uint32_t attr);

  // A small data base: a projet, two t (every value type, a text shared
  // by three attributes), a u, a v pointing at a t, two w.
  void fill_sample();

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // The current instance's image, through a file.
  std::vector<uint8_t> save_bytes(dbfile_hook hook = nullptr, void *ctx = nullptr);
  // Loads bytes into a new instance, which stays current on success; on
  // failure the new instance is destroyed and the previous one is current
  // again. Returns the load's code.
  err_code load_bytes(const std::vector<uint8_t> &bytes, dbfile_hook hook = nullptr, void *ctx = nullptr);
  void write_file(const std::string &p, const std::vector<uint8_t> &bytes);
  std::vector<uint8_t> read_file(const std::string &p);

  uint32_t T = 0, U = 0, V = 0, W = 0, P = 0;
  std::string dir_;
};
