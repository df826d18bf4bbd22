// The OpenCV blitter: resizing in one pixel format over the buffers' own memory.
//
// Both regions are wrapped in matrix headers without copying. cv::resize
// quietly allocates a new destination when the header does not fit what it
// wants, which would leave our pixels unwritten, so the destination's data
// pointer is checked after the call. OpenCV reports errors (empty sizes among
// them) by throwing; nothing thrown leaves this file.
#include <climits>
#include <cstdint>
#include <exception>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/blitter.h"
#include "image/pixelregion.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace tl {

namespace {

std::once_flag g_threads_once;

// Download workers resize at once on many threads; OpenCV's worker count is
// process-wide and must not change while a resize runs, so it is fixed once,
// before the first resize, to one shared pool the size of the machine.
void setup_threads() {
  try {
    int n = cv::getNumberOfCPUs();
    if (n < 1) n = 1;
    cv::setNumThreads(n);
    TL_LOG_DEBUG(Image, "image resize threads: %d", n);
  } catch (const std::exception& e) {
    TL_LOG_ERROR(Image, "image resize threads not set: %s", e.what());
  } catch (...) {
    TL_LOG_ERROR(Image, "image resize threads not set");
  }
}

bool fits_int(const pixelregion_t& r) { return r.width <= uint32_t(INT_MAX) && r.height <= uint32_t(INT_MAX); }

}  // namespace

void ocvblitter_init(ocvblitter_t&) { std::call_once(g_threads_once, setup_threads); }
void ocvblitter_term(ocvblitter_t&) {}

int ocvblitter_convert_type(pixelformat_t format) {
  switch (format) {
    case PIXELFORMAT_RGB_888: return CV_8UC3;
    case PIXELFORMAT_RGBA_8888:
    case PIXELFORMAT_ABGR_8888: return CV_8UC4;
    case PIXELFORMAT_L_8: return CV_8UC1;
    default: break;
  }
  TL_ASSERT_MSG(false, "pixelformat_is_valid(format)");
  return -1;
}

int ocvblitter_convert_interpolation(filtermode_t filter) {
  switch (filter) {
    case FILTERMODE_Nearest: return cv::INTER_NEAREST;
    case FILTERMODE_Bilinear: return cv::INTER_LINEAR;
    case FILTERMODE_Lanczos: return cv::INTER_LANCZOS4;
    case FILTERMODE_Adaptive: return cv::INTER_AREA;
    default: break;
  }
  TL_ASSERT_MSG(false, "filtermode_is_valid(filter)");
  return cv::INTER_LINEAR;
}

bool ocvblitter_blit(ocvblitter_t&, const pixelbuffer_t& src, pixelbuffer_t& dst, filtermode_t filter,
                     const rect_t* src_rect, const rect_t* dst_rect) {
  if (src.surface.format != dst.surface.format) return false;
  pixelregion_t sr, dr;
  if (!pixelregion_make(src, src_rect, sr) || !pixelregion_make(dst, dst_rect, dr)) return false;
  const uint8_t* sp = pixelbuffer_ptr(src, src_rect);
  if (!sp) return false;
  if (!TL_ASSERT(pixelbuffer_holds_pixels(src))) return false;
  if (!fits_int(sr) || !fits_int(dr)) return false;
  int type = ocvblitter_convert_type(src.surface.format);
  if (type < 0) return false;
  int interpolation = ocvblitter_convert_interpolation(filter);

  uint64_t dst_stride = 0;
  uint8_t* dp = nullptr;
  if (!pixelbuffer_lock(dst, dst_rect, dst_stride, dp)) return false;
  try {
    // OpenCV's headers take non-const data; the source is only read.
    cv::Mat s(int(sr.height), int(sr.width), type, const_cast<uint8_t*>(sp), size_t(pixelbuffer_stride(src)));
    cv::Mat d(int(dr.height), int(dr.width), type, dp, size_t(dst_stride));
    cv::resize(s, d, d.size(), 0.0, 0.0, interpolation);
    if (d.data != dp) {
      TL_LOG_ERROR(Image, "image resize wrote into memory of its own (%ux%u to %ux%u)", sr.width, sr.height, dr.width,
                   dr.height);
      return false;
    }
  } catch (const cv::Exception& e) {
    TL_LOG_ERROR(Image, "image resize failed (%ux%u to %ux%u): %s", sr.width, sr.height, dr.width, dr.height, e.what());
    return false;
  } catch (const std::exception& e) {
    TL_LOG_ERROR(Image, "image resize failed (%ux%u to %ux%u): %s", sr.width, sr.height, dr.width, dr.height, e.what());
    return false;
  } catch (...) {
    TL_LOG_ERROR(Image, "image resize failed (%ux%u to %ux%u)", sr.width, sr.height, dr.width, dr.height);
    return false;
  }
  pixelbuffer_unlock(dst);
  return true;
}

}  // namespace tl
