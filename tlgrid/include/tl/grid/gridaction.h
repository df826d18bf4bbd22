// The grid's command surface: one function per thing a user, a script or the
// External API can ask of the cameras, photos, barcodes and computers.
//
// Each action checks its selection (an invalid one does nothing), copies it
// into the grid's own selection of that kind, changes what it can in the
// local model and fans one GRID request out to the computers that own the
// records. No action waits for a reply. Main thread only.
//
// [SECTION] Cameras
// [SECTION] Renames
// [SECTION] Numbering
// [SECTION] Photos
// [SECTION] Barcodes
// [SECTION] Computers
// [SECTION] Options
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tl/camera/cameraenums.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/grid/gridenums.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/enums.h"

namespace tl {

struct grid_t;
struct gridcamera_t;
struct gridnode_t;
struct gridoptions_t;
struct gridphoto_t;
struct gridbarcodeselection_t;
struct gridcameraselection_t;
struct gridnodeselection_t;
struct gridphotoselection_t;

// ---- [SECTION] Cameras --------------------------------------------------------------------------

void grid_connect(grid_t& grid, const gridcameraselection_t& sel);
void grid_disconnect(grid_t& grid, const gridcameraselection_t& sel);
void grid_shutterbutton(grid_t& grid, const gridcameraselection_t& sel, camerashutterbuttonstate_t state);
void grid_powerzoom_position(grid_t& grid, const gridcameraselection_t& sel, int32_t position);
void grid_powerzoom_direction(grid_t& grid, const gridcameraselection_t& sel, camerapowerzoomdirection_t direction);
void grid_autofocus(grid_t& grid, const gridcameraselection_t& sel);
void grid_identify(grid_t& grid, const gridcameraselection_t& sel);
void grid_liveview_focus(grid_t& grid, const gridcameraselection_t& sel, cameraliveviewfocus_t step);
void grid_liveview_position(grid_t& grid, const gridcameraselection_t& sel, int32_t x, int32_t y);
// A negative rate is left out of the request.
void grid_liveview_fps(grid_t& grid, const gridcameraselection_t& sel, int32_t fps, int32_t video_fps);
void grid_enable_liveview(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void grid_enable_liveview_zoom(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void grid_enable_liveview_dof(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void grid_enable_video(grid_t& grid, const gridcameraselection_t& sel, bool enable);
void grid_set_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type,
                       const string_t& value);
void grid_increment_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type, int32_t step);
void grid_format(grid_t& grid, const gridcameraselection_t& sel);
void grid_check_clocks(grid_t& grid, const gridcameraselection_t& sel);
void grid_sync_clocks(grid_t& grid, const gridcameraselection_t& sel, int64_t offset, timeunit_t unit);
// A user's Shoot of All first brings the Ready cameras to the largest batch
// number; it carries the bulb interval set last.
void grid_shoot(grid_t& grid, const gridcameraselection_t& sel);

// Metadata: stored here in every camera of the selection, sent to every node.
void grid_set_camera_group(grid_t& grid, const gridcameraselection_t& sel, const string_t& group);
void grid_set_camera_orientation(grid_t& grid, const gridcameraselection_t& sel, orientation_t orientation);
void grid_set_camera_trigger_index(grid_t& grid, const gridcameraselection_t& sel, uint32_t index);

// ---- [SECTION] Renames --------------------------------------------------------------------------

// Nothing for a null record; a photo renamed to its display name stays as it is.
void grid_rename_camera(grid_t& grid, gridcamera_t* camera, const string_t& name);
void grid_rename_node(grid_t& grid, gridnode_t* node, const string_t& name);
void grid_rename_photo(grid_t& grid, gridphoto_t* photo, const string_t& name);

// ---- [SECTION] Numbering ------------------------------------------------------------------------

void grid_set_sequence_num(grid_t& grid, uint32_t number);
void grid_set_batch_num(grid_t& grid, uint32_t number);
// The Ready cameras' largest batch number, when they differ.
void grid_sync_batch_num(grid_t& grid);
// For the next Shoot.
void grid_set_bulb_interval(grid_t& grid, int64_t value, timeunit_t unit);

// ---- [SECTION] Photos ---------------------------------------------------------------------------

void grid_download(grid_t& grid, const gridphotoselection_t& sel);
void grid_reshoot(grid_t& grid, const gridphotoselection_t& sel);
// Queues the photos for transfer to this computer; sends nothing.
void grid_transfer(grid_t& grid, const gridphotoselection_t& sel);
void grid_hide(grid_t& grid, const gridphotoselection_t& sel, bool hidden);
// Names each photo again with the filename expression; renames on a change.
void grid_recompute_name(grid_t& grid, const gridphotoselection_t& sel);
// Both give how many files were left at their photos' paths as no longer
// the photos' own (each named in a Warning), and how many photos were kept
// whole because their folder is not there (each folder named in a Warning).
griddeletion_t grid_delete(grid_t& grid, const gridphotoselection_t& sel);
// Single only: deletes the photo and every later one not yet deleted, and
// takes the numbering back to the photo's.
griddeletion_t grid_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel);
// The same without waiting: the files go on the file worker while the grid
// goes on, and `done` gets the counts once the last is back (at once when
// none was out).
void grid_delete(grid_t& grid, const gridphotoselection_t& sel, std::function<void(const griddeletion_t&)> done);
void grid_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel,
                              std::function<void(const griddeletion_t&)> done);

