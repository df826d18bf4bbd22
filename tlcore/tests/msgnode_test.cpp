// Message nodes, sockets and routing, over real threads.
//
// [SECTION] Test nodes and messages
// [SECTION] Worker pattern
// [SECTION] Flooding
// [SECTION] Self-send while pumping
// [SECTION] Self-sending handlers
// [SECTION] Events and subscriptions
// [SECTION] Sockets
// [SECTION] Stale messages
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "msgtest.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/msgsocket.h"
#include "tl/core/thread.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Test nodes and messages ----------------------------------------------------------

namespace {

constexpr uint16_t MSG_Ping = 9001;
constexpr uint16_t MSG_Tick = 9002;
constexpr uint16_t MSG_Ask = 9003;
constexpr uint16_t MSG_Note = 9004;
constexpr uint16_t FIELD_Value = 9001;
constexpr uint16_t FIELD_Blob = 9002;

using tltest::copy_of;
using tltest::eventually;
using tltest::header_only;
using tltest::message_t;
using tltest::pump_until;

// An Object message with one unsigned value and, optionally, a Raw blob.
message_t with_value(uint16_t id, unsigned value, size_t blob_bytes = 0) {
  std::vector<uint8_t> blob(blob_bytes, 0x5a);
  tltest::object_message m(id);
  msgbuilder_add(m, FIELD_Value, value);
  if (blob_bytes) msgbuilder_add(m, FIELD_Blob, tltest::bytes_view(blob));
  msg_t* msg = nullptr;
  msgbuilder_end(m, &msg);
  return msg ? copy_of(msg) : header_only(id);
}

unsigned value_of(const msg_t* msg) {
  unsigned v = 0;
  const msgdata_t* root = msg_data(msg);
  if (root) msgdata_get(root, nullptr, FIELD_Value, v);
  return v;
}

// Node with a test-side handler; the worker thread gets the node's address,
// and the node is the record's first member.
struct peer_t {
  msgnode_t node;
  void (*on_msg)(peer_t& self, const msg_t* msg);
  void* test;
  uint32_t subscribe_to;  // a publisher the worker subscribes to after attaching
  std::atomic<int> count{0};

  static void handler(msgnode_t& node, const msg_t* msg, void*) {
    peer_t& self = reinterpret_cast<peer_t&>(node);
    self.on_msg(self, msg);
  }

  // The worker pattern's body.
  static void body(void* p) {
    peer_t& self = *static_cast<peer_t*>(p);
    if (!msgnode_attach(self.node, handler, nullptr)) return;
    msgchannel_setname(self.node.id, string_make("testworker"));
    if (self.subscribe_to) msgnode_subscribe(self.node, self.subscribe_to);
    while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
    if (self.subscribe_to) msgnode_unsubscribe(self.node, self.subscribe_to);
    msgnode_detach(self.node);
  }
};

// Starts a worker and waits for its node, as every owner does.
bool start(thread_t& t, peer_t& p) {
  thread_init(t);
  if (!thread_run(t, string_make("tl test"), peer_t::body, &p.node)) return false;
  msgnode_wait(p.node, 0, TIMEUNIT_Infinite);
  return msgnode_is_attached(p.node);
}

void stop(thread_t& t, peer_t& p) {
  EXPECT_TRUE(msgchannel_sendeom(p.node.id));
  // Behind the marker (or refused once the worker has left): never delivered.
  message_t late = header_only(MSG_Ping);
  msgchannel_send(p.node.id, late.get());
  thread_wait(t, 0, TIMEUNIT_Infinite);
  thread_term(t);
}

// Records what reached a node on the test thread.
struct inbox_t {
  struct entry_t {
    message_t msg;
    bool matched;
  };
  msgnode_t node;
  std::vector<entry_t> got;
  void (*reply_to)(inbox_t& self, const msg_t* msg) = nullptr;

  static void handler(msgnode_t& node, const msg_t* msg, void* userctx) {
    inbox_t& self = *static_cast<inbox_t*>(userctx);
    self.got.push_back(entry_t{copy_of(msg), msgnode_reply_matched(node)});
    if (self.reply_to) self.reply_to(self, msg);
  }
  size_t count(msgtype_t type, uint16_t id = 0) const {
    size_t n = 0;
    for (const entry_t& e : got) {
      msg_t* m = const_cast<message_t&>(e.msg).get();
      if (msg_type(m) == type && (id == 0 || msg_id(m) == id)) ++n;
    }
    return n;
  }
  const msg_t* first(msgtype_t type, uint16_t id = 0) {
    for (entry_t& e : got)
      if (msg_type(e.msg.get()) == type && (id == 0 || msg_id(e.msg.get()) == id)) return e.msg.get();
    return nullptr;
  }
  bool first_matched(msgtype_t type) {
    for (entry_t& e : got)
      if (msg_type(e.msg.get()) == type) return e.matched;
    return false;
  }
};

// Collects what a socket's send function was handed.
struct wire_t {
  std::vector<message_t> sent;
  bool refuse = false;
  static bool send(msgsocket_t&, const msg_t* msg, void* userctx) {
    wire_t& w = *static_cast<wire_t*>(userctx);
    if (w.refuse) return false;
    w.sent.push_back(copy_of(msg));
    return true;
  }
};

// The reply a peer computer would send for a request that left through a socket.
message_t peer_reply(const msg_t* request, bool nack, uint32_t peer_session) {
  message_t r = tltest::reply_to(request, nack);
  msg_t* h = r.get();
  h->src_session = peer_session;
  h->dst_id = 77777;  // whatever the wire says, the owner picks the destination
  return r;
}

}  // namespace

// ---- [SECTION] Worker pattern -------------------------------------------------------------------
// Requests, replies and events both ways, end of messages.

namespace {

struct roundtrip_t {
  std::atomic<int> worker_acks{0};
  std::atomic<int> worker_notes{0};
  std::atomic<uint32_t> note_session{0};
};

void worker_on_msg(peer_t& self, const msg_t* msg) {
  roundtrip_t& rt = *static_cast<roundtrip_t*>(self.test);
  switch (msg_type(msg)) {
    case MSGTYPE_Request: {
      // Answer with the value doubled, publish a tick, and ask back.
      message_t reply = with_value(msg_id(msg), value_of(msg) * 2);
      EXPECT_TRUE(msgnode_sendack(self.node, msg, reply.get()));
      message_t tick = with_value(MSG_Tick, 7);
      EXPECT_TRUE(msgnode_sendevent(self.node, tick.get()));
      message_t ask = with_value(MSG_Ask, 5);
      EXPECT_TRUE(msgnode_sendrequest(self.node, msg_src(msg), 0, ask.get()));
      break;
    }
    case MSGTYPE_Reply:
      if (msgnode_reply_matched(self.node) && !msg_nack(msg) && value_of(msg) == 6) rt.worker_acks.fetch_add(1);
      break;
    case MSGTYPE_Event:
      rt.note_session = msg_src_session(msg);
      rt.worker_notes.fetch_add(1);
      break;
    default: break;
  }
}

void ack_tripled(inbox_t& self, const msg_t* msg) {
  if (msg_type(msg) != MSGTYPE_Request) return;
  message_t reply = with_value(msg_id(msg), value_of(msg) + 1);
  EXPECT_TRUE(msgnode_sendack(self.node, msg, reply.get()));
}

}  // namespace

