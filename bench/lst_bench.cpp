// Owner-drawn virtual lists: lst_set_count filling an empty list box with
// 10,000 and 100,000 empty items (redraw off, appended at the end), against
// the baseline of a std::vector receiving the same number of elements; the
// time per item stays the same from one size to the other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framework/fw_list.h"
#include "platform/harness.h"
#include "platform/testmode.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

namespace {

LRESULT CALLBACK parent_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProc(h, m, wp, lp);
}

// A parent window with an owner-drawn fixed list without strings (id 10),
// in the deterministic test mode.
struct scene {
  HWND parent = 0;
  scene() {
    pf_test_mode_set(true);
    pf_harness_reset();
    WNDCLASS wc{};
    wc.lpfnWndProc = parent_proc;
    wc.lpszClassName = "BENCHPARENT";
    RegisterClass(&wc);
    parent = CreateWindow("BENCHPARENT", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                          300, 0, 0, 1, nullptr);
    CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED, 10, 10,
                 200, 200, parent, HMENU(10), 1, nullptr);
  }
  ~scene() {
    pf_harness_reset();
    pf_classes_reset();
  }
};

void BM_lst_set_count(benchmark::State &state) {
  const int32_t N = int32_t(state.range(0));
  scene s;
  for (auto _ : state) {
    lst_set_count(s.parent, 10, N);
    state.PauseTiming();
    lst_reset(s.parent, 10);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_lst_set_count)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_vector_baseline(benchmark::State &state) {
  const int32_t N = int32_t(state.range(0));
  for (auto _ : state) {
    std::vector<uint32_t> v;
    for (int32_t i = 0; i < N; ++i) v.push_back(0);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_vector_baseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
