// The grid's command surface: validation, the grid's own copy of the
// selection, the local changes, then the request operations.
//
// [SECTION] Cameras
// [SECTION] Renames
// [SECTION] Numbering
// [SECTION] Photos
// [SECTION] Barcodes
// [SECTION] Computers
// [SECTION] Options
#include "tl/grid/gridaction.h"

#include "tl/camera/camerametadata.h"
#include "tl/camera/photofilename.h"
#include "tl/camera/photofolder.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/vcard.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"
#include "tl/grid/gridtask.h"

namespace tl {

namespace {

// The grid's copy of the caller's selection; every request of the action is
// built from it, so a caller's list may change while the action runs.
const gridcameraselection_t& copy(grid_t& grid, const gridcameraselection_t& sel) {
  // The destination is one object per grid, so the reference returned stays good only until the
  // next camera action with another selection fills it again.
  gridcameraselection_t& to = grid.camera_selection;
  // An action given the grid's own selection must not reach the clear below: source and target are
  // the same object, so clearing would wipe the selection before it is read.
  if (&to == &sel) return to;
  gridcameraselection_clear(to);
  to.mode = sel.mode;
  to.camera = sel.camera;
  string_set(to.group, sel.group);
  // A failure here is only logged and the half-filled copy is still returned; with_copy tests it
  // again before anything is requested from it.
  if (!array_set(to.cameras, sel.cameras))
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "camera selection not copied: out of memory");
  return to;
}

const gridphotoselection_t& copy(grid_t& grid, const gridphotoselection_t& sel) {
  gridphotoselection_t& to = grid.photo_selection;
  // As with cameras, passing grid.photo_selection itself skips the clear, which would otherwise
  // empty the list about to be copied.
  if (&to == &sel) return to;
  gridphotoselection_clear(to);
  to.mode = sel.mode;
  to.photo = sel.photo;
  if (!array_set(to.photos, sel.photos))
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo selection not copied: out of memory");
  return to;
}

const gridnodeselection_t& copy(grid_t& grid, const gridnodeselection_t& sel) {
  gridnodeselection_t& to = grid.node_selection;
  if (&to == &sel) return to;
  gridnodeselection_clear(to);
  to.mode = sel.mode;
  to.node = sel.node;
  // The list holds node pointers, so the copy guards against a changed list, not against a node
  // that goes away.
  if (!array_set(to.nodes, sel.nodes))
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "node selection not copied: out of memory");
  return to;
}

const gridbarcodeselection_t& copy(grid_t& grid, const gridbarcodeselection_t& sel) {
  // Barcode selections have their own slot in the grid, so a barcode action leaves the camera,
  // photo and node selections of other running actions alone.
  gridbarcodeselection_t& to = grid.barcode_selection;
  if (&to == &sel) return to;
  gridbarcodeselection_clear(to);
  to.mode = sel.mode;
  to.barcode_record = sel.barcode_record;
  if (!array_set(to.barcodes, sel.barcodes))
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "barcode selection not copied: out of memory");
  return to;
}

// A failed copy leaves a selection that is no longer valid (an empty list).
template <typename S, typename F>
void with_copy(grid_t& grid, const S& sel, bool (*is_valid)(const S&), F op) {
  // The caller's selection is tested before the copy, so an invalid one returns with the grid's
  // previous selection still in place.
  if (!is_valid(sel)) return;
  const S& own = copy(grid, sel);
  if (!is_valid(own)) return;
  // op runs at most once, and before with_copy returns. The deletion and clean calls depend on
  // both: they set a flag inside op and read it right after to learn whether a request was made.
  op(own);
}

// The wrappers differ only in the validity test they bind; the type of sel then picks the matching
// copy overload inside with_copy.
template <typename F>
void camera_action(grid_t& grid, const gridcameraselection_t& sel, F op) {
  with_copy(grid, sel, gridcameraselection_is_valid, op);
}
template <typename F>
void photo_action(grid_t& grid, const gridphotoselection_t& sel, F op) {
  with_copy(grid, sel, gridphotoselection_is_valid, op);
}
template <typename F>
void node_action(grid_t& grid, const gridnodeselection_t& sel, F op) {
  with_copy(grid, sel, gridnodeselection_is_valid, op);
}

const string_t& camera_name(gridcamera_t& camera) { return camerametadatarecord_value(camera.camera.metadata).name; }