TEST(MsgNodeTest, WorkerPatternExchangesRequestsRepliesAndEvents) {
  inbox_t main;
  msgnode_init(main.node);
  main.reply_to = ack_tripled;
  peer_t worker;
  msgnode_init(worker.node);
  worker.on_msg = worker_on_msg;
  worker.subscribe_to = main.node.id;
  EXPECT_NE(main.node.id, 0u);
  EXPECT_NE(worker.node.id, main.node.id);

  // One round; the first warms the process-wide tables, the second must leave
  // nothing behind.
  auto round = [&](unsigned n) {
    roundtrip_t rt;
    worker.test = &rt;
    main.got.clear();
    ASSERT_TRUE(msgnode_attach(main.node, inbox_t::handler, &main));
    ASSERT_TRUE(msgnode_subscribe(main.node, worker.node.id));
    thread_t t;
    ASSERT_TRUE(start(t, worker));
    EXPECT_EQ(worker.node.session, n);
    // The worker subscribes right after attaching; wait until it has.
    ASSERT_TRUE(eventually([&] { return msgnode_num_subscribers(main.node) == 1; }));

    message_t ping = with_value(MSG_Ping, 21);
    ASSERT_TRUE(msgnode_sendrequest(main.node, worker.node.id, 0, ping.get()));
    EXPECT_EQ(msgnode_num_outstanding(main.node), 1u);
    EXPECT_TRUE(msgnode_is_pending(main.node));
    ASSERT_TRUE(pump_until([&] {
      return main.count(MSGTYPE_Reply) == 1 && main.count(MSGTYPE_Event) == 1 && main.count(MSGTYPE_Request) == 1;
    }));
    const msg_t* reply = main.first(MSGTYPE_Reply);
    EXPECT_EQ(value_of(reply), 42u);
    EXPECT_EQ(msg_src(reply), worker.node.id);
    EXPECT_EQ(msg_dst_session(reply), main.node.session);
    EXPECT_EQ(msg_src_session(reply), worker.node.session);
    EXPECT_TRUE(main.first_matched(MSGTYPE_Reply));
    EXPECT_EQ(msgnode_num_outstanding(main.node), 0u);
    const msg_t* tick = main.first(MSGTYPE_Event);
    EXPECT_EQ(msg_id(tick), MSG_Tick);
    EXPECT_EQ(msg_src_session(tick), worker.node.session);

    message_t note = with_value(MSG_Note, 1);
    EXPECT_TRUE(msgnode_sendevent(main.node, note.get()));
    ASSERT_TRUE(eventually([&] { return rt.worker_acks.load() == 1 && rt.worker_notes.load() == 1; }));
    EXPECT_EQ(rt.note_session.load(), main.node.session);

    stop(t, worker);
    EXPECT_FALSE(msgnode_is_attached(worker.node));
    EXPECT_EQ(worker.node.requests_received, n);
    EXPECT_EQ(worker.node.replies_sent, n);
    EXPECT_EQ(worker.node.events_sent, n);
    EXPECT_EQ(worker.node.num_subscriptions, 0u);
    EXPECT_FALSE(msgnode_is_pending(worker.node));

    EXPECT_TRUE(msgnode_unsubscribe(main.node, worker.node.id));
    msgnode_detach(main.node);
    EXPECT_EQ(msgchannel_num_attached(), 0u);
  };

  round(1);
  const uint32_t before = memory_num_leaks();
  round(2);
  EXPECT_EQ(memory_num_leaks(), before);

  msgnode_term(worker.node);
  msgnode_term(main.node);
  EXPECT_FALSE(msgchannel_sendeom(worker.node.id));  // nobody holds it now
}

// A thread told to end that still awaits its workers' answers (the camera
// thread's download workers) takes the marker off and hears them: nothing is
// left outstanding when its node detaches.
TEST(MsgNodeTest, TakingTheEndOfMessagesDeliversTheAnswersBehindIt) {
  tltest::log_capture log;
  inbox_t main;
  msgnode_init(main.node);
  peer_t worker;
  msgnode_init(worker.node);
  worker.on_msg = [](peer_t& self, const msg_t* msg) {
    if (msg_type(msg) != MSGTYPE_Request) return;
    message_t reply = with_value(msg_id(msg), value_of(msg) + 1);
    EXPECT_TRUE(msgnode_sendack(self.node, msg, reply.get()));
    self.count.fetch_add(1);  // the node's own counters belong to its thread
  };
  ASSERT_TRUE(msgnode_attach(main.node, inbox_t::handler, &main));
  thread_t t;
  ASSERT_TRUE(start(t, worker));
  EXPECT_FALSE(msgchannel_take_eom());  // none there
  ASSERT_TRUE(msgchannel_sendeom(main.node.id));
  message_t ask = with_value(MSG_Ping, 1);
  ASSERT_TRUE(msgnode_sendrequest(main.node, worker.node.id, 0, ask.get()));
  ASSERT_TRUE(eventually([&] { return worker.count.load() == 1; }));
  msgchannel_pump(0, TIMEUNIT_Zero);
  EXPECT_TRUE(msgchannel_eom());
  EXPECT_EQ(main.count(MSGTYPE_Reply), 0u);  // behind the marker
  EXPECT_TRUE(msgchannel_take_eom());
  EXPECT_FALSE(msgchannel_eom());
  EXPECT_TRUE(pump_until([&] { return main.count(MSGTYPE_Reply) == 1; }));
  EXPECT_EQ(value_of(main.first(MSGTYPE_Reply)), 2u);
  EXPECT_EQ(msgnode_num_outstanding(main.node), 0u);
  stop(t, worker);
  msgnode_detach(main.node);
  EXPECT_FALSE(log.contains("outstanding"));
  msgnode_term(worker.node);
  msgnode_term(main.node);
}

// The starter must not wait for a worker that never started; a node that never
// attaches makes a bounded wait return.
TEST(MsgNodeTest, WaitReturnsWithoutAnAttach) {
  msgnode_t n;
  msgnode_init(n);
  msgnode_wait(n, 0, TIMEUNIT_Zero);
  msgnode_wait(n, 100, TIMEUNIT_Milliseconds);
  EXPECT_FALSE(msgnode_is_attached(n));
  msgnode_term(n);
}

