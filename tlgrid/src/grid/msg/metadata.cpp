// The camera metadata requests: group, orientation and trigger index, kept
// by every computer for every camera, so each is carried out here and sent
// on to every node.
#include "handler.h"
#include "tl/camera/camerafield.h"
#include "tl/grid/gridtask.h"

namespace tl {

using gridhandler::camera_selection;
using gridhandler::finish;
using gridhandler::get_enum;

// A Group selection writes CameraGroup itself, so the request then carries
// the field twice: the selected group first, the new name second.
void gridmsg_handle_request_SetCameraGroup(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  string_t group;
  string_init(group);
  bool acted = false;
  if (data) {
    const msgdata_t* cursor = nullptr;
    if (grid.camera_selection.mode == CAMERASELECTION_Group)
      cursor = msgdata_find(data, nullptr, CAMERAFIELD_CameraGroup);
    // The cursor's search wraps to the front, but never onto the cursor itself.
    acted = (grid.camera_selection.mode != CAMERASELECTION_Group || cursor) &&
            msgdata_getref(data, cursor ? &cursor : nullptr, CAMERAFIELD_CameraGroup, group);
  }
  if (acted) gridtask_set_camera_group(grid, grid.camera_selection, group);
  string_term(group);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SetCameraOrientation(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  orientation_t orientation = ORIENTATION_Unknown;
  const bool acted = data && get_enum(data, CAMERAFIELD_CameraOrientation, orientation_from_str, orientation);
  if (acted && orientation_is_valid(orientation))
    gridtask_set_camera_orientation(grid, grid.camera_selection, orientation);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SetCameraTriggerIndex(grid_t& grid, gridnode_t&, const msg_t* request,
                                                  task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  unsigned index = 0;
  const bool acted = data && msgdata_get(data, nullptr, CAMERAFIELD_CameraTriggerIndex, index);
  if (acted) gridtask_set_camera_trigger_index(grid, grid.camera_selection, index);
  finish(grid, task, acted);
}

}  // namespace tl
