// Tracked memory: header, guards, live-block list, leak report.
//
// [SECTION] Block header and the live list
// [SECTION] Allocation
// [SECTION] Reference counts and block queries
// [SECTION] Leak report and statistics
// [SECTION] Context
#include "tl/core/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "contexthooks.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/metrics.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(memflag, MEMFLAG, TL_MEMFLAG_LIST, Flag)

namespace {

// ---- [SECTION] Block header and the live list ---------------------------------------------------

struct memheader_t {
  memheader_t* prev;
  memheader_t* next;
  uint64_t size;
  void (*atfree_function)(void*, void*);
  void* atfree_context;
  std::atomic<uint32_t> ref_count;
  uint32_t tag;
  uint32_t flags;
  uint32_t seq;
  uint32_t released;
  uint32_t magic_marker;
};
static_assert(sizeof(memheader_t) == HEADER_SIZE, "block header must stay 64 bytes");
static_assert(offsetof(memheader_t, ref_count) == detail::MEMORY_REFCOUNT_OFFSET, "memory_is_unique reads the count");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the count is a plain word");

struct memcontext_t {
  std::mutex mutex;
  memheader_t* head = nullptr;
  uint32_t num_allocs = 0;
  uint32_t num_blocks = 0;
  uint32_t peak_blocks = 0;
  uint64_t num_bytes = 0;
  uint64_t peak_bytes = 0;
};

memcontext_t g_mem;

inline memheader_t* header_of(const void* p) {
  return reinterpret_cast<memheader_t*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - HEADER_SIZE);
}
inline uint64_t round4(uint64_t n) { return (n + 3) & ~uint64_t(3); }
inline uint32_t rear_guard(const memheader_t* h) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(h) + HEADER_SIZE + round4(h->size), sizeof v);
  return v;
}
inline const char* tag_text(const uint32_t& tag) { return reinterpret_cast<const char*>(&tag); }

// A block linked to itself stands in no list: it outlived the list it was made
// in (the runtime went down and up again), so releasing it touches no list.
inline bool is_orphan(const memheader_t* h) { return h->prev == h; }

// Forgets every block of the list; called with the memory mutex held.
void orphan_all() {
  for (memheader_t* h = g_mem.head; h;) {
    memheader_t* next = h->next;
    h->prev = h;
    h->next = h;
    h = next;
  }
  g_mem.head = nullptr;
}

// Puts a block at the head of the list, as a new allocation unless it is one
// put back after a failed resize; mutex held.
void link(memheader_t* h, bool fresh) {
  h->prev = nullptr;
  h->next = g_mem.head;
  if (g_mem.head) g_mem.head->prev = h;
  g_mem.head = h;
  if (fresh) h->seq = g_mem.num_allocs++;
  g_mem.num_blocks += 1;
  g_mem.num_bytes += h->size;
  if (g_mem.num_blocks > g_mem.peak_blocks) g_mem.peak_blocks = g_mem.num_blocks;
  if (g_mem.num_bytes > g_mem.peak_bytes) g_mem.peak_bytes = g_mem.num_bytes;
  metrics_set_memory(g_mem.num_blocks, g_mem.num_bytes);
  if (fresh) metrics_add_allocation(h->size);
}

// Takes a block out of the list and its counts; mutex held.
void unlink(memheader_t* h) {
  if (h->prev)
    h->prev->next = h->next;
  else
    g_mem.head = h->next;
  if (h->next) h->next->prev = h->prev;
  g_mem.num_blocks -= 1;
  g_mem.num_bytes -= h->size;
  metrics_set_memory(g_mem.num_blocks, g_mem.num_bytes);
}

void write_rear_guard(memheader_t* h) {
  uint32_t guard = MAGIC_MARKER;
  std::memcpy(reinterpret_cast<uint8_t*>(h) + HEADER_SIZE + round4(h->size), &guard, sizeof guard);
}

// Large blocks are backed by huge pages where the system offers them on
// request: a ring or a photo buffer of tens of MiB then costs a few dozen page
// faults on first touch instead of thousands.
constexpr uint64_t HUGE_PAGE_BYTES = uint64_t(2) << 20;
constexpr uint64_t HUGE_BLOCK_BYTES = 2 * HUGE_PAGE_BYTES;

