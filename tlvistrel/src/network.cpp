// The GRID network transport.
//
// [SECTION] Helpers
// [SECTION] Life and getters
// [SECTION] Status check
// [SECTION] Peers
// [SECTION] Receiving
// [SECTION] The discovery datagram
#include "network.h"

#include <arpa/inet.h>
#include <zmq.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include "appcontext.h"
#include "appenums.h"
#include "appinfo.h"
#include "options.h"
#include "tl/camera/gridfield.h"
#include "tl/core/channel.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgsocket.h"
#include "tl/core/productversion.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

// ---- [SECTION] Helpers --------------------------------------------------------------------------

namespace {

// The grid given to network_bind comes first; without one the application's grid is used.
tl::grid_t& grid_of(network_t& obj) {
  if (obj.grid) return *obj.grid;
  appcontext_scope ctx;
  return *appcontext_grid(ctx);
}

// Follows the same rule as grid_of, with a pointer of its own: grid and options can be bound
// separately.
options_t& options_of(network_t& obj) {
  if (obj.options) return *obj.options;
  appcontext_scope ctx;
  return *appcontext_options(ctx);
}

// Options given by network_bind only have their version counted up, which marks them as changed.
// The application's own go through options_commit together with the grid.
void commit_options(network_t& obj) {
  options_t& options = options_of(obj);
  if (obj.options) {
    tl::version_incr(options.version);
    return;
  }
  options_commit(options, grid_of(obj));
}

// Why a message or datagram was refused: each kind has its own minute per source.
enum refusal_t : int {
  // The numbers become part of the key in refusal_due, so two reasons must not share one.
  REFUSAL_NotMessage = 1,
  REFUSAL_Corrupt,
  REFUSAL_NoAddress,
  REFUSAL_Address,
  REFUSAL_Endpoint,
  REFUSAL_Rogue,
  REFUSAL_Version,
  REFUSAL_Major,
  // Datagrams keep their own minute.
  REFUSAL_DatagramAddress,
  REFUSAL_DatagramEndpoint,
  REFUSAL_DatagramNoAddress,
};

bool refusal_due(network_t& obj, const char* source, refusal_t why) {
  char key[sizeof(networkrefusal_t::source)];
  std::snprintf(key, sizeof key, "%s#%d", source ? source : "?", int(why));
  return network_refusal_due(obj, key);
}

// A dotted IPv4 address in its one canonical form ("127.0.0.2", not "127.000.0.2").
bool is_ipv4(const char* text) {
  in_addr a;
  // Addresses are compared as text throughout, with node keys and with the sender's address, so
  // one host must have only one accepted spelling.
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  char back[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, back, sizeof back) && std::strcmp(back, text) == 0;
}

bool is_test_address(const tl::string_t& address) {
  if (!is_ipv4(tl::string_cstr(address))) return false;
  in_addr a;
  inet_pton(AF_INET, tl::string_cstr(address), &a);
  const uint32_t host = ntohl(a.s_addr);
  return (host >> 24) == 127 && (host & 0xff) >= 2;
}

// out must be a different string from address, since it is cleared before address is read.
void make_endpoint(tl::string_t& out, const tl::string_t& address, int port) {
  tl::string_set(out, "");
  tl::string_appendf(out, "tcp://%s:%d", tl::string_cstr(address), port);
}

// Without this, messages that cannot be delivered would keep zmq_ctx_term in network_term waiting
// for a peer that may be gone.
void set_linger(void* socket) {
  int linger = 0;
  if (zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger) != 0)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "failed to set linger socket option: %d %s",
                   zmq_errno(), zmq_strerror(zmq_errno()));
}

// One message is one GRID message: nothing larger can be taken.
void set_maxmsgsize(void* socket) {
  // The option takes a 64-bit signed value. ZeroMQ disconnects a peer that sends more than this,
  // so an oversized message does not reach network_parse_msg.
  int64_t max = int64_t(tl::MAX_MESSAGE_BYTES);
  if (zmq_setsockopt(socket, ZMQ_MAXMSGSIZE, &max, sizeof max) != 0)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "failed to set message size socket option: %d %s",
                   zmq_errno(), zmq_strerror(zmq_errno()));
}

void dump_of(const tl::msg_t* msg, tl::string_t& out) {
  tl::string_set(out, "");
  tl::msg_to_str(msg, out);
}

// Log text for a message id that may come from another machine: an id without a name prints as "?"
// instead of nothing.
const char* msg_name(const tl::msg_t* msg) {
  const tl::string_t& name = tl::gridmsg_to_str(tl::gridmsg_t(tl::msg_id(msg)));
  return tl::string_is_empty(name) ? "?" : tl::string_cstr(name);
}

const char* type_name(const tl::msg_t* msg) {
  const tl::string_t& name = tl::msgtype_to_str(tl::msg_type(msg));
  return tl::string_is_empty(name) ? "?" : tl::string_cstr(name);
}

}  // namespace

// Allows one log line per key and minute. A key logged at 10000 ms is refused at 69999 and due
// again at 70000. Refused calls do not move the time, so a steady flood still gives a line each
// minute. The table is fixed in size: when it is full, the key logged longest ago gives up its
// slot and would be logged at once if it came back.
bool network_refusal_due(network_t& obj, const char* source) {
  const int64_t now = tl::time_compute_units(tl::time_counter(), tl::TIMEUNIT_Milliseconds);
  networkrefusal_t* oldest = &obj.refusals[0];
  for (networkrefusal_t& r : obj.refusals) {
    if (r.source[0] != '\0' && std::strcmp(r.source, source) == 0) {
      if (now - r.logged_ms < 60000) return false;
      r.logged_ms = now;
      return true;
    }
    // The search runs on after a free slot is found, because the key itself may still follow. Free
    // slots hold time 0 from network_init, so they are preferred to used ones.
    if (r.source[0] == '\0' || r.logged_ms < oldest->logged_ms) oldest = &r;
  }
  std::snprintf(oldest->source, sizeof oldest->source, "%s", source);
  oldest->logged_ms = now;
  return true;
}

