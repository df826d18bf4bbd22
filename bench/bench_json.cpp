// The JSON reader against RapidJSON's DOM parser in the same run, on two
// inputs: an options file of about 200 keys with nested objects and arrays (the
// layout the writer gives settings files), and one array of 100,000 numbers.
// Each iteration parses a fresh document and walks every value, so both sides
// do the work a caller does. Read the ratios, not the absolute times.
//
// [SECTION] Inputs
// [SECTION] Walks: every value visited, numbers summed, string lengths counted
// [SECTION] Benchmarks
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support.h"
#include "tl/core/json.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"

namespace {

// ---- [SECTION] Inputs ---------------------------------------------------------------------------

struct writer_t {
  tl::jsonbuilder_t b;
  // The builder stays locked from here until the destructor unlocks and terminates it, so whatever
  // is read out of the builder has to be copied while the writer_t is still alive.
  writer_t() {
    tl::jsonbuilder_init(b);
    tl::jsonbuilder_lock(b);
  }
  ~writer_t() {
    tl::jsonbuilder_unlock(b);
    tl::jsonbuilder_term(b);
  }
};

// The caller owns the returned string and must pass it to string_term; the helpers below do so as
// soon as the builder call returns.
tl::string_t name(const std::string& text) {
  tl::string_t s;
  tl::string_init(s);
  tl::string_set(s, text.data(), text.size());
  return s;
}

// For a std::string value this non-template overload wins over the template below. A bare literal
// would instead deduce T as const char* and pick the template, so callers wrap literals in
// std::string to land here.
void add(tl::jsonbuilder_t& b, const std::string& key, const std::string& value) {
  tl::string_t k = name(key), v = name(value);
  tl::jsonbuilder_add(b, k, v);
  tl::string_term(k);
  tl::string_term(v);
}
// T is deduced from the argument, so the casts at the call sites, such as int64_t(i * 37) or the f
// suffix on 0.125f, decide which type reaches jsonbuilder_add.
template <typename T>
void add(tl::jsonbuilder_t& b, const std::string& key, T value) {
  tl::string_t k = name(key);
  tl::jsonbuilder_add(b, k, value);
  tl::string_term(k);
}
// Opens an object or array under a key. Each call needs its own jsonbuilder_end, and since that
// call names no block, the ends must follow the nesting, innermost first.
void begin(tl::jsonbuilder_t& b, tl::jsontype_t kind, tl::jsonblock_t& block, const std::string& key) {
  tl::string_t k = name(key);
  tl::jsonbuilder_begin(b, kind, block, k, true);
  tl::string_term(k);
}

// An options file as the application writes it: general and capture
// settings, a filename expression with its tokens, per-camera entries,
// presets and the window state.
std::string make_settings() {
  writer_t w;
  tl::jsonbuilder_t& b = w.b;
  tl::jsonblock_t root;
  tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, root, true);
  add(b, "version", std::string("v4.26"));
  add(b, "build", int64_t(4260117));

  tl::jsonblock_t general;
  begin(b, tl::JSONTYPE_Object, general, "general");
  for (int i = 0; i < 24; ++i) {
    const std::string key = "option_" + std::to_string(i);
    switch (i % 4) {
      // Only multiples of 4 reach this case, so the test alternates: option_0 is true, option_4
      // false, option_8 true.
      case 0: add(b, key, i % 8 == 0); break;
      case 1: add(b, key, int64_t(i * 37)); break;
      case 2: add(b, key, float(i) * 0.125f); break;
      // The quotes inside the value have to be escaped in the JSON text, which makes the readers
      // take their unescaping path.
      default: add(b, key, "/shoots/studio/Pictures/Session " + std::to_string(i) + "/\"raw\""); break;
    }
  }
  tl::jsonbuilder_end(b);

  tl::jsonblock_t capture;
  begin(b, tl::JSONTYPE_Object, capture, "capture");
  for (int i = 0; i < 30; ++i) {
    const std::string key = "capture_setting_" + std::to_string(i);
    // Settings rotate through integer, string and real: 0 gives 1000, 1 gives "Value 1" and 2
    // gives 2/3, a fraction with no short decimal form.
    if (i % 3 == 0)
      add(b, key, int64_t(1000 + i));
    else if (i % 3 == 1)
      add(b, key, std::string("Value ") + std::to_string(i));
    else
      add(b, key, float(i) / 3.0f);
  }
  tl::jsonbuilder_end(b);

