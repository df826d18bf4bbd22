// A camera as the grid knows it: the whole camera record, its owner, and the
// two decode buffers of its live view.
//
// Records are made by the grid's find operations (a camera update that names
// an unknown key, the camera database) and live until the grid ends.
#pragma once

#include <cstdint>

#include "tl/camera/camera.h"
#include "tl/core/array.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tl/image/histogram.h"
#include "tl/image/image.h"

namespace tl {

struct gridnode_t;
struct gridphoto_t;

struct gridcamera_t {
  camera_t camera;    // first: its key is the record's key
  uint64_t index;     // position in the grid's camera list
  gridnode_t* node;   // owner, or null
  bool needs_relink;  // its photos must be linked to its node again
  string_t power_text;
  int32_t liveview_current;     // which decode buffer is current, 0 or 1
  version_t decoded_version;    // of the current buffer's frame
  version_t requested_version;  // of the frame last taken for decoding
  bool decoding;                // a decode thread is writing the other buffer
  int32_t decode_result;        // that decode's outcome, under the decoder's lock
  version_t histogram_version;
  histogram_t histograms[2];
  image_t images[2];
  bool image_valid[2];
  // The box each buffer's picture was decoded to fit (UINT32_MAX: whole), and
  // the largest asked for since the last decode began (0: none yet).
  uint32_t image_fit_width[2];
  uint32_t image_fit_height[2];
  uint32_t fit_width;
  uint32_t fit_height;
  array_t<gridphoto_t*> photos;  // taken by this camera
};

inline const string_t& key_of(const gridcamera_t& c) { return c.camera.key; }

void gridcamera_init(gridcamera_t& camera);
void gridcamera_term(gridcamera_t& camera);

// False for a null camera.
bool gridcamera_is_connected(const gridcamera_t* camera);
bool gridcamera_is_lost(const gridcamera_t* camera);

}  // namespace tl

namespace tl {

struct grid_t;

// Applies a CameraUpdated or CameraInfo Object from `sender`. A peer speaks
// only for itself: a NodeKey naming another node is refused with a Warning,
// and of a camera it does not own only the Metadata group is taken.
void gridcamera_scan_msg(grid_t& grid, gridcamera_t* camera, gridnode_t& sender, const msgdata_t* data);
// True when a peer's data names a node other than the peer (logged).
bool gridcamera_refused(const gridnode_t& sender, const string_t& camera_key, const msgdata_t* data);
// True when the photo's camera changed.
bool gridcamera_link_photo(grid_t& grid, gridcamera_t* camera, gridphoto_t* photo);

}  // namespace tl
