// Channels: a chain of rings, many writers, one lock-free reader.
//
// Who owns what. Writers change `ring`, `num_bytes`, `put` and the markers at
// `put` only with the state lock held. The reader owns `read_ring`, `get` and
// `red`; it reads and discards without a lock and takes the state lock only to
// wait for a record and to step from a ring to the next one. A ring is freed
// only by the reader, after it has passed the link marker at its end, or by
// close. Writers see space the reader freed through the atomic `get`; a ring
// the reader has not reached yet counts as read up to offset 0.
//
// A record becomes visible when its marker turns Ready (release); the reader
// tests the marker at `get` (acquire), so `put` is never read without the lock.
//
// [SECTION] State and rings
// [SECTION] Fitting and growing (state lock held)
// [SECTION] Open, close, attach
// [SECTION] Writing
// [SECTION] Reading
#include "tl/core/channel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "contexthooks.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(channelflag, CHANNELFLAG, TL_CHANNELFLAG_LIST, Flag)
TL_ENUM_DEFINE(channelstate, CHANNELSTATE, TL_CHANNELSTATE_LIST, Plain)

// ---- [SECTION] State and rings ------------------------------------------------------------------

namespace {

// Header in front of a ring's bytes, in the same block; 32 bytes keep the
// bytes 16-aligned.
struct channelring_t {
  uint64_t num_bytes;
  channelring_t* next;  // the ring the writers moved on to; set before the link marker
  uint64_t reserved[2];
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this) + sizeof(channelring_t); }
};
static_assert(sizeof(channelring_t) == 32, "ring header keeps the ring bytes 16-aligned");

constexpr uint64_t M = sizeof(channelmarker_t);
constexpr int64_t DEADLOCK_SECONDS = 5;
constexpr auto SPACE_POLL = std::chrono::milliseconds(100);
// Longer timed reads wait for ever (and keep steady_clock arithmetic in range).
constexpr int64_t MAX_TIMED_WAIT_USEC = int64_t(1) << 50;

std::atomic<uint32_t> g_channel_counter{0};

inline uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t(7); }
inline uint64_t round_mib(uint64_t n) { return (n + CHANNEL_MIB - 1) / CHANNEL_MIB * CHANNEL_MIB; }

inline channelmarker_t* marker_at(channelring_t* r, uint64_t offset) {
  return reinterpret_cast<channelmarker_t*>(r->bytes() + offset);
}
inline uint32_t state_load(const channelmarker_t* m) { return __atomic_load_n(&m->state, __ATOMIC_ACQUIRE); }
inline void state_store(channelmarker_t* m, uint32_t s) { __atomic_store_n(&m->state, s, __ATOMIC_RELEASE); }

inline uint32_t memflags(uint32_t channel_flags) { return channel_flags & MEMFLAG_DoNotTrack; }

channelring_t* ring_alloc(uint64_t num_bytes, uint32_t channel_flags) {
  void* block = memory_alloc(sizeof(channelring_t) + num_bytes, 16, CHANNEL_TAG, memflags(channel_flags));
  if (!block) return nullptr;
  channelring_t* r = static_cast<channelring_t*>(block);
  r->num_bytes = num_bytes;
  r->next = nullptr;
  // Every later marker is zeroed by the writer that reserves the record before it.
  std::memset(r->bytes(), 0, M);
  return r;
}

uint32_t caller_thread_number() { return tls_thread_number(); }

}  // namespace

struct channelimpl_t {
  std::atomic<bool> is_attached{false};
  uint32_t id = 0;
  std::atomic<uint32_t> attachment_id{0};
  channelring_t* ring = nullptr;  // the ring writers fill
  uint64_t num_bytes = 0;         // its size
  uint64_t red = 0;
  std::atomic<uint64_t> get{0};  // in read_ring
  std::atomic<uint64_t> put{0};  // in ring
  channelring_t* read_ring = nullptr;
  std::mutex state_mutex;
  std::mutex write_mutex;
  std::condition_variable cond;   // a record was published
  std::condition_variable space;  // the reader made room or went away
  std::atomic<uint32_t> space_waiters{0};
  uint64_t held = 0;   // bytes of the rings from read_ring to ring; state lock held
  uint64_t limit = 0;  // the most `held` may reach; 0: none
};

