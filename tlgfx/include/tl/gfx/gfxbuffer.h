// Vertex layouts and transient geometry: vertices and 16-bit indices that
// live for one frame.
//
// A frame's transient vertices and indices come from two pools of fixed
// capacity (gfxinit_t); each allocation is a contiguous range that the caller
// fills at once. Queries tell whether a draw list fits before anything is
// allocated, so a caller can stop cleanly when a frame outgrows the pools.
// On GL33 the pools stream into one vertex and one index buffer per frame.
#pragma once

#include <cstdint>

namespace tl {

enum gfxattrib_t : uint8_t { GFXATTRIB_Position = 0, GFXATTRIB_TexCoord0 = 1, GFXATTRIB_Color0 = 2, GFXATTRIB_Count };
enum gfxattribtype_t : uint8_t { GFXATTRIBTYPE_Float = 0, GFXATTRIBTYPE_Uint8 = 1 };

struct gfxvertexattrib_t {
  gfxattrib_t attrib;
  gfxattribtype_t type;
  uint8_t num;
  bool normalized;
  uint16_t offset;
};

struct gfxvertexlayout_t {
  uint16_t stride;
  uint8_t num_attribs;
  gfxvertexattrib_t attribs[GFXATTRIB_Count];
};

void gfxvertexlayout_begin(gfxvertexlayout_t& layout);
// False when the attribute is already there or the layout is full.
bool gfxvertexlayout_add(gfxvertexlayout_t& layout, gfxattrib_t attrib, uint8_t num, gfxattribtype_t type,
                         bool normalized);
void gfxvertexlayout_end(gfxvertexlayout_t& layout);

struct gfxtransientvb_t {
  uint8_t* data;
  uint32_t size;
  uint32_t start_vertex;  // of the range in the frame's vertices
  uint16_t stride;
  gfxvertexlayout_t layout;
};

struct gfxtransientib_t {
  uint8_t* data;
  uint32_t size;
  uint32_t start_index;  // of the range in the frame's indices
};

// How many of `num` vertices (indices) still fit into this frame's pool.
uint32_t gfx_transient_vb_available(uint32_t num, const gfxvertexlayout_t& layout);
uint32_t gfx_transient_ib_available(uint32_t num);
// Both ranges fit.
bool gfx_transient_fits(uint32_t num_vertices, const gfxvertexlayout_t& layout, uint32_t num_indices);
// False (and an empty range) when the pool cannot hold them all.
bool gfx_alloc_transient_vb(gfxtransientvb_t& out, uint32_t num, const gfxvertexlayout_t& layout);
bool gfx_alloc_transient_ib(gfxtransientib_t& out, uint32_t num);

// The geometry of the next submit: `num` vertices from `start_vertex` of the
// range (the draw's base vertex, so 16-bit indices reach past 65,535), and
// `num` indices from `first_index` of the index range.
void gfx_set_vertex_buffer(const gfxtransientvb_t& vb, uint32_t start_vertex, uint32_t num);
void gfx_set_index_buffer(const gfxtransientib_t& ib, uint32_t first_index, uint32_t num);

}  // namespace tl
