// The GRID transport and discovery on loopback: nodes in this process, each
// with its own grid, options and transport bound to its own 127.0.0.x on one
// shared port, stepped as the logic tick would. What an honest peer gets
// (connection both ways, Ready, reconnection, detach when it stops
// answering, manual add) and what a hostile sender cannot do.
//
// [SECTION] Three computers: this process and two test-node children
// [SECTION] A hostile peer: Debian's Python with pyzmq
// [SECTION] A peer that answers its pings and nothing else
// [SECTION] Address choice on this machine's own interfaces
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <QCoreApplication>
#include <QNetworkInterface>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appenums.h"
#include "discovery.h"
#include "grid_net_support.h"
#include "network.h"
#include "options.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/core/channel.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/time.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"
#include "tl/grid/gridupdate.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tltest.h"

using gridtest::message_t;
using gridtest::text;

namespace {

// A port free for TCP on the test addresses and for UDP on any address.
int free_port() {
  for (int tries = 0; tries < 50; ++tries) {
    int t = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t n = sizeof a;
    int port = -1;
    if (::bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(t, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
    ::close(t);
    int u = ::socket(AF_INET, SOCK_DGRAM, 0);
    a.sin_port = htons(uint16_t(port));
    const bool udp = port > 0 && ::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(u);
    if (udp) return port;
  }
  return -1;
}

// One computer: its grid (with a stub camera thread), options, transport and discovery.
struct node_t {
  gridtest::testgrid_t* g = nullptr;
  options_t options;
  network_t network;
  Discovery* discovery = nullptr;
  bool stepping = true;  // false: the computer is stopped
  std::string address;
};

class GridNetwork : public ::testing::Test {
 protected:
  gridtest::gridnet_t net;  // only its grids; the wires are real sockets here
  std::vector<std::unique_ptr<node_t>> nodes;
  std::unique_ptr<QCoreApplication> app;
  int port = -1;

  void SetUp() override {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "tlvistrel_tests";
      static char* argv[] = {name, nullptr};
      app = std::make_unique<QCoreApplication>(argc, argv);
    }
    port = free_port();
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    for (auto& n : nodes) {
      delete n->discovery;
      network_close(n->network);
    }
    QCoreApplication::processEvents();
    for (auto& n : nodes) {
      network_term(n->network);
      options_term(n->options);
    }
    tl::time_set_test_offset(0, 0);
  }

  node_t& add(const std::string& address, bool with_discovery, const char* mode = "Broadcast") {
    nodes.push_back(std::make_unique<node_t>());
    node_t& n = *nodes.back();
    n.address = address;
    n.g = &net.add(address, 0);
    options_init(n.options);
    options_reset(n.options);
    n.options.enableNetwork = true;
    n.options.networkPort = port;
    tl::string_set(n.options.networkDiscoveryMode, mode);
    network_init(n.network);
    network_bind(n.network, &n.g->grid, &n.options, address.c_str());
    network_check_status(n.network);
    EXPECT_EQ(network_get_status(n.network), NETWORKSTATUS_Up);
    if (with_discovery) {
      n.discovery = new Discovery(&n.network);
      n.discovery->handleOptions();
    }
    return n;
  }

  // What the tick does for the GRID: the transport within its budget, the
  // messages, discovery and the grid's own tick.
  void step(node_t& n) {
    if (!n.stepping) return;
    network_update(n.network, 1);
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    if (n.discovery) n.discovery->handleUpdate();
    tl::grid_update(n.g->grid);
  }
  void step_all() {
    for (auto& n : nodes) step(*n);
    QCoreApplication::processEvents();
  }
  template <typename P>
  bool until(P done) {
    return tltest::eventually([&] {
      step_all();
      return done();
    });
  }
  static tl::gridnode_t* peer(node_t& at, node_t& of) { return at.g->node_of(*of.g); }
  static bool ready(node_t& at, node_t& of) {
    tl::gridnode_t* p = peer(at, of);
    return p && p->status == tl::GRIDNODESTATUS_Ready;
  }
  static bool lo_has_multicast() {
    const QNetworkInterface lo = QNetworkInterface::interfaceFromName("lo");
    return lo.isValid() && (lo.flags() & QNetworkInterface::CanMulticast);
  }
};

// A raw sender that connects from its own address, as any program could.
struct rogue_t {
  void* ctx = zmq_ctx_new();
  void* push = nullptr;
  rogue_t(const std::string& from, int port) {
    push = zmq_socket(ctx, ZMQ_PUSH);
    int linger = 0;
    zmq_setsockopt(push, ZMQ_LINGER, &linger, sizeof linger);
    const std::string route = "tcp://" + from + ":0;127.0.0.2:" + std::to_string(port);
    EXPECT_EQ(zmq_connect(push, route.c_str()), 0);
  }
  ~rogue_t() {
    zmq_close(push);
    zmq_ctx_term(ctx);
  }
  void send(const void* bytes, size_t n) { EXPECT_EQ(zmq_send(push, bytes, n, 0), int(n)); }
  void send(const message_t& m) { send(m.get(), tl::msg_num_bytes(m.get())); }
};

message_t ping_from(const std::string& address, const std::string& endpoint, const std::string& mode = "P2P") {
  return gridtest::build(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, [&](tl::msgbuilder_t& b) {
    gridtest::add_text(b, tl::GRIDFIELD_NetworkAddress, address);
    gridtest::add_text(b, tl::GRIDFIELD_NetworkEndpoint, endpoint);
    gridtest::add_text(b, tl::GRIDFIELD_NetworkMode, mode);
    tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkTimestamp, static_cast<long long>(tl::time_usec()));
  });
}

}  // namespace

TEST(NetworkEndpoint, OnlyTheExactFormOfTheAddressPasses) {
  struct row_t {
    const char* address;
    const char* endpoint;
    bool exact;
  };
  const row_t rows[] = {
      {"127.0.0.2", "tcp://127.0.0.2:54442", true},      {"10.1.2.3", "tcp://10.1.2.3:1", true},
      {"127.0.0.2", "tcp://127.0.0.3:54442", false},     {"127.0.0.2", "tcp://127.0.0.2:54442;127.0.0.9:1", false},
      {"127.0.0.2", "tcp://127.0.0.2:0", false},         {"127.0.0.2", "tcp://127.0.0.2:65536", false},
      {"127.0.0.2", "tcp://127.0.0.2:054442", false},    {"127.0.0.2", "tcp://127.0.0.2:", false},
      {"127.0.0.2", "udp://127.0.0.2:54442", false},     {"localhost", "tcp://localhost:54442", false},
      {"127.000.0.2", "tcp://127.000.0.2:54442", false}, {"", "tcp://:54442", false},
  };
  for (const row_t& r : rows)
    EXPECT_EQ(network_endpoint_is_exact(text(r.address), text(r.endpoint)), r.exact) << r.address << " " << r.endpoint;
}

// Added by hand on one side, both sides connect, each from its own address,
// and become Ready; the peer's endpoint is its address and the shared port.
TEST_F(GridNetwork, ManualAddConnectsBothWays) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
  EXPECT_EQ(gridtest::s(peer(a, b)->endpoint), "tcp://127.0.0.3:" + std::to_string(port));
  EXPECT_EQ(gridtest::s(peer(b, a)->endpoint), "tcp://127.0.0.2:" + std::to_string(port));
  EXPECT_TRUE(peer(a, b)->is_manual);
  EXPECT_EQ(a.network.refused + b.network.refused, 0u) << "honest peers pass every check";
  tltest::log_capture log;
  network_add_node(a.network, text("127.0.0.2"));
  EXPECT_TRUE(log.contains("manually added GRID node clashes with local address: 127.0.0.2"));
  network_add_node(a.network, text("studio-b"));
  EXPECT_TRUE(log.contains("manually added GRID node is no IPv4 address: studio-b"));
  EXPECT_EQ(tl::grid_find_node(a.g->grid, text("studio-b"), false), nullptr);
}

// Broadcast discovery on loopback brings both to Ready; a non-Master then
// falls silent.
TEST_F(GridNetwork, BroadcastDiscoveryJoinsAndThenFallsSilent) {
  node_t& a = add("127.0.0.2", true);
  node_t& b = add("127.0.0.3", true);
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
  EXPECT_GE(peer(a, b)->discovery_count + peer(b, a)->discovery_count, 1u);
  const uint32_t sent = a.discovery->datagramsSent();
  tl::time_set_test_offset(tl::time_compute_ticks(6, tl::TIMEUNIT_Seconds), 0);
  step_all();
  EXPECT_EQ(a.discovery->datagramsSent(), sent) << "P2P with a Ready peer sends nothing";
  a.options.networkMode = tl::GRIDNETWORKMODE_Master;
  tl::time_set_test_offset(tl::time_compute_ticks(12, tl::TIMEUNIT_Seconds), 0);
  step_all();
  EXPECT_EQ(a.discovery->datagramsSent(), sent + 1) << "a Master keeps announcing itself";
}

