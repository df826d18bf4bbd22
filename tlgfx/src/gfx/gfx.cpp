// The GPU layer's front: handle tables, argument checks, the frame being
// gathered and the deferred release of handed-in memory. The backends
// (gl33/, recording/) only see objects and frames that passed the checks here.
//
// [SECTION] State
// [SECTION] Device
// [SECTION] Memory
// [SECTION] Textures
// [SECTION] Programs and uniforms
// [SECTION] Transient geometry
// [SECTION] Views and draw state
// [SECTION] Frame
#include "tl/gfx/gfx.h"

#include <QSurfaceFormat>
#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/backend.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"

namespace tl {

// A record of handed-in bytes. For a copy, data points just behind the record in the same
// allocation; for a reference it points at the caller's bytes, which must stay valid until release
// is called.
struct gfxmemory_t {
  const uint8_t* data;
  uint32_t size;
  gfxrelease_t release;
  void* user;
  bool owned;  // a copy in a block of its own, freed with the record
};

namespace {

// ---- [SECTION] State ----------------------------------------------------------------------------

constexpr uint32_t BFX_TAG = make_tag("bfx");
using gfxbackend::MAX_PROGRAMS;
using gfxbackend::MAX_TEXTURES;
// Counts the terminating zero, so a name has at most 31 characters.
constexpr uint32_t MAX_UNIFORM_NAME = 32;

struct texture_rec_t {
  bool live;
  // Survives the destroy of a texture, because the slot's next handle is built from it.
  uint8_t generation;  // of the slot's current (or next) texture
  uint16_t width, height;
  gfxtextureformat_t format;
  uint32_t flags;
};

struct uniform_rec_t {
  bool live;
  gfxuniformtype_t type;
  char name[MAX_UNIFORM_NAME];
};

// What the gfx_set calls gather for the next draw. gfx_submit copies it and resets it, so nothing
// carries over from one draw to the next.
struct drawstate_t {
  uint64_t state;
  uint16_t scissor[4];
  bool has_scissor;
  gfxtexture_t texture;
  uint32_t sampler_flags;
  float uniforms[GFX_MAX_UNIFORMS][4];
  // Bit i is set once uniform i has a value for this draw, which tells a value of zero from one
  // that was not set.
  uint16_t uniform_mask;
  bool has_vb, has_ib;
  uint32_t vb_start, vb_num;
  gfxvertexlayout_t layout;
  uint32_t ib_first, ib_num;
};

// The layer's whole state, kept in one global without locks, so the calls must stay on one thread.
// Most functions return early while up is false.
struct gfx_state_t {
  bool up = false;
  gfxinit_t init{};
  const gfxbackend::backend_t* backend = nullptr;
  gfxcaps_t caps{};
  bool has_caps = false;
  uint32_t frame_number = 0;
  std::vector<texture_rec_t> textures;
  uint32_t num_textures = 0;
  // Slots below this index are in use, so the search for a free one can start here. Creating moves
  // it past the slot taken and destroying lowers it again.
  uint16_t free_hint = 0;  // no live texture below it
  std::vector<bool> programs;
  uniform_rec_t uniforms[GFX_MAX_UNIFORMS]{};
  gfxviewstate_t views[GFX_MAX_VIEWS]{};
  std::vector<gfxbackend::draw_t> draws;
  drawstate_t current{};
  uint8_t* vb_pool = nullptr;
  uint8_t* ib_pool = nullptr;
  // In bytes, not in vertices or indices.
  uint32_t vb_used = 0, ib_used = 0;
  std::vector<gfxmemory_t*> consumed;  // released at the end of the next frame
  // These point at the callers' requests, which must stay alive until the next frame has filled
  // them.
  std::vector<gfxreadback_t*> readbacks;
};

gfx_state_t g;

// Zero is a valid texture handle (slot 0, generation 0), so after the clearing the texture must be
// set to the invalid handle explicitly.
void reset_drawstate(drawstate_t& s) {
  std::memset(&s, 0, sizeof(s));
  s.texture = GFX_INVALID_TEXTURE;
  s.sampler_flags = GFX_SAMPLER_FROM_TEXTURE;
}

void release_memory(gfxmemory_t* mem) {
  if (!mem) return;
  // The callback runs before the record is freed, because its arguments are read from the record.
  if (mem->release) mem->release(const_cast<uint8_t*>(mem->data), mem->user);
  memory_decref(mem);
}

void release_consumed() {
  // A callback may hand in new memory: take the list first.
  std::vector<gfxmemory_t*> list;
  list.swap(g.consumed);
  for (gfxmemory_t* mem : list) release_memory(mem);
}

// The memory goes with the call it was given to: kept until the next frame ends.
void consume(const gfxmemory_t* mem) {
  if (!mem) return;
  gfxmemory_t* m = const_cast<gfxmemory_t*>(mem);
  // With the layer down no frame will come to release the memory, so it goes at once. The caller
  // must not read the record after that.
  if (!g.up) {
    release_memory(m);
    return;
  }
  g.consumed.push_back(m);
}

// Live and of the slot's current generation: a stale handle is not the
// newer texture in its slot.
bool texture_ok(gfxtexture_t t) {
  if (!gfx_is_valid(t)) return false;
  const uint16_t slot = gfxbackend::texture_slot(t);
  // The slot is checked against the table size first, which also covers the empty table after a
  // shutdown.
  return slot < g.textures.size() && g.textures[slot].live &&
         g.textures[slot].generation == gfxbackend::texture_generation(t);
}

}  // namespace

namespace gfxbackend {
// Returns 0 for a format it does not know, which texture creation uses to refuse it.
uint32_t format_bpp(gfxtextureformat_t format) {
  switch (format) {
    case GFXFORMAT_RGBA8: return 4;
    case GFXFORMAT_RGB8: return 3;
    default: return 0;
  }
}
}  // namespace gfxbackend

// ---- [SECTION] Device ---------------------------------------------------------------------------

void gfxinit_defaults(gfxinit_t& init) {
  init.backend = GFXBACKEND_GL33;
  init.transient_vb_bytes = 4u << 20;
  init.transient_ib_bytes = 1u << 20;
  init.vsync = true;
  init.recording_caps = true;
  init.recording_multiwindow = true;
  init.recording_max_texture_size = 16384;
  init.recording_program = true;
}

// Allocates the pools and starts the backend before it fills the global state. A failure frees the
// pools again and leaves the layer down, so gfx_init can be called again.
bool gfx_init(const gfxinit_t& init) {
  if (!TL_ASSERT(!g.up)) return false;
  const gfxbackend::backend_t* backend = nullptr;
  if (init.backend == GFXBACKEND_GL33)
    backend = gfxbackend::gl33();
  else if (init.backend == GFXBACKEND_Recording)
    backend = gfxbackend::recording();
  if (!backend) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "no GPU backend %d", int(init.backend));
    return false;
  }
  // A capacity of 0 still allocates one byte, so a null pointer here can only mean that the
  // allocation failed.
  g.vb_pool =
      static_cast<uint8_t*>(memory_alloc(init.transient_vb_bytes ? init.transient_vb_bytes : 1, 16, BFX_TAG, 0));
  g.ib_pool =
      static_cast<uint8_t*>(memory_alloc(init.transient_ib_bytes ? init.transient_ib_bytes : 1, 16, BFX_TAG, 0));
  gfxcaps_t caps{};
  bool has_caps = false;
  // The backend is started last in this test, so it is not left running when a pool is missing.
  if (!g.vb_pool || !g.ib_pool || !backend->init(init, caps, has_caps)) {
    if (g.vb_pool) memory_decref(g.vb_pool);
    if (g.ib_pool) memory_decref(g.ib_pool);
    g.vb_pool = g.ib_pool = nullptr;
    return false;
  }
  g.init = init;
  g.backend = backend;
  g.caps = caps;
  g.has_caps = has_caps;
  // Sized once to the full handle range; slots start unused, at generation 0.
  g.textures.assign(MAX_TEXTURES, texture_rec_t{});
  g.num_textures = 0;
  g.free_hint = 0;
  g.programs.assign(MAX_PROGRAMS, false);
  std::memset(g.uniforms, 0, sizeof(g.uniforms));
  for (uint16_t v = 0; v < GFX_MAX_VIEWS; ++v) g.views[v] = gfxviewstate_t{};
  g.draws.clear();
  reset_drawstate(g.current);
  g.vb_used = g.ib_used = 0;
  g.frame_number = 0;
  // Set last, so the layer does not count as up until the tables and pools are ready.
  g.up = true;
  return true;
}

