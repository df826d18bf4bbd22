// Display geometry and drawing helpers (scenegeometry.h). Arithmetic is
// single precision in the order the rules give it, so results match the
// self-check's vectors exactly.
//
// [SECTION] Conversions
// [SECTION] Orientation and geometry
// [SECTION] Loupe
// [SECTION] Drawing
#include "gui/scene/scenegeometry.h"

#include <algorithm>
#include <cmath>

#include "gui/gpu/gpu.h"
#include "imgui_internal.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/debug.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/orientation.h"

// Converts between the image library's and the interface library's colours and geometry, works out
// how a photo is turned and magnified, and draws into the current window. The loupe functions fit
// together as a chain: a step, drag or wheel gives a scale, the surface overload of
// clamp_loupe_scale raises it until the photo fills the loupe, compute_loupe_uvrect turns a
// display point and a scale into a texture rectangle, and project_loupe_uvrect takes that
// rectangle back to the screen. Their orientation switches, apply_orientation and ImGui_draw_image
// encode the same turns, so a change to one must be made in the others.
const tl::rgba_t colour_white = {1, 1, 1, 1};
const tl::rgba_t colour_red = {1, 0, 0, 1};
const tl::rgba_t colour_green = {0, 1, 0, 1};
const tl::rgba_t colour_yellow = {1, 1, 0, 1};
const tl::rgba_t colour_cyan = {0, 1, 1, 1};

namespace {

// Orientations 0 to 7 are acted on; Unknown and beyond behave as None.
tl::orientation_t acted(tl::orientation_t o) { return unsigned(o) < 8 ? o : tl::ORIENTATION_None; }
// The range test comes first, so an orientation beyond 7 counts as not swapping and never reaches
// the library call.
bool swaps(tl::orientation_t o) { return unsigned(o) < 8 && tl::orientation_swaps_xy(o); }

// Centred placement: left = x + (-0.5 w), right = w + left.
tl::rect_t centred(float x, float y, float w, float h) {
  tl::rect_t r;
  tl::rect_set(r, x, y, w, h, tl::RECTALIGN_Center);
  return r;
}

// A whole percentage from a float that may be out of range or not a number.
int to_scale(float value, int fallback) {
  // Must precede the limits: std::min(1.0e6f, NaN) yields its first argument, so a NaN would
  // otherwise come out as 1000000 instead of the fallback.
  if (std::isnan(value)) return fallback;
  // Converting a float outside the range of int is undefined, so the value, infinities included,
  // is limited before the cast.
  value = std::max(-1.0e6f, std::min(1.0e6f, value));
  return int(std::round(value));
}

}  // namespace

// ---- [SECTION] Conversions ----------------------------------------------------------------------

tl::rgba_t rgba_make(int style_colour) {
  // This is the style's raw colour; the style's global alpha is not multiplied in, as it would be
  // by ImGui::GetColorU32.
  const ImVec4& c = ImGui::GetStyleColorVec4(style_colour);
  return tl::rgba_make(c.x, c.y, c.z, c.w);
}
tl::rgba_t rgba_make(const ImColor& colour) {
  return tl::rgba_make(colour.Value.x, colour.Value.y, colour.Value.z, colour.Value.w);
}
ImColor rgba_to_ImColor(const tl::rgba_t& c) { return ImColor(ImVec4(c.red, c.green, c.blue, c.alpha)); }
tl::point_t point_make(const ImVec2& v) { return tl::point_make(v.x, v.y); }
void point_set(tl::point_t& p, const ImVec2& v) { tl::point_set(p, v.x, v.y); }
ImVec2 point_to_ImVec2(const tl::point_t& p) { return ImVec2(p.x, p.y); }

void rect_move(tl::rect_t& r, float dx, float dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
}

