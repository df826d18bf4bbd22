// GRID messages on the core bus: building, answering and dispatch.
//
// Every GRID message the grid builds begins with the GRID header (the
// sender's NetworkAddress, NetworkEndpoint and NetworkMode) once this
// computer has a GRID address. Builders run with the grid's message builder
// locked by the caller, one message per lock; gridmsg_sendnack without a reply
// and gridmsg_send_reply lock it themselves.
//
// Dispatch. Each request received gets a task (task.h) that counts the
// handler's own hold plus one per request forwarded on its behalf; the
// handler releases its hold when done and each reply to a forwarded request
// releases one more, so the request is answered once, by the last of them: an
// ack, or a nack when any forwarded request was nacked. A reply counts, and
// reaches its reply handler, only when the bus matched it to a request the
// grid sent to the node it came from; any other reply (late, repeated, or a
// guess from a node the request never reached) is dropped. Handlers are
// looked up by message id in one table; a request without a handler is
// nacked.
//
// Everything here runs on the grid's thread. Peer fields are read with the
// checking readers only, so no byte of a peer's message raises an assertion.
//
// [SECTION] Handlers
// [SECTION] Building and answering
// [SECTION] Dispatch
// [SECTION] Selection encodings
// [SECTION] Data lists
// [SECTION] Messages
// [SECTION] Handlers of the table
#pragma once

#include <cstdint>

#include "tl/camera/gridfield.h"
#include "tl/core/array.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/task.h"