void gfx_shutdown() {
  if (!g.up) return;
  // Textures and programs are destroyed while the backend still runs, so both loops must come
  // before its shutdown.
  for (uint16_t i = 0; i < g.textures.size(); ++i)
    if (g.textures[i].live) g.backend->destroy_texture(i);
  for (uint16_t i = 0; i < g.programs.size(); ++i)
    if (g.programs[i]) g.backend->destroy_program(i);
  g.backend->shutdown();
  // Cleared before the callbacks run: a callback that calls back into the layer finds it down, and
  // memory it hands in through gfx_make_ref is released at once instead of joining a list no frame
  // will empty.
  g.up = false;
  // Owners of handed-in memory learn it is free before anything else goes.
  release_consumed();
  g.textures.clear();
  g.num_textures = 0;
  g.programs.clear();
  g.draws.clear();
  g.readbacks.clear();
  memory_decref(g.vb_pool);
  memory_decref(g.ib_pool);
  g.vb_pool = g.ib_pool = nullptr;
  g.backend = nullptr;
  g.has_caps = false;
}

bool gfx_is_initialised() { return g.up; }
gfxbackend_t gfx_backend() { return g.up ? g.init.backend : GFXBACKEND_None; }
const char* gfx_renderer_name() { return g.up ? g.backend->name : "None"; }
const gfxcaps_t* gfx_caps() { return g.up && g.has_caps ? &g.caps : nullptr; }
bool gfx_vsync() { return g.up && g.init.vsync; }

