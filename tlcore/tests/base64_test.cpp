/*
 * Checks base64 encoding and decoding against known pairs, round trips of up to 256 bytes, and
 * malformed text. Outputs go into a codec_t whose members are overwritten by each call, and two
 * tests fill an output beforehand to show that a failed call leaves it empty rather than stale.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tl/core/string.h"
#include "tltest.h"

using namespace tl;

namespace {

struct codec_t {
  string_scope text;
  buffer_scope bytes;
  // Built from pointer and count, so decoded zero bytes survive the comparison.
  std::string decoded() const { return std::string(reinterpret_cast<const char*>(bytes->ptr), bytes->num_bytes); }
};

}  // namespace

TEST(Base64, EncodeAndDecode) {
  struct case_t {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\xFD", 3), "//79"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    codec_t k;
    const buffer_t in = buffer_make(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(base64_encode(k.text, in));
    EXPECT_STREQ(string_cstr(k.text), c.text);
    ASSERT_TRUE(base64_decode(k.bytes, string_make(c.text)));
    EXPECT_EQ(k.decoded(), c.bytes);
  }
}

TEST(Base64, EmptyBufferEncodesToEmptyTextAndFalse) {
  codec_t k;
  // Old text makes the emptying visible: the call returns false yet still clears its output.
  string_set(k.text, "old");
  EXPECT_FALSE(base64_encode(k.text, buffer_make(nullptr, 0)));
  EXPECT_TRUE(string_is_empty(k.text));
}

TEST(Base64, EveryByteValueRoundTrips) {
  uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  codec_t k;
  // The steps run 1, 18, 35 up to exactly 256, so the last pass covers every byte value and all
  // three padding lengths occur.
  for (size_t n = 1; n <= 256; n += 17) {
    ASSERT_TRUE(base64_encode(k.text, buffer_make(all, n)));
    // Each started group of three bytes gives four characters: 18 bytes give 24, 35 give 48.
    EXPECT_EQ(string_length(k.text), (n + 2) / 3 * 4);
    ASSERT_TRUE(base64_decode(k.bytes, k.text));
    ASSERT_EQ(k.bytes->num_bytes, n);
    EXPECT_EQ(std::memcmp(k.bytes->ptr, all, n), 0);
  }
}

TEST(Base64, MalformedTextIsRejected) {
  const char* rejected[] = {
      "",     // empty
      "YWJ",  // not a multiple of four
      "YWJjZ",
      "YW J",  // outside the alphabet
      "YW\nJ",    "YQ\xC3\xA9",
      "-_-_",  // the URL-safe alphabet is not this one
      "YW=j",  // padding inside a group
      "=WJj",
      "YQ==YWJj",  // padding before the end
      "Y===",      // three padding characters
      "====",
  };
  for (const char* text : rejected) {
    SCOPED_TRACE(text);
    codec_t k;
    buffer_set(k.bytes, "left over", 9);
    EXPECT_FALSE(base64_decode(k.bytes, string_make(text)));
    EXPECT_TRUE(buffer_is_empty(k.bytes));
  }
}
