// The JPEG codec over libjpeg-turbo's version-62 interface.
//
// Every operation arms the codec's jump buffer before its first library call;
// the error hook (and a warning that means lost image data) jumps back there,
// the operation resets the library object and returns false. The functions
// that run between the jump buffer and the library hold only plain locals, so
// a jump out of them skips no destructor.
#include "image/jpeg/jpegcodec.h"

#include <jerror.h>

#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

namespace {

constexpr size_t k_first_output_bytes = 64 * 1024;

jpegcodec_t& codec_of(j_common_ptr cinfo) { return *static_cast<jpegcodec_t*>(cinfo->client_data); }

// Ends the running operation: never returns into the library.
[[noreturn]] void codec_fail(jpegcodec_t& codec) {
  codec.ok = false;
  TL_LOG_ERROR(Image, "JPEG decoder error");
  std::longjmp(codec.jump, 1);
}

void on_output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  text[0] = 0;
  (*cinfo->err->format_message)(cinfo, text);
  text[JMSG_LENGTH_MAX - 1] = 0;
  TL_LOG_INFO(Image, "JPEG: %s", text);
}

void on_error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  codec_fail(codec_of(cinfo));
}

// Warnings after which the decoded pixels miss data: the stream ended early,
// or the scan data ran into a marker or an undecodable code (the library
// would fill the rest with grey and carry on).
bool is_data_loss(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
#if defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
      return true;
    default: return false;
  }
}

void on_emit_message(j_common_ptr cinfo, int level) {
  jpegcodec_t& codec = codec_of(cinfo);
  if (level < 0 && is_data_loss(cinfo->err->msg_code)) {
    (*cinfo->err->output_message)(cinfo);
    codec_fail(codec);
  }
  // Other warnings and trace lines follow the library's own policy.
  codec.std_emit_message(cinfo, level);
}

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > JPEG_MAX_SCANS) {
    TL_LOG_INFO(Image, "JPEG: more than %d scans", JPEG_MAX_SCANS);
    codec_fail(codec_of(cinfo));
  }
}

// Destination manager: the compressed bytes grow in dest.bytes, whose byte
// count is brought up to date whenever the block changes hands.
void dest_reset(jpegdest_t& dest) {
  buffer_term(dest.bytes);
  buffer_init(dest.bytes);
}

void dest_out_of_memory(j_compress_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  cinfo->err->msg_parm.i[0] = 0;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void on_init_destination(j_compress_ptr cinfo) {
  jpegdest_t& dest = *reinterpret_cast<jpegdest_t*>(cinfo->dest);
  dest_reset(dest);
  uint8_t* p = nullptr;
  if (!buffer_lock(dest.bytes, k_first_output_bytes, p)) dest_out_of_memory(cinfo);
  dest.pub.next_output_byte = p;
  dest.pub.free_in_buffer = buffer_capacity(dest.bytes);
}

boolean on_empty_output_buffer(j_compress_ptr cinfo) {
  // Called with the whole block full, whatever free_in_buffer says.
  jpegdest_t& dest = *reinterpret_cast<jpegdest_t*>(cinfo->dest);
  uint64_t used = buffer_capacity(dest.bytes);
  if (used > SIZE_MAX / 2) dest_out_of_memory(cinfo);
  buffer_unlock(dest.bytes, size_t(used));
  uint8_t* p = nullptr;
  if (!buffer_lock(dest.bytes, size_t(used * 2), p)) dest_out_of_memory(cinfo);
  dest.pub.next_output_byte = p + used;
  dest.pub.free_in_buffer = size_t(buffer_capacity(dest.bytes) - used);
  return TRUE;
}

void on_term_destination(j_compress_ptr cinfo) {
  jpegdest_t& dest = *reinterpret_cast<jpegdest_t*>(cinfo->dest);
  uint64_t used = buffer_capacity(dest.bytes) - dest.pub.free_in_buffer;
  buffer_unlock(dest.bytes, size_t(used));
}

bool has_objects(const jpegcodec_t& codec) {
  if (codec.jdec.mem && codec.jenc.mem) return true;
  TL_LOG_ERROR(Image, "JPEG: codec not initialised");
  return false;
}

// Header steps shared by query and decode. May jump.
bool read_header(jpegcodec_t& codec, const buffer_t& bytes) {
  jpeg_abort_decompress(&codec.jdec);
  codec.ok = true;
  codec.jerr.num_warnings = 0;
  jpeg_mem_src(&codec.jdec, buffer_ptr(bytes), static_cast<unsigned long>(buffer_num_bytes(bytes)));
  int rc = jpeg_read_header(&codec.jdec, FALSE);
  if (rc != JPEG_HEADER_OK) {
    if (codec.ok) TL_LOG_ERROR(Image, "JPEG: no image in stream");
    return false;
  }
  return codec.ok;
}

// May jump.
bool decode_steps(jpegcodec_t& codec, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height,
                  pixelbuffer_t& pixels) {
  if (!read_header(codec, bytes)) return false;
  jpeg_decompress_struct& d = codec.jdec;
  d.out_color_space = JCS_EXT_RGBA;
  uint64_t size = pixelbuffer_size(d.image_width, d.image_height, PIXELFORMAT_RGBA_8888);
  if (size == 0 || size > JPEG_MAX_DECODE_BYTES) {
    TL_LOG_ERROR(Image, "JPEG: image size %u x %u is not accepted", unsigned(d.image_width), unsigned(d.image_height));
    return false;
  }
  d.scale_num = 1;
  d.scale_denom = jpegcodec_compute_scale(d.image_width, d.image_height, fit_width, fit_height);
  jpeg_calc_output_dimensions(&d);
  if (!codec.ok) return false;
  const JDIMENSION width = d.output_width, height = d.output_height;
  if (!pixelbuffer_alloc(pixels, width, height, PIXELFORMAT_RGBA_8888, ORIENTATION_Unknown)) return false;
  if (!jpeg_start_decompress(&d) || !codec.ok) return false;
  // The rows were allocated for the size computed above; any other would overrun them.
  if (!TL_ASSERT(d.output_width == width && d.output_height == height && d.output_components == 4)) return false;
  uint64_t stride = 0;
  uint8_t* row = nullptr;
  if (!pixelbuffer_lock(pixels, nullptr, stride, row)) return false;
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[1] = {row};
    JDIMENSION n = jpeg_read_scanlines(&d, rows, 1);
    if (n == 0 || !codec.ok) break;
    row += stride * n;
  }
  bool complete = d.output_scanline == d.output_height;
  pixelbuffer_unlock(pixels);
  if (!complete || !codec.ok) return false;
  return jpeg_finish_decompress(&d) && codec.ok;
}

