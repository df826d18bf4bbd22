// GRID messages: building and answering, dispatch, data lists and the
// selection encodings.
//
// [SECTION] Building and answering
// [SECTION] Dispatch
// [SECTION] Data lists
// [SECTION] Selection encodings
// [SECTION] Node, camera and photo records
#include "tl/grid/gridmsg.h"

#include <cstring>

#include "tl/camera/camerafield.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/time.h"
#include "tl/grid/grid.h"

namespace tl {

// ---- [SECTION] Building and answering -----------------------------------------------------------

bool gridmsg_begin(grid_t& grid, msgbuilder_t& b, gridmsg_t id) {
  // From here on a false return leaves the object begun and not ended, so the caller must skip
  // gridmsg_end and give the message up. The callers here do so by chaining the calls with &&.
  if (!msgbuilder_begin(b, uint16_t(id), MSGDATATYPE_Object)) return false;
  // Without a local address the header is left empty and the message still goes on. The three
  // network fields are added together or not at all, and an address requires an endpoint beside
  // it.
  if (string_is_empty(grid.local_address)) return true;
  TL_ASSERT_MSG(string_not_empty(grid.local_endpoint), "string_not_empty(grid.local_endpoint)");
  return msgbuilder_add(b, GRIDFIELD_NetworkAddress, grid.local_address) &&
         msgbuilder_add(b, GRIDFIELD_NetworkEndpoint, grid.local_endpoint) &&
         msgbuilder_add(b, GRIDFIELD_NetworkMode, gridnetworkmode_to_str(grid.options.network_mode));
}

// Closes what gridmsg_begin opened. The type is set only here, since begin takes just the id, so
// one way of building serves events, requests and replies alike.
bool gridmsg_end(grid_t&, msgbuilder_t& b, msgtype_t type, msg_t** out) {
  if (!TL_ASSERT_MSG(out != nullptr, "out != nullptr")) return false;
  // A builder that reports success but hands out no message counts as a failure too, because the
  // lines below write through the pointer.
  if (!msgbuilder_end(b, out) || !*out) return false;
  (*out)->msg_type = type;
  // Pings are the transport's own traffic, not logged as messages.
  if ((*out)->msg_id == GRIDMSG_NetworkPing) (*out)->flags |= MSGFLAG_TransportLayer;
  return true;
}

bool gridmsg_sendack(grid_t& grid, const msg_t* request, msg_t* reply) {
  return msgnode_sendack(grid.grid_msgnode, request, reply);
}

namespace {

// A reply of the request's id holding the GRID header alone.
bool send_header_reply(grid_t& grid, const msg_t& request, bool nack) {
  // The grid has one builder for its messages. The lock is held until the reply has been sent, not
  // just built, because the reply was handed out by that builder.
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  // Stays false when building fails, so both failures, building and sending, reach the caller the
  // same way and the unlock below still runs.
  bool sent = false;
  if (gridmsg_begin(grid, b, gridmsg_t(request.msg_id)) && gridmsg_end(grid, b, MSGTYPE_Reply, &reply))
    sent = nack ? msgnode_sendnack(grid.grid_msgnode, &request, reply)
                : msgnode_sendack(grid.grid_msgnode, &request, reply);
  msgbuilder_unlock(b);
  return sent;
}

}  // namespace

// Unlike gridmsg_sendack, this builds a reply holding only the header when the caller has none.
// That needs the request for its id, so with neither reply nor request there is nothing to send.
bool gridmsg_sendnack(grid_t& grid, const msg_t* request, msg_t* reply) {
  if (reply) return msgnode_sendnack(grid.grid_msgnode, request, reply);
  if (!request) return false;
  return send_header_reply(grid, *request, true);
}

namespace {

// A Shoot's reply names the cameras that did not fire; it is a nack when none fired.
bool send_shoot_reply(grid_t& grid, const task_t<msg_t>* task, const msg_t& request) {
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  bool none_fired = false;
  bool sent = false;
  // none_fired is filled in while the reply is built, so whether it is an ack or a nack can only
  // be decided after this condition.
  if (gridmsg_begin(grid, b, GRIDMSG_Shoot) && gridmsg_add_shoot_reply(grid, b, task, none_fired) &&
      gridmsg_end(grid, b, MSGTYPE_Reply, &reply)) {
    // Some cameras failing is not a nack in itself: with three cameras of which one fired and a
    // task that succeeded, the reply is an ack that names the other two. A failed task is a nack
    // even when cameras fired.
    const bool nack = none_fired || !task_result(task);
    sent = nack ? msgnode_sendnack(grid.grid_msgnode, &request, reply)
                : msgnode_sendack(grid.grid_msgnode, &request, reply);
  }
  msgbuilder_unlock(b);
  // Runs whether or not a reply was built or sent, and after the builder is unlocked. When
  // gridmsg_send_reply falls back to a header reply, this has therefore already been done.
  gridmsg_end_shoot_reply(grid, task);
  return sent;
}

}  // namespace

// Answers the request a task stands for. Callers come here when task_decr returns true, which is
// when the last count is taken off, so a request is answered once however many nodes had a part in
// it.
bool gridmsg_send_reply(grid_t& grid, task_t<msg_t>* task) {
  if (!TL_ASSERT_MSG(task != nullptr, "task != nullptr")) return false;
  // This is the header that handle_request copied into the task. The request message itself may be
  // long gone when the last reply comes in.
  const msg_t request = task_obj(task);
  if (request.msg_id == GRIDMSG_Shoot && send_shoot_reply(grid, task, request)) return true;
  // The replies are tried from the most telling to the plainest: a Shoot's own reply, then an ack
  // with the header alone, then a nack. A task that succeeded but whose ack could not be sent ends
  // in the nack, so the asker is not left waiting if that one gets through.
  if (task_result(task) && send_header_reply(grid, request, false)) return true;
  return send_header_reply(grid, request, true);
}

// ---- [SECTION] Dispatch -------------------------------------------------------------------------

namespace {

// The table starts at GRIDMSG_NetworkDiscovery, which is entry 0, and GRIDMSG_Unknown is the first
// id past its end. The id comes from a peer, so it is checked before it becomes an index. The
// entry found may still lack the function wanted, and callers test for that.
const gridmsghandler_t* handler_of(const grid_t& grid, uint16_t id) {
  if (!grid.handlers || id < GRIDMSG_NetworkDiscovery || id >= GRIDMSG_Unknown) return nullptr;
  return &grid.handlers->msgs[id - GRIDMSG_NetworkDiscovery];
}

const char* name_of(const msg_t* msg) { return string_cstr(gridmsg_to_str(gridmsg_t(msg_id(msg)))); }

// event_node tells code called by the handler whose event is being handled. It is valid only
// during the call. The previous value is saved and put back, so it stays right even if the
// assertion against nesting does not stop the program. An event gets no answer, so one without a
// handler is only reported by the false return.
bool handle_event(grid_t& grid, gridnode_t& node, const msg_t* msg) {
  gridnode_t* outer = grid.event_node;
  TL_ASSERT_MSG(outer == nullptr, "grid.event_node == nullptr");
  grid.event_node = &node;
  const gridmsghandler_t* h = handler_of(grid, msg_id(msg));
  const bool taken = h && h->event;
  if (taken) h->event(grid, node, msg);
  grid.event_node = outer;
  return taken;
}

// Every request gets a task before its handler is looked up, because the reply is sent through the
// task, even the nack for a request nobody handles. current_task and request_node are set only
// while the handler runs.
bool handle_request(grid_t& grid, gridnode_t& node, const msg_t* msg) {
  task_t<msg_t>* outer_task = grid.current_task;
  TL_ASSERT_MSG(outer_task == nullptr, "grid.current_task == nullptr");
  task_t<msg_t>* task = tasktracker_insort(grid.tasks);
  // Without a task there is no copy of the header to answer by, so the request is dropped with a
  // log line and no nack goes out.
  if (!task) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "GRID request %s (%u) from %s dropped: no task", name_of(msg),
               unsigned(msg_id(msg)), TL_LOG_TEXT(node.key));
    return false;
  }
  std::memcpy(&task_obj(task), msg, sizeof(msg_t));  // the header: the answer is addressed by it
  grid.current_task = task;
  gridnode_t* outer_node = grid.request_node;
  TL_ASSERT_MSG(outer_node == nullptr, "grid.request_node == nullptr");
  grid.request_node = &node;

