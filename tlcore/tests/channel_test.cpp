// Channels: records in place, growth, flags, end of messages, and real
// threads writing (many writers, one reader; two threads flooding each other).
//
// [SECTION] Writers, records and the test channel
// [SECTION] Life cycle
// [SECTION] Records and growth
// [SECTION] Flags, end of messages and timed reads
// [SECTION] Threads
// [SECTION] Misuse
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "tl/core/channel.h"
#include "tl/core/memory.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tl/core/thread.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

constexpr size_t MiB = size_t(1) << 20;

using tltest::eventually;

// ---- [SECTION] Writers, records and the test channel --------------------------------------------

// A lambda on a runtime thread.
struct worker_t {
  tl::thread_t thread;
  std::function<void()> fn;
  std::atomic<bool> done{false};

  explicit worker_t(std::function<void()> f) : fn(std::move(f)) {
    tl::thread_init(thread);
    EXPECT_TRUE(tl::thread_run(thread, tl::string_make("tl test writer"), body, this));
  }
  ~worker_t() { join(); }
  void join() { tl::thread_wait(thread, 0, tl::TIMEUNIT_Infinite); }
  static void body(void* p) {
    worker_t* w = static_cast<worker_t*>(p);
    w->fn();
    w->done = true;
  }
};

// Record payload: who wrote it, its sequence number, then a pattern of both.
struct stamp_t {
  uint32_t writer;
  uint32_t seq;
};
void make_record(std::vector<uint8_t>& out, uint32_t writer, uint32_t seq, size_t n) {
  out.resize(n);
  stamp_t s{writer, seq};
  std::memcpy(out.data(), &s, sizeof s);
  for (size_t i = sizeof s; i < n; ++i) out[i] = uint8_t(writer * 31 + seq * 7 + i);
}
bool check_record(const void* p, size_t n, uint32_t writer, uint32_t seq) {
  if (n < sizeof(stamp_t)) return false;
  stamp_t s;
  std::memcpy(&s, p, sizeof s);
  if (s.writer != writer || s.seq != seq) return false;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = sizeof s; i < n; ++i)
    if (b[i] != uint8_t(writer * 31 + seq * 7 + i)) return false;
  return true;
}

bool write_record(tl::channel_t& c, uint32_t writer, uint32_t seq, size_t n, uint32_t flags = 0) {
  std::vector<uint8_t> rec;
  make_record(rec, writer, seq, n);
  return tl::channel_write(c, flags, rec.data(), rec.size());
}

// Reads one record and checks it; discards it.
void expect_record(tl::channel_t& c, uint32_t writer, uint32_t seq, size_t n) {
  const void* p = nullptr;
  size_t got = 0;
  ASSERT_TRUE(tl::channel_read(c, p, got)) << "record " << seq;
  EXPECT_EQ(got, n);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_TRUE(check_record(p, got, writer, seq)) << "record " << seq;
  tl::channel_discard(c);
}

// A channel opened and read by the test thread.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tl::channel_init(ch);
    ASSERT_TRUE(tl::channel_open(ch));
    tl::channel_attach(ch);
  }
  void TearDown() override {
    tl::time_set_test_offset(0, 0);
    if (ch.impl) {
      tl::channel_detach(ch);
      tl::channel_close(ch);
    }
    tl::channel_term(ch);
  }
  tl::channel_t ch;
};

// ---- [SECTION] Life cycle -----------------------------------------------------------------------

