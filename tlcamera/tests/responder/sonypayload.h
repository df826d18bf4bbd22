// What the scripted Sony Alpha and UMC-R10C cameras share: the little-endian
// payload pieces and the property records they answer with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ptpresponder.h"

namespace ptptest {
namespace sonypayload {

inline void u8(bytes_t& out, uint8_t v) { out.push_back(v); }
inline void u16(bytes_t& out, uint16_t v) {
  u8(out, uint8_t(v));
  u8(out, uint8_t(v >> 8));
}
inline void u32(bytes_t& out, uint32_t v) {
  u16(out, uint16_t(v));
  u16(out, uint16_t(v >> 16));
}
inline void u64(bytes_t& out, uint64_t v) {
  u32(out, uint32_t(v));
  u32(out, uint32_t(v >> 32));
}
inline void codes(bytes_t& out, const std::vector<uint16_t>& list) {
  u32(out, uint32_t(list.size()));
  for (uint16_t c : list) u16(out, c);
}

// A little-endian integer of the data's own width (1, 2, 4 or 8 bytes).
inline bool read_integer(const bytes_t& data, uint16_t type, value_t& out) {
  size_t width = 0;
  bool is_signed = false;
  switch (type) {
    case 0x0001: width = 1, is_signed = true; break;
    case 0x0002: width = 1; break;
    case 0x0003: width = 2, is_signed = true; break;
    case 0x0004: width = 2; break;
    case 0x0005: width = 4, is_signed = true; break;
    case 0x0006: width = 4; break;
    case 0x0007:
    case 0x0008: width = 8; break;
    default: return false;
  }
  if (data.size() != width) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t(data[i]) << (8 * i);
  if (is_signed && width < 8 && (v >> (8 * width - 1)) & 1) v |= ~uint64_t(0) << (8 * width);
  out = value_t(int64_t(v));
  return true;
}

// An enumeration, or with no values no form.
inline property_t prop(uint16_t code, uint16_t type, uint8_t getset, value_t current, std::vector<value_t> values) {
  property_t p = enumeration(code, type, getset, std::move(current), std::move(values));
  if (p.values.empty()) p.form = 0;
  return p;
}

inline property_t range(uint16_t code, uint16_t type, value_t current, value_t min, value_t max, value_t step) {
  property_t p = prop(code, type, 1, current, {});
  p.form = 1;
  p.min = min;
  p.max = max;
  p.step = step;
  return p;
}

inline uint32_t shutter(uint32_t numerator, uint32_t denominator) { return numerator << 16 | denominator; }

}  // namespace sonypayload
}  // namespace ptptest
