// The camera commands and the grid-wide ones.
//
// [SECTION] Grid-wide
// [SECTION] Cameras
#include <cmath>

#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/shell/actions.h"
#include "platformhelpers.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"

namespace {

// A selection of every camera, for the length of one command.
struct allcameras {
  // The selection is initialised before its mode is set, and the destructor terminates it on every
  // way out, so the commands need no cleanup of their own.
  allcameras() {
    tl::gridcameraselection_init(sel);
    sel.mode = tl::CAMERASELECTION_All;
  }
  ~allcameras() { tl::gridcameraselection_term(sel); }
  // Copying is ruled out so that one init is matched by exactly one term.
  allcameras(const allcameras&) = delete;
  allcameras& operator=(const allcameras&) = delete;
  tl::gridcameraselection_t sel;
};

// Formats the cards of the selection's connected cameras, asked with their
// count; with none, says why nothing was done, before anything is asked.
void format_cameras(const tl::gridcameraselection_t& sel, bool all) {
  // The count is for the early exit and for the question; the format call further down gets the
  // selection itself, not a list of its connected cameras.
  const int n = actions_connected_cameras(sel);
  if (n == 0) {
    // The list serves only to choose the message. With three cameras selected and none connected
    // it holds three, so the user reads that no selected camera is connected rather than that none
    // is selected.
    tl::array_scope<tl::gridcamera_t*> listed;
    // An invalid selection is not computed and leaves the list empty, so it is told as nothing
    // selected.
    if (tl::gridcameraselection_is_valid(sel)) tl::grid_computelist(gui_grid(), sel, listed.get());
    if (all)
      actions_tell(QObject::tr("No camera connected"));
    else
      actions_tell(tl::array_is_empty(listed.get()) ? QObject::tr("No camera selected")
                                                    : QObject::tr("No selected camera is connected"));
    return;
  }
  // The number in the question is that of the connected cameras: with five selected and two
  // connected, the user is asked about 2.
  if (!gui_confirm(GUICONFIRMATION_Format, n)) return;
  tl::grid_format(gui_grid(), sel);
}

}  // namespace

// ---- [SECTION] Grid-wide ------------------------------------------------------------------------

void Actions::detectCameras() { tl::grid_detect_cameras(gui_grid()); }

// Works on its own selection of every camera, so what the user has selected neither limits the
// command nor is changed by it.
void Actions::syncClocks() {
  allcameras all;
  tl::grid_sync_clocks(gui_grid(), all.sel, 0, tl::TIMEUNIT_Milliseconds);
}

void Actions::checkClocks() {
  allcameras all;
  tl::grid_check_clocks(gui_grid(), all.sel);
}

void Actions::syncBatchNumber() { tl::grid_sync_batch_num(gui_grid()); }

// ---- [SECTION] Cameras --------------------------------------------------------------------------

