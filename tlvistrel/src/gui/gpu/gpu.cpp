// The GPU device and its views (gpu.h): creation and destruction of views,
// the device's life, and one frame of a view.
//
// [SECTION] Device
// [SECTION] Views
// [SECTION] Frame
#include "gui/gpu/gpu.h"

#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <new>

#include "appenums.h"
#include "appinfo.h"
#include "gui/gpu/gpuini.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/core/time.h"
#include "tl/image/rgba.h"

namespace {

gpu_t* g_instance = nullptr;

const tl::string_t k_max_texture_size = TL_STATIC_STRING("tlimage.max_texture_size");

void set_max_texture_size(uint32_t size) {
  tl::config_t holder;
  tl::config_init(holder);
  tl::config_register(holder, k_max_texture_size, tl::string_t{});
  char text[16];
  std::snprintf(text, sizeof(text), "%d", int(size));
  tl::config_set(holder, tl::string_make(text));
  tl::config_term(holder);
}

// ---- [SECTION] Device ---------------------------------------------------------------------------

// The first view brings the device up; false leaves it down (and logged).
bool gpu_open(gpu_t& obj) {
  gputracker_open(obj.tracker);
  if (!tl::gfx_init(obj.init)) return false;
  obj.device_up = true;
  gpu_open_step(obj);
  const tl::gfxcaps_t* caps = tl::gfx_caps();
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Graphics, "Renderer: %s (multiwindow: %s)", tl::gfx_renderer_name(),
                 caps && caps->multiwindow ? "true" : "false");
  // Level 0 is the photo's own pixels up to the device's largest texture (and
  // the pyramid's pixel bound); the camera thread builds each photo's pyramid
  // to the same size, so the display never decodes a level it cannot keep.
  obj.tracker.max_texture_size = gpu_max_texture_size(obj);
  set_max_texture_size(obj.tracker.max_texture_size);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Graphics, "photo levels for the display up to %u pixels a side",
                 obj.tracker.max_texture_size);
  tl::gfxvertexlayout_begin(obj.vertex_decl);
  tl::gfxvertexlayout_add(obj.vertex_decl, tl::GFXATTRIB_Position, 2, tl::GFXATTRIBTYPE_Float, false);
  tl::gfxvertexlayout_add(obj.vertex_decl, tl::GFXATTRIB_TexCoord0, 2, tl::GFXATTRIBTYPE_Float, false);
  tl::gfxvertexlayout_add(obj.vertex_decl, tl::GFXATTRIB_Color0, 4, tl::GFXATTRIBTYPE_Uint8, true);
  tl::gfxvertexlayout_end(obj.vertex_decl);
  TL_ASSERT(obj.vertex_decl.stride == sizeof(ImDrawVert));
  obj.sampler_uniform = tl::gfx_create_uniform("s_tex", tl::GFXUNIFORM_Sampler, 1);
  obj.params_uniform = tl::gfx_create_uniform("u_params", tl::GFXUNIFORM_Vec4, 1);
  const tl::gfxbackend_t backend = tl::gfx_backend();
  if (TL_ASSERT(backend == tl::GFXBACKEND_GL33 || backend == tl::GFXBACKEND_Recording))
    obj.program = tl::gfx_create_program(gpu_vertex_shader, gpu_fragment_shader);
  gpu_open_step(obj);
  tl::dirname_t folder;
  tl::dirname_init(folder);
  if (tl::string_is_empty(tl::dirname_str(obj.font_dir)))
    tl::dirname_set(folder, tl::STANDARDPATH_AppResource);
  else
    tl::dirname_set(folder, obj.font_dir);
  obj.atlas->Flags |= ImFontAtlasFlags_NoMouseCursors;
  if (gpu_load_fonts(obj, folder)) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    obj.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    obj.font_texture =
        tl::gfx_create_texture_2d(uint16_t(width), uint16_t(height), false, 1, tl::GFXFORMAT_RGBA8,
                                  tl::GFX_SAMPLER_U_CLAMP | tl::GFX_SAMPLER_V_CLAMP,
                                  tl::gfx_make_ref(pixels, uint32_t(width) * uint32_t(height) * 4, nullptr, nullptr));
  }
  tl::dirname_term(folder);
  return true;
}

