// The Cameras window: every camera of the display's list in a near-square
// grid of equal cells, each with the photo the scene shows for it, else its
// newest photo, else its live view, else its name alone; the frame or photo
// shows however small the cell. A left click moves only the anchor of the
// application's camera selection; a right click opens the camera menu.
#include <QWindow>
#include <cmath>

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"
#include "gui/scene/scenewindows.h"
#include "gui/shell/actions.h"
#include "imgui.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/debug.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridphoto.h"

void scenecameras_grid(uint64_t n, int& columns, int& rows) {
  columns = int(std::ceil(std::sqrt(float(n))));
  rows = columns > 0 ? int(std::ceil(float(n) / float(columns))) : 0;
  TL_ASSERT(n == 0 || (columns > 0 && rows > 0));
  TL_ASSERT(n == 0 || uint64_t(columns) * uint64_t(rows) >= n);
}

tl::gridphoto_t* scenecameras_photo(scene_t& obj, tl::gridcamera_t* camera) {
  scenecamera_t* sc = scene_get_camera(obj, camera);
  if (obj.photo && obj.photo->camera == camera) {
    if (sc) sc->photo = obj.photo;
    return obj.photo;
  }
  if (sc && sc->photo) return sc->photo;
  const uint64_t n = tl::array_size(camera->photos);
  return n > 0 ? tl::array_get(camera->photos, n - 1) : nullptr;
}

namespace {

QPoint global_mouse(QWindow* window) {
  return scene_global_point(window, window ? window->devicePixelRatio() : 1.0, ImGui::GetIO().MousePos);
}

}  // namespace

void scene_drawcameras(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout) {
  QAbstractItemModel* model = options.refs.cameraModel;
  if (!model) return;
  const int count = model->rowCount();
  if (count <= 0) return;
  const uint64_t n = uint64_t(count);
  int columns = 0, rows = 0;
  scenecameras_grid(n, columns, rows);
  // Scene windows are drawn only in the desktop mode, where the application exists.
  TL_ASSERT(gui_actions() != nullptr);

  if (obj.in_review) {
    ImGui::SameLine(0.0f, -1.0f);
    TL_ASSERT(obj.frame_timestamp >= obj.review_timestamp);
    const int64_t seconds = (obj.frame_timestamp - obj.review_timestamp) / 1000000000;
    ImGui::Text("REVIEW %d", int(seconds));
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float width = avail.x / float(columns) - style.ItemSpacing.x;
  const float height = avail.y / float(rows) - style.ItemSpacing.y;
  tl::rect_t cell;
  rect_set(cell, ImVec2(width, height));
  const ImVec2 origin = ImGui::GetCursorPos();
  const float fh = ImGui::GetFrameHeight();

  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int k = i * columns + j;
      if (k >= count) break;
      tl::gridcamera_t* camera = model_record<tl::gridcamera_t>(model->index(k, 0));
      if (!camera) continue;
      ImGui::PushID(k);
      ImGui::SetCursorPos(ImVec2(origin.x + float(j) * (width + style.ItemSpacing.x),
                                 origin.y + float(i) * (height + style.ItemSpacing.y)));
      ImGui::BeginGroup();
      // The drawing functions take the cell relative to the cursor and give
      // back the screen rectangle they used.
      const ImVec2 screen = ImGui::GetCursorScreenPos();
      tl::rect_t item;
      bool drawn = false;
      if (tl::gridphoto_t* photo = scenecameras_photo(obj, camera))
        drawn = scene_drawpreview_photo(obj, options, layout, cell, camera, photo, item);
      if (!drawn) drawn = scene_drawliveview_image(obj, options, layout, cell, camera, item);
      if (!drawn) {
        item = cell;
        rect_move(item, screen.x, screen.y);
        ImGui::Dummy(ImVec2(width, height));
      }
      ImGui::EndGroup();

      tl::rgba_t colour = rgba_make(ImGuiCol_FrameBg);
      if (ImGui::IsItemHovered())
        colour = rgba_make(ImGuiCol_ButtonHovered);
      else if (camera == obj.camera)
        colour = rgba_make(ImGuiCol_ButtonActive);
      if (ImGui::IsItemClicked(0)) {
        if (Actions* actions = gui_actions()) actions->setCamera(camera);
        colour = rgba_make(ImGuiCol_ButtonActive);
      } else if (ImGui::IsItemClicked(1)) {
        if (obj.hooks.popup_camera)
          obj.hooks.popup_camera(options.refs.cameraMenu, camera, global_mouse(options.refs.window));
      }
      const ImVec2 size = rect_size_to_ImVec2(item);
      // A camera with nothing to show yet is a cell of its own with its name,
      // however small.
      const bool empty = !drawn && size.x >= 1.0f && size.y >= 1.0f;
      if (empty) ImGui_draw_fill(item, colour);
      if (empty || size.y > 3 * fh) {
        tl::rect_t box = item;
        if (size.y > fh) {
          const ImVec2 br = rect_bottomright_to_ImVec2(item);
          rect_set(box, ImVec2(rect_topleft_to_ImVec2(item).x, br.y - fh), br);
        }
        // The label the lists show: identical bodies carry their serial's tail.
        const QByteArray label = options.refs.cameraModel->label(camera);
        tl::string_t text = tl::string_make(label.constData(), size_t(label.size()));
        if (empty)
          ImGui_draw_text(text, box, rgba_make(ImGuiCol_Text));
        else
          ImGui_draw_textbox(text, box, colour, rgba_make(ImGuiCol_Text));
        tl::string_term(text);
      }
      ImGui::PopID();
    }
  }
}
