// Image, EXIF and histogram resources.
//
// The typed-resource pattern (tl/core/typedresource.h) implements the three
// handle types; the fill operations below build their objects from the file.
//
// Locks are taken in slot order Histogram, Image, File (a histogram decodes
// its image, an image loads its file), never the other way round.
//
// [SECTION] Object kinds
// [SECTION] The three handle types
// [SECTION] Fill operations
#include "tl/image/imageresource.h"

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/time.h"
#include "tl/core/typedresource.h"

namespace tl {

namespace {

// ---- [SECTION] Object kinds ---------------------------------------------------------------------

struct imagekind_t : resourceboxed<image_t> {
  using obj_t = image_t;
  // The slot keeps the objects of one path apart, so its image, EXIF record, histogram and file
  // bytes can exist side by side.
  static constexpr resourceslot_t slot = RESOURCESLOT_Image;
  static void init(image_t& o) { image_init(o); }
  static void term(image_t& o) { image_term(o); }
  // Only the pixel buffer is tested; an image with an unknown format but valid pixels is usable.
  static bool usable(const image_t& o) { return image_is_valid(o); }
};

struct exifkind_t : resourceboxed<exif_t> {
  using obj_t = exif_t;
  static constexpr resourceslot_t slot = RESOURCESLOT_EXIF;
  static void init(exif_t& o) { exif_init(o); }
  static void term(exif_t& o) { exif_term(o); }
  static bool usable(const exif_t& o) { return exif_is_valid(o); }
};

struct histogramkind_t : resourceboxed<histogram_t> {
  using obj_t = histogram_t;
  static constexpr resourceslot_t slot = RESOURCESLOT_Histogram;
  static void init(histogram_t& o) { histogram_init(o); }
  static void term(histogram_t& o) { histogram_term(o); }
  static bool usable(const histogram_t& o) { return histogram_is_valid(o); }
};

using imagetyped = typedresource<imagekind_t>;
using exiftyped = typedresource<exifkind_t>;
using histogramtyped = typedresource<histogramkind_t>;

// The file's bytes through the File slot of the same resource.
struct fileload_t {
  fileresource_t fr;
  fileload_t() { fileresource_init(fr); }
  ~fileload_t() { fileresource_term(fr); }
  // A copy would terminate the same file handle a second time.
  fileload_t(const fileload_t&) = delete;
  fileload_t& operator=(const fileload_t&) = delete;
  // The reference points into the loaded file object, so it must not be used after this fileload_t
  // is gone.
  const buffer_t& bytes() const { return file_buffer(fileresource_obj(fr)); }
};

}  // namespace

// ---- [SECTION] The three handle types -----------------------------------------------------------

TL_TYPEDRESOURCE_DEFINE(image, imagetyped)
TL_TYPEDRESOURCE_DEFINE(exif, exiftyped)
TL_TYPEDRESOURCE_DEFINE(histogram, histogramtyped)

// ---- [SECTION] Fill operations ------------------------------------------------------------------

bool imageresource_decode(imageresource_t& h, const string_t& path) {
  return imagetyped::fill(h, path, [&](image_t& image, imagetyped::source_t& src) {
    timer_t timer;
    timer_init(timer);
    // Started before the file is loaded, so the logged time includes reading as well as decoding.
    timer_start(timer, 0, TIMEUNIT_Infinite);
    // Local to the callback: its destructor releases the file on every return, and the bytes stay
    // held while they are decoded.
    fileload_t file;
    if (!fileresource_load(file.fr, path)) return false;
    if (!image_decode(image, file.bytes())) return false;
    // The source fields are written only after a successful decode. They repeat the file's own
    // timestamp and version, which ties the image to the file contents it came from.
    src.timestamp = fileresource_timestamp(file.fr);
    // This is the size of the encoded file, not of the decoded pixels.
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
  // The handle is emptied before the path is checked, so a bad path leaves it without its former
  // image.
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
  // Once the lock is held, there is no return before the unlock below; a new failure case must set
  // its result and fall through in the same way.
  if (!imagetyped::lock(h, image, timestamp, version)) {
    pixelbuffer_term(shared);
    return false;
  }
  // shared is a different object from the image's buffer, so image_set clears the image first; the
  // pixels survive that because shared still holds them.
  image_set(*image, format, shared);
  pixelbuffer_term(shared);

  bool written = false;
  uint64_t num_bytes = 0;
  buffer_t bytes;
  buffer_init(bytes);
  // Encoding uses the format that image_set has just stored. A format the codec refuses ends in
  // this branch, with the new pixels still in the image.
  if (!image_encode(*image, bytes)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Image, "failed to encode %s image: %s",
               string_cstr(imageformat_to_str(format)), string_cstr(path));
  } else {
    // The file is taken while the image is locked, which follows the Image, then File order.
    fileload_t file;
    written = fileresource_save(file.fr, path, fileflags, bytes);
    if (written) {
      // Timestamp, version and size are read back from the saved file, the same three values that
      // a decode records.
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
  // Unlock takes only the timestamp and the version, so the size is stored directly in the box
  // while the lock is still held. It stays 0 when nothing was saved.
  resourcebox_of(image)->num_bytes = num_bytes;
  // Unlocking also happens after a failed encode or save. The image then carries the new pixels
  // with timestamp 0 and a fresh version, although the function returns false.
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
    // An empty file never reaches the parser, so valid keeps the value exif_clear gave it.
    // Otherwise the parser's result is stored in the record itself, where the next test reads it.
    if (!buffer_is_empty(file.bytes())) exif.valid = exif_parse_internal(exif, file.bytes());
    // Leaving here keeps the source fields unset for a file that gave no usable record.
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
    // The pixels come through the image resource of the same path, which in turn loads the file,
    // so the locks nest as Histogram, Image, File.
    imageresource_t image;
    imageresource_init(image);
    // The order matters: image_buffer is evaluated only after the decode has succeeded.
    bool ok = imageresource_decode(image, path) && histogram_compute(histogram, image_buffer(imageresource_obj(image)));
    if (ok) {
      // The image took these values from the file, so the histogram carries the file's identity
      // too. The size is again that of the encoded file: a 5 MB photo reports 5 MB, however small
      // the histogram block is.
      src.timestamp = imageresource_timestamp(image);
      src.num_bytes = resourcebox_num_bytes(image.ptr);
      version_set(src.version, imageresource_version(image));
    }
    // The handle is ended by hand on success and failure alike, and only after its timestamp, size
    // and version were read. An early return above would skip this.
    imageresource_term(image);
    return ok;
  });
}

bool histogramresource_compute(histogramresource_t& h, const filename_t& path) {
  return histogramresource_compute(h, path.str);
}

}  // namespace tl
