// The scene of one display (scene.h).
//
// [SECTION] Life cycle
// [SECTION] Current photo, camera and fonts
// [SECTION] Frame
// [SECTION] Windows
#include "gui/scene/scene.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QWindow>
#include <algorithm>

#include "appenums.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/gpu/gpuini.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/scenedockini.h"
#include "gui/scene/scenegeometry.h"
#include "gui/scene/scenewindows.h"
#include "gui/shell/actions.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridphoto.h"

namespace {

// ---- [SECTION] Life cycle -----------------------------------------------------------------------

void loupe_reset(sceneloupe_t& loupe) {
  // Leaves `name` and `uvrect` alone: scene_init initialises those two before it calls this, and a
  // layout reset must keep the picture's ImGui id.
  loupe.hovered = false;
  loupe.right_held = false;
  loupe.scale = 100;
  loupe.centre_x = 0.5f;
  loupe.centre_y = 0.5f;
  loupe.photo = nullptr;
}

// Clears interaction state only. The record keeps its camera, its photo and `warned_sensor`, so a
// layout reset does not bring the sensor warning back.
void camera_reset(scenecamera_t& camera) {
  camera.focus_timestamp = 0;
  camera.hovered = false;
  for (int i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i) camera.drag_x[i] = camera.drag_y[i] = 0.0f;
}

// `user` is the scene that scene_gpudraw bound. The options are read at the time of the call, so
// the last ones bound by scene_gpudraw or scene_gpuwants count.
void draw_trampoline(void* user, uint32_t view_index) {
  scene_t& obj = *static_cast<scene_t*>(user);
  if (TL_ASSERT(obj.options != nullptr)) scene_draw(obj, view_index, *obj.options);
}

bool wants_trampoline(void* user) {
  scene_t& obj = *static_cast<scene_t*>(user);
  return TL_ASSERT(obj.options != nullptr) && scene_wants_frame(obj, *obj.options);
}

}  // namespace

gputracker_t* scene_tracker(const scene_t& obj) { return obj.gpu ? &gpu_tracker(*obj.gpu) : nullptr; }

// Loads nothing from the settings: `frame_count` 0 makes the first scene_draw fetch the style, the
// window types and the dock.
void scene_init(scene_t& obj, const scenebinding_t& binding) {
  obj.gpu = binding.gpu;
  obj.grid = binding.grid;
  obj.hooks = binding.hooks;
  obj.view_index = 0;
  obj.window_index = 0;
  obj.options = nullptr;
  scenelayout_init(obj.layout);
  scenedock_init(obj.dock);
  scenestyleextra_init(obj.style_extra);
  obj.frame_timestamp = 0;
  obj.review_timestamp = 0;
  obj.frame_count = 0;
  obj.num_portrait = 0;
  obj.num_landscape = 0;
  obj.in_review = false;
  obj.reset_layout = false;
  obj.photo_changed = false;
  // Makes the first scene_pickphoto count the whole photo list; until then scene_photorows leaves
  // the counts alone.
  obj.adjust_layout = true;
  obj.show_style_editor = false;
  obj.show_demo = false;
  obj.filmstrip_panel = true;
  obj.tool_panels = true;
  obj.animating = false;
  obj.seen_uploads = 0;
  obj.camera = nullptr;
  obj.photo = nullptr;
  obj.view_photo = nullptr;
  obj.background = nullptr;
  for (uint32_t i = 0; i < SCENE_NUM_LOUPES; ++i) {
    sceneloupe_t& loupe = obj.loupes[i];
    tl::string_init(loupe.name);
    tl::string_setf(loupe.name, "LOUPE %u", i);
    tl::rect_init(loupe.uvrect);
    loupe_reset(loupe);
  }
  tl::array_init(obj.cameras);
  tl::array_init(obj.photo_shapes);
  // Owned by the scene and deleted in scene_term. It is a pointer because the header only forward
  // declares the Qt type.
  obj.photo_index = new QPersistentModelIndex();
  tl::metrics_init(obj.metrics);
  gpumetrics_init(obj.gpumetrics);
  obj.font = obj.icon_font = obj.large_font = obj.large_icon_font = obj.mono_font = nullptr;
}

