// Grid camera records.
#include "tl/grid/gridcamera.h"

namespace tl {

// Sets up and tears down the record that wraps a camera with its grid state. The two must stay
// paired: a member set up here through its own init call is released through the matching term
// call in gridcamera_term.
void gridcamera_init(gridcamera_t& c) {
  camera_init(c.camera);
  c.index = 0;
  c.node = nullptr;
  c.needs_relink = true;
  string_init(c.power_text);
  c.liveview_current = 0;
  version_init(c.decoded_version);
  version_init(c.histogram_version);
  for (int i = 0; i < 2; ++i) {
    histogram_init(c.histograms[i]);
    image_init(c.images[i]);
    c.image_valid[i] = false;
  }
  array_init(c.photos);
}

void gridcamera_term(gridcamera_t& c) {
  camera_term(c.camera);
  string_term(c.power_text);
  version_term(c.decoded_version);
  version_term(c.histogram_version);
  for (int i = 0; i < 2; ++i) {
    histogram_term(c.histograms[i]);
    image_term(c.images[i]);
  }
  array_term(c.photos);
}

// Null counts as not connected, so a lookup's result can be passed unchecked.
bool gridcamera_is_connected(const gridcamera_t* camera) { return camera && camera_is_connected(camera->camera); }

// Null gives false here too: a missing camera is neither connected nor lost.
bool gridcamera_is_lost(const gridcamera_t* camera) { return camera && camera_is_lost(camera->camera); }

}  // namespace tl
