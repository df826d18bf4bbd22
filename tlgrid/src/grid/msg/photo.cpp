// The photo requests: renaming, downloading, shooting again, deleting,
// relinking and queueing for transfer to this computer.
#include "handler.h"
#include "tl/camera/camerafield.h"
#include "tl/grid/gridtask.h"

namespace tl {

using gridhandler::finish;
using gridhandler::photo_selection;

namespace {

void plain(grid_t& grid, const msg_t* request, task_t<msg_t>* task, void (*op)(grid_t&, const gridphotoselection_t&)) {
  const bool acted = photo_selection(grid, request) != nullptr;
  if (acted) op(grid, grid.photo_selection);
  finish(grid, task, acted);
}

}  // namespace

void gridmsg_handle_request_Download(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_download);
}
void gridmsg_handle_request_Reshoot(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_reshoot);
}
void gridmsg_handle_request_Delete(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  // A file left is named in the log; photos of a computer out of reach are
  // not deleted, and the reply says so.
  bool acted = photo_selection(grid, request) != nullptr;
  if (acted) acted = gridtask_delete(grid, grid.photo_selection).away == 0;
  finish(grid, task, acted);
}
void gridmsg_handle_request_Transfer(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  plain(grid, request, task, gridtask_transfer);
}

void gridmsg_handle_request_RenamePhoto(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = photo_selection(grid, request);
  string_t name;
  string_init(name);
  // The reply says whether it was done: a refused name or a file that could
  // not be moved is a nack, with nothing changed.
  const bool acted = data && grid.photo_selection.mode == PHOTOSELECTION_Single && grid.photo_selection.photo &&
                     msgdata_getref(data, nullptr, CAMERAFIELD_PhotoComputedName, name) &&
                     gridtask_rename_photo(grid, grid.photo_selection.photo, name);
  string_term(name);
  finish(grid, task, acted);
}

// The relink is built from this computer's record of the photo; the
// request's own photo fields are not read.
void gridmsg_handle_request_RelinkPhoto(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const bool acted = photo_selection(grid, request) && grid.photo_selection.mode == PHOTOSELECTION_Single &&
                     grid.photo_selection.photo;
  if (acted) gridtask_relink(grid, grid.photo_selection.photo);
  finish(grid, task, acted);
}

}  // namespace tl