void scene_term(scene_t& obj) {
  for (uint64_t i = 0; i < tl::array_size(obj.cameras); ++i) {
    scenecamera_t* c = tl::array_get(obj.cameras, i);
    // scene_get_camera pads the array with null up to the index it needs, so gaps are normal here.
    if (!c) continue;
    tl::string_term(c->name);
    tl::memory_decref(c);
  }
  tl::array_term(obj.cameras);
  tl::array_term(obj.photo_shapes);
  // A background exists only if there was a tracker to create it, and it goes back to that same
  // tracker, so the device must still be alive here.
  if (obj.background) {
    if (gputracker_t* t = scene_tracker(obj)) gputracker_destroy_photo(*t, obj.background);
    obj.background = nullptr;
  }
  // A scene that never drew holds only the defaults, not the view's choice.
  if (obj.frame_count > 0) scenelayout_save(obj.layout, obj.view_index);
  scenelayout_term(obj.layout);
  for (sceneloupe_t& loupe : obj.loupes) {
    tl::string_term(loupe.name);
    tl::rect_term(loupe.uvrect);
  }
  delete obj.photo_index;
  obj.photo_index = nullptr;
  gpumetrics_term(obj.gpumetrics);
  tl::metrics_term(obj.metrics);
}

gpudraw_t scene_gpudraw(scene_t& obj, const displayoptions_t& options) {
  obj.options = &options;
  return gpudraw_t{draw_trampoline, &obj};
}

gpuwants_t scene_gpuwants(scene_t& obj, const displayoptions_t& options) {
  obj.options = &options;
  return gpuwants_t{wants_trampoline, &obj};
}

bool scene_wants_frame(scene_t& obj, const displayoptions_t& options) {
  // The request flags stay set until scene_draw clears them at its end, so a request made between
  // two ticks is still seen here. The camera lookup, which may walk the camera list, comes last.
  if (obj.frame_count == 0 || obj.animating || obj.in_review || obj.view_photo || obj.photo_changed ||
      obj.adjust_layout || obj.reset_layout || obj.dock.drag.window >= 0)
    return true;
  // Highlighted pixels blink with the pulse.
  if (options.showHighlights && obj.photo) return true;
  if (gputracker_t* t = scene_tracker(obj))
    if (t->num_uploads != obj.seen_uploads || tl::array_not_empty(t->photos_pending)) return true;
  // Compares with the camera the last frame was drawn for, so a new selection or a new connection
  // brings a frame without a notification.
  return scene_pickcamera(obj, options) != obj.camera;
}

scenecamera_t* scene_get_camera(scene_t& obj, tl::gridcamera_t* camera) {
  if (!camera) return nullptr;
  const uint64_t index = camera->index;
  // Grid camera indices may come in any order: index 3 on an empty array appends four null slots
  // and fills only the last. If an append fails, the slots added so far stay and a later call goes
  // on from there.
  while (tl::array_size(obj.cameras) < index + 1)
    if (!tl::array_append(obj.cameras, static_cast<scenecamera_t*>(nullptr))) return nullptr;
  scenecamera_t*& slot = tl::array_get(obj.cameras, index);
  if (!slot) {
    // The zeroed block already gives a null photo, no focus step, no warning reported and no drag
    // offsets; only the name and the camera need setting.
    void* block =
        tl::memory_alloc(sizeof(scenecamera_t), alignof(scenecamera_t), SCENECAMERA_TAG, tl::MEMFLAG_ZeroClear);
    if (!block) return nullptr;
    scenecamera_t* c = static_cast<scenecamera_t*>(block);
    tl::string_init(c->name);
    tl::string_setf(c->name, "CAMERA %zu", size_t(index));
    c->camera = camera;
    // Stored only once the record is complete, so a failed allocation leaves the slot null and the
    // next call tries again.
    slot = c;
  }
  return slot;
}

// Only notes the request; scene_pickphoto takes it up in the next frame. A second call before that
// frame replaces the first photo.
void scene_viewphoto(scene_t& obj, tl::gridphoto_t* photo) {
  obj.photo_changed = true;
  obj.view_photo = photo;
  // Drops the photo kept for the Cameras window, but only where the camera already has a record:
  // the bounds check stands in for scene_get_camera, which would make one.
  if (photo && photo->camera && photo->camera->index < tl::array_size(obj.cameras))
    if (scenecamera_t* c = tl::array_get(obj.cameras, photo->camera->index)) c->photo = nullptr;
}

