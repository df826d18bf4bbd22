// The grid's outgoing side: routing and fan-out, the event gate and the
// publishers, options, pings and Synchronise, and the request operations.
//
// [SECTION] Routing and fan-out
// [SECTION] Event gate and publishing
// [SECTION] Options and liveness
// [SECTION] Request operations
#include "tl/grid/gridtask.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gridrequest.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofolder.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/ownfolder.h"
#include "tl/core/pathsafe.h"
#include "tl/core/time.h"
#include "tl/core/vcard.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

// ---- [SECTION] Routing and fan-out --------------------------------------------------------------

namespace {

// The kinds the grid carries out itself; its camera thread never sees them.
bool grid_handles_itself(uint16_t id) {
  // gridtask_sendrequest drops these kinds when the target is the local node. That lets an
  // operation such as gridtask_rename_camera make the change here first and then hand one request
  // to the whole node list. A kind added here needs its local effect carried out by the grid's own
  // code, because the local node is not sent it.
  switch (id) {
    case GRIDMSG_NetworkPing:
    case GRIDMSG_RenameCamera:
    case GRIDMSG_RenameNode:
    case GRIDMSG_RemoveNode:
    case GRIDMSG_SetCameraGroup:
    case GRIDMSG_SetCameraOrientation:
    case GRIDMSG_SetCameraTriggerIndex:
    case GRIDMSG_SetNetworkMode:
    case GRIDMSG_TransferLog:
    case GRIDMSG_GetCamera: return true;
    default: return false;
  }
}

// Null counts as no peer, so the callers can pass node pointers that are not set at the moment.
bool is_network(const gridnode_t* node) { return node && node->is_network; }

// The number after a photo's, or the top when it is there already: numbers
// from peers and record files never wrap to the bottom.
uint32_t sequence_after(uint32_t n) { return n >= CAMERACONTEXT_SEQUENCE_MAX ? CAMERACONTEXT_SEQUENCE_MAX : n + 1; }

// The node whose message caused what is happening now, when it is a peer.
bool caused_by_peer(const grid_t& grid) {
  // One peer among the event, request and reply nodes is enough. gridtask_gate_is_open and
  // gridtask_sendevent use the answer to keep a change that came from a peer from being echoed to
  // the network.
  return is_network(grid.event_node) || is_network(grid.request_node) || is_network(grid.reply_node);
}

// A user's command sent to `node`: kept, with the cameras there its
// selection covers, until the reply says how it went.
void record_command(grid_t& grid, const gridnode_t* node, const msg_t* request) {
  // Called after the message node accepted the request, so a refused send leaves no record behind.
  // The camera keys are copied as the selection stands now.
  gridcommand_t e;
  e.seq = msg_seq_num(request);
  e.msg_id = msg_id(request);
  stringarray_init(e.keys);
  array_scope<gridcamera_t*> list;
  // The selection is worked out into a list local to this call, which leaves grid.camera_list, the
  // list metadata_op walks, as it was.
  grid_computelist(grid, *grid.recording_command, list.get());
  for (const gridcamera_t* c : list.get())
    if (c->node == node) stringarray_append(e.keys, c->camera.key);
  // Replies that never came leave their records; the oldest go.
  constexpr uint64_t MAX_COMMANDS = 256;
  // At 256 records the one at index 0, the oldest, makes room before the new one is appended. Its
  // keys are released by hand first, while the entry can still be reached.
  if (array_size(grid.commands) >= MAX_COMMANDS) {
    stringarray_term(array_get(grid.commands, 0).keys);
    array_remove(grid.commands, 0);
  }
  // Once appended, the record in grid.commands holds the keys. They are released here when no
  // record was made: the append failed, or the node has none of the selected cameras and there is
  // nothing to follow.
  if (stringarray_is_empty(e.keys) || !array_append(grid.commands, e)) stringarray_term(e.keys);
}

}  // namespace

// The other send functions for requests end up here, so the rules on who may receive what are kept
// in this one place. True means the message node accepted the request, not that it was answered.
// The bookkeeping comes after the send, so a refused request is not counted or awaited.
bool gridtask_sendrequest(grid_t& grid, gridnode_t* node, msg_t* request) {
  if (!node || !request) return false;
  if (!TL_ASSERT_MSG(msg_type(request) == MSGTYPE_Request, "msg_type(request) == MSGTYPE_Request")) return false;
  const uint16_t id = msg_id(request);
  // The relay is sent no requests; it hears of changes through the events gridtask_sendevent puts
  // on its own channel.
  if (node == grid.relay_node || node->is_relay) return false;
  // A request being handled is not sent back to the node it came from, and one from a peer is not
  // passed on to other peers. With peer A asking, the local node may still be sent the request
  // while peer B is not, so requests cannot circle between computers.
  if (grid.request_node && (node == grid.request_node || (grid.request_node->is_network && node->is_network)))
    return false;
  // Options are pushed to peers by a Master alone. gridtask_set_options offers them to the whole
  // node list without checking the mode and relies on this line.
  if (id == GRIDMSG_SetOptions && node->is_network && grid.options.network_mode != GRIDNETWORKMODE_Master) return false;
  if (node == grid.local_node && grid_handles_itself(id)) return false;
  // A peer has to be Ready before it is sent requests. The one exception is a ping to a peer that
  // is still Pending.
  if (node->is_network && node->status != GRIDNODESTATUS_Ready &&
      !(node->status == GRIDNODESTATUS_Pending && id == GRIDMSG_NetworkPing))
    return false;
  // A target of 0 counts as no address to send to.
  if (node->target == 0) return false;
  // The running task's mapping travels with the request as its user id, or 0 when no task is
  // running. The task is then incremented once for each request that went out: a fan-out to three
  // nodes with one refused increments it twice.
  const uint32_t user_id = grid.current_task ? grid.current_task->mapping : 0;
  if (!msgnode_sendrequest(grid.grid_msgnode, node->target, user_id, request)) {
    // A Shoot that passed the checks above but was not accepted for a peer is reported to the
    // shot's account at once, since no reply to it can come.
    if (id == GRIDMSG_Shoot && node->is_network) gridshot_not_sent(grid, *node);
    return false;
  }
  if (grid.current_task) task_incr(grid.current_task);
  // gridtask_shoot sets the flag just around its own send, so the sequence numbers gathered here
  // are those of the last shot's requests.
  if (grid.recording_shot) array_append(grid.last_shot.awaited, msg_seq_num(request));
  if (grid.recording_command) record_command(grid, node, request);
  // Requests to peers are noted as outstanding on the node, apart from pings, which are sent
  // regularly to the whole list and are left out of that account.
  if (node->is_network && id != GRIDMSG_NetworkPing) gridnode_add_outstanding(*node, request);
  return true;
}

