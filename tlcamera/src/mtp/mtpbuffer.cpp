// PTP container buffer: header bookkeeping, reservations, writers, extractors.
//
// Bytes are stored and assembled least significant first, whatever the host.
// Every bounds test compares a length against the bytes left after the read
// position, so no sum can wrap; extractors read the bytes that are really in
// the buffer, never the header's length field.
//
// [SECTION] Byte order and bounds
// [SECTION] Lifecycle and header
// [SECTION] Writers
// [SECTION] Extractors
#include "tl/mtp/mtpbuffer.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tl/core/debug.h"
#include "tl/mtp/mtpdatavalue.h"

namespace tl {

// ---- [SECTION] Byte order and bounds ------------------------------------------------------------

namespace {

constexpr uint64_t HEADER = MTPBUFFER_HEADER_BYTES;

// A length raised to the next multiple of the alignment; false when that
// would not fit in 64 bits.
bool raise_to_alignment(uint64_t n, uint64_t alignment, uint64_t& out) {
  // An alignment of 0 means no rounding. With an alignment of 64, a length of 100 leaves 36, so 28
  // is added to reach 128; a length of 128 stays as it is.
  out = n;
  if (alignment == 0 || n % alignment == 0) return true;
  const uint64_t add = alignment - n % alignment;
  if (n > UINT64_MAX - add) return false;
  out = n + add;
  return true;
}

// Assembled byte by byte, so p needs no particular alignment. The casts to uint32_t come before
// the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t load_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void store_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The payload as the extractors see it: without asserting, a buffer too short
// to hold a header simply has no payload.
struct payload_t {
  // Points just past the header, or is null together with a size of 0.
  const uint8_t* data;
  uint64_t size;
};

payload_t payload_of(const mtpbuffer_t& buf) {
  const uint64_t n = buffer_num_bytes(buf.buffer);
  if (n < HEADER || buffer_ptr(buf.buffer) == nullptr) return {nullptr, 0};
  return {buffer_ptr(buf.buffer) + HEADER, n - HEADER};
}

// True when n bytes are left at pos.
inline bool fits(const payload_t& p, uint64_t pos, uint64_t n) { return pos <= p.size && n <= p.size - pos; }

// A position beyond the end counts as nothing left, so the subtraction cannot wrap.
inline uint64_t bytes_left(const payload_t& p, uint64_t pos) { return pos <= p.size ? p.size - pos : 0; }

template <typename T>
T load_le(const uint8_t* p) {
  using U = typename std::make_unsigned<T>::type;
  // The value is built in the unsigned type of the same width and converted at the end. The bytes
  // FE FF give 0xFFFE, which is -2 as an int16_t.
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = U(v | U(U(p[i]) << (8 * i)));
  return static_cast<T>(v);
}

template <typename T>
void store_le(uint8_t* p, T value) {
  using U = typename std::make_unsigned<T>::type;
  // Shifting the unsigned form gives plain zero fill for negative numbers too: an int16_t of -2 is
  // stored as FE FF.
  const U v = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = uint8_t(v >> (8 * i));
}

template <typename T>
bool write_int(mtpbuffer_t& buf, T value) {
  // Each number is its own reservation and commit, so the offset and the header's length are right
  // again after every single write.
  uint8_t* p = nullptr;
  if (!mtpbuffer_lock(buf, sizeof(T), p)) return false;
  store_le(p, value);
  mtpbuffer_unlock(buf, sizeof(T));
  return true;
}

template <typename T>
bool write_array(mtpbuffer_t& buf, const array_t<T>& values) {
  const uint64_t n = array_size(values);
  // An array is a 32-bit count followed by its elements, so an empty one takes four zero bytes. If
  // a later element fails, the count and the elements before it stay in the buffer, and the caller
  // must discard the container.
  if (!write_int(buf, uint32_t(n))) return false;
  const T* data = array_data(values);
  for (uint64_t i = 0; i < n; ++i)
    if (!write_int(buf, data[i])) return false;
  return true;
}

template <typename T>
bool extract_int(const mtpbuffer_t& buf, uint64_t& pos, T& out) {
  const payload_t p = payload_of(buf);
  // On failure neither pos nor out is touched, so the caller can tell where reading stopped.
  if (!fits(p, pos, sizeof(T))) return false;
  out = load_le<T>(p.data + pos);
  pos += sizeof(T);
  return true;
}

// Reads the elements that fit, at most `count`: a camera's count never
// reserves more than the bytes that are there.
template <typename T>
bool extract_counted(const mtpbuffer_t& buf, uint64_t& pos, array_t<T>& out, uint64_t count) {
  array_clear(out);
  const payload_t p = payload_of(buf);
  // With 10 bytes left and a count of 1000 16-bit elements, fit is 5: five elements are read, pos
  // moves by 10 and the result is false. The caller keeps the partial array but knows that it is
  // short.
  const uint64_t fit = bytes_left(p, pos) / sizeof(T);
  const uint64_t n = count < fit ? count : fit;
  if (n != 0) {
    T* dst = nullptr;
    if (!array_lock(out, n, dst)) {
      array_report_failure();
      return false;
    }
    const uint8_t* src = p.data + pos;
    for (uint64_t i = 0; i < n; ++i) dst[i] = load_le<T>(src + i * sizeof(T));
    // The elements were written straight into the storage, behind the array's back, so its byte
    // count, element count and sorted mark have to be set by hand.
    buffer_unlock(out.buffer, n * sizeof(T));
    out.size = n;
    out.is_sorted = false;
    pos += n * sizeof(T);
  }
  return n == count;
}

template <typename T>
bool extract_array(const mtpbuffer_t& buf, uint64_t& pos, array_t<T>& out) {
  uint32_t count = 0;
  // When even the count does not fit, out keeps its earlier content; once the count is read,
  // extract_counted clears it.
  if (!extract_int(buf, pos, count)) return false;
  return extract_counted(buf, pos, out, count);
}

}  // namespace

// ---- [SECTION] Lifecycle and header -------------------------------------------------------------

void mtpbuffer_init(mtpbuffer_t& buf) {
  buffer_init(buf.buffer);
  buffer_settag(buf.buffer, MTPBUFFER_TAG);
  buffer_setflags(buf.buffer, BUFFERFLAG_AutoResize);
  buf.ptr = nullptr;
  // A header is expected but not yet there: until clear makes one, mtpbuffer_lock refuses every
  // reservation. mtpbuffer_prepareheader is the other way to make the buffer ready.
  buf.has_header = true;
  buf.offset = 0;
  buf.alignment = MTPBUFFER_DEFAULT_ALIGNMENT;
}

void mtpbuffer_term(mtpbuffer_t& buf) {
  TL_ASSERT_MSG(buf.ptr == nullptr, "ptr == nullptr");
  buffer_term(buf.buffer);
  buf.ptr = nullptr;
  buf.has_header = true;
  buf.offset = 0;
}

void mtpbuffer_clear(mtpbuffer_t& buf) {
  TL_ASSERT_MSG(buf.ptr == nullptr, "ptr == nullptr");
  buf.ptr = nullptr;
  // Back to building a container locally, after a prepareheader may have switched the mode. The
  // alignment is not reset and stays as last set.
  buf.has_header = true;
  uint8_t* p = nullptr;
  // If there is no room for a header, the buffer is left empty with offset 0, and later writes
  // then fail at the header test in mtpbuffer_lock.
  if (!buffer_lock(buf.buffer, HEADER, p)) {
    buffer_clear(buf.buffer);
    buf.offset = 0;
    return;
  }
  std::memset(p, 0, HEADER);
  // The length field counts the header itself, so it starts at the header's size and equals the
  // offset. mtpbuffer_unlock raises both by the same amount and checks that they still agree.
  store_u32(p, uint32_t(HEADER));
  buffer_unlock(buf.buffer, HEADER);
  buf.offset = HEADER;
}

const uint8_t* mtpbuffer_ptr(const mtpbuffer_t& buf) {
  const uint64_t n = buffer_num_bytes(buf.buffer);
  // An empty buffer is a normal state and gives null quietly; a buffer holding only part of a
  // header is asserted on.
  if (n == 0) return nullptr;
  if (!TL_ASSERT_MSG(n >= HEADER, "num_bytes >= sizeof(mtpheader_t)")) return nullptr;
  return buffer_ptr(buf.buffer) + HEADER;
}

uint8_t* mtpbuffer_ptr(mtpbuffer_t& buf) {
  // The cast to const selects the other overload; without it this function would call itself.
  return const_cast<uint8_t*>(mtpbuffer_ptr(static_cast<const mtpbuffer_t&>(buf)));
}

uint64_t mtpbuffer_num_bytes(const mtpbuffer_t& buf) {
  const uint64_t n = buffer_num_bytes(buf.buffer);
  if (n == 0) return 0;
  if (!TL_ASSERT_MSG(n >= HEADER, "num_bytes >= sizeof(mtpheader_t)")) return 0;
  return n - HEADER;
}

uint64_t mtpbuffer_capacity(const mtpbuffer_t& buf) {
  const uint64_t n = buffer_capacity(buf.buffer);
  return n > HEADER ? n - HEADER : 0;
}

const mtpheader_t* mtpbuffer_header(const mtpbuffer_t& buf) {
  const uint64_t n = buffer_num_bytes(buf.buffer);
  if (n == 0) return nullptr;
  if (!TL_ASSERT_MSG(n >= HEADER, "num_bytes >= sizeof(mtpheader_t)")) return nullptr;
  return reinterpret_cast<const mtpheader_t*>(buffer_ptr(buf.buffer));
}

mtpheader_t* mtpbuffer_header(mtpbuffer_t& buf) {
  return const_cast<mtpheader_t*>(mtpbuffer_header(static_cast<const mtpbuffer_t&>(buf)));
}

bool mtpbuffer_setheader(mtpbuffer_t& buf, uint16_t container, uint16_t op_code, uint32_t id) {
  if (!TL_ASSERT_MSG(buf.ptr == nullptr, "ptr == nullptr")) return false;
  const uint64_t total = buffer_num_bytes(buf.buffer);
  // Only a header made by clear and the writers can be finished.
  if (!TL_ASSERT_MSG(total >= HEADER, "header != nullptr")) return false;
  uint64_t room = 0;
  // The storage is reserved up to the alignment, but only the real bytes are committed below. A
  // total of 44 with an alignment of 512 locks 512 bytes and still reports 44.
  if (!raise_to_alignment(total, buf.alignment, room)) return false;
  uint8_t* p = nullptr;
  if (!buffer_lock(buf.buffer, room, p)) return false;
  // The writers have kept the length field current, so it should already match; on a mismatch the
  // buffer's own byte count wins.
  if (!TL_ASSERT_MSG(load_u32(p) == total, "header->num_bytes == num_bytes")) store_u32(p, uint32_t(total));
  store_u16(p + 4, container);
  store_u16(p + 6, op_code);
  store_u32(p + 8, id);
  buffer_unlock(buf.buffer, total);
  return true;
}

// Gets the buffer ready for a whole container that arrives with its own header. Offset 0 makes the
// next lock start at the very first byte, and has_header off keeps unlock from changing the length
// field that came with the data. Nothing is erased here.
void mtpbuffer_prepareheader(mtpbuffer_t& buf, uint64_t alignment) {
  TL_ASSERT_MSG(buf.ptr == nullptr, "ptr == nullptr");
  buf.ptr = nullptr;
  buf.alignment = alignment;
  buf.has_header = false;
  buf.offset = 0;
}

bool mtpbuffer_lock(mtpbuffer_t& buf, uint64_t n, uint8_t*& out) {
  out = nullptr;
  // Only one reservation may be open at a time; a non-null ptr marks it from here until
  // mtpbuffer_unlock.
  if (!TL_ASSERT_MSG(buf.ptr == nullptr, "ptr == nullptr")) return false;
  // In this mode unlock adds to the length stored in the first bytes, so a complete header must
  // exist before anything is appended.
  if (buf.has_header) {
    const uint8_t* header = buffer_num_bytes(buf.buffer) >= HEADER ? buffer_ptr(buf.buffer) : nullptr;
    if (!TL_ASSERT(header != nullptr)) return false;
  }
  uint64_t room = 0;
  // Only the new piece is rounded up, not the sum: at offset 12 with an alignment of 512, a
  // request for 4 bytes reserves up to byte 524.
  if (!raise_to_alignment(n, buf.alignment, room)) return false;
  if (room > UINT64_MAX - buf.offset) return false;
  uint64_t total = buf.offset + room;
  if (total == 0) total = 1;  // a zero-length lock still needs storage to point at
  uint8_t* p = nullptr;
  if (!buffer_lock(buf.buffer, total, p)) return false;
  // The start of the storage is kept, not the write position, because unlock needs to reach the
  // header; the caller gets the position behind the bytes already committed.
  buf.ptr = p;
  out = p + buf.offset;
  return true;
}

// Commits n bytes of the open reservation. n may be smaller than what was locked, as when fewer
// bytes arrive than there was room for; the next lock then starts right after them.
void mtpbuffer_unlock(mtpbuffer_t& buf, uint64_t n) {
  if (!TL_ASSERT_MSG(buf.ptr != nullptr, "ptr != nullptr")) return;
  uint8_t* storage = buf.ptr;
  buf.ptr = nullptr;
  // A commit beyond the locked room would make the byte count claim storage
  // that does not exist; keep it to what is there.
  const uint64_t capacity = buffer_capacity(buf.buffer);
  const uint64_t room = capacity > buf.offset ? capacity - buf.offset : 0;
  if (!TL_ASSERT_MSG(n <= room, "num_bytes <= locked bytes")) n = room;
  buf.offset += n;
  if (buf.has_header) store_u32(storage, uint32_t(load_u32(storage) + n));
  // The buffer is given the total and not just n, since its byte count covers everything from the
  // first byte on.
  buffer_unlock(buf.buffer, buf.offset);
  if (buf.has_header) TL_ASSERT_MSG(load_u32(storage) == buf.offset, "header->num_bytes == offset");
}

// ---- [SECTION] Writers --------------------------------------------------------------------------

bool mtpbuffer_write(mtpbuffer_t& buf, int8_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, uint8_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, int16_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, uint16_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, int32_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, uint32_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, int64_t value) { return write_int(buf, value); }
bool mtpbuffer_write(mtpbuffer_t& buf, uint64_t value) { return write_int(buf, value); }

bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int8_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint8_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int16_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint16_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int32_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint32_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<int64_t>& values) { return write_array(buf, values); }
bool mtpbuffer_write(mtpbuffer_t& buf, const array_t<uint64_t>& values) { return write_array(buf, values); }

