// Channel throughput between two threads, against a plain mutex and condition
// variable queue of copied records and against memcpy of the same bytes, in
// the same run, for 64 B, 1 KiB and 64 KiB records. Read the ratios, not the
// absolute times: the channel does one copy per record (into its ring), the
// queue one copy plus an allocation, memcpy only the copy. One iteration is a
// batch of about 1 MiB that the reader has taken in full before it ends, so
// the figures are end to end, not how fast a writer can run ahead.
//
// [SECTION] Channel
// [SECTION] Mutex and condition variable queue
// [SECTION] memcpy bandwidth
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support.h"
#include "tl/core/channel.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tl/core/thread.h"

namespace {

constexpr int64_t KiB = 1024;

inline size_t batch_of(size_t size) { return std::max<size_t>(16, tl::CHANNEL_MIB / size); }

inline void wait_for(const std::atomic<uint64_t>& consumed, uint64_t produced) {
  while (consumed.load(std::memory_order_acquire) < produced) std::this_thread::yield();
}

// What every reader does with a record: look at its first and last byte.
inline uint64_t touch(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint64_t(b[0]) + b[n - 1];
}

// ---- [SECTION] Channel --------------------------------------------------------------------------

struct channelreader_t {
  tl::channel_t* channel;
  std::atomic<bool> attached{false};
  uint64_t sum = 0;
  std::atomic<uint64_t> records{0};
};

void channel_reader(void* p) {
  channelreader_t* r = static_cast<channelreader_t*>(p);
  tl::channel_attach(*r->channel);
  r->attached = true;
  const void* rec = nullptr;
  size_t n = 0;
  while (tl::channel_read(*r->channel, rec, n, 0, tl::TIMEUNIT_Infinite)) {
    r->sum += touch(rec, n);
    tl::channel_discard(*r->channel);
    r->records.fetch_add(1, std::memory_order_release);
  }
  tl::channel_detach(*r->channel);
}

void BM_ChannelTwoThreads(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  std::vector<uint8_t> record(size, 0x5A);
  tl::channel_t ch;
  tl::channel_init(ch);
  if (!tl::channel_open(ch)) {
    state.SkipWithError("channel_open failed");
    return;
  }
  channelreader_t reader;
  reader.channel = &ch;
  tl::thread_t t;
  tl::thread_init(t);
  if (!tl::thread_run(t, tl::string_make("tl bench reader"), channel_reader, &reader)) {
    state.SkipWithError("thread_run failed");
    tl::channel_close(ch);
    return;
  }
  while (!reader.attached.load()) std::this_thread::yield();

  const size_t batch = batch_of(size);
  uint64_t produced = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < batch; ++i) {
      if (!tl::channel_write(ch, 0, record.data(), size)) {
        state.SkipWithError("channel_write failed");
        break;
      }
      ++produced;
    }
    wait_for(reader.records, produced);
  }
  tl::channel_writeeom(ch);
  tl::thread_wait(t, 0, tl::TIMEUNIT_Infinite);  // the reader has drained it
  benchmark::DoNotOptimize(reader.sum);
  state.counters["ring_MiB"] = double(tl::channel_capacity(ch)) / double(tl::CHANNEL_MIB);
  tl::channel_close(ch);
  tl::channel_term(ch);
  state.SetBytesProcessed(int64_t(produced * size));
  state.SetItemsProcessed(int64_t(produced));
}

// ---- [SECTION] Mutex and condition variable queue -----------------------------------------------

struct mutexqueue_t {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::vector<uint8_t>> records;
  bool done = false;
};

void BM_MutexQueueTwoThreads(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  std::vector<uint8_t> record(size, 0x5A);
  mutexqueue_t q;
  uint64_t sum = 0;
  std::atomic<uint64_t> consumed{0};
  std::thread reader([&] {
    for (;;) {
      std::vector<uint8_t> rec;
      {
        std::unique_lock<std::mutex> lock(q.mutex);
        q.cv.wait(lock, [&] { return q.done || !q.records.empty(); });
        if (q.records.empty()) return;
        rec = std::move(q.records.front());
        q.records.pop_front();
      }
      sum += touch(rec.data(), rec.size());
      consumed.fetch_add(1, std::memory_order_release);
    }
  });

  const size_t batch = batch_of(size);
  uint64_t produced = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < batch; ++i) {
      std::vector<uint8_t> copy(record.begin(), record.end());
      {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.records.push_back(std::move(copy));
      }
      q.cv.notify_one();
      ++produced;
    }
    wait_for(consumed, produced);
  }
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.done = true;
  }
  q.cv.notify_one();
  reader.join();
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(produced * size));
  state.SetItemsProcessed(int64_t(produced));
}

// ---- [SECTION] memcpy bandwidth -----------------------------------------------------------------

// The same copy into a 1 MiB ring of destinations, on one thread.
void BM_Memcpy(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  std::vector<uint8_t> record(size, 0x5A);
  std::vector<uint8_t> ring(tl::CHANNEL_INITIAL_BYTES + size);
  const size_t batch = batch_of(size);
  size_t at = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < batch; ++i) {
      std::memcpy(ring.data() + at, record.data(), size);
      benchmark::DoNotOptimize(ring.data() + at);
      at += size;
      if (at + size > tl::CHANNEL_INITIAL_BYTES) at = 0;
    }
  }
  benchmark::ClobberMemory();
  state.SetBytesProcessed(int64_t(state.iterations() * batch * size));
  state.SetItemsProcessed(int64_t(state.iterations() * batch));
}

BENCHMARK(BM_ChannelTwoThreads)->Arg(64)->Arg(KiB)->Arg(64 * KiB)->UseRealTime();
BENCHMARK(BM_MutexQueueTwoThreads)->Arg(64)->Arg(KiB)->Arg(64 * KiB)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(KiB)->Arg(64 * KiB);

TL_BENCH_RATIO("channel_64b", "BM_ChannelTwoThreads/64", "BM_MutexQueueTwoThreads/64");
TL_BENCH_RATIO("channel_1kib", "BM_ChannelTwoThreads/1024", "BM_MutexQueueTwoThreads/1024");
TL_BENCH_RATIO("channel_64kib", "BM_ChannelTwoThreads/65536", "BM_MutexQueueTwoThreads/65536");

}  // namespace
