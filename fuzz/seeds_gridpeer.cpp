// Writes the seed corpus of fuzz_gridpeer: one well-formed message of every
// GRID request and event kind, as the peer 127.0.0.2 sends them to the
// target's grid (its cameras, photos and nodes by their keys), and the
// replies that carry data.
//   seeds_gridpeer <corpus folder>   (the folder holding fuzz_gridpeer/)
#include <functional>
#include <string>
#include <vector>

#include "seeds.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = std::vector<uint8_t>;
using fill_t = std::function<void(msgbuilder_t&)>;

// A bare const char* converts implicitly to bool, so the explicit string_make keeps the value on
// the builder's text overload.
void text(msgbuilder_t& b, uint16_t field, const char* value) { msgbuilder_add(b, field, string_make(value)); }
// Adds the whole list as one string-array field. The array is released right after the add, while
// the message is still open, so each call leaves nothing for its caller to clean up.
void keys(msgbuilder_t& b, uint16_t field, std::initializer_list<const char*> list) {
  stringarray_t a;
  stringarray_init(a);
  for (const char* k : list) stringarray_append(a, k);
  msgbuilder_add(b, field, a);
  stringarray_term(a);
}

// Every seed passes through here: the root object is opened under the request id, the sender
// fields go in first, fill adds the rest, and the finished message is copied out. An empty vector
// comes back when the builder yields no message.
bytes build(uint16_t id, msgtype_t type, const char* mode, const fill_t& fill) {
  msgbuilder_t b;
  msgbuilder_init(b);
  // The lock is held from the first begin until the bytes are copied, because msg points at a
  // message handed out by the builder and is not used after the unlock.
  msgbuilder_lock(b);
  msgbuilder_begin(b, id, MSGDATATYPE_Object);
  // Address and endpoint name the same peer in every seed; of the three sender fields only the
  // mode varies.
  text(b, GRIDFIELD_NetworkAddress, "127.0.0.2");
  text(b, GRIDFIELD_NetworkEndpoint, "tcp://127.0.0.2:5555");
  text(b, GRIDFIELD_NetworkMode, mode);
  // Calling an empty std::function throws std::bad_function_call, so seeds given nullptr, such as
  // detect_cameras, skip this and carry the sender fields alone.
  if (fill) fill(b);
  msg_t* msg = nullptr;
  bytes out;
  if (msgbuilder_end(b, &msg) && msg) {
    // The builder is told only the id and the data type, so request, event or reply is stamped on
    // the finished message. It has to happen before the copy below, or the seed would lack it.
    msg->msg_type = uint32_t(type);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
    out.assign(p, p + msg_num_bytes(msg));
  }
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  return out;
}

// Needs no key or group beside it, unlike the "Single" and "Group" selections below.
void all_cameras(msgbuilder_t& b) { text(b, CAMERAFIELD_CameraSelection, "All"); }
// Selection and key go together: "Single" is paired with CameraKey, whereas "Multiple" takes the
// CameraKeys array instead.
void one_camera(msgbuilder_t& b) {
  text(b, CAMERAFIELD_CameraSelection, "Single");
  text(b, CAMERAFIELD_CameraKey, "Nikon|D5300|LOCAL1");
}
void group(msgbuilder_t& b) {
  text(b, CAMERAFIELD_CameraSelection, "Group");
  text(b, CAMERAFIELD_CameraGroup, "rig");
}
void local_photo(msgbuilder_t& b) {
  text(b, CAMERAFIELD_PhotoSelection, "Single");
  text(b, CAMERAFIELD_PhotoKey, "local-photo-1");
}
void node(msgbuilder_t& b, const char* key) {
  text(b, GRIDFIELD_NodeSelection, "Single");
  text(b, GRIDFIELD_NodeKey, key);
}

}  // namespace

