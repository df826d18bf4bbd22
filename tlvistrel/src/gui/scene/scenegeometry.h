// Display geometry and drawing helpers of the scene windows.
//
// Screen space is ImGui pixels, origin top left, y down (`_ssrect`); image
// local space is the stored image's own pixel rectangle (`_lsrect`); texture
// space is 0..1 over the stored, unrotated texture (`_uvrect`). Only the
// orientation decides whether width and height swap on the screen.
//
// All functions but the drawing and splitter helpers are pure functions of
// their arguments. Inputs of zero size do not divide by zero: a scale of a
// zero-width surface is 0, a fit into or of nothing is an empty rectangle at
// the display's centre, a loupe over a zero surface spans the whole texture.
// The drawing helpers append to the current ImGui window's draw list.
//
// [SECTION] Conversions
// [SECTION] Orientation and geometry
// [SECTION] Loupe
// [SECTION] Drawing
#pragma once

#include <cstdint>

#include "gui/gpu/gpufit.h"
#include "gui/scene/displayoptions.h"
#include "imgui.h"
#include "tl/core/string.h"
#include "tl/image/geometry.h"
#include "tl/image/rgba.h"
#include "tl/image/surface.h"

namespace tl {
struct gridphoto_t;
}

constexpr int LOUPE_SCALE_MIN = 20;
constexpr int LOUPE_SCALE_MAX = 400;

extern const tl::rgba_t colour_white;
extern const tl::rgba_t colour_red;
extern const tl::rgba_t colour_green;
extern const tl::rgba_t colour_yellow;
extern const tl::rgba_t colour_cyan;

// ---- [SECTION] Conversions ----------------------------------------------------------------------

tl::rgba_t rgba_make(int style_colour);
tl::rgba_t rgba_make(const ImColor& colour);
ImColor rgba_to_ImColor(const tl::rgba_t& colour);
tl::point_t point_make(const ImVec2& v);
void point_set(tl::point_t& p, const ImVec2& v);
ImVec2 point_to_ImVec2(const tl::point_t& p);
void rect_move(tl::rect_t& r, float dx, float dy);
// (0, 0, width, height) of the stored surface, whatever its orientation.
void rect_set(tl::rect_t& r, const tl::surface_t& surface);
void rect_set(tl::rect_t& r, const ImVec2& size);
void rect_set(tl::rect_t& r, const ImVec2& topleft, const ImVec2& bottomright);
void rect_set(tl::rect_t& r, const ImVec2& pos, const ImVec2& size, unsigned int align);
tl::point_t rect_center(const tl::rect_t& r);
ImVec4 rect_to_ImVec4(const tl::rect_t& r);
ImVec2 rect_size_to_ImVec2(const tl::rect_t& r);
ImVec2 rect_topleft_to_ImVec2(const tl::rect_t& r);
ImVec2 rect_topright_to_ImVec2(const tl::rect_t& r);
ImVec2 rect_bottomright_to_ImVec2(const tl::rect_t& r);
ImVec2 rect_bottomleft_to_ImVec2(const tl::rect_t& r);

// ---- [SECTION] Orientation and geometry ---------------------------------------------------------

// A displacement measured on the screen in the axes of the stored image.
ImVec2 apply_orientation(const ImVec2& v, tl::orientation_t o);
// The orientation a photo is shown in: its surface's (or record's) own when
// applyPhotoRotation, then its camera's metadata one when applyCameraRotation.
tl::orientation_t surface_compute_orientation(const tl::surface_t& surface, const tl::gridphoto_t* photo,
                                              const displayoptions_t& options);
tl::orientation_t gridphoto_compute_orientation(const tl::gridphoto_t* photo, const displayoptions_t& options);
bool gridphoto_is_portrait(const tl::gridphoto_t* photo, const displayoptions_t& options);
// The percentage at which an image drawn into rect is shown; 0 for a surface
// of no width.
int compute_image_scale(const tl::surface_t& surface, const tl::rect_t& rect);
// compute_image_geometry, the letterbox fit, is the GPU layer's (gpufit.h):
// the photo textures choose their level by it.

// ---- [SECTION] Loupe ----------------------------------------------------------------------------

int clamp_loupe_scale(int scale);
int incr_loupe_scale(int scale);
int decr_loupe_scale(int scale);
// Each pixel of vertical drag changes the scale by 1 % of its value.
int drag_loupe_scale(int scale, float drag);
// Each wheel step changes the scale by 10 % of its value.
int wheel_loupe_scale(int scale, float wheel);
// The requested scale raised to the smallest at which a loupe of that screen
// size stays inside the image.
int clamp_loupe_scale(const tl::surface_t& surface, const tl::rect_t& loupe_ssrect, int scale, bool clamp);
// The texture rectangle a loupe shows around a centre given over the image as
// shown (0..1 on each screen axis).
void compute_loupe_uvrect(const tl::surface_t& surface, const tl::rect_t& loupe_ssrect, float centre_x, float centre_y,
                          int scale, tl::rect_t& loupe_uvrect);
// The screen rectangle of a texture rectangle over the image's screen rectangle.
void project_loupe_uvrect(const tl::surface_t& surface, const tl::rect_t& image_ssrect, const tl::rect_t& loupe_uvrect,
                          tl::rect_t& loupe_ssrect);

// ---- [SECTION] Drawing --------------------------------------------------------------------------

// ImGui_set_highlight and ImGui_set_brightness add the GPU renderer's
// render-state markers (DRAWMARKER_*, gpu.h).
void ImGui_draw_rect(const tl::rect_t& rect, const tl::rgba_t& colour, float thickness);
void ImGui_draw_fill(const tl::rect_t& rect, const tl::rgba_t& colour);
void ImGui_draw_text(const tl::string_t& text, const tl::rect_t& rect, const tl::rgba_t& colour);
void ImGui_draw_textbox(const tl::string_t& text, const tl::rect_t& rect, const tl::rgba_t& fill,
                        const tl::rgba_t& colour);
void ImGui_draw_image(void* texture, const tl::rect_t& rect, const tl::rect_t& uvrect, tl::orientation_t orientation,
                      const tl::rgba_t& tint);
void ImGui_draw_grid(const tl::rect_t& rect, const tl::rgba_t& colour, float thickness, int rows, int columns);
void ImGui_set_highlight(bool on);
void ImGui_set_brightness(float brightness);
bool ImGui_splitter_h(float thickness, float* size1, float* size2, float min_size1, float min_size2, float length);
bool ImGui_splitter_v(float thickness, float* size1, float* size2, float min_size1, float min_size2, float length);
