// Process counters, metric snapshots and rate monitors.
//
// [SECTION] Snapshots
// [SECTION] Rate monitor
#include "tl/core/metrics.h"

#include <atomic>

namespace tl {

namespace {

// Keeps process-wide totals in one shared set of atomic counters and turns them into per-second
// rates. Writers bump or overwrite the counters from any thread. metrics_update copies them into a
// caller-owned snapshot, which also stores the baseline of its last rate window, so separate
// snapshots measure independently. The rate monitor stands apart from the counters: it counts its
// own update calls and reports once per one-second timer window.
struct metricscontext_t {
  std::atomic<uint64_t> num_blocks{0};
  std::atomic<uint64_t> num_bytes{0};
  std::atomic<uint64_t> num_allocs{0};
  std::atomic<uint64_t> num_messages{0};
  std::atomic<uint64_t> num_log_lines{0};
  std::atomic<uint64_t> alloc_bytes{0};
  std::atomic<uint64_t> message_bytes{0};
  std::atomic<uint64_t> log_bytes{0};
};
metricscontext_t g_metrics;

// Counters are only reset by a new start of the runtime; a snapshot that
// outlived the old one must not see them run backwards as a huge rate.
uint64_t per_second(uint64_t now, uint64_t then, float seconds) {
  // Besides covering a reset, this keeps the unsigned subtraction from wrapping. With now 300,
  // then 100 and 2 seconds the result is 100.
  if (now <= then) return 0;
  return uint64_t(double(now - then) / double(seconds));
}

}  // namespace

void metrics_context_init() {
  g_metrics.num_blocks = 0;
  g_metrics.num_bytes = 0;
  g_metrics.num_allocs = 0;
  g_metrics.num_messages = 0;
  g_metrics.num_log_lines = 0;
  g_metrics.alloc_bytes = 0;
  g_metrics.message_bytes = 0;
  g_metrics.log_bytes = 0;
}
void metrics_context_term() {}

// These two are levels that replace the previous value, unlike the add functions below, which
// accumulate.
void metrics_set_memory(uint64_t num_blocks, uint64_t num_bytes) {
  g_metrics.num_blocks.store(num_blocks, std::memory_order_relaxed);
  g_metrics.num_bytes.store(num_bytes, std::memory_order_relaxed);
}
void metrics_add_allocation(uint64_t num_bytes) {
  g_metrics.num_allocs.fetch_add(1, std::memory_order_relaxed);
  g_metrics.alloc_bytes.fetch_add(num_bytes, std::memory_order_relaxed);
}
void metrics_add_log(uint64_t num_bytes) {
  g_metrics.num_log_lines.fetch_add(1, std::memory_order_relaxed);
  g_metrics.log_bytes.fetch_add(num_bytes, std::memory_order_relaxed);
}
void metrics_add_message(uint64_t num_bytes) {
  g_metrics.num_messages.fetch_add(1, std::memory_order_relaxed);
  g_metrics.message_bytes.fetch_add(num_bytes, std::memory_order_relaxed);
}

metricscounters_t metrics_counters() {
  // Each counter is loaded on its own, so a count and its byte total may come from slightly
  // different moments. The values are passed by position and share one type, so a swapped pair
  // would still compile.
  const auto r = std::memory_order_relaxed;
  return metricscounters_t{g_metrics.num_blocks.load(r),    g_metrics.num_bytes.load(r),
                           g_metrics.num_allocs.load(r),    g_metrics.num_messages.load(r),
                           g_metrics.num_log_lines.load(r), g_metrics.alloc_bytes.load(r),
                           g_metrics.message_bytes.load(r), g_metrics.log_bytes.load(r)};
}

// ---- [SECTION] Snapshots ------------------------------------------------------------------------

void metricsvar_init(metricsvar_t& v) { v = metricsvar_t{}; }
void metricsvar_term(metricsvar_t&) {}

void metricsvar_update(metricsvar_t& v, float seconds, uint64_t count, uint64_t bytes) {
  // A window of one second or less leaves the rates and their baselines untouched, so the last
  // rates stay visible while the totals below still advance. It also keeps the divisor above zero.
  if (seconds > 1.0f) {
    v.count_per_second = per_second(count, v.count_at_rate, seconds);
    v.bytes_per_second = per_second(bytes, v.bytes_at_rate, seconds);
    v.count_at_rate = count;
    v.bytes_at_rate = bytes;
  }
  v.count = count;
  v.bytes = bytes;
}

void metrics_init(metrics_t& m) { m = metrics_t{}; }
void metrics_term(metrics_t&) {}

void metrics_update(metrics_t& m) {
  const metricscounters_t c = metrics_counters();
  int64_t now = time_counter();
  float elapsed = time_compute_unitsf(now - m.rate_time, TIMEUNIT_Seconds);

  m.num_blocks = c.num_blocks;
  m.num_bytes = c.num_bytes;
  metricsvar_update(m.memory, elapsed, c.num_allocs, c.alloc_bytes);
  metricsvar_update(m.messages, elapsed, c.num_messages, c.message_bytes);
  metricsvar_update(m.log, elapsed, c.log_lines, c.log_bytes);
  // This test must match the one in metricsvar_update: moving rate_time without moving the
  // baselines, or the reverse, would divide a difference by the wrong time span.
  if (elapsed > 1.0f) m.rate_time = now;
}

// ---- [SECTION] Rate monitor ---------------------------------------------------------------------

void ratemonitor_init(ratemonitor_t& r) {
  timer_init(r.timer);
  r.count = 0;
}
void ratemonitor_term(ratemonitor_t&) {}

void ratemonitor_start(ratemonitor_t& r) {
  r.count = 0;
  timer_start(r.timer, 1, TIMEUNIT_Seconds);
}

void ratemonitor_stop(ratemonitor_t& r) { timer_stop(r.timer); }

// Returns true, and writes rate, only on the call that finds the timer no longer running; other
// calls just count. If the 60th call is the first after expiry of the one-second window, rate is
// 60. That call also starts the next window, so windows follow the calls and not a fixed clock.
bool ratemonitor_update(ratemonitor_t& r, float& rate) {
  r.count += 1;
  if (timer_is_running(r.timer)) return false;
  // After expiry the elapsed time is exactly the window, so this is the number
  // of updates the window saw, this one included.
  float seconds = timer_elapsedf(r.timer, TIMEUNIT_Seconds);
  rate = seconds > 0.0f ? float(r.count) / seconds : 0.0f;
  r.count = 0;
  timer_start(r.timer, 1, TIMEUNIT_Seconds);
  return true;
}

}  // namespace tl