// Multicast discovery on loopback; where the machine's loopback has no
// multicast flag, in a network of the test's own whose loopback has it.
TEST_F(GridNetwork, MulticastDiscoveryJoins) {
  if (!lo_has_multicast()) {
    const tltest::child_run run = tltest::run_in_own_network("GridNetworkMulticastChild.*", "multicast");
    if (!run.skipped.empty()) GTEST_SKIP() << "the loopback interface has no multicast flag, and " << run.skipped;
    EXPECT_TRUE(run.passed) << "multicast discovery in a network of its own";
    return;
  }
  node_t& a = add("127.0.0.2", true, "Multicast");
  node_t& b = add("127.0.0.3", true, "Multicast");
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
}

class GridNetworkMulticastChild : public GridNetwork {};

TEST_F(GridNetworkMulticastChild, JoinsInItsOwnNetwork) {
  if (!tltest::child_begin()) GTEST_SKIP() << "runs as the child of MulticastDiscoveryJoins";
  ASSERT_TRUE(lo_has_multicast());
  node_t& a = add("127.0.0.2", true, "Multicast");
  node_t& b = add("127.0.0.3", true, "Multicast");
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
}

// A peer that stops answering is detached after the node timeout, and is
// connected again 5 s later; it is Ready again once it answers.
TEST_F(GridNetwork, UnresponsivePeerIsDetachedAndReconnected) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
  b.stepping = false;
  tltest::log_capture log;
  // Replies already on their way still count; the clock moves on until none is left.
  const int64_t timeout = a.g->grid.options.camera.node_timeout;
  int64_t shift = 0;
  auto later = [&](int64_t seconds) {
    shift += seconds;
    tl::time_set_test_offset(tl::time_compute_ticks(shift, tl::TIMEUNIT_Seconds), 0);
  };
  ASSERT_TRUE(tltest::eventually([&] {
    later(timeout + 1);
    step(a);
    return log.contains("disconnecting unresponsive node: tcp://127.0.0.3:");
  }));
  EXPECT_EQ(peer(a, b)->status, tl::GRIDNODESTATUS_Disconnected);
  // Connected again 5 s later (or at once by a message of the peer still on its way).
  later(6);
  step(a);
  EXPECT_NE(peer(a, b)->status, tl::GRIDNODESTATUS_Disconnected);
  b.stepping = true;
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
}

// A restarted peer (a new transport and session) makes the other side drop
// what it still waited for from the old one.
TEST_F(GridNetwork, RestartedPeerStartsANewSession) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
  tltest::log_capture log;
  // b's side of the link starts again: its record of a reattaches with a new session.
  tl::gridnode_reattach(*peer(b, a));
  ASSERT_TRUE(until([&] { return log.contains("established new node session") && ready(a, b) && ready(b, a); }));
}

// A message the peer sent before it learned our session names none, from
// the session we know: it is stale, but the peer has not started over, so
// nothing pending toward it is dropped and its cameras stay linked. One from a
// session we have not seen is a restart.
TEST_F(GridNetwork, APeerThatHasNotLearnedOurSessionHasNotStartedOver) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a) && peer(a, b)->peer_session != 0; }));
  const uint32_t known = peer(a, b)->peer_session;
  ASSERT_EQ(known, tl::msgsocket_session(peer(b, a)->msgsocket));
  auto early = [&](uint32_t src_session) {
    message_t m = gridtest::build(tl::GRIDMSG_NodeUpdated, tl::MSGTYPE_Event, [&](tl::msgbuilder_t& mb) {
      gridtest::add_text(mb, tl::GRIDFIELD_NetworkAddress, "127.0.0.3");
      gridtest::add_text(mb, tl::GRIDFIELD_NetworkEndpoint, "tcp://127.0.0.3:" + std::to_string(port));
      gridtest::add_text(mb, tl::GRIDFIELD_NetworkMode, "P2P");
    });
    m.get()->src_session = src_session;
    m.get()->dst_session = 0;
    return m;
  };
  rogue_t wire("127.0.0.3", port);
  tltest::log_capture log;
  wire.send(early(known));
  ASSERT_TRUE(until([&] { return log.contains("ignoring stale NodeUpdated Event"); }));
  EXPECT_FALSE(log.contains("node started a new session"));
  EXPECT_EQ(peer(a, b)->peer_session, known);
  wire.send(early(known + 7));
  ASSERT_TRUE(until([&] { return log.contains("node started a new session: tcp://127.0.0.3:"); }));
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a) && peer(a, b)->peer_session == known; }));
}

// Hostile bytes from 127.0.0.9: each is refused with its line, creates and
// connects nothing, and the honest peer stays served.
TEST_F(GridNetwork, HostileSenderIsRefusedAndHonestPeersStayServed) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
  const std::string p = std::to_string(port);
  const message_t good = ping_from("127.0.0.9", "tcp://127.0.0.9:" + p);
  message_t bad_marker = good;
  bad_marker.get()->marker = 0x1234;
  message_t outward = good;
  outward.get()->data_offset = tl::msg_num_bytes(good.get()) + 64;
  // A string without its NUL: the header and root hold, the tree does not.
  message_t corrupt = good;
  {
    char* bytes = reinterpret_cast<char*>(corrupt.get());
    const std::string needle("127.0.0.9", 10);
    const std::string all(bytes, tl::msg_num_bytes(good.get()));
    const size_t at = all.find(needle);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes[at + 9] = 'x';
  }
  struct row_t {
    const char* name;
    std::string bytes;
    const char* line;
  };
  auto bytes_of = [](const message_t& m) {
    return std::string(reinterpret_cast<const char*>(m.get()), tl::msg_num_bytes(m.get()));
  };
  const row_t rows[] = {
      {"claims to be 127.0.0.3", bytes_of(ping_from("127.0.0.3", "tcp://127.0.0.3:" + p)),
       "from 127.0.0.9: it names the address 127.0.0.3"},
      {"endpoint with ';'", bytes_of(ping_from("127.0.0.9", "tcp://127.0.0.9:" + p + ";127.0.0.3:" + p)),
       "is not tcp://127.0.0.9:<port>"},
      {"host name endpoint", bytes_of(ping_from("127.0.0.9", "tcp://localhost:" + p)), "endpoint tcp://localhost:"},
      {"no address", bytes_of(gridtest::header_only(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request)),
       "incoming message does not contain node address (from 127.0.0.9)"},
      {"bad marker", bytes_of(bad_marker), "that are no GRID message from: 127.0.0.9"},
      {"truncated", bytes_of(good).substr(0, tl::msg_num_bytes(good.get()) - 5), "no GRID message from: 127.0.0.9"},
      {"outward-pointing", bytes_of(outward), "127.0.0.9"},
      {"corrupt tree", bytes_of(corrupt), "corrupt data detected from node: 127.0.0.9"},
  };
  rogue_t rogue("127.0.0.9", port);
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row's line, though rows share a kind of refusal (the minute is checked below).
    std::memset(a.network.refusals, 0, sizeof a.network.refusals);
    tltest::log_capture log;
    const uint64_t before = a.network.refused;
    rogue.send(r.bytes.data(), r.bytes.size());
    ASSERT_TRUE(until([&] { return a.network.refused > before; }));
    EXPECT_TRUE(log.contains(r.line));
    EXPECT_EQ(tl::grid_find_node(a.g->grid, text("127.0.0.9"), false), nullptr);
    EXPECT_EQ(peer(a, b)->status, tl::GRIDNODESTATUS_Ready);
  }
  // The same refusal again within the minute is counted but not logged.
  tltest::log_capture quiet;
  const uint64_t before = a.network.refused;
  const std::string again = bytes_of(corrupt);
  rogue.send(again.data(), again.size());
  ASSERT_TRUE(until([&] { return a.network.refused > before; }));
  EXPECT_FALSE(quiet.contains("corrupt data detected"));
  EXPECT_TRUE(until([&] { return ready(a, b) && ready(b, a); }));
}