// The same message is offered to each selected node in turn, and a node that refuses it does not
// stop the rest. Mode None sends nothing, and the individual results are dropped, so a caller that
// needs one has to use the single-node function, as gridtask_synchronise does.
void gridtask_sendrequest(grid_t& grid, const gridnodeselection_t& sel, msg_t* request) {
  switch (sel.mode) {
    case GRIDNODESELECTIONMODE_All: gridtask_sendrequest_all(grid, request); break;
    case GRIDNODESELECTIONMODE_Multiple:
      for (uint64_t i = 0; i < array_size(sel.nodes); ++i) gridtask_sendrequest(grid, array_get(sel.nodes, i), request);
      break;
    case GRIDNODESELECTIONMODE_Single: gridtask_sendrequest(grid, sel.node, request); break;
    default: break;
  }
}

void gridtask_sendrequest_all(grid_t& grid, msg_t* request) {
  // A send may make the grid create records (a reply handled at once), so
  // the list is walked by index.
  for (uint64_t i = 0; i < array_size(grid.nodes); ++i) gridtask_sendrequest(grid, array_get(grid.nodes, i), request);
}

void gridtask_sendrequest(grid_t& grid, const gridcameraselection_t& sel, msg_t* request) {
  // A command of this computer's user is followed to its replies; a Shoot
  // has its own account (last_shot), a request's commands are the requester's.
  const bool own = !grid.request_node && request && msg_id(request) != GRIDMSG_Shoot;
  // A send may have a reply handled at once, which can lead to another send by selection. The
  // outer pointer is kept here and put back at the end, so the nested command does not leave its
  // selection in place, and the pointer does not outlive the caller's `sel`.
  const gridcameraselection_t* outer = grid.recording_command;
  if (own) grid.recording_command = &sel;
  // A single camera has one node to go to. A group, a list or All is offered to the whole node
  // list, with the selection in the message body naming the cameras meant. Mode None sends
  // nothing.
  if (sel.mode == CAMERASELECTION_Single) {
    if (sel.camera && sel.camera->node) gridtask_sendrequest(grid, sel.camera->node, request);
  } else if (sel.mode == CAMERASELECTION_Group || sel.mode == CAMERASELECTION_Multiple ||
             sel.mode == CAMERASELECTION_All) {
    gridtask_sendrequest_all(grid, request);
  }
  grid.recording_command = outer;
}

// Photo requests do not set recording_command, so this overload starts no command record of its
// own. A single photo without a node is skipped silently.
void gridtask_sendrequest(grid_t& grid, const gridphotoselection_t& sel, msg_t* request) {
  if (sel.mode == PHOTOSELECTION_Single) {
    if (sel.photo && sel.photo->node) gridtask_sendrequest(grid, sel.photo->node, request);
    return;
  }
  if (sel.mode == PHOTOSELECTION_Multiple || sel.mode == PHOTOSELECTION_All) gridtask_sendrequest_all(grid, request);
}

void gridtask_sendevent(grid_t& grid, msg_t* event) {
  if (!event) return;
  if (!TL_ASSERT_MSG(msg_type(event) == MSGTYPE_Event, "msg_type(event) == MSGTYPE_Event")) return;
  // A change caused by a peer goes to the relay alone, while one that started here goes to the
  // network channel and the relay. Liveview images have a network channel of their own, apart from
  // the other events.
  if (!caused_by_peer(grid)) {
    msgnode_t& channel = msg_id(event) == GRIDMSG_LiveviewUpdated ? grid.lvevent_msgnode : grid.networkevent_msgnode;
    msgnode_sendevent(channel, event);
  }
  msgnode_sendevent(grid.relayevent_msgnode, event);
}

// ---- [SECTION] Event gate and publishing --------------------------------------------------------

bool gridtask_gate_is_open(const grid_t& grid) {
  // The relay is asked about first because it is told of peer-caused changes too;
  // gridtask_sendevent then keeps those off the network. Without a relay the gate is closed for
  // peer-caused changes and when there are no peers, which saves building a message nobody would
  // get.
  if (grid.relay_node) return true;
  if (caused_by_peer(grid)) return false;
  return grid.network_node_count > 0;
}

namespace {

// Builds with the grid's builder and publishes; `fill` adds the body.
template <typename F>
void publish(grid_t& grid, gridmsg_t id, F fill) {
  // The builder is shared by the whole grid, so it stays locked from the first field until the
  // message is sent. When a step fails, the steps after it are skipped, nothing is sent, and the
  // lock is still released.
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* msg = nullptr;
  if (gridmsg_begin(grid, b, id) && fill(b) && gridmsg_end(grid, b, MSGTYPE_Event, &msg)) gridtask_sendevent(grid, msg);
  msgbuilder_unlock(b);
}

// Builds one request and hands it to `send`.
template <typename F, typename S>
bool request(grid_t& grid, gridmsg_t id, F fill, S send) {
  // The result says whether the message was built, not whether a node was sent it. A caller that
  // needs to know that has to catch the result inside `send`.
  return gridtask_build_request(grid, id, fill, send);
}

}  // namespace

// The clients in this process hear of the update whatever the gate says; `publish_it` and the gate
// decide just about the event to peers and relay. The dirty flags are set before the callbacks, so
// a client that reads the grid from its callback finds them up to date.
void gridtask_camera_updated(grid_t& grid, gridcamera_t* camera, uint32_t flags, uint32_t value_mask,
                             uint32_t range_mask, bool publish_it) {
  if (!TL_ASSERT_MSG(camera != nullptr, "camera != nullptr")) return;
  grid.cameras_dirty = true;
  grid.nodes_dirty = true;
  // Tests the caller's own flags: a Metadata change marks the database as needing a save, while a
  // Status change by itself does not, although its event carries the metadata as well.
  if (flags & CAMERAUPDATEFLAG_Metadata) grid.db_dirty = true;
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->camera_updated) c->camera_updated(c->user, camera, flags);
  }
  if (!publish_it || !gridtask_gate_is_open(grid)) return;
  uint32_t bits = flags;
  // A published status takes the metadata with it. With just Status passed in, the clients above
  // are given Status and the event carries Status and Metadata.
  if (bits & CAMERAUPDATEFLAG_Status) bits |= CAMERAUPDATEFLAG_Metadata;
  publish(grid, GRIDMSG_CameraUpdated, [&](msgbuilder_t& b) {
    if (!camera_add(camera->camera, b, bits, value_mask, range_mask)) return false;
    // The node key is added for this computer's own cameras alone; the event for a peer's camera
    // goes out without one.
    if (camera->node && camera->node == grid.local_node)
      return msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*grid.local_node));
    return true;
  });
}