void advise_huge(void* block, uint64_t size) {
#if defined(MADV_HUGEPAGE)
  if (size < HUGE_BLOCK_BYTES) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t end = start + HEADER_SIZE + uintptr_t(size);
  const uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
  const uintptr_t last = end & ~uintptr_t(HUGE_PAGE_BYTES - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void free_block(memheader_t* ref, void* p) {
  if (ref->magic_marker != MAGIC_MARKER) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "double free detected: tag=%s seq=%u size=%llu, ptr=%p",
               tag_text(ref->tag), ref->seq, (unsigned long long)ref->size, p);
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "memory trampling detected pre: tag=%s seq=%u size=%llu, ptr=%p",
               tag_text(ref->tag), ref->seq, (unsigned long long)ref->size, p);
  }
  if (rear_guard(ref) != MAGIC_MARKER) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "memory trampling detected post: tag=%s seq=%u size=%llu, ptr=%p",
               tag_text(ref->tag), ref->seq, (unsigned long long)ref->size, p);
  }
  if (ref->atfree_function) ref->atfree_function(p, ref->atfree_context);
  {
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    if (!is_orphan(ref)) unlink(ref);
  }
  ref->released = MAGIC_MARKER;
  std::free(ref);
}

}  // namespace

// ---- [SECTION] Allocation -----------------------------------------------------------------------

void* memory_alloc(size_t size, size_t alignment, uint32_t tag, uint32_t flags) {
  TL_ASSERT_MSG(get_context_ref_count() > 0, "get_context().ref_count > 0");
  TL_ASSERT_MSG(size > 0, "num_bytes > 0");
  if (alignment == 0) alignment = 1;
  // The header keeps the caller's bytes aligned only up to its own size.
  if (!TL_ASSERT(alignment <= HEADER_SIZE)) return nullptr;
  TL_ASSERT_MSG((tag & 0xFF000000u) == 0, "(tag & 0xFF000000) == 0");
  size_t block_alignment = alignment < 8 ? 8 : alignment;
  if (!TL_ASSERT((block_alignment & (block_alignment - 1)) == 0)) return nullptr;
  if (size > SIZE_MAX - HEADER_SIZE - 8 - block_alignment) {
    if ((flags & MEMFLAG_DoNotTrack) == 0)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "FATAL ERROR failed to allocate %llu bytes (tag %s)",
                 (unsigned long long)size, tag_text(tag));
    return nullptr;
  }
  size_t total = round4(size) + HEADER_SIZE + 4;
  total = (total + block_alignment - 1) & ~(block_alignment - 1);
  void* block = nullptr;
  if (posix_memalign(&block, block_alignment, total) != 0) block = nullptr;
  if (!block) {
    if ((flags & MEMFLAG_DoNotTrack) == 0)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "FATAL ERROR failed to allocate %llu bytes (tag %s)",
                 (unsigned long long)size, tag_text(tag));
    return nullptr;
  }
  advise_huge(block, size);
  if (flags & MEMFLAG_ZeroClear) std::memset(block, 0, total);
  memheader_t* h = static_cast<memheader_t*>(block);
  h->atfree_function = nullptr;
  h->atfree_context = nullptr;
  new (&h->ref_count) std::atomic<uint32_t>(1);
  h->size = size;
  h->tag = tag & 0x00FFFFFFu;
  h->flags = flags;
  h->released = 0;
  {
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    link(h, true);
  }
  h->magic_marker = MAGIC_MARKER;
  write_rear_guard(h);
  return reinterpret_cast<uint8_t*>(h) + HEADER_SIZE;
}