// ---- [SECTION] Flooding -------------------------------------------------------------------------
// Two threads flooding each other with requests while answering.

namespace {

constexpr unsigned FLOOD_COUNT = 3000;
constexpr size_t FLOOD_BLOB = 4096;

struct flood_t {
  msgnode_t node;
  flood_t* other;
  std::atomic<unsigned> acks{0};
  std::atomic<bool> failed{false};

  static void handler(msgnode_t& node, const msg_t* msg, void* userctx) {
    flood_t& self = *static_cast<flood_t*>(userctx);
    if (msg_type(msg) == MSGTYPE_Request) {
      if (!msgnode_sendack(node, msg, nullptr)) self.failed = true;
    } else if (msg_type(msg) == MSGTYPE_Reply && msgnode_reply_matched(node)) {
      self.acks.fetch_add(1);
    }
  }

  static void body(void* p) {
    flood_t& self = *static_cast<flood_t*>(p);
    if (!msgnode_attach(self.node, handler, &self)) return;
    msgnode_wait(self.other->node, 0, TIMEUNIT_Infinite);
    message_t req = with_value(MSG_Ping, 1, FLOOD_BLOB);
    unsigned sent = 0;
    while (!msgchannel_eom()) {
      // Bursts far larger than either side drains per pump.
      for (unsigned i = 0; i < 500 && sent < FLOOD_COUNT; ++i, ++sent)
        if (!msgnode_sendrequest(self.node, self.other->node.id, 0, req.get())) self.failed = true;
      msgchannel_pump(0, sent < FLOOD_COUNT ? TIMEUNIT_Zero : TIMEUNIT_Infinite);
    }
    msgnode_detach(self.node);
  }
};

}  // namespace

TEST(MsgNodeTest, FloodBothWaysCannotDeadlock) {
  flood_t a, b;
  msgnode_init(a.node);
  msgnode_init(b.node);
  a.other = &b;
  b.other = &a;
  thread_t ta, tb;
  thread_init(ta);
  thread_init(tb);
  ASSERT_TRUE(thread_run(ta, string_make("tl flood a"), flood_t::body, &a));
  msgnode_wait(a.node, 0, TIMEUNIT_Infinite);
  if (thread_run(tb, string_make("tl flood b"), flood_t::body, &b)) msgnode_wait(b.node, 0, TIMEUNIT_Infinite);
  EXPECT_TRUE(eventually([&] { return a.acks.load() == FLOOD_COUNT && b.acks.load() == FLOOD_COUNT; }));
  tltest::stop_workers({{&ta, a.node.id}, {&tb, b.node.id}});
  EXPECT_FALSE(a.failed.load());
  EXPECT_FALSE(b.failed.load());
  for (flood_t* f : {&a, &b}) {
    EXPECT_EQ(f->node.requests_sent, FLOOD_COUNT);
    EXPECT_EQ(f->node.requests_received, FLOOD_COUNT);
    EXPECT_EQ(f->node.replies_sent, FLOOD_COUNT);
    EXPECT_EQ(msgnode_num_outstanding(f->node), 0u);
    msgnode_term(f->node);
  }
}

// ---- [SECTION] Self-send while pumping ----------------------------------------------------------
// Sending to one's own thread while the loopbacks are being pumped.

namespace {

// x asks y twice in a chain: the second request is sent from x's handler while
// loopback B is being pumped, so it lands in loopback A, which was drained
// already. The worker then pumps with no time limit: the message must still be
// delivered before the pump waits on the main channel.
struct selfsend_t {
  msgnode_t x;  // first member: the worker gets the address of x
  msgnode_t y;
  message_t start;
  std::atomic<bool> done{false};
  int step = 0;

  static void on_x(msgnode_t& node, const msg_t* msg, void* userctx) {
    selfsend_t& s = *static_cast<selfsend_t*>(userctx);
    if (msg_type(msg) == MSGTYPE_Request) {
      s.start = copy_of(msg);
      message_t ask = header_only(MSG_Ask);
      msgnode_sendrequest(node, s.y.id, 0, ask.get());
    } else if (msg_type(msg) == MSGTYPE_Reply) {
      if (++s.step < 3) {
        message_t ask = header_only(MSG_Ask);
        msgnode_sendrequest(node, s.y.id, 0, ask.get());
      } else {
        s.done = true;
        msgnode_sendack(node, s.start.get(), nullptr);
      }
    }
  }
  static void on_y(msgnode_t& node, const msg_t* msg, void*) {
    if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
  }
  static void body(void* p) {
    selfsend_t& s = *static_cast<selfsend_t*>(p);
    tltest::serve_two_nodes(s.x, on_x, s.y, on_y, &s);
  }
};

}  // namespace

TEST(MsgNodeTest, SelfSendWhilePumpingLoopbackBIsDeliveredBeforeWaiting) {
  selfsend_t s;
  msgnode_init(s.x);
  msgnode_init(s.y);
  inbox_t main;
  msgnode_init(main.node);
  ASSERT_TRUE(msgnode_attach(main.node, inbox_t::handler, &main));
  thread_t t;
  thread_init(t);
  ASSERT_TRUE(thread_run(t, string_make("tl selfsend"), selfsend_t::body, &s));
  msgnode_wait(s.x, 0, TIMEUNIT_Infinite);
  ASSERT_TRUE(msgnode_is_attached(s.x));

  message_t go = header_only(MSG_Ping);
  ASSERT_TRUE(msgnode_sendrequest(main.node, s.x.id, 0, go.get()));
  EXPECT_TRUE(pump_until([&] { return main.count(MSGTYPE_Reply) == 1; }));
  EXPECT_TRUE(s.done.load());

  tltest::stop_workers({{&t, s.x.id}});
  EXPECT_EQ(s.y.requests_received, 3u);
  EXPECT_EQ(s.x.replies_received, 3u);
  msgnode_detach(main.node);
  msgnode_term(main.node);
  msgnode_term(s.x);
  msgnode_term(s.y);
}

