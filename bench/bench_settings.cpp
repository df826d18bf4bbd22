// Settings files with 10,000- and 100,000-element arrays: the options file's scene
// layouts, the camera presets, the script parameters (keys out of order) and
// the camera database's cameras, each loaded from its file by its own loader
// against the JSON reader's own parse of the same text into a fresh document.
// The loaders read the file, parse it and build their records, in one pass
// each, so the ratio stays the same however long the array is; making and
// releasing the stores is left out of both.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <string>

#include "options.h"
#include "presets.h"
#include "scriptparameters.h"
#include "support.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/string.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"

namespace {

using namespace tl;

// The array lengths: the ratio at the first shows the cost per element at the second is the same.
constexpr int SIZES[] = {10000, 100000};
constexpr int NUM_SIZES = 2;

enum which_t { WHICH_Options, WHICH_Presets, WHICH_ScriptParameters, WHICH_CameraDatabase, WHICH_Count };

struct state_t {
  std::string path[WHICH_Count][NUM_SIZES];
  std::string text[WHICH_Count][NUM_SIZES];
};
state_t* g = nullptr;

std::string options_text(int n) {
  std::string t = "{\n  \"sessionName\": \"Session\",\n  \"sceneLayouts\": [\n";
  for (int i = 0; i < n; ++i) t += std::string(i ? ",\n" : "") + "    \"ABCDE\"";
  return t + "\n  ]\n}\n";
}

std::string presets_text(int n) {
  std::string t = "{\n  \"camerapresets\": [\n";
  for (int i = 0; i < n; ++i)
    t += std::string(i ? ",\n" : "") + "    {\n      \"name\": \"Preset " + std::to_string(i) +
         "\",\n      \"aperture\": \"f/8\",\n      \"iso\": \"100\",\n      \"shutter_speed\": \"1/125\"\n    }";
  return t + "\n  ]\n}\n";
}

std::string parameters_text(int n) {
  std::string t = "{\n  \"scriptparameters\": [\n";
  // Keys in a scrambled order, as a hand-edited file may hold them.
  for (int i = 0; i < n; ++i) {
    const uint32_t k = uint32_t(i) * 2654435761u % 1000003u;
    t += std::string(i ? ",\n" : "") + "    {\n      \"key\": \"script" + std::to_string(k % 97) + ".py|p" +
         std::to_string(k) + "\",\n      \"value\": \"" + std::to_string(i) + "\",\n      \"is_enabled\": true\n    }";
  }
  return t + "\n  ]\n}\n";
}

std::string database_text(int n) {
  std::string t = "{\n  \"cameras\": [\n";
  for (int i = 0; i < n; ++i)
    t += std::string(i ? ",\n" : "") + "    {\n      \"serial_number\": \"SN" + std::to_string(100000 + i) +
         "\",\n      \"make\": \"Nikon Corporation\",\n      \"model\": \"Z 9\",\n      \"name\": \"Camera " +
         std::to_string(i) +
         "\",\n      \"group\": \"Row 1\",\n      \"timestamp\": 1000,\n      \"orientation\": \"None\",\n"
         "      \"trigger_index\": " +
         std::to_string(i) + "\n    }";
  return t + "\n  ],\n  \"nodes\": []\n}\n";
}

void setup() {
  g = new state_t;
  const char* names[WHICH_Count] = {"options", "presets", "scriptparameters", "db"};
  for (int k = 0; k < NUM_SIZES; ++k) {
    const int n = SIZES[k];
    g->text[WHICH_Options][k] = options_text(n);
    g->text[WHICH_Presets][k] = presets_text(n);
    g->text[WHICH_ScriptParameters][k] = parameters_text(n);
    g->text[WHICH_CameraDatabase][k] = database_text(n);
    for (int w = 0; w < WHICH_Count; ++w) {
      g->path[w][k] = tlbench::temp_root() + "/" + names[w] + "_" + std::to_string(n) + ".json";
      buffer_scope data;
      buffer_setref(data, g->text[w][k].data(), g->text[w][k].size());
      filesys_save(string_make(g->path[w][k].c_str()), data.get(), FILEFLAG_Write);
    }
  }
  // The texts were built piece by piece: what they left free goes back, so
  // the loads meet a heap as a starting program's.
  malloc_trim(0);
}

void teardown() {
  delete g;
  g = nullptr;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

// One store of each kind, made and released outside the timed part: the
// load is what is measured, not the records' release.
struct stores_t {
  tl::scoped<options_t, options_init, options_term> options;
  tl::scoped<presets_t, presets_init, presets_term> presets;
  tl::scoped<scriptparameters_t, scriptparameters_init, scriptparameters_term> parameters;
  grid_t* grid;
  stores_t() : grid(new grid_t) { grid_init(*grid); }
  ~stores_t() {
    grid_term(*grid);
    delete grid;
  }
};

// How many records the load made, to check it read them all.
uint64_t load(which_t which, stores_t& s, const filename_t& file) {
  switch (which) {
    case WHICH_Options:
      filename_set(s.options->optionsFile, file);
      options_load(s.options);
      return array_size(s.options->sceneLayouts);
    case WHICH_Presets: presets_load(s.presets, file); return presets_num(s.presets);
    case WHICH_ScriptParameters: scriptparameters_load(s.parameters, file); return array_size(s.parameters->parameters);
    default: grid_load(*s.grid, file, false); return array_size(s.grid->cameras);
  }
}

void BM_Load(benchmark::State& state) {
  const which_t which = which_t(state.range(0));
  const int k = int(state.range(1));
  filename_scope file;
  filename_set(file, g->path[which][k].c_str());
  uint64_t records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    stores_t* stores = new stores_t;
    state.ResumeTiming();
    records = load(which, *stores, file);
    state.PauseTiming();
    delete stores;
    state.ResumeTiming();
  }
  state.counters["records"] = double(records);
  state.SetItemsProcessed(int64_t(state.iterations()) * SIZES[k]);
}

// The parse a loader makes: a fresh document each time.
void BM_JsonParse(benchmark::State& state) {
  const which_t which = which_t(state.range(0));
  const int k = int(state.range(1));
  string_scope text;
  string_set(text, g->text[which][k].c_str(), g->text[which][k].size());
  for (auto _ : state) {
    json_t doc;
    json_init(doc);
    benchmark::DoNotOptimize(json_load(doc, text));
    state.PauseTiming();
    json_term(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * SIZES[k]);
}

BENCHMARK(BM_Load)
    ->ArgsProduct({benchmark::CreateDenseRange(0, WHICH_Count - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_JsonParse)
    ->ArgsProduct({benchmark::CreateDenseRange(0, WHICH_Count - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The goal is the options file's: reading its array costs at most its parse
// again. The other stores make a record per element (a preset, a parameter,
// a camera of the grid), which the ratio shows beside the parse.
TL_BENCH_RATIO("options_10000_layouts", "BM_Load/0/0", "BM_JsonParse/0/0");
TL_BENCH_RATIO("options_100000_layouts", "BM_Load/0/1", "BM_JsonParse/0/1", 2.0);
TL_BENCH_RATIO("presets_10000", "BM_Load/1/0", "BM_JsonParse/1/0");
TL_BENCH_RATIO("presets_100000", "BM_Load/1/1", "BM_JsonParse/1/1");
TL_BENCH_RATIO("scriptparameters_10000", "BM_Load/2/0", "BM_JsonParse/2/0");
TL_BENCH_RATIO("scriptparameters_100000", "BM_Load/2/1", "BM_JsonParse/2/1");
TL_BENCH_RATIO("cameradb_10000", "BM_Load/3/0", "BM_JsonParse/3/0");
TL_BENCH_RATIO("cameradb_100000", "BM_Load/3/1", "BM_JsonParse/3/1");
