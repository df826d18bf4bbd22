// The grid's outgoing side: which node a GRID request may be offered to, the
// task a forwarded request belongs to, the observers and the event gate of
// every change, the options, the ping cycle and the Synchronise exchange, and
// the request operations that act on cameras, photos and computers.
//
// Routing. A request is never offered to the relay, to the node whose
// request is being handled, from one peer on to another, as SetOptions to a
// peer unless this computer is Master, to the local node for the kinds the
// grid handles itself, or to a network node that is not Ready (a Pending one
// still gets NetworkPing). A request sent while a received request is being
// handled counts against that request's task, so it is answered once, by the
// last reply.
//
// The event gate: open whenever there is a relay; shut while the change is
// caused by a peer's message, so a peer's change is not echoed back to the
// network; otherwise open while any network node exists. Observers hear of
// every change whatever the gate says.
//
// Everything runs on the grid's thread.
//
// [SECTION] Sending
// [SECTION] Publishing
// [SECTION] Options and liveness
// [SECTION] Request operations
#pragma once

#include <cstdint>
#include <functional>

#include "tl/camera/cameraenums.h"
#include "tl/core/msg.h"
#include "tl/core/string.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridenums.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/enums.h"

namespace tl {

struct gridiojob_t;
struct gridioanswer_t;

struct grid_t;
struct gridbarcode_t;
struct gridcamera_t;
struct gridnode_t;
struct gridphoto_t;
struct gridwarnings_t;
struct gridcameraselection_t;
struct gridnodeselection_t;
struct gridphotoselection_t;

// ---- [SECTION] Sending --------------------------------------------------------------------------

// True when the routing rules let the request go and the node took it.
bool gridtask_sendrequest(grid_t& grid, gridnode_t* node, msg_t* request);
// The selected nodes, in the selection's order.
void gridtask_sendrequest(grid_t& grid, const gridnodeselection_t& sel, msg_t* request);
// Every node in list order.
void gridtask_sendrequest_all(grid_t& grid, msg_t* request);
// The camera-selection fan-out: Single to the camera's owner only.
void gridtask_sendrequest(grid_t& grid, const gridcameraselection_t& sel, msg_t* request);
void gridtask_sendrequest(grid_t& grid, const gridphotoselection_t& sel, msg_t* request);
void gridtask_sendevent(grid_t& grid, msg_t* event);
// Whether a publish operation builds its event now.
bool gridtask_gate_is_open(const grid_t& grid);

// ---- [SECTION] Publishing -----------------------------------------------------------------------

void gridtask_camera_updated(grid_t& grid, gridcamera_t* camera, uint32_t flags, uint32_t value_mask,
                             uint32_t range_mask, bool publish);
void gridtask_node_updated(grid_t& grid, gridnode_t* node, bool publish);
void gridtask_photo_updated(grid_t& grid, gridphoto_t* photo, bool publish);
void gridtask_barcode_updated(grid_t& grid, gridbarcode_t* barcode);
void gridtask_liveview_updated(grid_t& grid, gridcamera_t* camera);
void gridtask_options_updated(grid_t& grid, bool notify);
void gridtask_relay_custom_text(grid_t& grid, const string_t& text);
void gridtask_photo_saved(grid_t& grid, gridphoto_t* photo);
void gridtask_db_updated(grid_t& grid);
void gridtask_warnings_updated(grid_t& grid, const gridwarnings_t& warnings);

// ---- [SECTION] Options and liveness -------------------------------------------------------------

void gridtask_set_options(grid_t& grid, bool notify);
void gridtask_ping(grid_t& grid);
void gridtask_synchronise(grid_t& grid, gridnode_t* node);

// ---- [SECTION] Request operations ---------------------------------------------------------------

void gridtask_connect(grid_t& grid, const gridcameraselection_t& sel);
void gridtask_disconnect(grid_t& grid, const gridcameraselection_t& sel);
void gridtask_autofocus(grid_t& grid, const gridcameraselection_t& sel);
void gridtask_identify(grid_t& grid, const gridcameraselection_t& sel);
void gridtask_format(grid_t& grid, const gridcameraselection_t& sel);
void gridtask_check_clocks(grid_t& grid, const gridcameraselection_t& sel);
void gridtask_enable_liveview(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void gridtask_enable_liveview_zoom(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void gridtask_enable_liveview_dof(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void gridtask_enable_video(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void gridtask_sync_clocks(grid_t& grid, const gridcameraselection_t& sel, int64_t offset_ms);
// From a user action with mode All, the Ready cameras' batch numbers are
// brought to the largest first.
void gridtask_shoot(grid_t& grid, const gridcameraselection_t& sel, int64_t bulb_ms, const string_t& origin);

void gridtask_shutterbutton(grid_t& grid, const gridcameraselection_t& sel, camerashutterbuttonstate_t state);
void gridtask_powerzoom_position(grid_t& grid, const gridcameraselection_t& sel, int32_t position);
void gridtask_powerzoom_direction(grid_t& grid, const gridcameraselection_t& sel, camerapowerzoomdirection_t direction);
void gridtask_liveview_focus(grid_t& grid, const gridcameraselection_t& sel, cameraliveviewfocus_t step);
void gridtask_liveview_position(grid_t& grid, const gridcameraselection_t& sel, int32_t x, int32_t y);
// A negative rate is left out.
void gridtask_liveview_fps(grid_t& grid, const gridcameraselection_t& sel, int32_t fps, int32_t video_fps);
void gridtask_set_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type,
                           const string_t& value);
void gridtask_increment_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type,
                                 int32_t step);

void gridtask_rename_camera(grid_t& grid, gridcamera_t* camera, const string_t& name);
void gridtask_rename_node(grid_t& grid, gridnode_t* node, const string_t& name);
// A saved file is moved only when it lies inside this computer's photo
// folders. False, nothing changed and nothing sent, for a name the path check
// refuses or a file that could not be moved.
bool gridtask_rename_photo(grid_t& grid, gridphoto_t* photo, const string_t& name);
void gridtask_set_camera_group(grid_t& grid, const gridcameraselection_t& sel, const string_t& group);
void gridtask_set_camera_orientation(grid_t& grid, const gridcameraselection_t& sel, orientation_t orientation);
void gridtask_set_camera_trigger_index(grid_t& grid, const gridcameraselection_t& sel, uint32_t index);
void gridtask_transfer_log(grid_t& grid, const gridnodeselection_t& sel);

void gridtask_download(grid_t& grid, const gridphotoselection_t& sel);
void gridtask_reshoot(grid_t& grid, const gridphotoselection_t& sel);

void gridtask_set_sequence_num(grid_t& grid, uint32_t number);
void gridtask_set_batch_num(grid_t& grid, uint32_t number);
void gridtask_sync_batch_num(grid_t& grid);
void gridtask_detect_cameras(grid_t& grid);
void gridtask_transfer(grid_t& grid, const gridphotoselection_t& sel);
// Both give how many files were left at their photos' paths, as no longer
// the photos' own, and how many photos were kept whole because their folder
// is not there (gridphoto_delete_here); this computer's cameras are not
// asked to delete a kept photo.
//
// The files are removed on the file worker (gridio.h), so that a shot or a
// request never waits for them: each photo reads Deleted as its file goes,
// and `done` has the counts once the last is back (at once when no file was
// out). A photo whose removal is out is passed over by another Delete.
//
// A peer's photo stays listed until its owner answers: its answer takes it
// (and a copy of it here) away; a nack made here in the owner's name (the
// node timeout, a detach, a send refused) leaves it listed and counted as
// away, as is one whose owner is not there at all.
using griddeletion_done_t = std::function<void(const griddeletion_t&)>;
void gridtask_delete(grid_t& grid, const gridphotoselection_t& sel, griddeletion_done_t done);
void gridtask_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel, griddeletion_done_t done);
// The same, waiting for the removals and the owners' answers while the
// thread's messages run.
griddeletion_t gridtask_delete(grid_t& grid, const gridphotoselection_t& sel);
griddeletion_t gridtask_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel);
// The photos a rollback to `first` deletes: it, and the photos not deleted
// taken after it wherever they stand in the list (of those the order cannot
// tell apart from it, the ones after it there). `out` is made Multiple.
void gridtask_rollback_selection(grid_t& grid, gridphoto_t* first, gridphotoselection_t& out);
// The file worker's answer to a removal (gridio_remove).
void gridfilework_handle_removal(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer);
// The file worker's answer to a piece of file work (gridio_run).
void gridfilework_handle_run(grid_t& grid, const gridiojob_t& job, const gridioanswer_t& answer);
// Deletes and Cleans whose file work (or owners' answers) is still out.
uint32_t gridfilework_num_pending(const grid_t& grid);
// Once the file worker has ended: a Delete or a Clean whose work did not all
// come back is answered with what it did; a photo whose removal (or owner's
// answer) did not come back stays listed as it was.
void gridfilework_close(grid_t& grid);
void gridfilework_term(grid_t& grid);
void gridtask_relink(grid_t& grid, gridphoto_t* photo);
void gridtask_remove_node(grid_t& grid, const gridnodeselection_t& sel);
void gridtask_set_network_mode(grid_t& grid, const gridnodeselection_t& sel, gridnetworkmode_t mode);
// The folders' file work (the removals, the walk of the folders, the purge
// of the records) runs on the file worker, as a Delete's does: the session's
// photos read Deleted as each file goes, and `done` has what went and what
// stayed once the last is back (at once for another computer's Clean).
using gridclean_done_t = std::function<void(const gridclean_t&)>;
void gridtask_clean_node(grid_t& grid, const gridnodeselection_t& sel, gridclean_done_t done);
// The same, waiting for the file work while the thread's messages run.
gridclean_t gridtask_clean_node(grid_t& grid, const gridnodeselection_t& sel);

}  // namespace tl