  const gridmsghandler_t* h = handler_of(grid, msg_id(msg));
  const bool taken = h && h->request;
  if (taken) {
    // From here the handler is responsible for the task: this function neither counts it down nor
    // answers it. If the handler passes the request on to other nodes, answer_task finishes the
    // task as their replies arrive.
    h->request(grid, node, msg, task);
  } else {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "GRID request %s (%u) from %s has no handler: nacked", name_of(msg),
               unsigned(msg_id(msg)), TL_LOG_TEXT(node.key));
    // No handler will take the task's count, so it is taken here as a failure, which makes the
    // reply a nack.
    if (task_decr(task, false)) gridmsg_send_reply(grid, task);
  }

  grid.request_node = outer_node;
  // Called whether the handler finished the task or left it waiting for replies. answer_task makes
  // the same call after each reply it counts.
  tasktracker_discard(grid.tasks, task);
  grid.current_task = outer_task;
  return taken;
}

// The reply to a user's camera command: its record goes, and a nack is told
// to the clients with the cameras it names (outside input: only those the
// command was for there), or all of those when it names none. The reply's
// list is in the order the cameras answered, not sorted: searched in full.
void end_command(grid_t& grid, const msg_t* reply, bool tell) {
  for (uint64_t i = 0; i < array_size(grid.commands); ++i) {
    gridcommand_t& e = array_get(grid.commands, i);
    // Commands are matched by the sequence number the reply carries. Replies to requests that were
    // not recorded as a user's command run through the whole list and change nothing.
    if (e.seq != msg_seq_num(reply)) continue;
    stringarray_scope keys;
    if (tell && msg_nack(reply)) {
      stringarray_scope named;
      const msgdata_t* data = msg_data(reply);
      if (data) msgdata_get(data, nullptr, CAMERAFIELD_CameraKeys, named.get());
      // Walking the command's own keys keeps them in the command's order and drops foreign ones.
      // For a command to A, B and C, a nack naming C, X and A gives A and C. A nack naming only X
      // leaves the list empty, and the next step then reports A, B and C.
      for (size_t k = 0; k < stringarray_size(e.keys); ++k)
        if (stringarray_lcontains(named, stringarray_get(e.keys, k)))
          stringarray_append(keys, stringarray_get(e.keys, k));
      if (stringarray_is_empty(keys)) stringarray_set(keys, e.keys);
    }
    // The entry is a reference into the array and is invalid once removed. The id is copied out
    // and the keys were gathered above, so nothing below touches the entry.
    const uint16_t id = e.msg_id;
    stringarray_term(e.keys);
    // The record goes before the clients are told, so a callback that itself changes the list of
    // commands cannot disturb this loop, which returns without looking at the list again.
    array_remove(grid.commands, i);
    if (!tell || !msg_nack(reply)) return;
    for (uint64_t c = 0; c < array_size(grid.clients); ++c) {
      gridclient_t* client = array_get(grid.clients, c);
      // The callback is optional, and clients without one are skipped. The keys are lent for the
      // call: the list belongs to this function and ends with it.
      if (client->command_failed) client->command_failed(client->user, id, keys);
    }
    return;
  }
}