void gridtask_node_updated(grid_t& grid, gridnode_t* node, bool publish_it) {
  if (!TL_ASSERT_MSG(node != nullptr, "node != nullptr")) return;
  grid.cameras_dirty = true;
  grid.nodes_dirty = true;
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->node_updated) c->node_updated(c->user, node);
  }
  // A private node is shown to the clients of this process but is not announced to peers or the
  // relay from here.
  if (!publish_it || node->is_private || !gridtask_gate_is_open(grid)) return;
  publish(grid, GRIDMSG_NodeUpdated, [&](msgbuilder_t& b) { return gridmsg_add_node_fields(grid, b, *node, true); });
}

void gridtask_photo_updated(grid_t& grid, gridphoto_t* photo, bool publish_it) {
  if (!TL_ASSERT_MSG(photo != nullptr, "photo != nullptr")) return;
  photo->update_count += 1;
  // The counter was raised just above, so 1 means the first update of this record. The first
  // update moves the grid's counters past the photo and does not lower them: a photo with sequence
  // 41 and batch 3 leaves them at 42 and 4 or higher. Later updates of the same photo leave the
  // counters alone.
  if (photo->update_count == 1) {
    const uint32_t next = sequence_after(photo->photo.sequence_num);
    if (grid.sequence_num < next) grid.sequence_num = next;
    if (grid.batch_num < photo->photo.batch_num + 1) grid.batch_num = photo->photo.batch_num + 1;
  }
  if (photo->photo.is_scanned && string_not_empty(photo->photo.barcode)) {
    // A photo gets a barcode record once; later updates find the link and skip this. If no record
    // could be had, the link stays null and the next update tries again.
    if (!photo->barcode_record) {
      string_t key;
      string_init(key);
      string_setuuid(key);
      // The key is a fresh UUID, so the lookup cannot come back with the record of another photo.
      gridbarcode_t* barcode = grid_find_barcode(grid, key, true);
      string_term(key);
      if (barcode) {
        log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "created barcode record: %s", TL_LOG_TEXT(photo->photo.name));
        string_set(barcode->text, photo->photo.barcode);
        barcode->photo = photo;
        barcode->camera = photo->camera;
        photo->barcode_record = barcode;
        // Comes after the text and the links are set, because the display text is computed from
        // the record's text and the clients are handed the record as it is now.
        gridtask_barcode_updated(grid, barcode);
      }
    }
  } else {
    // Just the photo's link is dropped; the barcode record itself is not removed here.
    photo->barcode_record = nullptr;
  }
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->photo_updated) c->photo_updated(c->user, photo);
  }
  if (publish_it && gridtask_gate_is_open(grid))
    publish(grid, GRIDMSG_PhotoUpdated, [&](msgbuilder_t& b) {
      if (!photo_add(photo->photo, b)) return false;
      if (photo->node && photo->node == grid.local_node)
        return msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*grid.local_node));
      return true;
    });
  // Written whether or not anyone hears of the update; a record being
  // restored is already on disk as it reads.
  if (grid.options.persist_photos && photo != grid.restoring) grid_persist(grid, photo);
}

namespace {

// A vCard shows as "VCARD" and its values, cut after the first that makes
// the text longer than 50 characters; any other text shows unchanged.
void compute_display(gridbarcode_t& barcode) {
  vcard_t card;
  vcard_init(card);
  // Text that does not load as a vCard, or loads as one that is not valid, is shown as it is.
  if (!vcard_load(card, barcode.text) || !vcard_is_valid(card)) {
    string_set(barcode.display_text, barcode.text);
  } else {
    string_set(barcode.display_text, "VCARD");
    for (size_t i = 0; i < stringarray_size(card.names) && i < stringarray_size(card.values); ++i) {
      if (string_insensitive_eq(stringarray_get(card.names, i), "VERSION")) continue;
      string_append(barcode.display_text, ", ");
      string_append(barcode.display_text, stringarray_get(card.values, i));
      // The length is checked after a value is added, so values are kept whole and the text may
      // end well above 50. With values of 20, 30 and 10 characters the text grows from 5 to 27 and
      // then to 59, and the third value is left out.
      if (string_length(barcode.display_text) > 50) break;
    }
  }
  vcard_term(card);
}

}  // namespace

void gridtask_barcode_updated(grid_t& grid, gridbarcode_t* barcode) {
  if (!TL_ASSERT_MSG(barcode != nullptr, "barcode != nullptr")) return;
  // The display text has to be current before the callbacks run, since the clients are handed the
  // record itself.
  compute_display(*barcode);
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->barcode_updated) c->barcode_updated(c->user, barcode);
  }
}

void gridtask_liveview_updated(grid_t& grid, gridcamera_t* camera) {
  if (!TL_ASSERT_MSG(camera != nullptr, "camera != nullptr")) return;
  // Liveview images are for the relay and the peers; no client callback is made here. With the
  // gate closed the function returns before the image is copied into a message.
  if (!gridtask_gate_is_open(grid)) return;
  publish(grid, GRIDMSG_LiveviewUpdated, [&](msgbuilder_t& b) {
    return msgbuilder_add(b, CAMERAFIELD_CameraSelection, cameraselection_to_str(CAMERASELECTION_Single)) &&
           msgbuilder_add(b, CAMERAFIELD_CameraKey, camera->camera.key) &&
           msgbuilder_add(b, CAMERAFIELD_CameraLiveviewImage, camera->camera.liveview.image);
  });
}

void gridtask_options_updated(grid_t& grid, bool notify) {
  if (notify)
    for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
      gridclient_t* c = array_get(grid.clients, i);
      if (c->options_updated) c->options_updated(c->user, grid.options);
    }
  if (!gridtask_gate_is_open(grid) || !grid.local_node) return;
  // This computer's folders and name stay on this computer: peers get the
  // shared form, only the relay (in this process) the local one.
  const gridnode_t& local = *grid.local_node;
  msgbuilder_t& b = grid.msgbuilder;
  // Pass 0 builds the shared form for the network and pass 1 the local form for the relay. Each
  // goes straight to its own channel, because gridtask_sendevent would give one and the same
  // message to both.
  for (int pass = 0; pass < 2; ++pass) {
    const bool local_form = pass == 1;
    // The gate may be open just because there is a relay, so the peer check is repeated for the
    // network pass. Options that changed because of a peer still reach the relay.
    if (!local_form && caused_by_peer(grid)) continue;
    msgbuilder_lock(b);
    msg_t* msg = nullptr;
    if (gridmsg_begin(grid, b, GRIDMSG_OptionsUpdated) &&
        msgbuilder_add(b, GRIDFIELD_NodeSelection, gridnodeselectionmode_to_str(GRIDNODESELECTIONMODE_Single)) &&
        msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(local)) &&
        msgbuilder_add(b, GRIDFIELD_NodeEndpoint, gridnode_get_endpoint(local)) &&
        msgbuilder_add(b, GRIDFIELD_NodeNetworkMode, gridnetworkmode_to_str(grid.options.network_mode)) &&
        cameraoptions_add(grid.options.camera, b, local_form) && gridmsg_end(grid, b, MSGTYPE_Event, &msg)) {
      msgnode_sendevent(local_form ? grid.relayevent_msgnode : grid.networkevent_msgnode, msg);
    }
    msgbuilder_unlock(b);
  }
}