QSurfaceFormat gfx_surface_format(bool vsync) {
  // Both the caller and the device must ask for vsync. While the layer is down gfx_vsync is false,
  // so the plain format below gets swap interval 0.
  const bool swap = vsync && gfx_vsync();
  if (g.up && g.backend->surface_format) return g.backend->surface_format(swap);
  QSurfaceFormat format;
  format.setSwapInterval(swap ? 1 : 0);
  return format;
}

// ---- [SECTION] Memory ---------------------------------------------------------------------------

const gfxmemory_t* gfx_copy(const void* data, uint32_t size) {
  if (!g.up) return nullptr;
  // Record and bytes share one allocation, so freeing the record frees the copy too and no
  // callback is needed.
  gfxmemory_t* mem = static_cast<gfxmemory_t*>(memory_alloc(sizeof(gfxmemory_t) + size, 16, BFX_TAG, 0));
  if (!mem) return nullptr;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(mem + 1);
  // With size 0 the source is not touched, so it may be null.
  if (size) std::memcpy(bytes, data, size);
  *mem = gfxmemory_t{bytes, size, nullptr, nullptr, true};
  return mem;
}

const gfxmemory_t* gfx_make_ref(const void* data, uint32_t size, gfxrelease_t release, void* user) {
  gfxmemory_t* mem = g.up ? static_cast<gfxmemory_t*>(memory_alloc(sizeof(gfxmemory_t), 16, BFX_TAG, 0)) : nullptr;
  // The caller's callback fires here as well, so an owner counting its uploads stays right when no
  // record could be made.
  if (!mem) {
    if (release) release(const_cast<void*>(data), user);
    return nullptr;
  }
  *mem = gfxmemory_t{static_cast<const uint8_t*>(data), size, release, user, false};
  return mem;
}

