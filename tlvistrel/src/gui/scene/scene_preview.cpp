// The Preview window: the current photo fitted into the window while it is
// under review, otherwise that photo or the background image, with exposure
// highlighting, the grid, the markers of the Loupe windows showing it and a
// quick loupe. Outside review a running live view of the photo's camera is
// laid over the part of the picture its sensor region covers; with no picture
// the window shows the current camera's live view.
//
// [SECTION] Live-view overlay
// [SECTION] Loupe markers and quick loupe
// [SECTION] Window
#include <cmath>

#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridphoto.h"

namespace {

// What the overlay leaves of the picture's own drawing.
struct overlay_t {
  // Starts true only with the option on and the pointer over the picture; the live view and a hot
  // marker can each clear it, but nothing sets it again.
  bool quick;
  // Cleared only by a live view that is not zoomed.
  bool grid;
  // Starts true, because no option governs the markers; it is cleared together with the grid.
  bool markers;
};

// ---- [SECTION] Live-view overlay ----------------------------------------------------------------

void drawpreviewlv(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                   const tl::surface_t& surface, const tl::rect_t& image_rect, scenecamera_t& sc, overlay_t& out) {
  tl::gridcamera_t* camera = sc.camera;
  const auto& lv = camera->camera.liveview;
  obj.animating = true;  // live frames keep coming
  // A camera without a sensor size has no place on the picture.
  if (!scene_check_sensor(sc)) return;
  // An out-of-range window index falls back to slot 0, so the drag arrays are never indexed with a
  // number at or above SCENELAYOUT_NUM_WINDOWS.
  const uint32_t w = obj.window_index < SCENELAYOUT_NUM_WINDOWS ? obj.window_index : 0;
  const float sw = float(lv.sensor_width), sh = float(lv.sensor_height);
  tl::rect_t region_uv, af_uv, lvrect, af;
  // Sensor pixels become fractions of the sensor: a region from 1000 to 3000 on a sensor 4000 wide
  // becomes 0.25 to 0.75. The sensor check has to come first because of these divisions.
  tl::rect_set(region_uv, lv.sensor_region.left / sw, lv.sensor_region.top / sh, lv.sensor_region.right / sw,
               lv.sensor_region.bottom / sh);
  tl::rect_set(af_uv, lv.af_region.left / sw, lv.af_region.top / sh, lv.af_region.right / sw, lv.af_region.bottom / sh);
  // Both areas go through the picture's own orientation, so they stay on the same subject when the
  // photo is shown turned.
  project_loupe_uvrect(surface, image_rect, region_uv, lvrect);
  project_loupe_uvrect(surface, image_rect, af_uv, af);
  // The box runs ahead by the drag not yet sent, so it follows the pointer before the camera
  // reports a new region.
  rect_move(af, sc.drag_x[w], sc.drag_y[w]);

  const bool zoom = lv.is_zoom_enabled;
  // Decides what a drag moves: the AF box while not zoomed, the zoom area itself while zoomed.
  const bool af_mode = !zoom && lv.is_zoom_supported;
  bool hot = sc.hovered;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  bool lvquick = options.showLiveviewQuickLoupe && tl::rect_contains(lvrect, tl::point_make(mouse.x, mouse.y));

  // The live view's own orientation: its frames are the camera's, shown as
  // the Live View window shows them.
  const tl::orientation_t o = scene_liveview_orientation(camera, options);
  if (zoom && (sc.drag_x[w] != 0.0f || sc.drag_y[w] != 0.0f)) {
    // The zoom area follows the drag; its old picture would mislead.
    rect_move(lvrect, sc.drag_x[w], sc.drag_y[w]);
  } else {
    gputracker_t* t = scene_tracker(obj);
    gpucamera_t* gc = t ? gputracker_get_camera(*t, camera) : nullptr;
    gputexture_t* texture = gc ? &gpucamera_liveview(*gc) : nullptr;
    if (texture && gputexture_is_loaded(*texture)) {
      tl::rect_t whole;
      tl::rect_set(whole, 0.0f, 0.0f, 1.0f, 1.0f);
      // Brightness stays set until changed, so it goes back to 1 right after this image; otherwise
      // later images would be drawn with it too.
      ImGui_set_brightness(options.liveviewBrightness);
      ImGui_draw_image(gputexture_to_ImTextureID(texture), lvrect, whole, o,
                       tl::rgba_t{1.0f, 1.0f, 1.0f, options.liveviewOpacity});
      ImGui_set_brightness(1.0f);
    }
  }

  bool item = false;
  bool item_hot = false;
  if (lv.is_zoom_supported) {
    const tl::rect_t& dragged = af_mode ? af : lvrect;
    const scenedrag_t drag =
        scene_drag_item(sc, w, af_mode ? "AF REGION 2" : tl::string_cstr(sc.name), dragged, image_rect);
    // An area under one pixel either way does not count as an item, and the hover test further
    // down then takes another route.
    item = tl::rect_width(dragged) >= 1.0f && tl::rect_height(dragged) >= 1.0f;
    item_hot = drag.hot;
    if (drag.hot) {
      hot = true;
      lvquick = false;
    }
    if (!drag.dragging) {
      // The drag is measured on the picture, so it is turned into sensor
      // pixels with the orientation the picture is shown in.
      if (drag.released) scene_send_liveview_move(obj, sc, image_rect, surface.orientation, sc.drag_x[w], sc.drag_y[w]);
      // The drag is sent before it is zeroed, since the send reads it. Zeroing on every frame
      // without a drag keeps an old offset from shifting the boxes later.
      sc.drag_x[w] = sc.drag_y[w] = 0.0f;
    }
  }
  scene_drawliveview_labels(obj, options, layout, sc, lvrect, lvrect, af, zoom, af_mode, hot, lvquick);

  const float wheel = ImGui::GetIO().MouseWheel;
  // The wheel acts only over the live view's rectangle, which in zoom already includes the current
  // drag.
  if (options.mouseWheelFocus && wheel != 0.0f && tl::rect_contains(lvrect, tl::point_make(mouse.x, mouse.y))) {
    sc.focus_timestamp = obj.frame_timestamp;
    scene_send_liveview_focus(obj, camera, wheel);
  }
  // With no draggable item this asks ImGui about whatever item was submitted last, so adding or
  // moving items above this line changes the answer.
  const bool last_hot = item ? item_hot : (ImGui::IsItemActive() || ImGui::IsItemHovered());
  if (sc.hovered || last_hot) out.quick = false;
  // An unzoomed live view takes the place of the grid, markers and quick loupe. A zoomed one
  // covers only part of the picture, so they stay, apart from the quick loupe while the live view
  // is hot.
  if (!zoom) out.quick = out.grid = out.markers = false;
}

// ---- [SECTION] Loupe markers and quick loupe ----------------------------------------------------

void draw_marker(const displayoptions_t& options, const tl::surface_t& surface, const tl::rect_t& image_rect,
                 sceneloupe_t& loupe, overlay_t& out, bool& animating) {
  tl::rect_t marker;
  project_loupe_uvrect(surface, image_rect, loupe.uvrect, marker);
  bool hot = false;
  const float w = tl::rect_width(marker), h = tl::rect_height(marker);
  // ImGui does not accept an invisible button of zero size, so a marker under one pixel gets no
  // button; it is still outlined and can still light up through loupe.hovered.
  if (w >= 1.0f && h >= 1.0f) {
    ImGui::SetCursorScreenPos(ImVec2(marker.left, marker.top));
    // The loupe's name is also the ImGui ID, so two loupes on one photo need different names to be
    // dragged separately.
    ImGui::InvisibleButton(tl::string_cstr(loupe.name), ImVec2(w, h));
    hot = ImGui::IsItemActive() || ImGui::IsItemHovered();
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    const float iw = tl::rect_width(image_rect), ih = tl::rect_height(image_rect);
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && iw > 0.0f && ih > 0.0f) {
      // Pixels become fractions of the picture as shown: 40 pixels on a picture 800 wide move the
      // centre by 0.05. Only the centre changes here; the marker is drawn from uvrect, which this
      // function leaves alone.
      loupe.centre_x += ImGui::GetIO().MouseDelta.x / iw;
      loupe.centre_y += ImGui::GetIO().MouseDelta.y / ih;
    }
  }
  // Hovering either the Loupe window or its marker is enough to highlight the marker.
  if (!(loupe.hovered || hot)) {
    ImGui_draw_rect(marker, colour_yellow, 1.0f);
    return;
  }
  // Takes effect in the same frame, because the markers are drawn before the quick loupe is
  // decided.
  out.quick = false;
  animating = true;  // the outline blinks
  // The pulse drives green and blue alone, so the outline runs from red at 0 to white at 1.
  ImGui_draw_rect(marker, tl::rgba_t{1.0f, options.pulse, options.pulse, 1.0f}, 3.0f);
  const float fh = ImGui::GetFrameHeight();
  // With a frame height of 20 the name appears only on markers taller than 60 pixels, so it never
  // hides a small one.
  if (h > 3.0f * fh) {
    tl::rect_t box;
    tl::rect_set(box, marker.left, marker.bottom - fh, marker.right, marker.bottom);
    ImGui_draw_textbox(loupe.name, box, rgba_make(ImGuiCol_TitleBgCollapsed), rgba_make(ImGuiCol_Text));
  }
}