// A flood is handled a bounded number of messages per step.
TEST_F(GridNetwork, AStepHandlesABoundedNumberOfMessages) {
  node_t& a = add("127.0.0.2", false, "Manual");
  const message_t m = ping_from("127.0.0.3", "tcp://127.0.0.3:1");
  rogue_t rogue("127.0.0.9", port);
  const uint32_t flood = NETWORK_MAX_MESSAGES_PER_STEP * 3;
  for (uint32_t i = 0; i < flood; ++i) rogue.send(m);
  // Wait until the first message is there, then one step takes at most the bound.
  zmq_pollitem_t item{a.network.pull, 0, ZMQ_POLLIN, 0};
  ASSERT_EQ(zmq_poll(&item, 1, 60000), 1);
  ASSERT_TRUE(tltest::eventually([&] {
    const uint64_t before = a.network.refused;
    network_update(a.network, 0);
    const uint64_t taken = a.network.refused - before;
    EXPECT_LE(taken, NETWORK_MAX_MESSAGES_PER_STEP);
    return a.network.refused >= flood;
  }));
}

// Messages above the maximum size never reach the transport.
TEST_F(GridNetwork, OversizedMessagesAreDroppedByTheSocket) {
  node_t& a = add("127.0.0.2", false, "Manual");
  rogue_t rogue("127.0.0.9", port);
  std::string big(tl::MAX_MESSAGE_BYTES + 1, '\0');
  rogue.send(big.data(), big.size());
  big.clear();
  big.shrink_to_fit();
  const message_t m = ping_from("127.0.0.3", "tcp://127.0.0.3:1");
  rogue_t second("127.0.0.10", port);
  second.send(m);
  ASSERT_TRUE(until([&] { return a.network.refused >= 1; }));
  EXPECT_EQ(a.network.refused, 1u) << "only the small message arrived";
}

// ---- [SECTION] Three computers: this process and two test-node children -------------------------

