// The typed-resource pattern: a handle on one slot of a shared resource that
// holds at most one object of a type, the way every typed resource works.
//
// A slot's object lives in a block (tag "res") that can also keep the byte
// count of the file it was made from: with the slot's nanosecond timestamp
// that is the file's stamp (filestamp_t), which fill compares to tell that the
// file changed. An implementation describes its object with a kind
//
//   struct imagekind_t : resourceboxed<image_t> { // the size kept in the block
//     using obj_t = image_t;
//     static constexpr resourceslot_t slot = RESOURCESLOT_Image;
//     static void init(image_t& o);                // an empty object
//     static void term(image_t& o);
//     static bool usable(const image_t& o);        // fill may keep it
//   };
//
// A kind whose object holds the file's bytes itself gives source_bytes and
// set_source_bytes of its own instead of deriving from resourceboxed.
//
// declares the handle with TL_TYPEDRESOURCE_DECLARE (resource.h) in its header
// and defines its functions in one source file with
// TL_TYPEDRESOURCE_DEFINE(image, typedresource<imagekind_t>). fileresource_t
// (fileresource.cpp) and the image, EXIF and histogram handles are made so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/core/resource.h"
#include "tl/core/string.h"
#include "tl/core/version.h"

namespace tl {

// A slot object and the size of the file it was made from.
template <class T>
struct resourcebox_t {
  T obj;
  uint64_t num_bytes;
};

template <class T>
resourcebox_t<T>* resourcebox_of(T* obj) {
  static_assert(std::is_standard_layout<resourcebox_t<T>>::value && offsetof(resourcebox_t<T>, obj) == 0,
                "the object must start its block");
  return reinterpret_cast<resourcebox_t<T>*>(obj);
}

template <class T>
uint64_t resourcebox_num_bytes(const T* obj) {
  return reinterpret_cast<const resourcebox_t<T>*>(obj)->num_bytes;
}

// The source size of a kind's objects kept in their blocks.
template <class T>
struct resourceboxed {
  static uint64_t source_bytes(const T& o) { return resourcebox_num_bytes(&o); }
  static void set_source_bytes(T& o, uint64_t n) { resourcebox_of(&o)->num_bytes = n; }
};

template <class K>
struct typedresource {
  using T = typename K::obj_t;

  template <class H>
  static void init(H& h) {
    resource_init(h.resource);
    h.timestamp = 0;
    h.ptr = nullptr;
    version_init(h.version);
  }

  template <class H>
  static void clear(H& h) {
    if (h.ptr) resource_release(h.resource, K::slot);
    h.ptr = nullptr;
    resource_clear(h.resource);
    h.timestamp = 0;
    version_clear(h.version);
  }

  template <class H>
  static void term(H& h) {
    clear(h);
    resource_term(h.resource);
    version_term(h.version);
  }

  template <class H>
  static bool acquire(H& h) {
    if (!TL_ASSERT_MSG(h.ptr == nullptr, "obj.ptr == nullptr")) return false;
    const void* data = nullptr;
    int64_t timestamp = 0;
    version_t version;
    version_init(version);
    if (!resource_acquire(h.resource, K::slot, data, timestamp, version)) return false;
    if (!data) {
      resource_release(h.resource, K::slot);
      return false;
    }
    // Readers never change the object; the field is non-const so that it can
    // also hold the object while it is locked.
    h.ptr = static_cast<T*>(const_cast<void*>(data));
    h.timestamp = timestamp;
    version_set(h.version, version);
    return true;
  }

  template <class H>
  static void set(H& dst, const H& src) {
    if (&dst == &src) return;
    clear(dst);
    resource_set(dst.resource, src.resource);
    if (src.ptr) {
      bool ok = acquire(dst);
      TL_ASSERT(ok);
    }
  }

  template <class H>
  static void release(H& h) {
    if (!TL_ASSERT_MSG(h.ptr != nullptr, "obj.ptr != nullptr")) return;
    resource_release(h.resource, K::slot);
    h.ptr = nullptr;
    h.timestamp = 0;
    version_clear(h.version);
  }

  static const T& empty() {
    static const T e = [] {
      T o;
      K::init(o);
      return o;
    }();
    return e;
  }

  template <class H>
  static uint64_t pin(const H& h) {
    return h.ptr ? resource_pin(h.resource) : 0;
  }

  template <class H>
  static bool unpin(H& h, uint64_t token) {
    clear(h);
    if (!resource_unpin(h.resource, token)) return false;
    return acquire(h);
  }

  static void atfree(void* data, void*) {
    resourcebox_t<T>* box = static_cast<resourcebox_t<T>*>(data);
    K::term(box->obj);
    memory_decref(box);
  }

  template <class H>
  static bool lock(H& h, T*& ptr, int64_t& timestamp, version_t& version) {
    ptr = nullptr;
    timestamp = 0;
    version_clear(version);
    if (!TL_ASSERT_MSG(h.ptr == nullptr, "obj.ptr == nullptr")) return false;
    void* data = nullptr;
    if (!resource_lock(h.resource, K::slot, data, timestamp, version)) return false;
    T* o = static_cast<T*>(data);
    if (!o) {
      void* p = memory_alloc(sizeof(resourcebox_t<T>), alignof(resourcebox_t<T>), RESOURCE_TAG, MEMFLAG_ZeroClear);
      if (!p) {
        resource_unlock(h.resource, K::slot, nullptr, timestamp, version, nullptr, nullptr);
        timestamp = 0;
        version_clear(version);
        return false;
      }
      resourcebox_t<T>* box = static_cast<resourcebox_t<T>*>(p);
      K::init(box->obj);
      box->num_bytes = 0;
      o = &box->obj;
    }
    h.ptr = o;
    h.timestamp = timestamp;
    version_set(h.version, version);
    ptr = o;
    return true;
  }