void* memory_realloc(void* p, size_t size, size_t alignment, uint32_t tag, uint32_t flags) {
  if (!TL_ASSERT_MSG(p != nullptr, "ptr != nullptr")) return nullptr;
  memheader_t* ref = header_of(p);
  if (!TL_ASSERT(ref->magic_marker == MAGIC_MARKER)) return nullptr;
  if (!TL_ASSERT_MSG(ref->ref_count.load(std::memory_order_acquire) == 1, "ref_count == 1")) return nullptr;
  if (!TL_ASSERT_MSG(size > 0, "num_bytes > 0")) return nullptr;
  const uint64_t old_size = ref->size;
  // The system's resize keeps only its own alignment: beyond it, a new block.
  if (alignment > alignof(std::max_align_t) || ref->atfree_function) {
    void* q = memory_alloc(size, alignment, tag, flags);
    if (!q) return nullptr;
    std::memcpy(q, p, size_t(old_size < size ? old_size : size));
    memheader_t* h = header_of(q);
    h->atfree_function = ref->atfree_function;
    h->atfree_context = ref->atfree_context;
    ref->atfree_function = nullptr;
    memory_decref(p);
    return q;
  }
  TL_ASSERT_MSG((tag & 0xFF000000u) == 0, "(tag & 0xFF000000) == 0");
  if (size > SIZE_MAX - HEADER_SIZE - 8 - alignof(std::max_align_t)) {
    if ((flags & MEMFLAG_DoNotTrack) == 0)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "FATAL ERROR failed to allocate %llu bytes (tag %s)",
                 (unsigned long long)size, tag_text(tag));
    return nullptr;
  }
  const size_t total = (round4(size) + HEADER_SIZE + 4 + 7) & ~size_t(7);
  // Out of the list while it may move; an orphan stays one.
  bool orphan = false;
  {
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    orphan = is_orphan(ref);
    if (!orphan) unlink(ref);
  }
  memheader_t* h = static_cast<memheader_t*>(std::realloc(ref, total));
  if (!h) {
    if ((flags & MEMFLAG_DoNotTrack) == 0)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "FATAL ERROR failed to allocate %llu bytes (tag %s)",
                 (unsigned long long)size, tag_text(tag));
    if (!orphan) {
      std::lock_guard<std::mutex> lock(g_mem.mutex);
      link(ref, false);
    }
    return nullptr;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(h) + HEADER_SIZE;
  h->size = size;
  h->tag = tag & 0x00FFFFFFu;
  h->flags = flags;
  if (size > old_size) advise_huge(h, size);
  if ((flags & MEMFLAG_ZeroClear) && size > old_size) std::memset(bytes + old_size, 0, size_t(size - old_size));
  h->size = size;
  write_rear_guard(h);
  {
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    if (orphan) {
      h->prev = h;
      h->next = h;
    } else {
      link(h, true);
    }
  }
  return bytes;
}

// ---- [SECTION] Reference counts and block queries -----------------------------------------------

void memory_incref(void* p) {
  if (!p) return;
  memheader_t* ref = header_of(p);
  if (!TL_ASSERT(ref->magic_marker == MAGIC_MARKER)) return;
  TL_ASSERT((ref->flags & BUFFERFLAG_DoNotShare) == 0);
  uint32_t before = ref->ref_count.fetch_add(1, std::memory_order_relaxed);
  TL_ASSERT_MSG(before != 0, "ref_count != 0");
}

