// LiveviewUpdated: one JPEG frame of one camera, kept in the frame store.
#include "handler.h"
#include "tl/camera/camerafield.h"
#include "tl/grid/gridliveview.h"

namespace tl {

// The frame is borrowed from the event; the store copies what it keeps.
void gridmsg_handle_event_LiveviewUpdated(grid_t& grid, gridnode_t&, const msg_t* event) {
  const msgdata_t* data = msg_data(event);
  gridcameraselection_t& sel = grid.camera_selection;
  if (!data || !gridmsg_get_cameraselection(grid, data, sel, false) || sel.mode != CAMERASELECTION_Single ||
      !sel.camera)
    return;
  buffer_t image;
  buffer_init(image);
  if (msgdata_getref(data, nullptr, CAMERAFIELD_CameraLiveviewImage, image))
    grid_liveview_store(grid, sel.camera, image);
  buffer_term(image);
}

}  // namespace tl