namespace tl {

struct grid_t;
struct gridnode_t;
struct gridcamera_t;
struct gridphoto_t;
struct gridcameraselection_t;
struct gridnodeselection_t;
struct gridphotoselection_t;

// ---- [SECTION] Handlers -------------------------------------------------------------------------
//
// A request handler acts (forwarding while the task is current adds to its
// count), clears the task's ok when it cannot, then takes its own 1 from the
// count and answers when that reaches 0. Dispatch discards the task after.

using gridrequestfn_t = void (*)(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task);
using grideventfn_t = void (*)(grid_t& grid, gridnode_t& node, const msg_t* event);
using gridreplyfn_t = void (*)(grid_t& grid, gridnode_t& node, const msg_t* reply);
// True when the data object was applied.
using griddatafn_t = bool (*)(grid_t& grid, gridnode_t& node, const msgdata_t* data);

// The handlers of one message id; null where it has none of that kind.
struct gridmsghandler_t {
  gridrequestfn_t request;
  grideventfn_t event;
  gridreplyfn_t reply;
};

constexpr unsigned GRIDMSG_NUM_IDS = GRIDMSG_Unknown - GRIDMSG_NetworkDiscovery;

struct gridhandlers_t {
  gridmsghandler_t msgs[GRIDMSG_NUM_IDS];  // by id - 2000
  griddatafn_t camera_data;                // CameraInfo
  griddatafn_t options_data;               // OptionsInfo
  griddatafn_t photo_data;                 // PhotoInfo
  griddatafn_t node_data;                  // NodeInfo
};

// The program's table; grid_init points the grid at it.
const gridhandlers_t& gridmsg_handlers();

// ---- [SECTION] Building and answering -----------------------------------------------------------

bool gridmsg_begin(grid_t& grid, msgbuilder_t& b, gridmsg_t id);
// Closes the root and sets the type; NetworkPing messages carry the
// TransportLayer flag.
bool gridmsg_end(grid_t& grid, msgbuilder_t& b, msgtype_t type, msg_t** out);
// From "grid" to the request's source; a null reply sends a bare header.
bool gridmsg_sendack(grid_t& grid, const msg_t* request, msg_t* reply);
// A null reply sends a GRID reply of the request's id holding only the header.
bool gridmsg_sendnack(grid_t& grid, const msg_t* request, msg_t* reply);
// Answers the task's originator once: an ack when the task is ok and the ack
// goes out, else a nack.
bool gridmsg_send_reply(grid_t& grid, task_t<msg_t>* task);

// ---- [SECTION] Dispatch -------------------------------------------------------------------------

// True when a handler took the message.
bool gridmsg_handle(grid_t& grid, gridnode_t& node, const msg_t* msg);
// A reply from no node of the grid that the bus paired with a request the
// grid sent (a nack injected for a detached node): counted against its task,
// a Shoot's as the detached node's silence. True when it was such a reply.
bool gridmsg_handle_detached_reply(grid_t& grid, const msg_t* msg);
// One data list (an Array of CameraInfo, OptionsInfo, PhotoInfo or NodeInfo
// Objects, the kind named by the Array's field id) or one such Object. True
// when anything was applied.
bool gridmsg_handle_data(grid_t& grid, gridnode_t& node, const msgdata_t* field);

// ---- [SECTION] Selection encodings --------------------------------------------------------------
//
// Writing: the mode's name, then CameraKey / NodeKey / PhotoKey (Single),
// CameraGroup (Group), CameraKeys / NodeKeys / PhotoKeys (Multiple), nothing
// more for All. None cannot be written: false, and the message is not built.
bool gridmsg_add_cameraselection(grid_t& grid, msgbuilder_t& b, const gridcameraselection_t& sel);
bool gridmsg_add_nodeselection(grid_t& grid, msgbuilder_t& b, const gridnodeselection_t& sel);
bool gridmsg_add_photoselection(grid_t& grid, msgbuilder_t& b, const gridphotoselection_t& sel);

// Reading into a cleared selection; records are found by key and made when
// `create` is set; unknown keys are skipped. True when the selection is
// usable. A node selection without its mode field reads as Single.
bool gridmsg_get_cameraselection(grid_t& grid, const msgdata_t* data, gridcameraselection_t& sel, bool create);
bool gridmsg_get_nodeselection(grid_t& grid, const msgdata_t* data, gridnodeselection_t& sel, bool create);
bool gridmsg_get_photoselection(grid_t& grid, const msgdata_t* data, gridphotoselection_t& sel, bool create);

// ---- [SECTION] Data lists -----------------------------------------------------------------------
//
// One Object each: the node fields (short form: selection, key, endpoint,
// mode; full: name, version, liveview consumer, and for the local node its
// clock, up time, platform, disk and memory figures).
bool gridmsg_add_node_fields(grid_t& grid, msgbuilder_t& b, const gridnode_t& node, bool full);
bool gridmsg_add_NodeInfo(grid_t& grid, msgbuilder_t& b, const gridnode_t& node, bool full);
bool gridmsg_add_CameraInfo(grid_t& grid, msgbuilder_t& b, gridcamera_t& camera, uint32_t flags);
bool gridmsg_add_PhotoInfo(grid_t& grid, msgbuilder_t& b, const gridphoto_t& photo);

// ---- [SECTION] Messages -------------------------------------------------------------------------
//
// Builders of single GRID messages, with the grid's builder locked: true with
// the message in *out.

// Shoot: the header, the camera selection, BulbTimer, PhotoOrigin.
bool gridmsg_build_request_Shoot(grid_t& grid, msgbuilder_t& b, msg_t** out, const gridcameraselection_t& sel,
                                 int64_t bulb_interval, const string_t& origin);
// GetCamera's answer: a CameraInfo list of every camera of the list that is
// not Absent, each with every group, value and range.
bool gridmsg_build_reply_GetCamera(grid_t& grid, msgbuilder_t& b, msg_t** out, const array_t<gridcamera_t*>& cameras);

// The most of this computer's log a TransferLog answer carries: its end.
constexpr uint64_t GRIDMSG_LOG_MAX_BYTES = 8388608;

// ---- [SECTION] Handlers of the table ------------------------------------------------------------

void gridmsg_handle_request_Shoot(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task);
// The cameras a Shoot sent now covers: the connected ones it reaches, each
// with its node, and those it cannot (Lost, or their computer away), which
// go into `missed` too, with a null node. A request from a peer covers this
// computer's cameras only: the peer sends to the others itself.
void gridshot_cover(grid_t& grid, const gridcameraselection_t& sel, stringarray_t& selected,
                    array_t<gridnode_t*>& nodes, stringarray_t& missed);
// How many of the cameras a shot's reply named did not fire for want of
// reaching them (not connected, or their computer away), not as busy;
// keys of no known camera are not counted.
uint32_t gridshot_count_unreached(grid_t& grid, const stringarray_t& keys);
// Takes the cameras that did not fire from a reply (CameraKeys): into the
// received request it answers, and into the last shot of this computer's
// user when it answers one of that shot's requests. A nack that only says
// none of the sender's selected cameras fired does not fail the request.
void gridmsg_handle_reply_Shoot(grid_t& grid, gridnode_t& node, const msg_t* reply);
// A Shoot the transport would not take for `node` (its connection gone):
// that part has ended before it began, and the node's cameras of the shot
// are named as not fired, as for a peer that never answered.
void gridshot_not_sent(grid_t& grid, gridnode_t& node);
// The reply body of a received Shoot: CameraKeys when cameras did not fire
// (none_fired true when no camera did: the reply is then a nack).
bool gridmsg_add_shoot_reply(grid_t& grid, msgbuilder_t& b, const task_t<msg_t>* task, bool& none_fired);
// After the reply of a received Shoot: what it left out is logged and told
// to the clients (request_shot_done), and the task's record is let go.
void gridmsg_end_shoot_reply(grid_t& grid, const task_t<msg_t>* task);
void gridmsg_handle_request_NetworkPing(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task);
void gridmsg_handle_reply_NetworkPing(grid_t& grid, gridnode_t& node, const msg_t* reply);
// A network node always gets the peer form, whatever it asks for.
void gridmsg_handle_request_Synchronise(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task);
void gridmsg_handle_reply_Synchronise(grid_t& grid, gridnode_t& node, const msg_t* reply);
bool gridmsg_build_reply_Synchronise(grid_t& grid, msgbuilder_t& b, msg_t** out, gridnode_t& node, bool local);
void gridmsg_handle_event_CameraUpdated(grid_t& grid, gridnode_t& node, const msg_t* event);
void gridmsg_handle_event_PhotoUpdated(grid_t& grid, gridnode_t& node, const msg_t* event);
void gridmsg_handle_event_NodeUpdated(grid_t& grid, gridnode_t& node, const msg_t* event);
void gridmsg_handle_event_RelayCustomText(grid_t& grid, gridnode_t& node, const msg_t* event);
void gridmsg_handle_event_OptionsUpdated(grid_t& grid, gridnode_t& node, const msg_t* event);
bool gridmsg_handle_data_CameraInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data);
bool gridmsg_handle_data_PhotoInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data);
// Entries naming this computer or an in-process node are skipped when a
// peer sends them.
bool gridmsg_handle_data_NodeInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data);
// A peer's options are taken only from a Master, and never change this
// computer's folders or name.
bool gridmsg_handle_data_OptionsInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data);

