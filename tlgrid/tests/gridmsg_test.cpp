// GRID dispatch on real message nodes: the grid on this thread, a stub camera
// node on its own thread, an in-process requester, and peers behind the
// nodes' own message sockets, as the network transport attaches them.
//
// [SECTION] Stubs
// [SECTION] Test handlers, standing in for the message handlers
// [SECTION] Fixture
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "grid_test_support.h"
#include "tl/core/config.h"
#include "tl/core/log.h"
#include "tl/core/msgsocket.h"
#include "tl/core/thread.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tltest.h"

using namespace tl;
using gridtest::message_t;
using gridtest::s;
using gridtest::text;

namespace {

// ---- [SECTION] Stubs ----------------------------------------------------------------------------

// The camera thread: answers every request, with a nack when told to.
struct camera_stub_t {
  msgnode_t node;  // first member: the thread gets its address
  std::atomic<bool> nack{false};
  std::atomic<int> requests{0};
  static void handler(msgnode_t& n, const msg_t* msg, void* u) {
    camera_stub_t& c = *static_cast<camera_stub_t*>(u);
    if (msg_type(msg) != MSGTYPE_Request) return;
    c.requests.fetch_add(1);
    if (c.nack.load())
      msgnode_sendnack(n, msg, nullptr);
    else
      msgnode_sendack(n, msg, nullptr);
  }
  static void body(void* p) {
    camera_stub_t& c = *static_cast<camera_stub_t*>(p);
    if (!msgnode_attach(c.node, handler, &c)) return;
    while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
    msgnode_detach(c.node);
  }
};

// A peer computer: what the grid sends it lands on `wire`; what it says is
// injected under its socket, as the transport does with received bytes.
struct peer_t {
  gridnode_t* node = nullptr;
  uint32_t grid_id = 0;
  std::vector<message_t> wire;
  static bool send(msgsocket_t&, const msg_t* msg, void* u) {
    static_cast<peer_t*>(u)->wire.push_back(gridtest::copy_of(msg));
    return true;
  }
  std::vector<message_t> of_type(msgtype_t type) const {
    std::vector<message_t> out;
    for (const message_t& m : wire)
      if (msg_type(m.get()) == type) out.push_back(m);
    return out;
  }
  size_t requests() const { return of_type(MSGTYPE_Request).size(); }
  bool inject(message_t m) { return msgsocket_inject(node->msgsocket, grid_id, m.get()); }
  bool reply(size_t request, bool nack) {
    return inject(gridtest::reply_to(of_type(MSGTYPE_Request)[request].get(), nack));
  }
};

// The internal API hub's node, asking on this thread.
struct requester_t {
  msgnode_t node;
  std::vector<message_t> replies;
  static void handler(msgnode_t&, const msg_t* msg, void* u) {
    if (msg_type(msg) == MSGTYPE_Reply) static_cast<requester_t*>(u)->replies.push_back(gridtest::copy_of(msg));
  }
};

// ---- [SECTION] Test handlers, standing in for the message handlers ------------------------------

struct counts_t {
  int shoot_replies = 0;
};
counts_t g_counts;

// A Shoot forwarded to every other Ready node while its task is current.
void forward_shoot(grid_t& grid, gridnode_t& from, const msg_t* request, task_t<msg_t>* task) {
  if (!gridmsg_get_cameraselection(grid, msg_data(request), grid.camera_selection, false)) {
    task->ok = false;
  } else {
    for (gridnode_t* n : grid.nodes) {
      if (n == &from || n->status != GRIDNODESTATUS_Ready || n->target == 0) continue;
      msgbuilder_lock(grid.msgbuilder);
      msg_t* msg = nullptr;
      if (gridmsg_build_request_Shoot(grid, grid.msgbuilder, &msg, grid.camera_selection, -1, text("test")) &&
          msgnode_sendrequest(grid.grid_msgnode, n->target, task->mapping, msg))
        task_incr(task);
      msgbuilder_unlock(grid.msgbuilder);
    }
  }
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

void count_shoot_reply(grid_t&, gridnode_t&, const msg_t*) { g_counts.shoot_replies += 1; }

// The event handlers read their selection with creation on.
void camera_event(grid_t& grid, gridnode_t&, const msg_t* msg) {
  gridmsg_get_cameraselection(grid, msg_data(msg), grid.camera_selection, true);
}
void photo_event(grid_t& grid, gridnode_t&, const msg_t* msg) {
  gridmsg_get_photoselection(grid, msg_data(msg), grid.photo_selection, true);
}
void node_event(grid_t& grid, gridnode_t&, const msg_t* msg) {
  gridmsg_get_nodeselection(grid, msg_data(msg), grid.node_selection, true);
}

gridhandlers_t make_table() {
  gridhandlers_t t{};
  t.msgs[GRIDMSG_Shoot - GRIDMSG_NetworkDiscovery].request = forward_shoot;
  t.msgs[GRIDMSG_Shoot - GRIDMSG_NetworkDiscovery].reply = count_shoot_reply;
  t.msgs[GRIDMSG_CameraUpdated - GRIDMSG_NetworkDiscovery].event = camera_event;
  t.msgs[GRIDMSG_PhotoUpdated - GRIDMSG_NetworkDiscovery].event = photo_event;
  t.msgs[GRIDMSG_NodeUpdated - GRIDMSG_NetworkDiscovery].event = node_event;
  return t;
}
const gridhandlers_t g_table = make_table();

message_t shoot_all() {
  return gridtest::build(GRIDMSG_Shoot, MSGTYPE_Request,
                         [](msgbuilder_t& b) { gridtest::add_text(b, CAMERAFIELD_CameraSelection, "All"); });
}

// ---- [SECTION] Fixture --------------------------------------------------------------------------

struct GridDispatch : ::testing::Test {
  grid_t grid;
  camera_stub_t camera;
  thread_t camera_thread;
  requester_t api;
  peer_t peers[3];  // 127.0.0.2 and .3 are Ready; .4 is attached but never sent to
  bool is_open = false;

  void SetUp() override {
    g_counts = counts_t();
    grid_init(grid);
    grid_set_local_address(grid, text("127.0.0.1"), text("tcp://127.0.0.1:5555"));
    grid.handlers = &g_table;
    grid_open(grid);
    is_open = true;

    msgnode_init(camera.node);
    thread_init(camera_thread);
    ASSERT_TRUE(thread_run(camera_thread, string_make("tl camera"), camera_stub_t::body, &camera));
    msgnode_wait(camera.node, 0, TIMEUNIT_Infinite);
    ASSERT_TRUE(msgnode_is_attached(camera.node));
    grid_local_node(grid)->target = msgnode_id(camera.node);
    grid_local_node(grid)->status = GRIDNODESTATUS_Ready;

    msgnode_init(api.node);
    ASSERT_TRUE(msgnode_attach(api.node, requester_t::handler, &api));
    gridnode_t* hub = grid_find_node(grid, text("api"), true);
    ASSERT_NE(hub, nullptr);
    hub->is_network = false;
    hub->is_private = true;
    hub->target = msgnode_id(api.node);
    hub->status = GRIDNODESTATUS_Ready;

    for (int i = 0; i < 3; ++i) {
      peer_t& p = peers[i];
      p.node = grid_find_node(grid, text("127.0.0." + std::to_string(2 + i)), true);
      ASSERT_NE(p.node, nullptr);
      p.grid_id = msgnode_id(grid.grid_msgnode);
      ASSERT_TRUE(msgsocket_attach(p.node->msgsocket, peer_t::send, &p));
      p.node->target = msgsocket_id(p.node->msgsocket);
      p.node->status = i < 2 ? GRIDNODESTATUS_Ready : GRIDNODESTATUS_Disconnected;
    }
  }

  void TearDown() override {
    if (is_open) grid_close(grid);
    for (peer_t& p : peers) {
      if (!p.node) continue;
      msgsocket_detach(p.node->msgsocket);
      p.node->target = 0;
    }
    msgnode_detach(api.node);
    msgnode_term(api.node);
    msgchannel_sendeom(msgnode_id(camera.node));
    thread_wait(camera_thread, 0, TIMEUNIT_Infinite);
    thread_term(camera_thread);
    msgnode_term(camera.node);
    grid_term(grid);
  }

  template <typename P>
  bool pump_until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + gridtest::BOUND;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      msgchannel_pump(5, TIMEUNIT_Milliseconds);
    }
    return true;
  }
  // Everything already queued on this thread, without waiting.
  void pump_queued() {
    msgchannel_pump(0, TIMEUNIT_Zero);
    msgchannel_pump(0, TIMEUNIT_Zero);
  }