// Runs the reply's handler (when `handler`) with the node as the one that
// answered, then counts the reply against its task, answering the task's
// originator when it was the last.
void answer_task(grid_t& grid, gridnode_t* node, const msg_t* msg, bool handler) {
  // Reached from gridmsg_handle for live nodes and from gridmsg_handle_detached_reply for those
  // that went away, where the node may be null.
  gridnode_t* outer = grid.reply_node;
  TL_ASSERT_MSG(outer == nullptr, "grid.reply_node == nullptr");
  grid.reply_node = node;
  // Found before the reply handler runs, while the bus's match is the one
  // of this reply; the task holds this reply's count until it is taken below.
  task_t<msg_t>* task = tasktracker_find_reply(grid.tasks, grid.grid_msgnode, msg);
  // A null handler here, because none was wanted or none is registered, skips only the handler
  // call. The reply is still counted against its task below.
  const gridmsghandler_t* h = handler ? handler_of(grid, msg_id(msg)) : nullptr;
  task_t<msg_t>* outer_task = grid.reply_task;
  const bool outer_ok = grid.reply_ok;
  grid.reply_task = task;
  // The starting verdict is whether the peer acked. The handler runs with this field set and may
  // change it, for instance to fail a reply that was acked but whose content is no good.
  grid.reply_ok = !msg_nack(msg);
  if (h && h->reply && node) h->reply(grid, *node, msg);
  // Read after the handler and before the outer value is put back, since this is the verdict the
  // task is counted with.
  const bool ok = grid.reply_ok;
  grid.reply_task = outer_task;
  grid.reply_ok = outer_ok;
  // A reply can match a request and still have no task, when nobody is waiting for the outcome.
  if (task) {
    if (task_decr(task, ok)) gridmsg_send_reply(grid, task);
    tasktracker_discard(grid.tasks, task);
  }
  // Put back last, so reply_node still names the answering node while the task's originator is
  // being answered.
  grid.reply_node = outer;
}

