// Photo and camera textures (gpuphoto.h).
//
// [SECTION] Photos
// [SECTION] Cameras
#include "gui/gpu/gpuphoto.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "appcontext.h"
#include "appenums.h"
#include "gui/gpu/gpufit.h"
#include "gui/gpu/gputracker.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridliveview.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/cachedimage.h"
#include "tl/image/imageresource.h"
#include "tl/image/orientation.h"

namespace {

// Tag given to memory_alloc for the photo and camera blocks alike.
constexpr uint32_t TEX_TAG = tl::make_tag("tex");

const char* name_of(const gpuphoto_t& p) { return tl::filename_cstr(gpuphoto_get_asset(p)); }

// The file name without its folder, for log lines.
const char* short_name(const gpuphoto_t& p) {
  const char* full = name_of(p);
  const char* slash = std::strrchr(full, '/');
  return slash ? slash + 1 : full;
}

// A photo set from an asset file has no grid record, so it counts as an image here and
// gpuphoto_check lets it ask for resources.
bool is_video(const gpuphoto_t& p) { return p.gridobj && !p.gridobj->photo.is_image; }

}  // namespace

// ---- [SECTION] Photos ---------------------------------------------------------------------------

gpuphoto_t* gpuphoto_new(gputracker_t* tracker) {
  void* block = tl::memory_alloc(sizeof(gpuphoto_t), alignof(gpuphoto_t), TEX_TAG, 0);
  if (!block) return nullptr;
  // Zeroed memory is the start state of the fields that get no init or assignment below: no
  // record, empty resource masks, no back-off.
  std::memset(block, 0, sizeof(gpuphoto_t));
  gpuphoto_t* p = static_cast<gpuphoto_t*>(block);
  tl::histogram_init(p->histogram);
  tl::filename_init(p->asset);
  tl::string_init(p->uuid);
  for (gputexture_t& t : p->textures) gputexture_init(t, tracker);
  p->tracker = tracker;
  return p;
}

// Call it only when no upload still uses a texture and no view still counts one, since
// gputexture_term asserts both. Null is accepted.
void gpuphoto_delete(gpuphoto_t* obj) {
  if (!obj) return;
  for (gputexture_t& t : obj->textures) gputexture_term(t);
  tl::histogram_term(obj->histogram);
  tl::filename_term(obj->asset);
  tl::string_term(obj->uuid);
  tl::memory_decref(obj);
}

// The photo takes one record, once, and keeps the bare pointer; gpuphoto_delete does not release
// it. The asset is cleared because gpuphoto_get_asset reads the file name from the record from
// here on.
void gpuphoto_set_gridobj(gpuphoto_t& obj, tl::gridphoto_t* photo) {
  TL_ASSERT(obj.gridobj == nullptr);
  if (!TL_ASSERT(photo != nullptr)) return;
  obj.gridobj = photo;
  tl::filename_clear(obj.asset);
  tl::string_set(obj.uuid, photo->photo.key);
}

// For a photo without a record: string_setuuid fills the uuid that a record's key would otherwise
// give, and gpuphoto_buildmsg sends it along with the file name.
void gpuphoto_set_asset(gpuphoto_t& obj, const tl::filename_t& file) {
  TL_ASSERT(obj.gridobj == nullptr);
  tl::filename_set(obj.asset, file);
  tl::string_setuuid(obj.uuid);
}

tl::gridphoto_t* gpuphoto_gridobj(const gpuphoto_t& obj) { return obj.gridobj; }

const tl::filename_t& gpuphoto_get_asset(const gpuphoto_t& obj) {
  return obj.gridobj ? obj.gridobj->photo.file : obj.asset;
}

// Recomputes the mask from the resources themselves; the asserts compare it with the mask kept in
// obj.loaded. Levels 0 and 3 with a histogram give 1 + 8 + 512 = 521.
uint32_t gpuphoto_loadedbits(const gpuphoto_t& obj) {
  uint32_t bits = 0;
  for (int i = 0; i < GPUPHOTO_NUM_LEVELS; ++i)
    if (gputexture_is_loaded(obj.textures[i])) bits |= 1u << i;
  if (tl::histogram_is_valid(obj.histogram)) bits |= GPUPHOTORESOURCE_Histogram;
  return bits;
}

