// The GPU display under a virtual X server (the program starts itself under
// xvfb-run when there is no display), each against its baseline in one run:
//   - a frame of 1,000 textured quads and text through the ImGui renderer and
//     the GPU layer, against the same ImGui frame's draw lists issued with
//     bare OpenGL calls into a window of the same size;
//   - a 24 MP level taken over by its pin and uploaded, against a bare
//     glTexImage2D of the same bytes;
//   - the texture tracker's per-frame send and purge with 10,000 loaded
//     photos, against a plain loop over their textures' timestamps;
//   - a scene frame showing the current camera's live view (Live View window
//     in the main area, the Preview falling back to it, the tool column and
//     filmstrip docked) with 1, 8 and 32 cameras running live view, against a
//     bare ImGui frame that replays the scene's own draw commands.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gui/gpu/gpu.h"
#include "scenebench.h"
#include "support.h"
#include "tl/core/config.h"
#include "tl/core/time.h"
#include "tl/image/imageresource.h"
#include "xvfbbench.h"

namespace {

constexpr int W = 1280, H = 720;

// A constructor function runs before main, and so before setup() creates the QGuiApplication,
// which needs a display to connect to.
__attribute__((constructor)) void start_under_xvfb() { xvfbbench::restart(TL_XVFB_RUN); }

struct window_t : QWindow {
  // Returns only once the window is exposed, so that whoever creates one can draw into it at once.
  // It pumps events to get there, which is why the application object has to exist first.
  explicit window_t(const QSurfaceFormat& format) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(format);
    resize(W, H);
    show();
    while (!isExposed()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

struct rig_t {
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // members of the rig and not locals of setup(). arg0 is an array because argv needs writable
  // text.
  int argc = 1;
  char arg0[8] = "bench";
  char* argv[2] = {arg0, nullptr};
  std::unique_ptr<QGuiApplication> app;
  gpu_t gpu;
  gpuview_t view;
  std::unique_ptr<window_t> window;
  gputexture_t image;  // 64 x 64, drawn 1,000 times
  displayoptions_t options;
  displayinput_t input;
  // The bare baseline: its own context, window and textures.
  std::unique_ptr<QOpenGLContext> context;
  std::unique_ptr<window_t> bare_window;
  std::unique_ptr<QOffscreenSurface> surface;
  QOpenGLFunctions_3_3_Core* f = nullptr;
  GLuint program = 0, vao = 0, vbo = 0, ibo = 0, font = 0, tex = 0;
  GLint texel = -1, params = -1;
  ImGuiContext* bare_imgui = nullptr;
  // Filled once in setup() and used by both upload benchmarks, so they move the same bytes.
  std::vector<uint8_t> big;  // 24 MP RGBA
};
// Created by setup() and deleted by teardown(). The drawing callback and the benchmarks are plain
// functions and reach the rig through it.
rig_t* g = nullptr;

// Both frame benchmarks draw through this function, one as a gpudraw_t callback and one by a
// direct call, so their ImGui content is the same. It must run between NewFrame and Render of the
// current ImGui context; the parameters are unused.
void draw_scene(void*, uint32_t) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(float(W), float(H)));
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (int i = 0; i < 1000; ++i) {
    // A grid of 40 columns and 25 rows: i = 999 lands at x = 39 * 32 = 1248 and y = 24 * 28 = 672,
    // so the last quad ends at 1278 x 698, still inside the 1280 x 720 window.
    const float x = float((i % 40) * 32), y = float((i / 40) * 28);
    list->AddImage(gputexture_to_ImTextureID(&g->image), ImVec2(x, y), ImVec2(x + 30, y + 26));
  }
  for (int i = 0; i < 20; ++i) ImGui::Text("Camera %02d  1/250  f/5.6  ISO 400  batch 12  sequence %d", i, i * 7);
  ImGui::End();
}

// Works on the bare context, which has to be current with g->f already resolved.
GLuint compile(GLenum type, const char* source) {
  GLuint s = g->f->glCreateShader(type);
  g->f->glShaderSource(s, 1, &source, nullptr);
  g->f->glCompileShader(s);
  return s;
}

// The order matters: the application comes before any window, the GPU layer before its view, and
// the baseline last, because it borrows the layer's font atlas and default font.
void setup() {
  g = new rig_t;
  g->app.reset(new QGuiApplication(g->argc, g->argv));
  tl::gfxinit_t init;
  tl::gfxinit_defaults(init);
  // A frame that waited for the display's refresh would measure the wait and not the drawing.
  init.vsync = false;
  gpu_init(g->gpu, &init);
  gpu_set_instance(&g->gpu);
  g->window.reset(new window_t(tl::gfx_surface_format(false)));
  gpuview_init(g->view);
  gpu_createview(g->gpu, g->view, g->window.get(), W, H);
  displayoptions_init(g->options);
  displayinput_init(g->input);
  g->input.width = W;
  g->input.height = H;
  // The same fixed step as the bare frame sets in io.DeltaTime, so neither depends on how long the
  // previous frame took.
  g->input.deltaTime = 1.0f / 30;
  gputexture_init(g->image, nullptr);
  tl::image_t img;
  tl::image_init(img);
  tl::surface_set(img.buffer.surface, 64, 64, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_None);
  // 64 * 64 * 4 = 16,384 bytes; the baseline's texture is filled from the same pixels further
  // down.
  std::vector<uint8_t> px(64 * 64 * 4, 200);
  tl::buffer_append(img.buffer.bytes, px.data(), px.size());
  gputexture_load(g->image, img);
  tl::image_term(img);
  // 6000 x 4000 pixels of 4 bytes, 96,000,000 bytes in all.
  g->big.assign(size_t(6000) * 4000 * 4, 90);

  // The baseline's own GL objects, from the same shader sources.
  g->context.reset(new QOpenGLContext);
  g->context->setFormat(tl::gfx_surface_format(false));
  g->context->create();
  g->bare_window.reset(new window_t(tl::gfx_surface_format(false)));
  g->surface.reset(new QOffscreenSurface);
  g->surface->setFormat(g->context->format());
  g->surface->create();
  // The function lookup and every GL call after it need a current context.
  g->context->makeCurrent(g->bare_window.get());
  g->f = g->context->versionFunctions<QOpenGLFunctions_3_3_Core>();
  g->f->initializeOpenGLFunctions();
  QOpenGLFunctions_3_3_Core* f = g->f;
  g->program = f->glCreateProgram();
  f->glAttachShader(g->program, compile(GL_VERTEX_SHADER, gpu_vertex_shader));
  f->glAttachShader(g->program, compile(GL_FRAGMENT_SHADER, gpu_fragment_shader));
  // Attribute locations take effect when the program is linked, so they are bound before
  // glLinkProgram. The numbers are those BM_BareGlFrame passes to glVertexAttribPointer.
  f->glBindAttribLocation(g->program, 0, "a_position");
  f->glBindAttribLocation(g->program, 1, "a_texcoord0");
  f->glBindAttribLocation(g->program, 2, "a_color0");
  f->glLinkProgram(g->program);
  g->texel = f->glGetUniformLocation(g->program, "u_viewTexel");
  g->params = f->glGetUniformLocation(g->program, "u_params");
  f->glGenVertexArrays(1, &g->vao);
  f->glGenBuffers(1, &g->vbo);
  f->glGenBuffers(1, &g->ibo);
  unsigned char* atlas = nullptr;
  int aw = 0, ah = 0;
  // The text's texture coordinates refer to this atlas, so the baseline uploads its own copy of
  // the same pixels. The pointer belongs to the atlas and is not freed here.
  g->gpu.atlas->GetTexDataAsRGBA32(&atlas, &aw, &ah);
  for (GLuint* t : {&g->font, &g->tex}) {
    f->glGenTextures(1, t);
    f->glBindTexture(GL_TEXTURE_2D, *t);
    // OpenGL's default minifying filter expects mipmaps. These textures have level 0 only and
    // would be incomplete, and so not sampled, without this.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  f->glBindTexture(GL_TEXTURE_2D, g->font);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, aw, ah, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas);
  f->glBindTexture(GL_TEXTURE_2D, g->tex);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // A context created on an existing atlas shares it and does not free it, so it has to be
  // destroyed while the GPU layer still holds the atlas.
  g->bare_imgui = ImGui::CreateContext(g->gpu.atlas);
  ImGui::SetCurrentContext(g->bare_imgui);
  // Without a file name ImGui neither reads nor writes its settings file, so no state carries over
  // between runs.
  ImGui::GetIO().IniFilename = nullptr;
  // Promises that the renderer honours VtxOffset, which lets a draw list with 16-bit indices go
  // past 65,536 vertices. The baseline keeps the promise by drawing with glDrawElementsBaseVertex.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ImGui::GetIO().FontDefault = g->gpu.default_font;
  ImGui::SetCurrentContext(nullptr);
}

// Declared ahead because teardown() has to release the scene rig, which is defined with its
// benchmarks at the end.
void scenerig_free();

// Takes things down against their dependencies: the scene rig before the device and view it was
// built on, the bare ImGui context before the atlas goes with the GPU layer, and the application
// after the windows and surface.
void teardown() {
  scenerig_free();
  g->context->makeCurrent(g->surface.get());
  ImGui::DestroyContext(g->bare_imgui);
  g->context->doneCurrent();
  g->context.reset();
  gpu_destroyview(g->gpu, g->view);
  gputexture_term(g->image);
  gpuview_term(g->view);
  gpu_term(g->gpu);
  displayoptions_term(g->options);
  g->window.reset();
  g->bare_window.reset();
  g->surface.reset();
  g->app.reset();
  delete g;
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

void BM_GpuFrame(benchmark::State& state) {
  // The user pointer is null because draw_scene reads the global rig.
  gpudraw_t draw{draw_scene, nullptr};
  const uint16_t id = gpuview_id(g->view);
  for (auto _ : state) {
    tl::gfx_view_rect(id, 0, 0, W, H);
    gpu_drawframe(g->gpu, g->view, &draw, g->input, gpuframe_t{g->options.backgroundColour, g->options.pulse});
    tl::gfx_touch(id);
    tl::gfx_frame();
  }
}
BENCHMARK(BM_GpuFrame)->Unit(benchmark::kMillisecond);

void BM_BareGlFrame(benchmark::State& state) {
  QOpenGLFunctions_3_3_Core* f = g->f;
  for (auto _ : state) {
    // The bare ImGui context is current only for the length of a frame; the loop ends by setting
    // none, as setup() does.
    ImGui::SetCurrentContext(g->bare_imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(W), float(H));
    io.DeltaTime = 1.0f / 30;
    ImGui::NewFrame();
    ImGui::PushFont(g->gpu.fonts[1]);
    draw_scene(nullptr, 0);
    ImGui::PopFont();
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    g->context->makeCurrent(g->bare_window.get());
    f->glViewport(0, 0, W, H);
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f->glUseProgram(g->program);
    f->glUniform4f(g->texel, 1.0f / W, 1.0f / H, 0, 0);
    f->glUniform4f(g->params, 0, 0, 1, 0);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glEnable(GL_SCISSOR_TEST);
    // The vertex array comes first because the element buffer binding and the attribute setup are
    // recorded in it.
    f->glBindVertexArray(g->vao);
    f->glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ibo);
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      // Each list replaces the whole contents of both buffers, so the offsets in its commands
      // count from the start of that list.
      f->glBufferData(GL_ARRAY_BUFFER, list->VtxBuffer.Size * sizeof(ImDrawVert), list->VtxBuffer.Data, GL_STREAM_DRAW);
      f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, list->IdxBuffer.Size * sizeof(ImDrawIdx), list->IdxBuffer.Data,
                      GL_STREAM_DRAW);
      f->glEnableVertexAttribArray(0);
      f->glEnableVertexAttribArray(1);
      f->glEnableVertexAttribArray(2);
      // Follows ImDrawVert: position at byte 0, texture coordinates at 8, colour at 16. The
      // pointers refer to the array buffer bound at this moment. The colour bytes are normalised,
      // so 255 reaches the shader as 1.0.
      f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), nullptr);
      f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), reinterpret_cast<void*>(8));
      f->glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), reinterpret_cast<void*>(16));
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // A callback entry carries no geometry to draw, and an empty command would only cost
        // calls.
        if (cmd.UserCallback || cmd.ElemCount == 0) continue;
        // Only whether the id is null counts: a null id selects the font, any other the bare 64 x
        // 64 texture. The id comes from the GPU layer and is not a texture name in this context.
        f->glBindTexture(GL_TEXTURE_2D, cmd.TextureId ? g->tex : g->font);
        // ImGui measures y from the top, glScissor from the bottom. A clip from y = 100 to 300
        // becomes a box at 720 - 300 = 420 with a height of 200.
        f->glScissor(int(cmd.ClipRect.x), int(H - cmd.ClipRect.w), int(cmd.ClipRect.z - cmd.ClipRect.x),
                     int(cmd.ClipRect.w - cmd.ClipRect.y));
        // IdxOffset counts indices of 2 bytes, so 6,000 becomes byte 12,000; VtxOffset is added to
        // each index as it is read.
        f->glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(cmd.ElemCount), GL_UNSIGNED_SHORT,
                                    reinterpret_cast<void*>(uintptr_t(cmd.IdxOffset) * 2), GLint(cmd.VtxOffset));
      }
    }
    g->context->swapBuffers(g->bare_window.get());
    ImGui::SetCurrentContext(nullptr);
  }
}
BENCHMARK(BM_BareGlFrame)->Unit(benchmark::kMillisecond);

