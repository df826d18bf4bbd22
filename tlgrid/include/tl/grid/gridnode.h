// A node of the GRID: this computer, an in-process peer such as the internal
// API hub, or a peer computer on the network.
//
// A node is reached through its message target (an in-process node id, or
// the id of its own message socket for a network peer) and owns the cameras
// and photos it reports. Records are made by the grid's find operations and
// live until the grid ends, so pointers to them stay valid; everything here
// runs on the grid's thread.
//
// A network peer can name records the grid does not know, and the grid makes
// them; what one peer may make is capped (grid.h), and the counters and
// warning timers below keep that account per node.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/msg.h"
#include "tl/core/msgsocket.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/grid/gridenums.h"

namespace tl {

struct grid_t;
struct gridcamera_t;
struct gridphoto_t;
struct gridnode_t;
struct gridnodeselection_t;

// The transport's disconnect callback.
using gridnodedetachfn_t = void (*)(gridnode_t& node);

// A request sent to a network node and not answered yet. A peer that answers
// pings keeps its node alive, so every request waits for its own answer only
// until its deadline; then it is nacked in the node's name.
struct gridrequest_t {
  msg_t header;
  timer_t deadline;
  bool nacked;  // at its deadline; listed until that nack is back
};

struct gridnode_t {
  string_t key;    // IP address, "local", or an in-process peer's key ("api")
  uint64_t index;  // position in the grid's node list
  gridnodestatus_t status;
  bool is_local;
  bool is_network;  // reached through a network socket
  bool is_private;  // not counted, not announced
  bool is_relay;    // gets every event, is never sent requests
  bool is_manual;   // added by hand; kept in the camera database
  bool is_liveview_consumer;
  bool log_connection_events;
  bool is_synchronising;    // a Synchronise to the node is outstanding
  uint32_t synced_version;  // the node's NodeSyncVersion at the last synchronisation
  uint32_t sync_version;    // ours toward the node
  int64_t up_since;         // wall-clock milliseconds
  int64_t clock_offset;     // our wall clock minus the node's, milliseconds
  uint64_t disk_space;
  uint64_t memory_usage;
  float transfer_rate;  // MB per second
  // What its link carried of photo chunks lately, bytes a second (0: not
  // seen yet): the first chunk of its next photo and the deadlines of the
  // chunks asked of it follow it. Kept over a reconnection: the link is the same.
  double transfer_link_rate;
  float bandwidth_in;
  float bandwidth_out;
  uint32_t bytes_received;  // since the last bandwidth interval
  uint32_t bytes_sent;
  uint32_t ping_ms;
  uint32_t connected_cameras;
  uint32_t ready_count;
  uint32_t failed_attempts;  // connection attempts in a row that ended while Pending
  uint32_t discovery_count;
  uint32_t transfers_waiting;  // its photos queued for transfer here, not here yet
  uint32_t transfers_failed;   // its photos whose transfer here ended for good
  uint32_t transfers_told;     // the waiting count last logged while it was away
  uint32_t transfers_shown;    // the waiting and failed counts last published, packed
  string_t name;
  string_t version;
  string_t platform;
  string_t endpoint;
  gridnetworkmode_t network_mode;
  array_t<gridcamera_t*> cameras;      // owned by this node
  array_t<gridphoto_t*> photos;        // owned by this node
  array_t<gridrequest_t> outstanding;  // requests sent to the node, unanswered, in sending order
  timer_t reattach_timer;
  timer_t timeout_timer;
  gridnodedetachfn_t on_detach;
  void* socket;     // the transport's handle of the connection
  uint32_t target;  // where requests to the node are sent
  uint32_t peer_session;
  msgsocket_t msgsocket;
  grid_t* grid;
  // What this node made the grid create, against the caps.
  uint32_t created_cameras;
  uint32_t created_photos;
  timer_t camera_cap_timer;  // a refused camera is logged at most once a minute
  timer_t photo_cap_timer;
};

inline const string_t& key_of(const gridnode_t& n) { return n.key; }

// Zero and empty; a network node that logs its connection events, network
// mode Unknown, up since now.
void gridnode_init(gridnode_t& node);
void gridnode_term(gridnode_t& node);
// This computer's node: local, not network; named after the options' node
// name, with the product version and the platform.
void gridnode_set_local(gridnode_t& node);
bool gridnode_is_local(const gridnode_t& node);

// How messages name the node: the grid's own address and endpoint for the
// local node, the record's for any other.
const string_t& gridnode_get_key(const gridnode_t& node);
const string_t& gridnode_get_endpoint(const gridnode_t& node);

// Every message that arrives from the node: the node's own bookkeeping, then
// the GRID dispatch. A reply counts as the node's answer only when the bus
// matched it to a request sent to this very node, and the nack this computer
// makes in the node's name at a request's deadline is none.
void gridnode_handle(gridnode_t& node, const msg_t* msg);

void gridnode_set_private(gridnode_t& node);
void gridnode_set_relay(gridnode_t& node);
void gridnode_set_manual(gridnode_t& node);

// Ties the node to its target (an in-process node) or, with a socket handle,
// to its own message socket through `send`; a network node then waits as
// Pending for its first reply. Detach nacks what is still outstanding and
// makes the node Disconnected, unless it was Removed.
void gridnode_attach(gridnode_t& node, const string_t& endpoint, uint32_t target, msgsocketfn_t send,
                     gridnodedetachfn_t on_detach, void* socket);
void gridnode_detach(gridnode_t& node);
void gridnode_reattach(gridnode_t& node);
void gridnode_remove(gridnode_t& node);
bool gridnode_is_unresponsive(gridnode_t& node);
bool gridnode_needs_reattach(gridnode_t& node);
void gridnode_discard_pending(gridnode_t& node);
// Lists a request just sent to the node, due within the node timeout (a Shoot
// that carries a bulb time gets that time on top).
void gridnode_add_outstanding(gridnode_t& node, const msg_t* request);
// The node is answering requests of kind `id` (its replies come one after
// another over one link): those still out get the node timeout afresh, or
// `ms` when that is longer.
void gridnode_extend_requests(gridnode_t& node, uint16_t id, int64_t ms = 0);
// Nacks, in the node's name, every outstanding request whose deadline has
// passed, so the task waiting for it completes; the node stays attached.
void gridnode_expire_requests(gridnode_t& node);
void gridnode_unlink_cameras(gridnode_t& node);

// The node fields of a NodeInfo entry or NodeUpdated event. While a peer's
// message is handled, a peer speaks only for itself: this computer's node is
// left alone, its other fields and mode are taken for the peer's own node
// only, a third node's name only while it has none, and an endpoint only for
// a node that has none and only as "tcp://<its key>:<port>".
void gridnode_scan_msg(gridnode_t& node, const msgdata_t* data);

bool gridnode_link_camera(gridnode_t& node, gridcamera_t* camera);
bool gridnode_unlink_camera(gridnode_t& node, gridcamera_t* camera);
bool gridnode_link_photo(gridnode_t& node, gridphoto_t* photo);
void gridnode_check_sync(gridnode_t& node, uint32_t version);

// The grid-level forms: nothing for a null node (the predicates give false).
void grid_set_private(gridnode_t* node);
void grid_set_relay(gridnode_t* node);
void grid_set_manual(gridnode_t* node);
void grid_attach(gridnode_t* node, const string_t& endpoint, uint32_t target, msgsocketfn_t send,
                 gridnodedetachfn_t on_detach, void* socket);
void grid_detach(gridnode_t* node);
void grid_remove(gridnode_t* node);
bool grid_is_unresponsive(gridnode_t* node);
bool grid_needs_reattach(gridnode_t* node);
void grid_discard_pending(gridnode_t* node);
void grid_unlink_cameras(gridnode_t* node);

// Validates the selection and reattaches every node of it.
void grid_reattach(grid_t& grid, const gridnodeselection_t& sel);

// ---- [SECTION] Admission ------------------------------------------------------------------------

// May a node in `mode` belong to this computer's GRID, by this computer's mode.
bool grid_allow_node(const grid_t& grid, gridnetworkmode_t mode);

}  // namespace tl