void gpuphoto_check(gpuphoto_t& obj, gpuphotoresource_t bits) {
  TL_ASSERT(obj.loaded == gpuphoto_loadedbits(obj));
  if (is_video(obj)) return;
  // The back-off over, failed resources may be asked for again.
  if ((bits & obj.failed) && obj.retry_delay_ms > 0 &&
      tl::time_compute_units(tl::time_counter() - obj.failed_ticks, tl::TIMEUNIT_Milliseconds) >= obj.retry_delay_ms)
    obj.failed = 0;
  // The ask is dropped as a whole when one of its bits is already queued, failed or loaded; the
  // callers here pass a single bit each. Nothing is added while a request is in flight, so a photo
  // has one request out at a time.
  if ((bits & (obj.pending | obj.failed | obj.loaded)) || obj.requested != 0) return;
  // Only the first pending bit puts the photo on the tracker's schedule; a level and the histogram
  // asked for before the message is built share it. When scheduling is refused no bit may be set,
  // or later calls would take the photo for queued.
  if (obj.pending == 0 && (!obj.tracker || !gputracker_schedule_load(*obj.tracker, obj))) return;
  obj.pending |= bits;
}

// Picks the coarsest level still at least as wide as the picture on screen. With level 0 at
// 6000x4000, not swapped, and 1000 pixels on screen, the width halves to 3000, 1500 and 750; 1000
// first exceeds 750 at i = 2, so level 2 (1500 wide) is the answer. Above 3000 pixels on screen it
// is level 0.
int gpuphoto_choose_level(uint32_t width, uint32_t height, bool swaps_xy, float onscreen_width,
                          uint32_t max_texture_size) {
  // The same bounds the pyramid's level 0 was made with.
  tl::cachedimage_level0_size(width, height, max_texture_size, width, height);
  // When the orientation swaps the axes, the on-screen width runs along the stored height, so that
  // is the side to halve.
  uint32_t d = swaps_xy ? height : width;
  int coarsest = 8;
  // Each limit is twice the one before plus one, so a side halved with truncation falls within the
  // previous limit. 6000x4000 is over 4223 but under 8448, which makes level 7 the coarsest: 6000
  // / 128 leaves 46 pixels.
  const uint32_t limits[7] = {65, 131, 263, 527, 1055, 2111, 4223};
  for (int l = 0; l < 7; ++l)
    if (width <= limits[l] && height <= limits[l]) {
      coarsest = l;
      break;
    }
  if (coarsest == 8 && width < 8448 && height < 8448) coarsest = 7;
  for (int i = 0; i < coarsest; ++i) {
    d /= 2;
    if (onscreen_width > float(d)) return i;
  }
  return coarsest;
}

gputexture_t* gpuphoto_content(gpuphoto_t& obj, tl::orientation_t orientation, const tl::rect_t& display_ssrect) {
  uint32_t width = 0, height = 0;
  // A loaded level 0 gives the size, and reading its surface also stamps it as used. Until then
  // the record's size serves; with neither, level 0 is asked for so that the size becomes known.
  if (gputexture_is_loaded(obj.textures[0])) {
    const tl::surface_t& s = gputexture_surface(obj.textures[0]);
    width = tl::surface_width(s);
    height = tl::surface_height(s);
  } else if (obj.gridobj && obj.gridobj->photo.is_image) {
    width = obj.gridobj->photo.width;
    height = obj.gridobj->photo.height;
  } else {
    gpuphoto_check(obj, 1u);
    return &obj.textures[0];
  }
  tl::surface_t shown;
  tl::surface_set(shown, width, height, tl::PIXELFORMAT_Unknown, orientation);
  tl::rect_t lsrect, image_ssrect, uvrect;
  tl::rect_set(lsrect, float(width), float(height));
  compute_image_geometry(shown, lsrect, display_ssrect, image_ssrect, uvrect);
  const bool swaps = unsigned(orientation) < 8 && tl::orientation_swaps_xy(orientation);
  const uint32_t max_size = obj.tracker ? obj.tracker->max_texture_size : 4096;
  const int level = gpuphoto_choose_level(width, height, swaps, tl::rect_width(image_ssrect), max_size);
  gpuphoto_check(obj, 1u << level);
  // Finer levels are tried first, then coarser ones. Level 0 is left out of the first pass, so
  // unless it is the level needed it comes last: with level 3 needed and levels 0 and 5 loaded,
  // level 5 is returned.
  for (int i = level; i >= 1; --i)
    if (gputexture_is_loaded(obj.textures[i])) return &obj.textures[i];
  for (int i = level; i < GPUPHOTO_NUM_LEVELS; ++i)
    if (gputexture_is_loaded(obj.textures[i])) return &obj.textures[i];
  // This one may not be loaded. gpu_render skips draws with such a texture.
  return &obj.textures[0];
}