// Two nodes of one thread: the request goes through loopback A, the reply sent
// from its handler through loopback B, both in one non-waiting pump.
TEST(MsgNodeTest, SameThreadRequestAndReplyInOnePump) {
  inbox_t p, q;
  msgnode_init(p.node);
  msgnode_init(q.node);
  q.reply_to = ack_tripled;
  ASSERT_TRUE(msgnode_attach(p.node, inbox_t::handler, &p));
  ASSERT_TRUE(msgnode_attach(q.node, inbox_t::handler, &q));
  EXPECT_EQ(msgchannel_num_attached(), 2u);
  message_t ask = with_value(MSG_Ask, 9);
  log_enable(LOGLEVEL_Trace, LOGMODULE_Message, true);
  {
    tltest::log_capture log;
    ASSERT_TRUE(msgnode_sendrequest(p.node, q.node.id, 0, ask.get()));
    EXPECT_TRUE(q.got.empty());  // queued, not handled in the send
    msgchannel_pump(0, TIMEUNIT_Zero);
    EXPECT_TRUE(log.contains("sent request:"));
    EXPECT_TRUE(log.contains("sent ack:"));
  }
  log_enable(LOGLEVEL_Trace, LOGMODULE_Message, false);
  ASSERT_EQ(q.count(MSGTYPE_Request), 1u);
  ASSERT_EQ(p.count(MSGTYPE_Reply), 1u);
  EXPECT_EQ(value_of(p.first(MSGTYPE_Reply)), 10u);
  EXPECT_TRUE(p.got[0].matched);
  EXPECT_EQ(msgnode_num_outstanding(p.node), 0u);
  EXPECT_TRUE(array_is_empty(q.node.outstanding_replies));
  msgnode_detach(q.node);
  msgnode_detach(p.node);
  msgnode_term(p.node);
  msgnode_term(q.node);
}

// A node attached without a handler only sends: what names it as destination
// is dropped with a Warning, and the node keeps no request to answer.
TEST(MsgNodeTest, MessagesToASendOnlyNodeAreDropped) {
  inbox_t p;
  msgnode_t quiet;
  msgnode_init(p.node);
  msgnode_init(quiet);
  ASSERT_TRUE(msgnode_attach(p.node, inbox_t::handler, &p));
  ASSERT_TRUE(msgnode_attach(quiet, nullptr, nullptr));
  msgnode_subscribe(p.node, quiet.id);
  message_t ask = with_value(MSG_Ask, 1);
  message_t note = with_value(MSG_Note, 2);
  {
    tltest::log_capture log;
    ASSERT_TRUE(msgnode_sendrequest(p.node, quiet.id, 0, ask.get()));
    ASSERT_TRUE(msgnode_sendevent(quiet, note.get()));
    msgchannel_pump(0, TIMEUNIT_Zero);
    EXPECT_TRUE(log.contains("to send-only node"));
  }
  EXPECT_TRUE(array_is_empty(quiet.outstanding_replies));
  EXPECT_EQ(p.count(MSGTYPE_Event), 1u);  // its own sends still arrive
  msgnode_unsubscribe(p.node, quiet.id);
  msgnode_detach(quiet);
  msgnode_detach(p.node);
  msgnode_term(quiet);
  msgnode_term(p.node);
}

// ---- [SECTION] Self-sending handlers ------------------------------------------------------------
// A handler that keeps sending to its own thread.

namespace {

constexpr uint32_t CHAIN_PAUSE = 10;     // self-sends before the chain waits for the test
constexpr uint32_t CHAIN_MAX = 1000000;  // where the chain would end on its own
constexpr uint32_t CHAIN_SLACK = 16;     // self-sends allowed between a message's arrival and its delivery

message_t event_of(uint16_t id) {
  message_t m = header_only(id);
  m.get()->msg_type = MSGTYPE_Event;
  return m;
}

// Each Tick it handles sends the next one to itself, up to CHAIN_MAX. At
// CHAIN_PAUSE it waits until the test has queued messages in its main channel.
struct chain_t {
  msgnode_t node;  // first member: the worker gets its address
  message_t tick = event_of(MSG_Tick);
  std::atomic<uint32_t> sends{0};
  std::atomic<bool> pausing{false};
  std::atomic<bool> resume{false};
  std::atomic<bool> noted{false};
  std::atomic<uint32_t> sends_at_note{0};
  std::atomic<uint32_t> sends_at_exit{0};
  bool pause = true;
  bool stop = false;

  static void handler(msgnode_t& node, const msg_t* msg, void* userctx) {
    chain_t& c = *static_cast<chain_t*>(userctx);
    if (msg_id(msg) == MSG_Note) {
      c.sends_at_note = c.sends.load();
      c.noted = true;
      return;
    }
    if (msg_id(msg) != MSG_Tick || c.stop) return;
    if (c.pause && c.sends.load() == CHAIN_PAUSE) {
      c.pausing = true;
      eventually([&] { return c.resume.load(); });
    }
    if (c.sends.load() >= CHAIN_MAX) return;
    c.sends.fetch_add(1);
    msgchannel_send(node.id, c.tick.get());
  }

  static void body(void* p) {
    chain_t& c = *static_cast<chain_t*>(p);
    if (!msgnode_attach(c.node, handler, &c)) return;
    msgchannel_send(c.node.id, c.tick.get());
    while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
    c.sends_at_exit = c.sends.load();
    msgnode_detach(c.node);
  }
};

}  // namespace

// A message from another thread and the end-of-messages marker reach a worker
// whose handler keeps sending to itself within a few of its self-sends, not
// after the chain has run out.
TEST(MsgNodeTest, SelfSendingHandlerDoesNotStarveOtherThreads) {
  chain_t c;
  msgnode_init(c.node);
  thread_t t;
  thread_init(t);
  ASSERT_TRUE(thread_run(t, string_make("tl chain"), chain_t::body, &c.node));
  ASSERT_TRUE(eventually([&] { return c.pausing.load(); }));
  message_t note = event_of(MSG_Note);
  EXPECT_TRUE(msgchannel_send(c.node.id, note.get()));
  EXPECT_TRUE(msgchannel_sendeom(c.node.id));
  c.resume = true;
  thread_wait(t, 0, TIMEUNIT_Infinite);
  thread_term(t);
  EXPECT_TRUE(c.noted.load());
  EXPECT_LE(c.sends_at_note.load(), CHAIN_PAUSE + CHAIN_SLACK);
  EXPECT_LE(c.sends_at_exit.load(), CHAIN_PAUSE + CHAIN_SLACK);
  msgnode_term(c.node);
}

// A pump with a time budget returns once the budget is spent, even while the
// handler keeps its loopbacks busy; a non-waiting pump makes one pass.
TEST(MsgNodeTest, PumpBudgetBoundsASelfSendingHandler) {
  chain_t c;
  c.pause = false;
  msgnode_init(c.node);
  ASSERT_TRUE(msgnode_attach(c.node, chain_t::handler, &c));
  ASSERT_TRUE(msgchannel_send(c.node.id, c.tick.get()));
  msgchannel_pump(0, TIMEUNIT_Zero);
  EXPECT_LE(c.sends.load(), 2u);
  msgchannel_pump(10, TIMEUNIT_Milliseconds);
  EXPECT_LT(c.sends.load(), CHAIN_MAX);
  c.stop = true;
  msgchannel_pump(0, TIMEUNIT_Zero);  // the last tick is handled and not sent on
  const uint32_t sent = c.sends.load();
  msgchannel_pump(0, TIMEUNIT_Zero);
  EXPECT_EQ(c.sends.load(), sent);
  EXPECT_EQ(c.node.events_received, sent + 1);
  msgnode_detach(c.node);
  msgnode_term(c.node);
}

