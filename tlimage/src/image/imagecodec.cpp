// The per-thread codec set and the dispatch over its codecs.
#include "tl/image/imagecodec.h"

#include <cstring>

#include "image/cr3/cr3codec.h"
#include "image/jpeg/jpegcodec.h"
#include "image/raw/rawcodec.h"
#include "image/raw/rawguard.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/image/exif.h"

namespace tl {

// The RAW and CR3 codecs each hold a JPEG codec of their own for the previews
// they extract.
struct imagecodecimpl_t {
  jpegcodec_t jpeg;
  rawcodec_t raw;
  cr3codec_t cr3;
};

namespace {

void* codecset_alloc() {
  auto* impl = static_cast<imagecodecimpl_t*>(
      memory_alloc(sizeof(imagecodecimpl_t), alignof(imagecodecimpl_t), IMAGECODEC_TAG, MEMFLAG_ZeroClear));
  if (!impl) return nullptr;
  // The codecs point back at themselves from the library objects: the block never moves.
  jpegcodec_init(impl->jpeg);
  rawcodec_init(impl->raw);
  cr3codec_init(impl->cr3);
  return impl;
}

void codecset_free(void* obj) {
  auto* impl = static_cast<imagecodecimpl_t*>(obj);
  cr3codec_term(impl->cr3);
  rawcodec_term(impl->raw);
  jpegcodec_term(impl->jpeg);
  memory_decref(impl);
}

bool has_set(const imagecodec_t& codec) {
  if (codec.impl) return true;
  TL_LOG_ERROR(Image, "Image: no codec set on this thread");
  return false;
}

unsigned long long size_of(const buffer_t& bytes) { return buffer_num_bytes(bytes); }

const char* format_name(imageformat_t format) { return string_cstr(imageformat_to_str(format)); }

}  // namespace

void imagecodec_init(imagecodec_t& codec) {
  codec.impl = static_cast<imagecodecimpl_t*>(register_tls(TLSSLOT_ImageCodec, codecset_alloc, codecset_free));
  if (!codec.impl) TL_LOG_ERROR(Image, "Image: the codec set could not be made");
}

void imagecodec_term(imagecodec_t& codec) { codec.impl = nullptr; }

imageformat_t imagecodec_compute_format(const imagecodec_t&, const buffer_t& bytes) {
  return imagecodec_compute_format(bytes);
}

imageformat_t imagecodec_compute_format(const buffer_t& bytes) {
  const uint8_t* p = buffer_ptr(bytes);
  const uint64_t n = buffer_num_bytes(bytes);
  if (!p || n < 2) return IMAGEFORMAT_Unknown;
  if (p[0] == 0xFF && p[1] == 0xD8) return IMAGEFORMAT_JPEG;
  if (n >= 8) {
    // Camera RAW files built on TIFF land here too.
    if ((p[0] == 'M' && p[1] == 'M' && p[2] == 0x00 && p[3] == 0x2A) ||
        (p[0] == 'I' && p[1] == 'I' && p[2] == 0x2A && p[3] == 0x00))
      return IMAGEFORMAT_TIFF;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(p, png, 8) == 0) return IMAGEFORMAT_PNG;
  }
  if (n < 4) return IMAGEFORMAT_Unknown;
  // TGA has no magic: a colour map flag of 1 and a known image type.
  const uint8_t type = p[2];
  if (p[1] == 1 && (type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11))
    return IMAGEFORMAT_TGA;
  return IMAGEFORMAT_Unknown;
}

bool imagecodec_query(imagecodec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface,
                      exif_t& exif) {
  exif_clear(exif);
  if (!has_set(codec)) return false;
  imagecodecimpl_t& set = *codec.impl;
  const imageformat_t sniffed = imagecodec_compute_format(bytes);
  bool ok = sniffed == IMAGEFORMAT_JPEG && jpegcodec_query(set.jpeg, bytes, format, surface, exif);
  // LibRaw could walk some broken CR3 files for ever: those skip it.
  if (!ok && rawguard_accepts(bytes)) ok = rawcodec_query(set.raw, bytes, format, surface, exif);
  if (!ok) ok = cr3codec_query(set.cr3, bytes, format, surface, exif);
  if (!ok) {
    // Nothing half-read is handed on.
    format = IMAGEFORMAT_Unknown;
    surface_clear(surface);
    exif_clear(exif);
    // Videos and other files that are not images end here: not an error.
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Image, "Image: no codec reads the %llu bytes (%s)", size_of(bytes),
               format_name(sniffed));
    return false;
  }
  // The JPEG and CR3 paths fill no EXIF record; the RAW path fills it from the RAW metadata.
  if (!exif_is_valid(exif)) exif_parse(exif, bytes);
  if (surface.orientation == ORIENTATION_Unknown && exif_is_valid(exif)) surface.orientation = exif.orientation;
  return true;
}

