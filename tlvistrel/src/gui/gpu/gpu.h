// The GPU device of the display and its views.
//
// One gpu_t per application (the GUI application's, or a test's, reached
// through gpu_instance): the first view created brings the GPU layer up and
// builds the font atlas, the program and its two uniforms; the last view
// destroyed releases them and shuts the layer down. One gpuview_t per display
// window: a view id of the layer, the window it draws into, one ImGui context
// over the shared atlas and the textures its last frame drew.
//
// Every view draws into its own window; id 0 is only a number. A device that
// cannot start (no OpenGL 3.3 core context) leaves every view without an id:
// the windows stay blank and the program runs on.
//
// [SECTION] Renderer (gpurender.cpp)
// [SECTION] Fonts (gpufont.cpp)
#pragma once

#include <cstdint>

#include "gui/gpu/displayinput.h"
#include "gui/gpu/gputracker.h"
#include "imgui.h"
#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/path.h"
#include "tl/gfx/gfx.h"
#include "tl/image/rgba.h"

class QWindow;
struct ImGuiContext;

constexpr int GPUFONT_COUNT = 15;

struct gpuview_t {
  bool primary;     // the view that brought the device up
  int32_t view_id;  // 0 to 31, -1 when none
  QWindow* window;  // the window it draws into
  ImGuiContext* imgui_ctx;
  tl::array_t<gputexture_t*> used_textures;  // each holds one view_refcount
  tl::filename_t ini_filename;
  bool ini_writable;  // the settings file read (or was not there): the view writes it (gpuini.h)
  // What the window shows: the hash of the last frame submitted, valid until
  // the window's contents are lost (an expose, a resize).
  uint64_t shown_hash;
  bool shown_valid;
  // The mouse cursor (ImGuiMouseCursor) the last frame asked for; the window
  // reads it back after the frame.
  int32_t cursor;
};

// Called on each new view's ImGui context before its first frame.
using gpucontexthook_t = void (*)(void* user, ImGuiContext* context, uint32_t view_index);
// Called between the long steps of opening the device (its context, its
// program, each font file, the font atlas): the host's turn to tick.
using gpuopenstep_t = void (*)(void* user);
// Draws the interface of one view inside its frame; what it draws from is
// bound in `user`.
using gpudrawfn_t = void (*)(void* user, uint32_t view_index);

struct gpudraw_t {
  gpudrawfn_t fn;
  void* user;
};

// Whether a view must draw at the next tick although nothing reached its
// window (something it shows moves, or is about to change).
using gpuwantsfn_t = bool (*)(void* user);

struct gpuwants_t {
  gpuwantsfn_t fn;
  void* user;
};

// What one frame of a view takes besides its draw and its input; zero is a
// view cleared to transparent black with no pulse.
struct gpuframe_t {
  tl::rgba_t clear_colour;  // behind everything the frame draws
  float pulse;              // 1 Hz wave between 0 and 1 that highlighted pixels blink with
};

struct gpu_t {
  int32_t ref_count;
  uint32_t views;  // bit i set while a view owns id i
  tl::gfxvertexlayout_t vertex_decl;
  tl::gfxtexture_t font_texture;
  tl::gfxprogram_t program;
  tl::gfxuniform_t sampler_uniform;
  tl::gfxuniform_t params_uniform;
  ImFontAtlas* atlas;
  ImFont* fonts[GPUFONT_COUNT];
  ImFont* default_font;  // ImGui's built-in font, what a null font means
  tl::buffer_t font_files[3];
  tl::dirname_t font_dir;  // where the font files are; empty: the resource folder
  gputracker_t tracker;
  tl::gfxinit_t init;  // how the layer is brought up
  bool device_up;
  gpucontexthook_t context_hook;
  void* context_hook_user;
  gpuopenstep_t open_step;
  void* open_step_user;
};

// Before any view; `init` chooses the backend (OpenGL with vsync when null).
void gpu_init(gpu_t& obj, const tl::gfxinit_t* init = nullptr);
void gpu_term(gpu_t& obj);
void gpu_createview(gpu_t& obj, gpuview_t& view, QWindow* window, uint32_t width, uint32_t height);
bool gpu_resizeview(gpu_t& obj, gpuview_t& view, QWindow* window, uint32_t width, uint32_t height);
void gpu_destroyview(gpu_t& obj, gpuview_t& view);
// One frame of one view; the caller sets the view's rectangle before and
// touches the view and calls gfx_frame after. With `unchanged_skips`, a frame
// whose draw lists, textures and render parameters equal those the window
// already shows is not submitted: false then, and the caller presents
// nothing.
bool gpu_drawframe(gpu_t& obj, gpuview_t& view, const gpudraw_t* draw, const displayinput_t& input,
                   const gpuframe_t& frame, bool unchanged_skips = false);
// The window lost what it showed: the next frame is submitted.
void gpuview_invalidate(gpuview_t& view);
ImFont* gpu_font(gpu_t& obj, int type);
gputracker_t& gpu_tracker(gpu_t& obj);
uint32_t gpu_max_texture_size(const gpu_t& obj);
// The largest frame buffer a view may draw into: the device's largest side
// and, where the frame buffer is a real one (OpenGL), the size of the
// window's whole screen in device pixels. 0, 0 while the device is down.
void gpu_max_view_size(const gpu_t& obj, const QWindow* window, uint32_t& width, uint32_t& height);
void gpu_set_context_hook(gpu_t& obj, gpucontexthook_t hook, void* user);
void gpu_set_open_step(gpu_t& obj, gpuopenstep_t step, void* user);
// The open step's call, when one is set.
void gpu_open_step(const gpu_t& obj);

// The application's device, or the one a test installed; null when none.
gpu_t* gpu_instance();
void gpu_set_instance(gpu_t* gpu);

void gpuview_init(gpuview_t& view);
void gpuview_term(gpuview_t& view);
bool gpuview_is_valid(const gpuview_t& view);
uint32_t gpuview_index(const gpuview_t& view);
uint16_t gpuview_id(const gpuview_t& view);

// ---- [SECTION] Renderer (gpurender.cpp) ---------------------------------------------------------

// Render-state markers a draw list carries as callbacks (the scene adds them,
// ImGui_set_highlight and ImGui_set_brightness): the renderer reads them while
// it submits a frame and never calls them.
constexpr intptr_t DRAWMARKER_Highlight = 1;
constexpr intptr_t DRAWMARKER_Brightness = 2;

// The render parameters of a frame: (pulse, highlight, brightness, 0).
struct gpuparams_t {
  float v[4];
};
// Submits the draw data's lists to the view, in list order, until one does not
// fit the transient pools; reads the highlight and brightness markers.
void gpu_render(gpu_t& obj, gpuview_t& view, const ImDrawData* data, gpuparams_t& params);

// ---- [SECTION] Fonts (gpufont.cpp) --------------------------------------------------------------

// Loads the three font files from `folder` into the atlas (a file FreeType
// cannot read leaves its fonts null, with an Error line), adds ImGui's default
// font and builds the atlas with the FreeType builder; false when the atlas
// could not be built.
bool gpu_load_fonts(gpu_t& obj, const tl::dirname_t& folder);
void gpu_clear_fonts(gpu_t& obj);
// The GLSL 330 sources of the one program.
extern const char* const gpu_vertex_shader;
extern const char* const gpu_fragment_shader;
