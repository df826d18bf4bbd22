// Shared resources, their cache and pin table; the file handle is in
// fileresource.cpp.
//
// Registry. The name table holds no reference: a name is listed while its
// resource lives, and the resource's release (the allocator's at-free
// callback, run once the count has reached 0) takes the name out. Between the
// two the resource is dying but still listed, so resolve takes its reference
// with memory_try_incref under the registry mutex and treats a dying resource
// as absent: a fresh one takes its place in the table, and the release removes
// the name only while the table still points at its own resource.
//
// Slots. ref_count counts holders (handles whose bit is set, pins, the cache);
// num_acquired counts readers inside acquire...release. The last holder to
// let go either caches the object or frees it. Objects are freed after the
// slot mutex is released.
//
// Locks. A slot being cached takes the cache mutex under its slot mutex; the
// cache takes slot mutexes of cached slots only, and a slot being cached is in
// no list, so the two never wait on each other. Entries leaving the cache are
// taken out of the lists under the cache mutex and let go of after it.
// Pinning takes slot mutexes under the pin mutex. The tl.resource_cache holder
// is read under the cache mutex.
//
// Pins. A pin entry keeps the slot mask of the handle that pinned and a
// generation that is also in the token, so a token that was used once, or a
// forged one, cannot take over an entry pinned later under the same index.
//
// [SECTION] Records
// [SECTION] Slots and the registry
// [SECTION] Cache
// [SECTION] Handles
// [SECTION] Pins
// [SECTION] Context
// [SECTION] Source stamps
#include "tl/core/resource.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "tl/core/array.h"
#include "tl/core/config.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/hashtable.h"
#include "tl/core/log.h"
#include "tl/core/scratch.h"

