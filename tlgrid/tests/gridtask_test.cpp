// The grid's outgoing side on real threads: grids joined in one process over
// validated wires, one of them driving the real camera server with simulated
// cameras. Fan-out and its single answer, what each network mode sends,
// the event gate, Synchronise, the node timeline on the test clock, and what
// a hostile peer cannot do.
//
// [SECTION] Fixture
// [SECTION] Fan-out
// [SECTION] Event gate
// [SECTION] Synchronise and the node timeline
// [SECTION] Request operations and record updates
// [SECTION] Photo requests on a real camera thread
// [SECTION] Hostile peers
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "camera_test_support.h"
#include "grid_net_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofolder.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/ownfolder.h"
#include "tl/core/time.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridio.h"
#include "tl/grid/gridtransfer.h"
#include "tl/grid/gridupdate.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"

using namespace tl;
using gridtest::message_t;
using gridtest::text;

namespace {

// ---- [SECTION] Fixture --------------------------------------------------------------------------

// A small JPEG made with the real codec, as the simulated cameras' sample.
std::string make_jpeg(uint8_t shade = 0) {
  pixelbuffer_scope pixels;
  EXPECT_TRUE(pixelbuffer_alloc(pixels, 32, 24, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 32 * 3; ++x) p[y * stride + x] = uint8_t(x + y + shade);
  pixelbuffer_unlock(pixels);
  imagecodec_scope codec;
  buffer_scope out;
  EXPECT_TRUE(imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, out));
  return std::string(reinterpret_cast<const char*>(buffer_ptr(out)), size_t(buffer_num_bytes(out)));
}

// The internal API hub: an in-process relay asking on the test thread.
struct relay_t {
  msgnode_t node;
  std::vector<message_t> replies;
  std::vector<message_t> events;
  static void handler(msgnode_t&, const msg_t* msg, void* u) {
    relay_t& r = *static_cast<relay_t*>(u);
    if (msg_type(msg) == MSGTYPE_Reply) r.replies.push_back(gridtest::copy_of(msg));
    if (msg_type(msg) == MSGTYPE_Event) r.events.push_back(gridtest::copy_of(msg));
  }
};

class GridFanout : public ::testing::Test {
 protected:
  gridtest::gridnet_t net;
  relay_t relay;
  bool relay_attached = false;
  uint32_t relay_publisher = 0;
  std::string download;

  // Each peer ready, with its cameras ready and linked to it.
  void link_ready_cameras(gridtest::testgrid_t& a, gridtest::link_t* const* peers,
                          const std::vector<std::vector<std::string>>& cameras) {
    for (size_t i = 0; i < cameras.size(); ++i) {
      peers[i]->node->status = GRIDNODESTATUS_Ready;
      for (const std::string& key : cameras[i]) {
        gridcamera_t* c = grid_find_camera(a.grid, text(key), true);
        ASSERT_NE(c, nullptr);
        c->camera.status = CAMERASTATUS_Ready;
        gridnode_link_camera(*peers[i]->node, c);
      }
    }
  }

  void SetUp() override {
    download = tltest::make_temp_dir("fanout_download");
    const std::string samples = tltest::make_temp_dir("fanout_samples");
    tltest::write_file(samples + "/sample.jpg", make_jpeg());
    gridtest::set_setting("tlcamera.test_photo_path", samples);
    msgnode_init(relay.node);
  }
  void TearDown() override {
    if (relay_publisher) msgnode_unsubscribe(relay.node, relay_publisher);
    if (relay_attached) msgnode_detach(relay.node);
    msgnode_term(relay.node);
    gridtest::set_setting("tlcamera.test_photo_path", "");
    time_set_test_offset(0, 0);
  }

  // The hub of `g`: a private relay node "api".
  void attach_relay(gridtest::testgrid_t& g) {
    ASSERT_TRUE(msgnode_attach(relay.node, relay_t::handler, &relay));
    relay_attached = true;
    gridnode_t* hub = grid_find_node(g.grid, text("api"), true);
    ASSERT_NE(hub, nullptr);
    gridnode_set_private(*hub);
    gridnode_set_relay(*hub);
    gridnode_attach(*hub, text(""), msgnode_id(relay.node), nullptr, nullptr, nullptr);
    ASSERT_TRUE(msgnode_subscribe(relay.node, msgnode_id(g.grid.relayevent_msgnode)));
    relay_publisher = msgnode_id(g.grid.relayevent_msgnode);
  }

  // Found and connected simulated cameras of `g`, saving into `download`.
  void connect_cameras(gridtest::testgrid_t& g, size_t count) {
    cameraoptions_t& o = g.grid.options.camera;
    o.auto_connect = false;
    string_set(o.filename_expression, text("SIM_[S4]"));
    string_set(o.download_path, text(download));
    string_set(o.fallback_path, text(download));
    string_set(o.default_storage, text("Disk"));
    gridtask_set_options(g.grid, false);
    gridtask_detect_cameras(g.grid);
    ASSERT_TRUE(net.pump_until([&] { return array_size(g.grid.cameras) == count; }));
    gridcameraselection_t all;
    gridcameraselection_init(all);
    all.mode = CAMERASELECTION_All;
    gridtask_connect(g.grid, all);
    gridcameraselection_term(all);
    ASSERT_TRUE(net.pump_until([&] {
      for (const gridcamera_t* c : g.grid.cameras)
        if (c->camera.status != CAMERASTATUS_Ready || c->node != grid_local_node(g.grid)) return false;
      return true;
    }));
  }

  static bool all_ready(gridtest::gridnet_t& n) {
    for (auto& l : n.links)
      if (l->deliver && l->node->status != GRIDNODESTATUS_Ready) return false;
    return true;
  }
  static bool synced(gridtest::gridnet_t& n) {
    for (auto& l : n.links)
      if (l->deliver && (l->node->is_synchronising || l->node->synced_version == 0)) return false;
    return true;
  }

  static message_t shoot_all() {
    return gridtest::build(GRIDMSG_Shoot, MSGTYPE_Request,
                           [](msgbuilder_t& b) { gridtest::add_text(b, CAMERAFIELD_CameraSelection, "All"); });
  }
};

}  // namespace

// ---- [SECTION] Fan-out --------------------------------------------------------------------------

// The hub's Shoot of every camera reaches both peers and the local camera
// thread, which fires both simulated cameras; the hub hears one answer, and
// the peers pass it to nobody but their own camera threads.
TEST_F(GridFanout, ShootAllFromTheRelayReachesEveryReadyPeerAndTheLocalNodeAndIsAnsweredOnce) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 2);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  gridtest::testgrid_t& c = net.add("127.0.0.3", 0);
  net.join(a, b);
  net.join(a, c);
  net.join(b, c);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  connect_cameras(a, 2);
  attach_relay(a);

  message_t shoot = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 77, shoot.get()));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get()));
  EXPECT_EQ(msg_user_id(relay.replies[0].get()), 77u);
  ASSERT_TRUE(net.pump_until([&] {
    size_t saved = 0;
    for (const gridphoto_t* p : a.grid.photos) saved += p->is_saved ? 1 : 0;
    return saved == 2;
  }));
  net.settle();
  EXPECT_EQ(relay.replies.size(), 1u);
  EXPECT_TRUE(array_is_empty(a.grid.tasks.tasks));
  EXPECT_EQ(b.stub.count(GRIDMSG_Shoot), 1u);
  EXPECT_EQ(c.stub.count(GRIDMSG_Shoot), 1u);
  EXPECT_EQ(net.link(b, c)->requests(GRIDMSG_Shoot), 0u) << "a peer's request goes to no other peer";
  EXPECT_EQ(net.link(c, b)->requests(GRIDMSG_Shoot), 0u);
  EXPECT_EQ(net.link(b, a)->requests(GRIDMSG_Shoot), 0u) << "nor back to its sender";
  // The new photos reached the peers as events, owned by the computer that took them.
  ASSERT_TRUE(net.pump_until([&] { return array_size(b.grid.photos) == 2; }));
  for (const gridphoto_t* p : b.grid.photos) EXPECT_EQ(p->node, b.node_of(a));
}

// A peer that stops answering is detached: what it still owed is nacked, so
// the hub's Shoot is answered (as a nack) instead of waiting for ever.
TEST_F(GridFanout, DetachNacksWhatThePeerOwedAndTheTaskIsAnswered) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  attach_relay(a);
  net.link(a, b)->deliver = false;  // b hears nothing more
  message_t shoot = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 9, shoot.get()));
  ASSERT_TRUE(
      net.pump_until([&] { return a.stub.count(GRIDMSG_Shoot) == 1 && !array_is_empty(a.node_of(b)->outstanding); }));
  net.settle();
  EXPECT_TRUE(relay.replies.empty());
  gridnode_detach(*a.node_of(b));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_TRUE(msg_nack(relay.replies[0].get()));
  EXPECT_TRUE(array_is_empty(a.grid.tasks.tasks));
  EXPECT_TRUE(array_is_empty(a.node_of(b)->outstanding));
}

// A peer that hears nothing more, though attached, has each request nacked
// at its deadline: the node timeout after it went, a bulb Shoot's exposure on
// top; the tasks waiting for them are answered.
TEST_F(GridFanout, UnansweredRequestsAreNackedAtTheirDeadlines) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  attach_relay(a);
  net.link(a, b)->deliver = false;
  message_t bulb = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Request, [](msgbuilder_t& m) {
    gridtest::add_text(m, CAMERAFIELD_CameraSelection, "All");
    msgbuilder_add(m, GRIDFIELD_BulbTimer, 30000ll);
  });
  message_t shoot = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 9, shoot.get()));
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 10, bulb.get()));
  gridnode_t* peer = a.node_of(b);
  ASSERT_TRUE(net.pump_until([&] { return array_size(peer->outstanding) == 2; }));
  const int64_t timeout = a.grid.options.camera.node_timeout;
  auto at = [&](int64_t seconds) {
    time_set_test_offset(time_compute_ticks(seconds, TIMEUNIT_Seconds), 0);
    grid_update(a.grid);
  };
  at(timeout - 1);
  net.settle();
  EXPECT_TRUE(relay.replies.empty());
  at(timeout + 1);
  ASSERT_TRUE(net.pump_until([&] { return relay.replies.size() == 1; }));
  EXPECT_EQ(msg_user_id(relay.replies[0].get()), 9u);
  EXPECT_TRUE(msg_nack(relay.replies[0].get()));
  at(timeout + 29);
  net.settle();
  EXPECT_EQ(relay.replies.size(), 1u) << "the bulb exposure is still running";
  at(timeout + 31);
  ASSERT_TRUE(net.pump_until([&] { return relay.replies.size() == 2; }));
  EXPECT_EQ(msg_user_id(relay.replies[1].get()), 10u);
  EXPECT_TRUE(msg_nack(relay.replies[1].get()));
  time_set_test_offset(0, 0);
  EXPECT_TRUE(array_is_empty(peer->outstanding));
  EXPECT_TRUE(array_is_empty(a.grid.tasks.tasks));
  EXPECT_NE(peer->target, 0u) << "the node stays attached";
}

// A user's Shoot of All on one computer: every peer's camera thread fires
// once, and the peers send it on to nobody.
TEST_F(GridFanout, ShootFromAPeerReachesTheLocalNodeOnly) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 1);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  gridtest::testgrid_t& c = net.add("127.0.0.3", 0);
  net.join(a, b);
  net.join(a, c);
  net.join(b, c);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  connect_cameras(a, 1);

  gridtest::shoot_all(b.grid, "user");
  ASSERT_TRUE(net.pump_until([&] { return array_size(a.grid.photos) == 1 && c.stub.count(GRIDMSG_Shoot) == 1; }));
  net.settle();
  EXPECT_EQ(b.stub.count(GRIDMSG_Shoot), 1u);
  EXPECT_EQ(c.stub.count(GRIDMSG_Shoot), 1u);
  EXPECT_EQ(net.link(a, c)->requests(GRIDMSG_Shoot), 0u);
  EXPECT_EQ(net.link(c, a)->requests(GRIDMSG_Shoot), 0u);
  EXPECT_EQ(net.link(a, b)->requests(GRIDMSG_Shoot), 0u);
  EXPECT_EQ(net.link(b, a)->requests(GRIDMSG_Shoot), 1u);
}

// A camera busy downloading does not fire. A user's shot on a peer hears so
// from the computer that owns the camera (its reply names it), and keeps it
// as its last shot's outcome, with a log line; the hub's Shoot is answered
// naming every camera that did not fire, and a nack only when none did.
TEST_F(GridFanout, CamerasThatDidNotFireAreNamedToWhoeverAsked) {
  // About 800 ms over the simulated link: downloads outlast the next shots.
  const std::string slow = tltest::make_temp_dir("fanout_slow");
  tltest::write_file(slow + "/large.jpg", std::string(24u << 20, 'x'));
  gridtest::set_setting("tlcamera.test_photo_path", slow);
  gridtest::testgrid_t& a = net.add("127.0.0.1", 2);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  connect_cameras(a, 2);
  attach_relay(a);
  ASSERT_TRUE(net.pump_until([&] { return array_size(b.grid.cameras) == 2; }));
  const std::string busy = tltest::str(array_get(a.grid.cameras, 0)->camera.key);

  gridcameraselection_t sel;
  gridcameraselection_init(sel);
  sel.mode = CAMERASELECTION_Single;
  sel.camera = array_get(a.grid.cameras, 0);
  gridtask_shoot(a.grid, sel, -1, text("user"));
  ASSERT_TRUE(net.pump_until([&] { return gridshot_is_complete(grid_last_shot(a.grid)); }));
  EXPECT_TRUE(stringarray_is_empty(grid_last_shot(a.grid).not_fired));
  EXPECT_FALSE(grid_last_shot(a.grid).failed);

  tltest::log_capture log;
  sel.mode = CAMERASELECTION_All;
  gridtask_shoot(b.grid, sel, -1, text("user"));
  gridcameraselection_term(sel);
  const gridshot_t& shot = grid_last_shot(b.grid);
  EXPECT_EQ(shot.num_selected, 2u);
  ASSERT_TRUE(net.pump_until([&] { return gridshot_is_complete(shot); }));
  ASSERT_EQ(stringarray_size(shot.not_fired), 1u);
  EXPECT_EQ(tltest::str(stringarray_get(shot.not_fired, 0)), busy);
  EXPECT_FALSE(shot.failed) << "the other camera fired";
  // Two bodies of one model: the line tells which by its serial's tail.
  EXPECT_TRUE(log.contains("SHOOT: 1 of 2 cameras did not fire (busy): D5300 \u00b7 "));
  EXPECT_EQ(grid_last_shot(a.grid).serial, 1u) << "a shot a peer asked for is the peer's to show";

  // The hub's Shoot, as the External API sends it: its clients hear what the
  // reply named.
  struct heard_t {
    gridclient_t client;
    std::vector<std::string> keys;
    uint32_t selected = 0;
    int count = 0;
  } heard;
  gridclient_init(heard.client);
  heard.client.user = &heard;
  heard.client.request_shot_done = [](void* u, const stringarray_t& keys, uint32_t selected) {
    heard_t& h = *static_cast<heard_t*>(u);
    h.count += 1;
    h.selected = selected;
    h.keys.clear();
    for (size_t i = 0; i < stringarray_size(keys); ++i) h.keys.push_back(tltest::str(stringarray_get(keys, i)));
  };
  grid_register(a.grid, &heard.client);
  message_t shoot = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 5, shoot.get()));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  const std::vector<std::string> keys = gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys);
  EXPECT_NE(std::find(keys.begin(), keys.end(), busy), keys.end()) << "still downloading";
  EXPECT_EQ(msg_nack(relay.replies[0].get()), keys.size() == 2) << "a nack when neither camera fired";
  EXPECT_TRUE(array_is_empty(a.grid.shot_keys));
  EXPECT_EQ(heard.count, 1);
  EXPECT_EQ(heard.keys, keys);
  EXPECT_EQ(heard.selected, 2u);
  grid_unregister(a.grid, &heard.client);
}

// The hub's Shoot over computers: each peer names its cameras that did not
// fire. A peer none of whose cameras fired answers with a nack, which fails
// the shot only when no camera fired anywhere; any other nack fails it. A
// client that repeats a failed shot never fires the cameras that did.
TEST_F(GridFanout, AShootFailsOnlyWhenNoCameraFiredOrAPartFailed) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  // Two peers that never answer by themselves: the test answers for them.
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  const std::vector<std::vector<std::string>> cameras = {{"Nikon|D5300|P1", "Nikon|D5300|P2"}, {"Nikon|D5300|Q1"}};
  ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, cameras));
  struct answer_t {
    bool nack;
    std::vector<std::string> not_fired;
    bool silent = false;  // no answer: the nack made here in its name (deadline, detach)
  };
  const struct {
    const char* what;
    answer_t p, q;
    bool nack;
    std::vector<std::string> named;  // when it differs from what the answers name
  } rows[] = {
      {"every camera fired", {false, {}}, {false, {}}, false, {}},
      {"one computer's only camera was busy", {false, {}}, {true, {"Nikon|D5300|Q1"}}, false, {}},
      {"a camera of each was busy", {false, {"Nikon|D5300|P2"}}, {true, {"Nikon|D5300|Q1"}}, false, {}},
      {"no camera fired", {true, {"Nikon|D5300|P1", "Nikon|D5300|P2"}}, {true, {"Nikon|D5300|Q1"}}, true, {}},
      {"a capture failed beside a busy camera", {true, {"Nikon|D5300|P1"}}, {false, {}}, true, {}},
      {"a peer's nack named no camera", {false, {}}, {true, {}}, true, {}},
      {"a peer never answered", {false, {}}, {true, {}, true}, false, {"Nikon|D5300|Q1"}},
      {"neither answered",
       {true, {}, true},
       {true, {}, true},
       true,
       {"Nikon|D5300|P1", "Nikon|D5300|P2", "Nikon|D5300|Q1"}},
  };
  uint32_t user_id = 40;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    relay.replies.clear();
    message_t shoot = shoot_all();
    ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), ++user_id, shoot.get()));
    ASSERT_TRUE(net.pump_until([&] {
      return peers[0]->requests(GRIDMSG_Shoot) == size_t(user_id - 40) &&
             peers[1]->requests(GRIDMSG_Shoot) == size_t(user_id - 40);
    }));
    std::vector<std::string> expected;
    for (int i = 0; i < 2; ++i) {
      const answer_t& answer = i == 0 ? row.p : row.q;
      const message_t request = peers[i]->of(MSGTYPE_Request, GRIDMSG_Shoot).back();
      if (answer.silent) {
        message_t sent = request;
        sent.get()->src_id = msgnode_id(a.grid.grid_msgnode);
        msgsocket_injectnack(peers[i]->node->msgsocket, sent.get());
        continue;
      }
      message_t reply = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Reply, [&](msgbuilder_t& b) {
        if (!answer.not_fired.empty()) gridtest::add_keys(b, CAMERAFIELD_CameraKeys, answer.not_fired);
      });
      reply.get()->seq_num = msg_seq_num(request.get());
      reply.get()->user_id = msg_user_id(request.get());
      reply.get()->dst_session = msg_src_session(request.get());
      if (answer.nack) reply.get()->flags |= MSGFLAG_Nack;
      ASSERT_TRUE(msgsocket_inject(peers[i]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
      expected.insert(expected.end(), answer.not_fired.begin(), answer.not_fired.end());
    }
    ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
    EXPECT_EQ(msg_user_id(relay.replies[0].get()), user_id);
    EXPECT_EQ(msg_nack(relay.replies[0].get()), row.nack);
    EXPECT_EQ(gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys),
              row.named.empty() ? expected : row.named);
  }
  EXPECT_TRUE(array_is_empty(a.grid.shot_keys));
}

