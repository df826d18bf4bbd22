// One PTP container in memory.
//
// mtpbuffer_t holds the 12-byte container header followed by the payload in
// one buffer_t (tag "mtp", AutoResize). Outgoing containers are built with the
// typed little-endian writers and finished with setheader; incoming ones are
// received by the transport through lock/unlock straight into the storage and
// read with the extractors, which move a read position (counted from the first
// payload byte) through the payload.
//
// Every reservation is raised to `alignment` bytes (512 while building, the
// transport's packet size while receiving), so the transport can receive whole
// packets into the locked region.
//
// The payload is outside input: every extractor checks the bytes that are
// really there (never the header's length field) and fails without reading
// past them; counts from the camera never reserve more than the bytes left.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/string.h"
#include "tl/core/time.h"

namespace tl {

struct mtpdatavalue_t;
struct mtpdataset_t;

// Container header as it is on the wire (little-endian).
struct mtpheader_t {
  uint32_t num_bytes;  // whole container, header included
  uint16_t container;
  uint16_t op_code;
  uint32_t id;
};
static_assert(sizeof(mtpheader_t) == 12, "the PTP container header is 12 bytes");

constexpr uint64_t MTPBUFFER_HEADER_BYTES = 12;
constexpr uint64_t MTPBUFFER_DEFAULT_ALIGNMENT = 512;
constexpr uint32_t MTPBUFFER_TAG = make_tag("mtp");

// 128-bit values as their 16 little-endian bytes; only ever read.
struct int128_t {
  uint8_t bytes[16];
};
struct uint128_t {
  uint8_t bytes[16];
};

struct mtpbuffer_t {
  buffer_t buffer;
  uint8_t* ptr;     // storage start while a lock is open, else null
  bool has_header;  // building mode: commits also grow the header's num_bytes
  uint64_t offset;  // committed bytes, header included; the next lock writes here
  uint64_t alignment;
};

void mtpbuffer_init(mtpbuffer_t& buf);
void mtpbuffer_term(mtpbuffer_t& buf);
void mtpbuffer_clear(mtpbuffer_t& buf);

const uint8_t* mtpbuffer_ptr(const mtpbuffer_t& buf);
uint8_t* mtpbuffer_ptr(mtpbuffer_t& buf);
uint64_t mtpbuffer_num_bytes(const mtpbuffer_t& buf);
uint64_t mtpbuffer_capacity(const mtpbuffer_t& buf);
const mtpheader_t* mtpbuffer_header(const mtpbuffer_t& buf);
mtpheader_t* mtpbuffer_header(mtpbuffer_t& buf);

bool mtpbuffer_setheader(mtpbuffer_t& buf, uint16_t container, uint16_t op_code, uint32_t id);
void mtpbuffer_prepareheader(mtpbuffer_t& buf, uint64_t alignment);
bool mtpbuffer_lock(mtpbuffer_t& buf, uint64_t n, uint8_t*& out);
void mtpbuffer_unlock(mtpbuffer_t& buf, uint64_t n);

// Writers: true when everything was appended; what was appended before a
// failure stays. PTP fields have fixed widths, so the integer writers,
// extractors and arrays exist for the eight fixed-width types only.
bool mtpbuffer_write(mtpbuffer_t& buf, int8_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, uint8_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, int16_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, uint16_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, int32_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, uint32_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, int64_t value);
bool mtpbuffer_write(mtpbuffer_t& buf, uint64_t value);
// Any other scalar (bool, char, an enumeration, a type whose width differs
// between platforms) must be cast to the width the field has on the wire.
template <typename T, typename = typename std::enable_if<std::is_arithmetic<T>::value || std::is_enum<T>::value>::type>
bool mtpbuffer_write(mtpbuffer_t& buf, T value) = delete;
// u32 element count, then the elements.
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int8_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint8_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int16_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint16_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int32_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint32_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int64_t>& values);
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint64_t>& values);
// PTP string: a count byte, then every byte widened to u16, terminator
// included. A text of 255 bytes or more does not fit the count: false,
// nothing written.
bool mtpbuffer_write(mtpbuffer_t& buf, const string_t& text);
// The bytes as they are, no count.
bool mtpbuffer_write(mtpbuffer_t& buf, const buffer_t& bytes);
// "yyyymmddThhmmss" of the local fields, as a PTP string.
bool mtpbuffer_write(mtpbuffer_t& buf, const datetime_t& date);
// By the value's data type (mtpdatavalue.h); types without a wire form give false.
bool mtpbuffer_write(mtpbuffer_t& buf, const mtpdatavalue_t& value);

// Extractors: on success `out` holds the value and `pos` moved past it.
// A scalar that does not fit leaves pos and out unchanged.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int8_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint8_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int16_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint16_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int32_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint32_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int64_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint64_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int128_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint128_t& out);
// u32 count, then the elements. A count beyond the payload gives false after
// the elements that fit; pos is then after the last element read.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int8_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint8_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int16_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint16_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int32_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint32_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int64_t>& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint64_t>& out);
// Exactly `count` elements, no count field.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int8_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint8_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int16_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint16_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int32_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint32_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<int64_t>& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<uint64_t>& out, uint64_t count);
// PTP string; only printable ASCII units are kept. Characters that do not fit
// leave pos after the count byte.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, string_t& out);
// u32 count (or the given count), then that many PTP strings.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, stringarray_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, stringarray_t& out, uint64_t count);
// PTP date-time string "yyyymmddThhmmss" (anything after the seconds ignored),
// as local time. The string is consumed either way; a text that is no valid
// calendar date and time gives false and leaves the date untouched.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, datetime_t& out);
// By the value's current type, or exactly `count` elements of an array type
// (mtpdatavalue.h); by the dataset's form (mtpdataset.h).
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, mtpdatavalue_t& out);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, mtpdatavalue_t& out, uint64_t count);
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, mtpdataset_t& out);

}  // namespace tl
