// Synchronise: a peer's copy of this computer's nodes, cameras and photos.
#include "tl/camera/camerafield.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"

namespace tl {

// Answers a Synchronise request and takes in the answer to one. The request handler raises the
// node's sync_version, chooses between the peer form and the full dump, and has the builder write
// that version, the node list, the options, the cameras and the photos into one reply. On the
// asking side, the reply handler clears is_synchronising, stores the version and passes the fields
// one by one to gridmsg_handle_data. Building goes through the grid's shared message builder, so
// it must be locked around the whole build.
bool gridmsg_build_reply_Synchronise(grid_t& grid, msgbuilder_t& b, msg_t** out, gridnode_t& node, bool local) {
  if (!gridmsg_begin(grid, b, GRIDMSG_Synchronise) ||
      !msgbuilder_add(b, GRIDFIELD_NodeSyncVersion, unsigned(node.sync_version)))
    return false;
  if (!msgbuilder_begin(b, GRIDFIELD_NodeInfo, MSGDATATYPE_Array)) return false;
  for (const gridnode_t* n : grid.nodes) {
    if (n->is_private || n->status == GRIDNODESTATUS_Removed) continue;
    if (!gridmsg_add_NodeInfo(grid, b, *n, n == grid.local_node)) return false;
  }
  if (!msgbuilder_end(b, nullptr)) return false;
  if (!local) {
    // Options go into the peer form only when this computer is Master;
    // gridmsg_handle_data_OptionsInfo refuses them from a network sender in another mode.
    if (grid.options.network_mode == GRIDNETWORKMODE_Master &&
        !(msgbuilder_begin(b, CAMERAFIELD_OptionsInfo, MSGDATATYPE_Object) &&
          cameraoptions_add(grid.options.camera, b, false) && msgbuilder_end(b, nullptr)))
      return false;
    if (!msgbuilder_begin(b, CAMERAFIELD_CameraInfo, MSGDATATYPE_Array)) return false;
    for (gridcamera_t* c : grid.cameras) {
      // The null check comes first so that a camera without a node does not count as own when
      // local_node is null too.
      const bool own = c->node && c->node == grid.local_node;
      if (!gridmsg_add_CameraInfo(grid, b, *c, own ? CAMERAUPDATEFLAG_All : uint32_t(CAMERAUPDATEFLAG_Metadata)))
        return false;
    }
    if (!msgbuilder_end(b, nullptr)) return false;
    // Without a local node the photo array is left out altogether, not sent empty.
    if (grid.local_node) {
      if (!msgbuilder_begin(b, CAMERAFIELD_PhotoInfo, MSGDATATYPE_Array)) return false;
      for (const gridphoto_t* p : grid.local_node->photos)
        if (p->photo.location != PHOTOLOCATION_Deleted && !gridmsg_add_PhotoInfo(grid, b, *p)) return false;
      if (!msgbuilder_end(b, nullptr)) return false;
    }
  } else {
    if (!(msgbuilder_begin(b, CAMERAFIELD_OptionsInfo, MSGDATATYPE_Object) &&
          cameraoptions_add(grid.options.camera, b, true) && msgbuilder_end(b, nullptr)))
      return false;
    if (!msgbuilder_begin(b, CAMERAFIELD_CameraInfo, MSGDATATYPE_Array)) return false;
    for (gridcamera_t* c : grid.cameras)
      if (c->camera.status != CAMERASTATUS_Absent && !gridmsg_add_CameraInfo(grid, b, *c, CAMERAUPDATEFLAG_All))
        return false;
    if (!msgbuilder_end(b, nullptr)) return false;
    if (!msgbuilder_begin(b, CAMERAFIELD_PhotoInfo, MSGDATATYPE_Array)) return false;
    for (const gridphoto_t* p : grid.photos)
      if (p->photo.location != PHOTOLOCATION_Deleted && !gridmsg_add_PhotoInfo(grid, b, *p)) return false;
    if (!msgbuilder_end(b, nullptr)) return false;
  }
  return gridmsg_end(grid, b, MSGTYPE_Reply, out);
}

void gridmsg_handle_request_Synchronise(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  bool peer_form = false;
  if (data) msgdata_get(data, nullptr, GRIDFIELD_NodeSyncLocal, peer_form);
  // The full dump holds this computer's folders: it is for in-process nodes.
  if (node.is_network) peer_form = true;
  // Raised before the build, so the reply carries the new number: at 4, the reply says 5.
  node.sync_version += 1;
  if (!task_decr(task, true)) return;
  const msg_t header = task_obj(task);
  msgbuilder_t& b = grid.msgbuilder;
  // The lock covers both the build and the ack, and is released before a nack is sent.
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  const bool sent =
      gridmsg_build_reply_Synchronise(grid, b, &reply, node, !peer_form) && gridmsg_sendack(grid, &header, reply);
  msgbuilder_unlock(b);
  // A failed build and a failed ack both end in a nack, so the asker can clear its
  // is_synchronising flag.
  if (!sent) gridmsg_sendnack(grid, &header, nullptr);
}

void gridmsg_handle_reply_Synchronise(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  // Answered or not (a nack: refused, or dropped with the peer's session),
  // the request is over: the next ping asks again when the copy is behind.
  node.is_synchronising = false;
  const msgdata_t* data = msg_data(reply);
  if (!data || msgdata_type(data) != MSGDATATYPE_Object) return;
  unsigned version = 0;
  if (msgdata_get(data, nullptr, GRIDFIELD_NodeSyncVersion, version)) {
    grid.nodes_dirty = true;
    grid.db_dirty = true;
    node.synced_version = version;
  }
  // The result of each field is ignored, so one refused field does not stop the ones after it.
  for (const msgdata_t* f = msgdata_next(data, nullptr); f; f = msgdata_next(data, f))
    gridmsg_handle_data(grid, node, f);
}

}  // namespace tl