  task_t<msg_t>* open_task() { return array_size(grid.tasks.tasks) == 1 ? array_get(grid.tasks.tasks, 0) : nullptr; }
  uint32_t pending() {
    task_t<msg_t>* t = open_task();
    return t ? t->num_pending : 0;
  }
  bool ask(message_t m, uint32_t user_id) {
    return msgnode_sendrequest(api.node, msgnode_id(grid.grid_msgnode), user_id, m.get());
  }
};

}  // namespace

// A Shoot forwarded to the camera thread and two peers is answered once,
// after the third reply; any nack among them makes it a nack.
TEST_F(GridDispatch, ForwardedRequestIsAnsweredOnceAfterTheLastReply) {
  enum nacker_t { Nobody, Camera, SecondPeer };
  const nacker_t cases[] = {Nobody, Camera, SecondPeer};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const nacker_t nacker = cases[i];
    camera.nack = nacker == Camera;
    for (peer_t& p : peers) p.wire.clear();
    api.replies.clear();
    const uint32_t user_id = uint32_t(100 + i);
    ASSERT_TRUE(ask(shoot_all(), user_id));
    // Three forwarded, the handler's own hold released, the camera answered.
    ASSERT_TRUE(pump_until([&] { return open_task() && pending() == 2; }));
    EXPECT_EQ(camera.requests.load(), int(i + 1));
    ASSERT_EQ(peers[0].requests(), 1u);
    ASSERT_EQ(peers[1].requests(), 1u);
    EXPECT_EQ(peers[2].requests(), 0u);
    EXPECT_TRUE(api.replies.empty());

    ASSERT_TRUE(peers[0].reply(0, false));
    pump_queued();
    EXPECT_TRUE(api.replies.empty());
    EXPECT_EQ(pending(), 1u);
    ASSERT_TRUE(peers[1].reply(0, nacker == SecondPeer));
    ASSERT_TRUE(pump_until([&] { return !api.replies.empty(); }));
    EXPECT_TRUE(array_is_empty(grid.tasks.tasks));
    const msg_t* answer = api.replies[0].get();
    EXPECT_EQ(msg_id(answer), GRIDMSG_Shoot);
    EXPECT_EQ(msg_user_id(answer), user_id);
    EXPECT_EQ(msg_nack(answer), nacker != Nobody);
    EXPECT_EQ(gridtest::str_field(msg_data(answer), GRIDFIELD_NetworkAddress), "127.0.0.1");

    // Repeats reach nothing: the request stays answered once.
    peers[0].reply(0, true);
    peers[1].reply(0, false);
    pump_queued();
    EXPECT_EQ(api.replies.size(), 1u);
    EXPECT_EQ(g_counts.shoot_replies, int(3 * (i + 1)));
  }
  // What the peers were sent: the GRID header, then the request's fields.
  const message_t fwd = peers[0].of_type(MSGTYPE_Request)[0];
  EXPECT_EQ(gridtest::str_field(fwd.data(), GRIDFIELD_NetworkEndpoint), "tcp://127.0.0.1:5555");
  EXPECT_EQ(gridtest::str_field(fwd.data(), CAMERAFIELD_CameraSelection), "All");
  EXPECT_EQ(msgnode_num_outstanding(grid.grid_msgnode), 0u);
}

