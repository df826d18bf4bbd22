// The Canon EOS hooks that fire the camera, hold a bulb exposure, move the
// shutter button, focus, run live view with its zoom frame and focus steps,
// switch depth-of-field preview and record movies. Nothing here waits: the
// camera reports completion in GetEvent records, in viewfinder records, or
// the autofocus runs out its time.
//
// [SECTION] Remote release
// [SECTION] Capture and bulb
// [SECTION] Shutter button
// [SECTION] Autofocus
// [SECTION] Live view
// [SECTION] Viewfinder answer
// [SECTION] Movies
// [SECTION] Sensor table
#include <cstring>

#include "mtp/canon/mtpdevice_canon_internal.h"
#include "tl/core/debug.h"
#include "tl/mtp/mtpcontext.h"

namespace tl {

using canon::field;

namespace {

constexpr camerashutterbuttonstate_t OFF = CAMERASHUTTERBUTTONSTATE_Off;
constexpr camerashutterbuttonstate_t HALF = CAMERASHUTTERBUTTONSTATE_Half;
constexpr camerashutterbuttonstate_t FULL = CAMERASHUTTERBUTTONSTATE_Full;
// Sent as the only parameter of GetViewFinderData. The decoder goes by the bytes that arrived, so
// nothing below relies on this size.
constexpr uint32_t VIEWFINDER_SIZE = 0x100000;

// Gives the press and release commands one shared numbering. Any other state trips the assertion
// and, where execution goes on, yields 0, the same as Off.
uint32_t state_param(camerashutterbuttonstate_t state) {
  switch (state) {
    case CAMERASHUTTERBUTTONSTATE_Off: return 0;
    case CAMERASHUTTERBUTTONSTATE_Half: return 1;
    case CAMERASHUTTERBUTTONSTATE_Full: return 2;
    default: TL_ASSERT_MSG(false, "a shutter-button state Off, Half or Full"); return 0;
  }
}

// Pins to the range instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would
// turn negative.
int32_t clamp_i32(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return int32_t(v);
}

}  // namespace

// Wraps the number in a temporary value that the scope frees on return. The result is the
// setter's, so callers change their own record of the state only on true.
bool canon::write_u32(mtpdevice_t& d, mtpproperty_t code, uint32_t value) {
  mtpdatavalue_scope v;
  mtpdatavalue_alloc(v, MTPDATATYPE_UINT32);
  v->u32 = value;
  return mtpdevice_set_deviceprop(d, code, v.get());
}

// ---- [SECTION] Remote release -------------------------------------------------------------------

bool mtpdevice_canon_remoterelease_on(mtpdevice_t& d, camerashutterbuttonstate_t state, uint32_t flag) {
  // The flag goes out unchanged as the second parameter: capture and bulb pass 1, the
  // shutter-button moves and half-press autofocus pass 0.
  const uint32_t params[2] = {state_param(state), flag};
  if (!mtpdevice_execute(d, MTPCOMMAND_Canon_RemoteReleaseOn, params, 2)) return false;
  // Reached only after the camera accepted the press, so a refused command leaves the recorded
  // button state as it was.
  mtpdevice_update_shutterbutton(d, true, state);
  return true;
}

// The state names the press to let go, not the state to end in. Getting from Full to Off therefore
// takes two calls, FULL and then HALF.
bool mtpdevice_canon_remoterelease_off(mtpdevice_t& d, camerashutterbuttonstate_t state) {
  const uint32_t param = state_param(state);
  if (!mtpdevice_execute(d, MTPCOMMAND_Canon_RemoteReleaseOff, &param, 1)) return false;
  // Letting go of the full press leaves the button half down; letting go of the half press leaves
  // it off.
  mtpdevice_update_shutterbutton(d, true, state == FULL ? HALF : OFF);
  return true;
}

namespace {

// After a failed step, lets go of what the sequence pressed: a held full
// press keeps some bodies shooting. Each release is tried whatever the
// other's answer.
void release_pressed(mtpdevice_t& d, bool full, bool half) {
  // Full goes before half. Each release records the state it leaves, so the reverse order would
  // end with Half on record although both presses were let go.
  if (full) mtpdevice_canon_remoterelease_off(d, FULL);
  if (half) mtpdevice_canon_remoterelease_off(d, HALF);
}

}  // namespace

// ---- [SECTION] Capture and bulb -----------------------------------------------------------------

bool mtpdevice_canon_capture(mtpdevice_t& d) {
  // Cleared before the first press, so that a mark left by an earlier capture is not taken for
  // this one.
  d.canon.transfer_seen = false;
  if (!mtpdevice_canon_remoterelease_on(d, HALF, 1)) return false;
  if (!mtpdevice_canon_remoterelease_on(d, FULL, 1)) {
    // Only the half press was accepted, so only that one is let go.
    release_pressed(d, false, true);
    return false;
  }
  if (!mtpdevice_canon_remoterelease_off(d, FULL)) {
    // The full release failed: the half release is still worth a try.
    release_pressed(d, false, true);
    // False even if the half release worked, because the sequence as a whole did not complete.
    return false;
  }
  // By now the camera has accepted the full press, so false here means a failed release and does
  // not prove that no photo was taken.
  return mtpdevice_canon_remoterelease_off(d, HALF);
}

// One command without parameters takes the place of the four-step sequence. Nothing is held down
// afterwards, and the recorded button state is not touched.
bool mtpdevice_canon_legacy_capture(mtpdevice_t& d) {
  d.canon.transfer_seen = false;
  return mtpdevice_execute(d, MTPCOMMAND_Canon_RemoteRelease, nullptr, 0);
}

// On success the button stays fully pressed, so every true result needs a later
// mtpdevice_canon_bulb_stop.
bool mtpdevice_canon_bulb_start(mtpdevice_t& d) {
  // The result is ignored: a refused override does not keep the exposure from starting. The old
  // drive mode comes back through a separate call with on false, not through
  // mtpdevice_canon_bulb_stop.
  mtpdevice_canon_override_timer(d, true);
  if (!mtpdevice_canon_remoterelease_on(d, HALF, 1)) return false;
  if (!mtpdevice_canon_remoterelease_on(d, FULL, 1)) {
    release_pressed(d, false, true);
    return false;
  }
  return true;
}

bool mtpdevice_canon_bulb_stop(mtpdevice_t& d) {
  // Both releases are tried: an exposure must never stay open.
  const bool full = mtpdevice_canon_remoterelease_off(d, FULL);
  // Kept in its own variable: joined directly with &&, a failed full release would skip this one.
  const bool half = mtpdevice_canon_remoterelease_off(d, HALF);
  return full && half;
}

// Swaps a self-timer drive mode for 0 and later puts it back. saved_drive_mode carries the old
// mode between the two calls, and -1 means nothing is saved. True also covers having nothing to
// do: no filled descriptor, no timer mode set, or nothing to restore.
bool mtpdevice_canon_override_timer(mtpdevice_t& d, bool on) {
  mtpdevicecanon_t& c = d.canon;
  const mtpdevicepropdesc_t* desc = canon::filled(d, MTPPROPERTY_Canon_DriveMode);
  if (!desc) return true;
  uint32_t write = 0;
  if (on) {
    // The mask tested below has bits 7, 16 and 17 set. Mode 7 gives 0x30080 >> 7 = 0x601, whose
    // low bit is 1, so it is overridden; mode 1 gives 0x18040 and is left alone. The test against
    // 17 comes first because shifting a 32-bit value by 32 or more is undefined.
    const uint32_t mode = canon::value_of(*desc);
    // The self-timer modes: 7, 16 and 17.
    if (mode > 17 || ((0x30080u >> mode) & 1) == 0) return true;
    write = 0;
    if (!canon::write_u32(d, MTPPROPERTY_Canon_DriveMode, write)) {
      TL_LOG_ERROR(Camera, "%s] failed to override drive mode timer", TL_MTP_SERIAL(d));
      return false;
    }
    // Saved only once the write went through, so a failed override leaves nothing to restore.
    c.saved_drive_mode = int32_t(mode);
  } else {
    if (c.saved_drive_mode == -1) return true;
    write = uint32_t(c.saved_drive_mode);
    if (!canon::write_u32(d, MTPPROPERTY_Canon_DriveMode, write)) {
      TL_LOG_ERROR(Camera, "%s] failed to override drive mode timer", TL_MTP_SERIAL(d));
      return false;
    }
    // Forgotten only after a successful write; a failed restore keeps the mode for another try.
    c.saved_drive_mode = -1;
  }
  TL_LOG_INFO(Camera, "%s] Canon drive mode timer override: %s", TL_MTP_SERIAL(d), on ? "enabled" : "disabled");
  return true;
}

// ---- [SECTION] Shutter button -------------------------------------------------------------------

bool mtpdevice_canon_shutterbutton(mtpdevice_t& d, camerashutterbuttonstate_t state) {
  // The commands to send depend on the last recorded state, since the camera takes one press or
  // release at a time.
  camerashutterbuttonstate_t current = d.camera.shutterbutton.state;
  // A value outside the enumeration is handled as Unknown, which takes the same path as Off.
  if (!TL_ASSERT(unsigned(current) <= CAMERASHUTTERBUTTONSTATE_Unknown)) current = CAMERASHUTTERBUTTONSTATE_Unknown;
  // Asking for the recorded state succeeds without a command.
  if (state == current) return true;
  switch (current) {
    case CAMERASHUTTERBUTTONSTATE_Off:
    case CAMERASHUTTERBUTTONSTATE_Unknown:
      if (state == HALF) return mtpdevice_canon_remoterelease_on(d, HALF, 0);
      if (state == FULL) {
        // A full press is built on a half press. If the second step fails, the half press is
        // undone so the call does not leave the button partly down.
        if (!mtpdevice_canon_remoterelease_on(d, HALF, 0)) return false;
        if (mtpdevice_canon_remoterelease_on(d, FULL, 0)) return true;
        release_pressed(d, false, true);
        return false;
      }
      // Off from Unknown: nothing known to be pressed.
      return state == OFF;
    case CAMERASHUTTERBUTTONSTATE_Half:
      if (state == OFF) return mtpdevice_canon_remoterelease_off(d, HALF);
      if (state == FULL) return mtpdevice_canon_remoterelease_on(d, FULL, 0);
      // Only a request for Unknown gets here, and no command stands for it.
      return false;
    case CAMERASHUTTERBUTTONSTATE_Full:
      if (state == HALF) return mtpdevice_canon_remoterelease_off(d, FULL);
      // If the full release fails, the half release is not sent and the recorded state stays Full,
      // so a repeated call starts again from the first step.
      if (state == OFF) return mtpdevice_canon_remoterelease_off(d, FULL) && mtpdevice_canon_remoterelease_off(d, HALF);
      return false;
    default: return false;
  }
}

// ---- [SECTION] Autofocus ------------------------------------------------------------------------

namespace {

// Manual focus refuses autofocus without any camera traffic.
bool is_manual_focus(mtpdevice_t& d) {
  // A camera without this property counts as not being in manual focus, so autofocus is still
  // attempted. The value 3 is the one mtpdevice_canon_devicepropdesc_fill_enum adds as manual
  // focus.
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_FocusMode, true);
  return desc && canon::value_of(*desc) == 3;
}

// Clears the flag first, so that mtpdevice_canon_end_autofocus ends this run by releasing the half
// press and not with AfCancel.
bool start_half_press_af(mtpdevice_t& d) {
  d.canon.af_by_doaf = false;
  return mtpdevice_canon_remoterelease_on(d, HALF, 0);
}

}  // namespace