namespace tl {

TL_ENUM_DEFINE(resourceslot, RESOURCESLOT, TL_RESOURCESLOT_LIST, Plain)

// ---- [SECTION] Records --------------------------------------------------------------------------

struct resourceslotimpl_t {
  std::mutex mutex;
  std::condition_variable cond;
  bool is_locked;
  bool is_cached;
  uint32_t num_acquired;
  uint32_t ref_count;
  void* data;
  int64_t timestamp;
  version_t version;
  resourcefree_t atfree_function;
  void* atfree_userctx;
};

struct resourceimpl_t {
  string_t name;
  resourceslotimpl_t slots[RESOURCE_NUM_SLOTS];
};

// The name table is keyed by the resource's name.
inline const string_t& key_of(const resourceimpl_t& r) { return r.name; }

namespace {

struct pinentry_t {
  resourceimpl_t* impl;  // null while free
  uint32_t mask;         // the slots the pin holds
  uint32_t generation;   // high half of the entry's token
};

// One resource leaving a slot's cache list.
struct cacheexit_t {
  resourceimpl_t* impl;
  unsigned slot;
};

// An object taken out of an emptied slot, freed once no mutex is held.
struct pendingfree_t {
  void* data;
  resourcefree_t function;
  void* userctx;
};

struct resourcecontext_t {
  std::mutex registry_mutex;
  std::mutex cache_mutex;
  std::mutex pin_mutex;
  std::atomic<bool> cache_enabled{false};
  std::atomic<int64_t> cache_limit{0};
  // Guarded by the cache mutex.
  bool cache_active = false;
  config_t config;
  array_t<resourceimpl_t*> cache[RESOURCE_NUM_SLOTS];  // oldest first
  // Guarded by the pin mutex.
  bool pin_active = false;
  uint32_t pin_generation = 0;
  array_t<pinentry_t> pinned;  // entry 0 is a permanent empty placeholder
  // Guarded by the registry mutex.
  bool registry_active = false;
  hashtable_t<resourceimpl_t*> table;
};
resourcecontext_t g_res;

const string_t k_no_name = TL_STATIC_STRING("");
const string_t k_cache_key = TL_STATIC_STRING("tl.resource_cache");
const string_t k_cache_default = TL_STATIC_STRING("5");

// ---- [SECTION] Slots and the registry -----------------------------------------------------------

inline bool slot_ok(resourceslot_t slot) {
  return TL_ASSERT_MSG(resourceslot_is_valid(slot) && unsigned(slot) < RESOURCE_NUM_SLOTS,
                       "resourceslot_is_valid(slot)");
}

inline const char* slot_name(unsigned i) { return string_cstr(resourceslot_to_str(resourceslot_t(i))); }

// Empties a slot whose mutex the caller holds; the caller frees the result
// once the mutex is released.
pendingfree_t slot_empty(resourceslotimpl_t& s) {
  pendingfree_t p{s.data, s.atfree_function, s.atfree_userctx};
  s.is_locked = false;
  s.is_cached = false;
  s.num_acquired = 0;
  s.ref_count = 0;
  s.data = nullptr;
  s.timestamp = 0;
  version_clear(s.version);
  s.atfree_function = nullptr;
  s.atfree_userctx = nullptr;
  return p;
}

void pending_run(const pendingfree_t& p) {
  if (p.data && p.function) p.function(p.data, p.userctx);
}

// The at-free callback of every resource: its last reference is gone.
void resource_atrelease(void* ptr, void*) {
  resourceimpl_t* impl = static_cast<resourceimpl_t*>(ptr);
  for (auto& s : impl->slots) {
    TL_ASSERT_MSG(s.is_locked == false, "islot.is_locked == false");
    TL_ASSERT_MSG(s.is_cached == false, "islot.is_cached == false");
    TL_ASSERT_MSG(s.ref_count == 0, "islot.ref_count == 0");
    TL_ASSERT_MSG(s.num_acquired == 0, "islot.num_acquired == 0");
    pending_run(slot_empty(s));
    s.cond.~condition_variable();
    s.mutex.~mutex();
  }
  {
    std::lock_guard<std::mutex> lock(g_res.registry_mutex);
    resourceimpl_t** entry = nullptr;
    // A fresh resource of the same name may already stand in this one's place.
    if (g_res.registry_active && hashtable_find(g_res.table, impl->name, entry) && *entry == impl)
      hashtable_remove(g_res.table, impl->name);
  }
  string_term(impl->name);
}

void resource_destroy(resourceimpl_t* impl) {
  string_term(impl->name);
  for (auto& s : impl->slots) {
    s.cond.~condition_variable();
    s.mutex.~mutex();
  }
}

// A new resource: zeroed, nine mutexes and conditions, a copy of the name.
resourceimpl_t* resource_make(const string_t& name) {
  void* p = memory_alloc(sizeof(resourceimpl_t), alignof(resourceimpl_t), RESOURCE_TAG, MEMFLAG_ZeroClear);
  if (!p) return nullptr;
  resourceimpl_t* impl = static_cast<resourceimpl_t*>(p);
  for (auto& s : impl->slots) {
    new (&s.mutex) std::mutex();
    new (&s.cond) std::condition_variable();
    version_init(s.version);
  }
  string_init(impl->name);
  string_set(impl->name, name);
  if (string_ne(impl->name, name)) {  // the copy could not be allocated
    resource_destroy(impl);
    memory_decref(impl);
    return nullptr;
  }
  return impl;
}

// ---- [SECTION] Cache ----------------------------------------------------------------------------

// Re-reads the cache limit when the setting changed; cache mutex held. A
// count outside 0..RESOURCE_CACHE_MAX is clamped (a negative one, compared
// unsigned, or a huge one would keep every released object for ever) and the
// clamp is logged. Text that is not a number gives 0.
void cache_refresh_limit_locked() {
  if (!config_is_valid(g_res.config) || !config_is_stale(g_res.config)) return;
  const string_t& value = config_value(g_res.config);
  const long long n = std::strtoll(string_cstr(value), nullptr, 10);
  const int64_t limit = n < 0 ? 0 : n > RESOURCE_CACHE_MAX ? RESOURCE_CACHE_MAX : int64_t(n);
  if (limit != n)
    log_writef(LOGLEVEL_Warning, LOGMODULE_General, "resource cache limit out of range, using %lld: %s",
               (long long)limit, TL_LOG_TEXT(value));
  g_res.cache_limit.store(limit);
}

// Offers a slot that lost its last holder to the cache; its mutex is held.
void cache_insert(resourceimpl_t* impl, unsigned i) {
  resourceslotimpl_t& s = impl->slots[i];
  std::lock_guard<std::mutex> lock(g_res.cache_mutex);
  if (!g_res.cache_active) return;
  cache_refresh_limit_locked();
  if (!g_res.cache_enabled.load() || g_res.cache_limit.load() <= 0) return;
  if (!array_append(g_res.cache[i], impl)) return;
  memory_incref(impl);  // the handle letting go still holds one
  s.ref_count = 1;
  s.is_cached = true;
  if (i != RESOURCESLOT_Reserved0)
    log_writef(LOGLEVEL_Verbose, LOGMODULE_General, "%s cached: %s", slot_name(i), string_cstr(impl->name));
}

// Drops the cache's hold on a slot whose resource has left that slot's list.
void cache_take_out(resourceimpl_t* impl, unsigned i) {
  resourceslotimpl_t& s = impl->slots[i];
  pendingfree_t p{};
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    bool counted = TL_ASSERT_MSG(s.ref_count > 0, "islot.ref_count > 0");
    bool cached = TL_ASSERT_MSG(s.is_cached, "islot.is_cached");
    s.is_cached = false;
    if (counted && cached && --s.ref_count == 0 && s.num_acquired == 0 &&
        TL_ASSERT_MSG(s.is_locked == false, "islot.is_locked == false"))
      p = slot_empty(s);
  }
  pending_run(p);
  memory_decref(impl);
}

// Moves the oldest entries of every list beyond `keep` to `out`; cache mutex
// held. An entry that cannot be moved is taken out here.
void cache_trim_locked(uint64_t keep, bool log, array_t<cacheexit_t>& out) {
  for (unsigned i = 0; i < RESOURCE_NUM_SLOTS; ++i) {
    array_t<resourceimpl_t*>& list = g_res.cache[i];
    uint64_t n = array_size(list);
    if (n <= keep) continue;
    uint64_t drop = n - keep;
    for (uint64_t k = 0; k < drop; ++k) {
      resourceimpl_t* impl = array_get(list, k);
      if (log && i != RESOURCESLOT_Reserved0)
        log_writef(LOGLEVEL_Verbose, LOGMODULE_General, "%s purged: %s", slot_name(i), string_cstr(impl->name));
      if (!array_append(out, cacheexit_t{impl, i})) cache_take_out(impl, i);
    }
    if (drop == n) {
      array_clear(list);
    } else {
      for (uint64_t k = 0; k < drop; ++k) array_remove(list, 0);
    }
  }
}

// Shrinks every list to `keep` entries (all of them when keep is 0 or the
// cache is off).
void cache_trim(bool to_limit, bool log) {
  array_scope<cacheexit_t> out;
  {
    std::lock_guard<std::mutex> lock(g_res.cache_mutex);
    if (g_res.cache_active) {
      int64_t limit = to_limit ? g_res.cache_limit.load() : 0;
      cache_trim_locked(limit > 0 ? uint64_t(limit) : 0, log, out);
    }
  }
  for (const cacheexit_t& e : out.get()) cache_take_out(e.impl, e.slot);
}

}  // namespace

