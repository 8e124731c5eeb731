// Tables and their iterators against a plain std::vector oracle: the same
// random operations (fixed seed) on both, for several chunkings that put
// chunk boundaries everywhere, with and without the memory manager's stress
// setting. Open iterators must return exactly the elements the table held
// when they were opened, whatever the loop does to the table meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "base/tab_impl.h"
#include "tab_fixture.h"

namespace {

struct model_config {
  uint16_t es, per_chunk, growth;
  int ops;
  int max_insert;
  size_t max_count;  // inserts stop short of this many elements (0: no limit)
};

// Elements compare on their first byte in sorts and searches, so that many
// are equal and stability shows.
int16_t cmp_first(const void *a, const void *b) {
  return int16_t(*static_cast<const uint8_t *>(a) - *static_cast<const uint8_t *>(b));
}

class oracle_run {
 public:
  oracle_run(const model_config &c, uint32_t seed) : c_(c), es_(c.es), rng_(seed) {
    tab_create(&t_, 0, c.es, c.per_chunk, c.growth);
  }

  ~oracle_run() {
    for (auto &i : iters_) close(i);
    tab_destroy(t_);
  }

  void run() {
      for (step_ = 0; step_ < c_.ops && !::testing::Test::HasFailure(); ++step_) {
      int op = pick(0, 99);
      if (op < 28) insert();
      else if (op < 46) erase();
      else if (op < 54) write();
      else if (op < 58) find();
      else if (op < 60) remove_value();
      else if (op < 61) fill();
      else if (op < 64) sort_and_search();
      else if (op < 66) copy_compare();
      else if (op < 70) open_iter();
      else if (op < 86) step_iters();
      else if (op < 89) close_one();
      else if (op < 90) destroy_and_rebuild();
      else check_all();
      check_storage();
    }
    check_all();
  }

 private:
  struct open_iter_t {
    tab_iter it;
    std::vector<uint8_t> snap;  // the table when opened
    bool back;
    size_t done = 0;            // elements returned so far
    bool on_current;            // opened on the table that exists now
    uint8_t buf[16];
  };

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  size_t n() const { return model_.size() / es_; }
  std::string where() const { return "step " + std::to_string(step_); }

  std::vector<uint8_t> make(int count) {
    std::vector<uint8_t> v(size_t(count) * es_);
    for (auto &b : v) b = uint8_t(pick(0, 255));
    // A small first byte: many equal sort keys.
    for (int i = 0; i < count; ++i) v[size_t(i) * es_] = uint8_t(pick(0, 7));
    return v;
  }

  void insert() {
    int count = pick(0, c_.max_insert);
    if (c_.max_count && n() + size_t(count) > c_.max_count) return;
    int pos = pick(-1, int(n()) + 2);
    bool with_src = pick(0, 4) != 0;
    std::vector<uint8_t> v = make(count);
    int32_t r = tab_insert(t_, pos, with_src ? v.data() : nullptr, count);
    size_t p = pos < 0 || size_t(pos) > n() ? n() : size_t(pos);
    if (!with_src && count > 0) tab_write(t_, int32_t(p), v.data(), count);
    model_.insert(model_.begin() + long(p * es_), v.begin(), v.end());
    ASSERT_EQ(size_t(r), n()) << where();
  }

  void erase() {
    if (n() == 0) return;
    int kind = pick(0, 3);
    int32_t first, count;
    size_t f, k;
    if (kind == 0) {
      first = -1, count = 1, f = n() - 1, k = 1;
    } else if (kind == 1) {
      f = size_t(pick(0, int(n()) - 1));
      first = int32_t(f), count = -1, k = n() - f;
    } else {
      f = size_t(pick(0, int(n()) - 1));
      k = size_t(pick(0, std::min<int>(int(n() - f), c_.max_insert)));
      first = int32_t(f), count = int32_t(k);
    }
    int32_t r = tab_delete(t_, first, count);
    model_.erase(model_.begin() + long(f * es_), model_.begin() + long((f + k) * es_));
    ASSERT_EQ(size_t(r), n()) << where();
  }