void rect_set(tl::rect_t& r, const tl::surface_t& surface) {
  tl::rect_set(r, float(tl::surface_width(surface)), float(tl::surface_height(surface)));
}
void rect_set(tl::rect_t& r, const ImVec2& size) { tl::rect_set(r, size.x, size.y); }
void rect_set(tl::rect_t& r, const ImVec2& topleft, const ImVec2& bottomright) {
  tl::rect_set(r, topleft.x, topleft.y, bottomright.x, bottomright.y);
}
// With an alignment the second vector is a size; in the overload above, without one, it is the
// bottom right corner.
void rect_set(tl::rect_t& r, const ImVec2& pos, const ImVec2& size, unsigned int align) {
  tl::rect_set(r, pos.x, pos.y, size.x, size.y, align);
}
tl::point_t rect_center(const tl::rect_t& r) {
  return tl::point_make((r.right + r.left) * 0.5f, (r.bottom + r.top) * 0.5f);
}
ImVec4 rect_to_ImVec4(const tl::rect_t& r) { return ImVec4(r.left, r.top, r.right, r.bottom); }
ImVec2 rect_size_to_ImVec2(const tl::rect_t& r) { return ImVec2(tl::rect_width(r), tl::rect_height(r)); }
ImVec2 rect_topleft_to_ImVec2(const tl::rect_t& r) { return ImVec2(r.left, r.top); }
ImVec2 rect_topright_to_ImVec2(const tl::rect_t& r) { return ImVec2(r.right, r.top); }
ImVec2 rect_bottomright_to_ImVec2(const tl::rect_t& r) { return ImVec2(r.right, r.bottom); }
ImVec2 rect_bottomleft_to_ImVec2(const tl::rect_t& r) { return ImVec2(r.left, r.bottom); }

// ---- [SECTION] Orientation and geometry ---------------------------------------------------------

ImVec2 apply_orientation(const ImVec2& v, tl::orientation_t o) {
  // Turns an offset on the display into one along the texture's stored axes, about the origin. It
  // is the mapping compute_loupe_uvrect applies about the centre of the unit square: where
  // Rotate270 gives -v.y here, it gives 1 - cy there.
  switch (acted(o)) {
    case tl::ORIENTATION_Rotate270: return ImVec2(-v.y, v.x);
    case tl::ORIENTATION_Rotate180: return ImVec2(-v.x, -v.y);
    case tl::ORIENTATION_Rotate90: return ImVec2(v.y, -v.x);
    case tl::ORIENTATION_FlipY: return ImVec2(v.x, -v.y);
    case tl::ORIENTATION_InverseTranspose: return ImVec2(-v.y, -v.x);
    case tl::ORIENTATION_FlipX: return ImVec2(-v.x, v.y);
    case tl::ORIENTATION_Transpose: return ImVec2(v.y, v.x);
    default: return v;
  }
}

namespace {
// Combines the camera's orientation onto one already worked out from the photo, so it has to run
// last. The photo must not be null, which both callers check; a photo without a camera leaves the
// orientation as it is.
tl::orientation_t with_camera(tl::orientation_t o, const tl::gridphoto_t* photo, const displayoptions_t& options) {
  if (options.applyCameraRotation && photo->camera)
    o = tl::orientation_combine(
        o, tl::camerametadata_orientation(tl::camerametadatarecord_value(photo->camera->camera.metadata)));
  return o;
}
}  // namespace

tl::orientation_t surface_compute_orientation(const tl::surface_t& surface, const tl::gridphoto_t* photo,
                                              const displayoptions_t& options) {
  // Without a photo there is neither a fallback orientation nor a camera to ask, so the surface's
  // own orientation is returned and the options are not consulted.
  if (!TL_ASSERT(photo != nullptr)) return acted(tl::surface_orientation(surface));
  tl::orientation_t o = tl::ORIENTATION_None;
  if (options.applyPhotoRotation) {
    const tl::orientation_t own = tl::surface_orientation(surface);
    // The surface's own orientation wins when it is one of the eight known ones; the photo's
    // recorded orientation only fills in for an unknown one. Using both would turn the image
    // twice.
    o = tl::orientation_combine(o, unsigned(own) < 8 ? own : photo->photo.orientation);
  }
  return with_camera(o, photo, options);
}

