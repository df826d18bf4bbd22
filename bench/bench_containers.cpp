// Containers against the standard library in the same run: buffer growth by
// appends against std::vector, and the fixed 100-bucket hash table and the
// dictionary against std::unordered_map. Read the ratios, not the absolute times.
//
// [SECTION] Appending bytes
// [SECTION] Hash tables: insert every key, then look every key up
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "support.h"
#include "tl/core/buffer.h"
#include "tl/core/hashtable.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"

namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;
// Divides each size the append benchmarks run with, so the chunk loops write exactly total bytes:
// 4,096 / 64 is 64 appends. With a total of 100 they would write 128 bytes while SetBytesProcessed
// still counted 100.
constexpr size_t CHUNK = 64;

// ---- [SECTION] Appending bytes ------------------------------------------------------------------

void BM_BufferAppendByte(benchmark::State& state) {
  // The argument is the number of bytes one iteration appends, starting from an empty buffer each
  // time.
  const size_t total = size_t(state.range(0));
  for (auto _ : state) {
    tl::buffer_t b;
    tl::buffer_init(b);
    // Nothing is reserved up front, so growing the buffer on the way to total is part of the
    // measured time, as it is for the vector.
    tl::buffer_setflags(b, tl::BUFFERFLAG_AutoResize);
    for (size_t i = 0; i < total; ++i) {
      uint8_t byte = uint8_t(i);
      // Each byte goes through the general pointer-and-length call, so the cost of a call weighs
      // as much here as the growth does.
      tl::buffer_append(b, &byte, 1);
    }
    // Makes the result count as used before the buffer is released, so the compiler cannot discard
    // the appends as dead work.
    benchmark::DoNotOptimize(b.ptr);
    tl::buffer_term(b);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

void BM_VectorPushBack(benchmark::State& state) {
  const size_t total = size_t(state.range(0));
  for (auto _ : state) {
    std::vector<uint8_t> v;
    // There is no reserve() here on purpose of the comparison: the vector has to reallocate as it
    // grows, just as the buffer does.
    for (size_t i = 0; i < total; ++i) v.push_back(uint8_t(i));
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

void BM_BufferAppendChunk(benchmark::State& state) {
  const size_t total = size_t(state.range(0));
  uint8_t chunk[CHUNK];
  // The source bytes are filled once, outside the timed loop.
  for (size_t i = 0; i < CHUNK; ++i) chunk[i] = uint8_t(i);
  for (auto _ : state) {
    tl::buffer_t b;
    tl::buffer_init(b);
    tl::buffer_setflags(b, tl::BUFFERFLAG_AutoResize);
    for (size_t n = 0; n < total; n += CHUNK) tl::buffer_append(b, chunk, CHUNK);
    benchmark::DoNotOptimize(b.ptr);
    tl::buffer_term(b);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

void BM_VectorInsertChunk(benchmark::State& state) {
  const size_t total = size_t(state.range(0));
  uint8_t chunk[CHUNK];
  for (size_t i = 0; i < CHUNK; ++i) chunk[i] = uint8_t(i);
  for (auto _ : state) {
    std::vector<uint8_t> v;
    // The range insert at the end is the vector's counterpart of appending a whole block, so
    // neither side pays per byte.
    for (size_t n = 0; n < total; n += CHUNK) v.insert(v.end(), chunk, chunk + CHUNK);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

// The multiplier of 16 gives the sizes 4096, 65536 and 1048576. The ratios at the end refer to
// runs by these numbers, so a change of range has to be carried over there.
BENCHMARK(BM_BufferAppendByte)->RangeMultiplier(16)->Range(4 * KiB, MiB);
BENCHMARK(BM_VectorPushBack)->RangeMultiplier(16)->Range(4 * KiB, MiB);
BENCHMARK(BM_BufferAppendChunk)->RangeMultiplier(16)->Range(4 * KiB, MiB);
BENCHMARK(BM_VectorInsertChunk)->RangeMultiplier(16)->Range(4 * KiB, MiB);

// ---- [SECTION] Hash tables: insert every key, then look every key up ----------------------------

// Distinct ids in a scrambled order (an odd multiplier is a bijection on 32 bits).
std::vector<uint32_t> make_ids(size_t n) {
  std::vector<uint32_t> ids(n);
  // The product wraps modulo 2^32: i = 0, 1, 2 give 0, 2654435761 and 1013904226. Equal inputs
  // give equal ids, so both tables see the same keys in the same order.
  for (size_t i = 0; i < n; ++i) ids[i] = uint32_t(i) * 2654435761u;
  return ids;
}

// One iteration covers a table's whole life: init, n inserts, n lookups and term. The map's
// construction and destruction are timed in the same way.
void BM_HashtableIds(benchmark::State& state) {
  const std::vector<uint32_t> ids = make_ids(size_t(state.range(0)));
  for (auto _ : state) {
    tl::hashtable_t<uint32_t> h;
    tl::hashtable_init(h);
    for (uint32_t id : ids) tl::hashtable_insert(h, id);
    size_t found = 0;
    for (uint32_t id : ids) {
      const uint32_t* p = nullptr;
      // Every lookup is for a key that was inserted, so this measures hits only; adding up the
      // results keeps the lookups from being optimised away.
      found += tl::hashtable_find(h, id, p);
    }
    benchmark::DoNotOptimize(found);
    tl::hashtable_term(h);
  }
  // Counts keys, not operations: with 10,000 ids an iteration does 10,000 inserts and 10,000 finds
  // but reports 10,000 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_UnorderedMapIds(benchmark::State& state) {
  const std::vector<uint32_t> ids = make_ids(size_t(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<uint32_t, uint32_t> m;
    // The map needs a value beside its key, so the id is stored as both.
    for (uint32_t id : ids) m.emplace(id, id);
    size_t found = 0;
    for (uint32_t id : ids) found += m.count(id);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

std::vector<std::string> make_names(size_t n) {
  std::vector<std::string> names(n);
  char text[32];
  for (size_t i = 0; i < n; ++i) {
    // The id stays within 32 bits, so it has at most 10 digits: 16 characters of prefix, 10 digits
    // and the terminator make 27, which fits in text.
    std::snprintf(text, sizeof text, "camera.property.%zu", size_t(uint32_t(i) * 2654435761u));
    names[i] = text;
  }
  return names;
}

void BM_DictNames(benchmark::State& state) {
  const std::vector<std::string> names = make_names(size_t(state.range(0)));
  // Borrowed views of the texts, as a registry gets names from literals and
  // received messages: every insert copies its key.
  std::vector<tl::string_t> keys(names.size());
  // The views are prepared once, outside the timed loop. They point into names, which therefore
  // must stay alive and unchanged until the keys are terminated below.
  for (size_t i = 0; i < names.size(); ++i) {
    tl::string_init(keys[i]);
    tl::string_setref(keys[i], names[i].c_str(), names[i].size());
  }
  for (auto _ : state) {
    tl::dict_t<int> d;
    tl::dict_init(d);
    for (size_t i = 0; i < keys.size(); ++i) {
      tl::dictentry_t<int>* out = nullptr;
      // The value is the key's index; the entry handed back through out is not used.
      tl::dict_insert(d, keys[i], int(i), out);
    }
    size_t found = 0;
    for (const tl::string_t& k : keys) {
      const tl::dictentry_t<int>* e = nullptr;
      found += tl::dict_find(d, k, e);
    }
    benchmark::DoNotOptimize(found);
    tl::dict_term(d);
  }
  for (tl::string_t& k : keys) tl::string_term(k);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_UnorderedMapNames(benchmark::State& state) {
  const std::vector<std::string> names = make_names(size_t(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, int> m;
    // The key is copied from a const string, so the map pays for its own copy of each text.
    for (size_t i = 0; i < names.size(); ++i) m.emplace(names[i], int(i));
    size_t found = 0;
    // The lookup takes the std::string as it is, without building a temporary key.
    for (const std::string& k : names) found += m.count(k);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The multiplier of 10 gives tables of 100, 1,000 and 10,000 keys.
BENCHMARK(BM_HashtableIds)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK(BM_UnorderedMapIds)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK(BM_DictNames)->RangeMultiplier(10)->Range(100, 10000);
BENCHMARK(BM_UnorderedMapNames)->RangeMultiplier(10)->Range(100, 10000);

// A run is named by its function and argument, so 1048576 here is the 1 MiB run. The names are
// plain strings: renaming a benchmark means changing them too.
TL_BENCH_RATIO("buffer_append_byte_1mib", "BM_BufferAppendByte/1048576", "BM_VectorPushBack/1048576");
TL_BENCH_RATIO("buffer_append_chunk_64kib", "BM_BufferAppendChunk/65536", "BM_VectorInsertChunk/65536", 1.5);
TL_BENCH_RATIO("buffer_append_chunk_1mib", "BM_BufferAppendChunk/1048576", "BM_VectorInsertChunk/1048576", 1.5);
TL_BENCH_RATIO("hashtable_ids_10000", "BM_HashtableIds/10000", "BM_UnorderedMapIds/10000");
TL_BENCH_RATIO("dict_names_10000", "BM_DictNames/10000", "BM_UnorderedMapNames/10000");

}  // namespace