  void write() {
    if (n() == 0) return;
    size_t f = size_t(pick(0, int(n()) - 1));
    int count = pick(1, int(n() - f));
    std::vector<uint8_t> v = make(count);
    tab_write(t_, int32_t(f), v.data(), count);
    std::copy(v.begin(), v.end(), model_.begin() + long(f * es_));
  }

  void find() {
    // An element that is there (or a fresh one that may not be), and a
    // field search from a random start.
    std::vector<uint8_t> key = n() && pick(0, 1) ? elem(size_t(pick(0, int(n()) - 1))) : make(1);
    int32_t got = -7;
    bool found = tab_find(t_, key.data(), &got);
    size_t want = first_match(0, 0, es_, key.data());
    ASSERT_EQ(found, want < n()) << where();
    if (found) {
      ASSERT_EQ(size_t(got), want) << where();
    }

    uint16_t off = uint16_t(pick(0, es_ - 1));
    uint16_t ks = uint16_t(pick(1, es_ - off));
    int start = pick(0, int(n()) + 1);
    got = -7;
    found = tab_find_field(t_, key.data() + off, &got, start, off, ks);
    want = first_match(size_t(start), off, ks, key.data() + off);
    ASSERT_EQ(found, want < n()) << where();
    if (found) {
      ASSERT_EQ(size_t(got), want) << where();
    }
  }

  void remove_value() {
    std::vector<uint8_t> key = n() && pick(0, 1) ? elem(size_t(pick(0, int(n()) - 1))) : make(1);
    size_t at = first_match(0, 0, es_, key.data());
    int32_t r = tab_remove_value(t_, key.data());
    if (at < n()) model_.erase(model_.begin() + long(at * es_), model_.begin() + long((at + 1) * es_));
    ASSERT_EQ(size_t(r), n()) << where();
  }

  void fill() {
    uint8_t b = uint8_t(pick(0, 255));
    tab_fill(t_, b);
    std::fill(model_.begin(), model_.end(), b);
  }

