// Message nodes, routing and pumping.
//
// [SECTION] Context and ids
// [SECTION] Outstanding lists and recording
// [SECTION] Routing
// [SECTION] Subscriptions
// [SECTION] Nodes: attach, detach, wait
// [SECTION] Nodes: sending
// [SECTION] Pumping and reading
// [SECTION] Channels by id, names
#include "tl/core/msgnode.h"

#include <chrono>
#include <cstring>
#include <initializer_list>

#include "contexthooks.h"
#include "msgbus.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/metrics.h"
#include "tl/core/msgsocket.h"
#include "tl/core/msgtls.h"
#include "tl/core/scratch.h"
#include "tl/core/time.h"

namespace tl {

// ---- [SECTION] Context and ids ------------------------------------------------------------------

namespace {
msgcontext_t g_msgctx;
}  // namespace

msgcontext_t& msgbus_context() { return g_msgctx; }

uint32_t msgbus_next_id() {
  uint32_t id = g_msgctx.id_counter.fetch_add(1);
  if (id == 0) id = g_msgctx.id_counter.fetch_add(1);
  return id;
}

void msgcontext_init() {
  msgcontext_t& ctx = g_msgctx;
  ctx.id_counter.store(0);
  array_init(ctx.thread_channels);
  hashtable_init(ctx.channel_map);
  hashtable_init(ctx.id_names);
  hashtable_init(ctx.event_map);
  version_init(ctx.event_stamp);
  version_alloc(ctx.event_stamp);
  ctx.is_up = true;
}

void msgcontext_term() {
  msgcontext_t& ctx = g_msgctx;
  if (!ctx.is_up) return;
  TL_ASSERT_MSG(hashtable_size(ctx.channel_map) == 0, "hashtable_size(ctx.channel_map) == 0");
  TL_ASSERT_MSG(hashtable_size(ctx.event_map) == 0, "hashtable_size(ctx.event_map) == 0");
  hashtable_foreach(ctx.id_names, [](msgname_t& n) { string_term(n.name); });
  hashtable_foreach(ctx.event_map, [](msgevent_t& e) { array_term(e.subscribers); });
  for (channel_t* c : ctx.thread_channels) {
    // A reader still attached (a thread that never detached) may be inside the
    // ring: its channel is left as it is.
    if (channel_is_attached(*c)) continue;
    channel_close(*c);
    channel_term(*c);
    memory_decref(c);
  }
  array_term(ctx.thread_channels);
  hashtable_term(ctx.channel_map);
  hashtable_term(ctx.id_names);
  hashtable_term(ctx.event_map);
  version_term(ctx.event_stamp);
  ctx.is_up = false;
}

// ---- [SECTION] Outstanding lists and recording --------------------------------------------------

namespace {

inline bool is_transport(const msg_t* msg) { return (msg->flags & MSGFLAG_TransportLayer) != 0; }

// Keeps a header only: the body stays behind in the channel.
bool list_add(array_t<msg_t>& list, const msg_t* msg) {
  msg_t h;
  std::memcpy(&h, msg, sizeof(msg_t));
  return array_append(list, h);
}

// Finds and removes the request this node sent that a reply answers: same
// seq_num, sent to the reply's source, same user_id. Replies come from other
// threads and other computers, so a mismatch is reported, not asserted.
bool match_sent(msgnode_t& obj, const msg_t* reply) {
  bool mismatch = false;
  for (array_t<msg_t>* list : {&obj.outstanding_requests, &obj.outstanding_transport}) {
    for (uint64_t i = 0; i < array_size(*list); ++i) {
      const msg_t& r = array_data(*list)[i];
      if (r.seq_num != reply->seq_num || r.dst_id != reply->src_id) continue;
      if (r.user_id != reply->user_id) {
        mismatch = true;
        continue;
      }
      array_remove(*list, i);
      return true;
    }
  }
  if (mismatch)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Message,
               "reply does not match its request: %u from %u (seq_num %u, user_id %u)", obj.id, reply->src_id,
               reply->seq_num, reply->user_id);
  return false;
}

// The request this node received that its own reply answers. A peer numbers
// its own requests, so two open ones from one socket may share a sequence
// number; the user id tells them apart.
void list_remove_received(array_t<msg_t>& list, const msg_t* reply) {
  for (uint64_t i = 0; i < array_size(list); ++i) {
    const msg_t& r = array_data(list)[i];
    if (r.seq_num != reply->seq_num || r.src_id != reply->dst_id || r.user_id != reply->user_id) continue;
    array_remove(list, i);
    return;
  }
}

void dump_list(msgnode_t& obj, array_t<msg_t>& list, const char* what) {
  if (array_is_empty(list)) return;
  log_writef(LOGLEVEL_Warning, LOGMODULE_Message, "msgnode detached with outstanding %s: %u (%zu messages)", what,
             obj.id, size_t(array_size(list)));
  scratch_t text;
  for (const msg_t& m : list) {
    msg_t h = m;
    h.data_offset = 0;  // only the header was kept
    string_set(text, "\n");
    msg_to_str(&h, text);
    log_write(LOGLEVEL_Warning, LOGMODULE_Message, text.str);
  }
  array_clear(list);
}

// A message reached its node (by a pump or by direct injection).
void msgnode_record(msgnode_t& obj, const msg_t* msg) {
  obj.reply_matched = false;
  switch (msg->msg_type) {
    case MSGTYPE_Request:
      obj.requests_received += 1;
      if (!is_transport(msg)) list_add(obj.outstanding_replies, msg);
      break;
    case MSGTYPE_Reply:
      obj.replies_received += 1;
      obj.reply_matched = match_sent(obj, msg);
      break;
    case MSGTYPE_Event: obj.events_received += 1; break;
    default: TL_ASSERT_MSG(false, "false"); break;
  }
}

void msgnode_handle(msgnode_t& obj, const msg_t* msg) {
  if (!TL_ASSERT_MSG(obj.handler != nullptr, "obj.handler != nullptr")) return;
  obj.handler(obj, msg, obj.userctx);
}

}  // namespace

