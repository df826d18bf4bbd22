// The Sony UMC-R10C hook set: the UMC state, installation, the SDIO
// handshake and the extended device info, set-up, connect and disconnect,
// the control operation, battery and clock.
//
// [SECTION] Shared helpers
// [SECTION] State
// [SECTION] Installation
// [SECTION] Handshake and extended device info
// [SECTION] Set-up, connect, disconnect
// [SECTION] Controls
// [SECTION] Battery and clock
#include <chrono>
#include <thread>

#include "mtp/umc/mtpumc_internal.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtputil.h"

namespace tl {

// ---- [SECTION] Shared helpers -------------------------------------------------------------------

namespace umc {

// An installed d.umc.sleep takes the place of the thread sleep. Both the handshake's retry pause
// and the short zoom run wait through here, so either way the calling thread is held until it
// returns.
void sleep(mtpdevice_t& d, int64_t ms) {
  if (d.umc.sleep)
    d.umc.sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// All five operations or none: the hooks installed on this answer rely on one another, the poll
// reading the whole property block and the actions pressing controls. The handshake asks for only
// two of them, so a camera can pass that and still keep the generic hooks.
bool has_full_set(const mtpdevice_t& d) {
  return mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_Connect) &&
         mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_ControlDevice) &&
         mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_GetExtDeviceInfo) &&
         mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_GetAllExtDevicePropInfo) &&
         mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_SetExtDevicePropValue);
}

// The bit in pending_releases follows the outcome: set when the camera refused the release,
// cleared when it took it. A retry therefore just calls this again and needs no bookkeeping of its
// own.
bool release(mtpdevice_t& d, uint16_t control, uint32_t bit) {
  if (mtpdevice_umc_sdio_controldevice(d, control, MTPUMC_RELEASE)) {
    d.umc.pending_releases &= ~bit;
    return true;
  }
  // A button left pressed would hold the camera: the poll tries again.
  d.umc.pending_releases |= bit;
  return false;
}

bool release_s1(mtpdevice_t& d) { return release(d, MTPUMC_CONTROL_S1, MTPUMC_RELEASE_S1); }
bool release_s2(mtpdevice_t& d) { return release(d, MTPUMC_CONTROL_S2, MTPUMC_RELEASE_S2); }

}  // namespace umc

// ---- [SECTION] State ----------------------------------------------------------------------------

void mtpdeviceumc_init(mtpdeviceumc_t& u) {
  // The whole struct is overwritten first, so the timers must be initialised after it. The target
  // needs -1 because 0 would be taken for a position to drive to.
  u = mtpdeviceumc_t{};
  u.powerzoom_target = -1;
  u.powerzoom_moving = MTPUMC_ZOOM_NONE;
  timer_init(u.capture_timer);
  timer_init(u.focus_timer);
  timer_init(u.powerzoom_timer);
}

// Ends the timers only and sends nothing: buttons and motor are let go in
// mtpdevice_umc_disconnect, while there is still a session.
void mtpdeviceumc_term(mtpdeviceumc_t& u) {
  timer_term(u.capture_timer);
  timer_term(u.focus_timer);
  timer_term(u.powerzoom_timer);
}

// ---- [SECTION] Installation ---------------------------------------------------------------------

