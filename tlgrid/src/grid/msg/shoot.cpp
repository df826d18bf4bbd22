// Shoot: fire the selected cameras.
#include "tl/camera/camerafield.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

namespace tl {

bool gridmsg_build_request_Shoot(grid_t& grid, msgbuilder_t& b, msg_t** out, const gridcameraselection_t& sel,
                                 int64_t bulb_interval, const string_t& origin) {
  return gridmsg_begin(grid, b, GRIDMSG_Shoot) && gridmsg_add_cameraselection(grid, b, sel) &&
         msgbuilder_add(b, GRIDFIELD_BulbTimer, static_cast<long long>(bulb_interval)) &&
         msgbuilder_add(b, CAMERAFIELD_PhotoOrigin, origin) && gridmsg_end(grid, b, MSGTYPE_Request, out);
}

void gridmsg_handle_request_Shoot(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  if (data && gridmsg_get_cameraselection(grid, data, grid.camera_selection, false)) {
    long long bulb = -1;
    if (!msgdata_get(data, nullptr, GRIDFIELD_BulbTimer, bulb)) bulb = -1;
    string_t origin;
    string_init(origin);
    msgdata_get(data, nullptr, CAMERAFIELD_PhotoOrigin, origin);
    gridtask_shoot(grid, grid.camera_selection, bulb, origin);
    string_term(origin);
  } else {
    task->ok = false;
  }
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

}  // namespace tl