void gridtask_relay_custom_text(grid_t& grid, const string_t& text) {
  if (!gridtask_gate_is_open(grid)) return;
  publish(grid, GRIDMSG_RelayCustomText,
          [&](msgbuilder_t& b) { return msgbuilder_add(b, GRIDFIELD_CustomText, text); });
}

void gridtask_photo_saved(grid_t& grid, gridphoto_t* photo) {
  if (!TL_ASSERT_MSG(photo != nullptr, "photo != nullptr")) return;
  grid.diskspace_dirty = true;
  // Where this computer's cameras' photos go now.
  if (photo->node == grid.local_node && filename_is_valid(photo->photo.file)) {
    const string_t& file = filename_str(photo->photo.file);
    const string_t& download = grid.options.camera.download_path;
    const string_t& fallback = grid.options.camera.fallback_path;
    // The download folder wins when the two are nested. With the fallback at /data and the
    // download folder at /data/photos, a file in /data/photos lies inside both and does not count
    // as having gone to the fallback.
    grid.photos_to_fallback = string_not_empty(fallback) && pathsafe_is_inside(fallback, file) &&
                              !(string_not_empty(download) && pathsafe_is_inside(download, file));
  }
  if (photo->photo.is_scanned) {
    const string_t& text = photo->photo.barcode;
    // The options are changed and published just when the scanned text differs, so a run of photos
    // with the same barcode does not send them again for each save.
    if (string_not_empty(text) && !string_eq(text, grid.options.camera.barcode)) {
      string_set(grid.options.camera.barcode, text);
      gridtask_options_updated(grid, true);
    }
    // Set outright, so the counter may go down here, while gridtask_photo_updated just raises it.
    // With the grid at 90, a scanned photo numbered 12 makes it 13.
    if (grid.options.camera.reset_sequence_num_on_edit) grid.sequence_num = sequence_after(photo->photo.sequence_num);
    if (grid.options.camera.reset_batch_num_on_edit) grid.batch_num = photo->photo.batch_num + 1;
  }
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->photo_saved) c->photo_saved(c->user, photo);
  }
}

void gridtask_db_updated(grid_t& grid) {
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->db_updated) c->db_updated(c->user);
  }
}

void gridtask_warnings_updated(grid_t& grid, const gridwarnings_t& warnings) {
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->warnings_updated) c->warnings_updated(c->user, warnings);
  }
}

// ---- [SECTION] Options and liveness -------------------------------------------------------------

