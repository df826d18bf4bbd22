// Message nodes and the calling thread's channels: the message bus.
//
// A node is an endpoint owned by one thread: a process-unique 32-bit id, a
// handler, a session number and the bookkeeping of its requests. Attaching it
// binds its id to the calling thread's main channel; whoever sends to the id
// copies the message into that channel, and the handler runs when the owning
// thread pumps. Messages a thread sends to its own nodes go through its two
// loopbacks, which every pump empties before it looks at the main channel.
// Ids that no channel owns are looked up among the sockets attached on the
// sending thread (msgsocket.h), which carry messages out of the process.
//
// A Request expects exactly one Reply (an ack, or a nack with the Nack flag);
// an Event goes to every id subscribed to its publisher. The bus stamps
// sequence numbers and sessions into the header and keeps, per node, the
// requests it sent that await a reply and the requests it must still answer.
// It never drops a message for its session: bridges to other computers compare
// sessions themselves. A reply that answers none of the node's outstanding
// requests (late, repeated, or made up by a peer) is still delivered, and
// msgnode_reply_matched tells the handler so.
//
// Worker threads follow one pattern:
//   owner:  if (thread_run(t, name, body, &node)) msgnode_wait(node, 0, TIMEUNIT_Infinite);
//   body:   msgnode_attach(node, handler, ctx);
//           while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
//           msgnode_detach(node);
//   owner:  msgchannel_sendeom(msgnode_id(node)); thread_wait(t, 0, TIMEUNIT_Infinite);
// A thread_run that fails starts nothing that would attach: do not wait then.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/msg.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/core/version.h"

namespace tl {

struct msgnode_t;

// Called on the owning thread for every message delivered to the node. The
// message lives in the channel's ring and is valid until the handler returns.
using msghandler_t = void (*)(msgnode_t& node, const msg_t* msg, void* userctx);

struct msgnode_t {
  uint32_t id;
  uint32_t session;  // incremented by every attach; 0 until the first
  uint32_t requests_received;
  uint32_t requests_sent;  // also the seq_num of the next request
  uint32_t replies_received;
  uint32_t replies_sent;
  uint32_t events_received;
  uint32_t events_sent;  // also the seq_num of the next event
  uint32_t num_subscriptions;
  channel_t* channel;  // the attaching thread's main channel; null while detached
  msghandler_t handler;
  void* userctx;
  version_t subscriber_stamp;            // event-map stamp the cache reflects
  array_t<uint32_t> subscribers;         // cached subscriber ids, ascending
  array_t<msg_t> outstanding_requests;   // sent, awaiting a reply; in sending order
  array_t<msg_t> outstanding_replies;    // received, awaiting our reply; in arrival order
  array_t<msg_t> outstanding_transport;  // TransportLayer requests sent: matched, never reported
  bool reply_matched;                    // the reply being delivered answered one of ours
};

inline uint32_t key_of(const msgnode_t& n) { return n.id; }

void msgnode_init(msgnode_t& obj);
void msgnode_term(msgnode_t& obj);
uint32_t msgnode_id(const msgnode_t& obj);
bool msgnode_attach(msgnode_t& obj, msghandler_t handler, void* userctx);
void msgnode_detach(msgnode_t& obj);
bool msgnode_is_attached(const msgnode_t& obj);
// Waits until the node's id is attached on some thread, at most the timeout.
// The caller checks msgnode_is_attached when it needs to know which happened.
void msgnode_wait(msgnode_t& obj, int64_t timeout, timeunit_t unit);

// user_id travels back in the reply: the caller's task id, or 0.
bool msgnode_sendrequest(msgnode_t& obj, uint32_t dst, uint32_t user_id, msg_t* msg);
// reply may be null: a bare header is sent.
bool msgnode_sendack(msgnode_t& obj, const msg_t* request, msg_t* reply);
bool msgnode_sendnack(msgnode_t& obj, const msg_t* request, msg_t* reply);
// An ack whose reply lies in the reference-counted block `block` (a shared
// builder message's, msgbuilder_share) and is not written again once sent: a
// socket may send it out by reference instead of copying it
// (msgsocket_shared_block).
bool msgnode_sendack_shared(msgnode_t& obj, const msg_t* request, msg_t* reply, void* block);
// True when every subscriber took it (so also when there is none).
bool msgnode_sendevent(msgnode_t& obj, msg_t* msg);

bool msgnode_subscribe(msgnode_t& obj, uint32_t publisher);
bool msgnode_unsubscribe(msgnode_t& obj, uint32_t publisher);
size_t msgnode_num_subscribers(msgnode_t& obj);
bool msgnode_is_pending(const msgnode_t& obj);
uint32_t msgnode_num_outstanding(const msgnode_t& obj);
// Valid while a Reply is being handled: true when it answered a request this
// node still awaited (and so removed it). Unmatched replies must not be
// counted as answers.
bool msgnode_reply_matched(const msgnode_t& obj);

// The calling thread's channels.
void msgchannel_pump(int64_t timeout, timeunit_t unit);
// One message at a time without calling its handler; it stays valid until
// msgchannel_discard.
bool msgchannel_read(msgnode_t*& node, const msg_t*& msg, int64_t timeout, timeunit_t unit);
void msgchannel_discard();
bool msgchannel_eom();
// Takes the end-of-messages marker off the calling thread's main channel
// when it is next: a thread with more to hear before it ends (its own
// workers' answers) pumps on, and a second marker stops it again. False when
// the marker is not next.
bool msgchannel_take_eom();
uint32_t msgchannel_num_attached();
bool msgchannel_sendeom(uint32_t id);
// Routes a message as it is: only dst_id is set, no node bookkeeping.
bool msgchannel_send(uint32_t dst, msg_t* msg);
bool msgchannel_is_attached(uint32_t id);
void msgchannel_setname(uint32_t id, const string_t& name);

// Process message context; init and term call them.
void msgcontext_init();
void msgcontext_term();

}  // namespace tl