// Tries DoAf first. The half press is the fallback, used only when the camera lists both remote
// release commands and is still not in manual focus.
bool mtpdevice_canon_focus_v1(mtpdevice_t& d) {
  if (is_manual_focus(d)) return false;
  // Set ahead of the command; the fallback sets it back to false, so it always names the method
  // tried last.
  d.canon.af_by_doaf = true;
  if (!mtpdevice_execute(d, MTPCOMMAND_Canon_DoAf, nullptr, 0)) {
    if (!canon::has_remote_release(d) || is_manual_focus(d) || !start_half_press_af(d)) return false;
  }
  // Started only when one of the two methods was accepted. A refused autofocus returns earlier and
  // leaves no timer running.
  timer_start(d.autofocus_timer, MTPDEVICE_CANON_AUTOFOCUS_MS, TIMEUNIT_Milliseconds);
  return true;
}

// The variant that goes straight to the half press and never sends DoAf.
bool mtpdevice_canon_focus_v2(mtpdevice_t& d) {
  if (is_manual_focus(d)) return false;
  if (!start_half_press_af(d)) return false;
  timer_start(d.autofocus_timer, MTPDEVICE_CANON_AUTOFOCUS_MS, TIMEUNIT_Milliseconds);
  return true;
}

// The common end for success, failure and live view going off. It undoes whichever method began
// the run, then reports the outcome.
void mtpdevice_canon_end_autofocus(mtpdevice_t& d, bool ok) {
  // Does nothing when no autofocus is pending, so a late second report sends no further cancel or
  // release.
  if (!d.camera.autofocus.is_pending) return;
  if (d.canon.af_by_doaf)
    mtpdevice_execute(d, MTPCOMMAND_Canon_AfCancel, nullptr, 0);
  else
    mtpdevice_canon_remoterelease_off(d, HALF);
  // Runs whatever the cancel or release returned; a refused command must not leave the autofocus
  // pending.
  mtpdevice_finish_autofocus(d, ok);
}