// Magnifies the spot under the pointer in a tooltip. Until the full-size texture is loaded, the
// texture already on screen stands in and the caption says so.
void draw_quickloupe(const displayoptions_t& options, const scenelayout_t& layout, gpuphoto_t& source,
                     gputexture_t& content, const tl::surface_t& content_surface, tl::gridphoto_t* photo,
                     bool background, const tl::rect_t& display_rect, const tl::rect_t& image_rect) {
  gputexture_t* full = gpuphoto_fullsize(source);
  const bool loaded = full && gputexture_is_loaded(*full);
  gputexture_t& texture = loaded ? *full : content;
  tl::surface_t surface = content_surface;
  if (loaded) {
    surface = gputexture_surface(*full);
    if (!background)
      surface.orientation = surface_compute_orientation(surface, photo, options);
    else
      surface.orientation = content_surface.orientation;
  }
  // The size is a percentage of the window's shorter side: 30 in a 1200 x 800 window gives 240
  // pixels.
  const float side =
      float(options.quickLoupeSize) / 100.0f * std::min(tl::rect_width(layout.ssrect), tl::rect_height(layout.ssrect));
  const float iw = tl::rect_width(image_rect), ih = tl::rect_height(image_rect);
  // Written as a negated test so that a NaN is turned away as well; it also guards the divisions
  // by iw and ih below.
  if (!(side >= 1.0f && iw > 0.0f && ih > 0.0f)) return;
  tl::rect_t loupe;
  tl::rect_set(loupe, 0.0f, 0.0f, side, side);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const float cx = (mouse.x - image_rect.left) / iw, cy = (mouse.y - image_rect.top) / ih;
  // Asks for 100 percent, but a small texture raises it: 400 x 300 in an 800 x 600 display has a
  // minimum of 200.
  const int scale = clamp_loupe_scale(surface, display_rect, 100, true);
  tl::rect_t uv, marker;
  compute_loupe_uvrect(surface, loupe, cx, cy, scale, uv);
  project_loupe_uvrect(surface, image_rect, uv, marker);
  // Drawn before the tooltip begins, while the Preview is still the current window.
  ImGui_draw_rect(marker, colour_yellow, 3.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0f, 8.0f));
  ImGui::BeginTooltip();
  if (loaded)
    ImGui::Text("QUICK LOUPE: %d %%", scale);
  else
    ImGui::Text("QUICK LOUPE: loading ...");
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Reserves the room so that the tooltip grows to hold the image, which is then drawn by hand at
  // the position read just before.
  ImGui::Dummy(ImVec2(side, side));
  tl::rect_t rect;
  tl::rect_set(rect, pos.x, pos.y, pos.x + side, pos.y + side);
  ImGui_set_highlight(options.showHighlights);
  ImGui_draw_image(gputexture_to_ImTextureID(&texture), rect, uv, surface.orientation, colour_white);
  ImGui_set_highlight(false);
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

}  // namespace

