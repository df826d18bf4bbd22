// Tracked memory.
//
// Every heap block of the runtime comes from memory_alloc: a 64-byte header
// (list links, size, at-free callback, atomic reference count, tag, flags,
// sequence number, released mark, front guard) in front of the caller's bytes
// and a rear guard behind them. All live blocks stand in one list, so the last
// term can report leaks. Reference counts make copy-on-write buffers and shared
// records possible.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tl/core/enum.h"

namespace tl {

#define TL_MEMFLAG_LIST(X, P) X(P, None, 0) X(P, DoNotTrack, 1) X(P, ZeroClear, 2)
TL_ENUM_DECLARE(memflag, MEMFLAG, TL_MEMFLAG_LIST)

constexpr size_t HEADER_SIZE = 64;
constexpr uint32_t MAGIC_MARKER = 0xABCD0123u;

// Three ASCII characters packed little-endian with a zero fourth byte.
constexpr uint32_t make_tag(const char (&t)[4]) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16;
}

void* memory_alloc(size_t size, size_t alignment, uint32_t tag, uint32_t flags);
// Resizes a block held by one owner (count 1), keeping its first
// min(old, new) bytes; the block may move, so the old pointer is dead on
// success. To the lists and counters it is a new allocation with the given
// tag and flags (next sequence number, head of the list; ZeroClear zeroes the
// added bytes). Null on failure, and the old block stays as it was.
// `alignment` is the one the block was made with.
void* memory_realloc(void* p, size_t size, size_t alignment, uint32_t tag, uint32_t flags);
void memory_incref(void* p);
// Adds a reference only while the block is live (count above 0); false otherwise.
// Registries use it to hand out references to records that may be releasing.
bool memory_try_incref(void* p);
void memory_decref(void* p);
uint32_t memory_refcount(const void* p);
// True when the live block `p` has one holder: the check of writers that may
// write in place, without memory_refcount's guard check.
inline bool memory_is_unique(const void* p);
size_t memory_size(const void* p);
uint32_t memory_tag(const void* p);
void memory_atfree(void* p, void (*function)(void*, void*), void* context);
void memory_leakcheck();
struct string_t;
void memory_dump(const string_t& path);

// Counters of the memory context (for metrics and tests).
struct memstats_t {
  uint32_t num_allocs;
  uint32_t num_blocks;
  uint32_t peak_blocks;
  uint64_t num_bytes;
  uint64_t peak_bytes;
};
memstats_t memory_stats();
// Number of live tracked blocks (DoNotTrack excluded) that the leak report would list.
uint32_t memory_num_leaks();

void memory_context_init();
void memory_context_term();

namespace detail {
// Where the reference count lies in the block header (memory.cpp checks it).
constexpr size_t MEMORY_REFCOUNT_OFFSET = 40;
}  // namespace detail

inline bool memory_is_unique(const void* p) {
  const void* count = static_cast<const uint8_t*>(p) - HEADER_SIZE + detail::MEMORY_REFCOUNT_OFFSET;
  return static_cast<const std::atomic<uint32_t>*>(count)->load(std::memory_order_acquire) == 1;
}

}  // namespace tl