void scene_setbackground(scene_t& obj, const tl::filename_t& file) {
  gputracker_t* t = scene_tracker(obj);
  if (!t) return;
  // The old image goes first, so if the new one cannot be created the scene is left with no
  // background rather than a stale pointer.
  if (obj.background) gputracker_destroy_photo(*t, obj.background);
  obj.background = gputracker_create_photo(*t);
  if (obj.background) gpuphoto_set_asset(*obj.background, file);
}

void scene_resetlayout(scene_t& obj) { obj.reset_layout = true; }

void scene_adjustlayout(scene_t& obj) {
  obj.photo_changed = true;
  obj.adjust_layout = true;
}

namespace {

enum : uint8_t { SHAPE_None = 0, SHAPE_Portrait = 1, SHAPE_Landscape = 2 };

// Counts the photo as `shape` in place of what it was counted as.
void set_shape(scene_t& obj, const tl::gridphoto_t* photo, uint8_t shape) {
  const uint64_t i = photo->index;
  // A photo beyond the array was never counted, so taking it out needs no slot.
  if (i >= tl::array_size(obj.photo_shapes) && shape == SHAPE_None) return;
  // When memory runs out this returns before either count is touched, so the counts still agree
  // with the recorded shapes.
  while (tl::array_size(obj.photo_shapes) <= i)
    if (!tl::array_append(obj.photo_shapes, uint8_t(SHAPE_None))) return;
  uint8_t& slot = tl::array_get(obj.photo_shapes, i);
  // The old shape is taken off before the new one is added, so counting a photo twice changes
  // nothing: 3 portraits go to 2 and back to 3. A count drops only for a photo recorded in it,
  // which keeps these unsigned numbers from wrapping.
  if (slot == SHAPE_Portrait) --obj.num_portrait;
  if (slot == SHAPE_Landscape) --obj.num_landscape;
  slot = shape;
  if (shape == SHAPE_Portrait) ++obj.num_portrait;
  if (shape == SHAPE_Landscape) ++obj.num_landscape;
}

void count_rows(scene_t& obj, const displayoptions_t& options, QAbstractItemModel& model, int first, int last,
                bool gone) {
  // Clamps the range to the rows the model has now: rows 2 to 9 of a list of 5 become 2 to 4, and
  // an empty list gives a last row of -1, so the loop does not run.
  first = std::max(first, 0);
  last = std::min(last, model.rowCount() - 1);
  for (int row = first; row <= last; ++row) {
    const tl::gridphoto_t* photo = model_record<tl::gridphoto_t>(model.index(row, 0));
    if (!photo) continue;
    // `gone` wins over the orientation. Rows about to go must still be in the model at this call,
    // since their photos are read from it.
    set_shape(obj, photo, gone ? SHAPE_None : gridphoto_is_portrait(photo, options) ? SHAPE_Portrait : SHAPE_Landscape);
  }
}

}  // namespace

void scene_photorows(scene_t& obj, const displayoptions_t& options, int first, int last, bool gone) {
  // Set before the early return, so scene_wants_frame asks for a frame even when the rows are not
  // counted here.
  obj.photo_changed = true;
  // A full count is due anyway: it will see these rows as they are then.
  if (obj.adjust_layout || !options.refs.photoModel) return;
  count_rows(obj, options, *options.refs.photoModel, first, last, gone);
}

// ---- [SECTION] Current photo, camera and fonts --------------------------------------------------

namespace {

QAbstractItemModel* photo_model(const displayoptions_t& options) { return options.refs.photoModel; }
QAbstractItemModel* camera_model(const displayoptions_t& options) { return options.refs.cameraModel; }

int current_row(scene_t& obj, QAbstractItemModel& model) { return scene_current_row(obj, model); }

// The `true` lets ImGui's key repeat through, so a held arrow key keeps stepping.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

}  // namespace

