// The table of GRID message handlers: one entry per message id, and the
// handlers of the four data kinds. Each message's handlers live next to its
// builders in the file of its family (camera.cpp, photo.cpp, node.cpp, ...)
// or in a file of its own (shoot.cpp, synchronise.cpp, ...); a message
// without an entry here is nacked as a request and ignored as an event or
// reply.
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

namespace {

// Turns a message id into its index in msgs, counted from GRIDMSG_NetworkDiscovery, which has
// index 0; the id after it has index 1. The subtraction is unsigned, so an id below
// NetworkDiscovery would wrap to a huge index: only ids from there up may be passed.
constexpr unsigned at(gridmsg_t id) { return unsigned(id) - unsigned(GRIDMSG_NetworkDiscovery); }

// Fills the table by name rather than by position, so the lines may stand in any order and a new
// message needs only its own line. Each line writes one member of one slot.
gridhandlers_t make_handlers() {
  // The empty braces zero the table, so a handler that is not assigned below stays null instead of
  // holding garbage.
  gridhandlers_t table{};
  // Shoot needs both sides: the request handler opens a record of the shot in grid.shot_keys, and
  // the reply handler merges into it the cameras that peers name as not fired.
  table.msgs[at(GRIDMSG_Shoot)].request = gridmsg_handle_request_Shoot;
  table.msgs[at(GRIDMSG_Shoot)].reply = gridmsg_handle_reply_Shoot;
  // Only the reply side of Delete; its request side is set further down, among the photo requests,
  // in the same slot.
  table.msgs[at(GRIDMSG_Delete)].reply = gridmsg_handle_reply_Delete;
  // The request handler sends the asker's timestamp back unchanged and the reply handler subtracts
  // it from the asker's clock, so both ends must use the same unit. A stamp of 1000000 read back
  // at 1004500 microseconds gives a ping_ms of 4.
  table.msgs[at(GRIDMSG_NetworkPing)].request = gridmsg_handle_request_NetworkPing;
  table.msgs[at(GRIDMSG_NetworkPing)].reply = gridmsg_handle_reply_NetworkPing;
  table.msgs[at(GRIDMSG_Synchronise)].request = gridmsg_handle_request_Synchronise;
  table.msgs[at(GRIDMSG_Synchronise)].reply = gridmsg_handle_reply_Synchronise;
  table.msgs[at(GRIDMSG_TransferPhoto)].request = gridmsg_handle_request_TransferPhoto;
  table.msgs[at(GRIDMSG_TransferPhoto)].reply = gridmsg_handle_reply_TransferPhoto;
  // Event handlers are given no task, so they have no hold to release and no reply to send.
  table.msgs[at(GRIDMSG_CameraUpdated)].event = gridmsg_handle_event_CameraUpdated;
  table.msgs[at(GRIDMSG_PhotoUpdated)].event = gridmsg_handle_event_PhotoUpdated;
  table.msgs[at(GRIDMSG_NodeUpdated)].event = gridmsg_handle_event_NodeUpdated;
  table.msgs[at(GRIDMSG_RelayCustomText)].event = gridmsg_handle_event_RelayCustomText;
  table.msgs[at(GRIDMSG_OptionsUpdated)].event = gridmsg_handle_event_OptionsUpdated;
  // From here to GetCamera only request handlers are set. Each gets a task on which it has a hold,
  // and must release that hold on failure too, or the asker is left without an answer.
  table.msgs[at(GRIDMSG_Connect)].request = gridmsg_handle_request_Connect;
  table.msgs[at(GRIDMSG_Disconnect)].request = gridmsg_handle_request_Disconnect;
  table.msgs[at(GRIDMSG_Autofocus)].request = gridmsg_handle_request_Autofocus;
  table.msgs[at(GRIDMSG_Identify)].request = gridmsg_handle_request_Identify;
  table.msgs[at(GRIDMSG_Format)].request = gridmsg_handle_request_Format;
  table.msgs[at(GRIDMSG_CheckClocks)].request = gridmsg_handle_request_CheckClocks;
  table.msgs[at(GRIDMSG_EnableLiveview)].request = gridmsg_handle_request_EnableLiveview;
  table.msgs[at(GRIDMSG_EnableLiveviewZoom)].request = gridmsg_handle_request_EnableLiveviewZoom;
  table.msgs[at(GRIDMSG_EnableLiveviewDOF)].request = gridmsg_handle_request_EnableLiveviewDOF;
  table.msgs[at(GRIDMSG_EnableVideo)].request = gridmsg_handle_request_EnableVideo;
  table.msgs[at(GRIDMSG_LiveviewFocus)].request = gridmsg_handle_request_LiveviewFocus;
  table.msgs[at(GRIDMSG_LiveviewPosition)].request = gridmsg_handle_request_LiveviewPosition;
  table.msgs[at(GRIDMSG_LiveviewFPS)].request = gridmsg_handle_request_LiveviewFPS;
  table.msgs[at(GRIDMSG_SetProperty)].request = gridmsg_handle_request_SetProperty;
  table.msgs[at(GRIDMSG_IncrementProperty)].request = gridmsg_handle_request_IncrementProperty;
  table.msgs[at(GRIDMSG_SyncClocks)].request = gridmsg_handle_request_SyncClocks;
  table.msgs[at(GRIDMSG_SetShutterButton)].request = gridmsg_handle_request_SetShutterButton;
  table.msgs[at(GRIDMSG_PowerZoomPosition)].request = gridmsg_handle_request_PowerZoomPosition;
  table.msgs[at(GRIDMSG_PowerZoomDirection)].request = gridmsg_handle_request_PowerZoomDirection;
  table.msgs[at(GRIDMSG_RenameCamera)].request = gridmsg_handle_request_RenameCamera;
  table.msgs[at(GRIDMSG_SetCameraGroup)].request = gridmsg_handle_request_SetCameraGroup;
  table.msgs[at(GRIDMSG_SetCameraOrientation)].request = gridmsg_handle_request_SetCameraOrientation;
  table.msgs[at(GRIDMSG_SetCameraTriggerIndex)].request = gridmsg_handle_request_SetCameraTriggerIndex;
  table.msgs[at(GRIDMSG_Download)].request = gridmsg_handle_request_Download;
  table.msgs[at(GRIDMSG_Reshoot)].request = gridmsg_handle_request_Reshoot;
  table.msgs[at(GRIDMSG_Delete)].request = gridmsg_handle_request_Delete;
  table.msgs[at(GRIDMSG_Transfer)].request = gridmsg_handle_request_Transfer;
  table.msgs[at(GRIDMSG_RenamePhoto)].request = gridmsg_handle_request_RenamePhoto;
  table.msgs[at(GRIDMSG_RelinkPhoto)].request = gridmsg_handle_request_RelinkPhoto;
  table.msgs[at(GRIDMSG_SetOptions)].request = gridmsg_handle_request_SetOptions;
  table.msgs[at(GRIDMSG_SetSequenceNum)].request = gridmsg_handle_request_SetSequenceNum;
  table.msgs[at(GRIDMSG_SetBatchNum)].request = gridmsg_handle_request_SetBatchNum;
  table.msgs[at(GRIDMSG_SyncBatchNum)].request = gridmsg_handle_request_SyncBatchNum;
  table.msgs[at(GRIDMSG_DetectCameras)].request = gridmsg_handle_request_DetectCameras;
  table.msgs[at(GRIDMSG_RenameNode)].request = gridmsg_handle_request_RenameNode;
  table.msgs[at(GRIDMSG_RemoveNode)].request = gridmsg_handle_request_RemoveNode;
  table.msgs[at(GRIDMSG_CleanNode)].request = gridmsg_handle_request_CleanNode;
  table.msgs[at(GRIDMSG_SetNetworkMode)].request = gridmsg_handle_request_SetNetworkMode;
  table.msgs[at(GRIDMSG_GetCamera)].request = gridmsg_handle_request_GetCamera;
  table.msgs[at(GRIDMSG_TransferLog)].request = gridmsg_handle_request_TransferLog;
  table.msgs[at(GRIDMSG_TransferLog)].reply = gridmsg_handle_reply_TransferLog;
  table.msgs[at(GRIDMSG_LiveviewUpdated)].event = gridmsg_handle_event_LiveviewUpdated;
  // These four stand beside msgs, one for each kind of record instead of one for each message id,
  // so at() plays no part in finding them.
  table.camera_data = gridmsg_handle_data_CameraInfo;
  table.photo_data = gridmsg_handle_data_PhotoInfo;
  table.node_data = gridmsg_handle_data_NodeInfo;
  table.options_data = gridmsg_handle_data_OptionsInfo;
  return table;
}

// Built once during static initialisation and constant from then on. The initialisers of other
// source files may run earlier, so they must not count on the table being filled.
const gridhandlers_t k_handlers = make_handlers();

}  // namespace

// Gives out the table itself, not a copy; it lives as long as the program, so a caller may keep
// the reference.
const gridhandlers_t& gridmsg_handlers() { return k_handlers; }

}  // namespace tl