bool network_endpoint_is_exact(const tl::string_t& address, const tl::string_t& endpoint) {
  const char* a = tl::string_cstr(address);
  if (!is_ipv4(a)) return false;
  const char* e = tl::string_cstr(endpoint);
  const size_t n = std::strlen(a);
  if (std::strncmp(e, "tcp://", 6) != 0 || std::strncmp(e + 6, a, n) != 0 || e[6 + n] != ':') return false;
  // A port of 1 to 65535 as written, without leading zeros.
  const char* p = e + 7 + n;
  uint64_t port = 0;
  // Refusing a leading 0 rules out port 0 as well as spellings like 08080, so equal endpoints are
  // also equal as text.
  return *p != '0' && tl::decimal_to_uint64(p, std::strlen(p), port) && port <= 65535;
}

// ---- [SECTION] Life and getters -----------------------------------------------------------------

void network_init(network_t& obj) {
  // Must come before the init calls below, which it would otherwise undo. It leaves the sockets
  // and bound pointers null, the refusal table empty and the counters at 0.
  std::memset(static_cast<void*>(&obj), 0, sizeof obj);
  obj.status = NETWORKSTATUS_Down;
  obj.iface = 0;
  // No port option in the valid range equals -1, so network_check_status sees a difference until
  // something is bound.
  obj.port = -1;
  tl::string_init(obj.address);
  tl::string_init(obj.endpoint);
  tl::string_init(obj.mac);
  tl::stringarray_init(obj.ips);
  tl::timer_init(obj.check_timer);
  tl::config_init(obj.test_address);
  tl::config_register(obj.test_address, tl::string_make("tlvistrel.network_test_address"), tl::string_make(""));
  // A null context is tolerated: bind_pull then leaves the status at Error and connect_node gives
  // up, so no socket is opened.
  obj.zmq = zmq_ctx_new();
  if (!obj.zmq)
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to open network: %s", zmq_strerror(zmq_errno()));
}

void network_term(network_t& obj) {
  // The context cannot end while one of its sockets is open, so the receiving socket goes first.
  if (obj.pull) {
    zmq_close(obj.pull);
    obj.pull = nullptr;
  }
  // Terminating waits for every socket: with a peer's still open (its node
  // never detached) the context is left to the process's end instead.
  if (obj.zmq && obj.open_sockets == 0)
    zmq_ctx_term(obj.zmq);
  else if (obj.zmq)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "network closed with %u GRID node sockets open",
                   unsigned(obj.open_sockets));
  obj.zmq = nullptr;
  tl::string_term(obj.address);
  tl::string_term(obj.endpoint);
  tl::string_term(obj.mac);
  tl::stringarray_term(obj.ips);
  tl::timer_term(obj.check_timer);
  tl::config_term(obj.test_address);
}

// Null for grid or options means the application's own. The test address is cut to its buffer and
// takes precedence over the registered setting; null counts as empty. All three are read again at
// each use, so they should be bound before the first update, and what the pointers name has to
// outlive obj.
void network_bind(network_t& obj, tl::grid_t* grid, options_t* options, const char* test_address) {
  obj.grid = grid;
  obj.options = options;
  std::snprintf(obj.own_test_address, sizeof obj.own_test_address, "%s", test_address ? test_address : "");
}

tl::grid_t& network_grid(network_t& obj) { return grid_of(obj); }
options_t& network_options(network_t& obj) { return options_of(obj); }

void* network_get_zeromq(const network_t& obj) { return obj.zmq; }
int32_t network_get_status(const network_t& obj) { return obj.status; }
int32_t network_get_port(const network_t& obj) { return obj.port; }
int32_t network_get_iface(const network_t& obj) { return obj.iface; }
// Returned by reference: the text changes with the next bind and is emptied by network_close, so a
// caller that keeps it needs a copy.
const tl::string_t& network_get_address(const network_t& obj) { return obj.address; }
const tl::string_t& network_get_endpoint(const network_t& obj) { return obj.endpoint; }
const tl::stringarray_t& network_get_ips(const network_t& obj) { return obj.ips; }

// Detaches the connected network nodes, then stops receiving. The ZeroMQ context stays, so a later
// status check can bind again; only network_term ends it.
void network_close(network_t& obj) {
  tl::grid_t& grid = grid_of(obj);
  for (uint64_t i = 0; i < tl::array_size(grid.nodes); ++i) {
    tl::gridnode_t* node = tl::array_get(grid.nodes, i);
    // A target of 0 means the node is not attached, so there is no connection to take down.
    if (node->is_network && node->target != 0) tl::grid_detach(node);
  }
  if (obj.pull) {
    zmq_close(obj.pull);
    obj.pull = nullptr;
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "closed endpoint for GRID client connections");
  }
  // With the status down and the address emptied, the next check does not take the old binding for
  // a current one.
  obj.status = NETWORKSTATUS_Down;
  obj.iface = 0;
  obj.port = -1;
  tl::string_set(obj.address, "");
  tl::string_set(obj.endpoint, "");
  tl::string_set(obj.mac, "");
}

// ---- [SECTION] Status check ---------------------------------------------------------------------

namespace {

// Tells whether the machine still has this IPv4 address. An empty address is false without a log
// line, since nothing has been configured yet; a missing one is logged as an interface that is
// down.
bool check_address(const tl::string_t& address) {
  if (tl::string_is_empty(address)) return false;
  const QString wanted = QString::fromUtf8(tl::string_cstr(address));
  for (const QHostAddress& a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && a.toString() == wanted) return true;
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "network interface is down: %s", tl::string_cstr(address));
  return false;
}

// Finds the interface that carries the address and gives its hardware address and index. Without a
// match both outputs are left as they were.
bool compute_mac(const tl::string_t& address, tl::string_t& mac, int32_t& iface) {
  const QString wanted = QString::fromUtf8(tl::string_cstr(address));
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    for (const QNetworkAddressEntry& e : i.addressEntries()) {
      if (e.ip().toString() != wanted) continue;
      tl::string_set(mac, i.hardwareAddress().toStdString());
      iface = i.index();
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "MAC address: %s (%s)", tl::string_cstr(mac),
                     tl::string_cstr(address));
      return true;
    }
  }
  return false;
}

