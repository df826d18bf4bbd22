// Per-thread message state: this thread's channel and loopbacks and its nodes.
#pragma once

namespace tl {

struct msgtls_t {
  void* state;  // owned by the message bus
};

void msgtls_init(msgtls_t& m);
void msgtls_term(msgtls_t& m);

}  // namespace tl
