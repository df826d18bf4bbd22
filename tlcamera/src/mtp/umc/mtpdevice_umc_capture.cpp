// Sony UMC-R10C captures, focus, bulb, live view, movies and the power zoom,
// and the poll that ends each of them: every action is a press and a
// release of a control, and its outcome shows only in the properties.
//
// [SECTION] Capture, focus and bulb
// [SECTION] Live view
// [SECTION] Movies
// [SECTION] Power zoom
// [SECTION] Poll
#include <cstdint>

#include "mtp/umc/mtpumc_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

namespace {

// The controls sent from this file are all two bytes wide in width_of, so an unsigned 16-bit value
// holds each of them.
bool control(mtpdevice_t& d, uint16_t code, uint16_t value) { return mtpdevice_umc_sdio_controldevice(d, code, value); }

bool is_umc_manual_focus(mtpdevice_t& d) { return sony::is_manual_focus(d, MTPPROPERTY_SonyUMC_FocusMode); }

// The exposure the camera is set to, in milliseconds; 0 when it does not
// say or is on bulb.
int64_t umc_exposure_ms(mtpdevice_t& d) {
  uint64_t v = 0;
  // Bulb has no length of its own, so it adds nothing to the capture guard. The value is cut to 32
  // bits because current() returns 64, sign-extended for signed types.
  if (!umc::current(d, MTPPROPERTY_SonyUMC_ShutterSpeed, false, v) || uint32_t(v) == MTPUMC_SHUTTER_BULB) return 0;
  return sony::exposure_ms(v);
}

void start_capture_timer(mtpdevice_t& d, int64_t ms) { timer_start(d.umc.capture_timer, ms, TIMEUNIT_Milliseconds); }

}  // namespace

// ---- [SECTION] Capture, focus and bulb ----------------------------------------------------------

bool mtpdevice_umc_capture(mtpdevice_t& d) {
  // With manual focus S2 is pressed and released at once. With autofocus S1 and S2 are both left
  // pressed, af_sequence notes that, and umc_poll_capture releases them later. In both cases the
  // result comes from the poll. The guard grows with the exposure: 30 seconds add 30000 ms.
  mtpdeviceumc_t& u = d.umc;
  const bool manual = is_umc_manual_focus(d);
  // A long exposure delivers its photo only after it: the guard waits that long too.
  const int64_t guard = MTPUMC_CAPTURE_GUARD_MS + umc_exposure_ms(d);
  // Cleared for each capture, or the photo of the last one would let this one end as a success.
  u.capture_object_seen = false;
  if (manual) {
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] UMC MF capture started", TL_MTP_SERIAL(d));
    // 0 tells the poll that no button is held, so poll_photo may finish the capture itself.
    u.af_sequence = 0;
    start_capture_timer(d, guard);
    if (!control(d, MTPUMC_CONTROL_S2, MTPUMC_PRESS)) return false;
    return umc::release_s2(d);
  }
  if (!control(d, MTPUMC_CONTROL_S1, MTPUMC_PRESS)) return false;
  if (!control(d, MTPUMC_CONTROL_S2, MTPUMC_PRESS)) {
    // S1 is already down at this point and would otherwise stay pressed after the failure.
    umc::release_s1(d);
    return false;
  }
  // Set only when both presses went through, because the poll answers it by releasing both.
  u.af_sequence = 1;
  start_capture_timer(d, guard);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] UMC AF capture sequence started: -> %d", TL_MTP_SERIAL(d), 1);
  return true;
}

// Presses S1 and leaves it pressed. umc_poll_autofocus releases it when the focus indicator gives
// a result or this timer runs out. With manual focus there would be no result to wait for, so it
// is refused before anything is pressed.
bool mtpdevice_umc_focus(mtpdevice_t& d) {
  if (is_umc_manual_focus(d)) return false;
  if (!control(d, MTPUMC_CONTROL_S1, MTPUMC_PRESS)) return false;
  timer_start(d.autofocus_timer, MTPUMC_AUTOFOCUS_MS, TIMEUNIT_Milliseconds);
  return true;
}