// ---- [SECTION] Events and subscriptions ---------------------------------------------------------

TEST(MsgNodeTest, EventsCarryThePublishersSessionToEverySubscriber) {
  // The socket is made first, so its lower id is served first and its session
  // rewrite would show in the nodes after it.
  wire_t wire;
  msgsocket_t sock;
  msgsocket_init(sock);
  inbox_t pub, sub;
  msgnode_init(pub.node);
  msgnode_init(sub.node);
  peer_t worker;
  msgnode_init(worker.node);
  roundtrip_t rt;
  worker.test = &rt;
  worker.on_msg = worker_on_msg;
  worker.subscribe_to = pub.node.id;

  // Sessions that differ: publisher 3, socket 1, subscribers 1.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(msgnode_attach(pub.node, inbox_t::handler, &pub));
    if (i < 2) msgnode_detach(pub.node);
  }
  ASSERT_EQ(pub.node.session, 3u);
  ASSERT_TRUE(msgsocket_attach(sock, wire_t::send, &wire));
  ASSERT_TRUE(msgnode_attach(sub.node, inbox_t::handler, &sub));

  message_t note = with_value(MSG_Note, 3);
  const uint32_t events_before = pub.node.events_sent;
  EXPECT_TRUE(msgnode_sendevent(pub.node, note.get()));  // nobody listens
  EXPECT_EQ(pub.node.events_sent, events_before);

  ASSERT_TRUE(msgsocket_subscribe(sock, pub.node.id));
  ASSERT_TRUE(msgnode_subscribe(sub.node, pub.node.id));
  EXPECT_FALSE(msgnode_subscribe(sub.node, pub.node.id));
  EXPECT_EQ(sub.node.num_subscriptions, 1u);
  thread_t t;
  ASSERT_TRUE(start(t, worker));
  ASSERT_TRUE(eventually([&] { return msgnode_num_subscribers(pub.node) == 3; }));

  EXPECT_TRUE(msgnode_sendevent(pub.node, note.get()));
  EXPECT_EQ(pub.node.events_sent, events_before + 1);
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(msg_src_session(wire.sent[0].get()), sock.session);
  EXPECT_EQ(msg_dst(wire.sent[0].get()), sock.id);
  ASSERT_TRUE(pump_until([&] { return sub.count(MSGTYPE_Event) == 1; }));
  EXPECT_EQ(msg_src_session(sub.first(MSGTYPE_Event)), 3u);
  EXPECT_EQ(msg_src(sub.first(MSGTYPE_Event)), pub.node.id);
  ASSERT_TRUE(eventually([&] { return rt.worker_notes.load() == 1; }));
  EXPECT_EQ(rt.note_session.load(), 3u);

  // A subscriber whose thread has gone fails the publish; the others still get it.
  stop(t, worker);
  ASSERT_TRUE(msgnode_subscribe(worker.node, pub.node.id));  // as if it had never left
  EXPECT_FALSE(msgnode_sendevent(pub.node, note.get()));
  EXPECT_EQ(wire.sent.size(), 2u);
  EXPECT_TRUE(msgnode_unsubscribe(worker.node, pub.node.id));
  EXPECT_FALSE(msgnode_unsubscribe(worker.node, pub.node.id));

  EXPECT_TRUE(msgnode_unsubscribe(sub.node, pub.node.id));
  EXPECT_TRUE(msgsocket_unsubscribe(sock, pub.node.id));
  EXPECT_EQ(msgnode_num_subscribers(pub.node), 0u);
  msgchannel_pump(0, TIMEUNIT_Zero);
  msgsocket_detach(sock);
  msgnode_detach(sub.node);
  msgnode_detach(pub.node);
  msgsocket_term(sock);
  msgnode_term(sub.node);
  msgnode_term(pub.node);
  msgnode_term(worker.node);
}

// ---- [SECTION] Sockets --------------------------------------------------------------------------
// The send function, injection and nacks in the socket's name.

