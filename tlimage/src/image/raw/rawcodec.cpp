// RAW previews through LibRaw.
#include "image/raw/rawcodec.h"

#include <libraw/libraw.h>

#include "tl/core/log.h"
#include "tl/image/exif.h"

namespace tl {

namespace {

libraw_data_t* handle_of(rawcodec_t& codec) { return static_cast<libraw_data_t*>(codec.libraw); }

// LibRaw reads the bytes in place and never writes them; its interface just
// takes a non-const pointer.
bool open_bytes(libraw_data_t* raw, const buffer_t& bytes) {
  if (raw == nullptr || buffer_is_empty(bytes)) return false;
  try {
    void* data = const_cast<uint8_t*>(buffer_ptr(bytes));
    return libraw_open_buffer(raw, data, size_t(buffer_num_bytes(bytes))) == LIBRAW_SUCCESS;
  } catch (...) {
    return false;
  }
}

// LibRaw's flip value: only 3, 5 and 6 turn; never Unknown, so no EXIF
// orientation is applied on top.
orientation_t orientation_from_libraw_flip(int flip) {
  switch (flip) {
    case 3: return ORIENTATION_Rotate180;
    case 5: return ORIENTATION_Rotate270;
    case 6: return ORIENTATION_Rotate90;
    default: return ORIENTATION_None;
  }
}

// Drops LibRaw's reference to the caller's bytes and its thumbnail memory, so
// nothing of one call outlives it.
void release_bytes(libraw_data_t* raw) {
  try {
    libraw_recycle(raw);
  } catch (...) {
  }
}

}  // namespace

void rawcodec_init(rawcodec_t& codec) {
  jpegcodec_init(codec.jpeg);
  codec.libraw = nullptr;
  try {
    codec.libraw = libraw_init(0);
  } catch (...) {
    codec.libraw = nullptr;
  }
  if (codec.libraw == nullptr) TL_LOG_ERROR(Image, "RAW: LibRaw could not be initialised");
}

void rawcodec_term(rawcodec_t& codec) {
  if (codec.libraw != nullptr) {
    try {
      libraw_close(handle_of(codec));
    } catch (...) {
    }
    codec.libraw = nullptr;
  }
  jpegcodec_term(codec.jpeg);
}

bool rawcodec_query(rawcodec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface, exif_t& exif) {
  libraw_data_t* raw = handle_of(codec);
  if (raw == nullptr) return false;
  if (!open_bytes(raw, bytes)) {
    release_bytes(raw);
    return false;
  }
  uint32_t width = raw->sizes.width;
  uint32_t height = raw->sizes.height;
  const libraw_raw_inset_crop_t& crop = raw->sizes.raw_inset_crop;
  if (crop.cwidth != 0 && crop.cheight != 0) {
    width = crop.cwidth;
    height = crop.cheight;
  }
  const orientation_t orientation = orientation_from_libraw_flip(raw->sizes.flip);
  surface_set(surface, width, height, PIXELFORMAT_RGBA_8888, orientation);
  format = IMAGEFORMAT_Raw;
  const libraw_imgother_t& other = raw->other;
  exif_set(exif, width, height, orientation, int64_t(other.timestamp), other.aperture, other.shutter, other.iso_speed,
           other.focal_len);
  release_bytes(raw);
  return true;
}

bool rawcodec_decode(rawcodec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels) {
  libraw_data_t* raw = handle_of(codec);
  if (raw == nullptr) return false;
  bool ok = open_bytes(raw, bytes);
  if (ok) {
    try {
      ok = libraw_unpack_thumb(raw) == LIBRAW_SUCCESS;
    } catch (...) {
      ok = false;
    }
  }
  // Bitmap thumbnails are not used.
  const libraw_thumbnail_t& thumb = raw->thumbnail;
  ok = ok && thumb.tformat == LIBRAW_THUMBNAIL_JPEG && thumb.thumb != nullptr && thumb.tlength != 0;
  if (ok) {
    buffer_scope jpeg;
    buffer_setref(jpeg, thumb.thumb, thumb.tlength);
    ok = jpegcodec_decode(codec.jpeg, jpeg, format, pixels);
  }
  if (ok) {
    pixels.surface.orientation = orientation_from_libraw_flip(raw->sizes.flip);
    format = IMAGEFORMAT_Raw;
  }
  release_bytes(raw);
  return ok;
}

}  // namespace tl
