// Helpers of the transfer tests: a fixture over the report tests' model
// (project, represent, repres_zelmor) that records every message box,
// records kept and freed, and contents trimmed to named concepts and
// descriptors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/fic.h"
#include "base/tab.h"
#include "db/modfile.h"
#include "framework/fw_shell.h"
#include "transfer/tests/common/rpt_fixture.h"
#include "transfer/xfer_params.h"

namespace xfer_test {

extern std::vector<std::string> boxes;

// Bytes from a text of two-digit hexadecimal numbers and "quoted" texts.
std::vector<uint8_t> bytes_of(const std::string &spec);
std::string hex(const std::vector<uint8_t> &b);

// Keeps only the named concepts, each with only the named descriptors (in
// the given order); an empty descriptor list keeps them all.
using concept_spec = std::pair<std::string, std::vector<std::string>>;
void keep_only(mm_handle h, const std::vector<concept_spec> &spec);
// The entry of a concept, and of one of its descriptors, by name.
xfer_concept concept_of(mm_handle h, const char *comp, int32_t *at = nullptr);
xfer_descriptor descriptor_of(mm_handle h, const char *comp, const char *attr, int32_t *at = nullptr);
void put_descriptor(mm_handle h, const char *comp, const xfer_descriptor &d);
void put_concept(mm_handle h, const xfer_concept &c);
// Creates an occurrence of the model (root) with the values given as
// texts (numbers for number types) in one transaction; a violation fails
// the test.
using values = std::vector<std::pair<const char *, std::string>>;
bd_value add_occurrence(const bd_value &root, const char *relation, const values &vs);
// Replaces a text handle of the record or an entry.
void set_text(mm_handle *slot, const std::string &s);

class XferTest : public rpt_test::ReportTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  mm_handle make();
  std::string path(const std::string &name) { return dir() + "/" + name; }
  std::vector<mm_handle> records_;
};

}  // namespace xfer_test