TEST_F(GridDispatch, RequestForwardedToNobodyIsAnsweredAtOnce) {
  grid_local_node(grid)->status = GRIDNODESTATUS_Disconnected;
  for (peer_t& p : peers) p.node->status = GRIDNODESTATUS_Pending;
  ASSERT_TRUE(ask(shoot_all(), 5));
  ASSERT_TRUE(pump_until([&] { return !api.replies.empty(); }));
  EXPECT_FALSE(msg_nack(api.replies[0].get()));
  EXPECT_TRUE(array_is_empty(grid.tasks.tasks));
  EXPECT_EQ(camera.requests.load(), 0);
  for (peer_t& p : peers) EXPECT_EQ(p.requests(), 0u);
  // A selection that does not read is a nack, also with nobody to ask.
  ASSERT_TRUE(ask(gridtest::build(GRIDMSG_Shoot, MSGTYPE_Request, nullptr), 6));
  ASSERT_TRUE(pump_until([&] { return api.replies.size() == 2; }));
  EXPECT_TRUE(msg_nack(api.replies[1].get()));
}

TEST_F(GridDispatch, RequestWithoutHandlerIsNacked) {
  // An event's id, a reserved id and an id outside the vocabulary.
  for (uint16_t id : {uint16_t(GRIDMSG_NodeUpdated), uint16_t(2034), uint16_t(4000)})
    ASSERT_TRUE(ask(gridtest::header_only(id, MSGTYPE_Request), id));
  ASSERT_TRUE(pump_until([&] { return api.replies.size() == 3; }));
  for (const message_t& r : api.replies) EXPECT_TRUE(msg_nack(r.get())) << msg_id(r.get());
  EXPECT_EQ(msg_id(api.replies[1].get()), 2034);
  EXPECT_TRUE(array_is_empty(grid.tasks.tasks));
  EXPECT_EQ(array_size(grid_nodes(grid)), 5u);  // nothing was made of them
  EXPECT_EQ(camera.requests.load(), 0);
}

