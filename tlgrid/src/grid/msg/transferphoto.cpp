// TransferPhoto: one chunk of a photo's file, asked by offset and size and
// answered with the bytes.
#include "tl/camera/camerafield.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridselection.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

namespace {

// Builds and dispatches the messages that move a photo's file in chunks. The request names one
// photo with an offset and a size; the reply repeats the photo and offset and adds the bytes, or
// is a refusal without them. Incoming messages are resolved to a photo record through the grid's
// shared photo_selection and then handed to the gridtransfer functions, which get the message
// itself. Messages that resolve to no record take separate paths.
bool add_single(grid_t& grid, msgbuilder_t& b, gridphoto_t* photo) {
  gridphotoselection_t sel;
  gridphotoselection_init(sel);
  sel.mode = PHOTOSELECTION_Single;
  sel.photo = photo;
  const bool ok = gridmsg_add_photoselection(grid, b, sel);
  gridphotoselection_term(sel);
  return ok;
}

// The one photo a TransferPhoto names, or null.
gridphoto_t* single_photo(grid_t& grid, const msg_t* msg) {
  const msgdata_t* data = msg_data(msg);
  if (!data || !gridmsg_get_photoselection(grid, data, grid.photo_selection, false)) return nullptr;
  // The mode is checked before the photo pointer is used, since other selection modes do not name
  // one photo.
  if (grid.photo_selection.mode != PHOTOSELECTION_Single) return nullptr;
  return grid.photo_selection.photo;
}

}  // namespace

// Returns false unless the photo's transfer is running or complete. The fields are chained with
// &&, so the first one that fails ends the build.
bool gridmsg_build_request_TransferPhoto(grid_t& grid, msgbuilder_t& b, msg_t** out, gridphoto_t* photo,
                                         uint32_t offset, uint32_t size) {
  if (!TL_ASSERT_MSG(photo && (photo->transfer_status == GRIDTRANSFERSTATUS_InProgress ||
                               photo->transfer_status == GRIDTRANSFERSTATUS_Complete),
                     "a running or complete transfer"))
    return false;
  return gridmsg_begin(grid, b, GRIDMSG_TransferPhoto) && add_single(grid, b, photo) &&
         msgbuilder_add(b, GRIDFIELD_TransferOffset, unsigned(offset)) &&
         msgbuilder_add(b, GRIDFIELD_TransferSize, unsigned(size)) && gridmsg_end(grid, b, MSGTYPE_Request, out);
}

bool gridmsg_build_reply_TransferPhoto(grid_t& grid, msgbuilder_t& b, msg_t** out, gridphoto_t* photo, uint32_t offset,
                                       const void* bytes, uint32_t size) {
  if (!gridmsg_begin(grid, b, GRIDMSG_TransferPhoto) || !add_single(grid, b, photo) ||
      !msgbuilder_add(b, GRIDFIELD_TransferOffset, unsigned(offset)))
    return false;
  // Null bytes give a reply with no TransferData field at all, and size is then not looked at.
  if (bytes) {
    buffer_t chunk;
    buffer_init(chunk);
    // The chunk refers to the caller's memory, so bytes must stay valid during this call.
    buffer_setref(chunk, bytes, size);
    const bool ok = msgbuilder_add(b, GRIDFIELD_TransferData, chunk);
    buffer_term(chunk);
    if (!ok) return false;
  }
  return gridmsg_end(grid, b, MSGTYPE_Reply, out);
}

// A refusal has offset 0 and no data. When gone is set it also reports the photo's location as
// Deleted; otherwise the "!gone ||" test skips that field and still counts as success.
bool gridmsg_build_refusal_TransferPhoto(grid_t& grid, msgbuilder_t& b, msg_t** out, gridphoto_t* photo, bool gone) {
  return gridmsg_begin(grid, b, GRIDMSG_TransferPhoto) && add_single(grid, b, photo) &&
         msgbuilder_add(b, GRIDFIELD_TransferOffset, 0u) &&
         (!gone || msgbuilder_add(b, CAMERAFIELD_PhotoLocation, photolocation_to_str(PHOTOLOCATION_Deleted))) &&
         gridmsg_end(grid, b, MSGTYPE_Reply, out);
}

void gridmsg_handle_request_TransferPhoto(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task) {
  gridphoto_t* photo = single_photo(grid, request);
  if (photo) return gridtransfer_handle_request(grid, photo, node, request, task);
  // A photo of this computer's that its session does not list: its record says.
  const msgdata_t* data = msg_data(request);
  // Without a record, the raw key is passed on instead, but only for a Single selection with a key
  // that is not empty.
  string_scope mode, key;
  if (data && msgdata_getref(data, nullptr, CAMERAFIELD_PhotoSelection, mode.get()) &&
      photoselection_from_str(mode) == PHOTOSELECTION_Single &&
      msgdata_getref(data, nullptr, CAMERAFIELD_PhotoKey, key.get()) && string_not_empty(key))
    return gridtransfer_handle_unlisted_request(grid, key, node, request, task);
  // The two paths above hand the task on with the request; here it has to be failed and finished
  // on the spot.
  task->ok = false;
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

void gridmsg_handle_reply_TransferPhoto(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  gridphoto_t* photo = single_photo(grid, reply);
  if (photo)
    gridtransfer_handle_reply(grid, photo, node, reply);
  else
    gridtransfer_handle_bare_nack(grid, node, reply);
}

}  // namespace tl
