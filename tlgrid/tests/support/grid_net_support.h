// Grids joined in one process: each grid on the test thread with its own
// GRID address, its local node on a camera thread (the real camera server
// with simulated cameras, or a stub that answers every request), and one
// link per direction whose send function copies the bytes onto a wire; the
// test's pump validates them and injects them at the other grid, as the
// network transport does with received bytes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grid_test_support.h"
#include "tl/camera/cameraserver.h"
#include "tl/core/config.h"
#include "tl/core/msgsocket.h"
#include "tl/core/thread.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"
#include "tltest.h"

namespace gridtest {

// The camera thread of a grid whose cameras do not matter: it answers every
// request and keeps a copy of each.
struct camera_stub_t {
  tl::msgnode_t node;  // first member: the thread gets its address
  std::mutex mutex;
  std::vector<message_t> requests;
  static void handler(tl::msgnode_t& n, const tl::msg_t* msg, void* u) {
    camera_stub_t& c = *static_cast<camera_stub_t*>(u);
    if (tl::msg_type(msg) != tl::MSGTYPE_Request) return;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      c.requests.push_back(copy_of(msg));
    }
    tl::msgnode_sendack(n, msg, nullptr);
  }
  static void body(void* p) {
    camera_stub_t& c = *static_cast<camera_stub_t*>(p);
    if (!tl::msgnode_attach(c.node, handler, &c)) return;
    while (!tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
    tl::msgnode_detach(c.node);
  }
  size_t count(uint16_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const message_t& m : requests) n += tl::msg_id(m.get()) == id ? 1 : 0;
    return n;
  }
  std::vector<message_t> of(uint16_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<message_t> out;
    for (const message_t& m : requests)
      if (tl::msg_id(m.get()) == id) out.push_back(m);
    return out;
  }
};

inline void camera_server_body(void* context) {
  tl::msgnode_t& node = *static_cast<tl::msgnode_t*>(context);
  tl::cameraserver_t server;
  tl::cameraserver_init(server);
  tl::cameraserver_run(server, node);
  tl::cameraserver_term(server);
}

using tltest::set_setting;

// A Shoot of every camera, as the user (or another sender) asks for it.
inline void shoot_all(tl::grid_t& grid, const char* user) {
  tl::gridcameraselection_t all;
  tl::gridcameraselection_init(all);
  all.mode = tl::CAMERASELECTION_All;
  tl::gridtask_shoot(grid, all, -1, tltest::text(user));
  tl::gridcameraselection_term(all);
}

struct testgrid_t;

// One direction: what `from` sends to its node for `to`.
struct link_t {
  testgrid_t* from = nullptr;
  testgrid_t* to = nullptr;
  tl::gridnode_t* node = nullptr;  // from's record of to
  bool deliver = true;             // false: the peer never answers
  bool accept = true;              // false: the transport takes no send (its connection gone)
  std::deque<message_t> queue;
  std::vector<message_t> sent;  // everything, for the test to read
  size_t requests(uint16_t id) const {
    size_t n = 0;
    for (const message_t& m : sent) n += tl::msg_type(m.get()) == tl::MSGTYPE_Request && tl::msg_id(m.get()) == id;
    return n;
  }
  std::vector<message_t> of(tl::msgtype_t type, uint16_t id) const {
    std::vector<message_t> out;
    for (const message_t& m : sent)
      if (tl::msg_type(m.get()) == type && tl::msg_id(m.get()) == id) out.push_back(m);
    return out;
  }
};

struct testgrid_t {
  tl::grid_t grid;
  std::string address;
  bool real_cameras = false;
  camera_stub_t stub;
  tl::msgnode_t camera;
  tl::thread_t thread;
  bool running = false;

  tl::gridnode_t* node_of(const testgrid_t& other) {
    return tl::grid_find_node(grid, tltest::text(other.address), false);
  }
  tl::msgnode_t& camera_node() { return real_cameras ? camera : stub.node; }
};

inline bool wire_send(tl::msgsocket_t&, const tl::msg_t* msg, void* u) {
  tl::gridnode_t* node = static_cast<tl::gridnode_t*>(u);
  link_t* link = static_cast<link_t*>(node->socket);
  if (!link || !link->accept) return false;
  link->sent.push_back(copy_of(msg));
  if (link->deliver) link->queue.push_back(copy_of(msg));
  return true;
}

// The grids and links of one test.
struct gridnet_t {
  std::vector<std::unique_ptr<testgrid_t>> grids;
  std::vector<std::unique_ptr<link_t>> links;

