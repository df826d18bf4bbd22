// Records and the registry of their names.
//
// The registry holds no reference: a name is in the table while its record is
// alive, and the record's release (the tracked allocator's at-free callback,
// run once the count has reached 0) takes the name out. Between the count
// reaching 0 and that removal the record is dying but still listed, so a
// look-up takes its reference with memory_try_incref under the registry mutex
// and treats a dying record as absent: it makes a fresh record and puts it in
// the dying one's place. The release removes the name only while the table
// still points at its own record.
#include "tl/core/record.h"

#include <mutex>
#include <new>

#include "tl/core/debug.h"
#include "tl/core/hashtable.h"
#include "tl/core/log.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(recordslot, RECORDSLOT, TL_RECORDSLOT_LIST, Plain)

struct recordslotimpl_t {
  std::mutex mutex;  // guards the fields below except the stamp, which is atomic
  version_t version;
  void* data;
  recordfree_t atfree_function;
  void* atfree_userctx;
};

struct recordimpl_t {
  string_t name;
  recordslotimpl_t slots[RECORD_NUM_SLOTS];
};

// The table is keyed by the record's name.
inline const string_t& key_of(const recordimpl_t& r) { return r.name; }

namespace {

struct recordcontext_t {
  std::mutex mutex;
  bool active = false;
  hashtable_t<recordimpl_t*> table;
};
recordcontext_t g_rec;

const string_t k_empty = TL_STATIC_STRING("");

inline recordslotimpl_t& slot_of(const record_t& r) { return r.impl->slots[r.slot]; }

void record_destroy(recordimpl_t* impl) {
  string_term(impl->name);
  for (auto& s : impl->slots) s.mutex.~mutex();
}

// The at-free callback of every record: its last reference is gone.
void record_release(void* p, void*) {
  recordimpl_t* impl = static_cast<recordimpl_t*>(p);
  for (auto& s : impl->slots) {
    version_clear(s.version);
    if (s.atfree_function && TL_ASSERT_MSG(s.data != nullptr, "islot.data != nullptr"))
      s.atfree_function(s.data, s.atfree_userctx);
  }
  {
    std::lock_guard<std::mutex> lock(g_rec.mutex);
    recordimpl_t** entry = nullptr;
    // A fresh record of the same name may already stand in this one's place.
    if (g_rec.active && hashtable_find(g_rec.table, impl->name, entry) && *entry == impl)
      hashtable_remove(g_rec.table, impl->name);
  }
  record_destroy(impl);
}

// A new record: zeroed, eight mutexes, a copy of the name, fresh slot stamps.
recordimpl_t* record_make(const string_t& name) {
  void* p = memory_alloc(sizeof(recordimpl_t), alignof(recordimpl_t), RECORD_TAG, MEMFLAG_ZeroClear);
  if (!p) return nullptr;
  recordimpl_t* impl = static_cast<recordimpl_t*>(p);
  for (auto& s : impl->slots) {
    new (&s.mutex) std::mutex();
    version_init(s.version);
    version_alloc(s.version);
  }
  string_init(impl->name);
  string_set(impl->name, name);
  if (string_ne(impl->name, name)) {  // the copy could not be allocated
    record_destroy(impl);
    memory_decref(impl);
    return nullptr;
  }
  return impl;
}

}  // namespace

void record_init(record_t& r) {
  r.impl = nullptr;
  r.slot = RECORDSLOT_Unknown;
  version_init(r.version);
}

void record_term(record_t& r) {
  recordimpl_t* impl = r.impl;
  r.impl = nullptr;
  r.slot = RECORDSLOT_Unknown;
  version_clear(r.version);
  if (impl) memory_decref(impl);
}

bool record_resolve(record_t& r, recordslot_t slot, const string_t& name) {
  bool slot_ok = TL_ASSERT(recordslot_is_valid(slot));
  record_term(r);  // before the registry mutex: the release of the old record takes it
  if (!slot_ok || string_is_empty(name)) return false;

  recordimpl_t* impl = nullptr;
  recordimpl_t* failed = nullptr;
  bool active = true;
  {
    std::lock_guard<std::mutex> lock(g_rec.mutex);
    recordimpl_t** entry = nullptr;
    if (!g_rec.active) {
      active = false;
    } else if (hashtable_find(g_rec.table, name, entry) && memory_try_incref(*entry)) {
      impl = *entry;
    } else if ((impl = record_make(name)) != nullptr) {
      bool stored = true;
      if (entry)
        *entry = impl;  // the listed record is dying: same key, so the bucket stays sorted
      else
        stored = hashtable_insert(g_rec.table, impl);
      if (stored) {
        memory_atfree(impl, record_release, nullptr);
      } else {
        failed = impl;
        impl = nullptr;
      }
    }
  }
  if (!active) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "record %s: the runtime is not initialised", string_cstr(name));
    return false;
  }
  if (failed) {
    // Never listed and no release callback: torn down here, outside the mutex.
    record_destroy(failed);
    memory_decref(failed);
  }
  if (!impl) return false;
  r.impl = impl;
  r.slot = slot;
  version_clear(r.version);
  return true;
}

bool record_is_valid(const record_t& r) { return r.impl != nullptr; }

const string_t& record_key(const record_t& r) {
  if (!TL_ASSERT_MSG(record_is_valid(r), "record_is_valid(obj)")) return k_empty;
  return r.impl->name;
}

bool record_is_stale(const record_t& r) {
  if (!TL_ASSERT_MSG(record_is_valid(r), "record_is_valid(obj)")) return false;
  return version_ne(slot_of(r).version, r.version);
}

bool record_lock(record_t& r, void*& data) {
  data = nullptr;
  if (!TL_ASSERT_MSG(record_is_valid(r), "record_is_valid(obj)")) return false;
  recordslotimpl_t& s = slot_of(r);
  s.mutex.lock();
  data = s.data;
  return true;
}

void record_unlock(record_t& r, void* data, recordfree_t function, void* userctx, bool force) {
  if (!TL_ASSERT_MSG(record_is_valid(r), "record_is_valid(obj)")) return;
  TL_ASSERT(function != nullptr || userctx == nullptr);
  recordslotimpl_t& s = slot_of(r);
  bool same = data == s.data && !force && function == s.atfree_function && userctx == s.atfree_userctx;
  if (!same) {
    TL_ASSERT_MSG(s.data == nullptr || s.atfree_function == function,
                  "islot.data == nullptr || islot.atfree_function == function");
    TL_ASSERT_MSG(s.data == nullptr || s.atfree_userctx == userctx,
                  "islot.data == nullptr || islot.atfree_userctx == userctx");
    s.data = data;
    s.atfree_function = data ? function : nullptr;
    s.atfree_userctx = userctx;
    version_incr(s.version);
  }
  version_set(r.version, s.version);
  s.mutex.unlock();
}

void record_unlock_unchanged(record_t& r) {
  if (!TL_ASSERT_MSG(record_is_valid(r), "record_is_valid(obj)")) return;
  slot_of(r).mutex.unlock();
}

void record_context_init() {
  std::lock_guard<std::mutex> lock(g_rec.mutex);
  if (g_rec.active) return;
  hashtable_init(g_rec.table);
  g_rec.active = true;
}

void record_context_term() {
  // Records still held stay alive; their release finds the registry gone.
  std::lock_guard<std::mutex> lock(g_rec.mutex);
  if (!g_rec.active) return;
  hashtable_term(g_rec.table);
  g_rec.active = false;
}

}  // namespace tl
