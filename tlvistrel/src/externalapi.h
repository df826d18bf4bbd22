// The External API: JSON requests on a ZeroMQ REP socket, GRID events as
// JSON on a PUB socket (one text per message, no topic frame).
//
// One request is answered at a time: the next is read only once the reply
// to the last one went out. Every request gets exactly one reply, so the REP
// socket never wedges: a text the hub refuses, an empty message and a
// multi-part message get the fallback reply; a reply that cannot be sent is
// retried as the fallback, and when that fails too the socket is made anew
// with the counters levelled. Each server (each open, each new REP socket)
// has a generation; a reply the hub produces for an older one is dropped.
//
// Requests are capped at 1 MiB (larger ones drop the client's connection
// inside ZeroMQ). An endpoint that is not a loopback address is bound all
// the same, with a Warning: whoever reaches it drives the whole GRID.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

constexpr int64_t EXTERNALAPI_MAX_REQUEST_BYTES = 1 << 20;
// Replies still on their way when the program ends get this long.
constexpr int EXTERNALAPI_CLOSE_LINGER_MS = 250;

// Test seam: sends one message on a socket, as zmq_send does.
using externalapi_sendfn_t = int (*)(void* socket, const void* bytes, size_t n, int flags);

struct externalapi_t {
  bool open;
  bool enabled;
  tl::string_t server_endpoint;
  tl::string_t publisher_endpoint;
  tl::string_t request_text;
  void* rep_socket;
  void* pub_socket;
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
// The reply to the request being answered; empty sends the fallback.
void externalapi_send_reply(externalapi_t& obj, const tl::string_t& text);
// The same for a reply of the given generation; dropped when it is not the
// current one.
void externalapi_send_task_reply(externalapi_t& obj, const tl::string_t& text, uint32_t generation);
void externalapi_send_event(externalapi_t& obj, const tl::string_t& text);

// True for ipc:// and inproc:// endpoints and for tcp:// on a loopback host.
bool externalapi_endpoint_is_loopback(const tl::string_t& endpoint);