  tl::jsonblock_t filename, tokens;
  begin(b, tl::JSONTYPE_Object, filename, "filename");
  // The C++ literal ends in a backslash and the letter n, two characters and not a line break, so
  // the backslash needs escaping once more in the JSON.
  add(b, "expression", std::string("{barcode}_{camera_name}_{sequence:4}\\n"));
  begin(b, tl::JSONTYPE_Array, tokens, "tokens");
  for (int i = 0; i < 12; ++i) {
    tl::string_t t = name("token_" + std::to_string(i));
    // Array elements carry no key, so they go to the builder directly and not through the add
    // helpers.
    tl::jsonbuilder_add(b, t);
    tl::string_term(t);
  }
  // The first end closes the tokens array, the second the filename object around it.
  tl::jsonbuilder_end(b);
  tl::jsonbuilder_end(b);

  tl::jsonblock_t cameras;
  begin(b, tl::JSONTYPE_Array, cameras, "cameras");
  for (int c = 0; c < 8; ++c) {
    tl::jsonblock_t cam, props;
    tl::jsonbuilder_begin(b, tl::JSONTYPE_Object, cam, true);
    add(b, "camera_key", "Maker|Model 5|0" + std::to_string(4711 + c));
    add(b, "name", "Camera " + std::to_string(c + 1));
    add(b, "group", std::string(c < 4 ? "Left" : "Right"));
    // The remainder is taken before the product, so the eight cameras run through 0, 90, 180 and
    // 270 twice.
    add(b, "orientation", int64_t(c % 4 * 90));
    add(b, "trigger_index", int64_t(c));
    // These values do not fit in 32 bits, so the LL suffix and the int64_t cast both matter.
    add(b, "timestamp", int64_t(1718000000000LL + c));
    add(b, "enabled", c != 3);
    add(b, "clock_offset_ms", int64_t(-12 + c));
    begin(b, tl::JSONTYPE_Object, props, "properties");
    add(b, "iso", std::string("ISO 100"));
    add(b, "aperture", std::string("f/8"));
    add(b, "shutter", std::string("1/125"));
    add(b, "white_balance", std::string("Daylight"));
    tl::jsonbuilder_end(b);
    tl::jsonbuilder_end(b);
  }
  tl::jsonbuilder_end(b);

  tl::jsonblock_t presets;
  begin(b, tl::JSONTYPE_Object, presets, "presets");
  for (int p = 0; p < 5; ++p) {
    tl::jsonblock_t preset, values;
    begin(b, tl::JSONTYPE_Object, preset, "preset_" + std::to_string(p));
    add(b, "title", "Preset number " + std::to_string(p));
    // Halves are exact in binary: preset 2, value 3 is 23 * 0.5 = 11.5.
    for (int i = 0; i < 8; ++i) add(b, "value_" + std::to_string(i), float(p * 10 + i) * 0.5f);
    begin(b, tl::JSONTYPE_Array, values, "history");
    for (int i = 0; i < 6; ++i) tl::jsonbuilder_add(b, int64_t(p * 100 + i));
    tl::jsonbuilder_end(b);
    tl::jsonbuilder_end(b);
  }
  tl::jsonbuilder_end(b);

  tl::jsonblock_t window, recent;
  begin(b, tl::JSONTYPE_Object, window, "window");
  add(b, "x", int64_t(120));
  add(b, "y", int64_t(80));
  add(b, "width", int64_t(1920));
  add(b, "height", int64_t(1080));
  add(b, "maximised", false);
  begin(b, tl::JSONTYPE_Array, recent, "recent");
  for (int i = 0; i < 10; ++i) {
    tl::string_t t = name("/shoots/studio/Pictures/Shoot " + std::to_string(2024 - i));
    tl::jsonbuilder_add(b, t);
    tl::string_term(t);
  }
  tl::jsonbuilder_end(b);
  tl::jsonbuilder_end(b);

  // This last end closes the root and yields the finished text. The return statement copies it by
  // length before the destructor of w terminates the builder.
  const tl::string_t& out = tl::jsonbuilder_end(b);
  return std::string(tl::string_cstr(out), tl::string_length(out));
}

// 100,000 numbers: integers, plain reals and reals with exponents.
std::string make_numbers() {
  std::string text = "[";
  char item[64];
  for (int i = 0; i < 100000; ++i) {
    int n = 0;
    switch (i % 3) {
      // The product peaks at 99999 * 7919 = 791,892,081, which fits in an int. Results lie between
      // -50000 and 49999; for example, i = 3 gives 23757 - 50000 = -26243.
      case 0: n = std::snprintf(item, sizeof item, "%d", (i * 7919) % 100000 - 50000); break;
      case 1: n = std::snprintf(item, sizeof item, "%f", double(i) * 0.37 - 1000.0); break;
      default: n = std::snprintf(item, sizeof item, "%.4e", double(i) * 1.7e-3); break;
    }
    if (i) text += ", ";
    // The length snprintf returned is used as is: the longest item, such as "35998.890000", has 12
    // characters, far below the 64 of the buffer, so nothing is cut off.
    text.append(item, size_t(n));
  }
  text += "]";
  return text;
}