// The address to bind: false when none is usable.
bool choose_address(network_t& obj, options_t& options, tl::string_t& chosen) {
  // obj.ips is rebuilt on each call and takes in the usable addresses, link-local ones too,
  // whichever is chosen in the end.
  tl::stringarray_clear(obj.ips);
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Network, "found %d network interfaces to check",
                 int(interfaces.size()));
  tl::string_scope first, linklocal, bymac;
  for (const QNetworkInterface& i : interfaces) {
    const std::string mac = i.hardwareAddress().toStdString();
    const std::string name = i.humanReadableName().toStdString();
    for (const QNetworkAddressEntry& e : i.addressEntries()) {
      const QHostAddress ip = e.ip();
      const std::string text = ip.toString().toStdString();
      if (ip.isLoopback() || ip.protocol() != QAbstractSocket::IPv4Protocol || text == "127.0.0.1") {
        tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Network, "ignoring host address (unusable): %s (%s, %s)",
                       text.c_str(), mac.c_str(), name.c_str());
        continue;
      }
      if (!(i.flags() & QNetworkInterface::IsUp)) {
        tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Network, "ignoring host address (down):     %s (%s, %s)",
                       text.c_str(), mac.c_str(), name.c_str());
        continue;
      }
      tl::stringarray_append(obj.ips, tl::string_make(text.c_str()));
      bool is_first = false, is_mac = false;
      // The upper 16 bits 0xA9FE are 169.254, the link-local range a machine gives itself when it
      // got no other address. Such an address is kept only as a last resort.
      if ((ip.toIPv4Address() >> 16) == 0xA9FE) {
        if (tl::string_is_empty(linklocal)) tl::string_set(linklocal, text);
      } else {
        if (tl::string_is_empty(first)) {
          tl::string_set(first, text);
          is_first = true;
        }
        // Takes the first address of the interface the user picked by its hardware address.
        // Link-local addresses do not get here, so an interface with nothing else counts as not
        // found.
        if (tl::string_is_empty(bymac) && tl::string_eq(options.networkMACAddress, mac.c_str())) {
          tl::string_set(bymac, text);
          is_mac = true;
        }
      }
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "checking host address (up):       %s (%s, %s)%s%s",
                     text.c_str(), mac.c_str(), name.c_str(), is_first ? "+" : "", is_mac ? "*" : "");
    }
  }
  // The order is the configured interface, then the first ordinary address, then a link-local one.
  // When a hardware address is configured but not found, nothing is chosen: the network waits for
  // that interface instead of moving to another.
  if (tl::string_not_empty(bymac)) {
    tl::string_set(chosen, bymac.get());
  } else if (tl::string_is_empty(options.networkMACAddress)) {
    if (tl::string_not_empty(first)) {
      tl::string_set(chosen, first.get());
    } else if (tl::string_not_empty(linklocal)) {
      tl::string_set(chosen, linklocal.get());
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                     "local IP address indicates possible problem with network connectivity: %s",
                     tl::string_cstr(chosen));
    }
  }
  return tl::string_not_empty(chosen);
}

// Opens the receiving socket on the address and port, replacing an earlier one. Address, port and
// endpoint are stored first, so they name what was tried even if the bind fails.
void bind_pull(network_t& obj, const tl::string_t& address, int port) {
  tl::grid_t& grid = grid_of(obj);
  obj.port = port;
  tl::string_set(obj.address, address);
  make_endpoint(obj.endpoint, address, port);
  // Stands until the bind has succeeded, so each early return below leaves an error. As the status
  // is then not Up, the next status check tries again.
  obj.status = NETWORKSTATUS_Error;
  // Lets the first read error of the new socket be logged, even if the old one ended with the same
  // error.
  obj.last_error = 0;
  if (!obj.zmq) return;
  if (obj.pull) zmq_close(obj.pull);
  obj.pull = zmq_socket(obj.zmq, ZMQ_PULL);
  if (!obj.pull) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to open network router socket: %s - %s",
                   tl::string_cstr(obj.endpoint), zmq_strerror(zmq_errno()));
    return;
  }
  set_linger(obj.pull);
  set_maxmsgsize(obj.pull);
  if (zmq_bind(obj.pull, tl::string_cstr(obj.endpoint)) != 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to bind network router socket: %s - %s",
                   tl::string_cstr(obj.endpoint), zmq_strerror(zmq_errno()));
    zmq_close(obj.pull);
    // Set to null so that poll_router and network_close do not touch the closed socket.
    obj.pull = nullptr;
    return;
  }
  obj.status = NETWORKSTATUS_Up;
  compute_mac(obj.address, obj.mac, obj.iface);
  // The grid learns the address only now that peers can reach it there.
  tl::grid_set_local_address(grid, obj.address, obj.endpoint);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "waiting for GRID client connection on: %s",
                 tl::string_cstr(obj.endpoint));
}

}  // namespace

// Brings the binding in line with the options. It first follows the on/off switch, then keeps a
// binding whose address and port still fit, and otherwise picks an address and binds anew. Called
// again while nothing has changed, it only checks that the address still exists.
void network_check_status(network_t& obj) {
  options_t& options = options_of(obj);
  // obj.enabled remembers the switch as last seen, so that switching off closes the network once
  // and not at every check.
  if (uint8_t(options.enableNetwork) != obj.enabled) {
    obj.enabled = uint8_t(options.enableNetwork);
    if (!options.enableNetwork) network_close(obj);
  }
  if (!options.enableNetwork) return;
  tl::string_scope test;
  if (obj.own_test_address[0])
    tl::string_set(test, obj.own_test_address);
  else
    tl::string_set(test, tl::config_value(obj.test_address));
  // A setting that is not a loopback test address is ignored, and the ordinary choice of address
  // applies.
  const bool testing = is_test_address(test);
  const tl::string_t& wanted = testing ? test.get() : options.networkAddress;
  if (obj.status == NETWORKSTATUS_Up && obj.port == options.networkPort && tl::string_eq(obj.address, wanted)) {
    if (!testing && !check_address(obj.address)) {
      obj.enabled = 0;
      network_close(obj);
    }
    return;
  }
  if (testing) {
    // A test address is bound as it is, without a look at the interfaces and without touching
    // options.networkAddress.
    bind_pull(obj, test.get(), options.networkPort);
    return;
  }
  tl::string_scope chosen;
  if (!choose_address(obj, options, chosen)) return;
  // The configured address stays in use while the machine has it; otherwise the chosen one takes
  // its place in the options. The next check compares the bound address with that option, so the
  // two have to match or it would bind again each time.
  if (!check_address(options.networkAddress)) tl::string_set(options.networkAddress, chosen.get());
  tl::string_scope address;
  tl::string_set(address, options.networkAddress);
  bind_pull(obj, address, options.networkPort);
}

