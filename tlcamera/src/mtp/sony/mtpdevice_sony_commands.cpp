// Sony Alpha device commands and what the program drives with them: the
// timed press-and-release capture, autofocus, the shutter button, the power
// zoom, and the poll that ends each of them.
//
// [SECTION] Device commands
// [SECTION] Capture and autofocus
// [SECTION] Shutter button
// [SECTION] Power zoom
// [SECTION] Poll
#include <cstdint>

#include "mtp/sony/mtpsony_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"

namespace tl {

namespace {

// Turns requests for capture, autofocus, the shutter button and the power zoom into device
// commands, and finishes from the poll what takes longer than one call. Capture, autofocus and a
// zoom to a position are only started by their functions. The poll then reads the camera's
// properties, sends the matching releases or zoom corrections and reports the result, so it has to
// be called repeatedly. What must survive between polls sits in d.sony: the capture sequence with
// its guard timer, and the zoom target with the direction being driven. Shutter button moves and
// zoom pulses complete within their own call.
constexpr uint8_t ZOOM_STOP = 0;
constexpr uint8_t ZOOM_TELE = 1;
constexpr uint8_t ZOOM_WIDE = 255;
// Held by the direction hook between the drive and the stop.
constexpr int64_t ZOOM_PULSE_MS = 25;
// The display text of ZoomScale divides by 1000, so this value reads as 2.0 there.
constexpr uint32_t ZOOM_SCALE_PULSE = 2000;

constexpr uint64_t PENDING_PHOTO = 0x8000;

// The control code travels as the command's parameter and the value as its data. The value keeps
// its own type down to mtpbuffer_write, which is why callers choose between the 16-bit and the
// 8-bit wrapper. A camera that does not list the command gets nothing and the result is false.
template <typename T>
bool send(mtpdevice_t& d, uint16_t control, T value) {
  if (!mtpdevice_lists(d, MTPCOMMAND_SonyAlpha_SendDeviceCommand)) return false;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  mtpbuffer_clear(buf);
  if (!mtpbuffer_write(buf, value)) {
    TL_LOG_ERROR(Camera, "%s] failed to fill PTP transfer buffer", TL_MTP_SERIAL(d));
    return false;
  }
  const uint32_t param = control;
  return mtpdevice_write(d, buf, MTPCOMMAND_SonyAlpha_SendDeviceCommand, &param, 1);
}

bool is_sony_manual_focus(mtpdevice_t& d) { return sony::is_manual_focus(d, MTPPROPERTY_FocusMode); }

// The exposure the camera is set to, in milliseconds; 0 when it does not say.
int64_t exposure_ms(mtpdevice_t& d) {
  uint64_t v = 0;
  if (!sony::current(d, MTPPROPERTY_SonyAlpha_ShutterSpeed, false, v)) return 0;
  return sony::exposure_ms(v);
}

}  // namespace

// ---- [SECTION] Device commands ------------------------------------------------------------------

bool mtpdevice_sony_send_devicecommand(mtpdevice_t& d, uint16_t control, uint16_t value) {
  return send(d, control, value);
}

bool mtpdevice_sony_send_devicecommand8(mtpdevice_t& d, uint16_t control, uint8_t value) {
  return send(d, control, value);
}

// ---- [SECTION] Capture and autofocus ------------------------------------------------------------

bool mtpdevice_sony_capture(mtpdevice_t& d) {
  mtpdevicesony_t& s = d.sony;
  // The sequence is 0 when idle, 1 after a full press alone, 2 when a half press came first, and 3
  // once the buttons are released but the guard timer has not ended yet.
  s.capture_sequence = 0;
  s.capture_photo_arrived = false;
  // With manual focus a half press would wait for a focus that never comes.
  if (is_sony_manual_focus(d)) {
    s.capture_sequence = 1;
  } else {
    // Set before the press is sent: if a press is refused, the timer is not started here, and a
    // poll that finds no timer running still releases both buttons and returns the sequence to 0.
    s.capture_sequence = 2;
    if (!mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_HalfPress, MTPSONY_PRESS)) return false;
  }
  if (!mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_FullPress, MTPSONY_PRESS)) return false;
  // A long exposure delivers its photo only after it: the guard waits that long too.
  timer_start(s.capture_timer, MTPSONY_CAPTURE_GUARD_MS + exposure_ms(d), TIMEUNIT_Milliseconds);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] Sony capture sequence started: -> %d", TL_MTP_SERIAL(d),
             int(s.capture_sequence));
  return true;
}

