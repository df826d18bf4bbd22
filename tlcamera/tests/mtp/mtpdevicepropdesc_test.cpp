/*
 * Exercises the parsing, updating, invalidating and printing of a PTP device property description,
 * using byte strings built in memory instead of a camera. Most tests allocate a description for
 * one property, load bytes into a buffer and parse them, then look at the validity flag, the stale
 * marks, the two version counters and the log. The order matters: the property is set at
 * allocation and the parser checks the code in the bytes against it, while a value update relies
 * on an earlier parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "mtp_test_support.h"
#include "tl/mtp/mtpdevicepropdesc.h"
#include "tltest.h"

using namespace tl;
using mtptest::builder;
using mtptest::bytes_t;

namespace {

// A scoped description allocated for the property.
struct desc : mtptest::mtpdevicepropdesc_scope {
  explicit desc(mtpproperty_t property, mtpprotocol_t protocol = MTPPROTOCOL_Standard) {
    mtpdevicepropdesc_alloc(value, protocol, property);
  }
};

using mtptest::mbuf;

// WhiteBalance, UINT16, settable, default 2, current 4, enumeration of three.
bytes_t white_balance() {
  // The fields run: property code, data type, get/set, default, current, form flag, count, values.
  // Form flag 2 means an enumeration, so the u16(3) after it announces the three values that
  // follow.
  return builder().u16(0x5005).u16(0x0004).u8(1).u16(2).u16(4).u8(2).u16(3).u16(2).u16(4).u16(0x8011).bytes;
}

// ExposureBiasCompensation, INT16, range -3000 to 3000 in steps of 1000.
bytes_t exposure_bias() {
  // Form flag 1 means a range, which has no count: minimum, maximum and step follow directly, each
  // in the property's own type. Negative numbers go in as their 16-bit two's complement pattern.
  return builder()
      .u16(0x5010)
      .u16(0x0003)
      .u8(1)
      .u16(0)
      .u16(uint16_t(-1000))
      .u8(1)
      .u16(uint16_t(-3000))
      .u16(3000)
      .u16(1000)
      .bytes;
}

// Artist, STR, enumeration of two texts.
bytes_t artist() {
  return builder().u16(0x501E).u16(0xFFFF).u8(1).str("").str("Me").u8(2).u16(2).str("A").str("Me").bytes;
}

using mtptest::value_text;

// Replaces the buffer's content and parses from offset 0. The end position is dropped, so a test
// that cares about it has to call the parser itself.
bool parse(mtpdevicepropdesc_t& d, mtpbuffer_t& b, const bytes_t& bytes) {
  mtptest::load(b, bytes);
  uint64_t pos = 0;
  return mtpdevicepropdesc_parse(d, b, pos);
}

}  // namespace

TEST(MtpDevicePropDesc, ParsesEnumerationsAndRanges) {
  struct row {
    mtpproperty_t property;
    bytes_t bytes;
    mtpdatatype_t type;
    const char* current;
    const char* values;
  };
  // Ranges are expected expanded into their single values: -3000 to 3000 in steps of 1000 gives
  // seven, both ends included. 0x8011 prints as 32785 because the type is unsigned.
  const row rows[] = {
      {MTPPROPERTY_WhiteBalance, white_balance(), MTPDATATYPE_UINT16, "4", "2, 4, 32785, "},
      {MTPPROPERTY_ExposureBiasCompensation, exposure_bias(), MTPDATATYPE_INT16, "-1000",
       "-3000, -2000, -1000, 0, 1000, 2000, 3000, "},
      {MTPPROPERTY_Artist, artist(), MTPDATATYPE_STR, "Me", "A, Me, "},
  };
  mbuf m;
  for (const row& r : rows) {
    desc d(r.property);
    // Taken after allocation and before the parse, so the later comparison shows that the parse
    // itself moved both versions.
    const version_t value_before = d->value_version, desc_before = d->desc_version;
    ASSERT_TRUE(parse(d, m, r.bytes)) << r.property;
    EXPECT_TRUE(d->is_valid);
    EXPECT_FALSE(d->value_stale);
    EXPECT_FALSE(d->desc_stale);
    EXPECT_EQ(d->getset, 1);
    EXPECT_EQ(d->current_value.type, r.type);
    EXPECT_EQ(value_text(d->current_value), r.current);
    EXPECT_EQ(value_text(d->dataset.values), r.values);
    EXPECT_TRUE(version_ne(value_before, d->value_version));
    EXPECT_TRUE(version_ne(desc_before, d->desc_version));

    // The same bytes again: true, and nothing changes.
    const version_t value_after = d->value_version, desc_after = d->desc_version;
    EXPECT_TRUE(parse(d, m, r.bytes));
    EXPECT_TRUE(version_eq(value_after, d->value_version));
    EXPECT_TRUE(version_eq(desc_after, d->desc_version));
  }
}

// The owner re-reads an invalidated description until its stale marks clear;
// unchanged bytes must clear them, or it would ask the camera forever.
TEST(MtpDevicePropDesc, UnchangedBytesAfterInvalidateClearTheStaleMarks) {
  mbuf m;
  desc d(MTPPROPERTY_WhiteBalance);
  ASSERT_TRUE(parse(d, m, white_balance()));
  mtpdevicepropdesc_invalidate(d);
  // Read after the invalidation, because invalidating moves both versions by itself. From here on
  // they must hold still, since the bytes bring nothing new.
  const version_t value_seen = d->value_version, desc_seen = d->desc_version;
  ASSERT_TRUE(d->desc_stale && d->value_stale);

  mtptest::load(m, white_balance());
  uint64_t pos = 0;
  EXPECT_TRUE(mtpdevicepropdesc_parse(d, m, pos));
  // Bytes recognised as unchanged are not consumed: the call succeeds with the position left where
  // it was.
  EXPECT_EQ(pos, 0u);
  EXPECT_TRUE(d->is_valid);
  EXPECT_FALSE(d->desc_stale);
  EXPECT_FALSE(d->value_stale);
  EXPECT_TRUE(version_eq(value_seen, d->value_version));
  EXPECT_TRUE(version_eq(desc_seen, d->desc_version));

  // The record given to another property reads the bytes again and refuses them.
  mtpdevicepropdesc_alloc(d, MTPPROTOCOL_Standard, MTPPROPERTY_FNumber);
  tltest::log_capture log;
  EXPECT_FALSE(parse(d, m, white_balance()));
  EXPECT_TRUE(log.contains("PTP propertyinfo code mismatch"));
  EXPECT_FALSE(d->is_valid);
}

TEST(MtpDevicePropDesc, EmptyEnumerationParses) {
  mbuf m;
  desc d(MTPPROPERTY_WhiteBalance);
  // Form flag 2 with a count of 0 is a complete description with no values, not a truncated one.
  ASSERT_TRUE(parse(d, m, builder().u16(0x5005).u16(4).u8(0).u16(2).u16(2).u8(2).u16(0).bytes));
  EXPECT_EQ(mtpdatavalue_num_elements(d->dataset.values), 0u);
}

TEST(MtpDevicePropDesc, BadDescriptionsFailAtTheFieldAndStayInvalid) {
  struct row {
    bytes_t bytes;
    const char* log;
  };
  // Each row breaks one field, in order: another property's code, two data types the parser does
  // not take for a value, an unknown form flag, a range of texts, a range that ends after its
  // minimum, and a count of 65535 with two values behind it.
  const row rows[] = {
      {builder().u16(0x5007).u16(4).u8(0).u16(2).u16(2).u8(0).bytes, "PTP propertyinfo code mismatch"},
      {builder().u16(0x5005).u16(0x0009).u8(0).u64(0).u64(0).bytes,
       "failed to extract PTP propertyinfo: default_value (WhiteBalance)"},
      {builder().u16(0x5005).u16(0x1234).u8(0).u16(0).bytes,
       "failed to extract PTP propertyinfo: default_value (WhiteBalance)"},
      {builder().u16(0x5005).u16(4).u8(0).u16(2).u16(2).u8(3).u16(0).bytes,
       "failed to extract PTP propertyinfo: dataset (WhiteBalance)"},
      {builder().u16(0x5005).u16(0xFFFF).u8(0).str("a").str("b").u8(1).str("a").str("z").str("b").bytes,
       "invalid type for dataset range: STR"},
      {builder().u16(0x5005).u16(4).u8(0).u16(2).u16(2).u8(1).u16(1).bytes, "failed to extract PTP dataset: max_value"},
      {builder().u16(0x5005).u16(4).u8(0).u16(2).u16(2).u8(2).u16(0xFFFF).u16(1).u16(2).bytes,
       "failed to extract PTP propertyinfo: dataset (WhiteBalance)"},
  };
  mbuf m;
  for (const row& r : rows) {
    desc d(MTPPROPERTY_WhiteBalance);
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Bytes that failed once fail again; they never pass as unchanged.
      tltest::log_capture log;
      EXPECT_FALSE(parse(d, m, r.bytes)) << r.log;
      EXPECT_TRUE(log.contains(r.log)) << r.log;
      EXPECT_FALSE(d->is_valid);
    }
    // A count claimed by the camera must not size the allocation: 65535 announced elements may
    // leave room for 64 at most. The type is tested first because rows that fail earlier need not
    // have reached an array of this type.
    if (d->dataset.values.type == MTPDATATYPE_AUINT16) {
      EXPECT_LE(buffer_capacity(d->dataset.values.au16.buffer), 64u);
    }
  }
}

TEST(MtpDevicePropDesc, TruncationAtEveryByteFailsCleanly) {
  mbuf m;
  for (const bytes_t& full : {white_balance(), exposure_bias(), artist()}) {
    // The code is sent low byte first, so 0x05 0x50 gives 0x5005 and the description matches the
    // bytes under test.
    desc d(mtpproperty_t(full[0] | full[1] << 8));
    for (size_t n = 0; n < full.size(); ++n) {
      tltest::log_capture log;
      EXPECT_FALSE(parse(d, m, bytes_t(full.begin(), full.begin() + n))) << n;
      // This prefix is shared by the messages for the description's fields and for its data set,
      // so it fits wherever the cut falls.
      EXPECT_TRUE(log.contains("failed to extract PTP")) << n;
      EXPECT_FALSE(d->is_valid);
    }
    // The same record takes the whole bytes after all the failed attempts, so a failure leaves
    // nothing behind that blocks a good parse.
    EXPECT_TRUE(parse(d, m, full));
  }
}

TEST(MtpDevicePropDesc, UpdatesBumpTheValueVersionOnlyOnChange) {
  mbuf m;
  desc d(MTPPROPERTY_WhiteBalance);
  ASSERT_TRUE(parse(d, m, white_balance()));
  uint64_t pos = 0;

  d->value_stale = true;
  version_t seen = d->value_version;
  // An update carries the bare value without code or type; its two bytes are read as the UINT16
  // learned from the parse. 4 is already current, so the stale mark clears but the version stays.
  mtptest::load(m, builder().u16(4).bytes);
  ASSERT_TRUE(mtpdevicepropdesc_update(d, m, pos));
  EXPECT_FALSE(d->value_stale);
  EXPECT_TRUE(version_eq(seen, d->value_version));

  pos = 0;
  mtptest::load(m, builder().u16(0x8011).bytes);
  ASSERT_TRUE(mtpdevicepropdesc_update(d, m, pos));
  EXPECT_TRUE(version_ne(seen, d->value_version));
  EXPECT_EQ(d->current_value.u16, 0x8011);

  // A value that is not all there leaves the last one in place.
  seen = d->value_version;
  d->value_stale = true;
  pos = 0;
  // One byte where a UINT16 needs two.
  mtptest::load(m, builder().u8(1).bytes);
  tltest::log_capture log;
  EXPECT_FALSE(mtpdevicepropdesc_update(d, m, pos));
  EXPECT_TRUE(log.contains("failed to extract PTP propertyinfo: current_value (WhiteBalance)"));
  EXPECT_EQ(d->current_value.u16, 0x8011);
  EXPECT_TRUE(d->value_stale);
  EXPECT_TRUE(version_eq(seen, d->value_version));

  const version_t desc_seen = d->desc_version;
  mtpdevicepropdesc_invalidate(d);
  EXPECT_TRUE(d->desc_stale);
  // Invalidating moves both versions although no value changed, so whoever compares versions
  // notices it.
  EXPECT_TRUE(version_ne(seen, d->value_version));
  EXPECT_TRUE(version_ne(desc_seen, d->desc_version));
}

TEST(MtpDevicePropDesc, PrintsItsFields) {
  mbuf m;
  desc d(MTPPROPERTY_Canon_ISOSpeed, MTPPROTOCOL_Canon);
  EXPECT_EQ(d->protocol, MTPPROTOCOL_Canon);
  // 0x48 is 72 and 0x50 is 80, which is how they appear in the printed text below.
  ASSERT_TRUE(parse(d, m, builder().u16(0xD103).u16(6).u8(1).u32(0).u32(0x48).u8(2).u16(2).u32(0x48).u32(0x50).bytes));
  string_t text;
  string_init(text);
  // The last argument indents: 1 puts one space before each line, where the 0 used in the next
  // test puts none.
  mtpdevicepropdesc_to_str(d, text, 1);
  EXPECT_STREQ(string_cstr(text),
               "\n Property:  Canon_ISOSpeed\n Data type: UINT32\n Get/Set:   1\n Default:   0\n Current:   72"
               "\n Form flag: Enumeration\n Data set:  72, 80, ");
  string_term(text);
  // A standard property keeps the standard dialect under a vendor protocol.
  desc s(MTPPROPERTY_WhiteBalance, MTPPROTOCOL_Canon);
  EXPECT_EQ(s->protocol, MTPPROTOCOL_Standard);
}

// The printed form goes to the log: a text value from the camera shows its
// control bytes escaped.
TEST(MtpDevicePropDesc, PrintedTextValuesHaveControlBytesEscaped) {
  mbuf m;
  desc d(MTPPROPERTY_Artist);
  ASSERT_TRUE(parse(d, m, artist()));
  // Written straight into the parsed record, so the test covers the printing alone and not what
  // parsing does with such bytes.
  string_set(d->current_value.str, "Me\n\x1b[2J");
  string_t text;
  string_init(text);
  mtpdevicepropdesc_to_str(d, text, 0);
  // Copied out first, because the text is released on the next line and the checks still need it.
  const std::string printed = string_cstr(text);
  string_term(text);
  // The escapes are expected as visible characters, a backslash and what follows it. The last
  // newline is a real one, the printer's own line break.
  EXPECT_NE(printed.find("\nCurrent:   Me\\n\\x1b[2J\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\nData set:  A, Me, "), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
}