bool mtpbuffer_write(mtpbuffer_t& buf, const string_t& text) {
  // The count byte holds the units with the terminator: at most 255, so at
  // most 254 text bytes. A longer text would wrap the count and corrupt
  // everything after it.
  const uint64_t length = string_length(text);
  if (length > 254) return false;
  const uint64_t units = length + 1;
  uint8_t* p = nullptr;
  if (!mtpbuffer_lock(buf, 1 + 2 * units, p)) return false;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(string_cstr(text));
  // Each text byte becomes one 16-bit unit with a zero upper byte. "AB" is stored as 3, then A, B
  // and the zero terminator, 1 + 2 * 3 = 7 bytes in all; an empty text takes 3 bytes.
  p[0] = uint8_t(units);
  for (uint64_t i = 0; i < units; ++i) store_u16(p + 1 + 2 * i, i < length ? src[i] : 0);
  mtpbuffer_unlock(buf, 1 + 2 * units);
  return true;
}

// Appends the bytes as they are, without the count that the array writers put in front. Empty
// input succeeds before any lock, so it adds nothing.
bool mtpbuffer_write(mtpbuffer_t& buf, const buffer_t& bytes) {
  const uint64_t n = buffer_num_bytes(bytes);
  if (n == 0) return true;
  uint8_t* p = nullptr;
  if (!mtpbuffer_lock(buf, n, p)) return false;
  std::memcpy(p, buffer_ptr(bytes), n);
  mtpbuffer_unlock(buf, n);
  return true;
}

