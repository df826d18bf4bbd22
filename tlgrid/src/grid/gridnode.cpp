// Grid node records and the bookkeeping of messages from a node.
#include "tl/grid/gridnode.h"

#include <cstring>

#include "tl/camera/gridfield.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

namespace {

// The product runs on Linux; peers show the text as the node's platform.
const string_t k_platform = TL_STATIC_STRING("linux");

// Takes off the list the request a matched reply answers. A peer writes the
// reply's header itself, so a copy that disagrees with it is refused in the
// log and left for its deadline to nack. False when the request was nacked
// here at its deadline: what ends it then is no answer of the node's.
bool remove_outstanding(gridnode_t& node, const msg_t* reply) {
  // The sequence number alone picks the entry; the user id is then a check on it, so a reply that
  // fails the check ends the search without trying later entries.
  for (uint64_t i = 0; i < array_size(node.outstanding); ++i) {
    const gridrequest_t& r = array_get(node.outstanding, i);
    if (r.header.seq_num != msg_seq_num(reply)) continue;
    if (r.header.user_id != msg_user_id(reply)) {
      log_writef(LOGLEVEL_Warning, LOGMODULE_Network,
                 "GRID reply %u from %s names task %u, its request task %u: not matched", unsigned(msg_seq_num(reply)),
                 TL_LOG_TEXT(node.key), unsigned(msg_user_id(reply)), unsigned(r.header.user_id));
      // The entry stays listed, but the caller still counts this as the node speaking and renews
      // its timeout.
      return true;
    }
    // Read before the removal, because r refers into the array that array_remove changes.
    const bool answer = !r.nacked;
    array_remove(node.outstanding, i);
    return answer;
  }
  // A paired reply with no entry still counts as an answer: gridnode_add_outstanding may have
  // failed to list its request for lack of memory.
  return true;
}

// Sockets of network nodes are the subscribers of the event channels.
void subscribe_events(gridnode_t& node, bool on) {
  grid_t& grid = *node.grid;
  auto apply = [&](msgnode_t& channel) {
    if (on)
      msgsocket_subscribe(node.msgsocket, msgnode_id(channel));
    else
      msgsocket_unsubscribe(node.msgsocket, msgnode_id(channel));
  };
  apply(grid.networkevent_msgnode);
  // The flag must be the same when subscribing and unsubscribing; gridnode_scan_msg therefore
  // switches this channel itself when the flag changes on an attached node.
  if (node.is_liveview_consumer) apply(grid.lvevent_msgnode);
}

// Attached network nodes, private ones not counted. The update step keeps
// the same count; attach and detach keep it current in between.
void recount_network_nodes(grid_t& grid) {
  // A node counts once its target is set, so attach must set the target, and detach clear it,
  // before calling this.
  uint32_t n = 0;
  for (const gridnode_t* x : grid.nodes)
    if (x->is_network && !x->is_private && x->target != 0) n += 1;
  grid.network_node_count = n;
}

}  // namespace

// Zeroes the whole record first, so whatever is not set below starts as 0, false or null. That
// includes the grid pointer, which has to be filled in afterwards. Not for a record in use: the
// zeroing would drop the storage its strings and arrays hold.
void gridnode_init(gridnode_t& node) {
  std::memset(static_cast<void*>(&node), 0, sizeof(node));
  string_init(node.key);
  node.status = GRIDNODESTATUS_Disconnected;
  node.is_network = true;
  node.log_connection_events = true;
  // Stands in until the node reports its own uptime to gridnode_scan_msg.
  node.up_since = time_msec();
  string_init(node.name);
  string_init(node.version);
  string_init(node.platform);
  string_init(node.endpoint);
  node.network_mode = GRIDNETWORKMODE_Unknown;
  array_init(node.cameras);
  array_init(node.photos);
  array_init(node.outstanding);
  timer_init(node.reattach_timer);
  timer_init(node.timeout_timer);
  node.transfer_link_rate = 0;
  msgsocket_init(node.msgsocket);
  timer_init(node.camera_cap_timer);
  timer_init(node.photo_cap_timer);
}

