// Per-thread message state: this thread's channels and the nodes and sockets
// attached on it.
//
// Nothing is made until the thread first attaches a node or a socket. The main
// channel is where other threads write messages for this thread's nodes; it
// belongs to the process message context and outlives the thread, so a sender
// that looked it up may still write to it (and fail: no reader). Messages the
// thread sends to its own nodes go through the two loopbacks instead, which
// live here and end with the thread.
#pragma once

#include <cstdint>

#include "tl/core/channel.h"
#include "tl/core/hashtable.h"

namespace tl {

struct msgnode_t;
struct msgsocket_t;

struct msgtls_t {
  int32_t num_attached;       // nodes attached on this thread
  channel_t* channel;         // main channel; null until the first attach
  channel_t* channel_active;  // the channel being pumped or read right now
  channel_t loopback_a;
  channel_t loopback_b;
  hashtable_t<msgnode_t*> attached_nodes;      // keyed by node id
  hashtable_t<msgsocket_t*> attached_sockets;  // keyed by socket id
  // While a socket's send function runs for a message sent with the block
  // holding it (msgnode_sendack_shared): that message and its block.
  const void* shared_msg;
  void* shared_block;
  bool is_open;  // the channels and tables above exist
};

void msgtls_init(msgtls_t& m);
void msgtls_term(msgtls_t& m);

}  // namespace tl