// ---- [SECTION] Routing --------------------------------------------------------------------------

namespace {

void log_sent(const msg_t* msg) {
  if (is_transport(msg) || !log_is_enabled(LOGLEVEL_Trace, LOGMODULE_Message)) return;
  const char* what = "sent event:\n";
  if (msg->msg_type == MSGTYPE_Request)
    what = "sent request:\n";
  else if (msg->msg_type == MSGTYPE_Reply)
    what = (msg->flags & MSGFLAG_Nack) ? "sent nack:\n" : "sent ack:\n";
  scratch_t text;
  string_set(text, what);
  msg_to_str(msg, text);
  log_write(LOGLEVEL_Trace, LOGMODULE_Message, text.str);
}

channel_t* lookup_channel(uint32_t id) {
  msgcontext_t& ctx = g_msgctx;
  std::lock_guard<std::mutex> lock(ctx.map_lock);
  if (!ctx.is_up) return nullptr;
  const msgchannel_t* e = nullptr;
  return hashtable_find(ctx.channel_map, id, e) ? e->channel : nullptr;
}

msgnode_t* local_node(msgtls_t* tls, uint32_t id) {
  if (!tls) return nullptr;
  msgnode_t** p = nullptr;
  return hashtable_find(tls->attached_nodes, id, p) ? *p : nullptr;
}

msgsocket_t* local_socket(msgtls_t* tls, uint32_t id) {
  if (!tls) return nullptr;
  msgsocket_t** p = nullptr;
  return hashtable_find(tls->attached_sockets, id, p) ? *p : nullptr;
}

}  // namespace