// Releases the record's own storage only. The arrays hold pointers, and the cameras and photos
// they name are left as they are, still pointing at this node unless they were unlinked before.
void gridnode_term(gridnode_t& node) {
  string_term(node.key);
  string_term(node.name);
  string_term(node.version);
  string_term(node.platform);
  string_term(node.endpoint);
  array_term(node.cameras);
  array_term(node.photos);
  array_term(node.outstanding);
  timer_term(node.reattach_timer);
  timer_term(node.timeout_timer);
  msgsocket_term(node.msgsocket);
  timer_term(node.camera_cap_timer);
  timer_term(node.photo_cap_timer);
}

// The grid pointer should be set before this call, or the name stays empty.
void gridnode_set_local(gridnode_t& node) {
  node.is_local = true;
  node.is_network = false;
  if (node.grid) string_set(node.name, node.grid->options.camera.application_name);
  string_set(node.version, get_app_version());
  string_set(node.platform, k_platform);
}

bool gridnode_is_local(const gridnode_t& node) { return node.is_local; }

const string_t& gridnode_get_key(const gridnode_t& node) {
  // The grid's own node is known by the address the grid holds, not by node.key, so callers should
  // ask here rather than read the field.
  if (node.grid && node.grid->local_node == &node) return node.grid->local_address;
  return node.key;
}

const string_t& gridnode_get_endpoint(const gridnode_t& node) {
  if (node.grid && node.grid->local_node == &node) return node.grid->local_endpoint;
  return node.endpoint;
}

// Settles the node's mode, status and timeout first and passes the message to gridmsg_handle last,
// so whatever that call does already sees the node as Ready when this message was its answer.
void gridnode_handle(gridnode_t& node, const msg_t* msg) {
  if (!TL_ASSERT_MSG(msg != nullptr, "msg != nullptr")) return;
  if (!TL_ASSERT_MSG(node.grid != nullptr, "node.grid != nullptr")) return;
  grid_t& grid = *node.grid;
  // Only a reply the bus paired with a request sent to this node answers
  // anything; one it did not pair must not make the node Ready either, nor
  // does the nack made here for a request whose deadline passed.
  const bool answered =
      msg_type(msg) == MSGTYPE_Reply && msgnode_reply_matched(grid.grid_msgnode) && remove_outstanding(node, msg);

  bool changed = false;
  if (node.is_network) {
    const msgdata_t* data = msg_data(msg);
    string_t text;
    string_init(text);
    if (data && msgdata_type(data) == MSGDATATYPE_Object &&
        msgdata_getref(data, nullptr, GRIDFIELD_NetworkMode, text)) {
      const gridnetworkmode_t mode = gridnetworkmode_from_str(text);
      if (mode != node.network_mode) {
        node.network_mode = mode;
        changed = true;
      }
    }
    string_term(text);
    // While the node is Pending only an answer renews the timeout. A peer that talks but never
    // answers a request therefore runs out of time and shows up in gridnode_is_unresponsive.
    if (answered) {
      if (node.status == GRIDNODESTATUS_Pending) {
        node.status = GRIDNODESTATUS_Ready;
        node.log_connection_events = true;
        node.ready_count += 1;
        // Ends the run of failures that gridnode_detach counts, and with it the silence in the log
        // after three of them.
        node.failed_attempts = 0;
        changed = true;
      }
      timer_start(node.timeout_timer, grid.options.camera.node_timeout, TIMEUNIT_Seconds);
    } else if (data && node.status != GRIDNODESTATUS_Pending) {
      // Whatever the node sends (a chunk, a request, a notice) shows it is
      // there: a busy link carries its pings late, not never. A bare header
      // is the nack made here in its name, no word of the node's.
      timer_start(node.timeout_timer, grid.options.camera.node_timeout, TIMEUNIT_Seconds);
    }
  }
  const uint32_t n = msg_num_bytes(msg);
  // Sticks at the maximum instead of wrapping. With 4294967000 received and n = 500 the limit is
  // 4294967295 - 500 = 4294966795, already passed, so the counter becomes 4294967295.
  node.bytes_received = node.bytes_received > UINT32_MAX - n ? UINT32_MAX : node.bytes_received + n;
  if (changed) gridtask_node_updated(grid, &node, false);
  gridmsg_handle(grid, node, msg);
}

void gridnode_set_private(gridnode_t& node) { node.is_private = true; }