// Acts only on sequence 1 or 2, so a second call does nothing. Both poll_transfers and
// poll_capture can therefore ask for the release without sending it twice.
void mtpdevice_sony_release_capture(mtpdevice_t& d) {
  mtpdevicesony_t& s = d.sony;
  const uint32_t old = s.capture_sequence;
  if (old != 1 && old != 2) return;
  // Releases run in the reverse order of the presses: full first, then half, and half only if it
  // was pressed.
  mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_FullPress, MTPSONY_RELEASE);
  if (old == 2) mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_HalfPress, MTPSONY_RELEASE);
  s.capture_sequence = 3;
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] Sony capture sequence: %d -> %d", TL_MTP_SERIAL(d), int(old), 3);
}

// Starts autofocus and leaves the half press held. The release comes from poll_autofocus, which
// the poll runs only while autofocus.is_pending is set; that flag is not set here.
bool mtpdevice_sony_focus(mtpdevice_t& d) {
  if (is_sony_manual_focus(d)) return false;
  if (!mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_HalfPress, MTPSONY_PRESS)) return false;
  timer_start(d.autofocus_timer, 4, TIMEUNIT_Seconds);
  return true;
}

// ---- [SECTION] Shutter button -------------------------------------------------------------------

namespace {

// One move of the button; the record follows every move that succeeded, so
// it never shows a press that is not held, nor hides one that is.
bool press(mtpdevice_t& d, uint16_t control, uint16_t value, camerashutterbuttonstate_t reached) {
  if (!mtpdevice_sony_send_devicecommand(d, control, value)) return false;
  mtpdevice_update_shutterbutton(d, true, reached);
  return true;
}

}  // namespace

// Walks from the recorded state to the wanted one through Half, one command per move. From Off to
// Full it sends the half press and then the full press. If the second is refused, the record stays
// at Half and a later call continues from there.
bool mtpdevice_sony_shutterbutton(mtpdevice_t& d, camerashutterbuttonstate_t state) {
  camerashutterbuttonstate_t at = d.camera.shutterbutton.state;
  if (at == CAMERASHUTTERBUTTONSTATE_Unknown) at = CAMERASHUTTERBUTTONSTATE_Off;
  if (state == at) return true;
  switch (at) {
    case CAMERASHUTTERBUTTONSTATE_Half:
      if (state == CAMERASHUTTERBUTTONSTATE_Full)
        return press(d, MTPSONY_CONTROL_FullPress, MTPSONY_PRESS, CAMERASHUTTERBUTTONSTATE_Full);
      return press(d, MTPSONY_CONTROL_HalfPress, MTPSONY_RELEASE, CAMERASHUTTERBUTTONSTATE_Off);
    case CAMERASHUTTERBUTTONSTATE_Full:
      // There is no direct way from Full to Off: the full press is let go first, which is recorded
      // as Half, and then the half press.
      if (!press(d, MTPSONY_CONTROL_FullPress, MTPSONY_RELEASE, CAMERASHUTTERBUTTONSTATE_Half)) return false;
      if (state == CAMERASHUTTERBUTTONSTATE_Half) return true;
      return press(d, MTPSONY_CONTROL_HalfPress, MTPSONY_RELEASE, CAMERASHUTTERBUTTONSTATE_Off);
    default:
      if (!press(d, MTPSONY_CONTROL_HalfPress, MTPSONY_PRESS, CAMERASHUTTERBUTTONSTATE_Half)) return false;
      if (state == CAMERASHUTTERBUTTONSTATE_Half) return true;
      return press(d, MTPSONY_CONTROL_FullPress, MTPSONY_PRESS, CAMERASHUTTERBUTTONSTATE_Full);
  }
}

// ---- [SECTION] Power zoom -----------------------------------------------------------------------

