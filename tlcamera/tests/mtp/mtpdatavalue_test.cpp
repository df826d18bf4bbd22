/*
 * Checks the typed value that carries property data: how it is read from the wire, compared,
 * searched, turned into text and written back. The type is chosen when the value is allocated and
 * decides how the bytes are read, so allocation comes before parsing or setting a field. Tests
 * load bytes into a buffer, parse them through a position and compare the value with what the
 * bytes stand for. The last test builds on this: it parses a range dataset and lets it fill in its
 * list of values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mtp_test_support.h"
#include "tl/mtp/mtpdataset.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tltest.h"

using namespace tl;
using mtptest::builder;
using mtptest::bytes_t;

namespace {

// A scoped value, allocated for the type when given.
struct value : mtptest::mtpdatavalue_scope {
  value() = default;
  // Allocates through the base scope, whose job it is to release the value, so the tests need no
  // cleanup for it.
  explicit value(mtpdatatype_t type) { mtpdatavalue_alloc(get(), type); }
};

using mtptest::mbuf;

}  // namespace

TEST(MtpDataType, ArrayFormsOfTypes) {
  struct row {
    mtpdatatype_t type;
    bool is_array;
    mtpdatatype_t to_array;
    mtpdatatype_t from_array;
  };
  // An array type is its element type with bit 0x4000 set, and two rows do not follow from that.
  // The string type is 0xFFFF and has the bit already, yet it is no array, and its array form
  // 0x4FFF cannot be reached by setting the bit. Clearing the bit in 0xFFFF gives 0xBFFF. Unknown
  // stays Unknown both ways.
  const row rows[] = {
      {MTPDATATYPE_Unknown, false, MTPDATATYPE_Unknown, MTPDATATYPE_Unknown},
      {MTPDATATYPE_UINT16, false, MTPDATATYPE_AUINT16, MTPDATATYPE_UINT16},
      {MTPDATATYPE_AINT8, true, MTPDATATYPE_AINT8, MTPDATATYPE_INT8},
      {MTPDATATYPE_STR, false, MTPDATATYPE_ASTR, mtpdatatype_t(0xBFFF)},  // no array: only the bit goes
      {MTPDATATYPE_ASTR, true, MTPDATATYPE_ASTR, MTPDATATYPE_STR},
      {MTPDATATYPE_UINT128, false, MTPDATATYPE_AUINT128, MTPDATATYPE_UINT128},
  };
  for (const row& r : rows) {
    EXPECT_EQ(mtpdatatype_is_array(r.type), r.is_array) << r.type;
    EXPECT_EQ(mtpdatatype_to_array(r.type), r.to_array) << r.type;
    EXPECT_EQ(mtpdatatype_from_array(r.type), r.from_array) << r.type;
  }
}

// Every readable type from its exact wire bytes, back to the same bytes.
TEST(MtpDataValue, ReadsAndWritesEveryScalarAndStringType) {
  // The 32-bit columns hold the low half of the widened value. INT64 -4294967295 is
  // 0xFFFFFFFF00000001, so both give 1, and INT16 -32768 is sign-extended first and becomes
  // 0xFFFF8000 as unsigned.
  struct row {
    mtpdatatype_t type;
    bytes_t bytes;
    const char* text;
    int32_t as_int;
    uint32_t as_uint;
  };
  const row rows[] = {
      {MTPDATATYPE_INT8, {0xFF}, "-1", -1, 0xFFFFFFFFu},
      {MTPDATATYPE_UINT8, {0xFF}, "255", 255, 255},
      {MTPDATATYPE_INT16, {0x00, 0x80}, "-32768", -32768, 0xFFFF8000u},
      {MTPDATATYPE_UINT16, {0x00, 0x80}, "32768", 32768, 32768},
      {MTPDATATYPE_INT32, {0xFE, 0xFF, 0xFF, 0xFF}, "-2", -2, 0xFFFFFFFEu},
      {MTPDATATYPE_UINT32, {0x78, 0x56, 0x34, 0x12}, "305419896", 0x12345678, 0x12345678u},
      {MTPDATATYPE_INT64, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "-4294967295", 1, 1},
      {MTPDATATYPE_UINT64, {2, 0, 0, 0, 1, 0, 0, 0}, "4294967298", 2, 2},
      {MTPDATATYPE_STR, {3, 'o', 0, 'k', 0, 0, 0}, "ok", 0, 0},
  };
  mbuf m;
  for (const row& r : rows) {
    value v(r.type), back(r.type);
    mtptest::load(m, r.bytes);
    uint64_t pos = 0;
    ASSERT_TRUE(mtpbuffer_extract(m, pos, v)) << r.type;
    EXPECT_EQ(pos, r.bytes.size());
    EXPECT_EQ(mtptest::value_text(v), r.text);
    // The size is the wire size, so the string counts its prefix and terminator: 1 + 2 * 3 = 7
    // bytes.
    EXPECT_EQ(mtpdatavalue_num_bytes(v), r.bytes.size());
    if (r.type != MTPDATATYPE_STR) {
      EXPECT_EQ(mtpdatavalue_to_int(v), r.as_int) << r.type;
      EXPECT_EQ(mtpdatavalue_to_uint(v), r.as_uint) << r.type;
    }
    mtpbuffer_clear(m);
    ASSERT_TRUE(mtpbuffer_write(m, v));
    EXPECT_EQ(mtptest::payload(m), r.bytes) << r.type;
    // Reads back what was just written into a second value, so the comparison covers writing and
    // parsing together.
    pos = 0;
    ASSERT_TRUE(mtpdatavalue_parse(back, m, pos));
    EXPECT_TRUE(mtpdatavalue_eq(v, back));
    // Truncated by one byte: nothing read.
    mtptest::load(m, bytes_t(r.bytes.begin(), r.bytes.end() - 1));
    // For the one-byte types nothing is left to read. The string still announces three units but
    // has five bytes for them.
    pos = 0;
    EXPECT_FALSE(mtpdatavalue_parse(back, m, pos)) << r.type;
  }
}

TEST(MtpDataValue, ArraysCountElementsAndCompareInOrder) {
  mbuf m;
  mtptest::load(m, builder().u32(3).u16(1).u16(2).u16(0xFFFF).bytes);
  value a(MTPDATATYPE_AUINT16), b(MTPDATATYPE_AUINT16);
  uint64_t pos = 0;
  ASSERT_TRUE(mtpdatavalue_parse(a, m, pos));
  EXPECT_EQ(mtpdatavalue_num_elements(a), 3u);
  EXPECT_EQ(mtpdatavalue_num_bytes(a), 10u);
  // Every element is followed by the separator, the last one included.
  EXPECT_EQ(mtptest::value_text(a), "1, 2, 65535, ");
  EXPECT_EQ(mtpdatavalue_to_uint(a, 2), 0xFFFFu);
  EXPECT_EQ(mtpdatavalue_to_uint64(a, 2), 0xFFFFu);

  // Two empty arrays are equal; a different count or order is not.
  EXPECT_TRUE(mtpdatavalue_eq(b, value(MTPDATATYPE_AUINT16)));
  mtptest::load(m, builder().u16(2).u16(1).u16(0xFFFF).bytes);
  pos = 0;
  // Passing the count reads the elements alone, so the loaded bytes carry no count field. The
  // other form takes the count from the data.
  ASSERT_TRUE(mtpdatavalue_parse(b, m, pos, 3));
  EXPECT_TRUE(mtpdatavalue_ne(a, b));
  mtpdatavalue_set(b, a);
  EXPECT_TRUE(mtpdatavalue_eq(a, b));

  // Signed elements widen with their sign.
  value s(MTPDATATYPE_AINT8);
  mtptest::load(m, builder().u8(0x80).u8(0x7F).bytes);
  pos = 0;
  ASSERT_TRUE(mtpdatavalue_parse(s, m, pos, 2));
  EXPECT_EQ(mtpdatavalue_to_int(s, 0), -128);
  // 0x80 is -128 and fills the upper bytes with ones. Widening it as unsigned would give 128.
  EXPECT_EQ(mtpdatavalue_to_uint64(s, 0), 0xFFFFFFFFFFFFFF80ull);
  EXPECT_EQ(mtptest::value_text(s), "-128, 127, ");

  // Elements come out as values of the element type.
  value one(MTPDATATYPE_UINT16);
  one->u16 = 2;
  // Starts at a value no match could give, so the result 1 proves that the index was written.
  uint64_t index = 9;
  EXPECT_TRUE(mtpdatavalue_find(a, one, index));
  EXPECT_EQ(index, 1u);
  // The element is handed out by value and belongs to the caller, who ends it with
  // mtpdatavalue_term.
  mtpdatavalue_t e = mtpdatavalue_get_element(a, 1);
  EXPECT_TRUE(mtpdatavalue_eq(e, one));
  mtpdatavalue_term(e);
  one->u16 = 3;
  EXPECT_FALSE(mtpdatavalue_contains(a, one));
  value wrong(MTPDATATYPE_UINT32);
  wrong->u32 = 2;
  // The number 2 is in the array, but a UINT32 never matches a UINT16 element: the type is
  // compared as well.
  EXPECT_FALSE(mtpdatavalue_contains(a, wrong));
}

TEST(MtpDataValue, StringArraysHoldTextsAndGiveStringElements) {
  mbuf m;
  mtptest::load(m, builder().u32(2).str("Large").str("Small").bytes);
  value a(MTPDATATYPE_ASTR);
  uint64_t pos = 0;
  ASSERT_TRUE(mtpdatavalue_parse(a, m, pos));
  EXPECT_EQ(mtptest::value_text(a), "Large, Small, ");
  // Four count bytes, then 1 + 2 * (5 + 1) = 13 for either five-letter text.
  EXPECT_EQ(mtpdatavalue_num_bytes(a), 4u + 13u + 13u);
  mtpdatavalue_t e = mtpdatavalue_get_element(a, 1);
  EXPECT_EQ(e.type, MTPDATATYPE_STR);
  EXPECT_STREQ(string_cstr(e.str), "Small");
  uint64_t index = 0;
  EXPECT_TRUE(mtpdatavalue_find(a, e, index));
  EXPECT_EQ(index, 1u);
  mtpdatavalue_term(e);
}

TEST(MtpDataValue, TypesThatHoldNothingAreNeverEqualOrReadable) {
  mbuf m;
  // 32 bytes would be enough for a 128-bit value, and zeros would read as an empty array, so a
  // failed parse is down to the type and not to missing data.
  mtptest::load(m, bytes_t(32, 0));
  for (mtpdatatype_t type :
       {MTPDATATYPE_Unknown, MTPDATATYPE_INT128, MTPDATATYPE_UINT128, MTPDATATYPE_AINT128, mtpdatatype_t(0x1234)}) {
    value a(type), b(type);
    uint64_t pos = 0;
    EXPECT_FALSE(mtpdatavalue_parse(a, m, pos)) << type;
    EXPECT_EQ(pos, 0u);
    // Two such values are unequal even when their types match, as neither holds anything to
    // compare.
    EXPECT_FALSE(mtpdatavalue_eq(a, b)) << type;
    EXPECT_TRUE(mtpdatavalue_ne(a, b)) << type;
    EXPECT_EQ(mtpdatavalue_num_bytes(a), 0u);
    EXPECT_EQ(mtptest::value_text(a), "");
    // The scalar question would raise an assert for an array type, and that case is counted
    // separately below.
    if (!mtpdatatype_is_array(type)) {
      EXPECT_EQ(mtpdatavalue_to_int(a), 0);
    }
  }
  // Asking a scalar question of an array (or the reverse) is reported and safe.
  value arr(MTPDATATYPE_AUINT8), scalar(MTPDATATYPE_UINT8);
  tltest::expect_asserts guard;
  EXPECT_EQ(mtpdatavalue_to_int(arr), 0);
  EXPECT_EQ(mtpdatavalue_num_elements(scalar), 1u);
  EXPECT_EQ(mtpdatavalue_to_uint(arr, 5), 0u);
  // One assert per call: a scalar read of an array, an element count asked of a scalar, and index
  // 5 in an empty array.
  EXPECT_EQ(guard.count(), 3u);
}

TEST(MtpDataSet, RangesFillWithinTheTypeAndTheLimit) {
  struct row {
    mtpdatatype_t type;
    // Raw 64-bit patterns, so signed and unsigned rows fit one table. A negative number is stored
    // through its cast, and just the low bytes of the type's width reach the wire.
    uint64_t min, max, step;
    std::vector<int64_t> expect;  // empty: check the count only
    uint64_t count;
  };
  // Filling starts at min and adds step until max is passed. A zero or negative step, or a max
  // below min, leaves min alone, and 0 to 5000 stops at 1001 values. For UINT8 10 to 255 by 200,
  // the sum after 210 is 410, which wraps to 154. That is inside the range again, so comparing the
  // wrapped sum with max would not end the list.
  const row rows[] = {
      {MTPDATATYPE_UINT8, 250, 255, 5, {250, 255}, 2},
      {MTPDATATYPE_INT16, uint64_t(-10), 10, 0, {-10}, 1},
      {MTPDATATYPE_INT16, uint64_t(-10), 10, 5, {-10, -5, 0, 5, 10}, 5},
      {MTPDATATYPE_UINT16, 0, 5000, 1, {}, 1001},
      {MTPDATATYPE_INT32, 10, 5, 1, {10}, 1},
      {MTPDATATYPE_INT8, 100, 127, 10, {100, 110, 120}, 3},
      {MTPDATATYPE_INT32, 0, 100, uint64_t(-1), {0}, 1},
      {MTPDATATYPE_UINT64, 0, UINT64_MAX, 1ull << 62, {0, 1ll << 62, 2ll << 62, int64_t(3ull << 62)}, 4},
      // A sum that wraps past the type's end ends the range, even where the
      // wrapped value would land inside it.
      {MTPDATATYPE_UINT8, 10, 255, 200, {10, 210}, 2},
      {MTPDATATYPE_INT8, uint64_t(-100), 127, 100, {-100, 0, 100}, 3},
      {MTPDATATYPE_INT8, uint64_t(-128), 127, uint64_t(-1), {-128}, 1},
      {MTPDATATYPE_INT64,
       uint64_t(INT64_MIN),
       uint64_t(INT64_MAX),
       uint64_t(INT64_MAX),
       {INT64_MIN, -1, INT64_MAX - 1},
       3},
  };
  for (const row& r : rows) {
    mtpdataset_t d;
    mtpdataset_init(d, MTPDATASETFORM_Range, r.type);
    // min, max and step in the type's own width.
    mbuf m;
    // Serves just to learn the width of the type in bytes.
    value probe(r.type);
    const uint64_t width = mtpdatavalue_num_bytes(probe);
    builder all;
    // Writes the three numbers lowest byte first. For INT16, -10 becomes F6 FF.
    for (uint64_t raw : {r.min, r.max, r.step})
      for (uint64_t i = 0; i < width; ++i) all.u8(uint8_t(raw >> (8 * i)));
    mtptest::load(m, all.bytes);
    uint64_t pos = 0;
    ASSERT_TRUE(mtpdataset_parse(d, m, pos));
    mtpdataset_fill(d);
    ASSERT_EQ(mtpdatavalue_num_elements(d.values), r.count) << r.type;
    for (size_t i = 0; i < r.expect.size(); ++i)
      EXPECT_EQ(int64_t(mtpdatavalue_to_uint64(d.values, i)), r.expect[i]) << r.type << " #" << i;
    mtpdataset_term(d);
  }
}
