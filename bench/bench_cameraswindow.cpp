// The Cameras window's CPU cost on the recording backend (no GPU work): one
// frame of the window over 128 cameras in live view, each cell its own
// texture, against a bare ImGui frame that emits the same triangles with the
// same textures (the window's own frame replayed: live views, labels, text),
// through the same renderer and device. The
// cameras are grid records with a stored live-view frame each, listed by a
// GUIApplication's camera model through the display's own proxy.
#include <benchmark/benchmark.h>

#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appcontext.h"
#include "appinfo.h"
#include "gui/app/guiapplication.h"
#include "gui/base/guicontext.h"
#include "gui/gpu/gpu.h"
#include "gui/gpu/gputexture.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/scene/scene.h"
#include "guibench.h"
#include "scenebench.h"
#include "support.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridliveview.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr int CAMERAS = 128;

// One draw command of the window's frame: its texture and its triangles.
struct image_t {
  ImTextureID texture;
  std::vector<ImDrawVert> vertices;
};

struct rig_t {
  appcontext_t ctx{nullptr};
  GUIApplication* app = nullptr;
  tl::grid_t grid;
  gpu_t gpu;
  gpuview_t view;
  std::unique_ptr<QWindow> window;
  std::unique_ptr<FilteredCameraModel> cameras;
  displayoptions_t options;
  displayinput_t input;
  scene_t scene;
  std::vector<image_t> images;  // what the window's last frame drew
};
rig_t* g = nullptr;

void draw_window(void* user, uint32_t) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("Cameras", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  scene_drawcameras(g->scene, g->options, g->scene.layout);
  ImGui::End();
  (void)user;
}

void draw_bare(void*, uint32_t) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("Cameras", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (const image_t& i : g->images) scenebench::replay_triangles(list, i.texture, i.vertices);
  ImGui::End();
}

void frame(gpudraw_t draw) {
  const uint16_t id = gpuview_id(g->view);
  tl::gfx_view_rect(id, 0, 0, W, H);
  gpu_drawframe(g->gpu, g->view, &draw, g->input, gpuframe_t{g->options.backgroundColour, g->options.pulse});
  tl::gfx_touch(id);
  tl::gfx_frame();
}

// Every draw command of the last frame (live views, labels, text), its
// triangles unrolled; `live` counts those of live-view textures.
size_t g_live = 0;
void collect_images() {
  g->images.clear();
  g_live = 0;
  ImGui::SetCurrentContext(g->view.imgui_ctx);
  const ImDrawData* d = ImGui::GetDrawData();
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList* list = d->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      image_t img{cmd.TextureId, {}};
      for (unsigned k = 0; k < cmd.ElemCount; ++k)
        img.vertices.push_back(list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + k)]) + int(cmd.VtxOffset)]);
      g_live += cmd.TextureId != font && cmd.TextureId;
      g->images.push_back(std::move(img));
    }
  }
  ImGui::SetCurrentContext(nullptr);
}

void setup() {
  guibench::private_home();
  g = new rig_t;
  appinfo_set(vistrel4_appinfo);
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, 0);
  appcontext_init(g->ctx);
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
  tl::grid_init(g->grid);
  tl::grid_set_local_address(g->grid, tl::string_make("127.0.0.1"), tl::string_make("tcp://127.0.0.1:5555"));
  tl::grid_open(g->grid);
  const std::string jpeg = scenebench::liveview_jpeg();
  for (int i = 0; i < CAMERAS; ++i) {
    const std::string key = "Nikon|D5300|cams" + std::to_string(i);
    tl::gridcamera_t* c = tl::grid_find_camera(g->grid, tl::string_make(key.c_str()), true);
    c->camera.status = tl::CAMERASTATUS_Ready;
    c->camera.liveview.is_enabled = true;
    c->camera.liveview.num_frames = 1;
    tl::buffer_scope b;
    tl::buffer_set(b, jpeg.data(), jpeg.size());
    tl::grid_liveview_store(g->grid, c, b);
  }
  g->app = guibench::start_app(g->ctx, g->grid);

  tl::gfxinit_t init;
  tl::gfxinit_defaults(init);
  init.backend = tl::GFXBACKEND_Recording;
  gpu_init(g->gpu, &init);
  gpu_set_instance(&g->gpu);
  g->gpu.tracker.grid = &g->grid;
  g->window.reset(new QWindow);
  g->window->resize(W, H);
  gpuview_init(g->view);
  gpu_createview(g->gpu, g->view, g->window.get(), W, H);
  displayoptions_init(g->options);
  displayinput_init(g->input);
  g->input.width = W;
  g->input.height = H;
  g->input.deltaTime = 1.0f / 30;
  g->cameras.reset(new FilteredCameraModel);
  g->cameras->showLost(true);
  g->cameras->showAbsent(false);
  g->options.refs.cameraModel = g->cameras.get();
  g->options.refs.window = g->window.get();
  scene_init(g->scene, scenebinding_t{&g->gpu, &g->grid, {}});
  for (int i = 0; i < 4; ++i) frame(gpudraw_t{draw_window, nullptr});
  collect_images();
}

void teardown() {
  scene_term(g->scene);
  displayoptions_term(g->options);
  g->cameras.reset();
  g->gpu.tracker.grid = nullptr;
  gpu_destroyview(g->gpu, g->view);
  gpuview_term(g->view);
  gpu_set_instance(nullptr);
  gpu_term(g->gpu);
  g->window.reset();
  g->app->release();
  appcontext_logic(g->ctx)->gui = nullptr;
  delete g->app;
  gui_set_grid(nullptr);
  tl::grid_close(g->grid);
  tl::grid_term(g->grid);
  appcontext_term(g->ctx);
  delete g;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_CamerasWindow128(benchmark::State& state) {
  if (g_live < size_t(CAMERAS)) state.SkipWithError("the window drew fewer live views than cameras");
  for (auto _ : state) frame(gpudraw_t{draw_window, nullptr});
  state.counters["live_views"] = double(g_live);
}
BENCHMARK(BM_CamerasWindow128)->Unit(benchmark::kMicrosecond);

void BM_BareImages128(benchmark::State& state) {
  for (auto _ : state) frame(gpudraw_t{draw_bare, nullptr});
}
BENCHMARK(BM_BareImages128)->Unit(benchmark::kMicrosecond);

TL_BENCH_RATIO("cameras_window_128_cameras", "BM_CamerasWindow128", "BM_BareImages128", 1.5);

}  // namespace
