// The message bus between threads, each against its natural baseline in the
// same run: a request/reply round trip against a bare mutex and condition
// variable ping-pong; 1 MiB and 16 MiB Raw messages (request there, bare ack
// back) against memcpy of the same bytes; and one event fanned out to 1 to 64
// subscribers spread over up to four worker threads. Read the ratios, not the
// absolute times. Messages are built once outside the loop: the figures are
// the bus's (stamping, one copy into the destination's ring, handoff, reply).
//
// [SECTION] Round trips
// [SECTION] Event fan-out
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/runtime.h"
#include "tl/core/string.h"
#include "tl/core/thread.h"

namespace {

constexpr uint16_t MSG_Bench = 9901;
constexpr uint16_t FIELD_Blob = 9901;
constexpr int64_t MiB = 1024 * 1024;

// A message of its own, 8-aligned.
struct message_t {
  std::vector<uint64_t> words;
  tl::msg_t* get() { return reinterpret_cast<tl::msg_t*>(words.data()); }
};

message_t make_message(size_t blob_bytes) {
  message_t m;
  std::vector<uint8_t> blob(blob_bytes, 0x5A);
  tl::msgbuilder_t b;
  tl::msgbuilder_init(b);
  tl::msgbuilder_lock(b);
  tl::msgbuilder_begin(b, MSG_Bench, tl::MSGDATATYPE_Object);
  if (blob_bytes) {
    tl::buffer_t raw;
    tl::buffer_init(raw);
    tl::buffer_setref(raw, blob.data(), blob.size());
    tl::msgbuilder_add(b, FIELD_Blob, raw);
    tl::buffer_term(raw);
  }
  tl::msg_t* msg = nullptr;
  if (tl::msgbuilder_end(b, &msg) && msg) {
    m.words.assign((tl::msg_num_bytes(msg) + 7) / 8, 0);
    std::memcpy(m.words.data(), msg, tl::msg_num_bytes(msg));
  }
  tl::msgbuilder_unlock(b);
  tl::msgbuilder_term(b);
  return m;
}

// Worker thread owning some nodes: the worker pattern of the bus.
struct worker_t {
  std::vector<tl::msgnode_t> nodes;
  tl::msghandler_t handler = nullptr;
  void* userctx = nullptr;
  uint32_t publisher = 0;  // every node subscribes to it when set
  tl::thread_t thread;

