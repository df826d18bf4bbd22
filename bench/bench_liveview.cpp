// The Cameras window over 128 cameras whose live-view frames all change
// every frame, on OpenGL (Mesa's software renderer under a virtual X server;
// the program starts itself under xvfb-run), each against its baseline in
// one run:
//   BM_LiveCameras128   the window's frame: every camera's new JPEG frame
//                       handed to the live-view decode threads (as the
//                       desktop starts them), the frame they decoded last
//                       uploaded and drawn with its label;
//   BM_BareUpload128    the same frames, decoded beforehand, uploaded with bare
//                       glTexSubImage2D into textures of its own, plus the
//                       window's own draw commands replayed;
//   BM_Decode128        the 128 frames' JPEG decoding alone, what the
//                       window's frame cost more when it decoded in the draw;
//   BM_DecodeToFit128   the same decoded for the size of a cell of the
//                       window's 12 x 11 grid, as the window asks for them.
// The live cameras' CPU time is the whole program's, the decode threads'
// included.
// Frames are 256 x 192 (about 150 KB decoded), as simulated cameras send.
#include <benchmark/benchmark.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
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
#include "gui/tab/mainwidget.h"
#include "guibench.h"
#include "scenebench.h"
#include "support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridliveview.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "xvfbbench.h"

namespace {

// A constructor function runs before main, so the restart happens before Qt or the benchmark
// library has started and before any window needs a display.
__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

constexpr int W = 1280, H = 720;
constexpr int CAMERAS = 128;
constexpr uint32_t FW = 256, FH = 192;

// Draws a byte pattern and returns it as JPEG bytes. The seed shifts every byte, wrapping at 256:
// at x = 5, y = 3 the value is 6 with seed 0 and 46 with seed 40, so two seeds give two different
// frames.
std::string frame_jpeg(uint8_t seed) {
  tl::pixelbuffer_scope pixels;
  tl::pixelbuffer_alloc(pixels, FW, FH, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None);
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  tl::pixelbuffer_lock(pixels, nullptr, stride, p);
  // x counts bytes, three to a pixel, and rows start at multiples of the stride, which need not
  // equal FW * 3. A null p ends the loop at once.
  for (uint32_t y = 0; p && y < FH; ++y)
    for (uint32_t x = 0; x < FW * 3; ++x) p[y * stride + x] = uint8_t((x ^ y) + seed);
  tl::pixelbuffer_unlock(pixels);
  tl::imagecodec_scope codec;
  tl::buffer_scope out;
  tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, out);
  return std::string(reinterpret_cast<const char*>(tl::buffer_ptr(out)), size_t(tl::buffer_num_bytes(out)));
}