// ---- [SECTION] Window ---------------------------------------------------------------------------

namespace {

// The photo, or with `may_show_background` outside a review the background
// image when it is on: the background belongs to the Preview alone.
bool draw_picture(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                  const tl::rect_t& display_rect, tl::gridcamera_t* camera, tl::gridphoto_t* photo,
                  bool may_show_background, tl::rect_t& image_rect) {
  // Every false return comes before anything is drawn and before image_rect is written, so the
  // caller can still fill the window with something else.
  gputracker_t* t = scene_tracker(obj);
  if (!t) return false;
  gpuphoto_t* source = nullptr;
  bool background = false;
  if (may_show_background && !obj.in_review && options.enableBackground) {
    // An enabled background without an image ends here; the photo is not shown in its place.
    if (!obj.background) return false;
    source = obj.background;
    background = true;
  } else if (photo) {
    source = gputracker_get_photo(*t, photo);
  }
  if (!source) return false;
  gputexture_t* texture = gpuphoto_content(*source, scene_photo_orientation(*source, options), display_rect);
  if (!texture || !gputexture_is_loaded(*texture)) return false;
  tl::surface_t surface = gputexture_surface(*texture);
  // The photo may be set even while the background is shown, so its orientation must not be
  // applied to the background.
  if (!background) surface.orientation = surface_compute_orientation(surface, photo, options);

  tl::rect_t image_lsrect, fitted, uv;
  rect_set(image_lsrect, surface);
  compute_image_geometry(surface, image_lsrect, display_rect, fitted, uv);
  // The fitted rectangle is relative to the display area: 400 x 300 in a 300 x 400 area starts
  // 87.5 down. Moving the cursor by that offset centres the picture, and the screen position is
  // read only afterwards.
  ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + fitted.left, ImGui::GetCursorPosY() + fitted.top));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  tl::rect_set(image_rect, pos.x, pos.y, pos.x + tl::rect_width(fitted), pos.y + tl::rect_height(fitted));
  ImGui::Dummy(rect_size_to_ImVec2(fitted));
  // Must directly follow the Dummy, because ImGui answers for the last item submitted.
  const bool picture_hovered = ImGui::IsItemHovered();
  ImGui_set_highlight(options.showHighlights);
  ImGui_draw_image(gputexture_to_ImTextureID(texture), image_rect, uv, surface.orientation, colour_white);
  ImGui_set_highlight(false);

  overlay_t out{options.showQuickLoupe && picture_hovered, options.showGrid, true};
  if (!obj.in_review) {
    // A photo's own camera wins over the current one; the latter counts only when there is no
    // photo.
    tl::gridcamera_t* lvcamera = photo ? photo->camera : camera;
    const bool on = lvcamera && lvcamera->camera.liveview.is_enabled && lvcamera->camera.liveview.num_frames > 0;
    if (scenecamera_t* sc = on ? scene_get_camera(obj, lvcamera) : nullptr)
      drawpreviewlv(obj, options, layout, surface, image_rect, *sc, out);
  }
  if (out.grid) ImGui_draw_grid(image_rect, options.gridColour, 1.0f, options.gridRows, options.gridColumns);
  // The null test keeps a loupe without a photo from matching when the background is shown with no
  // photo.
  if (out.markers)
    for (sceneloupe_t& loupe : obj.loupes)
      if (loupe.photo && loupe.photo == photo) draw_marker(options, surface, image_rect, loupe, out, obj.animating);
  if (out.quick)
    draw_quickloupe(options, layout, *source, *texture, surface, photo, background, display_rect, image_rect);
  return true;
}

}  // namespace

