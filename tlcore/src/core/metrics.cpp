#include "tl/core/metrics.h"

#include <atomic>

namespace tl {

namespace {
struct metricscontext_t {
  std::atomic<uint64_t> num_blocks{0};
  std::atomic<uint64_t> num_bytes{0};
  std::atomic<uint64_t> num_allocs{0};
  std::atomic<uint64_t> alloc_bytes{0};
  std::atomic<uint64_t> log_lines{0};
  std::atomic<uint64_t> log_bytes{0};
};
metricscontext_t g_metrics;
}  // namespace

void metrics_context_init() {
  g_metrics.num_blocks = 0;
  g_metrics.num_bytes = 0;
  g_metrics.num_allocs = 0;
  g_metrics.alloc_bytes = 0;
  g_metrics.log_lines = 0;
  g_metrics.log_bytes = 0;
}
void metrics_context_term() {}

metrics_t metrics_get() {
  return metrics_t{g_metrics.num_blocks.load(), g_metrics.num_bytes.load(), g_metrics.num_allocs.load(),
                   g_metrics.alloc_bytes.load(), g_metrics.log_lines.load(), g_metrics.log_bytes.load()};
}

void metrics_set_memory(uint64_t num_blocks, uint64_t num_bytes) {
  g_metrics.num_blocks.store(num_blocks, std::memory_order_relaxed);
  g_metrics.num_bytes.store(num_bytes, std::memory_order_relaxed);
}
void metrics_add_allocation(uint64_t num_bytes) {
  g_metrics.num_allocs.fetch_add(1, std::memory_order_relaxed);
  g_metrics.alloc_bytes.fetch_add(num_bytes, std::memory_order_relaxed);
}
void metrics_add_log(uint64_t num_bytes) {
  g_metrics.log_lines.fetch_add(1, std::memory_order_relaxed);
  g_metrics.log_bytes.fetch_add(num_bytes, std::memory_order_relaxed);
}

}  // namespace tl