void gridnode_set_relay(gridnode_t& node) {
  node.is_relay = true;
  if (!node.grid) return;
  // The assertion's result is not used: the new node takes the slot either way. gridnode_detach
  // empties the slot only if it still names the node being detached.
  TL_ASSERT_MSG(node.grid->relay_node == nullptr || node.grid->relay_node == &node, "grid.relay_node == nullptr");
  node.grid->relay_node = &node;
}

void gridnode_set_manual(gridnode_t& node) { node.is_manual = true; }

// Serves two kinds of node. Without a socket the caller gives the target and the node is Ready at
// once; with one the target must be 0, the node's own message socket supplies it, and the node
// stays Pending until it answers a request.
void gridnode_attach(gridnode_t& node, const string_t& endpoint, uint32_t target, msgsocketfn_t send,
                     gridnodedetachfn_t on_detach, void* socket) {
  if (!TL_ASSERT_MSG(node.grid != nullptr, "node.grid != nullptr")) return;
  grid_t& grid = *node.grid;
  node.status = GRIDNODESTATUS_Ready;
  node.is_network = socket != nullptr;
  node.is_synchronising = false;
  // From 0, the next version other than 0 given to gridnode_check_sync starts a synchronisation;
  // the flag cleared above would otherwise hold it back.
  node.synced_version = 0;
  node.sync_version += 1;
  node.ping_ms = 0;
  node.connected_cameras = 0;
  node.bytes_received = 0;
  node.bytes_sent = 0;
  node.bandwidth_in = 0;
  node.bandwidth_out = 0;
  node.transfer_rate = 0;
  string_set(node.endpoint, endpoint);
  timer_stop(node.reattach_timer);
  timer_stop(node.timeout_timer);
  node.on_detach = on_detach;
  node.socket = socket;
  node.target = target;
  node.peer_session = 0;
  if (!TL_ASSERT_MSG(target != 0 || socket != nullptr, "target != 0 || socket != nullptr")) return;
  if (&node == grid.local_node) msgnode_subscribe(grid.grid_msgnode, target);
  if (node.is_network) {
    TL_ASSERT_MSG(target == 0, "target == 0");
    msgchannel_setname(msgsocket_id(node.msgsocket), endpoint);
    // On failure the node goes back to Disconnected with no target, before it is subscribed to
    // anything or counted, so there is nothing more to undo.
    if (!msgsocket_attach(node.msgsocket, send, &node)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Network, "GRID node %s: its message socket did not attach",
                 TL_LOG_TEXT(node.key));
      node.target = 0;
      node.status = GRIDNODESTATUS_Disconnected;
      return;
    }
    subscribe_events(node, true);
    // Replaces the 0 passed in, and has to come before the recount below, which skips nodes
    // without a target.
    node.target = msgsocket_id(node.msgsocket);
    node.status = GRIDNODESTATUS_Pending;
    timer_start(node.reattach_timer, 5, TIMEUNIT_Seconds);
    // A Pending node whose timeout timer is not running reads as unresponsive, so the timer starts
    // together with the status.
    timer_start(node.timeout_timer, grid.options.camera.node_timeout, TIMEUNIT_Seconds);
    recount_network_nodes(grid);
    gridtask_ping(grid);
  }
  gridtask_node_updated(grid, &node, false);
}

