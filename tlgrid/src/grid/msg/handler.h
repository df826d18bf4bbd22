// What every request handler of this folder shares: the answer once the
// handler's own hold is released, and the readers of the fields that
// requests carry. Internal to the handler files.
#pragma once

#include "tl/camera/cameraoptions.h"
#include "tl/core/log.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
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

// A peer's options (SetOptions, OptionsInfo) taken into this computer's;
// true when a value changed. A Master keeps its own session name when
// another Master's options come: each names its own photos, and a name
// taken here would be saved and sent on as this computer's.
inline bool take_options(grid_t& grid, const gridnode_t& node, const msgdata_t* data) {
  cameraoptions_t& own = grid.options.camera;
  const bool with_paths = !node.is_network;
  if (!node.is_network || grid.options.network_mode != GRIDNETWORKMODE_Master)
    return cameraoptions_scan(own, data, with_paths);
  cameraoptions_t taken;
  cameraoptions_init(taken);
  cameraoptions_set(taken, own);
  cameraoptions_scan(taken, data, with_paths);
  if (!string_eq(taken.session_name, own.session_name)) {
    log_writef(LOGLEVEL_Info, LOGMODULE_Network,
               "session name \"%s\" of %s not taken: this computer is a Master and keeps its own, \"%s\"",
               TL_LOG_TEXT(taken.session_name), TL_LOG_TEXT(node.key), TL_LOG_TEXT(own.session_name));
    string_set(taken.session_name, own.session_name);
  }
  // The rest as it came: scanned from the options as taken, so that only a
  // value that changed counts (two Masters never answer each other in a loop).
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msg_t* msg = nullptr;
  const bool built = msgbuilder_begin(b, GRIDMSG_SetOptions, MSGDATATYPE_Object) &&
                     cameraoptions_add(taken, b, with_paths) && msgbuilder_end(b, &msg) && msg;
  const bool changed = built && cameraoptions_scan(own, msg_data(msg), with_paths);
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  cameraoptions_term(taken);
  return changed;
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