// ---- [SECTION] Textures -------------------------------------------------------------------------

gfxtexture_t gfx_create_texture_2d(uint16_t width, uint16_t height, bool has_mips, uint16_t num_layers,
                                   gfxtextureformat_t format, uint32_t flags, const gfxmemory_t* mem) {
  // Taken over before any check, so each early return below still leads to the release. While the
  // layer is up the record stays readable until the frame ends.
  consume(mem);
  if (!g.up) return GFX_INVALID_TEXTURE;
  const uint32_t bpp = gfxbackend::format_bpp(format);
  // Without caps from the backend a side of 4096 is the limit.
  const uint32_t limit = g.has_caps ? g.caps.max_texture_size : 4096;
  if (width == 0 || height == 0 || width > limit || height > limit || bpp == 0 || has_mips || num_layers != 1) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "texture refused: %ux%u format %d (largest side %u)", width, height,
               int(format), limit);
    return GFX_INVALID_TEXTURE;
  }
  // Multiplied in 64 bits: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits and match
  // an empty buffer.
  if (mem && mem->size != uint64_t(width) * height * bpp) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "texture refused: %u bytes for %ux%u x %u", mem->size, width, height,
               bpp);
    return GFX_INVALID_TEXTURE;
  }
  uint16_t idx = g.free_hint;
  while (idx < g.textures.size() && g.textures[idx].live) ++idx;
  if (idx == g.textures.size()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "texture refused: all %u handles in use", unsigned(MAX_TEXTURES));
    return GFX_INVALID_TEXTURE;
  }
  // The record is written after the backend has accepted the texture, so a refusal leaves the slot
  // free.
  if (!g.backend->create_texture(idx, width, height, format, flags, mem ? mem->data : nullptr))
    return GFX_INVALID_TEXTURE;
  // Read before the record is overwritten, since the slot's generation must carry on from its
  // earlier textures.
  const uint8_t generation = g.textures[idx].generation;
  g.textures[idx] = texture_rec_t{true, generation, width, height, format, flags};
  ++g.num_textures;
  g.free_hint = uint16_t(idx + 1);
  return gfxbackend::texture_handle(idx, generation);
}

void gfx_update_texture_2d(gfxtexture_t texture, uint16_t layer, uint8_t mip, uint16_t x, uint16_t y, uint16_t width,
                           uint16_t height, const gfxmemory_t* mem, uint16_t pitch) {
  consume(mem);
  // Whether the layer is up is tested first: when it is down, consume has already freed the
  // memory.
  if (!g.up || !mem || !TL_ASSERT(texture_ok(texture))) return;
  const uint16_t slot = gfxbackend::texture_slot(texture);
  const texture_rec_t& t = g.textures[slot];
  const uint32_t bpp = gfxbackend::format_bpp(t.format);
  const uint32_t row = pitch == UINT16_MAX ? uint32_t(width) * bpp : pitch;
  // The sums are made in 32 bits, so x = 65535 with width 2 gives 65537 and is refused rather than
  // wrapping to 1.
  const bool inside = layer == 0 && mip == 0 && uint32_t(x) + width <= t.width && uint32_t(y) + height <= t.height;
  // The last row needs just its own pixels, not a full pitch. For 10 x 3 pixels of RGBA8 with
  // pitch 64, that is 64 x 2 + 40 = 168 bytes.
  if (!inside || row < uint32_t(width) * bpp ||
      (height && uint64_t(row) * (height - 1) + uint64_t(width) * bpp > mem->size)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Graphics, "texture update refused: %ux%u at %u,%u into %ux%u", width, height,
               x, y, t.width, t.height);
    return;
  }
  // An empty rectangle passes the checks but has nothing to upload, so the backend is not called.
  if (width && height) g.backend->update_texture(slot, t.format, x, y, width, height, mem->data, row);
}