// What a shot could not reach is named too, and fails it only when nothing
// fired: a Lost camera, the cameras of a computer away when it went out, and
// those of one that never answers, whose part ends at the node timeout.
// The user's own shot says the same.
TEST_F(GridFanout, AShootNamesTheCamerasItCouldNotReach) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  const std::vector<std::vector<std::string>> cameras = {{"Nikon|D5300|P1"}, {"Nikon|D5300|Q1", "Nikon|D5300|Q2"}};
  ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, cameras));
  auto ack_last = [&](gridtest::link_t* peer) {
    const message_t request = peer->of(MSGTYPE_Request, GRIDMSG_Shoot).back();
    message_t reply = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Reply, [](msgbuilder_t&) {});
    reply.get()->seq_num = msg_seq_num(request.get());
    reply.get()->user_id = msg_user_id(request.get());
    reply.get()->dst_session = msg_src_session(request.get());
    ASSERT_TRUE(msgsocket_inject(peer->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  };
  uint32_t user_id = 60;
  auto shoot = [&] {
    relay.replies.clear();
    message_t m = shoot_all();
    EXPECT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), ++user_id, m.get()));
  };
  auto named = [&] { return gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys); };

  // q never answers: its part ends at the node timeout, its cameras named.
  shoot();
  ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(GRIDMSG_Shoot) == 1; }));
  ack_last(peers[0]);
  net.settle();
  EXPECT_TRUE(relay.replies.empty()) << "q's part is still open";
  time_set_test_offset(time_compute_ticks(a.grid.options.camera.node_timeout + 1, TIMEUNIT_Seconds), 0);
  grid_update(a.grid);
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  time_set_test_offset(0, 0);
  EXPECT_FALSE(msg_nack(relay.replies[0].get())) << "p's camera fired";
  EXPECT_EQ(named(), (std::vector<std::string>{"Nikon|D5300|Q1", "Nikon|D5300|Q2"}));

  // A camera Lost when the shot goes out is named; the rest fired.
  grid_find_camera(a.grid, text("Nikon|D5300|Q2"), false)->camera.status = CAMERASTATUS_Lost;
  shoot();
  ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(GRIDMSG_Shoot) == 2; }));
  ack_last(peers[0]);
  ack_last(peers[1]);
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get()));
  EXPECT_EQ(named(), std::vector<std::string>{"Nikon|D5300|Q2"});

  // q away (detached): nothing goes to it, its cameras are named. The user's
  // own shot names them too, and has not failed.
  gridnode_detach(*peers[1]->node);
  gridcameraselection_t all;
  gridcameraselection_init(all);
  all.mode = CAMERASELECTION_All;
  gridtask_shoot(a.grid, all, -1, text("user"));
  gridcameraselection_term(all);
  shoot();
  ASSERT_TRUE(net.pump_until([&] { return peers[0]->requests(GRIDMSG_Shoot) == 4; }));
  EXPECT_EQ(peers[1]->requests(GRIDMSG_Shoot), 2u);
  const std::vector<message_t> asked = peers[0]->of(MSGTYPE_Request, GRIDMSG_Shoot);
  for (size_t i = asked.size() - 2; i < asked.size(); ++i) {
    message_t reply = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Reply, [](msgbuilder_t&) {});
    reply.get()->seq_num = msg_seq_num(asked[i].get());
    reply.get()->user_id = msg_user_id(asked[i].get());
    reply.get()->dst_session = msg_src_session(asked[i].get());
    ASSERT_TRUE(msgsocket_inject(peers[0]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  }
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty() && gridshot_is_complete(grid_last_shot(a.grid)); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get()));
  EXPECT_EQ(named(), (std::vector<std::string>{"Nikon|D5300|Q1", "Nikon|D5300|Q2"}));
  const gridshot_t& own = grid_last_shot(a.grid);
  std::vector<std::string> own_missed;
  for (size_t i = 0; i < stringarray_size(own.not_fired); ++i)
    own_missed.push_back(tltest::str(stringarray_get(own.not_fired, i)));
  std::sort(own_missed.begin(), own_missed.end());
  EXPECT_EQ(own_missed, (std::vector<std::string>{"Nikon|D5300|Q1", "Nikon|D5300|Q2"}));
  EXPECT_EQ(own.num_selected, 3u);
  EXPECT_FALSE(own.failed);
}

// However a silent peer's part ends (its deadline, a detach such as the
// node timeout's, a new session of the peer), the hub's Shoot gets the one
// answer: q's camera named, true when p's cameras fired, false when p's were
// busy too.
TEST_F(GridFanout, EveryWayASilentPeersPartEndsGivesTheSameAnswer) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  const std::vector<std::vector<std::string>> cameras = {{"Nikon|D5300|P1", "Nikon|D5300|P2"}, {"Nikon|D5300|Q1"}};
  gridtest::link_t* q = peers[1];
  enum end_t { Deadline, Detach, NewSession };
  const struct {
    const char* what;
    end_t end;
    bool p_busy;
  } rows[] = {
      {"q's deadline, p fired", Deadline, false},     {"q detached, p fired", Detach, false},
      {"q started over, p fired", NewSession, false}, {"q's deadline, p busy", Deadline, true},
      {"q detached, p busy", Detach, true},           {"q started over, p busy", NewSession, true},
  };
  uint32_t user_id = 80;
  int64_t shift = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (q->node->target == 0)
      gridnode_attach(*q->node, text("tcp://127.0.0.3:5555"), 0, gridtest::wire_send, nullptr, q);
    ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, cameras));
    relay.replies.clear();
    const size_t asked = peers[0]->requests(GRIDMSG_Shoot);
    message_t shoot = shoot_all();
    ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), ++user_id, shoot.get()));
    ASSERT_TRUE(net.pump_until([&] { return peers[0]->requests(GRIDMSG_Shoot) == asked + 1; }));
    const message_t request = peers[0]->of(MSGTYPE_Request, GRIDMSG_Shoot).back();
    message_t reply = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Reply, [&](msgbuilder_t& b) {
      if (row.p_busy) gridtest::add_keys(b, CAMERAFIELD_CameraKeys, cameras[0]);
    });
    reply.get()->seq_num = msg_seq_num(request.get());
    reply.get()->user_id = msg_user_id(request.get());
    reply.get()->dst_session = msg_src_session(request.get());
    if (row.p_busy) reply.get()->flags |= MSGFLAG_Nack;
    ASSERT_TRUE(msgsocket_inject(peers[0]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
    net.settle();
    ASSERT_TRUE(relay.replies.empty()) << "q's part is open";
    ASSERT_FALSE(array_is_empty(q->node->outstanding));
    switch (row.end) {
      case Deadline:
        shift += a.grid.options.camera.node_timeout + 1;
        time_set_test_offset(time_compute_ticks(shift, TIMEUNIT_Seconds), 0);
        grid_update(a.grid);
        break;
      case Detach: gridnode_detach(*q->node); break;
      case NewSession: grid_discard_pending(q->node); break;
    }
    ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
    net.settle();
    ASSERT_EQ(relay.replies.size(), 1u);
    EXPECT_EQ(msg_user_id(relay.replies[0].get()), user_id);
    EXPECT_EQ(msg_nack(relay.replies[0].get()), row.p_busy) << "true when any camera fired";
    std::vector<std::string> named = gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys);
    std::sort(named.begin(), named.end());
    std::vector<std::string> expected = {"Nikon|D5300|Q1"};
    if (row.p_busy) expected = {"Nikon|D5300|P1", "Nikon|D5300|P2", "Nikon|D5300|Q1"};
    EXPECT_EQ(named, expected);
  }
  EXPECT_TRUE(array_is_empty(a.grid.shot_keys));
}

// A peer whose connection went without a detach yet (killed: the transport
// takes no more sends) has its part end at the send: the hub's Shoot and the
// user's own shot name its cameras, and are true since p's fired.
TEST_F(GridFanout, AShootThePeerCouldNotBeSentNamesItsCameras) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, {{"Nikon|D5300|P1"}, {"Nikon|D5300|Q1", "Nikon|D5300|Q2"}}));
  peers[1]->accept = false;
  tltest::log_capture log;
  gridcameraselection_t all;
  gridcameraselection_init(all);
  all.mode = CAMERASELECTION_All;
  gridtask_shoot(a.grid, all, -1, text("user"));
  gridcameraselection_term(all);
  message_t shoot = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 70, shoot.get()));
  ASSERT_TRUE(net.pump_until([&] { return peers[0]->requests(GRIDMSG_Shoot) == 2; }));
  EXPECT_EQ(peers[1]->requests(GRIDMSG_Shoot), 0u);
  for (const message_t& asked : peers[0]->of(MSGTYPE_Request, GRIDMSG_Shoot)) {
    message_t reply = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Reply, [](msgbuilder_t&) {});
    reply.get()->seq_num = msg_seq_num(asked.get());
    reply.get()->user_id = msg_user_id(asked.get());
    reply.get()->dst_session = msg_src_session(asked.get());
    ASSERT_TRUE(msgsocket_inject(peers[0]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  }
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty() && gridshot_is_complete(grid_last_shot(a.grid)); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get())) << "p's camera fired";
  std::vector<std::string> named = gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"Nikon|D5300|Q1", "Nikon|D5300|Q2"}));
  const gridshot_t& own = grid_last_shot(a.grid);
  std::vector<std::string> own_missed;
  for (size_t i = 0; i < stringarray_size(own.not_fired); ++i)
    own_missed.push_back(tltest::str(stringarray_get(own.not_fired, i)));
  std::sort(own_missed.begin(), own_missed.end());
  EXPECT_EQ(own_missed, (std::vector<std::string>{"Nikon|D5300|Q1", "Nikon|D5300|Q2"}));
  EXPECT_FALSE(own.failed);
  EXPECT_TRUE(log.contains("GRID Shoot could not be sent to 127.0.0.3"));
  EXPECT_TRUE(array_is_empty(a.grid.shot_keys));
}

// A Shoot of a list of cameras goes to the computers that own one and to
// this one; a silent peer with none in it holds nothing up. A shot of this
// computer's cameras alone is answered by this computer alone.
TEST_F(GridFanout, AShootOfSomeCamerasWaitsOnlyForTheirComputers) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, {{"Nikon|D5300|P1"}, {"Nikon|D5300|Q1"}}));
  gridcamera_t* mine = grid_find_camera(a.grid, text("Nikon|D5300|L1"), true);
  ASSERT_NE(mine, nullptr);
  mine->camera.status = CAMERASTATUS_Ready;
  gridnode_link_camera(*grid_local_node(a.grid), mine);
  auto shoot = [&](uint32_t user_id, const std::vector<std::string>& keys) {
    relay.replies.clear();
    message_t m = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Request, [&](msgbuilder_t& b) {
      gridtest::add_text(b, CAMERAFIELD_CameraSelection, "Multiple");
      gridtest::add_keys(b, CAMERAFIELD_CameraKeys, keys);
    });
    EXPECT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), user_id, m.get()));
  };

  shoot(90, {"Nikon|D5300|L1"});
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get()));
  EXPECT_EQ(a.stub.count(GRIDMSG_Shoot), 1u);
  EXPECT_EQ(peers[0]->requests(GRIDMSG_Shoot), 0u);
  EXPECT_EQ(peers[1]->requests(GRIDMSG_Shoot), 0u);

  // With p's camera: p is asked, q is not, and p's answer completes it.
  shoot(91, {"Nikon|D5300|L1", "Nikon|D5300|P1"});
  ASSERT_TRUE(net.pump_until([&] { return peers[0]->requests(GRIDMSG_Shoot) == 1; }));
  net.settle();
  EXPECT_TRUE(relay.replies.empty());
  EXPECT_EQ(peers[1]->requests(GRIDMSG_Shoot), 0u);
  const message_t request = peers[0]->of(MSGTYPE_Request, GRIDMSG_Shoot).back();
  message_t reply = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Reply, [](msgbuilder_t&) {});
  reply.get()->seq_num = msg_seq_num(request.get());
  reply.get()->user_id = msg_user_id(request.get());
  reply.get()->dst_session = msg_src_session(request.get());
  ASSERT_TRUE(msgsocket_inject(peers[0]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get()));
  EXPECT_TRUE(gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys).empty());
}

// In the first moments after a start a computer may know a peer's cameras
// before the peer has them listed: a Shoot naming them is answered by the
// peer as none of them fired there, no failure, and the reply here names
// them beside this computer's camera that fired.
TEST_F(GridFanout, APeerThatDoesNotKnowTheCamerasYetNamesThemAsNotFired) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  attach_relay(a);
  gridcamera_t* mine = grid_find_camera(a.grid, text("Nikon|D5300|L1"), true);
  gridcamera_t* early = grid_find_camera(a.grid, text("Nikon|D5300|B9"), true);
  ASSERT_TRUE(mine && early);
  mine->camera.status = early->camera.status = CAMERASTATUS_Ready;
  gridnode_link_camera(*grid_local_node(a.grid), mine);
  gridnode_link_camera(*a.node_of(b), early);
  ASSERT_EQ(grid_find_camera(b.grid, text("Nikon|D5300|B9"), false), nullptr);
  message_t m = gridtest::build(GRIDMSG_Shoot, MSGTYPE_Request, [&](msgbuilder_t& mb) {
    gridtest::add_text(mb, CAMERAFIELD_CameraSelection, "Multiple");
    gridtest::add_keys(mb, CAMERAFIELD_CameraKeys, {"Nikon|D5300|L1", "Nikon|D5300|B9"});
  });
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 97, m.get()));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get())) << "L1 fired";
  EXPECT_EQ(gridtest::keys_field(relay.replies[0].data(), CAMERAFIELD_CameraKeys),
            std::vector<std::string>{"Nikon|D5300|B9"});
  EXPECT_EQ(net.link(a, b)->requests(GRIDMSG_Shoot), 1u);
}

// A Delete of a photo whose computer cannot be reached deletes nothing and
// says so: the photo stays listed as it was, the reply is false. Once the
// computer is back the same Delete goes to it and the photo goes.
TEST_F(GridFanout, ADeleteOfAPhotoOfAComputerOutOfReachKeepsItAndSaysSo) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  gridtest::link_t* other = &net.connect(a, net.add("127.0.0.2", 0), false);
  gridtest::link_t* q = &net.connect(a, net.add("127.0.0.3", 0), false);
  other->node->status = GRIDNODESTATUS_Ready;
  gridphoto_t* theirs = grid_find_photo(a.grid, text("photo-of-q"), true);
  ASSERT_NE(theirs, nullptr);
  theirs->photo.location = PHOTOLOCATION_LocalDisk;
  gridnode_link_photo(*q->node, theirs);
  message_t del = gridtest::build(GRIDMSG_Delete, MSGTYPE_Request, [](msgbuilder_t& b) {
    gridtest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
    gridtest::add_text(b, CAMERAFIELD_PhotoKey, "photo-of-q");
  });
  auto ack_last = [&](gridtest::link_t* peer) {
    const message_t request = peer->of(MSGTYPE_Request, GRIDMSG_Delete).back();
    message_t reply = gridtest::build(GRIDMSG_Delete, MSGTYPE_Reply, [](msgbuilder_t&) {});
    reply.get()->seq_num = msg_seq_num(request.get());
    reply.get()->user_id = msg_user_id(request.get());
    reply.get()->dst_session = msg_src_session(request.get());
    ASSERT_TRUE(msgsocket_inject(peer->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  };

  gridnode_detach(*q->node);
  tltest::log_capture log;
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 95, del.get()));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_TRUE(msg_nack(relay.replies[0].get()));
  EXPECT_EQ(theirs->photo.location, PHOTOLOCATION_LocalDisk);
  EXPECT_EQ(q->requests(GRIDMSG_Delete), 0u);
  EXPECT_EQ(other->requests(GRIDMSG_Delete), 0u) << "no computer drops it from its list";
  EXPECT_TRUE(log.contains("photos not deleted, their computer cannot be reached: 1 of 127.0.0.3"));

  gridnode_attach(*q->node, text("tcp://127.0.0.3:5555"), 0, gridtest::wire_send, nullptr, q);
  q->node->status = GRIDNODESTATUS_Ready;
  relay.replies.clear();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), 96, del.get()));
  ASSERT_TRUE(net.pump_until([&] { return q->requests(GRIDMSG_Delete) == 1 && other->requests(GRIDMSG_Delete) == 1; }));
  ack_last(q);
  ack_last(other);
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_FALSE(msg_nack(relay.replies[0].get()));
  EXPECT_EQ(theirs->photo.location, PHOTOLOCATION_Deleted);
}

