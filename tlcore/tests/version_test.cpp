/*
 * Tests two unrelated kinds of version. The first is a change stamp made of an identity and a
 * count, which an observer compares with its own copy to notice changes, also when several threads
 * allocate and increment at once. The second is a product version parsed out of free text by a
 * table of cases and then compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tl/core/productversion.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tltest.h"

using namespace tl;

TEST(Version, AllocGivesSuccessiveIdentities) {
  version_t a, b;
  version_init(a);
  version_init(b);
  version_alloc(a);
  version_alloc(b);
  EXPECT_TRUE(version_is_valid(a));
  // This holds while no other thread allocates between the two calls, since identities come from
  // one shared sequence.
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(b.count, 1u);
  EXPECT_TRUE(version_ne(a, b));
}

TEST(Version, ClearedStampsAreEqualAndInvalid) {
  version_t a, b;
  version_init(a);
  version_init(b);
  EXPECT_TRUE(version_eq(a, b));
  EXPECT_FALSE(version_is_valid(a));
  version_alloc(a);
  // Clearing takes a stamp that was valid back to the invalid state, with its count at zero.
  version_clear(a);
  EXPECT_FALSE(version_is_valid(a));
  EXPECT_EQ(a.count, 0u);
}

TEST(Version, ObserverSeesEachChangeOnce) {
  version_t owner, seen;
  version_init(owner);
  version_alloc(owner);
  version_init(seen);
  EXPECT_TRUE(version_cas(seen, owner));
  // The first call copied the owner's stamp into seen, so the second finds no difference and
  // reports no change.
  EXPECT_FALSE(version_cas(seen, owner));
  EXPECT_TRUE(version_eq(seen, owner));
  version_incr(owner);
  EXPECT_TRUE(version_ne(seen, owner));
  EXPECT_TRUE(version_cas(seen, owner));
  EXPECT_FALSE(version_cas(seen, owner));
  // The allocation gave count 1 and the increment made it 2; seen takes over the owner's count and
  // does not count its own updates.
  EXPECT_EQ(seen.count, 2u);

  // Same count under another identity is still a change.
  version_t other;
  version_init(other);
  version_alloc(other);
  version_incr(other);
  EXPECT_TRUE(version_cas(seen, other));
  version_t copy;
  version_set(copy, other);
  EXPECT_TRUE(version_eq(copy, other));
}

TEST(Version, ThreadsAllocateUniqueIdsAndCountEveryIncrement) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  version_t shared;
  version_init(shared);
  version_alloc(shared);
  // One list per thread, sized before the threads start, so each thread appends to its own list
  // without a lock.
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        version_t v;
        version_init(v);
        version_alloc(v);
        ids[t].push_back(v.id);
        version_incr(shared);
      }
    });
  // The lists and the shared count are read after the joins, when no thread can still write them.
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (auto& list : ids) all.insert(list.begin(), list.end());
  // A set drops duplicates, so an identity handed out twice would make the total less than 8 x
  // 2000 = 16000.
  EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
  EXPECT_EQ(all.count(0), 0u);
  // The allocation starts the count at 1, so 16000 increments give 16001; a lost increment would
  // show as a smaller number.
  EXPECT_EQ(shared.count, uint32_t(1 + kThreads * kPerThread));
}

namespace {
// One text with the expected result. On failure the numbers are expected to be zero and is_beta
// false.
struct parsecase {
  const char* text;
  bool ok;
  int32_t major, minor, beta;
  bool is_beta;
};
// A beta suffix that cannot be read, being empty or too large, does not fail the parse: the plain
// form before it still counts.
const parsecase kParseCases[] = {
    {"v4.26", true, 4, 26, 0, false},
    {"v4.26-beta-3", true, 4, 26, 3, true},
    {"Vistrel 4 v4.26", true, 4, 26, 0, false},
    {"V4.26", true, 4, 26, 0, false},
    {"V4.26-BETA-12", true, 4, 26, 12, true},
    {"build v4.26-beta-3 (linux)", true, 4, 26, 3, true},
    // A beta form later in the text wins over a plain one earlier.
    {"v1.2 then v4.26-beta-3", true, 4, 26, 3, true},
    {"v4.26-beta-", true, 4, 26, 0, false},
    {"v4.26.1", true, 4, 26, 0, false},
    {"vv10.0x", true, 10, 0, 0, false},
    {"v007.010", true, 7, 10, 0, false},
    {"4.26", false, 0, 0, 0, false},
    {"v4.", false, 0, 0, 0, false},
    {"v.26", false, 0, 0, 0, false},
    {"v4,26", false, 0, 0, 0, false},
    {"", false, 0, 0, 0, false},
    {"garbage \xff\xfe v", false, 0, 0, 0, false},
    // Numbers beyond 32 bits are no version.
    {"v99999999999.1", false, 0, 0, 0, false},
    {"v4.26-beta-99999999999", true, 4, 26, 0, false},
};
}  // namespace

TEST(ProductVersion, ParseTable) {
  for (const parsecase& c : kParseCases) {
    SCOPED_TRACE(c.text);
    productversion_t p = {9, 9, 9, true};  // a failed parse must clear old contents
    EXPECT_EQ(productversion_parse(p, string_make(c.text)), c.ok);
    EXPECT_EQ(p.major, c.major);
    EXPECT_EQ(p.minor, c.minor);
    EXPECT_EQ(p.beta, c.beta);
    EXPECT_EQ(p.is_beta, c.is_beta);
  }
}

TEST(ProductVersion, EqualityIgnoresBeta) {
  productversion_t release, beta, next;
  productversion_init(release);
  productversion_init(beta);
  productversion_init(next);
  ASSERT_TRUE(productversion_parse(release, string_make("v4.26")));
  ASSERT_TRUE(productversion_parse(beta, string_make("v4.26-beta-3")));
  ASSERT_TRUE(productversion_parse(next, string_make("v4.27")));
  EXPECT_TRUE(productversion_eq(release, beta));
  EXPECT_FALSE(productversion_ne(release, beta));
  EXPECT_TRUE(productversion_ne(release, next));
  // Major and minor swapped: a comparison that mixed the two, such as one of their sums, would
  // wrongly call them equal.
  productversion_t flipped = {26, 4, 0, false};
  EXPECT_TRUE(productversion_ne(release, flipped));
  productversion_term(release);
}