bool msgbus_route(uint32_t dst, msg_t* msg, bool inject, void* block) {
  if (!TL_ASSERT(msg != nullptr)) return false;
  if (!TL_ASSERT(msg->num_bytes >= sizeof(msg_t) && msg->num_bytes <= MAX_MESSAGE_BYTES)) return false;
  msg->dst_id = dst;
  msgtls_t* tls = msgbus_tls();
  if (inject) {
    if (msgnode_t* node = local_node(tls, dst)) {
      msgnode_record(*node, msg);
      msgnode_handle(*node, msg);
      metrics_add_message(msg->num_bytes);
      log_sent(msg);
      return true;
    }
  }
  if (channel_t* c = lookup_channel(dst)) {
    if (tls && c == tls->channel) c = tls->channel_active == &tls->loopback_a ? &tls->loopback_b : &tls->loopback_a;
    if (!channel_write(*c, 0, msg, msg->num_bytes)) return false;
  } else {
    if (dst == 0) return false;
    msgsocket_t* s = local_socket(tls, dst);
    if (!s) return false;
    msg->src_session = s->session;
    if (!TL_ASSERT_MSG(s->socket != nullptr, "socket->socket != nullptr")) return false;
    // A send function may route again (an answer handed straight back): the
    // block is offered for this message only.
    const void* outer_msg = tls ? tls->shared_msg : nullptr;
    void* outer_block = tls ? tls->shared_block : nullptr;
    if (tls) {
      tls->shared_msg = block ? msg : nullptr;
      tls->shared_block = block;
    }
    const bool sent = s->socket(*s, msg, s->userctx);
    if (tls) {
      tls->shared_msg = outer_msg;
      tls->shared_block = outer_block;
    }
    if (!sent) return false;
  }
  metrics_add_message(msg->num_bytes);
  log_sent(msg);
  return true;
}

bool msgchannel_send(uint32_t dst, msg_t* msg) {
  if (!msg) return false;
  return msgbus_route(dst, msg, false);
}

// ---- [SECTION] Subscriptions --------------------------------------------------------------------

bool msgbus_subscribe(uint32_t subscriber, uint32_t publisher) {
  msgcontext_t& ctx = g_msgctx;
  std::lock_guard<std::mutex> lock(ctx.map_lock);
  if (!ctx.is_up) return false;
  msgevent_t* e = nullptr;
  if (!hashtable_find(ctx.event_map, publisher, e)) {
    msgevent_t fresh;
    fresh.publisher = publisher;
    array_init(fresh.subscribers);
    if (!hashtable_insert(ctx.event_map, fresh, e)) return false;
  }
  uint64_t index = 0;
  if (array_find(e->subscribers, subscriber, index)) return false;
  if (!array_insert(e->subscribers, subscriber, index)) {
    if (array_is_empty(e->subscribers)) hashtable_remove(ctx.event_map, publisher);
    return false;
  }
  version_incr(ctx.event_stamp);
  return true;
}

bool msgbus_unsubscribe(uint32_t subscriber, uint32_t publisher) {
  msgcontext_t& ctx = g_msgctx;
  std::lock_guard<std::mutex> lock(ctx.map_lock);
  if (!ctx.is_up) return false;
  msgevent_t* e = nullptr;
  if (!hashtable_find(ctx.event_map, publisher, e)) return false;
  uint64_t index = 0;
  if (!array_find(e->subscribers, subscriber, index)) return false;
  array_remove(e->subscribers, index);
  if (array_is_empty(e->subscribers)) {
    array_term(e->subscribers);
    hashtable_remove(ctx.event_map, publisher);
  }
  version_incr(ctx.event_stamp);
  return true;
}

uint32_t msgbus_purge_subscriber(uint32_t subscriber) {
  array_scope<uint32_t> publishers;
  {
    msgcontext_t& ctx = g_msgctx;
    std::lock_guard<std::mutex> lock(ctx.map_lock);
    if (ctx.is_up)
      hashtable_foreach(ctx.event_map, [&](msgevent_t& e) {
        uint64_t index = 0;
        if (array_find(e.subscribers, subscriber, index)) array_append(publishers.get(), e.publisher);
      });
  }
  uint32_t n = 0;
  for (uint32_t p : publishers.get())
    if (msgbus_unsubscribe(subscriber, p)) ++n;
  return n;
}

