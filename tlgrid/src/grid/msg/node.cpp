// The node requests: renaming and removing computers, their network mode,
// and cleaning their folders.
#include "handler.h"
#include "tl/camera/gridfield.h"
#include "tl/core/log.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

namespace tl {

using gridhandler::finish;
using gridhandler::get_enum;
using gridhandler::node_selection;

namespace {

// Runs op on the scratch selection just read. Since op returns nothing, the reply tells only
// whether the selection could be read and whether forwarded requests succeeded.
void plain(grid_t& grid, const msg_t* request, task_t<msg_t>* task, void (*op)(grid_t&, const gridnodeselection_t&)) {
  const bool acted = node_selection(grid, request) != nullptr;
  if (acted) op(grid, grid.node_selection);
  finish(grid, task, acted);
}

}  // namespace

// This computer's name is its own option: a peer does not set it.
void gridmsg_handle_request_RenameNode(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = node_selection(grid, request);
  string_t name;
  string_init(name);
  bool acted = data && grid.node_selection.mode == GRIDNODESELECTIONMODE_Single && grid.node_selection.node &&
               msgdata_getref(data, nullptr, GRIDFIELD_NodeName, name);
  // The asker's own client is not a network node, so it may still rename this computer; a refused
  // peer gets a nack through finish.
  if (acted && node.is_network && grid.node_selection.node == grid.local_node) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID rename of this computer from %s to %s refused",
               TL_LOG_TEXT(node.key), TL_LOG_TEXT(name));
    acted = false;
  }
  if (acted) gridtask_rename_node(grid, grid.node_selection.node, name);
  string_term(name);
  finish(grid, task, acted);
}

void gridmsg_handle_request_RemoveNode(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_remove_node);
}

// The reply waits for this computer's files, which go on the file worker
// while the grid goes on.
void gridmsg_handle_request_CleanNode(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  if (!node_selection(grid, request)) return finish(grid, task, false);
  // A second hold, for the file work. Without it the finish at the end could answer before the
  // files are done; with nothing forwarded, the holds go from two to one there and to none in the
  // callback.
  task_incr(task);
  // The callback keeps the id and not the pointer, because the task may be gone by the time the
  // files are done.
  const uint32_t mapping = task->mapping;
  gridtask_clean_node(grid, grid.node_selection, [&grid, mapping](const gridclean_t& done) {
    task_t<msg_t>* held = tasktracker_find(grid.tasks, mapping);
    if (!held) return;
    finish(grid, held, !done.failed);
    // Comes after finish, which still uses the task.
    tasktracker_discard(grid.tasks, held);
  });
  // Here true means only that the cleaning was started; its result comes through the callback.
  finish(grid, task, true);
}

void gridmsg_handle_request_SetNetworkMode(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = node_selection(grid, request);
  gridnetworkmode_t mode = GRIDNETWORKMODE_Unknown;
  const bool acted = data && get_enum(data, GRIDFIELD_NodeNetworkMode, gridnetworkmode_from_str, mode);
  if (acted && gridnetworkmode_is_valid(mode)) gridtask_set_network_mode(grid, grid.node_selection, mode);
  finish(grid, task, acted);
}

}  // namespace tl