namespace {

std::string make_jpeg(uint8_t seed = 0) {
  tl::pixelbuffer_scope pixels;
  EXPECT_TRUE(tl::pixelbuffer_alloc(pixels, 64, 48, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(tl::pixelbuffer_lock(pixels, nullptr, stride, p));
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64 * 3; ++x) p[y * stride + x] = uint8_t(x * 3 + y + seed * 37);
  tl::pixelbuffer_unlock(pixels);
  tl::imagecodec_scope codec;
  tl::buffer_scope out;
  EXPECT_TRUE(tl::imagecodec_encode(codec, tl::IMAGEFORMAT_JPEG, pixels, out));
  return std::string(reinterpret_cast<const char*>(tl::buffer_ptr(out)), size_t(tl::buffer_num_bytes(out)));
}

// A child computer with its own HOME.
struct child_t {
  pid_t pid = -1;
  std::string address, download;
  std::string home;
  // A first start has a fresh HOME; `again` starts a new run on the one before.
  void start(const std::string& addr, int port, const std::string& samples, int cameras, bool again = false) {
    address = addr;
    if (!again) home = tltest::make_temp_dir("home_" + addr);
    download = home + "/photos";
    const std::string port_text = std::to_string(port), cams = std::to_string(cameras);
    pid = fork();
    if (pid == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("TMPDIR", home.c_str(), 1);
      execl(TL_TESTNODE_EXE, TL_TESTNODE_EXE, addr.c_str(), port_text.c_str(), download.c_str(), samples.c_str(),
            cams.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << address << " status " << status;
    pid = -1;
  }
  ~child_t() { stop(); }
};

// The hub's stand-in: the replies to its requests and the PhotoUpdated
// events it is published, as the External API's publisher gets them.
struct relay_t {
  tl::msgnode_t node;
  std::vector<message_t> replies;
  std::vector<message_t> photo_events;
  uint32_t publisher = 0;
  relay_t() { tl::msgnode_init(node); }
  ~relay_t() {
    if (publisher) tl::msgnode_unsubscribe(node, publisher);
    if (tl::msgnode_is_attached(node)) tl::msgnode_detach(node);
    tl::msgnode_term(node);
  }
  static void handler(tl::msgnode_t&, const tl::msg_t* msg, void* u) {
    relay_t& r = *static_cast<relay_t*>(u);
    if (tl::msg_type(msg) == tl::MSGTYPE_Reply) r.replies.push_back(gridtest::copy_of(msg));
    if (tl::msg_type(msg) == tl::MSGTYPE_Event && tl::msg_id(msg) == tl::GRIDMSG_PhotoUpdated)
      r.photo_events.push_back(gridtest::copy_of(msg));
  }
  // Published with the photo on this computer's disk.
  bool saw_saved(const std::string& key) const {
    for (const message_t& e : photo_events)
      if (gridtest::str_field(e.data(), tl::CAMERAFIELD_PhotoKey) == key &&
          gridtest::str_field(e.data(), tl::CAMERAFIELD_PhotoLocation) == "Local Disk")
        return true;
    return false;
  }
};

}  // namespace

// Discovery joins the three; each peer's simulated cameras are its own (the
// same index on two computers is two cameras); a Shoot of all cameras from
// here is answered once; every peer photo is published to the hub and comes
// here whole; a peer that stops past the node timeout gets its transfers
// back in the queue.
TEST_F(GridNetwork, ThreeComputersJoinShootAndPullThePhotos) {
  // Each peer shoots its own sample, so a photo here shows where it came from.
  const std::string samples_b = tltest::make_temp_dir("node_samples_b");
  const std::string samples_c = tltest::make_temp_dir("node_samples_c");
  const std::string jpeg_b = make_jpeg(1), jpeg_c = make_jpeg(2);
  tltest::write_file(samples_b + "/sample.jpg", jpeg_b);
  tltest::write_file(samples_c + "/sample.jpg", jpeg_c);
  const std::string here = tltest::make_temp_dir("node_here");
  node_t& a = add("127.0.0.2", true);
  tl::string_set(a.g->grid.options.camera.download_path, text(here));
  a.g->grid.options.transfer_mode = tl::GRIDTRANSFERMODE_All;
  child_t b, c;
  b.start("127.0.0.3", port, samples_b, 2);
  c.start("127.0.0.4", port, samples_c, 2);
  auto node_at = [&](const char* key) { return tl::grid_find_node(a.g->grid, text(key), false); };
  auto is_ready = [&](const char* key) {
    tl::gridnode_t* n = node_at(key);
    return n && n->status == tl::GRIDNODESTATUS_Ready;
  };
  ASSERT_TRUE(until([&] {
    size_t ready_cameras = 0;
    for (const tl::gridcamera_t* cam : a.g->grid.cameras)
      ready_cameras += cam->camera.status == tl::CAMERASTATUS_Ready ? 1 : 0;
    return is_ready("127.0.0.3") && is_ready("127.0.0.4") && ready_cameras == 4;
  })) <<
      [&] {
        std::string out;
        for (const tl::gridcamera_t* cam : a.g->grid.cameras)
          out += gridtest::s(cam->camera.key) + "=" + gridtest::s(tl::camerastatus_to_str(cam->camera.status)) + " ";
        for (const tl::gridnode_t* n : a.g->grid.nodes)
          out += gridtest::s(n->key) + ":" + gridtest::s(tl::gridnodestatus_to_str(n->status)) + " ";
        return out;
      }();

  for (const tl::gridcamera_t* cam : a.g->grid.cameras) {
    const std::string key = gridtest::s(cam->camera.key);
    EXPECT_TRUE(key == "Nikon|D5300|TEST_0_0@127.0.0.3" || key == "Nikon|D5300|TEST_1_1@127.0.0.3" ||
                key == "Nikon|D5300|TEST_0_0@127.0.0.4" || key == "Nikon|D5300|TEST_1_1@127.0.0.4")
        << key;
  }

  relay_t relay;
  ASSERT_TRUE(tl::msgnode_attach(relay.node, relay_t::handler, &relay));
  relay.publisher = tl::msgnode_id(a.g->grid.relayevent_msgnode);
  ASSERT_TRUE(tl::msgnode_subscribe(relay.node, relay.publisher));
  tl::gridnode_t* hub = tl::grid_find_node(a.g->grid, text("api"), true);
  tl::gridnode_set_private(*hub);
  tl::gridnode_set_relay(*hub);
  tl::gridnode_attach(*hub, text(""), tl::msgnode_id(relay.node), nullptr, nullptr, nullptr);
  message_t shoot = gridtest::build(tl::GRIDMSG_Shoot, tl::MSGTYPE_Request, [](tl::msgbuilder_t& m) {
    gridtest::add_text(m, tl::CAMERAFIELD_CameraSelection, "All");
  });
  ASSERT_TRUE(tl::msgnode_sendrequest(relay.node, tl::msgnode_id(a.g->grid.grid_msgnode), 77, shoot.get()));
  auto saved_here = [&] {
    size_t n = 0;
    for (const tl::gridphoto_t* p : a.g->grid.photos)
      n += p->is_saved && p->transfer_status == tl::GRIDTRANSFERSTATUS_Complete ? 1 : 0;
    return n;
  };
  auto all_published = [&] {
    for (const tl::gridphoto_t* p : a.g->grid.photos)
      if (!relay.saw_saved(gridtest::s(p->photo.key))) return false;
    return true;
  };
  ASSERT_TRUE(until([&] { return !relay.replies.empty() && saved_here() == 4 && all_published(); })) << [&] {
    std::string out = "replies " + std::to_string(relay.replies.size()) + ", photo events " +
                      std::to_string(relay.photo_events.size()) + "; ";
    for (const tl::gridphoto_t* p : a.g->grid.photos)
      out += gridtest::s(p->photo.key) + (relay.saw_saved(gridtest::s(p->photo.key)) ? " published" : " unpublished") +
             (p->is_saved ? " saved " : " not saved ");
    return out;
  }();
  for (int i = 0; i < 50; ++i) step_all();
  EXPECT_EQ(relay.replies.size(), 1u);
  EXPECT_FALSE(tl::msg_nack(relay.replies[0].get()));
  EXPECT_EQ(tl::array_size(a.g->grid.photos), 4u);
  for (const tl::gridphoto_t* p : a.g->grid.photos) {
    SCOPED_TRACE(gridtest::s(p->photo.key));
    ASSERT_NE(p->node, nullptr);
    EXPECT_EQ(gridtest::s(p->local_hash), gridtest::s(p->photo.hash));
    EXPECT_EQ(tltest::read_file(tl::filename_cstr(p->photo.file)),
              gridtest::s(p->node->key) == "127.0.0.3" ? jpeg_b : jpeg_c);
  }

  // b stops past the node timeout on this computer's clock: its transfers go back to the queue.
  kill(b.pid, SIGSTOP);
  tltest::log_capture log;
  int64_t shift = 0;
  ASSERT_TRUE(tltest::eventually([&] {
    shift += a.g->grid.options.camera.node_timeout + 1;
    tl::time_set_test_offset(tl::time_compute_ticks(shift, tl::TIMEUNIT_Seconds), 0);
    step(a);
    return log.contains("disconnecting unresponsive node: tcp://127.0.0.3:");
  }));
  kill(b.pid, SIGCONT);
  // Every computer back, with its cameras (c's clock did not move: it may
  // have been taken for silent too).
  ASSERT_TRUE(until([&] {
    size_t ready_cameras = 0;
    for (const tl::gridcamera_t* cam : a.g->grid.cameras)
      ready_cameras += cam->camera.status == tl::CAMERASTATUS_Ready ? 1 : 0;
    return is_ready("127.0.0.3") && is_ready("127.0.0.4") && ready_cameras == 4;
  }));

  // b stops with a Shoot on its way and is started again: what was pending
  // toward it is discarded and the Shoot is answered: c's cameras fired,
  // b's are named as not fired.
  kill(b.pid, SIGSTOP);
  ASSERT_TRUE(tl::msgnode_sendrequest(relay.node, tl::msgnode_id(a.g->grid.grid_msgnode), 78, shoot.get()));
  ASSERT_TRUE(until([&] { return tl::array_not_empty(node_at("127.0.0.3")->outstanding); }));
  kill(b.pid, SIGKILL);
  waitpid(b.pid, nullptr, 0);
  b.pid = -1;
  b.start("127.0.0.3", port, samples_b, 2);
  ASSERT_TRUE(until([&] { return relay.replies.size() == 2 && is_ready("127.0.0.3"); }));
  EXPECT_TRUE(log.contains("pending GRID request(s)")) << "the Shoot and whatever else was on its way";
  EXPECT_FALSE(tl::msg_nack(relay.replies[1].get()));
  EXPECT_EQ(tl::msg_user_id(relay.replies[1].get()), 78u);
  std::vector<std::string> missed = gridtest::keys_field(relay.replies[1].data(), tl::CAMERAFIELD_CameraKeys);
  std::sort(missed.begin(), missed.end());
  EXPECT_EQ(missed, (std::vector<std::string>{"Nikon|D5300|TEST_0_0@127.0.0.3", "Nikon|D5300|TEST_1_1@127.0.0.3"}));

  tl::gridnode_detach(*hub);
  b.stop();
  c.stop();
}

// The computer that owns the photos is killed, or stopped cleanly, before
// they are pulled, and starts again with its data folder: with no Restore
// and an empty session, it serves each photo its records keep, and every
// photo comes here whole.
TEST_F(GridNetwork, APhotoComesFromItsOwnerAfterTheOwnerStartsAgain) {
  const std::string samples = tltest::make_temp_dir("restart_samples");
  tltest::write_file(samples + "/sample.jpg", make_jpeg(3));
  const std::string here = tltest::make_temp_dir("restart_here");
  node_t& a = add("127.0.0.2", true);
  tl::string_set(a.g->grid.options.camera.download_path, text(here));
  a.g->grid.options.transfer_mode = tl::GRIDTRANSFERMODE_None;  // pulled by hand, after the restart
  child_t b;
  b.start("127.0.0.3", port, samples, 2);
  auto b_ready = [&] {
    tl::gridnode_t* n = tl::grid_find_node(a.g->grid, text("127.0.0.3"), false);
    size_t cameras = 0;
    for (const tl::gridcamera_t* cam : a.g->grid.cameras)
      cameras += cam->camera.status == tl::CAMERASTATUS_Ready ? 1 : 0;
    return n && n->status == tl::GRIDNODESTATUS_Ready && cameras == 2;
  };
  ASSERT_TRUE(until(b_ready));
  relay_t relay;
  ASSERT_TRUE(tl::msgnode_attach(relay.node, relay_t::handler, &relay));
  tl::gridnode_t* hub = tl::grid_find_node(a.g->grid, text("api"), true);
  tl::gridnode_set_private(*hub);
  tl::gridnode_set_relay(*hub);
  tl::gridnode_attach(*hub, text(""), tl::msgnode_id(relay.node), nullptr, nullptr, nullptr);
  message_t shoot = gridtest::build(tl::GRIDMSG_Shoot, tl::MSGTYPE_Request, [](tl::msgbuilder_t& m) {
    gridtest::add_text(m, tl::CAMERAFIELD_CameraSelection, "All");
  });
  const int signals[] = {SIGKILL, SIGTERM};
  size_t expected = 0;
  uint8_t seed = 3;
  std::vector<const tl::gridphoto_t*> done;
  for (int sig : signals) {
    SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
    // Each round's photos are bytes of their own (a new run numbers its photos from 1 again).
    const std::string jpeg = make_jpeg(++seed);
    tltest::write_file(samples + "/sample.jpg", jpeg);
    ASSERT_TRUE(tl::msgnode_sendrequest(relay.node, tl::msgnode_id(a.g->grid.grid_msgnode), 80, shoot.get()));
    expected += 2;
    auto on_its_disk = [&] {
      size_t n = 0;
      for (const tl::gridphoto_t* p : a.g->grid.photos)
        n += p->photo.location == tl::PHOTOLOCATION_LocalDisk && !p->is_saved ? 1 : 0;
      return n;
    };
    ASSERT_TRUE(until([&] { return on_its_disk() == 2; }));
    // Its records are on its disk before its photos take their names.
    kill(b.pid, sig);
    int status = 0;
    waitpid(b.pid, &status, 0);
    b.pid = -1;
    b.start("127.0.0.3", port, samples, 2, true);
    ASSERT_TRUE(until(b_ready));
    tltest::log_capture log;
    for (tl::gridphoto_t* p : a.g->grid.photos) tl::gridtransfer_add_pending(a.g->grid, p);
    auto saved_here = [&] {
      size_t n = 0;
      for (const tl::gridphoto_t* p : a.g->grid.photos) n += p->is_saved ? 1 : 0;
      return n;
    };
    ASSERT_TRUE(until([&] { return saved_here() == expected; })) << saved_here() << [&] {
      std::string out;
      for (const std::string& line : log.lines())
        if (line.find("transfer") != std::string::npos || line.find("photo") != std::string::npos) out += "\n" + line;
      return out;
    }();
    EXPECT_FALSE(log.contains("could not be transferred"));
    EXPECT_FALSE(log.contains("deleted on its owner"));
    for (const tl::gridphoto_t* p : a.g->grid.photos)
      if (p->transfer_status == tl::GRIDTRANSFERSTATUS_Complete &&
          std::find(done.begin(), done.end(), p) == done.end()) {
        EXPECT_TRUE(tltest::read_file(tl::filename_cstr(p->photo.file)) == jpeg) << gridtest::s(p->photo.key);
        done.push_back(p);
      }
  }
  EXPECT_EQ(done.size(), expected);
  tl::gridnode_detach(*hub);
  b.stop();
}

// A Shoot of all cameras 2 s into b's silence (b stopped): b's part ends
// when this computer takes b for gone, before the Shoot's own deadline. The
// reply is true, c's cameras having fired, and names b's.
TEST_F(GridNetwork, AShootIntoAPeersSilenceNamesItsCamerasWhenThePeerIsTakenForGone) {
  const std::string samples = tltest::make_temp_dir("cut_samples");
  tltest::write_file(samples + "/sample.jpg", make_jpeg(3));
  node_t& a = add("127.0.0.2", true);
  child_t b, c;
  b.start("127.0.0.3", port, samples, 2);
  c.start("127.0.0.4", port, samples, 2);
  auto node_at = [&](const char* key) { return tl::grid_find_node(a.g->grid, text(key), false); };
  auto is_ready = [&](const char* key) {
    tl::gridnode_t* n = node_at(key);
    return n && n->status == tl::GRIDNODESTATUS_Ready;
  };
  ASSERT_TRUE(until([&] {
    size_t ready_cameras = 0;
    for (const tl::gridcamera_t* cam : a.g->grid.cameras)
      ready_cameras += cam->camera.status == tl::CAMERASTATUS_Ready ? 1 : 0;
    return is_ready("127.0.0.3") && is_ready("127.0.0.4") && ready_cameras == 4;
  }));
  relay_t relay;
  ASSERT_TRUE(tl::msgnode_attach(relay.node, relay_t::handler, &relay));
  tl::gridnode_t* hub = tl::grid_find_node(a.g->grid, text("api"), true);
  tl::gridnode_set_private(*hub);
  tl::gridnode_set_relay(*hub);
  tl::gridnode_attach(*hub, text(""), tl::msgnode_id(relay.node), nullptr, nullptr, nullptr);

  kill(b.pid, SIGSTOP);
  tltest::log_capture log;
  const int64_t timeout = a.g->grid.options.camera.node_timeout;
  tl::time_set_test_offset(tl::time_compute_ticks(2, tl::TIMEUNIT_Seconds), 0);
  message_t shoot = gridtest::build(tl::GRIDMSG_Shoot, tl::MSGTYPE_Request, [](tl::msgbuilder_t& m) {
    gridtest::add_text(m, tl::CAMERAFIELD_CameraSelection, "All");
  });
  ASSERT_TRUE(tl::msgnode_sendrequest(relay.node, tl::msgnode_id(a.g->grid.grid_msgnode), 55, shoot.get()));
  // c answers its part; b's waits.
  ASSERT_TRUE(until([&] {
    return tl::array_not_empty(node_at("127.0.0.3")->outstanding) &&
           tl::array_is_empty(node_at("127.0.0.4")->outstanding);
  }));
  EXPECT_TRUE(relay.replies.empty());
  // b's node timeout passes, the Shoot's own deadline (2 s later) not yet.
  tl::time_set_test_offset(tl::time_compute_ticks(timeout + 1, tl::TIMEUNIT_Seconds), 0);
  ASSERT_TRUE(tltest::eventually([&] {
    step(a);
    return log.contains("disconnecting unresponsive node: tcp://127.0.0.3:") && !relay.replies.empty();
  }));
  EXPECT_FALSE(log.contains("not answered within")) << "ended by the node timeout, not the request's deadline";
  ASSERT_EQ(relay.replies.size(), 1u);
  EXPECT_FALSE(tl::msg_nack(relay.replies[0].get())) << "c's cameras fired";
  std::vector<std::string> missed = gridtest::keys_field(relay.replies[0].data(), tl::CAMERAFIELD_CameraKeys);
  std::sort(missed.begin(), missed.end());
  EXPECT_EQ(missed, (std::vector<std::string>{"Nikon|D5300|TEST_0_0@127.0.0.3", "Nikon|D5300|TEST_1_1@127.0.0.3"}));
  tl::gridnode_detach(*hub);
  kill(b.pid, SIGCONT);
  b.stop();
  c.stop();
}

// Two computers just started, each shooting its own camera the moment the
// other is Ready to it, before either has heard of the other's cameras: both
// Shoots are answered as any other, true.
TEST_F(GridNetwork, FirstShotsAfterAStartAreAnsweredAsAnyOther) {
  node_t& b = add("127.0.0.3", false, "Manual");
  node_t& c = add("127.0.0.4", false, "Manual");
  relay_t at_b, at_c;
  auto hub_of = [&](node_t& n, relay_t& r) {
    ASSERT_TRUE(tl::msgnode_attach(r.node, relay_t::handler, &r));
    tl::gridnode_t* hub = tl::grid_find_node(n.g->grid, text("api"), true);
    tl::gridnode_set_private(*hub);
    tl::gridnode_set_relay(*hub);
    tl::gridnode_attach(*hub, text(""), tl::msgnode_id(r.node), nullptr, nullptr, nullptr);
  };
  hub_of(b, at_b);
  hub_of(c, at_c);
  auto own_camera = [&](node_t& n, const std::string& key) {
    tl::gridcamera_t* cam = tl::grid_find_camera(n.g->grid, text(key), true);
    ASSERT_NE(cam, nullptr);
    cam->camera.status = tl::CAMERASTATUS_Ready;
    tl::gridnode_link_camera(*tl::grid_local_node(n.g->grid), cam);
  };
  own_camera(b, "Nikon|D5300|B1");
  own_camera(c, "Nikon|D5300|C1");
  auto shoot_of = [](const std::string& key) {
    return gridtest::build(tl::GRIDMSG_Shoot, tl::MSGTYPE_Request, [&](tl::msgbuilder_t& m) {
      gridtest::add_text(m, tl::CAMERAFIELD_CameraSelection, "Multiple");
      gridtest::add_keys(m, tl::CAMERAFIELD_CameraKeys, {key});
    });
  };
  message_t shoot_b_cams = shoot_of("Nikon|D5300|B1"), shoot_c_cams = shoot_of("Nikon|D5300|C1");
  tltest::log_capture log;
  network_add_node(b.network, text("127.0.0.4"));
  bool shot_b = false, shot_c = false;
  ASSERT_TRUE(until([&] {
    if (!shot_b && ready(b, c))
      shot_b = tl::msgnode_sendrequest(at_b.node, tl::msgnode_id(b.g->grid.grid_msgnode), 1, shoot_b_cams.get());
    if (!shot_c && ready(c, b))
      shot_c = tl::msgnode_sendrequest(at_c.node, tl::msgnode_id(c.g->grid.grid_msgnode), 1, shoot_c_cams.get());
    return !at_b.replies.empty() && !at_c.replies.empty();
  }));
  auto lines = [&] {
    std::string out;
    for (const std::string& l : log.lines()) out += l + "\n";
    return out;
  };
  EXPECT_FALSE(tl::msg_nack(at_b.replies[0].get())) << lines();
  EXPECT_FALSE(tl::msg_nack(at_c.replies[0].get())) << lines();
  for (node_t* n : {&b, &c}) tl::gridnode_detach(*tl::grid_find_node(n->g->grid, text("api"), false));
}

// ---- [SECTION] A hostile peer: Debian's Python with pyzmq ---------------------------------------

namespace {

message_t from_rogue(uint16_t id, tl::msgtype_t type, int port, const std::function<void(tl::msgbuilder_t&)>& fill,
                     const std::string& address = "127.0.0.9", const std::string& endpoint = "") {
  return gridtest::build(id, type, [&](tl::msgbuilder_t& b) {
    gridtest::add_text(b, tl::GRIDFIELD_NetworkAddress, address);
    gridtest::add_text(b, tl::GRIDFIELD_NetworkEndpoint,
                       endpoint.empty() ? "tcp://" + address + ":" + std::to_string(port) : endpoint);
    gridtest::add_text(b, tl::GRIDFIELD_NetworkMode, "P2P");
    if (fill) fill(b);
  });
}

message_t datagram(int port, const std::string& address, const char* version, const char* mode) {
  message_t m = gridtest::build(tl::GRIDMSG_NetworkDiscovery, tl::MSGTYPE_Event, [&](tl::msgbuilder_t& b) {
    tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkTimestamp, static_cast<long long>(tl::time_usec()));
    gridtest::add_text(b, tl::GRIDFIELD_NetworkAddress, address);
    gridtest::add_text(b, tl::GRIDFIELD_NetworkEndpoint, "tcp://" + address + ":" + std::to_string(port));
    if (version) gridtest::add_text(b, tl::GRIDFIELD_NetworkVersion, version);
    if (mode) gridtest::add_text(b, tl::GRIDFIELD_NetworkMode, mode);
  });
  m.get()->flags = tl::MSGFLAG_TransportLayer;
  return m;
}

std::string bytes_of(const message_t& m) {
  return std::string(reinterpret_cast<const char*>(m.get()), tl::msg_num_bytes(m.get()));
}

}  // namespace

TEST_F(GridNetwork, HostilePythonPeerStaysInsideTheCapsAndFolders) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  node_t& a = add("127.0.0.2", true);
  const std::string download = tltest::make_temp_dir("hostile_download") + "/photos/day";
  const std::string outside = tltest::make_temp_dir("hostile_outside");
  tl::string_set(a.g->grid.options.camera.download_path, text(download));
  const std::string sentinel = outside + "/sentinel.jpg";
  tltest::write_file(sentinel, "keep me");
  const std::string rows = tltest::make_temp_dir("hostile_rows");
  auto put = [&](const std::string& name, const std::string& bytes) { tltest::write_file(rows + "/" + name, bytes); };
  const std::string p = std::to_string(port);

  put("tcp_000_hello", bytes_of(from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, [](tl::msgbuilder_t& b) {
        tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkTimestamp, static_cast<long long>(tl::time_usec()));
      })));
  put("tcp_010_claims_own",
      bytes_of(from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, nullptr, "127.0.0.2")));
  auto photo = [&](const std::string& key, const std::function<void(tl::msgbuilder_t&)>& more) {
    return from_rogue(tl::GRIDMSG_PhotoUpdated, tl::MSGTYPE_Event, port, [&](tl::msgbuilder_t& b) {
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoSelection, "Single");
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoKey, key);
      gridtest::add_text(b, tl::GRIDFIELD_NodeKey, "127.0.0.9");
      more(b);
    });
  };
  put("tcp_020_plant", bytes_of(photo("planted", [&](tl::msgbuilder_t& b) {
        gridtest::add_text(b, tl::CAMERAFIELD_PhotoFilename, sentinel);
        gridtest::add_text(b, tl::CAMERAFIELD_PhotoLocation, "Local Disk");
      })));
  auto single = [&](uint16_t id, const std::string& key) {
    return from_rogue(id, tl::MSGTYPE_Request, port, [&](tl::msgbuilder_t& b) {
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoSelection, "Single");
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoKey, key);
      tl::msgbuilder_add(b, tl::GRIDFIELD_TransferOffset, 0u);
      tl::msgbuilder_add(b, tl::GRIDFIELD_TransferSize, 1000u);
    });
  };
  put("tcp_021_transfer_planted", bytes_of(single(tl::GRIDMSG_TransferPhoto, "planted")));
  put("tcp_022_delete_planted", bytes_of(single(tl::GRIDMSG_Delete, "planted")));
  put("tcp_030_escape", bytes_of(photo("escape", [&](tl::msgbuilder_t& b) {
        gridtest::add_text(b, tl::CAMERAFIELD_PhotoName, "../../x");
        gridtest::add_text(b, tl::CAMERAFIELD_PhotoComputedName, "../../x");
      })));
  put("tcp_040_setoptions",
      bytes_of(from_rogue(tl::GRIDMSG_SetOptions, tl::MSGTYPE_Request, port,
                          [&](tl::msgbuilder_t& b) { gridtest::add_text(b, tl::CAMERAFIELD_DownloadPath, outside); })));
  put("tcp_050_log_reply", bytes_of(from_rogue(tl::GRIDMSG_TransferLog, tl::MSGTYPE_Reply, port, nullptr)));
  put("tcp_060_semicolon", bytes_of(from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, nullptr, "127.0.0.9",
                                               "tcp://127.0.0.9:" + p + ";127.0.0.3:" + p)));
  put("tcp_061_hostname", bytes_of(from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, nullptr, "127.0.0.9",
                                              "tcp://localhost:" + p)));
  message_t marker = from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, nullptr);
  marker.get()->marker = 0x4242;
  put("tcp_070_bad_marker", bytes_of(marker));
  put("tcp_071_truncated",
      bytes_of(from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, nullptr)).substr(0, 90));
  message_t outward = from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Request, port, nullptr);
  outward.get()->data_offset = 1u << 30;
  put("tcp_072_outward", bytes_of(outward));
  put("tcp_080_keys", bytes_of(from_rogue(tl::GRIDMSG_Shoot, tl::MSGTYPE_Request, port, [](tl::msgbuilder_t& b) {
        gridtest::add_text(b, tl::CAMERAFIELD_CameraSelection, "Multiple");
        std::vector<std::string> keys;
        for (int i = 0; i < 100000; ++i) keys.push_back("Nikon|D5300|" + std::to_string(i));
        gridtest::add_keys(b, tl::CAMERAFIELD_CameraKeys, keys);
      })));
  put("udp_090_spoofed", bytes_of(datagram(port, "127.0.0.3", "v4.26", "P2P")));
  put("udp_091_versionless", bytes_of(datagram(port, "127.0.0.9", nullptr, "P2P")));
  put("udp_092_other_major", bytes_of(datagram(port, "127.0.0.9", "v5.1", "P2P")));
  put("udp_093_slave", bytes_of(datagram(port, "127.0.0.9", "v4.26", "Slave")));

  tltest::log_capture log;
  const std::string script = std::string(TL_TEST_DATA_DIR) + "/hostile_peer.py";
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), p.c_str(), rows.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(until([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the script's status " << status;
  const char* lines[] = {
      "refused GRID NetworkPing Request from 127.0.0.9: it names the address 127.0.0.2",
      "transfer request for photo that is not downloaded",
      "is not tcp://127.0.0.9:<port>",
      "that are no GRID message from: 127.0.0.9",
      "refused discovery datagram from 127.0.0.9: it names 127.0.0.3",
      "(incompatible version unknown)",
      "ignoring 5 GRID node at: tcp://127.0.0.9:",
  };
  for (const char* line : lines) EXPECT_TRUE(until([&] { return log.contains(line); })) << line;
  for (int i = 0; i < 100; ++i) step_all();
  EXPECT_EQ(tltest::read_file(sentinel), "keep me");
  EXPECT_FALSE(tl::filesys_exists(text(download + "/../../x")));
  EXPECT_EQ(gridtest::s(a.g->grid.options.camera.download_path), download);
  EXPECT_EQ(tl::array_size(a.g->grid.cameras), 0u) << "a peer's keys make no cameras";
  EXPECT_EQ(tl::grid_find_node(a.g->grid, text("127.0.0.3"), false), nullptr);
  tl::gridnode_t* rogue = tl::grid_find_node(a.g->grid, text("127.0.0.9"), false);
  ASSERT_NE(rogue, nullptr) << "the well-formed hello made its node";
  EXPECT_EQ(rogue->discovery_count, 0u) << "no datagram of 127.0.0.9 was taken";
}

// ---- [SECTION] A peer that answers its pings and nothing else -----------------------------------

namespace {

// 127.0.0.9, raw ZeroMQ in this process: it answers every NetworkPing at
// once, as a program whose network thread runs while the rest of it hangs
// would, keeps whatever else it is asked and answers none of it.
struct ping_only_peer_t {
  void* ctx = zmq_ctx_new();
  void* pull = nullptr;
  void* push = nullptr;
  int port = 0;
  uint32_t session = 7;
  uint32_t theirs = 0;  // the asker's session, from its pings
  uint32_t pings = 0;
  std::vector<message_t> requests;  // everything else, never answered
  explicit ping_only_peer_t(int p) : port(p) {
    int linger = 0;
    pull = zmq_socket(ctx, ZMQ_PULL);
    zmq_setsockopt(pull, ZMQ_LINGER, &linger, sizeof linger);
    EXPECT_EQ(zmq_bind(pull, ("tcp://127.0.0.9:" + std::to_string(port)).c_str()), 0);
    push = zmq_socket(ctx, ZMQ_PUSH);
    zmq_setsockopt(push, ZMQ_LINGER, &linger, sizeof linger);
    EXPECT_EQ(zmq_connect(push, ("tcp://127.0.0.9:0;127.0.0.2:" + std::to_string(port)).c_str()), 0);
  }
  ~ping_only_peer_t() {
    zmq_close(push);
    zmq_close(pull);
    zmq_ctx_term(ctx);
  }
  void send(message_t m) {
    m.get()->src_session = session;
    if (tl::msg_type(m.get()) != tl::MSGTYPE_Reply) m.get()->dst_session = theirs;
    EXPECT_GT(zmq_send(push, m.get(), tl::msg_num_bytes(m.get()), 0), 0);
  }
  void poll() {
    for (;;) {
      zmq_msg_t in;
      zmq_msg_init(&in);
      if (zmq_msg_recv(&in, pull, ZMQ_DONTWAIT) < 0) {
        zmq_msg_close(&in);
        return;
      }
      message_t m;
      m.words.assign(zmq_msg_size(&in) / 8 + 1, 0);
      std::memcpy(m.words.data(), zmq_msg_data(&in), zmq_msg_size(&in));
      const bool whole = tl::msg_interpret(m.get(), zmq_msg_size(&in)) && tl::msg_validate(m.get());
      zmq_msg_close(&in);
      if (!whole || tl::msg_type(m.get()) != tl::MSGTYPE_Request) continue;
      if (tl::msg_id(m.get()) != tl::GRIDMSG_NetworkPing) {
        requests.push_back(m);
        continue;
      }
      theirs = tl::msg_src_session(m.get());
      long long stamp = 0;
      tl::msgdata_get(m.data(), nullptr, tl::GRIDFIELD_NetworkTimestamp, stamp);
      message_t reply = from_rogue(tl::GRIDMSG_NetworkPing, tl::MSGTYPE_Reply, port, [&](tl::msgbuilder_t& b) {
        tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkTimestamp, stamp);
      });
      reply.get()->seq_num = tl::msg_seq_num(m.get());
      reply.get()->user_id = tl::msg_user_id(m.get());
      reply.get()->flags = tl::MSGFLAG_TransportLayer;
      reply.get()->dst_session = theirs;
      send(reply);
      pings += 1;
    }
  }
  size_t asked(uint16_t id) const {
    size_t n = 0;
    for (const message_t& m : requests) n += tl::msg_id(m.get()) == id ? 1 : 0;
    return n;
  }
};

}  // namespace

// The peer stays Ready, since it answers its pings; what it was asked ends at
// the node timeout all the same: the hub's Shoot is answered (false) and every
// transfer slot is free again, its partial file gone.
TEST_F(GridNetwork, RequestsToAPeerThatAnswersOnlyPingsEndAtTheNodeTimeout) {
  node_t& a = add("127.0.0.2", false, "Manual");
  const std::string here = tltest::make_temp_dir("ping_only_here");
  tl::grid_t& grid = a.g->grid;
  tl::string_set(grid.options.camera.download_path, text(here));
  grid.options.transfer_mode = tl::GRIDTRANSFERMODE_All;
  grid.options.max_transfers = 2;
  ping_only_peer_t peer(port);
  network_add_node(a.network, text("127.0.0.9"));
  auto steps = [&](const std::function<bool()>& done) {
    return until([&] {
      peer.poll();
      return done();
    });
  };
  auto rogue = [&] { return tl::grid_find_node(grid, text("127.0.0.9"), false); };
  ASSERT_TRUE(steps([&] { return rogue() && rogue()->status == tl::GRIDNODESTATUS_Ready && peer.theirs != 0; }));

  // Two clips of the peer's, streamed here: both slots run, each with its
  // temporary begun beside its name (the name waits for the whole clip).
  auto temps = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(here, ec))
      n += tl::filesys_is_temp_name(e.path().filename().c_str()) ? 1 : 0;
    return n;
  };
  for (int i = 0; i < 2; ++i) {
    const std::string name = "clip" + std::to_string(i) + ".mov";
    message_t m = from_rogue(tl::GRIDMSG_PhotoUpdated, tl::MSGTYPE_Event, port, [&](tl::msgbuilder_t& b) {
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoSelection, "Single");
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoKey, "key-" + name);
      gridtest::add_text(b, tl::GRIDFIELD_NodeKey, "127.0.0.9");
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoLocation, "Local Disk");
      gridtest::add_text(b, tl::CAMERAFIELD_PhotoComputedName, name);
      tl::msgbuilder_add(b, tl::CAMERAFIELD_PhotoFilesize, 5000ull);
      tl::msgbuilder_add(b, tl::CAMERAFIELD_PhotoIsImage, false);
    });
    peer.send(m);
  }
  auto running = [&] {
    int n = 0;
    for (const tl::gridphoto_t* p : grid.photos) n += p->transfer_status == tl::GRIDTRANSFERSTATUS_InProgress;
    return n;
  };
  ASSERT_TRUE(steps([&] { return running() == 2 && peer.asked(tl::GRIDMSG_TransferPhoto) == 2; }));
  EXPECT_FALSE(tl::filesys_exists(text(here + "/clip0.mov")));
  EXPECT_EQ(temps(), 2);

  // The hub's Shoot of all cameras goes to the local node, which answers, and to the peer.
  relay_t relay;
  ASSERT_TRUE(tl::msgnode_attach(relay.node, relay_t::handler, &relay));
  tl::gridnode_t* hub = tl::grid_find_node(grid, text("api"), true);
  tl::gridnode_set_private(*hub);
  tl::gridnode_set_relay(*hub);
  tl::gridnode_attach(*hub, text(""), tl::msgnode_id(relay.node), nullptr, nullptr, nullptr);
  message_t shoot = gridtest::build(tl::GRIDMSG_Shoot, tl::MSGTYPE_Request, [](tl::msgbuilder_t& m) {
    gridtest::add_text(m, tl::CAMERAFIELD_CameraSelection, "All");
  });
  ASSERT_TRUE(tl::msgnode_sendrequest(relay.node, tl::msgnode_id(grid.grid_msgnode), 31, shoot.get()));
  ASSERT_TRUE(steps([&] { return peer.asked(tl::GRIDMSG_Shoot) == 1; }));

  // The clock moves on 5 s at a time, each step until the peer answered a
  // ping of that time: the node never goes quiet for its timeout.
  tltest::log_capture log;
  const int64_t timeout = grid.options.camera.node_timeout;
  int64_t shift = 0;
  auto later = [&] {
    shift += 5;
    tl::time_set_test_offset(tl::time_compute_ticks(shift, tl::TIMEUNIT_Seconds), 0);
    const uint32_t before = peer.pings;
    return steps([&] { return peer.pings > before; });
  };
  while (shift + 5 < timeout) ASSERT_TRUE(later());
  for (int i = 0; i < 20; ++i) step_all();
  EXPECT_TRUE(relay.replies.empty()) << "nothing ends before the node timeout";
  EXPECT_EQ(running(), 2);
  while (shift <= timeout) ASSERT_TRUE(later());
  ASSERT_TRUE(steps([&] { return !relay.replies.empty() && running() == 0; }));
  for (int i = 0; i < 20; ++i) step_all();
  ASSERT_EQ(relay.replies.size(), 1u);
  EXPECT_TRUE(tl::msg_nack(relay.replies[0].get()));
  EXPECT_EQ(tl::msg_user_id(relay.replies[0].get()), 31u);
  EXPECT_TRUE(log.contains("GRID request Shoot"));
  EXPECT_TRUE(log.contains("not answered within " + std::to_string(timeout) + " s: nacked"));
  EXPECT_TRUE(log.contains("photo transfer stopped short, tried again in 1 s: clip0.mov"));
  EXPECT_FALSE(log.contains("disconnecting unresponsive node")) << "the peer answered every ping";
  EXPECT_EQ(rogue()->status, tl::GRIDNODESTATUS_Ready);
  EXPECT_TRUE(tl::array_is_empty(rogue()->outstanding));
  tl::gridtransfer_update_pending(grid);
  EXPECT_EQ(grid.status.transfers_active, 0u);
  // Back in the queue, to be asked again after a wait: the peer may yet serve them.
  for (const tl::gridphoto_t* p : grid.photos) EXPECT_EQ(p->transfer_status, tl::GRIDTRANSFERSTATUS_IsPending);
  EXPECT_EQ(rogue()->transfers_waiting, 2u);
  EXPECT_FALSE(tl::filesys_exists(text(here + "/clip0.mov"))) << "no partial file stays";
  EXPECT_FALSE(tl::filesys_exists(text(here + "/clip1.mov")));
  EXPECT_TRUE(until([&] { return temps() == 0; })) << "nor a temporary";
  tl::gridnode_detach(*hub);
}

