// The camera requests: connecting, firing helpers, live view, properties,
// clocks, the shutter button, power zoom and renaming. Each reads the camera
// selection and its own fields, then fans the request out to the nodes that
// own the cameras.
#include "handler.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/grid/gridtask.h"

namespace tl {

using gridhandler::camera_selection;
using gridhandler::finish;
using gridhandler::get_enum;

namespace {

// The handlers whose request holds the selection alone.
void plain(grid_t& grid, const msg_t* request, task_t<msg_t>* task, void (*op)(grid_t&, const gridcameraselection_t&)) {
  // The returned pointer serves only as a yes or no here, since no further field is read. The
  // operation takes its cameras from grid.camera_selection, so it must not run unless this call
  // succeeded.
  const bool acted = camera_selection(grid, request) != nullptr;
  if (acted) op(grid, grid.camera_selection);
  // Reached whether or not the operation ran, so the task is handed to finish on both paths, with
  // the flag telling which one was taken.
  finish(grid, task, acted);
}

// The Enable switch first, then the selection.
void enable(grid_t& grid, const msg_t* request, task_t<msg_t>* task,
            void (*op)(grid_t&, const gridcameraselection_t&, bool)) {
  const msgdata_t* data = msg_data(request);
  bool on = false;
  // The order matters: the && chain stops at the first failure, so a request without a readable
  // Enable field never gets as far as camera_selection. The flag says that the request could be
  // read, not that the switch is on: Enable = false still calls the operation, with on = false.
  const bool acted = data && msgdata_get(data, nullptr, GRIDFIELD_Enable, on) && camera_selection(grid, request);
  if (acted) op(grid, grid.camera_selection, on);
  finish(grid, task, acted);
}

}  // namespace

// The node parameter is unnamed in every handler here: what happens depends on the grid and the
// request, not on which node is passed in.
void gridmsg_handle_request_Connect(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_connect);
}
void gridmsg_handle_request_Disconnect(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_disconnect);
}
void gridmsg_handle_request_Autofocus(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_autofocus);
}
void gridmsg_handle_request_Identify(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_identify);
}
// Takes the same path as the harmless requests: a readable selection is all that is needed before
// gridtask_format is called, and no confirming field is looked for.
void gridmsg_handle_request_Format(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_format);
}
void gridmsg_handle_request_CheckClocks(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_check_clocks);
}

void gridmsg_handle_request_EnableLiveview(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  enable(grid, request, task, gridtask_enable_liveview);
}
void gridmsg_handle_request_EnableLiveviewZoom(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  enable(grid, request, task, gridtask_enable_liveview_zoom);
}
void gridmsg_handle_request_EnableLiveviewDOF(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  enable(grid, request, task, gridtask_enable_liveview_dof);
}
void gridmsg_handle_request_EnableVideo(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  enable(grid, request, task, gridtask_enable_video);
}

// An unknown step still travels, as Unknown: the camera thread decides.
void gridmsg_handle_request_LiveviewFocus(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  cameraliveviewfocus_t step = CAMERALIVEVIEWFOCUS_Unknown;
  // Only the result of get_enum counts. Unlike the property, shutter button and power zoom
  // direction handlers, no validity test stands between the parsed value and the task.
  const bool acted = data && get_enum(data, CAMERAFIELD_CameraLiveviewFocusStep, cameraliveviewfocus_from_str, step);
  if (acted) gridtask_liveview_focus(grid, grid.camera_selection, step);
  finish(grid, task, acted);
}

void gridmsg_handle_request_LiveviewPosition(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  int x = 0, y = 0;
  // Both coordinates are required. With X = 120 and no Y the chain ends false, no position is
  // sent, and the initial zeros never pass for a real point.
  const bool acted = data && msgdata_get(data, nullptr, CAMERAFIELD_CameraLiveviewPositionX, x) &&
                     msgdata_get(data, nullptr, CAMERAFIELD_CameraLiveviewPositionY, y);
  if (acted) gridtask_liveview_position(grid, grid.camera_selection, x, y);
  finish(grid, task, acted);
}