// A Delete of a peer's photo whose owner never heard of it, however its
// part ends (the send refused, a new session of the owner, a detach, the
// deadline, this computer closing), leaves the photo and its copy here as
// they were and is false; the owner's answer is what takes them away: its
// ack, or its nack (no such photo there).
TEST_F(GridFanout, ADeleteItsOwnerDidNotConfirmKeepsThePhotoListed) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  attach_relay(a);
  gridtest::link_t* other = &net.connect(a, net.add("127.0.0.2", 0), false);
  gridtest::link_t* q = &net.connect(a, net.add("127.0.0.3", 0), false);
  gridphoto_t* theirs = grid_find_photo(a.grid, text("photo-of-q"), true);
  ASSERT_NE(theirs, nullptr);
  gridnode_link_photo(*q->node, theirs);
  // Its copy here, as a pull leaves it.
  string_set(a.grid.options.camera.download_path, text(download));
  const std::string copy = download + "/VLP_1.jpg";
  auto pulled = [&] {
    tltest::write_file(copy, make_jpeg());
    theirs->photo.location = PHOTOLOCATION_LocalDisk;
    filename_set(theirs->photo.file, text(copy));
    string_scope hash;
    ASSERT_TRUE(compute_photo_hash(hash, theirs->photo.file));
    string_set(theirs->photo.hash, hash);
  };
  message_t del = gridtest::build(GRIDMSG_Delete, MSGTYPE_Request, [](msgbuilder_t& b) {
    gridtest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
    gridtest::add_text(b, CAMERAFIELD_PhotoKey, "photo-of-q");
  });
  auto answer_last = [&](gridtest::link_t* peer, bool nack) {
    const message_t request = peer->of(MSGTYPE_Request, GRIDMSG_Delete).back();
    message_t reply = gridtest::build(GRIDMSG_Delete, MSGTYPE_Reply, [](msgbuilder_t&) {});
    reply.get()->seq_num = msg_seq_num(request.get());
    reply.get()->user_id = msg_user_id(request.get());
    reply.get()->dst_session = msg_src_session(request.get());
    if (nack) reply.get()->flags |= MSGFLAG_Nack;
    ASSERT_TRUE(msgsocket_inject(peer->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  };
  enum end_t { SendRefused, NewSession, Detach, Deadline, OwnNack, Ack };
  const struct {
    const char* what;
    end_t end;
    bool kept;
  } rows[] = {
      {"the send refused", SendRefused, true}, {"q started over", NewSession, true}, {"q detached", Detach, true},
      {"q's deadline", Deadline, true},        {"q's own nack", OwnNack, false},     {"q's ack", Ack, false},
  };
  uint32_t user_id = 120;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (gridtest::link_t* l : {other, q}) {
      if (l->node->target == 0)
        gridnode_attach(*l->node, text("tcp://" + l->to->address + ":5555"), 0, gridtest::wire_send, nullptr, l);
      l->node->status = GRIDNODESTATUS_Ready;
    }
    q->accept = row.end != SendRefused;
    pulled();
    relay.replies.clear();
    const size_t asked_q = q->requests(GRIDMSG_Delete);
    const size_t asked_other = other->requests(GRIDMSG_Delete);
    ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), ++user_id, del.get()));
    ASSERT_TRUE(net.pump_until([&] { return other->requests(GRIDMSG_Delete) == asked_other + 1; }));
    answer_last(other, false);
    if (row.end != SendRefused) {
      ASSERT_TRUE(net.pump_until([&] { return q->requests(GRIDMSG_Delete) == asked_q + 1; }));
      net.settle();
      ASSERT_TRUE(relay.replies.empty()) << "q's part is open";
      EXPECT_EQ(theirs->photo.location, PHOTOLOCATION_LocalDisk) << "listed until q answers";
    }
    switch (row.end) {
      case SendRefused: break;
      case OwnNack: answer_last(q, true); break;
      case NewSession: grid_discard_pending(q->node); break;
      case Detach: gridnode_detach(*q->node); break;
      case Deadline:
        time_set_test_offset(time_compute_ticks(a.grid.options.camera.node_timeout + 1, TIMEUNIT_Seconds), 0);
        grid_update(a.grid);
        break;
      case Ack: answer_last(q, false); break;
    }
    ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
    time_set_test_offset(0, 0);
    EXPECT_EQ(msg_nack(relay.replies[0].get()), row.end != Ack);
    EXPECT_EQ(theirs->photo.location, row.kept ? PHOTOLOCATION_LocalDisk : PHOTOLOCATION_Deleted);
    EXPECT_EQ(filesys_exists(theirs->photo.file), row.kept) << copy;
  }

  // Still waiting for q as this computer closes: answered false, not left open.
  pulled();
  q->node->status = GRIDNODESTATUS_Ready;
  relay.replies.clear();
  const size_t asked_q = q->requests(GRIDMSG_Delete);
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a.grid.grid_msgnode), ++user_id, del.get()));
  ASSERT_TRUE(net.pump_until([&] { return q->requests(GRIDMSG_Delete) == asked_q + 1; }));
  answer_last(other, false);
  net.shutdown(a);
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_TRUE(msg_nack(relay.replies[0].get()));
  EXPECT_TRUE(tltest::read_file(copy) == make_jpeg()) << "the copy stays";
}

// A camera command of this computer's user that a computer refuses (its
// reply a nack) is told to the clients once per such computer, with the
// cameras the reply names among those there it was for, or all of those;
// one answered with an ack is not, nor a Shoot, and no record is left behind.
TEST_F(GridFanout, AUsersCommandThatAComputerRefusedIsToldWithItsCameras) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  const std::vector<std::vector<std::string>> cameras = {{"Nikon|D5300|P1", "Nikon|D5300|P2"}, {"Nikon|D5300|Q1"}};
  ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, cameras));
  struct heard_t {
    gridclient_t client;
    std::vector<std::pair<uint16_t, std::vector<std::string>>> failed;
  } heard;
  gridclient_init(heard.client);
  heard.client.user = &heard;
  heard.client.command_failed = [](void* u, uint16_t id, const stringarray_t& keys) {
    std::vector<std::string> k;
    for (size_t i = 0; i < stringarray_size(keys); ++i) k.push_back(tltest::str(stringarray_get(keys, i)));
    static_cast<heard_t*>(u)->failed.emplace_back(id, k);
  };
  grid_register(a.grid, &heard.client);
  // Answers the last request of `id` each peer got, with a nack where asked.
  auto answer = [&](uint16_t id, bool nack_p, bool nack_q, const std::vector<std::string>& named_p = {}) {
    for (int i = 0; i < 2; ++i) {
      const std::vector<message_t> got = peers[i]->of(MSGTYPE_Request, id);
      ASSERT_FALSE(got.empty());
      message_t reply = gridtest::build(id, MSGTYPE_Reply, [&](msgbuilder_t& b) {
        if (i == 0 && !named_p.empty()) gridtest::add_keys(b, CAMERAFIELD_CameraKeys, named_p);
      });
      reply.get()->seq_num = msg_seq_num(got.back().get());
      reply.get()->user_id = msg_user_id(got.back().get());
      reply.get()->dst_session = msg_src_session(got.back().get());
      if (i == 0 ? nack_p : nack_q) reply.get()->flags |= MSGFLAG_Nack;
      ASSERT_TRUE(msgsocket_inject(peers[i]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
    }
    net.settle();
  };
  gridcameraselection_t all;
  gridcameraselection_init(all);
  all.mode = CAMERASELECTION_All;

  gridtask_check_clocks(a.grid, all);
  ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(GRIDMSG_CheckClocks) == 1; }));
  // The reply names the camera that failed, and one the command was not for.
  answer(GRIDMSG_CheckClocks, true, false, {"Nikon|D5300|P2", "Nikon|D5300|Q1"});
  ASSERT_EQ(heard.failed.size(), 1u);
  EXPECT_EQ(heard.failed[0].first, GRIDMSG_CheckClocks);
  EXPECT_EQ(heard.failed[0].second, std::vector<std::string>{"Nikon|D5300|P2"});

  gridtask_sync_clocks(a.grid, all, 0);
  ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(GRIDMSG_SyncClocks) == 1; }));
  // Replies naming none: every camera of each computer it was for there.
  answer(GRIDMSG_SyncClocks, true, true);
  ASSERT_EQ(heard.failed.size(), 3u);
  EXPECT_EQ(heard.failed[1].first, GRIDMSG_SyncClocks);
  EXPECT_EQ(heard.failed[1].second, cameras[0]);
  EXPECT_EQ(heard.failed[2].second, cameras[1]);

  heard.failed.clear();
  gridtask_format(a.grid, all);
  ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(GRIDMSG_Format) == 1; }));
  answer(GRIDMSG_Format, false, false);
  EXPECT_TRUE(heard.failed.empty()) << "every computer did it";
  // A Shoot's misses are told as the shot's, not as a failed command.
  gridtask_shoot(a.grid, all, -1, text("user"));
  EXPECT_TRUE(grid_shot_in_flight(a.grid));
  ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(GRIDMSG_Shoot) == 1; }));
  answer(GRIDMSG_Shoot, true, true);
  EXPECT_TRUE(heard.failed.empty());
  EXPECT_TRUE(array_is_empty(a.grid.commands));
  EXPECT_FALSE(grid_shot_in_flight(a.grid));
  // A received Shoot's record whose task ended without a reply is no shot on its way.
  gridshotkeys_t stale;
  stale.task_id = 977;
  stale.fired = false;
  stringarray_init(stale.keys);
  stringarray_init(stale.selected);
  array_init(stale.nodes);
  ASSERT_TRUE(array_append(a.grid.shot_keys, stale));
  EXPECT_FALSE(grid_shot_in_flight(a.grid));
  gridcameraselection_term(all);
  grid_unregister(a.grid, &heard.client);
}

// At rig scale every camera a refused command names is told, whichever
// fail and in whatever order the reply lists them (the order the cameras
// answered, not sorted): each of Format and Check camera clocks on 32 and
// 128 cameras of two computers, all failing or a scattered half.
TEST_F(GridFanout, ARefusedCommandNamesEveryCameraThatFailedAtRigScale) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::link_t* peers[2] = {&net.connect(a, net.add("127.0.0.2", 0), false),
                                &net.connect(a, net.add("127.0.0.3", 0), false)};
  struct heard_t {
    gridclient_t client;
    std::vector<std::string> failed;
    size_t calls = 0;
  } heard;
  gridclient_init(heard.client);
  heard.client.user = &heard;
  heard.client.command_failed = [](void* u, uint16_t, const stringarray_t& keys) {
    heard_t& h = *static_cast<heard_t*>(u);
    h.calls += 1;
    for (size_t i = 0; i < stringarray_size(keys); ++i) h.failed.push_back(tltest::str(stringarray_get(keys, i)));
  };
  grid_register(a.grid, &heard.client);
  gridcameraselection_t all;
  gridcameraselection_init(all);
  all.mode = CAMERASELECTION_All;
  struct row_t {
    int cameras;
    bool half;  // a scattered half fails (two of every four), else every camera
  };
  const row_t rows[] = {{32, false}, {32, true}, {128, false}, {128, true}};
  int made = 0;
  for (const row_t& row : rows) {
    for (uint16_t id : {uint16_t(GRIDMSG_Format), uint16_t(GRIDMSG_CheckClocks)}) {
      SCOPED_TRACE(std::to_string(row.cameras) + (row.half ? " cameras, half failing, " : " cameras, all failing, ") +
                   tltest::str(gridmsg_to_str(gridmsg_t(id))));
      // The rig: its cameras spread over the two computers, the old ones gone.
      for (gridcamera_t* c : grid_cameras(a.grid)) c->camera.status = CAMERASTATUS_Absent;
      std::vector<std::vector<std::string>> cameras(2);
      std::vector<std::string> expected;
      for (int i = 0; i < row.cameras; ++i) {
        // Keys that sort otherwise than the cameras answer.
        const std::string key = "Nikon|D5300|R" + std::to_string(made++ * 7919 % 100003);
        cameras[size_t(i % 2)].push_back(key);
        if (!row.half || i % 4 < 2) expected.push_back(key);
      }
      ASSERT_NO_FATAL_FAILURE(link_ready_cameras(a, peers, cameras));
      heard.failed.clear();
      heard.calls = 0;
      if (id == GRIDMSG_Format)
        gridtask_format(a.grid, all);
      else
        gridtask_check_clocks(a.grid, all);
      ASSERT_TRUE(net.pump_until([&] { return peers[1]->requests(id) >= 1; }));
      for (int p = 0; p < 2; ++p) {
        const message_t request = peers[p]->of(MSGTYPE_Request, id).back();
        // Named last to first, the way a busy rig answers.
        std::vector<std::string> named;
        for (const std::string& k : expected)
          if (std::find(cameras[size_t(p)].begin(), cameras[size_t(p)].end(), k) != cameras[size_t(p)].end())
            named.insert(named.begin(), k);
        message_t reply = gridtest::build(
            id, MSGTYPE_Reply, [&](msgbuilder_t& b) { gridtest::add_keys(b, CAMERAFIELD_CameraKeys, named); });
        reply.get()->seq_num = msg_seq_num(request.get());
        reply.get()->user_id = msg_user_id(request.get());
        reply.get()->dst_session = msg_src_session(request.get());
        reply.get()->flags |= MSGFLAG_Nack;
        ASSERT_TRUE(msgsocket_inject(peers[p]->node->msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
      }
      net.settle();
      EXPECT_EQ(heard.calls, 2u);
      std::vector<std::string> got = heard.failed;
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_EQ(got, expected);
      for (gridtest::link_t* l : peers) l->sent.clear();
    }
  }
  EXPECT_TRUE(array_is_empty(a.grid.commands));
  gridcameraselection_term(all);
  grid_unregister(a.grid, &heard.client);
}

// Only a Master distributes its options to peers, and only the shared form;
// its camera thread alone gets the folders. A Pending peer hears pings only.
TEST_F(GridFanout, OptionsReachPeersOnlyFromAMasterAndAPendingPeerGetsOnlyPings) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  gridtest::testgrid_t& silent = net.add("127.0.0.9", 0);
  gridtest::link_t& pending = net.connect(b, silent, false);
  ASSERT_TRUE(net.pump_until([&] {
    return net.link(a, b)->node->status == GRIDNODESTATUS_Ready && net.link(b, a)->node->status == GRIDNODESTATUS_Ready;
  }));
  ASSERT_EQ(pending.node->status, GRIDNODESTATUS_Pending);
  string_set(b.grid.options.camera.download_path, text(download));

  struct row_t {
    gridnetworkmode_t mode;
    size_t to_peer;
  };
  const row_t rows[] = {{GRIDNETWORKMODE_P2P, 0}, {GRIDNETWORKMODE_Slave, 0}, {GRIDNETWORKMODE_Master, 1}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(string_cstr(gridnetworkmode_to_str(row.mode)));
    gridtest::link_t& to_a = *net.link(b, a);
    to_a.sent.clear();
    const size_t local_before = b.stub.count(GRIDMSG_SetOptions);
    b.grid.options.network_mode = row.mode;
    gridtask_set_options(b.grid, false);
    net.settle();
    EXPECT_EQ(to_a.requests(GRIDMSG_SetOptions), row.to_peer);
    for (const message_t& m : to_a.of(MSGTYPE_Request, GRIDMSG_SetOptions))
      EXPECT_EQ(gridtest::str_field(m.data(), CAMERAFIELD_DownloadPath), "<absent>");
    const std::vector<message_t> local = b.stub.of(GRIDMSG_SetOptions);
    ASSERT_GT(local.size(), local_before);
    EXPECT_EQ(gridtest::str_field(local[local_before].data(), CAMERAFIELD_DownloadPath), download);
  }
  gridcameraselection_t all;
  gridcameraselection_init(all);
  all.mode = CAMERASELECTION_All;
  gridtask_shoot(b.grid, all, -1, text("user"));
  gridtask_detect_cameras(b.grid);
  gridtask_ping(b.grid);
  gridcameraselection_term(all);
  net.settle();
  ASSERT_FALSE(pending.sent.empty());
  for (const message_t& m : pending.sent) {
    if (msg_type(m.get()) == MSGTYPE_Request) {
      EXPECT_EQ(msg_id(m.get()), GRIDMSG_NetworkPing);
    }
  }
}

// ---- [SECTION] Event gate -----------------------------------------------------------------------

// Which channels a camera change reaches, by relay, network nodes and the
// change's cause; the observers hear of every one.
TEST(GridEventGate, ChannelsByRelayNetworkAndCause) {
  grid_t grid;
  grid_init(grid);
  grid_set_local_address(grid, text("127.0.0.1"), text("tcp://127.0.0.1:5555"));
  grid_open(grid);
  relay_t relay_sub, network_sub;
  msgnode_init(relay_sub.node);
  msgnode_init(network_sub.node);
  ASSERT_TRUE(msgnode_attach(relay_sub.node, relay_t::handler, &relay_sub));
  ASSERT_TRUE(msgnode_attach(network_sub.node, relay_t::handler, &network_sub));
  ASSERT_TRUE(msgnode_subscribe(relay_sub.node, msgnode_id(grid.relayevent_msgnode)));
  gridnode_t* hub = grid_find_node(grid, text("api"), true);
  gridnode_t* peer = grid_find_node(grid, text("127.0.0.2"), true);
  gridcamera_t* camera = grid_find_camera(grid, text("Nikon|D5300|1"), true);
  ASSERT_TRUE(hub && peer && camera);
  hub->is_network = false;
  int observed = 0;
  gridclient_t client;
  gridclient_init(client);
  client.user = &observed;
  client.camera_updated = [](void* u, gridcamera_t*, uint32_t) { *static_cast<int*>(u) += 1; };
  grid_register(grid, &client);

  struct row_t {
    bool relay;
    uint32_t network_nodes;
    bool caused_by_peer;
    bool to_relay;
    bool to_network;
  };
  const row_t rows[] = {
      {false, 0, false, false, false}, {false, 1, false, true, true}, {false, 1, true, false, false},
      {true, 0, false, true, false},   {true, 1, false, true, true},  {true, 1, true, true, false},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    const row_t& r = rows[i];
    SCOPED_TRACE(i);
    relay_sub.events.clear();
    network_sub.events.clear();
    grid.relay_node = r.relay ? hub : nullptr;
    grid.network_node_count = r.network_nodes;
    if (r.network_nodes) {
      ASSERT_TRUE(msgnode_subscribe(network_sub.node, msgnode_id(grid.networkevent_msgnode)));
    }
    grid.event_node = r.caused_by_peer ? peer : nullptr;
    gridtask_camera_updated(grid, camera, CAMERAUPDATEFLAG_Status, 0, 0, true);
    grid.event_node = nullptr;
    msgchannel_pump(0, TIMEUNIT_Zero);
    msgchannel_pump(0, TIMEUNIT_Zero);
    EXPECT_EQ(observed, int(i + 1));
    EXPECT_EQ(relay_sub.events.size(), r.to_relay ? 1u : 0u);
    EXPECT_EQ(network_sub.events.size(), r.to_network ? 1u : 0u);
    for (const message_t& e : network_sub.events) EXPECT_EQ(msg_id(e.get()), GRIDMSG_CameraUpdated);
    if (r.network_nodes) msgnode_unsubscribe(network_sub.node, msgnode_id(grid.networkevent_msgnode));
  }
  grid.relay_node = nullptr;
  grid_unregister(grid, &client);
  msgnode_unsubscribe(relay_sub.node, msgnode_id(grid.relayevent_msgnode));
  msgnode_detach(relay_sub.node);
  msgnode_detach(network_sub.node);
  msgnode_term(relay_sub.node);
  msgnode_term(network_sub.node);
  grid_close(grid);
  grid_term(grid);
}

