#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tl/core/config.h"
#include "tl/core/memory.h"
#include "tl/core/record.h"
#include "tl/core/runtime.h"
#include "tltest.h"

using namespace tl;

namespace {

// A scoped setting with its calls by key and text.
struct setting : tltest::config_scope {
  bool resolve(const char* key) { return config_resolve(value, string_make(key)); }
  bool reg(const char* key, const char* def) { return config_register(value, string_make(key), string_make(def)); }
  bool set(const char* v) { return config_set(value, string_make(v)); }
  std::string text() { return string_cstr(config_value(value)); }
};

using tltest::barrier;
using tltest::leakcheck;

}  // namespace

TEST(Config, SetMakesOtherHoldersStale) {
  leakcheck lc{"test.cfg.set"};
  setting a, b;
  ASSERT_TRUE(a.resolve("test.cfg.set"));
  ASSERT_TRUE(b.resolve("test.cfg.set"));
  EXPECT_TRUE(config_is_stale(b));
  EXPECT_EQ(b.text(), "");
  EXPECT_FALSE(config_is_stale(b));

  EXPECT_TRUE(a.set("x"));
  EXPECT_FALSE(config_is_stale(a));
  EXPECT_EQ(a.text(), "x");
  EXPECT_TRUE(config_is_stale(b));
  EXPECT_EQ(b.text(), "x");
  EXPECT_FALSE(config_is_stale(b));

  // The current value again: no change, nobody becomes stale.
  EXPECT_FALSE(a.set("x"));
  EXPECT_FALSE(b.set("x"));
  EXPECT_FALSE(config_is_stale(a));
  EXPECT_FALSE(config_is_stale(b));

  EXPECT_TRUE(b.set(""));
  EXPECT_EQ(a.text(), "");
}

TEST(Config, SharedValueGoesWithTheLastHolder) {
  leakcheck lc{"test.cfg.gone"};
  {
    setting a;
    ASSERT_TRUE(a.resolve("test.cfg.gone"));
    ASSERT_TRUE(a.set("kept while held"));
    setting b;
    ASSERT_TRUE(b.resolve("test.cfg.gone"));
    EXPECT_EQ(b.text(), "kept while held");
    string_t* shared = nullptr;
    ASSERT_TRUE(config_lock(b, shared));
    EXPECT_EQ(memory_tag(shared), TYPEDRECORD_TAG);
    config_unlock(b, shared, false);
  }
  setting c;
  ASSERT_TRUE(c.resolve("test.cfg.gone"));
  EXPECT_TRUE(config_is_stale(c));
  EXPECT_EQ(c.text(), "");
}

TEST(Config, LockChangesInPlace) {
  leakcheck lc{"test.cfg.lock"};
  setting a, b;
  ASSERT_TRUE(a.resolve("test.cfg.lock"));
  ASSERT_TRUE(b.resolve("test.cfg.lock"));
  ASSERT_TRUE(a.set("left"));
  EXPECT_EQ(b.text(), "left");

  string_t* shared = nullptr;
  ASSERT_TRUE(config_lock(a, shared));
  ASSERT_NE(shared, nullptr);
  string_append(*shared, "+right");
  config_unlock(a, shared, true);
  EXPECT_TRUE(config_is_stale(b));
  EXPECT_EQ(b.text(), "left+right");

  ASSERT_TRUE(config_lock(a, shared));
  config_unlock(a, shared, false);  // looked, changed nothing
  EXPECT_FALSE(config_is_stale(b));

  {
    tltest::expect_asserts guard;
    ASSERT_TRUE(config_lock(a, shared));
    config_unlock(a, nullptr, true);
    EXPECT_EQ(guard.count(), 1u);
  }
  // The slot was given up: it can be locked again and nothing moved.
  EXPECT_FALSE(config_is_stale(b));
  EXPECT_TRUE(a.set("again"));
  EXPECT_EQ(b.text(), "again");
}

TEST(Config, FirstRegistrationDecidesTheDefault) {
  setting a, b;
  ASSERT_TRUE(a.reg("test.cfg.default", "5"));
  EXPECT_EQ(a.text(), "5");
  ASSERT_TRUE(b.reg("test.cfg.default", "7"));
  EXPECT_EQ(b.text(), "5");
  EXPECT_EQ(a.text(), "5");

  // A changed value survives later registrations too.
  ASSERT_TRUE(b.set("9"));
  setting c;
  ASSERT_TRUE(c.reg("test.cfg.default", "5"));
  EXPECT_EQ(c.text(), "9");
}