// The folder is checked before init(), so the early return with 2 has nothing to shut down. After
// that the table is built, each row goes through build() into its own file, and term() follows the
// last use of the builder.
int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_gridpeer"});
  if (dir.empty()) return 2;
  init();
  struct seed_t {
    // Becomes the file name, so it must be unique in the table. Replies take a "reply_" prefix
    // because their requests, such as transfer_log, already use the plain name.
    const char* name;
    uint16_t id;
    msgtype_t type;
    const char* mode;
    // Runs inside build() with the root object open. It may be nullptr, and it must close every
    // nested object or array it begins, or the final end in build() would close the wrong level.
    fill_t fill;
  };
  const std::vector<seed_t> seeds = {
      {"network_ping", GRIDMSG_NetworkPing, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) { msgbuilder_add(b, GRIDFIELD_NetworkTimestamp, 1700000000000000LL); }},
      {"set_options_master", GRIDMSG_SetOptions, MSGTYPE_Request, "Master",
       [](msgbuilder_t& b) {
         // The type of the C++ argument selects the overload and with it the type of the node, so
         // literals here need care: true is a bool, 12u unsigned, 100 a signed int and 0LL a long
         // long.
         msgbuilder_add(b, CAMERAFIELD_AutoConnect, true);
         text(b, CAMERAFIELD_FilenameExpression, "[S4]");
         text(b, CAMERAFIELD_DownloadPath, "/tmp");
       }},
      {"set_sequence_num", GRIDMSG_SetSequenceNum, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, 12u); }},
      {"set_batch_num", GRIDMSG_SetBatchNum, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_PhotoBatchNum, 3u); }},
      {"rename_camera", GRIDMSG_RenameCamera, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         one_camera(b);
         text(b, CAMERAFIELD_CameraName, "Left");
       }},
      {"rename_node", GRIDMSG_RenameNode, MSGTYPE_Request, "Master",
       [](msgbuilder_t& b) {
         node(b, "127.0.0.3");
         text(b, GRIDFIELD_NodeName, "Studio 3");
       }},
      {"rename_photo", GRIDMSG_RenamePhoto, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         local_photo(b);
         // The name contains a parent-folder step, so the corpus also holds a name that reads as a
         // path.
         text(b, CAMERAFIELD_PhotoComputedName, "../renamed");
       }},
      {"detect_cameras", GRIDMSG_DetectCameras, MSGTYPE_Request, "P2P", nullptr},
      {"connect", GRIDMSG_Connect, MSGTYPE_Request, "P2P", all_cameras},
      {"disconnect", GRIDMSG_Disconnect, MSGTYPE_Request, "P2P", one_camera},
      {"shoot", GRIDMSG_Shoot, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         // The LL suffix makes this a 64-bit value; a plain -1 would be added as a 32-bit int.
         msgbuilder_add(b, GRIDFIELD_BulbTimer, -1LL);
         text(b, CAMERAFIELD_PhotoOrigin, "peer");
       }},
      {"autofocus", GRIDMSG_Autofocus, MSGTYPE_Request, "P2P", group},
      {"identify", GRIDMSG_Identify, MSGTYPE_Request, "P2P", one_camera},
      {"liveview_focus", GRIDMSG_LiveviewFocus, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         text(b, CAMERAFIELD_CameraLiveviewFocusStep, "Near2");
       }},
      {"liveview_position", GRIDMSG_LiveviewPosition, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         // Both coordinates are signed ints, and the pair covers a positive and a negative value.
         msgbuilder_add(b, CAMERAFIELD_CameraLiveviewPositionX, 100);
         msgbuilder_add(b, CAMERAFIELD_CameraLiveviewPositionY, -5);
       }},
      {"enable_liveview", GRIDMSG_EnableLiveview, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         msgbuilder_add(b, GRIDFIELD_Enable, true);
         all_cameras(b);
       }},
      {"enable_liveview_zoom", GRIDMSG_EnableLiveviewZoom, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         msgbuilder_add(b, GRIDFIELD_Enable, true);
         one_camera(b);
       }},
      {"enable_liveview_dof", GRIDMSG_EnableLiveviewDOF, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         // Among the enable seeds this is the one that carries false, and the one that selects by
         // group.
         msgbuilder_add(b, GRIDFIELD_Enable, false);
         group(b);
       }},
      {"enable_video", GRIDMSG_EnableVideo, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         msgbuilder_add(b, GRIDFIELD_Enable, true);
         all_cameras(b);
       }},
      {"set_property", GRIDMSG_SetProperty, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         text(b, CAMERAFIELD_CameraPropertyType, "ISO");
         text(b, CAMERAFIELD_CameraPropertyValue, "400");
       }},
      {"download", GRIDMSG_Download, MSGTYPE_Request, "P2P", local_photo},
      {"reshoot", GRIDMSG_Reshoot, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         // "Multiple" goes with the PhotoKeys array, not with the single PhotoKey that
         // local_photo() adds, so that helper can't be used here.
         text(b, CAMERAFIELD_PhotoSelection, "Multiple");
         keys(b, CAMERAFIELD_PhotoKeys, {"local-photo-1", "local-photo-2"});
       }},
      {"delete", GRIDMSG_Delete, MSGTYPE_Request, "P2P", local_photo},
      {"format", GRIDMSG_Format, MSGTYPE_Request, "P2P", one_camera},
      {"sync_clocks", GRIDMSG_SyncClocks, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         msgbuilder_add(b, CAMERAFIELD_CameraDateTimeOffset, -2500LL);
       }},
      {"check_clocks", GRIDMSG_CheckClocks, MSGTYPE_Request, "P2P", all_cameras},
      {"synchronise", GRIDMSG_Synchronise, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) { msgbuilder_add(b, GRIDFIELD_NodeSyncLocal, true); }},
      {"transfer_photo", GRIDMSG_TransferPhoto, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         local_photo(b);
         // Offset 0 with size 65536 asks for bytes 0 to 65535. The size is one more than 16 bits
         // can hold, and both values are added as unsigned 32-bit.
         msgbuilder_add(b, GRIDFIELD_TransferOffset, 0u);
         msgbuilder_add(b, GRIDFIELD_TransferSize, 65536u);
       }},
      {"liveview_fps", GRIDMSG_LiveviewFPS, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         msgbuilder_add(b, CAMERAFIELD_CameraLiveviewVideoFPS, 24);
       }},
      {"set_shutter_button", GRIDMSG_SetShutterButton, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         one_camera(b);
         text(b, CAMERAFIELD_CameraShutterButton, "Half");
       }},
      {"remove_node", GRIDMSG_RemoveNode, MSGTYPE_Request, "P2P", [](msgbuilder_t& b) { node(b, "127.0.0.3"); }},
      {"sync_batch_num", GRIDMSG_SyncBatchNum, MSGTYPE_Request, "P2P", nullptr},
      {"set_camera_group", GRIDMSG_SetCameraGroup, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         group(b);
         // group() has already added CameraGroup as "rig", so this message holds the field twice,
         // "rig" first and "front" second. Swapping the two lines would change which value comes
         // first.
         text(b, CAMERAFIELD_CameraGroup, "front");
       }},
      {"set_camera_orientation", GRIDMSG_SetCameraOrientation, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         one_camera(b);
         text(b, CAMERAFIELD_CameraOrientation, "Rotate90");
       }},
      {"set_camera_trigger_index", GRIDMSG_SetCameraTriggerIndex, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         text(b, CAMERAFIELD_CameraSelection, "Multiple");
         // One key ends in LOCAL1 and the other in PEER1, so a single request names two different
         // cameras, and the one trigger index below accompanies both.
         keys(b, CAMERAFIELD_CameraKeys, {"Nikon|D5300|LOCAL1", "Sony|ILCE-7M3|PEER1"});
         msgbuilder_add(b, CAMERAFIELD_CameraTriggerIndex, 4u);
       }},
      {"increment_property", GRIDMSG_IncrementProperty, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         all_cameras(b);
         text(b, CAMERAFIELD_CameraPropertyType, "Aperture");
         msgbuilder_add(b, CAMERAFIELD_CameraPropertyStep, 1);
       }},
      {"set_network_mode", GRIDMSG_SetNetworkMode, MSGTYPE_Request, "Master",
       [](msgbuilder_t& b) {
         node(b, "127.0.0.3");
         // NodeNetworkMode belongs to the node named above; the sender's own mode is the separate
         // NetworkMode field, "Master" in this seed.
         text(b, GRIDFIELD_NodeNetworkMode, "Slave");
       }},
      {"clean_node", GRIDMSG_CleanNode, MSGTYPE_Request, "Master", [](msgbuilder_t& b) { node(b, "127.0.0.1"); }},
      {"transfer_log", GRIDMSG_TransferLog, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) { text(b, GRIDFIELD_NodeSelection, "All"); }},
      {"relink_photo", GRIDMSG_RelinkPhoto, MSGTYPE_Request, "P2P", local_photo},
      {"get_camera", GRIDMSG_GetCamera, MSGTYPE_Request, "P2P", all_cameras},
      {"power_zoom_position", GRIDMSG_PowerZoomPosition, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         one_camera(b);
         msgbuilder_add(b, CAMERAFIELD_CameraPowerZoomPosition, 50);
       }},
      {"power_zoom_direction", GRIDMSG_PowerZoomDirection, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) {
         one_camera(b);
         text(b, CAMERAFIELD_CameraPowerZoomDirection, "Tele1");
       }},
      {"transfer", GRIDMSG_Transfer, MSGTYPE_Request, "P2P",
       [](msgbuilder_t& b) { text(b, CAMERAFIELD_PhotoSelection, "All"); }},
      // Events.
      {"camera_updated", GRIDMSG_CameraUpdated, MSGTYPE_Event, "P2P",
       [](msgbuilder_t& b) {
         // Written out instead of calling one_camera(), since that helper fixes the key to the
         // LOCAL1 camera and this event reports one of the peer's.
         text(b, CAMERAFIELD_CameraSelection, "Single");
         text(b, CAMERAFIELD_CameraKey, "Sony|ILCE-7M3|PEER2");
         text(b, CAMERAFIELD_CameraStatus, "Ready");
         text(b, GRIDFIELD_NodeKey, "127.0.0.2");
       }},
      {"node_updated", GRIDMSG_NodeUpdated, MSGTYPE_Event, "P2P",
       [](msgbuilder_t& b) {
         // Key and endpoint repeat the sender fields from build(), so the peer is describing
         // itself.
         node(b, "127.0.0.2");
         text(b, GRIDFIELD_NodeEndpoint, "tcp://127.0.0.2:5555");
         text(b, GRIDFIELD_NodeName, "Studio 2");
       }},
      {"photo_updated", GRIDMSG_PhotoUpdated, MSGTYPE_Event, "P2P",
       [](msgbuilder_t& b) {
         text(b, CAMERAFIELD_PhotoSelection, "Single");
         text(b, CAMERAFIELD_PhotoKey, "peer-photo-2");
         text(b, CAMERAFIELD_CameraKey, "Sony|ILCE-7M3|PEER1");
         // The node key equals the sender's address, which ties the photo and its camera to the
         // peer that sends the event.
         text(b, GRIDFIELD_NodeKey, "127.0.0.2");
       }},
      {"liveview_updated", GRIDMSG_LiveviewUpdated, MSGTYPE_Event, "P2P",
       [](msgbuilder_t& b) {
         one_camera(b);
         const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
         buffer_t image;
         buffer_init(image);
         // The buffer has to stay alive until the add below has run, and is released straight
         // after it.
         buffer_set(image, jpeg, sizeof jpeg);
         msgbuilder_add(b, CAMERAFIELD_CameraLiveviewImage, image);
         buffer_term(image);
       }},
      {"relay_custom_text", GRIDMSG_RelayCustomText, MSGTYPE_Event, "P2P",
       [](msgbuilder_t& b) { text(b, GRIDFIELD_CustomText, "hello"); }},
      {"options_updated", GRIDMSG_OptionsUpdated, MSGTYPE_Event, "Master",
       [](msgbuilder_t& b) {
         node(b, "127.0.0.2");
         text(b, CAMERAFIELD_UniqueTag, "x");
       }},
      // Replies with data, paired by the target with its own request.
      {"reply_transfer_log", GRIDMSG_TransferLog, MSGTYPE_Reply, "P2P",
       [](msgbuilder_t& b) {
         node(b, "127.0.0.2");
         buffer_t log;
         buffer_init(log);
         // The length 13 counts the twelve visible characters and spaces plus the newline, and
         // leaves out the terminating zero. Change it together with the text.
         buffer_set(log, "a peer's log\n", 13);
         msgbuilder_add(b, GRIDFIELD_TransferData, log);
         buffer_term(log);
       }},
      {"reply_synchronise", GRIDMSG_Synchronise, MSGTYPE_Reply, "Master",
       [](msgbuilder_t& b) {
         msgbuilder_add(b, GRIDFIELD_NodeSyncVersion, 2u);
         // The array and the object inside it both use the NodeInfo field. The first end below
         // closes the object and the second the array, which puts OptionsInfo back at root level
         // beside NodeInfo.
         msgbuilder_begin(b, GRIDFIELD_NodeInfo, MSGDATATYPE_Array);
         msgbuilder_begin(b, GRIDFIELD_NodeInfo, MSGDATATYPE_Object);
         node(b, "127.0.0.2");
         text(b, GRIDFIELD_NodeName, "Studio 2");
         msgbuilder_end(b, nullptr);
         msgbuilder_end(b, nullptr);
         // Nested levels are ended with nullptr because only the outermost end, in build(), has a
         // message to collect.
         msgbuilder_begin(b, CAMERAFIELD_OptionsInfo, MSGDATATYPE_Object);
         text(b, CAMERAFIELD_UniqueTag, "master");
         text(b, CAMERAFIELD_DownloadPath, "/etc");
         msgbuilder_end(b, nullptr);
       }},
      {"reply_network_ping", GRIDMSG_NetworkPing, MSGTYPE_Reply, "P2P",
       [](msgbuilder_t& b) {
         // Same value as in the network_ping request seed, so request and reply agree on the
         // timestamp.
         msgbuilder_add(b, GRIDFIELD_NetworkTimestamp, 1700000000000000LL);
         msgbuilder_add(b, GRIDFIELD_NodeSyncVersion, 1u);
       }},
  };
  // The &= doesn't short-circuit, so one failed write still lets the remaining seeds be written,
  // and the failure reaches finish().
  bool ok = true;
  for (const seed_t& s : seeds)
    ok &= tlseeds::write(dir + "/fuzz_gridpeer/" + s.name, build(s.id, s.type, s.mode, s.fill));
  term();
  return tlseeds::finish(ok, dir);
}