int scene_current_row(scene_t& obj, QAbstractItemModel& model) {
  QPersistentModelIndex& kept = *obj.photo_index;
  // The kept index may have lost its row, belong to another model or point at a row that now holds
  // another photo; it is used only when all three checks pass.
  if (kept.isValid() && kept.model() == &model && model_record<tl::gridphoto_t>(kept) == obj.photo) return kept.row();
  if (!obj.photo) return -1;
  // From the newest row back: a photo just viewed is one of the last.
  for (int row = model.rowCount() - 1; row >= 0; --row) {
    const QModelIndex index = model.index(row, 0);
    if (model_record<tl::gridphoto_t>(index) == obj.photo) {
      // `kept` refers to the scene's own index, so this assignment lets the next call return
      // without a search.
      kept = index;
      return row;
    }
  }
  return -1;
}

// The order of the steps sets the priority: a photo waiting to be viewed overrides a key pressed
// in the same frame, and the last row is taken only when there is still no current photo.
void scene_pickphoto(scene_t& obj, const displayoptions_t& options) {
  QAbstractItemModel* model = photo_model(options);
  const int n = model ? model->rowCount() : 0;
  // Once at the first frame and after a reset of the list; rows that come,
  // change or go are counted as they do (scene_photorows).
  if (model && obj.adjust_layout) {
    // The counts and the recorded shapes must be cleared together: a shape left behind would make
    // set_shape subtract from a count that is already zero.
    obj.num_portrait = obj.num_landscape = 0;
    tl::array_clear(obj.photo_shapes);
    count_rows(obj, options, *model, 0, n - 1, false);
  }
  if (model && n > 0) {
    // -2 means no key was pressed. Any value outside 0 to n - 1 leaves the current photo as it is.
    int row = -2;
    if (key_pressed(ImGuiKey_LeftArrow)) {
      const int current = current_row(obj, *model);
      // Left on row 0 gives -1, and so does a current photo that is not in the list; both are out
      // of range, so nothing moves.
      row = current >= 0 ? current - 1 : -1;
    } else if (key_pressed(ImGuiKey_RightArrow)) {
      const int current = current_row(obj, *model);
      // Right on the last row gives n, as does a photo that is not in the list, and the range
      // check below turns both down.
      row = current >= 0 ? current + 1 : n;
    } else if (key_pressed(ImGuiKey_Home)) {
      row = 0;
    } else if (key_pressed(ImGuiKey_End)) {
      row = n - 1;
    }
    const QModelIndex index = row >= 0 && row < n ? model->index(row, 0) : QModelIndex();
    if (index.isValid()) {
      obj.photo = model_record<tl::gridphoto_t>(index);
      *obj.photo_index = index;
      obj.photo_changed = true;
      if (obj.photo)
        tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App, "display key step to: %s",
                       TL_LOG_TEXT(obj.photo->photo.name));
    }
  }
  if (obj.view_photo) {
    // scene_draw sets `frame_timestamp` before it calls this, so the review starts at zero seconds
    // in this very frame.
    obj.review_timestamp = obj.frame_timestamp;
    obj.photo = obj.view_photo;
    // The next key finds the viewed photo's row.
    *obj.photo_index = QPersistentModelIndex();
    obj.view_photo = nullptr;
  } else if (!obj.photo && n > 0) {
    // Reached only without a current photo, so a photo that merely joins the list does not replace
    // the one on show.
    const QModelIndex index = model->index(n - 1, 0);
    obj.photo = model_record<tl::gridphoto_t>(index);
    *obj.photo_index = index;
  }
}

tl::gridcamera_t* scene_pickcamera(scene_t& obj, const displayoptions_t& options) {
  Actions* actions = gui_actions();
  // There may be no Actions object, in which case the choice falls through to the photo's camera
  // and then to the list.
  tl::gridcamera_t* camera = actions ? actions->camera() : nullptr;
  if (!camera && obj.photo) camera = obj.photo->camera;
  if (!camera) {
    if (QAbstractItemModel* model = camera_model(options)) {
      const int n = model->rowCount();
      for (int row = 0; row < n && !camera; ++row) {
        tl::gridcamera_t* c = model_record<tl::gridcamera_t>(model->index(row, 0));
        if (c && tl::grid_is_connected(c)) camera = c;
      }
    }
  }
  return camera;
}