void gpu_close(gpu_t& obj) {
  gputracker_close(obj.tracker);
  if (!obj.device_up) return;
  tl::gfx_destroy(obj.params_uniform);
  tl::gfx_destroy(obj.sampler_uniform);
  tl::gfx_destroy(obj.font_texture);
  tl::gfx_destroy(obj.program);
  obj.params_uniform = obj.sampler_uniform = tl::GFX_INVALID_UNIFORM;
  obj.font_texture = tl::GFX_INVALID_TEXTURE;
  obj.program = tl::GFX_INVALID_PROGRAM;
  tl::gfx_shutdown();
  // A device made again loads its fonts again: one copy of each.
  gpu_clear_fonts(obj);
  obj.device_up = false;
}

}  // namespace

void gpu_init(gpu_t& obj, const tl::gfxinit_t* init) {
  obj.ref_count = 0;
  obj.views = 0;
  tl::gfxvertexlayout_begin(obj.vertex_decl);
  obj.font_texture = tl::GFX_INVALID_TEXTURE;
  obj.program = tl::GFX_INVALID_PROGRAM;
  obj.sampler_uniform = obj.params_uniform = tl::GFX_INVALID_UNIFORM;
  obj.atlas = new ImFontAtlas;
  for (ImFont*& f : obj.fonts) f = nullptr;
  obj.default_font = nullptr;
  for (tl::buffer_t& b : obj.font_files) tl::buffer_init(b);
  tl::dirname_init(obj.font_dir);
  gputracker_init(obj.tracker);
  if (init) {
    obj.init = *init;
  } else {
    tl::gfxinit_defaults(obj.init);
  }
  obj.device_up = false;
  obj.context_hook = nullptr;
  obj.context_hook_user = nullptr;
  obj.open_step = nullptr;
  obj.open_step_user = nullptr;
}

void gpu_term(gpu_t& obj) {
  TL_ASSERT(obj.ref_count == 0);
  TL_ASSERT(obj.views == 0);
  gputracker_term(obj.tracker);
  gpu_clear_fonts(obj);
  delete obj.atlas;
  obj.atlas = nullptr;
  for (tl::buffer_t& b : obj.font_files) tl::buffer_term(b);
  tl::dirname_term(obj.font_dir);
  if (g_instance == &obj) g_instance = nullptr;
}

ImFont* gpu_font(gpu_t& obj, int type) {
  if (!TL_ASSERT(type >= 0 && type < GPUFONT_COUNT)) return nullptr;
  return obj.fonts[type];
}

gputracker_t& gpu_tracker(gpu_t& obj) { return obj.tracker; }

uint32_t gpu_max_texture_size(const gpu_t& obj) {
  TL_ASSERT(obj.ref_count > 0);
  const tl::gfxcaps_t* caps = tl::gfx_caps();
  if (!TL_ASSERT(caps != nullptr)) return 4096;
  return caps->max_texture_size;
}

void gpu_max_view_size(const gpu_t& obj, const QWindow* window, uint32_t& width, uint32_t& height) {
  width = height = 0;
  const tl::gfxcaps_t* caps = obj.device_up ? tl::gfx_caps() : nullptr;
  if (!caps) return;
  width = height = caps->max_texture_size;
  const QScreen* screen = window ? window->screen() : nullptr;
  if (tl::gfx_backend() != tl::GFXBACKEND_GL33 || !screen) return;
  const QSize all = screen->virtualSize() * screen->devicePixelRatio();
  width = std::min(width, uint32_t(std::max(all.width(), 1)));
  height = std::min(height, uint32_t(std::max(all.height(), 1)));
}

void gpu_set_context_hook(gpu_t& obj, gpucontexthook_t hook, void* user) {
  obj.context_hook = hook;
  obj.context_hook_user = user;
}

