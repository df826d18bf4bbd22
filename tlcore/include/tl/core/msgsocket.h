// Message sockets: bus ids that stand for something outside the process.
//
// A socket draws its id from the nodes' id space but owns no channel: a
// message sent to its id on the socket's own thread is handed to its send
// function (a network layer writes it to a peer) and leaves with the socket's
// session as src_session. Bytes that arrive from the peer are injected under
// the socket's id, to a destination the owner chooses, so that replies to them
// find their way back out through the socket. Sockets attached on other threads
// are not seen.
#pragma once

#include <cstdint>

#include "tl/core/msg.h"

namespace tl {

struct msgsocket_t;

// Carries one message out; false fails the send.
using msgsocketfn_t = bool (*)(msgsocket_t& socket, const msg_t* msg, void* userctx);

struct msgsocket_t {
  uint32_t id;
  uint32_t session;  // incremented by every attach
  uint32_t num_subscriptions;
  msgsocketfn_t socket;
  void* userctx;
};

inline uint32_t key_of(const msgsocket_t& s) { return s.id; }

void msgsocket_init(msgsocket_t& obj);
void msgsocket_term(msgsocket_t& obj);
uint32_t msgsocket_id(const msgsocket_t& obj);
uint32_t msgsocket_session(const msgsocket_t& obj);
bool msgsocket_attach(msgsocket_t& obj, msgsocketfn_t function, void* userctx);
void msgsocket_detach(msgsocket_t& obj);
bool msgsocket_is_attached(const msgsocket_t& obj);
bool msgsocket_subscribe(msgsocket_t& obj, uint32_t publisher);
bool msgsocket_unsubscribe(msgsocket_t& obj, uint32_t publisher);
// Delivers a message received from outside as coming from the socket, to `dst`
// alone (the wire's dst_id is overwritten). A destination node on this thread
// handles it at once; any other gets it through its channel. The header must
// pass msg_interpret over num_bytes; the caller has validated the body.
bool msgsocket_inject(msgsocket_t& obj, uint32_t dst, msg_t* msg);
// Answers a request that went out through the socket with a bare Nack, in the
// socket's name; the requester gets it at its next pump.
void msgsocket_injectnack(msgsocket_t& obj, const msg_t* request);
// Inside a send function: the reference-counted block that holds `msg` when
// its sender offered it (msgnode_sendack_shared), else null. The function may
// keep the message by taking a reference (memory_incref) and must then not
// write to it; it lets go with memory_decref, on any thread.
void* msgsocket_shared_block(const msg_t* msg);

}  // namespace tl
