// The scene's CPU cost on the recording backend (no GPU work at all): a scene
// frame with the live view of 1, 8 and 32 cameras running (scenebench.h)
// against a bare ImGui frame that replays the scene's own draw commands (live
// view, text, type menus, outlines) in the same docked windows, both through
// the same renderer and device.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "gui/gpu/gpu.h"
#include "scenebench.h"
#include "support.h"

namespace {

constexpr int W = 1280, H = 720;

struct rig_t {
  int argc = 1;
  char arg0[8] = "bench";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QGuiApplication> app;
  gpu_t gpu;
  gpuview_t view;
  std::unique_ptr<QWindow> window;
  displayoptions_t options;
  displayinput_t input;
  std::unique_ptr<scenebench::rig_t> scene;
};
rig_t* g = nullptr;

void setup() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  g = new rig_t;
  g->app.reset(new QGuiApplication(g->argc, g->argv));
  tl::gfxinit_t init;
  tl::gfxinit_defaults(init);
  init.backend = tl::GFXBACKEND_Recording;
  gpu_init(g->gpu, &init);
  gpu_set_instance(&g->gpu);
  g->window.reset(new QWindow);
  g->window->resize(W, H);
  gpuview_init(g->view);
  gpu_createview(g->gpu, g->view, g->window.get(), W, H);
  displayoptions_init(g->options);
  displayinput_init(g->input);
  g->input.width = W;
  g->input.height = H;
  g->input.deltaTime = 1.0f / 30;
  g->scene.reset(new scenebench::rig_t(g->gpu, g->view, g->options, g->input, W, H));
}

void teardown() {
  g->scene.reset();
  gpu_destroyview(g->gpu, g->view);
  gpuview_term(g->view);
  gpu_set_instance(nullptr);
  gpu_term(g->gpu);
  displayoptions_term(g->options);
  g->window.reset();
  g->app.reset();
  delete g;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_SceneLiveviewCpu(benchmark::State& state) {
  scenebench::rig_t& r = *g->scene;
  r.enable(int(state.range(0)));
  r.settle();
  for (auto _ : state) r.scene_frame();
}
BENCHMARK(BM_SceneLiveviewCpu)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_BareLiveviewCpu(benchmark::State& state) {
  scenebench::rig_t& r = *g->scene;
  r.enable(int(state.range(0)));
  r.settle();
  if (!r.find_liveview_rects()) state.SkipWithError("the scene drew no live view twice");
  for (auto _ : state) r.bare_frame();
}
BENCHMARK(BM_BareLiveviewCpu)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

TL_BENCH_RATIO("scene_liveview_cpu_1_camera", "BM_SceneLiveviewCpu/1", "BM_BareLiveviewCpu/1", 1.5);
TL_BENCH_RATIO("scene_liveview_cpu_8_cameras", "BM_SceneLiveviewCpu/8", "BM_BareLiveviewCpu/8", 1.5);
TL_BENCH_RATIO("scene_liveview_cpu_32_cameras", "BM_SceneLiveviewCpu/32", "BM_BareLiveviewCpu/32", 1.5);

}  // namespace