void gridtask_set_options(grid_t& grid, bool notify) {
  grid.diskspace_dirty = true;
  // Photos saved under an earlier download folder of this run stay ours.
  const string_t& dir = grid.options.camera.download_path;
  // An empty folder counts as known and is not added, and a folder already in the list is not
  // added twice, so switching back and forth between two folders leaves two entries.
  bool known = string_is_empty(dir);
  for (size_t i = 0; !known && i < stringarray_size(grid.download_dirs); ++i)
    known = string_eq(stringarray_get(grid.download_dirs, i), dir);
  if (!known) stringarray_append(grid.download_dirs, dir);
  // The cameras of this computer need the real folders, so the local node is sent the local form
  // of the options in a message of its own.
  if (grid.local_node)
    request(
        grid, GRIDMSG_SetOptions, [&](msgbuilder_t& b) { return cameraoptions_add(grid.options.camera, b, true); },
        [&](msg_t* m) { gridtask_sendrequest(grid, grid.local_node, m); });
  // A second message is built because the shared form has different contents. Whether a peer is
  // sent it depends on the network mode, which gridtask_sendrequest checks.
  if (grid.network_node_count > 0)
    request(
        grid, GRIDMSG_SetOptions, [&](msgbuilder_t& b) { return cameraoptions_add(grid.options.camera, b, false); },
        [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
  gridtask_options_updated(grid, notify);
}

// The ping carries the sending time in microseconds. It is offered to the whole node list, and as
// the one request let through to Pending peers it also reaches those that are not Ready yet.
void gridtask_ping(grid_t& grid) {
  request(
      grid, GRIDMSG_NetworkPing,
      [&](msgbuilder_t& b) {
        return msgbuilder_add(b, GRIDFIELD_NetworkTimestamp, static_cast<long long>(time_usec()));
      },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
}

void gridtask_synchronise(grid_t& grid, gridnode_t* node) {
  if (!TL_ASSERT_MSG(node != nullptr, "node != nullptr")) return;
  // The result is not used: a node already synchronising is reported and then asked again.
  TL_ASSERT_MSG(!node->is_synchronising, "!node->is_synchronising");
  grid.cameras_dirty = true;
  grid.nodes_dirty = true;
  if (node == grid.local_node) return;
  log_writef(LOGLEVEL_Info, LOGMODULE_Network, "synchronising node: %s", TL_LOG_TEXT(node->key));
  bool sent = false;
  request(
      grid, GRIDMSG_Synchronise, [&](msgbuilder_t& b) { return msgbuilder_add(b, GRIDFIELD_NodeSyncLocal, true); },
      [&](msg_t* m) { sent = gridtask_sendrequest(grid, node, m); });
  // Marked after a successful send. A peer that was refused, for example because it is not Ready,
  // would otherwise stay marked as synchronising with no reply on its way to end it.
  if (sent) node->is_synchronising = true;
}

// ---- [SECTION] Request operations ---------------------------------------------------------------

namespace {

// The common form of the camera commands: the selection fields come first, then whatever `extra`
// adds. `arg` is passed on untyped, so its type has to match what `extra` casts it to. It may
// point at a local of the caller, because the message is built before this function returns.
void camera_request(grid_t& grid, const gridcameraselection_t& sel, gridmsg_t id,
                    bool (*extra)(msgbuilder_t&, const void*) = nullptr, const void* arg = nullptr) {
  request(
      grid, id, [&](msgbuilder_t& b) { return gridmsg_add_cameraselection(grid, b, sel) && (!extra || extra(b, arg)); },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}

bool add_enable(msgbuilder_t& b, const void* arg) {
  return msgbuilder_add(b, GRIDFIELD_Enable, *static_cast<const bool*>(arg));
}

// The photo counterpart of camera_request. For a single photo the request goes to the node that
// holds it, otherwise to the whole node list.
void photo_request(grid_t& grid, const gridphotoselection_t& sel, gridmsg_t id) {
  request(
      grid, id, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, sel); },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}

}  // namespace

// These commands just send: nothing in the grid's camera records is changed here.
void gridtask_connect(grid_t& grid, const gridcameraselection_t& sel) { camera_request(grid, sel, GRIDMSG_Connect); }
void gridtask_disconnect(grid_t& grid, const gridcameraselection_t& sel) {
  camera_request(grid, sel, GRIDMSG_Disconnect);
}
void gridtask_autofocus(grid_t& grid, const gridcameraselection_t& sel) {
  camera_request(grid, sel, GRIDMSG_Autofocus);
}
void gridtask_identify(grid_t& grid, const gridcameraselection_t& sel) { camera_request(grid, sel, GRIDMSG_Identify); }
void gridtask_format(grid_t& grid, const gridcameraselection_t& sel) { camera_request(grid, sel, GRIDMSG_Format); }
void gridtask_check_clocks(grid_t& grid, const gridcameraselection_t& sel) {
  camera_request(grid, sel, GRIDMSG_CheckClocks);
}
void gridtask_enable_liveview(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_request(grid, sel, GRIDMSG_EnableLiveview, add_enable, &enable);
}
void gridtask_enable_liveview_zoom(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_request(grid, sel, GRIDMSG_EnableLiveviewZoom, add_enable, &enable);
}
void gridtask_enable_liveview_dof(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_request(grid, sel, GRIDMSG_EnableLiveviewDOF, add_enable, &enable);
}
void gridtask_enable_video(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_request(grid, sel, GRIDMSG_EnableVideo, add_enable, &enable);
}
void gridtask_sync_clocks(grid_t& grid, const gridcameraselection_t& sel, int64_t offset_ms) {
  // The callback reads the offset through a pointer to long long, and int64_t can be a different
  // type of the same size, so the value is copied into a variable of exactly that type. The lambda
  // below captures nothing, which is what lets it pass as a plain function pointer.
  const long long offset = offset_ms;
  camera_request(
      grid, sel, GRIDMSG_SyncClocks,
      [](msgbuilder_t& b, const void* a) {
        return msgbuilder_add(b, CAMERAFIELD_CameraDateTimeOffset, *static_cast<const long long*>(a));
      },
      &offset);
}

namespace {

// A new last shot: what its selection covers now, no reply yet.
void begin_shot(grid_t& grid, const gridcameraselection_t& sel) {
  gridshot_t& shot = grid.last_shot;
  // The new serial sets this shot apart from the one before. The lists of awaited replies and of
  // cameras that did not fire are emptied before the first send, so no number of the earlier shot
  // is left among those gridtask_sendrequest adds.
  shot.serial += 1;
  shot.num_selected = 0;
  shot.failed = false;
  array_clear(shot.awaited);
  stringarray_clear(shot.not_fired);
  gridshot_cover(grid, sel, shot.selected, shot.nodes, shot.not_fired);
  shot.num_selected = uint32_t(stringarray_size(shot.selected));
}

// A Shoot of a group or a list goes to the computers with a camera in it,
// and to this one: a peer with none there has nothing to fire, and one that
// cannot be reached would only hold the answer up.
void send_shoot(grid_t& grid, const gridcameraselection_t& sel, msg_t* request) {
  // A single camera already has one target and All is meant for the whole list, so both take the
  // ordinary way.
  if (sel.mode != CAMERASELECTION_Group && sel.mode != CAMERASELECTION_Multiple) {
    gridtask_sendrequest(grid, sel, request);
    return;
  }
  array_scope<gridcamera_t*> list;
  grid_computelist(grid, sel, list.get());
  for (uint64_t i = 0; i < array_size(grid.nodes); ++i) {
    gridnode_t* node = array_get(grid.nodes, i);
    // Nodes that are not peers start as covered, with or without a selected camera. For a group
    // whose cameras are all on peer B, this computer and B are sent the Shoot and peer C is not.
    bool covered = !node->is_network;
    for (uint64_t k = 0; !covered && k < array_size(list.get()); ++k) covered = array_get(list.get(), k)->node == node;
    if (covered) gridtask_sendrequest(grid, node, request);
  }
}

}  // namespace

void gridtask_shoot(grid_t& grid, const gridcameraselection_t& sel, int64_t bulb_ms, const string_t& origin) {
  // A shot of this computer's user: its replies are kept for the user to see.
  const bool own = !grid.request_node;
  // Batch numbers that have drifted apart are levelled before the Shoot is built and sent, so the
  // cameras are asked to agree first. A shot of part of the cameras leaves the numbers alone.
  if (own && sel.mode == CAMERASELECTION_All) gridtask_sync_batch_num(grid);
  request(
      grid, GRIDMSG_Shoot,
      [&](msgbuilder_t& b) {
        return gridmsg_add_cameraselection(grid, b, sel) &&
               msgbuilder_add(b, GRIDFIELD_BulbTimer, static_cast<long long>(bulb_ms)) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoOrigin, origin);
      },
      [&](msg_t* m) {
        // The new shot begins once its message is built, so a failed build leaves the account of
        // the previous shot as it was. It has to begin before the send, because the send adds to
        // the awaited list and may have a reply handled at once.
        if (own) begin_shot(grid, sel);
        grid.recording_shot = own;
        send_shoot(grid, sel, m);
        // Switched off straight after the send, so that later requests are not counted as part of
        // this shot.
        grid.recording_shot = false;
      });
}

namespace {

// The argument for camera_request when a command adds one text field. It points at the text
// without copying it, so the string has to last until camera_request returns.
struct text_arg_t {
  uint16_t field;
  const string_t* value;
};
bool add_text_arg(msgbuilder_t& b, const void* a) {
  const text_arg_t& t = *static_cast<const text_arg_t*>(a);
  return msgbuilder_add(b, t.field, *t.value);
}
// The same for one whole number, held by value.
struct int_arg_t {
  uint16_t field;
  int value;
};
bool add_int_arg(msgbuilder_t& b, const void* a) {
  const int_arg_t& t = *static_cast<const int_arg_t*>(a);
  return msgbuilder_add(b, t.field, t.value);
}

}  // namespace

void gridtask_shutterbutton(grid_t& grid, const gridcameraselection_t& sel, camerashutterbuttonstate_t state) {
  // The address of the string that the conversion returns is taken, so these conversions have to
  // return a reference to a string that lasts through the call, not a temporary. The same holds
  // for the zoom direction and the focus step below.
  const text_arg_t arg{CAMERAFIELD_CameraShutterButton, &camerashutterbuttonstate_to_str(state)};
  camera_request(grid, sel, GRIDMSG_SetShutterButton, add_text_arg, &arg);
}
void gridtask_powerzoom_position(grid_t& grid, const gridcameraselection_t& sel, int32_t position) {
  const int_arg_t arg{CAMERAFIELD_CameraPowerZoomPosition, int(position)};
  camera_request(grid, sel, GRIDMSG_PowerZoomPosition, add_int_arg, &arg);
}
void gridtask_powerzoom_direction(grid_t& grid, const gridcameraselection_t& sel,
                                  camerapowerzoomdirection_t direction) {
  const text_arg_t arg{CAMERAFIELD_CameraPowerZoomDirection, &camerapowerzoomdirection_to_str(direction)};
  camera_request(grid, sel, GRIDMSG_PowerZoomDirection, add_text_arg, &arg);
}
void gridtask_liveview_focus(grid_t& grid, const gridcameraselection_t& sel, cameraliveviewfocus_t step) {
  const text_arg_t arg{CAMERAFIELD_CameraLiveviewFocusStep, &cameraliveviewfocus_to_str(step)};
  camera_request(grid, sel, GRIDMSG_LiveviewFocus, add_text_arg, &arg);
}
// Two fields do not fit the one-field arguments above, so the body is built in place here and in
// the functions that follow.
void gridtask_liveview_position(grid_t& grid, const gridcameraselection_t& sel, int32_t x, int32_t y) {
  request(
      grid, GRIDMSG_LiveviewPosition,
      [&](msgbuilder_t& b) {
        return gridmsg_add_cameraselection(grid, b, sel) &&
               msgbuilder_add(b, CAMERAFIELD_CameraLiveviewPositionX, int(x)) &&
               msgbuilder_add(b, CAMERAFIELD_CameraLiveviewPositionY, int(y));
      },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}
// A negative rate means leave it as it is, and its field is not added. With fps 30 and video_fps
// -1 the message carries just the liveview rate; 0 is sent as a value.
void gridtask_liveview_fps(grid_t& grid, const gridcameraselection_t& sel, int32_t fps, int32_t video_fps) {
  request(
      grid, GRIDMSG_LiveviewFPS,
      [&](msgbuilder_t& b) {
        return gridmsg_add_cameraselection(grid, b, sel) &&
               (fps < 0 || msgbuilder_add(b, CAMERAFIELD_CameraLiveviewFPS, int(fps))) &&
               (video_fps < 0 || msgbuilder_add(b, CAMERAFIELD_CameraLiveviewVideoFPS, int(video_fps)));
      },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}
// The value travels as text and is not checked here, and the camera's record in the grid is not
// changed by this function.
void gridtask_set_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type,
                           const string_t& value) {
  request(
      grid, GRIDMSG_SetProperty,
      [&](msgbuilder_t& b) {
        return gridmsg_add_cameraselection(grid, b, sel) &&
               msgbuilder_add(b, CAMERAFIELD_CameraPropertyType, camerapropertytype_to_str(type)) &&
               msgbuilder_add(b, CAMERAFIELD_CameraPropertyValue, value);
      },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}
void gridtask_increment_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type,
                                 int32_t step) {
  request(
      grid, GRIDMSG_IncrementProperty,
      [&](msgbuilder_t& b) {
        return gridmsg_add_cameraselection(grid, b, sel) &&
               msgbuilder_add(b, CAMERAFIELD_CameraPropertyType, camerapropertytype_to_str(type)) &&
               msgbuilder_add(b, CAMERAFIELD_CameraPropertyStep, int(step));
      },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}

void gridtask_rename_camera(grid_t& grid, gridcamera_t* camera, const string_t& name) {
  if (!TL_ASSERT_MSG(camera != nullptr, "camera != nullptr")) return;
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "renaming camera \"%s\" to: %s", TL_LOG_TEXT(camera->camera.key),
             TL_LOG_TEXT(name));
  // The grid handles this kind itself and the local node is not sent it, so the name is set here
  // directly. The request then tells the peers, whichever node the camera belongs to.
  camerametadatarecord_set_name(camera->camera.metadata, name);
  request(
      grid, GRIDMSG_RenameCamera,
      [&](msgbuilder_t& b) {
        return msgbuilder_add(b, CAMERAFIELD_CameraSelection, cameraselection_to_str(CAMERASELECTION_Single)) &&
               msgbuilder_add(b, CAMERAFIELD_CameraKey, camera->camera.key) &&
               msgbuilder_add(b, CAMERAFIELD_CameraName, name);
      },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
  // The Metadata flag also marks the database as needing a save.
  gridtask_camera_updated(grid, camera, CAMERAUPDATEFLAG_Metadata, 0, 0, true);
}

void gridtask_rename_node(grid_t& grid, gridnode_t* node, const string_t& name) {
  if (!TL_ASSERT_MSG(node != nullptr, "node != nullptr")) return;
  string_set(node->name, name);
  // The local node's name is kept in the options as well. Both have to change together, and
  // gridtask_set_options then carries the new name to the cameras' side and the clients.
  if (node == grid.local_node) {
    string_set(grid.options.camera.application_name, name);
    gridtask_set_options(grid, true);
  }
  // The name of a private node is not sent to other nodes. The call after this is made either way,
  // since gridtask_node_updated tells the clients and does its own check before publishing.
  if (!node->is_private)
    request(
        grid, GRIDMSG_RenameNode,
        [&](msgbuilder_t& b) {
          return msgbuilder_add(b, GRIDFIELD_NodeSelection,
                                gridnodeselectionmode_to_str(GRIDNODESELECTIONMODE_Single)) &&
                 msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*node)) &&
                 msgbuilder_add(b, GRIDFIELD_NodeName, name);
        },
        [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
  gridtask_node_updated(grid, node, true);
}

bool gridtask_rename_photo(grid_t& grid, gridphoto_t* photo, const string_t& name) {
  if (!TL_ASSERT_MSG(photo != nullptr, "photo != nullptr")) return false;
  // Its file is on its way out: a move now would race the removal.
  if (photo->removing) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo not renamed, it is being deleted: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    return false;
  }
  photo_t& p = photo->photo;
  // The name as every camera side takes it: a relative path that stays under
  // the download folder.
  string_scope computed;
  if (!pathsafe_clean(computed, name)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "refused computed photo name: %s", TL_LOG_TEXT(name));
    return false;
  }
  bool moved = false;
  // A photo without a saved file just gets the new computed name. With a file, the move comes
  // first and the record is changed after it succeeded, so each refusal below leaves the photo as
  // it was.
  if (photo->is_saved) {
    const string_t& old_path = filename_str(p.file);
    // The path comes from the record, which may have been filled by a peer or a file, so it has to
    // lie in the grid's own photo folders before the file is touched.
    if (!gridphoto_path_is_ours(grid, old_path)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file not renamed, outside the photo folders: %s",
                 TL_LOG_TEXT(old_path));
      return false;
    }
    // A name in a sub-folder makes the folder as a save does (marked as the
    // program's); one made for a move that then failed goes again.
    const string_t& root = grid.options.camera.download_path;
    string_scope folder;
    const char* text = string_cstr(computed);
    // Splits at the last slash: for day1/left/img the folder is day1/left under the download
    // folder. A name without a slash needs no folder, and the steps in this block are skipped.
    const char* slash = std::strrchr(text, '/');
    bool made = false;
    if (slash) {
      string_scope relative;
      string_set(relative, text, size_t(slash - text));
      if (!pathsafe_join(folder, root, relative)) return false;
      struct stat st;
      // Inside a photo folder that is there only: one that is gone is never
      // made again on the disk below.
      if (photofolder_check(root) != PHOTOFOLDERSTATE_There) {
        log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file not renamed, the photo folder is not there: %s",
                   TL_LOG_TEXT(root));
        return false;
      }
      // Has to be asked before ownfolder_make, after which the folder is there either way. The
      // answer decides whether a failed move takes the folder away again.
      made = ::stat(string_cstr(folder), &st) != 0;
      if (!ownfolder_make(folder, root)) {
        log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "file not renamed, its folder cannot be made: %s",
                   TL_LOG_TEXT(folder));
        return false;
      }
    }
    string_scope out_name;
    filename_scope out_file;
    if (!rename_photo(root, computed, p.extension, true, p.file, out_name, out_file)) {
      // A folder that was there before the rename is left alone, even if it is empty.
      if (made) ownfolder_remove_if_empty(folder);
      return false;
    }
    // Name and path are taken from what rename_photo reports about the move, not put together from
    // the requested name; the requested name is kept separately as the computed name.
    string_set(p.name, out_name);
    filename_set(p.file, filename_str(out_file));
    moved = true;
  }
  string_set(p.computed_name, computed);
  // The camera thread that owns the photo moves its path with the file, so
  // a reshoot replaces the file the photo has now.
  const bool tell_path = moved && photo->node == grid.local_node;
  // One body for two requests: with the path for the camera thread of this computer, without it
  // for the other nodes.
  auto fill = [&](msgbuilder_t& b, bool with_path) {
    return msgbuilder_add(b, CAMERAFIELD_PhotoSelection, photoselection_to_str(PHOTOSELECTION_Single)) &&
           msgbuilder_add(b, CAMERAFIELD_PhotoKey, p.key) &&
           msgbuilder_add(b, CAMERAFIELD_PhotoComputedName, p.computed_name) &&
           (!with_path || (msgbuilder_add(b, CAMERAFIELD_PhotoName, p.name) &&
                           msgbuilder_add(b, CAMERAFIELD_PhotoFilename, filename_str(p.file))));
  };
  request(
      grid, GRIDMSG_RenamePhoto, [&](msgbuilder_t& b) { return fill(b, false); },
      [&](msg_t* m) {
        // The local node is passed over just when it gets the request with the path below. If
        // nothing was moved, or the photo belongs to another node, it is sent this one like the
        // rest. The path on this computer's disk is not in the message the peers get.
        for (uint64_t i = 0; i < array_size(grid.nodes); ++i) {
          gridnode_t* node = array_get(grid.nodes, i);
          if (!tell_path || node != grid.local_node) gridtask_sendrequest(grid, node, m);
        }
      });
  if (tell_path)
    request(
        grid, GRIDMSG_RenamePhoto, [&](msgbuilder_t& b) { return fill(b, true); },
        [&](msg_t* m) { gridtask_sendrequest(grid, grid.local_node, m); });
  // Tells the clients and the peers and, with persist_photos on, writes the record again, so the
  // new name and path are also what a later start reads.
  gridtask_photo_updated(grid, photo, true);
  return true;
}