// ---- [SECTION] Live view ------------------------------------------------------------------------

namespace {

// Live view on, by the output device read now; depth of field with it.
bool refresh_liveview(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_EVFOutputDevice, true);
  auto& lv = d.camera.liveview;
  if (desc && canon::liveview_is_on(d, canon::value_of(*desc))) {
    const mtpdevicepropdesc_t* dof = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_DepthOfFieldPreview, true);
    // The zoom flag is passed through unchanged, because it is the viewfinder records that tell
    // about zoom.
    mtpdevice_update_liveviewstatus(d, true, lv.is_zoom_enabled, dof && canon::value_of(*dof) != 0);
    return true;
  }
  // Live view off, or an output device that cannot be read, takes zoom and depth of field down
  // with it.
  mtpdevice_update_liveviewstatus(d, false, false, false);
  return false;
}

}  // namespace

bool mtpdevice_canon_enable_liveview(mtpdevice_t& d, bool on) {
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_EVFOutputDevice, true);
  if (!desc) return false;
  const bool state = canon::liveview_is_on(d, canon::value_of(*desc));
  if (state == on) {
    // Already as asked: the status is published again, but nothing is written to the camera.
    mtpdevice_update_liveviewstatus(d, state);
    return true;
  }
  if (on) {
    // Written only where the camera has the property. The result is ignored, so a refusal does not
    // stop live view.
    if (mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_LvAfSystem, true))
      canon::write_u32(d, MTPPROPERTY_Canon_LvAfSystem, 1);
  } else if (d.camera.autofocus.is_pending) {
    // A pending autofocus is ended as failed before the output device is switched away.
    mtpdevice_canon_end_autofocus(d, false);
  }
  // The off value must read as off in canon::liveview_is_on. Late models count anything above 1 as
  // on, so 1 is off there; on the others 1 would still be on, so 0 is written.
  const uint32_t value = on ? 2 : (d.canon.is_late_model ? 1 : 0);
  // A refused write keeps the state read above, which makes the call return false.
  const bool now = canon::write_u32(d, MTPPROPERTY_Canon_EVFOutputDevice, value) ? on : state;
  mtpdevice_update_liveviewstatus(d, now);
  return now == on;
}

