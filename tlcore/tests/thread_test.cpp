// Worker threads, metrics snapshots and rate monitors.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "tl/core/context.h"
#include "tl/core/memory.h"
#include "tl/core/metrics.h"
#include "tl/core/thread.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

using tltest::eventually;

// A body that blocks until the test opens the gate.
struct gate_t {
  std::mutex mutex;
  std::condition_variable cv;
  // Read and written under mutex only. Nothing sets it back to false, so a body that arrives after
  // release() passes straight through.
  bool open = false;
  // Polled by the tests without the mutex, hence atomic. body() sets it last, so a test that has
  // seen it true can rely on had_tls and thread_number.
  std::atomic<bool> entered{false};
  std::atomic<bool> had_tls{false};
  std::atomic<uint32_t> thread_number{UINT32_MAX};

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    // Notifying while the mutex is held keeps a waiter from returning from wait before notify_all
    // is done with cv.
    cv.notify_all();
  }
  // Takes a void* so that it can be handed to thread_run with the gate as its argument. The gates
  // live on the test's stack, so a test must not return while a body still runs.
  static void body(void* p) {
    gate_t* g = static_cast<gate_t*>(p);
    g->had_tls = tl::has_tls();
    g->thread_number = tl::get_tls().thread_number;
    g->entered = true;
    std::unique_lock<std::mutex> lock(g->mutex);
    // The predicate covers spurious wakeups as well as a release() that came before the wait.
    g->cv.wait(lock, [g] { return g->open; });
  }
};

TEST(ThreadTest, RunsInsideTheRuntimeAndJoins) {
  tl::thread_t t;
  tl::thread_init(t);
  EXPECT_FALSE(tl::thread_is_running(t));
  EXPECT_STREQ(tl::string_cstr(tl::thread_name(t)), "");

  gate_t gate;
  ASSERT_TRUE(tl::thread_run(t, tl::string_make("tl test"), gate_t::body, &gate));
  EXPECT_TRUE(tl::thread_is_running(t));
  EXPECT_STREQ(tl::string_cstr(tl::thread_name(t)), "tl test");
  // thread_run returning true does not mean the body has got far enough to fill in the gate, so
  // wait for entered before reading the rest.
  ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));
  EXPECT_TRUE(gate.had_tls);
  EXPECT_NE(gate.thread_number.load(), tl::get_tls().thread_number);
  EXPECT_TRUE(tl::thread_is_running(t));

  gate.release();
  // The flag clears once body and term have returned, before anyone waits.
  ASSERT_TRUE(eventually([&] { return !tl::thread_is_running(t); }));
  // The end of the body alone does not empty the handle; the record stays until thread_wait below.
  EXPECT_NE(t.impl, nullptr);
  tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);
  EXPECT_EQ(t.impl, nullptr);
  tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);  // empty handle: nothing
  tl::thread_term(t);
}

// A thread writes numbers the C way while the process locale has a decimal
// comma (the desktop's toolkit sets the user's while the camera side runs).
TEST(ThreadTest, FormatsNumbersTheCWayWhateverTheProcessLocale) {
  const std::string name = tltest::comma_locale();
  if (name.empty()) GTEST_SKIP() << "no locale with a decimal comma could be made (localedef)";
  // Copied into a string because the next setlocale call may overwrite the storage the returned
  // pointer refers to.
  std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const char* set = nullptr;
  // The result is checked after the lambda, since an ASSERT inside it would return from the lambda
  // only and let the test run on.
  tltest::with_locale_path([&] { set = std::setlocale(LC_NUMERIC, name.c_str()); });
  ASSERT_NE(set, nullptr);
  struct probe_t {
    char text[16];
  } probe{};
  tl::thread_t t;
  tl::thread_init(t);
  ASSERT_TRUE(tl::thread_run(
      t, tl::string_make("probe"),
      [](void* p) { std::snprintf(static_cast<probe_t*>(p)->text, sizeof(probe_t::text), "%.1f", 1.5); }, &probe));
  // The thread writes probe.text without a lock, so it may be read only after this wait.
  tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);
  tl::thread_term(t);
  char here[16];
  // The same format on the test's own thread, taken while the comma locale is still set. Without
  // it a "1.5" from the probe would prove nothing.
  std::snprintf(here, sizeof here, "%.1f", 1.5);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_STREQ(here, "1,5");  // the process locale is in effect
  EXPECT_STREQ(probe.text, "1.5");
}