// Ends the connection but keeps the record. The order matters: pending requests are nacked while
// the socket is still attached, on_detach runs while socket and target are still set, and
// subscriptions go before the socket does. Only then are the fields cleared and the cameras
// unlinked.
void gridnode_detach(gridnode_t& node) {
  if (!TL_ASSERT_MSG(node.grid != nullptr, "node.grid != nullptr")) return;
  grid_t& grid = *node.grid;
  gridnode_discard_pending(node);
  if (node.on_detach) node.on_detach(node);
  // Needs the target that gridnode_attach subscribed, so it runs before the target is cleared.
  if (&node == grid.local_node && node.target != 0) msgnode_unsubscribe(grid.grid_msgnode, node.target);
  if (node.is_network && msgsocket_is_attached(node.msgsocket)) {
    subscribe_events(node, false);
    msgsocket_detach(node.msgsocket);
  }
  // Removed outlives the detach, which is what keeps gridnode_needs_reattach from picking the node
  // up again.
  if (node.status != GRIDNODESTATUS_Removed) {
    // Still Pending means this attempt never got an answer. The third such detach in a row turns
    // off the connection log entries until the node becomes Ready.
    if (node.status == GRIDNODESTATUS_Pending) {
      node.failed_attempts += 1;
      if (node.failed_attempts >= 3) node.log_connection_events = false;
    }
    node.status = GRIDNODESTATUS_Disconnected;
  }
  node.ping_ms = 0;
  node.connected_cameras = 0;
  node.bytes_received = 0;
  node.bytes_sent = 0;
  node.bandwidth_in = 0;
  node.bandwidth_out = 0;
  node.target = 0;
  node.peer_session = 0;
  node.socket = nullptr;
  node.on_detach = nullptr;
  if (grid.relay_node == &node) grid.relay_node = nullptr;
  // Gives the node five seconds of rest before gridnode_needs_reattach reports it. A mode this
  // grid does not accept gets no timer, and the same check there keeps such a node out.
  if (node.is_network) {
    if (grid_allow_node(grid, node.network_mode))
      timer_start(node.reattach_timer, 5, TIMEUNIT_Seconds);
    else
      timer_stop(node.reattach_timer);
  }
  gridnode_unlink_cameras(node);
  recount_network_nodes(grid);
  gridtask_node_updated(grid, &node, false);
}

// Only detaches; the new attach comes later, once gridnode_needs_reattach finds the timer run out.
// A Removed node must become Disconnected first, or the detach would keep it Removed.
void gridnode_reattach(gridnode_t& node) {
  if (!node.is_network) return;
  if (node.status == GRIDNODESTATUS_Removed) node.status = GRIDNODESTATUS_Disconnected;
  gridnode_detach(node);
}

void gridnode_remove(gridnode_t& node) {
  if (!node.is_network) return;
  // Set before the detach, which leaves this status alone and would otherwise store Disconnected.
  node.status = GRIDNODESTATUS_Removed;
  gridnode_detach(node);
}

bool gridnode_is_unresponsive(gridnode_t& node) {
  // Disconnected and Removed nodes are left out because no answer is expected of them, and their
  // timer may well be stopped.
  return node.is_network && node.status != GRIDNODESTATUS_Disconnected && node.status != GRIDNODESTATUS_Removed &&
         !timer_is_running(node.timeout_timer);
}

bool gridnode_needs_reattach(gridnode_t& node) {
  return node.is_network && node.grid && node.status == GRIDNODESTATUS_Disconnected &&
         !timer_is_running(node.reattach_timer) && grid_allow_node(*node.grid, node.network_mode);
}

void gridnode_discard_pending(gridnode_t& node) {
  if (array_not_empty(node.outstanding)) {
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "discarding %zu pending GRID request(s)",
               size_t(array_size(node.outstanding)));
    // The nacks may finish tasks that send again; work on a copy.
    array_t<gridrequest_t> pending;
    array_init(pending);
    array_set(pending, node.outstanding);
    // Cleared before the nacks go out, so a request sent in response to one is listed afresh and
    // not lost with the old ones.
    array_clear(node.outstanding);
    // A request nacked at its deadline has its nack on the way already.
    if (msgsocket_is_attached(node.msgsocket))
      for (uint64_t i = 0; i < array_size(pending); ++i)
        if (!array_get(pending, i).nacked) msgsocket_injectnack(node.msgsocket, &array_get(pending, i).header);
    array_term(pending);
  }
  // Runs even when no request was outstanding, as transfers keep a pending state of their own.
  if (node.grid) gridtransfer_reset_pending(*node.grid, &node);
}

void gridnode_add_outstanding(gridnode_t& node, const msg_t* request) {
  if (!node.grid || !request) return;
  gridrequest_t r;
  // Only the header is kept, enough to match a reply and to build a nack. Its size is then set to
  // match, since the request's payload is not copied with it.
  std::memcpy(&r.header, request, sizeof(msg_t));
  r.header.num_bytes = sizeof(msg_t);
  timer_init(r.deadline);
  r.nacked = false;
  // Widened before the multiplication. With a timeout of 30 s and a bulb time of 60000 ms the
  // deadline is 30000 + 60000 = 90000 ms.
  int64_t ms = int64_t(node.grid->options.camera.node_timeout) * 1000;
  // A bulb exposure is answered once it is over.
  long long bulb = 0;
  const msgdata_t* data = msg_id(request) == GRIDMSG_Shoot ? msg_data(request) : nullptr;
  if (data && msgdata_type(data) == MSGDATATYPE_Object && msgdata_get(data, nullptr, GRIDFIELD_BulbTimer, bulb) &&
      bulb > 0)
    ms += bulb;
  timer_start(r.deadline, ms, TIMEUNIT_Milliseconds);
  // An unlisted request has no deadline here, so gridnode_expire_requests cannot nack it.
  if (!array_append(node.outstanding, r))
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "GRID request to %s not listed as outstanding: out of memory",
               TL_LOG_TEXT(node.key));
}