// ---- [SECTION] Photo transfers over a link that stalls, crawls or restarts -----------------------

namespace {

// A clip `owner` saved in its download folder, streamed in many chunks to a
// computer that pulls every photo.
struct pulled_clip_t {
  std::string key = "key-clip.mov", name = "clip.mov", bytes, here;
  void make(node_t& owner, node_t& taker, size_t size) {
    bytes = std::string(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
    const std::string there = tltest::make_temp_dir("clip_there");
    here = tltest::make_temp_dir("clip_here");
    tltest::write_file(there + "/" + name, bytes);
    tl::grid_t& g = owner.g->grid;
    tl::string_set(g.options.camera.download_path, text(there));
    tl::gridphoto_t* p = tl::grid_find_photo(g, text(key), true);
    tl::gridnode_link_photo(*tl::grid_local_node(g), p);
    p->photo.location = tl::PHOTOLOCATION_LocalDisk;
    tl::string_set(p->photo.computed_name, text(name));
    tl::string_set(p->photo.name, text(name));
    tl::filename_set(p->photo.file, (there + "/" + name).c_str());
    tl::compute_photo_hash(p->photo.hash, p->photo.file);
    p->photo.file_size = size;
    p->photo.is_image = false;
    p->is_saved = true;
    tl::grid_t& t = taker.g->grid;
    tl::string_set(t.options.camera.download_path, text(here));
    t.options.transfer_mode = tl::GRIDTRANSFERMODE_All;
    t.options.transfer_size = 1000;
  }
  tl::gridphoto_t* at(node_t& taker) const { return tl::grid_find_photo(taker.g->grid, text(key), false); }
  bool arrived(node_t& taker) const {
    const tl::gridphoto_t* p = at(taker);
    return p && p->transfer_status == tl::GRIDTRANSFERSTATUS_Complete;
  }
  // Here whole, under its one name.
  void check(node_t& taker) const {
    EXPECT_EQ(tltest::read_file(here + "/" + name), bytes);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(here, ec)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{name}) << "once";
    EXPECT_TRUE(tl::array_is_empty(taker.g->grid.pending_transfers));
  }
};

}  // namespace

