#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "tl/core/memory.h"
#include "tl/core/record.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tltest.h"

using namespace tl;

namespace {

struct freeprobe {
  std::atomic<int> calls{0};
  void* last = nullptr;
  static void fn(void* data, void* ctx) {
    auto* p = static_cast<freeprobe*>(ctx);
    p->last = data;
    p->calls.fetch_add(1);
  }
};

// A holder with init and term around it.
struct holder {
  record_t r;
  holder() { record_init(r); }
  ~holder() { record_term(r); }
  bool resolve(const char* name, recordslot_t slot = RECORDSLOT_Slot1) {
    return record_resolve(r, slot, string_make(name));
  }
  // Stores data in the slot (no release function).
  void store(void* data, bool force = false) {
    void* old = nullptr;
    ASSERT_TRUE(record_lock(r, old));
    record_unlock(r, data, nullptr, nullptr, force);
  }
};

// Fails the test when tracked blocks did not return to where they were. The
// name table keeps a bucket's storage once used, so the names of the test are
// listed once, all together, before the count is taken.
struct leakcheck {
  uint32_t before = 0;
  explicit leakcheck(std::initializer_list<const char*> names) {
    std::vector<record_t> warm(names.size());
    size_t i = 0;
    for (const char* n : names) {
      record_init(warm[i]);
      EXPECT_TRUE(record_resolve(warm[i++], RECORDSLOT_Slot1, string_make(n)));
    }
    for (record_t& r : warm) record_term(r);
    before = memory_num_leaks();
  }
  ~leakcheck() { EXPECT_EQ(memory_num_leaks(), before); }
};

}  // namespace

TEST(Record, HoldersOfOneNameShareOneRecord) {
  leakcheck lc{"test.rec.share", "test.rec.other"};
  holder a, b, other;
  ASSERT_TRUE(a.resolve("test.rec.share"));
  memstats_t before = memory_stats();
  ASSERT_TRUE(b.resolve("test.rec.share", RECORDSLOT_Slot2));
  EXPECT_EQ(memory_stats().num_allocs, before.num_allocs);  // no new record
  EXPECT_EQ(a.r.impl, b.r.impl);
  EXPECT_EQ(memory_refcount(a.r.impl), 2u);
  EXPECT_EQ(memory_tag(a.r.impl), RECORD_TAG);
  EXPECT_STREQ(string_cstr(record_key(b.r)), "test.rec.share");
  ASSERT_TRUE(other.resolve("test.rec.other"));
  EXPECT_NE(other.r.impl, a.r.impl);

  // Re-resolving a holder drops its old record first.
  ASSERT_TRUE(b.resolve("test.rec.other"));
  EXPECT_EQ(memory_refcount(a.r.impl), 1u);
  EXPECT_EQ(memory_refcount(other.r.impl), 2u);
}

TEST(Record, StampsTellHoldersAboutChanges) {
  leakcheck lc{"test.rec.stamp"};
  holder a, b, c;
  ASSERT_TRUE(a.resolve("test.rec.stamp"));
  ASSERT_TRUE(b.resolve("test.rec.stamp"));
  ASSERT_TRUE(c.resolve("test.rec.stamp", RECORDSLOT_Slot2));
  EXPECT_TRUE(record_is_stale(a.r));  // fresh holders always are
  int x = 1, y = 2;
  a.store(&x);
  EXPECT_FALSE(record_is_stale(a.r));
  EXPECT_TRUE(record_is_stale(b.r));

  void* data = nullptr;
  ASSERT_TRUE(record_lock(b.r, data));
  EXPECT_EQ(data, &x);
  record_unlock(b.r, data, nullptr, nullptr, false);  // read only: just catches up
  EXPECT_FALSE(record_is_stale(b.r));
  EXPECT_FALSE(record_is_stale(a.r));

  a.store(&x, true);  // same object changed in place
  EXPECT_TRUE(record_is_stale(b.r));
  b.store(&y);
  EXPECT_TRUE(record_is_stale(a.r));
  EXPECT_FALSE(record_is_stale(b.r));

  // Another slot of the same record is untouched by all of this.
  ASSERT_TRUE(record_lock(c.r, data));
  EXPECT_EQ(data, nullptr);
  record_unlock(c.r, nullptr, nullptr, nullptr, false);
  a.store(&x);
  EXPECT_FALSE(record_is_stale(c.r));
}

TEST(Record, LastHolderReleasesAndNameComesBackFresh) {
  leakcheck lc{"test.rec.release"};
  freeprobe probe;
  int value = 7;
  version_t old_seen;
  {
    holder a, b;
    ASSERT_TRUE(a.resolve("test.rec.release", RECORDSLOT_Slot3));
    ASSERT_TRUE(b.resolve("test.rec.release"));
    void* data = nullptr;
    ASSERT_TRUE(record_lock(a.r, data));
    record_unlock(a.r, &value, freeprobe::fn, &probe, false);
    version_set(old_seen, a.r.version);
    record_term(a.r);
    EXPECT_EQ(probe.calls.load(), 0);  // b still holds it
  }
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_EQ(probe.last, &value);

  holder c;
  ASSERT_TRUE(c.resolve("test.rec.release", RECORDSLOT_Slot3));
  EXPECT_EQ(memory_refcount(c.r.impl), 1u);
  void* data = &value;
  ASSERT_TRUE(record_lock(c.r, data));
  EXPECT_EQ(data, nullptr);
  record_unlock(c.r, nullptr, nullptr, nullptr, false);
  EXPECT_NE(c.r.version.id, old_seen.id);  // fresh slot identities
}