tl::orientation_t gridphoto_compute_orientation(const tl::gridphoto_t* photo, const displayoptions_t& options) {
  if (!TL_ASSERT(photo != nullptr)) return tl::ORIENTATION_None;
  tl::orientation_t o = tl::ORIENTATION_None;
  if (options.applyPhotoRotation) o = tl::orientation_combine(o, photo->photo.orientation);
  return with_camera(o, photo, options);
}

// Judges the photo as displayed: 6000 x 4000 under a quarter turn counts as 4000 x 6000 and is
// portrait. A square photo is not portrait, nor is a null one.
bool gridphoto_is_portrait(const tl::gridphoto_t* photo, const displayoptions_t& options) {
  if (!photo) return false;
  uint32_t w = photo->photo.width, h = photo->photo.height;
  if (swaps(gridphoto_compute_orientation(photo, options))) std::swap(w, h);
  return h > w;
}

int compute_image_scale(const tl::surface_t& surface, const tl::rect_t& rect) {
  const tl::orientation_t o = tl::surface_orientation(surface);
  // The rectangle's width is measured on the display, so under an orientation that swaps the axes
  // it corresponds to the stored height.
  const uint32_t s = swaps(o) ? tl::surface_height(surface) : tl::surface_width(surface);
  if (s == 0) return 0;
  const float percent = (tl::rect_width(rect) * 100.0f) / float(s);
  // The percentage is truncated, not rounded: a 3000 pixel wide image in a 1000 pixel rectangle
  // gives 33. The limits keep the cast within int.
  return std::isfinite(percent) ? int(std::max(-2.0e9f, std::min(2.0e9f, percent))) : 0;
}

// ---- [SECTION] Loupe ----------------------------------------------------------------------------

int clamp_loupe_scale(int scale) {
  if (scale > LOUPE_SCALE_MAX) scale = LOUPE_SCALE_MAX;
  if (scale < LOUPE_SCALE_MIN) scale = LOUPE_SCALE_MIN;
  return scale;
}

int incr_loupe_scale(int s) {
  // Goes to the next multiple of the step strictly above s: 73 gives 83 - 3 = 80, 95 gives 105 - 5
  // = 100, and 120 gives 170 - 20 = 150. At exactly 100 the coarse step already applies, giving
  // 150.
  const int step = s < 100 ? 10 : 50;
  const int t = s + step;
  return clamp_loupe_scale(t - t % step);
}

int decr_loupe_scale(int s) {
  // Here 100 still takes the fine step, so it goes down to 90 while incr_loupe_scale takes it up
  // to 150.
  const int step = s <= 100 ? 10 : 50;
  const int t = s - step;
  // A remainder means s lies between two multiples, and dropping it lands on the one just below:
  // 130 gives t = 80, r = 30 and so 100. On a multiple, t itself is the answer: 70 gives 60. A
  // negative t has no positive remainder and is left to the clamp.
  const int r = t % step;
  return clamp_loupe_scale(r > 0 ? s - r : t);
}

// The change is relative to the present scale: one unit of d is 1 percent of it, so d = 10 takes
// 200 to 220. A d that is not a number leaves the scale as it was, apart from the clamp.
int drag_loupe_scale(int s, float d) { return clamp_loupe_scale(to_scale((d * 0.01f + 1.0f) * float(s), s)); }
// As for a drag, but one unit of w is 10 percent of the present scale.
int wheel_loupe_scale(int s, float w) { return clamp_loupe_scale(to_scale((w * 0.1f + 1.0f) * float(s), s)); }

