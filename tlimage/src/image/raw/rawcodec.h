// Camera RAW files through the JPEG preview stored inside them.
//
// RAW files are never developed: LibRaw opens them from memory for the image
// size, rotation and shooting data (query) and locates the embedded JPEG
// thumbnail, which the codec checks against the bytes and decodes in place
// with its own JPEG codec (decode). The query
// reports the RAW image size, the decode the thumbnail's; both report the
// format Raw and an orientation that is never Unknown. One instance belongs to
// one thread's codec set.
#pragma once

#include "image/jpeg/jpegcodec.h"
#include "tl/core/buffer.h"
#include "tl/image/enums.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/surface.h"

namespace tl {

struct exif_t;

struct rawcodec_t {
  jpegcodec_t jpeg;
  void* libraw;  // the LibRaw handle; null when LibRaw could not be initialised
};

void rawcodec_init(rawcodec_t& codec);
void rawcodec_term(rawcodec_t& codec);
bool rawcodec_query(rawcodec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface, exif_t& exif);
bool rawcodec_decode(rawcodec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels);

}  // namespace tl
