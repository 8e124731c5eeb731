// Benchmark of the file stream: 10^6 short lines through stream_printf
// (message template, class write, fic_write) against fprintf to a FILE of
// the same lines, in the same program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/env.h"
#include "base/fic.h"
#include "base/mm.h"
#include "base/stream.h"
#include "platform/kernel.h"

// Compares the cost of formatting and writing lines through a file stream with that of stdio. Each
// iteration creates, fills and closes one file, so opening and closing are timed too, while
// removing it is not.
const pf_resource_set *zav_app_resources();

namespace {

constexpr int LINES = 1000000;

// The process id in the name keeps two runs at the same time from writing to one file.
std::string scratch_path(const char *name) {
  return std::string(P_tmpdir) + "/zav_bench_" + std::to_string(getpid()) + "_" + name;
}

void BM_stream_printf_file(benchmark::State &state) {
  pf_resources_set(zav_app_resources());
  // Paired with mm_module_term below, since the library may call this function several times.
  mm_module_init();
  env_linebreak_init();
  const std::string path = scratch_path("stream.txt");
  const char *name = "CUSTOMER";
  for (auto _ : state) {
    fic_ref f = fic_new(path.c_str());
    stream_record s{};
    stream_open(&s, STREAM_FILE, FIC_WRITE, stream_file(&f), nullptr);
    for (int i = 0; i < LINES; ++i) stream_printf(&s, "Relation %0: occurrence checked$n", name);
    s.cls->close(&s, stream_out_none());
  }
  std::remove(path.c_str());
  mm_module_term();
  state.SetItemsProcessed(int64_t(state.iterations()) * LINES);
}
BENCHMARK(BM_stream_printf_file)->Unit(benchmark::kMillisecond);

void BM_fprintf_baseline(benchmark::State &state) {
  const std::string path = scratch_path("fprintf.txt");
  const char *name = "CUSTOMER";
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // One line is 37 characters plus "\r\n", so an iteration writes 39,000,000 bytes; binary mode
    // keeps the break as it stands.
    for (int i = 0; i < LINES; ++i) std::fprintf(f, "Relation %s: occurrence checked\r\n", name);
    std::fclose(f);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * LINES);
}
BENCHMARK(BM_fprintf_baseline)->Unit(benchmark::kMillisecond);

}  // namespace