void scene_pickfont(scene_t& obj, float pixel_ratio, int32_t font_size) {
  struct fonts_t {
    gpufonttype_t font, icon, large, large_icon;
  };
  static const fonts_t k_fonts[2][2] = {
      {{GPUFONTTYPE_Regular12, GPUFONTTYPE_Icon12, GPUFONTTYPE_Regular18, GPUFONTTYPE_Icon18},
       {GPUFONTTYPE_Regular16, GPUFONTTYPE_Icon16, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24}},
      {{GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24, GPUFONTTYPE_Regular36, GPUFONTTYPE_Icon36},
       {GPUFONTTYPE_Regular32, GPUFONTTYPE_Icon32, GPUFONTTYPE_Regular48, GPUFONTTYPE_Icon48}},
  };
  // The first index is the pixel density, the second the font size. A ratio of 2.0 with size 16
  // gives the 32 and 48 fonts; 1.25 still counts as low density, and any size other than 16 takes
  // the 12 column.
  const fonts_t& f = k_fonts[pixel_ratio >= 1.5f ? 1 : 0][font_size == 16 ? 1 : 0];
  gpu_t* gpu = obj.gpu;
  // Without a device all five fonts are null, which ImGui::PushFont takes as its default font.
  obj.font = gpu ? gpu_font(*gpu, f.font) : nullptr;
  obj.icon_font = gpu ? gpu_font(*gpu, f.icon) : nullptr;
  obj.large_font = gpu ? gpu_font(*gpu, f.large) : nullptr;
  obj.large_icon_font = gpu ? gpu_font(*gpu, f.large_icon) : nullptr;
  obj.mono_font = gpu ? gpu_font(*gpu, GPUFONTTYPE_Mono) : nullptr;
}

// ---- [SECTION] Frame ----------------------------------------------------------------------------

namespace {

void reset_layout(scene_t& obj) {
  scenelayout_reset(obj.layout);
  for (sceneloupe_t& loupe : obj.loupes) loupe_reset(loupe);
  for (uint64_t i = 0; i < tl::array_size(obj.cameras); ++i)
    if (scenecamera_t* c = tl::array_get(obj.cameras, i)) camera_reset(*c);
  // The panel flags must already hold the options' values, as scene_draw arranges, because the
  // default dock is built from them.
  scenedock_reset(obj.dock, obj.filmstrip_panel, obj.tool_panels);
  scenedock_store(obj.dock);
}

// What the view's settings file held of the dock layer, at the first frame;
// false when it held none that can be used. The window types come from the
// options, so a missing dock layer alone must not reset them.
bool fetch_dock(scene_t& obj, const displayoptions_t& options) {
  // Fetched into a local record, so stored data that turns out not to be valid never reaches the
  // dock in use.
  scenedock_t stored;
  const char* why = nullptr;
  switch (scenedock_fetch(stored, &why)) {
    case SCENEDOCKSTORED_Valid:
      obj.dock = stored;
      // Takes the panel flags the stored dock was made with. scene_draw compares them with the
      // options next and resets the layout if they differ.
      obj.filmstrip_panel = stored.filmstrip;
      obj.tool_panels = stored.toolpanels;
      return true;
    case SCENEDOCKSTORED_Invalid: {
      const char* file = gpuini_file();
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                     "the display's window layout in %s is not valid (%s): the default layout is used",
                     file ? file : "its settings file", why ? why : "unreadable");
      break;
    }
    default: break;
  }
  // Adopting the options' flags makes that comparison in scene_draw find no difference, so only
  // the dock is reset and the loaded window types survive.
  obj.filmstrip_panel = options.showFilmstripPanel;
  obj.tool_panels = options.showToolPanels;
  return false;
}

}  // namespace

