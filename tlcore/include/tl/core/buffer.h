// Byte buffers.
//
// buffer_t is the one byte container: it borrows bytes (ConstReference), writes
// into memory the caller lends (StaticData) or holds a reference-counted block
// (DynamicAllocation). Copies share a block; the first write through a copy that
// is not the block's only holder moves that copy to a private block. Every write
// goes through buffer_lock, which is where copy-on-write and growth happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tl/core/enum.h"
#include "tl/core/memory.h"
#include "tl/core/scoped.h"

namespace tl {

#define TL_BUFFERFLAG_LIST(X, P) X(P, None, 0) X(P, DoNotShare, 4) X(P, AutoResize, 8) X(P, FreeOnClear, 16)
TL_ENUM_DECLARE(bufferflag, BUFFERFLAG, TL_BUFFERFLAG_LIST)

// clang-format off
#define TL_BUFFERSTORAGE_LIST(X, P) \
  X(P, ConstReference, 0) X(P, StaticData, 1) X(P, DynamicAllocation, 2) X(P, Unknown, 3)
// clang-format on
TL_ENUM_DECLARE(bufferstorage, BUFFERSTORAGE, TL_BUFFERSTORAGE_LIST)

struct buffer_t {
  uint8_t* ptr;
  uint8_t* mem;
  uint64_t num_bytes;
  uint64_t max_bytes;
  uint32_t tag;
  uint32_t flags;
  bufferstorage_t storage;
};

constexpr uint32_t BUFFER_TAG = make_tag("buf");

void buffer_init(buffer_t& b);
buffer_t buffer_make(const void* data, size_t num_bytes);
void buffer_term(buffer_t& b);
using buffer_scope = scoped<buffer_t, buffer_init, buffer_term>;
void buffer_clear(buffer_t& b);
void buffer_settag(buffer_t& b, uint32_t tag);
void buffer_setflags(buffer_t& b, uint32_t flags);

void buffer_setref(buffer_t& b, const void* data, size_t num_bytes);
void buffer_setdata(buffer_t& b, void* data, size_t num_bytes, size_t max_bytes);
void buffer_setref(buffer_t& b, const buffer_t& other);
void buffer_set(buffer_t& b, const buffer_t& other);
void buffer_set(buffer_t& b, const void* data, size_t num_bytes);
void buffer_append(buffer_t& b, const buffer_t& other);
// Inline where the bytes fit behind the old ones in a block of the buffer's
// own; growth and copy-on-write take the out-of-line path.
inline void buffer_append(buffer_t& b, const void* data, size_t num_bytes);

// At least n writable bytes, the first min(n, num_bytes) kept. In a new block
// the bytes from the kept ones up to n read as zeros (buffer_reserve too);
// capacity beyond n holds whatever it held.
bool buffer_lock(buffer_t& b, size_t n, uint8_t*& out);
// As buffer_lock, but a new block holds n bytes and no more: for bytes written
// whole and kept (a record's text), where growth room would only be carried.
bool buffer_lock_exact(buffer_t& b, size_t n, uint8_t*& out);
void buffer_unlock(buffer_t& b, size_t n);
bool buffer_reserve(buffer_t& b, size_t n);
bool buffer_trimleft(buffer_t& b, size_t n);

inline const uint8_t* buffer_ptr(const buffer_t& b) { return b.ptr; }
inline uint8_t* buffer_ptr(buffer_t& b) { return b.ptr; }
inline uint64_t buffer_num_bytes(const buffer_t& b) { return b.num_bytes; }
inline uint64_t buffer_capacity(const buffer_t& b) { return b.max_bytes; }
inline bool buffer_is_empty(const buffer_t& b) { return b.num_bytes == 0; }
inline bool buffer_not_empty(const buffer_t& b) { return b.num_bytes != 0; }

uint32_t buffer_hash(const buffer_t& b);
bool buffer_eq(const buffer_t& a, const buffer_t& b);
inline bool buffer_ne(const buffer_t& a, const buffer_t& b) { return !buffer_eq(a, b); }
bool buffer_lt(const buffer_t& a, const buffer_t& b);
int32_t buffer_cmp(const buffer_t& a, const buffer_t& b);

namespace detail {
void buffer_append_slow(buffer_t& b, const void* data, size_t num_bytes);
}  // namespace detail

inline void buffer_append(buffer_t& b, const void* data, size_t num_bytes) {
  if (b.ptr && b.ptr == b.mem && data && b.num_bytes <= b.max_bytes && num_bytes <= b.max_bytes - b.num_bytes &&
      (b.storage == BUFFERSTORAGE_StaticData ||
       (b.storage == BUFFERSTORAGE_DynamicAllocation && memory_is_unique(b.mem)))) {
    const uintptr_t dst = reinterpret_cast<uintptr_t>(b.ptr) + b.num_bytes;
    const uintptr_t src = reinterpret_cast<uintptr_t>(data);
    if (src + num_bytes <= dst || src >= dst + num_bytes) {
      std::memcpy(b.ptr + b.num_bytes, data, num_bytes);
      b.num_bytes += num_bytes;
      return;
    }
  }
  detail::buffer_append_slow(b, data, num_bytes);
}

}  // namespace tl
