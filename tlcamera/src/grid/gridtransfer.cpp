// Photo transfer to this computer: queueing and resetting.
#include "tl/grid/gridtransfer.h"

#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"

namespace tl {

void gridtransfer_add_pending(grid_t& grid, gridphoto_t* photo) {
  if (!photo || !photo->node || photo->node == grid.local_node) return;
  if (photo->transfer_status != GRIDTRANSFERSTATUS_None || photo->photo.location == PHOTOLOCATION_Deleted ||
      photo->is_saved)
    return;
  if (!array_append(grid.pending_transfers, photo)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo %s not queued for transfer: out of memory",
               TL_LOG_TEXT(photo->photo.computed_name));
    return;
  }
  photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
  gridtask_photo_updated(grid, photo, false);
}

void gridtransfer_reset_pending(grid_t& grid, gridnode_t* node) {
  if (!node) return;
  int count = 0;
  for (gridphoto_t* photo : grid.pending_transfers) {
    if (photo->node != node || photo->transfer_status != GRIDTRANSFERSTATUS_InProgress) continue;
    photo->transfer_status = GRIDTRANSFERSTATUS_IsPending;
    photo->transfer_offset = 0;
    buffer_clear(photo->transfer_data);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "reset pending transfer for photo: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    count += 1;
  }
  if (count > 0) log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "interrupted %d pending photo transfers", count);
}

void gridtransfer_update_pending(grid_t&) {}
void gridtransfer_cancel_pending(grid_t&) {}

}  // namespace tl