bool mtpbuffer_write(mtpbuffer_t& buf, const datetime_t& date) {
  // Sent as text: four digits of year, two each of month and day, a "T", then hours, minutes and
  // seconds. These 15 characters take 33 bytes as a string. The array is declared before s and so
  // outlives it.
  char text[64];
  std::snprintf(text, sizeof(text), "%4u%02u%02uT%02u%02u%02u", unsigned(date.year), unsigned(date.month),
                unsigned(date.day), unsigned(date.hour), unsigned(date.minute), unsigned(date.second));
  string_scope s;
  string_setref(s, text);
  return mtpbuffer_write(buf, s);
}

// ---- [SECTION] Extractors -----------------------------------------------------------------------

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int8_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint8_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int16_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint16_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int32_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint32_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int64_t& out) { return extract_int(buf, pos, out); }
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint64_t& out) { return extract_int(buf, pos, out); }

// The 128-bit types are copied as raw bytes in the order they have in the payload, with no
// conversion to a host number.
bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, int128_t& out) {
  const payload_t p = payload_of(buf);
  if (!fits(p, pos, sizeof(out.bytes))) return false;
  std::memcpy(out.bytes, p.data + pos, sizeof(out.bytes));
  pos += sizeof(out.bytes);
  return true;
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, uint128_t& out) {
  const payload_t p = payload_of(buf);
  if (!fits(p, pos, sizeof(out.bytes))) return false;
  std::memcpy(out.bytes, p.data + pos, sizeof(out.bytes));
  pos += sizeof(out.bytes);
  return true;
}