// Fills a new 24 MP image resource and returns a pin on it, or 0 when resolving, locking or
// unlocking fails. The handle and version are released on either path; the pin is left to the
// caller.
uint64_t pin_big() {
  tl::imageresource_t h;
  tl::imageresource_init(h);
  // Numbers the resources across calls, so each call works on a name of its own and not on one an
  // earlier upload used.
  static int n = 0;
  uint64_t pin = 0;
  tl::image_t* image = nullptr;
  int64_t ts = 0;
  tl::version_t v;
  tl::version_init(v);
  // The temporary name lives until the whole condition has been evaluated, so its c_str() stays
  // valid through the resolve. The lock is tried only if that succeeded.
  if (tl::resource_resolve(h.resource, tl::string_make(("bench-big-" + std::to_string(++n)).c_str())) &&
      tl::imageresource_lock(h, image, ts, v)) {
    tl::surface_set(image->buffer.surface, 6000, 4000, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_None);
    // Emptied first so that the append leaves exactly one image's worth of bytes.
    tl::buffer_clear(image->buffer.bytes);
    tl::buffer_append(image->buffer.bytes, g->big.data(), g->big.size());
    if (tl::imageresource_unlock(h, image, 1, v)) pin = tl::imageresource_pin(h);
  }
  tl::version_term(v);
  tl::imageresource_term(h);
  return pin;
}