void mtpdevice_canon_check_liveview(mtpdevice_t& d) { refresh_liveview(d); }

void mtpdevice_canon_download_liveview(mtpdevice_t& d) {
  // Brings the status up to date first and asks for no frame while live view is off.
  if (!refresh_liveview(d)) return;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t param = VIEWFINDER_SIZE;
  if (!mtpdevice_read(d, buf, MTPCOMMAND_Canon_GetViewFinderData, &param, 1)) return;
  // The answer starts with the first record at 0. It is decoded here, while the context that lends
  // the buffer is still in scope.
  mtpdevice_canon_liveview_decode(d, buf, 0);
}

// Refused while live view is off or the camera status is not 0. The zoom flag does not change
// here: it follows once a viewfinder record reports a ratio above 1.
bool mtpdevice_canon_zoom_liveview(mtpdevice_t& d, bool on) {
  if (!d.camera.liveview.is_enabled || d.canon.camera_status != 0) return false;
  const uint32_t param = on ? 5 : 1;
  return mtpdevice_execute(d, MTPCOMMAND_Canon_Zoom, &param, 1);
}

// Moves relative to the position from the last decoded viewfinder answer. That position is not
// advanced here, so two moves before the next answer both start from the same point.
bool mtpdevice_canon_move_liveview(mtpdevice_t& d, int32_t dx, int32_t dy) {
  if (!d.camera.liveview.is_enabled) return false;
  // In 64 bits: a frame position from the camera plus a request must not wrap.
  const int64_t x = int64_t(d.canon.zoom_x) + dx;
  const int64_t y = int64_t(d.canon.zoom_y) + dy;
  // Negative positions become 0 before the unsigned cast, which would make them huge: zoom_x 100
  // with dx -150 gives -50 and is sent as 0.
  const uint32_t params[2] = {uint32_t(x < 0 ? 0 : clamp_i32(x)), uint32_t(y < 0 ? 0 : clamp_i32(y))};
  return mtpdevice_execute(d, MTPCOMMAND_Canon_ZoomPosition, params, 2);
}