// Index 0 holds the full-size texture. A source without a grid photo uses the surface's own
// orientation, or None until that texture is loaded.
tl::orientation_t scene_photo_orientation(gpuphoto_t& source, const displayoptions_t& options) {
  gputexture_t& full = source.textures[0];
  if (gputexture_is_loaded(full)) {
    const tl::surface_t& s = gputexture_surface(full);
    return source.gridobj ? surface_compute_orientation(s, source.gridobj, options) : tl::surface_orientation(s);
  }
  // Not loaded: the record's orientation stands for the surface's own.
  return source.gridobj ? gridphoto_compute_orientation(source.gridobj, options) : tl::ORIENTATION_None;
}

// Passes false for the background, so without a usable photo it returns false and leaves
// image_rect as it was.
bool scene_drawpreview_photo(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                             const tl::rect_t& display_rect, tl::gridcamera_t* camera, tl::gridphoto_t* photo,
                             tl::rect_t& image_rect) {
  return draw_picture(obj, options, layout, display_rect, camera, photo, false, image_rect);
}

void scene_drawpreview(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                       tl::gridcamera_t* camera, tl::gridphoto_t* photo) {
  if (obj.in_review) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    TL_ASSERT(obj.frame_timestamp >= obj.review_timestamp);
    ImGui::Text("REVIEW %d",
                int(tl::time_compute_units(obj.frame_timestamp - obj.review_timestamp, tl::TIMEUNIT_Seconds)));
  }
  // Measured after the review text, so the picture gets only the space that is left.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  tl::rect_t display_rect, image_rect;
  tl::rect_set(display_rect, 0.0f, 0.0f, avail.x, avail.y);
  // Set beforehand because draw_picture does not write it when it fails.
  tl::rect_init(image_rect);
  if (!draw_picture(obj, options, layout, display_rect, camera, photo, true, image_rect))
    scene_drawliveview_image(obj, options, layout, display_rect, camera, image_rect);
}
