/*
 * Keeps one image as a GPU texture and tracks who still needs it. Pixels arrive either as a pinned
 * image resource, lent to the graphics layer until its release callback runs, or as a caller's
 * image written into a texture that is reused while the surface stays the same. One count covers
 * the lent pixels and another the draws of views; both must be zero before a purge or
 * gputexture_term. Reading the surface stamps the texture as used, and purging goes by that stamp.
 * Creation, destruction and uploads are added up in the tracker, if there is one.
 */
#include "gui/gpu/gputexture.h"

#include "gui/gpu/gputracker.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/time.h"

namespace {

// Returns the count after the change, which is how the release callback sees that it gave back the
// last reference.
int32_t refcount_add(gputexture_t& t, int32_t d) {
  return __atomic_add_fetch(&t.resource_refcount, d, __ATOMIC_ACQ_REL);
}
int32_t refcount_get(const gputexture_t& t) { return __atomic_load_n(&t.resource_refcount, __ATOMIC_ACQUIRE); }

bool format_of(tl::pixelformat_t format, tl::gfxtextureformat_t& out) {
  switch (format) {
    case tl::PIXELFORMAT_RGB_888: out = tl::GFXFORMAT_RGB8; return true;
    case tl::PIXELFORMAT_RGBA_8888: out = tl::GFXFORMAT_RGBA8; return true;
    default: return false;
  }
}

// The surface's rows must be whole pixels with no padding, and its sides must
// fit the layer's 16-bit sizes.
bool layout_ok(const tl::surface_t& s, const tl::pixelbuffer_t& pixels, tl::gfxtextureformat_t& format) {
  if (!format_of(tl::surface_format(s), format)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Graphics, "texture refused: pixel format %s",
                   tl::string_cstr(tl::pixelformat_to_str(tl::surface_format(s))));
    return false;
  }
  const uint64_t row = uint64_t(tl::surface_width(s)) * (format == tl::GFXFORMAT_RGB8 ? 3 : 4);
  // The layer is handed a pointer and a size but no stride, so padding would shift each row. An
  // RGB image 101 pixels wide must have a stride of 303; one padded to 304 is refused.
  if (!TL_ASSERT(tl::pixelbuffer_stride(pixels) == row)) return false;
  return tl::surface_width(s) <= 65535 && tl::surface_height(s) <= 65535 &&
         tl::pixelbuffer_num_bytes(pixels) >= row * tl::surface_height(s);
}

// Takes signed changes, so these totals describe the textures that exist now, while the figures in
// uploads only grow.
void totals(gputexture_t& t, int64_t textures, int64_t bytes) {
  if (!t.tracker) return;
  t.tracker->num_textures += textures;
  t.tracker->texture_bytes += bytes;
}

void uploads(gputexture_t& t, int64_t bytes) {
  if (!t.tracker) return;
  t.tracker->num_uploads += 1;
  t.tracker->upload_bytes += bytes;
}

}  // namespace

void gputexture_init(gputexture_t& obj, gputracker_t* tracker) {
  obj.loaded = false;
  tl::surface_init(obj.surface);
  tl::imageresource_init(obj.resource);
  obj.resource_refcount = 0;
  obj.view_refcount = 0;
  obj.handle = tl::GFX_INVALID_TEXTURE;
  obj.timestamp = 0;
  obj.num_bytes = 0;
  obj.tracker = tracker;
}

// Neither the layer nor a view may still use the texture: the callback holds its address, and a
// view's draw its handle.
void gputexture_term(gputexture_t& obj) {
  TL_ASSERT(refcount_get(obj) == 0);
  TL_ASSERT(obj.view_refcount == 0);
  gputexture_destroy_handle(obj);
  tl::imageresource_term(obj.resource);
  tl::surface_term(obj.surface);
}

bool gputexture_is_loaded(const gputexture_t& obj) { return obj.loaded && tl::gfx_is_valid(obj.handle); }

const tl::surface_t& gputexture_surface(gputexture_t& obj) {
  const int64_t frame = obj.tracker ? obj.tracker->frame_usec : 0;
  // Textures read in the same frame share the tracker's frame time; the clock serves when there is
  // no tracker or its frame time is 0.
  obj.timestamp = frame != 0 ? frame : tl::time_usec();
  return obj.surface;
}

tl::gfxtexture_t gputexture_handle(gputexture_t& obj) {
  TL_ASSERT(gputexture_is_loaded(obj));
  // Once the layer has given the pixels back, the CPU image is no longer needed, and it is dropped
  // at the next draw.
  if (refcount_get(obj) == 0) tl::imageresource_clear(obj.resource);
  return obj.handle;
}

void gputexture_destroy_handle(gputexture_t& obj) {
  if (!tl::gfx_is_valid(obj.handle)) return;
  tl::gfx_destroy(obj.handle);
  // Must come before num_bytes is zeroed, or the tracker would keep counting these bytes. The
  // loaded flag is left to the caller.
  totals(obj, -1, -obj.num_bytes);
  obj.handle = tl::GFX_INVALID_TEXTURE;
  obj.num_bytes = 0;
  obj.timestamp = 0;
}

