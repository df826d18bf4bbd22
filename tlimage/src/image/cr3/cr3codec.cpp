// CR3 previews from the box tree.
#include "image/cr3/cr3codec.h"

#include <cstring>

#include "tl/image/exif.h"

namespace tl {

namespace {

// Query and decode both go through find_preview, which has cr3codec_parse walk the boxes into
// codec.bmff and choose a byte range, then pass that range to codec.jpeg. The preview buffer only
// refers to the caller's bytes, so they must stay alive and unchanged while it is in use.
bool sniffs_as_jpeg(const uint8_t* p, uint64_t size) { return size >= 2 && p[0] == 0xFF && p[1] == 0xD8; }

// The preview's bytes, referenced in place.
bool find_preview(cr3codec_t& codec, const buffer_t& bytes, buffer_t& preview) {
  uint64_t offset = 0;
  uint64_t size = 0;
  if (!cr3codec_parse(codec, bytes, offset, size)) return false;
  buffer_setref(preview, buffer_ptr(bytes) + offset, size_t(size));
  return true;
}

}  // namespace

void cr3codec_init(cr3codec_t& codec) {
  jpegcodec_init(codec.jpeg);
  bmff_init(codec.bmff);
}

void cr3codec_term(cr3codec_t& codec) {
  bmff_term(codec.bmff);
  jpegcodec_term(codec.jpeg);
}

bool cr3codec_parse(cr3codec_t& codec, const buffer_t& bytes, uint64_t& offset, uint64_t& size) {
  bmff_t& bmff = codec.bmff;
  // Without this, a reused codec could offer candidates from the previous file.
  bmff_clear(bmff);
  uint64_t position = 0;
  if (!bmff_parse_box(bmff, bytes, position, 0)) return false;
  if (array_is_empty(bmff.boxes) || std::memcmp(array_get(bmff.boxes, 0).type, "ftyp", 4) != 0) return false;
  // The end of the file ends the walk: the next box fails to read.
  while (bmff_parse_box(bmff, bytes, position, 0)) {
  }
  if (array_is_empty(bmff.boxes)) return false;

  const uint8_t* p = buffer_ptr(bytes);
  const uint64_t file_size = buffer_num_bytes(bytes);
  for (uint64_t i = 0; i < array_size(bmff.traks); ++i) {
    const bmfftrak_t& trak = array_get(bmff.traks, i);
    // Subtracting after the first test avoids an offset plus size that wraps. In a file of 100
    // bytes, offset 90 with size 20 is skipped because 20 exceeds 10.
    if (trak.offset > file_size || trak.size > file_size - trak.offset) continue;
    if (!sniffs_as_jpeg(p + trak.offset, trak.size)) continue;
    offset = trak.offset;
    size = trak.size;
    return true;
  }
  return false;
}

bool cr3codec_query(cr3codec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface, exif_t& exif) {
  buffer_scope preview;
  bool ok = find_preview(codec, bytes, preview) && jpegcodec_query(codec.jpeg, preview, format, surface, exif);
  // The JPEG codec is given the same format variable, so Raw has to be written after it succeeds.
  if (ok) format = IMAGEFORMAT_Raw;
  return ok;
}

bool cr3codec_decode(cr3codec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels) {
  buffer_scope preview;
  bool ok = find_preview(codec, bytes, preview) && jpegcodec_decode(codec.jpeg, preview, format, pixels);
  if (ok) format = IMAGEFORMAT_Raw;
  return ok;
}

}  // namespace tl
