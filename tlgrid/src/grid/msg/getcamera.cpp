// GetCamera: the full records of the selected cameras, answered by this
// computer alone from its model.
#include "handler.h"
#include "tl/camera/camerafield.h"

namespace tl {

bool gridmsg_build_reply_GetCamera(grid_t& grid, msgbuilder_t& b, msg_t** out, const array_t<gridcamera_t*>& cameras) {
  if (!gridmsg_begin(grid, b, GRIDMSG_GetCamera) || !msgbuilder_begin(b, CAMERAFIELD_CameraInfo, MSGDATATYPE_Array))
    return false;
  // Absent cameras are skipped without failing the reply: three selected cameras with one Absent
  // give two records, and none left gives an empty array.
  for (gridcamera_t* c : cameras)
    if (c->camera.status != CAMERASTATUS_Absent && !gridmsg_add_CameraInfo(grid, b, *c, CAMERAUPDATEFLAG_All))
      return false;
  return msgbuilder_end(b, nullptr) && gridmsg_end(grid, b, MSGTYPE_Reply, out);
}

void gridmsg_handle_request_GetCamera(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  // A selection that does not read only clears ok, because the hold still has to be released below
  // before anything is answered.
  if (!gridhandler::camera_selection(grid, request)) task->ok = false;
  if (!task_decr(task, true)) return;
  if (!task_result(task)) {
    gridmsg_send_reply(grid, task);
    return;
  }
  const msg_t header = task_obj(task);
  grid_computelist(grid, grid.camera_selection, grid.camera_list);
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  const bool sent =
      gridmsg_build_reply_GetCamera(grid, b, &reply, grid.camera_list) && gridmsg_sendack(grid, &header, reply);
  // The reply comes from this builder, so the lock is held until gridmsg_sendack has returned.
  msgbuilder_unlock(b);
  // A failed build or send still answers the asker, with a nack that has no body.
  if (!sent) gridmsg_sendnack(grid, &header, nullptr);
}

}  // namespace tl