void mtpdevice_umc_parse_deviceinfo(mtpdevice_t& d) {
  TL_ASSERT(d.protocol == MTPPROTOCOL_SonyUMC);
  // Comes first, so that the hooks assigned below stand whatever the generic code installed.
  mtpdevice_generic_parse_deviceinfo(d);
  mtpdevicehooks_t& h = d.hooks;
  // Events are not handled: new photos show in ShootingFileInfo, which the
  // full set's poll reads.
  h.handle_event = nullptr;
  h.compute_str = mtpdevice_umc_compute_property_str;

  // The camera's real lists come with the extended device info.
  if (mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_Connect) &&
      mtpdevice_lists(d, MTPCOMMAND_SonyUMC_SDIO_GetExtDeviceInfo))
    mtpdevice_umc_handshake(d);
  // Must follow the handshake, which adds codes to the device info lists. The same holds for every
  // mtpdevice_lists question below: a clock property named only in the extended lists still gets
  // its hooks. When the handshake fails, the standard lists alone decide.
  mtpdevice_generic_fill_listed(d);

  // Battery and clock only through the camera's own properties.
  const bool battery = mtpdevice_lists(d, MTPPROPERTY_SonyUMC_BatteryLevelIndicator) &&
                       mtpdevice_lists(d, MTPPROPERTY_SonyUMC_BatteryRemaining);
  // Both properties are required because the check reads both: one gives the power source, the
  // other the level.
  h.check_battery = battery ? mtpdevice_umc_check_battery : nullptr;
  const bool clock = mtpdevice_lists(d, MTPPROPERTY_SonyUMC_DateTime);
  h.get_datetime = clock ? mtpdevice_umc_get_datetime : nullptr;
  h.set_datetime = clock ? mtpdevice_umc_set_datetime : nullptr;

  // Asked only now, so operations merged in by the handshake count too.
  if (umc::has_full_set(d)) {
    h.setup = mtpdevice_umc_setup;
    h.connect = mtpdevice_umc_connect;
    h.disconnect = mtpdevice_umc_disconnect;
    h.poll = mtpdevice_umc_poll;
    h.read_devicepropdesc = mtpdevice_umc_read_devicepropdesc;
    h.read_devicepropvalue = mtpdevice_umc_read_devicepropvalue;
    h.write_devicepropvalue = mtpdevice_umc_write_devicepropvalue;
    h.capture = mtpdevice_umc_capture;
    h.bulb_start = mtpdevice_umc_bulb_start;
    h.bulb_stop = mtpdevice_umc_bulb_stop;
    h.focus = mtpdevice_umc_focus;
    h.enable_liveview = mtpdevice_umc_enable_liveview;
    h.check_liveview = mtpdevice_umc_check_liveview;
    h.download_liveview = mtpdevice_umc_download_liveview;
    h.focus_liveview = mtpdevice_umc_focus_liveview;
    h.enable_video = mtpdevice_umc_enable_video;
    h.check_video = mtpdevice_umc_check_video;
    h.powerzoom_position = mtpdevice_umc_powerzoom_position;
    h.powerzoom_direction = mtpdevice_umc_powerzoom_direction;
  }

  mtpdevice_umc_map_properties(d);
}

// ---- [SECTION] Handshake and extended device info -----------------------------------------------

namespace {

using codes_scope = scoped<array_t<uint16_t>, array_init<uint16_t>, array_term<uint16_t>>;

}  // namespace

// The reply lands in a context buffer that goes at the end of the scope; callers learn only
// whether the command succeeded. The handshake runs phases 1 and 2 before it asks for the extended
// info and phase 3 after.
bool mtpdevice_umc_sdio_connect(mtpdevice_t& d, uint32_t phase) {
  mtpcontext_scope context;
  const uint32_t params[3] = {phase, 0xDA01, 0xDA01};
  return mtpdevice_read(d, mtpcontext_buffer(context), MTPCOMMAND_SonyUMC_SDIO_Connect, params, 3);
}

// The block is one 16-bit number followed by two arrays of 16-bit codes. The number is read only
// to move pos on to the first array. False, whether for a short block or for lack of memory, makes
// the handshake ask again.
bool mtpdevice_umc_merge_extdeviceinfo(mtpdevice_t& d, const mtpbuffer_t& buf) {
  uint64_t pos = 0;
  uint16_t unused = 0;
  codes_scope first, second;
  // Both lists whole, or nothing: a list cut short is not trusted.
  if (!mtpbuffer_extract(buf, pos, unused) || !mtpbuffer_extract(buf, pos, first.get()) ||
      !mtpbuffer_extract(buf, pos, second.get())) {
    TL_LOG_ERROR(Camera, "%s] failed to extract UMC extended device info", TL_MTP_SERIAL(d));
    return false;
  }
  // One set serves both merges and starts with the codes already listed, so a code found in the
  // standard lists, the first array and the second is still merged only once. It is released here
  // after the second merge.
  sony::codeset_t* seen = sony::codeset_of_deviceinfo(d);
  if (!seen) return false;
  sony::merge_codes(d, first.get(), *seen, "UMC");
  sony::merge_codes(d, second.get(), *seen, "UMC");
  memory_decref(seen);
  return true;
}