// Stores the address together with the hardware address of its interface, by which choose_address
// can find the interface later when its address has changed. An address this machine does not have
// is ignored. The socket itself moves at the next status check.
void network_set_address(network_t& obj, const tl::string_t& address) {
  tl::string_scope mac;
  int32_t iface = 0;
  if (!compute_mac(address, mac, iface)) return;
  options_t& options = options_of(obj);
  // Nothing to store, so the options are not marked as changed.
  if (tl::string_eq(options.networkAddress, address) && tl::string_eq(options.networkMACAddress, mac)) return;
  tl::string_set(options.networkAddress, address);
  tl::string_set(options.networkMACAddress, mac.get());
  commit_options(obj);
}

// The new port takes effect at the next status check, which finds it different from the bound one
// and binds again.
void network_set_port(network_t& obj, int port) {
  if (port == obj.port) return;
  options_of(obj).networkPort = port;
  commit_options(obj);
}

// ---- [SECTION] Peers ----------------------------------------------------------------------------

namespace {

// A node's connection: its PUSH socket, a second one for photo chunks, and
// the transport that counts it. Chunks of megabytes queue up on a slow link;
// on their own connection they do not hold back the pings, replies and
// notices behind them, which the peer's PULL socket takes from both
// connections in turn. The peer sees one sender either way.
struct peersocket_t {
  // Not null in a finished peer: connect_node gives up when this socket cannot be opened.
  void* push;
  void* bulk;  // null: chunks go with everything else
  // Its open_sockets counts peers, so a peer adds one whether or not it has the second socket.
  network_t* owner;
};

// Ends both sockets and frees the peer, so the caller must drop its pointer. The count has to go
// down here, because network_term ends the context only at zero.
void close_peer(peersocket_t* peer) {
  zmq_close(peer->push);
  if (peer->bulk) zmq_close(peer->bulk);
  peer->owner->open_sockets -= 1;
  delete peer;
}

// Photo chunks, the one kind of message that is large and many.
bool is_bulk(const tl::msg_t* msg) {
  // Both tests are needed: the request for a photo carries the same id but is small, and goes with
  // the other messages.
  return tl::msg_type(msg) == tl::MSGTYPE_Reply && tl::msg_id(msg) == tl::GRIDMSG_TransferPhoto;
}

// The callback that connect_node gives to grid_attach. With the socket set to null a second call
// does nothing, and network_node_send_msg refuses to send.
void network_node_disconnect(tl::gridnode_t& node) {
  if (!node.socket) return;
  if (node.log_connection_events)
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "disconnecting GRID node: %s (%s)",
                   TL_LOG_TEXT(node.endpoint), TL_LOG_TEXT(node.name));
  close_peer(static_cast<peersocket_t*>(node.socket));
  node.socket = nullptr;
}

// ZeroMQ lets go of a message sent by reference, on its own thread.
void release_block(void*, void* block) { tl::memory_decref(block); }

// Sends one message to a node without waiting and returns false if it did not go out; nothing is
// kept here for another try. userctx is the node.
bool network_node_send_msg(tl::msgsocket_t&, const tl::msg_t* msg, void* userctx) {
  tl::gridnode_t& node = *static_cast<tl::gridnode_t*>(userctx);
  if (!node.socket) return false;
  const tl::msgdata_t* data = tl::msg_data(msg);
  if (!data || !tl::msgdata_find(data, nullptr, tl::GRIDFIELD_NetworkAddress) ||
      !tl::msgdata_find(data, nullptr, tl::GRIDFIELD_NetworkEndpoint)) {
    tl::string_scope dump;
    dump_of(msg, dump);
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "outgoing message does not contain node address:\n%s",
                   TL_LOG_TEXT(dump.get()));
  }
  const size_t n = tl::msg_num_bytes(msg);
  zmq_msg_t out;
  // A reply offered by reference (a photo chunk) goes out as it lies: ZeroMQ
  // holds its block until it has sent it. Anything else is copied, since the
  // session written below differs per peer.
  void* block = tl::msg_type(msg) == tl::MSGTYPE_Reply ? tl::msgsocket_shared_block(msg) : nullptr;
  if (block) {
    // The reference is taken before ZeroMQ gets the block, since it may release it from its own
    // thread at any time after the send. If ZeroMQ does not accept the block, the reference is
    // given back and the message is copied instead.
    tl::memory_incref(block);
    if (zmq_msg_init_data(&out, const_cast<tl::msg_t*>(msg), n, release_block, block) != 0) {
      tl::memory_decref(block);
      block = nullptr;
    }
  }
  if (!block) {
    if (zmq_msg_init_size(&out, n) != 0) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "failed to allocate network message: %s",
                     zmq_strerror(zmq_errno()));
      return false;
    }
    // A message is one contiguous piece of n bytes, header included, so a plain copy is complete.
    std::memcpy(zmq_msg_data(&out), msg, n);
  }
  // The peer's session is written into the copy only. A block sent by reference is a reply and
  // skips this, so shared bytes are not changed while others may read them. Replies keep the
  // session they were built with.
  if (tl::msg_type(msg) != tl::MSGTYPE_Reply) {
    const uint32_t session = node.peer_session;
    std::memcpy(static_cast<char*>(zmq_msg_data(&out)) + offsetof(tl::msg_t, dst_session), &session, sizeof session);
  }
  peersocket_t* peer = static_cast<peersocket_t*>(node.socket);
  // Until the chunks' own connection is up, they go with the rest.
  // (A send that fails leaves the message as it was.)
  int sent = peer->bulk && is_bulk(msg) ? zmq_msg_send(&out, peer->bulk, ZMQ_DONTWAIT) : -1;
  // Also the way for ordinary messages, for which sent is still -1. A chunk that its own
  // connection would not take gets a second chance here.
  if (sent < 0) sent = zmq_msg_send(&out, peer->push, ZMQ_DONTWAIT);
  if (sent < 0) {
    // The error is read before zmq_msg_close, which could change it. Closing also gives back the
    // reference to a shared block through release_block.
    const int e = zmq_errno();
    zmq_msg_close(&out);
    // EAGAIN means that the queue is full or no connection is up yet. That is ordinary for a slow
    // or absent peer and is left to the caller.
    if (e != EAGAIN)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "failed to send network message to: %s (%s) - %d %s",
                     TL_LOG_TEXT(node.endpoint), TL_LOG_TEXT(node.name), e, zmq_strerror(e));
    return false;
  }
  // The counter stops at its maximum instead of wrapping: at 4294967290, sending 10 more bytes
  // gives 4294967295.
  node.bytes_sent = node.bytes_sent > UINT32_MAX - n ? UINT32_MAX : node.bytes_sent + uint32_t(n);
  // The dump is built only when trace logging is on, as turning a whole message into text is
  // costly.
  if (!(tl::msg_flags(msg) & tl::MSGFLAG_TransportLayer) &&
      tl::log_is_enabled(tl::LOGLEVEL_Trace, tl::LOGMODULE_Network)) {
    tl::string_scope dump;
    dump_of(msg, dump);
    tl::log_writef(tl::LOGLEVEL_Trace, tl::LOGMODULE_Network, "sent network message to: %s (%s)\n%s",
                   TL_LOG_TEXT(node.endpoint), TL_LOG_TEXT(node.name), TL_LOG_TEXT(dump.get()));
  }
  return true;
}