// A reply only counts when the bus paired it with a request the grid sent to
// the node it comes from.
TEST_F(GridDispatch, GuessedRepliesChangeNothing) {
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Camera, true);
  tltest::log_capture log;
  ASSERT_TRUE(ask(shoot_all(), 9));
  ASSERT_TRUE(pump_until([&] { return open_task() && pending() == 2; }));
  peers[1].node->status = GRIDNODESTATUS_Pending;
  peers[2].node->status = GRIDNODESTATUS_Pending;
  const message_t first_request = peers[0].of_type(MSGTYPE_Request)[0];
  const msg_t* sent_to_first = first_request.get();
  // The very header of a request the grid sent to 127.0.0.2, from 127.0.0.4.
  ASSERT_TRUE(peers[2].inject(gridtest::reply_to(sent_to_first, true)));
  // From the right node, but for another task.
  message_t forged = gridtest::reply_to(sent_to_first, true);
  forged.get()->user_id += 1;
  ASSERT_TRUE(peers[0].inject(forged));
  pump_queued();
  EXPECT_EQ(pending(), 2u);
  EXPECT_EQ(g_counts.shoot_replies, 1);  // the camera's
  EXPECT_TRUE(api.replies.empty());
  EXPECT_EQ(peers[2].node->status, GRIDNODESTATUS_Pending);
  EXPECT_TRUE(log.contains("GRID reply Shoot (2011) from 127.0.0.4 answers no request sent to that node: dropped"));

  // The real replies still count; the one from the Pending node makes it Ready.
  ASSERT_TRUE(peers[0].reply(0, false));
  ASSERT_TRUE(peers[1].reply(0, false));
  ASSERT_TRUE(pump_until([&] { return !api.replies.empty(); }));
  EXPECT_FALSE(msg_nack(api.replies[0].get()));
  EXPECT_EQ(peers[1].node->status, GRIDNODESTATUS_Ready);
  EXPECT_EQ(peers[1].node->ready_count, 1u);
  EXPECT_EQ(g_counts.shoot_replies, 3);

  // A request of the grid's own, outside any dispatch, has no task: its reply
  // reaches the reply handler alone.
  msgbuilder_lock(grid.msgbuilder);
  msg_t* own = nullptr;
  ASSERT_TRUE(gridmsg_build_request_Shoot(grid, grid.msgbuilder, &own, grid.camera_selection, -1, text("gui")));
  ASSERT_TRUE(msgnode_sendrequest(grid.grid_msgnode, peers[0].node->target, 0, own));
  msgbuilder_unlock(grid.msgbuilder);
  ASSERT_TRUE(peers[0].reply(1, false));
  EXPECT_EQ(g_counts.shoot_replies, 4);
  EXPECT_EQ(api.replies.size(), 1u);
  log_enable(LOGLEVEL_Verbose, LOGMODULE_Camera, false);
}

TEST_F(GridDispatch, CloseNacksOpenTasks) {
  tltest::log_capture log;
  ASSERT_TRUE(ask(shoot_all(), 12));
  ASSERT_TRUE(pump_until([&] { return open_task() && pending() == 2; }));
  grid_close(grid);
  is_open = false;
  EXPECT_TRUE(log.contains("discarding 1 GRID tasks"));
  EXPECT_TRUE(array_is_empty(grid.tasks.tasks));
  ASSERT_TRUE(pump_until([&] { return !api.replies.empty(); }));
  EXPECT_TRUE(msg_nack(api.replies[0].get()));
  EXPECT_EQ(msg_user_id(api.replies[0].get()), 12u);
  EXPECT_FALSE(msgnode_is_attached(grid.grid_msgnode));
}