// Near steps are sent as 1 to 3. Far steps use the same numbers with bit 15 set, so Far2 is
// 0x8002.
bool mtpdevice_canon_focus_liveview(mtpdevice_t& d, cameraliveviewfocus_t step) {
  if (!d.camera.liveview.is_enabled) return false;
  uint32_t param = 0;
  switch (step) {
    case CAMERALIVEVIEWFOCUS_Near1: param = 1; break;
    case CAMERALIVEVIEWFOCUS_Near2: param = 2; break;
    case CAMERALIVEVIEWFOCUS_Near3: param = 3; break;
    case CAMERALIVEVIEWFOCUS_Far1: param = 0x8001; break;
    case CAMERALIVEVIEWFOCUS_Far2: param = 0x8002; break;
    case CAMERALIVEVIEWFOCUS_Far3: param = 0x8003; break;
    default: TL_ASSERT_MSG(false, "a focus step Near1-3 or Far1-3"); return false;
  }
  return mtpdevice_execute(d, MTPCOMMAND_Canon_DriveLens, &param, 1);
}

bool mtpdevice_canon_enable_dof(mtpdevice_t& d, bool on) {
  const mtpdevicepropdesc_t* desc = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_DepthOfFieldPreview, true);
  if (!desc) return false;
  bool state = canon::value_of(*desc) != 0;
  // When the write is refused, state keeps what the camera had; that is published below and the
  // call returns false.
  if (state != on && canon::write_u32(d, MTPPROPERTY_Canon_DepthOfFieldPreview, on ? 1 : 0)) state = on;
  const auto& lv = d.camera.liveview;
  mtpdevice_update_liveviewstatus(d, lv.is_enabled, lv.is_zoom_enabled, state);
  return state == on;
}

// ---- [SECTION] Viewfinder answer ----------------------------------------------------------------

