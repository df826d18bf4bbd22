// The Live View window: the current camera's newest live-view frame fitted
// into the window, its name and region, a rotate button, the AF area to drag,
// status boxes, the blinking indicator, the grid, a quick loupe and focus by
// the wheel. The Preview reuses the image and the labels for the live view it
// lays over a photo.
//
// [SECTION] Commands
// [SECTION] Window
// [SECTION] Image
// [SECTION] Labels
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/base/guicontext.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"
#include "gui/shell/actions.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/log.h"
#include "tl/core/time.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridcamera.h"
#include "tl/image/orientation.h"

namespace {

// ---- [SECTION] Commands -------------------------------------------------------------------------

// A command for the camera shown goes to that camera alone, unless it is the
// anchor of the application-wide selection: then to the whole selection, so
// focusing all cameras from the anchor's live view still works.
template <typename Whole, typename Single>
void send_to_shown(scene_t& obj, tl::gridcamera_t* shown, Whole whole, Single single) {
  // Pointer equality with the anchor decides the route. With no actions object, or with another
  // camera as the anchor, the command takes the single-camera path below.
  Actions* actions = gui_actions();
  if (actions && actions->camera() == shown) {
    whole(*actions);
    return;
  }
  // Without a grid the command is dropped, and the caller is not told: scene_send_liveview_move
  // still returns true.
  if (!obj.grid) return;
  tl::gridcameraselection_t one;
  // The selection lives only between init and term, so `single` has to finish with it before it
  // returns.
  tl::gridcameraselection_init(one);
  one.mode = tl::CAMERASELECTION_Single;
  one.camera = shown;
  single(*obj.grid, one);
  tl::gridcameraselection_term(one);
}

// Accepts null, so the draw functions can test their camera argument with this alone. Live view
// that is enabled but has delivered no frame yet counts as none.
bool has_liveview(const tl::gridcamera_t* camera) {
  return camera && camera->camera.liveview.is_enabled && camera->camera.liveview.num_frames > 0;
}

// Dereferences the camera, so callers check it for null first.
tl::orientation_t metadata_orientation(tl::gridcamera_t* camera) {
  return tl::camerametadata_orientation(tl::camerametadatarecord_value(camera->camera.metadata));
}

}  // namespace

// Guards the users of the sensor size: the AF area is divided by it and a drag is scaled by it, so
// both sides must be above zero.
bool scene_check_sensor(scenecamera_t& camera) {
  const auto& lv = camera.camera->camera.liveview;
  if (lv.sensor_width > 0 && lv.sensor_height > 0) return true;
  // The image drawing asks this on each frame; the flag keeps the log to one warning per
  // scenecamera_t.
  if (!camera.warned_sensor) {
    camera.warned_sensor = true;
    tl::log_writef(
        tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
        "camera %s reports no live-view sensor size (%u x %u): its AF area is not shown",
        tl::string_cstr(tl::camerametadata_name(tl::camerametadatarecord_value(camera.camera->camera.metadata))),
        lv.sensor_width, lv.sensor_height);
  }
  return false;
}

// Turns a drag of (dx, dy) screen pixels over the drawn image into a move in sensor pixels.
// Returns true only when a move other than zero was passed on.
bool scene_send_liveview_move(scene_t& obj, scenecamera_t& camera, const tl::rect_t& image_rect, tl::orientation_t o,
                              float dx, float dy) {
  if (!scene_check_sensor(camera)) return false;
  const float width = tl::rect_width(image_rect), height = tl::rect_height(image_rect);
  // Written as a negated test so that NaN fails too; both sides are divisors below.
  if (!(width > 0.0f && height > 0.0f)) return false;
  const auto& lv = camera.camera->camera.liveview;
  // In the image's axes; a quarter turn lays the sensor's width along the
  // screen's height.
  const ImVec2 v = apply_orientation(ImVec2(dx, dy), o);
  // Example: a 6000 x 4000 sensor drawn with a quarter turn, 400 wide and 600 high. Its width runs
  // along the 600, so x counts 6000 / 600 = 10 sensor pixels per screen pixel, and y 4000 / 400 =
  // 10. Without the swap, x would get 15.
  const bool swaps = tl::orientation_swaps_xy(o);
  const int32_t x = int32_t(std::trunc((float(lv.sensor_width) / (swaps ? height : width)) * v.x));
  const int32_t y = int32_t(std::trunc(v.y * (float(lv.sensor_height) / (swaps ? width : height))));
  // Truncation goes towards zero, so a drag worth less than one sensor pixel on both axes sends
  // nothing.
  if (x == 0 && y == 0) return false;
  send_to_shown(
      obj, camera.camera, [x, y](Actions& a) { a.cameraLiveviewPosition(x, y); },
      [x, y](tl::grid_t& grid, const tl::gridcameraselection_t& one) { tl::grid_liveview_position(grid, one, x, y); });
  return true;
}

