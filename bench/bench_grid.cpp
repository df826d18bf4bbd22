// The grid's model against the plain containers, over 10,000 photos: finding
// a known photo by key (find-or-create that finds) against a bare
// std::unordered_map lookup; creating 10,000 photo records against emplacing
// as many small records in an unordered_map; and expanding an All photo
// selection against copying a std::vector of as many pointers. Read the
// ratios: the grid's table is a fixed 100 buckets of sorted arrays (about 100
// keys a bucket here), and a photo record initialises some twenty strings and
// stamps its creation time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support.h"
#include "tl/core/string.h"
#include "tl/grid/grid.h"

namespace {

using namespace tl;

constexpr int NUM_PHOTOS = 10000;

struct plainphoto_t {
  std::string key;
  uint64_t index;
};

struct state_t {
  grid_t grid;
  std::vector<string_t> keys;      // the grid's photo keys
  std::vector<std::string> names;  // the same keys for the baselines
  std::unordered_map<std::string, plainphoto_t*> map;
  std::vector<std::unique_ptr<plainphoto_t>> plain;
  gridphotoselection_t all;
};
state_t* g = nullptr;

void setup() {
  g = new state_t;
  grid_init(g->grid);
  for (int i = 0; i < NUM_PHOTOS; ++i) {
    string_t k;
    string_init(k);
    string_setuuid(k);
    g->keys.push_back(k);
    g->names.emplace_back(string_cstr(k), string_length(k));
    grid_find_photo(g->grid, k, true);
    g->plain.emplace_back(new plainphoto_t{g->names.back(), uint64_t(i)});
    g->map.emplace(g->names.back(), g->plain.back().get());
  }
  gridphotoselection_init(g->all);
  g->all.mode = PHOTOSELECTION_All;
}

void teardown() {
  gridphotoselection_term(g->all);
  grid_term(g->grid);
  for (string_t& k : g->keys) string_term(k);
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_GridFindPhoto(benchmark::State& state) {
  for (auto _ : state) {
    for (const string_t& k : g->keys) benchmark::DoNotOptimize(grid_find_photo(g->grid, k, true));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_HashFindPhoto(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& k : g->names) benchmark::DoNotOptimize(g->map.find(k)->second);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_GridCreatePhotos(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    grid_t* grid = new grid_t;
    grid_init(*grid);
    state.ResumeTiming();
    for (const string_t& k : g->keys) benchmark::DoNotOptimize(grid_find_photo(*grid, k, true));
    state.PauseTiming();
    grid_term(*grid);
    delete grid;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_HashCreatePhotos(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* map = new std::unordered_map<std::string, plainphoto_t*>;
    auto* records = new std::vector<std::unique_ptr<plainphoto_t>>;
    state.ResumeTiming();
    for (const std::string& k : g->names) {
      auto it = map->find(k);
      if (it != map->end()) continue;
      records->emplace_back(new plainphoto_t{k, uint64_t(records->size())});
      map->emplace(k, records->back().get());
    }
    benchmark::DoNotOptimize(map->size());
    state.PauseTiming();
    delete map;
    delete records;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_GridComputeListAll(benchmark::State& state) {
  for (auto _ : state) {
    grid_computelist(g->grid, g->all, g->grid.photo_list);
    benchmark::DoNotOptimize(g->grid.photo_list.buffer.ptr);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_VectorCopyAll(benchmark::State& state) {
  std::vector<plainphoto_t*> all;
  for (auto& p : g->plain) all.push_back(p.get());
  std::vector<plainphoto_t*> list;
  for (auto _ : state) {
    list.clear();
    list = all;
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

BENCHMARK(BM_GridFindPhoto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashFindPhoto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridCreatePhotos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashCreatePhotos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridComputeListAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorCopyAll)->Unit(benchmark::kMicrosecond);

}  // namespace

TL_BENCH_RATIO("grid_find_photo_10000", "BM_GridFindPhoto", "BM_HashFindPhoto");
TL_BENCH_RATIO("grid_create_photos_10000", "BM_GridCreatePhotos", "BM_HashCreatePhotos");
TL_BENCH_RATIO("grid_all_photos_10000", "BM_GridComputeListAll", "BM_VectorCopyAll");