void gfx_destroy(gfxtexture_t texture) {
  if (!g.up || !gfx_is_valid(texture)) return;
  // A second destroy of the same handle stops here, because the slot is no longer live or has
  // moved to another generation.
  if (!TL_ASSERT(texture_ok(texture))) return;
  const uint16_t slot = gfxbackend::texture_slot(texture);
  g.backend->destroy_texture(slot);
  texture_rec_t& t = g.textures[slot];
  t.live = false;
  // The slot's next texture gets the next handle; the one that would spell
  // the invalid handle is skipped.
  t.generation = uint8_t((t.generation + 1) % gfxbackend::TEXTURE_GENERATIONS);
  // This concerns the last slot alone: slot 8191 with generation 7 gives 0xFFFF, the invalid
  // handle, so that slot goes from generation 6 back to 0.
  if (!gfx_is_valid(gfxbackend::texture_handle(slot, t.generation))) t.generation = 0;
  --g.num_textures;
  // A slot freed below the hint must lower it, or the search would pass over that slot.
  if (slot < g.free_hint) g.free_hint = slot;
}

uint32_t gfx_num_textures() { return g.num_textures; }
bool gfx_texture_is_live(gfxtexture_t texture) { return g.up && texture_ok(texture); }

void gfx_set_texture(uint8_t stage, gfxuniform_t sampler, gfxtexture_t texture, uint32_t flags) {
  if (!g.up || !TL_ASSERT(stage == 0)) return;
  (void)sampler;
  // Stored without a check; gfx_submit tests the handle, so a texture destroyed in between is
  // still noticed.
  g.current.texture = texture;
  g.current.sampler_flags = flags;
}

// ---- [SECTION] Programs and uniforms ------------------------------------------------------------

gfxprogram_t gfx_create_program(const char* vertex_source, const char* fragment_source) {
  if (!g.up) return GFX_INVALID_PROGRAM;
  uint16_t idx = 0;
  while (idx < g.programs.size() && g.programs[idx]) ++idx;
  // A full table is tested first, so the backend does not see an index beyond its range.
  if (idx == g.programs.size() || !g.backend->create_program(idx, vertex_source, fragment_source))
    return GFX_INVALID_PROGRAM;
  g.programs[idx] = true;
  return gfxprogram_t{idx};
}

void gfx_destroy(gfxprogram_t program) {
  if (!g.up || !gfx_is_valid(program)) return;
  // A program handle is the plain slot index, without a generation as textures have.
  if (!TL_ASSERT(program.idx < g.programs.size() && g.programs[program.idx])) return;
  g.backend->destroy_program(program.idx);
  g.programs[program.idx] = false;
}

gfxuniform_t gfx_create_uniform(const char* name, gfxuniformtype_t type, uint16_t num) {
  // The length limit is what lets the name be copied into its fixed array below without a further
  // check.
  if (!g.up || !TL_ASSERT(num == 1) || !name || std::strlen(name) >= MAX_UNIFORM_NAME) return GFX_INVALID_UNIFORM;
  // The whole table is searched for the name before a free slot is taken, so a name cannot end up
  // in two slots. A repeated name keeps the type it was first created with.
  for (uint16_t i = 0; i < GFX_MAX_UNIFORMS; ++i)
    if (g.uniforms[i].live && std::strcmp(g.uniforms[i].name, name) == 0) return gfxuniform_t{i};
  for (uint16_t i = 0; i < GFX_MAX_UNIFORMS; ++i) {
    if (g.uniforms[i].live) continue;
    g.uniforms[i].live = true;
    g.uniforms[i].type = type;
    std::strcpy(g.uniforms[i].name, name);
    return gfxuniform_t{i};
  }
  return GFX_INVALID_UNIFORM;
}