  static void body(void* p) {
    worker_t& w = *static_cast<worker_t*>(p);
    size_t attached = 0;
    for (tl::msgnode_t& n : w.nodes) {
      if (!tl::msgnode_attach(n, w.handler, w.userctx)) break;
      if (w.publisher) tl::msgnode_subscribe(n, w.publisher);
      ++attached;
    }
    while (attached == w.nodes.size() && !tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
    for (size_t i = 0; i < attached; ++i) {
      if (w.publisher) tl::msgnode_unsubscribe(w.nodes[i], w.publisher);
      tl::msgnode_detach(w.nodes[i]);
    }
  }

  bool start(size_t count, tl::msghandler_t h, void* ctx, uint32_t pub = 0) {
    nodes.resize(count);
    for (tl::msgnode_t& n : nodes) tl::msgnode_init(n);
    handler = h;
    userctx = ctx;
    publisher = pub;
    tl::thread_init(thread);
    if (!tl::thread_run(thread, tl::string_make("tl bench"), body, this)) return false;
    tl::msgnode_wait(nodes.back(), 0, tl::TIMEUNIT_Infinite);
    return tl::msgnode_is_attached(nodes.back());
  }

  void stop() {
    tl::msgchannel_sendeom(nodes.front().id);
    tl::thread_wait(thread, 0, tl::TIMEUNIT_Infinite);
    tl::thread_term(thread);
    for (tl::msgnode_t& n : nodes) tl::msgnode_term(n);
  }
};

// ---- [SECTION] Round trips ----------------------------------------------------------------------

void ack_handler(tl::msgnode_t& node, const tl::msg_t* msg, void*) {
  if (tl::msg_type(msg) == tl::MSGTYPE_Request) tl::msgnode_sendack(node, msg, nullptr);
}

struct caller_t {
  tl::msgnode_t node;
  bool answered = false;
  static void handler(tl::msgnode_t&, const tl::msg_t* msg, void* userctx) {
    if (tl::msg_type(msg) == tl::MSGTYPE_Reply) static_cast<caller_t*>(userctx)->answered = true;
  }
};

// One request to a worker and its ack, per iteration; args: Raw bytes.
void BM_BusRequestReply(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  message_t request = make_message(bytes);
  if (request.words.empty()) {
    state.SkipWithError("message could not be built");
    return;
  }
  caller_t caller;
  tl::msgnode_init(caller.node);
  if (!tl::msgnode_attach(caller.node, caller_t::handler, &caller)) {
    state.SkipWithError("attach failed");
    tl::msgnode_term(caller.node);
    return;
  }
  worker_t worker;
  if (!worker.start(1, ack_handler, nullptr)) {
    state.SkipWithError("worker did not start");
  } else {
    const uint32_t dst = worker.nodes[0].id;
    for (auto _ : state) {
      caller.answered = false;
      if (!tl::msgnode_sendrequest(caller.node, dst, 0, request.get())) {
        state.SkipWithError("send failed");
        break;
      }
      while (!caller.answered) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
    }
    worker.stop();
  }
  tl::msgnode_detach(caller.node);
  tl::msgnode_term(caller.node);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tl::msg_num_bytes(request.get())));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same exchange with nothing but a mutex, two condition variables and a flag.
void BM_CondvarPingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable to_worker, to_caller;
  int turn = 0;  // 0: caller, 1: worker, 2: stop
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      to_worker.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      to_caller.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    to_worker.notify_one();
    to_caller.wait(lock, [&] { return turn == 0; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    turn = 2;
  }
  to_worker.notify_one();
  worker.join();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// ---- [SECTION] Event fan-out --------------------------------------------------------------------

std::atomic<uint64_t> g_events{0};

void count_handler(tl::msgnode_t&, const tl::msg_t* msg, void*) {
  if (tl::msg_type(msg) == tl::MSGTYPE_Event) g_events.fetch_add(1, std::memory_order_release);
}

void quiet_handler(tl::msgnode_t&, const tl::msg_t*, void*) {}

// One event per iteration to N subscribers on up to four threads; the
// iteration ends when every subscriber has handled it.
void BM_BusEventFanout(benchmark::State& state) {
  const size_t subscribers = size_t(state.range(0));
  message_t event = make_message(0);
  tl::msgnode_t publisher;
  tl::msgnode_init(publisher);
  if (!tl::msgnode_attach(publisher, quiet_handler, nullptr)) {
    state.SkipWithError("attach failed");
    tl::msgnode_term(publisher);
    return;
  }
  const size_t threads = std::min<size_t>(4, subscribers);
  std::vector<std::unique_ptr<worker_t>> workers;
  bool ok = true;
  for (size_t i = 0; i < threads && ok; ++i) {
    const size_t count = subscribers / threads + (i < subscribers % threads ? 1 : 0);
    workers.push_back(std::make_unique<worker_t>());
    ok = workers.back()->start(count, count_handler, nullptr, publisher.id);
    if (!ok) workers.pop_back();
  }
  while (ok && tl::msgnode_num_subscribers(publisher) < subscribers) std::this_thread::yield();
  if (!ok) state.SkipWithError("worker did not start");
  uint64_t expected = g_events.load();
  for (auto _ : state) {
    if (!ok) break;
    if (!tl::msgnode_sendevent(publisher, event.get())) {
      state.SkipWithError("publish failed");
      break;
    }
    expected += subscribers;
    while (g_events.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
  for (auto& w : workers) w->stop();
  tl::msgnode_detach(publisher);
  tl::msgnode_term(publisher);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(subscribers));
}

BENCHMARK(BM_BusRequestReply)->Arg(0)->Arg(MiB)->Arg(16 * MiB)->UseRealTime();
BENCHMARK(BM_CondvarPingPong)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(MiB)->Arg(16 * MiB);
BENCHMARK(BM_BusEventFanout)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->UseRealTime();

TL_BENCH_RATIO("bus_roundtrip_empty", "BM_BusRequestReply/0", "BM_CondvarPingPong");
TL_BENCH_RATIO("bus_roundtrip_1mib", "BM_BusRequestReply/1048576", "BM_Memcpy/1048576+BM_BusRequestReply/0", 2.0);
TL_BENCH_RATIO("bus_roundtrip_16mib", "BM_BusRequestReply/16777216", "BM_Memcpy/16777216+BM_BusRequestReply/0", 2.0);

}  // namespace
