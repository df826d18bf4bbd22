// The scene benchmarks' shared parts: one grid of 32 cameras with one
// 640 x 426 live-view frame each (the first n running live view), a scene
// whose current camera is the first (through a photo of it) with its live
// view in the main area and in the preview, and the bare baseline: the same
// docked windows with the scene's own last frame replayed into them through
// bare ImGui, every draw command's triangles with its texture (live views,
// text, type menus, outlines), so the ratio is the scene's own overhead. One
// rig per device: the texture tracker keeps its camera records by index.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gui/gpu/gpu.h"
#include "gui/scene/scene.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"

namespace scenebench {

inline std::string liveview_jpeg() {
  tl::pixelbuffer_scope pixels;
  tl::pixelbuffer_alloc(pixels, 640, 426, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None);
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  tl::pixelbuffer_lock(pixels, nullptr, stride, p);
  for (uint32_t y = 0; p && y < 426; ++y)
    for (uint32_t x = 0; x < 640 * 3; ++x) p[y * stride + x] = uint8_t(x ^ y);
  tl::pixelbuffer_unlock(pixels);
  tl::imagecodec_scope codec;
  tl::buffer_scope out;
  tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, out);
  return std::string(reinterpret_cast<const char*>(tl::buffer_ptr(out)), size_t(tl::buffer_num_bytes(out)));
}

// The triangles of one recorded draw command, written into `list` with its texture.
inline void replay_triangles(ImDrawList* list, ImTextureID texture, const std::vector<ImDrawVert>& vertices) {
  list->PushTextureID(texture);
  const int n = int(vertices.size());
  list->PrimReserve(n, n);
  for (int k = 0; k < n; ++k) {
    const ImDrawVert& v = vertices[size_t(k)];
    list->PrimWriteIdx(ImDrawIdx(list->_VtxCurrentIdx));
    list->PrimWriteVtx(v.pos, v.uv, v.col);
  }
  list->PopTextureID();
}

struct rig_t {
  gpu_t& gpu;
  gpuview_t& view;
  displayoptions_t& options;
  const displayinput_t& input;
  uint16_t width, height;
  tl::grid_t grid;
  std::vector<tl::gridcamera_t*> cameras;
  tl::gridphoto_t* photo = nullptr;
  scene_t scene;
  std::vector<tl::rect_t> rects;  // where the scene drew the live view
  // One draw command of the scene's last frame: its texture, clip and triangles.
  struct command_t {
    ImTextureID texture;
    ImVec4 clip;
    std::vector<ImDrawVert> vertices;
  };
  std::vector<command_t> commands;

  rig_t(gpu_t& g, gpuview_t& v, displayoptions_t& o, const displayinput_t& in, int w, int h)
      : gpu(g), view(v), options(o), input(in), width(uint16_t(w)), height(uint16_t(h)) {
    tl::grid_init(grid);
    tl::grid_set_local_address(grid, tl::string_make("127.0.0.1"), tl::string_make("tcp://127.0.0.1:5555"));
    tl::grid_open(grid);
    const std::string jpeg = liveview_jpeg();
    for (int i = 0; i < 32; ++i) {
      const std::string key = "Nikon|D5300|bench" + std::to_string(i);
      tl::gridcamera_t* c = tl::grid_find_camera(grid, tl::string_make(key.c_str()), true);
      auto& lv = c->camera.liveview;
      lv.is_zoom_supported = true;
      lv.num_frames = 1;
      lv.sensor_width = 6000;
      lv.sensor_height = 4000;
      tl::rect_set(lv.sensor_region, 0, 0, 6000, 4000);
      tl::rect_set(lv.af_region, 2700, 1800, 3300, 2200);
      tl::buffer_scope b;
      tl::buffer_set(b, jpeg.data(), jpeg.size());
      tl::grid_liveview_store(grid, c, b);
      cameras.push_back(c);
    }
    photo = tl::grid_find_photo(grid, tl::string_make("bench-photo"), true);
    tl::gridcamera_link_photo(grid, cameras[0], photo);
    gpu.tracker.grid = &grid;
    options.reviewTime = 0;
    scene_init(scene, scenebinding_t{&gpu, &grid, {}});
    scene_viewphoto(scene, photo);
  }
  ~rig_t() {
    scene_term(scene);
    gpu.tracker.grid = nullptr;
    tl::grid_close(grid);
    tl::grid_term(grid);
  }
  rig_t(const rig_t&) = delete;
  rig_t& operator=(const rig_t&) = delete;

