// Any bytes as they reach the GRID transport from another computer: the
// first byte picks the path, the rest is what arrived. Even: a ZeroMQ
// message from 127.0.0.9 on the receive path (interpreted, validated, the
// sender checked against its connection, sessions, delivery to the grid
// with the program's handlers). Odd: a discovery datagram from 127.0.0.9
// (framed, validated, version and mode, the connect step). The transport is
// bound on 127.0.0.2; an assertion aborts the run. Every peer socket's
// session is pinned to FUZZ_SESSION (the program draws it at random), so a
// message that names it as its destination session passes the session
// check and reaches the grid.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "appenums.h"
#include "discovery.h"
#include "network.h"
#include "options.h"
#include "support.h"
#include "tl/core/msgframer.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridnode.h"

namespace {

// The seeds' destination session (seeds_gridnet.cpp).
constexpr uint32_t FUZZ_SESSION = 1000;

struct harness_t {
  tl::grid_t grid;
  options_t options;
  network_t network;
  tl::msgnode_t camera;
  tl::msgframer_t framer;
};
harness_t* h = nullptr;

void ack(tl::msgnode_t& node, const tl::msg_t* msg, void*) {
  if (tl::msg_type(msg) == tl::MSGTYPE_Request) tl::msgnode_sendack(node, msg, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  h = new harness_t;
  tl::grid_init(h->grid);
  tl::grid_open(h->grid);
  tl::msgnode_init(h->camera);
  tl::msgnode_attach(h->camera, ack, nullptr);
  options_init(h->options);
  options_reset(h->options);
  h->options.enableNetwork = true;
  h->options.networkPort = 47000 + int(getpid() % 1000);
  network_init(h->network);
  h->network.pinned_session = FUZZ_SESSION;
  network_bind(h->network, &h->grid, &h->options, "127.0.0.2");
  network_check_status(h->network);
  tl::gridnode_attach(*tl::grid_local_node(h->grid), h->grid.local_endpoint, tl::msgnode_id(h->camera), nullptr,
                      nullptr, nullptr);
  tl::msgframer_init(h->framer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  if ((data[0] & 1) == 0) {
    // The receive path writes the ids in place, into an aligned copy as the step makes.
    std::vector<uint64_t> copy(n / 8 + 1);
    std::memcpy(copy.data(), bytes, n);
    network_parse_msg(h->network, copy.data(), n, "127.0.0.9");
  } else {
    tl::string_scope source;
    tl::string_set(source, "127.0.0.9");
    discovery_parse_datagram(h->network, h->framer, bytes, n, source);
  }
  tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
  // What a peer made stays within the caps; the transport's own state is whole.
  if (tl::array_size(h->grid.nodes) > 300) __builtin_trap();
  if (network_get_status(h->network) != NETWORKSTATUS_Up) __builtin_trap();
  return 0;
}
