// Image, EXIF and histogram resources.
//
// One template implements the three handle types; the macro at the end binds
// each public name to it. A slot object lives in a block (tag "res") that also
// keeps the byte count of the file it was made from: together with the slot's
// nanosecond timestamp that is the file's stamp (filestamp_t), which the fill
// operations compare to tell that the file changed.
//
// Locks are taken in slot order Histogram, Image, File (a histogram decodes
// its image, an image loads its file), never the other way round.
#include "tl/image/imageresource.h"

#include <cstddef>
#include <type_traits>

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/time.h"

namespace tl {

namespace {

// ---- Object kinds ---------------------------------------------------------------

struct imagekind_t {
  using obj_t = image_t;
  static constexpr resourceslot_t slot = RESOURCESLOT_Image;
  static void init(image_t& o) { image_init(o); }
  static void term(image_t& o) { image_term(o); }
  static bool usable(const image_t& o) { return image_is_valid(o); }
};

struct exifkind_t {
  using obj_t = exif_t;
  static constexpr resourceslot_t slot = RESOURCESLOT_EXIF;
  static void init(exif_t& o) { exif_init(o); }
  static void term(exif_t& o) { exif_term(o); }
  static bool usable(const exif_t& o) { return exif_is_valid(o); }
};

struct histogramkind_t {
  using obj_t = histogram_t;
  static constexpr resourceslot_t slot = RESOURCESLOT_Histogram;
  static void init(histogram_t& o) { histogram_init(o); }
  static void term(histogram_t& o) { histogram_term(o); }
  static bool usable(const histogram_t& o) { return histogram_is_valid(o); }
};

// A slot object and the size of the file it was made from.
template <class T>
struct box_t {
  T obj;
  uint64_t num_bytes;
};

template <class T>
box_t<T>* box_of(T* obj) {
  static_assert(std::is_standard_layout<box_t<T>>::value && offsetof(box_t<T>, obj) == 0,
                "the object must start its block");
  return reinterpret_cast<box_t<T>*>(obj);
}

template <class T>
uint64_t box_num_bytes(const T* obj) {
  return reinterpret_cast<const box_t<T>*>(obj)->num_bytes;
}

// ---- The handle pattern ---------------------------------------------------------

template <class K>
struct typed {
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
    box_t<T>* box = static_cast<box_t<T>*>(data);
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
      void* p = memory_alloc(sizeof(box_t<T>), alignof(box_t<T>), RESOURCE_TAG, MEMFLAG_ZeroClear);
      if (!p) {
        resource_unlock(h.resource, K::slot, nullptr, timestamp, version, nullptr, nullptr);
        timestamp = 0;
        version_clear(version);
        return false;
      }
      box_t<T>* box = static_cast<box_t<T>*>(p);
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

  // What a rebuild reports: the source's stamp and change stamp.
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
      if (stamp.timestamp == h.timestamp && stamp.num_bytes == box_num_bytes(h.ptr)) return true;
      release(h);
    }

    T* o = nullptr;
    int64_t timestamp = 0;
    version_t version;
    version_init(version);
    if (!lock(h, o, timestamp, version)) return false;
    // Another thread may have rebuilt it while this one waited for the lock.
    if (K::usable(*o) && filestamp_query(stamp, path) && stamp.timestamp == timestamp &&
        stamp.num_bytes == box_num_bytes(o))
      return unlock(h, o, timestamp, version);

    source_t src{0, 0, {}};
    version_init(src.version);
    if (!rebuild(*o, src)) return unlock(h, nullptr, 0, src.version);
    box_of(o)->num_bytes = src.num_bytes;
    return unlock(h, o, src.timestamp, src.version);
  }
};

using imagetyped = typed<imagekind_t>;
using exiftyped = typed<exifkind_t>;
using histogramtyped = typed<histogramkind_t>;

// The file's bytes through the File slot of the same resource.
struct fileload_t {
  fileresource_t fr;
  fileload_t() { fileresource_init(fr); }
  ~fileload_t() { fileresource_term(fr); }
  fileload_t(const fileload_t&) = delete;
  fileload_t& operator=(const fileload_t&) = delete;
  const buffer_t& bytes() const { return file_buffer(fileresource_obj(fr)); }
};

}  // namespace

// ---- The three handle types -----------------------------------------------------

#define TL_TYPEDRESOURCE_DEFINE(prefix, K)                                                                   \
  void prefix##resource_init(prefix##resource_t& h) { K::init(h); }                                          \
  void prefix##resource_term(prefix##resource_t& h) { K::term(h); }                                          \
  void prefix##resource_clear(prefix##resource_t& h) { K::clear(h); }                                        \
  void prefix##resource_set(prefix##resource_t& dst, const prefix##resource_t& src) { K::set(dst, src); }    \
  bool prefix##resource_is_valid(const prefix##resource_t& h) { return h.ptr != nullptr; }                   \
  bool prefix##resource_acquire(prefix##resource_t& h) { return K::acquire(h); }                             \
  void prefix##resource_release(prefix##resource_t& h) { K::release(h); }                                    \
  const K::T& prefix##resource_obj(const prefix##resource_t& h) {                                           \
    if (!TL_ASSERT_MSG(h.ptr != nullptr, #prefix "resource_is_valid(obj)")) return K::empty();              \
    return *h.ptr;                                                                                           \
  }                                                                                                          \
  int64_t prefix##resource_timestamp(const prefix##resource_t& h) { return h.timestamp; }                    \
  const version_t& prefix##resource_version(const prefix##resource_t& h) { return h.version; }               \
  const string_t& prefix##resource_name(const prefix##resource_t& h) { return resource_name(h.resource); }   \
  const resource_t& prefix##resource_resource(const prefix##resource_t& h) { return h.resource; }            \
  uint64_t prefix##resource_pin(const prefix##resource_t& h) { return K::pin(h); }                           \
  bool prefix##resource_unpin(prefix##resource_t& h, uint64_t token) { return K::unpin(h, token); }          \
  bool prefix##resource_lock(prefix##resource_t& h, K::T*& ptr, int64_t& timestamp, version_t& version) {    \
    return K::lock(h, ptr, timestamp, version);                                                              \
  }                                                                                                          \
  bool prefix##resource_unlock(prefix##resource_t& h, K::T* ptr, int64_t timestamp, const version_t& version) { \
    return K::unlock(h, ptr, timestamp, version);                                                            \
  }                                                                                                          \
  void prefix##resource_atfree(void* data, void* userctx) { K::atfree(data, userctx); }