  void sort_and_search() {
    tab_sort(t_, cmp_first);
    std::vector<size_t> idx(n());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return model_[a * es_] < model_[b * es_]; });
    std::vector<uint8_t> sorted;
    for (size_t i : idx) sorted.insert(sorted.end(), model_.begin() + long(i * es_), model_.begin() + long((i + 1) * es_));
    model_ = sorted;
    check_all();
    for (uint8_t key = 0; key <= 8; ++key) {
      int32_t got = -7;
      bool eq = tab_bsearch(t_, &key, cmp_first, &got);
      size_t want = 0;
      while (want < n() && model_[want * es_] < key) ++want;
      ASSERT_EQ(size_t(got), want) << where() << " key " << int(key);
      ASSERT_EQ(eq, want < n() && model_[want * es_] == key) << where();
    }
  }

  void copy_compare() {
    mm_handle c;
    tab_copy(&c, t_);
    ASSERT_EQ(read_all(c), model_) << where();
    // Changing the copy leaves the table alone.
    if (tab_count(c) > 0) tab_fill(c, 0xEE);
    tab_insert(c, 0, nullptr, 3);
    tab_destroy(c);
    ASSERT_EQ(read_all(t_), model_) << where();
  }

  void open_iter() {
    if (iters_.size() >= 4) return;
    iters_.emplace_back();
    open_iter_t &i = iters_.back();
    i.back = pick(0, 1);
    i.snap = model_;
    i.on_current = true;
    if (i.back)
      tab_riter_open(&i.it, t_, i.buf);
    else
      tab_iter_open(&i.it, t_, i.buf);
  }

  void step_iters() {
    for (auto &i : iters_) {
      int steps = pick(0, 3 * c_.per_chunk + 3);
      for (int s = 0; s < steps; ++s) {
        bool got = i.back ? tab_riter_next(&i.it) : tab_iter_next(&i.it);
        size_t total = i.snap.size() / es_;
        if (i.done == total) {
          ASSERT_FALSE(got) << where();
          break;
        }
        ASSERT_TRUE(got) << where();
        size_t at = i.back ? total - 1 - i.done : i.done;
        ASSERT_EQ(0, std::memcmp(i.buf, i.snap.data() + at * es_, es_)) << where() << " element " << at;
        ++i.done;
      }
    }
  }

  void close(open_iter_t &i) {
    if (i.back)
      tab_riter_close(&i.it);
    else
      tab_iter_close(&i.it);
  }

  void close_one() {
    if (iters_.empty()) return;
    auto it = iters_.begin();
    std::advance(it, pick(0, int(iters_.size()) - 1));
    close(*it);
    iters_.erase(it);
  }

  // The table is destroyed under its open iterators and made again: they
  // finish over their copies and their close must not touch the new table
  // (which may well have the same handle number).
  void destroy_and_rebuild() {
    tab_destroy(t_);
    for (auto &i : iters_) i.on_current = false;
    tab_create(&t_, int32_t(n()), c_.es, c_.per_chunk, c_.growth);
    if (n()) tab_write(t_, 0, model_.data(), int32_t(n()));
  }

  std::vector<uint8_t> elem(size_t i) const {
    return std::vector<uint8_t>(model_.begin() + long(i * es_), model_.begin() + long((i + 1) * es_));
  }

  size_t first_match(size_t start, size_t off, size_t ks, const uint8_t *key) const {
    for (size_t i = start; i < n(); ++i)
      if (std::memcmp(model_.data() + i * es_ + off, key, ks) == 0) return i;
    return n();
  }

  std::vector<uint8_t> read_all(mm_handle t) {
    std::vector<uint8_t> v(size_t(tab_count(t)) * es_);
    if (!v.empty()) tab_read(t, 0, v.data(), tab_count(t));
    return v;
  }

  // The contents through every way of reading them.
  void check_all() {
    ASSERT_EQ(size_t(tab_count(t_)), n()) << where();
    ASSERT_EQ(read_all(t_), model_) << where();
    if (n()) {
      std::vector<uint8_t> last(es_);
      tab_read(t_, -1, last.data(), 1);
      ASSERT_EQ(last, elem(n() - 1)) << where();
    }
    tab_pinned_view *v = tab_pin(t_);
    tab_cursor c;
    tab_cursor_open(&c, t_, -1);
    for (size_t i = 0; i < n(); ++i) {
      ASSERT_EQ(0, std::memcmp(tab_pinned_at(v, int32_t(i)), model_.data() + i * es_, es_)) << where();
      size_t j = n() - 1 - i;  // the cursor sweeps backwards across chunks
      ASSERT_EQ(0, std::memcmp(tab_cursor_seek(&c, int32_t(j)), model_.data() + j * es_, es_)) << where();
    }
    tab_cursor_close(&c);
    tab_unpin(v);
  }

  // Storage invariants: the block has exactly the size of its chunk count;
  // with several chunks each holds 1 to per chunk elements in a handle of
  // per chunk, every one but the last at least a quarter full, and every
  // one full when the table says it is regular; the iterator count is that
  // of the open iterators.
  void check_storage() {
    tab_header h = *static_cast<tab_header *>(mm_deref(t_, 1));
    ASSERT_EQ(mm_size(t_), tab_block_size(&h, h.chunks, uint32_t(h.count))) << where();
    if (h.chunks == 0) {
      ASSERT_LE(uint32_t(h.count), tab_per_chunk(&h)) << where();
    }
    for (uint32_t k = 0; k <= h.chunks && h.chunks; ++k) {
      tab_header *hp = static_cast<tab_header *>(mm_deref(t_, 1));
      const uint8_t *dir = tab_dir(hp);
      uint32_t used = tab_chunk_end(hp, dir, k) - tab_chunk_first(hp, dir, k);
      ASSERT_GE(used, k < h.chunks ? tab_min_fill(&h) : 1u) << where() << " chunk " << k;
      ASSERT_LE(used, tab_per_chunk(&h)) << where() << " chunk " << k;
      if (k) {
        ASSERT_EQ(mm_size(tab_dir_get(dir, k)), tab_chunk_bytes(&h)) << where() << " chunk " << k;
        if (h.flags & TAB_REGULAR) {
          ASSERT_EQ(tab_chunk_first(hp, dir, k), k << tab_chunk_log(&h)) << where() << " chunk " << k;
        }
      }
    }
    size_t open = size_t(std::count_if(iters_.begin(), iters_.end(), [](auto &i) { return i.on_current; }));
    ASSERT_EQ(size_t(h.counts >> 4), open) << where();
    ASSERT_EQ(h.counts & 15, 0) << where();
  }

  model_config c_;
  size_t es_;
  std::mt19937 rng_;
  mm_handle t_;
  std::vector<uint8_t> model_;
  std::list<open_iter_t> iters_;  // a list: open iterators must not move
  int step_ = 0;
};