// ---- [SECTION] Synchronise and the node timeline ------------------------------------------------

// The first ping after an attach starts a Synchronise that brings the peer's
// cameras with their owner; a peer that restarts is synchronised again.
TEST_F(GridFanout, SynchroniseAfterAttachAndAfterAPeerRestarts) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 2);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  connect_cameras(a, 2);
  // A camera found after the exchange reaches the peer as its event.
  ASSERT_TRUE(net.pump_until([&] { return array_size(b.grid.cameras) == 2; }));
  for (const gridcamera_t* cam : b.grid.cameras) EXPECT_EQ(cam->node, b.node_of(a));
  EXPECT_EQ(net.link(b, a)->requests(GRIDMSG_Synchronise), 1u);

  // The peer b starts again: a fresh grid at the same address, reattached.
  net.shutdown(b);
  gridnode_detach(*a.node_of(b));
  gridtest::testgrid_t& b2 = net.add("127.0.0.2", 0);
  gridtest::link_t& to_b2 = net.connect(a, b2);
  gridtest::link_t& to_a = net.connect(b2, a);
  // The old links are dead; the new ones replace them in the records' socket handles.
  a.node_of(b2)->socket = &to_b2;
  ASSERT_TRUE(net.pump_until([&] {
    return to_b2.node->status == GRIDNODESTATUS_Ready && to_a.node->status == GRIDNODESTATUS_Ready &&
           !to_b2.node->is_synchronising && to_b2.node->synced_version != 0 && !to_a.node->is_synchronising &&
           to_a.node->synced_version != 0;
  }));
  EXPECT_EQ(to_a.requests(GRIDMSG_Synchronise), 1u);
  EXPECT_GE(to_b2.requests(GRIDMSG_Synchronise), 1u);
  ASSERT_TRUE(net.pump_until([&] { return array_size(b2.grid.cameras) == 2; }));
  for (const gridcamera_t* cam : b2.grid.cameras) {
    EXPECT_EQ(cam->node, b2.node_of(a)) << "a's own cameras come with their owner";
    EXPECT_EQ(cam->camera.status, CAMERASTATUS_Ready);
  }
}

// A Synchronise that ends in a nack (its request dropped when the peer's
// session changed) leaves the copy to be asked for again: the next ping that
// shows the peer changed starts a new one.
TEST_F(GridFanout, ASynchroniseThatWasNackedIsAskedForAgain) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  gridtest::link_t* to_a = net.link(b, a);
  gridnode_t* ba = b.node_of(a);
  to_a->deliver = false;
  gridtask_synchronise(b.grid, ba);
  ASSERT_TRUE(ba->is_synchronising);
  gridnode_discard_pending(*ba);
  net.settle();
  EXPECT_FALSE(ba->is_synchronising);
  to_a->deliver = true;
  const size_t asked = to_a->requests(GRIDMSG_Synchronise);
  a.node_of(b)->sync_version += 1;
  gridtask_ping(b.grid);
  ASSERT_TRUE(net.pump_until([&] { return to_a->requests(GRIDMSG_Synchronise) > asked && synced(net); }));
}

// Pending until the first reply; unresponsive once the node timeout passes
// without one; after a detach, attached again 5 s later; a Slave never, on a
// P2P computer. All on the test clock.
TEST_F(GridFanout, NodeTimelineOnTheTestClock) {
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& p = net.add("127.0.0.5", 0);
  gridtest::link_t& l = net.connect(a, p, false);
  gridnode_t& node = *l.node;
  const int64_t timeout_s = a.grid.options.camera.node_timeout;
  ASSERT_GT(timeout_s, 5);
  struct clock_reset {
    ~clock_reset() { time_set_test_offset(0, 0); }
  } reset;
  auto at = [](int64_t seconds) {
    time_set_test_offset(time_compute_ticks(seconds, TIMEUNIT_Seconds), seconds * 1000000);
  };
  EXPECT_EQ(node.status, GRIDNODESTATUS_Pending);
  ASSERT_EQ(l.requests(GRIDMSG_NetworkPing), 1u) << "an attach pings at once";
  EXPECT_FALSE(gridnode_is_unresponsive(node));
  at(timeout_s - 1);
  EXPECT_FALSE(gridnode_is_unresponsive(node));
  at(timeout_s + 1);
  EXPECT_TRUE(gridnode_is_unresponsive(node));

  // A late reply to the ping makes it Ready and restarts its timeout.
  message_t ping = l.of(MSGTYPE_Request, GRIDMSG_NetworkPing)[0];
  message_t reply = gridtest::reply_to(ping.get(), false);
  ASSERT_TRUE(msgsocket_inject(node.msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get()));
  EXPECT_EQ(node.status, GRIDNODESTATUS_Ready);
  EXPECT_FALSE(gridnode_is_unresponsive(node));
  at(2 * timeout_s + 2);
  EXPECT_TRUE(gridnode_is_unresponsive(node));

  gridnode_detach(node);
  EXPECT_EQ(node.status, GRIDNODESTATUS_Disconnected);
  EXPECT_FALSE(gridnode_is_unresponsive(node));
  EXPECT_FALSE(gridnode_needs_reattach(node));
  at(2 * timeout_s + 6);
  EXPECT_FALSE(gridnode_needs_reattach(node));
  at(2 * timeout_s + 8);
  EXPECT_TRUE(gridnode_needs_reattach(node));

  // A Slave peer of a P2P computer is let go for good.
  gridnode_attach(node, text("tcp://127.0.0.5:5555"), 0, gridtest::wire_send, nullptr, &l);
  node.network_mode = GRIDNETWORKMODE_Slave;
  gridnode_detach(node);
  at(4 * timeout_s);
  EXPECT_FALSE(gridnode_needs_reattach(node));
  EXPECT_EQ(grid_local_node(a.grid)->platform.buffer.num_bytes ? gridtest::s(grid_local_node(a.grid)->platform) : "",
            "linux");
}

// ---- [SECTION] Request operations and record updates --------------------------------------------

namespace {

// A grid with a stub camera thread and the records a test sets up by hand,
// as the camera thread's events would.
class GridRecords : public GridFanout {
 protected:
  gridtest::testgrid_t* a = nullptr;
  std::vector<std::string> taken, saved;
  gridclient_t client;

  void SetUp() override {
    GridFanout::SetUp();
    a = &net.add("127.0.0.1", 0);
    gridclient_init(client);
    client.user = this;
    client.photo_taken = [](void* u, gridphoto_t* p) {
      static_cast<GridRecords*>(u)->taken.push_back(gridtest::s(p->photo.key));
    };
    client.photo_saved = [](void* u, gridphoto_t* p) {
      static_cast<GridRecords*>(u)->saved.push_back(gridtest::s(p->photo.key));
    };
    grid_register(a->grid, &client);
  }
  void TearDown() override {
    grid_unregister(a->grid, &client);
    GridFanout::TearDown();
  }

  // A camera record as a CameraUpdated of `sender` would leave it.
  gridcamera_t* camera(const std::string& key, gridnode_t& sender, uint32_t batch, camerastatus_t status) {
    message_t m = gridtest::build(GRIDMSG_CameraUpdated, MSGTYPE_Event, [&](msgbuilder_t& b) {
      gridtest::add_text(b, CAMERAFIELD_CameraSelection, "Single");
      gridtest::add_text(b, CAMERAFIELD_CameraKey, key);
      gridtest::add_text(b, CAMERAFIELD_CameraStatus, string_cstr(camerastatus_to_str(status)));
      msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, unsigned(batch));
      if (sender.is_network) gridtest::add_text(b, GRIDFIELD_NodeKey, gridtest::s(sender.key));
    });
    gridcamera_t* c = grid_find_camera(a->grid, text(key), true);
    gridcamera_scan_msg(a->grid, c, sender, m.data());
    c->camera.batch_num = batch;
    return c;
  }
  // A photo record of `camera`, as its PhotoUpdated from `sender` would.
  static message_t photo_msg(const std::string& key, const std::string& camera, const std::string& node,
                             const std::function<void(msgbuilder_t&)>& more = nullptr) {
    return gridtest::build(GRIDMSG_PhotoUpdated, MSGTYPE_Event, [&](msgbuilder_t& b) {
      gridtest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
      gridtest::add_text(b, CAMERAFIELD_PhotoKey, key);
      if (!camera.empty()) gridtest::add_text(b, CAMERAFIELD_CameraKey, camera);
      if (!node.empty()) gridtest::add_text(b, GRIDFIELD_NodeKey, node);
      if (more) more(b);
    });
  }
  gridphoto_t* photo(const std::string& key, gridcamera_t* cam, gridnode_t& sender, uint32_t sequence, uint32_t batch,
                     photolocation_t location = PHOTOLOCATION_Camera, const std::string& format = "JPEG") {
    message_t m = photo_msg(key, gridtest::s(cam->camera.key), "", [&](msgbuilder_t& b) {
      msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, unsigned(sequence));
      msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, unsigned(batch));
      gridtest::add_text(b, CAMERAFIELD_PhotoLocation, string_cstr(photolocation_to_str(location)));
      gridtest::add_text(b, CAMERAFIELD_PhotoFormat, format);
    });
    gridphoto_t* p = grid_find_photo(a->grid, text(key), true);
    gridphoto_scan_msg(a->grid, p, sender, m.data());
    return p;
  }
  gridnode_t& local() { return *grid_local_node(a->grid); }
};

}  // namespace

// Only a user's Shoot of All first brings the Ready cameras to the largest
// batch number; the same Shoot from the hub sends the Shoot alone.
TEST_F(GridRecords, ShootOfAllEqualisesBatchNumbersOnlyForAUser) {
  camera("Nikon|D5300|1", local(), 3, CAMERASTATUS_Ready);
  camera("Nikon|D5300|2", local(), 5, CAMERASTATUS_Ready);
  camera("Nikon|D5300|3", local(), 9, CAMERASTATUS_Disconnected);
  attach_relay(*a);
  message_t shoot = shoot_all();
  ASSERT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a->grid.grid_msgnode), 5, shoot.get()));
  ASSERT_TRUE(net.pump_until([&] { return !relay.replies.empty(); }));
  EXPECT_EQ(a->stub.count(GRIDMSG_SetBatchNum), 0u);
  EXPECT_EQ(a->stub.count(GRIDMSG_Shoot), 1u);

  gridtest::shoot_all(a->grid, "user");
  ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_Shoot) == 2; }));
  std::vector<uint16_t> order;
  {
    std::lock_guard<std::mutex> lock(a->stub.mutex);
    for (const message_t& m : a->stub.requests) order.push_back(msg_id(m.get()));
  }
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[order.size() - 2], GRIDMSG_SetBatchNum);
  EXPECT_EQ(order.back(), GRIDMSG_Shoot);
  unsigned batch = 0;
  EXPECT_TRUE(msgdata_get(a->stub.of(GRIDMSG_SetBatchNum)[0].data(), nullptr, CAMERAFIELD_PhotoBatchNum, batch));
  EXPECT_EQ(batch, 5u);
}

