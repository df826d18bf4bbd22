// The private function table behind gfx.h: what a backend does with the
// objects and frames that gfx.cpp has checked and gathered.
#pragma once

#include <QSurfaceFormat>
#include <cstdint>

#include "tl/gfx/gfx.h"

namespace tl {
namespace gfxbackend {

// One draw as a backend replays it: the public record plus its vertex layout.
struct draw_t {
  gfxdraw_t d;
  gfxvertexlayout_t layout;
};

struct frame_t {
  const gfxviewstate_t* views;  // GFX_MAX_VIEWS entries
  const uint16_t* order;        // touched views, ascending
  uint32_t num_order;
  const draw_t* draws;  // grouped by view in the order above, submit order within a view
  uint32_t num_draws;
  const uint8_t* vertices;
  uint32_t vertex_bytes;
  const uint8_t* indices;
  uint32_t index_bytes;
  const char* const* uniform_names;  // GFX_MAX_UNIFORMS entries, null where none
  gfxreadback_t* const* readbacks;
  uint32_t num_readbacks;
};

struct backend_t {
  const char* name;
  // Fills caps and has_caps; false when the device cannot start.
  bool (*init)(const gfxinit_t& init, gfxcaps_t& caps, bool& has_caps);
  void (*shutdown)();
  // data may be null (contents left undefined); size checked by the caller.
  bool (*create_texture)(uint16_t idx, uint16_t width, uint16_t height, gfxtextureformat_t format, uint32_t flags,
                         const void* data);
  void (*update_texture)(uint16_t idx, gfxtextureformat_t format, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, const void* data, uint32_t pitch);
  void (*destroy_texture)(uint16_t idx);
  bool (*create_program)(uint16_t idx, const char* vertex_source, const char* fragment_source);
  void (*destroy_program)(uint16_t idx);
  void (*frame)(const frame_t& frame);
  bool can_read_back;
  QSurfaceFormat (*surface_format)(bool swap);
};

const backend_t* gl33();
const backend_t* recording();

uint32_t format_bpp(gfxtextureformat_t format);

// A texture handle: the slot in the low bits, its generation above. Backends
// see slots only (create, update, destroy take one; a draw's handle goes
// through texture_slot).
constexpr uint16_t TEXTURE_SLOT_BITS = 13;
constexpr uint16_t MAX_TEXTURES = uint16_t(1u << TEXTURE_SLOT_BITS);
constexpr uint16_t TEXTURE_GENERATIONS = uint16_t(1u << (16 - TEXTURE_SLOT_BITS));
inline uint16_t texture_slot(gfxtexture_t t) { return uint16_t(t.idx & (MAX_TEXTURES - 1)); }
inline uint16_t texture_generation(gfxtexture_t t) { return uint16_t(t.idx >> TEXTURE_SLOT_BITS); }
inline gfxtexture_t texture_handle(uint16_t slot, uint16_t generation) {
  return gfxtexture_t{uint16_t(slot | (generation << TEXTURE_SLOT_BITS))};
}

// Programs either side holds at once.
constexpr uint16_t MAX_PROGRAMS = 16;

}  // namespace gfxbackend
}  // namespace tl