gputexture_t* gpuphoto_fullsize(gpuphoto_t& obj) {
  gpuphoto_check(obj, 1u);
  return &obj.textures[0];
}

void gpuphoto_own_size(uint32_t record_width, uint32_t record_height, uint32_t level0_width, uint32_t level0_height,
                       uint32_t max_texture_size, uint32_t& width, uint32_t& height) {
  width = level0_width;
  height = level0_height;
  if (record_width == 0 || record_height == 0) return;
  uint32_t w0 = 0, h0 = 0;
  tl::cachedimage_level0_size(record_width, record_height, max_texture_size, w0, h0);
  const bool bounded = w0 != record_width || h0 != record_height;
  // Only a record size that the bounds change can differ from level 0 and still describe it. If
  // 20000x10000 is bounded to 10000x5000 and level 0 has that size, the result is 20000x10000; a
  // level 0 of 9000x5000 keeps its own size.
  if (bounded && w0 == level0_width && h0 == level0_height) {
    width = record_width;
    height = record_height;
  }
}

void gpuphoto_own_size(gpuphoto_t& obj, uint32_t& width, uint32_t& height) {
  const tl::surface_t& s = gputexture_surface(obj.textures[0]);
  const bool record = obj.gridobj && obj.gridobj->photo.is_image;
  // Zeros stand for a missing record or a video's, and make the function above return level 0's
  // size.
  gpuphoto_own_size(record ? obj.gridobj->photo.width : 0, record ? obj.gridobj->photo.height : 0, tl::surface_width(s),
                    tl::surface_height(s), obj.tracker ? obj.tracker->max_texture_size : 0, width, height);
}

const tl::histogram_t* gpuphoto_histogram(gpuphoto_t& obj) {
  gpuphoto_check(obj, GPUPHOTORESOURCE_Histogram);
  // Stamped on each call, even before the histogram has arrived, so that gpuphoto_purge spares one
  // that is still being asked for. The pointer returned is to the photo's own histogram, which a
  // purge clears.
  obj.histogram_timestamp = tl::time_usec();
  return tl::histogram_is_valid(obj.histogram) ? &obj.histogram : nullptr;
}

bool gpuphoto_buildmsg(gpuphoto_t& obj, tl::msgbuilder_t& b, tl::msg_t*& out, uint32_t max_texture_size) {
  TL_ASSERT(obj.pending != 0);
  bool ok = tl::msgbuilder_begin(b, IMAGEMSG_DecodeImage, tl::MSGDATATYPE_Object) &&
            tl::msgbuilder_add(b, IMAGEFIELD_ImageFilename, tl::filename_str(gpuphoto_get_asset(obj))) &&
            tl::msgbuilder_add(b, IMAGEFIELD_ImageUUID, obj.uuid) &&
            tl::msgbuilder_add(b, IMAGEFIELD_MaxTextureSize, unsigned(max_texture_size));
  for (int i = 0; ok && i < GPUPHOTO_NUM_LEVELS; ++i)
    if (obj.pending & (1u << i)) ok = tl::msgbuilder_add(b, uint16_t(IMAGEFIELD_LoadTexture0 + i), true);
  if (ok && (obj.pending & GPUPHOTORESOURCE_Histogram)) ok = tl::msgbuilder_add(b, IMAGEFIELD_GenerateHistogram, true);
  ok = ok && tl::msgbuilder_end(b, &out);
  // On success the bits move to requested, where they stay until gpuphoto_handlemsg or
  // gpuphoto_request_lost. On failure they end up in no mask, so a later gpuphoto_check can queue
  // them again.
  if (ok) obj.requested = obj.pending;
  obj.pending = 0;
  return ok;
}

