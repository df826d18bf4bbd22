/*
 * Checks the bucketed hash table and the string-keyed dictionary whose entries it also holds, from
 * set-up through insert, find, remove and iteration to release. A record reaches the table through
 * a key_of overload, which yields the key that picks the bucket and orders the elements inside it.
 * Most tests work on a fresh table held in a scope object. One uses a zeroed table to show what
 * happens without set-up, and the dictionary test starts and ends its object by hand so that it
 * can compare leak counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tl/core/hashtable.h"
#include "tltest.h"

using namespace tl;

namespace {

// Records keyed by their first member, an unsigned 32-bit id.
struct item_t {
  uint32_t id;
  int value;
};
// The table's header comes before this overload, so the template finds it through the namespace of
// item_t. Keep the two in the same namespace.
inline uint32_t key_of(const item_t& i) { return i.id; }

// Records keyed by a string first member, held by pointer.
struct node_t {
  string_t name;
  int port;
};
// This also serves tables of node_t*: no overload takes a pointer, so the table itself goes from
// the pointer to the record.
inline const string_t& key_of(const node_t& n) { return n.name; }

template <typename T>
using table = tltest::hashtable_scope<T>;

}  // namespace

TEST(Hashtable, InitMakesHundredEmptySortedBuckets) {
  table<item_t> t;
  EXPECT_EQ(hashtable_size(t.value), 0u);
  ASSERT_EQ(array_size(t.value.buckets), HASHTABLE_NUM_BUCKETS);
  EXPECT_GE(t.value.buckets.buffer.max_bytes, 6400u);
  EXPECT_EQ(memory_tag(t.value.buckets.buffer.mem), HASHTABLE_TAG);
  for (const array_t<item_t>& b : t.value.buckets) {
    EXPECT_TRUE(b.is_sorted);
    EXPECT_EQ(array_size(b), 0u);
  }
  // With a hundred buckets, id 42 lands in bucket 42, the one whose memory tag is read next.
  ASSERT_TRUE(hashtable_insert(t.value, item_t{42, 0}));
  EXPECT_EQ(memory_tag(array_get(t.value.buckets, 42).buffer.mem), BUCKET_TAG);
}

TEST(Hashtable, SharedBucketKeepsKeyOrderAndIterationIsByBucket) {
  table<item_t> t;
  // Inserted out of order on purpose: 207, 107 and 7 all leave 7 modulo 100, while 150 and 50
  // share bucket 50.
  for (uint32_t id : {207u, 150u, 7u, 50u, 107u, 0u}) ASSERT_TRUE(hashtable_insert(t.value, item_t{id, int(id) + 1}));
  EXPECT_EQ(hashtable_size(t.value), 6u);

  const array_t<item_t>& bucket7 = array_get(t.value.buckets, 7);
  ASSERT_EQ(array_size(bucket7), 3u);
  EXPECT_TRUE(bucket7.is_sorted);
  EXPECT_EQ(array_get(bucket7, 0).id, 7u);
  EXPECT_EQ(array_get(bucket7, 1).id, 107u);
  EXPECT_EQ(array_get(bucket7, 2).id, 207u);

  std::vector<uint32_t> order;
  // The cast to const makes the iteration run on a read-only table, with a callback that takes
  // const elements.
  hashtable_foreach(static_cast<const hashtable_t<item_t>&>(t.value), [&](const item_t& i) { order.push_back(i.id); });
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 7, 107, 207, 50, 150}));

  const item_t* found = nullptr;
  ASSERT_TRUE(hashtable_find(t.value, 107, found));  // a plain integer key
  EXPECT_EQ(found->value, 108);
  // 307 belongs to the filled bucket 7, so only comparing keys can reject it. The pointer is still
  // set from the hit before, which proves that a miss clears it.
  EXPECT_FALSE(hashtable_find(t.value, 307u, found));
  EXPECT_EQ(found, nullptr);
}

TEST(Hashtable, DuplicateInsertPointsAtTheFirst) {
  table<item_t> t;
  item_t* first = nullptr;
  ASSERT_TRUE(hashtable_insert(t.value, item_t{9, 1}, first));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, 1);

  item_t* out = nullptr;
  EXPECT_FALSE(hashtable_insert(t.value, item_t{9, 2}, out));
  EXPECT_EQ(out, first);
  EXPECT_EQ(out->value, 1);
  EXPECT_EQ(hashtable_size(t.value), 1u);
}

TEST(Hashtable, RemoveUncountsAndCanHandBackTheElement) {
  table<item_t> t;
  // 3 and 103 share bucket 3, so removing one must leave its neighbour in place.
  for (uint32_t id : {3u, 103u, 4u}) ASSERT_TRUE(hashtable_insert(t.value, item_t{id, int(id)}));

  item_t removed{0, 0};
  ASSERT_TRUE(hashtable_remove(t.value, 103u, removed));
  EXPECT_EQ(removed.id, 103u);
  EXPECT_EQ(removed.value, 103);
  EXPECT_EQ(hashtable_size(t.value), 2u);
  EXPECT_FALSE(hashtable_remove(t.value, 103u));
  ASSERT_TRUE(hashtable_remove(t.value, 3u));
  EXPECT_EQ(hashtable_size(t.value), 1u);

  item_t* p = nullptr;
  EXPECT_FALSE(hashtable_find(t.value, 3u, p));
  EXPECT_TRUE(hashtable_find(t.value, 4u, p));
}

TEST(Hashtable, UseBeforeInitAssertsAndFails) {
  hashtable_t<item_t> h;
  // All zero bytes stand for a table that was never set up: it has no buckets at all.
  std::memset(static_cast<void*>(&h), 0, sizeof h);

  tltest::expect_asserts guard;
  tltest::log_capture log;
  // A non-null start value, never dereferenced, so that the null check shows the failed call wrote
  // to it.
  item_t* out = reinterpret_cast<item_t*>(&h);
  EXPECT_FALSE(hashtable_insert(h, item_t{1, 1}, out));
  EXPECT_EQ(out, nullptr);
  const item_t* found = reinterpret_cast<const item_t*>(&h);
  EXPECT_FALSE(hashtable_find(h, 1u, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(hashtable_remove(h, 1u));
  // One assertion each from insert, find and remove; asking for the size afterwards is allowed.
  EXPECT_EQ(guard.count(), 3u);
  EXPECT_TRUE(log.contains("ASSERT: array_size(obj.buckets) > 0"));
  EXPECT_EQ(hashtable_size(h), 0u);
}

TEST(Hashtable, PointersKeyedByStringMember) {
  node_t nodes[] = {{TL_STATIC_STRING("alpha"), 1}, {TL_STATIC_STRING("beta"), 2}, {TL_STATIC_STRING("gamma"), 3}};
  table<node_t*> t;
  for (node_t& n : nodes) ASSERT_TRUE(hashtable_insert(t.value, &n));

  string_scope key;
  string_set(key, "beta");  // a copy: found by text, not by address
  // Find hands out a pointer to the stored element, and the element is itself a node_t*.
  node_t** found = nullptr;
  ASSERT_TRUE(hashtable_find(t.value, key, found));
  EXPECT_EQ(*found, &nodes[1]);
  string_set(key, "delta");
  EXPECT_FALSE(hashtable_find(t.value, key, found));
}

TEST(Dict, ThousandNamesFoundAndReleased) {
  // Taken before anything is allocated, for the comparison at the end.
  const uint32_t before = memory_num_leaks();
  dict_t<int> d;
  dict_init(d);

  string_t name;
  string_init(name);
  for (int i = 0; i < 1000; ++i) {
    string_setf(name, "name-%04d", i);
    dictentry_t<int>* out = nullptr;
    ASSERT_TRUE(dict_insert(d, name, i, out));
    EXPECT_EQ(out->value, i);
  }
  EXPECT_EQ(hashtable_size(d), 1000u);

  // The dictionary holds its own keys: changing the caller's string changes nothing.
  string_setf(name, "name-%04d", 0);
  dictentry_t<int>* dup = nullptr;
  EXPECT_FALSE(dict_insert(d, name, -1, dup));  // the rejected key copy is released
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->value, 0);
  EXPECT_EQ(hashtable_size(d), 1000u);

  // Steps of 37 reach both ends, since 27 * 37 = 999.
  for (int i = 0; i < 1000; i += 37) {
    string_setf(name, "name-%04d", i);
    const dictentry_t<int>* e = nullptr;
    ASSERT_TRUE(dict_find(d, name, e)) << i;
    EXPECT_EQ(e->value, i);
    EXPECT_TRUE(string_eq(e->key, name));
  }
  ASSERT_TRUE(dict_remove(d, TL_STATIC_STRING("name-0500")));
  EXPECT_FALSE(dict_remove(d, TL_STATIC_STRING("name-0500")));
  EXPECT_EQ(hashtable_size(d), 999u);

  uint64_t visited = 0;
  hashtable_foreach(d, [&](dictentry_t<int>&) { ++visited; });
  EXPECT_EQ(visited, 999u);

  // Both the name and the dictionary must be released before the leak count is compared.
  string_term(name);
  dict_term(d);
  EXPECT_EQ(hashtable_size(d), 0u);
  EXPECT_EQ(memory_num_leaks(), before);
}