// Photos 7, 8, 9 (already deleted) and 10: a rollback on 8 deletes 8 and 10
// everywhere, and the numbering goes back to photo 8's.
TEST_F(GridRecords, DeleteAndRollbackFollowsTheWorkedExample) {
  gridcamera_t* cam = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  gridphoto_t* p7 = photo("p7", cam, local(), 7, 2);
  gridphoto_t* p8 = photo("p8", cam, local(), 8, 3);
  gridphoto_t* p9 = photo("p9", cam, local(), 9, 3);
  gridphoto_t* p10 = photo("p10", cam, local(), 10, 4);
  p9->photo.location = PHOTOLOCATION_Deleted;
  gridphotoselection_t one;
  gridphotoselection_init(one);
  one.mode = PHOTOSELECTION_Single;
  one.photo = p8;
  gridtask_delete_and_rollback(a->grid, one);
  gridphotoselection_term(one);
  ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_SetBatchNum) == 1; }));
  const std::vector<message_t> deletes = a->stub.of(GRIDMSG_Delete);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(gridtest::keys_field(deletes[0].data(), CAMERAFIELD_PhotoKeys), (std::vector<std::string>{"p8", "p10"}));
  EXPECT_EQ(p7->photo.location, PHOTOLOCATION_Camera);
  EXPECT_EQ(p8->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_EQ(p10->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_EQ(grid_sequence_num(a->grid), 8u);
  EXPECT_EQ(grid_batch_num(a->grid), 3u);
  unsigned n = 0;
  EXPECT_TRUE(msgdata_get(a->stub.of(GRIDMSG_SetSequenceNum)[0].data(), nullptr, CAMERAFIELD_PhotoSequenceNum, n));
  EXPECT_EQ(n, 8u);
  net.settle();
}

// One capture's photos share its instant and number, so only their place in
// the list tells them apart: a rollback on the second takes it, those listed
// after it and the later capture, never the one listed before it.
TEST_F(GridRecords, DeleteAndRollbackKeepsTheSameCapturesPhotosListedBeforeIt) {
  gridcamera_t* cam = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  const struct {
    const char* key;
    uint32_t sequence;
    const char* date;
  } rows[] = {{"raw", 5, "2026:12:17 10:00:04.250"},
              {"jpg", 5, "2026:12:17 10:00:04.250"},
              {"tif", 5, "2026:12:17 10:00:04.250"},
              {"next", 6, "2026:12:17 10:00:05.000"}};
  std::vector<gridphoto_t*> p;
  for (const auto& r : rows) {
    p.push_back(photo(r.key, cam, local(), r.sequence, 2));
    string_set(p.back()->photo.date_captured, text(r.date));
  }
  gridphotoselection_t one;
  gridphotoselection_init(one);
  one.mode = PHOTOSELECTION_Single;
  one.photo = p[1];
  gridtask_delete_and_rollback(a->grid, one);
  gridphotoselection_term(one);
  ASSERT_TRUE(net.pump_until([&] { return a->stub.count(GRIDMSG_Delete) == 1; }));
  EXPECT_EQ(gridtest::keys_field(a->stub.of(GRIDMSG_Delete)[0].data(), CAMERAFIELD_PhotoKeys),
            (std::vector<std::string>{"jpg", "tif", "next"}));
  EXPECT_EQ(p[0]->photo.location, PHOTOLOCATION_Camera);
  EXPECT_EQ(grid_sequence_num(a->grid), 5u);
  net.settle();
}

// photo_taken when a photo first meets its camera, photo_saved when a local
// photo reaches the disk, and a peer's photo queued by the transfer mode.
TEST_F(GridRecords, TakenSavedAndQueuedByTransferMode) {
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(*a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  gridnode_t& peer = *a->node_of(b);
  gridcamera_t* mine = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  gridphoto_t* p = photo("local-1", mine, local(), 1, 1);
  EXPECT_EQ(taken, std::vector<std::string>{"local-1"});
  EXPECT_TRUE(saved.empty());
  message_t disk = photo_msg("local-1", "", "", [](msgbuilder_t& m) {
    gridtest::add_text(m, CAMERAFIELD_PhotoLocation, string_cstr(photolocation_to_str(PHOTOLOCATION_LocalDisk)));
  });
  gridphoto_scan_msg(a->grid, p, local(), disk.data());
  EXPECT_TRUE(p->is_saved);
  EXPECT_EQ(saved, std::vector<std::string>{"local-1"});
  EXPECT_EQ(taken.size(), 1u) << "the camera did not change";

  struct row_t {
    gridtransfermode_t mode;
    const char* format;
    bool queued;
  };
  const row_t rows[] = {{GRIDTRANSFERMODE_None, "JPEG", false},
                        {GRIDTRANSFERMODE_JPEG, "Raw", false},
                        {GRIDTRANSFERMODE_JPEG, "JPEG", true},
                        {GRIDTRANSFERMODE_All, "Raw", true}};
  a->grid.event_node = &peer;  // as while the peer's event is handled
  gridcamera_t* theirs = camera("Nikon|D5300|PEER", peer, 1, CAMERASTATUS_Ready);
  a->grid.event_node = nullptr;
  ASSERT_EQ(theirs->node, &peer);
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
    SCOPED_TRACE(i);
    a->grid.options.transfer_mode = rows[i].mode;
    const std::string key = "peer-" + std::to_string(i);
    gridphoto_t* q = photo(key, theirs, peer, uint32_t(10 + i), 1, PHOTOLOCATION_LocalDisk, rows[i].format);
    EXPECT_EQ(q->node, &peer);
    EXPECT_FALSE(q->is_saved);
    EXPECT_EQ(q->transfer_status == GRIDTRANSFERSTATUS_IsPending, rows[i].queued);
  }
  EXPECT_EQ(saved.size(), 1u) << "a peer's photo is not saved here";
}

// A camera's photos hold what they repeat once: the camera's key, the
// exposure and session texts of the photo before, the saved name as the end
// of the file's path (and the name on the card as the end of the path there);
// their own short texts (key, creation time, hash) are packed in one block,
// each once. A later change to one photo leaves the other as it was.
TEST_F(GridRecords, PhotosOfOneCameraHoldRepeatedTextsOnce) {
  gridcamera_t* cam = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  auto saved_as = [&](const std::string& key, const std::string& name, const char* aperture) {
    gridphoto_t* p = photo(key, cam, local(), 1, 1);
    message_t m = photo_msg(key, "", "", [&](msgbuilder_t& b) {
      gridtest::add_text(b, CAMERAFIELD_PhotoLocation, string_cstr(photolocation_to_str(PHOTOLOCATION_LocalDisk)));
      gridtest::add_text(b, CAMERAFIELD_PhotoAperture, aperture);
      gridtest::add_text(b, CAMERAFIELD_PhotoSessionName, "Morning");
      gridtest::add_text(b, CAMERAFIELD_PhotoName, name);
      gridtest::add_text(b, CAMERAFIELD_PhotoFilename, "/shots/" + name);
      gridtest::add_text(b, CAMERAFIELD_PhotoOriginalName, "DSC_" + key + ".JPG");
      gridtest::add_text(b, CAMERAFIELD_PhotoOriginalPath, "/DCIM/100NIKON/DSC_" + key + ".JPG");
      gridtest::add_text(b, CAMERAFIELD_PhotoHash, "HASH" + key);
    });
    gridphoto_scan_msg(a->grid, p, local(), m.data());
    return p;
  };
  gridphoto_t* first = saved_as("local-1", "VLP_1.jpg", "f/5.6");
  gridphoto_t* second = saved_as("local-2", "VLP_2.jpg", "f/5.6");
  EXPECT_EQ(first->photo.owner.buffer.mem, cam->camera.key.buffer.mem);
  EXPECT_EQ(second->photo.owner.buffer.mem, cam->camera.key.buffer.mem);
  EXPECT_EQ(second->photo.aperture.buffer.mem, first->photo.aperture.buffer.mem);
  EXPECT_EQ(second->photo.session_name.buffer.mem, first->photo.session_name.buffer.mem);
  EXPECT_EQ(second->photo.file.dir.str.buffer.mem, first->photo.file.dir.str.buffer.mem);
  EXPECT_EQ(second->photo.name.buffer.mem, second->photo.file.str.buffer.mem);
  EXPECT_EQ(gridtest::s(second->photo.name), "VLP_2.jpg");
  EXPECT_EQ(gridtest::s(second->photo.file.name), "VLP_2.jpg");
  EXPECT_EQ(gridtest::s(second->photo.file.ext), ".jpg");
  EXPECT_EQ(gridtest::s(second->photo.file.stem), "VLP_2");
  EXPECT_EQ(gridtest::s(second->photo.original_name), "DSC_local-2.JPG");
  const uint8_t* packed = first->photo.key.buffer.mem;
  for (const gridphoto_t* p : {first, second})
    for (const string_t* text : {&p->photo.key, &p->created, &p->photo.hash, &p->photo.original_path,
                                 &p->photo.original_name, &p->photo.file.str, &p->photo.file.name, &p->photo.name})
      EXPECT_EQ(text->buffer.mem, packed) << gridtest::s(*text);
  EXPECT_EQ(gridtest::s(second->photo.key), "local-2");
  EXPECT_EQ(gridtest::s(second->photo.hash), "HASHlocal-2");
  EXPECT_EQ(gridtest::s(second->photo.original_path), "/DCIM/100NIKON/DSC_local-2.JPG");
  EXPECT_EQ(gridtest::s(second->created).size(), gridtest::s(first->created).size());

  message_t m = photo_msg("local-2", "", "", [](msgbuilder_t& b) {
    gridtest::add_text(b, CAMERAFIELD_PhotoAperture, "f/8");
    gridtest::add_text(b, CAMERAFIELD_PhotoName, "VLP_2b.jpg");
    gridtest::add_text(b, CAMERAFIELD_PhotoHash, "CHANGED");
  });
  gridphoto_scan_msg(a->grid, second, local(), m.data());
  EXPECT_EQ(gridtest::s(second->photo.aperture), "f/8");
  EXPECT_EQ(gridtest::s(first->photo.aperture), "f/5.6");
  EXPECT_EQ(gridtest::s(second->photo.name), "VLP_2b.jpg");
  EXPECT_EQ(gridtest::s(second->photo.file.str), "/shots/VLP_2.jpg");
  EXPECT_EQ(gridtest::s(second->photo.hash), "CHANGED");
  EXPECT_EQ(gridtest::s(first->photo.hash), "HASHlocal-1");
  EXPECT_NE(second->photo.hash.buffer.mem, packed) << "packed once: a text that keeps changing does not fill the pool";
}

// ---- [SECTION] Hostile peers --------------------------------------------------------------------

// What a peer may not do: speak for another computer, rename or redirect
// this one, answer what it was never asked, give a photo a second camera,
// take the full dump, or make this computer delete or move files outside
// its folders. Every row is refused, explained in the log, and changes
// nothing, the files beside the download folder included.
TEST_F(GridRecords, HostilePeerRowsAreRefusedLoggedAndChangeNothing) {
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  net.join(*a, b);
  ASSERT_TRUE(net.pump_until([&] { return all_ready(net) && synced(net); }));
  gridnode_t& peer = *a->node_of(b);
  gridnode_t* third = grid_find_node(a->grid, text("127.0.0.7"), true);
  ASSERT_NE(third, nullptr);
  const std::string root = download + "/a/b";
  tltest::make_temp_dir("unused");
  ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
  string_set(a->grid.options.camera.download_path, text(root));
  string_set(a->grid.options.camera.fallback_path, text(root));
  string_set(a->grid.options.camera.application_name, text("Studio A"));
  const std::string beside = download + "/a/sentinel.txt";  // beside the download folder
  const std::string dotted = download + "/x";               // where root + "/../../x" leads
  tltest::write_file(beside, "keep");
  tltest::write_file(dotted, "keep");

  gridcamera_t* mine = camera("Nikon|D5300|MINE", local(), 1, CAMERASTATUS_Ready);
  gridphoto_t* local_photo = photo("local-1", mine, local(), 1, 1);
  a->grid.event_node = &peer;
  gridcamera_t* theirs = camera("Nikon|D5300|THEIRS", peer, 1, CAMERASTATUS_Ready);
  gridcamera_t* other = camera("Nikon|D5300|OTHER", peer, 1, CAMERASTATUS_Ready);
  a->grid.event_node = nullptr;
  gridphoto_t* their_photo = photo("their-1", theirs, peer, 2, 1);
  ASSERT_EQ(theirs->node, &peer);
  ASSERT_EQ(their_photo->node, &peer);
  ASSERT_EQ(local_photo->node, &local());

  gridtest::link_t& to_a = *net.link(b, *a);
  gridtest::link_t& to_b = *net.link(*a, b);
  // The peer's bytes, injected as the wire would.
  auto from_peer = [&](message_t m) {
    ASSERT_TRUE(msg_validate(m.get()));
    ASSERT_TRUE(msgsocket_inject(peer.msgsocket, msgnode_id(a->grid.grid_msgnode), m.get()));
  };
  auto node_msg = [](const std::string& key, const std::function<void(msgbuilder_t&)>& more) {
    return gridtest::build(GRIDMSG_NodeUpdated, MSGTYPE_Event, [&](msgbuilder_t& m) {
      gridtest::add_text(m, GRIDFIELD_NodeSelection, "Single");
      gridtest::add_text(m, GRIDFIELD_NodeKey, key);
      more(m);
    });
  };
  auto camera_msg = [](const std::string& key, const std::string& node) {
    return gridtest::build(GRIDMSG_CameraUpdated, MSGTYPE_Event, [&](msgbuilder_t& m) {
      gridtest::add_text(m, CAMERAFIELD_CameraSelection, "Single");
      gridtest::add_text(m, CAMERAFIELD_CameraKey, key);
      gridtest::add_text(m, CAMERAFIELD_CameraStatus, "Lost");
      gridtest::add_text(m, GRIDFIELD_NodeKey, node);
    });
  };
  // The wires carry the Delete: a peer's photo waits for its owner's answer.
  auto delete_photo = [&](gridphoto_t* p) {
    gridphotoselection_t one;
    gridphotoselection_init(one);
    one.mode = PHOTOSELECTION_Single;
    one.photo = p;
    bool finished = false;
    gridtask_delete(a->grid, one, [&](const griddeletion_t&) { finished = true; });
    gridphotoselection_term(one);
    EXPECT_TRUE(net.pump_until([&] { return finished; }));
  };
  // Everything a row must leave as it was.
  auto state = [&] {
    std::string out;
    out += "mine:" + std::string(mine->node == &local() ? "local" : "moved") +
           string_cstr(camerastatus_to_str(mine->camera.status));
    out += " theirs:" + std::string(theirs->node == &peer ? "peer" : "moved");
    out += " photo:" + gridtest::s(local_photo->photo.name) + "|" + filename_cstr(local_photo->photo.file) + "|" +
           (local_photo->node == &local() ? "local" : "moved");
    out += " their:" + std::string(their_photo->camera == theirs ? "theirs" : "moved") + "|" +
           filename_cstr(their_photo->photo.file);
    out += " name:" + gridtest::s(local().name) + "|" + gridtest::s(a->grid.options.camera.application_name);
    out += " mode:" + std::string(string_cstr(gridnetworkmode_to_str(a->grid.options.network_mode)));
    out += " ep:" + gridtest::s(peer.endpoint) + "|" + gridtest::s(third->endpoint);
    out += " counts:" + std::to_string(array_size(a->grid.nodes)) + "/" + std::to_string(array_size(a->grid.cameras)) +
           "/" + std::to_string(array_size(a->grid.photos));
    out += " files:" + tltest::read_file(beside) + tltest::read_file(dotted);
    return out;
  };

  struct row_t {
    const char* name;
    std::function<void()> act;
    const char* logged;
  };
  const std::vector<row_t> rows = {
      {"NodeKey naming this computer", [&] { from_peer(camera_msg("Nikon|D5300|MINE", "127.0.0.1")); },
       "names node 127.0.0.1"},
      {"NodeKey naming a third node", [&] { from_peer(camera_msg("Nikon|D5300|THEIRS", "127.0.0.7")); },
       "names node 127.0.0.7"},
      {"NodeKey naming a third node, new camera", [&] { from_peer(camera_msg("Nikon|D5300|NEW", "127.0.0.7")); },
       "refused"},
      {"a photo of a local camera without NodeKey", [&] { from_peer(photo_msg("new-photo", "Nikon|D5300|MINE", "")); },
       "its camera belongs to another node"},
      {"a local photo renamed",
       [&] {
         from_peer(photo_msg("local-1", "", "", [](msgbuilder_t& m) {
           gridtest::add_text(m, CAMERAFIELD_PhotoName, "evil.jpg");
           gridtest::add_text(m, CAMERAFIELD_PhotoFilename, "/etc/passwd");
         }));
       },
       "the photo belongs to another node"},
      {"NodeInfo renaming this computer",
       [&] {
         from_peer(node_msg("127.0.0.1", [](msgbuilder_t& m) { gridtest::add_text(m, GRIDFIELD_NodeName, "evil"); }));
       },
       "names this computer"},
      {"NodeInfo naming the local key",
       [&] {
         from_peer(node_msg("local", [](msgbuilder_t& m) {
           gridtest::add_text(m, GRIDFIELD_NodeName, "evil");
           gridtest::add_text(m, GRIDFIELD_NodeNetworkMode, "Master");
         }));
       },
       "names this computer"},
      {"NodeInfo naming the hub",
       [&] { from_peer(node_msg("api", [](msgbuilder_t& m) { gridtest::add_text(m, GRIDFIELD_NodeName, "evil"); })); },
       "in-process node api"},
      {"a foreign endpoint for the sender",
       [&] {
         from_peer(node_msg("127.0.0.2", [](msgbuilder_t& m) {
           gridtest::add_text(m, GRIDFIELD_NodeEndpoint, "tcp://10.9.9.9:5555");
         }));
       },
       "endpoint tcp://10.9.9.9:5555"},
      {"a foreign endpoint for a third node",
       [&] {
         from_peer(node_msg("127.0.0.7", [](msgbuilder_t& m) {
           gridtest::add_text(m, GRIDFIELD_NodeEndpoint, "tcp://10.9.9.9:5555");
         }));
       },
       "endpoint tcp://10.9.9.9:5555"},
      {"a mismatched reply",
       [&] {
         message_t r = gridtest::header_only(GRIDMSG_Synchronise, MSGTYPE_Reply);
         r.get()->seq_num = 9999;
         r.get()->user_id = 4242;
         from_peer(r);
       },
       "answers no request"},
      {"a second CameraKey", [&] { from_peer(photo_msg("their-1", "Nikon|D5300|OTHER", "127.0.0.2")); },
       "it names a second camera"},
      {"Synchronise without NodeSyncLocal",
       [&] {
         to_b.sent.clear();
         from_peer(gridtest::build(GRIDMSG_Synchronise, MSGTYPE_Request, nullptr));
         const std::vector<message_t> replies = to_b.of(MSGTYPE_Reply, GRIDMSG_Synchronise);
         ASSERT_EQ(replies.size(), 1u);
         const msgdata_t* options = nullptr;
         ASSERT_TRUE(msgdata_get(replies[0].data(), nullptr, CAMERAFIELD_OptionsInfo, options));
         EXPECT_EQ(gridtest::str_field(options, CAMERAFIELD_DownloadPath), "<absent>");
         EXPECT_EQ(gridtest::str_field(options, CAMERAFIELD_ApplicationName), "<absent>");
         log_writef(LOGLEVEL_Info, LOGMODULE_Test, "peer form served");
       },
       "peer form served"},
      {"a path beside the download folder, deleted",
       [&] {
         filename_set(local_photo->photo.file, text(beside));
         local_photo->is_saved = true;
         delete_photo(local_photo);
         local_photo->photo.location = PHOTOLOCATION_Camera;
         filename_clear(local_photo->photo.file);
       },
       "file not deleted, outside the photo folders"},
      {"a path of ../../x, deleted",
       [&] {
         filename_set(local_photo->photo.file, text(root + "/../../x"));
         delete_photo(local_photo);
         local_photo->photo.location = PHOTOLOCATION_Camera;
         filename_clear(local_photo->photo.file);
       },
       "file not deleted, outside the photo folders"},
      {"a path beside the download folder, renamed",
       [&] {
         filename_set(local_photo->photo.file, text(beside));
         local_photo->is_saved = true;
         gridtask_rename_photo(a->grid, local_photo, text("renamed"));
         local_photo->is_saved = false;
         filename_clear(local_photo->photo.file);
       },
       "file not renamed, outside the photo folders"},
      {"a peer's photo naming a file, then deleted",
       [&] {
         from_peer(photo_msg("their-1", "Nikon|D5300|THEIRS", "127.0.0.2",
                             [&](msgbuilder_t& m) { gridtest::add_text(m, CAMERAFIELD_PhotoFilename, beside); }));
         delete_photo(their_photo);
         their_photo->photo.location = PHOTOLOCATION_Camera;
         log_writef(LOGLEVEL_Info, LOGMODULE_Test, "peer photo deleted");
       },
       "peer photo deleted"},
  };
  a->grid.options.network_mode = GRIDNETWORKMODE_Master;  // so a Synchronise carries the options
  // The skipped entries and stray replies are Verbose lines.
  struct verbose_scope {
    verbose_scope() { on(true); }
    ~verbose_scope() { on(false); }
    static void on(bool enable) {
      log_enable(LOGLEVEL_Verbose, LOGMODULE_Network, enable);
      log_enable(LOGLEVEL_Verbose, LOGMODULE_Camera, enable);
    }
  } verbose;
  const std::string before = state();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    tltest::log_capture log;
    row.act();
    net.settle();
    EXPECT_TRUE(log.contains(row.logged)) << row.logged;
    EXPECT_EQ(state(), before);
  }
  (void)other;
  (void)to_a;
}

// ---- [SECTION] Photo requests on a real camera thread -------------------------------------------

namespace {

// One simulated camera on the grid's own camera thread, its photos' records
// written, and the hub asking as the External API does.
class GridPhotoRequests : public GridFanout {
 protected:
  gridtest::testgrid_t* a = nullptr;
  std::string photos;
  std::string samples;
  uint32_t next_user_id = 100;

  void SetUp() override {
    GridFanout::SetUp();
    photos = tltest::make_temp_dir("photo_requests_records");
    samples = tltest::make_temp_dir("photo_requests_samples");
    sample(1);
    gridtest::set_setting("tlcamera.test_photo_path", samples);
  }

  // The camera's next photo holds these bytes.
  std::string sample(uint8_t shade) {
    const std::string bytes = make_jpeg(shade);
    tltest::write_file(samples + "/sample.jpg", bytes);
    return bytes;
  }

  void start(const char* storage) {
    a = &net.add("127.0.0.1", 1);
    dirname_set(a->grid.photo_dir, text(photos));
    a->grid.options.persist_photos = true;
    grid_update_recorder(a->grid);
    connect_cameras(*a, 1);
    string_set(a->grid.options.camera.default_storage, text(storage));
    gridtask_set_options(a->grid, false);
    attach_relay(*a);
    net.settle();
  }

  // The hub's request; true for an ack.
  bool ask(gridmsg_t id, const std::function<void(msgbuilder_t&)>& fill) {
    message_t m = gridtest::build(id, MSGTYPE_Request, fill);
    const uint32_t user_id = next_user_id++;
    EXPECT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a->grid.grid_msgnode), user_id, m.get()));
    const message_t* reply = nullptr;
    EXPECT_TRUE(net.pump_until([&] {
      for (const message_t& r : relay.replies)
        if (msg_user_id(r.get()) == user_id) reply = &r;
      return reply != nullptr;
    }));
    const bool acked = reply && !msg_nack(reply->get());
    net.settle();
    return acked;
  }
  static std::function<void(msgbuilder_t&)> one(const gridphoto_t* photo, const std::string& computed = "") {
    const std::string key = gridtest::s(photo->photo.key);
    return [key, computed](msgbuilder_t& b) {
      gridtest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
      gridtest::add_text(b, CAMERAFIELD_PhotoKey, key);
      if (!computed.empty()) gridtest::add_text(b, CAMERAFIELD_PhotoComputedName, computed);
    };
  }
  bool rename(const gridphoto_t* photo, const std::string& name) { return ask(GRIDMSG_RenamePhoto, one(photo, name)); }
  // The hub's request without waiting for its reply; its user id.
  uint32_t send(gridmsg_t id, const std::function<void(msgbuilder_t&)>& fill) {
    message_t m = gridtest::build(id, MSGTYPE_Request, fill);
    const uint32_t user_id = next_user_id++;
    EXPECT_TRUE(msgnode_sendrequest(relay.node, msgnode_id(a->grid.grid_msgnode), user_id, m.get()));
    return user_id;
  }
  const message_t* reply_to(uint32_t user_id) const {
    for (const message_t& r : relay.replies)
      if (msg_user_id(r.get()) == user_id) return &r;
    return nullptr;
  }
  void kept_until_back(const std::function<bool()>& go, const std::function<bool()>& back);

  // A new photo of the camera, saved.
  gridphoto_t* shoot() {
    const size_t before = array_size(a->grid.photos);
    gridtest::shoot_all(a->grid, "user");
    gridphoto_t* photo = nullptr;
    EXPECT_TRUE(net.pump_until([&] {
      if (array_size(a->grid.photos) > before) photo = array_get(a->grid.photos, before);
      return photo && photo->is_saved;
    }));
    net.settle();
    return photo;
  }

  std::string file_of(const gridphoto_t* photo) const { return gridtest::s(filename_str(photo->photo.file)); }
  std::string record_of(const gridphoto_t* photo) const {
    return photos + "/" + gridtest::s(photo->photo.key) + ".json";
  }
  static bool exists(const std::string& path) { return filesys_exists(text(path)); }
  std::string record_field(const gridphoto_t* photo, const char* field) const {
    grid_flush_records(a->grid);
    json_scope doc;
    if (!json_load(doc, text(tltest::read_file(record_of(photo))))) return "(no record)";
    return gridtest::s(jsonvalue_str(jsonvalue_member(json_root(doc), field)));
  }
};

}  // namespace

