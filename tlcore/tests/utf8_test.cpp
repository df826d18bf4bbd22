#include <gtest/gtest.h>

#include <vector>

#include "tl/core/string.h"
#include "tltest.h"

using namespace tl;

namespace {

struct step_t {
  uint32_t code;
  uint64_t offset;
  uint64_t num_bytes;
};

// "a", e-acute, euro sign, grinning face: one code point of each length.
const char k_text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
const step_t k_steps[] = {{'a', 0, 1}, {0xE9, 1, 2}, {0x20AC, 3, 3}, {0x1F600, 6, 4}};

}  // namespace

TEST(Utf8, SetAtTheEndStandsOnTheLastCharacter) {
  utf8_t it;
  utf8_init(it);
  ASSERT_TRUE(utf8_set(it, "a\xC3\xA9", 3));
  EXPECT_EQ(utf8_offset(it), 1u);
  EXPECT_EQ(utf8_num_bytes(it), 2u);
  EXPECT_EQ(utf8_code(it), 0xE9u);

  ASSERT_TRUE(utf8_set(it, k_text, 3));
  EXPECT_EQ(utf8_code(it), 0x20ACu);
  EXPECT_EQ(utf8_num_bytes(it), 3u);

  EXPECT_FALSE(utf8_set(it, nullptr, 0));
  EXPECT_FALSE(utf8_set(it, "", 0));
  utf8_term(it);
}

TEST(Utf8, WalksForwardAndBack) {
  utf8_t it;
  utf8_init(it);
  it.data = k_text;
  std::vector<step_t> forward;
  while (utf8_next(it)) forward.push_back({utf8_code(it), utf8_offset(it), utf8_num_bytes(it)});
  ASSERT_EQ(forward.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(forward[i].code, k_steps[i].code) << i;
    EXPECT_EQ(forward[i].offset, k_steps[i].offset) << i;
    EXPECT_EQ(forward[i].num_bytes, k_steps[i].num_bytes) << i;
  }
  // At the end next fails and leaves the iterator where it was.
  EXPECT_EQ(utf8_code(it), 0x1F600u);
  EXPECT_EQ(utf8_offset(it), 6u);

  for (int i = 2; i >= 0; --i) {
    ASSERT_TRUE(utf8_prev(it));
    EXPECT_EQ(utf8_code(it), k_steps[i].code) << i;
    EXPECT_EQ(utf8_offset(it), k_steps[i].offset) << i;
    EXPECT_EQ(utf8_num_bytes(it), k_steps[i].num_bytes) << i;
  }
  EXPECT_FALSE(utf8_prev(it));
  EXPECT_EQ(utf8_offset(it), 0u);
}

TEST(Utf8, MalformedSequences) {
  struct case_t {
    const char* text;
    std::vector<uint32_t> codes;  // what a forward walk yields
    uint64_t asserts;
  } cases[] = {
      {"a\xC3", {'a'}, 1},  // NUL where a continuation byte is needed
      {"a\xE2\x82", {'a'}, 1},       {"a\xF0\x9F\x98", {'a'}, 1},   {"a\xF8x", {'a'}, 1},  // lead byte 0xF8 and up
      {"a\xFFx", {'a'}, 1},          {"\xC3\x41z", {0xC1, 'z'}, 1},  // bad continuation: asserted, decoded anyway
      {"\x80\x80z", {0x00, 'z'}, 0},                                 // stray continuation read as a two-byte lead
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tltest::expect_asserts guard;
    utf8_t it;
    utf8_init(it);
    it.data = c.text;
    std::vector<uint32_t> codes;
    while (utf8_next(it)) codes.push_back(utf8_code(it));
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(guard.count(), c.asserts);
  }
}

TEST(Utf8, PrevOverContinuationBytesOnly) {
  tltest::expect_asserts guard;
  utf8_t it;
  utf8_init(it);
  // Reaching the start on continuation bytes.
  EXPECT_FALSE(utf8_set(it, "\x82\xAC", 2));
  EXPECT_EQ(guard.count(), 1u);
  // A fourth continuation byte in a row.
  EXPECT_FALSE(utf8_set(it, "a\x80\x80\x80\x80", 5));
  EXPECT_EQ(guard.count(), 2u);
  // Three continuation bytes behind a lead are still read.
  ASSERT_TRUE(utf8_set(it, "a\xF0\x9F\x98\x80", 5));
  EXPECT_EQ(utf8_code(it), 0x1F600u);
  EXPECT_EQ(guard.count(), 2u);
}

// The strict check every text from outside goes through: one case per rule.
TEST(Utf8Strict, ValidAndInvalidSequences) {
  struct case_t {
    const char* text;
    size_t n;
    bool valid;
  } cases[] = {
      {"", 0, true},
      {k_text, sizeof k_text - 1, true},  // every sequence length
      {"\xF4\x8F\xBF\xBF", 4, true},      // U+10FFFF, the last code point
      {"\xED\x9F\xBF", 3, true},          // U+D7FF, just below the surrogates
      {"a\0b", 3, true},                  // NUL is U+0000
      {"\xC0\x80", 2, false},             // overlong NUL
      {"\xC1\xBF", 2, false},             // overlong two-byte form
      {"\xE0\x80\xAF", 3, false},         // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", 4, false},     // overlong four-byte form
      {"\xED\xA0\x80", 3, false},         // a surrogate
      {"\xF4\x90\x80\x80", 4, false},     // above U+10FFFF
      {"\xF5\x80\x80\x80", 4, false},     // lead byte beyond the range
      {"\xFF", 1, false},
      {"a\x80", 2, false},         // continuation byte without a lead
      {"\xE2\x82", 2, false},      // cut short by the end
      {"\xE2\x82\xAC", 2, false},  // cut short by the length, not the NUL
      {"\xC3\x41", 2, false},      // lead followed by a non-continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text, c.n)));
    EXPECT_EQ(utf8_is_valid(c.text, c.n), c.valid);
  }
  uint32_t code = 0;
  EXPECT_EQ(utf8_sequence_length(reinterpret_cast<const uint8_t*>("\xF0\x9F\x98\x80"), 4, code), 4u);
  EXPECT_EQ(code, 0x1F600u);
  EXPECT_EQ(utf8_sequence_length(reinterpret_cast<const uint8_t*>("\xF0\x9F\x98\x80"), 3, code), 0u);
}

// A string's text also has to hold no NUL before its end: a C reader would
// stop there and see another text than the one checked.
TEST(Utf8Strict, StringWithNulInsideIsNotText) {
  string_scope s;
  string_set(s, "caf\xC3\xA9");
  EXPECT_TRUE(string_is_utf8(s));
  string_set(s, "ab\0cd", 5);
  EXPECT_EQ(string_length(s), 5u);
  EXPECT_FALSE(string_is_utf8(s));
  string_clear(s);  // no C string to term
  string_set(s, "caf\xC3");
  EXPECT_FALSE(string_is_utf8(s));
  string_clear(s);
  EXPECT_TRUE(string_is_utf8(s));
}