namespace {

// The metadata operations: each selected camera changed here, one request
// to every node, each camera published.
template <typename Set, typename Add>
void metadata_op(grid_t& grid, const gridcameraselection_t& sel, gridmsg_t id, Set set, Add add) {
  // An invalid selection leaves grid.camera_list as it was, which is why the callers empty it
  // first: the loop at the end would otherwise publish cameras left over from an earlier
  // operation.
  if (gridcameraselection_is_valid(sel)) {
    grid_computelist(grid, sel, grid.camera_list);
    // The change is made here before the request goes out, because these kinds are not sent to the
    // local node.
    for (uint64_t i = 0; i < array_size(grid.camera_list); ++i) set(array_get(grid.camera_list, i)->camera.metadata);
  }
  request(
      grid, id, [&](msgbuilder_t& b) { return gridmsg_add_cameraselection(grid, b, sel) && add(b); },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
  // Walks the list computed above again, after the new values are set, so the clients and the
  // published events show them.
  for (uint64_t i = 0; i < array_size(grid.camera_list); ++i)
    gridtask_camera_updated(grid, array_get(grid.camera_list, i), CAMERAUPDATEFLAG_Metadata, 0, 0, true);
}

}  // namespace

void gridtask_set_camera_group(grid_t& grid, const gridcameraselection_t& sel, const string_t& group) {
  array_clear(grid.camera_list);
  metadata_op(
      grid, sel, GRIDMSG_SetCameraGroup, [&](camerametadatarecord_t& m) { camerametadatarecord_set_group(m, group); },
      [&](msgbuilder_t& b) { return msgbuilder_add(b, CAMERAFIELD_CameraGroup, group); });
  // Told once for the whole operation and after the camera updates, so a client that rebuilds its
  // list of groups finds the cameras already in their new one.
  for (uint64_t i = 0; i < array_size(grid.clients); ++i) {
    gridclient_t* c = array_get(grid.clients, i);
    if (c->camera_groups_updated) c->camera_groups_updated(c->user);
  }
}

void gridtask_set_camera_orientation(grid_t& grid, const gridcameraselection_t& sel, orientation_t orientation) {
  array_clear(grid.camera_list);
  metadata_op(
      grid, sel, GRIDMSG_SetCameraOrientation,
      [&](camerametadatarecord_t& m) { camerametadatarecord_set_orientation(m, orientation); },
      [&](msgbuilder_t& b) {
        return msgbuilder_add(b, CAMERAFIELD_CameraOrientation, orientation_to_str(orientation));
      });
}

// Follows the same course as the group and the orientation; the index is passed on as given, with
// no range check here.
void gridtask_set_camera_trigger_index(grid_t& grid, const gridcameraselection_t& sel, uint32_t index) {
  array_clear(grid.camera_list);
  metadata_op(
      grid, sel, GRIDMSG_SetCameraTriggerIndex,
      [&](camerametadatarecord_t& m) { camerametadatarecord_set_trigger_index(m, index); },
      [&](msgbuilder_t& b) { return msgbuilder_add(b, CAMERAFIELD_CameraTriggerIndex, unsigned(index)); });
}

// The local node is not sent this even when the selection covers it, since TransferLog is among
// the kinds the grid handles itself.
void gridtask_transfer_log(grid_t& grid, const gridnodeselection_t& sel) {
  request(
      grid, GRIDMSG_TransferLog, [&](msgbuilder_t& b) { return gridmsg_add_nodeselection(grid, b, sel); },
      [&](msg_t* m) { gridtask_sendrequest(grid, sel, m); });
}

void gridtask_download(grid_t& grid, const gridphotoselection_t& sel) { photo_request(grid, sel, GRIDMSG_Download); }
void gridtask_reshoot(grid_t& grid, const gridphotoselection_t& sel) { photo_request(grid, sel, GRIDMSG_Reshoot); }

void gridtask_set_sequence_num(grid_t& grid, uint32_t number) {
  // What the cameras' context would make of it, so both hold the same.
  if (number < 1) number = 1;
  if (number > CAMERACONTEXT_SEQUENCE_MAX) number = CAMERACONTEXT_SEQUENCE_MAX;
  grid.sequence_num = number;
  request(
      grid, GRIDMSG_SetSequenceNum,
      [&](msgbuilder_t& b) { return msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, unsigned(number)); },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
}

// Unlike the sequence number, the batch number is stored and sent as given, 0 included.
void gridtask_set_batch_num(grid_t& grid, uint32_t number) {
  grid.batch_num = number;
  request(
      grid, GRIDMSG_SetBatchNum,
      [&](msgbuilder_t& b) { return msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, unsigned(number)); },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
}

void gridtask_sync_batch_num(grid_t& grid) {
  bool any = false;
  uint32_t lo = 0, hi = 0;
  for (const gridcamera_t* c : grid.cameras) {
    // Cameras that are not Ready are left out, so an old number on one of them does not set off a
    // change.
    if (c->camera.status != CAMERASTATUS_Ready) continue;
    const uint32_t n = c->camera.batch_num;
    // The first Ready camera sets both ends, so the starting zeros do not count as a batch number.
    // Ready cameras at 3, 5 and 5 give 3 and 5, and 5 is sent out; at 4 and 4 nothing is sent.
    lo = any ? (n < lo ? n : lo) : n;
    hi = any ? (n > hi ? n : hi) : n;
    any = true;
  }
  if (any && lo != hi) gridtask_set_batch_num(grid, hi);
}

void gridtask_detect_cameras(grid_t& grid) {
  // The request has no fields of its own, so the fill step adds nothing and reports success.
  request(
      grid, GRIDMSG_DetectCameras, [](msgbuilder_t&) { return true; },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
}

void gridtask_transfer(grid_t& grid, const gridphotoselection_t& sel) {
  // Returns before grid.photo_list is touched; an invalid selection would otherwise have the loop
  // work on photos of an earlier call.
  if (!gridphotoselection_is_valid(sel)) return;
  grid_computelist(grid, sel, grid.photo_list);
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "checking for transfer: %zu photos", size_t(array_size(grid.photo_list)));
  // Hands the photos to the transfer code as pending; no file is moved by this function itself.
  for (uint64_t i = 0; i < array_size(grid.photo_list); ++i)
    gridtransfer_add_pending(grid, array_get(grid.photo_list, i));
}

void gridtask_relink(grid_t& grid, gridphoto_t* photo) {
  // A photo without a node has nowhere to send the request, and one with storage id 0 is not
  // relinked.
  if (!photo || !photo->node || photo->photo.storage_id == 0) return;
  const photo_t& p = photo->photo;
  request(
      grid, GRIDMSG_RelinkPhoto,
      [&](msgbuilder_t& b) {
        // The body carries the photo's identity and numbering in full. The camera key is the
        // linked camera's own or, when the photo has no camera record, the owner noted in the
        // photo.
        return msgbuilder_add(b, CAMERAFIELD_PhotoSelection, photoselection_to_str(PHOTOSELECTION_Single)) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoKey, p.key) &&
               msgbuilder_add(b, CAMERAFIELD_CameraKey, photo->camera ? photo->camera->camera.key : p.owner) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoOriginalPath, p.original_path) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoPersistentID, p.persistent_id) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoStorageID, unsigned(p.storage_id)) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoComputedName, p.computed_name) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoSessionName, p.session_name) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoSessionNum, unsigned(p.session_num)) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, unsigned(p.batch_num)) &&
               msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, unsigned(p.sequence_num));
      },
      [&](msg_t* m) { gridtask_sendrequest(grid, photo->node, m); });
}