// The serving side stops answering in the middle of a clip, long past the
// node timeout, then answers again: the clip goes on from what arrived whole
// and arrives, once.
TEST_F(GridNetwork, AClipWhoseChunkNeverComesArrivesOnceTheOwnerAnswersAgain) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  pulled_clip_t clip;
  clip.make(b, a, 200000);
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return clip.at(a) && clip.at(a)->transfer_offset > 0; }));
  b.stepping = false;
  tltest::log_capture log;
  int64_t shift = 0;
  ASSERT_TRUE(tltest::eventually([&] {
    shift += a.g->grid.options.camera.node_timeout + 1;
    tl::time_set_test_offset(tl::time_compute_ticks(shift, tl::TIMEUNIT_Seconds), 0);
    step(a);
    return clip.at(a)->transfer_status == tl::GRIDTRANSFERSTATUS_IsPending &&
           peer(a, b)->status == tl::GRIDNODESTATUS_Disconnected;
  }));
  // What arrived whole before the cut is kept (none, or the first chunks).
  EXPECT_LT(clip.at(a)->transfer_offset, 200000u);
  EXPECT_TRUE(log.contains("disconnecting unresponsive node: tcp://127.0.0.3:"));
  EXPECT_EQ(peer(a, b)->transfers_waiting, 1u);
  EXPECT_TRUE(
      until([&] { return log.contains("1 photo(s) of 127.0.0.3 () wait to be transferred until it is back"); }));
  b.stepping = true;
  shift += 10;  // past the reconnection's 5 s and the retry's wait
  tl::time_set_test_offset(tl::time_compute_ticks(shift, tl::TIMEUNIT_Seconds), 0);
  // Saved here, not only whole: the queue lets it go once its file is written.
  ASSERT_TRUE(until([&] { return clip.arrived(a) && tl::array_is_empty(a.g->grid.pending_transfers); }));
  clip.check(a);
  EXPECT_EQ(peer(a, b)->transfers_waiting, 0u);
}

