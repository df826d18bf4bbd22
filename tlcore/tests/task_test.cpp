// Tasks and the task tracker: counting, ids, discarding, and a request served
// by forwarding it to other threads and a peer, answered once.
//
// [SECTION] Task tracker
// [SECTION] Serving requests
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "msgtest.h"
#include "tl/core/memory.h"
#include "tl/core/msgnode.h"
#include "tl/core/msgsocket.h"
#include "tl/core/task.h"
#include "tl/core/thread.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Task tracker ---------------------------------------------------------------------

namespace {

struct payload_t {
  uint32_t a;
  uint64_t b;
};

using tracker_t = tasktracker_t<payload_t>;

std::vector<uint32_t> ids_of(const tracker_t& t) {
  std::vector<uint32_t> ids;
  for (task_t<payload_t>* task : t.tasks) ids.push_back(task->mapping);
  return ids;
}

void finish(tracker_t& t, task_t<payload_t>* task) {
  while (task->num_pending > 0) task_decr(task, true);
  tasktracker_discard(t, task);
}

}  // namespace

TEST(TaskTrackerTest, HandsOutIdsInOrderAndFindsThem) {
  const uint32_t before = memory_num_leaks();
  tracker_t t;
  tasktracker_init(t);
  std::vector<task_t<payload_t>*> made;
  for (int i = 0; i < 3; ++i) made.push_back(tasktracker_insort(t));
  EXPECT_EQ(ids_of(t), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(t.tasks.is_sorted);
  for (task_t<payload_t>* task : made) {
    EXPECT_EQ(task->num_pending, 1u);
    EXPECT_TRUE(task_result(task));
    EXPECT_EQ(task_obj(task).a, 0u);  // zero-filled
    EXPECT_EQ(task_obj(task).b, 0u);
  }
  EXPECT_EQ(tasktracker_find(t, 2), made[1]);
  task_obj(made[1]).a = 7;
  EXPECT_EQ(tasktracker_find(t, 2)->payload.a, 7u);
  for (task_t<payload_t>* task : made) finish(t, task);
  EXPECT_TRUE(array_is_empty(t.tasks));

  // After the largest id the numbering starts again at 1, never 0, and the
  // new task still goes to its place in id order.
  t.next_id = 0xFFFFFFFFu;
  task_t<payload_t>* last = tasktracker_insort(t);
  task_t<payload_t>* wrapped = tasktracker_insort(t);
  EXPECT_EQ(last->mapping, 0xFFFFFFFFu);
  EXPECT_EQ(wrapped->mapping, 1u);
  EXPECT_EQ(ids_of(t), (std::vector<uint32_t>{1, 0xFFFFFFFFu}));
  finish(t, last);
  finish(t, wrapped);
  tasktracker_term(t);
  EXPECT_EQ(memory_num_leaks(), before);
}

// Three forwarded requests and the owner's own part, in every order: the count
// reaches 0 only with the last of them, and one nack makes the result false.
TEST(TaskTrackerTest, CountsForwardedRequestsInAnyOrder) {
  // 0 = the owner's own part (ok), 1..3 = replies; reply 2 is a nack when asked.
  for (bool with_nack : {false, true}) {
    std::vector<int> order{0, 1, 2, 3};
    do {
      tracker_t t;
      tasktracker_init(t);
      task_t<payload_t>* task = tasktracker_insort(t);
      for (int i = 0; i < 3; ++i) task_incr(task);
      for (size_t i = 0; i < order.size(); ++i) {
        const bool ok = !(with_nack && order[i] == 2);
        const bool done = task_decr(task, ok);
        EXPECT_EQ(done, i + 1 == order.size());
        tasktracker_discard(t, task);  // after every decrement; frees only at 0
        if (!done) {
          EXPECT_EQ(array_size(t.tasks), 1u);
        }
      }
      EXPECT_TRUE(array_is_empty(t.tasks));
      tasktracker_term(t);
    } while (std::next_permutation(order.begin(), order.end()));
  }
  // The result is read before the last discard.
  tracker_t t;
  tasktracker_init(t);
  task_t<payload_t>* task = tasktracker_insort(t);
  task_incr(task);
  task_decr(task, false);
  EXPECT_FALSE(task_result(task));
  EXPECT_TRUE(task_decr(task, true));  // a later ok does not set it again
  EXPECT_FALSE(task_result(task));
  tasktracker_discard(t, task);
  tasktracker_term(t);
}

TEST(TaskTrackerTest, AppendKeepsArrivalOrderAndDiscardScans) {
  tracker_t t;
  tasktracker_init(t);
  task_t<payload_t>* a = tasktracker_append(t);
  task_t<payload_t>* b = tasktracker_append(t);
  task_t<payload_t>* c = tasktracker_append(t);
  EXPECT_FALSE(t.tasks.is_sorted);
  EXPECT_EQ(ids_of(t), (std::vector<uint32_t>{1, 2, 3}));
  for (task_t<payload_t>* task : {a, b, c}) EXPECT_EQ(tasktracker_find(t, task->mapping), task);
  finish(t, b);
  EXPECT_EQ(ids_of(t), (std::vector<uint32_t>{1, 3}));
  finish(t, c);
  finish(t, a);
  EXPECT_TRUE(array_is_empty(t.tasks));
  tasktracker_term(t);

  // Once the ids wrap, arrival order is not id order: the scan still finds
  // each task, and only an id never handed out asserts.
  tracker_t w;
  tasktracker_init(w);
  w.next_id = 0xFFFFFFFFu;
  std::vector<task_t<payload_t>*> made;
  for (int i = 0; i < 3; ++i) made.push_back(tasktracker_append(w));
  EXPECT_EQ(ids_of(w), (std::vector<uint32_t>{0xFFFFFFFFu, 1, 2}));
  for (task_t<payload_t>* task : made) EXPECT_EQ(tasktracker_find(w, task->mapping), task);
  {
    tltest::expect_asserts guard;
    EXPECT_EQ(tasktracker_find(w, 3), nullptr);  // "ok"
    EXPECT_EQ(guard.count(), 1u);
  }
  for (task_t<payload_t>* task : made) finish(w, task);
  tasktracker_term(w);
}

TEST(TaskTrackerTest, CancelReleasesAnOpenTaskAndMisuseAsserts) {
  tracker_t t;
  tasktracker_init(t);
  task_t<payload_t>* task = tasktracker_insort(t);
  task_incr(task);
  task_incr(task);
  const uint32_t id = task->mapping;
  tasktracker_discard(t, task);  // still open: left alone
  EXPECT_EQ(array_size(t.tasks), 1u);
  task_cancel(task);
  EXPECT_FALSE(task_result(task));
  tasktracker_discard(t, task);
  EXPECT_TRUE(array_is_empty(t.tasks));
  {
    tltest::expect_asserts guard;
    EXPECT_EQ(tasktracker_find(t, id), nullptr);  // "ok"
    EXPECT_EQ(tasktracker_find(t, 0), nullptr);   // "mapping != 0"
    task_t<payload_t>* open = tasktracker_insort(t);
    task_decr(open, true);
    EXPECT_FALSE(task_decr(open, true));  // "obj->num_pending > 0"
    task_incr(open);                      // the same
    EXPECT_EQ(open->num_pending, 0u);
    EXPECT_FALSE(task_decr(static_cast<task_t<payload_t>*>(nullptr), true));
    tasktracker_discard(t, open);
    // A task of another tracker is not this one's to release.
    tracker_t other;
    tasktracker_init(other);
    task_t<payload_t>* foreign = tasktracker_insort(other);
    task_decr(foreign, true);
    tasktracker_discard(t, foreign);  // "ok"
    EXPECT_EQ(array_size(other.tasks), 1u);
    tasktracker_discard(other, foreign);
    tasktracker_term(other);
    EXPECT_EQ(guard.count(), 7u);
  }
  tasktracker_term(t);
}

// ---- [SECTION] Serving requests -----------------------------------------------------------------
// Serving requests with tasks over real threads.

namespace {

constexpr uint16_t MSG_AllGood = 9201;
constexpr uint16_t MSG_Mixed = 9202;  // the second destination nacks
constexpr uint16_t MSG_Probe = 9203;  // answered by the owner alone

using tltest::copy_of;
using tltest::header_only;
using tltest::message_t;
using tltest::reply_to;

// Two destination nodes on one worker thread.
struct dests_t {
  msgnode_t d1;  // first member: the worker gets its address
  msgnode_t d2;
  static void on_d1(msgnode_t& node, const msg_t* msg, void*) {
    if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
  }
  static void on_d2(msgnode_t& node, const msg_t* msg, void*) {
    if (msg_type(msg) != MSGTYPE_Request) return;
    if (msg_id(msg) == MSG_Mixed)
      msgnode_sendnack(node, msg, nullptr);
    else
      msgnode_sendack(node, msg, nullptr);
  }
  static void body(void* p) {
    dests_t& d = *static_cast<dests_t*>(p);
    tltest::serve_two_nodes(d.d1, on_d1, d.d2, on_d2, &d);
  }
};

// Serves each request by forwarding it to both destinations and to a peer
// computer behind a socket; the peer answers, and also sends replies that
// answer nothing: a forged task id, a repeat, a wrong number, a late one.
struct owner_t {
  msgnode_t node;  // first member: the worker gets its address
  msgsocket_t sock;
  tasktracker_t<msg_t> tracker;
  uint32_t dst[2];
  std::vector<message_t> wire;  // requests that left through the socket
  message_t last;               // the last of them, for a late reply
  std::atomic<int> ignored{0};
  std::atomic<int> answered{0};
  int forwards_refused = 0;

  static bool send(msgsocket_t&, const msg_t* msg, void* userctx) {
    static_cast<owner_t*>(userctx)->wire.push_back(copy_of(msg));
    return true;
  }

  void answer(task_t<msg_t>* task) {
    msg_t request = task_obj(task);
    if (task_result(task))
      msgnode_sendack(node, &request, nullptr);
    else
      msgnode_sendnack(node, &request, nullptr);
    answered.fetch_add(1);
  }

  void inject(const message_t& m) {
    message_t copy = m;
    msgsocket_inject(sock, node.id, copy.get());
  }

  static void handler(msgnode_t& node, const msg_t* msg, void* userctx) {
    owner_t& o = *static_cast<owner_t*>(userctx);
    if (msg_type(msg) == MSGTYPE_Request) {
      task_t<msg_t>* task = tasktracker_insort(o.tracker);
      if (!task) {
        msgnode_sendnack(node, msg, nullptr);
        return;
      }
      std::memcpy(&task_obj(task), msg, sizeof(msg_t));
      if (msg_id(msg) == MSG_Probe) {
        o.inject(reply_to(o.last.get(), false));  // late: its task is long answered
      } else {
        for (uint32_t dst : {o.dst[0], o.dst[1], o.sock.id}) {
          message_t fwd = header_only(msg_id(msg));
          if (msgnode_sendrequest(node, dst, task->mapping, fwd.get()))
            task_incr(task);
          else
            o.forwards_refused += 1;
        }
      }
      if (task_decr(task, true)) o.answer(task);
      tasktracker_discard(o.tracker, task);
    } else if (msg_type(msg) == MSGTYPE_Reply) {
      task_t<msg_t>* task = tasktracker_find_reply(o.tracker, node, msg);
      if (!task) {
        o.ignored.fetch_add(1);
        return;
      }
      if (task_decr(task, !msg_nack(msg))) o.answer(task);
      tasktracker_discard(o.tracker, task);
    }
  }

  // What the peer sends back for each request that reached it.
  void serve_wire() {
    std::vector<message_t> requests;
    requests.swap(wire);
    for (message_t& r : requests) {
      message_t forged = reply_to(r.get(), true);
      forged.get()->user_id += 1;
      inject(forged);
      inject(reply_to(r.get(), false));
      inject(reply_to(r.get(), true));  // a repeat, as a nack
      message_t wrong = reply_to(r.get(), true);
      wrong.get()->seq_num += 1000;
      inject(wrong);
      last = r;
    }
  }

  static void body(void* p) {
    owner_t& o = *static_cast<owner_t*>(p);
    tasktracker_init(o.tracker);
    if (!msgsocket_attach(o.sock, send, &o)) return;
    if (!msgnode_attach(o.node, handler, &o)) {
      msgsocket_detach(o.sock);
      return;
    }
    while (!msgchannel_eom()) {
      msgchannel_pump(0, TIMEUNIT_Infinite);
      o.serve_wire();
    }
    // Shutdown abandons what is still open, without answers.
    for (task_t<msg_t>* task : o.tracker.tasks) task_cancel(task);
    while (array_not_empty(o.tracker.tasks)) tasktracker_discard(o.tracker, array_get(o.tracker.tasks, 0));
    tasktracker_term(o.tracker);
    msgnode_detach(o.node);
    msgsocket_detach(o.sock);
  }
};

struct requester_t {
  msgnode_t node;
  std::vector<message_t> replies;
  std::vector<bool> matched;
  static void handler(msgnode_t& node, const msg_t* msg, void* userctx) {
    requester_t& r = *static_cast<requester_t*>(userctx);
    if (msg_type(msg) != MSGTYPE_Reply) return;
    r.replies.push_back(copy_of(msg));
    r.matched.push_back(msgnode_reply_matched(node));
  }
  bool pump_until_replies(size_t n) {
    return tltest::pump_until([&] { return replies.size() >= n; });
  }
};

}  // namespace

TEST(TaskTest, ForwardedRequestIsAnsweredOnceIgnoringStrayReplies) {
  dests_t dests;
  msgnode_init(dests.d1);
  msgnode_init(dests.d2);
  owner_t owner;
  msgnode_init(owner.node);
  msgsocket_init(owner.sock);
  owner.dst[0] = dests.d1.id;
  owner.dst[1] = dests.d2.id;
  requester_t req;
  msgnode_init(req.node);
  ASSERT_TRUE(msgnode_attach(req.node, requester_t::handler, &req));

  thread_t td, to;
  thread_init(td);
  thread_init(to);
  ASSERT_TRUE(thread_run(td, string_make("tl dests"), dests_t::body, &dests));
  msgnode_wait(dests.d1, 0, TIMEUNIT_Infinite);
  ASSERT_TRUE(msgnode_is_attached(dests.d2));
  ASSERT_TRUE(thread_run(to, string_make("tl owner"), owner_t::body, &owner));
  msgnode_wait(owner.node, 0, TIMEUNIT_Infinite);
  ASSERT_TRUE(msgnode_is_attached(owner.node));

  message_t good = header_only(MSG_AllGood), mixed = header_only(MSG_Mixed);
  ASSERT_TRUE(msgnode_sendrequest(req.node, owner.node.id, 0, good.get()));
  ASSERT_TRUE(msgnode_sendrequest(req.node, owner.node.id, 0, mixed.get()));
  ASSERT_TRUE(req.pump_until_replies(2));
  // Everything that could answer those two a second time reached the owner
  // before the probe does, and the owner's answers arrive in order.
  message_t probe = header_only(MSG_Probe);
  ASSERT_TRUE(msgnode_sendrequest(req.node, owner.node.id, 0, probe.get()));
  ASSERT_TRUE(req.pump_until_replies(3));
  msgchannel_pump(0, TIMEUNIT_Zero);
  ASSERT_EQ(req.replies.size(), 3u);
  const uint16_t ids[] = {MSG_AllGood, MSG_Mixed, MSG_Probe};
  const bool nacks[] = {false, true, false};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(msg_id(req.replies[i].get()), ids[i]);
    EXPECT_EQ(msg_nack(req.replies[i].get()), nacks[i]);
    EXPECT_TRUE(req.matched[i]);
  }
  EXPECT_EQ(msgnode_num_outstanding(req.node), 0u);

  tltest::stop_workers({{&to, owner.node.id}, {&td, dests.d1.id}});
  EXPECT_EQ(owner.answered.load(), 3);
  EXPECT_EQ(owner.forwards_refused, 0);
  EXPECT_EQ(owner.ignored.load(), 3 * 2 + 1);  // forged, repeat, wrong number per request; one late
  EXPECT_EQ(msgnode_num_outstanding(owner.node), 0u);
  EXPECT_TRUE(array_is_empty(owner.node.outstanding_replies));
  EXPECT_EQ(dests.d1.requests_received, 2u);
  EXPECT_EQ(dests.d2.replies_sent, 2u);

  msgnode_detach(req.node);
  msgnode_term(req.node);
  msgnode_term(owner.node);
  msgsocket_term(owner.sock);
  msgnode_term(dests.d1);
  msgnode_term(dests.d2);
}