// Both buttons stay down until mtpdevice_umc_bulb_stop. No timer is started, since
// umc_poll_capture does nothing while the bulb is pending.
bool mtpdevice_umc_bulb_start(mtpdevice_t& d) {
  if (!control(d, MTPUMC_CONTROL_S1, MTPUMC_PRESS)) return false;
  if (!control(d, MTPUMC_CONTROL_S2, MTPUMC_PRESS)) {
    umc::release_s1(d);
    return false;
  }
  return true;
}

// S2 comes up before S1. If S2 is refused, S1 is not tried but owed as well, so that
// retry_releases can keep the same order.
bool mtpdevice_umc_bulb_stop(mtpdevice_t& d) {
  bool ok = umc::release_s2(d);
  if (ok)
    ok = umc::release_s1(d);
  else
    d.umc.pending_releases |= MTPUMC_RELEASE_S1;  // released after S2, at the next poll
  // Started even when a release failed: the photo arrives after the exposure, and without a
  // running timer the next poll could end a pending capture before it is seen.
  start_capture_timer(d, MTPUMC_BULB_GUARD_MS);
  return ok;
}

// ---- [SECTION] Live view ------------------------------------------------------------------------

bool mtpdevice_umc_enable_liveview(mtpdevice_t& d, bool enable) {
  // No command is sent. Live view is only a state kept here, and mtpdevice_umc_download_liveview
  // fetches frames while it is on.
  mtpdevice_update_liveviewstatus(d, enable);
  return true;
}

void mtpdevice_umc_check_liveview(mtpdevice_t& d) {
  mtpdevice_update_liveviewstatus(d, d.camera.liveview.is_enabled, false, false);
}

// The object starts with two 32-bit numbers, the image's offset and its length, so fewer than 8
// bytes fail. Offset 136 with length 5000 ends at 5136 and fits a buffer of 6000. Offset
// 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits; taken wide it is too large and
// refused. The outputs are written only on success.
bool mtpdevice_umc_liveview_frame(const mtpbuffer_t& buf, uint64_t& offset, uint64_t& size) {
  uint64_t pos = 0;
  uint32_t at = 0, length = 0;
  if (!mtpbuffer_extract(buf, pos, at) || !mtpbuffer_extract(buf, pos, length)) return false;
  // Both are the camera's: the sum is taken wide, so it cannot wrap.
  const uint64_t end = uint64_t(at) + uint64_t(length);
  if (length == 0 || end > mtpbuffer_num_bytes(buf)) return false;
  offset = at;
  size = length;
  return true;
}

void mtpdevice_umc_download_liveview(mtpdevice_t& d) {
  camera_t& c = d.camera;
  if (!c.liveview.is_enabled) return;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t handle = MTPUMC_HANDLE_LIVEVIEW;
  // A failed or empty read is passed over without an error, and the last image stays; only a frame
  // whose numbers do not fit is logged.
  if (!mtpdevice_read(d, buf, MTPCOMMAND_GetObject, &handle, 1) || mtpbuffer_num_bytes(buf) == 0) return;
  const rect_t whole = {0.0f, 0.0f, float(d.umc.liveview_width), float(d.umc.liveview_height)};
  mtpdevice_update_liveviewstatus(d, d.umc.liveview_width, d.umc.liveview_height, whole, whole);
  uint64_t offset = 0, size = 0;
  if (!mtpdevice_umc_liveview_frame(buf, offset, size)) {
    TL_LOG_ERROR(Camera, "%s] UMC live-view frame does not fit its %llu bytes", TL_MTP_SERIAL(d),
                 static_cast<unsigned long long>(mtpbuffer_num_bytes(buf)));
    return;
  }
  // mtpdevice_umc_liveview_frame has checked that offset plus size lies within buf, which this
  // pointer arithmetic depends on.
  buffer_set(c.liveview.image, mtpbuffer_ptr(buf) + offset, size_t(size));
  mtpdevice_update_liveviewimage(d);
}