class TabModel : public MemFixture,
                 public ::testing::WithParamInterface<std::tuple<model_config, uint32_t>> {
 protected:
  void SetUp() override { start(std::get<1>(GetParam())); }
};

TEST_P(TabModel, SameAsVector) {
  const model_config &c = std::get<0>(GetParam());
  for (uint32_t seed : {1u, 2u, 3u}) {
    oracle_run run(c, seed);
    run.run();
    if (HasFailure()) break;
  }
}

// Chunkings: tiny chunks and growth steps so every operation crosses chunk
// boundaries; growth larger than a chunk; one element per chunk; many
// short inserts and deletes, which split and merge chunks of 16 over and
// over; the default chunking of 4-byte elements with tables of thousands.
const model_config kConfigs[] = {
    {6, 8, 4, 400, 20, 0},
    {2, 4, 8, 400, 12, 0},
    {12, 1, 1, 300, 6, 0},
    {4, 16, 4, 1200, 4, 0},
    {4, 0, 0, 120, 3000, 0},
};

void PrintTo(const model_config &c, std::ostream *os) {
  *os << "{es " << c.es << ", per chunk " << c.per_chunk << ", growth " << c.growth << "}";
}

std::string config_name(const ::testing::TestParamInfo<TabModel::ParamType> &info) {
  const model_config &c = std::get<0>(info.param);
  return "es" + std::to_string(c.es) + "_chunk" + std::to_string(c.per_chunk) + "_growth" +
         std::to_string(c.growth) + (std::get<1>(info.param) ? "_stress" : "");
}

INSTANTIATE_TEST_SUITE_P(Chunkings, TabModel,
                         ::testing::Combine(::testing::ValuesIn(kConfigs),
                                            ::testing::Values(0u, TAB_STRESS_ALL)),
                         config_name);

// A heap far smaller than the tables and their iterators' copies: blocks
// are evicted to the swap file and read back in the middle of operations.
TEST_F(MemFixture, SameAsVectorOnASmallHeap) {
  mm_module_term();
  mm_heap_set_limit(4 * 65536);
  mm_module_init();
  // Swapping is what this run is for: moving every block on each allocation
  // (the stress setting) scatters pinned blocks over a heap this small until
  // no free run fits, which only measures the heap's size.
  mm_stress_set(mm_stress_flags() & ~MM_STRESS_MOVE);
  // The table stays small enough for what a sort and a view pin at once
  // (chunks left partly filled by inserts in the middle take up to twice
  // the room of full ones).
  model_config c = {4, 1024, 0, 200, 6000, 12000};
  for (uint32_t seed : {4u, 5u}) {
    oracle_run run(c, seed);
    EXPECT_EQ(err_protect([&] { run.run(); }), 0);
    if (HasFailure()) break;
  }
  EXPECT_GT(mm_stats_get().swap_reads, 0u);
  mm_module_term();
  mm_heap_set_limit(MM_HEAP_DEFAULT_LIMIT);
  mm_module_init();
}

}  // namespace