int clamp_loupe_scale(const tl::surface_t& surface, const tl::rect_t& loupe_ssrect, int scale, bool clamp) {
  TL_ASSERT(tl::rect_is_valid(loupe_ssrect));
  float A = tl::rect_width(loupe_ssrect), B = tl::rect_height(loupe_ssrect);
  // The surface's width and height are the stored ones, so the loupe's extents are brought onto
  // the texture's axes before they are compared.
  if (swaps(tl::surface_orientation(surface))) std::swap(A, B);
  const uint32_t sw = tl::surface_width(surface), sh = tl::surface_height(surface);
  // No image, or no scale to raise: the request stands.
  if (sw == 0 || sh == 0 || scale <= 0) return clamp ? clamp_loupe_scale(scale) : scale;
  // These ratios are the share of the photo the loupe would span at 100 percent; above 1 the photo
  // is too small to fill it on that axis.
  const float u_ratio = A / float(sw);
  const float v_ratio = B / float(sh);
  // m is the number of photo pixels per screen pixel: what the request asks for, lowered until
  // neither axis spans more than the whole photo. A 400 x 400 loupe over a 1000 x 200 photo at
  // scale 100 has ratios 0.4 and 2, so m = min(0.5, 2.5, 1) = 0.5 and the scale rises to 200.
  const float m = std::min(1.0f / v_ratio, std::min(1.0f / u_ratio, 100.0f / float(scale)));
  // Rounded up, since rounding down could leave the loupe slightly larger than the photo. Without
  // clamp the result may lie beyond the loupe's scale limits.
  int result = to_scale(std::ceil(100.0f / m), scale);
  if (clamp) {
    // A photo smaller than the loupe at the largest scale cannot fill it:
    // the largest scale stands, and the loupe shows the whole photo.
    const bool fills = result <= LOUPE_SCALE_MAX;
    // Limiting may lower the scale again, which is why the fit is asserted only when the result
    // was within the maximum beforehand.
    result = clamp_loupe_scale(result);
    if (fills) {
      TL_ASSERT(((100.0f / float(result)) * u_ratio) <= 1.0f);
      TL_ASSERT(((100.0f / float(result)) * v_ratio) <= 1.0f);
    }
  }
  return result;
}

void compute_loupe_uvrect(const tl::surface_t& surface, const tl::rect_t& loupe_ssrect, float cx, float cy, int scale,
                          tl::rect_t& loupe_uvrect) {
  TL_ASSERT(tl::rect_is_valid(loupe_ssrect));
  const float W = tl::rect_width(loupe_ssrect), H = tl::rect_height(loupe_ssrect);
  float cu = cx, cv = cy, X = W, Y = H;
  // The point (cx, cy) is a fraction of the displayed image. It is carried into texture
  // coordinates, and the loupe's extents are exchanged wherever the axes are.
  switch (acted(tl::surface_orientation(surface))) {
    case tl::ORIENTATION_Rotate270: cu = 1 - cy, cv = cx, X = H, Y = W; break;
    case tl::ORIENTATION_Rotate180: cu = 1 - cx, cv = 1 - cy; break;
    case tl::ORIENTATION_Rotate90: cu = cy, cv = 1 - cx, X = H, Y = W; break;
    case tl::ORIENTATION_FlipY: cv = 1 - cy; break;
    case tl::ORIENTATION_InverseTranspose: cu = 1 - cy, cv = 1 - cx, X = H, Y = W; break;
    case tl::ORIENTATION_FlipX: cu = 1 - cx; break;
    case tl::ORIENTATION_Transpose: cu = cy, cv = cx, X = H, Y = W; break;
    default: break;
  }
  const uint32_t sw = tl::surface_width(surface), sh = tl::surface_height(surface);
  if (sw == 0 || sh == 0 || scale <= 0 || !std::isfinite(cu) || !std::isfinite(cv)) {
    // Nothing to magnify: the whole texture.
    tl::rect_set(loupe_uvrect, 0, 0, 1, 1);
    return;
  }
  // Photo pixels per screen pixel: at scale 50 it is 2, so a 400 pixel wide loupe over a photo
  // 4000 pixels wide spans 0.1 * 2 = 0.2 of the texture.
  const float k = 100.0f / float(scale);
  float uv_width = (X / float(sw)) * k;
  float uv_height = k * (Y / float(sh));
  // A span larger than the texture is shrunk on both axes by the same factor, which keeps its
  // proportions: 2 x 1 becomes 1 x 0.5. This has to come before the centre is limited, because
  // with a span above 1 the lower limit would exceed the upper.
  if (uv_width > 1 || uv_height > 1) {
    if (uv_width >= uv_height) {
      uv_height = uv_height / uv_width;
      uv_width = 1;
    } else {
      uv_width = uv_width / uv_height;
      uv_height = 1;
    }
  }
  TL_ASSERT(uv_width <= 1.0f);
  TL_ASSERT(uv_height <= 1.0f);
  // The centre is held half a span away from each border, so the rectangle stays inside the
  // texture: with a width of 0.2, a centre at 0.05 moves to 0.1. With a width of 1 only 0.5
  // remains.
  const float x = std::min(1 - uv_width * 0.5f, std::max(uv_width * 0.5f, cu));
  const float y = std::min(1 - 0.5f * uv_height, std::max(0.5f * uv_height, cv));
  loupe_uvrect = centred(x, y, uv_width, uv_height);
  TL_ASSERT(tl::rect_is_valid(loupe_uvrect));
  TL_ASSERT(tl::rect_contains(tl::rect_make(0, 0, 1, 1), loupe_uvrect));
}

