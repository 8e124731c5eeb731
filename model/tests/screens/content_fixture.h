// The screens' content on a fixture model: the program's modules, the data
// flow schema bound by the application's function-number table, a data
// base instance holding one occurrence of every concept (its texts, its
// mandatory values and every reference and choice linked to the first
// occurrence of its target, a concept's own hierarchy left unlinked), and a
// desktop that the screens open on.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db/bd.h"
#include "model/tests/common/app_fixture.h"

namespace app_test {

class ContentTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The schema's screen records.
  static std::vector<uint32_t> screens();
  static std::string name_of(uint32_t record, unsigned table);
  // A screen's key group (its `primaire` group).
  static uint32_t key_group(uint32_t screen);
  // Opens a screen at a page on its key concept's fixture occurrence and
  // pumps; 0 when the opening raised an error (reported).
  mm_handle open_page(uint32_t screen, uint32_t page);
  // The dialog of a page of an open instance (0 when not open).
  static HWND dialog_of(mm_handle h, uint32_t page);
  // Closes every open page of an instance and pumps.
  static void close_all(mm_handle h);
  // A further occurrence of a relation (its key's texts and mandatory
  // values set as the fixture's own), made and linked from the fixture
  // occurrence of from through its reference attr in one transaction; 0
  // when the data base refused it (reported).
  mm_handle link_new(uint32_t from, uint32_t attr);

  // Set by a derived fixture's constructor: the schema loads with the
  // application's screen-engine load hook, which rebinds the substructure's
  // choice as a popup of its coded values.
  bool bind_choice_field_ = false;
  uint32_t db_ = 0;
  HWND desk_ = 0;
  std::map<uint32_t, mm_handle> first_;  // concept -> its occurrence
};

}  // namespace app_test
