/*
 * Hands its callers one shared ZeroMQ context, made under a mutex. A failed creation leaves the
 * pointer null, so the next call tries again.
 */
#include "zmqcontext.h"

#include <zmq.h>

#include <cerrno>
#include <mutex>

#include "tl/core/log.h"

namespace {

std::mutex g_mutex;
void* g_context = nullptr;

}  // namespace

void* zmqcontext_get() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_context) {
    g_context = zmq_ctx_new();
    if (!g_context)
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to create ZeroMQ context: %s",
                     zmq_strerror(errno));
  }
  return g_context;
}

void zmqcontext_release() {
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Taken out under the lock but ended outside it, since zmq_ctx_term can block and would hold
    // up zmqcontext_get.
    context = g_context;
    g_context = nullptr;
  }
  if (!context) return;
  // EINTR: a signal came while lingering replies were still going out.
  while (zmq_ctx_term(context) != 0 && zmq_errno() == EINTR) {
  }
}