TEST(MsgSocketTest, SendFunctionCarriesMessagesAndInjectionComesBack) {
  wire_t wire;
  msgsocket_t sock;
  msgsocket_init(sock);
  inbox_t node, other;
  msgnode_init(node.node);
  msgnode_init(other.node);
  EXPECT_NE(sock.id, node.node.id);
  EXPECT_FALSE(msgsocket_is_attached(sock));
  ASSERT_TRUE(msgsocket_attach(sock, wire_t::send, &wire));
  msgsocket_detach(sock);
  ASSERT_TRUE(msgsocket_attach(sock, wire_t::send, &wire));
  EXPECT_EQ(msgsocket_session(sock), 2u);
  EXPECT_TRUE(msgsocket_is_attached(sock));
  EXPECT_EQ(msgchannel_num_attached(), 0u);  // sockets do not count
  ASSERT_TRUE(msgnode_attach(node.node, inbox_t::handler, &node));
  ASSERT_TRUE(msgnode_attach(other.node, inbox_t::handler, &other));

  // Out through the function, with the socket's session.
  message_t req = with_value(MSG_Ask, 4);
  ASSERT_TRUE(msgnode_sendrequest(node.node, sock.id, 55, req.get()));
  ASSERT_EQ(wire.sent.size(), 1u);
  const msg_t* out = wire.sent[0].get();
  EXPECT_EQ(msg_dst(out), sock.id);
  EXPECT_EQ(msg_src(out), node.node.id);
  EXPECT_EQ(msg_src_session(out), sock.session);
  EXPECT_EQ(msg_user_id(out), 55u);
  EXPECT_EQ(value_of(out), 4u);
  EXPECT_EQ(msgnode_num_outstanding(node.node), 1u);

  // A function that refuses fails the send and changes nothing.
  wire.refuse = true;
  const uint32_t sent_before = node.node.requests_sent;
  EXPECT_FALSE(msgnode_sendrequest(node.node, sock.id, 0, req.get()));
  EXPECT_EQ(node.node.requests_sent, sent_before);
  EXPECT_EQ(msgnode_num_outstanding(node.node), 1u);
  wire.refuse = false;

  // The peer's reply, injected: handled at once, from the socket, to the node
  // the owner chose, whatever the wire said.
  message_t reply = peer_reply(out, false, 9);
  ASSERT_TRUE(msgsocket_inject(sock, node.node.id, reply.get()));
  ASSERT_EQ(node.count(MSGTYPE_Reply), 1u);
  EXPECT_TRUE(node.got.back().matched);
  EXPECT_EQ(msg_src(node.first(MSGTYPE_Reply)), sock.id);
  EXPECT_EQ(msg_dst(node.first(MSGTYPE_Reply)), node.node.id);
  EXPECT_EQ(msg_src_session(node.first(MSGTYPE_Reply)), 9u);  // left as it arrived
  EXPECT_EQ(msgnode_num_outstanding(node.node), 0u);
  // The same reply again matches nothing.
  message_t again = peer_reply(out, false, 9);
  ASSERT_TRUE(msgsocket_inject(sock, node.node.id, again.get()));
  EXPECT_FALSE(node.got.back().matched);

  // A message cut from a stream at an odd address is read safely.
  {
    message_t ev = with_value(MSG_Note, 12);
    ev.get()->msg_type = MSGTYPE_Event;
    std::vector<uint8_t> stream(msg_num_bytes(ev.get()) + 1);
    std::memcpy(stream.data() + 1, ev.get(), msg_num_bytes(ev.get()));
    ASSERT_TRUE(msgsocket_inject(sock, node.node.id, reinterpret_cast<msg_t*>(stream.data() + 1)));
    ASSERT_EQ(node.count(MSGTYPE_Event), 1u);
    EXPECT_EQ(value_of(node.first(MSGTYPE_Event)), 12u);
    EXPECT_EQ(msg_src(node.first(MSGTYPE_Event)), sock.id);
  }

  // A request from the peer that names another node on the wire goes only to
  // the chosen one; its answer leaves through the socket.
  message_t peer_req = with_value(MSG_Ping, 8);
  peer_req.get()->msg_type = MSGTYPE_Request;
  peer_req.get()->seq_num = 40;
  peer_req.get()->src_session = 6;
  peer_req.get()->dst_id = other.node.id;
  node.reply_to = ack_tripled;
  ASSERT_TRUE(msgsocket_inject(sock, node.node.id, peer_req.get()));
  node.reply_to = nullptr;
  EXPECT_EQ(node.count(MSGTYPE_Request), 1u);
  msgchannel_pump(0, TIMEUNIT_Zero);
  EXPECT_TRUE(other.got.empty());
  ASSERT_EQ(wire.sent.size(), 2u);
  const msg_t* ack = wire.sent[1].get();
  EXPECT_EQ(msg_type(ack), MSGTYPE_Reply);
  EXPECT_EQ(msg_seq_num(ack), 40u);
  EXPECT_EQ(msg_dst(ack), sock.id);
  EXPECT_EQ(msg_dst_session(ack), 6u);
  EXPECT_EQ(msg_src_session(ack), sock.session);
  EXPECT_EQ(value_of(ack), 9u);
  EXPECT_TRUE(array_is_empty(node.node.outstanding_replies));

  // Bytes that are no message are refused with an explanation.
  {
    tltest::log_capture log;
    message_t bad = header_only(MSG_Ping);
    bad.get()->msg_type = 17;
    EXPECT_FALSE(msgsocket_inject(sock, node.node.id, bad.get()));
    EXPECT_TRUE(log.contains("rejected injected message"));
    EXPECT_FALSE(msgsocket_inject(sock, 0, peer_req.get()));
  }

  // A vanished peer: the owner nacks the request in the socket's name; the
  // requester gets it at its next pump.
  node.got.clear();
  message_t req2 = header_only(MSG_Ask);
  ASSERT_TRUE(msgnode_sendrequest(node.node, sock.id, 66, req2.get()));
  const msg_t* out2 = wire.sent.back().get();
  msgsocket_injectnack(sock, out2);
  EXPECT_TRUE(node.got.empty());
  msgchannel_pump(0, TIMEUNIT_Zero);
  ASSERT_EQ(node.count(MSGTYPE_Reply), 1u);
  const msg_t* nack = node.first(MSGTYPE_Reply);
  EXPECT_TRUE(msg_nack(nack));
  EXPECT_TRUE(node.got.back().matched);
  EXPECT_EQ(msg_seq_num(nack), msg_seq_num(out2));
  EXPECT_EQ(msg_user_id(nack), 66u);
  EXPECT_EQ(msg_id(nack), MSG_Ask);
  EXPECT_EQ(msg_src(nack), sock.id);
  EXPECT_EQ(msgnode_num_outstanding(node.node), 0u);

  msgnode_detach(other.node);
  msgnode_detach(node.node);
  msgsocket_detach(sock);
  EXPECT_FALSE(msgsocket_is_attached(sock));
  msgsocket_term(sock);
  msgnode_term(node.node);
  msgnode_term(other.node);
}

// A reply offered with the block it lies in reaches the send function by
// reference, and only that reply; the builder leaves the kept message whole,
// builds its next one in a block of its own, and keeps its arena again once
// nobody else holds it.
TEST(MsgSocketTest, ASharedReplyLeavesByReference) {
  struct keeper_t {
    std::vector<void*> offered;
    const msg_t* kept = nullptr;
    void* block = nullptr;
    static bool send(msgsocket_t&, const msg_t* msg, void* userctx) {
      keeper_t& k = *static_cast<keeper_t*>(userctx);
      void* block = msgsocket_shared_block(msg);
      k.offered.push_back(block);
      if (block && !k.block) {
        memory_incref(block);
        k.kept = msg;
        k.block = block;
      }
      return true;
    }
  };
  keeper_t keeper;
  msgsocket_t sock;
  msgsocket_init(sock);
  inbox_t node;
  msgnode_init(node.node);
  ASSERT_TRUE(msgsocket_attach(sock, keeper_t::send, &keeper));
  ASSERT_TRUE(msgnode_attach(node.node, inbox_t::handler, &node));
  for (uint32_t seq : {3u, 4u}) {
    message_t req = header_only(MSG_Ask);
    req.get()->msg_type = MSGTYPE_Request;
    req.get()->seq_num = seq;
    ASSERT_TRUE(msgsocket_inject(sock, node.node.id, req.get()));
  }
  ASSERT_EQ(node.count(MSGTYPE_Request), 2u);
  const msg_t first = *node.got[0].msg.get();
  const msg_t second = *node.got[1].msg.get();

  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  ASSERT_TRUE(msgbuilder_begin(b, MSG_Ask, MSGDATATYPE_Object) && msgbuilder_add(b, 1, 1234u) &&
              msgbuilder_end(b, &reply));
  buffer_scope shared;
  ASSERT_TRUE(msgbuilder_share(b, shared));
  EXPECT_EQ(buffer_ptr(shared.get()), reinterpret_cast<const uint8_t*>(reply));
  ASSERT_TRUE(msgnode_sendack_shared(node.node, &first, reply, shared.get().mem));
  ASSERT_TRUE(msgnode_sendack(node.node, &second, nullptr));
  ASSERT_EQ(keeper.offered.size(), 2u);
  EXPECT_EQ(keeper.offered[0], shared.get().mem);
  EXPECT_EQ(keeper.offered[1], nullptr) << "a reply sent without its block is copied";
  EXPECT_EQ(keeper.kept, reply) << "the very bytes, not a copy";
  const std::string bytes(reinterpret_cast<const char*>(reply), msg_num_bytes(reply));
  msgbuilder_unlock(b);
  buffer_term(shared.get());

  msgbuilder_lock(b);
  ASSERT_TRUE(msgbuilder_begin(b, MSG_Note, MSGDATATYPE_Object) && msgbuilder_add(b, 1, 5u) &&
              msgbuilder_end(b, &reply));
  EXPECT_NE(static_cast<void*>(b.arena), keeper.block) << "the held block is not built in";
  msgbuilder_unlock(b);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keeper.kept), bytes.size()), bytes);
  EXPECT_TRUE(msg_validate(keeper.kept));
  memory_decref(keeper.block);
  uint8_t* arena = b.arena;
  msgbuilder_lock(b);
  EXPECT_EQ(b.arena, arena) << "an arena nobody else holds is kept";
  msgbuilder_unlock(b);
  msgbuilder_term(b);

  msgnode_detach(node.node);
  msgsocket_detach(sock);
  msgsocket_term(sock);
  msgnode_term(node.node);
}