// The name set on the photo wins, and the computed one shows only while that is empty: name ""
// with computed name "A_1" displays as "A_1". The result refers into the photo, so it changes when
// the photo does.
const string_t& display_name(const gridphoto_t& photo) {
  return string_not_empty(photo.photo.name) ? photo.photo.name : photo.photo.computed_name;
}

// Shared by the rename a caller asks for and the one recompute_name arrives at. It does not write
// the photo's name itself but leaves that to the request.
void rename_photo(grid_t& grid, gridphoto_t& photo, const string_t& name) {
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "renaming photo to: %s", TL_LOG_TEXT(name));
  gridtask_rename_photo(grid, &photo, name);
}

// Builds the file name again from the options' expression and the photo's present values, then
// asks for a rename if the result is new. Callers must store a changed barcode, sequence or batch
// number in the photo first, since these are read from it here.
void recompute_name(grid_t& grid, gridphoto_t& photo) {
  const cameraoptions_t& o = grid.options.camera;
  const photo_t& p = photo.photo;
  // One empty string stands in for every part that is missing. It is declared ahead of the
  // pointers and lives to the end of the function, so each of them can be dereferenced without a
  // null test.
  string_scope empty;
  const string_t* name = &empty.value;
  const string_t* serial = &empty.value;
  const string_t* group = &empty.value;
  // A photo without a camera keeps empty name, serial and group, and still gets a computed name.
  if (photo.camera) {
    const camerametadata_t& meta = camerametadatarecord_value(photo.camera->camera.metadata);
    name = &meta.name;
    serial = &photo.camera->camera.serial_number;
    group = &meta.group;
  }
  // The computer's name comes from the photo's own node, then from the local node, and is empty
  // when there is neither.
  const string_t* node_name = &empty.value;
  if (photo.node)
    node_name = &photo.node->name;
  else if (grid.local_node)
    node_name = &grid.local_node->name;
  // The photo's own barcode goes before the one in the options. After a scan that found nothing
  // the photo's is empty, so the options' barcode is used for both the card and the file name.
  const string_t& barcode = string_not_empty(p.barcode) ? p.barcode : o.barcode;
  vcard_t card;
  vcard_init(card);
  vcard_load(card, barcode);
  string_scope result;
  // A photo not on disk yet has the extension its computed name gave it.
  const string_t& ext = string_not_empty(filename_ext(p.file)) ? filename_ext(p.file) : p.extension;
  // The session number and session name come from the options, while sequence and batch numbers
  // come from the photo, so an older photo keeps its own numbers rather than taking the grid's
  // current ones.
  compute_photo_filename(result, o.filename_expression, *node_name, o.session_name, o.unique_tag, barcode, *name,
                         *serial, *group, p.original_name, ext, o.session_num, p.sequence_num, p.batch_num, card);
  // Released before the test below, so the early return does not leak the card.
  vcard_term(card);
  // Two cases need no rename. With name "final" and computed name "A_1", a result of "A_1" means
  // the inputs gave nothing new, so "final" stays; a result of "final" is already on display. A
  // result of "A_2" goes on and replaces "final".
  if (string_eq(result, p.computed_name) || string_eq(result, display_name(photo))) return;
  rename_photo(grid, photo, result);
}

}  // namespace

// ---- [SECTION] Cameras --------------------------------------------------------------------------