// ---- [SECTION] Handles --------------------------------------------------------------------------

void resource_init(resource_t& h) {
  h.impl = nullptr;
  h.mask = 0;
}

void resource_term(resource_t& h) { resource_clear(h); }

bool resource_is_valid(const resource_t& h) { return h.impl != nullptr; }

bool resource_resolve(resource_t& h, const string_t& name) {
  resource_clear(h);  // before the registry mutex: the release of the old resource takes it
  if (string_is_empty(name)) return false;

  resourceimpl_t* impl = nullptr;
  resourceimpl_t* failed = nullptr;
  bool active = true;
  {
    std::lock_guard<std::mutex> lock(g_res.registry_mutex);
    resourceimpl_t** entry = nullptr;
    if (!g_res.registry_active) {
      active = false;
    } else if (hashtable_find(g_res.table, name, entry) && memory_try_incref(*entry)) {
      impl = *entry;
    } else if ((impl = resource_make(name)) != nullptr) {
      bool stored = true;
      if (entry)
        *entry = impl;  // the listed resource is dying: same key, so the bucket stays sorted
      else
        stored = hashtable_insert(g_res.table, impl);
      if (stored) {
        memory_atfree(impl, resource_atrelease, nullptr);
      } else {
        failed = impl;
        impl = nullptr;
      }
    }
  }
  if (!active) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "resource %s: the runtime is not initialised", string_cstr(name));
    return false;
  }
  if (failed) {
    // Never listed and no release callback: torn down here, outside the mutex.
    resource_destroy(failed);
    memory_decref(failed);
  }
  if (!impl) return false;
  h.impl = impl;
  h.mask = 0;
  return true;
}

