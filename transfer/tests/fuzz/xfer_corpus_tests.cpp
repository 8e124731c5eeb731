// Every input of the transfer fuzz corpus (transfer/fuzz/corpus/TARGET/)
// run again through the fuzz targets' entry functions, so that a finding,
// once its input is added to the corpus, stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "transfer/fuzz/xfer_fuzz_entries.h"

namespace {

std::vector<std::filesystem::path> corpus(const char *target) {
  std::vector<std::filesystem::path> out;
  std::filesystem::path dir = std::filesystem::path(ZAV_SOURCE_DIR) / "transfer/fuzz/corpus" / target;
  for (auto &e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> bytes_of(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(XferFuzzCorpusTest, EveryInputReplaysWithoutAFinding) {
  struct target {
    const char *name;
    int (*entry)(const uint8_t *, size_t);
  } targets[] = {{"xfer_import", xfer_fuzz::import_input}, {"xfer_params", xfer_fuzz::params_input}};
  for (const target &t : targets) {
    std::vector<std::filesystem::path> files = corpus(t.name);
    EXPECT_FALSE(files.empty()) << t.name;
    for (const auto &p : files) {
      std::vector<uint8_t> b = bytes_of(p);
      EXPECT_EQ(t.entry(b.data(), b.size()), 0) << p;
    }
  }
}