namespace {

// Reloads the node's cached subscriber list when the event map changed.
void refresh_subscribers(msgnode_t& obj) {
  msgcontext_t& ctx = g_msgctx;
  std::lock_guard<std::mutex> lock(ctx.map_lock);
  if (!ctx.is_up || version_eq(obj.subscriber_stamp, ctx.event_stamp)) return;
  version_set(obj.subscriber_stamp, ctx.event_stamp);
  const msgevent_t* e = nullptr;
  if (hashtable_find(ctx.event_map, obj.id, e)) {
    if (!array_set(obj.subscribers, e->subscribers)) version_clear(obj.subscriber_stamp);  // try again next time
  } else {
    array_clear(obj.subscribers);
  }
}

}  // namespace

bool msgnode_subscribe(msgnode_t& obj, uint32_t publisher) {
  if (!msgbus_subscribe(obj.id, publisher)) return false;
  obj.num_subscriptions += 1;
  return true;
}

bool msgnode_unsubscribe(msgnode_t& obj, uint32_t publisher) {
  if (!msgbus_unsubscribe(obj.id, publisher)) return false;
  if (TL_ASSERT(obj.num_subscriptions > 0)) obj.num_subscriptions -= 1;
  return true;
}

size_t msgnode_num_subscribers(msgnode_t& obj) {
  refresh_subscribers(obj);
  return size_t(array_size(obj.subscribers));
}

// ---- [SECTION] Nodes: attach, detach, wait ------------------------------------------------------

void msgnode_init(msgnode_t& obj) {
  std::memset(static_cast<void*>(&obj), 0, sizeof(obj));
  obj.id = msgbus_next_id();
  version_init(obj.subscriber_stamp);
  array_init(obj.subscribers);
  array_init(obj.outstanding_requests);
  array_init(obj.outstanding_replies);
  array_init(obj.outstanding_transport);
}

void msgnode_term(msgnode_t& obj) {
  if (!TL_ASSERT_MSG(obj.channel == nullptr, "obj.channel == nullptr")) msgnode_detach(obj);
  if (!TL_ASSERT_MSG(obj.num_subscriptions == 0, "obj.num_subscriptions == 0")) {
    msgbus_purge_subscriber(obj.id);
    obj.num_subscriptions = 0;
  }
  array_term(obj.subscribers);
  array_term(obj.outstanding_requests);
  array_term(obj.outstanding_replies);
  array_term(obj.outstanding_transport);
  version_term(obj.subscriber_stamp);
}

uint32_t msgnode_id(const msgnode_t& obj) { return obj.id; }

bool msgnode_attach(msgnode_t& obj, msghandler_t handler, void* userctx) {
  TL_ASSERT_MSG(obj.channel == nullptr, "obj.channel == nullptr");
  TL_ASSERT_MSG(obj.handler == nullptr, "obj.handler == nullptr");
  TL_ASSERT_MSG(obj.userctx == nullptr, "obj.userctx == nullptr");
  if (obj.channel) return false;
  msgtls_t* m = tls_msg();
  if (!m) return false;
  msgtls_t& tls = *m;
  msgcontext_t& ctx = g_msgctx;
  std::lock_guard<std::mutex> attach(ctx.attach_lock);
  if (!msgbus_open_tls(tls)) return false;
  msgnode_t* self = &obj;
  if (!hashtable_insert(tls.attached_nodes, self)) return false;
  // The reader comes first, so no sender that finds the id meets a channel
  // that refuses it.
  const bool first = tls.num_attached == 0;
  if (first) {
    channel_attach(*tls.channel);
    channel_attach(tls.loopback_a);
    channel_attach(tls.loopback_b);
  }
  bool mapped = false;
  {
    std::lock_guard<std::mutex> lock(ctx.map_lock);
    mapped = hashtable_insert(ctx.channel_map, msgchannel_t{obj.id, tls.channel});
  }
  if (!mapped) {
    if (first) {
      channel_detach(*tls.channel);
      channel_detach(tls.loopback_a);
      channel_detach(tls.loopback_b);
    }
    hashtable_remove(tls.attached_nodes, obj.id);
    return false;
  }
  tls.num_attached += 1;
  obj.session += 1;
  obj.channel = tls.channel;
  obj.handler = handler;
  obj.userctx = userctx;
  ctx.attach_signal.notify_all();
  return true;
}