// The endpoint is part of the test, so a peer that comes back on another port counts as not
// connected and gets a new connection.
bool is_connected_with(const tl::gridnode_t& node, const tl::string_t& endpoint) {
  return node.socket != nullptr && node.target != 0 && tl::string_eq(node.endpoint, endpoint);
}

// A PUSH socket connected to the peer's endpoint, or null.
void* open_push(network_t& obj, const tl::string_t& endpoint) {
  void* push = zmq_socket(obj.zmq, ZMQ_PUSH);
  if (!push) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to open network dealer socket: %s - %s",
                   TL_LOG_TEXT(endpoint), zmq_strerror(zmq_errno()));
    return nullptr;
  }
  set_linger(push);
  set_maxmsgsize(push);
  // Queues messages only on completed connections. Otherwise they would pile up for a peer that
  // does not answer, and the send could not tell that no one is there.
  int immediate = 1;
  if (zmq_setsockopt(push, ZMQ_IMMEDIATE, &immediate, sizeof immediate) != 0)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "failed to set immediate socket option: %d %s",
                   zmq_errno(), zmq_strerror(zmq_errno()));
  // From our bound address, so that the peer sees the address we name.
  tl::string_scope route;
  tl::string_appendf(route, "tcp://%s:0;%s", tl::string_cstr(obj.address), tl::string_cstr(endpoint) + 6);
  // The connection is made in the background: success here does not mean that the peer was
  // reached.
  if (zmq_connect(push, tl::string_cstr(route)) != 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to connect network dealer socket: %s - %s",
                   TL_LOG_TEXT(endpoint), zmq_strerror(zmq_errno()));
    zmq_close(push);
    return nullptr;
  }
  return push;
}

// True when a new connection was made.
bool connect_node(network_t& obj, tl::gridnode_t* node, const tl::string_t& endpoint) {
  // Replaces a connection to another endpoint, opens the sockets, settles the session and attaches
  // the node to the grid. False also covers a node that is already connected there, so callers
  // that need to tell the two apart test is_connected_with first.
  tl::grid_t& grid = grid_of(obj);
  if (!node || node == grid.local_node) return false;
  // Another node holds our own address as its key, as can happen after our address changed. It is
  // removed, so the caller must not use the node after this returns false.
  if (tl::string_eq(node->key, obj.address)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "GRID node clashes with local address: %s",
                   TL_LOG_TEXT(node->key));
    tl::grid_remove(node);
    return false;
  }
  if (is_connected_with(*node, endpoint)) return false;
  if (node->target != 0) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "removing stale GRID node endpoint: %s",
                   TL_LOG_TEXT(endpoint));
    // Detaching first closes the old sockets through the disconnect callback; the new peer would
    // otherwise overwrite the only pointer to them.
    tl::grid_detach(node);
  }
  if (!obj.zmq) return false;
  void* push = open_push(obj, endpoint);
  if (!push) return false;
  // May be null. The node then works with one connection, and chunks go with the rest.
  void* bulk = open_push(obj, endpoint);
  // Sessions count attaches from a start of this process's own, so that a
  // peer that restarts (and counts from its start again) is seen to.
  if (obj.pinned_session != 0) {
    node->msgsocket.session = obj.pinned_session - 1;  // the attach counts it up
  } else if (node->msgsocket.session == 0) {
    std::random_device random;
    // Gives 1 to 0x40000000: not 0, which stands for no session, and with ample room for the
    // attaches to count up. A node that already has a session keeps counting from it.
    node->msgsocket.session = uint32_t(random() % 0x40000000u) + 1;
  }
  if (node->log_connection_events)
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "added new GRID node endpoint: %s", TL_LOG_TEXT(endpoint));
  peersocket_t* peer = new (std::nothrow) peersocket_t{push, bulk, &obj};
  if (!peer) {
    zmq_close(push);
    if (bulk) zmq_close(bulk);
    return false;
  }
  // Counted before the attach, because close_peer counts down again whichever way the peer ends.
  obj.open_sockets += 1;
  tl::string_scope copy;
  tl::string_set(copy, endpoint);
  tl::grid_attach(node, copy, 0, network_node_send_msg, network_node_disconnect, peer);
  if (node->target == 0) {
    // The attach failed after storing the socket; nothing will detach it.
    if (node->socket == peer) node->socket = nullptr;
    // Cleared so that a later detach cannot run the disconnect callback for the peer freed here.
    node->on_detach = nullptr;
    close_peer(peer);
    return false;
  }
  return true;
}

}  // namespace

// Lets callers check an address before network_add_node, which takes only canonical IPv4 text.
bool network_is_node_address(const char* text) { return text && is_ipv4(text); }

