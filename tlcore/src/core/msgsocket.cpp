// Message sockets: ids whose messages leave the process through a function.
#include "tl/core/msgsocket.h"

#include <cstdint>
#include <cstring>

#include "contexthooks.h"
#include "msgbus.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgnode.h"

namespace tl {

// Gives a bus id a function as its endpoint. Init draws a fresh id, attach enters the socket in
// the calling thread's table of attached sockets, and inject stamps outside messages with the
// socket's id before routing them. Attach and detach both work on the calling thread's state, so a
// socket has to be detached on the thread that attached it. Term expects no subscription and no
// attachment, and clears up either one if it is left.
void msgsocket_init(msgsocket_t& obj) {
  obj.id = msgbus_next_id();
  obj.session = 0;
  obj.num_subscriptions = 0;
  obj.socket = nullptr;
  obj.userctx = nullptr;
}

void msgsocket_term(msgsocket_t& obj) {
  if (!TL_ASSERT_MSG(obj.num_subscriptions == 0, "obj.num_subscriptions == 0")) {
    msgbus_purge_subscriber(obj.id);
    obj.num_subscriptions = 0;
  }
  if (!TL_ASSERT_MSG(msgsocket_is_attached(obj) == false, "msgsocket_is_attached(obj) == false")) msgsocket_detach(obj);
}

uint32_t msgsocket_id(const msgsocket_t& obj) { return obj.id; }
uint32_t msgsocket_session(const msgsocket_t& obj) { return obj.session; }

// The fields of obj are written after the table insert succeeds, so a false return leaves the
// socket as it was.
bool msgsocket_attach(msgsocket_t& obj, msgsocketfn_t function, void* userctx) {
  TL_ASSERT_MSG(function != nullptr, "function != nullptr");
  TL_ASSERT_MSG(obj.socket == nullptr, "obj.socket == nullptr");
  TL_ASSERT_MSG(obj.userctx == nullptr, "obj.userctx == nullptr");
  if (!function || obj.socket) return false;
  // Asks for the raw thread state: msgbus_tls() gives null until the state is open, and the first
  // attach is what opens it.
  msgtls_t* m = tls_msg();
  if (!m) return false;
  msgtls_t& tls = *m;
  msgcontext_t& ctx = msgbus_context();
  // Taken before msgbus_open_tls, which locks map_lock inside; code that needs both locks must
  // keep this order.
  std::lock_guard<std::mutex> attach(ctx.attach_lock);
  if (!msgbus_open_tls(tls)) return false;
  msgsocket_t* self = &obj;
  if (!hashtable_insert(tls.attached_sockets, self)) return false;
  // Detach does not reset the session, so a second attach runs as session 2 and differs from the
  // first.
  obj.session += 1;
  obj.socket = function;
  obj.userctx = userctx;
  return true;
}

void msgsocket_detach(msgsocket_t& obj) {
  obj.socket = nullptr;
  obj.userctx = nullptr;
  msgtls_t* tls = msgbus_tls();
  if (!tls) return;
  std::lock_guard<std::mutex> attach(msgbus_context().attach_lock);
  // The removal itself sits in the check's argument, so the check must evaluate it in every build.
  TL_ASSERT_MSG(hashtable_remove(tls->attached_sockets, obj.id), "exists");
}

bool msgsocket_is_attached(const msgsocket_t& obj) { return msgchannel_is_attached(obj.id); }

bool msgsocket_subscribe(msgsocket_t& obj, uint32_t publisher) {
  if (!msgbus_subscribe(obj.id, publisher)) return false;
  obj.num_subscriptions += 1;
  return true;
}

bool msgsocket_unsubscribe(msgsocket_t& obj, uint32_t publisher) {
  if (!msgbus_unsubscribe(obj.id, publisher)) return false;
  // The count stays at zero instead of wrapping if it is already there.
  if (TL_ASSERT(obj.num_subscriptions > 0)) obj.num_subscriptions -= 1;
  return true;
}

bool msgsocket_inject(msgsocket_t& obj, uint32_t dst, msg_t* msg) {
  if (!msg || dst == 0) return false;
  // Peer bytes: the header must hold together before the bus reads its type
  // and size. The destination is the owner's, never the wire's.
  if (!msg_interpret(static_cast<const void*>(msg), msg_num_bytes(msg))) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Message, "rejected injected message from %u: bad header", obj.id);
    return false;
  }
  // A message cut from a stream may sit at any address; the bus reads its
  // header in place, so such a one travels as an aligned copy.
  if (reinterpret_cast<uintptr_t>(msg) % alignof(msg_t) != 0) {
    const uint32_t n = msg_num_bytes(msg);
    void* copy = memory_alloc(n, 16, make_tag("msg"), 0);
    if (!copy) return false;
    std::memcpy(copy, msg, n);
    msg_t* aligned = static_cast<msg_t*>(copy);
    // The sender id goes into the copy here, but into the caller's own message when that is
    // aligned.
    aligned->src_id = obj.id;
    const bool ok = msgbus_route(dst, aligned, true);
    memory_decref(copy);
    return ok;
  }
  msg->src_id = obj.id;
  return msgbus_route(dst, msg, true);
}

// Matches by address, so a copy of the shared message gives null.
void* msgsocket_shared_block(const msg_t* msg) {
  msgtls_t* tls = msgbus_tls();
  return tls && msg && tls->shared_msg == msg ? tls->shared_block : nullptr;
}

// Answers with a bare header. The request's sequence, user and message ids are echoed so that the
// requester can match the refusal, and its source session becomes the destination session.
void msgsocket_injectnack(msgsocket_t& obj, const msg_t* request) {
  if (!TL_ASSERT(request != nullptr)) return;
  msg_t nack;
  std::memset(&nack, 0, sizeof(nack));
  nack.marker = MSG_MARKER;
  nack.num_bytes = sizeof(msg_t);
  nack.seq_num = request->seq_num;
  nack.user_id = request->user_id;
  nack.msg_id = request->msg_id;
  nack.msg_type = MSGTYPE_Reply;
  nack.flags = MSGFLAG_Nack;
  nack.src_id = obj.id;
  nack.src_session = obj.session;
  nack.dst_session = request->src_session;
  msgbus_route(request->src_id, &nack, false);
}

}  // namespace tl
