// Byte buffers: borrowing, lent memory, and shared copy-on-write blocks.
#include "tl/core/buffer.h"

#include <farmhash.h>

#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(bufferflag, BUFFERFLAG, TL_BUFFERFLAG_LIST, Flag)
TL_ENUM_DEFINE(bufferstorage, BUFFERSTORAGE, TL_BUFFERSTORAGE_LIST, Plain)

namespace {

void check_invariants(const buffer_t& obj, uint64_t num_bytes) {
  TL_ASSERT(obj.max_bytes >= num_bytes);
  TL_ASSERT(obj.storage != BUFFERSTORAGE_DynamicAllocation || memory_refcount(obj.mem) == 1);
}

void drop_block(buffer_t& b) {
  if (b.storage == BUFFERSTORAGE_DynamicAllocation) memory_decref(b.mem);
}

}  // namespace

void buffer_init(buffer_t& b) {
  b.ptr = nullptr;
  b.mem = nullptr;
  b.num_bytes = 0;
  b.max_bytes = 0;
  b.tag = BUFFER_TAG;
  b.flags = BUFFERFLAG_None;
  b.storage = BUFFERSTORAGE_Unknown;
}

buffer_t buffer_make(const void* data, size_t num_bytes) {
  buffer_t b;
  b.ptr = static_cast<uint8_t*>(const_cast<void*>(data));
  b.mem = nullptr;
  b.num_bytes = num_bytes;
  b.max_bytes = 0;
  b.tag = BUFFER_TAG;
  b.flags = BUFFERFLAG_None;
  b.storage = BUFFERSTORAGE_ConstReference;
  return b;
}

void buffer_term(buffer_t& b) {
  drop_block(b);
  b.ptr = nullptr;
  b.mem = nullptr;
  b.num_bytes = 0;
  b.max_bytes = 0;
  b.tag = 0;
  b.flags = 0;
  b.storage = BUFFERSTORAGE_Unknown;
}

void buffer_clear(buffer_t& b) {
  b.ptr = nullptr;
  b.num_bytes = 0;
  if (b.flags & BUFFERFLAG_FreeOnClear) {
    drop_block(b);
    b.mem = nullptr;
    b.max_bytes = 0;
    b.storage = BUFFERSTORAGE_Unknown;
  }
}

void buffer_settag(buffer_t& b, uint32_t tag) { b.tag = tag; }
void buffer_setflags(buffer_t& b, uint32_t flags) { b.flags = flags; }

void buffer_setref(buffer_t& b, const void* data, size_t num_bytes) {
  drop_block(b);
  b.ptr = static_cast<uint8_t*>(const_cast<void*>(data));
  b.mem = nullptr;
  b.num_bytes = num_bytes;
  b.max_bytes = 0;
  b.storage = BUFFERSTORAGE_ConstReference;
}

void buffer_setdata(buffer_t& b, void* data, size_t num_bytes, size_t max_bytes) {
  drop_block(b);
  b.ptr = static_cast<uint8_t*>(data);
  b.mem = static_cast<uint8_t*>(data);
  b.num_bytes = num_bytes;
  b.max_bytes = max_bytes;
  b.storage = BUFFERSTORAGE_StaticData;
}

void buffer_setref(buffer_t& b, const buffer_t& other) {
  if (&b == &other) return;
  if (other.num_bytes == 0) {
    buffer_clear(b);
    return;
  }
  if ((other.flags & BUFFERFLAG_DoNotShare) || other.storage != BUFFERSTORAGE_ConstReference) {
    buffer_set(b, other);
    return;
  }
  drop_block(b);
  b.ptr = other.ptr;
  b.mem = other.mem;
  b.num_bytes = other.num_bytes;
  b.max_bytes = other.max_bytes;
  b.flags = other.flags;
  b.storage = other.storage;
}

void buffer_set(buffer_t& b, const buffer_t& other) {
  if (&b == &other) return;
  if (other.num_bytes == 0) {
    buffer_clear(b);
    return;
  }
  if (other.storage == BUFFERSTORAGE_DynamicAllocation && (other.flags & BUFFERFLAG_DoNotShare) == 0) {
    if (b.mem == other.mem && b.storage == BUFFERSTORAGE_DynamicAllocation) {
      // Already sharing this block: only the view changes.
      b.ptr = other.ptr;
      b.num_bytes = other.num_bytes;
      return;
    }
    memory_incref(other.mem);
    drop_block(b);
    b.ptr = other.ptr;
    b.mem = other.mem;
    b.num_bytes = other.num_bytes;
    b.max_bytes = other.max_bytes;
    b.flags = other.flags;
    b.storage = other.storage;
    return;
  }
  buffer_set(b, other.ptr, other.num_bytes);
}