void gfx_destroy(gfxuniform_t uniform) {
  if (!g.up || !gfx_is_valid(uniform) || !TL_ASSERT(uniform.idx < GFX_MAX_UNIFORMS)) return;
  g.uniforms[uniform.idx] = uniform_rec_t{};
}

void gfx_set_uniform(gfxuniform_t uniform, const float* value) {
  // The invalid handle fails the range test, so the table is not read with it.
  if (!g.up || !TL_ASSERT(uniform.idx < GFX_MAX_UNIFORMS && g.uniforms[uniform.idx].live)) return;
  // Reads four floats, so value must point at that many.
  std::memcpy(g.current.uniforms[uniform.idx], value, sizeof(float) * 4);
  g.current.uniform_mask = uint16_t(g.current.uniform_mask | (1u << uniform.idx));
}

// ---- [SECTION] Transient geometry ---------------------------------------------------------------

void gfxvertexlayout_begin(gfxvertexlayout_t& layout) { std::memset(&layout, 0, sizeof(layout)); }

bool gfxvertexlayout_add(gfxvertexlayout_t& layout, gfxattrib_t attrib, uint8_t num, gfxattribtype_t type,
                         bool normalized) {
  if (layout.num_attribs >= GFXATTRIB_Count || num == 0 || num > 4) return false;
  for (uint8_t i = 0; i < layout.num_attribs; ++i)
    if (layout.attribs[i].attrib == attrib) return false;
  // The current stride is the new attribute's offset, so attributes lie in the order they are
  // added. Two floats, two floats and four bytes get offsets 0, 8 and 16 and a stride of 20.
  layout.attribs[layout.num_attribs++] = gfxvertexattrib_t{attrib, type, num, normalized, layout.stride};
  layout.stride = uint16_t(layout.stride + num * (type == GFXATTRIBTYPE_Float ? 4 : 1));
  return true;
}

// Rounds the stride up to a multiple of 4: 18 becomes 20, and 20 stays 20.
void gfxvertexlayout_end(gfxvertexlayout_t& layout) { layout.stride = uint16_t((layout.stride + 3) & ~3); }

namespace {
// Ranges start on a whole vertex, so a draw's base vertex addresses the one buffer.
uint32_t vb_aligned_start(uint16_t stride) { return stride ? (g.vb_used + stride - 1) / stride * stride : g.vb_used; }
}  // namespace

uint32_t gfx_transient_vb_available(uint32_t num, const gfxvertexlayout_t& layout) {
  if (!g.up || layout.stride == 0) return 0;
  // The gap before the next whole vertex counts as used. With 50 bytes taken and a stride of 20
  // the range starts at 60, so a pool of 100 bytes has room for 2 more vertices.
  const uint32_t start = vb_aligned_start(layout.stride);
  const uint32_t free_bytes = start < g.init.transient_vb_bytes ? g.init.transient_vb_bytes - start : 0;
  return std::min(num, free_bytes / layout.stride);
}

uint32_t gfx_transient_ib_available(uint32_t num) {
  if (!g.up) return 0;
  const uint32_t free_bytes = g.init.transient_ib_bytes - std::min(g.ib_used, g.init.transient_ib_bytes);
  // Indices are 16 bits wide, two bytes each.
  return std::min(num, free_bytes / 2);
}

bool gfx_transient_fits(uint32_t num_vertices, const gfxvertexlayout_t& layout, uint32_t num_indices) {
  // A count of 0 fits here, while the allocation calls below refuse it.
  return gfx_transient_vb_available(num_vertices, layout) == num_vertices &&
         gfx_transient_ib_available(num_indices) == num_indices;
}