TEST(ThreadTest, TimedWaitThatRunsOutLeavesTheThreadToFreeItsRecord) {
  // Both baselines are taken before the thread exists, so anything it leaves behind shows up as a
  // difference at the end.
  const uint32_t refs = tl::get_context_ref_count();
  const uint32_t blocks = tl::memory_stats().num_blocks;
  tl::thread_t t;
  tl::thread_init(t);
  gate_t gate;
  ASSERT_TRUE(tl::thread_run(t, tl::string_make("tl detached"), gate_t::body, &gate));
  ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));

  // The gate is still closed, so the 20 ms must run out. The wait then gives up the handle while
  // the body goes on blocking.
  tl::thread_wait(t, 20, tl::TIMEUNIT_Milliseconds);
  EXPECT_EQ(t.impl, nullptr);
  // This speaks of the emptied handle, not of the thread, which is still inside the body.
  EXPECT_FALSE(tl::thread_is_running(t));

  // The thread outlives the handle; it must free the record itself (the
  // sanitizer catches a write into a freed one).
  gate.release();
  // The handle can no longer tell when the thread ends, so the reference count falling back to its
  // start value serves as the join. The gate has to live until then, and the blocks are compared
  // only after it.
  ASSERT_TRUE(eventually([&] { return tl::get_context_ref_count() == refs; }));
  EXPECT_EQ(tl::memory_stats().num_blocks, blocks);
}

TEST(ThreadTest, TimedWaitOnAFinishedThreadJoins) {
  tl::thread_t t;
  tl::thread_init(t);
  gate_t gate;
  // Opened before the thread starts, so the body runs through without blocking.
  gate.release();
  ASSERT_TRUE(tl::thread_run(t, tl::string_make("tl quick"), gate_t::body, &gate));
  ASSERT_TRUE(eventually([&] { return !tl::thread_is_running(t); }));
  tl::thread_wait(t, 5, tl::TIMEUNIT_Seconds);
  EXPECT_EQ(t.impl, nullptr);
}

TEST(ThreadTest, ThreadThatCannotStartReportsFailure) {
  // An impossible default stack makes the system refuse the thread.
  pthread_attr_t saved, huge;
  // The default attributes belong to the whole process, so they are saved here and put back right
  // after the one start attempt.
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

  tltest::log_capture log;
  tl::thread_t t;
  tl::thread_init(t);
  gate_t gate;
  // Kept in a variable rather than asserted, so that no early return can skip restoring the
  // default attributes.
  bool started = tl::thread_run(t, tl::string_make("tl doomed"), gate_t::body, &gate);

  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  if (started) {  // the platform ignored the limit: nothing to check
    // The thread did start and uses the gate on this stack, so it must be let go and joined before
    // the skip returns.
    gate.release();
    tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);
    GTEST_SKIP() << "default stack size not enforced here";
  }
  EXPECT_EQ(t.impl, nullptr);
  EXPECT_FALSE(tl::thread_is_running(t));
  EXPECT_TRUE(log.contains("failed to start thread tl doomed"));
  tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);  // nothing to wait for
  EXPECT_FALSE(gate.entered);
}

TEST(ThreadTest, RunOnAHandleInUseRefuses) {
  tl::thread_t t;
  tl::thread_init(t);
  gate_t gate;
  ASSERT_TRUE(tl::thread_run(t, tl::string_make("tl first"), gate_t::body, &gate));
  // Kept to show that the refused second run leaves the first thread's record in place.
  tl::threadrecord_t* first = t.impl;
  {
    tltest::expect_asserts guard;
    gate_t other;
    EXPECT_FALSE(tl::thread_run(t, tl::string_make("tl second"), gate_t::body, &other));
    // One refused run raises exactly two asserts; the block limits the guard to that call.
    EXPECT_EQ(guard.count(), 2u);
  }
  EXPECT_EQ(t.impl, first);
  gate.release();
  tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);
}

// ---- [SECTION] Metrics and rate monitors --------------------------------------------------------