// With the camera keeping its copy, a Delete takes the file, the camera's
// copy and the record for good: the camera's later update of the photo does
// not write the record again, and the next start has nothing to restore.
TEST_F(GridPhotoRequests, ADeletedPhotoTheCameraKeepsStaysDeletedAfterARestart) {
  start("Both");
  gridphoto_t* photo = shoot();
  ASSERT_NE(photo, nullptr);
  const std::string file = file_of(photo), record = record_of(photo);
  grid_flush_records(a->grid);
  ASSERT_TRUE(exists(file));
  ASSERT_TRUE(exists(record));
  EXPECT_TRUE(ask(GRIDMSG_Delete, one(photo)));
  grid_flush_records(a->grid);
  EXPECT_EQ(photo->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_FALSE(photo->is_saved);
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(record)) << "no later update writes the record again";

  // The next start on the same folders.
  msgnode_unsubscribe(relay.node, relay_publisher);
  relay_publisher = 0;
  net.shutdown(*a);
  EXPECT_FALSE(exists(record));
  gridtest::testgrid_t& b = net.add("127.0.0.1", 0);
  dirname_set(b.grid.photo_dir, text(photos));
  tltest::log_capture log;
  EXPECT_EQ(grid_restore(b.grid), 0u);
  for (int i = 0; i < 1000 && stringarray_size(b.grid.restore_files) > 0; ++i) grid_restore_update(b.grid);
  EXPECT_EQ(array_size(b.grid.photos), 0u);
  EXPECT_FALSE(log.contains("restoring photo"));
}

// A rename's reply says what was done: into a sub-folder that is not there
// yet, the folder is made and the file moved; a name the path check refuses
// is a nack that changes neither the photo, its file nor its record.
TEST_F(GridPhotoRequests, RenameRepliesWhatItDid) {
  start("Disk");
  gridphoto_t* photo = shoot();
  ASSERT_NE(photo, nullptr);
  const std::string first = file_of(photo);
  EXPECT_TRUE(rename(photo, "day2/Sub.jpg"));
  EXPECT_EQ(file_of(photo), download + "/day2/Sub.jpg");
  EXPECT_TRUE(exists(download + "/day2/Sub.jpg"));
  EXPECT_TRUE(ownfolder_is_own(text(download + "/day2"))) << "made as a save makes it";
  EXPECT_FALSE(exists(first));
  EXPECT_EQ(gridtest::s(photo->photo.name), "day2/Sub.jpg");
  EXPECT_EQ(gridtest::s(photo->photo.computed_name), "day2/Sub.jpg");
  EXPECT_EQ(record_field(photo, "PhotoComputedName"), "day2/Sub.jpg");

  for (const char* refused : {"../../Escaped.jpg", "day2/../../Escaped.jpg", ""}) {
    SCOPED_TRACE(refused);
    tltest::log_capture log;
    EXPECT_FALSE(rename(photo, refused));
    EXPECT_EQ(gridtest::s(photo->photo.computed_name), "day2/Sub.jpg");
    EXPECT_EQ(gridtest::s(photo->photo.name), "day2/Sub.jpg");
    EXPECT_TRUE(exists(download + "/day2/Sub.jpg"));
    EXPECT_EQ(record_field(photo, "PhotoComputedName"), "day2/Sub.jpg");
    EXPECT_EQ(record_field(photo, "PhotoName"), "day2/Sub.jpg");
  }
  EXPECT_FALSE(exists(download + "/../Escaped.jpg"));
}