// A peer naming ten times the cap gets the cap and one Warning a minute;
// another peer has a cap of its own.
TEST_F(GridDispatch, PeersCreateUpToTheirCaps) {
  config_t cameras_cap, photos_cap;
  config_init(cameras_cap);
  config_init(photos_cap);
  ASSERT_TRUE(config_register(cameras_cap, text("tlcamera.grid_max_cameras_per_node"), text("1024")));
  ASSERT_TRUE(config_register(photos_cap, text("tlcamera.grid_max_photos_per_node"), text("100000")));
  config_set(cameras_cap, text("8"));
  config_set(photos_cap, text("8"));

  for (bool cameras : {true, false}) {
    SCOPED_TRACE(cameras ? "cameras" : "photos");
    tltest::log_capture log;
    auto event = [&](const std::string& prefix, int n) {
      std::vector<std::string> keys;
      for (int k = 0; k < n; ++k) keys.push_back(prefix + std::to_string(k));
      return gridtest::build(
          cameras ? GRIDMSG_CameraUpdated : GRIDMSG_PhotoUpdated, MSGTYPE_Event, [&](msgbuilder_t& b) {
            gridtest::add_text(b, cameras ? CAMERAFIELD_CameraSelection : CAMERAFIELD_PhotoSelection, "Multiple");
            gridtest::add_keys(b, cameras ? CAMERAFIELD_CameraKeys : CAMERAFIELD_PhotoKeys, keys);
          });
    };
    auto made = [&] { return cameras ? array_size(grid_cameras(grid)) : array_size(grid_photos(grid)); };
    auto warnings = [&] {
      int n = 0;
      for (const std::string& line : log.lines())
        if (line.find("reached its cap of 8") != std::string::npos) n += 1;
      return n;
    };
    ASSERT_TRUE(peers[0].inject(event("Nikon|Z 6|a", 80)));
    EXPECT_EQ(made(), 8u);
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(log.contains(
        std::string("GRID node 127.0.0.2 reached its cap of 8 ") +
        (cameras ? "cameras (tlcamera.grid_max_cameras_per_node)" : "photos (tlcamera.grid_max_photos_per_node)")));
    ASSERT_TRUE(peers[0].inject(event("Nikon|Z 6|b", 80)));
    EXPECT_EQ(made(), 8u);
    EXPECT_EQ(warnings(), 1);
    // Known keys are still found.
    ASSERT_TRUE(peers[0].inject(event("Nikon|Z 6|a", 3)));
    EXPECT_EQ(cameras ? array_size(grid.camera_selection.cameras) : array_size(grid.photo_selection.photos), 3u);
    // Another peer has its own cap.
    ASSERT_TRUE(peers[1].inject(event("Nikon|Z 6|c", 80)));
    EXPECT_EQ(made(), 16u);
    EXPECT_EQ(warnings(), 2);
    // A minute later a refusal is logged again.
    time_set_test_offset(time_compute_ticks(61, TIMEUNIT_Seconds), 0);
    ASSERT_TRUE(peers[0].inject(event("Nikon|Z 6|d", 2)));
    time_set_test_offset(0, 0);
    EXPECT_EQ(warnings(), 3);
    EXPECT_EQ(made(), 16u);
  }
  // What this computer makes itself is not capped.
  EXPECT_NE(grid_find_camera(grid, text("Nikon|Z 6|own"), true), nullptr);
  config_set(cameras_cap, text("1024"));
  config_set(photos_cap, text("100000"));
  config_term(cameras_cap);
  config_term(photos_cap);
}

