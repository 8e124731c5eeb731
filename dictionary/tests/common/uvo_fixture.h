// The dictionary's test fixture: the notation's fixture (program
// resources, the data flow schema, the presentation set up, so every
// concept's class procedure got its start request, one instance) with the
// dictionary's class procedures bound through the application's function
// table, a project, and the message boxes recorded and answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/uvo_struct.h"
#include "model/mod_class.h"
#include "notation/tests/common/symb_fixture.h"

namespace uvo_test {

using namespace symb_test;

// The address of a value for a call in the same expression.
inline const bd_value *at(const bd_value &v) { return &v; }

class UvoTest : public SymbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A text value of the attribute's type (its own handle).
  bd_value txt(uint32_t attr, const char *text) { return bd_value_text(type_of(attr), text); }
  bd_value name(const char *text) { return bd_value_text(type_of(uvo_ss.c_nom), text); }
  // A structure of the project made in the open transaction.
  bd_value structure(const char *name_text, const bd_value *project = nullptr);
  // A component added under the node in the open transaction (fails the
  // test when refused).
  bd_value component(const bd_value &node, const char *name_text, uint16_t category, uint16_t sequence = 0);
  bd_value root_of(const bd_value &s) { return get(s, uvo_ss.s_root); }
  bd_value node_of(const bd_value &c) { return get(c, uvo_ss.c_node); }
  // A node's qualified name with 0x7F shown as '|'.
  std::string path(const bd_value &node);
  // A text attribute's text ("NULL" for NULL), long texts too.
  std::string str(const bd_value &occ, uint32_t attr);
  // The pending violations as "code relation attribute; ...".
  std::string violations();
  // Live occurrences of a relation in the current instance.
  int32_t count(uint32_t relation);

  std::vector<std::string> boxes_;  // texts of the boxes shown
  int answer_key_ = 0x0D;           // the key each box is answered with (Return: its default)
  bd_value project_{};
};

}  // namespace uvo_test