// Phases 1 and 2 must succeed before the camera is asked for its lists. The lists are then
// requested until a whole block has been merged or the time limit runs out, with at least one
// request made in any case.
bool mtpdevice_umc_handshake(mtpdevice_t& d) {
  if (!mtpdevice_umc_sdio_connect(d, 1) || !mtpdevice_umc_sdio_connect(d, 2)) {
    TL_LOG_ERROR(Camera, "%s] UMC SDIO connect failed", TL_MTP_SERIAL(d));
    return false;
  }
  timer_t limit;
  timer_init(limit);
  timer_start(limit, MTPUMC_HANDSHAKE_LIMIT_MS, TIMEUNIT_Milliseconds);
  const uint32_t param = 200;
  for (;;) {
    bool merged = false;
    {
      // The inner scope gives the buffer up before phase 3 takes a context of its own and before
      // the retry pause.
      mtpcontext_scope context;
      mtpbuffer_t& buf = mtpcontext_buffer(context);
      merged = mtpdevice_read(d, buf, MTPCOMMAND_SonyUMC_SDIO_GetExtDeviceInfo, &param, 1) &&
               mtpdevice_umc_merge_extdeviceinfo(d, buf);
    }
    if (merged) {
      // The result is not looked at: the lists are merged by now, and the handshake counts as
      // done.
      mtpdevice_umc_sdio_connect(d, 3);
      return true;
    }
    // The limit is tested on both sides of the pause: before it, so that no time is slept away
    // once the limit has passed, and after it, so that no further request starts late.
    if (!timer_is_running(limit)) break;
    umc::sleep(d, MTPUMC_HANDSHAKE_RETRY_MS);
    if (!timer_is_running(limit)) break;
  }
  TL_LOG_ERROR(Camera, "%s] no UMC extended device info within %lld ms: using the standard lists", TL_MTP_SERIAL(d),
               static_cast<long long>(MTPUMC_HANDSHAKE_LIMIT_MS));
  return false;
}

// ---- [SECTION] Set-up, connect, disconnect ------------------------------------------------------

namespace {

// The sequence and the timer go together: umc_poll_capture reads a stopped timer with af_sequence
// still set as a capture to be ended, and would send releases for it.
void reset_capture(mtpdevice_t& d) {
  d.umc.af_sequence = 0;
  d.umc.capture_object_seen = false;
  timer_stop(d.umc.capture_timer);
}

// Only forgets the run. No control is sent, unlike umc_stop_zoom, which releases the motor as
// well.
void reset_powerzoom(mtpdevice_t& d) {
  d.umc.powerzoom_target = -1;
  d.umc.powerzoom_moving = MTPUMC_ZOOM_NONE;
  timer_stop(d.umc.powerzoom_timer);
}

}  // namespace

// Clears what connect leaves alone too: the held focus control and the releases still owed. The
// live-view size is fixed here and reported with every downloaded frame.
bool mtpdevice_umc_setup(mtpdevice_t& d) {
  reset_capture(d);
  reset_powerzoom(d);
  d.umc.held_focus_control = 0;
  d.umc.pending_releases = 0;
  timer_stop(d.umc.focus_timer);
  d.umc.liveview_width = MTPUMC_LIVEVIEW_WIDTH;
  d.umc.liveview_height = MTPUMC_LIVEVIEW_HEIGHT;
  return true;
}

bool mtpdevice_umc_connect(mtpdevice_t& d) {
  reset_capture(d);
  reset_powerzoom(d);
  // Fills the property cache before the first poll. A failed read does not fail the connect, since
  // each poll reads the block again.
  mtpdevice_umc_sdio_getallextdevicepropinfo(d);
  return true;
}

