// The Debug window: a developer's panel in the display. It reloads the Qt
// style sheet, opens ImGui's style editor and demo, saves the style, adds the
// debug camera, shows the process's memory, message and log rates and the
// texture figures, dumps the heap and reports an assertion.
//
// Every Qt action runs after the frame (a zero-time timer): a modal dialog
// opened inside the frame would run a nested event loop that ticks and draws
// this same window again between its NewFrame and Render, which ImGui's own
// asserts turn into the end of the process. The style, too, is saved after
// the frame, when the scene's pushed colours and padding are off it, so the
// file holds the style itself.
#include <QPointer>
#include <QTimer>
#include <cstdlib>

#include "appinfo.h"
#include "gui/gpu/gpu.h"
#include "gui/gpu/gputracker.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenestyle.h"
#include "gui/scene/scenewindows.h"
#include "imgui.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/core/metrics.h"
#include "tl/core/path.h"

void scenedebug_memdump_file(tl::string_t& out) {
  const appinfo_t* info = appinfo_get();
  tl::string_scope name;
  tl::string_setf(name, "%s_memdump.csv", info ? tl::string_cstr(info->lname) : "vistrel4");
  tl::filename_scope file;
  tl::filename_set(file, tl::get_datadir(), name);
  tl::string_set(out, tl::filename_cstr(file));
}

namespace {

constexpr double MB = 1.0 / 1048576.0;

// Runs `fn` once the current frame is over, from the event loop.
template <typename F>
void after_frame(F fn) {
  QTimer::singleShot(0, fn);
}

// One of the scene's hooks, when it has it.
void run_after_frame(void (*hook)()) {
  if (hook) after_frame(hook);
}

void save_style_after_frame(scene_t& obj) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  scenestyleextra_t extra = obj.style_extra;
  after_frame([context, extra] {
    // The context may have gone with its window meanwhile.
    gpu_t* gpu = gpu_instance();
    if (!gpu || !context) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    scenestyle_save(extra);
    ImGui::SetCurrentContext(previous);
  });
}

void dump_memory() {
  tl::string_scope path;
  scenedebug_memdump_file(path);
  tl::memory_dump(path);
}

}  // namespace

void scene_drawdebug(scene_t& obj, const scenelayout_t& layout) {
  (void)layout;
  gpu_t* gpu = obj.gpu;
  TL_ASSERT(gpu != nullptr);
  tl::metrics_update(obj.metrics);
  if (gpu) gpumetrics_update(obj.gpumetrics, gpu->tracker);

  if (ImGui::Button("Reload QT stylesheet")) run_after_frame(obj.hooks.reload_stylesheet);
  if (ImGui::Button("Show ImGui style editor")) {
    obj.show_style_editor = true;
    ImGui::SetWindowFocus("Style Editor");
  }
  if (ImGui::Button("Show ImGui demo window")) {
    obj.show_demo = true;
    ImGui::SetWindowFocus("Dear ImGui Demo");
  }
  if (ImGui::Button("Save ImGui style")) save_style_after_frame(obj);
  if (ImGui::Button("Enable debug camera")) run_after_frame(obj.hooks.enable_debug_camera);

  ImGui::Separator();
  const tl::metrics_t& m = obj.metrics;
  if (obj.mono_font) ImGui::PushFont(obj.mono_font);
  ImGui::Text("mem allocs:     %zu", size_t(m.num_blocks));
  ImGui::Text("mem usage:      %.2f MB", double(float(m.num_bytes)) * MB);
  ImGui::Text("mem rate:       %zu allocs/sec", size_t(m.memory.count_per_second));
  ImGui::Text("msg rate:       %zu msg/sec", size_t(m.messages.count_per_second));
  ImGui::Text("log rate:       %zu prints/sec", size_t(m.log.count_per_second));
  ImGui::Text("mem bandwidth:  %.2f MB/sec", double(float(m.memory.bytes_per_second)) * MB);
  ImGui::Text("msg bandwidth:  %.2f MB/sec", double(float(m.messages.bytes_per_second)) * MB);
  ImGui::Text("log bandwidth:  %.2f MB/sec", double(float(m.log.bytes_per_second)) * MB);
  if (obj.mono_font) ImGui::PopFont();

  if (ImGui::Button("Dump memory")) after_frame(dump_memory);

  ImGui::Separator();
  const gpumetrics_t& g = obj.gpumetrics;
  if (obj.mono_font) ImGui::PushFont(obj.mono_font);
  ImGui::Text("photos loaded:  %zu", gpu ? size_t(tl::array_size(gpu->tracker.photos_loaded)) : size_t(0));
  ImGui::Text("photos pending: %zu", gpu ? size_t(tl::array_size(gpu->tracker.photos_pending)) : size_t(0));
  ImGui::Text("tex allocs:     %zu", size_t(g.num_textures));
  ImGui::Text("tex usage:      %.2f MB", double(float(g.texture_bytes)) * MB);
  ImGui::Text("tex rate:       %zu uploads/sec", size_t(g.uploads.count_per_second));
  ImGui::Text("tex bandwidth:  %.2f MB/sec", double(float(g.uploads.bytes_per_second)) * MB);
  if (obj.mono_font) ImGui::PopFont();

  ImGui::Separator();
#ifndef NDEBUG
  // Debug builds only: a release build offers no way to end the process.
  if (ImGui::Button("FORCE CRASH")) std::abort();
#endif
  if (ImGui::Button("FORCE ASSERT")) TL_ASSERT(0);

  if (obj.show_demo) ImGui::ShowDemoWindow(&obj.show_demo);
  if (obj.show_style_editor) {
    ImGui::Begin("Style Editor", &obj.show_style_editor);
    ImGui::ShowStyleEditor(nullptr);
    ImGui::End();
  }
}