// ---- [SECTION] Barcodes -------------------------------------------------------------------------

// An empty text creates nothing.
void grid_add_barcode(grid_t& grid, gridcamera_t* camera, const string_t& text);
void grid_hide_barcode(grid_t& grid, const gridbarcodeselection_t& sel, bool hidden);
// Records a scan of the photo; the same result twice changes nothing.
void grid_set_scanned(grid_t& grid, gridphoto_t* photo, bool found, const string_t& text, bool reset_sequence,
                      bool reset_batch);

// ---- [SECTION] Computers ------------------------------------------------------------------------

void grid_remove_node(grid_t& grid, const gridnodeselection_t& sel);
void grid_set_network_mode(grid_t& grid, const gridnodeselection_t& sel, gridnetworkmode_t mode);
// What a Clean did on this computer, for the person who asked: every photo
// of this computer whose file it removed reads Deleted, as a Delete makes it.
struct gridclean_t {
  bool local;              // this computer's folders were among those cleaned
  bool whole;              // the download folder went: nothing but the program's own was in it
  bool failed;             // the download or the photo record folder could not be purged
  uint64_t removed;        // photos whose files went
  uint64_t left;           // other files left in the download folder, not proven the program's own
  uint64_t kept;           // this computer's photos saved elsewhere, which stay
  uint64_t absent;         // this computer's photos kept, records and all, as their folder is not there
  std::string left_names;  // the first of those files, ", "-joined (relative to the folder), "\u2026" after more
};
// With this computer selected, the session's photos go from its download
// and fallback folders, with what else is proven the program's own there,
// and its photo records go; what went and what stayed here (all zero for
// another selection).
gridclean_t grid_clean_node(grid_t& grid, const gridnodeselection_t& sel);
// The same without waiting: the files go on the file worker while the grid
// goes on, and `done` gets what went once the last is back.
void grid_clean_node(grid_t& grid, const gridnodeselection_t& sel, std::function<void(const gridclean_t&)> done);
void grid_transfer_log(grid_t& grid, const gridnodeselection_t& sel);
void grid_detect_cameras(grid_t& grid);

// ---- [SECTION] Options --------------------------------------------------------------------------

// Applies the application's settings: the camera options and the grid's own,
// this computer's node mode, live-view flag and name; then republishes the
// options without telling the observers.
void grid_set_options(grid_t& grid, const gridoptions_t& options);
// The user picked the photo folder (the one in use or another): it is
// looked at again and made when missing, unless its disk is absent. One the
// user removed is made again; the program itself never does that.
void grid_pick_photo_folder(grid_t& grid, const string_t& folder);

}  // namespace tl