// Defines two extractors per element type: one reads the count from the payload, the other takes
// it from the caller for arrays whose length is known from elsewhere.
#define TL_MTPBUFFER_ARRAY_EXTRACT(T) \
  bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<T>& out) { \
    return extract_array(buf, pos, out); \
  } \
  bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, array_t<T>& out, uint64_t count) { \
    return extract_counted(buf, pos, out, count); \
  }
TL_MTPBUFFER_ARRAY_EXTRACT(int8_t)
TL_MTPBUFFER_ARRAY_EXTRACT(uint8_t)
TL_MTPBUFFER_ARRAY_EXTRACT(int16_t)
TL_MTPBUFFER_ARRAY_EXTRACT(uint16_t)
TL_MTPBUFFER_ARRAY_EXTRACT(int32_t)
TL_MTPBUFFER_ARRAY_EXTRACT(uint32_t)
TL_MTPBUFFER_ARRAY_EXTRACT(int64_t)
TL_MTPBUFFER_ARRAY_EXTRACT(uint64_t)
#undef TL_MTPBUFFER_ARRAY_EXTRACT

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, string_t& out) {
  const payload_t p = payload_of(buf);
  if (!fits(p, pos, 1)) return false;
  const uint64_t units = p.data[pos];
  // The count byte is consumed before the units are checked, so when the units do not fit, pos is
  // left one byte further on.
  pos += 1;
  if (!fits(p, pos, 2 * units)) return false;
  // At most 255 units can be announced, so the kept characters always fit.
  char text[256];
  size_t length = 0;
  const uint8_t* src = p.data + pos;
  for (uint64_t i = 0; i < units; ++i) {
    // Only printable ASCII is kept. The terminator and all other units are dropped without a
    // substitute, so the result can be shorter than the count says.
    const uint16_t unit = uint16_t(src[2 * i] | src[2 * i + 1] << 8);
    if (unit >= 0x20 && unit <= 0x7E) text[length++] = char(unit);
  }
  // The length is passed along because text has no terminator of its own.
  string_set(out, text, length);
  // Moves past every unit, dropped ones included, so that the next field is read from the right
  // place.
  pos += 2 * units;
  return true;
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, stringarray_t& out, uint64_t count) {
  // Nothing is reserved for the count: every string takes at least one byte,
  // so a huge count ends at the end of the payload.
  stringarray_clear(out);
  string_scope s;
  bool ok = true;
  // Ends at the first string that cannot be read or stored; the ones before it stay in out, and
  // the result is false.
  for (uint64_t i = 0; i < count && ok; ++i) ok = mtpbuffer_extract(buf, pos, s) && stringarray_append(out, s);
  return ok;
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, stringarray_t& out) {
  uint32_t count = 0;
  if (!extract_int(buf, pos, count)) {
    // Cleared here because the call that would otherwise clear out is not reached.
    stringarray_clear(out);
    return false;
  }
  return mtpbuffer_extract(buf, pos, out, count);
}

bool mtpbuffer_extract(const mtpbuffer_t& buf, uint64_t& pos, datetime_t& out) {
  // A date travels as a string, so it is parsed as a string value first and then converted. The
  // result is false if either step fails, including for a text that is not a date.
  mtpdatavalue_scope value;
  mtpdatavalue_alloc(value, MTPDATATYPE_STR);
  return mtpdatavalue_parse(value, buf, pos) && mtpdatavalue_to_datetime(value, out);
}

}  // namespace tl