// Lets go of everything that may still be pressed, in order: zoom motor, S2, S1, manual focus
// drive. The operating mode is changed last, once no control is held.
void mtpdevice_umc_disconnect(mtpdevice_t& d) {
  mtpdeviceumc_t& u = d.umc;
  u.powerzoom_target = -1;
  if (u.powerzoom_moving == MTPUMC_ZOOM_TELE) mtpdevice_umc_sdio_controldevice(d, MTPUMC_CONTROL_ZoomTele, 1);
  if (u.powerzoom_moving == MTPUMC_ZOOM_WIDE) mtpdevice_umc_sdio_controldevice(d, MTPUMC_CONTROL_ZoomWide, 1);
  u.powerzoom_moving = MTPUMC_ZOOM_NONE;
  timer_stop(u.powerzoom_timer);
  timer_stop(u.capture_timer);
  timer_stop(u.focus_timer);
  const camera_t& c = d.camera;
  // Starts from the releases that failed earlier and adds what the running actions hold. An
  // autofocus capture or a bulb exposure holds S1 and S2, an autofocus alone only S1, so an
  // autofocus with nothing owed sends a single release.
  uint32_t held = u.pending_releases;
  if (u.af_sequence != 0) held |= MTPUMC_RELEASE_S1 | MTPUMC_RELEASE_S2;
  if (c.bulb.is_pending) held |= MTPUMC_RELEASE_S1 | MTPUMC_RELEASE_S2;
  if (c.autofocus.is_pending) held |= MTPUMC_RELEASE_S1;
  u.af_sequence = 0;
  if (held & MTPUMC_RELEASE_S2) umc::release_s2(d);
  if (held & MTPUMC_RELEASE_S1) umc::release_s1(d);
  // The session ends here: nothing is retried after it.
  u.pending_releases = 0;
  if (u.held_focus_control != 0) {
    mtpdevice_umc_sdio_controldevice(d, u.held_focus_control, MTPUMC_RELEASE);
    u.held_focus_control = 0;
  }

  // Re-read rather than taken from the cache, because the property is set by form index and the
  // index must match the camera's present list. With values {1, 2}, mode 2 is index 1.
  const mtpdevicepropdesc_t* mode = mtpdevice_get_deviceprop(d, MTPPROPERTY_SonyUMC_OperatingMode, true);
  if (!mode) return;
  uint64_t index = 0;
  if (umc::find_integer(mode->dataset.values, 2, index) &&
      mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyUMC_OperatingMode, index))
    TL_LOG_INFO(Camera, "%s] UMC operatong mode set to: %u", TL_MTP_SERIAL(d), 2u);
  else
    TL_LOG_ERROR(Camera, "%s] failed to set UMC operating mode", TL_MTP_SERIAL(d));
}

// ---- [SECTION] Controls -------------------------------------------------------------------------

namespace {

// How a control's value travels: U16 as two bytes, I8 as one signed byte.
enum class controlwidth_t { U16, I8, None };

// A control missing from this list gets None and trips the assertion in
// mtpdevice_umc_sdio_controldevice, so a new control has to be entered here before it is sent.
controlwidth_t width_of(uint16_t control) {
  switch (control) {
    case MTPUMC_CONTROL_MovieRecording:
    case MTPUMC_CONTROL_ZoomWideOneShot:
    case MTPUMC_CONTROL_ZoomTeleOneShot:
    case MTPUMC_CONTROL_S2:
    case MTPUMC_CONTROL_S1:
    case 0xD630:  // IntervalStillRecording
    case 0xD637:  // PowerOff
    case MTPUMC_CONTROL_ZoomTele:
    case MTPUMC_CONTROL_ZoomWide:
    case 0xD6A1:  // FocusNearOneShot
    case 0xD6A2:  // FocusFarOneShot
    case MTPUMC_CONTROL_FocusNear:
    case MTPUMC_CONTROL_FocusFar: return controlwidth_t::U16;
    case 0xD6C3:  // ExposureCompensation
    case 0xD6C5:  // FNumber
    case 0xD6EA:  // ShutterSpeed
    case 0xD6F2:  // ISO
      return controlwidth_t::I8;
    default: return controlwidth_t::None;
  }
}

}  // namespace