void network_add_node(network_t& obj, const tl::string_t& address) {
  if (tl::string_eq(address, obj.address)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                   "manually added GRID node clashes with local address: %s", TL_LOG_TEXT(address));
    return;
  }
  // Node keys are addresses: a name or anything else would never match a sender.
  if (!is_ipv4(tl::string_cstr(address))) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "manually added GRID node is no IPv4 address: %s",
                   TL_LOG_TEXT(address));
    return;
  }
  tl::grid_t& grid = grid_of(obj);
  // The true asks for the node to be made if the grid does not know the address yet. No connection
  // is opened here; that is left to keep_peers in a later update.
  tl::gridnode_t* node = tl::grid_find_node(grid, address, true);
  if (!node || node == grid.local_node) return;
  tl::grid_set_manual(node);
  // A node that was removed earlier stays out of use until it is reattached, so adding it by hand
  // brings it back through a selection of just this node.
  if (node->status == tl::GRIDNODESTATUS_Removed) {
    tl::gridnodeselection_t sel;
    tl::gridnodeselection_init(sel);
    sel.mode = tl::GRIDNODESELECTIONMODE_Single;
    sel.node = node;
    tl::grid_reattach(grid, sel);
    tl::gridnodeselection_term(sel);
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "manually added GRID node: %s", TL_LOG_TEXT(address));
}

// ---- [SECTION] Receiving ------------------------------------------------------------------------

void network_parse_msg(network_t& obj, void* bytes, size_t length, const char* source) {
  // Checks a received message in stages: form, whole content, sender, mode, connection and
  // session. Only one that passes them all is handed to the grid; the others end here, and
  // refusals are counted and logged at most once a minute per source and reason. The bytes must be
  // writable and aligned for the header, which is read and changed in place.
  tl::grid_t& grid = grid_of(obj);
  // The placeholder is no IPv4 address, so a message without a known sender cannot pass the
  // address and endpoint checks below.
  if (!source || !*source) source = "unknown";
  tl::msg_t* msg = tl::msg_interpret(bytes, length);
  if (!msg) {
    obj.refused += 1;
    if (refusal_due(obj, source, REFUSAL_NotMessage))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "dropped %zu bytes that are no GRID message from: %s",
                     length, source);
    return;
  }
  // These ids come from the sender's process and mean nothing in this one, so they are wiped
  // before anything reads them.
  msg->src_id = 0;
  msg->dst_id = 0;
  tl::string_scope src;
  tl::string_set(src, source);
  // Nothing of a message is read before the whole of it holds together.
  if (!tl::msg_validate(msg)) {
    obj.refused += 1;
    if (refusal_due(obj, source, REFUSAL_Corrupt))
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "corrupt data detected from node: %s", source);
    tl::gridnode_t* node = tl::grid_find_node(grid, src, false);
    // A known node that sends damaged data loses its connection. The local node is left alone,
    // even if the source carries its address.
    if (node && node != grid.local_node && node->is_network && node->target != 0) tl::grid_detach(node);
    return;
  }
  const bool transport = (tl::msg_flags(msg) & tl::MSGFLAG_TransportLayer) != 0;
  if (!transport) {
    if (tl::msg_type(msg) == tl::MSGTYPE_Request)
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "network request: %s", msg_name(msg));
    if (tl::log_is_enabled(tl::LOGLEVEL_Trace, tl::LOGMODULE_Network)) {
      tl::string_scope dump;
      dump_of(msg, dump);
      tl::log_writef(tl::LOGLEVEL_Trace, tl::LOGMODULE_Network, "received network message:\n%s",
                     TL_LOG_TEXT(dump.get()));
    }
  }
  const tl::msgdata_t* data = tl::msg_data(msg);
  tl::string_scope address, endpoint, modetext;
  if (!data || tl::msgdata_type(data) != tl::MSGDATATYPE_Object ||
      !tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkAddress, address) ||
      !tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkEndpoint, endpoint)) {
    obj.refused += 1;
    if (refusal_due(obj, source, REFUSAL_NoAddress)) {
      tl::string_scope dump;
      dump_of(msg, dump);
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                     "incoming message does not contain node address (from %s):\n%s", source, TL_LOG_TEXT(dump.get()));
    }
    return;
  }
  // The sender is who the connection says, and we connect only back to it.
  if (tl::string_ne(address, src)) {
    obj.refused += 1;
    if (refusal_due(obj, source, REFUSAL_Address))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "refused GRID %s %s from %s: it names the address %s",
                     msg_name(msg), type_name(msg), source, TL_LOG_TEXT(address.get()));
    return;
  }
  if (!network_endpoint_is_exact(address, endpoint)) {
    obj.refused += 1;
    if (refusal_due(obj, source, REFUSAL_Endpoint))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                     "refused GRID %s %s from %s: its endpoint %s is not tcp://%s:<port>", msg_name(msg),
                     type_name(msg), source, TL_LOG_TEXT(endpoint.get()), source);
    return;
  }
  tl::gridnetworkmode_t mode = tl::GRIDNETWORKMODE_Unknown;
  if (tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkMode, modetext))
    mode = tl::gridnetworkmode_from_str(modetext);
  // An unknown sender gets a node only if its mode is allowed on this grid. A known node is found
  // either way, and its mode is tested again below.
  tl::gridnode_t* node = tl::grid_find_node(grid, address, tl::grid_allow_node(grid, mode));
  if (!node) return;
  // A message need not name a mode; then the one already known for the node decides.
  if (mode == tl::GRIDNETWORKMODE_Unknown) mode = node->network_mode;
  if (!tl::grid_allow_node(grid, mode)) return;
  // A first message opens the connection back to its sender. Without one no reply could go out, so
  // the message is dropped if that fails.
  if (node != grid.local_node && !is_connected_with(*node, endpoint) && !connect_node(obj, node, endpoint)) return;
  // The sender uses our own address, and its messages must not be handled as ours.
  if (node == grid.local_node) {
    obj.refused += 1;
    if (refusal_due(obj, source, REFUSAL_Rogue))
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "ignoring rogue %s %s from %s (%s %s)", msg_name(msg),
                     type_name(msg), TL_LOG_TEXT(address.get()), TL_LOG_TEXT(endpoint.get()),
                     tl::string_cstr(tl::gridnetworkmode_to_str(mode)));
    return;
  }
  // Read only after connect_node, since a new attach changes the session.
  const uint32_t socket_session = tl::msgsocket_session(node->msgsocket);
  // A peer that names none of our sessions from a session of its own we have
  // not seen has started over toward us (a restarted process draws a new
  // one): what it still owed us will never come. From the session we know it
  // has only not learned ours yet (its messages sent before the handshake
  // completed arrive after our side did): stale, and nothing more.
  if (node->peer_session != 0 && tl::msg_dst_session(msg) == 0 && tl::msg_src_session(msg) != node->peer_session) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "node started a new session: %s (%s)",
                   TL_LOG_TEXT(node->endpoint), TL_LOG_TEXT(node->name));
    // What was pending and the linked cameras belong to the ended session. With peer_session at 0,
    // the next message that names our session can establish the new one.
    tl::grid_discard_pending(node);
    tl::grid_unlink_cameras(node);
    node->peer_session = 0;
  }
  // Say our session is 7 and the peer's is 40. Its first messages name session 0 and establish
  // nothing. Once it has learned 7, a message from 40 to 7 arrives, peer_session becomes 40, and
  // messages we send carry 40 as their target. Later ones from 40 change nothing.
  if (tl::msg_dst_session(msg) == socket_session && tl::msg_src_session(msg) != node->peer_session) {
    tl::grid_discard_pending(node);
    tl::grid_unlink_cameras(node);
    node->peer_session = tl::msg_src_session(msg);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "established new node session: %u -> %u, %s (%s)",
                   unsigned(node->peer_session), unsigned(socket_session), TL_LOG_TEXT(node->endpoint),
                   TL_LOG_TEXT(node->name));
  }
  // Pings pass whatever session they name, because a peer that has not learned ours could not
  // reach us otherwise. Replies to pings have to fit the session like other messages.
  const bool ping = tl::msg_id(msg) == tl::GRIDMSG_NetworkPing && tl::msg_type(msg) != tl::MSGTYPE_Reply;
  if (!ping && tl::msg_dst_session(msg) != socket_session) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                   "ignoring stale %s %s for session: %u -> %u (expected %u -> %u), %s (%s)", msg_name(msg),
                   type_name(msg), unsigned(tl::msg_src_session(msg)), unsigned(tl::msg_dst_session(msg)),
                   unsigned(node->peer_session), unsigned(socket_session), TL_LOG_TEXT(node->endpoint),
                   TL_LOG_TEXT(node->name));
    return;
  }
  tl::msgsocket_inject(node->msgsocket, tl::msgnode_id(grid.grid_msgnode), msg);
}