void scene_draw(scene_t& obj, uint32_t view_index, const displayoptions_t& options) {
  // Must come before scene_pickphoto, which copies it as the start of a review; the assertion
  // below relies on that order.
  obj.frame_timestamp = tl::time_counter();
  // Cleared before the windows are drawn, so that it tells of this frame alone.
  obj.animating = false;
  scene_pickphoto(obj, options);
  obj.camera = scene_pickcamera(obj, options);
  scene_pickfont(obj, options.refs.window ? float(options.refs.window->devicePixelRatio()) : 1.0f, options.fontSize);

  TL_ASSERT(obj.frame_timestamp >= obj.review_timestamp);
  const int64_t seconds = tl::time_compute_units(obj.frame_timestamp - obj.review_timestamp, tl::TIMEUNIT_Seconds);
  const bool was_in_review = obj.in_review;
  // A zero timestamp means no photo was ever viewed. The seconds are whole: with a `reviewTime` of
  // 3 the review holds for 0, 1 and 2 and ends at 3; a `reviewTime` of 0 gives no review.
  obj.in_review = obj.review_timestamp != 0 && seconds < options.reviewTime;
  if (was_in_review && !obj.in_review) tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App, "display review over");

  bool reset_dock = false;
  if (obj.frame_count == 0) {
    obj.view_index = view_index;
    scenestyle_load(obj.style_extra);
    scenelayout_load(obj.layout, view_index);
    reset_dock = !fetch_dock(obj, options);
  }
  // Comes after the first-frame load, so it also catches a stored dock made with other panels than
  // the options now ask for.
  if (options.showFilmstripPanel != obj.filmstrip_panel || options.showToolPanels != obj.tool_panels) {
    obj.filmstrip_panel = options.showFilmstripPanel;
    obj.tool_panels = options.showToolPanels;
    obj.reset_layout = true;
  }
  // A scene serves one view for its whole life: its window types are loaded and saved under the
  // index of the first frame.
  TL_ASSERT(obj.view_index == view_index);

  // Pushed before the geometry below, because the frame height given to the dock is measured with
  // the current font.
  ImGui::PushFont(obj.font);
  if (obj.reset_layout) {
    reset_layout(obj);
  } else if (reset_dock) {
    scenedock_reset(obj.dock, obj.filmstrip_panel, obj.tool_panels);
    scenedock_store(obj.dock);
  }
  scenelayout_compute_geometry(obj.layout);

  const ImColor background = rgba_to_ImColor(options.backgroundColour);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background.Value);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, background.Value);
  // Each window reads its padding and colours when it begins, so they stay pushed until the last
  // window is drawn.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(float(options.photoSpacing), float(options.photoSpacing)));

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  tl::rect_t area;
  rect_set(area, viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
  // A filmstrip keeps room for its thumbnails, whatever share its split has.
  const float strip = scenefilmstrip_least_height();
  for (const scenewindow_t& window : obj.layout.windows)
    if (window.index < SCENELAYOUT_NUM_WINDOWS)
      obj.dock.least_heights[window.index] = window.type == SCENEWINDOWTYPE_Filmstrip ? strip : 0.0f;
  obj.dock.frame_height = ImGui::GetFrameHeight();
  scenedock_compute(obj.dock, area);
  // When scenedock_draw reports a change, the dock is computed again so that the windows below are
  // placed by the new state in this same frame.
  if (scenedock_draw(obj.dock, area, obj.layout)) scenedock_compute(obj.dock, area);

  for (scenewindow_t& window : obj.layout.windows)
    if (scenedock_is_shown(obj.dock, window.index)) scene_drawwindow(obj, options, obj.layout, window);
  scenedock_end_frame(obj.dock, obj.layout);

  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  ImGui::PopFont();

  // Read after the windows are drawn; only uploads that come later make scene_wants_frame ask for
  // another frame on this ground.
  if (gputracker_t* t = scene_tracker(obj)) obj.seen_uploads = t->num_uploads;
  ++obj.frame_count;
  // The flags are cleared last, so every step and window of the frame could still read them.
  obj.reset_layout = false;
  obj.photo_changed = false;
  obj.adjust_layout = false;
}

// ---- [SECTION] Windows --------------------------------------------------------------------------

namespace {

void type_menu(scenedock_t& dock, scenewindow_t& window) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Sized for the text "Live View" plus the padding on both sides, whatever type is chosen, so the
  // items after it do not shift when the type changes.
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("Live View").x + 2.0f * style.FramePadding.x);
  const bool open = ImGui::BeginCombo("##scenewindowtype", tl::string_cstr(scenewindowtype_to_str(window.type)),
                                      ImGuiComboFlags_NoArrowButton);
  // The menu opens when the button is let go over it; pulled away, it moves
  // the window instead.
  scenedock_grab_item(dock, window.index);
  if (!open) return;
  // The Debug type is offered only while Shift is held; a window that already has it keeps it
  // without the key.
  const bool debug = ImGui::GetIO().KeyShift;
  // Relies on SCENEWINDOWTYPE_Unknown coming after all the types that can be chosen; a type placed
  // behind it would not be listed.
  for (int t = 0; t < int(SCENEWINDOWTYPE_Unknown); ++t) {
    const scenewindowtype_t type = scenewindowtype_t(t);
    if (type == SCENEWINDOWTYPE_Debug && !debug) continue;
    if (ImGui::Selectable(tl::string_cstr(scenewindowtype_to_str(type)), window.type == type)) window.type = type;
  }
  ImGui::EndCombo();
}

}  // namespace

