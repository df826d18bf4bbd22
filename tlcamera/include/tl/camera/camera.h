// The camera record: one camera's state as every layer sees it.
//
// The PTP device keeps one current, the camera server publishes it and the
// grid keeps a full copy per camera filled from messages. A change report is
// the update-flag word (cameraupdateflag_t bits) plus two property masks: bit n
// of the value mask or the range mask stands for property slot n. In a
// message a camera is an Object: CameraSelection "Single", CameraKey, then the
// field groups of the flags; a receiver merges the fields present and learns
// from camera_scan which groups changed.
#pragma once

#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/buffer.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/string.h"
#include "tl/core/version.h"
#include "tl/image/geometry.h"

namespace tl {

// One camera setting. The value is empty or one of the texts of the range.
struct cameraproperty_t {
  camerapropertytype_t type;
  bool is_writeable;
  int32_t index;  // of the value in the range, -1 when none
  string_t value;
  stringarray_t range;
  version_t value_version;
  version_t range_version;
};

void cameraproperty_init(cameraproperty_t& p, camerapropertytype_t type);
void cameraproperty_term(cameraproperty_t& p);

struct camera_t {
  // identity
  string_t key;
  camerastatus_t status;
  string_t serial_number;
  string_t model;
  string_t make;
  // user metadata, shared by camera key
  camerametadatarecord_t metadata;
  // counters
  uint32_t num_cards;
  uint32_t batch_num;
  int64_t datetime_offset;  // camera clock minus computer clock, milliseconds
  float download_rate;      // MiB per second of the last download
  uint32_t num_photos_taken;
  uint32_t num_photos_failed;
  uint32_t num_downloads_complete;
  uint32_t num_downloads_failed;
  uint32_t num_autofocus;
  uint32_t photos_per_capture;
  struct {
    bool is_pending;
  } capture;
  struct {
    bool is_supported;
    bool is_pending;
    bool is_focused;
  } autofocus;
  struct {
    camerapowersource_t source;
    int32_t level;  // percent
  } power;
  struct {
    bool is_supported;
    bool is_zoom_supported;
    bool is_dof_supported;
    bool is_focus_supported;
    bool is_enabled;
    bool is_zoom_enabled;
    bool is_dof_enabled;
    uint32_t num_frames;
    uint32_t fps;
    uint32_t video_fps;
    uint32_t sensor_width;
    uint32_t sensor_height;
    rect_t sensor_region;
    rect_t af_region;
    version_t status_version;  // moved by camera_scan for every changed live-view field
    version_t image_version;   // moved by the device for every new frame
    buffer_t image;            // the last frame, JPEG bytes
  } liveview;
  struct {
    bool is_supported;
    bool is_enabled;
    bool is_pending;
    int64_t elapsed_time;
  } video;
  struct {
    bool is_supported;
    bool is_enabled;  // the camera is in bulb mode
    bool is_pending;
  } bulb;
  struct {
    bool is_supported;
    bool is_enabled;
    bool is_active;  // kept by the vendor layer; not carried in messages
  } mirrorlockup;
  struct {
    bool is_supported;
    camerashutterbuttonstate_t state;
  } shutterbutton;
  struct {
    bool is_supported;
    bool is_pending;
    int32_t position;
  } powerzoom;
  cameraproperty_t properties[CAMERA_NUM_PROPERTIES];
};

void camera_init(camera_t& c);
void camera_term(camera_t& c);
inline bool camera_is_connected(const camera_t& c) {
  return c.status == CAMERASTATUS_Ready || c.status == CAMERASTATUS_Busy || c.status == CAMERASTATUS_Error;
}
inline bool camera_is_lost(const camera_t& c) { return c.status == CAMERASTATUS_Lost; }

// Appends the camera to the Object being built: the selection and key, then
// the groups of the flags. False at the first field the builder refuses.
bool camera_add(camera_t& c, msgbuilder_t& b, uint32_t flags, uint32_t value_mask, uint32_t range_mask);
// Merges the fields present; the outputs say what changed. True when any flag
// was set; a null node is false and changes nothing.
bool camera_scan(camera_t& c, const msgdata_t* node, uint32_t& flags, uint32_t& value_mask, uint32_t& range_mask);

}  // namespace tl
