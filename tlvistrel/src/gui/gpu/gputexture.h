// One GPU texture of the display: a pyramid level of a photo or file asset,
// or the live-view image of a camera.
//
// Photo levels arrive as images pinned by the image thread: the texture takes
// the image over by its pin id and hands its pixels to the GPU layer without a
// copy, keeping the image until the layer releases the memory (the end of the
// next frame, `resource_refcount` back to 0) and the next draw asks for the
// handle. Live-view frames are uploaded from the decoded frame's own pixels
// into a texture created once per size.
//
// Two counters protect a texture: `resource_refcount` (uploads the layer has
// not released; atomic, the release callback decrements it) and
// `view_refcount` (draws of the last frame of any view). A texture doubles
// as an ImGui texture id (its own address); a null id is the font atlas.
#pragma once

#include <cstdint>

#include "imgui.h"
#include "tl/gfx/gfxtexture.h"
#include "tl/image/image.h"
#include "tl/image/imageresource.h"
#include "tl/image/surface.h"

struct gputracker_t;

struct gputexture_t {
  bool loaded;
  tl::surface_t surface;
  tl::imageresource_t resource;  // held while an upload is pending
  int32_t resource_refcount;     // atomic access only
  int32_t view_refcount;
  tl::gfxtexture_t handle;
  int64_t timestamp;  // wall-clock microseconds of the last use
  int64_t num_bytes;
  gputracker_t* tracker;  // whose totals it keeps; may be null
};

// Sampler flags of photo and live-view textures: clamped, magnified unfiltered.
constexpr uint32_t GPUTEXTURE_FLAGS =
    tl::GFX_SAMPLER_U_CLAMP | tl::GFX_SAMPLER_V_CLAMP | tl::GFX_SAMPLER_MAG_POINT | tl::GFX_SAMPLER_MIP_POINT;

void gputexture_init(gputexture_t& obj, gputracker_t* tracker = nullptr);
void gputexture_term(gputexture_t& obj);
bool gputexture_is_loaded(const gputexture_t& obj);
// Stamps the use and returns the surface: every reader that draws or measures
// a texture asks for it.
const tl::surface_t& gputexture_surface(gputexture_t& obj);
// The handle for a draw; lets go of the decoded image once its upload is done.
tl::gfxtexture_t gputexture_handle(gputexture_t& obj);
// Takes over the image pinned under the id; false (the pin released) when an
// upload is pending, the pin is unknown, the format is not RGB_888 or
// RGBA_8888 or the layer refuses the texture.
bool gputexture_load(gputexture_t& obj, uint64_t pin_id);
// Uploads the image into the texture (live view) from its own pixels: the
// image must stay unchanged until the end of the frame.
bool gputexture_load(gputexture_t& obj, const tl::image_t& image);
// Loaded, and neither drawn by any view's last frame nor uploading: what a
// purge may unload.
bool gputexture_is_idle(const gputexture_t& obj);
// Unloads a texture not in use whose last use is strictly earlier than before.
bool gputexture_purge(gputexture_t& obj, int64_t before);
void gputexture_destroy_handle(gputexture_t& obj);
// The layer's release callback of a zero-copy upload.
void gputexture_release_resource(void* memory, void* texture);
// Takes the pin over and lets it go at once: a pin no texture takes must not
// stay in the store.
void gputexture_release_pin(uint64_t pin_id);

inline ImTextureID gputexture_to_ImTextureID(gputexture_t* obj) { return static_cast<ImTextureID>(obj); }
inline gputexture_t* gputexture_from_ImTextureID(ImTextureID id) { return static_cast<gputexture_t*>(id); }