// Either rate alone is enough; the missing one is not forwarded.
void gridmsg_handle_request_LiveviewFPS(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  int fps = -1, video_fps = -1;
  bool acted = false;
  if (data) {
    // The two reads are separate statements, not one || expression, because a successful first
    // read would otherwise skip the second and lose the video rate.
    const bool has_fps = msgdata_get(data, nullptr, CAMERAFIELD_CameraLiveviewFPS, fps);
    const bool has_video = msgdata_get(data, nullptr, CAMERAFIELD_CameraLiveviewVideoFPS, video_fps);
    // Puts the marker for "not given" back after a failed read, so the result does not depend on
    // what the read left in the variable. A request with only a video rate of 25 ends as fps = -1,
    // video_fps = 25 and is forwarded; with neither rate, nothing is.
    if (!has_fps) fps = -1;
    if (!has_video) video_fps = -1;
    acted = has_fps || has_video;
  }
  if (acted) gridtask_liveview_fps(grid, grid.camera_selection, fps, video_fps);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SetProperty(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  camerapropertytype_t type = CAMERAPROPERTYTYPE_Unknown;
  string_t value;
  // The string is initialized before the chain that may skip filling it, and there is no early
  // return, so string_term below is reached on every path.
  string_init(value);
  const bool acted = data && get_enum(data, CAMERAFIELD_CameraPropertyType, camerapropertytype_from_str, type) &&
                     msgdata_getref(data, nullptr, CAMERAFIELD_CameraPropertyValue, value);
  // A type that is read but not valid sends no task, yet the flag stays true and finish is told
  // the same as for a property that was set.
  if (acted && camerapropertytype_is_valid(type)) gridtask_set_property(grid, grid.camera_selection, type, value);
  // Released only after the task call, which still uses the value.
  string_term(value);
  finish(grid, task, acted);
}

void gridmsg_handle_request_IncrementProperty(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  camerapropertytype_t type = CAMERAPROPERTYTYPE_Unknown;
  int step = 0;
  const bool acted = data && get_enum(data, CAMERAFIELD_CameraPropertyType, camerapropertytype_from_str, type) &&
                     msgdata_get(data, nullptr, CAMERAFIELD_CameraPropertyStep, step);
  // The step goes on as read: its sign and size are not checked here, and 0 is forwarded too.
  if (acted && camerapropertytype_is_valid(type)) gridtask_increment_property(grid, grid.camera_selection, type, step);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SyncClocks(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  long long offset = 0;
  // A missing offset is not taken as 0: the request is then not acted on. An offset of 0 that was
  // sent is forwarded like any other.
  const bool acted = data && msgdata_get(data, nullptr, CAMERAFIELD_CameraDateTimeOffset, offset);
  if (acted) gridtask_sync_clocks(grid, grid.camera_selection, offset);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SetShutterButton(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  camerashutterbuttonstate_t state = CAMERASHUTTERBUTTONSTATE_Unknown;
  const bool acted = data && get_enum(data, CAMERAFIELD_CameraShutterButton, camerashutterbuttonstate_from_str, state);
  // Reading and validity are judged apart: a state that is read but not valid presses nothing,
  // while finish still gets true.
  if (acted && camerashutterbuttonstate_is_valid(state)) gridtask_shutterbutton(grid, grid.camera_selection, state);
  finish(grid, task, acted);
}

void gridmsg_handle_request_PowerZoomPosition(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  int position = 0;
  // No range is applied to the position here; the number is forwarded as read.
  const bool acted = data && msgdata_get(data, nullptr, CAMERAFIELD_CameraPowerZoomPosition, position);
  if (acted) gridtask_powerzoom_position(grid, grid.camera_selection, position);
  finish(grid, task, acted);
}

void gridmsg_handle_request_PowerZoomDirection(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  camerapowerzoomdirection_t direction = CAMERAPOWERZOOMDIRECTION_Unknown;
  const bool acted =
      data && get_enum(data, CAMERAFIELD_CameraPowerZoomDirection, camerapowerzoomdirection_from_str, direction);
  // As with the shutter button, an invalid direction moves nothing but still counts as acted on.
  if (acted && camerapowerzoomdirection_is_valid(direction))
    gridtask_powerzoom_direction(grid, grid.camera_selection, direction);
  finish(grid, task, acted);
}

void gridmsg_handle_request_RenameCamera(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = camera_selection(grid, request);
  string_t name;
  string_init(name);
  // One name fits one camera, so the selection must be in Single mode and its camera pointer set.
  // Both are tested before the name is read, and camera_selection has to come first because it
  // decides whether the selection may be used at all.
  const bool acted = data && grid.camera_selection.mode == CAMERASELECTION_Single && grid.camera_selection.camera &&
                     msgdata_getref(data, nullptr, CAMERAFIELD_CameraName, name);
  // Takes the camera itself, not the selection as the other tasks do, which is why the null test
  // above is needed.
  if (acted) gridtask_rename_camera(grid, grid.camera_selection.camera, name);
  string_term(name);
  finish(grid, task, acted);
}

}  // namespace tl
