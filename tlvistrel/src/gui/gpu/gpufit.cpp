// The fit of an image into a display rectangle (gpufit.h). Arithmetic is
// single precision in the order the rules give it, so results match the
// scene self-check's vectors exactly.
#include "gui/gpu/gpufit.h"

#include <utility>

#include "tl/core/debug.h"
#include "tl/image/orientation.h"

void compute_image_geometry(const tl::surface_t& surface, const tl::rect_t& image_lsrect,
                            const tl::rect_t& display_ssrect, tl::rect_t& image_ssrect, tl::rect_t& image_uvrect) {
  TL_ASSERT(tl::rect_is_valid(image_lsrect));
  TL_ASSERT(tl::rect_is_valid(display_ssrect));
  float W = tl::rect_width(image_lsrect), H = tl::rect_height(image_lsrect);
  // Orientations 0 to 7 are acted on; Unknown and beyond behave as None.
  const tl::orientation_t o = tl::surface_orientation(surface);
  if (unsigned(o) < 8 && tl::orientation_swaps_xy(o)) std::swap(W, H);
  const float dw = tl::rect_width(display_ssrect), dh = tl::rect_height(display_ssrect);
  const float cx = dw * 0.5f + display_ssrect.left, cy = 0.5f * dh + display_ssrect.top;
  float w = 0, h = 0;
  // Nothing to fit, or nothing to fit into: an empty rectangle at the centre.
  if (W > 0 && H > 0 && dw > 0 && dh > 0) {
    if (dw / dh >= W / H) {
      w = W * (dh / H);
      h = dh;
    } else {
      w = dw;
      h = H * (dw / W);
    }
  }
  // Centred placement: left = x + (-0.5 w), right = w + left.
  tl::rect_set(image_ssrect, cx, cy, w, h, tl::RECTALIGN_Center);
  tl::rect_set(image_uvrect, 0, 0, 1, 1);
  TL_ASSERT(tl::rect_is_valid(image_ssrect));
  TL_ASSERT(tl::rect_is_valid(image_uvrect));
}