  testgrid_t& add(const std::string& address, int simulated_cameras) {
    grids.push_back(std::make_unique<testgrid_t>());
    testgrid_t& g = *grids.back();
    g.address = address;
    g.real_cameras = simulated_cameras > 0;
    tl::grid_init(g.grid);
    tl::grid_set_local_address(g.grid, tltest::text(address), tltest::text("tcp://" + address + ":5555"));
    tl::grid_open(g.grid);
    tl::thread_init(g.thread);
    if (g.real_cameras) {
      set_setting("tlcamera.num_test_devices", std::to_string(simulated_cameras));
      tl::msgnode_init(g.camera);
      EXPECT_TRUE(tl::thread_run(g.thread, tl::string_make("tl camera"), camera_server_body, &g.camera));
    } else {
      tl::msgnode_init(g.stub.node);
      EXPECT_TRUE(tl::thread_run(g.thread, tl::string_make("tl camera"), camera_stub_t::body, &g.stub));
    }
    tl::msgnode_wait(g.camera_node(), 0, tl::TIMEUNIT_Infinite);
    g.running = true;
    tl::gridnode_attach(*tl::grid_local_node(g.grid), g.grid.local_endpoint, tl::msgnode_id(g.camera_node()), nullptr,
                        nullptr, nullptr);
    return g;
  }

  // from's record of `to`, attached to a wire toward it.
  link_t& connect(testgrid_t& from, testgrid_t& to, bool deliver = true) {
    links.push_back(std::make_unique<link_t>());
    link_t& l = *links.back();
    l.from = &from;
    l.to = &to;
    l.deliver = deliver;
    l.node = tl::grid_find_node(from.grid, tltest::text(to.address), true);
    EXPECT_NE(l.node, nullptr);
    if (l.node) tl::gridnode_attach(*l.node, tltest::text("tcp://" + to.address + ":5555"), 0, wire_send, nullptr, &l);
    return l;
  }
  void join(testgrid_t& a, testgrid_t& b) {
    connect(a, b);
    connect(b, a);
  }
  link_t* link(const testgrid_t& from, const testgrid_t& to) {
    for (auto& l : links)
      if (l->from == &from && l->to == &to) return l.get();
    return nullptr;
  }

  // Carries what is on the wires: validated, then injected at the far grid
  // under its record of the sender. True when anything moved.
  bool deliver() {
    bool moved = false;
    for (auto& l : links) {
      while (!l->queue.empty()) {
        message_t m = std::move(l->queue.front());
        l->queue.pop_front();
        moved = true;
        if (!tl::msg_validate(m.get())) continue;
        tl::gridnode_t* back = l->to->node_of(*l->from);
        if (!back || !tl::msgsocket_is_attached(back->msgsocket)) continue;
        tl::msgsocket_inject(back->msgsocket, tl::msgnode_id(l->to->grid.grid_msgnode), m.get());
      }
    }
    return moved;
  }

  void pump_once() {
    deliver();
    tl::msgchannel_pump(1, tl::TIMEUNIT_Milliseconds);
  }
  template <typename P>
  bool pump_until(P done) {
    return tltest::eventually([&] {
      pump_once();
      return done();
    });
  }
  // Until the wires and this thread's channel are quiet and every stub camera
  // thread has answered what it was sent: on a loaded machine that thread can
  // run later than any quiet spell of this one.
  void settle() {
    int quiet = 0;
    EXPECT_TRUE(tltest::eventually([&] {
      const bool moved = deliver();
      tl::msgchannel_pump(2, tl::TIMEUNIT_Milliseconds);
      quiet = moved || stubs_owe_replies() ? 0 : quiet + 1;
      return quiet >= 20;
    })) << "the grids did not settle";
  }
  bool stubs_owe_replies() {
    for (auto& g : grids) {
      if (!g->running || g->real_cameras) continue;
      const uint32_t stub = tl::msgnode_id(g->stub.node);
      for (const tl::msg_t& m : g->grid.grid_msgnode.outstanding_requests)
        if (tl::msg_dst(&m) == stub) return true;
    }
    return false;
  }

  // Re-attaches every link's record after `g` was made again.
  void shutdown(testgrid_t& g) {
    if (!g.running) return;
    for (tl::gridnode_t* n : g.grid.nodes)
      if (n->target != 0 && n != g.grid.local_node) tl::gridnode_detach(*n);
    tl::gridnode_detach(*tl::grid_local_node(g.grid));
    tl::grid_close(g.grid);
    tl::msgchannel_sendeom(tl::msgnode_id(g.camera_node()));
    tl::thread_wait(g.thread, 0, tl::TIMEUNIT_Infinite);
    tl::thread_term(g.thread);
    tl::msgnode_term(g.camera_node());
    tl::grid_term(g.grid);
    g.running = false;
    for (auto& l : links)
      if (l->from == &g || l->to == &g) l->queue.clear();
  }

  ~gridnet_t() {
    for (auto& g : grids) shutdown(*g);
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    set_setting("tlcamera.num_test_devices", "0");
  }
};

}  // namespace gridtest
