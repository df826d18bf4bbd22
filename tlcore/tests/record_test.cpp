#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A scoped record holder with its calls by name.
struct holder : tltest::record_scope {
  bool resolve(const char* name, recordslot_t slot = RECORDSLOT_Slot1) {
    return record_resolve(value, slot, string_make(name));
  }
  // Stores data in the slot (no release function).
  void store(void* data, bool force = false) {
    void* old = nullptr;
    ASSERT_TRUE(record_lock(value, old));
    record_unlock(value, data, nullptr, nullptr, force);
  }
};

using tltest::leakcheck;

}  // namespace

TEST(Record, HoldersOfOneNameShareOneRecord) {
  leakcheck lc{"test.rec.share", "test.rec.other"};
  holder a, b, other;
  ASSERT_TRUE(a.resolve("test.rec.share"));
  memstats_t before = memory_stats();
  ASSERT_TRUE(b.resolve("test.rec.share", RECORDSLOT_Slot2));
  EXPECT_EQ(memory_stats().num_allocs, before.num_allocs);  // no new record
  EXPECT_EQ(a->impl, b->impl);
  EXPECT_EQ(memory_refcount(a->impl), 2u);
  EXPECT_EQ(memory_tag(a->impl), RECORD_TAG);
  EXPECT_STREQ(string_cstr(record_key(b)), "test.rec.share");
  ASSERT_TRUE(other.resolve("test.rec.other"));
  EXPECT_NE(other->impl, a->impl);

  // Re-resolving a holder drops its old record first.
  ASSERT_TRUE(b.resolve("test.rec.other"));
  EXPECT_EQ(memory_refcount(a->impl), 1u);
  EXPECT_EQ(memory_refcount(other->impl), 2u);
}

TEST(Record, StampsTellHoldersAboutChanges) {
  leakcheck lc{"test.rec.stamp"};
  holder a, b, c;
  ASSERT_TRUE(a.resolve("test.rec.stamp"));
  ASSERT_TRUE(b.resolve("test.rec.stamp"));
  ASSERT_TRUE(c.resolve("test.rec.stamp", RECORDSLOT_Slot2));
  EXPECT_TRUE(record_is_stale(a));  // fresh holders always are
  int x = 1, y = 2;
  a.store(&x);
  EXPECT_FALSE(record_is_stale(a));
  EXPECT_TRUE(record_is_stale(b));

  void* data = nullptr;
  ASSERT_TRUE(record_lock(b, data));
  EXPECT_EQ(data, &x);
  record_unlock(b, data, nullptr, nullptr, false);  // read only: just catches up
  EXPECT_FALSE(record_is_stale(b));
  EXPECT_FALSE(record_is_stale(a));

  a.store(&x, true);  // same object changed in place
  EXPECT_TRUE(record_is_stale(b));
  b.store(&y);
  EXPECT_TRUE(record_is_stale(a));
  EXPECT_FALSE(record_is_stale(b));

  // Another slot of the same record is untouched by all of this.
  ASSERT_TRUE(record_lock(c, data));
  EXPECT_EQ(data, nullptr);
  record_unlock(c, nullptr, nullptr, nullptr, false);
  a.store(&x);
  EXPECT_FALSE(record_is_stale(c));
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
    ASSERT_TRUE(record_lock(a, data));
    record_unlock(a, &value, freeprobe::fn, &probe, false);
    version_set(old_seen, a->version);
    record_term(a);
    EXPECT_EQ(probe.calls.load(), 0);  // b still holds it
  }
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_EQ(probe.last, &value);

  holder c;
  ASSERT_TRUE(c.resolve("test.rec.release", RECORDSLOT_Slot3));
  EXPECT_EQ(memory_refcount(c->impl), 1u);
  void* data = &value;
  ASSERT_TRUE(record_lock(c, data));
  EXPECT_EQ(data, nullptr);
  record_unlock(c, nullptr, nullptr, nullptr, false);
  EXPECT_NE(c->version.id, old_seen.id);  // fresh slot identities
}

TEST(Record, MisuseIsReportedAndHarmless) {
  leakcheck lc{"test.rec.misuse"};
  tltest::expect_asserts guard;
  holder a;
  EXPECT_FALSE(a.resolve("test.rec.misuse", RECORDSLOT_Unknown));
  EXPECT_FALSE(record_is_valid(a));
  EXPECT_FALSE(a.resolve(""));
  EXPECT_FALSE(record_is_valid(a));

  void* data = &a;
  EXPECT_FALSE(record_lock(a, data));
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(record_is_stale(a));
  EXPECT_STREQ(string_cstr(record_key(a)), "");
  record_unlock(a, nullptr, nullptr, nullptr, false);
  uint64_t unbound = guard.count();
  EXPECT_EQ(unbound, 5u);

  // Replacing an object stored with another release function.
  freeprobe probe;
  int x = 1, y = 2;
  ASSERT_TRUE(a.resolve("test.rec.misuse"));
  ASSERT_TRUE(record_lock(a, data));
  record_unlock(a, &x, freeprobe::fn, &probe, false);
  ASSERT_TRUE(record_lock(a, data));
  record_unlock(a, &y, nullptr, nullptr, false);  // function and context both differ
  EXPECT_EQ(guard.count(), unbound + 2);
  ASSERT_TRUE(record_lock(a, data));
  EXPECT_EQ(data, &y);
  record_unlock(a, nullptr, nullptr, &probe, false);  // a context without a function, and a new one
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
      dying = a->impl;
      void* data = nullptr;
      ASSERT_TRUE(record_lock(a, data));
      record_unlock(a, &value, stall, &gate, false);
    }
    term();
  });
  holder b;
  std::thread resolver([&] {
    init();
    EXPECT_TRUE(gate.wait(gate.releasing));
    EXPECT_TRUE(b.resolve("test.rec.race"));
    fresh = b->impl;
    gate.raise(gate.resolved);
    term();
  });
  resolver.join();
  releaser.join();

  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, dying);
  EXPECT_EQ(memory_refcount(fresh), 1u);
  void* data = &value;
  ASSERT_TRUE(record_lock(b, data));
  EXPECT_EQ(data, nullptr);  // nothing of the dying record came along
  record_unlock(b, nullptr, nullptr, nullptr, false);
  holder c;
  ASSERT_TRUE(c.resolve("test.rec.race"));
  EXPECT_EQ(c->impl, fresh);  // still listed under its name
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
        if (record_lock(h, data)) record_unlock(h, &values[t], nullptr, nullptr, true);
        if (!probe.resolve(name) || probe->impl != h->impl) mismatches.fetch_add(1);
        if ((i & 3) == 0) record_term(h);
        record_term(probe);
      }
      record_term(h);
      term();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
