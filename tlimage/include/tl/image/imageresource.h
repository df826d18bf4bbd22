// Decoded images, EXIF records and histograms shared through the resource cache.
//
// A resource is named by a file path; its Image, EXIF and Histogram slots each
// hold one object made from that file, beside the file's bytes in the File
// slot (tl/core/resource.h). The three handle types come from one pattern and
// work like fileresource_t: a handle holds at most one object under a shared
// read of its slot, lock/unlock replace the object, pin/unpin hand it to
// another thread without copying.
//
// The fill operations (decode, encode, parse, compute) reuse the slot's object
// while the file is unchanged: unchanged means the same modification time in
// nanoseconds and the same size (filestamp_query), so a file rewritten within
// the same second is still noticed. Two threads filling the same slot at once
// build the object once; the second finds it fresh under the lock.
//
// A thread must not fill a slot that one of its own handles holds while the
// file changed: the rebuild's lock would wait for that thread's own read.
#pragma once

#include <cstdint>

#include "tl/core/file.h"
#include "tl/core/resource.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tl/image/enums.h"
#include "tl/image/exif.h"
#include "tl/image/histogram.h"
#include "tl/image/image.h"
#include "tl/image/pixelbuffer.h"

namespace tl {

// The handle type prefix##resource_t for objects of type T and its operations.
#define TL_TYPEDRESOURCE_DECLARE(prefix, T)                                                                   \
  struct prefix##resource_t {                                                                                 \
    resource_t resource;                                                                                      \
    int64_t timestamp; /* the source's modification time (ns) the held object was made from; 0 when none */ \
    T* ptr;            /* held under shared read, or null */                                                  \
    version_t version; /* of the held object */                                                               \
  };                                                                                                          \
  void prefix##resource_init(prefix##resource_t& h);                                                          \
  void prefix##resource_term(prefix##resource_t& h);                                                          \
  void prefix##resource_clear(prefix##resource_t& h);                                                         \
  /* Shares src's resource and, when src holds an object, acquires it too. */                                 \
  void prefix##resource_set(prefix##resource_t& dst, const prefix##resource_t& src);                          \
  bool prefix##resource_is_valid(const prefix##resource_t& h);                                                \
  /* True (object held) when the slot has one; needs no object held. */                                       \
  bool prefix##resource_acquire(prefix##resource_t& h);                                                       \
  void prefix##resource_release(prefix##resource_t& h);                                                       \
  const T& prefix##resource_obj(const prefix##resource_t& h);                                                 \
  int64_t prefix##resource_timestamp(const prefix##resource_t& h);                                            \
  const version_t& prefix##resource_version(const prefix##resource_t& h);                                     \
  const string_t& prefix##resource_name(const prefix##resource_t& h);                                         \
  const resource_t& prefix##resource_resource(const prefix##resource_t& h);                                   \
  /* 0 when no object is held. */                                                                             \
  uint64_t prefix##resource_pin(const prefix##resource_t& h);                                                 \
  /* Takes over the token's resource and acquires its object; false when the */                               \
  /* token is unknown or the slot is empty. */                                                                \
  bool prefix##resource_unpin(prefix##resource_t& h, uint64_t token);                                         \
  /* Exclusive write; an empty slot gets a new (not yet stored) object. */                                    \
  bool prefix##resource_lock(prefix##resource_t& h, T*& ptr, int64_t& timestamp, version_t& version);         \
  /* With the held object: stores it and acquires it again (that acquire's */                                 \
  /* result). With null: destroys the held object, empties the slot, false. */                                \
  bool prefix##resource_unlock(prefix##resource_t& h, T* ptr, int64_t timestamp, const version_t& version);   \
  void prefix##resource_atfree(void* data, void* userctx);

TL_TYPEDRESOURCE_DECLARE(image, image_t)
TL_TYPEDRESOURCE_DECLARE(exif, exif_t)
TL_TYPEDRESOURCE_DECLARE(histogram, histogram_t)

using histogramresource_scope = scoped<histogramresource_t, histogramresource_init, histogramresource_term>;

// The decoded image of the file, decoded again when the file changed. The
// file's bytes are shared in the File slot of the same resource.
bool imageresource_decode(imageresource_t& h, const string_t& path);
bool imageresource_decode(imageresource_t& h, const filename_t& path);

// Encodes the pixels as `format` (JPEG only), writes the file with the flags
// and publishes the image under the path. The image is published, and the
// handle holds it, even when encoding or writing failed; the result is then
// false (with an Error line), and the image carries timestamp 0 and a fresh
// version so that it never passes for the file on disk.
bool imageresource_encode(imageresource_t& h, const string_t& path, unsigned fileflags, imageformat_t format,
                          const pixelbuffer_t& pixels);
bool imageresource_encode(imageresource_t& h, const filename_t& path, unsigned fileflags, imageformat_t format,
                          const pixelbuffer_t& pixels);

// The EXIF record of the whole file; false when the file is missing, empty or
// the EXIF library cannot read it.
bool exifresource_parse(exifresource_t& h, const string_t& path);
bool exifresource_parse(exifresource_t& h, const filename_t& path);

// The histogram of the file's decoded image (shared in the Image slot too).
bool histogramresource_compute(histogramresource_t& h, const string_t& path);
bool histogramresource_compute(histogramresource_t& h, const filename_t& path);

}  // namespace tl