void scene_drawwindow(scene_t& obj, const displayoptions_t& options, scenelayout_t& layout, scenewindow_t& window) {
  obj.window_index = window.index;
  // Cleared before anything can return early, so a loupe whose window is collapsed or not drawn
  // does not keep the photo of an earlier frame.
  if (window.slot < SCENE_NUM_LOUPES) obj.loupes[window.slot].photo = nullptr;
  scenedock_place(obj.dock, window.index);
  if (!ImGui::Begin(tl::string_cstr(window.name), nullptr, scenedock_window_flags(obj.dock, window.index))) {
    // ImGui wants End for every Begin, even one that returned false.
    ImGui::End();
    return;
  }
  // Copied before the menu and the swap button can change the window, so the content drawn below
  // is that of the frame's start and a new choice shows from the next frame.
  const scenewindowtype_t type = window.type;
  const uint32_t slot = window.slot;
  type_menu(obj.dock, window);
  // Tests the type after the menu, so picking Filmstrip hides the arrow at once. Window 0 has no
  // arrow because it is what the others swap with.
  const bool swap = window.type != SCENEWINDOWTYPE_Filmstrip && window.index != 0;
  if (swap) {
    ImGui::SameLine();
    if (ImGui::ArrowButton("##swap", ImGuiDir_Right)) {
      // Type and slot travel together while index, name and dock place stay: with Preview in slot
      // 0 as the main window and a Loupe in slot 2, the main window becomes the Loupe with slot 2
      // and so keeps that loupe's zoom and centre.
      scenewindow_t& main = layout.windows[0];
      const uint32_t s = main.slot;
      const scenewindowtype_t t = main.type;
      main.slot = window.slot;
      main.type = window.type;
      window.slot = s;
      window.type = t;
    }
  }
  // The rest of the top row is the window's title: a drag there moves it.
  tl::rect_t title;
  {
    const ImVec2 row_min = ImGui::GetItemRectMin(), row_max = ImGui::GetItemRectMax();
    const float left = row_max.x + ImGui::GetStyle().ItemSpacing.x;
    // The content region is relative to the window, so the window's position is added to get
    // screen coordinates like those of the item rectangle.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // In a window too narrow for the row the right edge would fall left of the start; the maximum
    // makes the title empty instead of inverted.
    tl::rect_set(title, left, row_min.y, std::max(left, right), row_max.y);
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // A window with no room left under its top row skips its content but still reports its title to
  // the dock below.
  if (avail.x > 0.0f && avail.y > 0.0f) {
    switch (type) {
      case SCENEWINDOWTYPE_Preview: scene_drawpreview(obj, options, layout, obj.camera, obj.photo); break;
      case SCENEWINDOWTYPE_Filmstrip: scene_drawfilmstrip(obj, options, layout); break;
      case SCENEWINDOWTYPE_Info: scene_drawinfo(obj, options, layout, obj.photo); break;
      case SCENEWINDOWTYPE_Loupe:
        // Only slots 0 to 4 have a loupe; a Loupe window with another slot stays empty.
        if (slot < SCENE_NUM_LOUPES) scene_drawloupe(obj, options, layout, obj.loupes[slot], obj.photo);
        break;
      case SCENEWINDOWTYPE_LiveView: scene_drawliveview(obj, options, layout, obj.camera); break;
      case SCENEWINDOWTYPE_Cameras: scene_drawcameras(obj, options, layout); break;
      case SCENEWINDOWTYPE_Debug: scene_drawdebug(obj, layout); break;
      default: break;
    }
  }
  scenedock_window_end(obj.dock, window.index, title);
  ImGui::End();
}