bool resource_alloc(resource_t& h) {
  scratch_t name;
  string_setuuid(name.str);
  return resource_resolve(h, name.str);
}

void resource_set(resource_t& dst, const resource_t& src) {
  resourceimpl_t* impl = src.impl;
  if (impl) memory_incref(impl);  // first: dst and src may be the same handle
  resource_clear(dst);
  dst.impl = impl;
  dst.mask = 0;
}

const string_t& resource_name(const resource_t& h) { return h.impl ? h.impl->name : k_no_name; }

bool resource_acquire(resource_t& h, resourceslot_t slot, const void*& data, int64_t& timestamp, version_t& version) {
  data = nullptr;
  timestamp = 0;
  version_clear(version);
  if (!slot_ok(slot) || !h.impl) return false;
  resourceslotimpl_t& s = h.impl->slots[slot];
  std::unique_lock<std::mutex> lock(s.mutex);
  s.cond.wait(lock, [&] { return !s.is_locked; });
  s.num_acquired += 1;
  data = s.data;
  timestamp = s.timestamp;
  version_set(version, s.version);
  uint32_t bit = 1u << slot;
  if (!(h.mask & bit)) {
    s.ref_count += 1;
    h.mask |= bit;
  }
  return true;
}

void resource_release(resource_t& h, resourceslot_t slot) {
  if (!slot_ok(slot)) return;
  if (!TL_ASSERT_MSG(h.impl != nullptr, "obj.impl != nullptr")) return;
  resourceslotimpl_t& s = h.impl->slots[slot];
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    TL_ASSERT_MSG(s.is_locked == false, "islot.is_locked == false");
    if (!TL_ASSERT_MSG(s.num_acquired > 0, "islot.num_acquired > 0")) return;
    s.num_acquired -= 1;
  }
  // Every waiter re-checks: a writer may now get in, and readers never wait on readers.
  s.cond.notify_all();
}

bool resource_lock(resource_t& h, resourceslot_t slot, void*& data, int64_t& timestamp, version_t& version) {
  data = nullptr;
  timestamp = 0;
  version_clear(version);
  if (!slot_ok(slot) || !h.impl) return false;
  resourceslotimpl_t& s = h.impl->slots[slot];
  std::unique_lock<std::mutex> lock(s.mutex);
  s.cond.wait(lock, [&] { return !s.is_locked && s.num_acquired == 0; });
  s.is_locked = true;
  data = s.data;
  timestamp = s.timestamp;
  version_set(version, s.version);
  uint32_t bit = 1u << slot;
  if (!(h.mask & bit)) {
    s.ref_count += 1;
    h.mask |= bit;
  }
  return true;
}

