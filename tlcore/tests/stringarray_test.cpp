/*
 * Exercises string arrays that keep their texts in one packed run of terminated bytes, with a list
 * of borrowed views and an offset for each view beside it. Adding puts the bytes at the end of the
 * run while the view may go anywhere in the list, so the two orders can differ. The helpers read
 * out both and check that the views still point into the buffer after it has moved. The array also
 * records whether it is sorted, which the binary search depends on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tl/core/string.h"
#include "tltest.h"

using namespace tl;

namespace {

// A scoped string array with its list and its packed bytes as test values.
struct sa_t : stringarray_scope {
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < stringarray_size(value); ++i) out.push_back(tltest::str(stringarray_get(value, i)));
    return out;
  }
  std::string packed() const {
    // The byte count is passed along so that the terminators between the texts are kept.
    return std::string(reinterpret_cast<const char*>(stringarray_ptr(value)), stringarray_num_bytes(value));
  }
};

using list_t = std::vector<std::string>;

// Every view must lie in the packed bytes at its recorded offset.
void expect_views_in_buffer(const stringarray_t& sa) {
  // A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from reading
  // offsets that do not exist.
  ASSERT_EQ(array_size(sa.array), array_size(sa.offsets));
  for (size_t i = 0; i < stringarray_size(sa); ++i) {
    const string_t& s = stringarray_get(sa, i);
    const uint64_t offset = array_get(sa.offsets, i);
    ASSERT_LT(offset, stringarray_num_bytes(sa));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stringarray_ptr(sa)) + offset), string_cstr(s)) << i;
    // An empty entry need not point into the packed bytes, so only its text is compared.
    if (string_not_empty(s)) {
      EXPECT_EQ(s.buffer.ptr, stringarray_ptr(sa) + offset) << i;
    }
    EXPECT_EQ(s.buffer.storage, BUFFERSTORAGE_ConstReference) << i;
  }
}

}  // namespace

TEST(StringArray, ListOrderDiffersFromPackedOrder) {
  sa_t a;
  ASSERT_TRUE(stringarray_append(a, "b"));
  // The bytes of a go behind those of b, at offset 2, while its view goes to the front of the
  // list.
  ASSERT_TRUE(stringarray_insert(a, string_make("a"), 0));
  EXPECT_EQ(a.list(), (list_t{"a", "b"}));
  EXPECT_EQ(a.packed(), std::string("b\0a\0", 4));
  EXPECT_TRUE(a->array.is_sorted);
  expect_views_in_buffer(a);

  // A receiver splitting the packed bytes sees insertion order.
  sa_t received;
  stringarray_setref(received, stringarray_ptr(a), stringarray_num_bytes(a));
  EXPECT_EQ(received.list(), (list_t{"b", "a"}));

  // With c in front of a the list is out of order, and the insert has to notice.
  ASSERT_TRUE(stringarray_insert(a, string_make("c"), 0));
  EXPECT_FALSE(a->array.is_sorted);
}

TEST(StringArray, ViewsFollowTheBufferWhenItGrows) {
  sa_t a;
  list_t expected;
  for (int i = 0; i < 200; ++i) {
    // Every seventh entry is empty, so views with no text of their own are tested through growth
    // as well.
    const std::string text = (i % 7 == 0) ? std::string() : "entry " + std::to_string(i);
    ASSERT_TRUE(stringarray_append(a, string_make(text.c_str())));
    expected.push_back(text);
    // Now and then add an entry taken from the array itself.
    if (i % 50 == 49) {
      // The source is a view into the buffer this call may move, so its text must be read before
      // the old bytes go.
      ASSERT_TRUE(stringarray_append(a, stringarray_get(a, 1)));
      expected.push_back(expected[1]);
    }
  }
  EXPECT_EQ(a.list(), expected);
  expect_views_in_buffer(a);
  EXPECT_EQ(array_size(a->array), array_size(a->offsets));
}

TEST(StringArray, InsortAndSearch) {
  sa_t a;
  // Each text is placed by order in the list but packed in order of arrival, and the second c is
  // kept.
  for (const char* s : {"m", "c", "x", "c", "a"}) ASSERT_TRUE(stringarray_insort(a, string_make(s)));
  EXPECT_EQ(a.list(), (list_t{"a", "c", "c", "m", "x"}));
  EXPECT_TRUE(a->array.is_sorted);
  EXPECT_EQ(a.packed(), std::string("m\0c\0x\0c\0a\0", 10));

  size_t index = 99;
  EXPECT_TRUE(stringarray_find(a, string_make("m"), index));
  EXPECT_EQ(index, 3u);
  // On a miss the index tells where the text would go: d before m at 3, and z behind all five at
  // 5.
  EXPECT_FALSE(stringarray_find(a, string_make("d"), index));
  EXPECT_EQ(index, 3u);
  EXPECT_FALSE(stringarray_find(a, string_make("z"), index));
  EXPECT_EQ(index, 5u);
  EXPECT_TRUE(stringarray_contains(a, string_make("x")));
  EXPECT_FALSE(stringarray_contains(a, string_make("")));

  // Unsorted: only the linear search is meaningful, the binary one asserts.
  sa_t u;
  for (const char* s : {"q", "b", "q"}) ASSERT_TRUE(stringarray_append(u, s));
  EXPECT_TRUE(stringarray_lfind(u, string_make("q"), index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(stringarray_lcontains(u, string_make("b")));
  EXPECT_FALSE(stringarray_lcontains(u, string_make("c")));
  tltest::expect_asserts guard;
  // The result is ignored, since a binary search over an unsorted list means nothing; only the
  // assert counts.
  stringarray_contains(u, string_make("b"));
  EXPECT_EQ(guard.count(), 1u);
}

TEST(StringArray, Tokenise) {
  struct case_t {
    const char* text;
    const char* delimiters;
    list_t tokens;
  } cases[] = {
      {"  a,,b ", " ,", {"a", "b"}},
      {"", " ", {}},
      {" ,, ,", " ,", {}},
      {"Canon EOS R5", " ", {"Canon", "EOS", "R5"}},
      {"one", "", {"one"}},
      {"one", nullptr, {"one"}},
      {"x\xC3\xA9y", " ", {"x\xC3\xA9y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sa_t a;
    // Must be gone afterwards: tokenising replaces the old entries.
    stringarray_append(a, "left over");
    string_scope text;
    string_set(text, c.text);
    ASSERT_TRUE(stringarray_tokenise(a, text, c.delimiters));
    EXPECT_EQ(a.list(), c.tokens);
    // Tokens are marked unsorted even when they happen to be in order, as a and b are.
    if (!c.tokens.empty()) {
      EXPECT_FALSE(a->array.is_sorted);
    }
    expect_views_in_buffer(a);
    // The text itself is not cut up.
    EXPECT_STREQ(string_cstr(text), c.text);
  }
}

TEST(StringArray, SetrefSplitsPackedBytesWithoutCopying) {
  const char bytes[] = {'x', 0, 0, 'y'};
  sa_t a;
  // Only terminated texts become entries, so the y at the end is left out.
  stringarray_setref(a, bytes, sizeof(bytes));
  EXPECT_EQ(a.list(), (list_t{"x", ""}));
  EXPECT_EQ(stringarray_ptr(a), reinterpret_cast<const uint8_t*>(bytes));
  EXPECT_EQ(stringarray_get(a, 0).buffer.ptr, reinterpret_cast<const uint8_t*>(bytes));
  EXPECT_FALSE(a->array.is_sorted);

  // Adding to a borrowed array copies the bytes and re-points the views.
  ASSERT_TRUE(stringarray_append(a, "z"));
  EXPECT_EQ(a.list(), (list_t{"x", "", "z"}));
  EXPECT_NE(stringarray_ptr(a), reinterpret_cast<const uint8_t*>(bytes));
  expect_views_in_buffer(a);

  stringarray_setref(a, nullptr, 0);
  EXPECT_TRUE(stringarray_is_empty(a));
}

TEST(StringArray, SetCopiesAndCompares) {
  sa_t a, b;
  for (const char* s : {"one", "", "two"}) stringarray_append(a, s);
  // The copy has bytes of its own, so clearing the source below leaves it whole.
  stringarray_set(b, a);
  EXPECT_TRUE(stringarray_eq(a, b));
  EXPECT_NE(stringarray_ptr(a), stringarray_ptr(b));
  stringarray_clear(a);
  EXPECT_TRUE(stringarray_is_empty(a));
  // With no entries there is nothing out of order.
  EXPECT_TRUE(a->array.is_sorted);
  EXPECT_EQ(b.list(), (list_t{"one", "", "two"}));
  EXPECT_TRUE(stringarray_ne(a, b));

  tltest::expect_asserts guard;
  // Index 3 is one past the last entry: the call asserts and gives an empty string.
  EXPECT_TRUE(string_is_empty(stringarray_get(b, 3)));
  EXPECT_EQ(guard.count(), 1u);
}