void gpu_set_open_step(gpu_t& obj, gpuopenstep_t step, void* user) {
  obj.open_step = step;
  obj.open_step_user = user;
}

void gpu_open_step(const gpu_t& obj) {
  if (obj.open_step) obj.open_step(obj.open_step_user);
}

gpu_t* gpu_instance() { return g_instance; }
void gpu_set_instance(gpu_t* gpu) { g_instance = gpu; }

// ---- [SECTION] Views ----------------------------------------------------------------------------

void gpuview_init(gpuview_t& view) {
  view.primary = false;
  view.view_id = -1;
  view.window = nullptr;
  view.imgui_ctx = nullptr;
  tl::array_init(view.used_textures);
  tl::filename_init(view.ini_filename);
  view.ini_writable = false;
  view.shown_hash = 0;
  view.shown_valid = false;
  view.cursor = ImGuiMouseCursor_Arrow;
}

void gpuview_invalidate(gpuview_t& view) { view.shown_valid = false; }

void gpuview_term(gpuview_t& view) {
  TL_ASSERT(view.view_id < 0);
  TL_ASSERT(view.imgui_ctx == nullptr);
  TL_ASSERT(tl::array_is_empty(view.used_textures));
  tl::array_term(view.used_textures);
  tl::filename_term(view.ini_filename);
}

bool gpuview_is_valid(const gpuview_t& view) {
  return view.view_id >= 0 && view.window != nullptr && view.imgui_ctx != nullptr;
}

uint32_t gpuview_index(const gpuview_t& view) {
  TL_ASSERT(gpuview_is_valid(view));
  return view.view_id < 0 ? 0u : uint32_t(view.view_id);
}

uint16_t gpuview_id(const gpuview_t& view) { return uint16_t(gpuview_index(view)); }

void gpu_createview(gpu_t& obj, gpuview_t& view, QWindow* window, uint32_t width, uint32_t height) {
  (void)width;
  (void)height;
  TL_ASSERT(view.view_id < 0 && view.imgui_ctx == nullptr);
  ++obj.ref_count;
  if (obj.ref_count == 1) {
    view.primary = true;
    if (!gpu_open(obj)) return;
  } else {
    view.primary = false;
    const tl::gfxcaps_t* caps = tl::gfx_caps();
    if (!obj.device_up || !caps || !caps->multiwindow) return;
  }
  if (!obj.device_up) return;
  int32_t id = -1;
  for (int32_t i = 0; i < int32_t(tl::GFX_MAX_VIEWS); ++i)
    if (!(obj.views & (1u << i))) {
      id = i;
      break;
    }
  if (id < 0) return;
  obj.views |= 1u << id;
  view.view_id = id;
  view.window = window;
  tl::gfx_view_reset(uint16_t(id));
  tl::gfx_view_target(uint16_t(id), window);
  view.imgui_ctx = ImGui::CreateContext(obj.atlas);
  ImGui::SetCurrentContext(view.imgui_ctx);
  const appinfo_t* info = appinfo_get();
  tl::filename_setf(view.ini_filename, tl::get_datadir(), "%s_imgui_%d.ini",
                    info ? tl::string_cstr(info->lname) : "vistrel4", id);
  ImGuiIO& io = ImGui::GetIO();
  // The view reads and writes its settings file itself (gpuini.h), after the
  // context hook has registered the handlers; without a data folder (a bare
  // benchmark) it keeps none.
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendRendererName = "vistrel-gpu";
  for (int k = 0; k < DISPLAYINPUT_NUM_KEYS; ++k) io.KeyMap[k] = k;
  // A null font is ImGui's built-in one, never a one-glyph icon font.
  io.FontDefault = obj.default_font;
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.ChildBorderSize = 0;
  style.ScrollbarSize = 16;
  style.ScrollbarRounding = 0;
  if (obj.context_hook) obj.context_hook(obj.context_hook_user, view.imgui_ctx, uint32_t(id));
  view.ini_writable = tl::dirname_is_valid(tl::get_datadir()) && gpuini_load(view.ini_filename);
  ImGui::SetCurrentContext(nullptr);
}

