// The live-view frame store.
#include "tl/grid/gridliveview.h"

#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"
#include "tl/image/pixelengine.h"

namespace tl {

void grid_liveview_update(grid_t& grid) { version_incr(grid.liveview_version); }

void grid_liveview_store(grid_t& grid, gridcamera_t* camera, const buffer_t& jpeg) {
  if (!camera || buffer_num_bytes(jpeg) == 0) return;
  // The frame version takes the grid step's value: a second frame within
  // the same step finds them equal and is dropped before any copy.
  if (!version_cas(camera->camera.liveview.image_version, grid.liveview_version)) return;
  buffer_set(camera->camera.liveview.image, jpeg);
  gridtask_liveview_updated(grid, camera);
}

const image_t* grid_liveview_decode(grid_t&, gridcamera_t* camera, version_t& version) {
  // No frame yet is not a bad frame: nothing to decode, nothing to log.
  if (!camera || buffer_num_bytes(camera->camera.liveview.image) == 0) return nullptr;
  const version_t& frame = camera->camera.liveview.image_version;
  int32_t current = camera->liveview_current;
  if (!version_eq(camera->decoded_version, frame)) {
    // A frame is decoded once, good or bad; the other buffer is written so
    // the image handed out last stays untouched.
    version_set(camera->decoded_version, frame);
    const int32_t next = (current + 1) % 2;
    camera->image_valid[next] = false;
    if (!image_decode(camera->images[next], camera->camera.liveview.image)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to decode live view frame");
      return nullptr;
    }
    camera->image_valid[next] = true;
    camera->liveview_current = current = next;
  }
  if (!camera->image_valid[current]) return nullptr;
  version_set(version, camera->decoded_version);
  return &camera->images[current];
}

const histogram_t* grid_liveview_histogram(grid_t&, gridcamera_t* camera) {
  if (!camera) return nullptr;
  const int32_t current = camera->liveview_current;
  if (!camera->image_valid[current]) return nullptr;
  histogram_t& slot = camera->histograms[current];
  if (version_ne(camera->histogram_version, camera->decoded_version)) {
    version_set(camera->histogram_version, camera->decoded_version);
    pixelengine_scope engine;
    if (!pixelengine_histogram(engine, image_buffer(camera->images[current]), slot)) histogram_clear(slot);
  }
  return histogram_is_valid(slot) ? &slot : nullptr;
}

}  // namespace tl