TL_TYPEDRESOURCE_DEFINE(image, imagetyped)
TL_TYPEDRESOURCE_DEFINE(exif, exiftyped)
TL_TYPEDRESOURCE_DEFINE(histogram, histogramtyped)

// ---- Fill operations ------------------------------------------------------------

bool imageresource_decode(imageresource_t& h, const string_t& path) {
  return imagetyped::fill(h, path, [&](image_t& image, imagetyped::source_t& src) {
    timer_t timer;
    timer_init(timer);
    timer_start(timer, 0, TIMEUNIT_Infinite);
    fileload_t file;
    if (!fileresource_load(file.fr, path)) return false;
    if (!image_decode(image, file.bytes())) return false;
    src.timestamp = fileresource_timestamp(file.fr);
    src.num_bytes = buffer_num_bytes(file.bytes());
    version_set(src.version, fileresource_version(file.fr));
    const surface_t& s = image_surface(image);
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Image, "decoded %ux%u %s in %.2f ms: %s", s.width, s.height,
               string_cstr(imageformat_to_str(image_format(image))),
               double(timer_elapsedf(timer, TIMEUNIT_Milliseconds)), string_cstr(path));
    return true;
  });
}

bool imageresource_decode(imageresource_t& h, const filename_t& path) { return imageresource_decode(h, path.str); }

bool imageresource_encode(imageresource_t& h, const string_t& path, unsigned fileflags, imageformat_t format,
                          const pixelbuffer_t& pixels) {
  imagetyped::clear(h);
  if (string_is_empty(path) || !resource_resolve(h.resource, path)) return false;
  // Held apart first: the caller's pixels may be the locked image's own.
  pixelbuffer_t shared;
  pixelbuffer_init(shared);
  pixelbuffer_set(shared, pixels);

  image_t* image = nullptr;
  int64_t timestamp = 0;
  version_t version;
  version_init(version);
  if (!imagetyped::lock(h, image, timestamp, version)) {
    pixelbuffer_term(shared);
    return false;
  }
  image_set(*image, format, shared);
  pixelbuffer_term(shared);

  bool written = false;
  uint64_t num_bytes = 0;
  buffer_t bytes;
  buffer_init(bytes);
  if (!image_encode(*image, bytes)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Image, "failed to encode %s image: %s",
               string_cstr(imageformat_to_str(format)), string_cstr(path));
  } else {
    fileload_t file;
    written = fileresource_save(file.fr, path, fileflags, bytes);
    if (written) {
      timestamp = fileresource_timestamp(file.fr);
      version_set(version, fileresource_version(file.fr));
      num_bytes = buffer_num_bytes(file.bytes());
    } else {
      log_writef(LOGLEVEL_Error, LOGMODULE_Image, "failed to save image: %s", string_cstr(path));
    }
  }
  buffer_term(bytes);
  if (!written) {
    // Not the file on disk (if any): a later decode reads the file again, and
    // a fresh identity tells observers the pixels changed.
    timestamp = 0;
    version_alloc(version);
  }
  box_of(image)->num_bytes = num_bytes;
  bool held = imagetyped::unlock(h, image, timestamp, version);
  return held && written;
}

bool imageresource_encode(imageresource_t& h, const filename_t& path, unsigned fileflags, imageformat_t format,
                          const pixelbuffer_t& pixels) {
  return imageresource_encode(h, path.str, fileflags, format, pixels);
}

bool exifresource_parse(exifresource_t& h, const string_t& path) {
  return exiftyped::fill(h, path, [&](exif_t& exif, exiftyped::source_t& src) {
    fileload_t file;
    if (!fileresource_load(file.fr, path)) return false;
    exif_clear(exif);
    if (!buffer_is_empty(file.bytes())) exif.valid = exif_parse_internal(exif, file.bytes());
    if (!exif.valid) return false;
    src.timestamp = fileresource_timestamp(file.fr);
    src.num_bytes = buffer_num_bytes(file.bytes());
    version_set(src.version, fileresource_version(file.fr));
    return true;
  });
}

bool exifresource_parse(exifresource_t& h, const filename_t& path) { return exifresource_parse(h, path.str); }

bool histogramresource_compute(histogramresource_t& h, const string_t& path) {
  return histogramtyped::fill(h, path, [&](histogram_t& histogram, histogramtyped::source_t& src) {
    imageresource_t image;
    imageresource_init(image);
    bool ok = imageresource_decode(image, path) &&
              histogram_compute(histogram, image_buffer(imageresource_obj(image)));
    if (ok) {
      src.timestamp = imageresource_timestamp(image);
      src.num_bytes = box_num_bytes(image.ptr);
      version_set(src.version, imageresource_version(image));
    }
    imageresource_term(image);
    return ok;
  });
}

bool histogramresource_compute(histogramresource_t& h, const filename_t& path) {
  return histogramresource_compute(h, path.str);
}

}  // namespace tl
