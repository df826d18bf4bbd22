// The immediate-mode scene of one display: every frame it decides which photo
// and which camera the display is about, picks the fonts for the window's
// pixel density, lays out up to five docked windows (scenedock.h) and draws
// each: a type menu on top, then its content (Preview, Loupe, Live View, and
// the Filmstrip, Info, Cameras and Debug windows). It also carries what the
// windows share: the photo under review, the five loupes, per-camera
// interaction state and the background image.
//
// The display widget owns one per display, hands scene_draw to its GPU window
// (scene_gpudraw) and calls scene_init and scene_term around it; at init it
// binds the scene to the GPU device it draws with, the grid it acts on and
// the widget side's commands (scenehooks.h). Commands go to the
// application-wide Actions (gui_actions, guicontext.h) or, for one camera or
// photo, straight to the scene's grid as a Single selection of it. GUI
// thread only.
#pragma once

#include <cstdint>

#include "gui/gpu/gpu.h"
#include "gui/gpu/gputracker.h"
#include "gui/scene/displayoptions.h"
#include "gui/scene/scenedock.h"
#include "gui/scene/scenehooks.h"
#include "gui/scene/scenelayout.h"
#include "gui/scene/scenestyle.h"
#include "imgui.h"
#include "tl/core/array.h"
#include "tl/core/metrics.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/image/geometry.h"

class QAbstractItemModel;
class QPersistentModelIndex;
namespace tl {
struct grid_t;
struct gridcamera_t;
struct gridphoto_t;
}  // namespace tl

constexpr uint32_t SCENECAMERA_TAG = tl::make_tag("slv");
constexpr int SCENE_NUM_LOUPES = 5;

struct sceneloupe_t {
  tl::string_t name;  // "LOUPE %u": the ImGui id of its picture
  bool hovered;       // its window is hovered
  bool right_held;    // the right button went down on the picture and is still down
  int32_t scale;      // percent
  float centre_x;     // over the photo as shown, 0 to 1
  float centre_y;
  tl::rect_t uvrect;       // the texture rectangle shown
  tl::gridphoto_t* photo;  // what its window drew this frame; null before it draws
};

struct scenecamera_t {
  tl::string_t name;  // "CAMERA %zu" with the grid camera's index: ImGui id
  tl::gridcamera_t* camera;
  tl::gridphoto_t* photo;                 // the photo the Cameras window shows for it
  int64_t focus_timestamp;                // frame of the last wheel focus step; 0 when none
  bool hovered;                           // its live-view window is hovered
  bool warned_sensor;                     // its zero sensor size was reported
  float drag_x[SCENELAYOUT_NUM_WINDOWS];  // AF-area drag, per window position
  float drag_y[SCENELAYOUT_NUM_WINDOWS];
};

// What a scene draws with and acts on, from whoever makes it (the display
// widget, a test, a benchmark); each outlives the scene.
struct scenebinding_t {
  gpu_t* gpu;          // its fonts, textures and texture tracker; null: none drawn
  tl::grid_t* grid;    // where a gesture for one camera or photo goes; null: nowhere
  scenehooks_t hooks;  // the widget side's commands
};

struct scene_t {
  // From scene_init's binding; not owned.
  gpu_t* gpu;
  tl::grid_t* grid;
  scenehooks_t hooks;
  uint32_t view_index;
  uint32_t window_index;  // the window being drawn
  // The display's options its GPU window draws it by (scene_gpudraw); not owned.
  const displayoptions_t* options;
  scenelayout_t layout;
  scenedock_t dock;
  scenestyleextra_t style_extra;  // the style file's colours this library has no slot for
  int64_t frame_timestamp;
  int64_t review_timestamp;
  uint64_t frame_count;
  uint64_t num_portrait;
  uint64_t num_landscape;
  bool in_review;
  bool reset_layout;
  bool photo_changed;
  bool adjust_layout;
  bool show_style_editor;
  bool show_demo;
  bool filmstrip_panel;
  bool tool_panels;
  // This frame drew something that moves by itself (live view, a blinking
  // outline): the next tick draws again.
  bool animating;
  int64_t seen_uploads;  // the texture tracker's uploads when the last frame ended
  tl::gridcamera_t* camera;
  tl::gridphoto_t* photo;
  tl::gridphoto_t* view_photo;
  gpuphoto_t* background;
  sceneloupe_t loupes[SCENE_NUM_LOUPES];
  tl::array_t<scenecamera_t*> cameras;  // by grid camera index
  // What num_portrait and num_landscape count each photo as, by grid photo
  // index: 0 not counted, 1 portrait, 2 landscape.
  tl::array_t<uint8_t> photo_shapes;
  // The current photo's row in the display's photo model, kept across frames
  // and refilters; invalid while a viewed photo is not a row of it.
  QPersistentModelIndex* photo_index;
  tl::metrics_t metrics;
  gpumetrics_t gpumetrics;
  ImFont* font;
  ImFont* icon_font;
  ImFont* large_font;
  ImFont* large_icon_font;
  ImFont* mono_font;
};