namespace {

// The first record the reader will meet, following links; state lock held
// (or called by the reader itself, which alone frees rings).
uint32_t front_state(channelimpl_t* impl) {
  channelring_t* r = impl->read_ring;
  uint64_t off = impl->get.load(std::memory_order_acquire);
  for (;;) {
    uint32_t s = state_load(marker_at(r, off));
    if (s != CHANNELSTATE_Link) return s;
    r = r->next;
    off = 0;
  }
}

inline bool front_is_record(uint32_t s) { return s == CHANNELSTATE_Ready || s == CHANNELSTATE_EOM; }

// ---- [SECTION] Fitting and growing (state lock held) --------------------------------------------

bool fit(channelimpl_t* impl, size_t n, void*& dst) {
  channelring_t* r = impl->ring;
  const uint64_t size = impl->num_bytes;
  const uint64_t put = impl->put.load(std::memory_order_relaxed);
  const uint64_t get = impl->read_ring == r ? impl->get.load(std::memory_order_seq_cst) : 0;
  const uint64_t need = round8(n);
  uint64_t data_offset;
  if (put < get) {
    // The free space lies between put and get.
    if (get < put + M + need + M) return false;
    data_offset = M;
  } else if (size >= put + M + need + M) {
    data_offset = M;
  } else if (get >= need + M) {
    data_offset = size - put;  // payload at offset 0, marker stays at put
  } else {
    return false;
  }
  channelmarker_t* m = marker_at(r, put);
  TL_ASSERT_MSG(state_load(m) == CHANNELSTATE_Empty, "write.state == CHANNELSTATE_Empty");
  m->size = n;
  m->data_offset = data_offset;
  m->next = data_offset + need;
  state_store(m, CHANNELSTATE_Pending);
  std::memset(marker_at(r, (put + m->next) % size), 0, M);
  dst = r->bytes() + (put + data_offset) % size;
  return true;
}

// True when the reader has taken every record the writers' ring holds.
bool drained(channelimpl_t* impl) {
  return impl->read_ring == impl->ring &&
         impl->get.load(std::memory_order_seq_cst) == impl->put.load(std::memory_order_relaxed);
}

// Moves the writers to a new ring of `size` bytes behind a link marker. The
// records in the old ring stay where they are; the reader finishes them first.
bool relink(channel_t& c, channelimpl_t* impl, uint64_t size) {
  const uint64_t old = impl->num_bytes;
  const bool logging = (c.flags & CHANNELFLAG_DisableLogging) == 0;
  if (logging && size > old)
    log_writef(LOGLEVEL_Info, LOGMODULE_General, "resizing channel[%u] (%zu to %zu)", impl->id, size_t(old),
               size_t(size));
  channelring_t* next = ring_alloc(size, c.flags);
  if (!next) {
    if (logging)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to resize channel[%u] (%zu to %zu)", impl->id, size_t(old),
                 size_t(size));
    return false;
  }
  channelring_t* r = impl->ring;
  channelmarker_t* m = marker_at(r, impl->put.load(std::memory_order_relaxed));
  TL_ASSERT_MSG(state_load(m) == CHANNELSTATE_Empty, "write.state == CHANNELSTATE_Empty");
  r->next = next;
  state_store(m, CHANNELSTATE_Link);
  impl->ring = next;
  impl->num_bytes = size;
  impl->held += size;
  impl->put.store(0, std::memory_order_relaxed);
  return true;
}

#define TL_GROWTH_LIST(X, P) X(P, Done, 0) X(P, AtMaximum, 1) X(P, AtLimit, 2) X(P, Failed, 3) X(P, Unknown, 4)
TL_ENUM_DECLARE(growth, GROWTH, TL_GROWTH_LIST)
TL_ENUM_DEFINE(growth, GROWTH, TL_GROWTH_LIST, Plain)

