// The cells' sort keys: the numbers behind a camera's value texts and dates,
// the texts that stay texts, and the order of numbers, texts and blanks.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "gui/model/modelsortkey.h"
#include "tltest.h"

namespace {

// The number is compared only in rows of kind REAL; TEXT and NONE rows carry 0 as filler. The text
// must not be null, since a std::string is built from it.
struct valuecase_t {
  const char* text;
  modelsortkey_t::kind_t kind;
  double number;
};

class SortKeyValue : public testing::TestWithParam<valuecase_t> {};

TEST_P(SortKeyValue, NumberOrText) {
  const valuecase_t& c = GetParam();
  // A named local, so the text lives until the checks below have read the key's pointer and
  // length.
  tltest::text text{std::string(c.text)};
  const modelsortkey_t key = modelsortkey_value(text.value);
  EXPECT_EQ(key.kind, c.kind);
  if (c.kind == modelsortkey_t::REAL) {
    // Allows a few units in the last place, because 1/250 or 1 1/3 worked out by division need not
    // match the literal bit for bit.
    EXPECT_DOUBLE_EQ(key.real, c.number);
  }
  if (c.kind == modelsortkey_t::TEXT) {
    // A text key keeps the whole text: "100-6400" must not be cut to its leading number.
    EXPECT_EQ(std::string(key.text, key.length), c.text);
  }
}

// In a mixed number the sign covers the fraction too: "-1 2/3" is -(1 + 2/3) = -5/3, not -1/3. A
// double quote can stand where the decimal point would, so 0"3 is 0.3, or end the number, as in
// 2". A zero divisor leaves "1/0" a text.
const valuecase_t k_values[] = {
    {"5.6", modelsortkey_t::REAL, 5.6},
    {"f/5.6", modelsortkey_t::REAL, 5.6},
    {"F8", modelsortkey_t::REAL, 8},
    {"1/250", modelsortkey_t::REAL, 0.004},
    {"30", modelsortkey_t::REAL, 30},
    {"0.5s", modelsortkey_t::REAL, 0.5},
    {"0\"3", modelsortkey_t::REAL, 0.3},
    {"2\"", modelsortkey_t::REAL, 2},
    {"-0.7", modelsortkey_t::REAL, -0.7},
    {"+1 1/3", modelsortkey_t::REAL, 4.0 / 3.0},
    {"-1 2/3", modelsortkey_t::REAL, -5.0 / 3.0},
    {"45 %", modelsortkey_t::REAL, 45},
    {"5500K", modelsortkey_t::REAL, 5500},
    {"50mm", modelsortkey_t::REAL, 50},
    {"Auto", modelsortkey_t::TEXT, 0},
    {"A/C", modelsortkey_t::TEXT, 0},
    {"?", modelsortkey_t::TEXT, 0},
    {"1/0", modelsortkey_t::TEXT, 0},
    {"ISO 100", modelsortkey_t::TEXT, 0},
    {"100-6400", modelsortkey_t::TEXT, 0},
    {"-", modelsortkey_t::TEXT, 0},
    {"", modelsortkey_t::NONE, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, SortKeyValue, testing::ValuesIn(k_values));

// Both ways the program writes a date, to the millisecond; anything else
// stays a text.
TEST(SortKeyDate, InstantsInEitherWriting) {
  // The text is a temporary that ends with the call, so the checks may read the key's kind and
  // integer but not its text pointer.
  auto key = [](const char* s) { return modelsortkey_datetime(tltest::text{std::string(s)}.value); };
  // The instant is its digits packed in order, year first and milliseconds last: 2024 05 01 10 11
  // 12 345. Comparing two such integers compares the times, but their difference is no duration.
  EXPECT_EQ(key("20240501 10:11:12.345").integer, 20240501101112345LL);
  EXPECT_EQ(key("2024:05:01 10:11:12").integer, 20240501101112000LL);
  EXPECT_EQ(key("2024-05-01 10:11:12.345").kind, modelsortkey_t::INTEGER);
  EXPECT_LT(key("2024:04:30 23:59:59").integer, key("20240501 00:00:00.000").integer);
  // The whole text must fit: a missing time, a trailing zone or a fourth decimal each make it a
  // text.
  for (const char* text : {"yesterday", "2024:05:01", "2024:05:01 10:11:12 UTC", "20240501 10:11:12.3456"})
    EXPECT_EQ(key(text).kind, modelsortkey_t::TEXT) << text;
  EXPECT_EQ(key("").kind, modelsortkey_t::NONE);
}

// Numbers (whole or not) before texts, texts by their bytes (capitals
// first), blanks last; equal keys give equal fingerprints.
TEST(SortKeyOrder, NumbersTextsBlanks) {
  tltest::text a{std::string("a")}, b{std::string("b")}, cap{std::string("B")};
  // Strictly ascending and without ties, since the loops below take the index as the expected
  // order. Whole and real numbers alternate, so they must compare by value across the two kinds.
  const std::vector<modelsortkey_t> ascending = {
      modelsortkey_real(-1.5),      modelsortkey_integer(0),    modelsortkey_real(0.5),     modelsortkey_integer(2),
      modelsortkey_text(cap.value), modelsortkey_text(a.value), modelsortkey_text(b.value), modelsortkey_none()};
  for (size_t i = 0; i < ascending.size(); ++i)
    for (size_t j = 0; j < ascending.size(); ++j) {
      // Each pair is compared both ways round and each key with itself, so a comparison that
      // contradicts itself fails too.
      const int c = modelsortkey_compare(ascending[i], ascending[j], Qt::CaseSensitive);
      EXPECT_EQ(c < 0, i < j) << i << " " << j;
      EXPECT_EQ(c == 0, i == j) << i << " " << j;
    }
  EXPECT_EQ(modelsortkey_compare(modelsortkey_text(cap.value), modelsortkey_text(b.value), Qt::CaseInsensitive), 0);
  EXPECT_EQ(modelsortkey_fingerprint(modelsortkey_text(a.value)), modelsortkey_fingerprint(modelsortkey_literal("a")));
  EXPECT_NE(modelsortkey_fingerprint(modelsortkey_text(a.value)), modelsortkey_fingerprint(modelsortkey_text(b.value)));
  // The kind counts in a fingerprint: 1 as a whole number and 1 as a real differ.
  EXPECT_NE(modelsortkey_fingerprint(modelsortkey_integer(1)), modelsortkey_fingerprint(modelsortkey_real(1)));
  EXPECT_FALSE(modelsortkey_variant(modelsortkey_none()).isValid());
  // A 64-bit integer holds the 17-digit instants exactly, which a double cannot beyond 2^53.
  EXPECT_EQ(modelsortkey_variant(modelsortkey_integer(7)).type(), QVariant::LongLong);
}

// A name's runs of digits sort by their value, of any length, run by run;
// the text between them as text; leading zeros only break a tie. Names
// sort among texts, after numbers.
TEST(SortKeyOrder, NamesByTheirNumbers) {
  // Both long IMG_ numbers are above the 64-bit range, so runs cannot be compared by converting
  // them to an integer. VLP_01 and VLP_1 tie at 1, and the one with the zero goes first. A1_B10
  // precedes A2_B1 because the first run decides.
  const std::vector<std::string> ascending = {"1 shot",
                                              "2 shots",
                                              "10 shots",
                                              "A1_B2",
                                              "A1_B10",
                                              "A2_B1",
                                              "IMG_99999999999999999999",
                                              "IMG_100000000000000000000",
                                              "VLP",
                                              "VLP_01",
                                              "VLP_1",
                                              "VLP_2",
                                              "VLP_2a",
                                              "VLP_10",
                                              "VLP_100",
                                              "VLPb"};
  // A list does not move its elements as it grows, so keys made from earlier texts stay good; a
  // vector could reallocate under them.
  std::list<tltest::text> texts;
  std::vector<modelsortkey_t> keys;
  for (const std::string& a : ascending) keys.push_back(modelsortkey_name(texts.emplace_back(a).value));
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = 0; j < keys.size(); ++j) {
      const int c = modelsortkey_compare(keys[i], keys[j], Qt::CaseSensitive);
      EXPECT_EQ(c < 0, i < j) << ascending[i] << " " << ascending[j];
      EXPECT_EQ(c == 0, i == j) << ascending[i] << " " << ascending[j];
    }
  // Without case the prefixes tie and 2 < 10 decides; by bytes "VLP_10" would go first, as V sorts
  // before v.
  tltest::text lower{std::string("vlp_2")}, upper{std::string("VLP_10")}, empty{std::string()};
  EXPECT_LT(modelsortkey_compare(modelsortkey_name(lower.value), modelsortkey_name(upper.value), Qt::CaseInsensitive),
            0);
  EXPECT_EQ(modelsortkey_name(empty.value).kind, modelsortkey_t::NONE);
  EXPECT_LT(modelsortkey_compare(modelsortkey_integer(7), modelsortkey_name(upper.value), Qt::CaseSensitive), 0);
  EXPECT_EQ(modelsortkey_variant(modelsortkey_name(upper.value)).toString().toStdString(), "VLP_10");
}

}  // namespace
