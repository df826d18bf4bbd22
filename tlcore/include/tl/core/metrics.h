// Process metrics and rate monitors.
//
// Eight process-wide atomic counters (live heap blocks and bytes, allocations,
// messages and log lines with their byte totals) that any thread bumps without
// a lock. A metrics_t is one reader's snapshot of them with per-second rates,
// recomputed at most once a second. A ratemonitor_t counts the updates of a
// loop and gives updates per second once per one-second window.
#pragma once

#include <cstdint>

#include "tl/core/time.h"

namespace tl {

// One counted quantity with its rates.
struct metricsvar_t {
  uint64_t count;
  uint64_t count_at_rate;
  uint64_t bytes;
  uint64_t bytes_at_rate;
  uint64_t count_per_second;
  uint64_t bytes_per_second;
};

// A snapshot owned by the thread that updates it.
struct metrics_t {
  int64_t rate_time;  // ticks of the last rate computation; 0 at first
  uint64_t num_blocks;
  uint64_t num_bytes;
  metricsvar_t memory;    // allocations, bytes allocated
  metricsvar_t messages;  // messages sent, message bytes
  metricsvar_t log;       // printed lines, log bytes
};

struct ratemonitor_t {
  timer_t timer;
  uint32_t count;
};

void metrics_init(metrics_t& m);
void metrics_term(metrics_t& m);
// Samples the process counters; rates move only when more than a second passed.
void metrics_update(metrics_t& m);

void metricsvar_init(metricsvar_t& v);
void metricsvar_term(metricsvar_t& v);
// Stores count and bytes; computes the rates over `seconds` when it is above 1.
void metricsvar_update(metricsvar_t& v, float seconds, uint64_t count, uint64_t bytes);

void ratemonitor_init(ratemonitor_t& r);
void ratemonitor_term(ratemonitor_t& r);
void ratemonitor_start(ratemonitor_t& r);
void ratemonitor_stop(ratemonitor_t& r);
// Counts one update; true with the updates per second when a window closed.
bool ratemonitor_update(ratemonitor_t& r, float& rate);

// The eight process counters as they are now, without rates (for tests and
// reports that only need the totals).
struct metricscounters_t {
  uint64_t num_blocks;
  uint64_t num_bytes;
  uint64_t num_allocs;
  uint64_t num_messages;
  uint64_t log_lines;
  uint64_t alloc_bytes;
  uint64_t message_bytes;
  uint64_t log_bytes;
};
metricscounters_t metrics_counters();

// The process counters, kept by the allocator, the log and the message bus.
void metrics_set_memory(uint64_t num_blocks, uint64_t num_bytes);
void metrics_add_allocation(uint64_t num_bytes);
void metrics_add_log(uint64_t num_bytes);
void metrics_add_message(uint64_t num_bytes);

// Process set-up and teardown, called by init and term.
void metrics_context_init();
void metrics_context_term();

}  // namespace tl