void grid_connect(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_connect(grid, s); });
}
void grid_disconnect(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_disconnect(grid, s); });
}
void grid_shutterbutton(grid_t& grid, const gridcameraselection_t& sel, camerashutterbuttonstate_t state) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_shutterbutton(grid, s, state); });
}
void grid_powerzoom_position(grid_t& grid, const gridcameraselection_t& sel, int32_t position) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_powerzoom_position(grid, s, position); });
}
void grid_powerzoom_direction(grid_t& grid, const gridcameraselection_t& sel, camerapowerzoomdirection_t direction) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_powerzoom_direction(grid, s, direction); });
}
void grid_autofocus(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_autofocus(grid, s); });
}
void grid_identify(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) {
    // s.camera is dereferenced in Single mode only; in the other modes the request goes out
    // without this log line.
    if (s.mode == CAMERASELECTION_Single)
      log_writef(LOGLEVEL_Info, LOGMODULE_App, "identifying camera: %s", TL_LOG_TEXT(camera_name(*s.camera)));
    gridtask_identify(grid, s);
  });
}
void grid_liveview_focus(grid_t& grid, const gridcameraselection_t& sel, cameraliveviewfocus_t step) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_liveview_focus(grid, s, step); });
}
void grid_liveview_position(grid_t& grid, const gridcameraselection_t& sel, int32_t x, int32_t y) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_liveview_position(grid, s, x, y); });
}
void grid_liveview_fps(grid_t& grid, const gridcameraselection_t& sel, int32_t fps, int32_t video_fps) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_liveview_fps(grid, s, fps, video_fps); });
}
void grid_enable_liveview(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_enable_liveview(grid, s, enable); });
}
void grid_enable_liveview_zoom(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_enable_liveview_zoom(grid, s, enable); });
}
void grid_enable_liveview_dof(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_enable_liveview_dof(grid, s, enable); });
}
void grid_enable_video(grid_t& grid, const gridcameraselection_t& sel, bool enable) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_enable_video(grid, s, enable); });
}
void grid_set_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type,
                       const string_t& value) {
  // Only the selection is copied. value is captured by reference and handed on as the caller's own
  // string, so it must stay unchanged until this call returns.
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_set_property(grid, s, type, value); });
}
void grid_increment_property(grid_t& grid, const gridcameraselection_t& sel, camerapropertytype_t type, int32_t step) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_increment_property(grid, s, type, step); });
}
void grid_format(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_format(grid, s); });
}
void grid_check_clocks(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_check_clocks(grid, s); });
}
void grid_sync_clocks(grid_t& grid, const gridcameraselection_t& sel, int64_t offset, timeunit_t unit) {
  // Converted once, ahead of the request, which takes milliseconds: an offset of 2 seconds is
  // passed on as 2000.
  const int64_t offset_ms = time_convert_units(offset, unit, TIMEUNIT_Milliseconds);
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_sync_clocks(grid, s, offset_ms); });
}

void grid_shoot(grid_t& grid, const gridcameraselection_t& sel) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) {
    if (s.mode == CAMERASELECTION_Single)
      log_writef(LOGLEVEL_Info, LOGMODULE_App, "SHOOT: %s", TL_LOG_TEXT(camera_name(*s.camera)));
    else
      log_writef(LOGLEVEL_Info, LOGMODULE_App, "SHOOT: multiple cameras");
    // origin is a local string, released when the lambda ends, so it has to outlive the
    // gridtask_shoot call but nothing after it.
    string_scope origin;
    string_set(origin, "ui");
    // The bulb interval is the grid's stored one in milliseconds, read at this moment; a change
    // made later by grid_set_bulb_interval counts from the next shot.
    gridtask_shoot(grid, s, grid.bulb_interval, origin);
  });
}

void grid_set_camera_group(grid_t& grid, const gridcameraselection_t& sel, const string_t& group) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_set_camera_group(grid, s, group); });
}
void grid_set_camera_orientation(grid_t& grid, const gridcameraselection_t& sel, orientation_t orientation) {
  camera_action(grid, sel,
                [&](const gridcameraselection_t& s) { gridtask_set_camera_orientation(grid, s, orientation); });
}
void grid_set_camera_trigger_index(grid_t& grid, const gridcameraselection_t& sel, uint32_t index) {
  camera_action(grid, sel, [&](const gridcameraselection_t& s) { gridtask_set_camera_trigger_index(grid, s, index); });
}

// ---- [SECTION] Renames --------------------------------------------------------------------------

void grid_rename_camera(grid_t& grid, gridcamera_t* camera, const string_t& name) {
  // A null camera is ignored without a log line or a request.
  if (camera) gridtask_rename_camera(grid, camera, name);
}

void grid_rename_node(grid_t& grid, gridnode_t* node, const string_t& name) {
  if (node) gridtask_rename_node(grid, node, name);
}

void grid_rename_photo(grid_t& grid, gridphoto_t* photo, const string_t& name) {
  // Compared with the name on display, not just the stored one: a photo with an empty name and
  // computed name "A_1" is not renamed when asked to become "A_1".
  if (!photo || string_eq(name, display_name(*photo))) return;
  rename_photo(grid, *photo, name);
}

// ---- [SECTION] Numbering ------------------------------------------------------------------------

void grid_set_sequence_num(grid_t& grid, uint32_t number) { gridtask_set_sequence_num(grid, number); }
void grid_set_batch_num(grid_t& grid, uint32_t number) { gridtask_set_batch_num(grid, number); }
void grid_sync_batch_num(grid_t& grid) { gridtask_sync_batch_num(grid); }

