// The GPU side of a photo (its nine pyramid levels and its histogram) and of
// a camera (its live-view texture), as the scene windows draw them.
//
// A photo asks the image thread, through the texture tracker's one request per
// frame, for the resources it lacks; meanwhile a window draws the nearest
// level already loaded. Resource bits: bit i for level i (0 to 8), bit 9 for
// the histogram, each in one of the states pending (queued this frame),
// requested (in flight), loaded or failed. A failed resource is asked for
// again after a back-off of 2 s, doubling up to 60 s.
#pragma once

#include <cstdint>

#include "gui/gpu/gputexture.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/core/version.h"
#include "tl/image/geometry.h"
#include "tl/image/histogram.h"

namespace tl {
struct gridphoto_t;
struct gridcamera_t;
}  // namespace tl

constexpr int GPUPHOTO_NUM_LEVELS = 9;
constexpr uint32_t GPUPHOTORESOURCE_Histogram = 1u << 9;
constexpr int64_t GPUPHOTO_RETRY_FIRST_MS = 2000;
constexpr int64_t GPUPHOTO_RETRY_MAX_MS = 60000;

using gpuphotoresource_t = uint32_t;

struct gpuphoto_t {
  tl::gridphoto_t* gridobj;
  uint32_t loaded;
  uint32_t pending;
  uint32_t requested;
  uint32_t failed;
  int64_t histogram_timestamp;
  tl::histogram_t histogram;
  tl::filename_t asset;
  tl::string_t uuid;
  gputexture_t textures[GPUPHOTO_NUM_LEVELS];
  gputracker_t* tracker;
  int64_t failed_ticks;    // tick counter when resources last failed
  int64_t retry_delay_ms;  // back-off before they are asked for again; 0 when none failed
};

struct gpucamera_t {
  tl::gridcamera_t* gridobj;
  gputexture_t texture;
  tl::version_t version;
  // The decoded image last uploaded: the same frame decoded again for a
  // larger picture keeps its version but comes in the grid's other buffer.
  const tl::image_t* image;
  tl::timer_t timer;
  int32_t frame_count;
  int32_t fps;
};

gpuphoto_t* gpuphoto_new(gputracker_t* tracker);
void gpuphoto_delete(gpuphoto_t* obj);
void gpuphoto_set_gridobj(gpuphoto_t& obj, tl::gridphoto_t* photo);
void gpuphoto_set_asset(gpuphoto_t& obj, const tl::filename_t& file);
tl::gridphoto_t* gpuphoto_gridobj(const gpuphoto_t& obj);
const tl::filename_t& gpuphoto_get_asset(const gpuphoto_t& obj);
uint32_t gpuphoto_loadedbits(const gpuphoto_t& obj);
void gpuphoto_check(gpuphoto_t& obj, gpuphotoresource_t bits);
// The pyramid level a display rectangle needs, from the clamped image size
// and its on-screen width.
int gpuphoto_choose_level(uint32_t width, uint32_t height, bool swaps_xy, float onscreen_width,
                          uint32_t max_texture_size);
// The loaded level nearest the one the photo needs, shown in `orientation`
// (the scene's choice, scene_photo_orientation) inside the display rectangle,
// asking for that level; level 0 while the photo's size is unknown.
gputexture_t* gpuphoto_content(gpuphoto_t& obj, tl::orientation_t orientation, const tl::rect_t& display_ssrect);
gputexture_t* gpuphoto_fullsize(gpuphoto_t& obj);
// The photo's own size in pixels that a level 0 of level0_width x
// level0_height stands for: the record's size when level 0 is that size
// bounded (a photo beyond the pyramid's bounds), else level 0's own. A view
// that measures pixels (the Loupe's 100 %) measures against this.
void gpuphoto_own_size(uint32_t record_width, uint32_t record_height, uint32_t level0_width, uint32_t level0_height,
                       uint32_t max_texture_size, uint32_t& width, uint32_t& height);
// The same for a photo's loaded level 0 (its record, its tracker's bound).
void gpuphoto_own_size(gpuphoto_t& obj, uint32_t& width, uint32_t& height);
const tl::histogram_t* gpuphoto_histogram(gpuphoto_t& obj);
bool gpuphoto_buildmsg(gpuphoto_t& obj, tl::msgbuilder_t& builder, tl::msg_t*& out, uint32_t max_texture_size);
// Applies a reply (or nack); every pin it carries is taken over or released.
// True when the photo got its first loaded resource.
bool gpuphoto_handlemsg(gpuphoto_t& obj, const tl::msg_t* msg);
// The request could not be built or sent: its resources are asked for again.
void gpuphoto_request_lost(gpuphoto_t& obj);
bool gpuphoto_purge(gpuphoto_t& obj, int64_t before);
// Unloads one level when it is idle (gputexture_is_idle); false otherwise.
bool gpuphoto_purge_level(gpuphoto_t& obj, int level);
// Releases every pin a DecodeImage reply carries (a reply nobody takes).
void gpuphoto_release_pins(const tl::msg_t* msg);

gpucamera_t* gpucamera_new(gputracker_t* tracker);
void gpucamera_delete(gpucamera_t* obj);
void gpucamera_init(gpucamera_t& obj, gputracker_t* tracker);
void gpucamera_term(gpucamera_t& obj);
tl::gridcamera_t* gpucamera_gridobj(const gpucamera_t& obj);
gputexture_t& gpucamera_liveview(gpucamera_t& obj);
// The same for a picture drawn fitted into fit_width x fit_height pixels (in
// the frame's own axes): the frame may be decoded reduced.
gputexture_t& gpucamera_liveview_to_fit(gpucamera_t& obj, uint32_t fit_width, uint32_t fit_height);
int32_t gpucamera_liveview_fps(const gpucamera_t& obj);