void BM_UploadByPin(benchmark::State& state) {
  gputexture_t t;
  gputexture_init(t, nullptr);
  for (auto _ : state) {
    // Filling 96,000,000 bytes is preparation and stays out of the time; the clock runs again from
    // the load on.
    state.PauseTiming();
    const uint64_t pin = pin_big();
    state.ResumeTiming();
    if (!gputexture_load(t, pin)) state.SkipWithError("load failed");
    tl::gfx_flush_releases();
    // Called for its effect, the result being unused; the handle is destroyed right after, as the
    // baseline deletes its texture within the timed loop.
    gputexture_handle(t);
    gputexture_destroy_handle(t);
    // The same texture object serves every iteration, so its loaded state is reset by hand for the
    // next load.
    t.loaded = false;
  }
  gputexture_term(t);
}
BENCHMARK(BM_UploadByPin)->Unit(benchmark::kMillisecond);

void BM_BareTexImage(benchmark::State& state) {
  g->context->makeCurrent(g->surface.get());
  QOpenGLFunctions_3_3_Core* f = g->f;
  // The rows are tightly packed, with no padding between them.
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    GLuint id = 0;
    f->glGenTextures(1, &id);
    f->glBindTexture(GL_TEXTURE_2D, id);
    // OpenGL has read the client's memory by the time this returns, so taking in the bytes is
    // within the measured time without a glFinish.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 6000, 4000, 0, GL_RGBA, GL_UNSIGNED_BYTE, g->big.data());
    f->glDeleteTextures(1, &id);
  }
}
BENCHMARK(BM_BareTexImage)->Unit(benchmark::kMillisecond);

