/*
 * Tests the vCard reader through a small fixture that loads text and looks properties up by name.
 * The cases fix which lines become properties, how parameters and folds are dropped, which texts
 * are refused, and what a second load or a copy leaves behind. Each test builds its own cards, so
 * no state passes from one to another.
 */
#include <gtest/gtest.h>

#include "tl/core/vcard.h"
#include "tltest.h"

using namespace tl;

namespace {
// A scoped card with its calls by text.
struct card : tltest::vcard_scope {
  bool load(const char* text) { return vcard_load(value, string_make(text)); }
  std::string property(const char* name) const { return string_cstr(vcard_value(value, string_make(name))); }
  size_t size() const { return stringarray_size(value.names); }
  std::string name(size_t i) const { return string_cstr(stringarray_get(value.names, i)); }
};
}  // namespace

TEST(VCard, ReadsPropertiesSkippingParameters) {
  card v;
  ASSERT_TRUE(v.load("BEGIN:VCARD\r\nFN:Jane Doe\r\nTEL;TYPE=work:123\r\nEND:VCARD\r\n"));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.name(0), "FN");
  // The lookup ignores letter case, while the stored name keeps the card's spelling.
  EXPECT_EQ(v.property("fn"), "Jane Doe");
  EXPECT_EQ(v.property("TEL"), "123");
  EXPECT_EQ(v.property("EMAIL"), "");
  EXPECT_TRUE(vcard_is_valid(v));
}

TEST(VCard, ValuesAreKeptAsWritten) {
  card v;
  ASSERT_TRUE(v.load("BEGIN:VCARD\nN:;;\nNOTE:\nEMAIL:a@x\nEMAIL:b@x\nitem1.EMAIL:x\nX:a\\,b\nEND:VCARD"));
  ASSERT_EQ(v.size(), 5u);  // NOTE with nothing after the colon is dropped
  EXPECT_EQ(v.property("N"), ";;");
  // Both EMAIL lines are kept, at indices 1 and 2, and the lookup returns the first.
  EXPECT_EQ(v.property("EMAIL"), "a@x");
  // A name ends at the dot, so the prefix becomes the property's name and EMAIL is dropped.
  EXPECT_EQ(v.name(3), "item1");
  EXPECT_EQ(v.property("item1"), "x");
  EXPECT_EQ(v.property("X"), "a\\,b");
}

TEST(VCard, ParametersRunToTheNextColonAcrossLines) {
  card v;
  ASSERT_TRUE(v.load("BEGIN:VCARD\nFN;X=1\nmore:Jane\nEND:VCARD"));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v.name(0), "FN");
  EXPECT_EQ(v.property("FN"), "Jane");
}

TEST(VCard, FoldsAreRemovedEverywhere) {
  card v;
  // A fold is a line end plus one blank or tab. Two blanks precede Doe, so one goes with the fold
  // and the other stays as the space in the value.
  ASSERT_TRUE(v.load("BEG\r\n IN:VCARD\r\nFN:Jane\r\n  Doe\r\nNO\n\tTE:x\r\nEND:VC\n ARD"));
  EXPECT_EQ(v.property("FN"), "Jane Doe");
  EXPECT_EQ(v.property("NOTE"), "x");
}

TEST(VCard, MalformedCardsFailAndLeaveNothing) {
  const char* bad[] = {
      "begin:vcard\nFN:x\nEND:VCARD",           // lower-case BEGIN
      " BEGIN:VCARD\nFN:x\nEND:VCARD",          // leading blank
      "BEGIN:VCARD FN:x\nEND:VCARD",            // no line end after BEGIN
      "BEGIN:VCARD\nFN:x\n\nTEL:1\nEND:VCARD",  // blank line
      "BEGIN:VCARD\nFN x\nEND VCARD",           // no ':' anywhere after the name
      "BEGIN:VCARD\nFN:x",                      // last value without line end
      "BEGIN:VCARD\nFN:x\n",                    // missing END
      "BEGIN:VCARD\nFN:x\nEND:VCAR",            // truncated END
      "",
  };
  for (const char* text : bad) {
    card v;
    EXPECT_FALSE(v.load(text)) << text;
    EXPECT_EQ(v.size(), 0u) << text;
    // Most of these texts hold a readable FN before the error, so a failed load must also drop
    // what it had already gathered.
    EXPECT_EQ(stringarray_size(v->values), 0u) << text;
  }
}

TEST(VCard, TextAfterEndIsIgnoredAndReloadReplaces) {
  card v;
  ASSERT_TRUE(v.load("BEGIN:VCARD\nFN:a\nEND:VCARD\ngarbage"));
  ASSERT_TRUE(v.load("BEGIN:VCARD\nORG:b\nEND:VCARD"));
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v.property("FN"), "");
  card copy;
  vcard_set(copy, v);
  EXPECT_EQ(copy.property("org"), "b");
}