void msgnode_detach(msgnode_t& obj) {
  if (!obj.channel) return;
  obj.userctx = nullptr;
  obj.handler = nullptr;
  obj.channel = nullptr;
  dump_list(obj, obj.outstanding_requests, "requests");
  dump_list(obj, obj.outstanding_replies, "replies");
  array_clear(obj.outstanding_transport);
  msgtls_t* m = tls_msg();
  msgcontext_t& ctx = g_msgctx;
  const bool owned = m && m->is_open && local_node(m, obj.id) == &obj;
  if (!TL_ASSERT_MSG(owned, "node attached on this thread")) {
    // Detached from a thread that does not own it: only stop new messages
    // reaching it; the owning thread's state is not this thread's to change.
    std::lock_guard<std::mutex> attach(ctx.attach_lock);
    std::lock_guard<std::mutex> lock(ctx.map_lock);
    hashtable_remove(ctx.channel_map, obj.id);
    ctx.attach_signal.notify_all();
    return;
  }
  msgtls_t& tls = *m;
  bool pending = false;
  {
    std::lock_guard<std::mutex> attach(ctx.attach_lock);
    TL_ASSERT_MSG(tls.num_attached > 0, "tls.num_attached > 0");
    if (tls.num_attached > 0) tls.num_attached -= 1;
    if (tls.num_attached == 0) {
      // Detached from inside a handler: the record being delivered is done
      // with, so it is not delivered again to whoever attaches next.
      if (tls.channel_active) {
        channel_discard(*tls.channel_active);
        tls.channel_active = nullptr;
      }
      channel_detach(*tls.channel);
      channel_detach(tls.loopback_a);
      channel_detach(tls.loopback_b);
      pending = !channel_is_empty(*tls.channel) && !channel_eom(*tls.channel);
    }
    TL_ASSERT_MSG(hashtable_remove(tls.attached_nodes, obj.id), "hashtable_remove(tls.attached_nodes, obj.id)");
    {
      std::lock_guard<std::mutex> lock(ctx.map_lock);
      TL_ASSERT_MSG(hashtable_remove(ctx.channel_map, obj.id), "hashtable_remove(ctx.channel_map, obj.id)");
    }
    ctx.attach_signal.notify_all();
  }
  if (pending) log_writef(LOGLEVEL_Warning, LOGMODULE_Message, "channel detached with pending messages");
}

bool msgnode_is_attached(const msgnode_t& obj) { return msgchannel_is_attached(obj.id); }

namespace {

bool node_is_attached(uint32_t id) {
  channel_t* c = lookup_channel(id);
  return c && channel_is_attached(*c);
}

}  // namespace

void msgnode_wait(msgnode_t& obj, int64_t timeout, timeunit_t unit) {
  const uint32_t id = obj.id;
  if (node_is_attached(id)) return;
  const int64_t usec = time_convert_units(timeout, unit, TIMEUNIT_Microseconds);
  if (usec <= 0) return;
  msgcontext_t& ctx = g_msgctx;
  std::unique_lock<std::mutex> lock(ctx.attach_lock);
  auto attached = [id] { return node_is_attached(id); };
  if (usec == TIME_INFINITE) {
    ctx.attach_signal.wait(lock, attached);
  } else {
    // Beyond a century is as good as for ever, and keeps the clock sum in range.
    const int64_t bounded = usec < (int64_t(1) << 51) ? usec : (int64_t(1) << 51);
    ctx.attach_signal.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::microseconds(bounded), attached);
  }
}

// ---- [SECTION] Nodes: sending -------------------------------------------------------------------