void gpuphoto_release_pins(const tl::msg_t* msg) {
  const tl::msgdata_t* root = tl::msg_data(msg);
  for (int i = 0; i < GPUPHOTO_NUM_LEVELS; ++i) {
    unsigned long long id = 0;
    if (tl::msgdata_get(root, nullptr, uint16_t(IMAGEFIELD_TextureID0 + i), id)) gputexture_release_pin(id);
  }
  unsigned long long id = 0;
  if (tl::msgdata_get(root, nullptr, IMAGEFIELD_HistogramID, id) && id != 0) {
    // The pin is given back by taking it into a temporary handle and ending that handle;
    // gputexture_release_pin does the same for the levels.
    tl::histogramresource_t h;
    tl::histogramresource_init(h);
    tl::histogramresource_unpin(h, id);
    tl::histogramresource_term(h);
  }
}

bool gpuphoto_handlemsg(gpuphoto_t& obj, const tl::msg_t* msg) {
  TL_ASSERT(tl::msg_id(msg) == IMAGEMSG_DecodeImage);
  // Read before anything loads, because the result tells whether the photo had nothing until this
  // reply.
  const uint32_t previous = gpuphoto_loadedbits(obj);
  uint32_t got = 0;
  if (tl::msg_nack(msg)) {
    gpuphoto_release_pins(msg);
  } else {
    const tl::msgdata_t* root = tl::msg_data(msg);
    for (int i = 0; i < GPUPHOTO_NUM_LEVELS; ++i) {
      unsigned long long id = 0;
      // A requested level that the reply leaves out never gets into got, and so counts as failed
      // below.
      if (!tl::msgdata_get(root, nullptr, uint16_t(IMAGEFIELD_TextureID0 + i), id)) continue;
      if (gputexture_load(obj.textures[i], id)) {
        const tl::surface_t& s = obj.textures[i].surface;
        tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Graphics, "created GPU texture %d (%ux%u): %s", i,
                       tl::surface_width(s), tl::surface_height(s), short_name(obj));
        got |= 1u << i;
      }
    }
    unsigned long long id = 0;
    if (tl::msgdata_get(root, nullptr, IMAGEFIELD_HistogramID, id)) {
      tl::histogramresource_t h;
      tl::histogramresource_init(h);
      if (tl::histogramresource_unpin(h, id)) {
        tl::histogram_set(obj.histogram, tl::histogramresource_obj(h));
        tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Graphics, "created GPU histogram: %s", short_name(obj));
        got |= GPUPHOTORESOURCE_Histogram;
      }
      tl::histogramresource_term(h);
    }
  }
  obj.loaded |= got;
  const uint32_t newly_failed = obj.requested & ~got;
  // Whatever was requested and did not come is failed, and whatever came loses an older failure.
  // With levels 0 and 3 requested (9) and only level 0 received (1), failed gains 8.
  obj.failed = (obj.failed | obj.requested) & ~got;
  obj.requested = 0;
  if (newly_failed) {
    obj.failed_ticks = tl::time_counter();
    // Successive failures wait 2, 4, 8, 16, 32 and then 60 seconds, as 64 is capped.
    // gpuphoto_check clears the failed bits but not this delay, so the doubling goes on until a
    // reply leaves nothing failed.
    obj.retry_delay_ms =
        obj.retry_delay_ms == 0 ? GPUPHOTO_RETRY_FIRST_MS : std::min(obj.retry_delay_ms * 2, GPUPHOTO_RETRY_MAX_MS);
  } else if (obj.failed == 0) {
    obj.retry_delay_ms = 0;
  }
  TL_ASSERT(obj.loaded == gpuphoto_loadedbits(obj));
  return got != 0 && previous == 0;
}

// No bit is marked failed, so no back-off starts and the next gpuphoto_check may queue the same
// resources at once.
void gpuphoto_request_lost(gpuphoto_t& obj) {
  obj.pending = 0;
  obj.requested = 0;
}

namespace {

// Level i of `obj` was just unloaded.
void purged(gpuphoto_t& obj, int i) {
  // Unloading does not touch the surface, so the size can still be logged here.
  const gputexture_t& t = obj.textures[i];
  obj.loaded &= ~(1u << i);
  tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Graphics, "purged GPU texture %d (%ux%u): %s", i,
                 tl::surface_width(t.surface), tl::surface_height(t.surface), short_name(obj));
}

}  // namespace

bool gpuphoto_purge_level(gpuphoto_t& obj, int level) {
  // INT64_MAX takes the age test out of gputexture_purge; being idle is the condition that
  // remains.
  if (level < 0 || level >= GPUPHOTO_NUM_LEVELS || !gputexture_purge(obj.textures[level], INT64_MAX)) return false;
  purged(obj, level);
  return true;
}

