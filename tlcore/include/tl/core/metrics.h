// Process-wide counters: memory, log traffic, messages. All atomic.
#pragma once

#include <cstdint>

namespace tl {

struct metrics_t {
  uint64_t num_blocks;
  uint64_t num_bytes;
  uint64_t num_allocs;
  uint64_t alloc_bytes;
  uint64_t log_lines;
  uint64_t log_bytes;
};

void metrics_context_init();
void metrics_context_term();
metrics_t metrics_get();

void metrics_set_memory(uint64_t num_blocks, uint64_t num_bytes);
void metrics_add_allocation(uint64_t num_bytes);
void metrics_add_log(uint64_t num_bytes);

}  // namespace tl