bool msgnode_sendrequest(msgnode_t& obj, uint32_t dst, uint32_t user_id, msg_t* msg) {
  if (!msg) return false;
  TL_ASSERT_MSG(msg->msg_id != 0, "request->msg_id != 0");
  const uint32_t seq = obj.requests_sent;
  msg->seq_num = seq;
  msg->user_id = user_id;
  msg->msg_type = MSGTYPE_Request;
  msg->src_id = obj.id;
  msg->src_session = obj.session;
  msg->dst_session = 0;
  msg->dst_id = dst;
  // Entered before it leaves: a send function may hand the reply straight
  // back (an injection handled at once) before the route returns.
  array_t<msg_t>& list = is_transport(msg) ? obj.outstanding_transport : obj.outstanding_requests;
  const bool listed = list_add(list, msg);
  obj.requests_sent = seq + 1;
  if (msgbus_route(dst, msg, false)) return true;
  if (obj.requests_sent == seq + 1) obj.requests_sent = seq;  // unless a nested send took the next number
  if (listed) {
    for (uint64_t i = array_size(list); i-- > 0;) {
      const msg_t& r = array_data(list)[i];
      if (r.seq_num == seq && r.dst_id == dst && r.src_id == obj.id) {
        array_remove(list, i);
        break;
      }
    }
  }
  return false;
}

namespace {

bool send_reply(msgnode_t& obj, const msg_t* request, msg_t* reply, bool nack, void* block = nullptr) {
  if (!request) return false;
  if (request->msg_type != MSGTYPE_Request) {
    if (!nack) TL_ASSERT_MSG(false, "request->msg_type == MSGTYPE_Request || nack");
    return false;
  }
  msg_t bare;
  if (!reply) {
    std::memset(&bare, 0, sizeof(bare));
    bare.marker = MSG_MARKER;
    bare.num_bytes = sizeof(msg_t);
    bare.msg_id = request->msg_id;
    reply = &bare;
  } else {
    TL_ASSERT_MSG(request->msg_id == reply->msg_id, "request->msg_id == reply->msg_id");
  }
  if (nack) reply->flags |= MSGFLAG_Nack;
  reply->seq_num = request->seq_num;
  reply->user_id = request->user_id;
  reply->msg_type = MSGTYPE_Reply;
  reply->src_id = obj.id;
  reply->src_session = obj.session;
  reply->dst_session = request->src_session;
  const uint32_t requester = request->src_id;
  // The request may sit in the ring being pumped; keep what the list needs.
  msg_t answered;
  std::memcpy(&answered, reply, sizeof(msg_t));
  answered.dst_id = requester;
  const bool ok = msgbus_route(requester, reply, false, block);
  if (ok) {
    obj.replies_sent += 1;
    if (!is_transport(&answered)) list_remove_received(obj.outstanding_replies, &answered);
  }
  return ok;
}

}  // namespace

bool msgnode_sendack(msgnode_t& obj, const msg_t* request, msg_t* reply) {
  return send_reply(obj, request, reply, false);
}

bool msgnode_sendnack(msgnode_t& obj, const msg_t* request, msg_t* reply) {
  return send_reply(obj, request, reply, true);
}

bool msgnode_sendack_shared(msgnode_t& obj, const msg_t* request, msg_t* reply, void* block) {
  if (!reply) block = nullptr;
  return send_reply(obj, request, reply, false, block);
}

bool msgnode_sendevent(msgnode_t& obj, msg_t* msg) {
  if (!msg) return false;
  TL_ASSERT_MSG(msg->msg_id != 0, "event->msg_id != 0");
  refresh_subscribers(obj);
  msg->seq_num = obj.events_sent;
  msg->msg_type = MSGTYPE_Event;
  msg->src_id = obj.id;
  msg->dst_session = 0;
  bool any_ok = false, any_failed = false;
  for (uint64_t i = 0; i < array_size(obj.subscribers); ++i) {
    // A send through a socket rewrites the session: each subscriber gets the
    // publisher's own.
    msg->src_session = obj.session;
    if (msgbus_route(array_data(obj.subscribers)[i], msg, false))
      any_ok = true;
    else
      any_failed = true;
  }
  msg->src_session = obj.session;
  if (any_ok) obj.events_sent += 1;
  return !any_failed;
}

bool msgnode_is_pending(const msgnode_t& obj) { return array_not_empty(obj.outstanding_requests); }

