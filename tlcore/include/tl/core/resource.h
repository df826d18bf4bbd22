// Shared resources: named process-wide containers of objects made from one
// source (in practice one file).
//
// Each kind of object has its own slot: the file's bytes, its decoded image,
// its EXIF record, its histogram. Threads reach a resource by name through a
// handle and take, per slot, shared read access (acquire/release) or exclusive
// write access (lock/unlock). Whoever fills a slot stores the object with the
// source's timestamp, a change stamp and the function that frees it.
//
// When the last holder lets go of a slot its object stays in a small per-slot
// cache of recently used resources (setting "tl.resource_cache", entries per
// slot), so a photo shown again is not read and decoded again. A handle can pin
// what it holds and pass the token to another thread, which takes the objects
// over without copying them.
//
// A handle belongs to one thread; resources are shared.
//
// [SECTION] Source stamps
// [SECTION] Typed handles
// [SECTION] File resources
#pragma once

#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/file.h"
#include "tl/core/memory.h"
#include "tl/core/string.h"
#include "tl/core/version.h"

namespace tl {

// clang-format off
#define TL_RESOURCESLOT_LIST(X, P)                                                                        \
  X(P, File, 0) X(P, Image, 1) X(P, EXIF, 2) X(P, Histogram, 3) X(P, Reserved0, 4) X(P, Slot0, 5) X(P, Slot1, 6) \
  X(P, Slot2, 7) X(P, Slot3, 8) X(P, Unknown, 9)
// clang-format on
TL_ENUM_DECLARE(resourceslot, RESOURCESLOT, TL_RESOURCESLOT_LIST)

constexpr unsigned RESOURCE_NUM_SLOTS = 9;
// Tag of shared resources and of the objects their slots hold.
constexpr uint32_t RESOURCE_TAG = make_tag("res");
// Most entries the cache keeps per slot, whatever "tl.resource_cache" says
// (the setting comes from the External API): a larger count is taken as this
// one, a negative count as 0 (no caching). Each entry may hold a whole photo
// file or its decoded image, so this already allows tens of gigabytes; beyond
// it the cache would in effect never let go.
constexpr int64_t RESOURCE_CACHE_MAX = 1000;

using resourcefree_t = void (*)(void* data, void* userctx);

struct resourceimpl_t;

struct resource_t {
  resourceimpl_t* impl;  // counted reference; null while unbound
  uint32_t mask;         // bit i set while this handle holds slot i
};

void resource_init(resource_t& h);
void resource_term(resource_t& h);
bool resource_is_valid(const resource_t& h);
// Binds the handle to the resource of that name, creating it when missing.
bool resource_resolve(resource_t& h, const string_t& name);
// Binds the handle to a new resource named by a fresh UUID.
bool resource_alloc(resource_t& h);
// Shares src's resource; dst holds no slot.
void resource_set(resource_t& dst, const resource_t& src);
const string_t& resource_name(const resource_t& h);
// Shared read access; data is null while the slot is empty. False only when unbound.
bool resource_acquire(resource_t& h, resourceslot_t slot, const void*& data, int64_t& timestamp, version_t& version);
void resource_release(resource_t& h, resourceslot_t slot);
// Exclusive write access; false only when unbound.
bool resource_lock(resource_t& h, resourceslot_t slot, void*& data, int64_t& timestamp, version_t& version);
// Stores the new contents and ends the write access. The previous object is
// not freed here: a writer either changes it in place or frees it itself
// before storing null.
void resource_unlock(resource_t& h, resourceslot_t slot, void* data, int64_t timestamp, const version_t& version,
                     resourcefree_t function, void* userctx);
// Lets go of every slot the handle holds and of the resource.
void resource_clear(resource_t& h);
// A token that keeps the resource and the slots the handle holds alive until
// one resource_unpin takes it over, on any thread; 0 on failure. A token
// works once.
uint64_t resource_pin(const resource_t& h);
// Clears the handle, then takes over the pinned resource and slots.
bool resource_unpin(resource_t& h, uint64_t token);
// Tokens handed out and not yet taken over: every pin must find a taker.
uint32_t resource_num_pins();

void clear_resource_cache();
// Caching stays off until the last term.
void disable_resource_cache();

// ---- [SECTION] Source stamps --------------------------------------------------------------------

// What file resources compare to tell that a file changed: the modification
// time in nanoseconds since the epoch and the size. A whole-second time would
// miss a file rewritten within the same second. The timestamp of a File slot
// is this nanosecond time, so typed handles built on the File slot compare
// filestamp_t::timestamp with it, never a time in seconds.
struct filestamp_t {
  int64_t timestamp;
  uint64_t num_bytes;
};
// False (stamp zeroed) when the path is missing or not a regular file.
bool filestamp_query(filestamp_t& stamp, const string_t& path);

// ---- [SECTION] Typed handles --------------------------------------------------------------------

// The handle type prefix##resource_t on one slot, holding at most one object
// of type T under a shared read of its slot, and its operations (the pattern
// is typedresource.h's).
#define TL_TYPEDRESOURCE_DECLARE(prefix, T) \
  struct prefix##resource_t { \
    resource_t resource; \
    int64_t timestamp; /* the source's modification time (ns) the held object was made from; 0 when none */ \
    T* ptr;            /* held under shared read, or null */ \
    version_t version; /* of the held object */ \
  }; \
  void prefix##resource_init(prefix##resource_t& h); \
  void prefix##resource_term(prefix##resource_t& h); \
  void prefix##resource_clear(prefix##resource_t& h); \
  /* Shares src's resource and, when src holds an object, acquires it too. */ \
  void prefix##resource_set(prefix##resource_t& dst, const prefix##resource_t& src); \
  bool prefix##resource_is_valid(const prefix##resource_t& h); \
  /* True (object held) when the slot has one; needs no object held. */ \
  bool prefix##resource_acquire(prefix##resource_t& h); \
  void prefix##resource_release(prefix##resource_t& h); \
  const T& prefix##resource_obj(const prefix##resource_t& h); \
  int64_t prefix##resource_timestamp(const prefix##resource_t& h); \
  const version_t& prefix##resource_version(const prefix##resource_t& h); \
  const string_t& prefix##resource_name(const prefix##resource_t& h); \
  const resource_t& prefix##resource_resource(const prefix##resource_t& h); \
  /* 0 when no object is held. */ \
  uint64_t prefix##resource_pin(const prefix##resource_t& h); \
  /* Takes over the token's resource and acquires its object; false when the */ \
  /* token is unknown or the slot is empty. */ \
  bool prefix##resource_unpin(prefix##resource_t& h, uint64_t token); \
  /* Exclusive write; an empty slot gets a new (not yet stored) object. */ \
  bool prefix##resource_lock(prefix##resource_t& h, T*& ptr, int64_t& timestamp, version_t& version); \
  /* With the held object: stores it and acquires it again (that acquire's */ \
  /* result). With null: destroys the held object, empties the slot, false. */ \
  bool prefix##resource_unlock(prefix##resource_t& h, T* ptr, int64_t timestamp, const version_t& version); \
  void prefix##resource_atfree(void* data, void* userctx);

// ---- [SECTION] File resources -------------------------------------------------------------------

// The File slot: the file's bytes (file_t).
TL_TYPEDRESOURCE_DECLARE(file, file_t)

// The file's bytes from the shared cache, read again when the file changed.
bool fileresource_load(fileresource_t& fr, const string_t& path);
bool fileresource_load(fileresource_t& fr, const filename_t& path);
// Writes the file and makes the written bytes the slot's content.
bool fileresource_save(fileresource_t& fr, const string_t& path, unsigned fileflags, const buffer_t& bytes);
bool fileresource_save(fileresource_t& fr, const filename_t& path, unsigned fileflags, const buffer_t& bytes);

// The registry, cache and pin table; set up by the first init, released by the last term.
void resource_context_init();
void resource_context_term();

}  // namespace tl