class MetricsTest : public ::testing::Test {
 protected:
  void TearDown() override { tl::time_set_test_offset(0, 0); }
  // The offset handed to the clock is a total, so steps are summed: two calls with 10 put the
  // clock 20 seconds ahead.
  static void advance_seconds(int64_t s) {
    offset_ += s * tl::time_frequency();
    tl::time_set_test_offset(offset_, 0);
  }
  // Static because advance_seconds is, so it outlives each test and SetUp has to zero it.
  static inline int64_t offset_ = 0;
  void SetUp() override { offset_ = 0; }
};

TEST_F(MetricsTest, RatesMoveAtMostOncePerSecond) {
  tl::metrics_t m;
  tl::metrics_init(m);
  EXPECT_EQ(m.rate_time, 0);
  tl::metrics_update(m);  // first call: rates over the whole clock, then a fresh start
  EXPECT_NE(m.rate_time, 0);
  EXPECT_GT(m.num_blocks, 0u);
  // Totals may already hold messages from earlier in the process, so the checks below compare
  // against this copy.
  const tl::metricsvar_t before = m.messages;

  for (int i = 0; i < 1000; ++i) tl::metrics_add_message(100);
  // Less than a second after the first update the totals move, by 1000 messages and 1000 x 100
  // bytes, while the rates and their base stay put.
  tl::metrics_update(m);
  EXPECT_EQ(m.messages.count, before.count + 1000);
  EXPECT_EQ(m.messages.bytes, before.bytes + 100000);
  EXPECT_EQ(m.messages.count_per_second, before.count_per_second);
  EXPECT_EQ(m.messages.count_at_rate, before.count_at_rate);

  advance_seconds(10);
  tl::metrics_update(m);
  // 1000 messages over ten seconds and the little real time the test took.
  EXPECT_LE(m.messages.count_per_second, 100u);
  // 1000 / 10 gives 100 at most; 90 leaves room for about 1.1 seconds of real time, as 1000 / 11.1
  // is 90.
  EXPECT_GE(m.messages.count_per_second, 90u);
  EXPECT_LE(m.messages.bytes_per_second, 10000u);
  EXPECT_GE(m.messages.bytes_per_second, 9000u);
  EXPECT_EQ(m.messages.count_at_rate, m.messages.count);
  EXPECT_GT(m.log.count + m.memory.count, 0u);
  tl::metrics_term(m);
}

TEST_F(MetricsTest, MetricsVarComputesRatesOnlyPastOneSecond) {
  tl::metricsvar_t v;
  tl::metricsvar_init(v);
  tl::metricsvar_update(v, 0.5f, 10, 1000);
  EXPECT_EQ(v.count, 10u);
  EXPECT_EQ(v.count_per_second, 0u);
  EXPECT_EQ(v.count_at_rate, 0u);
  // Rates count from the last rate base, not from the last update: 30 / 2.0 is 15, whereas (30 -
  // 10) / 2.0 would be 10.
  tl::metricsvar_update(v, 2.0f, 30, 5000);
  EXPECT_EQ(v.count_per_second, 15u);
  EXPECT_EQ(v.bytes_per_second, 2500u);
  EXPECT_EQ(v.count_at_rate, 30u);
  EXPECT_EQ(v.bytes_at_rate, 5000u);
}

TEST_F(MetricsTest, RateMonitorCountsTheUpdatesOfAWindow) {
  tl::ratemonitor_t r;
  tl::ratemonitor_init(r);
  tl::ratemonitor_start(r);
  float rate = -1.0f;
  for (int i = 0; i < 29; ++i) ASSERT_FALSE(tl::ratemonitor_update(r, rate));
  advance_seconds(2);
  ASSERT_TRUE(tl::ratemonitor_update(r, rate));  // the 30th, counted in the closed window
  // The rate is the plain number of updates in the window; divided by the two seconds that passed
  // it would be 15.
  EXPECT_FLOAT_EQ(rate, 30.0f);
  EXPECT_EQ(r.count, 0u);
  EXPECT_FALSE(tl::ratemonitor_update(r, rate));  // a new window has begun
  tl::ratemonitor_stop(r);
  EXPECT_FALSE(tl::timer_is_running(r.timer));
  tl::ratemonitor_term(r);
}

}  // namespace
