// The report tests' fixture: the program's resources, the modules the
// reports stand on started as the program starts them, the data flow
// schema loaded and one data base instance selected, with a project, its
// model (represent "Model_1") and the model's root (repres_zelmor). At the
// end every instance is destroyed and every memory handle taken since the
// set-up must have been given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/bd.h"

namespace rpt_test {

uint32_t rel(const char *relation);
uint32_t att(const char *relation, const char *attribute);
uint32_t type_of(uint32_t attribute);
void set(bd_value occ, uint32_t attribute, bd_value v);
// A text value of the attribute's own type.
bd_value text_for(uint32_t attribute, const char *text);

// The whole content of a file, and a file written whole.
std::vector<uint8_t> file_bytes(const std::string &path);
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
// A length-prefixed string's bytes.
std::vector<uint8_t> pstr(const std::string &s);

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A directory of the test's own under the build directory, emptied.
  std::string dir();
  // Inside a transaction: a user-defined field of the project for the
  // concept numbered concept_numero, and its value for an occurrence.
  bd_value user_field(const char *name, uint32_t concept_numero);
  void user_value(bd_value field, bd_value owner, const char *text);

  uint32_t instance_ = 0;
  bd_value project_, represent_, root_;
  uint64_t handles_ = 0;
  bool started_ = false;
  std::string dir_;
};

}  // namespace rpt_test