  template <class H>
  static bool unlock(H& h, T* ptr, int64_t timestamp, const version_t& version) {
    if (!TL_ASSERT_MSG(h.ptr != nullptr, "obj.ptr != nullptr")) return false;
    // A foreign object is never published: the held one is.
    if (!TL_ASSERT_MSG(ptr == nullptr || ptr == h.ptr, "ptr == nullptr || ptr == obj.ptr")) ptr = h.ptr;
    T* held = h.ptr;
    h.ptr = nullptr;
    h.timestamp = 0;
    version_clear(h.version);
    if (ptr) {
      resource_unlock(h.resource, K::slot, held, timestamp, version, atfree, nullptr);
      return acquire(h);
    }
    // Still locked: no reader can reach the object being destroyed.
    atfree(held, nullptr);
    version_t none;
    version_init(none);
    resource_unlock(h.resource, K::slot, nullptr, 0, none, atfree, nullptr);
    return false;
  }

  // What a rebuild reports: the source's stamp and change stamp. The change
  // stamp comes in as the slot's (invalid when the slot was empty).
  struct source_t {
    int64_t timestamp;
    uint64_t num_bytes;
    version_t version;
  };

  // The common frame of the fill operations: reuse the slot's object while
  // the file's stamp is the one it was made from, else rebuild it under the
  // lock. `rebuild(obj, source)` fills the object and the source stamp.
  template <class H, class F>
  static bool fill(H& h, const string_t& path, F rebuild) {
    clear(h);
    if (string_is_empty(path) || !resource_resolve(h.resource, path)) return false;

    filestamp_t stamp;
    if (acquire(h)) {
      if (!filestamp_query(stamp, path)) {
        release(h);
        return false;
      }
      if (stamp.timestamp == h.timestamp && stamp.num_bytes == K::source_bytes(*h.ptr)) return true;
      release(h);
    }

    T* o = nullptr;
    int64_t timestamp = 0;
    version_t version;
    version_init(version);
    if (!lock(h, o, timestamp, version)) return false;
    // Another thread may have rebuilt it while this one waited for the lock.
    if (version_is_valid(version) && K::usable(*o) && filestamp_query(stamp, path) && stamp.timestamp == timestamp &&
        stamp.num_bytes == K::source_bytes(*o))
      return unlock(h, o, timestamp, version);

    source_t src{0, 0, {}};
    version_init(src.version);
    version_set(src.version, version);
    if (!rebuild(*o, src)) return unlock(h, nullptr, 0, src.version);
    K::set_source_bytes(*o, src.num_bytes);
    return unlock(h, o, src.timestamp, src.version);
  }
};

}  // namespace tl

// The handle functions of prefix##resource_t over the pattern K (a typedresource<kind>);
// in namespace tl of one source file.
#define TL_TYPEDRESOURCE_DEFINE(prefix, K) \
  void prefix##resource_init(prefix##resource_t& h) { K::init(h); } \
  void prefix##resource_term(prefix##resource_t& h) { K::term(h); } \
  void prefix##resource_clear(prefix##resource_t& h) { K::clear(h); } \
  void prefix##resource_set(prefix##resource_t& dst, const prefix##resource_t& src) { K::set(dst, src); } \
  bool prefix##resource_is_valid(const prefix##resource_t& h) { return h.ptr != nullptr; } \
  bool prefix##resource_acquire(prefix##resource_t& h) { return K::acquire(h); } \
  void prefix##resource_release(prefix##resource_t& h) { K::release(h); } \
  const K::T& prefix##resource_obj(const prefix##resource_t& h) { \
    if (!TL_ASSERT_MSG(h.ptr != nullptr, #prefix "resource_is_valid(obj)")) return K::empty(); \
    return *h.ptr; \
  } \
  int64_t prefix##resource_timestamp(const prefix##resource_t& h) { return h.timestamp; } \
  const version_t& prefix##resource_version(const prefix##resource_t& h) { return h.version; } \
  const string_t& prefix##resource_name(const prefix##resource_t& h) { return resource_name(h.resource); } \
  const resource_t& prefix##resource_resource(const prefix##resource_t& h) { return h.resource; } \
  uint64_t prefix##resource_pin(const prefix##resource_t& h) { return K::pin(h); } \
  bool prefix##resource_unpin(prefix##resource_t& h, uint64_t token) { return K::unpin(h, token); } \
  bool prefix##resource_lock(prefix##resource_t& h, K::T*& ptr, int64_t& timestamp, version_t& version) { \
    return K::lock(h, ptr, timestamp, version); \
  } \
  bool prefix##resource_unlock(prefix##resource_t& h, K::T* ptr, int64_t timestamp, const version_t& version) { \
    return K::unlock(h, ptr, timestamp, version); \
  } \
  void prefix##resource_atfree(void* data, void* userctx) { K::atfree(data, userctx); }
