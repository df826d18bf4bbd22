// Message helpers of the bus tests: messages a test owns, the reply a peer
// would send, builders in their lock cycle, and pumping until a condition.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tl/core/json.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/scoped.h"
#include "tl/core/thread.h"
#include "tltest.h"

namespace tltest {

// A message of its own, 8-aligned, that a test can send or keep (the bus
// stamps what it sends).
struct message_t {
  std::vector<uint64_t> words;
  tl::msg_t* get() { return reinterpret_cast<tl::msg_t*>(words.data()); }
};

// A header with no data: marker, size and id set, everything else zero.
message_t header_only(uint16_t id);
message_t copy_of(const tl::msg_t* msg);
// The reply header to a request: its id, sequence number and user, back to
// the session it came from.
message_t reply_to(const tl::msg_t* request, bool nack);

// Pumps the calling thread's channels until the condition holds; false when
// the bound passed first.
template <typename F>
bool pump_until(F condition, int seconds = WAIT_SECONDS) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    tl::msgchannel_pump(5, tl::TIMEUNIT_Milliseconds);
  }
  return true;
}

// The body of a worker that serves two nodes on its thread: attaches `second`,
// then `first` (the one its owner waits for), pumps until the end of
// messages, then detaches both.
void serve_two_nodes(tl::msgnode_t& first, tl::msghandler_t on_first, tl::msgnode_t& second, tl::msghandler_t on_second,
                     void* userctx);

// A worker thread and the node its owner ends it through.
struct worker_ref {
  tl::thread_t* thread;
  uint32_t node_id;
};
// Ends the workers: the end-of-messages marker to every node first, then
// each thread joined and released, in the order given.
void stop_workers(std::initializer_list<worker_ref> workers);

using msgbuilder_scope = tl::scoped<tl::msgbuilder_t, tl::msgbuilder_init, tl::msgbuilder_term>;

// A message builder in its lock cycle while it lives.
struct locked_msgbuilder : msgbuilder_scope {
  locked_msgbuilder();
  ~locked_msgbuilder();
};

// A JSON builder in its lock cycle while it lives.
struct locked_jsonbuilder : tl::jsonbuilder_scope {
  locked_jsonbuilder();
  ~locked_jsonbuilder();
  // The text written so far.
  std::string text() const;
};

// One message with a root Object begun: fill it through the builder, then
// root() ends it (once, setting msg) and bytes() gives it whole.
struct object_message : locked_msgbuilder {
  explicit object_message(uint16_t id = 1);
  const tl::msgdata_t* root();
  std::string bytes();

  tl::msg_t* msg = nullptr;
};

}  // namespace tltest