// The photos come from gputracker_create_photo and go back through gputracker_destroy_photo in
// free_all, so the vector only refers to them.
struct trackerrig_t {
  std::vector<gpuphoto_t*> photos;
};

// Unloads and frees the photos, so the next run starts from none.
void free_all(gputracker_t& t, trackerrig_t& r) {
  for (gpuphoto_t* p : r.photos) {
    // INT64_MAX is the largest time there is, so no texture's timestamp lies after it.
    gpuphoto_purge(*p, INT64_MAX);
    gputracker_destroy_photo(t, p);
  }
  // make_loaded put the same pointers in this list. It is emptied before the tracker walks it
  // again, since the photos are destroyed by now.
  tl::array_clear(t.photos_loaded);
  gputracker_unload_unused(t);
}

// Makes 10,000 photos with a 1 x 1 image in their first texture, which keeps the pixel work
// negligible. The benchmarks that call it do so before their timed loop.
void make_loaded(gputracker_t& t, trackerrig_t& r) {
  tl::image_t img;
  tl::image_init(img);
  tl::surface_set(img.buffer.surface, 1, 1, tl::PIXELFORMAT_RGBA_8888, tl::ORIENTATION_None);
  const uint8_t px[4] = {1, 2, 3, 4};
  tl::buffer_append(img.buffer.bytes, px, 4);
  for (int i = 0; i < 10000; ++i) {
    gpuphoto_t* p = gputracker_create_photo(t);
    gputexture_load(p->textures[0], img);
    gputexture_surface(p->textures[0]);
    // Taken after the texture is loaded, so the bits reflect it.
    p->loaded = gpuphoto_loadedbits(*p);
    // The photo is entered in the tracker's loaded list by hand, without a load request going
    // through the tracker.
    tl::array_append(t.photos_loaded, p);
    r.photos.push_back(p);
  }
  tl::image_term(img);
}

