// A model made through the engine for the presentation's tests: project,
// represent, presentation root and diagrams, representations made with the
// creation programs, and short readers and writers of attributes by their
// presentation slot.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/geo.h"
#include "db/bd.h"
#include "presentation/tests/common/diag_fixture.h"

namespace diag_test {

// Reads and writes by list-9999 slot (DIAG_A_...).
bd_value slot_get(const bd_value &occ, int slot);
void slot_set(const bd_value &occ, int slot, bd_value v);
bd_value slot_rect(int slot, const geo_rect &r);
geo_rect rect_of(const bd_value &v);
int16_t flag_of(const bd_value &v);
bd_value bool_value(bool b);

// A fixture with the presentation installed on a desktop and one instance
// selected.
class ModelTest : public DiagTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Project, represent, root (est_diagramme TRUE) and one diagram, in a
  // transaction of their own (nested in an open one, or committed);
  // est_montre as given.
  bd_value make_model(bool shown);
  // Another diagram of the same root, numbered.
  bd_value make_diagram(bool shown);
  // A figure of the category with its representation on the diagram.
  bd_value make_figure(const bd_value &diagram, const geo_rect &r, uint16_t category, bd_value *role = nullptr);
  // A free text with its representation.
  bd_value make_text(const bd_value &diagram, const geo_rect &r, const char *text, bd_value *role = nullptr);
  // Commits what the test made; fails the test on an error.
  void commit();

  HWND desk_ = 0;
  uint32_t instance_ = 0;
  bd_value project_, represent_, root_;
  uint32_t diagrams_ = 0;
};

}  // namespace diag_test
