// zav-diagram-workload: writes the diagram workload (workload.h) as a model
// file, for the diagram benchmark and the editor's start checks:
//
//   zav-diagram-workload [--symbols N] [--grid] [--zoom R | --fit]
//                        [--pos X0,Y0,X1,Y1] [--diagram ...] FILE
//
// Each --diagram starts the next diagram of the model; the options before
// the first one describe the first diagram. --symbols N gives a diagram N
// symbols (1000 by default), --grid shows its grid and page breaks, --zoom
// R shows it reduced R times, --fit reduced to fit its window (the windows
// are then opened, headless, to find that ratio, and every window's place
// is saved), --pos places its window (the
// window's rectangle in screen world units, 1/100 mm from the screen's
// bottom-left corner). Built with the program, never installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/err.h"
#include "tools/diagram_workload/workload.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zav-diagram-workload [--symbols N] [--grid] [--zoom R | --fit] [--pos X0,Y0,X1,Y1] "
               "[--diagram ...] FILE\n");
  return 2;
}

bool number(const char *s, long lo, long hi, long *out) {
  char *end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<workload::diagram_spec> diagrams(1);
  bool begun = false;  // the current diagram was named or given an option
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!std::strcmp(a, "--diagram")) {
      if (begun) diagrams.emplace_back();
      begun = true;
      continue;
    }
    workload::diagram_spec &d = diagrams.back();
    long v = 0;
    if (a[0] == '-' && a[1] == '-') begun = true;
    if (!std::strcmp(a, "--symbols") && i + 1 < argc) {
      if (!number(argv[++i], 0, 100000, &v)) return usage();
      d.symbols = int32_t(v);
    } else if (!std::strcmp(a, "--grid")) {
      d.grid = true;
    } else if (!std::strcmp(a, "--zoom") && i + 1 < argc) {
      if (!number(argv[++i], 1, 1000, &v)) return usage();
      d.reduction = int32_t(v);
    } else if (!std::strcmp(a, "--fit")) {
      d.fit = true;
    } else if (!std::strcmp(a, "--pos") && i + 1 < argc) {
      long c[4];
      std::string s = argv[++i];
      size_t at = 0;
      for (int k = 0; k < 4; ++k) {
        size_t comma = s.find(',', at);
        std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!number(part.c_str(), -10000000, 10000000, &c[k]) || (k < 3 && comma == std::string::npos))
          return usage();
        at = comma + 1;
      }
      d.placed = true;
      d.pos = geo_rect{int32_t(c[0]), int32_t(c[1]), int32_t(c[2]), int32_t(c[3])};
    } else if (a[0] == '-' || !file.empty()) {
      return usage();
    } else {
      file = a;
    }
  }
  if (file.empty()) return usage();
  diag_doc_class doc{};
  err_init();
  int status = 1;
  err_code code = err_protect([&] {
    // Windows open only to find the fit ratios.
    bool fit = false;
    for (const workload::diagram_spec &d : diagrams) fit = fit || d.fit;
    workload::start(&doc, fit);
    status = workload::write_model_file(file, diagrams.data(), int(diagrams.size()));
  });
  if (code) std::fprintf(stderr, "zav-diagram-workload: error 0x%04X at start\n", unsigned(code));
  workload::stop(&doc);
  err_term();
  return code ? 1 : status;
}