// A reader that looks the key up before anyone registered it leaves an empty
// shared value behind; the registration's default must still take its place.
TEST(Config, DefaultWinsOverEarlierLookup) {
  setting reader;
  ASSERT_TRUE(reader.resolve("test.cfg.early"));
  EXPECT_EQ(reader.text(), "");
  {
    setting owner;
    ASSERT_TRUE(owner.reg("test.cfg.early", "8192"));
    EXPECT_EQ(owner.text(), "8192");
  }
  EXPECT_TRUE(config_is_stale(reader));
  EXPECT_EQ(reader.text(), "8192");

  setting late;
  ASSERT_TRUE(late.reg("test.cfg.early", "4096"));
  EXPECT_EQ(late.text(), "8192");

  // The registry keeps the key, so its value outlives every holder.
  config_term(reader);
  config_term(late);
  setting again;
  ASSERT_TRUE(again.resolve("test.cfg.early"));
  EXPECT_EQ(again.text(), "8192");
  EXPECT_GE(memory_refcount(again->record.impl), 2u);
}

// A value set before the key was registered is a value, not a placeholder.
TEST(Config, ValueSetBeforeRegistrationStays) {
  setting link, reader;
  ASSERT_TRUE(link.resolve("test.cfg.preset"));
  ASSERT_TRUE(link.set("true"));
  ASSERT_TRUE(reader.reg("test.cfg.preset", "false"));
  EXPECT_EQ(reader.text(), "true");
}

TEST(Config, RegistrationNeedsAKey) {
  tltest::expect_asserts guard;
  setting a;
  EXPECT_FALSE(a.reg("", "1"));
  EXPECT_FALSE(config_is_valid(a));
  EXPECT_EQ(a.text(), "");  // unbound: reported, the copy stays
  EXPECT_FALSE(a.set("1"));
  EXPECT_GT(guard.count(), 0u);
}

// Threads register one key at once with their own defaults: exactly one
// default wins and every thread sees the same one.
TEST(Config, ThreadsRegisterConcurrently) {
  constexpr int kThreads = 8;
  barrier start(kThreads);
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      init();
      {
        setting s;
        std::string def = "d" + std::to_string(t);
        EXPECT_TRUE(start.arrive_and_wait());
        EXPECT_TRUE(s.reg("test.cfg.threads.register", def.c_str()));
        seen[t] = s.text();
      }
      term();
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_EQ(seen[0].substr(0, 1), "d");
}

// One thread counts a setting up while readers on other threads follow it:
// each reader sees the values in order and ends on the last one.
TEST(Config, ReadersFollowAWriter) {
  constexpr int kReaders = 3;
  constexpr int kLast = 2000;
  barrier start(kReaders + 1);
  std::atomic<int> out_of_order{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&] {
      init();
      {
        setting s;
        EXPECT_TRUE(s.reg("test.cfg.threads.follow", "0"));
        EXPECT_TRUE(start.arrive_and_wait());
        int last = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (last != kLast && std::chrono::steady_clock::now() < deadline) {
          if (!config_is_stale(s)) {
            std::this_thread::yield();
            continue;
          }
          int v = std::atoi(string_cstr(config_value(s)));
          if (v < last) out_of_order.fetch_add(1);
          last = v;
        }
        if (last == kLast) finished.fetch_add(1);
      }
      term();
    });
  threads.emplace_back([&] {
    init();
    {
      setting s;
      EXPECT_TRUE(s.reg("test.cfg.threads.follow", "0"));
      EXPECT_TRUE(start.arrive_and_wait());
      for (int i = 1; i <= kLast; ++i) EXPECT_TRUE(s.set(std::to_string(i).c_str()));
    }
    term();
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(out_of_order.load(), 0);
  EXPECT_EQ(finished.load(), kReaders);
}

// Threads register, set and read one key together; afterwards every holder
// agrees on one of the values written.
TEST(Config, ThreadsSetAndReadOneKey) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 500;
  barrier start(kThreads), done(kThreads);
  std::vector<std::string> final_value(kThreads);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      init();
      {
        setting s;
        EXPECT_TRUE(start.arrive_and_wait());
        EXPECT_TRUE(s.reg("test.cfg.threads.mixed", "start"));
        for (int i = 0; i < kRounds; ++i) {
          std::string mine = "t" + std::to_string(t) + "-" + std::to_string(i);
          s.set(mine.c_str());
          std::string v = s.text();
          if (v != "start" && (v.size() < 4 || v[0] != 't')) bad.fetch_add(1);
          if (i % 7 == 0) {
            // Drop and find the key again midway.
            config_term(s);
            config_init(s);
            EXPECT_TRUE(s.resolve("test.cfg.threads.mixed"));
          }
        }
        EXPECT_TRUE(done.arrive_and_wait());
        final_value[t] = s.text();
      }
      term();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(final_value[t], final_value[0]);
  setting check;
  ASSERT_TRUE(check.resolve("test.cfg.threads.mixed"));
  EXPECT_EQ(check.text(), final_value[0]);
}
