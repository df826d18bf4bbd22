// The table of GRID message handlers: one entry per message id, and the
// handlers of the four data kinds. Each message's handlers live in the
// message's own file next to its builders; a message without an entry here is
// nacked as a request and ignored as an event or reply.
#include "tl/grid/gridmsg.h"

namespace tl {

namespace {

constexpr gridhandlers_t make_handlers() {
  gridhandlers_t table{};
  return table;
}

constexpr gridhandlers_t k_handlers = make_handlers();

}  // namespace

const gridhandlers_t& gridmsg_handlers() { return k_handlers; }

}  // namespace tl
