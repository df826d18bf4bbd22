// Decoded images, EXIF records and histograms shared through the resource cache.
//
// A resource is named by a file path; its Image, EXIF and Histogram slots each
// hold one object made from that file, beside the file's bytes in the File
// slot (tl/core/resource.h). The three handle types come from the typed
// resource pattern (tl/core/typedresource.h) and work like fileresource_t: a handle holds at most one object under a
// shared read of its slot, lock/unlock replace the object, pin/unpin hand it to another thread without copying.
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