bool handle_reply(grid_t& grid, gridnode_t& node, const msg_t* msg) {
  if (!msgnode_reply_matched(grid.grid_msgnode)) {
    // Late, repeated, or from a node the request never went to: such a reply
    // must neither answer nor finish anybody's task.
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera,
               "GRID reply %s (%u) from %s answers no request sent to that node: dropped", name_of(msg),
               unsigned(msg_id(msg)), TL_LOG_TEXT(node.key));
    return false;
  }
  // One reply may both count against a task and end a user's command. The two are looked up
  // separately, and the task comes first, so its originator is answered before any client hears of
  // a failure.
  answer_task(grid, &node, msg, true);
  end_command(grid, msg, true);
  return true;
}

// The network node whose message socket a message came through, attached or not.
gridnode_t* node_of_socket(grid_t& grid, uint32_t source) {
  // is_network is tested first, so the message socket is read only for nodes reached over the
  // network.
  for (gridnode_t* node : grid.nodes)
    if (node->is_network && msgsocket_id(node->msgsocket) == source) return node;
  return nullptr;
}

}  // namespace

// The result says whether the message was taken: for events and requests that a handler existed,
// for replies that they matched a request. It does not say whether the handler succeeded.
bool gridmsg_handle(grid_t& grid, gridnode_t& node, const msg_t* msg) {
  if (!TL_ASSERT_MSG(msg != nullptr, "msg != nullptr")) return false;
  switch (msg_type(msg)) {
    case MSGTYPE_Event: return handle_event(grid, node, msg);
    case MSGTYPE_Request: return handle_request(grid, node, msg);
    case MSGTYPE_Reply: return handle_reply(grid, node, msg);
    default: TL_ASSERT_MSG(false, "msg_type(msg) < MSGTYPE_Unknown"); return false;
  }
}

bool gridmsg_handle_detached_reply(grid_t& grid, const msg_t* msg) {
  // Here a null message is simply refused, without the assertion of gridmsg_handle, and a reply
  // that matches no request is dropped without a log line.
  if (!msg || msg_type(msg) != MSGTYPE_Reply || !msgnode_reply_matched(grid.grid_msgnode)) return false;
  // A Shoot's part ended by the detach is told as the node's silence, the
  // same as at its deadline: its cameras are named, the rest of the shot
  // stands; a Delete's leaves the owner's photos listed. Other kinds'
  // handlers already had their say at the detach.
  const bool told = msg_id(msg) == GRIDMSG_Shoot || msg_id(msg) == GRIDMSG_Delete;
  // Null for every kind but Shoot and Delete, and also for those two when no node owns the socket
  // any more. The steps below must cope with both cases.
  gridnode_t* node = told ? node_of_socket(grid, msg_src(msg)) : nullptr;
  // With no node, answer_task skips the reply handler, so a Delete is passed on directly, with a
  // null node.
  if (!node && msg_id(msg) == GRIDMSG_Delete) gridfilework_delete_answered(grid, nullptr, msg);
  // The task is counted in either case. Otherwise a request waiting on the node that left would
  // never get its last count taken.
  answer_task(grid, node, msg, node != nullptr);
  // The computer went: told as such, not as a failed command.
  end_command(grid, msg, false);
  return true;
}

