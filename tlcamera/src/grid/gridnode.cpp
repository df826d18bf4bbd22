// Grid node records and the bookkeeping of messages from a node.
#include "tl/grid/gridnode.h"

#include <cstring>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfield.h"
#include "tl/grid/gridmsg.h"

namespace tl {

namespace {

// The product runs on Linux; peers show the text as the node's platform.
const string_t k_platform = TL_STATIC_STRING("linux");

// Observers only: the node's own bookkeeping is not news for the network.
void notify_node_updated(grid_t& grid, gridnode_t& node) {
  for (gridclient_t* c : grid.clients)
    if (c->node_updated) c->node_updated(c->user, &node);
}

// The copy of the request a matched reply answers. The bus matched sequence
// number, destination and user id already, so the copy agrees with it.
void remove_outstanding(gridnode_t& node, const msg_t* reply) {
  for (uint64_t i = 0; i < array_size(node.outstanding); ++i) {
    const msg_t& r = array_data(node.outstanding)[i];
    if (r.seq_num != msg_seq_num(reply)) continue;
    TL_ASSERT_MSG(r.user_id == msg_user_id(reply), "msg_user_id(msg) == msg_user_id(&request)");
    array_remove(node.outstanding, i);
    return;
  }
}

}  // namespace

void gridnode_init(gridnode_t& node) {
  std::memset(static_cast<void*>(&node), 0, sizeof(node));
  string_init(node.key);
  node.status = GRIDNODESTATUS_Disconnected;
  node.is_network = true;
  node.log_connection_events = true;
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
  msgsocket_init(node.msgsocket);
  timer_init(node.camera_cap_timer);
  timer_init(node.photo_cap_timer);
}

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

void gridnode_set_local(gridnode_t& node) {
  node.is_local = true;
  node.is_network = false;
  if (node.grid) string_set(node.name, node.grid->options.camera.application_name);
  string_set(node.version, get_app_version());
  string_set(node.platform, k_platform);
}

bool gridnode_is_local(const gridnode_t& node) { return node.is_local; }

const string_t& gridnode_get_key(const gridnode_t& node) {
  if (node.grid && node.grid->local_node == &node) return node.grid->local_address;
  return node.key;
}

const string_t& gridnode_get_endpoint(const gridnode_t& node) {
  if (node.grid && node.grid->local_node == &node) return node.grid->local_endpoint;
  return node.endpoint;
}

void gridnode_handle(gridnode_t& node, const msg_t* msg) {
  if (!TL_ASSERT_MSG(msg != nullptr, "msg != nullptr")) return;
  if (!TL_ASSERT_MSG(node.grid != nullptr, "node.grid != nullptr")) return;
  grid_t& grid = *node.grid;
  // Only a reply the bus paired with a request sent to this node answers
  // anything; one it did not pair must not make the node Ready either.
  const bool answered = msg_type(msg) == MSGTYPE_Reply && msgnode_reply_matched(grid.grid_msgnode);
  if (answered) remove_outstanding(node, msg);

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
    if (answered) {
      if (node.status == GRIDNODESTATUS_Pending) {
        node.status = GRIDNODESTATUS_Ready;
        node.log_connection_events = true;
        node.ready_count += 1;
        node.failed_attempts = 0;
        changed = true;
      }
      timer_start(node.timeout_timer, grid.options.camera.node_timeout, TIMEUNIT_Seconds);
    }
  }
  const uint32_t n = msg_num_bytes(msg);
  node.bytes_received = node.bytes_received > UINT32_MAX - n ? UINT32_MAX : node.bytes_received + n;
  if (changed) notify_node_updated(grid, node);
  gridmsg_handle(grid, node, msg);
}

}  // namespace tl