void mtpdevice_canon_liveview_decode(mtpdevice_t& d, const mtpbuffer_t& buffer, uint64_t pos) {
  mtpdevicecanon_t& c = d.canon;
  camera_t& cam = d.camera;
  const uint64_t total = mtpbuffer_num_bytes(buffer);
  // The records are only collected during the walk and applied after it, so the result does not
  // depend on the order in which the camera sends them.
  bool has_zoom = false, has_position = false, has_focus = false, has_frame = false, has_space = false;
  uint32_t ratio = 0, focus = 0, space_w = 0, space_h = 0;
  int32_t px = 0, py = 0, fx = 0, fy = 0, fw = 0, fh = 0;
  bool frame_received = false;
  mtpbuffer_t record;
  mtpbuffer_init(record);
  // Testing pos against total first keeps the unsigned subtraction from wrapping. Fewer than 8
  // bytes cannot hold a length and a type: with 100 bytes and pos at 96 the walk ends.
  while (pos <= total && total - pos >= 8) {
    uint32_t length = 0, type = 0;
    uint64_t at = pos;
    mtpbuffer_extract(buffer, at, length);
    mtpbuffer_extract(buffer, at, type);
    // A length below the header would hold the walk in place.
    if (length < 8) break;
    // Each record is read inside the bytes that are really there, and a
    // record too short for its fields is skipped.
    const uint64_t n = length < total - pos ? length : total - pos;
    // Offsets in the view count from the start of the record, so its fields begin at 8, after
    // length and type.
    mtpbuffer_canon_view(record, buffer, pos, n);
    switch (type) {
      case 1: {
        const uint64_t bytes = n - 8;
        uint8_t* out = nullptr;
        // An empty image record or a failed lock only drops the picture; the remaining records are
        // still read.
        if (bytes != 0 && buffer_lock(cam.liveview.image, size_t(bytes), out)) {
          std::memcpy(out, mtpbuffer_ptr(record) + 8, size_t(bytes));
          buffer_unlock(cam.liveview.image, size_t(bytes));
          frame_received = true;
        }
        break;
      }
      // The read stands to the left of || so that a later record is still read once one has been
      // found.
      case 4: has_zoom = field(record, 8, ratio) || has_zoom; break;
      case 5:
        // 16 is the 8-byte header plus two 4-byte fields. Checking once for both means a cut
        // record never supplies x without y.
        if (n >= 16) {
          field(record, 8, px);
          field(record, 12, py);
          has_position = true;
        }
        break;
      case 8: has_focus = field(record, 12, focus) || has_focus; break;
      case 13:
        if (n >= 24) {
          field(record, 8, fx);
          field(record, 12, fy);
          field(record, 16, fw);
          field(record, 20, fh);
          has_frame = true;
        }
        break;
      case 14:
        if (n >= 16) {
          field(record, 8, space_w);
          field(record, 12, space_h);
          has_space = true;
        }
        break;
      default: break;
    }
    // Steps by the clipped size. With 100 bytes, pos 60 and a stated length of 80, n is 40 and pos
    // lands on 100, which ends the loop.
    pos += n;
  }
  mtpbuffer_term(record);

  // Has to come before the region is chosen below, because that choice reads the zoom flag updated
  // here.
  if (has_zoom) mtpdevice_update_liveviewstatus(d, cam.liveview.is_enabled, ratio > 1, cam.liveview.is_dof_enabled);
  // Bit 0 of the focus value ends a pending autofocus as successful; without it the autofocus goes
  // on until another report or its timer.
  if (has_focus && (focus & 1) && cam.autofocus.is_pending) mtpdevice_canon_end_autofocus(d, true);

  // The size sent with the frame takes precedence over the model's sensor size.
  const uint32_t width = has_space ? space_w : c.sensor_width;
  const uint32_t height = has_space ? space_h : c.sensor_height;
  int64_t x = 0, y = 0, w = 0, h = 0;
  // A full frame record beats a bare position. Without one, the area is a fifth of the width and
  // height: 5760 x 3840 gives 1152 x 768, placed at the reported position or at 0, 0.
  if (has_frame) {
    x = fx;
    y = fy;
    w = fw;
    h = fh;
  } else {
    if (has_position) {
      x = px;
      y = py;
    }
    w = width / 5;
    h = height / 5;
  }
  // Camera positions and sizes are summed in 64 bits, then held to 32.
  rect_t af;
  rect_set(af, float(clamp_i32(x)), float(clamp_i32(y)), float(clamp_i32(x + w)), float(clamp_i32(y + h)));
  rect_t region;
  // With zoom on, the picture covers only the zoomed area; otherwise it covers the whole space.
  if (cam.liveview.is_zoom_enabled)
    rect_set(region, af);
  else
    rect_set(region, 0.0f, 0.0f, float(width), float(height));
  // Kept as the starting point for the next mtpdevice_canon_move_liveview.
  c.zoom_x = clamp_i32(x);
  c.zoom_y = clamp_i32(y);
  mtpdevice_update_liveviewstatus(d, width, height, region, af);
  // Announced last, after the areas that belong to the picture, and only if new image bytes were
  // copied.
  if (frame_received) mtpdevice_update_liveviewimage(d);
}

// ---- [SECTION] Movies ---------------------------------------------------------------------------

namespace {

// The movie is over: the Storage binding is evaluated again, writeable once more.
void end_storage_override(mtpdevice_t& d) {
  if (!d.canon.video_storage_override) return;
  // Cleared before the binding is invalidated, because mtpdevice_canon_get_storagemode derives
  // writeability from this flag.
  d.canon.video_storage_override = false;
  mtpdevice_invalidate_deviceprop(d, d.properties[CAMERAPROPERTYTYPE_Storage].property);
}

}  // namespace