namespace {

// False when nothing was there to take.
bool receive_one(network_t& obj) {
  // Takes one message off the socket and handles it before returning. True means that a message
  // was taken, even if it was refused or could not be copied, so the caller goes on reading.
  zmq_msg_t in;
  zmq_msg_init(&in);
  if (zmq_msg_recv(&in, obj.pull, ZMQ_DONTWAIT) < 0) {
    const int e = zmq_errno();
    zmq_msg_close(&in);
    // An empty queue is no error, and an error that repeats is logged once. An empty read in
    // between is stored too, so the same error is logged again after it.
    if (e != 0 && e != EBADF && e != EAGAIN && e != obj.last_error)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "network read error: %s", zmq_strerror(e));
    obj.last_error = e;
    return false;
  }
  // ZeroMQ gives the sender's address as seen by the connection, not as the message claims it. The
  // text belongs to the message, which is why that is closed only after parsing.
  const char* source = zmq_msg_gets(&in, "Peer-Address");
  void* bytes = zmq_msg_data(&in);
  const size_t n = zmq_msg_size(&in);
  // For a message already at a multiple of 8 the copy is saved, which matters for large ones.
  if (reinterpret_cast<uintptr_t>(bytes) % alignof(uint64_t) == 0) {
    network_parse_msg(obj, bytes, n, source);
  } else {
    // Small messages sit inside ZeroMQ's own record at any address; the
    // header is read in place, so they are handled as an aligned copy.
    std::unique_ptr<uint64_t[]> copy(new (std::nothrow) uint64_t[n / 8 + 1]);
    if (copy) {
      std::memcpy(copy.get(), bytes, n);
      network_parse_msg(obj, copy.get(), n, source);
    }
  }
  zmq_msg_close(&in);
  return true;
}

// Handles waiting messages up to a fixed number per step. With a budget above 0 it also waits for
// more until the time is used up; with 0 it takes what is there and returns. The time is checked
// after each message, so one is handled even if the budget has just run out.
void poll_router(network_t& obj, int64_t budget_ms) {
  tl::timer_t budget;
  tl::timer_init(budget);
  if (budget_ms > 0) tl::timer_start(budget, budget_ms, tl::TIMEUNIT_Milliseconds);
  uint32_t handled = 0;
  // The socket is tested each time, since handling a message may have closed the network.
  while (obj.pull && handled < NETWORK_MAX_MESSAGES_PER_STEP) {
    if (receive_one(obj)) {
      handled += 1;
      if (budget_ms > 0 && !tl::timer_is_running(budget)) break;
      continue;
    }
    const int64_t left = budget_ms > 0 ? tl::timer_remaining(budget, tl::TIMEUNIT_Milliseconds) : 0;
    // A negative timeout would make zmq_poll wait without end, so the loop stops here first.
    if (left <= 0) break;
    zmq_pollitem_t item{obj.pull, 0, ZMQ_POLLIN, 0};
    if (zmq_poll(&item, 1, long(left)) <= 0) break;
  }
  tl::timer_term(budget);
}

// Connects nodes that the grid wants attached and detaches those that stopped answering. One node
// gets one of the two in a pass.
void keep_peers(network_t& obj) {
  tl::grid_t& grid = grid_of(obj);
  for (uint64_t i = 0; i < tl::array_size(grid.nodes); ++i) {
    tl::gridnode_t* node = tl::array_get(grid.nodes, i);
    if (tl::grid_needs_reattach(node)) {
      // Nothing is known of where the node listens, so it is assumed to use the same port as we
      // do.
      if (tl::string_is_empty(node->endpoint)) make_endpoint(node->endpoint, node->key, obj.port);
      if (node->log_connection_events)
        tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "reconnecting node: %s (%s)",
                       TL_LOG_TEXT(node->endpoint), TL_LOG_TEXT(node->name));
      // Only to the one endpoint a key may have.
      if (!network_endpoint_is_exact(node->key, node->endpoint)) make_endpoint(node->endpoint, node->key, obj.port);
      // A copy, since connect_node detaches and attaches the very node that holds the original.
      tl::string_scope endpoint;
      tl::string_set(endpoint, node->endpoint);
      connect_node(obj, node, endpoint);
    } else if (tl::grid_is_unresponsive(node)) {
      if (node->log_connection_events)
        tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network, "disconnecting unresponsive node: %s (%s)",
                       TL_LOG_TEXT(node->endpoint), TL_LOG_TEXT(node->name));
      // Only the connection ends here; whether the node is tried again is for grid_needs_reattach
      // to say in a later pass.
      tl::grid_detach(node);
    }
  }
}

}  // namespace

