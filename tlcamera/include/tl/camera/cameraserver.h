// The camera server: the service of the camera thread.
//
// It owns the transport manager handle, drives every camera device's update
// cycle, answers the camera requests the grid sends to the camera thread's
// node and publishes what changed as CameraUpdated, PhotoUpdated and
// LiveviewUpdated events to the node's subscribers.
//
// One request may act on many cameras: it becomes one task whose count holds
// one unit for the request and one for every device task started on its
// behalf, and it is answered once, when the last unit is gone: an ack with an
// empty Object of the request's id, or a nack when any part failed. A Shoot
// that left out cameras (a download worker held them, or they were still
// busy with a shot: they did not fire) says so: its reply names them in
// CameraKeys, and it is a nack only when no camera fired (a requester that
// repeats a failed shot would fire the others twice); the log line of a
// failed Shoot gives the reason.
//
// The thread body: the owner makes the node and starts the thread, which
// runs init, run and term with that node; run returns after end-of-messages,
// having let the pending downloads complete (and those of the photos the
// devices announced meanwhile, a shot still being taken waited for within its
// capture watchdog, until none is left), published what they
// saved (and answered the requests they finished) while the devices were
// still open, closed the transport manager and dropped, with a Warning and
// without replies, the tasks still open. Requests that come after
// end-of-messages are refused.
#pragma once

#include <cstdint>

#include "tl/camera/trdevice.h"
#include "tl/camera/trmanager.h"
#include "tl/core/array.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/string.h"
#include "tl/core/task.h"

namespace tl {

// What a Shoot fired and left out, or the cameras another command failed
// on, kept until its reply, which names them.
struct cameraserverskipped_t {
  uint32_t task_id;
  uint32_t num_listed;  // the selection's cameras on this computer
  uint32_t num_fired;
  stringarray_t keys;  // those busy (downloading, or taking a photo): they did not fire; or those that failed
};

// A rename of a photo whose device a download worker holds, applied when the
// device is back.
struct cameraserverrename_t {
  trobject_t object;
  string_t name;        // the computed name
  string_t photo_name;  // with file, where its file was moved to (empty: not moved)
  filename_t file;
};

struct cameraserver_t {
  bool closing;  // past end-of-messages: requests are refused
  msgbuilder_t builder;
  tasktracker_t<msg_t> tasks;
  trmanager_t trmanager;
  array_t<cameraserverskipped_t> skipped;
  array_t<cameraserverrename_t> renames;
};

void cameraserver_init(cameraserver_t& server);
// No task may remain.
void cameraserver_term(cameraserver_t& server);
void cameraserver_run(cameraserver_t& server, msgnode_t& node);

// The steps of the run loop, for the tests.
void cameraserver_request(cameraserver_t& server, msgnode_t& node, const msg_t* request);
void cameraserver_update_camera(cameraserver_t& server, msgnode_t& node, trdevice_t& device);
// Applies the held-back renames whose devices are back (or gone).
void cameraserver_apply_renames(cameraserver_t& server);

}  // namespace tl