bool gpu_resizeview(gpu_t& obj, gpuview_t& view, QWindow* window, uint32_t width, uint32_t height) {
  (void)width;
  (void)height;
  if (!gpuview_is_valid(view)) return false;
  TL_ASSERT(obj.ref_count > 0);
  view.window = window;
  tl::gfx_view_target(gpuview_id(view), window);
  return true;
}

void gpu_destroyview(gpu_t& obj, gpuview_t& view) {
  for (uint64_t i = 0; i < tl::array_size(view.used_textures); ++i) {
    gputexture_t* t = tl::array_get(view.used_textures, i);
    if (TL_ASSERT(t->view_refcount > 0)) --t->view_refcount;
  }
  tl::array_clear(view.used_textures);
  if (view.imgui_ctx) {
    ImGui::SetCurrentContext(view.imgui_ctx);
    if (view.ini_writable) gpuini_save(view.ini_filename);
    ImGui::DestroyContext(view.imgui_ctx);
    view.imgui_ctx = nullptr;
  }
  if (view.view_id >= 0) {
    if (TL_ASSERT(view.view_id < 32 && (obj.views & (1u << view.view_id)))) {
      tl::gfx_view_reset(uint16_t(view.view_id));
      obj.views &= ~(1u << view.view_id);
    }
    view.view_id = -1;
  }
  view.window = nullptr;
  view.primary = false;
  if (!TL_ASSERT(obj.ref_count > 0)) return;
  if (--obj.ref_count == 0) gpu_close(obj);
}

// ---- [SECTION] Frame ----------------------------------------------------------------------------

namespace {

// Eight bytes a step: a frame's vertices are hundreds of kilobytes. Each
// step is a bijection of h for a given word (xor, multiply by an odd
// constant, xor-shift), and so is the joining of the lanes in each lane, so
// a frame that differs from the last in one word always hashes differently;
// the shift carries high bits down.
inline void hash_word(uint64_t& h, uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
}

void hash_bytes(uint64_t& h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (n >= 32) {
    // Four lanes of words, whose steps the processor overlaps.
    uint64_t lanes[4] = {h, h ^ 1, h ^ 2, h ^ 3};
    for (; n >= 32; n -= 32, p += 32)
      for (int k = 0; k < 4; ++k) {
        uint64_t word;
        std::memcpy(&word, p + 8 * k, 8);
        hash_word(lanes[k], word);
      }
    h = lanes[0];
    for (int k = 1; k < 4; ++k) hash_word(h, lanes[k]);
  }
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    hash_word(h, word);
  }
  if (n == 0) return;
  // The tail with its length, so trailing zero bytes still count.
  uint64_t word = uint64_t(n) << 56;
  std::memcpy(&word, p, n);
  hash_word(h, word);
}

// Everything a frame submits: its draw lists with their textures, clip
// rectangles and markers, the display's size and the render parameters.
uint64_t frame_hash(const ImDrawData* data, const gpuparams_t& params) {
  uint64_t h = 14695981039346656037ull;
  if (!data) return h;
  hash_bytes(h, &data->DisplaySize, sizeof(data->DisplaySize));
  hash_bytes(h, params.v, sizeof(params.v));
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    hash_bytes(h, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    hash_bytes(h, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      hash_bytes(h, &cmd.ClipRect, sizeof(cmd.ClipRect));
      hash_bytes(h, &cmd.TextureId, sizeof(cmd.TextureId));
      hash_bytes(h, &cmd.VtxOffset, sizeof(cmd.VtxOffset));
      hash_bytes(h, &cmd.IdxOffset, sizeof(cmd.IdxOffset));
      hash_bytes(h, &cmd.ElemCount, sizeof(cmd.ElemCount));
      hash_bytes(h, &cmd.UserCallback, sizeof(cmd.UserCallback));
      hash_bytes(h, &cmd.UserCallbackData, sizeof(cmd.UserCallbackData));
      // A texture's pixels may change under the same id (live view).
      if (cmd.TextureId && !cmd.UserCallback) {
        const gputexture_t* t = gputexture_from_ImTextureID(cmd.TextureId);
        hash_bytes(h, &t->num_bytes, sizeof(t->num_bytes));
        hash_bytes(h, &t->handle, sizeof(t->handle));
      }
    }
  }
  return h;
}