void project_loupe_uvrect(const tl::surface_t& surface, const tl::rect_t& image_ssrect, const tl::rect_t& loupe_uvrect,
                          tl::rect_t& loupe_ssrect) {
  TL_ASSERT(tl::rect_is_valid(image_ssrect));
  TL_ASSERT(tl::rect_is_valid(loupe_uvrect));
  const float cx = (loupe_uvrect.right + loupe_uvrect.left) * 0.5f;
  const float cy = 0.5f * (loupe_uvrect.bottom + loupe_uvrect.top);
  const float uw = tl::rect_width(loupe_uvrect), uh = tl::rect_height(loupe_uvrect);
  float px = cx, py = cy, fx = uw, fy = uh;
  // The inverse of the switch in compute_loupe_uvrect. Under Rotate90 that one takes the display
  // point (0.2, 0.3) to (0.3, 0.8), and this one gives back px = 1 - 0.8 = 0.2 and py = 0.3.
  switch (acted(tl::surface_orientation(surface))) {
    case tl::ORIENTATION_Rotate270: px = cy, py = 1 - cx, fx = uh, fy = uw; break;
    case tl::ORIENTATION_Rotate180: px = 1 - cx, py = 1 - cy; break;
    case tl::ORIENTATION_Rotate90: px = 1 - cy, py = cx, fx = uh, fy = uw; break;
    case tl::ORIENTATION_FlipY: py = 1 - cy; break;
    case tl::ORIENTATION_InverseTranspose: px = 1 - cy, py = 1 - cx, fx = uh, fy = uw; break;
    case tl::ORIENTATION_FlipX: px = 1 - cx; break;
    case tl::ORIENTATION_Transpose: px = cy, py = cx, fx = uh, fy = uw; break;
    default: break;
  }
  (void)surface;
  const float iw = tl::rect_width(image_ssrect), ih = tl::rect_height(image_ssrect);
  // The fractions are scaled by the image's rectangle on screen, so the result follows the image's
  // present position and size and is not rounded here.
  loupe_ssrect = centred(image_ssrect.left + px * iw, py * ih + image_ssrect.top, fx * iw, fy * ih);
  TL_ASSERT(tl::rect_is_valid(loupe_ssrect));
}

// ---- [SECTION] Drawing --------------------------------------------------------------------------

namespace {
// Each edge is rounded by itself, so rectangles that share an edge still meet after rounding. The
// width can change by it: 0.4 to 10.6 becomes 0 to 11.
tl::rect_t rounded(const tl::rect_t& r) {
  return tl::rect_make(std::round(r.left), std::round(r.top), std::round(r.right), std::round(r.bottom));
}
ImU32 packed(const tl::rgba_t& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.red, c.green, c.blue, c.alpha)); }
}  // namespace