bool gpuphoto_purge(gpuphoto_t& obj, int64_t before) {
  // Only the levels the loaded bits name are looked at: a frame walks every
  // loaded photo, and most of a photo's levels are not loaded.
  for (uint32_t bits = obj.loaded & ((1u << GPUPHOTO_NUM_LEVELS) - 1); bits != 0; bits &= bits - 1) {
    // The lowest set bit names the level and the loop step removes it: a mask of 10 visits levels
    // 1 and 3. The loop runs on a copy, so purged can change obj.loaded meanwhile.
    const int i = __builtin_ctz(bits);
    if (gputexture_purge(obj.textures[i], before)) purged(obj, i);
  }
  if (tl::histogram_is_valid(obj.histogram) && obj.histogram_timestamp < before) {
    obj.histogram_timestamp = 0;
    tl::histogram_clear(obj.histogram);
    obj.loaded &= ~GPUPHOTORESOURCE_Histogram;
    tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Graphics, "purged GPU histogram: %s", short_name(obj));
  }
  // Also true for a photo that had nothing loaded before the call.
  return obj.loaded == 0;
}

// ---- [SECTION] Cameras --------------------------------------------------------------------------

void gpucamera_init(gpucamera_t& obj, gputracker_t* tracker) {
  obj.gridobj = nullptr;
  gputexture_init(obj.texture, tracker);
  tl::version_init(obj.version);
  obj.image = nullptr;
  tl::timer_init(obj.timer);
  obj.frame_count = 0;
  obj.fps = 0;
}

// The image pointer is not released: it points to the grid's decoded image, which the camera does
// not own.
void gpucamera_term(gpucamera_t& obj) {
  gputexture_term(obj.texture);
  tl::version_term(obj.version);
  tl::timer_term(obj.timer);
}

gpucamera_t* gpucamera_new(gputracker_t* tracker) {
  void* block = tl::memory_alloc(sizeof(gpucamera_t), alignof(gpucamera_t), TEX_TAG, 0);
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(gpucamera_t));
  gpucamera_t* c = static_cast<gpucamera_t*>(block);
  gpucamera_init(*c, tracker);
  return c;
}

void gpucamera_delete(gpucamera_t* obj) {
  if (!obj) return;
  gpucamera_term(*obj);
  tl::memory_decref(obj);
}

tl::gridcamera_t* gpucamera_gridobj(const gpucamera_t& obj) { return obj.gridobj; }

gputexture_t& gpucamera_liveview(gpucamera_t& obj) { return gpucamera_liveview_to_fit(obj, 0, 0); }

gputexture_t& gpucamera_liveview_to_fit(gpucamera_t& obj, uint32_t fit_width, uint32_t fit_height) {
  gputracker_t* tracker = obj.texture.tracker;
  tl::grid_t* grid = tracker ? gputracker_grid(*tracker) : nullptr;
  if (!grid || !obj.gridobj) return obj.texture;
  tl::version_t version;
  tl::version_init(version);
  const tl::image_t* image = tl::grid_liveview_decode_to_fit(*grid, obj.gridobj, fit_width, fit_height, version);
  // A version other than the stored one means a new frame, and version_cas stores it for the next
  // call to compare with.
  const bool new_frame = image && tl::version_cas(obj.version, version);
  tl::version_term(version);
  // Nothing to upload: no decoded image, or the same frame in the same buffer as last time. The
  // texture keeps what it held.
  if (!image || (!new_frame && image == obj.image)) return obj.texture;
  obj.image = image;
  gputexture_load(obj.texture, *image);
  if (!new_frame) return obj.texture;  // the same frame larger: no frame to count
  // Frames are counted over a timer of one second. The first frame finds a count of 0 and only
  // raises it; the second publishes 1 and starts the timer. After that, the first new frame past
  // each second publishes the count, about 30 for a 30 fps camera, and starts over.
  if (obj.frame_count > 0 && !tl::timer_is_running(obj.timer)) {
    obj.fps = obj.frame_count;
    obj.frame_count = 0;
    tl::timer_start(obj.timer, 1, tl::TIMEUNIT_Seconds);
  }
  ++obj.frame_count;
  return obj.texture;
}

int32_t gpucamera_liveview_fps(const gpucamera_t& obj) { return obj.fps; }