// The step size is a holding time: 50, 200 or 1000 ms with the drive control pressed. The release
// comes from the first poll after the timer has run out, so the real hold is longer by up to the
// time between polls.
bool mtpdevice_umc_focus_liveview(mtpdevice_t& d, cameraliveviewfocus_t step) {
  uint16_t code = 0;
  int64_t hold = 0;
  switch (step) {
    case CAMERALIVEVIEWFOCUS_Near1: code = MTPUMC_CONTROL_FocusNear, hold = 50; break;
    case CAMERALIVEVIEWFOCUS_Near2: code = MTPUMC_CONTROL_FocusNear, hold = 200; break;
    case CAMERALIVEVIEWFOCUS_Near3: code = MTPUMC_CONTROL_FocusNear, hold = 1000; break;
    case CAMERALIVEVIEWFOCUS_Far1: code = MTPUMC_CONTROL_FocusFar, hold = 50; break;
    case CAMERALIVEVIEWFOCUS_Far2: code = MTPUMC_CONTROL_FocusFar, hold = 200; break;
    case CAMERALIVEVIEWFOCUS_Far3: code = MTPUMC_CONTROL_FocusFar, hold = 1000; break;
    default: TL_ASSERT_MSG(false, "live-view focus step out of range"); return false;
  }
  mtpdeviceumc_t& u = d.umc;
  // Only a change of direction touches the controls. Far while Near is held releases Near first,
  // so the two are not asked for together.
  if (code != u.held_focus_control) {
    if (u.held_focus_control != 0) {
      control(d, u.held_focus_control, MTPUMC_RELEASE);
      u.held_focus_control = 0;
      timer_stop(u.focus_timer);
    }
    if (!control(d, code, MTPUMC_PRESS)) return false;
    // Noted only after the press was accepted, because the poll releases whatever control stands
    // here.
    u.held_focus_control = code;
  }
  // The same direction again only holds it longer.
  timer_start(u.focus_timer, hold, TIMEUNIT_Milliseconds);
  return true;
}

// ---- [SECTION] Movies ---------------------------------------------------------------------------

namespace {

// The return value says whether the state is known, the argument what it is. A value that is no
// integer, or any other than 1, counts as not recording.
bool is_recording(mtpdevice_t& d, bool& recording) {
  uint64_t state = 0;
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyUMC_MovieRecordingState, false);
  if (!desc) return false;
  recording = umc::scalar(desc->current_value, state) && state == 1;
  return true;
}

}  // namespace

// False is returned only when the recording state is unknown; a refused command is reported
// through mtpdevice_finish_video instead.
bool mtpdevice_umc_enable_video(mtpdevice_t& d, bool enable) {
  bool recording = false;
  if (!is_recording(d, recording)) return false;
  // Sent only when the state has to change: 2 starts, 1 stops. Starting from idle finishes as
  // recording with success, or as not recording with failure if refused. Stopping when already
  // idle sends nothing and succeeds.
  if (enable != recording && control(d, MTPUMC_CONTROL_MovieRecording, enable ? 2 : 1)) recording = enable;
  mtpdevice_finish_video(d, recording, recording == enable);
  return true;
}

void mtpdevice_umc_check_video(mtpdevice_t& d) {
  bool recording = false;
  // An unknown state is shown as not recording.
  if (!is_recording(d, recording)) recording = false;
  mtpdevice_update_video(d, d.camera.video.is_supported, recording);
}

// ---- [SECTION] Power zoom -----------------------------------------------------------------------

namespace {

// The position comes from ZoomInfo and from nowhere else.
bool has_umc_position(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyUMC_ZoomInfo);
  // Anything but a valid byte array with something in it counts as no position, and
  // start_powerzoom then refuses to move the motor.
  return desc && desc->is_valid && desc->current_value.type == MTPDATATYPE_AUINT8 &&
         !array_is_empty(desc->current_value.au8);
}

// The sign picks the direction, and the distance below gives the size of the move. At position 40,
// target 100 gives 60 and drives tele, while target 10 gives -30 and drives wide.
int64_t umc_difference(const mtpdevice_t& d) { return sony::zoom_difference(d, d.umc.powerzoom_target); }
int32_t umc_distance(const mtpdevice_t& d) { return sony::zoom_distance(d, d.umc.powerzoom_target); }

