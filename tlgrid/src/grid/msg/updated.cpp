// The update events of cameras, photos, nodes and options, the custom text
// relay, and the data lists that carry the same records.
#include "handler.h"
#include "tl/camera/camerafield.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

namespace tl {

namespace {

// The key of a record Object, for the checks before anything is made.
bool key_of_data(const msgdata_t* data, uint16_t field, string_t& key) {
  // The type is tested before the field is read, so a missing or non-Object body yields false and
  // the callers skip their early refusal.
  return data && msgdata_type(data) == MSGDATATYPE_Object && msgdata_getref(data, nullptr, field, key);
}

}  // namespace

bool gridmsg_handle_data_CameraInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data) {
  string_t key;
  string_init(key);
  // Refused before the record is made, so a refusal leaves nothing behind.
  const bool refused = key_of_data(data, CAMERAFIELD_CameraKey, key) && gridcamera_refused(node, key, data);
  string_term(key);
  if (refused) return false;
  gridcameraselection_t& sel = grid.camera_selection;
  // This lookup may create the camera, which is why the refusal check has to come before it.
  if (!gridmsg_get_cameraselection(grid, data, sel, true) || sel.mode != CAMERASELECTION_Single) return false;
  gridcamera_scan_msg(grid, sel.camera, node, data);
  return true;
}

bool gridmsg_handle_data_PhotoInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data) {
  string_t key;
  string_init(key);
  const char* why = nullptr;
  // Only a photo the grid does not know is judged here, with a null record. A known one goes
  // straight on to gridphoto_scan_msg.
  if (key_of_data(data, CAMERAFIELD_PhotoKey, key) && !grid_find_photo(grid, key, false))
    why = gridphoto_refusal(grid, nullptr, node, data);
  if (why)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID photo %s from %s refused: %s", TL_LOG_TEXT(key),
               TL_LOG_TEXT(node.key), why);
  // Released after the warning, which still prints the key.
  string_term(key);
  if (why) return false;
  gridphotoselection_t& sel = grid.photo_selection;
  if (!gridmsg_get_photoselection(grid, data, sel, true) || sel.mode != PHOTOSELECTION_Single) return false;
  gridphoto_scan_msg(grid, sel.photo, node, data);
  return true;
}

bool gridmsg_handle_data_NodeInfo(grid_t& grid, gridnode_t& sender, const msgdata_t* data) {
  if (!data || msgdata_type(data) != MSGDATATYPE_Object) return false;
  string_t text;
  string_init(text);
  // An entry without a selection field counts as naming a single node.
  bool single = true;
  if (msgdata_getref(data, nullptr, GRIDFIELD_NodeSelection, text))
    single = gridnodeselectionmode_from_str(text) == GRIDNODESELECTIONMODE_Single;
  // The network mode decides only whether a new record may be made: with create false, a known
  // node is still updated and an unknown one is skipped.
  bool create = true;
  if (msgdata_getref(data, nullptr, GRIDFIELD_NodeNetworkMode, text))
    create = grid_allow_node(grid, gridnetworkmode_from_str(text));
  const bool has_key = single && msgdata_getref(data, nullptr, GRIDFIELD_NodeKey, text);
  bool applied = false;
  if (has_key && sender.is_network) {
    // Looked up without creating, so that the identity checks below run before a record can
    // appear.
    gridnode_t* known = grid_find_node(grid, text, false);
    if (known == grid.local_node || string_eq(text, "local")) {
      // Honest Synchronise replies list this computer too.
      log_writef(LOGLEVEL_Verbose, LOGMODULE_Network, "GRID node entry from %s names this computer: skipped",
                 TL_LOG_TEXT(sender.key));
    } else if ((known && !known->is_network) || string_eq(text, "api")) {
      log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID node entry from %s names in-process node %s: refused",
                 TL_LOG_TEXT(sender.key), TL_LOG_TEXT(text));
    } else if (gridnode_t* node = known ? known : grid_find_node(grid, text, create)) {
      gridnode_scan_msg(*node, data);
      applied = true;
    }
  } else if (has_key) {
    // An in-process sender skips the identity checks, so its entry can update the local node too.
    if (gridnode_t* node = grid_find_node(grid, text, create)) {
      gridnode_scan_msg(*node, data);
      applied = true;
    }
  }
  string_term(text);
  return applied;
}

// Returns whether the options changed, so false covers malformed data, a refused sender and
// options equal to the current ones. An in-process node may give options whatever its network
// mode.
bool gridmsg_handle_data_OptionsInfo(grid_t& grid, gridnode_t& node, const msgdata_t* data) {
  if (!data || msgdata_type(data) != MSGDATATYPE_Object) return false;
  // The shared options are the Master's to give.
  if (node.is_network && node.network_mode != GRIDNETWORKMODE_Master) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Network, "GRID options from %s refused: the sender is %s, not Master",
               TL_LOG_TEXT(node.key), string_cstr(gridnetworkmode_to_str(node.network_mode)));
    return false;
  }
  const bool changed = gridhandler::take_options(grid, node, data);
  // Runs only on a real change, so repeated equal options do not set off the task again.
  if (changed) gridtask_set_options(grid, true);
  return changed;
}

// An event carries one bare record, the same shape as an entry in a list, so the data handler does
// all the checking. Its result is dropped, because an event has no reply. The photo and node
// events below work the same way.
void gridmsg_handle_event_CameraUpdated(grid_t& grid, gridnode_t& node, const msg_t* event) {
  const msgdata_t* data = msg_data(event);
  if (data) gridmsg_handle_data_CameraInfo(grid, node, data);
}

void gridmsg_handle_event_PhotoUpdated(grid_t& grid, gridnode_t& node, const msg_t* event) {
  const msgdata_t* data = msg_data(event);
  if (data) gridmsg_handle_data_PhotoInfo(grid, node, data);
}

void gridmsg_handle_event_NodeUpdated(grid_t& grid, gridnode_t& node, const msg_t* event) {
  const msgdata_t* data = msg_data(event);
  if (data) gridmsg_handle_data_NodeInfo(grid, node, data);
}

void gridmsg_handle_event_RelayCustomText(grid_t& grid, gridnode_t&, const msg_t* event) {
  const msgdata_t* data = msg_data(event);
  string_t text;
  string_init(text);
  // A missing body or text field relays nothing; a present but empty text is not filtered here.
  if (data && msgdata_getref(data, nullptr, GRIDFIELD_CustomText, text)) gridtask_relay_custom_text(grid, text);
  string_term(text);
}

void gridmsg_handle_event_OptionsUpdated(grid_t&, gridnode_t&, const msg_t*) {}

}  // namespace tl