bool imagecodec_decode(imagecodec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels) {
  return imagecodec_decode_to_fit(codec, bytes, 0, 0, format, pixels);
}

bool imagecodec_decode_to_fit(imagecodec_t& codec, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height,
                              imageformat_t& format, pixelbuffer_t& pixels) {
  if (!has_set(codec)) return false;
  imagecodecimpl_t& set = *codec.impl;
  const imageformat_t sniffed = imagecodec_compute_format(bytes);
  bool ok =
      sniffed == IMAGEFORMAT_JPEG && jpegcodec_decode_to_fit(set.jpeg, bytes, fit_width, fit_height, format, pixels);
  if (!ok && rawguard_accepts(bytes)) ok = rawcodec_decode(set.raw, bytes, format, pixels);
  if (!ok) ok = cr3codec_decode(set.cr3, bytes, format, pixels);
  if (!ok) {
    format = IMAGEFORMAT_Unknown;
    pixelbuffer_clear(pixels);
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Image, "Image: no codec decodes the %llu bytes (%s)", size_of(bytes),
               format_name(sniffed));
    return false;
  }
  // A RAW file's own rotation is final.
  if (pixels.surface.orientation != ORIENTATION_Unknown) return true;
  exif_scope exif;
  ok = exif_parse(exif, bytes);
  if (ok) pixels.surface.orientation = exif->orientation;
  if (!ok) {
    format = IMAGEFORMAT_Unknown;
    pixelbuffer_clear(pixels);
    TL_LOG_ERROR(Image, "Image: the EXIF data of the %llu bytes could not be read", size_of(bytes));
  }
  return ok;
}

bool imagecodec_encode(imagecodec_t& codec, imageformat_t format, const pixelbuffer_t& pixels, buffer_t& out) {
  if (!has_set(codec)) return false;
  return jpegcodec_encode(codec.impl->jpeg, format, pixels, out);
}

uint64_t imagecodec_compute_payload(imagecodec_t& codec, const buffer_t& bytes) {
  if (!has_set(codec)) return 0;
  if (imagecodec_compute_format(bytes) != IMAGEFORMAT_JPEG) return 0;
  return jpegcodec_compute_payload(codec.impl->jpeg, bytes);
}

imageformat_t imageformat_from_ext(const string_t& extension) { return imageformat_from_ext(string_cstr(extension)); }

imageformat_t imageformat_from_ext(const char* extension) {
  static const struct {
    const char* ext;
    imageformat_t format;
  } table[] = {
      {".NEF", IMAGEFORMAT_Raw},   {".CR2", IMAGEFORMAT_Raw},  {".CR1", IMAGEFORMAT_Raw},   {".CRW", IMAGEFORMAT_Raw},
      {".RAW", IMAGEFORMAT_Raw},   {".DNG", IMAGEFORMAT_Raw},  {".JPG", IMAGEFORMAT_JPEG},  {".JPEG", IMAGEFORMAT_JPEG},
      {".PNG", IMAGEFORMAT_PNG},   {".TIF", IMAGEFORMAT_TIFF}, {".TIFF", IMAGEFORMAT_TIFF}, {".TGA", IMAGEFORMAT_TGA},
      {".TARGA", IMAGEFORMAT_TGA},
  };
  if (!extension) return IMAGEFORMAT_Unknown;
  // Only ASCII letters change case, so no other character can match a name.
  char upper[8];
  size_t n = 0;
  for (; extension[n] != 0; ++n) {
    if (n == sizeof upper - 1) return IMAGEFORMAT_Unknown;
    const char c = extension[n];
    upper[n] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  upper[n] = 0;
  for (const auto& row : table)
    if (std::strcmp(upper, row.ext) == 0) return row.format;
  return IMAGEFORMAT_Unknown;
}

}  // namespace tl