namespace {

bool drive(mtpdevice_t& d, uint8_t way) { return mtpdevice_sony_send_devicecommand8(d, MTPSONY_CONTROL_Zoom, way); }

void stop_zoom(mtpdevice_t& d) {
  // A target of -1 means none. mtpdevice_sony_adjust_powerzoom asserts that one is set, so a new
  // target is needed before it runs again.
  d.sony.powerzoom_target = -1;
  drive(d, ZOOM_STOP);
  d.sony.powerzoom_direction = CAMERAPOWERZOOMDIRECTION_Unknown;
}

// The position comes only with the values block.
bool has_position(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* desc = mtpdevice_find_deviceprop(d, MTPPROPERTY_SonyAlpha_ZoomInfo);
  return sony::has_block(d) && desc && desc->is_valid;
}

// The sign gives the direction, positive being towards tele, while distance() is what the
// tolerance is compared with. Both measure against the recorded target and mean nothing without
// one.
int64_t difference(const mtpdevice_t& d) { return sony::zoom_difference(d, d.sony.powerzoom_target); }
int32_t distance(const mtpdevice_t& d) { return sony::zoom_distance(d, d.sony.powerzoom_target); }

// Starting and polling a zoom are handed this same table, so both work with one tolerance, one
// stall time and one pair of hooks.
const sony::zoomdrive_t k_zoomdrive = {MTPSONY_POWERZOOM_TOLERANCE, MTPSONY_POWERZOOM_STALL_MS,
                                       mtpdevice_sony_adjust_powerzoom, stop_zoom};

}  // namespace

// Can be called on every poll: a motor already recorded as running the right way gets no new
// command. Only arrival within the tolerance or a change of direction sends something.
void mtpdevice_sony_adjust_powerzoom(mtpdevice_t& d) {
  mtpdevicesony_t& s = d.sony;
  if (!TL_ASSERT(s.powerzoom_target != -1)) return;
  if (distance(d) <= MTPSONY_POWERZOOM_TOLERANCE) {
    stop_zoom(d);
    return;
  }
  const camerapowerzoomdirection_t wanted =
      difference(d) > 0 ? CAMERAPOWERZOOMDIRECTION_Tele1 : CAMERAPOWERZOOMDIRECTION_Wide1;
  if (s.powerzoom_direction == wanted) return;
  drive(d, ZOOM_STOP);
  s.powerzoom_direction = CAMERAPOWERZOOMDIRECTION_Unknown;
  // Recorded only once running, so a refused drive is asked again next poll.
  if (drive(d, wanted == CAMERAPOWERZOOMDIRECTION_Tele1 ? ZOOM_TELE : ZOOM_WIDE)) s.powerzoom_direction = wanted;
}

bool mtpdevice_sony_powerzoom_position(mtpdevice_t& d, int32_t position) {
  return sony::start_powerzoom(d, d.sony, k_zoomdrive, has_position(d), position);
}

// Tele1 to Tele3 all give the same pulse, and so do Wide1 to Wide3. The call lasts at least the
// pulse time, because the stop is sent from here and not from the poll.
bool mtpdevice_sony_powerzoom_direction(mtpdevice_t& d, camerapowerzoomdirection_t direction) {
  uint8_t way = ZOOM_STOP;
  switch (direction) {
    case CAMERAPOWERZOOMDIRECTION_Tele1:
    case CAMERAPOWERZOOMDIRECTION_Tele2:
    case CAMERAPOWERZOOMDIRECTION_Tele3: way = ZOOM_TELE; break;
    case CAMERAPOWERZOOMDIRECTION_Wide1:
    case CAMERAPOWERZOOMDIRECTION_Wide2:
    case CAMERAPOWERZOOMDIRECTION_Wide3: way = ZOOM_WIDE; break;
    default: return false;
  }
  // A pulse leaves the motor stopped: no target survives it.
  d.sony.powerzoom_target = -1;
  d.sony.powerzoom_direction = CAMERAPOWERZOOMDIRECTION_Unknown;
  mtpdatavalue_scope scale;
  mtpdatavalue_alloc(scale, MTPDATATYPE_UINT32);
  scale->u32 = ZOOM_SCALE_PULSE;
  // The result is not checked, so a camera that refuses the scale still gets its pulse.
  mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_ZoomScale, scale.get());
  if (!drive(d, way)) return false;
  sony::pause(d, ZOOM_PULSE_MS);
  drive(d, ZOOM_STOP);
  return true;
}