// Releases the direction that is running, if there is one, and keeps the target, so a run can
// pause or turn round and go on at the next poll.
void stop_drive(mtpdevice_t& d) {
  mtpdeviceumc_t& u = d.umc;
  if (u.powerzoom_moving == MTPUMC_ZOOM_TELE) control(d, MTPUMC_CONTROL_ZoomTele, MTPUMC_RELEASE);
  if (u.powerzoom_moving == MTPUMC_ZOOM_WIDE) control(d, MTPUMC_CONTROL_ZoomWide, MTPUMC_RELEASE);
  u.powerzoom_moving = MTPUMC_ZOOM_NONE;
}

// Dropping the target is what tells poll_powerzoom that the zoom is over.
void umc_stop_zoom(mtpdevice_t& d) {
  d.umc.powerzoom_target = -1;
  stop_drive(d);
}

const sony::zoomdrive_t k_umc_zoomdrive = {MTPUMC_POWERZOOM_TOLERANCE, MTPUMC_POWERZOOM_STALL_MS,
                                           mtpdevice_umc_adjust_powerzoom, umc_stop_zoom};

}  // namespace

void mtpdevice_umc_adjust_powerzoom(mtpdevice_t& d) {
  mtpdeviceumc_t& u = d.umc;
  if (!TL_ASSERT(u.powerzoom_target != -1)) return;
  const int32_t n = umc_distance(d);
  // Arrived. The cleared target makes poll_powerzoom finish with success right after this call, or
  // at the next poll when start_powerzoom made the call.
  if (n <= MTPUMC_POWERZOOM_TOLERANCE) {
    umc_stop_zoom(d);
    return;
  }
  const uint32_t wanted = umc_difference(d) > 0 ? MTPUMC_ZOOM_TELE : MTPUMC_ZOOM_WIDE;
  // Already running the right way, so no second press is sent. If the motor passes the target, the
  // sign of the difference changes and the code below turns it round.
  if (u.powerzoom_moving == wanted) return;
  stop_drive(d);
  // Recorded only once running, so a refused drive is asked again next poll.
  if (control(d, wanted == MTPUMC_ZOOM_TELE ? MTPUMC_CONTROL_ZoomTele : MTPUMC_CONTROL_ZoomWide, MTPUMC_PRESS))
    u.powerzoom_moving = wanted;
  // The distance doubles as a time in milliseconds. With a poll interval of 100, a distance of 250
  // leaves the motor running until a later poll, while 60 runs it for 60 ms and stops it here. The
  // next poll then measures again.
  if (int64_t(n) >= d.poll_interval) return;
  // Closer than one poll's run: a short one, stopped here.
  umc::sleep(d, n);
  stop_drive(d);
}

bool mtpdevice_umc_powerzoom_position(mtpdevice_t& d, int32_t position) {
  return sony::start_powerzoom(d, d.umc, k_umc_zoomdrive, has_umc_position(d), position);
}

// The three sizes of each direction all send the same single step, a press followed by a release.
bool mtpdevice_umc_powerzoom_direction(mtpdevice_t& d, camerapowerzoomdirection_t direction) {
  uint16_t code = 0;
  switch (direction) {
    case CAMERAPOWERZOOMDIRECTION_Tele1:
    case CAMERAPOWERZOOMDIRECTION_Tele2:
    case CAMERAPOWERZOOMDIRECTION_Tele3: code = MTPUMC_CONTROL_ZoomTeleOneShot; break;
    case CAMERAPOWERZOOMDIRECTION_Wide1:
    case CAMERAPOWERZOOMDIRECTION_Wide2:
    case CAMERAPOWERZOOMDIRECTION_Wide3: code = MTPUMC_CONTROL_ZoomWideOneShot; break;
    default: return false;
  }
  // A run towards an earlier target would carry on past this step.
  d.umc.powerzoom_target = -1;
  // A position zoom still pending ends at the next poll, which finds no target.
  stop_drive(d);
  if (!control(d, code, MTPUMC_PRESS)) return false;
  return control(d, code, MTPUMC_RELEASE);
}

// ---- [SECTION] Poll -----------------------------------------------------------------------------