// Restarts the deadline from now instead of adding to what is left, for each open request with
// this message id. The node timeout is the floor: with 30 s, a call with 5000 ms gives 30000 ms.
void gridnode_extend_requests(gridnode_t& node, uint16_t id, int64_t ms) {
  if (!node.grid) return;
  const int64_t timeout = int64_t(node.grid->options.camera.node_timeout) * 1000;
  if (ms < timeout) ms = timeout;
  for (gridrequest_t& r : node.outstanding)
    if (!r.nacked && r.header.msg_id == id) timer_start(r.deadline, ms, TIMEUNIT_Milliseconds);
}

void gridnode_expire_requests(gridnode_t& node) {
  // Without an attached socket a nack has no way back, so the requests stay listed as they are.
  if (array_is_empty(node.outstanding) || !msgsocket_is_attached(node.msgsocket)) return;
  // Headers are copied out first and the nacks sent after the loop, so the list is not walked
  // while they are injected.
  array_t<msg_t> expired;
  array_init(expired);
  for (gridrequest_t& r : node.outstanding) {
    if (r.nacked || timer_is_running(r.deadline)) continue;
    log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID request %s (%u) to %s not answered within %.0f s: nacked",
               string_cstr(gridmsg_to_str(gridmsg_t(r.header.msg_id))), unsigned(r.header.seq_num),
               TL_LOG_TEXT(node.key), double(timer_elapsedf(r.deadline, TIMEUNIT_Seconds)));
    // It stays listed until its nack comes back, so that the nack is not
    // taken for the node's answer.
    r.nacked = true;
    array_append(expired, r.header);
  }
  // Each nack reaches the grid at its next pump, as the node's answer would.
  for (uint64_t i = 0; i < array_size(expired); ++i) msgsocket_injectnack(node.msgsocket, &array_data(expired)[i]);
  array_term(expired);
}

void gridnode_unlink_cameras(gridnode_t& node) {
  if (!node.grid) return;
  grid_t& grid = *node.grid;
  // Takes cameras off the end and reads the size anew each round, so a camera is out of the list
  // before its update is announced.
  while (array_not_empty(node.cameras)) {
    gridcamera_t* camera = array_get(node.cameras, array_size(node.cameras) - 1);
    array_remove(node.cameras, array_size(node.cameras) - 1);
    camera->node = nullptr;
    // The camera record lives on without a node; this status is what tells it apart from one taken
    // off by gridnode_unlink_camera, which leaves the status alone.
    camera->camera.status = CAMERASTATUS_Lost;
    gridtask_camera_updated(grid, camera, CAMERAUPDATEFLAG_Status, 0, 0, false);
  }
  gridtask_node_updated(grid, &node, false);
}

namespace {

// The peer whose message is being handled, or null for this computer's own.
gridnode_t* speaking_peer(const grid_t& grid) {
  // The first one set wins, in the order event, reply, request.
  gridnode_t* n = grid.event_node ? grid.event_node : grid.reply_node ? grid.reply_node : grid.request_node;
  return n && n->is_network ? n : nullptr;
}

// "tcp://<key>:<port>" with a port of 1 to 65535.
bool endpoint_names_key(const string_t& endpoint, const string_t& key) {
  const char* e = string_cstr(endpoint);
  const char* k = string_cstr(key);
  if (std::strncmp(e, "tcp://", 6) != 0) return false;
  e += 6;
  const size_t kn = std::strlen(k);
  if (kn == 0 || std::strncmp(e, k, kn) != 0 || e[kn] != ':') return false;
  e += kn + 1;
  const size_t digits = std::strlen(e);
  uint64_t port = 0;
  // Five digits can still be too many, as in 70000, hence the range test as well.
  return digits <= 5 && decimal_to_uint64(e, digits, port) && port >= 1 && port <= 65535;
}

}  // namespace