// A socket is seen only on its own thread.
// A peer that reuses a sequence number while its first request is still open:
// each answer settles its own request, in either order, without an assertion.
TEST(MsgSocketTest, TwoOpenPeerRequestsWithOneSequenceNumber) {
  wire_t wire;
  msgsocket_t sock;
  msgsocket_init(sock);
  inbox_t node;
  msgnode_init(node.node);
  ASSERT_TRUE(msgsocket_attach(sock, wire_t::send, &wire));
  ASSERT_TRUE(msgnode_attach(node.node, inbox_t::handler, &node));
  for (uint32_t user_id : {1u, 2u}) {
    message_t req = with_value(MSG_Ping, user_id);
    req.get()->msg_type = MSGTYPE_Request;
    req.get()->seq_num = 40;
    req.get()->user_id = user_id;
    ASSERT_TRUE(msgsocket_inject(sock, node.node.id, req.get()));
  }
  ASSERT_EQ(node.count(MSGTYPE_Request), 2u);
  EXPECT_EQ(array_size(node.node.outstanding_replies), 2u);
  ASSERT_TRUE(msgnode_sendack(node.node, node.got[1].msg.get(), nullptr));
  EXPECT_EQ(array_size(node.node.outstanding_replies), 1u);
  ASSERT_TRUE(msgnode_sendack(node.node, node.got[0].msg.get(), nullptr));
  EXPECT_TRUE(array_is_empty(node.node.outstanding_replies));
  ASSERT_EQ(wire.sent.size(), 2u);
  EXPECT_EQ(msg_user_id(wire.sent[0].get()), 2u);
  EXPECT_EQ(msg_user_id(wire.sent[1].get()), 1u);
  msgnode_detach(node.node);
  msgnode_term(node.node);
  msgsocket_detach(sock);
  msgsocket_term(sock);
}

TEST(MsgSocketTest, SocketsOfOtherThreadsAreNotSeen) {
  wire_t wire;
  msgsocket_t sock;
  msgsocket_init(sock);
  ASSERT_TRUE(msgsocket_attach(sock, wire_t::send, &wire));
  struct probe_t {
    uint32_t id;
    bool sent = true, seen = true;
    static void body(void* p) {
      probe_t& self = *static_cast<probe_t*>(p);
      message_t m = header_only(MSG_Ping);
      self.sent = msgchannel_send(self.id, m.get());
      self.seen = msgchannel_is_attached(self.id);
    }
  } probe;
  probe.id = sock.id;
  thread_t t;
  thread_init(t);
  ASSERT_TRUE(thread_run(t, string_make("tl probe"), probe_t::body, &probe));
  thread_wait(t, 0, TIMEUNIT_Infinite);
  thread_term(t);
  EXPECT_FALSE(probe.sent);
  EXPECT_FALSE(probe.seen);
  EXPECT_TRUE(wire.sent.empty());
  msgsocket_detach(sock);
  msgsocket_term(sock);
}

// ---- [SECTION] Stale messages -------------------------------------------------------------------
// Stale messages and detaching with work in flight.

namespace {

// Writes header-only messages into the main channel of the test thread from
// another thread.
struct writer_t {
  std::vector<uint32_t> ids;
  std::atomic<int> written{0};
  static void body(void* p) {
    writer_t& w = *static_cast<writer_t*>(p);
    for (uint32_t id : w.ids) {
      message_t m = header_only(MSG_Note);
      m.get()->msg_type = MSGTYPE_Event;
      if (msgchannel_send(id, m.get())) w.written.fetch_add(1);
    }
  }
};

}  // namespace