// Makes room for a record of n bytes that does not fit: a ring several times
// the record larger, up to the maximum. At the maximum a drained ring whose
// positions leave no room is swapped for a fresh one of the same size, so a
// record of up to MAX_MESSAGE_BYTES always fits once the reader has caught up.
// With a limit, a ring is made only as large as the limit leaves room for
// beside the rings still held, and only when that still takes the record.
growth_t make_room(channel_t& c, channelimpl_t* impl, size_t n) {
  const uint64_t old = impl->num_bytes;
  uint64_t want = std::max<uint64_t>({2 * uint64_t(n) + old, 4 * uint64_t(n), old + 1});
  uint64_t size = std::min<uint64_t>(round_mib(want), CHANNEL_MAX_BYTES);
  if (size <= old) {
    if (!drained(impl)) return GROWTH_AtMaximum;
    size = old;
  }
  if (impl->limit != 0 && impl->held + size > impl->limit) {
    const uint64_t left = impl->limit > impl->held ? impl->limit - impl->held : 0;
    size = left / CHANNEL_MIB * CHANNEL_MIB;
    if (size < round8(n) + 2 * M) return GROWTH_AtLimit;
  }
  return relink(c, impl, size) ? GROWTH_Done : GROWTH_Failed;
}

}  // namespace

// ---- [SECTION] Open, close, attach --------------------------------------------------------------

void channelcontext_init() { g_channel_counter.store(0); }
void channelcontext_term() {}

void channel_init(channel_t& c) {
  c.impl = nullptr;
  c.flags = 0;
  c.limit = 0;
}

void channel_term(channel_t& c) { TL_ASSERT_MSG(c.impl == nullptr, "obj.impl == nullptr"); }

void channel_setflags(channel_t& c, uint32_t flags) { c.flags = flags; }

void channel_setlimit(channel_t& c, size_t max_bytes) {
  const uint64_t whole = uint64_t(max_bytes) / CHANNEL_MIB * CHANNEL_MIB;
  c.limit = max_bytes == 0 ? 0 : std::max<uint64_t>(whole, CHANNEL_INITIAL_BYTES);
}

bool channel_open(channel_t& c) {
  if (c.impl) return true;
  void* block = memory_alloc(sizeof(channelimpl_t), 8, CHANNEL_TAG, memflags(c.flags));
  if (!block) return false;
  channelring_t* r = ring_alloc(CHANNEL_INITIAL_BYTES, c.flags);
  if (!r) {
    memory_decref(block);
    return false;
  }
  channelimpl_t* impl = new (block) channelimpl_t();
  impl->id = g_channel_counter.fetch_add(1);
  impl->ring = r;
  impl->read_ring = r;
  impl->num_bytes = CHANNEL_INITIAL_BYTES;
  impl->held = CHANNEL_INITIAL_BYTES;
  impl->limit = c.limit;
  c.impl = impl;
  return true;
}

void channel_close(channel_t& c) {
  channelimpl_t* impl = c.impl;
  if (!impl) return;
  if (!TL_ASSERT_MSG(!impl->is_attached.load(), "impl->is_attached == false")) {
    // A reader on another thread may be inside the ring: leave it open.
    if (impl->attachment_id.load() != caller_thread_number()) return;
  }
  channelring_t* r = impl->read_ring;
  while (r) {
    channelring_t* next = r == impl->ring ? nullptr : r->next;
    memory_decref(r);
    r = next;
  }
  impl->~channelimpl_t();
  memory_decref(impl);
  c.impl = nullptr;
}

void channel_attach(channel_t& c) {
  if (!TL_ASSERT_MSG(c.impl != nullptr, "obj.impl != nullptr")) return;
  std::lock_guard<std::mutex> lock(c.impl->state_mutex);
  c.impl->attachment_id.store(caller_thread_number());
  c.impl->is_attached.store(true, std::memory_order_release);
}

