// One request built with the grid's message builder and handed on, shared by
// the request operations (gridtask.cpp) and the grid's file work
// (gridfilework.cpp).
#pragma once

#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"

namespace tl {

// Builds one request with `fill` and hands it to `send`; false when it could
// not be built.
template <typename F, typename S>
bool gridtask_build_request(grid_t& grid, gridmsg_t id, F fill, S send) {
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* msg = nullptr;
  const bool built = gridmsg_begin(grid, b, id) && fill(b) && gridmsg_end(grid, b, MSGTYPE_Request, &msg);
  if (built) send(msg);
  msgbuilder_unlock(b);
  return built;
}

}  // namespace tl