// ---- [SECTION] Data lists -----------------------------------------------------------------------

namespace {

griddatafn_t data_handler_of(const grid_t& grid, uint16_t field) {
  if (!grid.handlers) return nullptr;
  switch (field) {
    case CAMERAFIELD_CameraInfo: return grid.handlers->camera_data;
    case CAMERAFIELD_OptionsInfo: return grid.handlers->options_data;
    case CAMERAFIELD_PhotoInfo: return grid.handlers->photo_data;
    case GRIDFIELD_NodeInfo: return grid.handlers->node_data;
    default: return nullptr;
  }
}

}  // namespace

// Takes one record or a list of them under the same field, so a sender may use either form.
bool gridmsg_handle_data(grid_t& grid, gridnode_t& node, const msgdata_t* field) {
  if (!TL_ASSERT_MSG(field != nullptr, "field != nullptr")) return false;
  // Null both for a field that is not one of the four record kinds and for a kind with no handler
  // registered.
  griddatafn_t handler = data_handler_of(grid, msgdata_field(field));
  if (!handler) return false;
  const msgdatatype_t type = msgdata_type(field);
  if (type == MSGDATATYPE_Object) return handler(grid, node, field);
  if (type != MSGDATATYPE_Array) return false;
  // A list counts as taken when at least one element was. With an accepted object, a number and a
  // refused object the result is true, and a bad element does not stop the ones after it. An empty
  // list gives false.
  bool any = false;
  for (const msgdata_t* e = msgdata_next(field, nullptr); e; e = msgdata_next(field, e))
    if (msgdata_type(e) == MSGDATATYPE_Object && handler(grid, node, e)) any = true;
  return any;
}

// ---- [SECTION] Selection encodings --------------------------------------------------------------

namespace {

// The keys of listed records, gathered in the grid's scratch list.
template <typename R, typename KeyOf>
bool add_keys(grid_t& grid, msgbuilder_t& b, uint16_t field, const array_t<R*>& list, KeyOf key) {
  // The list is shared by camera, node and photo keys in spite of its name. It is cleared on entry
  // as well as on the way out, because a failed append returns early and leaves keys behind.
  stringarray_clear(grid.camera_keys);
  for (const R* r : list)
    if (!stringarray_append(grid.camera_keys, key(*r))) return false;
  const bool ok = msgbuilder_add(b, field, grid.camera_keys);
  stringarray_clear(grid.camera_keys);
  return ok;
}

// Peer data: only an Object has fields to read.
bool is_object(const msgdata_t* data) { return data && msgdata_type(data) == MSGDATATYPE_Object; }

// The records of a key list, in key order, unknown keys skipped. The view
// borrows the message's bytes and ends here.
template <typename R>
bool get_keys(grid_t& grid, const msgdata_t* data, uint16_t field, bool create,
              R* (*find)(grid_t&, const string_t&, bool), array_t<R*>& list) {
  stringarray_t keys;
  stringarray_init(keys);
  bool ok = msgdata_getref(data, nullptr, field, keys);
  // When the field could not be read, ok is already false and the loop does not start. A failed
  // append ends it early, and the key list is released below in either case.
  for (size_t i = 0; ok && i < stringarray_size(keys); ++i) {
    R* record = find(grid, stringarray_get(keys, i), create);
    if (record && !array_append(list, record)) ok = false;
  }
  stringarray_term(keys);
  // An empty result is a failure. With A known, X unknown and create false, the keys A and X give
  // a list of A alone, while X by itself fails and is not passed off as a selection of nothing.
  return ok && array_not_empty(list);
}

// `out` is written only when the key field is present, yet the result is read from it. Callers
// must clear the selection first, or an old pointer would pass for a found record.
template <typename R>
bool get_key(grid_t& grid, const msgdata_t* data, uint16_t field, bool create,
             R* (*find)(grid_t&, const string_t&, bool), R*& out) {
  string_t key;
  string_init(key);
  if (msgdata_getref(data, nullptr, field, key)) out = find(grid, key, create);
  string_term(key);
  return out != nullptr;
}

}  // namespace