uint32_t msgnode_num_outstanding(const msgnode_t& obj) { return uint32_t(array_size(obj.outstanding_requests)); }

bool msgnode_reply_matched(const msgnode_t& obj) { return obj.reply_matched; }

// ---- [SECTION] Pumping and reading --------------------------------------------------------------

namespace {

#define TL_READRESULT_LIST(X, P) X(P, Nothing, 0) X(P, Delivered, 1) X(P, Dropped, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(readresult, READ, TL_READRESULT_LIST)
TL_ENUM_DEFINE(readresult, READ, TL_READRESULT_LIST, Plain)

readresult_t read_channel(msgtls_t& tls, channel_t& c, int64_t timeout, timeunit_t unit, msgnode_t*& node,
                          const msg_t*& msg) {
  node = nullptr;
  msg = nullptr;
  const void* rec = nullptr;
  size_t n = 0;
  if (!channel_read(c, rec, n, timeout, unit)) return READ_Nothing;
  const msg_t* m = msg_interpret(rec, n);
  if (!m || !TL_ASSERT_MSG(m->num_bytes == n, "msg->num_bytes == num_bytes")) {
    channel_discard(c);
    return READ_Dropped;
  }
  msgnode_t* target = local_node(&tls, m->dst_id);
  if (!target) {
    channel_discard(c);  // its node has left this thread
    return READ_Dropped;
  }
  if (!target->handler) {
    // A node attached without a handler only sends; a message naming it as
    // destination (a peer's forged source, say) is nobody's to answer.
    log_writef(LOGLEVEL_Warning, LOGMODULE_Message, "dropped message %u (type %u) to send-only node %u",
               unsigned(m->msg_id), unsigned(m->msg_type), unsigned(m->dst_id));
    channel_discard(c);
    return READ_Dropped;
  }
  msgnode_record(*target, m);
  tls.channel_active = &c;
  node = target;
  msg = m;
  return READ_Delivered;
}

// Delivers from one channel until a read brings nothing; only the first read
// may wait. False when the thread's nodes all left from inside a handler.
bool drain(msgtls_t& tls, channel_t& c, int64_t timeout, timeunit_t unit, bool* delivered = nullptr) {
  for (;;) {
    msgnode_t* node = nullptr;
    const msg_t* msg = nullptr;
    const readresult_t r = read_channel(tls, c, timeout, unit, node, msg);
    if (r == READ_Nothing) return true;
    timeout = 0;
    unit = TIMEUNIT_Zero;
    if (r != READ_Delivered) continue;  // a dropped message does not end the pass
    if (delivered) *delivered = true;
    msgnode_handle(*node, msg);
    if (tls.channel_active != &c) return false;  // a detach inside the handler released the record
    channel_discard(c);
    tls.channel_active = nullptr;
  }
}

}  // namespace

void msgchannel_pump(int64_t timeout, timeunit_t unit) {
  msgtls_t* m = tls_msg();
  if (!m) return;
  msgtls_t& tls = *m;
  if (!TL_ASSERT_MSG(tls.channel_active == nullptr, "tls.channel_active == nullptr")) return;
  if (!tls.is_open || tls.num_attached == 0) return;
  const bool waits = time_convert_units(timeout, unit, TIMEUNIT_Microseconds) > 0;
  timer_t budget;
  timer_init(budget);
  if (waits) timer_start(budget, timeout, unit);
  // A handler run from loopback B that sends to its own thread writes to
  // loopback A, already drained: the pump waits on the main channel only once
  // both are empty, or that message would wait behind the wait. While they
  // still hold records (a handler that keeps sending to itself) the main
  // channel is read between passes without waiting, so messages from other
  // threads and the end-of-messages marker are not starved; the pump returns
  // once it delivered from there, met the marker or spent its budget.
  for (;;) {
    if (!drain(tls, tls.loopback_a, 0, TIMEUNIT_Zero)) return;
    if (!drain(tls, tls.loopback_b, 0, TIMEUNIT_Zero)) return;
    if (!waits || (channel_is_empty(tls.loopback_a) && channel_is_empty(tls.loopback_b))) break;
    bool delivered = false;
    if (!drain(tls, *tls.channel, 0, TIMEUNIT_Zero, &delivered)) return;
    if (delivered || channel_eom(*tls.channel) || !timer_is_running(budget)) return;
  }
  if (waits)
    drain(tls, *tls.channel, timer_remaining(budget, TIMEUNIT_Ticks), TIMEUNIT_Ticks);
  else
    drain(tls, *tls.channel, 0, TIMEUNIT_Zero);
}