void ImGui_draw_rect(const tl::rect_t& rect, const tl::rgba_t& colour, float thickness) {
  const tl::rect_t r = rounded(rect);
  ImGui::GetWindowDrawList()->AddRect(rect_topleft_to_ImVec2(r), rect_bottomright_to_ImVec2(r), packed(colour), 0.0f,
                                      ImDrawFlags_RoundCornersNone, thickness);
}

void ImGui_draw_fill(const tl::rect_t& rect, const tl::rgba_t& colour) {
  const tl::rect_t r = rounded(rect);
  ImGui::GetWindowDrawList()->AddRectFilled(rect_topleft_to_ImVec2(r), rect_bottomright_to_ImVec2(r), packed(colour),
                                            0.0f, ImDrawFlags_RoundCornersNone);
}

void ImGui_draw_text(const tl::string_t& text, const tl::rect_t& rect, const tl::rgba_t& colour) {
  const tl::rect_t r = rounded(rect);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImVec4 clip = rect_to_ImVec4(r);
  const char* begin = tl::string_cstr(text);
  // The end pointer comes from the string's length. A wrap width of 0 means no wrapping, so a long
  // line is cut off at the clip rectangle rather than continued below.
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(r.left + pad.x, r.top + pad.y),
                                      packed(colour), begin, begin + tl::string_length(text), 0.0f, &clip);
}

void ImGui_draw_textbox(const tl::string_t& text, const tl::rect_t& rect, const tl::rgba_t& fill,
                        const tl::rgba_t& colour) {
  // The fill must go first, because the draw list paints in the order of the calls and would
  // otherwise cover the text.
  ImGui_draw_fill(rect, fill);
  ImGui_draw_text(text, rect, colour);
}

void ImGui_draw_image(void* texture, const tl::rect_t& rect, const tl::rect_t& uv, tl::orientation_t orientation,
                      const tl::rgba_t& tint) {
  const tl::rect_t r = rounded(rect);
  const ImVec2 TL(uv.left, uv.top), TR(uv.right, uv.top), BR(uv.right, uv.bottom), BL(uv.left, uv.bottom);
  ImVec2 c[4] = {TL, TR, BR, BL};  // at top-left, top-right, bottom-right, bottom-left
  // Picks the texture corner shown at each screen corner, following the mapping of
  // compute_loupe_uvrect: under Rotate90 the display's (0, 0) maps to (0, 1), the texture's bottom
  // left, hence c[0] = BL.
  switch (acted(orientation)) {
    case tl::ORIENTATION_Rotate270: c[0] = TR, c[1] = BR, c[2] = BL, c[3] = TL; break;
    case tl::ORIENTATION_Rotate180: c[0] = BR, c[1] = BL, c[2] = TL, c[3] = TR; break;
    case tl::ORIENTATION_Rotate90: c[0] = BL, c[1] = TL, c[2] = TR, c[3] = BR; break;
    case tl::ORIENTATION_FlipY: c[0] = BL, c[1] = BR, c[2] = TR, c[3] = TL; break;
    case tl::ORIENTATION_InverseTranspose: c[0] = BR, c[1] = TR, c[2] = TL, c[3] = BL; break;
    case tl::ORIENTATION_FlipX: c[0] = TR, c[1] = TL, c[2] = BL, c[3] = BR; break;
    case tl::ORIENTATION_Transpose: c[0] = TL, c[1] = BL, c[2] = BR, c[3] = TR; break;
    default: break;
  }
  // A quad takes coordinates for each corner; AddImage takes only two opposite corners and so
  // could not exchange the axes.
  ImGui::GetWindowDrawList()->AddImageQuad(texture, rect_topleft_to_ImVec2(r), rect_topright_to_ImVec2(r),
                                           rect_bottomright_to_ImVec2(r), rect_bottomleft_to_ImVec2(r), c[0], c[1],
                                           c[2], c[3], packed(tint));
}

