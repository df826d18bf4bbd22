// The live-view frame store: the last JPEG frame of each camera, at most one
// per camera per grid step, decoded on demand into two alternating buffers so
// the image handed out last stays valid while the next is decoded.
//
// Decoding runs in the call, or, once the owner started the grid's decode
// threads (the desktop does, so that 128 cameras' frames do not cost its
// draw), on those threads: a call that meets a new frame hands it to them and
// returns the image it had; a later call takes the decoded frame over. A
// frame then shows one draw later, and a call never waits for a decode. The
// threads write only the buffer that is not current, and a buffer that a
// copy of its image still shares is left to that copy (copy on write), so
// the image handed out stays as it is until a later call hands out a newer
// one. Everything but the decoding itself stays on the grid's thread.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/version.h"
#include "tl/image/histogram.h"
#include "tl/image/image.h"

namespace tl {

struct grid_t;
struct gridcamera_t;

constexpr uint32_t GRIDLIVEVIEW_MAX_THREADS = 4;

// Moves the grid's live-view version; the first thing of every grid step.
void grid_liveview_update(grid_t& grid);
// Stores and publishes the frame unless the camera already has one this step.
void grid_liveview_store(grid_t& grid, gridcamera_t* camera, const buffer_t& jpeg);
// The current decoded image, or null; `version` gets the decoded frame's.
// Null too for the call that meets (or, with decode threads, takes over) a
// frame that does not decode; later calls give the previous image again.
const image_t* grid_liveview_decode(grid_t& grid, gridcamera_t* camera, version_t& version);
// The same for a picture drawn fitted into fit_width x fit_height pixels (in
// the frame's own axes): a frame decodes reduced when every caller since its
// last decode drew it small enough (image_decode_to_fit), and one decoded
// too small for a larger caller is decoded again for it. A fit with a side
// of 0 asks for the whole frame.
const image_t* grid_liveview_decode_to_fit(grid_t& grid, gridcamera_t* camera, uint32_t fit_width, uint32_t fit_height,
                                           version_t& version);
// The histogram of the current decoded image, or null.
const histogram_t* grid_liveview_histogram(grid_t& grid, gridcamera_t* camera);

// Starts `num_threads` decode threads (1 to GRIDLIVEVIEW_MAX_THREADS); false,
// with decoding left in the call, when none could be started. Nothing when
// they run already.
bool grid_liveview_start_decoding(grid_t& grid, uint32_t num_threads);
// Waits for the decodes under way and ends the threads; frames waiting for a
// thread are decoded by a later call instead. The grid's close does it too.
void grid_liveview_stop_decoding(grid_t& grid);
bool grid_liveview_is_decoding(const grid_t& grid);

}  // namespace tl
