// Change-stamp identities.
#include "tl/core/version.h"

#include <atomic>

namespace tl {

namespace {
struct versioncontext_t {
  std::atomic<uint32_t> counter{0};
};
versioncontext_t g_version;
}  // namespace

void version_context_init() {
  // Only the process's first init starts the count: a stamp kept across a
  // term and a later init must never meet its id again.
  uint32_t expected = 0;
  g_version.counter.compare_exchange_strong(expected, 1);
}

// Nothing to undo: the count carries on into a later init.
void version_context_term() {}

void version_alloc(version_t& v) {
  uint32_t id = g_version.counter.fetch_add(1, std::memory_order_relaxed);
  // 0 means "no identity": skip it if the counter ever gets there (used before
  // init, or wrapped after 2^32 identities).
  while (id == 0) id = g_version.counter.fetch_add(1, std::memory_order_relaxed);
  detail::stamp_store(v.id, uint64_t(id));
  detail::stamp_store(v.count, uint32_t(1));
}

}  // namespace tl