void Actions::cameraConnect() { tl::grid_connect(gui_grid(), m_cameraSelection); }
// Asks only when the selection takes in as many connected cameras as the whole grid has. With 4
// connected, a Multiple selection of 3 is disconnected at once, while one of all 4 brings up the
// question. A Single selection skips the test even if its camera is the last one connected.
void Actions::cameraDisconnect() {
  // A Disconnect that takes every camera of the rig leaves nothing to fire:
  // asked first (one camera picked on its own is the user's plain choice).
  if (m_cameraSelection.mode != tl::CAMERASELECTION_Single) {
    const int n = actions_connected_cameras(m_cameraSelection);
    allcameras all;
    // The n > 0 part matters when nothing is connected: 0 would equal 0 and the user would be
    // warned about no cameras at all.
    if (n > 0 && n == actions_connected_cameras(all.sel)) {
      const QString text =
          (n == 1 ? tr("This will disconnect the only camera.") : tr("This will disconnect all %1 cameras.").arg(n)) +
          tr("\nNo photo can be taken until they are connected again.\n"
             "Are you sure you want to continue?");
      // Any answer but Ok returns before the grid is called, so the selection stays as it was.
      if (prompter().message(senderWidget(), QMessageBox::Warning, tr("Disconnect cameras"), text,
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    }
  }
  tl::grid_disconnect(gui_grid(), m_cameraSelection);
}

void Actions::cameraShoot() {
  // The signal goes out before the grid is told to shoot. Slots connected directly run to their
  // end first, so whatever they prepare is in place for the shot; emitted afterwards it would come
  // too late.
  Q_EMIT aboutToShoot();
  tl::grid_shoot(gui_grid(), m_cameraSelection);
}

// Shoots with every camera, whatever is selected, and gives the same signal first.
void Actions::cameraMultiShoot() {
  Q_EMIT aboutToShoot();
  allcameras all;
  tl::grid_shoot(gui_grid(), all.sel);
}

void Actions::cameraAutofocus() { tl::grid_autofocus(gui_grid(), m_cameraSelection); }
void Actions::cameraIdentify() { tl::grid_identify(gui_grid(), m_cameraSelection); }

// One full press followed by its release, sent back to back with no wait between them here. The
// order matters: the last state sent has to be Off, or the button would be left at Full.
void Actions::cameraPressShutterButton() {
  Q_EMIT aboutToShoot();
  tl::grid_shutterbutton(gui_grid(), m_cameraSelection, tl::CAMERASHUTTERBUTTONSTATE_Full);
  tl::grid_shutterbutton(gui_grid(), m_cameraSelection, tl::CAMERASHUTTERBUTTONSTATE_Off);
}

void Actions::cameraSetShutterButtonOff() {
  tl::grid_shutterbutton(gui_grid(), m_cameraSelection, tl::CAMERASHUTTERBUTTONSTATE_Off);
}
// Half and Off go without aboutToShoot, which is kept for the commands that send Full or ask for a
// shot.
void Actions::cameraSetShutterButtonHalf() {
  tl::grid_shutterbutton(gui_grid(), m_cameraSelection, tl::CAMERASHUTTERBUTTONSTATE_Half);
}
void Actions::cameraSetShutterButtonFull() {
  // Signalled like a shot, since Full is the state that cameraPressShutterButton uses to take one.
  // No release follows here; it takes a separate call of cameraSetShutterButtonOff.
  Q_EMIT aboutToShoot();
  tl::grid_shutterbutton(gui_grid(), m_cameraSelection, tl::CAMERASHUTTERBUTTONSTATE_Full);
}

void Actions::cameraPowerZoomPosition(int position) {
  tl::grid_powerzoom_position(gui_grid(), m_cameraSelection, position);
}
void Actions::cameraPowerZoomTele() {
  tl::grid_powerzoom_direction(gui_grid(), m_cameraSelection, tl::CAMERAPOWERZOOMDIRECTION_Tele1);
}
void Actions::cameraPowerZoomWide() {
  tl::grid_powerzoom_direction(gui_grid(), m_cameraSelection, tl::CAMERAPOWERZOOMDIRECTION_Wide1);
}

void Actions::cameraRename() {
  tl::gridcamera_t* camera = m_cameraSelection.camera;
  // A rename needs one camera, whose present name it starts from. Other modes, and a Single
  // selection without a camera, end here without a message.
  if (m_cameraSelection.mode != tl::CAMERASELECTION_Single || !camera) return;
  // The prompt opens with the present name and puts the answer into the same variable; a prompt
  // that is cancelled leaves the camera untouched.
  QString name = to_QString(tl::camerametadatarecord_value(camera->camera.metadata).name);
  if (!prompter().text(senderWidget(), tr("Rename Camera"), tr("Specify new name for camera:"), name)) return;
  tl::string_scope text;
  string_set(text, name);
  tl::grid_rename_camera(gui_grid(), camera, text);
}

// Unlike a rename this takes several cameras: the one text goes to the whole selection. Only a
// Single selection has one present group to offer, so in the other modes the prompt starts empty.
void Actions::cameraSetGroup() {
  QString group;
  if (m_cameraSelection.mode == tl::CAMERASELECTION_Single) {
    tl::gridcamera_t* camera = m_cameraSelection.camera;
    if (!camera) return;
    group = to_QString(tl::camerametadatarecord_value(camera->camera.metadata).group);
  }
  if (!prompter().text(senderWidget(), tr("Set Camera Group"), tr("Specify new group for camera:"), group)) return;
  tl::string_scope text;
  string_set(text, group);
  tl::grid_set_camera_group(gui_grid(), m_cameraSelection, text);
}

// For a Single selection the prompt starts from the camera's own index, for the others from 0. The
// answer goes to the whole selection, so several cameras are all given the same index.
void Actions::cameraSetTriggerIndex() {
  int index = 0;
  if (m_cameraSelection.mode == tl::CAMERASELECTION_Single) {
    tl::gridcamera_t* camera = m_cameraSelection.camera;
    if (!camera) return;
    index = int(tl::camerametadata_trigger_index(tl::camerametadatarecord_value(camera->camera.metadata)));
  }
  if (!prompter().integer(senderWidget(), tr("Set Camera Trigger Index"), tr("Specify new trigger index for camera:"),
                          index, 0, 99999999, 1))
    return;
  // The prompt is given 0 and 99999999 as limits. An index within them is not negative and fits 32
  // bits, so the cast keeps its value.
  tl::grid_set_camera_trigger_index(gui_grid(), m_cameraSelection, uint32_t(index));
}

void Actions::cameraSetOrientation(tl::orientation_t orientation) {
  tl::grid_set_camera_orientation(gui_grid(), m_cameraSelection, orientation);
}

// Six slots without arguments, one for each pairing of Near or Far with 1 to 3, all sent to the
// whole selection.
void Actions::cameraLiveviewFocusNear1() {
  tl::grid_liveview_focus(gui_grid(), m_cameraSelection, tl::CAMERALIVEVIEWFOCUS_Near1);
}
void Actions::cameraLiveviewFocusNear2() {
  tl::grid_liveview_focus(gui_grid(), m_cameraSelection, tl::CAMERALIVEVIEWFOCUS_Near2);
}
void Actions::cameraLiveviewFocusNear3() {
  tl::grid_liveview_focus(gui_grid(), m_cameraSelection, tl::CAMERALIVEVIEWFOCUS_Near3);
}
void Actions::cameraLiveviewFocusFar1() {
  tl::grid_liveview_focus(gui_grid(), m_cameraSelection, tl::CAMERALIVEVIEWFOCUS_Far1);
}
void Actions::cameraLiveviewFocusFar2() {
  tl::grid_liveview_focus(gui_grid(), m_cameraSelection, tl::CAMERALIVEVIEWFOCUS_Far2);
}
void Actions::cameraLiveviewFocusFar3() {
  tl::grid_liveview_focus(gui_grid(), m_cameraSelection, tl::CAMERALIVEVIEWFOCUS_Far3);
}

void Actions::cameraLiveviewPosition(int x, int y) { tl::grid_liveview_position(gui_grid(), m_cameraSelection, x, y); }

// Passes the wanted state instead of flipping the present one, so a selection of cameras in mixed
// states is sent one and the same state. The three commands after it work likewise.
void Actions::cameraEnableLiveview(bool on) { tl::grid_enable_liveview(gui_grid(), m_cameraSelection, on); }
void Actions::cameraEnableLiveviewZoom(bool on) { tl::grid_enable_liveview_zoom(gui_grid(), m_cameraSelection, on); }
void Actions::cameraEnableLiveviewDOF(bool on) { tl::grid_enable_liveview_dof(gui_grid(), m_cameraSelection, on); }
void Actions::cameraEnableVideo(bool on) { tl::grid_enable_video(gui_grid(), m_cameraSelection, on); }

// The cameraSet slots made by the macro below end here. The value travels as text, so one method
// serves every property type, and the converted string lives only for this call.
void Actions::setProperty(tl::camerapropertytype_t type, const QString& value) {
  tl::string_scope text;
  string_set(text, value);
  tl::grid_set_property(gui_grid(), m_cameraSelection, type, text);
}

// The Decr and Incr slots end here with a step of -1 or +1. The present value is not read; the
// grid is told only the direction and the number of steps.
void Actions::stepProperty(tl::camerapropertytype_t type, int32_t step) {
  tl::grid_increment_property(gui_grid(), m_cameraSelection, type, step);
}

// The property slots this macro makes, by name: cameraSetAperture,
// cameraDecrAperture, cameraIncrAperture; cameraSetShutterSpeed,
// cameraDecrShutterSpeed, cameraIncrShutterSpeed; cameraSetISO, cameraDecrISO,
// cameraIncrISO; cameraSetExposure, cameraDecrExposure, cameraIncrExposure;
// cameraSetQuality, cameraDecrQuality, cameraIncrQuality;
// cameraSetProgramMode, cameraDecrProgramMode, cameraIncrProgramMode;
// cameraSetMeteringMode, cameraDecrMeteringMode, cameraIncrMeteringMode;
// cameraSetFocusMode, cameraDecrFocusMode, cameraIncrFocusMode;
// cameraSetDriveMode, cameraDecrDriveMode, cameraIncrDriveMode;
// cameraSetWhiteBalance, cameraDecrWhiteBalance, cameraIncrWhiteBalance;
// cameraSetColourTemperature, cameraDecrColourTemperature,
// cameraIncrColourTemperature; cameraSetStorage, cameraDecrStorage,
// cameraIncrStorage; cameraSetMirrorLockup, cameraDecrMirrorLockup,
// cameraIncrMirrorLockup; cameraSetPixelShiftMode, cameraDecrPixelShiftMode,
// cameraIncrPixelShiftMode.
#define TL_ACTIONS_PROPERTY(Name, Type) \
  void Actions::cameraSet##Name(const QString& value) { setProperty(tl::Type, value); } \
  void Actions::cameraDecr##Name() { stepProperty(tl::Type, -1); } \
  void Actions::cameraIncr##Name() { stepProperty(tl::Type, +1); }
// The first argument makes the slot names, the second the enumerator: the ISO line makes
// cameraIncrISO() call stepProperty(tl::CAMERAPROPERTYTYPE_ISO, +1). A property added here also
// needs its three slots declared in the class, or the definitions will not compile.
TL_ACTIONS_PROPERTY(Aperture, CAMERAPROPERTYTYPE_Aperture)
TL_ACTIONS_PROPERTY(ShutterSpeed, CAMERAPROPERTYTYPE_ShutterSpeed)
TL_ACTIONS_PROPERTY(ISO, CAMERAPROPERTYTYPE_ISO)
TL_ACTIONS_PROPERTY(Exposure, CAMERAPROPERTYTYPE_Exposure)
TL_ACTIONS_PROPERTY(Quality, CAMERAPROPERTYTYPE_Quality)
TL_ACTIONS_PROPERTY(ProgramMode, CAMERAPROPERTYTYPE_ProgramMode)
TL_ACTIONS_PROPERTY(MeteringMode, CAMERAPROPERTYTYPE_MeteringMode)
TL_ACTIONS_PROPERTY(FocusMode, CAMERAPROPERTYTYPE_FocusMode)
TL_ACTIONS_PROPERTY(DriveMode, CAMERAPROPERTYTYPE_DriveMode)
TL_ACTIONS_PROPERTY(WhiteBalance, CAMERAPROPERTYTYPE_WhiteBalance)
TL_ACTIONS_PROPERTY(ColourTemperature, CAMERAPROPERTYTYPE_ColourTemperature)
TL_ACTIONS_PROPERTY(Storage, CAMERAPROPERTYTYPE_Storage)
TL_ACTIONS_PROPERTY(MirrorLockup, CAMERAPROPERTYTYPE_MirrorLockup)
TL_ACTIONS_PROPERTY(PixelShiftMode, CAMERAPROPERTYTYPE_PixelShiftMode)
#undef TL_ACTIONS_PROPERTY

void Actions::cameraSetBulbTimer(double seconds) {
  // A time that is not a number or not a time of this world would make the
  // conversion below undefined.
  if (!(seconds > 0.0)) seconds = 0.0;
  // Positive infinity passes the test above and is cut to the limit here. A NaN never gets this
  // far, as every comparison with it is false and the negated test has already made it 0.
  if (seconds > ACTIONS_MAX_BULB_SECONDS) seconds = ACTIONS_MAX_BULB_SECONDS;
  // The fraction of a millisecond is cut off, not rounded: 1.2345 seconds gives 1234, and 0.0004
  // seconds gives 0.
  const int64_t milliseconds = int64_t(std::trunc(seconds * 1000.0));
  // The interval is set on the grid, so the camera selection plays no part in it.
  tl::grid_set_bulb_interval(gui_grid(), milliseconds, tl::TIMEUNIT_Milliseconds);
}

// Both rates go through the same grid call, and -1 fills the place of the one this command does
// not set. The next method has them the other way round.
void Actions::cameraSetLiveviewFPS(int fps) { tl::grid_liveview_fps(gui_grid(), m_cameraSelection, fps, -1); }
void Actions::cameraSetLiveviewVideoFPS(int fps) { tl::grid_liveview_fps(gui_grid(), m_cameraSelection, -1, fps); }

void Actions::cameraFormat() { format_cameras(m_cameraSelection, false); }

// The check, the question and the format are the same as for selected cameras; true only changes
// what is said when none is connected.
void Actions::cameraFormatAll() {
  allcameras all;
  format_cameras(all.sel, true);
}
