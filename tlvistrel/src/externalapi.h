// The External API: JSON requests on a ZeroMQ server socket, GRID events as
// JSON on a PUB socket (one text per message, no topic frame).
//
// The server is a ROUTER socket that speaks to REQ (and REP-style DEALER)
// clients exactly as a REP socket would: it keeps each request's envelope
// and answers under it. Unlike REP it answers out of order, so a request
// that waits for another computer (a Shoot) holds up only its own client;
// one client's requests are still taken one at a time, in order. So a
// question this computer answers alone waits only behind its own client's
// earlier requests, never behind another's. Every
// request gets exactly one reply: a text the hub refuses, an empty message
// and a multi-part body get the fallback reply; a reply that cannot be sent
// is retried as the fallback, and when that fails too the socket is made
// anew. Each server (each open, each new socket) has a generation: what the
// hub answers for a request of an older one is dropped.
//
// Requests are capped at 1 MiB (larger ones drop the client's connection
// inside ZeroMQ). An endpoint that is not a loopback address is bound all
// the same, with a Warning: whoever reaches it drives the whole GRID.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/string.h"

constexpr int64_t EXTERNALAPI_MAX_REQUEST_BYTES = 1 << 20;
// Requests taken that may wait for other computers; one past the cap, or
// past its client's share of it, gets a negative reply in its client's turn.
// A request this computer answers alone counts against neither.
constexpr uint64_t EXTERNALAPI_MAX_PENDING = 256;
constexpr uint64_t EXTERNALAPI_MAX_PENDING_PER_CLIENT = EXTERNALAPI_MAX_PENDING / 4;
// Requests held of any kind (refused ones wait for their turn as their
// reply alone); more wait in the socket.
constexpr uint64_t EXTERNALAPI_MAX_HELD = EXTERNALAPI_MAX_PENDING * 4;
// Replies still on their way when the program ends get this long.
constexpr int EXTERNALAPI_CLOSE_LINGER_MS = 250;

// Test seam: sends one message on a socket, as zmq_send does.
using externalapi_sendfn_t = int (*)(void* socket, const void* bytes, size_t n, int flags);

// A request taken: the envelope it came in (its frames, each a 32-bit
// length and the bytes; the first names the client), and, while an earlier
// request of the same client is answered, its text (a refused one's: its
// reply).
struct externalapirequest_t {
  uint32_t token;  // travels to the hub and back with the reply
  bool started;    // handed to the hub
  bool alone;      // answered by this computer alone
  bool refused;    // past the cap: the body is the reply
  tl::buffer_t envelope;
  tl::buffer_t body;
};

struct externalapi_t {
  bool open;
  bool enabled;
  tl::string_t server_endpoint;
  tl::string_t publisher_endpoint;
  tl::string_t request_text;
  void* server_socket;  // ROUTER
  void* pub_socket;
  tl::array_t<externalapirequest_t> pending;
  uint32_t next_token;
  uint32_t last_receive_error;
  uint32_t requests_received;
  uint32_t replies_sent;
  uint32_t events_published;
  uint32_t generation;
  uint32_t sockets_remade;  // after replies that could not be sent
  externalapi_sendfn_t send_fn;
};

void externalapi_init(externalapi_t& obj);
void externalapi_term(externalapi_t& obj);
bool externalapi_is_open(const externalapi_t& obj);
// Open with both sockets made and bound at their endpoints.
bool externalapi_is_serving(const externalapi_t& obj);
void externalapi_close(externalapi_t& obj);
void externalapi_check_status(externalapi_t& obj);
void externalapi_update(externalapi_t& obj);
// The reply to the request the hub was handed with `token`; empty sends the
// fallback. A token of an earlier server names nothing: dropped.
void externalapi_send_task_reply(externalapi_t& obj, const tl::string_t& text, uint32_t token);
void externalapi_send_event(externalapi_t& obj, const tl::string_t& text);

// True for ipc:// and inproc:// endpoints and for tcp:// on a loopback host.
bool externalapi_endpoint_is_loopback(const tl::string_t& endpoint);
