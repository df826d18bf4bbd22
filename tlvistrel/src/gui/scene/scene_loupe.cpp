// The Loupe window: part of the current photo magnified from its full-size
// texture, between 20 % and 400 % by a vertical slider, "+" and "-", the
// wheel or a right-button drag; a middle click gives 100 %, a left drag pans.
// A new scale or centre shows from the next frame.
#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"

// Works in one pass over `loupe`: slider and buttons first, then clamping and drawing, then the
// mouse input on the image. What the mouse changes is therefore kept in `loupe` for the next call.
void scene_drawloupe(scene_t& obj, const displayoptions_t& options, const scenelayout_t&, sceneloupe_t& loupe,
                     tl::gridphoto_t* photo) {
  // Set before the early returns, so it is up to date even when there is no photo or texture to
  // draw.
  loupe.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  gpu_t* gpu = obj.gpu;
  gpuphoto_t* gp = gpu && photo ? gputracker_get_photo(gpu_tracker(*gpu), photo) : nullptr;
  gputexture_t* texture = gp ? gpuphoto_fullsize(*gp) : nullptr;
  if (!texture || !gputexture_is_loaded(*texture)) return;
  tl::surface_t surface = gputexture_surface(*texture);
  // Scale and pan count the photo's own pixels, whatever level 0 holds.
  uint32_t own_w = 0, own_h = 0;
  gpuphoto_own_size(*gp, own_w, own_h);
  // Only the size is replaced here; the surface has to be complete before its orientation is
  // worked out from it on the next line.
  tl::surface_set(surface, own_w, own_h, surface.format, surface.orientation);
  surface.orientation = surface_compute_orientation(surface, photo, options);
  tl::rect_t image_lsrect;
  rect_set(image_lsrect, surface);

  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%d %%", loupe.scale);

  const ImGuiStyle& style = ImGui::GetStyle();
  const float fh = ImGui::GetFrameHeight();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The column of controls is left out when either side is no more than three frame heights,
  // leaving all the room to the image.
  if (avail.x > 3.0f * fh && avail.y > 3.0f * fh) {
    ImGui::BeginGroup();
    // The larger grab is meant for this slider alone. `style` refers to the same global style, so
    // the old value is saved and put back.
    const float grab = style.GrabMinSize;
    ImGui::GetStyle().GrabMinSize = 3.0f * fh;
    // The height leaves room for two buttons and two gaps: 300 available, fh 20 and spacing 4 give
    // 300 - 40 - 8 = 252.
    ImGui::VSliderInt("##slider", ImVec2(fh, avail.y - 2.0f * fh - 2.0f * style.ItemSpacing.y), &loupe.scale,
                      LOUPE_SCALE_MIN, LOUPE_SCALE_MAX, "");
    ImGui::GetStyle().GrabMinSize = grab;
    if (ImGui::Button("+", ImVec2(fh, fh))) loupe.scale = incr_loupe_scale(loupe.scale);
    if (ImGui::Button("-", ImVec2(fh, fh))) loupe.scale = decr_loupe_scale(loupe.scale);
    ImGui::EndGroup();
    ImGui::SameLine();
    avail = ImGui::GetContentRegionAvail();
  }
  if (!(avail.x >= fh && avail.y >= fh)) return;

  tl::rect_t area;
  tl::rect_set(area, 0.0f, 0.0f, avail.x, avail.y);
  loupe.photo = photo;
  // Slider and button changes are clamped here, before the visible region is computed from the
  // scale.
  loupe.scale = clamp_loupe_scale(surface, area, loupe.scale, true);
  compute_loupe_uvrect(surface, area, loupe.centre_x, loupe.centre_y, loupe.scale, loupe.uvrect);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  tl::rect_t rect;
  tl::rect_set(rect, pos.x, pos.y, pos.x + avail.x, pos.y + avail.y);
  ImGui::InvisibleButton(
      tl::string_cstr(loupe.name), avail,
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  ImGui_set_highlight(options.showHighlights);
  ImGui_draw_image(gputexture_to_ImTextureID(texture), rect, loupe.uvrect, surface.orientation, colour_white);
  ImGui_set_highlight(false);

  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  // A scale drag must start on the image but may leave it: the flag holds until the right button
  // is let go anywhere.
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) loupe.right_held = true;
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Right)) loupe.right_held = false;
  // Not clamped here; the clamp before drawing does that on the next call.
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) loupe.scale = 100;
  if ((active || hovered) && !ImGui::IsMouseDown(ImGuiMouseButton_Right))
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);

  const ImGuiIO& io = ImGui::GetIO();
  const float width = float(tl::surface_width(surface)), height = float(tl::surface_height(surface));
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && width > 0.0f && height > 0.0f) {
    // Negative, so the picture follows the mouse. At 200 % k is -0.5: dragging 40 pixels right on
    // a photo 4000 wide moves the centre by -0.005, which is 20 photo pixels.
    const float k = -100.0f / float(loupe.scale);
    loupe.centre_x += k * (io.MouseDelta.x / width);
    loupe.centre_y += k * (io.MouseDelta.y / height);
  }
  if (loupe.right_held && ImGui::IsMouseDragging(ImGuiMouseButton_Right))
    loupe.scale = clamp_loupe_scale(surface, area, drag_loupe_scale(loupe.scale, io.MouseDelta.y), true);
  if (hovered && io.MouseWheel != 0.0f)
    loupe.scale = clamp_loupe_scale(surface, area, wheel_loupe_scale(loupe.scale, io.MouseWheel), true);
}
