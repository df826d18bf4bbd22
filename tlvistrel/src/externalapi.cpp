#include "externalapi.h"

#include <zmq.h>

#include <cstring>
#include <string>

#include "api.h"
#include "appcontext.h"
#include "options.h"
#include "tl/camera/gridfield.h"
#include "tl/core/log.h"
#include "zmqservice.h"

namespace {

int default_send(void* socket, const void* bytes, size_t n, int flags) {
  zmq_msg_t msg;
  if (zmq_msg_init_size(&msg, n) != 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to create External API message: %s",
                   zmq_strerror(zmq_errno()));
    return -1;
  }
  if (zmq_msg_size(&msg) < n) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to allocate External API message: %s",
                   zmq_strerror(zmq_errno()));
    zmq_msg_close(&msg);
    return -1;
  }
  if (n) std::memcpy(zmq_msg_data(&msg), bytes, n);
  const int rc = zmq_msg_send(&msg, socket, flags);
  if (rc < 0) zmq_msg_close(&msg);
  return rc;
}

bool send_text(externalapi_t& obj, void* socket, const tl::string_t& text) {
  const externalapi_sendfn_t send = obj.send_fn ? obj.send_fn : default_send;
  if (send(socket, tl::string_cstr(text), tl::string_length(text), ZMQ_DONTWAIT) >= 0) return true;
  tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to send External API message: %s",
                 zmq_strerror(zmq_errno()));
  return false;
}

// Requests beyond the cap are dropped inside ZeroMQ. Either socket warns
// when its endpoint lets other computers in.
bool configure(void* socket, const tl::string_t& endpoint, const zmqsocketdef_t& def) {
  if (def.type == ZMQ_REP) {
    const int64_t max_bytes = EXTERNALAPI_MAX_REQUEST_BYTES;
    if (zmq_setsockopt(socket, ZMQ_MAXMSGSIZE, &max_bytes, sizeof max_bytes) != 0)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to set message size socket option: %d %s",
                     zmq_errno(), zmq_strerror(zmq_errno()));
  }
  if (!externalapi_endpoint_is_loopback(endpoint))
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "External API %s endpoint is not a loopback address: every computer that reaches %s can drive "
                   "the whole GRID",
                   def.what, TL_LOG_TEXT(endpoint));
  return true;
}

const zmqsocketdef_t k_server = {"External API", "server", ZMQ_REP, true, configure, "req/rep server on:  "};
const zmqsocketdef_t k_publisher = {"External API", "publisher", ZMQ_PUB, true, configure, "event publisher on: "};

void close_sockets(externalapi_t& obj) {
  zmqservice_close_socket(obj.rep_socket, EXTERNALAPI_CLOSE_LINGER_MS);
  zmqservice_close_socket(obj.pub_socket, 0);
}

// A new server: what the hub still answers for the old one is dropped, and
// the gate opens at once.
void new_server(externalapi_t& obj) {
  ++obj.generation;
  obj.replies_sent = obj.requests_received;
}

void open_server(externalapi_t& obj) {
  zmqservice_close_socket(obj.rep_socket, EXTERNALAPI_CLOSE_LINGER_MS);
  new_server(obj);
  obj.rep_socket = zmqservice_make_socket(k_server, obj.server_endpoint);
  if (obj.rep_socket) obj.last_receive_error = 0;
}

void drain_parts(void* socket) {
  int more = 0;
  size_t size = sizeof more;
  while (zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size) == 0 && more) {
    zmq_msg_t part;
    zmq_msg_init(&part);
    const int rc = zmq_msg_recv(&part, socket, ZMQ_DONTWAIT);
    zmq_msg_close(&part);
    if (rc < 0) return;
    size = sizeof more;
  }
}

void reply_to(void* user, const tl::string_t& text, uint32_t generation) {
  externalapi_send_task_reply(*static_cast<externalapi_t*>(user), text, generation);
}

// Live view events only for a client that said it consumes them.
bool wants_event(void* user, uint16_t msg_id) {
  if (!externalapi_is_open(*static_cast<const externalapi_t*>(user))) return false;
  if (msg_id != tl::GRIDMSG_LiveviewUpdated) return true;
  appcontext_scope ctx;
  return appcontext_options(ctx)->apiLiveviewConsumer;
}

void publish(void* user, const tl::string_t& text) { externalapi_send_event(*static_cast<externalapi_t*>(user), text); }

}  // namespace

void externalapi_init(externalapi_t& obj) {
  obj.open = false;
  obj.enabled = false;
  tl::string_init(obj.server_endpoint);
  tl::string_init(obj.publisher_endpoint);
  tl::string_init(obj.request_text);
  obj.rep_socket = nullptr;
  obj.pub_socket = nullptr;
  obj.last_receive_error = 0;
  obj.requests_received = 0;
  obj.replies_sent = 0;
  obj.events_published = 0;
  obj.generation = 0;
  obj.sockets_remade = 0;
  obj.send_fn = nullptr;
}

