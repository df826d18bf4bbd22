// CR3 previews: the fallback for CR3 files that LibRaw does not take.
//
// Walks the file's box tree (bmff.h), then decodes the first candidate range
// that is a JPEG with the codec's own JPEG codec. In a CR3 file the tracks come
// first, so the first track whose sample is a JPEG wins over the smaller
// "PRVW" preview. Both operations walk the whole tree anew and report the
// format Raw; the query leaves the EXIF record untouched.
#pragma once

#include <cstdint>

#include "image/cr3/bmff.h"
#include "image/jpeg/jpegcodec.h"
#include "tl/core/buffer.h"
#include "tl/image/enums.h"
#include "tl/image/pixelbuffer.h"
#include "tl/image/surface.h"

namespace tl {

struct exif_t;

struct cr3codec_t {
  jpegcodec_t jpeg;
  bmff_t bmff;  // the state of the last walk
};

void cr3codec_init(cr3codec_t& codec);
void cr3codec_term(cr3codec_t& codec);
bool cr3codec_query(cr3codec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface, exif_t& exif);
bool cr3codec_decode(cr3codec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels);
// Finds the preview: the byte range of the first JPEG candidate inside the file.
bool cr3codec_parse(cr3codec_t& codec, const buffer_t& bytes, uint64_t& offset, uint64_t& size);

}  // namespace tl