// A request without data, or whose selection or required fields do not read,
// is nacked and changes nothing; a name that is not one of its enumeration's
// is acked and changes nothing (a focus step travels on as Unknown).
#define TL_GRIDMSG_REQUEST_HANDLER_(name) \
  void gridmsg_handle_request_##name(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task);
TL_GRIDMSG_REQUEST_HANDLER_(Connect)
TL_GRIDMSG_REQUEST_HANDLER_(Disconnect)
TL_GRIDMSG_REQUEST_HANDLER_(Autofocus)
TL_GRIDMSG_REQUEST_HANDLER_(Identify)
TL_GRIDMSG_REQUEST_HANDLER_(Format)
TL_GRIDMSG_REQUEST_HANDLER_(CheckClocks)
TL_GRIDMSG_REQUEST_HANDLER_(EnableLiveview)
TL_GRIDMSG_REQUEST_HANDLER_(EnableLiveviewZoom)
TL_GRIDMSG_REQUEST_HANDLER_(EnableLiveviewDOF)
TL_GRIDMSG_REQUEST_HANDLER_(EnableVideo)
TL_GRIDMSG_REQUEST_HANDLER_(LiveviewFocus)
TL_GRIDMSG_REQUEST_HANDLER_(LiveviewPosition)
TL_GRIDMSG_REQUEST_HANDLER_(LiveviewFPS)
TL_GRIDMSG_REQUEST_HANDLER_(SetProperty)
TL_GRIDMSG_REQUEST_HANDLER_(IncrementProperty)
TL_GRIDMSG_REQUEST_HANDLER_(SyncClocks)
TL_GRIDMSG_REQUEST_HANDLER_(SetShutterButton)
TL_GRIDMSG_REQUEST_HANDLER_(PowerZoomPosition)
TL_GRIDMSG_REQUEST_HANDLER_(PowerZoomDirection)
TL_GRIDMSG_REQUEST_HANDLER_(RenameCamera)
// A Group selection's request carries CameraGroup twice: the new name is the second.
TL_GRIDMSG_REQUEST_HANDLER_(SetCameraGroup)
TL_GRIDMSG_REQUEST_HANDLER_(SetCameraOrientation)
TL_GRIDMSG_REQUEST_HANDLER_(SetCameraTriggerIndex)
TL_GRIDMSG_REQUEST_HANDLER_(Download)
TL_GRIDMSG_REQUEST_HANDLER_(Reshoot)
TL_GRIDMSG_REQUEST_HANDLER_(Delete)
// The owner's answer to a Delete of its photos sent from here takes them
// from the list; a nack made here in its name leaves them listed.
void gridmsg_handle_reply_Delete(grid_t& grid, gridnode_t& node, const msg_t* reply);
// The same for an answer whose node is not known any more (null).
void gridfilework_delete_answered(grid_t& grid, const gridnode_t* node, const msg_t* reply);
TL_GRIDMSG_REQUEST_HANDLER_(Transfer)
TL_GRIDMSG_REQUEST_HANDLER_(RenamePhoto)
TL_GRIDMSG_REQUEST_HANDLER_(RelinkPhoto)
// From a network node only when that node is Master, and never its folders or name.
TL_GRIDMSG_REQUEST_HANDLER_(SetOptions)
TL_GRIDMSG_REQUEST_HANDLER_(SetSequenceNum)
TL_GRIDMSG_REQUEST_HANDLER_(SetBatchNum)
TL_GRIDMSG_REQUEST_HANDLER_(SyncBatchNum)
TL_GRIDMSG_REQUEST_HANDLER_(DetectCameras)
// A network node may not rename this computer.
TL_GRIDMSG_REQUEST_HANDLER_(RenameNode)
TL_GRIDMSG_REQUEST_HANDLER_(RemoveNode)
TL_GRIDMSG_REQUEST_HANDLER_(CleanNode)
TL_GRIDMSG_REQUEST_HANDLER_(SetNetworkMode)
TL_GRIDMSG_REQUEST_HANDLER_(GetCamera)
// Answered with the log's last GRIDMSG_LOG_MAX_BYTES when the selection holds
// this computer, else acked without body.
TL_GRIDMSG_REQUEST_HANDLER_(TransferLog)
#undef TL_GRIDMSG_REQUEST_HANDLER_
// Saved in the data folder only when the reply names the node it came from.
void gridmsg_handle_reply_TransferLog(grid_t& grid, gridnode_t& node, const msg_t* reply);
void gridmsg_handle_event_LiveviewUpdated(grid_t& grid, gridnode_t& node, const msg_t* event);

}  // namespace tl