// Faulty peer messages: wrong roots, wrong field types, missing bodies. Each
// request is nacked, nothing is made of them, and no assertion is raised.
TEST_F(GridDispatch, NoPeerByteRaisesAnAssertion) {
  using gridtest::add_text;
  using gridtest::build;
  const uint64_t nodes = array_size(grid_nodes(grid));
  std::vector<message_t> requests = {
      build(
          GRIDMSG_Shoot, MSGTYPE_Request, [](msgbuilder_t& b) { add_text(b, CAMERAFIELD_CameraSelection, "All"); },
          MSGDATATYPE_Array),
      build(GRIDMSG_Shoot, MSGTYPE_Request,
            [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_CameraSelection, 4u); }),
      build(GRIDMSG_Shoot, MSGTYPE_Request,
            [](msgbuilder_t& b) {
              add_text(b, CAMERAFIELD_CameraSelection, "Single");
              msgbuilder_add(b, CAMERAFIELD_CameraKey, 17LL);
            }),
      gridtest::header_only(GRIDMSG_Shoot, MSGTYPE_Request),
      build(GRIDMSG_Shoot, MSGTYPE_Request,
            [](msgbuilder_t& b) {
              msgbuilder_add(b, GRIDFIELD_NetworkMode, 1ULL);
              add_text(b, CAMERAFIELD_CameraSelection, "Multiple");
              msgbuilder_begin(b, CAMERAFIELD_CameraKeys, MSGDATATYPE_Array);
              msgbuilder_end(b, nullptr);
            }),
  };
  std::vector<message_t> events = {
      build(GRIDMSG_CameraUpdated, MSGTYPE_Event,
            [](msgbuilder_t& b) {
              add_text(b, CAMERAFIELD_CameraSelection, "Multiple");
              add_text(b, CAMERAFIELD_CameraKeys, "Nikon|Z 6|x");
            }),
      build(
          GRIDMSG_PhotoUpdated, MSGTYPE_Event, [](msgbuilder_t& b) { add_text(b, CAMERAFIELD_PhotoKey, "p"); },
          MSGDATATYPE_Array),
      build(GRIDMSG_NodeUpdated, MSGTYPE_Event,
            [](msgbuilder_t& b) {
              add_text(b, GRIDFIELD_NodeSelection, "Multiple");
              buffer_t raw = buffer_make("10.0.0.1", 9);
              msgbuilder_add(b, GRIDFIELD_NodeKeys, raw);
            }),
      build(GRIDMSG_NodeUpdated, MSGTYPE_Event, [](msgbuilder_t& b) { msgbuilder_add(b, GRIDFIELD_NodeKey, 2.5f); }),
      build(GRIDMSG_CameraUpdated, MSGTYPE_Event, [](msgbuilder_t& b) { add_text(b, GRIDFIELD_NetworkMode, "Bogus"); }),
      gridtest::header_only(GRIDMSG_LiveviewUpdated, MSGTYPE_Event),
  };
  for (message_t& m : requests) ASSERT_TRUE(peers[0].inject(m));
  EXPECT_EQ(peers[0].node->network_mode, GRIDNETWORKMODE_Unknown);  // a mode of the wrong type is none
  ASSERT_TRUE(peers[0].inject(build(GRIDMSG_RelayCustomText, MSGTYPE_Event,
                                    [](msgbuilder_t& b) { add_text(b, GRIDFIELD_NetworkMode, "slave"); })));
  EXPECT_EQ(peers[0].node->network_mode, GRIDNETWORKMODE_Slave);
  for (message_t& m : events) ASSERT_TRUE(peers[0].inject(m));
  // A reply to nothing, with a body.
  ASSERT_TRUE(peers[0].inject(build(GRIDMSG_TransferPhoto, MSGTYPE_Reply,
                                    [](msgbuilder_t& b) { msgbuilder_add(b, GRIDFIELD_TransferData, 3); })));
  pump_queued();
  const std::vector<message_t> answers = peers[0].of_type(MSGTYPE_Reply);
  ASSERT_EQ(answers.size(), requests.size());
  for (const message_t& a : answers) EXPECT_TRUE(msg_nack(a.get()));
  EXPECT_TRUE(array_is_empty(grid.tasks.tasks));
  EXPECT_TRUE(array_is_empty(grid_cameras(grid)));
  EXPECT_TRUE(array_is_empty(grid_photos(grid)));
  EXPECT_EQ(array_size(grid_nodes(grid)), nodes);
  EXPECT_EQ(peers[0].node->network_mode, GRIDNETWORKMODE_Unknown);  // the last mode it named is no mode
  EXPECT_EQ(msgnode_num_outstanding(grid.grid_msgnode), 0u);
}

// A message from no node of the grid goes nowhere; a request among them is
// still answered, so its sender does not wait for ever.
TEST_F(GridDispatch, MessagesFromNoNodeAreIgnored) {
  msgnode_t stranger;
  msgnode_init(stranger);
  std::vector<message_t> got;
  ASSERT_TRUE(msgnode_attach(
      stranger,
      [](msgnode_t&, const msg_t* msg, void* u) {
        static_cast<std::vector<message_t>*>(u)->push_back(gridtest::copy_of(msg));
      },
      &got));
  message_t m = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(stranger, msgnode_id(grid.grid_msgnode), 3, m.get()));
  ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
  EXPECT_TRUE(msg_nack(got[0].get()));
  EXPECT_EQ(camera.requests.load(), 0);
  EXPECT_TRUE(array_is_empty(grid.tasks.tasks));
  msgnode_detach(stranger);
  msgnode_term(stranger);
}