void resource_unlock(resource_t& h, resourceslot_t slot, void* data, int64_t timestamp, const version_t& version,
                     resourcefree_t function, void* userctx) {
  if (!slot_ok(slot)) return;
  if (!TL_ASSERT_MSG(h.impl != nullptr, "obj.impl != nullptr")) return;
  TL_ASSERT_MSG(function != nullptr || userctx == nullptr, "function != nullptr || userctx == nullptr");
  resourceslotimpl_t& s = h.impl->slots[slot];
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Storing into a slot nobody locked would change an object under its readers.
    if (!TL_ASSERT_MSG(s.is_locked, "islot.is_locked")) return;
    TL_ASSERT_MSG(s.num_acquired == 0, "islot.num_acquired == 0");
    TL_ASSERT_MSG(s.data == nullptr || s.atfree_function == function,
                  "islot.data == nullptr || islot.atfree_function == function");
    TL_ASSERT_MSG(s.data == nullptr || s.atfree_userctx == userctx,
                  "islot.data == nullptr || islot.atfree_userctx == userctx");
    s.is_locked = false;
    s.data = data;
    s.timestamp = timestamp;
    version_set(s.version, version);
    s.atfree_function = data ? function : nullptr;
    s.atfree_userctx = data ? userctx : nullptr;
  }
  // Readers waiting for the writer all get in at once.
  s.cond.notify_all();
}

void resource_clear(resource_t& h) {
  resourceimpl_t* impl = h.impl;
  uint32_t mask = h.mask;
  h.impl = nullptr;
  h.mask = 0;
  if (!impl) return;
  for (unsigned i = 0; i < RESOURCE_NUM_SLOTS; ++i) {
    if (!(mask & (1u << i))) continue;
    resourceslotimpl_t& s = impl->slots[i];
    pendingfree_t p{};
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (TL_ASSERT_MSG(s.ref_count > 0, "islot.ref_count > 0") && --s.ref_count == 0) {
        if (!s.is_cached && s.data && !s.is_locked) cache_insert(impl, i);
        if (!s.is_cached && s.num_acquired == 0 && TL_ASSERT_MSG(s.is_locked == false, "islot.is_locked == false"))
          p = slot_empty(s);
      }
    }
    pending_run(p);
  }
  memory_decref(impl);
  cache_trim(true, true);
}

// ---- [SECTION] Pins -----------------------------------------------------------------------------

uint64_t resource_pin(const resource_t& h) {
  if (!h.impl) return 0;
  std::lock_guard<std::mutex> lock(g_res.pin_mutex);
  if (!g_res.pin_active) return 0;
  if (array_is_empty(g_res.pinned) && !array_append(g_res.pinned, pinentry_t{nullptr, 0, 0})) return 0;
  uint64_t index = array_size(g_res.pinned);
  if (index >= (uint64_t(1) << 32)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "failed to pin resource");
    return 0;
  }
  uint32_t generation = ++g_res.pin_generation;
  if (generation == 0) generation = ++g_res.pin_generation;
  if (!array_append(g_res.pinned, pinentry_t{h.impl, h.mask, generation})) return 0;
  memory_incref(h.impl);
  for (unsigned i = 0; i < RESOURCE_NUM_SLOTS; ++i) {
    if (!(h.mask & (1u << i))) continue;
    resourceslotimpl_t& s = h.impl->slots[i];
    std::lock_guard<std::mutex> slot_lock(s.mutex);
    s.ref_count += 1;
  }
  return index | (uint64_t(generation) << 32);
}