// May jump.
bool encode_steps(jpegcodec_t& codec, const pixelbuffer_t& pixels, int components, J_COLOR_SPACE space) {
  jpeg_abort_compress(&codec.jenc);
  codec.ok = true;
  codec.jerr.num_warnings = 0;
  jpeg_compress_struct& c = codec.jenc;
  c.dest = &codec.dest.pub;
  c.image_width = pixels.surface.width;
  c.image_height = pixels.surface.height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, JPEG_QUALITY, TRUE);
  jpeg_start_compress(&c, TRUE);
  const uint8_t* row = pixelbuffer_ptr(pixels);
  uint64_t stride = pixelbuffer_stride(pixels);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    if (jpeg_write_scanlines(&c, rows, 1) == 0 || !codec.ok) break;
    row += stride;
  }
  if (c.next_scanline != c.image_height || !codec.ok) return false;
  jpeg_finish_compress(&c);
  return codec.ok && buffer_not_empty(codec.dest.bytes);
}

}  // namespace

void jpegcodec_init(jpegcodec_t& codec) {
  std::memset(static_cast<void*>(&codec), 0, sizeof codec);
  codec.ok = true;
  jpeg_std_error(&codec.jerr);
  codec.std_emit_message = codec.jerr.emit_message;
  codec.jerr.error_exit = on_error_exit;
  codec.jerr.output_message = on_output_message;
  codec.jerr.emit_message = on_emit_message;
  codec.progress.progress_monitor = on_progress;
  codec.dest.pub.init_destination = on_init_destination;
  codec.dest.pub.empty_output_buffer = on_empty_output_buffer;
  codec.dest.pub.term_destination = on_term_destination;
  buffer_init(codec.dest.bytes);
  codec.jenc.err = &codec.jerr;
  codec.jenc.client_data = &codec;
  codec.jdec.err = &codec.jerr;
  codec.jdec.client_data = &codec;
  if (setjmp(codec.jump) != 0) {
    // Out of memory while creating: the operations see the missing object and refuse.
    jpeg_destroy_compress(&codec.jenc);
    jpeg_destroy_decompress(&codec.jdec);
    return;
  }
  jpeg_create_compress(&codec.jenc);
  jpeg_create_decompress(&codec.jdec);
  codec.jenc.client_data = &codec;
  codec.jdec.client_data = &codec;
  codec.jdec.progress = &codec.progress;
  // The library's own working memory (progressive coefficients) is capped too.
  codec.jdec.mem->max_memory_to_use = long(JPEG_MAX_DECODE_BYTES);
}

void jpegcodec_term(jpegcodec_t& codec) {
  jpeg_destroy_compress(&codec.jenc);
  jpeg_destroy_decompress(&codec.jdec);
  buffer_term(codec.dest.bytes);
}

