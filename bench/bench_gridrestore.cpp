// Restoring 10,000 photo record files through repeated grid_restore_update
// calls, as the grid's steps do, against reading and parsing the same files in
// a plain loop (read, JSON parse, message conversion). The restore also makes
// each photo record and applies the message to it; the counters give the
// number of calls a restore took and the longest single call, which the grid
// keeps near 20 ms so the main thread never stalls. Arg 1 restores with
// persistPhotos on, as a user who restores does: every restored record is
// written back to its file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "gridbench.h"
#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/photo.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgjson.h"
#include "tl/core/string.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"

namespace {

using namespace tl;

constexpr int NUM_PHOTOS = 10000;

struct state_t {
  std::string photos;
  std::string download;
  stringarray_t files;
};
state_t* g = nullptr;

void prepare_grid(grid_t& grid) {
  grid_init(grid);
  dirname_set(grid.photo_dir, string_make(g->photos.c_str()));
  string_set(grid.options.camera.download_path, g->download.c_str());
}

// The files, written by the grid itself on photo updates.
void setup() {
  g = new state_t;
  g->photos = tlbench::temp_root() + "/photos";
  g->download = tlbench::temp_root() + "/download";
  stringarray_init(g->files);
  grid_t* grid = new grid_t;
  prepare_grid(*grid);
  grid->options.persist_photos = true;
  gridbench::update_photos(*grid, NUM_PHOTOS, [](photo_t& p, int i) {
    p.location = PHOTOLOCATION_LocalDisk;
    string_setf(p.name, "IMG_%05d.JPG", i);
    string_set(p.focal_length, "50mm");
    string_setf(p.hash, "%08X", unsigned(i * 2654435761u));
    filename_setf(p.file, "%s/IMG_%05d.JPG", g->download.c_str(), i);
  });
  grid_term(*grid);
  delete grid;
  filesys_find(string_make(g->photos.c_str()), false, g->files);
}

void teardown() {
  stringarray_term(g->files);
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_GridRestore(benchmark::State& state) {
  double longest_ms = 0;
  uint64_t calls = 0;
  uint64_t restored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    grid_t* grid = new grid_t;
    prepare_grid(*grid);
    grid->options.persist_photos = state.range(0) != 0;
    state.ResumeTiming();
    grid_restore(*grid);
    while (stringarray_size(grid->restore_files) > 0) {
      const auto start = std::chrono::steady_clock::now();
      grid_restore_update(*grid);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      longest_ms = std::max(longest_ms, ms);
      calls += 1;
    }
    state.PauseTiming();
    restored = array_size(grid->photos);
    grid_term(*grid);
    delete grid;
    state.ResumeTiming();
  }
  state.counters["photos"] = double(restored);
  state.counters["calls"] = double(calls) / double(state.iterations());
  state.counters["longest_call_ms"] = longest_ms;
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

void BM_PlainReadParseConvert(benchmark::State& state) {
  string_scope text;
  json_t doc;
  json_init(doc);
  msgbuilder_t b;
  msgbuilder_init(b);
  uint64_t converted = 0;
  for (auto _ : state) {
    converted = 0;
    for (size_t i = 0; i < stringarray_size(g->files); ++i) {
      int64_t timestamp = 0;
      if (!filesys_load(stringarray_get(g->files, i), text, timestamp) || !json_load(doc, text)) continue;
      msgbuilder_lock(b);
      const msg_t* msg = msgbuilder_convert(b, doc);
      converted += msg != nullptr;
      benchmark::DoNotOptimize(msg);
      msgbuilder_unlock(b);
    }
  }
  msgbuilder_term(b);
  json_term(doc);
  state.counters["photos"] = double(converted);
  state.SetItemsProcessed(int64_t(state.iterations()) * NUM_PHOTOS);
}

BENCHMARK(BM_GridRestore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadParseConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

TL_BENCH_RATIO("grid_restore_10000", "BM_GridRestore/0", "BM_PlainReadParseConvert");
TL_BENCH_RATIO("grid_restore_10000_persisting", "BM_GridRestore/1", "BM_PlainReadParseConvert");
