// Grid camera records.
#include "tl/grid/gridcamera.h"

#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

namespace tl {

// Keeps a camera's grid-side state and applies incoming messages to it. A message first passes the
// refusal check, may then link the camera to a node, and updates either its metadata or its full
// state. Changes are announced through gridtask, and the camera's photos are linked again once it
// is Ready. The needs_relink flag carries that last step over from one message to a later one.
void gridcamera_init(gridcamera_t& c) {
  camera_init(c.camera);
  c.index = 0;
  c.node = nullptr;
  c.needs_relink = true;
  string_init(c.power_text);
  c.liveview_current = 0;
  version_init(c.decoded_version);
  version_init(c.requested_version);
  c.decoding = false;
  c.decode_result = 0;
  version_init(c.histogram_version);
  for (int i = 0; i < 2; ++i) {
    histogram_init(c.histograms[i]);
    image_init(c.images[i]);
    c.image_valid[i] = false;
    c.image_fit_width[i] = c.image_fit_height[i] = 0;
  }
  c.fit_width = c.fit_height = 0;
  array_init(c.photos);
}

void gridcamera_term(gridcamera_t& c) {
  camera_term(c.camera);
  string_term(c.power_text);
  version_term(c.decoded_version);
  version_term(c.requested_version);
  version_term(c.histogram_version);
  for (int i = 0; i < 2; ++i) {
    histogram_term(c.histograms[i]);
    image_term(c.images[i]);
  }
  array_term(c.photos);
}

bool gridcamera_is_connected(const gridcamera_t* camera) { return camera && camera_is_connected(camera->camera); }

bool gridcamera_is_lost(const gridcamera_t* camera) { return camera && camera_is_lost(camera->camera); }

// ---- [SECTION] Updates from messages ------------------------------------------------------------

bool gridcamera_link_photo(grid_t&, gridcamera_t* camera, gridphoto_t* photo) {
  if (!camera || !photo || photo->camera == camera) return false;
  // The old camera's list drops the photo before the pointer moves, so the photo is not left
  // listed under two cameras.
  if (photo->camera) array_remove_value(photo->camera->photos, photo);
  photo->camera = camera;
  array_append(camera->photos, photo);
  return true;
}

// Holds a network peer to its own node key: a message naming another key is refused and logged.
// Messages without a node key, or from a sender not on the network, pass.
bool gridcamera_refused(const gridnode_t& sender, const string_t& camera_key, const msgdata_t* data) {
  if (!sender.is_network || !data) return false;
  string_t key;
  string_init(key);
  const bool refused = msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, key) && !string_eq(key, sender.key);
  if (refused)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID camera %s from %s names node %s: refused",
               TL_LOG_TEXT(camera_key), TL_LOG_TEXT(sender.key), TL_LOG_TEXT(key));
  string_term(key);
  return refused;
}

void gridcamera_scan_msg(grid_t& grid, gridcamera_t* camera, gridnode_t& sender, const msgdata_t* data) {
  if (!camera || !data) return;
  const bool peer = sender.is_network;
  if (gridcamera_refused(sender, camera->camera.key, data)) return;
  bool linked = false;
  string_t key;
  string_init(key);
  const bool has_key = msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, key);
  if (has_key) {
    gridnode_t* owner = grid_find_node(grid, key, false);
    // Nobody takes a camera from this computer by message.
    if (owner && !(peer && camera->node == grid.local_node)) linked = gridnode_link_camera(*owner, camera);
  } else if (&sender == grid.local_node) {
    // Without a node key only the local node claims the camera; a peer's message leaves the link
    // as it is.
    linked = gridnode_link_camera(sender, camera);
  }
  string_term(key);

  uint32_t flags = 0, value_mask = 0, range_mask = 0;
  bool changed = false;
  // Tested after linking, so a peer that has just gained the camera gets the full scan from the
  // same message.
  if (peer && camera->node != &sender) {
    // What an honest peer says of others' cameras is their user metadata.
    if (camerametadatarecord_scan(camera->camera.metadata, data)) {
      flags = CAMERAUPDATEFLAG_Metadata;
      changed = true;
    }
  } else {
    changed = camera_scan(camera->camera, data, flags, value_mask, range_mask);
  }
  const camerastatus_t status = camera->camera.status;
  if (status == CAMERASTATUS_Absent || status == CAMERASTATUS_Lost) {
    // Makes the next Ready message with an owner walk the photos again, even if that message links
    // nothing.
    camera->needs_relink = true;
    if (camera->node && gridnode_unlink_camera(*camera->node, camera)) changed = true;
  }
  if (linked || changed) {
    camerapowerinfo_t power{camera->camera.power.source, camera->camera.power.level};
    // Refreshed before the update goes out, so the power text matches the state being announced.
    compute_powerinfo_description(camera->power_text, power);
    gridtask_camera_updated(grid, camera, flags, value_mask, range_mask, true);
  }
  if (camera->node && status == CAMERASTATUS_Ready && (linked || camera->needs_relink)) {
    camera->needs_relink = false;
    gridnode_t& owner = *camera->node;
    for (uint64_t i = 0; i < array_size(camera->photos); ++i) {
      gridphoto_t* photo = array_get(camera->photos, i);
      if (gridnode_link_photo(owner, photo)) gridtask_photo_updated(grid, photo, false);
      // Comes after gridnode_link_photo, so the node test sees the photo's owner as linking left
      // it.
      if (photo->photo.location == PHOTOLOCATION_Camera && photo->node == grid.local_node) gridtask_relink(grid, photo);
    }
  }
}

}  // namespace tl