// Applies the fields a message carries about a node, as far as its sender may speak for that node.
// This computer and the node itself may set nearly everything; a third peer can only fill in a
// missing name or endpoint. Changes are collected in flags and announced once at the end.
void gridnode_scan_msg(gridnode_t& node, const msgdata_t* data) {
  if (!node.grid || !data || msgdata_type(data) != MSGDATATYPE_Object) return;
  grid_t& grid = *node.grid;
  gridnode_t* peer = speaking_peer(grid);
  const bool own = peer == nullptr || peer == &node;  // the sender speaks for itself
  const bool local = &node == grid.local_node;
  if (peer && local) return;  // nobody else renames this computer
  bool changed = false, detach = false, options = false;
  string_t text;
  string_init(text);
  // A third node may be named by a peer only while it has no name of its own.
  const bool may_name = own || string_is_empty(node.name);
  if (may_name && msgdata_getref(data, nullptr, GRIDFIELD_NodeName, text) && !string_eq(text, node.name)) {
    string_set(node.name, text);
    if (local) {
      string_set(grid.options.camera.application_name, text);
      options = true;
    }
    changed = true;
  }
  if (!local && msgdata_getref(data, nullptr, GRIDFIELD_NodeEndpoint, text) && !string_eq(text, node.endpoint)) {
    // This computer may replace an endpoint. A peer, even the node itself, can only fill an empty
    // one, and only with an address built on the node's key.
    if (!peer || (string_is_empty(node.endpoint) && endpoint_names_key(text, node.key))) {
      string_set(node.endpoint, text);
      // A connection made to the old endpoint is dropped so that the next attach uses the new one;
      // word from a third peer does not cut a connection.
      detach = !peer || own;
      changed = true;
    } else {
      log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID node %s: endpoint %s from %s refused",
                 TL_LOG_TEXT(node.key), TL_LOG_TEXT(text), TL_LOG_TEXT(peer->key));
    }
  }
  if (own && msgdata_getref(data, nullptr, GRIDFIELD_NodeVersion, text) && !string_eq(text, node.version)) {
    string_set(node.version, text);
    changed = true;
  }
  if (own && msgdata_getref(data, nullptr, GRIDFIELD_NodePlatform, text) && !string_eq(text, node.platform)) {
    string_set(node.platform, text);
    changed = true;
  }
  if (own && msgdata_getref(data, nullptr, GRIDFIELD_NodeNetworkMode, text)) {
    const gridnetworkmode_t mode = gridnetworkmode_from_str(text);
    if (mode != node.network_mode) {
      node.network_mode = mode;
      if (local) {
        grid.options.network_mode = mode;
        options = true;
      }
      changed = true;
    }
  }
  bool flag = false;
  if (own && msgdata_get(data, nullptr, GRIDFIELD_NodeIsLiveviewConsumer, flag) && flag != node.is_liveview_consumer) {
    node.is_liveview_consumer = flag;
    // Without an attached socket the flag is enough, since subscribe_events reads it at the next
    // attach.
    if (node.is_network && msgsocket_is_attached(node.msgsocket)) {
      if (flag)
        msgsocket_subscribe(node.msgsocket, msgnode_id(grid.lvevent_msgnode));
      else
        msgsocket_unsubscribe(node.msgsocket, msgnode_id(grid.lvevent_msgnode));
    }
    changed = true;
  }
  unsigned long long u = 0;
  if (own && msgdata_get(data, nullptr, GRIDFIELD_NodeDiskSpace, u) && u != node.disk_space) {
    node.disk_space = u;
    changed = true;
  }
  if (own && msgdata_get(data, nullptr, GRIDFIELD_NodeMemoryUsage, u) && u != node.memory_usage) {
    node.memory_usage = u;
    changed = true;
  }
  long long ms = 0;
  if (own && msgdata_get(data, nullptr, GRIDFIELD_NodeDateTime, ms)) {
    // This clock minus the node's: 1000000 here and 998500 there gives an offset of 1500 ms.
    const int64_t offset = time_msec() - ms;
    if (offset != node.clock_offset) {
      node.clock_offset = offset;
      changed = true;
    }
  }
  if (own && msgdata_get(data, nullptr, GRIDFIELD_NodeUpTime, ms)) {
    // Turned into a start time on this computer's clock: at 1000000 with an uptime of 40000 ms the
    // node started at 960000.
    const int64_t since = time_msec() - ms;
    if (since != node.up_since) {
      node.up_since = since;
      changed = true;
    }
  }
  string_term(text);
  // Waits until the fields are applied, because gridnode_detach decides on reattaching by the
  // network mode, which this same message may have changed.
  if (detach && node.target != 0) gridnode_detach(node);
  if (changed) gridtask_node_updated(grid, &node, true);
  if (options) gridtask_set_options(grid, true);
}