struct window_t : QWindow {
  window_t() {
    setSurfaceType(QSurface::OpenGLSurface);
    // The format has to be set before show, because Qt creates the native window from it.
    setFormat(tl::gfx_surface_format(false));
    resize(W, H);
    // show only requests the window; its exposure arrives as an event, so the loop below keeps
    // processing events until then.
    show();
    while (!isExposed()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

// One draw command of the window's frame: its texture and its triangles.
struct image_t {
  ImTextureID texture;
  // Indices are already resolved: three consecutive entries form one triangle.
  std::vector<ImDrawVert> vertices;
};

// All state shared by setup, the draw callbacks and the benchmarks. There is one instance, reached
// through g, because the callbacks ignore their user pointer.
struct rig_t {
  appcontext_t ctx{nullptr};
  GUIApplication* app = nullptr;
  tl::grid_t grid;
  // Borrowed pointers from grid_find_camera; teardown releases the grid and never these.
  std::vector<tl::gridcamera_t*> cameras_list;
  tl::buffer_t jpegs[2];
  gpu_t gpu;
  gpuview_t view;
  std::unique_ptr<window_t> window;
  std::unique_ptr<FilteredCameraModel> cameras;
  displayoptions_t options;
  displayinput_t input;
  scene_t scene;
  std::vector<image_t> images;  // what the window's last frame drew
  // The bare baseline's decoded frames and textures.
  std::vector<uint8_t> pixels[2];
  std::vector<GLuint> textures;
  // Stays null when no GL context is current at the end of setup; BM_BareUpload128 then skips
  // itself and teardown deletes no textures.
  QOpenGLFunctions_3_3_Core* f = nullptr;
  uint64_t frames = 0;
};
rig_t* g = nullptr;

void draw_window(void*, uint32_t) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("Cameras", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  scene_drawcameras(g->scene, g->options, g->scene.layout);
  ImGui::End();
}

// Opens the same full-size window as draw_window, then replays the recorded triangles. They refer
// to the textures captured by collect_images, while the rig's own textures serve only to measure
// the upload.
void draw_bare(void*, uint32_t) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("Cameras", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (const image_t& i : g->images) scenebench::replay_triangles(list, i.texture, i.vertices);
  ImGui::End();
}

// Runs one complete frame with the given draw callback. Both window benchmarks go through here, so
// they share the cost of the view, the input and the frame submission.
void frame(gpudraw_t draw) {
  const uint16_t id = gpuview_id(g->view);
  tl::gfx_view_rect(id, 0, 0, W, H);
  gpu_drawframe(g->gpu, g->view, &draw, g->input, gpuframe_t{g->options.backgroundColour, g->options.pulse});
  tl::gfx_touch(id);
  tl::gfx_frame();
}

// A new frame for every camera, as the grid's step stores them.
void new_frames() {
  // The counter moves first and its parity then picks the JPEG, so consecutive frames always
  // differ. After this call g->frames % 2 still names the stored frame, which BM_BareUpload128
  // uses to choose the matching pixels.
  ++g->frames;
  tl::grid_liveview_update(g->grid);
  for (tl::gridcamera_t* c : g->cameras_list) tl::grid_liveview_store(g->grid, c, g->jpegs[g->frames % 2]);
}

// Draw commands of the recorded frame whose texture is set and is not the font's, taken as the
// number of live views drawn.
size_t g_live = 0;
// Copies the draw commands of the last frame out of ImGui. The copy is needed because ImGui reuses
// its draw lists for the next frame.
void collect_images() {
  g->images.clear();
  g_live = 0;
  // GetDrawData and GetIO work on the current context, so the view's context is selected first;
  // the function leaves none selected.
  ImGui::SetCurrentContext(g->view.imgui_ctx);
  const ImDrawData* d = ImGui::GetDrawData();
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList* list = d->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // Callback commands and empty ones have no triangles to replay.
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      image_t img{cmd.TextureId, {}};
      // Each index is looked up from the command's IdxOffset and shifted by its VtxOffset. A quad
      // with indices 0, 1, 2, 0, 2, 3 thus becomes six vertices.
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
  // Qt reads the platform name when the application object is created, so this must come before
  // start_app.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  g = new rig_t;
  appinfo_set(vistrel4_appinfo);
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, 0);
  appcontext_init(g->ctx);
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
  tl::grid_init(g->grid);
  tl::grid_set_local_address(g->grid, tl::string_make("127.0.0.1"), tl::string_make("tcp://127.0.0.1:5555"));
  tl::grid_open(g->grid);
  // Each of the two frames is kept both as a JPEG, for the live path and the decode benchmarks,
  // and as decoded pixels, for the bare upload.
  for (int k = 0; k < 2; ++k) {
    const std::string jpeg = frame_jpeg(uint8_t(k * 40));
    tl::buffer_init(g->jpegs[k]);
    tl::buffer_set(g->jpegs[k], jpeg.data(), jpeg.size());
    tl::image_t img;
    tl::image_init(img);
    tl::image_decode(img, g->jpegs[k]);
    const uint8_t* p = tl::pixelbuffer_ptr(img.buffer);
    // The pixels are copied out because image_term ends the image that holds them.
    g->pixels[k].assign(p, p + tl::pixelbuffer_num_bytes(img.buffer));
    tl::image_term(img);
  }
  for (int i = 0; i < CAMERAS; ++i) {
    const std::string key = "Nikon|D5300|live" + std::to_string(i);
    tl::gridcamera_t* c = tl::grid_find_camera(g->grid, tl::string_make(key.c_str()), true);
    // No device feeds these cameras: their state is filled in by hand, and new_frames supplies the
    // pictures.
    c->camera.status = tl::CAMERASTATUS_Ready;
    c->camera.liveview.is_enabled = true;
    c->camera.liveview.num_frames = 1;
    g->cameras_list.push_back(c);
  }
  new_frames();
  // Static because MainWidget is given its address, which has to stay valid until teardown sets
  // the factory back to null.
  static const MainWidget::displayfactory_t no_display = {
      [](QWidget*) -> QWidget* { return nullptr; },
      [](QWidget*, tl::gridphoto_t*) {},
      [](QWidget*) {},
  };
  MainWidget::setDisplayFactory(&no_display);
  g->app = guibench::start_app(g->ctx, g->grid);

  tl::gfxinit_t init;
  tl::gfxinit_defaults(init);
  // With vsync on, a frame would wait for the display's refresh and the measured time would hide
  // the work.
  init.vsync = false;
  gpu_init(g->gpu, &init);
  gpu_set_instance(&g->gpu);
  g->gpu.tracker.grid = &g->grid;
  g->window.reset(new window_t);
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
  // These frames run before the decode threads are started, and the last of them is what
  // collect_images records as the baseline's draw commands.
  for (int i = 0; i < 4; ++i) {
    new_frames();
    frame(gpudraw_t{draw_window, nullptr});
  }
  collect_images();
  // A quarter of the hardware threads but at least one: 16 give 4, while 2, or the 0 returned when
  // the count is unknown, give 1.
  tl::grid_liveview_start_decoding(g->grid, std::max(1u, std::thread::hardware_concurrency() / 4));
  // The bare textures live in the layer's own context, current after a frame.
  QOpenGLContext* context = QOpenGLContext::currentContext();
  g->f = context ? context->versionFunctions<QOpenGLFunctions_3_3_Core>() : nullptr;
  if (g->f) {
    g->textures.resize(CAMERAS);
    g->f->glGenTextures(CAMERAS, g->textures.data());
    for (GLuint t : g->textures) {
      g->f->glBindTexture(GL_TEXTURE_2D, t);
      // Allocates the storage once, so the benchmark's glTexSubImage2D only has to replace the
      // contents.
      g->f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, FW, FH, 0, GL_RGB, GL_UNSIGNED_BYTE, g->pixels[0].data());
    }
  }
}

// Takes things down from the users to what they use: scene and options, then the view and the
// graphics layer, then the window, the application, and last the grid and the context.
void teardown() {
  if (g->f && !g->textures.empty()) g->f->glDeleteTextures(CAMERAS, g->textures.data());
  scene_term(g->scene);
  displayoptions_term(g->options);
  g->cameras.reset();
  // Cleared while the grid still exists, so the tracker is not left with a pointer to a closed
  // one.
  g->gpu.tracker.grid = nullptr;
  gpu_destroyview(g->gpu, g->view);
  gpuview_term(g->view);
  gpu_set_instance(nullptr);
  gpu_term(g->gpu);
  g->window.reset();
  g->app->release();
  // The logic's pointer to the application is cleared before the application is deleted, or it
  // would dangle until appcontext_term.
  appcontext_logic(g->ctx)->gui = nullptr;
  delete g->app;
  MainWidget::setDisplayFactory(nullptr);
  gui_set_grid(nullptr);
  tl::grid_close(g->grid);
  tl::grid_term(g->grid);
  for (tl::buffer_t& b : g->jpegs) tl::buffer_term(b);
  appcontext_term(g->ctx);
  delete g;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_LiveCameras128(benchmark::State& state) {
  // Uses the count recorded in setup. After SkipWithError the loop below runs no iterations, so no
  // return is needed.
  if (g_live < size_t(CAMERAS)) state.SkipWithError("the window drew fewer live views than cameras");
  // The tracker has been counting since setup, so only the difference belongs to this run.
  const uint64_t uploads = g->gpu.tracker.num_uploads;
  for (auto _ : state) {
    new_frames();
    frame(gpudraw_t{draw_window, nullptr});
  }
  state.counters["live_views"] = double(g_live);
  // The lower bound of 1 avoids a division by zero when the benchmark was skipped.
  state.counters["uploads_per_frame"] =
      double(g->gpu.tracker.num_uploads - uploads) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveCameras128)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_BareUpload128(benchmark::State& state) {
  // The loop runs no iterations after this, so the null g->f is not dereferenced.
  if (!g->f) state.SkipWithError("no GL context");
  for (auto _ : state) {
    // The decoded pixels do not depend on this call, but it makes the baseline pay for storing the
    // frames as the live benchmark does.
    new_frames();
    const std::vector<uint8_t>& px = g->pixels[g->frames % 2];
    // Rows are tightly packed. At 256 * 3 = 768 bytes they would also suit the default alignment
    // of 4, but another FW might not.
    g->f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLuint t : g->textures) {
      g->f->glBindTexture(GL_TEXTURE_2D, t);
      g->f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, FW, FH, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    }
    frame(gpudraw_t{draw_bare, nullptr});
  }
}
BENCHMARK(BM_BareUpload128)->Unit(benchmark::kMillisecond)->UseRealTime();

// One image object is reused for all decodes, and the two JPEGs alternate by index.
void BM_Decode128(benchmark::State& state) {
  tl::image_t img;
  tl::image_init(img);
  for (auto _ : state)
    for (int i = 0; i < CAMERAS; ++i) benchmark::DoNotOptimize(tl::image_decode(img, g->jpegs[i % 2]));
  tl::image_term(img);
}
BENCHMARK(BM_Decode128)->Unit(benchmark::kMillisecond)->UseRealTime();

// The target size comes from integer division: 1280 / 12 = 106 by 720 / 11 = 65 pixels. The 12 by
// 11 grid has 132 cells, enough for 128 cameras, and these divisors must follow if the camera
// count or window size changes it.
void BM_DecodeToFit128(benchmark::State& state) {
  tl::image_t img;
  tl::image_init(img);
  for (auto _ : state)
    for (int i = 0; i < CAMERAS; ++i)
      benchmark::DoNotOptimize(tl::image_decode_to_fit(img, g->jpegs[i % 2], W / 12, H / 11));
  tl::image_term(img);
}
BENCHMARK(BM_DecodeToFit128)->Unit(benchmark::kMillisecond)->UseRealTime();

TL_BENCH_RATIO("cameras_window_128_live_frames_changing", "BM_LiveCameras128", "BM_BareUpload128", 1.5);
// The limit is below 1, so decoding for the cell size has to be faster than the full decode, not
// merely equal to it.
TL_BENCH_RATIO("liveview_decode_at_cell_size", "BM_DecodeToFit128", "BM_Decode128", 0.85);

}  // namespace