TEST(Record, MisuseIsReportedAndHarmless) {
  leakcheck lc{"test.rec.misuse"};
  tltest::expect_asserts guard;
  holder a;
  EXPECT_FALSE(a.resolve("test.rec.misuse", RECORDSLOT_Unknown));
  EXPECT_FALSE(record_is_valid(a.r));
  EXPECT_FALSE(a.resolve(""));
  EXPECT_FALSE(record_is_valid(a.r));

  void* data = &a;
  EXPECT_FALSE(record_lock(a.r, data));
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(record_is_stale(a.r));
  EXPECT_STREQ(string_cstr(record_key(a.r)), "");
  record_unlock(a.r, nullptr, nullptr, nullptr, false);
  uint64_t unbound = guard.count();
  EXPECT_EQ(unbound, 5u);

  // Replacing an object stored with another release function.
  freeprobe probe;
  int x = 1, y = 2;
  ASSERT_TRUE(a.resolve("test.rec.misuse"));
  ASSERT_TRUE(record_lock(a.r, data));
  record_unlock(a.r, &x, freeprobe::fn, &probe, false);
  ASSERT_TRUE(record_lock(a.r, data));
  record_unlock(a.r, &y, nullptr, nullptr, false);  // function and context both differ
  EXPECT_EQ(guard.count(), unbound + 2);
  ASSERT_TRUE(record_lock(a.r, data));
  EXPECT_EQ(data, &y);
  record_unlock(a.r, nullptr, nullptr, &probe, false);  // a context without a function, and a new one
  EXPECT_EQ(guard.count(), unbound + 4);
  EXPECT_EQ(probe.calls.load(), 0);  // replaced objects are never released by the record
}

// The release of a record stops inside its slot's release function until
// another thread has resolved the same name: the dying record is still listed
// then, and the look-up must make a fresh record rather than revive it. The
// late removal of the dying record must leave the fresh one listed.
TEST(Record, ResolveWhileTheLastHolderReleases) {
  leakcheck lc{"test.rec.race"};
  struct gate_t {
    std::mutex m;
    std::condition_variable cv;
    bool releasing = false;
    bool resolved = false;
    bool wait(bool& flag) {
      std::unique_lock<std::mutex> lock(m);
      return cv.wait_for(lock, std::chrono::seconds(60), [&] { return flag; });
    }
    void raise(bool& flag) {
      std::lock_guard<std::mutex> lock(m);
      flag = true;
      cv.notify_all();
    }
  } gate;
  recordfree_t stall = [](void*, void* p) {
    auto* g = static_cast<gate_t*>(p);
    g->raise(g->releasing);
    EXPECT_TRUE(g->wait(g->resolved));
  };

  recordimpl_t* dying = nullptr;
  recordimpl_t* fresh = nullptr;
  int value = 1;
  std::thread releaser([&] {
    init();
    {
      holder a;
      ASSERT_TRUE(a.resolve("test.rec.race"));
      dying = a.r.impl;
      void* data = nullptr;
      ASSERT_TRUE(record_lock(a.r, data));
      record_unlock(a.r, &value, stall, &gate, false);
    }
    term();
  });
  holder b;
  std::thread resolver([&] {
    init();
    EXPECT_TRUE(gate.wait(gate.releasing));
    EXPECT_TRUE(b.resolve("test.rec.race"));
    fresh = b.r.impl;
    gate.raise(gate.resolved);
    term();
  });
  resolver.join();
  releaser.join();

  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, dying);
  EXPECT_EQ(memory_refcount(fresh), 1u);
  void* data = &value;
  ASSERT_TRUE(record_lock(b.r, data));
  EXPECT_EQ(data, nullptr);  // nothing of the dying record came along
  record_unlock(b.r, nullptr, nullptr, nullptr, false);
  holder c;
  ASSERT_TRUE(c.resolve("test.rec.race"));
  EXPECT_EQ(c.r.impl, fresh);  // still listed under its name
}

// Many threads resolve, store into and drop records of a few names at once;
// every holder must always see a live record that stays listed while held.
TEST(Record, ThreadsResolveAndDropSharedNames) {
  leakcheck lc{"test.rec.churn0", "test.rec.churn1", "test.rec.churn2"};
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  const char* names[] = {"test.rec.churn0", "test.rec.churn1", "test.rec.churn2"};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      init();
      static int values[kThreads];
      holder h, probe;
      for (int i = 0; i < kRounds; ++i) {
        const char* name = names[(i + t) % 3];
        if (!h.resolve(name)) mismatches.fetch_add(1);
        void* data = nullptr;
        if (record_lock(h.r, data)) record_unlock(h.r, &values[t], nullptr, nullptr, true);
        if (!probe.resolve(name) || probe.r.impl != h.r.impl) mismatches.fetch_add(1);
        if ((i & 3) == 0) record_term(h.r);
        record_term(probe.r);
      }
      record_term(h.r);
      term();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