bool memory_try_incref(void* p) {
  if (!p) return false;
  memheader_t* ref = header_of(p);
  if (!TL_ASSERT(ref->magic_marker == MAGIC_MARKER)) return false;
  uint32_t count = ref->ref_count.load(std::memory_order_relaxed);
  while (count != 0) {
    if (ref->ref_count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void memory_decref(void* p) {
  if (!p) return;
  memheader_t* ref = header_of(p);
  TL_ASSERT(ref->magic_marker == MAGIC_MARKER);
  // Never take a count below 0: a released block is reported, not written.
  uint32_t count = ref->ref_count.load(std::memory_order_relaxed);
  for (;;) {
    if (count == 0 || ref->released != 0) {
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "double free detected: tag=%s seq=%u size=%llu, ptr=%p",
                 tag_text(ref->tag), ref->seq, (unsigned long long)ref->size, p);
      return;
    }
    if (ref->ref_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) break;
  }
  if (count >= 2) return;
  free_block(ref, p);
}

uint32_t memory_refcount(const void* p) {
  if (!p) return 0;
  memheader_t* ref = header_of(p);
  TL_ASSERT(ref->magic_marker == MAGIC_MARKER);
  return ref->ref_count.load(std::memory_order_acquire);
}

size_t memory_size(const void* p) {
  if (!p) return 0;
  memheader_t* ref = header_of(p);
  TL_ASSERT(ref->magic_marker == MAGIC_MARKER);
  return ref->size;
}

uint32_t memory_tag(const void* p) {
  if (!p) return 0;
  return header_of(p)->tag;
}

void memory_atfree(void* p, void (*function)(void*, void*), void* context) {
  if (!TL_ASSERT_MSG(p != nullptr, "ptr != nullptr")) return;
  memheader_t* ref = header_of(p);
  if (!TL_ASSERT(ref->magic_marker == MAGIC_MARKER)) return;
  if (!TL_ASSERT(ref->atfree_function == nullptr || function == nullptr)) return;
  ref->atfree_function = function;
  ref->atfree_context = context;
}

// ---- [SECTION] Leak report and statistics -------------------------------------------------------

uint32_t memory_num_leaks() {
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  uint32_t n = 0;
  for (memheader_t* h = g_mem.head; h; h = h->next)
    if ((h->flags & MEMFLAG_DoNotTrack) == 0) ++n;
  return n;
}

void memory_leakcheck() {
  // Collected under the mutex, logged outside it: logging may allocate, and a
  // block made meanwhile must not shift or repeat the report.
  struct leak_t {
    uint32_t tag;
    uint32_t seq;
    uint64_t size;
    void* ptr;
  };
  std::vector<leak_t> leaks;
  uint32_t num_leaks = 0;
  {
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    for (memheader_t* h = g_mem.head; h; h = h->next) {
      if (h->flags & MEMFLAG_DoNotTrack) continue;
      ++num_leaks;
      try {
        leaks.push_back(leak_t{h->tag, h->seq, h->size, reinterpret_cast<uint8_t*>(h) + HEADER_SIZE});
      } catch (const std::bad_alloc&) {
        // Too many to list: the count below still tells.
      }
    }
  }
  for (const leak_t& l : leaks)
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "memory leak: tag=%s seq=%u size=%llu, ptr=%p", tag_text(l.tag),
               l.seq, (unsigned long long)l.size, l.ptr);
  if (num_leaks) log_writef(LOGLEVEL_Error, LOGMODULE_General, "%u unfreed memory allocations", num_leaks);
  memstats_t s = memory_stats();
  log_writef(LOGLEVEL_Info, LOGMODULE_General, "memory usage: %.02f MB peak (%u blocks), %u allocs, %u leaks",
             double(s.peak_bytes) / 1048576.0, s.peak_blocks, s.num_allocs, num_leaks);
}

void memory_dump(const string_t& path) {
  fileinfo_t file;
  fileinfo_init(file);
  if (!fileinfo_open(file, path, FILEFLAG_Write)) return;
  FILE* f = fileinfo_fp(file);
  {
    // Plain stdio below: nothing here may allocate while the mutex is held.
    std::lock_guard<std::mutex> lock(g_mem.mutex);
    std::fputs("seq, tag, size, ptr\n", f);
    for (memheader_t* h = g_mem.head; h; h = h->next)
      std::fprintf(f, "%u, %s, %llu, %p\n", h->seq, tag_text(h->tag), (unsigned long long)h->size,
                   static_cast<void*>(reinterpret_cast<uint8_t*>(h) + HEADER_SIZE));
  }
  fileinfo_close(file);
}

memstats_t memory_stats() {
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  return memstats_t{g_mem.num_allocs, g_mem.num_blocks, g_mem.peak_blocks, g_mem.num_bytes, g_mem.peak_bytes};
}

// ---- [SECTION] Context --------------------------------------------------------------------------

void memory_context_init() {
  std::lock_guard<std::mutex> lock(g_mem.mutex);
  orphan_all();
  g_mem.num_allocs = g_mem.num_blocks = g_mem.peak_blocks = 0;
  g_mem.num_bytes = g_mem.peak_bytes = 0;
}

void memory_context_term() {
  // Blocks still live are forgotten; the report has been written.
  memory_context_init();
}

}  // namespace tl

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's __tls_get_addr hook (GCC 12) takes a dynamic TLS
// block that happens to start 16 bytes into a page for an old glibc layout and
// reads the words before it as a range; the leak check at exit then faults in
// its tracer. Mesa's driver and Qt's plugins allocate such blocks, so a GL
// test could fail now and then after passing. Dynamic TLS holds none of our
// blocks, so the leak check loses nothing by not tracking it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