// The highlight marker makes the shader blink with the pulse.
bool blinks(const ImDrawData* data) {
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
      if (cmd.UserCallback == reinterpret_cast<ImDrawCallback>(DRAWMARKER_Highlight) && cmd.UserCallbackData)
        return true;
  return false;
}

}  // namespace

bool gpu_drawframe(gpu_t& obj, gpuview_t& view, const gpudraw_t* draw, const displayinput_t& input,
                   const gpuframe_t& frame, bool unchanged_skips) {
  if (view.view_id < 0) return false;
  const uint16_t id = uint16_t(view.view_id);
  tl::gfx_view_clear(id, tl::GFXCLEAR_Color | tl::GFXCLEAR_Depth,
                     tl::rgba_get32(frame.clear_colour, tl::PIXELFORMAT_ABGR_8888), 1.0f, 0);
  if (!view.imgui_ctx) return true;
  ImGui::SetCurrentContext(view.imgui_ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(input.width), float(input.height));
  // ImGui asserts on a frame time of 0: the first frame takes its default.
  io.DeltaTime = input.deltaTime > 0.0f ? input.deltaTime : 1.0f / 60.0f;
  // No position at all while the pointer is away: hover, tooltips and the
  // quick loupe end with it.
  io.MousePos = input.mouseNone ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(float(input.mouseX), float(input.mouseY));
  for (int b = 0; b < 3; ++b) io.MouseDown[b] = input.mouseDown[b];
  io.MouseWheel = input.mouseWheel;
  io.KeyCtrl = input.keyCtrl;
  io.KeyShift = input.keyShift;
  io.KeyAlt = input.keyAlt;
  io.KeySuper = input.keySuper;
  for (int k = 0; k < DISPLAYINPUT_NUM_KEYS; ++k) io.KeysDown[k] = input.keysDown[k];
  ImGui::NewFrame();
  ImGui::PushFont(obj.fonts[GPUFONTTYPE_Regular16]);
  obj.tracker.frame_usec = tl::time_usec();
  if (draw && draw->fn) draw->fn(draw->user, gpuview_index(view));
  obj.tracker.frame_usec = 0;
  ImGui::PopFont();
  ImGui::Render();
  view.cursor = ImGui::GetMouseCursor();
  // ImGui asks for a save a while after a change.
  if (io.WantSaveIniSettings) {
    if (view.ini_writable) gpuini_save(view.ini_filename);
    io.WantSaveIniSettings = false;
  }
  gpuparams_t params = {{frame.pulse, 0.0f, 1.0f, 0.0f}};
  const ImDrawData* data = ImGui::GetDrawData();
  // The pulse changes every frame and matters only while something blinks.
  gpuparams_t hashed = params;
  if (!blinks(data)) hashed.v[0] = 0.0f;
  const uint64_t hash = frame_hash(data, hashed);
  const bool submit = !unchanged_skips || !view.shown_valid || hash != view.shown_hash;
  if (submit) {
    for (uint64_t i = 0; i < tl::array_size(view.used_textures); ++i) {
      gputexture_t* t = tl::array_get(view.used_textures, i);
      if (TL_ASSERT_MSG(t->view_refcount > 0, "view_refcount > 0")) --t->view_refcount;
    }
    tl::array_clear(view.used_textures);
    gpu_render(obj, view, data, params);
    view.shown_hash = hash;
    view.shown_valid = true;
  }
  gputracker_load_pending(obj.tracker);
  gputracker_unload_unused(obj.tracker);
  ImGui::SetCurrentContext(nullptr);
  return submit;
}
