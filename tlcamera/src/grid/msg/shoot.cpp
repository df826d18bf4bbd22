// Shoot: fire the selected cameras.
#include "tl/camera/camerafield.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"

namespace tl {

// Puts together a Shoot request in b from the camera selection, the bulb interval and the photo
// origin, in that order; the first step that fails ends the chain and returns false.
bool gridmsg_build_request_Shoot(grid_t& grid, msgbuilder_t& b, msg_t** out, const gridcameraselection_t& sel,
                                 int64_t bulb_interval, const string_t& origin) {
  return gridmsg_begin(grid, b, GRIDMSG_Shoot) && gridmsg_add_cameraselection(grid, b, sel) &&
         msgbuilder_add(b, GRIDFIELD_BulbTimer, static_cast<long long>(bulb_interval)) &&
         msgbuilder_add(b, CAMERAFIELD_PhotoOrigin, origin) && gridmsg_end(grid, b, MSGTYPE_Request, out);
}

}  // namespace tl