bool msgchannel_read(msgnode_t*& node, const msg_t*& msg, int64_t timeout, timeunit_t unit) {
  node = nullptr;
  msg = nullptr;
  msgtls_t* m = tls_msg();
  if (!m) return false;
  msgtls_t& tls = *m;
  if (!TL_ASSERT_MSG(tls.channel_active == nullptr, "tls.channel_active == nullptr")) return false;
  if (!tls.is_open || tls.num_attached == 0) return false;
  for (channel_t* c : {&tls.loopback_a, &tls.loopback_b}) {
    readresult_t r;
    while ((r = read_channel(tls, *c, 0, TIMEUNIT_Zero, node, msg)) == READ_Dropped) {
    }
    if (r == READ_Delivered) return true;
  }
  return read_channel(tls, *tls.channel, timeout, unit, node, msg) == READ_Delivered;
}

void msgchannel_discard() {
  msgtls_t* m = tls_msg();
  if (!m) return;
  msgtls_t& tls = *m;
  if (!TL_ASSERT_MSG(tls.channel_active != nullptr, "tls.channel_active != nullptr")) return;
  channel_discard(*tls.channel_active);
  tls.channel_active = nullptr;
}

bool msgchannel_eom() {
  msgtls_t* tls = msgbus_tls();
  return tls && tls->channel && channel_eom(*tls->channel);
}

bool msgchannel_take_eom() {
  msgtls_t* m = tls_msg();
  if (!m || !m->is_open || m->num_attached == 0 || !m->channel) return false;
  if (!TL_ASSERT_MSG(m->channel_active == nullptr, "tls.channel_active == nullptr")) return false;
  return channel_take_eom(*m->channel);
}

uint32_t msgchannel_num_attached() {
  msgtls_t* tls = msgbus_tls();
  return tls && tls->num_attached > 0 ? uint32_t(tls->num_attached) : 0;
}

// ---- [SECTION] Channels by id, names ------------------------------------------------------------

bool msgchannel_sendeom(uint32_t id) {
  channel_t* c = lookup_channel(id);
  if (!c) return false;
  log_writef(LOGLEVEL_Trace, LOGMODULE_Message, "sent EOM: %u", id);
  return channel_writeeom(*c);
}

bool msgchannel_is_attached(uint32_t id) {
  if (node_is_attached(id)) return true;
  return local_socket(msgbus_tls(), id) != nullptr;
}

string_t msgbus_name_of(uint32_t id) {
  string_t out;
  string_init(out);
  msgcontext_t& ctx = g_msgctx;
  std::lock_guard<std::mutex> lock(ctx.idname_lock);
  if (!ctx.is_up) return out;
  const msgname_t* e = nullptr;
  if (hashtable_find(ctx.id_names, id, e)) string_set(out, e->name);
  return out;
}

void msgchannel_setname(uint32_t id, const string_t& name) {
  msgcontext_t& ctx = g_msgctx;
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(ctx.idname_lock);
    if (!ctx.is_up) return;
    msgname_t* e = nullptr;
    if (!hashtable_find(ctx.id_names, id, e)) {
      msgname_t fresh;
      fresh.id = id;
      string_init(fresh.name);
      if (!hashtable_insert(ctx.id_names, fresh, e)) return;
    }
    if (string_ne(e->name, name)) {
      string_set(e->name, name);
      changed = true;
    }
  }
  if (changed) log_writef(LOGLEVEL_Verbose, LOGMODULE_Message, "msgnode id %u: %s", id, string_cstr(name));
}

}  // namespace tl