TEST(ChannelLifecycleTest, ClosedOpenAttachedAndFlagNames) {
  tl::channel_t c;
  tl::channel_init(c);
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(tl::channel_capacity(c), 0u);
  EXPECT_TRUE(tl::channel_is_empty(c));
  EXPECT_FALSE(tl::channel_eom(c));
  EXPECT_FALSE(tl::channel_is_attached(c));

  ASSERT_TRUE(tl::channel_open(c));
  tl::channelimpl_t* impl = c.impl;
  ASSERT_TRUE(tl::channel_open(c));  // already open: the same channel
  EXPECT_EQ(c.impl, impl);
  EXPECT_EQ(tl::channel_capacity(c), tl::CHANNEL_INITIAL_BYTES);
  EXPECT_FALSE(tl::channel_is_attached(c));
  // No reader: every write is refused, the marker too.
  EXPECT_FALSE(tl::channel_write(c, 0, "x", 1));
  EXPECT_FALSE(tl::channel_writeeom(c));
  tl::channel_attach(c);
  EXPECT_TRUE(tl::channel_is_attached(c));
  EXPECT_TRUE(tl::channel_write(c, 0, "x", 1));
  EXPECT_FALSE(tl::channel_is_empty(c));
  tl::channel_detach(c);
  EXPECT_FALSE(tl::channel_write(c, 0, "y", 1));
  // Records stay across a detach and a later attach.
  tl::channel_attach(c);
  const void* p = nullptr;
  size_t n = 0;
  ASSERT_TRUE(tl::channel_read(c, p, n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(*static_cast<const char*>(p), 'x');
  tl::channel_discard(c);
  EXPECT_TRUE(tl::channel_is_empty(c));
  tl::channel_detach(c);
  tl::channel_close(c);
  EXPECT_EQ(c.impl, nullptr);
  tl::channel_close(c);  // closed: nothing
  tl::channel_term(c);

  EXPECT_STREQ(tl::string_cstr(tl::channelflag_to_str(tl::CHANNELFLAG_DoNotWait)), "DoNotWait");
  EXPECT_EQ(tl::channelflag_from_str("disablelogging"), tl::CHANNELFLAG_DisableLogging);
  EXPECT_EQ(tl::CHANNELFLAG_DoNotWait | tl::CHANNELFLAG_DisableWriteLock | tl::CHANNELFLAG_DisableLogging |
                tl::MEMFLAG_DoNotTrack,
            53);
  EXPECT_GE(tl::CHANNEL_MAX_BYTES, tl::MAX_MESSAGE_BYTES + 2 * sizeof(tl::channelmarker_t));
}

// ---- [SECTION] Records and growth ---------------------------------------------------------------

TEST_F(ChannelTest, ReaderGetsRecordsInPlaceAndInOrder) {
  // The reader sees the very bytes the writer filled, not a copy.
  void* dst = nullptr;
  ASSERT_TRUE(tl::channel_lock(ch, 0, dst, 5));
  std::memcpy(dst, "hello", 5);
  tl::channel_unlock(ch);
  for (uint32_t i = 0; i < 200; ++i) ASSERT_TRUE(write_record(ch, 1, i, 8 + (i * 13) % 97));

  const void* p = nullptr;
  size_t n = 0;
  ASSERT_TRUE(tl::channel_read(ch, p, n));
  EXPECT_EQ(p, dst);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::memcmp(p, "hello", 5), 0);
  tl::channel_discard(ch);
  for (uint32_t i = 0; i < 200; ++i) expect_record(ch, 1, i, 8 + (i * 13) % 97);
  EXPECT_FALSE(tl::channel_read(ch, p, n));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(tl::channel_is_empty(ch));
}

TEST_F(ChannelTest, RecordThatFitsOnlyAtTheStartWrapsAround) {
  const size_t n = 300000;
  const void* first = nullptr;
  size_t got = 0;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(write_record(ch, 2, i, n));
  ASSERT_TRUE(tl::channel_read(ch, first, got));
  tl::channel_discard(ch);
  expect_record(ch, 2, 1, n);
  // 3 x (300000 + 32) bytes used; the fourth no longer fits before the end.
  void* dst = nullptr;
  ASSERT_TRUE(tl::channel_lock(ch, 0, dst, n));
  EXPECT_EQ(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(first) - sizeof(tl::channelmarker_t));
  std::vector<uint8_t> rec;
  make_record(rec, 2, 3, n);
  std::memcpy(dst, rec.data(), n);
  tl::channel_unlock(ch);
  EXPECT_EQ(tl::channel_capacity(ch), MiB);

  expect_record(ch, 2, 2, n);
  expect_record(ch, 2, 3, n);  // get wrapped with it
  ASSERT_TRUE(write_record(ch, 2, 4, 100));
  expect_record(ch, 2, 4, 100);
  EXPECT_TRUE(tl::channel_is_empty(ch));
}

TEST_F(ChannelTest, ReaderThreadGrowsAFullRingWithoutWaiting) {
  tltest::log_capture log;
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(write_record(ch, 3, i, 100000));
  // Hold a record in place while the ring grows under it.
  const void* held = nullptr;
  size_t n = 0;
  ASSERT_TRUE(tl::channel_read(ch, held, n));
  ASSERT_TRUE(write_record(ch, 3, 10, 600000));
  // The larger of 2 x 600000 + 1 MiB and 4 x 600000, in whole MiB.
  EXPECT_EQ(tl::channel_capacity(ch), 3 * MiB);
  EXPECT_TRUE(log.contains("resizing channel["));
  EXPECT_TRUE(log.contains("(1048576 to 3145728)"));
  EXPECT_TRUE(check_record(held, n, 3, 0));
  tl::channel_discard(ch);
  for (uint32_t i = 1; i < 10; ++i) expect_record(ch, 3, i, 100000);
  expect_record(ch, 3, 10, 600000);
  EXPECT_TRUE(tl::channel_is_empty(ch));
  // The old ring is gone once the reader has passed it; the new one stays.
  ASSERT_TRUE(write_record(ch, 3, 11, 64));
  expect_record(ch, 3, 11, 64);
  EXPECT_EQ(tl::channel_capacity(ch), 3 * MiB);
}

TEST_F(ChannelTest, WriterOnAnotherThreadGrowsAFullRing) {
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(write_record(ch, 4, i, 300000));
  bool ok = false;
  {
    // Joined before the reader reads anything: the writer did not wait.
    worker_t w([&] { ok = write_record(ch, 4, 3, 300000); });
    w.join();
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(tl::channel_capacity(ch), 2 * MiB);
  for (uint32_t i = 0; i < 4; ++i) expect_record(ch, 4, i, 300000);
  EXPECT_TRUE(tl::channel_is_empty(ch));
}

// A limit holds for every writer: the reader's own thread too stops growing
// the channel there, a writer on another thread waits for room, and a record
// no ring within the limit could take is refused at once.
TEST(ChannelLimitTest, RingsTogetherStayWithinTheLimit) {
  tl::channel_t c;
  tl::channel_init(c);
  tl::channel_setlimit(c, 4 * MiB + 12345);
  ASSERT_TRUE(tl::channel_open(c));
  tl::channel_attach(c);
  tltest::log_capture log;
  uint32_t written = 0;
  while (write_record(c, 11, written, 100000)) ++written;
  EXPECT_LE(tl::channel_footprint(c), 4 * MiB) << "rounded down to whole MiB";
  EXPECT_GT(written, 30u) << "it did grow within the limit";
  EXPECT_TRUE(log.contains("full at its limit (4194304)"));
  EXPECT_FALSE(write_record(c, 11, 99, 5 * MiB));
  EXPECT_TRUE(log.contains("exceed its limit"));
  {
    // Another writer may wait: it writes once the reader has made room.
    std::atomic<bool> ok{false};
    worker_t w([&] { ok = write_record(c, 12, 0, 100000); });
    for (uint32_t i = 0; i < written; ++i) expect_record(c, 11, i, 100000);
    w.join();
    EXPECT_TRUE(ok);
    expect_record(c, 12, 0, 100000);
  }
  // Passed rings are freed as the reader goes.
  EXPECT_LE(tl::channel_footprint(c), 4 * MiB);
  EXPECT_EQ(tl::channel_footprint(c), tl::channel_capacity(c));
  tl::channel_detach(c);
  tl::channel_close(c);
  tl::channel_term(c);
}

// Without a limit a reader that does not read keeps every ring it was given.
TEST_F(ChannelTest, FootprintCountsEveryRingNotYetPassed) {
  EXPECT_EQ(tl::channel_footprint(ch), MiB);
  for (uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(write_record(ch, 13, i, 100000));
  EXPECT_GT(tl::channel_footprint(ch), tl::channel_capacity(ch));
  for (uint32_t i = 0; i < 30; ++i) expect_record(ch, 13, i, 100000);
  EXPECT_EQ(tl::channel_footprint(ch), tl::channel_capacity(ch));
}

// ---- [SECTION] Flags, end of messages and timed reads -------------------------------------------

TEST_F(ChannelTest, CallFlags) {
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(write_record(ch, 5, i, 300000));
  {
    // DoNotWait from another thread into a full ring: refused, nothing grows.
    bool ok = true;
    worker_t w([&] { ok = write_record(ch, 5, 99, 300000, tl::CHANNELFLAG_DoNotWait); });
    w.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(tl::channel_capacity(ch), MiB);
  }
  // The reader itself cannot wait, so DoNotWait does not stop it growing.
  ASSERT_TRUE(write_record(ch, 5, 3, 300000, tl::CHANNELFLAG_DoNotWait));
  EXPECT_EQ(tl::channel_capacity(ch), 2 * MiB);
  {
    // DoNotCompete fails while another writer holds the write lock.
    void* dst = nullptr;
    ASSERT_TRUE(tl::channel_lock(ch, 0, dst, 8));
    std::memset(dst, 0, 8);
    bool ok = true;
    worker_t w([&] { ok = tl::channel_write(ch, tl::CHANNELFLAG_DoNotCompete, "abcdefgh", 8); });
    w.join();
    EXPECT_FALSE(ok);
    tl::channel_unlock(ch);
  }
  {
    // DisableWriteLock belongs to the channel, never to a call.
    tltest::expect_asserts guard;
    EXPECT_TRUE(tl::channel_write(ch, tl::CHANNELFLAG_DisableWriteLock, "z", 1));
    EXPECT_EQ(guard.count(), 1u);
  }
  {
    tltest::log_capture log;
    void* dst = nullptr;
    EXPECT_FALSE(tl::channel_lock(ch, 0, dst, tl::MAX_MESSAGE_BYTES + 1));
    EXPECT_TRUE(log.contains("bytes exceed the maximum"));
    tltest::expect_asserts guard;
    EXPECT_FALSE(tl::channel_lock(ch, 0, dst, 0));  // only the marker is empty
  }
  for (uint32_t i = 0; i < 4; ++i) expect_record(ch, 5, i, 300000);
}

// The log's flag word: no write lock, never waits, logs nothing, untracked.
TEST(ChannelLogFlagsTest, WritesNeitherWaitNorLog) {
  tl::channel_t c;
  tl::channel_init(c);
  tl::channel_setflags(c, 53);
  const uint32_t leaks = tl::memory_num_leaks();
  ASSERT_TRUE(tl::channel_open(c));
  EXPECT_EQ(tl::memory_num_leaks(), leaks);  // untracked blocks
  bool ok = true;
  {
    worker_t w([&] { ok = tl::channel_write(c, 0, "line\0", 5); });
    w.join();
  }
  EXPECT_FALSE(ok);  // no reader
  tl::channel_attach(c);
  tltest::log_capture log;
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(write_record(c, 6, i, 300000));
  {
    worker_t w([&] { ok = write_record(c, 6, 99, 300000); });
    w.join();
  }
  EXPECT_FALSE(ok);                            // full: refused at once
  ASSERT_TRUE(write_record(c, 6, 3, 600000));  // the reader's own thread grows it
  EXPECT_EQ(tl::channel_capacity(c), 3 * MiB);
  EXPECT_FALSE(log.contains("channel["));
  for (uint32_t i = 0; i < 3; ++i) expect_record(c, 6, i, 300000);
  expect_record(c, 6, 3, 600000);
  tl::channel_detach(c);
  tl::channel_close(c);
  tl::channel_term(c);
}

TEST_F(ChannelTest, EndOfMessagesStopsTheReaderForGood) {
  ASSERT_TRUE(write_record(ch, 7, 0, 40));
  ASSERT_TRUE(tl::channel_writeeom(ch));
  ASSERT_TRUE(write_record(ch, 7, 1, 40));  // written after the marker: never delivered
  EXPECT_FALSE(tl::channel_eom(ch));
  expect_record(ch, 7, 0, 40);
  EXPECT_TRUE(tl::channel_eom(ch));
  EXPECT_FALSE(tl::channel_is_empty(ch));
  const void* p = nullptr;
  size_t n = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(tl::channel_read(ch, p, n));
    EXPECT_FALSE(tl::channel_read(ch, p, n, 0, tl::TIMEUNIT_Infinite));  // returns at once
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_TRUE(tl::channel_eom(ch));
}

// A reader with more to hear takes the marker off: what came after it is
// read, and the next marker stops it again.
TEST_F(ChannelTest, TakingTheEndOfMessagesLetsTheReaderGoOn) {
  EXPECT_FALSE(tl::channel_take_eom(ch));  // nothing there
  ASSERT_TRUE(write_record(ch, 9, 0, 40));
  ASSERT_TRUE(tl::channel_writeeom(ch));
  ASSERT_TRUE(write_record(ch, 9, 1, 40));
  ASSERT_TRUE(tl::channel_writeeom(ch));
  EXPECT_FALSE(tl::channel_take_eom(ch));  // a record comes first
  expect_record(ch, 9, 0, 40);
  ASSERT_TRUE(tl::channel_eom(ch));
  EXPECT_TRUE(tl::channel_take_eom(ch));
  expect_record(ch, 9, 1, 40);
  EXPECT_TRUE(tl::channel_eom(ch));
  EXPECT_TRUE(tl::channel_take_eom(ch));
  EXPECT_TRUE(tl::channel_is_empty(ch));
  EXPECT_FALSE(tl::channel_eom(ch));
}

TEST_F(ChannelTest, TimedReads) {
  const void* p = nullptr;
  size_t n = 0;
  EXPECT_FALSE(tl::channel_read(ch, p, n, 5, tl::TIMEUNIT_Zero));
  EXPECT_FALSE(tl::channel_read(ch, p, n, 0, tl::TIMEUNIT_Milliseconds));
  EXPECT_FALSE(tl::channel_read(ch, p, n, 1, tl::TIMEUNIT_Milliseconds));

  // Infinite returns when a record arrives from another thread ...
  {
    worker_t w([&] { write_record(ch, 8, 0, 24); });
    ASSERT_TRUE(tl::channel_read(ch, p, n, 0, tl::TIMEUNIT_Infinite));
    EXPECT_TRUE(check_record(p, n, 8, 0));
    tl::channel_discard(ch);
  }
  // ... or when the end-of-messages marker does.
  {
    worker_t w([&] { tl::channel_writeeom(ch); });
    EXPECT_FALSE(tl::channel_read(ch, p, n, 0, tl::TIMEUNIT_Infinite));
    w.join();
    EXPECT_TRUE(tl::channel_eom(ch));
  }
}

// ---- [SECTION] Threads --------------------------------------------------------------------------

TEST_F(ChannelTest, ManyWritersOneReader) {
  constexpr uint32_t WRITERS = 4, RECORDS = 20000;
  auto size_of = [](uint32_t w, uint32_t i) { return size_t(8 + (i * 37 + w * 11) % 3000); };
  std::vector<std::unique_ptr<worker_t>> writers;
  std::atomic<uint32_t> failures{0};
  for (uint32_t w = 0; w < WRITERS; ++w)
    writers.emplace_back(new worker_t([&, w] {
      for (uint32_t i = 0; i < RECORDS; ++i)
        if (!write_record(ch, w, i, size_of(w, i))) failures++;
    }));
  std::vector<uint32_t> next(WRITERS, 0);
  uint32_t total = 0, bad = 0;
  while (total < WRITERS * RECORDS) {
    const void* p = nullptr;
    size_t n = 0;
    if (!tl::channel_read(ch, p, n, 10, tl::TIMEUNIT_Seconds)) break;
    stamp_t s;
    std::memcpy(&s, p, sizeof s);
    if (s.writer >= WRITERS || s.seq != next[s.writer] || n != size_of(s.writer, s.seq) ||
        !check_record(p, n, s.writer, s.seq) || reinterpret_cast<uintptr_t>(p) % 8 != 0)
      bad++;
    if (s.writer < WRITERS) next[s.writer] = s.seq + 1;
    tl::channel_discard(ch);
    total++;
  }
  writers.clear();
  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(total, WRITERS * RECORDS);
  EXPECT_TRUE(tl::channel_is_empty(ch));
}

// Two threads that each write far more than the other's ring holds before
// reading their own: with writers that only waited for space, both would wait
// for ever.
TEST(ChannelFloodTest, TwoThreadsFloodingEachOtherDoNotDeadlock) {
  constexpr uint32_t ROUNDS = 3, RECORDS = 8192;
  constexpr size_t SIZE = 1024;  // 8 MiB each way per round
  tl::channel_t chans[2];
  for (auto& c : chans) {
    tl::channel_init(c);
    ASSERT_TRUE(tl::channel_open(c));
  }
  std::atomic<int> attached{0};
  std::atomic<uint32_t> bad[2] = {{0}, {0}};
  auto side = [&](int me) {
    tl::channel_t& mine = chans[me];
    tl::channel_t& theirs = chans[1 - me];
    tl::channel_attach(mine);
    attached++;
    while (attached.load() < 2) std::this_thread::yield();
    for (uint32_t round = 0; round < ROUNDS; ++round) {
      for (uint32_t i = 0; i < RECORDS; ++i)
        if (!write_record(theirs, uint32_t(me), round * RECORDS + i, SIZE)) bad[me]++;
      for (uint32_t i = 0; i < RECORDS; ++i) {
        const void* p = nullptr;
        size_t n = 0;
        if (!tl::channel_read(mine, p, n, 30, tl::TIMEUNIT_Seconds)) {
          bad[me]++;
          break;
        }
        if (!check_record(p, n, uint32_t(1 - me), round * RECORDS + i)) bad[me]++;
        tl::channel_discard(mine);
      }
    }
  };
  auto a = std::make_unique<worker_t>([&] { side(0); });
  auto b = std::make_unique<worker_t>([&] { side(1); });
  bool finished = eventually([&] { return a->done.load() && b->done.load(); }, 120);
  if (!finished) {
    ADD_FAILURE() << "the two threads deadlocked";
    for (auto& c : chans) tl::channel_detach(c);  // makes waiting writers fail
  }
  a.reset();
  b.reset();
  EXPECT_EQ(bad[0].load(), 0u);
  EXPECT_EQ(bad[1].load(), 0u);
  for (auto& c : chans) {
    EXPECT_GT(tl::channel_capacity(c), MiB);
    EXPECT_TRUE(tl::channel_is_empty(c));
    tl::channel_detach(c);
    tl::channel_close(c);
    tl::channel_term(c);
  }
}

// At the hard maximum a writer on another thread waits for the reader, warns
// once after five seconds of it, and fails when the reader goes away.
TEST_F(ChannelTest, WriterWaitsOnlyAtTheMaximumSize) {
  auto fill_max_record = [&](uint8_t value) {
    void* dst = nullptr;
    ASSERT_TRUE(tl::channel_lock(ch, 0, dst, tl::MAX_MESSAGE_BYTES));
    std::memset(dst, value, tl::MAX_MESSAGE_BYTES);
    tl::channel_unlock(ch);
    EXPECT_EQ(tl::channel_capacity(ch), tl::CHANNEL_MAX_BYTES);
  };
  auto read_max_record = [&](uint8_t value) {
    const void* p = nullptr;
    size_t n = 0;
    ASSERT_TRUE(tl::channel_read(ch, p, n));
    ASSERT_EQ(n, tl::MAX_MESSAGE_BYTES);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    EXPECT_EQ(b[0], value);
    EXPECT_EQ(b[n / 2], value);
    EXPECT_EQ(b[n - 1], value);
    tl::channel_discard(ch);
  };

  fill_max_record(0xA5);
  {
    tltest::log_capture log;
    std::atomic<bool> ok{false};
    worker_t w([&] { ok = write_record(ch, 9, 0, 2 * MiB); });
    // The five seconds pass on the test clock; the warning shows the writer waits.
    int64_t offset = 0;
    ASSERT_TRUE(eventually([&] {
      offset += 10 * tl::time_frequency();
      tl::time_set_test_offset(offset, 0);
      return log.contains("possible deadlock during channel[");
    }));
    EXPECT_FALSE(w.done);
    read_max_record(0xA5);
    w.join();
    EXPECT_TRUE(ok);
    expect_record(ch, 9, 0, 2 * MiB);
    tl::time_set_test_offset(0, 0);
  }
  // Drained, with the positions mid-ring: a fresh ring takes the next maximum record.
  fill_max_record(0x5A);
  {
    std::atomic<bool> ok{true};
    worker_t w([&] { ok = write_record(ch, 9, 1, 2 * MiB); });
    tl::channel_detach(ch);  // whether it already waits or not, it must fail
    w.join();
    EXPECT_FALSE(ok);
    tl::channel_attach(ch);
  }
  read_max_record(0x5A);
  EXPECT_TRUE(tl::channel_is_empty(ch));
}

// ---- [SECTION] Misuse ---------------------------------------------------------------------------

TEST_F(ChannelTest, MisuseIsReported) {
  ASSERT_TRUE(write_record(ch, 10, 0, 16));
  tltest::expect_asserts guard;
  const void* p = nullptr;
  size_t n = 0;
  {
    bool ok = true;
    worker_t w([&] { ok = tl::channel_read(ch, p, n); });  // not the reader's thread
    w.join();
    EXPECT_FALSE(ok);
  }
  tl::channel_discard(ch);  // nothing held
  ASSERT_TRUE(tl::channel_read(ch, p, n));
  EXPECT_FALSE(tl::channel_read(ch, p, n));  // one record at a time
  tl::channel_discard(ch);
  tl::channel_close(ch);  // still attached: reported, and closed as the reader asked
  EXPECT_EQ(ch.impl, nullptr);
  EXPECT_EQ(guard.count(), 4u);
}

}  // namespace
