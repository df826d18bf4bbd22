// The GRID network transport: GRID messages between computers over ZeroMQ.
//
// One PULL socket bound on this computer's chosen IPv4 address and the port
// networkPort takes every peer's messages; one PUSH socket per peer, held in
// the peer's GRID node, carries ours to it. The PUSH connects from our bound
// address, so a peer sees the same source address that our messages name.
//
// Whatever arrives is outside input. A step handles a bounded number of
// messages; each is interpreted and validated before any field is read, and
// its NetworkAddress must be the connection's real source address and its
// NetworkEndpoint exactly "tcp://<that address>:<port>". A refused message
// creates, connects and delivers nothing; it is logged with its real source
// at most once a minute per source. Messages above MAX_MESSAGE_BYTES are
// dropped by ZeroMQ itself.
//
// Test setting (never in the options file): tlvistrel.network_test_address,
// when it holds a loopback address 127.0.0.x with x >= 2, is bound in place
// of the interface scan, so that several nodes share one machine.
//
// Main thread only. The ZeroMQ context is the process's one context, shared
// with the External API and the Lightroom link.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/config.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/string.h"
#include "tl/core/time.h"

namespace tl {
struct grid_t;
struct gridnode_t;
}  // namespace tl
struct options_t;

// Sources whose refusals were logged in the last minute.
constexpr uint32_t NETWORK_REFUSAL_SOURCES = 64;
// Messages one step handles at most, whatever its budget.
constexpr uint32_t NETWORK_MAX_MESSAGES_PER_STEP = 256;

struct networkrefusal_t {
  char source[48];
  int64_t logged_ms;  // tick clock, milliseconds
};

struct network_t {
  int32_t status;  // networkstatus_t
  uint8_t enabled;
  int last_error;
  void* zmq;   // the process's ZeroMQ context
  void* pull;  // the bound PULL socket, or null
  int32_t iface;
  int32_t port;
  tl::string_t address;
  tl::string_t endpoint;
  tl::string_t mac;
  tl::stringarray_t ips;
  tl::timer_t check_timer;
  tl::config_t test_address;
  networkrefusal_t refusals[NETWORK_REFUSAL_SOURCES];
  uint64_t refused;       // messages and datagrams refused, for tests and figures
  uint32_t open_sockets;  // peers' PUSH sockets
  // The services used; null means the application context's.
  tl::grid_t* grid;
  options_t* options;
  char own_test_address[16];  // this record's test address, before the setting
  // Fuzzing seam: not 0, the session of every peer socket's attach (each
  // would count up from a random start), so that an input can name it.
  uint32_t pinned_session;
};

void network_init(network_t& obj);
void network_term(network_t& obj);
// Points the transport at a grid and options other than the application
// context's, and at its own test address (several transports in one process).
void network_bind(network_t& obj, tl::grid_t* grid, options_t* options, const char* test_address);
// The grid and options the transport serves.
tl::grid_t& network_grid(network_t& obj);
options_t& network_options(network_t& obj);
void network_check_status(network_t& obj);
void network_update(network_t& obj, int64_t budget_ms);
void network_close(network_t& obj);

void* network_get_zeromq(const network_t& obj);
// networkstatus_t
int32_t network_get_status(const network_t& obj);
int32_t network_get_port(const network_t& obj);
int32_t network_get_iface(const network_t& obj);
const tl::string_t& network_get_address(const network_t& obj);
const tl::string_t& network_get_endpoint(const network_t& obj);
const tl::stringarray_t& network_get_ips(const network_t& obj);

void network_set_address(network_t& obj, const tl::string_t& address);
void network_set_port(network_t& obj, int port);
// Adds a peer by hand; the next step connects it.
void network_add_node(network_t& obj, const tl::string_t& address);
// Whether a peer can be added by this text: a dotted IPv4 address in its one
// canonical form ("127.0.0.2", not "127.000.0.2"), as node keys are.
bool network_is_node_address(const char* text);

// The discovery datagram, built in a builder the caller holds locked.
tl::msg_t* network_build_discovery(network_t& obj, tl::msgbuilder_t& b);
// One received datagram's message, already validated, from `source` (the
// datagram's real source address).
void network_parse_discovery(network_t& obj, const tl::msg_t* msg, const tl::string_t& source);
// One received message's bytes (writable: the ids are cleared in place) from
// the connection whose real source address is `source`.
void network_parse_msg(network_t& obj, void* bytes, size_t length, const char* source);

// True when `endpoint` is exactly "tcp://<address>:<port>" with `address` a
// dotted IPv4 address and port 1..65535.
bool network_endpoint_is_exact(const tl::string_t& address, const tl::string_t& endpoint);
// True at most once a minute per source; false when the line was logged lately.
bool network_refusal_due(network_t& obj, const char* source);
