// Observers of the grid.
//
// A client is a set of callbacks, each called on the grid's thread, in
// registration order, inside the operation that made the change. Every slot
// may stay empty; `user` comes first in every call.
#pragma once

#include <cstdint>

namespace tl {

struct gridbarcode_t;
struct gridcamera_t;
struct gridnode_t;
struct gridoptions_t;
struct gridphoto_t;
struct gridwarnings_t;
struct stringarray_t;

struct gridclient_t {
  void* user;
  void (*barcode_added)(void* user, gridbarcode_t* barcode);
  void (*camera_added)(void* user, gridcamera_t* camera);
  void (*photo_added)(void* user, gridphoto_t* photo);
  void (*node_added)(void* user, gridnode_t* node);
  void (*photo_taken)(void* user, gridphoto_t* photo);  // first linked to its camera
  void (*barcode_updated)(void* user, gridbarcode_t* barcode);
  void (*camera_updated)(void* user, gridcamera_t* camera, uint32_t flags);  // cameraupdateflag_t bits
  void (*photo_updated)(void* user, gridphoto_t* photo);
  void (*node_updated)(void* user, gridnode_t* node);
  void (*node_stats_updated)(void* user, gridnode_t* node);
  void (*options_updated)(void* user, const gridoptions_t& options);
  void (*db_updated)(void* user);  // at most once a minute
  void (*photo_saved)(void* user, gridphoto_t* photo);
  void (*warnings_updated)(void* user, const gridwarnings_t& warnings);
  void (*camera_groups_updated)(void* user);
  // A Shoot that came as a request (the External API, a script, another
  // computer) was answered: the keys of the cameras that did not fire (none
  // when all did) of the `num_selected` connected ones it covered.
  void (*request_shot_done)(void* user, const stringarray_t& not_fired, uint32_t num_selected);
  // A camera command of this computer's user (not a Shoot) failed on a
  // computer (its reply was a nack): the command's kind (a gridmsg_t) and
  // the keys of the cameras there it was for.
  void (*command_failed)(void* user, uint16_t msg_id, const stringarray_t& camera_keys);
};

// Zero-fills every slot.
void gridclient_init(gridclient_t& client);
void gridclient_term(gridclient_t& client);

}  // namespace tl