void gputexture_release_resource(void*, void* texture) {
  gputexture_t& t = *static_cast<gputexture_t*>(texture);
  if (!TL_ASSERT(refcount_get(t) > 0)) return;
  // A refused upload leaves no texture to draw: its image goes now.
  if (refcount_add(t, -1) == 0 && !gputexture_is_loaded(t)) tl::imageresource_clear(t.resource);
}

void gputexture_release_pin(uint64_t pin_id) {
  if (pin_id == 0) return;
  tl::imageresource_t h;
  tl::imageresource_init(h);
  tl::imageresource_unpin(h, pin_id);
  tl::imageresource_term(h);
}

bool gputexture_load(gputexture_t& obj, uint64_t pin_id) {
  TL_ASSERT(obj.view_refcount == 0);
  // An earlier upload still reads the pixels of obj.resource, so that image cannot be replaced.
  // The new pin is released rather than leaked, and the old texture stays.
  if (refcount_get(obj) != 0) {
    gputexture_release_pin(pin_id);
    return false;
  }
  obj.loaded = false;
  if (!tl::imageresource_unpin(obj.resource, pin_id)) return false;
  gputexture_destroy_handle(obj);
  const tl::image_t& image = tl::imageresource_obj(obj.resource);
  const tl::pixelbuffer_t& pixels = image.buffer;
  tl::surface_set(obj.surface, tl::image_surface(image));
  tl::gfxtextureformat_t format;
  if (!layout_ok(obj.surface, pixels, format)) {
    tl::imageresource_clear(obj.resource);
    return false;
  }
  const uint32_t size = uint32_t(uint64_t(tl::surface_width(obj.surface)) * tl::surface_height(obj.surface) *
                                 (format == tl::GFXFORMAT_RGB8 ? 3 : 4));
  // Counted before the pixels are handed over, because the callback asserts a count above zero.
  // The callback gets the address of obj, so obj must not move until it has run.
  refcount_add(obj, 1);
  const tl::gfxmemory_t* mem = tl::gfx_make_ref(tl::pixelbuffer_ptr(pixels), size, gputexture_release_resource, &obj);
  obj.handle =
      tl::gfx_create_texture_2d(uint16_t(tl::surface_width(obj.surface)), uint16_t(tl::surface_height(obj.surface)),
                                false, 1, format, GPUTEXTURE_FLAGS, mem);
  // The image is not cleared here: with loaded still false, the release callback does that.
  if (!tl::gfx_is_valid(obj.handle)) return false;
  obj.num_bytes = int64_t(size);
  totals(obj, 1, obj.num_bytes);
  uploads(obj, obj.num_bytes);
  obj.loaded = true;
  return true;
}

bool gputexture_load(gputexture_t& obj, const tl::image_t& image) {
  const tl::surface_t& s = tl::image_surface(image);
  // A changed surface needs a new texture; an equal one keeps its handle and just gets new pixels.
  if (tl::gfx_is_valid(obj.handle) && tl::surface_ne(s, obj.surface)) {
    gputexture_destroy_handle(obj);
    obj.loaded = false;
  }
  tl::surface_set(obj.surface, s);
  tl::gfxtextureformat_t format;
  if (!layout_ok(s, image.buffer, format)) return false;
  const uint32_t size =
      uint32_t(uint64_t(tl::surface_width(s)) * tl::surface_height(s) * (format == tl::GFXFORMAT_RGB8 ? 3 : 4));
  if (!tl::gfx_is_valid(obj.handle)) {
    // Created without pixels, since the update below fills new and reused textures alike. The
    // totals change only here, the upload figures with each frame.
    obj.handle = tl::gfx_create_texture_2d(uint16_t(tl::surface_width(s)), uint16_t(tl::surface_height(s)), false, 1,
                                           format, GPUTEXTURE_FLAGS, nullptr);
    if (!tl::gfx_is_valid(obj.handle)) return false;
    obj.num_bytes = int64_t(size);
    totals(obj, 1, obj.num_bytes);
  }
  // The frame's own pixels, no copy: the layer is done with them by the end
  // of this frame, and the caller's image stays as it is until then.
  tl::gfx_update_texture_2d(obj.handle, 0, 0, 0, 0, uint16_t(tl::surface_width(s)), uint16_t(tl::surface_height(s)),
                            tl::gfx_make_ref(tl::pixelbuffer_ptr(image.buffer), size, nullptr, nullptr), UINT16_MAX);
  obj.loaded = true;
  uploads(obj, obj.num_bytes);
  return tl::gfx_is_valid(obj.handle);
}

bool gputexture_is_idle(const gputexture_t& obj) {
  return obj.loaded && tl::gfx_is_valid(obj.handle) && obj.view_refcount == 0 && refcount_get(obj) == 0;
}

bool gputexture_purge(gputexture_t& obj, int64_t before) {
  // A stamp equal to the limit is kept: with before at 5000, a texture stamped 4999 goes and one
  // stamped 5000 stays.
  if (!gputexture_is_idle(obj) || obj.timestamp >= before) return false;
  tl::imageresource_clear(obj.resource);
  gputexture_destroy_handle(obj);
  obj.loaded = false;
  return true;
}