// Keeps both sides in step: a camera is in the list of the node it points to and in no other, so
// it leaves the old node's list first. False means nothing changed.
bool gridnode_link_camera(gridnode_t& node, gridcamera_t* camera) {
  if (!camera || camera->node == &node) return false;
  if (camera->node) array_remove_value(camera->node->cameras, camera);
  camera->node = &node;
  array_append(node.cameras, camera);
  return true;
}

bool gridnode_unlink_camera(gridnode_t& node, gridcamera_t* camera) {
  if (!camera || !TL_ASSERT_MSG(camera->node == &node, "camera->node == &node")) return false;
  array_remove_value(node.cameras, camera);
  camera->node = nullptr;
  return true;
}

// The same rule as for cameras: one owner at a time, and the old owner's list is corrected before
// the new one gets the photo.
bool gridnode_link_photo(gridnode_t& node, gridphoto_t* photo) {
  if (!photo || photo->node == &node) return false;
  if (photo->node) array_remove_value(photo->node->photos, photo);
  photo->node = &node;
  array_append(node.photos, photo);
  return true;
}

void gridnode_check_sync(gridnode_t& node, uint32_t version) {
  // A synchronisation already under way is not started twice, and an equal version has nothing to
  // fetch.
  if (node.is_synchronising || version == node.synced_version || !node.grid) return;
  gridtask_synchronise(*node.grid, &node);
}

void grid_set_private(gridnode_t* node) {
  // These wrappers accept a null node and do nothing; the two queries below answer false for it.
  if (node) gridnode_set_private(*node);
}
void grid_set_relay(gridnode_t* node) {
  if (node) gridnode_set_relay(*node);
}
void grid_set_manual(gridnode_t* node) {
  if (node) gridnode_set_manual(*node);
}
void grid_attach(gridnode_t* node, const string_t& endpoint, uint32_t target, msgsocketfn_t send,
                 gridnodedetachfn_t on_detach, void* socket) {
  if (node) gridnode_attach(*node, endpoint, target, send, on_detach, socket);
}
void grid_detach(gridnode_t* node) {
  if (node) gridnode_detach(*node);
}
void grid_remove(gridnode_t* node) {
  if (node) gridnode_remove(*node);
}
bool grid_is_unresponsive(gridnode_t* node) { return node && gridnode_is_unresponsive(*node); }
bool grid_needs_reattach(gridnode_t* node) { return node && gridnode_needs_reattach(*node); }
void grid_discard_pending(gridnode_t* node) {
  if (node) gridnode_discard_pending(*node);
}
void grid_unlink_cameras(gridnode_t* node) {
  if (node) gridnode_unlink_cameras(*node);
}

void grid_reattach(grid_t& grid, const gridnodeselection_t& sel) {
  if (!gridnodeselection_is_valid(sel)) return;
  // The list is a member of the grid, reused as working space, so its earlier contents are gone
  // after this call.
  grid_computelist(grid, sel, grid.node_list);
  for (uint64_t i = 0; i < array_size(grid.node_list); ++i) gridnode_reattach(*array_get(grid.node_list, i));
}

bool grid_allow_node(const grid_t& grid, gridnetworkmode_t mode) {
  // A Master accepts any mode, a Slave only a Master, and other modes all but a Slave. A node
  // whose mode is still Unknown is thus refused by a Slave but accepted by a P2P grid.
  switch (grid.options.network_mode) {
    case GRIDNETWORKMODE_Master: return true;
    case GRIDNETWORKMODE_Slave: return mode == GRIDNETWORKMODE_Master;
    default: return mode != GRIDNETWORKMODE_Slave;
  }
}

}  // namespace tl