namespace {

// The write access behind every write (see buffer_lock). A new block is
// zero-filled only in the bytes handed out that its old contents do not
// cover, and only when `zero` says the caller may leave some unwritten: the
// writers here overwrite them at once. Room beyond n is never filled. An
// `exact` write (bytes set whole) grows an AutoResize buffer to n only.
bool lock_for_write(buffer_t& b, size_t n, uint8_t*& out, bool zero, bool exact = false) {
  out = nullptr;
  if (!TL_ASSERT_MSG(n > 0, "num_bytes > 0")) return false;
  const bool unique = b.storage == BUFFERSTORAGE_DynamicAllocation && memory_is_unique(b.mem);
  if (b.max_bytes >= n && (b.storage == BUFFERSTORAGE_StaticData || unique)) {
    // A view that started inside the block (after trimming or sharing) is moved back to its start.
    if (b.ptr && b.ptr != b.mem) std::memmove(b.mem, b.ptr, b.num_bytes < n ? b.num_bytes : n);
    b.ptr = b.mem;
    out = b.mem;
    return true;
  }
  uint64_t size = n;
  if (b.max_bytes < n && (b.flags & BUFFERFLAG_AutoResize) && !exact) {
    size = (uint64_t(n) * 3) / 2;
    if (size <= 16) size = 16;
  }
  uint64_t keep = b.ptr && b.num_bytes < size ? b.num_bytes : (b.ptr ? size : 0);
  uint8_t* block = nullptr;
  if (unique && b.ptr == b.mem && keep == b.num_bytes) {
    // A block of its own that only grows: the allocator may extend it in
    // place or move its pages instead of copying them.
    block = static_cast<uint8_t*>(memory_realloc(b.mem, size, 4, b.tag, b.flags));
    if (!block) return false;
  } else {
    block = static_cast<uint8_t*>(memory_alloc(size, 4, b.tag, b.flags));
    if (!block) return false;
    if (keep) std::memcpy(block, b.ptr, keep);
    drop_block(b);
  }
  if (zero && keep < n) std::memset(block + keep, 0, n - keep);
  b.ptr = block;
  b.mem = block;
  b.max_bytes = size;
  b.storage = BUFFERSTORAGE_DynamicAllocation;
  out = block;
  return true;
}

}  // namespace

void buffer_set(buffer_t& b, const void* data, size_t num_bytes) {
  if (num_bytes == 0 || data == nullptr) {
    buffer_clear(b);
    return;
  }
  // The source may lie inside this buffer's own block; memmove covers that
  // as long as the lock keeps the block, and a borrowed source stays valid.
  uint8_t* p = nullptr;
  if (!lock_for_write(b, num_bytes, p, false, true)) return;
  std::memmove(p, data, num_bytes);
  buffer_unlock(b, num_bytes);
}

void buffer_append(buffer_t& b, const buffer_t& other) { buffer_append(b, other.ptr, other.num_bytes); }

void detail::buffer_append_slow(buffer_t& b, const void* data, size_t num_bytes) {
  if (num_bytes == 0 || data == nullptr) return;
  uint64_t old = b.num_bytes;
  // Appending a buffer to itself: remember where the bytes are relative to ptr.
  const uint8_t* src = static_cast<const uint8_t*>(data);
  bool self = b.ptr && src >= b.ptr && src < b.ptr + old;
  uint64_t self_offset = self ? uint64_t(src - b.ptr) : 0;
  uint8_t* p = nullptr;
  if (!lock_for_write(b, old + num_bytes, p, false)) return;
  if (self) src = p + self_offset;
  std::memmove(p + old, src, num_bytes);
  buffer_unlock(b, old + num_bytes);
}

bool buffer_lock(buffer_t& b, size_t n, uint8_t*& out) { return lock_for_write(b, n, out, true); }

bool buffer_lock_exact(buffer_t& b, size_t n, uint8_t*& out) { return lock_for_write(b, n, out, true, true); }

void buffer_unlock(buffer_t& b, size_t n) {
  check_invariants(b, n);
  b.num_bytes = n;
  if (n == 0 && b.storage != BUFFERSTORAGE_StaticData) b.ptr = nullptr;
}

bool buffer_reserve(buffer_t& b, size_t n) {
  if (n == 0) return true;
  uint64_t keep = b.num_bytes;
  uint8_t* p = nullptr;
  if (!buffer_lock(b, n, p)) return false;
  buffer_unlock(b, keep < n ? keep : n);
  return true;
}

bool buffer_trimleft(buffer_t& b, size_t n) {
  if (n == 0 || b.num_bytes == 0) return true;
  if (n >= b.num_bytes) {
    buffer_clear(b);
    return true;
  }
  uint64_t count = b.num_bytes;
  uint8_t* p = nullptr;
  if (!lock_for_write(b, count, p, false)) return false;
  std::memmove(p, p + n, count - n);
  buffer_unlock(b, count - n);
  return true;
}

uint32_t buffer_hash(const buffer_t& b) {
  return util::Fingerprint32(reinterpret_cast<const char*>(b.ptr ? b.ptr : reinterpret_cast<const uint8_t*>("")),
                             b.num_bytes);
}

bool buffer_eq(const buffer_t& a, const buffer_t& b) {
  // The same address is equal only with the same count: views of one block may differ in length.
  if (a.ptr == b.ptr) return a.num_bytes == b.num_bytes;
  if (a.num_bytes != b.num_bytes) return false;
  // Empty buffers are equal wherever they point (a cleared one has no ptr, lent memory keeps it).
  if (a.num_bytes == 0) return true;
  if (!a.ptr || !b.ptr) return false;
  return std::memcmp(a.ptr, b.ptr, a.num_bytes) == 0;
}

bool buffer_lt(const buffer_t& a, const buffer_t& b) { return buffer_cmp(a, b) < 0; }

int32_t buffer_cmp(const buffer_t& a, const buffer_t& b) {
  if (a.ptr == b.ptr && a.num_bytes == b.num_bytes) return 0;
  if (a.num_bytes != b.num_bytes) {
    // The difference of the counts, kept within 32 bits with its sign.
    int64_t d = int64_t(a.num_bytes - b.num_bytes);
    if (d > INT32_MAX) return INT32_MAX;
    if (d < INT32_MIN) return INT32_MIN;
    return int32_t(d);
  }
  if (a.num_bytes == 0) return 0;
  if (!a.ptr || !b.ptr) return a.ptr ? 1 : (b.ptr ? -1 : 0);
  return std::memcmp(a.ptr, b.ptr, a.num_bytes);
}

}  // namespace tl