bool resource_unpin(resource_t& h, uint64_t token) {
  resource_clear(h);
  if (token == 0) return false;
  uint64_t index = token & 0xFFFFFFFFu;
  uint32_t generation = uint32_t(token >> 32);
  std::lock_guard<std::mutex> lock(g_res.pin_mutex);
  if (!g_res.pin_active) return false;
  if (!TL_ASSERT_MSG(index < array_size(g_res.pinned), "id < array_size(ctx.pinned)")) return false;
  pinentry_t& e = array_get(g_res.pinned, index);
  if (!TL_ASSERT_MSG(e.impl != nullptr, "impl != nullptr")) return false;
  if (!TL_ASSERT_MSG(e.generation == generation, "pin generation == token generation")) return false;
  h.impl = e.impl;  // the pin's references pass to the handle
  h.mask = e.mask;
  e = pinentry_t{nullptr, 0, 0};
  if (TL_ASSERT_MSG(array_size(g_res.pinned) >= 2, "array_size(ctx.pinned) >= 2")) {
    while (array_size(g_res.pinned) >= 2 && array_get(g_res.pinned, array_size(g_res.pinned) - 1).impl == nullptr)
      array_remove(g_res.pinned, array_size(g_res.pinned) - 1);
  }
  return true;
}

uint32_t resource_num_pins() {
  std::lock_guard<std::mutex> lock(g_res.pin_mutex);
  uint32_t count = 0;
  for (uint64_t i = 0; i < array_size(g_res.pinned); ++i)
    if (array_get(g_res.pinned, i).impl != nullptr) ++count;
  return count;
}

void clear_resource_cache() { cache_trim(false, true); }

void disable_resource_cache() {
  g_res.cache_enabled.store(false);
  clear_resource_cache();
}

// ---- [SECTION] Context --------------------------------------------------------------------------

void resource_context_init() {
  {
    std::lock_guard<std::mutex> lock(g_res.registry_mutex);
    if (g_res.registry_active) return;
    hashtable_init(g_res.table);
    g_res.registry_active = true;
  }
  {
    std::lock_guard<std::mutex> lock(g_res.pin_mutex);
    array_init(g_res.pinned);
    g_res.pin_generation = 0;
    g_res.pin_active = true;
  }
  std::lock_guard<std::mutex> lock(g_res.cache_mutex);
  for (auto& list : g_res.cache) array_init(list);
  config_init(g_res.config);
  config_register(g_res.config, k_cache_key, k_cache_default);
  g_res.cache_enabled.store(true);
  g_res.cache_limit.store(5);
  g_res.cache_active = true;
}

void resource_context_term() {
  array_scope<pinentry_t> pins;
  {
    std::lock_guard<std::mutex> lock(g_res.pin_mutex);
    if (!g_res.pin_active) return;
    uint64_t n = array_size(g_res.pinned);
    if (n > 1) log_writef(LOGLEVEL_Error, LOGMODULE_General, "%u pinned resources", unsigned(n - 1));
    pins.get() = g_res.pinned;  // moved by byte copy
    array_init(g_res.pinned);
    g_res.pin_active = false;
  }
  // Pins nobody took over are let go of, their objects freed at once.
  g_res.cache_enabled.store(false);
  for (const pinentry_t& e : pins.get()) {
    if (!e.impl) continue;
    resource_t h{e.impl, e.mask};
    resource_clear(h);
  }

  array_scope<cacheexit_t> out;
  {
    std::lock_guard<std::mutex> lock(g_res.cache_mutex);
    cache_trim_locked(0, false, out);
    for (auto& list : g_res.cache) array_term(list);
    g_res.cache_active = false;
  }
  for (const cacheexit_t& e : out.get()) cache_take_out(e.impl, e.slot);
  config_term(g_res.config);

  // Resources still held by handles stay alive; their release finds the registry gone.
  std::lock_guard<std::mutex> lock(g_res.registry_mutex);
  hashtable_term(g_res.table);
  g_res.registry_active = false;
}

// ---- [SECTION] Source stamps --------------------------------------------------------------------

bool filestamp_query(filestamp_t& stamp, const string_t& path) {
  stamp = filestamp_t{0, 0};
  if (string_is_empty(path)) return false;
  struct stat st;
  if (::stat(string_cstr(path), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.timestamp = filesys_time_ns(st.st_mtim);
  stamp.num_bytes = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  return true;
}

}  // namespace tl