// Nothing ages out while the benchmark runs: each frame walks all 10,000.
void keep_everything() {
  tl::config_t age;
  tl::config_init(age);
  tl::config_register(age, tl::string_make("tlvistrel.texture_agelimit"), tl::string_make("10"));
  // Replaces the registered default of 10 with the number the plain loop also uses for its limit.
  tl::config_set(age, tl::string_make("1000000"));
  tl::config_term(age);
}

void BM_TrackerSendAndPurge(benchmark::State& state) {
  keep_everything();
  gputracker_t& t = gpu_tracker(g->gpu);
  trackerrig_t r;
  make_loaded(t, r);
  for (auto _ : state) {
    gputracker_load_pending(t);
    gputracker_unload_unused(t);
  }
  // Read after the loop and before free_all empties the list, so it shows how many photos were
  // still loaded at the end; 10,000 means that none was dropped on the way.
  state.counters["loaded"] = double(tl::array_size(t.photos_loaded));
  free_all(t, r);
}
BENCHMARK(BM_TrackerSendAndPurge)->Unit(benchmark::kMicrosecond);

void BM_PlainTimestampLoop(benchmark::State& state) {
  gputracker_t& t = gpu_tracker(g->gpu);
  trackerrig_t r;
  make_loaded(t, r);
  for (auto _ : state) {
    // 1,000,000 seconds in microseconds is 10^12, beyond 32 bits, hence the cast on the first
    // factor. Photos made moments ago are far newer, so the comparison comes out false for them.
    const int64_t before = tl::time_usec() - int64_t(1000000) * 1000000;
    int64_t old = 0;
    for (gpuphoto_t* p : r.photos)
      for (const gputexture_t& tex : p->textures) old += tex.timestamp < before;
    benchmark::DoNotOptimize(old);
  }
  free_all(t, r);
}
BENCHMARK(BM_PlainTimestampLoop)->Unit(benchmark::kMicrosecond);

// Each pair names a benchmark and its baseline exactly as they are registered.
TL_BENCH_RATIO("gpu_frame", "BM_GpuFrame", "BM_BareGlFrame", 1.2);
TL_BENCH_RATIO("upload_24mp_by_pin", "BM_UploadByPin", "BM_BareTexImage", 1.1);
TL_BENCH_RATIO("tracker_10000_photos", "BM_TrackerSendAndPurge", "BM_PlainTimestampLoop");

// ---- [SECTION] Scene with live view ------------------------------------------------------------

// The scene's rig (scenebench.h) on this program's device and view.
scenebench::rig_t* s = nullptr;
// The rig is built on first use and then kept, so runs that skip the scene never pay for it. Each
// call sets the camera count again, since the rig may come from a run with another one.
scenebench::rig_t& scenerig(int n) {
  if (!s) s = new scenebench::rig_t(g->gpu, g->view, g->options, g->input, W, H);
  s->enable(n);
  return *s;
}
// Does nothing harmful when no scene benchmark ran, as deleting a null pointer has no effect.
// Clearing s lets a later call build the rig anew.
void scenerig_free() {
  delete s;
  s = nullptr;
}

void BM_SceneLiveview(benchmark::State& state) {
  scenebench::rig_t& r = scenerig(int(state.range(0)));
  // Done before the timed loop, so what the change of camera count sets off is not measured as
  // part of a frame.
  r.settle();
  for (auto _ : state) r.scene_frame();
}
BENCHMARK(BM_SceneLiveview)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_BareLiveview(benchmark::State& state) {
  scenebench::rig_t& r = scenerig(int(state.range(0)));
  r.settle();
  // The bare frame replays what the scene drew, so the live view's rectangles have to be found
  // first, on a settled scene; otherwise the run is reported as an error.
  if (!r.find_liveview_rects()) state.SkipWithError("the scene drew no live view twice");
  for (auto _ : state) r.bare_frame();
}
// Uses the same camera counts as BM_SceneLiveview, so that each scene run has the baseline the
// ratios below name.
BENCHMARK(BM_BareLiveview)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("scene_liveview_1_camera", "BM_SceneLiveview/1", "BM_BareLiveview/1", 1.2);
TL_BENCH_RATIO("scene_liveview_8_cameras", "BM_SceneLiveview/8", "BM_BareLiveview/8", 1.2);
TL_BENCH_RATIO("scene_liveview_32_cameras", "BM_SceneLiveview/32", "BM_BareLiveview/32", 1.2);

}  // namespace