void channel_detach(channel_t& c) {
  channelimpl_t* impl = c.impl;
  if (!TL_ASSERT_MSG(impl != nullptr, "obj.impl != nullptr")) return;
  {
    std::lock_guard<std::mutex> lock(impl->state_mutex);
    impl->is_attached.store(false, std::memory_order_release);
    impl->attachment_id.store(0);
    // A record still held is not discarded: the next reader gets it again.
    impl->red = 0;
  }
  impl->space.notify_all();  // waiting writers fail now
}

bool channel_is_attached(const channel_t& c) {
  if (!c.impl) return false;
  std::lock_guard<std::mutex> lock(c.impl->state_mutex);
  return c.impl->is_attached.load();
}

size_t channel_capacity(const channel_t& c) {
  if (!c.impl) return 0;
  std::lock_guard<std::mutex> lock(c.impl->state_mutex);
  return size_t(c.impl->num_bytes);
}

size_t channel_footprint(const channel_t& c) {
  if (!c.impl) return 0;
  std::lock_guard<std::mutex> lock(c.impl->state_mutex);
  return size_t(c.impl->held);
}

bool channel_is_empty(const channel_t& c) {
  if (!c.impl) return true;
  std::lock_guard<std::mutex> lock(c.impl->state_mutex);
  return !front_is_record(front_state(c.impl));
}

bool channel_eom(const channel_t& c) {
  if (!c.impl) return false;
  std::lock_guard<std::mutex> lock(c.impl->state_mutex);
  return front_state(c.impl) == CHANNELSTATE_EOM;
}

// ---- [SECTION] Writing --------------------------------------------------------------------------

namespace {

// At the maximum size a writer on another thread waits for the reader to make
// room, holding the write lock; state lock held on entry and on return.
bool wait_for_space(channel_t& c, std::unique_lock<std::mutex>& lock, size_t n, uint32_t f, void*& dst) {
  channelimpl_t* impl = c.impl;
  impl->space_waiters.fetch_add(1, std::memory_order_seq_cst);
  timer_t timer;
  timer_init(timer);
  timer_start(timer, DEADLOCK_SECONDS, TIMEUNIT_Seconds);
  bool warned = false, ok = false;
  for (;;) {
    if (!impl->is_attached.load()) break;
    if (fit(impl, n, dst)) {
      ok = true;
      break;
    }
    growth_t g = make_room(c, impl, n);
    if (g == GROWTH_Failed) break;
    if (g == GROWTH_Done) {
      ok = fit(impl, n, dst);
      TL_ASSERT(ok);
      break;
    }
    if (!warned && !timer_is_running(timer)) {
      warned = true;
      if ((f & CHANNELFLAG_DisableLogging) == 0)
        log_writef(LOGLEVEL_Warning, LOGMODULE_General, "possible deadlock during channel[%u] write", impl->id);
    }
    impl->space.wait_for(lock, SPACE_POLL);
  }
  impl->space_waiters.fetch_sub(1, std::memory_order_seq_cst);
  return ok;
}

bool lock_record(channel_t& c, uint32_t flags, void*& dst, size_t n) {
  dst = nullptr;
  channelimpl_t* impl = c.impl;
  if (!TL_ASSERT_MSG(impl != nullptr, "obj.impl != nullptr")) return false;
  if (!TL_ASSERT_MSG((flags & CHANNELFLAG_DisableWriteLock) == 0, "(flags & CHANNELFLAG_DisableWriteLock) == 0"))
    flags &= ~uint32_t(CHANNELFLAG_DisableWriteLock);
  const uint32_t f = flags | c.flags;
  const bool logging = (f & CHANNELFLAG_DisableLogging) == 0;
  if (n > MAX_MESSAGE_BYTES) {
    if (logging)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to lock channel[%u]: %zu bytes exceed the maximum (%zu)",
                 impl->id, n, MAX_MESSAGE_BYTES);
    return false;
  }
  // No ring within the limit could ever take it: nobody waits for that.
  if (impl->limit != 0 && round8(n) + 2 * M > impl->limit) {
    if (logging)
      log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to lock channel[%u]: %zu bytes exceed its limit (%zu)",
                 impl->id, n, size_t(impl->limit));
    return false;
  }
  const bool write_lock = (c.flags & CHANNELFLAG_DisableWriteLock) == 0;
  if (write_lock) {
    if (f & CHANNELFLAG_DoNotCompete) {
      if (!impl->write_mutex.try_lock()) return false;
    } else {
      impl->write_mutex.lock();
    }
  }
  std::unique_lock<std::mutex> lock(impl->state_mutex);
  bool ok = false;
  if (impl->is_attached.load()) {
    ok = fit(impl, n, dst);
    if (!ok) {
      const bool own = impl->attachment_id.load() == caller_thread_number();
      if (own || (f & CHANNELFLAG_DoNotWait) == 0) {
        growth_t g = make_room(c, impl, n);
        if (g == GROWTH_Done) {
          ok = fit(impl, n, dst);
          if (!ok && logging)
            log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to lock channel[%u] after resize (to %zu)", impl->id,
                       size_t(impl->num_bytes));
          TL_ASSERT(ok);
        } else if ((g == GROWTH_AtMaximum || g == GROWTH_AtLimit) && own) {
          // The reader cannot wait for itself.
          if (logging)
            log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to lock channel[%u]: full at its %s (%zu)", impl->id,
                       g == GROWTH_AtLimit ? "limit" : "maximum",
                       size_t(g == GROWTH_AtLimit ? impl->limit : impl->num_bytes));
        } else if (g == GROWTH_AtMaximum || g == GROWTH_AtLimit) {
          ok = wait_for_space(c, lock, n, f, dst);
        }
      }
    }
  }
  if (ok) {
    lock.release();  // held until channel_unlock
    return true;
  }
  lock.unlock();
  if (write_lock) impl->write_mutex.unlock();
  return false;
}