  void enable(int n) {
    for (int i = 0; i < 32; ++i) cameras[size_t(i)]->camera.liveview.is_enabled = i < n;
  }
  void frame(const gpudraw_t& draw) {
    const uint16_t id = gpuview_id(view);
    tl::gfx_view_rect(id, 0, 0, width, height);
    gpu_drawframe(gpu, view, &draw, input, gpuframe_t{options.backgroundColour, options.pulse});
    tl::gfx_touch(id);
    tl::gfx_frame();
  }
  void scene_frame() { frame(scene_gpudraw(scene, options)); }
  // A few frames with the live view in the main area and the preview.
  void settle() {
    scene_frame();
    scene.layout.windows[0].type = SCENEWINDOWTYPE_LiveView;
    scene.layout.windows[4].type = SCENEWINDOWTYPE_Preview;
    for (int i = 0; i < 3; ++i) scene_frame();
  }
  gputexture_t& texture() { return gputracker_get_camera(gpu.tracker, cameras[0])->texture; }
  // The scene's last frame: every draw command kept for the replay, and the
  // rectangles that drew the live-view texture; true when there were two.
  bool find_liveview_rects() {
    rects.clear();
    commands.clear();
    ImGui::SetCurrentContext(view.imgui_ctx);
    const ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; d && l < d->CmdListsCount; ++l) {
      const ImDrawList* list = d->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback || cmd.ElemCount == 0) continue;
        command_t c{cmd.TextureId, cmd.ClipRect, {}};
        for (unsigned k = 0; k < cmd.ElemCount; ++k)
          c.vertices.push_back(list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + k)]) + int(cmd.VtxOffset)]);
        commands.push_back(std::move(c));
        if (cmd.TextureId != gputexture_to_ImTextureID(&texture())) continue;
        tl::rect_t box;
        tl::rect_set(box, 1e9f, 1e9f, -1e9f, -1e9f);
        for (unsigned k = 0; k < cmd.ElemCount; ++k) {
          const ImDrawVert& v = list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + k)]) + int(cmd.VtxOffset)];
          box.left = std::min(box.left, v.pos.x);
          box.top = std::min(box.top, v.pos.y);
          box.right = std::max(box.right, v.pos.x);
          box.bottom = std::max(box.bottom, v.pos.y);
        }
        rects.push_back(box);
      }
    }
    ImGui::SetCurrentContext(nullptr);
    return rects.size() == 2;
  }
  static void draw_bare(void* user, uint32_t) {
    rig_t& r = *static_cast<rig_t*>(user);
    gpucamera_t* c = gputracker_get_camera(r.gpu.tracker, r.cameras[0]);
    gpucamera_liveview(*c);
    for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
      const tl::rect_t& d = r.scene.dock.windows[w];
      if (d.right <= d.left) continue;
      ImGui::SetNextWindowPos(ImVec2(d.left, d.top));
      ImGui::SetNextWindowSize(ImVec2(d.right - d.left, d.bottom - d.top));
      // No background of their own: the replay brings the scene's.
      ImGui::Begin(tl::string_cstr(r.scene.layout.windows[w].name), nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
      ImGui::End();
    }
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (const command_t& cmd : r.commands) {
      list->PushClipRect(ImVec2(cmd.clip.x, cmd.clip.y), ImVec2(cmd.clip.z, cmd.clip.w));
      replay_triangles(list, cmd.texture, cmd.vertices);
      list->PopClipRect();
    }
  }
  void bare_frame() { frame(gpudraw_t{draw_bare, this}); }
};

}  // namespace scenebench
