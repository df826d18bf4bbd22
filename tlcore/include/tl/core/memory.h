// Tracked memory.
//
// Every heap block of the runtime comes from memory_alloc: a 64-byte header
// (list links, size, at-free callback, atomic reference count, tag, flags,
// sequence number, released mark, front guard) in front of the caller's bytes
// and a rear guard behind them. All live blocks stand in one list, so the last
// term can report leaks. Reference counts make copy-on-write buffers and shared
// records possible.
#pragma once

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
void memory_incref(void* p);
// Adds a reference only while the block is live (count above 0); false otherwise.
// Registries use it to hand out references to records that may be releasing.
bool memory_try_incref(void* p);
void memory_decref(void* p);
uint32_t memory_refcount(const void* p);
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

}  // namespace tl