void publish(channel_t& c, uint32_t state) {
  channelimpl_t* impl = c.impl;
  if (!TL_ASSERT_MSG(impl != nullptr, "obj.impl != nullptr")) return;
  channelmarker_t* m = marker_at(impl->ring, impl->put.load(std::memory_order_relaxed));
  // Without a reserved record the caller holds no locks: leave them alone.
  if (!TL_ASSERT_MSG(state_load(m) == CHANNELSTATE_Pending, "write.state == CHANNELSTATE_Pending")) return;
  TL_ASSERT_MSG(impl->is_attached.load(), "impl.is_attached");
  state_store(m, state);
  impl->put.store((impl->put.load(std::memory_order_relaxed) + m->next) % impl->num_bytes, std::memory_order_release);
  impl->cond.notify_one();
  impl->state_mutex.unlock();
  if ((c.flags & CHANNELFLAG_DisableWriteLock) == 0) impl->write_mutex.unlock();
}

}  // namespace

bool channel_lock(channel_t& c, uint32_t flags, void*& dst, size_t n) {
  dst = nullptr;
  // The end-of-messages marker is the only empty record.
  if (!TL_ASSERT(n > 0)) return false;
  return lock_record(c, flags, dst, n);
}

void channel_unlock(channel_t& c) { publish(c, CHANNELSTATE_Ready); }

bool channel_write(channel_t& c, uint32_t flags, const void* src, size_t n) {
  void* dst = nullptr;
  if (!channel_lock(c, flags, dst, n)) return false;
  std::memcpy(dst, src, n);
  channel_unlock(c);
  return true;
}

bool channel_writeeom(channel_t& c) {
  void* dst = nullptr;
  if (!lock_record(c, 0, dst, 0)) return false;
  publish(c, CHANNELSTATE_EOM);
  return true;
}

// ---- [SECTION] Reading --------------------------------------------------------------------------