bool gridmsg_add_cameraselection(grid_t& grid, msgbuilder_t& b, const gridcameraselection_t& sel) {
  const bool known = sel.mode == CAMERASELECTION_Single || sel.mode == CAMERASELECTION_Group ||
                     sel.mode == CAMERASELECTION_Multiple || sel.mode == CAMERASELECTION_All;
  // The mode and, for a single camera, its pointer are checked before anything is added, so a
  // refused selection leaves the builder as it was.
  if (!known) return false;
  if (sel.mode == CAMERASELECTION_Single && !TL_ASSERT_MSG(sel.camera != nullptr, "sel.camera != nullptr"))
    return false;
  if (!msgbuilder_add(b, CAMERAFIELD_CameraSelection, cameraselection_to_str(sel.mode))) return false;
  switch (sel.mode) {
    case CAMERASELECTION_Single: return msgbuilder_add(b, CAMERAFIELD_CameraKey, sel.camera->camera.key);
    case CAMERASELECTION_Group: return msgbuilder_add(b, CAMERAFIELD_CameraGroup, sel.group);
    case CAMERASELECTION_Multiple:
      // The return type is spelled out so that the lambda returns a reference. Left to deduction
      // it would return a string_t by value.
      return add_keys(grid, b, CAMERAFIELD_CameraKeys, sel.cameras,
                      [](const gridcamera_t& c) -> const string_t& { return c.camera.key; });
    // Only the All mode gets here, since the check above turned the others away. The mode field
    // says everything, so no second field follows.
    default: return true;
  }
}

bool gridmsg_add_nodeselection(grid_t& grid, msgbuilder_t& b, const gridnodeselection_t& sel) {
  const bool known = sel.mode == GRIDNODESELECTIONMODE_Single || sel.mode == GRIDNODESELECTIONMODE_Multiple ||
                     sel.mode == GRIDNODESELECTIONMODE_All;
  if (!known) return false;
  if (sel.mode == GRIDNODESELECTIONMODE_Single && !TL_ASSERT_MSG(sel.node != nullptr, "sel.node != nullptr"))
    return false;
  if (!msgbuilder_add(b, GRIDFIELD_NodeSelection, gridnodeselectionmode_to_str(sel.mode))) return false;
  switch (sel.mode) {
    case GRIDNODESELECTIONMODE_Single: return msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*sel.node));
    case GRIDNODESELECTIONMODE_Multiple:
      return add_keys(grid, b, GRIDFIELD_NodeKeys, sel.nodes,
                      [](const gridnode_t& n) -> const string_t& { return gridnode_get_key(n); });
    default: return true;
  }
}

bool gridmsg_add_photoselection(grid_t& grid, msgbuilder_t& b, const gridphotoselection_t& sel) {
  const bool known =
      sel.mode == PHOTOSELECTION_Single || sel.mode == PHOTOSELECTION_Multiple || sel.mode == PHOTOSELECTION_All;
  if (!known) return false;
  if (sel.mode == PHOTOSELECTION_Single && !TL_ASSERT_MSG(sel.photo != nullptr, "sel.photo != nullptr")) return false;
  if (!msgbuilder_add(b, CAMERAFIELD_PhotoSelection, photoselection_to_str(sel.mode))) return false;
  switch (sel.mode) {
    case PHOTOSELECTION_Single: return msgbuilder_add(b, CAMERAFIELD_PhotoKey, sel.photo->photo.key);
    case PHOTOSELECTION_Multiple:
      return add_keys(grid, b, CAMERAFIELD_PhotoKeys, sel.photos,
                      [](const gridphoto_t& p) -> const string_t& { return p.photo.key; });
    default: return true;
  }
}

