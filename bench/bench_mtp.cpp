// PTP datasets and code names: DeviceInfo and DevicePropDesc parsing against
// a plain copy of the same bytes, and the code-to-text look-ups against a
// std::unordered_map of the same names. Each case reports the tracked
// allocations per call ("allocs"); the look-ups must say "no allocation".
//
// [SECTION] Payloads
// [SECTION] DeviceInfo
// [SECTION] DevicePropDesc
// [SECTION] Code names
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "support.h"
#include "tl/core/memory.h"
#include "tl/core/runtime.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tl/mtp/mtpdevicepropdesc.h"
#include "tl/mtp/mtptables.h"

namespace {

// ---- [SECTION] Payloads -------------------------------------------------------------------------

struct payload_t {
  std::vector<uint8_t> bytes;
  payload_t& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  payload_t& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  payload_t& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  payload_t& str(const char* text) {
    const size_t n = std::strlen(text);
    if (n == 0) return u8(0);
    u8(uint8_t(n + 1));
    for (size_t i = 0; i < n; ++i) u16(uint8_t(text[i]));
    return u16(0);
  }
  payload_t& codes(const std::vector<uint16_t>& list) {
    u32(uint32_t(list.size()));
    for (uint16_t c : list) u16(c);
    return *this;
  }
};

std::vector<uint16_t> code_run(uint16_t first, int count) {
  std::vector<uint16_t> list;
  for (int i = 0; i < count; ++i) list.push_back(uint16_t(first + i));
  return list;
}

// About the size of a mirrorless camera's DeviceInfo: 130 operations, 40
// events, 150 properties.
std::vector<uint8_t> deviceinfo_payload() {
  std::vector<uint16_t> operations = code_run(0x1001, 28);
  for (uint16_t c : code_run(0x9101, 102)) operations.push_back(c);
  std::vector<uint16_t> events = code_run(0x4001, 14);
  for (uint16_t c : code_run(0xC101, 26)) events.push_back(c);
  std::vector<uint16_t> properties = code_run(0x5001, 31);
  for (uint16_t c : code_run(0xD101, 119)) properties.push_back(c);
  payload_t p;
  p.u16(100).u32(11).u16(100).str("").u16(0);
  p.codes(operations).codes(events).codes(properties);
  p.codes({0x3801, 0xB108, 0xB982}).codes({0x3001, 0x3801, 0xB108, 0xB982});
  p.str("Canon Inc.").str("Canon EOS R5").str("3-1.8.1").str("0000012345678901");
  return p.bytes;
}

// ShutterSpeed-like UINT16 enumeration of 55 values; two current values so
// that each parse reads new bytes.
std::vector<uint8_t> enumeration_payload(uint16_t current) {
  payload_t p;
  p.u16(0x500D).u16(0x0006).u8(1).u32(0x60).u32(current).u8(2).u16(55);
  for (uint32_t v = 0; v < 55; ++v) p.u32(0x10 + 3 * v);
  return p.bytes;
}

// ExposureBias-like INT16 range -3000..3000 in steps of 333 (19 values).
std::vector<uint8_t> range_payload(int16_t current) {
  payload_t p;
  p.u16(0x5010).u16(0x0003).u8(1).u16(0).u16(uint16_t(current)).u8(1);
  p.u16(uint16_t(int16_t(-3000))).u16(3000).u16(333);
  return p.bytes;
}

void load(tl::mtpbuffer_t& buf, const std::vector<uint8_t>& bytes) {
  tl::mtpbuffer_clear(buf);
  tl::buffer_t b;
  tl::buffer_init(b);
  tl::buffer_setref(b, bytes.data(), bytes.size());
  tl::mtpbuffer_write(buf, b);
  tl::buffer_term(b);
}

// Tracked allocations per iteration; the label says "no allocation" for none.
struct alloc_counter_t {
  uint32_t start = tl::memory_stats().num_allocs;
  void report(benchmark::State& state) const {
    const double per_call = double(tl::memory_stats().num_allocs - start) / double(state.iterations());
    state.counters["allocs"] = per_call;
    if (per_call == 0) state.SetLabel("no allocation");
  }
};

// ---- [SECTION] DeviceInfo -----------------------------------------------------------------------

void BM_DeviceInfoParse(benchmark::State& state) {
  const std::vector<uint8_t> bytes = deviceinfo_payload();
  tl::mtpbuffer_t buf;
  tl::mtpbuffer_init(buf);
  load(buf, bytes);
  tl::mtpdeviceinfo_t info;
  tl::mtpdeviceinfo_init(info);
  // One parse first: the record's lists keep their storage from then on.
  uint64_t pos = 0;
  tl::mtpdeviceinfo_parse(info, buf, pos);
  const alloc_counter_t allocs;
  for (auto _ : state) {
    pos = 0;
    const bool ok = tl::mtpdeviceinfo_parse(info, buf, pos);
    benchmark::DoNotOptimize(ok);
  }
  allocs.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  tl::mtpdeviceinfo_term(info);
  tl::mtpbuffer_term(buf);
}

// Baseline: copying the same payload once (parsing also keeps a copy as `raw`).
void BM_DeviceInfoMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> bytes = deviceinfo_payload();
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// ---- [SECTION] DevicePropDesc -------------------------------------------------------------------

// Alternates two descriptions that differ in the current value, so every
// parse reads the bytes (no unchanged-bytes shortcut).
void propdesc_parse(benchmark::State& state, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                    tl::mtpproperty_t property) {
  tl::mtpbuffer_t buf_a, buf_b;
  tl::mtpbuffer_init(buf_a);
  tl::mtpbuffer_init(buf_b);
  load(buf_a, a);
  load(buf_b, b);
  tl::mtpdevicepropdesc_t desc;
  tl::mtpdevicepropdesc_init(desc);
  tl::mtpdevicepropdesc_alloc(desc, tl::MTPPROTOCOL_Standard, property);
  uint64_t pos = 0;
  tl::mtpdevicepropdesc_parse(desc, buf_b, pos);
  const alloc_counter_t allocs;
  bool flip = false;
  for (auto _ : state) {
    pos = 0;
    const bool ok = tl::mtpdevicepropdesc_parse(desc, flip ? buf_b : buf_a, pos);
    benchmark::DoNotOptimize(ok);
    flip = !flip;
  }
  allocs.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
  tl::mtpdevicepropdesc_term(desc);
  tl::mtpbuffer_term(buf_a);
  tl::mtpbuffer_term(buf_b);
}

void BM_DevicePropDescParseEnumeration(benchmark::State& state) {
  propdesc_parse(state, enumeration_payload(0x58), enumeration_payload(0x5B), tl::MTPPROPERTY_ExposureTime);
}

void BM_DevicePropDescParseRange(benchmark::State& state) {
  propdesc_parse(state, range_payload(-333), range_payload(333), tl::MTPPROPERTY_ExposureBiasCompensation);
}

// The poll path: the camera answers with the same bytes again.
void BM_DevicePropDescUnchanged(benchmark::State& state) {
  const std::vector<uint8_t> bytes = enumeration_payload(0x58);
  tl::mtpbuffer_t buf;
  tl::mtpbuffer_init(buf);
  load(buf, bytes);
  tl::mtpdevicepropdesc_t desc;
  tl::mtpdevicepropdesc_init(desc);
  tl::mtpdevicepropdesc_alloc(desc, tl::MTPPROTOCOL_Standard, tl::MTPPROPERTY_ExposureTime);
  uint64_t pos = 0;
  tl::mtpdevicepropdesc_parse(desc, buf, pos);
  const alloc_counter_t allocs;
  for (auto _ : state) {
    pos = 0;
    const bool ok = tl::mtpdevicepropdesc_parse(desc, buf, pos);
    benchmark::DoNotOptimize(ok);
  }
  allocs.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  tl::mtpdevicepropdesc_term(desc);
  tl::mtpbuffer_term(buf);
}

// ---- [SECTION] Code names -----------------------------------------------------------------------

struct lookup_t {
  tl::mtpprotocol_t protocol;
  uint16_t code;
};

// A camera's mix: standard codes and its own vendor codes, some unknown.
std::vector<lookup_t> lookups(uint16_t standard_first, uint16_t vendor_first) {
  std::vector<lookup_t> list;
  const tl::mtpprotocol_t protocols[] = {tl::MTPPROTOCOL_Canon, tl::MTPPROTOCOL_Nikon, tl::MTPPROTOCOL_SonyAlpha};
  for (tl::mtpprotocol_t p : protocols) {
    for (uint16_t c : code_run(standard_first, 24)) list.push_back({p, c});
    for (uint16_t c : code_run(vendor_first, 40)) list.push_back({p, c});
  }
  return list;
}

// Time per look-up (the Time column covers a pass over the whole list).
void per_lookup(benchmark::State& state, size_t n) {
  const double calls = double(state.iterations()) * double(n);
  state.counters["time_per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(int64_t(calls));
}

template <typename Code>
void code_to_str(benchmark::State& state, const tl::string_t& (*to_str)(tl::mtpprotocol_t, Code),
                 const std::vector<lookup_t>& list) {
  const alloc_counter_t allocs;
  size_t total = 0;
  for (auto _ : state) {
    for (const lookup_t& l : list) total += tl::string_length(to_str(l.protocol, Code(l.code)));
    benchmark::DoNotOptimize(total);
  }
  // Per look-up, not per pass over the list.
  const double per_call =
      double(tl::memory_stats().num_allocs - allocs.start) / double(state.iterations() * int64_t(list.size()));
  state.counters["allocs"] = per_call;
  state.SetLabel(per_call == 0 ? "no allocation" : "allocates");
  per_lookup(state, list.size());
}

void BM_CommandToStr(benchmark::State& state) {
  code_to_str<tl::mtpcommand_t>(state, tl::mtpcommand_to_str, lookups(0x1001, 0x9101));
}
void BM_ResponseToStr(benchmark::State& state) {
  code_to_str<tl::mtpresponse_t>(state, tl::mtpresponse_to_str, lookups(0x2001, 0xA001));
}
void BM_EventToStr(benchmark::State& state) {
  code_to_str<tl::mtpevent_t>(state, tl::mtpevent_to_str, lookups(0x4001, 0xC101));
}
void BM_FormatToStr(benchmark::State& state) {
  code_to_str<tl::mtpformat_t>(state, tl::mtpformat_to_str, lookups(0x3000, 0xB101));
}
void BM_PropertyToStr(benchmark::State& state) {
  code_to_str<tl::mtpproperty_t>(state, tl::mtpproperty_to_str, lookups(0x5001, 0xD101));
}

// Baseline: the same property names in a std::unordered_map keyed by
// protocol and code, built before the run.
void BM_PropertyToStrUnorderedMap(benchmark::State& state) {
  const std::vector<lookup_t> list = lookups(0x5001, 0xD101);
  std::unordered_map<uint32_t, const tl::string_t*> names;
  for (const lookup_t& l : list)
    names.emplace(uint32_t(l.protocol) << 16 | l.code, &tl::mtpproperty_to_str(l.protocol, tl::mtpproperty_t(l.code)));
  size_t total = 0;
  for (auto _ : state) {
    for (const lookup_t& l : list) total += tl::string_length(*names.find(uint32_t(l.protocol) << 16 | l.code)->second);
    benchmark::DoNotOptimize(total);
  }
  per_lookup(state, list.size());
}

BENCHMARK(BM_DeviceInfoParse);
BENCHMARK(BM_DeviceInfoMemcpy);
BENCHMARK(BM_DevicePropDescParseEnumeration);
BENCHMARK(BM_DevicePropDescParseRange);
BENCHMARK(BM_DevicePropDescUnchanged);
BENCHMARK(BM_CommandToStr);
BENCHMARK(BM_ResponseToStr);
BENCHMARK(BM_EventToStr);
BENCHMARK(BM_FormatToStr);
BENCHMARK(BM_PropertyToStr);
BENCHMARK(BM_PropertyToStrUnorderedMap);

TL_BENCH_RATIO("deviceinfo_parse", "BM_DeviceInfoParse", "BM_DeviceInfoMemcpy");
TL_BENCH_RATIO("property_to_str", "BM_PropertyToStr", "BM_PropertyToStrUnorderedMap");

}  // namespace