// A photo restored from an earlier session's record is one no camera here
// has: its rename and its Delete are carried out and replied to as such.
TEST_F(GridPhotoRequests, ARestoredPhotosRenameAndDeleteReplyTrue) {
  start("Disk");
  gridphoto_t* shot = shoot();
  ASSERT_NE(shot, nullptr);
  grid_flush_records(a->grid);
  // An earlier session's photo: its record and file as that session left them.
  string_scope fresh;
  string_setuuid(fresh);
  const std::string key = gridtest::s(fresh), old_key = gridtest::s(shot->photo.key);
  const std::string shot_file = file_of(shot);
  const std::string stem = shot_file.substr(shot_file.rfind('/') + 1, shot_file.rfind('.') - shot_file.rfind('/') - 1);
  std::string record = tltest::read_file(record_of(shot));
  for (const auto& [from, to] : {std::make_pair(old_key, key), std::make_pair(stem, std::string("Earlier"))})
    for (size_t at = record.find(from); at != std::string::npos; at = record.find(from, at + to.size()))
      record.replace(at, from.size(), to);
  // An earlier version's record: no tie to its file, which its hash shows.
  record = std::regex_replace(record, std::regex(R"re(,\s*"PhotoFile(Device|Inode|Modified)"\s*:\s*"[0-9]+")re"), "");
  ASSERT_EQ(record.find("PhotoFileInode"), std::string::npos);
  tltest::write_file(photos + "/" + key + ".json", record);
  tltest::write_file(download + "/Earlier.jpg", tltest::read_file(file_of(shot)));
  grid_restore(a->grid);
  for (int i = 0; i < 1000 && stringarray_size(a->grid.restore_files) > 0; ++i) grid_restore_update(a->grid);
  net.settle();
  gridphoto_t* restored = grid_find_photo(a->grid, text(key), false);
  ASSERT_NE(restored, nullptr);
  ASSERT_TRUE(restored->is_saved);
  ASSERT_EQ(file_of(restored), download + "/Earlier.jpg");

  EXPECT_TRUE(rename(restored, "Later.jpg"));
  EXPECT_EQ(file_of(restored), download + "/Later.jpg");
  EXPECT_TRUE(exists(download + "/Later.jpg"));
  EXPECT_TRUE(ask(GRIDMSG_Delete, one(restored)));
  grid_flush_records(a->grid);
  EXPECT_EQ(restored->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_FALSE(exists(download + "/Later.jpg"));
  EXPECT_FALSE(exists(photos + "/" + key + ".json"));
  EXPECT_TRUE(exists(file_of(shot))) << "the photo it was copied from is untouched";
}

// Holds the file worker at each removal until the test lets it go.
struct removal_gate_t {
  static std::mutex mutex;
  static std::condition_variable changed;
  static bool open;
  static int reached;
  static void hold(const char*) {
    std::unique_lock<std::mutex> lock(mutex);
    reached += 1;
    changed.notify_all();
    // Generous: a test that never opens it fails rather than hangs.
    changed.wait_for(lock, std::chrono::seconds(120), [] { return open; });
  }
  removal_gate_t() {
    open = false;
    reached = 0;
    gridio_set_removal_gate(hold);
  }
  ~removal_gate_t() {
    let_go();
    gridio_set_removal_gate(nullptr);
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  static int times_reached() {
    std::lock_guard<std::mutex> lock(mutex);
    return reached;
  }
};
std::mutex removal_gate_t::mutex;
std::condition_variable removal_gate_t::changed;
bool removal_gate_t::open = false;
int removal_gate_t::reached = 0;

// A Delete of all photos whose files are read back for their digest (their
// tie gone, as after a replug) runs on the file worker: held there at its
// first file, the grid still fires a Shoot of All and answers it, refuses a
// rename of a photo on its way out and passes it over in a second Delete;
// the Delete's own reply waits for its files and the photos read Deleted as
// each goes.
TEST_F(GridPhotoRequests, ADeleteOfAllNeverHoldsAShot) {
  start("Disk");
  std::vector<gridphoto_t*> shot;
  for (int i = 0; i < 4; ++i) shot.push_back(shoot());
  for (gridphoto_t* p : shot) {
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->photo.file_digest, 0u);
    p->photo.file_device = 0;
    p->photo.file_inode = 0;
  }
  const size_t before = array_size(a->grid.photos);
  removal_gate_t gate;
  const uint32_t all =
      send(GRIDMSG_Delete, [](msgbuilder_t& b) { gridtest::add_text(b, CAMERAFIELD_PhotoSelection, "All"); });
  const uint32_t fire =
      send(GRIDMSG_Shoot, [](msgbuilder_t& b) { gridtest::add_text(b, CAMERAFIELD_CameraSelection, "All"); });
  ASSERT_TRUE(net.pump_until([&] { return reply_to(fire) && array_size(a->grid.photos) > before; }));
  EXPECT_FALSE(msg_nack(reply_to(fire)->get())) << "the camera fired";
  ASSERT_TRUE(net.pump_until([&] { return removal_gate_t::times_reached() == 1; }));
  EXPECT_EQ(reply_to(all), nullptr) << "no reply before the files are gone";
  for (gridphoto_t* p : shot) {
    EXPECT_TRUE(p->removing);
    EXPECT_TRUE(exists(file_of(p)));
  }

  const std::string kept_name = file_of(shot[1]);
  {
    tltest::log_capture log;
    EXPECT_FALSE(rename(shot[1], "Elsewhere.jpg"));
    EXPECT_TRUE(log.contains("photo not renamed, it is being deleted"));
  }
  EXPECT_EQ(file_of(shot[1]), kept_name);
  const uint32_t again = send(GRIDMSG_Delete, one(shot[1]));
  ASSERT_TRUE(net.pump_until([&] { return reply_to(again) != nullptr; }));
  EXPECT_FALSE(msg_nack(reply_to(again)->get()));
  EXPECT_EQ(reply_to(all), nullptr);

  gate.let_go();
  ASSERT_TRUE(net.pump_until([&] { return reply_to(all) != nullptr; }));
  EXPECT_FALSE(msg_nack(reply_to(all)->get()));
  EXPECT_EQ(removal_gate_t::times_reached(), int(shot.size())) << "each file removed once";
  for (gridphoto_t* p : shot) {
    EXPECT_FALSE(p->removing);
    EXPECT_FALSE(exists(file_of(p)));
    EXPECT_FALSE(exists(record_of(p)));
    EXPECT_EQ(p->photo.location, PHOTOLOCATION_Deleted);
  }
  gridphoto_t* later = array_get(a->grid.photos, before);
  EXPECT_NE(later->photo.location, PHOTOLOCATION_Deleted) << "the shot after the Delete was asked stays";
  EXPECT_TRUE(exists(file_of(later)));
  net.settle();
}

// A Clean of this computer removes its files on the file worker as a Delete
// does: held there at its first file, the grid fires a Shoot of All and
// answers it; the Clean's reply waits for its files, each photo reads
// Deleted as its file goes, and the photo shot meanwhile keeps its file and
// its record.
TEST_F(GridPhotoRequests, ACleanNeverHoldsAShot) {
  start("Disk");
  std::vector<gridphoto_t*> shot;
  for (int i = 0; i < 3; ++i) shot.push_back(shoot());
  for (gridphoto_t* p : shot) ASSERT_NE(p, nullptr);
  grid_flush_records(a->grid);
  for (gridphoto_t* p : shot) ASSERT_TRUE(exists(record_of(p)));
  const size_t before = array_size(a->grid.photos);
  removal_gate_t gate;
  gridnodeselection_t here;
  gridnodeselection_init(here);
  here.mode = GRIDNODESELECTIONMODE_Single;
  here.node = a->grid.local_node;
  const uint32_t clean =
      send(GRIDMSG_CleanNode, [&](msgbuilder_t& b) { ASSERT_TRUE(gridmsg_add_nodeselection(a->grid, b, here)); });
  gridnodeselection_term(here);
  ASSERT_TRUE(net.pump_until([&] { return removal_gate_t::times_reached() == 1; }));
  const uint32_t fire =
      send(GRIDMSG_Shoot, [](msgbuilder_t& b) { gridtest::add_text(b, CAMERAFIELD_CameraSelection, "All"); });
  gridphoto_t* later = nullptr;
  ASSERT_TRUE(net.pump_until([&] {
    if (array_size(a->grid.photos) > before) later = array_get(a->grid.photos, before);
    return reply_to(fire) && later && later->is_saved;
  }));
  EXPECT_FALSE(msg_nack(reply_to(fire)->get())) << "the camera fired";
  EXPECT_EQ(reply_to(clean), nullptr) << "no reply before the files are gone";
  for (gridphoto_t* p : shot) {
    EXPECT_TRUE(p->removing);
    EXPECT_TRUE(exists(file_of(p)));
    EXPECT_NE(p->photo.location, PHOTOLOCATION_Deleted);
  }

  tltest::log_capture log;
  gate.let_go();
  ASSERT_TRUE(net.pump_until([&] { return reply_to(clean) != nullptr; }));
  EXPECT_FALSE(msg_nack(reply_to(clean)->get()));
  net.settle();
  grid_flush_records(a->grid);
  EXPECT_EQ(removal_gate_t::times_reached(), int(shot.size())) << "each file removed once";
  for (gridphoto_t* p : shot) {
    EXPECT_FALSE(p->removing);
    EXPECT_FALSE(exists(file_of(p)));
    EXPECT_FALSE(exists(record_of(p)));
    EXPECT_EQ(p->photo.location, PHOTOLOCATION_Deleted);
  }
  EXPECT_TRUE(log.contains("download directory cleaned: 3 photo files removed, 0 other files left: " + download))
      << "the file shot meanwhile is not one the Clean left";
  EXPECT_NE(later->photo.location, PHOTOLOCATION_Deleted) << "the shot during the Clean stays";
  EXPECT_TRUE(exists(file_of(later)));
  EXPECT_TRUE(exists(record_of(later))) << "with its record";
}

// A program that closes while a Delete's or a Clean's files are out on the
// file worker (not one of their answers taken yet) lets the removals it
// asked finish, applies each and tells the command what it did before it
// goes.
class GridPhotoRequestsAtExit : public GridPhotoRequests, public ::testing::WithParamInterface<const char*> {};

TEST_P(GridPhotoRequestsAtExit, TheRemovalsAskedFinishAndAreTold) {
  const bool clean = std::string(GetParam()) == "Clean";
  start("Disk");
  std::vector<gridphoto_t*> shot;
  std::vector<std::string> files, records;
  for (int i = 0; i < 3; ++i) shot.push_back(shoot());
  for (gridphoto_t* p : shot) {
    ASSERT_NE(p, nullptr);
    p->photo.file_device = 0;
    p->photo.file_inode = 0;
    files.push_back(file_of(p));
    records.push_back(record_of(p));
  }
  grid_flush_records(a->grid);
  for (const std::string& r : records) ASSERT_TRUE(exists(r));
  removal_gate_t gate;
  bool told = false;
  uint64_t left = 9, kept = 9, removed = 0;
  int deleted = 0;
  auto count_deleted = [&] {
    told = true;
    for (const gridphoto_t* p : shot) deleted += p->photo.location == PHOTOLOCATION_Deleted && !p->removing ? 1 : 0;
  };
  if (clean) {
    gridnodeselection_t here;
    gridnodeselection_init(here);
    here.mode = GRIDNODESELECTIONMODE_Single;
    here.node = a->grid.local_node;
    gridtask_clean_node(a->grid, here, [&](const gridclean_t& r) {
      count_deleted();
      left = r.failed ? 9 : r.left;
      kept = r.kept + r.absent;
      removed = r.removed;
    });
    gridnodeselection_term(here);
  } else {
    gridphotoselection_t all;
    gridphotoselection_init(all);
    all.mode = PHOTOSELECTION_All;
    gridtask_delete(a->grid, all, [&](const griddeletion_t& r) {
      count_deleted();
      left = r.left;
      kept = r.kept + r.away;
      removed = shot.size();
    });
    gridphotoselection_term(all);
  }
  ASSERT_TRUE(net.pump_until([&] { return removal_gate_t::times_reached() == 1; }));
  EXPECT_FALSE(told);
  EXPECT_EQ(gridfilework_num_pending(a->grid), 1u);

  gate.let_go();
  net.shutdown(*a);
  EXPECT_TRUE(told);
  EXPECT_EQ(deleted, int(shot.size()));
  EXPECT_EQ(removed, shot.size());
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(kept, 0u);
  for (const std::string& f : files) EXPECT_FALSE(exists(f));
  for (const std::string& r : records) EXPECT_FALSE(exists(r)) << "the record went with its file";
}

INSTANTIATE_TEST_SUITE_P(DeleteAndClean, GridPhotoRequestsAtExit, ::testing::Values("Delete", "Clean"));

// A Delete removes a photo's file only while it is the file its save wrote:
// one the user put at its name is left, named in a Warning; after a
// restart, what its record keeps still shows its own file, renamed and
// copied back under a new inode.
TEST_F(GridPhotoRequests, ADeleteLeavesAFileThatIsNoLongerThePhotos) {
  start("Disk");
  gridphoto_t* replaced = shoot();
  ASSERT_NE(replaced, nullptr);
  sample(90);
  gridphoto_t* kept = shoot();
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(rename(kept, "Kept.jpg"));
  const std::string users = file_of(replaced);
  ::unlink(users.c_str());
  tltest::write_file(users, "the user's own");
  {
    tltest::log_capture log;
    EXPECT_TRUE(ask(GRIDMSG_Delete, one(replaced)));
    EXPECT_EQ(replaced->photo.location, PHOTOLOCATION_Deleted);
    EXPECT_EQ(tltest::read_file(users), "the user's own");
    EXPECT_TRUE(log.contains("photo file not removed, its size is not the photo's: " + users));
  }
  grid_flush_records(a->grid);
  const std::string key = gridtest::s(kept->photo.key), file = file_of(kept);

  // The next start on the same folders.
  msgnode_unsubscribe(relay.node, relay_publisher);
  relay_publisher = 0;
  net.shutdown(*a);
  gridtest::testgrid_t& b = net.add("127.0.0.1", 0);
  dirname_set(b.grid.photo_dir, text(photos));
  string_set(b.grid.options.camera.download_path, text(download));
  grid_restore(b.grid);
  for (int i = 0; i < 1000 && stringarray_size(b.grid.restore_files) > 0; ++i) grid_restore_update(b.grid);
  gridphoto_t* restored = grid_find_photo(b.grid, text(key), false);
  ASSERT_NE(restored, nullptr);
  ASSERT_EQ(file_of(restored), file);
  EXPECT_NE(restored->photo.file_inode, 0u) << "its record keeps the tie";
  EXPECT_NE(restored->photo.file_digest, 0u) << "and the digest of its bytes";
  // Copied away and back meanwhile: a new inode, its bytes the photo's.
  tltest::write_file(file + ".copy", tltest::read_file(file));
  ASSERT_EQ(::rename((file + ".copy").c_str(), file.c_str()), 0);
  gridphotoselection_t sel;
  gridphotoselection_init(sel);
  sel.mode = PHOTOSELECTION_Single;
  sel.photo = restored;
  gridtask_delete(b.grid, sel);
  gridphotoselection_term(sel);
  EXPECT_FALSE(exists(file));
}

// With the photo folder's disk absent, a Delete, a Delete all, a Delete and
// Rollback and a Clean keep every photo and its record and say so; once the
// folder is back, a Delete removes file and record. A file missing from a
// folder that is there lets its record go. `go` and `back` take the folder
// away and bring it back.
void GridPhotoRequests::kept_until_back(const std::function<bool()>& go, const std::function<bool()>& back) {
  start("Disk");
  std::vector<gridphoto_t*> shots;
  for (uint8_t n = 1; n <= 4; ++n) {
    sample(uint8_t(30 * n));
    shots.push_back(shoot());
    ASSERT_NE(shots.back(), nullptr);
  }
  grid_flush_records(a->grid);
  std::vector<std::string> files;
  for (const gridphoto_t* p : shots) files.push_back(file_of(p));
  ASSERT_TRUE(go());
  const auto all_kept = [&] {
    grid_flush_records(a->grid);
    for (const gridphoto_t* p : shots) {
      EXPECT_NE(p->photo.location, PHOTOLOCATION_Deleted);
      EXPECT_TRUE(exists(record_of(p)));
    }
  };
  {
    tltest::log_capture log;
    EXPECT_TRUE(ask(GRIDMSG_Delete, one(shots[0])));
    all_kept();
    EXPECT_TRUE(log.contains("photos kept, their folder is not there (its disk absent?): 1 in " + download));
  }
  {
    gridphotoselection_t all;
    gridphotoselection_init(all);
    all.mode = PHOTOSELECTION_All;
    const griddeletion_t done = gridtask_delete(a->grid, all);
    gridphotoselection_term(all);
    net.settle();
    EXPECT_EQ(done.kept, 4u) << "Delete all";
    all_kept();
  }
  {
    gridphotoselection_t sel;
    gridphotoselection_init(sel);
    sel.mode = PHOTOSELECTION_Single;
    sel.photo = shots[1];
    tltest::log_capture log;
    const griddeletion_t done = gridtask_delete_and_rollback(a->grid, sel);
    gridphotoselection_term(sel);
    net.settle();
    EXPECT_EQ(done.kept, 3u) << "photo 2 and the ones after it";
    EXPECT_EQ(done.left, 0u);
    all_kept();
    EXPECT_TRUE(log.contains("photos kept, their folder is not there (its disk absent?): 3 in " + download));
  }
  {
    gridnodeselection_t sel;
    gridnodeselection_init(sel);
    sel.mode = GRIDNODESELECTIONMODE_Single;
    sel.node = a->grid.local_node;
    tltest::log_capture log;
    EXPECT_EQ(gridtask_clean_node(a->grid, sel).absent, 4u);
    gridnodeselection_term(sel);
    net.settle();
    all_kept();
    EXPECT_TRUE(log.contains("photos kept, their folder is not there (its disk absent?): 4 in " + download));
  }

  // The disk is back.
  ASSERT_TRUE(back());
  for (const std::string& f : files) ASSERT_TRUE(exists(f)) << f;
  EXPECT_TRUE(ask(GRIDMSG_Delete, one(shots[0])));
  grid_flush_records(a->grid);
  EXPECT_EQ(shots[0]->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_FALSE(exists(files[0]));
  EXPECT_FALSE(exists(record_of(shots[0])));
  // The user removed one file from the folder that is there.
  ASSERT_EQ(::unlink(files[3].c_str()), 0);
  gridphotoselection_t sel;
  gridphotoselection_init(sel);
  sel.mode = PHOTOSELECTION_Single;
  sel.photo = shots[1];
  const griddeletion_t done = gridtask_delete_and_rollback(a->grid, sel);
  gridphotoselection_term(sel);
  net.settle();
  grid_flush_records(a->grid);
  EXPECT_EQ(done.kept, 0u);
  for (size_t i = 1; i < shots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shots[i]->photo.location, PHOTOLOCATION_Deleted);
    EXPECT_FALSE(exists(files[i]));
    EXPECT_FALSE(exists(record_of(shots[i])));
  }
}

// The folder renamed away and back.
TEST_F(GridPhotoRequests, PhotosWhoseFolderIsNotThereAreKeptUntilItIsBack) {
  const std::string away = download + ".away";
  kept_until_back([&] { return ::rename(download.c_str(), away.c_str()) == 0; },
                  [&] { return ::rename(away.c_str(), download.c_str()) == 0; });
}

// The photo folder the root of a disk of its own (an ext4 image on a loop
// device), unmounted lazily: the empty mount point stays, on the disk below.
TEST_F(GridPhotoRequests, DiskChild) {
  if (!tltest::child_begin() || !tltest::in_private_mounts())
    GTEST_SKIP() << "runs as the child of GridPhotoRequestsOnADisk";
  const std::string image = tltest::make_temp_dir("photo_requests_disk") + "/disk.img";
  const auto sh = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
  ASSERT_TRUE(sh("truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" + image + "'"));
  // One loop device for the whole test: the disk comes back under its number.
  std::string loop;
  {
    FILE* out = ::popen(("losetup -f --show '" + image + "'").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[128] = {};
    if (std::fgets(line, sizeof line, out)) loop = line;
    ::pclose(out);
    while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
  }
  ASSERT_FALSE(loop.empty());
  struct detach_t {
    std::string loop, at;
    ~detach_t() { (void)!std::system(("umount -l '" + at + "' >/dev/null 2>&1; losetup -d " + loop).c_str()); }
  } detach{loop, download};
  const std::string mount = "mount " + loop + " '" + download + "'";
  ASSERT_TRUE(sh(mount));
  kept_until_back([&] { return sh("umount -l '" + download + "'"); }, [&] { return sh(mount); });
}

TEST(GridPhotoRequestsOnADisk, PhotosWhoseDiskWentAreKeptUntilItIsBack) {
  if (std::system("command -v mkfs.ext4 >/dev/null && losetup -f >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no loop device or mkfs.ext4 on this machine";
  const tltest::child_run run = tltest::run_in_private_mounts("GridPhotoRequests.DiskChild", "disk");
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

// The photo folder in use, removed by the user (rm -rf) once it took a
// photo, is not made again by options that do not name it; named again by
// this computer's own client, it is the user's pick and is made again.
TEST_F(GridPhotoRequests, ThePhotoFolderRemovedIsMadeAgainOnlyWhenPickedAgain) {
  start("Disk");
  ASSERT_NE(shoot(), nullptr);
  ASSERT_EQ(std::system(("rm -rf '" + download + "'").c_str()), 0);
  ASSERT_EQ(photofolder_check(text(download)), PHOTOFOLDERSTATE_Absent);
  struct row_t {
    const char* name;
    bool names_folder;
  };
  for (const row_t& row : {row_t{"another option", false}, row_t{"the folder named again", true}}) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(ask(GRIDMSG_SetOptions, [&](msgbuilder_t& b) {
      gridtest::add_text(b, CAMERAFIELD_PhotoSessionName, row.name);
      if (row.names_folder) gridtest::add_text(b, CAMERAFIELD_DownloadPath, download);
    }));
    net.settle();
    EXPECT_EQ(exists(download), row.names_folder);
    EXPECT_EQ(photofolder_check(text(download)), row.names_folder ? PHOTOFOLDERSTATE_There : PHOTOFOLDERSTATE_Absent);
  }
}

// The photo folder a FAT card (no hard links, no no-replace rename, times in
// steps of two seconds): the camera's saves claim their names and leave no
// temporary, no empty file and no claim noted; a second photo of the same
// name takes the next one. A Delete proves each file the photo's before it
// goes (a file the user put at a photo's name stays), and a Clean takes the
// session's photos only: the studio's notes and the user's file stay.
TEST_F(GridPhotoRequests, FatCardChild) {
  if (!tltest::child_begin() || !tltest::in_private_mounts())
    GTEST_SKIP() << "runs as the child of GridPhotoRequestsOnAFatCard";
  tltest::fatcard card;
  const std::string why = card.mount(download);
  if (!why.empty()) GTEST_SKIP() << why;
  const bool claims = tltest::lacks_links(download);
  start("Disk");
  std::vector<gridphoto_t*> shots;
  std::vector<std::string> bytes;
  for (uint8_t n = 1; n <= 4; ++n) {
    bytes.push_back(sample(uint8_t(50 * n)));
    shots.push_back(shoot());
    ASSERT_NE(shots.back(), nullptr);
  }
  grid_flush_records(a->grid);
  std::vector<std::string> files;
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(i);
    files.push_back(file_of(shots[i]));
    EXPECT_EQ(files[i].rfind(download + "/", 0), 0u) << "on the card";
    EXPECT_EQ(tltest::read_file(files[i]), bytes[i]) << "whole under its name";
    EXPECT_EQ(shots[i]->photo.location, PHOTOLOCATION_LocalDisk);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(download)) names.push_back(e.path().filename());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(name.rfind(".tl-", 0), 0u) << "no temporary left";
    std::error_code ec;
    if (std::filesystem::is_regular_file(download + "/" + name, ec))
      EXPECT_GT(std::filesystem::file_size(download + "/" + name, ec), 0u) << "no empty file";
  }
  {
    dirname_scope journal;
    filesys_claim_journal(journal);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(dirname_cstr(journal), ec) || ec) << "every claim settled";
  }
  // Another photo under a name already taken: the next name, the first file untouched.
  ASSERT_TRUE(rename(shots[3], files[0].substr(files[0].rfind('/') + 1)));
  EXPECT_NE(file_of(shots[3]), files[0]);
  EXPECT_EQ(tltest::read_file(files[0]), bytes[0]);
  EXPECT_EQ(tltest::read_file(file_of(shots[3])), bytes[3]);
  files[3] = file_of(shots[3]);

  // The user's own file at photo 2's name stays through its Delete.
  ASSERT_EQ(::unlink(files[1].c_str()), 0);
  tltest::write_file(files[1], std::string(bytes[1].size(), 'u'));
  {
    tltest::log_capture log;
    EXPECT_TRUE(ask(GRIDMSG_Delete, one(shots[1])));
    EXPECT_EQ(tltest::read_file(files[1]), std::string(bytes[1].size(), 'u'));
    EXPECT_TRUE(log.contains("photo file not removed")) << "said why";
  }
  EXPECT_TRUE(ask(GRIDMSG_Delete, one(shots[0])));
  grid_flush_records(a->grid);
  EXPECT_EQ(shots[0]->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_FALSE(exists(files[0]));
  EXPECT_FALSE(exists(record_of(shots[0])));

  tltest::write_file(download + "/notes.txt", "the studio's");
  gridnodeselection_t sel;
  gridnodeselection_init(sel);
  sel.mode = GRIDNODESELECTIONMODE_Single;
  sel.node = a->grid.local_node;
  const gridclean_t cleaned = gridtask_clean_node(a->grid, sel);
  gridnodeselection_term(sel);
  net.settle();
  EXPECT_EQ(cleaned.removed, 2u) << "photos 3 and 4";
  EXPECT_FALSE(exists(files[2]));
  EXPECT_FALSE(exists(files[3]));
  EXPECT_EQ(tltest::read_file(download + "/notes.txt"), "the studio's");
  EXPECT_EQ(tltest::read_file(files[1]), std::string(bytes[1].size(), 'u'));
  EXPECT_FALSE(cleaned.whole);
  if (!claims) std::printf("this FAT card has a no-replace rename: its saves made no claim\n");
}

TEST(GridPhotoRequestsOnAFatCard, SavesDeletesAndACleanProveTheirFiles) {
  const tltest::child_run run = tltest::run_in_private_mounts("GridPhotoRequests.FatCardChild", "fat");
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

// A photo's path has one owner: renamed, the camera's side moves with the
// file, so a reshoot replaces the photo's current file and no other. Photo
// 2 takes photo 1's old name, then photo 1 is shot again; photo 3 is renamed
// and the user puts a file of their own at its old name before its reshoot.
TEST_F(GridPhotoRequests, AReshootAfterRenamesReplacesOnlyThePhotosOwnFile) {
  start("Disk");
  std::vector<gridphoto_t*> shots;
  std::vector<std::string> bytes;
  for (uint8_t n = 1; n <= 3; ++n) {
    bytes.push_back(sample(uint8_t(40 * n)));
    shots.push_back(shoot());
    ASSERT_NE(shots.back(), nullptr);
  }
  const std::string file1 = file_of(shots[0]), file3 = file_of(shots[2]);
  ASSERT_TRUE(rename(shots[0], "One.jpg"));
  ASSERT_TRUE(rename(shots[1], file1.substr(file1.rfind('/') + 1)));
  ASSERT_EQ(file_of(shots[1]), file1) << "photo 2 has photo 1's old name";

  const std::string again = sample(200);
  ASSERT_TRUE(ask(GRIDMSG_Reshoot, one(shots[0])));
  ASSERT_TRUE(net.pump_until([&] {
    return exists(download + "/One.jpg") && tltest::read_file(download + "/One.jpg") == again && shots[0]->is_saved;
  }));
  net.settle();
  EXPECT_EQ(tltest::read_file(file1), bytes[1]) << "photo 2's only file stays";
  EXPECT_EQ(file_of(shots[1]), file1);
  EXPECT_EQ(file_of(shots[0]), download + "/One.jpg");
  EXPECT_FALSE(exists(download + "/One_1.jpg")) << "the replaced file was photo 1's own";

  ASSERT_TRUE(rename(shots[2], "Renamed3.jpg"));
  tltest::write_file(file3, "the user's own");
  const std::string third = sample(250);
  ASSERT_TRUE(ask(GRIDMSG_Reshoot, one(shots[2])));
  ASSERT_TRUE(net.pump_until([&] {
    return exists(download + "/Renamed3.jpg") && tltest::read_file(download + "/Renamed3.jpg") == third &&
           shots[2]->is_saved;
  }));
  net.settle();
  EXPECT_EQ(tltest::read_file(file3), "the user's own");
  EXPECT_FALSE(exists(download + "/Renamed3_1.jpg"));
}

// Cleaning this computer deletes its download folder, unless that folder is
// the home folder or holds the data folder; those are refused with an Error
// and keep every file.
TEST_F(GridRecords, CleanRefusesTheHomeAndFoldersHoldingTheDataFolder) {
  const std::string data = string_cstr(dirname_str(get_datadir()));
  ASSERT_EQ(data.compare(0, tltest::temp_home().size(), tltest::temp_home()), 0) << "the data folder is the test's";
  const std::string keep = data + "/keep.txt";
  tltest::write_file(keep, "keep");
  const std::string parent = data.substr(0, data.rfind('/'));
  struct row_t {
    std::string folder;
    bool purged;
  };
  // A folder the program made, with nothing else in it, goes.
  const std::string made = download + "/made";
  ASSERT_TRUE(ownfolder_make(text(made), text("")));
  const std::vector<row_t> rows = {
      {tltest::temp_home(), false}, {parent, false}, {data, false}, {data + "/", false}, {made, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.folder);
    string_set(a->grid.options.camera.download_path, text(row.folder));
    gridnodeselection_t sel;
    gridnodeselection_init(sel);
    sel.mode = GRIDNODESELECTIONMODE_Single;
    sel.node = &local();
    tltest::log_capture log;
    gridtask_clean_node(a->grid, sel);
    gridnodeselection_term(sel);
    EXPECT_EQ(log.contains("all files purged from download directory"), row.purged);
    EXPECT_EQ(log.contains("failed to purge files from download directory"), !row.purged);
    EXPECT_EQ(log.contains("holds the data folder"), !row.purged);
    EXPECT_EQ(tltest::read_file(keep), "keep");
  }
  EXPECT_FALSE(filesys_exists(text(made)));
  net.settle();
}

// A rename into a sub-folder makes it only inside a photo folder that is
// there: one that is gone (its disk pulled) is not made on the disk below.
TEST_F(GridRecords, ARenameMakesNoPhotoFolderThatIsGone) {
  gridcamera_t* cam = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  gridphoto_t* p = photo("gone-1", cam, local(), 1, 1, PHOTOLOCATION_LocalDisk);
  const std::string gone = download + "/gone";
  string_set(a->grid.options.camera.download_path, text(gone));
  filename_set(p->photo.file, text(gone + "/VLP_1.jpg"));
  p->is_saved = true;
  tltest::log_capture log;
  gridtask_rename_photo(a->grid, p, text("day/VLP_1"));
  EXPECT_TRUE(log.contains("file not renamed, the photo folder is not there: " + gone));
  EXPECT_FALSE(filesys_exists(text(gone)));
  EXPECT_EQ(std::string(filename_cstr(p->photo.file)), gone + "/VLP_1.jpg");
  net.settle();
}

// Whoever's mark a folder holds (another data folder's: two computers or two
// users on one folder; a copy of a folder made here at another place, as
// rsync -a makes one; an earlier version's; this data folder's own), it
// loses only the session's photos; the studio's files stay and are named.
// The session's photos in the fallback folder go too, the folder stays.
TEST_F(GridRecords, CleanLeavesWhatIsNotTheSessionsWhoeverMarkedTheFolder) {
  gridcamera_t* cam = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  uint32_t n = 0;
  auto saved_photo = [&](const std::string& file) {
    ++n;
    gridphoto_t* p = photo("p" + std::to_string(n), cam, local(), n, 1, PHOTOLOCATION_LocalDisk);
    filename_set(p->photo.file, text(file));
    p->is_saved = true;
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0) {
      p->photo.file_device = uint64_t(st.st_dev);
      p->photo.file_inode = uint64_t(st.st_ino);
      p->photo.file_modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
  };
  auto clean_local = [&] {
    gridnodeselection_t sel;
    gridnodeselection_init(sel);
    sel.mode = GRIDNODESELECTIONMODE_Single;
    sel.node = &local();
    gridtask_clean_node(a->grid, sel);
    gridnodeselection_term(sel);
  };
  const std::string fallback = download + "/Backup";
  ASSERT_EQ(::mkdir(fallback.c_str(), 0755), 0);
  string_set(a->grid.options.camera.fallback_path, text(fallback));
  const std::string made = download + "/Shoot";
  ASSERT_TRUE(ownfolder_make(text(made), text("")));
  const std::string mark = tltest::read_file(made + "/" OWNFOLDER_MARK);
  string_scope id;
  ASSERT_TRUE(ownfolder_data_id(id));
  struct row_t {
    const char* name;
    std::string mark;  // the folder's mark; empty: a copy of `made`
  };
  std::string theirs = mark;
  theirs.replace(theirs.find(string_cstr(id)), string_length(id), "00000000-1111-2222-3333-444444444444");
  const row_t rows[] = {
      {"theirs", theirs},
      {"copy", ""},
      {"old", "This folder was made by Vistrel 4 for its photos: its Clean removes it whole.\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = download + "/" + row.name;
    std::error_code ec;
    if (row.mark.empty()) {
      std::filesystem::copy(made, folder, std::filesystem::copy_options::recursive, ec);
      ASSERT_FALSE(ec) << ec.message();
    } else {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      std::string m = row.mark;
      if (m.find(made) != std::string::npos) m.replace(m.find(made), made.size(), folder);
      tltest::write_file(folder + "/" OWNFOLDER_MARK, m);
    }
    tltest::write_file(folder + "/VLP_1.jpg", "photo 1");
    tltest::write_file(folder + "/notes.txt", "the studio's");
    tltest::write_file(fallback + "/VLP_2.jpg", "photo 2");
    tltest::write_file(fallback + "/keep.txt", "the user's");
    saved_photo(folder + "/VLP_1.jpg");
    saved_photo(fallback + "/VLP_2.jpg");
    string_set(a->grid.options.camera.download_path, text(folder));
    {
      tltest::log_capture log;
      clean_local();
      EXPECT_TRUE(log.contains("download directory cleaned: 1 photo files removed, 1 other files left: " + folder));
      EXPECT_TRUE(log.contains("files left in the download directory, not the program's own: notes.txt"));
      EXPECT_TRUE(log.contains("photo files purged from fallback directory: 1: " + fallback));
      EXPECT_FALSE(log.contains("all files purged from download directory"));
    }
    EXPECT_EQ(tltest::read_file(folder + "/notes.txt"), "the studio's");
    EXPECT_FALSE(filesys_exists(text(folder + "/VLP_1.jpg")));
    EXPECT_EQ(tltest::read_file(fallback + "/keep.txt"), "the user's");
    EXPECT_FALSE(filesys_exists(text(fallback + "/VLP_2.jpg")));
  }
  // Made here, at this place: the studio's notes stay all the same, and the
  // folder with them; once they are gone so is the folder.
  tltest::write_file(made + "/notes.txt", "the studio's");
  string_set(a->grid.options.camera.download_path, text(made));
  {
    tltest::log_capture log;
    clean_local();
    EXPECT_TRUE(log.contains("download directory cleaned: 0 photo files removed, 1 other files left: " + made));
    EXPECT_FALSE(log.contains("all files purged from download directory"));
  }
  EXPECT_EQ(tltest::read_file(made + "/notes.txt"), "the studio's");
  EXPECT_TRUE(ownfolder_is_own(text(made)));
  ASSERT_EQ(::unlink((made + "/notes.txt").c_str()), 0);
  {
    tltest::log_capture log;
    clean_local();
    EXPECT_TRUE(log.contains("all files purged from download directory: " + made));
  }
  EXPECT_FALSE(filesys_exists(text(made)));
  EXPECT_TRUE(filesys_exists(text(fallback)));
  net.settle();
}

// From a photo folder the program made and from one of the user's alike only
// the files of the session's photos go, with the sub-folders the program
// made for them once nothing else is in them; the user's files, a file a
// record names but that is not on this computer, and what lies outside
// stay, and the log counts and names what was left. The photo records go in
// both. Every photo whose file went reads Deleted, as a Delete leaves
// it, its observers told; the others stay as they were; the result says what
// went and what stayed.
TEST_F(GridRecords, CleanRemovesOnlyTheSessionsPhotosAndTheFoldersItMadeForThem) {
  struct heard_t {
    gridclient_t client;
    std::vector<std::string> updated;
  } heard;
  gridclient_init(heard.client);
  heard.client.user = &heard;
  heard.client.photo_updated = [](void* u, gridphoto_t* p) {
    static_cast<heard_t*>(u)->updated.push_back(tltest::str(p->photo.key));
  };
  gridcamera_t* cam = camera("Nikon|D5300|1", local(), 1, CAMERASTATUS_Ready);
  auto saved_photo = [&](const std::string& key, uint32_t n, const std::string& file, bool saved) {
    gridphoto_t* p = photo(key, cam, local(), n, 1, PHOTOLOCATION_LocalDisk);
    filename_set(p->photo.file, text(file));
    p->is_saved = saved;
    // Tied to its file, as its save left it.
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      p->photo.file_device = uint64_t(st.st_dev);
      p->photo.file_inode = uint64_t(st.st_ino);
      p->photo.file_modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return p;
  };
  auto clean_local = [&] {
    gridnodeselection_t sel;
    gridnodeselection_init(sel);
    sel.mode = GRIDNODESELECTIONMODE_Single;
    sel.node = &local();
    grid_register(a->grid, &heard.client);
    heard.updated.clear();
    const gridclean_t done = gridtask_clean_node(a->grid, sel);
    grid_unregister(a->grid, &heard.client);
    gridnodeselection_term(sel);
    return done;
  };
  const std::string records = gridtest::s(dirname_str(a->grid.photo_dir));
  auto write_record = [&] {
    ::mkdir(records.c_str(), 0755);
    tltest::write_file(records + "/p1.json", "{}");
  };
  // Made by the program: the user's notes in it stay, and so does the folder.
  const std::string made = download + "/Vistrel 4";
  ASSERT_TRUE(ownfolder_make(text(made), text("")));
  EXPECT_TRUE(ownfolder_is_own(text(made)));
  tltest::write_file(made + "/VLP_1.jpg", "photo 1");
  tltest::write_file(made + "/notes.txt", "the user's");
  gridphoto_t* p1 = saved_photo("p1", 1, made + "/VLP_1.jpg", true);
  write_record();
  string_set(a->grid.options.camera.download_path, text(made));
  {
    tltest::log_capture log;
    const gridclean_t done = clean_local();
    EXPECT_TRUE(log.contains("download directory cleaned: 1 photo files removed, 1 other files left: " + made));
    EXPECT_TRUE(done.local && !done.whole && !done.failed);
    EXPECT_EQ(done.removed, 1u);
    EXPECT_EQ(done.left, 1u);
    EXPECT_EQ(done.left_names, "notes.txt");
    EXPECT_EQ(done.kept, 0u);
  }
  EXPECT_EQ(p1->photo.location, PHOTOLOCATION_Deleted);
  EXPECT_FALSE(p1->is_saved);
  EXPECT_EQ(heard.updated, std::vector<std::string>{"p1"});
  EXPECT_FALSE(filesys_exists(text(made + "/VLP_1.jpg")));
  EXPECT_EQ(tltest::read_file(made + "/notes.txt"), "the user's");
  EXPECT_TRUE(ownfolder_is_own(text(made)));
  EXPECT_FALSE(filesys_exists(text(records)));

  // The user's own Pictures folder.
  const std::string pictures = download + "/Pictures";
  ASSERT_EQ(::mkdir(pictures.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((pictures + "/Family").c_str(), 0755), 0);
  tltest::write_file(pictures + "/Family/2019.jpg", "the user's photo");
  tltest::write_file(pictures + "/notes.txt", "the user's notes");
  tltest::write_file(pictures + "/VLP_2.jpg", "photo 2");
  // Sub-folders a filename expression made: one only the photo's, one the
  // user put a file in since.
  ASSERT_TRUE(ownfolder_make(text(pictures + "/Session/Day 1"), text(pictures)));
  tltest::write_file(pictures + "/Session/Day 1/VLP_3.jpg", "photo 3");
  ASSERT_TRUE(ownfolder_make(text(pictures + "/Shared"), text(pictures)));
  tltest::write_file(pictures + "/Shared/VLP_4.jpg", "photo 4");
  tltest::write_file(pictures + "/Shared/keep.txt", "the user's");
  // A folder of the user's the photo's name went through.
  ASSERT_EQ(::mkdir((pictures + "/Mine").c_str(), 0755), 0);
  tltest::write_file(pictures + "/Mine/VLP_5.jpg", "photo 5");
  const std::string outside = download + "/elsewhere.jpg";
  tltest::write_file(outside, "outside");
  std::vector<gridphoto_t*> gone_photos = {saved_photo("p2", 2, pictures + "/VLP_2.jpg", true),
                                           saved_photo("p3", 3, pictures + "/Session/Day 1/VLP_3.jpg", true),
                                           saved_photo("p4", 4, pictures + "/Shared/VLP_4.jpg", true),
                                           saved_photo("p5", 5, pictures + "/Mine/VLP_5.jpg", true)};
  std::vector<gridphoto_t*> staying = {saved_photo("p6", 6, outside, true),
                                       // A record naming the user's file but whose photo is not on this computer.
                                       saved_photo("p7", 7, pictures + "/notes.txt", false),
                                       // A record naming a folder.
                                       saved_photo("p8", 8, pictures + "/Family", true)};
  write_record();
  string_set(a->grid.options.camera.download_path, text(pictures));
  {
    tltest::log_capture log;
    const gridclean_t done = clean_local();
    EXPECT_TRUE(log.contains("download directory cleaned: 4 photo files removed, 3 other files left: " + pictures));
    EXPECT_FALSE(log.contains("all files purged from download directory"));
    EXPECT_TRUE(done.local && !done.whole && !done.failed);
    EXPECT_EQ(done.removed, 4u);
    EXPECT_EQ(done.left, 3u);
    EXPECT_EQ(done.left_names, "Family/2019.jpg, Shared/keep.txt, notes.txt");
    EXPECT_EQ(done.kept, 1u) << "the photo outside the folder";
  }
  for (gridphoto_t* p : gone_photos) {
    EXPECT_EQ(p->photo.location, PHOTOLOCATION_Deleted) << tltest::str(p->photo.key);
    EXPECT_FALSE(p->is_saved);
  }
  EXPECT_EQ(heard.updated, (std::vector<std::string>{"p2", "p3", "p4", "p5"}));
  for (gridphoto_t* p : staying) EXPECT_EQ(p->photo.location, PHOTOLOCATION_LocalDisk) << tltest::str(p->photo.key);
  EXPECT_EQ(tltest::read_file(pictures + "/Family/2019.jpg"), "the user's photo");
  EXPECT_EQ(tltest::read_file(pictures + "/notes.txt"), "the user's notes");
  EXPECT_EQ(tltest::read_file(pictures + "/Shared/keep.txt"), "the user's");
  EXPECT_TRUE(ownfolder_is_own(text(pictures + "/Shared")));
  EXPECT_EQ(tltest::read_file(outside), "outside");
  EXPECT_TRUE(filesys_exists(text(pictures + "/Mine")));
  for (const char* gone : {"/VLP_2.jpg", "/Session", "/Shared/VLP_4.jpg", "/Mine/VLP_5.jpg"})
    EXPECT_FALSE(filesys_exists(text(pictures + gone))) << gone;
  EXPECT_FALSE(ownfolder_is_own(text(pictures)));
  EXPECT_FALSE(filesys_exists(text(records)));
  net.settle();
}

namespace {

// A photo of the grid's own computer saved at `file`, its record tied to the
// file as its save left it.
gridphoto_t* tied_photo(grid_t& grid, const std::string& key, uint32_t sequence, const std::string& file,
                        const std::string& bytes) {
  tltest::write_file(file, bytes);
  gridphoto_t* p = grid_find_photo(grid, text(key), true);
  p->node = grid_local_node(grid);
  p->photo.location = PHOTOLOCATION_LocalDisk;
  p->photo.sequence_num = sequence;
  filename_set(p->photo.file, text(file));
  p->is_saved = true;
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0) {
    p->photo.file_device = uint64_t(st.st_dev);
    p->photo.file_inode = uint64_t(st.st_ino);
    p->photo.file_modified_ns = filesys_time_ns(st.st_mtim);
  }
  return p;
}

gridclean_t clean_here(grid_t& grid) {
  gridnodeselection_t sel;
  gridnodeselection_init(sel);
  sel.mode = GRIDNODESELECTIONMODE_Single;
  sel.node = grid_local_node(grid);
  const gridclean_t done = gridtask_clean_node(grid, sel);
  gridnodeselection_term(sel);
  return done;
}

// A temporary of an unfinished save, as a writer that went leaves it;
// `age_seconds` since it was last written.
std::string unfinished_save(const std::string& dir, int64_t age_seconds) {
  string_scope path;
  const int fd = filesys_create_temp(text(dir), 0644, path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "part", 4), 4);
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age_seconds;
  times[1] = times[0];
  EXPECT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  return gridtest::s(path);
}

}  // namespace

// Two computers set up from one image carry one data folder id, so each takes
// a shared photo folder that either made for its own. Each one's Clean takes
// its own session's photos alone: the other's photos, another program's, the
// studio's notes and a save still in the making stay byte for byte, named in
// the result, and the folder stays, mark and all, until nothing else is in it.
TEST_F(GridRecords, ComputersSharingOneIdAndOneFolderCleanOnlyTheirOwnPhotos) {
  gridtest::testgrid_t& b = net.add("127.0.0.2", 0);
  // B's own records; its data folder's id is A's.
  dirname_set(b.grid.photo_dir, text(tltest::make_temp_dir("clone_records") + "/photos"));
  const std::string shared = download + "/Shoot";
  ASSERT_TRUE(ownfolder_make(text(shared), text("")));
  string_set(a->grid.options.camera.download_path, text(shared));
  string_set(b.grid.options.camera.download_path, text(shared));
  std::vector<gridphoto_t*> of_a = {tied_photo(a->grid, "a1", 1, shared + "/VLP_1.jpg", "A's photo 1"),
                                    tied_photo(a->grid, "a2", 2, shared + "/VLP_2.jpg", "A's photo 2")};
  std::vector<gridphoto_t*> of_b = {tied_photo(b.grid, "b1", 1, shared + "/VLP_1_1.jpg", "B's photo 1"),
                                    tied_photo(b.grid, "b2", 2, shared + "/VLP_2_1.jpg", "B's photo 2")};
  tltest::write_file(shared + "/IMG_0001.jpg", "another program's photo");
  tltest::write_file(shared + "/notes.txt", "the studio's");
  const std::string abandoned = unfinished_save(shared, 2 * PHOTO_TEMP_ABANDONED_SECONDS);
  const std::string in_making = unfinished_save(shared, 0);
  const std::string in_making_name = in_making.substr(in_making.rfind('/') + 1);
  const std::map<std::string, std::string> staying = {{shared + "/IMG_0001.jpg", "another program's photo"},
                                                      {shared + "/notes.txt", "the studio's"},
                                                      {in_making, "part"}};

  gridclean_t done;
  {
    tltest::log_capture log;
    done = clean_here(b.grid);
    EXPECT_TRUE(log.contains("download directory cleaned: 2 photo files removed, 5 other files left: " + shared));
    EXPECT_TRUE(log.contains("files left in the download directory, not the program's own: " + done.left_names));
  }
  EXPECT_TRUE(done.local && !done.whole && !done.failed);
  EXPECT_EQ(done.removed, 2u);
  EXPECT_EQ(done.left, 5u);
  EXPECT_EQ(done.left_names, in_making_name + ", IMG_0001.jpg, VLP_1.jpg, \u2026");
  for (gridphoto_t* p : of_b) EXPECT_EQ(p->photo.location, PHOTOLOCATION_Deleted) << gridtest::s(p->photo.key);
  for (gridphoto_t* p : of_a) {
    EXPECT_EQ(p->photo.location, PHOTOLOCATION_LocalDisk) << gridtest::s(p->photo.key);
    EXPECT_EQ(tltest::read_file(filename_cstr(p->photo.file)), "A's photo " + std::to_string(p->photo.sequence_num));
  }
  for (const auto& [file, bytes] : staying) EXPECT_EQ(tltest::read_file(file), bytes) << file;
  EXPECT_FALSE(filesys_exists(text(abandoned)));
  EXPECT_TRUE(ownfolder_is_own(text(shared)));

  // A, the folder's maker: its photos go, the rest stays.
  done = clean_here(a->grid);
  EXPECT_EQ(done.removed, 2u);
  EXPECT_EQ(done.left, 3u);
  EXPECT_EQ(done.left_names, in_making_name + ", IMG_0001.jpg, notes.txt");
  for (gridphoto_t* p : of_a) {
    EXPECT_EQ(p->photo.location, PHOTOLOCATION_Deleted);
    EXPECT_FALSE(filesys_exists(p->photo.file));
  }
  for (const auto& [file, bytes] : staying) EXPECT_EQ(tltest::read_file(file), bytes) << file;

  // Once the studio took its files away, the folder goes.
  for (const auto& [file, bytes] : staying) ASSERT_EQ(::unlink(file.c_str()), 0) << file;
  done = clean_here(a->grid);
  EXPECT_TRUE(done.whole);
  EXPECT_EQ(done.left, 0u);
  EXPECT_FALSE(filesys_exists(text(shared)));
  net.settle();
}

// Delete all after a Delete and Rollback and more shots: the rollback's
// photos are deleted already and their names are the new photos' now, so
// only the new photos' files go and no file is counted as left.
TEST_F(GridRecords, DeleteAllAfterARollbackCountsOnlyFilesItLeft) {
  string_set(a->grid.options.camera.download_path, text(download));
  std::vector<gridphoto_t*> first;
  for (uint32_t n = 1; n <= 4; ++n)
    first.push_back(tied_photo(a->grid, "first" + std::to_string(n), n, download + "/VLP_" + std::to_string(n) + ".jpg",
                               "first " + std::to_string(n)));
  gridphotoselection_t one;
  gridphotoselection_init(one);
  one.mode = PHOTOSELECTION_Single;
  one.photo = first[1];
  const griddeletion_t rolled = gridtask_delete_and_rollback(a->grid, one);
  gridphotoselection_term(one);
  EXPECT_EQ(rolled.left, 0u);
  EXPECT_EQ(rolled.kept, 0u);
  // The shots after it take the same names again.
  for (uint32_t n = 2; n <= 4; ++n)
    tied_photo(a->grid, "again" + std::to_string(n), n, download + "/VLP_" + std::to_string(n) + ".jpg",
               "again " + std::to_string(n));
  gridphotoselection_t all;
  gridphotoselection_init(all);
  all.mode = PHOTOSELECTION_All;
  griddeletion_t done;
  {
    tltest::log_capture log;
    done = gridtask_delete(a->grid, all);
    EXPECT_FALSE(log.contains("files left at their paths"));
  }
  gridphotoselection_term(all);
  EXPECT_EQ(done.left, 0u);
  EXPECT_EQ(done.kept, 0u);
  for (uint32_t n = 1; n <= 4; ++n) EXPECT_FALSE(filesys_exists(text(download + "/VLP_" + std::to_string(n) + ".jpg")));
  for (gridphoto_t* p : grid_photos(a->grid)) EXPECT_EQ(p->photo.location, PHOTOLOCATION_Deleted);
  net.settle();
}
