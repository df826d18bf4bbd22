/*
 * Exercises array_t through its free functions: first the sorted flag with the keyed search and
 * insertion that rely on it, then shifting, bad indices, copying, shared and borrowed storage,
 * equality and release. The order comes from the element itself, from a key_of overload or from an
 * accessor passed in the call; an array built with an accessor has to be searched with the same
 * one. Cases that provoke assertions put a guard on the stack first and then compare its count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tl/core/array.h"
#include "tl/core/string.h"
#include "tltest.h"

// array_t<std::string> (or any element that is not trivially copyable) does not
// compile: the elements are moved by byte copy, and array.h static_asserts that.

using namespace tl;

namespace {

template <typename T>
using arr = tltest::array_scope<T>;

// Takes the array as const so that reading it for a comparison does not go through the writable
// begin and end, which can assert or copy first.
template <typename T>
std::vector<T> items(const array_t<T>& a) {
  return std::vector<T>(begin(a), end(a));
}

// Records keyed by their first member.
struct rec_t {
  uint32_t id;
  int value;
};
inline uint32_t key_of(const rec_t& r) { return r.id; }

struct named_t {
  string_t name;
  uint32_t trigger;
};
inline const string_t& key_of(const named_t& n) { return n.name; }
// A second order over the same records.
struct by_trigger {
  uint32_t operator()(const named_t* n) const { return n->trigger; }
};

}  // namespace

TEST(ArraySorted, InsertKeepsFlagOnlyWhileInOrder) {
  arr<int> x;
  EXPECT_TRUE(x.value.is_sorted);
  ASSERT_TRUE(array_insert(x.value, 3, 0));
  EXPECT_TRUE(x.value.is_sorted);
  ASSERT_TRUE(array_insert(x.value, 1, 1));  // 1 after 3
  EXPECT_FALSE(x.value.is_sorted);
  // 2 is in order after 1, but the flag stays off because 3 still stands in front; the assertion
  // counted below depends on that.
  ASSERT_TRUE(array_insert(x.value, 2, 2));
  EXPECT_EQ(items(x.value), (std::vector<int>{3, 1, 2}));

  tltest::expect_asserts guard;
  tltest::log_capture log;
  EXPECT_TRUE(array_insort(x.value, 4));  // still inserts, memory-safe
  EXPECT_EQ(guard.count(), 1u);
  EXPECT_TRUE(log.contains("ASSERT: obj.is_sorted"));
  EXPECT_EQ(array_size(x.value), 4u);
}

TEST(ArraySorted, EqualKeysAndInsertAtEitherEndKeepFlag) {
  arr<int> x;
  // Inserting at the end compares with the neighbour and can keep the flag, unlike array_append,
  // which clears it.
  for (int v : {2, 2, 5}) ASSERT_TRUE(array_insert(x.value, v, array_size(x.value)));
  ASSERT_TRUE(array_insert(x.value, 1, 0));
  ASSERT_TRUE(array_insert(x.value, 2, 2));
  EXPECT_TRUE(x.value.is_sorted);
  // The array is 1, 2, 2, 2, 5 here, so 0 fits before the right neighbour and fails only against
  // the left one; a check of one side would miss it.
  ASSERT_TRUE(array_insert(x.value, 0, 3));  // before its right neighbour 2, after its left 2
  EXPECT_FALSE(x.value.is_sorted);
}

TEST(ArraySorted, AppendClearsFlagAndEmptyingSetsIt) {
  arr<int> x;
  ASSERT_TRUE(array_append(x.value, 1));
  EXPECT_FALSE(x.value.is_sorted);
  ASSERT_TRUE(array_append(x.value, 100));  // larger than every other: still unsorted
  EXPECT_FALSE(x.value.is_sorted);
  ASSERT_TRUE(array_remove(x.value, 0));
  EXPECT_FALSE(x.value.is_sorted);
  ASSERT_TRUE(array_remove(x.value, 0));
  EXPECT_TRUE(array_is_empty(x.value));
  EXPECT_TRUE(x.value.is_sorted);

  ASSERT_TRUE(array_append(x.value, 7));
  array_clear(x.value);
  EXPECT_TRUE(x.value.is_sorted);
  EXPECT_EQ(array_size(x.value), 0u);
}

TEST(ArraySorted, FindGivesMatchOrInsertionPoint) {
  arr<uint32_t> x;
  for (uint32_t v : {7u, 1u, 3u}) ASSERT_TRUE(array_insort(x.value, v));
  EXPECT_EQ(items(x.value), (std::vector<uint32_t>{1, 3, 7}));

  // The keys are int while the elements are uint32_t. A missing key gives the index where it would
  // go: 5 lands at 2, between 3 and 7, and 8 at 3, the size.
  struct {
    int key;
    bool found;
    uint64_t index;
  } cases[] = {{5, false, 2}, {3, true, 1}, {1, true, 0}, {7, true, 2}, {0, false, 0}, {8, false, 3}};
  for (const auto& c : cases) {
    // No case expects 99, so the index check also shows that a miss writes it.
    uint64_t index = 99;
    EXPECT_EQ(array_find(x.value, c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }

  arr<uint32_t> empty;
  uint64_t index = 99;
  EXPECT_FALSE(array_find(empty.value, 4u, index));
  EXPECT_EQ(index, 0u);
}

TEST(ArraySorted, InsortKeepsOrderWithDuplicates) {
  arr<int> x;
  const int in[] = {5, 3, 9, 3, 0, 5, 7, -2, 9, 1};
  for (int v : in) ASSERT_TRUE(array_insort(x.value, v));
  EXPECT_TRUE(x.value.is_sorted);
  EXPECT_EQ(items(x.value), (std::vector<int>{-2, 0, 1, 3, 3, 5, 5, 7, 9, 9}));
}

TEST(ArraySorted, RecordsKeyedByFirstMember) {
  arr<rec_t> x;
  // Each value is twice its id, so 40 shows that index 1 holds record 20.
  for (uint32_t id : {30u, 10u, 20u}) ASSERT_TRUE(array_insort(x.value, rec_t{id, int(id) * 2}));
  uint64_t index = 0;
  ASSERT_TRUE(array_find(x.value, 20u, index));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(array_get(x.value, index).value, 40);
  EXPECT_FALSE(array_find(x.value, 25u, index));
  EXPECT_EQ(index, 2u);
  // Inserting out of key order clears the flag by key, not by the whole record.
  ASSERT_TRUE(array_insert(x.value, rec_t{5, 0}, 3));
  EXPECT_FALSE(x.value.is_sorted);
}

TEST(ArraySorted, PointersKeyedByStringOrByNamedAccessor) {
  // By name the order is elements 2, 0, 1 and by trigger 1, 2, 0, so the two arrays cannot pass by
  // sharing one order.
  named_t cams[] = {{TL_STATIC_STRING("cam-b"), 2}, {TL_STATIC_STRING("cam-c"), 0}, {TL_STATIC_STRING("cam-a"), 1}};
  arr<named_t*> by_name, by_index;
  for (named_t& c : cams) {
    ASSERT_TRUE(array_insort(by_name.value, &c));
    ASSERT_TRUE(array_insort(by_index.value, &c, by_trigger()));
  }
  EXPECT_EQ(items(by_name.value), (std::vector<named_t*>{&cams[2], &cams[0], &cams[1]}));
  EXPECT_EQ(items(by_index.value), (std::vector<named_t*>{&cams[1], &cams[2], &cams[0]}));

  uint64_t index = 0;
  string_t key = string_make("cam-c");  // other storage, same text
  ASSERT_TRUE(array_find(by_name.value, key, index));
  EXPECT_EQ(index, 2u);
  string_term(key);
  ASSERT_TRUE(array_find(by_index.value, 2u, index, by_trigger()));
  EXPECT_EQ(array_get(by_index.value, index), &cams[0]);

  // The named order decides the flag when inserting by position.
  ASSERT_TRUE(array_insert(by_index.value, &cams[1], 3, by_trigger()));
  EXPECT_FALSE(by_index.value.is_sorted);
}

TEST(Array, InsertAndRemoveMoveTheTail) {
  arr<uint64_t> x;
  for (uint64_t v = 0; v < 1000; ++v) ASSERT_TRUE(array_append(x.value, v));
  ASSERT_TRUE(array_insert(x.value, uint64_t(5000), 500));
  // The insertion moved 500 and up one place right and the removal moves everything one left, so
  // 5000 ends at 499 and 500 is back at its own index.
  ASSERT_TRUE(array_remove(x.value, 0));
  ASSERT_EQ(array_size(x.value), 1000u);
  EXPECT_EQ(array_get(x.value, 0), 1u);
  EXPECT_EQ(array_get(x.value, 498), 499u);
  EXPECT_EQ(array_get(x.value, 499), 5000u);
  EXPECT_EQ(array_get(x.value, 500), 500u);
  EXPECT_EQ(array_get(x.value, 999), 999u);
  EXPECT_GE(x.value.buffer.max_bytes, 1000 * sizeof(uint64_t));
  EXPECT_EQ(x.value.buffer.num_bytes, 1000 * sizeof(uint64_t));
  EXPECT_EQ(memory_tag(x.value.buffer.mem), ARRAY_TAG);

  // Inserting an element of the array itself, while the array has to grow.
  arr<uint64_t> y;
  ASSERT_TRUE(array_append(y.value, uint64_t(42)));
  // The argument refers into the block being shifted and replaced, so reading it too late could
  // put something other than 42 in the array.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(array_insert(y.value, array_get(y.value, 0), 0));
  for (uint64_t v : y.value) EXPECT_EQ(v, 42u);
}

TEST(Array, BadIndicesAssertAndChangeNothing) {
  arr<int> x;
  ASSERT_TRUE(array_append(x.value, 1));
  ASSERT_TRUE(array_append(x.value, 2));

  tltest::expect_asserts guard;
  // With two elements, insertion accepts indices 0 to 2 and removal 0 to 1, so both calls are one
  // past the limit.
  EXPECT_FALSE(array_insert(x.value, 3, 3));
  EXPECT_FALSE(array_remove(x.value, 2));
  const array_t<int>& cx = x.value;
  EXPECT_EQ(array_get(cx, 2), 0);
  array_get(x.value, 5) = 9;  // lands in a stand-in, not past the end
  EXPECT_EQ(array_get(cx, 7), 0);
  EXPECT_EQ(guard.count(), 5u);
  EXPECT_EQ(items(x.value), (std::vector<int>{1, 2}));
}

TEST(Array, SetCopiesElementsAndFlag) {
  arr<int> src, dst;
  for (int v : {4, 5, 6}) ASSERT_TRUE(array_insort(src.value, v));
  ASSERT_TRUE(array_append(dst.value, 99));
  ASSERT_TRUE(array_set(dst.value, src.value));
  EXPECT_TRUE(dst.value.is_sorted);
  EXPECT_TRUE(array_eq(dst.value, src.value));
  array_get(dst.value, 0) = 40;
  EXPECT_EQ(array_get(src.value, 0), 4);

  ASSERT_TRUE(array_append(src.value, 1));
  ASSERT_TRUE(array_set(dst.value, src.value));
  EXPECT_FALSE(dst.value.is_sorted);

  arr<int> empty;
  ASSERT_TRUE(array_set(dst.value, empty.value));
  EXPECT_TRUE(array_is_empty(dst.value));
  EXPECT_TRUE(dst.value.is_sorted);
}

TEST(Array, WritesNeverReachForeignStorage) {
  // Two arrays sharing one block after a buffer copy: a write through one copies first.
  arr<int> a, b;
  for (int v : {1, 2, 3}) ASSERT_TRUE(array_append(a.value, v));
  buffer_set(b.value.buffer, a.value.buffer);
  b.value.size = a.value.size;
  ASSERT_EQ(a.value.buffer.mem, b.value.buffer.mem);
  array_get(b.value, 1) = 20;
  EXPECT_NE(a.value.buffer.mem, b.value.buffer.mem);
  EXPECT_EQ(items(a.value), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(items(b.value), (std::vector<int>{1, 20, 3}));

  // Borrowed elements: writable access asserts, and the borrowed bytes stay as they were.
  static const int borrowed[] = {7, 8};
  arr<int> c;
  buffer_setref(c.value.buffer, borrowed, sizeof borrowed);
  c.value.size = 2;
  const array_t<int>& cc = c.value;
  EXPECT_EQ(array_get(cc, 1), 8);  // reading is fine
  {
    tltest::expect_asserts guard;
    tltest::log_capture log;
    // The writable loop asserts once, then works on a private copy, which is why borrowed keeps 7,
    // 8 while the array reads 8, 9.
    for (int& v : c.value) v += 1;
    EXPECT_EQ(guard.count(), 1u);
    EXPECT_TRUE(log.contains("ASSERT: obj.buffer.storage != BUFFERSTORAGE_ConstReference"));
  }
  EXPECT_EQ(borrowed[0], 7);
  EXPECT_EQ(items(c.value), (std::vector<int>{8, 9}));
}

TEST(Array, EqualityOfStrings) {
  arr<string_t> a, b;
  for (const char* w : {"alpha", "beta", ""}) {
    ASSERT_TRUE(array_append(a.value, string_make(w)));  // borrows the literal
    string_t s;
    string_init(s);
    string_set(s, w);  // a private copy: equal text, other storage
    // The array takes the string_t over by byte copy, so s is not terminated here; the loop at the
    // end releases it through the element.
    ASSERT_TRUE(array_append(b.value, s));
  }
  EXPECT_NE(array_get(a.value, 0).buffer.ptr, array_get(b.value, 0).buffer.ptr);
  EXPECT_TRUE(array_eq(a.value, b.value));

  string_set(array_get(b.value, 1), "Beta");
  EXPECT_TRUE(array_ne(a.value, b.value));
  string_set(array_get(b.value, 1), "beta");
  EXPECT_TRUE(array_eq(a.value, b.value));

  string_t extra = string_make("gamma");
  ASSERT_TRUE(array_append(b.value, extra));
  EXPECT_TRUE(array_ne(a.value, b.value));

  // The owner releases what the elements hold before the array goes.
  for (string_t& s : a.value) string_term(s);
  for (string_t& s : b.value) string_term(s);
}

TEST(Array, EqualityComparesValuesNotBytes) {
  arr<double> a, b;
  // 0.0 and -0.0 compare equal but differ in the sign bit, so a byte comparison would fail here.
  ASSERT_TRUE(array_append(a.value, 0.0));
  ASSERT_TRUE(array_append(b.value, -0.0));
  EXPECT_TRUE(array_eq(a.value, b.value));
  ASSERT_TRUE(array_append(a.value, 1.5));
  ASSERT_TRUE(array_append(b.value, 2.5));
  EXPECT_TRUE(array_ne(a.value, b.value));
}

TEST(Array, TermReleasesAndClearKeepsCapacity) {
  const uint32_t before = memory_num_leaks();
  array_t<int> x;
  array_init(x);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(array_append(x, i));
  const uint64_t capacity = x.buffer.max_bytes;
  void* block = x.buffer.mem;
  array_clear(x);
  EXPECT_EQ(x.buffer.max_bytes, capacity);
  ASSERT_TRUE(array_append(x, 1));
  // The capacity kept by array_clear is enough for the new element, so the block stays the same
  // and the count is one above the start.
  EXPECT_EQ(x.buffer.mem, block);
  EXPECT_EQ(memory_num_leaks(), before + 1);
  array_term(x);
  EXPECT_EQ(memory_num_leaks(), before);
  EXPECT_EQ(array_size(x), 0u);
}
