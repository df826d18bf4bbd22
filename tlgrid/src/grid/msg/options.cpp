// The options and numbering requests: SetOptions, the sequence and batch
// numbers, camera detection.
#include "handler.h"
#include "tl/camera/camerafield.h"
#include "tl/core/log.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

namespace tl {

using gridhandler::finish;

// A peer's options are the shared ones of the Master; this computer's
// folders and name are never taken from a peer.
void gridmsg_handle_request_SetOptions(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  bool acted = data != nullptr;
  if (acted && node.is_network && node.network_mode != GRIDNETWORKMODE_Master) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID options from %s refused: the sender is %s, not Master",
               TL_LOG_TEXT(node.key), string_cstr(gridnetworkmode_to_str(node.network_mode)));
    acted = false;
  }
  if (acted && gridhandler::take_options(grid, node, data)) gridtask_set_options(grid, true);
  // A photo folder named by this computer's own client is the user's pick,
  // the one in use included.
  if (acted && !node.is_network && msgdata_find(data, nullptr, CAMERAFIELD_DownloadPath) &&
      string_not_empty(grid.options.camera.download_path))
    grid_pick_photo_folder(grid, grid.options.camera.download_path);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SetSequenceNum(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  unsigned number = 0;
  const bool acted = data && msgdata_get(data, nullptr, CAMERAFIELD_PhotoSequenceNum, number);
  if (acted) gridtask_set_sequence_num(grid, number);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SetBatchNum(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  unsigned number = 0;
  const bool acted = data && msgdata_get(data, nullptr, CAMERAFIELD_PhotoBatchNum, number);
  if (acted) gridtask_set_batch_num(grid, number);
  finish(grid, task, acted);
}

void gridmsg_handle_request_SyncBatchNum(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const bool acted = msg_data(request) != nullptr;
  if (acted) gridtask_sync_batch_num(grid);
  finish(grid, task, acted);
}

void gridmsg_handle_request_DetectCameras(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const bool acted = msg_data(request) != nullptr;
  if (acted) gridtask_detect_cameras(grid);
  finish(grid, task, acted);
}

}  // namespace tl
