/*
 * Builds messages in memory the test owns, serves two nodes on one worker thread and wraps
 * builders so that a held lock ends with its scope. A reply starts as a bare header and takes its
 * identity from the request. A worker stays in serve_two_nodes until its owner calls stop_workers,
 * which sends its node the end-of-messages marker and then joins the thread.
 */
#include "msgtest.h"

#include <cstring>

namespace tltest {

using namespace tl;

message_t header_only(uint16_t id) {
  message_t m;
  m.words.assign(sizeof(msg_t) / 8, 0);
  msg_t* h = m.get();
  h->marker = MSG_MARKER;
  h->num_bytes = sizeof(msg_t);
  h->msg_id = id;
  return m;
}

message_t copy_of(const msg_t* msg) {
  message_t m;
  // Rounds up to whole 8-byte words: a message of 17 bytes takes (17 + 7) / 8 = 3 words, and the 7
  // spare bytes stay zero.
  m.words.assign((msg_num_bytes(msg) + 7) / 8, 0);
  std::memcpy(m.words.data(), msg, msg_num_bytes(msg));
  return m;
}

message_t reply_to(const msg_t* request, bool nack) {
  message_t r = header_only(msg_id(request));
  msg_t* h = r.get();
  h->msg_type = MSGTYPE_Reply;
  h->seq_num = msg_seq_num(request);
  h->user_id = msg_user_id(request);
  h->flags = nack ? MSGFLAG_Nack : 0;
  h->dst_session = msg_src_session(request);
  return r;
}

void serve_two_nodes(msgnode_t& first, msghandler_t on_first, msgnode_t& second, msghandler_t on_second,
                     void* userctx) {
  if (!msgnode_attach(second, on_second, userctx)) return;
  if (!msgnode_attach(first, on_first, userctx)) {
    msgnode_detach(second);
    return;
  }
  while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
  msgnode_detach(first);
  msgnode_detach(second);
}

void stop_workers(std::initializer_list<worker_ref> workers) {
  for (const worker_ref& w : workers) msgchannel_sendeom(w.node_id);
  for (const worker_ref& w : workers) thread_wait(*w.thread, 0, TIMEUNIT_Infinite);
  for (const worker_ref& w : workers) thread_term(*w.thread);
}

locked_msgbuilder::locked_msgbuilder() { msgbuilder_lock(value); }
locked_msgbuilder::~locked_msgbuilder() {
  // The test may have ended the lock itself, so it is released only while still held.
  if (value.is_locked) msgbuilder_unlock(value);
}

locked_jsonbuilder::locked_jsonbuilder() { jsonbuilder_lock(value); }
locked_jsonbuilder::~locked_jsonbuilder() {
  if (value.is_locked) jsonbuilder_unlock(value);
}
std::string locked_jsonbuilder::text() const { return str(value.str); }

object_message::object_message(uint16_t id) { msgbuilder_begin(value, id, MSGDATATYPE_Object); }

const msgdata_t* object_message::root() {
  // A set msg means the builder has ended already, so repeated calls skip msgbuilder_end.
  if (!msg && !msgbuilder_end(value, &msg)) return nullptr;
  return msg_data(msg);
}

std::string object_message::bytes() {
  root();
  const char* p = reinterpret_cast<const char*>(msg);
  return msg ? std::string(p, msg_num_bytes(msg)) : std::string();
}

}  // namespace tltest