// Only the sign of the wheel counts: a turn of 3.0 sends the same single step as 1.0, far for
// positive and near for negative.
void scene_send_liveview_focus(scene_t& obj, tl::gridcamera_t* camera, float wheel) {
  if (!camera || wheel == 0.0f) return;
  const bool far = wheel > 0.0f;
  send_to_shown(
      obj, camera,
      [far](Actions& a) {
        if (far)
          a.cameraLiveviewFocusFar1();
        else
          a.cameraLiveviewFocusNear1();
      },
      [far](tl::grid_t& grid, const tl::gridcameraselection_t& one) {
        tl::grid_liveview_focus(grid, one, far ? tl::CAMERALIVEVIEWFOCUS_Far1 : tl::CAMERALIVEVIEWFOCUS_Near1);
      });
}

// The flip is a matter of display only and is laid over the camera's own orientation. Code that
// writes an orientation back to the camera starts from metadata_orientation instead, so the flip
// never gets into it.
tl::orientation_t scene_liveview_orientation(tl::gridcamera_t* camera, const displayoptions_t& options) {
  const tl::orientation_t o = metadata_orientation(camera);
  return options.displayFlip ? tl::orientation_flip_x(o) : o;
}

// Lays an invisible button over `rect` and adds the mouse's movement to this window's drag offset.
// The caller passes `rect` already moved by that offset, because the clamping below measures the
// room left from where the area is now, and it clears the offset once the drag has ended.
scenedrag_t scene_drag_item(scenecamera_t& camera, uint32_t window, const char* id, const tl::rect_t& rect,
                            const tl::rect_t& bounds) {
  scenedrag_t out{false, false, false};
  const float w = tl::rect_width(rect), h = tl::rect_height(rect);
  // ImGui refuses an item of no size.
  if (!(w >= 1.0f && h >= 1.0f) || window >= SCENELAYOUT_NUM_WINDOWS) return out;
  ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
  ImGui::InvisibleButton(id, ImVec2(w, h));
  // An active item stays hot while the button is held, even when the mouse has left the area.
  out.hot = ImGui::IsItemActive() || ImGui::IsItemHovered();
  if (out.hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  // ImGui reports dragging only past its distance threshold, so a plain click leaves the offset
  // alone.
  out.dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  if (out.dragging) {
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    // Each step is cut to the room left on its side. For an area from 100 to 200 in bounds from 0
    // to 250, a step of 80 becomes min(50, max(-100, 80)) = 50, and the area stops at the edge.
    camera.drag_x[window] += std::min(bounds.right - rect.right, std::max(bounds.left - rect.left, delta.x));
    camera.drag_y[window] += std::min(bounds.bottom - rect.bottom, std::max(bounds.top - rect.top, delta.y));
  } else {
    // A drag ends where the button is let go, over the area or not: a drag
    // clamped at the image's edge leaves the mouse outside it.
    out.released = ImGui::IsItemDeactivated();
  }
  return out;
}

// ---- [SECTION] Window ---------------------------------------------------------------------------

void scene_drawliveview(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                        tl::gridcamera_t* camera) {
  if (!has_liveview(camera)) return;
  scenecamera_t* sc = scene_get_camera(obj, camera);
  if (!sc) return;
  // The flag lets the window count as hovered while an item in it, such as the AF area, is being
  // dragged.
  sc->hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  ImGui::SameLine();
  ImGui::PushFont(obj.icon_font);
  const bool rotate = ImGui::Button("\xee\x85\x9a##rotate");
  ImGui::PopFont();
  if (rotate && obj.grid) {
    // Each click adds a quarter turn to what the metadata reports, not to the orientation on
    // screen, which may include the display flip.
    const tl::orientation_t o = tl::orientation_rotate_right(metadata_orientation(camera));
    // Rotation goes to this camera alone even when it is the anchor of a larger selection, unlike
    // the commands sent through send_to_shown.
    tl::gridcameraselection_t one;
    tl::gridcameraselection_init(one);
    one.mode = tl::CAMERASELECTION_Single;
    one.camera = camera;
    tl::grid_set_camera_orientation(*obj.grid, one, o);
    tl::gridcameraselection_term(one);
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // The name as the display's lists show it: a rig's identical bodies apart.
  const QByteArray name = options.refs.cameraModel ? options.refs.cameraModel->label(camera)
                                                   : QByteArray(tl::string_cstr(tl::camerametadata_name(
                                                         tl::camerametadatarecord_value(camera->camera.metadata))));
  ImGui::Text("%s - %s", name.constData(), camera->camera.liveview.is_zoom_enabled ? "ZOOM REGION" : "FULL SENSOR");
  // Measured after the header line, so the image gets only the room below it. The rectangle starts
  // at 0, 0 because the image function takes it relative to the cursor.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  tl::rect_t display_rect;
  tl::rect_set(display_rect, 0.0f, 0.0f, avail.x, avail.y);
  tl::rect_t image_rect;
  tl::rect_init(image_rect);
  scene_drawliveview_image(obj, options, layout, display_rect, camera, image_rect);
}

// ---- [SECTION] Image ----------------------------------------------------------------------------

bool scene_drawliveview_image(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                              const tl::rect_t& display_rect, tl::gridcamera_t* camera, tl::rect_t& image_rect) {
  // `display_rect` is relative to the ImGui cursor, while `image_rect` comes back in screen
  // coordinates. It is written only after the last `return false`, so callers may use it only when
  // the result is true.
  if (!has_liveview(camera)) return false;
  // New frames keep coming: the display draws on.
  obj.animating = true;
  scenecamera_t* sc = scene_get_camera(obj, camera);
  gputracker_t* t = scene_tracker(obj);
  gpucamera_t* gc = sc && t ? gputracker_get_camera(*t, camera) : nullptr;
  if (!gc) return false;
  const tl::orientation_t o = scene_liveview_orientation(camera, options);
  // The frame need not be decoded larger than it is drawn (a Cameras window
  // of many cameras draws each small), but whole where the quick loupe may
  // magnify it.
  const ImVec2 at = ImGui::GetCursorScreenPos(), pointer = ImGui::GetIO().MousePos;
  tl::rect_t on_screen = display_rect;
  rect_move(on_screen, at.x, at.y);
  // Tested against the whole display rectangle, since the fitted one is known only once the
  // texture is there. The quick loupe itself is tested against the narrower image_rect later.
  const bool magnified =
      options.showLiveviewQuickLoupe && tl::rect_contains(on_screen, tl::point_make(pointer.x, pointer.y));
  // Zero asks for the whole frame. Other sizes are rounded up, so 333.2 becomes 334 and the
  // decoded frame is not a fraction short of its place.
  uint32_t fit_width = magnified ? 0 : uint32_t(std::ceil(std::max(0.0f, tl::rect_width(display_rect))));
  uint32_t fit_height = magnified ? 0 : uint32_t(std::ceil(std::max(0.0f, tl::rect_height(display_rect))));
  // The request is in the frame's own axes, before any turn: a 300 x 200 place for a
  // quarter-turned frame asks for 200 x 300.
  if (tl::orientation_swaps_xy(o)) std::swap(fit_width, fit_height);
  gputexture_t& texture = gpucamera_liveview_to_fit(*gc, fit_width, fit_height);
  if (!gputexture_is_loaded(texture)) return false;
  tl::surface_t surface = gputexture_surface(texture);
  // Set on the local copy before the geometry is computed, so that the fitting counts a turned
  // frame's sides the right way round.
  surface.orientation = o;
  tl::rect_t image_lsrect, fitted, uv;
  rect_set(image_lsrect, surface);
  compute_image_geometry(surface, image_lsrect, display_rect, fitted, uv);
  if (!(tl::rect_width(display_rect) >= 1.0f && tl::rect_height(display_rect) >= 1.0f)) return false;

  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + fitted.left, ImGui::GetCursorPosY() + fitted.top));
  // The position is read before Dummy, which moves the cursor on as it reserves the image's room
  // in the layout.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  tl::rect_set(image_rect, pos.x, pos.y, pos.x + tl::rect_width(fitted), pos.y + tl::rect_height(fitted));
  ImGui::Dummy(rect_size_to_ImVec2(fitted));
  // Brightness is set for this one draw and put back to 1.0, so that images drawn later do not
  // inherit it.
  ImGui_set_brightness(options.liveviewBrightness);
  ImGui_draw_image(gputexture_to_ImTextureID(&texture), image_rect, uv, o, colour_white);
  ImGui_set_brightness(1.0f);

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // A cell of a Cameras window of many cameras can be lower than a line of
  // text: its frame shows all the same, without the AF area and the labels.
  const float fh = ImGui::GetFrameHeight();
  if (tl::rect_width(display_rect) >= fh && tl::rect_height(display_rect) >= fh) {
    const auto& lv = camera->camera.liveview;
    const bool sensor = scene_check_sensor(*sc);
    // An index outside the layout's windows uses slot 0, which keeps the drag arrays in range.
    const uint32_t w = obj.window_index < SCENELAYOUT_NUM_WINDOWS ? obj.window_index : 0;
    tl::rect_t af;
    tl::rect_init(af);
    if (sensor) {
      const float sw = float(lv.sensor_width), sh = float(lv.sensor_height);
      // Sensor pixels become fractions of the sensor: a left edge at 1500 of 6000 gives 0.25.
      // `sensor` being true rules out a division by zero.
      tl::rect_t af_uv;
      tl::rect_set(af_uv, lv.af_region.left / sw, lv.af_region.top / sh, lv.af_region.right / sw,
                   lv.af_region.bottom / sh);
      project_loupe_uvrect(surface, image_rect, af_uv, af);
      // The pending drag is added so that the outline follows the mouse before the camera has been
      // told anything. scene_drag_item depends on getting the area in this moved place.
      rect_move(af, sc->drag_x[w], sc->drag_y[w]);
    }
    const bool movable = sensor && !lv.is_zoom_enabled && lv.is_zoom_supported;
    bool quick = options.showLiveviewQuickLoupe && tl::rect_contains(image_rect, tl::point_make(mouse.x, mouse.y));
    bool hot = false;
    if (movable) {
      const scenedrag_t drag = scene_drag_item(*sc, w, "AF REGION", af, image_rect);
      // A hot AF area turns the quick loupe off, so its tooltip does not cover the area being
      // dragged.
      if (drag.hot) {
        hot = true;
        quick = false;
      }
      if (!drag.dragging) {
        // The offsets must be sent before the next line clears them. A plain click also counts as
        // a release, but its offsets are zero and no move goes out. Afterwards the outline stands
        // at the area the camera reports.
        if (drag.released) scene_send_liveview_move(obj, *sc, image_rect, o, sc->drag_x[w], sc->drag_y[w]);
        sc->drag_x[w] = sc->drag_y[w] = 0.0f;
      }
    }
    scene_drawliveview_labels(obj, options, layout, *sc, image_rect, fitted, af, false, movable, hot, quick);
  }
  const float wheel = ImGui::GetIO().MouseWheel;
  // Over this image only: the Cameras window draws many in one ImGui window.
  if (options.mouseWheelFocus && wheel != 0.0f &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      tl::rect_contains(image_rect, tl::point_make(mouse.x, mouse.y))) {
    // The labels for this frame are already drawn, so the "FOCUS" box this stamp calls for appears
    // from the next frame.
    sc->focus_timestamp = obj.frame_timestamp;
    scene_send_liveview_focus(obj, camera, wheel);
  }
  return true;
}