void gridtask_remove_node(grid_t& grid, const gridnodeselection_t& sel) {
  // Sent before the nodes are removed below, so a peer that is about to go can still be sent the
  // request itself.
  request(
      grid, GRIDMSG_RemoveNode, [&](msgbuilder_t& b) { return gridmsg_add_nodeselection(grid, b, sel); },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
  if (!gridnodeselection_is_valid(sel)) return;
  grid_computelist(grid, sel, grid.node_list);
  for (uint64_t i = 0; i < array_size(grid.node_list); ++i) {
    gridnode_t* node = array_get(grid.node_list, i);
    // Just peers are removed, so a selection of all nodes leaves the local node in place.
    if (node->is_network) gridnode_remove(*node);
  }
}

void gridtask_set_network_mode(grid_t& grid, const gridnodeselection_t& sel, gridnetworkmode_t mode) {
  if (!gridnodeselection_is_valid(sel)) return;
  grid_computelist(grid, sel, grid.node_list);
  for (uint64_t i = 0; i < array_size(grid.node_list); ++i) {
    gridnode_t* node = array_get(grid.node_list, i);
    if (node == grid.local_node) {
      log_writef(LOGLEVEL_Info, LOGMODULE_Network, "GRID network mode set to: %s",
                 string_cstr(gridnetworkmode_to_str(mode)));
      node->network_mode = mode;
      // Has to be set before gridtask_set_options runs, since gridtask_sendrequest reads it to
      // decide whether peers are sent the options. Turning Master therefore pushes them at once,
      // and leaving Master holds them back.
      grid.options.network_mode = mode;
      gridtask_set_options(grid, true);
    } else if (node->is_network) {
      // For a peer this just notes the new mode in its record here; the request below is what
      // tells the peer.
      node->network_mode = mode;
    }
  }
  request(
      grid, GRIDMSG_SetNetworkMode,
      [&](msgbuilder_t& b) {
        return gridmsg_add_nodeselection(grid, b, sel) &&
               msgbuilder_add(b, GRIDFIELD_NodeNetworkMode, gridnetworkmode_to_str(mode));
      },
      [&](msg_t* m) { gridtask_sendrequest_all(grid, m); });
  for (uint64_t i = 0; i < array_size(grid.node_list); ++i) {
    gridnode_t* node = array_get(grid.node_list, i);
    // The updates come last, when the nodes of the selection have their new mode, and private
    // nodes are passed over.
    if (!node->is_private) gridtask_node_updated(grid, node, true);
  }
}

}  // namespace tl
