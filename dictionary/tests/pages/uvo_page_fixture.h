// The dictionary pages' fixture: the program's modules and its set-up as
// the editor runs them (the meta-dictionary bound through the
// application's table, the dictionary's rules started), a desktop, one
// data base instance with a project, and the screens opened on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/err.h"
#include "db/bd.h"
#include "model/tests/common/app_fixture.h"
#include "platform/win.h"

namespace uvo_pages {

using namespace app_test;

class UvoPageTest : public AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A schema record of the screens' tables by name (fails the test when
  // missing).
  static uint32_t record(unsigned table, const char *name);
  // Opens a screen's page on the occurrence of its key group; the page's
  // dialog (0 when it did not open).
  HWND open_page(const char *screen, const char *page, const bd_value &occ);

  // Data in the open transaction: a structure and a component.
  bd_value structure(const char *name);
  bd_value component(const bd_value &node, const char *name, uint16_t category, uint16_t sequence = 0);
  bd_value item(const char *name);
  bd_value root_of(const bd_value &s);
  bd_value node_of(const bd_value &c);
  std::string name_of(const bd_value &o);
  int32_t number(const bd_value &o, uint32_t attr);
  // Runs fn in one committed transaction; a raised code fails the test
  // with the pending violations.
  template <class F> void commit(F fn) {
    err_code code = err_protect([&] {
      bd_tx_begin();
      fn();
      bd_tx_end();
    });
    if (code) ADD_FAILURE() << "the transaction raised " << code << violations();
  }
  // Runs fn; a raised code fails the test.
  template <class F> void run(F fn) {
    err_code code = err_protect(fn);
    if (code) ADD_FAILURE() << "raised " << code << violations();
  }
  static std::string violations();

  uint32_t db_ = 0;
  HWND desk_ = 0;
  bd_value project_{};
};

}  // namespace uvo_pages
