// Textures and the memory that fills them.
//
// Memory is handed in either as a copy (gfx_copy) or as a reference to the
// caller's bytes (gfx_make_ref) with a callback that is called once the layer
// no longer needs them: at the end of the next gfx_frame, or at gfx_shutdown.
// The callback is called whether or not the call the memory was given to
// succeeded, so an owner that counts its uploads always gets its count back.
// Textures hold RGBA8 or RGB8 rows of exactly width x bytes per pixel.
//
// A texture handle names a slot and that slot's generation: a slot taken
// again after a destroy gives a new handle, so a handle kept past its
// texture's destroy is refused (not live, nothing drawn, updated or
// destroyed) instead of reaching the newer texture. The generation wraps
// after a few reuses of one slot.
#pragma once

#include <cstdint>

#include "tl/gfx/gfxprogram.h"

namespace tl {

struct gfxtexture_t {
  uint16_t idx;
};
constexpr gfxtexture_t GFX_INVALID_TEXTURE = {GFX_INVALID_HANDLE};
inline bool gfx_is_valid(gfxtexture_t h) { return h.idx != GFX_INVALID_HANDLE; }
inline bool operator==(gfxtexture_t a, gfxtexture_t b) { return a.idx == b.idx; }

enum gfxtextureformat_t : uint8_t { GFXFORMAT_RGBA8 = 0, GFXFORMAT_RGB8 = 1, GFXFORMAT_Unknown = 2 };

// Sampler flags: clamped or repeated edges, linear filtering unless POINT.
constexpr uint32_t GFX_SAMPLER_NONE = 0;
constexpr uint32_t GFX_SAMPLER_U_CLAMP = 1u << 0;
constexpr uint32_t GFX_SAMPLER_V_CLAMP = 1u << 1;
constexpr uint32_t GFX_SAMPLER_MIN_POINT = 1u << 2;
constexpr uint32_t GFX_SAMPLER_MAG_POINT = 1u << 3;
constexpr uint32_t GFX_SAMPLER_MIP_POINT = 1u << 4;
// In gfx_set_texture: the texture's own flags.
constexpr uint32_t GFX_SAMPLER_FROM_TEXTURE = UINT32_MAX;

using gfxrelease_t = void (*)(void* data, void* user);

struct gfxmemory_t;

// Null when the layer is down or memory runs out (a reference's callback is
// then called at once).
const gfxmemory_t* gfx_copy(const void* data, uint32_t size);
const gfxmemory_t* gfx_make_ref(const void* data, uint32_t size, gfxrelease_t release, void* user);

// Invalid when the size is 0 or beyond the largest texture side, the format
// is Unknown, the memory's size does not match, or the GPU refuses; mem may be
// null for a texture filled later with gfx_update_texture_2d. Mip levels and
// layers beyond one are not supported (has_mips false, num_layers 1).
gfxtexture_t gfx_create_texture_2d(uint16_t width, uint16_t height, bool has_mips, uint16_t num_layers,
                                   gfxtextureformat_t format, uint32_t flags, const gfxmemory_t* mem);
// Replaces a rectangle of layer 0, mip 0; pitch UINT16_MAX means width x
// bytes per pixel. Ignored (memory released) for an invalid texture or a
// rectangle outside it.
void gfx_update_texture_2d(gfxtexture_t texture, uint16_t layer, uint8_t mip, uint16_t x, uint16_t y, uint16_t width,
                           uint16_t height, const gfxmemory_t* mem, uint16_t pitch);
void gfx_destroy(gfxtexture_t texture);
// Live textures, and whether a handle is one of them.
uint32_t gfx_num_textures();
bool gfx_texture_is_live(gfxtexture_t texture);

// The texture of stage 0 for the next submit, sampled through `sampler`.
void gfx_set_texture(uint8_t stage, gfxuniform_t sampler, gfxtexture_t texture, uint32_t flags);

}  // namespace tl
