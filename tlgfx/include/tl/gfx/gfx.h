// The GPU layer of the display: one device, up to 32 views, frames.
//
// The display draws immediate-mode interfaces into Qt windows. This layer is
// the small set of operations it needs, with handles of its own: a device
// brought up once (gfx_init) and down once (gfx_shutdown), views that each
// clear and draw into one window, textures, transient geometry, one program
// with two uniforms, and a frame call that replays what was submitted.
//
// Everything runs on the thread that called gfx_init (the GUI thread). Draw
// state set with the gfx_set_* calls is consumed by the next gfx_submit; a
// frame's draws and view settings are replayed, per touched view in id order,
// by gfx_frame, which then presents each view's window.
//
// Two backends:
//   GL33       OpenGL 3.3 core through one QOpenGLContext shared by every
//              window (textures, program and one vertex array). Honours every
//              field below; MSAA in the state is accepted and ignored (the
//              windows have no multisample buffer). Needs a QGuiApplication
//              whose platform gives GL (xcb, not offscreen).
//   Recording  no GPU: every frame's view settings and draws are kept for
//              inspection until the next frame. Textures keep their size,
//              format and flags but no pixels; read-backs fail. Caps, program
//              support and pool sizes come from gfxinit_t, so a test can play a
//              device without caps, without multiple windows or with tiny
//              transient pools.
//
// Memory handed in (gfxtexture.h) is released through its callback at the end
// of the next gfx_frame, or by gfx_shutdown, whatever became of the call it
// was given to.
//
// [SECTION] Views
// [SECTION] Frame
// [SECTION] Read-back (tests and screenshots)
// [SECTION] Recording backend
#pragma once

#include <cstdint>

#include "tl/gfx/gfxbuffer.h"
#include "tl/gfx/gfxprogram.h"
#include "tl/gfx/gfxtexture.h"

class QWindow;
class QSurfaceFormat;

namespace tl {

enum gfxbackend_t : uint8_t { GFXBACKEND_GL33 = 0, GFXBACKEND_Recording = 1, GFXBACKEND_None = 2 };

constexpr uint16_t GFX_MAX_VIEWS = 32;

struct gfxcaps_t {
  bool multiwindow;           // views may target more than one window
  uint32_t max_texture_size;  // largest texture side accepted
};

struct gfxinit_t {
  gfxbackend_t backend;
  uint32_t transient_vb_bytes;  // capacity of the per-frame vertex pool (memory tag "bfx")
  uint32_t transient_ib_bytes;  // capacity of the per-frame index pool
  bool vsync;                   // false: no window waits for vertical blank (tests, benchmarks)
  // Recording backend only: what the pretend device reports.
  bool recording_caps;  // false: gfx_caps gives null
  bool recording_multiwindow;
  uint32_t recording_max_texture_size;
  bool recording_program;  // false: gfx_create_program fails
};

// GL33, 4 MiB of vertices, 1 MiB of indices, vsync on; the recording fields
// describe a device with caps, several windows, 16384 and programs.
void gfxinit_defaults(gfxinit_t& init);

// False, with an Error line saying what the platform gave, when the backend
// cannot start (no GL 3.3 core context, no QGuiApplication); the layer then
// stays down and every other call does nothing.
bool gfx_init(const gfxinit_t& init);
// Releases every remaining object and fires every pending release callback.
void gfx_shutdown();
bool gfx_is_initialised();
gfxbackend_t gfx_backend();
// "OpenGL", "Recording", or "None" while down.
const char* gfx_renderer_name();
// Null while down, or when the recording device is told to have none.
const gfxcaps_t* gfx_caps();
// The pixel format windows must have to be drawn into: the shared context's
// (3.3 core, depth 24, stencil 8) with swap interval 1 when `vsync` is asked
// and the device was initialised with vsync, else 0.
QSurfaceFormat gfx_surface_format(bool vsync);
bool gfx_vsync();

// ---- [SECTION] Views ----------------------------------------------------------------------------

enum gfxclear_t : uint16_t { GFXCLEAR_None = 0, GFXCLEAR_Color = 1, GFXCLEAR_Depth = 2, GFXCLEAR_Stencil = 4 };

// Back to no clear, an empty rectangle and no target.
void gfx_view_reset(uint16_t view);
// `rgba` packed 0xRRGGBBAA.
void gfx_view_clear(uint16_t view, uint16_t flags, uint32_t rgba, float depth, uint8_t stencil);
// In the target's pixels, origin top left.
void gfx_view_rect(uint16_t view, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// The window the view draws into and presents; null for none (the view is
// then skipped by the frame).
void gfx_view_target(uint16_t view, QWindow* window);
// Makes the view part of the next frame even when nothing is submitted to it.
void gfx_touch(uint16_t view);

// ---- [SECTION] Frame ----------------------------------------------------------------------------

// Render state bits.
constexpr uint64_t GFX_STATE_WRITE_RGB = 1u << 0;
constexpr uint64_t GFX_STATE_WRITE_A = 1u << 1;
constexpr uint64_t GFX_STATE_BLEND_ALPHA = 1u << 2;  // source alpha, one minus source alpha
constexpr uint64_t GFX_STATE_MSAA = 1u << 3;

void gfx_set_state(uint64_t state);
// In the view's pixels, origin top left; a zero size draws nothing.
void gfx_set_scissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// Records one draw of the current state into the view and resets the state.
// Nothing is recorded for an invalid program or a view out of range.
void gfx_submit(uint16_t view, gfxprogram_t program);
// Replays the touched views in id order, presents them, releases the memory
// of the previous calls and starts a new frame; returns the frame's number.
uint32_t gfx_frame();
// Fires every pending release callback now (the GPU has taken its copy at
// each call): for an owner about to free what those callbacks point at.
void gfx_flush_releases();

// ---- [SECTION] Read-back (tests and screenshots) ------------------------------------------------

// A rectangle of a view's window read at the next frame, after its draws and
// before it is presented. `pixels` holds width x height x 4 bytes, RGBA8,
// rows from the top; `done` tells whether the read happened.
struct gfxreadback_t {
  uint16_t view;
  uint16_t x, y, width, height;
  uint8_t* pixels;
  bool done;
};
// False when the backend cannot read back (Recording) or the layer is down.
bool gfx_request_readback(gfxreadback_t* request);

// ---- [SECTION] Recording backend ----------------------------------------------------------------

struct gfxdraw_t {
  uint16_t view;
  uint16_t scissor[4];  // x, y, width, height; all 0 when none was set
  bool has_scissor;
  uint64_t state;
  gfxprogram_t program;
  gfxtexture_t texture;  // stage 0
  uint32_t sampler_flags;
  float uniforms[GFX_MAX_UNIFORMS][4];  // by uniform handle index, as set for this draw
  uint16_t uniform_mask;                // bit i set when uniform i was set
  uint32_t first_index;                 // into the frame's transient indices
  uint32_t num_indices;
  int32_t base_vertex;  // into the frame's transient vertices
  uint32_t num_vertices;
};

struct gfxviewstate_t {
  uint16_t clear_flags;
  uint32_t clear_rgba;
  uint16_t rect[4];
  QWindow* target;
  bool touched;
};

// The last frame that gfx_frame replayed, for inspection; empty on GL33.
uint32_t gfx_recorded_num_draws();
const gfxdraw_t* gfx_recorded_draw(uint32_t index);
const gfxviewstate_t* gfx_recorded_view(uint16_t view);
// The views of the last frame that were touched, in the order they were replayed.
uint32_t gfx_recorded_num_views();
uint16_t gfx_recorded_view_id(uint32_t index);

}  // namespace tl