void externalapi_term(externalapi_t& obj) {
  TL_ASSERT(!obj.open);
  TL_ASSERT(obj.rep_socket == nullptr && obj.pub_socket == nullptr);
  tl::string_term(obj.request_text);
  tl::string_term(obj.publisher_endpoint);
  tl::string_term(obj.server_endpoint);
}

bool externalapi_is_open(const externalapi_t& obj) { return obj.open; }

bool externalapi_is_serving(const externalapi_t& obj) {
  return obj.open && obj.rep_socket != nullptr && obj.pub_socket != nullptr;
}

void externalapi_close(externalapi_t& obj) {
  close_sockets(obj);
  if (obj.open) tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "closed External API");
  obj.open = false;
  tl::string_clear(obj.server_endpoint);
  tl::string_clear(obj.publisher_endpoint);
}

void externalapi_check_status(externalapi_t& obj) {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  const zmqswitch_t turned = zmqservice_follow_switch(obj.enabled, obj.open, options.enableAPI, "External API");
  if (turned == ZMQSWITCH_Off) externalapi_close(obj);
  if (turned == ZMQSWITCH_Opened) {
    obj.requests_received = 0;
    obj.replies_sent = 0;
    obj.events_published = 0;
    ++obj.generation;
    api_listen(*appcontext_api(ctx), APILISTENER_ExternalApi, apilistener_t{wants_event, publish, &obj});
  }
  if (!obj.open) return;
  if (zmqservice_endpoint_changed(obj.publisher_endpoint, options.apiPublisherEndpoint)) {
    zmqservice_close_socket(obj.pub_socket, 0);
    obj.pub_socket = zmqservice_make_socket(k_publisher, obj.publisher_endpoint);
  }
  if (zmqservice_endpoint_changed(obj.server_endpoint, options.apiServerEndpoint)) open_server(obj);
}

void externalapi_update(externalapi_t& obj) {
  for (;;) {
    if (!obj.open || !obj.rep_socket) return;
    tl::string_clear(obj.request_text);
    if (obj.replies_sent < obj.requests_received) return;
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    const int n = zmq_msg_recv(&msg, obj.rep_socket, ZMQ_DONTWAIT);
    if (n < 0) {
      const int error = zmq_errno();
      zmq_msg_close(&msg);
      zmqservice_receive_error(obj.last_receive_error, error, "network read error");
      return;
    }
    obj.last_receive_error = 0;
    ++obj.requests_received;
    const bool multipart = zmq_msg_more(&msg) != 0;
    if (!multipart && n > 0) tl::string_set(obj.request_text, static_cast<const char*>(zmq_msg_data(&msg)), size_t(n));
    zmq_msg_close(&msg);
    if (multipart) {
      // The reply may only go once every part is read.
      drain_parts(obj.rep_socket);
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "received multi-part External API request");
      externalapi_send_reply(obj, tl::get_empty_str());
      continue;
    }
    if (n == 0) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "received empty External API request");
      externalapi_send_reply(obj, tl::get_empty_str());
      continue;
    }
    appcontext_scope ctx;
    const apireplysink_t sink = {reply_to, obj.generation, &obj};
    if (!api_request(*appcontext_api(ctx), obj.request_text, sink, APICLIENT_ExternalApi))
      externalapi_send_reply(obj, tl::get_empty_str());
  }
}

void externalapi_send_reply(externalapi_t& obj, const tl::string_t& text) {
  if (!obj.rep_socket) return;
  const tl::string_t& reply = tl::string_is_empty(text) ? api_fallback_reply() : text;
  if (send_text(obj, obj.rep_socket, reply)) {
    ++obj.replies_sent;
    return;
  }
  // The socket takes no request until it answered this one.
  if (&reply != &api_fallback_reply() && send_text(obj, obj.rep_socket, api_fallback_reply())) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "sent the fallback External API reply in its place");
    ++obj.replies_sent;
    return;
  }
  tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "re-making External API req/rep server on:  %s",
                 TL_LOG_TEXT(obj.server_endpoint));
  ++obj.sockets_remade;
  open_server(obj);
}

void externalapi_send_task_reply(externalapi_t& obj, const tl::string_t& text, uint32_t generation) {
  if (generation != obj.generation) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "dropping External API reply to a request of an earlier server");
    return;
  }
  externalapi_send_reply(obj, text);
}

void externalapi_send_event(externalapi_t& obj, const tl::string_t& text) {
  if (!obj.pub_socket) return;
  if (send_text(obj, obj.pub_socket, text)) ++obj.events_published;
}

bool externalapi_endpoint_is_loopback(const tl::string_t& endpoint) {
  const char* s = tl::string_cstr(endpoint);
  if (std::strncmp(s, "ipc://", 6) == 0 || std::strncmp(s, "inproc://", 9) == 0) return true;
  if (std::strncmp(s, "tcp://", 6) != 0) return false;
  const char* host = s + 6;
  // A source address before ';' is not where clients come from.
  if (const char* semi = std::strchr(host, ';')) host = semi + 1;
  const char* colon = std::strrchr(host, ':');
  if (!colon) return false;
  std::string name(host, size_t(colon - host));
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return name == "localhost" || name == "::1" || name == "lo" || name.rfind("127.", 0) == 0;
}
