// Small helpers shared by the PTP tests: containers from byte lists and back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tl/mtp/mtpbuffer.h"

namespace mtptest {

using bytes_t = std::vector<uint8_t>;

// The payload as a byte list.
inline bytes_t payload(const tl::mtpbuffer_t& buf) {
  const uint8_t* p = tl::mtpbuffer_ptr(buf);
  return p ? bytes_t(p, p + tl::mtpbuffer_num_bytes(buf)) : bytes_t();
}

// A cleared buffer whose payload is exactly the given bytes.
inline void load(tl::mtpbuffer_t& buf, const bytes_t& bytes) {
  tl::mtpbuffer_clear(buf);
  tl::buffer_t b;
  tl::buffer_init(b);
  if (!bytes.empty()) tl::buffer_setref(b, bytes.data(), bytes.size());
  tl::mtpbuffer_write(buf, b);
  tl::buffer_term(b);
}

// Builds little-endian payloads field by field.
struct builder {
  bytes_t bytes;
  builder& u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  builder& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  builder& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  builder& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
  // A PTP string: count byte with the terminator, UTF-16 units.
  builder& str(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    if (n == 0) return u8(0);
    u8(uint8_t(n + 1));
    for (size_t i = 0; i < n; ++i) u16(uint8_t(text[i]));
    return u16(0);
  }
  builder& u16s(std::initializer_list<uint16_t> values) {
    u32(uint32_t(values.size()));
    for (uint16_t v : values) u16(v);
    return *this;
  }
};

}  // namespace mtptest