bool gfx_alloc_transient_vb(gfxtransientvb_t& out, uint32_t num, const gfxvertexlayout_t& layout) {
  // The result is emptied first, so after a failure its data is null and gfx_set_vertex_buffer
  // ignores it.
  out = gfxtransientvb_t{nullptr, 0, 0, layout.stride, layout};
  if (num == 0 || gfx_transient_vb_available(num, layout) != num) return false;
  const uint32_t start = vb_aligned_start(layout.stride);
  out.data = g.vb_pool + start;
  out.size = num * layout.stride;
  // Exact, because start is a multiple of the stride.
  out.start_vertex = start / layout.stride;
  g.vb_used = start + out.size;
  return true;
}

bool gfx_alloc_transient_ib(gfxtransientib_t& out, uint32_t num) {
  out = gfxtransientib_t{nullptr, 0, 0};
  if (num == 0 || gfx_transient_ib_available(num) != num) return false;
  out.data = g.ib_pool + g.ib_used;
  out.size = num * 2;
  // The used bytes grow by two per index from 0, so they are even and the division is exact.
  out.start_index = g.ib_used / 2;
  g.ib_used += out.size;
  return true;
}

void gfx_set_vertex_buffer(const gfxtransientvb_t& vb, uint32_t start_vertex, uint32_t num) {
  if (!g.up || !vb.data) return;
  g.current.has_vb = true;
  // Turns a position within the range into one within the whole frame's vertices, which is what
  // the draw's base vertex needs.
  g.current.vb_start = vb.start_vertex + start_vertex;
  g.current.vb_num = num;
  g.current.layout = vb.layout;
}

void gfx_set_index_buffer(const gfxtransientib_t& ib, uint32_t first_index, uint32_t num) {
  if (!g.up || !ib.data) return;
  g.current.has_ib = true;
  g.current.ib_first = ib.start_index + first_index;
  g.current.ib_num = num;
}

// ---- [SECTION] Views and draw state -------------------------------------------------------------

void gfx_view_reset(uint16_t view) {
  if (!g.up || !TL_ASSERT(view < GFX_MAX_VIEWS)) return;
  // This clears the touched flag too, so a view reset after its submits must be touched again to
  // take part in the frame.
  g.views[view] = gfxviewstate_t{};
}

void gfx_view_clear(uint16_t view, uint16_t flags, uint32_t rgba, float depth, uint8_t stencil) {
  if (!g.up || !TL_ASSERT(view < GFX_MAX_VIEWS)) return;
  (void)depth;
  (void)stencil;
  g.views[view].clear_flags = flags;
  g.views[view].clear_rgba = rgba;
}

void gfx_view_rect(uint16_t view, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (!g.up || !TL_ASSERT(view < GFX_MAX_VIEWS)) return;
  g.views[view].rect[0] = x;
  g.views[view].rect[1] = y;
  g.views[view].rect[2] = width;
  g.views[view].rect[3] = height;
}

void gfx_view_target(uint16_t view, QWindow* window) {
  if (!g.up || !TL_ASSERT(view < GFX_MAX_VIEWS)) return;
  g.views[view].target = window;
}

void gfx_touch(uint16_t view) {
  if (!g.up || !TL_ASSERT(view < GFX_MAX_VIEWS)) return;
  g.views[view].touched = true;
}

void gfx_set_state(uint64_t state) {
  if (g.up) g.current.state = state;
}

void gfx_set_scissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (!g.up) return;
  // Kept apart from the numbers, so a scissor of zero size differs from no scissor at all.
  g.current.has_scissor = true;
  g.current.scissor[0] = x;
  g.current.scissor[1] = y;
  g.current.scissor[2] = width;
  g.current.scissor[3] = height;
}