// The control code goes as the operation's parameter and the value as its data, in the width the
// control calls for.
bool mtpdevice_umc_sdio_controldevice(mtpdevice_t& d, uint16_t control, int32_t value) {
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  mtpbuffer_clear(buf);
  bool filled = true;
  switch (width_of(control)) {
    case controlwidth_t::U16: filled = mtpbuffer_write(buf, uint16_t(value)); break;
    case controlwidth_t::I8: {
      // Clamped before it is narrowed: 300 becomes 127, where a bare cast to eight bits would give
      // 44. Likewise -200 becomes -128.
      const int32_t step = value < INT8_MIN ? INT8_MIN : value > INT8_MAX ? INT8_MAX : value;
      filled = mtpbuffer_write(buf, int8_t(step));
      break;
    }
    case controlwidth_t::None: TL_ASSERT_MSG(false, "UMC control without a value width"); break;
  }
  if (!filled) {
    TL_LOG_ERROR(Camera, "%s] failed to fill PTP transfer buffer", TL_MTP_SERIAL(d));
    return false;
  }
  const uint32_t param = control;
  return mtpdevice_write(d, buf, MTPCOMMAND_SonyUMC_SDIO_ControlDevice, &param, 1);
}

// ---- [SECTION] Battery and clock ----------------------------------------------------------------

void mtpdevice_umc_check_battery(mtpdevice_t& d) {
  uint64_t indicator = 0, remaining = 0;
  if (!umc::current(d, MTPPROPERTY_SonyUMC_BatteryLevelIndicator, false, indicator) ||
      !umc::current(d, MTPPROPERTY_SonyUMC_BatteryRemaining, false, remaining)) {
    // Either value missing makes the whole answer unknown; a level is not reported without its
    // source.
    mtpdevice_update_powerinfo(d, CAMERAPOWERSOURCE_Unknown, 0);
    return;
  }
  // Only the low byte counts, and anything above 100 is reported as 100, so 255 shows as a full
  // battery. An indicator of 1 means mains power, any other value the battery.
  const uint8_t level = uint8_t(remaining);
  mtpdevice_update_powerinfo(d, indicator == 1 ? CAMERAPOWERSOURCE_AC : CAMERAPOWERSOURCE_Battery,
                             level > 100 ? 100 : int32_t(level));
}

bool mtpdevice_umc_get_datetime(mtpdevice_t& d) {
  return mtpdevice_generic_get_datetime_of(d, MTPPROPERTY_SonyUMC_DateTime);
}

bool mtpdevice_umc_set_datetime(mtpdevice_t& d, int64_t amount, timeunit_t unit) {
  datetime_t when;
  datetime_init(when);
  mtputil_compute_time_and_wait(when, amount, unit);
  mtpdatavalue_scope value;
  mtpdatavalue_alloc(value, MTPDATATYPE_STR);
  // 5 March 2024, 09:07:02 is sent as 20240305T090702.
  string_setf(value->str, "%4u%02u%02uT%02u%02u%02u", unsigned(when.year), unsigned(when.month), unsigned(when.day),
              unsigned(when.hour), unsigned(when.minute), unsigned(when.second));
  datetime_t sent;
  datetime_init(sent);
  // Taken after the time has been worked out and right before the command, so the log shows when
  // the clock was really sent and not which time was asked for.
  datetime_set_now(sent);
  const bool ok = mtpdevice_set_deviceprop(d, MTPPROPERTY_SonyUMC_DateTime, value.get());
  if (ok) {
    // Flagged only after the camera took the value; a refused one leaves no update behind.
    mtpdevice_set_flags(d, CAMERAUPDATEFLAG_DateTime);
    TL_LOG_INFO(Camera, "%s] sent clock command at: %02d:%02d:%02d.%03d", TL_MTP_SERIAL(d), sent.hour, sent.minute,
                sent.second, sent.microsecond / 1000);
  }
  return ok;
}

}  // namespace tl
