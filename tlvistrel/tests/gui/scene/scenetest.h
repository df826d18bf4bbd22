// What the scene's tests share: a device on the recording backend whose
// views carry the dock layer's settings handler, with one view, display
// options and scripted input; a photo list as the display's proxy; and a
// camera of a test grid running live view, with photos of it loaded.
#pragma once

#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/base/guicontext.h"
#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputexture.h"
#include "gui/gpu/gputracker.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenedockini.h"
#include "guitest.h"
#include "imgui.h"
#include "modeltest.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridmsg.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"

namespace scenetest {

// A device whose views carry the dock layer's settings handler, one view,
// display options and scripted input.
struct rig {
  guitest::device dev;
  std::unique_ptr<guitest::view> view;
  displayoptions_t options;
  displayinput_t input;

  explicit rig(int width = 1000, int height = 800) {
    gpu_set_context_hook(dev.gpu, scenedock_context_hook, nullptr);
    view.reset(new guitest::view(dev.gpu));
    displayoptions_init(options);
    displayinput_init(input);
    input.width = width;
    input.height = height;
    input.deltaTime = 1.0f / 30.0f;
  }
  ~rig() {
    view.reset();
    displayoptions_term(options);
  }
  uint16_t id() const { return uint16_t(view->v.view_id); }
  // A scene on this device, acting on the desktop's grid (a test grid's
  // while one is in use), with no widget side.
  scenebinding_t binding() { return scenebinding_t{&dev.gpu, &gui_grid(), {}}; }

  void frame(const gpudraw_t& draw) {
    tl::gfx_view_rect(id(), 0, 0, uint16_t(input.width), uint16_t(input.height));
    gpu_drawframe(dev.gpu, view->v, &draw, input, gpuframe_t{options.backgroundColour, options.pulse});
    tl::gfx_touch(id());
    tl::gfx_frame();
    input.mouseWheel = 0.0f;
    for (bool& k : input.keysDown) k = false;
  }
  void frame(scene_t& scene) { frame(scene_gpudraw(scene, options)); }
  // A frame drawing `fn` in a window over the whole display, no padding.
  void frame(const std::function<void()>& fn) {
    struct ctx_t {
      const std::function<void()>* fn;
    } ctx{&fn};
    gpudraw_t draw{[](void* user, uint32_t) {
                     ImGui::SetNextWindowPos(ImVec2(0, 0));
                     ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                     ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
                     ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                     ImGui::PopStyleVar();
                     (*static_cast<ctx_t*>(user)->fn)();
                     ImGui::End();
                   },
                   &ctx};
    frame(draw);
  }
  // A window's top row in the scene's base font: its type menu's width and
  // a frame's height, measured in a frame of their own.
  void measure_title(float& combo, float& fh) {
    frame([&] {
      ImGui::PushFont(gpu_font(dev.gpu, GPUFONTTYPE_Regular16));
      combo = ImGui::CalcTextSize("Live View").x + 2 * ImGui::GetStyle().FramePadding.x;
      fh = ImGui::GetFrameHeight();
      ImGui::PopFont();
    });
  }
  void mouse(int x, int y, bool down) {
    input.mouseX = x;
    input.mouseY = y;
    input.mouseDown[0] = down;
  }
  // A left click at (x, y) over three frames of the scene: the mouse comes,
  // presses, lets go.
  void click(scene_t& scene, int x, int y) {
    mouse(x, y, false);
    frame(scene);
    mouse(x, y, true);
    frame(scene);
    mouse(x, y, false);
    frame(scene);
  }
  // The draw data of the last frame.
  const ImDrawData* drawn() {
    ImGui::SetCurrentContext(view->v.imgui_ctx);
    const ImDrawData* d = ImGui::GetDrawData();
    ImGui::SetCurrentContext(nullptr);
    return d;
  }
  // Vertices of the last frame in a packed colour.
  int vertices_of(ImU32 colour) {
    int n = 0;
    const ImDrawData* d = drawn();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) n += v.col == colour ? 1 : 0;
    return n;
  }
};

