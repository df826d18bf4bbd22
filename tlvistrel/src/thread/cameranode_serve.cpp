// The camera thread's work until the camera server serves the node: every
// request is refused, so nothing waits on it.
#include "thread/workers.h"
#include "tl/core/time.h"

namespace {

const tl::string_t k_node_name = TL_STATIC_STRING("cameraserver");

void refuse(tl::msgnode_t& node, const tl::msg_t* msg, void*) {
  if (tl::msg_type(msg) == tl::MSGTYPE_Request) tl::msgnode_sendnack(node, msg, nullptr);
}

}  // namespace

void cameranode_serve(tl::msgnode_t& node) {
  tl::msgchannel_setname(tl::msgnode_id(node), k_node_name);
  tl::msgnode_attach(node, refuse, nullptr);
  while (!tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
  tl::msgnode_detach(node);
}