TEST(MsgNodeTest, StaleMessagesAreDroppedOrReportedUnmatched) {
  wire_t wire;
  msgsocket_t sock;
  msgsocket_init(sock);
  inbox_t a, b;
  msgnode_init(a.node);
  msgnode_init(b.node);
  ASSERT_TRUE(msgsocket_attach(sock, wire_t::send, &wire));
  ASSERT_TRUE(msgnode_attach(a.node, inbox_t::handler, &a));
  ASSERT_TRUE(msgnode_attach(b.node, inbox_t::handler, &b));

  // a asks the peer, and owes the peer an answer.
  message_t req = header_only(MSG_Ask);
  ASSERT_TRUE(msgnode_sendrequest(a.node, sock.id, 3, req.get()));
  message_t asked = copy_of(wire.sent[0].get());
  message_t peer_req = header_only(MSG_Ping);
  peer_req.get()->msg_type = MSGTYPE_Request;
  ASSERT_TRUE(msgsocket_inject(sock, a.node.id, peer_req.get()));

  // Messages queued for a and b from another thread; then both leave.
  writer_t w;
  w.ids = {a.node.id, a.node.id, b.node.id};
  thread_t t;
  thread_init(t);
  ASSERT_TRUE(thread_run(t, string_make("tl writer"), writer_t::body, &w));
  thread_wait(t, 0, TIMEUNIT_Infinite);
  thread_term(t);
  ASSERT_EQ(w.written.load(), 3);
  {
    tltest::log_capture log;
    msgnode_detach(a.node);
    EXPECT_TRUE(log.contains("msgnode detached with outstanding requests: "));
    EXPECT_TRUE(log.contains("msgnode detached with outstanding replies: "));
    EXPECT_FALSE(log.contains("channel detached with pending messages"));
    msgnode_detach(b.node);
    EXPECT_TRUE(log.contains("channel detached with pending messages"));
  }
  EXPECT_EQ(msgnode_num_outstanding(a.node), 0u);
  EXPECT_EQ(a.node.session, 1u);  // a detach keeps the session

  // a comes back with a new session: the queued messages for it are delivered,
  // b's are dropped, and the peer's late answer to the old session matches
  // nothing, so no owner may count it.
  a.got.clear();
  ASSERT_TRUE(msgnode_attach(a.node, inbox_t::handler, &a));
  EXPECT_EQ(a.node.session, 2u);
  msgchannel_pump(0, TIMEUNIT_Zero);
  msgchannel_pump(0, TIMEUNIT_Zero);
  EXPECT_EQ(a.count(MSGTYPE_Event), 2u);
  EXPECT_TRUE(b.got.empty());
  message_t late = peer_reply(asked.get(), false, 4);
  ASSERT_TRUE(msgsocket_inject(sock, a.node.id, late.get()));
  ASSERT_EQ(a.count(MSGTYPE_Reply), 1u);
  EXPECT_FALSE(a.got.back().matched);

  // A reply with the right number but another task id is no answer either,
  // and is explained in the log rather than asserted (peers send what they like).
  message_t req2 = header_only(MSG_Ask);
  ASSERT_TRUE(msgnode_sendrequest(a.node, sock.id, 8, req2.get()));
  message_t forged = peer_reply(wire.sent.back().get(), false, 4);
  forged.get()->user_id = 9;
  {
    tltest::log_capture log;
    ASSERT_TRUE(msgsocket_inject(sock, a.node.id, forged.get()));
    EXPECT_FALSE(a.got.back().matched);
    EXPECT_TRUE(log.contains("reply does not match its request"));
  }
  EXPECT_EQ(msgnode_num_outstanding(a.node), 1u);
  message_t real = peer_reply(wire.sent.back().get(), false, 4);
  ASSERT_TRUE(msgsocket_inject(sock, a.node.id, real.get()));
  EXPECT_TRUE(a.got.back().matched);
  EXPECT_EQ(msgnode_num_outstanding(a.node), 0u);

  msgnode_detach(a.node);
  msgsocket_detach(sock);
  msgsocket_term(sock);
  msgnode_term(a.node);
  msgnode_term(b.node);
}

// Two requesters with the same seq_num are each cleared by their own answer.
TEST(MsgNodeTest, EqualSequenceNumbersFromTwoRequesters) {
  inbox_t server, r1, r2;
  for (inbox_t* n : {&server, &r1, &r2}) {
    msgnode_init(n->node);
    ASSERT_TRUE(msgnode_attach(n->node, inbox_t::handler, n));
  }
  message_t m1 = header_only(MSG_Ask), m2 = header_only(MSG_Ask);
  ASSERT_TRUE(msgnode_sendrequest(r1.node, server.node.id, 1, m1.get()));
  ASSERT_TRUE(msgnode_sendrequest(r2.node, server.node.id, 2, m2.get()));
  msgchannel_pump(0, TIMEUNIT_Zero);
  ASSERT_EQ(server.count(MSGTYPE_Request), 2u);
  EXPECT_EQ(msg_seq_num(server.got[0].msg.get()), msg_seq_num(server.got[1].msg.get()));
  EXPECT_TRUE(msgnode_sendnack(server.node, server.got[1].msg.get(), nullptr));
  EXPECT_EQ(array_size(server.node.outstanding_replies), 1u);
  EXPECT_EQ(msg_src(&array_get(server.node.outstanding_replies, 0)), r1.node.id);
  EXPECT_TRUE(msgnode_sendack(server.node, server.got[0].msg.get(), nullptr));
  EXPECT_TRUE(array_is_empty(server.node.outstanding_replies));
  msgchannel_pump(0, TIMEUNIT_Zero);
  ASSERT_EQ(r1.count(MSGTYPE_Reply), 1u);
  ASSERT_EQ(r2.count(MSGTYPE_Reply), 1u);
  EXPECT_FALSE(msg_nack(r1.first(MSGTYPE_Reply)));
  EXPECT_TRUE(msg_nack(r2.first(MSGTYPE_Reply)));
  EXPECT_TRUE(r1.got[0].matched && r2.got[0].matched);
  for (inbox_t* n : {&server, &r1, &r2}) {
    EXPECT_EQ(msgnode_num_outstanding(n->node), 0u);
    msgnode_detach(n->node);
    msgnode_term(n->node);
  }
}

// Sends that cannot go anywhere fail without a word; misuse asserts and goes on.
TEST(MsgNodeTest, FailedSendsAndMisuse) {
  inbox_t n;
  msgnode_init(n.node);
  message_t m = header_only(MSG_Ping);
  EXPECT_FALSE(msgnode_sendrequest(n.node, 0, 0, m.get()));
  EXPECT_FALSE(msgnode_sendrequest(n.node, 123456789, 0, m.get()));
  EXPECT_FALSE(msgnode_sendrequest(n.node, n.node.id, 0, nullptr));
  EXPECT_EQ(n.node.requests_sent, 0u);
  EXPECT_EQ(msgnode_num_outstanding(n.node), 0u);
  EXPECT_FALSE(msgchannel_sendeom(n.node.id));
  EXPECT_FALSE(msgnode_sendack(n.node, nullptr, nullptr));
  message_t ev = header_only(MSG_Note);
  ev.get()->msg_type = MSGTYPE_Event;
  EXPECT_FALSE(msgnode_sendnack(n.node, ev.get(), nullptr));  // an Event is no request
  {
    tltest::expect_asserts guard;
    EXPECT_FALSE(msgnode_sendack(n.node, ev.get(), nullptr));
    ASSERT_TRUE(msgnode_attach(n.node, inbox_t::handler, &n));
    EXPECT_FALSE(msgnode_attach(n.node, inbox_t::handler, &n));
    msgnode_term(n.node);  // still attached: detached on the way
    EXPECT_FALSE(msgnode_is_attached(n.node));
    EXPECT_GE(guard.count(), 4u);
  }
}

// Ids are named for the logs; a new name is logged once.
TEST(MsgNodeTest, NamesAreLoggedWhenTheyChange) {
  msgnode_t n;
  msgnode_init(n);
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Message, true);
  {
    tltest::log_capture log;
    msgchannel_setname(n.id, string_make("imagethread"));
    msgchannel_setname(n.id, string_make("imagethread"));
    size_t lines = 0;
    for (const std::string& l : log.lines())
      if (l.find("msgnode id " + std::to_string(n.id) + ": imagethread") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1u);
  }
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Message, false);
  msgnode_term(n);
}