// The owner's process ends in the middle of a clip and starts again with its
// photos, while this computer has forgotten the transfer (as its own
// restart would): the owner's new session brings the clip here, once.
TEST_F(GridNetwork, APeerStartedAgainWithItsPhotosHasThemPulled) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  pulled_clip_t clip;
  clip.make(b, a, 200000);
  network_add_node(a.network, text("127.0.0.3"));
  ASSERT_TRUE(until([&] { return clip.at(a) && clip.at(a)->transfer_offset > 0; }));
  b.stepping = false;
  network_close(b.network);
  // What this computer's restart leaves: the record of the clip, no transfer.
  tl::gridtransfer_cancel_pending(a.g->grid);
  ASSERT_EQ(clip.at(a)->transfer_status, tl::GRIDTRANSFERSTATUS_None);
  clip.at(a)->transfer_cancelled = false;
  b.stepping = true;
  tltest::log_capture log;
  tl::time_set_test_offset(tl::time_compute_ticks(6, tl::TIMEUNIT_Seconds), 0);
  // Saved here, not only whole: the queue lets it go once its file is written.
  ASSERT_TRUE(until([&] { return clip.arrived(a) && tl::array_is_empty(a.g->grid.pending_transfers); }));
  EXPECT_TRUE(log.contains("established new node session"));
  clip.check(a);
}

