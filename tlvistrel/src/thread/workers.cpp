// The worker loop shared by the image and barcode threads, and the camera
// thread's body.
#include "thread/workers.h"

#include <memory>

#include "tl/camera/cameraserver.h"
#include "tl/core/debug.h"
#include "tl/core/time.h"

namespace {

template <typename T, void (*Init)(T&), void (*Term)(T&)>
void serve(workerargs_t& args, tl::msghandler_t handler) {
  T server;
  Init(server);
  tl::msgnode_attach(*args.node, handler, &server);
  while (!tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
  Term(server);
  tl::msgnode_detach(*args.node);
}

}  // namespace

void barcodenode_thread(void* ctx) {
  if (!TL_ASSERT(ctx != nullptr)) return;
  workerargs_t& args = *static_cast<workerargs_t*>(ctx);
  if (!TL_ASSERT(args.node != nullptr)) return;
  serve<barcodeserver_t, barcodeserver_init, barcodeserver_term>(args, barcodeserver_handle);
}

void cameranode_thread(void* ctx) {
  if (!TL_ASSERT(ctx != nullptr)) return;
  workerargs_t& args = *static_cast<workerargs_t*>(ctx);
  if (!TL_ASSERT(args.node != nullptr)) return;
  // The server holds the transport manager and its worker pools: off the stack.
  auto server = std::make_unique<tl::cameraserver_t>();
  tl::cameraserver_init(*server);
  tl::cameraserver_run(*server, *args.node);
  tl::cameraserver_term(*server);
}