// Built on the first call and kept afterwards. The benchmarks fetch it as an argument, before
// their timed loop begins, and both readers get the same bytes.
const std::string& settings_text() {
  static const std::string text = make_settings();
  return text;
}
const std::string& numbers_text() {
  static const std::string text = make_numbers();
  return text;
}

// ---- [SECTION] Walks: every value visited, numbers summed, string lengths counted ---------------

struct tally_t {
  // Containers count as values too, so the numbers input gives 100,001: the array and its 100,000
  // elements.
  uint64_t values = 0;
  uint64_t chars = 0;
  double sum = 0;
};

// Counts the value itself, then recurses into its children, so the stack depth follows the nesting
// of the document. Booleans and nulls add to the value count alone.
void walk(const tl::jsonvalue_t* v, tally_t& t) {
  ++t.values;
  switch (tl::jsonvalue_type(v)) {
    case tl::JSONTYPE_Object:
    case tl::JSONTYPE_Array:
      for (const tl::jsonvalue_t* c = tl::jsonvalue_next(v, nullptr); c; c = tl::jsonvalue_next(v, c)) {
        t.chars += tl::string_length(tl::jsonvalue_name(c));
        walk(c, t);
      }
      break;
    case tl::JSONTYPE_Number: t.sum += tl::jsonvalue_float(v); break;
    case tl::JSONTYPE_String: t.chars += tl::string_length(tl::jsonvalue_str(v)); break;
    default: break;
  }
}

// Must keep the same tallies as the walk above, or the two sides would no longer do comparable
// work.
void walk(const rapidjson::Value& v, tally_t& t) {
  ++t.values;
  if (v.IsObject()) {
    for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
      t.chars += m->name.GetStringLength();
      walk(m->value, t);
    }
  } else if (v.IsArray()) {
    for (auto e = v.Begin(); e != v.End(); ++e) walk(*e, t);
  } else if (v.IsNumber()) {
    // The number is narrowed to float before it joins the double sum, the counterpart of
    // jsonvalue_float in the other walk.
    t.sum += float(v.GetDouble());
  } else if (v.IsString()) {
    t.chars += v.GetStringLength();
  }
}

// ---- [SECTION] Benchmarks -----------------------------------------------------------------------

void run_ours(benchmark::State& state, const std::string& input) {
  tl::string_t text;
  tl::string_init(text);
  tl::string_set(text, input.data(), input.size());
  tally_t t;
  for (auto _ : state) {
    tl::json_t doc;
    tl::json_init(doc);
    if (!tl::json_load(doc, text)) {
      state.SkipWithError("parse failed");
      // The break skips the json_term at the end of the loop body, so the document is released
      // here.
      tl::json_term(doc);
      break;
    }
    // Starting over in every iteration makes the counter below describe one document and not the
    // sum of all iterations.
    t = tally_t{};
    walk(tl::json_root(doc), t);
    // Without a visible use of the tally the compiler could drop the walk.
    benchmark::DoNotOptimize(t);
    tl::json_term(doc);
  }
  state.counters["values"] = double(t.values);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  tl::string_term(text);
}

void run_rapidjson(benchmark::State& state, const std::string& input) {
  tally_t t;
  for (auto _ : state) {
    // The document is destroyed at the end of each iteration, so freeing it is timed here just as
    // json_term is in run_ours.
    rapidjson::Document doc;
    doc.Parse(input.c_str(), input.size());
    if (doc.HasParseError()) {
      state.SkipWithError("parse failed");
      break;
    }
    t = tally_t{};
    walk(doc, t);
    benchmark::DoNotOptimize(t);
  }
  state.counters["values"] = double(t.values);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void BM_JsonSettings_Ours(benchmark::State& state) { run_ours(state, settings_text()); }
void BM_JsonSettings_RapidJSON(benchmark::State& state) { run_rapidjson(state, settings_text()); }
void BM_JsonNumbers_Ours(benchmark::State& state) { run_ours(state, numbers_text()); }
void BM_JsonNumbers_RapidJSON(benchmark::State& state) { run_rapidjson(state, numbers_text()); }

BENCHMARK(BM_JsonSettings_Ours);
BENCHMARK(BM_JsonSettings_RapidJSON);
BENCHMARK(BM_JsonNumbers_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonNumbers_RapidJSON)->Unit(benchmark::kMicrosecond);

// The benchmark names are plain strings and must be changed together with the functions registered
// above.
TL_BENCH_RATIO("json_settings", "BM_JsonSettings_Ours", "BM_JsonSettings_RapidJSON", 2.0);
TL_BENCH_RATIO("json_numbers", "BM_JsonNumbers_Ours", "BM_JsonNumbers_RapidJSON", 2.0);

}  // namespace
