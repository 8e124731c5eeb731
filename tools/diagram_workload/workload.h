// The diagram workload: a model of N symbols laid out in 40 columns at a
// 9 x 5 cm pitch, each a 4 x 3 cm figure (rounded rectangle, rectangle,
// rectangle in turn) holding its name ("Process i", "Store i", "Entity i")
// as a free text, N - 1 free lines joining each symbol to the next, on a
// sheet of whole letter pages that holds it all. The generator
// zav-diagram-workload writes it as a model file; the diagram benchmark
// builds it in memory and compares the presentation with plain arrays of
// the same shapes.
#pragma once

#include <cstdint>
#include <string>

#include "base/geo.h"
#include "db/bd.h"
#include "presentation/diag.h"

namespace workload {

constexpr int32_t k_columns = 40;
constexpr int32_t k_pitch_x = 9000, k_pitch_y = 5000;    // 1/100 mm
constexpr int32_t k_width = 4000, k_height = 3000;       // a figure
constexpr int32_t k_margin = 1000;                        // left of and above the first
constexpr int32_t k_page_w = 21590, k_page_h = 27940;     // letter

// Symbol i's figure, its name's rectangle (inside the figure), its name
// and its figure category (DIAG_BOX_*).
geo_rect symbol_rect(int32_t i);
geo_rect text_rect(int32_t i);
std::string symbol_name(int32_t i);
uint16_t symbol_category(int32_t i);
// The two points of the line from symbol i to symbol i + 1: from the right
// side's middle to the next one's left side in a row, from the bottom's
// middle to the next one's top from a row's end to the next row.
void line_points(int32_t i, geo_point out[2]);
// The pages across and down that hold n symbols.
void sheet_pages(int32_t n, int32_t out[2]);

// What one diagram shows.
struct diagram_spec {
  int32_t symbols = 1000;
  bool grid = false;         // grid and page breaks shown
  int32_t reduction = 1;     // zoom 1/1, 2/1 ... (world units per unit shown)
  bool fit = false;          // reduced to fit its window before the save (needs start's windows)
  bool placed = false;       // pos holds the window's place
  geo_rect pos{};            // screen world units (fw_get_rect)
};

// Starts the modules the presentation needs (as the program starts them),
// in the deterministic headless mode, with the program's resources and the
// data flow schema; installs the presentation on doc (a copy of the model
// document kind; with active 0 no window opens). Raises what fails.
void start(diag_doc_class *doc, bool active);
// Destroys every model instance and stops what start started.
void stop(diag_doc_class *doc);

// In the open transaction: a project, its model "Model_1" and
// presentation root, the root returned.
bd_value make_model();
// In the open transaction: a diagram of the root numbered number, shown,
// with its pages, grid and page breaks flags, zoom and place as the given
// description says (its grid 1 x 1 cm, not snapping), filled with its symbols,
// none selected; their figures, texts and lines numbered from numbered + 1
// (numbers are unique in a model). The diagram is returned.
bd_value make_diagram(const bd_value &root, uint32_t number, const diagram_spec &spec, uint32_t numbered = 0);

// Writes a new model of the diagrams into path: 0 when written, else a
// message on stderr and 1. The modules must be started.
int write_model_file(const std::string &path, const diagram_spec *diagrams, int count);

}  // namespace workload
