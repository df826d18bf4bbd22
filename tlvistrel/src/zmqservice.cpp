/*
 * Carries out the switching, socket making and error logging for services that keep their own
 * state: the flags, endpoint, socket and last error are passed in by reference and updated here.
 * Sockets come from the shared context, so they must be closed before zmqcontext_release can
 * finish.
 */
#include "zmqservice.h"

#include <zmq.h>

#include <cerrno>

#include "tl/core/log.h"
#include "zmqcontext.h"

zmqswitch_t zmqservice_follow_switch(bool& enabled, bool& open, bool option, const char* name) {
  if (option == enabled) return ZMQSWITCH_Kept;
  // Recorded before the context is tried, so after a failure the next call sees no change and
  // neither retries nor logs again.
  enabled = option;
  if (!option) return ZMQSWITCH_Off;
  if (!zmqcontext_get()) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to open %s", name);
    return ZMQSWITCH_Kept;
  }
  open = true;
  return ZMQSWITCH_Opened;
}

bool zmqservice_endpoint_changed(tl::string_t& endpoint, const tl::string_t& option) {
  if (tl::string_eq(endpoint, option)) return false;
  // Taken before any socket exists, so an endpoint that fails to bind is not tried again on the
  // next call.
  tl::string_set(endpoint, option);
  return true;
}

void* zmqservice_make_socket(const zmqsocketdef_t& def, const tl::string_t& endpoint) {
  void* context = zmqcontext_get();
  void* socket = context ? zmq_socket(context, def.type) : nullptr;
  if (!socket) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to open %s %s socket: %s", def.service, def.what,
                   zmq_strerror(zmq_errno()));
    return nullptr;
  }
  const int linger = 0;
  if (zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger) != 0)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to set linger socket option: %d %s", zmq_errno(),
                   zmq_strerror(zmq_errno()));
  // A refusal must close the socket here, as the caller gets only null and an open socket would
  // block the context's end.
  if (def.configure && !def.configure(socket, endpoint, def)) {
    zmq_close(socket);
    return nullptr;
  }
  const int rc =
      def.bind ? zmq_bind(socket, tl::string_cstr(endpoint)) : zmq_connect(socket, tl::string_cstr(endpoint));
  if (rc != 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to %s %s %s socket: %s",
                   def.bind ? "bind" : "connect", def.service, def.what, zmq_strerror(zmq_errno()));
    zmq_close(socket);
    return nullptr;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "opened %s %s%s", def.service, def.opened_as,
                 TL_LOG_TEXT(endpoint));
  return socket;
}

void zmqservice_close_socket(void*& socket, int linger_ms) {
  if (!socket) return;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger_ms, sizeof linger_ms);
  zmq_close(socket);
  socket = nullptr;
}

void zmqservice_receive_error(uint32_t& last, int error, const char* what) {
  if (error != 0 && error != EBADF && error != EAGAIN && uint32_t(error) != last)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "%s: %s", what, zmq_strerror(error));
  // Stored for EAGAIN, EBADF and 0 too: ETERM twice in a row logs once, but ETERM, EAGAIN, ETERM
  // logs twice.
  last = uint32_t(error);
}