// A reply the bus matched whose task was cancelled meanwhile is passed over
// without an assertion; so is one for a task id the owner never handed out.
TEST(TaskTest, RepliesForCancelledTasksAreIgnored) {
  struct ctx_t {
    tasktracker_t<msg_t> tracker;
    std::vector<task_t<msg_t>*> found;
    std::vector<message_t> wire;
  } c;
  tasktracker_init(c.tracker);
  msgsocket_t sock;
  msgsocket_init(sock);
  ASSERT_TRUE(msgsocket_attach(
      sock,
      [](msgsocket_t&, const msg_t* msg, void* u) {
        static_cast<ctx_t*>(u)->wire.push_back(copy_of(msg));
        return true;
      },
      &c));
  msgnode_t node;
  msgnode_init(node);
  ASSERT_TRUE(msgnode_attach(
      node,
      [](msgnode_t& n, const msg_t* msg, void* u) {
        ctx_t& c = *static_cast<ctx_t*>(u);
        c.found.push_back(tasktracker_find_reply(c.tracker, n, msg));
      },
      &c));

  task_t<msg_t>* task = tasktracker_insort(c.tracker);
  message_t fwd = header_only(MSG_AllGood);
  ASSERT_TRUE(msgnode_sendrequest(node, sock.id, task->mapping, fwd.get()));
  task_incr(task);
  message_t fwd2 = header_only(MSG_AllGood);
  ASSERT_TRUE(msgnode_sendrequest(node, sock.id, 4242, fwd2.get()));  // an id never handed out
  task_cancel(task);
  tasktracker_discard(c.tracker, task);
  ASSERT_EQ(c.wire.size(), 2u);
  for (message_t& w : c.wire) {
    message_t r = reply_to(w.get(), false);
    ASSERT_TRUE(msgsocket_inject(sock, node.id, r.get()));
  }
  ASSERT_EQ(c.found.size(), 2u);
  EXPECT_EQ(c.found[0], nullptr);
  EXPECT_EQ(c.found[1], nullptr);
  EXPECT_EQ(msgnode_num_outstanding(node), 0u);

  msgnode_detach(node);
  msgsocket_detach(sock);
  msgnode_term(node);
  msgsocket_term(sock);
  tasktracker_term(c.tracker);
}
