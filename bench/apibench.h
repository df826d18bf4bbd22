// The program's hub and External API in a benchmark process, on the calling
// thread as the logic has them, with a ZeroMQ REQ client on ipc endpoints in
// the run's temporary folder.
#pragma once

#include <zmq.h>

#include <string>

#include "api.h"
#include "appcontext.h"
#include "externalapi.h"
#include "options.h"
#include "tl/core/log.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "zmqcontext.h"

namespace apibench {

struct client_t {
  void* zctx = nullptr;
  void* req = nullptr;
};

// Endpoints "ipc://<dir>/rep" and "ipc://<dir>/pub"; logging off.
inline void open(appcontext_t& ctx, const std::string& dir, client_t& client) {
  options_t& options = *appcontext_options(ctx);
  tl::string_set(options.apiServerEndpoint, ("ipc://" + dir + "/rep").c_str());
  tl::string_set(options.apiPublisherEndpoint, ("ipc://" + dir + "/pub").c_str());
  options.enableAPI = true;
  tl::grid_open(*appcontext_grid(ctx));
  api_open(*appcontext_api(ctx));
  externalapi_check_status(*appcontext_externalapi(ctx));
  client.zctx = zmq_ctx_new();
  client.req = zmq_socket(client.zctx, ZMQ_REQ);
  zmq_connect(client.req, ("ipc://" + dir + "/rep").c_str());
  for (unsigned m = 0; m < tl::LOG_NUM_MODULES; ++m) tl::log_enable_bits(0xFF, tl::logmodule_t(m), false);
}

// Closes the client's sockets (those in `extra` too) and then the program's side.
inline void close(appcontext_t& ctx, client_t& client, std::initializer_list<void*> extra = {}) {
  const int linger = 0;
  zmq_setsockopt(client.req, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(client.req);
  for (void* s : extra) {
    zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
    zmq_close(s);
  }
  zmq_ctx_term(client.zctx);
  api_close(*appcontext_api(ctx));
  externalapi_close(*appcontext_externalapi(ctx));
  tl::grid_close(*appcontext_grid(ctx));
  zmqcontext_release();
  appcontext_options(ctx)->enableAPI = false;
}

// One request until the client has its reply, pumping as the logic tick does.
inline int round_trip(appcontext_t& ctx, client_t& client, const char* request, size_t length) {
  externalapi_t& ext = *appcontext_externalapi(ctx);
  char reply[4096];
  zmq_send(client.req, request, length, 0);
  int n = -1;
  while (n < 0) {
    externalapi_update(ext);
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    n = zmq_recv(client.req, reply, sizeof reply, ZMQ_DONTWAIT);
  }
  return n;
}

}  // namespace apibench