// ---- [SECTION] Labels ---------------------------------------------------------------------------

namespace {

// A highlighted outline, with its label along the bottom when the rectangle
// is tall enough for one.
void outline(const tl::rect_t& r, bool hot, const char* label, const displayoptions_t& options, float fh) {
  if (!hot) {
    ImGui_draw_rect(r, colour_cyan, 1.0f);
    return;
  }
  // Red stays full while green and blue follow the pulse, so the outline swings between white at 1
  // and red at 0.
  ImGui_draw_rect(r, tl::rgba_t{1.0f, options.pulse, options.pulse, 1.0f}, 3.0f);
  if (tl::rect_height(r) > 3.0f * fh) {
    tl::rect_t box;
    tl::rect_set(box, r.left, r.bottom - fh, r.right, r.bottom);
    ImGui_draw_textbox(tl::string_make(label), box, rgba_make(ImGuiCol_TitleBgCollapsed), rgba_make(ImGuiCol_Text));
  }
}

// A text box of one frame height placed by a corner of the frame.
void corner_box(const char* text, float right, float y, bool bottom, float fh) {
  // The box grows leftwards from `right`; `y` is its lower edge when `bottom` is set and its upper
  // edge otherwise.
  const float width = ImGui::CalcTextSize(text).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  tl::rect_t box;
  tl::rect_set(box, right - width, bottom ? y - fh : y, right, bottom ? y : y + fh);
  ImGui_draw_textbox(tl::string_make(text), box, rgba_make(ImGuiCol_TitleBgCollapsed), rgba_make(ImGuiCol_Text));
}

}  // namespace

