/*
 * Pins the byte layout of the container buffer and how it behaves on bad input. A test clears the
 * buffer to create the 12-byte header, writes values behind it and compares the payload with
 * literal bytes, or loads hand-built bytes and extracts them through a position that the caller
 * owns and passes along by reference. A truncated scalar leaves that position alone, while arrays
 * and dates move it even when they fail, so the tests check it next to the result. The last test
 * fills the buffer through lock and unlock, as raw received data would.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mtp_test_support.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tltest.h"

using namespace tl;
using mtptest::builder;
using mtptest::bytes_t;

namespace {

using mtptest::mbuf;

// Copies the whole buffer, header included, where mtptest::payload gives just the bytes behind the
// 12-byte header.
bytes_t container(const mtpbuffer_t& b) {
  const uint8_t* p = buffer_ptr(b.buffer);
  return bytes_t(p, p + buffer_num_bytes(b.buffer));
}

// Passes the size along, so the length does not depend on a terminator search. The caller ends the
// result with string_term and keeps the source text alive until then.
string_t text_of(const std::string& s) { return string_make(s.c_str(), s.size()); }

}  // namespace

// A buffer without a header takes no data: the write asserts, returns false and leaves zero bytes.
// Clearing is what creates the header, so it has to come before the first write. The length field
// in the header counts the header itself (12), while mtpbuffer_num_bytes counts the payload alone
// (0).
TEST(MtpBuffer, FreshBufferRejectsWritesUntilCleared) {
  mbuf m;
  {
    // Collects the asserts raised inside this block, so the expected one can be counted. The block
    // ends before the clear, which is not expected to raise any.
    tltest::expect_asserts guard;
    EXPECT_FALSE(mtpbuffer_write(m, uint32_t(1)));
    EXPECT_GE(guard.count(), 1u);
  }
  EXPECT_EQ(buffer_num_bytes(m->buffer), 0u);
  mtpbuffer_clear(m);
  EXPECT_EQ(buffer_num_bytes(m->buffer), 12u);
  EXPECT_EQ(mtpbuffer_num_bytes(m), 0u);
  EXPECT_EQ(mtpbuffer_header(m)->num_bytes, 12u);
}

TEST(MtpBuffer, BuildsContainerByteExact) {
  mbuf m;
  mtpbuffer_clear(m);
  ASSERT_TRUE(mtpbuffer_write(m, uint32_t(1)));
  EXPECT_EQ(buffer_num_bytes(m->buffer), 16u);
  // The write itself keeps the length field current: 12 header bytes plus 4 payload bytes, before
  // any header values are set.
  EXPECT_EQ(mtpbuffer_header(m)->num_bytes, 16u);
  EXPECT_EQ(mtptest::payload(m), (bytes_t{1, 0, 0, 0}));
  // Fills in type 1, code 0x1001 and transaction 7 without touching length or payload. On the wire
  // that is 16 as four bytes, 1 as two, 0x1001 as 01 10, 7 as four, and then the payload.
  ASSERT_TRUE(mtpbuffer_setheader(m, 1, 0x1001, 7));
  EXPECT_EQ(container(m), (bytes_t{16, 0, 0, 0, 1, 0, 0x01, 0x10, 7, 0, 0, 0, 1, 0, 0, 0}));
  // Reservations come in whole alignment units from the write position.
  mtpbuffer_clear(m);
  ASSERT_TRUE(mtpbuffer_write(m, uint8_t(9)));
  // One payload byte must already bring room for at least 512, so a run of small writes does not
  // reserve anew for each value.
  EXPECT_GE(mtpbuffer_capacity(m), 512u);
}

TEST(MtpBuffer, ScalarsAreLittleEndianAndRoundTrip) {
  mbuf m;
  mtpbuffer_clear(m);
  ASSERT_TRUE(mtpbuffer_write(m, int8_t(-2)));
  ASSERT_TRUE(mtpbuffer_write(m, uint8_t(0xAB)));
  ASSERT_TRUE(mtpbuffer_write(m, int16_t(-2)));
  ASSERT_TRUE(mtpbuffer_write(m, uint16_t(0x1234)));
  ASSERT_TRUE(mtpbuffer_write(m, int32_t(-2)));
  ASSERT_TRUE(mtpbuffer_write(m, uint32_t(0x12345678)));
  ASSERT_TRUE(mtpbuffer_write(m, int64_t(-2)));
  ASSERT_TRUE(mtpbuffer_write(m, uint64_t(0x0102030405060708ull)));
  // The values lie back to back without padding: after the first two bytes and two 16-bit values,
  // the int32 starts at offset 6, which is no multiple of four. The sizes add up to
  // 1+1+2+2+4+4+8+8 = 30 bytes.
  const bytes_t expected = {0xFE, 0xAB, 0xFE, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFE,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8,    7,    6,    5,    4,    3,    2,    1};
  EXPECT_EQ(mtptest::payload(m), expected);

  uint64_t pos = 0;
  int8_t a = 0;
  uint8_t b = 0;
  int16_t c = 0;
  uint16_t d = 0;
  int32_t e = 0;
  uint32_t f = 0;
  int64_t g = 0;
  uint64_t h = 0;
  // The && chain runs left to right, and each read starts where the one before it ended. The order
  // must therefore match the writes above.
  ASSERT_TRUE(mtpbuffer_extract(m, pos, a) && mtpbuffer_extract(m, pos, b) && mtpbuffer_extract(m, pos, c) &&
              mtpbuffer_extract(m, pos, d) && mtpbuffer_extract(m, pos, e) && mtpbuffer_extract(m, pos, f) &&
              mtpbuffer_extract(m, pos, g) && mtpbuffer_extract(m, pos, h));
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(c, -2);
  EXPECT_EQ(d, 0x1234);
  EXPECT_EQ(e, -2);
  EXPECT_EQ(f, 0x12345678u);
  EXPECT_EQ(g, -2);
  EXPECT_EQ(h, 0x0102030405060708ull);
  EXPECT_EQ(pos, expected.size());

  // Past the end: false, position and value unchanged.
  uint16_t tail = 77;
  // One byte is left, at position 29 of 30, and the value needs two.
  pos = expected.size() - 1;
  EXPECT_FALSE(mtpbuffer_extract(m, pos, tail));
  EXPECT_EQ(pos, expected.size() - 1);
  EXPECT_EQ(tail, 77);
  pos = UINT64_MAX - 1;  // a position near the top must not wrap the bounds test
  // Adding the value's two bytes to this position gives 0 in 64 bits, so a test of the form pos +
  // size <= length would wrongly pass.
  EXPECT_FALSE(mtpbuffer_extract(m, pos, tail));
}

TEST(MtpBuffer, ArraysWriteCountThenElements) {
  mbuf m;
  array_t<uint16_t> in, out;
  array_init(in);
  array_init(out);
  for (uint16_t v : {0x1001, 0x1002, 0x9116}) array_append(in, v);
  mtpbuffer_clear(m);
  ASSERT_TRUE(mtpbuffer_write(m, in));
  EXPECT_EQ(mtptest::payload(m), (bytes_t{3, 0, 0, 0, 0x01, 0x10, 0x02, 0x10, 0x16, 0x91}));
  uint64_t pos = 0;
  ASSERT_TRUE(mtpbuffer_extract(m, pos, out));
  EXPECT_TRUE(array_eq(in, out));
  // Four count bytes plus three elements of two bytes.
  EXPECT_EQ(pos, 10u);
  array_term(in);
  array_term(out);
}

// The count comes from the data and may claim far more than is there. Extraction keeps the
// elements that are present, moves the position past them and returns false when the count was not
// met. For a count of 5 with two elements, the array holds 2 and the position is 4 + 8 = 12.
TEST(MtpBuffer, ArrayCountsBeyondThePayloadFailWithoutHugeReservations) {
  struct row {
    uint32_t count;
    size_t elements;  // u32 elements present after the count
    uint64_t expect_read;
  };
  // 0x40000001 elements of four bytes make 0x100000004 bytes, which cut to 32 bits is just 4. A
  // size computed in 32 bits would look harmless, so the row checks that the count itself is held
  // against the payload.
  const row rows[] = {{2, 2, 2}, {5, 2, 2}, {0xFFFFFFFF, 3, 3}, {0x40000001, 0, 0}, {0, 0, 0}};
  mbuf m;
  for (const row& r : rows) {
    builder b;
    b.u32(r.count);
    for (size_t i = 0; i < r.elements; ++i) b.u32(uint32_t(100 + i));
    mtptest::load(m, b.bytes);
    array_t<uint32_t> out;
    array_init(out);
    uint64_t pos = 0;
    const bool ok = mtpbuffer_extract(m, pos, out);
    EXPECT_EQ(ok, r.count == r.elements) << r.count;
    EXPECT_EQ(array_size(out), r.expect_read);
    // Bounds the reservation by the bytes present rather than by the claimed count: with three
    // elements the limit is 64 + 24 = 88 bytes, although the count says 0xFFFFFFFF.
    EXPECT_EQ(pos, 4 + 4 * r.expect_read);
    // Never more room than a few times the bytes that were there.
    EXPECT_LE(buffer_capacity(out.buffer), 64u + 2 * 4 * r.elements);
    for (uint64_t i = 0; i < array_size(out); ++i) EXPECT_EQ(array_get(out, i), 100 + i);
    array_term(out);
  }
  // The counted form reads exactly the count and takes no count field.
  builder b;
  b.u8(1).u8(2).u8(3);
  mtptest::load(m, b.bytes);
  array_t<uint8_t> bytes;
  array_init(bytes);
  uint64_t pos = 0;
  EXPECT_TRUE(mtpbuffer_extract(m, pos, bytes, 2));
  EXPECT_EQ(array_size(bytes), 2u);
  // One byte remains of the two asked for. The array then holds that one byte, not three, so a
  // read replaces the earlier content instead of appending to it.
  EXPECT_FALSE(mtpbuffer_extract(m, pos, bytes, 2));
  EXPECT_EQ(array_size(bytes), 1u);
  EXPECT_EQ(pos, 3u);
  array_term(bytes);
}

// The length prefix is a single byte that counts UTF-16 units including the terminator. 254
// characters give 255 and still fit, while 255 characters would need 256.
TEST(MtpBuffer, StringsWriteByteExactAndRefuseWhatTheCountCannotHold) {
  struct row {
    size_t length;
    bool ok;
  };
  mbuf m;
  for (const row& r : {row{0, true}, row{2, true}, row{254, true}, row{255, false}, row{300, false}}) {
    mtpbuffer_clear(m);
    std::string text(r.length, 'A');
    if (r.length == 2) text = "AB";
    string_t s = text_of(text);
    EXPECT_EQ(mtpbuffer_write(m, s), r.ok) << r.length;
    const bytes_t got = mtptest::payload(m);
    if (!r.ok) {
      // A refused string must leave nothing behind, not even its count byte, or later values would
      // be read from the wrong place.
      EXPECT_TRUE(got.empty());
    } else {
      // One count byte plus two bytes per unit, terminator included: 254 characters take 1 + 2 *
      // 255 = 511 bytes.
      ASSERT_EQ(got.size(), 1 + 2 * (r.length + 1));
      EXPECT_EQ(got[0], r.length + 1);
      if (r.length == 0) {
        EXPECT_EQ(got, (bytes_t{1, 0, 0}));
      }
      if (r.length == 2) {
        EXPECT_EQ(got, (bytes_t{3, 0x41, 0, 0x42, 0, 0, 0}));
      }
      string_scope back;
      uint64_t pos = 0;
      ASSERT_TRUE(mtpbuffer_extract(m, pos, back));
      EXPECT_EQ(pos, got.size());
      EXPECT_STREQ(string_cstr(back), text.c_str());
    }
    string_term(s);
  }
}

// Units that are not printable ASCII are dropped, yet their bytes are consumed, so three units
// always move the position by 1 + 6 = 7. The second row also shows that a missing terminator is
// accepted. When the units run past the end, the count byte stays consumed (position 1) and the
// old text is kept; with no count byte at all the position stays 0.
TEST(MtpBuffer, StringsReadOnlyPrintableUnitsAndStopAtTheEnd) {
  struct row {
    bytes_t bytes;
    bool ok;
    const char* text;
    uint64_t pos;
  };
  const row rows[] = {
      {{0}, true, "", 1},
      {{3, 0x41, 0, 0x07, 0, 0x42, 0}, true, "AB", 7},
      {{3, 0x41, 0x01, 0x43, 0, 0, 0}, true, "C", 7},  // 0x0141 is no ASCII character
      {{3, 0x41, 0, 0x42}, false, "keep", 1},          // units past the end
      {{0xFF}, false, "keep", 1},
      {{}, false, "keep", 0},
  };
  mbuf m;
  for (const row& r : rows) {
    mtptest::load(m, r.bytes);
    // Starts with a known text, so a failed read that cleared or changed the string would show.
    string_t s = string_make("keep");
    uint64_t pos = 0;
    EXPECT_EQ(mtpbuffer_extract(m, pos, s), r.ok);
    EXPECT_STREQ(string_cstr(s), r.text);
    EXPECT_EQ(pos, r.pos);
    string_term(s);
  }
}

TEST(MtpBuffer, StringArraysStopAtTheEndWhateverTheCount) {
  mbuf m;
  builder b;
  b.u32(2).str("one").str("two");
  mtptest::load(m, b.bytes);
  stringarray_scope sa;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpbuffer_extract(m, pos, sa));
  ASSERT_EQ(stringarray_size(sa), 2u);
  EXPECT_STREQ(string_cstr(stringarray_get(sa, 1)), "two");

  builder huge;
  // The two zero bytes are strings of count 0, which read as empty texts. Together with "x" that
  // makes three strings before the data ends, whatever the huge count says.
  huge.u32(0xFFFFFFFF).str("x").u8(0).u8(0);
  mtptest::load(m, huge.bytes);
  pos = 0;
  EXPECT_FALSE(mtpbuffer_extract(m, pos, sa));
  // Three and not five: the two strings from the first read are replaced.
  EXPECT_EQ(stringarray_size(sa), 3u);
  EXPECT_EQ(pos, huge.bytes.size());
}

TEST(MtpBuffer, DateTimesWriteLocalFieldsAndReadOnlyRealDates) {
  mbuf m;
  datetime_t dt;
  datetime_init(dt);
  datetime_set(dt, 2024, 1, 31, 9, 45, 0, 0);
  mtpbuffer_clear(m);
  ASSERT_TRUE(mtpbuffer_write(m, dt));
  EXPECT_EQ(mtptest::payload(m), builder().str("20240131T094500").bytes);

  struct row {
    const char* text;
    bool ok;
  };
  // Accepts the fixed form YYYYMMDDThhmmss, with a fraction or a Z behind it in the rows shown.
  // The calendar is checked as well: 29 February passes in 2024 and fails in 2023, second 60
  // passes as a leap second and 61 does not, and month, day and year zero are refused.
  const row rows[] = {
      {"20240131T094500", true},
      {"20240131T094500.0", true},
      {"20240131T094500Z", true},
      {"20240229T000000", true},
      {"20241231T235960", true},
      {"2024-01-31", false},
      {"20241301T000000", false},
      {"20240001T000000", false},
      {"20240132T000000", false},
      {"20230229T120000", false},
      {"20240431T120000", false},
      {"20240131T240000", false},
      {"20240131T990000", false},
      {"20240131T126000", false},
      {"20240131T120061", false},
      {"20240131T0945", false},
      {"", false},
      {"00000101T000000", false},
  };
  for (const row& r : rows) {
    mtptest::load(m, builder().str(r.text).bytes);
    datetime_t out;
    datetime_init(out);
    out.year = 1234;  // untouched on failure
    uint64_t pos = 0;
    EXPECT_EQ(mtpbuffer_extract(m, pos, out), r.ok) << r.text;
    // The string is read in full before its text is judged, so a bad date does not put the
    // following fields out of step.
    EXPECT_EQ(pos, mtptest::payload(m).size()) << r.text;  // consumed either way
    if (r.ok) {
      EXPECT_TRUE(datetime_is_valid(out));
    } else {
      EXPECT_EQ(out.year, 1234) << r.text;
    }
  }
  mtptest::load(m, builder().str("20240131T094500.0").bytes);
  uint64_t pos = 0;
  datetime_t out;
  datetime_init(out);
  ASSERT_TRUE(mtpbuffer_extract(m, pos, out));
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(out.month, 1);
  EXPECT_EQ(out.day, 31);
  EXPECT_EQ(out.hour, 9);
  EXPECT_EQ(out.minute, 45);
  EXPECT_EQ(out.second, 0);
  // The ".0" fraction must lead to the same value as dt, which was set to this very moment at the
  // top of the test.
  EXPECT_EQ(out.microseconds, dt.microseconds);
}

// Types without a wire form fail in two ways: a 128-bit scalar is refused quietly, while an array
// type handed to this writer also raises an assert. Neither adds bytes, as the final payload
// shows, which holds the two accepted values alone.
TEST(MtpBuffer, TypedValueWriterWritesOnlyTypesWithAWireForm) {
  mbuf m;
  mtptest::mtpdatavalue_scope v;
  mtpbuffer_clear(m);
  mtpdatavalue_alloc(v, MTPDATATYPE_INT128);
  EXPECT_FALSE(mtpbuffer_write(m, v));
  EXPECT_EQ(mtpbuffer_num_bytes(m), 0u);
  mtpdatavalue_alloc(v, MTPDATATYPE_AUINT16);
  {
    tltest::expect_asserts guard;
    EXPECT_FALSE(mtpbuffer_write(m, v));
    EXPECT_EQ(guard.count(), 1u);
  }
  mtpdatavalue_alloc(v, MTPDATATYPE_UINT16);
  v->u16 = 0xBEEF;
  EXPECT_TRUE(mtpbuffer_write(m, v));
  mtpdatavalue_alloc(v, MTPDATATYPE_STR);
  string_set(v->str, "A");
  EXPECT_TRUE(mtpbuffer_write(m, v));
  EXPECT_EQ(mtptest::payload(m), (bytes_t{0xEF, 0xBE, 2, 0x41, 0, 0, 0}));
}

// Lock hands out room to receive into, and unlock commits how much of it was filled. The first
// lock after mtpbuffer_prepareheader points at the very start of the buffer, so the received bytes
// supply the header too and replace the one made by the clear.
TEST(MtpBuffer, RawReceiveCommitsOnlyWhatWasLocked) {
  mbuf m;
  mtpbuffer_clear(m);
  mtpbuffer_prepareheader(m, 64);
  uint8_t* p = nullptr;
  ASSERT_TRUE(mtpbuffer_lock(m, 20, p));
  EXPECT_EQ(p, buffer_ptr(m->buffer));
  EXPECT_GE(buffer_capacity(m->buffer), 64u);
  const bytes_t bytes = {20, 0, 0, 0, 2, 0, 0x01, 0x10, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(p, bytes.data(), bytes.size());
  mtpbuffer_unlock(m, bytes.size());
  EXPECT_EQ(m->offset, 20u);
  EXPECT_EQ(mtpbuffer_header(m)->num_bytes, 20u);
  EXPECT_EQ(mtpbuffer_header(m)->op_code, 0x1001);
  // Of the 20 bytes received, 12 are the header.
  EXPECT_EQ(mtpbuffer_num_bytes(m), 8u);

  // A commit larger than the locked room is cut to the room.
  ASSERT_TRUE(mtpbuffer_lock(m, 1, p));
  // Measured after the lock, so growth caused by the lock is included.
  const uint64_t room = buffer_capacity(m->buffer) - m->offset;
  {
    tltest::expect_asserts guard;
    mtpbuffer_unlock(m, room + 4096);
    EXPECT_EQ(guard.count(), 1u);
  }
  EXPECT_EQ(buffer_num_bytes(m->buffer), buffer_capacity(m->buffer));

  // A lock left open is reported, and the next clear still works.
  ASSERT_TRUE(mtpbuffer_lock(m, 1, p));
  {
    tltest::expect_asserts guard;
    EXPECT_FALSE(mtpbuffer_lock(m, 1, p));
    mtpbuffer_clear(m);
    // Two asserts in total, over the second lock and the clear that finds a lock still open.
    EXPECT_EQ(guard.count(), 2u);
  }
  EXPECT_EQ(buffer_num_bytes(m->buffer), 12u);
  EXPECT_TRUE(m->has_header);
}