// One step of the network, to be called regularly. The first call checks the status at once, as
// the timer is not yet running; after that a check follows every 5 seconds or so, which is also
// how soon changed options and lost interfaces are noticed.
void network_update(network_t& obj, int64_t budget_ms) {
  if (!tl::timer_is_running(obj.check_timer)) {
    network_check_status(obj);
    tl::timer_start(obj.check_timer, 5, tl::TIMEUNIT_Seconds);
  }
  if (obj.status != NETWORKSTATUS_Up) return;
  // Messages are handled before keep_peers looks for silent nodes, so a node whose sign of life
  // was already waiting is not dropped for silence.
  poll_router(obj, budget_ms);
  keep_peers(obj);
}

// ---- [SECTION] The discovery datagram -----------------------------------------------------------

tl::msg_t* network_build_discovery(network_t& obj, tl::msgbuilder_t& b) {
  // Announces our address, endpoint, version and mode, the fields that network_parse_discovery
  // reads at the other end. The steps stop at the first failure and null is returned. The message
  // is built in b, which has to be kept until it is sent.
  options_t& options = options_of(obj);
  const tl::string_t& mode = tl::gridnetworkmode_to_str(tl::gridnetworkmode_t(options.networkMode));
  tl::msg_t* out = nullptr;
  const bool ok = tl::msgbuilder_begin(b, tl::GRIDMSG_NetworkDiscovery, tl::MSGDATATYPE_Object) &&
                  tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkTimestamp, static_cast<long long>(tl::time_usec())) &&
                  tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkAddress, obj.address) &&
                  tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkEndpoint, obj.endpoint) &&
                  tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkVersion, tl::get_app_version()) &&
                  tl::msgbuilder_add(b, tl::GRIDFIELD_NetworkMode, mode) && tl::msgbuilder_end(b, &out);
  return ok ? out : nullptr;
}

void network_parse_discovery(network_t& obj, const tl::msg_t* msg, const tl::string_t& source) {
  // Without a bound address there is nothing to connect from, so datagrams are ignored until the
  // network is up.
  if (obj.status != NETWORKSTATUS_Up || !msg || tl::msg_id(msg) != tl::GRIDMSG_NetworkDiscovery) return;
  tl::grid_t& grid = grid_of(obj);
  const char* src = tl::string_cstr(source);
  const tl::msgdata_t* data = tl::msg_data(msg);
  tl::string_scope address, endpoint, version, modetext;
  if (!data || tl::msgdata_type(data) != tl::MSGDATATYPE_Object ||
      !tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkAddress, address) ||
      !tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkEndpoint, endpoint)) {
    obj.refused += 1;
    if (refusal_due(obj, src, REFUSAL_DatagramNoAddress))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                     "discovery datagram from %s does not contain node address", src);
    return;
  }
  // The same rule as for messages: the datagram must name the address it came from and an endpoint
  // on that address, or anyone could make us connect to a third machine.
  if (tl::string_ne(address, source) || !network_endpoint_is_exact(address, endpoint)) {
    obj.refused += 1;
    if (refusal_due(obj, src, tl::string_ne(address, source) ? REFUSAL_DatagramAddress : REFUSAL_DatagramEndpoint))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                     "refused discovery datagram from %s: it names %s at %s", src, TL_LOG_TEXT(address.get()),
                     TL_LOG_TEXT(endpoint.get()));
    return;
  }
  // A datagram without a version still goes through the check below, and the log has a word to
  // show for it.
  if (!tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkVersion, version)) tl::string_set(version, "unknown");
  tl::productversion_t theirs, ours;
  tl::productversion_init(theirs);
  tl::productversion_init(ours);
  const bool parsed = tl::productversion_parse(theirs, version);
  tl::productversion_parse(ours, tl::get_app_version());
  // Only the major number has to match: 4.1 and 4.3 may work together, 4.3 and 5.0 may not.
  if (!parsed || theirs.major != ours.major) {
    obj.refused += 1;
    if (refusal_due(obj, src, parsed ? REFUSAL_Major : REFUSAL_Version))
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "ignoring %d GRID node at: %s (incompatible version %s)",
                     int(theirs.major), TL_LOG_TEXT(endpoint.get()), TL_LOG_TEXT(version.get()));
    return;
  }
  tl::gridnetworkmode_t mode = tl::GRIDNETWORKMODE_Unknown;
  if (tl::msgdata_getref(data, nullptr, tl::GRIDFIELD_NetworkMode, modetext)) {
    mode = tl::gridnetworkmode_from_str(modetext);
    // A node of another mode is ordinary on a shared network, so it is passed over without being
    // counted as refused.
    if (!tl::grid_allow_node(grid, mode)) return;
  }
  tl::gridnode_t* node = tl::grid_find_node(grid, address, true);
  if (!node) return;
  if (mode == tl::GRIDNETWORKMODE_Unknown) mode = node->network_mode;
  node->discovery_count += 1;
  // Announcements repeat, so the discovery and a version difference are logged for the first one
  // only.
  if (node->discovery_count == 1) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "discovered GRID node at: %s (version %s)",
                   TL_LOG_TEXT(endpoint.get()), TL_LOG_TEXT(version.get()));
    // A different version with the same major number is reported, but the node is still connected.
    if (tl::string_ne(version, tl::get_app_version()) && tl::productversion_ne(theirs, ours))
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "GRID node version mismatch for: %s - %s (expected %s)",
                     TL_LOG_TEXT(endpoint.get()), TL_LOG_TEXT(version.get()), TL_LOG_TEXT(tl::get_app_version()));
  }
  // Our own datagram may come back to us, hence the test for the local node. The mode is tested
  // again because a datagram without one takes the node's known mode. A node already connected at
  // this endpoint is left as it is.
  if (tl::grid_allow_node(grid, mode) && node != grid.local_node && !is_connected_with(*node, endpoint))
    connect_node(obj, node, endpoint);
}