// A photo list as the display's proxy: rows holding photo records.
struct photolist {
  modeltest::gridfixture fx;
  QStandardItemModel source;
  std::unique_ptr<FilteredPhotoModel> proxy;
  std::vector<tl::gridphoto_t*> photos;
  explicit photolist(int n) {
    for (int i = 0; i < n; ++i)
      photos.push_back(fx.photo("p" + std::to_string(i), nullptr, tl::PHOTOLOCATION_LocalDisk, true));
    for (tl::gridphoto_t* p : photos) {
      QStandardItem* item = new QStandardItem;
      item->setData(QVariant::fromValue(p), Qt::UserRole);
      source.appendRow(item);
    }
    proxy.reset(new FilteredPhotoModel);
    proxy->setSourceModel(&source);
  }
};

inline std::string make_jpeg(uint32_t width, uint32_t height) {
  tl::pixelbuffer_scope pixels;
  EXPECT_TRUE(tl::pixelbuffer_alloc(pixels, width, height, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(tl::pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width * 3; ++x) p[y * stride + x] = uint8_t(x + y);
  tl::pixelbuffer_unlock(pixels);
  tl::imagecodec_scope codec;
  tl::buffer_scope out;
  EXPECT_TRUE(tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, out));
  return std::string(reinterpret_cast<const char*>(tl::buffer_ptr(out)), size_t(tl::buffer_num_bytes(out)));
}

// A camera of the grid running live view: a 240 x 160 frame, the sensor
// 6000 x 4000 unless told, the AF area in its middle (a tenth each way).
struct liveview {
  modeltest::gridfixture fx;
  tl::gridcamera_t* camera = nullptr;
  tl::gridcamera_t* other = nullptr;
  explicit liveview(rig& r, uint32_t sensor_width = 6000, uint32_t sensor_height = 4000) {
    camera = fx.camera("lv", tl::CAMERASTATUS_Ready, fx.local());
    other = fx.camera("other", tl::CAMERASTATUS_Ready, fx.local());
    auto& lv = camera->camera.liveview;
    lv.is_enabled = true;
    lv.is_zoom_supported = true;
    lv.num_frames = 1;
    lv.sensor_width = sensor_width;
    lv.sensor_height = sensor_height;
    const float w = float(sensor_width), h = float(sensor_height);
    tl::rect_set(lv.af_region, 0.45f * w, 0.45f * h, 0.55f * w, 0.55f * h);
    tl::rect_set(lv.sensor_region, 0, 0, w, h);
    const std::string jpeg = make_jpeg(240, 160);
    tl::buffer_scope b;
    tl::buffer_set(b, jpeg.data(), jpeg.size());
    tl::grid_liveview_store(fx.grid(), camera, b);
    r.dev.gpu.tracker.grid = &fx.grid();
  }
  void orient(tl::orientation_t o) { tl::camerametadatarecord_set_orientation(camera->camera.metadata, o); }
  // The position requests the camera thread received: x, y and selection.
  struct move_t {
    int x, y;
    std::string selection;
  };
  std::vector<move_t> moves() {
    std::vector<move_t> out;
    for (const gridtest::message_t& m : fx.received(tl::GRIDMSG_LiveviewPosition)) {
      int x = 0, y = 0;
      tl::msgdata_get(m.data(), nullptr, tl::CAMERAFIELD_CameraLiveviewPositionX, x);
      tl::msgdata_get(m.data(), nullptr, tl::CAMERAFIELD_CameraLiveviewPositionY, y);
      out.push_back({x, y, gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraSelection)});
    }
    return out;
  }
  std::vector<std::string> focus_steps() {
    std::vector<std::string> out;
    for (const gridtest::message_t& m : fx.received(tl::GRIDMSG_LiveviewFocus))
      out.push_back(gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraLiveviewFocusStep));
    return out;
  }
};

// A 400 x 300 photo of the live-view camera with its full-size level loaded.
inline tl::gridphoto_t* loaded_photo(rig& r, liveview& lv, const std::string& key, uint32_t width = 400,
                                     uint32_t height = 300) {
  tl::gridphoto_t* p = lv.fx.photo(key, lv.camera, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.width = width;
  p->photo.height = height;
  gpuphoto_t* gp = gputracker_get_photo(gpu_tracker(r.dev.gpu), p);
  EXPECT_TRUE(gp && gputexture_load(gp->textures[0], guitest::pin_image(width, height)));
  if (gp) gp->loaded |= 1u;  // as a reply would mark it
  return p;
}

}  // namespace scenetest
