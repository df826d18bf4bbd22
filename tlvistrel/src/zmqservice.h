// What the main thread's ZeroMQ services (the External API, the Lightroom
// link) share: an option switches each one on and off, each of its sockets
// is made anew when the option that holds its endpoint changes, and a
// receive error is logged once until another one comes. What a socket
// carries, the counters and the replies stay with the service.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

// What following the switch option did.
enum zmqswitch_t : uint8_t {
  ZMQSWITCH_Kept,    // the option is as it was
  ZMQSWITCH_Opened,  // switched on and now open: the service starts its counters afresh
  ZMQSWITCH_Off,     // switched off: the service closes
};

// Follows the switch option of the service `name`. Opening needs the ZeroMQ
// context; without one the service stays closed with an Error line until the
// option is switched off and on again.
zmqswitch_t zmqservice_follow_switch(bool& enabled, bool& open, bool option, const char* name);

// True when the endpoint option differs from `endpoint`, the one the socket
// was made for: the option is taken, and the caller makes the socket anew.
bool zmqservice_endpoint_changed(tl::string_t& endpoint, const tl::string_t& option);

// How one socket of a service is made.
struct zmqsocketdef_t {
  const char* service;  // "External API": begins the name in every line
  const char* what;     // "server", "publisher"
  int type;             // ZMQ_REP, ZMQ_PUB, ZMQ_STREAM
  bool bind;            // bound at the endpoint, else connected to it
  // Further options, set before the bind or connect; false gives the socket
  // up, its reason logged. Null for none.
  bool (*configure)(void* socket, const tl::string_t& endpoint, const zmqsocketdef_t& def);
  // The words between "opened <service> " and the endpoint in the Info line
  // once the socket is made: "req/rep server on:  ".
  const char* opened_as;
};

// A new socket at the endpoint with linger 0, or null with its Error line.
void* zmqservice_make_socket(const zmqsocketdef_t& def, const tl::string_t& endpoint);
// Closes the socket (null does nothing) after giving what it still has to
// send linger_ms, and forgets it.
void zmqservice_close_socket(void*& socket, int linger_ms);
// A Warning "<what>: <error>" for a receive error, once until another one
// comes; `last` keeps the one seen last. EAGAIN (nothing there) and EBADF
// (socket closed) are no errors.
void zmqservice_receive_error(uint32_t& last, int error, const char* what);