bool mtpdevice_canon_enable_video(mtpdevice_t& d, bool on) {
  if (!mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_EVFRecordStatus, true)) return false;
  if (on) {
    // A movie goes to the card, not over USB.
    d.canon.video_storage_override = true;
    // Index 0 is Card. The result is not checked, so a refused storage change does not stop the
    // movie from being started.
    mtpdevice_canon_set_storagemode(d, d.properties[CAMERAPROPERTYTYPE_Storage], 0);
    // Live view is brought up before the record status is written.
    if (!d.camera.liveview.is_enabled) mtpdevice_canon_enable_liveview(d, true);
  }
  const bool state =
      canon::write_u32(d, MTPPROPERTY_Canon_EVFRecordStatus, on ? 4 : 0) ? on : d.camera.video.is_enabled;
  // Covers a stopped movie as well as one that failed to start, so the override does not outlive
  // either.
  if (!state) end_storage_override(d);
  mtpdevice_finish_video(d, state, state == on);
  // A refused write is reported through mtpdevice_finish_video. False from this function means
  // only that the camera lacks the record status.
  return true;
}

void mtpdevice_canon_check_video(mtpdevice_t& d) {
  const mtpdevicepropdesc_t* status = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_EVFRecordStatus, true);
  if (!status) {
    mtpdevice_update_video(d, false, false);
    return;
  }
  const uint32_t record = canon::value_of(*status);
  const mtpdevicepropdesc_t* mode = mtpdevice_get_deviceprop(d, MTPPROPERTY_Canon_EVFMode, true);
  // Movies count as available when the record status is 3 or 4, or when the EVF mode is 2. Status
  // 4 is also the value written to start recording.
  const bool available = record == 3 || record == 4 || (mode && canon::value_of(*mode) == 2);
  const bool recording = record == 4;
  // Releases the storage binding here too, so it comes free even when recording ended without
  // mtpdevice_canon_enable_video.
  if (!recording) end_storage_override(d);
  mtpdevice_update_video(d, available, recording);
}

// ---- [SECTION] Sensor table ---------------------------------------------------------------------

namespace {

// Width and height in pixels. The largest row, 8688 x 5792, fits 16 bits with room to spare.
struct sensor_t {
  uint16_t width;
  uint16_t height;
};

// By row of the model table, "1D MarkIII" (0) to "RP" (53).
constexpr sensor_t k_sensors[] = {
    {3888, 2592}, {5616, 3744}, {4896, 3264}, {5184, 3456}, {5184, 3456}, {5184, 3456}, {4368, 2912}, {5616, 3744},
    {5760, 3840}, {6720, 4480}, {8688, 5792}, {8688, 5792}, {5472, 3648}, {6240, 4160}, {5184, 3456}, {5472, 3648},
    {3888, 2592}, {4752, 3168}, {5184, 3456}, {5184, 3456}, {5472, 3648}, {6000, 4000}, {6000, 4000}, {6940, 4640},
    {5184, 3456}, {6000, 4000}, {6000, 4000}, {3456, 2304}, {3888, 2592}, {4272, 2848}, {4752, 3168}, {5184, 3456},
    {5184, 3456}, {5184, 3456}, {5184, 3456}, {6000, 4000}, {6000, 4000}, {6000, 4000}, {6000, 4000}, {3888, 2592},
    {4272, 2848}, {5184, 3456}, {5184, 3456}, {6000, 4000}, {5184, 3456}, {6240, 4160}, {6720, 4480}, {8192, 5464},
    {8192, 5464}, {5472, 3648}, {6940, 4640}, {6000, 4000}, {6720, 4480}, {6240, 4160},
};
// The model number is the index, so a model added without a row, or a row without a model, must
// not compile.
static_assert(sizeof k_sensors / sizeof k_sensors[0] == MTPMODEL_Canon_RP + 1, "one row per Canon model");
// Pins rows 0, 8 and 46. The count alone would not notice models that changed places or were moved
// across one of these points.
static_assert(MTPMODEL_Canon_1D_MarkIII == 0 && MTPMODEL_Canon_5D_MarkIII == 8 && MTPMODEL_Canon_R == 46,
              "the sensor table follows the model table's rows");

}  // namespace

// Models outside the Canon range give 0 x 0, and the range test also keeps the table index in
// bounds.
void mtpdevice_canon_sensor_size(mtpmodel_t model, uint32_t& width, uint32_t& height) {
  width = 0;
  height = 0;
  if (model < MTPMODEL_Canon_1D_MarkIII || model > MTPMODEL_Canon_RP) return;
  width = k_sensors[model].width;
  height = k_sensors[model].height;
}

}  // namespace tl