namespace {

void retry_releases(mtpdevice_t& d) {
  // A copy, because release() changes pending_releases while this runs.
  const uint32_t held = d.umc.pending_releases;
  if (held & MTPUMC_RELEASE_S2) {
    // S1 stays until S2 is up.
    if (!umc::release_s2(d)) return;
  }
  if (held & MTPUMC_RELEASE_S1) umc::release_s1(d);
}

void umc_poll_autofocus(mtpdevice_t& d) {
  bool ok = false;
  if (!sony::autofocus_done(d, MTPPROPERTY_SonyUMC_FocusIndicator, ok)) return;
  // S1 comes up whether focus was found or not. If the release fails it stays owed and the
  // autofocus is finished all the same.
  umc::release_s1(d);
  mtpdevice_finish_autofocus(d, ok);
}

void poll_photo(mtpdevice_t& d) {
  uint64_t info = 0;
  // Asked for afresh, although the poll has just read the whole block, so the decision rests on
  // the latest count.
  if (!umc::current(d, MTPPROPERTY_SonyUMC_ShootingFileInfo, true, info)) return;
  mtpdeviceumc_t& u = d.umc;
  const camera_t& c = d.camera;
  // The low 16 bits are read as signed, so a set top bit means a photo is waiting: 0x8001 is
  // negative, 0x0001 is not. Exactly 0, after a photo was seen, means nothing is left.
  if (int16_t(uint16_t(info)) < 0) {
    // The photo is downloaded once, however many polls see it waiting.
    if (sony::download_queued(d, MTPUMC_HANDLE_PHOTO)) return;
    // A photo that turns up with no capture pending is queued as well, but does not count as the
    // result of one.
    if (mtpdevice_add_object(d, MTPUMC_HANDLE_PHOTO, true) && c.capture.is_pending) u.capture_object_seen = true;
  } else if (uint16_t(info) == 0 && u.capture_object_seen && c.capture.is_pending) {
    // Stopping the timer lets umc_poll_capture act later in the same poll. With autofocus the
    // finish is left to it, as S1 and S2 must be released first.
    timer_stop(u.capture_timer);
    if (u.af_sequence == 0) {
      mtpdevice_finish_capture(d, true);
      log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] UMC capture finished", TL_MTP_SERIAL(d));
    }
  }
}

// A stopped timer means that the photo is complete or that the guard ran out; capture_object_seen
// tells the two apart and becomes the result.
void umc_poll_capture(mtpdevice_t& d) {
  mtpdeviceumc_t& u = d.umc;
  const camera_t& c = d.camera;
  if (c.bulb.is_pending || timer_is_running(u.capture_timer)) return;
  if (u.af_sequence != 0) {
    const uint32_t old = u.af_sequence;
    u.af_sequence = 0;
    umc::release_s2(d);
    umc::release_s1(d);
    // The buttons are released even if the capture is no longer pending, but only a pending one is
    // finished.
    if (c.capture.is_pending) mtpdevice_finish_capture(d, u.capture_object_seen);
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] UMC AF capture sequence: %d -> %d", TL_MTP_SERIAL(d), int(old),
               0);
  } else if (c.capture.is_pending) {
    // A photo that came without ShootingFileInfo returning to 0 still counts.
    mtpdevice_finish_capture(d, u.capture_object_seen);
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] UMC capture finished", TL_MTP_SERIAL(d));
  }
}

}  // namespace

// The property block is read before the steps that judge by it, and owed releases go out before
// new ones. poll_photo must run before umc_poll_capture, because it stops the timer the latter
// waits for; the other way round, an autofocus capture would hold its buttons for one more poll.
void mtpdevice_umc_poll(mtpdevice_t& d) {
  mtpdevice_generic_take_events(d);
  mtpdevice_umc_sdio_getallextdevicepropinfo(d);
  retry_releases(d);
  const camera_t& c = d.camera;
  if (c.autofocus.is_pending) umc_poll_autofocus(d);
  poll_photo(d);
  umc_poll_capture(d);
  if (c.powerzoom.is_pending) sony::poll_powerzoom(d, d.umc, k_umc_zoomdrive);
  mtpdeviceumc_t& u = d.umc;
  // Ends the hold begun by mtpdevice_umc_focus_liveview. A repeated step restarts the timer and so
  // puts this off.
  if (u.held_focus_control != 0 && !timer_is_running(u.focus_timer)) {
    control(d, u.held_focus_control, MTPUMC_RELEASE);
    u.held_focus_control = 0;
  }
}

}  // namespace tl