bool jpegcodec_query(jpegcodec_t& codec, const buffer_t& bytes, imageformat_t& format, surface_t& surface, exif_t&) {
  if (!has_objects(codec)) return false;
  if (setjmp(codec.jump) != 0) {
    jpeg_abort_decompress(&codec.jdec);
    return false;
  }
  if (!read_header(codec, bytes)) {
    jpeg_abort_decompress(&codec.jdec);
    return false;
  }
  format = IMAGEFORMAT_JPEG;
  surface_set(surface, codec.jdec.image_width, codec.jdec.image_height, PIXELFORMAT_RGBA_8888, ORIENTATION_Unknown);
  jpeg_abort_decompress(&codec.jdec);
  return true;
}

uint32_t jpegcodec_compute_scale(uint32_t width, uint32_t height, uint32_t fit_width, uint32_t fit_height) {
  if (fit_width == 0 || fit_height == 0) return 1;
  // Fitted into the box, the picture is drawn at the smaller of the two
  // ratios: a reduction passes when either side still covers its extent.
  for (uint32_t scale = 8; scale > 1; scale /= 2)
    if (uint64_t(fit_width) * scale <= width || uint64_t(fit_height) * scale <= height) return scale;
  return 1;
}

bool jpegcodec_decode(jpegcodec_t& codec, const buffer_t& bytes, imageformat_t& format, pixelbuffer_t& pixels) {
  return jpegcodec_decode_to_fit(codec, bytes, 0, 0, format, pixels);
}

bool jpegcodec_decode_to_fit(jpegcodec_t& codec, const buffer_t& bytes, uint32_t fit_width, uint32_t fit_height,
                             imageformat_t& format, pixelbuffer_t& pixels) {
  if (!has_objects(codec)) return false;
  if (setjmp(codec.jump) != 0) {
    // Partial pixels are never handed on: the buffer keeps its storage, not its count.
    jpeg_abort_decompress(&codec.jdec);
    pixelbuffer_clear(pixels);
    return false;
  }
  if (!decode_steps(codec, bytes, fit_width, fit_height, pixels)) {
    jpeg_abort_decompress(&codec.jdec);
    pixelbuffer_clear(pixels);
    return false;
  }
  format = IMAGEFORMAT_JPEG;
  return true;
}

bool jpegcodec_encode(jpegcodec_t& codec, imageformat_t format, const pixelbuffer_t& pixels, buffer_t& out) {
  if (format != IMAGEFORMAT_JPEG) {
    TL_LOG_ERROR(Image, "JPEG: cannot encode as %s", string_cstr(imageformat_to_str(format)));
    return false;
  }
  if (!has_objects(codec)) return false;
  int components = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  switch (pixels.surface.format) {
    case PIXELFORMAT_RGB_888:
      components = 3;
      space = JCS_EXT_RGB;
      break;
    case PIXELFORMAT_RGBA_8888:  // alpha is dropped
      components = 4;
      space = JCS_EXT_RGBA;
      break;
    case PIXELFORMAT_ABGR_8888:
      components = 4;
      space = JCS_EXT_ABGR;
      break;
    case PIXELFORMAT_L_8:
      components = 1;
      space = JCS_GRAYSCALE;
      break;
    default: TL_ASSERT_MSG(false, "pixel format supported by the JPEG encoder"); return false;
  }
  const surface_t& s = pixels.surface;
  uint64_t need = pixelbuffer_size(s.width, s.height, s.format);
  if (!pixelbuffer_is_valid(pixels) || need == 0 || pixelbuffer_num_bytes(pixels) < need) {
    TL_LOG_ERROR(Image, "JPEG: no complete %u x %u image to encode", unsigned(s.width), unsigned(s.height));
    return false;
  }
  if (setjmp(codec.jump) != 0) {
    jpeg_abort_compress(&codec.jenc);
    dest_reset(codec.dest);
    return false;
  }
  if (!encode_steps(codec, pixels, components, space)) {
    jpeg_abort_compress(&codec.jenc);
    dest_reset(codec.dest);
    return false;
  }
  // Hand the block over without copying it.
  buffer_set(out, codec.dest.bytes);
  dest_reset(codec.dest);
  return true;
}

uint64_t jpegcodec_compute_payload(jpegcodec_t&, const buffer_t& bytes) {
  const uint8_t* p = buffer_ptr(bytes);
  uint64_t n = buffer_num_bytes(bytes);
  if (!p || n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  uint64_t pos = 2;
  while (n - pos >= 2) {
    if (p[pos] != 0xFF) return 0;
    ++pos;
    uint8_t marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes
      if (pos >= n) return 0;
      marker = p[pos++];
    }
    if (marker == 0xD9) return pos;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (marker == 0xDA) {
      // Scan data runs to the end-of-image marker; later scans are skipped with it.
      uint64_t i = pos;
      while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] == 0xD9)) ++i;
      if (i + 1 >= n) return 0;
      pos = i;
      continue;
    }
    if (n - pos < 2) return 0;
    uint64_t length = uint64_t(p[pos]) << 8 | p[pos + 1];
    pos += length;
    if (pos > n) return 0;
  }
  return 0;
}

}  // namespace tl