void grid_set_bulb_interval(grid_t& grid, int64_t value, timeunit_t unit) {
  // Kept in the grid alone, with no request sent; grid_shoot passes it along with each shot.
  grid.bulb_interval = time_convert_units(value, unit, TIMEUNIT_Milliseconds);
}

// ---- [SECTION] Photos ---------------------------------------------------------------------------

void grid_download(grid_t& grid, const gridphotoselection_t& sel) {
  photo_action(grid, sel, [&](const gridphotoselection_t& s) { gridtask_download(grid, s); });
}
void grid_reshoot(grid_t& grid, const gridphotoselection_t& sel) {
  photo_action(grid, sel, [&](const gridphotoselection_t& s) { gridtask_reshoot(grid, s); });
}
void grid_transfer(grid_t& grid, const gridphotoselection_t& sel) {
  photo_action(grid, sel, [&](const gridphotoselection_t& s) { gridtask_transfer(grid, s); });
}

void grid_hide(grid_t& grid, const gridphotoselection_t& sel, bool hidden) {
  photo_action(grid, sel, [&](const gridphotoselection_t& s) {
    // grid.photo_list is a working list shared by the photo actions, so what it held before this
    // call is gone.
    grid_computelist(grid, s, grid.photo_list);
    for (uint64_t i = 0; i < array_size(grid.photo_list); ++i) {
      gridphoto_t* photo = array_get(grid.photo_list, i);
      // Photos already in the wanted state are passed over, so an update goes out only for those
      // that change. Hiding three photos of which one is hidden sends two updates.
      if (photo->photo.is_hidden == hidden) continue;
      // The flag is set before the update is sent, so whatever the update carries or triggers sees
      // the new state.
      photo->photo.is_hidden = hidden;
      gridtask_photo_updated(grid, photo, true);
    }
  });
}

void grid_recompute_name(grid_t& grid, const gridphotoselection_t& sel) {
  photo_action(grid, sel, [&](const gridphotoselection_t& s) {
    grid_computelist(grid, s, grid.photo_list);
    // A rename publishes, and an observer may run another action that
    // reuses the list: walk a copy.
    array_t<gridphoto_t*> list;
    // The copy holds pointers, not photos, so each photo must still exist when the loop reaches
    // it. It has to be initialised before array_set and released after the loop.
    array_init(list);
    // As with the selections, a failed copy leaves an empty list: the loop then does nothing and
    // no photo is renamed.
    if (!array_set(list, grid.photo_list))
      log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo names not recomputed: out of memory");
    for (uint64_t i = 0; i < array_size(list); ++i) recompute_name(grid, *array_get(list, i));
    array_term(list);
  });
}

void grid_delete(grid_t& grid, const gridphotoselection_t& sel, std::function<void(const griddeletion_t&)> done) {
  // Tells whether op ran, which photo_action itself does not report. It decides who answers the
  // caller: the deletion request, or this function.
  bool asked = false;
  photo_action(grid, sel, [&](const gridphotoselection_t& s) {
    asked = true;
    gridtask_delete(grid, s, std::move(done));
  });
  // With an invalid selection nothing was requested, so the caller gets an all-zero result at once
  // instead of waiting for an answer. Once asked is true, done has been moved from and must not be
  // used, which the order of this test ensures.
  if (!asked && done) done(griddeletion_t{0, 0, 0});
}

void grid_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel,
                              std::function<void(const griddeletion_t&)> done) {
  bool asked = false;
  photo_action(grid, sel, [&](const gridphotoselection_t& s) {
    // Rolling back needs one photo to take the numbers from. Any other mode leaves before asked is
    // set, and so ends in the all-zero answer below.
    if (s.mode != PHOTOSELECTION_Single) return;
    asked = true;
    const photo_t& p = s.photo->photo;
    log_writef(LOGLEVEL_Info, LOGMODULE_App, "ROLLBACK: %s", TL_LOG_TEXT(p.name));
    // Written before the request, while the grid still has its old numbers: with the grid at 9 and
    // the photo at 7 it reads "from 9 to: 7". Nothing in this function changes the numbers
    // themselves.
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo sequence number reset from %u to: %u", grid.sequence_num,
               p.sequence_num);
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo batch number reset from %u to: %u", grid.batch_num, p.batch_num);
    gridtask_delete_and_rollback(grid, s, std::move(done));
  });
  if (!asked && done) done(griddeletion_t{0, 0, 0});
}

