// RAW previews through LibRaw.
#include "image/raw/rawcodec.h"

#include <libraw/libraw.h>

#include <cstdint>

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

// The embedded JPEG preview, referenced in the caller's bytes where LibRaw
// found it. LibRaw's own loader (unpack_thumb) is not used: a damaged entry
// makes it take the JPEG for a bitmap and read past the block it allocated.
// A missing or bitmap preview is false without a line, a damaged one is
// false with an Error line.
bool find_preview(libraw_data_t* raw, const buffer_t& bytes, buffer_t& jpeg) {
  LibRaw* object = static_cast<LibRaw*>(raw->parent_class);
  if (object == nullptr) return false;
  const unsigned long long size = buffer_num_bytes(bytes);
  const long long offset = object->get_internal_data_pointer()->internal_data.toffset;
  const unsigned long long length = raw->thumbnail.tlength;
  if (length == 0) return false;
  const uint8_t* p = buffer_ptr(bytes);
  const bool inside = offset >= 0 && uint64_t(offset) <= size && length <= size - uint64_t(offset);
  const bool jpeg_start = inside && length >= 2 && p[offset] == 0xFF && p[offset + 1] == 0xD8;
  // Offset 0 is LibRaw's "no preview", except in a Raspberry Pi file: a JPEG
  // with the raw data after it.
  if (offset == 0 && !jpeg_start) return false;
  if (!object->is_jpeg_thumb()) {
    // Bitmap previews are not used; a JPEG the entries call a bitmap means damaged entries.
    if (jpeg_start)
      TL_LOG_ERROR(Image, "RAW: the entries of the %llu-byte file do not describe its JPEG preview", size);
    return false;
  }
  if (!inside) {
    TL_LOG_ERROR(Image, "RAW: the %llu-byte JPEG preview at %lld lies outside the %llu-byte file", length, offset,
                 size);
    return false;
  }
  if (!jpeg_start) {
    TL_LOG_ERROR(Image, "RAW: the %llu-byte JPEG preview at %lld of the %llu-byte file is no JPEG", length, offset,
                 size);
    return false;
  }
  buffer_setref(jpeg, p + offset, size_t(length));
  return true;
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
  buffer_scope jpeg;
  bool ok = open_bytes(raw, bytes) && find_preview(raw, bytes, jpeg);
  if (ok) ok = jpegcodec_decode(codec.jpeg, jpeg, format, pixels);
  if (ok) {
    pixels.surface.orientation = orientation_from_libraw_flip(raw->sizes.flip);
    format = IMAGEFORMAT_Raw;
  }
  release_bytes(raw);
  return ok;
}

}  // namespace tl