namespace {

void poll_autofocus(mtpdevice_t& d) {
  bool ok = false;
  if (!sony::autofocus_done(d, MTPPROPERTY_SonyAlpha_FocusResult, ok)) return;
  // The half press is let go whether or not focus was found; ok only decides what is reported.
  mtpdevice_sony_send_devicecommand(d, MTPSONY_CONTROL_HalfPress, MTPSONY_RELEASE);
  mtpdevice_finish_autofocus(d, ok);
}

void poll_transfers(mtpdevice_t& d) {
  uint64_t pending = 0;
  if (!sony::current(d, MTPPROPERTY_SonyAlpha_PendingTransfers, true, pending)) return;
  camera_t& c = d.camera;
  // With 0x8001 the photo bit is set and the photo is fetched. With 0 the buffer is empty and an
  // arrived photo ends the capture. With 1 neither branch runs and the guard timer goes on.
  if (pending & PENDING_PHOTO) {
    // The transfer handle is one fixed value, not one per photo, so a download still queued under
    // it must finish before the handle is added again.
    if (sony::download_queued(d, MTPSONY_HANDLE_TRANSFER)) return;
    // The object is added even when no capture is pending; only the capture's own bookkeeping is
    // skipped then.
    if (mtpdevice_add_object(d, MTPSONY_HANDLE_TRANSFER, true) && c.capture.is_pending) {
      d.sony.capture_photo_arrived = true;
      mtpdevice_sony_release_capture(d);
    }
  } else if (pending == 0 && d.sony.capture_photo_arrived && c.capture.is_pending) {
    // Stopping the guard lets poll_capture, which runs right after this, finish the capture in the
    // same poll instead of waiting for the time to run out.
    timer_stop(d.sony.capture_timer);
  }
}

void poll_capture(mtpdevice_t& d) {
  mtpdevicesony_t& s = d.sony;
  // A running timer means the capture is still in progress. Past this line either the photo has
  // arrived and the buffer is empty, the guard has run out, or a press was refused.
  if (s.capture_sequence == 0 || timer_is_running(s.capture_timer)) return;
  // Does nothing if the photo's arrival already released the buttons. After a guard that ran out
  // without a photo, this is where they are let go.
  mtpdevice_sony_release_capture(d);
  const uint32_t old = s.capture_sequence;
  s.capture_sequence = 0;
  if (d.camera.capture.is_pending) mtpdevice_finish_capture(d, s.capture_photo_arrived);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "%s] Sony capture sequence: %d -> %d", TL_MTP_SERIAL(d), int(old), 0);
}

}  // namespace

// ---- [SECTION] Poll -----------------------------------------------------------------------------

void mtpdevice_sony_poll(mtpdevice_t& d) {
  // Events and property values are taken in first, so that the checks below work on what the
  // camera reports now.
  mtpdevice_generic_take_events(d);
  if (sony::has_block(d)) mtpdevice_sony_read_devicepropvalues(d);
  camera_t& c = d.camera;
  if (c.autofocus.is_pending) poll_autofocus(d);
  poll_transfers(d);
  poll_capture(d);
  if (c.powerzoom.is_pending) sony::poll_powerzoom(d, d.sony, k_zoomdrive);
  if (c.liveview.is_enabled && !c.capture.is_pending && d.liveview_zoom_wanted &&
      mtpdevice_lists(d, MTPPROPERTY_SonyAlpha_LiveviewZoom)) {
    mtpdatavalue_scope zoom;
    mtpdatavalue_alloc(zoom, MTPDATATYPE_UINT64);
    // This is the last value that mtpdevice_sony_set_liveview_zoommag got accepted. The block does
    // not clear liveview_zoom_wanted, so the write repeats on each poll while its conditions hold.
    zoom->u64 = d.sony.liveview_zoom_value;
    mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyAlpha_LiveviewZoom, zoom.get());
  }
}

}  // namespace tl
