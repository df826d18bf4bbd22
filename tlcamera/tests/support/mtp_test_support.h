// Small helpers shared by the PTP tests: scoped PTP records, containers from
// byte lists and back, payloads built field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tl/core/scoped.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tl/mtp/mtpdevicepropdesc.h"
#include "tl/mtp/mtpobjectinfo.h"
#include "tltest.h"

namespace mtptest {

using bytes_t = std::vector<uint8_t>;

// The PTP headers declare no scopes of their own yet.
using mtpbuffer_scope = tl::scoped<tl::mtpbuffer_t, tl::mtpbuffer_init, tl::mtpbuffer_term>;
using mtpdeviceinfo_scope = tl::scoped<tl::mtpdeviceinfo_t, tl::mtpdeviceinfo_init, tl::mtpdeviceinfo_term>;
using mtpobjectinfo_scope = tl::scoped<tl::mtpobjectinfo_t, tl::mtpobjectinfo_init, tl::mtpobjectinfo_term>;
using mtpdatavalue_scope = tl::scoped<tl::mtpdatavalue_t, tl::mtpdatavalue_init, tl::mtpdatavalue_term>;
using mtpdevicepropdesc_scope =
    tl::scoped<tl::mtpdevicepropdesc_t, tl::mtpdevicepropdesc_init, tl::mtpdevicepropdesc_term>;

// A container buffer for one test.
using mbuf = mtpbuffer_scope;

// The value as its text form prints it.
inline std::string value_text(const tl::mtpdatavalue_t& v) {
  tl::string_scope text;
  tl::mtpdatavalue_to_str(v, text);
  return tl::string_cstr(text);
}

// The payload as a byte list.
inline bytes_t payload(const tl::mtpbuffer_t& buf) {
  const uint8_t* p = tl::mtpbuffer_ptr(buf);
  return p ? bytes_t(p, p + tl::mtpbuffer_num_bytes(buf)) : bytes_t();
}

// A cleared buffer whose payload is exactly the given bytes.
inline void load(tl::mtpbuffer_t& buf, const bytes_t& bytes) {
  tl::mtpbuffer_clear(buf);
  tl::mtpbuffer_write(buf, tltest::bytes_view(bytes));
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