void scene_drawliveview_labels(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                               scenecamera_t& camera, const tl::rect_t& frame_rect, const tl::rect_t& fitted_rect,
                               const tl::rect_t& af_rect, bool outline_frame, bool outline_af, bool hot,
                               bool quick_loupe) {
  const auto& cam = camera.camera->camera;
  const float fh = ImGui::GetFrameHeight();
  // The margin is a tenth of the frame's height, at most one text line: with fh at 20, a frame 120
  // high gets 12 and one of 200 or more gets 20.
  const float m = std::max(0.0f, std::min(tl::rect_height(frame_rect) / 10.0f, fh));

  const char* status = nullptr;
  // Zero means no recent focus step. "FOCUS" wins over "RECORD" for about a quarter of a second;
  // the frame that finds the time up still shows it and clears the stamp for the next.
  if (camera.focus_timestamp != 0) {
    status = "FOCUS";
    if (tl::time_compute_units(obj.frame_timestamp - camera.focus_timestamp, tl::TIMEUNIT_Milliseconds) >= 251)
      camera.focus_timestamp = 0;
  } else if (cam.video.is_enabled) {
    status = "RECORD";
  }
  if (!cam.liveview.is_zoom_enabled && options.showGrid)
    ImGui_draw_grid(frame_rect, options.gridColour, 1.0f, options.gridRows, options.gridColumns);
  if (status) corner_box(status, frame_rect.right - m, frame_rect.top + m, false, fh);
  if (cam.video.is_enabled) {
    tl::string_scope time;
    tl::time_to_str(cam.video.elapsed_time, tl::TIMEUNIT_Milliseconds, time);
    // The font is pushed first because the text width and the frame height passed here must both
    // be measured in it; `fh` belongs to the font used before.
    ImGui::PushFont(obj.mono_font);
    corner_box(tl::string_cstr(time), frame_rect.right - m, frame_rect.bottom - m, true, ImGui::GetFrameHeight());
    ImGui::PopFont();
  }
  if (options.showLiveviewIndicator) {
    // One size serves as both inset and side: a frame 100 high with fh at 20 gives s = 10, a
    // square from 10 to 20 on both axes.
    const float s = std::max(4.0f, std::min(tl::rect_height(frame_rect) / 10.0f, fh));
    tl::rgba_t colour = cam.video.is_enabled ? colour_red : colour_green;
    colour.alpha *= options.pulse;
    tl::rect_t square;
    tl::rect_set(square, frame_rect.left + s, frame_rect.top + s, frame_rect.left + 2.0f * s,
                 frame_rect.top + 2.0f * s);
    ImGui_draw_fill(square, colour);
  }
  if (outline_frame) outline(frame_rect, hot, "LIVE VIEW", options, fh);
  if (outline_af) outline(af_rect, hot, "AF REGION", options, fh);

  if (!quick_loupe) return;
  gputracker_t* t = scene_tracker(obj);
  gpucamera_t* gc = t ? gputracker_get_camera(*t, camera.camera) : nullptr;
  if (!gc || !gputexture_is_loaded(gc->texture)) return;
  gputexture_t& texture = gc->texture;
  const tl::orientation_t o = scene_liveview_orientation(camera.camera, options);
  tl::surface_t surface = gputexture_surface(texture);
  surface.orientation = o;
  // The side is a percentage of the shorter side of layout.ssrect: 30 of a 1920 x 1080 area gives
  // 324 pixels.
  const float side =
      float(options.quickLoupeSize) / 100.0f * std::min(tl::rect_width(layout.ssrect), tl::rect_height(layout.ssrect));
  if (!(side >= 1.0f) || !(tl::rect_width(frame_rect) > 0.0f && tl::rect_height(frame_rect) > 0.0f)) return;
  tl::rect_t loupe;
  tl::rect_set(loupe, 0.0f, 0.0f, side, side);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // The pointer's place as a fraction of the frame, 0.5 being the middle; the check above keeps
  // the divisors over zero.
  const float cx = (mouse.x - frame_rect.left) / tl::rect_width(frame_rect);
  const float cy = (mouse.y - frame_rect.top) / tl::rect_height(frame_rect);
  // Asks for twice the scale the frame is drawn at, but no less than 300: a frame at 40 % gives 80
  // and so 300, one at 200 % gives 400. The clamp has the last word.
  int requested = 2 * compute_image_scale(surface, frame_rect);
  if (requested < 300) requested = 300;
  const int scale = clamp_loupe_scale(surface, fitted_rect, requested, false);
  tl::rect_t uv, marker;
  compute_loupe_uvrect(surface, loupe, cx, cy, scale, uv);
  // Maps the magnified region back onto the frame, so the yellow rectangle marks exactly what the
  // tooltip shows.
  project_loupe_uvrect(surface, frame_rect, uv, marker);
  ImGui_draw_rect(marker, colour_yellow, 3.0f);
  // Window padding takes effect when a window begins, so it is pushed before BeginTooltip and
  // popped after EndTooltip.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
  ImGui::BeginTooltip();
  ImGui::Text("LIVEVIEW LOUPE: %d %%", scale);
  ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "%d x %d JPEG %d fps",
                     int(tl::surface_width(surface)), int(tl::surface_height(surface)),
                     int(gpucamera_liveview_fps(*gc)));
  // Read before Dummy moves the cursor; Dummy then makes the tooltip large enough for the image
  // drawn over that place.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(side, side));
  tl::rect_t rect;
  tl::rect_set(rect, pos.x, pos.y, pos.x + side, pos.y + side);
  ImGui_set_highlight(options.showHighlights);
  ImGui_draw_image(gputexture_to_ImTextureID(&texture), rect, uv, o, colour_white);
  ImGui_set_highlight(false);
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}