namespace {

// Runs an asking form to its answer, the thread's messages running meanwhile.
template <typename F>
griddeletion_t wait_for_deletion(F ask) {
  // These locals are captured by reference in the callback, so the function must not return before
  // the callback has run; the loop below holds it until then.
  griddeletion_t out{0, 0, 0};
  bool finished = false;
  // The result is stored before finished is set. When ask answers at once, as for an invalid
  // selection, finished is already true at the loop and no messages are pumped.
  ask([&](const griddeletion_t& r) {
    out = r;
    finished = true;
  });
  while (!finished) msgchannel_pump(10, TIMEUNIT_Milliseconds);
  // Other handlers may have run during the wait, so callers should not rely on grid state they
  // read before the call.
  return out;
}

}  // namespace

griddeletion_t grid_delete(grid_t& grid, const gridphotoselection_t& sel) {
  // Passing done as a third argument selects the asynchronous overload, which is what keeps this
  // call from recursing into itself.
  return wait_for_deletion([&](std::function<void(const griddeletion_t&)> done) { grid_delete(grid, sel, done); });
}

griddeletion_t grid_delete_and_rollback(grid_t& grid, const gridphotoselection_t& sel) {
  return wait_for_deletion(
      [&](std::function<void(const griddeletion_t&)> done) { grid_delete_and_rollback(grid, sel, done); });
}

// ---- [SECTION] Barcodes -------------------------------------------------------------------------

void grid_add_barcode(grid_t& grid, gridcamera_t* camera, const string_t& text) {
  // Empty text makes no record, so no update is sent for it either.
  if (string_is_empty(text)) return;
  string_scope key;
  // A fresh key each time means the lookup meets no existing record and adds one. Scanning the
  // same text twice therefore gives two records rather than updating the first.
  string_setuuid(key);
  gridbarcode_t* barcode = grid_find_barcode(grid, key, true);
  if (!barcode) return;
  log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "created barcode record");
  string_set(barcode->text, text);
  // camera is stored as given and may be null. Text and camera are both filled in before the
  // update, so the record is not announced half-made.
  barcode->camera = camera;
  gridtask_barcode_updated(grid, barcode);
}

void grid_hide_barcode(grid_t& grid, const gridbarcodeselection_t& sel, bool hidden) {
  with_copy(grid, sel, gridbarcodeselection_is_valid, [&](const gridbarcodeselection_t& s) {
    grid_computelist(grid, s, grid.barcode_list);
    for (uint64_t i = 0; i < array_size(grid.barcode_list); ++i) {
      gridbarcode_t* barcode = array_get(grid.barcode_list, i);
      // Same rule as for photos in grid_hide: no change, no update.
      if (barcode->is_hidden == hidden) continue;
      barcode->is_hidden = hidden;
      gridtask_barcode_updated(grid, barcode);
    }
  });
}

void grid_set_scanned(grid_t& grid, gridphoto_t* photo, bool found, const string_t& text, bool reset_sequence,
                      bool reset_batch) {
  // Stores the outcome of a barcode scan in the photo, then has the file name follow it.
  // is_scanned ends up true whether or not a barcode was found, which tells an empty barcode after
  // a scan from one not scanned yet.
  if (!photo) return;
  photo_t& p = photo->photo;
  if (found) {
    // The same barcode reported again changes nothing, and that includes the resets: a photo with
    // sequence number 5 keeps it even when reset_sequence is true.
    if (p.is_scanned && string_eq(p.barcode, text)) return;
    string_set(p.barcode, text);
    p.is_scanned = true;
    // Both numbers feed the computed name, so they are set before recompute_name below; done
    // later, the file would be named with the old ones.
    if (reset_sequence) p.sequence_num = 1;
    if (reset_batch) p.batch_num = 1;
  } else {
    // Returns only if an earlier scan also ended without a barcode. A photo not yet scanned goes
    // on even with an empty barcode, because is_scanned still has to be set. The reset flags play
    // no part in this branch.
    if (p.is_scanned && string_is_empty(p.barcode)) return;
    string_clear(p.barcode);
    p.is_scanned = true;
  }
  recompute_name(grid, *photo);
  // Sent even when the name came out the same, since the barcode, the scanned flag or the numbers
  // have changed.
  gridtask_photo_updated(grid, photo, true);
}

// ---- [SECTION] Computers ------------------------------------------------------------------------