// A slow serving side: its chunks come one after another, each a while after
// the last, and nothing else comes (no pings either way). Over several node
// timeouts neither side takes the other for silent: each chunk, and each
// request for one, is a word of the other's.
TEST_F(GridNetwork, APeerBusyWithAChunkStreamIsNotTakenForSilent) {
  node_t& a = add("127.0.0.2", false, "Manual");
  node_t& b = add("127.0.0.3", false, "Manual");
  pulled_clip_t clip;
  clip.make(b, a, 200000);
  network_add_node(a.network, text("127.0.0.3"));
  // Both Ready first: a word from a peer still Pending does not count as one.
  ASSERT_TRUE(until([&] { return clip.at(a) && clip.at(a)->transfer_offset > 0 && ready(a, b) && ready(b, a); }));
  tltest::log_capture log;
  const int64_t timeout = a.g->grid.options.camera.node_timeout;
  auto chunks_only = [](node_t& n) {
    network_update(n.network, 1);
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    tl::gridtransfer_update_pending(n.g->grid);
  };
  int64_t shift = 0;
  uint64_t seen = clip.at(a)->transfer_offset;
  uint32_t heard = peer(b, a)->bytes_received;
  ASSERT_TRUE(tltest::eventually([&] {
    chunks_only(a);
    chunks_only(b);
    // Time moves on only once each side has heard the other since it last
    // moved: on a loaded machine the chunks already sent keep coming while
    // the requests for the next ones are still on their way.
    if (clip.at(a)->transfer_offset != seen && peer(b, a)->bytes_received != heard) {
      seen = clip.at(a)->transfer_offset;
      heard = peer(b, a)->bytes_received;
      shift += timeout / 2 + 1;
      tl::time_set_test_offset(tl::time_compute_ticks(shift, tl::TIMEUNIT_Seconds), 0);
    }
    // Arrived, and the transfer let go of (a step after the last chunk).
    return clip.arrived(a) && tl::array_is_empty(a.g->grid.pending_transfers);
  }));
  EXPECT_GT(shift, 3 * timeout) << "the stream outlasted several node timeouts";
  EXPECT_FALSE(log.contains("disconnecting unresponsive node"));
  EXPECT_TRUE(ready(a, b) && ready(b, a));
  clip.check(a);
}

// ---- [SECTION] Address choice on this machine's own interfaces ----------------------------------

namespace {

bool has_usable_ipv4() {
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
    for (const QNetworkAddressEntry& e : i.addressEntries())
      if ((i.flags() & QNetworkInterface::IsUp) && !e.ip().isLoopback() &&
          e.ip().protocol() == QAbstractSocket::IPv4Protocol)
        return true;
  return false;
}

}  // namespace

TEST(NetworkAddressChoice, AbsentHardwareAddressBindsNothingAndAnAbsentAddressIsReplaced) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& g = net.add("127.0.0.2", 0);
  options_t options;
  options_init(options);
  options_reset(options);
  options.enableNetwork = true;
  options.networkPort = free_port();
  network_t network;
  network_init(network);
  network_bind(network, &g.grid, &options, nullptr);
  tl::string_set(options.networkMACAddress, "00:00:5E:00:53:FF");
  tl::string_set(options.networkAddress, "192.0.2.77");
  network_check_status(network);
  EXPECT_EQ(network_get_status(network), NETWORKSTATUS_Down) << "an absent interface binds nothing";
  if (has_usable_ipv4()) {
    tltest::log_capture log;
    tl::string_set(options.networkMACAddress, "");
    network_check_status(network);
    EXPECT_EQ(network_get_status(network), NETWORKSTATUS_Up);
    EXPECT_TRUE(log.contains("network interface is down: 192.0.2.77"));
    EXPECT_NE(gridtest::s(options.networkAddress), "192.0.2.77");
    EXPECT_EQ(gridtest::s(network_get_address(network)), gridtest::s(options.networkAddress));
    EXPECT_TRUE(log.contains("waiting for GRID client connection on: tcp://" + gridtest::s(options.networkAddress)));
  }
  network_close(network);
  network_term(network);
  options_term(options);
}