void gfx_submit(uint16_t view, gfxprogram_t program) {
  if (!g.up) return;
  // Copied and reset before the checks, so a refused draw cannot leave its texture, scissor or
  // uniforms to the next one.
  drawstate_t s = g.current;
  reset_drawstate(g.current);
  if (!TL_ASSERT(view < GFX_MAX_VIEWS)) return;
  // Refused without an assert, since a device without programs hands out the invalid handle in
  // normal use.
  if (!gfx_is_valid(program) || program.idx >= g.programs.size() || !g.programs[program.idx]) return;
  if (!s.has_vb || !s.has_ib || s.ib_num == 0) return;
  // A draw without a texture is recorded, but one whose texture has been destroyed is dropped.
  if (gfx_is_valid(s.texture) && !TL_ASSERT(texture_ok(s.texture))) return;
  gfxbackend::draw_t draw{};
  gfxdraw_t& d = draw.d;
  d.view = view;
  std::memcpy(d.scissor, s.scissor, sizeof(d.scissor));
  d.has_scissor = s.has_scissor;
  d.state = s.state;
  d.program = program;
  d.texture = s.texture;
  d.sampler_flags = s.sampler_flags;
  std::memcpy(d.uniforms, s.uniforms, sizeof(d.uniforms));
  d.uniform_mask = s.uniform_mask;
  d.first_index = s.ib_first;
  d.num_indices = s.ib_num;
  d.base_vertex = int32_t(s.vb_start);
  d.num_vertices = s.vb_num;
  draw.layout = s.layout;
  g.draws.push_back(draw);
  g.views[view].touched = true;
}

// ---- [SECTION] Frame ----------------------------------------------------------------------------

bool gfx_request_readback(gfxreadback_t* request) {
  if (!g.up || !request || !g.backend->can_read_back || !TL_ASSERT(request->view < GFX_MAX_VIEWS)) return false;
  // Cleared now, so the flag stays false if the read does not happen.
  request->done = false;
  g.readbacks.push_back(request);
  return true;
}

uint32_t gfx_frame() {
  if (!g.up) return 0;
  uint16_t order[GFX_MAX_VIEWS];
  uint32_t num_order = 0;
  // Counting up through the views gives the ascending order that the sort below also follows.
  for (uint16_t v = 0; v < GFX_MAX_VIEWS; ++v)
    if (g.views[v].touched) order[num_order++] = v;
  // The sort must be stable, since draws within a view overlap in the order submitted. Submits to
  // views 2, 0, 2 are replayed as 0, then the two of view 2 in their first order.
  std::stable_sort(g.draws.begin(), g.draws.end(),
                   [](const gfxbackend::draw_t& a, const gfxbackend::draw_t& b) { return a.d.view < b.d.view; });
  const char* names[GFX_MAX_UNIFORMS];
  for (uint16_t i = 0; i < GFX_MAX_UNIFORMS; ++i) names[i] = g.uniforms[i].live ? g.uniforms[i].name : nullptr;
  // The frame borrows these pointers, so the draws, pools and names must stay unchanged until the
  // backend returns.
  gfxbackend::frame_t frame{
      g.views,   order,     num_order, g.draws.data(), uint32_t(g.draws.size()), g.vb_pool,
      g.vb_used, g.ib_pool, g.ib_used, names,          g.readbacks.data(),       uint32_t(g.readbacks.size())};
  g.backend->frame(frame);
  g.draws.clear();
  g.readbacks.clear();
  // Just the touched flag is cleared: rectangle, clear values and target stay set for later
  // frames.
  for (uint16_t v = 0; v < GFX_MAX_VIEWS; ++v) g.views[v].touched = false;
  // Rewinding the pools ends the life of the ranges handed out this frame; the next allocations
  // write over them.
  g.vb_used = g.ib_used = 0;
  // Drops state that was set but not submitted, including buffers whose pool space has just been
  // given back.
  reset_drawstate(g.current);
  // Comes after the replay, and after the state is reset, so memory handed in by a callback
  // belongs to the next frame.
  release_consumed();
  // The first frame returns 1, which keeps 0 for a layer that is down.
  return ++g.frame_number;
}

void gfx_flush_releases() { release_consumed(); }

}  // namespace tl