void ImGui_draw_grid(const tl::rect_t& rect, const tl::rgba_t& colour, float thickness, int rows, int columns) {
  const tl::rect_t r = rounded(rect);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 col = packed(colour);
  list->AddRect(rect_topleft_to_ImVec2(r), rect_bottomright_to_ImVec2(r), col, 0.0f, ImDrawFlags_RoundCornersNone,
                thickness);
  if (columns >= 2) {
    // The step is a whole number of pixels, so the lines stay on the pixel grid and the last cell
    // takes up the difference: 100 pixels in 3 columns puts lines at 33 and 66 and leaves 34.
    // Fewer than two columns draw no inner line.
    const float step = std::round(tl::rect_width(r) / float(columns));
    for (int k = 1; k < columns; ++k)
      list->AddLine(ImVec2(r.left + float(k) * step, r.top), ImVec2(r.left + float(k) * step, r.bottom), col,
                    thickness);
  }
  if (rows >= 2) {
    const float step = std::round(tl::rect_height(r) / float(rows));
    for (int k = 1; k < rows; ++k)
      list->AddLine(ImVec2(r.left, r.top + float(k) * step), ImVec2(r.right, r.top + float(k) * step), col, thickness);
  }
}

void ImGui_set_highlight(bool on) {
  // The marker is a value cast to the callback type, and the switch travels in the user data
  // pointer. The entry keeps its place in the draw list, so it stands between what is drawn before
  // and after this call.
  ImGui::GetWindowDrawList()->AddCallback(reinterpret_cast<ImDrawCallback>(DRAWMARKER_Highlight),
                                          reinterpret_cast<void*>(intptr_t(on ? 1 : 0)));
}

void ImGui_set_brightness(float brightness) {
  // Truncated; a negative or undefined brightness gives 0 rather than a wrapped value.
  const float scaled = brightness * 255.0f;
  // Full brightness 1 gives 255, and 0.5 gives 127. Values above 1 are passed on beyond 255, so 2
  // gives 510; the upper limit only keeps the conversion to unsigned in range.
  const unsigned value = std::isnan(scaled) ? 0u : unsigned(std::max(0.0f, std::min(scaled, 1.0e9f)));
  ImGui::GetWindowDrawList()->AddCallback(reinterpret_cast<ImDrawCallback>(DRAWMARKER_Brightness),
                                          reinterpret_cast<void*>(uintptr_t(value)));
}

namespace {
// Here vertical describes the bar itself: a vertical bar lies between a left and a right part and
// moves along x. Both sizes must be valid pointers, since a drag rewrites them in place; the
// result is true while the bar is held.
bool splitter(bool vertical, float thickness, float* size1, float* size2, float min_size1, float min_size2,
              float length) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The label is fixed, so the ID differs only through the window and its ID stack: two splitters
  // in one window need different IDs pushed around them.
  const ImGuiID id = window->GetID("##Splitter");
  ImRect bb;
  // The bar starts *size1 past the cursor along its axis, so the cursor must be at the top left of
  // the first part when this is called.
  bb.Min =
      ImVec2(window->DC.CursorPos.x + (vertical ? *size1 : 0.0f), window->DC.CursorPos.y + (vertical ? 0.0f : *size1));
  const ImVec2 size = ImGui::CalcItemSize(vertical ? ImVec2(thickness, length) : ImVec2(length, thickness), 0.0f, 0.0f);
  bb.Max = ImVec2(bb.Min.x + size.x, bb.Min.y + size.y);
  return ImGui::SplitterBehavior(bb, id, vertical ? ImGuiAxis_X : ImGuiAxis_Y, size1, size2, min_size1, min_size2, 0.0f,
                                 0.0f);
}
}  // namespace

bool ImGui_splitter_h(float thickness, float* size1, float* size2, float min_size1, float min_size2, float length) {
  return splitter(false, thickness, size1, size2, min_size1, min_size2, length);
}

bool ImGui_splitter_v(float thickness, float* size1, float* size2, float min_size1, float min_size2, float length) {
  return splitter(true, thickness, size1, size2, min_size1, min_size2, length);
}