bool gridmsg_get_cameraselection(grid_t& grid, const msgdata_t* data, gridcameraselection_t& sel, bool create) {
  // Cleared before the first check, so a selection that fails to decode does not keep the records
  // of an earlier one. The mode may still be set on failure, so callers go by the return value.
  gridcameraselection_clear(sel);
  if (!is_object(data)) return false;
  string_t mode;
  string_init(mode);
  const bool present = msgdata_getref(data, nullptr, CAMERAFIELD_CameraSelection, mode);
  sel.mode = cameraselection_from_str(mode);
  // The view is ended before the first return that follows it, so no path has to remember it.
  string_term(mode);
  if (!present) return false;
  switch (sel.mode) {
    case CAMERASELECTION_All: return true;
    case CAMERASELECTION_Single:
      return get_key(grid, data, CAMERAFIELD_CameraKey, create, grid_find_camera, sel.camera);
    // The group stays in the selection after this call, so it is read with msgdata_get and not as
    // a borrowed view like the mode. Whether such a group exists is not checked here.
    case CAMERASELECTION_Group: return msgdata_get(data, nullptr, CAMERAFIELD_CameraGroup, sel.group);
    case CAMERASELECTION_Multiple:
      return get_keys(grid, data, CAMERAFIELD_CameraKeys, create, grid_find_camera, sel.cameras);
    // Reached for mode text that names none of the modes above, which a peer may well send.
    default: return false;
  }
}

bool gridmsg_get_nodeselection(grid_t& grid, const msgdata_t* data, gridnodeselection_t& sel, bool create) {
  gridnodeselection_clear(sel);
  if (!is_object(data)) return false;
  string_t mode;
  string_init(mode);
  // Without its mode field a node selection names one node.
  sel.mode = msgdata_getref(data, nullptr, GRIDFIELD_NodeSelection, mode) ? gridnodeselectionmode_from_str(mode)
                                                                          : GRIDNODESELECTIONMODE_Single;
  string_term(mode);
  // A missing mode still needs a usable key: an object with neither field becomes a Single
  // selection and then fails in get_key.
  switch (sel.mode) {
    case GRIDNODESELECTIONMODE_All: return true;
    case GRIDNODESELECTIONMODE_Single: return get_key(grid, data, GRIDFIELD_NodeKey, create, grid_find_node, sel.node);
    case GRIDNODESELECTIONMODE_Multiple:
      return get_keys(grid, data, GRIDFIELD_NodeKeys, create, grid_find_node, sel.nodes);
    default: return false;
  }
}

bool gridmsg_get_photoselection(grid_t& grid, const msgdata_t* data, gridphotoselection_t& sel, bool create) {
  gridphotoselection_clear(sel);
  if (!is_object(data)) return false;
  string_t mode;
  string_init(mode);
  const bool present = msgdata_getref(data, nullptr, CAMERAFIELD_PhotoSelection, mode);
  sel.mode = photoselection_from_str(mode);
  string_term(mode);
  // Unlike a node selection, one of photos must state its mode: a lone photo key is refused.
  if (!present) return false;
  switch (sel.mode) {
    case PHOTOSELECTION_All: return true;
    case PHOTOSELECTION_Single: return get_key(grid, data, CAMERAFIELD_PhotoKey, create, grid_find_photo, sel.photo);
    case PHOTOSELECTION_Multiple:
      return get_keys(grid, data, CAMERAFIELD_PhotoKeys, create, grid_find_photo, sel.photos);
    default: return false;
  }
}

// ---- [SECTION] Node, camera and photo records ---------------------------------------------------