void grid_remove_node(grid_t& grid, const gridnodeselection_t& sel) {
  node_action(grid, sel, [&](const gridnodeselection_t& s) { gridtask_remove_node(grid, s); });
}
void grid_set_network_mode(grid_t& grid, const gridnodeselection_t& sel, gridnetworkmode_t mode) {
  node_action(grid, sel, [&](const gridnodeselection_t& s) { gridtask_set_network_mode(grid, s, mode); });
}
void grid_clean_node(grid_t& grid, const gridnodeselection_t& sel, std::function<void(const gridclean_t&)> done) {
  // Works as in grid_delete: an invalid selection is answered here with an empty result, a valid
  // one by the request.
  bool asked = false;
  node_action(grid, sel, [&](const gridnodeselection_t& s) {
    asked = true;
    gridtask_clean_node(grid, s, std::move(done));
  });
  if (!asked && done) done(gridclean_t{});
}
gridclean_t grid_clean_node(grid_t& grid, const gridnodeselection_t& sel) {
  // Blocks like wait_for_deletion, with the result and the flag again captured by reference. The
  // wait ends for an invalid selection too, because the overload called below then answers before
  // it returns.
  gridclean_t out = {};
  bool finished = false;
  grid_clean_node(grid, sel, [&](const gridclean_t& r) {
    out = r;
    finished = true;
  });
  while (!finished) msgchannel_pump(10, TIMEUNIT_Milliseconds);
  return out;
}
void grid_transfer_log(grid_t& grid, const gridnodeselection_t& sel) {
  node_action(grid, sel, [&](const gridnodeselection_t& s) { gridtask_transfer_log(grid, s); });
}
// Takes no selection, so it skips the validity test and the copy and goes straight to the request.
void grid_detect_cameras(grid_t& grid) { gridtask_detect_cameras(grid); }

// ---- [SECTION] Options --------------------------------------------------------------------------

void grid_pick_photo_folder(grid_t& grid, const string_t& folder) {
  // The folder is recorded as picked before it is prepared. grid.options.camera.download_path is
  // not written here, so grid_set_options still compares against the earlier path.
  photofolder_pick(folder);
  // Made now when missing, unless its disk is absent; then the corner says
  // where photos go once the disk figures have looked.
  photofolder_prepare(folder);
  grid.photos_to_fallback = false;
  grid.diskspace_dirty = true;
}

void grid_set_options(grid_t& grid, const gridoptions_t& options) {
  const string_t& folder = options.camera.download_path;
  // Has to come before cameraoptions_set further down, which overwrites the old path; after it the
  // two would compare equal and a new folder would go unnoticed.
  if (!string_eq(folder, grid.options.camera.download_path)) {
    // Where photos go is known again from the next photo saved; the folder
    // picked is made when missing.
    grid.photos_to_fallback = false;
    photofolder_pick(folder);
    // A folder not made yet has no free space to tell of: the first
    // download makes it.
    if (!filesys_exists(folder)) {
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo download path updated (will be created): %s",
                 TL_LOG_TEXT(folder));
    } else {
      // Divides the free bytes by 2 to the power of 30, in floating point to keep the fraction:
      // 1610612736 bytes are logged as 1.50.
      const double gib = double(filesys_space(folder)) / double(uint64_t(1) << 30);
      log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo download path updated (%.2f GB free): %s", gib,
                 TL_LOG_TEXT(folder));
    }
  }
  cameraoptions_set(grid.options.camera, options.camera);
  grid.options.liveview_consumer = options.liveview_consumer;
  grid.options.persist_photos = options.persist_photos;
  // At this point the camera options, liveview_consumer and persist_photos are the new ones, while
  // the transfer and network settings below still have their old values.
  grid_update_recorder(grid);
  grid.options.transfer_size = options.transfer_size;
  grid.options.max_transfers = options.max_transfers;
  grid.options.network_mode = options.network_mode;
  grid.options.transfer_mode = options.transfer_mode;
  // The local node repeats some of the options in its own fields, so they are brought in line here
  // and announced. Without a local node the options are still stored and requested.
  if (gridnode_t* local = grid.local_node) {
    local->network_mode = options.network_mode;
    local->is_liveview_consumer = options.liveview_consumer;
    // This name is also what recompute_name uses for photos that have no node of their own, so a
    // new application name shows up in file names computed from then on.
    string_set(local->name, options.camera.application_name);
    gridtask_node_updated(grid, local, true);
  }
  // Comes last, when the grid's options and the local node already agree, so the request does not
  // go out over a half-applied change.
  gridtask_set_options(grid, false);
}

}  // namespace tl