namespace {

bool check_reader(const channel_t& c) {
  if (!TL_ASSERT_MSG(c.impl != nullptr, "obj.impl != nullptr")) return false;
  if (!TL_ASSERT_MSG(c.impl->is_attached.load(std::memory_order_acquire), "impl.is_attached")) return false;
  return TL_ASSERT_MSG(c.impl->attachment_id.load() == caller_thread_number(), "impl.attachment_id == get_tls().id");
}

// Steps into the next ring and frees the one behind the reader.
void follow_link(channelimpl_t* impl) {
  channelring_t* old = impl->read_ring;
  {
    std::lock_guard<std::mutex> lock(impl->state_mutex);
    impl->read_ring = old->next;
    impl->get.store(0, std::memory_order_seq_cst);
    impl->held -= old->num_bytes;
  }
  memory_decref(old);
}

bool read_front(channelimpl_t* impl, const void*& ptr, size_t& n) {
  for (;;) {
    channelring_t* r = impl->read_ring;
    uint64_t get = impl->get.load(std::memory_order_relaxed);
    channelmarker_t* m = marker_at(r, get);
    uint32_t s = state_load(m);
    if (s == CHANNELSTATE_Link) {
      follow_link(impl);
      continue;
    }
    if (s != CHANNELSTATE_Ready) return false;  // empty, being written, or end of messages
    ptr = r->bytes() + (get + m->data_offset) % r->num_bytes;
    n = size_t(m->size);
    impl->red = m->size;
    return true;
  }
}

}  // namespace

bool channel_read(channel_t& c, const void*& ptr, size_t& n) {
  ptr = nullptr;
  n = 0;
  if (!check_reader(c)) return false;
  if (!TL_ASSERT_MSG(c.impl->red == 0, "impl.red == 0")) return false;
  return read_front(c.impl, ptr, n);
}

bool channel_read(channel_t& c, const void*& ptr, size_t& n, int64_t timeout, timeunit_t unit) {
  ptr = nullptr;
  n = 0;
  if (!check_reader(c)) return false;
  channelimpl_t* impl = c.impl;
  if (!TL_ASSERT_MSG(impl->red == 0, "impl.red == 0")) return false;
  if (read_front(impl, ptr, n)) return true;
  int64_t usec = time_convert_units(timeout, unit, TIMEUNIT_Microseconds);
  if (usec <= 0) return false;
  {
    std::unique_lock<std::mutex> lock(impl->state_mutex);
    auto ready = [impl] { return front_is_record(front_state(impl)); };
    if (usec >= MAX_TIMED_WAIT_USEC)
      impl->cond.wait(lock, ready);
    else
      impl->cond.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::microseconds(usec), ready);
  }
  return read_front(impl, ptr, n);
}

void channel_discard(channel_t& c) {
  if (!check_reader(c)) return;
  channelimpl_t* impl = c.impl;
  if (!TL_ASSERT_MSG(impl->red != 0, "impl.red != 0")) return;
  channelring_t* r = impl->read_ring;
  uint64_t get = impl->get.load(std::memory_order_relaxed);
  channelmarker_t* m = marker_at(r, get);
  if (!TL_ASSERT_MSG(state_load(m) == CHANNELSTATE_Ready, "read.state == CHANNELSTATE_Ready")) return;
  impl->red = 0;
  impl->get.store((get + m->next) % r->num_bytes, std::memory_order_seq_cst);
  if (impl->space_waiters.load(std::memory_order_seq_cst) > 0) {
    { std::lock_guard<std::mutex> lock(impl->state_mutex); }
    impl->space.notify_all();
  }
}

bool channel_take_eom(channel_t& c) {
  if (!check_reader(c)) return false;
  channelimpl_t* impl = c.impl;
  if (!TL_ASSERT_MSG(impl->red == 0, "impl.red == 0")) return false;
  for (;;) {
    channelring_t* r = impl->read_ring;
    const uint64_t get = impl->get.load(std::memory_order_relaxed);
    channelmarker_t* m = marker_at(r, get);
    const uint32_t s = state_load(m);
    if (s == CHANNELSTATE_Link) {
      follow_link(impl);
      continue;
    }
    if (s != CHANNELSTATE_EOM) return false;
    impl->get.store((get + m->next) % r->num_bytes, std::memory_order_seq_cst);
    if (impl->space_waiters.load(std::memory_order_seq_cst) > 0) {
      { std::lock_guard<std::mutex> lock(impl->state_mutex); }
      impl->space.notify_all();
    }
    return true;
  }
}

}  // namespace tl