void scene_init(scene_t& obj, const scenebinding_t& binding);
// The texture tracker of the device the scene draws with, or null.
gputracker_t* scene_tracker(const scene_t& obj);
// Frees the scene cameras, retires the background and, when the scene drew
// a frame, saves its window types for its view.
void scene_term(scene_t& obj);
// One frame, inside the view's ImGui frame with the base font pushed.
void scene_draw(scene_t& obj, uint32_t view_index, const displayoptions_t& options);
// What a GPU window draws: scene_draw of this scene by these options, which
// must outlive the window's use of it (both bind them).
gpudraw_t scene_gpudraw(scene_t& obj, const displayoptions_t& options);
// When a GPU window must draw the scene although nothing reached it:
// scene_wants_frame of this scene.
gpuwants_t scene_gpuwants(scene_t& obj, const displayoptions_t& options);
// The scene shows something that changes by itself or is about to change:
// a photo to view, rows that came or went, a review running, live view or a
// blinking outline drawn, a drag under way, textures that arrived or wait
// to be asked for, another current camera.
bool scene_wants_frame(scene_t& obj, const displayoptions_t& options);
void scene_drawwindow(scene_t& obj, const displayoptions_t& options, scenelayout_t& layout, scenewindow_t& window);
// The camera's scene record, made on first use; null for a null camera or
// when memory runs out.
scenecamera_t* scene_get_camera(scene_t& obj, tl::gridcamera_t* camera);
// Shows a photo and starts its review from the next frame.
void scene_viewphoto(scene_t& obj, tl::gridphoto_t* photo);
void scene_setbackground(scene_t& obj, const tl::filename_t& file);
void scene_resetlayout(scene_t& obj);
// Counts every photo of the display's list again at the next frame (after a
// reset of the list).
void scene_adjustlayout(scene_t& obj);
// Rows first to last of the display's photo list came in or changed
// (`gone` false), or are about to go (`gone` true): the portrait and
// landscape counts follow those rows alone.
void scene_photorows(scene_t& obj, const displayoptions_t& options, int first, int last, bool gone);

// ---- Steps of a frame, on their own for the tests -------------------------------------------

// The current photo from the keys of the frame, a viewed photo and the list;
// the portrait and landscape counts over the whole list when they are due.
void scene_pickphoto(scene_t& obj, const displayoptions_t& options);
// The current photo's row in the list: the kept index while it still holds
// that photo, else the photo looked up (newest rows first, keeping the index
// found); -1 when it is no row of the list.
int scene_current_row(scene_t& obj, QAbstractItemModel& model);
// The application's selected camera, else the photo's, else the first
// connected camera of the display's list.
tl::gridcamera_t* scene_pickcamera(scene_t& obj, const displayoptions_t& options);
// The fonts for a device pixel ratio and a font size.
void scene_pickfont(scene_t& obj, float pixel_ratio, int32_t font_size);

// ---- Windows (scene_preview.cpp, scene_loupe.cpp, scene_liveview.cpp) ---------------------

void scene_drawpreview(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                       tl::gridcamera_t* camera, tl::gridphoto_t* photo);
// A photo as the Preview draws it, with its overlays; never the background
// image, which belongs to the Preview window alone (scene_drawpreview).
bool scene_drawpreview_photo(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                             const tl::rect_t& display_rect, tl::gridcamera_t* camera, tl::gridphoto_t* photo,
                             tl::rect_t& image_rect);
void scene_drawloupe(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout, sceneloupe_t& loupe,
                     tl::gridphoto_t* photo);
void scene_drawliveview(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                        tl::gridcamera_t* camera);
bool scene_drawliveview_image(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                              const tl::rect_t& display_rect, tl::gridcamera_t* camera, tl::rect_t& image_rect);
void scene_drawliveview_labels(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                               scenecamera_t& camera, const tl::rect_t& frame_rect, const tl::rect_t& fitted_rect,
                               const tl::rect_t& af_rect, bool outline_frame, bool outline_af, bool hot,
                               bool quick_loupe);

// The orientation a photo's textures are fitted in when their level is chosen
// (gpuphoto_content): its full-size level's own orientation while loaded,
// else its record's, turned as the options say.
tl::orientation_t scene_photo_orientation(gpuphoto_t& source, const displayoptions_t& options);

// The windows built on the scene elsewhere (Filmstrip, Info, Cameras, Debug).
void scene_drawfilmstrip(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout);
void scene_drawinfo(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout, tl::gridphoto_t* photo);
void scene_drawcameras(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout);
void scene_drawdebug(scene_t& obj, const scenelayout_t& layout);

// ---- Live-view commands (scene_liveview.cpp) ---------------------------------------------------

// A finished AF-area or zoom-area drag of `camera`, the offset in screen
// pixels over an image rectangle shown in orientation `o`: the move in
// sensor pixels, sent when either axis moved a whole pixel: to the camera
// shown or, when it is the anchor of the application-wide selection, to that
// selection. False when nothing was sent (and one Warning per camera when it
// reports no sensor size).
bool scene_send_liveview_move(scene_t& obj, scenecamera_t& camera, const tl::rect_t& image_rect, tl::orientation_t o,
                              float dx, float dy);
// A focus step by the wheel (positive: far), to the camera shown or, when it
// is the anchor of the application-wide selection, to that selection.
void scene_send_liveview_focus(scene_t& obj, tl::gridcamera_t* camera, float wheel);
// False (with one Warning per camera) when the camera has no sensor size.
bool scene_check_sensor(scenecamera_t& camera);
// The orientation a camera's live view is shown in: its metadata one,
// mirrored left to right with displayFlip.
tl::orientation_t scene_liveview_orientation(tl::gridcamera_t* camera, const displayoptions_t& options);

// An invisible button over `rect` that drags it, by the frame's mouse
// movement kept inside `bounds`, into the camera's offsets of the window
// position. `released`: the drag (or click) ended this frame.
struct scenedrag_t {
  bool hot;       // active or hovered
  bool dragging;  // active and past the drag threshold
  bool released;
};
scenedrag_t scene_drag_item(scenecamera_t& camera, uint32_t window, const char* id, const tl::rect_t& rect,
                            const tl::rect_t& bounds);
