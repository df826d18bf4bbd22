// The program and its uniforms.
//
// A program is made from GLSL 330 vertex and fragment sources; the GL33
// backend compiles and links them, the recording backend keeps only the
// handle. Besides the uniforms created here, a program may declare
// `uniform vec4 u_viewTexel;`, which each view fills with (1 / width,
// 1 / height, 0, 0) of its rectangle. Vertex inputs are bound by name:
// a_position, a_texcoord0, a_color0.
#pragma once

#include <cstdint>

namespace tl {

constexpr uint16_t GFX_INVALID_HANDLE = 0xFFFF;
constexpr uint16_t GFX_MAX_UNIFORMS = 8;

struct gfxprogram_t {
  uint16_t idx;
};
struct gfxuniform_t {
  uint16_t idx;
};

enum gfxuniformtype_t : uint8_t { GFXUNIFORM_Sampler = 0, GFXUNIFORM_Vec4 = 1 };

constexpr gfxprogram_t GFX_INVALID_PROGRAM = {GFX_INVALID_HANDLE};
constexpr gfxuniform_t GFX_INVALID_UNIFORM = {GFX_INVALID_HANDLE};

inline bool gfx_is_valid(gfxprogram_t h) { return h.idx != GFX_INVALID_HANDLE; }
inline bool gfx_is_valid(gfxuniform_t h) { return h.idx != GFX_INVALID_HANDLE; }

// Invalid, with an Error line holding the compiler's log, when the sources do
// not build; invalid on a recording device told to have no programs.
gfxprogram_t gfx_create_program(const char* vertex_source, const char* fragment_source);
void gfx_destroy(gfxprogram_t program);

// One element of a sampler or vec4 uniform, by name; creating a name again
// gives the same handle.
gfxuniform_t gfx_create_uniform(const char* name, gfxuniformtype_t type, uint16_t num);
void gfx_destroy(gfxuniform_t uniform);
// The value of a vec4 uniform for the next submit.
void gfx_set_uniform(gfxuniform_t uniform, const float* value);

}  // namespace tl
