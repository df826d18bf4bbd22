// What every request handler of this folder shares: the answer once the
// handler's own hold is released, and the readers of the fields that
// requests carry. Internal to the handler files.
#pragma once

#include "tl/core/msg.h"
#include "tl/core/task.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"

namespace tl {
namespace gridhandler {

// Clears the task's ok when the handler could not act, then releases the
// handler's hold and answers when nothing forwarded is still out.
inline void finish(grid_t& grid, task_t<msg_t>* task, bool acted) {
  if (!acted) task->ok = false;
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

// The request's data and its camera selection (no records made), read into
// the grid's scratch selection.
inline const msgdata_t* camera_selection(grid_t& grid, const msg_t* request) {
  const msgdata_t* data = msg_data(request);
  if (!data || !gridmsg_get_cameraselection(grid, data, grid.camera_selection, false)) return nullptr;
  return data;
}
inline const msgdata_t* photo_selection(grid_t& grid, const msg_t* request) {
  const msgdata_t* data = msg_data(request);
  if (!data || !gridmsg_get_photoselection(grid, data, grid.photo_selection, false)) return nullptr;
  return data;
}
inline const msgdata_t* node_selection(grid_t& grid, const msg_t* request) {
  const msgdata_t* data = msg_data(request);
  if (!data || !gridmsg_get_nodeselection(grid, data, grid.node_selection, false)) return nullptr;
  return data;
}

// A name field read as its enumeration: false when absent; `value` is the
// enumeration's Unknown for a name it does not hold.
template <typename E>
bool get_enum(const msgdata_t* data, uint16_t field, E (*from_str)(const string_t&), E& value) {
  string_t text;
  string_init(text);
  const bool present = msgdata_getref(data, nullptr, field, text);
  if (present) value = from_str(text);
  string_term(text);
  return present;
}

}  // namespace gridhandler
}  // namespace tl