bool gridmsg_add_node_fields(grid_t& grid, msgbuilder_t& b, const gridnode_t& node, bool full) {
  const bool local = &node == grid.local_node;
  // This computer's mode is taken from the options in force and not from its node record. The
  // live-view flag further down is chosen the same way.
  const gridnetworkmode_t mode = local ? grid.options.network_mode : node.network_mode;
  // These fields have the form of a Single node selection, so gridmsg_get_nodeselection can read
  // the node straight out of a record written here.
  if (!msgbuilder_add(b, GRIDFIELD_NodeSelection, gridnodeselectionmode_to_str(GRIDNODESELECTIONMODE_Single)) ||
      !msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(node)) ||
      !msgbuilder_add(b, GRIDFIELD_NodeEndpoint, gridnode_get_endpoint(node)))
    return false;
  // Any other mode is left out without failing, so a reader must allow for the field being absent.
  if ((mode == GRIDNETWORKMODE_P2P || mode == GRIDNETWORKMODE_Master || mode == GRIDNETWORKMODE_Slave) &&
      !msgbuilder_add(b, GRIDFIELD_NodeNetworkMode, gridnetworkmode_to_str(mode)))
    return false;
  if (!full) return true;
  if (!msgbuilder_add(b, GRIDFIELD_NodeName, node.name) || !msgbuilder_add(b, GRIDFIELD_NodeVersion, node.version) ||
      !msgbuilder_add(b, GRIDFIELD_NodeIsLiveviewConsumer,
                      local ? grid.options.liveview_consumer : node.is_liveview_consumer))
    return false;
  // The remaining fields are sent only for this computer's own node. A record about another node
  // ends here, even when full.
  if (!local) return true;
  // Read once so that the two times agree: with now at 5000 and up_since at 2000, the record says
  // 5000 and 3000, and their difference is exactly the start time.
  const long long now = time_msec();
  return msgbuilder_add(b, GRIDFIELD_NodeDateTime, now) &&
         msgbuilder_add(b, GRIDFIELD_NodeUpTime, static_cast<long long>(now - node.up_since)) &&
         msgbuilder_add(b, GRIDFIELD_NodePlatform, node.platform) &&
         msgbuilder_add(b, GRIDFIELD_NodeDiskSpace, static_cast<unsigned long long>(node.disk_space)) &&
         msgbuilder_add(b, GRIDFIELD_NodeMemoryUsage, static_cast<unsigned long long>(node.memory_usage));
}

// The object is nested in a message already begun, so its end call hands out nothing and passes
// null. If a field fails, the end is skipped and the caller has to give up the whole message.
bool gridmsg_add_NodeInfo(grid_t& grid, msgbuilder_t& b, const gridnode_t& node, bool full) {
  return msgbuilder_begin(b, GRIDFIELD_NodeInfo, MSGDATATYPE_Object) && gridmsg_add_node_fields(grid, b, node, full) &&
         msgbuilder_end(b, nullptr);
}

bool gridmsg_add_CameraInfo(grid_t& grid, msgbuilder_t& b, gridcamera_t& camera, uint32_t flags) {
  uint32_t bits = flags;
  // A status update takes the metadata with it even when the caller did not ask for it.
  if (bits & CAMERAUPDATEFLAG_Status) bits |= CAMERAUPDATEFLAG_Metadata;
  // Properties are sent all or none. A call with only the value flag passes full masks for both
  // values and ranges, and the flag bits tell camera_add which of the two was asked for. With
  // neither flag both masks are zero.
  const uint32_t masks = (bits & (CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange)) ? ~0u : 0u;
  if (!msgbuilder_begin(b, CAMERAFIELD_CameraInfo, MSGDATATYPE_Object) ||
      !camera_add(camera.camera, b, bits, masks, masks))
    return false;
  // Only this computer's own cameras carry a node key. The null test matters: with no local node
  // and a camera without a node, the two pointers would be equal and the next line would go
  // through a null one.
  if (camera.node && camera.node == grid.local_node &&
      !msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*grid.local_node)))
    return false;
  return msgbuilder_end(b, nullptr);
}

bool gridmsg_add_PhotoInfo(grid_t& grid, msgbuilder_t& b, const gridphoto_t& photo) {
  if (!msgbuilder_begin(b, CAMERAFIELD_PhotoInfo, MSGDATATYPE_Object) || !photo_add(photo.photo, b)) return false;
  // The same rule as for cameras: the key is added only for photos of this computer, and a photo
  // without a node is sent without one.
  if (photo.node && photo.node == grid.local_node &&
      !msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*grid.local_node)))
    return false;
  return msgbuilder_end(b, nullptr);
}

}  // namespace tl
