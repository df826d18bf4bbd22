// The live-view frame store: the last JPEG frame of each camera, at most one
// per camera per grid step, decoded on demand into two alternating buffers so
// the image handed out last stays valid while the next is decoded.
#pragma once

#include "tl/core/buffer.h"
#include "tl/core/version.h"
#include "tl/image/histogram.h"
#include "tl/image/image.h"

namespace tl {

struct grid_t;
struct gridcamera_t;

// Moves the grid's live-view version; the first thing of every grid step.
void grid_liveview_update(grid_t& grid);
// Stores and publishes the frame unless the camera already has one this step.
void grid_liveview_store(grid_t& grid, gridcamera_t* camera, const buffer_t& jpeg);
// The current decoded image, or null; `version` gets the decoded frame's.
const image_t* grid_liveview_decode(grid_t& grid, gridcamera_t* camera, version_t& version);
// The histogram of the current decoded image, or null.
const histogram_t* grid_liveview_histogram(grid_t& grid, gridcamera_t* camera);

}  // namespace tl
